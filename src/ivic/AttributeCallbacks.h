// The typed attribute callbacks, written once as templates over a row of Attributes.def: each
// reaches one COM interface of the session's driver object (or the channel objects a selector
// names), calls one property and turns its result into a status with IviCCheckResult. They add
// nothing of their own to the property: no range check, coercion or caching.
#pragma once

#include <cstdint>
#include <type_traits>

#include "ivic/AttributeTable.h"
#include "ivic/IviCMarshal.h"
#include "ivic/IviCSession.h"
#include "ivic/IviCStatus.h"
#include "ivic/RepCapResolvers.h"
#include "ivic/RepCapSelector.h"

namespace qv::ivic::attr {

enum class Reach { Session, AnySession, Channel, DigitalChannel, Prefix };

constexpr bool IsRepeated(Reach reach) {
    return reach == Reach::Channel || reach == Reach::DigitalChannel;
}

// The value type of a property's get_ (T*) and put_ (T) methods.
template <class Method>
struct GetValueOf;
template <class C, class T>
struct GetValueOf<HRESULT (C::*)(T*)> {
    using Type = T;
};
template <class Method>
struct PutValueOf;
template <class C, class T>
struct PutValueOf<HRESULT (C::*)(T)> {
    using Type = T;
};

// Whether an IVI-C type carries a COM value unchanged (apart from the boolean's form).
template <class ViT, class ComT>
constexpr bool Carries() {
    if constexpr (std::is_same_v<ViT, ViInt32>) {
        if constexpr (std::is_enum_v<ComT>)
            return sizeof(ComT) == sizeof(ViInt32);
        else
            return std::is_same_v<ComT, LONG>;
    } else if constexpr (std::is_same_v<ViT, ViReal64>) {
        return std::is_same_v<ComT, double>;
    } else if constexpr (std::is_same_v<ViT, ViBoolean>) {
        return std::is_same_v<ComT, VARIANT_BOOL>;
    } else if constexpr (std::is_same_v<ViT, ViString>) {
        return std::is_same_v<ComT, BSTR>;
    } else {
        return false;
    }
}

template <class ViT, class ComT>
ViT FromCom(ComT value) {
    if constexpr (std::is_same_v<ViT, ViBoolean>)
        return value != 0 ? VI_TRUE : VI_FALSE;
    else
        return static_cast<ViT>(value);
}

template <class ComT, class ViT>
ComT ToCom(ViT value) {
    if constexpr (std::is_same_v<ComT, VARIANT_BOOL>)
        return value != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    else
        return static_cast<ComT>(value); // an enumeration passes any 32-bit value unchanged
}

// The one interface a call reads: the session's, or the first item the selector names (without
// ranges; the other items are resolved but not read).
template <class I, Reach R>
ViStatus ReachOne(ViSession vi, ViConstString selector, CComPtr<I>& target) {
    if constexpr (IsRepeated(R)) {
        CInterfaceList<I> items;
        if (const ViStatus status = Resolve(vi, selector, false, items))
            return status;
        if (items.empty()) // the resolver refuses an empty selection; never read nothing
            return ReportSelectorStatus(vi, kSelectorBadlyFormed);
        target = items.front();
        return 0;
    } else {
        (void)selector; // an attribute without a repeated capability never reads it
        return IviCGetInterface(vi, &target, R != Reach::AnySession);
    }
}

// A ViInt32, ViReal64 or ViBoolean getter: the pointer is checked before anything is reached;
// a warning still delivers the value.
template <class ViT, class I, auto Get, Reach R>
ViStatus GetValue(ViSession vi, ViConstString selector, ViT* value) {
    using ComT = typename GetValueOf<decltype(Get)>::Type;
    static_assert(Carries<ViT, ComT>(), "the row's type is the property's");
    if (!value)
        return IviCReportNullParameter(vi, "AttributeValue");
    CComPtr<I> target;
    if (const ViStatus status = ReachOne<I, R>(vi, selector, target))
        return status;
    ComT comValue{};
    const ViStatus status = IviCCheckResult(vi, (target.p->*Get)(&comValue));
    if (status >= 0)
        *value = FromCom<ViT>(comValue);
    return status;
}

// A ViString getter: the buffer is not checked (a null buffer asks for the size). A warning of
// the property is the result, not the copy's: the caller gets the warning, and the buffer is
// filled all the same.
template <class I, auto Get, Reach R>
ViStatus GetString(ViSession vi, ViConstString selector, ViInt32 bufferSize, ViChar* buffer) {
    static_assert(Carries<ViString, typename GetValueOf<decltype(Get)>::Type>(),
                  "the row's type is the property's");
    CComPtr<I> target;
    if (const ViStatus status = ReachOne<I, R>(vi, selector, target))
        return status;
    BSTR text = nullptr;
    ViStatus status = IviCCheckResult(vi, (target.p->*Get)(&text));
    if (status >= 0) {
        const ViInt32 copied = IviCCopyComBstrToBuffer(&text, buffer, bufferSize);
        if (status == 0)
            status = copied;
    }
    SysFreeString(text);
    return status;
}

template <class ViT, auto Put, class I>
ViStatus PutOne(ViSession vi, I* target, ViT value) {
    using ComT = typename PutValueOf<decltype(Put)>::Type;
    if constexpr (std::is_same_v<ViT, ViConstString>) {
        static_assert(std::is_same_v<ComT, BSTR>, "the row's type is the property's");
        BSTR text = nullptr;
        StringToBstr(&text, value);
        const HRESULT hr = (target->*Put)(text);
        SysFreeString(text);
        return IviCCheckResult(vi, hr);
    } else {
        static_assert(Carries<ViT, ComT>(), "the row's type is the property's");
        return IviCCheckResult(vi, (target->*Put)(ToCom<ComT>(value)));
    }
}

// A setter: the session's interface, or every item the selector names (ranges allowed), in
// order, until one call gives a non-zero status (an error or a warning), which is the result.
template <class ViT, class I, auto Put, Reach R>
ViStatus SetValue(ViSession vi, ViConstString selector, ViT value) {
    if constexpr (IsRepeated(R)) {
        CInterfaceList<I> items;
        ViStatus status = Resolve(vi, selector, true, items);
        for (std::size_t i = 0; status == 0 && i < items.size(); ++i)
            status = PutOne<ViT, Put>(vi, items[i].p, value);
        return status;
    } else {
        (void)selector;
        CComPtr<I> target;
        if (const ViStatus status = IviCGetInterface(vi, &target, R != Reach::AnySession))
            return status;
        return PutOne<ViT, Put>(vi, target.p, value);
    }
}

// The driver prefix: no session, no lock, no COM call.
ViStatus GetDriverPrefixAttribute(ViSession vi, ViConstString selector, ViInt32 bufferSize,
                                  ViChar* buffer);

// The callback types of a row's type (a string is set from a ViConstString).
template <class ViT>
struct Callbacks;
template <>
struct Callbacks<ViInt32> {
    using Getter = ViInt32Getter;
    using Setter = ViInt32Setter;
    using SetValue = ViInt32;
};
template <>
struct Callbacks<ViReal64> {
    using Getter = ViReal64Getter;
    using Setter = ViReal64Setter;
    using SetValue = ViReal64;
};
template <>
struct Callbacks<ViBoolean> {
    using Getter = ViBooleanGetter;
    using Setter = ViBooleanSetter;
    using SetValue = ViBoolean;
};
template <>
struct Callbacks<ViString> {
    using Getter = ViStringGetter;
    using Setter = ViStringSetter;
    using SetValue = ViConstString;
};

template <class ViT, class I, auto Get, Reach R>
constexpr typename Callbacks<ViT>::Getter GetterOf() {
    if constexpr (std::is_same_v<ViT, ViString>)
        return &GetString<I, Get, R>;
    else
        return &GetValue<ViT, I, Get, R>;
}

template <class ViT, class I, auto Put, Reach R>
constexpr typename Callbacks<ViT>::Setter SetterOf() {
    return &SetValue<typename Callbacks<ViT>::SetValue, I, Put, R>;
}

} // namespace qv::ivic::attr
