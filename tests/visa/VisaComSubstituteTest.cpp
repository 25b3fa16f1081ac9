// The VISA-COM substitute on its own: descriptors, opening, message semantics over TCP and a
// pseudo-terminal, attributes, locks, events.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "ScopeSim.h"
#include "VisaTestSupport.h"
#include "platform/visa/Descriptor.h"

namespace {

using namespace qv::visatest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Each row pairs a descriptor text with the fields the parser must fill in: interface type, board
// number, resource class, host, port, device path and the canonical name that identifies the
// resource. The rows show the parser folding case and filling defaults. For example, "asrl4"
// becomes board 4, class INSTR and device /dev/ttyS3, with canonical name "ASRL4::INSTR".
// "TCPIP0::fe80::1::5025::SOCKET" takes the last field before SOCKET as the port, so the host is
// fe80::1, and the canonical name puts that host in brackets.
TEST(VisaDescriptor, ParsesTheVisaGrammar) {
    struct Row {
        const char* text;
        SHORT type;
        unsigned board;
        const char* resourceClass;
        const char* host;
        uint16_t port;
        const char* device;
        const char* canonical;
    };
    const Row rows[] = {
        {"TCPIP0::127.0.0.1::5025::SOCKET", INTF_TCPIP, 0, "SOCKET", "127.0.0.1", 5025, "",
         "TCPIP0::127.0.0.1::5025::SOCKET"},
        {"tcpip::scope.lab::5025::socket", INTF_TCPIP, 0, "SOCKET", "scope.lab", 5025, "",
         "TCPIP0::scope.lab::5025::SOCKET"},
        {"TCPIP3::[::1]::5025::SOCKET", INTF_TCPIP, 3, "SOCKET", "::1", 5025, "",
         "TCPIP3::[::1]::5025::SOCKET"},
        {"TCPIP0::fe80::1::5025::SOCKET", INTF_TCPIP, 0, "SOCKET", "fe80::1", 5025, "",
         "TCPIP0::[fe80::1]::5025::SOCKET"},
        {"TCPIP0::10.0.0.2::INSTR", INTF_TCPIP, 0, "INSTR", "10.0.0.2", 0, "",
         "TCPIP0::10.0.0.2::INSTR"},
        {"TCPIP0::10.0.0.2", INTF_TCPIP, 0, "INSTR", "10.0.0.2", 0, "", "TCPIP0::10.0.0.2::INSTR"},
        {"ASRL1::INSTR", INTF_ASRL, 1, "INSTR", "", 0, "/dev/ttyS0", "ASRL1::INSTR"},
        {"asrl4", INTF_ASRL, 4, "INSTR", "", 0, "/dev/ttyS3", "ASRL4::INSTR"},
        {"ASRL/dev/ttyUSB0::INSTR", INTF_ASRL, 0, "INSTR", "", 0, "/dev/ttyUSB0",
         "ASRL/dev/ttyUSB0::INSTR"},
        {"GPIB0::12::INSTR", INTF_GPIB, 0, "INSTR", "", 0, "", "GPIB0::12::INSTR"},
        {"gpib-vxi1::7", INTF_GPIB_VXI, 1, "INSTR", "", 0, "", "GPIB-VXI1::7::INSTR"},
        {"USB0::0x1234::0x5678::SN1::INSTR", INTF_USB, 0, "INSTR", "", 0, "",
         "USB0::0x1234::0x5678::SN1::INSTR"},
    };
    // Every row must parse to S_OK. ASSERT_EQ stops the whole test on the first failure, so no
    // field of a row that failed to parse is compared.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        visa::ResourceDescriptor d;
        std::string why;
        ASSERT_EQ(visa::ParseResourceDescriptor(r.text, &d, &why), S_OK) << why;
        EXPECT_EQ(d.interfaceType, r.type);
        EXPECT_EQ(d.board, r.board);
        EXPECT_EQ(d.resourceClass, r.resourceClass);
        EXPECT_EQ(d.host, r.host);
        EXPECT_EQ(d.port, r.port);
        EXPECT_EQ(d.devicePath, r.device);
        EXPECT_EQ(d.canonical, r.canonical);
    }
}

