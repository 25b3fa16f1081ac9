// A small COM-style object runtime: reference-counted objects with two-phase construction,
// smart pointers, per-thread error information and a process-wide class table.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/unknwn.h"
#include "platform/wintypes.h"

// ---------------------------------------------------------------------------------------------
// Smart pointers
// ---------------------------------------------------------------------------------------------

template <class T>
class CComPtr {
public:
    CComPtr() noexcept = default;
    CComPtr(std::nullptr_t) noexcept {}
    CComPtr(T* p) noexcept : p(p) {
        if (p)
            p->AddRef();
    }
    CComPtr(const CComPtr& o) noexcept : CComPtr(o.p) {}
    CComPtr(CComPtr&& o) noexcept : p(std::exchange(o.p, nullptr)) {}
    ~CComPtr() { Release(); }

    CComPtr& operator=(T* q) noexcept {
        if (q != p) {
            if (q)
                q->AddRef();
            T* old = std::exchange(p, q);
            if (old)
                old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& o) noexcept { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        if (this != std::addressof(o)) {
            Release();
            p = std::exchange(o.p, nullptr);
        }
        return *this;
    }

    void Release() noexcept {
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    void Attach(T* q) noexcept {
        Release();
        p = q;
    }
    T* Detach() noexcept { return std::exchange(p, nullptr); }
    HRESULT CopyTo(T** out) const noexcept {
        if (!out)
            return E_POINTER;
        *out = p;
        if (p)
            p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const noexcept {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!p)
            return E_POINTER;
        return p->QueryInterface(Q::iid, reinterpret_cast<void**>(out));
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD ctx = 0);

    T* operator->() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    operator T*() const noexcept { return p; }
    // Out-parameter access: the pointer must be empty, as a new reference is written into it.
    T** operator&() noexcept { return &p; }
    explicit operator bool() const noexcept { return p != nullptr; }
    bool operator!() const noexcept { return p == nullptr; }

    T* p = nullptr;
};

// Pointer obtained by QueryInterface from any other interface.
template <class T>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept = default;
    CComQIPtr(T* p) noexcept : CComPtr<T>(p) {}
    template <class U>
    explicit CComQIPtr(U* u) noexcept {
        if (u)
            u->QueryInterface(T::iid, reinterpret_cast<void**>(&this->p));
    }
};

// ---------------------------------------------------------------------------------------------
// Objects
// ---------------------------------------------------------------------------------------------

// Root of every object: the atomic reference count and the object's re-entrant critical section
// (every entry point holds it for the whole call, and nested calls of one thread re-enter it).
class CComObjectRootEx {
public:
    CComObjectRootEx() = default;
    CComObjectRootEx(const CComObjectRootEx&) = delete;
    CComObjectRootEx& operator=(const CComObjectRootEx&) = delete;

    ULONG InternalAddRef() noexcept { return ++m_dwRef; }
    ULONG InternalRelease() noexcept { return --m_dwRef; }
    HRESULT FinalConstruct() { return S_OK; }
    void FinalRelease() {}
    void Lock() { m_critsec.lock(); }
    void Unlock() { m_critsec.unlock(); }
    std::recursive_mutex& CriticalSection() { return m_critsec; }

protected:
    ~CComObjectRootEx() = default;
    std::atomic<ULONG> m_dwRef{0};
    std::recursive_mutex m_critsec;
};

// Scoped hold of an object's critical section.
class CObjectLock {
public:
    explicit CObjectLock(CComObjectRootEx* o) : m_o(o) { m_o->Lock(); }
    ~CObjectLock() { m_o->Unlock(); }
    CObjectLock(const CObjectLock&) = delete;
    CObjectLock& operator=(const CObjectLock&) = delete;

private:
    CComObjectRootEx* m_o;
};

// QueryInterface over a fixed list of interfaces implemented by `self`. IUnknown answers with
// the first interface of the list, so every query for IUnknown yields the same pointer.
template <class First, class... Rest, class T>
HRESULT QueryInterfaceList(T* self, REFIID riid, void** ppv) noexcept {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (riid == IID_IUnknown) {
        *ppv = static_cast<IUnknown*>(static_cast<First*>(self));
    } else {
        auto match = [&](auto* itf) {
            using I = std::remove_pointer_t<decltype(itf)>;
            if (!*ppv && riid == I::iid)
                *ppv = static_cast<I*>(self);
        };
        match(static_cast<First*>(nullptr));
        (match(static_cast<Rest*>(nullptr)), ...);
        if (!*ppv)
            return E_NOINTERFACE;
    }
    static_cast<IUnknown*>(static_cast<First*>(self))->AddRef();
    return S_OK;
}

// The concrete object of a class T derived from CComObjectRootEx and its interfaces. T supplies
// `HRESULT InternalQueryInterface(REFIID, void**)` (usually through QueryInterfaceList), and may
// override FinalConstruct / FinalRelease.
template <class T>
class CComObject final : public T {
public:
    template <class... Args>
    explicit CComObject(Args&&... args) : T(std::forward<Args>(args)...) {}
    ~CComObject() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return this->InternalQueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return this->InternalAddRef(); }
    ULONG Release() override {
        ULONG n = this->InternalRelease();
        if (n == 0) {
            // Guard against re-entry while the object tears itself down.
            this->m_dwRef = 1;
            this->FinalRelease();
            delete this;
        }
        return n;
    }

