// The per-thread cache of formats cut into directives.
#include "fmtio/FormatCache.h"

namespace qv::fmtio_detail {

HRESULT CFormatCache::Find(const char* format, std::shared_ptr<const TokenizedFormat>* out) {
    // A null format is looked up and cut as the empty text.
    const std::string_view text(format ? format : "");
    if (auto found = m_entries.find(text); found != m_entries.end()) {
        *out = found->second;
        return S_OK;
    }
    auto entry = std::make_shared<TokenizedFormat>();
    // The tokens point into this copy, so they stay valid as long as the entry lives rather than
    // the caller's format.
    entry->text.assign(text);
    const HRESULT hr = CFormattedIo::TokenizeFormat(m_expr, entry->text.c_str(), &entry->tokens);
    if (FAILED(hr))
        return hr;
    if (text.size() <= kMaxTextLength) {
        if (m_entries.size() >= kMaxEntries)
            m_entries.clear();
        // The key views the entry's own text, so it lives exactly as long as the entry.
        m_entries.emplace(std::string_view(entry->text), entry);
    }
    *out = std::move(entry);
    return S_OK;
}

} // namespace qv::fmtio_detail
