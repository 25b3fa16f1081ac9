// Lists of the write engine: integers, reals, strings and enumeration keywords from a plain
// array and a count, or from a SAFEARRAY whose shape and element type are checked first.
#include <algorithm>
#include <string>
#include <type_traits>

#include "fmtio/WriteFields.h"

namespace qv {

namespace fmtwrite {

[[nodiscard]] HRESULT CheckSafeArray(SAFEARRAY* psa, std::initializer_list<VARTYPE> types,
                                     std::size_t elementSize, bool zeroBased, int* elements) {
    if (!psa || SafeArrayGetDim(psa) != 1)
        return E_INVALIDARG;
    LONG lower = 0;
    LONG upper = -1;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || (zeroBased && lower != 0) ||
        FAILED(SafeArrayGetUBound(psa, 1, &upper)) || FAILED(SafeArrayGetVartype(psa, &vt)))
        return E_INVALIDARG;
    if (std::find(types.begin(), types.end(), vt) == types.end() ||
        SafeArrayGetElemsize(psa) != elementSize)
        return E_INVALIDARG;
    int64_t n = int64_t(upper) - int64_t(lower) + 1;
    *elements = int(std::clamp<int64_t>(n, 0, INT32_MAX));
    return S_OK;
}

} // namespace fmtwrite

using namespace fmtwrite;

namespace {

// The elements of a list: a caller's array with the directive's count, or a zero-based
// SAFEARRAY of one of `types` (count 0 or none: all of it; a larger count is cut to its size).
template <class T>
[[nodiscard]] HRESULT GetListArguments(const WriteFields& f, VaList* args,
                                       std::initializer_list<VARTYPE> types, const T** data,
                                       int* count, SafeArrayAccess& access) {
    int elements = -1;
    HRESULT hr = GetArrayArgument(f, args, types, sizeof(T), true, data, &elements, access);
    if (FAILED(hr))
        return hr;
    *count = !f.safeArray ? f.count : f.count <= 0 ? elements : std::min(f.count, elements);
    return S_OK;
}

// Writes each element with writeOne and the separator between elements. The SAFEARRAY access
// is given back on every path; the first failure wins.
template <class T, class WriteOne>
[[nodiscard]] HRESULT WriteList(IIoBuffer* buffer, const WriteFields& f, VaList* args,
                                std::initializer_list<VARTYPE> types, WriteOne writeOne) {
    const T* data = nullptr;
    int count = 0;
    SafeArrayAccess access;
    HRESULT hr = GetListArguments<T>(f, args, types, &data, &count, access);
    for (int i = 0; SUCCEEDED(hr) && i < count; ++i) {
        hr = writeOne(data[i]);
        if (SUCCEEDED(hr) && i + 1 < count)
            hr = buffer->WriteChar(f.separator, false);
    }
    HRESULT released = access.Release();
    return FAILED(hr) ? hr : released;
}

// A list of numbers or strings, each element written as its scalar directive would write it.
template <class T>
[[nodiscard]] HRESULT WriteValueList(IIoBuffer* buffer, const WriteFields& f, VaList* args,
                                     std::initializer_list<VARTYPE> types) {
    std::string scratch;
    return WriteList<T>(buffer, f, args, types, [&](const T& value) {
        if constexpr (std::is_arithmetic_v<T>)
            return WriteNumber<T>(buffer, f, value, scratch);
        else
            return WriteStringText(buffer, f, value, scratch);
    });
}

} // namespace

HRESULT CFormattedIo::WriteIntegerArray(IIoBuffer* buffer, const DirectiveToken& token,
                                        VaList* args) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    switch (f.size) {
    case 'b':
        return WriteValueList<uint8_t>(buffer, f, args, {VT_UI1});
    case 'I':
        return WriteValueList<int64_t>(buffer, f, args, {VT_I8});
    case 'h':
        return WriteValueList<int16_t>(buffer, f, args, {VT_I2});
    default:
        return WriteValueList<int32_t>(buffer, f, args, {VT_I4});
    }
}

HRESULT CFormattedIo::WriteRealArray(IIoBuffer* buffer, const DirectiveToken& token, VaList* args) {
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    if (f.size == 'l' || f.size == 'L')
        return WriteValueList<double>(buffer, f, args, {VT_R8});
    return WriteValueList<float>(buffer, f, args, {VT_R4});
}

HRESULT CFormattedIo::WriteStringList(IIoBuffer* buffer, const DirectiveToken& token,
                                      VaList* args) {
    std::string_view text(token.text, std::size_t(token.length));
    // Only BSTR lists come in SAFEARRAYs; refused before any argument is taken.
    if (text.find("$S") != std::string_view::npos && text.find("$B") == std::string_view::npos)
        return E_UNEXPECTED;
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    if (f.stringForm == 'B')
        return WriteValueList<BSTR>(buffer, f, args, {VT_BSTR});
    if (f.stringForm == 'C')
        return WriteValueList<CStringA>(buffer, f, args, {});
    // A null element is written as empty text (between its quotation marks with q or Q).
    return WriteValueList<const char*>(buffer, f, args, {});
}

HRESULT CFormattedIo::WriteEnumStringList(IIoBuffer* buffer, IEnumFormatter* formatter,
                                          const DirectiveToken& token, VaList* args) {
    if (!formatter)
        return E_INVALIDARG;
    WriteFields f;
    HRESULT hr = ParseWriteDirective(token, args, &f);
    if (FAILED(hr))
        return hr;
    std::string scratch;
    auto writeOne = [&](int value) { return WriteEnumValue(buffer, formatter, f, value, scratch); };
    if (IsVariantBoolName(f.enumName))
        return WriteList<int16_t>(buffer, f, args, {VT_I2}, writeOne);
    return WriteList<int32_t>(buffer, f, args, {VT_I4}, writeOne);
}

} // namespace qv
