// The registry scripts of the module, by resource number (the registrar's format,
// platform/registrar.h). "%MODULE%" is the library's path and "%APPID%" the module's
// application identifier; the identifiers written in them are those of resources/Guids.h.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

namespace qv {

inline constexpr UINT IDR_QUORVELTESSARIONLIB = 101;            // the application identifier
inline constexpr UINT IDR_QUORVELTESSARION = 102;               // the driver class
inline constexpr UINT IDR_QUORVELTESSARIONCHANNEL = 103;        // the analog channel class
inline constexpr UINT IDR_QUORVELTESSARIONDIGITALCHANNEL = 104; // the digital channel class

// The script of a resource number; empty for a number that has none.
std::string_view FindRegistryScript(UINT id) noexcept;

} // namespace qv
