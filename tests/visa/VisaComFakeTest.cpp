// CVisaComSession against a scripted VISA-COM resource (registered in place of the resource
// manager for the test): configuration by interface and class, failed configuration, and the
// argument translations of the register, trigger and event operations.
#include <gtest/gtest.h>

#include <string>

#include "VisaTestSupport.h"
#include "base/ErrorReporter.h"
#include "resources/Guids.h"
#include "session/VisaComSession.h"

namespace {

using namespace qv;
using namespace qv::visatest;

// Per-test behaviour of the fake resource: the values and HRESULTs its methods hand back. SetUp
// resets it to these defaults, which describe a TCPIP socket whose configuration succeeds, so each
// test changes only the fields it cares about.
struct Script {
    SHORT interfaceType = INTF_TCPIP;
    std::string resourceClass = "SOCKET";
    std::string name = "TCPIP0::10.0.0.1::5025::SOCKET";
    // Returned by get_HardwareInterfaceType after the type has already been written, so a failing
    // result still comes with a value.
    HRESULT typeResult = S_OK;
    // When this holds a failure, get_ResourceClass returns it and never fills in the class text.
    HRESULT classResult = S_OK;
    // Returned by put_TerminationCharacter, which records the call before returning it.
    HRESULT termCharResult = S_OK;
    // These two decide whether InternalQueryInterface answers for IRegister and ISharedRegister,
    // so the session sees register or shared-memory support only when a test turns it on.
    bool offerRegister = false;
    bool offerShared = false;
    // Handed out by AllocateMemory as the offset of every allocation, whatever size was asked for.
    LONG allocatedOffset = 0;
};

// What the fake resource saw: counters plus the last arguments of each recorded call. Every call
// overwrites its fields, so a check always reads the most recent call, and the -1 starting values
// stay only if that call never came.
struct Record {
    int closes = 0;
    // Raised in the constructor and lowered in the destructor, so a nonzero value after the
    // session let go means some reference still holds a resource object.
    int live = 0; // resource objects alive
    bool termCharSet = false;
    bool termCharEnabled = false;
    bool sendEnd = false;
    SHORT space = -1;
    LONG offset = -1;
    LONG trigger = -1;
    LONG eventType = 0;
    LONG mechanism = 0;
    LONG lockMode = 0;
    LONG lockTimeout = 0;
    // Written by two methods: Move stores its seven arguments joined by commas, and MoveOut8
    // stores the raw bytes it received.
    std::string moveArgs;
};

// File-scope because the COM objects are created by the factory with no way to reach the test.
// Both values outlive a single test, which is why SetUp resets them.
Script g_script;
Record g_record;

// Scripted VISA-COM resource that the fake manager hands to the session. Each method returns a
// fixed value, returns a scripted HRESULT from g_script, or writes its arguments into g_record for
// the test to check.
class CFakeResource : public CComObjectRootEx,
                      public IMessage,
                      public IEventManager,
                      public IRegister,
                      public ISharedRegister {
public:
    CFakeResource() { ++g_record.live; }
    ~CFakeResource() { --g_record.live; }
    // The register interfaces get E_NOINTERFACE and a null pointer unless the script offers them.
    // Every other request goes to the generic list lookup.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if ((riid == IRegister::iid && !g_script.offerRegister) ||
            (riid == ISharedRegister::iid && !g_script.offerShared)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        return QueryInterfaceList<IMessage, IVisaSession, IEventManager, IRegister,
                                  ISharedRegister>(this, riid, ppv);
    }
    // Allocates a BSTR from the UTF-8 text and always reports success.
    static HRESULT Text(const std::string& s, BSTR* out) {
        *out = SysAllocStringUtf8(s);
        return S_OK;
    }
    // IVisaSession
    HRESULT get_ResourceName(BSTR* n) override { return Text(g_script.name, n); }
    // When a failure is scripted, this returns it without a class, so the session has to decide
    // about sockets from something other than the class.
    HRESULT get_ResourceClass(BSTR* c) override {
        return FAILED(g_script.classResult) ? g_script.classResult
                                            : Text(g_script.resourceClass, c);
    }
    HRESULT get_HardwareInterfaceName(BSTR* n) override { return Text("fake", n); }
    // Writes the scripted type before returning typeResult, so even a failed call leaves a value
    // in *t.
    HRESULT get_HardwareInterfaceType(SHORT* t) override {
        *t = g_script.interfaceType;
        return g_script.typeResult;
    }
    HRESULT get_HardwareInterfaceNumber(SHORT* n) override {
        *n = 0;
        return S_OK;
    }
    HRESULT get_ResourceManufacturerName(BSTR* n) override { return Text("fake", n); }
    HRESULT get_ResourceManufacturerID(SHORT* id) override {
        *id = 0;
        return S_OK;
    }
    HRESULT get_Timeout(LONG* ms) override {
        *ms = 2000;
        return S_OK;
    }
    HRESULT put_Timeout(LONG) override { return S_OK; }
    HRESULT get_LastStatus(HRESULT* s) override {
        *s = S_OK;
        return S_OK;
    }
    // Keeps mode and timeout exactly as the session passed them, so the test can see how the
    // session translated its own arguments.
    HRESULT LockRsrc(LONG mode, LONG timeout, BSTR, BSTR* key) override {
        g_record.lockMode = mode;
        g_record.lockTimeout = timeout;
        return Text("", key);
    }
    HRESULT UnlockRsrc() override { return S_OK; }
    HRESULT SetAttribute(LONG, VARIANT) override { return S_OK; }
    // Answers every attribute ID with the 32-bit integer 300, whatever type the caller asked for,
    // so converting it is left to the session.
    HRESULT GetAttribute(LONG, VARIANT* v) override {
        v->vt = VT_I4;
        v->lVal = 300;
        return S_OK;
    }
    // Only counts the call. The object is destroyed when its last reference goes, and live tracks
    // that separately.
    HRESULT Close() override {
        ++g_record.closes;
        return S_OK;
    }
    // IMessage
    HRESULT ReadSTB(SHORT* s) override {
        *s = 0;
        return S_OK;
    }
    HRESULT Clear() override { return S_OK; }
    // Keeps the protocol value the session passed, after any translation.
    HRESULT AssertTrigger(LONG protocol) override {
        g_record.trigger = protocol;
        return S_OK;
    }
    // Unformatted reads and writes are not exercised here; they fail with E_NOTIMPL.
    HRESULT Read(LONG, SAFEARRAY**) override { return E_NOTIMPL; }
    HRESULT ReadString(LONG, BSTR*) override { return E_NOTIMPL; }
    HRESULT Write(SAFEARRAY*, LONG, LONG*) override { return E_NOTIMPL; }
    HRESULT WriteString(BSTR, LONG*) override { return E_NOTIMPL; }
    HRESULT get_TerminationCharacter(BYTE* c) override {
        *c = '\n';
        return S_OK;
    }
    // Sets termCharSet before returning the scripted result, so a test sees that the session tried
    // the setter even when the setter fails.
    HRESULT put_TerminationCharacter(BYTE) override {
        g_record.termCharSet = true;
        return g_script.termCharResult;
    }
    HRESULT get_TerminationCharacterEnabled(VARIANT_BOOL* on) override {
        *on = g_record.termCharEnabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    // The enable flags for the termination character and END are kept in g_record and read back by
    // the matching getters, so the session reads what it wrote.
    HRESULT put_TerminationCharacterEnabled(VARIANT_BOOL on) override {
        g_record.termCharEnabled = on != 0;
        return S_OK;
    }
    HRESULT get_SendEndEnabled(VARIANT_BOOL* on) override {
        *on = g_record.sendEnd ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_SendEndEnabled(VARIANT_BOOL on) override {
        g_record.sendEnd = on != 0;
        return S_OK;
    }
    // The test expects the session to reject this value when asked for the protocol.
    HRESULT get_IOProtocol(SHORT* p) override {
        *p = 6;
        return S_OK;
    }
    HRESULT put_IOProtocol(SHORT) override { return S_OK; }
    // IEventManager
    HRESULT get_MaximumQueueLength(LONG* n) override {
        *n = 50;
        return S_OK;
    }
    HRESULT put_MaximumQueueLength(LONG) override { return S_OK; }
    // Records type and mechanism after the session's translation; the third argument is ignored.
    HRESULT EnableEvent(LONG type, LONG mechanism, LONG) override {
        g_record.eventType = type;
        g_record.mechanism = mechanism;
        return S_OK;
    }
    // DisableEvent and DiscardEvents forward here, so all three record the same two fields and the
    // last call wins.
    HRESULT DisableEvent(LONG type, LONG mechanism, LONG c) override {
        return EnableEvent(type, mechanism, c);
    }
    HRESULT DiscardEvents(LONG type, LONG mechanism, LONG c) override {
        return EnableEvent(type, mechanism, c);
    }
    HRESULT InstallHandler(LONG, IEventHandler*, LONG, LONG) override { return S_OK; }
    HRESULT UninstallHandler(LONG, LONG, LONG) override { return S_OK; }
    // Takes the type from the second parameter and returns no event object.
    HRESULT WaitOnEvent(LONG, LONG type, LONG, IVisaEvent** e) override {
        g_record.eventType = type;
        *e = nullptr;
        return S_OK;
    }
    // IRegister
    HRESULT Note(SHORT space, LONG offset) {
        // Shared by every register method, so space and offset always hold the last register call;
        // it always succeeds.
        g_record.space = space;
        g_record.offset = offset;
        return S_OK;
    }
    // A fixed nonzero byte lets the test tell a delivered value apart from the zero it started
    // with.
    HRESULT In8(SHORT s, LONG o, BYTE* v) override {
        *v = 0x5A;
        return Note(s, o);
    }
    HRESULT In16(SHORT s, LONG o, SHORT* v) override {
        *v = 0;
        return Note(s, o);
    }
    HRESULT In32(SHORT s, LONG o, LONG* v) override {
        *v = 0;
        return Note(s, o);
    }
    HRESULT Out8(SHORT s, LONG o, BYTE) override { return Note(s, o); }
    HRESULT Out16(SHORT s, LONG o, SHORT) override { return Note(s, o); }
    HRESULT Out32(SHORT s, LONG o, LONG) override { return Note(s, o); }
    // Builds a byte vector of count elements holding 1, 2, 3 and so on. With count 4 the last
    // element is 4, which is the element the test checks.
    HRESULT MoveIn8(SHORT s, LONG o, LONG count, SAFEARRAY** b) override {
        *b = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count));
        for (LONG i = 0; i < count; ++i)
            static_cast<BYTE*>((*b)->pvData)[i] = static_cast<BYTE>(i + 1);
        return Note(s, o);
    }
    HRESULT MoveIn16(SHORT s, LONG o, LONG count, SAFEARRAY** b) override {
        *b = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(count)); // wrong element type
        return Note(s, o);
    }
    HRESULT MoveIn32(SHORT s, LONG o, LONG, SAFEARRAY**) override { return Note(s, o); }
    // Copies count bytes from the array the session built, so 'a', 'b', 'c' sent with count 3
    // arrive as the string "abc".
    HRESULT MoveOut8(SHORT s, LONG o, LONG count, SAFEARRAY* b) override {
        g_record.moveArgs.assign(static_cast<const char*>(b->pvData), static_cast<size_t>(count));
        return Note(s, o);
    }
    HRESULT MoveOut16(SHORT s, LONG o, LONG, SAFEARRAY*) override { return Note(s, o); }
    HRESULT MoveOut32(SHORT s, LONG o, LONG, SAFEARRAY*) override { return Note(s, o); }
    // Joins all seven arguments as decimal numbers in order, so one string comparison checks both
    // the argument order and each translated value.
    HRESULT Move(SHORT ss, LONG so, SHORT sw, SHORT ds, LONG dO, SHORT dw, LONG n) override {
        g_record.moveArgs = std::to_string(ss) + "," + std::to_string(so) + "," +
                            std::to_string(sw) + "," + std::to_string(ds) + "," +
                            std::to_string(dO) + "," + std::to_string(dw) + "," + std::to_string(n);
        return S_OK;
    }
    HRESULT get_SourceBigEndian(VARIANT_BOOL* v) override {
        *v = 2; // any non-zero value is true
        return S_OK;
    }
    HRESULT put_SourceBigEndian(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_DestinationBigEndian(VARIANT_BOOL* v) override {
        *v = VARIANT_FALSE;
        return S_OK;
    }
    HRESULT put_DestinationBigEndian(VARIANT_BOOL) override { return S_OK; }
    HRESULT get_SourceIncrement(LONG* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT put_SourceIncrement(LONG) override { return S_OK; }
    HRESULT get_DestinationIncrement(LONG* v) override {
        *v = 1;
        return S_OK;
    }
    HRESULT put_DestinationIncrement(LONG) override { return S_OK; }
    // ISharedRegister
    HRESULT AllocateMemory(LONG, LONG* offset) override {
        *offset = g_script.allocatedOffset;
        return S_OK;
    }
    HRESULT FreeMemory(LONG) override { return S_OK; }
};

// Registered in SetUp under the resource manager's class ID. Every Open ignores its arguments and
// creates a new CFakeResource, so each session Open adds one live object.
class CFakeManager : public CComObjectRootEx, public IResourceManager {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IResourceManager>(this, riid, ppv);
    }
    HRESULT Open(BSTR, LONG, LONG, BSTR, IVisaSession** session) override {
        return CreateComObject<CFakeResource>(IVisaSession::iid, reinterpret_cast<void**>(session));
    }
};

