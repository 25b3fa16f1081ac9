// CVisaComSession end to end: the driver's session over the VISA-COM substitute against the
// simulated oscilloscope, over a loopback socket and over a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "VisaTestSupport.h"
#include "base/ErrorReporter.h"
#include "resources/Guids.h"
#include "session/VisaComSession.h"

namespace {

using namespace qv;
using namespace qv::visatest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Answers every status poll with success and counts the calls in polls.
class CountingPoller final : public IInstrErrorPoller {
public:
    HRESULT PollInstrumentStatus() override {
        ++polls;
        return S_OK;
    }
    int polls = 0;
};

// Formats and parses no enumerations and reports a maximum length of 0.
class NoEnums final : public IEnumFormatter {
public:
    HRESULT FormatEnum(const CStringA&, int, CStringA*) override { return E_NOTIMPL; }
    HRESULT ParseEnum(const CStringA&, const CStringA&, int*) override { return E_NOTIMPL; }
    int GetMaxEnumLength(const CStringA&) override { return 0; }
};

// The text that calls on a session without a connection report. It is searched for in the last
// error after such calls.
constexpr const char* kNotInitialized = "A connection to the instrument has not been established.";

// The two connections the simulator serves, as one parameter.
enum class SessionLink { Tcp, Pty };

// Every test runs once per link. SetUp starts the simulator and opens the session, and if Open
// fails the assertion shows the reported error text.
class VisaComSessionE2E : public ::testing::TestWithParam<SessionLink> {
protected:
    void SetUp() override {
        m_sim.Start();
        ASSERT_EQ(Open(), S_OK) << ErrorDescription();
    }
    // The result is ignored because tests may already have closed the session, and a second Close
    // returns S_OK anyway.
    void TearDown() override { (void)m_session.Close(); }

    // TCP uses TcpName with the simulator's port. The serial link wraps the simulator's
    // pseudo-terminal path in an ASRL descriptor.
    std::string Descriptor() const {
        return GetParam() == SessionLink::Tcp ? TcpName(m_sim.Port())
                                              : "ASRL" + m_sim.PtyPath() + "::INSTR";
    }
    HRESULT Open() {
        return m_session.Open(CStringA(Descriptor().c_str()), &m_poller, &m_reporter, &m_enums);
    }
    // Returns the reply and leaves the status in *hr, so a caller can check both. The timeout is
    // passed to QueryString unchanged.
    CStringA Query(const char* command, HRESULT* hr, int timeout = -2) {
        CStringA reply;
        *hr = m_session.QueryString(CStringA(command), &reply, timeout);
        return reply;
    }

