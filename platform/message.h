// Expansion of message-table texts: numbered inserts filled from narrow strings.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

// Replaces %1 .. %99 in text with inserts[0] .. inserts[98] and "%%" with "%". "%n!s!" (and
// "%n!hs!") is the same as %n; any other "!...!" printf form is refused, since the inserts are
// strings. Inserted text is copied as it is, never scanned for further inserts. A '%' followed
// by anything else is kept literally. A null insert expands to nothing.
// Returns nothing when the text names an insert that was not passed.
[[nodiscard]] std::optional<std::string> ExpandMessage(std::string_view text,
                                                       std::span<const char* const> inserts);
