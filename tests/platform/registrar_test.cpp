// The registrar: registry scripts registered and unregistered against a temporary registry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/registrar.h"
#include "platform/registry.h"
#include "support/RegistryTestSupport.h"

using qv::test::DumpHive;
using qv::test::ScopedRegistry;

namespace {

// Exercises each registrar form: NoRemove, ForceRemove and Delete keys, val entries of types s, d
// and b, doubled quotes inside quoted text, %name% replacements and %% for a literal percent. The
// HKCR block lands under Software\Classes of the chosen hive, and the HKLM block lands at the
// machine hive's root. For example, d '0xFFFFFFFF' is read as hex and shows up as dword
// 4294967295.
constexpr std::string_view kScript = R"(
HKCR
{
    NoRemove Shared
    {
        Mine = s 'text with ''quotes'' and %PATH%'
        {
            val Count = d '42'
            val Mask = d '0xFFFFFFFF'
            val Bytes = b '00FF10'
            Sub
        }
        val Owner = s '%owner%'
    }
    ForceRemove 'Whole Tree' = s '100%%'
    {
        Leaf
    }
    Delete Stale
}
HKLM
{
    Software
    {
        'Machine Only' = s 'm'
    }
}
)";

// Reads the whole file as raw bytes, so two reads can be compared byte for byte to prove that a
// run wrote nothing.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each call uses a fresh registrar, so no replacements carry over between runs. Each step runs
// only if the one before it succeeded, and the first failure is returned.
HRESULT RunScript(std::string_view script, bool doRegister, bool perUser = false) {
    CRegObject registrar;
    registrar.SetPerUser(perUser);
    // The script spells these names as %PATH% and %owner%, so names match regardless of case. The
    // first test expects the doubled quote in this value to end up as a single quote in the stored
    // text.
    HRESULT hr = registrar.AddReplacement("Path", "/opt/it''s {odd} dir/lib.so");
    if (SUCCEEDED(hr))
        hr = registrar.AddReplacement("OWNER", "me");
    if (SUCCEEDED(hr))
        hr = doRegister ? registrar.StringRegister(script) : registrar.StringUnregister(script);
    return hr;
}

// Plants a key the way another party would, in a transaction of its own. The Commit happens only
// if the key was created. Otherwise the transaction is dropped, and an uncommitted transaction
// writes nothing.
HRESULT AddForeign(RegHive hive, const std::string& path) {
    CRegistryTransaction transaction;
    HRESULT hr = transaction.Begin(hive);
    if (SUCCEEDED(hr))
        hr = transaction.Root().CreateKey(path, nullptr);
    return SUCCEEDED(hr) ? transaction.Commit() : hr;
}

TEST(RegistrarTest, RegistersKeysValuesAndReplacements) {
    ScopedRegistry registry;
    // Stale and Whole Tree\Old exist beforehand, so the expected dump shows Delete removing Stale
    // and ForceRemove replacing the whole old tree.
    ASSERT_EQ(AddForeign(RegHive::LocalMachine, "Software\\Classes\\Stale\\Old"), S_OK);
    ASSERT_EQ(AddForeign(RegHive::LocalMachine, "Software\\Classes\\Whole Tree\\Old"), S_OK);
    ASSERT_EQ(RunScript(kScript, true), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine),
              "Shared\n"
              "  Owner = \"me\"\n"
              "  Mine\n"
              "    @ = \"text with 'quotes' and /opt/it's {odd} dir/lib.so\"\n"
              "    Count = dword 42\n"
              "    Mask = dword 4294967295\n"
              "    Bytes = bytes 3\n"
              "    Sub\n"
              "Whole Tree\n" // ForceRemove: written anew, the old subkey gone
              "  @ = \"100%\"\n"
              "  Leaf\n");
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software\\Machine Only"), "@ = \"m\"\n");
    // Machine-wide registration must not create the user hive file at all.
    EXPECT_FALSE(std::filesystem::exists(registry.UserPath()));
    // Registering again changes nothing.
    const std::string before = ReadFile(registry.MachinePath());
    ASSERT_EQ(RunScript(kScript, true), S_OK);
    EXPECT_EQ(ReadFile(registry.MachinePath()), before);
}

