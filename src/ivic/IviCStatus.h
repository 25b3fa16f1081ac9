// The driver's results as IVI-C statuses: the status of an HRESULT, the description of the
// driver's error information recorded on the IVI-C session, the short texts of the statuses, and
// the one guard of every export. The statuses are the rows of Statuses.def.
#pragma once

#include <new>
#include <string_view>
#include <utility>

#include "platform/visatype.h"
#include "platform/wintypes.h"

namespace qv::ivic {

// ---- the status table ---------------------------------------------------------------------------

struct StatusRow {
    const char* name; // the C header's constant
    HRESULT hr;
    ViStatus status;
    bool paired;      // false: a status of the C layer's own, with no driver result
    const char* text; // "" for a status without a short text
};

inline constexpr StatusRow kStatusRows[] = {
#define QV_IVIC_STATUS(name, hr, status, text)                                                     \
    {#name, MakeHResult(hr##u), static_cast<ViStatus>(status##u), true, text},
#define QV_IVIC_TEXT(name, status, text) {#name, 0, static_cast<ViStatus>(status##u), false, text},
#define QV_IVIC_CODE(name, status) {#name, 0, static_cast<ViStatus>(status##u), false, ""},
#include "ivic/Statuses.def"
#undef QV_IVIC_STATUS
#undef QV_IVIC_TEXT
#undef QV_IVIC_CODE
};

// The status of the row with the C header's name: a name without a row does not compile.
consteval ViStatus StatusNamed(std::string_view name) {
    for (const StatusRow& row : kStatusRows)
        if (name == row.name)
            return row.status;
    throw "Statuses.def has no row of this name";
}

// The statuses the C layer produces itself, each under one name.
inline constexpr ViStatus kGenericError = StatusNamed("QVTESSARION_ERROR_GENERIC");
inline constexpr ViStatus kFailureCannotRecover = StatusNamed("IVI_ERROR_CANNOT_RECOVER");
inline constexpr ViStatus kInvalidValue = StatusNamed("IVI_ERROR_INVALID_VALUE");
inline constexpr ViStatus kTypesDoNotMatch = StatusNamed("IVI_ERROR_TYPES_DO_NOT_MATCH");
inline constexpr ViStatus kOutOfMemory = StatusNamed("IVI_ERROR_OUT_OF_MEMORY");
inline constexpr ViStatus kNullPointer = StatusNamed("IVI_ERROR_NULL_POINTER");
// A failed attribute lookup.
inline constexpr ViStatus kAttributeUnknown = StatusNamed("IVI_ERROR_INVALID_ATTRIBUTE");
inline constexpr ViStatus kAttributeNotWritable = StatusNamed("IVI_ERROR_ATTR_NOT_WRITABLE");
inline constexpr ViStatus kAttributeNotReadable = StatusNamed("IVI_ERROR_ATTR_NOT_READABLE");
// A selector that does not parse.
inline constexpr ViStatus kSelectorBadlyFormed = StatusNamed("IVI_ERROR_BADLY_FORMED_SELECTOR");
inline constexpr ViStatus kSelectorInvalidRange =
    StatusNamed("IVI_ERROR_INVALID_RANGE_IN_SELECTOR");
inline constexpr ViStatus kSelectorLevelMismatch =
    StatusNamed("IVI_ERROR_INVALID_NUMBER_OF_LEVELS_IN_SELECTOR");

// ---- results and recorded errors ----------------------------------------------------------------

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
// Records the out-of-memory status with its short text on vi and returns it. Allocates nothing:
// the record points at the static text, so the error is recorded when memory has run out.
ViStatus ReportOutOfMemory(ViSession vi) noexcept;

// The short text of a status, the empty string for one that has none.
const char* IviCStatusText(ViStatus status) noexcept;
// The status of a paired result; false for a result without a row.
bool LookupStatus(HRESULT hr, ViStatus* status) noexcept;

// ---- the guard of the exports -------------------------------------------------------------------

// The body of an export, run so that no exception crosses into the C caller: running out of
// memory is the out-of-memory status with its text recorded on vi, anything else the generic
// error (recorded without a description, so that an earlier error is not taken for its cause).
// Every export runs its body here, and is noexcept.
template <class Body>
ViStatus IviCGuardExport(ViSession vi, Body&& body) noexcept {
    try {
        return std::forward<Body>(body)();
    } catch (const std::bad_alloc&) {
        return ReportOutOfMemory(vi);
    } catch (...) {
        return IviCReportError(vi, kGenericError, "");
    }
}

// Whether a function can let an exception out: every export's type says it cannot.
template <class F>
inline constexpr bool kIsNoexceptExport = false;
template <class R, class... A>
inline constexpr bool kIsNoexceptExport<R (*)(A...) noexcept> = true;
// A row of exports checked: QV_IVIC_ASSERT_NOEXCEPT(Name, anything else of the row).
#define QV_IVIC_ASSERT_NOEXCEPT(Name, ...)                                                         \
    static_assert(::qv::ivic::kIsNoexceptExport<decltype(&Name)>, #Name " lets no exception out");

} // namespace qv::ivic
