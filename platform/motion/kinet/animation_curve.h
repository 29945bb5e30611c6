#pragma once
// Keyframe curves as the engine's editors make them: cubic Hermite segments
// between keys, each key carrying its incoming and outgoing slope.
#include <cstddef>
#include <vector>

namespace Kinet {

struct Keyframe {
    float time = 0.0f;
    float value = 0.0f;
    // Slopes in value units per time unit; an infinite slope holds the key's
    // value up to the next key (a step).
    float inTangent = 0.0f;
    float outTangent = 0.0f;

    Keyframe() = default;
    Keyframe(float time, float value) : time(time), value(value) {}
    Keyframe(float time, float value, float inTangent, float outTangent)
        : time(time), value(value), inTangent(inTangent), outTangent(outTangent) {}
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    // Keys are kept sorted by time; of two keys at the same time the later one wins.
    explicit AnimationCurve(std::vector<Keyframe> keys);

    // A straight line through two keys.
    static AnimationCurve Linear(float timeStart, float valueStart, float timeEnd, float valueEnd);
    // An S-shaped curve with flat ends.
    static AnimationCurve EaseInOut(float timeStart, float valueStart, float timeEnd,
                                    float valueEnd);
    static AnimationCurve Constant(float timeStart, float timeEnd, float value);

    // The value at time t; before the first key and after the last one the curve
    // holds the end values. An empty curve is 0 everywhere.
    float Evaluate(float t) const;

    // Adds a key unless one already sits at that time; returns its index or -1.
    int AddKey(const Keyframe& key);
    int AddKey(float time, float value) { return AddKey(Keyframe(time, value)); }
    void RemoveKey(int index);

    const std::vector<Keyframe>& keys() const { return keys_; }
    int length() const { return static_cast<int>(keys_.size()); }
    const Keyframe& operator[](int index) const { return keys_[static_cast<std::size_t>(index)]; }

private:
    std::vector<Keyframe> keys_;
};

}  // namespace Kinet
