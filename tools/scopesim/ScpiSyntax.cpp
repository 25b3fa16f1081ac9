/*
 * Turns raw bytes into SCPI pieces and turns values back into reply text. CMessageFramer buffers
 * the incoming bytes and cuts them into messages at '\n'. SplitMessage cuts a message into units,
 * SplitParams cuts a unit's parameters, and ParseHeader/ParseNode reduce headers to short-form
 * nodes. BlockHeaderLength is shared by the framer and ForEachSeparator, so the bytes of a
 * definite-length block never count as a terminator or separator. Callers Append bytes, then call
 * TakeMessage until it returns None. The split results are views into the message text, so that
 * text must outlive them.
 */
#include "ScpiSyntax.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace qv::sim {

namespace {

// ASCII only, with no locale lookup, so parsing does not depend on the process locale.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}
bool IsAlpha(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
// ASCII-only upper-casing; bytes outside 'a'..'z' pass through unchanged.
char Upper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
// Expects an upper-case letter; ShortKeyword upper-cases before asking.
bool IsVowel(char c) {
    return c == 'A' || c == 'E' || c == 'I' || c == 'O' || c == 'U';
}

// Length of the definite-length block that starts at s[i] == '#': header plus data. 0 when
// s[i] does not start such a block; npos when more bytes are needed to know.
constexpr std::size_t kNeedMore = std::string_view::npos;
// Example: "#215" followed by 15 bytes gives d = '2', digits = 2, dataLength = 15, and returns 4,
// so the whole block is 19 bytes. At most nine length digits, so the length stays below 10^9.
std::size_t BlockHeaderLength(std::string_view s, std::size_t i, std::size_t& dataLength) {
    if (i + 1 >= s.size()) {
        return kNeedMore;
    }
    const char d = s[i + 1];
    if (d < '1' || d > '9') {
        return 0; // "#0" indefinite blocks and "#H1F" style numbers are plain text here
    }
    const std::size_t digits = static_cast<std::size_t>(d - '0');
    // "#3" at the end of the buffer: the length digits have not arrived yet.
    if (i + 2 + digits > s.size()) {
        return kNeedMore;
    }
    std::size_t len = 0;
    for (std::size_t k = 0; k < digits; ++k) {
        const char c = s[i + 2 + k];
        // A non-digit in the length field means this '#' is ordinary text.
        if (!IsDigit(c)) {
            return 0;
        }
        len = len * 10 + static_cast<std::size_t>(c - '0');
    }
    dataLength = len;
    return 2 + digits;
}

// Walks s calling onSeparator(i) for each `sep` outside quotes, blocks and (optionally)
// parentheses.
template <class F>
void ForEachSeparator(std::string_view s, char sep, bool parens, F&& onSeparator) {
    // `quote` holds the open quote character (0 when none), and `depth` counts open parentheses
    // when `parens` is set.
    char quote = 0;
    int depth = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (quote != 0) {
            if (c == quote) {
                quote = 0; // a doubled quote closes and reopens: same result
            }
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '#') {
            std::size_t dataLength = 0;
            const std::size_t hdr = BlockHeaderLength(s, i, dataLength);
            // A complete block header skips the whole block, clamped to the end of s, and the -1
            // offsets the loop's ++i. An incomplete header (kNeedMore) leaves '#' as a plain
            // character.
            if (hdr != 0 && hdr != kNeedMore) {
                i = std::min(s.size(), i + hdr + dataLength) - 1;
            }
        } else if (parens && c == '(') {
            ++depth;
        } else if (parens && c == ')' && depth > 0) {
            --depth;
        } else if (c == sep && depth == 0) {
            onSeparator(i);
        }
    }
}

} // namespace

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsSpace(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsSpace(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

std::string ToUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r) {
        c = Upper(c);
    }
    return r;
}

// With no precision given, to_chars writes the shortest text that parses back to the same double,
// e.g. 0.005 gives "0.005".
std::string FormatNumber(double x) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// Example: 0.1 + 0.2 with 9 digits gives "0.3", not the shortest exact form.
std::string FormatValue(double x, int digits) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, digits);
    return std::string(buf, r.ptr);
}

std::string FormatInteger(long long x) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, x);
    return std::string(buf, r.ptr);
}

// Example: length 1234 gives "#41234".
std::string BlockHeader(std::size_t length) {
    const std::string digits = FormatInteger(static_cast<long long>(length));
    return "#" + FormatInteger(static_cast<long long>(digits.size())) + digits;
}

std::string QuoteString(std::string_view content) {
    std::string r = "\"";
    for (char c : content) {
        r += c;
        if (c == '"') {
            r += '"';
        }
    }
    r += '"';
    return r;
}

