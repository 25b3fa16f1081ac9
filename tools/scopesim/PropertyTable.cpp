/*
 * Holds the instrument's general property rows as a compile-time table and joins them, on first
 * use, with the trigger tables into one vector that serves as the single list of headers.
 * FindProperty, IsRepeatedKeyword and IsKeywordSpelling each build a lookup index on their first
 * call and reuse it afterwards. The indexes store string_views and pointers into that vector and
 * into string literals. The vector is never changed after it is built, so these stay valid for the
 * life of the program. KeywordMeaning and InKeywordList read the '|'-separated keyword lists that
 * rows carry in their `keywords` field.
 */
#include "PropertyTable.h"

#include <array>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qv::sim {

namespace {

using K = ValueKind;
using F = std::uint16_t;
using rows::Action;
using rows::Bool;
using rows::Int;
using rows::Kw;
using rows::Num;
using rows::Query;
using rows::Src;
using rows::Str;
using rows::Txt;

// A measurement: the query measures; "MEAS:VPP CHAN1" installs it on the screen, changing
// nothing here.
constexpr PropertyRow Meas(std::string_view h) {
    // Text kind with an empty initial value; kNoStore makes a command accepted without changing
    // what the query answers, and Hook::Measurement computes that answer.
    return {h, K::Text, "", 0, 0, {}, kNoStore, Hook::Measurement};
}

// Short flag names keep the table rows on one line; kKeyEcho marks the MEAS:DEF rows, whose reply
// starts with the key that was asked for.
constexpr F kKey = kKeyed;
constexpr F kKeyEcho = kKeyed | kEchoKey;
constexpr F kDig = kNeedsDigital;
constexpr F kExt = kNeedsExternal;

// Largest record: 32 Mi points (a WORD block of 64 MiB).
constexpr double kMemoryDepth = 33554432;

// Values after "*RST": every channel at 1 V/div (8 V full scale), channel 1 shown, 500 us/div
// at 1 MSa/s (a record of 5000 points), edge trigger on channel 1 at 0 V.
constexpr std::array kRows{
    // Analog channels
    Num("CHAN<n>:RANG", "8", 8e-3, 40, {}, kProbeScaled),
    Num("CHAN<n>:OFFS", "0", -100, 100, {}, kProbeScaled),
    Num("CHAN<n>:PROB", "1", 1e-4, 1e4, {}, 0, Hook::Probe),
    Num("CHAN<n>:PROB:SKEW", "0", -1e-7, 1e-7),
    Txt("CHAN<n>:PROB:ID", "NONE", kReadOnly),
    Kw("CHAN<n>:INP", "DC", "DC|DC50|AC", 0, Hook::Input),
    Kw("CHAN<n>:UNIT", "VOLT", "VOLT|AMP=AMPERE|WATT|UNKN=UNKNOWN"),
    Bool("CHAN<n>:DISP", "0"),
    Bool("CHAN1:DISP", "1"),
    Bool("CHAN<n>:BWL", "0"),
    Str("CHAN<n>:LAB", "\"\""),
    Query("CHAN<n>:PROT", Hook::Protection),
    Action("CHAN<n>:PROT:CLE", Hook::ClearProtection),
    // Digital channels and their pods of eight
    Bool("DIG<n>:DISP", "0", kDig),
    Num("DIG<n>:THR", "1.4", -8, 8, "CMOS=2.5|ECL=-1.3|TTL=1.4", kDig),
    Str("DIG<n>:LAB", "\"\"", kDig),
    Bool("POD<n>:DISP", "0", kDig | kNoStore, Hook::PodDisplay),
    Num("POD<n>:THR", "1.4", -8, 8, "CMOS=2.5|ECL=-1.3|TTL=1.4", kDig | kNoStore,
        Hook::PodThreshold),
    Bool("FUNC:DISP", "0"),
    Bool("MATH:DISP", "0"),
    // Timebase and acquisition
    Num("TIM:RANG", "0.005", 5e-11, 200),
    Num("TIM:POS", "0", -200, 200),
    Kw("TIM:REF", "CENT", "LEFT|CENT|RIGH"),
    Num("ACQ:SRAT", "1e+06", 1, 4e9, {}, 0, Hook::SampleRate),
    Num("ACQ:POIN", "AUTO", 1, kMemoryDepth, "AUTO"),
    Kw("ACQ:MODE", "RTIM", "RTIM|ETIM|PDET|HRES|SEGM", 0, Hook::AcquireMode),
    Bool("ACQ:AVER", "0", 0, Hook::Averaging),
    Int("ACQ:COUN", "16", 2, 65536),
    Bool("ACQ:INT", "1"),
    Action("RUN", Hook::Acquire),
    Action("STOP", Hook::Acquire),
    Action("SING", Hook::Acquire),
    Action("DIG", Hook::Acquire),
    Action("AUT", Hook::Acquire),
    Action("CDIS", Hook::Acquire),
    // Waveform transfer
    Src("WAV:SOUR", "CHAN1", "CHAN|POD"),
    Kw("WAV:FORM", "WORD", "ASC|BYTE|WORD"),
    Kw("WAV:BYT", "MSBF", "MSBF|LSBF"),
    Kw("WAV:VIEW", "MAIN", "ALL|MAIN|WIND"),
    Query("WAV:DATA", Hook::WaveformData),
    Query("WAV:PRE", Hook::WaveformPreamble),
    Query("WAV:POIN", Hook::WaveformPoints),
    Query("WAV:TYPE", Hook::WaveformType),
    Query("WAV:COUN", Hook::WaveformCount),
    Query("WAV:XINC", Hook::WaveformScale),
    Query("WAV:XOR", Hook::WaveformScale),
    Query("WAV:XREF", Hook::WaveformScale),
    Query("WAV:YINC", Hook::WaveformScale),
    Query("WAV:YOR", Hook::WaveformScale),
    Query("WAV:YREF", Hook::WaveformScale),
    // Measurements: the sources, the thresholds and delay edges, and the measurements
    Txt("MEAS:SOUR", "CHAN1,CHAN2", 0, Hook::MeasureSources),
    Txt("MEAS:DEF", "", kKeyEcho, Hook::MeasureDefinition),
    Txt("MEAS:DEF THR", "STAN,ALL", kKeyEcho, Hook::MeasureDefinition),
    Txt("MEAS:DEF DELT", "RIS,1,MIDD,RIS,1,MIDD", kKeyEcho, Hook::MeasureDefinition),
    Meas("MEAS:RIS"),
    Meas("MEAS:FALL"),
    Meas("MEAS:FREQ"),
    Meas("MEAS:PER"),
    Meas("MEAS:VRMS"),
    Meas("MEAS:VPP"),
    Meas("MEAS:VMAX"),
    Meas("MEAS:VMIN"),
    Meas("MEAS:VUPP"),
    Meas("MEAS:VLOW"),
    Meas("MEAS:VAV"),
    Meas("MEAS:VMID"),
    Meas("MEAS:NWID"),
    Meas("MEAS:PWID"),
    Meas("MEAS:DUTY"),
    Meas("MEAS:VAMP"),
    Meas("MEAS:AMPL"),
    Meas("MEAS:OVER"),
    Meas("MEAS:PRES"),
    Meas("MEAS:XMAX"),
    Meas("MEAS:TMAX"),
    Meas("MEAS:XMIN"),
    Meas("MEAS:TMIN"),
    Meas("MEAS:DEL"),
    Meas("MEAS:PHAS"),
    Meas("MEAS:PHS"),
    Meas("MEAS:VTIM"),
    Meas("MEAS:TVOL"),
    Meas("MEAS:TEDG"),
    Meas("MEAS:TDDG"),
    // Cursors, display, external input
    Kw("MARK:MODE", "OFF", "OFF|MAN|WAV|MEAS"),
    Src("MARK:X1Y1", "CHAN1", "CHAN|DIG|EXT"),
    Src("MARK:X2Y2", "CHAN2", "CHAN|DIG|EXT"),
    Num("MARK:X1P", "0", -1e3, 1e3),
    Num("MARK:X2P", "0", -1e3, 1e3),
    Num("MARK:Y1P", "0", -1e6, 1e6),
    Num("MARK:Y2P", "0", -1e6, 1e6),
    Bool("DISP:LAB", "0"),
    Num("DISP:PERS", "MIN", 0.1, 40, "MIN|INF"),
    Query("DISP:DATA", Hook::Screen),
    Num("EXT:PROB", "1", 1e-4, 1e4, {}, kExt),
    Kw("EXT:UNIT", "VOLT", "VOLT|AMP|WATT|UNKN", kExt),
    Txt("EXT:PROB:ID", "NONE", kReadOnly | kExt),
    // Status registers
    Query("OPER", Hook::StatusRegister),
    Int("OPEE", "0", 0, 65535, 0, Hook::EnableRegister),
    Query("OVLR", Hook::StatusRegister, kNeedsOverload),
    Int("OVLE", "0", 0, 255, kNeedsOverload, Hook::EnableRegister),
    Query("TER", Hook::StatusRegister),
    Query("AER", Hook::StatusRegister),
    // System
    Query("SYST:ERR", Hook::ErrorQueue),
    Txt("SYST:DATE", "", 0, Hook::Clock),
    Txt("SYST:TIME", "", 0, Hook::Clock),
    Txt("SYST:SET", "", 0, Hook::LearnString),
    Bool("SYST:LOCK", "0"),
    Action("DISK:SAVE:SET", Hook::SetupFile),
    Action("DISK:LOAD", Hook::SetupFile),
    Txt("SERV:ACT", "", kDig, Hook::Activity),
    // Common queries that tests may preset
    Int("*TST", "0", -32768, 32767, kReadOnly),
    Txt("*OPT", "", kReadOnly),
};

// Each row header is unique; a duplicate would shadow a row silently.
static_assert(rows::Unique(kRows), "duplicate property header");

// The long forms of the header keywords, the short form in capitals. Keywords without a long
// form (OPEE, TV, VPP, ...) are taken in their short form only.
constexpr std::string_view kLongForms[] = {
    "ACQuire",    "ACTivity",   "ADVanced",    "AERegister",  "AMPLitude",  "AUToscale",
    "AVERage",    "BWLimit",    "BYTeorder",   "CDISplay",    "CHANnel",    "CLEar",
    "CLOCk",      "CONDition",  "COUNt",       "COUPling",    "DEFine",     "DELay",
    "DIGital",    "DIGitize",   "DIRection",   "DISPlay",     "DUTYcycle",  "ERRor",
    "EXTernal",   "FALLtime",   "FIELd",       "FORMat",      "FREQuency",  "FUNCtion",
    "HOLDoff",    "HYSTeresis", "INPut",       "INTerpolate", "LABel",      "LEVel",
    "LOGic",      "LTYPe",      "MARKer",      "MEASure",     "NWIDth",     "OFFSet",
    "OPERation",  "OVERshoot",  "OVLRegister", "PATTern",     "PERiod",     "PERSistence",
    "PHASe",      "POINts",     "POLarity",    "POSition",    "PREamble",   "PREShoot",
    "PROBe",      "PROTection", "PWIDth",      "RANGe",       "REFerence",  "RISetime",
    "SERVice",    "SETup",      "SINGle",      "SLOPe",       "SOURce",     "SPOLarity",
    "SRATe",      "STATe",      "SWEep",       "SYSTem",      "TEDGe",      "TERegister",
    "THReshold",  "TIMebase",   "TRIGger",     "TVOLt",       "UNITs",      "VAMPlitude",
    "VAVerage",   "VIOLation",  "VLOWer",      "VMIDdle",     "VTIMe",      "VUPPer",
    "WAVeform",   "WIDTh",      "X1Position",  "X1Y1source",  "X2Position", "X2Y2source",
    "XINCrement", "XORigin",    "XREFerence",  "Y1Position",  "Y2Position", "YINCrement",
    "YORigin",    "YREFerence",
};

// Splits off the first entry of a '|'-separated list and advances `list` past it. For example,
// "DC|DC50|AC" yields "DC" and leaves "DC50|AC". An empty list yields an empty entry and stays
// empty.
std::string_view EntryAt(std::string_view& list) {
    const std::size_t bar = list.find('|');
    const std::string_view entry = list.substr(0, bar);
    // Without a further '|', the list becomes empty, which ends the caller's loop. With a trailing
    // '|' ("A|"), substr leaves an empty list, so no empty entry follows.
    list = bar == std::string_view::npos ? std::string_view{} : list.substr(bar + 1);
    return entry;
}

} // namespace

