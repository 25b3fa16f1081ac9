// The repeated-capability resolvers: a selector (RepCapSelector.h) turned into the channel
// objects it names, found by name through the driver object's channel collections, so that a
// C caller reaches the same channels under the same names (virtual names included) as a COM
// client. A getter resolves without ranges and reads the first item; a setter resolves with
// ranges and writes every item in order.
#pragma once

#include <vector>

#include "platform/com.h"
#include "platform/visatype.h"
#include "qvtessarion/Interfaces.h"

namespace qv::ivic {

// The items a selector names, in selector order, each holding its own reference.
template <class I>
using CInterfaceList = std::vector<CComPtr<I>>;

// A selector status (RepCapSelector.h) with its text recorded on vi, the registry's own failure
// to record it winning; any other status as it is.
ViStatus ReportSelectorStatus(ViSession vi, ViStatus status);

// 0 with one item per selection, or the first failure: the selector's status with its text
// recorded on vi, or the status of reaching the collection or of its get_Item. After a failure
// the list may hold the items resolved before it, which the caller only releases.
ViStatus ResolveIviScopeChannels(ViSession vi, ViConstString selector, bool allowRange,
                                 CInterfaceList<IIviScopeChannel>& items);
ViStatus ResolveIviScopeMeasurements(ViSession vi, ViConstString selector, bool allowRange,
                                     CInterfaceList<IIviScopeMeasurement>& items);
ViStatus ResolveChannels(ViSession vi, ViConstString selector, bool allowRange,
                         CInterfaceList<IQuorvelTessarionChannel>& items);
ViStatus ResolveMeasurements(ViSession vi, ViConstString selector, bool allowRange,
                             CInterfaceList<IQuorvelTessarionMeasurement>& items);
ViStatus ResolveDigitalChannels(ViSession vi, ViConstString selector, bool allowRange,
                                CInterfaceList<IQuorvelTessarionDigitalChannel>& items);

// The resolver of an item interface, for code written once over several (the attribute
// callbacks).
inline ViStatus Resolve(ViSession vi, ViConstString selector, bool allowRange,
                        CInterfaceList<IIviScopeChannel>& items) {
    return ResolveIviScopeChannels(vi, selector, allowRange, items);
}
inline ViStatus Resolve(ViSession vi, ViConstString selector, bool allowRange,
                        CInterfaceList<IIviScopeMeasurement>& items) {
    return ResolveIviScopeMeasurements(vi, selector, allowRange, items);
}
inline ViStatus Resolve(ViSession vi, ViConstString selector, bool allowRange,
                        CInterfaceList<IQuorvelTessarionChannel>& items) {
    return ResolveChannels(vi, selector, allowRange, items);
}
inline ViStatus Resolve(ViSession vi, ViConstString selector, bool allowRange,
                        CInterfaceList<IQuorvelTessarionMeasurement>& items) {
    return ResolveMeasurements(vi, selector, allowRange, items);
}
inline ViStatus Resolve(ViSession vi, ViConstString selector, bool allowRange,
                        CInterfaceList<IQuorvelTessarionDigitalChannel>& items) {
    return ResolveDigitalChannels(vi, selector, allowRange, items);
}

} // namespace qv::ivic
