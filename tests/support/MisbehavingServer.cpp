/*
 * A scripted fake instrument for tests: the builder functions make ScriptStep values, and
 * MisbehavingServer serves them over either a loopback TCP listener or a pseudo-terminal. A
 * background thread runs the steps in order: it reads newline-ended lines, sends bytes at full
 * speed or throttled, sleeps, hangs up or accepts a new client. The destructor writes a byte to a
 * non-blocking stop pipe, and the thread's waits poll that pipe so they end early. The test thread
 * reads the recorded lines, failures and sent byte count under m_mutex, and WaitDone blocks until
 * the script has ended.
 */
#include "support/MisbehavingServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace qv::test {

using Clock = std::chrono::steady_clock;

namespace {
// Fills only the fields a kind uses and leaves the reply list empty.
ScriptStep Step(ScriptStep::Kind kind, std::string bytes = {},
                std::chrono::milliseconds time = std::chrono::milliseconds(0),
                std::size_t bytesPerSecond = 0) {
    ScriptStep step{kind, std::move(bytes), time, bytesPerSecond, {}};
    return step;
}
} // namespace

ScriptStep ExpectLine(std::string line) {
    return Step(ScriptStep::Kind::ExpectLine, std::move(line));
}
ScriptStep Send(std::string bytes) {
    return Step(ScriptStep::Kind::Send, std::move(bytes));
}
ScriptStep Sleep(std::chrono::milliseconds time) {
    return Step(ScriptStep::Kind::Sleep, {}, time);
}
// Zero becomes 1, but RunStep sends at least one byte per 10 ms, so any rate below 100 gives 100
// bytes per second.
ScriptStep Trickle(std::string bytes, std::size_t bytesPerSecond) {
    return Step(ScriptStep::Kind::Trickle, std::move(bytes), std::chrono::milliseconds(0),
                std::max<std::size_t>(bytesPerSecond, 1));
}
// Zero is kept here, and RunStep reads it as "send as fast as the client will read".
ScriptStep Stream(std::string pattern, std::size_t bytesPerSecond) {
    return Step(ScriptStep::Kind::Stream, std::move(pattern), std::chrono::milliseconds(0),
                bytesPerSecond);
}
ScriptStep Hangup() {
    return Step(ScriptStep::Kind::Hangup);
}
ScriptStep Accept() {
    return Step(ScriptStep::Kind::Accept);
}
// The until line is stored in bytes; the step ends when the client sends exactly that line.
ScriptStep Answer(std::vector<std::pair<std::string, std::string>> replies, std::string until) {
    ScriptStep step = Step(ScriptStep::Kind::Answer, std::move(until));
    step.replies = std::move(replies);
    return step;
}

namespace {

// Resets to -1 so a second call on the same variable closes nothing.
void CloseFd(int& fd) {
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// Adds O_NONBLOCK while keeping the descriptor's other status flags.
void NonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

} // namespace

// Any setup failure returns before the thread starts, so the destructor finds nothing to join.
MisbehavingServer::MisbehavingServer(Link link, std::vector<ScriptStep> script)
    : m_link(link), m_script(std::move(script)) {
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    if (link == Link::Tcp) {
        // The zero-initialised address leaves the port at 0, so bind lets the kernel choose a free
        // port, and getsockname reads it back into addr.
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
            ::listen(m_listener, 4) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            CloseFd(m_listener);
            return;
        }
        m_port = ntohs(addr.sin_port);
    } else {
        // On the pseudo-terminal the server talks on the master side, and clients open the slave
        // path stored in m_ptyPath.
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        char name[128] = "";
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0 ||
            ::ptsname_r(m_master, name, sizeof name) != 0) {
            CloseFd(m_master);
            return;
        }
        m_ptyPath = name;
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios t{};
        if (m_slave >= 0 && ::tcgetattr(m_slave, &t) == 0) {
            ::cfmakeraw(&t); // no echo, no line editing: the bytes pass as they are
            ::tcsetattr(m_slave, TCSANOW, &t);
        }
        NonBlocking(m_master);
        // m_client aliases the master descriptor, which the destructor and Hangup have to allow
        // for.
        m_client = m_master;
    }
    m_thread = std::thread([this] { Run(); });
}

// The stop byte wakes any poll in the thread, and the join comes before the closes so the thread
// never uses a descriptor that is already closed.
MisbehavingServer::~MisbehavingServer() {
    if (m_stop[1] >= 0) {
        char c = 1;
        (void)!::write(m_stop[1], &c, 1);
    }
    if (m_thread.joinable())
        m_thread.join();
    // On a pseudo-terminal m_client equals m_master, so skipping it here avoids closing the same
    // descriptor twice.
    if (m_client != m_master)
        CloseFd(m_client);
    CloseFd(m_master);
    CloseFd(m_slave);
    CloseFd(m_listener);
    CloseFd(m_stop[0]);
    CloseFd(m_stop[1]);
}

