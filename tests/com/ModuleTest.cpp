// The COM module in the process: self-registration against a temporary registry, the class
// objects, the lock count over object lifetimes, the module's failed state, and a driver that
// its client lets go of without closing it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "com/DllExports.h"
#include "com/Module.h"
#include "com/QuorvelTessarionObject.h"
#include "platform/atlcomcli.h"
#include "platform/unicode.h"
#include "qvtessarion/Interfaces.h"
#include "resources/Guids.h"
#include "support/RegistryTestSupport.h"

namespace qv::test {
namespace {

// Tests the in-process COM module through its exported entry points: registration and
// unregistration against a temporary registry per test, class object lookup, the module lock count
// as drivers and channels come and go, and the refusal of every entry point once the module is
// marked failed. Each test gets a fresh ScopedRegistry and has the IVI configuration variables
// pointed at paths that do not exist. Expected registry content is built as indented text in the
// form DumpHive prints, so one string comparison checks a whole hive. TearDown clears the
// process-wide per-user switch and requires that nothing still holds a module lock.
const CStringA kChannels = "QuorvelTessarionChannel";

// Reads the whole file as bytes. A file that cannot be opened gives an empty string. Tests use it
// to compare the raw hive file before and after a call.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Gives the description from the thread's error information, or an empty string when none is set.
// It is streamed into assertion messages so a failed HRESULT shows its reason.
std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    (void)info->GetDescription(&text);
    std::string out = BstrToUtf8(text);
    SysFreeString(text);
    return out;
}

// The ProgID keys and the class key that one class script writes.
struct ClassRow {
    CLSID clsid;
    const char* progId;
    // Becomes the default value of both ProgID keys and of the class key.
    const char* description;
};

// Index 0 must stay the driver class, because ExpectedRegistration picks rows by index to match
// the order the registration writes them in.
const ClassRow kClasses[] = {
    {CLSID_QuorvelTessarion, "QuorvelTessarion.QuorvelTessarion", "QuorvelTessarion Class"},
    {CLSID_QuorvelTessarionChannel, "QuorvelTessarion.QuorvelTessarionChan",
     "QuorvelTessarionChannel Class"},
    {CLSID_QuorvelTessarionDigitalChannel, "QuorvelTessarion.QvTessarionDigChan",
     "QuorvelTessarionDigitalChannel Class"},
};

// Builds the two top-level ProgID keys for a class, unindented because they sit directly under the
// classes root. For row 0, it yields "QuorvelTessarion.QuorvelTessarion.1" and then
// "QuorvelTessarion.QuorvelTessarion", whose CurVer points back to the ".1" key. Both keys carry
// the description and the CLSID.
std::string ProgIdKeys(const ClassRow& c) {
    const std::string clsid = GuidToString(c.clsid);
    const std::string progId = c.progId;
    return progId + ".1\n" +                     //
           "  @ = \"" + c.description + "\"\n" + //
           "  CLSID\n" +                         //
           "    @ = \"" + clsid + "\"\n" +       //
           progId + "\n" +                       //
           "  @ = \"" + c.description + "\"\n" + //
           "  CLSID\n" +                         //
           "    @ = \"" + clsid + "\"\n" +       //
           "  CurVer\n" +                        //
           "    @ = \"" + progId + ".1\"\n";
}

// Builds one class's entry, indented by two because the caller emits the shared CLSID header above
// it. InprocServer32 holds the loaded module's own path, so the expected text depends on where the
// test binary finds the module.
std::string ClassKey(const ClassRow& c) {
    const std::string progId = c.progId;
    return "  " + GuidToString(c.clsid) + "\n" +                              //
           "    @ = \"" + c.description + "\"\n" +                            //
           "    AppID = \"" + GuidToString(APPID_QuorvelTessarion) + "\"\n" + //
           "    ProgID\n" +                                                   //
           "      @ = \"" + progId + ".1\"\n" +                               //
           "    VersionIndependentProgID\n" +                                 //
           "      @ = \"" + progId + "\"\n" +                                 //
           "    InprocServer32\n" +                                           //
           "      @ = \"" + g_module.GetModuleFileName() + "\"\n" +           //
           "      ThreadingModel = \"Both\"\n" +                              //
           "    TypeLib\n" +                                                  //
           "      @ = \"" + GuidToString(LIBID_QuorvelTessarionLib) + "\"\n";
}

// What DllRegisterServer writes under the classes key, in the order it writes it.
std::string ExpectedRegistration() {
    const std::string appId = GuidToString(APPID_QuorvelTessarion);
    const std::string libId = GuidToString(LIBID_QuorvelTessarionLib);
    // The AppID key carries the library name, and a key named after the DLL points back to the
    // same AppID.
    std::string tree = "AppID\n"
                       "  " +
                       appId +
                       "\n"
                       "    @ = \"QuorvelTessarionLib\"\n"
                       "  QvTessarion.dll\n"
                       "    AppID = \"" +
                       appId + "\"\n";
    // The CLSID header is written once and is followed by all three class keys. Only the first
    // class's ProgIDs precede it.
    tree += ProgIdKeys(kClasses[0]) + "CLSID\n" + ClassKey(kClasses[0]) + ClassKey(kClasses[1]) +
            ClassKey(kClasses[2]);
    // The CLSID key comes with the first class; the other classes' ProgIDs follow it.
    tree += ProgIdKeys(kClasses[1]) + ProgIdKeys(kClasses[2]);
    // HELPDIR is the folder holding the module.
    const std::string folder =
        std::filesystem::path(g_module.GetModuleFileName()).parent_path().string();
    // The type library is registered as version 1.2 with locale 0 under the linux64 platform key,
    // and that key points at the module path.
    tree += "TypeLib\n"
            "  " +
            libId +
            "\n"
            "    1.2\n"
            "      @ = \"IVI QuorvelTessarion 1.2 Type Library\"\n"
            "      FLAGS\n"
            "        @ = \"0\"\n"
            "      HELPDIR\n"
            "        @ = \"" +
            folder +
            "\"\n"
            "      0\n"
            "        linux64\n"
            "          @ = \"" +
            g_module.GetModuleFileName() +
            "\"\n"
            "Interface\n";
    // One entry per type-library interface, in GetTypeLib's order. The registration must write
    // them in that same order for the comparison to match.
    for (const auto& [iid, name] : CQuorvelTessarionModule::GetTypeLib().interfaces)
        tree += "  " + GuidToString(iid) + "\n" + //
                "    @ = \"" + name + "\"\n" +    //
                "    TypeLib\n" +                 //
                "      @ = \"" + libId + "\"\n" + //
                "      Version = \"1.2\"\n";
    return tree;
}

// Initialize must find no configuration store of the machine running the tests.
class NoConfigStore {
public:
    // Saves the current values before overwriting them, so the destructor can put back exactly
    // what the environment had.
    NoConfigStore() {
        Save("IVI_CONFIG_STORE", m_store);
        Save("IVIROOTDIR", m_root);
        setenv("IVI_CONFIG_STORE", "/nonexistent/qv-test-store.xml", 1);
        setenv("IVIROOTDIR", "/nonexistent/qv-test-ivi-root", 1);
    }
    ~NoConfigStore() {
        Restore("IVI_CONFIG_STORE", m_store);
        Restore("IVIROOTDIR", m_root);
    }

private:
    // An unset variable leaves slot empty, so Restore unsets it instead of setting it to an empty
    // string.
    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            setenv(name, slot->c_str(), 1);
        else
            unsetenv(name);
    }
    std::optional<std::string> m_store, m_root;
};

