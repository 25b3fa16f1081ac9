// Creates the driver by ProgID through the registry and exercises the runtime's types.
#include <cstdio>

#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"
#include "platform/com.h"
#include "platform/oleauto.h"

int main() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(u"QuorvelTessarion.QuorvelTessarion", &clsid);
    if (FAILED(hr)) {
        std::fprintf(stderr, "client: CLSIDFromProgID failed: 0x%08X\n", unsigned(hr));
        return 1;
    }
    CComPtr<IUnknown> driver;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown,
                          reinterpret_cast<void**>(&driver));
    if (FAILED(hr)) {
        std::fprintf(stderr, "client: CoCreateInstance failed: 0x%08X\n", unsigned(hr));
        return 1;
    }
    driver.Release();
    CoFreeUnusedLibraries();

    CComBSTR text("QuorvelTessarion");
    SAFEARRAYBOUND bound{4, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_R8, 1, &bound);
    const bool ok = text.Length() == 16 && array != nullptr;
    SafeArrayDestroy(array);
    std::printf("client: created %s by ProgID\n", GuidToString(clsid).c_str());
    return ok ? 0 : 1;
}
