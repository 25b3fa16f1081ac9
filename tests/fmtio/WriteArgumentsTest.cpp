// What a write format takes, known before the program runs: the check the entry-point rows'
// command templates go through.
#include <gtest/gtest.h>

#include <initializer_list>

#include "fmtio/WriteDirectives.h"

namespace qv::fmtwrite {
namespace {

using enum WriteArgument;

constexpr bool Takes(std::string_view format, std::initializer_list<WriteArgument> kinds) {
    const WriteArguments args = WriteArgumentsOf(format);
    if (!args.valid || args.count != int(kinds.size()))
        return false;
    int i = 0;
    for (WriteArgument kind : kinds)
        if (args.kinds[std::size_t(i++)] != kind)
            return false;
    return true;
}

static_assert(Takes("*CLS;:OPEE 31", {}));
static_assert(Takes("100%% done", {}));
static_assert(Takes("CHAN%d:OFFS %.15lg", {Int, Double}));
static_assert(Takes("CHAN%d:LAB \"%$Bs\"", {Int, Bstr}));
static_assert(Takes("DISP:LAB %{VARIANT_BOOL}s", {Int}));
static_assert(
    Takes("%{QuorvelTessarionMeasurementSlopeEnum}s,%{QuorvelTessarionMeasurementSlopeEnum}s",
          {Int, Int}));
// A '*' takes an int before the value; 'I' a 64-bit integer.
static_assert(Takes("%*.*lf %Id %c %s %$Cs", {Int, Int, Double, LongLong, Int, Text, CStringPtr}));
// Lists, blocks and raw data take pointers with rules of their own.
static_assert(Takes("%,5d", {Other}));
static_assert(Takes("%b", {Other}));
// Text no directive matches: the engine refuses it too.
static_assert(!WriteArgumentsOf("rate 5%/s").valid);
// "% o" is a directive: an octal integer with a blank flag.
static_assert(Takes("50% off", {Int}));
static_assert(!WriteArgumentsOf("%").valid);

TEST(WriteArguments, KnownAtCompileTimeAndAtRunTime) {
    const struct {
        const char* format;
        int count;
        bool valid;
    } rows[] = {{"CHAN%d:OFFS %.15lg", 2, true}, {"STOP", 0, true}, {"rate 5%/s", 0, false}};
    for (const auto& row : rows) {
        const WriteArguments args = WriteArgumentsOf(row.format);
        EXPECT_EQ(args.valid, row.valid) << row.format;
        if (row.valid) {
            EXPECT_EQ(args.count, row.count) << row.format;
        }
    }
}

} // namespace
} // namespace qv::fmtwrite
