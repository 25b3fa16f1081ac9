// Activation: classes of the process's class table, and classes of in-process server libraries
// that the registry names, loaded on first use and unloaded when they say they may be.
#include <dlfcn.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/registry.h"
#include "platform/unicode.h"

namespace {

// Returned when dlopen fails, with the loader's message added as the error description;
// kProcNotFound is returned when the library loads but exports no DllGetClassObject.
constexpr HRESULT kModuleNotFound = HRESULT_FROM_WIN32(126); // ERROR_MOD_NOT_FOUND
constexpr HRESULT kProcNotFound = HRESULT_FROM_WIN32(127);   // ERROR_PROC_NOT_FOUND

// A class object over a class-table creator.
class CTableClassFactory final : public IClassFactory {
public:
    // The count starts at zero. CoGetClassObject takes one reference, QueryInterface adds the
    // caller's, and CoGetClassObject then drops its own, so the caller's Release is what deletes
    // the factory.
    explicit CTableClassFactory(ComClassCreator create) : m_create(create) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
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
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        // An aggregated object may be created only as its inner IUnknown, so any other riid with
        // an outer object is refused. ppv is cleared first, so every failure leaves it null.
        if (outer && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        // No creator exception crosses the interface: bad_alloc becomes E_OUTOFMEMORY and anything
        // else becomes E_UNEXPECTED.
        try {
            return m_create(outer, riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    // Classes of the table live in the process itself.
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    // Private, so the object is destroyed only through Release.
    ~CTableClassFactory() = default;
    std::atomic<ULONG> m_ref{0};
    ComClassCreator m_create;
};

// Entries are keyed by the path string itself: two different strings naming the same file become
// two entries.
struct LoadedServer {
    std::string path; // as the registry names it
    void* handle = nullptr;
    LPFNGETCLASSOBJECT getClassObject = nullptr;
    LPFNCANUNLOADNOW canUnloadNow = nullptr; // null: never unloaded
    int activations = 0;                     // running now; the library stays while any runs
};

struct ServerTable {
    std::mutex mutex;
    std::vector<std::unique_ptr<LoadedServer>> servers;
};

ServerTable& Servers() {
    // Never deleted, so other static destructors that run at exit can still use the table.
    static ServerTable* table = new ServerTable; // lives until exit
    return *table;
}

// Reloads the registry's classes root on every call and reads the default value of
// CLSID\<guid>\InprocServer32. A missing or empty value means the class is not registered.
HRESULT FindServerPath(REFCLSID clsid, std::string* path) {
    CClassesRoot classes;
    HRESULT hr = classes.Load();
    if (FAILED(hr))
        return hr;
    const std::string* server =
        classes.GetDefaultString("CLSID\\" + GuidToString(clsid) + "\\InprocServer32");
    if (!server || server->empty())
        return REGDB_E_CLASSNOTREG;
    *path = *server;
    return S_OK;
}

// The loaded server of the path, loading it when needed, with one activation counted: the
// caller ends it with EndActivation.
HRESULT BeginActivation(const std::string& path, LoadedServer** out) {
    ServerTable& table = Servers();
    // The lock covers the lookup, the load and the insertion. Two threads activating the same new
    // path therefore load it once, and CoFreeUnusedLibraries cannot remove an entry between its
    // lookup and its count.
    std::lock_guard lock(table.mutex);
    for (auto& server : table.servers)
        if (server->path == path) {
            ++server->activations;
            *out = server.get();
            return S_OK;
        }
    // RTLD_NOW resolves every symbol at load, so a missing symbol fails here rather than in a
    // later call. RTLD_LOCAL keeps each server's exports apart, so every server can export the
    // same DllGetClassObject name.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        return SetErrorDescription(kModuleNotFound, IID_NULL, "CoCreateInstance",
                                   "cannot load the server " + path + ": " +
                                       (why ? why : "unknown reason"));
    }
    auto server = std::make_unique<LoadedServer>();
    server->path = path;
    server->handle = handle;
    server->getClassObject =
        reinterpret_cast<LPFNGETCLASSOBJECT>(dlsym(handle, "DllGetClassObject"));
    // Optional export: without it, canUnloadNow stays null and the entry is never removed.
    server->canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(dlsym(handle, "DllCanUnloadNow"));
    // A library that fails here is closed and not recorded, so the next activation tries to load
    // it again.
    if (!server->getClassObject) {
        dlclose(handle);
        return SetErrorDescription(kProcNotFound, IID_NULL, "CoCreateInstance",
                                   "the server " + path + " has no DllGetClassObject");
    }
    // The count starts at one for the activation this call begins, and the entry is added only
    // after every check has passed.
    server->activations = 1;
    *out = server.get();
    table.servers.push_back(std::move(server));
    return S_OK;
}

void EndActivation(LoadedServer* server) {
    std::lock_guard lock(Servers().mutex);
    // Reaching zero unloads nothing; only CoFreeUnusedLibraries removes entries, and only after
    // asking the library.
    --server->activations;
}

// Runs `use` with the class object (riid) of a registered server class.
template <class Use>
HRESULT WithRegisteredClassObject(REFCLSID clsid, REFIID riid, Use&& use) {
    // The outer try turns allocation failures from building the path and key strings into
    // E_OUTOFMEMORY.
    try {
        std::string path;
        HRESULT hr = FindServerPath(clsid, &path);
        if (FAILED(hr))
            return hr;
        LoadedServer* server = nullptr;
        hr = BeginActivation(path, &server);
        if (FAILED(hr))
            return hr;
        void* object = nullptr;
        try {
            // The raised activation count keeps the library loaded while DllGetClassObject and use
            // run. Once EndActivation runs, only DllCanUnloadNow decides whether the library may
            // be unloaded.
            hr = server->getClassObject(clsid, riid, &object);
            // A success that yields no object is treated as a failure, so use never receives null.
            if (SUCCEEDED(hr) && !object)
                hr = E_UNEXPECTED;
            if (SUCCEEDED(hr))
                hr = use(object);
        } catch (...) {
            hr = E_UNEXPECTED; // a server's exception must not cross into the client
        }
        // Reached after every successful BeginActivation, whether use returned normally or threw,
        // so the count never stays raised.
        EndActivation(server);
        return hr;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// Converts the UTF-8 name to UTF-16 and copies it, terminator included, into CoTaskMemAlloc memory
// that the caller frees with CoTaskMemFree.
HRESULT CopyProgId(std::string_view name, LPOLESTR* progId) {
    const std::u16string wide = Utf8ToUtf16(name);
    auto* out = static_cast<LPOLESTR>(CoTaskMemAlloc((wide.size() + 1) * sizeof(OLECHAR)));
    if (!out)
        return E_OUTOFMEMORY;
    std::memcpy(out, wide.c_str(), (wide.size() + 1) * sizeof(OLECHAR));
    *progId = out;
    return S_OK;
}

} // namespace

// Classes in the process's table take precedence. A CLSID found there never reaches the registry,
// and a table entry without a creator yields CLASS_E_CLASSNOTAVAILABLE instead of falling back.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD, void*, REFIID riid, void** ppv) noexcept {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComClassInfo info{};
    if (FindComClass(clsid, &info)) {
        if (!info.create)
            return CLASS_E_CLASSNOTAVAILABLE;
        auto* factory = new (std::nothrow) CTableClassFactory(info.create);
        if (!factory)
            return E_OUTOFMEMORY;
        factory->AddRef();
        // The AddRef before and the Release after the QueryInterface call mean that a failed
        // QueryInterface leaves no reference behind: Release brings the count back to zero and
        // deletes the factory.
        const HRESULT hr = factory->QueryInterface(riid, ppv);
        factory->Release();
        return hr;
    }
    // The server's reference is handed to the caller unchanged, and the caller must Release it.
    return WithRegisteredClassObject(clsid, riid, [&](void* object) {
        *ppv = object;
        return S_OK;
    });
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** ppv) noexcept {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    ComClassInfo info{};
    if (FindComClass(clsid, &info)) {
        if (!info.create)
            return CLASS_E_CLASSNOTAVAILABLE;
        try {
            return info.create(outer, riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    // The factory reference from DllGetClassObject is released right after CreateInstance,
    // whatever CreateInstance returned.
    return WithRegisteredClassObject(clsid, IID_IClassFactory, [&](void* object) {
        auto* factory = static_cast<IClassFactory*>(object);
        const HRESULT hr = factory->CreateInstance(outer, riid, ppv);
        factory->Release();
        return hr;
    });
}

void CoFreeUnusedLibraries() noexcept {
    std::vector<void*> unload;
    {
        ServerTable& table = Servers();
        std::lock_guard lock(table.mutex);
        // An entry is unloaded only when no activation is running, it exports DllCanUnloadNow, and
        // that export returns exactly S_OK; S_FALSE or any other value keeps the entry.
        std::erase_if(table.servers, [&](const std::unique_ptr<LoadedServer>& server) {
            if (server->activations > 0 || !server->canUnloadNow || server->canUnloadNow() != S_OK)
                return false;
            unload.push_back(server->handle);
            return true;
        });
    }
    // Outside the lock: a library's static destructors may activate classes themselves.
    for (void* handle : unload)
        dlclose(handle);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) noexcept {
    if (!progId)
        return E_POINTER;
    *progId = nullptr;
    try {
        ComClassInfo info{};
        if (FindComClass(clsid, &info)) {
            // Table classes prefer the versioned ProgID and fall back to the version-independent
            // one. Registered classes use the default value of CLSID\<guid>\ProgID.
            const char* name = info.progId ? info.progId : info.versionIndependentProgId;
            return name ? CopyProgId(name, progId) : REGDB_E_CLASSNOTREG;
        }
        CClassesRoot classes;
        const HRESULT hr = classes.Load();
        if (FAILED(hr))
            return hr;
        const std::string* name =
            classes.GetDefaultString("CLSID\\" + GuidToString(clsid) + "\\ProgID");
        return name && !name->empty() ? CopyProgId(*name, progId) : REGDB_E_CLASSNOTREG;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) noexcept {
    if (!progId || !clsid)
        return E_INVALIDARG;
    try {
        const std::string name = Utf16ToUtf8(std::u16string_view(progId));
        ComClassInfo info{};
        if (FindComClassByProgId(name, &info)) {
            *clsid = info.clsid;
            return S_OK;
        }
        // A name that IsValidRegKeyName rejects yields CO_E_CLASSSTRING without the registry being
        // read.
        if (!IsValidRegKeyName(name))
            return CO_E_CLASSSTRING;
        CClassesRoot classes;
        const HRESULT hr = classes.Load();
        if (FAILED(hr))
            return hr;
        // When the ProgID has no CLSID subkey, its CurVer value names the current versioned
        // ProgID, and that ProgID's CLSID is used instead. Only one level of CurVer is followed,
        // and the named key must also pass IsValidRegKeyName.
        const std::string* text = classes.GetDefaultString(name + "\\CLSID");
        if (!text)
            if (const std::string* current = classes.GetDefaultString(name + "\\CurVer");
                current && IsValidRegKeyName(*current))
                text = classes.GetDefaultString(*current + "\\CLSID");
        if (!text)
            return CO_E_CLASSSTRING;
        const std::u16string wide = Utf8ToUtf16(*text);
        // Any failure to parse the stored text is reported as CO_E_CLASSSTRING, not as the code
        // CLSIDFromString returned.
        return SUCCEEDED(CLSIDFromString(wide.c_str(), clsid)) ? S_OK : CO_E_CLASSSTRING;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
