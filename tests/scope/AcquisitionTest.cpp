// Acquisition end to end through the COM entry points of the driver object: the
// instrument-specific and the class-compliant acquisition interfaces over a loopback socket to
// the bundled simulator (and a scripted instrument for a failure inside the record
// configuration), with the simulator's message log checked.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ScopeSim.h"
#include "ScopeTestSupport.h"
#include "ScriptedScope.h"
#include "support/MisbehavingServer.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;
using namespace std::chrono_literals;

constexpr HRESULT kEnumValueNotSupported = MakeHResult(0x80047013u); // message 11

class AcquisitionOverSocket : public ::testing::Test {
protected:
    void Open(const std::string& model = std::string(sim::kDefaultModel)) {
        sim = StartScopeSim(model, false);
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        acquisition = Interface<IQuorvelTessarionAcquisition>(*scope);
        ivi = Interface<IIviScopeAcquisition>(*scope);
        ASSERT_TRUE(acquisition && ivi);
        ASSERT_EQ(scope->GetTimeout(&timeout), S_OK);
        sim->ClearLog();
    }
    void SetUp() override { Open(); }
    // The messages since the last call, once there are at least `atLeast`.
    Log Messages(size_t atLeast = 0) { return TakeLog(*sim, atLeast); }
    // The messages sent before a fence query, which also sees a command still on its way.
    Log Sent() { return SentBeforeFence(*sim, *scope); }
    void Send(const char* command) {
        sim->ClearLog();
        ASSERT_EQ(scope->Printf(command), S_OK) << command;
        ASSERT_TRUE(sim->WaitForLog(1, 2s));
        sim->ClearLog();
    }
    void ExpectTimeoutKept() {
        int now = 0;
        EXPECT_EQ(scope->GetTimeout(&now), S_OK);
        EXPECT_EQ(now, timeout);
    }

    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    CComPtr<IQuorvelTessarionAcquisition> acquisition;
    CComPtr<IIviScopeAcquisition> ivi;
    int timeout = 0;
};

const Log kReadRecord{":TIM:RANG?;POS?;REF?;:ACQ:SRAT?"};
// What a scripted instrument answers the identity query of Initialize.
const std::pair<std::string, std::string> kScriptedIdn{"*IDN?",
                                                       "Quorvel Technologies,QTK04004,SN1,1.0\n"};

// The messages of one record configuration: time base from the left edge, the maximum rate,
// the rate that gives the points, and the points at the rate the instrument took.
Log ConfigureMessages(const char* range, const char* position, const char* rate, const char* points,
                      const char* taken) {
    return {":TIM:RANG?;POS?;REF?;:ACQ:SRAT?",
            std::string("TIM:REF LEFT;RANG ") + range + ";POS " + position,
            "ACQ:POIN AUTO;SRAT MAX",
            "ACQ:SRAT?",
            std::string(":ACQ:POIN AUTO;SRAT ") + rate,
            ":ACQ:SRAT?",
            std::string(":ACQ:POIN ") + points + ";SRAT " + taken};
}

// The fence of a "nothing was sent" check sees a command that has no reply to wait for, and
// leaves itself out.
TEST_F(AcquisitionOverSocket, FenceSeesACommandWithoutReply) {
    ASSERT_EQ(scope->PrintfNoPoll("ACQ:COUN 4"), S_OK);
    EXPECT_EQ(Sent(), (Log{"ACQ:COUN 4"}));
    EXPECT_TRUE(Sent().empty());
}

