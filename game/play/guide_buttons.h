#pragma once
// The guide overlay's buttons as the headless runs press them (the script verb guide-click and
// the autoplay), until the overlay window lands: the mask finishes guide 7, the endless button
// goes to the endless level when it is unlocked and finishes guide 6, the rocket button fires
// the free rocket and finishes guide 8, the hint button starts the free hint and finishes guide
// 17; each closes the overlay. Main thread only.
#include <string>

class GuideButtons {
public:
    // "mask", "rocket", "hint" or "endless"; false when the overlay is not open (nothing happens).
    static bool Click(const std::string& button);
    // The button that finishes the open guide, or "" when none does.
    static std::string ButtonFor(int guideId);
};
