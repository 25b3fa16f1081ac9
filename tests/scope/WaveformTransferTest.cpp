// Source names and waveform transfer end to end: the driver class over its VISA-COM session
// and a loopback socket to the bundled simulator (and, for a connection that drops mid-block,
// to a scripted instrument), with the simulator's message log checked where the sequence
// matters.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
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

constexpr HRESULT kInvalidAcquisitionType = MakeHResult(0x80042004u); // message 56

// Owns an array handed out by the driver.
struct Array {
    SAFEARRAY* p = nullptr;
    ~Array() {
        if (p)
            (void)SafeArrayDestroy(p);
    }
    LONG Count() const {
        LONG upper = -1;
        return p && SUCCEEDED(SafeArrayGetUBound(p, 1, &upper)) ? upper + 1 : 0;
    }
    template <class T>
    std::vector<T> Values() const {
        const T* data = p ? static_cast<const T*>(p->pvData) : nullptr;
        return data ? std::vector<T>(data, data + Count()) : std::vector<T>{};
    }
};

// What a reconstructed periodic waveform shows: its extremes, mean level and frequency (from
// the rising crossings of the mid level, interpolated between samples).
struct Shape {
    double min = 0, max = 0, mid = 0, frequency = 0;
};
Shape Analyze(const std::vector<double>& v, double xinc) {
    Shape s;
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    s.mid = (s.min + s.max) / 2;
    std::vector<double> crossings;
    for (size_t i = 1; i < v.size(); ++i)
        if (v[i - 1] < s.mid && v[i] >= s.mid)
            crossings.push_back(static_cast<double>(i - 1) +
                                (s.mid - v[i - 1]) / (v[i] - v[i - 1]));
    if (crossings.size() >= 2)
        s.frequency = static_cast<double>(crossings.size() - 1) /
                      ((crossings.back() - crossings.front()) * xinc);
    return s;
}

class WaveformOverSocket : public ::testing::Test {
protected:
    void SetUp() override {
        sim = StartScopeSim("QTZ01004D", false); // four analog and sixteen digital channels
        ASSERT_EQ(Initialize(*scope, SocketResource(*sim).c_str(), true, false, ""), S_OK)
            << ErrorText();
        ASSERT_EQ(scope->GetTimeout(&timeout), S_OK);
        ASSERT_EQ(Io().GetTerminationCharacterEnabled(&termChar), S_OK);
        ASSERT_TRUE(termChar) << "a raw socket ends replies with the termination character";
        sim->ClearLog();
    }
    IIoSession& Io() { return *scope->GetIoSession(); }
    // The messages the simulator received since the last call, once there are at least
    // `atLeast` (a command has no reply to wait for).
    Log Messages(size_t atLeast = 0) { return TakeLog(*sim, atLeast); }
    // The messages sent before a fence query, which also sees a command still on its way.
    Log Sent() { return SentBeforeFence(*sim, *scope); }
    // The session as it was before the call under test.
    void ExpectSessionRestored() {
        int now = 0;
        bool enabled = false;
        EXPECT_EQ(scope->GetTimeout(&now), S_OK);
        EXPECT_EQ(now, timeout);
        EXPECT_EQ(Io().GetTerminationCharacterEnabled(&enabled), S_OK);
        EXPECT_EQ(enabled, termChar);
    }
    void Send(const char* command) {
        ASSERT_EQ(scope->Printf(command), S_OK) << command;
        ASSERT_TRUE(sim->WaitForLog(1, 2s));
        sim->ClearLog();
    }

    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
    int timeout = 0;
    bool termChar = false;
};

