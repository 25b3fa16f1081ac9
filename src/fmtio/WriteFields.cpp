// Takes a write directive apart. The tokenizer has already matched the directive against its
// pattern, so the fields stand in their pattern order and each is recognised by its first
// character; numbers (digits or '*') go to the width, the precision or the count by position.
#include <climits>
#include <string_view>

#include "fmtio/WriteFields.h"

namespace qv::fmtwrite {

namespace {

// Only space and tab count as blanks; they are trimmed from enumeration names.
bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The size letters each kind accepts right before its final letter.
std::string_view SizeLetters(int kind) {
    // Kinds not listed (characters, strings, enumerations) have no size letters, so their
    // next-to-last character is never taken as a size.
    switch (WriteDirective(kind)) {
    case WriteDirective::Integer:
    case WriteDirective::IntegerArray:
        return "lhbI";
    case WriteDirective::Real:
    case WriteDirective::RealArray:
        return "lL";
    case WriteDirective::DefiniteBlock:
    case WriteDirective::IndefiniteBlock:
        return "hlzZI";
    case WriteDirective::RawBinary:
        return "hlI";
    default:
        return {};
    }
}

// Letters s, t, r and n stand for space, tab, carriage return and newline; any other character is
// used as the separator itself.
char SeparatorOf(char letter) {
    switch (letter) {
    case 's':
        return ' ';
    case 't':
        return '\t';
    case 'r':
        return '\r';
    case 'n':
        return '\n';
    default:
        return letter; // ',' ';' ':'
    }
}

// The number that the next digits or '*' fill in.
enum class Slot { Width, Precision, Count };

} // namespace

[[nodiscard]] HRESULT ParseWriteDirective(const DirectiveToken& token, VaList* args,
                                          WriteFields* out) {
    std::string_view d(token.text, std::size_t(token.length));
    // The shortest valid directive is '%' plus its final letter.
    if (d.size() < 2 || d[0] != '%')
        return E_UNEXPECTED;
    WriteFields f;
    // end indexes the final letter. The field loop covers everything between '%' and the size
    // letter, or between '%' and the final letter when there is no size letter.
    std::size_t end = d.size() - 1;
    f.conv = d[end];
    std::string_view sizes = SizeLetters(token.kind);
    // In a raw directive the 'l' of "!ol" is a byte-order mark, not a size letter.
    bool rawMark = end >= 3 && d.substr(end - 3, 3) == "!ol";
    // Example: "%ld" has end 2 and d[1] is 'l', so size becomes 'l' and end becomes 1. The end >=
    // 2 test keeps the '%' from ever being taken as a size letter.
    if (end >= 2 && sizes.find(d[end - 1]) != std::string_view::npos && !rawMark) {
        f.size = d[end - 1];
        --end;
    }

    bool block = token.kind == int(WriteDirective::DefiniteBlock) ||
                 token.kind == int(WriteDirective::IndefiniteBlock) ||
                 token.kind == int(WriteDirective::RawBinary);
    // Block and raw directives have no width, so their leading number is the count.
    Slot slot = block ? Slot::Count : Slot::Width;
    bool widthSeen = false;
    // Refuses a digit that would push the value past INT_MAX. Example: 214748364 with '8' gives
    // 214748364 > 214748363 and is refused; with '7' it becomes 2147483647.
    auto addDigit = [](int& target, char c) {
        if (target > (INT_MAX - (c - '0')) / 10)
            return false;
        target = target * 10 + (c - '0');
        return true;
    };

    for (std::size_t i = 1; i < end; ++i) {
        char c = d[i];
        switch (c) {
        case ' ':
            // A blank in front of the width is printf's space flag; elsewhere it is ignored.
            if (slot == Slot::Width && !widthSeen)
                f.spec.space = true;
            break;
        case '\t':
            break;
        case '-':
            f.spec.minus = true;
            break;
        case '+':
            f.spec.plus = true;
            break;
        case '.':
            slot = Slot::Precision;
            // A '.' alone sets precision 0, as in printf, so "%.f" rounds to a whole number.
            f.spec.precision = 0;
            break;
        // Example: "%,10d" gives separator ',' and count 10.
        case ',':
            f.separator = ',';
            slot = Slot::Count;
            break;
        case '(':
            // The letter after '(' picks the separator; the character after that letter is skipped
            // without being checked.
            if (i + 2 >= end)
                return E_UNEXPECTED;
            f.separator = SeparatorOf(d[i + 1]);
            i += 2;
            slot = Slot::Count;
            break;
        case '@':
            if (i + 1 >= end)
                return E_UNEXPECTED;
            // The character after '@' is taken as the form as it stands; its meaning is left to
            // the formatting.
            f.form = d[++i];
            break;
        case '$':
            if (i + 1 >= end)
                return E_UNEXPECTED;
            // '$' followed by 'S' marks a SAFEARRAY argument; any other letter is stored as the
            // string form.
            if (d[++i] == 'S')
                f.safeArray = true;
            else
                f.stringForm = d[i];
            break;
        case '!':
            if (i + 2 >= end)
                return E_UNEXPECTED;
            // Only the second character after '!' is checked; an 'l' there means little-endian.
            f.littleEndian = d[i + 2] == 'l';
            i += 2;
            break;
        case '{': {
            // The closing brace must lie before the final letter.
            std::size_t close = d.find('}', i);
            if (close == std::string_view::npos || close >= end)
                return E_UNEXPECTED;
            std::string_view name = d.substr(i + 1, close - i - 1);
            while (!name.empty() && IsBlank(name.front()))
                name.remove_prefix(1);
            while (!name.empty() && IsBlank(name.back()))
                name.remove_suffix(1);
            // enumName points into the token's text, so it stays valid only as long as that text
            // does.
            f.enumName = name;
            i = close;
            break;
        }
        case 'q':
        case 'Q':
            f.quote = c;
            break;
        case '*': {
            int v = va_arg(args->ap, int);
            if (slot == Slot::Width) {
                // Negating INT_MIN would overflow, so it becomes INT_MAX.
                if (v < 0) {
                    f.spec.minus = true;
                    v = v == INT_MIN ? INT_MAX : -v;
                }
                f.spec.width = v;
                widthSeen = true;
            } else if (slot == Slot::Precision) {
                f.spec.precision = v < 0 ? -1 : v;
            } else {
                if (v < 0)
                    return E_INVALIDARG;
                f.count = v;
            }
            break;
        }
        default:
            if (c < '0' || c > '9')
                return E_UNEXPECTED;
            if (slot == Slot::Width) {
                // A '0' before any width digit is the zero flag. Example: "%05d" sets zero fill
                // and width 5, while in "%50d" the '0' comes after a digit and makes the width 50.
                if (c == '0' && !widthSeen) {
                    f.spec.zero = true;
                    break;
                }
                widthSeen = true;
                if (!addDigit(f.spec.width, c))
                    return E_UNEXPECTED;
            } else if (slot == Slot::Precision) {
                if (!addDigit(f.spec.precision, c))
                    return E_UNEXPECTED;
            } else {
                // -1 marks a missing count; the first count digit starts it from 0.
                if (f.count < 0)
                    f.count = 0;
                if (!addDigit(f.count, c))
                    return E_UNEXPECTED;
            }
            break;
        }
    }
    *out = f;
    // *out is written only on success; each failure returns before it.
    return S_OK;
}

} // namespace qv::fmtwrite
