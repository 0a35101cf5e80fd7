// Files and directories of a test's own.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testfiles {

// The whole file; "" when it cannot be read.
inline std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// How many times `what` stands in `text`, overlapping places included.
inline size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

inline void put(const std::filesystem::path& p, const std::string& content) {
    std::ofstream(p, std::ios::binary) << content;
}

// DUVO_BIN_DIR/test-dirs/NAME, NAME the running test's name (with its suite's in front when
// withSuite, and in a deliverable's program tests, which run the same tests in each, the
// deliverable's), so tests running in parallel processes never share one.
inline std::filesystem::path testDir(bool withSuite = false) {
    auto* info = testing::UnitTest::GetInstance()->current_test_info();
    std::string name = info->name();
    if (withSuite) name = std::string(info->test_suite_name()) + "." + name;
#ifdef DUVO_NAME
    name = std::string(DUVO_NAME) + "." + name;
#endif
    return std::filesystem::path(DUVO_BIN_DIR) / "test-dirs" / name;
}

// dir, emptied (made when missing).
inline void freshDir(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
}

// dir is the working directory while this lives; the one before comes back after.
class WorkingDir {
public:
    explicit WorkingDir(const std::filesystem::path& dir) : kept_(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~WorkingDir() {
        std::error_code ec;
        std::filesystem::current_path(kept_, ec);
    }
    WorkingDir(const WorkingDir&) = delete;
    WorkingDir& operator=(const WorkingDir&) = delete;

private:
    std::filesystem::path kept_;
};

}  // namespace testfiles
