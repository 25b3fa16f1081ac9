// Strings and arrays across the C border at their edges: the string rule by size (0, exact fit,
// one short), a multi-byte character at the cut, and the array copies with their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ivic/IviCMarshal.h"
#include "ivic/IviCStatus.h"
#include "platform/atlsafe.h"

namespace qv::ivic {
namespace {

// A buffer with guard bytes around it, to see what the copy wrote.
struct GuardedBuffer {
    explicit GuardedBuffer(size_t size) : bytes(size + 2, '#') {}
    ViChar* data() { return bytes.data() + 1; }
    std::string Text() { return std::string(data()); }
    bool GuardsIntact() const { return bytes.front() == '#' && bytes.back() == '#'; }
    std::vector<ViChar> bytes;
};

TEST(StringRule, ByBufferSize) {
    const struct {
        const char* text;
        ViInt32 size;
        const char* delivered;
        ViInt32 result;
    } cases[] = {
        {"123456", 4, "123", 7},
        {"123456", 6, "12345", 7},
        {"123456", 7, "123456", 0},
        {"123456", 1, "", 7},
        {"0123456789", 10, "012345678", 11},
        {"0123456789", 11, "0123456789", 0},
        {"", 1, "", 0},
        {"", 5, "", 0},
        // A character is never cut: "é" is two bytes, "€" three, "𝄞" four.
        {"ab\xC3\xA9", 4, "ab", 5},
        {"ab\xC3\xA9", 5, "ab\xC3\xA9", 0},
        {"a\xE2\x82\xAC", 3, "a", 5},
        {"a\xE2\x82\xAC", 4, "a", 5},
        {"a\xE2\x82\xAC", 5, "a\xE2\x82\xAC", 0},
        {"\xF0\x9D\x84\x9Ex", 4, "", 6},
        {"\xF0\x9D\x84\x9Ex", 5, "\xF0\x9D\x84\x9E", 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " into " + std::to_string(c.size));
        CComBSTR text(c.text);
        GuardedBuffer buffer(static_cast<size_t>(c.size));
        EXPECT_EQ(IviCCopyBstrToBuffer(text, buffer.data(), c.size), c.result);
        EXPECT_EQ(buffer.Text(), c.delivered);
        EXPECT_TRUE(buffer.GuardsIntact());
        BSTR plain = text.m_str;
        GuardedBuffer again(static_cast<size_t>(c.size));
        EXPECT_EQ(IviCCopyComBstrToBuffer(&plain, again.data(), c.size), c.result);
        EXPECT_EQ(again.Text(), c.delivered);
    }
}

TEST(StringRule, SizeZeroNullBufferNegativeSizeAndNullStrings) {
    CComBSTR text("0123456789");
    GuardedBuffer untouched(4);
    EXPECT_EQ(IviCCopyBstrToBuffer(text, untouched.data(), 0), 11);
    EXPECT_EQ(untouched.bytes, std::vector<ViChar>(6, '#'));
    EXPECT_EQ(IviCCopyBstrToBuffer(text, nullptr, 100), 11);
    // A negative size is the caller's word that the buffer holds the whole string.
    GuardedBuffer whole(11);
    EXPECT_EQ(IviCCopyBstrToBuffer(text, whole.data(), -1), 0);
    EXPECT_EQ(whole.Text(), "0123456789");
    EXPECT_TRUE(whole.GuardsIntact());
    // A null string is the empty one.
    CComBSTR none;
    GuardedBuffer empty(5);
    EXPECT_EQ(IviCCopyBstrToBuffer(none, empty.data(), 5), 0);
    EXPECT_EQ(empty.Text(), "");
    EXPECT_EQ(IviCCopyBstrToBuffer(none, nullptr, 5), 1);
    EXPECT_EQ(IviCCopyComBstrToBuffer(nullptr, nullptr, 0), 1);
    // A driver string ends at its first NUL.
    CComBSTR embedded;
    embedded.m_str = SysAllocStringLen(u"ab\0cd", 5);
    GuardedBuffer cut(8);
    EXPECT_EQ(IviCCopyBstrToBuffer(embedded, cut.data(), 8), 0);
    EXPECT_EQ(cut.Text(), "ab");
}

TEST(StringRule, StringToBstr) {
    BSTR out = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(StringToBstr(&out, nullptr), &out);
    EXPECT_EQ(out, nullptr);
    StringToBstr(&out, "Channel1 \xC3\xA9");
    EXPECT_EQ(std::u16string(out), u"Channel1 \u00E9");
    SysFreeString(out);
}

SAFEARRAY* Reals(size_t count) {
    SAFEARRAY* array = SafeArrayCreateVector(VT_R8, 0, static_cast<ULONG>(count));
    double* data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(array, reinterpret_cast<void**>(&data)), S_OK);
    for (size_t i = 0; i < count; ++i)
        data[i] = double(i) + 0.5;
    EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
    return array;
}

TEST(ArrayCopies, RealsIntoBuffersOfEverySize) {
    SAFEARRAY* waveform = Reals(1000);
    for (ViInt32 size : {0, 1, 500, 999, 1000, 2000}) {
        SCOPED_TRACE(size);
        std::vector<ViReal64> buffer(size_t(size) + 1, -1.0);
        ViInt32 actual = -7;
        EXPECT_EQ(CopySafeArrayToReal64Buffer(&waveform, size, buffer.data(), &actual), VI_SUCCESS);
        const ViInt32 copied = std::min<ViInt32>(size, 1000);
        EXPECT_EQ(actual, copied);
        if (copied > 0) {
            EXPECT_EQ(buffer[size_t(copied) - 1], copied - 0.5);
        }
        EXPECT_EQ(buffer[size_t(copied)], -1.0); // nothing beyond what was copied
    }
    // No actual count asked for.
    ViReal64 one = 0;
    EXPECT_EQ(CopySafeArrayToReal64Buffer(&waveform, 1, &one, nullptr), VI_SUCCESS);
    EXPECT_EQ(one, 0.5);
    (void)SafeArrayDestroy(waveform);
}

TEST(ArrayCopies, RefusalsAndTheAbsentArray) {
    SAFEARRAY* waveform = Reals(4);
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 4);
    SAFEARRAY* none = nullptr;
    ViReal64 reals[4] = {};
    ViChar chars[4] = {};
    ViInt32 actual = -7;
    // A null buffer: the generic error, actualCount untouched.
    EXPECT_EQ(CopySafeArrayToReal64Buffer(&waveform, 4, nullptr, &actual), kGenericError);
    EXPECT_EQ(actual, -7);
    // A negative size: refused as an invalid value, nothing copied.
    EXPECT_EQ(CopySafeArrayToReal64Buffer(&waveform, -1, reals, &actual), kInvalidValue);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(CopySafeArrayToByteBuffer(&bytes, -4, chars, &actual), kInvalidValue);
    // The wrong element type: refused, nothing copied.
    actual = -7;
    EXPECT_EQ(CopySafeArrayToReal64Buffer(&bytes, 4, reals, &actual), kTypesDoNotMatch);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(CopySafeArrayToByteBuffer(&waveform, 4, chars, &actual), kTypesDoNotMatch);
    EXPECT_EQ(reals[0], 0.0);
    // No array: nothing to copy.
    actual = -7;
    EXPECT_EQ(CopySafeArrayToReal64Buffer(&none, 4, reals, &actual), VI_SUCCESS);
    EXPECT_EQ(actual, 0);
    EXPECT_EQ(CopySafeArrayToByteBuffer(nullptr, 4, chars, &actual), VI_SUCCESS);
    EXPECT_EQ(CopySafeArrayToByteBuffer(&bytes, 4, chars, &actual), VI_SUCCESS);
    EXPECT_EQ(actual, 4);
    (void)SafeArrayDestroy(waveform);
    (void)SafeArrayDestroy(bytes);
}

