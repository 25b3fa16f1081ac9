// The IVI-C attribute table: one entry per attribute of Attributes.def (ID, type, the typed
// getter and, unless read-only, setter callback), the typed lookups that check an ID against the
// type and direction of a generic export, and the registry of the rows that tests walk. The
// table is constant data made at compile time from the rows, so there is nothing to fill on
// first use and nothing to lock.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "ivic/IviCStatus.h"
#include "platform/visatype.h"

namespace qv::ivic {

enum IviCAttributeType : ViInt32 {
    kIviCTypeNone = 0,
    kIviCTypeViInt32 = 1,
    kIviCTypeViInt64 = 2,
    kIviCTypeViReal64 = 3,
    kIviCTypeViBoolean = 4,
    kIviCTypeViSession = 5,
    kIviCTypeViString = 6,
};

// The callbacks: session and selector as the caller passed them, then the value (a getter: a
// pointer to it; a string getter: the buffer size, then the buffer).
using ViInt32Getter = ViStatus (*)(ViSession, ViConstString, ViInt32*);
using ViInt32Setter = ViStatus (*)(ViSession, ViConstString, ViInt32);
using ViInt64Getter = ViStatus (*)(ViSession, ViConstString, ViInt64*);
using ViInt64Setter = ViStatus (*)(ViSession, ViConstString, ViInt64);
using ViReal64Getter = ViStatus (*)(ViSession, ViConstString, ViReal64*);
using ViReal64Setter = ViStatus (*)(ViSession, ViConstString, ViReal64);
using ViBooleanGetter = ViStatus (*)(ViSession, ViConstString, ViBoolean*);
using ViBooleanSetter = ViStatus (*)(ViSession, ViConstString, ViBoolean);
using ViSessionGetter = ViStatus (*)(ViSession, ViConstString, ViSession*);
using ViSessionSetter = ViStatus (*)(ViSession, ViConstString, ViSession);
using ViStringGetter = ViStatus (*)(ViSession, ViConstString, ViInt32, ViChar*);
using ViStringSetter = ViStatus (*)(ViSession, ViConstString, ViConstString);

// The type code and direction of a callback type.
template <class Callback>
struct AttributeCallbackTraits;
#define QV_IVIC_CALLBACK_TRAITS(Callback, code, setter)                                            \
    template <>                                                                                    \
    struct AttributeCallbackTraits<Callback> {                                                     \
        static constexpr IviCAttributeType kType = code;                                           \
        static constexpr bool kSetter = setter;                                                    \
    };
QV_IVIC_CALLBACK_TRAITS(ViInt32Getter, kIviCTypeViInt32, false)
QV_IVIC_CALLBACK_TRAITS(ViInt32Setter, kIviCTypeViInt32, true)
QV_IVIC_CALLBACK_TRAITS(ViInt64Getter, kIviCTypeViInt64, false)
QV_IVIC_CALLBACK_TRAITS(ViInt64Setter, kIviCTypeViInt64, true)
QV_IVIC_CALLBACK_TRAITS(ViReal64Getter, kIviCTypeViReal64, false)
QV_IVIC_CALLBACK_TRAITS(ViReal64Setter, kIviCTypeViReal64, true)
QV_IVIC_CALLBACK_TRAITS(ViBooleanGetter, kIviCTypeViBoolean, false)
QV_IVIC_CALLBACK_TRAITS(ViBooleanSetter, kIviCTypeViBoolean, true)
QV_IVIC_CALLBACK_TRAITS(ViSessionGetter, kIviCTypeViSession, false)
QV_IVIC_CALLBACK_TRAITS(ViSessionSetter, kIviCTypeViSession, true)
QV_IVIC_CALLBACK_TRAITS(ViStringGetter, kIviCTypeViString, false)
QV_IVIC_CALLBACK_TRAITS(ViStringSetter, kIviCTypeViString, true)
#undef QV_IVIC_CALLBACK_TRAITS

// One attribute: its type and both callbacks; the callback member of the attribute's type is the
// one that is set (a null setter marks a read-only attribute). A default entry has type 0.
struct CIviCAttributeEntry {
    union Getter {
        ViInt32Getter viInt32;
        ViInt64Getter viInt64;
        ViReal64Getter viReal64;
        ViBooleanGetter viBoolean;
        ViSessionGetter viSession;
        ViStringGetter viString;
    };
    union Setter {
        ViInt32Setter viInt32;
        ViInt64Setter viInt64;
        ViReal64Setter viReal64;
        ViBooleanSetter viBoolean;
        ViSessionSetter viSession;
        ViStringSetter viString;
    };

