// Short paths that the platform inlines (the graphics library's PutPixel) keep what they need
// of the machine (pointers into the VGA's frame and tile marks, the clock's hot charge) and
// take as given what they do not check on each use: which machine is current, the VGA's mode
// and frame, that no interrupt is to be looked for and no stall is set, that a marked tile is
// known to be marked, the graphics library's own state. One call disarms them: the owner of
// the short paths (the graphics library) registers what takes them back to their long ways,
// every such fact is a ShortPathFact, whose every change calls it, and the owner calls it
// itself at each of its other routines. The paths check nothing more on each use.
#pragma once
#include <cstdint>

namespace machine {

// Set once by the owner of the short paths.
extern void (*gDisarmShortPaths)();
// The one way to take every short path back to its long one.
inline void disarmShortPaths() {
    if (gDisarmShortPaths) gDisarmShortPaths();
}

// A value the short paths take as given: it reads as the value, and an assignment that
// changes it disarms them.
template <class T>
class ShortPathFact {
public:
    constexpr ShortPathFact(T v = T()) : v_(v) {}  // NOLINT: it stands for the value
    operator T() const { return v_; }              // NOLINT
    T operator->() const { return v_; }
    ShortPathFact& operator=(T v) {
        if (v != v_) {
            v_ = v;
            disarmShortPaths();
        }
        return *this;
    }

private:
    T v_;
};

}  // namespace machine
