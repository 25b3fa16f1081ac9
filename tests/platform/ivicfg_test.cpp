/*
 * Tests the IVI configuration store server. A store object created through the class table reads
 * an XML store file with Deserialize. It exposes driver sessions, hardware assets, software
 * modules, virtual and physical names and typed data components through collections, indexed from
 * 1 or by name without regard to case. Most tests load the shipped example through ExampleStore
 * and read it with the smart-pointer wrappers, which throw _com_error on failure. Error-path tests
 * call the raw interface methods instead and inspect the HRESULT and the thread's error
 * description. EnvGuard and TempDir give a test its own environment variables and files, and undo
 * them when it ends.
 */
#include "platform/ivicfg.h"
#include "platform/unicode.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Resolved from this source file's path at compile time: two directories up, then data/. The test
// binary therefore expects the source tree to be where it was built.
const fs::path kExampleStore =
    fs::path(__FILE__).parent_path().parent_path() / "data" / "IviConfigurationStore.xml";

std::string Utf8(const CComBSTR& b) {
    return b.ToUtf8();
}

// The description of the thread's error information (consumed), or "" when there is none.
std::string TakeErrorDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK)
        return "";
    CComBSTR text;
    EXPECT_EQ(info->GetDescription(&text), S_OK);
    return text.ToUtf8();
}

// Sets or unsets an environment variable for one test and restores it afterwards.
class EnvGuard {
public:
    // m_old stays empty when the variable was unset, so the destructor unsets it again instead of
    // leaving an empty value; unset and empty are tested as separate cases.
    EnvGuard(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name))
            m_old = old;
        Set(value);
    }
    ~EnvGuard() { Set(m_old ? m_old->c_str() : nullptr); }

private:
    void Set(const char* value) {
        if (value)
            setenv(m_name, value, 1);
        else
            unsetenv(m_name);
    }
    // Only the caller's pointer is stored, so the name must outlive the guard, as the string
    // literals passed in do.
    const char* m_name;
    std::optional<std::string> m_old;
};

// A private folder for store files written by a test.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "ivicfg_test_XXXXXX").string();
        // mkdtemp overwrites the XXXXXX in the buffer and creates a directory with a unique name,
        // so separate runs do not share files.
        m_path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of a destructor.
        fs::remove_all(m_path, ec);
    }
    // An existing file of the same name is truncated, so one name can be rewritten for each case.
    // Binary mode writes the bytes exactly as given.
    std::string Write(const std::string& name, const std::string& content) const {
        const fs::path file = m_path / name;
        std::ofstream(file, std::ios::binary) << content;
        return file.string();
    }
    const fs::path& Path() const { return m_path; }

private:
    fs::path m_path;
};

// EXPECT rather than ASSERT, because ASSERT needs a void function; if creation fails, the empty
// pointer makes later wrapper calls throw.
IviConfigStorePtr NewStore() {
    IviConfigStorePtr store;
    EXPECT_EQ(store.CreateInstance(), S_OK);
    return store;
}

// The wrapper throws _com_error if the example cannot be read, and that fails the calling test.
IviConfigStorePtr ExampleStore() {
    IviConfigStorePtr store = NewStore();
    store.Deserialize(kExampleStore.string());
    return store;
}

// The values of a settings structure's components as text, in order: "name:Type=value".
std::vector<std::string> Describe(const IviDataComponentCollectionPtr& components) {
    std::vector<std::string> out;
    // Collections are indexed from 1 through GetCount inclusive.
    for (LONG i = 1; i <= components.GetCount(); ++i) {
        IviDataComponentPtr c = components.GetItem(i);
        std::string line = Utf8(c.GetName()) + ":" + Utf8(c.GetType()) + "=";
        // Each component is tried with each typed wrapper in turn, and the first whose interface
        // query succeeds formats the value. std::to_string prints reals with six decimals (10.5
        // becomes "10.500000") and booleans as their VARIANT_BOOL number (-1 for true, 0 for
        // false).
        if (IviStringPtr s(c); s)
            line += Utf8(s.GetValue());
        else if (IviIntegerPtr n(c); n)
            line += std::to_string(n.GetValue());
        else if (IviRealPtr r(c); r)
            line += std::to_string(r.GetValue());
        else if (IviBooleanPtr b(c); b)
            line += std::to_string(b.GetValue());
        else if (IviAPIReferencePtr a(c); a)
            line += Utf8(a.GetValue());
        else if (IviStructurePtr st(c); st) {
            // A structure is described recursively, its children each followed by ";" inside
            // braces.
            line += "{";
            for (const std::string& inner : Describe(st.GetDataComponents()))
                line += inner + ";";
            line += "}";
        }
        out.push_back(line);
    }
    return out;
}

