/*
 * Moves strings and arrays between the driver's COM types and the caller's C buffers. BSTRs are
 * narrowed to UTF-8 and copied under the IVI-C string rule, and caller strings are widened into
 * new BSTRs. Double and byte SAFEARRAYs go through one shared routine that checks shape and type
 * before copying. Caller bytes are copied into new byte vectors. None of these helpers records a
 * status on a session.
 */
#include "ivic/IviCMarshal.h"

#include <cstring>
#include <string>
#include <string_view>

#include "ivic/IviCStatus.h"
#include "platform/ivisession.h"
#include "platform/unicode.h"

namespace qv::ivic {
namespace {

// The narrow form of a driver string up to its first NUL; empty when memory runs out.
std::string NarrowOf(BSTR text) noexcept {
    if (!text)
        return {};
    // The length comes from the BSTR's stored length, not a terminator, so an embedded NUL is seen
    // here and the text is cut there.
    const std::u16string_view wide(text, SysStringLen(text));
    try {
        return Utf16ToUtf8(wide.substr(0, wide.find(u'\0')));
    } catch (...) {
        return {};
    }
}

bool IsByteType(VARTYPE vt) noexcept {
    return vt == VT_UI1 || vt == VT_I1;
}

// The array copy for elements of elementSize bytes whose type passes accepts.
template <class Accepts>
ViStatus CopyArray(SAFEARRAY* const* array, ViInt32 bufferSize, void* buffer, ViInt32* actualCount,
                   size_t elementSize, Accepts accepts) noexcept {
    if (!buffer)
        return kGenericError;
    if (actualCount)
        *actualCount = 0;
    if (bufferSize < 0)
        return kInvalidValue;
    if (!array || !*array)
        return VI_SUCCESS;
    SAFEARRAY* source = *array;
    VARTYPE vt = VT_EMPTY;
    // Type, single dimension and element size must all match the caller's element. VT_I1 passes
    // the byte check just as VT_UI1 does.
    if (FAILED(SafeArrayGetVartype(source, &vt)) || !accepts(vt) || SafeArrayGetDim(source) != 1 ||
        SafeArrayGetElemsize(source) != elementSize)
        return kTypesDoNotMatch;
    LONG lower = 0;
    LONG upper = -1;
    if (FAILED(SafeArrayGetLBound(source, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(source, 1, &upper)))
        return kGenericError;
    void* data = nullptr;
    if (FAILED(SafeArrayAccessData(source, &data)))
        return kGenericError;
    // The bounds are taken modulo 2^32 (an empty array at the lowest bound reports the highest
    // upper bound), and so is the number of elements between them.
    const int64_t elements = uint32_t(uint32_t(upper) - uint32_t(lower) + 1u);
    // At most bufferSize elements are copied. A 10-element array into a 4-element buffer copies
    // the first 4 and reports 4, and bufferSize 0 copies none.
    const int64_t count = elements < bufferSize ? elements : bufferSize;
    if (count > 0)
        std::memcpy(buffer, data, static_cast<size_t>(count) * elementSize);
    if (FAILED(SafeArrayUnaccessData(source)))
        return kGenericError;
    if (actualCount)
        *actualCount = static_cast<ViInt32>(count > 0 ? count : 0);
    return VI_SUCCESS;
}

} // namespace

ViInt32 IviCCopyBstrToBuffer(const CComBSTR& text, ViChar* buffer, ViInt32 bufferSize) noexcept {
    return IviCopyStringToBuffer(NarrowOf(text.m_str), buffer, bufferSize);
}

ViInt32 IviCCopyComBstrToBuffer(const BSTR* text, ViChar* buffer, ViInt32 bufferSize) noexcept {
    return IviCopyStringToBuffer(NarrowOf(text ? *text : nullptr), buffer, bufferSize);
}

BSTR* StringToBstr(BSTR* out, const char* text) noexcept {
    *out = text ? SysAllocStringUtf8(text) : nullptr;
    return out;
}

ViStatus CopySafeArrayToReal64Buffer(SAFEARRAY* const* array, ViInt32 bufferSize, ViReal64* buffer,
                                     ViInt32* actualCount) noexcept {
    return CopyArray(array, bufferSize, buffer, actualCount, sizeof(ViReal64),
                     [](VARTYPE vt) { return vt == VT_R8; });
}

ViStatus CopySafeArrayToByteBuffer(SAFEARRAY* const* array, ViInt32 bufferSize, ViChar* buffer,
                                   ViInt32* actualCount) noexcept {
    return CopyArray(array, bufferSize, buffer, actualCount, 1, IsByteType);
}

ViStatus CopyBufferToSafeArray(SAFEARRAY** out, const ViChar* data, ViInt32 count,
                               VARTYPE type) noexcept {
    *out = nullptr;
    if (!data)
        return VI_SUCCESS;
    if (count < 0)
        return kInvalidValue;
    if (!IsByteType(type))
        return kTypesDoNotMatch;
    // The lower bound is 0, so element i of the vector is data[i].
    SAFEARRAY* array = SafeArrayCreateVector(type, 0, static_cast<ULONG>(count));
    if (!array)
        return kOutOfMemory;
    void* target = nullptr;
    if (FAILED(SafeArrayAccessData(array, &target))) {
        (void)SafeArrayDestroy(array);
        return kGenericError;
    }
    // A zero count still yields a valid empty array, not a null one.
    if (count > 0)
        std::memcpy(target, data, static_cast<size_t>(count));
    (void)SafeArrayUnaccessData(array);
    *out = array;
    return VI_SUCCESS;
}

} // namespace qv::ivic
