#pragma once
// Loss functions: how far a level is from a reference level or a target
// distribution of link lengths. Lower is better; 0 is a perfect match.
#include <vector>

#include "game/level/level_data.h"

namespace ZorrinDemo::Algorithm::Loss {

class LossCalculator {
public:
    virtual ~LossCalculator() = default;
    virtual float Calculate(LevelData& level) = 0;

    // sqrt(mean over list1 of ((list1[i] - list2[i]) / max(list1[i], 1))^2); 0 for an empty list1.
    // Throws std::invalid_argument when list2 is shorter than list1.
    float GetRootMeanSquareError(const std::vector<float>& list1, const std::vector<float>& list2) const;
};

// Compares the longest links: the first controlRate x blocks (1 to 10) of both levels' lengths.
// The reference is held, not copied; its caches fill as it is asked.
class FullDistributionError : public LossCalculator {
public:
    FullDistributionError(float controlRate, LevelData& refLevelData)
        : refLevelData(&refLevelData), controlRate(controlRate) {}
    // 0 when either level has fewer blocks than the comparison takes.
    float Calculate(LevelData& level) override;

    LevelData* refLevelData;
    float controlRate;
};

// Compares link lengths at percentages of the blocks with target lengths given as shares of the block count.
class PercentileLinkError : public LossCalculator {
public:
    explicit PercentileLinkError(OrderedMap<float, float> targetDistribution)
        : targetDistribution(std::move(targetDistribution)) {}
    float Calculate(LevelData& level) override;

    OrderedMap<float, float> targetDistribution;
};

// Weighted relative errors of the total and of the longest link against a reference.
class TotalAndMaxLinkError : public LossCalculator {
public:
    TotalAndMaxLinkError(float errorWeight, LevelData& refLevelData)
        : refLevelData(&refLevelData), errorWeight(errorWeight) {}
    float Calculate(LevelData& level) override;
    // (value - target) / max(target, 1), signed.
    static float CalculateError(float value, float target);

    LevelData* refLevelData;
    float errorWeight;
};

}  // namespace ZorrinDemo::Algorithm::Loss
