// Every row built so far, walked through its interface: the refusals every entry point makes
// before it does anything (not initialized, a null pointer), for the driver object's rows and
// for the test rows of each kind on the driver and on a channel.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "com/RowProbe.h"
#include "com/TestRows.h"
#include "support/ResultCodes.h"
#include "trace/TraceTestSupport.h"

namespace qv::testing {
namespace {

using test::Parse;
using test::ScratchFolder;

// A model with digital channels, so that the walks reach a digital channel object too.
constexpr const char* kMixedSignal = "QTV02504N";
constexpr const char* kSimulatedMixedSignal = "Simulate=true, DriverSetup=Model=QTV02504N";

#define QV_INTERFACE(Name, Base, Group, guid, methods)
#define QV_END_INTERFACE(Name)
#define QV_PROBE_ROW(table, Group, Method)                                                         \
    ProbeRow{ep::RowInfo::Of<&ep::table::groups::Group::Method>(),                                 \
             &probe::Prober<&ep::table::groups::Group::Method>::Run,                               \
             probe::Prober<&ep::table::groups::Group::Method>::GetFunction(),                      \
             probe::Prober<&ep::table::groups::Group::Method>::PutFunction()},
#define QV_METHOD(Group, Method, ...) QV_PROBE_ROW(Driver, Group, Method)
const ProbeRow kDriverRows[] = {
#include "qvtessarion/DriverInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...) QV_PROBE_ROW(Channel, Group, Method)
const ProbeRow kChannelRows[] = {
#include "qvtessarion/ChannelInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...) QV_PROBE_ROW(DigitalChannel, Group, Method)
const ProbeRow kDigitalChannelRows[] = {
#include "qvtessarion/DigitalChannelInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...) QV_PROBE_ROW(TestDriver, Group, Method)
const ProbeRow kTestDriverRows[] = {
#include "com/TestDriverInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...) QV_PROBE_ROW(TestChannel, Group, Method)
const ProbeRow kTestChannelRows[] = {
#include "com/TestChannelInterfaces.def"
};
#undef QV_METHOD
#undef QV_PROBE_ROW

// Whether the object's class declares the implementation method of a row (an override, of any
// access) or leaves the default of its implementation base, which answers E_NOTIMPL.
template <class M>
struct DeclaringClass;
template <class C, class... A>
struct DeclaringClass<HRESULT (C::*)(A...)> {
    using Type = C;
};
#define QV_BUILT(Object, Base, Group, Method)                                                      \
    [] {                                                                                           \
        if constexpr (requires { &Object::Group##_##Method; })                                     \
            return !std::is_same_v<DeclaringClass<decltype(&Object::Group##_##Method)>::Type,      \
                                   Base>;                                                          \
        else                                                                                       \
            return true;                                                                           \
    }(),
#define QV_METHOD(Group, Method, ...)                                                              \
    QV_BUILT(CQuorvelTessarionObject, QuorvelTessarionImplBase, Group, Method)
const bool kDriverBuilt[] = {
#include "qvtessarion/DriverInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...)                                                              \
    QV_BUILT(QuorvelTessarionChannel, QuorvelTessarionChannelImplBase, Group, Method)
const bool kChannelBuilt[] = {
#include "qvtessarion/ChannelInterfaces.def"
};
#undef QV_METHOD
#define QV_METHOD(Group, Method, ...)                                                              \
    QV_BUILT(QuorvelTessarionDigitalChannel, QuorvelTessarionDigitalChannelImplBase, Group, Method)
const bool kDigitalChannelBuilt[] = {
#include "qvtessarion/DigitalChannelInterfaces.def"
};
#undef QV_METHOD
#undef QV_BUILT
#undef QV_INTERFACE
#undef QV_END_INTERFACE

std::string Name(const ep::RowInfo& row) {
    return std::string(row.interfaceName) + "::" + std::string(row.methodName);
}

// The thread's error information, taken: its description and interface identifier.
struct TakenError {
    std::string text;
    GUID iid{};
};
TakenError TakeError() {
    TakenError taken;
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return taken;
    CComBSTR text;
    if (SUCCEEDED(info->GetDescription(&text)))
        taken.text = text.ToUtf8();
    (void)info->GetGUID(&taken.iid);
    return taken;
}

std::string NullPointerText(const ep::RowInfo& row, std::string_view parameter) {
    return "QuorvelTessarion: Null pointer passed for method " + std::string(row.methodName) +
           ", parameter " + std::string(parameter) + ".";
}

size_t RecordCount(const test::fs::path& file) {
    const pugi::xml_document doc = Parse(file);
    const pugi::xml_node root = doc.child("TraceRecords");
    return static_cast<size_t>(std::distance(root.children().begin(), root.children().end()));
}

TEST(RowTables, TheRegistryIsTheRows) {
    const auto rows = ep::RowsOf(ep::Driver::kRows);
    ASSERT_EQ(rows.size(), std::size(kDriverRows));
    ASSERT_EQ(ep::RowsOf(ep::Channel::kRows).size(), std::size(kChannelRows));
    ASSERT_EQ(ep::RowsOf(ep::DigitalChannel::kRows).size(), std::size(kDigitalChannelRows));
    // Every entry point of the three objects has its row.
    EXPECT_EQ(rows.size(), 361u);
    EXPECT_EQ(std::size(kChannelRows), 57u);
    EXPECT_EQ(std::size(kDigitalChannelRows), 8u);

    // The rows that answer before Initialize: all on the driver object.
    std::set<std::string> unchecked;
    for (const ep::RowInfo& row : rows) {
        EXPECT_EQ(Name(row), Name(kDriverRows[&row - rows.data()].info));
        if (!row.initCheck)
            unchecked.insert(Name(row));
    }
    for (const auto& table :
         {std::span<const ProbeRow>(kChannelRows), std::span<const ProbeRow>(kDigitalChannelRows)})
        for (const ProbeRow& row : table)
            EXPECT_TRUE(row.info.initCheck) << Name(row.info);
    std::set<std::string> expected = {
        "IIviDriver::get_DriverOperation",
        "IIviDriver::get_Identity",
        "IIviDriver::get_Utility",
        "IIviDriver::Initialize",
        "IIviDriver::get_Initialized",
        "IIviComponentIdentity::get_Description",
        "IIviComponentIdentity::get_Revision",
        "IIviComponentIdentity::get_Vendor",
        "IIviDriverIdentity::get_Identifier",
        "IIviDriverIdentity::get_SupportedInstrumentModels",
        "IIviDriverIdentity::get_SpecificationMajorVersion",
        "IIviDriverIdentity::get_SpecificationMinorVersion",
        "IIviScopeChannels::get_Item",
        "IIviScopeMeasurements::get_Item",
        "IQuorvelTessarionDigitalChannels::get_Item",
        "IQuorvelTessarionSystem::get_IO",
    };
    for (const char* getter :
         {"Channels", "Measurements", "Acquisition", "ConfigurableMeasurement", "Cursors",
          "DigitalChannels", "Display", "External", "MultiWaveformMeasurement", "ReferenceLevel",
          "SetupMemory", "Status", "System", "Trigger", "IviScope"})
        expected.insert(std::string("IQuorvelTessarion::get_") + getter);
    for (const char* getter :
         {"Acquisition", "Channels", "Measurements", "ReferenceLevel", "Trigger"})
        expected.insert(std::string("IIviScope::get_") + getter);
    for (const char* getter : {"AcLine", "Edge", "Glitch", "Runt", "TV", "Width"})
        expected.insert(std::string("IIviScopeTrigger::get_") + getter);
    for (const char* getter :
         {"AcLine", "Edge", "Glitch", "Runt", "TV", "State", "Pattern", "Width"})
        expected.insert(std::string("IQuorvelTessarionTrigger::get_") + getter);
    EXPECT_EQ(unchecked.size(), 50u);
    EXPECT_EQ(unchecked, expected);

    // How the rows of the three objects simulate and which carry a model command.
    std::map<ep::SimKind, int> sims;
    int queries = 0, commands = 0;
    for (const auto& table :
         {std::span<const ProbeRow>(kDriverRows), std::span<const ProbeRow>(kChannelRows),
          std::span<const ProbeRow>(kDigitalChannelRows)}) {
        for (const ProbeRow& row : table) {
            ++sims[row.info.sim];
            if (row.info.hasCommand)
                ++(row.info.hasReply ? queries : commands);
        }
    }
    // The class-compliant channel interface answers through the instrument-specific one, which
    // simulates for both: 8 getters and 7 setters fewer than an own cache would need. The
    // configurable measurement and the status registers keep their simulated values in the
    // driver class: 7 getters and 7 setters fewer again. The class-compliant trigger interfaces
    // answer through the instrument-specific trigger ones: 19 getters and 19 setters fewer.
    EXPECT_EQ(sims[ep::SimKind::CacheGet], 85);
    EXPECT_EQ(sims[ep::SimKind::CachePut], 82);
    EXPECT_EQ(sims[ep::SimKind::Fixed], 8);
    EXPECT_EQ(queries, 44);
    EXPECT_EQ(commands, 48);
}

// The null checks cover every pointer the call writes or reads through, arrays included.
TEST(RowTables, NullCheckedParametersFollowTheirKind) {
    std::set<std::string> checked;
    auto collect = [&](const ProbeRow* begin, const ProbeRow* end) {
        for (const ProbeRow* row = begin; row != end; ++row)
            for (size_t i = 0; i < row->info.paramCount; ++i)
                if (row->info.params[i].nullChecked)
                    checked.insert(Name(row->info) + "." + std::string(row->info.params[i].name));
    };
    collect(std::begin(kTestDriverRows), std::end(kTestDriverRows));
    collect(std::begin(kTestChannelRows), std::end(kTestChannelRows));
    for (const char* name :
         {"IQuorvelTessarionSystem::PutState.Data", "IQuorvelTessarionSystem::GetState.pData",
          "IQuorvelTessarionMultiWaveformMeasurement::ReadActivity.pLevels",
          "IQuorvelTessarionSetupMemory::Fetch.pSetupFile",
          "IQuorvelTessarionMeasurement::FunctionName.Name",
          "IIviScopeMeasurement::ReadWaveformMinMax.MaxWaveform",
          "IIviScopeMeasurement::ReadWaveformMinMax.XIncrement",
          "IQuorvelTessarionMeasurements::get_Item.val"})
        EXPECT_TRUE(checked.count(name)) << name;
    for (const char* name :
         {"IQuorvelTessarionStatus::put_Register.Register",
          "IQuorvelTessarionMeasurements::get_Item.Name", "IQuorvelTessarionSystem::put_Date.val"})
        EXPECT_FALSE(checked.count(name)) << name;
}

// Before Initialize every row with the check refuses with message 12 naming its interface,
// touches none of the caller's variables and writes no trace record.
TEST(RowTables, AnUninitializedDriverRefusesEveryCheckedRow) {
    ScratchFolder folder;
    ScopeHolder<CRowScope> scope;
    const test::fs::path file = folder.path / "refusals.xml";
    test::StartRecording(*scope->GetTraceFile(), file);

    int refused = 0;
    for (const ProbeRow* table : {std::data(kDriverRows), std::data(kTestDriverRows)}) {
        const size_t count =
            table == std::data(kDriverRows) ? std::size(kDriverRows) : std::size(kTestDriverRows);
        for (size_t r = 0; r < count; ++r) {
            const ProbeRow& row = table[r];
            if (!row.info.initCheck)
                continue;
            SCOPED_TRACE(Name(row.info));
            (void)SetErrorInfo(0, nullptr);
            // Null pointers too: the check comes before them.
            for (int nullIndex : {-1, 0}) {
                const ProbeResult result = row.probe(Unknown(*scope), nullIndex);
                EXPECT_EQ(result.hr, kNotInitialized);
                EXPECT_TRUE(result.untouched);
                const TakenError error = TakeError();
                EXPECT_EQ(error.iid, *row.info.iid);
                EXPECT_EQ(error.text, "QuorvelTessarion: A connection to the instrument has "
                                      "not been established.");
            }
            ++refused;
        }
    }
    // 311 of the driver's rows, 20 test rows.
    EXPECT_EQ(refused, 311 + 20);
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
    EXPECT_TRUE(scope->recorder.calls.empty());
    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);
    EXPECT_EQ(RecordCount(file), 0u);
}

// Each null pointer, the first in parameter order, is refused with message 0x16 naming the
// method and the parameter, before anything is read, written or traced.
TEST(RowTables, EveryNullPointerIsRefusedByName) {
    ScratchFolder folder;
    ScopeHolder<CRowScope> scope;
    const test::fs::path file = folder.path / "nulls.xml";
    const std::string options = std::string("Simulate=true, DriverSetup=Model=") + kMixedSignal +
                                ", Trace=true, TraceName=" + file.string();
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()), S_OK)
        << ErrorText();
    CRowChannel* channel = scope->Channel(1);
    ASSERT_NE(channel, nullptr);
    CChannelView channelView(*scope->Channel(0));
    ASSERT_NE(scope->DigitalChannel(0), nullptr);
    CDigitalChannelView digitalView(*scope->DigitalChannel(0));

    struct Table {
        const ProbeRow* rows;
        size_t count;
        IUnknown* object;
    } tables[] = {
        {std::data(kDriverRows), std::size(kDriverRows), Unknown(*scope)},
        {std::data(kTestDriverRows), std::size(kTestDriverRows), Unknown(*scope)},
        {std::data(kTestChannelRows), std::size(kTestChannelRows), Unknown(*channel)},
        {std::data(kChannelRows), std::size(kChannelRows), &channelView},
        {std::data(kDigitalChannelRows), std::size(kDigitalChannelRows), &digitalView},
    };
    int pointers = 0;
    for (const Table& table : tables) {
        for (size_t r = 0; r < table.count; ++r) {
            const ProbeRow& row = table.rows[r];
            for (size_t i = 0; i < row.info.paramCount; ++i) {
                if (!row.info.params[i].nullChecked)
                    continue;
                SCOPED_TRACE(Name(row.info) + " " + std::string(row.info.params[i].name));
                (void)SetErrorInfo(0, nullptr);
                const ProbeResult result = row.probe(table.object, static_cast<int>(i));
                EXPECT_EQ(result.hr, kNullPointer);
                EXPECT_TRUE(result.untouched);
                const TakenError error = TakeError();
                EXPECT_EQ(error.text, NullPointerText(row.info, row.info.params[i].name));
                EXPECT_EQ(error.iid, *row.info.iid);
                ++pointers;
            }
        }
    }
    // Every Out, InOut and [out, retval] pointer and every array pointer: 205 of the driver's
    // rows, 54 of the analog channel's, 9 of the digital channel's; 30 of the test rows.
    EXPECT_EQ(pointers, 205 + 54 + 9 + 30);
    EXPECT_TRUE(scope->recorder.calls.empty());
    EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
    ASSERT_EQ(scope->GetTraceFile()->Close(), S_OK);
    EXPECT_EQ(RecordCount(file), 0u);
}

// The property key of a row: its interface, a point, and the method without "get_" or "put_".
std::string PropertyKey(const ep::RowInfo& row) {
    std::string_view method = row.methodName;
    if (method.substr(0, 4) == "get_" || method.substr(0, 4) == "put_")
        method.remove_prefix(4);
    return std::string(row.interfaceName) + "." + std::string(method);
}

PropertyValue Default(const ep::RowInfo& row) {
    if (row.simValue.text)
        return std::string(row.simValue.text);
    return row.simValue.number;
}

// A value other than `value`, of the same kind, that the setter's limit allows; none when the
// limit is an enumeration of that one value.
std::optional<PropertyValue> Other(const PropertyValue& value, const ep::RowInfo& setter) {
    if (const auto* text = std::get_if<std::string>(&value))
        return *text + " changed";
    const double number = std::get<double>(value);
    if (setter.limit && setter.limit->memberCount == 1 && setter.limit->members[0] == number)
        return std::nullopt;
    const double first = number == -1 ? 0.0 : number == 3 ? 2.0 : number == 0 ? -1.0 : 3.0;
    for (double candidate : {first, 3.0, 2.0, 1.0, 0.0, 1000.0})
        if (candidate != number && (!setter.limit || setter.limit->Allows(candidate)))
            return candidate;
    ADD_FAILURE() << "no other value within the limit";
    return first;
}

std::string Show(const PropertyValue& value) {
    if (const auto* text = std::get_if<std::string>(&value))
        return "\"" + *text + "\"";
    return std::to_string(std::get<double>(value));
}

// Every simulated getter answers its default, or its fixed value; a stored value comes back
// through the getter until the cache is invalidated. Nothing reaches an implementation.
TEST(RowTables, SimulatedPropertiesFromTheRegistry) {
    ScopeHolder<CRowScope> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, kSimulatedMixedSignal),
              S_OK);
    CComPtr<IIviDriverOperation> operation = scope->Interface<IIviDriverOperation>();
    CChannelView channelView(*scope->Channel(1));
    ASSERT_NE(scope->DigitalChannel(0), nullptr);
    CDigitalChannelView digitalView(*scope->DigitalChannel(0));
    struct Table {
        const ProbeRow* rows;
        size_t count;
        IUnknown* object;
    } tables[] = {
        {std::data(kDriverRows), std::size(kDriverRows), Unknown(*scope)},
        {std::data(kTestDriverRows), std::size(kTestDriverRows), Unknown(*scope)},
        {std::data(kTestChannelRows), std::size(kTestChannelRows), Unknown(*scope->Channel(0))},
        {std::data(kChannelRows), std::size(kChannelRows), &channelView},
        {std::data(kDigitalChannelRows), std::size(kDigitalChannelRows), &digitalView},
    };
    int getters = 0, roundTrips = 0, onlyValues = 0;
    for (const Table& table : tables) {
        for (size_t r = 0; r < table.count; ++r) {
            const ProbeRow& getter = table.rows[r];
            if (getter.info.sim != ep::SimKind::CacheGet && getter.info.sim != ep::SimKind::Fixed)
                continue;
            SCOPED_TRACE(Name(getter.info));
            const PropertyValue initial = Default(getter.info);
            PropertyValue value;
            ASSERT_EQ(getter.get(table.object, &value), S_OK) << ErrorText();
            EXPECT_EQ(Show(value), Show(initial));
            ++getters;
            const ProbeRow* setter = nullptr;
            for (size_t s = 0; s < table.count; ++s)
                if (table.rows[s].info.sim == ep::SimKind::CachePut &&
                    PropertyKey(table.rows[s].info) == PropertyKey(getter.info))
                    setter = &table.rows[s];
            if (!setter)
                continue;
            const std::optional<PropertyValue> other = Other(initial, setter->info);
            if (!other) {
                // The one value the setter takes is stored and read back.
                ASSERT_EQ(setter->put(table.object, initial), S_OK) << ErrorText();
                ASSERT_EQ(getter.get(table.object, &value), S_OK);
                EXPECT_EQ(Show(value), Show(initial));
                ++onlyValues;
                continue;
            }
            ASSERT_EQ(setter->put(table.object, *other), S_OK) << ErrorText();
            ASSERT_EQ(getter.get(table.object, &value), S_OK);
            EXPECT_EQ(Show(value), Show(*other));
            ASSERT_EQ(operation->InvalidateAllAttributes(), S_OK);
            ASSERT_EQ(getter.get(table.object, &value), S_OK);
            EXPECT_EQ(Show(value), Show(initial));
            ++roundTrips;
        }
    }
    // 85 cached and 8 fixed getters of the objects, 13 test rows; every cached setter of the
    // objects has its getter (82: one of them, the width trigger's condition, takes one value
    // only), and 8 of the test rows.
    EXPECT_EQ(getters, 93 + 13);
    EXPECT_EQ(roundTrips, 81 + 8);
    EXPECT_EQ(onlyValues, 1);
    EXPECT_TRUE(scope->recorder.calls.empty());
}

// A channel that Close unlinked from its driver refuses every row with message 12, naming the
// row's interface, without touching the caller's variables.
TEST(RowTables, ADetachedChannelRefusesEveryRow) {
    ScopeHolder<CRowScope> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, kSimulatedMixedSignal),
              S_OK);
    ASSERT_NE(scope->DigitalChannel(0), nullptr);
    CComPtr<IUnknown> analog = Unknown(*scope->Channel(0));
    CComPtr<IUnknown> digital = static_cast<ISupportErrorInfo*>(scope->DigitalChannel(0));
    CChannelView channelView(*scope->Channel(0));
    CDigitalChannelView digitalView(*scope->DigitalChannel(0));
    ASSERT_EQ(scope->Close(), S_OK);

    int refused = 0;
    for (const auto& [rows, view] :
         {std::pair{std::span<const ProbeRow>(kChannelRows), static_cast<IUnknown*>(&channelView)},
          std::pair{std::span<const ProbeRow>(kDigitalChannelRows),
                    static_cast<IUnknown*>(&digitalView)}}) {
        for (const ProbeRow& row : rows) {
            SCOPED_TRACE(Name(row.info));
            for (int nullIndex : {-1, 0}) {
                (void)SetErrorInfo(0, nullptr);
                const ProbeResult result = row.probe(view, nullIndex);
                EXPECT_EQ(result.hr, kNotInitialized);
                EXPECT_TRUE(result.untouched);
                const TakenError error = TakeError();
                EXPECT_EQ(error.iid, *row.info.iid);
            }
            ++refused;
        }
    }
    EXPECT_EQ(refused, 57 + 8);
}

// A row whose implementation is not built yet answers E_NOTIMPL with error information that
// names the implementation method and the row's interface; the call leaves no context,
// command or reply format behind. Driven by the instrument, so simulated rows reach their
// implementation too.
TEST(RowTables, RowsWithoutImplementationAnswerNotImplemented) {
    ScopeHolder<CRowScope> scope;
    scope->session.replies["*IDN?"] =
        std::string("Quorvel Technologies,") + kMixedSignal + ",SN1,1.0";
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, ""), S_OK)
        << ErrorText();
    CChannelView channelView(*scope->Channel(0));
    ASSERT_NE(scope->DigitalChannel(0), nullptr);
    CDigitalChannelView digitalView(*scope->DigitalChannel(0));
    struct Table {
        std::span<const ProbeRow> rows;
        const bool* built;
        IUnknown* object;
        CNode* node;
    } tables[] = {
        {kDriverRows, kDriverBuilt, Unknown(*scope), scope.operator->()},
        {kChannelRows, kChannelBuilt, &channelView, scope->Channel(0)},
        {kDigitalChannelRows, kDigitalChannelBuilt, &digitalView, scope->DigitalChannel(0)},
    };
    int unbuilt = 0;
    for (const Table& table : tables) {
        for (size_t r = 0; r < table.rows.size(); ++r) {
            if (table.built[r])
                continue;
            const ProbeRow& row = table.rows[r];
            SCOPED_TRACE(Name(row.info));
            (void)SetErrorInfo(0, nullptr);
            // A setter gets its getter's default, a value its command can format.
            ProbeResult result;
            const ProbeRow* getter = nullptr;
            for (const ProbeRow& other : table.rows)
                if (other.info.sim == ep::SimKind::CacheGet &&
                    PropertyKey(other.info) == PropertyKey(row.info))
                    getter = &other;
            if (row.info.sim == ep::SimKind::CachePut && getter)
                result.hr = row.put(table.object, Default(getter->info));
            else
                result = row.probe(table.object, -1);
            EXPECT_EQ(result.hr, E_NOTIMPL);
            const TakenError error = TakeError();
            EXPECT_EQ(error.iid, *row.info.iid);
            EXPECT_NE(error.text.find(" is not implemented yet."), std::string::npos) << error.text;
            EXPECT_TRUE(scope->GetCallContextStack().IsEmpty());
            EXPECT_EQ(table.node->GetCommandDepth(), 0u);
            EXPECT_EQ(table.node->GetResponseFormatDepth(), 0u);
            ++unbuilt;
        }
    }
    RecordProperty("unbuilt", unbuilt);
    EXPECT_TRUE(scope->recorder.calls.empty());
}

} // namespace
} // namespace qv::testing
