#pragma once
// A uniform grid over world boxes, so that casts look only at the boxes in the
// cells they pass. Boxes that would span very many cells are kept apart and
// offered to every query.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <glm/common.hpp>
#include <glm/vec3.hpp>

#include "kinet/geometry.h"

namespace Kinet::detail {

class SpatialGrid {
public:
    void Build(const std::vector<Bounds>& boxes);

    // Calls visit(index) for each box whose cells the ray passes within
    // [0, maxDistance], cell by cell in ray order, each box once. After each
    // cell it calls stop(cellExitDistance); returning true ends the walk.
    template <typename Visit, typename Stop>
    void WalkRay(const Ray& ray, float maxDistance, Visit&& visit, Stop&& stop) {
        NewQuery();
        for (uint32_t i : oversized_) visit(i);
        if (CellCount() == 0 || ray.direction == glm::vec3(0.0f)) return;
        float t0 = 0.0f;
        float t1 = maxDistance;
        glm::vec3 gridMax = origin_ + glm::vec3(dims_) * cell_;
        for (int a = 0; a < 3; ++a) {
            float d = ray.direction[a];
            if (std::abs(d) < 1e-12f) {
                if (ray.origin[a] < origin_[a] || ray.origin[a] > gridMax[a]) return;
                continue;
            }
            float n = (origin_[a] - ray.origin[a]) / d;
            float f = (gridMax[a] - ray.origin[a]) / d;
            if (n > f) std::swap(n, f);
            t0 = std::max(t0, n);
            t1 = std::min(t1, f);
            if (t0 > t1) return;
        }
        glm::ivec3 c = CellOf(ray.GetPoint(t0));
        glm::ivec3 step(0);
        glm::vec3 tMax(std::numeric_limits<float>::infinity());
        glm::vec3 tDelta(std::numeric_limits<float>::infinity());
        for (int a = 0; a < 3; ++a) {
            float d = ray.direction[a];
            if (std::abs(d) < 1e-12f) continue;
            step[a] = d > 0.0f ? 1 : -1;
            float boundary = origin_[a] + static_cast<float>(c[a] + (d > 0.0f ? 1 : 0)) * cell_;
            tMax[a] = (boundary - ray.origin[a]) / d;
            tDelta[a] = cell_ / std::abs(d);
        }
        while (true) {
            VisitCell(c, visit);
            int a = tMax.x <= tMax.y ? (tMax.x <= tMax.z ? 0 : 2) : (tMax.y <= tMax.z ? 1 : 2);
            float cellExit = std::min(tMax[a], t1);
            if (stop(cellExit) || tMax[a] >= t1) return;
            c[a] += step[a];
            if (c[a] < 0 || c[a] >= dims_[a]) return;
            tMax[a] += tDelta[a];
        }
    }

    // Calls visit(index) once for each box whose cells overlap the region.
    template <typename Visit>
    void VisitRegion(const Bounds& region, Visit&& visit) {
        NewQuery();
        for (uint32_t i : oversized_) visit(i);
        if (CellCount() == 0) return;
        glm::vec3 gridMax = origin_ + glm::vec3(dims_) * cell_;
        glm::vec3 lo = region.min();
        glm::vec3 hi = region.max();
        for (int a = 0; a < 3; ++a) {
            if (hi[a] < origin_[a] || lo[a] > gridMax[a]) return;
        }
        glm::ivec3 from = CellOf(lo);
        glm::ivec3 to = CellOf(hi);
        for (int z = from.z; z <= to.z; ++z)
            for (int y = from.y; y <= to.y; ++y)
                for (int x = from.x; x <= to.x; ++x) VisitCell(glm::ivec3(x, y, z), visit);
    }

    size_t CellCount() const { return cellStart_.empty() ? 0 : cellStart_.size() - 1; }

private:
    void NewQuery() {
        if (++query_ == 0) {
            std::fill(stamp_.begin(), stamp_.end(), 0u);
            query_ = 1;
        }
    }

    template <typename Visit>
    void VisitCell(const glm::ivec3& c, Visit& visit) {
        auto cell = static_cast<size_t>(CellIndex(c));
        for (uint32_t k = cellStart_[cell]; k < cellStart_[cell + 1]; ++k) {
            uint32_t i = items_[k];
            if (stamp_[i] == query_) continue;
            stamp_[i] = query_;
            visit(i);
        }
    }

    int CellIndex(const glm::ivec3& c) const { return (c.z * dims_.y + c.y) * dims_.x + c.x; }
    glm::ivec3 CellOf(const glm::vec3& p) const {
        // Clamped before the conversion, so far-off points stay in range.
        glm::vec3 c = glm::clamp(glm::floor((p - origin_) / cell_), glm::vec3(0.0f),
                                 glm::vec3(dims_ - 1));
        return glm::ivec3(c);
    }

    glm::vec3 origin_{0.0f};
    float cell_ = 1.0f;
    glm::ivec3 dims_{0};
    std::vector<uint32_t> cellStart_;
    std::vector<uint32_t> items_;
    std::vector<uint32_t> oversized_;
    std::vector<uint32_t> stamp_;
    uint32_t query_ = 0;
};

}  // namespace Kinet::detail
