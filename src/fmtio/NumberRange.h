// The ranges a number read from the instrument must fit: one rule for the formatted read engine
// and for the session's number and list reads.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "platform/wintypes.h"

namespace qv {

// Inclusive limits of the integer targets.
template <class T>
struct IntegerRange;
template <>
struct IntegerRange<BYTE> {
    static constexpr int64_t lo = 0, hi = 255;
};
template <>
struct IntegerRange<short> {
    static constexpr int64_t lo = -32768, hi = 32767;
};
template <>
struct IntegerRange<int> {
    static constexpr int64_t lo = std::numeric_limits<int32_t>::min();
    static constexpr int64_t hi = std::numeric_limits<int32_t>::max();
};
template <>
struct IntegerRange<int64_t> {
    static constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    static constexpr int64_t hi = std::numeric_limits<int64_t>::max();
};

// A double as a float. It does not fit when it overflows, or when its magnitude lies between
// the smallest normal double and the smallest normal float; a magnitude at or below the
// smallest normal double reads as 0.
inline std::optional<float> FloatInRange(double v) {
    const double magnitude = std::fabs(v);
    if (!(magnitude <= static_cast<double>(FLT_MAX)))
        return std::nullopt;
    if (magnitude > DBL_MIN && magnitude < static_cast<double>(FLT_MIN))
        return std::nullopt;
    return magnitude <= DBL_MIN ? 0.0f : static_cast<float>(v);
}

// A double as an integer target, truncated toward zero; the limits are compared as doubles
// before any conversion.
template <class T>
std::optional<T> IntegerInRange(double x) {
    if (!(x >= static_cast<double>(IntegerRange<T>::lo) &&
          x <= static_cast<double>(IntegerRange<T>::hi)))
        return std::nullopt;
    return static_cast<T>(std::trunc(x));
}

} // namespace qv
