// The write directive table as constant expressions: each matcher accepts exactly the texts of
// one pattern of the table (the pattern text stands above it), with the pattern grammar's rules:
// "\b" is a space or a tab, "\z" one or more digits, '|' joins the single items on its two sides,
// and quantifiers are greedy but give characters back when the rest fails. Kinds are tried in
// table order and the first that matches wins ("%bd" is an integer, not a block and a 'd').
//
// The same matchers cut formats at run time (the engine's table) and at compile time
// (WriteArguments: what a literal command template takes, so that a caller's arguments can be
// checked against it before the program runs).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace qv::fmtwrite {

// A cursor over the directive text; every step either advances and succeeds or fails.
// The text is NUL-terminated; the NUL matches nothing.
struct Cursor {
    const char* p;

    constexpr char Peek() const { return *p; }
    constexpr bool Take(char c) {
        if (*p == c && c != '\0') {
            ++p;
            return true;
        }
        return false;
    }
    constexpr bool TakeOneOf(std::string_view set) {
        if (*p != '\0' && set.find(*p) != std::string_view::npos) {
            ++p;
            return true;
        }
        return false;
    }
    // \b*
    constexpr void Blanks() {
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    // \z
    constexpr bool Digits() {
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        return p != start;
    }
    // (\z|\*\b*)? : a count, or a width of the string kinds
    constexpr void OptionalNumber() {
        if (Digits() || Take('*'))
            Blanks();
    }
    // (\.(\z|\*)\b*)? and (\.\z|\*\b*)? : the same texts
    constexpr bool OptionalPrecision() {
        if (!Take('.'))
            return true;
        if (!Digits() && !Take('*'))
            return false;
        Blanks();
        return true;
    }
    // ,|(\([,;:strn]\))
    constexpr bool Separator() {
        if (Take(','))
            return true;
        return Take('(') && TakeOneOf(",;:strn") && Take(')');
    }
    // (\$S\b*)?
    constexpr void OptionalSafeArray() {
        if (p[0] == '$' && p[1] == 'S') {
            p += 2;
            Blanks();
        }
    }
    // (\$B|C\b*)?
    constexpr void OptionalStringForm() {
        if (p[0] == '$' && (p[1] == 'B' || p[1] == 'C')) {
            p += 2;
            Blanks();
        }
    }
};

// The numeric kinds share "%\b*[-+0 ]*((@1)|...|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?" and then
// differ in their tail. The flags run and the width can both hold '0': when the tail fails
// after the greedy flags, the regular expression would give the flags' trailing zeros back to
// the width (and then allow blanks after it), so that reading is tried too.
template <class Tail>
constexpr bool NumberDirective(Cursor c, Tail tail, const char** end) {
    if (!c.Take('%'))
        return false;
    c.Blanks();
    const char* flags = c.p;
    while (c.TakeOneOf("-+0 ")) {
    }
    const char* flagsEnd = c.p;

    auto afterWidth = [&](Cursor r) {
        if (!r.OptionalPrecision())
            return false;
        if (!tail(r))
            return false;
        *end = r.p;
        return true;
    };
    // Width: \z, or 0*\*; then blanks.
    auto width = [&](Cursor r) {
        const char* start = r.p;
        if (r.Digits()) {
            if (r.Peek() == '*' &&
                std::string_view(start, std::size_t(r.p - start)).find_first_not_of('0') ==
                    std::string_view::npos)
                r.Take('*'); // 0*\* : zeros and a star
            r.Blanks();
        } else if (r.Take('*')) {
            r.Blanks();
        }
        return afterWidth(r);
    };

    Cursor r = c;
    if (r.Take('@')) {
        if (!r.TakeOneOf("123HQB"))
            return false;
        r.Blanks();
    }
    if (width(r))
        return true;
    // Give a last run of zeros of the flags, with the spaces after it, back to the width and
    // its blanks.
    const char* back = flagsEnd;
    while (back > flags && back[-1] == ' ')
        --back;
    const char* zeros = back;
    while (zeros > flags && zeros[-1] == '0')
        --zeros;
    if (zeros == back)
        return false;
    return width(Cursor{zeros});
}

// 1 "%\b*[-+0 ]*((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?(\z|(0*\*)\b*)?(\.\z|\*\b*)?[lhbI]?[dioux]"
constexpr bool IntegerTail(Cursor& c) {
    c.TakeOneOf("lhbI");
    return c.TakeOneOf("dioux");
}
// 3 as 1 with "[lL]?[feEgG]"
constexpr bool RealTail(Cursor& c) {
    c.TakeOneOf("lL");
    return c.TakeOneOf("feEgG");
}
// 2 and 4: ",|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?" before the tail of 1 or 3
template <bool (*Element)(Cursor&)>
constexpr bool ListTail(Cursor& c) {
    if (!c.Separator())
        return false;
    c.Blanks();
    c.OptionalNumber();
    c.OptionalSafeArray();
    return Element(c);
}

// 5 "%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b", 6 the same ending in 'B'
template <char Letter>
constexpr bool BlockDirective(Cursor c, const char** end) {
    if (!c.Take('%'))
        return false;
    c.Blanks();
    c.OptionalNumber();
    c.OptionalSafeArray();
    c.TakeOneOf("hlzZI");
    if (!c.Take(Letter))
        return false;
    *end = c.p;
    return true;
}

// 7 "%\b*(\z|\*\b*)?((\!ob)|(\!ol)\b*)?(\$S\b*)?[hlI]?y"
constexpr bool RawDirective(Cursor c, const char** end) {
    if (!c.Take('%'))
        return false;
    c.Blanks();
    c.OptionalNumber();
    if (c.Take('!')) {
        if (!c.Take('o') || !c.TakeOneOf("bl"))
            return false;
        c.Blanks();
    }
    c.OptionalSafeArray();
    c.TakeOneOf("hlI");
    if (!c.Take('y'))
        return false;
    *end = c.p;
    return true;
}

constexpr bool IsNameChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_';
}

