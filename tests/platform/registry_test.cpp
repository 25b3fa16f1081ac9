// The registry: keys and values, the file format, the hive files and their transactions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/com.h"
#include "platform/oleauto.h"
#include "platform/registry.h"
#include "support/RegistryTestSupport.h"

using qv::test::Dump;
using qv::test::DumpHive;
using qv::test::ScopedRegistry;

namespace {

// The result that both ParseRegistryText and ReadRegistryHive give for damaged text, as the cases
// below expect.
constexpr HRESULT kBadDatabase = HRESULT_FROM_WIN32(1009);

std::string ReadRegistryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Returns the description of the thread's current error info, or an empty string when none is set.
std::string RegistryErrorText() {
    CComPtr<IErrorInfo> info;
    if (GetErrorInfo(0, &info) != S_OK || !info)
        return {};
    BSTR text = nullptr;
    (void)info->GetDescription(&text);
    std::string out = BstrToUtf8(text);
    SysFreeString(text);
    return out;
}

// Sets one value in a hive in a transaction of its own.
HRESULT SetInHive(RegHive hive, const std::string& path, const std::string& name,
                  RegValueData data) {
    // Begin loads the hive. CreateKey makes any missing keys along the path and hands back the
    // last one. The value is set, and the file committed, only if every earlier step succeeded.
    // Otherwise the transaction is dropped unwritten.
    CRegistryTransaction transaction;
    HRESULT hr = transaction.Begin(hive);
    CRegistryKey* key = nullptr;
    if (SUCCEEDED(hr))
        hr = transaction.Root().CreateKey(path, &key);
    if (SUCCEEDED(hr))
        hr = key->SetValue(name, std::move(data));
    return SUCCEEDED(hr) ? transaction.Commit() : hr;
}

TEST(RegistryKeyTest, NamesIgnoreCaseAndKeepOrderAndSpelling) {
    CRegistryKey root;
    CRegistryKey* key = nullptr;
    ASSERT_EQ(root.CreateKey("Software\\Classes\\Zeta", &key), S_OK);
    // Differently cased paths reach the same keys. The spelling given at first creation is kept,
    // and subkeys keep insertion order, so Zeta is listed before Alpha.
    ASSERT_EQ(root.CreateKey("SOFTWARE\\classes\\Alpha", nullptr), S_OK);
    EXPECT_EQ(root.FindKey("software\\CLASSES\\zeta"), key);
    // A trailing backslash finds nothing, while an empty path denotes the key itself.
    EXPECT_EQ(root.FindKey("Software\\Classes\\"), nullptr);
    EXPECT_EQ(root.FindKey(""), &root);
    ASSERT_EQ(key->SetValue("Name", std::string("one")), S_OK);
    // The value is replaced under its first spelling: the dump shows Name = "two".
    ASSERT_EQ(key->SetValue("NAME", std::string("two")), S_OK); // replaces
    ASSERT_EQ(key->SetValue("", DWORD{7}), S_OK);
    EXPECT_EQ(Dump(&root), "Software\n"
                           "  Classes\n"
                           "    Zeta\n"
                           "      Name = \"two\"\n"
                           "      @ = dword 7\n"
                           "    Alpha\n");
    // GetString returns null for a dword, rather than converting the number to text.
    EXPECT_EQ(key->GetString(""), nullptr); // a number is no text
    EXPECT_TRUE(root.DeleteKey("software\\classes"));
    // DeleteKey ignores case as well, and reports false once there is nothing left to delete.
    EXPECT_FALSE(root.DeleteKey("Software\\Classes"));
    EXPECT_EQ(Dump(&root), "Software\n");
}

TEST(RegistryKeyTest, RefusesBadNamesAndText) {
    CRegistryKey root;
    using namespace std::string_view_literals;
    // Refused paths include an empty segment from a doubled backslash, leading and trailing
    // backslashes, control characters, DEL and an embedded NUL.
    const std::string_view bad[] = {"a\\\\b"sv,    "\\a"sv,     "a\\"sv, "tab\there"sv,
                                    "new\nline"sv, "del\x7f"sv, "\0x"sv};
    for (std::string_view path : bad)
        EXPECT_EQ(root.CreateKey(path, nullptr), E_INVALIDARG) << path;
    // A single name may be at most 255 characters long.
    EXPECT_EQ(root.CreateKey(std::string(256, 'k'), nullptr), E_INVALIDARG);
    EXPECT_EQ(root.CreateKey(std::string(255, 'k'), nullptr), S_OK);
    std::string deep = "k";
    // deep ends up with exactly kRegMaxKeyDepth segments, which is accepted, and one more segment
    // is refused.
    for (size_t i = 1; i < kRegMaxKeyDepth; ++i)
        deep += "\\k";
    EXPECT_EQ(root.CreateKey(deep, nullptr), S_OK);
    EXPECT_EQ(root.CreateKey(deep + "\\k", nullptr), E_INVALIDARG);
    // An embedded NUL is refused both in string data and in a value name.
    EXPECT_EQ(root.SetValue("x", std::string("a\0b", 3)), E_INVALIDARG);
    EXPECT_EQ(root.SetValue(std::string("a\0b", 3), DWORD{1}), E_INVALIDARG);
}

TEST(RegistryTextTest, FormatIsReadableAndReadsBack) {
    CRegistryKey root;
    CRegistryKey* key = nullptr;
    ASSERT_EQ(root.CreateKey("Software\\Classes\\CLSID\\{0}", &key), S_OK);
    ASSERT_EQ(key->SetValue("", std::string("My \"Class\" C:\\x")), S_OK);
    ASSERT_EQ(key->SetValue("Count", DWORD{0x2A}), S_OK);
    ASSERT_EQ(key->SetValue("Blob", std::vector<BYTE>{0x00, 0xFF, 0x10}), S_OK);
    ASSERT_EQ(key->SetValue("Empty", std::vector<BYTE>{}), S_OK);
    ASSERT_EQ(key->SetValue("Ctl\x01", std::string("line\nfeed\ttab\rret\x1b\x7f \xc3\xa9")), S_OK);
    ASSERT_EQ(root.CreateKey("Software\\Empty", nullptr), S_OK);
    // The text has a header line, then one block per key. Each block is the key's full path in
    // brackets, its values, then a blank line. Parents get blocks even when they hold no values.
    // The default value is written as @, a dword as eight lowercase hex digits, and bytes as
    // comma-separated hex, with empty bytes as a bare hex:. Control characters and DEL are
    // escaped, while UTF-8 bytes pass through unchanged.
    const std::string text = FormatRegistryText(root);
    EXPECT_EQ(text, "qvcomrt registry 1\n"
                    "\n"
                    "[Software]\n"
                    "\n"
                    "[Software\\Classes]\n"
                    "\n"
                    "[Software\\Classes\\CLSID]\n"
                    "\n"
                    "[Software\\Classes\\CLSID\\{0}]\n"
                    "@=\"My \\\"Class\\\" C:\\\\x\"\n"
                    "\"Count\"=dword:0000002a\n"
                    "\"Blob\"=hex:00,ff,10\n"
                    "\"Empty\"=hex:\n"
                    "\"Ctl\\x01\"=\"line\\nfeed\\ttab\\rret\\x1b\\x7f \xc3\xa9\"\n"
                    "\n"
                    "[Software\\Empty]\n"
                    "\n");
    CRegistryKey back;
    std::string error;
    // Parsing the formatted text and formatting it again must give identical text and an identical
    // tree.
    ASSERT_EQ(ParseRegistryText(text, &back, &error), S_OK) << error;
    EXPECT_EQ(FormatRegistryText(back), text);
    EXPECT_EQ(Dump(&back), Dump(&root));
}

TEST(RegistryTextTest, HandEditedTextIsAccepted) {
    CRegistryKey root;
    std::string error;
    // Hand-edited text may use CRLF line ends, ';' comment lines, spaces or tabs around '=' and
    // uppercase type names and hex digits. A bare [] addresses the root key.
    ASSERT_EQ(ParseRegistryText("qvcomrt registry 1\r\n"
                                "; a comment\r\n"
                                "[A\\B]\r\n"
                                "@ = \"x\"\r\n"
                                "\"N\"\t=\tDWORD:FFFFFFFF\r\n"
                                "\r\n"
                                "[]\n"
                                "\"top\"=\"level\"\n",
                                &root, &error),
              S_OK)
        << error;
    EXPECT_EQ(Dump(&root), "top = \"level\"\nA\n  B\n    @ = \"x\"\n    N = dword 4294967295\n");
    CRegistryKey empty;
    // Empty text, even without the header line, parses as an empty tree.
    EXPECT_EQ(ParseRegistryText("", &empty, &error), S_OK);
}

TEST(RegistryTextTest, DamagedTextIsRefusedWithItsLine) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Each error names its line. Key names compare without case, so [a] after [A] counts as a
    // duplicate. \x00 is refused because text may not hold NUL, a dword needs exactly eight
    // digits, and a line may not start with whitespace.
    const Case cases[] = {
        {"[A]\n", "line 1: not a registry file"},
        {"qvcomrt registry 2\n", "line 1: not a registry file"},
        {"qvcomrt registry 1\n\"v\"=\"x\"\n", "line 2: a value before the first key"},
        {"qvcomrt registry 1\n[A\n", "line 2: a key line ends with ']'"},
        {"qvcomrt registry 1\n[A\\\\B]\n", "line 2: bad key path"},
        {"qvcomrt registry 1\n[A]\n[a]\n", "line 3: the key appears twice"},
        {"qvcomrt registry 1\n[A]\n@=\"x\"\n@=\"y\"\n", "line 4: the value appears twice"},
        {"qvcomrt registry 1\n[A]\n@=\"x\n", "line 3: unterminated string"},
        {"qvcomrt registry 1\n[A]\n@=\"\\q\"\n", "line 3: unknown escape"},
        {"qvcomrt registry 1\n[A]\n@=\"\\x00\"\n", "line 3: bad \\x escape"},
        {"qvcomrt registry 1\n[A]\n@=dword:123\n", "line 3: a dword needs 8 hex digits"},
        {"qvcomrt registry 1\n[A]\n@=hex:1,2\n", "line 3: a byte is two hex digits"},
        {"qvcomrt registry 1\n[A]\n@=qword:1\n", "line 3: unknown value type"},
        {"qvcomrt registry 1\n[A]\n@\"x\"\n", "line 3: '=' expected"},
        {"qvcomrt registry 1\n[A]\n@=\"x\" junk\n", "line 3: text after the value"},
        {"qvcomrt registry 1\n  [A]\n", "line 2: a line is a key, a value"},
    };
    for (const Case& c : cases) {
        CRegistryKey root;
        std::string error;
        EXPECT_EQ(ParseRegistryText(c.text, &root, &error), kBadDatabase) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave " << error;
    }
}

