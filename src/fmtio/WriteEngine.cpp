// The formatted write engine: cuts a format into directives, then runs each directive's writer;
// and FormatCommand, which runs it over a string writer.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "fmtio/FormatCache.h"
#include "fmtio/WriteFields.h"
#include "platform/comdef.h"
#include "platform/unicode.h"

namespace qv {

using namespace fmtwrite;

// Gets the same write expression that Print uses and cuts the format with it, without going
// through Print's cache; if that expression cannot be had, its error comes back and nothing is
// tokenized.
HRESULT CFormattedIo::TokenizeWriteFormat(const char* format, std::vector<DirectiveToken>* tokens) {
    const DirectiveExpression* expression = nullptr;
    HRESULT hr = GetWriteExpression(&expression);
    if (FAILED(hr))
        return hr;
    return TokenizeFormat(*expression, format, tokens);
}

HRESULT CFormattedIo::WriteLiteral(IIoBuffer* buffer, const DirectiveToken& token) {
    std::string_view text(token.text, std::size_t(token.length));
    // Only a token that is exactly "%%" becomes a single percent sign.
    if (text == "%%")
        return buffer->WriteChar('%', false);
    // Runs go out in one write each; a newline is written with the flush flag, so through the
    // instrument buffer it ends the message there.
    while (!text.empty()) {
        // Example: "ab\ncd" writes "ab" without flush, then '\n' with flush, then drops "ab\n" and
        // writes "cd", and the loop ends.
        std::size_t newline = text.find('\n');
        std::size_t run = newline == std::string_view::npos ? text.size() : newline;
        if (run > 0) {
            int written = 0;
            HRESULT hr = buffer->Write(text.data(), int(run), &written, false);
            if (FAILED(hr))
                return hr;
            // A buffer that takes fewer characters than it was given counts as a failure, so the
            // output is never cut short without an error.
            if (std::size_t(written) != run)
                return E_UNEXPECTED;
        }
        if (newline == std::string_view::npos)
            break;
        HRESULT hr = buffer->WriteChar('\n', true);
        if (FAILED(hr))
            return hr;
        // The extra 1 skips the newline just written; a literal that ends in '\n' leaves the text
        // empty and ends the loop.
        text.remove_prefix(run + 1);
    }
    return S_OK;
}

HRESULT CFormattedIo::WriteDirectiveToken(IIoBuffer* buffer, IEnumFormatter* formatter,
                                          const DirectiveToken& token, VaList* args) {
    // The token's kind is cast straight to the directive enum, so each kind needs a case here.
    switch (WriteDirective(token.kind)) {
    case WriteDirective::Literal:
        return WriteLiteral(buffer, token);
    case WriteDirective::Integer:
        return WriteInteger(buffer, token, args);
    case WriteDirective::IntegerArray:
        return WriteIntegerArray(buffer, token, args);
    case WriteDirective::Real:
        return WriteReal(buffer, token, args);
    case WriteDirective::RealArray:
        return WriteRealArray(buffer, token, args);
    case WriteDirective::DefiniteBlock:
        return WriteBlock(buffer, token, args, true);
    case WriteDirective::IndefiniteBlock:
        return WriteBlock(buffer, token, args, false);
    case WriteDirective::RawBinary:
        return WriteRawBinary(buffer, token, args);
    case WriteDirective::Char:
        return WriteCharacter(buffer, token, args);
    case WriteDirective::String:
        return WriteStringDirective(buffer, token, args);
    case WriteDirective::StringList:
        return WriteStringList(buffer, token, args);
    case WriteDirective::EnumString:
        return WriteEnumString(buffer, formatter, token, args);
    case WriteDirective::EnumStringList:
        return WriteEnumStringList(buffer, formatter, token, args);
    // Count is the number of kinds, not a directive. It goes to E_UNEXPECTED, as does any kind
    // value with no case.
    case WriteDirective::Count:
        break;
    }
    return E_UNEXPECTED;
}

HRESULT CFormattedIo::Print(IIoBuffer* buffer, IEnumFormatter* formatter, const char* format,
                            VaList* args) {
    // A missing buffer is refused even when the format is empty.
    if (!buffer)
        return E_INVALIDARG;
    // A null or empty format writes nothing and succeeds, whether or not arguments were given.
    if (!format || *format == '\0')
        return S_OK;
    // Every exception becomes an HRESULT: out of memory, the code carried by a _com_error, or
    // E_UNEXPECTED for anything else.
    try {
        const DirectiveExpression* expression = nullptr;
        HRESULT hr = GetWriteExpression(&expression);
        if (FAILED(hr))
            return hr;
        // The cached entry holds its own copy of the format; the tokens point into it.
        thread_local fmtio_detail::CFormatCache cache(*expression);
        // The shared_ptr keeps the entry, and so the tokens and the text they point into, alive
        // for the rest of this call.
        std::shared_ptr<const fmtio_detail::TokenizedFormat> cut;
        hr = cache.Find(format, &cut);
        if (FAILED(hr))
            return hr;
        const std::vector<DirectiveToken>& tokens = cut->tokens;
        // Only literal text can do without arguments.
        if (!args)
            for (const DirectiveToken& token : tokens)
                if (token.kind != int(WriteDirective::Literal))
                    return E_INVALIDARG;
        // If no token runs, the result stays S_OK.
        hr = S_OK;
        // Directives run in format order and take their arguments from the same args one after
        // another, so the order of the arguments must match the directives. The loop stops at the
        // first failure; text already written stays in the buffer.
        for (const DirectiveToken& token : tokens) {
            hr = WriteDirectiveToken(buffer, formatter, token, args);
            if (FAILED(hr))
                break;
        }
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const _com_error& e) {
        return e.Error();
    } catch (...) {
        return E_UNEXPECTED;
    }
}

HRESULT CFormattedIo::FormatCommand(CStringA* target, IEnumFormatter* formatter, const char* format,
                                    ...) {
    if (!target)
        return E_POINTER;
    // The writer appends to the string, so whatever the target already holds comes before the new
    // text.
    CCStringWriter writer(target);
    VaList args;
    // format is the last named parameter, so the variadic arguments start right after it. va_end
    // runs whether Print succeeds or fails.
    va_start(args.ap, format);
    HRESULT hr = Print(&writer, formatter, format, &args);
    va_end(args.ap);
    return hr;
}

// ---- CCStringWriter ---------------------------------------------------------------------------

HRESULT CFormattedIo::CCStringWriter::ReadChar(char*) {
    // The string writer is only for writing: each read operation, and buffer sizing, reports
    // E_NOTIMPL.
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::Read(BSTR*, int, bool) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::Read(SAFEARRAY**, int, bool) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::Read(BYTE*, int, int*, bool) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::Read(char*, int, int*, bool) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::UnreadChar() {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::ReadRaw(char*, int, int*, bool) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::FlushRead() {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::FlushWrite(bool) {
    // A string has nothing to flush, so a write with the flush flag, such as a literal newline,
    // costs nothing extra here.
    return S_OK;
}
HRESULT CFormattedIo::CCStringWriter::SetBufferSize(int, int) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::GetReadBufferSize(int*) {
    return E_NOTIMPL;
}
HRESULT CFormattedIo::CCStringWriter::GetWriteBufferSize(int*) {
    return E_NOTIMPL;
}

HRESULT CFormattedIo::CCStringWriter::WriteChar(char c, bool flush) {
    m_target->AppendChar(c);
    // The character is appended before the flush flag is looked at; the flush cannot fail.
    return flush ? FlushWrite(true) : S_OK;
}

HRESULT CFormattedIo::CCStringWriter::Write(const char* data, int count, int* written, bool flush) {
    // A negative count is refused, and so is null data with a positive count. Null data with count
    // 0 writes nothing.
    if (count < 0 || (!data && count > 0))
        return E_INVALIDARG;
    if (count > 0)
        m_target->Append(data, count);
    // Appending takes the whole run, so *written is always the full count.
    if (written)
        *written = count;
    return flush ? FlushWrite(true) : S_OK;
}

HRESULT CFormattedIo::CCStringWriter::WriteString(const char* text, int* written, bool flush) {
    if (!text)
        return E_INVALIDARG;
    // The length comes from strlen, so the text ends at its first NUL.
    return Write(text, int(std::strlen(text)), written, flush);
}

HRESULT CFormattedIo::CCStringWriter::Write(BSTR text, int* written, bool flush) {
    // Up to the first NUL character, as UTF-8 (the layer's narrow code page).
    std::string narrow = Utf16ToUtf8(text ? std::u16string_view(text) : std::u16string_view());
    // *written reports UTF-8 bytes, not UTF-16 characters.
    return Write(narrow.data(), int(narrow.size()), written, flush);
}

HRESULT CFormattedIo::CCStringWriter::Write(SAFEARRAY* data, int count, int* written, bool flush) {
    // The count must lie within a one-dimensional array of bytes: never read past its data.
    int elements = 0;
    // Only one-dimensional arrays of one-byte elements of type VT_UI1 or VT_I1 are accepted;
    // zeroBased is false, so any lower bound is allowed.
    HRESULT hr = CheckSafeArray(data, {VT_UI1, VT_I1}, 1, false, &elements);
    if (FAILED(hr))
        return hr;
    // Example: a 10-element array with count 11 gives E_INVALIDARG; any count from 0 through 10 is
    // written.
    if (count < 0 || count > elements)
        return E_INVALIDARG;
    SafeArrayAccess access;
    void* bytes = nullptr;
    hr = access.Access(data, &bytes);
    if (FAILED(hr))
        return hr;
    // The write is made without flushing; the flush comes only after the array data has been given
    // back.
    hr = Write(static_cast<const char*>(bytes), count, written, false);
    // The data is given back before either result is checked. A write failure takes precedence
    // over a release failure.
    HRESULT released = access.Release();
    if (FAILED(hr))
        return hr;
    if (FAILED(released))
        return released;
    return flush ? FlushWrite(true) : S_OK;
}

} // namespace qv