TEST(IviConfigStore, CreatedThroughTheClassTable) {
    CComPtr<IIviConfigStore> store;
    ASSERT_EQ(store.CoCreateInstance(CLSID_IviConfigStore), S_OK);
    ASSERT_TRUE(store);
    // The store must answer a query for IUnknown.
    CComQIPtr<IUnknown> unk(store.p);
    EXPECT_TRUE(unk);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(CLSID_IviConfigStore, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"IviConfigServer.IviConfigStore.1");
    CoTaskMemFree(progId);

    // No aggregation.
    IUnknown* outer = store.p;
    void* raw = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_IviConfigStore, outer, CLSCTX_ALL, IIviConfigStore::iid, &raw),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(raw, nullptr);
}

TEST(IviConfigStore, NewStoreIsEmpty) {
    IviConfigStorePtr store = NewStore();
    EXPECT_EQ(store.GetDriverSessions().GetCount(), 0);
    EXPECT_EQ(store.GetSoftwareModules().GetCount(), 0);
}

TEST(IviConfigStore, LocationsComeFromTheEnvironment) {
    IviConfigStorePtr store = NewStore();
    {
        // nullptr unsets both variables here, and the next block sets them to empty strings; both
        // cases must give the default master location and an empty process default.
        EnvGuard root("IVIROOTDIR", nullptr);
        EnvGuard process("IVI_CONFIG_STORE", nullptr);
        EXPECT_EQ(Utf8(store.GetMasterLocation()), "/opt/ivi/Data/IviConfigurationStore.xml");
        EXPECT_EQ(Utf8(store.GetProcessDefaultLocation()), "");
    }
    {
        EnvGuard root("IVIROOTDIR", "");
        EnvGuard process("IVI_CONFIG_STORE", "");
        EXPECT_EQ(Utf8(store.GetMasterLocation()), "/opt/ivi/Data/IviConfigurationStore.xml");
        EXPECT_EQ(Utf8(store.GetProcessDefaultLocation()), "");
    }
    {
        // The trailing slash on the root does not double the separator: "/srv/ivi/" gives
        // "/srv/ivi/Data/IviConfigurationStore.xml". The process default comes back as written,
        // spaces included.
        EnvGuard root("IVIROOTDIR", "/srv/ivi/");
        EnvGuard process("IVI_CONFIG_STORE", "/tmp/my store.xml");
        EXPECT_EQ(Utf8(store.GetMasterLocation()), "/srv/ivi/Data/IviConfigurationStore.xml");
        EXPECT_EQ(Utf8(store.GetProcessDefaultLocation()), "/tmp/my store.xml");
    }
}

// The lookup the driver makes: the process default, else the master location.
TEST(IviConfigStore, ProcessDefaultLocationFindsTheExample) {
    // The root points at a folder that does not exist, so only the process default can make the
    // load succeed.
    EnvGuard root("IVIROOTDIR", "/nonexistent-ivi-root");
    EnvGuard process("IVI_CONFIG_STORE", kExampleStore.c_str());
    IviConfigStorePtr store = NewStore();
    CComBSTR location = store.GetProcessDefaultLocation();
    if (location.Length() == 0)
        location = store.GetMasterLocation();
    store.Deserialize(location);
    EXPECT_EQ(store.GetDriverSessions().GetCount(), 2);
}

