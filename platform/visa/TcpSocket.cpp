// TCPIP[board]::host::port::SOCKET: a raw TCP connection.
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/visa/Transport.h"
#include "platform/visacom.h"

namespace visa {
namespace {

// Adapts a socket connected by Connect to the FdTransport base, and keeps the host, port and
// numeric address for the TCPIP attributes and for loss messages.
class CTcpSocket final : public FdTransport {
public:
    // The base receives a label of the form "host port N" and the phrase "the socket" to name the
    // channel.
    CTcpSocket(int fd, std::string host, uint16_t port, std::string address)
        : FdTransport(fd, host + " port " + std::to_string(port), "the socket"),
          m_host(std::move(host)), m_port(port), m_address(std::move(address)) {}

    // Drops what has arrived so far, no more: a peer that streams without end must not keep the
    // call going, so the drain stops after the bytes that were pending when it began.
    void Discard() override {
        int pending = 0;
        // If FIONREAD fails or reports a negative count, the budget falls back to 1 << 20 bytes
        // (1048576). For example, with 5000 bytes pending, one recv takes up to 5000 bytes and the
        // budget reaches 0.
        std::size_t budget = ::ioctl(m_fd, FIONREAD, &pending) == 0 && pending >= 0
                                 ? static_cast<std::size_t>(pending)
                                 : std::size_t{1} << 20;
        char scratch[16384];
        std::string ignored;
        while (budget > 0 && !IsLost()) {
            ssize_t n = ::recv(m_fd, scratch, std::min(sizeof scratch, budget), MSG_DONTWAIT);
            if (n > 0) {
                budget -= static_cast<std::size_t>(n);
                continue;
            }
            // An interrupted call is retried without spending any budget.
            if (n < 0 && errno == EINTR)
                continue;
            // A return of 0 is an orderly close, passed on as error 0. Any error other than EAGAIN
            // or EWOULDBLOCK marks the connection lost. EAGAIN only means nothing more is queued,
            // so the loop ends with the connection intact.
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                (void)Lost(n == 0 ? 0 : errno, "receiving", &ignored);
            break;
        }
    }

    // Text attributes are returned with isText true and the string. Numeric ones are returned with
    // isText false and the number.
    HRESULT GetAttribute(ULONG id, AttrValue* value) override {
        switch (id) {
        case VI_ATTR_TCPIP_ADDR:
            *value = {true, 0, m_address};
            return S_OK;
        case VI_ATTR_TCPIP_HOSTNAME:
            *value = {true, 0, m_host};
            return S_OK;
        case VI_ATTR_TCPIP_PORT:
            *value = {false, m_port, {}};
            return S_OK;
        case VI_ATTR_TCPIP_NODELAY:
        case VI_ATTR_TCPIP_KEEPALIVE: {
            int on = 0;
            socklen_t len = sizeof on;
            // TCP_NODELAY is a TCP-level option and SO_KEEPALIVE is a socket-level one, so level
            // and name are chosen together.
            int level = id == VI_ATTR_TCPIP_NODELAY ? IPPROTO_TCP : SOL_SOCKET;
            int name = id == VI_ATTR_TCPIP_NODELAY ? TCP_NODELAY : SO_KEEPALIVE;
            if (::getsockopt(m_fd, level, name, &on, &len) != 0)
                return VISA_E_SYSTEM_ERROR;
            *value = {false, on ? 1 : 0, {}};
            return S_OK;
        }
        default:
            return VISA_E_NSUP_ATTR;
        }
    }

    // Host, address and port are fixed when the resource opens. Only the two socket options can
    // change.
    HRESULT SetAttribute(ULONG id, const AttrValue& value, std::string* why) override {
        switch (id) {
        case VI_ATTR_TCPIP_ADDR:
        case VI_ATTR_TCPIP_HOSTNAME:
        case VI_ATTR_TCPIP_PORT:
            *why = "The attribute is read-only.";
            return VISA_E_ATTR_READONLY;
        case VI_ATTR_TCPIP_NODELAY:
        case VI_ATTR_TCPIP_KEEPALIVE: {
            // Text values and numbers other than 0 or 1 are refused before any system call.
            if (value.isText || (value.number != 0 && value.number != 1)) {
                *why = "The attribute takes 0 or 1.";
                return VISA_E_NSUP_ATTR_STATE;
            }
            int on = static_cast<int>(value.number);
            int level = id == VI_ATTR_TCPIP_NODELAY ? IPPROTO_TCP : SOL_SOCKET;
            int name = id == VI_ATTR_TCPIP_NODELAY ? TCP_NODELAY : SO_KEEPALIVE;
            if (::setsockopt(m_fd, level, name, &on, sizeof on) != 0) {
                *why = WithErrno("The socket option could not be set", errno);
                return VISA_E_SYSTEM_ERROR;
            }
            return S_OK;
        }
        default:
            return VISA_E_NSUP_ATTR;
        }
    }

