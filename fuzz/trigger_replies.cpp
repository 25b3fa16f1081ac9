// The driver object's trigger getters and type selections against a scripted instrument that
// answers every query with a line of the input (the identity, the options and the status
// queries excepted, so that the driver initializes as the model the input names).
//
// The input is lines: the first names the model (a "D" after it installs the digital-channel
// option), every further line is taken when it is needed, either as the next operation (by
// its name, or else by its first byte) or as the reply to the query just sent. Two oracles:
//   - a getter either fails with error text, or returns a value its own setter takes (not
//     refused as an invalid value, or as a feature or model the instrument lacks);
//   - no message the driver sends holds a number that is not finite, or names an input the
//     model lacks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "com/QuorvelTessarionObject.h"
#include "session/FakeSession.h"
#include "support/ResultCodes.h"

namespace {

using namespace qv;

// Each a different set of inputs and trigger features.
constexpr const char* kModels[] = {
    "QTR00602D", // two channels, the external input (reported as CHAN4), sixteen digital
    "QTQ00502A", // two channels and the external input
    "QTZ01004D", // four channels, sixteen digital, the TV trigger
    "QTB12004",  // four channels, no TV trigger, no edge coupling modes
    "QTM01504",  // four channels, NREJ hysteresis without noise reject
    "QTK04004",  // four channels, no edge coupling modes
    "QTV02504N", // four channels, the digital channels with the option only
};

// The input, a line at a time; past its end every line is empty.
class Lines {
public:
    explicit Lines(std::string_view text) : m_text(text) {}
    bool AtEnd() const { return m_at >= m_text.size(); }
    std::string_view Next() {
        if (AtEnd())
            return {};
        const size_t end = m_text.find('\n', m_at);
        const std::string_view line = m_text.substr(
            m_at, end == std::string_view::npos ? std::string_view::npos : end - m_at);
        m_at = end == std::string_view::npos ? m_text.size() : end + 1;
        return line;
    }

private:
    std::string_view m_text;
    size_t m_at = 0;
};

void Fail(const std::string& what) {
    std::fprintf(stderr, "trigger_replies: %s\n", what.c_str());
    __builtin_trap();
}

// The transport a scripted instrument owns, made before the session that uses it.
struct OwnTransport {
    test::FakeTransport m_io;
};

// The instrument: the session and its scripted transport are those of the session tests; every
// message the driver sends is recorded, and a query gets its reply queued.
class ScriptedInstrument final : private OwnTransport, public test::FakeSession {
public:
    std::string model;
    bool digitalOption = false;
    Lines* replies = nullptr;
    std::vector<std::string> messages;

    ScriptedInstrument() : FakeSession(m_io) {}

private:
    HRESULT Written(HRESULT hr) override {
        for (; m_seen < m_io.writes.size(); ++m_seen) {
            const test::FakeTransport::Write& w = m_io.writes[m_seen];
            m_pending += w.bytes;
            if (w.end || (!m_pending.empty() && m_pending.back() == '\n'))
                Answer(std::exchange(m_pending, {}));
        }
        return hr;
    }
    void Answer(std::string message) {
        while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
            message.pop_back();
        messages.push_back(message);
        if (message.find('?') == std::string::npos)
            return;
        std::string reply;
        if (message == "*IDN?")
            reply = "Quorvel Technologies," + model + ",QV00000001,1.00.0000";
        else if (message == "*OPT?")
            reply = digitalOption ? "DIG16" : "0";
        else if (message == "*ESR?" || message == "*OPC?")
            reply = message == "*OPC?" ? "1" : "0";
        else if (message.find("SYST:ERR?") != std::string::npos)
            reply = "0,\"No error\"";
        else
            reply = std::string(replies->Next());
        m_io.QueueReply(reply + "\n");
    }

    size_t m_seen = 0;
    std::string m_pending;
};

class FuzzScope : public CQuorvelTessarionObject {
public:
    IIoSession* GetIoSession() override { return &instrument; }
    ScriptedInstrument instrument;
};

template <class I>
CComPtr<I> Interface(FuzzScope& scope) {
    CComPtr<I> itf;
    if (FAILED(scope.QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p))) || !itf)
        Fail("no interface");
    return itf;
}

