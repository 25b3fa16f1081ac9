// The driver's message table: 57 texts with the HRESULT and help context each message carries.
#pragma once

#include <string_view>

#include "platform/wintypes.h"

namespace qv {

struct MessageEntry {
    int id;
    std::string_view text; // as stored: begins with the driver name, ends with CR LF
    HRESULT hr;
    DWORD helpContext;
};

inline constexpr int kMessageCount = 57;

// The entry of a message id, or null for an id without text (0, or above 57).
const MessageEntry* FindMessage(int id) noexcept;

} // namespace qv
