/*
 * Records and reports which COM classes implement which component categories, using keys under the
 * classes root, and serves the report through the standard categories manager. ClassesImplementing
 * scans a loaded view of the classes root for CLSID keys that carry one of the wanted category
 * keys, and EnumClassesOfCategories hands the result out as a CEnumGuid snapshot. The two exported
 * functions both go through ChangeImplCategories, which edits the keys inside a registry
 * transaction on the hive chosen for the class key and commits only after every step has
 * succeeded. A static registrar object makes the manager class creatable.
 */
#include "platform/comcat.h"

#include <algorithm>
#include <atomic>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"

namespace {

constexpr std::string_view kImplemented = "Implemented Categories";

// The classes of HKEY_CLASSES_ROOT\CLSID that implement one of the categories, in the order of
// the registry (the user's classes first).
HRESULT ClassesImplementing(ULONG count, const CATID* categories, std::vector<GUID>* ids) {
    CClassesRoot classes;
    HRESULT hr = classes.Load();
    if (FAILED(hr))
        return hr;
    std::vector<std::string> wanted;
    // Category identifiers are converted to strings once, so each CLSID key costs one string
    // lookup per wanted category.
    for (ULONG i = 0; i < count; ++i)
        wanted.push_back(GuidToString(categories[i]));
    for (const CRegistryKey* key : classes.SubKeys("CLSID")) {
        CLSID clsid{};
        // Subkeys whose names do not parse as a GUID are skipped and are never reported.
        if (!ParseGuid(key->Name().data(), key->Name().size(), &clsid))
            continue;
        // A class matches when a key of the form CLSID\{clsid}\Implemented Categories\{catid}
        // exists for any wanted catid. With no wanted categories, any_of is false, so the result
        // is empty.
        const std::string base = "CLSID\\" + key->Name() + "\\" + std::string(kImplemented) + "\\";
        const bool implements =
            std::any_of(wanted.begin(), wanted.end(),
                        [&](const std::string& c) { return classes.FindKey(base + c) != nullptr; });
        // A CLSID that appears twice in the scan is kept only once, at its first position.
        if (implements && std::find(ids->begin(), ids->end(), clsid) == ids->end())
            ids->push_back(clsid);
    }
    return S_OK;
}

// Adds (or removes) the category keys of a class in the hive that holds its class key.
HRESULT ChangeImplCategories(REFCLSID clsid, ULONG count, const CATID* categories, bool add) {
    // A null array is accepted only with a count of zero.
    if (count > 0 && !categories)
        return E_POINTER;
    try {
        const std::string classKey = "CLSID\\" + GuidToString(clsid);
        RegHive hive{};
        HRESULT hr = ClassesHiveForWrite(classKey, &hive);
        if (FAILED(hr))
            return hr;
        CRegistryTransaction transaction;
        hr = transaction.Begin(hive);
        if (FAILED(hr))
            return hr;
        const std::string implemented = RegClassesPath(classKey + "\\" + std::string(kImplemented));
        // The loop stops at the first CreateKey that fails. Failures of DeleteKey are ignored, so
        // removing a category that was never registered is not an error.
        for (ULONG i = 0; i < count && SUCCEEDED(hr); ++i) {
            const std::string key = implemented + "\\" + GuidToString(categories[i]);
            if (add)
                hr = transaction.Root().CreateKey(key, nullptr);
            else
                (void)transaction.Root().DeleteKey(key);
        }
        // On removal, the Implemented Categories key itself is deleted once it has no subkeys
        // left. Adding leaves it in place.
        if (const CRegistryKey* list = transaction.Root().FindKey(implemented);
            !add && list && list->IsEmpty())
            (void)transaction.Root().DeleteKey(implemented);
        // Commit is called only when every CreateKey succeeded. Otherwise the failing code is
        // returned without committing.
        return SUCCEEDED(hr) ? transaction.Commit() : hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// A snapshot of class identifiers.
class CEnumGuid final : public IEnumGUID {
public:
    // The start position lets Clone produce a copy that continues from the same place.
    explicit CEnumGuid(std::vector<GUID> ids, size_t next = 0)
        : m_ids(std::move(ids)), m_next(next) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IEnumGUID) {
            *ppv = static_cast<IEnumGUID*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }
    HRESULT Next(ULONG celt, GUID* rgelt, ULONG* pceltFetched) override {
        // pceltFetched may be null only when at most one identifier is asked for.
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < celt && m_next < m_ids.size())
            rgelt[n++] = m_ids[m_next++];
        if (pceltFetched)
            *pceltFetched = n;
        // For example, with 2 identifiers left and celt 5, two are copied, *pceltFetched is 2, and
        // the result is S_FALSE. A celt of 0 copies nothing and returns S_OK.
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        // m_next never passes the end, so left cannot underflow. For example, with size 4,
        // position 3 and celt 5, the position becomes 4 and the result is S_FALSE.
        const size_t left = m_ids.size() - m_next;
        m_next += std::min<size_t>(celt, left);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        m_next = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumGUID** ppenum) override {
        if (!ppenum)
            return E_POINTER;
        // The clone gets its own copy of the identifiers and the current position, so advancing
        // one enumerator does not move the other.
        auto* copy = new (std::nothrow) CEnumGuid(m_ids, m_next);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->AddRef();
        *ppenum = copy;
        return S_OK;
    }

private:
    // Because the destructor is private, instances can only be heap objects that are freed through
    // Release. The count starts at 0, so every creator calls AddRef once.
    ~CEnumGuid() = default;
    std::atomic<ULONG> m_ref{0};
    std::vector<GUID> m_ids;
    size_t m_next;
};

class CCategoriesManager final : public ICatInformation {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_ICatInformation) {
            *ppv = static_cast<ICatInformation*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }
    // The required-category arguments are ignored, and the classes are matched on implemented
    // categories alone.
    HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* rgcatidImpl, ULONG,
                                    const CATID*, IEnumGUID** ppenumClsid) override {
        if (!ppenumClsid)
            return E_POINTER;
        *ppenumClsid = nullptr;
        if (cImplemented > 0 && !rgcatidImpl)
            return E_INVALIDARG;
        try {
            std::vector<GUID> ids;
            const HRESULT hr = ClassesImplementing(cImplemented, rgcatidImpl, &ids);
            if (FAILED(hr))
                return hr;
            // Plain new is used here because its bad_alloc is caught below.
            auto* e = new CEnumGuid(std::move(ids));
            e->AddRef();
            *ppenumClsid = e;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* manager = new (std::nothrow) CCategoriesManager;
        if (!manager)
            return E_OUTOFMEMORY;
        // The temporary reference keeps the object alive during QueryInterface. If QueryInterface
        // fails, Release brings the count back to 0 and deletes the object. If it succeeds, the
        // caller keeps the reference that QueryInterface added.
        manager->AddRef();
        const HRESULT hr = manager->QueryInterface(riid, ppv);
        manager->Release();
        return hr;
    }

private:
    ~CCategoriesManager() = default;
    std::atomic<ULONG> m_ref{0};
};

const ComClassRegistrar kManagerRegistrar{
    {CLSID_StdComponentCategoriesMgr, nullptr, nullptr, &CCategoriesManager::Create}};

} // namespace

HRESULT RegisterClassImplCategories(REFCLSID clsid, ULONG cCategories, const CATID* rgcatid) {
    return ChangeImplCategories(clsid, cCategories, rgcatid, true);
}

// Removes the given category keys, and then the Implemented Categories key when it is left empty.
HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG cCategories, const CATID* rgcatid) {
    return ChangeImplCategories(clsid, cCategories, rgcatid, false);
}
