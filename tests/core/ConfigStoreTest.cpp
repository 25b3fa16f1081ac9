// Initialize's configuration phase over the IVI Configuration Store: the example store through
// each path, virtual-name ranges, initial settings, qualified physical names, precedence.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "InitTestDriver.h"

namespace qv::test {
namespace {

// The HRESULT that Initialize must return when the store holds no software module for this driver.
constexpr HRESULT kUnrecoverable = MakeHResult(0x80047000u);

// Calls Initialize with IdQuery and Reset both false, so only the configuration phase runs. The
// temporary CComBSTRs live until the call returns.
HRESULT Init(DriverHolder& d, const char* resource, const char* options) {
    return d->Initialize(CComBSTR(resource), VARIANT_FALSE, VARIANT_FALSE, CComBSTR(options));
}

// store is declared before driver, so the example store location is in place before the driver is
// built and is still there when the driver is destroyed.
class ExampleStoreTest : public ::testing::Test {
protected:
    StoreLocation store{ExampleStorePath()};
    DriverHolder driver;
};

TEST_F(ExampleStoreTest, DriverSessionSuppliesEverything) {
    // ErrorDescription is streamed only when the assertion fails, to show why Initialize refused.
    ASSERT_EQ(Init(driver, "MyScope", ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->LogicalName().GetString(), "MyScope");
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "TCPIP0::192.168.1.50::5025::SOCKET");
    EXPECT_FALSE(driver->IsCacheEnabled());
    EXPECT_FALSE(driver->IsInterchangeCheckEnabled());
    EXPECT_TRUE(driver->IsQueryInstrumentStatusEnabled());
    EXPECT_FALSE(driver->IsRangeCheckEnabled());
    EXPECT_FALSE(driver->IsRecordCoercionsEnabled());
    EXPECT_TRUE(driver->IsSimulating());
    EXPECT_TRUE(driver->InitialSimulate());
    EXPECT_FALSE(driver->InitialCache());
    // The store's DriverSetup is kept when the option string has none.
    EXPECT_STREQ(driver->GetDriverSetupOption("Model").GetString(), "QT2024");
    EXPECT_STREQ(driver->GetDriverSetupOption("TraceArray").GetString(), "false");
    // The initial setting "Model" comes after the store's DriverSetup.
    EXPECT_STREQ(driver->GetModel().GetString(), "QT2014");
    // Simulated: nothing was opened or asked.
    EXPECT_TRUE(driver->session.log.empty());
    // Close succeeds, and the session log stays empty because simulation never used I/O.
    EXPECT_EQ(driver->Close(), S_OK);
}

// A second logical name leads to the same session descriptor. LogicalName keeps the name exactly
// as it was passed.
TEST_F(ExampleStoreTest, LogicalNameResolvesToItsSession) {
    ASSERT_EQ(Init(driver, "Scope", ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->LogicalName().GetString(), "Scope");
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "TCPIP0::192.168.1.50::5025::SOCKET");
    EXPECT_TRUE(driver->IsSimulating());
}

TEST_F(ExampleStoreTest, VirtualNameRanges) {
    ASSERT_EQ(Init(driver, "MyScope", ""), S_OK) << ErrorDescription();
    // Range names are the base name plus an index, mapped to physical index =
    // StartingPhysicalIndex + (index − Min). For example, Logic1 gives 5 + (1 − 0) = 6, hence D6.
    struct Case {
        const char* virtualName;
        const char* physicalName;
    } cases[] = {
        {"Chan1", "CH1"},
        {"Chan2", "CH2"},
        {"Chan3", "CH3"},
        {"Chan4", "CH4"},
        // A range starting at 0 with starting physical index 5, and a one-element range.
        {"Logic0", "D5"},
        {"Logic1", "D6"},
        {"Logic8", "D0"},
    };
    // Each pair is checked three ways: as stored, with the virtual name in upper case (so the
    // lookup ignores case), and from the physical name in lower case back to the virtual name as
    // stored.
    for (const auto& c : cases) {
        EXPECT_STREQ(driver->GetPhysicalName(c.virtualName).GetString(), c.physicalName);
        CStringA upper = c.virtualName;
        upper.MakeUpper();
        EXPECT_STREQ(driver->GetPhysicalName(upper).GetString(), c.physicalName);
        CStringA lower = c.physicalName;
        lower.MakeLower();
        EXPECT_STREQ(driver->GetVirtualName(lower).GetString(), c.virtualName);
    }
    // Eight entries: Chan1 to Chan4, Logic0, Logic1, Logic8 and Probe. Ranges are stored expanded,
    // one map entry per index.
    EXPECT_EQ(driver->VirtualToPhysical().size(), 8u);
    // Outside the ranges, and the range's base name itself, are no virtual names.
    EXPECT_STREQ(driver->GetPhysicalName("Chan5").GetString(), "Chan5");
    EXPECT_STREQ(driver->GetPhysicalName("Chan").GetString(), "Chan");
    EXPECT_STREQ(driver->GetPhysicalName("Logic2").GetString(), "Logic2");
    // A virtual name without ranges mapped to a qualified physical name.
    EXPECT_STREQ(driver->GetPhysicalName("PROBE").GetString(), "1");
    EXPECT_STREQ(driver->GetVirtualName("channel!!1").GetString(), "Probe");
}

// Setting names are queried in varying case to show that case is ignored. A failed lookup leaves
// the output alone, as text still reading "unchanged" proves.
TEST_F(ExampleStoreTest, ConfigurableInitialSettings) {
    ASSERT_EQ(Init(driver, "MyScope", ""), S_OK) << ErrorDescription();
    double real = 0;
    int integer = 0;
    bool flag = false;
    CStringA text = "unchanged";
    // Integer 5: a double reads 5.0, a string does not read.
    EXPECT_TRUE(driver->GetInitialSettingDouble("AVERAGES", &real));
    EXPECT_EQ(real, 5.0);
    EXPECT_FALSE(driver->GetInitialSettingString("averages", &text));
    EXPECT_STREQ(text.GetString(), "unchanged");
    // Boolean true: true as a bool, -1 as an integer.
    EXPECT_TRUE(driver->GetInitialSettingBool("Auto Setup", &flag));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(driver->GetInitialSettingInt("auto setup", &integer));
    EXPECT_EQ(integer, -1);
    EXPECT_TRUE(driver->GetInitialSettingDouble("probe attenuation", &real));
    EXPECT_EQ(real, 10.5);
    EXPECT_TRUE(driver->GetInitialSettingString("Label", &text));
    EXPECT_STREQ(text.GetString(), "Power rail, 3.3 V");
    // Structures are skipped with their members; API references carry no setting.
    EXPECT_FALSE(driver->GetInitialSettingDouble("level", &real));
    EXPECT_FALSE(driver->GetInitialSettingString("source", &text));
    EXPECT_FALSE(driver->GetInitialSettingString("trigger defaults", &text));
    EXPECT_FALSE(driver->GetInitialSettingString("class driver", &text));
    // The count shows that structures, their members and API references add no entries.
    EXPECT_EQ(driver->InitialSettings().size(), 5u);
}

// Only a physical name listed under that exact, case-sensitive repeated-capability name gains the
// "Name!!" prefix. An unlisted name (CH9) or a differently cased capability (channel) comes back
// unchanged.
TEST_F(ExampleStoreTest, QualifiedPhysicalNamesExactText) {
    ASSERT_EQ(Init(driver, "MyScope", ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("Channel", "CH1").GetString(), "Channel!!CH1");
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("DigitalChannel", "D0").GetString(),
                 "DigitalChannel!!D0");
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("Channel", "CH9").GetString(), "CH9");
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("channel", "CH1").GetString(), "CH1");
}

