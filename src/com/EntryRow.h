// One entry point as data: the public half of its row (interface, method, parameters, from the
// interface rows under include/qvtessarion) joined with the internal half (initialization check,
// simulation, model command and reply format, from the object's entry table) into a constant
// descriptor, Entry<&Interface::Method>, that the frame (EntryFrame.h) runs. Everything a
// row says is checked here when it is compiled.
#pragma once

#include <array>
#include <cstddef>
#include <limits>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "fmtio/WriteDirectives.h"
#include "platform/oleauto.h"
#include "platform/visacom.h" // IFormattedIO488, which a row hands out
#include "qvtessarion/Interfaces.h"

namespace qv::ep {

// ---- the public half --------------------------------------------------------------------------

enum class Dir : unsigned char { In, Out, InOut, RetVal };

struct ParamInfo {
    std::string_view name;
    Dir dir;
    // Refused when null: every pointer the call writes or reads through (an array passed by
    // pointer included, whatever its direction).
    bool nullChecked;
};

template <class T, Dir D>
inline constexpr bool kIsNullChecked = std::is_same_v<T, SAFEARRAY**> ||
                                       (std::is_pointer_v<T> && !std::is_same_v<T, BSTR> &&
                                        D != Dir::In);

// The interface of a group (the aliases are made from the interface rows).
template <class Interface>
inline constexpr std::string_view kInterfaceName = {};

// Specialised for every method row: the interface, the method's name and its parameters.
template <auto Method>
struct PublicRow;

// ---- the internal half ----------------------------------------------------------------------

enum class SimKind : unsigned char {
    None,     // the call goes on while simulating: the implementation decides
    CacheGet, // a getter answers the node's cache entry of the property key, or its default
    CachePut, // a setter stores the value in that entry
    Fixed,    // a getter answers a fixed value
};

struct InitCheckSetting {
    bool value;
};
inline constexpr InitCheckSetting InitCheck{true};
inline constexpr InitCheckSetting NoInitCheck{false};

struct SimSetting {
    SimKind kind = SimKind::None;
    double number = 0.0;        // a number, boolean or enumeration default
    const char* text = nullptr; // a string default (UTF-8)
};

namespace detail {
template <class T>
constexpr SimSetting Value(SimKind kind, T value) {
    if constexpr (std::is_convertible_v<T, const char*>)
        return {kind, 0.0, value};
    else
        return {kind, static_cast<double>(value), nullptr};
}
} // namespace detail

// A getter's default while its cache entry holds nothing (never stored into the entry).
template <class T>
constexpr SimSetting CacheGet(T defaultValue) {
    return detail::Value(SimKind::CacheGet, defaultValue);
}
inline constexpr SimSetting CachePut{SimKind::CachePut};
template <class T>
constexpr SimSetting Fixed(T value) {
    return detail::Value(SimKind::Fixed, value);
}

struct CommandSetting {
    static constexpr int kMaxArguments = 8;
    const char* format = nullptr; // the template, a literal
    bool hasReply = false;
    const char* reply = nullptr; // pushed verbatim; may be empty
    // Parameter names, or "channel" for the channel number (instance index + 1).
    std::array<std::string_view, kMaxArguments> arguments{};
    int argumentCount = 0;
};

// A setter's or a method's command: the template and the names of the parameters it takes.
template <class... Names>
constexpr CommandSetting Command(const char* format, Names... names) {
    static_assert(sizeof...(Names) <= CommandSetting::kMaxArguments);
    return {format, false, nullptr, {std::string_view(names)...}, int(sizeof...(Names))};
}
// A getter's (or an enumeration-token method's) command with its reply format.
template <class... Names>
constexpr CommandSetting Query(const char* format, const char* reply, Names... names) {
    static_assert(sizeof...(Names) <= CommandSetting::kMaxArguments);
    return {format, true, reply, {std::string_view(names)...}, int(sizeof...(Names))};
}

// The values a setter's "val" may take beyond its type: a range (a bound included or not) with
// one value of its own meaning besides (-1: leave the probe as it is), or the members of an
// enumeration. The frame refuses any other before the value is kept or sent, simulating or not.
struct LimitSetting {
    static constexpr int kMaxMembers = 8;
    std::string_view parameter = "val";
    double low = -std::numeric_limits<double>::infinity();
    bool lowIncluded = true;
    double high = std::numeric_limits<double>::infinity();
    bool hasSpecial = false;
    double special = 0.0;
    std::array<double, kMaxMembers> members{};
    int memberCount = 0;

