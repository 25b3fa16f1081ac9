// The logic settings behind the pattern, state and width triggers, and the line numbering of the
// TV trigger: pure functions over the words, replies and numbers, with no instrument in sight.
//
// A pattern is two 32-bit words, a pattern and a mask. Analog channel n (1 to 4) is bit n - 1,
// the external trigger input bit 4 (on two-channel models too), digital channel n (0 to 15) bit
// n of the digital pair. A set mask bit makes the input take part; its pattern bit then asks for
// HIGH (set) or LOW (clear). The instrument keeps one keyword per input: HIGH, LOW, DONT (don't
// care), and RIS or FALL on the digital channel that clocks a state trigger.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/wintypes.h"

namespace qv {

inline constexpr int kExternalInputBit = 4;
inline constexpr int kDigitalInputCount = 16;

// The mode command of the pattern trigger, which the width trigger is built on.
inline constexpr const char* kPatternModeCommand = ":TRIG:MODE ADV;:TRIG:ADV:MODE PATT";
// The keywords of the digital channel that clocks a state trigger: its rising or falling edge.
inline constexpr const char* kRisingClockEdge = "RIS";
inline constexpr const char* kFallingClockEdge = "FALL";

// "DONT" when the mask bit is clear, else "HIGH" or "LOW" by the pattern bit.
const char* LogicKeyword(LONG pattern, LONG mask, int bit);

// One input's keyword as the instrument answers it: HIGH sets the bit in mask and pattern, LOW
// and the clock edges RIS and FALL in the mask only, DONT in neither. Any other text is no
// logic level: false, and both words stay as they were.
bool ParseLogicLevel(std::string_view field, LONG* mask, LONG* pattern, int bit);

// The bits of the analog words that stand for an input of the model.
LONG AnalogInputBits(int analogCount, bool hasExternal);
// The bits of the digital words that stand for a digital channel of the model.
LONG DigitalInputBits(int digitalCount);

// A reply of fields separated by ';', taken one after another from the front, each trimmed of
// blanks: a further take is made only while the previous one ended at a separator, so a
// separator at the end gives a last, empty field. At most maxTakes are made (up to 8).
struct ReplyFields {
    std::array<std::string_view, 8> field{};
    int takes = 0;
};
ReplyFields TakeFields(std::string_view reply, int maxTakes);

// The analog logic commands of the pattern trigger for a model: the write format with one "%s"
// per input (channels in order, then the external input), the query, and the number of fields
// its reply holds.
struct AnalogLogicCommands {
    const char* write;
    const char* query;
    int fields;
};
const AnalogLogicCommands& AnalogLogicCommandsFor(int analogCount, bool hasExternal);
// The digital logic commands for channels 0 to 7 (group 0) and 8 to 15 (group 1): the write
// format with eight "%s", the query of eight fields.
const char* DigitalLogicWrite(int group);
const char* DigitalLogicQuery(int group);
// The logic settings that leave every input of the model at don't care, as the tail of a
// ":TRIG:ADV:PATT:" command ("LOG CHAN1,DONT;LOG CHAN2,DONT;...").
const char* ClearAllLogic(int analogCount, bool hasExternal, int digitalCount);

// The width trigger's pattern condition read back: "RANG,<low>,<high>" with both times
// decimal numbers; false for any other reply ("ENT", "EXIT", missing or non-numeric fields).
bool ParseWidthRange(std::string_view reply, double* low, double* high);

// The state trigger's clock input in the words: the analog position (channel n at n - 1, the
// external input at the analog channel count on a model with one), -1 for none; the digital
// bit (the number after "DIG" or "POD"), -1 for none.
int StateAnalogClockPosition(std::string_view clock, int analogCount, bool hasExternal);
int StateDigitalClockBit(std::string_view clock);
// ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN3;LOG? EXT": every channel but the clock, then the
// external input unless it is the clock.
std::string BuildStateLogicQuery(int analogCount, int clockPosition, bool hasExternal);

// TV line numbers. The client counts lines over both fields; the instrument takes a field and
// a line. With the 625-line standard (2) field 1 holds lines 1 to 313 and field 2 lines 314 to
// 625, sent unchanged; with the 525-line numbering (any other standard) field 1 holds 1 to 263
// and field 2 lines 264 to 525, sent as 1 to 262.
inline constexpr LONG kTv625LineStandard = 2;
LONG TvLastLine(LONG standard);
struct TvFieldLine {
    int field;
    LONG line;
};
// nullopt for a line outside the standard.
std::optional<TvFieldLine> TvLineToField(LONG line, LONG standard);
// nullopt for a field other than 1 and 2, or a line outside that field.
std::optional<LONG> TvLineFromField(LONG field, LONG line, LONG standard);

} // namespace qv
