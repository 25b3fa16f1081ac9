/*
 * Converts between UTF-8 and UTF-16 with one decoder and one encoder, each a template over a sink.
 * The writing sinks store code units through a raw pointer. The counting sinks run the very same
 * steps and only add up lengths, so a length computed first matches exactly what the conversion
 * then writes. The buffer functions allocate nothing and write no terminator. The std::string
 * forms either size their result from a counting pass or overallocate and shrink.
 */
#include "platform/unicode.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr char16_t kReplacement = 0xFFFD;
// The top bit of each of eight bytes; a word with none of them set holds eight ASCII bytes.
constexpr uint64_t kHighBits8 = 0x8080808080808080ull;

// One decoder feeds two sinks: one writes UTF-16, one only counts it.
struct WriteUtf16 {
    char16_t* out;
    // Each ASCII byte widens to one UTF-16 unit of the same value.
    void Ascii(const unsigned char* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i)
            out[i] = p[i];
        out += n;
    }
    void Unit(char32_t u) { *out++ = static_cast<char16_t>(u); }
    // Splits a supplementary code point into a surrogate pair. For U+1F600, subtracting 0x10000
    // leaves 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 = 0xDE00.
    void Pair(char32_t cp) {
        cp -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        out += 2;
    }
};

struct CountUtf16 {
    std::size_t n = 0;
    void Ascii(const unsigned char*, std::size_t k) { n += k; }
    void Unit(char32_t) { ++n; }
    void Pair(char32_t) { n += 2; }
};

template <class Sink>
void DecodeUtf8(const unsigned char* p, const unsigned char* end, Sink& sink) {
    while (p < end) {
        // ASCII runs are the common case: take eight bytes at a time.
        while (end - p >= 8) {
            uint64_t w;
            // memcpy avoids an unaligned load. Byte order does not matter because every byte is
            // tested the same way.
            std::memcpy(&w, p, 8);
            if (w & kHighBits8)
                break;
            sink.Ascii(p, 8);
            p += 8;
        }
        if (p == end)
            break;
        unsigned c = *p;
        if (c < 0x80) {
            sink.Unit(c);
            ++p;
            continue;
        }
        // Lead byte: number of continuation bytes and the allowed range of the first one
        // (which excludes overlong forms, surrogates and code points above U+10FFFF).
        int need;
        unsigned lo = 0x80, hi = 0xBF;
        char32_t cp;
        // Bytes 0x80 to 0xC1 are continuation bytes without a lead, or C0 and C1, which could only
        // start overlong two-byte forms. Each one gives a single replacement and is skipped.
        if (c < 0xC2) {
            sink.Unit(kReplacement); // stray continuation byte or overlong lead
            ++p;
            continue;
        } else if (c < 0xE0) {
            need = 1;
            cp = c & 0x1F;
        } else if (c < 0xF0) {
            need = 2;
            cp = c & 0x0F;
            // After E0 the next byte must be A0 to BF, which excludes overlong three-byte forms.
            // After ED it must be 80 to 9F, which excludes the surrogates D800 to DFFF.
            if (c == 0xE0)
                lo = 0xA0;
            else if (c == 0xED)
                hi = 0x9F;
        } else if (c < 0xF5) {
            need = 3;
            cp = c & 0x07;
            // After F0 the next byte must be 90 to BF, which excludes overlong forms. After F4 it
            // must be 80 to 8F, which keeps the result at or below U+10FFFF. Leads F5 to FF are
            // refused below.
            if (c == 0xF0)
                lo = 0x90;
            else if (c == 0xF4)
                hi = 0x8F;
        } else {
            sink.Unit(kReplacement);
            ++p;
            continue;
        }
        ++p;
        // A bad second byte is not consumed. The lead alone becomes one replacement and the next
        // pass reads that byte afresh, so E0 80 gives two replacements.
        if (p == end || *p < lo || *p > hi) {
            sink.Unit(kReplacement);
            continue;
        }
        cp = (cp << 6) | (*p++ & 0x3F);
        // Later bytes only need to be 80 to BF, because the second byte already ruled out the bad
        // ranges. A byte outside that range ends the sequence unread, so E2 82 followed by 'A'
        // gives U+FFFD and then 'A'.
        while (--need > 0) {
            if (p == end || (*p & 0xC0) != 0x80)
                break;
            cp = (cp << 6) | (*p++ & 0x3F);
        }
        if (need > 0)
            sink.Unit(kReplacement); // truncated sequence: one replacement for what was read
        else if (cp >= 0x10000)
            sink.Pair(cp);
        else
            sink.Unit(cp);
    }
}

