// The per-call frame that every entry point runs: one template over the row's descriptor.
//
//   lock            the driver object's critical section; on a channel the driver's first, then
//                   the channel's (always in that order, so two threads cannot deadlock)
//   call context    built once per entry point, pushed on the driver's stack, popped on exit
//   init check      message 12, nothing else happens (no trace, outputs untouched)
//   clear error     the thread's COM error information
//   null checks     every pointer the call writes or reads (Out, InOut, [out, retval], and an
//                   array passed by pointer): message 0x16 with the method and parameter names
//   value checks    a double argument that is not finite is refused (InvalidValue naming it),
//                   a VARIANT_BOOL argument becomes VARIANT_TRUE for any non-zero value, a
//                   setter's value outside the row's limit is refused
//   clear retval    the [out, retval] value only
//   trace           one record per call, built only while the trace records
//   simulation      cached getter, storing setter or fixed value: answered here
//   model command   formatted and pushed with its reply format; popped after the call
//   implementation  the object's <Group>_<Method>
//   reply check     a kept setting's getter (KeptSetting in its row): a value outside the limit
//                   of its property's setter is an unexpected response, and the value is cleared
//
// Nothing escapes: bad_alloc becomes E_OUTOFMEMORY and any other exception E_UNEXPECTED, both
// with error information naming the entry point's interface.
#pragma once

#include <algorithm>
#include <cmath>
#include <exception>
#include <mutex>
#include <new>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "base/ErrorReporter.h"
#include "com/EntryRow.h"
#include "core/CallContext.h"
#include "core/ChildNode.h"
#include "core/Driver.h"
#include "fmtio/FormattedIo.h"
#include "platform/com.h"
#include "resources/MessageTable.h"
#include "scope/ArgumentChecks.h"
#include "trace/MethodTrace.h"

