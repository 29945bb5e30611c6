#pragma once
// Base of the game's plain-object managers: created on first use, started
// explicitly by the start-up code. Main thread only.
#include <memory>
#include <vector>

template <typename T>
class Singleton {
public:
    Singleton(const Singleton&) = delete;
    Singleton& operator=(const Singleton&) = delete;
    virtual ~Singleton() = default;

    // Creates the object on first access; does not call Init.
    static T& Instance() {
        auto& slot = Slot();
        if (!slot) slot = std::make_unique<T>();
        return *slot;
    }

    virtual void Init() {}

    // Forgets the stored object so that the next Instance creates a fresh one.
    // The old object is parked rather than destroyed: callers may still hold
    // references to it, and Deinit usually runs on that very object.
    virtual void Deinit() {
        auto& slot = Slot();
        if (slot.get() == static_cast<T*>(this)) Retired().push_back(std::move(slot));
    }

protected:
    Singleton() = default;

private:
    static std::unique_ptr<T>& Slot() {
        static std::unique_ptr<T> instance;
        return instance;
    }
    static std::vector<std::unique_ptr<T>>& Retired() {
        static std::vector<std::unique_ptr<T>> retired;
        return retired;
    }
};