std::string Text(double v) {
    return std::to_string(v);
}
std::string Text(LONG v) {
    return std::to_string(v);
}
std::string Text(BSTR v) {
    return v ? CComBSTR(v).ToUtf8() : "(null)";
}
template <class T>
std::string Text(T v) {
    return std::to_string(static_cast<long>(v));
}

struct Op {
    const char* name;
    std::function<void(FuzzScope&)> run;
};

// A getter and its setter: what the getter answers, the setter takes back.
template <class I, class T>
Op Pair(const char* name, HRESULT (I::*get)(T*), HRESULT (I::*put)(T)) {
    return {name, [=](FuzzScope& scope) {
                CComPtr<I> itf = Interface<I>(scope);
                T value{};
                HRESULT hr = (itf->*get)(&value);
                if (FAILED(hr)) {
                    if (test::TakeError().description.empty())
                        Fail(std::string(name) + ": a getter failed without error text");
                    return;
                }
                const std::string got = Text(value);
                hr = (itf->*put)(value);
                if constexpr (std::is_same_v<T, BSTR>)
                    SysFreeString(value);
                if (hr == kInvalidValue || hr == kFeatureNotSupported || hr == kModelNotSupported)
                    Fail(std::string(name) + ": the setter refuses what the getter answered, " +
                         got + ": " + test::TakeError().description);
            }};
}

template <class I, class T>
Op Put(const char* name, HRESULT (I::*put)(T), T value) {
    return {name, [=](FuzzScope& scope) { (void)(Interface<I>(scope)->*put)(value); }};
}

Op PutSource(const char* name) {
    return {name, [=](FuzzScope& scope) {
                (void)Interface<IQuorvelTessarionTrigger>(scope)->put_Source(CComBSTR(name));
            }};
}