// Option-string values override the store's, and Cache and RangeCheck accept both true and 1. The
// option string's Model also beats the initial setting Model, which won over the store's
// DriverSetup in DriverSessionSuppliesEverything. So the order of precedence is: store
// DriverSetup, then initial setting, then option string.
TEST_F(ExampleStoreTest, OptionStringWinsOverTheStore) {
    ASSERT_EQ(Init(driver, "MyScope", "Cache=true, RangeCheck=1, DriverSetup=Model=QTU02004"), S_OK)
        << ErrorDescription();
    EXPECT_TRUE(driver->IsCacheEnabled());
    EXPECT_TRUE(driver->IsRangeCheckEnabled());
    EXPECT_TRUE(driver->IsQueryInstrumentStatusEnabled()); // from the store
    EXPECT_STREQ(driver->GetModel().GetString(), "QTU02004");
    // Only the option string's DriverSetup entries remain.
    EXPECT_EQ(driver->DriverSetupMap().size(), 1u);
    // A DriverSetup key that is absent reads as an empty string.
    EXPECT_STREQ(driver->GetDriverSetupOption("TraceArray").GetString(), "");
    EXPECT_STREQ(driver->DriverSetupText().GetString(), "Model=QTU02004");
}

// A resource name that matches no session becomes the descriptor, with an empty logical name.
// Settings, model and qualified names then come from the driver's software-module entry, and there
// are no virtual names without a session.
TEST_F(ExampleStoreTest, NotASessionUsesTheSoftwareModule) {
    ASSERT_EQ(Init(driver, "TCPIP0::10.0.0.9::INSTR", "Simulate=true"), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->LogicalName().GetString(), "");
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "TCPIP0::10.0.0.9::INSTR");
    int averages = 0;
    EXPECT_TRUE(driver->GetInitialSettingInt("averages", &averages));
    EXPECT_EQ(averages, 16);
    EXPECT_STREQ(driver->GetModel().GetString(), "QT1012");
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("Channel", "CH4").GetString(), "Channel!!CH4");
    EXPECT_TRUE(driver->VirtualToPhysical().empty());
}

