/*
 * Keeps a grid of directed blocks and works out which blocks stand in a block's way, directly or
 * through other blocks, and whether that chain leads back to it. Set only changes the cell and
 * raises flags; link and solve queries first run CheckModify, which drops cached results whose
 * link holds a marked block. GetLink caches what TryGetLink finds, and GetSolveStatus recurses
 * over those links. LiteralEndlessFloor drives the same queries to build a hollow box of blocks
 * and re-point those that cannot be solved.
 */
#pragma once
// The obviously-correct reference of the link and solvability analysis: every
// query re-walks the block list, membership is tested linearly and each link is
// searched afresh, exactly as the rules read. The fast LevelData must give the
// same answers and keep the same caches; the tests and the benchmark compare them.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "game/level/block_direction.h"
#include "game/level/level_generate.h"
#include "kinet/random.h"

namespace ZorrinDemo::Algorithm::Literal {

// The per-cell vectors run in parallel and share the index from At. Queries are mostly non-const
// because they fill caches and consume flags.
class LiteralLevel {
public:
    using Cells = std::vector<Vector3Int>;
    template <typename V>
    using Map = std::vector<std::pair<BlockDirection, V>>;  // in insertion order

    LiteralLevel(int x, int y, int z) : dim_{x, y, z} {
        // The product is formed in int before it is widened, so the dimensions must be
        // non-negative and keep it in range. A zero axis gives empty vectors, and IsInbound then
        // rejects every cell.
        const auto n = static_cast<std::size_t>(x * y * z);
        data_.assign(n, BlockDirection::None);
        modified_.assign(n, false);
        links_.assign(n, {});
        solves_.assign(n, {});
    }

    const Vector3Int& dimension() const { return dim_; }
    bool IsInbound(const Vector3Int& c) const {
        return c.x >= 0 && c.y >= 0 && c.z >= 0 && c.x < dim_.x && c.y < dim_.y && c.z < dim_.z;
    }
    // An outside cell reads as None without any console message.
    BlockDirection Get(const Vector3Int& c) const { return IsInbound(c) ? data_[At(c)] : BlockDirection::None; }
    // Outside cells and unchanged values return before any flag is touched. The old value must be
    // compared before it is overwritten: None to Back raises both flags, Up to Left only the
    // cell's mark.
    void Set(const Vector3Int& c, BlockDirection d) {
        if (!IsInbound(c) || data_[At(c)] == d) return;
        if (d == BlockDirection::None || data_[At(c)] == BlockDirection::None) hasAddOrRemove_ = true;
        modified_[At(c)] = true;
        data_[At(c)] = d;
    }
    bool modifiedStatus(const Vector3Int& c) const { return modified_[At(c)]; }

    // Returns a copy, so callers can re-point blocks while looping over the result.
    Cells GetBlocksAll() {
        if (hasAddOrRemove_) {
            blocks_.clear();
            hasAddOrRemove_ = false;
        }
        // An empty list doubles as "not built yet", so a grid without blocks is scanned again on
        // each call.
        if (blocks_.empty()) {
            for (int x = 0; x < dim_.x; ++x)
                for (int y = 0; y < dim_.y; ++y)
                    for (int z = 0; z < dim_.z; ++z)
                        if (data_[At({x, y, z})] != BlockDirection::None) blocks_.push_back({x, y, z});
        }
        return blocks_;
    }
    int blockNum() { return static_cast<int>(GetBlocksAll().size()); }

    // Collects the blocks from the cell next to c up to the edge, nearest first, without stopping
    // at the first one. v must not be zero, or the walk would never leave the grid.
    Cells GetBlockingBlocks(const Vector3Int& c, const Vector3Int& v) const {
        Cells found;
        for (Vector3Int at = c + v; IsInbound(at); at += v)
            if (data_[At(at)] != BlockDirection::None) found.push_back(at);
        return found;
    }

    // Breadth-first search from c. The start is not in the result unless some line reaches it. For
    // (0, 0, 0) Right facing (2, 0, 0) Left, the first step finds (2, 0, 0), the second finds the
    // start, and the third finds nothing new, giving both cells in that order.
    Cells TryGetLink(const Vector3Int& c, const Vector3Int& o, const Vector3Int& v) {
        ++linkComputations;
        Cells result;
        Cells queue{c};
        int steps = 0;
        // Duplicates are filtered out, so the queue takes the start plus each block at most once.
        // That is at most blockNum() + 1 steps, which stays below the limit.
        while (!queue.empty() && steps < blockNum() + 2) {
            const Vector3Int q = queue.front();
            // The start is walked along v even when the chain returns to it, so a query can try a
            // direction the block does not hold, or start from an empty cell. Other queued cells
            // hold blocks and so have a vector.
            const Vector3Int qv = q == o ? v : DirectionVector(data_[At(q)]);
            for (const Vector3Int& b : GetBlockingBlocks(q, qv)) {
                if (std::find(result.begin(), result.end(), b) != result.end()) continue;
                result.push_back(b);
                queue.push_back(b);
            }
            queue.erase(std::find(queue.begin(), queue.end(), q));
            ++steps;
        }
        return result;
    }

