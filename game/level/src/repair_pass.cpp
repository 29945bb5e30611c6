/*
 * Repairs a level in place by giving unsolvable blocks a randomly drawn solvable direction. Blocks
 * wait in a queue ordered once by link length; each iteration walks it and keeps those still
 * unsolvable for the next. The caller supplies the candidate directions through the options. A
 * closing scan over the whole level reports what is left.
 */
#include "game/level/src/repair_pass.h"

#include <string>

#include "kinet/format.h"

#include "game/level/src/stopwatch.h"
#include "kinet/console.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm::detail {

namespace {
constexpr int kMaxIterations = 5;
}

void RunRepairPass(LevelData& level, const RepairOptions& options) {
    const Stopwatch stopwatch;
    std::vector<Vector3Int> queue;
    {
        // The order is taken once and isn't renewed as links change. The inner scope frees the
        // link map before the repair starts.
        const LinkMap sorted = level.GetLinkAllAscending();
        queue.reserve(sorted.size());
        for (const auto& entry : sorted) queue.push_back(entry.first);
    }
    std::string record;

    for (int iteration = 1; !queue.empty(); ++iteration) {
        if (options.verbose) record += Kinet::Format("\n 迭代 {0}:", iteration);
        // Removing the block at the current position and staying there is a filter over the queue.
        std::vector<Vector3Int> remaining;
        remaining.reserve(queue.size());
        for (const Vector3Int& b : queue) {
            // Asked at the block's turn, because a change made earlier in the same walk may
            // already have freed it.
            if (!level.GetSolveStatus(b)) {
                const DirectionLinkMap choices =
                    level.GetSolveableDirectionsAscending(b, options.candidates(level, b));
                // Without a choice the block keeps its direction and stays queued; a later
                // iteration can succeed once other blocks have turned.
                if (choices.empty()) {
                    Kinet::Debug::LogWarning(Kinet::Format("{0} 不存在可解的方向", CellText(b)));
                } else {
                    const auto picked = static_cast<std::size_t>(
                        Kinet::Random::Range(0, static_cast<int>(choices.size())));
                    const BlockDirection to = choices.At(picked).first;
                    if (options.verbose) {
                        // Must run before the Set below, as it reads the old direction from the
                        // level.
                        record += Kinet::Format("\n  {0} 由 {1} 改 {2}。各方向依赖数：", CellText(b),
                                              DirectionName(level.Get(b)), DirectionName(to));
                        for (const auto& [d, link] : choices)
                            record += Kinet::Format("{0}{1}，", DirectionName(d), link.size());
                    }
                    level.Set(b, to);
                }
            }
            // Checked again after the change, so that only blocks solvable at this moment leave
            // the queue.
            if (!level.GetSolveStatus(b)) remaining.push_back(b);
        }
        queue = std::move(remaining);

        if (options.verbose) {
            std::string text = Kinet::Format(
                "调整不可解块。已执行了 <color=yellow>{0}</color> 次迭代，待解队列剩余 {1} 个：", iteration, queue.size());
            for (const Vector3Int& b : queue) text += CellText(b) + "\n";
            if (iteration == 1)
                Kinet::Debug::Log(text);
            else
                Kinet::Debug::LogWarning(text);
        }
        // Random choices can keep undoing each other, so the loop is cut off here instead of
        // waiting for an empty queue.
        if (iteration == kMaxIterations) {
            if (options.verbose)
                Kinet::Debug::LogError(
                    Kinet::Format("调整不可解块。迭代次数超过 <color=yellow>{0}</color> 次", kMaxIterations));
            break;
        }
    }

    if (options.verbose) {
        Kinet::Debug::Log(Kinet::Format("调整不可解块完成。耗时：{0}", stopwatch.Seconds()) + record);
    }
    // Scans every block and not just the queue: a block that left it as solvable may have been
    // blocked again by a later change.
    for (const Vector3Int& b : level.GetBlocksAll())
        if (!level.GetSolveStatus(b)) Kinet::Debug::LogError(Kinet::Format("剩余不可解块 <color=yellow>{0}</color>", CellText(b)));
}

}  // namespace ZorrinDemo::Algorithm::detail
