// What the function exports share beyond the session glue: the interface of the session's
// driver, strings and arrays across the border with the rules of the exports, and their own
// statuses.
#pragma once

#include <string_view>

#include "ivic/IviCMarshal.h"
#include "ivic/IviCSession.h"
#include "ivic/IviCStatus.h"
#include "ivic/RepCapResolvers.h"
#include "platform/oleauto.h"

namespace qv::ivic {

// A warning of the exports: a returned array did not fit the caller's buffer. The buffer holds
// what fitted and the actual size says how many elements the whole array has.
inline constexpr ViStatus kWarnArrayTruncated = static_cast<ViStatus>(0x3FFA4001u);

// The session driver's interface I, with a reference (an open session required).
template <class I>
ViStatus GetSessionInterface(ViSession vi, I** out) noexcept {
    return IviCGetInterface<I>(vi, out, true);
}

// A caller's string as a new BSTR (null for null); 0 or the out-of-memory status.
ViStatus ConvertString(ViSession vi, ViConstString text, BSTR* out) noexcept;

// A returned array into the caller's buffer of `size` elements: what fits is copied and
// *actual (when given) holds the number of elements of the whole array. 0 when all of it was
// copied; kWarnArrayTruncated, recorded on vi with its text while `status` (the call's) is 0,
// when the buffer was too small; the copy's failure status otherwise (a null buffer: nothing
// written). The array stays the caller's.
ViStatus DeliverArray(ViSession vi, SAFEARRAY** array, ViInt32 size, ViReal64* buffer,
                      ViInt32* actual, ViStatus status) noexcept;
ViStatus DeliverArray(ViSession vi, SAFEARRAY** array, ViInt32 size, ViChar* buffer,
                      ViInt32* actual, ViStatus status) noexcept;

// The caller's `size` bytes as a new VT_UI1 array (null for null data); a negative size is
// refused with the invalid-value status.
ViStatus MakeByteArray(ViSession vi, const ViChar* data, ViInt32 size, SAFEARRAY** out) noexcept;

// A selector that names no object leaves a read without a target: the badly-formed-selector
// status with its text.
ViStatus ReportNoSelection(ViSession vi) noexcept;
// "Invalid value (<value>) for function <function>, parameter <parameter>." with the
// invalid-value status.
ViStatus ReportInvalidValue(ViSession vi, std::string_view function, std::string_view parameter,
                            long long value) noexcept;

} // namespace qv::ivic
