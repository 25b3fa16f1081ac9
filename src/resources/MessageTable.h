// The driver's message table, built from the rows of Messages.def: each id's stored text, HRESULT
// and help context, and the name code uses for each id.
#pragma once

#include <array>
#include <string_view>

#include "platform/wintypes.h"

namespace qv {

// Code names a message; the value is its id.
enum class MessageId : int {
#define QV_MESSAGE(id, name, hr, help, report, text) name = id,
#include "resources/Messages.def"
#undef QV_MESSAGE
};

struct MessageEntry {
    int id;
    std::string_view text; // as stored: begins with the driver name, ends with CR LF
    HRESULT hr;
    DWORD helpContext;
};

inline constexpr std::array kMessageTable = {
#define QV_MESSAGE(id, name, hr, help, report, text)                                               \
    MessageEntry{id, "QuorvelTessarion: " text "\r\n", MakeHResult(hr##u), help},
#include "resources/Messages.def"
#undef QV_MESSAGE
};

inline constexpr int kMessageCount = static_cast<int>(kMessageTable.size());

namespace message_table_detail {
constexpr bool IdsAreDense() {
    for (int i = 0; i < kMessageCount; ++i)
        if (kMessageTable[i].id != i + 1)
            return false;
    return true;
}
} // namespace message_table_detail
static_assert(message_table_detail::IdsAreDense(), "message ids must run from 1 in order");

// The entry of a message id, or null for an id without text (0, or above the last).
constexpr const MessageEntry* FindMessage(int id) noexcept {
    return id >= 1 && id <= kMessageCount ? &kMessageTable[id - 1] : nullptr;
}

constexpr const MessageEntry& GetMessageEntry(MessageId id) noexcept {
    return kMessageTable[static_cast<int>(id) - 1];
}

} // namespace qv
