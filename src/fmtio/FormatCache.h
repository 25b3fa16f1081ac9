// Formats cut into directives once per thread: a format used again (the driver's formats are
// nearly all constants) is looked up instead of being cut again on every call.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "fmtio/FormattedIo.h"

namespace qv::fmtio_detail {

// A format cut into directives: the text up to its first NUL, and tokens pointing into it.
struct TokenizedFormat {
    std::string text;
    std::vector<DirectiveToken> tokens;
};

// The formats one thread has cut with one directive table. Entries are shared, so an engine
// running a format keeps it alive even if a nested call on the same thread clears the cache.
class CFormatCache {
public:
    explicit CFormatCache(const CFormattedIo::DirectiveExpression& expr) : m_expr(expr) {}

    // The tokens of the format; what TokenizeFormat answers when the format does not cut
    // (such formats are not kept).
    [[nodiscard]] HRESULT Find(const char* format, std::shared_ptr<const TokenizedFormat>* out);

    // Bounds on what is kept: formats longer than this are cut on every call, and a full
    // cache starts over.
    static constexpr std::size_t kMaxTextLength = 512;
    static constexpr std::size_t kMaxEntries = 256;

private:
    const CFormattedIo::DirectiveExpression& m_expr;
    // Keys view the text of their own entry.
    std::unordered_map<std::string_view, std::shared_ptr<const TokenizedFormat>> m_entries;
};

} // namespace qv::fmtio_detail
