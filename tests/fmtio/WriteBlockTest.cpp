// IEEE 488.2 blocks and raw binary of the write engine, with the byte order of each.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "fmtio/WriteTestUtil.h"
#include "platform/atlsafe.h"

namespace qv {
namespace {

// Each int is narrowed to one char, so values 0 to 255 give single bytes. A 0 stays inside the
// string rather than ending it.
std::string Bytes(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes)
        s += char(b);
    return s;
}

std::string Out(test::CFakeBuffer& buffer) {
    return buffer.Output();
}

// The default fake buffer swaps bytes. "%3hb" writes three 16-bit values as the definite block
// "#16": one length digit, then 6 bytes, high byte first. With swapping off, the same values come
// out low byte first.
TEST(WriteBlocks, DefiniteBlockFollowsTheSwapFlag) {
    const int16_t v[] = {1, 2, 3};
    test::CFakeBuffer swapped;
    ASSERT_EQ(writetest::PrintTo(&swapped, nullptr, "%3hb", v), S_OK);
    EXPECT_EQ(Out(swapped), "#16" + Bytes({0, 1, 0, 2, 0, 3}));
    test::CFakeBuffer plain;
    plain.SetSwapBytes(false);
    ASSERT_EQ(writetest::PrintTo(&plain, nullptr, "%3hb", v), S_OK);
    EXPECT_EQ(Out(plain), "#16" + Bytes({1, 0, 2, 0, 3, 0}));

    // With the default swapping, 0x01020304 comes out as 1,2,3,4. 1.0f is 0x3F800000, giving 3F 80
    // 00 00. In "%*Ib" the count 1 comes from the argument before the pointer, and the 8-byte
    // value gives "#18".
    const int32_t l[] = {0x01020304};
    test::CFakeBuffer b32;
    ASSERT_EQ(writetest::PrintTo(&b32, nullptr, "%1lb", l), S_OK);
    EXPECT_EQ(Out(b32), "#14" + Bytes({1, 2, 3, 4}));
    const float f[] = {1.0f};
    test::CFakeBuffer bf;
    ASSERT_EQ(writetest::PrintTo(&bf, nullptr, "%1zb", f), S_OK);
    EXPECT_EQ(Out(bf), "#14" + Bytes({0x3F, 0x80, 0, 0}));
    const int64_t i64[] = {0x0102030405060708LL};
    test::CFakeBuffer b64;
    ASSERT_EQ(writetest::PrintTo(&b64, nullptr, "%*Ib", 1, i64), S_OK);
    EXPECT_EQ(Out(b64), "#18" + Bytes({1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(WriteBlocks, HeadersAndCounts) {
    const uint8_t bytes[] = {'a', 'b', 'c'};
    test::CFakeBuffer empty;
    // A count of 0 still writes a header. "#1" says one length digit follows, and that digit is
    // "0".
    ASSERT_EQ(writetest::PrintTo(&empty, nullptr, "%0b", bytes), S_OK);
    EXPECT_EQ(Out(empty), "#10");

    // 250 doubles of 8 bytes each make 2000 bytes. "2000" has four digits, so the header is
    // "#42000" (6 chars) and the total is 2006.
    std::vector<double> doubles(250, 0.0);
    test::CFakeBuffer big;
    ASSERT_EQ(writetest::PrintTo(&big, nullptr, "%250Zb", doubles.data()), S_OK);
    EXPECT_EQ(Out(big).substr(0, 6), "#42000");
    EXPECT_EQ(Out(big).size(), 6u + 2000u);

    // A long block of wide elements goes through the reordering in several pieces.
    std::vector<int16_t> many(5000);
    for (std::size_t i = 0; i < many.size(); ++i)
        many[i] = int16_t(i);
    test::CFakeBuffer chunked;
    ASSERT_EQ(writetest::PrintTo(&chunked, nullptr, "%5000hb", many.data()), S_OK);
    ASSERT_EQ(Out(chunked).size(), 7u + 10000u);
    EXPECT_EQ(Out(chunked).substr(7 + 2 * 4999), Bytes({0x13, 0x87}));

    // "%3B" writes an indefinite block: "#0", the raw bytes, then a line feed.
    test::CFakeBuffer indefinite;
    ASSERT_EQ(writetest::PrintTo(&indefinite, nullptr, "%3B", bytes), S_OK);
    EXPECT_EQ(Out(indefinite), "#0abc\n");
    EXPECT_TRUE(indefinite.Messages().empty()); // the line feed is not a flush

    // "A%b" has no count and gives E_UNEXPECTED. The null pointer with count 3 gives E_INVALIDARG.
    // The negative '*' count also gives E_INVALIDARG. The literal "A" of the first two formats
    // still reaches the buffer, hence "AA".
    test::CFakeBuffer refused;
    EXPECT_EQ(writetest::PrintTo(&refused, nullptr, "A%b", bytes), E_UNEXPECTED);
    EXPECT_EQ(writetest::PrintTo(&refused, nullptr, "A%3b", static_cast<uint8_t*>(nullptr)),
              E_INVALIDARG);
    EXPECT_EQ(writetest::PrintTo(&refused, nullptr, "%*b", -3, bytes), E_INVALIDARG);
    EXPECT_EQ(Out(refused), "AA");
}

TEST(WriteBlocks, SafeArrays) {
    CComSafeArray<BYTE> ten(10);
    for (LONG i = 0; i < 10; ++i)
        ten.SetAt(i, BYTE('0' + i));
    // No count, a count of 0 and a count of 12 all write the whole ten-byte array, under the
    // header "#210".
    for (const char* format : {"%$Sb", "%0$Sb", "%12$Sb"}) {
        test::CFakeBuffer buffer;
        ASSERT_EQ(writetest::PrintTo(&buffer, nullptr, format, ten.m_psa), S_OK);
        EXPECT_EQ(Out(buffer), "#2100123456789");
    }
    test::CFakeBuffer some;
    // A count of 3 takes only the first three bytes, here as an indefinite block.
    ASSERT_EQ(writetest::PrintTo(&some, nullptr, "%3$SB", ten.m_psa), S_OK);
    EXPECT_EQ(Out(some), "#0012\n");

    // The data of a 32-bit array may go out as 4-byte elements, of any numeric type.
    CComSafeArray<FLOAT> floats(1);
    // The array is of FLOAT, but the 4-byte 'l' directive writes its bits 3F 80 00 00, high byte
    // first.
    floats.SetAt(0, 1.0f);
    test::CFakeBuffer asLong;
    ASSERT_EQ(writetest::PrintTo(&asLong, nullptr, "%$Slb", floats.m_psa), S_OK);
    EXPECT_EQ(Out(asLong), "#14" + Bytes({0x3F, 0x80, 0, 0}));
}

// Elements are never read past the SAFEARRAY's data: the element size must be the
// directive's, and the array a one-dimensional array of numbers.
TEST(WriteBlocks, SafeArraysThatDoNotFitAreRefused) {
    CComSafeArray<BYTE> bytes(4);
    CComSafeArray<SHORT> shorts(4);
    CComSafeArray<BSTR> strings(1);
    // Each case pairs a directive with an array it does not fit: a mismatched element size ('h'
    // over bytes, 'Z' or 'l' over shorts, 'I' over bytes), a BSTR array, or a null array. Each
    // must give E_INVALIDARG and write nothing.
    struct Case {
        const char* format;
        SAFEARRAY* psa;
    } cases[] = {
        {"%$Shb", bytes.m_psa}, {"%$SZb", shorts.m_psa}, {"%$Slb", shorts.m_psa},
        {"%$SIB", bytes.m_psa}, {"%$Sb", strings.m_psa}, {"%$SIb", strings.m_psa},
        {"%$Shy", bytes.m_psa}, {"%$Sly", shorts.m_psa}, {"%$Sb", nullptr},
        {"%$Sy", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        test::CFakeBuffer buffer;
        EXPECT_EQ(writetest::PrintTo(&buffer, nullptr, c.format, c.psa), E_INVALIDARG);
        EXPECT_EQ(Out(buffer), "");
    }
}

// Raw 'y' data has no header. Its byte order ignores the buffer's swap flag: high byte first by
// default or with "!ob", low byte first with "!ol".
TEST(WriteRaw, ByteOrderComesFromTheDirective) {
    const int16_t v[] = {1, 2};
    for (bool swap : {true, false}) {
        test::CFakeBuffer big;
        big.SetSwapBytes(swap);
        ASSERT_EQ(writetest::PrintTo(&big, nullptr, "%2hy", v), S_OK);
        EXPECT_EQ(Out(big), Bytes({0, 1, 0, 2}));
        test::CFakeBuffer bigMarked;
        ASSERT_EQ(writetest::PrintTo(&bigMarked, nullptr, "%2!obhy", v), S_OK);
        EXPECT_EQ(Out(bigMarked), Bytes({0, 1, 0, 2}));
        test::CFakeBuffer little;
        little.SetSwapBytes(swap);
        ASSERT_EQ(writetest::PrintTo(&little, nullptr, "%2!olhy", v), S_OK);
        EXPECT_EQ(Out(little), Bytes({1, 0, 2, 0}));
    }
    const int32_t l[] = {0x01020304};
    test::CFakeBuffer marked;
    // The same 32-bit value is written twice: reversed under "!ol" and high byte first under plain
    // 'l', with the literal '|' between them.
    ASSERT_EQ(writetest::PrintTo(&marked, nullptr, "%1!olly|%1ly", l, l), S_OK);
    EXPECT_EQ(Out(marked), Bytes({4, 3, 2, 1}) + "|" + Bytes({1, 2, 3, 4}));
    const uint8_t bytes[] = {7, 8};
    test::CFakeBuffer single;
    // Single bytes have no order, so "!ol" leaves 7,8 as they are.
    ASSERT_EQ(writetest::PrintTo(&single, nullptr, "%2!oly%2y", bytes, bytes), S_OK);
    EXPECT_EQ(Out(single), Bytes({7, 8, 7, 8}));
    test::CFakeBuffer refused;
    // Raw data without a count is refused as E_UNEXPECTED, and a null pointer as E_INVALIDARG.
    EXPECT_EQ(writetest::PrintTo(&refused, nullptr, "%hy", v), E_UNEXPECTED);
    EXPECT_EQ(writetest::PrintTo(&refused, nullptr, "%2y", static_cast<uint8_t*>(nullptr)),
              E_INVALIDARG);
}

TEST(WriteRaw, SafeArrayCounts) {
    CComSafeArray<SHORT> shorts(3);
    for (LONG i = 0; i < 3; ++i)
        shorts.SetAt(i, SHORT(i + 1));
    // The array holds 1,2,3. With no count all three are written, 0 writes none, and 2 writes the
    // first two. A count of 9, beyond the size, still writes all three, here low byte first.
    struct Case {
        const char* format;
        std::string bytes;
    } cases[] = {
        {"%$Shy", Bytes({0, 1, 0, 2, 0, 3})},
        {"%0$Shy", ""},
        {"%2$Shy", Bytes({0, 1, 0, 2})},
        {"%9!ol$Shy", Bytes({1, 0, 2, 0, 3, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        test::CFakeBuffer buffer;
        ASSERT_EQ(writetest::PrintTo(&buffer, nullptr, c.format, shorts.m_psa), S_OK);
        EXPECT_EQ(Out(buffer), c.bytes);
    }
}

} // namespace
} // namespace qv
