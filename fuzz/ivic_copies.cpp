// The copies of the C API's border: any text of the driver (UTF-16, unpaired surrogates and NULs
// included) or any narrow text into a caller's buffer of any size, a caller's text into a BSTR and
// back, any array into a caller's buffer of any size, and any bytes into a new array.
//
// A buffer is allocated with exactly the bytes the caller says it has (for a negative string size,
// the caller's promise: the whole text), so a write past it is an AddressSanitizer report. The
// oracles: a string copy writes nothing for a null buffer or a size of 0, delivers the whole text
// (0) when it fits, and otherwise the longest beginning of the text that ends on a whole UTF-8
// character, always with a terminator, and the size the whole text needs; an array copy delivers
// the first min(size, elements) elements as they are and says so in the count, and refuses what
// it documents it refuses with the count 0; the new array holds the bytes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ivic/IviCMarshal.h"
#include "platform/ivisession.h"
#include "platform/oleauto.h"
#include "qvtessarion-c/QvTessarion.h"

namespace {

using namespace qv::ivic;

constexpr ViStatus kGeneric = static_cast<ViStatus>(0x80000000u);
constexpr ViStatus kInvalid = static_cast<ViStatus>(0xBFFA0010u);
constexpr ViStatus kTypes = static_cast<ViStatus>(0xBFFA0015u);
// Sizes above this are told apart only by being large: the buffer then holds the whole result.
constexpr ViInt32 kLargestBuffer = 1 << 16;

bool IsContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

// UTF-8 of UTF-16 up to its first NUL, written here once more: an unpaired surrogate is "?".
std::string Narrow(std::u16string_view wide) {
    std::string out;
    for (std::size_t i = 0; i < wide.size() && wide[i] != 0; ++i) {
        std::uint32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = '?';
        }
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Well-formed UTF-8 (no overlong form, no surrogate, nothing beyond U+10FFFF).
bool IsUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
        const unsigned lead = b(i);
        std::size_t n = 0;
        unsigned low = 0x80, high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            n = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            n = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            n = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (i + n >= s.size())
            return false;
        if (b(i + 1) < low || b(i + 1) > high)
            return false;
        for (std::size_t k = 2; k <= n; ++k)
            if (!IsContinuation(s[i + k]))
                return false;
        i += n + 1;
    }
    return true;
}

ViInt32 ConsumeSize(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return in.ConsumeIntegral<ViInt32>();
    case 1:
        return in.ConsumeIntegralInRange<ViInt32>(-3, 0);
    default:
        return in.ConsumeIntegralInRange<ViInt32>(1, 80);
    }
}

// A copy of `text` (no NUL in it) into a buffer of `size` bytes, checked against the string rule;
// `copy` makes it and returns its result.
template <class Copy>
void CheckStringCopy(std::string_view text, ViInt32 size, bool nullBuffer, Copy copy) {
    const auto needed = static_cast<ViInt32>(text.size() + 1);
    if (nullBuffer) {
        if (copy(nullptr, size) != needed)
            __builtin_trap();
        return;
    }
    const std::size_t bytes =
        size < 0 || size > kLargestBuffer ? text.size() + 1 : static_cast<std::size_t>(size);
    std::unique_ptr<char[]> buffer(new char[bytes]);
    std::memset(buffer.get(), 0xA5, bytes);
    const ViInt32 result = copy(buffer.get(), size);
    if (size == 0) {
        if (result != needed)
            __builtin_trap(); // nothing written (the buffer has no byte to write)
        return;
    }
    if (size < 0 || static_cast<std::size_t>(size) > text.size()) {
        if (result != 0 || std::memcmp(buffer.get(), text.data(), text.size()) != 0 ||
            buffer[text.size()] != '\0')
            __builtin_trap(); // the whole text and its terminator
        return;
    }
    if (result != needed)
        __builtin_trap(); // the size the whole text needs
    const auto* end = static_cast<const char*>(std::memchr(buffer.get(), '\0', bytes));
    if (!end)
        __builtin_trap(); // a terminator within the buffer
    const auto cut = static_cast<std::size_t>(end - buffer.get());
    if (std::memcmp(buffer.get(), text.data(), cut) != 0)
        __builtin_trap(); // a beginning of the text
    // The cut falls before a character, and as late as the buffer allows: every byte between it
    // and the last place the buffer leaves continues the character it cut off.
    if (cut > 0 && IsContinuation(text[cut]))
        __builtin_trap();
    for (std::size_t k = cut + 1; k < static_cast<std::size_t>(size); ++k)
        if (!IsContinuation(text[k]))
            __builtin_trap();
}

