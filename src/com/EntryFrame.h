// The per-call frame that every entry point runs. The steps that do not depend on a row's
// parameter types (lock, call context, init check, trace, exceptions) are compiled once
// (EntryFrame.cpp); each row adds only its typed steps (CFrame<&I::M>), so that hundreds of
// rows stay cheap to compile.
//
//   lock            the driver object's critical section; on a channel the driver's first, then
//                   the channel's (always in that order, so two threads cannot deadlock)
//   call context    built once per entry point, pushed on the driver's stack, popped on exit
//   init check      message 12, nothing else happens (no trace, outputs untouched)
//   clear error     the thread's COM error information
//   null checks     every pointer the call writes or reads (Out, InOut, [out, retval], and an
//                   array passed by pointer): message 0x16 with the method and parameter names
//   clear retval    the [out, retval] value only
//   trace           one record per call, built only while the trace records
//   simulation      cached getter, storing setter or fixed value: answered here
//   model command   formatted and pushed with its reply format; popped after the call
//   implementation  the object's <Group>_<Method>
//
// Nothing escapes: bad_alloc becomes E_OUTOFMEMORY and any other exception E_UNEXPECTED, both
// with error information naming the entry point's interface.
#pragma once

#include <algorithm>
#include <exception>
#include <mutex>
#include <new>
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
#include "trace/MethodTrace.h"

namespace qv::ep {

// ---- what the frame does with each kind of parameter ------------------------------------------

namespace detail {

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

void ReserveRecords(CTraceParameterList& records, std::size_t count);

// Appends the record of one parameter: one function per parameter type, shared by every row.
template <class T>
[[gnu::noinline]] void AppendRecord(CTraceParameterList& records, std::string_view name, Dir dir,
                                    T value) {
    records.push_back(TraceRecord(name, dir, value));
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

// What an exception that reached the frame becomes (called inside a catch block).
[[nodiscard]] HRESULT Caught(const IID& iid) noexcept;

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

// A simulated getter's value: the cache entry of the property key, else the row's default.
// One function per value type, shared by every row of that type.
template <class V>
[[gnu::noinline]] void SimulateGet(CNode& node, const CCallContext& context, const SimSetting& sim,
                                   bool cached, V* out) {
    if (cached && node.GetCacheEntry<V>(context.GetPropertyKey())->GetValue(out))
        return;
    if constexpr (std::is_same_v<V, BSTR>) {
        *out = SysAllocStringUtf8(sim.text);
        if (!*out && *sim.text != '\0')
            throw std::bad_alloc();
    } else {
        *out = static_cast<V>(sim.number);
    }
}
template <class V>
[[gnu::noinline]] void SimulatePut(CNode& node, const CCallContext& context, V value) {
    node.GetCacheEntry<V>(context.GetPropertyKey())->SetValue(value);
}

// The call context of an entry point (built out of line: the names become strings once).
[[nodiscard]] CCallContext MakeContext(const IID& iid, std::string_view interfaceName,
                                       std::string_view methodName);

// A null pointer passed for a parameter the call reads or writes through: message 0x16.
[[nodiscard]] HRESULT ReportNullPointer(CNode& object, const char* method, const char* parameter);

// What the frame needs of one row, whatever its parameter types: the names and checks, and the
// typed steps of the call as functions over the call's arguments (call points at them).
struct FrameRow {
    const CCallContext& (*context)();
    const IID* iid;
    std::string_view interfaceName;
    std::string_view methodName;
    bool initCheck;
    // Null checks and the clearing of the [out, retval] value; null when there is neither.
    HRESULT (*prepare)(void* call, CNode& object);
    // The trace records of the parameters, in order.
    void (*record)(void* call, CTraceParameterList& records);
    // The answer while simulating; null when the row does not simulate.
    void (*simulate)(void* call, const CCallContext& context);
    // The model command; null without one. reply is pushed with it when hasReply.
    HRESULT (*format)(void* call, CDriver& driver, CStringA* command);
    bool hasReply;
    const char* reply;
    // The object's <Group>_<Method>.
    HRESULT (*impl)(void* call);
};

// The frame around one call, compiled once for every row: the lock, the call context, the
// initialization check, the row's typed steps, the trace, and nothing escapes. The driver's
// entry points run on the driver itself, a channel's on its driver (root is the object's lock).
[[nodiscard]] HRESULT RunOnDriver(CDriver& driver, CComObjectRootEx* root, const FrameRow& row,
                                  void* call) noexcept;
[[nodiscard]] HRESULT RunOnChannel(CNode& channel, CComObjectRootEx* root, const FrameRow& row,
                                   void* call) noexcept;

} // namespace detail

// ---- the frame --------------------------------------------------------------------------------

// The typed half of the frame for one row: its call context and the steps that depend on the
// parameters' types, each a small function over the call's arguments that the shared half
// (detail::RunOnDriver, detail::RunOnChannel) runs in order.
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
        using Steps = CSteps<Object, Impl, A...>;
        typename Steps::Call call{object, impl, {args...}};
        if constexpr (detail::kIsChannel<Object>)
            return detail::RunOnChannel(object, &object, Steps::kRow, &call);
        else
            return detail::RunOnDriver(object, &object, Steps::kRow, &call);
    }

private:
    template <class Object, class Impl, class... A>
    struct CSteps {
        struct Call {
            Object& object;
            Impl impl;
            std::tuple<A&...> args;
        };

