// The checks an entry point runs on its arguments before its first command, one helper per kind
// of check. Each failure is InvalidValue naming the method and the argument, and a chain of
// checks stops at the first: a call refused for a bad argument has not touched the instrument.
//
//   if (const HRESULT hr = CArgumentChecks(*this, "ConfigureRecord")
//                              .Positive("TimePerRecord", TimePerRecord)
//                              .CountFrom("NumberOfPointsMin", NumberOfPointsMin, 1)
//                              .Finite("StartTime", StartTime)
//                              .Result();
//       FAILED(hr))
//       return hr;
//
// Booleans follow one rule across the driver: any non-zero VARIANT_BOOL is on. The entry-point
// frame turns every VARIANT_BOOL argument into VARIANT_TRUE or VARIANT_FALSE by that rule and
// refuses a double argument that is not finite (Finite below) before anything else runs, so an
// implementation only checks what the type alone does not say.
#pragma once

#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "core/Node.h"

namespace qv {

// Any non-zero value is on.
constexpr bool IsOn(VARIANT_BOOL value) {
    return value != VARIANT_FALSE;
}
constexpr VARIANT_BOOL NormalizedBool(VARIANT_BOOL value) {
    return IsOn(value) ? VARIANT_TRUE : VARIANT_FALSE;
}

class CArgumentChecks {
public:
    CArgumentChecks(CNode& node, const char* method) : m_node(node), m_method(method) {}

    // Neither NaN nor an infinity.
    CArgumentChecks& Finite(const char* name, double value) {
        return Require(std::isfinite(value), name, value);
    }
    // Finite and above zero (a range, a time span).
    CArgumentChecks& Positive(const char* name, double value) {
        return Require(std::isfinite(value) && value > 0, name, value);
    }
    // Finite and at or above `min`.
    CArgumentChecks& AtLeast(const char* name, double value, double min) {
        return Require(std::isfinite(value) && value >= min, name, value);
    }
    // A count or an occurrence from `min` (1 where the instrument counts from 1) up to `max`.
    CArgumentChecks& CountFrom(const char* name, LONG value, LONG min, LONG max = INT32_MAX) {
        return RequireLong(value >= min && value <= max, name, value);
    }
    // A whole number of points or samples that a 32-bit count holds, from 1.
    CArgumentChecks& Count32(const char* name, double value) {
        return Require(std::isfinite(value) && value >= 1 && value <= double(INT32_MAX), name,
                       value);
    }
    // One of the enumeration's members (a value a client casts in is refused, never sent).
    template <class E>
    CArgumentChecks& Member(const char* name, E value, std::initializer_list<E> members) {
        bool found = false;
        for (E member : members)
            found = found || member == value;
        return RequireLong(found, name, static_cast<LONG>(value));
    }
    // A pointer the call reads through.
    CArgumentChecks& NotNull(const char* name, const void* value) {
        if (SUCCEEDED(m_hr) && !value)
            m_hr = m_node.ReportError(MessageId::NullPointer, m_method, name);
        return *this;
    }
    // A check of the caller's own: `ok` false reports the argument with `value`.
    CArgumentChecks& Require(bool ok, const char* name, const char* value) {
        if (SUCCEEDED(m_hr) && !ok)
            m_hr = m_node.ReportInvalidValue(m_method, name, value);
        return *this;
    }
    CArgumentChecks& Require(bool ok, const char* name, double value) {
        if (SUCCEEDED(m_hr) && !ok)
            m_hr = m_node.ReportInvalidDouble(m_method, name, value);
        return *this;
    }

    [[nodiscard]] HRESULT Result() const { return m_hr; }

private:
    CArgumentChecks& RequireLong(bool ok, const char* name, LONG value) {
        if (SUCCEEDED(m_hr) && !ok)
            m_hr = m_node.ReportInvalidLong(m_method, name, value);
        return *this;
    }

    CNode& m_node;
    const char* m_method;
    HRESULT m_hr = S_OK;
};

// One check alone.
[[nodiscard]] inline HRESULT CheckFinite(CNode& node, const char* method, const char* name,
                                         double value) {
    return CArgumentChecks(node, method).Finite(name, value).Result();
}

} // namespace qv
