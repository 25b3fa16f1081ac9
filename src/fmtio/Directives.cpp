// The directive tokenizer shared by the read and the write engine: hand-written matchers for the
// two pattern tables, tried in table order at the start of the remaining format.
#include <cstring>

#include "fmtio/FormattedIo.h"

namespace qv {

namespace {

// A cursor over one candidate directive. Each field helper consumes its field when it is there
// and leaves the cursor alone when it is not; a mandatory item that is missing fails the match.
// The fields of every pattern start with distinct characters, so one look-ahead decides each
// optional field and no backtracking is needed to find what the patterns match.
struct Cursor {
    const char* p;

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool Eat(char c) {
        if (*p != c || c == '\0')
            return false;
        ++p;
        return true;
    }
    bool EatOneOf(const char* set) {
        if (*p == '\0' || !std::strchr(set, *p))
            return false;
        ++p;
        return true;
    }
    void Blanks() {
        while (*p == ' ' || *p == '\t')
            ++p;
    }
    bool Digits() {
        const char* start = p;
        while (IsDigit(*p))
            ++p;
        return p != start;
    }
    bool EatPair(char a, const char* second) {
        if (p[0] != a || p[1] == '\0' || !std::strchr(second, p[1]))
            return false;
        p += 2;
        return true;
    }

    // "(\*\b*)?"
    void Suppress() {
        if (Eat('*'))
            Blanks();
    }
    // "((@1)|(@2)|(@3)|(@H)|(@Q)|(@B)\b*)?"
    void AtForm() {
        if (EatPair('@', "123HQB"))
            Blanks();
    }
    // Read width or count "(\z|#\b*)?"
    void ReadWidth() {
        if (Digits() || Eat('#'))
            Blanks();
    }
    // Read separators ",|(\([,;:strn]+\))" followed by "\b*"
    bool ReadSeparators() {
        if (Eat(',')) {
            Blanks();
            return true;
        }
        if (!Eat('('))
            return false;
        if (!EatOneOf(",;:strn"))
            return false;
        while (EatOneOf(",;:strn")) {
        }
        if (!Eat(')'))
            return false;
        Blanks();
        return true;
    }
    // "(\$S\b*)?"
    void SafeArray() {
        if (EatPair('$', "S"))
            Blanks();
    }
    // "(\$B|C\b*)?"
    void StringTarget() {
        if (EatPair('$', "BC"))
            Blanks();
    }
    // "\[(\^)?[^\]]*\]"
    bool CharSet() {
        if (!Eat('['))
            return false;
        while (*p != '\0' && *p != ']')
            ++p;
        return Eat(']');
    }
    // "\{\b*[a-zA-Z0-9_]+\b*\}\b*"
    bool EnumName() {
        if (!Eat('{'))
            return false;
        Blanks();
        const char* start = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || IsDigit(*p) || *p == '_')
            ++p;
        if (p == start)
            return false;
        Blanks();
        if (!Eat('}'))
            return false;
        Blanks();
        return true;
    }
    // "%\b*"
    bool Start() {
        if (!Eat('%'))
            return false;
        Blanks();
        return true;
    }

    // Write flags "[-+0 ]*"
    void Flags() {
        while (EatOneOf("-+0 ")) {
        }
    }
    // Write width of numbers "(\z|(0*\*)\b*)?". Zeros followed by a star are the second form:
    // digits there could not be followed by anything the pattern allows.
    void NumberWidth() {
        const char* start = p;
        while (*p == '0')
            ++p;
        if (Eat('*')) {
            Blanks();
            return;
        }
        p = start;
        if (Digits())
            Blanks();
    }
    // Write width or count "(\z|\*\b*)?"
    void WriteCount() {
        if (Digits() || Eat('*'))
            Blanks();
    }
    // Write precision "(\.\z|\*\b*)?" and "(\.(\z|\*)\b*)?": a point, digits or a star, blanks.
    void Precision() {
        if (p[0] != '.' || !(IsDigit(p[1]) || p[1] == '*'))
            return;
        ++p;
        if (!Digits())
            ++p;
        Blanks();
    }
    // Write separator ",|(\([,;:strn]\))" followed by "\b*"
    bool WriteSeparator() {
        if (Eat(',')) {
            Blanks();
            return true;
        }
        if (p[0] != '(' || p[1] == '\0' || !std::strchr(",;:strn", p[1]) || p[2] != ')')
            return false;
        p += 3;
        Blanks();
        return true;
    }
    // "-?\b*" after the start or the enumeration name of the write string kinds.
    void LeftAlign() {
        Eat('-');
        Blanks();
    }
    // "((\!ob)|(\!ol)\b*)?"
    void ByteOrder() {
        if (p[0] == '!' && p[1] == 'o' && (p[2] == 'b' || p[2] == 'l')) {
            p += 3;
            Blanks();
        }
    }

