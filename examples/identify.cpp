// identify: connects to an instrument, prints who it is and the first entry of its error queue.
//
//   identify RESOURCE [OPTION_STRING]
//   identify TCPIP0::127.0.0.1::5025::SOCKET
//   identify GPIB0::7::INSTR "Simulate=true"
//
// Works with any SCPI instrument that answers "*IDN?" and "SYST:ERR? STR": the model is not
// checked. Everything but the serial number goes through the driver's COM interfaces.
#include <cstdio>
#include <string>

#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"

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

int Identify(qv::CQuorvelTessarionObject& object, const char* resource, const char* options) {
    CComPtr<IIviDriver> driver;
    if (FAILED(object.QueryInterface(IIviDriver::iid, reinterpret_cast<void**>(&driver.p))))
        return Fail("driver interface", E_NOINTERFACE);
    HRESULT hr =
        driver->Initialize(CComBSTR(resource), VARIANT_FALSE, VARIANT_FALSE, CComBSTR(options));
    if (FAILED(hr))
        return Fail("initialize", hr);

    // The identity Initialize read from the instrument's "*IDN?" reply.
    CComPtr<IIviDriverIdentity> identity;
    hr = driver->get_Identity(&identity);
    if (FAILED(hr))
        return Fail("identity", hr);
    struct Field {
        const char* label;
        HRESULT (IIviDriverIdentity::*get)(BSTR*);
    };
    const Field fields[] = {
        {"Manufacturer", &IIviDriverIdentity::get_InstrumentManufacturer},
        {"Model", &IIviDriverIdentity::get_InstrumentModel},
        {"Serial number", nullptr},
        {"Firmware revision", &IIviDriverIdentity::get_InstrumentFirmwareRevision},
    };
    int status = 0;
    for (const Field& field : fields) {
        std::string value;
        if (field.get) {
            CComBSTR text;
            hr = (identity.p->*field.get)(&text);
            if (FAILED(hr)) {
                status = Fail(field.label, hr);
                break;
            }
            value = text.ToUtf8();
        } else {
            value = object.GetSerialNumber().GetString();
        }
        std::printf("%s: %s\n", field.label, value.c_str());
    }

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
    CComObject<qv::CQuorvelTessarionObject>* driver = nullptr;
    const HRESULT hr = CComObject<qv::CQuorvelTessarionObject>::CreateInstance(&driver);
    if (FAILED(hr))
        return Fail("create driver", hr);
    driver->AddRef();
    const int status = Identify(*driver, argv[1], argc > 2 ? argv[2] : "");
    std::fflush(stdout);
    driver->Release();
    return status;
}
