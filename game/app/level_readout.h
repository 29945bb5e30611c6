#pragma once
// What the analytics reporter (and the ad manager) read of the level being played. The
// level manager lives above this library, so it implements ILevelReadout and registers
// itself while its object exists; Current() is null outside a level. Main thread only.
#include "game/level/config/level_mode.h"

class ILevelReadout {
public:
    virtual ~ILevelReadout() = default;

    virtual int LevelId() const = 0;
    virtual LevelMode Mode() const = 0;

    virtual int GetTotalTileCount() const = 0;
    virtual int GetMaxAllowedSteps() const = 0;
    virtual int GetLeftTileCountForBi() const = 0;
    virtual int GetLeftStepsForBi() const = 0;
    virtual int GetLeftCoinTileCountForBi() const = 0;
    virtual int GetComboValueForBi() const = 0;
    virtual int GetMaxComboValueForBi() const = 0;
    virtual int GetTotalItemUsedCount() const = 0;
    virtual int GetTotalNuvixSteps() const = 0;
    virtual float GetTotalPlayTime() const = 0;  // seconds
    virtual int GetTotalHintItemUsedCount() const = 0;
    virtual int GetTotalHintTileCount() const = 0;
};

class LevelReadout {
public:
    // The registered level, or null: "a level manager instance exists" reads Current() != nullptr.
    static ILevelReadout* Current();
    // The newest registration wins; Unregister of anything but the current one does nothing.
    static void Register(ILevelReadout* readout);
    static void Unregister(ILevelReadout* readout);

    // Registers for its own lifetime.
    class Scope {
    public:
        explicit Scope(ILevelReadout* readout) : readout_(readout) { Register(readout_); }
        ~Scope() { Unregister(readout_); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        ILevelReadout* readout_;
    };
};
