// The driver-wide services through their COM entry points, against the bundled simulator over a
// loopback socket (the simulator's message log checked) and in simulation.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The driver with a recall wait short enough for a test that waits it out.
class QuickRecallScope : public CQuorvelTessarionObject {
public:
    // 300 ms is far below the 5 s acquisition that RecallReturnsTheFailedWait starts, so the
    // recall's completion wait runs out there, while recalls with nothing pending still return
    // S_OK.
    QuickRecallScope() { m_recallWaitMs = 300; }
    // A virtual name of the configuration, as Initialize would map it.
    void NameVirtually(const char* name, const char* physical) {
        // Both maps are filled with lower-case keys, so a physical name read back turns into the
        // virtual name, and the virtual name given to a setter turns into the physical one.
        m_mapVirtualToPhysical[CStringA(name).MakeLower()] = physical;
        m_mapPhysicalToVirtual[CStringA(physical).MakeLower()] = name;
    }
};

// One driver on the simulator of one model, its log cleared after Initialize.
class OverSocket {
public:
    // The model argument overrides any model in simOptions. Initialize runs with the ID query on
    // and no reset. Its result is kept rather than asserted, so each test asserts it along with
    // the error text. The log is then cleared, so a test sees only its own messages.
    explicit OverSocket(const std::string& model = "QTK04004", const char* options = "",
                        sim::SimOptions simOptions = {}) {
        simOptions.model = model;
        sim = std::make_unique<sim::CScopeSim>(simOptions);
        sim->Start();
        initialized = Initialize(*scope, SocketResource(*sim).c_str(), true, false, options);
        sim->ClearLog();
    }
    // The messages received since the last call, once `expected` of them are in (the
    // simulator takes a command that has no reply in its own time); with none expected, those
    // before a fence query, which also sees a command still on its way.
    Log Messages(size_t expected = 0) {
        // With no message expected, an initialized driver is fenced through its own session, which
        // catches a stray command still in flight without a fixed wait. An uninitialized driver
        // has no session to fence with, so the log is only given 20 ms to gain one message.
        if (expected == 0 && scope->IsInitialized())
            return SentBeforeFence(*sim, *scope);
        // The max keeps atLeast at 1 or more, so TakeLog always waits. With three messages
        // expected, for example, it returns as soon as three are logged or after two seconds,
        // whichever comes first.
        return TakeLog(*sim, std::max<size_t>(expected, 1), expected ? 2000ms : 20ms);
    }
    template <class I>
    CComPtr<I> Get() {
        return Interface<I>(*scope);
    }

    // Members are destroyed in reverse order, so the driver in scope is closed and released while
    // the simulator it talks to is still running.
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<QuickRecallScope> scope;
    HRESULT initialized = E_FAIL;
};

// The simulator received exactly these messages since the last check.
#define EXPECT_SENT(s, ...)                                                                        \
    do {                                                                                           \
        const Log expected_ = __VA_ARGS__;                                                         \
        EXPECT_EQ((s).Messages(expected_.size()), expected_);                                      \
    } while (0)

// A simulated driver.
class Simulated {
public:
    // There is no ID query and no reset. The model goes in through DriverSetup, and no CScopeSim
    // is started for this driver.
    explicit Simulated(const char* model = "QTK04004") {
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") + model;
        initialized =
            Initialize(*scope, "TCPIP0::127.0.0.1::1::SOCKET", false, false, options.c_str());
    }
    template <class I>
    CComPtr<I> Get() {
        return Interface<I>(*scope);
    }
    ScopeHolder<CQuorvelTessarionObject> scope;
    HRESULT initialized = E_FAIL;
};

// Copies the array's bytes using the element count of its first dimension. A null array, or one
// whose data cannot be locked, gives an empty string.
std::string Bytes(SAFEARRAY* array) {
    if (!array)
        return {};
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(array, &data)))
        return {};
    std::string bytes(static_cast<const char*>(data), array->rgsabound[0].cElements);
    (void)SafeArrayUnaccessData(array);
    return bytes;
}

// Builds a zero-based VT_UI1 vector holding a copy of the bytes, owned by the caller. It returns
// null when creation fails.
SAFEARRAY* ByteArray(std::string_view bytes) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(bytes.size()));
    void* data = nullptr;
    if (array && SUCCEEDED(SafeArrayAccessData(array, &data))) {
        std::memcpy(data, bytes.data(), bytes.size());
        (void)SafeArrayUnaccessData(array);
    }
    return array;
}

// ---- IQuorvelTessarionSystem -------------------------------------------------------------------

TEST(SystemOverSocket, StateMemoriesDateAndTime) {
    // Save and recall send one message each, and the recall is followed by "*OPC?" to wait for it
    // to finish. The date and time go out as given, and the time reads back with three decimals:
    // "15.5" becomes "15.500".
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    ASSERT_EQ(system->SaveState(CComBSTR("3")), S_OK) << ErrorText();
    ASSERT_EQ(system->RecallState(CComBSTR("3")), S_OK) << ErrorText();
    ASSERT_EQ(system->put_Date(CComBSTR("2021, 05, 06")), S_OK) << ErrorText();
    ASSERT_EQ(system->put_Time(CComBSTR("13, 14, 15.5")), S_OK) << ErrorText();
    CComBSTR date, time;
    ASSERT_EQ(system->get_Date(&date), S_OK) << ErrorText();
    ASSERT_EQ(system->get_Time(&time), S_OK) << ErrorText();
    EXPECT_EQ(date.ToUtf8(), "2021, 05, 06");
    EXPECT_EQ(time.ToUtf8(), "13, 14, 15.500");
    EXPECT_SENT(s, (Log{"*SAV 3", "*RCL 3", "*OPC?", "SYST:DATE 2021, 05, 06",
                        "SYST:TIME 13, 14, 15.5", "SYST:DATE?", "SYST:TIME?"}));

    // Client strings that would end the command and start another never reach the instrument.
    struct {
        // A member pointer to the setter, so each refused value runs through the same method that
        // would carry it to the instrument.
        HRESULT (IQuorvelTessarionSystem::*put)(BSTR);
        const char* value;
    } refused[] = {
        {&IQuorvelTessarionSystem::SaveState, "1;*RST"},
        {&IQuorvelTessarionSystem::RecallState, "1\n*RST"},
        {&IQuorvelTessarionSystem::SaveState, "\"1\""},
        {&IQuorvelTessarionSystem::put_Date, "2021, 05, 06;*RST"},
        {&IQuorvelTessarionSystem::put_Time, "13, 14, 15\r\n*RST"},
        {&IQuorvelTessarionSystem::put_Date, "yesterday"},
    };
    for (const auto& r : refused) {
        // Each value is rejected as kInvalidValue, and the fenced check after the loop proves that
        // no part of any of them was sent.
        EXPECT_EQ((system.p->*r.put)(CComBSTR(r.value)), kInvalidValue) << r.value;
    }
    EXPECT_SENT(s, Log{});
}