TEST(IviConfigStore, ExampleDriverSessionMyScope) {
    IviConfigStorePtr store = ExampleStore();
    IviDriverSessionCollectionPtr sessions = store.GetDriverSessions();
    ASSERT_EQ(sessions.GetCount(), 2);
    IviDriverSessionPtr s = sessions.GetItem(1);
    EXPECT_EQ(Utf8(s.GetName()), "MyScope");
    // Flags come back as VARIANT_BOOL: VARIANT_TRUE is -1 and VARIANT_FALSE is 0.
    EXPECT_EQ(s.GetCache(), VARIANT_FALSE);
    EXPECT_EQ(s.GetInterchangeCheck(), VARIANT_FALSE);
    EXPECT_EQ(s.GetQueryInstrStatus(), VARIANT_TRUE);
    EXPECT_EQ(s.GetRangeCheck(), VARIANT_FALSE);
    EXPECT_EQ(s.GetRecordCoercions(), VARIANT_FALSE);
    EXPECT_EQ(s.GetSimulate(), VARIANT_TRUE);
    EXPECT_EQ(Utf8(s.GetDriverSetup()), "Model=QT2024, TraceArray=false");

    IviHardwareAssetPtr asset = s.GetHardwareAsset();
    ASSERT_TRUE(asset);
    EXPECT_EQ(Utf8(asset.GetName()), "BenchScope");
    EXPECT_EQ(Utf8(asset.GetIOResourceDescriptor()), "TCPIP0::192.168.1.50::5025::SOCKET");

    IviSoftwareModulePtr module = s.GetSoftwareModule();
    ASSERT_TRUE(module);
    EXPECT_EQ(Utf8(module.GetName()), "QvTessarion");
    // The session's module is the store's module object, not a copy.
    EXPECT_EQ(module.GetInterfacePtr(), store.GetSoftwareModules().GetItem(1).GetInterfacePtr());

    IviVirtualNameCollectionPtr names = s.GetVirtualNames();
    ASSERT_EQ(names.GetCount(), 3);
    struct Range {
        LONG min, max, start;
    };
    struct Expected {
        const char* name;
        const char* mapTo;
        std::vector<Range> ranges;
    };
    // Entries follow the file's order; each range is min, max and starting physical index, and
    // "Probe" has no ranges at all.
    const Expected expected[] = {
        {"Chan", "CH", {{1, 4, 1}}},
        {"Probe", "Channel!!1", {}},
        {"Logic", "D", {{0, 1, 5}, {8, 8, 0}}},
    };
    for (LONG i = 1; i <= 3; ++i) {
        const Expected& e = expected[i - 1];
        IviVirtualNamePtr v = names.GetItem(i);
        EXPECT_EQ(Utf8(v.GetName()), e.name);
        EXPECT_EQ(Utf8(v.GetMapTo()), e.mapTo);
        IviVirtualRangeCollectionPtr ranges = v.GetVirtualRanges();
        ASSERT_EQ(ranges.GetCount(), static_cast<LONG>(e.ranges.size())) << e.name;
        for (LONG r = 1; r <= ranges.GetCount(); ++r) {
            IviVirtualRangePtr range = ranges.GetItem(r);
            EXPECT_EQ(range.GetMin(), e.ranges[r - 1].min);
            EXPECT_EQ(range.GetMax(), e.ranges[r - 1].max);
            EXPECT_EQ(range.GetStartingPhysicalIndex(), e.ranges[r - 1].start);
        }
    }

    IviDataComponentCollectionPtr components = s.GetDataComponents();
    ASSERT_EQ(components.GetCount(), 1);
    // GetItem returns the generic data component; building an IviStructurePtr from it queries for
    // the structure interface and stays empty if the component is not a structure.
    IviStructurePtr settings(components.GetItem("Configurable Initial Settings"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(Utf8(settings.GetType()), "Structure");
    // Booleans show as -1 or 0 and reals with six decimals, because Describe formats them with
    // std::to_string.
    EXPECT_EQ(Describe(settings.GetDataComponents()),
              (std::vector<std::string>{
                  "Model:String=QT2014",
                  "Averages:Integer=5",
                  "Probe Attenuation:Real=10.500000",
                  "Auto Setup:Boolean=-1",
                  "Label:String=Power rail, 3.3 V",
                  "Trigger Defaults:Structure={Level:Real=0.250000;Source:String=CH1;}",
                  "Class Driver:APIReference=IviScope",
              }));
}

TEST(IviConfigStore, ExampleSessionWithoutHardwareAssetTakesDefaults) {
    IviConfigStorePtr store = ExampleStore();
    IviDriverSessionPtr s = store.GetDriverSessions().GetItem("SimScope");
    EXPECT_EQ(Utf8(s.GetName()), "SimScope");
    // A session with no hardware asset yields an empty wrapper, which converts to false.
    EXPECT_FALSE(s.GetHardwareAsset());
    EXPECT_EQ(Utf8(s.GetSoftwareModule().GetName()), "QvTessarion");
    EXPECT_EQ(Utf8(s.GetDriverSetup()), "Model=QT1012");
    // Flags not written take the usual defaults.
    EXPECT_EQ(s.GetCache(), VARIANT_TRUE);
    EXPECT_EQ(s.GetInterchangeCheck(), VARIANT_FALSE);
    EXPECT_EQ(s.GetQueryInstrStatus(), VARIANT_FALSE);
    EXPECT_EQ(s.GetRangeCheck(), VARIANT_TRUE);
    EXPECT_EQ(s.GetRecordCoercions(), VARIANT_FALSE);
    EXPECT_EQ(s.GetSimulate(), VARIANT_TRUE);
    EXPECT_EQ(s.GetVirtualNames().GetCount(), 0);
    EXPECT_EQ(s.GetDataComponents().GetCount(), 0);
}

TEST(IviConfigStore, ExampleSoftwareModule) {
    IviConfigStorePtr store = ExampleStore();
    IviSoftwareModuleCollectionPtr modules = store.GetSoftwareModules();
    ASSERT_EQ(modules.GetCount(), 1);
    IviSoftwareModulePtr m = modules.GetItem("QvTessarion");
    IviPhysicalNameCollectionPtr physical = m.GetPhysicalNames();
    // Each expected rep-cap name is the text before "!!" in the matching physical name.
    ASSERT_EQ(physical.GetCount(), 5);
    const char* names[] = {"Channel!!CH1", "Channel!!CH2", "Channel!!CH3", "Channel!!CH4",
                           "DigitalChannel!!D0"};
    const char* repCaps[] = {"Channel", "Channel", "Channel", "Channel", "DigitalChannel"};
    for (LONG i = 1; i <= 5; ++i) {
        EXPECT_EQ(Utf8(physical.GetItem(i).GetName()), names[i - 1]);
        EXPECT_EQ(Utf8(physical.GetItem(i).GetRepCapName()), repCaps[i - 1]);
    }
    // A name lookup ignores case and returns the item with its stored spelling.
    EXPECT_EQ(Utf8(physical.GetItem("channel!!ch3").GetName()), "Channel!!CH3");
    IviStructurePtr settings(m.GetDataComponents().GetItem("Configurable Initial Settings"));
    ASSERT_TRUE(settings);
    EXPECT_EQ(Describe(settings.GetDataComponents()),
              (std::vector<std::string>{"Model:String=QT1012", "Averages:Integer=16"}));
}

TEST(IviConfigStore, TypedInterfacesFollowTheType) {
    IviConfigStorePtr store = ExampleStore();
    IviStructurePtr settings(
        store.GetDriverSessions().GetItem("MyScope").GetDataComponents().GetItem(
            "Configurable Initial Settings"));
    IviDataComponentCollectionPtr c = settings.GetDataComponents();
    IviDataComponentPtr averages = c.GetItem("Averages");
    // Each typed wrapper performs an interface query, and only the one matching the component's
    // Type succeeds.
    EXPECT_TRUE(IviIntegerPtr(averages));
    EXPECT_FALSE(IviStringPtr(averages));
    EXPECT_FALSE(IviRealPtr(averages));
    EXPECT_FALSE(IviStructurePtr(averages));
    // IUnknown identity holds across the typed interfaces.
    CComQIPtr<IUnknown> a(averages.GetInterfacePtr());
    CComQIPtr<IUnknown> b(IviIntegerPtr(averages).GetInterfacePtr());
    EXPECT_EQ(a.p, b.p);
    // A driver session is not a data component, so the structure query fails.
    EXPECT_FALSE(IviStructurePtr(store.GetDriverSessions().GetItem(1)));
}

TEST(IviConfigStore, ItemByIndexAndName) {
    IviConfigStorePtr store = ExampleStore();
    CComPtr<IIviDriverSessionCollection> sessions;
    // The raw interface is used so that get_Item's HRESULT can be checked without exceptions.
    ASSERT_EQ(store->get_DriverSessions(&sessions), S_OK);

    struct Case {
        CComVariant index;
        const char* name; // null: the lookup fails
        HRESULT hr;
    };
    // Integers of any width and whole reals select by 1-based position, while strings select by
    // name ignoring case but not trimming spaces. A position outside 1..2 gives
    // IVICONFIG_E_BAD_INDEX, an unmatched name IVICONFIG_E_NOT_FOUND, and a null IUnknown cannot
    // be converted at all.
    const Case cases[] = {
        {CComVariant(1), "MyScope", S_OK},
        {CComVariant(2), "SimScope", S_OK},
        {CComVariant(short{2}), "SimScope", S_OK},
        {CComVariant(2.0), "SimScope", S_OK},
        {CComVariant("MyScope"), "MyScope", S_OK},
        {CComVariant("myscope"), "MyScope", S_OK},
        {CComVariant("SIMSCOPE"), "SimScope", S_OK},
        {CComVariant(0), nullptr, IVICONFIG_E_BAD_INDEX},
        {CComVariant(3), nullptr, IVICONFIG_E_BAD_INDEX},
        {CComVariant(-1), nullptr, IVICONFIG_E_BAD_INDEX},
        {CComVariant("Nobody"), nullptr, IVICONFIG_E_NOT_FOUND},
        {CComVariant(""), nullptr, IVICONFIG_E_NOT_FOUND},
        {CComVariant(" MyScope"), nullptr, IVICONFIG_E_NOT_FOUND},
        {CComVariant(), nullptr, IVICONFIG_E_BAD_INDEX}, // empty converts to 0
        {CComVariant(static_cast<IUnknown*>(nullptr)), nullptr, DISP_E_TYPEMISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "vt " << c.index.vt << " expect " << c.name);
        // Clearing first makes sure that the description checked on failure comes from this call.
        SetErrorInfo(0, nullptr);
        CComPtr<IIviDriverSession> s;
        EXPECT_EQ(sessions->get_Item(c.index, &s), c.hr);
        if (c.name) {
            ASSERT_TRUE(s);
            CComBSTR name;
            ASSERT_EQ(s->get_Name(&name), S_OK);
            EXPECT_EQ(Utf8(name), c.name);
        } else {
            EXPECT_FALSE(s);
            // Every failing lookup must also leave a non-empty description on the thread.
            EXPECT_NE(TakeErrorDescription(), "");
        }
    }
    // A name passed by reference, as late-bound callers do.
    CComBSTR simName("SimScope");
    VARIANT byRef;
    VariantInit(&byRef);
    byRef.vt = VT_BYREF | VT_BSTR;
    // pbstrVal points into simName, which must outlive the call; get_Item has to follow the
    // VT_BYREF to reach the name.
    byRef.pbstrVal = &simName.m_str;
    CComPtr<IIviDriverSession> viaRef;
    ASSERT_EQ(sessions->get_Item(byRef, &viaRef), S_OK);
    CComBSTR refName;
    ASSERT_EQ(viaRef->get_Name(&refName), S_OK);
    EXPECT_EQ(Utf8(refName), "SimScope");
    // Ranges have no names.
    IviVirtualRangeCollectionPtr ranges =
        store.GetDriverSessions().GetItem(1).GetVirtualNames().GetItem("Chan").GetVirtualRanges();
    // An empty name on a collection whose items have no names makes the wrapper throw.
    EXPECT_THROW(ranges.GetItem(""), _com_error);
}

TEST(IviConfigStore, MissingItemThrowsWithErrorInfo) {
    IviConfigStorePtr store = ExampleStore();
    SetErrorInfo(0, nullptr);
    try {
        store.GetSoftwareModules().GetItem("NoSuchDriver");
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), IVICONFIG_E_NOT_FOUND);
        // The description quotes the name that was asked for.
        EXPECT_NE(e.Description().find("'NoSuchDriver'"), std::string::npos) << e.Description();
        // The information stays on the thread for the code that catches.
        CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK);
        CComBSTR source;
        ASSERT_EQ(info->GetSource(&source), S_OK);
        EXPECT_EQ(Utf8(source), "IviConfigServer.IviConfigStore.1");
        GUID guid{};
        ASSERT_EQ(info->GetGUID(&guid), S_OK);
        // The GUID names the interface that raised the error, the software module collection, not
        // the store itself.
        EXPECT_EQ(guid, IIviSoftwareModuleCollection::iid);
    }
}

