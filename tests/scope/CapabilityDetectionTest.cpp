// Capability detection: what each platform family's models can do, the channels Initialize
// builds for them and the source-index ranges, in simulation and over a socket against the
// simulator with its message log checked; and a detection whose query fails.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "scope/QuorvelTessarionChannel.h"
#include "scope/QuorvelTessarionDigitalChannel.h"
#include "vocabulary/ModelTable.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

constexpr const char* kChannelCollection = "QuorvelTessarionChannel";
constexpr const char* kDigitalChannels = "QuorvelTessarionDigitalChannel";

ModelCapabilities Caps(std::uint32_t off, std::uint32_t on, double maxInput, double limit = -1.0,
                       LONG analog = 4, LONG digital = 0) {
    ModelCapabilities c;
    for (size_t bit = 0; bit < kCapabilityFlagFields.size(); ++bit) {
        if (off & (1u << bit))
            c.*kCapabilityFlagFields[bit] = false;
        if (on & (1u << bit))
            c.*kCapabilityFlagFields[bit] = true;
    }
    c.MaxInputFrequency = maxInput;
    c.BandwidthLimitFrequency = limit;
    c.AnalogChannelCount = analog;
    c.DigitalChannelCount = digital;
    return c;
}

// What each family takes away from the defaults.
constexpr std::uint32_t kBrask = kAcCoupling | k1MOhmInput | kClearProtection | kTvTrigger |
                                 kEdgeCouplingModes | kNrejHysteresis;
constexpr std::uint32_t kLintor = kBrask | kHiResAcquisition;
constexpr std::uint32_t kMerrow = kPeakDetectAcquisition | kHiResAcquisition | kNoiseReject;
constexpr std::uint32_t kQuibe = kOverloadRegisters | kClearProtection | kHiResAcquisition;
constexpr std::uint32_t kHighEnd =
    kAcCoupling | k1MOhmInput | kClearProtection | kEdgeCouplingModes | kNrejHysteresis;
constexpr std::uint32_t kVorlan = kClearProtection | kEdgeCouplingModes;

struct Case {
    const char* model;
    // The instrument lists the digital-channel option in "*OPT?".
    bool option;
    ModelCapabilities expected;
    // Simulated, a model sold without digital channels keeps them.
    int simulatedDigital = -1;
};

const Case kCases[] = {
    {"QTB12004", false, Caps(kBrask, 0, 12e9)},
    {"QTL04004", false, Caps(kLintor, 0, 4e9)},
    {"QTM01504A", false, Caps(kMerrow, 0, 1.5e9)},
    {"QTM02254", false, Caps(kMerrow, 0, 2.25e9)},
    {"QTM01004", false, Caps(kMerrow, 0, 1e9)}, // OldMerrow
    {"QTQ00502B", false, Caps(kQuibe, kExternalTriggerInput, 500e6, 30e6, 2)},
    {"QTQ00504A", false, Caps(kQuibe, 0, 500e6, 30e6)},
    {"QTZ00604", false, Caps(0, 0, 600e6, 20e6)},
    {"QTZ01004D", false, Caps(0, kLabels, 1e9, 20e6, 4, 16)},
    {"QTK13004", false, Caps(kHighEnd, 0, 13e9)},
    {"QTP30004A", false, Caps(kHighEnd, 0, 30e9)},
    {"QTU03004", false, Caps(kHighEnd, 0, 3e9)},
    {"QTV00604D", false, Caps(kVorlan, kLabels, 600e6, -1.0, 4, 16)},
    {"QTV04004N", true, Caps(kVorlan, kLabels, 4e9, -1.0, 4, 16)},
    {"QTV02504N", false, Caps(kVorlan, kLabels, 2.5e9, -1.0, 4, 0), 16},
    {"QTR00602D", false, Caps(0, kExternalTriggerInput | kLabels, 600e6, 20e6, 2, 16)}, // Dravik
    {"QTR01004", false, Caps(0, 0, 1e9, 20e6)},
    {"XYZ-1", false, Caps(0, 0, 600e6, 20e6)}, // no model of the table
};

// The ranges as the channel classes read them: analog 0..3 (0..1 with two channels), the
// digital channels right after the analog ones, math and other sources empty.
std::string ExpectedRanges(LONG analog, LONG digital) {
    SourceIndexRanges r;
    r.AnalogChannelIndexLast = analog > 2 ? 3 : 1;
    if (digital > 0) {
        r.DigitalChannelIndexFirst = r.AnalogChannelIndexLast + 1;
        r.DigitalChannelIndexLast = r.AnalogChannelIndexLast + digital;
    }
    return Describe(r);
}

