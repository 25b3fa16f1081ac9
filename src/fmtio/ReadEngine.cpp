// The formatted read engine: tokenizing the read format, the directive prefix, literal text and
// the dispatch to the kind readers.
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <new>

#include "fmtio/FormatCache.h"
#include "fmtio/FormattedIo.h"
#include "fmtio/ReadSupport.h"
#include "fmtio/ReplyReader.h"
#include "platform/cnumber.h"

namespace qv {

using namespace fmtio_read;

HRESULT CFormattedIo::GetReadExpression(const DirectiveExpression** expr) {
    if (!expr)
        return E_POINTER;
    const DirectiveExpression& table = ReadDirectiveTable();
    if (!table.matchers || table.count <= 0)
        return E_FAIL;
    *expr = &table;
    return S_OK;
}

HRESULT CFormattedIo::TokenizeReadFormat(const char* format, std::vector<DirectiveToken>* tokens) {
    const DirectiveExpression* expr = nullptr;
    HRESULT hr = GetReadExpression(&expr);
    if (FAILED(hr))
        return hr;
    return TokenizeFormat(*expr, format, tokens);
}

namespace {

// Whether a directive that did not run because the reply ended would have needed some of it: a
// literal with text other than white space, or a directive that stores a value.
bool NeedsInput(const DirectiveToken& token) {
    std::string_view text(token.text, static_cast<std::size_t>(token.length));
    if (static_cast<CFormattedIo::ReadDirectiveKind>(token.kind) ==
        CFormattedIo::ReadDirectiveKind::Literal) {
        for (char c : text)
            if (!IsSpaceC(c))
                return true;
        return false;
    }
    // "%", blanks, an enumeration name with blanks after it, then "*" when suppressed.
    std::size_t at = 1;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
        ++at;
    if (at < text.size() && text[at] == '{') {
        const std::size_t close = text.find('}', at);
        at = close == std::string_view::npos ? text.size() : close + 1;
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t'))
            ++at;
    }
    return at >= text.size() || text[at] != '*';
}

} // namespace

HRESULT CFormattedIo::Scan(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format,
                           VaList* args) {
    if (!buffer)
        return E_INVALIDARG;
    if (!format || *format == '\0')
        return S_OK;
    const DirectiveExpression* expr = nullptr;
    HRESULT hr = GetReadExpression(&expr);
    if (FAILED(hr))
        return hr;
    // The cached entry holds its own copy of the format (to its first NUL); the tokens point
    // into it.
    thread_local fmtio_detail::CFormatCache cache(*expr);
    std::shared_ptr<const fmtio_detail::TokenizedFormat> cut;
    try {
        hr = cache.Find(format, &cut);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
    if (FAILED(hr))
        return hr;
    const std::vector<DirectiveToken>& tokens = cut->tokens;

    CReplyReader in(buffer);
    HRESULT status = S_IO_MORE_DATA;
    std::size_t next = 0;
    for (; next < tokens.size() && status == S_IO_MORE_DATA; ++next) {
        const DirectiveToken& token = tokens[next];
        switch (static_cast<ReadDirectiveKind>(token.kind)) {
        case ReadDirectiveKind::Literal:
            status = ScanLiteral(in, token);
            break;
        case ReadDirectiveKind::Integer:
            status = ScanInteger(in, token, args);
            break;
        case ReadDirectiveKind::IntegerArray:
            status = ScanIntegerArray(in, token, args);
            break;
        case ReadDirectiveKind::Real:
            status = ScanReal(in, token, args);
            break;
        case ReadDirectiveKind::RealArray:
            status = ScanRealArray(in, token, args);
            break;
        case ReadDirectiveKind::Block:
            status = ScanBlock(in, token, args);
            break;
        case ReadDirectiveKind::RawBinary:
            status = ScanRawBinary(in, token, args);
            break;
        case ReadDirectiveKind::Char:
            status = ScanChar(in, token, args);
            break;
        case ReadDirectiveKind::StringToNewline:
            status = ScanString(in, token, args, "\n", nullptr,
                                FIELD_KEEP_STOP | FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::StringToEnd:
            status =
                ScanString(in, token, args, nullptr, nullptr, FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::Word:
            status = ScanString(in, token, args, " ", nullptr,
                                FIELD_SKIP_LEADING_SPACE | FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::CharSet:
            status = ScanCharSet(in, token, args);
            break;
        case ReadDirectiveKind::StringList:
            status = ScanStringList(in, token, args);
            break;
        case ReadDirectiveKind::EnumString:
            status = ScanEnumString(in, formatter, token, args);
            break;
        case ReadDirectiveKind::EnumCharSet:
            status = ScanEnumCharSet(in, formatter, token, args);
            break;
        case ReadDirectiveKind::EnumStringList:
            status = ScanEnumStringList(in, formatter, token, args);
            break;
        default:
            status = E_UNEXPECTED;
            break;
        }
    }
    // A reply that ends before the format has found what it asks for does not match it, just as
    // a reply with other text in its place does not.
    if (status == S_OK)
        for (; next < tokens.size(); ++next)
            if (NeedsInput(tokens[next]))
                return E_UNEXPECTED;
    return status;
}

HRESULT CFormattedIo::ParsePrefix(CStringA& directive, VaList* args, bool* suppress, int* width,
                                  int** countPointer, CStringA* enumName) {
    if (!suppress)
        return E_POINTER;
    *suppress = false;
    if (countPointer)
        *countPointer = nullptr;
    if (enumName) {
        HRESULT hr = ParseEnumName(directive, enumName);
        if (FAILED(hr))
            return hr;
    }

    int at = 1;
    while (at < directive.GetLength() && IsSpaceC(directive[at]))
        ++at;
    if (at < directive.GetLength() && directive[at] == '*') {
        *suppress = true;
        directive.Delete(at);
    }

    // Each "#" outside a character set takes its value from the next int* argument.
    for (;;) {
        int hash = directive.Find('#');
        int bracket = directive.Find('[');
        if (hash < 0 || (bracket >= 0 && hash > bracket))
            break;
        int* arg = TakePointer<int>(args);
        if (!arg)
            return E_INVALIDARG;
        char digits[16];
        const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, *arg);
        (void)ec; // an int always fits
        directive.Delete(hash);
        directive.Insert(hash, CStringA(std::string_view(digits, std::size_t(end - digits))));
        if (countPointer)
            *countPointer = arg;
    }

    if (width) {
        int from = 1;
        int atSign = directive.Find('@');
        if (atSign >= 0)
            from = atSign + 2;
        const char* text = directive.GetString();
        int value = from < directive.GetLength() ? StrToLong32(text + from, nullptr, 10) : 0;
        *width = value == 0 ? -1 : value;
    }
    return S_OK;
}

HRESULT CFormattedIo::ScanLiteral(CReplyReader& in, const DirectiveToken& token) {
    const char* lit = token.text;
    const int n = token.length;
    HRESULT status = S_IO_MORE_DATA;
    int i = 0;
    while (i < n && status == S_IO_MORE_DATA) {
        char c = lit[i];
        if (c == '%' && i > 0 && lit[i - 1] == '%') {
            ++i;
            continue;
        }
        char input = 0;
        status = in.Get(&input);
        if (FAILED(status))
            return status;
        if (!IsSpaceC(c)) {
            if (input != c)
                status = E_UNEXPECTED;
            ++i;
            continue;
        }
        // A run of white space in the literal matches any amount of white space in the input;
        // at the end of the literal it consumes at most the one character already read.
        while (i < n && IsSpaceC(lit[i]))
            ++i;
        if (i == n) {
            if (!IsSpaceC(input)) {
                HRESULT hr = in.Unget();
                if (FAILED(hr))
                    status = hr;
            }
            return status;
        }
        while (status == S_IO_MORE_DATA && IsSpaceC(input)) {
            status = in.Get(&input);
            if (FAILED(status))
                return status;
        }
        if (input != lit[i])
            status = E_UNEXPECTED;
        ++i;
    }
    // The reply ended inside the literal: the text still to match is missing from it.
    if (status == S_OK)
        for (; i < n; ++i)
            if (!IsSpaceC(lit[i]) && !(lit[i] == '%' && i > 0 && lit[i - 1] == '%'))
                return E_UNEXPECTED;
    return status;
}

} // namespace qv