// The factory that the registration points at; the outer IUnknown is ignored.
HRESULT CreateFakeManager(IUnknown*, REFIID riid, void** ppv) {
    return CreateComObject<CFakeManager>(riid, ppv);
}

// Every poll succeeds, so instrument-status polling never fails an operation in these tests.
class NoPoll final : public IInstrErrorPoller {
public:
    HRESULT PollInstrumentStatus() override { return S_OK; }
};
// Offers no enumerations: formatting and parsing fail, and the maximum length is 0.
class FakeNoEnums final : public IEnumFormatter {
public:
    HRESULT FormatEnum(const CStringA&, int, CStringA*) override { return E_NOTIMPL; }
    HRESULT ParseEnum(const CStringA&, const CStringA&, int*) override { return E_NOTIMPL; }
    int GetMaxEnumLength(const CStringA&) override { return 0; }
};

class VisaComFake : public ::testing::Test {
protected:
    // Saves the real registration of the resource manager class, then registers the fake factory
    // under the same class ID and ProgIDs, so the session's creation of the manager lands on
    // CFakeManager.
    void SetUp() override {
        ASSERT_TRUE(FindComClass(CLSID_ResourceManager, &m_saved));
        RegisterComClass({CLSID_ResourceManager, m_saved.progId, m_saved.versionIndependentProgId,
                          &CreateFakeManager});
        g_script = Script{};
        g_record = Record{};
    }
    // Closes the session first so it releases its resource references, then restores the saved
    // registration for later tests.
    void TearDown() override {
        (void)m_session.Close();
        RegisterComClass(m_saved);
        EXPECT_EQ(g_record.live, 0); // nothing of the resource is left behind
    }
    // Opens with the scripted name, which is the same text get_ResourceName returns.
    HRESULT Open() {
        return m_session.Open(CStringA(g_script.name.c_str()), &m_poller, &m_reporter, &m_enums);
    }
    // Checks that the call failed and returns the text of the last reported error for the caller
    // to search.
    std::string Describe(HRESULT hr) {
        EXPECT_TRUE(FAILED(hr));
        return ErrorDescription();
    }

