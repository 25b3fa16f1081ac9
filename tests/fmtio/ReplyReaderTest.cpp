// The readers' in-place paths over the buffered run against the character-by-character path:
// the same replies, cut into fills of every small size, give the same results, the same values
// and leave the same rest.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ReadTestUtil.h"

namespace qv::test {
namespace {

// Chooses which variable ScanOnce passes to ScanWith. That choice sets how the scanned result is
// turned into bytes for comparison.
enum class Target { Double, Float, Int, String, DoubleList, IntList };

// Holds everything one scan leaves behind: the HRESULT, the target's raw bytes (for lists,
// followed by the count), and whatever the buffer still holds afterwards.
struct Outcome {
    HRESULT hr = S_OK;
    std::string value;
    std::string rest;
    bool operator==(const Outcome&) const = default;
};

// Copies the object's raw bytes. Values whose bit patterns differ, such as +0 and -0 or two NaNs,
// therefore count as different results.
std::string Bytes(const void* p, std::size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Runs one scan over a new fake buffer. spans chooses whether the buffer offers its data in place,
// and fill sets the fill size. A second reply, "NEXT", is queued behind the one under test, so the
// recorded rest shows whether the scan stayed inside its own reply.
Outcome ScanOnce(const char* reply, const char* format, Target target, bool spans, int fill) {
    CFakeBuffer buffer(reply);
    buffer.AddReply("NEXT");
    buffer.OfferSpans(spans);
    buffer.SetFillSize(fill);
    Outcome out;
    switch (target) {
    case Target::Double: {
        // Each target starts at 77 (or "old"), not zero. A path that fails without writing then
        // leaves a value that differs from one that writes.
        double v = 77;
        out.hr = ScanWith(buffer, nullptr, format, &v);
        out.value = Bytes(&v, sizeof v);
        break;
    }
    case Target::Float: {
        float v = 77;
        out.hr = ScanWith(buffer, nullptr, format, &v);
        out.value = Bytes(&v, sizeof v);
        break;
    }
    case Target::Int: {
        int v = 77;
        out.hr = ScanWith(buffer, nullptr, format, &v);
        out.value = Bytes(&v, sizeof v);
        break;
    }
    case Target::String: {
        CStringA v("old");
        out.hr = ScanWith(buffer, nullptr, format, &v);
        out.value = std::string(v.view());
        break;
    }
    case Target::DoubleList: {
        double v[8] = {};
        // The count goes in as 8, the array's capacity. What comes back is appended to the element
        // bytes, so a path that stores the same elements but reports a different count still
        // fails.
        int count = 8;
        out.hr = ScanWith(buffer, nullptr, format, &count, v);
        out.value = Bytes(v, sizeof v) + std::to_string(count);
        break;
    }
    case Target::IntList: {
        int v[8] = {};
        int count = 8;
        out.hr = ScanWith(buffer, nullptr, format, &count, v);
        out.value = Bytes(v, sizeof v) + std::to_string(count);
        break;
    }
    }
    out.rest = buffer.Rest();
    // Every run must record no reads past the end, and that includes the reference run.
    EXPECT_EQ(buffer.ReadsPastEnd(), 0);
    return out;
}

TEST(ReplyReader, InPlaceReadsMatchCharacterReads) {
    struct Case {
        const char* reply;
        const char* format;
        Target target;
    } cases[] = {
        {"  -1.25e+3,x", "%lf", Target::Double},
        {"1.5", "%lf", Target::Double},
        {"1.5\n", "%lf", Target::Double},
        {"12345", "%3lf", Target::Double},
        {"12345", "%5lf", Target::Double},
        {"   12", "%2lf", Target::Double},
        {"1e,x", "%lf", Target::Double},
        {"1.5.3", "%lf", Target::Double},
        {"+-1", "%lf", Target::Double},
        {"+7 ", "%lf", Target::Double},
        {"-inf", "%lf", Target::Double},
        {"nan", "%lf", Target::Double},
        {"1e999,", "%lf", Target::Double},
        {"1e-999,", "%lf", Target::Double},
        {"4.9e-324,", "%lf", Target::Double},
        {".5e1;", "%lf", Target::Double},
        {"5.,", "%lf", Target::Double},
        {"0x1p3", "%lf", Target::Double},
        {"1e39 ", "%f", Target::Float},
        {"1e-40 ", "%f", Target::Float},
        {"3.25 ", "%f", Target::Float},
        {"  42x", "%d", Target::Int},
        {"-0x1f,", "%x", Target::Int},
        {"1.5,2,3e2 , 4\n", "%,#lf", Target::DoubleList},
        {"1;2 3", "%(;s)#lf", Target::DoubleList},
        {"1,2,,3", "%,#lf", Target::DoubleList},
        {"10,20,30,40,50,60,70,80,90", "%,#d", Target::IntList},
        {"hello world", "%$Cs", Target::String},
        {"  hello world", "%$Cs", Target::String},
        {"hello world", "%5$Cs", Target::String},
        {"line one\nline two", "%$CT", Target::String},
        {"to the end\n", "%$Ct", Target::String},
        {"abc123def", "%$C[a-z]", Target::String},
        {"abc,def", "%$C[^,]", Target::String},
        {"\"quoted, text\" more", "%$C[^,]", Target::String},
    };
    for (const Case& c : cases) {
        // The reference run offers no spans and uses fill 0. Each in-place outcome must match this
        // result, value and rest exactly.
        const Outcome reference = ScanOnce(c.reply, c.format, c.target, false, 0);
        // Each fill size cuts the reply differently across fills. For example, fill 1 feeds "
        // -1.25e+3,x" one character at a time, so the number's sign, digits and exponent all cross
        // fill boundaries.
        for (int fill : {0, 1, 2, 3, 4, 7}) {
            SCOPED_TRACE(std::string(c.format) + " <- '" + c.reply + "' fill " +
                         std::to_string(fill));
            const Outcome inPlace = ScanOnce(c.reply, c.format, c.target, true, fill);
            EXPECT_EQ(inPlace.hr, reference.hr);
            EXPECT_EQ(inPlace.value, reference.value);
            EXPECT_EQ(inPlace.rest, reference.rest);
        }
    }
}

} // namespace
} // namespace qv::test
