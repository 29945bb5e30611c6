/*
 * Keeps one replaceable callback behind a mutex and runs it outside that lock, on the thread that
 * asks.
 */
#include "debugconsole/logcache/debug_hooks.h"

#include <memory>
#include <mutex>

namespace JXB::Box {
namespace {

struct Hooks {
    std::mutex mutex;
    std::shared_ptr<DebugHooks::OpenLogPanelHook> openLogPanel;
};

Hooks& hooks() {
    static auto* h = new Hooks();
    return *h;
}

}  // namespace

void DebugHooks::SetOpenLogPanel(OpenLogPanelHook hook) {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    h.openLogPanel = hook ? std::make_shared<OpenLogPanelHook>(std::move(hook)) : nullptr;
}

bool DebugHooks::HasOpenLogPanel() {
    auto& h = hooks();
    std::lock_guard lock(h.mutex);
    return h.openLogPanel != nullptr;
}

std::optional<bool> DebugHooks::OpenLogPanel() {
    // This shared copy keeps the hook alive while it runs, so it may replace or remove itself
    // through SetOpenLogPanel, which would deadlock if the lock were held.
    std::shared_ptr<OpenLogPanelHook> hook;
    {
        auto& h = hooks();
        std::lock_guard lock(h.mutex);
        hook = h.openLogPanel;
    }
    if (!hook) return std::nullopt;
    return (*hook)();
}

}  // namespace JXB::Box
