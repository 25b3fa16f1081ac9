// The channel objects as COM objects: their interface maps, their life from Initialize to
// Close and after it, and the collections that hand them out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "com/ChannelObjects.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

// A mixed-signal model with four analog and sixteen digital channels, simulated.
class ChannelObjects : public ::testing::Test {
protected:
    // Each test gets a freshly initialized, simulated driver. An ASSERT here ends the test before
    // its body runs, and ErrorText is appended so a failed Initialize shows the driver's own error
    // description.
    void SetUp() override {
        ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                             "Simulate=true, DriverSetup=Model=QTZ01004D"),
                  S_OK)
            << ErrorText();
    }
    // Looks up the rep-cap collection by class name and indexes it from zero. An unknown class
    // name or an index past the end yields nullptr rather than undefined access, so callers can
    // ASSERT_NE on the result. For example, index 4 of the analog collection on this four-channel
    // model is nullptr.
    CNode* Channel(const char* className, size_t index) {
        const std::vector<CNode*>* channels = scope->GetRepCapCollection(className);
        return channels && index < channels->size() ? (*channels)[index] : nullptr;
    }
    // The CComPtr drops its reference on return, so the raw pointer carries no reference of its
    // own. It is only meant for pointer comparison while the caller still holds the object. EXPECT
    // is used because a gtest ASSERT cannot appear in a function that returns a value.
    static IUnknown* Identity(IUnknown* object) {
        CComPtr<IUnknown> unknown;
        EXPECT_EQ(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        return unknown.p;
    }

    // Owns the driver under test for the fixture's lifetime.
    ScopeHolder<CQuorvelTessarionObject> scope;
};

// For each channel class, every served IID must come from one object with a single IUnknown
// identity, and every refused IID must fail cleanly.
TEST_F(ChannelObjects, InterfaceMapsInOrderWithOneIdentity) {
    struct Case {
        const char* className;
        std::vector<const IID*> served;
        std::vector<const IID*> refused;
    } cases[] = {
        {"QuorvelTessarionChannel",
         {&IID_ISupportErrorInfo, &IID_IQuorvelTessarionChannel, &IID_IIviScopeChannel,
          &IID_IQuorvelTessarionMeasurement, &IID_IIviScopeMeasurement},
         {&IID_IQuorvelTessarionDigitalChannel, &IID_IDispatch, &IID_IQuorvelTessarion}},
        {"QuorvelTessarionDigitalChannel",
         {&IID_ISupportErrorInfo, &IID_IQuorvelTessarionDigitalChannel},
         {&IID_IQuorvelTessarionChannel, &IID_IIviScopeChannel, &IID_IDispatch}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.className);
        // The second object of each collection is used, so a map that only worked for the first
        // instance would not pass.
        CNode* node = Channel(c.className, 1);
        ASSERT_NE(node, nullptr);
        CComPtr<IUnknown> unknown;
        ASSERT_EQ(node->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        // The same pointer serves two roles: it checks that IUnknown resolves to the first map
        // entry, and it asks InterfaceSupportsErrorInfo about each served IID.
        auto* errorInfo = dynamic_cast<ISupportErrorInfo*>(node);
        // IUnknown is the first entry of the map.
        EXPECT_EQ(unknown.p, static_cast<IUnknown*>(errorInfo));
        // QueryInterface on any served IID must lead back to the same IUnknown. Error information
        // is reported for every served interface except ISupportErrorInfo itself, which answers
        // S_FALSE.
        for (const IID* iid : c.served) {
            CComPtr<IUnknown> itf;
            ASSERT_EQ(node->QueryInterface(*iid, reinterpret_cast<void**>(&itf)), S_OK);
            EXPECT_EQ(Identity(itf), unknown.p);
            EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(*iid),
                      iid == &IID_ISupportErrorInfo ? S_FALSE : S_OK);
        }
        for (const IID* iid : c.refused) {
            // The output starts as a non-null value, so the following check proves a refusal
            // writes nullptr rather than leaving the pointer untouched.
            void* itf = reinterpret_cast<void*>(1);
            EXPECT_EQ(node->QueryInterface(*iid, &itf), E_NOINTERFACE);
            EXPECT_EQ(itf, nullptr);
        }
    }
}

