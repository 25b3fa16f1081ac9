// The channel collections and the channel objects through their COM entry points: in
// simulation and against the simulator over a loopback socket, with its message log checked.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "ScopeSim.h"
#include "com/ChannelObjects.h"
#include "scope/ScopeTestSupport.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

using Log = std::vector<std::string>;

// Queries `I` through its `iid` and returns the interface, or a null pointer when `from` is null
// or the query fails. The HRESULT is dropped, so a caller sees a failed query only as the null
// result.
template <class I, class From>
CComPtr<I> As(From* from) {
    CComPtr<I> itf;
    if (from)
        (void)from->QueryInterface(I::iid, reinterpret_cast<void**>(&itf));
    return itf;
}

// `GetErrorInfo` hands over the thread's error object and clears it, and it returns S_FALSE when
// there is none. A call therefore both tests for an error object and consumes it.
bool HasErrorInfo() {
    CComPtr<IErrorInfo> info;
    return GetErrorInfo(0, &info) == S_OK && info;
}

// A driver over the simulator of one model.
class ChannelsOverSocket : public ::testing::Test {
protected:
    void Open(const char* model = "QTZ01004D", const char* options = "") {
        sim = std::make_unique<sim::CScopeSim>(sim::SimOptions{.model = model});
        sim->Start();
        const std::string resource =
            "TCPIP0::127.0.0.1::" + std::to_string(sim->Port()) + "::SOCKET";
        // A fatal assertion inside a helper returns only from the helper, so a test calling `Open`
        // goes on running with the driver uninitialized and fails at its next check.
        ASSERT_EQ(Initialize(*scope, resource.c_str(), true, false, options), S_OK) << ErrorText();
        sim->ClearLog();
    }
    // Initializes the driver in simulation mode without starting any simulator, so `sim` stays
    // null and `Messages` returns nothing for these tests. The model reaches the driver through
    // the DriverSetup option.
    void Simulate(const char* model = "QTZ01004D") {
        const std::string options = std::string("Simulate=true, DriverSetup=Model=") + model;
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false, options.c_str()),
                  S_OK)
            << ErrorText();
    }
    // The messages the simulator received since the last call, once it has `expected` of them
    // (a command without reply reaches the log a moment after the call returned).
    // With none expected, those before a fence query, which also sees a late command.
    Log Messages(size_t expected = 0) {
        // No simulator means simulation mode: nothing is sent, so there is nothing to read.
        if (!sim)
            return {};
        // The fence needs an open session. After `Close` the call falls through to `TakeLog` with
        // nothing expected, which collects what the simulator has received so far.
        if (expected == 0 && scope->IsInitialized())
            return SentBeforeFence(*sim, *scope);
        return TakeLog(*sim, expected);
    }
    // An empty expectation takes the fence path, so an empty log here also shows that no command
    // was still on its way.
    void ExpectMessages(const Log& expected) { EXPECT_EQ(Messages(expected.size()), expected); }
    // The messages sent before a fence query, which also sees a command still on its way.
    Log Sent() { return SentBeforeFence(*sim, *scope); }
    // Looks the channel up by name through the driver's channel collection. A failed lookup is
    // recorded as a non-fatal failure and returns a null pointer.
    CComPtr<IQuorvelTessarionChannel> Channel(const char* name) {
        CComPtr<IQuorvelTessarionChannel> channel;
        EXPECT_EQ(As<IQuorvelTessarionChannels>(Unknown())->get_Item(CComBSTR(name), &channel),
                  S_OK)
            << ErrorText();
        return channel;
    }
    // The same lookup as `Channel`, through the collection of digital channels.
    CComPtr<IQuorvelTessarionDigitalChannel> Digital(const char* name) {
        CComPtr<IQuorvelTessarionDigitalChannel> channel;
        EXPECT_EQ(
            As<IQuorvelTessarionDigitalChannels>(Unknown())->get_Item(CComBSTR(name), &channel),
            S_OK)
            << ErrorText();
        return channel;
    }
    // The driver object is reached through its `IPersonalityHost` base, which gives one `IUnknown`
    // pointer. Every collection interface the tests use is queried from that pointer.
    IUnknown* Unknown() { return static_cast<IPersonalityHost*>(&*scope); }

    // Null until `Open` runs; a test that only calls `Simulate` leaves it null.
    std::unique_ptr<sim::CScopeSim> sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// ---- collections ------------------------------------------------------------------------------

// The four collections of analog channels, each as a lookup of an IUnknown.
struct Collection {
    // The collection's interface name, used only in test traces.
    const char* name;
    // Whether the collection resolves the "UserChannelN" aliases as well as the channel names.
    bool mapsUserChannels;
    // Each of the three functions queries its collection interface from the driver anew on every
    // call and forwards one property to it.
    std::function<HRESULT(IUnknown* driver, BSTR name, IUnknown** item)> item;
    std::function<HRESULT(IUnknown* driver, LONG* count)> count;
    std::function<HRESULT(IUnknown* driver, LONG index, BSTR* name)> nameAt;
};

// Wraps collection `C`, whose items are of type `I`, into the common shape. The item pointer is
// cast between `IUnknown**` and `I**` so that all four collections fit one signature. Callers then
// query the item for `IUnknown` before comparing identities.
template <class C, class I>
Collection CollectionOf(const char* name, bool mapsUserChannels) {
    return {name, mapsUserChannels,
            [](IUnknown* d, BSTR n, IUnknown** item) {
                return As<C>(d)->get_Item(n, reinterpret_cast<I**>(item));
            },
            [](IUnknown* d, LONG* count) { return As<C>(d)->get_Count(count); },
            [](IUnknown* d, LONG index, BSTR* n) { return As<C>(d)->get_Name(index, n); }};
}

// Of the four collections, only the class-compliant channel collection leaves the user-channel
// aliases unmapped. The two measurement collections are looked up by the same channel names as the
// channel collections.
std::vector<Collection> AnalogCollections() {
    return {
        CollectionOf<IQuorvelTessarionChannels, IQuorvelTessarionChannel>(
            "IQuorvelTessarionChannels", true),
        CollectionOf<IIviScopeChannels, IIviScopeChannel>("IIviScopeChannels", false),
        CollectionOf<IQuorvelTessarionMeasurements, IQuorvelTessarionMeasurement>(
            "IQuorvelTessarionMeasurements", true),
        CollectionOf<IIviScopeMeasurements, IIviScopeMeasurement>("IIviScopeMeasurements", true)};
}