// A driver's string (a BSTR, null or of any UTF-16 units) through both string copies.
void DriverString(FuzzedDataProvider& in) {
    const ViInt32 size = ConsumeSize(in);
    const bool nullBuffer = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool nullText = in.ConsumeIntegralInRange(0, 15) == 0;
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    std::u16string wide(bytes.size() / 2, u'\0');
    std::memcpy(wide.data(), bytes.data(), wide.size() * 2);
    BSTR text = nullText ? nullptr : SysAllocStringLen(wide.data(), UINT(wide.size()));
    const std::string narrow = nullText ? std::string() : Narrow(wide);
    CheckStringCopy(narrow, size, nullBuffer, [&](ViChar* buffer, ViInt32 bufferSize) {
        return IviCCopyComBstrToBuffer(&text, buffer, bufferSize);
    });
    CComBSTR held;
    held.Attach(text);
    CheckStringCopy(narrow, size, nullBuffer, [&](ViChar* buffer, ViInt32 bufferSize) {
        return IviCCopyBstrToBuffer(held, buffer, bufferSize);
    });
}

// Narrow text of any bytes (as a recorded error's description can be) through the string rule
// itself and through the session's recorded error; a caller's text into a BSTR and back.
void NarrowString(FuzzedDataProvider& in) {
    const ViInt32 size = ConsumeSize(in);
    const bool nullBuffer = in.ConsumeIntegralInRange(0, 7) == 0;
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const std::string_view text(bytes.c_str()); // up to the first NUL, as a C caller's string
    CheckStringCopy(text, size, nullBuffer, [&](ViChar* buffer, ViInt32 bufferSize) {
        return IviCopyStringToBuffer(text, buffer, bufferSize);
    });

    // The calling thread's error, as QvTessarion_GetError hands it out.
    const auto status = static_cast<ViStatus>(0xBFFA0000u + text.size());
    (void)IviSession_SetError(0, status, bytes.c_str());
    CheckStringCopy(text, size, nullBuffer, [&](ViChar* buffer, ViInt32 bufferSize) {
        ViStatus code = 0;
        const ViStatus result = QvTessarion_GetError(0, &code, bufferSize, buffer);
        if (code != status)
            __builtin_trap();
        return result;
    });
    (void)IviSession_ClearError(0);

    // A well-formed caller's text comes back as it went.
    BSTR wide = nullptr;
    if (StringToBstr(&wide, bytes.c_str()) != &wide || !wide)
        __builtin_trap();
    if (IsUtf8(text)) {
        std::string back(text.size() + 1, '\x5A');
        if (IviCCopyComBstrToBuffer(&wide, back.data(), ViInt32(back.size())) != 0 ||
            std::string_view(back.c_str()) != text)
            __builtin_trap();
    }
    SysFreeString(wide);
    if (StringToBstr(&wide, nullptr) != &wide || wide)
        __builtin_trap(); // a null text is a null BSTR
}

struct ArrayType {
    VARTYPE vt;
    std::size_t size;
};
constexpr ArrayType kArrayTypes[] = {{VT_R8, 8},  {VT_UI1, 1}, {VT_I1, 1}, {VT_I2, 2},
                                     {VT_UI2, 2}, {VT_I4, 4},  {VT_R4, 4}, {VT_I8, 8}};

