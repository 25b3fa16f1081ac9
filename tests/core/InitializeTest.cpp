// Initialize and Close: over a scripted I/O session ("*IDN?", Open/Close order, every failure
// closing the session and releasing the tree) and in simulation with the driver class itself.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "InitTestDriver.h"
#include "com/QuorvelTessarionObject.h"
#include "core/ReplyParsers.h"
#include "support/ResultCodes.h"

namespace qv::test {
namespace {

using Log = std::vector<std::string>;

// These codes are compared as whole HRESULTs against Initialize's results below.
constexpr HRESULT kBadOptionValue = MakeHResult(0x8004704Cu);
constexpr HRESULT kIdQueryFailed = MakeHResult(0x8004705Eu);
constexpr HRESULT kResetFailed = MakeHResult(0x8004705Fu);

// The collection name that CInitTestDriver's channel factory registers; GetRepCapCollection
// returns null for it whenever the driver holds no channel instances.
const CStringA kChannels = "QuorvelTessarionChannel";

// Converts the flags to VARIANT_BOOL and the strings to BSTRs, so each test can pass the four
// Initialize arguments as plain literals.
HRESULT Init(CDriver& d, const char* resource, bool idQuery, bool reset, const char* options) {
    return d.Initialize(CComBSTR(resource), idQuery ? VARIANT_TRUE : VARIANT_FALSE,
                        reset ? VARIANT_TRUE : VARIANT_FALSE, CComBSTR(options));
}

// The reply is split at commas and each field is trimmed; only the first four fields are used.
TEST(IdentityReply, Fields) {
    struct Case {
        const char* reply;
        const char* manufacturer;
        const char* model;
        const char* serial;
        const char* firmware;
    } cases[] = {
        {"Quorvel Technologies,QTK04004,SN0001,1.02\n", "Quorvel Technologies", "QTK04004",
         "SN0001", "1.02"},
        {" Maker , Model , S , F ", "Maker", "Model", "S", "F"},
        // An empty field stays empty: later fields keep their places.
        {"Maker,,SN5,FW1", "Maker", "", "SN5", "FW1"},
        {"Maker,,SN5", "Maker", "", "SN5", ""},
        {",Model,,", "", "Model", "", ""},
        // Missing fields are empty, further fields ignored.
        {"Maker,Model", "Maker", "Model", "", ""},
        {"A,B,C,D,E,F", "A", "B", "C", "D"},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        const InstrumentIdentity id = ParseIdentityReply(c.reply);
        EXPECT_STREQ(id.manufacturer.GetString(), c.manufacturer) << c.reply;
        EXPECT_STREQ(id.model.GetString(), c.model) << c.reply;
        EXPECT_STREQ(id.serialNumber.GetString(), c.serial) << c.reply;
        EXPECT_STREQ(id.firmwareRevision.GetString(), c.firmware) << c.reply;
    }
}

class InitializeTest : public ::testing::Test {
protected:
    // The reference count before any Initialize; ExpectClean compares against it to show that
    // Close or a failure released every channel's reference on the driver.
    void SetUp() override { baseline = driver.RefCount(); }

    // Uninitialized, session closed, no instances left holding the driver.
    void ExpectClean() {
        EXPECT_FALSE(driver->IsInitialized());
        EXPECT_FALSE(driver->session.isOpen);
        EXPECT_EQ(driver->GetRepCapCollection(kChannels), nullptr);
        EXPECT_EQ(driver.RefCount(), baseline);
    }

