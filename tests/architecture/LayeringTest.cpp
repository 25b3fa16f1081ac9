// The layers include only layers below them. Every quoted #include of src/, platform/ and the
// public headers under include/ is checked against the table of allowed folder edges; a new
// folder must be added to the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Bottom to top. A folder may include itself and the folders on its line, each of which has a
// row further up; nothing in src/ includes platform/visa (the driver reaches the transports
// through platform/visacom.h and the class table).
struct Layer {
    std::string folder;
    std::set<std::string> mayInclude;
};

const std::vector<Layer>& LayerTable() {
    static const std::vector<Layer> table = {
        {"platform", {}},
        {"platform/visa", {"platform"}},
        // include/qvtessarion: the public interface rows and declarations
        {"qvtessarion", {"platform"}},
        // include/qvtessarion-c: the C header, over the IVI-C types of the platform
        {"qvtessarion-c", {"platform"}},
        {"resources", {"qvtessarion", "platform"}},
        {"base", {"resources", "platform"}},
        {"vocabulary", {"base", "resources", "qvtessarion", "platform"}},
        {"trace", {"resources", "platform"}},
        {"fmtio", {"vocabulary", "base", "resources", "platform"}},
        {"session", {"fmtio", "vocabulary", "base", "resources", "platform"}},
        {"core", {"session", "fmtio", "trace", "vocabulary", "base", "resources", "platform"}},
        {"scope",
         {"core", "session", "fmtio", "trace", "vocabulary", "base", "resources", "qvtessarion",
          "platform"}},
        {"com",
         {"scope", "core", "session", "fmtio", "trace", "vocabulary", "base", "resources",
          "qvtessarion", "platform"}},
        {"ivic",
         {"com", "scope", "core", "session", "fmtio", "trace", "vocabulary", "base", "resources",
          "qvtessarion", "qvtessarion-c", "platform"}},
    };
    return table;
}

const Layer* FindLayer(const std::string& folder) {
    for (const Layer& layer : LayerTable())
        if (layer.folder == folder)
            return &layer;
    return nullptr;
}

// One quoted include of one file.
struct Edge {
    std::string file; // relative to the source root
    int line;
    std::string from; // folder of the file
    std::string to;   // folder of the included file
};

// The folder a path below the source root belongs to: "platform/visa", "platform", the
// subsystem folder of src/, or the folder of the public headers under include/.
std::string FolderOf(const fs::path& relative) {
    auto it = relative.begin();
    if (it == relative.end())
        return {};
    const std::string top = it->string();
    ++it;
    if (top == "src" || top == "include")
        return it == relative.end() ? std::string() : it->string();
    if (top == "platform") {
        const auto next = it;
        if (next != relative.end() && std::next(next) != relative.end())
            return "platform/" + next->string();
        return "platform";
    }
    return top;
}

// The folder of an include path as written: "platform/visa/x.h" -> "platform/visa",
// "platform/x.h" -> "platform", "core/x.h" -> "core"; a bare "x.h" is the including folder.
std::string IncludedFolder(const std::string& path, const std::string& from) {
    const size_t slash = path.find('/');
    if (slash == std::string::npos)
        return from;
    const std::string top = path.substr(0, slash);
    if (top == "platform") {
        const size_t second = path.find('/', slash + 1);
        return second == std::string::npos ? "platform" : path.substr(0, second);
    }
    return top;
}

std::vector<Edge> CollectEdges(const fs::path& root) {
    std::vector<Edge> edges;
    for (const char* top : {"src", "platform", "include"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / top)) {
            if (!entry.is_regular_file())
                continue;
            const std::string ext = entry.path().extension().string();
            if (ext != ".h" && ext != ".cpp" && ext != ".def" && ext != ".inc")
                continue;
            const fs::path relative = fs::relative(entry.path(), root);
            const std::string from = FolderOf(relative);
            std::ifstream in(entry.path());
            std::string text;
            for (int line = 1; std::getline(in, text); ++line) {
                const size_t hash = text.find_first_not_of(" \t");
                if (hash == std::string::npos || text.compare(hash, 1, "#") != 0)
                    continue;
                const size_t word = text.find_first_not_of(" \t", hash + 1);
                if (word == std::string::npos || text.compare(word, 7, "include") != 0)
                    continue;
                const size_t open = text.find('"', word);
                const size_t close = open == std::string::npos ? open : text.find('"', open + 1);
                if (close == std::string::npos)
                    continue; // <system> includes are outside the layers
                const std::string path = text.substr(open + 1, close - open - 1);
                edges.push_back({relative.string(), line, from, IncludedFolder(path, from)});
            }
        }
    }
    return edges;
}

