// Bad arguments through the COM entry points, against the simulator over a loopback socket: each
// is refused with the invalid-value message naming the method and the argument, and the
// instrument receives nothing (a fence query proves it). One table per interface.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "ScopeSim.h"
#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct BadInput {
    const char* call;
    std::function<HRESULT()> run;
    // The text after "QuorvelTessarion: Invalid value ".
    const char* message;
};

// "(value) for method <method>, parameter <name>."
std::string InvalidValue(const char* message) {
    return std::string("QuorvelTessarion: Invalid value ") + message;
}

class BadInputOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        sim = StartScopeSim("QTZ01004D", false); // four analog and sixteen digital channels
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        sim->ClearLog();
    }
    template <class I>
    CComPtr<I> Get() {
        return Interface<I>(*scope);
    }
    template <class I>
    CComPtr<I> Channel(const char* name) {
        CComPtr<IQuorvelTessarionChannel> channel;
        EXPECT_EQ(Get<IQuorvelTessarionChannels>()->get_Item(CComBSTR(name), &channel), S_OK)
            << ErrorText();
        CComPtr<I> itf;
        if (channel)
            (void)channel->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p));
        return itf;
    }
    void ExpectRefused(const std::vector<BadInput>& cases) {
        for (const BadInput& c : cases) {
            SCOPED_TRACE(c.call);
            EXPECT_EQ(c.run(), kInvalidValue);
            EXPECT_EQ(ErrorText(), InvalidValue(c.message));
            EXPECT_TRUE(SentBeforeFence(*sim, *scope).empty());
        }
    }

    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
};

TEST_F(BadInputOverSocket, Channel) {
    auto ch = Channel<IQuorvelTessarionChannel>("Channel1");
    auto ivi = Channel<IIviScopeChannel>("Channel2");
    const auto ac = QuorvelTessarionVerticalCouplingAC;
    ExpectRefused({
        {"put_Range NaN", [&] { return ch->put_Range(kNaN); },
         "(nan) for method put_Range, parameter val."},
        {"put_Range -1", [&] { return ch->put_Range(-1); },
         "(-1) for method put_Range, parameter val."},
        {"put_Range 0", [&] { return ch->put_Range(0); },
         "(0) for method put_Range, parameter val."},
        {"put_Offset -Inf", [&] { return ch->put_Offset(-kInf); },
         "(-inf) for method put_Offset, parameter val."},
        {"put_ProbeAttenuation NaN", [&] { return ch->put_ProbeAttenuation(kNaN); },
         "(nan) for method put_ProbeAttenuation, parameter val."},
        {"put_ProbeAttenuation 0", [&] { return ch->put_ProbeAttenuation(0); },
         "(0) for method put_ProbeAttenuation, parameter val."},
        {"put_ProbeSkew Inf", [&] { return ch->put_ProbeSkew(kInf); },
         "(inf) for method put_ProbeSkew, parameter val."},
        {"put_InputImpedance NaN", [&] { return ch->put_InputImpedance(kNaN); },
         "(nan) for method put_InputImpedance, parameter val."},
        {"put_InputFrequencyMax NaN", [&] { return ch->put_InputFrequencyMax(kNaN); },
         "(nan) for method put_InputFrequencyMax, parameter val."},
        {"put_Coupling 7",
         [&] { return ch->put_Coupling(static_cast<QuorvelTessarionVerticalCouplingEnum>(7)); },
         "(7) for method put_Coupling, parameter val."},
        {"put_Units 5",
         [&] { return ch->put_Units(static_cast<QuorvelTessarionChannelUnitsEnum>(5)); },
         "(5) for method put_Units, parameter val."},
        {"Configure NaN range", [&] { return ch->Configure(kNaN, 0, ac, 1, VARIANT_TRUE); },
         "(nan) for method Configure, parameter Range."},
        {"Configure negative range", [&] { return ch->Configure(-1, 0, ac, 1, VARIANT_TRUE); },
         "(-1) for method Configure, parameter Range."},
        {"Configure infinite offset", [&] { return ch->Configure(1, kInf, ac, 1, VARIANT_TRUE); },
         "(inf) for method Configure, parameter Offset."},
        {"Configure coupling 9",
         [&] {
             return ch->Configure(1, 0, static_cast<QuorvelTessarionVerticalCouplingEnum>(9), 1,
                                  VARIANT_TRUE);
         },
         "(9) for method Configure, parameter Coupling."},
        {"Configure probe 0", [&] { return ch->Configure(1, 0, ac, 0, VARIANT_TRUE); },
         "(0) for method Configure, parameter ProbeAttenuation."},
        {"ConfigureCharacteristics 75 ohm", [&] { return ch->ConfigureCharacteristics(75, 1e6); },
         "(75) for method ConfigureCharacteristics, parameter InputImpedance."},
        {"IviScope Configure NaN probe",
         [&] { return ivi->Configure(1, 0, IviScopeVerticalCouplingDC, kNaN, VARIANT_TRUE); },
         "(nan) for method Configure, parameter ProbeAttenuation."},
        {"IviScope Configure coupling 5",
         [&] {
             return ivi->Configure(1, 0, static_cast<IviScopeVerticalCouplingEnum>(5), 1,
                                   VARIANT_TRUE);
         },
         "(5) for method Configure, parameter Coupling."},
        {"IviScope put_Range -2", [&] { return ivi->put_Range(-2); },
         "(-2) for method put_Range, parameter val."},
    });
    CComPtr<IQuorvelTessarionDigitalChannel> digital;
    ASSERT_EQ(Get<IQuorvelTessarionDigitalChannels>()->get_Item(CComBSTR("UserDigitalChannel0"),
                                                                &digital),
              S_OK)
        << ErrorText();
    ExpectRefused({{"digital put_Threshold NaN", [&] { return digital->put_Threshold(kNaN); },
                    "(nan) for method put_Threshold, parameter val."}});
}