namespace qv::ep {

// ---- what the frame does with each kind of parameter ------------------------------------------

namespace detail {

// The methods whose double argument may be anything: they look at a value, they send none.
inline constexpr std::string_view kTakesAnyDouble[] = {"IsWaveformElementInvalid"};
constexpr bool TakesAnyDouble(std::string_view method) {
    return std::ranges::find(kTakesAnyDouble, method) != std::end(kTakesAnyDouble);
}

template <class T>
void ClearValue(T* value) {
    if constexpr (std::is_same_v<T, VARIANT_BOOL>)
        *value = VARIANT_FALSE;
    else if constexpr (std::is_pointer_v<T>)
        *value = nullptr;
    else
        *value = T{};
}

// The trace record of one parameter. An In array is recorded as "*" and its name: it is the
// array the pointer refers to.
template <class T>
CTraceParameter TraceRecord(std::string_view name, Dir dir, T value) {
    const CStringA recorded(name);
    if constexpr (std::is_same_v<T, SAFEARRAY**>) {
        if (dir == Dir::In)
            return CTraceParameter::InArray(CStringA("*") + recorded, *value);
        if (dir == Dir::InOut)
            return CTraceParameter::InOutArray(recorded, value);
        return CTraceParameter::OutArray(recorded, value);
    } else if constexpr (kIsInterfacePointer<T>) {
        return CTraceParameter::OutInterface(recorded, value);
    } else if constexpr (std::is_same_v<T, BSTR>) {
        return CTraceParameter::InString(recorded, value);
    } else if constexpr (std::is_pointer_v<T>) {
        using V = std::remove_pointer_t<T>;
        const bool inOut = dir == Dir::InOut;
        if constexpr (std::is_same_v<V, BSTR>)
            return inOut ? CTraceParameter::InOutString(recorded, value)
                         : CTraceParameter::OutString(recorded, value);
        else if constexpr (std::is_same_v<V, double>)
            return inOut ? CTraceParameter::InOutDouble(recorded, value)
                         : CTraceParameter::OutDouble(recorded, value);
        else if constexpr (std::is_same_v<V, VARIANT_BOOL>)
            return inOut ? CTraceParameter::InOutBool(recorded, value)
                         : CTraceParameter::OutBool(recorded, value);
        else
            return inOut ? CTraceParameter::InOutLong(recorded, value)
                         : CTraceParameter::OutLong(recorded, value);
    } else if constexpr (std::is_same_v<T, double>) {
        return CTraceParameter::InDouble(recorded, value);
    } else if constexpr (std::is_same_v<T, VARIANT_BOOL>) {
        return CTraceParameter::InBool(recorded, value);
    } else {
        return CTraceParameter::InLong(recorded, value);
    }
}

// A value as a command template takes it (CommandArgumentOf says which directive).
template <class T>
auto CommandValue(T value) {
    if constexpr (std::is_same_v<T, BSTR>) {
        // A null BSTR is the empty string.
        static constexpr OLECHAR kEmpty[] = u"";
        return value ? value : const_cast<BSTR>(kEmpty);
    } else if constexpr (std::is_same_v<T, double>) {
        return value;
    } else {
        return static_cast<int>(value);
    }
}

// The entry point's interface in error information that no driver sets for it.
[[nodiscard]] HRESULT DescribeFailure(HRESULT hr, const IID& iid, MessageId message,
                                      const char* detail) noexcept;

// Message 12 for a channel that Close unlinked from its driver: reported as the driver would,
// naming the entry point's interface, without touching any driver.
[[nodiscard]] HRESULT ReportDetached(const CCallContext& context) noexcept;

// What an exception that reached the frame becomes (called inside a catch block; out of line,
// as it is the cold path of every row).
[[nodiscard]] HRESULT Caught(const IID& iid) noexcept;

// The trace records, built only while the trace records: out of line, one function per
// parameter type shared by every row, so that each row compiles little for them.
void ReserveRecords(CTraceParameterList& records, std::size_t count);
template <class T>
[[gnu::noinline]] void AppendRecord(CTraceParameterList& records, std::string_view name, Dir dir,
                                    T value) {
    records.push_back(TraceRecord(name, dir, value));
}

// The call context of an entry point, built on its first call (out of line for the same reason).
[[nodiscard]] CCallContext MakeContext(const IID& iid, std::string_view interfaceName,
                                       std::string_view methodName);

template <class Object>
inline constexpr bool kIsChannel = std::is_base_of_v<CRepCap, Object>;

// The number a channel's commands carry: the class's own numbering where it has one (digital
// channel n is DIGn), else the instance index plus 1.
template <class Object>
int ChannelNumber(Object& object) {
    if constexpr (requires { object.GetChannelNumber(); })
        return object.GetChannelNumber();
    else
        return object.GetIndex() + 1;
}

} // namespace detail

// ---- the frame --------------------------------------------------------------------------------

template <auto Method>
class CFrame {
    using E = Entry<Method>;
    template <std::size_t I>
    using Arg = typename E::template Arg<I>;
    static constexpr auto kIndexes = std::make_index_sequence<E::kParamCount>();

public:
    // The call context of the entry point: built on its first call, shared by every object and
    // thread until the library unloads (a build that throws is tried again by the next call).
    static const CCallContext& Context() {
        static const CCallContext context =
            detail::MakeContext(E::Interface::iid, E::kInterfaceName, E::kMethodName);
        return context;
    }

    template <class Object, class Impl, class... A>
    static HRESULT Run(Object& object, Impl impl, A... args) noexcept {
        static_assert(std::is_same_v<std::tuple<A...>, typename E::Args>,
                      "the entry point takes the interface method's parameters");
        static_assert(!E::kUsesChannel || detail::kIsChannel<Object>,
                      "only a channel object has a channel number for its commands");
        try {
            const CCallContext& context = Context();
            if constexpr (detail::kIsChannel<Object>)
                return OnChannel(object, context, impl, args...);
            else
                return OnDriver(object, context, impl, args...);
        } catch (...) {
            return detail::Caught(E::Interface::iid);
        }
    }

