// qvregsvr: registers an in-process server library as an installer would, by loading it and
// calling its entry points.
//
//   qvregsvr LIBRARY              DllRegisterServer
//   qvregsvr -u LIBRARY           DllUnregisterServer
//   qvregsvr -i[:CMD] LIBRARY     DllInstall(TRUE, CMD), e.g. -i:user for the current user only
//   qvregsvr -u -i[:CMD] LIBRARY  DllInstall(FALSE, CMD)
//
// Exit status 0 on success, 1 when the call fails, 2 for a usage error or a library that does
// not load. The registry files are those of platform/registry.h (QVCOMRT_MACHINE_REGISTRY,
// QVCOMRT_USER_REGISTRY).
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/unicode.h"

namespace {

using RegisterFn = HRESULT (*)();
using InstallFn = HRESULT (*)(BOOL, LPCOLESTR);

int Usage() {
    std::fprintf(stderr, "usage: qvregsvr [-u] [-i[:CMDLINE]] LIBRARY\n");
    return 2;
}

// The caller's error information, when the library left some.
std::string Why() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR description = nullptr;
    std::string text;
    if (SUCCEEDED(info->GetDescription(&description)) && description)
        text = BstrToUtf8(description);
    SysFreeString(description);
    return text;
}

} // namespace

int main(int argc, char** argv) {
    bool unregister = false;
    bool install = false;
    std::string commandLine;
    bool hasCommandLine = false;
    const char* library = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-u") {
            unregister = true;
        } else if (arg == "-i") {
            install = true;
        } else if (arg.starts_with("-i:")) {
            install = true;
            hasCommandLine = true;
            commandLine = arg.substr(3);
        } else if (arg == "--") {
            if (i + 2 != argc)
                return Usage();
            library = argv[i + 1];
            break;
        } else if (!arg.empty() && arg.front() == '-') {
            return Usage();
        } else if (!library) {
            library = argv[i];
        } else {
            return Usage();
        }
    }
    if (!library)
        return Usage();

    // A name without a slash would be looked up in the library path, not taken as a file.
    std::string path = library;
    if (path.find('/') == std::string::npos)
        path = "./" + path;
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        std::fprintf(stderr, "qvregsvr: cannot load %s: %s\n", library, why ? why : "");
        return 2;
    }
    const char* entry = install      ? "DllInstall"
                        : unregister ? "DllUnregisterServer"
                                     : "DllRegisterServer";
    void* function = dlsym(handle, entry);
    if (!function) {
        std::fprintf(stderr, "qvregsvr: %s has no %s\n", library, entry);
        dlclose(handle);
        return 2;
    }
    HRESULT hr;
    if (install) {
        const std::u16string wide = Utf8ToUtf16(commandLine);
        hr = reinterpret_cast<InstallFn>(function)(unregister ? FALSE : TRUE,
                                                   hasCommandLine ? wide.c_str() : nullptr);
    } else {
        hr = reinterpret_cast<RegisterFn>(function)();
    }
    int status = 0;
    if (FAILED(hr)) {
        const std::string why = Why();
        std::fprintf(stderr, "qvregsvr: %s failed with 0x%08X%s%s\n", entry,
                     static_cast<unsigned>(hr), why.empty() ? "" : ": ", why.c_str());
        status = 1;
    } else {
        std::printf("qvregsvr: %s in %s succeeded\n", entry, library);
    }
    dlclose(handle);
    return status;
}
