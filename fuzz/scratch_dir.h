// A directory of a fuzz run's own, in memory where the system offers it (every input writes
// and renames files), removed when the run ends.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

inline std::string fuzzScratchDir(const std::string& name) {
    static std::string dir;
    std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/" + name + ".XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    dir = tmpl;
    std::atexit([] { std::filesystem::remove_all(dir); });
    return dir;
}
