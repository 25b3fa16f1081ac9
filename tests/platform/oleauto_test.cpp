/*
 * Exercises the platform's OLE Automation layer: BSTR allocation and UTF-8 conversion, VARIANT
 * conversion, copying and clearing, SAFEARRAY creation, bounds, locking and element ownership, and
 * the CComBSTR, CComVariant and CComSafeArray wrappers. The Str helper reads exact counted
 * contents, including embedded NULs, and the Counted object exposes its reference count, so tests
 * can check that every AddRef is matched. Conversions are expected to round half to even, to
 * report DISP_E_OVERFLOW or DISP_E_TYPEMISMATCH without touching the destination, and to parse and
 * format text in the C locale whatever the process locale is.
 */
#include "platform/atlcomcli.h"
#include "platform/atlsafe.h"
#include "platform/oleauto.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Builds the string from exactly SysStringLen units so embedded NULs survive; a null BSTR gives an
// empty string, matching SysStringLen(nullptr) == 0.
std::u16string Str(BSTR b) {
    return {b ? b : u"", SysStringLen(b)};
}

// A counted object for checking that variants and arrays hold and release references.
class Counted : public IUnknown {
public:
    // Answers only IID_IUnknown and adds a reference on success, as a successful query must.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!IsEqualIID(riid, IID_IUnknown)) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        *ppv = static_cast<IUnknown*>(this);
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Release never deletes, so a Counted can live on the stack and tests read refs directly; refs
    // starts at 1 for the creator's own reference.
    ULONG Release() override { return --refs; }
    ULONG refs = 1;
};

// ---- BSTR -----------------------------------------------------------------------------------

TEST(Bstr, NullReadsAsEmpty) {
    // A null BSTR reads as empty in every query, and allocating from null text gives null rather
    // than an empty string.
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    SysFreeString(nullptr);
    EXPECT_EQ(BstrToUtf8(nullptr), "");
}

TEST(Bstr, KeepsEmbeddedNulsAndTerminates) {
    // With an explicit length the NUL at index 1 is data, not a terminator; the byte length is
    // twice the unit count, 3 units giving 6 bytes.
    BSTR b = SysAllocStringLen(u"a\0b", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringLen(b), 3u);
    EXPECT_EQ(SysStringByteLen(b), 6u);
    EXPECT_EQ(Str(b), std::u16string(u"a\0b", 3));
    // One extra NUL follows the counted data, so the BSTR can also be read as a terminated string.
    EXPECT_EQ(b[3], u'\0');
    SysFreeString(b);

    // A null source with a length allocates that many units, all zero.
    BSTR z = SysAllocStringLen(nullptr, 4);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(Str(z), std::u16string(4, u'\0'));
    SysFreeString(z);
}

TEST(Bstr, ByteLengthMayBeOdd) {
    // Three bytes are not a whole number of 16-bit units: SysStringLen rounds down to 1 while
    // SysStringByteLen keeps 3.
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    EXPECT_EQ(SysStringLen(b), 1u);
    EXPECT_EQ(std::memcmp(b, "abc", 3), 0);
    EXPECT_EQ(reinterpret_cast<const char*>(b)[3], '\0');
    EXPECT_EQ(b[2], u'\0'); // a whole NUL character after the data as well
    SysFreeString(b);

    // A null source with a byte length zero-fills that many bytes.
    BSTR z = SysAllocStringByteLen(nullptr, 5);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SysStringByteLen(z), 5u);
    EXPECT_EQ(std::memcmp(z, "\0\0\0\0\0", 5), 0);
    SysFreeString(z);
}

TEST(Bstr, RejectsLengthsThatOverflow) {
    // Doubling either unit count to bytes overflows 32 bits (0x80000000 × 2 = 2^32), so allocation
    // gives null instead of a short buffer.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
}

TEST(Bstr, ReallocFromItsOwnContent) {
    BSTR b = SysAllocString(u"hello world");
    // The new text points into b itself, so it must be read before the old buffer is freed; b + 6
    // is "world".
    ASSERT_TRUE(SysReAllocString(&b, b + 6));
    EXPECT_EQ(Str(b), u"world");
    // b + 1 with length 3 takes "orl" out of "world".
    ASSERT_TRUE(SysReAllocStringLen(&b, b + 1, 3));
    EXPECT_EQ(Str(b), u"orl");
    // Without new text the content is kept as far as it fits.
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 5));
    // Growing to 5 keeps "orl" and zero-fills the two new units; shrinking to 1 keeps only "o".
    EXPECT_EQ(Str(b), std::u16string(u"orl\0\0", 5));
    ASSERT_TRUE(SysReAllocStringLen(&b, nullptr, 1));
    EXPECT_EQ(Str(b), u"o");
    // Null text frees the string and leaves b null, while a null BSTR pointer makes the call fail.
    ASSERT_TRUE(SysReAllocString(&b, nullptr));
    EXPECT_EQ(b, nullptr);
    EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

TEST(Bstr, Utf8Bridge) {
    const std::string text = "V\xC2\xB5 \xF0\x9F\x98\x80";
    // The conversion to UTF-16 and back must give back the same bytes.
    BSTR b = SysAllocStringUtf8(text);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(Str(b), u"V\u00B5 \xD83D\xDE00");
    EXPECT_EQ(BstrToUtf8(b), text);
    SysFreeString(b);
    BSTR e = SysAllocStringUtf8("");
    ASSERT_NE(e, nullptr); // empty, not null
    EXPECT_EQ(SysStringLen(e), 0u);
    SysFreeString(e);
}

// ---- VARIANT --------------------------------------------------------------------------------

VARIANT R8(double d) {
    // VariantInit makes the variant a valid VT_EMPTY before the type and value are set.
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_R8;
    v.dblVal = d;
    return v;
}

VARIANT Text(const char16_t* s) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    // The variant owns this BSTR, and whoever holds the returned variant frees it with
    // VariantClear.
    v.bstrVal = SysAllocString(s);
    return v;
}

// Exact halves go to the even neighbour (2.5 → 2, 3.5 → 4, -2.5 → -2, 0.5 → 0), and values just
// off the half round to the nearest (2.4999 → 2, 2.5001 → 3).
TEST(VariantChangeType, RoundsHalfToEven) {
    const struct {
        double in;
        LONG out;
    } cases[] = {{2.5, 2}, {3.5, 4},    {-2.5, -2},  {-3.5, -4}, {0.5, 0},
                 {1.5, 2}, {2.4999, 2}, {2.5001, 3}, {-0.5, 0},  {-1.6, -2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        VARIANT src = R8(c.in), dst;
        VariantInit(&dst);
        ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), S_OK);
        EXPECT_EQ(dst.vt, VT_I4);
        EXPECT_EQ(dst.lVal, c.out);
    }
}

