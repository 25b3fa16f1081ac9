#include "platform/comcat.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "platform/com.h"

namespace {

struct Registration {
    CLSID clsid;
    CATID catid;
};

struct CategoryTable {
    std::mutex mutex;
    std::vector<Registration> rows; // registration order
};

CategoryTable& Table() {
    static CategoryTable* table = new CategoryTable; // lives until exit, like the class table
    return *table;
}

// A snapshot of class identifiers.
class CEnumGuid final : public IEnumGUID {
public:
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
        if (!rgelt || (celt > 1 && !pceltFetched))
            return E_POINTER;
        ULONG n = 0;
        while (n < celt && m_next < m_ids.size())
            rgelt[n++] = m_ids[m_next++];
        if (pceltFetched)
            *pceltFetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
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
        auto* copy = new (std::nothrow) CEnumGuid(m_ids, m_next);
        if (!copy)
            return E_OUTOFMEMORY;
        copy->AddRef();
        *ppenum = copy;
        return S_OK;
    }

private:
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
    HRESULT EnumClassesOfCategories(ULONG cImplemented, const CATID* rgcatidImpl, ULONG,
                                    const CATID*, IEnumGUID** ppenumClsid) override {
        if (!ppenumClsid)
            return E_POINTER;
        *ppenumClsid = nullptr;
        if (cImplemented > 0 && !rgcatidImpl)
            return E_INVALIDARG;
        try {
            std::vector<GUID> ids;
            {
                auto& t = Table();
                std::lock_guard lock(t.mutex);
                for (const auto& row : t.rows) {
                    const bool wanted = std::any_of(rgcatidImpl, rgcatidImpl + cImplemented,
                                                    [&](const CATID& c) { return c == row.catid; });
                    if (wanted && std::find(ids.begin(), ids.end(), row.clsid) == ids.end())
                        ids.push_back(row.clsid);
                }
            }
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
    if (cCategories > 0 && !rgcatid)
        return E_POINTER;
    try {
        auto& t = Table();
        std::lock_guard lock(t.mutex);
        for (ULONG i = 0; i < cCategories; ++i) {
            const bool known =
                std::any_of(t.rows.begin(), t.rows.end(), [&](const Registration& r) {
                    return r.clsid == clsid && r.catid == rgcatid[i];
                });
            if (!known)
                t.rows.push_back({clsid, rgcatid[i]});
        }
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT UnRegisterClassImplCategories(REFCLSID clsid, ULONG cCategories, const CATID* rgcatid) {
    if (cCategories > 0 && !rgcatid)
        return E_POINTER;
    auto& t = Table();
    std::lock_guard lock(t.mutex);
    for (ULONG i = 0; i < cCategories; ++i)
        std::erase_if(t.rows, [&](const Registration& r) {
            return r.clsid == clsid && r.catid == rgcatid[i];
        });
    return S_OK;
}