TEST_F(ChannelsOverSocket, CollectionsCountNameAndFindChannels) {
    Simulate();
    // Holds the `IUnknown` identity of Channel1 to Channel4 in order. COM returns the same
    // `IUnknown` pointer for the same object, so a pointer comparison shows whether two lookups
    // gave the same channel.
    std::vector<IUnknown*> identities;
    for (int i = 1; i <= 4; ++i) {
        CComPtr<IUnknown> identity;
        ASSERT_EQ(Channel(("Channel" + std::to_string(i)).c_str())
                      ->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)),
                  S_OK);
        identities.push_back(identity);
    }
    struct Case {
        const char* name;
        int index;      // 1-based; 0: not found
        bool userAlias; // found only where the collection maps the user-channel aliases
    } cases[] = {
        {"Channel1", 1, false},
        {" channel2 ", 2, false},
        {"CHANNEL4", 4, false},
        {"UserChannel3", 3, true},
        {"userchannel3", 0, false},
        {"Channel5", 0, false},
        {"", 0, false},
        {"UserChannel5", 0, false},
    };
    // Every collection must report the same four channels, and each lookup must give the same
    // objects.
    for (const Collection& collection : AnalogCollections()) {
        SCOPED_TRACE(collection.name);
        LONG count = 0;
        ASSERT_EQ(collection.count(Unknown(), &count), S_OK);
        EXPECT_EQ(count, 4);
        CComBSTR name;
        // `get_Name` counts from 1, so index 4 names the last channel. Indexes 0, 5 and -1 each
        // return `kInvalidValue`, with the value quoted in the error text.
        ASSERT_EQ(collection.nameAt(Unknown(), 4, &name), S_OK);
        EXPECT_EQ(name.ToUtf8(), "Channel4");
        for (LONG bad : {0L, 5L, -1L}) {
            CComBSTR none;
            EXPECT_EQ(collection.nameAt(Unknown(), bad, &none), kInvalidValue);
            EXPECT_NE(ErrorText().find("Invalid value (" + std::to_string(bad) +
                                       ") for method get_Name, parameter Index."),
                      std::string::npos)
                << ErrorText();
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // For example, "UserChannel3" has index 3 and `userAlias` set. It is found in the
            // driver's own channel collection, but in the class-compliant one `mapsUserChannels`
            // is false, so `found` is false and the lookup must return `kUnknownPhysicalName`.
            const bool found = c.index > 0 && (!c.userAlias || collection.mapsUserChannels);
            CComPtr<IUnknown> item;
            const HRESULT hr = collection.item(Unknown(), CComBSTR(c.name), &item);
            if (!found) {
                EXPECT_EQ(hr, kUnknownPhysicalName);
                // A failed lookup leaves the output null.
                EXPECT_EQ(item.p, nullptr);
                continue;
            }
            ASSERT_EQ(hr, S_OK) << ErrorText();
            CComPtr<IUnknown> identity;
            ASSERT_EQ(item->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)),
                      S_OK);
            // The alias and the channel name lead to one object in every collection:
            // "UserChannel3" gives the same identity as Channel3.
            EXPECT_EQ(identity.p, identities[size_t(c.index - 1)]);
        }
    }
}

TEST_F(ChannelsOverSocket, CollectionsBeforeInitializeAndAfterClose) {
    // Round 0 runs on a driver that was never initialized. Round 1 initializes in simulation and
    // closes again, and both rounds must answer alike.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "before Initialize" : "after Close");
        if (round == 1) {
            Simulate();
            ASSERT_EQ(scope->Close(), S_OK);
        }
        LONG count = 0;
        // The counts check for a session and report `kNotInitialized`.
        EXPECT_EQ(As<IQuorvelTessarionChannels>(Unknown())->get_Count(&count), kNotInitialized);
        EXPECT_EQ(As<IQuorvelTessarionDigitalChannels>(Unknown())->get_Count(&count),
                  kNotInitialized);
        // The members without initialization check find no channel list.
        CComPtr<IIviScopeChannel> channel;
        // `get_Item` on these collections makes no session check. Without a channel list it
        // returns E_UNEXPECTED and, as `HasErrorInfo` shows, sets no error object.
        EXPECT_EQ(As<IIviScopeChannels>(Unknown())->get_Item(CComBSTR("Channel1"), &channel),
                  E_UNEXPECTED);
        EXPECT_FALSE(HasErrorInfo());
        CComPtr<IIviScopeMeasurement> measurement;
        EXPECT_EQ(
            As<IIviScopeMeasurements>(Unknown())->get_Item(CComBSTR("Channel1"), &measurement),
            E_UNEXPECTED);
        CComPtr<IQuorvelTessarionDigitalChannel> digital;
        EXPECT_EQ(As<IQuorvelTessarionDigitalChannels>(Unknown())->get_Item(
                      CComBSTR("UserDigitalChannel0"), &digital),
                  E_UNEXPECTED);
        // The failed lookups write nothing into the outputs.
        EXPECT_EQ(channel.p, nullptr);
        EXPECT_EQ(digital.p, nullptr);
    }
}

