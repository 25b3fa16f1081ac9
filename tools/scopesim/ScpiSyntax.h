// SCPI / IEEE 488.2 message syntax: framing of the byte stream, program message units,
// header normalisation and parameter lists. Pure functions and small value types; no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::sim {

// Cuts a byte stream into program messages at '\n'. Definite-length blocks (#<d><len><bytes>)
// are skipped, so a block may carry '\n' bytes. Resumes where it stopped, so a large message
// arriving in many pieces is scanned once.
class CMessageFramer {
public:
    explicit CMessageFramer(std::size_t maxMessage) : m_maxMessage(maxMessage) {}

    enum class Next { None, Message, Overflow };

    void Append(std::string_view bytes);
    // Message: `out` holds the next message without its '\n' (a '\r' before it is kept, the
    // log shows what arrived). Overflow: a message grew, or a block in it announced a length,
    // beyond the limit; its bytes up to the next '\n' are discarded. None: no complete
    // message yet.
    [[nodiscard]] Next TakeMessage(std::string& out);
    void Clear();

private:
    Next Overflow(std::size_t from);

    std::string m_buf;
    std::size_t m_scan = 0;    // bytes of m_buf already scanned
    std::size_t m_skip = 0;    // block bytes still to skip
    bool m_discarding = false; // after an overflow, until the next '\n'
    std::size_t m_maxMessage;
};

// One program message unit, e.g. ":CHAN1:RANG 2.0" or "*IDN?".
struct ProgramUnit {
    std::string_view header; // as sent, with its leading ':' or '*' and trailing '?'
    std::string_view params; // parameter text, trimmed; empty when none
};

// Splits a program message at ';' outside quotes and blocks. Empty units are dropped.
std::vector<ProgramUnit> SplitMessage(std::string_view message);

// Splits parameter text at ',' outside quotes, blocks and parentheses; each item trimmed.
std::vector<std::string_view> SplitParams(std::string_view params);

// One header node in normal form: upper case, short form, numeric suffix apart.
struct HeaderNode {
    std::string keyword; // e.g. "CHAN"
    int suffix = -1;     // -1: none given
    std::string spelled; // as sent, upper-cased, without suffix ("CHANNEL"); empty: as keyword
};

struct ParsedHeader {
    bool valid = false;
    bool common = false;   // "*IDN?": keyword holds "*IDN"
    bool query = false;    // trailing '?'
    bool absolute = false; // leading ':'
    std::vector<HeaderNode> nodes;
};

ParsedHeader ParseHeader(std::string_view header);

// Short form of one keyword (letters, digits inside allowed), upper-cased: four characters,
// three when the fourth is a vowel; keywords of four characters or fewer stay whole.
std::string ShortKeyword(std::string_view keyword);

// Normal form of a character-data parameter such as "channel1" -> "CHAN1"; text that is not
// a plain keyword (numbers, strings, lists) comes back upper-cased only.
std::string NormalizeKeywordParam(std::string_view param);

// "CHAN12" -> {"CHAN", 12}; a keyword without a numeric suffix gives -1.
std::pair<std::string_view, int> SplitSuffix(std::string_view keyword);

// "CHAN1:RANG" from nodes.
std::string JoinHeader(const std::vector<HeaderNode>& nodes);

std::string_view Trim(std::string_view s);
std::string ToUpper(std::string_view s);

// Reply forms. Numbers in the shortest form that reads back exactly ("1e+06", "0.005");
// FormatValue rounds to `digits` significant digits first, for computed results.
std::string FormatNumber(double x);
std::string FormatValue(double x, int digits = 9);
std::string FormatInteger(long long x);
// "#<d><length>", the header of a definite-length block of `length` bytes.
std::string BlockHeader(std::size_t length);
// A string parameter quoted with '"', inner quotes doubled; UnquoteString undoes either
// quoting and leaves other text as it is.
std::string QuoteString(std::string_view content);
std::string UnquoteString(std::string_view s);

// A decimal number as SCPI sends it ("+1.5E-3", "-2", ".5"); nothing else may follow.
bool ParseNumber(std::string_view s, double& x);

} // namespace qv::sim