// This session has no hardware asset, so the descriptor is empty rather than the session name, and
// the model is the software module's.
TEST_F(ExampleStoreTest, SessionWithoutHardwareAssetHasAnEmptyDescriptor) {
    ASSERT_EQ(Init(driver, "SimScope", ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "");
    EXPECT_STREQ(driver->GetModel().GetString(), "QT1012");
    EXPECT_TRUE(driver->InitialSettings().empty());
}

// With no store at all, the resource name becomes the descriptor and no logical name or settings
// exist.
TEST(ConfigStorePaths, NoStoreTakesTheNameAsDescriptor) {
    StoreLocation none = NoStore();
    DriverHolder driver;
    ASSERT_EQ(Init(driver, "MyScope", "Simulate=true"), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "MyScope");
    EXPECT_STREQ(driver->LogicalName().GetString(), "");
    EXPECT_TRUE(driver->InitialSettings().empty());
    // The default simulation model.
    EXPECT_STREQ(driver->GetModel().GetString(), "QTK04004");
}

// Well-formed XML without the expected content counts as no store instead of failing Initialize.
TEST(ConfigStorePaths, UnreadableStoreCountsAsNone) {
    TempStore store("<IviConfigurationStore><Nonsense/></IviConfigurationStore>");
    DriverHolder driver;
    ASSERT_EQ(Init(driver, "GPIB0::7::INSTR", "Simulate=true"), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetResourceDescriptor().GetString(), "GPIB0::7::INSTR");
}

// A store without this driver's module fails Initialize before any I/O, and the driver stays
// uninitialized.
TEST(ConfigStorePaths, MissingSoftwareModuleFails) {
    TempStore store(StoreXml("SomeOtherDriver", ""));
    DriverHolder driver;
    EXPECT_EQ(Init(driver, "GPIB0::7::INSTR", "Simulate=true"), kUnrecoverable);
    EXPECT_NE(ErrorDescription().find(
                  "Software module could not be loaded from the IVI Configuration Store."),
              std::string::npos);
    EXPECT_FALSE(driver->IsInitialized());
    EXPECT_TRUE(driver->session.log.empty());
}

TEST(ConfigStorePaths, StoreTraceOnOptionStringTraceOff) {
    // The store's DriverSetup enables tracing and the option string's switches it off before
    // the trace ever started: Initialize goes through.
    TempStore store(StoreXml("QvTessarion", "<DriverSession><Name>S</Name><Simulate>true</Simulate>"
                                            "<DriverSetup>Trace=true</DriverSetup>"
                                            "</DriverSession>"));
    DriverHolder driver;
    ASSERT_EQ(Init(driver, "S", "DriverSetup=Trace=false"), S_OK) << ErrorDescription();
    // Tracing is off at the end, so the option string's setting replaced the store's.
    EXPECT_FALSE(driver->Trace().IsEnabled());
}

// After Close and a new Initialize without a store, none of MyScope's qualified names, virtual
// names or settings remain, so CH1 stays unqualified.
TEST(ConfigStorePaths, QualifiedNamesDoNotOutliveTheirSession) {
    DriverHolder driver;
    {
        // The store object is scoped, so the example location is gone before the second
        // Initialize, which then runs with NoStore.
        StoreLocation store{ExampleStorePath()};
        ASSERT_EQ(Init(driver, "MyScope", ""), S_OK) << ErrorDescription();
        ASSERT_FALSE(driver->QualifiedPhysicalNames().empty());
        ASSERT_EQ(driver->Close(), S_OK);
    }
    StoreLocation none = NoStore();
    ASSERT_EQ(Init(driver, "GPIB0::7::INSTR", "Simulate=true"), S_OK) << ErrorDescription();
    EXPECT_TRUE(driver->QualifiedPhysicalNames().empty());
    EXPECT_STREQ(driver->GetQualifiedPhysicalName("Channel", "CH1").GetString(), "CH1");
    EXPECT_TRUE(driver->VirtualToPhysical().empty());
    EXPECT_TRUE(driver->InitialSettings().empty());
}

// Min 2147483646 and Max 2147483647 give two names: V2147483647 maps to 0 + (2147483647 −
// 2147483646) = 1, hence P1. Expanding up to the largest LONG must therefore end without the index
// wrapping, and the lookup in lower case shows case is ignored.
TEST(ConfigStorePaths, LargeRangeEndsAtTheLimitOfLong) {
    TempStore store(StoreXml(
        "QvTessarion",
        "<DriverSession><Name>S</Name><Simulate>true</Simulate><VirtualNames><VirtualName>"
        "<Name>V</Name><MapTo>P</MapTo><VirtualRanges><VirtualRange><Min>2147483646</Min>"
        "<Max>2147483647</Max><StartingPhysicalIndex>0</StartingPhysicalIndex></VirtualRange>"
        "</VirtualRanges></VirtualName></VirtualNames></DriverSession>"));
    DriverHolder driver;
    ASSERT_EQ(Init(driver, "S", ""), S_OK) << ErrorDescription();
    EXPECT_STREQ(driver->GetPhysicalName("v2147483647").GetString(), "P1");
    EXPECT_EQ(driver->VirtualToPhysical().size(), 2u);
}

// Each bound pair exceeds 4096 names: 0..2000000000, 1..4097 (4097 names), and 0..2147483647,
// whose count is one more than the largest LONG. Initialize must return IVICONFIG_E_INVALID_STORE
// quickly, with the limit named in its message.
TEST(ConfigStorePaths, OversizedRangeIsAnInvalidStoreEntry) {
    // A range of two thousand million names is refused at once, not expanded for hours.
    for (const char* bounds : {"<Min>0</Min><Max>2000000000</Max>", "<Min>1</Min><Max>4097</Max>",
                               "<Min>0</Min><Max>2147483647</Max>"}) {
        SCOPED_TRACE(bounds);
        TempStore store(StoreXml(
            "QvTessarion",
            std::string(
                "<DriverSession><Name>S</Name><Simulate>true</Simulate><VirtualNames>"
                "<VirtualName><Name>V</Name><MapTo>P</MapTo><VirtualRanges><VirtualRange>") +
                bounds +
                "<StartingPhysicalIndex>0</StartingPhysicalIndex></VirtualRange></VirtualRanges>"
                "</VirtualName></VirtualNames></DriverSession>"));
        DriverHolder driver;
        // The two-second bound shows the size is checked before any names are expanded.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(Init(driver, "S", ""), IVICONFIG_E_INVALID_STORE);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_NE(ErrorDescription().find("a range may hold at most 4096 names"),
                  std::string::npos);
    }
    // The largest range that is accepted.
    TempStore store(StoreXml(
        "QvTessarion",
        "<DriverSession><Name>S</Name><Simulate>true</Simulate><VirtualNames><VirtualName>"
        "<Name>V</Name><MapTo>P</MapTo><VirtualRanges><VirtualRange><Min>1</Min><Max>4096</Max>"
        "<StartingPhysicalIndex>1</StartingPhysicalIndex></VirtualRange></VirtualRanges>"
        "</VirtualName></VirtualNames></DriverSession>"));
    // 1..4096 is exactly the limit: it is accepted and expanded into 4096 entries.
    DriverHolder driver;
    ASSERT_EQ(Init(driver, "S", ""), S_OK) << ErrorDescription();
    EXPECT_EQ(driver->VirtualToPhysical().size(), 4096u);
}

