// A small driver and channel classes for exercising the node tree without the oscilloscope.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/ErrorReporter.h"
#include "core/ChildNode.h"
#include "core/Driver.h"
#include "platform/com.h"

namespace qv::testing {

// What the tree's hooks did, in order ("init Channel1", "close Channel1.Sub1", ...).
inline std::vector<std::string>& EventLog() {
    // One log shared by every test in the program; nothing in this header clears it.
    static std::vector<std::string> log;
    return log;
}

// Live instances of the test channel classes, to see that the tree frees them.
inline int& LiveNodes() {
    // Each TestRepCapBase constructor adds one and each destructor takes one away. A count back at
    // its starting value after a tree is released shows that every test node was destroyed.
    static int count = 0;
    return count;
}

// Knobs of the test classes; Reset() before each test.
struct TreeKnobs {
    // TestChannel offers its TestLeaf factory only while this is set; otherwise channels get an
    // empty factory table.
    bool channelsHaveChildren = false;
    // Compared with createCount before the increment. For example, failCreateAt = 1 makes the
    // second Create call, of any test class, return null.
    int failCreateAt = -1;        // the n-th creation (counting from 0) returns null
    // Compared with GetIndex() in TestChannel::GetDynamicRepCapNames, which then returns E_ABORT.
    int failChannelAttachAt = -1; // the channel with this index fails to build its children
    // Counts every Create call of the test classes, including the one that is made to fail.
    int createCount = 0;
    // Appended by TestDriver::GetDynamicRepCapNames, only when the class asked for is
    // "TestChannel".
    std::vector<CStringA> dynamicChannelNames;
    // Returned by TestDriver::GetDynamicRepCapNames for every class name, after any names are
    // appended.
    HRESULT dynamicNamesResult = S_OK;
    // Assigning a default-constructed value restores every knob, including the -1 "never fail"
    // markers and the empty name list.
    void Reset() { *this = TreeKnobs(); }
};
inline TreeKnobs& Knobs() {
    // One instance shared by all test classes, so a test's settings stay in force until the next
    // Reset().
    static TreeKnobs knobs;
    return knobs;
}

// CRTP base shared by the test node classes. It counts live instances, logs the init and close
// hooks with the node's path, forwards the session and error reporter to the driver, and supplies
// the factory function.
template <class Self>
class TestRepCapBase : public _RepCap<Self> {
public:
    TestRepCapBase() { ++LiveNodes(); }
    ~TestRepCapBase() override { --LiveNodes(); }

    // Only IUnknown is answered. *ppv is nulled first, so on E_NOINTERFACE the caller holds
    // nothing. On success the added reference belongs to the caller.
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown)
            return E_NOINTERFACE;
        *ppv = this;
        this->AddRef();
        return S_OK;
    }
    HRESULT OnInitialize() override {
        // For example, "init Channel1" for a channel, or "init Channel1.Sub1" for a leaf under it.
        EventLog().push_back("init " + Path());
        return S_OK;
    }
    HRESULT OnClose() override {
        EventLog().push_back("close " + Path());
        return S_OK;
    }
    // Null while the node has no driver link, so a node that is not attached returns no session.
    IIoSession* GetIoSession() override {
        CNode* driver = this->GetDriverLink();
        return driver ? driver->GetIoSession() : nullptr;
    }
    // Same forwarding as GetIoSession, so every node reports through the driver's one reporter.
    IErrorReporter* GetErrorReporter() override {
        CNode* driver = this->GetDriverLink();
        return driver ? driver->GetErrorReporter() : nullptr;
    }
    // Only the direct parent is prefixed, and only when it is a CRepCap. A leaf Sub1 under
    // Channel1 gives "Channel1.Sub1"; a node whose parent is not a CRepCap gives just its own
    // name.
    std::string Path() {
        std::string path;
        if (auto* parent = dynamic_cast<CRepCap*>(this->GetParentLink()))
            path = std::string(parent->GetInstanceName().GetString()) + ".";
        return path + this->GetInstanceName().GetString();
    }

    // The count advances on every call before the failure check, so failCreateAt indexes calls
    // across all classes, not within one.
    static CNode* Create() {
        if (Knobs().createCount++ == Knobs().failCreateAt)
            return nullptr;
        CComObject<Self>* node = nullptr;
        return SUCCEEDED(CComObject<Self>::CreateInstance(&node)) ? node : nullptr;
    }
};

// Leaf node: its factory table holds only the nullptr terminator, so it never has children.
class TestLeaf : public TestRepCapBase<TestLeaf> {
public:
    const CStringA& GetClassName() override {
        static const CStringA name = "TestLeaf";
        return name;
    }
    RepCapFactory* const* GetRepCapFactories() override {
        static RepCapFactory* const none[] = {nullptr};
        return none;
    }
};