    // Marks are processed before the lookup so that dropped entries are not returned. For None,
    // DirectionVector throws before anything is counted or cached.
    Cells GetLink(const Vector3Int& c, BlockDirection d) {
        CheckModify();
        auto& map = links_[At(c)];
        for (auto& [key, link] : map)
            if (key == d) return link;
        Cells link = TryGetLink(c, c, DirectionVector(d));
        map.emplace_back(d, link);
        return link;
    }
    Cells GetLink(const Vector3Int& c) { return GetLink(c, data_[At(c)]); }

    void CheckModify() {
        for (const Vector3Int& b : GetBlocksAll()) CheckModify(b);
    }
    // Drops the cached links that contain m, together with the solve result for the same
    // direction. Entries of m that do not contain m itself stay, because they are keyed by
    // direction: after Right, Left and Right again, the old Right link can be reused.
    void CheckModify(const Vector3Int& m) {
        if (!modified_[At(m)]) return;
        for (const Vector3Int& b : GetBlocksAll()) {
            auto& map = links_[At(b)];
            // The index advances only when an entry is kept, since an erase shifts the next one
            // into its place.
            for (std::size_t i = 0; i < map.size();) {
                if (std::find(map[i].second.begin(), map[i].second.end(), m) == map[i].second.end()) {
                    ++i;
                    continue;
                }
                // Copied before the erase, because the solve result is looked up by this direction
                // afterwards.
                const BlockDirection d = map[i].first;
                map.erase(map.begin() + static_cast<std::ptrdiff_t>(i));
                auto& solve = solves_[At(b)];
                for (std::size_t j = 0; j < solve.size(); ++j)
                    if (solve[j].first == d) {
                        solve.erase(solve.begin() + static_cast<std::ptrdiff_t>(j));
                        break;
                    }
            }
        }
        modified_[At(m)] = false;
    }

    // A block is solvable if its link does not contain the block itself and each linked block is
    // solvable in its own direction.
    bool GetSolveStatus(const Vector3Int& c, BlockDirection d) {
        CheckModify();
        for (auto& [key, value] : solves_[At(c)])
            if (key == d) return value;
        // The provisional false ends the recursion on cycles: when a chain comes back to c in
        // direction d, the lookup above finds this entry instead of descending again.
        StoreSolve(c, d, false);
        bool result = true;
        // GetLink returns a copy, so recursive calls may change the caches during the loop. After
        // the first failure no further block is asked, so the remaining ones gain no solve entry
        // from this loop.
        for (const Vector3Int& b : GetLink(c, d)) {
            if (b == c)
                result = false;
            else if (result)
                result = GetSolveStatus(b, data_[At(b)]);
        }
        StoreSolve(c, d, result);
        return result;
    }
    bool GetSolveStatus(const Vector3Int& c) { return GetSolveStatus(c, data_[At(c)]); }

    // Stops at the first unsolvable block, which also leaves later blocks unasked. Without blocks
    // the answer is true.
    bool IsSolveable() {
        for (const Vector3Int& b : GetBlocksAll())
            if (!GetSolveStatus(b)) return false;
        return true;
    }

