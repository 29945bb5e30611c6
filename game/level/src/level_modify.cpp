/*
 * Re-points the blocks of a level, either at random, away from same-way neighbours or towards a
 * requested difficulty, and offers one search step driven by a loss. The LevelModify edits write
 * straight into the level they are given, so blocks handled later in a loop see the changes made
 * earlier. The probability helpers form a chain: weights from a difficulty factor, running sums of
 * them, then a draw against those sums. LevelIteration tries its changes on copies and hands back
 * the chosen copy.
 */
#include "game/level/level_modify.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/level/level_difficulty.h"
#include "game/level/level_generate.h"
#include "game/level/src/stopwatch.h"
#include "kinet/console.h"
#include "kinet/format.h"
#include "kinet/numbers.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm {

// Draws each direction without looking at solvability, so the repair by ModifyLevelToSolveable has
// to come after the loop. The logged time covers both steps.
void LevelModify::RandomizeLevel(LevelData& level) {
    const detail::Stopwatch stopwatch;
    for (const Vector3Int& b : level.GetBlocksAll())
        level.Set(b, kAllDirections[static_cast<std::size_t>(Kinet::Random::Range(0, 6))]);
    LevelSolve::ModifyLevelToSolveable(level);
    Kinet::Debug::Log(
        Kinet::Format("随机化 <color=yellow>{0}</color> 个块的方向，耗时：{1}", level.blockNum(), stopwatch.Seconds()));
}

void LevelModify::RemoveSameDirection(LevelData& level, float probability) {
    const detail::Stopwatch stopwatch;
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const BlockDirection own = level.Get(b);
        // Only a block whose first blocker points the same way as itself is a candidate; the
        // blocker's direction is read afresh, after any earlier change in this loop.
        if (level.GetFirstBlockingBlockDirection(b, own) != own) continue;
        // Written as a negated less-than so that a probability that is not a number changes
        // nothing.
        if (!(Kinet::Random::Value() < probability)) continue;
        std::vector<BlockDirection> others;
        for (const auto& entry : level.GetSolveableDirections(b))
            if (entry.first != own) others.push_back(entry.first);
        // With one alternative the new direction would be forced, so the block keeps its own
        // unless there are at least two to draw from.
        if (others.size() < 2) continue;
        level.Set(b, others[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(others.size())))]);
    }
    Kinet::Debug::Log(Kinet::Format("移除相同方向，耗时：{0}", stopwatch.Seconds()));
}

// Walks the blocks from shortest to longest link and gives each the direction at a chosen place in
// its list of difficulties. With b = 0 every block aims at the fraction a of its list; a positive
// b lowers the aim for early blocks and raises it for late ones, a negative b does the reverse.
void LevelModify::ChangeDifficulty(LevelData& level, float a, float b) {
    const int n = level.blockNum();
    if (n == 0) return;
    std::vector<Vector3Int> order;
    order.reserve(static_cast<std::size_t>(n));
    // The order is fixed before the first Set, because every change can alter the links it is
    // sorted by. Indexing by d - 1 below relies on one entry per block.
    for (const auto& entry : level.GetLinkAllAscending()) order.push_back(entry.first);
    // Distance from a to the nearer end of 0 to 1. The aim moves between a - h and a + h, so it
    // stays inside that range: a = 0.25 gives 0 to 0.5.
    const float h = 0.5f - std::fabs(a - 0.5f);
    const float nf = static_cast<float>(n);
    for (int d = 1; d <= n; ++d) {
        const Vector3Int& block = order[static_cast<std::size_t>(d - 1)];
        const float f = std::exp((static_cast<float>(d) - 0.5f * nf) * (-b) / nf);
        std::vector<std::pair<BlockDirection, int>> list;
        for (const auto& entry : LevelDifficulty::GetAllDifficulty(level, block)) list.push_back(entry);
        // Stable, so directions of equal difficulty keep their order and the same position picks
        // the same direction.
        std::stable_sort(list.begin(), list.end(), [](const auto& x, const auto& y) { return x.second < y.second; });
        if (list.empty() || list.front().second == list.back().second) continue;  // fewer than two distinct values
        const int length = static_cast<int>(list.size());
        // For a = 0.5, b = 0 and six directions: h = 0.5, f = 1, t = (0.5 + 0.5 - 0.5) * 6 = 3. A
        // fraction of 1 would give 6, one past the end, hence the clamp.
        const float t = (2.0f * h / (f + 1.0f) + a - h) * static_cast<float>(length);
        const int position = std::clamp(Kinet::RoundToInt(t), 0, length - 1);
        const BlockDirection target = list[static_cast<std::size_t>(position)].first;
        if (target != level.Get(block)) level.Set(block, target);
    }
}

