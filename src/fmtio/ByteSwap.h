// Byte order of binary elements between the instrument (big-endian) and the host: one tight
// loop per element size, which the compiler turns into vector shuffles.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qv {

namespace byte_swap_detail {
template <std::size_t N>
struct Word;
template <>
struct Word<2> {
    using type = uint16_t;
    static uint16_t Swap(uint16_t v) { return __builtin_bswap16(v); }
};
template <>
struct Word<4> {
    using type = uint32_t;
    static uint32_t Swap(uint32_t v) { return __builtin_bswap32(v); }
};
template <>
struct Word<8> {
    using type = uint64_t;
    static uint64_t Swap(uint64_t v) { return __builtin_bswap64(v); }
};
} // namespace byte_swap_detail

// Reverses the bytes of each of `count` elements of `size` bytes (1, 2, 4 or 8) in place.
template <std::size_t Size>
void SwapElementBytes(void* data, std::size_t count) {
    if constexpr (Size > 1) {
        using W = byte_swap_detail::Word<Size>;
        auto* bytes = static_cast<unsigned char*>(data);
        for (std::size_t i = 0; i < count; ++i) {
            typename W::type v;
            std::memcpy(&v, bytes + i * Size, Size);
            v = W::Swap(v);
            std::memcpy(bytes + i * Size, &v, Size);
        }
    }
}

template <class T>
void SwapBytes(T* elements, std::size_t count) {
    SwapElementBytes<sizeof(T)>(elements, count);
}

} // namespace qv
