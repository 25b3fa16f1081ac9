// VISA resource descriptors: any text is parsed or refused with a reason, and the canonical name
// of an accepted descriptor parses back to the same resource.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/visa/Descriptor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    visa::ResourceDescriptor first;
    std::string why;
    if (FAILED(visa::ParseResourceDescriptor(text, &first, &why))) {
        if (why.empty())
            std::abort(); // a refusal always says why
        return 0;
    }
    visa::ResourceDescriptor second;
    if (FAILED(visa::ParseResourceDescriptor(first.canonical, &second, &why)))
        std::abort();
    if (second.canonical != first.canonical || second.interfaceType != first.interfaceType ||
        second.board != first.board || second.resourceClass != first.resourceClass ||
        second.host != first.host || second.port != first.port ||
        second.devicePath != first.devicePath || second.lanDevice != first.lanDevice)
        std::abort();
    if (first.devicePath.find('\0') != std::string::npos ||
        first.host.find('\0') != std::string::npos)
        std::abort(); // what reaches the system is what the canonical name says
    return 0;
}
