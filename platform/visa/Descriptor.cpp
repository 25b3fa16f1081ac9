/*
 * Parses a VISA resource name into a ResourceDescriptor and builds its canonical form. The name is
 * trimmed and rejected if it holds a control character. It is then read left to right: the
 * interface keyword, a board number or serial device path, and "::"-separated fields, whose last
 * one is taken off as the resource class when it names one (INSTR otherwise). Each interface
 * family then checks its own fields and builds the canonical name. Every rejection goes through
 * Malformed, which fills the caller's message and returns VISA_E_INV_RSRC_NAME; *out is written
 * only on success.
 */
#include "platform/visa/Descriptor.h"

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <charconv>
#include <vector>

#include "platform/visacom.h"

namespace visa {
namespace {

// ASCII-only upper-casing, independent of the locale.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Upper(a[i]) != Upper(b[i]))
            return false;
    return true;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualNoCase(text.substr(0, prefix.size()), prefix);
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

struct InterfaceKeyword {
    std::string_view keyword;
    SHORT type;
};
// Longer keywords first, so that "GPIB-VXI" is not read as "GPIB".
constexpr std::array<InterfaceKeyword, 7> kInterfaces{{
    {"GPIB-VXI", INTF_GPIB_VXI},
    {"GPIB", INTF_GPIB},
    {"TCPIP", INTF_TCPIP},
    {"ASRL", INTF_ASRL},
    {"USB", INTF_USB},
    {"VXI", INTF_VXI},
    {"PXI", INTF_PXI},
}};

// Recognised only as the last field, matched without regard to case and stored in this spelling.
constexpr std::array<std::string_view, 7> kResourceClasses{
    "INSTR", "SOCKET", "INTFC", "BACKPLANE", "SERVANT", "MEMACC", "RAW"};

// Strips only space, tab, CR and LF; other control characters are left for the later check to
// reject.
std::string_view Trim(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// Splits on every "::" and keeps empty fields, so "a::::b" gives "a", "", "b" and an empty input
// gives one empty field.
std::vector<std::string_view> SplitFields(std::string_view rest) {
    std::vector<std::string_view> fields;
    while (true) {
        std::size_t at = rest.find("::");
        fields.push_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + 2);
    }
    return fields;
}

// why must not be null. The message quotes the name as the caller wrote it, before trimming.
HRESULT Malformed(std::string* why, std::string_view text, std::string_view reason) {
    *why = "Invalid VISA resource name \"" + std::string(text) + "\": " + std::string(reason);
    return VISA_E_INV_RSRC_NAME;
}

bool IsAlnum(char c) {
    return IsDigit(c) || (Upper(c) >= 'A' && Upper(c) <= 'Z');
}

// An IPv6 address, optionally with a zone ("fe80::1%eth0").
bool IsIpv6(std::string_view host) {
    // A zone after '%' must be nonempty and use only letters, digits, '-', '_' and '.'. Only the
    // part before it is given to inet_pton.
    std::size_t percent = host.find('%');
    std::string_view zone =
        percent == std::string_view::npos ? std::string_view() : host.substr(percent + 1);
    if (percent != std::string_view::npos &&
        (zone.empty() || !std::all_of(zone.begin(), zone.end(), [](char c) {
             return IsAlnum(c) || c == '-' || c == '_' || c == '.';
         })))
        return false;
    // Copied because inet_pton needs a NUL-terminated string.
    std::string address(host.substr(0, percent));
    in6_addr parsed;
    return ::inet_pton(AF_INET6, address.c_str(), &parsed) == 1;
}

// A host name or an IPv4 address.
bool IsHostName(std::string_view host) {
    // Only the character set is checked; dotted numbers are treated like any other name.
    return !host.empty() && std::all_of(host.begin(), host.end(), [](char c) {
        return IsAlnum(c) || c == '-' || c == '.' || c == '_';
    });
}

// The host of a TCPIP descriptor as written (bare or bracketed IPv6, host name, IPv4) into the
// host itself; empty when it is none of these.
std::string HostOf(std::string_view written) {
    // A bracketed form must hold an IPv6 address. Any colon outside brackets forces IPv6 parsing,
    // so "host:80" gives an empty result.
    if (written.size() >= 2 && written.front() == '[' && written.back() == ']') {
        std::string_view inner = written.substr(1, written.size() - 2);
        return IsIpv6(inner) ? std::string(inner) : std::string();
    }
    if (written.find(':') != std::string_view::npos)
        return IsIpv6(written) ? std::string(written) : std::string();
    return IsHostName(written) ? std::string(written) : std::string();
}

// Rejoins the first count fields with "::", undoing SplitFields for that prefix.
std::string Join(const std::vector<std::string_view>& fields, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        if (i)
            out += "::";
        out += fields[i];
    }
    return out;
}

} // namespace