    constexpr LimitSetting Or(double value) const {
        LimitSetting l = *this;
        l.hasSpecial = true;
        l.special = value;
        return l;
    }
    constexpr bool Allows(double value) const {
        if (memberCount > 0) {
            for (int i = 0; i < memberCount; ++i)
                if (members[std::size_t(i)] == value)
                    return true;
            return false;
        }
        if (hasSpecial && value == special)
            return true;
        return (lowIncluded ? value >= low : value > low) && value <= high;
    }
};
constexpr LimitSetting Above(double low) {
    LimitSetting l;
    l.low = low;
    l.lowIncluded = false;
    return l;
}
constexpr LimitSetting AtLeast(double low) {
    LimitSetting l;
    l.low = low;
    return l;
}
// The limit of another In parameter than "val" (a method's argument).
constexpr LimitSetting For(std::string_view parameter, LimitSetting limit) {
    limit.parameter = parameter;
    return limit;
}
template <class... Values>
constexpr LimitSetting OneOf(Values... values) {
    static_assert(sizeof...(Values) <= LimitSetting::kMaxMembers);
    LimitSetting l;
    l.members = {double(values)...};
    l.memberCount = int(sizeof...(Values));
    return l;
}

// Marks the getter of a trigger setting the driver keeps, most of them sent again when a
// trigger kind is selected: the instrument's answer is held to the setter's limit, so that a
// value the setter would refuse is never taken for a setting. Any other getter answers what the
// instrument says (a computed record of 0 points, 0 averages).
struct KeptSettingMark {};
inline constexpr KeptSettingMark KeptSetting{};

struct EntrySettings {
    bool initCheck = true;
    SimSetting sim;
    bool hasCommand = false;
    CommandSetting command;
    static constexpr int kMaxLimits = 4;
    std::array<LimitSetting, kMaxLimits> limits{};
    int limitCount = 0;
    bool keptSetting = false;
};

namespace detail {
consteval void Apply(EntrySettings& s, SimSetting sim) {
    if (s.sim.kind != SimKind::None)
        throw "a row has one simulation setting";
    s.sim = sim;
}
consteval void Apply(EntrySettings& s, LimitSetting limit) {
    if (s.limitCount == EntrySettings::kMaxLimits)
        throw "a row has at most four limits";
    for (int i = 0; i < s.limitCount; ++i)
        if (s.limits[std::size_t(i)].parameter == limit.parameter)
            throw "a parameter has one limit";
    s.limits[std::size_t(s.limitCount++)] = limit;
}
consteval void Apply(EntrySettings& s, KeptSettingMark) {
    s.keptSetting = true;
}
consteval void Apply(EntrySettings& s, CommandSetting command) {
    if (s.hasCommand)
        throw "a row has one model command";
    s.hasCommand = true;
    s.command = command;
}
} // namespace detail

// The internal columns of a row: the initialization check, then at most one simulation setting,
// one command, a limit per parameter and the kept-setting mark, in any order.
template <class... Pieces>
consteval EntrySettings Settings(InitCheckSetting init, Pieces... pieces) {
    EntrySettings s;
    s.initCheck = init.value;
    (detail::Apply(s, pieces), ...);
    return s;
}

// A row's settings under its interface and method names: what one row needs of another row of
// its table (a getter the limit of its setter).
struct NamedSettings {
    std::string_view interfaceName;
    std::string_view methodName;
    EntrySettings settings;
};

// Specialised for every row of an entry table: kSettings, and kTable, the table's rows.
template <auto Method>
struct InternalRow;

// ---- parameter kinds --------------------------------------------------------------------------

template <class T>
struct MethodOf;
template <class I, class... A>
struct MethodOf<HRESULT (I::*)(A...)> {
    using Interface = I;
    using Args = std::tuple<A...>;
};

template <class T>
inline constexpr bool kIsInterfacePointer =
    std::is_pointer_v<T>&& std::is_pointer_v<std::remove_pointer_t<T>>&&
        std::is_base_of_v<IUnknown, std::remove_pointer_t<std::remove_pointer_t<T>>>;

// What a value of type V (an In parameter) is as an argument of a command template.
template <class V>
constexpr fmtwrite::WriteArgument CommandArgumentOf() {
    using fmtwrite::WriteArgument;
    if constexpr (std::is_same_v<V, double>)
        return WriteArgument::Double;
    else if constexpr (std::is_same_v<V, BSTR>)
        return WriteArgument::Bstr;
    else if constexpr (std::is_same_v<V, LONG> || std::is_same_v<V, VARIANT_BOOL> ||
                       std::is_enum_v<V>)
        return WriteArgument::Int; // VARIANT_BOOL and enumerations travel widened to 32 bits
    else
        return WriteArgument::Other;
}

// ---- the joined descriptor ------------------------------------------------------------------

namespace detail {
template <std::size_t N>
constexpr int IndexOf(const std::array<ParamInfo, N>& params, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i)
        if (params[i].name == name)
            return int(i);
    return -1;
}
template <std::size_t N>
constexpr int RetvalIndex(const std::array<ParamInfo, N>& params) {
    int found = -1;
    for (std::size_t i = 0; i < N; ++i)
        if (params[i].dir == Dir::RetVal)
            found = found < 0 ? int(i) : -2;
    return found;
}
constexpr bool StartsWith(std::string_view s, std::string_view prefix) {
    return s.substr(0, prefix.size()) == prefix;
}
// The limit of "val" in the setter of a getter's property ("put_" for "get_") on the same
// interface; none for a method that is no getter, a property without setter or limit.
struct FoundLimit {
    bool found = false;
    LimitSetting limit;
};
constexpr FoundLimit SetterLimit(std::span<const NamedSettings> table,
                                 std::string_view interfaceName, std::string_view getter) {
    if (!StartsWith(getter, "get_"))
        return {};
    for (const NamedSettings& row : table)
        if (row.interfaceName == interfaceName && StartsWith(row.methodName, "put_") &&
            row.methodName.substr(4) == getter.substr(4))
            for (int l = 0; l < row.settings.limitCount; ++l)
                if (row.settings.limits[std::size_t(l)].parameter == "val")
                    return {true, row.settings.limits[std::size_t(l)]};
    return {};
}
} // namespace detail

