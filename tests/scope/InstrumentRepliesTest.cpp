// What the instrument answers a getter: a trigger source the model lacks, a number that is no
// finite value, a kept trigger setting its setter refuses, is an unexpected response, and
// nothing of it is kept for the commands that follow; any other value is answered as read.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "scope/TriggerSimScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// Four analog channels, no external input, no digital channels, no TV trigger.
constexpr const char* kFourChannelsOnly = "QTB12004";
// Four analog channels, no external input, sixteen digital channels, the TV trigger.
constexpr const char* kFourChannelMixed = "QTZ01004D";
// Two analog channels, the external input (reported as channel 4) and sixteen digital channels.
constexpr const char* kTwoChannelMixed = "QTR00602D";
// Four analog channels, edge coupling modes and the NREJ hysteresis, but no noise reject.
constexpr const char* kWithoutNoiseReject = "QTM01504";

class RepliesScope : public TriggerSimScope {
public:
    explicit RepliesScope(const char* model) : TriggerSimScope(model) {
        glitch = Interface<IQuorvelTessarionTriggerGlitch>(*scope);
        state = Interface<IQuorvelTessarionTriggerState>(*scope);
        width = Interface<IQuorvelTessarionTriggerWidth>(*scope);
        display = Interface<IQuorvelTessarionDisplay>(*scope);
        acquisition = Interface<IIviScopeAcquisition>(*scope);
        ivi = Interface<IIviScopeTrigger>(*scope);
    }
    // Selects a type and keeps `source` at `level` for it, the clock included.
    HRESULT Keep(LONG type, const char* source, double level) {
        HRESULT hr = trigger->put_Type(static_cast<QuorvelTessarionTriggerTypeEnum>(type));
        if (SUCCEEDED(hr) && type == QuorvelTessarionTriggerState)
            hr = state->put_ClockSource(CComBSTR(source));
        else if (SUCCEEDED(hr))
            hr = trigger->put_Source(CComBSTR(source));
        if (SUCCEEDED(hr))
            hr = trigger->put_Level(level);
        return hr;
    }
    HRESULT GetSource(std::string* name) {
        CComBSTR source;
        const HRESULT hr = trigger->get_Source(&source);
        *name = source.m_str ? source.ToUtf8() : "(null)";
        return hr;
    }
    HRESULT GetClock(std::string* name) {
        CComBSTR source;
        const HRESULT hr = state->get_ClockSource(&source);
        *name = source.m_str ? source.ToUtf8() : "(null)";
        return hr;
    }

    CComPtr<IQuorvelTessarionTriggerGlitch> glitch;
    CComPtr<IQuorvelTessarionTriggerState> state;
    CComPtr<IQuorvelTessarionTriggerWidth> width;
    CComPtr<IQuorvelTessarionDisplay> display;
    CComPtr<IIviScopeAcquisition> acquisition;
    CComPtr<IIviScopeTrigger> ivi;
};

using ReplyStep = std::function<HRESULT(RepliesScope&)>;

// Reads a source back: the getter of the kind in use, or the state clock's.
HRESULT ReadSource(RepliesScope& s) {
    std::string name;
    const HRESULT hr = s.GetSource(&name);
    EXPECT_TRUE(FAILED(hr) || name.empty()) << "answered " << name;
    return hr;
}
HRESULT ReadClock(RepliesScope& s) {
    std::string name;
    const HRESULT hr = s.GetClock(&name);
    EXPECT_TRUE(FAILED(hr) || name.empty()) << "answered " << name;
    return hr;
}
// A number read back: the caller's variable keeps what it held.
template <class Owner, class Itf>
ReplyStep ReadReplyNumber(CComPtr<Itf> Owner::*itf, HRESULT (Itf::*get)(double*)) {
    return [itf, get](RepliesScope& s) {
        double value = 0.125;
        const HRESULT hr = ((s.*itf)->*get)(&value);
        EXPECT_TRUE(FAILED(hr) || value == 0.125) << "answered " << value;
        return hr;
    };
}
HRESULT SetLevel(RepliesScope& s) {
    return s.trigger->put_Level(0.5);
}

struct ReplyCase {
    const char* model;
    LONG type;          // selected first, with Channel2 (or the model's own source) kept
    const char* header; // the query whose answer is preset
    const char* reply;
    ReplyStep get;
    ReplyStep later;     // a command that uses what was kept before (none: nothing is kept)
    Log laterSent;       // what it sends
    bool replyInMessage; // the error text quotes the reply
};

