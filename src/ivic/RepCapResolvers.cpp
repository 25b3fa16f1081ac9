/*
 * Resolves repeated-capability selectors into driver item interfaces. ResolveThrough parses the
 * selector with CRepCapSelector, bounding its ranges by the collection's count through
 * CCollectionRangeBound. For each selection it looks the first-level name up with the collection's
 * get_Item, then keeps the interface the caller asked for. Each exported resolver only fixes the
 * collection and the item type. Selector statuses are recorded by ReportSelectorStatus; statuses
 * from reaching the driver are recorded by IviCCheckResult.
 */
#include "ivic/RepCapResolvers.h"

#include <type_traits>

#include "ivic/IviCSession.h"
#include "ivic/IviCStatus.h"
#include "ivic/RepCapSelector.h"
#include "platform/ivisession.h"
#include "platform/oleauto.h"

namespace qv::ivic {
namespace {

// A range may name at most as many items as the collection holds.
template <class Collection>
class CCollectionRangeBound final : public IRangeBound {
public:
    explicit CCollectionRangeBound(ViSession vi) : m_vi(vi) {}

    // The collection is fetched afresh on each call with a session required. An error status from
    // get_Count aborts the parse, but a positive paired warning still lets the count through.
    [[nodiscard]] std::int32_t GetRangeBound(std::int64_t& bound) override {
        CComPtr<Collection> collection;
        if (const ViStatus status = IviCGetInterface(m_vi, &collection, true))
            return status;
        LONG count = 0;
        const ViStatus status = IviCCheckResult(m_vi, collection->get_Count(&count));
        // Only negative statuses abort; 0 and warnings fall through to use the count.
        if (status < 0)
            return status;
        bound = count;
        return 0;
    }

private:
    ViSession m_vi;
};

// The interface a collection's get_Item gives.
template <class Method>
struct CollectionItemOf;
// Takes the item interface from get_Item's own signature. A collection whose get_Item has any
// other shape does not compile.
template <class C, class I>
struct CollectionItemOf<HRESULT (C::*)(BSTR, I**)> {
    using type = I;
};

// Collection: the driver's collection interface; Wanted: what is kept of each item it gives.
template <class Collection, class Wanted>
ViStatus ResolveThrough(ViSession vi, ViConstString text, bool allowRange,
                        CInterfaceList<Wanted>& items) {
    CRepCapSelector selector(text);
    CCollectionRangeBound<Collection> bound(vi);
    // A failed parse leaves no selections. A status that came from GetRangeBound is passed back
    // unchanged, since ReportSelectorStatus records only the three selector statuses.
    if (const std::int32_t status = selector.Parse(allowRange, bound))
        return ReportSelectorStatus(vi, status);
    // New items are appended, so any items already in the list stay ahead of them.
    items.reserve(items.size() + selector.GetCount());
    for (std::size_t i = 0; i < selector.GetCount(); ++i) {
        // The session lock is held only while the collection is fetched.
        CComPtr<Collection> collection;
        if (const ViStatus status = IviCGetInterface(vi, &collection, true))
            return status;
        CStringA name;
        // Only level 0 of each selection is looked up; further levels of a path are not used here.
        if (const std::int32_t status = selector.GetName(i, 0, name))
            return ReportSelectorStatus(vi, status);
        BSTR bstrName = SysAllocStringUtf8(name.view());
        if (!bstrName)
            return ReportOutOfMemory(vi);
        using Item = typename CollectionItemOf<decltype(&Collection::get_Item)>::type;
        CComPtr<Item> item;
        const HRESULT hr = collection->get_Item(bstrName, &item);
        // The name is freed before the result is checked, so neither a failing nor a succeeding
        // lookup leaks it.
        SysFreeString(bstrName);
        if (const ViStatus status = IviCCheckResult(vi, hr))
            return status;
        CComPtr<Wanted> wanted;
        // When the collection already gives the wanted type, the reference is copied; otherwise it
        // is asked for through QueryInterface.
        if constexpr (std::is_same_v<Item, Wanted>)
            wanted = item;
        else if (item)
            (void)item.QueryInterface(&wanted);
        // A null item, or one lacking the wanted interface, fails with the generic error and
        // nothing is recorded.
        if (!wanted)
            return kGenericError;
        items.push_back(std::move(wanted));
    }
    return 0;
}

} // namespace

// SelectorStatusText is non-null only for the three selector statuses. Any other status, such as
// one already recorded by IviCCheckResult, is returned untouched.
ViStatus ReportSelectorStatus(ViSession vi, ViStatus status) {
    if (const char* text = SelectorStatusText(status)) {
        if (const ViStatus recorded = IviSession_SetError(vi, status, text))
            return recorded;
    }
    return status;
}

// These resolvers differ only in the collection they search and in the item interface they keep;
// ResolveThrough does the work.
ViStatus ResolveIviScopeChannels(ViSession vi, ViConstString selector, bool allowRange,
                                 CInterfaceList<IIviScopeChannel>& items) {
    return ResolveThrough<IQuorvelTessarionChannels>(vi, selector, allowRange, items);
}

ViStatus ResolveIviScopeMeasurements(ViSession vi, ViConstString selector, bool allowRange,
                                     CInterfaceList<IIviScopeMeasurement>& items) {
    return ResolveThrough<IQuorvelTessarionChannels>(vi, selector, allowRange, items);
}

ViStatus ResolveChannels(ViSession vi, ViConstString selector, bool allowRange,
                         CInterfaceList<IQuorvelTessarionChannel>& items) {
    return ResolveThrough<IQuorvelTessarionChannels>(vi, selector, allowRange, items);
}

ViStatus ResolveMeasurements(ViSession vi, ViConstString selector, bool allowRange,
                             CInterfaceList<IQuorvelTessarionMeasurement>& items) {
    return ResolveThrough<IQuorvelTessarionChannels>(vi, selector, allowRange, items);
}

ViStatus ResolveDigitalChannels(ViSession vi, ViConstString selector, bool allowRange,
                                CInterfaceList<IQuorvelTessarionDigitalChannel>& items) {
    return ResolveThrough<IQuorvelTessarionDigitalChannels>(vi, selector, allowRange, items);
}

} // namespace qv::ivic