// The argument index that stands for the channel number in Entry::kArguments.
inline constexpr int kChannelArgument = -1;

template <auto Method>
struct Entry {
    using Public = PublicRow<Method>;
    using Interface = typename Public::Interface;
    using Args = typename MethodOf<decltype(Method)>::Args;
    template <std::size_t I>
    using Arg = std::tuple_element_t<I, Args>;

    static constexpr std::string_view kInterfaceName = qv::ep::kInterfaceName<Interface>;
    static constexpr std::string_view kMethodName = Public::kMethod;
    static constexpr auto kParams = Public::kParams;
    static constexpr std::size_t kParamCount = kParams.size();
    static constexpr EntrySettings kSettings = InternalRow<Method>::kSettings;
    static constexpr SimKind kSim = kSettings.sim.kind;
    static constexpr bool kHasCommand = kSettings.hasCommand;
    // The [out, retval] parameter, -1 without one; the value a setter stores, -1 without one.
    static constexpr int kRetval = detail::RetvalIndex(kParams);
    static constexpr int kValue = detail::IndexOf(kParams, "val");
    // A kept setting's getter holds the instrument's value to its setter's limit, as the
    // caller's value is held.
    static constexpr detail::FoundLimit kReplyLimit =
        kSettings.keptSetting
            ? detail::SetterLimit(InternalRow<Method>::kTable, kInterfaceName, kMethodName)
            : detail::FoundLimit{};
    static_assert(!kSettings.keptSetting || (kReplyLimit.found && kRetval >= 0),
                  "a kept setting's getter has a setter with a limit on the same interface");

    // The parameters the command takes, in order (kChannelArgument for the channel number).
    static constexpr std::array<int, CommandSetting::kMaxArguments> kArguments = [] {
        std::array<int, CommandSetting::kMaxArguments> out{};
        for (int i = 0; i < kSettings.command.argumentCount; ++i) {
            const std::string_view name = kSettings.command.arguments[std::size_t(i)];
            out[std::size_t(i)] =
                name == "channel" ? kChannelArgument : detail::IndexOf(kParams, name);
        }
        return out;
    }();
    static constexpr int kArgumentCount = kSettings.command.argumentCount;
    static constexpr bool kUsesChannel = kArgumentCount > 0 && kArguments[0] == kChannelArgument;

    static_assert(std::tuple_size_v<Args> == kParamCount,
                  "the row's parameters are those of the method");
    static_assert(kRetval >= -1, "a method has at most one [out, retval] parameter");

