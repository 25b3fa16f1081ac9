// Activation through the class table and the registry, the global interface table and the
// type-library registration. (Loading a real server library is tests/activation.)
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/com.h"
#include "platform/comcat.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "platform/typelib.h"
#include "support/RegistryTestSupport.h"

using qv::test::DumpHive;
using qv::test::ScopedRegistry;

namespace {

// Two class IDs one digit apart: the first is entered in the process's class table by
// RegisterComClass, and the second exists only as keys that the registry test writes.
constexpr CLSID kTableClass = MakeGuid("3A4B5C6D-1111-4222-8333-944455566677");
constexpr CLSID kRegisteredClass = MakeGuid("3A4B5C6D-1111-4222-8333-944455566678");

// Counts live CThing objects: the constructor adds one and the private destructor takes one away.
// A test that sees 0 knows every reference was released, and 1 means exactly one object is still
// held.
std::atomic<int> g_alive{0};

// A minimal object for activation. Its count starts at 0, so whoever creates it must AddRef before
// handing it out, and it answers only IID_IUnknown.
class CThing final : public IUnknown {
public:
    CThing() { ++g_alive; }
    // Any interface but IUnknown fails with E_NOINTERFACE and a null *ppv; on success the AddRef
    // gives the caller its own reference.
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (riid != IID_IUnknown) {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        *ppv = this;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++m_ref; }
    // The decremented count is kept in n before the object may delete itself, so the return never
    // reads a destroyed member.
    ULONG Release() override {
        const ULONG n = --m_ref;
        if (n == 0)
            delete this;
        return n;
    }

private:
    // Private, so the last Release is the only way a CThing is destroyed.
    ~CThing() { --g_alive; }
    std::atomic<ULONG> m_ref{0};
};

// Creation function for the class table; it ignores the outer object. The AddRef before
// QueryInterface holds the count at 1. If the interface is refused, the Release drops it to 0 and
// deletes the object. If it is accepted, the count goes 1, 2, then back to 1, owned by *ppv.
HRESULT CreateThing(IUnknown*, REFIID riid, void** ppv) {
    auto* thing = new CThing;
    thing->AddRef();
    const HRESULT hr = thing->QueryInterface(riid, ppv);
    thing->Release();
    return hr;
}

// Reads the description of the calling thread's error object. S_FALSE or a null object both give
// an empty string, and the BSTR is freed after conversion.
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

// Writes text as the default value of a key under the hive's classes path, creating the key. Each
// step runs only if the one before succeeded, and Commit is called only when both key and value
// were written; otherwise the first failure is returned.
HRESULT SetClassesValue(RegHive hive, const std::string& path, const std::string& text) {
    CRegistryTransaction transaction;
    HRESULT hr = transaction.Begin(hive);
    CRegistryKey* key = nullptr;
    if (SUCCEEDED(hr))
        hr = transaction.Root().CreateKey(RegClassesPath(path), &key);
    if (SUCCEEDED(hr))
        hr = key->SetValue("", text);
    return SUCCEEDED(hr) ? transaction.Commit() : hr;
}

// Covers a class entered in the in-process table: its class factory, refused aggregation,
// LockServer, and the ProgID mapping in both directions.
TEST(ActivationTest, ClassObjectsOfTheClassTable) {
    RegisterComClass({kTableClass, "Test.Thing.1", "Test.Thing", &CreateThing});
    CComPtr<IClassFactory> factory;
    ASSERT_EQ(CoGetClassObject(kTableClass, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&factory)),
              S_OK);
    CComPtr<IUnknown> outer, thing;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&outer)),
              S_OK);
    // CreateThing ignores the outer object and would answer E_NOINTERFACE for IID_IClassFactory,
    // so CLASS_E_NOAGGREGATION comes from the factory itself, which also leaves the out pointer
    // null.
    EXPECT_EQ(factory->CreateInstance(outer, IID_IClassFactory, reinterpret_cast<void**>(&thing)),
              CLASS_E_NOAGGREGATION);
    EXPECT_EQ(thing, nullptr);
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    outer.Release();
    // Zero live objects shows that the refused call left no object behind and that the factory
    // keeps no reference to the instance it made.
    EXPECT_EQ(g_alive, 0);

    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kTableClass, &progId), S_OK);
    // ProgIDFromCLSID gives the versioned name, while the lookup below accepts the
    // version-independent one.
    EXPECT_EQ(std::u16string_view(progId), u"Test.Thing.1");
    // The returned string belongs to the caller and is freed with the task allocator.
    CoTaskMemFree(progId);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"Test.Thing", &clsid), S_OK);
    EXPECT_EQ(clsid, kTableClass);
    // The class table is process-wide and no scope undoes it, so the entry is removed by hand.
    UnregisterComClass(kTableClass);
}