TEST_F(BadInputOverSocket, Acquisition) {
    auto acq = Get<IQuorvelTessarionAcquisition>();
    auto ivi = Get<IIviScopeAcquisition>();
    ExpectRefused({
        {"ConfigureRecord NaN time", [&] { return acq->ConfigureRecord(kNaN, 1000, 0); },
         "(nan) for method ConfigureRecord, parameter TimePerRecord."},
        {"ConfigureRecord negative time", [&] { return acq->ConfigureRecord(-1e-3, 1000, 0); },
         "(-0.001) for method ConfigureRecord, parameter TimePerRecord."},
        {"ConfigureRecord no points", [&] { return acq->ConfigureRecord(1e-3, 0, 0); },
         "(0) for method ConfigureRecord, parameter NumberOfPointsMin."},
        {"ConfigureRecord infinite start", [&] { return acq->ConfigureRecord(1e-3, 1000, kInf); },
         "(inf) for method ConfigureRecord, parameter StartTime."},
        {"put_TimePerRecord -1", [&] { return acq->put_TimePerRecord(-1); },
         "(-1) for method put_TimePerRecord, parameter val."},
        {"put_TimePerRecord 0", [&] { return acq->put_TimePerRecord(0); },
         "(0) for method put_TimePerRecord, parameter val."},
        {"put_StartTime NaN", [&] { return acq->put_StartTime(kNaN); },
         "(nan) for method put_StartTime, parameter val."},
        {"put_NumberOfPointsMin 0", [&] { return acq->put_NumberOfPointsMin(0); },
         "(0) for method put_NumberOfPointsMin, parameter val."},
        {"put_NumberOfAverages -1", [&] { return acq->put_NumberOfAverages(-1); },
         "(-1) for method put_NumberOfAverages, parameter val."},
        {"put_Interpolation 7",
         [&] { return acq->put_Interpolation(static_cast<QuorvelTessarionInterpolationEnum>(7)); },
         "(7) for method put_Interpolation, parameter val."},
        {"put_Type 3",
         [&] { return acq->put_Type(static_cast<QuorvelTessarionAcquisitionTypeEnum>(3)); },
         "(3) for method put_Type, parameter val."},
        {"IviScope ConfigureRecord no points", [&] { return ivi->ConfigureRecord(1e-3, -5, 0); },
         "(-5) for method ConfigureRecord, parameter MinNumPts."},
        {"IviScope put_TimePerRecord Inf", [&] { return ivi->put_TimePerRecord(kInf); },
         "(inf) for method put_TimePerRecord, parameter val."},
        {"IviScope put_NumberOfAverages 0", [&] { return ivi->put_NumberOfAverages(0); },
         "(0) for method put_NumberOfAverages, parameter val."},
    });
}

