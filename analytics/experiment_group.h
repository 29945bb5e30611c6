#pragma once
// Groups of an A/B experiment, shared by the experiment package and the
// game's local table.
#include <string>

enum class ExperimentGroup : int { Invalidate = 0, A = 1, B = 2, C = 3, D = 4, E = 5, F = 6, G = 7, H = 8 };

// "Invalidate", "A" ... "H"; a value outside the enumeration gives its number.
std::string ExperimentGroupName(ExperimentGroup group);

// Which users a local experiment takes.
enum class ExperimentObject : int {
    All = 0, OnlyNewInstallUser = 1, OnlyUpgradeUser = 2, OnlyExperimentUser = 3, OnlyNewUser = 4, OnlyOldUser = 5
};
// What a local experiment does when its stored weights conflict with the configured ones.
enum class GroupConflictStrategy : int { NotSupported = 0, RegroupNewUser = 3, RegroupNewInstallUser = 1, RegroupAll = 2 };
