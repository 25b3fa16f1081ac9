// The attribute table through the generic exports: every row in simulation, the lookups' type
// and access errors, the selectors, a table of attributes against the simulator with its command
// log, IVI-C and COM on the same state, and the faults the callbacks no longer have.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "IviCTestSupport.h"
#include "ScopeSim.h"
#include "ivic/AttributeTable.h"
#include "ivic/IviCSession.h"
#include "ivic/RepCapResolvers.h"
#include "platform/atlcomcli.h"
#include "scope/ScopeTestSupport.h"

namespace qv::ivic::testing {
namespace {

constexpr const char* kAttrModel = "QTZ01004D"; // four analog and sixteen digital channels
// The option string asks for simulation of the model above, so no instrument is needed.
constexpr const char* kAttrSimulate = "Simulate=true, DriverSetup=Model=QTZ01004D";
constexpr const char* kAttrResource = "TCPIP0::192.0.2.1::INSTR";

// The tests compare these statuses exactly. SessionError is expected to give back the same value.
constexpr ViStatus kUnknownAttribute = static_cast<ViStatus>(0xBFFA000Cu);
constexpr ViStatus kNotWritable = static_cast<ViStatus>(0xBFFA000Du);
constexpr ViStatus kTypeMismatch = static_cast<ViStatus>(0xBFFA0015u);
constexpr ViStatus kNullParameter = static_cast<ViStatus>(0xBFFA0058u);
constexpr ViStatus kBadlyFormed = static_cast<ViStatus>(0xBFFA0066u);
constexpr ViStatus kInvalidRange = static_cast<ViStatus>(0xBFFA0064u);
constexpr ViStatus kLevels = static_cast<ViStatus>(0xBFFA0063u);
constexpr ViStatus kUnknownPhysical = static_cast<ViStatus>(0xBFFA0067u);
constexpr ViStatus kNotConnected = static_cast<ViStatus>(0xBFFA001Du);
constexpr ViStatus kGeneric = static_cast<ViStatus>(0x80000000u);
constexpr ViStatus kClassFeatureNotSupported = static_cast<ViStatus>(0xBFFA0012u);

// These are the exact texts that a selector failure must leave in the session's error, compared in
// full.
const char* const kBadlyFormedText = "The repeated capability selector is badly-formed.";
const char* const kInvalidRangeText = "Invalid range specified in repeated capability selector.";

// A value of any attribute type.
struct Value {
    // Each type has its own field. Only the row type's field is set and the rest stay zero, so the
    // defaulted == compares the set field and zeros.
    ViInt32 i32 = 0;
    ViReal64 r64 = 0;
    ViBoolean b = 0;
    std::string s;
    bool operator==(const Value&) const = default;
};

// Each builder sets the one field of its type.
Value I32(ViInt32 v) {
    Value value;
    value.i32 = v;
    return value;
}
Value R64(ViReal64 v) {
    Value value;
    value.r64 = v;
    return value;
}
Value B(ViBoolean v) {
    Value value;
    value.b = v;
    return value;
}
Value S(const char* v) {
    Value value;
    value.s = v;
    return value;
}

// Dispatches on row.type to the typed getter. Any type other than the three numeric ones is read
// as a string, and v.s takes the buffer's contents even when the status is a failure.
ViStatus Read(ViSession vi, const char* selector, const AttributeRowInfo& row, Value& v) {
    switch (row.type) {
    case kIviCTypeViInt32:
        return QvTessarion_GetAttributeViInt32(vi, selector, row.id, &v.i32);
    case kIviCTypeViReal64:
        return QvTessarion_GetAttributeViReal64(vi, selector, row.id, &v.r64);
    case kIviCTypeViBoolean:
        return QvTessarion_GetAttributeViBoolean(vi, selector, row.id, &v.b);
    default: {
        // The buffer starts empty, so a getter that writes nothing still leaves a terminated,
        // empty string.
        ViChar text[4096] = "";
        const ViStatus status =
            QvTessarion_GetAttributeViString(vi, selector, row.id, sizeof text, text);
        v.s = text;
        return status;
    }
    }
}

// The mirror of Read: each type goes to its own setter, with the string form as the default.
ViStatus Write(ViSession vi, const char* selector, const AttributeRowInfo& row, const Value& v) {
    switch (row.type) {
    case kIviCTypeViInt32:
        return QvTessarion_SetAttributeViInt32(vi, selector, row.id, v.i32);
    case kIviCTypeViReal64:
        return QvTessarion_SetAttributeViReal64(vi, selector, row.id, v.r64);
    case kIviCTypeViBoolean:
        return QvTessarion_SetAttributeViBoolean(vi, selector, row.id, v.b);
    default:
        return QvTessarion_SetAttributeViString(vi, selector, row.id, v.s.c_str());
    }
}

// A row whose reach is a channel needs a selector naming one: "Channel2" for analog channels and
// "UserDigitalChannel1" for digital ones. Other rows get an empty selector.
const char* SelectorFor(const AttributeRowInfo& row) {
    if (row.reach == "Channel")
        return "Channel2";
    if (row.reach == "DigitalChannel")
        return "UserDigitalChannel1";
    return "";
}

// A linear search by ID. An unknown ID records a test failure and returns a static empty row, so
// the caller keeps a valid reference.
const AttributeRowInfo& Row(ViAttr id) {
    for (const AttributeRowInfo& row : AttributeRows())
        if (row.id == id)
            return row;
    ADD_FAILURE() << "no row " << id;
    static const AttributeRowInfo none{};
    return none;
}

// ---- the table ------------------------------------------------------------------------------

TEST(AttributeTable, RowsByGroupTypeAndAccess) {
    // The table's size must equal kAttributeCount before the rows are counted by group.
    ASSERT_EQ(AttributeRows().size(), kAttributeCount);
    // group (ID / 100000), type, writable -> count
    std::map<std::tuple<int, int, bool>, int> counts;
    // The number of rows that take a channel selector, analog or digital.
    int repeated = 0;
    for (const AttributeRowInfo& row : AttributeRows()) {
        // The group is the ID divided by 100000: 1250001 is group 12, 1150016 is 11 and 1050005 is
        // 10.
        ++counts[{int(row.id / 100000), int(row.type), row.writable}];
        repeated += row.reach == "Channel" || row.reach == "DigitalChannel";
    }
    const std::map<std::tuple<int, int, bool>, int> expected = {
        {{10, kIviCTypeViInt32, false}, 3},   {{10, kIviCTypeViBoolean, true}, 6},
        {{10, kIviCTypeViString, false}, 12}, {{12, kIviCTypeViInt32, true}, 20},
        {{12, kIviCTypeViInt32, false}, 2},   {{12, kIviCTypeViReal64, true}, 17},
        {{12, kIviCTypeViReal64, false}, 2},  {{12, kIviCTypeViBoolean, true}, 2},
        {{12, kIviCTypeViString, true}, 1},   {{11, kIviCTypeViInt32, true}, 21},
        {{11, kIviCTypeViInt32, false}, 4},   {{11, kIviCTypeViReal64, true}, 10},
        {{11, kIviCTypeViReal64, false}, 1},  {{11, kIviCTypeViBoolean, true}, 6},
        {{11, kIviCTypeViString, true}, 8},   {{11, kIviCTypeViString, false}, 1},
    };
    EXPECT_EQ(counts, expected);
    EXPECT_EQ(repeated, 16);
}

// Each row's lookups: its own type in both directions, every other type refused before the
// direction, whatever the session.
TEST(AttributeTable, LookupsCheckTypeThenDirection) {
    // The map is shared by every session, and every lookup here passes session 0.
    CIviCAttributeMap& map = GetIviCAttributeMap();
    for (const AttributeRowInfo& row : AttributeRows()) {
        SCOPED_TRACE(row.name);
        // For the row's own type the getter lookup always succeeds. The setter lookup succeeds
        // only for writable rows and gives kNotWritable otherwise.
        const auto expectOwn = [&](ViStatus getter, ViStatus setter) {
            EXPECT_EQ(getter, VI_SUCCESS);
            EXPECT_EQ(setter, row.writable ? VI_SUCCESS : kNotWritable);
        };
        ViInt32Getter gi = nullptr;
        ViInt32Setter si = nullptr;
        ViReal64Getter gr = nullptr;
        ViReal64Setter sr = nullptr;
        ViBooleanGetter gb = nullptr;
        ViBooleanSetter sb = nullptr;
        ViStringGetter gs = nullptr;
        ViStringSetter ss = nullptr;
        ViInt64Getter g64 = nullptr;
        ViInt64Setter s64 = nullptr;
        ViSessionGetter gv = nullptr;
        ViSessionSetter sv = nullptr;
        // All eight lookups run before any check. Row i holds the getter and setter results for
        // types[i].
        const ViStatus results[][2] = {
            {map.GetViInt32Getter(0, row.id, &gi), map.GetViInt32Setter(0, row.id, &si)},
            {map.GetViReal64Getter(0, row.id, &gr), map.GetViReal64Setter(0, row.id, &sr)},
            {map.GetViBooleanGetter(0, row.id, &gb), map.GetViBooleanSetter(0, row.id, &sb)},
            {map.GetViStringGetter(0, row.id, &gs), map.GetViStringSetter(0, row.id, &ss)},
        };
        const IviCAttributeType types[] = {kIviCTypeViInt32, kIviCTypeViReal64, kIviCTypeViBoolean,
                                           kIviCTypeViString};
        // Any other type gives kTypeMismatch in both directions, read-only rows included, which
        // shows the type is checked before writability.
        for (int t = 0; t < 4; ++t) {
            if (types[t] == row.type)
                expectOwn(results[t][0], results[t][1]);
            else
                EXPECT_EQ((std::pair{results[t][0], results[t][1]}),
                          (std::pair{kTypeMismatch, kTypeMismatch}));
        }
        // No row has the ViInt64 or ViSession type, so every row refuses them, and the out
        // pointers stay null.
        EXPECT_EQ(map.GetViInt64Getter(0, row.id, &g64), kTypeMismatch);
        EXPECT_EQ(map.GetViInt64Setter(0, row.id, &s64), kTypeMismatch);
        EXPECT_EQ(map.GetViSessionGetter(0, row.id, &gv), kTypeMismatch);
        EXPECT_EQ(map.GetViSessionSetter(0, row.id, &sv), kTypeMismatch);
        EXPECT_EQ(g64, nullptr);
        EXPECT_EQ(sv, nullptr);
    }
}

// ---- every row in simulation ----------------------------------------------------------------

class AttributesSimulated : public ::testing::Test {
protected:
    // Each test gets a fresh simulated session from the fixture.
    Session session{kAttrResource, kAttrSimulate, VI_FALSE};
    ViSession vi() { return session.vi(); }
};

// What the rows of the class features the driver does not have give, simulated too.
const std::map<ViAttr, ViStatus>& SimulatedFailures() {
    // Only these five rows may fail to read in simulation, each with kClassFeatureNotSupported.
    // The whole map is compared, so an extra failure or a missing one both fail the test.
    static const std::map<ViAttr, ViStatus> failures = {
        // features of the IviScope class this driver does not have: envelope acquisition, runt
        // triggering and the AC-line trigger's slope
        {1250105, kClassFeatureNotSupported}, {1250301, kClassFeatureNotSupported},
        {1250302, kClassFeatureNotSupported}, {1250303, kClassFeatureNotSupported},
        {1250701, kClassFeatureNotSupported},
    };
    return failures;
}

// What a writable row is written in simulation where its simulated default (0) is not a value
// the property takes.
const std::map<ViAttr, Value>& SimulatedWrites() {
    // The replacement written to a writable row whose read value would be refused on write. For
    // example, 1250104 is written as 4 rather than the 0 it reads.
    static const std::map<ViAttr, Value> writes = {
        {1150043, R64(10.0)}, {1150046, I32(1)},    {1150047, I32(1)},
        {1250001, R64(1.0)},  {1250004, R64(10.0)}, {1250104, I32(4)},
    };
    return writes;
}

// Every row through the export of its type: read; where writable, write what was read (or a
// value the property takes) and read it back. A row that cannot be read in simulation is listed
// with its status.
TEST_F(AttributesSimulated, EveryRowReadsAndWritesBack) {
    // If the open fails there is no handle, so the error is read for session 0.
    ASSERT_EQ(session.status(), VI_SUCCESS) << SessionError(0).second;
    std::map<ViAttr, ViStatus> failures;
    for (const AttributeRowInfo& row : AttributeRows()) {
        SCOPED_TRACE(row.name);
        const char* selector = SelectorFor(row);
        Value read;
        const ViStatus status = Read(vi(), selector, row, read);
        // Only negative statuses count as failures. A positive warning falls through to the
        // EXPECT, which reports it as not VI_SUCCESS.
        if (status < 0) {
            failures[row.id] = status;
            continue;
        }
        EXPECT_EQ(status, VI_SUCCESS) << SessionError(vi()).second;
        if (!row.writable)
            continue;
        const auto special = SimulatedWrites().find(row.id);
        // Writes either the special value or the value just read, then reads it back. Comparing
        // whole Values checks the typed field and that the others stayed zero.
        const Value written = special != SimulatedWrites().end() ? special->second : read;
        EXPECT_EQ(Write(vi(), selector, row, written), VI_SUCCESS) << SessionError(vi()).second;
        Value again;
        EXPECT_EQ(Read(vi(), selector, row, again), VI_SUCCESS);
        EXPECT_EQ(again, written);
    }
    EXPECT_EQ(failures, SimulatedFailures());
}

// ---- lookups: refused before any callback, alike on any session ---------------------------------

TEST_F(AttributesSimulated, LookupFailuresAreAlikeOnEverySessionAndRecordNoText) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    // A second session is opened and closed, so closedVi is a stale handle. Each case runs on the
    // live session, that handle and 0.
    Session closed{kAttrResource, kAttrSimulate, VI_FALSE};
    const ViSession closedVi = closed.vi();
    ASSERT_EQ(closed.Close(), VI_SUCCESS);
    struct Case {
        const char* name;
        std::function<ViStatus(ViSession)> call;
        ViStatus status;
    };
    ViInt32 i32 = 0;
    ViInt64 i64 = 0;
    ViReal64 r64 = 0;
    ViSession sessionValue = 0;
    ViChar text[32] = "";
    // Unknown IDs come first: 0, a group base, a gap between two IDs and one past the last. Then
    // come the types no row has, a wrong type, and a write to a read-only row.
    const Case cases[] = {
        {"ID 0", [&](ViSession s) { return QvTessarion_GetAttributeViInt32(s, "", 0, &i32); },
         kUnknownAttribute},
        {"group base 1050000",
         [&](ViSession s) { return QvTessarion_GetAttributeViInt32(s, "", 1050000, &i32); },
         kUnknownAttribute},
        {"between two IDs 1250011",
         [&](ViSession s) { return QvTessarion_GetAttributeViInt32(s, "", 1250011, &i32); },
         kUnknownAttribute},
        {"after the last ID",
         [&](ViSession s) { return QvTessarion_SetAttributeViInt32(s, "", 1250702, 1); },
         kUnknownAttribute},
        {"ViInt64 unknown",
         [&](ViSession s) { return QvTessarion_GetAttributeViInt64(s, "", 1, &i64); },
         kUnknownAttribute},
        {"ViInt64 get",
         [&](ViSession s) { return QvTessarion_GetAttributeViInt64(s, "", 1250008, &i64); },
         kTypeMismatch},
        {"ViInt64 set",
         [&](ViSession s) { return QvTessarion_SetAttributeViInt64(s, "", 1250009, 1); },
         kTypeMismatch},
        {"ViSession get",
         [&](ViSession s) {
             return QvTessarion_GetAttributeViSession(s, "", 1050005, &sessionValue);
         },
         kTypeMismatch},
        {"ViSession set",
         [&](ViSession s) { return QvTessarion_SetAttributeViSession(s, "", 1050005, 1); },
         kTypeMismatch},
        {"string prefix set",
         [&](ViSession s) { return QvTessarion_SetAttributeViString(s, "", 1050302, "x"); },
         kNotWritable},
        {"prefix as ViInt32",
         [&](ViSession s) { return QvTessarion_SetAttributeViInt32(s, "", 1050302, 1); },
         kTypeMismatch},
        {"ViReal64 on a ViInt32",
         [&](ViSession s) { return QvTessarion_GetAttributeViReal64(s, "", 1250009, &r64); },
         kTypeMismatch},
        {"read-only ViInt32",
         [&](ViSession s) { return QvTessarion_SetAttributeViInt32(s, "Channel1", 1150021, 0); },
         kNotWritable},
        {"read-only with the wrong type",
         [&](ViSession s) { return QvTessarion_SetAttributeViReal64(s, "", 1250008, 1.0); },
         kTypeMismatch},
        {"ViString on a ViBoolean",
         [&](ViSession s) {
             return QvTessarion_GetAttributeViString(s, "", 1050005, sizeof text, text);
         },
         kTypeMismatch},
    };
    // The same status is expected on all three handles, which shows that the table lookup decides
    // before any session is looked at.
    for (const Case& c : cases) {
        for (ViSession s : {vi(), closedVi, ViSession(0)}) {
            SCOPED_TRACE(std::string(c.name) + " on session " + std::to_string(s));
            EXPECT_EQ(c.call(s), c.status);
            // No error is read back for the stale handle. For the live session and 0, the recorded
            // error must be this status with an empty text.
            if (s != closedVi) {
                EXPECT_EQ(SessionError(s), (std::pair<ViStatus, std::string>{c.status, ""}));
            }
        }
    }
}

// ---- null pointers: checked first, with the status and its text
// ----------------------------------

TEST_F(AttributesSimulated, NullValuePointersAreRefusedBeforeTheDriverIsReached) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    // Among them the channel count, QueryInstrumentStatus and the two collection counts,
    // which once called the driver first and answered 0x80000000 without a text.
    for (ViAttr id : {1050203u, 1050003u, 1050005u, 1150610u, 1150630u, 1250001u, 1150015u,
                      1250008u, 1050515u}) {
        const AttributeRowInfo& row = Row(id);
        SCOPED_TRACE(row.name);
        for (ViSession s : {vi(), ViSession(0)}) {
            // Picks the getter by row type; any type other than ViInt32 and ViReal64 goes to the
            // boolean getter.
            const ViStatus status =
                row.type == kIviCTypeViInt32
                    ? QvTessarion_GetAttributeViInt32(s, "Channel1", id, nullptr)
                : row.type == kIviCTypeViReal64
                    ? QvTessarion_GetAttributeViReal64(s, "Channel1", id, nullptr)
                    : QvTessarion_GetAttributeViBoolean(s, "Channel1", id, nullptr);
            EXPECT_EQ(status, kNullParameter);
            // The null parameter leaves both the status and its text, on the live session and on
            // session 0 alike.
            EXPECT_EQ(SessionError(s),
                      (std::pair<ViStatus, std::string>{kNullParameter,
                                                        "Parameter AttributeValue is VI_NULL."}));
        }
    }
}

