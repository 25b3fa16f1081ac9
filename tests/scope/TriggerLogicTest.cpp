// The pure logic of the pattern, state, width and TV triggers: keywords and bits, reply fields,
// the command rows per model, the width range reply and the TV line numbering.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scope/TriggerLogic.h"

namespace qv::testing {
namespace {

// LogicKeyword takes pattern, mask, then bit: a clear mask bit gives DONT whatever the pattern,
// and a set one gives HIGH or LOW from the pattern bit, e.g. pattern 0x1 with mask 0x1 at bit 0 is
// HIGH.
TEST(TriggerLogic, KeywordFollowsMaskThenPattern) {
    EXPECT_STREQ(LogicKeyword(0x1, 0x0, 0), "DONT");
    EXPECT_STREQ(LogicKeyword(0x1, 0x1, 0), "HIGH");
    EXPECT_STREQ(LogicKeyword(0x0, 0x1, 0), "LOW");
    EXPECT_STREQ(LogicKeyword(0x10, 0x10, kExternalInputBit), "HIGH");
    // Bit 15 is the top bit of a 16-bit word; a set mask with a clear pattern there still reads
    // LOW.
    EXPECT_STREQ(LogicKeyword(0x0, 0x8000, 15), "LOW");
}

// Every input's keyword read back gives the bits it was written from, for each of the sixteen
// bits a word has inputs for.
TEST(TriggerLogic, LevelsRoundTripForEveryBit) {
    // 16 bits times two mask values times two pattern values makes 64 round trips, each through
    // the same bit position on both sides.
    for (int bit = 0; bit < 16; ++bit)
        for (LONG m : {0, 1})
            for (LONG p : {0, 1}) {
                const LONG mask = m << bit;
                const LONG pattern = p << bit;
                LONG readMask = 0;
                LONG readPattern = 0;
                ASSERT_TRUE(ParseLogicLevel(LogicKeyword(pattern, mask, bit), &readMask,
                                            &readPattern, bit));
                EXPECT_EQ(readMask, mask) << bit;
                // A DONT input carries no pattern, so a pattern bit written without its mask reads
                // back as 0; for example, mask 0 and pattern 1 at bit 3 reads back as pattern 0.
                EXPECT_EQ(readPattern, m ? pattern : 0) << bit;
            }
}

// The clock edges read as a taking-part input that is not high; anything else is no level and
// changes nothing.
TEST(TriggerLogic, UnknownLevelIsRefused) {
    struct Case {
        const char* field;
        bool known;
        LONG mask;
        LONG pattern;
    };
    // At bit 2 a taking-part input is 4 (1 << 2); matching is case-sensitive and takes no prefix,
    // so "high", "H" and "DO" are refused with both words left at 0.
    const Case cases[] = {{"HIGH", true, 4, 4}, {"LOW", true, 4, 0},   {"DONT", true, 0, 0},
                          {"RIS", true, 4, 0},  {"FALL", true, 4, 0},  {"HOLD", false, 0, 0},
                          {"", false, 0, 0},    {"high", false, 0, 0}, {"H", false, 0, 0},
                          {"DO", false, 0, 0}};
    for (const Case& c : cases) {
        LONG mask = 0;
        LONG pattern = 0;
        EXPECT_EQ(ParseLogicLevel(c.field, &mask, &pattern, 2), c.known) << c.field;
        EXPECT_EQ(mask, c.mask) << c.field;
        EXPECT_EQ(pattern, c.pattern) << c.field;
    }
}

TEST(TriggerLogic, InputBitsPerModel) {
    // The external input adds 0x10 for both two- and four-channel models, above the channel bits
    // 0x3 or 0xF.
    EXPECT_EQ(AnalogInputBits(2, false), 0x3);
    EXPECT_EQ(AnalogInputBits(2, true), 0x13);
    EXPECT_EQ(AnalogInputBits(4, false), 0xF);
    EXPECT_EQ(AnalogInputBits(4, true), 0x1F);
    EXPECT_EQ(DigitalInputBits(0), 0);
    // The digital inputs are the low n bits, so 15 inputs give 0x7FFF and 0 give no bits.
    EXPECT_EQ(DigitalInputBits(8), 0xFF);
    EXPECT_EQ(DigitalInputBits(15), 0x7FFF);
    EXPECT_EQ(DigitalInputBits(16), 0xFFFF);
}

// Copies only the first f.takes fields into strings, so a test can compare what was taken as one
// vector.
std::vector<std::string> TakenFields(std::string_view reply, int max) {
    const ReplyFields f = TakeFields(reply, max);
    std::vector<std::string> out;
    for (int i = 0; i < f.takes; ++i)
        out.emplace_back(f.field[static_cast<size_t>(i)]);
    return out;
}

TEST(TriggerLogic, FieldsAreTakenUpToTheLimit) {
    using V = std::vector<std::string>;
    EXPECT_EQ(TakenFields("HIGH;LOW", 5), (V{"HIGH", "LOW"}));
    // Spaces around a field are trimmed, a trailing semicolon yields one more empty field, and an
    // empty reply still yields one empty field.
    EXPECT_EQ(TakenFields(" HIGH ; LOW ;", 5), (V{"HIGH", "LOW", ""}));
    EXPECT_EQ(TakenFields("DONT", 5), (V{"DONT"}));
    EXPECT_EQ(TakenFields("", 5), (V{""}));
    // Fields past the limit are dropped: six fields with a limit of 5 keep A to E.
    EXPECT_EQ(TakenFields("A;B;C;D;E;F", 5), (V{"A", "B", "C", "D", "E"}));
    EXPECT_EQ(TakenFields("1;2;3;4;5;6;7;8;9;10", 8).size(), 8u);
}

TEST(TriggerLogic, CommandRowsFollowTheModel) {
    // Without the external input, the field count equals the channel count; with it, EXT is
    // written and queried after the channels.
    EXPECT_EQ(AnalogLogicCommandsFor(2, false).fields, 2);
    EXPECT_STREQ(AnalogLogicCommandsFor(2, true).write,
                 ":TRIG:ADV:PATT:LOG CHAN1,%s;LOG CHAN2,%s;LOG EXT,%s");
    EXPECT_STREQ(AnalogLogicCommandsFor(4, true).query,
                 ":TRIG:ADV:PATT:LOG? CHAN1;LOG? CHAN2;LOG? CHAN3;LOG? CHAN4;LOG? EXT");
    EXPECT_EQ(AnalogLogicCommandsFor(4, false).fields, 4);
    EXPECT_STREQ(ClearAllLogic(2, false, 0), "LOG CHAN1,DONT;LOG CHAN2,DONT");
    // Sixteen digital inputs add one range entry "(@0:15)" after the analog ones; with 0 digital
    // inputs none is added.
    EXPECT_STREQ(ClearAllLogic(4, true, 16), "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG CHAN3,DONT;LOG "
                                             "CHAN4,DONT;LOG EXT,DONT;LOG (@0:15),DONT");
    EXPECT_STREQ(ClearAllLogic(2, true, 16),
                 "LOG CHAN1,DONT;LOG CHAN2,DONT;LOG EXT,DONT;LOG (@0:15),DONT");
    // Index 1 gives a write that covers DIG15, and index 0 a query that covers DIG7.
    EXPECT_NE(std::string(DigitalLogicWrite(1)).find("LOG DIG15,%s"), std::string::npos);
    EXPECT_NE(std::string(DigitalLogicQuery(0)).find("LOG? DIG7"), std::string::npos);
}

// Only a range reads as thresholds; whatever else the instrument answers leaves them alone.
TEST(TriggerLogic, WidthRangeNeedsARange) {
    // Starting at -1 lets each refusal below show that neither threshold was written.
    double low = -1;
    double high = -1;
    ASSERT_TRUE(ParseWidthRange("RANG,2e-06,3E-6", &low, &high));
    EXPECT_DOUBLE_EQ(low, 2e-6);
    EXPECT_DOUBLE_EQ(high, 3e-6);
    // Spaces around each field, a leading plus and an upper-case exponent are all accepted.
    ASSERT_TRUE(ParseWidthRange(" RANG , +1.5E-05 , 2e-5 ", &low, &high));
    EXPECT_DOUBLE_EQ(low, 1.5e-5);
    for (const char* bad : {"ENT", "EXIT", "RANG", "RANG,1e-6", "RANG,x,2e-6", "RANG,1e-6,",
                            "RANG,1e-6,2e-6,3e-6", "ENT,1e-6,2e-6", "RANG,1e-6,2e-6s"}) {
        low = high = -1;
        EXPECT_FALSE(ParseWidthRange(bad, &low, &high)) << bad;
        EXPECT_EQ(low, -1) << bad;
        EXPECT_EQ(high, -1) << bad;
    }
}

TEST(TriggerLogic, StateClockPositions) {
    // Positions count from zero, so CHAN2 is 1, and EXT comes after the channels: 4 on a
    // four-channel model and 2 on a two-channel one; -1 means no analog clock.
    EXPECT_EQ(StateAnalogClockPosition("CHAN2", 4, true), 1);
    EXPECT_EQ(StateAnalogClockPosition("EXT", 4, true), 4);
    EXPECT_EQ(StateAnalogClockPosition("EXT", 2, true), 2);
    EXPECT_EQ(StateAnalogClockPosition("EXT", 4, false), -1);
    EXPECT_EQ(StateAnalogClockPosition("DIG5", 4, true), -1);
    EXPECT_EQ(StateDigitalClockBit("DIG5"), 5);
    EXPECT_EQ(StateDigitalClockBit("DIG15"), 15);
    EXPECT_EQ(StateDigitalClockBit("CHAN1"), -1);
    // The query leaves out the clock's own input: position 1 drops CHAN2, position 4 drops EXT,
    // and -1 drops nothing.
    EXPECT_EQ(BuildStateLogicQuery(4, 1, true),
              ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN3;LOG? CHAN4;LOG? EXT");
    EXPECT_EQ(BuildStateLogicQuery(4, 4, true),
              ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN2;LOG? CHAN3;LOG? CHAN4");
    EXPECT_EQ(BuildStateLogicQuery(2, -1, false), ":TRIG:ADV:STAT:LOG? CHAN1;LOG? CHAN2");
}

// The edges of each field for both standards, both ways.
TEST(TriggerLogic, TvLinesAtTheEdgesOfEachField) {
    struct Case {
        LONG standard;
        LONG line;
        int field;
        LONG sent;
    };
    // For standard 1, field 2 numbers its lines from 264 minus 263, so 264 is sent as 1 and 525 as
    // 262; standard 2 sends the whole-frame number in either field.
    const Case cases[] = {{1, 1, 1, 1},     {1, 263, 1, 263}, {1, 264, 2, 1},
                          {1, 525, 2, 262}, {2, 1, 1, 1},     {2, 313, 1, 313},
                          {2, 314, 2, 314}, {2, 400, 2, 400}, {2, 625, 2, 625}};
    for (const Case& c : cases) {
        const auto fl = TvLineToField(c.line, c.standard);
        ASSERT_TRUE(fl) << c.line;
        EXPECT_EQ(fl->field, c.field) << c.line;
        EXPECT_EQ(fl->line, c.sent) << c.line;
        EXPECT_EQ(TvLineFromField(c.field, c.sent, c.standard), c.line) << c.line;
    }
    for (LONG line : {0, -1, 526, 0x7FFFFFFF})
        EXPECT_FALSE(TvLineToField(line, 1)) << line;
    EXPECT_FALSE(TvLineToField(626, 2));
    EXPECT_TRUE(TvLineToField(600, 2));
    // Impossible read-backs: a field of its own, a line outside its field.
    EXPECT_FALSE(TvLineFromField(3, 1, 1));
    EXPECT_FALSE(TvLineFromField(1, 264, 1));
    EXPECT_FALSE(TvLineFromField(2, 263, 1));
    EXPECT_FALSE(TvLineFromField(2, 10, 2));
    EXPECT_FALSE(TvLineFromField(1, 0, 2));
    // The 625-line standard's field 2 starts at line 314 and ends at 625.
    EXPECT_FALSE(TvLineFromField(1, 314, 2));
    EXPECT_FALSE(TvLineFromField(2, 313, 2));
    EXPECT_EQ(TvLineFromField(2, 314, 2), 314);
    EXPECT_EQ(TvLineFromField(2, 625, 2), 625);
    EXPECT_FALSE(TvLineFromField(2, 626, 2));
    EXPECT_FALSE(TvLineFromField(2, 0x7FFFFFFF, 1));
    EXPECT_EQ(TvLineFromField(2, 10, 1), 273);
}

} // namespace
} // namespace qv::testing