TEST(ActivationTest, ProgIdsAndServersFromTheRegistry) {
    ScopedRegistry registry;
    const std::string clsid = GuidToString(kRegisteredClass);
    // Three keys make the ProgID chain. The versioned name maps to the CLSID, the
    // version-independent name points to it through CurVer, and the CLSID key names its ProgID for
    // the reverse lookup.
    ASSERT_EQ(SetClassesValue(RegHive::LocalMachine, "Test.Registered.1\\CLSID", clsid), S_OK);
    ASSERT_EQ(
        SetClassesValue(RegHive::LocalMachine, "Test.Registered\\CurVer", "Test.Registered.1"),
        S_OK);
    ASSERT_EQ(
        SetClassesValue(RegHive::LocalMachine, "CLSID\\" + clsid + "\\ProgID", "Test.Registered.1"),
        S_OK);
    CLSID found{};
    ASSERT_EQ(CLSIDFromProgID(u"Test.Registered.1", &found), S_OK);
    EXPECT_EQ(found, kRegisteredClass);
    found = CLSID{};
    // The lower-case, version-independent name still resolves: the lookup follows CurVer to
    // Test.Registered.1 and then reads its CLSID value.
    ASSERT_EQ(CLSIDFromProgID(u"test.registered", &found), S_OK); // through CurVer
    EXPECT_EQ(found, kRegisteredClass);
    EXPECT_EQ(CLSIDFromProgID(u"Test.Unknown", &found), CO_E_CLASSSTRING);
    // A name that reaches under the CLSID key through a backslash gets the same error as an
    // unknown name.
    EXPECT_EQ(CLSIDFromProgID(u"CLSID\\"
                              u"x",
                              &found),
              CO_E_CLASSSTRING);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kRegisteredClass, &progId), S_OK);
    EXPECT_EQ(std::u16string_view(progId), u"Test.Registered.1");
    CoTaskMemFree(progId);

    // Registered, but without a server, or with one that does not load.
    CComPtr<IUnknown> object;
    // There is no InprocServer32 key yet, so the class counts as not registered.
    EXPECT_EQ(CoCreateInstance(kRegisteredClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              REGDB_E_CLASSNOTREG);
    // A server path inside the scoped registry's directory that no file backs.
    const std::string missing = registry.Dir() + "/no-such-server.so";
    ASSERT_EQ(
        SetClassesValue(RegHive::LocalMachine, "CLSID\\" + clsid + "\\InprocServer32", missing),
        S_OK);
    (void)SetErrorInfo(0, nullptr);
    EXPECT_EQ(CoCreateInstance(kRegisteredClass, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&object)),
              HRESULT_FROM_WIN32(126));
    // The error object names the library path that failed to load.
    EXPECT_NE(ErrorDescription().find(missing), std::string::npos);
    EXPECT_EQ(object, nullptr);
    CoFreeUnusedLibraries(); // nothing loaded: nothing to do
}

