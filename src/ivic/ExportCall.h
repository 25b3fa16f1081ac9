// The one body of the C API's function exports (FunctionExports.def): a negative array size
// refused, a target (the session driver's interface, or the objects a selector names), one COM
// call on it with the export's arguments converted to the method's parameter types, the result
// as a status, and the outputs written only when that status is not negative. Each COM parameter
// gets a slot made from the export's argument for it: the slot holds what the method reads or
// writes (a BSTR, a local number, a returned array) and delivers it to the caller afterwards.
#pragma once

#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "ivic/ExportSupport.h"
#include "scope/WaveformTransfer.h"

namespace qv::ivic {

// The number of elements of a caller's array, with the export and the parameter that gave it:
// a negative one is refused, with their names, before the target is looked up.
struct ArraySize {
    ViInt32 value;
    const char* function;
    const char* parameter;
};

// The caller's buffer for a returned array of doubles or bytes: capacity, buffer, actual size.
// What fits is copied; the actual size is the number of elements copied.
struct Real64Array {
    ArraySize size;
    ViReal64* buffer;
    ViInt32* actual;
};
// The caller's buffer for an analog waveform, which the driver scales the record straight into
// when it can (CWaveformDestination); otherwise the returned array is copied as a Real64Array.
struct Real64Waveform {
    ArraySize size;
    ViReal64* buffer;
    ViInt32* actual;
};
struct ByteArray {
    ArraySize size;
    ViChar* buffer;
    ViInt32* actual;
};
// The caller's bytes handed to the method as a new array.
struct ByteArrayIn {
    ArraySize size;
    const ViChar* data;
};
// The caller's buffer for a returned text: capacity, buffer.
struct Text {
    ViInt32 size;
    ViChar* buffer;
};

namespace exports {

// A COM parameter of type P made from the export's argument of type A. Every slot has Arg()
// (what the method gets), Prepare (before the first call: a failure ends the export) and
// Deliver (after a call whose status is not negative; it may change the status). A slot of a
// caller's array also has Check (before the target is looked up: a failure ends the export
// with nothing sent).
template <class P, class A, class = void>
struct Slot;

inline ViStatus CheckSize(ViSession vi, const ArraySize& size) noexcept {
    return size.value < 0 ? ReportInvalidValue(vi, size.function, size.parameter, size.value)
                          : VI_SUCCESS;
}

inline ViStatus CopyToBuffer(SAFEARRAY** array, ViInt32 size, ViReal64* buffer,
                             ViInt32* actual) noexcept {
    return CopySafeArrayToReal64Buffer(array, size, buffer, actual);
}
inline ViStatus CopyToBuffer(SAFEARRAY** array, ViInt32 size, ViChar* buffer,
                             ViInt32* actual) noexcept {
    return CopySafeArrayToByteBuffer(array, size, buffer, actual);
}

// A number or an enumeration, passed by value.
template <class P, class A>
struct Slot<P, A, std::enable_if_t<std::is_arithmetic_v<A> && !std::is_same_v<A, ViBoolean>>> {
    A value;
    P Arg() { return static_cast<P>(value); }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus&) {}
};

// Any non-zero ViBoolean is VARIANT_TRUE.
template <>
struct Slot<VARIANT_BOOL, ViBoolean> {
    ViBoolean value;
    VARIANT_BOOL Arg() { return value ? VARIANT_TRUE : VARIANT_FALSE; }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus&) {}
};

// A string, as a BSTR that lives for the call (a null string is a null BSTR).
template <>
struct Slot<BSTR, ViConstString> {
    ViConstString value;
    BSTR text = nullptr;
    Slot(ViConstString v) : value(v) {}
    Slot(const Slot&) = delete;
    ~Slot() { SysFreeString(text); }
    BSTR Arg() { return text; }
    ViStatus Prepare(ViSession vi) { return ConvertString(vi, value, &text); }
    void Deliver(ViSession, ViStatus&) {}
};

// A number the method writes (LONG or a 32-bit enumeration), given to the caller as ViInt32.
template <class T>
struct Slot<T*, ViInt32*, std::enable_if_t<sizeof(T) == sizeof(ViInt32)>> {
    ViInt32* out;
    T value{};
    T* Arg() { return &value; }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus&) { *out = static_cast<ViInt32>(value); }
};
template <>
struct Slot<double*, ViReal64*> {
    ViReal64* out;
    double value = 0;
    double* Arg() { return &value; }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus&) { *out = value; }
};
// Any non-zero VARIANT_BOOL reads as 1.
template <>
struct Slot<VARIANT_BOOL*, ViBoolean*> {
    ViBoolean* out;
    VARIANT_BOOL value = VARIANT_FALSE;
    VARIANT_BOOL* Arg() { return &value; }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus&) { *out = value ? VI_TRUE : VI_FALSE; }
};