    int End(const char* start, bool ok) const { return ok ? static_cast<int>(p - start) : 0; }
    // An optional letter of `optional`, then a mandatory letter of `last`.
    int Finish(const char* start, const char* optional, const char* last) {
        if (optional)
            EatOneOf(optional);
        return End(start, EatOneOf(last));
    }
};

// "[^%]+|(%%)", shared by both tables.
int MatchLiteral(const char* t) {
    if (t[0] == '%')
        return t[1] == '%' ? 2 : 0;
    return static_cast<int>(std::strcspn(t, "%"));
}

// ---- read table ----

// Common head of the numeric kinds: "%\b*(\*\b*)?((@..)\b*)?(\z|#\b*)?"
bool ReadNumberHead(Cursor& c) {
    if (!c.Start())
        return false;
    c.Suppress();
    c.AtForm();
    c.ReadWidth();
    return true;
}
// Common head of the other kinds: "%\b*(\*\b*)?(\z|#\b*)?"
bool ReadPlainHead(Cursor& c) {
    if (!c.Start())
        return false;
    c.Suppress();
    c.ReadWidth();
    return true;
}
// "%\b*\{..\}\b*(\*\b*)?(\z|#\b*)?"
bool ReadEnumHead(Cursor& c) {
    if (!c.Start() || !c.EnumName())
        return false;
    c.Suppress();
    c.ReadWidth();
    return true;
}
// Array part: separators, count, "$S".
bool ReadArrayPart(Cursor& c) {
    if (!c.ReadSeparators())
        return false;
    c.ReadWidth();
    c.SafeArray();
    return true;
}

int ReadInteger(const char* t) {
    Cursor c{t};
    return ReadNumberHead(c) ? c.Finish(t, "lhbI", "dioux") : 0;
}
int ReadIntegerArray(const char* t) {
    Cursor c{t};
    return ReadNumberHead(c) && ReadArrayPart(c) ? c.Finish(t, "lhbI", "dioux") : 0;
}
int ReadReal(const char* t) {
    Cursor c{t};
    return ReadNumberHead(c) ? c.Finish(t, "lL", "feEgG") : 0;
}
int ReadRealArray(const char* t) {
    Cursor c{t};
    return ReadNumberHead(c) && ReadArrayPart(c) ? c.Finish(t, "lL", "feEgG") : 0;
}
int ReadBlock(const char* t) {
    Cursor c{t};
    if (!ReadPlainHead(c))
        return 0;
    c.SafeArray();
    return c.Finish(t, "hlzZI", "b");
}
int ReadRawBinary(const char* t) {
    Cursor c{t};
    if (!ReadPlainHead(c))
        return 0;
    c.ByteOrder();
    c.SafeArray();
    return c.Finish(t, "hlI", "y");
}
int ReadChar(const char* t) {
    Cursor c{t};
    return ReadPlainHead(c) ? c.Finish(t, nullptr, "c") : 0;
}
int ReadStringKind(const char* t, const char* letter) {
    Cursor c{t};
    if (!ReadPlainHead(c))
        return 0;
    c.StringTarget();
    return c.Finish(t, nullptr, letter);
}
int ReadStringToNewline(const char* t) {
    return ReadStringKind(t, "T");
}
int ReadStringToEnd(const char* t) {
    return ReadStringKind(t, "t");
}
int ReadWord(const char* t) {
    return ReadStringKind(t, "s");
}
int ReadCharSet(const char* t) {
    Cursor c{t};
    if (!ReadPlainHead(c))
        return 0;
    c.StringTarget();
    return c.End(t, c.CharSet());
}
int ReadStringList(const char* t) {
    Cursor c{t};
    if (!ReadPlainHead(c) || !ReadArrayPart(c))
        return 0;
    c.StringTarget();
    return c.Finish(t, "qQ", "s");
}
int ReadEnumString(const char* t) {
    Cursor c{t};
    return ReadEnumHead(c) ? c.Finish(t, "qQ", "s") : 0;
}
int ReadEnumCharSet(const char* t) {
    Cursor c{t};
    return ReadEnumHead(c) ? c.End(t, c.CharSet()) : 0;
}
int ReadEnumStringList(const char* t) {
    Cursor c{t};
    return ReadEnumHead(c) && ReadArrayPart(c) ? c.Finish(t, "qQ", "s") : 0;
}

const CFormattedIo::DirectiveMatcher kReadMatchers[] = {
    MatchLiteral,        ReadInteger,     ReadIntegerArray, ReadReal,
    ReadRealArray,       ReadBlock,       ReadRawBinary,    ReadChar,
    ReadStringToNewline, ReadStringToEnd, ReadWord,         ReadCharSet,
    ReadStringList,      ReadEnumString,  ReadEnumCharSet,  ReadEnumStringList,
};
static_assert(std::size(kReadMatchers) == CFormattedIo::kReadDirectiveCount);

} // namespace