// A recall whose completion never comes is a failed recall.
TEST(SystemOverSocket, RecallReturnsTheFailedWait) {
    // The 5 s acquisition started by ":DIG" outlasts the 300 ms recall wait, so the recall fails
    // with kMaxTimeExceeded and the error information names the wait that timed out.
    OverSocket s("QTK04004", "", {.acquisitionTime = 5s});
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    ASSERT_EQ(system->SaveState(CComBSTR("1")), S_OK) << ErrorText();
    ASSERT_EQ(s.scope->Printf(":DIG"), S_OK);
    EXPECT_EQ(system->RecallState(CComBSTR("1")), kMaxTimeExceeded);
    EXPECT_NE(ErrorText().find("WaitForOperationComplete"), std::string::npos) << ErrorText();
}

TEST(SystemOverSocket, WaitForOperationComplete) {
    // The status query is on and the acquisition takes 600 ms. A 50 ms wait fails with
    // kMaxTimeExceeded, though not before 100 ms have passed.
    OverSocket s("QTK04004", "QueryInstrStatus=true", {.acquisitionTime = 600ms});
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    ASSERT_EQ(s.scope->Printf(":DIG"), S_OK);
    s.sim->ClearLog();
    auto start = Clock::now();
    EXPECT_EQ(system->WaitForOperationComplete(50), kMaxTimeExceeded);
    EXPECT_GE(Clock::now() - start, 100ms);
    // -1 waits as long as the instrument takes, without the status poll.
    EXPECT_EQ(system->WaitForOperationComplete(-1), S_OK) << ErrorText();
    // The unpolled wait leaves the status query that the options enabled turned on.
    EXPECT_TRUE(s.scope->IsQueryInstrumentStatusEnabled());
}

// The learn string is read whole, whatever its length and bytes, and written back unchanged.
TEST(SystemOverSocket, LearnStringRoundTrip) {
    // The padding makes the learn string longer than 400000 bytes. Its header ":SYST:SET #" opens
    // a definite-length block whose binary data holds line feeds, so a read that stopped at the
    // first line feed would cut it short.
    OverSocket s("QTK04004", "", {.learnPadding = 400000});
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    // The caller's array is replaced, and freed.
    SAFEARRAY* state = ByteArray("old");
    ASSERT_EQ(system->GetState(&state), S_OK) << ErrorText();
    const std::string bytes = Bytes(state);
    ASSERT_GT(bytes.size(), 400000u);
    EXPECT_EQ(bytes.substr(0, 11), ":SYST:SET #");
    EXPECT_NE(bytes.find('\n'), std::string::npos); // binary data with line feeds inside
    // The next reply is its own.
    CComBSTR date;
    ASSERT_EQ(system->get_Date(&date), S_OK) << ErrorText();

    // Changing the range between read and write makes the restore visible: after PutState the
    // range is back to 8, taken from the learn string read before this change.
    ASSERT_EQ(s.scope->Printf("CHAN1:RANG 2"), S_OK);
    (void)s.Messages(3); // "*LRN?", "SYST:DATE?" and this one
    ASSERT_EQ(system->PutState(&state), S_OK) << ErrorText();
    // The whole learn string goes out as one message of exactly the length read, header included,
    // so nothing was added, stripped or split.
    const Log log = s.Messages(1);
    EXPECT_EQ(s.sim->Value("CHAN1:RANG"), "8");
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].size(), bytes.size());
    ASSERT_EQ(SafeArrayDestroy(state), S_OK);

    // A null array and a null pointer to the array are both refused.
    SAFEARRAY* none = nullptr;
    EXPECT_TRUE(FAILED(system->PutState(&none)));
    EXPECT_TRUE(FAILED(system->PutState(nullptr)));
}

// 54 bytes is the 14-byte BMP file header plus the 40-byte info header. The 32-bit size field at
// offset 2 must equal the array length, which shows the whole image arrived.
TEST(SystemOverSocket, ScreenBitmap) {
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    SAFEARRAY* image = ByteArray("previous");
    ASSERT_EQ(system->GetScreenBitmap(&image), S_OK) << ErrorText();
    const std::string bmp = Bytes(image);
    ASSERT_GT(bmp.size(), 54u);
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    uint32_t size = 0;
    std::memcpy(&size, bmp.data() + 2, 4);
    EXPECT_EQ(size, bmp.size());
    ASSERT_EQ(SafeArrayDestroy(image), S_OK);
    // A single query fetches the screen image.
    EXPECT_SENT(s, Log{"DISP:DATA? BMP,SCR,ON,NORM"});
}

TEST(SystemOverSocket, SessionSerialNumberAndLocalControls) {
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto system = s.Get<IQuorvelTessarionSystem>();
    CComPtr<IFormattedIO488> io;
    ASSERT_EQ(system->get_IO(&io), S_OK) << ErrorText();
    EXPECT_TRUE(io);
    CComBSTR serial;
    ASSERT_EQ(system->get_SerialNumber(&serial), S_OK);
    EXPECT_EQ(serial.ToUtf8(), sim::kDefaultSerial);

    // Timeouts below 100 ms read back as 100, so both 50 and 0 become 100, while -1 and 2500 are
    // kept as given.
    struct {
        LONG put;
        LONG get;
    } timeouts[] = {{50, 100}, {0, 100}, {-1, -1}, {2500, 2500}};
    for (const auto& t : timeouts) {
        ASSERT_EQ(system->put_TimeoutMilliseconds(t.put), S_OK) << t.put;
        LONG now = 0;
        ASSERT_EQ(system->get_TimeoutMilliseconds(&now), S_OK);
        EXPECT_EQ(now, t.get) << t.put;
    }
    // Of these, only enabling local controls is supported; asynchronous events are not, and the
    // trace is off when no Trace option was given. None of these calls reaches the instrument, as
    // the fenced check shows.
    EXPECT_EQ(system->EnableLocalControls(), S_OK);
    EXPECT_EQ(system->DisableLocalControls(), kFeatureNotSupported);
    VARIANT_BOOL async = -1;
    EXPECT_EQ(system->get_AsyncEventsEnabled(&async), kFeatureNotSupported);
    EXPECT_EQ(system->put_AsyncEventsEnabled(VARIANT_TRUE), kFeatureNotSupported);
    VARIANT_BOOL trace = -1;
    ASSERT_EQ(system->get_TraceEnabled(&trace), S_OK);
    EXPECT_EQ(trace, VARIANT_FALSE);
    EXPECT_SENT(s, Log{});
}

