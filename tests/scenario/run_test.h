// Runs a deliverable as a user would: in a directory of its own (the binary hard-linked there,
// so its settings and log files land beside it), with a machine file and an input script.
#pragma once
#include <string>
#include <vector>

namespace scenario {

struct Result {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
};

// Inside a TEST body write scenario::Run: a plain Run names testing::Test::Run there.
class Run {
public:
    explicit Run(const std::string& deliverable = "duvo686");
    ~Run();
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string exe() const { return path(deliverable_); }
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Writes the script and the machine settings, runs the program with the given parameters.
    Result run(const std::string& script, const std::vector<std::string>& params = {},
               const std::string& machine = "", const std::vector<std::string>& hostOptions = {});
    std::string log() const { return read(deliverable_ + ".log"); }

private:
    std::string deliverable_;
    std::string dir_;
};

}  // namespace scenario
