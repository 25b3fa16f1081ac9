// Strings in SCPI commands and replies: a string parameter is quoted and a double quote inside
// it doubled, so that no label can end the string early or start another command; a number
// field of a reply is a finite decimal number.
#pragma once

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

#include "platform/atlstr.h"

namespace qv {

// '"' + text with every '"' doubled + '"'.
inline CStringA QuoteScpiString(std::string_view text) {
    CStringA quoted("\"");
    for (char c : text) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    quoted += '"';
    return quoted;
}

// A reply without its line end; a string reply between double quotes loses them and has its
// doubled quotes made single again. Any other reply is returned without its double quotes.
inline CStringA UnquoteScpiReply(std::string_view reply) {
    while (!reply.empty() && (reply.back() == '\n' || reply.back() == '\r'))
        reply.remove_suffix(1);
    CStringA text;
    if (reply.size() >= 2 && reply.front() == '"' && reply.back() == '"') {
        reply = reply.substr(1, reply.size() - 2);
        for (size_t i = 0; i < reply.size(); ++i) {
            text += reply[i];
            if (reply[i] == '"' && i + 1 < reply.size() && reply[i + 1] == '"')
                ++i;
        }
        return text;
    }
    for (char c : reply)
        if (c != '"')
            text += c;
    return text;
}

// True when the text holds a control character (below 0x20, or DEL), which no label may hold:
// a line feed would end the message.
inline bool HasControlCharacter(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return true;
    return false;
}

// A whole reply field as a decimal number in the C locale, with or without a leading '+'.
// Anything else is false, also what from_chars reads as infinite or NaN ("inf", "nan"): no
// instrument setting is such a value, and a kept one would go into the next command.
inline bool ParseReplyNumber(std::string_view text, double* value) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    double number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
        return false;
    *value = number;
    return true;
}

} // namespace qv
