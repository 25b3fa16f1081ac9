// Digitizing and waveform transfer.
//
// The record: TIM:RANG wide, starting at TIM:POS minus the reference's share of the range
// (LEFT 0, CENT 1/2, RIGH 1), ACQ:SRAT samples per second (lowered when the record would not
// fit the memory), ACQ:POIN points or, with AUTO, range x rate.
//
// Codes: WORD: signed 16 bits, 50000 codes over the full screen (YINC = range/50000), YREF 0,
// YOR the channel offset, clipped to -31000..31000 (4.96 divisions from the centre); 31232
// (0x7A00) marks an invalid sample. BYTE: YINC = range/200, YREF 128, YOR the offset, clipped
// to 1..255; 0 marks an invalid sample. ASC: values in volts, 9.9e+37 for an invalid sample.
// Peak detect sends a pair of codes per point, minimum first. A pod sends one byte per point,
// bit k being input 8(p-1)+k (a WORD holds it in its low byte).
#include "ScpiEngine.h"

#include <algorithm>
#include <cmath>

namespace qv::sim {

namespace {

// Describes how a transfer format turns volts into integer codes and back: volts = (code - yref) *
// yinc + yorigin. Codes are held within lowest..highest, and invalid is the code sent for a sample
// that has no data.
struct Scale {
    double yinc;
    double yorigin;
    int yref;
    int lowest;
    int highest;
    int invalid;
};

constexpr int kWordInvalid = 31232;
constexpr int kWordClip = 31000;
constexpr double kWordCodesPerScreen = 50000;
constexpr double kByteCodesPerScreen = 200;
constexpr double kAsciiInvalid = 9.9e37;
// This is the largest data block a transfer sends, 64 MiB. The test pattern is clamped to it, and
// ASCII data is cut back to it.
constexpr std::size_t kMaxBlockBytes = 64u << 20;
// This is the most points a measurement works on (1048576). Measured thins out longer records to
// stay within it.
constexpr std::size_t kMeasurePoints = 1u << 20;

// Example: an 8 V range gives YINC 8/50000 = 1.6e-4 V per code. A sample 4 V above the offset is
// then code 25000, inside the ±31000 clip.
Scale WordScale(double range, double offset) {
    return {range / kWordCodesPerScreen, offset, 0, -kWordClip, kWordClip, kWordInvalid};
}
// Example: an 8 V range gives YINC 0.04 V, and the offset maps to code 128. So +4 V is code 228
// and -4 V is code 28; clipping at 1 keeps code 0 free for invalid samples.
Scale ByteScale(double range, double offset) {
    return {range / kByteCodesPerScreen, offset, 128, 1, 255, 0};
}
// Pod bytes are already codes. With yinc 1, yorigin 0 and yref 0, a code equals the byte's value.
constexpr Scale kPodScale{1, 0, 0, 0, 255, 0};

// Rounds to the nearest code and then clamps. The test is written as !(c > lowest) so that a NaN,
// which fails every comparison, lands on the lowest code instead of reaching the cast. Example:
// ByteScale(8, 0) with 10 V gives 250 + 128 = 378, which clamps to 255.
int Code(const Scale& s, double v) {
    const double c = std::round((v - s.yorigin) / s.yinc) + s.yref;
    if (!(c > s.lowest)) { // also NaN
        return s.lowest;
    }
    return c < s.highest ? static_cast<int>(c) : s.highest;
}

enum class Format { Byte, Word, Ascii };

// Any value other than BYTE or ASC, including an empty setting, is treated as WORD.
Format FormatOf(std::string_view f) {
    return f == "BYTE" ? Format::Byte : f == "ASC" ? Format::Ascii : Format::Word;
}

// Appends samples in the transfer format.
class CEncoder {
public:
    // Only appends to out and keeps a reference to it, so the string must outlive the encoder.
    CEncoder(Format f, bool msbFirst, const Scale& s, std::string& out)
        : m_format(f), m_msb(msbFirst), m_scale(s), m_out(out) {}