// ---- the driver prefix and the session 0
// ---------------------------------------------------------

TEST_F(AttributesSimulated, DriverPrefixNeedsNoSession) {
    // The prefix attribute (1050302) is answered the same way for a live session, for 0 and for a
    // handle never opened. The selector is ignored.
    for (ViSession s : {vi(), ViSession(0), ViSession(0x7777)}) {
        ViChar text[16] = "untouched";
        EXPECT_EQ(QvTessarion_GetAttributeViString(s, "Channel1", 1050302, sizeof text, text),
                  VI_SUCCESS);
        EXPECT_STREQ(text, "QvTessarion");
        // With size 0 and no buffer, the result is the size needed: the 11-character prefix plus
        // its terminator gives 12.
        EXPECT_EQ(QvTessarion_GetAttributeViString(s, "", 1050302, 0, nullptr), 12);
        // A 5-byte buffer gets 4 characters and the terminator, and the call still returns 12.
        EXPECT_EQ(QvTessarion_GetAttributeViString(s, "", 1050302, 5, text), 12);
        EXPECT_STREQ(text, "QvTe");
    }
}

TEST(AttributesWithoutSession, IdentityFromANewDriverObjectOthersRefused) {
    // Some identity strings are answered with session 0, from a driver object made for the call.
    // Only their success is checked here.
    ViChar text[4096] = "";
    EXPECT_EQ(QvTessarion_GetAttributeViString(0, "", 1050513, sizeof text, text), VI_SUCCESS);
    EXPECT_STRNE(text, "");
    EXPECT_EQ(QvTessarion_GetAttributeViString(0, "", 1050514, sizeof text, text), VI_SUCCESS);
    EXPECT_EQ(QvTessarion_GetAttributeViString(0, "", 1050551, sizeof text, text), VI_SUCCESS);
    EXPECT_EQ(QvTessarion_GetAttributeViString(0, "", 1050327, sizeof text, text), VI_SUCCESS);
    ViInt32 major = 0;
    // minor starts at -1, so EXPECT_GE shows that the getter wrote it.
    ViInt32 minor = -1;
    EXPECT_EQ(QvTessarion_GetAttributeViInt32(0, "", 1050515, &major), VI_SUCCESS);
    EXPECT_EQ(QvTessarion_GetAttributeViInt32(0, "", 1050516, &minor), VI_SUCCESS);
    EXPECT_GT(major, 0);
    EXPECT_GE(minor, 0);
    // The new object is not initialized: the group capabilities are the driver's to refuse.
    EXPECT_EQ(QvTessarion_GetAttributeViString(0, "", 1050401, sizeof text, text), kNotConnected);
    // An open session is required for the rest.
    ViBoolean flag = 7;
    EXPECT_LT(QvTessarion_GetAttributeViBoolean(0, "", 1050005, &flag), 0);
    // The failing getter leaves the output untouched, still 7.
    EXPECT_EQ(flag, 7);
    EXPECT_LT(QvTessarion_GetAttributeViString(0, "", 1050512, sizeof text, text), 0);
}