TEST_F(ChannelsOverSocket, DigitalCollection) {
    Simulate();
    auto digital = As<IQuorvelTessarionDigitalChannels>(Unknown());
    LONG count = 0;
    // There are sixteen digital channels, numbered from 0 in their names while `get_Name` counts
    // from 1. So index 1 is UserDigitalChannel0, and UserDigitalChannel16 is past the end.
    ASSERT_EQ(digital->get_Count(&count), S_OK);
    EXPECT_EQ(count, 16);
    CComBSTR name;
    ASSERT_EQ(digital->get_Name(1, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "UserDigitalChannel0");
    CComPtr<IQuorvelTessarionDigitalChannel> channel;
    // The name matches regardless of case.
    EXPECT_EQ(digital->get_Item(CComBSTR("userdigitalchannel7"), &channel), S_OK);
    // The pointer is emptied before it is reused, because the address-of operator of `CComPtr`
    // expects an empty pointer.
    channel.Release();
    EXPECT_EQ(digital->get_Item(CComBSTR("UserDigitalChannel16"), &channel), kUnknownPhysicalName);

    // A second driver, on a model without digital inputs.
    ScopeHolder<CQuorvelTessarionObject> analogOnly;
    ASSERT_EQ(Initialize(*analogOnly, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTM02254"),
              S_OK);
    auto none = As<IQuorvelTessarionDigitalChannels>(static_cast<IPersonalityHost*>(&*analogOnly));
    // Such a model counts zero digital channels without error, but a lookup by name or by index
    // returns `kModelNotSupported`, and the error text names the digital channels.
    ASSERT_EQ(none->get_Count(&count), S_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(none->get_Item(CComBSTR("UserDigitalChannel0"), &channel), kModelNotSupported);
    EXPECT_NE(ErrorText().find("Digital Channels"), std::string::npos) << ErrorText();
    CComBSTR nothing;
    EXPECT_EQ(none->get_Name(1, &nothing), kModelNotSupported);
}

TEST_F(ChannelsOverSocket, AChannelHeldAfterCloseAnswersNotInitializedWithoutIo) {
    Open();
    // The channel objects are taken before `Close` and outlive the session.
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel2");
    CComPtr<IQuorvelTessarionDigitalChannel> digital = Digital("UserDigitalChannel3");
    CComPtr<IIviScopeChannel> scopeChannel = As<IIviScopeChannel>(channel.p);
    ASSERT_EQ(scope->Close(), S_OK);
    // Drains whatever `Close` sent, so that the final check sees only traffic from the calls
    // below.
    Messages();
    double range = 5;
    // `range` is seeded with 5. The refused getter leaves it at 5, and the error text says that no
    // connection has been established.
    EXPECT_EQ(channel->get_Range(&range), kNotInitialized);
    EXPECT_EQ(range, 5);
    EXPECT_NE(ErrorText().find("has not been established"), std::string::npos);
    // Setters on both channel interfaces, and on the digital channel, refuse in the same way and
    // send nothing, as the empty log at the end shows.
    EXPECT_EQ(scopeChannel->put_Range(1.0), kNotInitialized);
    EXPECT_EQ(digital->put_Threshold(1.0), kNotInitialized);
    EXPECT_TRUE(Messages().empty());
}

// ---- the analog channel against the simulator ---------------------------------------------------

struct PropertyCase {
    // The trace name, the call on the channel, the HRESULT it must return, and the exact messages
    // it must send. An empty log means nothing may be sent.
    const char* name;
    std::function<HRESULT(IQuorvelTessarionChannel*)> call;
    HRESULT expected;
    Log log;
};

TEST_F(ChannelsOverSocket, AnalogPropertiesSendTheirCommands) {
    Open();
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel2");
    ASSERT_TRUE(channel);
    // Builds a case that reads through the getter given as a pointer to member. The output is
    // seeded with -99, so the check also catches a getter that never writes. In
    // "get_InputFrequencyMax outside the family" the call fails, yet the value must read 0: the
    // entry point clears the output even on failure.
    auto getDouble = [](HRESULT (IQuorvelTessarionChannel::*get)(double*), double expected) {
        return [get, expected](IQuorvelTessarionChannel* c) {
            double value = -99;
            const HRESULT hr = (c->*get)(&value);
            EXPECT_DOUBLE_EQ(value, expected);
            return hr;
        };
    };
    // The cases run in this order and build on each other. `get_Range` reads back the 1 V set just
    // before. The coupling cases start from the 50-ohm input set by "put_InputImpedance 50".
    const PropertyCase cases[] = {
        {"put_Range", [](auto* c) { return c->put_Range(1.0); }, S_OK, {"CHAN2:RANG 1"}},
        {"get_Range", getDouble(&IQuorvelTessarionChannel::get_Range, 1.0), S_OK, {"CHAN2:RANG?"}},
        {"put_Offset", [](auto* c) { return c->put_Offset(-0.25); }, S_OK, {"CHAN2:OFFS -0.25"}},
        {"get_Offset",
         getDouble(&IQuorvelTessarionChannel::get_Offset, -0.25),
         S_OK,
         {"CHAN2:OFFS?"}},
        {"put_Enabled",
         [](auto* c) { return c->put_Enabled(VARIANT_TRUE); },
         S_OK,
         {"CHAN2:DISP 1"}},
        {"get_Enabled",
         [](auto* c) {
             // Seeded with the opposite of the expected value, so an output left unwritten fails
             // the check.
             VARIANT_BOOL on = VARIANT_FALSE;
             const HRESULT hr = c->get_Enabled(&on);
             EXPECT_EQ(on, VARIANT_TRUE);
             return hr;
         },
         S_OK,
         {"CHAN2:DISP?"}},
        {"put_ProbeSkew",
         [](auto* c) { return c->put_ProbeSkew(1e-9); },
         S_OK,
         {"CHAN2:PROB:SKEW 1e-009"}},
        {"get_ProbeSkew",
         getDouble(&IQuorvelTessarionChannel::get_ProbeSkew, 1e-9),
         S_OK,
         {"CHAN2:PROB:SKEW?"}},
        // A probe without identification takes the attenuation given.
        {"put_ProbeAttenuation",
         [](auto* c) { return c->put_ProbeAttenuation(10.0); },
         S_OK,
         {":CHAN2:PROB:ID?", "CHAN2:PROB 10"}},
        {"put_ProbeAttenuation -1",
         [](auto* c) { return c->put_ProbeAttenuation(-1.0); },
         S_OK,
         {}},
        {"get_ProbeAttenuation",
         getDouble(&IQuorvelTessarionChannel::get_ProbeAttenuation, 10),
         S_OK,
         {"CHAN2:PROB?"}},
        {"get_ProbeSense",
         getDouble(&IQuorvelTessarionChannel::get_ProbeSense, 10),
         S_OK,
         {"CHAN2:PROB?"}},
        {"get_InputImpedance 1 MOhm",
         getDouble(&IQuorvelTessarionChannel::get_InputImpedance, 1e6),
         S_OK,
         {"CHAN2:INP?"}},
        {"put_InputImpedance 50",
         [](auto* c) { return c->put_InputImpedance(50.0); },
         S_OK,
         {"CHAN2:INP DC50"}},
        {"get_InputImpedance 50",
         getDouble(&IQuorvelTessarionChannel::get_InputImpedance, 50),
         S_OK,
         {"CHAN2:INP?"}},
        // DC keeps the 50-ohm input.
        {"put_Coupling DC at 50 ohm",
         [](auto* c) { return c->put_Coupling(QuorvelTessarionVerticalCouplingDC); },
         S_OK,
         {"CHAN2:INP?", "CHAN2:INP DC50"}},
        {"get_Coupling DC50",
         [](auto* c) {
             // Seeded with AC so that only a real read gives DC.
             QuorvelTessarionVerticalCouplingEnum coupling = QuorvelTessarionVerticalCouplingAC;
             const HRESULT hr = c->get_Coupling(&coupling);
             EXPECT_EQ(coupling, QuorvelTessarionVerticalCouplingDC);
             return hr;
         },
         S_OK,
         {"CHAN2:INP?"}},
        {"put_InputImpedance 1 MOhm from DC",
         [](auto* c) { return c->put_InputImpedance(1e6); },
         S_OK,
         {"CHAN2:INP?", "CHAN2:INP DC"}},
        {"put_Coupling AC",
         [](auto* c) { return c->put_Coupling(QuorvelTessarionVerticalCouplingAC); },
         S_OK,
         {"CHAN2:INP AC"}},
        // AC coupling is at 1 MOhm already.
        {"put_InputImpedance 1 MOhm at AC",
         [](auto* c) { return c->put_InputImpedance(1e6); },
         S_OK,
         {"CHAN2:INP?"}},
        {"put_InputImpedance 75",
         [](auto* c) { return c->put_InputImpedance(75.0); },
         kInvalidValue,
         {}},
        {"put_Coupling GND without it",
         [](auto* c) { return c->put_Coupling(QuorvelTessarionVerticalCouplingGnd); },
         kModelNotSupported,
         {}},
        {"get_Invert",
         [](auto* c) {
             // Seeded with true: the getter must report false, and the empty log shows that it
             // asks the instrument nothing.
             VARIANT_BOOL inverted = VARIANT_TRUE;
             const HRESULT hr = c->get_Invert(&inverted);
             EXPECT_EQ(inverted, VARIANT_FALSE);
             return hr;
         },
         S_OK,
         {}},
        {"put_Invert false", [](auto* c) { return c->put_Invert(VARIANT_FALSE); }, S_OK, {}},
        {"put_Invert true",
         [](auto* c) { return c->put_Invert(VARIANT_TRUE); },
         kFeatureNotSupported,
         {}},
        {"ClearProtection", [](auto* c) { return c->ClearProtection(); }, S_OK, {"CHAN2:PROT:CLE"}},
        {"get_InputFrequencyMax outside the family",
         getDouble(&IQuorvelTessarionChannel::get_InputFrequencyMax, 0),
         kModelNotSupported,
         {}},
        {"put_InputFrequencyMax outside the family",
         [](auto* c) { return c->put_InputFrequencyMax(20e6); },
         kModelNotSupported,
         {}},
    };
    // After each call, its messages are taken and compared, so every case starts from an empty
    // log.
    for (const PropertyCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(channel), c.expected) << ErrorText();
        ExpectMessages(c.log);
    }
}

TEST_F(ChannelsOverSocket, UnitsReadBackWhatTheSetterWrote) {
    Open();
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel1");
    // Each value is written and read back at once. The log shows the short keyword that is sent
    // for each unit.
    for (QuorvelTessarionChannelUnitsEnum units : {QuorvelTessarionAmps, QuorvelTessarionUnknown,
                                                   QuorvelTessarionWatts, QuorvelTessarionVolts}) {
        SCOPED_TRACE(units);
        ASSERT_EQ(channel->put_Units(units), S_OK) << ErrorText();
        // Seeded outside the enumeration, so a getter that writes nothing fails the check.
        QuorvelTessarionChannelUnitsEnum read = QuorvelTessarionChannelUnitsEnum(-5);
        ASSERT_EQ(channel->get_Units(&read), S_OK) << ErrorText();
        EXPECT_EQ(read, units);
    }
    ExpectMessages((Log{"CHAN1:UNIT AMP", "CHAN1:UNIT?", "CHAN1:UNIT UNKN", "CHAN1:UNIT?",
                        "CHAN1:UNIT WATT", "CHAN1:UNIT?", "CHAN1:UNIT VOLT", "CHAN1:UNIT?"}));
    // Both forms in any case; anything else is unexpected.
    struct {
        const char* reply;
        HRESULT hr;
        QuorvelTessarionChannelUnitsEnum units;
    } replies[] = {{" volt ", S_OK, QuorvelTessarionVolts},
                   {"ampere", S_OK, QuorvelTessarionAmps},
                   {"Amp", S_OK, QuorvelTessarionAmps},
                   {"UNKN", S_OK, QuorvelTessarionUnknown},
                   {"OHM", kUnexpectedResponse, QuorvelTessarionVolts}};
    for (const auto& r : replies) {
        SCOPED_TRACE(r.reply);
        // Makes the simulator answer the unit query with this exact reply.
        ASSERT_TRUE(sim->Preset("CHAN1:UNIT", r.reply));
        QuorvelTessarionChannelUnitsEnum read = QuorvelTessarionVolts;
        EXPECT_EQ(channel->get_Units(&read), r.hr);
        EXPECT_EQ(read, r.units);
    }
}

TEST_F(ChannelsOverSocket, LabelsAreQuotedTheScpiWay) {
    Open();
    // Each label goes to an analog channel and a digital channel, so both setters are held to the
    // same quoting.
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel3");
    CComPtr<IQuorvelTessarionDigitalChannel> digital = Digital("UserDigitalChannel5");
    struct {
        const char* label;
        const char* sent;
    } cases[] = {
        {"ABC", "LAB \"ABC\""},
        {"a\"b", "LAB \"a\"\"b\""},
        // A separator inside the string starts no command.
        {"x\";*RST;:CHAN1:LAB \"y", "LAB \"x\"\";*RST;:CHAN1:LAB \"\"y\""},
        {"", "LAB \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Both setters run before their messages are taken, so the expected log holds the analog
        // command first, then the digital one.
        ASSERT_EQ(channel->put_Label(CComBSTR(c.label)), S_OK) << ErrorText();
        ASSERT_EQ(digital->put_Label(CComBSTR(c.label)), S_OK) << ErrorText();
        ExpectMessages((Log{std::string("CHAN3:") + c.sent, std::string("DIG5:") + c.sent}));
        CComBSTR read;
        ASSERT_EQ(channel->get_Label(&read), S_OK) << ErrorText();
        EXPECT_EQ(read.ToUtf8(), c.label);
        // Frees the first label before the second getter writes into the same variable.
        read.Empty();
        ASSERT_EQ(digital->get_Label(&read), S_OK) << ErrorText();
        EXPECT_EQ(read.ToUtf8(), c.label);
        ExpectMessages((Log{"CHAN3:LAB?", "DIG5:LAB?"}));
        // Nothing else changed: no reset, no other channel.
        EXPECT_EQ(sim->Value("CHAN1:LAB"), "\"\"");
    }
    // A control character would end the message: refused, nothing sent.
    EXPECT_EQ(channel->put_Label(CComBSTR("two\nlines")), kInvalidValue);
    EXPECT_EQ(digital->put_Label(CComBSTR("tab\there")), kInvalidValue);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChannelsOverSocket, ModelsWithoutAFeatureRefuseItWithoutIo) {
    // A 50-ohm model without labels, AC coupling or 1 MOhm input.
    Open("QTB12004");
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel1");
    CComBSTR label;
    // Both label calls fail with `kModelNotSupported`, and the error text names the entry point.
    EXPECT_EQ(channel->get_Label(&label), kModelNotSupported);
    EXPECT_NE(ErrorText().find("Channel_get_Label"), std::string::npos);
    EXPECT_EQ(channel->put_Label(CComBSTR("x")), kModelNotSupported);
    // The refused coupling is named in the error text by its enumeration value.
    EXPECT_EQ(channel->put_Coupling(QuorvelTessarionVerticalCouplingAC), kModelNotSupported);
    EXPECT_NE(ErrorText().find("QuorvelTessarionVerticalCouplingAC"), std::string::npos);
    // On this model a 1 MOhm input is an invalid value rather than an unsupported feature, and
    // like the refusals above it sends nothing.
    EXPECT_EQ(channel->put_InputImpedance(1e6), kInvalidValue);
    EXPECT_TRUE(Sent().empty());
}

// A signal beyond the 50-ohm input's limit trips channel 2: the overload event register holds
// channel n in bit n - 1.
TEST_F(ChannelsOverSocket, ProtectionReadsTheChannelsOverloadEvent) {
    Open();
    // Three channels, so that channels other than the tripped one also read the shared register.
    CComPtr<IQuorvelTessarionChannel> channels[] = {Channel("Channel1"), Channel("Channel2"),
                                                    Channel("Channel3")};
    // Reads channel `n`'s protection state from a seed of -1, which is outside the enumeration.
    // Each read sends one ":OVLR?".
    auto protection = [&](int n) {
        QuorvelTessarionChannelProtectionEnum state = QuorvelTessarionChannelProtectionEnum(-1);
        EXPECT_EQ(channels[n - 1]->get_Protection(&state), S_OK) << ErrorText();
        return state;
    };
    EXPECT_EQ(protection(2), QuorvelTessarionChannelProtectionOK);
    ExpectMessages(Log{":OVLR?"});
    // The large signal on input 2 trips only once the input is switched to 50 ohms. `Messages(1)`
    // drains that single impedance command.
    ASSERT_TRUE(sim->SetSignal(2, sim::SignalSpec{.amplitude = 8}));
    ASSERT_EQ(channels[1]->put_InputImpedance(50), S_OK) << ErrorText();
    (void)Messages(1);
    // Asking channel 1 first reads (and clears) the instrument's register: channel 2's trip
    // is still reported to channel 2, once.
    EXPECT_EQ(protection(1), QuorvelTessarionChannelProtectionOK);
    EXPECT_EQ(protection(3), QuorvelTessarionChannelProtectionOK);
    EXPECT_EQ(protection(2), QuorvelTessarionChannelProtectionTripped);
    EXPECT_EQ(protection(2), QuorvelTessarionChannelProtectionOK);
    ExpectMessages(Log{":OVLR?", ":OVLR?", ":OVLR?", ":OVLR?"});
    // Cleared while the signal is still too large, the channel trips again; cleared after the
    // signal went, a trip read meanwhile by another channel is not reported.
    ASSERT_EQ(channels[1]->ClearProtection(), S_OK) << ErrorText();
    EXPECT_EQ(protection(1), QuorvelTessarionChannelProtectionOK);
    ASSERT_TRUE(sim->SetSignal(2, sim::SignalSpec{}));
    ASSERT_EQ(channels[1]->ClearProtection(), S_OK) << ErrorText();
    EXPECT_EQ(protection(2), QuorvelTessarionChannelProtectionOK);
    ExpectMessages(Log{"CHAN2:PROT:CLE", ":OVLR?", "CHAN2:PROT:CLE", ":OVLR?"});
}

// A model whose instrument has no overload register refuses the protection query by the entry
// point's name and sends nothing.
TEST_F(ChannelsOverSocket, ProtectionOfAModelWithoutOverloadRegisterIsRefusedWithoutIo) {
    Open("QTQ00502B");
    QuorvelTessarionChannelProtectionEnum state = QuorvelTessarionChannelProtectionOK;
    EXPECT_EQ(Channel("Channel1")->get_Protection(&state), kModelNotSupported);
    EXPECT_NE(ErrorText().find("Channel_get_Protection"), std::string::npos) << ErrorText();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChannelsOverSocket, AnAutosensingProbeKeepsItsAttenuation) {
    Open();
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel1");
    // These identification replies, with odd spacing or case, count as a probe without
    // identification, so each set goes through: the query is followed by the attenuation command.
    for (const char* manual : {" no probe ", "User Defined Probe", "UNKNOWN"}) {
        ASSERT_TRUE(sim->Preset("CHAN1:PROB:ID", manual));
        EXPECT_EQ(channel->put_ProbeAttenuation(2.0), S_OK) << manual << ErrorText();
    }
    ExpectMessages((Log{":CHAN1:PROB:ID?", "CHAN1:PROB 2", ":CHAN1:PROB:ID?", "CHAN1:PROB 2",
                        ":CHAN1:PROB:ID?", "CHAN1:PROB 2"}));
    // An identified probe sets its own attenuation. The set is refused with the message shown, and
    // only the identification query is sent.
    ASSERT_TRUE(sim->Preset("CHAN1:PROB:ID", "AP10 10:1"));
    EXPECT_EQ(channel->put_ProbeAttenuation(2.0), kModelNotSupported);
    EXPECT_NE(ErrorText().find("Probe is autosense only."), std::string::npos) << ErrorText();
    ExpectMessages((Log{":CHAN1:PROB:ID?"}));
}

// Configure sets in order; a coupling or a bandwidth the model lacks is refused before anything
// is sent, so the instrument stays as it was.
TEST_F(ChannelsOverSocket, ConfigureSetsInOrderAndRefusesBeforeSending) {
    Open();
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel4");
    // `Configure` sends the probe attenuation first, with its identification query, then range,
    // offset, coupling and display. The AC coupling needs no read of the input.
    ASSERT_EQ(channel->Configure(2.0, 0.5, QuorvelTessarionVerticalCouplingAC, 10.0, VARIANT_TRUE),
              S_OK)
        << ErrorText();
    ExpectMessages((Log{":CHAN4:PROB:ID?", "CHAN4:PROB 10", "CHAN4:RANG 2", "CHAN4:OFFS 0.5",
                        "CHAN4:INP AC", "CHAN4:DISP 1"}));
    // A ground coupling on this model is refused before the probe query, so not even the first
    // step reaches the instrument.
    EXPECT_EQ(channel->Configure(2.0, 0.5, QuorvelTessarionVerticalCouplingGnd, 10.0, VARIANT_TRUE),
              kModelNotSupported);
    EXPECT_TRUE(Sent().empty());
    // Characteristics: the bandwidth this family cannot set refuses the impedance too.
    EXPECT_EQ(channel->ConfigureCharacteristics(50.0, 20e6), kModelNotSupported);
    EXPECT_NE(ErrorText().find("InputFrequencyMax"), std::string::npos);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ChannelsOverSocket, BandwidthOfTheFamilyWithoutALimitFilter) {
    Open("QTV00604D");
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel1");
    double frequency = 0;
    // This family reports its fixed 600 MHz bandwidth.
    ASSERT_EQ(channel->get_InputFrequencyMax(&frequency), S_OK) << ErrorText();
    EXPECT_EQ(frequency, 600e6);
    // Setting a limit succeeds without sending anything. `ConfigureCharacteristics` then sends
    // only the impedance part: the input read and the switch to DC at 1 MOhm.
    EXPECT_EQ(channel->put_InputFrequencyMax(20e6), S_OK);
    EXPECT_EQ(channel->ConfigureCharacteristics(1e6, 20e6), S_OK) << ErrorText();
    ExpectMessages((Log{"CHAN1:INP?", "CHAN1:INP DC"}));
}

// ---- the class-compliant channel ---------------------------------------------------------------

TEST_F(ChannelsOverSocket, IviScopeChannelForwardsToTheChannel) {
    Open();
    // The class-compliant interface is queried from the driver's channel object, and its calls
    // send the same commands as the channel's own interface.
    CComPtr<IIviScopeChannel> channel = As<IIviScopeChannel>(Channel("Channel2").p);
    ASSERT_EQ(channel->put_Range(1.0), S_OK);
    double range = 0;
    ASSERT_EQ(channel->get_Range(&range), S_OK);
    EXPECT_EQ(range, 1.0);
    ASSERT_EQ(channel->put_Coupling(IviScopeVerticalCouplingAC), S_OK);
    IviScopeVerticalCouplingEnum coupling = IviScopeVerticalCouplingGnd;
    ASSERT_EQ(channel->get_Coupling(&coupling), S_OK);
    EXPECT_EQ(coupling, IviScopeVerticalCouplingAC);
    ExpectMessages((Log{"CHAN2:RANG 1", "CHAN2:RANG?", "CHAN2:INP AC", "CHAN2:INP?"}));
    // A value outside the enumeration is refused and changes nothing.
    EXPECT_EQ(channel->put_Coupling(IviScopeVerticalCouplingEnum(7)), kInvalidValue);
    EXPECT_NE(ErrorText().find("Invalid value (7) for method put_Coupling, parameter val."),
              std::string::npos)
        << ErrorText();
    EXPECT_EQ(channel->Configure(1, 0, IviScopeVerticalCouplingEnum(-1), 1, VARIANT_TRUE),
              kInvalidValue);
    EXPECT_TRUE(Sent().empty());
    // A probe attenuation of -1 sends no probe command here either. The DC coupling reads the
    // input first, and `Configure` ends with the display command.
    ASSERT_EQ(channel->Configure(4.0, 0, IviScopeVerticalCouplingDC, -1.0, VARIANT_FALSE), S_OK)
        << ErrorText();
    ExpectMessages(
        Log{"CHAN2:RANG 4", "CHAN2:OFFS 0", "CHAN2:INP?", "CHAN2:INP DC", "CHAN2:DISP 0"});
}

TEST_F(ChannelsOverSocket, SimulatedValuesReadBackThroughBothInterfaces) {
    Simulate();
    CComPtr<IQuorvelTessarionChannel> specific = Channel("Channel2");
    CComPtr<IIviScopeChannel> generic = As<IIviScopeChannel>(specific.p);
    // Defaults.
    double value = -1;
    // In simulation a channel starts with a probe sense of 10, a 50-ohm input and AC coupling.
    ASSERT_EQ(generic->get_ProbeSense(&value), S_OK);
    EXPECT_EQ(value, 10.0);
    ASSERT_EQ(generic->get_InputImpedance(&value), S_OK);
    EXPECT_EQ(value, 50.0);
    IviScopeVerticalCouplingEnum coupling = IviScopeVerticalCouplingGnd;
    ASSERT_EQ(generic->get_Coupling(&coupling), S_OK);
    EXPECT_EQ(coupling, IviScopeVerticalCouplingAC);

    // Both interfaces lead to one simulated state per channel. What `Configure` sets through one
    // interface reads back through the other, and the other way round.
    ASSERT_EQ(generic->Configure(1.0, 0.5, IviScopeVerticalCouplingDC, 10.0, VARIANT_FALSE), S_OK)
        << ErrorText();
    ASSERT_EQ(generic->get_Range(&value), S_OK);
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(specific->get_Range(&value), S_OK);
    EXPECT_EQ(value, 1.0);
    ASSERT_EQ(generic->get_Coupling(&coupling), S_OK);
    EXPECT_EQ(coupling, IviScopeVerticalCouplingDC);
    ASSERT_EQ(specific->put_Offset(-2.0), S_OK);
    ASSERT_EQ(generic->get_Offset(&value), S_OK);
    EXPECT_EQ(value, -2.0);
    VARIANT_BOOL enabled = VARIANT_TRUE;
    ASSERT_EQ(generic->get_Enabled(&enabled), S_OK);
    EXPECT_EQ(enabled, VARIANT_FALSE);
    // Another channel keeps its own.
    ASSERT_EQ(Channel("Channel1")->get_Range(&value), S_OK);
    EXPECT_EQ(value, 0.0);
    // A refused coupling leaves the channel working: the next read still succeeds.
    EXPECT_EQ(generic->put_Coupling(IviScopeVerticalCouplingEnum(3)), kInvalidValue);
    ASSERT_EQ(specific->get_Range(&value), S_OK);
}

// ---- the digital channel ------------------------------------------------------------------------

TEST_F(ChannelsOverSocket, DigitalChannelNIsDigN) {
    Open();
    struct {
        const char* name;
        const char* prefix;
    } cases[] = {{"UserDigitalChannel0", "DIG0"},
                 {"UserDigitalChannel8", "DIG8"},
                 {"UserDigitalChannel15", "DIG15"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital(c.name);
        ASSERT_EQ(channel->put_Threshold(1.4), S_OK) << ErrorText();
        double threshold = 0;
        ASSERT_EQ(channel->get_Threshold(&threshold), S_OK) << ErrorText();
        EXPECT_EQ(threshold, 1.4);
        ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
        VARIANT_BOOL on = VARIANT_FALSE;
        ASSERT_EQ(channel->get_Enabled(&on), S_OK);
        EXPECT_EQ(on, VARIANT_TRUE);
        const std::string p = c.prefix;
        // Each value is set and read back, and the commands go to that channel alone.
        ExpectMessages((Log{p + ":THR 1.4", p + ":THR?", p + ":DISP 1", p + ":DISP?"}));
    }
}

TEST_F(ChannelsOverSocket, LabelsLeaveTheOutputAloneOnFailure) {
    Open();
    CComPtr<IQuorvelTessarionDigitalChannel> digital = Digital("UserDigitalChannel1");
    CComPtr<IQuorvelTessarionChannel> channel = Channel("Channel1");
    // The connection drops: the query fails, and the [out, retval] value stays as the entry
    // point cleared it.
    for (int i = 0; i < 2; ++i) {
        // The simulator drops the connection at the next message it receives, and a fault is set
        // again before each of the two reads.
        sim->SetFaults({.dropOnNextMessage = true});
        // Seeded with null, so an output written on failure would show.
        BSTR out = nullptr;
        const HRESULT hr = i == 0 ? digital->get_Label(&out) : channel->get_Label(&out);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(out, nullptr);
    }
}

TEST_F(ChannelsOverSocket, SimulatedDigitalChannel) {
    Simulate();
    // In simulation, digital channel 0 starts labelled HELLO and displayed. A label set on it
    // reads back.
    CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital("UserDigitalChannel0");
    CComBSTR label;
    ASSERT_EQ(channel->get_Label(&label), S_OK);
    EXPECT_EQ(label.ToUtf8(), "HELLO");
    ASSERT_EQ(channel->put_Label(CComBSTR("D0")), S_OK);
    label.Empty();
    ASSERT_EQ(channel->get_Label(&label), S_OK);
    EXPECT_EQ(label.ToUtf8(), "D0");
    VARIANT_BOOL on = VARIANT_FALSE;
    ASSERT_EQ(channel->get_Enabled(&on), S_OK);
    EXPECT_EQ(on, VARIANT_TRUE);
}

TEST_F(ChannelsOverSocket, SimulatedDigitalWaveformReplacesTheCallersArray) {
    Simulate();
    CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital("UserDigitalChannel9");
    for (int read = 0; read < 2; ++read) {
        SCOPED_TRACE(read ? "ReadDigitalWaveform" : "FetchDigitalWaveform");
        // The caller's array goes: the sanitizer's leak check sees it freed.
        SAFEARRAY* waveform = SafeArrayCreateVector(VT_UI1, 0, 5);
        // Kept only for comparing addresses; it is never dereferenced after the call.
        SAFEARRAY* const before = waveform;
        double initialX = 7;
        double xIncrement = 7;
        // Round 0 fetches and round 1 reads, with the same checks on the outputs.
        const HRESULT hr = read ? channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(100),
                                                               &waveform, &initialX, &xIncrement)
                                : channel->FetchDigitalWaveform(&waveform, &initialX, &xIncrement);
        ASSERT_EQ(hr, S_OK) << ErrorText();
        ASSERT_NE(waveform, nullptr);
        EXPECT_NE(waveform, before);
        LONG upper = -1;
        ASSERT_EQ(SafeArrayGetUBound(waveform, 1, &upper), S_OK);
        // The simulated waveform has three bytes, upper bound 2 with lower bound 0, and both axis
        // values are 0. The seeds of 7 show that they were written.
        EXPECT_EQ(upper, 2);
        VARTYPE vt = VT_EMPTY;
        ASSERT_EQ(SafeArrayGetVartype(waveform, &vt), S_OK);
        EXPECT_EQ(vt, VT_UI1);
        EXPECT_EQ(initialX, 0.0);
        EXPECT_EQ(xIncrement, 0.0);
        EXPECT_EQ(SafeArrayDestroy(waveform), S_OK);
    }
    // Null arguments are named in order.
    SAFEARRAY* none = nullptr;
    // With `pInitialX` and `pXIncrement` both null, the error text names `pInitialX`, the first
    // null argument in the parameter order.
    EXPECT_EQ(channel->FetchDigitalWaveform(&none, nullptr, nullptr), MakeHResult(0x80047058u));
    EXPECT_NE(ErrorText().find("method FetchDigitalWaveform, parameter pInitialX"),
              std::string::npos)
        << ErrorText();
}

// A caller's digital waveform variable, with what it held before the call.
struct DigitalOutputs {
    // Starts with a two-byte array that the driver should replace, and keeps its address in
    // `before`.
    DigitalOutputs() : array(SafeArrayCreateVector(VT_UI1, 0, 2)), before(array) {}
    // Destroys whatever array the variable holds at the end: the replacement after a successful
    // call, or the original after a failed one.
    ~DigitalOutputs() { (void)SafeArrayDestroy(array); }
    // Copying is deleted, since two copies would destroy the same array.
    DigitalOutputs(const DigitalOutputs&) = delete;
    DigitalOutputs& operator=(const DigitalOutputs&) = delete;
    // True only when the pointer and both axis values still hold what they were set to before the
    // call.
    bool Untouched() const { return array == before && initialX == 7 && xIncrement == 7; }
    // Copies the data of a byte array. The arrays here start at index 0, so the upper bound plus
    // one is the length. Any other array, or none, gives an empty vector.
    std::vector<uint8_t> Bytes() const {
        std::vector<uint8_t> bytes;
        VARTYPE vt = VT_EMPTY;
        LONG upper = -1;
        if (array && SUCCEEDED(SafeArrayGetVartype(array, &vt)) && vt == VT_UI1 &&
            SUCCEEDED(SafeArrayGetUBound(array, 1, &upper)))
            bytes.assign(static_cast<const uint8_t*>(array->pvData),
                         static_cast<const uint8_t*>(array->pvData) + upper + 1);
        return bytes;
    }
    SAFEARRAY* array;
    SAFEARRAY* const before;
    double initialX = 7;
    double xIncrement = 7;
};

// The samples between two changes of one bit, read between its first and second change.
size_t RunOfBit(const std::vector<uint8_t>& bytes, int bit) {
    std::vector<size_t> changes;
    for (size_t i = 1; i < bytes.size() && changes.size() < 2; ++i)
        if (((bytes[i] ^ bytes[i - 1]) >> bit) & 1)
            changes.push_back(i);
    return changes.size() == 2 ? changes[1] - changes[0] : 0;
}

// The queries of every pod transfer once the source is chosen. They are checked after the pod's
// display query and the source command.
const Log kPodTransfer = {":WAV:TYPE?", ":WAV:VIEW ALL;:WAV:FORM BYTE",
                          ":WAV:YINC?", ":WAV:YOR?",
                          ":WAV:YREF?", ":WAV:XINC?",
                          ":WAV:XOR?",  ":WAV:DATA?"};

// The simulator's input n is bit n of a counter ticking every 5 us; the first input of a pod
// is bit 0 of its bytes.
TEST_F(ChannelsOverSocket, DigitalWaveformsAreTheBytesOfTheChannelsPod) {
    Open();
    struct {
        const char* name;
        const char* pod;
        double firstInputToggle; // seconds between changes of the pod's bit 0
        bool read;
    } cases[] = {{"UserDigitalChannel3", "POD1", 5e-6, false},
                 {"UserDigitalChannel9", "POD2", 256 * 5e-6, true},
                 {"UserDigitalChannel7", "POD1", 5e-6, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.read ? " read" : " fetch"));
        CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital(c.name);
        // The input must be displayed for its pod to transfer. `Messages(1)` drains that display
        // command.
        ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK) << ErrorText();
        (void)Messages(1);
        DigitalOutputs out;
        const HRESULT hr =
            c.read ? channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(2000), &out.array,
                                                  &out.initialX, &out.xIncrement)
                   : channel->FetchDigitalWaveform(&out.array, &out.initialX, &out.xIncrement);
        ASSERT_EQ(hr, S_OK) << ErrorText();
        // A read first digitizes and waits for completion. Fetch and read then both check that the
        // pod is displayed, choose it as the source and transfer it.
        Log expected = c.read ? Log{":DIG", "*OPC?"} : Log{};
        expected.push_back(std::string(":") + c.pod + ":DISP?");
        expected.push_back(std::string(":WAV:SOUR ") + c.pod);
        expected.insert(expected.end(), kPodTransfer.begin(), kPodTransfer.end());
        ExpectMessages(expected);
        // The caller's array was replaced (and freed: the leak check sees it).
        EXPECT_NE(out.array, out.before);
        const std::vector<uint8_t> bytes = out.Bytes();
        ASSERT_EQ(bytes.size(), 5000u);
        EXPECT_EQ(out.xIncrement, 1e-6);
        EXPECT_LT(out.initialX, 0.0);
        // The measured run may differ by one sample from the expected time divided by the sample
        // spacing.
        EXPECT_NEAR(static_cast<double>(RunOfBit(bytes, 0)), c.firstInputToggle / out.xIncrement,
                    1.0);
        // Turns the input off again, so each case enables only its own channel.
        ASSERT_EQ(channel->put_Enabled(VARIANT_FALSE), S_OK);
        (void)Messages(1);
    }
}

