// Client strings made safe for commands, and the measurement definitions read and written.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "scope/ServiceText.h"

namespace qv::testing {
namespace {

// Checked quoting wraps the text in double quotes and yields a value that compares to a string;
// even the empty string becomes a pair of quotes.
TEST(ServiceText, QuotesClientStringsTheScpiWay) {
    EXPECT_EQ(QuoteScpiStringChecked("setup1"), "\"setup1\"");
    EXPECT_EQ(QuoteScpiStringChecked(""), "\"\"");
    // A quote cannot end the string: it is doubled, so ';' and the rest stay inside.
    EXPECT_EQ(QuoteScpiStringChecked("a\";*RST;\"b"), "\"a\"\";*RST;\"\"b\"");
    // Control characters are refused rather than escaped, so the result holds no value and tests
    // false.
    for (const char* unsafe : {"a\nb", "a\rb", "tab\there", "\x7f"})
        EXPECT_FALSE(QuoteScpiStringChecked(unsafe)) << unsafe;
}

// Each text is checked against all three forms. A state register is one to three unsigned digits;
// a date is exactly three comma-separated integers, with spaces only after the commas; a time has
// that shape with a last field that may be fractional, so every valid date here is also a time.
TEST(ServiceText, UnquotedValuesMustHaveTheirForm) {
    struct {
        const char* text;
        bool registerOk, dateOk, timeOk;
    } cases[] = {
        {"0", true, false, false},
        {"123", true, false, false},
        {"1234", false, false, false},
        {"", false, false, false},
        {"1;*RST", false, false, false},
        {"-1", false, false, false},
        {"2009, 03, 14", false, true, true},
        {"2009,3,14", false, true, true},
        {"12, 00, 00.000", false, false, true},
        {"12, 00, 05.", false, false, true},
        {"2009, 03, 14; *RST", false, false, false},
        {"2009, 03, 14\n*RST", false, false, false},
        {"2009, 03", false, false, false},
        {"2009, 03, 14, 1", false, false, false},
        {" 2009, 03, 14", false, false, false},
        {"12, 00.5, 00", false, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsStateRegister(c.text), c.registerOk) << c.text;
        EXPECT_EQ(IsDateText(c.text), c.dateOk) << c.text;
        EXPECT_EQ(IsTimeText(c.text), c.timeOk) << c.text;
    }
}

// RIS parses as slope 0 and FALL as 1, and the reply's trailing line feed is tolerated. Formatting
// prepends ":MEAS:DEF " and leaves out the line feed.
TEST(ServiceText, DelayDefinitions) {
    const auto d = ParseDelayDefinition("DELT,RIS,1,MIDD,FALL,2,MIDD\n");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->slope1, 0);
    EXPECT_EQ(d->occurrence1, 1);
    EXPECT_EQ(d->slope2, 1);
    EXPECT_EQ(d->occurrence2, 2);
    EXPECT_EQ(FormatDelayDefinition(*d), ":MEAS:DEF DELT,RIS,1,MIDD,FALL,2,MIDD");
    for (const char* garbled :
         {"", "DELT", "DELT,EITH,1,MIDD,RIS,1,MIDD", "DELT,RIS,x,MIDD,RIS,1,MIDD",
          "DELT,RIS,1,MIDD,RIS", "THR,RIS,1,MIDD,RIS,1,MIDD"})
        EXPECT_FALSE(ParseDelayDefinition(garbled)) << garbled;
    // Formatting refuses a slope outside 0 and 1 on either edge.
    EXPECT_FALSE(FormatDelayDefinition({.slope1 = 2}));
    EXPECT_FALSE(FormatDelayDefinition({.slope2 = -1}));
}

TEST(ServiceText, ReferenceLevels) {
    const auto standard = ParseReferenceLevels("THR,STAN,ALL");
    ASSERT_TRUE(standard);
    EXPECT_EQ(standard->mode, 0);
    EXPECT_EQ(standard->low, 10.0);
    EXPECT_EQ(standard->mid, 50.0);
    EXPECT_EQ(standard->high, 90.0);

    // Spaces around fields are tolerated and the empty field is skipped, so 2.5, 1.5 and 0.5 fill
    // high, mid and low in that order.
    const auto absolute = ParseReferenceLevels("THR, ABS, 2.5,,1.5, 0.5 ");
    ASSERT_TRUE(absolute);
    EXPECT_EQ(absolute->mode, 1);
    EXPECT_EQ(absolute->high, 2.5);
    EXPECT_EQ(absolute->mid, 1.5);
    EXPECT_EQ(absolute->low, 0.5);

    for (const char* garbled : {"", "THR,PERC,90,50", "THR,RATIO,90,50,10", "THR,PERC,90,x,10",
                                "THR,PERC,90,50,10,5", "THR,PERC,nan,50,10"})
        EXPECT_FALSE(ParseReferenceLevels(garbled)) << garbled;

    // Every digit the caller gave reaches the instrument.
    EXPECT_EQ(FormatReferenceLevels({.mode = 0, .low = 12.3456789, .mid = 50, .high = 90.1}),
              ":MEAS:DEF THR,PERC,90.1,50,12.3456789");
    // Mode 2 has no keyword, and an infinite or NaN level cannot be written, so each of these
    // yields nothing.
    EXPECT_FALSE(FormatReferenceLevels({.mode = 2}));
    EXPECT_FALSE(FormatReferenceLevels({.high = std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(FormatReferenceLevels({.low = std::nan("")}));
}

} // namespace
} // namespace qv::testing