// ---- selectors through the exports
// -----------------------------------------------------------------

// Per channel, the range IVI-C reads (Channel1..Channel4).
std::vector<double> Ranges(ViSession vi) {
    // Reads the range (1250001) of Channel1 through Channel4. After each setter this is compared
    // with the expected state.
    std::vector<double> ranges;
    for (int i = 1; i <= 4; ++i) {
        ViReal64 value = -1;
        const std::string name = "Channel" + std::to_string(i);
        EXPECT_EQ(QvTessarion_GetAttributeViReal64(vi, name.c_str(), 1250001, &value), 0);
        ranges.push_back(value);
    }
    return ranges;
}

TEST_F(AttributesSimulated, SelectorFormsOfAChannelAttribute) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    const std::vector<double> initial = Ranges(vi());
    struct Case {
        const char* selector;
        ViStatus status;
        std::vector<int> written; // the channels (1-based) the setter reaches
        const char* text;         // recorded with a selector status
    };
    // The accepted forms: commas with blanks and empty entries, ranges, "chan4" as a range end,
    // lower-case names, a part after ':', "User" names and brackets. Duplicates, a reversed range,
    // a range outside the four channels and empty selections are refused, each with the status and
    // text listed.
    const Case setters[] = {
        {"Channel1", 0, {1}, nullptr},
        {"Channel1,Channel3", 0, {1, 3}, nullptr},
        {" Channel2 ,, Channel4 ,", 0, {2, 4}, nullptr},
        {"Channel1-Channel3", 0, {1, 2, 3}, nullptr},
        {"Channel2-chan4", 0, {2, 3, 4}, nullptr},
        {"Channel3:x", 0, {3}, nullptr},
        {"UserChannel2", 0, {2}, nullptr},
        {"channel4", 0, {4}, nullptr},
        {"[Channel1,Channel2]", 0, {1, 2}, nullptr},
        {"Channel1,Channel1", kBadlyFormed, {}, kBadlyFormedText},
        {"[Channel1", kBadlyFormed, {}, kBadlyFormedText},
        {"Channel 1", kBadlyFormed, {}, kBadlyFormedText},
        {"Channel3-Channel1", kInvalidRange, {}, kInvalidRangeText},
        {"Channel1-Math2", kInvalidRange, {}, kInvalidRangeText},
        {"a:b,c", kLevels, {}, nullptr},
        // An empty selection is refused with its text, never a success that writes nothing.
        {"[]", kBadlyFormed, {}, kBadlyFormedText},
        {"  ", kBadlyFormed, {}, kBadlyFormedText},
        {":", kBadlyFormed, {}, kBadlyFormedText},
        // A range is bounded by the driver's four channels before a name is made.
        {"Channel1-Channel5", kInvalidRange, {}, kInvalidRangeText},
        {"Channel1-Channel2147483647", kInvalidRange, {}, kInvalidRangeText},
        {"Channel0-Channel4294967296", kInvalidRange, {}, kInvalidRangeText},
        // Resolution ends at the first name no channel bears, before anything is written.
        {"Channel1,Channel9", kUnknownPhysical, {}, nullptr},
    };
    // value doubles before each case (0.5, 1, 2, and so on), so every case writes a fresh value
    // and any stray write shows in the comparison.
    double value = 0.25;
    std::vector<double> expected = initial;
    for (const Case& c : setters) {
        SCOPED_TRACE(c.selector);
        value *= 2;
        EXPECT_EQ(QvTessarion_SetAttributeViReal64(vi(), c.selector, 1250001, value), c.status)
            << SessionError(vi()).second;
        if (c.text) {
            EXPECT_EQ(SessionError(vi()), (std::pair<ViStatus, std::string>{c.status, c.text}));
        }
        // Only the listed channels take the new value. Failed cases list none, so a failing setter
        // must leave all four ranges as they were.
        for (int channel : c.written)
            expected[std::size_t(channel - 1)] = value;
        EXPECT_EQ(Ranges(vi()), expected);
    }
}

