/*
 * Turns driver HRESULTs into IVI-C statuses through the rows of kStatusRows, and records errors on
 * IVI-C sessions with IviSession_SetError. Compile-time checks tie each constant of the C header
 * to its row and keep every status to one row. IviCCheckResult is the usual entry point: it maps
 * S_OK to 0, a paired result to its row's status, and any other failure to the generic error. The
 * last two also record the description from the thread's error information. The Report helpers
 * record a status chosen by the C layer itself.
 */
#include "ivic/IviCStatus.h"

#include <iterator>
#include <string>

#include "platform/com.h"
#include "platform/ivisession.h"
#include "platform/oleauto.h"
#include "qvtessarion-c/QvTessarion.h"

namespace qv::ivic {

// The C header's constants are the table's: each row's name has the row's value.
#define QV_IVIC_STATUS(name, hr, status, text)                                                     \
    static_assert(name == static_cast<ViStatus>(status##u), #name " is its row's status");
// Unpaired rows get the same name check; their hr and text play no part in it.
#define QV_IVIC_TEXT(name, status, text) QV_IVIC_STATUS(name, 0, status, text)
#define QV_IVIC_CODE(name, status) QV_IVIC_STATUS(name, 0, status, "")
#include "ivic/Statuses.def"
#undef QV_IVIC_STATUS
#undef QV_IVIC_TEXT
#undef QV_IVIC_CODE

// Runs at compile time over every pair. Without it, a duplicated status would make IviCStatusText
// and StatusNamed quietly use the first of the rows.
constexpr bool EachStatusHasOneRow() {
    for (std::size_t i = 0; i < std::size(kStatusRows); ++i)
        for (std::size_t j = i + 1; j < std::size(kStatusRows); ++j)
            if (kStatusRows[i].status == kStatusRows[j].status)
                return false;
    return true;
}
static_assert(EachStatusHasOneRow(), "a status has one row, and so one name");

// Only paired rows are searched, so the hr 0 of unpaired rows never matches. Where two paired rows
// share an hr, the first one wins.
bool LookupStatus(HRESULT hr, ViStatus* status) noexcept {
    for (const StatusRow& row : kStatusRows) {
        if (row.paired && row.hr == hr) {
            *status = row.status;
            return true;
        }
    }
    return false;
}

// Never returns null, so the result can go straight to a record; a status without a row gets "".
const char* IviCStatusText(ViStatus status) noexcept {
    for (const StatusRow& row : kStatusRows)
        if (row.status == status)
            return row.text;
    return "";
}

ViStatus IviCCheckResult(ViSession vi, HRESULT hr) noexcept {
    if (hr == S_OK)
        return VI_SUCCESS;
    ViStatus status = VI_SUCCESS;
    // The lookup runs before the SUCCEEDED test, so a success code that has a row still yields its
    // status and records error information.
    if (LookupStatus(hr, &status))
        return IviCSetErrorFromErrorInfo(vi, status);
    // For example, S_FALSE without a row returns 0 and leaves any error information on the thread
    // untouched.
    if (SUCCEEDED(hr))
        return VI_SUCCESS; // S_FALSE and the like: a success all the same
    return IviCReportUnknownResult(vi, hr);
}

ViStatus IviCSetErrorFromErrorInfo(ViSession vi, ViStatus status) noexcept {
    CComPtr<IErrorInfo> info;
    // GetErrorInfo takes the information off the thread, so a second call finds none. When it
    // returns S_FALSE, nothing is recorded.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return status;
    std::string text;
    try {
        BSTR description = nullptr;
        if (SUCCEEDED(info->GetDescription(&description)))
            text = BstrToUtf8(description);
        SysFreeString(description);
    } catch (...) {
        text.clear(); // out of memory: the status goes with an empty description
    }
    (void)IviSession_SetError(vi, status, text.c_str());
    return status;
}

// The hr plays no part: every unmapped failure becomes the generic error.
ViStatus IviCReportUnknownResult(ViSession vi, HRESULT) noexcept {
    return IviCSetErrorFromErrorInfo(vi, kGenericError);
}

ViStatus IviCReportError(ViSession vi, ViStatus status, const char* text) noexcept {
    (void)IviSession_SetError(vi, status, text);
    return status;
}

ViStatus ReportOutOfMemory(ViSession vi) noexcept {
    // The short texts are literals: the record points at this one.
    (void)IviSession_SetStaticError(vi, kOutOfMemory, IviCStatusText(kOutOfMemory));
    return kOutOfMemory;
}

ViStatus IviCReportNullParameter(ViSession vi, std::string_view name) noexcept {
    try {
        // Building the text can throw bad_alloc; the handler then records the same status with an
        // empty text.
        const std::string text = "Parameter " + std::string(name) + " is VI_NULL.";
        return IviCReportError(vi, kNullPointer, text.c_str());
    } catch (...) {
        return IviCReportError(vi, kNullPointer, "");
    }
}

} // namespace qv::ivic
