// The layers of the tree: a file includes headers of its own folder and of the layers under
// it only. The build enforces the same by include directories; this names the file and the
// include that breaks the rule, and also catches what include directories cannot see
// ("../x.h", a folder placed in no layer).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Each folder's layer, lowest first; a subfolder belongs to its folder's layer. Folders of one
// layer do not include each other.
const std::vector<std::pair<std::string, int>> kLayers = {
    {"machine", 0},    {"platform", 1},   {"framework", 2}, {"wave", 3},   {"hw/shared", 3},
    {"hw/via686a", 4}, {"mixer", 5},      {"viewer", 5},    {"record", 6}, {"editor", 7},
    {"hw/ich", 8},     {"app", 9},        {"host", 10},
};
// Layers that only some of those above may see: the program reaches the machine only through
// the platform's services.
const std::map<std::string, std::set<std::string>> kSeenOnlyBy = {{"machine", {"platform", "host"}}};
// Not part of the program's layers: they may include anything.
const std::set<std::string> kOutside = {"tests", "bench", "fuzz", "tools", "docs", ".ci", ".git"};

// The layer's folder a path of the tree lies in ("" when none).
std::string folderOf(const std::string& rel) {
    std::string best;
    for (auto& [folder, rank] : kLayers)
        if ((rel == folder || rel.rfind(folder + "/", 0) == 0) && folder.size() > best.size()) best = folder;
    return best;
}

int rankOf(const std::string& folder) {
    for (auto& [f, rank] : kLayers)
        if (f == folder) return rank;
    return -1;
}

struct Include {
    std::string file;  // relative to the tree
    int line;
    std::string header;  // resolved, relative to the tree
};

// The quoted includes of every source file of the program's layers.
std::vector<Include> includes(const fs::path& root) {
    std::vector<Include> out;
    const std::regex inc(R"(^\s*#\s*include\s*"([^"]+)\")");
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string rel = fs::relative(it->path(), root).generic_string();
        if (it->is_directory()) {
            if (kOutside.count(rel) || rel.rfind("build", 0) == 0) it.disable_recursion_pending();
            continue;
        }
        const std::string ext = it->path().extension().string();
        if (ext != ".cpp" && ext != ".h") continue;
        std::ifstream in(it->path());
        std::string line;
        for (int n = 1; std::getline(in, line); ++n) {
            std::smatch m;
            if (!std::regex_search(line, m, inc)) continue;
            std::string h = m[1];
            // A name with a folder is the tree's (every layer includes by the tree's paths);
            // without one it is the including file's neighbour.
            fs::path resolved = h.find('/') == std::string::npos || h.rfind("../", 0) == 0 || h.rfind("./", 0) == 0
                                    ? (fs::path(rel).parent_path() / h).lexically_normal()
                                    : fs::path(h).lexically_normal();
            out.push_back({rel, n, resolved.generic_string()});
        }
    }
    return out;
}

// What breaks the rule in the tree at root, one line each.
std::vector<std::string> violations(const fs::path& root) {
    std::vector<std::string> out;
    for (auto& i : includes(root)) {
        const std::string from = folderOf(i.file), to = folderOf(i.header);
        const std::string at = i.file + ":" + std::to_string(i.line) + " includes " + i.header;
        if (from.empty()) out.push_back(i.file + " lies in no layer: place its folder in kLayers");
        else if (to.empty()) out.push_back(at + ", which lies in no layer");
        else if (from != to && rankOf(to) >= rankOf(from))
            out.push_back(at + " (" + to + "), which is not under " + from);
        else if (from != to && kSeenOnlyBy.count(to) && !kSeenOnlyBy.at(to).count(from))
            out.push_back(at + " (" + to + "), which " + from + " does not see");
    }
    return out;
}

TEST(Layers, NoFileIncludesAHeaderOfItsOwnOrAHigherLayersOtherFolder) {
    const fs::path root = DUVO_SOURCE_DIR;
    ASSERT_GT(includes(root).size(), 100u) << "the tree's sources were not found under " << root;
    for (auto& v : violations(root)) ADD_FAILURE() << v;
}

// The rule on a small tree of the test's own: an include that goes up, one between two folders
// of one layer, one by "../", one of the machine from the program and a folder in no layer are
// found; includes that go down, and a neighbour's header, pass.
TEST(Layers, TheRuleFindsIncludesThatGoUpOrSideways) {
    const fs::path root = fs::temp_directory_path() / ("duvo-layers-" + std::to_string(::getpid()));
    fs::remove_all(root);
    auto put = [&](const std::string& rel, const std::string& text) {
        fs::create_directories((root / rel).parent_path());
        std::ofstream(root / rel) << text;
    };
    put("mixer/common/a.cpp", "#include \"mixer/dvmixr.h\"\n#include \"hw/shared/ac97reg.h\"\n#include \"app/ctrl.h\"\n");
    put("viewer/b.cpp", "#include \"b.h\"\n  #  include \"mixer/dvmixr.h\"\n");
    put("wave/c.cpp", "#include \"../editor/dvedit.h\"\n#include <vector>\n#include \"platform/dos.h\"\n");
    put("extra/d.cpp", "#include \"platform/dos.h\"\n");
    put("framework/e.cpp", "#include \"machine/machine.h\"\n");
    put("platform/f.cpp", "#include \"machine/machine.h\"\n");
    put("tests/t.cpp", "#include \"app/ctrl.h\"\n");
    auto v = violations(root);
    fs::remove_all(root);
    std::set<std::string> got(v.begin(), v.end());
    const std::set<std::string> want = {
        "mixer/common/a.cpp:3 includes app/ctrl.h (app), which is not under mixer",
        "viewer/b.cpp:2 includes mixer/dvmixr.h (mixer), which is not under viewer",
        "wave/c.cpp:1 includes editor/dvedit.h (editor), which is not under wave",
        "extra/d.cpp lies in no layer: place its folder in kLayers",
        "framework/e.cpp:1 includes machine/machine.h (machine), which framework does not see",
    };
    EXPECT_EQ(got, want);
}

}  // namespace
