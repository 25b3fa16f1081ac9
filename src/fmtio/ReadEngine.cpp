// The formatted read engine: tokenizing the read format, the directive prefix, literal text and
// the dispatch to the kind readers.
#include <cstdlib>
#include <cstring>

#include "fmtio/FormattedIo.h"
#include "fmtio/ReadSupport.h"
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

HRESULT CFormattedIo::Scan(IIoBuffer* buffer, IEnumFormatter* formatter, CStringA format,
                           VaList* args) {
    if (!buffer)
        return E_INVALIDARG;
    // The private copy ends at the first NUL; the tokens point into it.
    std::string copy(format.GetString());
    if (copy.empty())
        return S_OK;
    std::vector<DirectiveToken> tokens;
    HRESULT hr = TokenizeReadFormat(copy.c_str(), &tokens);
    if (FAILED(hr))
        return hr;

    HRESULT status = S_IO_MORE_DATA;
    for (const DirectiveToken& token : tokens) {
        if (status != S_IO_MORE_DATA)
            break;
        switch (static_cast<ReadDirectiveKind>(token.kind)) {
        case ReadDirectiveKind::Literal:
            status = ScanLiteral(buffer, token);
            break;
        case ReadDirectiveKind::Integer:
            status = ScanInteger(buffer, token, args);
            break;
        case ReadDirectiveKind::IntegerArray:
            status = ScanIntegerArray(buffer, token, args);
            break;
        case ReadDirectiveKind::Real:
            status = ScanReal(buffer, token, args);
            break;
        case ReadDirectiveKind::RealArray:
            status = ScanRealArray(buffer, token, args);
            break;
        case ReadDirectiveKind::Block:
            status = ScanBlock(buffer, token, args);
            break;
        case ReadDirectiveKind::RawBinary:
            status = ScanRawBinary(buffer, token, args);
            break;
        case ReadDirectiveKind::Char:
            status = ScanChar(buffer, token, args);
            break;
        case ReadDirectiveKind::StringToNewline:
            status = ScanString(buffer, token, args, "\n", nullptr,
                                FIELD_KEEP_STOP | FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::StringToEnd:
            status = ScanString(buffer, token, args, nullptr, nullptr,
                                FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::Word:
            status = ScanString(buffer, token, args, " ", nullptr,
                                FIELD_SKIP_LEADING_SPACE | FIELD_TERMINATE | FIELD_DISCARD_REST);
            break;
        case ReadDirectiveKind::CharSet:
            status = ScanCharSet(buffer, token, args);
            break;
        case ReadDirectiveKind::StringList:
            status = ScanStringList(buffer, token, args);
            break;
        case ReadDirectiveKind::EnumString:
            status = ScanEnumString(buffer, formatter, token, args);
            break;
        case ReadDirectiveKind::EnumCharSet:
            status = ScanEnumCharSet(buffer, formatter, token, args);
            break;
        case ReadDirectiveKind::EnumStringList:
            status = ScanEnumStringList(buffer, formatter, token, args);
            break;
        default:
            status = E_UNEXPECTED;
            break;
        }
    }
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
        int n = FormatC(digits, sizeof digits, "%d", *arg);
        directive.Delete(hash);
        directive.Insert(hash, CStringA(digits, n));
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

HRESULT CFormattedIo::ScanLiteral(IIoBuffer* buffer, const DirectiveToken& token) {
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
        char in = 0;
        status = buffer->ReadChar(&in);
        if (FAILED(status))
            return status;
        if (!IsSpaceC(c)) {
            if (in != c)
                status = E_UNEXPECTED;
            ++i;
            continue;
        }
        // A run of white space in the literal matches any amount of white space in the input;
        // at the end of the literal it consumes at most the one character already read.
        while (i < n && IsSpaceC(lit[i]))
            ++i;
        if (i == n) {
            if (!IsSpaceC(in)) {
                HRESULT hr = buffer->UnreadChar();
                if (FAILED(hr))
                    status = hr;
            }
            return status;
        }
        while (status == S_IO_MORE_DATA && IsSpaceC(in)) {
            status = buffer->ReadChar(&in);
            if (FAILED(status))
                return status;
        }
        if (in != lit[i])
            status = E_UNEXPECTED;
        ++i;
    }
    return status;
}

} // namespace qv