TEST(RegistrarTest, PerUserRegistrationMovesOnlyTheClassesRoot) {
    ScopedRegistry registry;
    // With perUser set, only the HKCR block moves to the user hive. HKLM entries still go to the
    // machine hive.
    ASSERT_EQ(RunScript(kScript, true, true), S_OK);
    EXPECT_NE(DumpHive(RegHive::CurrentUser).find("Shared\n"), std::string::npos);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "");
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software\\Machine Only"), "@ = \"m\"\n");
}

TEST(RegistrarTest, UnregistersWhatTheScriptOwns) {
    ScopedRegistry registry;
    ASSERT_EQ(RunScript(kScript, true), S_OK);
    // Others' keys and values beside ours.
    ASSERT_EQ(AddForeign(RegHive::LocalMachine, "Software\\Classes\\Shared\\Theirs"), S_OK);
    ASSERT_EQ(AddForeign(RegHive::LocalMachine, "Software\\Classes\\Stale\\Kept"), S_OK);
    {
        CRegistryTransaction transaction;
        ASSERT_EQ(transaction.Begin(RegHive::LocalMachine), S_OK);
        // FindKey is dereferenced without a check because the registration above created Shared.
        ASSERT_EQ(transaction.Root()
                      .FindKey("Software\\Classes\\Shared")
                      ->SetValue("TheirValue", std::string("t")),
                  S_OK);
        // A foreign subkey under the ForceRemove key does not save it: the expected dump after
        // unregistering has no Whole Tree at all.
        ASSERT_EQ(transaction.Root().CreateKey("Software\\Classes\\Whole Tree\\Theirs", nullptr),
                  S_OK);
        ASSERT_EQ(transaction.Commit(), S_OK);
    }
    ASSERT_EQ(RunScript(kScript, false), S_OK);
    // NoRemove stays with others' content, loses its listed value; the plain key and the
    // ForceRemove tree go; Delete keys are not touched when unregistering.
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "Shared\n"
                                               "  TheirValue = \"t\"\n"
                                               "  Theirs\n"
                                               "Stale\n"
                                               "  Kept\n");
    // Under Software only Classes remains, so the plain key Machine Only was removed. Software
    // survives because it still holds Classes.
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software"), "Classes\n"
                                                           "  Shared\n"
                                                           "    TheirValue = \"t\"\n"
                                                           "    Theirs\n"
                                                           "  Stale\n"
                                                           "    Kept\n");
    // Unregistering what is not there succeeds.
    ASSERT_EQ(RunScript(kScript, false), S_OK);
}

TEST(RegistrarTest, APlainKeyWithOthersSubkeysStays) {
    ScopedRegistry registry;
    // Parent is a plain key, not NoRemove, yet it must stay, keeping its default value, because a
    // foreign subkey lives under it. Only its own Child goes.
    constexpr std::string_view script = "HKCR { Parent = s 'p' { Child } }";
    ASSERT_EQ(RunScript(script, true), S_OK);
    ASSERT_EQ(AddForeign(RegHive::LocalMachine, "Software\\Classes\\Parent\\Other"), S_OK);
    ASSERT_EQ(RunScript(script, false), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "Parent\n  @ = \"p\"\n  Other\n");
}