    // Builds the object with reference count 0 after a successful FinalConstruct; a failed
    // FinalConstruct destroys it (its FinalRelease runs) and returns that failure.
    template <class... Args>
    static HRESULT CreateInstance(CComObject** out, Args&&... args) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        auto* obj = new (std::nothrow) CComObject(std::forward<Args>(args)...);
        if (!obj)
            return E_OUTOFMEMORY;
        obj->m_dwRef = 1; // keep the object alive if FinalConstruct hands out references
        HRESULT hr;
        try {
            hr = obj->FinalConstruct();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (...) {
            hr = E_UNEXPECTED;
        }
        obj->m_dwRef = 0;
        if (FAILED(hr)) {
            obj->m_dwRef = 1;
            obj->FinalRelease();
            delete obj;
            return hr;
        }
        *out = obj;
        return S_OK;
    }
};

// The object of a class T created inside an outer object (aggregation). The IUnknown methods
// of T, which every interface of T runs, are the outer object's: a client never sees the object
// apart from its outer. The object's own reference count and interface map are reached only
// through its non-delegating unknown (GetInnerUnknown), which the outer object holds (without
// the object holding the outer in turn). The non-delegating unknown is a member, so that T may
// end its own life (delete this) whatever path its last reference takes.
template <class T>
class CComAggObject final : public T {
public:
    explicit CComAggObject(IUnknown* outer) : m_inner(*this), m_pOuterUnknown(outer) {}
    ~CComAggObject() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return m_pOuterUnknown->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return m_pOuterUnknown->AddRef(); }
    ULONG Release() override { return m_pOuterUnknown->Release(); }

    IUnknown* GetInnerUnknown() noexcept { return &m_inner; }
    IUnknown* GetOuterUnknown() const noexcept { return m_pOuterUnknown; }

    // As CComObject::CreateInstance, inside outer (not null); the inner unknown has no
    // reference yet.
    static HRESULT CreateInstance(IUnknown* outer, CComAggObject** out) {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (!outer)
            return E_INVALIDARG;
        auto* obj = new (std::nothrow) CComAggObject(outer);
        if (!obj)
            return E_OUTOFMEMORY;
        obj->m_dwRef = 1; // keep the object alive if FinalConstruct hands out references
        HRESULT hr;
        try {
            hr = obj->FinalConstruct();
        } catch (const std::bad_alloc&) {
            hr = E_OUTOFMEMORY;
        } catch (...) {
            hr = E_UNEXPECTED;
        }
        obj->m_dwRef = 0;
        if (FAILED(hr)) {
            obj->m_dwRef = 1;
            obj->FinalRelease();
            delete obj;
            return hr;
        }
        *out = obj;
        return S_OK;
    }

private:
    // The non-delegating unknown: IUnknown is itself; any other interface comes from T's map,
    // with a reference on the outer object (T's AddRef).
    class CInnerUnknown final : public IUnknown {
    public:
        explicit CInnerUnknown(CComAggObject& owner) : m_owner(owner) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv)
                return E_POINTER;
            if (riid == IID_IUnknown) {
                *ppv = static_cast<IUnknown*>(this);
                AddRef();
                return S_OK;
            }
            return m_owner.InternalQueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return m_owner.InternalAddRef(); }
        ULONG Release() override {
            const ULONG n = m_owner.InternalRelease();
            if (n == 0) {
                m_owner.m_dwRef = 1; // guard against re-entry while the object tears down
                m_owner.FinalRelease();
                delete &m_owner;
            }
            return n;
        }

    private:
        CComAggObject& m_owner;
    };

    CInnerUnknown m_inner;
    IUnknown* m_pOuterUnknown;
};

// Creates a T and queries it for riid; the object dies if the query fails.
template <class T>
HRESULT CreateComObject(REFIID riid, void** ppv) {
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    CComObject<T>* obj = nullptr;
    HRESULT hr = CComObject<T>::CreateInstance(&obj);
    if (FAILED(hr))
        return hr;
    obj->AddRef();
    hr = obj->QueryInterface(riid, ppv);
    obj->Release();
    return hr;
}

// The creatable class of an object class T with the class identifier *pclsid: what the class
// object of T runs.
template <class T, const CLSID* pclsid>
class CComCoClass {
public:
    static const CLSID& GetObjectCLSID() noexcept { return *pclsid; }