TEST_F(ChannelsOverSocket, FailedDigitalReadsLeaveTheOutputsAlone) {
    Open();
    CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital("UserDigitalChannel2");
    // No input of the pod is displayed.
    for (int read = 0; read < 2; ++read) {
        DigitalOutputs out;
        const HRESULT hr =
            read ? channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(2000), &out.array,
                                                &out.initialX, &out.xIncrement)
                 : channel->FetchDigitalWaveform(&out.array, &out.initialX, &out.xIncrement);
        // Both calls fail after the pod's display query and leave every output as it was. The read
        // has already digitized before it fails.
        EXPECT_EQ(hr, MakeHResult(0x80042001u)) << ErrorText(); // message 0x35
        EXPECT_TRUE(out.Untouched());
        ExpectMessages(read ? Log{":DIG", "*OPC?", ":POD1:DISP?"} : Log{":POD1:DISP?"});
    }
    // The block stops short: the read runs out of time (a short one, kept by a maximum time
    // below it).
    ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
    (void)Messages(1);
    // A session time-out of 300 ms, above the read's maximum time of 100 ms.
    ASSERT_EQ(scope->SetTimeout(300), S_OK);
    DigitalOutputs out;
    // The simulator sends only the first 100 bytes of the block, so the transfer waits for data
    // that never comes.
    sim->SetFaults({.truncateBlockTo = 100});
    EXPECT_TRUE(FAILED(channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(100), &out.array,
                                                    &out.initialX, &out.xIncrement)));
    EXPECT_TRUE(out.Untouched());
}

