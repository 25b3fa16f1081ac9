// Numbers as the session writes them (text that reads back as the same value) and the range
// check of a number read as a double into a narrower type.
#pragma once

#include <cfloat>
#include <charconv>
#include <cmath>
#include <type_traits>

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

template <class T>
struct NumberRange;
template <>
struct NumberRange<BYTE> {
    static constexpr double lo = 0.0, hi = 255.0;
    static constexpr const char* name = "a BYTE";
};
template <>
struct NumberRange<SHORT> {
    static constexpr double lo = -32768.0, hi = 32767.0;
    static constexpr const char* name = "a short";
};
template <>
struct NumberRange<LONG> {
    static constexpr double lo = -2147483648.0, hi = 2147483647.0;
    static constexpr const char* name = "a long";
};
template <>
struct NumberRange<double> {
    static constexpr const char* name = "a double";
};
template <>
struct NumberRange<float> {
    static constexpr const char* name = "a single-precision float";
};

// Limits are inclusive and compared as doubles before any conversion; integers truncate toward
// zero. A float takes a value unless it overflows or is a non-zero magnitude below the smallest
// normal float that is not itself below the smallest normal double (those become 0).
template <class T>
bool ConvertInRange(double x, T* out) {
    if constexpr (std::is_same_v<T, double>) {
        *out = x;
        return true;
    } else if constexpr (std::is_same_v<T, float>) {
        const double m = std::fabs(x);
        if (!(m <= static_cast<double>(FLT_MAX)) ||
            (m > DBL_MIN && m < static_cast<double>(FLT_MIN)))
            return false;
        *out = static_cast<float>(x);
        return true;
    } else {
        if (!(x >= NumberRange<T>::lo && x <= NumberRange<T>::hi))
            return false;
        *out = static_cast<T>(std::trunc(x));
        return true;
    }
}

template <class T>
CStringA RangeMessage(double x) {
    CStringA text;
    text.Format("Overflow or underflow reading value of '%e' into %s.", x, NumberRange<T>::name);
    return text;
}

} // namespace qv