    // Members are destroyed in reverse order, so the driver is closed and released before the
    // store location's environment variables are restored.
    StoreLocation store = NoStore();
    DriverHolder driver;
    ULONG baseline = 0;
};

TEST_F(InitializeTest, TalksToTheInstrument) {
    // ErrorDescription is streamed into the failure message, so a failed assertion shows the
    // driver's own error text.
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", true, false, ""), S_OK) << ErrorDescription();
    // Open comes before the identity query, and nothing else reaches the session during a
    // successful Initialize with no reset.
    EXPECT_EQ(driver->session.log, (Log{"Open GPIB0::7::INSTR", "Query *IDN?"}));
    EXPECT_EQ(driver->session.lastTimeout, -2); // the session's current time-out
    EXPECT_TRUE(driver->session.isOpen);
    EXPECT_TRUE(driver->IsInitialized());
    EXPECT_STREQ(driver->Manufacturer().GetString(), "Quorvel Technologies");
    EXPECT_STREQ(driver->GetModel().GetString(), "QTK04004");
    EXPECT_STREQ(driver->GetSerialNumber().GetString(), "SN0001");
    EXPECT_STREQ(driver->FirmwareRevision().GetString(), "1.02");
    const std::vector<CNode*>* channels = driver->GetRepCapCollection(kChannels);
    ASSERT_NE(channels, nullptr);
    // Two instances, one for each non-empty name in CInitTestDriver's channel name list.
    EXPECT_EQ(channels->size(), 2u);
    // The channels hold references on the driver, so the count only falls back to baseline after
    // Close.
    EXPECT_GT(driver.RefCount(), baseline);
    EXPECT_EQ(driver->initializeCalls, 1);
    EXPECT_EQ(driver->resetCalls, 0);

    EXPECT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(driver->session.log.back(), "Close");
    EXPECT_EQ(driver->closeCalls, 1);
    ExpectClean();
    // Identity stays readable after Close; the model only while initialized.
    EXPECT_STREQ(driver->GetSerialNumber().GetString(), "SN0001");
    EXPECT_STREQ(driver->GetModel().GetString(), "");
}

// With the model field empty, the serial number and firmware revision must still come from the
// third and fourth fields.
TEST_F(InitializeTest, EmptyIdentityFieldKeepsTheOthersInPlace) {
    driver->session.idnReply = "Maker,,SN5,FW1";
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", false, false, ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetModel().GetString(), "");
    EXPECT_STREQ(driver->GetSerialNumber().GetString(), "SN5");
    EXPECT_STREQ(driver->FirmwareRevision().GetString(), "FW1");
}

// A reset request goes through ResetThroughEntryPoint exactly once, and the driver keeps the reset
// and id-query arguments it was given.
TEST_F(InitializeTest, ResetThroughTheUtilityInterface) {
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", false, true, ""), S_OK) << ErrorDescription();
    EXPECT_EQ(driver->resetCalls, 1);
    EXPECT_TRUE(driver->GetInitResetArg());
    EXPECT_FALSE(driver->GetInitIdQueryArg());
}

// The null name is rejected before the session is touched, and the message names the parameter.
TEST_F(InitializeTest, NullResourceName) {
    EXPECT_EQ(driver->Initialize(nullptr, VARIANT_FALSE, VARIANT_FALSE, CComBSTR("")),
              kInvalidValue);
    EXPECT_NE(ErrorDescription().find("ResourceName"), std::string::npos);
    ExpectClean();
    EXPECT_TRUE(driver->session.log.empty());
}

// The second call must be refused before it parses "Simulate=true" or touches the session;
// otherwise the working session would be reopened or switched to simulation.
TEST_F(InitializeTest, SecondInitializeLeavesTheFirstSessionWorking) {
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", false, false, ""), S_OK);
    const Log before = driver->session.log;
    EXPECT_EQ(Init(*driver, "GPIB0::8::INSTR", false, false, "Simulate=true"), kAlreadyInitialized);
    EXPECT_EQ(driver->session.log, before);
    EXPECT_TRUE(driver->IsInitialized());
    EXPECT_TRUE(driver->session.isOpen);
    EXPECT_FALSE(driver->IsSimulating());
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "GPIB0::7::INSTR");
}

TEST_F(InitializeTest, CloseTwiceReportsNotInitialized) {
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", false, false, ""), S_OK);
    EXPECT_EQ(driver->Close(), S_OK);
    EXPECT_EQ(driver->Close(), kNotInitialized);
    // The second Close fails with kNotInitialized and leaves error text saying the session has not
    // been established.
    EXPECT_NE(ErrorDescription().find("has not been established"), std::string::npos);
}

// Each step of Initialize failing in turn: the result, what reached the session, and a driver
// left uninitialized with its session closed and no repeated-capability instances.
TEST_F(InitializeTest, FailureAtEachStepLeavesTheDriverClean) {
    // arrange sets up one failure; log is what must reach the session; an empty message skips the
    // text check.
    struct Case {
        const char* name;
        const char* options;
        bool idQuery;
        bool reset;
        void (*arrange)(CInitTestDriver&);
        HRESULT expected;
        Log log;
        const char* message;
    } cases[] = {
        {"bad option",
         "Cache=maybe",
         false,
         false,
         [](CInitTestDriver&) {},
         kBadOptionValue,
         {},
         "maybe"},
        {"interchange check",
         "InterchangeCheck=true",
         false,
         false,
         [](CInitTestDriver&) {},
         kBadOptionValue,
         {},
         "Interchange checking is not supported by the driver."},
        {"open",
         "",
         false,
         false,
         [](CInitTestDriver& d) { d.session.openResult = E_ACCESSDENIED; },
         E_ACCESSDENIED,
         {"Open GPIB0::7::INSTR", "Close"},
         ""},
        {"*IDN?",
         "",
         false,
         false,
         [](CInitTestDriver& d) { d.session.queryResult = MakeHResult(0x80040011u); },
         MakeHResult(0x80040011u),
         {"Open GPIB0::7::INSTR", "Query *IDN?", "Close"},
         ""},
        {"unknown model",
         "",
         true,
         false,
         [](CInitTestDriver& d) { d.session.idnReply = "Maker,XYZ-1,S,F"; },
         kIdQueryFailed,
         {"Open GPIB0::7::INSTR", "Query *IDN?", "Close"},
         "Unrecognized model: XYZ-1."},
        {"driver hook",
         "",
         false,
         false,
         [](CInitTestDriver& d) { d.onInitializeResult = E_FAIL; },
         E_FAIL,
         {"Open GPIB0::7::INSTR", "Query *IDN?", "Close"},
         ""},
        {"reset",
         "",
         false,
         true,
         [](CInitTestDriver& d) { d.resetResult = E_FAIL; },
         kResetFailed,
         {"Open GPIB0::7::INSTR", "Query *IDN?", "Close"},
         "Instrument reset failed."},
        {"no utility interface",
         "",
         false,
         true,
         [](CInitTestDriver& d) { d.exposeUtility = false; },
         kResetFailed,
         {"Open GPIB0::7::INSTR", "Query *IDN?", "Close"},
         "Instrument reset failed."},
    };
    // Each case starts from a fresh driver. Note that the option failures reach no session call,
    // while every later failure ends with Close, even when Open itself failed.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DriverHolder d;
        const ULONG refs = d.RefCount();
        c.arrange(*d);
        (void)SetErrorInfo(0, nullptr);
        EXPECT_EQ(Init(*d, "GPIB0::7::INSTR", c.idQuery, c.reset, c.options), c.expected);
        if (*c.message) {
            EXPECT_NE(ErrorDescription().find(c.message), std::string::npos);
        }
        EXPECT_EQ(d->session.log, c.log);
        EXPECT_FALSE(d->IsInitialized());
        EXPECT_FALSE(d->session.isOpen);
        EXPECT_EQ(d->GetRepCapCollection(kChannels), nullptr);
        EXPECT_EQ(d.RefCount(), refs);

        // The next Initialize starts clean and succeeds.
        d->session = CFakeIoSession();
        d->onInitializeResult = S_OK;
        d->resetResult = S_OK;
        d->exposeUtility = true;
        // The empty option string drops the bad options of the first cases, so this Initialize
        // shows that the failure left nothing to block a retry.
        EXPECT_EQ(Init(*d, "GPIB0::7::INSTR", c.idQuery, c.reset, ""), S_OK) << ErrorDescription();
        ASSERT_NE(d->GetRepCapCollection(kChannels), nullptr);
        EXPECT_EQ(d->GetRepCapCollection(kChannels)->size(), 2u);
        EXPECT_EQ(d->Close(), S_OK);
        EXPECT_EQ(d.RefCount(), refs);
    }
}

