// The front-end extension points of host.h (so host pieces link without main).
#include "host/host.h"

namespace host {

// A static inside the function is built at the first call, so other files' static initialisers can
// register here in whatever order they run.
std::vector<std::function<void(const Options&, machine::Machine&)>>& startHooks() {
    static std::vector<std::function<void(const Options&, machine::Machine&)>> v;
    return v;
}
std::vector<std::function<void(const Options&, machine::Machine&, int)>>& endHooks() {
    static std::vector<std::function<void(const Options&, machine::Machine&, int)>> v;
    return v;
}
AudioHostCounters& audioHostCounters() {
    static AudioHostCounters c;
    return c;
}
// Stays null in a build without a window, which main tests before calling it.
int (*runWindow)(const Options&, machine::Machine&, const std::function<int()>&) = nullptr;

std::string& baseDir() {
    static std::string dir;
    return dir;
}

// With base "out", "a.png" becomes "out/a.png"; absolute names stay as they are.
std::string scriptFile(const std::string& name) {
    if (name.empty() || name[0] == '/' || baseDir().empty()) return name;
    return baseDir() + "/" + name;
}

}  // namespace host
