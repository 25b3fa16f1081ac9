// VISA resource descriptors: parsing and the canonical name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace visa {

struct ResourceDescriptor {
    SHORT interfaceType = 0;   // VISA-COM HardwareInterfaceType (INTF_*)
    std::string interfaceName; // "TCPIP", "ASRL", ... (upper case)
    unsigned board = 0;        // the board number (0 when not given)
    std::string resourceClass; // "SOCKET", "INSTR", ... (upper case)
    std::string host;          // TCPIP: host name or address, brackets removed
    uint16_t port = 0;         // TCPIP SOCKET
    std::string lanDevice;     // TCPIP INSTR: the LAN device name, when given ("inst0")
    std::string devicePath;    // ASRL: the serial device
    std::string canonical;     // the name sessions report and locks key on
};

// Parses a descriptor per the VISA grammar: an interface keyword with an optional board number,
// "::"-separated fields and an optional resource class (default INSTR). On failure returns
// VISA_E_INV_RSRC_NAME and says why. The canonical name of an accepted descriptor parses back
// to the same canonical name.
[[nodiscard]] HRESULT ParseResourceDescriptor(std::string_view text, ResourceDescriptor* out,
                                              std::string* why);

} // namespace visa