// The bad replies of every getter that reads a source or a number, each refused with the
// unexpected-response message; the command after it still uses what was kept before.
TEST(TriggerReplies, BadRepliesAreRefusedAndNothingOfThemIsKept) {
    constexpr LONG kEdge = QuorvelTessarionTriggerEdge;
    constexpr LONG kGlitch = QuorvelTessarionTriggerGlitch;
    constexpr LONG kTv = QuorvelTessarionTriggerTV;
    constexpr LONG kState = QuorvelTessarionTriggerState;
    constexpr LONG kWidth = QuorvelTessarionTriggerWidth;
    const Log level = {":TRIG:LEV CHAN2,0.5"};
    // After a refused range the width type is left, so that the next change of one threshold
    // sends the kept thresholds without reading them again. The width rows before a row that
    // changes the low one leave the high one at 5e-6.
    const auto changeThreshold = [](HRESULT (IQuorvelTessarionTriggerWidth::*put)(double),
                                    double value) -> ReplyStep {
        return [put, value](RepliesScope& s) {
            HRESULT hr = s.trigger->put_Type(QuorvelTessarionTriggerEdge);
            (void)s.Sent();
            if (SUCCEEDED(hr))
                hr = (s.width->*put)(value);
            return hr;
        };
    };
    const ReplyStep laterWidth =
        changeThreshold(&IQuorvelTessarionTriggerWidth::put_ThresholdHigh, 5e-6);
    const Log widthSent = {":TRIG:ADV:PATT:COND RANG,2e-006,5e-006",
                           ":TRIG:ADV:PATT:COND RANG,2e-006,5e-006"};
    const ReplyStep laterWidthLow =
        changeThreshold(&IQuorvelTessarionTriggerWidth::put_ThresholdLow, 2e-6);
    // Selecting the edge type again sends the kept source and level.
    const ReplyStep reselect = [](RepliesScope& s) {
        return s.trigger->put_Type(QuorvelTessarionTriggerEdge);
    };
    const Log reselected = {":TRIG:MODE EDGE", ":TRIG:EDGE:SOUR CHAN2", ":TRIG:LEV CHAN2,0.25",
                            ":TRIG:EDGE:SLOP POS"};
    // Selecting the glitch type sends the kept width, not the refused one.
    const ReplyStep glitchType = [](RepliesScope& s) {
        return s.trigger->put_Type(QuorvelTessarionTriggerGlitch);
    };
    const Log glitchSent = {":TRIG:MODE ADV;:TRIG:ADV:MODE VIOL;:TRIG:ADV:VIOL:MODE PWID",
                            ":TRIG:ADV:VIOL:PWID:SOUR CHAN2",
                            ":TRIG:LEV CHAN2,0.25",
                            ":TRIG:ADV:VIOL:PWID:DIR LTH",
                            ":TRIG:ADV:VIOL:PWID:POL POS",
                            ":TRIG:ADV:VIOL:PWID:WIDT 5e-006"};
    const ReplyStep holdoff =
        ReadReplyNumber(&RepliesScope::trigger, &IQuorvelTessarionTrigger::get_Holdoff);
    const ReplyStep glitchWidth =
        ReadReplyNumber(&RepliesScope::glitch, &IQuorvelTessarionTriggerGlitch::get_Width);
    const ReplyStep classHoldoff =
        ReadReplyNumber(&RepliesScope::ivi, &IIviScopeTrigger::get_Holdoff);
    const ReplyStep classGlitchWidth = [](RepliesScope& s) {
        CComPtr<IIviScopeTriggerGlitch> glitch = Interface<IIviScopeTriggerGlitch>(*s.scope);
        double value = 0.125;
        const HRESULT hr = glitch->get_Width(&value);
        EXPECT_TRUE(FAILED(hr) || value == 0.125) << "answered " << value;
        return hr;
    };
    const ReplyStep thresholdLow =
        ReadReplyNumber(&RepliesScope::width, &IQuorvelTessarionTriggerWidth::get_ThresholdLow);
    const ReplyStep thresholdHigh =
        ReadReplyNumber(&RepliesScope::width, &IQuorvelTessarionTriggerWidth::get_ThresholdHigh);
    const ReplyStep triggerLevel =
        ReadReplyNumber(&RepliesScope::trigger, &IQuorvelTessarionTrigger::get_Level);
    const ReplyStep classLevel = ReadReplyNumber(&RepliesScope::ivi, &IIviScopeTrigger::get_Level);
    const ReplyStep coupling = [](RepliesScope& s) {
        auto value = static_cast<QuorvelTessarionTriggerCouplingEnum>(-1);
        const HRESULT hr = s.trigger->get_Coupling(&value);
        EXPECT_TRUE(FAILED(hr) || value != QuorvelTessarionTriggerCouplingNoiseReject);
        return hr;
    };
    const ReplyStep classCoupling = [](RepliesScope& s) {
        auto value = static_cast<IviScopeTriggerCouplingEnum>(-1);
        const HRESULT hr = s.ivi->get_Coupling(&value);
        EXPECT_TRUE(FAILED(hr) || value != IviScopeTriggerCouplingNoiseReject);
        return hr;
    };
    const ReplyStep persistence =
        ReadReplyNumber(&RepliesScope::display, &IQuorvelTessarionDisplay::get_PersistTime);
    const ReplyStep timePerRecord =
        ReadReplyNumber(&RepliesScope::acquisition, &IIviScopeAcquisition::get_TimePerRecord);

    const ReplyCase cases[] = {
        // Sources the model lacks, for every kind that reads its source back.
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "CHAN9", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "CHAN5", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "CHAN0", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "DIG15", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "EXT", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kEdge, "TRIG:EDGE:SOUR", "POD1", ReadSource, SetLevel, level, true},
        {kFourChannelMixed, kEdge, "TRIG:EDGE:SOUR", "DIG16", ReadSource, SetLevel, level, true},
        {kFourChannelMixed, kEdge, "TRIG:EDGE:SOUR", "DIG05", ReadSource, SetLevel, level, true},
        {kTwoChannelMixed, kEdge, "TRIG:EDGE:SOUR", "CHAN3", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kGlitch, "TRIG:ADV:VIOL:PWID:SOUR", "CHAN9", ReadSource, SetLevel,
         level, true},
        {kFourChannelsOnly, kGlitch, "TRIG:ADV:VIOL:PWID:SOUR", "DIG15", ReadSource, SetLevel,
         level, true},
        {kFourChannelsOnly, kGlitch, "TRIG:ADV:VIOL:PWID:SOUR", "EXT", ReadSource, SetLevel, level,
         true},
        {kFourChannelMixed, kTv, "TRIG:ADV:TV:STV:SOUR", "CHAN9", ReadSource, SetLevel, level,
         true},
        {kFourChannelMixed, kTv, "TRIG:ADV:TV:STV:SOUR", "EXT", ReadSource, SetLevel, level, true},
        {kTwoChannelMixed, kTv, "TRIG:ADV:TV:STV:SOUR", "CHAN3", ReadSource, SetLevel, level, true},
        {kFourChannelsOnly, kState, "TRIG:ADV:STAT:CLOC", "CHAN9", ReadClock, SetLevel, level,
         true},
        {kFourChannelsOnly, kState, "TRIG:ADV:STAT:CLOC", "DIG15", ReadClock, SetLevel, level,
         true},
        {kFourChannelsOnly, kState, "TRIG:ADV:STAT:CLOC", "EXT", ReadClock, SetLevel, level, true},
        {kTwoChannelMixed, kState, "TRIG:ADV:STAT:CLOC", "CHAN3", ReadClock, SetLevel, level, true},
        // Numbers that are no finite value, or no width at all.
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,nan,inf", thresholdLow, laterWidth,
         widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,1e-6,inf", thresholdHigh, laterWidth,
         widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,-INF,1e-6", thresholdLow, laterWidth,
         widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,1e-6,NaN", thresholdHigh, laterWidth,
         widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,1e-6,1e999", thresholdHigh,
         laterWidth, widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,0,1e-6", thresholdLow, laterWidth,
         widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,-1e-6,1e-6", thresholdLow,
         laterWidth, widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,1e-6,0", thresholdHigh,
         laterWidthLow, widthSent, true},
        {kTwoChannelMixed, kWidth, "TRIG:ADV:PATT:COND", "RANG,1e-6,-1e-6", thresholdHigh,
         laterWidthLow, widthSent, true},
        {kTwoChannelMixed, kEdge, "TRIG:LEV CHAN2", "nan", triggerLevel, reselect, reselected,
         false},
        {kTwoChannelMixed, kEdge, "TRIG:LEV CHAN2", "inf", triggerLevel, reselect, reselected,
         false},
        {kTwoChannelMixed, kEdge, "TRIG:LEV CHAN2", "-inf", classLevel, reselect, reselected,
         false},
        {kTwoChannelMixed, kEdge, "TRIG:HOLD", "nan", holdoff, nullptr, {}, false},
        {kTwoChannelMixed, kEdge, "TRIG:HOLD", "inf", holdoff, nullptr, {}, false},
        {kTwoChannelMixed,
         kEdge,
         "TRIG:ADV:VIOL:PWID:WIDT",
         "nan",
         glitchWidth,
         nullptr,
         {},
         false},
        {kTwoChannelMixed,
         kEdge,
         "TRIG:ADV:VIOL:PWID:WIDT",
         "-inf",
         glitchWidth,
         nullptr,
         {},
         false},
        // Kept settings that their setters refuse.
        {kTwoChannelMixed, kEdge, "TRIG:HOLD", "-1e-06", holdoff, nullptr, {}, false},
        {kTwoChannelMixed, kEdge, "TRIG:HOLD", "-1", classHoldoff, nullptr, {}, false},
        {kTwoChannelMixed, kEdge, "TRIG:ADV:VIOL:PWID:WIDT", "0", glitchWidth, glitchType,
         glitchSent, false},
        {kTwoChannelMixed, kEdge, "TRIG:ADV:VIOL:PWID:WIDT", "-5e-06", classGlitchWidth, glitchType,
         glitchSent, false},
        // Noise reject on a model without it: neither its hysteresis nor the keyword.
        {kWithoutNoiseReject, kEdge, "TRIG:HYST", "NREJ", coupling, nullptr, {}, false},
        {kWithoutNoiseReject, kEdge, "TRIG:EDGE:COUP", "1", coupling, nullptr, {}, false},
        {kWithoutNoiseReject, kEdge, "TRIG:EDGE:COUP", "1", classCoupling, nullptr, {}, false},
        // The other replies the driver reads as numbers itself.
        {kTwoChannelMixed, kEdge, "DISP:PERS", "inf", persistence, nullptr, {}, true},
        {kTwoChannelMixed, kEdge, "DISP:PERS", "nan", persistence, nullptr, {}, true},
        {kTwoChannelMixed, kEdge, "TIM:RANG", "nan", timePerRecord, nullptr, {}, true},
        {kTwoChannelMixed, kEdge, "TIM:RANG", "inf", timePerRecord, nullptr, {}, true},
    };

    for (const char* model :
         {kFourChannelsOnly, kFourChannelMixed, kTwoChannelMixed, kWithoutNoiseReject}) {
        RepliesScope s(model);
        ASSERT_EQ(s.initialized, S_OK) << model << ": " << ErrorText();
        // A case that goes wrong stops alone; the next one starts from its own settings.
        auto run = [&s](const ReplyCase& c) {
            ASSERT_EQ(s.Keep(c.type, "Channel2", 0.25), S_OK) << ErrorText();
            ASSERT_TRUE(s.sim->Preset(c.header, c.reply));
            (void)s.Sent();
            EXPECT_EQ(c.get(s), kUnexpectedResponse);
            const std::string text = ErrorText();
            EXPECT_NE(text.find("Unexpected response from the instrument."), std::string::npos)
                << text;
            if (c.replyInMessage) {
                EXPECT_NE(text.find(c.reply), std::string::npos) << text;
            }
            if (c.later) {
                (void)s.Sent();
                EXPECT_EQ(c.later(s), S_OK) << ErrorText();
                EXPECT_EQ(s.Sent(), c.laterSent);
            }
        };
        for (const ReplyCase& c : cases) {
            SCOPED_TRACE(std::string(model) + " " + c.header + " " + c.reply);
            if (std::string(c.model) == model)
                run(c);
        }
    }
}

