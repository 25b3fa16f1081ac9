// The driver library exports the QvTessarion_ functions its C header declares and the five Dll*
// entry points of an in-process server: no more, no less.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

namespace {

std::set<std::string> DeclaredFunctions() {
    std::ifstream in(QV_C_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    std::set<std::string> names;
    const std::regex prototype(R"(ViStatus\s+_VI_FUNC\s+(QvTessarion_\w+)\s*\()");
    for (auto it = std::sregex_iterator(header.begin(), header.end(), prototype);
         it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    return names;
}

// Every prototype of the header is noexcept to C++, as every definition is: each export runs its
// body under the guard of the exports (the files of the exports check theirs at compile time).
TEST(Exports, EveryDeclaredFunctionLetsNoExceptionOut) {
    std::ifstream in(QV_C_HEADER);
    std::stringstream text;
    text << in.rdbuf();
    const std::string header = text.str();
    const std::regex prototype(
        R"(ViStatus\s+_VI_FUNC\s+(QvTessarion_\w+)\s*\([^)]*\)\s*([^;]*?)\s*;)");
    int seen = 0;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), prototype);
         it != std::sregex_iterator(); ++it) {
        ++seen;
        EXPECT_EQ(std::string((*it)[2]), "QVTESSARION_NOEXCEPT") << (*it)[1];
    }
    EXPECT_EQ(seen, static_cast<int>(DeclaredFunctions().size()));
}

// The defined symbols of the library's dynamic symbol table.
std::set<std::string> ExportedSymbols() {
    std::set<std::string> names;
    const std::string command = "nm -D --defined-only '" QV_DRIVER_LIBRARY "'";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return names;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string address, kind, name;
        if (fields >> address >> kind >> name)
            names.insert(name);
    }
    EXPECT_EQ(pclose(pipe), 0) << command;
    return names;
}

TEST(Exports, ExactlyTheDeclaredFunctionsAndTheServerEntryPoints) {
    const std::set<std::string> declared = DeclaredFunctions();
    ASSERT_GE(declared.size(), 19u) << "the header's prototypes were not found";
    std::set<std::string> expected = declared;
    expected.insert({"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer",
                     "DllUnregisterServer", "DllInstall"});
    EXPECT_EQ(ExportedSymbols(), expected);
}

} // namespace
