/*
 * Process-wide services behind the object runtime: task memory over malloc/free, a per-thread
 * apartment count, the class table, GUID text conversion and per-thread error information. The
 * class table is one vector, searched linearly under a shared lock for lookups and changed under
 * an exclusive lock. Error information flows from SetErrorDescription through CreateErrorInfo into
 * a thread-local slot, which GetErrorInfo hands out once and then clears.
 */
#include "platform/com.h"

#include <cstdlib>
#include <cstring>
#include <shared_mutex>
#include <string>
#include <vector>

#include "platform/oleauto.h"
#include "platform/unicode.h"

void* CoTaskMemAlloc(size_t cb) noexcept {
    // A zero-byte request asks for one byte, so a zero size does not get whatever malloc(0) would
    // return.
    return std::malloc(cb ? cb : 1);
}
void CoTaskMemFree(void* pv) noexcept {
    std::free(pv);
}

// ---------------------------------------------------------------------------------------------
// Apartments: only the per-thread count and mode are kept; there is no marshalling.
// ---------------------------------------------------------------------------------------------
namespace {
thread_local int t_comInitCount = 0;
thread_local DWORD t_comInitMode = 0;
} // namespace

HRESULT CoInitializeEx(void*, DWORD coinit) noexcept {
    // Only the apartment bit counts (COINIT_MULTITHREADED is 0), so other flag bits are ignored.
    // Example: 0x2 and then 0x0 on one thread gives RPC_E_CHANGED_MODE on the second call, and the
    // count stays at 1.
    const DWORD mode = coinit & COINIT_APARTMENTTHREADED;
    if (t_comInitCount > 0) {
        if (mode != t_comInitMode)
            return RPC_E_CHANGED_MODE;
        ++t_comInitCount;
        return S_FALSE;
    }
    t_comInitMode = mode;
    t_comInitCount = 1;
    return S_OK;
}

void CoUninitialize() noexcept {
    // Calls past zero are ignored; the old mode stays stored, but the next first CoInitializeEx
    // overwrites it.
    if (t_comInitCount > 0)
        --t_comInitCount;
}

// ---------------------------------------------------------------------------------------------
// Class table
// ---------------------------------------------------------------------------------------------
namespace {
struct ClassTable {
    std::shared_mutex mutex;
    std::vector<ComClassInfo> classes;
};

ClassTable& Table() {
    // Built on first use, so a registrar in any translation unit finds it whatever the
    // static-initialisation order; never deleted, so it outlives the other statics at exit.
    static ClassTable* table = new ClassTable; // lives until exit; registrars run at load time
    return *table;
}

} // namespace

void RegisterComClass(const ComClassInfo& info) {
    auto& t = Table();
    std::unique_lock lock(t.mutex);
    // A CLSID registered again replaces its entry in place, so the table holds at most one entry
    // per CLSID.
    for (auto& c : t.classes)
        if (c.clsid == info.clsid) {
            c = info;
            return;
        }
    t.classes.push_back(info);
}

void UnregisterComClass(REFCLSID clsid) {
    auto& t = Table();
    std::unique_lock lock(t.mutex);
    std::erase_if(t.classes, [&](const ComClassInfo& c) { return c.clsid == clsid; });
}

bool FindComClassByProgId(std::string_view progId, ComClassInfo* out) {
    auto& t = Table();
    std::shared_lock lock(t.mutex);
    // The first entry in registration order wins; null ProgIDs are skipped, and the text is
    // compared byte for byte.
    for (const auto& c : t.classes)
        if ((c.progId && progId == c.progId) ||
            (c.versionIndependentProgId && progId == c.versionIndependentProgId)) {
            if (out)
                *out = c;
            return true;
        }
    return false;
}

bool FindComClass(REFCLSID clsid, ComClassInfo* out) {
    auto& t = Table();
    std::shared_lock lock(t.mutex);
    for (const auto& c : t.classes)
        if (c.clsid == clsid) {
            if (out)
                *out = c;
            return true;
        }
    return false;
}