const std::vector<Op>& Ops() {
    using T = IQuorvelTessarionTrigger;
    using Edge = IQuorvelTessarionTriggerEdge;
    using Glitch = IQuorvelTessarionTriggerGlitch;
    using Pattern = IQuorvelTessarionTriggerPattern;
    using State = IQuorvelTessarionTriggerState;
    using Tv = IQuorvelTessarionTriggerTv;
    using Width = IQuorvelTessarionTriggerWidth;
    using C = IIviScopeTrigger;
    using CEdge = IIviScopeTriggerEdge;
    using CGlitch = IIviScopeTriggerGlitch;
    using CTv = IIviScopeTriggerTv;
    using CWidth = IIviScopeTriggerWidth;
    static const std::vector<Op> ops = {
        // The selections, each sending the settings kept for its kind.
        Put("Type Edge", &T::put_Type, QuorvelTessarionTriggerEdge),
        Put("Type Width", &T::put_Type, QuorvelTessarionTriggerWidth),
        Put("Type Glitch", &T::put_Type, QuorvelTessarionTriggerGlitch),
        Put("Type TV", &T::put_Type, QuorvelTessarionTriggerTV),
        Put("Type ACLine", &T::put_Type, QuorvelTessarionTriggerACLine),
        Put("Type Pattern", &T::put_Type, QuorvelTessarionTriggerPattern),
        Put("Type State", &T::put_Type, QuorvelTessarionTriggerState),
        Put("class Type Edge", &C::put_Type, IviScopeTriggerTypeEdge),
        Put("class Type Width", &C::put_Type, IviScopeTriggerTypeWidth),
        Put("class Type Glitch", &C::put_Type, IviScopeTriggerTypeGlitch),
        Put("class Type TV", &C::put_Type, IviScopeTriggerTypeTV),
        Put("class Type ACLine", &C::put_Type, IviScopeTriggerTypeACLine),
        PutSource("Channel2"),
        PutSource("Channel4"),
        PutSource("VAL_EXTERNAL"),
        PutSource("UserDigitalChannel15"),
        PutSource("VAL_LINE"),
        // The getters of the instrument-specific interfaces.
        Pair("Source", &T::get_Source, &T::put_Source),
        Pair("Level", &T::get_Level, &T::put_Level),
        Pair("Holdoff", &T::get_Holdoff, &T::put_Holdoff),
        Pair("Coupling", &T::get_Coupling, &T::put_Coupling),
        Pair("Modifier", &T::get_Modifier, &T::put_Modifier),
        Pair("Type", &T::get_Type, &T::put_Type),
        Pair("Continuous", &T::get_Continuous, &T::put_Continuous),
        Pair("Edge Slope", &Edge::get_Slope, &Edge::put_Slope),
        Pair("Glitch condition", &Glitch::get_condition, &Glitch::put_condition),
        Pair("Glitch polarity", &Glitch::get_polarity, &Glitch::put_polarity),
        Pair("Glitch Width", &Glitch::get_Width, &Glitch::put_Width),
        Pair("Pattern AnalogMask", &Pattern::get_AnalogMask, &Pattern::put_AnalogMask),
        Pair("Pattern AnalogPattern", &Pattern::get_AnalogPattern, &Pattern::put_AnalogPattern),
        Pair("Pattern DigitalMask", &Pattern::get_DigitalMask, &Pattern::put_DigitalMask),
        Pair("Pattern DigitalPattern", &Pattern::get_DigitalPattern, &Pattern::put_DigitalPattern),
        Pair("Pattern condition", &Pattern::get_condition, &Pattern::put_condition),
        Pair("State AnalogMask", &State::get_AnalogMask, &State::put_AnalogMask),
        Pair("State AnalogPattern", &State::get_AnalogPattern, &State::put_AnalogPattern),
        Pair("State DigitalMask", &State::get_DigitalMask, &State::put_DigitalMask),
        Pair("State DigitalPattern", &State::get_DigitalPattern, &State::put_DigitalPattern),
        Pair("State ClockSlope", &State::get_ClockSlope, &State::put_ClockSlope),
        Pair("State ClockSource", &State::get_ClockSource, &State::put_ClockSource),
        Pair("TV Event", &Tv::get_Event, &Tv::put_Event),
        Pair("TV LineNumber", &Tv::get_LineNumber, &Tv::put_LineNumber),
        Pair("TV polarity", &Tv::get_polarity, &Tv::put_polarity),
        Pair("TV SignalFormat", &Tv::get_SignalFormat, &Tv::put_SignalFormat),
        Pair("Width condition", &Width::get_condition, &Width::put_condition),
        Pair("Width polarity", &Width::get_polarity, &Width::put_polarity),
        Pair("Width ThresholdHigh", &Width::get_ThresholdHigh, &Width::put_ThresholdHigh),
        Pair("Width ThresholdLow", &Width::get_ThresholdLow, &Width::put_ThresholdLow),
        // The class-compliant getters, which translate what the ones above answer. Not the
        // class type: the class has no value for the pattern and state types, which it
        // answers as 0 (no type) by design.
        Pair("class Source", &C::get_Source, &C::put_Source),
        Pair("class Level", &C::get_Level, &C::put_Level),
        Pair("class Holdoff", &C::get_Holdoff, &C::put_Holdoff),
        Pair("class Coupling", &C::get_Coupling, &C::put_Coupling),
        Pair("class Modifier", &C::get_Modifier, &C::put_Modifier),
        Pair("class Continuous", &C::get_Continuous, &C::put_Continuous),
        Pair("class Edge Slope", &CEdge::get_Slope, &CEdge::put_Slope),
        Pair("class Glitch condition", &CGlitch::get_condition, &CGlitch::put_condition),
        Pair("class Glitch polarity", &CGlitch::get_polarity, &CGlitch::put_polarity),
        Pair("class Glitch Width", &CGlitch::get_Width, &CGlitch::put_Width),
        Pair("class TV Event", &CTv::get_Event, &CTv::put_Event),
        Pair("class TV LineNumber", &CTv::get_LineNumber, &CTv::put_LineNumber),
        Pair("class TV polarity", &CTv::get_polarity, &CTv::put_polarity),
        Pair("class TV SignalFormat", &CTv::get_SignalFormat, &CTv::put_SignalFormat),
        Pair("class Width condition", &CWidth::get_condition, &CWidth::put_condition),
        Pair("class Width polarity", &CWidth::get_polarity, &CWidth::put_polarity),
        Pair("class Width ThresholdHigh", &CWidth::get_ThresholdHigh, &CWidth::put_ThresholdHigh),
        Pair("class Width ThresholdLow", &CWidth::get_ThresholdLow, &CWidth::put_ThresholdLow),
    };
    return ops;
}