TEST_F(AcquisitionOverSocket, RecordReadFromTheTimeBase) {
    // After a reset: 5 ms centred on the trigger at 1 MSa/s.
    double t = 0, s = 0;
    LONG n = 0;
    ASSERT_EQ(acquisition->get_TimePerRecord(&t), S_OK) << ErrorText();
    ASSERT_EQ(acquisition->get_NumberOfPointsMin(&n), S_OK) << ErrorText();
    ASSERT_EQ(acquisition->get_StartTime(&s), S_OK) << ErrorText();
    EXPECT_DOUBLE_EQ(t, 5e-3);
    EXPECT_EQ(n, 5000);
    EXPECT_DOUBLE_EQ(s, -2.5e-3);
    EXPECT_EQ(Messages(), (Log{kReadRecord[0], kReadRecord[0], kReadRecord[0]}));

    const struct {
        const char* timeBase;
        double start;
    } references[] = {{":TIM:REF LEFT;POS 1e-4", 1e-4},
                      {":TIM:REF CENT;POS 1e-4", 1e-4 - 2.5e-3},
                      {":TIM:REF RIGH;POS 1e-4", 1e-4 - 5e-3}};
    for (const auto& r : references) {
        SCOPED_TRACE(r.timeBase);
        Send(r.timeBase);
        ASSERT_EQ(acquisition->get_StartTime(&s), S_OK) << ErrorText();
        EXPECT_NEAR(s, r.start, 1e-15);
        EXPECT_EQ(Messages(), kReadRecord);
    }

    LONG length = 0;
    ASSERT_EQ(acquisition->get_RecordLength(&length), S_OK) << ErrorText();
    EXPECT_EQ(length, 5000);
    EXPECT_EQ(Messages(), (Log{":WAV:SOUR?", ":CHAN1:DISP?", "WAV:POIN?"}));

    double rate = 0;
    ASSERT_EQ(acquisition->get_SampleRate(&rate), S_OK) << ErrorText();
    EXPECT_DOUBLE_EQ(rate, 1e6);
    EXPECT_EQ(Messages(), (Log{"WAV:XINC?"}));
    ASSERT_TRUE(sim->Preset("WAV:XINC", "0"));
    ASSERT_EQ(acquisition->get_SampleRate(&rate), S_OK) << ErrorText();
    EXPECT_EQ(rate, 0.0);
}

// 1 s at 4 GSa/s is 4e9 points, more than 32 bits hold: the count is refused, the rest of the
// record still reads, and a new time per record configures a record that fits.
TEST_F(AcquisitionOverSocket, PointCountsBeyond32BitsAreRefused) {
    Send(":TIM:RANG 1;:ACQ:POIN 1000;:ACQ:SRAT 4e9");
    LONG n = 7;
    EXPECT_EQ(acquisition->get_NumberOfPointsMin(&n), kInvalidValue);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Invalid value (4000000000) for method "
                           "ReadAcquisitionRecord, parameter plNumberOfPointsMin.");
    EXPECT_EQ(n, 0);
    double t = 0;
    ASSERT_EQ(acquisition->get_TimePerRecord(&t), S_OK) << ErrorText();
    EXPECT_EQ(t, 1.0);
    ASSERT_EQ(acquisition->put_TimePerRecord(1e-3), S_OK) << ErrorText();
    ASSERT_EQ(acquisition->get_NumberOfPointsMin(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 4000000);
    ExpectTimeoutKept();
}

