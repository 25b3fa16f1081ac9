// The grammar shared by the Initialize option string and DriverSetup texts: comma-separated
// "name=value" pairs, boolean words, leading decimal integers and the DriverSetup marker.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "platform/atlstr.h"

namespace qv {

// Pairs in the order they first appear in the text; a later pair with exactly the same name
// replaces the earlier one's value in place. Names and values are trimmed, names keep their case.
using NameValueList = std::vector<std::pair<CStringA, CStringA>>;

// Every "name=value" pair of the text: a pair is a run of characters other than ',' and '='
// on each side of one '='; whatever lies between pairs is skipped.
NameValueList ParseNameValuePairs(const CStringA& text);

// "true", "VI_TRUE", "1" and "false", "VI_FALSE", "0", in any case; anything else is no word.
std::optional<bool> ParseBooleanWord(const CStringA& value);

// The leading decimal integer of the text (white space, sign, digits), 0 without digits;
// saturates at the limits of int.
int ParseLeadingInt(const CStringA& text);

// An option string cut at its DriverSetup marker ("DriverSetup", any case, blanks allowed
// before its '=').
struct OptionStringParts {
    bool hasDriverSetup = false;
    CStringA options;     // the text before the marker (the whole text without one)
    CStringA driverSetup; // the text after the marker's '=', unchanged
};
OptionStringParts SplitOptionString(const CStringA& text);

} // namespace qv
