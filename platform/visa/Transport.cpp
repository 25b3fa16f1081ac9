/*
 * Moves bytes over one non-blocking descriptor and picks a transport's opener for a resource. Send
 * and Receive first replay any recorded loss. They then try a transfer, wait in poll() when it
 * would block, and give up at the deadline. A peer close or a hard error goes through Lost, which
 * records the first loss so that every later call fails the same way through CheckLost. A time-out
 * is reported through TimedOut and leaves the link usable.
 */
#include "platform/visa/Transport.h"

#include <array>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/visacom.h"

namespace visa {
namespace {

using Opener = HRESULT (*)(const ResourceDescriptor&, LONG, std::unique_ptr<ITransport>*,
                           std::string*);

// OpenTransport compares both keys with == against the descriptor's fields; the first row that
// matches wins.
struct TransportRow {
    SHORT interfaceType;
    std::string_view resourceClass;
    Opener open;
};

// One row per transport: the interface and resource class it serves.
constexpr std::array<TransportRow, 2> kTransports{{
    {INTF_TCPIP, "SOCKET", &OpenTcpSocket},
    {INTF_ASRL, "INSTR", &OpenSerialLine},
}};

} // namespace

// Used for failures of poll() itself, e.g. "Waiting on the socket failed" plus the errno text in
// parentheses.
std::string WithErrno(std::string text, int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* message = strerror_r(error, buffer, sizeof buffer);
    return text + " (" + message + ").";
}

FdTransport::~FdTransport() {
    ::close(m_fd);
}

HRESULT FdTransport::Send(const char* data, std::size_t count, Deadline deadline,
                          std::string* why) {
    if (HRESULT hr = CheckLost(why); FAILED(hr))
        return hr;
    std::size_t sent = 0;
    while (sent < count) {
        ssize_t n = WriteSome(data + sent, count - sent);
        if (n > 0) {
            sent += static_cast<std::size_t>(n);
            // A peer that takes a little at a time must not stretch the call past its time.
            if (sent < count && deadline.Expired())
                return TimedOut("sending", why);
            continue;
        }
        // An interrupted write is retried at once, and the deadline is not checked here.
        if (n < 0 && errno == EINTR)
            continue;
        // Wait's time-out returns VISA_E_TMO without marking the link lost, so a later Send can
        // still succeed.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (HRESULT hr = Wait(POLLOUT, deadline, "sending", why); FAILED(hr))
                return hr;
            continue;
        }
        // A write that moved 0 bytes leaves errno meaningless, so it is recorded as EIO.
        return Lost(n < 0 ? errno : EIO, "sending", why);
    }
    return S_OK;
}

HRESULT FdTransport::Receive(char* buffer, std::size_t count, std::size_t* received,
                             Deadline deadline, std::string* why) {
    *received = 0;
    if (HRESULT hr = CheckLost(why); FAILED(hr))
        return hr;
    // The first transfer may wait for the first byte itself (one system call for a reply that
    // follows its query); later ones try first and poll only when they would block.
    bool first = true;
    while (true) {
        ssize_t n = -1;
        // PollTimeout is 0 once the deadline has passed, so a late call only tries ReadSome; -1
        // (infinite) lets ReadWaiting wait without limit.
        int wait = first ? deadline.PollTimeout() : 0;
        first = false;
        if (wait != 0) {
            n = ReadWaiting(buffer, count, wait);
            // ENOSYS means the transport cannot wait in the read, so this falls back to one
            // non-blocking try.
            if (n < 0 && errno == ENOSYS)
                n = ReadSome(buffer, count);
        } else {
            n = ReadSome(buffer, count);
        }
        if (n > 0) {
            *received = static_cast<std::size_t>(n);
            return S_OK;
        }
        // 0 bytes means the peer closed or hung up; Lost receives error 0 so DescribeLoss can word
        // it as a close.
        if (n == 0)
            return Lost(0, "receiving", why);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            return Lost(errno, "receiving", why);
        // After Wait, the loop reads again with wait 0; an error or hang-up reported as ready
        // surfaces in that read.
        if (HRESULT hr = Wait(POLLIN, deadline, "receiving", why); FAILED(hr))
            return hr;
    }
}

HRESULT FdTransport::Wait(short events, Deadline deadline, const char* what, std::string* why) {
    short revents = 0;
    return Poll(events, deadline, what, &revents, why);
}

HRESULT FdTransport::Poll(short events, Deadline deadline, const char* what, short* revents,
                          std::string* why) {
    while (true) {
        pollfd p{m_fd, events, 0};
        // The time-out is recomputed on each pass, so retries after EINTR never extend the
        // deadline.
        int r = ::poll(&p, 1, deadline.PollTimeout());
        if (r > 0) {
            *revents = p.revents;
            return S_OK;
        }
        if (r == 0)
            return TimedOut(what, why);
        // A failing poll() is a system error, not a lost link, so later transfers are not blocked
        // by it.
        if (errno != EINTR) {
            *why = WithErrno(std::string("Waiting on ") + m_device + " failed", errno);
            return VISA_E_SYSTEM_ERROR;
        }
    }
}

HRESULT FdTransport::TimedOut(const char* what, std::string* why) const {
    *why = std::string("Timeout expired before the operation completed (") + what + " on " +
           m_where + ").";
    return VISA_E_TMO;
}

HRESULT FdTransport::Lost(int error, const char* what, std::string* why) {
    // Only the first loss is recorded; later calls keep its code and text.
    if (!IsLost())
        m_lostHr = DescribeLoss(error, what, &m_lostWhy);
    return CheckLost(why);
}

HRESULT FdTransport::CheckLost(std::string* why) const {
    if (IsLost())
        *why = m_lostWhy;
    // m_lostHr stays S_OK until a loss, so callers see success and why is left untouched.
    return m_lostHr;
}

HRESULT OpenTransport(const ResourceDescriptor& descriptor, LONG openTimeout,
                      std::unique_ptr<ITransport>* transport, std::string* why) {
    for (const TransportRow& row : kTransports)
        if (row.interfaceType == descriptor.interfaceType &&
            row.resourceClass == descriptor.resourceClass)
            return row.open(descriptor, openTimeout, transport, why);
    *why = "The resource \"" + descriptor.canonical + "\" is not available: this VISA library " +
           "reaches only TCPIP[board]::host::port::SOCKET and ASRL serial resources.";
    // Interfaces that parse but have no row, such as GPIB or USB, end here.
    return VISA_E_RSRC_NFOUND;
}

} // namespace visa
