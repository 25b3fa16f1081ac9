#include "ivic/ExportSupport.h"

#include <charconv>
#include <string>

namespace qv::ivic {

namespace {

// The number of elements of a returned array, 0 for none.
ViInt32 ElementCount(SAFEARRAY* array) noexcept {
    LONG upper = -1;
    if (!array || FAILED(SafeArrayGetUBound(array, 1, &upper)))
        return 0;
    return upper + 1;
}

std::string Number(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return std::string(digits, end);
}

template <class T, class Copy>
ViStatus DeliverInto(ViSession vi, SAFEARRAY** array, ViInt32 size, T* buffer, ViInt32* actual,
                     ViStatus status, Copy copy) noexcept {
    const ViStatus copied = copy(array, size, buffer, actual);
    if (copied != VI_SUCCESS)
        return copied;
    const ViInt32 whole = ElementCount(*array);
    if (whole <= size)
        return VI_SUCCESS;
    // What did not fit is not dropped silently: the caller learns how large the whole is.
    if (actual)
        *actual = whole;
    if (status != VI_SUCCESS)
        return kWarnArrayTruncated;
    try {
        const std::string text =
            "The buffer holds " + Number(size) + " of the " + Number(whole) +
            " elements of the array; the actual size is the size of the whole.";
        return IviCReportError(vi, kWarnArrayTruncated, text.c_str());
    } catch (...) {
        return kWarnArrayTruncated;
    }
}

} // namespace

ViStatus ConvertString(ViSession vi, ViConstString text, BSTR* out) noexcept {
    *out = nullptr;
    if (!text)
        return VI_SUCCESS;
    StringToBstr(out, text);
    return *out ? VI_SUCCESS : ReportOutOfMemory(vi);
}

ViStatus DeliverArray(ViSession vi, SAFEARRAY** array, ViInt32 size, ViReal64* buffer,
                      ViInt32* actual, ViStatus status) noexcept {
    return DeliverInto(vi, array, size, buffer, actual, status, CopySafeArrayToReal64Buffer);
}

ViStatus DeliverArray(ViSession vi, SAFEARRAY** array, ViInt32 size, ViChar* buffer,
                      ViInt32* actual, ViStatus status) noexcept {
    return DeliverInto(vi, array, size, buffer, actual, status, CopySafeArrayToByteBuffer);
}

ViStatus MakeByteArray(ViSession vi, const ViChar* data, ViInt32 size, SAFEARRAY** out) noexcept {
    *out = nullptr;
    if (size < 0)
        return ReportInvalidValue(vi, "QvTessarion_SystemPutState", "DataSize", size);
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
        return kInvalidValue;
    }
}

} // namespace qv::ivic
