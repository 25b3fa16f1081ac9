// The shadow state: its reset values after Initialize, Reset and ResetWithDefaults, what leaves
// it alone, the configurable-measurement fields as properties, and the two source strings the
// driver owns.
#include <gtest/gtest.h>

#include <string>

#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "qvtessarion/Enums.h"

namespace qv::testing {
namespace {

constexpr const char* kInstrument = "TCPIP0::192.0.2.7::INSTR";

std::string Text(const CComBSTR& s) {
    return s ? s.ToUtf8() : "(null)";
}

// Every field at its reset value, the acquisition state as given.
void ExpectResetValues(const ShadowState& s, LONG acquisitionStatus = -1) {
    EXPECT_EQ(s.TimeAtEdgeOccurrence, 1);
    EXPECT_EQ(s.TimeAtEdgeSlope, 0);
    EXPECT_EQ(s.TimeAtValueOccurrence, 1);
    EXPECT_EQ(s.TimeAtValueSlope, 0);
    EXPECT_EQ(s.TimeAtValueValue, 1.0);
    EXPECT_EQ(s.ValueAtTimeTime, 0.0);
    EXPECT_EQ(s.TriggerType, 1);
    EXPECT_EQ(Text(s.TriggerSource), "CHAN1");
    EXPECT_TRUE(s.ContinuousAcquisition);
    EXPECT_EQ(s.TriggerLevel, 0.0);
    EXPECT_EQ(s.AcquisitionStatus, acquisitionStatus);
    EXPECT_EQ(s.EdgeSlope, 1);
    EXPECT_EQ(s.PatternAnalogMask, 0);
    EXPECT_EQ(s.PatternAnalogPattern, 0);
    EXPECT_EQ(s.PatternDigitalMask, 0);
    EXPECT_EQ(s.PatternDigitalPattern, 0);
    EXPECT_EQ(s.PatternCondition, 0);
    EXPECT_EQ(s.StateAnalogMask, 0);
    EXPECT_EQ(s.StateAnalogPattern, 0);
    EXPECT_EQ(s.StateClockSlope, 1);
    EXPECT_EQ(Text(s.StateClockSource), "CHAN1");
    EXPECT_EQ(s.StateClockLevel, 0.0);
    EXPECT_EQ(s.StateDigitalMask, 0);
    EXPECT_EQ(s.StateDigitalPattern, 0);
    EXPECT_EQ(s.WidthThresholdLow, 2e-6);
    EXPECT_EQ(s.WidthThresholdHigh, 3e-6);
    EXPECT_EQ(s.WidthPolarity, 1);
    EXPECT_EQ(s.WidthCondition, 1);
    EXPECT_EQ(s.GlitchWidth, 5e-6);
    EXPECT_EQ(s.GlitchPolarity, 1);
    EXPECT_EQ(s.GlitchCondition, 1);
    EXPECT_EQ(s.TvLineStandard, 1);
    EXPECT_EQ(s.TvLineNumber, 1);
}

// What implementation methods would leave behind: a state trigger on a digital clock, and
// changed measurement parameters.
void Disturb(ShadowState& s) {
    s.TimeAtEdgeOccurrence = 3;
    s.TimeAtValueValue = -0.25;
    s.TriggerType = 1001;
    s.TriggerSource = "EXT";
    s.StateClockSource = "DIG7";
    s.ContinuousAcquisition = false;
    s.AcquisitionStatus = 1;
    s.WidthThresholdHigh = 1e-3;
    s.TvLineNumber = 263;
}

void ExpectDisturbed(const ShadowState& s) {
    EXPECT_EQ(s.TimeAtEdgeOccurrence, 3);
    EXPECT_EQ(s.TimeAtValueValue, -0.25);
    EXPECT_EQ(s.TriggerType, 1001);
    EXPECT_EQ(Text(s.TriggerSource), "EXT");
    EXPECT_EQ(Text(s.StateClockSource), "DIG7");
    EXPECT_FALSE(s.ContinuousAcquisition);
    EXPECT_EQ(s.AcquisitionStatus, 1);
    EXPECT_EQ(s.WidthThresholdHigh, 1e-3);
    EXPECT_EQ(s.TvLineNumber, 263);
}

class ShadowStateTest : public ::testing::Test {
protected:
    ScriptedSession& session() { return scope->session; }
    ScopeHolder<ScriptedScope> scope;
};

TEST_F(ShadowStateTest, ResetValuesAfterInitialize) {
    // Before Initialize the sources are not yet set.
    EXPECT_EQ(scope->Shadow().TriggerSource.m_str, nullptr);
    EXPECT_EQ(scope->Shadow().StateClockSource.m_str, nullptr);

    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, ""), S_OK) << ErrorText();
    ExpectResetValues(scope->Shadow());
    Disturb(scope->Shadow());
    ASSERT_EQ(scope->Close(), S_OK);

    // Simulated, the same; whatever the previous session left.
    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, "Simulate=true"), S_OK) << ErrorText();
    ExpectResetValues(scope->Shadow());
    ASSERT_EQ(scope->Close(), S_OK);

    // With the reset argument the acquisition runs afterwards.
    ASSERT_EQ(Initialize(*scope, kInstrument, true, true, ""), S_OK) << ErrorText();
    ExpectResetValues(scope->Shadow(), 0);
}

