// IIviDriverUtility: the IVI inherent utility interface of the driver object. Initialize resets
// the instrument through it, so that the reset runs as a nested call of its own entry point.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "platform/wintypes.h"

struct IIviDriverUtility : IDispatch {
    QV_DECLARE_IID("47ED5189-A398-11D4-BA58-000064657374");
    [[nodiscard]] virtual HRESULT Reset() = 0;
    [[nodiscard]] virtual HRESULT ResetWithDefaults() = 0;
    [[nodiscard]] virtual HRESULT Disable() = 0;
    [[nodiscard]] virtual HRESULT SelfTest(LONG* testResult, BSTR* testMessage) = 0;
    [[nodiscard]] virtual HRESULT ErrorQuery(LONG* errorCode, BSTR* errorMessage) = 0;
    [[nodiscard]] virtual HRESULT LockObject() = 0;
    [[nodiscard]] virtual HRESULT UnlockObject() = 0;

protected:
    ~IIviDriverUtility() = default;
};