// A null store or a null session name is E_INVALIDARG. An unknown session is S_OK with a null
// session pointer, so callers must test the pointer, not only the HRESULT.
TEST(ConfigStoreLookups, FindDriverSessionArguments) {
    IviConfigStorePtr store;
    IviDriverSessionPtr session;
    EXPECT_EQ(CDriverConfiguration::FindDriverSession(store, CComBSTR("x"), &session),
              E_INVALIDARG);
    StoreLocation location{ExampleStorePath()};
    // OpenConfigStore opens the location set on the line above, so location must be created first.
    ASSERT_EQ(CDriverConfiguration::OpenConfigStore(&store), S_OK);
    EXPECT_EQ(CDriverConfiguration::FindDriverSession(store, nullptr, &session), E_INVALIDARG);
    EXPECT_EQ(CDriverConfiguration::FindDriverSession(store, CComBSTR("NoSuch"), &session), S_OK);
    EXPECT_FALSE(session);
    EXPECT_EQ(CDriverConfiguration::FindDriverSession(store, CComBSTR("MyScope"), &session), S_OK);
    EXPECT_TRUE(session);
    EXPECT_TRUE(CDriverConfiguration::FindSoftwareModule(store, "QvTessarion"));
    EXPECT_FALSE(CDriverConfiguration::FindSoftwareModule(store, "Other"));
}

} // namespace
} // namespace qv::test
