#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "vocabulary/EnumCommand.h"
#include "vocabulary/ModelTable.h"

namespace qv {
namespace {

enum TestEnum : int32_t { Zero = 0, One = 1, Two = 2, Three = 3 };

using Table = CEnumCommand<TestEnum>;
using Converter = CEnumCommandConverter<TestEnum>;

std::unique_ptr<Table> MakeTable(const char* key,
                                 std::initializer_list<CEnumCommandEntry<TestEnum>> e) {
    return std::make_unique<Table>(CStringA(key), e);
}

Converter MakeConverter(std::vector<std::unique_ptr<Table>> tables) {
    return Converter(std::move(tables));
}

template <class... T>
std::vector<std::unique_ptr<Table>> Tables(std::unique_ptr<T>... tables) {
    std::vector<std::unique_ptr<Table>> v;
    (v.push_back(std::move(tables)), ...);
    return v;
}

// Which table a converter picks for a model: each test table writes its own name for One.
CStringA Pick(const Converter& c, const char* model) {
    CStringA command = "<none>";
    c.ConvertToCommand(model, One, &command);
    return command;
}

TEST(EnumCommandEntry, KeepsTokensInOrder) {
    CEnumCommandEntry<TestEnum> entry(Two, {"TWO", "2", "DEUX"});
    EXPECT_EQ(entry.GetValue(), Two);
    ASSERT_EQ(entry.GetCount(), 3);
    EXPECT_EQ(entry.GetAt(1), "2");
    EXPECT_EQ(entry.GetFirstCommand(), "TWO");
    EXPECT_EQ(CEnumCommandEntry<TestEnum>(One, {}).GetFirstCommand(), "");
}

TEST(EnumCommand, LaterRowsWin) {
    // Value One is listed twice; token "X" stands in two rows.
    Table table("", {{One, {"A", "X"}}, {Two, {"B"}}, {One, {"C"}}, {Three, {"X"}}, {Zero, {}}});
    CStringA command;
    ASSERT_TRUE(table.GetCommand(One, &command));
    EXPECT_EQ(command, "C");
    TestEnum value = Zero;
    ASSERT_TRUE(table.GetValue("X", &value));
    EXPECT_EQ(value, Three);
    // The earlier row's other token still reads back.
    ASSERT_TRUE(table.GetValue("A", &value));
    EXPECT_EQ(value, One);
    // A row without a token writes the empty command; nothing reads back as it.
    command = "untouched";
    ASSERT_TRUE(table.GetCommand(Zero, &command));
    EXPECT_EQ(command, "");
    value = Two;
    EXPECT_FALSE(table.GetValue("", &value));
    EXPECT_EQ(value, Two);
    EXPECT_EQ(table.GetMaxCommandLength(), 1);
}

TEST(EnumCommandConverter, RepliesMustEqualATokenOnceTrimmed) {
    Converter c = MakeConverter(Tables(MakeTable("", {{One, {"DC"}}, {Two, {"GND"}}})));
    struct Case {
        const char* reply;
        bool converts;
    };
    const Case cases[] = {{"DC", true},     {"  DC\r\n", true}, {"\t\v\fDC ", true},
                          {"dc", false},    {"D C", false},     {"", false},
                          {" \r\n", false}, {"DCX", false},     {"GND\n", true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.reply);
        TestEnum value = Three;
        EXPECT_EQ(c.ConvertFromCommand("", k.reply, &value), k.converts);
        if (!k.converts) {
            EXPECT_EQ(value, Three);
        }
        int wide = 42;
        EXPECT_EQ(c.FromCommand("", k.reply, &wide), k.converts);
        if (!k.converts) {
            EXPECT_EQ(wide, 42);
        }
    }
    // A value without a row fails and leaves the command alone.
    CStringA command = "untouched";
    EXPECT_FALSE(c.ConvertToCommand("", Three, &command));
    EXPECT_FALSE(c.ToCommand("", 77, &command));
    EXPECT_EQ(command, "untouched");
    EXPECT_EQ(c.GetMaxCommandLength(), 3);
}

TEST(EnumCommandConverter, DefaultTableServesEveryModel) {
    Converter c = MakeConverter(Tables(MakeTable("", {{One, {"DEF"}}})));
    for (const char* model : {"", "QTP32004", "qtp32004", "no such model"})
        EXPECT_EQ(Pick(c, model), "DEF") << model;
}

TEST(EnumCommandConverter, PicksModelThenFamilyThenDefault) {
    // QTM01504 and QTM02254 are Merrow models; QTM01004 is OldMerrow.
    Converter c =
        MakeConverter(Tables(MakeTable("", {{One, {"DEF"}}}), MakeTable("Merrow", {{One, {"FAM"}}}),
                             MakeTable("QTM02254", {{One, {"MOD"}}})));
    EXPECT_EQ(Pick(c, "QTM01504"), "FAM");
    EXPECT_EQ(Pick(c, "QTM02254"), "MOD");
    EXPECT_EQ(Pick(c, "QTM01004"), "DEF");
    EXPECT_EQ(Pick(c, "Merrow"), "DEF"); // family names never stand in the map
    EXPECT_EQ(Pick(c, ""), "DEF");

    Converter noDefault = MakeConverter(Tables(MakeTable("Merrow", {{One, {"FAM"}}})));
    EXPECT_EQ(Pick(noDefault, "QTM01504"), "FAM");
    EXPECT_EQ(Pick(noDefault, "QTP32004"), "<none>");
    EXPECT_EQ(noDefault.FindCommandTable("QTP32004"), nullptr);
    TestEnum value = Zero;
    EXPECT_FALSE(noDefault.ConvertFromCommand("QTP32004", "FAM", &value));
}

TEST(EnumCommandConverter, RegistrationOrderDecidesBetweenModelAndFamily) {
    // A family table after a model's own table leaves that model on its own table ...
    Converter familyLast = MakeConverter(
        Tables(MakeTable("QTM01504", {{One, {"MOD"}}}), MakeTable("Merrow", {{One, {"FAM"}}})));
    EXPECT_EQ(Pick(familyLast, "QTM01504"), "MOD");
    EXPECT_EQ(Pick(familyLast, "QTM02254"), "FAM");
    // ... a model's table after the family's moves the model to it.
    Converter modelLast = MakeConverter(
        Tables(MakeTable("Merrow", {{One, {"FAM"}}}), MakeTable("QTM01504", {{One, {"MOD"}}})));
    EXPECT_EQ(Pick(modelLast, "QTM01504"), "MOD");
    EXPECT_EQ(Pick(modelLast, "QTM02254"), "FAM");
    // A second default replaces the first; a second family table fills nothing.
    Converter twice = MakeConverter(
        Tables(MakeTable("", {{One, {"D1"}}}), MakeTable("", {{One, {"D2"}}}),
               MakeTable("Merrow", {{One, {"F1"}}}), MakeTable("Merrow", {{One, {"F2"}}})));
    EXPECT_EQ(Pick(twice, "QTP32004"), "D2");
    EXPECT_EQ(Pick(twice, "QTM01504"), "F1");
}

TEST(EnumCommandConverter, UnregisteredTableStillCountsForTheLongestToken) {
    // The key is neither empty, nor a model, nor a family: the table is never used for
    // conversion (and is released at registration), yet its longest token still counts.
    Converter c = MakeConverter(
        Tables(MakeTable("", {{One, {"AB"}}}), MakeTable("NoSuchKey", {{Two, {"LONGTOKEN"}}})));
    EXPECT_EQ(c.GetMaxCommandLength(), 9);
    TestEnum value = Zero;
    EXPECT_FALSE(c.ConvertFromCommand("NoSuchKey", "LONGTOKEN", &value));
    EXPECT_EQ(Pick(c, "NoSuchKey"), "AB");
}

TEST(EnumCommandConverter, LongestTokenIsZeroWithoutTokens) {
    EXPECT_EQ(MakeConverter(Tables(MakeTable("", {}))).GetMaxCommandLength(), 0);
    EXPECT_EQ(MakeConverter(Tables(MakeTable("", {{One, {}}}))).GetMaxCommandLength(), 0);
    EXPECT_EQ(MakeConverter({}).GetMaxCommandLength(), 0);
}

TEST(EnumCommandConverter, ShortTablesUseTheLow16BitsAndSignExtend) {
    std::vector<std::unique_ptr<CEnumCommand<short>>> tables;
    tables.push_back(std::make_unique<CEnumCommand<short>>(
        CStringA(),
        std::initializer_list<CEnumCommandEntry<short>>{{1, {"1"}}, {-1, {"1"}}, {0, {"0"}}}));
    CEnumCommandConverter<short> c(std::move(tables));
    CStringA command;
    ASSERT_TRUE(c.ToCommand("", 65535, &command));
    EXPECT_EQ(command, "1");
    ASSERT_TRUE(c.ToCommand("", 65536, &command)); // low 16 bits: 0
    EXPECT_EQ(command, "0");
    EXPECT_FALSE(c.ToCommand("", 2, &command));
    int value = 0;
    ASSERT_TRUE(c.FromCommand("", "1", &value));
    EXPECT_EQ(value, -1);
}

TEST(EnumCommandConverter, NullOutPointersFail) {
    Converter c = MakeConverter(Tables(MakeTable("", {{One, {"A"}}})));
    EXPECT_FALSE(c.ToCommand("", One, nullptr));
    EXPECT_FALSE(c.FromCommand("", "A", nullptr));
    EXPECT_FALSE(c.ConvertFromCommand("", "A", nullptr));
}

} // namespace
} // namespace qv
