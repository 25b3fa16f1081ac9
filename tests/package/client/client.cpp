// Creates the driver by ProgID through the registry, calls it through its public interfaces and
// exercises the runtime's types: compiled against the installed headers alone.
#include <cstdio>

#include "qvtessarion/QvTessarion.h"

int main() {
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(PROGID_QuorvelTessarion, &clsid);
    if (FAILED(hr) || clsid != CLSID_QuorvelTessarion) {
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
    // The interfaces as declared here are the library's: a slot called here runs its method.
    CComQIPtr<IIviDriverIdentity> identity(driver.p);
    CComBSTR vendor;
    LONG major = 0;
    if (!identity || FAILED(identity->get_Vendor(&vendor)) ||
        FAILED(identity->get_SpecificationMajorVersion(&major)) || vendor.Length() == 0 ||
        major != 3) {
        std::fprintf(stderr, "client: the identity interface does not answer\n");
        return 1;
    }
    CComQIPtr<IIviDriverOperation> operation(driver.p);
    VARIANT_BOOL simulate = VARIANT_FALSE;
    if (!operation || operation->get_Simulate(&simulate) != MakeHResult(0x8004701Du)) {
        std::fprintf(stderr, "client: an uninitialized driver answered get_Simulate\n");
        return 1;
    }
    identity.Release();
    operation.Release();
    driver.Release();
    CoFreeUnusedLibraries();

    CComBSTR text("QuorvelTessarion");
    SAFEARRAYBOUND bound{4, 0};
    SAFEARRAY* array = SafeArrayCreate(VT_R8, 1, &bound);
    const bool ok = text.Length() == 16 && array != nullptr;
    SafeArrayDestroy(array);
    std::printf("client: created %s by ProgID, vendor %s\n", GuidToString(clsid).c_str(),
                vendor.ToUtf8().c_str());
    return ok ? 0 : 1;
}