TEST_F(ShadowStateTest, InvalidationCacheOffAndCloseKeepIt) {
    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, ""), S_OK) << ErrorText();
    Disturb(scope->Shadow());
    ASSERT_EQ(Interface<IIviDriverOperation>(*scope)->InvalidateAllAttributes(), S_OK);
    ExpectDisturbed(scope->Shadow());
    ASSERT_EQ(Interface<IIviDriverOperation>(*scope)->put_Cache(VARIANT_FALSE), S_OK);
    ExpectDisturbed(scope->Shadow());
    ASSERT_EQ(scope->Close(), S_OK);
    ExpectDisturbed(scope->Shadow());
}

TEST_F(ShadowStateTest, ResetAndResetWithDefaults) {
    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, ""), S_OK) << ErrorText();
    const std::string capabilities = Describe(scope->Capabilities());

    Disturb(scope->Shadow());
    ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->Reset(), S_OK) << ErrorText();
    ExpectResetValues(scope->Shadow(), 0);

    Disturb(scope->Shadow());
    ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), S_OK) << ErrorText();
    ExpectResetValues(scope->Shadow(), 0);

    // A reset the instrument does not confirm still forgets the shadow; only Reset leaves the
    // acquisition status unknown then, ResetWithDefaults sets it whatever the result.
    session().failing = "*RST;*OPC?";
    Disturb(scope->Shadow());
    EXPECT_EQ(Interface<IIviDriverUtility>(*scope)->Reset(), session().failResult);
    ExpectResetValues(scope->Shadow(), -1);
    Disturb(scope->Shadow());
    EXPECT_EQ(Interface<IIviDriverUtility>(*scope)->ResetWithDefaults(), session().failResult);
    ExpectResetValues(scope->Shadow(), 0);

    // Neither touches what detection found.
    EXPECT_EQ(Describe(scope->Capabilities()), capabilities);
}

TEST_F(ShadowStateTest, ConfigurableMeasurementFields) {
    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, ""), S_OK) << ErrorText();
    QuorvelTessarion& driver = *scope;
    LONG occurrence = 0;
    double value = 0;
    ASSERT_EQ(driver.ShadowGet<&ShadowState::TimeAtValueValue>(&value), S_OK);
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(driver.ShadowGet<&ShadowState::TimeAtEdgeOccurrence>(&occurrence), S_OK);
    EXPECT_EQ(occurrence, 1);

    // Stored as given: nothing is checked and nothing sent.
    session().log.clear();
    ASSERT_EQ(driver.ShadowPut<&ShadowState::TimeAtEdgeOccurrence>(LONG(-3)), S_OK);
    ASSERT_EQ(driver.ShadowPut<&ShadowState::TimeAtEdgeSlope>(
                  static_cast<QuorvelTessarionMeasurementSlopeEnum>(7)),
              S_OK);
    ASSERT_EQ(driver.ShadowPut<&ShadowState::ValueAtTimeTime>(-2.5e-9), S_OK);
    QuorvelTessarionMeasurementSlopeEnum slope = QuorvelTessarionMeasurementSlopePositive;
    ASSERT_EQ(driver.ShadowGet<&ShadowState::TimeAtEdgeOccurrence>(&occurrence), S_OK);
    ASSERT_EQ(driver.ShadowGet<&ShadowState::TimeAtEdgeSlope>(&slope), S_OK);
    ASSERT_EQ(driver.ShadowGet<&ShadowState::ValueAtTimeTime>(&value), S_OK);
    EXPECT_EQ(occurrence, -3);
    EXPECT_EQ(slope, 7);
    EXPECT_EQ(value, -2.5e-9);
    EXPECT_TRUE(session().log.empty());
    EXPECT_EQ(driver.ShadowGet<&ShadowState::ValueAtTimeTime>(static_cast<double*>(nullptr)),
              E_POINTER);

    ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->Reset(), S_OK);
    ASSERT_EQ(driver.ShadowGet<&ShadowState::TimeAtEdgeSlope>(&slope), S_OK);
    EXPECT_EQ(slope, QuorvelTessarionMeasurementSlopePositive);
    ExpectResetValues(driver.Shadow(), 0);
}

// Each reset and each assignment frees the string it replaces, and the object frees the last
// ones (the sanitizers' leak and double-free checks watch this test).
TEST_F(ShadowStateTest, TheSourceStringsAreOwned) {
    ASSERT_EQ(Initialize(*scope, kInstrument, true, false, "Simulate=true"), S_OK) << ErrorText();
    for (int i = 0; i < 3; ++i) {
        BSTR before = scope->Shadow().TriggerSource;
        scope->Shadow().TriggerSource = ("DIG" + std::to_string(i)).c_str();
        scope->Shadow().StateClockSource = scope->Shadow().TriggerSource;
        EXPECT_NE(scope->Shadow().StateClockSource.m_str, scope->Shadow().TriggerSource.m_str);
        EXPECT_NE(scope->Shadow().TriggerSource.m_str, before);
        ASSERT_EQ(Interface<IIviDriverUtility>(*scope)->Reset(), S_OK);
        // Fresh copies, one per field.
        EXPECT_NE(scope->Shadow().StateClockSource.m_str, scope->Shadow().TriggerSource.m_str);
        ExpectResetValues(scope->Shadow(), 0);
    }
    scope->Shadow().TriggerSource = "LINE";
}

} // namespace
} // namespace qv::testing