// A text the method returns, copied by the string rule. A warning of the call stays the
// status; otherwise the copy's result (0, or the size the whole text needs) is.
template <>
struct Slot<BSTR*, Text> {
    Text to;
    BSTR text = nullptr;
    Slot(Text t) : to(t) {}
    Slot(const Slot&) = delete;
    ~Slot() { SysFreeString(text); }
    BSTR* Arg() { return &text; }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus& status) {
        const ViInt32 copied = IviCCopyComBstrToBuffer(&text, to.buffer, to.size);
        if (status == VI_SUCCESS)
            status = copied;
    }
};

// An array the method returns, copied into the caller's buffer: what fits, the actual size
// the number of elements copied. The call's status stays (a warning included); when it is 0,
// the copy's is the status (0, or 0x80000000 for a null buffer, which is not written).
template <class To>
struct ArraySlot {
    To to;
    SAFEARRAY* array = nullptr;
    ArraySlot(To t) : to(t) {}
    ArraySlot(const ArraySlot&) = delete;
    ~ArraySlot() { (void)SafeArrayDestroy(array); }
    SAFEARRAY** Arg() { return &array; }
    ViStatus Check(ViSession vi) const { return CheckSize(vi, to.size); }
    ViStatus Prepare(ViSession) { return VI_SUCCESS; }
    void Deliver(ViSession, ViStatus& status) {
        const ViStatus copied = CopyToBuffer(&array, to.size.value, to.buffer, to.actual);
        if (status == VI_SUCCESS)
            status = copied;
    }
};
template <>
struct Slot<SAFEARRAY**, Real64Array> : ArraySlot<Real64Array> {
    using ArraySlot::ArraySlot;
};
template <>
struct Slot<SAFEARRAY**, ByteArray> : ArraySlot<ByteArray> {
    using ArraySlot::ArraySlot;
};

// The caller's buffer is the thread's waveform destination for the call: the record's first
// values, as many as the buffer holds, are scaled straight into it, with no array for the whole,
// and are delivered as a copy would be (the actual size is their number, the status the call's).
template <>
struct Slot<SAFEARRAY**, Real64Waveform> : ArraySlot<Real64Array> {
    std::optional<CWaveformDestination> into;
    Slot(Real64Waveform w) : ArraySlot({w.size, w.buffer, w.actual}) {}
    ViStatus Prepare(ViSession) {
        if (to.buffer && to.size.value > 0)
            into.emplace(to.buffer, static_cast<std::size_t>(to.size.value));
        return VI_SUCCESS;
    }
    void Deliver(ViSession vi, ViStatus& status) {
        if (into && into->Filled()) {
            if (to.actual)
                *to.actual = static_cast<ViInt32>(into->Count());
            return;
        }
        ArraySlot::Deliver(vi, status);
    }
};

// The caller's bytes as a new VT_UI1 array for the call.
template <>
struct Slot<SAFEARRAY**, ByteArrayIn> {
    ByteArrayIn from;
    SAFEARRAY* array = nullptr;
    Slot(ByteArrayIn f) : from(f) {}
    Slot(const Slot&) = delete;
    ~Slot() { (void)SafeArrayDestroy(array); }
    SAFEARRAY** Arg() { return &array; }
    ViStatus Check(ViSession vi) const { return CheckSize(vi, from.size); }
    ViStatus Prepare(ViSession vi) { return MakeByteArray(vi, from.data, from.size.value, &array); }
    void Deliver(ViSession, ViStatus&) {}
};

// A slot made from the export's argument with braces, which serve an aggregate slot and one with
// a constructor alike (a std::tuple makes its elements with parentheses, which clang 14 does not
// take for an aggregate).
template <class S>
struct MadeSlot : S {
    template <class A>
    explicit MadeSlot(A arg) : S{arg} {}
};

template <class M>
struct MethodTraits;
template <class I, class... P>
struct MethodTraits<HRESULT (I::*)(P...)> {
    using Interface = I;
    using Params = std::tuple<P...>;
};

// The slots of one call: made from the export's arguments, prepared in order (the first
// failure is the result), the call, then delivered in order when the status allows.
template <auto Method, class... A>
class CCall {
    using Traits = MethodTraits<decltype(Method)>;
    using Params = typename Traits::Params;
    static_assert(std::tuple_size_v<Params> == sizeof...(A),
                  "an export's row names one argument per parameter of its COM method");

public:
    using Interface = typename Traits::Interface;

