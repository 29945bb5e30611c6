/*
 * Keeps the handlers of an event and calls them from a snapshot. Take() copies the slot pointers
 * under the lock and Run() calls them without it, so a handler may subscribe or unsubscribe during
 * a run. Such a change shows in the next snapshot, and the shared pointers keep removed slots
 * alive until the current one is released.
 */
#include "kinet/event.h"

namespace Kinet::detail {

// Take() constructs just the first count_ inline elements, so exactly those are destroyed by hand.
void EventSnapshot::Release() {
    if (slots_ == inline_) {
        for (std::size_t i = 0; i < count_; ++i) std::destroy_at(&inline_[i]);
    } else {
        delete[] slots_;
    }
    count_ = 0;
}

void EventSnapshot::Run(void (*invoke)(SlotBase& slot, const void* args), const void* args) const {
    for (std::size_t i = 0; i < count_; ++i) {
        // Caught per slot, so a failing handler does not keep later ones from running.
        try {
            invoke(*slots_[i], args);
        } catch (const std::exception& e) {
            Debug::LogException(e);
        } catch (...) {
            Debug::LogError("Unknown exception in an event handler");
        }
    }
}

EventCore::Token EventCore::Subscribe(std::shared_ptr<SlotBase> slot) {
    if (!slot) return 0;
    std::lock_guard guard(lock_);
    Token token = nextToken_++;
    // Most events get one handler: it is held in place, and only later ones in the list.
    if (!first_.second && more_.empty()) {
        first_ = {token, std::move(slot)};
    } else {
        if (more_.capacity() == 0) more_.reserve(2);
        // Also used when first_ is free but the list is not, which keeps subscription order: with
        // handlers 1, 2, 3 and 1 removed, 4 goes behind 3.
        more_.emplace_back(token, std::move(slot));
    }
    return token;
}

bool EventCore::Unsubscribe(Token token) {
    std::lock_guard guard(lock_);
    if (first_.second && first_.first == token) {
        first_ = {};
        return true;
    }
    for (auto it = more_.begin(); it != more_.end(); ++it) {
        if (it->first == token) {
            more_.erase(it);
            return true;
        }
    }
    return false;
}

void EventCore::Clear() {
    std::lock_guard guard(lock_);
    first_ = {};
    more_.clear();
}

std::size_t EventCore::Count() const {
    std::lock_guard guard(lock_);
    return CountLocked();
}

bool EventCore::Take(EventSnapshot& snapshot) const {
    std::lock_guard guard(lock_);
    const std::size_t count = CountLocked();
    if (count == 0) return false;
    if (count > EventSnapshot::kInline) {
        snapshot.slots_ = new std::shared_ptr<SlotBase>[count];
        snapshot.count_ = count;
        std::size_t i = 0;
        if (first_.second) snapshot.slots_[i++] = first_.second;
        for (const auto& entry : more_) snapshot.slots_[i++] = entry.second;
        return true;
    }
    // Up to kInline slots need no allocation. Filling continues from count_, so the snapshot must
    // be empty on entry.
    snapshot.slots_ = snapshot.inline_;
    if (first_.second) std::construct_at(&snapshot.inline_[snapshot.count_++], first_.second);
    for (const auto& entry : more_) std::construct_at(&snapshot.inline_[snapshot.count_++], entry.second);
    return true;
}

}  // namespace Kinet::detail