TEST_F(WaveformOverSocket, SourceNamesBecomeInstrumentKeywords) {
    const struct {
        const char* name;
        const char* keyword; // null: refused with message 8
    } cases[] = {
        {"Channel1", "CHAN1"},
        {"Channel2", "CHAN2"},
        {"UserChannel2", "CHAN2"},
        {"UserChannel4", "CHAN4"},
        {"UserDigitalChannel0", "DIG0"}, // the instrument numbers its inputs from 0
        {"UserDigitalChannel15", "DIG15"},
        {"VAL_EXTERNAL", "EXT"},
        {"VAL_AUX", "AUX"},
        {"VAL_LINE", "LINE"},
        {"channel2", nullptr},
        {"UserChannel5", nullptr},
        {"Channel5", nullptr},
        {"UserDigitalChannel16", nullptr},
        {"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComBSTR name(c.name);
        CComBSTR keyword;
        const HRESULT hr = scope->VirtualToScopeSource(&name.m_str, &keyword);
        if (c.keyword) {
            ASSERT_EQ(hr, S_OK) << ErrorText();
            EXPECT_EQ(keyword.ToUtf8(), c.keyword);
            // The keyword read back is a name that translates to it again.
            CStringA back;
            EXPECT_TRUE(scope->ScopeSourceOf(scope->DriverSourceOf(CStringA(c.keyword)), &back));
            EXPECT_EQ(back, c.keyword);
        } else {
            EXPECT_EQ(hr, kInvalidValue);
            EXPECT_EQ(ErrorText(), std::string("QuorvelTessarion: Invalid value (") + c.name +
                                       ") for method VirtualToScope, parameter VirtualSource.");
            EXPECT_EQ(keyword.m_str, nullptr);
        }
    }
    CComBSTR name("Channel1");
    EXPECT_EQ(scope->VirtualToScopeSource(&name.m_str, nullptr), kNullPointer);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(WaveformOverSocket, DisplayedSourceSearch) {
    // The current source is shown: nothing is sent.
    ASSERT_EQ(scope->SelectDisplayedWaveformSource(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(), (Log{":WAV:SOUR?", ":CHAN1:DISP?"}));

    Send(":CHAN1:DISP 0;:CHAN3:DISP 1");
    ASSERT_EQ(scope->SelectDisplayedWaveformSource(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(6), (Log{":WAV:SOUR?", ":CHAN1:DISP?", ":CHAN1:DISP?", ":CHAN2:DISP?",
                                ":CHAN3:DISP?", ":WAV:SOUR CHAN3"}));

    // Nothing shown: every channel, each pod once per channel it holds, then math.
    Send(":CHAN3:DISP 0");
    EXPECT_EQ(scope->SelectDisplayedWaveformSource(), kChannelNotEnabled);
    Log expected{":WAV:SOUR?", ":CHAN3:DISP?"};
    for (int n = 1; n <= 4; ++n)
        expected.push_back(":CHAN" + std::to_string(n) + ":DISP?");
    for (int i = 0; i < 16; ++i)
        expected.push_back(":POD" + std::to_string(i / 8 + 1) + ":DISP?");
    expected.push_back(":MATH:DISP?");
    EXPECT_EQ(Messages(), expected);

    // A channel that is not shown cannot be the waveform source.
    EXPECT_EQ(scope->SelectWaveformSource("CHAN2"), kChannelNotEnabled);
    EXPECT_EQ(Messages(), (Log{":CHAN2:DISP?"}));
}

TEST_F(WaveformOverSocket, MeasurementSourcesAndTheSingleAcquisition) {
    // The pair as the instrument lists it, upper-cased and trimmed; a null out is skipped.
    ASSERT_TRUE(sim->Preset("MEAS:SOUR", " chan2 , chan3 "));
    CComBSTR first, second;
    ASSERT_EQ(scope->GetScopeMeasurementSources(&first, &second), S_OK) << ErrorText();
    EXPECT_EQ(first.ToUtf8(), "CHAN2");
    EXPECT_EQ(second.ToUtf8(), "CHAN3");
    CComBSTR only;
    ASSERT_EQ(scope->GetScopeMeasurementSources(nullptr, &only), S_OK);
    EXPECT_EQ(only.ToUtf8(), "CHAN3");
    EXPECT_EQ(Messages(), (Log{":MEAS:SOUR?", ":MEAS:SOUR?"}));

    // A missing source keeps the instrument's; the second must be a channel.
    CComBSTR source("CHAN4");
    ASSERT_EQ(scope->PutScopeMeasurementSources(&source.m_str, nullptr), S_OK) << ErrorText();
    EXPECT_EQ(Messages(2), (Log{":MEAS:SOUR?", ":MEAS:SOUR CHAN4,CHAN3"}));
    CComBSTR notChannel("DIG3");
    EXPECT_EQ(scope->PutScopeMeasurementSources(&source.m_str, &notChannel.m_str), kInvalidValue);
    EXPECT_TRUE(Sent().empty());

    scope->Shadow().ContinuousAcquisition = true;
    ASSERT_EQ(scope->Digitize(), S_OK);
    EXPECT_FALSE(scope->Shadow().ContinuousAcquisition);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, 0);
    EXPECT_EQ(Messages(1), (Log{":DIG"}));
}

// Line-feed bytes in a block, counted in its raw codes.
template <class T>
size_t LineFeeds(const std::vector<T>& codes) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(codes.data());
    return static_cast<size_t>(std::count(bytes, bytes + codes.size() * sizeof(T), '\n'));
}

// The 1 kHz sine of 1 V on channel 1 and the 0 V to 1 V square wave on channel 2, read in
// words, and the sine again in bytes, come back as the signals within one quantization step,
// although every block holds line-feed bytes.
TEST_F(WaveformOverSocket, ReconstructsTheSignalsInWordsAndBytes) {
    Send(":CHAN2:DISP 1");
    const double wordStep = 8.0 / 50000; // a word code at 8 V full scale
    const struct {
        const char* source;
        double low, high, mid;
    } words[] = {{"CHAN1", -1.0, 1.0, 0.0}, {"CHAN2", 0.0, 1.0, 0.5}};
    for (const auto& w : words) {
        SCOPED_TRACE(w.source);
        Array volts;
        double x0 = 0, dx = 0;
        bool invalid = false;
        ASSERT_EQ(scope->FetchScaledWaveform(w.source, 5000, false, &volts.p, &x0, &dx, &invalid),
                  S_OK)
            << ErrorText();
        const std::string source = w.source;
        EXPECT_EQ(Messages(),
                  (Log{":" + source + ":DISP?", ":WAV:SOUR " + source, ":WAV:TYPE?",
                       ":WAV:VIEW ALL;:WAV:FORM WORD;:WAV:BYT MSBF", ":WAV:YINC?", ":WAV:YOR?",
                       ":WAV:YREF?", ":WAV:XINC?", ":WAV:XOR?", ":WAV:DATA?"}));
        // The reset time base: 5 ms at 1 MSa/s, centred on the trigger.
        EXPECT_EQ(volts.Count(), 5000);
        EXPECT_DOUBLE_EQ(dx, 1e-6);
        EXPECT_DOUBLE_EQ(x0, -2.5e-3);
        EXPECT_FALSE(invalid);
        const Shape s = Analyze(volts.Values<double>(), dx);
        EXPECT_NEAR(s.min, w.low, wordStep);
        EXPECT_NEAR(s.max, w.high, wordStep);
        EXPECT_NEAR(s.mid, w.mid, wordStep);
        EXPECT_NEAR(s.frequency, 1e3, 1.0);
        ExpectSessionRestored();
    }
    {
        // The raw words hold line feeds too.
        Array raw;
        WaveformInfo info;
        ASSERT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, 5000, false), S_OK) << ErrorText();
        EXPECT_GT(LineFeeds(raw.Values<SHORT>()), 0u);
        EXPECT_DOUBLE_EQ(info.YIncrement, wordStep);
        EXPECT_EQ(info.YReference, 0);
    }

    // Bytes: a raw transfer of the digital kind, scaled with its own preamble. At 2 V full
    // scale and 0.2 V offset the sine spans codes 8 to 208, line feed included.
    Send(":CHAN1:RANG 2;:CHAN1:OFFS 0.2");
    ASSERT_EQ(scope->SelectWaveformSource("CHAN1"), S_OK);
    ASSERT_EQ(scope->SetWaveformFormat(WaveformKind::Digital), S_OK);
    WaveformInfo info;
    ASSERT_EQ(scope->GetWaveformInfo(&info), S_OK);
    EXPECT_DOUBLE_EQ(info.YIncrement, 0.01);
    EXPECT_DOUBLE_EQ(info.YOrigin, 0.2);
    EXPECT_EQ(info.YReference, 128);
    Array raw;
    ASSERT_EQ(scope->GetRawWaveform(WaveformKind::Digital, &raw.p, 5000), S_OK) << ErrorText();
    EXPECT_GT(LineFeeds(raw.Values<BYTE>()), 0u);
    Array volts;
    ASSERT_EQ(ScaleWaveform(raw.p, info, &volts.p), S_OK);
    const Shape s = Analyze(volts.Values<double>(), info.XIncrement);
    EXPECT_NEAR(s.min, -1.0, info.YIncrement);
    EXPECT_NEAR(s.max, 1.0, info.YIncrement);
    EXPECT_NEAR(s.mid, 0.0, info.YIncrement);
    EXPECT_NEAR(s.frequency, 1e3, 1.0);
    ExpectSessionRestored();
}