void ExpectDetected(QuorvelTessarion& scope, const ModelCapabilities& expected) {
    EXPECT_EQ(Describe(scope.Capabilities()), Describe(expected));
    EXPECT_EQ(Describe(scope.SourceRanges()),
              ExpectedRanges(expected.AnalogChannelCount, expected.DigitalChannelCount));
    EXPECT_EQ(InstanceNames(scope, kChannelCollection),
              NumberedNames("Channel", 1, expected.AnalogChannelCount));
    EXPECT_EQ(InstanceNames(scope, kDigitalChannels),
              NumberedNames("UserDigitalChannel", 0, expected.DigitalChannelCount));
    for (CNode* channel : *scope.GetRepCapCollection(kChannelCollection))
        EXPECT_NE(dynamic_cast<QuorvelTessarionChannel*>(channel), nullptr);
    if (const auto* digital = scope.GetRepCapCollection(kDigitalChannels)) {
        for (CNode* channel : *digital)
            EXPECT_NE(dynamic_cast<QuorvelTessarionDigitalChannel*>(channel), nullptr);
    }
}

bool InTable(const char* model) {
    return GetModelFamilyTable().IsModelName(model);
}

TEST(CapabilityDetection, EveryFamilyInSimulation) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.model);
        ScopeHolder<ScriptedScope> scope;
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") + c.model;
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", InTable(c.model), false,
                             options.c_str()),
                  S_OK)
            << ErrorText();
        ModelCapabilities expected = c.expected;
        if (c.simulatedDigital >= 0)
            expected.DigitalChannelCount = c.simulatedDigital;
        ExpectDetected(*scope, expected);
        // A simulated instrument is not asked anything.
        EXPECT_TRUE(scope->session.log.empty());
    }
}

TEST(CapabilityDetection, EveryFamilyOverASocket) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.model);
        const auto sim = StartScopeSim(c.model, c.option);
        ScopeHolder<CQuorvelTessarionObject> scope;
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), InTable(c.model), false, ""),
                  S_OK)
            << ErrorText();
        ExpectDetected(*scope, c.expected);
        // Initialize's identity query, the detection's, and the option query of a model sold
        // without its digital channels.
        Log expectedLog{"*IDN?", "*IDN?"};
        if (std::string(c.model).ends_with("N"))
            expectedLog.push_back("*OPT?");
        EXPECT_EQ(sim->Log(), expectedLog);
    }
}

// Every model of the table: its family's row gives the bandwidth and the channel counts that
// its model number spells ("QT" S BBBB C [V]: BBBB in 10 MHz, C analog channels, V D or N for
// the mixed-signal hardware).
TEST(CapabilityDetection, RowsAgreeWithEveryModelNumber) {
    const std::span<const FamilyRow> rows = GetFamilyRows();
    for (const CModelFamilyPair& pair : kModelTable) {
        SCOPED_TRACE(std::string(pair.model));
        const FamilyRow* row = &rows.back();
        for (const FamilyRow& candidate : rows.first(rows.size() - 1))
            for (std::string_view family : candidate.families)
                if (row == &rows.back() && family == pair.family)
                    row = &candidate;
        EXPECT_EQ(row == &rows.back(), pair.family == "Dravik");

        const ModelCapabilities c = ApplyFamilyRow(*row, pair.model);
        const std::string_view number = pair.model.substr(3);
        EXPECT_EQ(c.MaxInputFrequency, std::stoi(std::string(number.substr(0, 4))) * 10e6);
        EXPECT_EQ(c.AnalogChannelCount, number[4] - '0');
        const bool mixedSignal = number.ends_with("D") || number.ends_with("N");
        EXPECT_EQ(c.DigitalChannelCount, mixedSignal ? 16 : 0);
        EXPECT_EQ(c.SupportsLabels, mixedSignal);
        EXPECT_EQ(NeedsDigitalOption(*row, pair.model), number.ends_with("N"));
    }
}