// The order is the general rows, then TriggerRows, then TriggerKindRows. A function-local static
// is initialised once, even when several threads make the first call together.
std::span<const PropertyRow> PropertyRows() {
    static const std::vector<PropertyRow> all = [] {
        std::vector<PropertyRow> v(kRows.begin(), kRows.end());
        for (const std::span<const PropertyRow> table : {TriggerRows(), TriggerKindRows()}) {
            v.insert(v.end(), table.begin(), table.end());
        }
        // The static_assert checks each table on its own; only this check catches one header
        // defined in two tables. If it throws, `all` stays uninitialised and the next call tries
        // again.
        if (!rows::Unique(v)) {
            throw std::logic_error("a header has rows in two tables");
        }
        return v;
    }();
    return all;
}

// Matches the header pattern exactly and case-sensitively. The caller must first bring a sent
// header into normal form ("CHAN2:RANG" becomes "CHAN<n>:RANG"). Keys view the row headers, which
// are string literals, and values point into the static vector of PropertyRows.
const PropertyRow* FindProperty(std::string_view pattern) {
    static const std::unordered_map<std::string_view, const PropertyRow*> index = [] {
        std::unordered_map<std::string_view, const PropertyRow*> m;
        for (const PropertyRow& r : PropertyRows()) {
            m.emplace(r.header, &r);
        }
        return m;
    }();
    const auto it = index.find(pattern);
    return it == index.end() ? nullptr : it->second;
}