// Members are built in order, registry then noStore, and destroyed in reverse. TearDown runs
// before either is destroyed. g_module is process-wide, so the per-user switch is reset here, or
// one test's DllInstall would redirect the next test's registration.
class ModuleTest : public ::testing::Test {
protected:
    void TearDown() override {
        g_module.SetPerUserRegistration(false);
        EXPECT_EQ(g_module.GetLockCount(), 0);
    }
    ScopedRegistry registry;
    NoConfigStore noStore;
};

TEST_F(ModuleTest, TheTypeLibraryDescribesTheDriversOwnInterfaces) {
    const TYPELIBATTRIBUTES& lib = CQuorvelTessarionModule::GetTypeLib();
    EXPECT_EQ(lib.libid, LIBID_QuorvelTessarionLib);
    EXPECT_STREQ(lib.name, "IVI QuorvelTessarion 1.2 Type Library");
    // The root, its 22 sub-interfaces and the 3 of the channel objects; no IVI interface.
    ASSERT_EQ(lib.interfaces.size(), 26u);
    EXPECT_EQ(lib.interfaces[0].iid, IID_IQuorvelTessarion);
    // Every name must begin with the 17-character prefix. A shorter name yields a shorter view and
    // fails the comparison.
    for (const TYPELIBINTERFACE& itf : lib.interfaces)
        EXPECT_EQ(std::string_view(itf.name).substr(0, 17), "IQuorvelTessarion") << itf.name;
}

