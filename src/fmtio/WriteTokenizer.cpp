// The write directive table, matched by hand: each function below accepts exactly the texts of
// one pattern of the table (the pattern text stands above it), with the pattern grammar's rules:
// "\b" is a space or a tab, "\z" one or more digits, '|' joins the single items on its two sides,
// and quantifiers are greedy but give characters back when the rest fails. Kinds are tried in table
// order and the first that matches wins ("%bd" is an integer, not a block and a 'd').
#include <cstring>
#include <string_view>

#include "fmtio/FormattedIo.h"

namespace qv {

namespace {

// A cursor over the directive text; every step either advances and succeeds or fails.
// The text is NUL-terminated; the NUL matches nothing.
struct Cursor {
    const char* p;

    char Peek() const { return *p; }
    bool Take(char c) {
        if (*p == c && c != '\0') {
            ++p;
            return true;
        }
        return false;
    }
    bool TakeOneOf(std::string_view set) {
        if (*p != '\0' && set.find(*p) != std::string_view::npos) {
            ++p;
            return true;
        }
        return false;
    }
    // \b*
    void Blanks() {
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    // \z
    bool Digits() {
        const char* start = p;
        while (*p >= '0' && *p <= '9')
            ++p;
        return p != start;
    }
    // (\z|\*\b*)? : a count, or a width of the string kinds
    void OptionalNumber() {
        if (Digits() || Take('*'))
            Blanks();
    }
    // (\.(\z|\*)\b*)? and (\.\z|\*\b*)? : the same texts
    bool OptionalPrecision() {
        if (!Take('.'))
            return true;
        if (!Digits() && !Take('*'))
            return false;
        Blanks();
        return true;
    }
    // ,|(\([,;:strn]\))
    bool Separator() {
        if (Take(','))
            return true;
        return Take('(') && TakeOneOf(",;:strn") && Take(')');
    }
    // (\$S\b*)?
    void OptionalSafeArray() {
        if (p[0] == '$' && p[1] == 'S') {
            p += 2;
            Blanks();
        }
    }
    // (\$B|C\b*)?
    void OptionalStringForm() {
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
bool NumberDirective(Cursor c, Tail tail, const char** end) {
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
bool IntegerTail(Cursor& c) {
    c.TakeOneOf("lhbI");
    return c.TakeOneOf("dioux");
}
// 3 as 1 with "[lL]?[feEgG]"
bool RealTail(Cursor& c) {
    c.TakeOneOf("lL");
    return c.TakeOneOf("feEgG");
}
// 2 and 4: ",|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?" before the tail of 1 or 3
template <bool (*Element)(Cursor&)>
bool ListTail(Cursor& c) {
    if (!c.Separator())
        return false;
    c.Blanks();
    c.OptionalNumber();
    c.OptionalSafeArray();
    return Element(c);
}

// 5 "%\b*(\z|\*\b*)?(\$S\b*)?[hlzZI]?b", 6 the same ending in 'B'
template <char Letter>
bool BlockDirective(Cursor c, const char** end) {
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
bool RawDirective(Cursor c, const char** end) {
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

bool IsNameChar(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           ch == '_';
}

// The start the text kinds share: "%\b*" and, for the enumeration kinds,
// "\{\b*[a-zA-Z0-9_]+\b*\}\b*"; then "-?\b*(\z|\*\b*)?(\.(\z|\*)\b*)?".
bool TextPrefix(Cursor& c, bool named) {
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
bool CharDirective(Cursor c, const char** end) {
    if (!TextPrefix(c, false) || !c.Take('c'))
        return false;
    *end = c.p;
    return true;
}

// 9 "...(\$B|C\b*)?[qQ]?s", 10 "...,|(\([,;:strn]\))\b*(\z|\*\b*)?(\$S\b*)?(\$B|C\b*)?[qQ]?s",
// 11 and 12 the same with the enumeration name and without "$B" or "$C".
template <bool Named, bool List>
bool StringDirective(Cursor c, const char** end) {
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
int Length(const char* t) {
    const char* end = nullptr;
    return Match(Cursor{t}, &end) ? int(end - t) : 0;
}

bool IntegerDirective(Cursor c, const char** end) {
    return NumberDirective(c, IntegerTail, end);
}
bool IntegerListDirective(Cursor c, const char** end) {
    return NumberDirective(c, ListTail<IntegerTail>, end);
}
bool RealDirective(Cursor c, const char** end) {
    return NumberDirective(c, RealTail, end);
}
bool RealListDirective(Cursor c, const char** end) {
    return NumberDirective(c, ListTail<RealTail>, end);
}

// 0 "[^%]+|(%%)"
int LiteralLength(const char* t) {
    if (t[0] == '%')
        return t[1] == '%' ? 2 : 0;
    return int(std::strcspn(t, "%"));
}

// Index = kind, in table order.
constexpr CFormattedIo::DirectiveMatcher kWriteDirectiveMatchers[] = {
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
static_assert(std::size(kWriteDirectiveMatchers) ==
              std::size_t(CFormattedIo::WriteDirective::Count));

} // namespace

HRESULT CFormattedIo::GetWriteExpression(const DirectiveExpression** expression) {
    static constexpr DirectiveExpression kExpression{kWriteDirectiveMatchers,
                                                     int(std::size(kWriteDirectiveMatchers))};
    if (!expression)
        return E_POINTER;
    *expression = &kExpression;
    return S_OK;
}

} // namespace qv