    // The pty option makes the simulator serve a pseudo-terminal as well as its socket, which the
    // Pty link needs.
    qv::sim::CScopeSim m_sim{qv::sim::SimOptions{.pty = true}};
    CountingPoller m_poller;
    NoEnums m_enums;
    CQuorvelTessarionErrorReporter m_reporter{CLSID_QuorvelTessarion, nullptr};
    CVisaComSession m_session;
};

// After Open, both links must use line feed as the termination character, have termination enabled
// and send END on writes. The interface type is expected as 5 for TCP and 3 for serial, the class
// as SOCKET or INSTR, and the name as the exact descriptor.
TEST_P(VisaComSessionE2E, OpenConfiguresTheLineFeedTerminationCharacter) {
    char termChar = 0;
    bool termEnabled = false, sendEnd = false;
    EXPECT_EQ(m_session.GetTerminationCharacter(&termChar), S_OK);
    EXPECT_EQ(termChar, '\n');
    EXPECT_EQ(m_session.GetTerminationCharacterEnabled(&termEnabled), S_OK);
    EXPECT_TRUE(termEnabled);
    EXPECT_EQ(static_cast<ILowLevelIo&>(m_session).GetSendEndEnabled(&sendEnd), S_OK);
    EXPECT_TRUE(sendEnd);
    LONG type = -1;
    EXPECT_EQ(m_session.GetInterfaceType(&type), S_OK);
    EXPECT_EQ(type, GetParam() == SessionLink::Tcp ? 5 : 3);
    CStringA cls, name;
    EXPECT_EQ(m_session.GetResourceClass(&cls), S_OK);
    EXPECT_EQ(cls, GetParam() == SessionLink::Tcp ? "SOCKET" : "INSTR");
    EXPECT_EQ(m_session.GetResourceName(&name), S_OK);
    EXPECT_EQ(std::string(name.GetString()), Descriptor());
    HRESULT last = E_FAIL;
    EXPECT_EQ(m_session.GetLastStatus(&last), S_OK);
    // A null out pointer gets the same HRESULT the reporter produces for a null pointer; the two
    // names passed to it do not change that result.
    EXPECT_EQ(m_session.GetLastStatus(nullptr), m_reporter.ReportNullPointer("x", "y"));
}

TEST_P(VisaComSessionE2E, CommandsAndRepliesThroughTheBufferedStream) {
    HRESULT hr = E_FAIL;
    // The reply must start with the simulator's manufacturer text.
    CStringA idn = Query("*IDN?", &hr);
    ASSERT_EQ(hr, S_OK) << ErrorDescription();
    EXPECT_EQ(idn.Find(std::string(qv::sim::kManufacturer).c_str()), 0) << idn.GetString();
    EXPECT_EQ(idn.Find('\n'), -1); // the read terminator is not part of the reply

    // A command written in two pieces is one message.
    ASSERT_EQ(m_session.WriteStringNoPoll(CStringA("ACQ:COUN "), false, -2), S_OK);
    // The first piece was written with END off, so this piece completes the message and the
    // simulator logs it as one line.
    ASSERT_EQ(m_session.WriteStringNoPoll(CStringA("128"), true, -2), S_OK);
    LONG count = 0;
    ASSERT_EQ(m_session.QueryNumber(CStringA("ACQ:COUN?"), &count, true, -2), S_OK)
        << ErrorDescription();
    EXPECT_EQ(count, 128);
    // Waits for three logged messages: *IDN? at index 0, then the joined command and its query at
    // indexes 1 and 2.
    ASSERT_TRUE(m_sim.WaitForLog(3, 2s));
    std::vector<std::string> log = m_sim.Log();
    EXPECT_EQ(log[1], "ACQ:COUN 128");
    EXPECT_EQ(log[2], "ACQ:COUN?");

    SHORT stb = -1;
    // The status byte is read through a query that the simulator logs as *STB?.
    EXPECT_EQ(m_session.ReadStatusByte(&stb), S_OK);
    EXPECT_EQ(m_sim.Log().back(), "*STB?");
    EXPECT_EQ(m_session.Clear(), S_OK);
    EXPECT_EQ(Query("*OPC?", &hr), "1");
}

// Reads "WAV:DATA?" (byte i is i mod 256) as a block into room for `capacity` bytes and checks
// it, then checks that a query on the same session is answered at once: with flush the reply
// was consumed to its terminator, without it the rest is discarded without waiting for an END
// that already went by.
void ReadWaveformBlock(qv::sim::CScopeSim& sim, CVisaComSession& session, int points, int capacity,
                       bool flush) {
    // The simulator sends points bytes in the block; capacity may be smaller or larger than that.
    ASSERT_TRUE(sim.Preset("WAV:POIN", std::to_string(points)));
    ASSERT_EQ(session.WriteString(CStringA("WAV:FORM BYTE"), true, -2), S_OK);
    ASSERT_EQ(session.WriteString(CStringA("WAV:DATA?"), true, -2), S_OK);
    std::vector<BYTE> data(static_cast<size_t>(capacity));
    int read = 0;
    // The flushing read also polls status. The non-flushing read skips the poll and leaves the
    // rest of the reply for FlushRead below.
    HRESULT hr =
        flush ? session.ReadBinaryBlock(data.data(), capacity, &read, false, true, 3000)
              : session.ReadBinaryBlockNoPoll(data.data(), capacity, &read, false, false, 3000);
    // Without flush the test expects S_IO_MORE_DATA, even in the row where capacity equals the
    // block size.
    ASSERT_EQ(hr, flush ? S_OK : S_IO_MORE_DATA) << ErrorDescription();
    // For example, 100000 points into 30000 bytes gives 30000, and 10 points into 26 bytes gives
    // 10.
    ASSERT_EQ(read, std::min(points, capacity));
    for (int i = 0; i < read; ++i)
        ASSERT_EQ(data[static_cast<size_t>(i)], static_cast<BYTE>(i & 0xFF)) << i;
    bool termEnabled = false;
    EXPECT_EQ(session.GetTerminationCharacterEnabled(&termEnabled), S_OK);
    EXPECT_TRUE(termEnabled) << "restored after the block";

    // The clock starts before FlushRead, so the discard and the follow-up query share the 500 ms
    // limit.
    const auto start = Clock::now();
    if (!flush) {
        ASSERT_EQ(session.FlushRead(-2), S_OK) << ErrorDescription();
    }
    CStringA reply;
    EXPECT_EQ(session.QueryString(CStringA("*OPC?"), &reply, -2), S_OK) << ErrorDescription();
    EXPECT_EQ(reply, "1");
    EXPECT_LT(Clock::now() - start, 500ms);
}

// Capacity 26 is larger than the 10-point block, so the whole block is read and its terminator
// flushed.
TEST_P(VisaComSessionE2E, BlockRead) {
    ReadWaveformBlock(m_sim, m_session, 10, 26, true); // data bytes 0 to 9: no line feed inside
}

// Over a socket or serial line the termination character ends every transport read, also one
// that stops at a line feed inside the block's data; the block goes on past it.
TEST_P(VisaComSessionE2E, BlockReadCarriesLineFeedsInsideTheData) {
    struct Row {
        int capacity;
        bool flush;
    };
    const Row rows[] = {
        {100016, true}, // the whole block, then its terminator
        {30000, true},  // the surplus, line feeds and all, is dropped too
        {100000, false},
    };
    for (const Row& r : rows) {
        // Labels each row's failures with its capacity and flush setting.
        SCOPED_TRACE(testing::Message() << "capacity " << r.capacity << ", flush " << r.flush);
        ReadWaveformBlock(m_sim, m_session, 100000, r.capacity, r.flush);
    }
}

// The formatted reader's blocks and raw binary over a socket or serial line: the transport
// ends a read at every line feed inside the data and the read goes on past it. The reply's
// terminator is left to the next discard, which finds it at once.
TEST_P(VisaComSessionE2E, FormattedBlockReadCarriesLineFeedsInsideTheData) {
    // A single simulator setting serves every row: 100000 byte points.
    constexpr int kPoints = 100000;
    using Read = std::function<HRESULT(CVisaComSession&, std::vector<BYTE>*)>;
    // Into a caller array through "%#b"-like directives with room for `capacity` bytes.
    auto intoArray = [](const char* format, int capacity, bool query) -> Read {
        // count goes in as the room in the array and comes back as the number of bytes read. The
        // clamp keeps the resize between 0 and capacity whatever comes back.
        return [=](CVisaComSession& s, std::vector<BYTE>* out) {
            out->assign(static_cast<size_t>(capacity), 0);
            int count = capacity;
            HRESULT hr = query ? s.Queryf(":WAV:DATA?\n", format, &count, out->data())
                               : s.Scanf(format, &count, out->data());
            out->resize(static_cast<size_t>(std::clamp(count, 0, capacity)));
            return hr;
        };
    };
    // The session allocates the SAFEARRAY; the test copies its elements and then destroys it.
    auto intoSafeArray = [](const char* format, bool query) -> Read {
        return [=](CVisaComSession& s, std::vector<BYTE>* out) {
            SAFEARRAY* psa = nullptr;
            HRESULT hr = query ? s.Queryf(":WAV:DATA?\n", format, &psa) : s.Scanf(format, &psa);
            out->clear();
            if (psa) {
                const auto* bytes = static_cast<const BYTE*>(psa->pvData);
                out->assign(bytes, bytes + psa->rgsabound[0].cElements);
                (void)SafeArrayDestroy(psa);
            }
            return hr;
        };
    };
    struct Row {
        const char* name;
        Read read;
        bool query;
        size_t bytes;
    };
    // The fourth row spells out the IEEE 488.2 definite-length header for 100000 bytes literally,
    // so %#y reads the raw bytes that follow it.
    const Row rows[] = {
        {"Queryf %#b, the whole block", intoArray("%#b", kPoints, true), true, kPoints},
        {"Queryf %#b, the rest dropped", intoArray("%#b", 30000, true), true, 30000},
        {"Queryf %$Sb", intoSafeArray("%$Sb", true), true, kPoints},
        {"Queryf raw binary behind the header", intoArray("#6100000%#y", kPoints, true), true,
         kPoints},
        {"Scanf %#b", intoArray("%#b", kPoints, false), false, kPoints},
        {"Scanf %$Sb", intoSafeArray("%$Sb", false), false, kPoints},
    };
    ASSERT_TRUE(m_sim.Preset("WAV:POIN", std::to_string(kPoints)));
    ASSERT_EQ(m_session.WriteString(CStringA("WAV:FORM BYTE"), true, -2), S_OK);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Scanf only reads, so those rows send the query first; the Queryf rows send it within the
        // call.
        if (!r.query) {
            ASSERT_EQ(m_session.WriteString(CStringA(":WAV:DATA?"), true, -2), S_OK);
        }
        std::vector<BYTE> data;
        HRESULT hr = r.read(m_session, &data);
        ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr << " " << ErrorDescription();
        ASSERT_EQ(data.size(), r.bytes);
        for (size_t i = 0; i < data.size(); ++i)
            ASSERT_EQ(data[i], static_cast<BYTE>(i & 0xFF)) << i;
        bool termEnabled = false;
        EXPECT_EQ(m_session.GetTerminationCharacterEnabled(&termEnabled), S_OK);
        EXPECT_TRUE(termEnabled) << "restored after the block";

        // The reply's terminator is left over from the block. The timed *OPC? query must get past
        // it and answer within 500 ms.
        const auto start = Clock::now();
        int opc = 0;
        EXPECT_EQ(m_session.Queryf("*OPC?\n", "%d", &opc), S_OK) << ErrorDescription();
        EXPECT_EQ(opc, 1);
        EXPECT_LT(Clock::now() - start, 500ms);
    }
}