TEST_F(ModuleTest, RegistrationWritesTheScriptsKeyTrees) {
    ASSERT_EQ(DllRegisterServer(), S_OK) << ErrorDescription();
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), ExpectedRegistration());
    // Machine registration must not create the per-user hive file at all.
    EXPECT_FALSE(std::filesystem::exists(registry.UserPath()));
    // A second registration is the same registration.
    const std::string first = ReadFile(registry.MachinePath());
    ASSERT_EQ(DllRegisterServer(), S_OK);
    EXPECT_EQ(ReadFile(registry.MachinePath()), first);
}

TEST_F(ModuleTest, UnregistrationLeavesAppIdClsidAndOthersEntries) {
    ASSERT_EQ(DllRegisterServer(), S_OK) << ErrorDescription();
    {
        // Keys that belong to other servers are planted and committed first, so unregistration has
        // to tell them apart from the module's own keys.
        CRegistryTransaction transaction;
        ASSERT_EQ(transaction.Begin(RegHive::LocalMachine), S_OK);
        ASSERT_EQ(transaction.Root().CreateKey(
                      RegClassesPath("CLSID\\{00000000-0000-0000-0000-0000000000AA}"), nullptr),
                  S_OK);
        ASSERT_EQ(transaction.Root().CreateKey(RegClassesPath("AppID\\Other.dll"), nullptr), S_OK);
        ASSERT_EQ(transaction.Commit(), S_OK);
    }
    ASSERT_EQ(DllUnregisterServer(), S_OK) << ErrorDescription();
    // The four top-level keys stay even when empty. Only the module's own subkeys go, and the
    // foreign CLSID and AppID entries survive.
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "AppID\n"
                                               "  Other.dll\n"
                                               "CLSID\n"
                                               "  {00000000-0000-0000-0000-0000000000AA}\n"
                                               "TypeLib\n"
                                               "Interface\n");
    // Nothing left to remove: still a success.
    EXPECT_EQ(DllUnregisterServer(), S_OK);
}

TEST_F(ModuleTest, DllInstallRegistersPerUserOnlyForTheWordUser) {
    struct Case {
        const char16_t* commandLine;
        bool perUser;
    };
    // Only a case-insensitive full match of "user" selects per-user. A longer word, a prefix, an
    // empty string and null all fall back to the machine hive.
    const Case cases[] = {
        {u"user", true}, {u"USER", true}, {u"uSeR", true},  {u"userx", false},
        {u"use", false}, {u"", false},    {nullptr, false},
    };
    for (const Case& c : cases) {
        // A nested registry per case, so both hives start empty and the untouched hive can be
        // checked for an empty dump.
        ScopedRegistry fresh;
        const std::string name = c.commandLine ? Utf16ToUtf8(c.commandLine) : "(null)";
        SCOPED_TRACE(name);
        // Reset before each case because a per-user install leaves the switch on for the process.
        g_module.SetPerUserRegistration(false);
        ASSERT_EQ(DllInstall(TRUE, c.commandLine), S_OK) << ErrorDescription();
        const RegHive written = c.perUser ? RegHive::CurrentUser : RegHive::LocalMachine;
        const RegHive untouched = c.perUser ? RegHive::LocalMachine : RegHive::CurrentUser;
        EXPECT_EQ(DumpHive(written), ExpectedRegistration());
        EXPECT_EQ(DumpHive(untouched), "");
        // Uninstalling with the same command line takes it all away again.
        ASSERT_EQ(DllInstall(FALSE, c.commandLine), S_OK) << ErrorDescription();
        // After the uninstall, only the four empty root keys remain in the written hive.
        EXPECT_EQ(DumpHive(written), "AppID\nCLSID\nTypeLib\nInterface\n");
    }
}