TEST(VariantChangeType, OutOfRangeOverflows) {
    const struct {
        const char* name;
        VARIANT src;
        VARTYPE vt;
    } cases[] = {
        {"40000 to I2", R8(40000.0), VT_I2},
        {"-1 to UI1", R8(-1.0), VT_UI1},
        {"255.5 rounds to 256 for UI1", R8(255.5), VT_UI1},
        {"2^31 - 0.5 rounds out of I4", R8(2147483647.5), VT_I4},
        {"2^63 to I8", R8(9223372036854775808.0), VT_I8},
        {"NaN to I4", R8(std::nan("")), VT_I4},
        {"1e300 to R4", R8(1e300), VT_R4},
        {"1e20 to CY", R8(1e20), VT_CY},
        {"1e7 to DATE", R8(1e7), VT_DATE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT dst;
        VariantInit(&dst);
        // Every failed conversion leaves dst VT_EMPTY.
        EXPECT_EQ(VariantChangeType(&dst, &c.src, 0, c.vt), DISP_E_OVERFLOW);
        EXPECT_EQ(dst.vt, VT_EMPTY);
    }

    VARIANT i4;
    VariantInit(&i4);
    i4.vt = VT_I4;
    i4.lVal = 70000;
    VARIANT dst;
    VariantInit(&dst);
    // Narrowing one integer type to another is range-checked too: 70000 exceeds I2, and -1 has no
    // UI4 value.
    EXPECT_EQ(VariantChangeType(&dst, &i4, 0, VT_I2), DISP_E_OVERFLOW);
    i4.lVal = -1;
    EXPECT_EQ(VariantChangeType(&dst, &i4, 0, VT_UI4), DISP_E_OVERFLOW);

    VARIANT ui8;
    VariantInit(&ui8);
    ui8.vt = VT_UI8;
    ui8.ullVal = std::numeric_limits<ULONGLONG>::max();
    // The largest UI8 is above the largest I8, so it overflows rather than wrapping to -1.
    EXPECT_EQ(VariantChangeType(&dst, &ui8, 0, VT_I8), DISP_E_OVERFLOW);

    // The edges themselves fit.
    VARIANT low = R8(-2147483648.0);
    ASSERT_EQ(VariantChangeType(&dst, &low, 0, VT_I4), S_OK);
    EXPECT_EQ(dst.lVal, std::numeric_limits<LONG>::min());
    VARIANT top = R8(255.4);
    // 255.4 rounds down to 255, the top of UI1, so it fits where 255.5 did not.
    ASSERT_EQ(VariantChangeType(&dst, &top, 0, VT_UI1), S_OK);
    EXPECT_EQ(dst.bVal, 255);
}

// Any nonzero number is true, 0.1 and -7 included, while -0.0 equals zero and is false. Text may
// be True or False in any case, optionally inside # marks and surrounding spaces, or a number.
TEST(VariantChangeType, BooleansFromNumbersAndText) {
    const struct {
        const char* name;
        VARIANT src;
        VARIANT_BOOL out;
    } cases[] = {
        {"0.0", R8(0.0), VARIANT_FALSE},
        {"-0.0", R8(-0.0), VARIANT_FALSE},
        {"2.0", R8(2.0), VARIANT_TRUE},
        {"0.1", R8(0.1), VARIANT_TRUE},
        {"-7", R8(-7), VARIANT_TRUE},
        {"True", Text(u"True"), VARIANT_TRUE},
        {"false", Text(u"false"), VARIANT_FALSE},
        {"#TRUE#", Text(u" #TRUE# "), VARIANT_TRUE},
        {"#False#", Text(u"#False#"), VARIANT_FALSE},
        {"\"0\"", Text(u"0"), VARIANT_FALSE},
        {"\"12\"", Text(u"12"), VARIANT_TRUE},
    };
    // Taken by copy because VariantClear needs a non-const variant; clearing the copy frees the
    // BSTR the table entry points at, once for each entry.
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        VARIANT dst;
        VariantInit(&dst);
        ASSERT_EQ(VariantChangeType(&dst, &c.src, 0, VT_BOOL), S_OK);
        EXPECT_EQ(dst.vt, VT_BOOL);
        EXPECT_EQ(dst.boolVal, c.out);
        EXPECT_EQ(VariantClear(&c.src), S_OK);
    }

    VARIANT junk = Text(u"yes please"), dst;
    VariantInit(&dst);
    // Text that is neither a boolean word nor a number is a type mismatch.
    EXPECT_EQ(VariantChangeType(&dst, &junk, 0, VT_BOOL), DISP_E_TYPEMISMATCH);
    VariantClear(&junk);

    VARIANT t;
    VariantInit(&t);
    t.vt = VT_BOOL;
    t.boolVal = VARIANT_TRUE;
    ASSERT_EQ(VariantChangeType(&dst, &t, 0, VT_I4), S_OK);
    // VARIANT_TRUE converts to -1, with all bits set, not to 1.
    EXPECT_EQ(dst.lVal, -1);
}

// Only ASCII digits, one optional sign, '.' as the decimal point and an exponent are accepted. A
// comma, inf, nan, a doubled sign, trailing letters, blank text and a full-width digit are
// mismatches, while values too large for the target overflow.
TEST(VariantChangeType, ParsesTextInTheCLocale) {
    const struct {
        const char16_t* in;
        VARTYPE vt;
        HRESULT hr;
        double value;
    } cases[] = {
        {u"1.5", VT_R8, S_OK, 1.5},
        {u" -2.25e3 ", VT_R8, S_OK, -2250},
        {u"+7", VT_R8, S_OK, 7},
        {u".5", VT_R8, S_OK, 0.5},
        {u"2.5", VT_I4, S_OK, 2}, // parsed, then rounded half to even
        {u"-17", VT_I2, S_OK, -17},
        {u"1,5", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"   ", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"inf", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"nan", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"--1", VT_R8, DISP_E_TYPEMISMATCH, 0},
        {u"12abc", VT_I4, DISP_E_TYPEMISMATCH, 0},
        {u"12345678901", VT_I4, DISP_E_OVERFLOW, 0},
        {u"1e400", VT_R8, DISP_E_OVERFLOW, 0},
        {u"\uFF11", VT_I4, DISP_E_TYPEMISMATCH, 0}, // full-width digit
    };
    for (const auto& c : cases) {
        // Narrows each unit to char only to label the trace.
        SCOPED_TRACE(std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in)));
        VARIANT src = Text(c.in), dst;
        VariantInit(&dst);
        EXPECT_EQ(VariantChangeType(&dst, &src, 0, c.vt), c.hr);
        // Results are converted back to R8 so one double column checks every target type; "2.5" to
        // I4 gives 2, then 2.0.
        if (c.hr == S_OK) {
            VARIANT r8;
            VariantInit(&r8);
            ASSERT_EQ(VariantChangeType(&r8, &dst, 0, VT_R8), S_OK);
            EXPECT_EQ(r8.dblVal, c.value);
        }
        VariantClear(&src);
    }

    // 64-bit integers keep every digit.
    VARIANT big = Text(u"18446744073709551615"), dst;
    VariantInit(&dst);
    // UI8's maximum has 20 digits, more than a double holds exactly, so only integer parsing gives
    // back the exact value.
    ASSERT_EQ(VariantChangeType(&dst, &big, 0, VT_UI8), S_OK);
    EXPECT_EQ(dst.ullVal, std::numeric_limits<ULONGLONG>::max());
    VariantClear(&big);
}