// The simulator never answers. A query with a 300 ms timeout must fail with VISA_E_TMO well within
// 2 s and report a timeout in its text.
TEST_P(VisaComSessionE2E, SilentInstrumentTimesOutWithinTheTimeout) {
    m_sim.SetFaults({.noReply = true});
    HRESULT hr = S_OK;
    auto start = Clock::now();
    (void)Query("*IDN?", &hr, 300);
    // The 300 ms timeout applies to this query only.
    EXPECT_EQ(hr, VISA_E_TMO);
    EXPECT_LT(Clock::now() - start, 2s);
    EXPECT_NE(ErrorDescription().find("Timeout"), std::string::npos);
    int timeout = 0;
    EXPECT_EQ(m_session.GetTimeout(&timeout), S_OK);
    EXPECT_EQ(timeout, 2000); // restored after the operation
}

// Close twice, both successfully, then every kind of call must fail instead of reaching the
// released interfaces.
TEST_P(VisaComSessionE2E, ClosedSessionRefusesInsteadOfCallingThroughNull) {
    ASSERT_EQ(m_session.Close(), S_OK);
    EXPECT_EQ(m_session.Close(), S_OK);
    SHORT stb = 0;
    int timeout = 0;
    char c = 0;
    bool on = false;
    BYTE b = 0;
    LONG type = 0;
    CStringA key;
    int written = 0;
    HRESULT last = S_OK;
    IVisaComEventManager* events = m_session.GetEventManager();
    // All the calls run in order while the array is built. Each must fail, and only the last
    // error's text, from WriteString, is checked.
    const HRESULT results[] = {
        m_session.ReadStatusByte(&stb),
        m_session.Clear(),
        m_session.SetTimeout(100),
        m_session.GetTimeout(&timeout),
        m_session.SetTerminationCharacter('\r'),
        m_session.GetTerminationCharacter(&c),
        m_session.SetTerminationCharacterEnabled(true),
        m_session.GetTerminationCharacterEnabled(&on),
        m_session.Lock(0, 100, CStringA(), &key),
        m_session.Unlock(),
        static_cast<ILowLevelIo&>(m_session).SetSendEndEnabled(true),
        static_cast<ILowLevelIo&>(m_session).LowLevelWriteNoPoll("x", 1, &written, -2),
        m_session.SetAttribute(VI_ATTR_TMO_VALUE, ULONG{5}),
        m_session.GetInterfaceType(&type),
        m_session.In8(0, 0, &b),
        m_session.AssertTrigger(0),
        events->EnableEvent(2, 0, 0),
        events->SetMaximumQueueLength(5),
        m_session.GetLastStatus(&last),
        m_session.WriteString(CStringA("*CLS"), true, -2),
    };
    for (HRESULT hr : results)
        EXPECT_TRUE(FAILED(hr));
    EXPECT_NE(ErrorDescription().find(kNotInitialized), std::string::npos);
    // The pointer starts as 1 so the test can see the call overwrite it with null while returning
    // S_FALSE.
    IFormattedIO488* io = reinterpret_cast<IFormattedIO488*>(1);
    EXPECT_EQ(m_session.GetDirectIo()->GetFormattedIoInterface(&io), S_FALSE);
    EXPECT_EQ(io, nullptr);
}

