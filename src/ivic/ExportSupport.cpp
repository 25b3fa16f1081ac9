/*
 * Helpers the generated exports share. They turn a caller's string or bytes into a BSTR or a
 * VT_UI1 array, and report running out of memory on the session. They also report two fixed
 * errors, one of which builds its message text here.
 */
#include "ivic/ExportSupport.h"

#include <charconv>
#include <string>

namespace qv::ivic {

namespace {

std::string Number(long long value) {
    char digits[24];
    // to_chars writes the decimal form with no terminator. 24 characters hold any long long (the
    // most negative value takes 20), so the result is never cut short.
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

} // namespace

ViStatus ConvertString(ViSession vi, ViConstString text, BSTR* out) noexcept {
    *out = nullptr;
    if (!text)
        return VI_SUCCESS;
    StringToBstr(out, text);
    // A null result after non-null text can only mean the allocation failed, so it is reported on
    // the session.
    return *out ? VI_SUCCESS : ReportOutOfMemory(vi);
}

ViStatus MakeByteArray(ViSession vi, const ViChar* data, ViInt32 size, SAFEARRAY** out) noexcept {
    *out = nullptr;
    if (!data)
        return VI_SUCCESS;
    const ViStatus status = CopyBufferToSafeArray(out, data, size, VT_UI1);
    return status == kOutOfMemory ? ReportOutOfMemory(vi) : status;
}

ViStatus ReportNoSelection(ViSession vi) noexcept {
    return IviCReportError(vi, kSelectorBadlyFormed,
                           "The repeated capability selector is badly-formed.");
}

ViStatus ReportInvalidValue(ViSession vi, std::string_view function, std::string_view parameter,
                            long long value) noexcept {
    try {
        std::string text = "Invalid value (" + Number(value) + ") for function ";
        text.append(function).append(", parameter ").append(parameter).append(".");
        return IviCReportError(vi, kInvalidValue, text.c_str());
    } catch (...) {
        // If building the message throws, the same status still goes back, only without the
        // recorded text.
        return kInvalidValue;
    }
}

} // namespace qv::ivic
