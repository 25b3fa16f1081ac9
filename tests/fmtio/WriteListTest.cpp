// Lists of the write engine: separators, counts, element types, SAFEARRAYs and their checks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "fmtio/WriteTestUtil.h"
#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"

namespace qv {
namespace {

using writetest::PrintText;

// A list takes a pointer to its elements after any star values. The separator is ',' or something
// in parentheses: the letters s, t, r and n give space, tab, carriage return and line feed, and
// ';' or ':' stand for themselves. The element count follows the separator.
TEST(WriteLists, SeparatorsAndCounts) {
    const int v[] = {1, 2, 3};
    EXPECT_EQ(PrintText(nullptr, "%,3d", v).text, "1,2,3");
    EXPECT_EQ(PrintText(nullptr, "%(s)3d", v).text, "1 2 3");
    EXPECT_EQ(PrintText(nullptr, "%(;)3d", v).text, "1;2;3");
    EXPECT_EQ(PrintText(nullptr, "%(:)3d", v).text, "1:2:3");
    EXPECT_EQ(PrintText(nullptr, "%(t)2d", v).text, "1\t2");
    EXPECT_EQ(PrintText(nullptr, "%(r)2d", v).text, "1\r2");
    // The width applies to each element, not to the list, so each of 1, 2 and 3 is padded to 5.
    EXPECT_EQ(PrintText(nullptr, "%5,3d", v).text, "    1,    2,    3");
    // Two stars are read in order, width 2 and then count 3, and only then the array pointer.
    EXPECT_EQ(PrintText(nullptr, "%*,*d", 2, 3, v).text, " 1, 2, 3");
    EXPECT_EQ(PrintText(nullptr, "%,1d", v).text, "1");
    // Count 0 writes nothing and succeeds. A null pointer is still refused with count 0, so the
    // pointer is checked whatever the count.
    EXPECT_EQ(PrintText(nullptr, "[%,0d]", v).text, "[]");
    EXPECT_EQ(PrintText(nullptr, "%,0d", static_cast<int*>(nullptr)).hr, E_INVALIDARG);
    // A plain list with no count has no length to go by, and it fails as a format error
    // (E_UNEXPECTED). A negative star count is an argument error (E_INVALIDARG).
    EXPECT_EQ(PrintText(nullptr, "%,d", v).hr, E_UNEXPECTED);
    EXPECT_EQ(PrintText(nullptr, "%,*d", -1, v).hr, E_INVALIDARG);

    // A line feed between elements is not a flush.
    test::CFakeBuffer buffer;
    // Here the line feed is a separator. The fake buffer records no message for it, unlike a
    // newline that is literal text in the format.
    ASSERT_EQ(writetest::PrintTo(&buffer, nullptr, "%(n)2d", v), S_OK);
    EXPECT_EQ(buffer.Output(), "1\n2");
    EXPECT_TRUE(buffer.Messages().empty());
}

TEST(WriteLists, ElementTypes) {
    const uint8_t bytes[] = {1, 255};
    const int16_t shorts[] = {-1, 300};
    const int64_t longs[] = {1LL << 40, -1};
    const float floats[] = {0.5f, 1.25f};
    const double doubles[] = {0.1, 1e-9};
    EXPECT_EQ(PrintText(nullptr, "%,2bd", bytes).text, "1,255");
    EXPECT_EQ(PrintText(nullptr, "%,2bx", bytes).text, "1,ff");
    EXPECT_EQ(PrintText(nullptr, "%,2hd", shorts).text, "-1,300");
    // 'x' writes the element's own 16-bit pattern, so -1 gives "ffff" and 300 gives "12c".
    EXPECT_EQ(PrintText(nullptr, "%,2hx", shorts).text, "ffff,12c");
    EXPECT_EQ(PrintText(nullptr, "%,2Id", longs).text, "1099511627776,-1");
    EXPECT_EQ(PrintText(nullptr, "%,2f", floats).text, "0.500000,1.250000");
    // The exponent has three digits here, "1e-009", as in the single-value forms.
    EXPECT_EQ(PrintText(nullptr, "%,2lg", doubles).text, "0.1,1e-009");
    // The precision comes before the separator (".3" and then ",2"), and 1e-9 rounds to "0.000".
    EXPECT_EQ(PrintText(nullptr, "%.3,2Lf", doubles).text, "0.100,0.000");
    const int hex[] = {10, 255};
    // The @H prefix is written on every element, not once for the list.
    EXPECT_EQ(PrintText(nullptr, "%@H,2d", hex).text, "#HA,#HFF");
}

// $S takes a SAFEARRAY pointer. A count limits how many elements are written, but a count above
// the array's size, or 0, writes the whole array: 9 and 0 both give all four elements.
TEST(WriteLists, SafeArraysOfTheDirectivesType) {
    CComSafeArray<LONG> four(4);
    for (LONG i = 0; i < 4; ++i)
        four.SetAt(i, i + 1);
    EXPECT_EQ(PrintText(nullptr, "%,$Sd", four.m_psa).text, "1,2,3,4");
    EXPECT_EQ(PrintText(nullptr, "%,2$Sd", four.m_psa).text, "1,2");
    EXPECT_EQ(PrintText(nullptr, "%,9$Sd", four.m_psa).text, "1,2,3,4");
    EXPECT_EQ(PrintText(nullptr, "%,0$Sd", four.m_psa).text, "1,2,3,4");

    CComSafeArray<LONGLONG> wide(2);
    wide.SetAt(0, 1LL << 40);
    wide.SetAt(1, 5);
    EXPECT_EQ(PrintText(nullptr, "%,$SId", wide.m_psa).text, "1099511627776,5");
    // Without $S a count is required, so "%,Id" fails as a format error even though a SAFEARRAY is
    // passed.
    EXPECT_EQ(PrintText(nullptr, "%,Id", wide.m_psa).hr, E_UNEXPECTED);

    CComSafeArray<DOUBLE> reals(2);
    reals.SetAt(0, 0.5);
    reals.SetAt(1, 2.0);
    EXPECT_EQ(PrintText(nullptr, "%,$Slg", reals.m_psa).text, "0.5,2");
    CComSafeArray<FLOAT> floats(1);
    floats.SetAt(0, 0.25f);
    // 'g' with no size reads 4-byte elements, which is what a FLOAT array holds.
    EXPECT_EQ(PrintText(nullptr, "%(;)$Sg", floats.m_psa).text, "0.25");
}

// The element type and shape are checked before anything is read: a list directive never
// reads a SAFEARRAY as elements wider than it holds.
TEST(WriteLists, SafeArraysOfAnotherTypeOrShapeAreRefused) {
    // Each array below has the wrong element width for its directive, or the wrong shape. SHORT
    // under d, LONG under I, FLOAT under lf, and LONG under h are all refused, and so are a lower
    // bound of 1 and a null array.
    CComSafeArray<SHORT> shorts(4);
    CComSafeArray<LONG> longs(4);
    CComSafeArray<FLOAT> floats(4);
    // Three elements with lower bound 1.
    CComSafeArray<LONG> oneBased(3, 1);
    struct Case {
        const char* format;
        SAFEARRAY* psa;
    } cases[] = {
        {"%,$Sd", shorts.m_psa}, {"%,$SId", longs.m_psa},  {"%,$Slf", floats.m_psa},
        {"%,$Sf", longs.m_psa},  {"%,$Sbd", shorts.m_psa}, {"%,$Sd", oneBased.m_psa},
        {"%,$Shd", longs.m_psa}, {"%,$Sd", nullptr},
    };
    // Every case fails with E_INVALIDARG and writes nothing. The check comes before any element is
    // written.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        writetest::Written w = PrintText(nullptr, c.format, c.psa);
        EXPECT_EQ(w.hr, E_INVALIDARG);
        EXPECT_EQ(w.text, "");
    }
    // A two-by-two VT_I4 array: the element type matches d, but the two dimensions alone cause the
    // refusal.
    SAFEARRAYBOUND bounds[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* twoDims = SafeArrayCreate(VT_I4, 2, bounds);
    EXPECT_EQ(PrintText(nullptr, "%,$Sd", twoDims).hr, E_INVALIDARG);
    SafeArrayDestroy(twoDims);
    // Access is given back on every path: the array can be destroyed afterwards.
    EXPECT_EQ(shorts.m_psa->cLocks, 1u); // the wrapper's own lock only
}

// A string list reads an array of const char*. A null element writes as empty text, so "%,3s|"
// gives "a,b,|" and the quoted form gives ''.
TEST(WriteLists, Strings) {
    const char* words[] = {"a", "b", nullptr};
    EXPECT_EQ(PrintText(nullptr, "%,2s", words).text, "a,b");
    EXPECT_EQ(PrintText(nullptr, "%,2qs", words).text, "'a','b'");
    // The width of -3 applies to each quoted element. "\"a\"" is already 3 characters, so no
    // padding is added.
    EXPECT_EQ(PrintText(nullptr, "%-3(s)2Qs|", words).text, "\"a\" \"b\"|");
    EXPECT_EQ(PrintText(nullptr, "%,3s|", words).text, "a,b,|");
    EXPECT_EQ(PrintText(nullptr, "%,3qs", words).text, "'a','b',''");

    CComBSTR first("x"), second("yz");
    BSTR bstrs[] = {first, nullptr, second};
    // $B reads BSTR elements, and the null one in the middle writes as empty text.
    EXPECT_EQ(PrintText(nullptr, "%,3$Bs", bstrs).text, "x,,yz");
    CComSafeArray<BSTR> array(2);
    array.SetAt(0, first);
    array.SetAt(1, second);
    EXPECT_EQ(PrintText(nullptr, "%(;)$S$BQs", array.m_psa).text, "\"x\";\"yz\"");
    // These two $S string forms fail with E_UNEXPECTED, a format error, rather than the
    // E_INVALIDARG of an argument check.
    EXPECT_EQ(PrintText(nullptr, "%,2$Ss", array.m_psa).hr, E_UNEXPECTED);
    EXPECT_EQ(PrintText(nullptr, "%*,$S$Cs", 3, array.m_psa).hr, E_UNEXPECTED);

    CStringA objects[] = {CStringA("p"), CStringA("q")};
    // $C without $S reads a plain array of CStringA objects.
    EXPECT_EQ(PrintText(nullptr, "%,2$Cs", objects).text, "p,q");
}

// Each element is passed to the formatter with the type name from the braces, and the keyword that
// comes back is written.
TEST(WriteLists, EnumerationKeywords) {
    writetest::CWriteEnumFormatter f;
    f.Add("Slope", 0, "POS");
    f.Add("Slope", 1, "NEG");
    f.Add("VARIANT_BOOL", 0, "OFF");
    f.Add("VARIANT_BOOL", -1, "ON");
    const int slopes[] = {1, 0};
    EXPECT_EQ(writetest::PrintText(&f, "%{Slope},2s", slopes).text, "NEG,POS");
    EXPECT_EQ(writetest::PrintText(&f, "%{Slope}(s)2qs", slopes).text, "'NEG' 'POS'");
    // VARIANT_BOOL lists hold 16-bit values, whatever the case of the name.
    const VARIANT_BOOL flags[] = {VARIANT_TRUE, VARIANT_FALSE, VARIANT_TRUE};
    EXPECT_EQ(writetest::PrintText(&f, "%{VARIANT_BOOL},3s", flags).text, "ON,OFF,ON");
    writetest::CWriteEnumFormatter g;
    g.Add("Variant_Bool", 0, "0");
    g.Add("Variant_Bool", -1, "1");
    // Formatter g knows only "Variant_Bool" in that case, and the lookup works. So the 16-bit
    // reading follows the name in any case, while the formatter receives the name as written.
    EXPECT_EQ(writetest::PrintText(&g, "%{Variant_Bool},3s", flags).text, "1,0,1");
    CComSafeArray<SHORT> boolArray(2);
    boolArray.SetAt(0, VARIANT_TRUE);
    boolArray.SetAt(1, VARIANT_FALSE);
    // A VARIANT_BOOL list from $S takes SHORT elements. A Slope list needs 32-bit elements, so the
    // same SHORT array is refused for it and a LONG array is accepted.
    EXPECT_EQ(writetest::PrintText(&f, "%{VARIANT_BOOL},$Ss", boolArray.m_psa).text, "ON,OFF");
    EXPECT_EQ(writetest::PrintText(&f, "%{Slope},$Ss", boolArray.m_psa).hr, E_INVALIDARG);
    CComSafeArray<LONG> slopeArray(1);
    slopeArray.SetAt(0, 1);
    EXPECT_EQ(writetest::PrintText(&f, "%{Slope},$Ss", slopeArray.m_psa).text, "NEG");
    // Without a formatter, enumeration directives are refused as an argument error.
    EXPECT_EQ(writetest::PrintText(nullptr, "%{Slope},2s", slopes).hr, E_INVALIDARG);
    // A value without a keyword ends the list there.
    const int bad[] = {0, 7, 1};
    // The value 7 has no keyword, so the formatter's kUnknown comes back. "POS," was written
    // before it and stays.
    writetest::Written w = writetest::PrintText(&f, "%{Slope},3s", bad);
    EXPECT_EQ(w.hr, writetest::CWriteEnumFormatter::kUnknown);
    EXPECT_EQ(w.text, "POS,");
}

} // namespace
} // namespace qv