// Names the two instances Tcp and Pty in test output.
INSTANTIATE_TEST_SUITE_P(Links, VisaComSessionE2E,
                         ::testing::Values(SessionLink::Tcp, SessionLink::Pty),
                         [](const auto& info) {
                             return info.param == SessionLink::Tcp ? "Tcp" : "Pty";
                         });

// A socket-only simulator, and SetUp does not open the session, so each test chooses its own
// descriptor.
class VisaComSessionTcp : public ::testing::Test {
protected:
    void SetUp() override { m_sim.Start(); }
    HRESULT Open(const std::string& descriptor) {
        return m_session.Open(CStringA(descriptor.c_str()), &m_poller, &m_reporter, &m_enums);
    }

    qv::sim::CScopeSim m_sim;
    CountingPoller m_poller;
    NoEnums m_enums;
    CQuorvelTessarionErrorReporter m_reporter{CLSID_QuorvelTessarion, nullptr};
    CVisaComSession m_session;
};

TEST_F(VisaComSessionTcp, DroppedConnectionIsAnIoErrorAndTheSessionStillCloses) {
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK);
    // The simulator drops the connection on the next message. The query and a later write both
    // report VISA_E_CONN_LOST, yet Close still succeeds.
    m_sim.SetFaults({.dropOnNextMessage = true});
    CStringA reply;
    EXPECT_EQ(m_session.QueryString(CStringA("*IDN?"), &reply, -2), VISA_E_CONN_LOST);
    EXPECT_NE(ErrorDescription().find("has been lost"), std::string::npos);
    EXPECT_EQ(m_session.WriteString(CStringA("*CLS"), true, -2), VISA_E_CONN_LOST);
    EXPECT_EQ(m_session.Close(), S_OK);
}