// An acquisition that takes longer than the read allows is never fetched.
TEST_F(ChannelsOverSocket, DigitalReadWaitsForTheAcquisitionWithinItsMaximumTime) {
    Open();
    // Each acquisition takes 300 ms in the simulator, longer than the read below allows.
    sim->SetAcquisitionTime(std::chrono::milliseconds(300));
    // A short session time-out keeps the clean-up after the timed-out wait short.
    ASSERT_EQ(scope->SetTimeout(300), S_OK);
    CComPtr<IQuorvelTessarionDigitalChannel> channel = Digital("UserDigitalChannel12");
    ASSERT_EQ(channel->put_Enabled(VARIANT_TRUE), S_OK);
    (void)Messages(1);
    DigitalOutputs out;
    const auto start = std::chrono::steady_clock::now();
    // The read gives up after its 100 ms with the error shown, well before the acquisition ends.
    EXPECT_EQ(channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(100), &out.array,
                                           &out.initialX, &out.xIncrement),
              MakeHResult(0x80044004u)) // message 0x34
        << ErrorText();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(290));
    EXPECT_TRUE(out.Untouched());
    // Only the digitize and the completion query were sent: nothing was fetched.
    EXPECT_EQ(Messages(2), (Log{":DIG", "*OPC?"}));
    // Given the time, the read completes.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(channel->ReadDigitalWaveform(QuorvelTessarionTimeOutEnum(3000), &out.array,
                                           &out.initialX, &out.xIncrement),
              S_OK)
        << ErrorText();
    EXPECT_EQ(out.Bytes().size(), 5000u);
}