// The entry of `list` of that name, else the one its first byte picks.
const char* NameOf(const char* name) {
    return name;
}
const char* NameOf(const Op& op) {
    return op.name;
}
template <class List>
const auto& Named(const List& list, std::string_view name) {
    for (const auto& entry : list)
        if (name == NameOf(entry))
            return entry;
    return list[name.empty() ? 0 : static_cast<unsigned char>(name[0]) % std::size(list)];
}

// The number after a source keyword at `at`, -1 without digits.
int NumberAt(std::string_view text, size_t at) {
    int n = -1;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9' && n < 1000; ++at)
        n = (n < 0 ? 0 : n * 10) + (text[at] - '0');
    return n;
}

bool IsLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Whether a message holds a number that is not finite, or an input the model lacks.
std::string BadInSent(std::string_view message, const ModelCapabilities& model) {
    std::string lower(message);
    for (char& c : lower)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    if (lower.find("nan") != std::string::npos || lower.find("inf") != std::string::npos)
        return "a number that is not finite";
    for (size_t at = message.find("CHAN"); at != std::string_view::npos;
         at = message.find("CHAN", at + 1)) {
        const int n = NumberAt(message, at + 4);
        if (n < 1 || n > model.AnalogChannelCount)
            return "an analog channel the model lacks";
    }
    for (size_t at = message.find("DIG"); at != std::string_view::npos;
         at = message.find("DIG", at + 1)) {
        const int n = NumberAt(message, at + 3);
        if (n < 0 || n >= 16 || model.DigitalChannelCount < 1)
            return "a digital channel the model lacks";
    }
    if (message.find("POD") != std::string_view::npos)
        return "a pod";
    for (size_t at = message.find("EXT"); at != std::string_view::npos;
         at = message.find("EXT", at + 1)) {
        const bool word = (at == 0 || !IsLetter(message[at - 1])) &&
                          (at + 3 == message.size() || !IsLetter(message[at + 3]));
        if (word && !model.HasExternalTriggerInput)
            return "the external input the model lacks";
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Lines lines(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::string_view first = lines.Next();

    CComObject<FuzzScope>* scope = nullptr;
    if (FAILED(CComObject<FuzzScope>::CreateInstance(&scope)))
        return 0;
    scope->AddRef();
    ScriptedInstrument& instrument = scope->instrument;
    instrument.model = Named(kModels, first.substr(0, first.find(' ')));
    instrument.digitalOption = first.ends_with(" D");
    instrument.replies = &lines;
    if (SUCCEEDED(scope->Initialize(CComBSTR("TCPIP0::192.0.2.1::INSTR"), VARIANT_TRUE,
                                    VARIANT_FALSE, CComBSTR("QueryInstrStatus=false")))) {
        const ModelCapabilities& model = scope->Capabilities();
        const std::vector<Op>& ops = Ops();
        for (int i = 0; i < 32 && !lines.AtEnd(); ++i) {
            const std::string_view line = lines.Next();
            const Op& op = Named(ops, line);
            const size_t sent = instrument.messages.size();
            op.run(*scope);
            for (size_t m = sent; m < instrument.messages.size(); ++m)
                if (const std::string bad = BadInSent(instrument.messages[m], model); !bad.empty())
                    Fail(std::string(op.name) + " sent " + bad + ": " + instrument.messages[m]);
        }
        (void)scope->Close();
    }
    scope->Release();
    (void)SetErrorInfo(0, nullptr);
    return 0;
}
