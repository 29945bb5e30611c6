/*
 * Keeps a 3D grid of block directions and works out which blocks stand in each block's way and
 * whether it can be solved. Set only marks cells as changed; the next link or solve query runs
 * CheckModify, which drops the cached links holding a re-pointed block together with their solve
 * results. TryGetLink gathers direct and indirect blockers through a table of nearest blocks, and
 * SolveStatusOf walks those links depth first. Block list, table and cell caches are filled on
 * demand, so even queries can change the object.
 */
#include "game/level/level_data.h"

#include <algorithm>
#include <stdexcept>

#include "kinet/format.h"

#include "kinet/numbers.h"
#include "game/level/src/grid_dump.h"
#include "game/level/src/stopwatch.h"
#include "kinet/console.h"

namespace ZorrinDemo::Algorithm {

namespace {

constexpr const char* kOutOfBounds = "角☆标☆越☆界!";
// Links at least this long carry a membership bitset; shorter ones are scanned.
constexpr std::size_t kBitsetFrom = 48;

// Column of a direction in the table of nearest blocks, 0 to 5. Only the six real directions have
// one.
int DirIndex(BlockDirection d) { return static_cast<int>(d) - 1; }

}  // namespace

// ---------------------------------------------------------------- Link

bool detail::LinkData::ContainsFlat(std::int32_t flat) const {
    // The upper part of the number picks the 64-bit word and the low six bits the bit in it: 130
    // is bit 2 of word 2. The range check keeps the index inside the bitset; the scan below needs
    // none.
    if (!bits.empty()) {
        if (flat < 0 || flat >= cellCount) return false;
        return (bits[static_cast<std::size_t>(flat) >> 6] >> (flat & 63)) & 1u;
    }
    return std::find(cells.begin(), cells.end(), flat) != cells.end();
}

// Undoes flat = (x * dimY + y) * dimZ + z. In a 3x4x5 grid, 37 gives x = 37 / 20 = 1 with rest 17,
// then y = 17 / 5 = 3 and z = 2. The index must be below size(), as an empty link carries no data.
Vector3Int Link::operator[](std::size_t i) const {
    const std::int32_t flat = data_->cells.at(i);
    const int yz = data_->dimY * data_->dimZ;
    const int rest = flat % yz;
    return {flat / yz, rest / data_->dimZ, rest % data_->dimZ};
}

bool Link::Contains(const Vector3Int& cell) const {
    if (!data_) return false;
    // Each coordinate is checked before flattening, because one that is too large would land on
    // another cell: with dimZ = 5, (0, 0, 5) has the same flat number as (0, 1, 0).
    if (cell.x < 0 || cell.y < 0 || cell.z < 0 || cell.x >= data_->dimX || cell.y >= data_->dimY || cell.z >= data_->dimZ)
        return false;
    return data_->ContainsFlat((cell.x * data_->dimY + cell.y) * data_->dimZ + cell.z);
}

std::vector<Vector3Int> Link::ToList() const {
    std::vector<Vector3Int> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

// Order counts: two links with the same cells found in a different order are not equal. Flat
// numbers are compared directly only for equal dimensions, since otherwise the same number names
// different cells.
bool Link::operator==(const Link& other) const {
    if (size() != other.size()) return false;
    if (size() == 0 || data_ == other.data_) return true;
    if (data_->dimX != other.data_->dimX || data_->dimY != other.data_->dimY || data_->dimZ != other.data_->dimZ)
        return ToList() == other.ToList();
    return data_->cells == other.data_->cells;
}

// ---------------------------------------------------------------- cell caches

const Link* LevelData::CellCache::FindLink(BlockDirection d) const {
    // The first linkCount slots are in use, in the order they were added. nullptr means not
    // computed yet, which differs from a stored link that is empty.
    for (int i = 0; i < linkCount; ++i)
        if (linkDirections[i] == d) return &links[i];
    return nullptr;
}

// The pointer tells an unknown status from a stored false. It points into the cache itself, so the
// value has to be read before the cache changes.
const bool* LevelData::CellCache::FindSolve(BlockDirection d) const {
    for (int i = 0; i < solveCount; ++i)
        if (solveDirections[i] == d) return &solves[i];
    return nullptr;
}

// Overwrites an existing entry instead of adding a second one. SolveStatusOf relies on this when
// it replaces its provisional false with the final result.
void LevelData::CellCache::SetSolve(BlockDirection d, bool value) {
    for (int i = 0; i < solveCount; ++i) {
        if (solveDirections[i] == d) {
            solves[i] = value;
            return;
        }
    }
    solveDirections[solveCount] = d;
    solves[solveCount] = value;
    ++solveCount;
}

void LevelData::CellCache::EraseLinkAt(int at) {
    // Closes the gap by moving later entries down, which keeps their order and the used slots
    // contiguous.
    for (int i = at; i + 1 < linkCount; ++i) {
        linkDirections[i] = linkDirections[i + 1];
        links[i] = std::move(links[i + 1]);
    }
    --linkCount;
    // The vacated slot lets go of its link data, which would otherwise stay alive in a slot no
    // longer in use.
    links[linkCount] = Link();
}

// Does nothing when no status is stored for the direction, so CheckModify can call it for each
// link it drops.
void LevelData::CellCache::EraseSolve(BlockDirection d) {
    for (int at = 0; at < solveCount; ++at) {
        if (solveDirections[at] != d) continue;
        for (int i = at; i + 1 < solveCount; ++i) {
            solveDirections[i] = solveDirections[i + 1];
            solves[i] = solves[i + 1];
        }
        --solveCount;
        return;
    }
}

// ---------------------------------------------------------------- grid

const OrderedMap<BlockDirection, Vector3Int>& LevelData::directionVectors() {
    // Built on the first call and shared afterwards; iteration follows the order of
    // kAllDirections.
    static const OrderedMap<BlockDirection, Vector3Int> vectors = [] {
        OrderedMap<BlockDirection, Vector3Int> map(6);
        for (BlockDirection d : kAllDirections) map.Set(d, DirectionVector(d));
        return map;
    }();
    return vectors;
}

LevelData::LevelData(const Vector3Int& dimension, int id) : LevelData(dimension.x, dimension.y, dimension.z, id) {}

LevelData::LevelData(int x, int y, int z, int id) : levelID(id) { Initialize(x, y, z); }

// Starts over with an empty grid and drops everything derived from the old one. Negative sizes
// become 0, which leaves a grid without cells where each position is out of bounds.
void LevelData::Initialize(int x, int y, int z) {
    dimension_ = {std::max(x, 0), std::max(y, 0), std::max(z, 0)};
    cellCount_ = dimension_.x * dimension_.y * dimension_.z;
    const auto n = static_cast<std::size_t>(cellCount_);
    data_.assign(n, BlockDirection::None);
    modified_.assign(n, 0);
    dirty_.clear();
    caches_.assign(n, CellCache{});
    liveLinks_ = 0;
    next_.reset();
    nextStale_ = true;
    // A block list of the old grid would name cells that are gone.
    blocksPresent_ = false;
    blocks_.clear();
    blockFlat_.clear();
    // 0 stands for not visited: TryGetLink raises stampNow_ before it marks anything, so a fresh
    // array matches no search.
    stamp_.assign(n, 0);
    stampNow_ = 0;
}

bool LevelData::IsInbound(const Vector3Int& c) const {
    return c.x >= 0 && c.y >= 0 && c.z >= 0 && c.x < dimension_.x && c.y < dimension_.y && c.z < dimension_.z;
}

bool LevelData::modifiedStatus(const Vector3Int& cell) const { return IsInbound(cell) && modified_[Flat(cell)]; }

Vector3Int LevelData::CellOf(int flat) const {
    const int yz = dimension_.y * dimension_.z;
    const int rest = flat % yz;
    return {flat / yz, rest / dimension_.z, rest % dimension_.z};
}

// The link and solve queries throw for a cell outside the grid, whereas Get and Set log an error
// and carry on.
int LevelData::FlatOrThrow(const Vector3Int& cell) const {
    if (!IsInbound(cell)) throw std::out_of_range("cell " + CellText(cell) + " is out of the grid");
    return Flat(cell);
}

BlockDirection LevelData::Get(int x, int y, int z) const { return Get(Vector3Int{x, y, z}); }

BlockDirection LevelData::Get(const Vector3Int& cell) const {
    if (!IsInbound(cell)) {
        Kinet::Debug::LogError(kOutOfBounds);
        return BlockDirection::None;
    }
    return data_[Flat(cell)];
}

void LevelData::Set(int x, int y, int z, BlockDirection direction) { Set(Vector3Int{x, y, z}, direction); }

void LevelData::Set(const Vector3Int& cell, BlockDirection direction) {
    if (!IsInbound(cell)) {
        Kinet::Debug::LogError(kOutOfBounds);
        return;
    }
    const int at = Flat(cell);
    const BlockDirection old = data_[at];
    // Writing the value a cell already has marks nothing, so the caches stay usable.
    if (old == direction) return;
    // The block list and the table of nearest blocks depend only on which cells are occupied.
    // Turning a block leaves both valid.
    if (direction == BlockDirection::None || old == BlockDirection::None) {
        hasAddOrRemoveBlocks_ = true;
        nextStale_ = true;
    }
    isDirectionModified_ = true;
    // The flag keeps a cell in dirty_ just once, however often it is set before the next query.
    // Setting it back to its earlier direction does not take the mark away.
    if (!modified_[at]) {
        modified_[at] = 1;
        dirty_.push_back(at);
    }
    data_[at] = direction;
    if (logChange)
        Kinet::Debug::Log(
            Kinet::Format("{0} 由 {1} 改为 {2}", CellText(cell), DirectionName(old), DirectionName(direction)));
}

// Discards the list if blocks came or went since the last call, then rebuilds it when there is
// none. Methods that read blocks_ or blockFlat_ have to call this first.
void LevelData::EnsureBlocks() {
    if (hasAddOrRemoveBlocks_) {
        blocksPresent_ = false;
        blocks_.clear();
        blockFlat_.clear();
        hasAddOrRemoveBlocks_ = false;
        if (logChange) Kinet::Debug::Log("有添加或删除块，删除块数据");
    }
    if (blocksPresent_ && !blocks_.empty()) return;
    const detail::Stopwatch stopwatch;
    blocks_.clear();
    blockFlat_.clear();
    blocks_.reserve(static_cast<std::size_t>(cellCount_));
    // Scanning by flat number makes the block order ascending and repeatable. blocks_ and
    // blockFlat_ are filled together, so the same index names the same block in both.
    for (int i = 0; i < cellCount_; ++i) {
        if (data_[i] == BlockDirection::None) continue;
        blocks_.push_back(CellOf(i));
        blockFlat_.push_back(i);
    }
    blocksPresent_ = true;
    if (logChange)
        Kinet::Debug::Log(Kinet::Format("添加 {0} 个块，耗时：<color=yellow>{1}</color>", blocks_.size(),
                                      stopwatch.Seconds()));
}

int LevelData::blockNum() {
    EnsureBlocks();
    return static_cast<int>(blocks_.size());
}

// Returns a copy, so a caller can change the level while going through the list.
std::vector<Vector3Int> LevelData::GetBlocksAll() {
    EnsureBlocks();
    return blocks_;
}

// Throws for a cell outside the grid, and for an empty cell too, since None has no vector.
Vector3Int LevelData::GetDirectionVector(const Vector3Int& cell) const {
    return DirectionVector(data_.at(static_cast<std::size_t>(FlatOrThrow(cell))));
}

// Looks at the adjacent cell only, not further along the line. None can mean that this neighbour
// is empty or that it lies outside the grid.
BlockDirection LevelData::GetFirstBlockingBlockDirection(const Vector3Int& cell, BlockDirection direction) const {
    const Vector3Int neighbour = cell + DirectionVector(direction);
    if (!IsInbound(neighbour)) return BlockDirection::None;
    return data_[Flat(neighbour)];
}

BlockDirection LevelData::GetFirstBlockingBlockDirection(const Vector3Int& cell) const {
    return GetFirstBlockingBlockDirection(cell, Get(cell));
}

LevelData LevelData::Copy() const {
    // Every member carries over; the cell caches share their link lists.
    LevelData copy(*this);
    // The counter belongs to one object, so the copy starts counting its own link searches.
    copy.linkComputations_ = 0;
    return copy;
}

// Compares the directions cell by cell; levelID and the caches play no part. A null pointer is
// never the same.
bool LevelData::IsSame(const LevelData* other) const {
    if (!other) return false;
    for (int x = 0; x < dimension_.x; ++x)
        for (int y = 0; y < dimension_.y; ++y)
            for (int z = 0; z < dimension_.z; ++z)
                if (data_[Flat(x, y, z)] != other->Get(x, y, z)) return false;
    return true;
}

bool LevelData::IsSame(const std::vector<LevelData>& levels) const {
    for (const LevelData& level : levels)
        if (IsSame(&level)) return true;
    return false;
}

void LevelData::LogAllBlock() const {
    Kinet::Debug::Log(detail::GridDumpText(dimension_, [this](int x, int y, int z) { return data_[Flat(x, y, z)]; }));
}

// ---------------------------------------------------------------- links

std::vector<Vector3Int> LevelData::GetBlockingBlocks(const Vector3Int& cell, const Vector3Int& vector) const {
    // Walks to the edge whatever the grid's length; a zero vector would never get there.
    std::vector<Vector3Int> found;
    if (vector == Vector3Int{0, 0, 0}) return found;
    // Blocks are listed nearest first, and the starting cell itself is not among them.
    for (Vector3Int at = cell + vector; IsInbound(at); at += vector)
        if (data_[Flat(at)] != BlockDirection::None) found.push_back(at);
    return found;
}

// Entry flat * 6 + k holds the flat number of the first block seen from that cell in direction k,
// or -1 if the view reaches the edge. This lets a search hop from block to block without stepping
// over empty cells.
void LevelData::EnsureNextTable() {
    if (!nextStale_ && next_) return;
    auto table = std::make_shared<std::vector<std::int32_t>>(static_cast<std::size_t>(cellCount_) * 6, -1);
    auto& next = *table;
    const int X = dimension_.x, Y = dimension_.y, Z = dimension_.z;
    for (BlockDirection d : kAllDirections) {
        const Vector3Int v = DirectionVector(d);
        const int k = DirIndex(d);
        // Visit cells so that the neighbour along v is done before the cell itself.
        const int x0 = v.x > 0 ? X - 1 : 0, x1 = v.x > 0 ? -1 : X, dx = v.x > 0 ? -1 : 1;
        const int y0 = v.y > 0 ? Y - 1 : 0, y1 = v.y > 0 ? -1 : Y, dy = v.y > 0 ? -1 : 1;
        const int z0 = v.z > 0 ? Z - 1 : 0, z1 = v.z > 0 ? -1 : Z, dz = v.z > 0 ? -1 : 1;
        for (int x = x0; x != x1; x += dx)
            for (int y = y0; y != y1; y += dy)
                for (int z = z0; z != z1; z += dz) {
                    const Vector3Int n{x + v.x, y + v.y, z + v.z};
                    int value = -1;
                    if (IsInbound(n)) {
                        const int nf = Flat(n);
                        // An occupied neighbour is the answer, and an empty one passes on its own.
                        // In a row of five with blocks at x = 0 and 3, looking Right: 4 and 3 get
                        // -1, 2 gets 3, and 1 and 0 take over that 3.
                        value = data_[nf] != BlockDirection::None ? nf : next[static_cast<std::size_t>(nf) * 6 + k];
                    }
                    next[static_cast<std::size_t>(Flat(x, y, z)) * 6 + k] = value;
                }
    }
    // A new table replaces the pointer and the old one is not written to, because copies of the
    // level may still share it.
    next_ = std::move(table);
    nextStale_ = false;
}

// Collects the blocks in the cell's line, then those in the lines of the blocks found, until
// nothing new turns up. The override lets one cell be treated as pointing elsewhere without
// changing the grid.
Link LevelData::TryGetLink(int cell, int overrideCell, BlockDirection overrideDirection) {
    ++linkComputations_;
    EnsureNextTable();
    if (stamp_.size() != static_cast<std::size_t>(cellCount_)) stamp_.assign(static_cast<std::size_t>(cellCount_), 0);
    // Raising the stamp voids all earlier marks at once. Only when the counter wraps to 0 must the
    // array be cleared, because old marks could then equal new ones.
    if (++stampNow_ == 0) {
        std::fill(stamp_.begin(), stamp_.end(), 0);
        stampNow_ = 1;
    }
    const std::vector<std::int32_t>& next = *next_;
    const std::uint32_t now = stampNow_;
    found_.clear();

    // The work queue of the search is the cell followed by the result itself, in order:
    // a block is queued exactly when it first enters the result.
    auto walk = [&](int from) {
        // The override also holds when the search comes back round to that cell, so the whole link
        // fits the direction asked for.
        const BlockDirection d = from == overrideCell ? overrideDirection : data_[from];
        const std::size_t k = static_cast<std::size_t>(DirIndex(d));
        for (int b = next[static_cast<std::size_t>(from) * 6 + k]; b >= 0; b = next[static_cast<std::size_t>(b) * 6 + k]) {
            // A block met before is stepped over and does not end the walk: it may have been found
            // along another axis, with blocks behind it still unseen.
            if (stamp_[b] == now) continue;
            stamp_[b] = now;
            found_.push_back(b);
        }
    };
    // The start cell is not stamped, so it enters the result only if some blocker's line leads
    // back to it. SolveStatusOf reads that as a cycle.
    walk(cell);
    // Indexed on purpose: walk appends to found_ during the loop, which could invalidate
    // iterators.
    for (std::size_t i = 0; i < found_.size(); ++i) walk(found_[i]);

    if (found_.empty()) return Link();
    auto data = std::make_shared<detail::LinkData>();
    data->dimX = dimension_.x;
    data->dimY = dimension_.y;
    data->dimZ = dimension_.z;
    data->cellCount = cellCount_;
    data->cells = found_;
    if (found_.size() >= kBitsetFrom) {
        // Rounds up to whole words: 125 cells need (125 + 63) / 64 = 2.
        data->bits.assign((static_cast<std::size_t>(cellCount_) + 63) / 64, 0);
        for (std::int32_t f : found_) data->bits[static_cast<std::size_t>(f) >> 6] |= std::uint64_t{1} << (f & 63);
    }
    return Link(std::move(data));
}

void LevelData::CheckModify() {
    if (dirty_.empty()) return;
    // The purge goes through blockFlat_, so the list must match the grid before the first cell is
    // handled.
    EnsureBlocks();
    // Handles the cells in grid order, whatever the order of the Set calls.
    std::sort(dirty_.begin(), dirty_.end());
    std::vector<std::int32_t> waiting;
    for (std::int32_t m : dirty_) {
        // Cells that are no longer blocks are not looked at; they keep their mark.
        if (data_[m] == BlockDirection::None) {
            waiting.push_back(m);
            continue;
        }
        CheckModify(m);
    }
    dirty_ = std::move(waiting);
}

// Drops every cached link of a block that contains m, along with the solve result for the same
// direction, as both were derived from the old direction of m. The entries of m itself are keyed
// by direction, so turning m leaves them valid unless m lies on its own link.
void LevelData::CheckModify(int m) {
    if (!modified_[m]) return;
    std::string removed;
    // With no link cached there is nothing to purge, and the pass over all blocks is skipped.
    if (liveLinks_ > 0) {
        // Only blocks' caches are purged: cached links of empty cells never hold a re-pointed block
        // that was not there when they were computed.
        for (std::int32_t b : blockFlat_) {
            CellCache& cache = caches_[b];
            if (cache.linkCount == 0) continue;
            std::string names;
            // The index advances only past links that stay, because erasing moves the next entry
            // into slot i.
            for (int i = 0; i < cache.linkCount;) {
                if (!cache.links[i].ContainsFlat(m)) {
                    ++i;
                    continue;
                }
                // Copied first, since erasing the link shifts the direction array as well.
                const BlockDirection d = cache.linkDirections[i];
                cache.EraseLinkAt(i);
                cache.EraseSolve(d);
                --liveLinks_;
                if (logChange) names += DirectionName(d);
            }
            if (logChange && !names.empty()) removed += CellText(CellOf(b)) + " " + names + "\n";
        }
    }
    modified_[m] = 0;
    if (logChange && !removed.empty())
        Kinet::Debug::Log(Kinet::Format("{0} 数值有变动，清除关联的状态数据：\n", CellText(CellOf(m))) + removed);
}

// Pending changes are worked off before the cache is read; otherwise a link computed from an old
// direction could be returned.
Link LevelData::LinkOf(int flat, BlockDirection direction) {
    CheckModify();
    CellCache& cache = caches_[flat];
    if (const Link* cached = cache.FindLink(direction)) return *cached;
    // The cell overrides itself, so its link can be asked for in any of the six directions while
    // the grid keeps the real one.
    Link link = TryGetLink(flat, flat, direction);
    cache.linkDirections[cache.linkCount] = direction;
    cache.links[cache.linkCount] = link;
    ++cache.linkCount;
    ++liveLinks_;
    // Must come after the entry is stored: LogLink calls LinkOf again for the cell's own
    // direction, and the stored link is what ends that recursion.
    if (logChange) LogLink(flat);
    return link;
}

Link LevelData::GetLinkShared(const Vector3Int& cell, BlockDirection direction) {
    const int flat = FlatOrThrow(cell);
    if (!IsDirection(direction)) DirectionVector(direction);  // throws: no vector for that direction
    return LinkOf(flat, direction);
}

// Copies the link into a list of cells; GetLinkShared avoids that copy.
std::vector<Vector3Int> LevelData::GetLink(const Vector3Int& cell, BlockDirection direction) {
    return GetLinkShared(cell, direction).ToList();
}

std::vector<Vector3Int> LevelData::GetLink(const Vector3Int& cell) { return GetLink(cell, data_.at(FlatOrThrow(cell))); }

bool LevelData::GetSolveStatus(const Vector3Int& cell, BlockDirection direction) {
    const int flat = FlatOrThrow(cell);
    if (!IsDirection(direction)) DirectionVector(direction);  // throws
    return SolveStatusOf(flat, direction);
}

bool LevelData::GetSolveStatus(const Vector3Int& cell) { return GetSolveStatus(cell, data_.at(FlatOrThrow(cell))); }

// A cell is solvable in a direction if it is not on its own link there and every block on that
// link is solvable in its own direction. Two neighbours facing each other both come out false: the
// second finds the provisional false of the first and hands its own false back.
bool LevelData::SolveStatusOf(int flat, BlockDirection direction) {
    CheckModify();
    if (const bool* cached = caches_[flat].FindSolve(direction)) return *cached;

    // Depth-first over the link, as a recursive evaluation would go, on an explicit stack
    // so that long chains of blockers cannot exhaust the call stack.
    struct Frame {
        int cell;
        BlockDirection direction;
        Link link;
        std::size_t position;
        // Stays true until a blocker fails, so a cell with an empty link is solvable.
        bool result;
    };
    std::vector<Frame> stack;
    auto enter = [&](int cell, BlockDirection d) {
        // A query that comes back to this pair while it is evaluated reads false.
        caches_[cell].SetSolve(d, false);
        stack.push_back(Frame{cell, d, LinkOf(cell, d), 0, true});
    };
    enter(flat, direction);
    while (true) {
        Frame& top = stack.back();
        // The first unsolvable blocker settles the answer, and the remaining ones are not
        // evaluated.
        if (top.result && top.position < top.link.size()) {
            const int b = top.link.FlatAt(top.position);
            // The cell waits on itself through its blockers and can never leave.
            if (b == top.cell) {
                top.result = false;
                continue;
            }
            const BlockDirection own = data_[b];
            if (const bool* cached = caches_[b].FindSolve(own)) {
                top.result = *cached;
                ++top.position;
                continue;
            }
            if (own == BlockDirection::None) {
                // A block removed after its blocker's link was cached: it has no direction to walk.
                caches_[b].SetSolve(own, false);
                throw std::out_of_range("cell " + CellText(CellOf(b)) + " on a cached link holds no block");
            }
            // Pushing a frame may move the stack's storage, so top must not be used after this
            // call; the loop fetches it again.
            enter(b, own);
            continue;
        }
        // Copied out because pop_back destroys the frame that top refers to.
        const int cell = top.cell;
        const bool result = top.result;
        caches_[cell].SetSolve(top.direction, result);
        stack.pop_back();
        // The result is already stored, so when LogSolveStatus asks for the same pair again it is
        // answered from the cache.
        if (logChange) LogSolveStatus(cell);
        if (stack.empty()) return result;
        // The waiting frame's result was still true when it entered this blocker, so plain
        // assignment is enough. It then moves on to its next blocker.
        stack.back().result = result;
        ++stack.back().position;
    }
}

// Stops at the first block that fails; a level without blocks counts as solvable.
bool LevelData::IsSolveable() {
    EnsureBlocks();
    // Works on a copy because the status queries run CheckModify, which can rebuild blockFlat_.
    const std::vector<std::int32_t> order = blockFlat_;
    for (std::int32_t b : order)
        if (!SolveStatusOf(b, data_[b])) return false;
    return true;
}

// Tries the directions in the order given, and the map keeps that order. The grid is not changed,
// as the queries treat the cell as if it pointed in each direction in turn.
DirectionLinkMap LevelData::GetSolveableDirections(const Vector3Int& cell,
                                                   const std::vector<BlockDirection>& available) {
    DirectionLinkMap map(6);
    for (BlockDirection d : available) {
        if (!GetSolveStatus(cell, d)) continue;
        Link link = GetLinkShared(cell, d);
        if (logChange) {
            std::string text = Kinet::Format("增加 {0} 的可解方向 {1} 有 {2} 个依赖块：\n", CellText(cell),
                                           DirectionName(d), link.size());
            for (const Vector3Int& b : link) text += CellText(b) + "\n";
            Kinet::Debug::Log(text);
        }
        // Logged before this point, since the link is empty once it has been moved.
        map.Set(d, std::move(link));
    }
    return map;
}

DirectionLinkMap LevelData::GetSolveableDirections(const Vector3Int& cell) {
    return GetSolveableDirections(cell, std::vector<BlockDirection>(kAllDirections.begin(), kAllDirections.end()));
}

namespace {
// Compares by length alone. The sorts that use it are stable, so links of equal length keep their
// direction or block order and the result is repeatable.
bool ShorterLink(const Link& a, const Link& b) { return a.size() < b.size(); }
bool LongerLink(const Link& a, const Link& b) { return a.size() > b.size(); }
}  // namespace

DirectionLinkMap LevelData::GetSolveableDirectionsAscending(const Vector3Int& cell,
                                                            const std::vector<BlockDirection>& available) {
    return GetSolveableDirections(cell, available).StableSortedByValue(ShorterLink);
}

DirectionLinkMap LevelData::GetSolveableDirectionsAscending(const Vector3Int& cell) {
    return GetSolveableDirections(cell).StableSortedByValue(ShorterLink);
}

// One entry per block for the direction it has now, in block order.
LinkMap LevelData::GetLinkAll() {
    EnsureBlocks();
    const std::vector<std::int32_t> order = blockFlat_;
    LinkMap map(order.size());
    for (std::int32_t b : order) map.AppendUnique(CellOf(b), LinkOf(b, data_[b]));
    return map;
}

LinkMap LevelData::GetLinkAllAscending() { return GetLinkAll().StableSortedByValue(ShorterLink); }

LinkMap LevelData::GetLinkAllDescending() { return GetLinkAll().StableSortedByValue(LongerLink); }

// A block counts once for each link it is on. Three blocks in a row all pointing Right have links
// of 2, 1 and 0, which makes a total of 3.
int LevelData::GetTotalLink() {
    int total = 0;
    for (const auto& entry : GetLinkAll()) total += static_cast<int>(entry.second.size());
    return total;
}

int LevelData::GetMaxLinkCount() {
    int most = 0;
    for (const auto& entry : GetLinkAll()) most = std::max(most, static_cast<int>(entry.second.size()));
    return most;
}

int LevelData::GetLinkCountPercentile(float percentage) {
    const LinkMap sorted = GetLinkAllAscending();
    const int n = static_cast<int>(sorted.size());
    if (n == 0) return 0;
    // The clamp keeps the position inside the list: with 40 blocks, 0.25 reads position 10 of the
    // ascending links, and 1.0 gives 40, cut to 39, the longest link.
    const int position = std::clamp(Kinet::RoundToInt(static_cast<float>(n) * percentage), 0, n - 1);
    return static_cast<int>(sorted.At(static_cast<std::size_t>(position)).second.size());
}

void LevelData::LogAllLink() {
    const LinkMap sorted = GetLinkAllDescending();
    std::string text = Kinet::Format("全部 {0} 个块，总连接 {1}，详细列表：\n", blockNum(), GetTotalLink());
    for (const auto& [cell, link] : sorted) text += Kinet::Format("{0} {1}个", CellText(cell), link.size()) + "\n";
    Kinet::Debug::Log(text);
}

// Returns the summary without printing it. Solving and counting fill the caches, which is why it
// cannot be const.
std::string LevelData::LogBasic() {
    std::string text = Kinet::Format("关卡 {0} ", levelID);
    text += Kinet::Format("总块数 {0} ", blockNum());
    text += Kinet::Format("可解性 {0} ", BoolText(IsSolveable()));
    text += Kinet::Format("总链接 {0} ", GetTotalLink());
    text += Kinet::Format("最大链接 {0} ", GetMaxLinkCount());
    return text;
}

void LevelData::LogLink(int flat) {
    // Written for a cell's own direction; an empty cell has none.
    if (data_[flat] == BlockDirection::None) return;
    // Reports the link of the cell's own direction, even if the link just computed was for another
    // one.
    const Link link = LinkOf(flat, data_[flat]);
    std::string text =
        Kinet::Format("更新依赖：{0} 有 <color=yellow>{1}</color> 个依赖块：\n", CellText(CellOf(flat)), link.size());
    for (const Vector3Int& b : link) text += CellText(b) + "\n";
    Kinet::Debug::Log(text);
}

void LevelData::LogSolveStatus(int flat) {
    if (data_[flat] == BlockDirection::None) return;
    // After a query for another direction this may start a fresh evaluation; each SolveStatusOf
    // call has its own stack, so it does not disturb the one that is logging.
    const bool solvable = SolveStatusOf(flat, data_[flat]);
    const Link link = LinkOf(flat, data_[flat]);
    std::string text = Kinet::Format("更新可解状态：{0} 可解性为 <color=yellow>{1}</color>，依赖块可解性：\n",
                                   CellText(CellOf(flat)), BoolText(solvable));
    for (std::size_t i = 0; i < link.size(); ++i) {
        const int b = link.FlatAt(i);
        text += Kinet::Format("{0} 为 {1}\n", CellText(CellOf(b)), BoolText(SolveStatusOf(b, data_[b])));
    }
    Kinet::Debug::Log(text);
}

// Shows the cache as it stands and does not run CheckModify, so it can still list entries that a
// pending change will drop at the next query.
std::vector<BlockDirection> LevelData::CachedLinkDirections(const Vector3Int& cell) const {
    if (!IsInbound(cell)) return {};
    const CellCache& cache = caches_[Flat(cell)];
    return {cache.linkDirections.begin(), cache.linkDirections.begin() + cache.linkCount};
}

std::vector<std::pair<BlockDirection, bool>> LevelData::CachedSolveStatuses(const Vector3Int& cell) const {
    std::vector<std::pair<BlockDirection, bool>> out;
    if (!IsInbound(cell)) return out;
    const CellCache& cache = caches_[Flat(cell)];
    // Like CachedLinkDirections, this reads stored entries only: it evaluates nothing, and
    // directions not asked for yet are absent.
    for (int i = 0; i < cache.solveCount; ++i) out.emplace_back(cache.solveDirections[i], cache.solves[i]);
    return out;
}

}  // namespace ZorrinDemo::Algorithm
