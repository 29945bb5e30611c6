#pragma once
// The block grid of the level generators: cells that are empty or hold a block
// with an arrow, the block list in x-outer, z-inner order, and the cached
// blocking links and solvabilities the generators and measures rest on.
//
// A block's link in a direction is every block that stands in its way, directly
// or through the blocks standing in theirs; it is solvable when its link does
// not lead back to it and every block of the link is solvable. Both answers are
// cached per cell and direction; re-pointing a block drops exactly the cached
// links that hold it (and their solvabilities) on the next query.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "game/level/block_direction.h"

namespace ZorrinDemo::Data {
class LevelDataSO;
}

namespace ZorrinDemo::Algorithm {

class LevelData;

namespace detail {
// Cells of one link as flat grid indices, in order of discovery; never changed
// once built, so a level and its copies share it.
struct LinkData {
    int dimX = 0;
    int dimY = 0;
    int dimZ = 0;
    int cellCount = 0;
    std::vector<std::int32_t> cells;
    std::vector<std::uint64_t> bits;  // membership, kept only for long links

    bool ContainsFlat(std::int32_t flat) const;
};
}  // namespace detail

// An immutable, shared list of cells (a link). Cheap to copy.
class Link {
public:
    class const_iterator {
    public:
        using value_type = Vector3Int;
        using difference_type = std::ptrdiff_t;
        const_iterator() = default;
        const_iterator(const Link* link, std::size_t at) : link_(link), at_(at) {}
        Vector3Int operator*() const { return (*link_)[at_]; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            auto copy = *this;
            ++at_;
            return copy;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }

    private:
        const Link* link_ = nullptr;
        std::size_t at_ = 0;
    };

    Link() = default;

    std::size_t size() const { return data_ ? data_->cells.size() : 0; }
    bool empty() const { return size() == 0; }
    Vector3Int operator[](std::size_t i) const;
    bool Contains(const Vector3Int& cell) const;
    std::vector<Vector3Int> ToList() const;
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Same cells in the same order.
    bool operator==(const Link& other) const;

private:
    friend class LevelData;
    explicit Link(std::shared_ptr<const detail::LinkData> data) : data_(std::move(data)) {}
    std::int32_t FlatAt(std::size_t i) const { return data_->cells[i]; }
    bool ContainsFlat(std::int32_t flat) const { return data_ && data_->ContainsFlat(flat); }

    std::shared_ptr<const detail::LinkData> data_;
};

using LinkMap = OrderedMap<Vector3Int, Link>;
using DirectionLinkMap = OrderedMap<BlockDirection, Link>;

class LevelData {
public:
    // The six directions with their unit vectors, in the fixed order Up, Down, Left, Right, Forward, Back.
    static const OrderedMap<BlockDirection, Vector3Int>& directionVectors();

    LevelData(const Vector3Int& dimension, int levelID);
    LevelData(int x, int y, int z, int levelID);

    // Resets the grid to (x, y, z) empty cells with empty caches; a negative size counts as 0.
    // The flags are left alone; the block list is rebuilt from the new grid when next asked for.
    void Initialize(int x, int y, int z);

    int levelID = 0;
    // Diagnostic log lines of edits and cache updates.
    bool logChange = false;

    const Vector3Int& dimension() const { return dimension_; }
    bool hasAddOrRemoveBlocks() const { return hasAddOrRemoveBlocks_; }
    bool isDirectionModified() const { return isDirectionModified_; }
    // Changed since the caches last looked at the cell; false out of bounds.
    bool modifiedStatus(const Vector3Int& cell) const;

    // Cell access. Out of bounds a read logs the bounds error and gives None; a write changes nothing.
    BlockDirection Get(int x, int y, int z) const;
    BlockDirection Get(const Vector3Int& cell) const;
    void Set(int x, int y, int z, BlockDirection direction);
    void Set(const Vector3Int& cell, BlockDirection direction);

    // 0 <= x < X, 0 <= y < Y, 0 <= z < Z.
    bool IsInbound(const Vector3Int& cell) const;

    int blockNum();
    // A new list of the blocks, x outer, y middle, z inner.
    std::vector<Vector3Int> GetBlocksAll();

    // The unit vector of the cell's direction; throws std::out_of_range for an empty cell.
    Vector3Int GetDirectionVector(const Vector3Int& cell) const;

    // The direction held by the neighbour one step along `direction`; None when it is out of bounds.
    BlockDirection GetFirstBlockingBlockDirection(const Vector3Int& cell, BlockDirection direction) const;
    BlockDirection GetFirstBlockingBlockDirection(const Vector3Int& cell) const;

    // An independent copy that shares the cached links and answers from the same caches.
    LevelData Copy() const;

    // Every cell of this level's bounds reads the same through both levels.
    bool IsSame(const LevelData* other) const;
    bool IsSame(const LevelData& other) const { return IsSame(&other); }
    bool IsSame(const std::vector<LevelData>& levels) const;

    // The grid as one information line, layer by layer.
    void LogAllBlock() const;

    // --- blocking links and solvability ---