// 500 ns at 1 MSa/s holds no whole sample: the minimum number of points is 0, as computed,
// through both interfaces, though neither setter takes 0.
TEST_F(AcquisitionOverSocket, ARecordShorterThanASampleHasNoPoints) {
    Send(":TIM:RANG 5e-7;:ACQ:SRAT 1e6");
    LONG n = 7;
    EXPECT_EQ(acquisition->get_NumberOfPointsMin(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 0);
    n = 7;
    EXPECT_EQ(ivi->get_NumberOfPointsMin(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 0);
}

TEST_F(AcquisitionOverSocket, ConfigureRecordRunsTheRecordCycleOncePerSetter) {
    ASSERT_EQ(acquisition->ConfigureRecord(1e-3, 1000, -2e-4), S_OK) << ErrorText();
    // The time per record keeps the 5000 points, the points then set the rate, and the start
    // time keeps both.
    Log expected = ConfigureMessages("0.001", "-0.0025", "5000000", "5000", "5000000");
    const Log points = ConfigureMessages("0.001", "-0.0025", "1000000", "1000", "1000000");
    const Log start = ConfigureMessages("0.001", "-0.0002", "1000000", "1000", "1000000");
    expected.insert(expected.end(), points.begin(), points.end());
    expected.insert(expected.end(), start.begin(), start.end());
    EXPECT_EQ(Messages(expected.size()), expected);
    double t = 0, s = 0;
    LONG n = 0;
    ASSERT_EQ(acquisition->get_TimePerRecord(&t), S_OK);
    ASSERT_EQ(acquisition->get_NumberOfPointsMin(&n), S_OK);
    ASSERT_EQ(acquisition->get_StartTime(&s), S_OK);
    EXPECT_DOUBLE_EQ(t, 1e-3);
    EXPECT_EQ(n, 1000);
    EXPECT_DOUBLE_EQ(s, -2e-4);
    ExpectTimeoutKept();

    // 1000 points in 1 us ask for 1 GSa/s; 10000 would need 10 GSa/s: the maximum rate is
    // taken, and the points follow from the rate the instrument reports.
    Messages();
    ASSERT_EQ(ivi->ConfigureRecord(1e-6, 1000, 0.0), S_OK) << ErrorText();
    Log log = Messages(21);
    ASSERT_EQ(log.size(), 21u);
    EXPECT_EQ(log[11], ":ACQ:POIN AUTO;SRAT 1000000000");
    EXPECT_EQ(log[13], ":ACQ:POIN 1000;SRAT 1000000000");
    ASSERT_EQ(ivi->ConfigureRecord(1e-6, 10000, 0.0), S_OK) << ErrorText();
    log = Messages(21);
    ASSERT_EQ(log.size(), 21u);
    EXPECT_EQ(log[11], ":ACQ:POIN AUTO;SRAT 4000000000");
    EXPECT_EQ(log[13], ":ACQ:POIN 4000;SRAT 4000000000");
    ExpectTimeoutKept();
}

// The record configuration against a scripted instrument, whose session time-out is 150 ms:
// the sequence runs under a time-out raised to 60 s and puts the caller's back on every way
// out; points that do not fit 32 bits are refused before they are sent.
TEST(AcquisitionScripted, RecordConfigurationTimeOutAndPointCount) {
    using test::Answer;
    const struct {
        const char* name;
        std::vector<test::ScriptStep> script;
        HRESULT result;
        const char* lastSent; // the last line the instrument received
    } cases[] = {
        {"the connection drops at the maximum rate",
         {Answer({kScriptedIdn, {kReadRecord[0], "1e-3;0;LEFT;1e9\n"}}, "ACQ:SRAT?"),
          test::Hangup()},
         E_FAIL,
         "ACQ:SRAT?"},
        {"the maximum rate comes after 400 ms",
         {Answer({kScriptedIdn, {kReadRecord[0], "1e-3;0;LEFT;1e6\n"}}, "ACQ:SRAT?"),
          test::Sleep(400ms), test::Send("1e9\n"), Answer({{":ACQ:SRAT?", "1e6\n"}}, "never sent")},
         S_OK,
         ":ACQ:POIN 2000;SRAT 1000000"},
        {"1 s at 4 GSa/s",
         {Answer({kScriptedIdn,
                  {kReadRecord[0], "+1.0E+00;0;LEFT;+4.0E+09\n"},
                  {"ACQ:SRAT?", "4e9\n"},
                  {":ACQ:SRAT?", "4e9\n"}},
                 "never sent")},
         kInvalidValue,
         ":ACQ:SRAT?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MisbehavingServer server(test::MisbehavingServer::Link::Tcp, c.script);
        ASSERT_TRUE(server.Ok());
        ScopeHolder<CQuorvelTessarionObject> scope;
        ASSERT_EQ(Initialize(*scope, server.Resource().c_str(), false, false, ""), S_OK)
            << ErrorText();
        ASSERT_EQ(scope->SetTimeout(150), S_OK);
        auto acquisition = Interface<IQuorvelTessarionAcquisition>(*scope);
        const HRESULT hr = acquisition->put_TimePerRecord(c.name[0] == '1' ? 1.0 : 2e-3);
        if (c.result == E_FAIL) {
            EXPECT_TRUE(FAILED(hr));
        } else {
            EXPECT_EQ(hr, c.result) << ErrorText();
        }
        if (c.result == kInvalidValue) {
            EXPECT_EQ(ErrorText(), "QuorvelTessarion: Invalid value (4000000000) for method "
                                   "ConfigureAcquisitionRecord, parameter NumberOfPointsMin.");
        }
        int now = 0;
        EXPECT_EQ(scope->GetTimeout(&now), S_OK);
        EXPECT_EQ(now, 150);
        // A command the driver wrote last can reach the server after the call returned.
        std::vector<std::string> lines;
        for (int i = 0; i < 200; ++i) {
            lines = server.Lines();
            if (!lines.empty() && lines.back() == c.lastSent)
                break;
            std::this_thread::sleep_for(10ms);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.lastSent);
    }
}

// A record reply whose sample rate is no finite number is refused whole, by every getter that
// reads the record, as one whose time range is not (the simulator only answers rates it can
// take, so a scripted instrument answers these).
TEST(AcquisitionScripted, RecordWithoutAFiniteSampleRateIsRefused) {
    using Getter = std::function<HRESULT(IQuorvelTessarionAcquisition&)>;
    const std::pair<const char*, Getter> getters[] = {
        {"TimePerRecord",
         [](IQuorvelTessarionAcquisition& a) {
             double t = 0;
             return a.get_TimePerRecord(&t);
         }},
        {"NumberOfPointsMin",
         [](IQuorvelTessarionAcquisition& a) {
             LONG n = 0;
             return a.get_NumberOfPointsMin(&n);
         }},
        {"StartTime",
         [](IQuorvelTessarionAcquisition& a) {
             double s = 0;
             return a.get_StartTime(&s);
         }},
    };
    for (const char* reply : {"2e-3;0;LEFT;nan", "2e-3;0;LEFT;inf", "2e-3;0;LEFT;-inf"}) {
        SCOPED_TRACE(reply);
        test::MisbehavingServer server(
            test::MisbehavingServer::Link::Tcp,
            {test::Answer({kScriptedIdn, {kReadRecord[0], std::string(reply) + "\n"}},
                          "never sent")});
        ASSERT_TRUE(server.Ok());
        ScopeHolder<CQuorvelTessarionObject> scope;
        ASSERT_EQ(Initialize(*scope, server.Resource().c_str(), false, false, ""), S_OK)
            << ErrorText();
        auto acquisition = Interface<IQuorvelTessarionAcquisition>(*scope);
        for (const auto& [name, get] : getters) {
            SCOPED_TRACE(name);
            EXPECT_EQ(get(*acquisition), kUnexpectedResponse);
            const std::string text = ErrorText();
            EXPECT_NE(text.find("Unexpected response from the instrument."), std::string::npos)
                << text;
            EXPECT_NE(text.find(reply), std::string::npos) << text;
        }
    }
}

// Acquisition type, sample mode and interpolation, one row per call with what it sends and
// reads back. The instrument reports peak detect and high resolution in its acquisition mode:
// the sample mode reads real time then, so the type can be set back to normal.
TEST_F(AcquisitionOverSocket, TypeSampleModeAndInterpolation) {
    enum Call { PutType, GetType, GetMode, GetInterpolation, PutInterpolation, Raw };
    const struct {
        Call call;
        LONG value; // put: the value; get: the value expected
        Log messages;
        HRESULT result = S_OK;
    } steps[] = {
        {GetType, 0, {":ACQ:AVER?", "ACQ:MODE?"}},
        {GetMode, 0, {"ACQ:MODE?"}},
        {GetInterpolation, 2, {"ACQ:MODE?", "ACQ:INT?"}},
        {PutType, 1, {"ACQ:MODE PDET"}},
        {GetType, 1, {":ACQ:AVER?", "ACQ:MODE?"}},
        {GetMode, 0, {"ACQ:MODE?"}},
        {GetInterpolation, 2, {"ACQ:MODE?", "ACQ:INT?"}},
        {PutInterpolation, 1, {"ACQ:INT OFF"}},
        {GetInterpolation, 1, {"ACQ:MODE?", "ACQ:INT?"}},
        {PutType, 0, {"ACQ:MODE?", "ACQ:MODE RTIM;AVER OFF"}},
        {GetType, 0, {":ACQ:AVER?", "ACQ:MODE?"}},
        {PutType, 2, {"ACQ:MODE HRES;AVER OFF"}},
        {GetMode, 0, {"ACQ:MODE?"}},
        {GetType, 2, {":ACQ:AVER?", "ACQ:MODE?"}},
        {PutType, 4, {"ACQ:MODE RTIM;:ACQ:AVER ON"}},
        {GetType, 4, {":ACQ:AVER?"}},
        {PutType, 0, {"ACQ:MODE?", "ACQ:MODE RTIM;AVER OFF"}},
        // Equivalent time: no interpolation, which sine(x)/x sets after leaving it.
        {Raw, 0, {"ACQ:MODE ETIM"}},
        {GetMode, 1, {"ACQ:MODE?"}},
        {GetType, 0, {":ACQ:AVER?", "ACQ:MODE?"}},
        {GetInterpolation, 1, {"ACQ:MODE?"}},
        {PutType, 0, {"ACQ:MODE?", "ACQ:AVER OFF"}},
        {PutInterpolation, 2, {"ACQ:MODE?", ":ACQ:MODE RTIM", "ACQ:INT ON"}},
        {GetMode, 0, {"ACQ:MODE?"}},
        {GetInterpolation, 2, {"ACQ:MODE?", "ACQ:INT?"}},
        // Refused before anything is sent.
        {PutInterpolation, 3, {}, kEnumValueNotSupported},
        {PutInterpolation, 4, {}, kInvalidValue},
        {PutType, 3, {}, kInvalidValue},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(::testing::Message()
                     << s.call << " " << s.value << " " << ::testing::PrintToString(s.messages));
        HRESULT hr = S_OK;
        LONG got = -1;
        switch (s.call) {
        case PutType:
            hr = acquisition->put_Type(static_cast<QuorvelTessarionAcquisitionTypeEnum>(s.value));
            break;
        case GetType: {
            QuorvelTessarionAcquisitionTypeEnum v{};
            hr = acquisition->get_Type(&v);
            got = v;
            break;
        }
        case GetMode: {
            QuorvelTessarionSampleModeEnum v{};
            hr = acquisition->get_SampleMode(&v);
            got = v;
            break;
        }
        case GetInterpolation: {
            QuorvelTessarionInterpolationEnum v{};
            hr = acquisition->get_Interpolation(&v);
            got = v;
            break;
        }
        case PutInterpolation:
            hr = acquisition->put_Interpolation(
                static_cast<QuorvelTessarionInterpolationEnum>(s.value));
            break;
        case Raw:
            hr = scope->Printf(s.messages[0].c_str());
            break;
        }
        EXPECT_EQ(hr, s.result) << ErrorText();
        if (s.call == GetType || s.call == GetMode || s.call == GetInterpolation) {
            EXPECT_EQ(got, s.value);
        }
        EXPECT_EQ(Messages(s.messages.size()), s.messages);
    }
}

TEST_F(AcquisitionOverSocket, AveragesAndEnvelopes) {
    ASSERT_EQ(acquisition->put_NumberOfAverages(64), S_OK) << ErrorText();
    LONG n = 0;
    ASSERT_EQ(acquisition->get_NumberOfAverages(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 64);
    ASSERT_EQ(ivi->put_NumberOfAverages(128), S_OK) << ErrorText();
    ASSERT_EQ(ivi->get_NumberOfAverages(&n), S_OK) << ErrorText();
    EXPECT_EQ(n, 128);
    EXPECT_EQ(Messages(4), (Log{"ACQ:COUN 64", "ACQ:COUN?", "ACQ:COUN 128", "ACQ:COUN?"}));

    EXPECT_EQ(acquisition->get_NumberOfEnvelopes(&n), kFeatureNotSupported);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: This feature is not supported: "
                           "Acquisition_get_NumberOfEnvelopes");
    EXPECT_EQ(acquisition->put_NumberOfEnvelopes(2), kFeatureNotSupported);
    EXPECT_EQ(ivi->get_NumberOfEnvelopes(&n), kPropertyNotSupported);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Does not support this class-compliant feature: "
                           "property Acquisition_get_NumberOfEnvelopes.");
    EXPECT_EQ(ivi->put_NumberOfEnvelopes(2), kPropertyNotSupported);
    EXPECT_TRUE(Sent().empty());
}

// The class-compliant interface forwards to the instrument-specific one; class values without
// a counterpart (envelope, anything out of range) are refused with nothing sent.
TEST_F(AcquisitionOverSocket, ClassCompliantValues) {
    const struct {
        LONG type;
        HRESULT result;
        Log messages;
    } types[] = {
        {3, kInvalidValue, {}},
        {7, kInvalidValue, {}},
        {-1, kInvalidValue, {}},
        {4, S_OK, {"ACQ:MODE RTIM;:ACQ:AVER ON"}},
        {0, S_OK, {"ACQ:MODE?", "ACQ:MODE RTIM;AVER OFF"}},
    };
    for (const auto& t : types) {
        SCOPED_TRACE(t.type);
        EXPECT_EQ(ivi->put_Type(static_cast<IviScopeAcquisitionTypeEnum>(t.type)), t.result);
        EXPECT_EQ(Messages(t.messages.size()), t.messages);
    }
    EXPECT_EQ(ivi->put_Type(IviScopeAcquisitionTypeEnvelope), kInvalidValue);
    EXPECT_EQ(ErrorText(), "QuorvelTessarion: Invalid value (IviScopeAcquisitionTypeEnvelope) "
                           "for method Acquisition_put_Type, parameter val.");
    EXPECT_EQ(ivi->put_Type(static_cast<IviScopeAcquisitionTypeEnum>(7)), kInvalidValue);
    EXPECT_EQ(ErrorText(),
              "QuorvelTessarion: Invalid value (7) for method put_Type, parameter val.");
    EXPECT_EQ(ivi->put_Interpolation(static_cast<IviScopeInterpolationEnum>(7)), kInvalidValue);
    EXPECT_TRUE(Sent().empty());

    ASSERT_EQ(ivi->put_Type(IviScopeAcquisitionTypePeakDetect), S_OK) << ErrorText();
    IviScopeAcquisitionTypeEnum type{};
    IviScopeSampleModeEnum mode = IviScopeSampleModeEquivalentTime;
    IviScopeInterpolationEnum interpolation{};
    ASSERT_EQ(ivi->get_Type(&type), S_OK) << ErrorText();
    EXPECT_EQ(type, IviScopeAcquisitionTypePeakDetect);
    ASSERT_EQ(ivi->get_SampleMode(&mode), S_OK) << ErrorText();
    EXPECT_EQ(mode, IviScopeSampleModeRealTime);
    ASSERT_EQ(ivi->put_Interpolation(IviScopeInterpolationNone), S_OK) << ErrorText();
    ASSERT_EQ(ivi->get_Interpolation(&interpolation), S_OK) << ErrorText();
    EXPECT_EQ(interpolation, IviScopeInterpolationNone);
    EXPECT_EQ(ivi->put_Interpolation(IviScopeInterpolationLinear), kEnumValueNotSupported);

    double t = 0, s = 0, rate = 0;
    LONG n = 0, length = 0;
    ASSERT_EQ(ivi->ConfigureRecord(2e-3, 2000, 0.0), S_OK) << ErrorText();
    ASSERT_EQ(ivi->get_TimePerRecord(&t), S_OK);
    ASSERT_EQ(ivi->get_NumberOfPointsMin(&n), S_OK);
    ASSERT_EQ(ivi->get_StartTime(&s), S_OK);
    ASSERT_EQ(ivi->get_SampleRate(&rate), S_OK);
    ASSERT_EQ(ivi->get_RecordLength(&length), S_OK);
    EXPECT_DOUBLE_EQ(t, 2e-3);
    EXPECT_EQ(n, 2000);
    EXPECT_EQ(s, 0.0);
    EXPECT_DOUBLE_EQ(rate, 1e6);
    EXPECT_EQ(length, 2000);
    ASSERT_EQ(ivi->put_TimePerRecord(4e-3), S_OK);
    ASSERT_EQ(ivi->put_StartTime(-1e-3), S_OK);
    ASSERT_EQ(ivi->put_NumberOfPointsMin(4000), S_OK);
    ASSERT_EQ(ivi->get_StartTime(&s), S_OK);
    EXPECT_DOUBLE_EQ(s, -1e-3);
}

// Models without peak-detect or high-resolution acquisition refuse them, also when simulating.
TEST(AcquisitionModels, MissingAcquisitionTypesAreRefused) {
    for (const char* options : {"", "Simulate=true, DriverSetup=Model=QTM02254"}) {
        SCOPED_TRACE(options);
        const auto sim = StartScopeSim("QTM02254", false);
        ScopeHolder<CQuorvelTessarionObject> scope;
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, options), S_OK)
            << ErrorText();
        sim->ClearLog();
        auto acquisition = Interface<IQuorvelTessarionAcquisition>(*scope);
        if (*options) {
            // Simulated, the setter stores without reaching the implementation.
            EXPECT_EQ(acquisition->put_Type(QuorvelTessarionAcquisitionTypePeakDetect), S_OK);
            continue;
        }
        EXPECT_EQ(acquisition->put_Type(QuorvelTessarionAcquisitionTypePeakDetect),
                  kModelNotSupported);
        EXPECT_EQ(ErrorText(), "QuorvelTessarion: Instrument model does not support this "
                               "feature: QuorvelTessarionAcquisitionTypePeakDetect.");
        EXPECT_EQ(acquisition->put_Type(QuorvelTessarionAcquisitionTypeHiRes), kModelNotSupported);
        EXPECT_TRUE(SentBeforeFence(*sim, *scope).empty());
    }
}