    // The free function Code is named with its namespace because the member Code hides it.
    void Volts(double v) { Code(qv::sim::Code(m_scale, v), v); }
    // Binary formats send the scale's invalid code; ASCII sends 9.9e37.
    void Invalid() { Code(m_scale.invalid, kAsciiInvalid); }
    // The volts argument is used only for ASCII; BYTE and WORD send the code alone.
    void Code(int code, double volts) {
        switch (m_format) {
        case Format::Byte:
            m_out += static_cast<char>(code & 0xFF);
            break;
        case Format::Word: {
            // Going through int16_t gives two's complement. Code -1 becomes 0xFFFF (FF FF), and
            // 31232 is sent as 7A 00 MSB first or 00 7A with LSBF.
            const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(code));
            const char hi = static_cast<char>(u >> 8);
            const char lo = static_cast<char>(u & 0xFF);
            m_out += m_msb ? hi : lo;
            m_out += m_msb ? lo : hi;
            break;
        }
        case Format::Ascii:
            // m_first persists across calls so that a comma goes only between values.
            if (!m_first) {
                m_out += ',';
            }
            m_out += FormatValue(volts, 7);
            break;
        }
        m_first = false;
    }

private:
    Format m_format;
    bool m_msb;
    Scale m_scale;
    std::string& m_out;
    bool m_first = true;
};

} // namespace

// A tripped channel reads 0 V whatever its signal. Otherwise the signal is read skew seconds
// earlier, the signal's mean is taken off under AC coupling, and the probe factor scales the
// result last.
double CScpiEngine::ChannelView::Volts(double t) const {
    if (tripped) {
        return 0;
    }
    double v = SignalValue(signal, t - skew);
    if (ac) {
        v -= mean;
    }
    return v * probe;
}

// A number outside 1..analogChannels gives a 0 V DC view with the other fields left at their
// defaults. A valid number reads CHANn settings, defaulting to range 8, offset 0, probe 1 and skew
// 0.
CScpiEngine::ChannelView CScpiEngine::Channel(int n) const {
    ChannelView v;
    if (n < 1 || n > m_config.analogChannels) {
        v.signal = {.shape = Waveshape::Dc, .amplitude = 0};
        return v;
    }
    const std::string name = "CHAN" + std::to_string(n);
    // m_signals and m_tripped are zero-based, so channel n is index n-1.
    v.signal = m_signals[static_cast<std::size_t>(n - 1)];
    v.mean = SignalMean(v.signal);
    v.ac = Setting(name + ":INP") == "AC";
    v.probe = SettingNumber(name + ":PROB", 1);
    v.skew = SettingNumber(name + ":PROB:SKEW", 0);
    v.tripped = m_tripped[static_cast<std::size_t>(n - 1)];
    v.range = SettingNumber(name + ":RANG", 8);
    v.offset = SettingNumber(name + ":OFFS", 0);
    v.displayed = SettingOn(name + ":DISP");
    return v;
}

// DIG inputs count from 0, while CHAN and POD count from 1. A pod is accepted while its first
// input (n-1)*8 exists: with 16 digital channels, POD2 is valid and POD3 is not. Anything else
// keeps SourceView's default kind, although the number is still set.
CScpiEngine::SourceView CScpiEngine::ParseSource(std::string_view keyword) const {
    const auto [prefix, n] = SplitSuffix(keyword);
    SourceView s;
    if (prefix == "CHAN" && n >= 1 && n <= m_config.analogChannels) {
        s.kind = SourceView::Analog;
    } else if (prefix == "DIG" && n >= 0 && n < m_config.digitalChannels) {
        s.kind = SourceView::Digital;
    } else if (prefix == "POD" && n >= 1 && (n - 1) * 8 < m_config.digitalChannels) {
        s.kind = SourceView::Pod;
    }
    s.number = n;
    return s;
}