        static constexpr bool kPrepares = E::kRetval >= 0 || [] {
            for (const ParamInfo& p : E::kParams)
                if (p.nullChecked)
                    return true;
            return false;
        }();

        // The first null pointer in parameter order is reported; nothing after it is looked
        // at. Then the [out, retval] value is cleared.
        static HRESULT Prepare(void* call, CNode& object) {
            auto& args = static_cast<Call*>(call)->args;
            if (const HRESULT hr = NullChecks(object, args, kIndexes); FAILED(hr))
                return hr;
            if constexpr (E::kRetval >= 0)
                detail::ClearValue(std::get<std::size_t(E::kRetval)>(args));
            return S_OK;
        }
        template <std::size_t... I>
        static HRESULT NullChecks(CNode& object, std::tuple<A&...>& args,
                                  std::index_sequence<I...>) {
            HRESULT hr = S_OK;
            (void)(CheckPointer<I>(object, hr, std::get<I>(args)) && ...);
            return hr;
        }
        template <std::size_t I, class T>
        static bool CheckPointer(CNode& object, HRESULT& hr, [[maybe_unused]] T value) {
            if constexpr (E::kParams[I].nullChecked) {
                if (value == nullptr) {
                    hr = detail::ReportNullPointer(object, E::kMethodName.data(),
                                                   E::kParams[I].name.data());
                    return false;
                }
            }
            return true;
        }

        static void Record(void* call, CTraceParameterList& records) {
            RecordEach(records, static_cast<Call*>(call)->args, kIndexes);
        }
        template <std::size_t... I>
        static void RecordEach(CTraceParameterList& records, std::tuple<A&...>& args,
                               std::index_sequence<I...>) {
            detail::ReserveRecords(records, sizeof...(I));
            (detail::AppendRecord<A>(records, E::kParams[I].name, E::kParams[I].dir,
                                     std::get<I>(args)),
             ...);
        }

        static void Simulate(void* call, const CCallContext& context) {
            Call& c = *static_cast<Call*>(call);
            if constexpr (E::kSim == SimKind::CachePut) {
                detail::SimulatePut<Arg<std::size_t(E::kValue)>>(
                    c.object, context, std::get<std::size_t(E::kValue)>(c.args));
            } else {
                using V = std::remove_pointer_t<Arg<std::size_t(E::kRetval)>>;
                static_assert(!std::is_same_v<V, BSTR> || E::kSettings.sim.text != nullptr,
                              "a string property has a string default");
                static_assert(std::is_same_v<V, BSTR> || E::kSettings.sim.text == nullptr,
                              "a number property has a number default");
                detail::SimulateGet<V>(c.object, context, E::kSettings.sim,
                                       E::kSim == SimKind::CacheGet,
                                       std::get<std::size_t(E::kRetval)>(c.args));
            }
        }

        static HRESULT Format(void* call, CDriver& driver, CStringA* command) {
            return FormatWith(*static_cast<Call*>(call), driver, command,
                              std::make_index_sequence<E::kArgumentCount>());
        }
        template <std::size_t... K>
        static HRESULT FormatWith(Call& call, CDriver& driver, CStringA* command,
                                  std::index_sequence<K...>) {
            return CFormattedIo::FormatCommand(command, static_cast<IEnumFormatter*>(&driver),
                                               E::kSettings.command.format,
                                               ArgumentValue<E::kArguments[K]>(call)...);
        }
        template <int Index>
        static auto ArgumentValue(Call& call) {
            if constexpr (Index == kChannelArgument)
                return detail::ChannelNumber(call.object);
            else
                return detail::CommandValue(std::get<std::size_t(Index)>(call.args));
        }

        static HRESULT Implement(void* call) {
            return ImplementWith(*static_cast<Call*>(call), kIndexes);
        }
        template <std::size_t... I>
        static HRESULT ImplementWith(Call& call, std::index_sequence<I...>) {
            return (call.object.*call.impl)(std::get<I>(call.args)...);
        }

        // Only the steps the row has are compiled.
        static constexpr auto PrepareStep() {
            if constexpr (kPrepares)
                return &Prepare;
            else
                return static_cast<decltype(&Prepare)>(nullptr);
        }
        static constexpr auto SimulateStep() {
            if constexpr (E::kSim != SimKind::None)
                return &Simulate;
            else
                return static_cast<decltype(&Simulate)>(nullptr);
        }
        static constexpr auto FormatStep() {
            if constexpr (E::kHasCommand)
                return &Format;
            else
                return static_cast<decltype(&Format)>(nullptr);
        }

        static constexpr detail::FrameRow kRow{
            &CFrame::Context,
            &E::Interface::iid,
            E::kInterfaceName,
            E::kMethodName,
            E::kSettings.initCheck,
            PrepareStep(),
            &Record,
            SimulateStep(),
            FormatStep(),
            E::kSettings.command.hasReply,
            E::kSettings.command.reply,
            &Implement,
        };
    };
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