// Converts to VT_BSTR, records a failing HRESULT as a test failure, and returns the text after
// freeing the result. src is passed by value and not cleared, so the caller still owns whatever it
// holds.
std::u16string ToText(VARIANT src, unsigned short flags = 0) {
    VARIANT dst;
    VariantInit(&dst);
    HRESULT hr = VariantChangeType(&dst, &src, flags, VT_BSTR);
    EXPECT_EQ(hr, S_OK);
    std::u16string s = Str(dst.bstrVal);
    VariantClear(&dst);
    return s;
}

// The 1/3 case shows 15 significant digits; large and small magnitudes switch to E notation with a
// signed exponent, and -0.0 prints as 0.
TEST(VariantChangeType, FormatsNumbersInTheCLocale) {
    EXPECT_EQ(ToText(R8(0.1)), u"0.1");
    EXPECT_EQ(ToText(R8(1e20)), u"1E+20");
    EXPECT_EQ(ToText(R8(1e-20)), u"1E-20");
    EXPECT_EQ(ToText(R8(123456789012345.0)), u"123456789012345");
    EXPECT_EQ(ToText(R8(1.0 / 3)), u"0.333333333333333");
    EXPECT_EQ(ToText(R8(-2.5)), u"-2.5");
    EXPECT_EQ(ToText(R8(-0.0)), u"0");

    VARIANT v;
    VariantInit(&v);
    EXPECT_EQ(ToText(v), u""); // VT_EMPTY
    v.vt = VT_R4;
    v.fltVal = 0.1f;
    EXPECT_EQ(ToText(v), u"0.1");
    v.vt = VT_I4;
    v.lVal = -42;
    EXPECT_EQ(ToText(v), u"-42");
    v.vt = VT_UI8;
    v.ullVal = std::numeric_limits<ULONGLONG>::max();
    EXPECT_EQ(ToText(v), u"18446744073709551615");
    v.vt = VT_I1;
    v.cVal = static_cast<CHAR>(-5);
    EXPECT_EQ(ToText(v), u"-5");
    v.vt = VT_BOOL;
    v.boolVal = VARIANT_TRUE;
    // Without VARIANT_ALPHABOOL, booleans format as their numbers -1 and 0; with it they become
    // True and False.
    EXPECT_EQ(ToText(v), u"-1");
    EXPECT_EQ(ToText(v, VARIANT_ALPHABOOL), u"True");
    v.boolVal = VARIANT_FALSE;
    EXPECT_EQ(ToText(v), u"0");
    EXPECT_EQ(ToText(v, VARIANT_ALPHABOOL), u"False");
    v.vt = VT_CY;
    // CY stores the value times 10000, so 12345 is 1.2345, -5000 is -0.5, and 30000 prints as 3
    // without trailing zeros.
    v.cyVal.int64 = 12345;
    EXPECT_EQ(ToText(v), u"1.2345");
    v.cyVal.int64 = -5000;
    EXPECT_EQ(ToText(v), u"-0.5");
    v.cyVal.int64 = 30000;
    EXPECT_EQ(ToText(v), u"3");
}

// CY to I4 divides by 10000 and rounds halves to even: 25000 (2.5) → 2, 35000 (3.5) → 4, -25000 →
// -2, 25001 → 3, 4999 (0.4999) → 0.
TEST(VariantChangeType, CurrencyRoundsHalfToEven) {
    VARIANT cy;
    VariantInit(&cy);
    cy.vt = VT_CY;
    const struct {
        LONGLONG in;
        LONG out;
    } cases[] = {{25000, 2}, {35000, 4}, {-25000, -2}, {25001, 3}, {4999, 0}};
    for (const auto& c : cases) {
        cy.cyVal.int64 = c.in;
        VARIANT dst;
        VariantInit(&dst);
        ASSERT_EQ(VariantChangeType(&dst, &cy, 0, VT_I4), S_OK);
        EXPECT_EQ(dst.lVal, c.out) << c.in;
    }
    VARIANT src = R8(1.23456), dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_CY), S_OK);
    // 1.23456 × 10000 = 12345.6, which rounds to 12346, since CY keeps four decimals.
    EXPECT_EQ(dst.cyVal.int64, 12346);
}

// Switches the process to a locale with a decimal comma, trying several spellings of the name, and
// skips the test when none is installed. TearDown restores "C" so later tests are not affected.
class GermanLocale : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8"})
            if (std::setlocale(LC_ALL, name))
                return;
        GTEST_SKIP() << "no locale with a decimal comma installed";
    }
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// Text must parse and format with '.', even though the process locale here would write 1,5.
TEST_F(GermanLocale, TextConversionsIgnoreTheProcessLocale) {
    VARIANT src = Text(u"1.5"), dst;
    VariantInit(&dst);
    ASSERT_EQ(VariantChangeType(&dst, &src, 0, VT_R8), S_OK);
    EXPECT_EQ(dst.dblVal, 1.5);
    VariantClear(&src);
    EXPECT_EQ(ToText(R8(1.5)), u"1.5");
}

