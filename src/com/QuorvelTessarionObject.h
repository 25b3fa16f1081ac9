// The driver COM object class: the driver class with one interface table per COM interface of
// the driver object. Every slot of a table runs its row's entry point (com/EntryFrame.h) on the
// object. A client's object is CComObject<CQuorvelTessarionObject>.
#pragma once

#include "com/EntryTables.h"
#include "scope/QuorvelTessarion.h"

namespace qv {

class CQuorvelTessarionObject : public QuorvelTessarion {
public:
    // The interfaces of the tables in row order (IIviDriver and IIviComponentIdentity answered
    // by the tables that begin with them), then the driver class's.
    [[nodiscard]] HRESULT InternalQueryInterface(REFIID riid, void** ppv);
    [[nodiscard]] HRESULT QueryOwnInterface(REFIID riid, void** ppv) override {
        return InternalQueryInterface(riid, ppv);
    }

    // The driver's nested calls run through the object's own entry points.
    [[nodiscard]] HRESULT ResetThroughEntryPoint() override;
    [[nodiscard]] HRESULT PutFlagThroughEntryPoint(InherentFlag flag, VARIANT_BOOL value) override;

    // The interface tables, for a caller inside the driver that wants an entry point.
    ep::Driver::CTables<CQuorvelTessarionObject>& Tables() { return m_tables; }

private:
    ep::Driver::CTables<CQuorvelTessarionObject> m_tables{*this};
};

} // namespace qv
