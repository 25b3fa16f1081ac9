// What the function exports share beyond the session glue: the interface of the session's
// driver, strings and arrays across the border, and the errors the exports report themselves.
#pragma once

#include <string_view>

#include "ivic/IviCMarshal.h"
#include "ivic/IviCSession.h"
#include "ivic/IviCStatus.h"
#include "ivic/RepCapResolvers.h"
#include "platform/oleauto.h"

namespace qv::ivic {

// The session driver's interface I, with a reference (an open session required).
template <class I>
ViStatus GetSessionInterface(ViSession vi, I** out) noexcept {
    return IviCGetInterface<I>(vi, out, true);
}

// A caller's string as a new BSTR (null for null); 0 or the out-of-memory status.
ViStatus ConvertString(ViSession vi, ViConstString text, BSTR* out) noexcept;

// The caller's `size` bytes (not negative) as a new VT_UI1 array (null for null data).
ViStatus MakeByteArray(ViSession vi, const ViChar* data, ViInt32 size, SAFEARRAY** out) noexcept;

// A selector that names no object leaves a read without a target: the badly-formed-selector
// status with its text.
ViStatus ReportNoSelection(ViSession vi) noexcept;
// "Invalid value (<value>) for function <function>, parameter <parameter>." with the
// invalid-value status.
ViStatus ReportInvalidValue(ViSession vi, std::string_view function, std::string_view parameter,
                            long long value) noexcept;

} // namespace qv::ivic