// Each row must be refused with VISA_E_INV_RSRC_NAME, and the explanation string must contain the
// row's reason as a substring. The NUL row is built with an explicit length of 23, because a plain
// literal would end at the embedded NUL and never reach the parser. Serial boards count from 1, so
// both an absent board and ASRL0 are refused. Ports 0, 70000 and a non-digit port all give the
// same range message.
TEST(VisaDescriptor, RefusesMalformedDescriptorsWithAReason) {
    struct Row {
        std::string text;
        const char* reason;
    };
    const Row rows[] = {
        {"", "unknown interface"},
        {"FOO0::1::INSTR", "unknown interface"},
        {"TCPIPX::host::5025::SOCKET", "board number"},
        {"TCPIP0", "host address is missing"},
        {"TCPIP0::host::SOCKET", "needs a host and a port"},
        {"TCPIP0::host::0::SOCKET", "1 to 65535"},
        {"TCPIP0::host::70000::SOCKET", "1 to 65535"},
        {"TCPIP0::host::50x::SOCKET", "1 to 65535"},
        {"ASRL::INSTR", "board number from 1"},
        {"ASRL0::INSTR", "board number from 1"},
        {"ASRL1::SOCKET", "class INSTR"},
        {"ASRL1::2::INSTR", "takes no fields"},
        // Empty fields and fields that end in ':' would give canonical names that name another
        // resource (and another lock).
        {"GPIB:::", "ends with"},
        {"GPIB0::::INSTR", "empty field"},
        {"GPIB0::12::", "ends with"},
        {"USB0::0x1234:::SN1::INSTR", "malformed"},
        {"ASRL/:", "device path"},
        {"ASRL/dev/ttyS0:::INSTR", "takes no fields"},
        {"ASRL1::", "ends with"},
        {"TCPIP0::host::", "ends with"},
        {"TCPIP0::host:::5025::SOCKET", "1 to 65535"},
        {"TCPIP0::ho st::5025::SOCKET", "malformed"},
        {"TCPIP0::[host]::5025::SOCKET", "malformed"},
        {"TCPIP0::a::b::c::5025::SOCKET", "malformed"},
        {std::string("ASRL/dev/ttyS0\0x::INSTR", 23), "control character"},
        {"GPIB0::1\n2::INSTR", "control character"},
    };
    // The reason is checked only with find(), so the parser's message may carry more text around
    // it.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        visa::ResourceDescriptor d;
        std::string why;
        EXPECT_EQ(visa::ParseResourceDescriptor(r.text, &d, &why), VISA_E_INV_RSRC_NAME);
        EXPECT_NE(why.find(r.reason), std::string::npos) << why;
    }
}

// Parsing is idempotent on its own output. Parsing a canonical name again must give the same
// canonical name, host, port, device path and LAN device. These inputs include empty and
// colon-bearing fields and IPv6 forms with zones.
TEST(VisaDescriptor, CanonicalNamesParseBackToThemselves) {
    const char* accepted[] = {
        "TCPIP0::127.0.0.1::5025::SOCKET",
        "TCPIP::[::1]::5025::SOCKET",
        "TCPIP0::::1::5025::SOCKET",
        "TCPIP0::fe80::1%eth0::5025::SOCKET",
        "TCPIP0::fe80::::5025::SOCKET",
        "TCPIP0::1::2::INSTR",
        "TCPIP0::scope.lab::inst0::INSTR",
        "TCPIP0::[fe80::1]::hislip0::INSTR",
        "tcpip2::host_1",
        "ASRL/dev/tty:x::INSTR",
        "ASRL/::INSTR",
        "asrl007",
        "GPIB0::INSTR",
        "GPIB0::instr::INSTR",
        "PXI0::2-12.1::INSTR",
        "VXI::7::BACKPLANE",
        "USB0::0x1234::0x5678::sn1::RAW",
    };
    for (const char* text : accepted) {
        SCOPED_TRACE(text);
        visa::ResourceDescriptor first, second;
        std::string why;
        ASSERT_EQ(visa::ParseResourceDescriptor(text, &first, &why), S_OK) << why;
        ASSERT_EQ(visa::ParseResourceDescriptor(first.canonical, &second, &why), S_OK) << why;
        EXPECT_EQ(second.canonical, first.canonical);
        EXPECT_EQ(second.host, first.host);
        EXPECT_EQ(second.port, first.port);
        EXPECT_EQ(second.devicePath, first.devicePath);
        EXPECT_EQ(second.lanDevice, first.lanDevice);
    }
}

// An open that fails returns a null session and a specific HRESULT, and it leaves the reason in
// the COM error information. Names that do not parse give VISA_E_INV_RSRC_NAME. Names that parse
// but cannot be reached give VISA_E_RSRC_NFOUND. Examples of the latter are GPIB, TCP INSTR, a
// refused port, an unresolvable host, a missing tty and /dev/null, which opens but is not a serial
// device.
TEST(VisaOpen, FailuresCarryTheReasonInTheErrorInformation) {
    uint16_t deadPort = 0;
    {
        LoopbackListener closed; // bound, then closed: nothing listens on its port
        // The port is copied out before the listener goes out of scope, so the row below names a
        // port with nothing behind it.
        deadPort = closed.Port();
    }
    struct Row {
        std::string name;
        HRESULT hr;
        const char* text;
    };
    const Row rows[] = {
        {"NOPE0::1::INSTR", VISA_E_INV_RSRC_NAME, "unknown interface"},
        {"TCPIP0::127.0.0.1::99999::SOCKET", VISA_E_INV_RSRC_NAME, "1 to 65535"},
        {"GPIB0::12::INSTR", VISA_E_RSRC_NFOUND, "is not available"},
        {"TCPIP0::127.0.0.1::INSTR", VISA_E_RSRC_NFOUND, "is not available"},
        {TcpName(deadPort), VISA_E_RSRC_NFOUND, "refused"},
        {"TCPIP0::no-such-host.invalid::5025::SOCKET", VISA_E_RSRC_NFOUND, "resolved"},
        {"ASRL/dev/qv-no-such-tty::INSTR", VISA_E_RSRC_NFOUND, "could not be opened"},
        {"ASRL/dev/null::INSTR", VISA_E_RSRC_NFOUND, "not a serial device"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HRESULT hr = S_OK;
        CComPtr<IMessage> m = OpenMessage(r.name, &hr);
        EXPECT_EQ(hr, r.hr);
        EXPECT_FALSE(m);
        std::string text = ErrorDescription();
        EXPECT_NE(text.find(r.text), std::string::npos) << text;
    }
}

// The resource manager class must have a ProgID, and the formatted I/O class must be creatable by
// its CLSID. The returned ProgID is COM task memory, so it is freed here.
TEST(VisaOpen, ClassesAreRegisteredWithTheirIdentifiers) {
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_ResourceManager, &progId), S_OK);
    CoTaskMemFree(progId);
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(io.CoCreateInstance(CLSID_FormattedIO488), S_OK);
    EXPECT_TRUE(ResourceManager());
}