TEST(IviConfigStore, GetDriverSessionResolvesLogicalNames) {
    IviConfigStorePtr store = ExampleStore();
    // A logical name resolves to its session regardless of case, and session names are accepted
    // directly as well.
    EXPECT_EQ(Utf8(store.GetDriverSession("Scope").GetName()), "MyScope");
    EXPECT_EQ(Utf8(store.GetDriverSession("scope").GetName()), "MyScope");
    EXPECT_EQ(Utf8(store.GetDriverSession("MyScope").GetName()), "MyScope");
    EXPECT_EQ(Utf8(store.GetDriverSession("SimScope").GetName()), "SimScope");
    SetErrorInfo(0, nullptr);
    CComPtr<IIviDriverSession> none;
    EXPECT_EQ(store->GetDriverSession(CComBSTR("TCPIP0::10.0.0.1::INSTR"), &none),
              IVICONFIG_E_NOT_FOUND);
    EXPECT_FALSE(none);
    EXPECT_NE(TakeErrorDescription().find("TCPIP0::10.0.0.1::INSTR"), std::string::npos);
    // A null name is treated as an unknown name, not as a pointer error.
    EXPECT_EQ(store->GetDriverSession(nullptr, &none), IVICONFIG_E_NOT_FOUND);
}

TEST(IviConfigStore, NullArgumentsAndNullWrappers) {
    IviConfigStorePtr store = ExampleStore();
    // Null out-parameters give E_POINTER on the store and on a session alike.
    EXPECT_EQ(store->get_DriverSessions(nullptr), E_POINTER);
    EXPECT_EQ(store->get_MasterLocation(nullptr), E_POINTER);
    EXPECT_EQ(store->GetDriverSession(CComBSTR("MyScope"), nullptr), E_POINTER);
    CComPtr<IIviDriverSession> s;
    ASSERT_EQ(store->GetDriverSession(CComBSTR("MyScope"), &s), S_OK);
    EXPECT_EQ(s->get_Cache(nullptr), E_POINTER);
    EXPECT_EQ(s->get_HardwareAsset(nullptr), E_POINTER);

    // A default-constructed wrapper holds no interface; a call through it throws _com_error
    // carrying E_POINTER.
    IviDriverSessionPtr empty;
    try {
        empty.GetName();
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), E_POINTER);
    }
    EXPECT_THROW(IviStringPtr().GetValue(), _com_error);
}

