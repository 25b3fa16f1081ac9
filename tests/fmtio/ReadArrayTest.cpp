// Readers of many values: numeric arrays in text, IEEE 488.2 blocks, raw binary, and string
// and enumeration lists, into caller arrays and SAFEARRAYs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReadTestUtil.h"
#include "platform/oleauto.h"

namespace qv::test {
namespace {

// Copies cElements values straight from pvData of a one-dimensional array; null gives an empty
// vector. Nothing is locked, so it is used only on arrays the test owns.
template <class T>
std::vector<T> Elements(SAFEARRAY* psa) {
    if (!psa)
        return {};
    const T* data = static_cast<const T*>(psa->pvData);
    return std::vector<T>(data, data + psa->rgsabound[0].cElements);
}

// The EXPECT makes a failing SafeArrayGetVartype show at the call, with VT_EMPTY returned.
VARTYPE TypeOf(SAFEARRAY* psa) {
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    return vt;
}

// Each BSTR is converted to UTF-8 for comparison; the array keeps ownership of the strings.
std::vector<std::string> Strings(SAFEARRAY* psa) {
    std::vector<std::string> out;
    for (BSTR b : Elements<BSTR>(psa))
        out.push_back(BstrToUtf8(b));
    return out;
}

// Big-endian 16-bit values 0, 1, 2, ... as the instrument sends them.
std::string BigEndianShorts(int n) {
    // Two bytes per value, high byte first. Value 3 gives bytes 00 03; for n up to 256 the high
    // byte is always 0.
    std::string s;
    for (int i = 0; i < n; ++i) {
        s.push_back(static_cast<char>(i >> 8));
        s.push_back(static_cast<char>(i & 0xFF));
    }
    return s;
}

// ---- numeric arrays in text ----

TEST(ReadArray, IntoCallerArrays) {
    {
        // Blanks around the separators and the trailing newline are accepted.
        CFakeBuffer buffer("1, 2 ,3\n");
        int values[3] = {};
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,3d", values), S_OK);
        EXPECT_EQ(std::vector<int>(values, values + 3), (std::vector<int>{1, 2, 3}));
    }
    {
        CFakeBuffer buffer("1,2;3");
        // The count is in and out: at most 4 values are read, and count returns how many were
        // stored.
        int count = 4;
        int values[4] = {};
        // Reading stops at ';' after two values, with MORE. The ';' is consumed, so "3" remains.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,#d", &count, values), MORE);
        EXPECT_EQ(count, 2);
        EXPECT_EQ(values[1], 2);
        EXPECT_EQ(buffer.Rest(), "3");
    }
    {
        CFakeBuffer buffer("1,2,3,4,5,6");
        short values[5] = {};
        // The parenthesised list gives the separators. Five shorts are read and the ',' after the
        // fifth is consumed, leaving "6".
        EXPECT_EQ(ScanWith(buffer, nullptr, "%(;,)5hd", values), MORE);
        EXPECT_EQ(values[4], 5);
        EXPECT_EQ(buffer.Rest(), "6");
    }
    {
        CFakeBuffer buffer("1,2");
        int values[2] = {};
        // A caller array with no count is refused before anything is read, so the whole reply
        // remains.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,d", values), E_UNEXPECTED);
        EXPECT_EQ(buffer.Rest(), "1,2");
    }
    {
        CFakeBuffer buffer("1,x");
        int values[3] = {};
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,3d", values), E_UNEXPECTED);
        EXPECT_EQ(values[0], 1); // stored before the failure
    }
    {
        CFakeBuffer buffer("1,2,3,4,5;x");
        // Suppressed, so no target argument is passed. The ';' after the fifth value is consumed,
        // leaving "x".
        EXPECT_EQ(ScanWith(buffer, nullptr, "%*,5d"), MORE);
        EXPECT_EQ(buffer.Rest(), "x");
    }
}

TEST(ReadArray, IntoSafeArrays) {
    SAFEARRAY* old = SafeArrayCreateVector(VT_I4, 0, 1);
    SAFEARRAY* psa = old;
    CFakeBuffer buffer("10,20,30,40,50");
    // A successful read into a SAFEARRAY replaces the array the pointer held.
    EXPECT_EQ(ScanWith(buffer, nullptr, "%,5$Sd", &psa), S_OK);
    EXPECT_NE(psa, old); // the old array was destroyed (ASan checks the leak)
    EXPECT_EQ(TypeOf(psa), VT_I4);
    EXPECT_EQ(Elements<int>(psa), (std::vector<int>{10, 20, 30, 40, 50}));

    // A count of 0 reads nothing and keeps the old array.
    SAFEARRAY* kept = psa;
    int count = 0;
    CFakeBuffer none("1,2");
    // The count of 0 comes from the "#" argument.
    EXPECT_EQ(ScanWith(none, nullptr, "%,#$Sd", &count, &psa), MORE);
    EXPECT_EQ(psa, kept);
    EXPECT_EQ(count, 0);
    SafeArrayDestroy(psa);

    struct Case {
        const char* format;
        VARTYPE vt;
    } types[] = {{"%,$Sbd", VT_UI1}, {"%,$Shd", VT_I2}, {"%,$SId", VT_I8},
                 {"%,$Sf", VT_R4},   {"%,$Slf", VT_R8}, {"%@H,$Sd", VT_I4}};
    for (const Case& c : types) {
        SCOPED_TRACE(c.format);
        CFakeBuffer reply(c.vt == VT_I4 ? "#H1,#H2" : "1,2");
        SAFEARRAY* out = nullptr;
        EXPECT_EQ(ScanWith(reply, nullptr, c.format, &out), S_OK);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(TypeOf(out), c.vt);
        EXPECT_EQ(out->rgsabound[0].cElements, 2u);
        SafeArrayDestroy(out);
    }

    // On failure nothing is delivered.
    SAFEARRAY* untouched = nullptr;
    CFakeBuffer bad("1,2,x");
    // The third element fails to parse and the output pointer stays null.
    EXPECT_EQ(ScanWith(bad, nullptr, "%,$Slf", &untouched), E_UNEXPECTED);
    EXPECT_EQ(untouched, nullptr);
}

TEST(ReadArray, ManyRealsInOneReply) {
    std::string reply;
    // The reply is "0.5,1.5,...,19999.5", 20000 values in a single reply. Each value is a half, so
    // it is exactly representable and compared with ==.
    for (int i = 0; i < 20000; ++i)
        reply += (i ? "," : "") + std::to_string(i) + ".5";
    CFakeBuffer buffer(reply);
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%,$Slf", &psa), S_OK);
    std::vector<double> values = Elements<double>(psa);
    ASSERT_EQ(values.size(), 20000u);
    EXPECT_EQ(values[19999], 19999.5);
    SafeArrayDestroy(psa);
}

// ---- blocks ----

TEST(ReadBlock, ShortsIntoCallerArrays) {
    // 100 shorts make 200 bytes. The header "#3200" means three length digits, "200".
    const std::string data = BigEndianShorts(100);
    struct Case {
        int count;
        int stored;
        bool swap;
    } cases[] = {{100, 100, true}, {50, 50, true}, {500, 100, true}, {100, 100, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        CFakeBuffer buffer("#3200" + data + "after");
        buffer.SetSwapBytes(c.swap);
        std::vector<short> values(static_cast<std::size_t>(c.count), -1);
        int count = c.count;
        EXPECT_EQ(ScanWith(buffer, nullptr, "%#hb", &count, values.data()), MORE);
        EXPECT_EQ(count, c.stored);
        EXPECT_EQ(buffer.Rest(), "after");
        short expected7 = c.swap ? 7 : static_cast<short>(0x0700);
        EXPECT_EQ(values[7], expected7);
        if (c.count > c.stored) {
            EXPECT_EQ(values[static_cast<std::size_t>(c.stored)], -1);
        }
    }
}

TEST(ReadBlock, ElementTypesIntoSafeArrays) {
    struct Case {
        const char* format;
        VARTYPE vt;
        int size;
    } cases[] = {{"%$Sb", VT_UI1, 1}, {"%$Shb", VT_I2, 2}, {"%$Slb", VT_I4, 4},
                 {"%$SIb", VT_I8, 8}, {"%$Szb", VT_R4, 4}, {"%$SZb", VT_R8, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        // 16 bytes under the header "#216" (two length digits, "16"). The byte at size-1 set to 1
        // makes the first element big-endian 1, for example 00 00 00 01 for a 4-byte element.
        std::string payload(16, '\0');
        payload[static_cast<std::size_t>(c.size) - 1] = 1; // big-endian 1 (BYTE: 1)
        CFakeBuffer buffer("#216" + payload);
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(ScanWith(buffer, nullptr, c.format, &psa), S_OK);
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(TypeOf(psa), c.vt);
        EXPECT_EQ(psa->rgsabound[0].cElements, static_cast<ULONG>(16 / c.size));
        // For the real types the bit pattern is checked: the bytes are reordered, not converted
        // from integer.
        if (c.vt == VT_R4) {
            EXPECT_EQ(Elements<uint32_t>(psa)[0], 1u);
        } else if (c.vt == VT_R8) {
            EXPECT_EQ(Elements<uint64_t>(psa)[0], 1u);
        } else if (c.vt == VT_I2) {
            EXPECT_EQ(Elements<short>(psa)[0], 1);
        }
        SafeArrayDestroy(psa);
    }
}

TEST(ReadBlock, IndefiniteBlocks) {
    // "#0" starts an indefinite block. Three doubles of 8 bytes take 24 of the 30 'x', leaving 6.
    CFakeBuffer counted("#0" + std::string(30, 'x'));
    double values[3];
    int count = 3;
    EXPECT_EQ(ScanWith(counted, nullptr, "%#Zb", &count, values), MORE);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(counted.Rest(), std::string(6, 'x'));

    // Into a SAFEARRAY an indefinite block needs a count.
    CFakeBuffer uncounted("#0" + std::string(16, 'x'));
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(ScanWith(uncounted, nullptr, "%$SZb", &psa), E_INVALIDARG);
    EXPECT_EQ(psa, nullptr);

    // Dropping one drops the rest of the reply.
    CFakeBuffer dropped("#0abcdef");
    dropped.AddReply("NEXT");
    // Only the current reply is discarded; the queued "NEXT" is never started.
    EXPECT_EQ(ScanWith(dropped, nullptr, "%*b"), S_OK);
    EXPECT_EQ(dropped.PendingReplies(), 1u);
    EXPECT_EQ(dropped.ReadsPastEnd(), 0);

    // An empty definite block reads nothing.
    CFakeBuffer empty("#10");
    BYTE bytes[4];
    int n = 4;
    EXPECT_EQ(ScanWith(empty, nullptr, "%#b", &n, bytes), S_OK);
    EXPECT_EQ(n, 0);
}

TEST(ReadBlock, SuppressedBlocksAreSkipped) {
    CFakeBuffer buffer("#14abcd;5");
    int count = 0, after = 0;
    // The count argument is still taken: the 4 bytes make 2 shorts, then ";%d" reads 5.
    EXPECT_EQ(ScanWith(buffer, nullptr, "%*#hb;%d", &count, &after), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(after, 5);
}

// Malformed and truncated headers fail without reading into the next reply.
TEST(ReadBlock, MalformedHeaders) {
    // Each reply is followed by the valid block "#11X". The reader must fail inside its own reply
    // and leave "#11X" queued.
    const char* replies[] = {"#A12", "# 3abc", "abc",    "#",          "#3",
                             "#31",  "#3a12",  "#15abc", "#9999999999"};
    for (const char* reply : replies) {
        SCOPED_TRACE(reply);
        CFakeBuffer buffer(reply);
        buffer.AddReply("#11X");
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(ScanWith(buffer, nullptr, "%$Sb", &psa), E_UNEXPECTED);
        EXPECT_EQ(psa, nullptr);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
        EXPECT_EQ(buffer.PendingReplies(), 1u);

        CFakeBuffer caller(reply);
        caller.AddReply("#11X");
        BYTE bytes[8];
        int count = 8;
        EXPECT_EQ(ScanWith(caller, nullptr, "%#b", &count, bytes), E_UNEXPECTED);
        // On failure the caller's count is left unchanged.
        EXPECT_EQ(count, 8);
        EXPECT_EQ(caller.ReadsPastEnd(), 0);
    }
}

// A length the instrument announces is not trusted for an allocation: a huge one that the
// reply does not back up fails once the reply ends, after bounded allocations.
TEST(ReadBlock, AbsurdLengthsAreNotAllocatedUpFront) {
    // Nine length digits announce 999999999 bytes, but only about 1000 follow before the reply
    // ends.
    CFakeBuffer buffer("#9999999999" + std::string(1000, 'x'));
    buffer.AddReply("NEXT");
    SAFEARRAY* psa = nullptr;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%$Sb", &psa), E_UNEXPECTED);
    EXPECT_EQ(psa, nullptr);
    EXPECT_EQ(buffer.ReadsPastEnd(), 0);

    // A count that does not fit in an int is refused before anything is read.
    CFakeBuffer counted("#14abcd");
    BYTE bytes[4];
    // The directive's width exceeds int range, so the reply stays whole.
    EXPECT_EQ(ScanWith(counted, nullptr, "%99999999999b", bytes), E_UNEXPECTED);
    EXPECT_EQ(counted.Rest(), "#14abcd");
}

TEST(ReadBlock, NullAndMissingTargets) {
    CFakeBuffer buffer("#14abcd");
    // A null target is refused with E_INVALIDARG.
    EXPECT_EQ(ScanWith(buffer, nullptr, "%4b", nullptr), E_INVALIDARG);
    CFakeBuffer noCount("#14abcd");
    BYTE bytes[4];
    // Like "%,d" above, a caller array needs a count, so this fails with E_UNEXPECTED.
    EXPECT_EQ(ScanWith(noCount, nullptr, "%b", bytes), E_UNEXPECTED);
    CFakeBuffer nullSafeArray("#14abcd");
    EXPECT_EQ(ScanWith(nullSafeArray, nullptr, "%$Sb", nullptr), E_INVALIDARG);
}

// ---- raw binary ----

TEST(ReadRaw, ByteOrderAndCounts) {
    const std::string data = BigEndianShorts(100);
    {
        CFakeBuffer buffer(data + "zz");
        buffer.SetSwapBytes(true);
        short values[100];
        // With swapping on, "!ol" reads the bytes 00 03 as 0x0300. "zz" is left over, hence MORE.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%100!olhy", values), MORE);
        EXPECT_EQ(values[3], 0x0300);
        EXPECT_EQ(buffer.Rest(), "zz");
    }
    {
        CFakeBuffer buffer(data);
        buffer.SetSwapBytes(false);
        short values[100];
        // With swapping off, the bytes 00 03 give 3.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%100hy", values), S_OK);
        EXPECT_EQ(values[3], 3);
    }
    {
        CFakeBuffer buffer(data);
        buffer.AddReply("NEXT");
        SAFEARRAY* psa = nullptr;
        // Without a count, the SAFEARRAY takes the whole current reply, 100 shorts, and "NEXT" is
        // never started.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%$Shy", &psa), S_OK);
        std::vector<short> values = Elements<short>(psa);
        ASSERT_EQ(values.size(), 100u);
        EXPECT_EQ(values[99], 99);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
        SafeArrayDestroy(psa);
    }
    {
        CFakeBuffer buffer("\x01\x02\x03\x04\x05\x06\x07\x08");
        int values[2];
        // "l" reads 4-byte values, so 01 02 03 04 become 0x04030201.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%2!olly", values), S_OK);
        EXPECT_EQ(values[0], 0x04030201);
        CFakeBuffer bytes("\x01\x02");
        BYTE b[2];
        EXPECT_EQ(ScanWith(bytes, nullptr, "%2!oly", b), S_OK);
        EXPECT_EQ(b[1], 2);
    }
    {
        CFakeBuffer buffer("abcdef");
        buffer.AddReply("NEXT");
        EXPECT_EQ(ScanWith(buffer, nullptr, "%*y"), S_OK);
        EXPECT_EQ(buffer.PendingReplies(), 1u);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
    }
    {
        // A count larger than the reply: what arrived is stored, nothing more is read.
        CFakeBuffer buffer(std::string("\x00\x05", 2));
        buffer.AddReply("NEXT");
        int count = 10;
        short values[10] = {};
        // Two bytes fill one short, so the count becomes 1. Reading stops at the end of the reply
        // with S_OK.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%#hy", &count, values), S_OK);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(values[0], 5);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
    }
}

// ---- string and enumeration lists ----

TEST(ReadList, CStringLists) {
    {
        CFakeBuffer buffer("A,B,C");
        CStringA values[3];
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,3$Cs", values), S_OK);
        EXPECT_STREQ(values[2], "C");
    }
    {
        CFakeBuffer buffer("A,B,C");
        CStringA values[2];
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,2$Cs", values), MORE);
        EXPECT_STREQ(values[1], "B");
        EXPECT_EQ(buffer.Rest(), "C");
    }
    {
        CFakeBuffer buffer("A,B,C");
        SAFEARRAY* psa = nullptr;
        // Fails after the first element is consumed ("B,C" remains), and the output stays null.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%,3$S$Cs", &psa), E_UNEXPECTED);
        EXPECT_EQ(psa, nullptr);
        EXPECT_EQ(buffer.Rest(), "B,C");
    }
    {
        CFakeBuffer buffer("A,B,C,D,E");
        int count = 4;
        // Skips four elements without a target; the "," after the fourth is consumed.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%*,#$Cs", &count), MORE);
        EXPECT_EQ(count, 4);
        EXPECT_EQ(buffer.Rest(), "E");
        // The same suppressed counted list without $C is refused.
        EXPECT_EQ(ScanWith(buffer, nullptr, "%*,#s", &count), E_UNEXPECTED);
    }
}

TEST(ReadList, BstrLists) {
    struct Case {
        const char* reply;
        const char* format;
        std::vector<std::string> values;
        const char* rest;
    } cases[] = {
        {"A, B ,C", "%(,s)$S$Bs", {"A", "B", "C"}, ""},
        {"A, B", "%,$S$Bs", {"A", " B"}, ""},
        {"ABCDEFG,H", "%5,$S$Bs", {"ABCDE"}, "FG,H"},
        {"\"a,b\",\"c\"", "%,$S$BQs", {"a,b", "c"}, ""},
        {"\"a,b\",\"c\"", "%,$S$Bqs", {"\"a,b\"", "\"c\""}, ""},
        {"x;y", "%,0$S$Bs", {}, "x;y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.reply);
        CFakeBuffer buffer(c.reply);
        SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 0); // replaced on success
        EXPECT_TRUE(SUCCEEDED(ScanWith(buffer, nullptr, c.format, &psa)));
        ASSERT_NE(psa, nullptr);
        EXPECT_EQ(TypeOf(psa), VT_BSTR);
        EXPECT_EQ(Strings(psa), c.values);
        EXPECT_EQ(buffer.Rest(), c.rest);
        SafeArrayDestroy(psa);
    }
    CFakeBuffer buffer("A,B");
    BSTR values[2] = {};
    EXPECT_EQ(ScanWith(buffer, nullptr, "%,2$Bs", values), S_OK);
    EXPECT_EQ(BstrToUtf8(values[1]), "B");
    // Elements read into a caller BSTR array belong to the caller and are freed here.
    SysFreeString(values[0]);
    SysFreeString(values[1]);
}

TEST(ReadList, CharLists) {
    CFakeBuffer buffer("short,nine-char,much-too-long,x");
    char a[11], b[11], c[11];
    char* slots[3] = {a, b, c};
    // Width 10 limits each slot (11 chars with the terminator). "much-too-long" is cut after 10
    // characters and "ong,x" remains.
    EXPECT_EQ(ScanWith(buffer, nullptr, "%10,3s", slots), MORE);
    EXPECT_STREQ(a, "short");
    EXPECT_STREQ(b, "nine-char");
    EXPECT_STREQ(c, "much-too-l");
    EXPECT_EQ(buffer.Rest(), "ong,x");

    CFakeBuffer noWidth("a,b,c");
    // A char list without a width is refused.
    EXPECT_EQ(ScanWith(noWidth, nullptr, "%,3s", slots), E_UNEXPECTED);
}

TEST(ReadList, EnumLists) {
    CTestEnumFormatter formatter;
    {
        CFakeBuffer buffer("ON, OFF,1");
        VARIANT_BOOL values[4] = {5, 5, 5, 5};
        // "ON", " OFF" and "1" map to -1, 0 and -1; values[3] lies beyond the count of 3 and keeps
        // 5.
        EXPECT_EQ(ScanWith(buffer, &formatter, "%{variant_bool},3s", values), S_OK);
        EXPECT_EQ(values[0], -1);
        EXPECT_EQ(values[1], 0);
        EXPECT_EQ(values[2], -1);
        EXPECT_EQ(values[3], 5);
    }
    {
        CFakeBuffer buffer("AC,DC,EDGE");
        SAFEARRAY* psa = nullptr;
        EXPECT_EQ(ScanWith(buffer, &formatter, "%{Coupling},$Ss", &psa), S_OK);
        EXPECT_EQ(TypeOf(psa), VT_I4);
        // Keyword positions AC, DC and EDGE give 0, 1 and 2, stored as I4.
        EXPECT_EQ(Elements<int>(psa), (std::vector<int>{0, 1, 2}));
        SafeArrayDestroy(psa);
    }
    {
        CFakeBuffer buffer("ON,OFF");
        SAFEARRAY* psa = nullptr;
        // VARIANT_BOOL elements go into an I2 array.
        EXPECT_EQ(ScanWith(buffer, &formatter, "%{VARIANT_BOOL},$Ss", &psa), S_OK);
        EXPECT_EQ(TypeOf(psa), VT_I2);
        EXPECT_EQ(Elements<short>(psa), (std::vector<short>{-1, 0}));
        SafeArrayDestroy(psa);
    }
    {
        CFakeBuffer buffer("'AC',' DC','EDGE'");
        int values[3] = {};
        // Quoted keywords are accepted, including the blank inside ' DC'.
        EXPECT_EQ(ScanWith(buffer, &formatter, "%{Coupling},3s", values), S_OK);
        EXPECT_EQ(values[1], 1);
        EXPECT_EQ(values[2], 2);
    }
    {
        CFakeBuffer buffer("AC,XX,DC");
        int values[3] = {-1, -1, -1};
        // The first keyword is stored before XX fails; later slots keep -1.
        EXPECT_EQ(ScanWith(buffer, &formatter, "%{Coupling},3s", values),
                  CTestEnumFormatter::kUnknownKeyword);
        EXPECT_EQ(values[0], 0);
        EXPECT_EQ(values[1], -1);
        SAFEARRAY* psa = nullptr;
        CFakeBuffer again("AC,XX,DC");
        EXPECT_EQ(ScanWith(again, &formatter, "%{Coupling},$Ss", &psa),
                  CTestEnumFormatter::kUnknownKeyword);
        EXPECT_EQ(psa, nullptr);
    }
    CFakeBuffer buffer("AC");
    int value = 0;
    // A named enumeration without a formatter is refused.
    EXPECT_EQ(ScanWith(buffer, nullptr, "%{Coupling},1s", &value), E_INVALIDARG);
}

TEST(ReadArrayParts, Separators) {
    struct Case {
        const char* in;
        HRESULT hr;
        const char* out;
        int count;
        const char* separators;
    } cases[] = {
        {"%,d", S_OK, "%d", -1, ","},       {"%10,3s", S_OK, "%10s", 3, ","},
        {"%(;s)3d", S_OK, "%d", 3, "; "},   {"%(,tnr:)#d", S_OK, "%#d", -1, ",\t\n\r:"},
        {"%(x)d", E_INVALIDARG, "", 0, ""}, {"%d", E_UNEXPECTED, "", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        CStringA d(c.in), separators;
        int count = 0;
        EXPECT_EQ(CFormattedIo::ParseArraySeparators(&d, &count, &separators), c.hr);
        if (c.hr == S_OK) {
            EXPECT_STREQ(d, c.out);
            EXPECT_EQ(count, c.count);
            EXPECT_STREQ(separators, c.separators);
        }
    }
    CStringA d("%,d"), s;
    // A null count pointer is refused with E_POINTER.
    EXPECT_EQ(CFormattedIo::ParseArraySeparators(&d, nullptr, &s), E_POINTER);
}

} // namespace
} // namespace qv::test