// A record of several pieces, scaled while it arrives, is exactly the record scaled after it
// arrived, samples the instrument did not acquire included (an equivalent-time acquisition
// fills one position in four).
TEST_F(WaveformOverSocket, ScaledWhileArrivingEqualsScaledAfterwards) {
    Send(":ACQ:POIN 300000;:ACQ:MODE ETIM;:STOP;:CDIS;:DIG");
    LONG done = 0;
    ASSERT_EQ(scope->QueryLong("*OPC?", &done, 5000), S_OK);
    Array raw;
    WaveformInfo info;
    ASSERT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, 5000, false), S_OK) << ErrorText();
    Array whole;
    bool wholeInvalid = false;
    ASSERT_EQ(ScaleWaveform(raw.p, info, &whole.p, &wholeInvalid), S_OK);
    ASSERT_TRUE(wholeInvalid);

    Array streamed;
    double x0 = 0, dx = 0;
    bool invalid = false;
    ASSERT_EQ(scope->FetchScaledWaveform("CHAN1", 5000, false, &streamed.p, &x0, &dx, &invalid),
              S_OK)
        << ErrorText();
    EXPECT_TRUE(invalid);
    EXPECT_EQ(x0, info.XOrigin);
    EXPECT_EQ(dx, info.XIncrement);
    const std::vector<double> a = whole.Values<double>();
    const std::vector<double> b = streamed.Values<double>();
    ASSERT_EQ(a.size(), 300000u);
    ASSERT_EQ(b.size(), a.size());
    size_t missing = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        ASSERT_EQ(std::isnan(a[i]), std::isnan(b[i])) << i;
        if (std::isnan(a[i]))
            ++missing;
        else
            ASSERT_EQ(a[i], b[i]) << i;
    }
    EXPECT_EQ(missing, a.size() / 4 * 3);
    ExpectSessionRestored();
}