TEST(IviConfigStore, MissingFileIsAClearFailure) {
    TempDir dir;
    IviConfigStorePtr store = NewStore();
    // This path lies inside a fresh temporary folder and is never created, so it surely does not
    // exist.
    const std::string missing = (dir.Path() / "Data" / "IviConfigurationStore.xml").string();
    SetErrorInfo(0, nullptr);
    EXPECT_EQ(store->Deserialize(CComBSTR(missing)), IVICONFIG_E_FILE_NOT_FOUND);
    std::string text = TakeErrorDescription();
    EXPECT_NE(text.find(missing), std::string::npos) << text;
    EXPECT_NE(text.find("does not exist"), std::string::npos) << text;

    try {
        // The throwing wrapper form puts the path into what().
        store.Deserialize(missing);
        FAIL() << "no exception";
    } catch (const _com_error& e) {
        EXPECT_EQ(e.Error(), IVICONFIG_E_FILE_NOT_FOUND);
        EXPECT_NE(std::string(e.what()).find(missing), std::string::npos);
    }

    // A folder is not a store file; no location at all is an argument error.
    EXPECT_EQ(store->Deserialize(CComBSTR(dir.Path().string())), IVICONFIG_E_READ_FAILED);
    EXPECT_EQ(store->Deserialize(nullptr), E_INVALIDARG);
    // An empty location is treated the same as a null one.
    EXPECT_EQ(store->Deserialize(CComBSTR("")), E_INVALIDARG);
    // A path with an embedded NUL would otherwise open a different file.
    const std::u16string withNul = Utf8ToUtf16(kExampleStore.string()) + u'\0' + u"x";
    EXPECT_EQ(store->Deserialize(CComBSTR(std::u16string_view(withNul))), E_INVALIDARG);
    // After all these failed reads the new store is still empty.
    EXPECT_EQ(store.GetDriverSessions().GetCount(), 0);
}