// A getter given a list reads the first channel named: "Channel3,Channel1" gives Channel3's 8.0. A
// range, an empty selection or a duplicate gives kBadlyFormed here, where a setter would answer a
// range with success or kInvalidRange, and the value stays -1.
TEST_F(AttributesSimulated, AGetterReadsTheFirstChannelAndRefusesRangesAndEmptySelections) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    ASSERT_EQ(QvTessarion_SetAttributeViReal64(vi(), "Channel1", 1250001, 2.0), 0);
    ASSERT_EQ(QvTessarion_SetAttributeViReal64(vi(), "Channel3", 1250001, 8.0), 0);
    ViReal64 value = 0;
    EXPECT_EQ(QvTessarion_GetAttributeViReal64(vi(), "Channel3,Channel1", 1250001, &value), 0);
    EXPECT_EQ(value, 8.0);
    for (const char* selector : {"Channel1-Channel3", "[]", " ", "Channel2,Channel2"}) {
        SCOPED_TRACE(selector);
        value = -1;
        EXPECT_EQ(QvTessarion_GetAttributeViReal64(vi(), selector, 1250001, &value), kBadlyFormed);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(SessionError(vi()),
                  (std::pair<ViStatus, std::string>{kBadlyFormed, kBadlyFormedText}));
    }
    // A string getter with an empty selection also leaves its buffer untouched.
    ViChar label[32] = "untouched";
    EXPECT_EQ(QvTessarion_GetAttributeViString(vi(), "[]", 1150016, sizeof label, label),
              kBadlyFormed);
    EXPECT_STREQ(label, "untouched");
}