// Before Initialize there is no I/O object to hand out, and in simulation the request fails with
// kIoError. In both cases io stays null.
TEST(System, DirectIoBeforeInitializeAndWhileSimulating) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto system = Interface<IQuorvelTessarionSystem>(*scope);
    CComPtr<IFormattedIO488> io;
    EXPECT_EQ(system->get_IO(&io), kNotInitialized);
    EXPECT_FALSE(io);

    Simulated sim;
    ASSERT_EQ(sim.initialized, S_OK) << ErrorText();
    EXPECT_EQ(sim.Get<IQuorvelTessarionSystem>()->get_IO(&io), kIoError);
    EXPECT_FALSE(io);
}

// ---- IQuorvelTessarionStatus and IQuorvelTessarionSetupMemory -----------------------------------

using Reg = QuorvelTessarionStatusRegisterEnum;
using Sub = QuorvelTessarionStatusSubRegisterEnum;
// Short names for the register and sub-register values that the tables below pair up.
constexpr Reg kStb = QuorvelTessarionStatusRegisterStatusByte;
constexpr Reg kEsr = QuorvelTessarionStatusRegisterStandardEvent;
constexpr Reg kOper = QuorvelTessarionStatusRegisterOperation;
constexpr Reg kOvl = QuorvelTessarionStatusRegisterOverloadEvent;
constexpr Reg kTrig = QuorvelTessarionStatusRegisterTriggerEvent;
constexpr Reg kArm = QuorvelTessarionStatusRegisterArmEvent;
constexpr Sub kCond = QuorvelTessarionStatusSubRegisterCondition;
constexpr Sub kEvent = QuorvelTessarionStatusSubRegisterEvent;
constexpr Sub kEnable = QuorvelTessarionStatusSubRegisterEnable;

TEST(StatusOverSocket, RegistersReadAndWritten) {
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto status = s.Get<IQuorvelTessarionStatus>();
    // Writes: only the Enable sub-registers, masked; the instrument keeps what it was given.
    struct {
        Reg reg;
        Sub sub;
        LONG value;
        HRESULT result;
        const char* command; // sent, or null
        LONG readBack;
    } writes[] = {
        {kStb, kEnable, 0x1FF, S_OK, "*SRE 255", 255},
        {kEsr, kEnable, 0x20, S_OK, "*ESE 32", 32},
        {kOper, kEnable, 0x12345, S_OK, ":OPEE 9029", 0x2345},
        {kOvl, kEnable, 0x103, S_OK, ":OVLE 3", 3},
        {kEsr, kEvent, 1, kInvalidValue, nullptr, 0},
        {kOper, kCond, 1, kInvalidValue, nullptr, 0},
        {kTrig, kEnable, 1, kInvalidValue, nullptr, 0},
        {kArm, kEnable, 1, kInvalidValue, nullptr, 0},
        {static_cast<Reg>(6), kEnable, 1, kInvalidValue, nullptr, 0},
        {static_cast<Reg>(-1), kEnable, 1, kInvalidValue, nullptr, 0},
        {kEsr, static_cast<Sub>(3), 1, kInvalidValue, nullptr, 0},
    };
    for (const auto& w : writes) {
        SCOPED_TRACE(::testing::Message() << w.reg << "/" << w.sub);
        EXPECT_EQ(status->put_Register(w.reg, w.sub, w.value), w.result);
        // Each write is fenced, so a refused write is shown to send nothing at all.
        EXPECT_SENT(s, w.command ? Log{w.command} : Log{});
        if (w.command) {
            // The sentinel shows whether get_Register wrote the value.
            LONG value = -5;
            ASSERT_EQ(status->get_Register(w.reg, w.sub, &value), S_OK) << ErrorText();
            EXPECT_EQ(value, w.readBack);
            // The read-back's own query is dropped from the log, so the next row's check sees only
            // that row's write.
            s.sim->ClearLog();
        }
    }
    // Reads: each readable pair has its query; the trigger and arm enables read 1 without I/O.
    struct {
        Reg reg;
        Sub sub;
        HRESULT result;
        const char* query;
    } reads[] = {
        {kStb, kEvent, S_OK, "*STB?"},
        {kEsr, kEvent, S_OK, "*ESR?"},
        {kOper, kCond, S_OK, ":OPER?"},
        {kOvl, kEvent, S_OK, ":OVLR?"},
        {kTrig, kEvent, S_OK, ":TER?"},
        {kArm, kEvent, S_OK, ":AER?"},
        {kTrig, kEnable, S_OK, nullptr},
        {kStb, kCond, kInvalidValue, nullptr},
        {kOper, kEvent, kInvalidValue, nullptr},
        {static_cast<Reg>(99), kEvent, kInvalidValue, nullptr},
        {kEsr, static_cast<Sub>(-2), kInvalidValue, nullptr},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(::testing::Message() << r.reg << "/" << r.sub);
        LONG value = -5;
        EXPECT_EQ(status->get_Register(r.reg, r.sub, &value), r.result);
        EXPECT_SENT(s, r.query ? Log{r.query} : Log{});
        // The trigger enable reads as 1 even though nothing is written for it; it is the only read
        // row whose value is checked.
        if (r.reg == kTrig && r.sub == kEnable) {
            EXPECT_EQ(value, 1);
        }
    }
}

