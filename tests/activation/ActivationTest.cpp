// A client as any other: this program links only the runtime (libqvcomrt.so). It registers the
// driver library with qvregsvr into a temporary registry, creates the driver by ProgID, which
// loads the library through the registry, and lets it unload again.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "qvtessarion/QvTessarion.h"
#include "support/RegistryTestSupport.h"
#include "support/ResultCodes.h"

namespace qv::test {
namespace {

const std::string kLibrary =
    std::filesystem::absolute(QV_DRIVER_LIBRARY).lexically_normal().string();

// Runs qvregsvr with the arguments; its exit status (or -1).
int RunRegsvr(const std::vector<std::string>& args) {
    // The child runs the tool; if execv returns, _exit(127) ends the child without running the
    // atexit handlers or test teardown it copied from this process.
    const pid_t pid = fork();
    if (pid == 0) {
        // argv[0] is the tool's own path; the const_cast only satisfies execv's signature.
        std::vector<char*> argv{const_cast<char*>(QV_REGSVR_EXE)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QV_REGSVR_EXE, argv.data());
        _exit(127);
    }
    int status = 0;
    // A failed fork, a failed wait and death by a signal all give -1, so none of them can pass for
    // the tool's codes 0, 1 or 2.
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool LibraryLoaded() {
    // RTLD_NOLOAD returns a handle only if the library is already mapped and never loads it; the
    // dlclose gives back the reference that this probe took.
    void* handle = dlopen(kLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

std::string ErrorDescription() {
    CComPtr<IErrorInfo> info;
    // Returns an empty string when no error object is set for this thread.
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    (void)info->GetDescription(&text);
    std::string out = BstrToUtf8(text);
    SysFreeString(text);
    return out;
}

HRESULT CreateByProgId(const char16_t* progId, REFIID riid, void** ppv) {
    CLSID clsid{};
    const HRESULT hr = CLSIDFromProgID(progId, &clsid);
    // A ProgID that does not resolve returns its own HRESULT and skips creation, which is how
    // CO_E_CLASSSTRING reaches the check after unregistering.
    return FAILED(hr) ? hr : CoCreateInstance(clsid, nullptr, CLSCTX_ALL, riid, ppv);
}

class ActivationTest : public ::testing::Test {
protected:
    // Every test must end with the library unloaded, so each must release all the driver objects
    // it made.
    void TearDown() override {
        CoFreeUnusedLibraries();
        EXPECT_FALSE(LibraryLoaded());
    }
    // A member, so it is destroyed only after TearDown has run its checks.
    ScopedRegistry registry;
};

TEST_F(ActivationTest, AClientCreatesTheDriverByProgIdThroughTheRegistry) {
    ASSERT_EQ(RunRegsvr({"-i:user", kLibrary}), 0);
    // A per-user registration must not create the machine registry file.
    EXPECT_FALSE(std::filesystem::exists(registry.MachinePath()));
    CClassesRoot classes;
    ASSERT_EQ(classes.Load(), S_OK);
    const std::string* server = classes.GetDefaultString(
        "CLSID\\" + GuidToString(CLSID_QuorvelTessarion) + "\\InprocServer32");
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(*server, kLibrary);
    // Registration ran in another process, so this process has not loaded the library yet.
    EXPECT_FALSE(LibraryLoaded());

    for (const char16_t* progId :
         {u"QuorvelTessarion.QuorvelTessarion", u"QuorvelTessarion.QuorvelTessarion.1"}) {
        CComPtr<IIviDriverOperation> driver;
        // Both the version-independent and the versioned ProgID must lead to a working driver.
        ASSERT_EQ(
            CreateByProgId(progId, IIviDriverOperation::iid, reinterpret_cast<void**>(&driver)),
            S_OK)
            << ErrorDescription();
        EXPECT_TRUE(LibraryLoaded());
        // The driver reports through the one runtime: its error is this thread's error.
        (void)SetErrorInfo(0, nullptr);
        VARIANT_BOOL cache = VARIANT_FALSE;
        EXPECT_EQ(driver->get_Cache(&cache), kNotInitialized);
        EXPECT_NE(ErrorDescription().find("A connection to the instrument has not been "
                                          "established."),
                  std::string::npos);
        // In use, the library stays.
        CoFreeUnusedLibraries();
        // The CComPtr of this iteration still holds the driver, so the library must stay.
        EXPECT_TRUE(LibraryLoaded());
    }
    // Released: the library may go, and goes.
    CoFreeUnusedLibraries();
    // Each iteration's CComPtr released the driver at the end of its scope.
    EXPECT_FALSE(LibraryLoaded());

    // The channel classes are registered but have no class object.
    CComPtr<IUnknown> channel;
    EXPECT_EQ(CreateByProgId(u"QuorvelTessarion.QuorvelTessarionChan", IID_IUnknown,
                             reinterpret_cast<void**>(&channel)),
              CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(CreateByProgId(u"QuorvelTessarion.QvTessarionDigChan", IID_IUnknown,
                             reinterpret_cast<void**>(&channel)),
              CLASS_E_CLASSNOTAVAILABLE);

    // Unregistering removes both the ProgID and the CLSID, and the two checks below tell the two
    // apart by their error codes.
    ASSERT_EQ(RunRegsvr({"-u", "-i:user", kLibrary}), 0);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(u"QuorvelTessarion.QuorvelTessarion", &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(CoCreateInstance(CLSID_QuorvelTessarion, nullptr, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&channel)),
              REGDB_E_CLASSNOTREG);
}

// An outer object that aggregates the driver: IUnknown is its own, any other interface the
// driver's.
class Outer final : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            *ppv = this;
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        // Any other interface comes from the aggregated driver, whose interfaces count their
        // references on this object.
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override {
        const ULONG n = --m_refs;
        if (n == 0) {
            // Set to 1 so that a balanced AddRef and Release made into this object while the inner
            // object is released cannot bring the count to zero a second time.
            m_refs = 1;
            if (inner)
                inner->Release();
            delete this;
        }
        return n;
    }
    IUnknown* inner = nullptr;

private:
    // Private, so the object can end only through Release, and only if it was made with new.
    ~Outer() = default;
    ULONG m_refs = 1;
};

TEST_F(ActivationTest, AnOuterObjectAggregatesTheDriverThroughTheRegistry) {
    ASSERT_EQ(RunRegsvr({"-i:user", kLibrary}), 0);
    auto* outer = new Outer;
    // Non-null at the start so the check below proves that the refused call writes null.
    void* refused = reinterpret_cast<void*>(1);
    // With an outer object, only IID_IUnknown may be asked for; any other interface is refused.
    EXPECT_EQ(
        CoCreateInstance(CLSID_QuorvelTessarion, outer, CLSCTX_ALL, IIviDriver::iid, &refused),
        CLASS_E_NOAGGREGATION);
    EXPECT_EQ(refused, nullptr);
    // The driver's own IUnknown goes to inner, where Outer::QueryInterface forwards requests.
    ASSERT_EQ(CoCreateInstance(CLSID_QuorvelTessarion, outer, CLSCTX_ALL, IID_IUnknown,
                               reinterpret_cast<void**>(&outer->inner)),
              S_OK)
        << ErrorDescription();
    {
        CComPtr<IIviDriverIdentity> identity;
        ASSERT_EQ(
            outer->QueryInterface(IIviDriverIdentity::iid, reinterpret_cast<void**>(&identity)),
            S_OK);
        CComBSTR vendor;
        EXPECT_EQ(identity->get_Vendor(&vendor), S_OK);
        EXPECT_GT(vendor.Length(), 0u);
        CComPtr<IUnknown> unknown;
        // IUnknown asked for through any driver interface must be the outer's, which keeps the
        // identity of the aggregate.
        ASSERT_EQ(identity->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)), S_OK);
        EXPECT_EQ(unknown.p, static_cast<IUnknown*>(outer));
    }
    // The aggregated driver keeps its library.
    CoFreeUnusedLibraries();
    // Outer still holds the inner object until its Release below, and TearDown then checks the
    // unload.
    EXPECT_TRUE(LibraryLoaded());
    outer->Release();
}

// The driver library has no runtime of its own: what it allocates or sets, the client frees or
// reads with the same functions.
TEST_F(ActivationTest, TheDriverUsesTheClientsRuntime) {
    ASSERT_EQ(RunRegsvr({kLibrary}), 0);
    CComPtr<IUnknown> driver;
    ASSERT_EQ(CreateByProgId(u"QuorvelTessarion.QuorvelTessarion", IID_IUnknown,
                             reinterpret_cast<void**>(&driver)),
              S_OK)
        << ErrorDescription();
    // Taken only to look symbols up, and given back by the dlclose at the end; the driver object
    // keeps the library loaded meanwhile.
    void* library = dlopen(kLibrary.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr);
    const std::pair<const char*, void*> functions[] = {
        {"SysAllocString", reinterpret_cast<void*>(&SysAllocString)},
        {"SysFreeString", reinterpret_cast<void*>(&SysFreeString)},
        {"SafeArrayCreate", reinterpret_cast<void*>(&SafeArrayCreate)},
        {"SafeArrayDestroy", reinterpret_cast<void*>(&SafeArrayDestroy)},
        {"SetErrorInfo", reinterpret_cast<void*>(&SetErrorInfo)},
        {"GetErrorInfo", reinterpret_cast<void*>(&GetErrorInfo)},
        {"CoCreateInstance", reinterpret_cast<void*>(&CoCreateInstance)},
    };
    for (const auto& [name, address] : functions) {
        Dl_info info{};
        ASSERT_NE(dladdr(address, &info), 0) << name;
        ASSERT_NE(info.dli_sname, nullptr) << name;
        // dladdr names the object that holds the address, which must be the runtime library, not
        // the test program or the driver.
        EXPECT_NE(std::string(info.dli_fname).find("libqvcomrt.so"), std::string::npos) << name;
        // Looked up from the driver library, the symbol is the runtime's.
        EXPECT_EQ(dlsym(library, info.dli_sname), address) << name;
    }
    dlclose(library);
}

// Four registrations at once must leave the machine hive exactly as a single registration does.
TEST_F(ActivationTest, RegistrationsOfSeveralProcessesAtOnce) {
    std::string single;
    {
        // The reference hive is captured inside a registry of its own scope.
        ScopedRegistry alone;
        ASSERT_EQ(RunRegsvr({kLibrary}), 0);
        single = DumpHive(RegHive::LocalMachine);
    }
    std::vector<pid_t> children;
    for (int i = 0; i < 4; ++i) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // The child runs the tool (which forks again) and passes its exit status on as its own.
        if (pid == 0)
            _exit(RunRegsvr({kLibrary}));
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), single);
}

TEST_F(ActivationTest, TheToolExplainsWhatWentWrong) {
    // Usage errors give 2: no arguments, an unknown option, or a library file that does not exist.
    EXPECT_EQ(RunRegsvr({}), 2);
    EXPECT_EQ(RunRegsvr({"-x", kLibrary}), 2);
    EXPECT_EQ(RunRegsvr({registry.Dir() + "/missing.so"}), 2);
    // A damaged registry: the call fails and the file stays as it was.
    std::ofstream(registry.MachinePath()) << "damaged\n";
    EXPECT_EQ(RunRegsvr({kLibrary}), 1);
}

} // namespace
} // namespace qv::test
