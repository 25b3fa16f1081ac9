// The attribute table and the generic attribute exports, made from the rows of Attributes.def.
#include "ivic/AttributeTable.h"

#include <algorithm>
#include <iterator>

#include "ivic/AttributeCallbacks.h"
#include "ivic/IviCStatus.h"
#include "platform/ivisession.h"
#include "qvtessarion-c/QvTessarion.h"
#include "qvtessarion/RowMacros.h"

namespace qv::ivic {

// Chooses the getter or setter union from the callback's traits, then the member for the type the
// callback names. Any other type falls to the string member. Lookup's type check runs first, so a
// member of the wrong type is never read through it.
template <class Callback>
Callback CIviCAttributeEntry::Get() const {
    using Traits = AttributeCallbackTraits<Callback>;
    const auto& callbacks = [this]() -> const auto& {
        if constexpr (Traits::kSetter)
            return setter;
        else
            return getter;
    }
    ();
    if constexpr (Traits::kType == kIviCTypeViInt32)
        return callbacks.viInt32;
    else if constexpr (Traits::kType == kIviCTypeViInt64)
        return callbacks.viInt64;
    else if constexpr (Traits::kType == kIviCTypeViReal64)
        return callbacks.viReal64;
    else if constexpr (Traits::kType == kIviCTypeViBoolean)
        return callbacks.viBoolean;
    else if constexpr (Traits::kType == kIviCTypeViSession)
        return callbacks.viSession;
    else
        return callbacks.viString;
}

namespace {

// Rows can only be ViInt32, ViReal64, ViBoolean or ViString; any other type fails the
// static_assert at compile time. So no entry carries the ViInt64 or ViSession type, and lookups of
// those types end in kTypesDoNotMatch.
template <class ViT>
constexpr CIviCAttributeEntry MakeAttributeEntry(ViAttr id,
                                                 typename attr::Callbacks<ViT>::Getter getter,
                                                 typename attr::Callbacks<ViT>::Setter setter) {
    CIviCAttributeEntry entry;
    entry.id = id;
    if constexpr (std::is_same_v<ViT, ViInt32>) {
        entry.type = kIviCTypeViInt32;
        entry.getter.viInt32 = getter;
        entry.setter.viInt32 = setter;
    } else if constexpr (std::is_same_v<ViT, ViReal64>) {
        entry.type = kIviCTypeViReal64;
        entry.getter.viReal64 = getter;
        entry.setter.viReal64 = setter;
    } else if constexpr (std::is_same_v<ViT, ViBoolean>) {
        entry.type = kIviCTypeViBoolean;
        entry.getter.viBoolean = getter;
        entry.setter.viBoolean = setter;
    } else {
        static_assert(std::is_same_v<ViT, ViString>);
        entry.type = kIviCTypeViString;
        entry.getter.viString = getter;
        entry.setter.viString = setter;
    }
    return entry;
}

// A row's getter by its reach (the prefix has no COM property), and its setter by its access.
#define QV_IVIC_GETTER(Type, I, P, R) QV_IVIC_GETTER_##R(Type, I, P, R)
// Every reach but Prefix builds the same getter from I::get_ plus the property name. The reach is
// passed to the template as a parameter, and it decides there whether the selector is read.
#define QV_IVIC_GETTER_Session(Type, I, P, R)                                                      \
    (attr::GetterOf<Type, I, &I::get_##P, attr::Reach::R>())
#define QV_IVIC_GETTER_AnySession QV_IVIC_GETTER_Session
#define QV_IVIC_GETTER_Channel QV_IVIC_GETTER_Session
#define QV_IVIC_GETTER_DigitalChannel QV_IVIC_GETTER_Session
#define QV_IVIC_GETTER_Prefix(Type, I, P, R) (&attr::GetDriverPrefixAttribute)
#define QV_IVIC_SETTER_RW(Type, I, P, R) (attr::SetterOf<Type, I, &I::put_##P, attr::Reach::R>())
// Read-only rows get a null setter, which Lookup reports as kAttributeNotWritable.
#define QV_IVIC_SETTER_R(Type, I, P, R) (attr::Callbacks<Type>::Setter{nullptr})
#define QV_IVIC_WRITABLE_RW true
#define QV_IVIC_WRITABLE_R false

// Each QV_ATTRIBUTE row of Attributes.def becomes one entry, in row order, and QV_ATTRIBUTE_VALUE
// rows expand to nothing.
constexpr CIviCAttributeEntry kAttributeEntries[] = {
#define QV_ATTRIBUTE(Name, Id, Type, Access, I, P, R)                                              \
    MakeAttributeEntry<Type>(Id, QV_IVIC_GETTER(Type, I, P, R),                                    \
                             QV_IVIC_SETTER_##Access(Type, I, P, R)),
#define QV_ATTRIBUTE_VALUE(Name, Value, Member)
#include "ivic/Attributes.def"
#undef QV_ATTRIBUTE
#undef QV_ATTRIBUTE_VALUE
};

// The type comes from a throwaway entry, so the mapping from row type to type code lives only in
// MakeAttributeEntry. The interface, property and reach are kept as their source text.
constexpr AttributeRowInfo kAttributeRowInfos[] = {
#define QV_ATTRIBUTE(Name, Id, Type, Access, I, P, R)                                              \
    {Id, #Name, MakeAttributeEntry<Type>(0, nullptr, nullptr).type, QV_IVIC_WRITABLE_##Access, #I, \
     #P, #R},
#define QV_ATTRIBUTE_VALUE(Name, Value, Member)
#include "ivic/Attributes.def"
#undef QV_ATTRIBUTE
#undef QV_ATTRIBUTE_VALUE
};

static_assert(std::size(kAttributeEntries) == kAttributeCount, "the driver has 116 attributes");
// The comparator is <= because is_sorted fails whenever comp(next, prev) holds, so both a
// descending pair and two equal IDs fail. The binary search in Find depends on this order.
static_assert(std::ranges::is_sorted(kAttributeEntries,
                                     [](const auto& a, const auto& b) { return a.id <= b.id; }),
              "the rows are in ID order and no ID occurs twice");

// The header's constants are the rows' IDs and the enumerations' values.
#define QV_ATTRIBUTE(Name, Id, ...) static_assert(Name == Id);
// Each enumeration row's value must equal both its C constant and its COM member.
#define QV_ATTRIBUTE_VALUE(Name, Value, Member) static_assert(Name == (Value) && Name == Member);
#include "ivic/Attributes.def"
#undef QV_ATTRIBUTE
#undef QV_ATTRIBUTE_VALUE
// The instrument-specific trigger slope shares the class's values and names.
static_assert(QVTESSARION_VAL_TRIGGER_SLOPE_NEGATIVE == QuorvelTessarionTriggerSlopeNegative &&
              QVTESSARION_VAL_TRIGGER_SLOPE_POSITIVE == QuorvelTessarionTriggerSlopePositive);

#undef QV_IVIC_GETTER
#undef QV_IVIC_GETTER_Session
#undef QV_IVIC_GETTER_AnySession
#undef QV_IVIC_GETTER_Channel
#undef QV_IVIC_GETTER_DigitalChannel
#undef QV_IVIC_GETTER_Prefix
#undef QV_IVIC_SETTER_RW
#undef QV_IVIC_SETTER_R
#undef QV_IVIC_WRITABLE_RW
#undef QV_IVIC_WRITABLE_R

// A generic export: the lookup, then the callback.
template <class Callback, class... Args>
ViStatus RunAttributeExport(ViSession vi, ViConstString selector, ViAttr id,
                            Args... args) noexcept {
    // If the lookup fails, its status is returned and nothing is called. Otherwise the callback
    // gets the selector and the export's remaining arguments unchanged. All of this runs inside
    // IviCGuardExport.
    return IviCGuardExport(vi, [&] {
        Callback callback = nullptr;
        if (const ViStatus status = GetIviCAttributeMap().Lookup(vi, id, &callback))
            return status;
        return callback(vi, selector, args...);
    });
}

} // namespace

const CIviCAttributeEntry* CIviCAttributeManager::Find(ViAttr id) const {
    // lower_bound finds the first entry whose id is not below the one asked for. That entry is the
    // answer only when its id matches; otherwise the result is null.
    const auto it = std::ranges::lower_bound(m_entries, id, {}, &CIviCAttributeEntry::id);
    return it != m_entries.end() && it->id == id ? &*it : nullptr;
}

// Checks in this order: unknown id, then a type other than the callback's, then a null callback,
// each reported through SetError. *callback is set to null first, so every failure leaves it null.
template <class Callback>
ViStatus CIviCAttributeManager::Lookup(ViSession vi, ViAttr id, Callback* callback) {
    using Traits = AttributeCallbackTraits<Callback>;
    *callback = nullptr;
    const CIviCAttributeEntry* entry = Find(id);
    if (!entry)
        return SetError(vi, kAttributeUnknown);
    if (entry->type != Traits::kType)
        return SetError(vi, kTypesDoNotMatch);
    const Callback found = entry->Get<Callback>();
    if (!found)
        return SetError(vi, Traits::kSetter ? kAttributeNotWritable : kAttributeNotReadable);
    *callback = found;
    return 0;
}

// Defines a getter lookup and a setter lookup for each of the six types, all through Lookup.
#define QV_IVIC_LOOKUP(Type)                                                                       \
    ViStatus CIviCAttributeManager::Get##Type##Getter(ViSession vi, ViAttr id,                     \
                                                      Type##Getter* callback) {                    \
        return Lookup(vi, id, callback);                                                           \
    }                                                                                              \
    ViStatus CIviCAttributeManager::Get##Type##Setter(ViSession vi, ViAttr id,                     \
                                                      Type##Setter* callback) {                    \
        return Lookup(vi, id, callback);                                                           \
    }
QV_IVIC_LOOKUP(ViInt32)
QV_IVIC_LOOKUP(ViInt64)
QV_IVIC_LOOKUP(ViReal64)
QV_IVIC_LOOKUP(ViBoolean)
QV_IVIC_LOOKUP(ViSession)
QV_IVIC_LOOKUP(ViString)
#undef QV_IVIC_LOOKUP

CIviCAttributeMap::CIviCAttributeMap() : CIviCAttributeManager(kAttributeEntries) {}

// Errors from the map go through IviCSetError, which reports the status together with its text.
ViStatus CIviCAttributeMap::SetError(ViSession vi, ViStatus status) {
    return IviCSetError(vi, status);
}

CIviCAttributeMap& GetIviCAttributeMap() {
    // A function-local static: it is built on the first call, C++ makes that initialization
    // thread-safe, and every export shares it.
    static CIviCAttributeMap map;
    return map;
}

ViStatus IviCSetError(ViSession vi, ViStatus status) {
    return IviCReportError(vi, status, IviCStatusText(status));
}

std::string_view GetDriverPrefix() {
    return "QvTessarion";
}

// The span views a constexpr array with static storage, so it stays valid for the life of the
// program.
std::span<const AttributeRowInfo> AttributeRows() {
    return kAttributeRowInfos;
}

ViStatus attr::GetDriverPrefixAttribute(ViSession, ViConstString, ViInt32 bufferSize,
                                        ViChar* buffer) {
    // vi and selector are not used; the prefix is copied straight into the caller's buffer.
    return IviCopyStringToBuffer(GetDriverPrefix(), buffer, bufferSize);
}

} // namespace qv::ivic

// ---- the generic exports ------------------------------------------------------------------------

using namespace qv::ivic;

// One row per export: its name, the callback it looks up, and its parameters after Vi,
// RepCapIdentifier and AttributeID, which the callback gets as they came.
#define QV_IVIC_ATTRIBUTE_EXPORTS(X)                                                               \
    X(QvTessarion_GetAttributeViInt32, ViInt32Getter, (in, ViInt32*, AttributeValue))              \
    X(QvTessarion_GetAttributeViInt64, ViInt64Getter, (in, ViInt64*, AttributeValue))              \
    X(QvTessarion_GetAttributeViReal64, ViReal64Getter, (in, ViReal64*, AttributeValue))           \
    X(QvTessarion_GetAttributeViBoolean, ViBooleanGetter, (in, ViBoolean*, AttributeValue))        \
    X(QvTessarion_GetAttributeViSession, ViSessionGetter, (in, ViSession*, AttributeValue))        \
    X(QvTessarion_GetAttributeViString, ViStringGetter, (in, ViInt32, BufferSize),                 \
      (in, ViChar*, AttributeValue))                                                               \
    X(QvTessarion_SetAttributeViInt32, ViInt32Setter, (in, ViInt32, AttributeValue))               \
    X(QvTessarion_SetAttributeViInt64, ViInt64Setter, (in, ViInt64, AttributeValue))               \
    X(QvTessarion_SetAttributeViReal64, ViReal64Setter, (in, ViReal64, AttributeValue))            \
    X(QvTessarion_SetAttributeViBoolean, ViBooleanSetter, (in, ViBoolean, AttributeValue))         \
    X(QvTessarion_SetAttributeViSession, ViSessionSetter, (in, ViSession, AttributeValue))         \
    X(QvTessarion_SetAttributeViString, ViStringSetter, (in, ViConstString, AttributeValue))

// Each export is extern "C" and noexcept. QV_PARAMS_DECL declares the row's trailing parameters,
// and QV_PARAMS_NAMES_AFTER passes their names, supplying the comma after AttributeID.
#define QV_IVIC_ATTRIBUTE_EXPORT(Name, Callback, ...)                                              \
    extern "C" ViStatus _VI_FUNC Name(ViSession Vi, ViConstString RepCapIdentifier,                \
                                      ViAttr AttributeID, QV_PARAMS_DECL(__VA_ARGS__)) noexcept {  \
        return RunAttributeExport<Callback>(Vi, RepCapIdentifier,                                  \
                                            AttributeID QV_PARAMS_NAMES_AFTER(__VA_ARGS__));       \
    }
// The row list expands twice: once into the twelve export definitions, and once into
// QV_IVIC_ASSERT_NOEXCEPT checks over the same rows.
QV_IVIC_ATTRIBUTE_EXPORTS(QV_IVIC_ATTRIBUTE_EXPORT)
QV_IVIC_ATTRIBUTE_EXPORTS(QV_IVIC_ASSERT_NOEXCEPT)
#undef QV_IVIC_ATTRIBUTE_EXPORT
#undef QV_IVIC_ATTRIBUTE_EXPORTS
