/*
 * Forwards the exported server entry points to the global module. DllInstall also switches to
 * per-user registration when its command line asks for it, and it removes a registration that
 * failed.
 */
#include "com/DllExports.h"

#include "com/Module.h"

namespace {

// Folds only ASCII A-Z before comparing with "user": "User" matches, "users" fails the final
// terminator check, and null text does not match.
bool IsUserCommandLine(LPCOLESTR text) {
    if (!text)
        return false;
    constexpr char16_t kUser[] = u"user";
    size_t i = 0;
    for (; kUser[i]; ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != kUser[i])
            return false;
    }
    return text[i] == 0;
}

} // namespace

extern "C" {

HRESULT DllCanUnloadNow() {
    return qv::g_module.DllCanUnloadNow();
}

HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    return qv::g_module.DllGetClassObject(clsid, riid, ppv);
}

HRESULT DllRegisterServer() {
    return qv::g_module.DllRegisterServer();
}

HRESULT DllUnregisterServer() {
    return qv::g_module.DllUnregisterServer();
}

HRESULT DllInstall(BOOL install, LPCOLESTR commandLine) {
    if (qv::g_module.m_bInitFailed)
        return HRESULT_DLL_INIT_FAILED;
    if (IsUserCommandLine(commandLine))
        qv::g_module.SetPerUserRegistration(true);
    if (!install)
        return DllUnregisterServer();
    const HRESULT hr = DllRegisterServer();
    if (FAILED(hr)) {
        // Leaves nothing half-registered behind; the caller learns why registering failed.
        CComPtr<IErrorInfo> why;
        // The error information is taken before unregistering, which may replace it. It is then
        // restored, or cleared when there was none.
        const bool described = GetErrorInfo(0, &why) == S_OK;
        (void)DllUnregisterServer();
        (void)SetErrorInfo(0, described ? why.p : nullptr);
    }
    return hr;
}

} // extern "C"
