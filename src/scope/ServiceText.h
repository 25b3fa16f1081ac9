// Text the driver's service operations put into commands or read from replies: client strings
// made safe for a command line, and the instrument's measurement definitions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace qv {

// ---- client strings in commands -------------------------------------------------------------
// A client string as an SCPI string: between double quotes, each quote inside doubled. Nothing
// when the text holds a control character (a line end would end the command and start
// another).
std::optional<std::string> QuoteScpiStringChecked(std::string_view text);
// The number of a state register: one to three decimal digits.
bool IsStateRegister(std::string_view text);
// The instrument's date, "year, month, day": three unsigned integers, separated by commas with
// optional blanks.
bool IsDateText(std::string_view text);
// The instrument's time, "hour, minute, second": two unsigned integers and an unsigned decimal
// number with an optional fraction, separated as a date is.
bool IsTimeText(std::string_view text);

// ---- measurement definitions ------------------------------------------------------------------
// The delay definition (":MEAS:DEF? DELT"): "DELT,<slope>,<occurrence>,MIDD,<slope>,
// <occurrence>,MIDD", each slope "RIS" (0) or "FALL" (1).
struct DelayDefinition {
    LONG slope1 = 0;
    LONG occurrence1 = 1;
    LONG slope2 = 0;
    LONG occurrence2 = 1;
};
// Nothing when the reply has another form or a slope keyword the driver does not know.
std::optional<DelayDefinition> ParseDelayDefinition(std::string_view reply);
// ":MEAS:DEF DELT,..." with the definition's four fields; nothing for a slope outside 0 and 1.
std::optional<std::string> FormatDelayDefinition(const DelayDefinition& definition);

// The thresholds (":MEAS:DEF? THR"): "THR,STAN,ALL" (the standard ones: percent 10, 50, 90), or
// "THR,<mode>,<high>,<mid>,<low>" with the mode "PERC" (0) or "ABS" (1); empty fields are
// skipped.
struct ReferenceLevels {
    LONG mode = 0;
    double low = 10.0;
    double mid = 50.0;
    double high = 90.0;
};
std::optional<ReferenceLevels> ParseReferenceLevels(std::string_view reply);
// ":MEAS:DEF THR,<mode>,<high>,<mid>,<low>", each level in the fewest digits that read back as
// the same double; nothing for a mode outside 0 and 1 or a level that is not finite.
std::optional<std::string> FormatReferenceLevels(const ReferenceLevels& levels);

// A double in the fewest digits that read back as the same value.
std::string ShortestDouble(double value);

} // namespace qv
