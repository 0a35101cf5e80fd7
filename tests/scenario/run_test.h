// Runs a deliverable as a user would: in a directory of its own (the binary hard-linked there,
// so its settings and log files land beside it), with a machine file and an input script.
#pragma once
#include <sys/types.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace scenario {

struct Result {
    int exitCode = -1;
    std::string out;  // standard output
    std::string err;  // standard error
    long maxRssKb = 0;  // the run's peak resident memory
};

// Inside a TEST body write scenario::Run: a plain Run names testing::Test::Run there.
class Run {
public:
    // Where the run's directory is made: under the build tree, or under /tmp, where its path is
    // short however deep the checkout lies (for what depends on the program's path length).
    enum Place { kBuildTree, kShortPath };
    // exeName: the name of the program file in the run's directory (default: the deliverable's);
    // "dir/name" puts it in a directory of the run's directory.
    explicit Run(const std::string& deliverable = "duvo686", const std::string& exeName = "", Place place = kBuildTree);
    ~Run();
    const std::string& dir() const { return dir_; }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string exe() const { return path(exeName_); }
    // Runs the program as mountDir/exeName, with the run's directory bind-mounted there in a
    // mount namespace of its own, so the program's path is the same wherever the tests run.
    void mountAt(const std::string& mountDir) { mountAt_ = mountDir; }
    // The program's path as it sees it.
    std::string programPath() const { return (mountAt_.empty() ? dir_ : mountAt_) + "/" + exeName_; }
    // Whether this machine lets a test process make a mount namespace (mountAt needs it).
    static bool canMount(const std::string& mountDir);
    void write(const std::string& name, const std::string& content) const;
    std::string read(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Writes the script and the machine settings, runs the program with the given parameters.
    Result run(const std::string& script, const std::vector<std::string>& params = {},
               const std::string& machine = "", const std::vector<std::string>& hostOptions = {});
    // Runs the program without a script file: input is what it reads on standard input.
    Result runLive(const std::string& input, const std::vector<std::string>& hostOptions = {});
    // Runs the program with exactly these arguments (argv[0] included), standard input empty.
    Result runArgs(const std::vector<std::string>& argv);
    std::string log() const { return read(exeName_ + ".log"); }
    // Runs as run() does, with --state-at-exit writing state.txt in the run's directory.
    Result runWithState(const std::string& script, const std::vector<std::string>& params = {},
                        const std::string& machine = "");
    // The key=value lines of state.txt, or of a file a script's `state` command wrote.
    std::map<std::string, std::string> exitState(const std::string& file = "state.txt") const;
    // An environment variable of the runs from here on (the harness clears DISPLAY and
    // DUVO_MACHINE first).
    void setEnv(const std::string& name, const std::string& value) { env_.emplace_back(name, value); }
    // Each run is killed, and its test fails naming its input, after this much wall-clock time.
    void setWallLimit(int seconds) { wallLimitSeconds_ = seconds; }
    // The runs from here on run as a user without privileges, for whom file permissions count
    // (root passes them by): the test's own user when that is not root, else nobody (65534),
    // who then owns the run's directory (the files in it stay the test's: give those the
    // program must write in place). False, with the reason, when no such user can be had.
    bool unprivileged(std::string* why = nullptr);
    // Gives a file of the run's directory made after unprivileged() to the user of the runs.
    void giveToRunUser(const std::string& name) const;
    // While a run goes on, f is called every few milliseconds with the program's process ID
    // (a test that signals the program).
    void whileRunning(std::function<void(pid_t)> f) { during_ = std::move(f); }

private:
    Result exec(std::vector<std::string> argv, const std::string& stdinPath);
    std::string deliverable_;
    std::string exeName_;
    std::string mountAt_;
    std::string dir_;
    std::string what_;  // the input of the current run, for the hang report
    std::vector<std::pair<std::string, std::string>> env_;
    int wallLimitSeconds_ = 120;
    int runUid_ = -1, runGid_ = -1;  // the user of the runs, when not the test's
    std::function<void(pid_t)> during_;
};

}  // namespace scenario
