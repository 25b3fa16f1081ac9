// The byte transports beneath a VISA resource session, one small class per transport. A
// transport moves bytes with deadlines; message framing (termination character, counts) lives
// in the session (Session.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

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

    // The transport's own attributes: VISA_E_NSUP_ATTR for an attribute it does not know.
    [[nodiscard]] virtual HRESULT GetAttribute(ULONG id, AttrValue* value) = 0;
    [[nodiscard]] virtual HRESULT SetAttribute(ULONG id, const AttrValue& value,
                                               std::string* why) = 0;

    // What the session reports as the interface's name (VI_ATTR_INTF_INST_NAME).
    virtual std::string InterfaceDescription() const = 0;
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
