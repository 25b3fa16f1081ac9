// The read engine's format handling, literal text, and the text readers: characters, strings,
// character sets and enumeration keywords.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ReadTestUtil.h"
#include "platform/oleauto.h"

namespace qv::test {
namespace {

// Each of these formats is refused with E_UNEXPECTED before the buffer is touched, so "abc" stays
// whole. An empty format succeeds without a single read, and a null buffer is refused.
TEST(ReadEngine, FormatsThatFailBeforeReading) {
    for (const char* format : {"%q", "abc%", "%", "%(x)d", "%\nd"}) {
        SCOPED_TRACE(format);
        CFakeBuffer buffer("abc");
        EXPECT_EQ(ScanWith(buffer, nullptr, format), E_UNEXPECTED);
        EXPECT_EQ(buffer.Rest(), "abc");
    }
    CFakeBuffer buffer("abc");
    EXPECT_EQ(ScanWith(buffer, nullptr, ""), S_OK);
    EXPECT_EQ(buffer.ReadCalls(), 0);
    EXPECT_EQ(CFormattedIo::Scan(nullptr, nullptr, "%d", nullptr), E_INVALIDARG);
}

// Formats are cut into directives once per thread and looked up by their text: a buffer that
// holds another format the next time, a format cut before that failed, more formats than are
// kept, and a format too long to keep must all read as their text says.
TEST(ReadEngine, FormatsCutOnceReadByTheirText) {
    // The format lives in a writable array, so the second call passes the same address with
    // different text. Reading 34 there shows the format was cut anew from its text.
    char format[16] = "%d";
    int value = 0;
    CFakeBuffer first("12,34");
    EXPECT_EQ(ScanWith(first, nullptr, format, &value), MORE);
    EXPECT_EQ(value, 12);
    // "%%" writes one "%", so the array now holds ",%d".
    std::snprintf(format, sizeof format, ",%%d");
    EXPECT_EQ(ScanWith(first, nullptr, format, &value), S_OK);
    EXPECT_EQ(value, 34);
    // Run twice, so a format whose cut failed must also fail the second time, not be read as a cut
    // that succeeded.
    for (int round = 0; round < 2; ++round) {
        CFakeBuffer bad("7");
        EXPECT_EQ(ScanWith(bad, nullptr, "%d%q", &value), E_UNEXPECTED);
    }
    // 300 distinct formats, run twice. In round 0 every expected value is 0 and in round 1 it is
    // i, so a result kept from the first round would be caught.
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 300; ++i) {
            const std::string text = "v" + std::to_string(i) + "=%d";
            CFakeBuffer buffer("v" + std::to_string(i) + "=" + std::to_string(i * round));
            ASSERT_EQ(ScanWith(buffer, nullptr, text.c_str(), &value), S_OK) << text;
            ASSERT_EQ(value, i * round) << text;
        }
    // A 600-character literal prefix makes a format too long to keep; both rounds must still read
    // their own digit.
    const std::string prefix(600, 'p');
    for (int round = 0; round < 2; ++round) {
        CFakeBuffer buffer(prefix + std::to_string(round));
        EXPECT_EQ(ScanWith(buffer, nullptr, (prefix + "%d").c_str(), &value), S_OK);
        EXPECT_EQ(value, round);
    }
}

// A blank in the format takes any run of white space, including none ("abx" and "a   bx" with "a
// b"). A trailing blank takes only one space here, leaving " b". A newline in the format takes
// "\t\r\n". A mismatch keeps what was read so far ("axc" leaves "c").
TEST(ReadEngine, Literals) {
    struct Case {
        const char* reply;
        const char* format;
        HRESULT hr;
        const char* rest;
    } cases[] = {
        {"%x", "%%", MORE, "x"},
        {"%dx", "%%d", MORE, "x"},
        {"abx", "a b", MORE, "x"},
        {"a bx", "a b", MORE, "x"},
        {"a   bx", "a b", MORE, "x"},
        {"a  b", "a ", MORE, " b"},
        {"abx", "a ", MORE, "bx"},
        {"axc", "abc", E_UNEXPECTED, "c"},
        {"a\t\r\nbx", "a\nb", MORE, "x"},
        // A reply that ends inside the literal does not match it, unless only white space of
        // the literal is left.
        {"ab", "abc", E_UNEXPECTED, ""},
        {"ab", "ab \n", S_OK, ""},
        {"ab", "a b", S_OK, ""},
        {"a", "a b", E_UNEXPECTED, ""},
        {"50", "50%%", E_UNEXPECTED, ""},
        {"50%", "50%%", S_OK, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.reply);
        // The cases pass no arguments, since the formats hold only literals.
        CFakeBuffer buffer(c.reply);
        EXPECT_EQ(ScanWith(buffer, nullptr, c.format), c.hr);
        EXPECT_EQ(buffer.Rest(), c.rest);
    }
}

TEST(ReadEngine, StopsAtTheEndOfTheReply) {
    // A reply that ends before a directive that stores a value could read it does not match
    // the format; the later target is untouched and the next reply is not touched either.
    CFakeBuffer buffer("12");
    buffer.AddReply("34");
    int a = 0, b = -1;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%d%d", &a, &b), E_UNEXPECTED);
    EXPECT_EQ(a, 12);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(buffer.ReadsPastEnd(), 0);

    // Directives that store nothing, and white space, may be left over.
    for (const char* format : {"%d%*d", "%d %*s\n", "%d%*t", "%d%{Coupling}*s"}) {
        SCOPED_TRACE(format);
        CFakeBuffer whole("12");
        CTestEnumFormatter enums;
        int value = 0;
        EXPECT_EQ(ScanWith(whole, &enums, format, &value), S_OK);
        EXPECT_EQ(value, 12);
    }
    // The second target is picked by the format's last letter: "%d%t" gets a CStringA, and the
    // other formats get the int second.
    for (const char* format : {"%d,%d", "%d%t", "%d%{Coupling}s"}) {
        SCOPED_TRACE(format);
        CFakeBuffer whole("12");
        CTestEnumFormatter enums;
        int value = 0;
        CStringA text;
        int second = -1;
        EXPECT_EQ(ScanWith(whole, &enums, format, &value,
                           std::string_view(format).ends_with("t") ? static_cast<void*>(&text)
                                                                   : static_cast<void*>(&second)),
                  E_UNEXPECTED);
        EXPECT_EQ(second, -1);
    }
}

// MORE because " rest" is still left after the last directive; "%$Cs" stops at the blank.
TEST(ReadEngine, MoreDataWhenAllDirectivesRan) {
    CFakeBuffer buffer("7,ON rest");
    int code = 0;
    CStringA word;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%d,%$Cs", &code, &word), MORE);
    EXPECT_EQ(code, 7);
    EXPECT_STREQ(word, "ON");
}

// "%$Ct" takes everything left, so the quote marks stay part of the stored text.
TEST(ReadEngine, ErrorQueryReply) {
    CFakeBuffer buffer("-113,\"Undefined header\"");
    int code = 0;
    CStringA text;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%d,%$Ct", &code, &text), S_OK);
    EXPECT_EQ(code, -113);
    EXPECT_STREQ(text, "\"Undefined header\"");
}

// ParsePrefix reads the "*", width and "#" parts of a directive: it sets suppress, writes the
// width, or -1 if there is none, and removes "*" from the text ("%*5d" becomes "%5d"). The "@H12"
// form gives width 12. A null suppress pointer is refused.
TEST(ReadEngine, ParsePrefix) {
    CStringA d("% *#[#,]");
    int width = 7;
    int* countPointer = nullptr;
    bool suppress = false;
    auto run = [&](VaList* list) {
        return CFormattedIo::ParsePrefix(d, list, &suppress, nullptr, &countPointer, nullptr);
    };
    // Without an argument list the "#" has no value.
    EXPECT_EQ(run(nullptr), E_INVALIDARG);
    d = "%*5d";
    EXPECT_EQ(CFormattedIo::ParsePrefix(d, nullptr, &suppress, &width, nullptr, nullptr), S_OK);
    EXPECT_TRUE(suppress);
    EXPECT_EQ(width, 5);
    EXPECT_STREQ(d, "%5d");
    d = "%@H12d";
    EXPECT_EQ(CFormattedIo::ParsePrefix(d, nullptr, &suppress, &width, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, 12);
    d = "%d";
    EXPECT_EQ(CFormattedIo::ParsePrefix(d, nullptr, &suppress, &width, nullptr, nullptr), S_OK);
    EXPECT_EQ(width, -1);
    EXPECT_EQ(CFormattedIo::ParsePrefix(d, nullptr, nullptr, &width, nullptr, nullptr), E_POINTER);
}

// For a set, a "#" width of 5 takes four characters, and 4 is written back as the count. Inside
// the brackets "#" is only a member of the set, so "%7[#,]" takes no width argument and reads
// "#,#".
TEST(ReadEngine, HashOutsideAndInsideACharacterSet) {
    CFakeBuffer buffer("12345,x");
    int width = 5;
    char text[8] = {};
    EXPECT_EQ(ScanWith(buffer, nullptr, "%#[^,]", &width, text), MORE);
    EXPECT_STREQ(text, "1234");
    EXPECT_EQ(width, 4);

    CFakeBuffer set("#,#xy");
    char members[8] = {};
    EXPECT_EQ(ScanWith(set, nullptr, "%7[#,]", members), MORE);
    EXPECT_STREQ(members, "#,#");
    EXPECT_EQ(set.Rest(), "xy");
}

// ---- strings ----

struct StringCase {
    const char* reply;
    const char* format;
    HRESULT hr;
    const char* value;
    const char* rest;
};

// Every reply is followed by "NEXT", and each target starts as "old", so a case shows both what
// was stored and whether the read ran on into the next reply.
void RunCStringCases(std::initializer_list<StringCase> cases) {
    for (const StringCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.reply);
        CFakeBuffer buffer(c.reply);
        buffer.AddReply("NEXT");
        CStringA value("old");
        EXPECT_EQ(ScanWith(buffer, nullptr, c.format, &value), c.hr);
        EXPECT_STREQ(value, c.value);
        EXPECT_EQ(buffer.Rest(), c.rest);
        EXPECT_EQ(buffer.ReadsPastEnd(), 0);
    }
}

// For "$C" words a width of 3 stores two characters and drops the rest of the word and its
// trailing blanks ("ABCDEF GH" leaves "GH"). A tab does not end a word. "T" keeps the newline and
// stops after it, and "%5$Ct" stores "rest". An empty set match is no failure: ",CD" gives "" with
// MORE. A trailing "-" in a set is a member.
TEST(ReadString, CStringTargets) {
    RunCStringCases({
        {"  ON OFF", "%$Cs", MORE, "ON", " OFF"},
        {"ABCDEF GH", "%3$Cs", MORE, "AB", "GH"},
        {"ABCDEF   GH", "%3$Cs", MORE, "AB", "GH"},
        {"A\tB", "%$Cs", S_OK, "A\tB", ""},
        {"line one\nline two", "%$CT", MORE, "line one\n", "line two"},
        {"rest of it", "%$Ct", S_OK, "rest of it", ""},
        {"rest of it", "%5$Ct", S_OK, "rest", ""},
        {"ON ", "%$Cs", S_OK, "ON", ""},
        {"AB,CD", "%$C[^,]", MORE, "AB", ",CD"},
        {",CD", "%$C[^,]", MORE, "", ",CD"},
        {"1234567", "%5$C[0-9]", MORE, "12345", "67"},
        {"abc-9z", "%$C[a-c-]", MORE, "abc-", "9z"},
        {"zz", "%$C[^a-y]", S_OK, "zz", ""},
    });
}

// The second "%$Cs" skips the blank left by the first, so two words next to each other need no
// blank in the format.
TEST(ReadString, WordsFollowEachOther) {
    CFakeBuffer buffer("  ON OFF");
    CStringA a, b;
    EXPECT_EQ(ScanWith(buffer, nullptr, "%$Cs%$Cs", &a, &b), S_OK);
    EXPECT_STREQ(a, "ON");
    EXPECT_STREQ(b, "OFF");
}

TEST(ReadString, CharBuffersAreBoundedByTheWidth) {
    // The buffer is filled with '#' beforehand, so the string comparison also checks that a
    // terminator was written at index 9.
    CFakeBuffer buffer(std::string(20, 'w') + "  next");
    int width = 10;
    char text[10];
    std::memset(text, '#', sizeof text);
    EXPECT_EQ(ScanWith(buffer, nullptr, "%#s", &width, text), MORE);
    // A "#" width of 10 stores nine characters plus a terminator and writes 9 back. The remaining
    // 'w's and the blanks up to "next" are dropped.
    EXPECT_EQ(std::string(text), std::string(9, 'w'));
    EXPECT_EQ(width, 9);
    EXPECT_EQ(buffer.Rest(), "next");

    // Without a width nothing bounds a caller's buffer: refused before anything is read.
    CFakeBuffer unbounded(std::string(5000, 'x'));
    char small[16];
    // The same buffer serves every format; ReadCalls staying 0 shows that each was refused before
    // any read.
    for (const char* format : {"%s", "%t", "%T", "%[a-z]"}) {
        SCOPED_TRACE(format);
        EXPECT_EQ(ScanWith(unbounded, nullptr, format, small), E_UNEXPECTED);
        EXPECT_EQ(unbounded.ReadCalls(), 0);
    }
    // Suppressed, there is no buffer to overrun.
    EXPECT_EQ(ScanWith(unbounded, nullptr, "%*s"), S_OK);
    EXPECT_EQ(unbounded.Rest(), "");

    // Here a set width of 5 stores five digits, while the "#" width of 5 for a set stored four.
    char setText[8];
    CFakeBuffer digits("1234567");
    EXPECT_EQ(ScanWith(digits, nullptr, "%5[0-9]", setText), MORE);
    EXPECT_STREQ(setText, "12345");
}

// "$B" stores UTF-8 text as a BSTR and replaces the string the target held, which is freed
// afterwards.
TEST(ReadString, BstrTargetReplacesTheOldString) {
    CFakeBuffer buffer("h\xC3\xA9llo world");
    BSTR value = SysAllocStringUtf8("old");
    EXPECT_EQ(ScanWith(buffer, nullptr, "%$Bs", &value), MORE);
    EXPECT_EQ(BstrToUtf8(value), "h\xC3\xA9llo");
    SysFreeString(value);

    // A set that holds "$B" selects a BSTR as well.
    CFakeBuffer set("B$xy");
    BSTR fromSet = nullptr;
    EXPECT_EQ(ScanWith(set, nullptr, "%[$B]", &fromSet), MORE);
    EXPECT_EQ(BstrToUtf8(fromSet), "B$");
    SysFreeString(fromSet);

    // When the buffer fails, the old BSTR stays in place and is still valid to free.
    CFakeBuffer failing("abc");
    failing.FailAfter(1, CFakeBuffer::kTimeout);
    BSTR kept = SysAllocStringUtf8("kept");
    EXPECT_EQ(ScanWith(failing, nullptr, "%$Bs", &kept), CFakeBuffer::kTimeout);
    EXPECT_EQ(BstrToUtf8(kept), "kept");
    SysFreeString(kept);
    // A string target keeps its text too: no partial reply is handed back.
    CFakeBuffer failingToo("abc");
    failingToo.FailAfter(1, CFakeBuffer::kTimeout);
    CStringA text("kept");
    EXPECT_EQ(ScanWith(failingToo, nullptr, "%$Ct", &text), CFakeBuffer::kTimeout);
    EXPECT_STREQ(text.GetString(), "kept");
}

TEST(ReadString, NullTargets) {
    // Every one of these formats refuses a null target before reading anything, so "abc" stays
    // whole. The number and enumeration readers instead read the text first.
    for (const char* format : {"%$Bs", "%$Cs", "%5s", "%c", "%5[a-z]"}) {
        SCOPED_TRACE(format);
        CFakeBuffer buffer("abc");
        EXPECT_EQ(ScanWith(buffer, nullptr, format, nullptr), E_INVALIDARG);
        EXPECT_EQ(buffer.Rest(), "abc");
    }
}

// "%c" does not skip blanks, so c takes ' '. "%3c" fills three characters with no terminator,
// which is why a three-byte array is enough.
TEST(ReadChar, Characters) {
    CFakeBuffer buffer(" xyzw");
    char c = 0;
    char three[3];
    EXPECT_EQ(ScanWith(buffer, nullptr, "%c%3c", &c, three), MORE);
    EXPECT_EQ(c, ' ');
    EXPECT_EQ(std::string(three, 3), "xyz");

    CFakeBuffer shortReply("ab");
    shortReply.AddReply("NEXT");
    // A "#c" width of 4 with only two characters left stores 2 in count and succeeds, without
    // reading the next reply.
    int count = 4;
    char four[4] = {};
    EXPECT_EQ(ScanWith(shortReply, nullptr, "%#c", &count, four), S_OK);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(std::string(four, 2), "ab");
    EXPECT_EQ(shortReply.ReadsPastEnd(), 0);

    CFakeBuffer dropped("abcdef");
    // "*" with "%4c" drops four characters and needs no argument.
    EXPECT_EQ(ScanWith(dropped, nullptr, "%*4c"), MORE);
    EXPECT_EQ(dropped.Rest(), "ef");
}

// FIELD_QUOTES keeps stop characters inside quotes, and FIELD_STRIP_QUOTES also removes the quote
// marks. FIELD_DROP_STOP takes the stop character, and FIELD_KEEP_STOP adds it to the value. With
// max 3 and no flags, reading ends after "abc" and stop holds 'c'. FIELD_DISCARD_REST drops the
// text up to and including the stop.
TEST(ReadField, QuotesAndStopCharacters) {
    struct Case {
        const char* reply;
        int max;
        const char* stops;
        unsigned flags;
        const char* value;
        char stop;
        const char* rest;
    } cases[] = {
        {"\"a,b\",c", -1, ",", CFormattedIo::FIELD_QUOTES, "\"a,b\"", ',', ",c"},
        {"\"a,b\",c", -1, ",", CFormattedIo::FIELD_QUOTES | CFormattedIo::FIELD_STRIP_QUOTES, "a,b",
         ',', ",c"},
        {"x'y,z',c", -1, ",", CFormattedIo::FIELD_QUOTES, "'y,z'", ',', ",c"},
        {"ab,c", -1, ",", CFormattedIo::FIELD_DROP_STOP, "ab", ',', "c"},
        {"ab\ncd", -1, "\n", CFormattedIo::FIELD_KEEP_STOP, "ab\n", '\n', "cd"},
        {"abcdef,g", 3, ",", 0, "abc", 'c', "def,g"},
        {"abcdef,g", 3, ",", CFormattedIo::FIELD_DISCARD_REST, "abc", ',', "g"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        CFakeBuffer buffer(c.reply);
        CStringA value;
        char stop = 'Z';
        HRESULT hr = CFormattedIo::ReadField(&buffer, c.max, nullptr, c.stops, nullptr, c.flags,
                                             &value, &stop);
        EXPECT_TRUE(SUCCEEDED(hr));
        EXPECT_STREQ(value, c.value);
        // stop is compared only when more data was left, the case in which it reports a character.
        if (hr == MORE) {
            EXPECT_EQ(stop, c.stop);
        }
        EXPECT_EQ(buffer.Rest(), c.rest);
    }
    char buffer[4];
    CFakeBuffer reply("abc");
    // ReadFieldChars refuses a raw char buffer when max is -1, since nothing bounds how much it
    // would write.
    EXPECT_EQ(
        CFormattedIo::ReadFieldChars(&reply, -1, nullptr, nullptr, nullptr, 0, buffer, nullptr),
        E_INVALIDARG);
}

// ParseCharSet turns "%[a-cx]" into a membership test; IsStopChar is then true for non-members
// like 'd' and false for '\0'. A single negated character, "%[^,]", becomes the stop string ","
// with no set. A directive that is not a set is refused.
TEST(ReadField, StopTests) {
    CFormattedIo::CharSetTest set;
    char stop[2];
    bool hasSet = false;
    ASSERT_EQ(CFormattedIo::ParseCharSet("%[a-cx]", stop, &set, &hasSet), S_OK);
    EXPECT_TRUE(hasSet);
    EXPECT_FALSE(CFormattedIo::IsStopChar('b', nullptr, &set));
    EXPECT_TRUE(CFormattedIo::IsStopChar('d', nullptr, &set));
    EXPECT_FALSE(CFormattedIo::IsStopChar('\0', nullptr, &set));
    EXPECT_TRUE(CFormattedIo::IsStopChar('\0', " ", nullptr));
    EXPECT_FALSE(CFormattedIo::IsStopChar('\0', nullptr, nullptr));
    ASSERT_EQ(CFormattedIo::ParseCharSet("%[^,]", stop, &set, &hasSet), S_OK);
    EXPECT_FALSE(hasSet);
    EXPECT_STREQ(stop, ",");
    EXPECT_EQ(CFormattedIo::ParseCharSet("%s", stop, &set, &hasSet), E_INVALIDARG);
}

// ---- enumerations ----

struct EnumCase {
    const char* reply;
    const char* format;
    HRESULT hr;
    int value;
    const char* rest;
};

// "%{Coupling}s" stops at the comma, while "%{Long}s" takes "EDGE,AC" whole because that table
// holds it. A failed keyword is still taken: ";x" leaves "x". "[A-Z]" does not skip leading
// blanks. "Qs" needs quote marks and removes them, while "qs" fails on a quoted "AC". An unknown
// type takes nothing.
TEST(ReadEnum, Keywords) {
    CTestEnumFormatter formatter;
    EnumCase cases[] = {
        {"EDGE,AC", "%{Coupling}s", MORE, 2, ",AC"},
        {"EDGE,AC", "%{Long}s", S_OK, 1, ""},
        {"EDGE,AC;x", "%{Long}s", CTestEnumFormatter::kUnknownKeyword, -7, "x"},
        {"  EDGE", "%{Coupling}s", S_OK, 2, ""},
        {"  EDGE", "%{Coupling}[A-Z]", CTestEnumFormatter::kUnknownKeyword, -7, "  EDGE"},
        {"DC x", "%{ Coupling }[A-Z]", MORE, 1, " x"},
        {"\"EDGE\"", "%{Coupling}Qs", S_OK, 2, ""},
        {"EDGE", "%{Coupling}Qs", CTestEnumFormatter::kUnknownKeyword, -7, ""},
        {"\"AC\"", "%{Coupling}qs", CTestEnumFormatter::kUnknownKeyword, -7, ""},
        {"DC AC", "%{Coupling}10s", MORE, 1, " AC"},
        {"XYZ", "%{Unknown}s", CTestEnumFormatter::kUnknownKeyword, -7, "XYZ"},
    };
    for (const EnumCase& c : cases) {
        SCOPED_TRACE(std::string(c.format) + " <- " + c.reply);
        CFakeBuffer buffer(c.reply);
        // -7 stays in place on failure, so a case can show that nothing was stored.
        int value = -7;
        EXPECT_EQ(ScanWith(buffer, &formatter, c.format, &value), c.hr);
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(buffer.Rest(), c.rest);
    }
}

// The VARIANT_BOOL target must get only 16 bits. The guard next to it keeps 0x5555, and the
// lower-case type name finds the same table.
TEST(ReadEnum, VariantBoolWritesSixteenBits) {
    CTestEnumFormatter formatter;
    for (const char* format : {"%{VARIANT_BOOL}s", "%{variant_bool}s"}) {
        CFakeBuffer buffer("ON");
        struct {
            VARIANT_BOOL value = 0;
            short guard = 0x5555;
        } target;
        EXPECT_EQ(ScanWith(buffer, &formatter, format, &target.value), S_OK);
        EXPECT_EQ(target.value, -1);
        EXPECT_EQ(target.guard, 0x5555);
    }
}

TEST(ReadEnum, SuppressCountAndNulls) {
    CTestEnumFormatter formatter;
    CFakeBuffer buffer("AC DC");
    int value = 0;
    // "*" drops "AC" without taking an argument, so value receives DC's 1.
    EXPECT_EQ(ScanWith(buffer, &formatter, "%{Coupling}*s %{Coupling}s", &value), S_OK);
    EXPECT_EQ(value, 1);

    CFakeBuffer counted("EDGE");
    int count = 0;
    // "#" with an enumeration writes the keyword's length: 4 for "EDGE".
    EXPECT_EQ(ScanWith(counted, &formatter, "%{Coupling}#s", &count, &value), S_OK);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(value, 2);

    CFakeBuffer noFormatter("AC");
    // Without a formatter the directive is refused before anything is read, so "AC" stays whole.
    EXPECT_EQ(ScanWith(noFormatter, nullptr, "%{Coupling}s", &value), E_INVALIDARG);
    EXPECT_EQ(noFormatter.Rest(), "AC");

    CFakeBuffer nullTarget("AC x");
    // A null target is found only after the keyword is taken, leaving " x".
    EXPECT_EQ(ScanWith(nullTarget, &formatter, "%{Coupling}s", nullptr), E_INVALIDARG);
    EXPECT_EQ(nullTarget.Rest(), " x");
}

} // namespace
} // namespace qv::test