// A model number with two bandwidth fragments: the high-end row takes the later test, Brask
// and Lintor the earlier one.
TEST(CapabilityDetection, OverlappingFragments) {
    auto rowOf = [](std::string_view family) {
        for (const FamilyRow& row : GetFamilyRows())
            for (std::string_view f : row.families)
                if (f == family)
                    return row;
        return FamilyRow{};
    };
    EXPECT_EQ(ApplyFamilyRow(rowOf("Pelsk"), "QTP3200-1000").MaxInputFrequency, 10e9);
    EXPECT_EQ(ApplyFamilyRow(rowOf("Tumbo"), "QTU0200-0800").MaxInputFrequency, 2e9);
    EXPECT_EQ(ApplyFamilyRow(rowOf("Brask"), "QTB1300-0800").MaxInputFrequency, 8e9);
    EXPECT_EQ(ApplyFamilyRow(rowOf("Lintor"), "QTL0250-0600").MaxInputFrequency, 6e9);
    // No fragment: the high end keeps 13 GHz, Brask the default, Lintor falls to 2 GHz.
    EXPECT_EQ(ApplyFamilyRow(rowOf("Oskrel"), "QTK99994").MaxInputFrequency, 13e9);
    EXPECT_EQ(ApplyFamilyRow(rowOf("Brask"), "QTB99994").MaxInputFrequency, 600e6);
    EXPECT_EQ(ApplyFamilyRow(rowOf("Lintor"), "QTL99994").MaxInputFrequency, 2e9);
}

TEST(CapabilityDetection, OptionReplies) {
    EXPECT_TRUE(ListsDigitalOption("DIG16"));
    EXPECT_TRUE(ListsDigitalOption("MEM4,DIG16,SGM\n"));
    EXPECT_FALSE(ListsDigitalOption("0"));
    EXPECT_FALSE(ListsDigitalOption("dig16"));
    EXPECT_FALSE(ListsDigitalOption(""));
}

// ---- a detection whose query fails ------------------------------------------------------------

template <class T>
ULONG RefCount(T* object) {
    object->AddRef();
    return object->Release();
}

TEST(CapabilityDetection, AFailedQueryFailsInitializeAndLeavesTheDriverClean) {
    struct Failure {
        const char* model;
        const char* command;
        int succeedsBefore;
        Log log;
    };
    const Failure failures[] = {
        {"QTK04004", "*IDN?", 1, {"*IDN?", "*IDN?"}},
        {"QTV01004N", "*OPT?", 0, {"*IDN?", "*IDN?", "*OPT?"}},
    };
    const std::string timeout = "VI_ERROR_TMO: Timeout expired before operation completed.";
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.command);
        ScopeHolder<ScriptedScope> scope;
        ScriptedSession& session = scope->session;
        session.replies["*IDN?"] = std::string("Quorvel Technologies,") + f.model + ",SN7,1.0";
        session.replies["*OPT?"] = "DIG16";
        session.failing = f.command;
        session.failingAfter = f.succeedsBefore;
        session.failText = timeout;

        EXPECT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", true, false, ""),
                  session.failResult);
        EXPECT_EQ(ErrorText(), timeout);
        Log expected{"open TCPIP0::192.0.2.7::INSTR"};
        expected.insert(expected.end(), f.log.begin(), f.log.end());
        EXPECT_EQ(session.log, expected);
        // As after any failed Initialize: uninitialized, the session closed, no channels left
        // holding the driver.
        EXPECT_FALSE(scope->IsInitialized());
        EXPECT_FALSE(session.open);
        EXPECT_EQ(scope->GetRepCapCollection(kChannelCollection), nullptr);
        EXPECT_EQ(scope->GetRepCapCollection(kDigitalChannels), nullptr);
        EXPECT_EQ(RefCount(&*scope), 1u);
        EXPECT_EQ(Describe(scope->Capabilities()), Describe(ModelCapabilities{}));

        // The next Initialize detects afresh.
        session.failing.clear();
        session.log.clear();
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", true, false, ""), S_OK)
            << ErrorText();
        EXPECT_EQ(scope->Capabilities().DigitalChannelCount,
                  std::string(f.model) == "QTV01004N" ? 16 : 0);
        EXPECT_EQ(InstanceNames(*scope, kChannelCollection), NumberedNames("Channel", 1, 4));
    }
}

// Initialize again after Close: the second instrument's model decides.
TEST(CapabilityDetection, EachInitializeDetectsAgain) {
    ScopeHolder<ScriptedScope> scope;
    ScriptedSession& session = scope->session;
    session.replies["*IDN?"] = "Quorvel Technologies,QTR01004D,SN7,1.0";
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", true, false, ""), S_OK) << ErrorText();
    EXPECT_EQ(InstanceNames(*scope, kDigitalChannels), NumberedNames("UserDigitalChannel", 0, 16));
    ASSERT_EQ(scope->Close(), S_OK);

    session.replies["*IDN?"] = "Quorvel Technologies,QTQ00502A,SN8,1.0";
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.7::INSTR", true, false, ""), S_OK) << ErrorText();
    ExpectDetected(*scope, Caps(kQuibe, kExternalTriggerInput, 500e6, 30e6, 2));
}

} // namespace
} // namespace qv::testing