    // The command this setter's row formats for `value`, without calling the setter: under the
    // row's call context (its keyword table, its name in a report), the value checked as the
    // frame checks it. For the driver when it sends a kept setting again within another call.
    template <class Object, class V>
    static HRESULT FormatSetterCommand(Object& object, V value, CStringA* command) {
        static_assert(E::kHasCommand && !E::kSettings.command.hasReply && E::kParamCount == 1,
                      "a setter with a model command");
        static_assert(std::is_same_v<V, Arg<0>>, "the setter's own value type");
        CCallContextScope scope(object.GetCallContextStack(), &Context());
        if (const HRESULT hr = ValueChecks(object, kIndexes, value); FAILED(hr))
            return hr;
        return Format(object, object, command, value);
    }

private:
    template <class Object, class Impl, class... A>
    static HRESULT OnDriver(Object& object, const CCallContext& context, Impl impl, A&... args) {
        CObjectLock lock(&object);
        CCallContextScope scope(object.GetCallContextStack(), &context);
        return Call(object, object, context, impl, args...);
    }

    // The driver's lock first, then the channel's. The link is taken with a reference of its
    // own, so that a Close on another thread cannot free the driver under the call; once both
    // locks are held the link is looked at again, as that Close may have unlinked the channel.
    template <class Object, class Impl, class... A>
    static HRESULT OnChannel(Object& object, const CCallContext& context, Impl impl, A&... args) {
        CComPtr<CNode> link = object.AcquireDriverLink();
        if (!link) {
            CObjectLock lock(&object);
            return detail::ReportDetached(context);
        }
        CComObjectRootEx* driverRoot = link->GetObjectRoot();
        std::unique_lock<std::recursive_mutex> driverLock;
        if (driverRoot)
            driverLock = std::unique_lock<std::recursive_mutex>(driverRoot->CriticalSection());
        CObjectLock lock(&object);
        if (object.GetDriverLink() != link.p)
            return detail::ReportDetached(context);
        auto& driver = static_cast<CDriver&>(*link.p);
        CCallContextScope scope(driver.GetCallContextStack(), &context);
        return Call(object, driver, context, impl, args...);
    }

    // The rest of the call, with the lock held and the call context pushed.
    template <class Object, class Impl, class... A>
    static HRESULT Call(Object& object, CDriver& driver, const CCallContext& context, Impl impl,
                        A&... args) {
        if constexpr (E::kSettings.initCheck)
            if (!object.IsInitialized())
                return object.ReportError(MessageId::NotInitialized);
        (void)SetErrorInfo(0, nullptr);
        if (const HRESULT hr = NullChecks(object, kIndexes, args...); FAILED(hr))
            return hr;
        if (const HRESULT hr = ValueChecks(object, kIndexes, args...); FAILED(hr))
            return hr;
        if constexpr (E::kRetval >= 0)
            detail::ClearValue(std::get<std::size_t(E::kRetval)>(std::tie(args...)));

        HRESULT hr = S_OK;
        {
            CMethodTrace trace(
                driver.GetTraceFile(), E::kInterfaceName, E::kMethodName, &hr,
                [&](CTraceParameterList& records) { Record(records, kIndexes, args...); });
            try {
                hr = Work(object, driver, context, impl, args...);
            } catch (...) {
                hr = detail::Caught(E::Interface::iid);
            }
        }
        return hr;
    }

    // The first null pointer in parameter order is reported; nothing after it is looked at.
    template <class Object, std::size_t... I, class... A>
    static HRESULT NullChecks(Object& object, std::index_sequence<I...>, A&... args) {
        HRESULT hr = S_OK;
        (void)(CheckPointer<I>(object, hr, args) && ...);
        return hr;
    }
    template <std::size_t I, class Object, class T>
    static bool CheckPointer(Object& object, HRESULT& hr, [[maybe_unused]] T value) {
        if constexpr (E::kParams[I].nullChecked) {
            if (value == nullptr) {
                hr = object.ReportError(MessageId::NullPointer, E::kMethodName.data(),
                                        E::kParams[I].name.data());
                return false;
            }
        }
        return true;
    }