    // Uses the numeric address that actually connected, not the host name.
    std::string InterfaceDescription() const override { return "TCPIP (" + m_address + ")"; }

private:
    ssize_t WriteSome(const char* data, std::size_t count) override {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE.
        // MSG_DONTWAIT leaves any waiting to the base.
        return ::send(m_fd, data, count, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    ssize_t ReadSome(char* buffer, std::size_t count) override {
        return ::recv(m_fd, buffer, count, MSG_DONTWAIT);
    }
    // The socket blocks (every other transfer passes MSG_DONTWAIT): a receive time-out bounds
    // the wait.
    ssize_t ReadWaiting(char* buffer, std::size_t count, int milliseconds) override {
        if (milliseconds == 0) // SO_RCVTIMEO would read 0 as "no limit"
            return ReadSome(buffer, count);
        // A limit at most the time left and not far below it is kept: a wait it cuts short goes
        // on in poll() up to the deadline. So the reads of a long transfer, whose time left
        // shrinks every millisecond, do not each pay a system call to set it.
        const bool keep = milliseconds < 0
                              ? m_receiveTimeout == -1
                              : m_receiveTimeout > 0 && m_receiveTimeout <= milliseconds &&
                                    m_receiveTimeout >= milliseconds - milliseconds / 4;
        if (!keep) {
            // The new limit is 7/8 of the time left, so 2000 ms gives 1750 ms, which stays inside
            // the keep band as the time shrinks. With no deadline the limit is -1 and t stays
            // zero, which clears the time-out.
            const int limit = milliseconds > 0 ? milliseconds - milliseconds / 8 : -1;
            timeval t{};
            if (limit > 0) {
                t.tv_sec = limit / 1000;
                t.tv_usec = (limit % 1000) * 1000;
            }
            if (::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t) != 0) {
                errno = ENOSYS; // wait with poll() instead
                return -1;
            }
            // The new value is recorded only after setsockopt succeeds, so the field always
            // mirrors the socket.
            m_receiveTimeout = limit;
        }
        // Flags of 0 let recv block for at most the SO_RCVTIMEO limit. On expiry it fails with
        // EAGAIN or EWOULDBLOCK.
        return ::recv(m_fd, buffer, count, 0);
    }

    HRESULT DescribeLoss(int error, const char* what, std::string* text) const override {
        // Error 0 stands for the orderly close reported by recv returning 0. Otherwise the failing
        // step named by what is combined with the errno text.
        std::string cause = error == 0 ? std::string("the instrument closed the connection")
                                       : WithErrno(std::string(what) + " failed", error);
        // A trailing period is stripped so the final sentence ends with exactly one.
        if (cause.back() == '.')
            cause.pop_back();
        *text = "The connection to " + m_host + " port " + std::to_string(m_port) +
                " has been lost: " + cause + ".";
        return VISA_E_CONN_LOST;
    }

    std::string m_host;
    uint16_t m_port;
    std::string m_address;
    int m_receiveTimeout = -1; // what SO_RCVTIMEO holds (-1: no limit, the socket's default)
};

// Gives the numeric text of an IPv4 or IPv6 address. Any other family yields an empty string.
std::string AddressText(const sockaddr* sa) {
    char text[INET6_ADDRSTRLEN] = "";
    if (sa->sa_family == AF_INET)
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, text,
                    sizeof text);
    else if (sa->sa_family == AF_INET6)
        ::inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, text,
                    sizeof text);
    return text;
}

// Connects without blocking past the deadline; -1 and the reason on failure.
int Connect(const addrinfo* ai, Deadline deadline, std::string* why) {
    int fd =
        ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, ai->ai_protocol);
    if (fd < 0) {
        *why = WithErrno("no socket", errno);
        return -1;
    }
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
        // The socket becomes writable once the handshake ends, whether it succeeded or not.
        // SO_ERROR then tells which.
        pollfd p{fd, POLLOUT, 0};
        do
            r = ::poll(&p, 1, deadline.PollTimeout());
        while (r < 0 && errno == EINTR);
        if (r == 0) {
            ::close(fd);
            *why = "the connection attempt timed out";
            return -1;
        }
        int error = 0;
        socklen_t len = sizeof error;
        // If poll or getsockopt itself fails, its errno is taken as the connection error.
        if (r < 0 || ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0)
            error = errno;
        // The outcome is folded into r and errno so that immediate and deferred failures share the
        // report below.
        r = error == 0 ? 0 : -1;
        errno = error;
    }
    if (r != 0) {
        *why = WithErrno("connecting failed", errno);
        // The period is dropped because OpenTcpSocket embeds the reasons inside parentheses.
        if (why->back() == '.')
            why->pop_back();
        ::close(fd);
        return -1;
    }
    int on = 1; // instruments answer small messages; do not hold them back
    (void)::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    // Blocking from here on: transfers that must not wait say so with MSG_DONTWAIT.
    (void)::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

} // namespace

// Resolves the host and tries each address in turn. All attempts share one deadline from
// openTimeout, so a slow first address uses up time that later addresses would otherwise get.
HRESULT OpenTcpSocket(const ResourceDescriptor& d, LONG openTimeout,
                      std::unique_ptr<ITransport>* transport, std::string* why) {
    Deadline deadline = Deadline::After(openTimeout);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV takes the port as a decimal string and skips any service-name lookup.
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* list = nullptr;
    std::string port = std::to_string(d.port);
    int gai = ::getaddrinfo(d.host.c_str(), port.c_str(), &hints, &list);
    if (gai != 0) {
        *why = "The host \"" + d.host + "\" of \"" + d.canonical +
               "\" could not be resolved: " + ::gai_strerror(gai) + ".";
        return VISA_E_RSRC_NFOUND;
    }
    std::string reasons;
    int fd = -1;
    std::string address;
    // The loop stops at the first success, leaving address set to the entry that connected.
    // Failures accumulate as "address: reason" pairs separated by semicolons.
    for (const addrinfo* ai = list; ai && fd < 0; ai = ai->ai_next) {
        std::string reason;
        fd = Connect(ai, deadline, &reason);
        address = AddressText(ai->ai_addr);
        if (fd < 0)
            reasons += (reasons.empty() ? "" : "; ") + address + ": " + reason;
    }
    ::freeaddrinfo(list);
    if (fd < 0) {
        *why = "Could not connect to \"" + d.canonical + "\" (" + reasons + ").";
        return VISA_E_RSRC_NFOUND;
    }
    *transport = std::make_unique<CTcpSocket>(fd, d.host, d.port, address);
    return S_OK;
}

} // namespace visa