// Text that is not wrapped in one matching quote character comes back unchanged.
std::string UnquoteString(std::string_view s) {
    if (s.size() < 2 || (s.front() != '"' && s.front() != '\'') || s.back() != s.front()) {
        return std::string(s);
    }
    const char q = s.front();
    std::string r;
    // Copies the inner characters and collapses each doubled quote to one. Example: 'it''s' gives
    // it's, because the second quote is skipped by ++i.
    for (std::size_t i = 1; i + 1 < s.size(); ++i) {
        r += s[i];
        if (s[i] == q && i + 2 < s.size() && s[i + 1] == q) {
            ++i;
        }
    }
    return r;
}

bool ParseNumber(std::string_view s, double& x) {
    // from_chars rejects a leading '+', so it is removed first.
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
    }
    if (s.empty()) {
        return false;
    }
    const auto r = std::from_chars(s.data(), s.data() + s.size(), x);
    // The whole text must be consumed ("1.5 V" fails). A parsed inf or nan is rejected by
    // isfinite.
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && std::isfinite(x);
}

// Appending does no scanning; TakeMessage resumes from m_scan.
void CMessageFramer::Append(std::string_view bytes) {
    m_buf.append(bytes);
}

void CMessageFramer::Clear() {
    m_buf.clear();
    m_scan = 0;
    m_skip = 0;
    m_discarding = false;
}

// While discarding, bytes up to and including the next '\n' are dropped. With no '\n' in the
// buffer, everything is cleared and discarding continues on the next call.
CMessageFramer::Next CMessageFramer::TakeMessage(std::string& out) {
    if (m_discarding) {
        const std::size_t nl = m_buf.find('\n');
        if (nl == std::string::npos) {
            m_buf.clear();
            return Next::None;
        }
        m_buf.erase(0, nl + 1);
        m_discarding = false;
        m_scan = 0;
        m_skip = 0;
    }
    while (m_scan < m_buf.size()) {
        // Block data can span several Append calls. Its bytes are passed over unread, so a '\n'
        // inside a block does not end the message.
        if (m_skip > 0) {
            const std::size_t n = std::min(m_skip, m_buf.size() - m_scan);
            m_scan += n;
            m_skip -= n;
            continue;
        }
        const char c = m_buf[m_scan];
        if (c == '\n') {
            // The message is taken out through its '\n' and scanning restarts at 0 for the next
            // one. Later bytes already buffered are scanned again from the start.
            out.assign(m_buf, 0, m_scan);
            m_buf.erase(0, m_scan + 1);
            m_scan = 0;
            return Next::Message;
        }
        if (c == '#') {
            std::size_t dataLength = 0;
            const std::size_t hdr = BlockHeaderLength(m_buf, m_scan, dataLength);
            // The block header is still incomplete. m_scan stays on '#', so the next call reads
            // the header again.
            if (hdr == kNeedMore) {
                break;
            }
            // Room left is m_maxMessage - (m_scan + hdr), clamped at 0 by min. Example: limit 100,
            // '#' at 10, hdr 4 leaves 86, so a block announcing 90 bytes overflows at once.
            if (hdr != 0 && dataLength > m_maxMessage - std::min(m_maxMessage, m_scan + hdr)) {
                // A block that can never fit: the message overflows now, not after waiting
                // for data that may never come.
                return Overflow(m_scan + hdr);
            }
            if (hdr != 0) {
                m_scan += hdr;
                m_skip = dataLength;
                continue;
            }
        }
        ++m_scan;
    }
    // No '\n' was found in the scanned bytes, and the buffered partial message is already past the
    // limit.
    if (m_buf.size() > m_maxMessage) {
        // A block length is not to be trusted once it overflows: drop to the next '\n'.
        return Overflow(m_scan);
    }
    return Next::None;
}

CMessageFramer::Next CMessageFramer::Overflow(std::size_t from) {
    // The search for the next '\n' starts at `from`. With no '\n', the whole buffer goes and
    // discarding continues in TakeMessage.
    const std::size_t nl = m_buf.find('\n', from);
    m_buf.erase(0, nl == std::string::npos ? m_buf.size() : nl + 1);
    m_discarding = (nl == std::string::npos);
    m_scan = 0;
    m_skip = 0;
    return Next::Overflow;
}

// Example: ":CHAN1:RANG 2.0;*IDN?" gives {":CHAN1:RANG", "2.0"} and {"*IDN?", ""}. The header ends
// at the first whitespace, and the trimmed rest is the parameter text.
std::vector<ProgramUnit> SplitMessage(std::string_view message) {
    std::vector<ProgramUnit> units;
    std::size_t start = 0;
    auto add = [&](std::size_t end) {
        const std::string_view unit = Trim(message.substr(start, end - start));
        start = end + 1;
        if (unit.empty()) {
            return;
        }
        std::size_t h = 0;
        while (h < unit.size() && !IsSpace(unit[h])) {
            ++h;
        }
        units.push_back({unit.substr(0, h), Trim(unit.substr(h))});
    };
    ForEachSeparator(message, ';', false, add);
    // Adds the unit after the last ';' (or the whole message when there is none).
    add(message.size());
    return units;
}