// Every test in this fixture runs against a freshly started simulator, with a message session open
// on the simulator's TCP port. If SetUp fails an assertion, the test body does not run.
class VisaTcp : public ::testing::Test {
protected:
    void SetUp() override {
        m_sim.Start();
        HRESULT hr = E_FAIL;
        m = OpenMessage(TcpName(m_sim.Port()), &hr);
        ASSERT_EQ(hr, S_OK) << ErrorDescription();
        ASSERT_TRUE(m);
    }
    // Query assumes the termination character is enabled. By default it is off, so a 4096-byte
    // read would time out instead of ending with VISA_S_TERM_CHAR. Tests therefore call
    // EnableTermChar before using Query.
    std::string Query(const char* command) {
        EXPECT_EQ(WriteText(m, std::string(command) + "\n"), S_OK);
        HRESULT hr = E_FAIL;
        std::string reply = ReadBytes(m, 4096, &hr);
        EXPECT_EQ(hr, VISA_S_TERM_CHAR) << ErrorDescription();
        return reply;
    }

    qv::sim::CScopeSim m_sim;
    // The session under test. It can stay empty only if SetUp already failed.
    CComPtr<IMessage> m;
};

TEST_F(VisaTcp, SessionDescribesTheResource) {
    CComBSTR name, cls;
    ASSERT_EQ(m->get_ResourceName(&name), S_OK);
    // The reported resource name must equal TcpName's text exactly, so that helper yields the
    // canonical SOCKET form.
    EXPECT_EQ(name.ToUtf8(), TcpName(m_sim.Port()));
    ASSERT_EQ(m->get_ResourceClass(&cls), S_OK);
    EXPECT_EQ(cls.ToUtf8(), "SOCKET");
    SHORT type = 0, number = -1;
    EXPECT_EQ(m->get_HardwareInterfaceType(&type), S_OK);
    EXPECT_EQ(type, INTF_TCPIP);
    EXPECT_EQ(m->get_HardwareInterfaceNumber(&number), S_OK);
    EXPECT_EQ(number, 0);
    LONG timeout = 0;
    EXPECT_EQ(m->get_Timeout(&timeout), S_OK);
    // A new session defaults to a 2000 ms timeout with the termination character disabled.
    EXPECT_EQ(timeout, 2000);
    VARIANT_BOOL on = VARIANT_TRUE;
    EXPECT_EQ(m->get_TerminationCharacterEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_FALSE);
    // Sockets carry messages only; the register, shared-memory and asynchronous interfaces are
    // not offered, the event manager is.
    CComPtr<IRegister> reg;
    CComPtr<ISharedRegister> shared;
    CComPtr<IAsyncMessage> async;
    CComPtr<IEventManager> events;
    // Asking for the register, shared-memory or asynchronous interfaces gives E_NOINTERFACE, while
    // the event manager is available on the same object.
    EXPECT_EQ(m.QueryInterface(&reg), E_NOINTERFACE);
    EXPECT_EQ(m.QueryInterface(&shared), E_NOINTERFACE);
    EXPECT_EQ(m.QueryInterface(&async), E_NOINTERFACE);
    EXPECT_EQ(m.QueryInterface(&events), S_OK);
}

TEST_F(VisaTcp, ReadsEndAtTheTerminationCharacterOrTheCount) {
    EnableTermChar(m);
    std::string idn = Query("*IDN?");
    // rfind with position 0 is a starts-with check. The reply must begin with the simulator's
    // manufacturer string and end in a line feed.
    EXPECT_EQ(idn.rfind(std::string(qv::sim::kManufacturer), 0), 0u) << idn;
    EXPECT_EQ(idn.back(), '\n');

    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = E_FAIL;
    // A count of 5 stops the read with VISA_S_MAX_CNT. The rest of the reply stays buffered, and
    // the next read returns it up to the line feed, so head plus tail must equal the whole reply.
    std::string head = ReadBytes(m, 5, &hr);
    EXPECT_EQ(hr, VISA_S_MAX_CNT);
    EXPECT_EQ(head, idn.substr(0, 5));
    std::string tail = ReadBytes(m, 4096, &hr);
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
    EXPECT_EQ(head + tail, idn);
    HRESULT last = E_FAIL;
    // LastStatus holds the status of the most recent operation, here the second read.
    EXPECT_EQ(m->get_LastStatus(&last), S_OK);
    EXPECT_EQ(last, VISA_S_TERM_CHAR);

    // A count that ends on the termination character reports the character.
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    // The count equals the reply length, so the count and the line feed are reached together, and
    // the termination status wins over VISA_S_MAX_CNT.
    EXPECT_EQ(ReadBytes(m, static_cast<LONG>(idn.size()), &hr), idn);
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
}