std::string MisbehavingServer::Resource() const {
    if (m_link == Link::Tcp)
        return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
    return "ASRL" + m_ptyPath + "::INSTR";
}

bool MisbehavingServer::WaitDone(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate covers a script that finished before the call and spurious wakeups; the result
    // is false only on timeout.
    return m_doneChanged.wait_for(lock, timeout, [&] { return m_done; });
}

std::vector<std::string> MisbehavingServer::Lines() const {
    std::lock_guard lock(m_mutex);
    // Returns a copy, so the caller keeps a snapshot while the thread goes on appending.
    return m_lines;
}

std::vector<std::string> MisbehavingServer::Failures() const {
    std::lock_guard lock(m_mutex);
    return m_failures;
}

std::size_t MisbehavingServer::BytesSent() const {
    std::lock_guard lock(m_mutex);
    return m_sent;
}

void MisbehavingServer::Record(std::vector<std::string>& into, std::string text) {
    std::lock_guard lock(m_mutex);
    into.push_back(std::move(text));
}

// The stop byte is never read, so once written it stays readable and every later check sees it.
bool MisbehavingServer::Stopping() const {
    pollfd p{m_stop[0], POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

void MisbehavingServer::Run() {
    // TCP must accept a first client before any step runs. If that fails, no step runs, but m_done
    // is still set.
    bool ok = m_link == Link::Pty || AcceptClient();
    for (const ScriptStep& step : m_script) {
        if (!ok || Stopping())
            break;
        ok = RunStep(step);
    }
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_doneChanged.notify_all();
}

// A false result ends the script; true moves on to the next step.
bool MisbehavingServer::RunStep(const ScriptStep& step) {
    switch (step.kind) {
    case ScriptStep::Kind::ExpectLine: {
        std::string line;
        if (!ReadLine(&line)) {
            Record(m_failures, "the client went away before sending a line");
            return false;
        }
        // An empty expected line accepts anything. A mismatch is recorded but does not stop the
        // script, and the line is recorded either way.
        if (!step.bytes.empty() && line != step.bytes)
            Record(m_failures, "expected \"" + step.bytes + "\", got \"" + line + "\"");
        Record(m_lines, std::move(line));
        return true;
    }
    case ScriptStep::Kind::Send:
        return SendAll(step.bytes.data(), step.bytes.size());
    case ScriptStep::Kind::Sleep: {
        pollfd p{m_stop[0], POLLIN, 0};
        // True only when the whole time passes without a stop byte; both a stop byte and a poll
        // error end the script.
        return ::poll(&p, 1, static_cast<int>(step.time.count())) == 0;
    }
    case ScriptStep::Kind::Trickle:
    case ScriptStep::Kind::Stream: {
        const bool endless = step.kind == ScriptStep::Kind::Stream;
        // Returning here also keeps the modulo by size below from dividing by zero.
        if (step.bytes.empty())
            return true;
        // Repeats the pattern into a chunk of at least 64 KiB and sends it until SendAll fails, so
        // this step always ends the script.
        if (endless && step.bytesPerSecond == 0) {
            std::string chunk;
            while (chunk.size() < 65536)
                chunk += step.bytes;
            while (SendAll(chunk.data(), chunk.size())) {
            }
            return false;
        }
        // Pieces every 10 ms on a fixed schedule, so that the rate holds however long each
        // send takes.
        const std::size_t piece = std::max<std::size_t>(step.bytesPerSecond / 100, 1);
        const std::size_t size = step.bytes.size();
        const auto start = Clock::now();
        std::size_t at = 0; // in the bytes (Trickle) or in the pattern's cycle (Stream)
        for (std::size_t n = 0;; ++n) {
            if (!endless && at == size)
                return true;
            // Each due time counts from start, not from the last send, so delays do not add up.
            // When the loop is behind, wait is at most zero and it sends at once without polling.
            auto due = start + std::chrono::milliseconds(10 * n);
            int wait = static_cast<int>(
                std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()).count());
            pollfd p{m_stop[0], POLLIN, 0};
            // A nonzero result means either the stop byte or a poll error.
            if (wait > 0 && ::poll(&p, 1, wait) != 0)
                return false;
            std::string out;
            if (endless) {
                // Wraps around the pattern: with "ab" and pieces of 3, the pieces are "aba", then
                // "bab".
                while (out.size() < piece) {
                    std::size_t take = std::min(piece - out.size(), size - at);
                    out.append(step.bytes, at, take);
                    at = (at + take) % size;
                }
            } else {
                std::size_t take = std::min(piece, size - at);
                out.assign(step.bytes, at, take);
                at += take;
            }
            if (!SendAll(out.data(), out.size()))
                return false;
        }
    }
    // Returns true so later steps still run, but sends fail from here on because m_client is -1.
    case ScriptStep::Kind::Hangup:
        if (m_link == Link::Tcp) {
            CloseClient();
        } else {
            // The kernel hangs up the other side of the line when the master side closes.
            CloseFd(m_master);
            CloseFd(m_slave);
            // m_client was an alias of the master descriptor, which is now closed.
            m_client = -1;
        }
        return true;
    case ScriptStep::Kind::Accept:
        // On a pseudo-terminal this ends the script. On TCP it drops the current client and waits
        // for a new connection.
        if (m_link != Link::Tcp)
            return false;
        CloseClient();
        return AcceptClient();
    case ScriptStep::Kind::Answer:
        // Every line is recorded, including the final one. A line ending in '?' gets "0\n" by
        // default. A matching pair overrides that default, the last match wins, and an empty
        // answer sends nothing.
        for (;;) {
            std::string line;
            if (!ReadLine(&line)) {
                Record(m_failures, "the client went away before sending \"" + step.bytes + "\"");
                return false;
            }
            Record(m_lines, line);
            if (line == step.bytes)
                return true;
            std::string reply = line.ends_with('?') ? "0\n" : "";
            for (const auto& [query, answer] : step.replies)
                if (query == line)
                    reply = answer;
            if (!reply.empty() && !SendAll(reply.data(), reply.size()))
                return false;
        }
    }
    // Reached only for a kind not handled above, which ends the script.
    return false;
}

// The listener is non-blocking, so EAGAIN after a wakeup just loops back to poll. A stop byte is
// checked before each accept.
bool MisbehavingServer::AcceptClient() {
    while (true) {
        pollfd p[2] = {{m_listener, POLLIN, 0}, {m_stop[0], POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR)
            return false;
        if (p[1].revents)
            return false;
        m_client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (m_client >= 0) {
            int on = 1;
            ::setsockopt(m_client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            // Drops bytes left over from an earlier client so they are not read as this client's
            // lines.
            m_pending.clear();
            return true;
        }
        if (errno != EAGAIN && errno != EINTR)
            return false;
    }
}

void MisbehavingServer::CloseClient() {
    CloseFd(m_client);
    m_pending.clear();
}

// True means "try the I/O again". False means there is no client or a stop was requested. A hangup
// or error on the client also returns true, and the next read or send then reports it.
bool MisbehavingServer::WaitFor(short events, int timeoutMs) {
    if (m_client < 0)
        return false;
    pollfd p[2] = {{m_client, events, 0}, {m_stop[0], POLLIN, 0}};
    int r = ::poll(p, 2, timeoutMs);
    if (r < 0)
        return errno == EINTR;
    return !p[1].revents;
}

bool MisbehavingServer::SendAll(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        if (m_client < 0)
            return false;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; the
        // pseudo-terminal uses plain write.
        ssize_t n = m_link == Link::Tcp
                        ? ::send(m_client, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT)
                        : ::write(m_client, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            // Counted after each partial write, so BytesSent shows progress during long streams.
            std::lock_guard lock(m_mutex);
            m_sent += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(POLLOUT, -1))
                return false;
            continue;
        }
        // Covers a zero return and any error other than EAGAIN or EINTR.
        return false; // the client went away
    }
    return true;
}

// The newline is dropped, a carriage return is kept, and the bytes after the line stay in
// m_pending: "A\r\nB" yields "A\r" and leaves "B".
bool MisbehavingServer::ReadLine(std::string* line) {
    while (true) {
        std::size_t end = m_pending.find('\n');
        if (end != std::string::npos) {
            line->assign(m_pending, 0, end);
            m_pending.erase(0, end + 1);
            return true;
        }
        char buffer[4096];
        // After a hangup m_client is -1, so read fails with EBADF and the call returns false.
        ssize_t n = ::read(m_client, buffer, sizeof buffer);
        if (n > 0) {
            m_pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            if (!WaitFor(POLLIN, -1))
                return false;
            continue;
        }
        return false;
    }
}

// The second field of statm is the resident page count, which is multiplied by the page size. The
// result is 0 if the file cannot be read.
std::size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    if (!(statm >> pages >> resident))
        return 0;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

} // namespace qv::test
