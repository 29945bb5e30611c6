#pragma once
// The game's own experiment table: one group per game experiment, starting
// from a fixed default and changed only from the debug options. Nothing is
// saved, so every start plays the defaults. Main thread only.
#include <map>

#include "analytics/experiment_group.h"
#include "game/app/base/singleton.h"

class AbTestManager : public Singleton<AbTestManager> {
public:
    static constexpr int main_level_algorithm = 1;
    static constexpr int endless_week_guide = 2;
    static constexpr int improve_the_first_10_levels = 3;
    static constexpr int improve_the_first_10_levels_2 = 4;
    static constexpr int combo_remove = 5;
    static constexpr int classic_easier = 6;
    static constexpr int default_color_change = 7;
    static constexpr int hint = 8;
    static constexpr int combo_improvement = 9;
    static constexpr int limit_moves_change = 10;
    static constexpr int inter_ads_cd = 11;

    void Init() override;

    // The default group of an experiment id (Invalidate for an unknown id).
    static ExperimentGroup DefaultGroup(int experimentId);

#define ZORRIN_AB_EXPERIMENT(Stem, id)                                      \
    ExperimentGroup Get##Stem##AbGroup() { return GetGroup(id); }           \
    ExperimentGroup Get##Stem##AbResult() { return GetGroup(id); }          \
    void Change##Stem##AbGroup() { ChangeGroup(id); }
    ZORRIN_AB_EXPERIMENT(ClassicLevelConfig, main_level_algorithm)
    ZORRIN_AB_EXPERIMENT(EndlessGuide, endless_week_guide)
    ZORRIN_AB_EXPERIMENT(ImprovedFirstTenLevels, improve_the_first_10_levels)
    ZORRIN_AB_EXPERIMENT(ImprovedFirstTenLevelsTwo, improve_the_first_10_levels_2)
    ZORRIN_AB_EXPERIMENT(ComboRemove, combo_remove)
    ZORRIN_AB_EXPERIMENT(ClassicEasier, classic_easier)
    ZORRIN_AB_EXPERIMENT(DefaultColorChange, default_color_change)
    ZORRIN_AB_EXPERIMENT(Hint, hint)
    ZORRIN_AB_EXPERIMENT(ComboImprovement, combo_improvement)
    ZORRIN_AB_EXPERIMENT(LimitMovesChange, limit_moves_change)
    ZORRIN_AB_EXPERIMENT(InterAdsCD, inter_ads_cd)
#undef ZORRIN_AB_EXPERIMENT

private:
    ExperimentGroup GetGroup(int experimentId);
    void ChangeGroup(int experimentId);

    std::map<int, ExperimentGroup> _experimentGroups;
};