// A caller's buffer takes the record's first values, as many as it holds, with no array made
// for the whole: the values are those of the array, bit for bit, and a sample the instrument
// did not acquire past the buffer's end still counts (the first value was acquired, the second
// was not). A record without such samples reports none.
TEST_F(WaveformOverSocket, ADestinationTakesWhatItHoldsOfTheRecord) {
    Send(":ACQ:POIN 300000;:ACQ:MODE ETIM;:STOP;:CDIS;:DIG");
    LONG done = 0;
    ASSERT_EQ(scope->QueryLong("*OPC?", &done, 5000), S_OK);
    Array whole;
    double x0 = 0, dx = 0;
    bool invalid = false;
    ASSERT_EQ(scope->FetchScaledWaveform("CHAN1", 5000, false, &whole.p, &x0, &dx, &invalid), S_OK)
        << ErrorText();
    const std::vector<double> expected = whole.Values<double>();
    ASSERT_EQ(expected.size(), 300000u);
    ASSERT_TRUE(!std::isnan(expected[0]) && std::isnan(expected[1]));

    for (const size_t size :
         {size_t{1}, size_t{150000}, size_t{299999}, size_t{300000}, size_t{600000}}) {
        SCOPED_TRACE(size);
        std::vector<double> buffer(size + 1, -12345.0);
        CWaveformDestination into(buffer.data(), size);
        Array volts;
        invalid = false;
        ASSERT_EQ(scope->FetchScaledWaveform("CHAN1", 5000, false, &volts.p, &x0, &dx, &invalid),
                  S_OK)
            << ErrorText();
        EXPECT_EQ(volts.p, nullptr);
        ASSERT_TRUE(into.Filled());
        const size_t count = std::min(size, expected.size());
        EXPECT_EQ(into.Count(), count);
        EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), count * sizeof(double)), 0);
        EXPECT_EQ(buffer[count], -12345.0);
        EXPECT_TRUE(invalid);
    }

    Send(":ACQ:MODE RTIM;:DIG");
    ASSERT_EQ(scope->QueryLong("*OPC?", &done, 5000), S_OK);
    std::vector<double> buffer(10);
    CWaveformDestination into(buffer.data(), buffer.size());
    Array volts;
    invalid = false;
    ASSERT_EQ(scope->FetchScaledWaveform("CHAN1", 5000, false, &volts.p, &x0, &dx, &invalid), S_OK)
        << ErrorText();
    EXPECT_EQ(volts.p, nullptr);
    EXPECT_EQ(into.Count(), buffer.size());
    EXPECT_FALSE(invalid);
    ExpectSessionRestored();
}