// ---- acquisition control ------------------------------------------------------------------------

TEST_F(ChannelsOverSocket, IsWaveformElementInvalidOnlyForNaN) {
    Simulate();
    auto measurements = As<IQuorvelTessarionMeasurements>(Unknown());
    auto scopeMeasurements = As<IIviScopeMeasurements>(Unknown());
    struct {
        double element;
        VARIANT_BOOL invalid;
    } cases[] = {{std::numeric_limits<double>::quiet_NaN(), VARIANT_TRUE},
                 {0.0, VARIANT_FALSE},
                 {std::numeric_limits<double>::infinity(), VARIANT_FALSE},
                 {-std::numeric_limits<double>::infinity(), VARIANT_FALSE},
                 {9.99999e37, VARIANT_FALSE}};
    for (const auto& c : cases) {
        // Seeded with 5, neither true nor false, so an output the call leaves unwritten fails the
        // check.
        VARIANT_BOOL invalid = 5;
        ASSERT_EQ(measurements->IsWaveformElementInvalid(c.element, &invalid), S_OK);
        EXPECT_EQ(invalid, c.invalid) << c.element;
        invalid = 5;
        ASSERT_EQ(scopeMeasurements->IsWaveformElementInvalid(c.element, &invalid), S_OK);
        EXPECT_EQ(invalid, c.invalid) << c.element;
    }
}

