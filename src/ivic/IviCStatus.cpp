#include "ivic/IviCStatus.h"

#include <array>
#include <string>

#include "platform/com.h"
#include "platform/ivisession.h"
#include "platform/oleauto.h"

namespace qv::ivic {
namespace {

struct StatusRow {
    HRESULT hr;
    ViStatus status;
    bool paired; // false: a status of the C layer's own, with no result
    std::string_view text;
};

constexpr std::array kStatusRows = {
#define QV_IVIC_STATUS(hr, status, text)                                                           \
    StatusRow{MakeHResult(hr##u), static_cast<ViStatus>(status##u), true, text},
#define QV_IVIC_TEXT(status, text) StatusRow{0, static_cast<ViStatus>(status##u), false, text},
#include "ivic/Statuses.def"
#undef QV_IVIC_STATUS
#undef QV_IVIC_TEXT
};

} // namespace

bool LookupStatus(HRESULT hr, ViStatus* status) noexcept {
    for (const StatusRow& row : kStatusRows) {
        if (row.paired && row.hr == hr) {
            *status = row.status;
            return true;
        }
    }
    return false;
}

std::string_view LookupErrorMessage(ViStatus status) noexcept {
    for (const StatusRow& row : kStatusRows)
        if (row.status == status)
            return row.text;
    return {};
}

ViStatus IviCCheckResult(ViSession vi, HRESULT hr) noexcept {
    if (hr == S_OK)
        return VI_SUCCESS;
    ViStatus status = VI_SUCCESS;
    if (LookupStatus(hr, &status))
        return IviCSetErrorFromErrorInfo(vi, status);
    if (SUCCEEDED(hr))
        return VI_SUCCESS; // S_FALSE and the like: a success all the same
    return IviCReportUnknownResult(vi, hr);
}

ViStatus IviCSetErrorFromErrorInfo(ViSession vi, ViStatus status) noexcept {
    CComPtr<IErrorInfo> info;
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

ViStatus IviCReportUnknownResult(ViSession vi, HRESULT) noexcept {
    return IviCSetErrorFromErrorInfo(vi, kGenericError);
}

ViStatus IviCReportError(ViSession vi, ViStatus status, const char* text) noexcept {
    (void)IviSession_SetError(vi, status, text);
    return status;
}

ViStatus IviCReportNullParameter(ViSession vi, std::string_view name) noexcept {
    try {
        const std::string text = "Parameter " + std::string(name) + " is VI_NULL.";
        return IviCReportError(vi, kNullPointer, text.c_str());
    } catch (...) {
        return IviCReportError(vi, kNullPointer, "");
    }
}

} // namespace qv::ivic
