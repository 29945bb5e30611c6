/*
 * Scores how far a level's links are from a target, with 0 for a match. Two of the losses gather
 * paired lists of numbers and pass them to the shared root mean square; the third weighs the total
 * against the longest link directly. All of them use relative errors with a divisor of at least 1,
 * so zero lengths can't cause a division by zero.
 */
#include "game/level/loss.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kinet/numbers.h"

namespace ZorrinDemo::Algorithm::Loss {

// Each error is relative to the list1 entry, so swapping the lists changes the result. {4, 2}
// against {2, 2} gives errors 0.5 and 0, so sqrt(0.25 / 2), about 0.354. Surplus entries of list2
// are ignored.
float LossCalculator::GetRootMeanSquareError(const std::vector<float>& list1, const std::vector<float>& list2) const {
    if (list2.size() < list1.size()) throw std::invalid_argument("GetRootMeanSquareError: the second list is shorter");
    if (list1.empty()) return 0.0f;
    float sum = 0.0f;
    for (std::size_t i = 0; i < list1.size(); ++i) {
        const float relative = (list1[i] - list2[i]) / std::max(list1[i], 1.0f);
        sum += relative * relative;
    }
    return std::sqrt(sum / static_cast<float>(list1.size()));
}

namespace {
std::vector<float> LongestLinks(LevelData& level, int n) {
    std::vector<float> lengths;
    lengths.reserve(static_cast<std::size_t>(n));
    for (const auto& entry : level.GetLinkAllDescending()) {
        if (static_cast<int>(lengths.size()) == n) break;
        lengths.push_back(static_cast<float>(entry.second.size()));
    }
    return lengths;
}
}  // namespace

float FullDistributionError::Calculate(LevelData& level) {
    const int n = std::clamp(Kinet::RoundToInt(controlRate * static_cast<float>(level.blockNum())), 1, 10);
    // Both levels need n blocks to fill lists of equal length. As n is at least 1, an empty level
    // also ends here with 0.
    if (level.blockNum() < n || refLevelData->blockNum() < n) return 0.0f;
    const std::vector<float> reference = LongestLinks(*refLevelData, n);
    return GetRootMeanSquareError(LongestLinks(level, n), reference);
}

float PercentileLinkError::Calculate(LevelData& level) {
    std::vector<float> levelList;
    std::vector<float> targetList;
    const float blocks = static_cast<float>(level.blockNum());
    for (const auto& [percentage, share] : targetDistribution) {
        levelList.push_back(static_cast<float>(level.GetLinkCountPercentile(percentage)));
        targetList.push_back(share * blocks);
    }
    return GetRootMeanSquareError(levelList, targetList);
}

// Signed and relative to the target; Calculate takes the absolute value so that too few links cost
// as much as too many.
float TotalAndMaxLinkError::CalculateError(float value, float target) { return (value - target) / std::max(target, 1.0f); }

float TotalAndMaxLinkError::Calculate(LevelData& level) {
    const float total = static_cast<float>(level.GetTotalLink());
    const float most = static_cast<float>(level.GetMaxLinkCount());
    const float refTotal = static_cast<float>(refLevelData->GetTotalLink());
    const float refMost = static_cast<float>(refLevelData->GetMaxLinkCount());
    // With weight 0.5, total 12 against 10 and longest 6 against 4: 0.5 * 0.2 + 0.5 * 0.5 = 0.35.
    return errorWeight * std::fabs(CalculateError(total, refTotal)) +
           (1.0f - errorWeight) * std::fabs(CalculateError(most, refMost));
}

}  // namespace ZorrinDemo::Algorithm::Loss