// The edges that break the table, as "file:line: from -> to" lines.
std::vector<std::string> Violations(const std::vector<Edge>& edges) {
    std::vector<std::string> out;
    for (const Edge& edge : edges) {
        const Layer* layer = FindLayer(edge.from);
        const bool allowed = layer && (edge.to == edge.from || layer->mayInclude.count(edge.to));
        if (!allowed)
            out.push_back(edge.file + ":" + std::to_string(edge.line) + ": " + edge.from + " -> " +
                          edge.to);
    }
    return out;
}

const fs::path kSourceRoot = QV_SOURCE_DIR;

TEST(Layering, TableOnlyPointsDownwards) {
    std::set<std::string> below;
    for (const Layer& layer : LayerTable()) {
        for (const std::string& target : layer.mayInclude)
            EXPECT_TRUE(below.count(target)) << layer.folder << " -> " << target;
        EXPECT_TRUE(below.insert(layer.folder).second) << "listed twice: " << layer.folder;
    }
}

TEST(Layering, EveryFolderHasARow) {
    for (const char* top : {"src", "platform", "include"}) {
        for (const auto& entry : fs::recursive_directory_iterator(kSourceRoot / top)) {
            if (!entry.is_regular_file())
                continue;
            const std::string folder = FolderOf(fs::relative(entry.path(), kSourceRoot));
            EXPECT_NE(FindLayer(folder), nullptr)
                << folder << " (" << entry.path().string() << ") has no row in the layer table";
        }
    }
}

TEST(Layering, EveryIncludePointsDownwards) {
    const std::vector<Edge> edges = CollectEdges(kSourceRoot);
    // The scan must see the sources, or it would pass on nothing.
    ASSERT_GT(edges.size(), 100u);
    const std::vector<std::string> violations = Violations(edges);
    std::string report;
    for (const std::string& v : violations)
        report += "\n  " + v;
    EXPECT_TRUE(violations.empty()) << "includes against the layer order:" << report;
}

TEST(Layering, CheckerCatchesUpwardAndSidewaysEdges) {
    const std::vector<Edge> edges = {
        {"src/session/A.h", 1, "session", "core"},         // upward
        {"src/trace/B.h", 2, "trace", "vocabulary"},       // sideways
        {"src/core/C.cpp", 3, "core", "platform/visa"},    // into the transports
        {"src/newfolder/D.h", 4, "newfolder", "platform"}, // no row
        {"src/core/E.cpp", 5, "core", "session"},          // fine
        {"platform/visa/F.cpp", 6, "platform/visa", "platform/visa"},
    };
    const std::vector<std::string> violations = Violations(edges);
    ASSERT_EQ(violations.size(), 4u);
    EXPECT_EQ(violations[0], "src/session/A.h:1: session -> core");
    EXPECT_EQ(violations[3], "src/newfolder/D.h:4: newfolder -> platform");
}

TEST(Layering, FoldersOfPathsAndIncludes) {
    EXPECT_EQ(FolderOf("src/core/Node.h"), "core");
    EXPECT_EQ(FolderOf("platform/com.h"), "platform");
    EXPECT_EQ(FolderOf("platform/visa/Session.cpp"), "platform/visa");
    EXPECT_EQ(FolderOf("include/qvtessarion/Interfaces.h"), "qvtessarion");
    EXPECT_EQ(IncludedFolder("platform/visa/Transport.h", "platform/visa"), "platform/visa");
    EXPECT_EQ(IncludedFolder("platform/com.h", "core"), "platform");
    EXPECT_EQ(IncludedFolder("session/IoSession.h", "core"), "session");
    EXPECT_EQ(IncludedFolder("Local.h", "fmtio"), "fmtio");
}

} // namespace