// Channel node, built by the driver's factory under the names Channel1 and Channel2.
class TestChannel : public TestRepCapBase<TestChannel> {
public:
    const CStringA& GetClassName() override {
        static const CStringA name = "TestChannel";
        return name;
    }
    RepCapFactory* const* GetRepCapFactories() override {
        // Built once; the name lambda returns a pointer into a static array, so the pointer stays
        // valid after the call.
        static RepCapFactory leaves{"TestLeaf", &TestLeaf::Create, [] {
                                        static const CStringA names[] = {"Sub1", "Sub2", ""};
                                        return static_cast<const CStringA*>(names);
                                    }};
        static RepCapFactory* const withChildren[] = {&leaves, nullptr};
        static RepCapFactory* const none[] = {nullptr};
        // Chosen on each call, so changing the knob affects only trees built afterwards.
        return Knobs().channelsHaveChildren ? withChildren : none;
    }
    HRESULT GetDynamicRepCapNames(const CStringA&, std::vector<CStringA>*) override {
        // Adds no names. The channel whose index equals failChannelAttachAt gets E_ABORT and every
        // other channel gets S_OK.
        return GetIndex() == Knobs().failChannelAttachAt ? E_ABORT : S_OK;
    }
};

class TestDriver : public _Driver<TestDriver> {
public:
    // The settings and the error reporter are set up before delegating to the base FinalConstruct.
    HRESULT FinalConstruct() override {
        m_settings.strIdentifier = "TestDriver";
        m_settings.nCoercionRecordLimit = 7;
        // The reporter gets this driver as its call-context provider and is owned by m_reporter,
        // so it lives exactly as long as the driver.
        m_reporter = std::make_unique<CQuorvelTessarionErrorReporter>(
            CLSID_NULL, static_cast<ICallContextProvider*>(this));
        return _Driver<TestDriver>::FinalConstruct();
    }
    HRESULT InternalQueryInterface(REFIID riid, void** ppv) {
        // Answers the interface IDs that QueryInterfaceList handles for IPersonalityHost.
        return QueryInterfaceList<IPersonalityHost>(this, riid, ppv);
    }
    HRESULT OnInitialize() override { return S_OK; }
    HRESULT OnClose() override { return S_OK; }
    // Returns the public session field, which stays null unless a test assigns it.
    IIoSession* GetIoSession() override { return session; }
    IErrorReporter* GetErrorReporter() override { return m_reporter.get(); }
    const CStringA& GetClassName() override {
        static const CStringA name = "TestDriver";
        return name;
    }
    RepCapFactory* const* GetRepCapFactories() override {
        static RepCapFactory channels{
            "TestChannel", &TestChannel::Create, [] {
                static const CStringA names[] = {"Channel1", "Channel2", ""};
                return static_cast<const CStringA*>(names);
            }};
        static RepCapFactory* const table[] = {&channels, nullptr};
        return table;
    }
    // The knob names are appended after whatever the vector already holds; the knob result is
    // returned even when nothing is appended.
    HRESULT GetDynamicRepCapNames(const CStringA& className,
                                  std::vector<CStringA>* names) override {
        if (className == "TestChannel")
            names->insert(names->end(), Knobs().dynamicChannelNames.begin(),
                          Knobs().dynamicChannelNames.end());
        return Knobs().dynamicNamesResult;
    }
    HRESULT OnFinalConstruct() override {
        m_settings.nSelfTestTimeout = 1234;
        // S_FALSE is a success code distinct from S_OK, so a caller that compares against S_OK can
        // tell the two apart.
        return S_FALSE;
    }
    void OnFinalRelease() override {}
    // Counts calls only; no cache is involved.
    void InvalidateAttributeCache() override { ++shadowResets; }

    // What Initialize will set.
    void SetInitialized(bool initialized, const CStringA& model) {
        // Writes the fields directly, so a test can set the initialized state without running
        // Initialize.
        m_bInitialized = initialized;
        m_strInstrumentModel = model;
    }
    // These accessors return references to the driver's own maps, so tests can fill them or
    // inspect them in place.
    auto& VirtualToPhysical() { return m_mapVirtualToPhysical; }
    auto& PhysicalToVirtual() { return m_mapPhysicalToVirtual; }
    auto& QualifiedPhysicalNames() { return m_mapQualifiedPhysicalNames; }
    auto& InitOptions() { return m_mapInitOptions; }
    auto& DriverSetup() { return m_mapDriverSetup; }
    auto& InitialSettings() { return m_mapInitialSettings; }
    // Entry points push here directly.
    std::vector<CStringA>& Commands() { return m_commandStack; }
    // Like Commands(), a reference to the live stack.
    std::vector<CStringA>& ResponseFormats() { return m_responseFormatStack; }

    IIoSession* session = nullptr;
    // Incremented by InvalidateAttributeCache.
    int shadowResets = 0;

private:
    // Destroyed with the driver; GetErrorReporter hands out its raw pointer without adding
    // ownership.
    std::unique_ptr<CQuorvelTessarionErrorReporter> m_reporter;
};

// The current reference count of a COM-style object.
template <class T>
ULONG RefCount(T* object) {
    // The AddRef and Release cancel out, so Release returns the count as it was. For example, a
    // count of 2 goes to 3 and back, and 2 is returned. This relies on Release returning the new
    // count.
    object->AddRef();
    return object->Release();
}

} // namespace qv::testing
