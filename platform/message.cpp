/*
 * Scans the text once with memchr for each '%', appending the plain run before it and then a
 * literal percent, the named insert, or nothing for a null insert. A "!...!" form other than s or
 * hs, an unclosed one, or an insert number past the span stops the scan with no result.
 */
#include "platform/message.h"

#include <cstring>

namespace {

constexpr bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<std::string> ExpandMessage(std::string_view text,
                                         std::span<const char* const> inserts) {
    std::string out;
    out.reserve(text.size() + 32);
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        const void* hit = std::memchr(p, '%', static_cast<std::size_t>(end - p));
        const char* pct = hit ? static_cast<const char*>(hit) : end;
        out.append(p, pct);
        if (pct == end)
            break;
        p = pct + 1;
        if (p < end && *p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // p is left on the character after the '%', so that character is then copied as plain
        // text, and a trailing '%' is kept.
        if (p == end || !IsDigit(*p) || *p == '0') {
            out += '%';
            continue;
        }
        std::size_t number = static_cast<std::size_t>(*p++ - '0');
        // At most two digits are read, so "%123" is insert 12 followed by a literal "3".
        if (p < end && IsDigit(*p))
            number = number * 10 + static_cast<std::size_t>(*p++ - '0');
        if (p < end && *p == '!') {
            const void* close = std::memchr(p + 1, '!', static_cast<std::size_t>(end - p - 1));
            if (!close)
                return std::nullopt;
            std::string_view spec(p + 1, static_cast<const char*>(close) - (p + 1));
            if (spec != "s" && spec != "hs")
                return std::nullopt;
            p = static_cast<const char*>(close) + 1;
        }
        if (number > inserts.size())
            return std::nullopt;
        if (const char* insert = inserts[number - 1])
            out += insert;
    }
    return out;
}
