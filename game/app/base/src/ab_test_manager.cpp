/*
 * Holds the fixed default groups and the stepping from one group to the next. A group enters the
 * map when it is first read or changed, so clearing the map in Init brings the defaults back.
 */
#include "game/app/base/ab_test_manager.h"

#include <string>

void AbTestManager::Init() { _experimentGroups.clear(); }

ExperimentGroup AbTestManager::DefaultGroup(int experimentId) {
    switch (experimentId) {
        case main_level_algorithm:
        case endless_week_guide:
        case improve_the_first_10_levels_2:
        case classic_easier:
        case default_color_change:
        case limit_moves_change:
            return ExperimentGroup::B;
        case improve_the_first_10_levels:
        case combo_remove:
        case hint:
        case combo_improvement:
        case inter_ads_cd:
            return ExperimentGroup::A;
        default:
            return ExperimentGroup::Invalidate;
    }
}

ExperimentGroup AbTestManager::GetGroup(int experimentId) {
    auto it = _experimentGroups.find(experimentId);
    // An unknown id is stored as well, with Invalidate as its group.
    if (it == _experimentGroups.end()) it = _experimentGroups.emplace(experimentId, DefaultGroup(experimentId)).first;
    return it->second;
}

void AbTestManager::ChangeGroup(int experimentId) {
    const int group = static_cast<int>(GetGroup(experimentId));
    int next = group;
    if (experimentId == default_color_change || experimentId == inter_ads_cd) {
        next = group % 3 + 1;  // A -> B -> C -> A
    } else {
        // The two-group experiments (and the unread ones) toggle between A and B.
        next = 3 - group;
        if (next < 1 || next > 2) next = 1;
    }
    _experimentGroups[experimentId] = static_cast<ExperimentGroup>(next);
}