TEST(VariantChangeType, DereferencesByRefSources) {
    LONG x = 7;
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_I4;
    ref.plVal = &x;
    VARIANT dst;
    VariantInit(&dst);
    // A VT_BYREF source is read through its pointer, and the result is a plain value, not a
    // reference.
    ASSERT_EQ(VariantChangeType(&dst, &ref, 0, VT_R8), S_OK);
    EXPECT_EQ(dst.vt, VT_R8);
    EXPECT_EQ(dst.dblVal, 7.0);

    // The same type through a reference gives an owned copy.
    BSTR s = SysAllocString(u"42");
    VARIANT bref;
    VariantInit(&bref);
    bref.vt = VT_BYREF | VT_BSTR;
    bref.pbstrVal = &s;
    ASSERT_EQ(VariantChangeType(&dst, &bref, 0, VT_BSTR), S_OK);
    // dst gets a fresh BSTR, so s stays with its owner here and dst is cleared on its own.
    EXPECT_NE(dst.bstrVal, s);
    EXPECT_EQ(Str(dst.bstrVal), u"42");
    VariantClear(&dst);

    VARIANT inner = Text(u"-3.5");
    VARIANT vref;
    VariantInit(&vref);
    vref.vt = VT_BYREF | VT_VARIANT;
    vref.pvarVal = &inner;
    // VT_BYREF | VT_VARIANT is followed to the inner variant; "-3.5" parses and rounds half to
    // even to -4.
    ASSERT_EQ(VariantChangeType(&dst, &vref, 0, VT_I2), S_OK);
    EXPECT_EQ(dst.iVal, -4);

    // A reference converted in place becomes a value; the referenced data stays.
    ASSERT_EQ(VariantChangeType(&bref, &bref, 0, VT_I4), S_OK);
    EXPECT_EQ(bref.vt, VT_I4);
    EXPECT_EQ(bref.lVal, 42);
    // The referenced BSTR is neither freed nor changed, so it is still freed here.
    EXPECT_EQ(Str(s), u"42");
    SysFreeString(s);
    VariantClear(&inner);
}

TEST(VariantChangeType, RejectsBadAndIncompatibleTypes) {
    VARIANT src = R8(1), dst;
    VariantInit(&dst);
    // An unknown type such as 0x0FFF, and VT_VARIANT without VT_BYREF, are both DISP_E_BADVARTYPE
    // as targets; as sources, so are 0x0FFF and VT_BYREF | VT_EMPTY.
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, 0x0FFF), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_VARIANT), DISP_E_BADVARTYPE);
    src.vt = 0x0FFF;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_BADVARTYPE);
    src.vt = VT_BYREF | VT_EMPTY;
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_BADVARTYPE);

    VARIANT null;
    VariantInit(&null);
    null.vt = VT_NULL;
    // VT_NULL has no numeric value, so it is a mismatch and not zero.
    EXPECT_EQ(VariantChangeType(&dst, &null, 0, VT_I4), DISP_E_TYPEMISMATCH);

    Counted obj;
    VARIANT unk;
    VariantInit(&unk);
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &obj;
    EXPECT_EQ(VariantChangeType(&dst, &unk, 0, VT_I4), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(VariantChangeType(&dst, &unk, 0, VT_DISPATCH), DISP_E_TYPEMISMATCH);
    // The failed conversions of an object leave no extra reference behind.
    EXPECT_EQ(obj.refs, 1u);

    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, 2);
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_I4;
    arr.parray = psa;
    // An array does not convert to a scalar, and dst stays VT_EMPTY through all of these failures.
    EXPECT_EQ(VariantChangeType(&dst, &arr, 0, VT_I4), DISP_E_TYPEMISMATCH);
    VariantClear(&arr);
    EXPECT_EQ(dst.vt, VT_EMPTY);
}

TEST(VariantChangeType, FailureLeavesTheDestinationAlone) {
    VARIANT dst = Text(u"keep"), src = Text(u"abc");
    EXPECT_EQ(VariantChangeType(&dst, &src, 0, VT_I4), DISP_E_TYPEMISMATCH);
    // On failure dst keeps its old BSTR rather than being cleared first.
    EXPECT_EQ(dst.vt, VT_BSTR);
    EXPECT_EQ(Str(dst.bstrVal), u"keep");
    // In place, the old string is released (the leak check would notice otherwise).
    VARIANT num = Text(u"42");
    ASSERT_EQ(VariantChangeType(&num, &num, 0, VT_I4), S_OK);
    EXPECT_EQ(num.lVal, 42);
    VariantClear(&dst);
    VariantClear(&src);
}

TEST(Variant, CopyIsDeepAndClearReleases) {
    Counted obj;
    VARIANT unk;
    VariantInit(&unk);
    unk.vt = VT_UNKNOWN;
    unk.punkVal = &obj;
    VARIANT copy;
    VariantInit(&copy);
    ASSERT_EQ(VariantCopy(&copy, &unk), S_OK);
    // VariantCopy takes its own reference on an object, so refs goes from 1 to 2.
    EXPECT_EQ(obj.refs, 2u);
    // Copying over a value releases what the destination held.
    VARIANT text = Text(u"a");
    ASSERT_EQ(VariantCopy(&copy, &text), S_OK);
    // Overwriting copy released the object (back to 1) and duplicated the string, so text can be
    // cleared separately.
    EXPECT_EQ(obj.refs, 1u);
    EXPECT_NE(copy.bstrVal, text.bstrVal);
    VariantClear(&text);
    EXPECT_EQ(Str(copy.bstrVal), u"a");
    VariantClear(&copy);

    VARIANT embedded;
    VariantInit(&embedded);
    embedded.vt = VT_BSTR;
    embedded.bstrVal = SysAllocStringLen(u"x\0y", 3);
    ASSERT_EQ(VariantCopy(&copy, &embedded), S_OK);
    // The copy keeps the full counted length of 3 despite the NUL in the middle.
    EXPECT_EQ(SysStringLen(copy.bstrVal), 3u);
    VariantClear(&copy);
    VariantClear(&embedded);

    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_VARIANT; // only valid by reference
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &bad), DISP_E_BADVARTYPE);
}