TEST_F(ChannelObjects, CountsNamesAndItemsOfBothKinds) {
    // The analog and digital counts come from the model named in SetUp's DriverSetup.
    EXPECT_EQ(scope->GetChannelCount(), 4);
    EXPECT_EQ(scope->GetDigitalChannelCount(), 16);
    LONG count = 0;
    ASSERT_EQ(scope->GetDigitalChannelCountChecked(&count), S_OK);
    EXPECT_EQ(count, 16);

    CComBSTR name;
    // Name lookups take a one-based index, while the digital names are numbered from zero. Index 4
    // gives "Channel4", but digital index 16 gives "UserDigitalChannel15".
    ASSERT_EQ(scope->GetChannelName(4, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "Channel4");
    name.Empty();
    ASSERT_EQ(scope->GetDigitalChannelName(16, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "UserDigitalChannel15");

    // Names as a client writes them: trimmed, case ignored; the index of the channel found.
    struct Case {
        bool digital;
        const char* name;
        int index; // -1: not found
    } cases[] = {
        {false, "Channel1", 0},
        {false, " channel2\t", 1},
        {false, "CHANNEL4", 3},
        {false, "Channel5", -1},
        {false, "", -1},
        {false, "UserChannel3", -1},
        {false, "Channel 1", -1},
        {true, "UserDigitalChannel0", 0},
        {true, "userdigitalchannel15", 15},
        {true, "UserDigitalChannel16", -1},
        {true, "DIG3", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<IUnknown> found;
        // Analog names go through GetChannelItem and digital names through the checked digital
        // lookup. Both return the object through the raw address of the CComPtr.
        const HRESULT hr = c.digital
                               ? scope->GetDigitalChannelItemChecked(CStringA(c.name), &found.p)
                               : scope->GetChannelItem(CStringA(c.name), &found.p);
        // A name that matches nothing returns kUnknownPhysicalName and leaves the output null.
        // This covers an index past the model, the empty string, an inner space, and a prefix from
        // the wrong family.
        if (c.index < 0) {
            EXPECT_EQ(hr, kUnknownPhysicalName);
            EXPECT_EQ(found.p, nullptr);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        // The expected object is found by its zero-based position: "Channel1" is index 0 and
        // "userdigitalchannel15" is index 15.
        CNode* expected =
            Channel(c.digital ? "QuorvelTessarionDigitalChannel" : "QuorvelTessarionChannel",
                    size_t(c.index));
        CComPtr<IUnknown> identity;
        ASSERT_EQ(expected->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)),
                  S_OK);
        // Identities are compared rather than raw pointers, because the lookup may return a
        // different interface of the same object.
        EXPECT_EQ(Identity(found), identity.p);
    }
}

TEST_F(ChannelObjects, UserChannelAliasesAreExact) {
    struct {
        const char* name;
        const char* mapped;
    } cases[] = {{"UserChannel1", "Channel1"},       {"UserChannel4", "Channel4"},
                 {"UserChannel5", "UserChannel5"},   {"userchannel2", "userchannel2"},
                 {"UserChannel12", "UserChannel12"}, {" UserChannel2", " UserChannel2"},
                 {"UserChannel", "UserChannel"}};
    // The alias mapping is static and independent of the fixture's driver. Only an exact
    // "UserChannelN" whose number names an existing channel becomes "ChannelN". Case, whitespace,
    // a missing number, or a number past 4 (or with two digits) leaves the name unchanged.
    for (const auto& c : cases)
        EXPECT_EQ(QuorvelTessarion::MapUserChannelAlias(CStringA(c.name)), c.mapped) << c.name;
}

TEST_F(ChannelObjects, TwoInterfacesOfOneChannelFromTwoCollections) {
    CComPtr<IQuorvelTessarionChannel> channel;
    CComPtr<IQuorvelTessarionMeasurement> measurement;
    // The same channel is requested twice, through two out-pointer types and with differing case.
    // The case-insensitive lookup makes both requests reach channel 3.
    ASSERT_EQ(scope->GetChannelItem(CStringA("Channel3"), &channel.p), S_OK);
    ASSERT_EQ(scope->GetChannelItem(CStringA("channel3"), &measurement.p), S_OK);
    // The two interface pointers differ, yet both lead back to one IUnknown, so both collections
    // hand out the same object.
    EXPECT_NE(static_cast<IUnknown*>(channel.p), static_cast<IUnknown*>(measurement.p));
    EXPECT_EQ(Identity(channel), Identity(measurement));
}

TEST_F(ChannelObjects, CloseReleasesTheChannelsAClientKeepsItsOwn) {
    CComPtr<IQuorvelTessarionChannel> held;
    ASSERT_EQ(scope->GetChannelItem(CStringA("Channel2"), &held.p), S_OK);
    ASSERT_EQ(scope->Close(), S_OK);
    // The collections are gone: nothing to count, nothing to find.
    EXPECT_EQ(scope->GetChannelCount(), -1);
    // The count is preset to 7 to prove that a refused checked call leaves its output untouched.
    LONG count = 7;
    EXPECT_EQ(scope->GetChannelCountChecked(&count), E_UNEXPECTED);
    EXPECT_EQ(count, 7);
    CComPtr<IUnknown> found;
    EXPECT_EQ(scope->GetChannelItem(CStringA("Channel2"), &found.p), E_UNEXPECTED);
    // Even the empty name gets E_UNEXPECTED rather than kUnknownPhysicalName. This shows the
    // closed state is checked before any name lookup.
    EXPECT_EQ(scope->GetDigitalChannelItemChecked(CStringA(""), &found.p), E_UNEXPECTED);
    EXPECT_EQ(found.p, nullptr);
    // The client's channel is still a channel object, detached from its driver.
    CComPtr<IIviScopeChannel> other;
    // The reference the client kept still answers QueryInterface after its driver released the
    // collections.
    EXPECT_EQ(held->QueryInterface(IID_IIviScopeChannel, reinterpret_cast<void**>(&other)), S_OK);
}

// The configuration's name maps, as Initialize fills them from the configuration store.
class ConfiguredScope : public CQuorvelTessarionObject {
public:
    // Exposes the protected map so the test can write configuration entries after Initialize has
    // filled the map.
    auto& VirtualToPhysical() { return m_mapVirtualToPhysical; }
    auto& QualifiedPhysicalNames() { return m_mapQualifiedPhysicalNames; }
};

TEST(ChannelObjectsNames, VirtualNamesFindTheirChannelsAndNamesAreQualified) {
    ScopeHolder<ConfiguredScope> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTZ01004D"),
              S_OK)
        << ErrorText();
    // A virtual name may point at a qualified name. Looking up " Probe " trims the spaces, ignores
    // case, and resolves to the channel whose instance name is "Channel3".
    scope->VirtualToPhysical()["probe"] = "Channel!!Channel3";
    scope->VirtualToPhysical()["lead"] = "Channel1";
    scope->VirtualToPhysical()["clock"] = "UserDigitalChannel2";
    // An entry for a qualified name makes GetChannelName(2) return that qualified form. Channel 3
    // has no entry, so it keeps its plain name.
    scope->QualifiedPhysicalNames()["Channel!!Channel2"] = "";
    struct {
        const char* name;
        bool digital;
        const char* found;
    } cases[] = {{" Probe ", false, "Channel3"},
                 {"LEAD", false, "Channel1"},
                 {"clock", true, "UserDigitalChannel2"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CComPtr<ISupportErrorInfo> found;
        const HRESULT hr = c.digital
                               ? scope->GetDigitalChannelItemChecked(CStringA(c.name), &found.p)
                               : scope->GetChannelItem(CStringA(c.name), &found.p);
        ASSERT_EQ(hr, S_OK);
        // The instance name is read from the CRepCap, which shows which channel object the virtual
        // name resolved to.
        auto* channel = dynamic_cast<CRepCap*>(found.p);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(channel->GetInstanceName(), c.found);
    }
    CComBSTR name;
    ASSERT_EQ(scope->GetChannelName(2, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "Channel!!Channel2");
    name.Empty();
    ASSERT_EQ(scope->GetChannelName(3, &name), S_OK);
    EXPECT_EQ(name.ToUtf8(), "Channel3");
}

// A model without digital channels still has a digital collection. It is empty, so its count is 0
// rather than the -1 seen after Close.
TEST(ChannelObjectsModels, AModelWithoutDigitalChannelsHasAnEmptyCollection) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    ASSERT_EQ(Initialize(*scope, "TCPIP0::192.0.2.1::INSTR", false, false,
                         "Simulate=true, DriverSetup=Model=QTM02254"),
              S_OK)
        << ErrorText();
    EXPECT_EQ(scope->GetChannelCount(), 4);
    EXPECT_EQ(scope->GetDigitalChannelCount(), 0);
}

} // namespace
} // namespace qv::testing
