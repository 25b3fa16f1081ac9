// The instrument's settable and readable properties as data: one row per header, with its
// value kind, its value after "*RST" and its limits. Headers in normal form (see ScpiSyntax.h);
// "<n>" stands for the suffix of a repeated keyword (CHAN<n>, DIG<n>, POD<n>).
#pragma once

#include <cstdint>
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
};

enum PropertyFlag : std::uint8_t {
    kReadOnly = 1, // query only: a command is an undefined header
    kKeyed = 2,    // first parameter selects one of several values ("TRIG:LEV CHAN1,0.5")
    kEchoKey = 4,  // keyed reply repeats the key ("MEAS:DEF? THR" -> "THR,STAN,ALL")
    kNoStore = 8,  // commands are accepted but do not change the reply
};

struct PropertyRow {
    std::string_view header; // "CHAN<n>:RANG"; "MEAS:DEF THR": the initial value of one key
    ValueKind kind;
    std::string_view initial;
    double min = 0;
    double max = 0;
    std::string_view keywords = {}; // '|'-separated short forms
    std::uint8_t flags = 0;
};

std::span<const PropertyRow> PropertyRows();

// The row of a header pattern ("CHAN<n>:RANG" or "MEAS:DEF THR"); null when there is none.
const PropertyRow* FindProperty(std::string_view pattern);

// Whether `keyword` appears with "<n>" in some row (so it takes a channel suffix).
bool IsRepeatedKeyword(std::string_view keyword);

// Whether `value` is one of the '|'-separated `list`.
bool InKeywordList(std::string_view list, std::string_view value);

} // namespace qv::sim