TEST(IviConfigStore, MalformedStoresFailCleanly) {
    // head and tail wrap a fragment in a root element. session, setting and range place the
    // fragment at deeper levels, so each case carries exactly one fault.
    const std::string head = "<?xml version=\"1.0\"?>\n<IviConfigurationStore>\n";
    const std::string tail = "</IviConfigurationStore>\n";
    auto session = [&](const std::string& inner) {
        return head + "<DriverSessions><DriverSession><Name>S</Name>" + inner +
               "</DriverSession></DriverSessions>\n" + tail;
    };
    auto setting = [&](const std::string& inner) {
        return session("<DataComponents><DataComponent>" + inner +
                       "</DataComponent></DataComponents>");
    };
    auto range = [&](const std::string& inner) {
        return session("<VirtualNames><VirtualName><Name>V</Name><MapTo>P</MapTo><VirtualRanges>"
                       "<VirtualRange>" +
                       inner + "</VirtualRange></VirtualRanges></VirtualName></VirtualNames>");
    };
    struct Case {
        std::string xml;
        const char* expected; // part of the error description
    };
    const Case cases[] = {
        {"", "not well-formed XML"},
        {"<IviConfigurationStore>", "not well-formed XML"},
        {head + "<DriverSessions>\n<DriverSession>\n</DriverSessions>" + tail,
         "not well-formed XML: line 5: Start-end tags mismatch"},
        {"<Store/>", "the root element must be <IviConfigurationStore>"},
        {head + "<Sessions/>" + tail, "line 3: unknown element <Sessions>"},
        {head + "<DriverSessions/><DriverSessions/>" + tail, "duplicate element <DriverSessions>"},
        {head + "stray" + tail, "unexpected text in <IviConfigurationStore>"},
        {head + "<DriverSessions><Session/></DriverSessions>" + tail,
         "unexpected element <Session> in <DriverSessions>"},
        {head + "<DriverSessions><DriverSession/></DriverSessions>" + tail,
         "<DriverSession> lacks <Name>"},
        {session("<Name>T</Name>"), "duplicate element <Name>"},
        {head + "<DriverSessions><DriverSession><Name></Name></DriverSession></DriverSessions>" +
             tail,
         "empty <Name>"},
        {session("<Simulate>yes</Simulate>"), "<Simulate> must be true or false, not 'yes'"},
        {session("<Simualte>true</Simualte>"), "unknown element <Simualte> in <DriverSession>"},
        {session("<DriverSetup><Model/></DriverSetup>"), "<DriverSetup> holds text, not elements"},
        {session("<HardwareAsset>Nowhere</HardwareAsset>"), "no hardware asset named 'Nowhere'"},
        {session("<SoftwareModule>Nothing</SoftwareModule>"), "no software module named 'Nothing'"},
        {head +
             "<DriverSessions><DriverSession><Name>A</Name></DriverSession>"
             "<DriverSession><Name>a</Name></DriverSession></DriverSessions>" +
             tail,
         "duplicate driver session name 'a'"},
        {head + "<LogicalNames><LogicalName><Name>L</Name><Session>X</Session></LogicalName>" +
             "</LogicalNames>" + tail,
         "no driver session named 'X'"},
        {range("<Min>1</Min><Max>4</Max>"), "<VirtualRange> lacks <StartingPhysicalIndex>"},
        {range("<Min>5</Min><Max>4</Max><StartingPhysicalIndex>1</StartingPhysicalIndex>"),
         "<Min> is greater than <Max>"},
        {range("<Min>1</Min><Max>x</Max><StartingPhysicalIndex>1</StartingPhysicalIndex>"),
         "<Max> must be a 32-bit integer, not 'x'"},
        {range("<Min>1</Min><Max>4294967296</Max><StartingPhysicalIndex>1</"
               "StartingPhysicalIndex>"),
         "must be a 32-bit integer"},
        {range("<Min>0</Min><Max>2147483647</Max><StartingPhysicalIndex>1</"
               "StartingPhysicalIndex>"),
         "exceed the 32-bit range"},
        {setting("<Name>N</Name><Type>Complex</Type><Value>1</Value>"),
         "unknown data component type 'Complex'"},
        {setting("<Name>N</Name><Type>Integer</Type>"), "the data component 'N' lacks <Value>"},
        {setting("<Name>N</Name><Type>Integer</Type><Value>1.5</Value>"),
         "<Value> must be a 32-bit integer, not '1.5'"},
        {setting("<Name>N</Name><Type>Real</Type><Value>ten</Value>"),
         "<Value> must be a finite real number, not 'ten'"},
        {setting("<Name>N</Name><Type>Real</Type><Value>inf</Value>"),
         "must be a finite real number"},
        {setting("<Name>N</Name><Type>Real</Type><Value>1e999</Value>"),
         "must be a finite real number"},
        {setting("<Name>N</Name><Type>Structure</Type><Value>1</Value>"),
         "a Structure holds <DataComponents>, not <Value>"},
        {setting("<Name>N</Name><Type>String</Type><Value>x</Value><DataComponents/>"),
         "only a Structure holds <DataComponents>"},
    };
    // The outer structure from setting plus 40 inner ones makes 41 nested levels, beyond the limit
    // of 32.
    std::string deep = "<Name>N</Name><Type>Structure</Type><DataComponents>";
    for (int i = 0; i < 40; ++i)
        deep += "<DataComponent><Name>N</Name><Type>Structure</Type><DataComponents>";
    for (int i = 0; i < 40; ++i)
        deep += "</DataComponents></DataComponent>";
    deep += "</DataComponents>";

    TempDir dir;
    // Starting from the example store lets the final checks show that failed reads keep the
    // earlier contents.
    IviConfigStorePtr store = ExampleStore();
    std::vector<Case> all(std::begin(cases), std::end(cases));
    all.push_back({setting(deep), "structures are nested more than 32 deep"});
    for (const Case& c : all) {
        SCOPED_TRACE(c.xml);
        // Each case overwrites the same file, so the path in every description is the same.
        const std::string path = dir.Write("store.xml", c.xml);
        SetErrorInfo(0, nullptr);
        EXPECT_EQ(store->Deserialize(CComBSTR(path)), IVICONFIG_E_INVALID_STORE);
        const std::string text = TakeErrorDescription();
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // The description must also name the file.
        EXPECT_NE(text.find(path), std::string::npos) << text;
    }
    // A failed read leaves the earlier contents in place.
    EXPECT_EQ(store.GetDriverSessions().GetCount(), 2);
    EXPECT_EQ(Utf8(store.GetDriverSession("Scope").GetName()), "MyScope");
}