TEST(Variant, CopyIndFollowsReferences) {
    BSTR s = SysAllocString(u"ref");
    VARIANT ref;
    VariantInit(&ref);
    ref.vt = VT_BYREF | VT_BSTR;
    ref.pbstrVal = &s;
    VARIANT dst;
    VariantInit(&dst);
    // VariantCopyInd follows the reference and copies the string, so freeing s afterwards leaves
    // dst intact.
    ASSERT_EQ(VariantCopyInd(&dst, &ref), S_OK);
    EXPECT_EQ(dst.vt, VT_BSTR);
    SysFreeString(s);
    EXPECT_EQ(Str(dst.bstrVal), u"ref");
    VariantClear(&dst);

    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 3);
    VARIANT aref;
    VariantInit(&aref);
    aref.vt = VT_BYREF | VT_ARRAY | VT_R8;
    aref.pparray = &psa;
    // An array reached by reference is copied whole into a separate array with the same bounds (3
    // elements, upper bound 2), and each array is destroyed separately.
    ASSERT_EQ(VariantCopyInd(&dst, &aref), S_OK);
    EXPECT_EQ(dst.vt, VT_ARRAY | VT_R8);
    EXPECT_NE(dst.parray, psa);
    LONG ub = 0;
    EXPECT_EQ(SafeArrayGetUBound(dst.parray, 1, &ub), S_OK);
    EXPECT_EQ(ub, 2);
    VariantClear(&dst);
    SafeArrayDestroy(psa);

    VARIANT nullref;
    VariantInit(&nullref);
    nullref.vt = VT_BYREF | VT_I4;
    // nullref has VT_BYREF | VT_I4 but no pointer assigned, and the copy fails with E_INVALIDARG.
    EXPECT_EQ(VariantCopyInd(&dst, &nullref), E_INVALIDARG);
}

TEST(Variant, ClearKeepsALockedArray) {
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_ARRAY | VT_BSTR;
    v.parray = SafeArrayCreateVector(VT_BSTR, 0, 1);
    ASSERT_EQ(SafeArrayLock(v.parray), S_OK);
    // A locked array cannot be destroyed, so VariantClear fails and leaves vt and the array in
    // place; once unlocked it clears to VT_EMPTY.
    EXPECT_EQ(VariantClear(&v), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(v.vt, VT_ARRAY | VT_BSTR);
    ASSERT_EQ(SafeArrayUnlock(v.parray), S_OK);
    EXPECT_EQ(VariantClear(&v), S_OK);
    EXPECT_EQ(v.vt, VT_EMPTY);
}

// ---- SAFEARRAY ------------------------------------------------------------------------------

TEST(SafeArray, VectorForOverwriteHoldsNumbersOnly) {
    // The same array as SafeArrayCreateVector makes, its elements to be written by the caller.
    SAFEARRAY* psa = SafeArrayCreateVectorForOverwrite(VT_R8, 1, 4);
    ASSERT_NE(psa, nullptr);
    VARTYPE vt = VT_EMPTY;
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_R8);
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, 1);
    EXPECT_EQ(ub, 4);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 8u);
    // Offset 3 is index 4 with lower bound 1; growing to 8 elements keeps the value there.
    static_cast<double*>(psa->pvData)[3] = 2.5;
    SAFEARRAYBOUND bound{8, 1};
    EXPECT_EQ(SafeArrayRedim(psa, &bound), S_OK);
    EXPECT_EQ(static_cast<double*>(psa->pvData)[3], 2.5);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
    // A zero-length array still gets a non-null data pointer.
    SAFEARRAY* empty = SafeArrayCreateVectorForOverwrite(VT_UI1, 0, 0);
    ASSERT_NE(empty, nullptr);
    EXPECT_NE(empty->pvData, nullptr);
    EXPECT_EQ(SafeArrayDestroy(empty), S_OK);
    // Elements that own something must start empty.
    for (VARTYPE owning : {VT_BSTR, VT_VARIANT, VT_UNKNOWN, VT_DISPATCH})
        EXPECT_EQ(SafeArrayCreateVectorForOverwrite(owning, 0, 2), nullptr) << owning;
    // VT_EMPTY is refused as an element type as well.
    EXPECT_EQ(SafeArrayCreateVectorForOverwrite(VT_EMPTY, 0, 2), nullptr);
}