// Weights lie on a line that tilts with the factor: 0.5 is flat, lower values favour the first
// options, higher ones the last. Factor 0.75 with three options gives slope 1 and weights 0, 0.5,
// 1, so 0, 1/3, 2/3 after division by the sum.
std::optional<std::vector<float>> LevelModify::GetProbability(float difficultyFactor, int amount) {
    if (amount < 2) {
        Kinet::Debug::LogError("选项至少要有 2 个");
        return std::nullopt;
    }
    // Stopping at 89 degrees keeps the tangent finite at factors 0 and 1.
    const float degrees = std::clamp(difficultyFactor * 180.0f - 90.0f, -89.0f, 89.0f);
    const float slope = std::tan(degrees * std::numbers::pi_v<float> / 180.0f);
    // The line is pinned to weight 1 at the favoured end, so cutting negative weights to 0 can't
    // empty the whole list.
    const float shift = difficultyFactor > 0.5f ? 1.0f : 0.0f;
    std::vector<float> p(static_cast<std::size_t>(amount));
    float sum = 0.0f;
    for (int i = 0; i < amount; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(amount - 1);
        p[static_cast<std::size_t>(i)] = std::max(0.0f, slope * (x - shift) + 1.0f);
        sum += p[static_cast<std::size_t>(i)];
    }
    // Only a factor that is not a number leaves no weight; then every option is as likely.
    if (!(sum > 0.0f) || !std::isfinite(sum)) return std::vector<float>(p.size(), 1.0f / static_cast<float>(amount));
    for (float& v : p) v /= sum;
    return p;
}

std::vector<float> LevelModify::GetAccumulativeProbability(const std::vector<float>& probabilities) {
    std::vector<float> cumulative;
    cumulative.reserve(probabilities.size());
    float sum = 0.0f;
    for (float v : probabilities) cumulative.push_back(sum += v);
    return cumulative;
}

int LevelModify::GetProbResult(const std::vector<float>& cumulative) {
    return GetProbResult(cumulative, Kinet::Random::Value());
}

// Returns the first index whose running sum exceeds r. The strict comparison skips options of
// probability 0: sums 0, 0.5, 1 with r = 0 give index 1.
int LevelModify::GetProbResult(const std::vector<float>& cumulative, float r) {
    for (std::size_t i = 0; i < cumulative.size(); ++i)
        if (cumulative[i] > r) return static_cast<int>(i);
    // Rounding can leave the last sum slightly under 1; a draw above it falls to the last option.
    // An empty list gives -1.
    return static_cast<int>(cumulative.size()) - 1;
}

std::vector<LevelIteration::Option> LevelIteration::GetAllOptions(LevelData& level) const {
    std::vector<Option> options;
    for (const Vector3Int& b : level.GetBlocksAll())
        for (const auto& entry : level.GetSolveableDirections(b)) options.emplace_back(b, entry.first);
    return options;
}

// Tries single-block changes in random order and stops at the first that beats the level's own
// loss. Failing that, the last change with an equal loss is returned, which lets a search move
// sideways; nullopt means that every change made things worse or there was none to try.
std::optional<LevelData> LevelIteration::ModifyLevel(LevelData& level, Loss::LossCalculator& loss) const {
    const float base = loss.Calculate(level);
    std::vector<Option> options = GetAllOptions(level);
    // A random order (Fisher-Yates over positions).
    std::vector<std::size_t> order(options.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    for (std::size_t i = order.size(); i > 1; --i) {
        const auto j = static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(i)));
        std::swap(order[i - 1], order[j]);
    }
    // The best is the last evaluated option whose loss is at most the running best, which starts at
    // the level's own loss; keeping only that one as it goes saves holding every evaluated copy.
    std::optional<LevelData> best;
    float running = base;
    for (std::size_t at : order) {
        Option& option = options[at];
        LevelData candidate = level.Copy();
        candidate.Set(option.block, option.newDirection);
        option.error = loss.Calculate(candidate);
        if (option.error <= running) {
            running = option.error;
            best = std::move(candidate);
        }
        if (option.error < base) break;
    }
    return best;
}

}  // namespace ZorrinDemo::Algorithm