TEST(IviConfigStore, TextIsKeptAsWrittenAndNumbersAreTrimmed) {
    TempDir dir;
    // Text values keep their surrounding spaces, comments are dropped, entities are decoded and
    // CDATA is kept literally. Booleans and type names ignore case, booleans also accept 1 and 0,
    // and numbers are trimmed and may carry a '+'. In DriverSetup, removing the comment leaves two
    // spaces before the comma.
    const std::string path = dir.Write(
        "store.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<IviConfigurationStore><!-- comment -->\n"
        "<DriverSessions><DriverSession>\n"
        "  <Name>  Spaced  </Name>\n"
        "  <DriverSetup> Model = QT1 <!-- c --> , Trace=&quot;x&amp;y&quot; </DriverSetup>\n"
        "  <Cache> FALSE </Cache><Simulate>1</Simulate><RangeCheck>0</RangeCheck>\n"
        "  <DataComponents><DataComponent><Name>CIS</Name><Type> structure </Type>\n"
        "    <DataComponents>\n"
        "      <DataComponent><Name> model </Name><Type>STRING</Type>"
        "<Value><![CDATA[A<B]]></Value></DataComponent>\n"
        "      <DataComponent><Name>n</Name><Type>integer</Type><Value> +42 </Value>"
        "</DataComponent>\n"
        "      <DataComponent><Name>r</Name><Type>Real</Type><Value>\n-2.5e-3\n</Value>"
        "</DataComponent>\n"
        "      <DataComponent><Name>b</Name><Type>boolean</Type><Value>False</Value>"
        "</DataComponent>\n"
        "      <DataComponent><Name>u</Name><Type>String</Type><Value>\xC3\xA9t\xC3\xA9</Value>"
        "</DataComponent>\n"
        "      <DataComponent><Name>e</Name><Type>String</Type><Value/></DataComponent>\n"
        "    </DataComponents></DataComponent></DataComponents>\n"
        "</DriverSession></DriverSessions></IviConfigurationStore>\n");
    IviConfigStorePtr store = NewStore();
    store.Deserialize(path);
    IviDriverSessionPtr s = store.GetDriverSessions().GetItem(1);
    EXPECT_EQ(Utf8(s.GetName()), "  Spaced  ");
    EXPECT_EQ(Utf8(s.GetDriverSetup()), " Model = QT1  , Trace=\"x&y\" ");
    EXPECT_EQ(s.GetCache(), VARIANT_FALSE);
    EXPECT_EQ(s.GetSimulate(), VARIANT_TRUE);
    EXPECT_EQ(s.GetRangeCheck(), VARIANT_FALSE);
    // "cis" finds the component stored as "CIS".
    IviStructurePtr cis(s.GetDataComponents().GetItem("cis"));
    ASSERT_TRUE(cis);
    EXPECT_EQ(Describe(cis.GetDataComponents()),
              (std::vector<std::string>{" model :String=A<B", "n:Integer=42", "r:Real=-0.002500",
                                        "b:Boolean=0", "u:String=\xC3\xA9t\xC3\xA9", "e:String="}));
}

