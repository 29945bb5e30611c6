#include "spatial_grid.h"

namespace Kinet::detail {
namespace {

constexpr int kMaxDim = 256;
constexpr int64_t kMaxCells = 1 << 20;
// A box covering more cells than this is tested by every query instead.
constexpr int64_t kMaxCellsPerBox = 64;

}  // namespace

void SpatialGrid::Build(const std::vector<Bounds>& boxes) {
    cellStart_.clear();
    items_.clear();
    oversized_.clear();
    stamp_.assign(boxes.size(), 0u);
    query_ = 0;
    dims_ = glm::ivec3(0);
    if (boxes.empty()) return;

    Bounds all = boxes.front();
    double edgeSum = 0.0;
    for (const Bounds& b : boxes) {
        all.Encapsulate(b);
        glm::vec3 s = b.size();
        edgeSum += std::max({s.x, s.y, s.z});
    }
    glm::vec3 span = glm::max(all.size(), glm::vec3(1e-4f));
    float volume = span.x * span.y * span.z;
    float byCount = std::cbrt(volume / static_cast<float>(boxes.size()));
    cell_ = std::max({static_cast<float>(edgeSum / static_cast<double>(boxes.size())), byCount,
                      1e-4f});
    auto dimsFor = [&](float cell) {
        return glm::max(glm::ivec3(glm::ceil(span / cell)), glm::ivec3(1));
    };
    dims_ = dimsFor(cell_);
    while (dims_.x > kMaxDim || dims_.y > kMaxDim || dims_.z > kMaxDim ||
           static_cast<int64_t>(dims_.x) * dims_.y * dims_.z > kMaxCells) {
        cell_ *= 1.5f;
        dims_ = dimsFor(cell_);
    }
    origin_ = all.min();

    size_t cells = static_cast<size_t>(dims_.x) * static_cast<size_t>(dims_.y) *
                   static_cast<size_t>(dims_.z);
    cellStart_.assign(cells + 1, 0u);
    std::vector<glm::ivec3> from(boxes.size());
    std::vector<glm::ivec3> to(boxes.size());
    std::vector<bool> inGrid(boxes.size(), false);
    // A box that only touches a cell wall is not entered in the cell beyond it,
    // so that tiles lying on the grid take one cell each.
    float inset = cell_ * 1e-4f;
    for (size_t i = 0; i < boxes.size(); ++i) {
        glm::vec3 lo = boxes[i].min();
        glm::vec3 hi = boxes[i].max();
        for (int a = 0; a < 3; ++a) {
            if (hi[a] - lo[a] > 2.0f * inset) {
                lo[a] += inset;
                hi[a] -= inset;
            }
        }
        from[i] = CellOf(lo);
        to[i] = CellOf(hi);
        glm::ivec3 n = to[i] - from[i] + 1;
        if (static_cast<int64_t>(n.x) * n.y * n.z > kMaxCellsPerBox) {
            oversized_.push_back(static_cast<uint32_t>(i));
            continue;
        }
        inGrid[i] = true;
        for (int z = from[i].z; z <= to[i].z; ++z)
            for (int y = from[i].y; y <= to[i].y; ++y)
                for (int x = from[i].x; x <= to[i].x; ++x)
                    ++cellStart_[static_cast<size_t>(CellIndex({x, y, z})) + 1];
    }
    for (size_t c = 0; c < cells; ++c) cellStart_[c + 1] += cellStart_[c];
    items_.resize(cellStart_[cells]);
    std::vector<uint32_t> fill(cellStart_.begin(), cellStart_.end() - 1);
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (!inGrid[i]) continue;
        for (int z = from[i].z; z <= to[i].z; ++z)
            for (int y = from[i].y; y <= to[i].y; ++y)
                for (int x = from[i].x; x <= to[i].x; ++x)
                    items_[fill[static_cast<size_t>(CellIndex({x, y, z}))]++] =
                        static_cast<uint32_t>(i);
    }
}

}  // namespace Kinet::detail
