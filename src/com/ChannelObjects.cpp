/*
 * Builds the analog and digital channel COM objects. Each answers QueryInterface with
 * ISupportErrorInfo for IUnknown and for itself, then with whatever its interface tables find, and
 * each class's Create makes an instance through CComObject. The driver's repeated-capability table
 * keeps the base classes' names and default names but swaps in these Create functions, so
 * Initialize makes channel COM objects.
 */
#include "com/ChannelObjects.h"

#include "com/QuorvelTessarionObject.h"

namespace qv {
namespace {

// ISupportErrorInfo answers IUnknown and itself; the tables answer the rest.
template <class Object, class Tables>
HRESULT QueryChannel(Object& object, Tables& tables, REFIID riid, void** ppv) {
    // IUnknown resolves through ISupportErrorInfo, so every IUnknown query returns the same
    // pointer.
    if (riid == IID_IUnknown || riid == IID_ISupportErrorInfo)
        return QueryInterfaceList<ISupportErrorInfo>(&object, riid, ppv);
    if (!ppv)
        return E_POINTER;
    *ppv = tables.Find(riid);
    if (!*ppv)
        return E_NOINTERFACE;
    // The tables hand back an adapter pointer, and the reference is counted on the object itself,
    // as the adapters' own AddRef does.
    static_cast<CNode&>(object).AddRef();
    return S_OK;
}

template <class T>
CNode* CreateObject() {
    CComObject<T>* object = nullptr;
    // Failure yields null; on success the new object's reference count is still 0.
    if (FAILED(CComObject<T>::CreateInstance(&object)))
        return nullptr;
    return object;
}

} // namespace

CQuorvelTessarionChannelObject::CQuorvelTessarionChannelObject() : m_tables(*this) {}
CQuorvelTessarionChannelObject::~CQuorvelTessarionChannelObject() = default;
CQuorvelTessarionDigitalChannelObject::CQuorvelTessarionDigitalChannelObject() : m_tables(*this) {}
CQuorvelTessarionDigitalChannelObject::~CQuorvelTessarionDigitalChannelObject() = default;

CNode* CQuorvelTessarionChannelObject::Create() {
    return CreateObject<CQuorvelTessarionChannelObject>();
}

HRESULT CQuorvelTessarionChannelObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return QueryChannel(*this, m_tables, riid, ppv);
}

CNode* CQuorvelTessarionDigitalChannelObject::Create() {
    return CreateObject<CQuorvelTessarionDigitalChannelObject>();
}

HRESULT CQuorvelTessarionDigitalChannelObject::InternalQueryInterface(REFIID riid, void** ppv) {
    return QueryChannel(*this, m_tables, riid, ppv);
}

// The driver class's repeated capabilities, with instances made as channel COM objects.
RepCapFactory* const* CQuorvelTessarionObject::GetRepCapFactories() {
    // Built once, on the first call. base[0] and base[1] are taken as the analog and digital
    // channel rows, and the returned table ends with null like the base one.
    static RepCapFactory* const* const base = QuorvelTessarion::GetRepCapFactories();
    static RepCapFactory channel{base[0]->className, &CQuorvelTessarionChannelObject::Create,
                                 base[0]->defaultNames};
    static RepCapFactory digitalChannel{
        base[1]->className, &CQuorvelTessarionDigitalChannelObject::Create, base[1]->defaultNames};
    static RepCapFactory* const table[] = {&channel, &digitalChannel, nullptr};
    return table;
}

} // namespace qv