TEST_F(WaveformOverSocket, PeakDetectWaveformsComeInPairsOnlyWhenAskedFor) {
    Send(":ACQ:MODE PDET");
    Array raw;
    WaveformInfo info;
    EXPECT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, 5000, false), kInvalidAcquisitionType);
    EXPECT_EQ(raw.p, nullptr);
    EXPECT_EQ(Messages(), (Log{":CHAN1:DISP?", ":WAV:SOUR CHAN1", ":WAV:TYPE?"}));
    ExpectSessionRestored();

    ASSERT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, 5000, true), S_OK) << ErrorText();
    const std::vector<SHORT> pairs = raw.Values<SHORT>();
    ASSERT_EQ(pairs.size(), 10000u);
    for (size_t i = 0; i < pairs.size(); i += 2)
        ASSERT_LE(pairs[i], pairs[i + 1]) << i;
    ExpectSessionRestored();

    // And the reverse: pairs asked for while the instrument acquires normally.
    Send(":ACQ:MODE RTIM");
    Array normal;
    EXPECT_EQ(scope->GetWaveform("CHAN1", &normal.p, &info, 5000, true), kInvalidAcquisitionType);
    ExpectSessionRestored();
}

// A failure at any step leaves the session's time-out and termination character as they were,
// and the next transfer works.
TEST_F(WaveformOverSocket, FailuresRestoreTheSessionAndTheNextTransferWorks) {
    timeout = 200;
    ASSERT_EQ(scope->SetTimeout(timeout), S_OK);
    const struct {
        const char* name;
        sim::SimFaults faults;
        bool succeeds;
    } cases[] = {
        {"no reply: the first query times out", {.noReply = true}, false},
        // The block read waits under the raised time-out for data that never comes.
        {"truncated block", {.truncateBlockTo = 100}, false},
        {"junk before the block is skipped", {.junkBeforeBlock = "junk "}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        sim->SetFaults(c.faults);
        Array raw;
        WaveformInfo info;
        const auto start = std::chrono::steady_clock::now();
        const HRESULT hr = scope->GetWaveform("CHAN1", &raw.p, &info, 400, false);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        if (c.succeeds) {
            EXPECT_EQ(hr, S_OK) << ErrorText();
            EXPECT_EQ(raw.Count(), 5000);
        } else {
            EXPECT_TRUE(FAILED(hr));
            EXPECT_EQ(raw.p, nullptr);
        }
        ExpectSessionRestored();
        sim->SetFaults({});
        Array again;
        EXPECT_EQ(scope->GetWaveform("CHAN1", &again.p, &info, 400, false), S_OK) << ErrorText();
        EXPECT_EQ(again.Count(), 5000);
        ExpectSessionRestored();
    }
}

// A scripted instrument: a well-behaved one up to the query `until`, then the steps given.
class ScriptedWaveform : public ::testing::Test {
protected:
    static std::vector<std::pair<std::string, std::string>> Replies() {
        return {{"*IDN?", "Quorvel Technologies,QTK04004,SN1,1.0\n"},
                {":CHAN1:DISP?", "1\n"},
                {":WAV:TYPE?", "RAW\n"},
                {":WAV:YINC?", "0.01\n"},
                {":WAV:YOR?", "0.5\n"},
                {":WAV:YREF?", "0\n"},
                {":WAV:XINC?", "1e-6\n"},
                {":WAV:XOR?", "-1e-3\n"}};
    }
    // The session state before the transfer; both must be back afterwards.
    void Open(test::MisbehavingServer& server, int sessionTimeout) {
        ASSERT_TRUE(server.Ok());
        ASSERT_EQ(Initialize(*scope, server.Resource().c_str(), false, false, ""), S_OK)
            << ErrorText() << ::testing::PrintToString(server.Lines())
            << ::testing::PrintToString(server.Failures());
        ASSERT_EQ(scope->SetTimeout(sessionTimeout), S_OK);
    }
    void ExpectRestored(int sessionTimeout) {
        int now = 0;
        bool enabled = false;
        EXPECT_EQ(scope->GetTimeout(&now), S_OK);
        EXPECT_EQ(now, sessionTimeout);
        EXPECT_EQ(scope->GetIoSession()->GetTerminationCharacterEnabled(&enabled), S_OK);
        EXPECT_TRUE(enabled);
    }
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// Block "#14" followed by two words: 0x000A (a line feed) and 0x0100.
const std::string kTwoWords = std::string("#14") + std::string("\0\n\1\0", 4) + "\n";

// The session time-out is raised to the maximum time for the whole transfer (a late reply
// within it is read) and never lowered (a late block within the session's own time-out is
// read); both end where they began.
TEST_F(ScriptedWaveform, TimeOutRaisedToTheMaximumTimeAndNeverLowered) {
    const struct {
        int sessionTimeout;
        int maxTime;
    } cases[] = {{100, 2000}, {2000, 50}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sessionTimeout);
        test::MisbehavingServer server(test::MisbehavingServer::Link::Tcp,
                                       {test::Answer(Replies(), ":WAV:XOR?"), test::Sleep(300ms),
                                        test::Send("-1e-3\n"), test::ExpectLine(":WAV:DATA?"),
                                        test::Sleep(300ms), test::Send(kTwoWords)});
        Open(server, c.sessionTimeout);
        if (c.sessionTimeout < 300) {
            Array raw;
            WaveformInfo info;
            ASSERT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, c.maxTime, false), S_OK)
                << ErrorText() << ::testing::PrintToString(server.Lines())
                << ::testing::PrintToString(server.Failures());
            EXPECT_EQ(raw.Values<SHORT>(), (std::vector<SHORT>{10, 256}));
            EXPECT_DOUBLE_EQ(info.XOrigin, -1e-3);
            Array volts;
            ASSERT_EQ(ScaleWaveform(raw.p, info, &volts.p), S_OK);
            const std::vector<double> v = volts.Values<double>();
            ASSERT_EQ(v.size(), 2u);
            EXPECT_NEAR(v[0], 0.6, 1e-12);
            EXPECT_NEAR(v[1], 3.06, 1e-12);
        } else {
            Array raw;
            WaveformInfo info;
            ASSERT_EQ(scope->GetWaveform("CHAN1", &raw.p, &info, c.maxTime, false), S_OK)
                << ErrorText();
            EXPECT_EQ(raw.Count(), 2);
        }
        ExpectRestored(c.sessionTimeout);
        (void)scope->Close();
    }
}

// The connection drops in the middle of the block.
TEST_F(ScriptedWaveform, ConnectionDroppedInsideTheBlock) {
    test::MisbehavingServer server(test::MisbehavingServer::Link::Tcp,
                                   {test::Answer(Replies(), ":WAV:DATA?"),
                                    test::Send("#42000" + std::string(100, '\n')), test::Hangup()});
    Open(server, 100);
    Array raw;
    WaveformInfo info;
    EXPECT_TRUE(FAILED(scope->GetWaveform("CHAN1", &raw.p, &info, 1000, false)));
    EXPECT_EQ(raw.p, nullptr);
    ExpectRestored(100);
}

} // namespace
} // namespace qv::testing