// On QTK04004, reason 0x4 enables ESR bit 0 (*ESE 1) and the standard event summary (*SRE 32). On
// QTQ00504A, 0x4 | 0x2000 adds :OPEE 8 and the operation summary, giving 32 + 128 = 160, and :OVLE
// is left out for that model. 0x8000 is refused there, and 0 and 0x100000 are refused on QTK04004.
TEST(StatusOverSocket, PresetClearServiceRequestAndSerialPoll) {
    struct {
        const char* model;
        LONG reason;
        HRESULT result;
        Log sent;
    } cases[] = {
        {"QTK04004", 0x4, S_OK, {"*CLS; *SRE 32; *ESE 1; :OPEE 0; :OVLE 0"}},
        {"QTK04004", 0x10000, S_OK, {"*CLS; *SRE 128; *ESE 0; :OPEE 6144; :OVLE 2"}},
        {"QTQ00504A", 0x4 | 0x2000, S_OK, {"*CLS; *SRE 160; *ESE 1; :OPEE 8"}},
        {"QTQ00504A", 0x8000, kInvalidValue, {}},
        {"QTK04004", 0, kInvalidValue, {}},
        {"QTK04004", 0x100000, kInvalidValue, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        // Each case gets a fresh simulator and driver, so no case inherits another's enables.
        OverSocket s(c.model);
        ASSERT_EQ(s.initialized, S_OK) << ErrorText();
        auto status = s.Get<IQuorvelTessarionStatus>();
        EXPECT_EQ(
            status->ConfigureServiceRequest(static_cast<QuorvelTessarionSRQReasonEnum>(c.reason)),
            c.result);
        EXPECT_SENT(s, c.sent);
        // Only the 0x4 rows leave ESR bit 0 enabled into the summary, which the serial poll below
        // relies on.
        if (c.reason != 0x4)
            continue;
        ASSERT_EQ(status->Preset(), S_OK) << ErrorText();
        ASSERT_EQ(status->Clear(), S_OK) << ErrorText();
        const bool overload = std::string(c.model) == "QTK04004";
        // Preset writes only the operation and overload enables, and Clear sends "*CLS", so the
        // *SRE and *ESE values from ConfigureServiceRequest survive into the serial poll.
        EXPECT_SENT(s, overload ? (Log{"*CLS;:OPEE 31", ":OVLE 0", "*CLS"})
                                : (Log{"*CLS;:OPEE 31", "*CLS"}));
        // A real status byte: an operation completing sets ESR bit 0, enabled to the summary
        // bit, which requests service.
        ASSERT_EQ(s.scope->Printf("*OPC"), S_OK);
        LONG stb = 0;
        ASSERT_EQ(status->get_SerialPoll(&stb), S_OK) << ErrorText();
        // 0x60 is bit 5, the standard event summary, plus bit 6, the service request; both are set
        // once "*OPC" completes with ESE 1 and SRE 32.
        EXPECT_EQ(stb & 0x60, 0x60);
    }
}

// Fetch saves the setup under the client's name and leaves the name unchanged. The name is sent
// with its inner quotes doubled, so the ';' and "*RST" stay inside the string. Download loads the
// setup back, and the range returning to 8 shows it was restored over "CHAN1:RANG 2".
TEST(SetupMemoryOverSocket, FilesQuotedTheScpiWay) {
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto memory = s.Get<IQuorvelTessarionSetupMemory>();
    CComBSTR name("bench \"A\";*RST");
    ASSERT_EQ(memory->Fetch(&name), S_OK) << ErrorText();
    EXPECT_EQ(name.ToUtf8(), "bench \"A\";*RST");
    ASSERT_EQ(s.scope->Printf("CHAN1:RANG 2"), S_OK);
    ASSERT_EQ(memory->Download(name), S_OK) << ErrorText();
    EXPECT_SENT(s, (Log{":DISK:SAVE:SETup \"bench \"\"A\"\";*RST\"", "CHAN1:RANG 2",
                        ":DISK:LOAD \"bench \"\"A\"\";*RST\""}));
    EXPECT_EQ(s.sim->Value("CHAN1:RANG"), "8");
    CComBSTR unsafe("a\nCHAN1:RANG 1");
    // A line feed in a name is refused by both methods, and nothing is sent.
    EXPECT_EQ(memory->Fetch(&unsafe), kInvalidValue);
    EXPECT_EQ(memory->Download(unsafe), kInvalidValue);
    EXPECT_SENT(s, Log{});
}

// In simulation each register's enable is stored on its own and an unset condition reads 0.
// Invalid register and sub-register values are refused as they are over a session, and a reset
// clears the stored values.
TEST(Status, SimulatedRegistersKeepAValueEach) {
    Simulated sim;
    ASSERT_EQ(sim.initialized, S_OK) << ErrorText();
    auto status = sim.Get<IQuorvelTessarionStatus>();
    ASSERT_EQ(status->put_Register(kEsr, kEnable, 32), S_OK);
    ASSERT_EQ(status->put_Register(kStb, kEnable, 16), S_OK);
    LONG value = -1;
    ASSERT_EQ(status->get_Register(kEsr, kEnable, &value), S_OK);
    EXPECT_EQ(value, 32);
    ASSERT_EQ(status->get_Register(kStb, kEnable, &value), S_OK);
    EXPECT_EQ(value, 16);
    ASSERT_EQ(status->get_Register(kOper, kCond, &value), S_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(status->get_Register(static_cast<Reg>(7), kEnable, &value), kInvalidValue);
    EXPECT_EQ(status->put_Register(kEsr, static_cast<Sub>(9), 1), kInvalidValue);
    // A reset forgets them.
    auto utility = sim.Get<IIviDriverUtility>();
    ASSERT_EQ(utility->Reset(), S_OK);
    ASSERT_EQ(status->get_Register(kEsr, kEnable, &value), S_OK);
    EXPECT_EQ(value, 0);
}

// ---- IQuorvelTessarionDisplay and IQuorvelTessarionExternal -------------------------------------

TEST(DisplayOverSocket, PersistenceAndLabels) {
    // QTR00602D takes labels, which the default model refuses, as the end of this test shows.
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto display = s.Get<IQuorvelTessarionDisplay>();
    // A finite time is sent as given; at or below 0 none, from SCPI's infinity up infinite.
    struct {
        double put;
        const char* sent;
        double time;
        VARIANT_BOOL persistence;
    } times[] = {
        {2.5, "DISP:PERS 2.5", 2.5, VARIANT_TRUE},
        {0, ":DISP:PERS MIN", 0, VARIANT_FALSE},
        {-1, ":DISP:PERS MIN", 0, VARIANT_FALSE},
        {1e38, ":DISP:PERS INF", 9.9e37, VARIANT_TRUE},
        {0.25, "DISP:PERS 0.25", 0.25, VARIANT_TRUE},
    };
    // Each row sends the setter's message, then get_PersistTime and get_Persistence each query the
    // time, as "DISP:PERS?" and ":DISP:PERS?". 1e38 is sent as INF and reads back as 9.9e37,
    // SCPI's infinity.
    for (const auto& t : times) {
        ASSERT_EQ(display->put_PersistTime(t.put), S_OK) << ErrorText();
        double time = -1;
        VARIANT_BOOL on = 1;
        ASSERT_EQ(display->get_PersistTime(&time), S_OK) << ErrorText();
        ASSERT_EQ(display->get_Persistence(&on), S_OK) << ErrorText();
        EXPECT_EQ(time, t.time) << t.put;
        EXPECT_EQ(on, t.persistence) << t.put;
        EXPECT_SENT(s, (Log{t.sent, "DISP:PERS?", ":DISP:PERS?"}));
    }
    // NaN is refused.
    EXPECT_EQ(display->put_PersistTime(std::nan("")), kInvalidValue);
    ASSERT_EQ(display->Configure(3), S_OK) << ErrorText();
    EXPECT_SENT(s, (Log{"DISP:PERS 3"}));
    // Any true value turns the persistence on.
    for (VARIANT_BOOL value : {VARIANT_TRUE, VARIANT_BOOL{1}, VARIANT_BOOL{0}}) {
        ASSERT_EQ(display->put_Persistence(value), S_OK);
        EXPECT_SENT(s, Log{value ? ":DISP:PERS INF" : ":DISP:PERS MIN"});
    }
    // Enabling labels sends "DISP:LAB 1", and Erase sends "CDIS".
    ASSERT_EQ(display->put_LabelEnabled(VARIANT_TRUE), S_OK) << ErrorText();
    VARIANT_BOOL labels = 0;
    ASSERT_EQ(display->get_LabelEnabled(&labels), S_OK) << ErrorText();
    EXPECT_EQ(labels, VARIANT_TRUE);
    ASSERT_EQ(display->Erase(), S_OK);
    EXPECT_SENT(s, (Log{"DISP:LAB 1", "DISP:LAB?", "CDIS"}));

    // A model without labels refuses them.
    OverSocket plain;
    ASSERT_EQ(plain.initialized, S_OK) << ErrorText();
    EXPECT_EQ(plain.Get<IQuorvelTessarionDisplay>()->put_LabelEnabled(VARIANT_TRUE),
              kFeatureNotSupported);
    EXPECT_SENT(plain, Log{});
}

// The first attenuation write asks ":EXT:PROB:ID?" before sending "EXT:PROB 10".
// get_ProbeAttenuation and get_ProbeSense each query "EXT:PROB?". The -1.0 write succeeds without
// adding a message to the log, and the units go out as "EXT:UNIT AMP".
TEST(ExternalOverSocket, ProbeAndUnits) {
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto external = s.Get<IQuorvelTessarionExternal>();
    ASSERT_EQ(external->put_ProbeAttenuation(10), S_OK) << ErrorText();
    double attenuation = 0, sensed = 0;
    ASSERT_EQ(external->get_ProbeAttenuation(&attenuation), S_OK) << ErrorText();
    ASSERT_EQ(external->get_ProbeSense(&sensed), S_OK) << ErrorText();
    EXPECT_EQ(attenuation, 10);
    EXPECT_EQ(sensed, 10);
    EXPECT_EQ(external->put_ProbeAttenuation(-1.0), S_OK);
    ASSERT_EQ(external->put_Units(QuorvelTessarionUnitsAmps), S_OK) << ErrorText();
    QuorvelTessarionExternalUnitsEnum units = QuorvelTessarionUnitsVolts;
    ASSERT_EQ(external->get_Units(&units), S_OK) << ErrorText();
    EXPECT_EQ(units, QuorvelTessarionUnitsAmps);
    EXPECT_SENT(s, (Log{":EXT:PROB:ID?", "EXT:PROB 10", "EXT:PROB?", "EXT:PROB?", "EXT:UNIT AMP",
                        "EXT:UNIT?"}));
    // An autosensing probe keeps its attenuation.
    ASSERT_TRUE(s.sim->Preset("EXT:PROB:ID?", "10:1 PASSIVE"));
    EXPECT_EQ(external->put_ProbeAttenuation(1), kFeatureNotSupported);
    ASSERT_TRUE(s.sim->Preset("EXT:PROB:ID?", "no probe"));
    EXPECT_EQ(external->put_ProbeAttenuation(1), S_OK) << ErrorText();

    // On the default model both calls return kModelNotSupported and send nothing.
    OverSocket plain;
    ASSERT_EQ(plain.initialized, S_OK) << ErrorText();
    auto none = plain.Get<IQuorvelTessarionExternal>();
    EXPECT_EQ(none->put_ProbeAttenuation(-1.0), kModelNotSupported);
    EXPECT_EQ(none->get_Units(&units), kModelNotSupported);
    EXPECT_SENT(plain, Log{});
}

// ---- IQuorvelTessarionCursors -------------------------------------------------------------------

TEST(CursorsOverSocket, MarkersAndSources) {
    // The enabled state maps to ":MARK:MODE MAN" or ":MARK:MODE OFF". The value 1 counts as true
    // and reads back as VARIANT_TRUE.
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto cursors = s.Get<IQuorvelTessarionCursors>();
    for (VARIANT_BOOL value : {VARIANT_TRUE, VARIANT_BOOL{1}, VARIANT_BOOL{0}}) {
        ASSERT_EQ(cursors->put_Enabled(value), S_OK) << ErrorText();
        VARIANT_BOOL on = 5;
        ASSERT_EQ(cursors->get_Enabled(&on), S_OK) << ErrorText();
        EXPECT_EQ(on, value ? VARIANT_TRUE : VARIANT_FALSE);
        EXPECT_SENT(s, (Log{value ? ":MARK:MODE MAN" : ":MARK:MODE OFF", ":MARK:MODE?"}));
    }
    ASSERT_EQ(cursors->put_X1Position(1e-3), S_OK);
    ASSERT_EQ(cursors->put_Y2Position(-0.25), S_OK);
    double x1 = 0, y2 = 0;
    ASSERT_EQ(cursors->get_X1Position(&x1), S_OK);
    ASSERT_EQ(cursors->get_Y2Position(&y2), S_OK);
    EXPECT_EQ(x1, 1e-3);
    EXPECT_EQ(y2, -0.25);
    // 1e-3 goes out as "0.001".
    EXPECT_SENT(s, (Log{"MARK:X1P 0.001", "MARK:Y2P -0.25", "MARK:X1P?", "MARK:Y2P?"}));

    // UserChannel2 is taken and sent as CHAN2 but reads back as Channel2. VAL_EXTERNAL is refused
    // for the second marker pair, and Channel3 is refused on this model; each refusal leaves the
    // previous source in place, which readBack holds.
    struct {
        HRESULT (IQuorvelTessarionCursors::*put)(BSTR);
        HRESULT (IQuorvelTessarionCursors::*get)(BSTR*);
        const char* name;
        HRESULT result;
        const char* sent;
        const char* readBack;
    } sources[] = {
        {&IQuorvelTessarionCursors::put_X1Y1Source, &IQuorvelTessarionCursors::get_X1Y1Source,
         "UserChannel2", S_OK, "MARK:X1Y1 CHAN2", "Channel2"},
        {&IQuorvelTessarionCursors::put_X2Y2Source, &IQuorvelTessarionCursors::get_X2Y2Source,
         "Channel1", S_OK, "MARK:X2Y2 CHAN1", "Channel1"},
        {&IQuorvelTessarionCursors::put_X2Y2Source, &IQuorvelTessarionCursors::get_X2Y2Source,
         "VAL_EXTERNAL", kInvalidValue, nullptr, "Channel1"},
        {&IQuorvelTessarionCursors::put_X1Y1Source, &IQuorvelTessarionCursors::get_X1Y1Source,
         "Channel3", kInvalidValue, nullptr, "Channel2"},
    };
    for (const auto& c : sources) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((cursors.p->*c.put)(CComBSTR(c.name)), c.result);
        CComBSTR source;
        ASSERT_EQ((cursors.p->*c.get)(&source), S_OK) << ErrorText();
        EXPECT_EQ(source.ToUtf8(), c.readBack);
        // The log holds the getter's query, preceded by the setter's message when one was sent, so
        // it has one or two messages.
        Log log = s.Messages();
        EXPECT_EQ(log.size(), c.sent ? 2u : 1u);
        if (c.sent) {
            EXPECT_EQ(log[0], c.sent);
        }
    }
    // What the instrument names its sources, as the driver names them: the names its source
    // setters take.
    struct {
        // EXT and CHAN4 both read as VAL_EXTERNAL, a digital channel reads with the User prefix
        // and its number, and MATH reads as an empty name.
        const char* reply;
        const char* name;
    } names[] = {{"EXT", "VAL_EXTERNAL"},         {"CHAN4", "VAL_EXTERNAL"},
                 {"CHAN2", "Channel2"},           {"DIG12", "UserDigitalChannel12"},
                 {"DIG3", "UserDigitalChannel3"}, {"MATH", ""}};
    for (const auto& n : names) {
        ASSERT_TRUE(s.sim->Preset("MARK:X1Y1?", n.reply));
        CComBSTR source;
        ASSERT_EQ(cursors->get_X1Y1Source(&source), S_OK) << ErrorText();
        EXPECT_EQ(source.ToUtf8(), n.name) << n.reply;
    }
}

// A source read back is a source the setter takes, under the client's virtual name too.
TEST(CursorsOverSocket, SourcesReadBackAsTheSetterTakesThem) {
    // Channel2 has the virtual name Probe. Setting Probe sends CHAN2 and reads back as Probe, and
    // setting that name again sends CHAN2 once more. UserChannel2 also reads back as Probe, while
    // Channel1 reads back as itself.
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    s.scope->NameVirtually("Probe", "Channel2");
    auto cursors = s.Get<IQuorvelTessarionCursors>();
    for (const char* name : {"Probe", "Channel1", "UserChannel2"}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(cursors->put_X2Y2Source(CComBSTR(name)), S_OK) << ErrorText();
        CComBSTR source;
        ASSERT_EQ(cursors->get_X2Y2Source(&source), S_OK) << ErrorText();
        ASSERT_EQ(cursors->put_X2Y2Source(source), S_OK) << ErrorText();
        const std::string sent = std::string(name) == "Channel1" ? "CHAN1" : "CHAN2";
        EXPECT_SENT(s, (Log{"MARK:X2Y2 " + sent, ":MARK:X2Y2?", "MARK:X2Y2 " + sent}));
        EXPECT_EQ(source.ToUtf8(), sent == "CHAN2" ? "Probe" : "Channel1");
    }
}

// ---- IQuorvelTessarionMultiWaveformMeasurement and the reference levels -------------------------

TEST(MeasurementSetupOverSocket, DelayEdgesReadChangedAndWrittenWhole) {
    // Each delay setter reads the whole definition with ":MEAS:DEF? DELT", changes one field and
    // writes the whole definition back. So setting the second slope to FALL keeps occurrence 1,
    // and setting occurrence 2 keeps FALL. Each getter queries the definition again.
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto multi = s.Get<IQuorvelTessarionMultiWaveformMeasurement>();
    ASSERT_EQ(multi->put_DelaySlope2(QuorvelTessarionMeasurementSlopeNegative), S_OK)
        << ErrorText();
    ASSERT_EQ(multi->put_DelayOccurence2(2), S_OK) << ErrorText();
    LONG occurrence = 0;
    QuorvelTessarionMeasurementSlopeEnum slope = QuorvelTessarionMeasurementSlopePositive;
    ASSERT_EQ(multi->get_DelayOccurence2(&occurrence), S_OK);
    ASSERT_EQ(multi->get_DelaySlope2(&slope), S_OK);
    EXPECT_EQ(occurrence, 2);
    EXPECT_EQ(slope, QuorvelTessarionMeasurementSlopeNegative);
    EXPECT_SENT(
        s, (Log{":MEAS:DEF? DELT", ":MEAS:DEF DELT,RIS,1,MIDD,FALL,1,MIDD", ":MEAS:DEF? DELT",
                ":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD", ":MEAS:DEF? DELT", ":MEAS:DEF? DELT"}));
    // A slope the instrument does not take is never sent.
    EXPECT_EQ(multi->put_DelaySlope1(static_cast<QuorvelTessarionMeasurementSlopeEnum>(5)),
              kInvalidValue);
    EXPECT_SENT(s, Log{});
    // A definition that does not parse is an error, and nothing is written back from it.
    ASSERT_TRUE(s.sim->Preset("MEAS:DEF? DELT", "EITH,1,MIDD,RIS,1,MIDD"));
    EXPECT_EQ(multi->get_DelayOccurence1(&occurrence), kUnexpectedResponse);
    EXPECT_NE(ErrorText().find("EITH"), std::string::npos) << ErrorText();
    EXPECT_EQ(multi->put_DelayOccurence1(3), kUnexpectedResponse);
    EXPECT_SENT(s, (Log{":MEAS:DEF? DELT", ":MEAS:DEF? DELT"}));

    LONG edges = -1, levels = -1;
    // ResetActivity sends "SERV:ACT" and ReadActivity sends "SERV:ACT?".
    ASSERT_EQ(multi->ResetActivity(), S_OK) << ErrorText();
    ASSERT_EQ(multi->ReadActivity(&edges, &levels), S_OK) << ErrorText();
    EXPECT_SENT(s, (Log{"SERV:ACT", "SERV:ACT?"}));
}

TEST(MeasurementSetupOverSocket, SecondSourceRoundTrips) {
    OverSocket s("QTR00602D");
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    // Digital channel 5 gets the virtual name Clock, used by the held rows below.
    s.scope->NameVirtually("Clock", "UserDigitalChannel5");
    auto multi = s.Get<IQuorvelTessarionMultiWaveformMeasurement>();
    // The simulator starts with CHAN1,CHAN2.
    struct {
        const char* put;
        HRESULT result;
        Log sent;
        const char* readBack;
    } cases[] = {
        {"Channel2", S_OK, {":MEAS:SOUR?"}, "Channel2"}, // already the second source
        {"UserChannel1", S_OK, {":MEAS:SOUR?", ":MEAS:SOUR CHAN1,CHAN1"}, "Channel1"},
        {"Channel2", S_OK, {":MEAS:SOUR?", ":MEAS:SOUR CHAN1,CHAN2"}, "Channel2"},
        // Only a channel can be the second source; nothing is sent for anything else.
        {"UserDigitalChannel3", kInvalidValue, {":MEAS:SOUR?"}, "Channel2"},
        {"VAL_EXTERNAL", kInvalidValue, {":MEAS:SOUR?"}, "Channel2"},
        {"Channel3", kInvalidValue, {}, "Channel2"},
        {"DigitalChannel3", kInvalidValue, {}, "Channel2"},
    };
    // put_Source2 reads ":MEAS:SOUR?" and sends ":MEAS:SOUR <first>,<second>" only when the second
    // source changes, keeping the first. Channel3 and DigitalChannel3 are refused before the read;
    // UserDigitalChannel3 and VAL_EXTERNAL are refused only after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.put);
        EXPECT_EQ(multi->put_Source2(CComBSTR(c.put)), c.result) << ErrorText();
        EXPECT_SENT(s, c.sent);
        CComBSTR source;
        ASSERT_EQ(multi->get_Source2(&source), S_OK) << ErrorText();
        EXPECT_EQ(source.ToUtf8(), c.readBack);
        // Each get_Source2 sends exactly one ":MEAS:SOUR?".
        EXPECT_SENT(s, Log{":MEAS:SOUR?"});
    }
    // A second source set at the instrument reads back as a name the setter takes, which
    // then changes nothing.
    struct {
        const char* sources;
        const char* name;
    } held[] = {{"CHAN2,DIG12", "UserDigitalChannel12"},
                {"chan1 , dig5", "Clock"},
                {"CHAN1,EXT", "VAL_EXTERNAL"}};
    // The reply "chan1 , dig5" is parsed despite its case and spaces and reads back as Clock.
    // Putting any read-back name finds that source already set, so only the two queries are sent.
    for (const auto& h : held) {
        SCOPED_TRACE(h.sources);
        ASSERT_TRUE(s.sim->Preset("MEAS:SOUR?", h.sources));
        CComBSTR source;
        ASSERT_EQ(multi->get_Source2(&source), S_OK) << ErrorText();
        EXPECT_EQ(source.ToUtf8(), h.name);
        EXPECT_EQ(multi->put_Source2(source), S_OK) << ErrorText();
        EXPECT_SENT(s, (Log{":MEAS:SOUR?", ":MEAS:SOUR?"}));
    }
    // The delay's configuration ends with the second source.
    ASSERT_TRUE(s.sim->Preset("MEAS:SOUR?", "CHAN1,CHAN1"));
    ASSERT_EQ(multi->ConfigureDelay(CComBSTR("Channel2"), QuorvelTessarionMeasurementSlopePositive,
                                    QuorvelTessarionMeasurementSlopeNegative, 1, 2),
              S_OK)
        << ErrorText();
    EXPECT_SENT(
        s, (Log{":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD", ":MEAS:SOUR?", ":MEAS:SOUR CHAN1,CHAN2"}));
}