// n separators give n + 1 items, and empty items are kept: "1,,2" gives "1", "", "2". Parentheses
// keep a list such as "(1,2)" as one item.
std::vector<std::string_view> SplitParams(std::string_view params) {
    std::vector<std::string_view> items;
    if (Trim(params).empty()) {
        return items;
    }
    std::size_t start = 0;
    ForEachSeparator(params, ',', true, [&](std::size_t i) {
        items.push_back(Trim(params.substr(start, i - start)));
        start = i + 1;
    });
    items.push_back(Trim(params.substr(start)));
    return items;
}

// Examples: "CHANNEL" gives "CHAN", "TIMEBASE" gives "TIM" because the fourth letter is 'E', and
// "RANGE" gives "RANG".
std::string ShortKeyword(std::string_view keyword) {
    std::string k = ToUpper(keyword);
    if (k.size() > 4) {
        k.resize(IsVowel(k[3]) ? 3 : 4);
    }
    return k;
}

namespace {

// "CHANnel12" -> {"CHAN", 12}. False for text that is not a keyword.
bool ParseNode(std::string_view text, HeaderNode& node) {
    // The keyword must start with a letter; after that, letters, digits and '_' are allowed.
    if (text.empty() || !IsAlpha(text.front())) {
        return false;
    }
    for (char c : text) {
        if (!IsAlpha(c) && !IsDigit(c) && c != '_') {
            return false;
        }
    }
    std::size_t end = text.size();
    while (end > 0 && IsDigit(text[end - 1])) {
        --end;
    }
    node.keyword = ShortKeyword(text.substr(0, end));
    node.spelled = ToUpper(text.substr(0, end));
    node.suffix = -1;
    if (end < text.size()) {
        const std::string_view digits = text.substr(end);
        // Only the trailing run of digits is the suffix. More than six digits is rejected, so the
        // value always fits in an int.
        if (digits.size() > 6) {
            return false;
        }
        int value = 0;
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
        node.suffix = value;
    }
    return true;
}

} // namespace

ParsedHeader ParseHeader(std::string_view header) {
    ParsedHeader h;
    // '?' is removed first so that both common and path headers can be queries.
    if (!header.empty() && header.back() == '?') {
        h.query = true;
        header.remove_suffix(1);
    }
    if (!header.empty() && header.front() == '*') {
        header.remove_prefix(1);
        HeaderNode node;
        if (!ParseNode(header, node)) {
            return h;
        }
        h.common = true;
        // Common headers keep their full upper-cased name, digits included, with no short form and
        // no suffix. ParseNode only validates them here.
        h.nodes.push_back({"*" + ToUpper(header), -1, {}});
        h.valid = true;
        return h;
    }
    if (!header.empty() && header.front() == ':') {
        h.absolute = true;
        header.remove_prefix(1);
    }
    while (true) {
        const std::size_t colon = header.find(':');
        HeaderNode node;
        // An empty node, as in "CHAN1::RANG" or a trailing ':', fails ParseNode. The header is
        // then invalid with no nodes.
        if (!ParseNode(header.substr(0, colon), node)) {
            h.nodes.clear();
            return h;
        }
        h.nodes.push_back(std::move(node));
        if (colon == std::string_view::npos) {
            break;
        }
        header.remove_prefix(colon + 1);
    }
    h.valid = true;
    return h;
}

// Example: "channel1" gives "CHAN1", while "2.0" (starts with a digit) comes back only
// upper-cased.
std::string NormalizeKeywordParam(std::string_view param) {
    HeaderNode node;
    if (!ParseNode(param, node)) {
        return ToUpper(param);
    }
    return node.suffix < 0 ? node.keyword : node.keyword + std::to_string(node.suffix);
}

// Unlike ParseNode, case and spelling are left as given. More than six trailing digits returns the
// whole keyword with -1.
std::pair<std::string_view, int> SplitSuffix(std::string_view keyword) {
    std::size_t end = keyword.size();
    while (end > 0 && IsDigit(keyword[end - 1])) {
        --end;
    }
    if (end == keyword.size() || keyword.size() - end > 6) {
        return {keyword, -1};
    }
    int n = 0;
    for (std::size_t i = end; i < keyword.size(); ++i) {
        n = n * 10 + (keyword[i] - '0');
    }
    return {keyword.substr(0, end), n};
}

// Leaves out the leading ':' and the spelled form; only the short keyword and the suffix are
// written.
std::string JoinHeader(const std::vector<HeaderNode>& nodes) {
    std::string r;
    for (const HeaderNode& n : nodes) {
        if (!r.empty()) {
            r += ':';
        }
        r += n.keyword;
        if (n.suffix >= 0) {
            r += std::to_string(n.suffix);
        }
    }
    return r;
}

} // namespace qv::sim