    // One rule for every entry point, before a simulated setter keeps the value or a command
    // is formatted: the first double argument that is not finite is reported, and any non-zero
    // VARIANT_BOOL is on.
    template <class Object, std::size_t... I, class... A>
    static HRESULT ValueChecks(Object& object, std::index_sequence<I...>, A&... args) {
        HRESULT hr = S_OK;
        (void)(CheckValue<I>(object, hr, args) && ...);
        return hr;
    }
    template <std::size_t I, class Object, class T>
    static bool CheckValue([[maybe_unused]] Object& object, [[maybe_unused]] HRESULT& hr,
                           [[maybe_unused]] T& value) {
        if constexpr (E::kParams[I].dir == Dir::In && std::is_same_v<T, double> &&
                      !detail::TakesAnyDouble(E::kMethodName)) {
            if (!std::isfinite(value)) {
                hr = CheckFinite(object, E::kMethodName.data(), E::kParams[I].name.data(), value);
                return false;
            }
        } else if constexpr (E::kParams[I].dir == Dir::In && std::is_same_v<T, VARIANT_BOOL>) {
            value = NormalizedBool(value);
        }
        if constexpr (constexpr int limit = E::LimitOf(I); limit >= 0) {
            if (!E::kSettings.limits[std::size_t(limit)].Allows(double(value))) {
                const char* const method = E::kMethodName.data();
                const char* const name = E::kParams[I].name.data();
                if constexpr (std::is_same_v<T, double>)
                    hr = object.ReportInvalidDouble(method, name, value);
                else
                    hr = object.ReportInvalidLong(method, name, value);
                return false;
            }
        }
        return true;
    }

    template <std::size_t... I, class... A>
    static void Record(CTraceParameterList& records, std::index_sequence<I...>, A&... args) {
        detail::ReserveRecords(records, sizeof...(I));
        (detail::AppendRecord<A>(records, E::kParams[I].name, E::kParams[I].dir, args), ...);
    }

    template <class Object, class Impl, class... A>
    static HRESULT Work(Object& object, CDriver& driver, const CCallContext& context, Impl impl,
                        A&... args) {
        if constexpr (E::kSim != SimKind::None) {
            if (object.IsSimulating()) {
                Simulate(object, context, args...);
                return S_OK;
            }
        }
        return Answered(object, Implement(object, driver, impl, args...), args...);
    }

    // What the instrument answered the getter of a kept setting is held to its setter's limit,
    // as a caller's value is: outside it the call is an unexpected response, and the value is
    // cleared.
    template <class Object, class... A>
    static HRESULT Answered(Object& object, HRESULT hr, A&... args) {
        if constexpr (E::kReplyLimit.found && E::kRetval >= 0) {
            auto* out = std::get<std::size_t(E::kRetval)>(std::tie(args...));
            if (SUCCEEDED(hr) && !E::kReplyLimit.limit.Allows(double(*out))) {
                CStringA detail;
                detail.Format("Method %s.%s received %.15g, a value the property cannot take.",
                              E::kInterfaceName.data(), E::kMethodName.data(), double(*out));
                detail::ClearValue(out);
                hr = object.GetErrorReporter()->ReportUnexpectedResponse(detail);
            }
        }
        return hr;
    }

    template <class Object, class Impl, class... A>
    static HRESULT Implement(Object& object, CDriver& driver, Impl impl, A&... args) {
        if constexpr (E::kHasCommand) {
            CStringA command;
            const HRESULT formatted = Format(object, driver, &command, args...);
            if constexpr (E::kSettings.command.hasReply) {
                CCommandScope published(object, std::move(command),
                                        CStringA(E::kSettings.command.reply));
                return FAILED(formatted) ? formatted : (object.*impl)(args...);
            } else {
                CCommandScope published(object, std::move(command));
                return FAILED(formatted) ? formatted : (object.*impl)(args...);
            }
        } else {
            return (object.*impl)(args...);
        }
    }

