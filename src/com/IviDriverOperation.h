// IIviDriverOperation: the IVI inherent interface of the driver object with the six inherent
// flags, the strings Initialize recorded, the cache invalidation and the interchange-warning and
// coercion-record methods. ResetWithDefaults re-applies the initial flags through it, so that
// each put runs as a nested call of its own entry point.
#pragma once

#include "platform/oleauto.h"
#include "platform/unknwn.h"
#include "platform/wintypes.h"

struct IIviDriverOperation : IDispatch {
    QV_DECLARE_IID("47ED5188-A398-11D4-BA58-000064657374");
    [[nodiscard]] virtual HRESULT InvalidateAllAttributes() = 0;
    [[nodiscard]] virtual HRESULT ClearInterchangeWarnings() = 0;
    [[nodiscard]] virtual HRESULT GetNextInterchangeWarning(BSTR* val) = 0;
    [[nodiscard]] virtual HRESULT ResetInterchangeCheck() = 0;
    [[nodiscard]] virtual HRESULT GetNextCoercionRecord(BSTR* val) = 0;
    [[nodiscard]] virtual HRESULT get_LogicalName(BSTR* val) = 0;
    [[nodiscard]] virtual HRESULT get_IoResourceDescriptor(BSTR* val) = 0;
    [[nodiscard]] virtual HRESULT get_Cache(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_Cache(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_InterchangeCheck(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_InterchangeCheck(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_QueryInstrumentStatus(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_QueryInstrumentStatus(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_RangeCheck(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_RangeCheck(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_RecordCoercions(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_RecordCoercions(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_Simulate(VARIANT_BOOL* val) = 0;
    [[nodiscard]] virtual HRESULT put_Simulate(VARIANT_BOOL val) = 0;
    [[nodiscard]] virtual HRESULT get_DriverSetup(BSTR* val) = 0;

protected:
    ~IIviDriverOperation() = default;
};