    // What the command template takes and what the row gives it.
    template <std::size_t... I>
    static constexpr bool ArgumentsFit(std::index_sequence<I...>) {
        constexpr fmtwrite::WriteArguments takes = fmtwrite::WriteArgumentsOf(
            kSettings.command.format ? std::string_view(kSettings.command.format)
                                     : std::string_view());
        if (!takes.valid || takes.count != kArgumentCount)
            return false;
        bool fits = true;
        ((fits = fits &&
                 (int(I) >= kArgumentCount || takes.kinds[I] == ArgumentKind<kArguments[I]>())),
         ...);
        return fits;
    }
    template <int Index>
    static constexpr fmtwrite::WriteArgument ArgumentKind() {
        if constexpr (Index == kChannelArgument)
            return fmtwrite::WriteArgument::Int;
        else if constexpr (Index < 0 || Index >= int(kParamCount))
            return fmtwrite::WriteArgument::Other;
        else if constexpr (kParams[Index].dir != Dir::In)
            return fmtwrite::WriteArgument::Other;
        else
            return CommandArgumentOf<Arg<std::size_t(Index)>>();
    }

    static constexpr bool CheckCommand() {
        if constexpr (!kHasCommand) {
            return true;
        } else {
            for (int i = 0; i < kArgumentCount; ++i) {
                const int index = kArguments[std::size_t(i)];
                if (index == kChannelArgument ? i != 0 : index < 0)
                    return false;
            }
            return ArgumentsFit(std::make_index_sequence<CommandSetting::kMaxArguments>());
        }
    }
    static_assert(CheckCommand(),
                  "the command template must take exactly the row's arguments: In parameters "
                  "by name, the channel number first as \"channel\", each of the type its "
                  "directive takes");

    static constexpr bool CheckSimulation() {
        switch (kSim) {
        case SimKind::None:
            return true;
        case SimKind::CacheGet:
        case SimKind::Fixed:
            return kRetval >= 0 && detail::StartsWith(kMethodName, "get_");
        case SimKind::CachePut:
            return kValue >= 0 && kParams[std::size_t(kValue)].dir == Dir::In &&
                   detail::StartsWith(kMethodName, "put_");
        }
        return false;
    }
    static_assert(CheckSimulation(), "a simulated getter has an [out, retval] value, a "
                                     "simulated setter an In \"val\"; methods never simulate");
    // The limit of parameter i, -1 without one.
    static constexpr int LimitOf(std::size_t i) {
        for (int l = 0; l < kSettings.limitCount; ++l)
            if (kSettings.limits[std::size_t(l)].parameter == kParams[i].name)
                return l;
        return -1;
    }
    template <std::size_t... I>
    static constexpr bool LimitsFit(std::index_sequence<I...>) {
        int found = 0;
        bool fit = true;
        ((LimitOf(I) >= 0
              ? (++found, fit = fit && kParams[I].dir == Dir::In &&
                                (std::is_same_v<Arg<I>, double> || std::is_same_v<Arg<I>, LONG> ||
                                 std::is_enum_v<Arg<I>>))
              : fit),
         ...);
        return fit && found == kSettings.limitCount;
    }
    static constexpr bool CheckLimit() {
        return LimitsFit(std::make_index_sequence<kParamCount>());
    }
    static_assert(CheckLimit(), "a limit bounds an In parameter of the row by name: a double, a "
                                "32-bit integer or an enumeration");
};

// ---- the registry ----------------------------------------------------------------------------

// One row as plain data, for whatever walks every row (the tests, the IVI-C attribute table).
struct RowInfo {
    template <class E>
    static constexpr const LimitSetting* ValueLimit() {
        for (int l = 0; l < E::kSettings.limitCount; ++l)
            if (E::kSettings.limits[std::size_t(l)].parameter == "val")
                return &E::kSettings.limits[std::size_t(l)];
        return nullptr;
    }

    std::string_view interfaceName;
    std::string_view methodName;
    const IID* iid = nullptr;
    bool initCheck = true;
    SimKind sim = SimKind::None;
    SimSetting simValue; // the default or fixed value
    bool hasCommand = false;
    bool hasReply = false;
    const ParamInfo* params = nullptr;
    std::size_t paramCount = 0;
    // The values "val" may take (a setter's limit), where the row has one.
    const LimitSetting* limit = nullptr;

    template <auto Method>
    static constexpr RowInfo Of() {
        using E = Entry<Method>;
        return {
            E::kInterfaceName, E::kMethodName,   &E::Interface::iid, E::kSettings.initCheck,
            E::kSim,           E::kSettings.sim, E::kHasCommand,     E::kSettings.command.hasReply,
            E::kParams.data(), E::kParamCount,   ValueLimit<E>()};
    }
};

// The rows of a registry array (ReadRows.inc ends each with an empty row).
template <std::size_t N>
constexpr std::span<const RowInfo> RowsOf(const RowInfo (&rows)[N]) {
    return std::span<const RowInfo>(rows, N - 1);
}

} // namespace qv::ep