TEST_F(VisaTcp, WithoutTheTerminationCharacterAShortReplyTimesOutAndStaysBuffered) {
    ASSERT_EQ(m->put_Timeout(300), S_OK);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = S_OK;
    auto start = Clock::now();
    // With the termination character off, a 4096-byte read waits for 4096 bytes. The short reply
    // never fills the count, so the read times out and returns nothing, yet it keeps the received
    // bytes. Once the character is enabled, those bytes come back as a complete reply.
    EXPECT_EQ(ReadBytes(m, 4096, &hr), "");
    auto elapsed = Clock::now() - start;
    EXPECT_EQ(hr, VISA_E_TMO);
    // The window of 250 ms to 2 s around the 300 ms timeout allows for scheduling slack but
    // catches both an early return and a wait for the 2000 ms default.
    EXPECT_GE(elapsed, 250ms);
    EXPECT_LT(elapsed, 2s);
    EXPECT_NE(ErrorDescription().find("Timeout"), std::string::npos);
    EnableTermChar(m);
    std::string reply = ReadBytes(m, 4096, &hr);
    EXPECT_EQ(hr, VISA_S_TERM_CHAR);
    EXPECT_EQ(reply.rfind(std::string(qv::sim::kManufacturer), 0), 0u);
}

TEST_F(VisaTcp, SilentInstrumentTimesOutWithinTheTimeout) {
    EnableTermChar(m);
    // The simulator is told to swallow commands without answering, so every read or status query
    // has to end on the timeout.
    m_sim.SetFaults({.noReply = true});
    ASSERT_EQ(m->put_Timeout(200), S_OK);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = S_OK;
    auto start = Clock::now();
    (void)ReadBytes(m, 100, &hr);
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_LT(Clock::now() - start, 2s);
    // ReadSTB waits as long, no longer.
    SHORT stb = 0;
    start = Clock::now();
    // ReadSTB asks the instrument for its status, as the next test shows with the logged "*STB?".
    // A silent instrument therefore makes it time out within the session timeout as well.
    EXPECT_EQ(m->ReadSTB(&stb), VISA_E_TMO);
    EXPECT_LT(Clock::now() - start, 2s);
}

// Once the peer has dropped, the failed read and every later write or ReadSTB report
// VISA_E_CONN_LOST. Close still succeeds, so the session can be released.
TEST_F(VisaTcp, DroppedConnectionIsAnIoErrorOnEveryLaterOperation) {
    EnableTermChar(m);
    m_sim.SetFaults({.dropOnNextMessage = true});
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    HRESULT hr = S_OK;
    (void)ReadBytes(m, 100, &hr);
    EXPECT_EQ(hr, VISA_E_CONN_LOST);
    EXPECT_NE(ErrorDescription().find("has been lost"), std::string::npos);
    EXPECT_EQ(WriteText(m, "*IDN?\n"), VISA_E_CONN_LOST);
    SHORT stb = 0;
    EXPECT_EQ(m->ReadSTB(&stb), VISA_E_CONN_LOST);
    EXPECT_EQ(m->Close(), S_OK);
}

TEST_F(VisaTcp, ReadStbAsksTheInstrumentAndClearDiscardsPendingInput) {
    EnableTermChar(m);
    SHORT stb = -1;
    // The status byte is returned in a SHORT and must lie in 0..255. The simulator's log shows
    // that it was obtained by sending "*STB?".
    ASSERT_EQ(m->ReadSTB(&stb), S_OK) << ErrorDescription();
    EXPECT_GE(stb, 0);
    EXPECT_LE(stb, 255);
    EXPECT_EQ(m_sim.Log().back(), "*STB?");

    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    // The sleep lets the IDN reply reach the session's input. Clear must discard it; otherwise the
    // following Query would return the stale IDN text instead of the preset "7".
    std::this_thread::sleep_for(100ms); // let the reply arrive
    EXPECT_EQ(m->Clear(), S_OK);
    m_sim.Preset("*TST?", "7");
    EXPECT_EQ(Query("*TST?"), "7\n");
}

