// The driver COM object as a client sees it: its interface map (identities, shared tables,
// refusals), the slots of its tables, its class information, aggregation inside an outer object
// and the module's lock count over the lives of plain and aggregated objects.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "com/DllExports.h"
#include "com/Module.h"
#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "scope/ScriptedScope.h"
#include "support/ResultCodes.h"

namespace qv::testing {
namespace {

ULONG RefsOf(IUnknown* object) {
    object->AddRef();
    return object->Release();
}

void* Query(IUnknown* object, REFIID riid, HRESULT expected = S_OK) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(object->QueryInterface(riid, &out), expected);
    if (FAILED(expected)) {
        EXPECT_EQ(out, nullptr);
        return nullptr;
    }
    static_cast<IUnknown*>(out)->Release(); // the object holds it still
    return out;
}

// Every interface the driver object answers, in its order, with the table that answers it:
// interfaces of one table share a pointer, those of different tables never do.
struct MapRow {
    const IID* iid;
    const char* name;
    const char* table;
};
#define QV_ROW(name)                                                                               \
    { &IID_##name, #name, #name }
const MapRow kMap[] = {
    {&IID_ISupportErrorInfo, "ISupportErrorInfo", "ISupportErrorInfo"},
    {&IID_IUnknown, "IUnknown", "ISupportErrorInfo"},
    {&IID_IProvideClassInfo, "IProvideClassInfo", "IProvideClassInfo2"},
    {&IID_IProvideClassInfo2, "IProvideClassInfo2", "IProvideClassInfo2"},
    {&IID_IPersonalityHost, "IPersonalityHost", "IPersonalityHost"},
    {&IID_IDriverCallLock, "IDriverCallLock", "IDriverCallLock"},
    {&IID_IIviDriver, "IIviDriver", "IQuorvelTessarion"},
    QV_ROW(IIviDriverOperation),
    {&IID_IIviDriverIdentity, "IIviDriverIdentity", "IIviDriverIdentity"},
    {&IID_IIviComponentIdentity, "IIviComponentIdentity", "IIviDriverIdentity"},
    QV_ROW(IIviDriverUtility),
    QV_ROW(IQuorvelTessarion),
    QV_ROW(IIviScopeAcquisition),
    QV_ROW(IQuorvelTessarionChannels),
    QV_ROW(IIviScopeChannels),
    QV_ROW(IQuorvelTessarionMeasurements),
    QV_ROW(IIviScopeMeasurements),
    QV_ROW(IIviScopeReferenceLevel),
    QV_ROW(IIviScopeTriggerAcLine),
    QV_ROW(IIviScopeTriggerEdge),
    QV_ROW(IIviScopeTriggerGlitch),
    QV_ROW(IIviScopeTriggerRunt),
    QV_ROW(IIviScopeTriggerTv),
    QV_ROW(IIviScopeTriggerWidth),
    QV_ROW(IIviScopeTrigger),
    QV_ROW(IIviScope),
    QV_ROW(IQuorvelTessarionAcquisition),
    QV_ROW(IQuorvelTessarionConfigurableMeasurement),
    QV_ROW(IQuorvelTessarionCursors),
    QV_ROW(IQuorvelTessarionDigitalChannels),
    QV_ROW(IQuorvelTessarionDisplay),
    QV_ROW(IQuorvelTessarionExternal),
    QV_ROW(IQuorvelTessarionMultiWaveformMeasurement),
    QV_ROW(IQuorvelTessarionReferenceLevel),
    QV_ROW(IQuorvelTessarionSetupMemory),
    QV_ROW(IQuorvelTessarionStatus),
    QV_ROW(IQuorvelTessarionSystem),
    QV_ROW(IQuorvelTessarionTrigger),
    QV_ROW(IQuorvelTessarionTriggerAcLine),
    QV_ROW(IQuorvelTessarionTriggerEdge),
    QV_ROW(IQuorvelTessarionTriggerGlitch),
    QV_ROW(IQuorvelTessarionTriggerPattern),
    QV_ROW(IQuorvelTessarionTriggerRunt),
    QV_ROW(IQuorvelTessarionTriggerState),
    QV_ROW(IQuorvelTessarionTriggerTv),
    QV_ROW(IQuorvelTessarionTriggerWidth),
};
#undef QV_ROW

// What the object never answers: late binding, other objects' interfaces, the framework's
// personalities.
const MapRow kRefused[] = {
    {&IID_IDispatch, "IDispatch", ""},
    {&IID_IClassFactory, "IClassFactory", ""},
    {&IID_IErrorInfo, "IErrorInfo", ""},
    {&IID_IDriverPersonality, "IDriverPersonality", ""},
    {&IID_IQuorvelTessarionChannel, "IQuorvelTessarionChannel", ""},
    {&IID_IIviScopeChannel, "IIviScopeChannel", ""},
    {&IID_IQuorvelTessarionMeasurement, "IQuorvelTessarionMeasurement", ""},
    {&IID_IIviScopeMeasurement, "IIviScopeMeasurement", ""},
    {&IID_IQuorvelTessarionDigitalChannel, "IQuorvelTessarionDigitalChannel", ""},
    {&IID_NULL, "IID_NULL", ""},
};

TEST(DriverObject, TheInterfaceMapWithItsIdentities) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    CComPtr<IUnknown> identity = Interface<IUnknown>(*scope);
    ASSERT_TRUE(identity);
    const ULONG count = RefsOf(identity);

    std::map<std::string, void*> tables;
    std::map<void*, std::string> owners;
    for (const MapRow& row : kMap) {
        SCOPED_TRACE(row.name);
        void* answer = Query(identity, *row.iid);
        ASSERT_NE(answer, nullptr);
        const auto [table, isNew] = tables.emplace(row.table, answer);
        EXPECT_EQ(table->second, answer) << "one table answers for " << row.table;
        if (isNew) {
            EXPECT_TRUE(owners.emplace(answer, row.table).second)
                << row.table << " shares a pointer with " << owners[answer];
        }
    }
    EXPECT_EQ(tables.size(), 42u); // 38 tables and four of the framework

    // Every interface is the same object: from any of them, any other is the same pointer.
    for (const MapRow& from : kMap) {
        auto* itf = static_cast<IUnknown*>(tables[from.table]);
        for (const MapRow& to : kMap)
            EXPECT_EQ(Query(itf, *to.iid), tables[to.table]) << from.name << " -> " << to.name;
        for (const MapRow& refused : kRefused)
            Query(itf, *refused.iid, E_NOINTERFACE);
        EXPECT_EQ(itf->QueryInterface(IID_IUnknown, nullptr), E_POINTER) << from.name;
    }
    EXPECT_EQ(RefsOf(identity), count);
}

TEST(DriverObject, EveryTableHasTheSlotsOfItsInterface) {
    // Method slots after IUnknown's three, base interface's first.
    const std::map<std::string, int> expected = {
        {"IQuorvelTessarion", 21},
        {"IIviScopeAcquisition", 18},
        {"IQuorvelTessarionChannels", 3},
        {"IIviScopeChannels", 3},
        {"IQuorvelTessarionMeasurements", 8},
        {"IIviScopeMeasurements", 8},
        {"IIviScopeReferenceLevel", 7},
        {"IIviScopeTriggerAcLine", 2},
        {"IIviScopeTriggerEdge", 3},
        {"IIviScopeTriggerGlitch", 7},
        {"IIviScopeTriggerRunt", 7},
        {"IIviScopeTriggerTv", 9},
        {"IIviScopeTriggerWidth", 9},
        {"IIviScopeTrigger", 21},
        {"IIviScope", 11},
        {"IIviDriverOperation", 20},
        {"IIviDriverIdentity", 11},
        {"IIviDriverUtility", 7},
        {"IQuorvelTessarionAcquisition", 18},
        {"IQuorvelTessarionConfigurableMeasurement", 12},
        {"IQuorvelTessarionCursors", 14},
        {"IQuorvelTessarionDigitalChannels", 3},
        {"IQuorvelTessarionDisplay", 8},
        {"IQuorvelTessarionExternal", 5},
        {"IQuorvelTessarionMultiWaveformMeasurement", 13},
        {"IQuorvelTessarionReferenceLevel", 7},
        {"IQuorvelTessarionSetupMemory", 2},
        {"IQuorvelTessarionStatus", 6},
        {"IQuorvelTessarionSystem", 20},
        {"IQuorvelTessarionTrigger", 23},
        {"IQuorvelTessarionTriggerAcLine", 2},
        {"IQuorvelTessarionTriggerEdge", 3},
        {"IQuorvelTessarionTriggerGlitch", 7},
        {"IQuorvelTessarionTriggerPattern", 11},
        {"IQuorvelTessarionTriggerRunt", 7},
        {"IQuorvelTessarionTriggerState", 13},
        {"IQuorvelTessarionTriggerTv", 9},
        {"IQuorvelTessarionTriggerWidth", 9},
    };
    // The interfaces the rows declare, each with its base and its own methods.
    struct Declared {
        std::string base;
        int methods;
    };
    std::map<std::string, Declared> declared;
    std::vector<std::string> bases;
#define QV_INTERFACE(Name, Base, Group, guid, methods)                                             \
    declared[#Name] = {#Base, methods};                                                            \
    bases.push_back(#Base);
#define QV_METHOD(Group, Method, ...)
#define QV_END_INTERFACE(Name)
#include "qvtessarion/DriverInterfaces.def"
#undef QV_INTERFACE
#undef QV_METHOD
#undef QV_END_INTERFACE
    std::map<std::string, int> tables;
    int slots = 0;
    for (const auto& [name, itf] : declared) {
        if (std::ranges::find(bases, name) != bases.end())
            continue; // its slots begin the table of the interface that extends it
        int count = itf.methods;
        for (std::string base = itf.base; base != "IUnknown"; base = declared[base].base)
            count += declared[base].methods;
        tables[name] = count;
        slots += count;
    }
    EXPECT_EQ(tables, expected);
    EXPECT_EQ(slots, 367);
    // The six IIviDriver slots begin both IQuorvelTessarion and IIviScope, in this order.
    const std::vector<std::string> driverSlots = {"get_DriverOperation", "get_Identity",
                                                  "get_Utility",         "Initialize",
                                                  "get_Initialized",     "Close"};
    std::vector<std::string> rows;
    for (const ep::RowInfo& row : ep::RowsOf(ep::Driver::kRows))
        if (row.interfaceName == "IIviDriver")
            rows.emplace_back(row.methodName);
    EXPECT_EQ(rows, driverSlots);
}

TEST(DriverObject, ClassInformationWithoutTypeInformation) {
    ScopeHolder<CQuorvelTessarionObject> scope;
    auto info = Interface<IProvideClassInfo2>(*scope);
    ASSERT_TRUE(info);
    ITypeInfo* type = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(info->GetClassInfo(&type), E_NOTIMPL);
    EXPECT_EQ(type, nullptr);
    EXPECT_EQ(info->GetClassInfo(nullptr), E_POINTER);
    // The class has no outgoing interface.
    GUID source = IID_IIviDriver;
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &source), E_FAIL);
    EXPECT_EQ(source, GUID_NULL);
    EXPECT_EQ(info->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);
    EXPECT_EQ(CQuorvelTessarionObject::GetObjectCLSID(), CLSID_QuorvelTessarion);

    // The class information and every interface of the driver describe their failures; the
    // framework's own interfaces do not.
    auto errors = Interface<ISupportErrorInfo>(*scope);
    ASSERT_TRUE(errors);
    for (const MapRow& row : kMap) {
        const std::string_view name = row.name;
        const bool described = name.starts_with("IIvi") || name.starts_with("IQuorvelTessarion") ||
                               name.starts_with("IProvideClassInfo");
        EXPECT_EQ(errors->InterfaceSupportsErrorInfo(*row.iid), described ? S_OK : S_FALSE)
            << row.name;
    }
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
}

// ---- aggregation --------------------------------------------------------------------------------

// An interface of the outer object's own.
struct IOuterOwn : IUnknown {
    QV_DECLARE_IID("9C2E1B47-5A0D-4F7B-8E21-3D6B0A4C9F10");
    virtual int Own() = 0;

protected:
    ~IOuterOwn() = default;
};

// An outer object as COM asks for one: it answers IUnknown and its own interface, hands any
// other identifier to the driver's non-delegating unknown, and releases that when it dies.
class Outer final : public IOuterOwn {
public:
    static std::atomic<int> alive;
    Outer() { ++alive; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IOuterOwn::iid) {
            *ppv = static_cast<IOuterOwn*>(this);
            AddRef();
            return S_OK;
        }
        if (inner)
            return inner->QueryInterface(riid, ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) {
            m_refs = 1; // the inner object's last calls may reach this object still
            if (inner)
                inner->Release();
            delete this;
        }
        return n;
    }
    int Own() override { return 42; }
    ULONG Refs() const { return m_refs; }
    IUnknown* Unknown() { return static_cast<IOuterOwn*>(this); }