TEST_F(VisaComSessionTcp, ResourceThatCannotBeOpenedIsReportedAndLeavesTheSessionClosed) {
    struct Row {
        std::string descriptor;
        const char* reason;
    };
    // Rows: an unknown interface name, port 0 outside 1 to 65535, and a GPIB interface that is not
    // available.
    const Row rows[] = {
        {"BOGUS0::1::INSTR", "unknown interface"},
        {"TCPIP0::127.0.0.1::0::SOCKET", "1 to 65535"},
        {"GPIB0::7::INSTR", "not available"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.descriptor);
        HRESULT hr = Open(r.descriptor);
        EXPECT_TRUE(FAILED(hr));
        std::string text = ErrorDescription();
        EXPECT_NE(text.find("Failed to open VISA resource."), std::string::npos) << text;
        EXPECT_NE(text.find(r.reason), std::string::npos) << text;
        EXPECT_FALSE(m_session.IsOpen());
        // Starts as 1 so the test can see the call replace it with null while still returning
        // S_OK.
        IVisaSession* session = reinterpret_cast<IVisaSession*>(1);
        EXPECT_EQ(m_session.GetDirectIo()->GetSessionInterface(&session), S_OK);
        EXPECT_EQ(session, nullptr);
    }
    // A later Open of a good resource works.
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK) << ErrorDescription();
    CStringA reply;
    EXPECT_EQ(m_session.QueryString(CStringA("*OPC?"), &reply, -2), S_OK);
    EXPECT_EQ(reply, "1");
}

TEST_F(VisaComSessionTcp, OpenAgainReleasesTheEarlierConnection) {
    // The simulator serves one connection at a time: the second Open is served only if the
    // first connection was closed.
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK);
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK);
    CStringA reply;
    // The 1000 ms timeout bounds the wait in case the second connection is not being served.
    EXPECT_EQ(m_session.QueryString(CStringA("*OPC?"), &reply, 1000), S_OK) << ErrorDescription();
    EXPECT_EQ(reply, "1");
}