TEST_F(VisaTcp, AttributesThroughVariants) {
    CComVariant v;
    // The port attribute comes back as a VT_I4 holding the simulator's port. Setting the timeout
    // or termination-enable attributes by ID changes the same state that the typed properties
    // read.
    ASSERT_EQ(m->GetAttribute(static_cast<LONG>(VI_ATTR_TCPIP_PORT), &v), S_OK);
    EXPECT_EQ(v.vt, VT_I4);
    EXPECT_EQ(v.lVal, m_sim.Port());
    ASSERT_EQ(m->SetAttribute(static_cast<LONG>(VI_ATTR_TMO_VALUE), CComVariant(1234)), S_OK);
    LONG timeout = 0;
    EXPECT_EQ(m->get_Timeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 1234);
    ASSERT_EQ(m->SetAttribute(static_cast<LONG>(VI_ATTR_TERMCHAR_EN), CComVariant(1)), S_OK);
    VARIANT_BOOL on = VARIANT_FALSE;
    EXPECT_EQ(m->get_TerminationCharacterEnabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
    v.Clear();
    ASSERT_EQ(m->GetAttribute(static_cast<LONG>(VI_ATTR_RSRC_NAME), &v), S_OK);
    EXPECT_EQ(v.vt, VT_BSTR);

    struct Row {
        ULONG id;
        CComVariant value;
        HRESULT hr;
    };
    // Each row sets one attribute and expects the matching status. Name and interface type are
    // read-only. A negative timeout, a termination character of 300 and an I/O protocol of 2 are
    // refused as unsupported values. A serial baud rate and an ID outside the known set are
    // refused as unsupported attributes on a socket, while the TCP no-delay flag is accepted.
    const Row rows[] = {
        {VI_ATTR_RSRC_NAME, CComVariant("x"), VISA_E_ATTR_READONLY},
        {VI_ATTR_INTF_TYPE, CComVariant(1), VISA_E_ATTR_READONLY},
        {VI_ATTR_TMO_VALUE, CComVariant(-5), VISA_E_NSUP_ATTR_STATE},
        {VI_ATTR_TERMCHAR, CComVariant(300), VISA_E_NSUP_ATTR_STATE},
        {VI_ATTR_IO_PROT, CComVariant(2), VISA_E_NSUP_ATTR_STATE},
        {VI_ATTR_ASRL_BAUD, CComVariant(9600), VISA_E_NSUP_ATTR},
        {0x3FFF0999u, CComVariant(1), VISA_E_NSUP_ATTR},
        {VI_ATTR_TCPIP_NODELAY, CComVariant(0), S_OK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        EXPECT_EQ(m->SetAttribute(static_cast<LONG>(r.id), r.value), r.hr);
        // Every refused set must leave a non-empty error description.
        if (FAILED(r.hr)) {
            EXPECT_FALSE(ErrorDescription().empty());
        }
    }
    v.Clear();
    EXPECT_EQ(m->GetAttribute(0x3FFF0999, &v), VISA_E_NSUP_ATTR);
}

TEST_F(VisaTcp, EventManagerReportsThatNoEventArrives) {
    CComPtr<IEventManager> events;
    ASSERT_EQ(m.QueryInterface(&events), S_OK);
    CComPtr<IVisaEvent> event;
    // Waiting is refused with VISA_E_NENABLED until the event is enabled for queuing. After that,
    // even an infinite wait (-1) returns VISA_E_TMO well within a second, with a null event and a
    // "no events" description.
    EXPECT_EQ(events->WaitOnEvent(100, EVENT_SERVICE_REQ, 0, &event), VISA_E_NENABLED);
    ASSERT_EQ(events->EnableEvent(EVENT_SERVICE_REQ, EVENT_QUEUE, 0), S_OK);
    auto start = Clock::now();
    EXPECT_EQ(events->WaitOnEvent(-1, EVENT_SERVICE_REQ, 0, &event), VISA_E_TMO);
    EXPECT_LT(Clock::now() - start, 1s);
    EXPECT_FALSE(event);
    EXPECT_NE(ErrorDescription().find("no events"), std::string::npos);
    // Enabling an unknown event ID gives VISA_E_INV_EVENT. Mechanism value 8 gives
    // VISA_E_INV_MECH. The handler mechanism without an installed handler gives
    // VISA_E_HNDLR_NINSTALLED.
    EXPECT_EQ(events->EnableEvent(0x3FFF2099, EVENT_QUEUE, 0), VISA_E_INV_EVENT);
    EXPECT_EQ(events->EnableEvent(EVENT_SERVICE_REQ, 8, 0), VISA_E_INV_MECH);
    EXPECT_EQ(events->EnableEvent(EVENT_SERVICE_REQ, EVENT_HNDLR, 0), VISA_E_HNDLR_NINSTALLED);
    EXPECT_EQ(events->DiscardEvents(EVENT_ALL_ENABLED, EVENT_ALL_MECH, 0), S_OK);
    EXPECT_EQ(events->DisableEvent(EVENT_ALL_ENABLED, EVENT_ALL_MECH, 0), S_OK);
    // After DisableEvent, waiting is refused again even with a zero timeout.
    EXPECT_EQ(events->WaitOnEvent(0, EVENT_SERVICE_REQ, 0, &event), VISA_E_NENABLED);
    LONG length = 0;
    EXPECT_EQ(events->get_MaximumQueueLength(&length), S_OK);
    // The queue length reads as 50, and setting it to 0 is refused as an unsupported value.
    EXPECT_EQ(length, 50);
    EXPECT_EQ(events->put_MaximumQueueLength(0), VISA_E_NSUP_ATTR_STATE);
}

// After Close, every call on the session returns VISA_E_INV_OBJECT, including a second Close.
// LastStatus still answers and reports that error from the previous call.
TEST_F(VisaTcp, ClosedSessionRefusesEverything) {
    ASSERT_EQ(m->Close(), S_OK);
    HRESULT hr = S_OK;
    (void)ReadBytes(m, 10, &hr);
    EXPECT_EQ(hr, VISA_E_INV_OBJECT);
    EXPECT_EQ(WriteText(m, "x"), VISA_E_INV_OBJECT);
    LONG timeout = 0;
    EXPECT_EQ(m->get_Timeout(&timeout), VISA_E_INV_OBJECT);
    EXPECT_EQ(m->Close(), VISA_E_INV_OBJECT);
    HRESULT last = S_OK;
    EXPECT_EQ(m->get_LastStatus(&last), S_OK);
    EXPECT_EQ(last, VISA_E_INV_OBJECT);
}

// The three sessions name the same listener port, so they share one resource and therefore one set
// of locks. The listener never accepts, so the writes below only exercise the lock check.
TEST(VisaLocks, LocksKeepOtherSessionsOffTheResource) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> a = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    CComPtr<IMessage> b = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    CComPtr<IMessage> c = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);

    CComBSTR key;
    // A timeout of 0 means the exclusive lock is granted at once or not at all. While a holds it,
    // b's write is refused with VISA_E_RSRC_LOCKED.
    ASSERT_EQ(a->LockRsrc(EXCLUSIVE_LOCK, 0, nullptr, &key), S_OK);
    EXPECT_EQ(WriteText(a, "A\n"), S_OK);
    EXPECT_EQ(WriteText(b, "B\n"), VISA_E_RSRC_LOCKED);
    CComBSTR keyB;
    auto start = Clock::now();
    // b asks with a 150 ms timeout, waits, and then gets VISA_E_TMO. The lower bound of 100 ms
    // shows that it really waited.
    EXPECT_EQ(b->LockRsrc(EXCLUSIVE_LOCK, 150, nullptr, &keyB), VISA_E_TMO);
    EXPECT_GE(Clock::now() - start, 100ms);
    ASSERT_EQ(a->UnlockRsrc(), S_OK);
    // A second unlock of an already released lock gives VISA_E_SESN_NLOCKED.
    EXPECT_EQ(a->UnlockRsrc(), VISA_E_SESN_NLOCKED);

    // Shared: the key lets b in, c without a lock stays out, a wrong key waits in vain.
    CComBSTR shared;
    CComBSTR wanted("bench");
    // When a key is requested, the shared lock hands back that same key. b presents it and joins
    // the lock, so b may write. c holds no lock and is kept out.
    ASSERT_EQ(a->LockRsrc(SHARED_LOCK, 0, wanted, &shared), S_OK);
    EXPECT_EQ(shared.ToUtf8(), "bench");
    CComBSTR sharedB;
    EXPECT_EQ(b->LockRsrc(SHARED_LOCK, 0, shared, &sharedB), S_OK);
    EXPECT_EQ(WriteText(b, "B\n"), S_OK);
    EXPECT_EQ(WriteText(c, "C\n"), VISA_E_RSRC_LOCKED);
    CComBSTR other("other"), sharedC;
    // A wrong key waits its 50 ms timeout and fails. Access mode 7 is rejected outright as an
    // invalid mode.
    EXPECT_EQ(c->LockRsrc(SHARED_LOCK, 50, other, &sharedC), VISA_E_TMO);
    EXPECT_EQ(c->LockRsrc(7, 0, nullptr, &sharedC), VISA_E_INV_ACC_MODE);
    // Closing a session releases its locks.
    ASSERT_EQ(a->Close(), S_OK);
    ASSERT_EQ(b->Close(), S_OK);
    EXPECT_EQ(WriteText(c, "C\n"), S_OK);
}

