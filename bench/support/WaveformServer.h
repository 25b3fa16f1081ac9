// An instrument over a real loopback socket that answers what a fetch of channel 1 asks, and
// the identity Initialize asks for: a record of 1,048,576 points as 16-bit words (a 2 MB block),
// with the scaling that turns it into volts. Shared by the waveform benchmarks.
#pragma once

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "support/LoopbackServer.h"

namespace qv::bench {

inline constexpr std::size_t kPoints = 1u << 20;
inline constexpr double kYIncrement = 1.6e-4;
inline constexpr double kYOrigin = 0.25;
inline constexpr double kXIncrement = 1e-9;
inline constexpr double kXOrigin = -5e-4;

// The value of code c, as the driver computes it.
inline double Volts(int16_t code) {
    return static_cast<double>(code) * kYIncrement + kYOrigin;
}

class ScopeServer {
public:
    ScopeServer() {
        m_codes.resize(kPoints);
        std::string data(2 * kPoints, '\0');
        for (std::size_t i = 0; i < kPoints; ++i) {
            const auto c = static_cast<int16_t>(std::lround(25000 * std::sin(i * 1e-3)));
            m_codes[i] = c;
            const auto u = static_cast<uint16_t>(c);
            data[2 * i] = static_cast<char>(u >> 8); // most significant byte first
            data[2 * i + 1] = static_cast<char>(u & 0xFF);
        }
        m_block = "#7" + std::to_string(data.size()) + data + "\n";
    }
    uint16_t Port() const { return m_server.Port(); }
    std::string Resource() const { return m_server.Resource(); }
    const std::vector<int16_t>& Codes() const { return m_codes; }

    // Whether the lines are recorded (only where a benchmark takes them).
    void Record(bool on) {
        m_recording = on;
        (void)TakeSent();
    }
    // The lines each connection sent since the last take (each connection has its own thread),
    // and the log emptied.
    std::vector<std::vector<std::string>> TakeSent() {
        std::lock_guard lock(m_mutex);
        std::vector<std::vector<std::string>> sent;
        for (auto& [thread, lines] : m_sent)
            if (!lines.empty())
                sent.push_back(std::move(lines));
        m_sent.clear();
        return sent;
    }

private:
    std::string_view Reply(std::string_view line) {
        if (m_recording) {
            std::lock_guard lock(m_mutex);
            m_sent[std::this_thread::get_id()].emplace_back(line);
        }
        if (line == "*IDN?")
            return "Quorvel Technologies,QTK04004,QV00000001,1.00.0000\n";
        if (line == ":WAV:DATA?")
            return m_block;
        if (line == ":WAV:TYPE?")
            return "RAW\n";
        if (line.ends_with(":DISP?"))
            return "1\n";
        if (line == ":WAV:YINC?")
            return "1.6e-4\n";
        if (line == ":WAV:YOR?")
            return "0.25\n";
        if (line == ":WAV:XINC?")
            return "1e-9\n";
        if (line == ":WAV:XOR?")
            return "-5e-4\n";
        return line.ends_with("?") ? "0\n" : "";
    }

    std::vector<int16_t> m_codes;
    std::string m_block;
    std::atomic<bool> m_recording{false};
    std::mutex m_mutex;
    std::map<std::thread::id, std::vector<std::string>> m_sent;
    LoopbackServer m_server{[this](std::string_view line) { return Reply(line); }};
};

inline ScopeServer& Server() {
    static ScopeServer server;
    return server;
}

// Every value of the record, as the driver scales it.
inline bool Matches(const double* volts, std::size_t count) {
    if (count != kPoints)
        return false;
    const std::vector<int16_t>& codes = Server().Codes();
    for (std::size_t i = 0; i < count; ++i)
        if (volts[i] != Volts(codes[i]))
            return false;
    return true;
}

} // namespace qv::bench
