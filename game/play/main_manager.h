#pragma once
// The home scene's behaviour: when the scene starts it closes the normal windows, shows the home
// window UIMain, runs one step of the home tutorial chain (unless the home window is about to
// show a newly reached classic level, which runs it afterwards), shows the banner and reports
// the application's pauses and resumes from the home screen (not while the skin store, which
// reports for itself, is open). It remembers the newest classic level shown on the home screen.
// Main thread only.
#include <cstdint>

#include "game/app/base/mono_singleton.h"

class MainManager : public MonoSingleton<MainManager> {
public:
    // The newest classic level as last shown on the home screen; fixed to the newest level on
    // the first read.
    static int LastClassicLevel();
    static void SetLastClassicLevel(int level) { _lastClassicLevel = level; }
    static bool HasNewClassicLevel();
    // Back to "not read yet" (tests).
    static void ResetLastClassicLevel() { _lastClassicLevel = -1; }

    // One step of the home tutorial chain; each call opens at most one window.
    void RefreshGuide();
    bool Started() const { return _started; }

protected:
    void Start() override;
    void OnDestroy() override;

private:
    void OnPause(bool paused);

    static inline int _lastClassicLevel = -1;
    std::uint64_t _pauseToken = 0;
    bool _started = false;
};