TEST(VisaTcpNames, HostNamesAndIpv6Resolve) {
    LoopbackListener v4;
    ASSERT_TRUE(v4.Ok());
    HRESULT hr = E_FAIL;
    // "localhost" may resolve to ::1 first; the IPv4 address is tried in turn.
    CComPtr<IMessage> m =
        OpenMessage("TCPIP0::localhost::" + std::to_string(v4.Port()) + "::SOCKET", &hr);
    EXPECT_EQ(hr, S_OK) << ErrorDescription();

    // An IPv6 loopback listener may be unavailable on the machine running the tests. In that case
    // the rest of the test is skipped rather than failed.
    LoopbackListener v6(AF_INET6);
    if (!v6.Ok())
        GTEST_SKIP() << "no IPv6 loopback";
    // The bracketed and bare IPv6 forms must both connect. Each iteration opens a new connection,
    // so the listener accepts again every time.
    for (std::string host : {"[::1]", "::1"}) {
        CComPtr<IMessage> m6 =
            OpenMessage("TCPIP0::" + host + "::" + std::to_string(v6.Port()) + "::SOCKET", &hr);
        ASSERT_EQ(hr, S_OK) << host << ": " << ErrorDescription();
        ASSERT_TRUE(v6.Accept());
        EXPECT_EQ(WriteText(m6, "*CLS\n"), S_OK);
        EXPECT_EQ(v6.Received(6), "*CLS\n");
        ASSERT_TRUE(v6.Send("1.5\n"));
        EnableTermChar(m6);
        EXPECT_EQ(ReadBytes(m6, 100, &hr), "1.5\n");
        EXPECT_EQ(hr, VISA_S_TERM_CHAR);
        CComVariant address;
        EXPECT_EQ(m6->GetAttribute(static_cast<LONG>(VI_ATTR_TCPIP_ADDR), &address), S_OK);
        // The address attribute reports the host without brackets.
        EXPECT_EQ(BstrToUtf8(address.bstrVal), "::1");
    }
}

// The socket's receive limit may sit a little below the time left: a reply that comes after
// that limit but before the time-out is still read, and a silent peer times out no earlier than
// the time-out, read after read.
TEST(VisaTcpPeer, ReadsWaitTheWholeTimeout) {
    // The timeout is 800 ms and the reply is sent after 730 ms, so it arrives inside the timeout
    // and must be read.
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> m = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(listener.Accept());
    EnableTermChar(m);
    ASSERT_EQ(m->put_Timeout(800), S_OK);
    std::thread late([&] {
        std::this_thread::sleep_for(730ms);
        (void)listener.Send("late\n");
    });
    EXPECT_EQ(ReadBytes(m, 100, &hr), "late\n");
    EXPECT_EQ(hr, VISA_S_TERM_CHAR) << ErrorDescription();
    late.join();
    const auto start = Clock::now();
    // The peer is now silent, so the second read must run for the full timeout. The bound of 795
    // ms allows only 5 ms below the 800 ms timeout.
    EXPECT_EQ(ReadBytes(m, 100, &hr), "");
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_GE(Clock::now() - start, 795ms);
}

