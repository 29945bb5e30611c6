/*
 * Sorts a set of boxes into a uniform grid that later ray and swept-box walks read. Build sizes
 * the cells from the boxes themselves, gathers (cell, box) pairs in one pass over the input, and
 * hands them to Fill, which packs them into flat arrays where cell c owns the items from start[c]
 * up to start[c + 1]. Boxes are known by their position in the input vector, so results hold only
 * while the caller keeps that order.
 */
#include "spatial_grid.h"

namespace Kinet::detail {
namespace {

// Both limits are needed: 256 cells on all three axes would make over 16 million, well past the
// total of 1,048,576.
constexpr int kMaxDim = 256;
constexpr int64_t kMaxCells = 1 << 20;

// Lists per cell from (cell, box) pairs, as offsets and items.
void Fill(size_t cells, const std::vector<std::pair<uint32_t, uint32_t>>& pairs,
          std::vector<uint32_t>& start, std::vector<uint32_t>& items) {
    start.assign(cells + 1, 0u);
    // Counts go one slot to the right so that the running sum turns them into start offsets. For
    // three cells and the pairs (0,5), (2,7), (0,9), start becomes 0,2,0,1, then 0,2,2,3, and
    // items ends as 5,9,7.
    for (const auto& [cell, box] : pairs) ++start[cell + 1];
    for (size_t c = 0; c < cells; ++c) start[c + 1] += start[c];
    items.resize(pairs.size());
    // A separate write cursor per cell, because start must keep its offsets for the readers.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (const auto& [cell, box] : pairs) items[fill[cell]++] = box;
}

}  // namespace

void SpatialGrid::Build(const std::vector<Bounds>& boxes) {
    overlapStart_.clear();
    overlapItems_.clear();
    centreStart_.clear();
    centreItems_.clear();
    oversized_.clear();
    cellStamp_.clear();
    // Stamps of 0 mean "not yet visited"; NewQuery raises query_ to 1 before the first walk, so
    // the two must be reset together.
    boxStamp_.assign(boxes.size(), 0u);
    query_ = 0;
    dims_ = glm::ivec3(0);
    loose_ = glm::vec3(0.0f);
    // With no boxes cellStamp_ stays empty, CellCount gives 0, and the walks return before they
    // read the offset lists.
    if (boxes.empty()) return;

    Bounds all = boxes.front();
    double edgeSum = 0.0;
    for (const Bounds& b : boxes) {
        all.Encapsulate(b);
        glm::vec3 s = b.size();
        edgeSum += std::max({s.x, s.y, s.z});
    }
    // About one box per cell, and cells no smaller than a typical box.
    glm::vec3 span = glm::max(all.size(), glm::vec3(1e-4f));
    // The cube root spreads the volume evenly: 1000 boxes in a 100 x 100 x 100 span give cells of
    // 10.
    float byCount = std::cbrt(span.x * span.y * span.z / static_cast<float>(boxes.size()));
    float typical = static_cast<float>(edgeSum / static_cast<double>(boxes.size()));
    cell_ = std::max({typical, byCount, 1e-4f});
    auto dimsFor = [&](float cell) {
        return glm::max(glm::ivec3(glm::ceil(span / cell)), glm::ivec3(1));
    };
    dims_ = dimsFor(cell_);
    // Larger cells until both limits hold. A row 1000 long with cells of 1 grows through 1.5, 2.25
    // and 3.375 to about 5.06, which gives 198 cells. The product is taken in 64 bits so that it
    // cannot overflow before the test.
    while (dims_.x > kMaxDim || dims_.y > kMaxDim || dims_.z > kMaxDim ||
           static_cast<int64_t>(dims_.x) * dims_.y * dims_.z > kMaxCells) {
        cell_ *= 1.5f;
        dims_ = dimsFor(cell_);
    }
    origin_ = all.min();

    size_t cells =
        static_cast<size_t>(dims_.x) * static_cast<size_t>(dims_.y) * static_cast<size_t>(dims_.z);
    cellStamp_.assign(cells, 0u);
    glm::vec3 last(dims_ - 1);
    auto cellOf = [&](const glm::vec3& p) {
        // A point on the far face would floor to one past the last cell; the clamp brings it back
        // in.
        return glm::ivec3(glm::clamp(glm::floor((p - origin_) / cell_), glm::vec3(0.0f), last));
    };
    auto index = [&](const glm::ivec3& c) {
        // x runs fastest, then y, then z. WalkRay and WalkWide repeat this formula, so all three
        // must change together.
        return static_cast<uint32_t>((c.z * dims_.y + c.y) * dims_.x + c.x);
    };
    std::vector<std::pair<uint32_t, uint32_t>> overlaps;
    std::vector<std::pair<uint32_t, uint32_t>> centres;
    overlaps.reserve(boxes.size() * 4);
    centres.reserve(boxes.size());
    // A box that only touches a cell wall is not entered in the cell beyond it,
    // so that tiles lying on the grid take one cell each.
    float inset = cell_ * 1e-4f;
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Bounds& b = boxes[i];
        auto box = static_cast<uint32_t>(i);
        // A box wider than two cells would widen every swept walk; it is tested always.
        if (std::max({b.extents.x, b.extents.y, b.extents.z}) > cell_) {
            oversized_.push_back(box);
            continue;
        }
        // Boxes that get here have half sizes of at most cell_, which bounds how far loose_ can
        // widen a swept walk.
        loose_ = glm::max(loose_, b.extents);
        // One centre cell per box is what lets WalkWide stamp cells alone and still offer a box
        // once.
        centres.emplace_back(index(cellOf(b.center)), box);
        glm::vec3 lo = b.min();
        glm::vec3 hi = b.max();
        for (int a = 0; a < 3; ++a) {
            // Thin boxes are left as they are, since shrinking them could push lo past hi. With
            // origin 0 and cells of 2, a box from 2 to 4 shrinks to 2.0002 and 3.9998 and takes
            // cell 1 only, not cell 2 as well.
            if (hi[a] - lo[a] > 2.0f * inset) {
                lo[a] += inset;
                hi[a] -= inset;
            }
        }
        glm::ivec3 from = cellOf(lo);
        glm::ivec3 to = cellOf(hi);
        for (int z = from.z; z <= to.z; ++z)
            for (int y = from.y; y <= to.y; ++y)
                for (int x = from.x; x <= to.x; ++x) overlaps.emplace_back(index({x, y, z}), box);
    }
    Fill(cells, overlaps, overlapStart_, overlapItems_);
    Fill(cells, centres, centreStart_, centreItems_);
}

}  // namespace Kinet::detail
