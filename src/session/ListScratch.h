// Where the numbers of a list read into a new array gather before they go, in one copy, into an
// array of their exact size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdlib>

namespace qv {

// Kept between a session's reads up to kKeepBytes, so that a long list neither page-faults its
// way through a fresh block on every read nor grows an array by doubling.
class CListScratch {
public:
    static constexpr std::size_t kKeepBytes = std::size_t{4} << 20;
    CListScratch() = default;
    CListScratch(const CListScratch&) = delete;
    CListScratch& operator=(const CListScratch&) = delete;
    ~CListScratch() { Release(); }
    // Room for at least `bytes`, keeping what is there; false when memory runs out.
    bool Reserve(std::size_t bytes) noexcept {
        if (bytes <= m_bytes)
            return true;
        const std::size_t grown = std::max({bytes, m_bytes * 2, std::size_t{65536}});
        void* data = std::realloc(m_data, grown);
        if (!data)
            return false;
        m_data = data;
        m_bytes = grown;
        return true;
    }
    void* Data() const noexcept { return m_data; }
    // After a read: a large scratch goes back to the system.
    void Trim() noexcept {
        if (m_bytes > kKeepBytes)
            Release();
    }

private:
    void Release() noexcept {
        std::free(m_data);
        m_data = nullptr;
        m_bytes = 0;
    }
    void* m_data = nullptr;
    std::size_t m_bytes = 0;
};

} // namespace qv