// closeReports makes the clean-up Close post its own error; the assertions require the id-query
// failure's text to survive it.
TEST_F(InitializeTest, CleanUpKeepsTheFailuresErrorInformation) {
    // Closing the session after the failure reports an error of its own; the caller still
    // sees the failure's text.
    driver->session.closeReports = true;
    driver->session.idnReply = "Maker,XYZ-1,S,F";
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", true, false, ""), kIdQueryFailed);
    const std::string description = ErrorDescription();
    EXPECT_NE(description.find("Unrecognized model: XYZ-1."), std::string::npos) << description;
    EXPECT_EQ(description.find("close failed"), std::string::npos) << description;
    ExpectClean();
}

// In simulation the model comes from the default simulation model in the settings, and no identity
// query is made, so the serial number stays empty.
TEST_F(InitializeTest, SimulationOpensNothing) {
    ASSERT_EQ(Init(*driver, "GPIB0::7::INSTR", true, false, "Simulate=true"), S_OK)
        << ErrorDescription();
    EXPECT_TRUE(driver->session.log.empty());
    EXPECT_STREQ(driver->GetModel().GetString(), "QTK04004");
    EXPECT_STREQ(driver->GetSerialNumber().GetString(), "");
    EXPECT_EQ(driver->Close(), S_OK);
    // Close asks the session to close whether or not it was opened.
    EXPECT_EQ(driver->session.log, (Log{"Close"}));
}

