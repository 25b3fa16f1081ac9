// The formatted write engine: fixed formats of every directive kind with fuzzed values, widths,
// precisions and counts, written into a string; and the write tokenizer on any text (a format
// that is only cut into directives, never printed, so that it takes no arguments).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fmtio/FormattedIo.h"
#include "fmtio/WriteTestUtil.h"

namespace {

using qv::CFormattedIo;
using qv::writetest::CWriteEnumFormatter;
using qv::writetest::PrintText;

// Every value any case could use is drawn before the switch picks one of 22 formats, so the bytes
// read do not depend on the case. In each call the arguments follow the directives in order, and a
// * directive takes its int before its value.
void PrintOne(FuzzedDataProvider& in, CWriteEnumFormatter& enums) {
    // Widths, precisions and counts stay small: a huge one is a valid request for a huge text.
    const int width = in.ConsumeIntegralInRange(-40, 40);
    const int precision = in.ConsumeIntegralInRange(-2, 40);
    // The arrays below hold 16 elements, so a count of at most 16 stays within them, and -1 puts a
    // negative count to the engine.
    const int count = in.ConsumeIntegralInRange(-1, 16);
    const int number = in.ConsumeIntegral<int>();
    const int64_t wide = in.ConsumeIntegral<int64_t>();
    const double real = in.ConsumeFloatingPoint<double>();
    std::vector<int> ints(16);
    std::vector<short> shorts(16);
    std::vector<BYTE> bytes(16);
    std::vector<double> reals(16);
    for (int i = 0; i < 16; ++i) {
        ints[i] = in.ConsumeIntegral<int>();
        shorts[i] = in.ConsumeIntegral<short>();
        bytes[i] = in.ConsumeIntegral<BYTE>();
        reals[i] = in.ConsumeFloatingPoint<double>();
    }
    // At most 64 bytes; case 13 prints it with a fuzzed width and precision, and case 18 points
    // all 16 array entries at it.
    const std::string text = in.ConsumeRandomLengthString(64);
    CStringA ctext(text.c_str());
    // Values 0 to 20 are printed through PrintText; 21 falls to the default, which builds a
    // command string instead.
    switch (in.ConsumeIntegralInRange(0, 21)) {
    case 0:
        (void)PrintText(&enums, "[%*.*f]", width, precision, real);
        break;
    case 1:
        (void)PrintText(&enums, "[%+*.*e|%#*.*g]", width, precision, real, width, precision, real);
        break;
    case 2:
        (void)PrintText(&enums, "[%*d|%0*x|%-*o]", width, number, width, number, width, number);
        break;
    case 3:
        (void)PrintText(&enums, "[%@H0*d|%@Q*d|%@B*d|%@1d]", width, number, width, number, width,
                        number, number);
        break;
    case 4:
        (void)PrintText(&enums, "%*Id;%Ix", width, wide, wide);
        break;
    case 5:
        (void)PrintText(&enums, "%,*d", count, ints.data());
        break;
    case 6:
        (void)PrintText(&enums, "%(;s)*.*lf", count, precision, reals.data());
        break;
    case 7:
        (void)PrintText(&enums, "%*,*hd|%,*bx", width, count, shorts.data(), count, bytes.data());
        break;
    case 8:
        (void)PrintText(&enums, "%*b", count, bytes.data());
        break;
    case 9:
        (void)PrintText(&enums, "%*hb", count, shorts.data());
        break;
    case 10:
        (void)PrintText(&enums, "%*Zb", count, reals.data());
        break;
    case 11:
        (void)PrintText(&enums, "%*B", count, bytes.data());
        break;
    case 12:
        (void)PrintText(&enums, "%*!olhy%*y", count, shorts.data(), count, bytes.data());
        break;
    case 13:
        (void)PrintText(&enums, "[%*s|%.*s]", width, text.c_str(), precision, text.c_str());
        break;
    case 14:
        (void)PrintText(&enums, "[%*c]", width, number);
        break;
    case 15:
        (void)PrintText(&enums, "%{Coupling}s", number % 4);
        break;
    case 16:
        (void)PrintText(&enums, "%$Cs|%*$Cs", &ctext, width, &ctext);
        break;
    case 17:
        (void)PrintText(&enums, "%{Coupling},*s", count, ints.data());
        break;
    case 18: {
        const char* strings[16];
        for (int i = 0; i < 16; ++i)
            strings[i] = text.c_str();
        (void)PrintText(&enums, "%,*s", count, strings);
        break;
    }
    case 19:
        (void)PrintText(&enums, "%lf %le %lg", real, real, real);
        break;
    // The value is rounded to single precision before it is passed back as a double.
    case 20:
        (void)PrintText(&enums, "%f", static_cast<double>(static_cast<float>(real)));
        break;
    default: {
        CStringA command;
        (void)CFormattedIo::FormatCommand(&command, &enums, "CHAN%d:RANG %.15lg;%s", number, real,
                                          text.c_str());
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    CWriteEnumFormatter enums;
    // Coupling has entries for 0, 1 and 2 only; case 15 passes number % 4, which in C++ lies
    // between -3 and 3, so values without an entry reach the formatter too.
    enums.Add("Coupling", 0, "AC");
    enums.Add("Coupling", 1, "DC");
    enums.Add("Coupling", 2, "GND");
    // Consumes its share of the input first; whatever it leaves becomes the format below.
    PrintOne(in, enums);
    // The rest as a format: cut into directives only.
    const std::string format = in.ConsumeRemainingBytesAsString();
    std::vector<qv::DirectiveToken> tokens;
    // A failed tokenization is not checked further: only a successful one must cover the format.
    if (SUCCEEDED(CFormattedIo::TokenizeWriteFormat(format.c_str(), &tokens))) {
        int covered = 0;
        for (const qv::DirectiveToken& token : tokens)
            covered += token.length;
        // The token lengths must add up to the length up to the first NUL, since c_str() ends the
        // format there: for "ab\0cd" they must sum to 2.
        if (covered != static_cast<int>(format.find('\0') == std::string::npos ? format.size()
                                                                               : format.find('\0')))
            __builtin_trap(); // the directives cover the whole format
    }
    return 0;
}
