// A fresh registry per test and a readable dump of registry trees.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "platform/registry.h"

namespace qv::test {

// Points both hives at files of a new temporary folder for the object's life.
class ScopedRegistry {
public:
    ScopedRegistry() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvtest-reg.XXXXXX";
        if (!mkdtemp(pattern.data()))
            ADD_FAILURE() << "mkdtemp failed";
        m_dir = pattern;
        Save("QVCOMRT_MACHINE_REGISTRY", m_machine);
        Save("QVCOMRT_USER_REGISTRY", m_user);
        setenv("QVCOMRT_MACHINE_REGISTRY", MachinePath().c_str(), 1);
        setenv("QVCOMRT_USER_REGISTRY", UserPath().c_str(), 1);
    }
    ~ScopedRegistry() {
        Restore("QVCOMRT_MACHINE_REGISTRY", m_machine);
        Restore("QVCOMRT_USER_REGISTRY", m_user);
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    ScopedRegistry(const ScopedRegistry&) = delete;
    ScopedRegistry& operator=(const ScopedRegistry&) = delete;

    const std::string& Dir() const { return m_dir; }
    std::string MachinePath() const { return m_dir + "/machine.reg"; }
    std::string UserPath() const { return m_dir + "/user.reg"; }

private:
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

    std::string m_dir;
    std::optional<std::string> m_machine, m_user;
};

// One line per key ("name") and per value ("name = value", "@" for the default value), indented
// two spaces per level, in the registry's order.
inline void DumpKey(const CRegistryKey& key, int depth, std::string& out) {
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    for (const RegValue& value : key.Values()) {
        out += indent + (value.name.empty() ? "@" : value.name) + " = ";
        if (const auto* text = std::get_if<std::string>(&value.data))
            out += "\"" + *text + "\"";
        else if (const auto* number = std::get_if<DWORD>(&value.data))
            out += "dword " + std::to_string(*number);
        else
            out += "bytes " + std::to_string(std::get<std::vector<BYTE>>(value.data).size());
        out += "\n";
    }
    for (const auto& sub : key.SubKeys()) {
        out += indent + sub->Name() + "\n";
        DumpKey(*sub, depth + 1, out);
    }
}

inline std::string Dump(const CRegistryKey* key) {
    std::string out;
    if (key)
        DumpKey(*key, 0, out);
    return out;
}

// The dump of a hive's key at `path` as its file holds it now ("" when absent).
inline std::string DumpHive(RegHive hive, std::string_view path = kRegClassesKey) {
    std::shared_ptr<const CRegistryKey> root;
    EXPECT_EQ(ReadRegistryHive(hive, &root), S_OK);
    return root ? Dump(root->FindKey(path)) : std::string();
}

} // namespace qv::test