// One table per process hands an object registered on this thread to another thread by cookie;
// each registration holds its own reference until it is revoked.
TEST(ActivationTest, GlobalInterfaceTableHandsObjectsAcrossThreads) {
    CComPtr<IGlobalInterfaceTable> table, again;
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&table)),
              S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_StdGlobalInterfaceTable, nullptr, CLSCTX_INPROC_SERVER,
                               IID_IGlobalInterfaceTable, reinterpret_cast<void**>(&again)),
              S_OK);
    EXPECT_EQ(table.p, again.p); // one per process
    DWORD first = 0, second = 0;
    {
        CComPtr<IUnknown> thing;
        ASSERT_EQ(CreateThing(nullptr, IID_IUnknown, reinterpret_cast<void**>(&thing)), S_OK);
        // Registering the same pointer twice yields two cookies, each with its own reference.
        ASSERT_EQ(table->RegisterInterfaceInGlobal(thing, IID_IUnknown, &first), S_OK);
        ASSERT_EQ(table->RegisterInterfaceInGlobal(thing, IID_IUnknown, &second), S_OK);
        DWORD none = 1;
        // A refused interface fails the registration and writes 0 to the cookie, overwriting the 1
        // set beforehand.
        EXPECT_EQ(table->RegisterInterfaceInGlobal(thing, IID_IClassFactory, &none), E_NOINTERFACE);
        EXPECT_EQ(none, 0u);
    }
    EXPECT_NE(first, 0u);
    EXPECT_NE(first, second);
    EXPECT_EQ(g_alive, 1); // the table holds it
    // Another thread resolves the first cookie. The fetched reference is released when the lambda
    // ends, before join returns.
    std::thread([&] {
        CComPtr<IUnknown> fetched;
        EXPECT_EQ(
            table->GetInterfaceFromGlobal(first, IID_IUnknown, reinterpret_cast<void**>(&fetched)),
            S_OK);
        EXPECT_NE(fetched, nullptr);
    }).join();
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(first), S_OK);
    // A revoked cookie is unknown from then on, so revoking it again is an invalid argument.
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(first), E_INVALIDARG);
    // The second cookie's reference keeps the object alive until its own revoke below.
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(table->RevokeInterfaceFromGlobal(second), S_OK);
    EXPECT_EQ(g_alive, 0);
    void* p = nullptr;
    EXPECT_EQ(table->GetInterfaceFromGlobal(second, IID_IUnknown, &p), E_INVALIDARG);
}

// Registering a library writes its version key under TypeLib and, for each interface, a key
// linking it back to the library. The minor version 10 appears in hex, which gives the key 1.a.
TEST(TypeLibRegistrationTest, RecordsTheLibraryAndItsInterfaces) {
    ScopedRegistry registry;
    const TYPELIBINTERFACE interfaces[] = {
        {MakeGuid("11111111-2222-3333-4444-555555555555"), "IFirst"},
        {MakeGuid("11111111-2222-3333-4444-555555555556"), "ISecond"},
    };
    const TYPELIBATTRIBUTES lib{MakeGuid("99999999-2222-3333-4444-555555555555"),
                                1,
                                10,
                                0,
                                "Test 1.10 Type Library",
                                interfaces};
    ASSERT_EQ(RegisterTypeLib(lib, "/usr/lib/libtest.so", "/usr/lib"), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine),
              "TypeLib\n"
              "  {99999999-2222-3333-4444-555555555555}\n"
              "    1.a\n"
              "      @ = \"Test 1.10 Type Library\"\n"
              "      FLAGS\n"
              "        @ = \"0\"\n"
              "      HELPDIR\n"
              "        @ = \"/usr/lib\"\n"
              "      0\n"
              "        linux64\n"
              "          @ = \"/usr/lib/libtest.so\"\n"
              "Interface\n"
              "  {11111111-2222-3333-4444-555555555555}\n"
              "    @ = \"IFirst\"\n"
              "    TypeLib\n"
              "      @ = \"{99999999-2222-3333-4444-555555555555}\"\n"
              "      Version = \"1.a\"\n"
              "  {11111111-2222-3333-4444-555555555556}\n"
              "    @ = \"ISecond\"\n"
              "    TypeLib\n"
              "      @ = \"{99999999-2222-3333-4444-555555555555}\"\n"
              "      Version = \"1.a\"\n");
    // Machine-wide registration leaves the current user's hive untouched.
    EXPECT_EQ(DumpHive(RegHive::CurrentUser), "");

    // An interface that another library took over since stays.
    ASSERT_EQ(SetClassesValue(RegHive::LocalMachine,
                              "Interface\\{11111111-2222-3333-4444-555555555556}\\TypeLib",
                              "{00000000-0000-0000-0000-000000000001}"),
              S_OK);
    // Unregistering removes the library's version key and every interface key that still points at
    // it. ISecond now names another library and is kept, and the empty TypeLib and Interface
    // parent keys remain.
    ASSERT_EQ(UnRegisterTypeLib(lib), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine),
              "TypeLib\n"
              "Interface\n"
              "  {11111111-2222-3333-4444-555555555556}\n"
              "    @ = \"ISecond\"\n"
              "    TypeLib\n"
              "      @ = \"{00000000-0000-0000-0000-000000000001}\"\n"
              "      Version = \"1.a\"\n");
    EXPECT_EQ(UnRegisterTypeLib(lib), S_OK); // not registered: nothing to do

    // The per-user variant writes the same layout into the CurrentUser hive, and removal leaves
    // only its empty parent keys there.
    ASSERT_EQ(RegisterTypeLibForUser(lib, "/home/u/libtest.so", "/home/u"), S_OK);
    EXPECT_NE(DumpHive(RegHive::CurrentUser).find("/home/u/libtest.so"), std::string::npos);
    ASSERT_EQ(UnRegisterTypeLibForUser(lib), S_OK);
    EXPECT_EQ(DumpHive(RegHive::CurrentUser), "TypeLib\nInterface\n");
}