// The holdoff (1250016) has no repeated capability. Null, malformed and out-of-range selectors are
// all ignored, for reads and writes alike.
TEST_F(AttributesSimulated, AnAttributeWithoutRepeatedCapabilityNeverReadsTheSelector) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    ASSERT_EQ(QvTessarion_SetAttributeViReal64(vi(), nullptr, 1250016, 1e-6), 0);
    for (const char* selector : {"", "Channel1", "[[", "[]", "Channel1-Channel9"}) {
        ViReal64 holdoff = 0;
        EXPECT_EQ(QvTessarion_GetAttributeViReal64(vi(), selector, 1250016, &holdoff), 0)
            << selector;
        EXPECT_EQ(holdoff, 1e-6);
        EXPECT_EQ(QvTessarion_SetAttributeViReal64(vi(), selector, 1250016, 1e-6), 0);
    }
}

// Each resolver finds its interface on the channels a selector names, in selector order.
TEST_F(AttributesSimulated, ResolversGiveTheInterfaceOfTheirCollection) {
    // Each resolver fills its list in the order the selector names the channels. The last argument
    // differs between calls, and only the results below are checked.
    ASSERT_EQ(session.status(), VI_SUCCESS);
    CInterfaceList<IIviScopeChannel> scopeChannels;
    EXPECT_EQ(ResolveIviScopeChannels(vi(), "Channel1-Channel3", true, scopeChannels), 0);
    EXPECT_EQ(scopeChannels.size(), 3u);
    CInterfaceList<IIviScopeMeasurement> scopeMeasurements;
    EXPECT_EQ(ResolveIviScopeMeasurements(vi(), "Channel4,Channel2", true, scopeMeasurements), 0);
    EXPECT_EQ(scopeMeasurements.size(), 2u);
    CInterfaceList<IQuorvelTessarionMeasurement> measurements;
    EXPECT_EQ(ResolveMeasurements(vi(), "UserChannel1", false, measurements), 0);
    EXPECT_EQ(measurements.size(), 1u);
    CInterfaceList<IQuorvelTessarionDigitalChannel> digital;
    // All sixteen digital channels, numbered 0 to 15, are resolved by one range.
    EXPECT_EQ(
        ResolveDigitalChannels(vi(), "UserDigitalChannel0-UserDigitalChannel15", true, digital), 0);
    EXPECT_EQ(digital.size(), 16u);
    // The list is emptied so the failing call can be seen to add nothing.
    digital.clear();
    // Sixteen digital channels bound a range of them.
    EXPECT_EQ(
        ResolveDigitalChannels(vi(), "UserDigitalChannel0-UserDigitalChannel16", true, digital),
        kInvalidRange);
    EXPECT_TRUE(digital.empty());
    // The same channel object through both analog resolvers.
    CInterfaceList<IQuorvelTessarionChannel> channels;
    ASSERT_EQ(ResolveChannels(vi(), "Channel3", false, channels), 0);
    // Under COM identity, QueryInterface for IUnknown gives one pointer per object.
    // scopeChannels[2] is Channel3 from the range 1-3, so equal pointers mean one channel object.
    CComPtr<IUnknown> a;
    CComPtr<IUnknown> b;
    ASSERT_EQ(channels[0]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a)), S_OK);
    ASSERT_EQ(scopeChannels[2]->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b)), S_OK);
    EXPECT_EQ(a.p, b.p);
}

