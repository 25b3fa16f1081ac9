#include "platform/visa/Transport.h"

#include <array>
#include <cstring>

#include "platform/visacom.h"

namespace visa {
namespace {

using Opener = HRESULT (*)(const ResourceDescriptor&, LONG, std::unique_ptr<ITransport>*,
                           std::string*);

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

std::string WithErrno(std::string text, int error) {
    char buffer[256];
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* message = strerror_r(error, buffer, sizeof buffer);
    return text + " (" + message + ").";
}

HRESULT OpenTransport(const ResourceDescriptor& descriptor, LONG openTimeout,
                      std::unique_ptr<ITransport>* transport, std::string* why) {
    for (const TransportRow& row : kTransports)
        if (row.interfaceType == descriptor.interfaceType &&
            row.resourceClass == descriptor.resourceClass)
            return row.open(descriptor, openTimeout, transport, why);
    *why = "The resource \"" + descriptor.canonical + "\" is not available: this VISA library " +
           "reaches only TCPIP[board]::host::port::SOCKET and ASRL serial resources.";
    return VISA_E_RSRC_NFOUND;
}

} // namespace visa