TEST(RegistrarTest, ClassIdentifiersInBracesAreNames) {
    ScopedRegistry registry;
    // The braced class identifier after CLSID is read as a key name and not as a block opener,
    // while '{x}' inside quotes stays plain text.
    ASSERT_EQ(RunScript("HKCR\n{\nNoRemove CLSID { {01234567-89AB-CDEF-0123-456789ABCDEF} = s 'c' "
                        "{ Sub = s '{x}' }}}",
                        true),
              S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "CLSID\n"
                                               "  {01234567-89AB-CDEF-0123-456789ABCDEF}\n"
                                               "    @ = \"c\"\n"
                                               "    Sub\n"
                                               "      @ = \"{x}\"\n");
}

TEST(RegistrarTest, ABadScriptChangesNothing) {
    struct Case {
        const char* script;
        const char* reason;
    };
    // Each reason is matched as a substring of the error description, so only its telling part is
    // listed. The value 4294967296 is one past the largest 32-bit number.
    const Case cases[] = {
        {"HKXX { A }", "line 1: unknown root key 'HKXX'"},
        {"HKCR { A ", "'}' expected"},
        {"HKCR\n{\n A = s '%NOPE%'\n}", "line 3: no replacement named 'NOPE'"},
        {"HKCR { A = s '50% }", "a quoted text without its closing quote"},
        {"HKCR { A = s '50%' }", "a '%' without its closing '%'"},
        {"HKCR { A { val N = d '12x' } }", "'12x' is no 32-bit number"},
        {"HKCR { A { val N = d '4294967296' } }", "is no 32-bit number"},
        {"HKCR { A { val N = b '0F0' } }", "bytes are pairs of hex digits"},
        {"HKCR { A { val N = q 'x' } }", "unknown value type 'q'"},
        {"HKCR { val N = s 'x' }", "a value outside a key"},
        {"HKCR { 'A\\B' }", "'A\\B' is no key name"},
        {"HKCR { A = }", "a value is a type and a quoted text"},
        {"{ A }", "a root key expected"},
    };
    ScopedRegistry registry;
    // Existing content is written first, so the byte comparison at the end of each case shows that
    // a failing script writes nothing at all.
    ASSERT_EQ(RunScript("HKCR { Existing }", true), S_OK);
    const std::string before = ReadFile(registry.MachinePath());
    for (const Case& c : cases) {
        (void)SetErrorInfo(0, nullptr);
        EXPECT_EQ(RunScript(c.script, true), REGISTRAR_E_SCRIPT) << c.script;
        CComPtr<IErrorInfo> info;
        ASSERT_EQ(GetErrorInfo(0, &info), S_OK) << c.script;
        BSTR text = nullptr;
        ASSERT_EQ(info->GetDescription(&text), S_OK);
        const std::string description = BstrToUtf8(text);
        SysFreeString(text);
        EXPECT_NE(description.find(c.reason), std::string::npos)
            << c.script << " gave " << description;
        EXPECT_EQ(ReadFile(registry.MachinePath()), before) << c.script;
    }
}

TEST(RegistrarTest, ReplacementNamesAreChecked) {
    CRegObject registrar;
    // An empty name, or a name containing '%', could never be written as %name% in a script, so
    // both are refused.
    EXPECT_EQ(registrar.AddReplacement("", "x"), E_INVALIDARG);
    EXPECT_EQ(registrar.AddReplacement("a%b", "x"), E_INVALIDARG);
    EXPECT_EQ(registrar.AddReplacement("Name", "1"), S_OK);
    // Names ignore case, so this call overwrites the value stored under Name. The lookup of %name%
    // below then yields "2".
    EXPECT_EQ(registrar.AddReplacement("NAME", "2"), S_OK); // replaces
    ScopedRegistry registry;
    ASSERT_EQ(registrar.StringRegister("HKCR { K = s '%name%' }"), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine), "K\n  @ = \"2\"\n");
    ASSERT_EQ(registrar.ClearReplacements(), S_OK);
    // After ClearReplacements, %name% no longer resolves, and the script fails as a script error.
    EXPECT_EQ(registrar.StringRegister("HKCR { K = s '%name%' }"), REGISTRAR_E_SCRIPT);
}

} // namespace
