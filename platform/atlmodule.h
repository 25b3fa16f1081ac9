// The module of an in-process server library: the count of objects and locks that keeps the
// library loaded, the class objects of its object map, its self-registration from registry
// scripts and a type-library description, and the process's global interface table.
//
// A server derives its module T from CAtlDllModuleT<T> and supplies:
//   static std::span<const ObjectMapEntry> GetObjectMap();
//   static std::string_view GetRegistryScript(UINT id);   // "" when there is none
//   static UINT GetAppIdScript();                          // the script of the AppID
//   static const TYPELIBATTRIBUTES& GetTypeLib();
//   HRESULT AddCommonRGSReplacements(CRegObject*) override;
// and builds one static instance, constructed when the library loads. Each server library has
// its own module: nothing here is shared between libraries through the runtime.
#pragma once

#include <dlfcn.h>
#include <limits.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/com.h"
#include "platform/comcat.h"
#include "platform/registrar.h"
#include "platform/typelib.h"

constexpr DWORD DLL_PROCESS_DETACH = 0;
constexpr DWORD DLL_PROCESS_ATTACH = 1;

// What a library answers for every entry point while its module failed to initialize (the
// library would not have loaded on a system that lets a library refuse its loading).
constexpr HRESULT HRESULT_DLL_INIT_FAILED = HRESULT_FROM_WIN32(1114); // ERROR_DLL_INIT_FAILED
// A library path that does not fit.
constexpr HRESULT HRESULT_INSUFFICIENT_BUFFER = HRESULT_FROM_WIN32(122);
// A registry script the module does not have.
constexpr HRESULT HRESULT_RESOURCE_NOT_FOUND = HRESULT_FROM_WIN32(1814);

// A re-entrant critical section whose creation can fail and say so.
class CComCriticalSection {
public:
    CComCriticalSection() = default;
    ~CComCriticalSection() { (void)Term(); }
    CComCriticalSection(const CComCriticalSection&) = delete;
    CComCriticalSection& operator=(const CComCriticalSection&) = delete;

    [[nodiscard]] HRESULT Init() noexcept {
        if (m_initialized)
            return S_OK;
        pthread_mutexattr_t attr;
        if (pthread_mutexattr_init(&attr) != 0)
            return E_OUTOFMEMORY;
        int err = pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        if (err == 0)
            err = pthread_mutex_init(&m_mutex, &attr);
        pthread_mutexattr_destroy(&attr);
        if (err != 0)
            return E_OUTOFMEMORY;
        m_initialized = true;
        return S_OK;
    }
    HRESULT Term() noexcept {
        if (m_initialized)
            pthread_mutex_destroy(&m_mutex);
        m_initialized = false;
        return S_OK;
    }
    void Lock() noexcept { pthread_mutex_lock(&m_mutex); }
    void Unlock() noexcept { pthread_mutex_unlock(&m_mutex); }

private:
    pthread_mutex_t m_mutex{};
    bool m_initialized = false;
};

class CComCritSecLock {
public:
    explicit CComCritSecLock(CComCriticalSection& cs) : m_cs(cs) { m_cs.Lock(); }
    ~CComCritSecLock() { m_cs.Unlock(); }
    CComCritSecLock(const CComCritSecLock&) = delete;
    CComCritSecLock& operator=(const CComCritSecLock&) = delete;

private:
    CComCriticalSection& m_cs;
};

// One class of a server's object map.
struct ObjectMapEntry {
    const CLSID* pclsid = nullptr;
    UINT nRegistryScript = 0; // the class's registry script
    // Creates an object of the class (the class object adds the aggregation rule); null: the
    // class is registered but has no class object.
    ComClassCreator pfnCreateInstance = nullptr;
    // Announces the module's start (true) and end (false) to the class; may be null.
    void (*pfnObjectMain)(bool starting) = nullptr;
    // The component categories the class implements.
    std::span<const CATID> implementedCategories{};
};

class CAtlModule {
public:
    // Creates the module's critical section; when that fails the module is marked failed.
    CAtlModule() noexcept {
        if (FAILED(m_csStaticDataInitAndTypeInfo.Init()))
            m_bInitFailed = true;
    }
    virtual ~CAtlModule() { Term(); }
    CAtlModule(const CAtlModule&) = delete;
    CAtlModule& operator=(const CAtlModule&) = delete;

