// Class identifiers of the driver's coclasses. They are the driver's public identity: never change.
#pragma once

#include "platform/wintypes.h"

namespace qv {

inline constexpr CLSID CLSID_QuorvelTessarion = MakeGuid("F81BAE0C-D53B-4D40-991A-A4A6CDB3AE98");

} // namespace qv
