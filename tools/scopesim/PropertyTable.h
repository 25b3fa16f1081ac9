// The instrument's headers as data: one row per header, with its value kind, its value after
// "*RST", its limits, the model features it needs and, where a query computes its answer or a
// command does more than store a value, the hook that does it. Headers in normal form (see
// ScpiSyntax.h); "<n>" stands for the suffix of a repeated keyword (CHAN<n>, DIG<n>, POD<n>).
// A header without a row is undefined (-113).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace qv::sim {

enum class ValueKind : std::uint8_t {
    Number,  // decimal number within [min, max]; MIN, MAX, DEF and `keywords` also taken
    Integer, // as Number, replies without fraction
    Bool,    // ON, OFF, 1, 0; replies 1 or 0
    Keyword, // character data in short form, one of `keywords` (any keyword when empty)
    String,  // quoted string; replies quoted
    Text,    // the parameter text as sent, replied unchanged
    Source,  // a source keyword of one of the kinds in `keywords` ("CHAN|DIG"), within the
             // model's channel counts
};

enum PropertyFlag : std::uint16_t {
    kReadOnly = 1,        // query only: a command is an undefined header
    kKeyed = 2,           // first parameter selects one of several values ("TRIG:LEV CHAN1,0.5")
    kEchoKey = 4,         // keyed reply repeats the key ("MEAS:DEF? THR" -> "THR,STAN,ALL")
    kNoStore = 8,         // commands are accepted but do not change the reply
    kCommandOnly = 16,    // an action: a query is an undefined header
    kNeedsDigital = 32,   // only on models with digital channels
    kNeedsOverload = 64,  // only on models with overload registers
    kNeedsExternal = 128, // only on models with an external trigger input
    kProbeScaled = 256,   // limits are given for a 1:1 probe and scale with the channel's probe
    kNeedsTv = 512,       // only on models with a TV trigger
    kNeedsEdgeCoupling = 1024, // only on models with edge trigger coupling modes
    // A trigger source: a model with fewer than four channels answers its external input as
    // kExternalInputOnFewerChannels (TriggerTable.h).
    kTriggerSource = 2048,
};

// What a hook does is decided by the engine; the row only names it. Query hooks compute a reply
// (a value preset through CScopeSim::Preset takes precedence); command hooks act instead of
// storing; check hooks validate a converted value and may change others after it is stored.
enum class Hook : std::uint8_t {
    None,
    // Query hooks
    FirstQuery,
    ErrorQueue = FirstQuery, // SYST:ERR?
    WaveformData,            // WAV:DATA?
    WaveformPreamble,        // WAV:PRE?
    WaveformPoints,          // WAV:POIN?
    WaveformType,            // WAV:TYPE?
    WaveformCount,           // WAV:COUN?
    WaveformScale,           // WAV:XINC?, XOR?, XREF?, YINC?, YOR?, YREF?
    SampleRate,              // ACQ:SRAT? (the rate in effect); setting it is plain
    Measurement,             // MEAS:<name>?
    StatusRegister,          // OPER?, OVLR?, TER?, AER?
    Protection,              // CHAN<n>:PROT?
    PodDisplay,              // POD<n>:DISP? (any of its channels); setting sets all eight
    PodThreshold,            // POD<n>:THR? (its first channel's); setting sets all eight
    Screen,                  // DISP:DATA?
    // Command hooks (those that also answer a query say so)
    FirstCommand,
    Acquire = FirstCommand, // RUN, STOP, SING, DIG, AUT, CDIS
    ClearProtection,        // CHAN<n>:PROT:CLE
    SetupFile,              // DISK:SAVE:SET, DISK:LOAD
    LearnString,            // SYST:SET <block>; query: the setup as a block
    Activity,               // SERV:ACT resets; query: edges and levels of the digital inputs
    Clock,                  // SYST:DATE, SYST:TIME; query: the clock (not part of the setup)
    EnableRegister,         // OPEE, OVLE (status enables survive *RST, like *ESE)
    // Check hooks
    FirstCheck,
    Probe = FirstCheck, // CHAN<n>:PROB rescales the range and offset
    Input,              // CHAN<n>:INP: the model's inputs only
    AcquireMode,        // ACQ:MODE: the model's modes; averaging off for PDET, HRES, ETIM
    Averaging,          // ACQ:AVER ON returns to real-time mode
    MeasureSources,     // MEAS:SOUR first[,second]
    MeasureDefinition,  // MEAS:DEF THR,... and MEAS:DEF DELT,...
    PatternCondition,   // TRIG:ADV:PATT:COND ENT, EXIT or RANG,<low>,<high>
    PatternLogic,       // TRIG:ADV:PATT:LOG <input>,<level>: the model's inputs, channel lists
    StateLogic,         // TRIG:ADV:STAT:LOG <input>,<level>: analog inputs but the clock
    TvLine,             // TRIG:ADV:TV:STV:LINE: a line of the field of the standard
    TvField,            // TRIG:ADV:TV:MODE and STV:FIEL keep the line within the field
    Hysteresis,         // TRIG:HYST: the keywords of the model's series
    AdvancedMode,       // TRIG:ADV:MODE: TV only on models with a TV trigger
    TriggerLevel,       // TRIG:LEV: the key (also of a query) is a trigger source of the model
};