    // A new object queried for riid; inside an outer object (aggregated) only IUnknown may be
    // asked for (CLASS_E_NOAGGREGATION otherwise), and the answer is the object's non-delegating
    // unknown.
    static HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (!outer)
            return CreateComObject<T>(riid, ppv);
        if (riid != IID_IUnknown)
            return CLASS_E_NOAGGREGATION;
        CComAggObject<T>* obj = nullptr;
        const HRESULT hr = CComAggObject<T>::CreateInstance(outer, &obj);
        if (FAILED(hr))
            return hr;
        IUnknown* inner = obj->GetInnerUnknown();
        inner->AddRef();
        *ppv = inner;
        return S_OK;
    }
};

// ---------------------------------------------------------------------------------------------
// Task memory, apartments, class table
// ---------------------------------------------------------------------------------------------

void* CoTaskMemAlloc(size_t cb) noexcept;
void CoTaskMemFree(void* pv) noexcept;

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_ALL = 0x17;

// Per-thread initialisation count and mode. S_FALSE when already initialised in the same mode,
// RPC_E_CHANGED_MODE for another mode.
HRESULT CoInitializeEx(void* reserved, DWORD coinit) noexcept;
void CoUninitialize() noexcept;

// Creates an instance of a registered class; riid is queried on it.
using ComClassCreator = HRESULT (*)(IUnknown* outer, REFIID riid, void** ppv);

struct ComClassInfo {
    CLSID clsid;
    const char* progId;                   // "Lib.Class.1" or null
    const char* versionIndependentProgId; // "Lib.Class" or null
    ComClassCreator create;               // null: registered without a class object
};

// Adds or replaces a class in the process-wide table.
void RegisterComClass(const ComClassInfo& info);
void UnregisterComClass(REFCLSID clsid);
bool FindComClass(REFCLSID clsid, ComClassInfo* out);
// By either ProgID, compared exactly.
bool FindComClassByProgId(std::string_view progId, ComClassInfo* out);

// Registers a class at static-initialisation time.
struct ComClassRegistrar {
    explicit ComClassRegistrar(const ComClassInfo& info) { RegisterComClass(info); }
};

// Creates the class's object factory.
struct IClassFactory : IUnknown {
    QV_DECLARE_IID("00000001-0000-0000-C000-000000000046");
    // An outer object aggregates the new one, and then only IUnknown may be asked for.
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    // Keeps the server loaded (TRUE) or lets it go again (FALSE).
    virtual HRESULT LockServer(BOOL lock) = 0;

protected:
    ~IClassFactory() = default;
};
inline constexpr IID IID_IClassFactory = IClassFactory::iid;

// The entry points of an in-process server library (exported with C linkage).
using LPFNGETCLASSOBJECT = HRESULT (*)(REFCLSID clsid, REFIID riid, void** ppv);
using LPFNCANUNLOADNOW = HRESULT (*)();

// Classes are found in the process's class table first, then in the registry: the library
// named by HKEY_CLASSES_ROOT\CLSID\{clsid}\InprocServer32 is loaded on first use and asked
// for the class object through its DllGetClassObject. A class that is not registered gives
// REGDB_E_CLASSNOTREG; a library that does not load, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND),
// and one without the entry point HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND), both with error
// information saying why.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsctx, void* reserved, REFIID riid,
                         void** ppv) noexcept;
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsctx, REFIID riid,
                         void** ppv) noexcept;
// Unloads the server libraries loaded through the registry whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries() noexcept;
// The ProgID of a class (the version ProgID when there is one), in task memory owned by the
// caller (CoTaskMemFree): from the class table, else HKCR\CLSID\{clsid}\ProgID.
HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId) noexcept;
// From the class table, else HKCR\<ProgID>\CLSID, or the CLSID of the version its CurVer
// names; CO_E_CLASSSTRING for an unknown ProgID.
HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* clsid) noexcept;

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" forms.
std::string GuidToString(REFGUID g);
int StringFromGUID2(REFGUID g, LPOLESTR buf, int cch) noexcept;
HRESULT CLSIDFromString(LPCOLESTR text, CLSID* clsid) noexcept;

template <class T>
HRESULT CComPtr<T>::CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD ctx) {
    Release();
    return ::CoCreateInstance(clsid, outer, ctx ? ctx : CLSCTX_ALL, T::iid,
                              reinterpret_cast<void**>(&p));
}

// ---------------------------------------------------------------------------------------------
// Error information
// ---------------------------------------------------------------------------------------------

