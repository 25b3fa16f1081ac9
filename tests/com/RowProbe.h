// Calls any row's method through its interface with probe arguments, for the tests that walk
// every row: In values are zero (a string "probe"), every pointer points at a sentinel except
// the one asked to be null, and afterwards the probe says whether every sentinel is still there.
// Only for calls that must not write (refused ones): a successful call may leave what it wrote.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "com/EntryRow.h"
#include "platform/atlcomcli.h"
#include "platform/com.h"

namespace qv::testing {

struct ProbeResult {
    HRESULT hr = S_OK;
    bool untouched = true;
};

// A property's value: a number (long, enumeration, boolean or double) or a string.
using PropertyValue = std::variant<double, std::string>;

namespace probe {

// A parameter the frame reads or writes through.
template <class T>
inline constexpr bool kIsPointer = std::is_same_v<T, SAFEARRAY**> ||
                                   (std::is_pointer_v<T> && !std::is_same_v<T, BSTR>);

template <class P>
P Sentinel() {
    if constexpr (std::is_pointer_v<P>)
        return reinterpret_cast<P>(std::uintptr_t{0x5A5A5A50});
    else if constexpr (std::is_same_v<P, double>)
        return 1234.5;
    else if constexpr (std::is_same_v<P, VARIANT_BOOL>)
        return VARIANT_BOOL{0x55};
    else
        return static_cast<P>(0x5A5A5A5A);
}

inline BSTR ProbeText() {
    static CComBSTR text("probe");
    return text;
}

template <class A>
struct Slot {
    using Value = std::conditional_t<kIsPointer<A>, std::remove_pointer_t<A>, A>;
    Value value = kIsPointer<A> ? Sentinel<Value>() : Value{};

    // An In string the caller chose instead of "probe".
    BSTR override = nullptr;

    A Pass(bool null) {
        if constexpr (kIsPointer<A>)
            return null ? nullptr : &value;
        else if constexpr (std::is_same_v<A, BSTR>)
            return override ? override : ProbeText();
        else
            return value;
    }
    bool Untouched() const {
        if constexpr (kIsPointer<A>)
            return value == Sentinel<Value>();
        else
            return true;
    }
};

// What Get and Put answer for a row that has no such value: no function of its own per row.
inline HRESULT NoValueToGet(IUnknown*, PropertyValue*) {
    return E_NOTIMPL;
}
inline HRESULT NoValueToPut(IUnknown*, const PropertyValue&) {
    return E_NOTIMPL;
}

template <auto Method, class Sig = decltype(Method)>
struct Prober;

template <auto Method, class I, class... A>
struct Prober<Method, HRESULT (I::*)(A...)> {
    static ProbeResult Run(IUnknown* object, int nullIndex) {
        CComPtr<I> itf;
        if (FAILED(object->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p))) || !itf)
            return {E_NOINTERFACE, false};
        std::tuple<Slot<A>...> slots;
        return Call(itf.p, slots, nullIndex, std::index_sequence_for<A...>());
    }

    // A getter's [out, retval] value, the other parameters as the probe passes them.
    static HRESULT Get(IUnknown* object, PropertyValue* out) {
        constexpr int kRetval = ep::Entry<Method>::kRetval;
        if constexpr (kRetval < 0) {
            return E_NOTIMPL;
        } else {
            CComPtr<I> itf;
            HRESULT hr = object->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p));
            if (FAILED(hr))
                return hr;
            std::tuple<Slot<A>...> slots;
            auto& value = std::get<std::size_t(kRetval)>(slots).value;
            hr = Invoke(itf.p, slots, std::index_sequence_for<A...>());
            using V = std::remove_reference_t<decltype(value)>;
            if (FAILED(hr))
                return hr;
            if constexpr (std::is_same_v<V, BSTR>) {
                *out = value ? BstrToUtf8(value) : std::string();
                SysFreeString(value);
            } else if constexpr (std::is_arithmetic_v<V> || std::is_enum_v<V>) {
                *out = static_cast<double>(value);
            }
            return hr;
        }
    }
    // A setter with its In "val" set to the value.
    static HRESULT Put(IUnknown* object, const PropertyValue& in) {
        constexpr int kValue = ep::Entry<Method>::kValue;
        if constexpr (kValue < 0) {
            return E_NOTIMPL;
        } else if constexpr (ep::Entry<Method>::kParams[std::size_t(kValue)].dir != ep::Dir::In) {
            return E_NOTIMPL;
        } else {
            CComPtr<I> itf;
            HRESULT hr = object->QueryInterface(I::iid, reinterpret_cast<void**>(&itf.p));
            if (FAILED(hr))
                return hr;
            std::tuple<Slot<A>...> slots;
            using V = std::tuple_element_t<std::size_t(kValue), std::tuple<A...>>;
            CComBSTR text;
            if constexpr (std::is_same_v<V, BSTR>) {
                text = std::get<std::string>(in).c_str();
                std::get<std::size_t(kValue)>(slots).override = text;
            } else {
                std::get<std::size_t(kValue)>(slots).value = static_cast<V>(std::get<double>(in));
            }
            return Invoke(itf.p, slots, std::index_sequence_for<A...>());
        }
    }

    // Get and Put, or the shared answers of a row without the value.
    static constexpr auto GetFunction() {
        if constexpr (ep::Entry<Method>::kRetval < 0)
            return &NoValueToGet;
        else
            return &Get;
    }
    static constexpr auto PutFunction() {
        constexpr int kValue = ep::Entry<Method>::kValue;
        if constexpr (kValue < 0)
            return &NoValueToPut;
        else if constexpr (ep::Entry<Method>::kParams[std::size_t(kValue)].dir != ep::Dir::In)
            return &NoValueToPut;
        else
            return &Put;
    }

private:
    template <class Slots, std::size_t... K>
    static HRESULT Invoke(I* itf, Slots& slots, std::index_sequence<K...>) {
        return (itf->*Method)(std::get<K>(slots).Pass(false)...);
    }
    template <class Slots, std::size_t... K>
    static ProbeResult Call(I* itf, Slots& slots, int nullIndex, std::index_sequence<K...>) {
        ProbeResult result;
        result.hr = (itf->*Method)(std::get<K>(slots).Pass(int(K) == nullIndex)...);
        result.untouched = (std::get<K>(slots).Untouched() && ...);
        return result;
    }
};

} // namespace probe

// One row of a table with the ways to call it.
struct ProbeRow {
    ep::RowInfo info;
    ProbeResult (*probe)(IUnknown* object, int nullIndex);
    HRESULT (*get)(IUnknown* object, PropertyValue* out);
    HRESULT (*put)(IUnknown* object, const PropertyValue& in);
};

} // namespace qv::testing
