#pragma once
// A Catmull-Rom spline through a list of points, travelled at constant speed.
#include <glm/vec3.hpp>
#include <vector>

namespace Kinet {

class CatmullRomPath {
public:
    // The path runs through every point in order. `resolution` is the number of
    // samples per segment used to measure the length (at least 1); the ends get
    // mirrored control points, so a path of two points is a straight line.
    CatmullRomPath(std::vector<glm::vec3> points, int resolution);

    // The position after the given fraction of the path's length (clamped to [0, 1]).
    glm::vec3 Evaluate(float percentage) const;
    // The fraction of the length at which the path passes point i.
    float PercentageAtPoint(int index) const;
    float Length() const { return length_; }
    const std::vector<glm::vec3>& points() const { return points_; }

private:
    glm::vec3 SegmentPoint(int segment, float s) const;

    std::vector<glm::vec3> points_;
    int resolution_;
    // Cumulative length at each sample; sample k lies in segment k / resolution.
    std::vector<float> sampleLength_;
    float length_ = 0.0f;
};

}  // namespace Kinet
