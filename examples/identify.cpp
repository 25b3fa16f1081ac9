// identify: creates the driver by its ProgID, initializes it on a resource and prints the
// driver's and the instrument's identity and the first entry of the instrument's error queue.
//
//   identify RESOURCE [OPTION_STRING]
//   identify TCPIP0::127.0.0.1::5025::SOCKET
//   identify GPIB0::7::INSTR "Simulate=true, DriverSetup=Model=QTK04004"
//
// A client as any other: it includes the public headers and links the runtime (libqvcomrt.so)
// only. The driver library is found through the registry, where `qvregsvr -i:user` put it.
// Works with any SCPI instrument that answers "*IDN?" and "SYST:ERR? STR": the model is not
// checked.
#include <cstdio>
#include <string>

#include "qvtessarion/QvTessarion.h"

namespace {

// The driver's description of the last failure.
std::string LastError(HRESULT hr) {
    std::string text;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) == S_OK && info) {
        CComBSTR description;
        if (SUCCEEDED(info->GetDescription(&description)))
            text = description.ToUtf8();
    }
    // The message and its detail are separated by CR LF; a terminal wants LF alone.
    for (size_t cr = text.find('\r'); cr != std::string::npos; cr = text.find('\r', cr))
        text.erase(cr, 1);
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.empty()) {
        char code[32];
        std::snprintf(code, sizeof code, "error 0x%08X", static_cast<unsigned>(hr));
        text = code;
    }
    return text;
}

int Fail(const char* what, HRESULT hr) {
    std::fprintf(stderr, "identify: %s: %s\n", what, LastError(hr).c_str());
    return 1;
}

// Prints the identity fields, through the identity interface alone.
int PrintIdentity(IIviDriverIdentity* identity) {
    struct Text {
        const char* label;
        HRESULT (IIviDriverIdentity::*get)(BSTR*);
    };
    // The driver's own identity (IIviComponentIdentity's, which IIviDriverIdentity extends),
    // then what Initialize read from the instrument's "*IDN?" reply.
    const Text texts[] = {
        {"Driver", &IIviDriverIdentity::get_Identifier},
        {"Description", &IIviDriverIdentity::get_Description},
        {"Vendor", &IIviDriverIdentity::get_Vendor},
        {"Revision", &IIviDriverIdentity::get_Revision},
        {"Manufacturer", &IIviDriverIdentity::get_InstrumentManufacturer},
        {"Model", &IIviDriverIdentity::get_InstrumentModel},
        {"Firmware revision", &IIviDriverIdentity::get_InstrumentFirmwareRevision},
    };
    for (const Text& field : texts) {
        CComBSTR text;
        const HRESULT hr = (identity->*field.get)(&text);
        if (FAILED(hr))
            return Fail(field.label, hr);
        std::printf("%s: %s\n", field.label, text.ToUtf8().c_str());
    }
    LONG major = 0, minor = 0;
    HRESULT hr = identity->get_SpecificationMajorVersion(&major);
    if (SUCCEEDED(hr))
        hr = identity->get_SpecificationMinorVersion(&minor);
    if (FAILED(hr))
        return Fail("specification version", hr);
    std::printf("IVI specification: %d.%d\n", static_cast<int>(major), static_cast<int>(minor));
    return 0;
}

int Identify(IIviDriver* driver, const char* resource, const char* options) {
    HRESULT hr =
        driver->Initialize(CComBSTR(resource), VARIANT_FALSE, VARIANT_FALSE, CComBSTR(options));
    if (FAILED(hr))
        return Fail("initialize", hr);

    CComPtr<IIviDriverIdentity> identity;
    hr = driver->get_Identity(&identity);
    int status = FAILED(hr) ? Fail("identity", hr) : PrintIdentity(identity);

    if (status == 0) {
        CComPtr<IIviDriverUtility> utility;
        LONG code = 0;
        CComBSTR message;
        hr = driver->get_Utility(&utility);
        if (SUCCEEDED(hr))
            hr = utility->ErrorQuery(&code, &message);
        if (FAILED(hr))
            status = Fail("error query", hr);
        else
            std::printf("Error query: %d, %s\n", static_cast<int>(code), message.ToUtf8().c_str());
    }

    hr = driver->Close();
    if (FAILED(hr) && status == 0)
        status = Fail("close", hr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: identify RESOURCE [OPTION_STRING]\n");
        return 2;
    }
    // The class the ProgID names, then an object of it: the runtime loads the library that the
    // registry names for the class.
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(PROGID_QuorvelTessarion, &clsid);
    if (FAILED(hr))
        return Fail("the driver is not registered (qvregsvr -i:user libqvtessarion.so)", hr);
    CComPtr<IIviDriver> driver;
    hr = driver.CoCreateInstance(clsid);
    if (FAILED(hr))
        return Fail("create driver", hr);
    const int status = Identify(driver, argv[1], argc > 2 ? argv[2] : "");
    std::fflush(stdout);
    driver.Release();
    // Nothing of the driver is in use any more: its library may go.
    CoFreeUnusedLibraries();
    return status;
}