TEST_F(BadInputOverSocket, Measurements) {
    auto conf = Get<IQuorvelTessarionConfigurableMeasurement>();
    auto multi = Get<IQuorvelTessarionMultiWaveformMeasurement>();
    auto levels = Get<IQuorvelTessarionReferenceLevel>();
    auto iviLevels = Get<IIviScopeReferenceLevel>();
    const auto rising = QuorvelTessarionMeasurementSlopePositive;
    const auto slope = [](int value) {
        return static_cast<QuorvelTessarionMeasurementSlopeEnum>(value);
    };
    ExpectRefused({
        {"put_TimeAtEdgeSlope 3", [&] { return conf->put_TimeAtEdgeSlope(slope(3)); },
         "(3) for method put_TimeAtEdgeSlope, parameter val."},
        {"put_TimeAtValueSlope -1", [&] { return conf->put_TimeAtValueSlope(slope(-1)); },
         "(-1) for method put_TimeAtValueSlope, parameter val."},
        {"put_TimeAtEdgeOccurrence 0", [&] { return conf->put_TimeAtEdgeOccurrence(0); },
         "(0) for method put_TimeAtEdgeOccurrence, parameter val."},
        {"put_TimeAtValueOccurrence -2", [&] { return conf->put_TimeAtValueOccurrence(-2); },
         "(-2) for method put_TimeAtValueOccurrence, parameter val."},
        {"put_TimeAtValueValue NaN", [&] { return conf->put_TimeAtValueValue(kNaN); },
         "(nan) for method put_TimeAtValueValue, parameter val."},
        {"put_ValueAtTimeTime Inf", [&] { return conf->put_ValueAtTimeTime(kInf); },
         "(inf) for method put_ValueAtTimeTime, parameter val."},
        {"ConfigureDelay null source",
         [&] { return multi->ConfigureDelay(nullptr, rising, rising, 1, 1); },
         "() for method ConfigureDelay, parameter Source2."},
        {"ConfigureDelay digital source",
         [&] { return multi->ConfigureDelay(CComBSTR("DIG3"), rising, rising, 1, 1); },
         "(DIG3) for method ConfigureDelay, parameter Source2."},
        {"ConfigureDelay slope 2",
         [&] { return multi->ConfigureDelay(CComBSTR("Channel2"), slope(2), rising, 1, 1); },
         "(2) for method ConfigureDelay, parameter Slope1."},
        {"ConfigureDelay occurrence 0",
         [&] { return multi->ConfigureDelay(CComBSTR("Channel2"), rising, rising, 1, 0); },
         "(0) for method ConfigureDelay, parameter DelayOccurence2."},
        {"put_DelayOccurence1 0", [&] { return multi->put_DelayOccurence1(0); },
         "(0) for method put_DelayOccurence1, parameter val."},
        {"put_DelaySlope2 5", [&] { return multi->put_DelaySlope2(slope(5)); },
         "(5) for method put_DelaySlope2, parameter val."},
        {"reference Configure NaN mid", [&] { return levels->Configure(10, kNaN, 90); },
         "(nan) for method Configure, parameter Mid."},
        {"reference put_High Inf", [&] { return levels->put_High(kInf); },
         "(inf) for method put_High, parameter val."},
        {"IviScope reference put_Low NaN", [&] { return iviLevels->put_Low(kNaN); },
         "(nan) for method put_Low, parameter val."},
    });
}

TEST_F(BadInputOverSocket, DisplayCursorsExternal) {
    auto cursors = Get<IQuorvelTessarionCursors>();
    auto display = Get<IQuorvelTessarionDisplay>();
    auto external = Get<IQuorvelTessarionExternal>();
    ExpectRefused({
        {"put_X1Position NaN", [&] { return cursors->put_X1Position(kNaN); },
         "(nan) for method put_X1Position, parameter val."},
        {"put_Y2Position -Inf", [&] { return cursors->put_Y2Position(-kInf); },
         "(-inf) for method put_Y2Position, parameter val."},
        {"put_PersistTime NaN", [&] { return display->put_PersistTime(kNaN); },
         "(nan) for method put_PersistTime, parameter val."},
        {"display Configure Inf", [&] { return display->Configure(kInf); },
         "(inf) for method Configure, parameter PersistTime."},
        {"external put_ProbeAttenuation 0", [&] { return external->put_ProbeAttenuation(0); },
         "(0) for method put_ProbeAttenuation, parameter val."},
        {"external put_Units 3",
         [&] { return external->put_Units(static_cast<QuorvelTessarionExternalUnitsEnum>(3)); },
         "(3) for method put_Units, parameter val."},
    });
}

