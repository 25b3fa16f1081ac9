// The global interface table: one per process, never destroyed.
#include <mutex>
#include <unordered_map>

#include "platform/com.h"

namespace {

// Process-wide map from DWORD cookies to held interface references. One mutex guards both the map
// and the cookie counter.
class CGlobalInterfaceTable final : public IGlobalInterfaceTable {
public:
    // No AddRef is done here because the reference count is fixed.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IGlobalInterfaceTable) {
            *ppv = static_cast<IGlobalInterfaceTable*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The table lives as long as the process.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    // The cookie is zeroed before the unknown pointer is checked, so a failed call leaves it at 0.
    HRESULT RegisterInterfaceInGlobal(IUnknown* unknown, REFIID riid, DWORD* cookie) override {
        if (!cookie)
            return E_INVALIDARG;
        *cookie = 0;
        if (!unknown)
            return E_INVALIDARG;
        CComPtr<IUnknown> itf;
        // The reference obtained for riid is what the table stores. It keeps the object alive
        // until the cookie is revoked.
        const HRESULT hr = unknown->QueryInterface(riid, reinterpret_cast<void**>(&itf));
        if (FAILED(hr))
            return hr;
        try {
            std::lock_guard lock(m_mutex);
            // Because the counter starts at 0, the first cookies are 0x100, then 0x200.
            do
                m_next += 0x100; // never 0, and wrapping around skips cookies still in use
            while (m_next == 0 || m_entries.count(m_next));
            m_entries.emplace(m_next, std::move(itf));
            *cookie = m_next;
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    HRESULT RevokeInterfaceFromGlobal(DWORD cookie) override {
        CComPtr<IUnknown> released; // released outside the lock: it may be the last reference
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(cookie);
            // An unknown or already revoked cookie gives E_INVALIDARG.
            if (it == m_entries.end())
                return E_INVALIDARG;
            released = std::move(it->second);
            m_entries.erase(it);
        }
        return S_OK;
    }

    HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_INVALIDARG;
        *ppv = nullptr;
        CComPtr<IUnknown> itf;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_entries.find(cookie);
            if (it == m_entries.end())
                return E_INVALIDARG;
            // Copying the pointer under the lock takes a reference, so a concurrent revoke cannot
            // free the object while QueryInterface runs outside the lock.
            itf = it->second;
        }
        // The caller's riid may differ from the one used at registration. The stored reference is
        // queried again for it.
        return itf->QueryInterface(riid, ppv);
    }

    static HRESULT Create(IUnknown* outer, REFIID riid, void** ppv) {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // A function-local static is initialised once, even under concurrent calls, and is never
        // deleted, so every Create returns the same table.
        static CGlobalInterfaceTable* table = new CGlobalInterfaceTable;
        return table->QueryInterface(riid, ppv);
    }

private:
    std::mutex m_mutex;
    DWORD m_next = 0;
    std::unordered_map<DWORD, CComPtr<IUnknown>> m_entries;
};

const ComClassRegistrar kGlobalInterfaceTableClass{
    {CLSID_StdGlobalInterfaceTable, nullptr, nullptr, &CGlobalInterfaceTable::Create}};

} // namespace