// Channel 4 read back through every kind that reads its source (or clock) back: a four-channel
// model's fourth channel, a two-channel model's external input. The driver keeps channel 1
// before, so the name can only come from the reply; the next command addresses that input.
TEST(TriggerReplies, ChannelFourReadsBackAsTheModelNamesIt) {
    struct Case {
        const char* model;
        LONG type;
        const char* header; // the query of the kind's source
        const char* name;   // what the getter answers for "CHAN4"
        const char* level;  // put_Level afterwards
    } cases[] = {
        {kFourChannelsOnly, QuorvelTessarionTriggerEdge, "TRIG:EDGE:SOUR", "Channel4",
         ":TRIG:LEV CHAN4,0.5"},
        {kFourChannelsOnly, QuorvelTessarionTriggerGlitch, "TRIG:ADV:VIOL:PWID:SOUR", "Channel4",
         ":TRIG:LEV CHAN4,0.5"},
        {kFourChannelMixed, QuorvelTessarionTriggerTV, "TRIG:ADV:TV:STV:SOUR", "Channel4",
         ":TRIG:LEV CHAN4,0.5"},
        {kFourChannelsOnly, QuorvelTessarionTriggerState, "TRIG:ADV:STAT:CLOC", "Channel4",
         ":TRIG:LEV CHAN4,0.5"},
        {kTwoChannelMixed, QuorvelTessarionTriggerEdge, "TRIG:EDGE:SOUR", "VAL_EXTERNAL",
         ":TRIG:LEV EXT,0.5"},
        {kTwoChannelMixed, QuorvelTessarionTriggerGlitch, "TRIG:ADV:VIOL:PWID:SOUR", "VAL_EXTERNAL",
         ":TRIG:LEV EXT,0.5"},
        {kTwoChannelMixed, QuorvelTessarionTriggerTV, "TRIG:ADV:TV:STV:SOUR", "VAL_EXTERNAL",
         ":TRIG:LEV EXT,0.5"},
        {kTwoChannelMixed, QuorvelTessarionTriggerState, "TRIG:ADV:STAT:CLOC", "VAL_EXTERNAL",
         ":TRIG:LEV EXT,0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.header);
        RepliesScope s(c.model);
        ASSERT_EQ(s.initialized, S_OK) << ErrorText();
        ASSERT_EQ(s.Keep(c.type, "Channel1", 0), S_OK) << ErrorText();
        ASSERT_TRUE(s.sim->Preset(c.header, "CHAN4"));
        std::string name;
        ASSERT_EQ(c.type == QuorvelTessarionTriggerState ? s.GetClock(&name) : s.GetSource(&name),
                  S_OK)
            << ErrorText();
        EXPECT_EQ(name, c.name);
        (void)s.Sent();
        ASSERT_EQ(s.trigger->put_Level(0.5), S_OK) << ErrorText();
        EXPECT_EQ(s.Sent(), Log{c.level});
    }
}

// A getter of a setting the driver does not keep answers what the instrument says, even a
// value its setter would refuse.
TEST(LimitedReplies, AValueTheSetterRefusesIsAnsweredAsRead) {
    RepliesScope s(kFourChannelsOnly);
    ASSERT_EQ(s.initialized, S_OK) << ErrorText();
    CComPtr<IQuorvelTessarionChannel> channel;
    ASSERT_EQ(
        Interface<IQuorvelTessarionChannels>(*s.scope)->get_Item(CComBSTR("Channel1"), &channel),
        S_OK)
        << ErrorText();
    CComPtr<IQuorvelTessarionAcquisition> acquisition =
        Interface<IQuorvelTessarionAcquisition>(*s.scope);
    const auto averages = [](auto& itf) {
        return [&itf](double* v) {
            LONG n = 7;
            const HRESULT hr = itf->get_NumberOfAverages(&n);
            *v = n;
            return hr;
        };
    };
    struct Case {
        const char* header;
        const char* reply;
        std::function<HRESULT(double*)> get;
        double value; // what the caller gets
    } cases[] = {
        {"CHAN1:RANG", "0", [&](double* v) { return channel->get_Range(v); }, 0},
        {"CHAN1:RANG", "-2", [&](double* v) { return channel->get_Range(v); }, -2},
        {"CHAN1:PROB", "-1", [&](double* v) { return channel->get_ProbeAttenuation(v); }, -1},
        {"CHAN1:PROB", "-2", [&](double* v) { return channel->get_ProbeAttenuation(v); }, -2},
        {"ACQ:COUN", "0", averages(acquisition), 0},
        {"ACQ:COUN", "0", averages(s.acquisition), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + " " + c.reply);
        ASSERT_TRUE(s.sim->Preset(c.header, c.reply));
        double value = 99;
        EXPECT_EQ(c.get(&value), S_OK) << ErrorText();
        EXPECT_EQ(value, c.value);
    }
}

} // namespace
} // namespace qv::testing