// Direct interfaces reach the same underlying objects the session uses, and unsupported operations
// are refused with their own texts.
TEST_F(VisaComSessionTcp, DirectInterfacesCarryANewReference) {
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK);
    IVisaComDirectIo* direct = m_session.GetDirectIo();
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(direct->GetFormattedIoInterface(&io), S_OK);
    CComPtr<IMessage> bound;
    ASSERT_EQ(io->get_IO(&bound), S_OK);
    CComPtr<IMessage> message;
    ASSERT_EQ(direct->GetMessageInterface(&message), S_OK);
    // The formatted I/O object is bound to the same IMessage that the session hands out directly.
    EXPECT_EQ(bound.p, message.p);
    CComPtr<IRegister> registers;
    // Over a socket, the register interface comes back as null with S_OK, while the event manager
    // is present.
    EXPECT_EQ(direct->GetRegisterInterface(&registers), S_OK);
    EXPECT_FALSE(registers);
    CComPtr<IEventManager> events;
    EXPECT_EQ(direct->GetEventManagerInterface(&events), S_OK);
    EXPECT_TRUE(events);
    // A null out pointer is refused with E_POINTER.
    EXPECT_EQ(direct->GetSessionInterface(nullptr), E_POINTER);
    // Register, shared-memory and asynchronous operations are refused with their texts.
    BYTE value = 0;
    ULONGLONG offset = 0;
    LONG job = 0;
    BYTE buffer[4] = {};
    struct Row {
        std::function<HRESULT()> call;
        const char* text;
    };
    // Each row pairs a refused call with the text its error must contain: register, shared-memory
    // and asynchronous operations, trigger protocol 4, event type 3 and event mechanism 4.
    const Row rows[] = {
        {[&] { return m_session.In8(0, 0, &value); }, "does not support register-based"},
        {[&] { return m_session.In64(0, 0, nullptr); }, "does not support register-based"},
        {[&] { return m_session.AllocateMemory(16, &offset); }, "does not support shared memory"},
        {[&] { return m_session.ReadAsync(buffer, 4, &job); }, "asynchronous messaging"},
        {[&] { return m_session.AssertTrigger(4); }, "Unsupported VISA trigger protocol."},
        {[&] { return m_session.GetEventManager()->EnableEvent(3, 0, 0); },
         "Unsupported VISA event type."},
        {[&] { return m_session.GetEventManager()->EnableEvent(2, 4, 0); },
         "Unsupported VISA event mechanism."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_TRUE(FAILED(r.call()));
        std::string text = ErrorDescription();
        EXPECT_NE(text.find(r.text), std::string::npos) << text;
    }
    EXPECT_EQ(m_session.GetEventManager()->EnableEvent(2, 0, 0), S_OK); // service request
    CComPtr<IVisaEvent> event;
    // With the event enabled, a 100 ms wait ends in VISA_E_TMO.
    EXPECT_EQ(m_session.GetEventManager()->WaitOnEvent(100, 2, 0, &event), VISA_E_TMO);
}

TEST_F(VisaComSessionTcp, LockAndUnlockThroughTheSession) {
    ASSERT_EQ(Open(TcpName(m_sim.Port())), S_OK);
    CStringA key;
    // Mode 1 with the requested key "bench" returns that same key.
    EXPECT_EQ(m_session.Lock(1, 0, CStringA("bench"), &key), S_OK);
    EXPECT_EQ(key, "bench");
    EXPECT_EQ(m_session.Unlock(), S_OK);
    // Mode 2 is refused as an unsupported access mode, with the same HRESULT the reporter returns
    // for an I/O error.
    HRESULT hr = m_session.Lock(2, 0, CStringA(), &key);
    EXPECT_NE(ErrorDescription().find("Unsupported VISA session access mode."), std::string::npos);
    EXPECT_EQ(hr, m_reporter.ReportIoError("x"));
    // The earlier lock was already released, so this Unlock returns VISA_E_SESN_NLOCKED.
    EXPECT_EQ(m_session.Unlock(), VISA_E_SESN_NLOCKED);
}

} // namespace