    // The count of objects and server locks; changed atomically only.
    virtual LONG Lock() noexcept { return ++m_nLockCnt; }
    virtual LONG Unlock() noexcept { return --m_nLockCnt; }
    virtual LONG GetLockCount() noexcept { return m_nLockCnt.load(); }
    // The process's global interface table, created on the first request and kept until the
    // module ends; returned with a reference of the caller's.
    virtual HRESULT GetGITPtr(IGlobalInterfaceTable** ppGIT) noexcept {
        if (!ppGIT)
            return E_POINTER;
        *ppGIT = nullptr;
        if (!m_pGIT) {
            IGlobalInterfaceTable* table = nullptr;
            const HRESULT hr =
                ::CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                                   IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table));
            if (FAILED(hr))
                return hr;
            m_pGIT = table;
        }
        m_pGIT->AddRef();
        *ppGIT = m_pGIT;
        return S_OK;
    }
    // Adds the replacements every registry script of the module may use.
    virtual HRESULT AddCommonRGSReplacements(CRegObject* registrar) noexcept = 0;

    // A function to run when the module ends (the last added runs first).
    HRESULT AddTermFunc(void (*func)(void* data), void* data) noexcept {
        try {
            CComCritSecLock lock(m_csStaticDataInitAndTypeInfo);
            m_termFuncs.push_back({func, data});
            return S_OK;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    // The module's end: the termination functions, the global interface table and the
    // critical section go.
    void Term() noexcept {
        if (m_bTerminated)
            return;
        m_bTerminated = true;
        while (!m_termFuncs.empty()) {
            const TermFunc f = m_termFuncs.back();
            m_termFuncs.pop_back();
            f.func(f.data);
        }
        if (m_pGIT)
            std::exchange(m_pGIT, nullptr)->Release();
        (void)m_csStaticDataInitAndTypeInfo.Term();
    }

    bool m_bInitFailed = false;

protected:
    struct TermFunc {
        void (*func)(void*);
        void* data;
    };
    std::atomic<LONG> m_nLockCnt{0};
    IGlobalInterfaceTable* m_pGIT = nullptr;
    CComCriticalSection m_csStaticDataInitAndTypeInfo;
    std::vector<TermFunc> m_termFuncs;
    bool m_bTerminated = false;
};

// The class object of a class of the map: creates its objects and keeps the module loaded
// through LockServer. It does not count in the module's lock count itself.
class CComClassFactory final : public IClassFactory {
public:
    CComClassFactory(CAtlModule& module, ComClassCreator create)
        : m_module(module), m_create(create) {}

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
    // An outer object only with IID_IUnknown; a failed final construction destroys the new
    // object and is returned.
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer && riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        try {
            return m_create(outer, riid, ppv);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(BOOL lock) override {
        if (lock)
            m_module.Lock();
        else
            m_module.Unlock();
        return S_OK;
    }

private:
    ~CComClassFactory() = default;
    std::atomic<ULONG> m_ref{0};
    CAtlModule& m_module;
    ComClassCreator m_create;
};

template <class T>
class CAtlModuleT : public CAtlModule {
public:
    // The full path of the module's library file, as it was loaded (made absolute, symbolic
    // links kept, so that a registration follows the library's version links).
    const std::string& GetModuleFileName() const noexcept { return m_modulePath; }

    // Runs a registry script of the module with its replacements: the common ones, "Module" and
    // "Module_Raw" (the library path with single quotes doubled). A path of PATH_MAX bytes or
    // more fails with HRESULT_INSUFFICIENT_BUFFER.
    HRESULT UpdateRegistryFromResource(UINT id, bool doRegister) noexcept {
        const std::string_view script = T::GetRegistryScript(id);
        if (script.empty())
            return HRESULT_RESOURCE_NOT_FOUND;
        try {
            CRegObject registrar;
            registrar.SetPerUser(m_bPerUserRegistration);
            HRESULT hr = static_cast<T*>(this)->AddCommonRGSReplacements(&registrar);
            if (SUCCEEDED(hr))
                hr = AddModuleReplacements(registrar, m_modulePath);
            if (FAILED(hr))
                return hr;
            return doRegister ? registrar.StringRegister(script)
                              : registrar.StringUnregister(script);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    static HRESULT AddModuleReplacements(CRegObject& registrar, std::string_view path) {
        if (path.size() >= PATH_MAX)
            return HRESULT_INSUFFICIENT_BUFFER;
        std::string quoted;
        for (char c : path) {
            quoted += c;
            if (c == '\'')
                quoted += '\'';
        }
        HRESULT hr = registrar.AddReplacement("Module", quoted);
        if (SUCCEEDED(hr))
            hr = registrar.AddReplacement("Module_Raw", quoted);
        return hr;
    }

    // Registration goes to the user's classes from now on (the process's life), or back to the
    // machine's.
    void SetPerUserRegistration(bool perUser) noexcept { m_bPerUserRegistration = perUser; }
    bool GetPerUserRegistration() const noexcept { return m_bPerUserRegistration; }

protected:
    CAtlModuleT() noexcept {
        try {
            m_modulePath = FindModulePath();
        } catch (...) {
            m_bInitFailed = true;
        }
    }

private:
    // The library that holds this module object.
    std::string FindModulePath() const {
        namespace fs = std::filesystem;
        Dl_info info{};
        std::string path;
        if (dladdr(static_cast<const void*>(this), &info) && info.dli_fname && *info.dli_fname)
            path = info.dli_fname;
        if (path.empty() || path.find('/') == std::string::npos) {
            // The program itself (the layers linked into it directly).
            char exe[PATH_MAX];
            const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
            if (n > 0)
                path.assign(exe, static_cast<size_t>(n));
        }
        return fs::absolute(fs::path(path)).lexically_normal().string();
    }

    std::string m_modulePath;
    bool m_bPerUserRegistration = false;
};

template <class T>
class CAtlDllModuleT : public CAtlModuleT<T> {
public:
    CAtlDllModuleT() noexcept {
        for (const ObjectMapEntry& entry : T::GetObjectMap())
            if (entry.pfnObjectMain)
                entry.pfnObjectMain(true);
    }
    ~CAtlDllModuleT() override {
        for (const ObjectMapEntry& entry : T::GetObjectMap())
            if (entry.pfnObjectMain)
                entry.pfnObjectMain(false);
        for (IClassFactory*& factory : m_classObjects)
            if (factory)
                std::exchange(factory, nullptr)->Release();
        this->Term();
    }

    BOOL DllMain(DWORD reason, void*) noexcept {
        return reason == DLL_PROCESS_ATTACH && this->m_bInitFailed ? FALSE : TRUE;
    }

    HRESULT DllCanUnloadNow() noexcept { return this->GetLockCount() == 0 ? S_OK : S_FALSE; }

    // The class object of a class of the map that has one, created on the first request and
    // kept while the module lives.
    HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (this->m_bInitFailed)
            return HRESULT_DLL_INIT_FAILED;
        const auto map = T::GetObjectMap();
        for (size_t i = 0; i < map.size(); ++i) {
            if (*map[i].pclsid != clsid)
                continue;
            if (!map[i].pfnCreateInstance)
                return CLASS_E_CLASSNOTAVAILABLE;
            IClassFactory* factory = nullptr;
            {
                CComCritSecLock lock(this->m_csStaticDataInitAndTypeInfo);
                if (m_classObjects.size() != map.size())
                    try {
                        m_classObjects.resize(map.size(), nullptr);
                    } catch (const std::bad_alloc&) {
                        return E_OUTOFMEMORY;
                    }
                if (!m_classObjects[i]) {
                    auto* created =
                        new (std::nothrow) CComClassFactory(*this, map[i].pfnCreateInstance);
                    if (!created)
                        return E_OUTOFMEMORY;
                    created->AddRef();
                    m_classObjects[i] = created;
                }
                factory = m_classObjects[i];
            }
            return factory->QueryInterface(riid, ppv);
        }
        return CLASS_E_CLASSNOTAVAILABLE;
    }

    // The AppID script, each class's script and categories in map order, then the type
    // library; the first failure stops it and is returned.
    HRESULT DllRegisterServer() noexcept {
        if (this->m_bInitFailed)
            return HRESULT_DLL_INIT_FAILED;
        HRESULT hr = this->UpdateRegistryFromResource(T::GetAppIdScript(), true);
        for (const ObjectMapEntry& entry : T::GetObjectMap()) {
            if (FAILED(hr))
                break;
            hr = this->UpdateRegistryFromResource(entry.nRegistryScript, true);
            if (SUCCEEDED(hr) && !entry.implementedCategories.empty())
                hr = RegisterClassImplCategories(
                    *entry.pclsid, static_cast<ULONG>(entry.implementedCategories.size()),
                    entry.implementedCategories.data());
        }
        if (SUCCEEDED(hr))
            hr = RegisterModuleTypeLib();
        return hr;
    }

    // Each class's categories and script in map order, the type library, then the AppID
    // script; the first failure stops it and is returned.
    HRESULT DllUnregisterServer() noexcept {
        if (this->m_bInitFailed)
            return HRESULT_DLL_INIT_FAILED;
        HRESULT hr = S_OK;
        for (const ObjectMapEntry& entry : T::GetObjectMap()) {
            if (!entry.implementedCategories.empty())
                hr = UnRegisterClassImplCategories(
                    *entry.pclsid, static_cast<ULONG>(entry.implementedCategories.size()),
                    entry.implementedCategories.data());
            if (SUCCEEDED(hr))
                hr = this->UpdateRegistryFromResource(entry.nRegistryScript, false);
            if (FAILED(hr))
                return hr;
        }
        hr = this->GetPerUserRegistration() ? UnRegisterTypeLibForUser(T::GetTypeLib())
                                            : UnRegisterTypeLib(T::GetTypeLib());
        if (SUCCEEDED(hr))
            hr = this->UpdateRegistryFromResource(T::GetAppIdScript(), false);
        return hr;
    }

private:
    HRESULT RegisterModuleTypeLib() noexcept {
        try {
            const std::string& path = this->GetModuleFileName();
            const std::string folder = std::filesystem::path(path).parent_path().string();
            return this->GetPerUserRegistration()
                       ? RegisterTypeLibForUser(T::GetTypeLib(), path.c_str(), folder.c_str())
                       : RegisterTypeLib(T::GetTypeLib(), path.c_str(), folder.c_str());
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }

    std::vector<IClassFactory*> m_classObjects; // one per map row, null until asked for
};
