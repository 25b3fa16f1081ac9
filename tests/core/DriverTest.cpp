/*
 * Tests the driver base on a TestDriver: defaults after construction, model and family checks, the
 * instrument status poll, enum formatting and its error reports, call-context lookup through
 * nodes, personality activation, and configuration lookups from the driver or a child channel.
 * Errors are read back from the thread's COM error object, which TakeErrorInfo takes and thereby
 * clears; the fixture clears it at setup and teardown as well. EsrSession records each write, read
 * and clear as text, so the exact I/O sequence of a poll can be compared.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "NotImplementedIoSession.h"
#include "TestTree.h"
#include "platform/comdef.h"
#include "platform/unicode.h"
#include "trace/TraceFile.h"

using namespace qv;
using namespace qv::testing;

namespace {

// Contexts are pushed with this IID, and the enum failure test expects it back as the error
// object's GUID.
constexpr IID kChannelIid = MakeGuid("0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0");

// Fields copied out of an IErrorInfo. present stays false when the thread had no error object.
struct ErrorInfoFields {
    bool present = false;
    std::string description;
    GUID iid{};
};

// GetErrorInfo returns S_FALSE when no error is set, hence the test against S_OK. The
// length-counted description is converted to UTF-8 and its BSTR freed.
ErrorInfoFields TakeErrorInfo() {
    ErrorInfoFields f;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK)
        return f;
    f.present = true;
    BSTR b = nullptr;
    info->GetDescription(&b);
    f.description = Utf16ToUtf8(std::u16string_view(b, SysStringLen(b)));
    SysFreeString(b);
    info->GetGUID(&f.iid);
    return f;
}

// Answers "*ESR?" with a fixed reply, or fails the write or the read.
class EsrSession : public NotImplementedIoSession {
public:
    // Logs the text, " END" when sendEnd is set, and the timeout, so a test can check both the
    // query and its arguments. writeResult lets a test fail the write.
    HRESULT WriteStringNoPoll(const CStringA& text, bool sendEnd, int timeout) override {
        log.push_back("write " + std::string(text.GetString()) + (sendEnd ? " END" : "") + " " +
                      std::to_string(timeout));
        return writeResult;
    }
    // reply is filled even when readResult reports a failure.
    HRESULT ReadStringNoPoll(CStringA* reply, int timeout) override {
        log.push_back("read " + std::to_string(timeout));
        *reply = this->reply;
        return readResult;
    }
    // Logged so tests can see that a failed poll clears the session.
    HRESULT Clear() override {
        log.push_back("clear");
        return E_FAIL; // ignored by the poll
    }
    // The defaults let a poll pass: the reply "+0" and both results S_OK.
    CStringA reply = "+0";
    HRESULT writeResult = S_OK;
    HRESULT readResult = S_OK;
    std::vector<std::string> log;
};

class DriverTest : public ::testing::Test {
protected:
    // Clearing the thread's error object first means TakeErrorInfo sees only this test's errors.
    void SetUp() override {
        Knobs().Reset();
        SetErrorInfo(0, nullptr);
        ASSERT_TRUE(SUCCEEDED(CComObject<TestDriver>::CreateInstance(&driver)));
        driver->AddRef();
    }
    // The result is discarded because some tests never attach the driver and others detach it
    // themselves.
    void TearDown() override {
        (void)driver->DetachFromTree();
        driver->Release();
        EXPECT_EQ(LiveNodes(), 0);
        SetErrorInfo(0, nullptr);
    }
    // Uses EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that
    // returns a value.
    CNode* AttachAndGetChannel() {
        EXPECT_EQ(driver->AttachToTree(driver, nullptr), S_OK);
        return (*driver->GetRepCapCollection("TestChannel"))[0];
    }
    CComObject<TestDriver>* driver = nullptr;
};

TEST_F(DriverTest, ConstructionAndFinalConstruction) {
    // The queue is created whatever OnFinalConstruct returned (S_FALSE here).
    ASSERT_NE(driver->GetCoercionRecordQueue(), nullptr);
    // An empty coercion queue answers RemoveOldest with an empty string.
    EXPECT_EQ(driver->GetCoercionRecordQueue()->GetLimit(), 7);
    EXPECT_EQ(driver->GetCoercionRecordQueue()->RemoveOldest(), "");
    EXPECT_EQ(driver->GetSettings().nSelfTestTimeout, 1234);
    EXPECT_EQ(driver->GetSettings().nDisableTimeout, 30000);
    EXPECT_EQ(driver->GetSettings().nResetTimeout, 30000);

    // Before Initialize there is no model or serial number, yet VerifyConnected succeeds and the
    // driver is its own root.
    EXPECT_FALSE(driver->IsInitialized());
    EXPECT_EQ(driver->GetModel(), "");
    EXPECT_EQ(driver->VerifyConnected(), S_OK);
    EXPECT_TRUE(driver->IsAvailable());
    EXPECT_EQ(driver->GetSerialNumber(), "");
    EXPECT_EQ(driver->GetDriver(), driver);
    EXPECT_EQ(driver->GetRootDriver(), driver);
    // The inherent flags hold their documented defaults until Initialize sets them.
    EXPECT_TRUE(driver->IsCacheEnabled());
    EXPECT_TRUE(driver->IsRangeCheckEnabled());
    EXPECT_FALSE(driver->IsInterchangeCheckEnabled());
    EXPECT_FALSE(driver->IsQueryInstrumentStatusEnabled());
    EXPECT_FALSE(driver->IsRecordCoercionsEnabled());
    EXPECT_FALSE(driver->IsSimulating());
    EXPECT_FALSE(driver->GetInitResetArg());
    EXPECT_FALSE(driver->GetInitIdQueryArg());

    // The trace file exists from construction but is idle. Switching it straight to recording
    // gives E_UNEXPECTED, and StartTrace then succeeds and names it "TestDriver".
    CTraceFile* trace = driver->GetTraceFile();
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetState(), CTraceFile::kNotRecording);
    EXPECT_FALSE(trace->IsEnabled());
    EXPECT_EQ(trace->SetState(CTraceFile::kRecording), E_UNEXPECTED);
    EXPECT_EQ(driver->StartTrace(), S_OK);
    EXPECT_EQ(trace->GetIdentifier(), "TestDriver");

    CComPtr<IPersonalityHost> host;
    EXPECT_EQ(driver->QueryInterface(IPersonalityHost::iid, reinterpret_cast<void**>(&host)), S_OK);
    EXPECT_NE(host, nullptr);
}

// Before Initialize, the checks on the driver's own model all fail, while IsModelInFamilyOf, which
// takes the model as an argument, answers already. After SetInitialized the driver and the channel
// answer alike, and model text is matched case-sensitively.
TEST_F(DriverTest, ModelChecksBeforeAndAfterInitialization) {
    CNode* channel = AttachAndGetChannel();
    // Before Initialize only the explicit-model check answers.
    EXPECT_FALSE(driver->IsSupportedModel());
    EXPECT_FALSE(driver->IsModelInFamily("Oskrel"));
    EXPECT_FALSE(driver->IsModel("QTK04004"));
    EXPECT_TRUE(driver->IsModelInFamilyOf("QTK04004", "Oskrel"));

    driver->SetInitialized(true, "QTK04004");
    for (CNode* node : {static_cast<CNode*>(driver), channel}) {
        EXPECT_TRUE(node->IsSupportedModel());
        EXPECT_TRUE(node->IsModelInFamily("Oskrel"));
        EXPECT_FALSE(node->IsModelInFamily("Pelsk"));
        EXPECT_FALSE(node->IsModelInFamily("NoSuchFamily"));
        EXPECT_TRUE(node->IsModel("QTK04004"));
        EXPECT_FALSE(node->IsModel("qtk04004"));
        EXPECT_FALSE(node->IsModelInFamilyOf("qtk04004", "Oskrel"));
    }
    // This model is in no table: IsModel matches the exact text, but IsSupportedModel is false.
    driver->SetInitialized(true, "QTX99994");
    EXPECT_FALSE(driver->IsSupportedModel());
    EXPECT_TRUE(driver->IsModel("QTX99994"));
}

// Every reply is polled with one "*ESR?" write and one read, both with timeout -2, and then judged
// by its bits. The passing 1, 128 and 129 and the failing 4, 8, 16 and 32 show that only some bits
// count; 161 = 128 + 32 + 1 fails because of 32. Empty or non-numeric replies pass, and leading
// spaces, a plus sign or a trailing newline are accepted.
TEST_F(DriverTest, StatusPollTestsTheErrorBits) {
    EsrSession session;
    driver->session = &session;
    driver->SetQueryInstrumentStatusFlag(true);
    struct Case {
        const char* reply;
        bool fails;
    };
    const Case cases[] = {
        {"+0", false},  {"1", false},       {"128", false}, {"+129", false},
        {"", false},    {"garbage", false}, {"4", true},    {"8\n", true},
        {"  16", true}, {"+32", true},      {"+161", true}, // power on, operation complete and
                                                            // execution error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        session.reply = c.reply;
        session.log.clear();
        HRESULT hr = driver->PollInstrumentStatus();
        EXPECT_EQ(session.log, (std::vector<std::string>{"write *ESR? END -2", "read -2"}));
        if (c.fails) {
            // A failing poll sets the error object with the instrument-error text; a passing poll
            // leaves none.
            EXPECT_EQ(hr, MakeHResult(0x80047001u));
            EXPECT_EQ(TakeErrorInfo().description,
                      "QuorvelTessarion: Instrument error detected.  Use ErrorQuery() to "
                      "determine error(s).");
        } else {
            EXPECT_EQ(hr, S_OK);
            EXPECT_FALSE(TakeErrorInfo().present);
        }
    }
}

// A poll whose own I/O fails clears the session and reports that failure: the instrument's
// queue could not be read, so "instrument error detected" would send the client to the wrong
// place.
TEST_F(DriverTest, StatusPollFailureClearsAndReportsItsOwnIoError) {
    EsrSession session;
    driver->session = &session;
    driver->SetQueryInstrumentStatusFlag(true);

    session.writeResult = E_ACCESSDENIED; // a transport's failure: the I/O error message
    // A write failure maps to the driver's I/O error HRESULT; the read is skipped and the session
    // is cleared.
    EXPECT_EQ(driver->PollInstrumentStatus(), MakeHResult(0x80044214u));
    EXPECT_EQ(session.log, (std::vector<std::string>{"write *ESR? END -2", "clear"}));
    EXPECT_EQ(TakeErrorInfo().description.rfind("QuorvelTessarion: IO error", 0), 0u);

    session.log.clear();
    session.writeResult = S_OK;
    session.readResult = MakeHResult(0x80044215u); // the driver's time-out stays one
    EXPECT_EQ(driver->PollInstrumentStatus(), MakeHResult(0x80044215u));
    // A failed read is returned unchanged, and the clear still follows it.
    EXPECT_EQ(session.log, (std::vector<std::string>{"write *ESR? END -2", "read -2", "clear"}));

    // A channel polls through its driver.
    CNode* channel = AttachAndGetChannel();
    session.log.clear();
    // The channel's poll produces the same three log entries as the driver's: write, read, clear.
    EXPECT_EQ(channel->PollInstrumentStatus(), MakeHResult(0x80044215u));
    EXPECT_EQ(session.log.size(), 3u);
}

// With the status flag off, which is its default, the poll returns S_OK without any I/O, even
// though the reply "4" would fail.
TEST_F(DriverTest, StatusPollIsSilentWhenSwitchedOff) {
    EsrSession session;
    session.reply = "4";
    driver->session = &session;
    EXPECT_EQ(driver->PollInstrumentStatus(), S_OK);
    EXPECT_TRUE(session.log.empty());
    // Without a session to ask, the instrument's status is unknown: reported, not crashed.
    driver->session = nullptr;
    driver->SetQueryInstrumentStatusFlag(true);
    EXPECT_EQ(driver->PollInstrumentStatus(), MakeHResult(0x80047001u));
}

TEST_F(DriverTest, EnumFormatterFailureMessages) {
    CCallContext ctx(kChannelIid, "IQuorvelTessarionChannel", "put_Coupling");
    // The scope pushes ctx, so error reports can name put_Coupling and carry kChannelIid.
    CCallContextScope scope(driver, &ctx);
    driver->SetInitialized(true, "QTK04004");

    CStringA keyword;
    // Enum names are accepted with or without the prefix and "Enum" suffix, ParseEnum trims spaces
    // around the keyword, and the maximum length is 3, as for GND.
    ASSERT_EQ(driver->FormatEnum("VerticalCoupling", 1, &keyword), S_OK);
    EXPECT_EQ(keyword, "DC");
    int value = -1;
    ASSERT_EQ(driver->ParseEnum("QuorvelTessarionVerticalCouplingEnum", " GND ", &value), S_OK);
    EXPECT_EQ(value, 2);
    EXPECT_EQ(driver->GetMaxEnumLength("VerticalCoupling"), 3);

    struct Case {
        const char* name;
        HRESULT (*call)(CDriver*);
        HRESULT expected;
        const char* description;
    };
    // Each failure leaves one error object. A value without a keyword names the method and the
    // parameter nVal from the call context, a bad reply quotes the reply and the enum, and an
    // unknown enum type is unrecoverable in either direction.
    const Case cases[] = {
        {"value without keyword",
         [](CDriver* d) {
             CStringA k;
             return d->FormatEnum("VerticalCoupling", 7, &k);
         },
         MakeHResult(0x80047010u),
         "QuorvelTessarion: Invalid value (7) for method put_Coupling, parameter nVal."},
        {"reply that is no keyword",
         [](CDriver* d) {
             int v = 0;
             return d->ParseEnum("VerticalCoupling", "XYZ", &v);
         },
         MakeHResult(0x80047059u),
         "QuorvelTessarion: Unexpected response from the instrument.\r\nUnexpected value 'XYZ' "
         "for enum 'VerticalCoupling'."},
        {"unknown type to format",
         [](CDriver* d) {
             CStringA k;
             return d->FormatEnum("Bogus", 1, &k);
         },
         MakeHResult(0x80047000u),
         "QuorvelTessarion: Unrecoverable failure.\r\nUnrecognized enum name 'Bogus'."},
        {"unknown type to parse",
         [](CDriver* d) {
             int v = 0;
             return d->ParseEnum("Bogus", "DC", &v);
         },
         MakeHResult(0x80047000u),
         "QuorvelTessarion: Unrecoverable failure.\r\nUnrecognized enum name 'Bogus'."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(driver), c.expected);
        ErrorInfoFields info = TakeErrorInfo();
        EXPECT_EQ(info.description, c.description);
        // Every error carries the IID of the running call context.
        EXPECT_EQ(info.iid, kChannelIid);
    }
    EXPECT_EQ(driver->GetMaxEnumLength("Bogus"), 0);
}

TEST_F(DriverTest, NoRunningCallGivesNeutralAnswers) {
    // No context is pushed, so GetCurrentCallContext throws _com_error. The enum helpers catch it
    // and still report, with IID_NULL as the GUID, and a null output pointer gives E_POINTER.
    EXPECT_THROW(driver->GetCurrentCallContext(), _com_error);
    // The formatter and the reporter do not let the provider's exception out.
    CStringA keyword;
    HRESULT hr = S_OK;
    EXPECT_NO_THROW(hr = driver->FormatEnum("Bogus", 1, &keyword));
    EXPECT_EQ(hr, MakeHResult(0x80047000u));
    EXPECT_EQ(TakeErrorInfo().iid, IID_NULL);
    EXPECT_NO_THROW(hr = driver->FormatEnum("VerticalCoupling", 99, &keyword));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_NO_THROW(driver->GetMaxEnumLength("VerticalCoupling"));
    EXPECT_EQ(driver->FormatEnum("VerticalCoupling", 1, nullptr), E_POINTER);
    EXPECT_EQ(driver->ParseEnum("VerticalCoupling", "DC", nullptr), E_POINTER);
}

// A scope given a node uses the stack of that node's driver, so contexts pushed through the driver
// or the channel share one stack, and either node sees the innermost context.
TEST_F(DriverTest, CallContextScopeFindsTheDriverOfANode) {
    CNode* channel = AttachAndGetChannel();
    CCallContext outer(kChannelIid, "IOuter", "get_Level");
    CCallContext inner(kChannelIid, "IInner", "Abort");
    {
        CCallContextScope a(driver, &outer);
        EXPECT_EQ(driver->GetCurrentCallContext(), &outer);
        {
            CCallContextScope b(channel, &inner);
            EXPECT_EQ(driver->GetCurrentCallContext(), &inner);
            EXPECT_EQ(channel->GetCurrentCallContext(), &inner);
        }
        EXPECT_EQ(channel->GetCurrentCallContext(), &outer);
    }
    EXPECT_TRUE(driver->GetCallContextStack().IsEmpty());

    // The extra reference keeps the channel alive once the tree lets it go, so it can be used
    // detached. Releasing it afterwards lets TearDown's LiveNodes reach zero.
    channel->AddRef();
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    {
        // A detached node has no driver and no stack: nothing is pushed.
        CCallContextScope c(channel, &inner);
        EXPECT_EQ(channel->GetCurrentCallContext(), nullptr);
        EXPECT_TRUE(driver->GetCallContextStack().IsEmpty());
    }
    channel->Release();
}

// Any personality name, null included, gets the not-installed HRESULT; a null BSTR is not rejected
// with E_POINTER.
TEST_F(DriverTest, ActivatePersonalityReportsNotInstalled) {
    CComBSTR name("Other");
    EXPECT_EQ(driver->ActivatePersonality(name), MakeHResult(0x80044212u));
    EXPECT_EQ(TakeErrorInfo().description, "QuorvelTessarion: Personality is not installed.");
    EXPECT_EQ(driver->ActivatePersonality(nullptr), MakeHResult(0x80044212u));
}

// The maps are filled before attaching, with lowercase keys that the mixed-case queries below
// still find. The qualified-name lookup, by contrast, is case-sensitive.
TEST_F(DriverTest, ConfigurationLookupsAndTheirChildForms) {
    driver->VirtualToPhysical()["chan3"] = "CH3";
    driver->VirtualToPhysical()["probe"] = "Channel!!1";
    driver->PhysicalToVirtual()["ch3"] = "Chan3";
    driver->QualifiedPhysicalNames()["Channel!!CH3"] = "";
    driver->InitOptions()["simulate"] = "True";
    driver->DriverSetup()["model"] = "QTK04004";
    driver->InitialSettings()["count"] = CComVariant(5);
    driver->InitialSettings()["flag"] = CComVariant(true);
    driver->InitialSettings()["label"] = CComVariant("text");
    CNode* channel = AttachAndGetChannel();

    for (CNode* node : {static_cast<CNode*>(driver), channel}) {
        EXPECT_EQ(node->GetPhysicalName("CHAN3"), "CH3");
        // probe maps to "Channel!!1", and only "1", the part after the qualifier, is returned.
        // Unmapped names come back as given.
        EXPECT_EQ(node->GetPhysicalName("Probe"), "1");
        EXPECT_EQ(node->GetPhysicalName("Unmapped"), "Unmapped");
        EXPECT_EQ(node->GetVirtualName("Ch3"), "Chan3");
        EXPECT_EQ(node->GetVirtualName("CH4"), "CH4");
        EXPECT_EQ(node->GetQualifiedPhysicalName("Channel", "CH3"), "Channel!!CH3");
        EXPECT_EQ(node->GetQualifiedPhysicalName("channel", "CH3"), "CH3");
        EXPECT_EQ(node->GetInitOption("Simulate"), "True");
        EXPECT_EQ(node->GetInitOption("Cache"), "");
        EXPECT_EQ(node->GetDriverSetupOption("MODEL"), "QTK04004");

        double real = 0;
        EXPECT_TRUE(node->GetInitialSettingDouble("Count", &real));
        EXPECT_EQ(real, 5.0);
        CStringA text;
        // The integer 5 does not convert to a string, while true reads as -1 as an int.
        // GetInitialSetting returns the raw VARIANT, VT_I4 for CComVariant(5).
        EXPECT_FALSE(node->GetInitialSettingString("count", &text));
        EXPECT_TRUE(node->GetInitialSettingString("label", &text));
        EXPECT_EQ(text, "text");
        int integer = 0;
        EXPECT_TRUE(node->GetInitialSettingInt("flag", &integer));
        EXPECT_EQ(integer, -1);
        bool flag = false;
        EXPECT_TRUE(node->GetInitialSettingBool("FLAG", &flag));
        EXPECT_TRUE(flag);
        EXPECT_FALSE(node->GetInitialSettingBool("missing", &flag));
        CComVariant raw;
        EXPECT_TRUE(node->GetInitialSetting("count", &raw));
        EXPECT_EQ(raw.vt, VT_I4);
    }

    // Once detached, the channel has no driver to ask: lookups give empty results or null
    // pointers, and outputs such as untouched keep their value of 42.
    channel->AddRef();
    ASSERT_EQ(driver->DetachFromTree(), S_OK);
    EXPECT_EQ(channel->GetPhysicalName("CHAN3"), "");
    EXPECT_EQ(channel->GetInitOption("simulate"), "");
    double untouched = 42;
    EXPECT_FALSE(channel->GetInitialSettingDouble("count", &untouched));
    EXPECT_EQ(untouched, 42);
    EXPECT_EQ(channel->GetTraceFile(), nullptr);
    EXPECT_EQ(channel->GetCoercionRecordQueue(), nullptr);
    EXPECT_EQ(channel->GetDriver(), nullptr);
    channel->Release();
}

} // namespace
