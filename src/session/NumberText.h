// Numbers as the session writes them (text that reads back as the same value) and the range
// check of a number read as a double into a narrower type.
#pragma once

#include <charconv>
#include <optional>
#include <type_traits>

#include "fmtio/NumberRange.h"
#include "platform/atlstr.h"
#include "platform/wintypes.h"

namespace qv {

inline constexpr int kNumberTextMax = 40;

// Integers in decimal; reals in the shortest form that converts back to the same value
// ("0.25", "1e-07"), so small and large values survive the trip to the instrument.
template <class T>
int FormatNumber(T value, char (&text)[kNumberTextMax]) {
    std::to_chars_result r;
    if constexpr (std::is_same_v<T, BYTE> || std::is_same_v<T, SHORT>)
        r = std::to_chars(text, text + kNumberTextMax, static_cast<int>(value));
    else
        r = std::to_chars(text, text + kNumberTextMax, value);
    return static_cast<int>(r.ptr - text);
}

// The name of a target type in the range message.
template <class T>
constexpr const char* NumberTypeName() {
    if constexpr (std::is_same_v<T, BYTE>)
        return "a BYTE";
    else if constexpr (std::is_same_v<T, SHORT>)
        return "a short";
    else if constexpr (std::is_same_v<T, LONG>)
        return "a long";
    else if constexpr (std::is_same_v<T, float>)
        return "a single-precision float";
    else
        return "a double";
}

// A number read as a double, in the target type; empty when it does not fit.
template <class T>
std::optional<T> ConvertInRange(double x) {
    if constexpr (std::is_same_v<T, double>)
        return x;
    else if constexpr (std::is_same_v<T, float>)
        return FloatInRange(x);
    else
        return IntegerInRange<T>(x);
}

template <class T>
CStringA RangeMessage(double x) {
    CStringA text;
    text.Format("Overflow or underflow reading value of '%e' into %s.", x, NumberTypeName<T>());
    return text;
}

} // namespace qv