    std::vector<std::pair<Vector3Int, Cells>> GetLinkAll() {
        std::vector<std::pair<Vector3Int, Cells>> all;
        for (const Vector3Int& b : GetBlocksAll()) all.emplace_back(b, GetLink(b));
        return all;
    }
    // The stable sort keeps block order among equal lengths; LiteralEndlessFloor relies on this
    // order for its sequence of random draws.
    std::vector<std::pair<Vector3Int, Cells>> GetLinkAllAscending() {
        auto all = GetLinkAll();
        std::stable_sort(all.begin(), all.end(),
                         [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        return all;
    }
    // Tries directions without re-pointing the block. A direction listed twice overwrites its
    // entry instead of adding a second one.
    Map<Cells> GetSolveableDirections(const Vector3Int& c, const std::vector<BlockDirection>& available) {
        Map<Cells> map;
        for (BlockDirection d : available) {
            if (!GetSolveStatus(c, d)) continue;
            Cells link = GetLink(c, d);
            bool found = false;
            for (auto& entry : map)
                if (entry.first == d) {
                    entry.second = link;
                    found = true;
                }
            if (!found) map.emplace_back(d, std::move(link));
        }
        return map;
    }
    Map<Cells> GetSolveableDirectionsAscending(const Vector3Int& c, const std::vector<BlockDirection>& available) {
        auto map = GetSolveableDirections(c, available);
        std::stable_sort(map.begin(), map.end(),
                         [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
        return map;
    }
    int GetTotalLink() {
        int total = 0;
        for (auto& entry : GetLinkAll()) total += static_cast<int>(entry.second.size());
        return total;
    }
    int GetMaxLinkCount() {
        int most = 0;
        for (auto& entry : GetLinkAll()) most = std::max(most, static_cast<int>(entry.second.size()));
        return most;
    }

    // Reads the cache as it stands, without CheckModify, so entries still waiting to be dropped
    // after an edit are included.
    std::vector<BlockDirection> CachedLinkDirections(const Vector3Int& c) const {
        std::vector<BlockDirection> out;
        for (auto& entry : links_[At(c)]) out.push_back(entry.first);
        return out;
    }
    std::vector<std::pair<BlockDirection, bool>> CachedSolveStatuses(const Vector3Int& c) const {
        return solves_[At(c)];
    }

    // Counts actual searches; answers served from the cache leave it unchanged.
    std::int64_t linkComputations = 0;

private:
    // z is the fastest axis: in a 2x3x4 grid (1, 2, 3) gives (1 * 3 + 2) * 4 + 3 = 23, the last of
    // 24. There is no bounds check, and (0, 0, 4) would share index 4 with (0, 1, 0).
    std::size_t At(const Vector3Int& c) const { return static_cast<std::size_t>((c.x * dim_.y + c.y) * dim_.z + c.z); }
    // Overwrites in place, so the provisional entry keeps its position when the final result
    // arrives.
    void StoreSolve(const Vector3Int& c, BlockDirection d, bool value) {
        for (auto& entry : solves_[At(c)])
            if (entry.first == d) {
                entry.second = value;
                return;
            }
        solves_[At(c)].emplace_back(d, value);
    }

    Vector3Int dim_;
    std::vector<BlockDirection> data_;
    std::vector<bool> modified_;
    bool hasAddOrRemove_ = false;
    Cells blocks_;
    std::vector<Map<Cells>> links_;
    std::vector<Map<bool>> solves_;
};

// The endless floor as the generator makes it, on the literal analysis, drawing from the shared
// random source in the same order: same seed, same floor.
inline LiteralLevel LiteralEndlessFloor(int x, int y, int z) {
    LiteralLevel level(x, y, z);
    // Fills only the outer shell, 26 of 27 cells for 3x3x3. Up is a placeholder that makes the
    // cells count as blocks before their directions are drawn.
    for (int i = 0; i < x; ++i)
        for (int j = 0; j < y; ++j)
            for (int k = 0; k < z; ++k)
                if (i == 0 || i == x - 1 || j == 0 || j == y - 1 || k == 0 || k == z - 1)
                    level.Set({i, j, k}, BlockDirection::Up);
    // One draw per block in block order; changing this order would give another floor for the same
    // seed.
    for (const Vector3Int& b : level.GetBlocksAll()) {
        const auto dirs = LevelGenerate::GetEndlessShellDirection(b, level.dimension());
        level.Set(b, dirs[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(dirs.size())))]);
    }
    std::vector<Vector3Int> queue;
    for (auto& entry : level.GetLinkAllAscending()) queue.push_back(entry.first);
    // At most five passes over the blocks still unsolved; those left after the last pass keep
    // their direction.
    for (int iteration = 1; iteration <= 5 && !queue.empty(); ++iteration) {
        for (std::size_t i = 0; i < queue.size();) {
            const Vector3Int b = queue[i];
            if (!level.GetSolveStatus(b)) {
                auto choices =
                    level.GetSolveableDirectionsAscending(b, LevelGenerate::GetEndlessShellDirection(b, level.dimension()));
                // Without a solvable direction nothing is drawn, so the random sequence moves on
                // only for blocks that are re-pointed.
                if (!choices.empty())
                    level.Set(b, choices[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(choices.size())))]
                                     .first);
            }
            // Asked again because the block may just have been re-pointed. A solved block leaves
            // the queue and the next one takes its index; an unsolved one waits for the next pass.
            if (level.GetSolveStatus(b))
                queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(i));
            else
                ++i;
        }
    }
    return level;
}

}  // namespace ZorrinDemo::Algorithm::Literal
