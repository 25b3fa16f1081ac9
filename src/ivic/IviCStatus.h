// The driver's results as IVI-C statuses: the status of an HRESULT, the description of the
// driver's error information recorded on the IVI-C session, and the short texts of the
// statuses (rows in Statuses.def).
#pragma once

#include <string_view>

#include "platform/visatype.h"
#include "platform/wintypes.h"

namespace qv::ivic {

// Statuses the C layer produces itself.
inline constexpr ViStatus kGenericError = static_cast<ViStatus>(0x80000000u);
inline constexpr ViStatus kFailureCannotRecover = static_cast<ViStatus>(0xBFFA0000u);
inline constexpr ViStatus kInvalidValue = static_cast<ViStatus>(0xBFFA0010u);
inline constexpr ViStatus kTypesDoNotMatch = static_cast<ViStatus>(0xBFFA0015u);
inline constexpr ViStatus kNullPointer = static_cast<ViStatus>(0xBFFA0058u);

// The status of a driver result: 0 for S_OK; a paired result its status, recording the thread's
// error information (when there is some) on vi; any other failure 0x80000000, recording the
// same; any other success 0 without recording anything. Call it on the thread that made the
// call, directly after it.
ViStatus IviCCheckResult(ViSession vi, HRESULT hr) noexcept;
// Takes the thread's error information and records its description with status on vi; with
// no error information on the thread, records nothing. Returns status.
ViStatus IviCSetErrorFromErrorInfo(ViSession vi, ViStatus status) noexcept;
ViStatus IviCReportUnknownResult(ViSession vi, HRESULT hr) noexcept;
// Records the status with the text on vi and returns the status.
ViStatus IviCReportError(ViSession vi, ViStatus status, const char* text) noexcept;
// Records "Parameter <name> is VI_NULL." with the null-pointer status on vi and returns it.
ViStatus IviCReportNullParameter(ViSession vi, std::string_view name) noexcept;

// The short text of a status, the empty view for one that has none.
std::string_view LookupErrorMessage(ViStatus status) noexcept;
// The status of a paired result; false for a result without a row.
bool LookupStatus(HRESULT hr, ViStatus* status) noexcept;

} // namespace qv::ivic