// The requested rate is used unchanged unless ACQ:POIN is AUTO and the range is positive. In that
// case it is lowered so that range × rate fits the memory, which is halved under peak detect
// because each point then holds two codes.
double CScpiEngine::SampleRate(double range) const {
    const double requested = SettingNumber("ACQ:SRAT", 1e6);
    if (Setting("ACQ:POIN") != "AUTO" || range <= 0) {
        return requested;
    }
    const double memory = static_cast<double>(PeakDetect() ? kMemoryDepth / 2 : kMemoryDepth);
    return std::min(requested, memory / range);
}

// Example with the defaults (range 5 ms, POS 0, CENT, 1e6 samples per second): start is -2.5 ms
// and points is 5000. Any TIM:REF other than LEFT or RIGH takes the centre.
CScpiEngine::RecordView CScpiEngine::Record() const {
    RecordView r;
    const double range = SettingNumber("TIM:RANG", 5e-3);
    const std::string ref = Setting("TIM:REF");
    const double share = ref == "LEFT" ? 0 : ref == "RIGH" ? 1 : 0.5;
    r.start = SettingNumber("TIM:POS", 0) - share * range;
    const double rate = SampleRate(range);
    r.xinc = 1 / rate;
    const std::size_t cap = PeakDetect() ? kMemoryDepth / 2 : kMemoryDepth;
    double points = 0;
    // A numeric ACQ:POIN is taken as it stands. AUTO, or any other text, gives range × rate. Both
    // are then clamped to 1..cap, so a record never has zero points.
    if (!ParseNumber(Setting("ACQ:POIN"), points)) {
        points = std::round(range * rate);
    }
    r.points = static_cast<std::size_t>(std::clamp(points, 1.0, static_cast<double>(cap)));
    // The trigger shift is added to every sample time, in this file and in Measured.
    r.shift = Trigger().shift;
    return r;
}

// Pods and unrecognised sources keep kPodScale, giving YINC 1, YOR 0 and YREF 0. Analog sources
// use the BYTE scale for BYTE and the WORD scale otherwise, ASC included. Any unmatched field
// falls through to YREF.
std::string CScpiEngine::WaveformScale(std::string_view field) const {
    const SourceView s = ParseSource(Setting("WAV:SOUR"));
    const RecordView r = Record();
    Scale scale = kPodScale;
    if (s.kind == SourceView::Analog) {
        const ChannelView ch = Channel(s.number);
        scale = Setting("WAV:FORM") == "BYTE" ? ByteScale(ch.range, ch.offset)
                                              : WordScale(ch.range, ch.offset);
    }
    if (field == "XINC") {
        return FormatNumber(r.xinc);
    }
    if (field == "XOR") {
        return FormatNumber(r.start);
    }
    if (field == "XREF") {
        return "0";
    }
    if (field == "YINC") {
        return FormatNumber(scale.yinc);
    }
    if (field == "YOR") {
        return FormatNumber(scale.yorigin);
    }
    return FormatInteger(scale.yref); // YREF
}

CScpiEngine::Answer CScpiEngine::WaveformQuery(const Target& t) {
    // Assumes the header begins with "WAV:".
    const std::string_view field = std::string_view(t.header).substr(4); // after "WAV:"
    const SourceView s = ParseSource(Setting("WAV:SOUR"));
    const bool averaging = SettingOn("ACQ:AVER");
    const std::string mode = Setting("ACQ:MODE");
    // A pod reports DIG whatever the acquisition mode, and averaging takes precedence over peak
    // detect and high resolution.
    const std::string type = s.kind == SourceView::Pod ? "DIG"
                             : averaging               ? "AVER"
                             : mode == "PDET"          ? "PDET"
                             : mode == "HRES"          ? "HRES"
                                                       : "RAW";
    const int count = m_acquisition.AveragesDone(Conditions());
    auto text = [](std::string v) { return Answer{ReplyPart{std::move(v)}}; };
    if (field == "DATA") {
        // An analog channel that is off, with no test pattern set, answers with an empty block
        // "#10" together with error -221.
        if (s.kind == SourceView::Analog && !Channel(s.number).displayed &&
            m_store.count("WAV:POIN") == 0) {
            return {ReplyPart{"#10", true}, -221}; // nothing acquired on a channel that is off
        }
        return {WaveformData()};
    }
    if (field == "POIN") {
        return text(FormatInteger(static_cast<long long>(Record().points)));
    }
    if (field == "TYPE") {
        return text(type);
    }
    if (field == "COUN") {
        return text(FormatInteger(count));
    }
    if (field == "PRE") {
        // format, type, points, count, XINC, XOR, XREF, YINC, YOR, YREF
        const std::string f = Setting("WAV:FORM");
        // The preamble's numeric codes are: format 0 BYTE, 1 WORD, 4 ASC; type 0 RAW or DIG, 1
        // PDET, 2 AVER, 3 HRES.
        const std::string formatCode = f == "BYTE" ? "0" : f == "ASC" ? "4" : "1";
        const std::string typeCode = type == "PDET"   ? "1"
                                     : type == "AVER" ? "2"
                                     : type == "HRES" ? "3"
                                                      : "0";
        return text(formatCode + "," + typeCode + "," +
                    FormatInteger(static_cast<long long>(Record().points)) + "," +
                    FormatInteger(count) + "," + WaveformScale("XINC") + "," +
                    WaveformScale("XOR") + ",0," + WaveformScale("YINC") + "," +
                    WaveformScale("YOR") + "," + WaveformScale("YREF"));
    }
    return text(WaveformScale(field));
}