TEST_F(ChannelsOverSocket, SimulatedAcquisitionControl) {
    Simulate();
    auto measurements = As<IQuorvelTessarionMeasurements>(Unknown());
    auto scopeMeasurements = As<IIviScopeMeasurements>(Unknown());
    // In simulation, `Initiate` turns continuous acquisition off and sets the shadow status to 0.
    // `Status` then reports complete through both interfaces, and `Abort` moves the shadow status
    // to 1.
    ASSERT_EQ(measurements->Initiate(), S_OK);
    EXPECT_FALSE(scope->Shadow().ContinuousAcquisition);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, 0);
    QuorvelTessarionAcquisitionStatusEnum status = QuorvelTessarionAcqStatusUnknown;
    ASSERT_EQ(measurements->Status(&status), S_OK);
    EXPECT_EQ(status, QuorvelTessarionAcqComplete);
    IviScopeAcquisitionStatusEnum scopeStatus = IviScopeAcquisitionStatusResultUnknown;
    ASSERT_EQ(scopeMeasurements->Status(&scopeStatus), S_OK);
    EXPECT_EQ(scopeStatus, IviScopeAcquisitionStatusComplete);
    ASSERT_EQ(scopeMeasurements->Abort(), S_OK);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, 1);
    EXPECT_EQ(scopeMeasurements->AutoSetup(), S_OK);
    EXPECT_EQ(scopeMeasurements->Initiate(), S_OK);
}

