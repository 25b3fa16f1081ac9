// The byte transports beneath a VISA resource session, one small class per transport. A
// transport moves bytes with deadlines; message framing (termination character, counts) lives
// in the session (Session.cpp).
#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <sys/types.h>

#include "platform/visa/Descriptor.h"
#include "platform/wintypes.h"

namespace visa {

// A point in time an operation must finish by; infinite for a negative time-out.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    static Deadline After(LONG milliseconds) {
        Deadline d;
        if (milliseconds >= 0) {
            d.m_infinite = false;
            d.m_at = Clock::now() + std::chrono::milliseconds(milliseconds);
        }
        return d;
    }
    // The time-out argument of poll(): -1 for infinite, else the milliseconds left (rounded up).
    int PollTimeout() const {
        if (m_infinite)
            return -1;
        auto left = m_at - Clock::now();
        if (left <= Clock::duration::zero())
            return 0;
        auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        return ms > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(ms);
    }
    // Whether the time is up: a loop that makes progress without waiting asks this, so that a
    // peer trickling bytes cannot stretch one operation past its time-out.
    bool Expired() const { return !m_infinite && Clock::now() >= m_at; }

private:
    bool m_infinite = true;
    Clock::time_point m_at{};
};

// A transport-specific attribute value: integers and text are all the attributes need.
struct AttrValue {
    bool isText = false;
    LONGLONG number = 0;
    std::string text;
};

class ITransport {
public:
    virtual ~ITransport() = default;

    // Sends every byte before the deadline; a short send is a failure.
    [[nodiscard]] virtual HRESULT Send(const char* data, std::size_t count, Deadline deadline,
                                       std::string* why) = 0;
    // Receives between 1 and count bytes, waiting until the deadline for the first.
    [[nodiscard]] virtual HRESULT Receive(char* buffer, std::size_t count, std::size_t* received,
                                          Deadline deadline, std::string* why) = 0;
    // Drops what the peer sent that nobody read yet, and output not yet sent.
    virtual void Discard() = 0;
    // The time-out failure of a transfer that was doing what ("receiving", "sending").
    [[nodiscard]] virtual HRESULT TimedOut(const char* what, std::string* why) const = 0;

    // The transport's own attributes: VISA_E_NSUP_ATTR for an attribute it does not know.
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, AttrValue* value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, const AttrValue& value,
                                               std::string* why) = 0;

    // What the session reports as the interface's name (VI_ATTR_INTF_INST_NAME).
    virtual std::string InterfaceDescription() const = 0;
};

// A transport over one non-blocking file descriptor, closed with the object. Sockets and serial
// lines move bytes the same way (try the transfer first, wait with poll() only when it would
// block, give up at the deadline); they differ in the system call for one transfer and in how a
// lost link is worded. Once the link is lost every later transfer fails the same way.
class FdTransport : public ITransport {
public:
    ~FdTransport() override;

    [[nodiscard]] HRESULT Send(const char* data, std::size_t count, Deadline deadline,
                               std::string* why) override;
    [[nodiscard]] HRESULT Receive(char* buffer, std::size_t count, std::size_t* received,
                                  Deadline deadline, std::string* why) override;
    [[nodiscard]] HRESULT TimedOut(const char* what, std::string* why) const override;

protected:
    // where names the resource in time-out texts ("host port 5025", "/dev/ttyS0"); device names
    // the descriptor when poll() itself fails ("the socket").
    FdTransport(int fd, std::string where, const char* device)
        : m_fd(fd), m_where(std::move(where)), m_device(device) {}

    // One non-blocking transfer: the bytes moved, 0 when the peer closed or hung up (reads), or
    // -1 with errno set (EAGAIN when it would block).
    virtual ssize_t WriteSome(const char* data, std::size_t count) = 0;
    virtual ssize_t ReadSome(char* buffer, std::size_t count) = 0;
    // One transfer that may wait up to milliseconds (-1: no limit) for the first byte, as
    // ReadSome reports it (EAGAIN when the time ran out). A transport whose descriptor can wait
    // in the read itself saves the poll() of a reply that is not there yet; the default cannot
    // (ENOSYS), and Receive then tries ReadSome and polls.
    virtual ssize_t ReadWaiting(char* /*buffer*/, std::size_t /*count*/, int /*milliseconds*/) {
        errno = ENOSYS;
        return -1;
    }
    // How this transport words a lost link: error is the errno value, 0 when the peer closed or
    // hung up; what is what was being done ("sending", "receiving"). Returns the failure code.
    virtual HRESULT DescribeLoss(int error, const char* what, std::string* text) const = 0;
    // Waits until the descriptor is ready for events; VISA_E_TMO at the deadline. Errors and
    // hang-ups count as ready: the next transfer shows them.
    [[nodiscard]] virtual HRESULT Wait(short events, Deadline deadline, const char* what,
                                       std::string* why);
    // What Wait does, also telling what poll() reported.
    [[nodiscard]] HRESULT Poll(short events, Deadline deadline, const char* what, short* revents,
                               std::string* why);

    // Records that the link failed; returns the failure every later transfer reports.
    [[nodiscard]] HRESULT Lost(int error, const char* what, std::string* why);
    [[nodiscard]] HRESULT CheckLost(std::string* why) const;
    bool IsLost() const { return FAILED(m_lostHr); }

    const int m_fd;

private:
    std::string m_where;
    const char* m_device;
    HRESULT m_lostHr = S_OK;
    std::string m_lostWhy;
};

// Opens the transport a descriptor names; VISA_E_RSRC_NFOUND with a reason when the resource
// cannot be reached or no transport serves its kind.
[[nodiscard]] HRESULT OpenTransport(const ResourceDescriptor& descriptor, LONG openTimeout,
                                    std::unique_ptr<ITransport>* transport, std::string* why);

// The transports (one file each).
[[nodiscard]] HRESULT OpenTcpSocket(const ResourceDescriptor& descriptor, LONG openTimeout,
                                    std::unique_ptr<ITransport>* transport, std::string* why);
[[nodiscard]] HRESULT OpenSerialLine(const ResourceDescriptor& descriptor, LONG openTimeout,
                                     std::unique_ptr<ITransport>* transport, std::string* why);

// "text (errno text)".
std::string WithErrno(std::string text, int error);

} // namespace visa