// The peer sends bytes without a line feed and then closes. The read returns no data at all, not
// the partial bytes, and reports VISA_E_CONN_LOST. Close still succeeds afterwards.
TEST(VisaTcpPeer, PeerClosingMidReplyIsAConnectionLoss) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> m = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(listener.Accept());
    EnableTermChar(m);
    ASSERT_TRUE(listener.Send("partial"));
    listener.ClosePeer();
    EXPECT_EQ(ReadBytes(m, 100, &hr), "");
    EXPECT_EQ(hr, VISA_E_CONN_LOST);
    EXPECT_EQ(m->Close(), S_OK);
}

TEST(VisaSerial, PseudoTerminalCarriesMessagesAndLineSettings) {
    // The simulator is started on a pseudo-terminal instead of TCP. The session opens it through
    // the ASRL device-path form of the descriptor.
    qv::sim::CScopeSim sim(qv::sim::SimOptions{.pty = true});
    sim.Start();
    ASSERT_FALSE(sim.PtyPath().empty());
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> m = OpenMessage("ASRL" + sim.PtyPath() + "::INSTR", &hr);
    ASSERT_EQ(hr, S_OK) << ErrorDescription();
    SHORT type = 0;
    EXPECT_EQ(m->get_HardwareInterfaceType(&type), S_OK);
    EXPECT_EQ(type, INTF_ASRL);
    CComBSTR cls;
    EXPECT_EQ(m->get_ResourceClass(&cls), S_OK);
    EXPECT_EQ(cls.ToUtf8(), "INSTR");

    // Some kernels' pseudo-terminals refuse character sizes and parity; a refused setting
    // must leave the line as it was.
    struct Row {
        ULONG id;
        LONG initial;
        LONG next;
        LONG bad;
        bool ptyMayRefuse;
    };
    // Each row gives a line attribute's default value, a valid new value, and an out-of-range
    // value. The bad values are a baud rate of 12345, 9 data bits, parity value 9, 1.5 stop bits,
    // and DTR/DSR flow control, which is listed in the row's bad column.
    const Row rows[] = {
        {VI_ATTR_ASRL_BAUD, 9600, 115200, 12345, false},
        {VI_ATTR_ASRL_DATA_BITS, 8, 7, 9, true},
        {VI_ATTR_ASRL_PARITY, ASRL_PAR_NONE, ASRL_PAR_EVEN, 9, true},
        {VI_ATTR_ASRL_STOP_BITS, ASRL_STOP_ONE, ASRL_STOP_TWO, ASRL_STOP_ONE5, false},
        {VI_ATTR_ASRL_FLOW_CNTRL, ASRL_FLOW_NONE, ASRL_FLOW_RTS_CTS, ASRL_FLOW_DTR_DSR, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        CComVariant v;
        ASSERT_EQ(m->GetAttribute(static_cast<LONG>(r.id), &v), S_OK);
        EXPECT_EQ(v.lVal, r.initial);
        HRESULT set = m->SetAttribute(static_cast<LONG>(r.id), CComVariant(r.next));
        // On rows marked as possibly refused by the pseudo-terminal, a refused valid value is
        // accepted as an outcome, provided the error says it "could not be applied".
        if (r.ptyMayRefuse && set == VISA_E_NSUP_ATTR_STATE) {
            EXPECT_NE(ErrorDescription().find("could not be applied"), std::string::npos);
        } else {
            EXPECT_EQ(set, S_OK) << ErrorDescription();
        }
        // The bad value is always refused with VISA_E_NSUP_ATTR_STATE.
        EXPECT_EQ(m->SetAttribute(static_cast<LONG>(r.id), CComVariant(r.bad)),
                  VISA_E_NSUP_ATTR_STATE);
        v.Clear();
        ASSERT_EQ(m->GetAttribute(static_cast<LONG>(r.id), &v), S_OK);
        // The attribute reads back the new value if the valid set succeeded, and the default if it
        // did not. The refused bad value never changes it.
        EXPECT_EQ(v.lVal, SUCCEEDED(set) ? r.next : r.initial);
        // Each attribute is restored to its default, so that the message exchange below runs with
        // the line's default settings.
        EXPECT_EQ(m->SetAttribute(static_cast<LONG>(r.id), CComVariant(r.initial)), S_OK);
    }

    EnableTermChar(m);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    std::string idn = ReadBytes(m, 4096, &hr);
    EXPECT_EQ(hr, VISA_S_TERM_CHAR) << ErrorDescription();
    EXPECT_EQ(idn.rfind(std::string(qv::sim::kManufacturer), 0), 0u) << idn;

    // As on TCP, a silent instrument on the serial line must make the read fail with VISA_E_TMO in
    // well under 2 s.
    sim.SetFaults({.noReply = true});
    ASSERT_EQ(m->put_Timeout(200), S_OK);
    ASSERT_EQ(WriteText(m, "*IDN?\n"), S_OK);
    auto start = Clock::now();
    (void)ReadBytes(m, 4096, &hr);
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_LT(Clock::now() - start, 2s);
}

// Binding a message session to formatted I/O and reading it back must return the very same
// interface pointer, not a wrapper.
TEST(VisaFormattedIo, BindsToAMessageSession) {
    LoopbackListener listener;
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> m = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(io.CoCreateInstance(CLSID_FormattedIO488), S_OK);
    ASSERT_EQ(io->putref_IO(m), S_OK);
    CComPtr<IMessage> back;
    ASSERT_EQ(io->get_IO(&back), S_OK);
    EXPECT_EQ(back.p, m.p);
}

} // namespace

