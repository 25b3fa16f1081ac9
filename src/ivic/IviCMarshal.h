// Strings and arrays across the C border: the driver's UTF-16 strings into the caller's
// buffers under the IVI-C string rule, the caller's strings into BSTRs, arrays into the
// caller's buffers and the caller's bytes into arrays. Narrow strings are UTF-8.
#pragma once

#include "platform/atlcomcli.h"
#include "platform/oleauto.h"
#include "platform/visatype.h"

namespace qv::ivic {

// The IVI-C string rule (IviCopyStringToBuffer, platform/ivisession.h) for a string of the
// driver, which ends at its first NUL; a null BSTR is the empty string. 0 when the whole string
// was delivered, else the buffer size it needs.
ViInt32 IviCCopyBstrToBuffer(const CComBSTR& text, ViChar* buffer, ViInt32 bufferSize) noexcept;
ViInt32 IviCCopyComBstrToBuffer(const BSTR* text, ViChar* buffer, ViInt32 bufferSize) noexcept;

// A new BSTR of the caller's string (null for a null one), which the caller frees; returns out.
BSTR* StringToBstr(BSTR* out, const char* text) noexcept;

// The elements of a one-dimensional array of the driver (VT_R8, or VT_UI1 / VT_I1) into the
// caller's buffer of bufferSize elements, the first ones when they do not all fit;
// *actualCount (when given) says how many were copied. A null buffer is refused with
// 0x80000000 (nothing written), a negative size with 0xBFFA0010 and an array of another element
// type with 0xBFFA0015 (actualCount 0); no array is 0 elements. Nothing is recorded.
[[nodiscard]] ViStatus CopySafeArrayToReal64Buffer(SAFEARRAY* const* array, ViInt32 bufferSize,
                                                   ViReal64* buffer, ViInt32* actualCount) noexcept;
[[nodiscard]] ViStatus CopySafeArrayToByteBuffer(SAFEARRAY* const* array, ViInt32 bufferSize,
                                                 ViChar* buffer, ViInt32* actualCount) noexcept;

// A new one-dimensional array of count bytes from data, of the byte type given (VT_UI1 or
// VT_I1), into *out, which the caller destroys. Null data gives a null array and 0; a negative
// count 0xBFFA0010 and another type 0xBFFA0015, both with a null array; an array that cannot
// be made 0xBFFA0056.
[[nodiscard]] ViStatus CopyBufferToSafeArray(SAFEARRAY** out, const ViChar* data, ViInt32 count,
                                             VARTYPE type) noexcept;

} // namespace qv::ivic
