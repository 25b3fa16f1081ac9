// The option-string and DriverSetup grammar, and what the driver makes of both.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>

#include "InitTestDriver.h"
#include "core/OptionString.h"
#include "platform/atlcomcli.h"

namespace qv::test {
namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs AsStrings(const NameValueList& list) {
    Pairs out;
    for (const auto& [n, v] : list)
        out.emplace_back(n.GetString(), v.GetString());
    return out;
}

TEST(NameValuePairs, Grammar) {
    struct Case {
        const char* text;
        Pairs expected;
    } cases[] = {
        {"", {}},
        {"Simulate=true", {{"Simulate", "true"}}},
        {" Simulate = true , Cache=0", {{"Simulate", "true"}, {"Cache", "0"}}},
        // Stray text between pairs is skipped, blanks and line breaks inside a pair trimmed.
        {",, junk ,a=1,,\r\n b = two words \t,", {{"a", "1"}, {"b", "two words"}}},
        // Two '=' in one segment: only the first name and value count.
        {"a=b=c, d=e", {{"a", "b"}, {"d", "e"}}},
        // No name before the '=': nothing.
        {"=x, y=1", {{"y", "1"}}},
        // A later pair of exactly the same name replaces the value in place; case differs,
        // so two pairs.
        {"a=1, b=2, a=3, A=4", {{"a", "3"}, {"b", "2"}, {"A", "4"}}},
        // A pair whose value is only blanks keeps the empty value (reported by the driver).
        {"a= ", {{"a", ""}}},
        {"Model=QTK04004", {{"Model", "QTK04004"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsStrings(ParseNameValuePairs(c.text)), c.expected) << c.text;
}

TEST(NameValuePairs, EmbeddedNulDoesNotStopTheScan) {
    const CStringA text("a=1,\0,b=2", 9);
    EXPECT_EQ(AsStrings(ParseNameValuePairs(text)).size(), 2u);
}

TEST(BooleanWords, AcceptedAndRejected) {
    struct Case {
        const char* text;
        std::optional<bool> expected;
    } cases[] = {
        {"true", true},          {"TRUE", true},     {"vi_true", true},    {"1", true},
        {"false", false},        {"False", false},   {"VI_FALSE", false},  {"0", false},
        {"yes", std::nullopt},   {"", std::nullopt}, {"01", std::nullopt}, {"truee", std::nullopt},
        {" true", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseBooleanWord(c.text), c.expected) << c.text;
}

TEST(LeadingInt, DecimalPrefixOnly) {
    EXPECT_EQ(ParseLeadingInt("1000"), 1000);
    EXPECT_EQ(ParseLeadingInt("  -25kB"), -25);
    EXPECT_EQ(ParseLeadingInt("+7"), 7);
    EXPECT_EQ(ParseLeadingInt("0x10"), 0);
    EXPECT_EQ(ParseLeadingInt("abc"), 0);
    EXPECT_EQ(ParseLeadingInt(""), 0);
    EXPECT_EQ(ParseLeadingInt("99999999999"), 2147483647);
}

TEST(SplitOptionString, MarkerForms) {
    struct Case {
        const char* text;
        bool found;
        const char* options;
        const char* driverSetup;
    } cases[] = {
        {"Simulate=true", false, "Simulate=true", ""},
        {"DriverSetup=Model=X", true, "", "Model=X"},
        {"Simulate=1, driversetup=Model=QtX, Trace=true", true, "Simulate=1, ",
         "Model=QtX, Trace=true"},
        // Blanks before the marker's '='.
        {"Cache=0,DRIVERSETUP   = Model=a", true, "Cache=0,", " Model=a"},
        // The marker word and blanks up to the end: an empty DriverSetup.
        {"Cache=0, DriverSetup  ", true, "Cache=0, ", ""},
        // The word followed by blanks and something else is no marker.
        {"DriverSetup x=1", false, "DriverSetup x=1", ""},
        // The DriverSetup part is taken from the text as written.
        {"driverSetup=TraceName=My File", true, "", "TraceName=My File"},
    };
    for (const auto& c : cases) {
        const OptionStringParts parts = SplitOptionString(c.text);
        EXPECT_EQ(parts.hasDriverSetup, c.found) << c.text;
        EXPECT_STREQ(parts.options.GetString(), c.options) << c.text;
        EXPECT_STREQ(parts.driverSetup.GetString(), c.driverSetup) << c.text;
    }
}

// ---- the driver's processing ----------------------------------------------------------------

struct Flags {
    bool cache, interchange, queryStatus, rangeCheck, recordCoercions, simulate;
    bool operator==(const Flags&) const = default;
};
constexpr Flags kDefaults{true, false, false, true, false, false};
constexpr const char* kDefaultOptions = "Cache=1, InterchangeCheck=0, QueryInstrStatus=0, "
                                        "RangeCheck=1, RecordCoercions=0, Simulate=0";

Flags FlagsOf(CInitTestDriver& d) {
    return {
        d.IsCacheEnabled(),      d.IsInterchangeCheckEnabled(), d.IsQueryInstrumentStatusEnabled(),
        d.IsRangeCheckEnabled(), d.IsRecordCoercionsEnabled(),  d.IsSimulating()};
}

std::map<std::string, std::string> Sorted(const std::unordered_map<CStringA, CStringA>& m) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : m)
        out.emplace(k.GetString(), v.GetString());
    return out;
}

class OptionStringTest : public ::testing::Test {
protected:
    // The driver's flags start from their defaults, as at the start of Initialize.
    void SetUp() override { ASSERT_TRUE(SUCCEEDED(driver->ProcessOptionString(kDefaultOptions))); }

    DriverHolder driver;
};

TEST_F(OptionStringTest, TableOfOptionStrings) {
    using Map = std::map<std::string, std::string>;
    struct Case {
        const char* text;
        HRESULT result;
        Flags flags;
        Map options;
        Map driverSetup;
        const char* model;
        const char* message; // expected in the error description, "" when none
    } cases[] = {
        {"", S_OK, kDefaults, {}, {}, "", ""},
        {"Simulate=true, Cache=false, RangeCheck=0, QueryInstrStatus=VI_TRUE, "
         "RecordCoercions=1, InterchangeCheck=vi_false",
         S_OK,
         {false, false, true, false, true, true},
         {{"simulate", "true"},
          {"cache", "false"},
          {"rangecheck", "0"},
          {"queryinstrstatus", "VI_TRUE"},
          {"recordcoercions", "1"},
          {"interchangecheck", "vi_false"}},
         {},
         "",
         ""},
        // Any case, blanks around the '=', values trimmed.
        {"  sImUlAtE  =  TRUE  ",
         S_OK,
         {true, false, false, true, false, true},
         {{"simulate", "TRUE"}},
         {},
         "",
         ""},
        // Misspelt names are kept without effect.
        {"Simulat=true, Cashe=false",
         S_OK,
         kDefaults,
         {{"simulat", "true"}, {"cashe", "false"}},
         {},
         "",
         ""},
        // A bad boolean word stops with message 0x13 naming the value.
        {"Simulate=yes", MakeHResult(0x8004704Cu), kDefaults, {}, {}, "", "yes"},
        // A name that is only blanks.
        {"  =true", MakeHResult(0x80047010u), kDefaults, {}, {}, "", "strNameIn"},
        // DriverSetup in the '=' form; the options before the marker still count.
        {"Simulate=true, DriverSetup=Model=QTU02004, NumPhases:3, Cache=false",
         S_OK,
         {true, false, false, true, false, true},
         {{"simulate", "true"}},
         {{"model", "QTU02004"}, {"numphases", "3"}, {"cache", "false"}},
         "QTU02004",
         ""},
        // DriverSetup with blanks before its '=' and a value with blanks.
        {"DRIVERSETUP  = TraceName = /tmp/my trace.xml , model = QTK04004 ",
         S_OK,
         kDefaults,
         {},
         {{"tracename", "/tmp/my trace.xml"}, {"model", "QTK04004"}},
         "QTK04004",
         ""},
        // The marker word followed by something else is an option name.
        {"DriverSetup x=1", S_OK, kDefaults, {{"driversetup x", "1"}}, {}, "", ""},
        // A bad Trace word in DriverSetup.
        {"DriverSetup=Trace=maybe",
         MakeHResult(0x8004704Cu),
         kDefaults,
         {},
         {{"trace", "maybe"}},
         "",
         "maybe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ASSERT_TRUE(SUCCEEDED(driver->ProcessOptionString(kDefaultOptions)));
        driver->SetModel("");
        ASSERT_TRUE(SUCCEEDED(driver->ProcessDriverSetup("")));
        (void)SetErrorInfo(0, nullptr);

        EXPECT_EQ(driver->ProcessOptionString(c.text), c.result);
        EXPECT_EQ(FlagsOf(*driver), c.flags);
        EXPECT_EQ(Sorted(driver->InitOptions()), c.options);
        EXPECT_EQ(Sorted(driver->DriverSetupMap()), c.driverSetup);
        EXPECT_STREQ(driver->Model().GetString(), c.model);
        const std::string description = ErrorDescription();
        if (*c.message) {
            EXPECT_NE(description.find(c.message), std::string::npos) << description;
        }
    }
}

TEST_F(OptionStringTest, EverythingAfterTheMarkerBelongsToDriverSetup) {
    ASSERT_EQ(driver->ProcessOptionString("DriverSetup=Cache=false, Simulate=true"), S_OK);
    EXPECT_EQ(FlagsOf(*driver), kDefaults);
    EXPECT_TRUE(driver->InitOptions().empty());
    EXPECT_STREQ(driver->GetDriverSetupOption("CACHE").GetString(), "false");
    EXPECT_STREQ(driver->GetDriverSetupOption("simulate").GetString(), "true");
    EXPECT_STREQ(driver->DriverSetupText().GetString(), "Cache=false, Simulate=true");
}

TEST_F(OptionStringTest, EmptyDriverSetupEmptiesEarlierEntries) {
    ASSERT_EQ(driver->ProcessDriverSetup("Model=QTU02004, Foo=bar"), S_OK);
    ASSERT_EQ(driver->ProcessOptionString("Simulate=true, DriverSetup="), S_OK);
    EXPECT_TRUE(driver->DriverSetupMap().empty());
    EXPECT_TRUE(driver->DriverSetupText().IsEmpty());
    // Effects of the earlier entries stay.
    EXPECT_STREQ(driver->Model().GetString(), "QTU02004");
}

TEST_F(OptionStringTest, NoDriverSetupPartKeepsEarlierEntries) {
    ASSERT_EQ(driver->ProcessDriverSetup("Foo=bar"), S_OK);
    ASSERT_EQ(driver->ProcessOptionString("Simulate=true"), S_OK);
    EXPECT_STREQ(driver->GetDriverSetupOption("foo").GetString(), "bar");
}

TEST_F(OptionStringTest, UnknownOptionsReadBackInAnyCase) {
    ASSERT_EQ(driver->ProcessOptionString("MyOption=Some Value"), S_OK);
    EXPECT_STREQ(driver->GetInitOption("MYOPTION").GetString(), "Some Value");
    EXPECT_STREQ(driver->GetInitOption("other").GetString(), "");
}

TEST_F(OptionStringTest, EmptyValueReportsStrValueIn) {
    (void)SetErrorInfo(0, nullptr);
    EXPECT_EQ(driver->ProcessInitOption("Simulate", "  "), MakeHResult(0x80047010u));
    EXPECT_NE(ErrorDescription().find("strValueIn"), std::string::npos);
}

TEST_F(OptionStringTest, TraceSettings) {
    ASSERT_EQ(driver->ProcessDriverSetup("Trace=true, TraceName=run 1.xml, TraceSizeMax=2000x, "
                                         "TraceArray=VI_TRUE, TraceArraySizeMax= 25, "
                                         "TraceSaveInterval=-3, TraceTransform=plain.xsl"),
              S_OK);
    CTraceFile& trace = driver->Trace();
    EXPECT_TRUE(trace.IsEnabled());
    EXPECT_STREQ(trace.GetTraceName().GetString(), "run 1.xml");
    EXPECT_EQ(trace.GetTraceSizeMax(), 2000);
    EXPECT_TRUE(trace.GetTraceArray());
    EXPECT_EQ(trace.GetTraceArraySizeMax(), 25);
    EXPECT_EQ(trace.GetTraceSaveInterval(), -3);
    EXPECT_STREQ(trace.GetTransform().GetString(), "plain.xsl");
    ASSERT_EQ(driver->ProcessDriverSetup("TraceArray=0, TraceSizeMax=none"), S_OK);
    EXPECT_FALSE(trace.GetTraceArray());
    EXPECT_EQ(trace.GetTraceSizeMax(), 0);
}

TEST_F(OptionStringTest, TraceOffWhileEnabledButNotRunningSucceeds) {
    // The store's DriverSetup enabled tracing; the option string's switches it off before
    // the trace ever started.
    ASSERT_EQ(driver->ProcessDriverSetup("Trace=true"), S_OK);
    ASSERT_NE(driver->Trace().GetState(), CTraceFile::kRecording);
    EXPECT_EQ(driver->ProcessOptionString("DriverSetup=Trace=false"), S_OK);
    EXPECT_FALSE(driver->Trace().IsEnabled());
    // Off while already off.
    EXPECT_EQ(driver->ProcessDriverSetup("Trace=0"), S_OK);
    EXPECT_FALSE(driver->Trace().IsEnabled());
}

TEST_F(OptionStringTest, ReplySizeMaxTakesAPositiveNumberOfBytes) {
    for (const char* good : {"1", "4096", " 134217728 "})
        EXPECT_EQ(driver->ProcessDriverSetupOption("ReplySizeMax", good), S_OK) << good;
    for (const char* bad : {"0", "-5", "4k", "", "lots"}) {
        EXPECT_EQ(driver->ProcessDriverSetupOption("replysizemax", bad), MakeHResult(0x8004704Cu))
            << bad;
        EXPECT_STREQ(driver->GetDriverSetupOption("ReplySizeMax").GetString(), bad);
    }
}

TEST_F(OptionStringTest, BadTraceWordIsKeptAndStopsTheRest) {
    EXPECT_EQ(driver->ProcessDriverSetupOption("TraceArray", "on"), MakeHResult(0x8004704Cu));
    EXPECT_STREQ(driver->GetDriverSetupOption("tracearray").GetString(), "on");
}

} // namespace
} // namespace qv::test