// Collects, for every "<n>" in every header, the keyword in front of it: the text from just after
// the preceding ':' (or from the start) up to the "<n>". For example, "CHAN<n>:PROB:SKEW" adds
// "CHAN".
bool IsRepeatedKeyword(std::string_view keyword) {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> s;
        for (const PropertyRow& r : PropertyRows()) {
            std::string_view h = r.header;
            // A header may carry several "<n>"; each search resumes 3 characters on, past the
            // "<n>" just found.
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

// An empty `spelled` counts as a match. Otherwise only the exact short form or the exact full long
// form passes, so abbreviations between the two fail.
bool IsKeywordSpelling(std::string_view shortForm, std::string_view spelled) {
    if (spelled.empty() || spelled == shortForm) {
        return true;
    }
    // Maps each short form to its upper-cased long forms. It is a multimap because one short form
    // can have several long forms: "DIG" maps to both "DIGITAL" and "DIGITIZE", and either
    // spelling is accepted.
    static const std::unordered_multimap<std::string, std::string> longForms = [] {
        std::unordered_multimap<std::string, std::string> m;
        for (std::string_view l : kLongForms) {
            std::string upper;
            std::size_t capitals = 0;
            for (char c : l) {
                // The short form is the run of non-lowercase characters at the start. `capitals`
                // grows only while every character so far was non-lowercase. "CHANnel" gives 4 and
                // the short form "CHAN"; "X1Position" gives "X1P", since digits count as capitals.
                capitals += (c >= 'a' && c <= 'z') ? 0 : (upper.size() == capitals ? 1 : 0);
                upper += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
            }
            m.emplace(upper.substr(0, capitals), upper);
        }
        return m;
    }();
    // The map's key type is std::string, so the view is copied into a string for the lookup.
    const auto [from, to] = longForms.equal_range(std::string(shortForm));
    for (auto it = from; it != to; ++it) {
        if (it->second == spelled) {
            return true;
        }
    }
    return false;
}

// Returns the first entry whose part before '=' equals `value` exactly, case-sensitively. With
// "VOLT|AMP=AMPERE", "AMP" gives "AMPERE", "VOLT" gives "VOLT", and "AMPERE" gives nothing. The
// result views `list`'s storage. An empty list gives nothing.
std::optional<std::string_view> KeywordMeaning(std::string_view list, std::string_view value) {
    while (!list.empty()) {
        const std::string_view entry = EntryAt(list);
        const std::size_t eq = entry.find('=');
        // Without '=', eq is npos and the whole entry is compared.
        if (entry.substr(0, eq) == value) {
            return eq == std::string_view::npos ? entry : entry.substr(eq + 1);
        }
    }
    return std::nullopt;
}

bool InKeywordList(std::string_view list, std::string_view value) {
    return KeywordMeaning(list, value).has_value();
}

} // namespace qv::sim