TEST(SafeArray, VectorBoundsAndIndexing) {
    // Three elements from lower bound 5 span indices 5 to 7; dimension numbers start at 1, so 0
    // and 2 are bad.
    SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 5, 3);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 1u);
    EXPECT_EQ(SafeArrayGetElemsize(psa), 4u);
    VARTYPE vt = VT_EMPTY;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_I4);
    LONG lb = 0, ub = 0;
    EXPECT_EQ(SafeArrayGetLBound(psa, 1, &lb), S_OK);
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    EXPECT_EQ(lb, 5);
    EXPECT_EQ(ub, 7);
    EXPECT_EQ(SafeArrayGetLBound(psa, 0, &lb), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayGetLBound(psa, 2, &lb), DISP_E_BADINDEX);

    for (LONG i = 5; i <= 7; ++i) {
        LONG value = i * 10;
        EXPECT_EQ(SafeArrayPutElement(psa, &i, &value), S_OK);
    }
    // Indices just outside the bounds and at the LONG extremes are rejected by both put and get.
    for (LONG bad : {4, 8, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max()}) {
        LONG value = 0;
        EXPECT_EQ(SafeArrayPutElement(psa, &bad, &value), DISP_E_BADINDEX) << bad;
        EXPECT_EQ(SafeArrayGetElement(psa, &bad, &value), DISP_E_BADINDEX) << bad;
    }
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    // Index 5 sits at offset 0 and holds 50, and index 7 at offset 2 holds 70.
    EXPECT_EQ(static_cast<LONG*>(data)[0], 50);
    EXPECT_EQ(static_cast<LONG*>(data)[2], 70);
    EXPECT_EQ(SafeArrayUnaccessData(psa), S_OK);
    // Each access is paired with an unaccess, which brings the lock count back to zero so the
    // destroy below can succeed.
    EXPECT_EQ(psa->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, EmptyVector) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_R8, 0, 0);
    ASSERT_NE(psa, nullptr);
    LONG ub = 0;
    EXPECT_EQ(SafeArrayGetUBound(psa, 1, &ub), S_OK);
    // With zero elements the upper bound is the lower bound minus one, 0 - 1 = -1.
    EXPECT_EQ(ub, -1);
    void* data = nullptr;
    ASSERT_EQ(SafeArrayAccessData(psa, &data), S_OK);
    EXPECT_NE(data, nullptr);
    SafeArrayUnaccessData(psa);
    LONG i = 0;
    double d;
    EXPECT_EQ(SafeArrayGetElement(psa, &i, &d), DISP_E_BADINDEX);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, MultiDimensional) {
    // Two rows (1..2) by three columns (10..12).
    const SAFEARRAYBOUND bounds[] = {{2, 1}, {3, 10}};
    SAFEARRAY* psa = SafeArrayCreate(VT_I2, 2, bounds);
    ASSERT_NE(psa, nullptr);
    EXPECT_EQ(SafeArrayGetDim(psa), 2u);
    LONG lb1, lb2, ub1, ub2;
    ASSERT_EQ(SafeArrayGetLBound(psa, 1, &lb1), S_OK);
    ASSERT_EQ(SafeArrayGetLBound(psa, 2, &lb2), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 1, &ub1), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &ub2), S_OK);
    EXPECT_EQ(lb1, 1);
    EXPECT_EQ(ub1, 2);
    EXPECT_EQ(lb2, 10);
    EXPECT_EQ(ub2, 12);
    // The descriptor stores the bounds last dimension first.
    EXPECT_EQ(psa->rgsabound[0].cElements, 3u);
    EXPECT_EQ(psa->rgsabound[0].lLbound, 10);

    // The first index varies fastest in memory.
    LONG idx[] = {2, 11};
    SHORT value = 99;
    ASSERT_EQ(SafeArrayPutElement(psa, idx, &value), S_OK);
    // For {2, 11}: row offset 2 - 1 = 1, column offset 11 - 10 = 1, so the flat position is 1 + 1
    // × 2 rows = 3.
    EXPECT_EQ(static_cast<SHORT*>(psa->pvData)[1 + 1 * 2], 99);
    LONG outside[] = {3, 10};
    EXPECT_EQ(SafeArrayPutElement(psa, outside, &value), DISP_E_BADINDEX);

    // Redim changes the last dimension and keeps the existing elements.
    SAFEARRAYBOUND wider{4, 10};
    ASSERT_EQ(SafeArrayRedim(psa, &wider), S_OK);
    ASSERT_EQ(SafeArrayGetUBound(psa, 2, &ub2), S_OK);
    EXPECT_EQ(ub2, 13);
    SHORT got = 0;
    ASSERT_EQ(SafeArrayGetElement(psa, idx, &got), S_OK);
    EXPECT_EQ(got, 99);

    SAFEARRAY* copy = nullptr;
    // The copy keeps both dimensions and the stored value, and it is destroyed on its own.
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    EXPECT_EQ(SafeArrayGetDim(copy), 2u);
    ASSERT_EQ(SafeArrayGetElement(copy, idx, &got), S_OK);
    EXPECT_EQ(got, 99);
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, RejectsBadCreation) {
    SAFEARRAYBOUND b{1, 0};
    // VT_EMPTY, VT_NULL, an unknown type, VT_DECIMAL and by-reference types are all refused as
    // element types.
    for (VARTYPE vt : {VARTYPE{VT_EMPTY}, VARTYPE{VT_NULL}, VARTYPE{0x0FFF}, VARTYPE{VT_DECIMAL},
                       VARTYPE{VT_I4 | VT_BYREF}})
        EXPECT_EQ(SafeArrayCreate(vt, 1, &b), nullptr) << vt;
    // Zero dimensions and a null bounds list fail as well.
    EXPECT_EQ(SafeArrayCreate(VT_I4, 0, &b), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_I4, 1, nullptr), nullptr);
    // Sizes whose product does not fit fail without allocating.
    const SAFEARRAYBOUND huge[] = {{0x10000000u, 0}, {0x10000000u, 0}, {0x10000000u, 0}};
    // Three dimensions of 2^28 make 2^84 elements and two make 2^56; neither count fits, let alone
    // the bytes for 8-byte doubles.
    EXPECT_EQ(SafeArrayCreate(VT_R8, 3, huge), nullptr);
    EXPECT_EQ(SafeArrayCreate(VT_R8, 2, huge), nullptr);
    // 0xFFFFFFFF elements times the size of a VARIANT overflow as well.
    EXPECT_EQ(SafeArrayCreateVector(VT_VARIANT, 0, 0xFFFFFFFFu), nullptr);
}

