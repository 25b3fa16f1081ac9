// The driver COM object class: the driver class with the interface sub-objects of its IVI
// inherent interfaces. A client's object is CComObject<CQuorvelTessarionObject>.
#pragma once

#include "com/InherentEntryPoints.h"
#include "scope/QuorvelTessarion.h"

namespace qv {

class CQuorvelTessarionObject : public QuorvelTessarion {
public:
    // IIviDriverUtility and IIviDriverOperation, then the driver class's interfaces.
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);

    // The driver's nested calls run through the object's own entry points.
    [[nodiscard]] HRESULT ResetThroughEntryPoint() override { return m_utility.Reset(); }
    [[nodiscard]] HRESULT PutFlagThroughEntryPoint(InherentFlag flag, VARIANT_BOOL value) override;

    IIviDriverUtility* GetUtility() { return &m_utility; }
    IIviDriverOperation* GetOperation() { return &m_operation; }

private:
    CIviDriverUtilityEntryPoints<CQuorvelTessarionObject> m_utility{*this};
    CIviDriverOperationEntryPoints<CQuorvelTessarionObject> m_operation{*this};
};

} // namespace qv