// put_Low reads the thresholds, replaces one level and writes all three back in high, mid, low
// order, with the low level keeping every digit given.
TEST(MeasurementSetupOverSocket, ReferenceLevelsKeepEveryDigit) {
    OverSocket s;
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto levels = s.Get<IQuorvelTessarionReferenceLevel>();
    ASSERT_EQ(levels->put_Low(12.3456789), S_OK) << ErrorText();
    double low = 0;
    ASSERT_EQ(levels->get_Low(&low), S_OK) << ErrorText();
    EXPECT_EQ(low, 12.3456789);
    EXPECT_SENT(s,
                (Log{":MEAS:DEF? THR", ":MEAS:DEF THR,PERC,90,50,12.3456789", ":MEAS:DEF? THR"}));
    // The class-compliant interface reaches the same levels.
    auto ivi = s.Get<IIviScopeReferenceLevel>();
    // Configure takes low, mid and high, but like the other writes here it reads first and sends
    // high first: 20, 40.5 and 80 go out as 80,40.5,20.
    ASSERT_EQ(ivi->Configure(20, 40.5, 80), S_OK) << ErrorText();
    double high = 0;
    ASSERT_EQ(ivi->get_High(&high), S_OK) << ErrorText();
    EXPECT_EQ(high, 80);
    EXPECT_SENT(s, (Log{":MEAS:DEF? THR", ":MEAS:DEF THR,PERC,80,40.5,20", ":MEAS:DEF? THR"}));
    // The absolute mode is kept.
    ASSERT_TRUE(s.sim->Preset("MEAS:DEF? THR", "ABS,2.5,1.5,0.5"));
    // Only the high level changes; ABS and the other two levels come from the read.
    ASSERT_EQ(levels->put_High(3), S_OK) << ErrorText();
    EXPECT_SENT(s, (Log{":MEAS:DEF? THR", ":MEAS:DEF THR,ABS,3,1.5,0.5"}));
    // Garbled thresholds are an error and nothing is written back.
    ASSERT_TRUE(s.sim->Preset("MEAS:DEF? THR", "PERC,90,50"));
    // "PERC,90,50" has only two levels, so the getter and the setter both fail after reading. NaN
    // is refused before any query, which is why only two queries are logged.
    EXPECT_EQ(levels->get_Mid(&high), kUnexpectedResponse);
    EXPECT_EQ(levels->put_Mid(45), kUnexpectedResponse);
    EXPECT_EQ(levels->put_Mid(std::nan("")), kInvalidValue);
    EXPECT_SENT(s, (Log{":MEAS:DEF? THR", ":MEAS:DEF? THR"}));
}

