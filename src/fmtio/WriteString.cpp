// Characters, strings and enumeration keywords of the write engine.
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "fmtio/WriteFields.h"
#include "platform/unicode.h"

namespace qv {

namespace fmtwrite {

// The buffer reports how many characters it took. Any count other than the text's length, such as
// text cut at an embedded zero, becomes E_UNEXPECTED. A success code from the buffer is passed
// through.
[[nodiscard]] HRESULT WriteText(IIoBuffer* buffer, const std::string& text, bool flag) {
    int written = 0;
    HRESULT hr = buffer->WriteString(text.c_str(), &written, flag);
    if (FAILED(hr))
        return hr;
    return std::size_t(written) == text.size() ? hr : E_UNEXPECTED;
}

[[nodiscard]] HRESULT WriteQuotedText(IIoBuffer* buffer, const WriteFields& fields,
                                      std::string_view text, std::string& scratch) {
    scratch.clear();
    if (fields.quote) {
        // Width and precision count the quotation marks.
        char mark = fields.quote == 'q' ? '\'' : '"';
        std::string quoted;
        quoted.reserve(text.size() + 2);
        quoted += mark;
        quoted.append(text);
        quoted += mark;
        AppendText(scratch, fields.spec, quoted);
    } else {
        AppendText(scratch, fields.spec, text);
    }
    return WriteText(buffer, scratch, false);
}

[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields, BSTR text,
                                      std::string& scratch) {
    // A null BSTR is written as empty text. The UTF-16 text is converted to UTF-8 before quoting
    // and padding.
    std::u16string_view wide = text ? std::u16string_view(text) : std::u16string_view();
    std::string narrow = Utf16ToUtf8(wide);
    return WriteQuotedText(buffer, fields, narrow, scratch);
}

[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields,
                                      const CStringA& text, std::string& scratch) {
    return WriteQuotedText(buffer, fields, std::string_view(text.GetString()), scratch);
}

[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields,
                                      const char* text, std::string& scratch) {
    // A null pointer is written as empty text here, though WriteStringArgument already refuses
    // null before reaching this.
    return WriteQuotedText(buffer, fields, text ? std::string_view(text) : std::string_view(),
                           scratch);
}

[[nodiscard]] HRESULT WriteEnumValue(IIoBuffer* buffer, IEnumFormatter* formatter,
                                     const WriteFields& fields, int value, std::string& scratch) {
    CStringA keyword;
    // The formatter turns the value into its keyword for the directive's enumeration name, and a
    // failure is returned unchanged. The keyword is then written like a string, with quoting and
    // padding.
    HRESULT hr = formatter->FormatEnum(CStringA(fields.enumName), value, &keyword);
    if (FAILED(hr))
        return hr;
    return WriteStringText(buffer, fields, keyword, scratch);
}

bool IsVariantBoolName(std::string_view name) {
    constexpr std::string_view kName = "variant_bool";
    if (name.size() != kName.size())
        return false;
    // Compares case-insensitively for ASCII letters only. The size check before it makes a prefix
    // or a longer name fail.
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != kName[i])
            return false;
    }
    return true;
}

} // namespace fmtwrite

using namespace fmtwrite;

namespace {

// The string argument of a scalar string directive; a null one is refused.
template <class Arg>
[[nodiscard]] HRESULT WriteStringArgument(IIoBuffer* buffer, const WriteFields& fields,
                                          VaList* args) {
    // The argument is read as Arg, so the caller must pass exactly that type for the directive's
    // string form.
    Arg text = va_arg(args->ap, Arg);
    if (!text)
        return E_INVALIDARG;
    std::string scratch;
    if constexpr (std::is_same_v<Arg, const CStringA*>)
        return WriteStringText(buffer, fields, *text, scratch);
    else
        return WriteStringText(buffer, fields, text, scratch);
}

} // namespace

HRESULT CFormattedIo::WriteCharacter(IIoBuffer* buffer, const DirectiveToken& token, VaList* args) {
    WriteFields fields;
    HRESULT hr = ParseWriteDirective(token, args, &fields);
    if (FAILED(hr))
        return hr;
    // Only the low byte of the promoted int is kept.
    char c = char(va_arg(args->ap, int) & 0xFF);
    PrintfSpec spec = fields.spec;
    spec.precision = -1; // a precision does nothing to a character
    std::string text;
    // The cleared precision matters: with precision 0, AppendText would cut the character to
    // nothing.
    AppendText(text, spec, std::string_view(&c, 1));
    // A zero character ends the text for the buffer, so the count differs: E_UNEXPECTED.
    return WriteText(buffer, text, false);
}

HRESULT CFormattedIo::WriteStringDirective(IIoBuffer* buffer, const DirectiveToken& token,
                                           VaList* args) {
    WriteFields fields;
    HRESULT hr = ParseWriteDirective(token, args, &fields);
    if (FAILED(hr))
        return hr;
    // 'B' reads a BSTR, 'C' reads a pointer to a CStringA, and any other form reads a char
    // pointer.
    if (fields.stringForm == 'B')
        return WriteStringArgument<BSTR>(buffer, fields, args);
    // A CStringA cannot pass through "..." by value: the argument is a pointer to it.
    if (fields.stringForm == 'C')
        return WriteStringArgument<const CStringA*>(buffer, fields, args);
    return WriteStringArgument<const char*>(buffer, fields, args);
}

HRESULT CFormattedIo::WriteEnumString(IIoBuffer* buffer, IEnumFormatter* formatter,
                                      const DirectiveToken& token, VaList* args) {
    // Checked before the directive is parsed or any argument is read.
    if (!formatter)
        return E_INVALIDARG;
    WriteFields fields;
    HRESULT hr = ParseWriteDirective(token, args, &fields);
    if (FAILED(hr))
        return hr;
    int raw = va_arg(args->ap, int);
    // For variant_bool the int is cut to 16 bits and sign-extended: a raw value of 65535 becomes
    // -1, and -1 stays -1.
    int value = IsVariantBoolName(fields.enumName) ? int(int16_t(raw)) : raw;
    std::string scratch;
    return WriteEnumValue(buffer, formatter, fields, value, scratch);
}

} // namespace qv
