#pragma once
// The level's input tuning rows, drawn with the immediate-mode GUI on every pass while
// GameConfig::EnableInputDebug is on and a level is playable: the touch input's drag threshold
// and the board rotation's four values, each written into the effect profile and the running
// component at once. Touches on the rows stay off the board (the GUI's raycaster keeps them).
#include "kinet/debug_gui.h"

class InputDebugPanel final : public Kinet::GuiBehaviour {
public:
    static constexpr int kWindowId = 4121;
    // Adds the panel's object once (debug packages only; nothing draws until the switch is on).
    static void Install();
    // Rows drawn in the last pass (0: none).
    static int LastRows();

protected:
    void OnGUI() override;

private:
    bool shown_ = false;
};