    // Blocks met walking from the cell along the vector to the edge of the grid, nearest first.
    std::vector<Vector3Int> GetBlockingBlocks(const Vector3Int& cell, const Vector3Int& directionVector) const;

    // The cell's link in a direction (the one-argument forms use the cell's own direction).
    // A new list the caller may change. Throws std::out_of_range for an out-of-bounds cell,
    // for None, and for an empty cell without a direction.
    std::vector<Vector3Int> GetLink(const Vector3Int& cell, BlockDirection direction);
    std::vector<Vector3Int> GetLink(const Vector3Int& cell);
    // The same link as a shared handle, without copying it.
    Link GetLinkShared(const Vector3Int& cell, BlockDirection direction);

    bool GetSolveStatus(const Vector3Int& cell, BlockDirection direction);
    bool GetSolveStatus(const Vector3Int& cell);
    // Every block is solvable in its own direction (true for a level without blocks).
    bool IsSolveable();

    // For each direction of the list, in list order, in which the cell is solvable: its link.
    DirectionLinkMap GetSolveableDirections(const Vector3Int& cell, const std::vector<BlockDirection>& available);
    DirectionLinkMap GetSolveableDirections(const Vector3Int& cell);
    // The same, re-ordered by link length, shortest first (stable).
    DirectionLinkMap GetSolveableDirectionsAscending(const Vector3Int& cell,
                                                     const std::vector<BlockDirection>& available);
    DirectionLinkMap GetSolveableDirectionsAscending(const Vector3Int& cell);

    // Every block in block order with its link in its own direction, and stable re-orderings by length.
    LinkMap GetLinkAll();
    LinkMap GetLinkAllAscending();
    LinkMap GetLinkAllDescending();

    int GetTotalLink();
    int GetMaxLinkCount();  // 0 without blocks
    // The link length at that share of the blocks ordered by link length; 0 without blocks.
    int GetLinkCountPercentile(float percentage);

    void LogAllLink();
    std::string LogBasic();

    // A level asset record with the same id, size and cells.
    Data::LevelDataSO ToLevelDataSO() const;

    // --- test hooks ---
    // How many links were computed (not answered from the cache) by this level.
    std::int64_t linkComputations() const { return linkComputations_; }
    // The directions cached for a cell, in cache order.
    std::vector<BlockDirection> CachedLinkDirections(const Vector3Int& cell) const;
    std::vector<std::pair<BlockDirection, bool>> CachedSolveStatuses(const Vector3Int& cell) const;

private:
    // Per-cell caches: at most one entry per direction, kept in insertion order.
    struct CellCache {
        std::uint8_t linkCount = 0;
        std::uint8_t solveCount = 0;
        std::array<BlockDirection, 6> linkDirections{};
        std::array<Link, 6> links{};
        std::array<BlockDirection, 6> solveDirections{};
        std::array<bool, 6> solves{};

        const Link* FindLink(BlockDirection d) const;
        const bool* FindSolve(BlockDirection d) const;
        void SetSolve(BlockDirection d, bool value);
        void EraseLinkAt(int i);
        void EraseSolve(BlockDirection d);
    };

    int Flat(int x, int y, int z) const { return (x * dimension_.y + y) * dimension_.z + z; }
    int Flat(const Vector3Int& c) const { return Flat(c.x, c.y, c.z); }
    Vector3Int CellOf(int flat) const;
    int FlatOrThrow(const Vector3Int& cell) const;

    void EnsureBlocks();
    void EnsureNextTable();
    void CheckModify();
    void CheckModify(int flat);
    Link LinkOf(int flat, BlockDirection direction);
    Link TryGetLink(int cell, int overrideCell, BlockDirection overrideDirection);
    bool SolveStatusOf(int flat, BlockDirection direction);
    void LogLink(int flat);
    void LogSolveStatus(int flat);

    Vector3Int dimension_{0, 0, 0};
    int cellCount_ = 0;
    std::vector<BlockDirection> data_;
    std::vector<std::uint8_t> modified_;
    std::vector<std::int32_t> dirty_;  // cells whose modifiedStatus is set
    std::vector<CellCache> caches_;
    std::int64_t liveLinks_ = 0;       // cached link entries of all cells

    bool blocksPresent_ = false;
    std::vector<Vector3Int> blocks_;
    std::vector<std::int32_t> blockFlat_;
    bool hasAddOrRemoveBlocks_ = false;
    bool isDirectionModified_ = false;

    // Per cell and direction: the next block along that direction, or -1. Depends only on which
    // cells hold blocks, so it is shared by copies and rebuilt when blocks come or go.
    std::shared_ptr<const std::vector<std::int32_t>> next_;
    bool nextStale_ = true;

    // Scratch of the link search: a cell is in the current result when its stamp is the current one.
    std::vector<std::uint32_t> stamp_;
    std::uint32_t stampNow_ = 0;
    std::vector<std::int32_t> found_;

    std::int64_t linkComputations_ = 0;
};

}  // namespace ZorrinDemo::Algorithm
