// ASRL resources: a serial line over termios, raw mode, 9600 8N1 without flow control unless the
// VISA serial attributes say otherwise.
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "platform/visa/Transport.h"
#include "platform/visacom.h"

namespace visa {
namespace {

// Maps a VISA baud value to its termios speed code. Apply accepts only the rates listed here.
struct BaudRow {
    LONG rate;
    speed_t code;
};
constexpr std::array<BaudRow, 26> kBaudRates{{
    {50, B50},           {75, B75},           {110, B110},         {134, B134},
    {150, B150},         {200, B200},         {300, B300},         {600, B600},
    {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
    {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
    {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
    {1500000, B1500000}, {2000000, B2000000},
}};

// The line's current settings. The defaults give 9600 baud, eight data bits, no parity, one stop
// bit and no flow control.
struct LineSettings {
    LONG baud = 9600;
    LONG dataBits = 8;
    LONG parity = ASRL_PAR_NONE;
    LONG stopBits = ASRL_STOP_ONE;
    LONG flow = ASRL_FLOW_NONE;
};

// Checks the settings and writes them into a raw termios; the reason when one is not possible.
bool Apply(const LineSettings& s, termios* t, std::string* why) {
    // Linear search. A rate not in kBaudRates is refused before the termios is touched.
    const BaudRow* baud = nullptr;
    for (const auto& row : kBaudRates)
        if (row.rate == s.baud)
            baud = &row;
    if (!baud) {
        *why = "The baud rate " + std::to_string(s.baud) + " is not supported.";
        return false;
    }
    // Raw mode comes first. Then every size, parity, stop and flow bit is cleared, so each setting
    // below starts from a known state and nothing of the device's earlier configuration carries
    // over.
    cfmakeraw(t);
    // CLOCAL ignores the modem control lines and CREAD enables the receiver.
    t->c_cflag |= CLOCAL | CREAD;
    t->c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t->c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    switch (s.dataBits) {
    case 5:
        t->c_cflag |= CS5;
        break;
    case 6:
        t->c_cflag |= CS6;
        break;
    case 7:
        t->c_cflag |= CS7;
        break;
    case 8:
        t->c_cflag |= CS8;
        break;
    default:
        *why = "The number of data bits must be 5 to 8.";
        return false;
    }
    switch (s.parity) {
    case ASRL_PAR_NONE:
        break;
    case ASRL_PAR_ODD:
        t->c_cflag |= PARENB | PARODD;
        break;
    case ASRL_PAR_EVEN:
        t->c_cflag |= PARENB;
        break;
    // Mark and space parity both use CMSPAR; PARODD then selects mark, and its absence selects
    // space.
    case ASRL_PAR_MARK:
        t->c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case ASRL_PAR_SPACE:
        t->c_cflag |= PARENB | CMSPAR;
        break;
    default:
        *why = "The parity must be none (0), odd (1), even (2), mark (3) or space (4).";
        return false;
    }
    if (s.stopBits == ASRL_STOP_TWO) {
        t->c_cflag |= CSTOPB;
    } else if (s.stopBits != ASRL_STOP_ONE) {
        *why = "The stop bits must be one (10) or two (20); one and a half is not supported.";
        return false;
    }
    switch (s.flow) {
    case ASRL_FLOW_NONE:
        break;
    case ASRL_FLOW_XON_XOFF:
        t->c_iflag |= IXON | IXOFF;
        break;
    case ASRL_FLOW_RTS_CTS:
        t->c_cflag |= CRTSCTS;
        break;
    default:
        *why = "The flow control must be none (0), XON/XOFF (1) or RTS/CTS (2).";
        return false;
    }
    // With VMIN 1 a non-blocking read tells the three cases apart: bytes, EAGAIN when none are
    // there yet, and 0 only when the line hung up (with VMIN 0 an empty line also reads as 0).
    t->c_cc[VMIN] = 1;
    t->c_cc[VTIME] = 0;
    // Both directions get the same speed.
    cfsetispeed(t, baud->code);
    cfsetospeed(t, baud->code);
    return true;
}

class CSerialLine final : public FdTransport {
public:
    CSerialLine(int fd, std::string path)
        : FdTransport(fd, path, "the serial line"), m_path(std::move(path)) {}

    // Reads the device's current termios, rewrites it from s and applies it at once. A failing
    // tcgetattr is reported as a missing resource, since the path then does not act as a terminal.
    // m_settings changes only when every step succeeds, so a rejected value leaves the earlier
    // settings in force.
    HRESULT Configure(const LineSettings& s, std::string* why) {
        termios t{};
        if (::tcgetattr(m_fd, &t) != 0) {
            *why = WithErrno("\"" + m_path + "\" is not a serial device", errno);
            return VISA_E_RSRC_NFOUND;
        }
        if (!Apply(s, &t, why))
            return VISA_E_NSUP_ATTR_STATE;
        if (::tcsetattr(m_fd, TCSANOW, &t) != 0) {
            *why = WithErrno("The line settings of \"" + m_path + "\" could not be applied", errno);
            return VISA_E_NSUP_ATTR_STATE;
        }
        m_settings = s;
        return S_OK;
    }

    // Drops both unread input and unsent output held by the driver.
    void Discard() override { (void)::tcflush(m_fd, TCIOFLUSH); }

    // Only the five serial attributes are served here. Any other id is unsupported.
    HRESULT GetAttribute(ULONG id, AttrValue* value) override {
        LONG LineSettings::*field = Field(id);
        if (!field)
            return VISA_E_NSUP_ATTR;
        *value = {false, m_settings.*field, {}};
        return S_OK;
    }

    HRESULT SetAttribute(ULONG id, const AttrValue& value, std::string* why) override {
        LONG LineSettings::*field = Field(id);
        if (!field)
            return VISA_E_NSUP_ATTR;
        // The range check runs before the 64-bit value narrows to LONG. A value that passes, such
        // as a baud of 115200, still goes through Apply's own checks.
        if (value.isText || value.number < 0 || value.number > 0x7FFFFFFF) {
            *why = "The serial attribute takes a non-negative number.";
            return VISA_E_NSUP_ATTR_STATE;
        }
        // Changes one field on a copy, so Configure validates the whole combination and the stored
        // settings stay intact on failure.
        LineSettings s = m_settings;
        s.*field = static_cast<LONG>(value.number);
        return Configure(s, why);
    }

    std::string InterfaceDescription() const override { return "ASRL (" + m_path + ")"; }

private:
    // Returns a pointer to the LineSettings member that an attribute id addresses, so get and set
    // share one mapping. Returns null for ids outside the serial set.
    static LONG LineSettings::*Field(ULONG id) {
        switch (id) {
        case VI_ATTR_ASRL_BAUD:
            return &LineSettings::baud;
        case VI_ATTR_ASRL_DATA_BITS:
            return &LineSettings::dataBits;
        case VI_ATTR_ASRL_PARITY:
            return &LineSettings::parity;
        case VI_ATTR_ASRL_STOP_BITS:
            return &LineSettings::stopBits;
        case VI_ATTR_ASRL_FLOW_CNTRL:
            return &LineSettings::flow;
        default:
            return nullptr;
        }
    }

    ssize_t WriteSome(const char* data, std::size_t count) override {
        return ::write(m_fd, data, count);
    }
    ssize_t ReadSome(char* buffer, std::size_t count) override {
        return ::read(m_fd, buffer, count);
    }

    // poll can report hang-up or error without the readiness that was awaited. That case becomes a
    // loss with error 0, which DescribeLoss reports as a hung-up line.
    HRESULT Wait(short events, Deadline deadline, const char* what, std::string* why) override {
        short revents = 0;
        HRESULT hr = Poll(events, deadline, what, &revents, why);
        if (SUCCEEDED(hr) && (revents & (POLLHUP | POLLERR)) && !(revents & events))
            return Lost(0, what, why);
        return hr;
    }

    // A hung-up line reads 0 and fails writes with EIO (a pseudo-terminal whose other side
    // closed does the same): the instrument is gone. Other errors are faults of the line.
    HRESULT DescribeLoss(int error, const char* /*what*/, std::string* text) const override {
        if (error == 0 || error == EIO) {
            *text = "The connection to " + m_path + " has been lost: the serial line hung up.";
            return VISA_E_CONN_LOST;
        }
        *text = WithErrno("The serial line " + m_path + " failed", error);
        return VISA_E_IO;
    }

    std::string m_path;
    LineSettings m_settings;
};

} // namespace

HRESULT OpenSerialLine(const ResourceDescriptor& d, LONG /*openTimeout*/,
                       std::unique_ptr<ITransport>* transport, std::string* why) {
    // Non-blocking, so reads and writes return at once and the transport's waits decide the
    // timing. O_NOCTTY keeps the device from becoming the process's controlling terminal.
    int fd = ::open(d.devicePath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *why = WithErrno("The serial device \"" + d.devicePath + "\" of \"" + d.canonical +
                             "\" could not be opened",
                         errno);
        return VISA_E_RSRC_NFOUND;
    }
    auto line = std::make_unique<CSerialLine>(fd, d.devicePath);
    // The default settings are forced on open. When even those cannot be applied, the device is
    // reported as not found rather than as an attribute fault.
    if (HRESULT hr = line->Configure(LineSettings{}, why); FAILED(hr))
        return hr == VISA_E_NSUP_ATTR_STATE ? VISA_E_RSRC_NFOUND : hr;
    line->Discard(); // nothing from before this session
    *transport = std::move(line);
    return S_OK;
}

} // namespace visa