TEST_F(ModuleTest, TheUserSwitchLastsForTheProcess) {
    ASSERT_EQ(DllInstall(TRUE, u"user"), S_OK);
    // The switch set by DllInstall still applies to a plain DllRegisterServer, so the machine hive
    // file is never created.
    ASSERT_EQ(DllRegisterServer(), S_OK); // still per user
    ASSERT_EQ(DllUnregisterServer(), S_OK);
    EXPECT_FALSE(std::filesystem::exists(registry.MachinePath()));
    EXPECT_EQ(DumpHive(RegHive::CurrentUser), "AppID\nCLSID\nTypeLib\nInterface\n");
}

TEST_F(ModuleTest, AFailedInstallReturnsTheRegistrationsFailure) {
    const std::string damaged = "not a registry\n";
    // Garbage in the machine hive file makes the install fail when it loads the hive. A null
    // command line targets the machine hive.
    std::ofstream(registry.MachinePath()) << damaged;
    (void)SetErrorInfo(0, nullptr);
    EXPECT_EQ(DllInstall(TRUE, nullptr), HRESULT_FROM_WIN32(1009));
    EXPECT_NE(ErrorDescription().find("is damaged"), std::string::npos);
    // The failed install must not overwrite the damaged file.
    EXPECT_EQ(ReadFile(registry.MachinePath()), damaged);
}

TEST_F(ModuleTest, ScriptsSeeTheModulePathQuotedAndBounded) {
    CRegObject registrar;
    // The apostrophe tests that the path reaches the registry unchanged through both the %MODULE%
    // and the %Module_Raw% replacements.
    ASSERT_EQ(CQuorvelTessarionModule::AddModuleReplacements(registrar, "/opt/it's/lib.so"), S_OK);
    ASSERT_EQ(registrar.StringRegister("HKCR { K = s '%MODULE%' { val R = s '%Module_Raw%' } }"),
              S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "K\n"
                                               "  @ = \"/opt/it's/lib.so\"\n"
                                               "  R = \"/opt/it's/lib.so\"\n");
    // The boundary: a path of PATH_MAX characters ("/" plus PATH_MAX - 1) is refused, while one of
    // PATH_MAX - 1 characters is accepted.
    EXPECT_EQ(CQuorvelTessarionModule::AddModuleReplacements(registrar,
                                                             "/" + std::string(PATH_MAX - 1, 'x')),
              HRESULT_INSUFFICIENT_BUFFER);
    EXPECT_EQ(CQuorvelTessarionModule::AddModuleReplacements(registrar,
                                                             "/" + std::string(PATH_MAX - 2, 'x')),
              S_OK);
}

