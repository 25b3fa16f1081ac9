// screenshot: saves the instrument's screen as a BMP file.
//
//   screenshot RESOURCE FILE.bmp [OPTION_STRING]
//   screenshot TCPIP0::127.0.0.1::5025::SOCKET screen.bmp
//
// Try it against the bundled simulator: start "qvscopesim --port 5025" in one terminal, run
// the line above in another and open screen.bmp in any image viewer. A client as any other,
// like identify: public headers, the runtime, the driver found through the registry.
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
    std::fprintf(stderr, "screenshot: %s: %s\n", what, LastError(hr).c_str());
    return 1;
}

// Writes the bytes of a one-dimensional byte array to the file.
int Save(SAFEARRAY* image, const char* path) {
    void* data = nullptr;
    if (!image || FAILED(SafeArrayAccessData(image, &data)))
        return Fail("image", E_UNEXPECTED);
    const size_t size = image->rgsabound[0].cElements;
    FILE* file = std::fopen(path, "wb");
    const bool written = file && std::fwrite(data, 1, size, file) == size;
    const bool closed = file && std::fclose(file) == 0;
    (void)SafeArrayUnaccessData(image);
    if (!written || !closed) {
        std::fprintf(stderr, "screenshot: cannot write %s\n", path);
        return 1;
    }
    std::printf("%s: %zu bytes\n", path, size);
    return 0;
}

int Screenshot(IQuorvelTessarion* driver, const char* resource, const char* path,
               const char* options) {
    HRESULT hr =
        driver->Initialize(CComBSTR(resource), VARIANT_FALSE, VARIANT_FALSE, CComBSTR(options));
    if (FAILED(hr))
        return Fail("initialize", hr);
    CComPtr<IQuorvelTessarionSystem> system;
    SAFEARRAY* image = nullptr;
    hr = driver->get_System(&system);
    if (SUCCEEDED(hr))
        hr = system->GetScreenBitmap(&image);
    int status = FAILED(hr) ? Fail("screen image", hr) : Save(image, path);
    if (image)
        (void)SafeArrayDestroy(image);
    hr = driver->Close();
    if (FAILED(hr) && status == 0)
        status = Fail("close", hr);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: screenshot RESOURCE FILE.bmp [OPTION_STRING]\n");
        return 2;
    }
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(PROGID_QuorvelTessarion, &clsid);
    if (FAILED(hr))
        return Fail("the driver is not registered (qvregsvr -i:user libqvtessarion.so)", hr);
    CComPtr<IQuorvelTessarion> driver;
    hr = driver.CoCreateInstance(clsid);
    if (FAILED(hr))
        return Fail("create driver", hr);
    const int status = Screenshot(driver, argv[1], argv[2], argc > 3 ? argv[3] : "");
    std::fflush(stdout);
    driver.Release();
    CoFreeUnusedLibraries();
    return status;
}
