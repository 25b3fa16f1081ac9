// Internals of the formatted write engine: one write directive taken apart into its fields, and
// printf-equivalent number and text formatting that never hands a caller's directive to printf.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "fmtio/FormattedIo.h"
#include "platform/oleauto.h"
#include "platform/wintypes.h"

namespace qv::fmtwrite {

using WriteDirective = CFormattedIo::WriteDirective;

// The printf fields of a directive that the write engine passes on to its formatting.
struct PrintfSpec {
    bool minus = false; // left-justify
    bool plus = false;  // '+' before non-negative signed values
    bool space = false; // ' ' before non-negative signed values (when no '+')
    bool zero = false;  // zero fill of numbers
    int width = 0;      // 0: none
    int precision = -1; // -1: none
};

// A write directive taken apart, with its '*' arguments already taken.
struct WriteFields {
    PrintfSpec spec;
    char form = 0;             // the character after '@' (1 2 3 H Q B), 0 without an @-form
    char size = 0;             // size letter right before the final letter (l h b I L z Z), or 0
    char conv = 0;             // the final letter
    char separator = 0;        // list separator, 0 for a scalar directive
    int count = -1;            // list, block or raw element count; -1 when absent
    bool safeArray = false;    // "$S"
    char stringForm = 0;       // 'B' for "$B", 'C' for "$C", else 0
    char quote = 0;            // 'q' or 'Q', else 0
    bool littleEndian = false; // raw binary "!ol"
    std::string_view enumName; // trimmed name between the braces of an enumeration directive
};

// Takes the directive of a token apart. Each '*' takes the next argument as an int, in the
// order they stand: a negative width left-justifies, a negative precision counts as none, a
// negative count is refused with E_INVALIDARG. A number too large for an int gives E_UNEXPECTED.
[[nodiscard]] HRESULT ParseWriteDirective(const DirectiveToken& token, VaList* args,
                                          WriteFields* out);

// printf "%d" / "%i" with the flags, width and precision of spec.
void AppendSigned(std::string& out, const PrintfSpec& spec, int64_t value);
// printf "%u", "%o", "%x", "%X" of an unsigned value.
void AppendUnsigned(std::string& out, const PrintfSpec& spec, uint64_t value, char conv);
// printf "%f", "%e", "%E", "%g", "%G" with exponents of at least three digits.
void AppendReal(std::string& out, const PrintfSpec& spec, double value, char conv);
// printf "%s" (precision cuts the text) and "%c" (pass one character, no precision).
void AppendText(std::string& out, const PrintfSpec& spec, std::string_view text);

// The integer that the forms @1, @H, @Q and @B write: integers unchanged, reals rounded to the
// nearest integer with halves going up. False for a real that is NaN, infinite or outside the
// 32-bit signed range.
template <class T>
[[nodiscard]] bool NearestInteger(T value, int64_t* out);

// The text of one number under the fields: printf formatting, or the @-form. Fails with
// E_INVALIDARG for a value the form cannot express (NaN, infinity, a real outside the 32-bit
// range of an integer form).
template <class T>
[[nodiscard]] HRESULT FormatNumber(const WriteFields& fields, T value, std::string& out);

// ---- writing --------------------------------------------------------------------------------

// Writes formatted text; a count other than its length (the buffer stops at a NUL) is
// E_UNEXPECTED.
[[nodiscard]] HRESULT WriteText(IIoBuffer* buffer, const std::string& text, bool flag);

// Formats one number into scratch and writes it.
template <class T>
[[nodiscard]] HRESULT WriteNumber(IIoBuffer* buffer, const WriteFields& fields, T value,
                                  std::string& scratch);

// The string writers: quotes, '-', width and precision of the fields apply to the text.
[[nodiscard]] HRESULT WriteQuotedText(IIoBuffer* buffer, const WriteFields& fields,
                                      std::string_view text, std::string& scratch);
// The BSTR up to its first NUL character, converted to UTF-8; a null BSTR is empty text.
[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields, BSTR text,
                                      std::string& scratch);
// The string up to its first NUL character.
[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields,
                                      const CStringA& text, std::string& scratch);
// A null pointer is empty text.
[[nodiscard]] HRESULT WriteStringText(IIoBuffer* buffer, const WriteFields& fields,
                                      const char* text, std::string& scratch);
// The keyword of an enumeration value; the formatter's failure passes through.
[[nodiscard]] HRESULT WriteEnumValue(IIoBuffer* buffer, IEnumFormatter* formatter,
                                     const WriteFields& fields, int value, std::string& scratch);

// "VARIANT_BOOL" in any letter case, as the read engine compares it: 16-bit values.
bool IsVariantBoolName(std::string_view name);

// Access to a SAFEARRAY's data, given back by the destructor unless Release() gave it back.
class SafeArrayAccess {
public:
    SafeArrayAccess() = default;
    SafeArrayAccess(const SafeArrayAccess&) = delete;
    SafeArrayAccess& operator=(const SafeArrayAccess&) = delete;
    ~SafeArrayAccess() { (void)Release(); }

    [[nodiscard]] HRESULT Access(SAFEARRAY* psa, void** data) {
        HRESULT hr = SafeArrayAccessData(psa, data);
        if (SUCCEEDED(hr))
            m_psa = psa;
        return hr;
    }
    [[nodiscard]] HRESULT Release() {
        SAFEARRAY* psa = m_psa;
        m_psa = nullptr;
        return psa ? SafeArrayUnaccessData(psa) : S_OK;
    }

private:
    SAFEARRAY* m_psa = nullptr;
};

// A one-dimensional SAFEARRAY whose element type is one of `types` and whose elements are
// `elementSize` bytes; `zeroBased` also asks for a lower bound of 0. On success *elements is
// its number of elements. E_INVALIDARG otherwise.
[[nodiscard]] HRESULT CheckSafeArray(SAFEARRAY* psa, std::initializer_list<VARTYPE> types,
                                     std::size_t elementSize, bool zeroBased, int* elements);

// The data argument of a list, block or raw directive: a caller's array (the directive must
// give a count) or a SAFEARRAY as CheckSafeArray accepts it, accessed through `access`.
// *elements is the SAFEARRAY's number of elements, -1 for a caller's array.
template <class T>
[[nodiscard]] HRESULT GetArrayArgument(const WriteFields& f, VaList* args,
                                       std::initializer_list<VARTYPE> types,
                                       std::size_t elementSize, bool zeroBased, const T** data,
                                       int* elements, SafeArrayAccess& access) {
    *elements = -1;
    if (!f.safeArray) {
        if (f.count < 0)
            return E_UNEXPECTED;
        const T* p = va_arg(args->ap, const T*);
        if (!p)
            return E_INVALIDARG;
        *data = p;
        return S_OK;
    }
    SAFEARRAY* psa = va_arg(args->ap, SAFEARRAY*);
    if (!psa)
        return E_INVALIDARG;
    HRESULT hr = CheckSafeArray(psa, types, elementSize, zeroBased, elements);
    if (FAILED(hr))
        return hr;
    void* p = nullptr;
    hr = access.Access(psa, &p);
    if (FAILED(hr))
        return hr;
    *data = static_cast<const T*>(p);
    return S_OK;
}

} // namespace qv::fmtwrite
