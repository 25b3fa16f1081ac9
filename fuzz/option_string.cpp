// The option string and DriverSetup grammar: any text is cut into its parts and pairs, and every
// value reads as a boolean word or a leading integer, or as neither.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/OptionString.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const CStringA text(std::string_view(reinterpret_cast<const char*>(data), size));
    const qv::OptionStringParts parts = qv::SplitOptionString(text);
    if (!parts.hasDriverSetup && !parts.driverSetup.IsEmpty())
        __builtin_trap(); // DriverSetup text without a marker
    if (parts.options.GetLength() + parts.driverSetup.GetLength() > text.GetLength())
        __builtin_trap(); // the parts come out of the text
    for (const CStringA* part : {&parts.options, &parts.driverSetup}) {
        for (const auto& [name, value] : qv::ParseNameValuePairs(*part)) {
            if (name.Find('=') >= 0 || name.Find(',') >= 0 || value.Find('=') >= 0 ||
                value.Find(',') >= 0)
                __builtin_trap(); // names and values are runs of characters other than ',' and '='
            (void)qv::ParseBooleanWord(value);
            (void)qv::ParseLeadingInt(value);
        }
    }
    return 0;
}