// A driver's array (none, or of any element type, bounds, dimensions and values) into a buffer
// of any size, as doubles or as bytes.
void ArrayToBuffer(FuzzedDataProvider& in) {
    const bool real = in.ConsumeBool();
    const ViInt32 size = ConsumeSize(in);
    const bool nullBuffer = in.ConsumeIntegralInRange(0, 15) == 0;
    const bool withCount = in.ConsumeIntegralInRange(0, 7) != 0;
    const int shape = in.ConsumeIntegralInRange(0, 15); // 0: no pointer, 1: no array, 2: 2-D
    const auto [vt, elementSize] = in.PickValueInArray(kArrayTypes);
    LONG lower = 0;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        lower = in.ConsumeIntegral<LONG>();
        break;
    case 1:
        lower = in.ConsumeIntegralInRange<LONG>(-1000, 1000);
        break;
    default:
        break;
    }
    const std::string values = in.ConsumeRemainingBytesAsString();

    SAFEARRAY* array = nullptr;
    std::size_t elements = 0;
    if (shape >= 2) {
        elements = values.size() / elementSize;
        if (shape == 2) {
            const SAFEARRAYBOUND bounds[2] = {{ULONG(elements), lower}, {1, 0}};
            array = SafeArrayCreate(vt, 2, bounds);
        } else {
            array = SafeArrayCreateVector(vt, lower, ULONG(elements));
        }
        if (!array)
            __builtin_trap();
        void* data = nullptr;
        if (FAILED(SafeArrayAccessData(array, &data)))
            __builtin_trap();
        if (elements)
            std::memcpy(data, values.data(), elements * elementSize);
        (void)SafeArrayUnaccessData(array);
    }
    const bool typeFits = real ? vt == VT_R8 : (vt == VT_UI1 || vt == VT_I1);
    const std::size_t unit = real ? sizeof(ViReal64) : 1;

    // Exactly the elements the size says, or, for a size beyond any array here, those of the array.
    const std::size_t capacity = size < 0                ? 0
                                 : size > kLargestBuffer ? elements
                                                         : static_cast<std::size_t>(size);
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[capacity * unit]);
    constexpr ViInt32 kUntouched = -7;
    ViInt32 count = kUntouched;
    ViInt32* countOut = withCount ? &count : nullptr;
    SAFEARRAY* const* source = shape == 0 ? nullptr : &array;
    const ViStatus status =
        real ? CopySafeArrayToReal64Buffer(
                   source, size, nullBuffer ? nullptr : reinterpret_cast<ViReal64*>(buffer.get()),
                   countOut)
             : CopySafeArrayToByteBuffer(
                   source, size, nullBuffer ? nullptr : reinterpret_cast<ViChar*>(buffer.get()),
                   countOut);
    ViStatus expected = 0;
    std::size_t copied = 0;
    if (nullBuffer)
        expected = kGeneric;
    else if (size < 0)
        expected = kInvalid;
    else if (shape < 2)
        expected = 0;
    else if (shape == 2 || !typeFits)
        expected = kTypes;
    else
        copied = std::min(elements, static_cast<std::size_t>(size));
    if (status != expected)
        __builtin_trap();
    if (withCount && count != (nullBuffer ? kUntouched : ViInt32(copied)))
        __builtin_trap(); // untouched without a buffer, else the elements copied
    if (copied && std::memcmp(buffer.get(), values.data(), copied * unit) != 0)
        __builtin_trap(); // the first elements as they are
    (void)SafeArrayDestroy(array);
}

// The caller's bytes (none, or any count of them) into a new array of a byte type or another.
void BufferToArray(FuzzedDataProvider& in) {
    const VARTYPE vt = in.PickValueInArray(kArrayTypes).vt;
    const bool nullData = in.ConsumeIntegralInRange(0, 7) == 0;
    const bool negative = in.ConsumeIntegralInRange(0, 7) == 0;
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    const ViInt32 count = negative ? -ViInt32(bytes.size()) - 1 : ViInt32(bytes.size());
    // Exactly the caller's bytes, so that reading one more is a report.
    std::unique_ptr<char[]> data(new char[bytes.size()]);
    if (!bytes.empty())
        std::memcpy(data.get(), bytes.data(), bytes.size());
    SAFEARRAY* array = reinterpret_cast<SAFEARRAY*>(std::uintptr_t(1));
    const ViStatus status =
        CopyBufferToSafeArray(&array, nullData ? nullptr : data.get(), count, vt);
    const ViStatus expected = nullData                      ? 0
                              : negative                    ? kInvalid
                              : vt == VT_UI1 || vt == VT_I1 ? 0
                                                            : kTypes;
    if (status != expected)
        __builtin_trap();
    if (status != 0 || nullData) {
        if (array)
            __builtin_trap(); // a null array whenever no array is made
        return;
    }
    VARTYPE made = VT_EMPTY;
    LONG lower = -1;
    LONG upper = -2;
    void* items = nullptr;
    if (!array || FAILED(SafeArrayGetVartype(array, &made)) || made != vt ||
        SafeArrayGetDim(array) != 1 || FAILED(SafeArrayGetLBound(array, 1, &lower)) ||
        FAILED(SafeArrayGetUBound(array, 1, &upper)) || lower != 0 || upper != count - 1 ||
        FAILED(SafeArrayAccessData(array, &items)))
        __builtin_trap();
    if (count && std::memcmp(items, bytes.data(), bytes.size()) != 0)
        __builtin_trap();
    (void)SafeArrayUnaccessData(array);
    (void)SafeArrayDestroy(array);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        DriverString(in);
        break;
    case 1:
        NarrowString(in);
        break;
    case 2:
        ArrayToBuffer(in);
        break;
    default:
        BufferToArray(in);
        break;
    }
    return 0;
}
