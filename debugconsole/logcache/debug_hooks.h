#pragma once
// Hooks by which the debug console, which sits above the framework, offers its
// operations to lower layers. The console registers them when it is built; until
// then callers learn that no console is present.
#include <functional>
#include <optional>

namespace JXB::Box {

class DebugHooks {
public:
    // Opens the log console panel alone in a window; answers whether it was created.
    // Called on the main thread.
    using OpenLogPanelHook = std::function<bool()>;

    static void SetOpenLogPanel(OpenLogPanelHook hook);  // an empty hook removes it
    static bool HasOpenLogPanel();
    // No value when no console has registered the hook.
    static std::optional<bool> OpenLogPanel();
};

}  // namespace JXB::Box
