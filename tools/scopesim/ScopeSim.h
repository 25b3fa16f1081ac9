// A simulated oscilloscope of the family, served over SCPI on 127.0.0.1 (and optionally a
// pseudo-terminal) from one background thread. Tests use it in-process; qvscopesim wraps it
// in a program.
//
//   qv::sim::CScopeSim sim({.model = "..."});
//   sim.Start();                      // throws std::system_error on failure
//   connect to 127.0.0.1:sim.Port(), send "*IDN?\n", read the reply line
//   sim.Log();                        // every message received, verbatim
//   sim.Stop();                       // also done by the destructor
//
// The instrument answers every header of its property table (PropertyTable.cpp) and the IEEE
// 488.2 common commands; anything else is an undefined header (-113).
#pragma once

#include "ScpiEngine.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::sim {

// The model *IDN? reports unless told otherwise: a four-channel model the driver knows, so that
// an identity check passes.
inline constexpr std::string_view kDefaultModel = "QTK04004";
inline constexpr std::string_view kManufacturer = "Quorvel Technologies";
inline constexpr std::string_view kDefaultSerial = "QV00000001";
inline constexpr std::string_view kDefaultFirmware = "1.00.0000";

struct SimOptions {
    // Any model of the family: its channel counts and features follow the model number (see
    // Model.h); another text gives four analog channels and every feature.
    std::string model{kDefaultModel};
    std::string serial{kDefaultSerial};
    std::string firmware{kDefaultFirmware};
    // Installed options; "*OPT?" lists them separated by commas, or answers "0" for none.
    // "DIG16" gives mixed-signal models sold without digital channels their sixteen.
    std::vector<std::string> options{};
    // Override the model's channel counts (1 to 4 analog, 0 to 16 digital).
    std::optional<int> analogChannels{};
    std::optional<int> digitalChannels{};
    // How long one acquisition takes; "*OPC?" after ":DIG" answers once it completes.
    std::chrono::milliseconds acquisitionTime{0};
    // Filler bytes at the end of each learn string ("*LRN?").
    std::size_t learnPadding = 256;
    std::uint16_t port = 0; // 0: any free port
    bool pty = false;       // also serve on a pseudo-terminal
    std::string logFile{};  // also append every message received to this file
};

// Faults the transport injects. They stay set until changed, except dropOnNextMessage,
// which fires once.
struct SimFaults {
    // Replies are held back this long; a message that arrives meanwhile abandons the held
    // reply and queues -410 "Query INTERRUPTED", as an instrument would.
    std::chrono::milliseconds replyDelay{0};
    // Queries run, their replies are not sent.
    bool noReply = false;
    // The next message is logged, then the TCP connection closes without executing it
    // (the pseudo-terminal cannot hang up and ignores this).
    bool dropOnNextMessage = false;
    // A block reply stops after this many data bytes; nothing of its message follows.
    std::optional<std::size_t> truncateBlockTo{};
    // Bytes sent before a block's '#'.
    std::string junkBeforeBlock{};
};

class CScopeSim {
public:
    explicit CScopeSim(SimOptions options = {});
    ~CScopeSim();
    CScopeSim(const CScopeSim&) = delete;
    CScopeSim& operator=(const CScopeSim&) = delete;

    // Binds 127.0.0.1:port (and opens the pseudo-terminal), then serves in the background.
    void Start();
    // Closes the connections and joins the thread. Idempotent.
    void Stop();

    std::uint16_t Port() const { return m_port; }
    // "/dev/pts/N", or empty without a pseudo-terminal.
    const std::string& PtyPath() const { return m_ptyPath; }
    const SimOptions& Options() const { return m_options; }

    // Every message received, in order, without its '\n'.
    std::vector<std::string> Log() const;
    void ClearLog();
    // Waits until the log holds at least `count` messages; false on time-out.
    bool WaitForLog(std::size_t count, std::chrono::milliseconds timeout) const;

    void SetFaults(SimFaults faults);
    SimFaults Faults() const;

    // Queues an instrument error (standard text when `text` is empty).
    void PushError(int code, std::string_view text = {});
    // Presets what a query answers ("*TST?", "WAV:POIN", "TRIG:LEV CHAN2"); false when the
    // header is malformed.
    bool Preset(std::string_view header, std::string_view reply);
    // What a query of `header` would answer now.
    std::optional<std::string> Value(std::string_view header) const;
    // The standard event status register, without clearing it.
    int EventStatus() const;

    // What the instrument is: the model's channel counts and features.
    const InstrumentConfig& Config() const;
    // The signal at analog input `channel` (1-based); false for a channel the model lacks.
    bool SetSignal(int channel, const SignalSpec& spec);
    SignalSpec Signal(int channel) const;
    void SetAcquisitionTime(std::chrono::milliseconds time);
    void SetLearnPadding(std::size_t bytes);

private:
    struct Connection;

    void Run();
    void Serve(Connection& c, bool readable, bool writable);
    void HandleMessage(Connection& c, const std::string& message);
    void Flush(Connection& c);
    void CloseClient();
    void Wake();

    SimOptions m_options;
    std::uint16_t m_port = 0;
    std::string m_ptyPath;

    mutable std::mutex m_mutex; // guards the members below and m_engine
    mutable std::condition_variable m_logChanged;
    mutable CScpiEngine m_engine; // the instrument's state moves on with time, also when read
    std::vector<std::string> m_log;
    std::ofstream m_logFile;
    SimFaults m_faults;

    // Owned by the server thread while it runs.
    int m_listenFd = -1;
    int m_ptySlaveFd = -1; // kept open so the master never sees a hang-up between clients
    int m_wakeFds[2] = {-1, -1};
    std::unique_ptr<Connection> m_client;
    std::unique_ptr<Connection> m_pty;
    bool m_stop = false; // written under m_mutex, read by the server thread under it
    std::thread m_thread;
};

} // namespace qv::sim
