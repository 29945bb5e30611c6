#pragma once
// A uniform grid over world boxes, so that casts look only at the boxes near
// their path. It keeps two lists per cell: every box that overlaps the cell, for
// rays, which then walk one cell at a time; and only the boxes whose centre lies
// in it, for swept boxes, whose walk widens by the largest box's half size and
// so meets each box once. Boxes wider than two cells are kept apart and offered
// to every query.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <glm/common.hpp>
#include <glm/vec3.hpp>
#include <limits>
#include <vector>

#include "kinet/geometry.h"

namespace Kinet::detail {

class SpatialGrid {
public:
    void Build(const std::vector<Bounds>& boxes);

    // Calls visit(index) once for each box whose cells the ray passes within
    // [0, maxDistance], cell by cell in ray order. After each cell it calls
    // stop(cellExitDistance); returning true ends the walk.
    template <typename Visit, typename Stop>
    void WalkRay(const Ray& ray, float maxDistance, Visit&& visit, Stop&& stop) {
        NewQuery();
        for (uint32_t i : oversized_) visit(i);
        if (CellCount() == 0 || ray.direction == glm::vec3(0.0f)) return;
        float t0 = 0.0f;
        float t1 = maxDistance;
        if (!Clip(ray, glm::vec3(0.0f), t0, t1)) return;
        glm::ivec3 c(glm::clamp(glm::floor((ray.GetPoint(t0) - origin_) / cell_), glm::vec3(0.0f),
                                glm::vec3(dims_ - 1)));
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
            auto cell = static_cast<size_t>((c.z * dims_.y + c.y) * dims_.x + c.x);
            for (uint32_t k = overlapStart_[cell]; k < overlapStart_[cell + 1]; ++k) {
                uint32_t i = overlapItems_[k];
                if (boxStamp_[i] == query_) continue;
                boxStamp_[i] = query_;
                visit(i);
            }
            int a = tMax.x <= tMax.y ? (tMax.x <= tMax.z ? 0 : 2) : (tMax.y <= tMax.z ? 1 : 2);
            if (stop(std::min(tMax[a], t1)) || tMax[a] >= t1) return;
            c[a] += step[a];
            if (c[a] < 0 || c[a] >= dims_[a]) return;
            tMax[a] += tDelta[a];
        }
    }

    // Calls visit(index) once for each box that may meet a box of the given
    // half extents whose centre moves along the ray within [0, maxDistance].
    template <typename Visit>
    void WalkWide(const Ray& ray, float maxDistance, const glm::vec3& extents, Visit&& visit) {
        NewQuery();
        for (uint32_t i : oversized_) visit(i);
        if (CellCount() == 0 || ray.direction == glm::vec3(0.0f)) return;
        glm::vec3 widen = extents + loose_;
        float t0 = 0.0f;
        float t1 = maxDistance;
        if (!Clip(ray, widen, t0, t1)) return;
        // Step the centre from cell wall to cell wall; its cell may lie outside the grid.
        glm::ivec3 c(glm::floor((ray.GetPoint(t0) - origin_) / cell_));
        glm::vec3 tMax(std::numeric_limits<float>::infinity());
        glm::vec3 tDelta(std::numeric_limits<float>::infinity());
        for (int a = 0; a < 3; ++a) {
            float d = ray.direction[a];
            if (std::abs(d) < 1e-12f) continue;
            float boundary = origin_[a] + static_cast<float>(c[a] + (d > 0.0f ? 1 : 0)) * cell_;
            tMax[a] = (boundary - ray.origin[a]) / d;
            tDelta[a] = cell_ / std::abs(d);
        }
        glm::vec3 last(dims_ - 1);
        float from = t0;
        while (true) {
            int a = tMax.x <= tMax.y ? (tMax.x <= tMax.z ? 0 : 2) : (tMax.y <= tMax.z ? 1 : 2);
            float to = std::min(tMax[a], t1);
            // The cells whose boxes can reach this stretch of the path.
            glm::vec3 p0 = ray.GetPoint(from);
            glm::vec3 p1 = ray.GetPoint(to);
            glm::vec3 cellLo = (glm::min(p0, p1) - widen - origin_) / cell_;
            glm::vec3 cellHi = (glm::max(p0, p1) + widen - origin_) / cell_;
            if (cellHi.x >= 0.0f && cellHi.y >= 0.0f && cellHi.z >= 0.0f &&
                cellLo.x < static_cast<float>(dims_.x) && cellLo.y < static_cast<float>(dims_.y) &&
                cellLo.z < static_cast<float>(dims_.z)) {
                glm::ivec3 first(glm::clamp(glm::floor(cellLo), glm::vec3(0.0f), last));
                glm::ivec3 end(glm::clamp(glm::floor(cellHi), glm::vec3(0.0f), last));
                for (int z = first.z; z <= end.z; ++z)
                    for (int y = first.y; y <= end.y; ++y)
                        for (int x = first.x; x <= end.x; ++x) {
                            auto cell = static_cast<size_t>((z * dims_.y + y) * dims_.x + x);
                            if (cellStamp_[cell] == query_) continue;
                            cellStamp_[cell] = query_;
                            for (uint32_t k = centreStart_[cell]; k < centreStart_[cell + 1]; ++k) {
                                visit(centreItems_[k]);
                            }
                        }
            }
            if (tMax[a] >= t1) return;
            from = tMax[a];
            tMax[a] += tDelta[a];
        }
    }

    size_t CellCount() const { return cellStamp_.size(); }

private:
    void NewQuery() {
        if (++query_ == 0) {
            std::fill(cellStamp_.begin(), cellStamp_.end(), 0u);
            std::fill(boxStamp_.begin(), boxStamp_.end(), 0u);
            query_ = 1;
        }
    }

    // Narrows [t0, t1] to where the ray runs inside the grid grown by `grow`.
    bool Clip(const Ray& ray, const glm::vec3& grow, float& t0, float& t1) const {
        glm::vec3 lo = origin_ - grow;
        glm::vec3 hi = origin_ + glm::vec3(dims_) * cell_ + grow;
        for (int a = 0; a < 3; ++a) {
            float d = ray.direction[a];
            if (std::abs(d) < 1e-12f) {
                if (ray.origin[a] < lo[a] || ray.origin[a] > hi[a]) return false;
                continue;
            }
            float n = (lo[a] - ray.origin[a]) / d;
            float f = (hi[a] - ray.origin[a]) / d;
            if (n > f) std::swap(n, f);
            t0 = std::max(t0, n);
            t1 = std::min(t1, f);
            if (t0 > t1) return false;
        }
        return true;
    }

    glm::vec3 origin_{0.0f};
    float cell_ = 1.0f;
    glm::ivec3 dims_{0};
    glm::vec3 loose_{0.0f};  // the largest half size of a box in the grid
    // Per cell, as offsets into the item lists: boxes overlapping it, boxes centred in it.
    std::vector<uint32_t> overlapStart_;
    std::vector<uint32_t> overlapItems_;
    std::vector<uint32_t> centreStart_;
    std::vector<uint32_t> centreItems_;
    std::vector<uint32_t> oversized_;
    // The last query that visited each cell and each box.
    std::vector<uint32_t> cellStamp_;
    std::vector<uint32_t> boxStamp_;
    uint32_t query_ = 0;
};

}  // namespace Kinet::detail
