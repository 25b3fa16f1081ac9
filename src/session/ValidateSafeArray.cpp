/*
 * Checks the shape and element type of a SAFEARRAY before its data is used, and finishes a read by
 * trimming or destroying the array it filled. Failures go to an optional reporter or come back as
 * bare HRESULTs.
 */
#include "session/ValidateSafeArray.h"

namespace qv {

namespace {
[[nodiscard]] HRESULT Refuse(IErrorReporter* reporter, const char* text) {
    if (!reporter)
        return E_INVALIDARG;
    return reporter->ReportInvalidValue("psa", "<Unknown Value>", text);
}
} // namespace

[[nodiscard]] HRESULT ValidateSafeArray(SAFEARRAY* psa, VARTYPE expected,
                                        IErrorReporter* reporter) {
    if (!psa)
        return reporter ? reporter->ReportNullArray("SAFEARRAY is NULL.") : E_POINTER;
    if (SafeArrayGetDim(psa) != 1)
        return Refuse(reporter, "SAFEARRAY is not one-dimensional.");
    LONG lower = -1;
    if (FAILED(SafeArrayGetLBound(psa, 1, &lower)) || lower != 0)
        return Refuse(reporter, "SAFEARRAY is not zero-based.");
    // VT_NULL means any element type: once the shape passes, the element type is not read.
    if (expected == VT_NULL)
        return S_OK;
    VARTYPE vt = VT_EMPTY;
    if (FAILED(SafeArrayGetVartype(psa, &vt)) || vt != expected)
        return Refuse(reporter, "SAFEARRAY was not of the expected type.");
    return S_OK;
}

[[nodiscard]] HRESULT HandOutReadArray(SAFEARRAY* psa, HRESULT hr, ULONG arrived, SAFEARRAY** out) {
    // Example: 100 elements allocated and 40 arrived, so the array is redimmed to 40 at lower
    // bound 0. A failed redim becomes the result and sends the array to destruction below.
    if (SUCCEEDED(hr) && arrived < psa->rgsabound[0].cElements) {
        SAFEARRAYBOUND bound{arrived, 0};
        const HRESULT redim = SafeArrayRedim(psa, &bound);
        if (FAILED(redim))
            hr = redim;
    }
    if (FAILED(hr)) {
        (void)SafeArrayDestroy(psa);
        return hr;
    }
    *out = psa;
    return hr;
}

} // namespace qv
