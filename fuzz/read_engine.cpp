// The formatted read engine: fixed formats (every directive kind) against any reply, cut into
// fills of any size. The readers that scan the buffered run in place must give exactly what the
// character-by-character readers give: the same result, the same values, the same rest.
//
// Input: byte 0 picks the format, byte 1 the fill size (0: the whole reply), the rest is the
// reply (a second reply follows it, which no read may touch).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fmtio/FakeBuffer.h"
#include "fmtio/FormattedIo.h"
#include "fmtio/ReadTestUtil.h"
#include "platform/oleauto.h"

namespace {

using qv::test::CFakeBuffer;
using qv::test::CTestEnumFormatter;
using qv::test::ScanWith;

// Copies exactly n raw bytes, including NULs and any padding, so results compare byte for byte
// rather than up to a terminator.
std::string Bytes(const void* p, std::size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// Writes the element count and a colon, then either each BSTR as UTF-8 followed by "|" or the raw
// element bytes. It then destroys the array, so the caller hands over ownership. Only the first
// dimension's bound is read. A null array gives "null".
std::string Array(SAFEARRAY* psa) {
    if (!psa)
        return "null";
    std::string out = std::to_string(psa->rgsabound[0].cElements) + ":";
    // If SafeArrayGetVartype fails, vt stays VT_EMPTY and the raw-bytes branch is taken.
    VARTYPE vt = VT_EMPTY;
    (void)SafeArrayGetVartype(psa, &vt);
    if (vt == VT_BSTR) {
        for (ULONG i = 0; i < psa->rgsabound[0].cElements; ++i)
            out += BstrToUtf8(static_cast<BSTR*>(psa->pvData)[i]) + "|";
    } else {
        // The byte count is elements times element size; for example, 3 doubles of 8 bytes give 24
        // bytes.
        out += Bytes(psa->pvData, psa->rgsabound[0].cElements * psa->cbElements);
    }
    (void)SafeArrayDestroy(psa);
    return out;
}

// The value starts zero-initialized, so a scan that writes nothing shows as zeros in both modes.
// The HRESULT is followed by the value's raw bytes.
template <class T>
std::string One(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    T value{};
    const HRESULT hr = ScanWith(b, &e, format, &value);
    return std::to_string(hr) + Bytes(&value, sizeof value);
}

std::string Text(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    // Starting from "old" makes a reader that leaves the string untouched differ from one that
    // clears or replaces it, so both modes must agree on which they do.
    CStringA value("old");
    const HRESULT hr = ScanWith(b, &e, format, &value);
    return std::to_string(hr) + std::string(value.view());
}

std::string Wide(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    // The BSTR starts null and is freed after conversion; SysFreeString accepts null when the scan
    // allocated nothing.
    BSTR value = nullptr;
    const HRESULT hr = ScanWith(b, &e, format, &value);
    std::string out = std::to_string(hr) + BstrToUtf8(value);
    SysFreeString(value);
    return out;
}

std::string Chars(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    // Seventeen bytes give a width-16 directive room for a terminator, and the whole array is
    // compared, including the bytes after the text.
    char value[17] = {};
    const HRESULT hr = ScanWith(b, &e, format, value);
    return std::to_string(hr) + Bytes(value, sizeof value);
}

template <class T>
std::string Counted(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    // The count starts at 8, the array's capacity, and its value after the scan is part of the
    // result.
    T values[8] = {};
    int count = 8;
    const HRESULT hr = ScanWith(b, &e, format, &count, values);
    return std::to_string(hr) + std::to_string(count) + Bytes(values, sizeof values);
}

std::string NewArray(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    SAFEARRAY* psa = nullptr;
    const HRESULT hr = ScanWith(b, &e, format, &psa);
    return std::to_string(hr) + Array(psa);
}

std::string CountedNewArray(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    SAFEARRAY* psa = nullptr;
    // Here the count starts at 6 and is reported after the scan, together with the new array.
    int count = 6;
    const HRESULT hr = ScanWith(b, &e, format, &count, &psa);
    return std::to_string(hr) + std::to_string(count) + Array(psa);
}

std::string Mixed(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    int code = 0;
    double value = 0;
    CStringA rest;
    const HRESULT hr = ScanWith(b, &e, format, &code, &value, &rest);
    return std::to_string(hr) + Bytes(&code, sizeof code) + Bytes(&value, sizeof value) +
           std::string(rest.view());
}

std::string ErrorEntry(CFakeBuffer& b, CTestEnumFormatter& e, const char* format) {
    int code = 0;
    CStringA text;
    const HRESULT hr = ScanWith(b, &e, format, &code, &text);
    return std::to_string(hr) + Bytes(&code, sizeof code) + std::string(text.view());
}

// Each format is paired with the runner whose argument types fit its directives.
struct Case {
    const char* format;
    std::string (*run)(CFakeBuffer&, CTestEnumFormatter&, const char*);
};

// The case is picked by byte 0 modulo the 56 entries; for example, byte 200 gives index 32,
// "%,#d".
const Case kCases[] = {
    {"%d", One<int>},
    {"%3d", One<int>},
    {"%x", One<int>},
    {"%o", One<int>},
    {"%hd", One<short>},
    {"%bd", One<BYTE>},
    {"%Id", One<int64_t>},
    {"%@Hd", One<int>},
    {"%@Blf", One<double>},
    {"%@Q d", One<int>},
    {"%@2d", One<int>},
    {"%lf", One<double>},
    {"%5lf", One<double>},
    {"%f", One<float>},
    {"%le", One<double>},
    {"%c", One<char>},
    {"%$Cs", Text},
    {"%6$Cs", Text},
    {"%$Ct", Text},
    {"%$CT", Text},
    {"%$C[a-z0-9]", Text},
    {"%$C[^,]", Text},
    {"%$Bs", Wide},
    {"%$Bt", Wide},
    {"%16s", Chars},
    {"%16t", Chars},
    {"%16[^;]", Chars},
    {"%16c", Chars},
    {"%{Coupling}s", One<int>},
    {"%{Coupling}qs", One<int>},
    {"%{VARIANT_BOOL}s", One<VARIANT_BOOL>},
    {"%{Long}[A-Z,]", One<int>},
    {"%,#d", Counted<int>},
    {"%(;s)#hd", Counted<short>},
    {"%,#lf", Counted<double>},
    {"%,#f", Counted<float>},
    {"%#b", Counted<BYTE>},
    {"%#hb", Counted<short>},
    {"%#Zb", Counted<double>},
    {"%#y", Counted<BYTE>},
    {"%#!olhy", Counted<short>},
    {"%,$Slf", NewArray},
    {"%,$Sd", NewArray},
    {"%,$S$Bs", NewArray},
    {"%,$S$Bqs", NewArray},
    {"%{Coupling},$Ss", NewArray},
    {"%{VARIANT_BOOL},$Ss", NewArray},
    {"%$Sb", NewArray},
    {"%$Shb", NewArray},
    {"%$SZb", NewArray},
    {"%#$Sy", CountedNewArray},
    {"%#$SIb", CountedNewArray},
    {"VAL %d;%lf %$Ct", Mixed},
    {"%d,%lf,%$CT", Mixed},
    {"%d,%$Ct", ErrorEntry},
    {"%*d %d%*[ ]%%%$Cs", ErrorEntry},
};

} // namespace

// Runs the chosen case twice over identical buffers, once with character reads and once with spans
// offered, then compares the full results.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0; // an empty reply is no reply: the in-memory buffer would move on to the next
    const Case& c = kCases[data[0] % (sizeof kCases / sizeof kCases[0])];
    // Gives 0 to 8; for example, byte 19 gives fills of 1 byte, and byte 18 gives 0, the whole
    // reply at once.
    const int fill = data[1] % 9;
    // The reply is everything after the two control bytes; the size check leaves it at least one
    // byte.
    const std::string_view reply(reinterpret_cast<const char*>(data) + 2, size - 2);
    std::string results[2];
    for (int inPlace = 0; inPlace < 2; ++inPlace) {
        CFakeBuffer buffer(reply);
        // The second reply is a fence: ReadsPastEnd counts any read that reaches it.
        buffer.AddReply("NEXT");
        buffer.SetFillSize(fill);
        buffer.OfferSpans(inPlace == 1);
        CTestEnumFormatter enums;
        // Appending Rest() after "|" makes the comparison cover what stays unread, so a reader
        // that consumes one byte more in one mode is caught.
        results[inPlace] = c.run(buffer, enums, c.format) + "|" + buffer.Rest();
        if (buffer.ReadsPastEnd() != 0)
            __builtin_trap(); // a read went on into the next reply
    }
    if (results[0] != results[1])
        __builtin_trap(); // the in-place readers differ from the character readers
    return 0;
}
