// A scripted instrument that misbehaves on purpose, for tests of every layer that reads from an
// instrument: it answers late, stops mid-reply, drops the connection, streams without end, lies
// in block headers, and (over a pseudo-terminal) hangs up the serial line.
//
// The server listens on the IPv4 loopback address, or opens a pseudo-terminal, and runs its
// script in a thread of its own against the first client:
//
//     MisbehavingServer server(MisbehavingServer::Link::Tcp,
//                              {ExpectLine("*IDN?"), Sleep(300ms), Send("late\n"), Hangup()});
//     open server.Resource() ...
//
// When the script has run out the connection stays open and quiet until the server is
// destroyed. Destroying the server stops the script wherever it is.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::test {

struct ScriptStep {
    enum class Kind { ExpectLine, Send, Sleep, Trickle, Stream, Hangup, Accept, Answer };
    Kind kind;
    std::string bytes;                 // ExpectLine: the line (empty: any); the bytes to send
    std::chrono::milliseconds time{0}; // Sleep
    std::size_t bytesPerSecond = 0;    // Trickle, Stream (0: as fast as the client reads)
    std::vector<std::pair<std::string, std::string>> replies; // Answer
};

// Reads the client's next line (up to a line feed, which is not part of it). A line that is not
// the expected one is recorded in Failures(); the script goes on.
ScriptStep ExpectLine(std::string line = {});
// Sends the bytes at once.
ScriptStep Send(std::string bytes);
ScriptStep Sleep(std::chrono::milliseconds time);
// Sends the bytes at the given rate, in small pieces every 10 ms.
ScriptStep Trickle(std::string bytes, std::size_t bytesPerSecond);
// Sends the pattern again and again until the client goes away or the server is destroyed; at
// the given rate, or as fast as the client reads.
ScriptStep Stream(std::string pattern, std::size_t bytesPerSecond = 0);
// Closes the connection (TCP) or hangs up the serial line (the pseudo-terminal's master side).
ScriptStep Hangup();
// TCP: waits for the next client (after a Hangup, or while the first one is still connected).
ScriptStep Accept();
// Plays a well-behaved instrument until the client sends the line `until`: a line of `replies`
// gets its reply, any other query (a line ending in '?') gets "0\n", anything else nothing.
// For clients that talk to the instrument before the part of the script under test (a
// driver's Initialize).
ScriptStep Answer(std::vector<std::pair<std::string, std::string>> replies, std::string until);

class MisbehavingServer {
public:
    enum class Link { Tcp, Pty };

    MisbehavingServer(Link link, std::vector<ScriptStep> script);
    ~MisbehavingServer();
    MisbehavingServer(const MisbehavingServer&) = delete;
    MisbehavingServer& operator=(const MisbehavingServer&) = delete;

    // Whether the listener or the pseudo-terminal could be set up.
    bool Ok() const { return m_listener >= 0 || m_master >= 0; }
    // The VISA resource name of the server: "TCPIP0::127.0.0.1::<port>::SOCKET" or
    // "ASRL<pty path>::INSTR".
    std::string Resource() const;
    uint16_t Port() const { return m_port; }
    const std::string& PtyPath() const { return m_ptyPath; }

    // Waits until the script has run to its end; false when it has not within the time.
    bool WaitDone(std::chrono::milliseconds timeout);
    // The lines ExpectLine steps read, and what did not match.
    std::vector<std::string> Lines() const;
    std::vector<std::string> Failures() const;
    // Bytes sent so far (Stream and Trickle included).
    std::size_t BytesSent() const;

private:
    void Run();
    bool RunStep(const ScriptStep& step);
    // Waits for the events on the connection or for the stop signal; false when stopped or the
    // connection failed.
    bool WaitFor(short events, int timeoutMs);
    bool SendAll(const char* data, std::size_t size);
    bool ReadLine(std::string* line);
    bool AcceptClient();
    void CloseClient();
    void Record(std::vector<std::string>& into, std::string text);
    bool Stopping() const;

    Link m_link;
    std::vector<ScriptStep> m_script;
    int m_listener = -1;
    int m_master = -1; // pseudo-terminal master (the server's end of the line)
    int m_slave = -1;  // kept open so that the line stays up until the client opens it
    int m_client = -1; // the connection the script talks to
    int m_stop[2] = {-1, -1};
    uint16_t m_port = 0;
    std::string m_ptyPath;
    std::string m_pending; // bytes read past the last line

    mutable std::mutex m_mutex;
    std::condition_variable m_doneChanged;
    bool m_done = false;
    std::vector<std::string> m_lines;
    std::vector<std::string> m_failures;
    std::size_t m_sent = 0;
    std::thread m_thread;
};

// The resident memory of this process in bytes (0 when it cannot be read).
std::size_t ResidentBytes();

} // namespace qv::test
