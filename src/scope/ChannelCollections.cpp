// The channel collections of the driver object: counts, names and lookup by name of the
// analog and digital channel objects that Initialize created.
#include <string_view>

#include "scope/QuorvelTessarion.h"

namespace qv {
namespace {

// Names under which GetRepCapCollection finds the analog and digital channel collections.
constexpr const char* kChannelClass = "QuorvelTessarionChannel";
constexpr const char* kDigitalChannelClass = "QuorvelTessarionDigitalChannel";

// Null when the driver holds no such collection.
const std::vector<CNode*>* Instances(const CNode& driver, bool digital) {
    return driver.GetRepCapCollection(digital ? kDigitalChannelClass : kChannelClass);
}

// Gives -1 for a missing collection, so it stays distinct from an empty one, which gives 0.
LONG CountOf(const CNode& driver, bool digital) {
    const std::vector<CNode*>* instances = Instances(driver, digital);
    return instances ? static_cast<LONG>(instances->size()) : -1;
}

// A null pointer gives E_POINTER and a missing collection E_UNEXPECTED. *count is written only on
// success.
HRESULT CountChecked(const CNode& driver, bool digital, LONG* count) {
    if (!count)
        return E_POINTER;
    const LONG n = CountOf(driver, digital);
    if (n < 0)
        return E_UNEXPECTED;
    *count = n;
    return S_OK;
}

HRESULT NameAt(CNode& driver, bool digital, LONG index, BSTR* name) {
    if (!name)
        return E_POINTER;
    const std::vector<CNode*>* instances = Instances(driver, digital);
    if (!instances)
        return E_UNEXPECTED;
    // Index counts from 1: with three channels 1 to 3 are valid and index 3 reads element 2. Index
    // 0 or 4 is reported as an invalid Index, or gives E_INVALIDARG when no error reporter is
    // attached.
    if (index < 1 || index > static_cast<LONG>(instances->size())) {
        IErrorReporter* reporter = driver.GetErrorReporter();
        return reporter ? reporter->ReportInvalidIntString("Index", index, "%d") : E_INVALIDARG;
    }
    const auto* channel = dynamic_cast<const CRepCap*>((*instances)[size_t(index - 1)]);
    if (!channel)
        return E_UNEXPECTED;
    // The qualified physical name is copied into a newly allocated BSTR, which the caller then
    // owns; *name is written only after the allocation succeeded.
    const CStringA qualified = driver.GetQualifiedPhysicalName(
        CStringA(digital ? "DigitalChannel" : "Channel"), channel->GetInstanceName());
    BSTR copy = SysAllocStringUtf8(qualified.view());
    if (!copy)
        return E_OUTOFMEMORY;
    *name = copy;
    return S_OK;
}

} // namespace

LONG QuorvelTessarion::GetChannelCount() const {
    return CountOf(*this, false);
}

LONG QuorvelTessarion::GetDigitalChannelCount() const {
    return CountOf(*this, true);
}

HRESULT QuorvelTessarion::GetChannelCountChecked(LONG* count) const {
    return CountChecked(*this, false, count);
}

HRESULT QuorvelTessarion::GetDigitalChannelCountChecked(LONG* count) const {
    return CountChecked(*this, true, count);
}

HRESULT QuorvelTessarion::GetChannelName(LONG index, BSTR* name) {
    return NameAt(*this, false, index, name);
}

HRESULT QuorvelTessarion::GetDigitalChannelName(LONG index, BSTR* name) {
    return NameAt(*this, true, index, name);
}

// Maps exactly UserChannel1 to UserChannel4 onto Channel1 to Channel4. The match is
// case-sensitive; any other text, such as UserChannel5 or UserChannel12, comes back unchanged.
CStringA QuorvelTessarion::MapUserChannelAlias(const CStringA& name) {
    static constexpr std::string_view kPrefix = "UserChannel";
    const std::string_view text = name.view();
    if (text.size() == kPrefix.size() + 1 && text.starts_with(kPrefix) && text.back() >= '1' &&
        text.back() <= '4')
        return CStringA("Channel") + CStringA(text.back());
    return name;
}

HRESULT QuorvelTessarion::FindChannelItem(bool digital, const CStringA& name, REFIID riid,
                                          void** item) {
    if (!item)
        return E_POINTER;
    *item = nullptr;
    CStringA trimmed = name;
    trimmed.Trim();
    // After Close as before the first Initialize: no instances to reach.
    const std::vector<CNode*>* instances = Instances(*this, digital);
    if (!instances)
        return E_UNEXPECTED;
    // With one instance, an empty or all-blank name selects it, so a one-channel collection needs
    // no name.
    if (instances->size() == 1 && trimmed.IsEmpty())
        return instances->front()->QueryInterface(riid, item);
    // The trimmed name is turned into a physical name and compared case-insensitively with each
    // instance name. The first match is queried for riid; no match is reported as an unknown
    // physical name.
    const CStringA physical = GetPhysicalName(trimmed);
    for (CNode* node : *instances) {
        const auto* channel = dynamic_cast<const CRepCap*>(node);
        if (channel && channel->GetInstanceName().CompareNoCase(physical) == 0)
            return node->QueryInterface(riid, item);
    }
    return GetErrorReporter()->ReportUnknownPhysicalName();
}

// ---- the collection members -------------------------------------------------------------------

namespace {

// A null BSTR becomes an empty name.
CStringA NarrowName(BSTR name) {
    return name ? CStringA(BstrToUtf8(name)) : CStringA();
}

} // namespace

HRESULT QuorvelTessarion::Channels_get_Count(LONG* val) {
    return GetChannelCountChecked(val);
}

HRESULT QuorvelTessarion::Channels_get_Item(BSTR Name, IQuorvelTessarionChannel** val) {
    return GetChannelItem(MapUserChannelAlias(NarrowName(Name)), val);
}

HRESULT QuorvelTessarion::Channels_get_Name(LONG Index, BSTR* val) {
    return GetChannelName(Index, val);
}

// Unlike the measurement lookups and Channels_get_Item, this one applies no UserChannel alias
// mapping.
HRESULT QuorvelTessarion::IviScopeChannels_get_Item(BSTR Name, IIviScopeChannel** val) {
    return GetChannelItem(NarrowName(Name), val);
}

HRESULT QuorvelTessarion::IviScopeChannels_get_Count(LONG* val) {
    return GetChannelCountChecked(val);
}

HRESULT QuorvelTessarion::IviScopeChannels_get_Name(LONG Index, BSTR* val) {
    return GetChannelName(Index, val);
}

// Measurements share the analog channel collection: their count, names and items are those of the
// channels.
HRESULT QuorvelTessarion::Measurements_get_Count(LONG* val) {
    return GetChannelCountChecked(val);
}

HRESULT QuorvelTessarion::Measurements_get_Item(BSTR Name, IQuorvelTessarionMeasurement** val) {
    return GetChannelItem(MapUserChannelAlias(NarrowName(Name)), val);
}

HRESULT QuorvelTessarion::Measurements_get_Name(LONG Index, BSTR* val) {
    return GetChannelName(Index, val);
}

HRESULT QuorvelTessarion::IviScopeMeasurements_get_Item(BSTR Name, IIviScopeMeasurement** val) {
    return GetChannelItem(MapUserChannelAlias(NarrowName(Name)), val);
}

HRESULT QuorvelTessarion::IviScopeMeasurements_get_Count(LONG* val) {
    return GetChannelCountChecked(val);
}

HRESULT QuorvelTessarion::IviScopeMeasurements_get_Name(LONG Index, BSTR* val) {
    return GetChannelName(Index, val);
}

HRESULT QuorvelTessarion::DigitalChannels_get_Count(LONG* val) {
    return GetDigitalChannelCountChecked(val);
}

HRESULT QuorvelTessarion::DigitalChannels_get_Item(BSTR Name,
                                                   IQuorvelTessarionDigitalChannel** val) {
    // Only an empty collection takes this path. A missing one counts -1 and goes on to the lookup.
    if (GetDigitalChannelCount() == 0)
        return GetErrorReporter()->ReportModelNotSupported("Digital Channels");
    return GetDigitalChannelItemChecked(NarrowName(Name), val);
}

HRESULT QuorvelTessarion::DigitalChannels_get_Name(LONG Index, BSTR* val) {
    if (GetDigitalChannelCount() == 0)
        return GetErrorReporter()->ReportModelNotSupported("Digital Channels");
    return GetDigitalChannelName(Index, val);
}

} // namespace qv