const CFormattedIo::DirectiveExpression& CFormattedIo::ReadDirectiveTable() noexcept {
    static constexpr DirectiveExpression table{kReadMatchers, kReadDirectiveCount};
    return table;
}

const CFormattedIo::DirectiveExpression& CFormattedIo::WriteDirectiveTable() noexcept {
    // The write engine owns its matchers; this is the same table.
    const DirectiveExpression* table = nullptr;
    (void)GetWriteExpression(&table);
    return *table;
}

bool CFormattedIo::NextDirective(const DirectiveExpression& expr, const char* text,
                                 const char** end, DirectiveToken* token) {
    if (!text || *text == '\0')
        return false;
    for (int kind = 0; kind < expr.count; ++kind) {
        int length = expr.matchers[kind](text);
        if (length > 0) {
            if (token)
                *token = DirectiveToken{kind, text, length};
            if (end)
                *end = text + length;
            return true;
        }
    }
    return false;
}

HRESULT CFormattedIo::TokenizeFormat(const DirectiveExpression& expr, const char* text,
                                     std::vector<DirectiveToken>* tokens) {
    if (!tokens)
        return E_POINTER;
    if (!expr.matchers || expr.count <= 0)
        return E_FAIL;
    if (!text)
        return S_OK;
    std::size_t first = tokens->size();
    const char* at = text;
    DirectiveToken token;
    while (NextDirective(expr, at, &at, &token))
        tokens->push_back(token);
    if (*at != '\0') {
        tokens->resize(first);
        return E_UNEXPECTED;
    }
    return S_OK;
}

HRESULT CFormattedIo::ParseEnumName(CStringA& directive, CStringA* name) {
    if (!name)
        return E_INVALIDARG;
    int open = directive.Find('{');
    int close = directive.Find('}');
    if (open < 0 || close <= open)
        return S_OK;
    std::string_view inner = directive.view().substr(open + 1, close - open - 1);
    while (!inner.empty() && IsSpaceC(inner.front()))
        inner.remove_prefix(1);
    while (!inner.empty() && IsSpaceC(inner.back()))
        inner.remove_suffix(1);
    *name = CStringA(inner);
    directive.Delete(open, close - open + 1);
    return S_OK;
}

} // namespace qv
