#pragma once
// Tweens of widgets; each is killed once what it drives is destroyed.
#include <glm/glm.hpp>
#include <memory>

#include "kinet/tween.h"

namespace Kinet {

class CanvasGroup;
class Graphic;
class RectTransform;

std::shared_ptr<Tweener<float>> DOFade(CanvasGroup& group, float end, float duration);
// The graphic colour's alpha.
std::shared_ptr<Tweener<float>> DOFade(Graphic& graphic, float end, float duration);
std::shared_ptr<Tweener<glm::vec2>> DOAnchorPos(RectTransform& rect, glm::vec2 end, float duration);

}  // namespace Kinet
