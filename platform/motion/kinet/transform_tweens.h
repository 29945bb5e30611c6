#pragma once
// Tweens bound to engine objects. Each is killed, never stepped, once the
// object it drives is destroyed.
#include <memory>
#include <string>
#include <vector>

#include "kinet/material.h"
#include "kinet/objects.h"
#include "kinet/tween.h"

namespace Kinet {

class Camera;

// World position.
std::shared_ptr<Tweener<glm::vec3>> DOMove(Transform& transform, const glm::vec3& end,
                                           float duration);
std::shared_ptr<Tweener<glm::vec3>> DOLocalMove(Transform& transform, const glm::vec3& end,
                                                float duration);
// Local rotation to the given Euler angles (z, then x, then y), the shortest way.
std::shared_ptr<Tweener<glm::quat>> DOLocalRotate(Transform& transform,
                                                  const glm::vec3& endEulerDegrees, float duration);
std::shared_ptr<Tweener<glm::quat>> DOLocalRotateQuaternion(Transform& transform,
                                                            const glm::quat& end, float duration);
// Local scale.
std::shared_ptr<Tweener<glm::vec3>> DOScale(Transform& transform, const glm::vec3& end,
                                            float duration);
std::shared_ptr<Tweener<glm::vec3>> DOScale(Transform& transform, float end, float duration);
// Along a Catmull-Rom path in the parent's space from the local position at the
// start through the waypoints; `resolution` samples per segment measure it.
TweenPtr DOLocalPath(Transform& transform, std::vector<glm::vec3> waypoints, float duration,
                     int resolution = 10);
// A float of a (shared) material; killed once the material is freed.
std::shared_ptr<Tweener<float>> DOFloat(const MaterialPtr& material, const std::string& property,
                                        float end, float duration);
// An orthographic camera's size.
std::shared_ptr<Tweener<float>> DOOrthoSize(Camera& camera, float end, float duration);

}  // namespace Kinet