TEST_F(ChannelsOverSocket, AbortStopsOnlyASingleAcquisitionInProgress) {
    Open();
    auto measurements = As<IQuorvelTessarionMeasurements>(Unknown());
    // After Initialize without reset the state is unknown and continuous.
    QuorvelTessarionAcquisitionStatusEnum status = QuorvelTessarionAcqComplete;
    ASSERT_EQ(measurements->Status(&status), S_OK);
    EXPECT_EQ(status, QuorvelTessarionAcqStatusUnknown);
    ASSERT_EQ(measurements->Abort(), S_OK);
    EXPECT_TRUE(Sent().empty());
    // Writes the shadow state directly, to make the driver believe a single acquisition is
    // running.
    scope->Shadow().ContinuousAcquisition = false;
    scope->Shadow().AcquisitionStatus = 0;
    // The first `Abort` sends STOP and sets the shadow status to 1. The second finds nothing
    // running and sends nothing, so the log holds one STOP.
    ASSERT_EQ(measurements->Abort(), S_OK);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, 1);
    ASSERT_EQ(measurements->Abort(), S_OK);
    ExpectMessages((Log{"STOP"}));
}

// Runs every test against the socket simulator. `Messages` always waits for the number it is
// given.
class AcquisitionControl : public ::testing::Test {
protected:
    // As in the fixture above, the initialization traffic is cleared so that tests see only their
    // own calls.
    void Open(const char* options = "") {
        sim.Start();
        const std::string resource =
            "TCPIP0::127.0.0.1::" + std::to_string(sim.Port()) + "::SOCKET";
        ASSERT_EQ(Initialize(*scope, resource.c_str(), true, false, options), S_OK) << ErrorText();
        sim.ClearLog();
    }
    Log Messages(size_t expected) { return TakeLog(sim, expected); }
    CComPtr<IQuorvelTessarionMeasurements> Measurements() {
        return As<IQuorvelTessarionMeasurements>(static_cast<IPersonalityHost*>(&*scope));
    }

    CComPtr<IQuorvelTessarionAcquisition> Acquisition() {
        return As<IQuorvelTessarionAcquisition>(static_cast<IPersonalityHost*>(&*scope));
    }

    sim::CScopeSim sim;
    ScopeHolder<CQuorvelTessarionObject> scope;
};

TEST_F(AcquisitionControl, InitiateRunsOneAcquisitionThatStatusSeesComplete) {
    Open();
    auto measurements = Measurements();
    // The acquisition type is read through the acquisition's entry point: averaging is off,
    // and the acquisition mode says which type.
    const Log readType{":ACQ:AVER?", "ACQ:MODE?"};
    // `Initiate` stops the instrument, reads the acquisition type, sets a single sweep, clears the
    // trigger event register before the next run, and starts. The shadow state then records a
    // single acquisition in progress.
    ASSERT_EQ(measurements->Initiate(), S_OK) << ErrorText();
    EXPECT_EQ(Messages(6),
              (Log{":STOP", readType[0], readType[1], ":TRIG:SWE SING", ":CDIS;:TER?", ":RUN"}));
    EXPECT_FALSE(scope->Shadow().ContinuousAcquisition);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, QuorvelTessarionAcqInProgress);
    // The simulator acquires at once: the next look finds the trigger.
    QuorvelTessarionAcquisitionStatusEnum status = QuorvelTessarionAcqStatusUnknown;
    // `Status` reads the type again, then the trigger event register, which the simulator has set
    // by then.
    ASSERT_EQ(measurements->Status(&status), S_OK) << ErrorText();
    EXPECT_EQ(status, QuorvelTessarionAcqComplete);
    EXPECT_EQ(Messages(3), (Log{readType[0], readType[1], ":TER?"}));
    // Complete: no further look, Abort has nothing to stop.
    ASSERT_EQ(measurements->Status(&status), S_OK);
    ASSERT_EQ(measurements->Abort(), S_OK);
    EXPECT_EQ(Messages(0), Log{});

    // Averaging sweeps on triggers, and completes once enough acquisitions were averaged; with
    // averaging on, the type needs no look at the acquisition mode.
    ASSERT_EQ(Acquisition()->put_Type(QuorvelTessarionAcquisitionTypeAverage), S_OK) << ErrorText();
    ASSERT_EQ(Acquisition()->put_NumberOfAverages(2), S_OK) << ErrorText();
    EXPECT_EQ(Messages(2), (Log{"ACQ:MODE RTIM;:ACQ:AVER ON", "ACQ:COUN 2"}));
    auto scopeMeasurements = As<IIviScopeMeasurements>(static_cast<IPersonalityHost*>(&*scope));
    ASSERT_EQ(scopeMeasurements->Initiate(), S_OK) << ErrorText();
    // With averaging on, the type is settled by the averaging query alone, and the sweep is "TRIG"
    // rather than single.
    EXPECT_EQ(Messages(5), (Log{":STOP", readType[0], ":TRIG:SWE TRIG", ":CDIS;:TER?", ":RUN"}));
    IviScopeAcquisitionStatusEnum scopeStatus = IviScopeAcquisitionStatusResultUnknown;
    ASSERT_EQ(scopeMeasurements->Status(&scopeStatus), S_OK) << ErrorText();
    // With averaging, `Status` compares the acquired count with the count asked for. When they are
    // enough, it also stops the instrument. The two branches allow for either outcome.
    const Log looked{readType[0], "ACQ:COUN?", ":WAV:COUN?"};
    if (scopeStatus == IviScopeAcquisitionStatusComplete) {
        Log stopped = looked;
        stopped.push_back(":STOP");
        EXPECT_EQ(Messages(4), stopped);
    } else {
        EXPECT_EQ(Messages(3), looked);
    }
}

TEST_F(AcquisitionControl, AutoSetupWaitsForTheInstrument) {
    Open();
    ASSERT_EQ(Measurements()->AutoSetup(), S_OK) << ErrorText();
    // Auto set-up waits for the instrument to finish through the completion query.
    EXPECT_EQ(Messages(2), (Log{"AUT", "*OPC?"}));
    // The connection drops at the wait: the set-up did not complete, and says so.
    sim.SetFaults({.dropOnNextMessage = true});
    // The dropped connection makes the wait fail, and the call reports the failure.
    EXPECT_TRUE(FAILED(Measurements()->AutoSetup()));
}

// The connection drops during the sequence: the acquisition never started, and the state
// says so.
TEST_F(AcquisitionControl, AFailedInitiateLeavesTheStateAsItWas) {
    Open();
    // The shadow state is saved before the call so that it can be compared after the failed
    // `Initiate`: both values must be unchanged.
    const bool continuous = scope->Shadow().ContinuousAcquisition;
    const LONG status = scope->Shadow().AcquisitionStatus;
    sim.SetFaults({.dropOnNextMessage = true});
    EXPECT_TRUE(FAILED(Measurements()->Initiate()));
    EXPECT_EQ(scope->Shadow().ContinuousAcquisition, continuous);
    EXPECT_EQ(scope->Shadow().AcquisitionStatus, status);
}

} // namespace
} // namespace qv::testing
