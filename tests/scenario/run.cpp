// Support for scenario tests.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/scenario/run_test.h"
#include "tests/support/child.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace scenario {

// In a child: a mount namespace of its own with dir bound at mountDir.
static bool bindInNamespace(const std::string& dir, const std::string& mountDir) {
    return ::unshare(CLONE_NEWNS) == 0 && ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount(dir.c_str(), mountDir.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

bool Run::canMount(const std::string& mountDir) {
    static int known = -1;
    if (known < 0) {
        pid_t pid = ::fork();
        if (pid == 0) _exit(bindInNamespace(DUVO_BIN_DIR, mountDir) ? 0 : 1);
        int status = 0;
        ::waitpid(pid, &status, 0);
        known = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return known == 1;
}

Run::Run(const std::string& deliverable, const std::string& exeName, Place place)
    : deliverable_(deliverable), exeName_(exeName.empty() ? deliverable : exeName) {
    fs::path base = place == kShortPath ? fs::path("/tmp/duvo-runs") : fs::path(DUVO_BIN_DIR) / "scenario-runs";
    fs::create_directories(base);
    std::string tmpl = (base / "run-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    fs::path bin = fs::path(DUVO_BIN_DIR) / deliverable;
    std::error_code ec;
    fs::create_directories(fs::path(exe()).parent_path());  // an exeName may name a directory too
    fs::create_hard_link(bin, exe(), ec);
    if (ec) fs::copy_file(bin, exe());
    // Data files the program finds in its current directory.
    for (auto& entry : fs::directory_iterator(DUVO_BIN_DIR))
        if (entry.is_regular_file()) {
            auto ext = entry.path().extension().string();
            if (ext == ".fnt" || ext == ".bgi" || entry.path().filename() == "bgi256")
                fs::copy_file(entry.path(), fs::path(dir_) / entry.path().filename(), ec);
        }
}

Run::~Run() {
    if (!std::getenv("DUVO_KEEP_RUNS")) {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
}

void Run::write(const std::string& name, const std::string& content) const {
    testfiles::put(path(name), content);
}

std::string Run::read(const std::string& name) const { return testfiles::slurp(path(name)); }

bool Run::exists(const std::string& name) const { return fs::exists(path(name)); }

Result Run::run(const std::string& script, const std::vector<std::string>& params, const std::string& machine,
                const std::vector<std::string>& hostOptions) {
    write("input.script", script);
    what_ = "script " + path("input.script") + ":\n" + script;
    std::vector<std::string> argv{programPath(), "--front=headless", "--script=" + path("input.script")};
    if (!machine.empty()) {
        write("machine.ini", machine);
        argv.push_back("--machine=" + path("machine.ini"));
    }
    for (auto& o : hostOptions) argv.push_back(o);
    argv.push_back("--");
    for (auto& p : params) argv.push_back(p);
    return exec(argv, "/dev/null");
}

Result Run::runWithState(const std::string& script, const std::vector<std::string>& params,
                         const std::string& machine) {
    return run(script, params, machine, {"--state-at-exit=" + path("state.txt")});
}

std::map<std::string, std::string> Run::exitState(const std::string& file) const {
    std::map<std::string, std::string> m;
    std::istringstream in(read(file));
    std::string line;
    while (std::getline(in, line)) {
        auto eq = line.find('=');
        if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return m;
}

Result Run::runLive(const std::string& input, const std::vector<std::string>& hostOptions) {
    write("stdin.txt", input);
    what_ = "standard input " + path("stdin.txt") + ":\n" + input;
    std::vector<std::string> argv{programPath()};
    for (auto& o : hostOptions) argv.push_back(o);
    return exec(argv, path("stdin.txt"));
}

Result Run::runArgs(const std::vector<std::string>& argv) {
    what_ = "arguments:";
    for (auto& a : argv) what_ += " " + a;
    return exec(argv, "/dev/null");
}

Result Run::exec(std::vector<std::string> argv, const std::string& stdinPath) {
    std::string outFile = path("stdout.txt"), errFile = path("stderr.txt");
    // A run that hangs fails its test instead of the suite's.
    auto child = testproc::runChild(argv, mountAt_.empty() ? dir_ : mountAt_, outFile, errFile, stdinPath,
                                    wallLimitSeconds_, [this] {
                                        if (!mountAt_.empty() && !bindInNamespace(dir_, mountAt_)) return false;
                                        ::unsetenv("DUVO_MACHINE");
                                        ::unsetenv("DISPLAY");
                                        for (auto& [k, v] : env_) ::setenv(k.c_str(), v.c_str(), 1);
                                        return runGid_ < 0 || (::setgroups(0, nullptr) == 0 &&
                                                               ::setgid(gid_t(runGid_)) == 0 &&
                                                               ::setuid(uid_t(runUid_)) == 0);
                                    },
                                    during_);
    if (child.hung)
        ADD_FAILURE() << argv[0] << " ran longer than " << wallLimitSeconds_ << " s of wall-clock time and was killed; "
                      << what_;
    int status = child.status;
    Result r;
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = testfiles::slurp(outFile);
    r.err = testfiles::slurp(errFile);
    r.maxRssKb = child.maxRssKb;
    return r;
}

bool Run::unprivileged(std::string* why) {
    if (::geteuid() != 0) return true;
    constexpr int kNobody = 65534;
    // Whether this process may become that user (a container may lack the right or the ID).
    pid_t pid = ::fork();
    if (pid == 0) _exit(::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0 ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        if (why) *why = "running as root, and this machine lets no process become the user nobody (65534)";
        return false;
    }
    runUid_ = runGid_ = kNobody;
    // The way to the run's directory, and the directory itself (the program makes its settings
    // and log files there; the binary, a link to the build's, stays the build's).
    for (fs::path p = fs::path(dir_).parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path())
        fs::permissions(p, fs::perms::others_exec, fs::perm_options::add);
    giveToRunUser(".");
    return true;
}

void Run::giveToRunUser(const std::string& name) const {
    if (runUid_ >= 0 && ::lchown(path(name).c_str(), uid_t(runUid_), gid_t(runGid_)) != 0)
        ADD_FAILURE() << "cannot give " << path(name) << " to the user of the runs";
}

}  // namespace scenario