// The lead byte takes the top bits and each continuation byte takes six. Callers pass only code
// points in the matching range, so the lead bits need no masking.
struct WriteUtf8 {
    char* out;
    void Byte(unsigned b) { *out++ = static_cast<char>(b); }
    void Two(char32_t cp) {
        out[0] = static_cast<char>(0xC0 | (cp >> 6));
        out[1] = static_cast<char>(0x80 | (cp & 0x3F));
        out += 2;
    }
    void Three(char32_t cp) {
        out[0] = static_cast<char>(0xE0 | (cp >> 12));
        out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<char>(0x80 | (cp & 0x3F));
        out += 3;
    }
    void Four(char32_t cp) {
        out[0] = static_cast<char>(0xF0 | (cp >> 18));
        out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<char>(0x80 | (cp & 0x3F));
        out += 4;
    }
};

struct CountUtf8 {
    std::size_t n = 0;
    void Byte(unsigned) { ++n; }
    void Two(char32_t) { n += 2; }
    void Three(char32_t) { n += 3; }
    void Four(char32_t) { n += 4; }
};

template <class Sink>
void EncodeUtf8(const char16_t* s, std::size_t n, Sink& sink) {
    for (std::size_t i = 0; i < n; ++i) {
        char32_t u = s[i];
        if (u < 0x80) {
            sink.Byte(u);
        } else if (u < 0x800) {
            sink.Two(u);
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            // A high surrogate followed by a low one is joined and both units are consumed: D83D
            // DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, four bytes. A lone low
            // surrogate, or a high one at the end or before a non-low unit, gives one '?' per
            // unit.
            if (u <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
                sink.Four(0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00));
                ++i;
            } else {
                sink.Byte('?'); // unpaired surrogate cannot be mapped
            }
        } else {
            sink.Three(u);
        }
    }
}

} // namespace

std::size_t Utf8ToUtf16(const char* s, std::size_t n, char16_t* out) noexcept {
    // Empty input returns 0 without touching out.
    if (n == 0)
        return 0;
    WriteUtf16 sink{out};
    auto p = reinterpret_cast<const unsigned char*>(s);
    DecodeUtf8(p, p + n, sink);
    // The count of units written is how far the sink's pointer moved.
    return static_cast<std::size_t>(sink.out - out);
}

std::size_t Utf16LengthOfUtf8(const char* s, std::size_t n) noexcept {
    if (n == 0)
        return 0;
    CountUtf16 sink;
    auto p = reinterpret_cast<const unsigned char*>(s);
    DecodeUtf8(p, p + n, sink);
    return sink.n;
}

std::size_t Utf16ToUtf8(const char16_t* s, std::size_t n, char* out) noexcept {
    WriteUtf8 sink{out};
    EncodeUtf8(s, n, sink);
    return static_cast<std::size_t>(sink.out - out);
}

std::size_t Utf8LengthOfUtf16(const char16_t* s, std::size_t n) noexcept {
    CountUtf8 sink;
    EncodeUtf8(s, n, sink);
    return sink.n;
}

std::u16string Utf8ToUtf16(const char* s, std::size_t n) {
    // Each UTF-8 byte yields at most one UTF-16 unit (four bytes give two), so n units are enough.
    // The string is then shrunk to what was written.
    std::u16string r(n, u'\0');
    if (n)
        r.resize(Utf8ToUtf16(s, n, r.data()));
    return r;
}

std::string Utf16ToUtf8(const char16_t* s, std::size_t n) {
    // Sized by the counting pass, then filled with exactly that many bytes. An empty result skips
    // the write.
    std::string r(Utf8LengthOfUtf16(s, n), '\0');
    if (!r.empty())
        Utf16ToUtf8(s, n, r.data());
    return r;
}