// Simulated: ConfigureRecord reaches the three record setters, which keep the values in their
// own entries; the envelopes are refused as always.
TEST(AcquisitionSimulated, ConfigureRecordAndEnvelopes) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, "Simulate=true"), S_OK);
    auto acquisition = Interface<IQuorvelTessarionAcquisition>(*scope);
    auto ivi = Interface<IIviScopeAcquisition>(*scope);
    ASSERT_EQ(acquisition->ConfigureRecord(1e-3, 1000, -2e-4), S_OK) << ErrorText();
    double t = 0, s = 0;
    LONG n = 0;
    ASSERT_EQ(acquisition->get_TimePerRecord(&t), S_OK);
    ASSERT_EQ(acquisition->get_NumberOfPointsMin(&n), S_OK);
    ASSERT_EQ(acquisition->get_StartTime(&s), S_OK);
    EXPECT_EQ(t, 1e-3);
    EXPECT_EQ(n, 1000);
    EXPECT_EQ(s, -2e-4);
    // The class-compliant entries are apart from them.
    ASSERT_EQ(ivi->get_TimePerRecord(&t), S_OK);
    EXPECT_EQ(t, 1e-6);
    EXPECT_EQ(acquisition->get_NumberOfEnvelopes(&n), kFeatureNotSupported);
    EXPECT_EQ(ivi->put_NumberOfEnvelopes(1), kPropertyNotSupported);
}

} // namespace
} // namespace qv::testing