inline bool IsQueryHook(Hook h) {
    return h >= Hook::FirstQuery && h < Hook::FirstCommand;
}
inline bool IsCommandHook(Hook h) {
    return h >= Hook::FirstCommand && h < Hook::FirstCheck;
}

struct PropertyRow {
    std::string_view header; // "CHAN<n>:RANG"; "MEAS:DEF THR": the initial value of one key
    ValueKind kind;
    std::string_view initial;
    double min = 0;
    double max = 0;
    // '|'-separated short forms. "TTL=1.4": the keyword stands for the number 1.4; "AMP=AMPERE":
    // the keyword is stored and replied as AMPERE.
    std::string_view keywords = {};
    std::uint16_t flags = 0;
    Hook hook = Hook::None;
};

// Every row: the instrument's general rows (PropertyTable.cpp), the trigger core with the edge
// and glitch triggers (TriggerRows.cpp) and the pattern, state and TV triggers
// (TriggerKindRows.cpp). A header has one row in all of them.
std::span<const PropertyRow> PropertyRows();
std::span<const PropertyRow> TriggerRows();
std::span<const PropertyRow> TriggerKindRows();

// Row makers for the tables.
namespace rows {
using F = std::uint16_t;
constexpr PropertyRow Num(std::string_view h, std::string_view v, double lo, double hi,
                          std::string_view kw = {}, F f = 0, Hook hook = Hook::None) {
    return {h, ValueKind::Number, v, lo, hi, kw, f, hook};
}
constexpr PropertyRow Int(std::string_view h, std::string_view v, double lo, double hi, F f = 0,
                          Hook hook = Hook::None) {
    return {h, ValueKind::Integer, v, lo, hi, {}, f, hook};
}
constexpr PropertyRow Bool(std::string_view h, std::string_view v, F f = 0,
                           Hook hook = Hook::None) {
    return {h, ValueKind::Bool, v, 0, 0, {}, f, hook};
}
constexpr PropertyRow Kw(std::string_view h, std::string_view v, std::string_view kw = {}, F f = 0,
                         Hook hook = Hook::None) {
    return {h, ValueKind::Keyword, v, 0, 0, kw, f, hook};
}
constexpr PropertyRow Str(std::string_view h, std::string_view v, F f = 0) {
    return {h, ValueKind::String, v, 0, 0, {}, f, Hook::None};
}
constexpr PropertyRow Txt(std::string_view h, std::string_view v, F f = 0, Hook hook = Hook::None) {
    return {h, ValueKind::Text, v, 0, 0, {}, f, hook};
}
constexpr PropertyRow Src(std::string_view h, std::string_view v, std::string_view kinds, F f = 0) {
    return {h, ValueKind::Source, v, 0, 0, kinds, f, Hook::None};
}
// A query whose answer the hook computes.
constexpr PropertyRow Query(std::string_view h, Hook hook, F f = 0) {
    return {h, ValueKind::Text, "", 0, 0, {}, static_cast<F>(kReadOnly | f), hook};
}
// A command that acts; it has no query form.
constexpr PropertyRow Action(std::string_view h, Hook hook, F f = 0) {
    return {h, ValueKind::Text, "", 0, 0, {}, static_cast<F>(kCommandOnly | f), hook};
}
// Whether every header of a table is unique.
constexpr bool Unique(std::span<const PropertyRow> table) {
    for (std::size_t i = 0; i < table.size(); ++i) {
        for (std::size_t j = i + 1; j < table.size(); ++j) {
            if (table[i].header == table[j].header) {
                return false;
            }
        }
    }
    return true;
}
} // namespace rows

// The row of a header pattern ("CHAN<n>:RANG" or "MEAS:DEF THR"); null when there is none.
const PropertyRow* FindProperty(std::string_view pattern);

// Whether `keyword` appears with "<n>" in some row (so it takes a channel suffix).
bool IsRepeatedKeyword(std::string_view keyword);

// Whether a header keyword sent as `spelled` (upper case) is `shortForm` in its short or its
// long form ("CHAN" is "CHAN" or "CHANNEL"; "CHANN" is neither).
bool IsKeywordSpelling(std::string_view shortForm, std::string_view spelled);

// Whether `value` is one of the '|'-separated `list` (the part before any '=').
bool InKeywordList(std::string_view list, std::string_view value);

// The text after '=' of `value`'s entry in `list`, or `value` itself when the entry has none;
// nothing when `value` is not in the list.
std::optional<std::string_view> KeywordMeaning(std::string_view list, std::string_view value);

} // namespace qv::sim