    explicit CCall(A... args) : m_slots(args...) {}

    [[nodiscard]] ViStatus Check(ViSession vi) const {
        return std::apply(
            [vi](const auto&... slot) {
                ViStatus status = VI_SUCCESS;
                ((status = status == VI_SUCCESS ? CheckOf(vi, slot) : status), ...);
                return status;
            },
            m_slots);
    }

    [[nodiscard]] ViStatus Prepare(ViSession vi) {
        return std::apply(
            [vi](auto&... slot) {
                ViStatus status = VI_SUCCESS;
                ((status = status == VI_SUCCESS ? slot.Prepare(vi) : status), ...);
                return status;
            },
            m_slots);
    }

    // The call on one target; its HRESULT as a status.
    [[nodiscard]] ViStatus Invoke(ViSession vi, Interface* target) {
        const HRESULT hr = std::apply(
            [target](auto&... slot) { return (target->*Method)(slot.Arg()...); }, m_slots);
        return IviCCheckResult(vi, hr);
    }

    void Deliver(ViSession vi, ViStatus& status) {
        std::apply([vi, &status](auto&... slot) { (slot.Deliver(vi, status), ...); }, m_slots);
    }

private:
    template <class S>
    static ViStatus CheckOf(ViSession vi, const S& slot) {
        if constexpr (requires { slot.Check(vi); })
            return slot.Check(vi);
        else
            return VI_SUCCESS;
    }

    template <std::size_t... K>
    static auto SlotTypes(std::index_sequence<K...>)
        -> std::tuple<MadeSlot<Slot<std::tuple_element_t<K, Params>, A>>...>;
    decltype(SlotTypes(std::index_sequence_for<A...>{})) m_slots;
};

} // namespace exports

// The targets of a row.
struct Driver {};
template <auto Resolve>
struct First {
    ViConstString selector;
};
template <auto Resolve>
struct Each {
    ViConstString selector;
};

namespace exports {

template <auto Method, class... A>
ViStatus Run(ViSession vi, Driver, A... args) {
    CCall<Method, A...> call(args...);
    CComPtr<typename CCall<Method, A...>::Interface> target;
    ViStatus status = call.Check(vi);
    if (status == VI_SUCCESS)
        status = GetSessionInterface(vi, &target);
    if (status == VI_SUCCESS)
        status = call.Prepare(vi);
    if (status != VI_SUCCESS)
        return status;
    status = call.Invoke(vi, target);
    if (status >= VI_SUCCESS)
        call.Deliver(vi, status);
    return status;
}

// Reads and fetches act on the first object the selector names; a selector that names none
// leaves them without a target.
template <auto Method, auto Resolve, class... A>
ViStatus Run(ViSession vi, First<Resolve> first, A... args) {
    CCall<Method, A...> call(args...);
    std::vector<CComPtr<typename CCall<Method, A...>::Interface>> targets;
    ViStatus status = call.Check(vi);
    if (status == VI_SUCCESS)
        status = Resolve(vi, first.selector, false, targets);
    if (status == VI_SUCCESS && targets.empty())
        status = ReportNoSelection(vi);
    if (status == VI_SUCCESS)
        status = call.Prepare(vi);
    if (status != VI_SUCCESS)
        return status;
    status = call.Invoke(vi, targets.front());
    if (status >= VI_SUCCESS)
        call.Deliver(vi, status);
    return status;
}

// Configuration goes to every object in order and stops at the first call that does not
// answer 0 (a warning included): the objects after it keep their settings.
template <auto Method, auto Resolve, class... A>
ViStatus Run(ViSession vi, Each<Resolve> each, A... args) {
    CCall<Method, A...> call(args...);
    std::vector<CComPtr<typename CCall<Method, A...>::Interface>> targets;
    ViStatus status = call.Check(vi);
    if (status == VI_SUCCESS)
        status = Resolve(vi, each.selector, true, targets);
    if (status == VI_SUCCESS && targets.empty())
        status = ReportNoSelection(vi);
    if (status == VI_SUCCESS)
        status = call.Prepare(vi);
    for (std::size_t i = 0; status == VI_SUCCESS && i < targets.size(); ++i)
        status = call.Invoke(vi, targets[i]);
    return status;
}

} // namespace exports

// An export's body, under the guard of the exports.
template <auto Method, class Target, class... A>
ViStatus RunExport(ViSession vi, Target target, A... args) noexcept {
    return IviCGuardExport(vi, [&] { return exports::Run<Method>(vi, target, args...); });
}

} // namespace qv::ivic
