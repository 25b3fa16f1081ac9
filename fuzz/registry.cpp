// The registry file: any text is read or refused with a reason, and what was read writes back
// to a text that reads as the same tree.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CRegistryKey root;
    std::string error;
    if (FAILED(ParseRegistryText(text, &root, &error))) {
        if (error.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    const std::string written = FormatRegistryText(root);
    CRegistryKey again;
    if (FAILED(ParseRegistryText(written, &again, &error)) ||
        FormatRegistryText(again) != written)
        std::abort();
    return 0;
}