// Array bounds wrap modulo 2^32: an empty array at the lowest bound reports the highest upper
// bound, and one that reaches past the highest bound a low one. The elements are counted the same
// way, never read past the array.
TEST(ArrayCopies, BoundsThatWrapCountTheElements) {
    const struct {
        LONG lower;
        ULONG count;
    } cases[] = {{std::numeric_limits<LONG>::min(), 0},
                 {std::numeric_limits<LONG>::max(), 2},
                 {std::numeric_limits<LONG>::max() - 2, 5},
                 {-5, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.lower) + " with " + std::to_string(c.count));
        SAFEARRAY* reals = SafeArrayCreateVector(VT_R8, c.lower, c.count);
        SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, c.lower, c.count);
        ASSERT_TRUE(reals && bytes);
        double* values = nullptr;
        ASSERT_EQ(SafeArrayAccessData(reals, reinterpret_cast<void**>(&values)), S_OK);
        for (ULONG i = 0; i < c.count; ++i)
            values[i] = i + 0.25;
        (void)SafeArrayUnaccessData(reals);
        std::vector<ViReal64> buffer(16, -1.0);
        std::vector<ViChar> chars(16, '#');
        ViInt32 actual = -7;
        EXPECT_EQ(CopySafeArrayToReal64Buffer(&reals, 16, buffer.data(), &actual), VI_SUCCESS);
        EXPECT_EQ(actual, ViInt32(c.count));
        for (ULONG i = 0; i < c.count; ++i)
            EXPECT_EQ(buffer[i], i + 0.25);
        EXPECT_EQ(buffer[c.count], -1.0);
        actual = -7;
        EXPECT_EQ(CopySafeArrayToByteBuffer(&bytes, 16, chars.data(), &actual), VI_SUCCESS);
        EXPECT_EQ(actual, ViInt32(c.count));
        EXPECT_EQ(chars[c.count], '#');
        (void)SafeArrayDestroy(reals);
        (void)SafeArrayDestroy(bytes);
    }
}

TEST(ArrayCopies, BytesIntoANewArray) {
    const ViChar data[] = {1, 2, 3};
    SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(CopyBufferToSafeArray(&array, data, 3, VT_UI1), VI_SUCCESS);
    ASSERT_NE(array, nullptr);
    ViChar back[3] = {};
    ViInt32 actual = 0;
    EXPECT_EQ(CopySafeArrayToByteBuffer(&array, 3, back, &actual), VI_SUCCESS);
    EXPECT_EQ(actual, 3);
    EXPECT_EQ(std::memcmp(back, data, 3), 0);
    (void)SafeArrayDestroy(array);
    // Count 0: an empty array; null data: no array.
    EXPECT_EQ(CopyBufferToSafeArray(&array, data, 0, VT_UI1), VI_SUCCESS);
    ASSERT_NE(array, nullptr);
    LONG upper = 0;
    EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
    EXPECT_EQ(upper, -1);
    (void)SafeArrayDestroy(array);
    EXPECT_EQ(CopyBufferToSafeArray(&array, nullptr, 3, VT_UI1), VI_SUCCESS);
    EXPECT_EQ(array, nullptr);
    // A negative count and a type that is not one of bytes are refused with no array.
    EXPECT_EQ(CopyBufferToSafeArray(&array, data, -1, VT_UI1), kInvalidValue);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(CopyBufferToSafeArray(&array, data, 3, VT_R8), kTypesDoNotMatch);
    EXPECT_EQ(array, nullptr);
}

} // namespace
} // namespace qv::ivic