TEST_F(ModuleTest, OnlyTheDriverClassHasAClassObject) {
    // Starts non-null to prove that a failed lookup clears the out pointer.
    void* object = reinterpret_cast<void*>(1);
    // The channel classes have no class object, and a LIBID is not a class at all.
    for (const CLSID& clsid : {CLSID_QuorvelTessarionChannel, CLSID_QuorvelTessarionDigitalChannel,
                               LIBID_QuorvelTessarionLib}) {
        EXPECT_EQ(DllGetClassObject(clsid, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
        EXPECT_EQ(object, nullptr);
    }
    EXPECT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IID_IClassFactory, nullptr), E_POINTER);
    CComPtr<IClassFactory> factory, again;
    ASSERT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    ASSERT_EQ(
        DllGetClassObject(CLSID_QuorvelTessarion, IID_IUnknown, reinterpret_cast<void**>(&again)),
        S_OK);
    // Both lookups return the same class object, compared through IUnknown.
    EXPECT_EQ(static_cast<IUnknown*>(factory.p), static_cast<IUnknown*>(again.p)); // kept
    // The class object does not expose the driver's own interfaces.
    EXPECT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IIviDriverOperation::iid, &object),
              E_NOINTERFACE);

    CComPtr<IIviDriverOperation> operation;
    ASSERT_EQ(factory->CreateInstance(nullptr, IIviDriverOperation::iid,
                                      reinterpret_cast<void**>(&operation)),
              S_OK);
    // A new object is not initialized.
    VARIANT_BOOL simulate = VARIANT_TRUE;
    // A call on an object that was never initialized fails with the driver's own HRESULT.
    EXPECT_EQ(operation->get_Simulate(&simulate), MakeHResult(0x8004701Du));
    CComPtr<IUnknown> inner;
    // Any non-null outer unknown is refused with CLASS_E_NOAGGREGATION, and the out pointer is
    // left null.
    EXPECT_EQ(factory->CreateInstance(operation, IIviDriverOperation::iid,
                                      reinterpret_cast<void**>(&inner)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(inner, nullptr);
}

TEST_F(ModuleTest, LockCountFollowsObjectsAndServerLocks) {
    EXPECT_EQ(g_module.GetLockCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IID_IClassFactory,
                                reinterpret_cast<void**>(&factory)),
              S_OK);
    // Holding a class object alone takes no module lock. Only LockServer does.
    EXPECT_EQ(DllCanUnloadNow(), S_OK); // a class object alone does not count
    ASSERT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(factory->LockServer(FALSE), S_OK);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);

    CComObject<CQuorvelTessarionObject>* driver = nullptr;
    // The object comes from CComObject directly, with no factory involved. As with ATL,
    // CreateInstance returns it unreferenced, so AddRef gives the test its single reference.
    ASSERT_EQ(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver), S_OK);
    driver->AddRef();
    EXPECT_EQ(g_module.GetLockCount(), 1);
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    ASSERT_EQ(
        driver->Initialize(CComBSTR("x"), VARIANT_FALSE, VARIANT_FALSE, CComBSTR("Simulate=true")),
        S_OK)
        << ErrorDescription();
    const LONG channels = static_cast<LONG>(driver->GetRepCapCollection(kChannels)->size());
    EXPECT_GE(channels, 2);
    // With two channels the count is at least 3. GE allows other objects created by Initialize to
    // lock the module too.
    EXPECT_GE(g_module.GetLockCount(), 1 + channels); // the channels count too
    ASSERT_EQ(driver->Close(), S_OK);
    // Close drops the channels' locks and leaves only the driver's own.
    EXPECT_EQ(g_module.GetLockCount(), 1);
    driver->Release();
    EXPECT_EQ(g_module.GetLockCount(), 0);
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
}

// Before, the driver and its channels held each other until Close, so a driver released
// without Close leaked with all its channels.
TEST_F(ModuleTest, ReleasingAnInitializedDriverClosesAndFreesIt) {
    // Runs once with no other reference and once with the test holding a channel, which must keep
    // the driver alive past its last client release.
    for (bool holdChannel : {false, true}) {
        SCOPED_TRACE(holdChannel ? "a channel held" : "nothing else held");
        CComObject<CQuorvelTessarionObject>* driver = nullptr;
        ASSERT_EQ(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver), S_OK);
        driver->AddRef();
        ASSERT_EQ(driver->Initialize(CComBSTR("x"), VARIANT_FALSE, VARIANT_FALSE,
                                     CComBSTR("Simulate=true")),
                  S_OK)
            << ErrorDescription();
        // A borrowed pointer. It takes a reference only when holdChannel is true, and otherwise
        // dangles after the release below.
        CNode* channel = (*driver->GetRepCapCollection(kChannels))[0];
        if (holdChannel)
            channel->AddRef();
        // The caller's error information survives the close it did not ask for.
        (void)SetErrorDescription(E_FAIL, IID_NULL, "caller", "the caller's own error");
        driver->Release();
        EXPECT_EQ(ErrorDescription(), "the caller's own error");
        if (holdChannel) {
            // The channel keeps its driver open and usable.
            EXPECT_TRUE(channel->IsInitialized());
            EXPECT_TRUE(channel->IsSimulating());
            // The channel and the driver it keeps open both hold locks.
            EXPECT_GT(g_module.GetLockCount(), 1);
            channel->Release();
        }
        // Releasing the channel frees the driver and the rest of its channels.
        EXPECT_EQ(g_module.GetLockCount(), 0);
    }
}