namespace {

// Reads into caller memory follow the same message rules as Read: the termination character,
// the count, and bytes past the end of one read left for the next.
TEST(VisaDirectIo, ReadsIntoCallerMemoryWithTheMessageRulesOfRead) {
    LoopbackListener listener;
    ASSERT_TRUE(listener.Ok());
    HRESULT hr = E_FAIL;
    CComPtr<IMessage> m = OpenMessage(TcpName(listener.Port()), &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_TRUE(listener.Accept());
    CComPtr<IMessageDirect> direct;
    // The direct-memory interface is obtained from the same session object, so it shares that
    // session's buffer, termination setting and closed state.
    ASSERT_EQ(m.QueryInterface(&direct), S_OK);
    EnableTermChar(m);

    // A little over 2 MB of patterned data with line feeds scattered through it. With the
    // termination character off, only the count can end this read.
    std::string binary(2 * 1024 * 1024 + 3, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7 + i / 251); // line feeds among the bytes
    struct Row {
        std::string sent;
        LONG count;
        bool termChar;
        HRESULT hr;
        std::string expected;
    };
    // The rows run in order and depend on one another. "one\ntwo\n" yields "one\n" and leaves
    // "two\n", which the next row reads without sending anything. "abcdef\n" with count 3 yields
    // "abc" with VISA_S_MAX_CNT, and the next row collects "def\n". "xyz" fills a count of exactly
    // 3. A count of 0 returns nothing with VISA_S_MAX_CNT.
    const Row rows[] = {
        // Large counts receive straight into the buffer; what follows the line feed stays.
        {"one\ntwo\n", 65536, true, VISA_S_TERM_CHAR, "one\n"},
        // Small counts go through the session's buffer; that is where "two\n" waits.
        {"", 100, true, VISA_S_TERM_CHAR, "two\n"},
        {"abcdef\n", 3, true, VISA_S_MAX_CNT, "abc"},
        {"", 65536, true, VISA_S_TERM_CHAR, "def\n"},
        {"xyz", 3, true, VISA_S_MAX_CNT, "xyz"},
        {binary, static_cast<LONG>(binary.size()), false, VISA_S_MAX_CNT, binary},
        {"", 0, true, VISA_S_MAX_CNT, ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.expected.substr(0, 10));
        // The termination setting is applied per row, because the binary row turns it off and
        // later rows rely on it being on.
        ASSERT_EQ(m->put_TerminationCharacterEnabled(r.termChar ? VARIANT_TRUE : VARIANT_FALSE),
                  S_OK);
        // Sent from a thread: a 2 MB reply does not fit the socket buffers before it is read.
        std::thread sender([&] { EXPECT_TRUE(listener.Send(r.sent)); });
        // The buffer holds one byte more than the count, filled with 0xEE. The check after the
        // read shows that ReadDirect wrote nothing past the count.
        std::vector<BYTE> buffer(static_cast<std::size_t>(r.count) + 1, 0xEE);
        LONG got = -1;
        EXPECT_EQ(direct->ReadDirect(buffer.data(), r.count, &got), r.hr);
        // The sender is joined before the byte count is checked, so the thread is never left
        // running when an ASSERT aborts the test.
        sender.join();
        ASSERT_EQ(got, static_cast<LONG>(r.expected.size()));
        EXPECT_TRUE(std::equal(r.expected.begin(), r.expected.end(), buffer.begin(),
                               [](char a, BYTE b) { return static_cast<BYTE>(a) == b; }));
        EXPECT_EQ(buffer[static_cast<std::size_t>(r.count)], 0xEE); // nothing past count
    }

    // Writes from caller memory go out as they are.
    const BYTE command[] = {'*', 'C', 'L', 'S', '\n'};
    LONG written = 0;
    // WriteDirect reports all 5 bytes written, and the listener receives them unchanged.
    EXPECT_EQ(direct->WriteDirect(command, 5, &written), S_OK);
    EXPECT_EQ(written, 5);
    EXPECT_EQ(listener.Received(5), "*CLS\n");

    BYTE byte = 0;
    LONG got = 0;
    // A null buffer or a null pointer for the count gives E_POINTER. A negative count gives
    // VISA_E_INV_PARAMETER. Both reads and writes are checked.
    EXPECT_EQ(direct->ReadDirect(nullptr, 1, &got), E_POINTER);
    EXPECT_EQ(direct->ReadDirect(&byte, 1, nullptr), E_POINTER);
    EXPECT_EQ(direct->ReadDirect(&byte, -1, &got), VISA_E_INV_PARAMETER);
    EXPECT_EQ(direct->WriteDirect(nullptr, 1, &written), E_POINTER);
    EXPECT_EQ(direct->WriteDirect(command, -1, &written), VISA_E_INV_PARAMETER);
    ASSERT_EQ(m->Close(), S_OK);
    // Closing through the message interface also invalidates the direct interface, which then
    // returns VISA_E_INV_OBJECT.
    EXPECT_EQ(direct->ReadDirect(&byte, 1, &got), VISA_E_INV_OBJECT);
}

} // namespace