// The start the text kinds share: "%\b*" and, for the enumeration kinds,
// "\{\b*[a-zA-Z0-9_]+\b*\}\b*"; then "-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?".
constexpr bool TextPrefix(Cursor& c, bool named) {
    if (!c.Take('%'))
        return false;
    c.Blanks();
    if (named) {
        if (!c.Take('{'))
            return false;
        c.Blanks();
        const char* name = c.p;
        while (IsNameChar(*c.p))
            ++c.p;
        if (c.p == name)
            return false;
        c.Blanks();
        if (!c.Take('}'))
            return false;
        c.Blanks();
    }
    c.Take('-');
    c.Blanks();
    c.OptionalNumber();
    return c.OptionalPrecision();
}

// 8 "%\b*-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?c"
constexpr bool CharDirective(Cursor c, const char** end) {
    if (!TextPrefix(c, false) || !c.Take('c'))
        return false;
    *end = c.p;
    return true;
}

// 9 "...(\$B|C\b*)?[qQ]?s", 10 "...,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s",
// 11 and 12 the same with the enumeration name and without "$B" or "$C".
template <bool Named, bool List>
constexpr bool StringDirective(Cursor c, const char** end) {
    if (!TextPrefix(c, Named))
        return false;
    if (List) {
        if (!c.Separator())
            return false;
        c.Blanks();
        c.OptionalNumber();
        c.OptionalSafeArray();
    }
    if (!Named)
        c.OptionalStringForm();
    c.TakeOneOf("qQ");
    if (!c.Take('s'))
        return false;
    *end = c.p;
    return true;
}

// Each matcher: the length of the directive of its kind at the start of t, 0 when none.
template <bool (*Match)(Cursor, const char**)>
constexpr int Length(const char* t) {
    const char* end = nullptr;
    return Match(Cursor{t}, &end) ? int(end - t) : 0;
}

