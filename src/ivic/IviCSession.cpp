/*
 * Ties each IVI-C session to its COM driver object. The driver is registered in the COM global
 * interface table, and the returned cookie is stored as the session's data pointer, so any thread
 * can later fetch an interface usable in its own apartment. Creation runs new handle, register,
 * store cookie; lookup reads the cookie under the session lock and unmarshals it; destruction
 * revokes the cookie, then disposes of the handle. Lookup and object creation first make sure COM
 * is initialized on the calling thread.
 */
#include "ivic/IviCSession.h"

#include <cstdint>

#include "com/Module.h"
#include "ivic/DriverClsid.h"
#include "platform/ivisession.h"

namespace qv::ivic {
namespace {

// Whether this layer initialized COM on the thread; plain thread storage, so nothing is
// allocated per thread and nothing is left behind when a thread ends.
thread_local bool t_comInitialized = false;

DWORD CookieOf(ViAddr data) noexcept {
    // The cookie is a DWORD kept in the pointer-sized data slot. DataOf and CookieOf are exact
    // inverses for every DWORD value.
    return static_cast<DWORD>(reinterpret_cast<uintptr_t>(data));
}

ViAddr DataOf(DWORD cookie) noexcept {
    return reinterpret_cast<ViAddr>(static_cast<uintptr_t>(cookie));
}

HRESULT GetGlobalTable(IGlobalInterfaceTable** table) noexcept {
    return CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_ALL,
                            IID_IGlobalInterfaceTable, reinterpret_cast<void**>(table));
}

constexpr const char kNoGlobalTable[] = "Could not access global interface table.";

} // namespace

HRESULT IviCEnsureComInitialized() noexcept {
    if (t_comInitialized)
        return S_OK;
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (hr == RPC_E_CHANGED_MODE)
        return S_OK; // a single-threaded apartment of the application's: kept as it is
    if (hr == S_FALSE) {
        CoUninitialize(); // the application's own initialization: give the extra one back
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    // Only an initialization made by this layer sets the flag, and later calls on the thread then
    // skip CoInitializeEx.
    t_comInitialized = true;
    return S_OK;
}

// Session 0 takes no lock. Any other session stays locked for the guard's lifetime, and the lock
// result is ignored.
CIviCSessionLock::CIviCSessionLock(ViSession vi) noexcept : m_vi(vi) {
    if (m_vi)
        (void)IviSession_Lock(m_vi, nullptr);
}

CIviCSessionLock::~CIviCSessionLock() {
    if (m_vi)
        (void)IviSession_Unlock(m_vi, nullptr);
}

ViStatus IviCGetDriver(ViSession vi, IUnknown** driver) noexcept {
    *driver = nullptr;
    // The lock is taken before COM setup, so every report below is made while it is held.
    CIviCSessionLock lock(vi);
    if (FAILED(IviCEnsureComInitialized()))
        return IviCReportError(vi, kFailureCannotRecover, "Could not initialize COM.");
    ViAddr data = nullptr;
    // An unknown handle fails here with the session store's own status.
    if (const ViStatus status = IviSession_GetDataPtr(vi, &data); status != VI_SUCCESS)
        return status;
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GetGlobalTable(&table)))
        return IviCReportError(vi, kFailureCannotRecover, kNoGlobalTable);
    // The table hands back an interface valid in the calling thread's apartment, whichever thread
    // registered the driver.
    if (FAILED(table->GetInterfaceFromGlobal(CookieOf(data), IID_IUnknown,
                                             reinterpret_cast<void**>(driver))))
        return IviCReportError(
            vi, kFailureCannotRecover,
            "Could not retrieve pointer to IVI-COM driver from global interface table.");
    return VI_SUCCESS;
}

HRESULT IviCCreateDriverObject(IUnknown** out) noexcept {
    *out = nullptr;
    if (const HRESULT hr = IviCEnsureComInitialized(); FAILED(hr))
        return hr;
    CLSID clsid{};
    GetDriverClsid(&clsid);
    CComPtr<IClassFactory> factory;
    // The class object comes straight from this module, not through the registry.
    HRESULT hr =
        g_module.DllGetClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (SUCCEEDED(hr))
        hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(out));
    return hr;
}

ViStatus CreateIviSession(IIviDriver* driver, ViSession* vi) noexcept {
    *vi = 0;
    // From here on, a failure returns with *vi still holding the new handle, and the caller must
    // dispose of it.
    if (const ViStatus status = IviSession_New(vi); status != VI_SUCCESS)
        return status;
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GetGlobalTable(&table)))
        return IviCReportError(*vi, kFailureCannotRecover, kNoGlobalTable);
    DWORD cookie = 0;
    if (FAILED(table->RegisterInterfaceInGlobal(driver, IID_IUnknown, &cookie)))
        return IviCReportError(*vi, kFailureCannotRecover,
                               "Could not register IVI-COM driver pointer in global interface "
                               "table.");
    const ViStatus status = IviSession_SetDataPtr(*vi, DataOf(cookie));
    // A cookie that cannot be stored is revoked, so the table keeps no reference to the driver.
    if (status != VI_SUCCESS)
        (void)table->RevokeInterfaceFromGlobal(cookie);
    return status;
}

ViStatus DestroyIviSession(ViSession vi) noexcept {
    ViAddr data = nullptr;
    if (const ViStatus status = IviSession_GetDataPtr(vi, &data); status != VI_SUCCESS)
        return status;
    // The handle ends here: a failure goes to the calling thread's error, which outlives it.
    ViStatus result = VI_SUCCESS;
    CComPtr<IGlobalInterfaceTable> table;
    if (FAILED(GetGlobalTable(&table))) {
        // Reports go to session 0 because the handle is disposed of below in every case.
        result = IviCReportError(0, kFailureCannotRecover, kNoGlobalTable);
    } else if (data && FAILED(table->RevokeInterfaceFromGlobal(CookieOf(data)))) {
        result =
            IviCReportError(0, kFailureCannotRecover,
                            "Could not remove IVI-COM driver pointer from global interface table.");
    }
    const ViStatus disposed = IviSession_Dispose(vi);
    return result != VI_SUCCESS ? result : disposed;
}

ViStatus IviCGetInterface(ViSession vi, REFIID iid, void** out, bool sessionRequired) noexcept {
    *out = nullptr;
    CComPtr<IUnknown> driver;
    // With session 0 and no session required, a fresh driver object is created just to answer the
    // query.
    if (sessionRequired || vi != 0) {
        if (const ViStatus status = IviCGetDriver(vi, &driver.p); status != VI_SUCCESS)
            return status;
    } else if (FAILED(IviCCreateDriverObject(&driver.p)) || !driver) {
        return kGenericError;
    }
    return IviCCheckResult(vi, driver->QueryInterface(iid, out));
}

} // namespace qv::ivic
