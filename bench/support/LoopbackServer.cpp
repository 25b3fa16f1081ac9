/*
 * Runs a small line-based TCP server on the loopback address and a blocking client for it. The
 * constructor binds a listening socket on a port the system picks, then starts a detached thread
 * that accepts connections and gives each one its own detached thread. Each connection thread
 * splits incoming bytes into lines at '\n' and sends back whatever the reply callback returns for
 * each line. The client connects to that port, sends text, and reads either one line or one
 * definite-length block.
 */
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>

namespace qv::bench {

namespace {

// Turns off Nagle's algorithm so short queries and replies are sent at once rather than held back.
void NoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

} // namespace

LoopbackServer::LoopbackServer(Reply reply) : m_reply(std::move(reply)) {
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The zeroed port asks the system for any free port; getsockname then reads back the one it
    // chose, and any failing step aborts the program.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::listen(m_listener, 8) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        std::abort();
    m_port = ntohs(addr.sin_port);
    std::thread([this] { Serve(); }).detach();
}

std::string LoopbackServer::Resource() const {
    return "TCPIP0::127.0.0.1::" + std::to_string(m_port) + "::SOCKET";
}

void LoopbackServer::Serve() {
    while (true) {
        const int fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        NoDelay(fd);
        std::thread([this, fd] { Talk(fd); }).detach();
    }
}

void LoopbackServer::Talk(int fd) {
    std::string pending;
    char buffer[4096];
    while (true) {
        // A reply is made only for a complete line; bytes after the last '\n' wait for the next
        // recv, so "A?\nB" answers "A?" and keeps "B".
        const std::size_t end = pending.find('\n');
        if (end == std::string::npos) {
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        const std::string_view reply = m_reply(std::string_view(pending.data(), end));
        for (std::size_t sent = 0; sent < reply.size();) {
            const ssize_t n = ::send(fd, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<std::size_t>(n);
        }
        // Erased only after the reply is sent, because the callback was handed a view into this
        // buffer.
        pending.erase(0, end + 1);
    }
    ::close(fd);
}

PlainClient::PlainClient(uint16_t port) {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        std::abort();
    NoDelay(m_fd);
}

PlainClient::~PlainClient() {
    ::close(m_fd);
}

bool PlainClient::Send(std::string_view text) {
    return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(text.size());
}

std::size_t PlainClient::ReadLine(char* buffer, std::size_t capacity) {
    std::size_t got = 0;
    do {
        const ssize_t n = ::recv(m_fd, buffer + got, capacity - got, 0);
        if (n <= 0)
            return 0;
        got += static_cast<std::size_t>(n);
    } while (buffer[got - 1] != '\n');
    return got;
}

std::size_t PlainClient::ReadBlock(char* buffer, std::size_t capacity, std::size_t* dataOffset) {
    std::size_t got = 0, total = 0, digits = 0;
    while (total == 0 || got < total) {
        const ssize_t n = ::recv(m_fd, buffer + got, capacity - got, 0);
        if (n <= 0)
            return 0;
        got += static_cast<std::size_t>(n);
        // The header is '#', one digit giving the length field's width, then the length itself,
        // all followed by a trailing '\n'; "#72097152" gives digits 7 and total 2+7+2097152+1 =
        // 2097162.
        if (total == 0 && got >= 2 && got >= 2 + static_cast<std::size_t>(buffer[1] - '0')) {
            digits = static_cast<std::size_t>(buffer[1] - '0');
            total = 2 + digits + std::stoul(std::string(buffer + 2, digits)) + 1;
        }
    }
    if (dataOffset)
        *dataOffset = 2 + digits;
    // For that header the result is 2097152 and the data offset is 9.
    return total - 3 - digits;
}

} // namespace qv::bench
