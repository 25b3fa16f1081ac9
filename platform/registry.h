// The registry: trees of keys holding named, typed values, kept in two files, the machine-wide
// hive (HKEY_LOCAL_MACHINE) and the user's hive (HKEY_CURRENT_USER). Classes (what
// HKEY_CLASSES_ROOT shows) live under "Software\Classes" of either hive; a reader sees the
// user's classes over the machine's. docs/REGISTRY.md gives the locations and the file format.
//
// Readers take a snapshot of a hive file (re-read only when the file changed); writers change a
// hive in a transaction that holds the hive's lock file and replaces the file atomically, so
// concurrent writers, in one process or many, never lose each other's changes or leave a torn
// file behind.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/wintypes.h"

enum class RegHive {
    LocalMachine, // HKEY_LOCAL_MACHINE: the machine-wide file
    CurrentUser,  // HKEY_CURRENT_USER: the file of the user running the process
};

// The value types of the registry (their system numbers).
constexpr DWORD REG_SZ = 1;     // UTF-8 text without NUL characters
constexpr DWORD REG_BINARY = 3; // bytes
constexpr DWORD REG_DWORD = 4;  // 32-bit number

// Where the classes of a hive sit.
inline constexpr std::string_view kRegClassesKey = "Software\\Classes";

// The longest key name (bytes) and the deepest key path the registry holds.
inline constexpr size_t kRegMaxKeyNameLength = 255;
inline constexpr size_t kRegMaxKeyDepth = 512;

using RegValueData = std::variant<std::string, DWORD, std::vector<BYTE>>;

struct RegValue {
    std::string name; // "" is the key's default value
    RegValueData data;
    DWORD Type() const noexcept;
};

// A key name is 1 to 255 bytes without a backslash or control character.
bool IsValidRegKeyName(std::string_view name) noexcept;

// One key and everything below it. Names of keys and values are compared without regard to
// ASCII letter case and keep the case they were created with; subkeys and values keep the order
// in which they were created. Paths are key names joined by backslashes.
class CRegistryKey {
public:
    explicit CRegistryKey(std::string name = {}) : m_name(std::move(name)) {}
    CRegistryKey(const CRegistryKey& other);
    CRegistryKey(CRegistryKey&&) noexcept = default;
    CRegistryKey& operator=(const CRegistryKey&) = delete;
    CRegistryKey& operator=(CRegistryKey&&) noexcept = default;

    const std::string& Name() const noexcept { return m_name; }
    const std::vector<std::unique_ptr<CRegistryKey>>& SubKeys() const noexcept { return m_keys; }
    const std::vector<RegValue>& Values() const noexcept { return m_values; }
    bool IsEmpty() const noexcept { return m_keys.empty() && m_values.empty(); }

    // Null when the path names no key ("" is this key).
    CRegistryKey* FindKey(std::string_view path) noexcept;
    const CRegistryKey* FindKey(std::string_view path) const noexcept;
    // Opens the key, creating it and the keys above it as needed. E_INVALIDARG for a path
    // with an invalid name or deeper than kRegMaxKeyDepth below this key.
    [[nodiscard]] HRESULT CreateKey(std::string_view path, CRegistryKey** key);
    // Deletes the key with everything below it; false when there was none.
    bool DeleteKey(std::string_view path) noexcept;

    const RegValue* FindValue(std::string_view name) const noexcept;
    // The text of a REG_SZ value; null when absent or of another type.
    const std::string* GetString(std::string_view name) const noexcept;
    // Adds or replaces a value. E_INVALIDARG for a name or text holding a NUL character.
    [[nodiscard]] HRESULT SetValue(std::string_view name, RegValueData data);
    bool DeleteValue(std::string_view name) noexcept;

private:
    CRegistryKey* FindSubKey(std::string_view name) const noexcept;

    std::string m_name;
    std::vector<std::unique_ptr<CRegistryKey>> m_keys;
    std::vector<RegValue> m_values;
};

// ---- files -------------------------------------------------------------------------------------

// The file of a hive: $QVCOMRT_MACHINE_REGISTRY, else the machine default compiled into the
// runtime; $QVCOMRT_USER_REGISTRY, else $XDG_DATA_HOME/qvcomrt/user.reg (XDG_DATA_HOME defaults
// to ~/.local/share). The variables are ignored in set-user-ID and set-group-ID programs.
std::string RegistryHivePath(RegHive hive);

// The text form of a hive (the whole file) and back. Parsing fills an empty root; a malformed
// text gives HRESULT_FROM_WIN32(ERROR_BADDB) with the line and the reason in *error.
std::string FormatRegistryText(const CRegistryKey& root);
[[nodiscard]] HRESULT ParseRegistryText(std::string_view text, CRegistryKey* root,
                                        std::string* error);

// A snapshot of the hive as its file holds it now; a missing file is an empty hive. A malformed
// or unreadable file fails (with error information that names the file).
[[nodiscard]] HRESULT ReadRegistryHive(RegHive hive, std::shared_ptr<const CRegistryKey>* root);

// A change of one hive: Begin takes the hive's lock (waiting for other writers) and reads the
// file; Commit writes the changed tree to a new file that replaces the old one, and lets go of
// the lock. Destroyed without Commit, nothing is written. A thread that holds transactions of
// both hives must have begun the machine's first.
class CRegistryTransaction {
public:
    CRegistryTransaction() = default;
    ~CRegistryTransaction();
    CRegistryTransaction(const CRegistryTransaction&) = delete;
    CRegistryTransaction& operator=(const CRegistryTransaction&) = delete;

    [[nodiscard]] HRESULT Begin(RegHive hive);
    CRegistryKey& Root() noexcept { return m_root; }
    [[nodiscard]] HRESULT Commit();

private:
    void Unlock() noexcept;

    RegHive m_hive = RegHive::LocalMachine;
    std::string m_path;
    int m_lockFd = -1;
    CRegistryKey m_root;
    std::string m_loadedText; // the tree as Begin read it
};

// HKEY_CLASSES_ROOT as a reader sees it: the user's classes over the machine's.
class CClassesRoot {
public:
    // Takes snapshots of both hives.
    [[nodiscard]] HRESULT Load();
    // The user's key when the user's classes hold the path, else the machine's; null when
    // neither does.
    const CRegistryKey* FindKey(std::string_view path) const noexcept;
    // The default value (REG_SZ) of a key; null when absent.
    const std::string* GetDefaultString(std::string_view path) const noexcept;
    // The subkeys of the path in either hive: the user's first, then the machine's that the
    // user's classes do not also hold.
    std::vector<const CRegistryKey*> SubKeys(std::string_view path) const;

private:
    std::shared_ptr<const CRegistryKey> m_user;
    std::shared_ptr<const CRegistryKey> m_machine;
};

// The hive whose classes a change of the class key at `path` belongs to: the user's when the
// user's classes already hold that key, else the machine's.
[[nodiscard]] HRESULT ClassesHiveForWrite(std::string_view path, RegHive* hive);

// "Software\Classes\<path>" (or the classes key itself for an empty path).
std::string RegClassesPath(std::string_view path);
