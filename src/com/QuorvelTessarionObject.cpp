#include "com/QuorvelTessarionObject.h"

namespace qv {

HRESULT CQuorvelTessarionObject::InternalQueryInterface(REFIID riid, void** ppv) {
    IUnknown* inherent = nullptr;
    if (riid == IIviDriverUtility::iid)
        inherent = &m_utility;
    else if (riid == IIviDriverOperation::iid)
        inherent = &m_operation;
    if (!inherent)
        return QuorvelTessarion::InternalQueryInterface(riid, ppv);
    if (!ppv)
        return E_POINTER;
    *ppv = inherent;
    inherent->AddRef();
    return S_OK;
}

HRESULT CQuorvelTessarionObject::PutFlagThroughEntryPoint(InherentFlag flag, VARIANT_BOOL value) {
    using Put = HRESULT (IIviDriverOperation::*)(VARIANT_BOOL);
    // In InherentFlag order.
    static constexpr Put kPuts[] = {
        &IIviDriverOperation::put_Cache,
        &IIviDriverOperation::put_InterchangeCheck,
        &IIviDriverOperation::put_QueryInstrumentStatus,
        &IIviDriverOperation::put_RangeCheck,
        &IIviDriverOperation::put_RecordCoercions,
        &IIviDriverOperation::put_Simulate,
    };
    static_assert(std::size(kPuts) == static_cast<size_t>(InherentFlag::Simulate) + 1);
    IIviDriverOperation& operation = m_operation;
    return (operation.*kPuts[static_cast<int>(flag)])(value);
}

} // namespace qv