TEST_F(AttributesSimulated, BooleansAndEnumerations) {
    ASSERT_EQ(session.status(), VI_SUCCESS);
    // Any non-zero ViBoolean written reads back as VI_TRUE, and 0 reads back as VI_FALSE.
    for (ViBoolean written : {ViBoolean(1), ViBoolean(2), ViBoolean(0xFFFF), ViBoolean(0)}) {
        ASSERT_EQ(QvTessarion_SetAttributeViBoolean(vi(), "", 1250107, written), 0);
        ViBoolean read = 7;
        ASSERT_EQ(QvTessarion_GetAttributeViBoolean(vi(), "", 1250107, &read), 0);
        EXPECT_EQ(read, written ? VI_TRUE : VI_FALSE) << written;
    }
}

// ---- warnings reach the caller ---------------------------------------------------------------

// A driver object whose properties succeed with a warning, in a session of its own: the
// callbacks once replaced a string property's warning with the copy's result, and the count
// getters answered 0.
constexpr HRESULT kWarningResult = 0x00047069; // firmware revision query not supported
// The IVI-C status that kWarningResult must come back as, from getters and setters alike.
constexpr ViStatus kWarningStatus = 0x3FFA0069;

// Both interfaces' unused members answer E_NOTIMPL. The count, the cursors' Enabled and X1Y1Source
// give a value together with kWarningResult.
class CWarningDriver final
    : public testing::CTestDriver<IQuorvelTessarionDigitalChannels, IQuorvelTessarionCursors> {
public:
    // IQuorvelTessarionDigitalChannels
    HRESULT get_Count(LONG* val) override {
        *val = 16;
        return kWarningResult;
    }
    HRESULT get_Item(BSTR, IQuorvelTessarionDigitalChannel**) override { return E_NOTIMPL; }
    HRESULT get_Name(LONG, BSTR*) override { return E_NOTIMPL; }
    // IQuorvelTessarionCursors
    HRESULT get_Enabled(VARIANT_BOOL* val) override {
        *val = 5; // any non-zero form reads as VI_TRUE
        return kWarningResult;
    }
    // Keeps what the setter received, so the test can see how the ViBoolean arrived.
    HRESULT put_Enabled(VARIANT_BOOL val) override {
        m_enabled = val;
        return kWarningResult;
    }
    HRESULT get_X1Position(double*) override { return E_NOTIMPL; }
    HRESULT put_X1Position(double) override { return E_NOTIMPL; }
    HRESULT get_X1Y1Source(BSTR* val) override {
        *val = SysAllocStringUtf8("CHANNEL1");
        return kWarningResult;
    }
    HRESULT put_X1Y1Source(BSTR) override { return E_NOTIMPL; }
    HRESULT get_X2Position(double*) override { return E_NOTIMPL; }
    HRESULT put_X2Position(double) override { return E_NOTIMPL; }
    HRESULT get_X2Y2Source(BSTR*) override { return E_NOTIMPL; }
    HRESULT put_X2Y2Source(BSTR) override { return E_NOTIMPL; }
    HRESULT get_Y1Position(double*) override { return E_NOTIMPL; }
    HRESULT put_Y1Position(double) override { return E_NOTIMPL; }
    HRESULT get_Y2Position(double*) override { return E_NOTIMPL; }
    HRESULT put_Y2Position(double) override { return E_NOTIMPL; }

    VARIANT_BOOL m_enabled = 0;
};

using AttributesOfAWarningDriver = testing::DriverSessionTest<CWarningDriver>;

TEST_F(AttributesOfAWarningDriver, GettersAndSettersKeepTheWarning) {
    ViInt32 count = -1;
    // The count of 16 is delivered together with the warning, not replaced by it.
    EXPECT_EQ(QvTessarion_GetAttributeViInt32(vi, "", 1150630, &count), kWarningStatus);
    EXPECT_EQ(count, 16);
    ViBoolean enabled = 0;
    EXPECT_EQ(QvTessarion_GetAttributeViBoolean(vi, "", 1150030, &enabled), kWarningStatus);
    EXPECT_EQ(enabled, VI_TRUE);
    EXPECT_EQ(QvTessarion_SetAttributeViBoolean(vi, "", 1150030, 2), kWarningStatus);
    // The ViBoolean 2 written through IVI-C reaches the driver as VARIANT_TRUE.
    EXPECT_EQ(driver->m_enabled, VARIANT_TRUE);
    // A string: the warning whether or not the buffer holds the whole text, which it receives.
    ViChar text[16] = "";
    EXPECT_EQ(QvTessarion_GetAttributeViString(vi, "", 1150032, sizeof text, text), kWarningStatus);
    EXPECT_STREQ(text, "CHANNEL1");
    ViChar small[4] = "";
    EXPECT_EQ(QvTessarion_GetAttributeViString(vi, "", 1150032, sizeof small, small),
              kWarningStatus);
    // A 4-byte buffer receives "CHA" and its terminator. The status stays the warning rather than
    // the needed size.
    EXPECT_STREQ(small, "CHA");
    // Even with no buffer, the warning is returned rather than the size that 1050302 returned on
    // success.
    EXPECT_EQ(QvTessarion_GetAttributeViString(vi, "", 1150032, 0, nullptr), kWarningStatus);
}