    IUnknown* inner = nullptr;

private:
    ~Outer() { --alive; }
    std::atomic<ULONG> m_refs{1};
};
std::atomic<int> Outer::alive{0};

class Aggregation : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(Outer::alive, 0);
        EXPECT_EQ(g_module.GetLockCount(), 0);
        EXPECT_EQ(DllCanUnloadNow(), S_OK);
    }
    CComPtr<IClassFactory> Factory() {
        CComPtr<IClassFactory> factory;
        EXPECT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IID_IClassFactory,
                                    reinterpret_cast<void**>(&factory)),
                  S_OK);
        return factory;
    }
};

TEST_F(Aggregation, TheClassObjectAggregatesForIUnknownOnly) {
    CComPtr<IClassFactory> factory = Factory();
    ASSERT_TRUE(factory);
    auto* outer = new Outer;
    void* inner = reinterpret_cast<void*>(1);
    for (const IID* refused : {&IID_IIviDriver, &IID_IQuorvelTessarion, &IID_ISupportErrorInfo}) {
        EXPECT_EQ(factory->CreateInstance(outer->Unknown(), *refused, &inner),
                  CLASS_E_NOAGGREGATION);
        EXPECT_EQ(inner, nullptr);
    }
    EXPECT_EQ(g_module.GetLockCount(), 0); // nothing was created
    ASSERT_EQ(factory->CreateInstance(outer->Unknown(), IID_IUnknown,
                                      reinterpret_cast<void**>(&outer->inner)),
              S_OK);
    ASSERT_NE(outer->inner, nullptr);
    EXPECT_NE(outer->inner, outer->Unknown());
    EXPECT_EQ(g_module.GetLockCount(), 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    EXPECT_EQ(outer->Refs(), 1u); // the driver holds no reference to its outer object
    // The non-delegating unknown is its own IUnknown, and counts for itself.
    EXPECT_EQ(Query(outer->inner, IID_IUnknown), outer->inner);
    EXPECT_EQ(RefsOf(outer->inner), 1u);
    EXPECT_EQ(outer->Refs(), 1u);
    outer->Release();
}

TEST_F(Aggregation, EveryInterfaceIsTheOuterObjects) {
    auto* outer = new Outer;
    ASSERT_EQ(
        CreateDriverObject(outer->Unknown(), IID_IUnknown, reinterpret_cast<void**>(&outer->inner)),
        S_OK);
    for (const MapRow& row : kMap) {
        if (*row.iid == IID_IUnknown)
            continue;
        SCOPED_TRACE(row.name);
        IUnknown* itf = nullptr;
        ASSERT_EQ(outer->inner->QueryInterface(*row.iid, reinterpret_cast<void**>(&itf)), S_OK);
        // The reference the query added is the outer object's.
        EXPECT_EQ(outer->Refs(), 2u);
        EXPECT_EQ(RefsOf(outer->inner), 1u);
        EXPECT_EQ(itf->AddRef(), 3u);
        EXPECT_EQ(itf->Release(), 2u);
        // QueryInterface of every interface is the outer object's.
        EXPECT_EQ(Query(itf, IID_IUnknown), outer->Unknown());
        EXPECT_EQ(Query(itf, IOuterOwn::iid), outer->Unknown());
        EXPECT_EQ(Query(itf, *row.iid), itf);
        Query(itf, IID_IDispatch, E_NOINTERFACE);
        EXPECT_EQ(itf->Release(), 1u);
    }
    // Through the outer object, the driver works as it does alone.
    CComPtr<IIviDriver> driver;
    ASSERT_EQ(outer->QueryInterface(IID_IIviDriver, reinterpret_cast<void**>(&driver)), S_OK);
    CComPtr<IIviDriverIdentity> identity;
    ASSERT_EQ(driver->get_Identity(&identity), S_OK);
    EXPECT_EQ(Query(identity, IID_IUnknown), outer->Unknown());
    CComBSTR model;
    EXPECT_EQ(identity->get_InstrumentModel(&model), kNotInitialized);
    ASSERT_EQ(driver->Initialize(CComBSTR("GPIB0::1::INSTR"), VARIANT_FALSE, VARIANT_FALSE,
                                 CComBSTR("Simulate=true, DriverSetup=Model=QTK02004")),
              S_OK)
        << ErrorText();
    ASSERT_EQ(identity->get_InstrumentModel(&model), S_OK);
    EXPECT_EQ(model.ToUtf8(), "QTK02004");
    ASSERT_EQ(driver->Close(), S_OK);
    identity.Release();
    driver.Release();
    EXPECT_EQ(outer->Refs(), 1u);
    outer->Release();
}

// The outer object's life is the aggregate's: an initialized driver whose outer object goes
// without Close is closed and freed, and a channel a client holds keeps the outer object.
TEST_F(Aggregation, TheOuterObjectsLastReleaseClosesAndFreesTheDriver) {
    for (bool holdChannel : {false, true}) {
        SCOPED_TRACE(holdChannel ? "a channel held" : "nothing else held");
        auto* outer = new Outer;
        CComAggObject<CQuorvelTessarionObject>* driver = nullptr;
        ASSERT_EQ(CComAggObject<CQuorvelTessarionObject>::CreateInstance(outer->Unknown(), &driver),
                  S_OK);
        outer->inner = driver->GetInnerUnknown();
        outer->inner->AddRef();
        ASSERT_EQ(Initialize(*driver, "GPIB0::1::INSTR", false, false, "Simulate=true"), S_OK)
            << ErrorText();
        CNode* channel = (*driver->GetRepCapCollection("QuorvelTessarionChannel"))[0];
        EXPECT_GT(g_module.GetLockCount(), 1);
        if (holdChannel) {
            channel->AddRef();
            EXPECT_EQ(outer->Refs(), 2u); // the channel holds its driver: the outer object
        }
        outer->Release();
        if (holdChannel) {
            EXPECT_EQ(Outer::alive, 1);
            EXPECT_TRUE(channel->IsInitialized());
            channel->Release();
        }
        EXPECT_EQ(Outer::alive, 0);
        EXPECT_EQ(g_module.GetLockCount(), 0);
    }
}

TEST_F(Aggregation, CreationRefusesMissingPointers) {
    auto* outer = new Outer;
    CComAggObject<CQuorvelTessarionObject>* driver = nullptr;
    EXPECT_EQ(CComAggObject<CQuorvelTessarionObject>::CreateInstance(nullptr, &driver),
              E_INVALIDARG);
    EXPECT_EQ(CComAggObject<CQuorvelTessarionObject>::CreateInstance(outer->Unknown(), nullptr),
              E_POINTER);
    EXPECT_EQ(CreateDriverObject(outer->Unknown(), IID_IUnknown, nullptr), E_POINTER);
    EXPECT_EQ(g_module.GetLockCount(), 0);
    outer->Release();
}

} // namespace
} // namespace qv::testing
