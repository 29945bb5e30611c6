/*
 * Runs a smooth curve through the given points and moves along it by distance. The constructor
 * samples each segment resolution_ times and stores the length so far, and Evaluate searches that
 * table to turn a percentage into a segment and a position within it. PercentageAtPoint reads the
 * same table the other way.
 */
#include "kinet/path.h"

#include <algorithm>
#include <glm/geometric.hpp>

namespace Kinet {

CatmullRomPath::CatmullRomPath(std::vector<glm::vec3> points, int resolution)
    : points_(std::move(points)), resolution_(std::max(1, resolution)) {
    // An empty list becomes a single point at the origin, so front() and back() are valid from
    // here on.
    if (points_.empty()) points_.emplace_back(0.0f);
    int segments = static_cast<int>(points_.size()) - 1;
    sampleLength_.reserve(static_cast<size_t>(segments * resolution_ + 1));
    sampleLength_.push_back(0.0f);
    glm::vec3 previous = points_.front();
    for (int seg = 0; seg < segments; ++seg) {
        for (int k = 1; k <= resolution_; ++k) {
            glm::vec3 p =
                SegmentPoint(seg, static_cast<float>(k) / static_cast<float>(resolution_));
            length_ += glm::distance(previous, p);
            sampleLength_.push_back(length_);
            previous = p;
        }
    }
}

glm::vec3 CatmullRomPath::SegmentPoint(int segment, float s) const {
    int last = static_cast<int>(points_.size()) - 1;
    const glm::vec3& p1 = points_[static_cast<size_t>(segment)];
    const glm::vec3& p2 = points_[static_cast<size_t>(segment + 1)];
    // The end segments lack an outer neighbour, so one is mirrored: points 0 and 1 give -1.
    glm::vec3 p0 = segment > 0 ? points_[static_cast<size_t>(segment - 1)] : p1 * 2.0f - p2;
    glm::vec3 p3 = segment + 2 <= last ? points_[static_cast<size_t>(segment + 2)] : p2 * 2.0f - p1;
    if (s <= 0.0f) return p1;
    if (s >= 1.0f) return p2;
    float s2 = s * s;
    float s3 = s2 * s;
    return 0.5f * (2.0f * p1 + (p2 - p0) * s + (2.0f * p0 - 5.0f * p1 + 4.0f * p2 - p3) * s2 +
                   (3.0f * p1 - p0 - 3.0f * p2 + p3) * s3);
}

glm::vec3 CatmullRomPath::Evaluate(float percentage) const {
    if (points_.size() == 1) return points_.front();
    percentage = std::clamp(percentage, 0.0f, 1.0f);
    if (percentage >= 1.0f) return points_.back();
    if (length_ <= 0.0f) return points_.front();
    float target = percentage * length_;
    // The table starts at 0 and target is not negative, so the first larger entry is at index 1 or
    // later and lo cannot wrap below 0.
    auto it = std::upper_bound(sampleLength_.begin(), sampleLength_.end(), target);
    size_t hi = std::min(static_cast<size_t>(it - sampleLength_.begin()), sampleLength_.size() - 1);
    size_t lo = hi - 1;
    float span = sampleLength_[hi] - sampleLength_[lo];
    float within = span > 0.0f ? (target - sampleLength_[lo]) / span : 0.0f;
    // With resolution 10, lo = 23 is segment 2, and s is (3 + within) / 10.
    int segment = static_cast<int>(lo) / resolution_;
    float s = (static_cast<float>(static_cast<int>(lo) % resolution_) + within) /
              static_cast<float>(resolution_);
    return SegmentPoint(segment, s);
}

float CatmullRomPath::PercentageAtPoint(int index) const {
    if (length_ <= 0.0f || index <= 0) return 0.0f;
    int last = static_cast<int>(points_.size()) - 1;
    if (index >= last) return 1.0f;
    // Each segment adds resolution_ samples, so this entry is the length exactly at the point.
    return sampleLength_[static_cast<size_t>(index * resolution_)] / length_;
}

}  // namespace Kinet