    ViAttr id = 0;
    IviCAttributeType type = kIviCTypeNone;
    Getter getter{};
    Setter setter{};

    // The callback of the given type, read from the member the entry's type set.
    template <class Callback>
    Callback Get() const;
};

// The typed lookups over a table sorted by ID. Every failure is reported through SetError.
class CIviCAttributeManager {
public:
    explicit CIviCAttributeManager(std::span<const CIviCAttributeEntry> entries)
        : m_entries(entries) {}

    const CIviCAttributeEntry* Find(ViAttr id) const;

    ViStatus GetViInt32Getter(ViSession vi, ViAttr id, ViInt32Getter* callback);
    ViStatus GetViInt32Setter(ViSession vi, ViAttr id, ViInt32Setter* callback);
    ViStatus GetViInt64Getter(ViSession vi, ViAttr id, ViInt64Getter* callback);
    ViStatus GetViInt64Setter(ViSession vi, ViAttr id, ViInt64Setter* callback);
    ViStatus GetViReal64Getter(ViSession vi, ViAttr id, ViReal64Getter* callback);
    ViStatus GetViReal64Setter(ViSession vi, ViAttr id, ViReal64Setter* callback);
    ViStatus GetViBooleanGetter(ViSession vi, ViAttr id, ViBooleanGetter* callback);
    ViStatus GetViBooleanSetter(ViSession vi, ViAttr id, ViBooleanSetter* callback);
    ViStatus GetViSessionGetter(ViSession vi, ViAttr id, ViSessionGetter* callback);
    ViStatus GetViSessionSetter(ViSession vi, ViAttr id, ViSessionSetter* callback);
    ViStatus GetViStringGetter(ViSession vi, ViAttr id, ViStringGetter* callback);
    ViStatus GetViStringSetter(ViSession vi, ViAttr id, ViStringSetter* callback);

    // The lookup of any callback type: unknown ID, then the type, then the direction.
    template <class Callback>
    ViStatus Lookup(ViSession vi, ViAttr id, Callback* callback);

    // Records the status on the session; returns the status to give the caller.
    virtual ViStatus SetError(ViSession vi, ViStatus status) = 0;

protected:
    ~CIviCAttributeManager() = default;

private:
    std::span<const CIviCAttributeEntry> m_entries;
};

// The driver's table, whose failures are recorded with IviCSetError.
class CIviCAttributeMap final : public CIviCAttributeManager {
public:
    CIviCAttributeMap();
    ViStatus SetError(ViSession vi, ViStatus status) override;
};

// The process's table.
CIviCAttributeMap& GetIviCAttributeMap();

// Records the status with its short text (empty for a status without one) on the session and
// returns the status.
ViStatus IviCSetError(ViSession vi, ViStatus status);

// The driver prefix, the value of the inherent attribute SPECIFIC_DRIVER_PREFIX.
std::string_view GetDriverPrefix();

// ---- the registry of the rows -----------------------------------------------------------------

inline constexpr std::size_t kAttributeCount = 116;

struct AttributeRowInfo {
    ViAttr id;
    std::string_view name; // the header's constant
    IviCAttributeType type;
    bool writable;
    std::string_view interfaceName;
    std::string_view property;
    std::string_view reach; // Session, AnySession, Channel, DigitalChannel or Prefix
};

std::span<const AttributeRowInfo> AttributeRows();

} // namespace qv::ivic