TEST_F(BadInputOverSocket, StatusSystemSetupMemory) {
    auto status = Get<IQuorvelTessarionStatus>();
    auto system = Get<IQuorvelTessarionSystem>();
    auto setup = Get<IQuorvelTessarionSetupMemory>();
    const auto enable = QuorvelTessarionStatusSubRegisterEnable;
    ExpectRefused({
        {"ConfigureServiceRequest 0",
         [&] {
             return status->ConfigureServiceRequest(static_cast<QuorvelTessarionSRQReasonEnum>(0));
         },
         "(0) for method ConfigureServiceRequest, parameter Reason."},
        {"put_Register 9",
         [&] {
             return status->put_Register(static_cast<QuorvelTessarionStatusRegisterEnum>(9), enable,
                                         1);
         },
         "(9) for method put_Register, parameter Register."},
        {"put_Register sub-register 7",
         [&] {
             return status->put_Register(QuorvelTessarionStatusRegisterStandardEvent,
                                         static_cast<QuorvelTessarionStatusSubRegisterEnum>(7), 1);
         },
         "(7) for method put_Register, parameter SubRegister."},
        {"SaveState text", [&] { return system->SaveState(CComBSTR("A;*RST")); },
         "(A;*RST) for method SaveState, parameter Identifier."},
        {"RecallState null", [&] { return system->RecallState(nullptr); },
         "() for method RecallState, parameter Identifier."},
        {"put_Date text", [&] { return system->put_Date(CComBSTR("2026,1;*RST")); },
         "(2026,1;*RST) for method put_Date, parameter val."},
        {"Download two lines", [&] { return setup->Download(CComBSTR("a\nb")); },
         "(a\nb) for method Download, parameter SetupFile."},
    });
}

// Any non-zero VARIANT_BOOL is on, as everywhere in the driver; the instrument gets its "1".
TEST_F(BadInputOverSocket, AnyNonZeroBooleanIsOn) {
    auto ch = Channel<IQuorvelTessarionChannel>("Channel3");
    ASSERT_EQ(ch->put_Enabled(5), S_OK) << ErrorText();
    ASSERT_EQ(ch->Configure(1, 0, QuorvelTessarionVerticalCouplingDC, -1, 2), S_OK) << ErrorText();
    EXPECT_EQ(SentBeforeFence(*sim, *scope), (Log{"CHAN3:DISP 1", "CHAN3:RANG 1", "CHAN3:OFFS 0",
                                                  "CHAN3:INP?", "CHAN3:INP DC", "CHAN3:DISP 1"}));
    ASSERT_EQ(Get<IQuorvelTessarionDisplay>()->put_Persistence(VARIANT_BOOL(0x100)), S_OK);
    EXPECT_EQ(SentBeforeFence(*sim, *scope), (Log{":DISP:PERS INF"}));
}

// A setter's number reaches the instrument with every significant digit it has, not six.
TEST_F(BadInputOverSocket, NumbersAreSentInFullPrecision) {
    auto ch = Channel<IQuorvelTessarionChannel>("Channel1");
    ASSERT_EQ(ch->put_Offset(0.123456789012345), S_OK) << ErrorText();
    ASSERT_EQ(Get<IQuorvelTessarionCursors>()->put_X1Position(-1.00000000000001e-6), S_OK);
    EXPECT_EQ(SentBeforeFence(*sim, *scope),
              (Log{"CHAN1:OFFS 0.123456789012345", "MARK:X1P -1.00000000000001e-006"}));
    double offset = 0;
    ASSERT_EQ(ch->get_Offset(&offset), S_OK);
    EXPECT_EQ(offset, 0.123456789012345);
}

// Simulating, a bad value is refused the same way instead of being kept for a later command.
TEST(BadInputSimulated, RefusedBeforeTheCache) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTZ01004D"),
              S_OK);
    auto acq = Interface<IQuorvelTessarionAcquisition>(*scope);
    auto conf = Interface<IQuorvelTessarionConfigurableMeasurement>(*scope);
    EXPECT_EQ(acq->put_TimePerRecord(-1), kInvalidValue);
    EXPECT_EQ(acq->put_NumberOfPointsMin(0), kInvalidValue);
    EXPECT_EQ(acq->ConfigureRecord(1e-3, 1000, kNaN), kInvalidValue);
    double t = 0;
    ASSERT_EQ(acq->get_TimePerRecord(&t), S_OK);
    EXPECT_EQ(t, 1e-6) << "nothing was kept";
    EXPECT_EQ(conf->put_TimeAtEdgeSlope(static_cast<QuorvelTessarionMeasurementSlopeEnum>(3)),
              kInvalidValue);
    EXPECT_EQ(conf->put_ValueAtTimeTime(kNaN), kInvalidValue);
    QuorvelTessarionMeasurementSlopeEnum slope = QuorvelTessarionMeasurementSlopeNegative;
    ASSERT_EQ(conf->get_TimeAtEdgeSlope(&slope), S_OK);
    EXPECT_EQ(slope, QuorvelTessarionMeasurementSlopePositive);
    // Any non-zero boolean is kept as VARIANT_TRUE.
    CComPtr<IQuorvelTessarionCursors> cursors = Interface<IQuorvelTessarionCursors>(*scope);
    ASSERT_EQ(cursors->put_Enabled(7), S_OK);
    VARIANT_BOOL enabled = VARIANT_FALSE;
    ASSERT_EQ(cursors->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_TRUE);
}

} // namespace
} // namespace qv::testing
