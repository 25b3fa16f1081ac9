// The driver COM object class: the driver class with its class information and one interface
// table per COM interface of the driver object. Every slot of a table runs its row's entry point
// (com/EntryFrame.h) on the object. A client's object is CComObject<CQuorvelTessarionObject>, or
// CComAggObject<CQuorvelTessarionObject> inside an outer object: the tables' IUnknown slots are
// the object's own QueryInterface, AddRef and Release, which aggregation hands to the outer.
#pragma once

#include "com/EntryTables.h"
#include "platform/com.h"
#include "resources/Guids.h"
#include "scope/QuorvelTessarion.h"

namespace qv {

class CQuorvelTessarionObject
    : public QuorvelTessarion,
      public IProvideClassInfo2Impl,
      public CComCoClass<CQuorvelTessarionObject, &CLSID_QuorvelTessarion> {
public:
    using QuorvelTessarion::AddRef;
    using QuorvelTessarion::QueryInterface;
    using QuorvelTessarion::Release;

    // Out of line, and the tables are made there (not by a member initializer here): the tables'
    // adapters, one frame per row, are compiled once, with the object, not in every file that
    // includes this header.
    CQuorvelTessarionObject();
    ~CQuorvelTessarionObject() override;

    // The object's interface map, in this order: ISupportErrorInfo (also IUnknown),
    // IProvideClassInfo, IProvideClassInfo2, IPersonalityHost, IDriverCallLock (which the C
    // API's direct I/O holds), then the interface tables in
    // row order (IIviDriver answered by the IQuorvelTessarion table, IIviComponentIdentity by
    // the IIviDriverIdentity table). Anything else, IDispatch included, is E_NOINTERFACE.
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    [[nodiscard]] HRESULT QueryOwnInterface(REFIID riid, void** ppv) override {
        return InternalQueryInterface(riid, ppv);
    }

    // The driver's nested calls run through the object's own entry points.
    [[nodiscard]] HRESULT ResetThroughEntryPoint() override;
    [[nodiscard]] HRESULT PutFlagThroughEntryPoint(InherentFlag flag, VARIANT_BOOL value) override;
    // A kept trigger setting formatted by its setter's row (com/EntryFrame.h,
    // FormatSetterCommand); E_INVALIDARG for a value of the other kind than the setter takes.
    [[nodiscard]] HRESULT FormatTriggerSetting(TriggerSetting setting, double value,
                                               CStringA* command) override;
    [[nodiscard]] HRESULT FormatTriggerSetting(TriggerSetting setting, BSTR value,
                                               CStringA* command) override;

    // The channels and digital channels as COM objects with their entry points
    // (com/ChannelObjects.cpp).
    RepCapFactory* const* GetRepCapFactories() override;

    // The interface tables, for a caller inside the driver that wants an entry point.
    ep::Driver::CTables<CQuorvelTessarionObject>& Tables() { return m_tables; }

private:
    ep::Driver::CTables<CQuorvelTessarionObject> m_tables;
};

} // namespace qv