ReplyPart CScpiEngine::WaveformData() {
    const Format format = FormatOf(Setting("WAV:FORM"));
    ReplyPart part{{}, true};
    std::string data;
    // A stored WAV:POIN replaces the signal with a test pattern. Its byte count is the points
    // value times 2 for WORD (otherwise times 1), clamped to 0..64 MiB. Example: 300 WORD points
    // give 600 bytes 0..255, 0..87. An unparsable value leaves n at 0 and gives an empty block.
    if (const auto it = m_store.find("WAV:POIN"); it != m_store.end()) {
        // The transport test pattern: byte i is i mod 256.
        double n = 0;
        ParseNumber(it->second, n);
        const std::size_t length = static_cast<std::size_t>(std::clamp(
            n * (format == Format::Word ? 2 : 1), 0.0, static_cast<double>(kMaxBlockBytes)));
        data.resize(length);
        for (std::size_t i = 0; i < length; ++i) {
            data[i] = static_cast<char>(i & 0xFF);
        }
        part.bytes = BlockHeader(length) + data;
        return part;
    }
    const SourceView s = ParseSource(Setting("WAV:SOUR"));
    const RecordView r = Record();
    // Any value but LSBF sends the most significant byte first.
    const bool msb = Setting("WAV:BYT") != "LSBF";
    const bool etim = EquivalentTime();
    data.reserve(std::min(kMaxBlockBytes, r.points * 4));
    if (s.kind == SourceView::Pod) {
        double thresholds[8];
        const int first = (s.number - 1) * 8;
        // The last pod may be partial. With 12 digital channels, POD2 covers DIG8..DIG11, so
        // inputs is 4, bits 4..7 stay 0, and only thresholds[0..3] are filled and read.
        const int inputs = std::min(8, m_config.digitalChannels - first);
        for (int k = 0; k < inputs; ++k) {
            thresholds[k] = SettingNumber("DIG" + std::to_string(first + k) + ":THR", 1.4);
        }
        CEncoder enc(format, msb, kPodScale, data);
        for (std::size_t i = 0; i < r.points; ++i) {
            const double t = r.start + static_cast<double>(i) * r.xinc + r.shift;
            int byte = 0;
            // An invalid sample sends byte 0. Pods ask for validity with equivalent time off.
            if (m_acquisition.SampleValid(i, false)) {
                for (int k = 0; k < inputs; ++k) {
                    byte |= DigitalBit(first + k, t, thresholds[k]) ? 1 << k : 0;
                }
            }
            // The byte is passed as both code and volts, so ASCII shows the byte's value as a
            // number.
            enc.Code(byte, byte);
        }
    } else {
        const ChannelView ch = Channel(s.number);
        const Scale scale = format == Format::Byte ? ByteScale(ch.range, ch.offset)
                                                   : WordScale(ch.range, ch.offset);
        CEncoder enc(format, msb, scale, data);
        const bool pdet = PeakDetect();
        for (std::size_t i = 0; i < r.points; ++i) {
            const double t = r.start + static_cast<double>(i) * r.xinc + r.shift;
            if (!m_acquisition.SampleValid(i, etim)) {
                enc.Invalid();
                // Under peak detect, an invalid point still takes two codes, so every point stays
                // a pair.
                if (pdet) {
                    enc.Invalid();
                }
            } else if (pdet) {
                // The extremes over the sample interval, from samples at sixteen times the rate.
                double lo = ch.Volts(t);
                double hi = lo;
                // Takes 17 samples from t through t + xinc inclusive, so each interval's end is
                // also the next interval's start.
                for (int k = 1; k <= 16; ++k) {
                    const double v = ch.Volts(t + r.xinc * k / 16);
                    lo = std::min(lo, v);
                    hi = std::max(hi, v);
                }
                enc.Volts(lo);
                enc.Volts(hi);
            } else {
                enc.Volts(ch.Volts(t));
            }
            if (data.size() > kMaxBlockBytes) {
                // Only ASCII can outgrow a block: it ends with the last whole value.
                const std::size_t comma = data.rfind(',', kMaxBlockBytes);
                data.resize(comma == std::string::npos ? 0 : comma);
                break;
            }
        }
    }
    part.bytes.reserve(data.size() + 12);
    // The header's length is taken after any truncation.
    part.bytes = BlockHeader(data.size());
    part.bytes += data;
    return part;
}