    ComClassInfo m_saved{};
    NoPoll m_poller;
    FakeNoEnums m_enums;
    CQuorvelTessarionErrorReporter m_reporter{CLSID_QuorvelTessarion, nullptr};
    CVisaComSession m_session;
};

// Each row opens a session over a scripted resource. The termination character, its enabling and
// END on writes must be set together for sockets and serial lines, and left alone for INSTR
// resources over TCPIP, GPIB and USB.
TEST_F(VisaComFake, TerminationCharacterIsConfiguredForSerialLinesAndSockets) {
    struct Row {
        SHORT type;
        const char* resourceClass;
        const char* name;
        HRESULT classResult;
        bool configured;
    };
    // The second row expects the name check to ignore case. The last row, with neither a class nor
    // a name, expects the serial interface type alone to decide.
    const Row rows[] = {
        {INTF_TCPIP, "SOCKET", "TCPIP0::h::5025::SOCKET", S_OK, true},
        // The class cannot be read, but the name says socket.
        {INTF_TCPIP, "", "tcpip0::h::5025::socket", E_FAIL, true},
        {INTF_TCPIP, "INSTR", "TCPIP0::h::INSTR", S_OK, false},
        {INTF_GPIB, "INSTR", "GPIB0::7::INSTR", S_OK, false},
        {INTF_USB, "INSTR", "USB0::1::2::3::INSTR", S_OK, false},
        {INTF_ASRL, "INSTR", "ASRL1::INSTR", S_OK, true},
        {INTF_ASRL, "", "", E_FAIL, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        g_script.interfaceType = r.type;
        g_script.resourceClass = r.resourceClass;
        g_script.name = r.name;
        g_script.classResult = r.classResult;
        // g_record is not reset between rows, so these three flags are cleared by hand before each
        // Open.
        g_record.termCharEnabled = g_record.sendEnd = g_record.termCharSet = false;
        ASSERT_EQ(Open(), S_OK);
        EXPECT_EQ(g_record.termCharSet, r.configured);
        EXPECT_EQ(g_record.termCharEnabled, r.configured);
        EXPECT_EQ(g_record.sendEnd, r.configured);
        // Closing at the end of each row keeps at most one resource alive at a time.
        ASSERT_EQ(m_session.Close(), S_OK);
    }
}

// Two failures during configuration, after the resource was already obtained: reading the
// interface type, then writing the termination character. Each must come out of Open as its own
// HRESULT and close the resource.
TEST_F(VisaComFake, FailedConfigurationClosesWhatOpenOpened) {
    g_script.typeResult = VISA_E_IO;
    EXPECT_EQ(Open(), VISA_E_IO);
    EXPECT_EQ(g_record.closes, 1);
    EXPECT_EQ(g_record.live, 0);
    EXPECT_FALSE(m_session.IsOpen());

    // Only the script is reset, so closes keeps counting from the first half and reaches 2 after
    // the second failure.
    g_script = Script{};
    g_script.termCharResult = VISA_E_NSUP_ATTR_STATE;
    EXPECT_EQ(Open(), VISA_E_NSUP_ATTR_STATE);
    EXPECT_EQ(g_record.closes, 2);
    EXPECT_EQ(g_record.live, 0);
    // The session is closed, not half open: it refuses instead of using the old interfaces.
    SHORT stb = 0;
    EXPECT_NE(Describe(m_session.ReadStatusByte(&stb)).find("has not been established"),
              std::string::npos);
}

// A second Open without Close must close the first resource once and leave only the new one alive.
TEST_F(VisaComFake, OpenOnAnOpenSessionReleasesTheEarlierResource) {
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(g_record.live, 1);
    ASSERT_EQ(Open(), S_OK);
    EXPECT_EQ(g_record.closes, 1);
    EXPECT_EQ(g_record.live, 1);
}

TEST_F(VisaComFake, ProtocolAttributesAndLock) {
    ASSERT_EQ(Open(), S_OK);
    LONG protocol = 0;
    // The fake's I/O protocol value is not one the session maps, so reading it fails. Setting
    // protocol 5 fails with the same text.
    EXPECT_NE(Describe(m_session.GetProtocol(&protocol)).find("Unsupported VISA I/O protocol."),
              std::string::npos);
    EXPECT_NE(Describe(m_session.SetProtocol(5)).find("Unsupported VISA I/O protocol."),
              std::string::npos);
    BYTE small = 0;
    // The fake returns 300 for every attribute. 300 does not fit in a UINT8, so the byte overload
    // fails and reports the ID in decimal, while the USHORT overload below receives 300.
    HRESULT hr = m_session.GetAttribute(ULONG{0x3FFF0018}, &small);
    EXPECT_NE(Describe(hr).find("could not convert attribute with ID 1073676312 to a UINT8"),
              std::string::npos);
    USHORT wide = 0;
    EXPECT_EQ(m_session.GetAttribute(ULONG{0x3FFF0018}, &wide), S_OK);
    EXPECT_EQ(wide, 300);
    CStringA key;
    // Mode 0 must reach the resource as EXCLUSIVE_LOCK.
    EXPECT_EQ(m_session.Lock(0, -2, CStringA(), &key), S_OK);
    EXPECT_EQ(g_record.lockMode, EXCLUSIVE_LOCK);
    EXPECT_EQ(g_record.lockTimeout, -2); // passed on unchanged
    // A null status pointer is refused with an error whose text the test searches for.
    SHORT* nullStatus = nullptr;
    EXPECT_NE(Describe(m_session.ReadStatusByte(nullStatus)).find("ReadStatusBte"),
              std::string::npos);
}

// Register access with both register interfaces offered by the fake.
TEST_F(VisaComFake, RegisterArgumentsAreCheckedAndTranslated) {
    g_script.offerRegister = true;
    g_script.offerShared = true;
    ASSERT_EQ(Open(), S_OK);
    BYTE value = 0;
    ASSERT_EQ(m_session.In8(4, 0x10, &value), S_OK);
    EXPECT_EQ(value, 0x5A);
    EXPECT_EQ(g_record.space, 10); // PXI configuration space
    EXPECT_EQ(g_record.offset, 0x10);
    // 0x80000000 is one past the largest LONG, so that offset is refused. 0x7FFFFFFF still fits,
    // so the next call fails on address space 12 instead.
    SHORT s = 0;
    EXPECT_NE(Describe(m_session.In16(0, 0x80000000ull, &s)).find("greater than the 32-bit"),
              std::string::npos);
    EXPECT_NE(Describe(m_session.In16(12, 0x7FFFFFFF, &s)).find("Unsupported VISA address space."),
              std::string::npos);
    // 64-bit register access is refused with its own text, whatever the arguments.
    EXPECT_NE(Describe(m_session.In64(0, 0, nullptr)).find("64-bit register-based"),
              std::string::npos);
    // Both calls use width 3. The second reports the destination offset 2^32 rather than the
    // width, so when both are out of range the offset is what gets reported.
    EXPECT_NE(Describe(m_session.Move(0, 0, 3, 0, 0, 0, 1)).find("Unsupported VISA data width."),
              std::string::npos);
    EXPECT_NE(Describe(m_session.Move(0, 0, 3, 0, 1ull << 32, 0, 1)).find("greater than"),
              std::string::npos);
    // Expected translation: source space 11 becomes 9, width 2 becomes 4, destination space 0
    // becomes 1 and width 0 becomes 1. Offsets 8 and 16 and the count 4 pass through unchanged.
    ASSERT_EQ(m_session.Move(11, 8, 2, 0, 16, 0, 4), S_OK);
    EXPECT_EQ(g_record.moveArgs, "9,8,4,1,16,1,4");
    LONG job = 0;
    // The asynchronous move is refused with an error naming it.
    EXPECT_NE(Describe(m_session.MoveAsync(0, 0, 0, 0, 0, 0, 1, &job)).find("MoveAsync"),
              std::string::npos);

    BYTE in[4] = {};
    // The fake fills the bytes 1 to 4, so in[3] being 4 shows that all four bytes were copied out.
    ASSERT_EQ(m_session.MoveIn8(0, 0, 4, in), S_OK);
    EXPECT_EQ(in[3], 4);
    const BYTE out[3] = {'a', 'b', 'c'};
    ASSERT_EQ(m_session.MoveOut8(0, 0, 3, out), S_OK);
    EXPECT_EQ(g_record.moveArgs, "abc");
    CComSafeArray<USHORT, VT_UI2> words;
    EXPECT_EQ(m_session.MoveIn16(0, 0, 2, words), E_INVALIDARG); // VISA-COM gave bytes

    bool big = false;
    EXPECT_EQ(m_session.GetSourceBigEndian(&big), S_OK);
    EXPECT_TRUE(big);
    ULONGLONG offset = 0;
    // The fake hands out 0x80000000 as a LONG, which is negative. The test expects it widened with
    // sign extension to 0xFFFFFFFF80000000.
    g_script.allocatedOffset = static_cast<LONG>(0x80000000u);
    ASSERT_EQ(m_session.AllocateMemory(64, &offset), S_OK);
    EXPECT_EQ(offset, 0xFFFFFFFF80000000ull);
}

TEST_F(VisaComFake, TriggerAndEventValuesAreTranslated) {
    ASSERT_EQ(Open(), S_OK);
    // Trigger protocol 3 must reach the resource as 5.
    ASSERT_EQ(m_session.AssertTrigger(3), S_OK);
    EXPECT_EQ(g_record.trigger, 5);
    IVisaComEventManager* events = m_session.GetEventManager();
    // Event type 2 with mechanism 0 must arrive as type 0x3FFF200B with mechanism 1.
    ASSERT_EQ(events->EnableEvent(2, 0, 0), S_OK);
    EXPECT_EQ(g_record.eventType, 0x3FFF200B);
    EXPECT_EQ(g_record.mechanism, 1);
    // DisableEvent goes through the fake's EnableEvent path. Type 15 with mechanism 3 must arrive
    // as -1 for both.
    ASSERT_EQ(events->DisableEvent(15, 3, 0), S_OK);
    EXPECT_EQ(g_record.eventType, -1);
    EXPECT_EQ(g_record.mechanism, -1);
    CComPtr<IVisaEvent> event;
    ASSERT_EQ(events->WaitOnEvent(0, 11, 0, &event), S_OK); // the second argument is the type
    EXPECT_EQ(g_record.eventType, static_cast<LONG>(0xBFFF2021u));
    // Both refusals name the event type: type 3 with mechanism 99, and type 16.
    EXPECT_NE(Describe(events->EnableEvent(3, 99, 0)).find("event type"), std::string::npos);
    EXPECT_NE(Describe(events->EnableEvent(16, 0, 0)).find("event type"), std::string::npos);
}

} // namespace