// ---- against the simulator
// -----------------------------------------------------------------------

using Log = std::vector<std::string>;

class AttributesOverSocket : public ::testing::Test {
protected:
    // Starts the simulator of the four-channel model and opens a socket session to its port.
    // Clearing the log afterwards leaves out the commands sent while opening, so each test sees
    // only its own.
    void SetUp() override {
        sim = std::make_unique<sim::CScopeSim>(sim::SimOptions{.model = kAttrModel});
        sim->Start();
        const std::string resource =
            "TCPIP0::127.0.0.1::" + std::to_string(sim->Port()) + "::SOCKET";
        session = std::make_unique<Session>(resource, "");
        ASSERT_EQ(session->status(), VI_SUCCESS) << SessionError(0).second;
        sim->ClearLog();
    }
    ViSession vi() { return session->vi(); }
    // What the instrument received since the last look, all of it (SentBeforeFence).
    Log Messages() { return SentBeforeFence(*sim, vi()); }

    // The session's driver object, as a COM client would hold it.
    template <class I>
    CComPtr<I> Driver() {
        // Gets the session's driver object and asks for interface I. If there is no driver, the
        // check fails and a null pointer is returned.
        CComPtr<IUnknown> driver;
        EXPECT_EQ(IviCGetDriver(vi(), &driver), VI_SUCCESS);
        CComPtr<I> itf;
        if (driver) {
            EXPECT_EQ(driver->QueryInterface(I::iid, reinterpret_cast<void**>(&itf)), S_OK);
        }
        return itf;
    }
    template <class I>
    CComPtr<I> Channel(const char* name) {
        // Looks up a channel by name through the driver's channels collection, then queries it for
        // I.
        CComPtr<IQuorvelTessarionChannel> channel;
        EXPECT_EQ(Driver<IQuorvelTessarionChannels>()->get_Item(CComBSTR(name), &channel), S_OK);
        CComPtr<I> itf;
        EXPECT_EQ(channel->QueryInterface(I::iid, reinterpret_cast<void**>(&itf)), S_OK);
        return itf;
    }

    std::unique_ptr<sim::CScopeSim> sim;
    std::unique_ptr<Session> session;
};

// Attributes of each kind of reach and type, set and read through the generic exports, with the
// commands the instrument received.
TEST_F(AttributesOverSocket, SetAndGetReachTheInstrument) {
    struct Case {
        ViAttr id;
        const char* selector;
        Value written;
        Log log; // of the set and the get
    };
    // Each log lists the set's commands and then the get's, in order. Some setters query first
    // (the probe ID before its attenuation), and a trigger source also sends a level for the new
    // source. The last two settings belong to the driver alone and send nothing.
    const Case cases[] = {
        // channels, by every type and through both channel interfaces
        {1250001, "Channel2", R64(2.0), {"CHAN2:RANG 2", "CHAN2:RANG?"}},
        {1250002, "Channel2", R64(0.5), {"CHAN2:OFFS 0.5", "CHAN2:OFFS?"}},
        {1250003,
         "Channel1",
         I32(QVTESSARION_VAL_VERTICAL_COUPLING_AC),
         {"CHAN1:INP AC", "CHAN1:INP?"}},
        {1250005, "Channel3", B(VI_FALSE), {"CHAN3:DISP 0", "CHAN3:DISP?"}},
        {1250004, "Channel4", R64(10.0), {":CHAN4:PROB:ID?", "CHAN4:PROB 10", "CHAN4:PROB?"}},
        {1250103, "Channel1", R64(50.0), {"CHAN1:INP DC50", "CHAN1:INP?"}},
        {1150016, "Channel1", S("probe A"), {"CHAN1:LAB \"probe A\"", "CHAN1:LAB?"}},
        {1150023, "UserChannel2", I32(QVTESSARION_VAL_AMPS), {"CHAN2:UNIT AMP", "CHAN2:UNIT?"}},
        // digital channels
        {1150039, "UserDigitalChannel1", R64(1.5), {"DIG1:THR 1.5", "DIG1:THR?"}},
        {1150038, "UserDigitalChannel1", S("D2"), {"DIG1:LAB \"D2\"", "DIG1:LAB?"}},
        {1150037, "UserDigitalChannel1", B(VI_TRUE), {"DIG1:DISP 1", "DIG1:DISP?"}},
        // the driver's interfaces
        {1250104, "", I32(16), {"ACQ:COUN 16", "ACQ:COUN?"}},
        {1150041, "", B(VI_TRUE), {":DISP:PERS INF", ":DISP:PERS?"}},
        {1150031, "", R64(1e-3), {"MARK:X1P 0.001", "MARK:X1P?"}},
        {1250607,
         "",
         R64(90.0),
         {":MEAS:DEF? THR", ":MEAS:DEF THR,PERC,90,50,10", ":MEAS:DEF? THR"}},
        // the triggers, class-compliant and instrument-specific
        {1250017, "", R64(0.25), {":TRIG:LEV CHAN1,0.25", ":TRIG:LEV? CHAN1"}},
        {1250013,
         "",
         S("Channel2"),
         {":TRIG:EDGE:SOUR CHAN2", ":TRIG:LEV CHAN2,0.25", ":TRIG:EDGE:SOUR?"}},
        {1250401, "", R64(1e-6), {"TRIG:ADV:VIOL:PWID:WIDT 1e-006", "TRIG:ADV:VIOL:PWID:WIDT?"}},
        {1250403,
         "",
         I32(QVTESSARION_VAL_GLITCH_CONDITION_LESS_THAN),
         {"TRIG:ADV:VIOL:PWID:DIR LTH", "TRIG:ADV:VIOL:PWID:DIR?"}},
        {1250201, "", I32(1), {"TRIG:ADV:TV:MODE L525", "TRIG:ADV:TV:MODE?"}},
        {1150088, "", I32(1), {"TRIG:ADV:PATT:COND EXIT", "TRIG:ADV:PATT:COND?"}},
        {1150083,
         "",
         S("Channel1"),
         {":TRIG:ADV:STAT:CLOC CHAN1", ":TRIG:LEV CHAN1,0", ":TRIG:ADV:STAT:CLOC?"}},
        // settings of the driver alone
        {1150059, "", I32(5000), {}},
        {1050004, "", B(VI_FALSE), {}},
    };
    for (const Case& c : cases) {
        const AttributeRowInfo& row = Row(c.id);
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Write(vi(), c.selector, row, c.written), VI_SUCCESS) << SessionError(vi()).second;
        Value read;
        EXPECT_EQ(Read(vi(), c.selector, row, read), VI_SUCCESS) << SessionError(vi()).second;
        EXPECT_EQ(read, c.written);
        // The whole log since the last look is compared, so a missing, extra or reordered command
        // fails the case.
        EXPECT_EQ(Messages(), c.log);
    }
}

