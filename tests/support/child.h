// A program run in a child process with a bound in wall-clock time.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testproc {

struct ChildResult {
    int status = 0;      // as waitpid gives it
    bool hung = false;   // it ran past the bound and was killed by its PID
    double seconds = 0;  // wall-clock time it ran
    long maxRssKb = 0;   // its peak resident memory
};

// Runs argv[0] with argv in dir, standard output into out, standard error into err (the same
// file when they name one), standard input from in. prepare runs in the child first (its exit
// code is 125 when it fails); during, in the parent every few milliseconds while the child
// runs, with its process ID.
inline ChildResult runChild(std::vector<std::string> argv, const std::string& dir, const std::string& out,
                            const std::string& err, const std::string& in, int limitSeconds,
                            const std::function<bool()>& prepare = {}, const std::function<void(pid_t)>& during = {}) {
    auto begin = std::chrono::steady_clock::now();
    pid_t pid = ::fork();
    if (pid == 0) {
        if (prepare && !prepare()) _exit(125);
        if (::chdir(dir.c_str()) != 0) _exit(126);
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = err == out ? o : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int n = ::open(in.c_str(), O_RDONLY);
        ::dup2(o, 1);
        ::dup2(e, 2);
        ::dup2(n, 0);
        std::vector<char*> av;
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        ::execv(av[0], av.data());
        _exit(127);
    }
    ChildResult r;
    r.hung = true;
    auto end = begin + std::chrono::seconds(limitSeconds);
    rusage use {};
    while (std::chrono::steady_clock::now() < end) {
        if (::wait4(pid, &r.status, WNOHANG, &use) == pid) {
            r.hung = false;
            break;
        }
        if (during) during(pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (r.hung) {
        ::kill(pid, SIGKILL);
        ::wait4(pid, &r.status, 0, &use);
    }
    r.maxRssKb = use.ru_maxrss;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return r;
}

}  // namespace testproc
