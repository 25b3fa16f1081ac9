/*
 * Converts between the pattern and mask bit words and the instrument's logic keywords, picks
 * command strings for a model's inputs from fixed tables, splits and parses replies, and maps TV
 * line numbers between whole-frame and field numbering. The tables are indexed by a row number
 * built from the analog channel count, the external input and the digital channel count. Callers
 * fill a table's "%s" formats with LogicKeyword results, then run the query replies through
 * TakeFields and ParseLogicLevel. No state is kept between calls: everything here is a constexpr
 * table or a function of its arguments.
 */
#include "scope/TriggerLogic.h"

#include <charconv>

namespace qv {

namespace {

constexpr std::string_view kLogicBlanks = " \t\r\n";

// An empty or all-blank field gives an empty view; otherwise the view runs from the first to the
// last non-blank character, so "  HIGH\r\n" becomes "HIGH".
std::string_view TrimLogicField(std::string_view text) {
    const size_t first = text.find_first_not_of(kLogicBlanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(kLogicBlanks) - first + 1);
}

// Rows by (2 with more than two analog channels) + (1 with the external input).
constexpr AnalogLogicCommands kAnalogLogic[] = {
    {":TRIG:ADV:PATT:LOG CHAN1,%s;LOG CHAN2,%s", ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN2", 2},
    {":TRIG:ADV:PATT:LOG CHAN1,%s;LOG CHAN2,%s;LOG EXT,%s",
     ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN2;LOG? EXT", 3},
    {":TRIG:ADV:PATT:LOG CHAN1,%s;LOG CHAN2,%s;LOG CHAN3,%s;LOG CHAN4,%s",
     ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN2;LOG? CHAN3;LOG? CHAN4", 4},
    {":TRIG:ADV:PATT:LOG CHAN1,%s;LOG CHAN2,%s;LOG CHAN3,%s;LOG CHAN4,%s;LOG EXT,%s",
     ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN2;LOG? CHAN3;LOG? CHAN4;LOG? EXT", 5},
};

// Group 0 covers DIG0 to DIG7 and group 1 covers DIG8 to DIG15, each with eight "%s" in channel
// order; the query table below pairs with it row for row.
constexpr const char* kDigitalWrite[] = {
    ":TRIG:ADV:PATT:LOG DIG0,%s;LOG DIG1,%s;LOG DIG2,%s;LOG DIG3,%s;LOG DIG4,%s;LOG DIG5,%s;"
    "LOG DIG6,%s;LOG DIG7,%s",
    ":TRIG:ADV:PATT:LOG DIG8,%s;LOG DIG9,%s;LOG DIG10,%s;LOG DIG11,%s;LOG DIG12,%s;LOG DIG13,%s;"
    "LOG DIG14,%s;LOG DIG15,%s",
};
constexpr const char* kDigitalQuery[] = {
    ":TRIG:ADV:PATT:LOG? DIG0;LOG? DIG1;LOG? DIG2;LOG? DIG3;LOG? DIG4;LOG? DIG5;LOG? DIG6;"
    "LOG? DIG7",
    ":TRIG:ADV:PATT:LOG? DIG8;LOG? DIG9;LOG? DIG10;LOG? DIG11;LOG? DIG12;LOG? DIG13;LOG? DIG14;"
    "LOG? DIG15",
};

// Rows by (1 with the external input) + (2 with three or more analog channels) + (4 with
// digital channels).
constexpr const char* kClearAllLogic[] = {
    "LOG CHAN1,DONT;LOG CHAN2,DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT;LOG EXT,DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG (@0:15),DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT;LOG (@0:15),DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT;LOG (@0:15),DONT",
    "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG CHAN4,DONT;LOG EXT,DONT;LOG (@0:15),DONT",
};

// A single leading '+' is dropped because from_chars does not accept one. The remaining text must
// be consumed completely: "+2E-6" parses, while "", "+" and "5E-6s" fail.
bool ParseWholeNumber(std::string_view text, double* value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size();
}

// The number after the first three characters of a digital name ("DIG12", "POD1"); -1 when
// there are no digits.
int NumberAfterPrefix(std::string_view name) {
    // A name of three characters or fewer has nothing after the prefix to read.
    if (name.size() <= 3)
        return -1;
    int n = 0;
    // Only leading digits are read, so "DIG12" gives 12 and "POD1A" gives 1, while "DIGX" gives -1
    // because from_chars consumed nothing.
    const auto [end, ec] = std::from_chars(name.data() + 3, name.data() + name.size(), n);
    return ec == std::errc() && end != name.data() + 3 ? n : -1;
}

} // namespace

// For example, pattern 0x01 and mask 0x03 give "HIGH" for bit 0, "LOW" for bit 1 and "DONT" for
// bit 2.
const char* LogicKeyword(LONG pattern, LONG mask, int bit) {
    const LONG b = static_cast<LONG>(1u << bit);
    if (!(mask & b))
        return "DONT";
    return (pattern & b) ? "HIGH" : "LOW";
}

// The comparisons are exact, so callers must trim the field first. The bits are OR-ed in, so
// callers start from zeroed words and call this once per input.
bool ParseLogicLevel(std::string_view field, LONG* mask, LONG* pattern, int bit) {
    const LONG b = static_cast<LONG>(1u << bit);
    if (field == "HIGH") {
        *mask |= b;
        *pattern |= b;
    } else if (field == "LOW" || field == kRisingClockEdge || field == kFallingClockEdge) {
        *mask |= b;
    } else if (field != "DONT") {
        return false;
    }
    return true;
}

// The loop stops at kExternalInputBit, so a count above four never claims the external bit. For
// example, two channels with the external input give 0x13.
LONG AnalogInputBits(int analogCount, bool hasExternal) {
    LONG bits = 0;
    for (int n = 0; n < analogCount && n < kExternalInputBit; ++n)
        bits |= 1 << n;
    if (hasExternal)
        bits |= 1 << kExternalInputBit;
    return bits;
}

// A count of sixteen or more gives all sixteen bits, which also keeps the shift count below the
// word width. A count of 8 gives 0xFF, and zero or a negative count gives 0.
LONG DigitalInputBits(int digitalCount) {
    if (digitalCount >= kDigitalInputCount)
        return 0xFFFF;
    return digitalCount <= 0 ? 0 : static_cast<LONG>((1u << digitalCount) - 1);
}

// The limit is clamped to the array's eight slots, and maxTakes of zero or less makes no take.
// "HIGH; LOW;" with maxTakes 5 gives three fields, "HIGH", "LOW" and "". An empty reply gives one
// empty field.
ReplyFields TakeFields(std::string_view reply, int maxTakes) {
    ReplyFields fields;
    const int limit = maxTakes < 8 ? maxTakes : 8;
    size_t pos = 0;
    while (fields.takes < limit) {
        const size_t end = reply.find(';', pos);
        const bool last = end == std::string_view::npos;
        fields.field[static_cast<size_t>(fields.takes++)] =
            TrimLogicField(reply.substr(pos, last ? std::string_view::npos : end - pos));
        if (last)
            break;
        pos = end + 1;
    }
    return fields;
}

// Any count above two uses a four-channel row, and one or two channels use the two-channel row.
// For example, four channels with the external input give index 2 + 1 = 3, the five-field row.
const AnalogLogicCommands& AnalogLogicCommandsFor(int analogCount, bool hasExternal) {
    return kAnalogLogic[(analogCount > 2 ? 2 : 0) + (hasExternal ? 1 : 0)];
}

// Any nonzero group selects channels 8 to 15.
const char* DigitalLogicWrite(int group) {
    return kDigitalWrite[group != 0];
}

const char* DigitalLogicQuery(int group) {
    return kDigitalQuery[group != 0];
}

// For example, two analog channels with the external input and sixteen digital channels give 1 + 0
// + 4 = 5, which ends in "LOG EXT,DONT;LOG (@0:15),DONT".
const char* ClearAllLogic(int analogCount, bool hasExternal, int digitalCount) {
    return kClearAllLogic[(hasExternal ? 1 : 0) + (analogCount >= 3 ? 2 : 0) +
                          (digitalCount > 0 ? 4 : 0)];
}

bool ParseWidthRange(std::string_view reply, double* low, double* high) {
    // The split allows up to four takes, so a reply with a fourth comma field shows up as four
    // takes and is rejected. For example, "RANG, 2E-6 ,5E-6" gives low 2e-6 and high 5e-6. On
    // false, both outputs stay as they were.
    const ReplyFields fields = [&] {
        // The condition's fields are separated by commas.
        ReplyFields f;
        size_t pos = 0;
        while (f.takes < 4) {
            const size_t end = reply.find(',', pos);
            f.field[static_cast<size_t>(f.takes++)] = TrimLogicField(reply.substr(
                pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
            if (end == std::string_view::npos)
                break;
            pos = end + 1;
        }
        return f;
    }();
    double lo = 0;
    double hi = 0;
    if (fields.takes != 3 || fields.field[0] != "RANG" || !ParseWholeNumber(fields.field[1], &lo) ||
        !ParseWholeNumber(fields.field[2], &hi))
        return false;
    *low = lo;
    *high = hi;
    return true;
}

// A name containing "CHAN" is judged by its fifth character alone: "CHAN3" gives 2, while "CHAN0"
// and "CHAN" give -1. analogCount matters only for the external input.
int StateAnalogClockPosition(std::string_view clock, int analogCount, bool hasExternal) {
    if (clock.find("CHAN") != std::string_view::npos)
        return clock.size() > 4 && clock[4] >= '1' && clock[4] <= '9' ? clock[4] - '1' : -1;
    if (hasExternal && clock.find("EXT") != std::string_view::npos)
        return analogCount;
    return -1;
}

int StateDigitalClockBit(std::string_view clock) {
    if (clock.find("DIG") == std::string_view::npos && clock.find("POD") == std::string_view::npos)
        return -1;
    return NumberAfterPrefix(clock);
}

// For example, three channels with the clock at position 1 and the external input give
// ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN3;LOG? EXT". Only trailing ';' characters are stripped, so a
// query with no inputs stays ":TRIG:ADV:STAT:".
std::string BuildStateLogicQuery(int analogCount, int clockPosition, bool hasExternal) {
    std::string query = ":TRIG:ADV:STAT:";
    for (int n = 1; n <= analogCount; ++n)
        if (n - 1 != clockPosition)
            query += "LOG? CHAN" + std::to_string(n) + ";";
    if (hasExternal && clockPosition != analogCount)
        query += "LOG? EXT;";
    while (!query.empty() && query.back() == ';')
        query.pop_back();
    return query;
}

// Every standard other than 2 counts 525 lines.
LONG TvLastLine(LONG standard) {
    return standard == kTv625LineStandard ? 625 : 525;
}

namespace {
LONG TvLastLineOfField1(LONG standard) {
    return standard == kTv625LineStandard ? 313 : 263;
}
// What the instrument's field-2 line numbers lack of the client's: the 525-line numbering
// starts field 2 at line 1 again.
LONG TvField2Offset(LONG standard) {
    return standard == kTv625LineStandard ? 0 : 263;
}
} // namespace

std::optional<TvFieldLine> TvLineToField(LONG line, LONG standard) {
    if (line < 1 || line > TvLastLine(standard))
        return std::nullopt;
    if (line <= TvLastLineOfField1(standard))
        return TvFieldLine{1, line};
    return TvFieldLine{2, line - TvField2Offset(standard)};
}

std::optional<LONG> TvLineFromField(LONG field, LONG line, LONG standard) {
    if ((field != 1 && field != 2) || line < 1 || line > TvLastLine(standard))
        return std::nullopt;
    const LONG whole = field == 2 ? line + TvField2Offset(standard) : line;
    const LONG first = field == 2 ? TvLastLineOfField1(standard) + 1 : 1;
    const LONG last = field == 2 ? TvLastLine(standard) : TvLastLineOfField1(standard);
    if (whole < first || whole > last)
        return std::nullopt;
    return whole;
}

} // namespace qv