// ---- nested calls ---------------------------------------------------------------------------

// A method that runs the driver's own entry points records them inside its own trace record.
TEST(NestedCallsOverSocket, AppearInsideTheirCallersTraceRecord) {
    // Tracing writes to an XML file in a scratch folder, which the test parses once the driver has
    // closed it.
    test::ScratchFolder folder;
    const test::fs::path file = folder.path / "nested.xml";
    const std::string options = "DriverSetup=Trace=true, TraceName=" + file.string();
    OverSocket s("QTR00602D", options.c_str());
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    auto display = s.Get<IQuorvelTessarionDisplay>();
    auto multi = s.Get<IQuorvelTessarionMultiWaveformMeasurement>();
    auto levels = s.Get<IIviScopeReferenceLevel>();
    auto system = s.Get<IQuorvelTessarionSystem>();
    // Each case names an outer method and the exact list of method records expected directly
    // inside its record.
    struct {
        const char* outer;
        std::function<HRESULT()> call;
        std::vector<std::string> nested;
    } cases[] = {
        {"IQuorvelTessarionDisplay.Configure",
         [&] { return display->Configure(1.5); },
         {"IQuorvelTessarionDisplay.put_PersistTime"}},
        {"IQuorvelTessarionMultiWaveformMeasurement.ConfigureDelay",
         [&] {
             return multi->ConfigureDelay(CComBSTR("Channel1"),
                                          QuorvelTessarionMeasurementSlopePositive,
                                          QuorvelTessarionMeasurementSlopePositive, 1, 1);
         },
         {"IQuorvelTessarionMultiWaveformMeasurement.put_Source2"}},
        {"IIviScopeReferenceLevel.Configure",
         [&] { return levels->Configure(10, 50, 90); },
         {"IQuorvelTessarionReferenceLevel.Configure"}},
        {"IQuorvelTessarionSystem.RecallState",
         [&] { return system->RecallState(CComBSTR("1")); },
         {"IQuorvelTessarionSystem.WaitForOperationComplete"}},
    };
    // All four calls run first, so one trace file holds every record.
    for (const auto& c : cases)
        EXPECT_EQ(c.call(), S_OK) << c.outer << ": " << ErrorText();
    // Closing the trace file completes the XML before it is parsed.
    ASSERT_EQ(s.scope->GetTraceFile()->Close(), S_OK);

    const pugi::xml_document doc = test::Parse(file);
    auto nameOf = [](pugi::xml_node m) {
        return std::string(m.attribute("Interface").value()) + "." + m.attribute("Name").value();
    };
    std::vector<pugi::xml_node> records;
    // Only top-level records are collected, and the search below takes the first one with the
    // outer name.
    for (pugi::xml_node m : doc.child("TraceRecords").children("Method"))
        records.push_back(m);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.outer);
        auto record = std::find_if(records.begin(), records.end(),
                                   [&](pugi::xml_node m) { return nameOf(m) == c.outer; });
        ASSERT_NE(record, records.end());
        std::vector<std::string> nested;
        // Only direct children are collected, so a call nested two levels down would not appear in
        // this list.
        for (pugi::xml_node m : record->children("Method"))
            nested.push_back(nameOf(m));
        EXPECT_EQ(nested, c.nested);
    }
}

// In simulation the time-at-edge occurrence starts at 1. The values set land in the driver's
// shadow state and are read back from there.
TEST(MeasurementSetup, SimulatedConfigurableValuesReachTheMeasurements) {
    Simulated sim;
    ASSERT_EQ(sim.initialized, S_OK) << ErrorText();
    auto configurable = sim.Get<IQuorvelTessarionConfigurableMeasurement>();
    LONG occurrence = 0;
    ASSERT_EQ(configurable->get_TimeAtEdgeOccurrence(&occurrence), S_OK);
    EXPECT_EQ(occurrence, 1);
    ASSERT_EQ(configurable->put_TimeAtEdgeOccurrence(3), S_OK);
    ASSERT_EQ(configurable->put_TimeAtValueValue(-0.5), S_OK);
    EXPECT_EQ(sim.scope->Shadow().TimeAtEdgeOccurrence, 3);
    EXPECT_EQ(sim.scope->Shadow().TimeAtValueValue, -0.5);
    ASSERT_EQ(configurable->get_TimeAtEdgeOccurrence(&occurrence), S_OK);
    EXPECT_EQ(occurrence, 3);
}

} // namespace
} // namespace qv::testing