    template <class Object, class... A>
    static void Simulate(Object& object, const CCallContext& context, A&... args) {
        constexpr SimSetting sim = E::kSettings.sim;
        if constexpr (E::kSim == SimKind::CachePut) {
            using V = Arg<std::size_t(E::kValue)>;
            object.template GetCacheEntry<V>(context.GetPropertyKey())
                ->SetValue(std::get<std::size_t(E::kValue)>(std::tie(args...)));
        } else {
            using V = std::remove_pointer_t<Arg<std::size_t(E::kRetval)>>;
            V* out = std::get<std::size_t(E::kRetval)>(std::tie(args...));
            if constexpr (E::kSim == SimKind::CacheGet)
                if (object.template GetCacheEntry<V>(context.GetPropertyKey())->GetValue(out))
                    return;
            if constexpr (std::is_same_v<V, BSTR>) {
                static_assert(sim.text != nullptr, "a string property has a string default");
                *out = SysAllocStringUtf8(sim.text);
                if (!*out && *sim.text != '\0')
                    throw std::bad_alloc();
            } else {
                static_assert(sim.text == nullptr, "a number property has a number default");
                *out = static_cast<V>(sim.number);
            }
        }
    }

    template <class Object, class... A>
    static HRESULT Format(Object& object, CDriver& driver, CStringA* command, A&... args) {
        return FormatWith(object, driver, command, std::make_index_sequence<E::kArgumentCount>(),
                          args...);
    }
    template <class Object, std::size_t... K, class... A>
    static HRESULT FormatWith(Object& object, CDriver& driver, CStringA* command,
                              std::index_sequence<K...>, A&... args) {
        [[maybe_unused]] auto all = std::tie(args...);
        return CFormattedIo::FormatCommand(command, static_cast<IEnumFormatter*>(&driver),
                                           E::kSettings.command.format,
                                           ArgumentValue<E::kArguments[K]>(object, all)...);
    }
    template <int Index, class Object, class Tuple>
    static auto ArgumentValue(Object& object, Tuple& all) {
        if constexpr (Index == kChannelArgument)
            return detail::ChannelNumber(object);
        else
            return detail::CommandValue(std::get<std::size_t(Index)>(all));
    }
};

// The bottom of every adapter: the three IUnknown slots are the object's, and the object is
// what every other slot runs on.
template <class T, class Itf>
class CSlots_IUnknown : public Itf {
public:
    explicit CSlots_IUnknown(T& object) : m_object(object) {}
    CSlots_IUnknown(const CSlots_IUnknown&) = delete;
    CSlots_IUnknown& operator=(const CSlots_IUnknown&) = delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return static_cast<CNode&>(m_object).QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return static_cast<CNode&>(m_object).AddRef(); }
    ULONG Release() override { return static_cast<CNode&>(m_object).Release(); }
    // IUnknown itself is the object's own answer.
    void* Answers(REFIID) { return nullptr; }

protected:
    T& Object() { return m_object; }

private:
    T& m_object;
};

template <std::size_t N>
constexpr bool IsListed(std::string_view name, const std::string_view (&list)[N]) {
    return std::ranges::find(list, name) != std::end(list);
}

// The place of an interface whose slots another interface's table serves.
template <class Itf, class T>
struct CNoTable {
    explicit CNoTable(T&) {}
    void* Answers(REFIID) { return nullptr; }
};

// The entry point of Method on object: the frame around object.*impl. The adapters call this.
template <auto Method, class Object, class Impl, class... A>
HRESULT Run(Object& object, Impl impl, A... args) noexcept {
    return CFrame<Method>::Run(object, impl, args...);
}

} // namespace qv::ep
