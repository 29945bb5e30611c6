/*
 * Gives values 0 to 8 their fixed names and other values their decimal text, so 9 becomes "9".
 */
#include "analytics/experiment_group.h"

std::string ExperimentGroupName(ExperimentGroup group) {
    static const char* const names[] = {"Invalidate", "A", "B", "C", "D", "E", "F", "G", "H"};
    const int value = static_cast<int>(group);
    if (value >= 0 && value <= 8) return names[value];
    return std::to_string(value);
}