TEST(SafeArray, LockingBlocksDestroyAndRedim) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(psa, nullptr);
    ASSERT_EQ(SafeArrayLock(psa), S_OK);
    SAFEARRAYBOUND b{5, 0};
    // While locked, destroying the array, destroying its data and resizing it all fail with
    // DISP_E_ARRAYISLOCKED.
    EXPECT_EQ(SafeArrayDestroy(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayDestroyData(psa), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayRedim(psa, &b), DISP_E_ARRAYISLOCKED);
    // Element access works while the caller holds a lock.
    LONG i = 1;
    CComBSTR x("x");
    // Element 1 gets a copy of the string, and x keeps its own.
    EXPECT_EQ(SafeArrayPutElement(psa, &i, x.m_str), S_OK);
    ASSERT_EQ(SafeArrayUnlock(psa), S_OK);
    // Unlocking once more than it was locked gives E_UNEXPECTED.
    EXPECT_EQ(SafeArrayUnlock(psa), E_UNEXPECTED);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, BstrElementsAreCopiedAndFreed) {
    SAFEARRAY* psa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    ASSERT_NE(psa, nullptr);
    const char16_t* words[] = {u"one", u"two", u"three"};
    for (LONG i = 0; i < 3; ++i) {
        BSTR b = SysAllocString(words[i]);
        ASSERT_EQ(SafeArrayPutElement(psa, &i, b), S_OK);
        SysFreeString(b); // the array holds its own copy
    }
    LONG i = 1;
    BSTR got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
    EXPECT_EQ(Str(got), u"two");
    // Get hands back a new copy for the caller to free, not the pointer stored in the array.
    EXPECT_NE(got, static_cast<BSTR*>(psa->pvData)[1]);
    SysFreeString(got);

    // Shrinking frees the dropped strings; growing adds null ones.
    SAFEARRAYBOUND one{1, 0};
    ASSERT_EQ(SafeArrayRedim(psa, &one), S_OK);
    SAFEARRAYBOUND four{4, 0};
    ASSERT_EQ(SafeArrayRedim(psa, &four), S_OK);
    i = 3;
    got = SysAllocString(u"stale");
    BSTR stale = got;
    // got is saved in stale first because the read replaces it; the slot added by growing reads
    // back as null.
    ASSERT_EQ(SafeArrayGetElement(psa, &i, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    SysFreeString(stale);

    SAFEARRAYBOUND tooBig{0xFFFFFFFFu, 0};
    // A size that cannot be allocated fails with E_OUTOFMEMORY and leaves the array at four
    // elements (upper bound 3).
    EXPECT_EQ(SafeArrayRedim(psa, &tooBig), E_OUTOFMEMORY);
    LONG ub = 0;
    SafeArrayGetUBound(psa, 1, &ub);
    EXPECT_EQ(ub, 3);

    SAFEARRAY* copy = nullptr;
    ASSERT_EQ(SafeArrayCopy(psa, &copy), S_OK);
    // The copy duplicates each string instead of sharing pointers.
    EXPECT_NE(static_cast<BSTR*>(copy->pvData)[0], static_cast<BSTR*>(psa->pvData)[0]);
    EXPECT_EQ(Str(static_cast<BSTR*>(copy->pvData)[0]), u"one");
    EXPECT_EQ(SafeArrayDestroy(copy), S_OK);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);
}

TEST(SafeArray, VariantAndObjectElementsAreReleased) {
    Counted obj;
    SAFEARRAY* units = SafeArrayCreateVector(VT_UNKNOWN, 0, 2);
    LONG i = 0;
    // Storing an object adds a reference (1 → 2), and reading it back adds another (→ 3), which is
    // released just below.
    ASSERT_EQ(SafeArrayPutElement(units, &i, static_cast<IUnknown*>(&obj)), S_OK);
    EXPECT_EQ(obj.refs, 2u);
    IUnknown* got = nullptr;
    ASSERT_EQ(SafeArrayGetElement(units, &i, &got), S_OK);
    EXPECT_EQ(obj.refs, 3u);
    got->Release();

    SAFEARRAY* vars = SafeArrayCreateVector(VT_VARIANT, 0, 2);
    VARIANT text = Text(u"held");
    ASSERT_EQ(SafeArrayPutElement(vars, &i, &text), S_OK);
    VariantClear(&text);
    i = 1;
    VARIANT arr;
    VariantInit(&arr);
    arr.vt = VT_ARRAY | VT_UNKNOWN;
    arr.parray = units; // moves into the element by copy
    ASSERT_EQ(SafeArrayPutElement(vars, &i, &arr), S_OK);
    // The element gets its own copy of units, so obj gains a reference (2 → 3); reading it back
    // copies again (→ 4), and clearing out, destroying vars and destroying units each give one
    // back.
    EXPECT_EQ(obj.refs, 3u);
    VARIANT out;
    ASSERT_EQ(SafeArrayGetElement(vars, &i, &out), S_OK);
    EXPECT_EQ(out.vt, VT_ARRAY | VT_UNKNOWN);
    EXPECT_EQ(obj.refs, 4u);
    VariantClear(&out);
    EXPECT_EQ(SafeArrayDestroy(vars), S_OK);
    EXPECT_EQ(obj.refs, 2u);
    EXPECT_EQ(SafeArrayDestroy(units), S_OK);
    EXPECT_EQ(obj.refs, 1u);
}

TEST(SafeArray, DescriptorAndDataSeparately) {
    SAFEARRAY* psa = nullptr;
    // Descriptor and data are allocated in two steps, with the bounds (4 elements from -2) filled
    // in between so AllocData knows the size.
    ASSERT_EQ(SafeArrayAllocDescriptorEx(VT_R4, 1, &psa), S_OK);
    psa->rgsabound[0] = {4, -2};
    ASSERT_EQ(SafeArrayAllocData(psa), S_OK);
    LONG i = -2;
    float f = 1.5f;
    EXPECT_EQ(SafeArrayPutElement(psa, &i, &f), S_OK);
    VARTYPE vt;
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), S_OK);
    EXPECT_EQ(vt, VT_R4);
    EXPECT_EQ(SafeArrayDestroy(psa), S_OK);

    ASSERT_EQ(SafeArrayAllocDescriptor(1, &psa), S_OK);
    // A descriptor made without a type reports E_INVALIDARG for its vartype, and zero dimensions
    // are refused.
    EXPECT_EQ(SafeArrayGetVartype(psa, &vt), E_INVALIDARG);
    EXPECT_EQ(SafeArrayDestroyDescriptor(psa), S_OK);
    EXPECT_EQ(SafeArrayAllocDescriptor(0, &psa), E_INVALIDARG);
}

// ---- ATL-style wrappers ---------------------------------------------------------------------

