// A tiny SCPI client over a POSIX file descriptor (TCP socket or pseudo-terminal), for the
// simulator tests.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv::sim::test {

using namespace std::chrono_literals;

class SimClient {
public:
    // Connects to 127.0.0.1:port; Connected() tells whether that worked.
    explicit SimClient(std::uint16_t port) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (m_fd >= 0 &&
            ::connect(m_fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            Close();
        }
        if (m_fd >= 0) {
            const int one = 1; // commands and queries go out at once, as a driver's would
            ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        }
    }
    // Takes an open descriptor (a pseudo-terminal).
    static SimClient FromFd(int fd) { return SimClient(fd, 0); }

    SimClient(SimClient&& o) noexcept : m_fd(o.m_fd), m_pending(std::move(o.m_pending)) {
        o.m_fd = -1;
    }
    SimClient& operator=(SimClient&&) = delete;
    ~SimClient() { Close(); }

    bool Connected() const { return m_fd >= 0; }
    void Close() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

    bool SendRaw(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t w = ::write(m_fd, bytes.data(), bytes.size());
            if (w <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(w));
        }
        return true;
    }
    bool Send(std::string_view message) { return SendRaw(std::string(message) + "\n"); }

    // The next reply line without its '\n'; none on time-out or end of stream.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (const std::size_t nl = m_pending.find('\n'); nl != std::string::npos) {
                std::string line = m_pending.substr(0, nl);
                m_pending.erase(0, nl + 1);
                return line;
            }
            if (!Fill(deadline)) {
                return std::nullopt;
            }
        }
    }
    // Exactly n bytes; fewer on time-out or end of stream.
    std::string ReadBytes(std::size_t n, std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (m_pending.size() < n && Fill(deadline)) {
        }
        std::string r = m_pending.substr(0, n);
        m_pending.erase(0, r.size());
        return r;
    }
    // Whatever arrives within the time (and was pending).
    std::string ReadAvailable(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Fill(deadline)) {
        }
        std::string r;
        r.swap(m_pending);
        return r;
    }
    std::string Query(std::string_view message) {
        if (!Send(message)) {
            return "<send failed>";
        }
        return ReadLine().value_or("<no reply>");
    }
    // True when the peer closed the stream within the time.
    bool SeesEndOfStream(std::chrono::milliseconds timeout = 3s) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Fill(deadline)) {
        }
        return m_eof;
    }

private:
    SimClient(int fd, int) : m_fd(fd) {}

    // Reads once; false on time-out, end of stream or error.
    bool Fill(std::chrono::steady_clock::time_point deadline) {
        if (m_fd < 0 || m_eof) {
            return false;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        char buf[65536];
        const ssize_t r = ::read(m_fd, buf, sizeof buf);
        if (r <= 0) {
            m_eof = true;
            return false;
        }
        m_pending.append(buf, static_cast<std::size_t>(r));
        return true;
    }

    int m_fd = -1;
    std::string m_pending;
    bool m_eof = false;
};

} // namespace qv::sim::test
