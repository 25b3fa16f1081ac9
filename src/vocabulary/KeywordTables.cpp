/*
 * Converts the driver's enumeration values to the keywords sent to the instrument and back, using
 * converters built from fixed rows the first time they are asked for. Each enumeration type has an
 * array of KeywordTable entries, each pairing a property key with its rows. SelectConverter keeps
 * one CKeywordVocabulary per type; it picks the table for a key and builds that table's converter
 * once through BuildConverter. The X-macro over KeywordTypes.def defines one public getter per
 * type and fills kTypeNames, which GetEnumConverter searches after ShortTypeName strips the
 * optional prefix and suffix. Converters live in function-local statics, so the pointers handed
 * out stay valid until those statics are destroyed.
 */
#include "vocabulary/KeywordTables.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/sync.h"

namespace qv {

namespace {

// One row of a keyword table: a value and the keyword it travels as, if any.
struct KeywordRow {
    // Cast to the converter's type E in BuildConverter; int32_t also carries negative values such
    // as the -1 of the VARIANT_BOOL rows.
    int32_t value;
    std::string_view token;
    // Kept apart from token so that a row with no keyword is told apart by this flag, not by the
    // token's contents; only Kw sets it.
    bool hasToken;
};

// constexpr so that every row array below is constant-initialised and needs no construction order
// at load.
constexpr KeywordRow Kw(int32_t value, std::string_view token) {
    return {value, token, true};
}
// A value the driver accepts but has no keyword for: it writes the empty string and no reply
// reads back as it.
constexpr KeywordRow NoKw(int32_t value) {
    return {value, {}, false};
}

// The table of one property key.
struct KeywordTable {
    // Compared with the caller's key through EqualsNoCase; the VARIANT_BOOL fallback entry has an
    // empty key here, and Select never compares that entry by name.
    std::string_view propertyKey;
    // Views a row array without owning it; the arrays have static storage, so the span stays valid
    // for the life of the program.
    std::span<const KeywordRow> rows;
};

// The largest size_t, never a valid table index: passed as a fallback it makes an unmatched key
// end in null, and Get stops when Select returns it.
constexpr std::size_t kNoFallback = static_cast<std::size_t>(-1);

// Folds only ASCII A to Z to lower case, so any other byte must match exactly; "Type" and "tYPE"
// both become "type" and compare equal, while strings of different length fail before any byte is
// read.
constexpr bool EqualsNoCase(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// ---- The rows, in the order each table receives them ----

constexpr KeywordRow kInterpolationRows[] = {Kw(1, "OFF"), Kw(2, "ON"), NoKw(3)};
constexpr KeywordRow kSampleModeRows[] = {Kw(0, "RTIM"), Kw(1, "ETIM")};
constexpr KeywordRow kAcquisitionTypeRows[] = {Kw(0, "RTIM"), Kw(1, "PDET"), Kw(2, "HRES"),
                                               Kw(4, "AVER")};
constexpr KeywordRow kVerticalCouplingRows[] = {Kw(0, "AC"), Kw(1, "DC"), Kw(2, "GND")};
// Used by two table arrays below; each KeywordTable entry that names these rows is built into a
// converter of its own.
constexpr KeywordRow kUnitsRows[] = {Kw(0, "VOLT"), Kw(1, "AMP"), Kw(1000, "WATT"),
                                     Kw(1001, "UNKN")};
constexpr KeywordRow kMeasurementSlopeRows[] = {Kw(0, "POS"), Kw(1, "NEG")};
// An empty row set: a converter built from it receives no entries at all.
constexpr std::span<const KeywordRow> kNoRows;
// The reverse of the measurement slope rows: here 0 is NEG and 1 is POS.
constexpr KeywordRow kTriggerSlopeRows[] = {Kw(0, "NEG"), Kw(1, "POS")};
constexpr KeywordRow kGlitchConditionRows[] = {Kw(1, "LTH"), Kw(2, "GTH")};
constexpr KeywordRow kPositiveNegativeRows[] = {Kw(1, "POS"), Kw(2, "NEG")};
constexpr KeywordRow kTVSignalFormatRows[] = {Kw(1, "L525"), Kw(2, "L625")};
constexpr KeywordRow kPatternMatchingModeRows[] = {Kw(0, "ENT"), Kw(1, "EXIT")};
constexpr KeywordRow kTriggerCouplingRows[] = {Kw(0, "AC"), Kw(1, "DC"), Kw(3, "HFR"), Kw(4, "LFR"),
                                               Kw(5, "1")};
constexpr KeywordRow kTriggerModifierRows[] = {Kw(1, "TRIG"), Kw(2, "AUTO"), NoKw(3)};
// 1 and -1 both write "1"; "1" reads back as -1 (VARIANT_TRUE), the later row.
constexpr KeywordRow kVariantBoolRows[] = {Kw(1, "1"), Kw(-1, "1"), Kw(0, "0")};

// The three measurement tables differ only in a few keywords.
constexpr KeywordRow kMeasurementFetchRows[] = {
    Kw(0, "RIS"),     Kw(1, "FALL"),    Kw(2, "FREQ"),   Kw(3, "PER"),     Kw(4, "VRMS"),
    Kw(5, "VPP"),     Kw(6, "VMAX"),    Kw(7, "VMIN"),   Kw(8, "VUPP"),    Kw(9, "VLOW"),
    Kw(10, "VAV"),    Kw(11, "NWID"),   Kw(12, "PWID"),  Kw(13, "DUTY"),   Kw(14, "DUTY"),
    Kw(15, "VAMP"),   Kw(16, "VRMS"),   Kw(17, "VAV"),   Kw(18, "OVER"),   Kw(19, "PRES"),
    Kw(1001, "XMAX"), Kw(1002, "XMIN"), Kw(1003, "DEL"), Kw(1004, "PHAS"), Kw(1005, "VTIM"),
    Kw(1006, "TVOL"), Kw(1007, "TEDG")};
// Differs from the fetch rows at 10, 15, 1001, 1002, 1004 and 1007. In all three measurement
// tables, 4 and 16 share a keyword, and so do 13 and 14, so a reply cannot tell those values
// apart.
constexpr KeywordRow kMeasurementFunctionNameRows[] = {
    Kw(0, "RIS"),     Kw(1, "FALL"),    Kw(2, "FREQ"),   Kw(3, "PER"),    Kw(4, "VRMS"),
    Kw(5, "VPP"),     Kw(6, "VMAX"),    Kw(7, "VMIN"),   Kw(8, "VUPP"),   Kw(9, "VLOW"),
    Kw(10, "VMID"),   Kw(11, "NWID"),   Kw(12, "PWID"),  Kw(13, "DUTY"),  Kw(14, "DUTY"),
    Kw(15, "AMPL"),   Kw(16, "VRMS"),   Kw(17, "VAV"),   Kw(18, "OVER"),  Kw(19, "PRES"),
    Kw(1001, "TMAX"), Kw(1002, "TMIN"), Kw(1003, "DEL"), Kw(1004, "PHS"), Kw(1005, "VTIM"),
    Kw(1006, "TVOL"), Kw(1007, "TDDG")};
// Differs from the fetch rows only at 1001 and 1002; like the fetch rows, it also gives 10 and 17
// the same keyword.
constexpr KeywordRow kMeasurementReadRows[] = {
    Kw(0, "RIS"),     Kw(1, "FALL"),    Kw(2, "FREQ"),   Kw(3, "PER"),     Kw(4, "VRMS"),
    Kw(5, "VPP"),     Kw(6, "VMAX"),    Kw(7, "VMIN"),   Kw(8, "VUPP"),    Kw(9, "VLOW"),
    Kw(10, "VAV"),    Kw(11, "NWID"),   Kw(12, "PWID"),  Kw(13, "DUTY"),   Kw(14, "DUTY"),
    Kw(15, "VAMP"),   Kw(16, "VRMS"),   Kw(17, "VAV"),   Kw(18, "OVER"),   Kw(19, "PRES"),
    Kw(1001, "TMAX"), Kw(1002, "TMIN"), Kw(1003, "DEL"), Kw(1004, "PHAS"), Kw(1005, "VTIM"),
    Kw(1006, "TVOL"), Kw(1007, "TEDG")};

// ---- The tables of each type, by property key; the first also serves the empty key ----

constexpr std::array kInterpolationTables = {
    KeywordTable{"IQuorvelTessarionAcquisition.Interpolation", kInterpolationRows}};
constexpr std::array kSampleModeTables = {
    KeywordTable{"IQuorvelTessarionAcquisition.SampleMode", kSampleModeRows}};
constexpr std::array kAcquisitionTypeTables = {
    KeywordTable{"IQuorvelTessarionAcquisition.Type", kAcquisitionTypeRows}};
constexpr std::array kVerticalCouplingTables = {
    KeywordTable{"IQuorvelTessarionChannel.Coupling", kVerticalCouplingRows}};
constexpr std::array kChannelUnitsTables = {
    KeywordTable{"IQuorvelTessarionChannel.Units", kUnitsRows}};
constexpr std::array kMeasurementSlopeTables = {KeywordTable{
    "IQuorvelTessarionMultiWaveformMeasurement.ConfigureDelay", kMeasurementSlopeRows}};
// The same key also appears in the measurement tables; Select searches only the tables of its own
// type, so the two lookups never meet.
constexpr std::array kTimeOutTables = {
    KeywordTable{"IQuorvelTessarionMeasurement.ReadWaveformMeasurement", kNoRows}};
constexpr std::array kExternalUnitsTables = {
    KeywordTable{"IQuorvelTessarionExternal.Units", kUnitsRows}};
// An empty key selects index 0, the fetch table.
constexpr std::array kMeasurementTables = {
    KeywordTable{"IQuorvelTessarionMeasurement.FetchWaveformMeasurement", kMeasurementFetchRows},
    KeywordTable{"IQuorvelTessarionMeasurement.FunctionName", kMeasurementFunctionNameRows},
    KeywordTable{"IQuorvelTessarionMeasurement.ReadWaveformMeasurement", kMeasurementReadRows}};
// Two keys over the same rows still give two slots, so each key's converter is built separately on
// its own first request.
constexpr std::array kTriggerSlopeTables = {
    KeywordTable{"IQuorvelTessarionTriggerEdge.Slope", kTriggerSlopeRows},
    KeywordTable{"IQuorvelTessarionTriggerState.ClockSlope", kTriggerSlopeRows}};
constexpr std::array kGlitchConditionTables = {
    KeywordTable{"IQuorvelTessarionTriggerGlitch.condition", kGlitchConditionRows}};
constexpr std::array kGlitchPolarityTables = {
    KeywordTable{"IQuorvelTessarionTriggerGlitch.polarity", kPositiveNegativeRows}};
constexpr std::array kTVSignalFormatTables = {
    KeywordTable{"IQuorvelTessarionTriggerTv.SignalFormat", kTVSignalFormatRows}};
constexpr std::array kTVTriggerPolarityTables = {
    KeywordTable{"IQuorvelTessarionTriggerTv.polarity", kPositiveNegativeRows}};
constexpr std::array kPatternMatchingModeTables = {
    KeywordTable{"IQuorvelTessarionTriggerPattern.condition", kPatternMatchingModeRows}};
constexpr std::array kTriggerCouplingTables = {
    KeywordTable{"IQuorvelTessarionTrigger.Coupling", kTriggerCouplingRows}};
constexpr std::array kTriggerModifierTables = {
    KeywordTable{"IQuorvelTessarionTrigger.Modifier", kTriggerModifierRows}};
// The fourth table serves every other key.
constexpr std::array kVariantBoolTables = {
    KeywordTable{"IQuorvelTessarionChannel.Enabled", kVariantBoolRows},
    KeywordTable{"IQuorvelTessarionDigitalChannel.Enabled", kVariantBoolRows},
    KeywordTable{"IQuorvelTessarionDisplay.LabelEnabled", kVariantBoolRows},
    KeywordTable{"", kVariantBoolRows}};

// ---- Lazy, thread-safe construction ----

template <class E>
std::unique_ptr<CEnumCommandConverter<E>> BuildConverter(const KeywordTable& source) {
    // One entry per row, reserved up front so that emplace_back never reallocates.
    std::vector<CEnumCommandEntry<E>> entries;
    entries.reserve(source.rows.size());
    for (const KeywordRow& row : source.rows) {
        if (row.hasToken)
            entries.emplace_back(static_cast<E>(row.value),
                                 std::initializer_list<std::string_view>{row.token});
        else
            entries.emplace_back(static_cast<E>(row.value),
                                 std::initializer_list<std::string_view>{});
    }
    std::vector<std::unique_ptr<CEnumCommand<E>>> tables;
    // All entries go into a single command table, constructed with an empty CStringA as its first
    // argument. The converter receives a list that holds just that one table.
    tables.push_back(std::make_unique<CEnumCommand<E>>(CStringA(), entries));
    return std::make_unique<CEnumCommandConverter<E>>(std::move(tables));
}

// The converters of one type, one per property key, each built on the first selection of its
// key. A build that throws leaves its converter unbuilt for the next caller to retry.
template <class E, std::size_t N>
class CKeywordVocabulary {
public:
    // Stores a reference, so the array must outlive the vocabulary; the namespace-scope constexpr
    // arrays passed in do.
    CKeywordVocabulary(const std::array<KeywordTable, N>& tables, std::size_t fallback)
        : m_tables(tables), m_fallback(fallback) {}

    // Selects the index first, then builds the converter of that slot under its flag. Callers for
    // different keys touch different slots. Returns null only when Select finds no table.
    CEnumCommandConverter<E>* Get(const CStringA& propertyKey) {
        const std::size_t index = Select(propertyKey.view());
        if (index == kNoFallback)
            return nullptr;
        Slot& slot = m_slots[index];
        // The lambda captures by reference; slot, index and m_tables all outlive the call.
        CallOnceRetryable(slot.built, [&] { slot.converter = BuildConverter<E>(m_tables[index]); });
        // Ownership stays with the slot's unique_ptr; callers get a raw pointer and must not
        // delete it.
        return slot.converter.get();
    }

private:
    // One per table, at the same index as in m_tables.
    struct Slot {
        RetryableOnceFlag built;
        std::unique_ptr<CEnumCommandConverter<E>> converter;
    };

    // For the VARIANT_BOOL tables: a key ending in DisplayLabelEnabled, in any letter case, gives
    // 2; an unlisted key gives the fallback 3; the empty key gives 0 without any comparison.
    std::size_t Select(std::string_view key) const {
        if (key.empty())
            return 0;
        // Skipping the fallback index keeps its empty key out of name matching.
        for (std::size_t i = 0; i < N; ++i)
            if (i != m_fallback && EqualsNoCase(key, m_tables[i].propertyKey))
                return i;
        return m_fallback;
    }

    const std::array<KeywordTable, N>& m_tables;
    std::size_t m_fallback;
    // Default-constructed, so every slot starts with no converter and its flag not yet set.
    std::array<Slot, N> m_slots;
};

// One vocabulary per type (each type has exactly one set of tables), made on first use.
template <class E, std::size_t N>
CEnumCommandConverter<E>* SelectConverter(const std::array<KeywordTable, N>& tables,
                                          const CStringA& propertyKey,
                                          std::size_t fallback = kNoFallback) {
    // One static per instantiation <E, N>. It keeps the tables and fallback of the first call and
    // ignores those passed later. The language makes its construction thread-safe.
    static CKeywordVocabulary<E, N> vocabulary(tables, fallback);
    return vocabulary.Get(propertyKey);
}

// ---- Lookup by type name ----

using AnyConverterGetter = IEnumCommandConverter* (*)(const CStringA& propertyKey);

struct TypeNameEntry {
    std::string_view shortName;
    AnyConverterGetter get;
};

// Captureless lambdas convert to AnyConverterGetter, so the array is constant-initialised. Entries
// keep the order of KeywordTypes.def, and GetEnumConverter takes the first short name that
// matches.
constexpr TypeNameEntry kTypeNames[] = {
#define QV_KEYWORD_TYPE(shortName, type)                                                           \
    {#shortName, [](const CStringA& key) -> IEnumCommandConverter* {                               \
         return Get##shortName##Converter(key);                                                    \
     }},
#include "vocabulary/KeywordTypes.def"
#undef QV_KEYWORD_TYPE
};

// The short name inside the accepted forms N, "QuorvelTessarion" N, N "Enum" and
// "QuorvelTessarion" N "Enum", letter case ignored.
std::string_view ShortTypeName(std::string_view name) {
    // The prefix is stripped before the suffix, so a name such as prefix + "TriggerCoupling" +
    // "Enum" becomes "TriggerCoupling". A bare "Enum" becomes empty, and an empty name matches no
    // stringified short name.
    constexpr std::string_view kPrefix = "QuorvelTessarion";
    constexpr std::string_view kSuffix = "Enum";
    if (name.size() >= kPrefix.size() && EqualsNoCase(name.substr(0, kPrefix.size()), kPrefix))
        name.remove_prefix(kPrefix.size());
    if (name.size() >= kSuffix.size() &&
        EqualsNoCase(name.substr(name.size() - kSuffix.size()), kSuffix))
        name.remove_suffix(kSuffix.size());
    return name;
}

} // namespace

// Each public getter passes no fallback, so a non-empty key outside its tables yields null.
#define QV_KEYWORD_TYPE(shortName, type)                                                           \
    CEnumCommandConverter<type>* Get##shortName##Converter(const CStringA& propertyKey) {          \
        return SelectConverter<type>(k##shortName##Tables, propertyKey);                           \
    }
#include "vocabulary/KeywordTypes.def"
#undef QV_KEYWORD_TYPE

CEnumCommandConverter<VARIANT_BOOL>* GetVariantBoolConverter(const CStringA& propertyKey) {
    // The fallback is the last index, 3, the shared table with the empty key; this is why the
    // answer is never null.
    return SelectConverter<VARIANT_BOOL>(kVariantBoolTables, propertyKey,
                                         kVariantBoolTables.size() - 1);
}

IEnumCommandConverter* GetEnumConverter(const CStringA& typeName, const CStringA& propertyKey) {
    // Checked on the full name before any stripping, because this type is served by its own getter
    // rather than through kTypeNames.
    if (EqualsNoCase(typeName.view(), "VARIANT_BOOL"))
        return GetVariantBoolConverter(propertyKey);
    const std::string_view shortName = ShortTypeName(typeName.view());
    for (const TypeNameEntry& entry : kTypeNames)
        if (EqualsNoCase(shortName, entry.shortName))
            return entry.get(propertyKey);
    // An unknown type name, or one that strips to nothing, ends here.
    return nullptr;
}

} // namespace qv