// A model named through DriverSetup is checked against the supported models, as an instrument
// reply would be, and the failure leaves the driver clean.
TEST_F(InitializeTest, SimulatedUnknownModelFails) {
    EXPECT_EQ(Init(*driver, "x", true, false, "Simulate=true, DriverSetup=Model=QTZ99"),
              kIdQueryFailed);
    EXPECT_NE(ErrorDescription().find("Unrecognized model: QTZ99."), std::string::npos);
    ExpectClean();
}

// ---- the driver class itself, in simulation -------------------------------------------------

class SimulatedDriverTest : public ::testing::Test {
protected:
    // Uses the real driver class rather than the test driver, so the channel classes and the
    // simulation path are the ones shipped.
    void SetUp() override {
        CComObject<CQuorvelTessarionObject>* object = nullptr;
        ASSERT_EQ(CComObject<CQuorvelTessarionObject>::CreateInstance(&object), S_OK);
        object->AddRef();
        scope = object;
    }
    void TearDown() override {
        if (scope && scope->IsInitialized())
            (void)scope->Close();
        if (scope)
            scope->Release();
    }
    ULONG RefCount() {
        scope->AddRef();
        return scope->Release();
    }

    StoreLocation store = NoStore();
    CComObject<CQuorvelTessarionObject>* scope = nullptr;
};

// Three cycles on one object: only the middle one names a model and an extra DriverSetup entry.
// The cycles on each side of it check that neither carries over after Close.
TEST_F(SimulatedDriverTest, CyclesLeaveNoStaleState) {
    const ULONG baseline = RefCount();
    for (int cycle = 0; cycle < 3; ++cycle) {
        SCOPED_TRACE(cycle);
        const bool namedModel = cycle == 1;
        ASSERT_EQ(
            Init(*scope, "GPIB0::7::INSTR", true, false,
                 namedModel ? "Simulate=true, DriverSetup=Model=QTU02004, Foo=1" : "Simulate=true"),
            S_OK)
            << ErrorDescription();
        EXPECT_TRUE(scope->IsInitialized());
        EXPECT_TRUE(scope->IsSimulating());
        // A model named by an earlier session does not stand in for the default one.
        EXPECT_STREQ(scope->GetModel().GetString(), namedModel ? "QTU02004" : "QTK04004");
        // The lookup by "foo" finds the value given as "Foo=1", and it is empty in the cycles that
        // did not set it.
        EXPECT_STREQ(scope->GetDriverSetupOption("foo").GetString(), namedModel ? "1" : "");
        const std::vector<CNode*>* channels = scope->GetRepCapCollection(kChannels);
        ASSERT_NE(channels, nullptr);
        EXPECT_GE(channels->size(), 2u);
        EXPECT_TRUE((*channels)[0]->IsSimulating());
        EXPECT_GT(RefCount(), baseline);

        EXPECT_EQ(scope->Close(), S_OK);
        EXPECT_FALSE(scope->IsInitialized());
        EXPECT_EQ(scope->GetRepCapCollection(kChannels), nullptr);
        EXPECT_EQ(RefCount(), baseline);
    }
}

// The extra reference keeps the channel alive past Close, which must still detach it, so it
// reports neither initialized nor simulating.
TEST_F(SimulatedDriverTest, ChannelHeldAfterCloseIsDetached) {
    ASSERT_EQ(Init(*scope, "x", false, false, "Simulate=true"), S_OK) << ErrorDescription();
    CNode* channel = (*scope->GetRepCapCollection(kChannels))[0];
    channel->AddRef();
    EXPECT_TRUE(channel->IsInitialized());
    EXPECT_EQ(scope->Close(), S_OK);
    EXPECT_FALSE(channel->IsInitialized());
    EXPECT_FALSE(channel->IsSimulating());
    channel->Release();
}

} // namespace
} // namespace qv::test
