// State that a layer above keeps for a machine (the DOS heap, the graphics library, the mouse
// driver, ...): made on first use, from the machine when T takes one, and destroyed with the
// store, in the machine before its devices. A new machine never sees an old one's.
#pragma once
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace machine {

template <class Owner>
class StateStore {
public:
    explicit StateStore(Owner& owner) : owner_(owner) {}
    template <class T>
    T& get() {
        if (auto& slot = slotOf<T>()) return static_cast<Held<T>*>(slot.get())->value;
        auto held = std::make_unique<Held<T>>(owner_);  // T may take other states meanwhile
        T& value = held->value;
        slotOf<T>() = std::move(held);
        return value;
    }
    // The state when it has been made, without making it.
    template <class T>
    T* peek() {
        auto& slot = slotOf<T>();
        return slot ? &static_cast<Held<T>*>(slot.get())->value : nullptr;
    }
    // Starts T afresh, as on first use (references to the old state are gone with it).
    template <class T>
    T& reset() {
        slotOf<T>().reset();
        return get<T>();
    }

private:
    struct AnyState {
        virtual ~AnyState() = default;
    };
    template <class T>
    struct Held : AnyState {
        T value;
        explicit Held(Owner& m)
            requires std::is_constructible_v<T, Owner&>
            : value(m) {}
        explicit Held(Owner&)
            requires(!std::is_constructible_v<T, Owner&>)
            : value() {}
    };
    template <class T>
    std::unique_ptr<AnyState>& slotOf() {
        static const char key = 0;  // one per type in the whole program
        static size_t hint = 0;     // where it was found last: the graphics calls ask per pixel
        if (hint < states_.size() && states_[hint].first == &key) return states_[hint].second;
        for (size_t i = 0; i < states_.size(); ++i)
            if (states_[i].first == &key) {
                hint = i;
                return states_[i].second;
            }
        hint = states_.size();
        return states_.emplace_back(&key, nullptr).second;
    }

    Owner& owner_;
    std::vector<std::pair<const void*, std::unique_ptr<AnyState>>> states_;
};

}  // namespace machine