TEST(IviConfigStore, RealsIgnoreTheProcessLocale) {
    // A copy is kept because the string setlocale returns can be overwritten by the next setlocale
    // call.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    // This locale uses a comma as the decimal separator, so parsing that follows it would misread
    // the example's reals.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8"))
        GTEST_SKIP() << "de_DE.UTF-8 locale not installed";
    IviConfigStorePtr store = NewStore();
    bool ok = true;
    try {
        store.Deserialize(kExampleStore.string());
    } catch (const _com_error&) {
        ok = false;
    }
    // The locale is restored before asserting, and the exception is caught rather than left to
    // propagate, so that a failure cannot leave the locale changed for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(ok);
    IviStructurePtr cis(store.GetDriverSession("MyScope").GetDataComponents().GetItem(
        "Configurable Initial Settings"));
    EXPECT_EQ(IviRealPtr(cis.GetDataComponents().GetItem("Probe Attenuation")).GetValue(), 10.5);
}

TEST(IviConfigStore, DeserializeReplacesTheContents) {
    TempDir dir;
    const std::string other =
        dir.Write("other.xml", "<IviConfigurationStore><SoftwareModules><SoftwareModule>"
                               "<Name>Other</Name></SoftwareModule></SoftwareModules>"
                               "</IviConfigurationStore>");
    IviConfigStorePtr store = ExampleStore();
    // Objects handed out before stay valid after the store is read again.
    IviDriverSessionPtr kept = store.GetDriverSession("MyScope");
    store.Deserialize(other);
    EXPECT_EQ(store.GetDriverSessions().GetCount(), 0);
    ASSERT_EQ(store.GetSoftwareModules().GetCount(), 1);
    EXPECT_EQ(Utf8(store.GetSoftwareModules().GetItem(1).GetName()), "Other");
    EXPECT_EQ(store.GetSoftwareModules().GetItem(1).GetPhysicalNames().GetCount(), 0);
    EXPECT_EQ(store.GetSoftwareModules().GetItem(1).GetDataComponents().GetCount(), 0);
    // The logical name "Scope" belonged to the old contents, so resolving it now throws.
    EXPECT_THROW(store.GetDriverSession("Scope"), _com_error);
    EXPECT_EQ(Utf8(kept.GetHardwareAsset().GetIOResourceDescriptor()),
              "TCPIP0::192.168.1.50::5025::SOCKET");
}

// The documentation shows the shipped example verbatim.
TEST(IviConfigStore, DocumentedExampleIsTheShippedOne) {
    auto slurp = [](const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        // Reads the whole file as raw bytes; a file that cannot be opened gives an empty string.
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string doc =
        slurp(kExampleStore.parent_path().parent_path().parent_path() / "docs" / "CONFIG_STORE.md");
    const std::string example = slurp(kExampleStore);
    ASSERT_FALSE(example.empty());
    const std::size_t start = doc.find("```xml\n");
    ASSERT_NE(start, std::string::npos);
    // 7 is the length of the opening fence "```xml\n"; the text up to the next fence must equal
    // the example byte for byte.
    const std::size_t body = start + 7;
    EXPECT_EQ(doc.substr(body, doc.find("```", body) - body), example);
}

} // namespace
