#include "PropertyTable.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

namespace qv::sim {

namespace {

using K = ValueKind;

constexpr PropertyRow Num(std::string_view h, std::string_view v, double lo, double hi,
                          std::string_view kw = {}, std::uint8_t f = 0) {
    return {h, K::Number, v, lo, hi, kw, f};
}
constexpr PropertyRow Int(std::string_view h, std::string_view v, double lo, double hi,
                          std::uint8_t f = 0) {
    return {h, K::Integer, v, lo, hi, {}, f};
}
constexpr PropertyRow Bool(std::string_view h, std::string_view v) {
    return {h, K::Bool, v, 0, 0, {}, 0};
}
constexpr PropertyRow Kw(std::string_view h, std::string_view v, std::string_view kw = {},
                         std::uint8_t f = 0) {
    return {h, K::Keyword, v, 0, 0, kw, f};
}
constexpr PropertyRow Str(std::string_view h, std::string_view v) {
    return {h, K::String, v, 0, 0, {}, 0};
}
constexpr PropertyRow Txt(std::string_view h, std::string_view v, std::uint8_t f = 0) {
    return {h, K::Text, v, 0, 0, {}, f};
}
// A read-only number (waveform scaling, measurement results, register reads).
constexpr PropertyRow RoNum(std::string_view h, std::string_view v) {
    return {h, K::Text, v, 0, 0, {}, kReadOnly};
}
// A measurement result: "MEAS:VPP CHAN1" installs it on the instrument, changing nothing here.
constexpr PropertyRow Meas(std::string_view h, std::string_view v) {
    return {h, K::Text, v, 0, 0, {}, kNoStore};
}

constexpr std::uint8_t kKey = kKeyed;
constexpr std::uint8_t kKeyEcho = kKeyed | kEchoKey;

// Values after "*RST": a 4-channel instrument at 1 V/div, 100 us/div, showing a 1 kHz sine
// of 1 V amplitude on channel 1.
constexpr std::array kRows{
    // Channels
    Num("CHAN<n>:RANG", "8", 8e-3, 40),
    Num("CHAN<n>:OFFS", "0", -100, 100),
    Num("CHAN<n>:PROB", "1", 1e-4, 1e4),
    Num("CHAN<n>:PROB:SKEW", "0", -1e-7, 1e-7),
    Txt("CHAN<n>:PROB:ID", "NONE", kReadOnly),
    Kw("CHAN<n>:INP", "DC", "DC|DC50|AC|GND"),
    Kw("CHAN<n>:UNIT", "VOLT", "VOLT|AMP|WATT|UNKN"),
    Bool("CHAN<n>:DISP", "0"),
    Bool("CHAN1:DISP", "1"),
    Bool("CHAN<n>:BWL", "0"),
    Str("CHAN<n>:LAB", "\"\""),
    Int("CHAN<n>:PROT", "0", 0, 1, kReadOnly),
    Bool("DIG<n>:DISP", "0"),
    Num("DIG<n>:THR", "1.4", -8, 8, "CMOS|ECL|TTL"),
    Str("DIG<n>:LAB", "\"\""),
    Bool("POD<n>:DISP", "0"),
    Num("POD<n>:THR", "1.4", -8, 8, "CMOS|ECL|TTL"),
    Bool("FUNC:DISP", "0"),
    Bool("MATH:DISP", "0"),
    // Timebase and acquisition
    Num("TIM:RANG", "0.001", 5e-11, 200),
    Num("TIM:POS", "0", -200, 200),
    Kw("TIM:REF", "CENT", "LEFT|CENT|RIGH"),
    Num("ACQ:SRAT", "4000000000", 1, 4e9, "AUTO"),
    Num("ACQ:POIN", "4000", 16, 2e8, "AUTO"),
    Kw("ACQ:MODE", "RTIM", "RTIM|ETIM|PDET|HRES|SEGM"),
    Bool("ACQ:AVER", "0"),
    Int("ACQ:COUN", "16", 2, 65536),
    Bool("ACQ:INT", "1"),
    // Waveform transfer
    Kw("WAV:SOUR", "CHAN1"),
    Kw("WAV:FORM", "WORD", "ASC|BYTE|WORD|BIN"),
    Kw("WAV:BYT", "MSBF", "MSBF|LSBF"),
    Kw("WAV:VIEW", "MAIN", "ALL|MAIN|WIND"),
    Int("WAV:POIN", "1000", 1, 16777216, kReadOnly),
    Txt("WAV:TYPE", "RAW", kReadOnly),
    Int("WAV:COUN", "1", 1, 65536, kReadOnly),
    RoNum("WAV:XINC", "1e-06"),
    RoNum("WAV:XOR", "-0.0005"),
    RoNum("WAV:YINC", "0.00025"),
    RoNum("WAV:YOR", "0"),
    RoNum("WAV:YREF", "0"),
    // Trigger
    Kw("TRIG:MODE", "EDGE"),
    Kw("TRIG:SWE", "TRIG", "AUTO|TRIG|SING"),
    Num("TRIG:HOLD", "6e-08", 6e-8, 10),
    Num("TRIG:LEV", "0", -1000, 1000, {}, kKey),
    Kw("TRIG:HYST", "NORM", "NORM|HSEN|NREJ"),
    Kw("TRIG:EDGE:SOUR", "CHAN1"),
    Kw("TRIG:EDGE:SLOP", "POS", "POS|NEG|EITH"),
    Kw("TRIG:EDGE:COUP", "DC", "AC|DC|LFR|HFR"),
    Kw("TRIG:ADV:MODE", "PATT"),
    Txt("TRIG:ADV:PATT:COND", "ENT"),
    Kw("TRIG:ADV:PATT:LOG", "DONT", "HIGH|LOW|DONT|RIS|FALL", kKey),
    Kw("TRIG:ADV:STAT:CLOC", "CHAN1"),
    Kw("TRIG:ADV:STAT:SLOP", "POS", "POS|NEG"),
    Kw("TRIG:ADV:STAT:LOG", "DONT", "HIGH|LOW|DONT", kKey),
    Kw("TRIG:ADV:STAT:LTYP", "AND", "AND|NAND"),
    Kw("TRIG:ADV:TV:MODE", "L525"),
    Kw("TRIG:ADV:TV:STV:SOUR", "CHAN1"),
    Kw("TRIG:ADV:TV:STV:SPOL", "NEG", "POS|NEG"),
    Int("TRIG:ADV:TV:STV:FIEL", "1", 1, 2),
    Int("TRIG:ADV:TV:STV:LINE", "1", 1, 1250),
    Kw("TRIG:ADV:VIOL:MODE", "PWID"),
    Kw("TRIG:ADV:VIOL:PWID:SOUR", "CHAN1"),
    Kw("TRIG:ADV:VIOL:PWID:POL", "POS", "POS|NEG"),
    Kw("TRIG:ADV:VIOL:PWID:DIR", "GTH", "GTH|LTH"),
    Num("TRIG:ADV:VIOL:PWID:WIDT", "1e-08", 1.5e-9, 10),
    // Measurements
    Txt("MEAS:SOUR", "CHAN1,CHAN2"),
    Txt("MEAS:DEF", "", kKeyEcho),
    Txt("MEAS:DEF THR", "STAN,ALL", kKeyEcho),
    Txt("MEAS:DEF DELT", "POS,1,MIDD,POS,1,MIDD", kKeyEcho),
    Meas("MEAS:RIS", "1.2e-07"),
    Meas("MEAS:FALL", "1.2e-07"),
    Meas("MEAS:FREQ", "1000"),
    Meas("MEAS:PER", "0.001"),
    Meas("MEAS:VRMS", "0.7071"),
    Meas("MEAS:VPP", "2"),
    Meas("MEAS:VMAX", "1"),
    Meas("MEAS:VMIN", "-1"),
    Meas("MEAS:VUPP", "0.8"),
    Meas("MEAS:VLOW", "-0.8"),
    Meas("MEAS:VAV", "0"),
    Meas("MEAS:VMID", "0"),
    Meas("MEAS:NWID", "0.0005"),
    Meas("MEAS:PWID", "0.0005"),
    Meas("MEAS:DUTY", "50"),
    Meas("MEAS:VAMP", "2"),
    Meas("MEAS:AMPL", "2"),
    Meas("MEAS:OVER", "0"),
    Meas("MEAS:PRES", "0"),
    Meas("MEAS:XMAX", "0.00025"),
    Meas("MEAS:TMAX", "0.00025"),
    Meas("MEAS:XMIN", "0.00075"),
    Meas("MEAS:TMIN", "0.00075"),
    Meas("MEAS:DEL", "0"),
    Meas("MEAS:PHAS", "0"),
    Meas("MEAS:PHS", "0"),
    Meas("MEAS:VTIM", "0"),
    Meas("MEAS:TVOL", "0"),
    Meas("MEAS:TEDG", "0"),
    Meas("MEAS:TDDG", "0"),
    // Cursors, display, external input
    Kw("MARK:MODE", "OFF", "OFF|MAN|WAV|MEAS"),
    Kw("MARK:X1Y1", "CHAN1"),
    Kw("MARK:X2Y2", "CHAN1"),
    Num("MARK:X1P", "0", -1e3, 1e3),
    Num("MARK:X2P", "0", -1e3, 1e3),
    Num("MARK:Y1P", "0", -1e6, 1e6),
    Num("MARK:Y2P", "0", -1e6, 1e6),
    Bool("DISP:LAB", "0"),
    Num("DISP:PERS", "MIN", 0.1, 40, "MIN|INF"),
    Num("EXT:PROB", "1", 1e-4, 1e4),
    Kw("EXT:UNIT", "VOLT", "VOLT|AMP|WATT|UNKN"),
    Txt("EXT:PROB:ID", "NONE", kReadOnly),
    // Status registers and system
    Int("OPER", "0", 0, 65535, kReadOnly),
    Int("OPEE", "0", 0, 65535),
    Int("OVLR", "0", 0, 65535, kReadOnly),
    Int("OVLE", "0", 0, 65535),
    Int("TER", "1", 0, 1, kReadOnly),
    Int("AER", "1", 0, 1, kReadOnly),
    Txt("SERV:ACT", "0,0", kNoStore),
    Txt("SYST:DATE", "2024,1,1"),
    Txt("SYST:TIME", "12,0,0"),
    // Common queries that tests may preset
    Int("*TST", "0", -32768, 32767, kReadOnly),
    Txt("*OPT", "0", kReadOnly),
};

// Each row header is unique; a duplicate would shadow a row silently.
constexpr bool RowsUnique() {
    for (std::size_t i = 0; i < kRows.size(); ++i) {
        for (std::size_t j = i + 1; j < kRows.size(); ++j) {
            if (kRows[i].header == kRows[j].header) {
                return false;
            }
        }
    }
    return true;
}
static_assert(RowsUnique(), "duplicate property header");

} // namespace

std::span<const PropertyRow> PropertyRows() {
    return kRows;
}

const PropertyRow* FindProperty(std::string_view pattern) {
    static const std::unordered_map<std::string_view, const PropertyRow*> index = [] {
        std::unordered_map<std::string_view, const PropertyRow*> m;
        for (const PropertyRow& r : kRows) {
            m.emplace(r.header, &r);
        }
        return m;
    }();
    const auto it = index.find(pattern);
    return it == index.end() ? nullptr : it->second;
}

bool IsRepeatedKeyword(std::string_view keyword) {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> s;
        for (const PropertyRow& r : kRows) {
            std::string_view h = r.header;
            for (std::size_t p = h.find("<n>"); p != std::string_view::npos;
                 p = h.find("<n>", p + 3)) {
                std::size_t b = h.rfind(':', p);
                b = (b == std::string_view::npos) ? 0 : b + 1;
                s.insert(h.substr(b, p - b));
            }
        }
        return s;
    }();
    return names.count(keyword) != 0;
}

bool InKeywordList(std::string_view list, std::string_view value) {
    while (!list.empty()) {
        const std::size_t bar = list.find('|');
        if (list.substr(0, bar) == value) {
            return true;
        }
        if (bar == std::string_view::npos) {
            break;
        }
        list.remove_prefix(bar + 1);
    }
    return false;
}

} // namespace qv::sim