// Clients taking and dropping a channel on several threads while the last reference to its
// driver goes: the channel's hold on the driver settles, and everything is freed at the end.
TEST_F(ModuleTest, ChannelReferencesRaceTheDriversLastRelease) {
    CComObject<CQuorvelTessarionObject>* driver = nullptr;
    ASSERT_EQ(CComObject<CQuorvelTessarionObject>::CreateInstance(&driver), S_OK);
    driver->AddRef();
    ASSERT_EQ(
        driver->Initialize(CComBSTR("x"), VARIANT_FALSE, VARIANT_FALSE, CComBSTR("Simulate=true")),
        S_OK)
        << ErrorDescription();
    CNode* channel = (*driver->GetRepCapCollection(kChannels))[0];
    channel->AddRef(); // the test's own, kept to the end
    // Threads spin on go so their AddRef/Release pairs overlap the driver's release instead of
    // running before it.
    std::atomic<bool> go{false};
    std::vector<std::thread> clients;
    for (int t = 0; t < 4; ++t)
        clients.emplace_back([&] {
            while (!go)
                std::this_thread::yield();
            // Each pair leaves the count where it was. The test's own reference keeps the channel
            // above zero the whole time.
            for (int i = 0; i < 2000; ++i) {
                channel->AddRef();
                channel->Release();
            }
        });
    go = true;
    // The test's last reference to the driver goes while the clients are still running.
    driver->Release(); // the channel still holds it open
    for (auto& client : clients)
        client.join();
    // The channel still sees an initialized driver after every thread has finished.
    EXPECT_TRUE(channel->IsInitialized());
    // The last reference anywhere: the driver and all channels must be freed, which TearDown
    // confirms again.
    channel->Release();
    EXPECT_EQ(g_module.GetLockCount(), 0);
}

TEST_F(ModuleTest, AFailedModuleRefusesItsEntryPoints) {
    // A module that has not failed accepts the attach.
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), TRUE);
    // The failure flag is set directly. Attach is then refused, while detach still succeeds.
    g_module.m_bInitFailed = true;
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), FALSE);
    EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_DETACH, nullptr), TRUE);
    void* object = reinterpret_cast<void*>(1);
    // A refused lookup also clears the out pointer.
    EXPECT_EQ(DllGetClassObject(CLSID_QuorvelTessarion, IID_IClassFactory, &object),
              HRESULT_DLL_INIT_FAILED);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(DllRegisterServer(), HRESULT_DLL_INIT_FAILED);
    EXPECT_EQ(DllUnregisterServer(), HRESULT_DLL_INIT_FAILED);
    // Even the "user" command line is refused before it can set the per-user switch, as the last
    // check confirms.
    EXPECT_EQ(DllInstall(TRUE, u"user"), HRESULT_DLL_INIT_FAILED);
    // Cleared here so the failed state does not outlive this test in the process-wide module.
    g_module.m_bInitFailed = false;
    // None of the refused registration calls created a hive file.
    EXPECT_FALSE(std::filesystem::exists(registry.MachinePath()));
    EXPECT_FALSE(std::filesystem::exists(registry.UserPath()));
    EXPECT_FALSE(g_module.GetPerUserRegistration());
}

TEST_F(ModuleTest, TheGlobalInterfaceTableIsKeptByTheModule) {
    // A null out pointer is rejected. Every successful call returns the same table held by the
    // module.
    EXPECT_EQ(g_module.GetGITPtr(nullptr), E_POINTER);
    CComPtr<IGlobalInterfaceTable> first, second;
    ASSERT_EQ(g_module.GetGITPtr(&first), S_OK);
    ASSERT_EQ(g_module.GetGITPtr(&second), S_OK);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(first.p, second.p);
}

} // namespace
} // namespace qv::test