CScpiEngine::MeasureRecord CScpiEngine::Measured(SourceView source) const {
    MeasureRecord m;
    const RecordView r = Record();
    // A long record is measured on every k-th point, as few as keep it within kMeasurePoints.
    const std::size_t stride = (r.points + kMeasurePoints - 1) / kMeasurePoints;
    const std::size_t n = (r.points + stride - 1) / stride;
    m.start = r.start;
    m.xinc = r.xinc * static_cast<double>(stride);
    m.values.resize(n);
    m.valid = m_acquisition.RecordValid();
    auto timeOf = [&](std::size_t i) {
        return r.start + static_cast<double>(i * stride) * r.xinc + r.shift;
    };
    if (source.kind == SourceView::Digital) {
        const std::string name = "DIG" + std::to_string(source.number);
        const double threshold = SettingNumber(name + ":THR", 1.4);
        m.digital = true;
        // Digital values are 0 or 1 and skip the per-sample validity check. They count as valid
        // only when the record is valid and the input is displayed.
        m.valid = m.valid && SettingOn(name + ":DISP");
        for (std::size_t i = 0; i < n; ++i) {
            m.values[i] = DigitalBit(source.number, timeOf(i), threshold) ? 1 : 0;
        }
        return m;
    }
    // Pods and unrecognised sources are reported invalid, with all values 0.
    if (source.kind != SourceView::Analog) {
        m.valid = false;
        return m;
    }
    // The values a WORD transfer gives, so that what is measured is what can be fetched.
    const ChannelView ch = Channel(source.number);
    const Scale scale = WordScale(ch.range, ch.offset);
    const bool etim = EquivalentTime();
    m.valid = m.valid && ch.displayed;
    // Stops at the first invalid sample, leaving the later values at 0.
    for (std::size_t i = 0; i < n && m.valid; ++i) {
        if (!m_acquisition.SampleValid(i * stride, etim)) {
            m.valid = false;
            break;
        }
        // Example: an 8 V range, offset 0 and a 5 V sample give 31250, which clips to 31000. That
        // reads back as 4.96 V and sets clippedHigh.
        const int code = Code(scale, ch.Volts(timeOf(i)));
        m.clippedLow = m.clippedLow || code == scale.lowest;
        m.clippedHigh = m.clippedHigh || code == scale.highest;
        m.values[i] = (code - scale.yref) * scale.yinc + scale.yorigin;
    }
    return m;
}

} // namespace qv::sim