// Both interfaces work on one driver object, so a value set through one is read through the other,
// in both directions.
TEST_F(AttributesOverSocket, WhatIviCSetsComReadsAndTheOtherWayRound) {
    // Channel range through IIviScopeChannel, the label through the instrument-specific channel.
    ASSERT_EQ(QvTessarion_SetAttributeViReal64(vi(), "Channel2-Channel3", 1250001, 4.0), 0)
        << SessionError(vi()).second;
    for (const char* name : {"Channel2", "Channel3"}) {
        double range = 0;
        EXPECT_EQ(Channel<IIviScopeChannel>(name)->get_Range(&range), S_OK);
        EXPECT_EQ(range, 4.0) << name;
    }
    ASSERT_EQ(Channel<IIviScopeChannel>("Channel4")->put_Offset(0.5), S_OK);
    ViReal64 offset = 0;
    EXPECT_EQ(QvTessarion_GetAttributeViReal64(vi(), "Channel4", 1250002, &offset), 0);
    EXPECT_EQ(offset, 0.5);

    ASSERT_EQ(QvTessarion_SetAttributeViInt32(vi(), "", 1250104, 16), 0)
        << SessionError(vi()).second;
    LONG averages = 0;
    EXPECT_EQ(Driver<IIviScopeAcquisition>()->get_NumberOfAverages(&averages), S_OK);
    EXPECT_EQ(averages, 16);
    ASSERT_EQ(Driver<IIviScopeAcquisition>()->put_NumberOfAverages(64), S_OK);
    ViInt32 read = 0;
    EXPECT_EQ(QvTessarion_GetAttributeViInt32(vi(), "", 1250104, &read), 0);
    EXPECT_EQ(read, 64);

    ASSERT_EQ(QvTessarion_SetAttributeViString(vi(), "Channel1", 1150016, "probe A"), 0)
        << SessionError(vi()).second;
    CComBSTR label;
    EXPECT_EQ(Channel<IQuorvelTessarionChannel>("Channel1")->get_Label(&label), S_OK);
    EXPECT_EQ(label.ToUtf8(), "probe A");
    ASSERT_EQ(Channel<IQuorvelTessarionChannel>("Channel1")->put_Label(CComBSTR("probe B")), S_OK);
    ViChar text[32] = "";
    EXPECT_EQ(QvTessarion_GetAttributeViString(vi(), "Channel1", 1150016, sizeof text, text), 0);
    EXPECT_STREQ(text, "probe B");
}

// 500 ns at 1 MSa/s holds no whole sample: the minimum number of points reads as 0, which its
// setter would refuse.
TEST_F(AttributesOverSocket, ARecordShorterThanASampleHasNoPoints) {
    // Raw commands set a 500 ns record at 1e6 samples per second: 5e-7 * 1e6 = 0.5, less than one
    // whole sample.
    ASSERT_EQ(QvTessarion_SystemWrite(vi(), ":TIM:RANG 5e-7;:ACQ:SRAT 1e6\n"), VI_SUCCESS)
        << SessionError(vi()).second;
    ViInt32 points = 7;
    EXPECT_EQ(QvTessarion_GetAttributeViInt32(vi(), "", QVTESSARION_ATTR_HORZ_MIN_NUM_PTS, &points),
              VI_SUCCESS)
        << SessionError(vi()).second;
    EXPECT_EQ(points, 0);
}

// A setter with several channels stops at the first that fails and keeps what it wrote.
TEST_F(AttributesOverSocket, ASetterStopsAtTheFirstFailingChannel) {
    // Channel 2 is preset to report a probe ID, and the log is drained so that only the setter's
    // commands remain.
    ASSERT_TRUE(sim->Preset("CHAN2:PROB:ID", "AP10 10:1"));
    (void)Messages();
    const ViStatus status =
        QvTessarion_SetAttributeViReal64(vi(), "Channel1-Channel3", 1250004, 2.0);
    EXPECT_LT(status, 0);
    EXPECT_NE(SessionError(vi()).second.find("autosense"), std::string::npos)
        << SessionError(vi()).second;
    // Channel 1 is queried and written, then channel 2's query is followed by the failure. Channel
    // 3 is never reached, and channel 1 keeps its new value.
    EXPECT_EQ(Messages(), (Log{":CHAN1:PROB:ID?", "CHAN1:PROB 2", ":CHAN2:PROB:ID?"}));
}

} // namespace
} // namespace qv::ivic::testing
