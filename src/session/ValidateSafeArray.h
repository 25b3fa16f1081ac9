// The check every incoming SAFEARRAY passes before its data is used: one dimension, zero-based
// and, unless VT_NULL is expected, of the expected element type.
#pragma once

#include "base/IErrorReporter.h"
#include "platform/oleauto.h"

namespace qv {

// With a reporter the failure is reported (the text names the fault); without one the bare
// result is returned: E_POINTER for a null array, E_INVALIDARG for a badly shaped one.
[[nodiscard]] HRESULT ValidateSafeArray(SAFEARRAY* psa, VARTYPE expected, IErrorReporter* reporter);

// Ends a read into a new vector: on success the array is shrunk to the `arrived` elements
// (when fewer came than it holds) and handed out through *out; on failure, its own or the
// read's `hr`, it is destroyed. Returns the result.
[[nodiscard]] HRESULT HandOutReadArray(SAFEARRAY* psa, HRESULT hr, ULONG arrived, SAFEARRAY** out);

} // namespace qv