// Categories are stored as Implemented Categories subkeys of the class's own key, in whichever
// hive holds that key. The category manager then enumerates the classes of a category across both
// hives.
TEST(ComponentCategoryRegistryTest, CategoriesAreKeysOfTheClass) {
    ScopedRegistry registry;
    const CATID category = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F30");
    const CLSID machineClass = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F31");
    const CLSID userClass = MakeGuid("0D9F1A44-5B2C-4E77-8A61-3C0B9E2D7F32");
    // A class registered per user gets its categories per user.
    ASSERT_EQ(SetClassesValue(RegHive::CurrentUser, "CLSID\\" + GuidToString(userClass), "u"),
              S_OK);
    // machineClass has no key in either hive yet, so its categories go to LocalMachine, while
    // userClass, written in CurrentUser above, keeps them there.
    ASSERT_EQ(RegisterClassImplCategories(machineClass, 1, &category), S_OK);
    ASSERT_EQ(RegisterClassImplCategories(userClass, 1, &category), S_OK);
    const std::string implemented = "Implemented Categories\n      " + GuidToString(category);
    EXPECT_NE(DumpHive(RegHive::LocalMachine).find(implemented), std::string::npos);
    EXPECT_NE(DumpHive(RegHive::CurrentUser).find(implemented), std::string::npos);

    CComPtr<ICatInformation> categories;
    ASSERT_EQ(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr, CLSCTX_ALL,
                               IID_ICatInformation, reinterpret_cast<void**>(&categories)),
              S_OK);
    CComPtr<IEnumGUID> classes;
    ASSERT_EQ(categories->EnumClassesOfCategories(1, &category, 0, nullptr, &classes), S_OK);
    GUID got[3];
    ULONG fetched = 0;
    // Asking for three with only two present gives S_FALSE and a fetched count of 2.
    EXPECT_EQ(classes->Next(3, got, &fetched), S_FALSE);
    ASSERT_EQ(fetched, 2u);
    EXPECT_EQ(got[0], userClass); // the user's classes first
    EXPECT_EQ(got[1], machineClass);

    ASSERT_EQ(UnRegisterClassImplCategories(machineClass, 1, &category), S_OK);
    ASSERT_EQ(UnRegisterClassImplCategories(userClass, 1, &category), S_OK);
    // Removing the categories leaves the class keys themselves, with the user's default value
    // intact.
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "CLSID\n  " + GuidToString(machineClass) + "\n");
    EXPECT_EQ(DumpHive(RegHive::CurrentUser),
              "CLSID\n  " + GuidToString(userClass) + "\n    @ = \"u\"\n");
}

} // namespace