constexpr bool IntegerDirective(Cursor c, const char** end) {
    return NumberDirective(c, IntegerTail, end);
}
constexpr bool IntegerListDirective(Cursor c, const char** end) {
    return NumberDirective(c, ListTail<IntegerTail>, end);
}
constexpr bool RealDirective(Cursor c, const char** end) {
    return NumberDirective(c, RealTail, end);
}
constexpr bool RealListDirective(Cursor c, const char** end) {
    return NumberDirective(c, ListTail<RealTail>, end);
}

// 0 "[^%]+|(%%)"
constexpr int LiteralLength(const char* t) {
    if (t[0] == '%')
        return t[1] == '%' ? 2 : 0;
    int n = 0;
    while (t[n] != '\0' && t[n] != '%')
        ++n;
    return n;
}

// Index = kind, in the order of CFormattedIo::WriteDirective.
inline constexpr int (*kWriteMatchers[])(const char*) = {
    LiteralLength,
    Length<IntegerDirective>,
    Length<IntegerListDirective>,
    Length<RealDirective>,
    Length<RealListDirective>,
    Length<BlockDirective<'b'>>,
    Length<BlockDirective<'B'>>,
    Length<RawDirective>,
    Length<CharDirective>,
    Length<StringDirective<false, false>>,
    Length<StringDirective<false, true>>,
    Length<StringDirective<true, false>>,
    Length<StringDirective<true, true>>,
};

// ---- what a format takes --------------------------------------------------------------------

// The C type one argument of a format must have when it travels through "...".
enum class WriteArgument : unsigned char {
    Int,        // '*' values, integers without 'I', characters, enumeration values
    LongLong,   // integers with the 'I' size
    Double,     // reals
    Text,       // "%s": const char*
    Bstr,       // "%$Bs": BSTR
    CStringPtr, // "%$Cs": const CStringA*
    Other,      // arrays, lists, blocks and raw data: pointers with their own rules
};

struct WriteArguments {
    static constexpr int kMax = 16;
    // False when a part of the format is no directive, or it takes more than kMax arguments.
    bool valid = true;
    int count = 0;
    std::array<WriteArgument, kMax> kinds{};

    constexpr void Add(WriteArgument kind) {
        if (count == kMax)
            valid = false;
        else
            kinds[count++] = kind;
    }
};

// The arguments a format takes, in order, as the engine takes them: a directive's '*' values
// first, then its value. Cut with the same matchers as the engine, so a template that the
// engine would refuse is refused here too.
constexpr WriteArguments WriteArgumentsOf(std::string_view format) {
    // The matchers stop at a NUL; the format is copied so that one ends it.
    std::array<char, 256> text{};
    WriteArguments out;
    if (format.size() >= text.size()) {
        out.valid = false;
        return out;
    }
    for (std::size_t i = 0; i < format.size(); ++i)
        text[i] = format[i];
    const char* at = text.data();
    while (*at != '\0') {
        int kind = -1;
        int length = 0;
        for (int k = 0; k < int(std::size(kWriteMatchers)) && kind < 0; ++k)
            if ((length = kWriteMatchers[k](at)) > 0)
                kind = k;
        if (kind < 0) {
            out.valid = false;
            return out;
        }
        const std::string_view directive(at, std::size_t(length));
        at += length;
        if (kind == 0)
            continue;
        for (char c : directive)
            if (c == '*')
                out.Add(WriteArgument::Int);
        const char size = directive.size() >= 2 ? directive[directive.size() - 2] : '\0';
        switch (kind) {
        case 1: // integer
            out.Add(size == 'I' ? WriteArgument::LongLong : WriteArgument::Int);
            break;
        case 3: // real
            out.Add(WriteArgument::Double);
            break;
        case 8:  // character
        case 11: // enumeration value
            out.Add(WriteArgument::Int);
            break;
        case 9: // string
            out.Add(directive.find("$B") != std::string_view::npos   ? WriteArgument::Bstr
                    : directive.find("$C") != std::string_view::npos ? WriteArgument::CStringPtr
                                                                     : WriteArgument::Text);
            break;
        default:
            out.Add(WriteArgument::Other);
            break;
        }
    }
    return out;
}

} // namespace qv::fmtwrite