struct IErrorInfo : IUnknown {
    QV_DECLARE_IID("1CF2B120-547D-101B-8E65-08002B2BD119");
    virtual HRESULT GetGUID(GUID* guid) = 0;
    virtual HRESULT GetSource(BSTR* source) = 0;
    virtual HRESULT GetDescription(BSTR* description) = 0;
    virtual HRESULT GetHelpFile(BSTR* helpFile) = 0;
    virtual HRESULT GetHelpContext(DWORD* helpContext) = 0;

protected:
    ~IErrorInfo() = default;
};

struct ICreateErrorInfo : IUnknown {
    QV_DECLARE_IID("22F03340-547D-101B-8E65-08002B2BD119");
    virtual HRESULT SetGUID(REFGUID guid) = 0;
    virtual HRESULT SetSource(LPOLESTR source) = 0;
    virtual HRESULT SetDescription(LPOLESTR description) = 0;
    virtual HRESULT SetHelpFile(LPOLESTR helpFile) = 0;
    virtual HRESULT SetHelpContext(DWORD helpContext) = 0;

protected:
    ~ICreateErrorInfo() = default;
};

struct ISupportErrorInfo : IUnknown {
    QV_DECLARE_IID("DF0B3D60-548F-101B-8E65-08002B2BD119");
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;

protected:
    ~ISupportErrorInfo() = default;
};

inline constexpr IID IID_IErrorInfo = IErrorInfo::iid;
inline constexpr IID IID_ICreateErrorInfo = ICreateErrorInfo::iid;
inline constexpr IID IID_ISupportErrorInfo = ISupportErrorInfo::iid;
// The class information of a COM object: the type information of its class and the identifiers
// that go with it. This platform keeps no binary type libraries, so type information is never
// handed out (ITypeInfo stays an opaque type).
struct ITypeInfo;

struct IProvideClassInfo : IUnknown {
    QV_DECLARE_IID("B196B283-BAB4-101A-B69C-00AA00341D07");
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;

protected:
    ~IProvideClassInfo() = default;
};

// What IProvideClassInfo2::GetGUID can be asked for: the default outgoing (source) interface.
constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IProvideClassInfo2 : IProvideClassInfo {
    QV_DECLARE_IID("A6BC3AC0-DBAA-11CE-9DE3-00AA004BB851");
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;

protected:
    ~IProvideClassInfo2() = default;
};
inline constexpr IID IID_IProvideClassInfo = IProvideClassInfo::iid;
inline constexpr IID IID_IProvideClassInfo2 = IProvideClassInfo2::iid;

// The class information of a class without an outgoing interface: GetClassInfo answers
// E_NOTIMPL (no type information on this platform), GetGUID E_FAIL with GUID_NULL.
class IProvideClassInfo2Impl : public IProvideClassInfo2 {
public:
    HRESULT GetClassInfo(ITypeInfo** ppTI) override {
        if (!ppTI)
            return E_POINTER;
        *ppTI = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetGUID(DWORD, GUID* pGUID) override {
        if (!pGUID)
            return E_POINTER;
        *pGUID = GUID_NULL;
        return E_FAIL;
    }

protected:
    ~IProvideClassInfo2Impl() = default;
};

HRESULT CreateErrorInfo(ICreateErrorInfo** out) noexcept;
// Replaces the thread's error information (null clears it).
HRESULT SetErrorInfo(ULONG reserved, IErrorInfo* info) noexcept;
// Hands the thread's error information to the caller and clears it; S_FALSE and null when there
// is none.
HRESULT GetErrorInfo(ULONG reserved, IErrorInfo** out) noexcept;
// Describes a failure on the thread: interface, source and description (UTF-8). Returns hr;
// out of memory while describing leaves the code alone.
HRESULT SetErrorDescription(HRESULT hr, REFIID iid, std::string_view source,
                            std::string_view description) noexcept;

// ---------------------------------------------------------------------------------------------
// Global interface table
// ---------------------------------------------------------------------------------------------

// The process's table of interface pointers that any thread may fetch by cookie. Objects here
// may be called from any thread, so a registered pointer is handed out as it is.
struct IGlobalInterfaceTable : IUnknown {
    QV_DECLARE_IID("00000146-0000-0000-C000-000000000046");
    // Keeps a reference to the object's riid interface until the cookie is revoked.
    virtual HRESULT RegisterInterfaceInGlobal(IUnknown* unknown, REFIID riid, DWORD* cookie) = 0;
    virtual HRESULT RevokeInterfaceFromGlobal(DWORD cookie) = 0;
    virtual HRESULT GetInterfaceFromGlobal(DWORD cookie, REFIID riid, void** ppv) = 0;

protected:
    ~IGlobalInterfaceTable() = default;
};
inline constexpr IID IID_IGlobalInterfaceTable = IGlobalInterfaceTable::iid;
// CoCreateInstance of this class gives the one table of the process.
inline constexpr CLSID CLSID_StdGlobalInterfaceTable =
    MakeGuid("00000323-0000-0000-C000-000000000046");