TEST(CComBSTR, ValueSemantics) {
    // Built from UTF-8, while Length counts UTF-16 units.
    CComBSTR a("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    EXPECT_EQ(a.Length(), 7u);
    EXPECT_EQ(a.ToUtf8(), "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");
    // A copy allocates a separate BSTR, and == compares content.
    CComBSTR b = a;
    EXPECT_NE(b.m_str, a.m_str);
    EXPECT_TRUE(a == b);
    // Appending itself must read the source before reallocating: 7 + 7 = 14.
    b.Append(b); // appending itself
    EXPECT_EQ(b.Length(), 14u);
    b += "!";
    EXPECT_EQ(b.View().back(), u'!');

    // A null and an empty CComBSTR differ under !, yet compare equal to each other, to nullptr and
    // to u"", and appending to the null one allocates.
    CComBSTR none, empty("");
    EXPECT_TRUE(!none);
    EXPECT_FALSE(!empty);
    EXPECT_TRUE(none == empty);
    EXPECT_TRUE(none == nullptr);
    EXPECT_TRUE(none == u"");
    none.Append(u"x");
    EXPECT_TRUE(none == u"x");

    BSTR copy = nullptr;
    // CopyTo gives a new BSTR, Attach takes it over without copying, and Detach hands it back,
    // leaving m_str null.
    ASSERT_EQ(a.CopyTo(&copy), S_OK);
    CComBSTR owner;
    owner.Attach(copy);
    EXPECT_TRUE(owner == a);
    BSTR raw = owner.Detach();
    EXPECT_EQ(owner.m_str, nullptr);
    SysFreeString(raw);

    CComBSTR out;
    *(&out) = SysAllocString(u"filled"); // out-parameter use
    // operator& exposes m_str for out parameters, so the assignment stored the new BSTR in out.
    EXPECT_EQ(out.Length(), 6u);
    // Moving leaves the source null.
    CComBSTR moved = std::move(out);
    EXPECT_EQ(out.m_str, nullptr);
    EXPECT_EQ(moved.Length(), 6u);
}

TEST(CComVariant, ConstructsTheUsualTypes) {
    // Each C++ type maps to its own VT: bool to VT_BOOL with -1 or 0, int to I4, short to I2, BYTE
    // to UI1, double to R8, float to R4, and LONGLONG to llVal.
    EXPECT_EQ(CComVariant().vt, VT_EMPTY);
    CComVariant t(true), f(false);
    EXPECT_EQ(t.vt, VT_BOOL);
    EXPECT_EQ(t.boolVal, VARIANT_TRUE);
    EXPECT_EQ(f.boolVal, VARIANT_FALSE);
    EXPECT_EQ(CComVariant(5).vt, VT_I4);
    EXPECT_EQ(CComVariant(short{5}).vt, VT_I2);
    EXPECT_EQ(CComVariant(BYTE{5}).vt, VT_UI1);
    EXPECT_EQ(CComVariant(2.5).vt, VT_R8);
    EXPECT_EQ(CComVariant(2.5f).vt, VT_R4);
    EXPECT_EQ(CComVariant(LONGLONG{1} << 40).llVal, LONGLONG{1} << 40);
    // Narrow text is read as UTF-8 and stored as a BSTR.
    CComVariant s("\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.vt, VT_BSTR);
    EXPECT_EQ(Str(s.bstrVal), u"\u00E9t\u00E9");
    CComVariant w(u"wide");
    EXPECT_EQ(Str(w.bstrVal), u"wide");

    // Copying duplicates the BSTR, and assigning 3 replaces the string with VT_I4 so the two no
    // longer compare equal.
    CComVariant copy(s);
    EXPECT_NE(copy.bstrVal, s.bstrVal);
    EXPECT_TRUE(copy == s);
    copy = 3;
    EXPECT_EQ(copy.vt, VT_I4);
    EXPECT_FALSE(copy == s);
}

TEST(CComVariant, ChangeTypeAttachDetach) {
    CComVariant v("2.5");
    // ChangeType converts in place: "2.5" becomes 2 by half-to-even rounding, and then the text
    // "2".
    ASSERT_EQ(v.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(v.lVal, 2);
    ASSERT_EQ(v.ChangeType(VT_BSTR), S_OK);
    EXPECT_EQ(Str(v.bstrVal), u"2");

    VARIANT raw = Text(u"owned");
    CComVariant holder;
    // Attach moves the raw variant's content in and leaves raw VT_EMPTY; Detach moves it out and
    // empties the holder, so only out needs clearing.
    ASSERT_EQ(holder.Attach(&raw), S_OK);
    EXPECT_EQ(raw.vt, VT_EMPTY);
    VARIANT out;
    VariantInit(&out);
    ASSERT_EQ(holder.Detach(&out), S_OK);
    EXPECT_EQ(holder.vt, VT_EMPTY);
    EXPECT_EQ(Str(out.bstrVal), u"owned");
    VariantClear(&out);

    BSTR b = nullptr;
    // Copying out a BSTR needs a string variant, so an I4 gives DISP_E_TYPEMISMATCH.
    EXPECT_EQ(CComVariant(1).CopyTo(&b), DISP_E_TYPEMISMATCH);
    ASSERT_EQ(CComVariant("z").CopyTo(&b), S_OK);
    EXPECT_EQ(Str(b), u"z");
    SysFreeString(b);

    CComSafeArray<double> data(2);
    // The array is copied into the variant with its element type, so arr and data own different
    // arrays.
    CComVariant arr(data.m_psa);
    EXPECT_EQ(arr.vt, VT_ARRAY | VT_R8);
    EXPECT_NE(arr.parray, data.m_psa);
}

TEST(CComSafeArray, OwnsALockedVector) {
    // Create(3, 1) makes three elements with bounds 1 to 3, and indexing uses those bounds rather
    // than zero-based offsets.
    CComSafeArray<LONG> a;
    ASSERT_EQ(a.Create(3, 1), S_OK);
    EXPECT_EQ(a.GetCount(), 3u);
    EXPECT_EQ(a.GetLowerBound(), 1);
    EXPECT_EQ(a.GetUpperBound(), 3);
    a[1] = 10;
    ASSERT_EQ(a.SetAt(3, 30), S_OK);
    EXPECT_EQ(a.SetAt(4, 40), DISP_E_BADINDEX);
    EXPECT_EQ(a.GetAt(3), 30);
    // While wrapped the array is locked, so no one else can destroy it.
    EXPECT_EQ(SafeArrayDestroy(a.m_psa), DISP_E_ARRAYISLOCKED);
    // Add grows the array by one at the upper end and keeps the earlier elements.
    ASSERT_EQ(a.Add(40), S_OK);
    EXPECT_EQ(a.GetUpperBound(), 4);
    EXPECT_EQ(a[4], 40);
    EXPECT_EQ(a[1], 10);

    // Detach unlocks the array before handing it over, so cLocks is 0 and the caller can destroy
    // it.
    SAFEARRAY* out = a.Detach();
    EXPECT_EQ(a.m_psa, nullptr);
    EXPECT_EQ(out->cLocks, 0u);
    EXPECT_EQ(SafeArrayDestroy(out), S_OK);
}

TEST(CComSafeArray, BstrAndVariantElements) {
    CComSafeArray<BSTR> strings;
    BSTR mine = SysAllocString(u"mine");
    ASSERT_EQ(strings.Add(mine), S_OK); // copies
    SysFreeString(mine);
    ASSERT_EQ(strings.Add(SysAllocString(u"given"), false), S_OK); // takes over
    ASSERT_EQ(strings.Add(CComBSTR("third")), S_OK);
    EXPECT_EQ(Str(strings[0]), u"mine");
    EXPECT_EQ(Str(strings[1]), u"given");
    ASSERT_EQ(strings.Resize(1), S_OK); // drops two strings
    EXPECT_EQ(strings.GetCount(), 1u);

    SAFEARRAY* copy = nullptr;
    // CopyTo gives an independent array, and Attach hands it to other to free.
    ASSERT_EQ(strings.CopyTo(&copy), S_OK);
    CComSafeArray<BSTR> other;
    ASSERT_EQ(other.Attach(copy), S_OK);
    EXPECT_EQ(Str(other[0]), u"mine");

    CComSafeArray<VARIANT> vars(2);
    // SetAt copies each variant, so the temporaries can go away.
    ASSERT_EQ(vars.SetAt(0, CComVariant("v")), S_OK);
    ASSERT_EQ(vars.SetAt(1, CComVariant(1.5)), S_OK);
    EXPECT_EQ(vars[0].vt, VT_BSTR);
    EXPECT_EQ(vars[1].dblVal, 1.5);

    // Only one-dimensional arrays of the element type can be taken over.
    CComSafeArray<double> doubles;
    // Copying a BSTR array into a double wrapper fails on the element type, and attaching a
    // two-dimensional array fails on the rank.
    EXPECT_EQ(doubles.CopyFrom(strings.m_psa), E_INVALIDARG);
    const SAFEARRAYBOUND b2[] = {{2, 0}, {2, 0}};
    SAFEARRAY* square = SafeArrayCreate(VT_R8, 2, b2);
    EXPECT_EQ(doubles.Attach(square), E_INVALIDARG);
    SafeArrayDestroy(square);

    CComSafeArray<VARIANT_BOOL> flags(1);
    // VARIANT_BOOL elements are stored as VT_I2, the short it is defined as, not as VT_BOOL.
    EXPECT_EQ(flags.GetType(), VT_I2);
}

} // namespace