std::string GuidToString(REFGUID g) {
    char buf[40];
    // The braced form is 38 characters, so with the NUL it fits in 40.
    std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                  g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

int StringFromGUID2(REFGUID g, LPOLESTR buf, int cch) noexcept {
    std::string s = GuidToString(g);
    // cch counts characters with the terminator, so at least 39 are needed; when it is too small,
    // nothing is written and 0 is returned.
    if (!buf || cch < static_cast<int>(s.size()) + 1)
        return 0;
    for (size_t i = 0; i <= s.size(); ++i)
        buf[i] = static_cast<unsigned char>(s.c_str()[i]);
    return static_cast<int>(s.size()) + 1;
}

HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) noexcept {
    if (!text || !clsid)
        return E_INVALIDARG;
    std::string narrow;
    for (; *text; ++text) {
        // Non-ASCII text is rejected, and the length cap stops long input early; ParseGuid then
        // checks the exact form.
        if (*text > 0x7F || narrow.size() > 40)
            return CO_E_CLASSSTRING;
        narrow.push_back(static_cast<char>(*text));
    }
    return ParseGuid(narrow.data(), narrow.size(), clsid) ? S_OK : CO_E_CLASSSTRING;
}

// ---------------------------------------------------------------------------------------------
// Error information
// ---------------------------------------------------------------------------------------------
namespace {
class CErrorInfoObject : public CComObjectRootEx, public IErrorInfo, public ICreateErrorInfo {
public:
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        return QueryInterfaceList<IErrorInfo, ICreateErrorInfo>(this, riid, ppv);
    }

    HRESULT GetGUID(GUID* guid) override {
        if (!guid)
            return E_INVALIDARG;
        *guid = m_guid;
        return S_OK;
    }
    HRESULT GetSource(BSTR* out) override { return Get(m_source, out); }
    HRESULT GetDescription(BSTR* out) override { return Get(m_description, out); }
    HRESULT GetHelpFile(BSTR* out) override { return Get(m_helpFile, out); }
    HRESULT GetHelpContext(DWORD* ctx) override {
        if (!ctx)
            return E_INVALIDARG;
        *ctx = m_helpContext;
        return S_OK;
    }

    HRESULT SetGUID(REFGUID guid) override {
        m_guid = guid;
        return S_OK;
    }
    HRESULT SetSource(LPOLESTR s) override { return Set(m_source, s); }
    HRESULT SetDescription(LPOLESTR s) override { return Set(m_description, s); }
    HRESULT SetHelpFile(LPOLESTR s) override { return Set(m_helpFile, s); }
    HRESULT SetHelpContext(DWORD ctx) override {
        m_helpContext = ctx;
        return S_OK;
    }

private:
    static HRESULT Get(const std::u16string& v, BSTR* out) {
        if (!out)
            return E_INVALIDARG;
        *out = SysAllocStringLen(v.data(), static_cast<UINT>(v.size()));
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    static HRESULT Set(std::u16string& field, LPOLESTR s) {
        try {
            // A null pointer empties the field; an allocation failure becomes E_OUTOFMEMORY, so no
            // exception leaves the interface method.
            field = s ? std::u16string(s) : std::u16string();
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        return S_OK;
    }

    GUID m_guid{};
    std::u16string m_source, m_description, m_helpFile;
    DWORD m_helpContext = 0;
};

// One slot per thread, holding a reference until it is replaced or detached.
thread_local CComPtr<IErrorInfo> t_errorInfo;
} // namespace

HRESULT CreateErrorInfo(ICreateErrorInfo** out) noexcept {
    if (!out)
        return E_INVALIDARG;
    return CreateComObject<CErrorInfoObject>(ICreateErrorInfo::iid, reinterpret_cast<void**>(out));
}

HRESULT SetErrorInfo(ULONG, IErrorInfo* info) noexcept {
    // The CComPtr assignment adds a reference to the new object and releases the old one; null
    // just clears the slot.
    t_errorInfo = info;
    return S_OK;
}

HRESULT GetErrorInfo(ULONG, IErrorInfo** out) noexcept {
    if (!out)
        return E_INVALIDARG;
    *out = t_errorInfo.Detach();
    return *out ? S_OK : S_FALSE;
}

HRESULT SetErrorDescription(HRESULT hr, REFIID iid, std::string_view source,
                            std::string_view description) noexcept {
    try {
        CComPtr<ICreateErrorInfo> create;
        // When the object cannot be created, the thread's existing error information is left
        // untouched.
        if (FAILED(CreateErrorInfo(&create)))
            return hr;
        std::u16string src = Utf8ToUtf16(source);
        std::u16string text = Utf8ToUtf16(description);
        (void)create->SetGUID(iid);
        (void)create->SetSource(src.data());
        (void)create->SetDescription(text.data());
        // If the query fails, info is null and the following SetErrorInfo clears the thread's
        // slot.
        CComQIPtr<IErrorInfo> info(create.p);
        (void)SetErrorInfo(0, info);
    } catch (...) {
        // Out of memory while describing an error: the code alone must do.
    }
    return hr;
}