// Every accepted descriptor has a canonical name that parses back to itself: fields are never
// empty and never begin or end with ':' (their joins would split differently), except in a bare
// IPv6 address, which the canonical name writes in brackets.
HRESULT ParseResourceDescriptor(std::string_view original, ResourceDescriptor* out,
                                std::string* why) {
    std::string_view text = Trim(original);
    if (std::any_of(text.begin(), text.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return Malformed(why, original, "it contains a control character.");
    ResourceDescriptor d;
    const InterfaceKeyword* kw = nullptr;
    // A prefix match without regard to case; the order of kInterfaces decides between overlapping
    // keywords.
    for (const auto& k : kInterfaces)
        if (StartsWithNoCase(text, k.keyword)) {
            kw = &k;
            break;
        }
    if (!kw)
        return Malformed(why, original,
                         "unknown interface (expected TCPIP, ASRL, GPIB, USB, VXI, GPIB-VXI "
                         "or PXI).");
    d.interfaceType = kw->type;
    d.interfaceName = std::string(kw->keyword);
    std::string_view rest = text.substr(kw->keyword.size());

    // Board number, or for serial lines a device path.
    bool boardGiven = false;
    std::size_t digits = 0;
    // from_chars reads the digit run. An overflow sets ec and is reported in the same way as a
    // value above 9999.
    while (digits < rest.size() && IsDigit(rest[digits]))
        ++digits;
    if (digits > 0) {
        auto [p, ec] = std::from_chars(rest.data(), rest.data() + digits, d.board);
        if (ec != std::errc() || d.board > 9999)
            return Malformed(why, original, "the board number is out of range.");
        boardGiven = true;
        rest.remove_prefix(digits);
    } else if (kw->type == INTF_ASRL && !rest.empty() && rest.front() == '/') {
        std::size_t end = rest.find("::");
        d.devicePath = std::string(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
        // The path is never empty here because it starts with '/'. A trailing ':' would merge with
        // the following "::" and split differently, and blanks are refused.
        if (d.devicePath.back() == ':' || d.devicePath.find_first_of(" \t") != std::string::npos)
            return Malformed(why, original,
                             "the device path \"" + d.devicePath + "\" is malformed.");
    }
    std::vector<std::string_view> fields;
    if (!rest.empty()) {
        // Whatever follows the board must start with "::", so "GPIB0x" fails here.
        if (!rest.starts_with("::"))
            return Malformed(why, original,
                             "the interface keyword must be followed by a board number and "
                             "\"::\".");
        // A trailing "::" would leave an empty last field.
        if (rest.ends_with("::"))
            return Malformed(why, original, "it ends with \"::\".");
        fields = SplitFields(rest.substr(2));
    }

    // "GPIB0::5" gets the default INSTR, while "GPIB0::5::intfc" stores "INTFC" and drops that
    // field.
    d.resourceClass = "INSTR";
    if (!fields.empty())
        for (std::string_view c : kResourceClasses)
            if (EqualNoCase(fields.back(), c)) {
                d.resourceClass = std::string(c);
                fields.pop_back();
                break;
            }

    if (kw->type == INTF_TCPIP) {
        if (fields.empty())
            return Malformed(why, original, "the host address is missing.");
        // For SOCKET the port is the last field left after the class. It must be all digits, from
        // 1 to 65535, with nothing after it.
        if (d.resourceClass == "SOCKET") {
            if (fields.size() < 2)
                return Malformed(why, original, "a SOCKET resource needs a host and a port.");
            std::string_view port = fields.back();
            fields.pop_back();
            unsigned value = 0;
            auto [p, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
            if (port.empty() || ec != std::errc() || p != port.data() + port.size() || value == 0 ||
                value > 65535)
                return Malformed(why, original,
                                 "the port \"" + std::string(port) +
                                     "\" is not a number from 1 to 65535.");
            d.port = static_cast<uint16_t>(value);
        }
        // The host may be a bare IPv6 address, whose "::" splits it into fields (even empty
        // ones); an INSTR resource may name a LAN device after the host.
        std::string host = HostOf(Join(fields, fields.size()));
        if (host.empty() && d.resourceClass == "INSTR" && fields.size() >= 2) {
            std::string_view device = fields.back();
            if (!device.empty() && device.find(':') == std::string_view::npos &&
                device.find_first_of(" \t") == std::string_view::npos) {
                host = HostOf(Join(fields, fields.size() - 1));
                d.lanDevice = std::string(device);
            }
        }
        if (host.empty())
            return Malformed(why, original, "the host address is missing or malformed.");
        d.host = host;
        // A host holding ':' is IPv6 and is bracketed, so the canonical name parses back through
        // the bracket branch of HostOf: "TCPIP0::[fe80::1]::INSTR".
        bool v6 = host.find(':') != std::string::npos;
        d.canonical = "TCPIP" + std::to_string(d.board) + "::" + (v6 ? "[" + host + "]" : host);
        if (d.resourceClass == "SOCKET")
            d.canonical += "::" + std::to_string(d.port);
        if (!d.lanDevice.empty())
            d.canonical += "::" + d.lanDevice;
        d.canonical += "::" + d.resourceClass;
    } else if (kw->type == INTF_ASRL) {
        if (!fields.empty())
            return Malformed(why, original, "a serial resource takes no fields but its class.");
        if (d.resourceClass != "INSTR")
            return Malformed(why, original, "serial resources are of class INSTR.");
        if (d.devicePath.empty()) {
            // Serial numbering starts at 1, so ASRL3 maps to /dev/ttyS2. A missing or zero board
            // with no device path is refused.
            if (!boardGiven || d.board == 0)
                return Malformed(why, original,
                                 "a serial resource needs a board number from 1 (ASRL1 is "
                                 "/dev/ttyS0) or a device path (ASRL/dev/ttyUSB0::INSTR).");
            d.devicePath = "/dev/ttyS" + std::to_string(d.board - 1);
            d.canonical = "ASRL" + std::to_string(d.board) + "::INSTR";
        } else {
            d.canonical = "ASRL" + d.devicePath + "::INSTR";
        }
    } else {
        // The keyword and class take their canonical spelling while the fields stay as written, so
        // "gpib0::5::instr" becomes "GPIB0::5::INSTR".
        d.canonical = d.interfaceName + std::to_string(d.board);
        for (std::string_view f : fields) {
            if (f.empty())
                return Malformed(why, original, "it has an empty field.");
            // A field holding ':' would split differently once joined into the canonical name, and
            // blanks are refused as well.
            if (f.find(':') != std::string_view::npos ||
                f.find_first_of(" \t") != std::string_view::npos)
                return Malformed(why, original,
                                 "the field \"" + std::string(f) + "\" is malformed.");
            d.canonical += "::" + std::string(f);
        }
        d.canonical += "::" + d.resourceClass;
    }
    *out = std::move(d);
    return S_OK;
}

} // namespace visa
