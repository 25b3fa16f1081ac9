// The library's own version information: what a user sees as the maker of this driver, and the
// name of the folder under the IVI components folder where its shared files (the trace
// stylesheet) are installed.
#pragma once

#include <string_view>

namespace qv {

inline constexpr std::string_view kCompanyName = "Quorvel Technologies";

} // namespace qv
