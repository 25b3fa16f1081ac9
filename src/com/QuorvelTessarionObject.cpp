#include "com/QuorvelTessarionObject.h"

#include <iterator>

namespace qv {

CQuorvelTessarionObject::CQuorvelTessarionObject() : m_tables(*this) {}
CQuorvelTessarionObject::~CQuorvelTessarionObject() = default;

HRESULT CQuorvelTessarionObject::InternalQueryInterface(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    void* found = nullptr;
    if (riid == IID_IUnknown || riid == IID_ISupportErrorInfo)
        found = static_cast<ISupportErrorInfo*>(this);
    else if (riid == IID_IProvideClassInfo)
        found = static_cast<IProvideClassInfo*>(this);
    else if (riid == IID_IProvideClassInfo2)
        found = static_cast<IProvideClassInfo2*>(this);
    else if (riid == IID_IPersonalityHost)
        found = static_cast<IPersonalityHost*>(this);
    else if (riid == IID_IDriverCallLock)
        found = static_cast<IDriverCallLock*>(this);
    else
        found = m_tables.Find(riid);
    *ppv = found;
    if (!found)
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT CQuorvelTessarionObject::ResetThroughEntryPoint() {
    IIviDriverUtility& utility = m_tables.m_IIviDriverUtility;
    return utility.Reset();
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
    IIviDriverOperation& operation = m_tables.m_IIviDriverOperation;
    return (operation.*kPuts[static_cast<int>(flag)])(value);
}

} // namespace qv