TEST(RegistryHiveTest, LocationsComeFromTheEnvironment) {
    ScopedRegistry registry;
    EXPECT_EQ(RegistryHivePath(RegHive::LocalMachine), registry.MachinePath());
    EXPECT_EQ(RegistryHivePath(RegHive::CurrentUser), registry.UserPath());

    // The environment is saved so it can be restored at the end for later tests.
    const std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* savedXdg = std::getenv("XDG_DATA_HOME");
    // The XDG value is copied, because the setenv calls below may invalidate the pointer getenv
    // returned.
    const std::string xdg = savedXdg ? savedXdg : "";
    // With the override unset, the user hive falls back to XDG_DATA_HOME/qvcomrt/user.reg.
    unsetenv("QVCOMRT_USER_REGISTRY");
    setenv("HOME", "/home/someone", 1);
    setenv("XDG_DATA_HOME", "/data/someone", 1);
    EXPECT_EQ(RegistryHivePath(RegHive::CurrentUser), "/data/someone/qvcomrt/user.reg");
    // A relative XDG_DATA_HOME is ignored, and the path falls back to HOME/.local/share.
    setenv("XDG_DATA_HOME", "relative/is/ignored", 1);
    EXPECT_EQ(RegistryHivePath(RegHive::CurrentUser),
              "/home/someone/.local/share/qvcomrt/user.reg");
    setenv("QVCOMRT_USER_REGISTRY", "", 1); // empty: not set
    EXPECT_EQ(RegistryHivePath(RegHive::CurrentUser),
              "/home/someone/.local/share/qvcomrt/user.reg");
    setenv("HOME", savedHome.c_str(), 1);
    if (savedXdg)
        setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

TEST(RegistryHiveTest, TransactionsWriteWholeFilesWithTheirModes) {
    ScopedRegistry registry;
    std::shared_ptr<const CRegistryKey> root;
    // A hive with no file reads as an empty tree, not as an error.
    ASSERT_EQ(ReadRegistryHive(RegHive::LocalMachine, &root), S_OK); // no file: empty
    EXPECT_TRUE(root->IsEmpty());

    ASSERT_EQ(SetInHive(RegHive::LocalMachine, "Software\\A", "v", std::string("1")), S_OK);
    ASSERT_EQ(SetInHive(RegHive::CurrentUser, "Software\\B", "v", std::string("2")), S_OK);
    struct stat st {};
    ASSERT_EQ(stat(registry.MachinePath().c_str(), &st), 0);
    // The machine hive is written 0644 and the user hive 0600, whatever the process umask.
    EXPECT_EQ(st.st_mode & 0777, 0644u); // every user reads the machine's classes
    ASSERT_EQ(stat(registry.UserPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software"), "A\n  v = \"1\"\n");

    // A snapshot is re-read once the file changed.
    ASSERT_EQ(SetInHive(RegHive::LocalMachine, "Software\\A", "v", std::string("3")), S_OK);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software"), "A\n  v = \"3\"\n");

    // A transaction that changes nothing writes nothing; one never committed, neither.
    const auto before = std::filesystem::last_write_time(registry.MachinePath());
    {
        CRegistryTransaction unchanged;
        ASSERT_EQ(unchanged.Begin(RegHive::LocalMachine), S_OK);
        ASSERT_EQ(unchanged.Commit(), S_OK);
        CRegistryTransaction dropped;
        ASSERT_EQ(dropped.Begin(RegHive::LocalMachine), S_OK);
        ASSERT_EQ(dropped.Root().CreateKey("Software\\Dropped", nullptr), S_OK);
    }
    EXPECT_EQ(std::filesystem::last_write_time(registry.MachinePath()), before);
    EXPECT_EQ(DumpHive(RegHive::LocalMachine, "Software"), "A\n  v = \"3\"\n");
    // No file whose name contains ".tmp." may remain in the registry directory after these writes.
    for (const auto& entry : std::filesystem::directory_iterator(registry.Dir()))
        EXPECT_EQ(entry.path().string().find(".tmp."), std::string::npos) << entry.path();
}

TEST(RegistryHiveTest, ADamagedFileIsReportedAndNeverOverwritten) {
    ScopedRegistry registry;
    const std::string damaged = "qvcomrt registry 1\n[A]\n@=dword:1\n";
    WriteFile(registry.MachinePath(), damaged);
    std::shared_ptr<const CRegistryKey> root;
    (void)SetErrorInfo(0, nullptr);
    EXPECT_EQ(ReadRegistryHive(RegHive::LocalMachine, &root), kBadDatabase);
    const std::string why = RegistryErrorText();
    // The error description names both the hive file and the failing line.
    EXPECT_NE(why.find(registry.MachinePath()), std::string::npos) << why;
    EXPECT_NE(why.find("line 3"), std::string::npos) << why;
    // Writing to a damaged hive fails with the same code, and the file is left exactly as it was.
    EXPECT_EQ(SetInHive(RegHive::LocalMachine, "B", "v", DWORD{1}), kBadDatabase);
    EXPECT_EQ(ReadRegistryFile(registry.MachinePath()), damaged);
}

TEST(RegistryHiveTest, ALinkedFileIsReplacedWhereItPoints) {
    ScopedRegistry registry;
    const std::string target = registry.Dir() + "/elsewhere.reg";
    // The link points at a file that does not exist yet.
    ASSERT_EQ(symlink(target.c_str(), registry.MachinePath().c_str()), 0);
    ASSERT_EQ(SetInHive(RegHive::LocalMachine, "K", "v", std::string("x")), S_OK);
    // After the write, the link is still a link, and its target holds the content.
    EXPECT_TRUE(std::filesystem::is_symlink(registry.MachinePath()));
    EXPECT_NE(ReadRegistryFile(target).find("[K]"), std::string::npos);
}

TEST(RegistryHiveTest, ClassesRootShowsTheUsersClassesOverTheMachines) {
    ScopedRegistry registry;
    ASSERT_EQ(SetInHive(RegHive::LocalMachine, "Software\\Classes\\CLSID\\{1}", "",
                        std::string("machine 1")),
              S_OK);
    ASSERT_EQ(SetInHive(RegHive::LocalMachine, "Software\\Classes\\CLSID\\{2}", "",
                        std::string("machine 2")),
              S_OK);
    ASSERT_EQ(
        SetInHive(RegHive::CurrentUser, "Software\\Classes\\CLSID\\{3}", "", std::string("user 3")),
        S_OK);
    ASSERT_EQ(
        SetInHive(RegHive::CurrentUser, "Software\\Classes\\CLSID\\{2}", "", std::string("user 2")),
        S_OK);
    // Load reads both hives. The user's Software\Classes overlays the machine's, so {2} yields the
    // user's value, and lookups ignore case.
    CClassesRoot classes;
    ASSERT_EQ(classes.Load(), S_OK);
    ASSERT_NE(classes.GetDefaultString("CLSID\\{2}"), nullptr);
    EXPECT_EQ(*classes.GetDefaultString("clsid\\{2}"), "user 2");
    EXPECT_EQ(*classes.GetDefaultString("CLSID\\{1}"), "machine 1");
    std::string names;
    // Subkeys are merged: the user's keys come first in their own order, then machine keys the
    // user lacks, so {2} is listed only once.
    for (const CRegistryKey* key : classes.SubKeys("CLSID"))
        names += key->Name() + " ";
    EXPECT_EQ(names, "{3} {2} {1} ");

    RegHive hive{};
    // Writes go to the user hive for a key it already has, and to the machine hive for a key only
    // the machine hive has.
    ASSERT_EQ(ClassesHiveForWrite("CLSID\\{3}", &hive), S_OK);
    EXPECT_EQ(hive, RegHive::CurrentUser);
    ASSERT_EQ(ClassesHiveForWrite("CLSID\\{1}", &hive), S_OK);
    EXPECT_EQ(hive, RegHive::LocalMachine);
}

// Writers in several processes and threads at once: every change arrives and the file stays
// whole.
TEST(RegistryHiveTest, ConcurrentWritersLoseNothing) {
    ScopedRegistry registry;
    constexpr int kProcesses = 4;
    constexpr int kThreads = 2;
    constexpr int kChanges = 15;
    // Each change is its own transaction, which rereads and rewrites the whole file, so any lost
    // update would leave a key short of values.
    auto writer = [](const std::string& who) {
        for (int i = 0; i < kChanges; ++i)
            if (FAILED(SetInHive(RegHive::LocalMachine, "Software\\" + who,
                                 "change" + std::to_string(i), DWORD(i))))
                return false;
        return true;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        // All children are forked before any thread starts, so each child process holds just one
        // thread.
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
            _exit(writer("process" + std::to_string(p)) ? 0 : 1);
        children.push_back(pid);
    }
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, and the slots are read only after the joins.
    bool ok[kThreads] = {};
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] { ok[t] = writer("thread" + std::to_string(t)); });
    for (auto& thread : threads)
        thread.join();
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    for (bool b : ok)
        EXPECT_TRUE(b);

    std::shared_ptr<const CRegistryKey> root;
    ASSERT_EQ(ReadRegistryHive(RegHive::LocalMachine, &root), S_OK);
    const CRegistryKey* software = root->FindKey("Software");
    ASSERT_NE(software, nullptr);
    // Six writers each own one subkey, and each subkey must end with all 15 of its values.
    EXPECT_EQ(software->SubKeys().size(), size_t{kProcesses + kThreads});
    for (const auto& key : software->SubKeys())
        EXPECT_EQ(key->Values().size(), size_t{kChanges}) << key->Name();
}

} // namespace
