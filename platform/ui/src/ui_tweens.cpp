/*
 * Tweens a CanvasGroup's or Graphic's alpha and a RectTransform's anchored position, each by
 * giving one shared helper a getter and a setter for the value.
 */
#include "kinet/ui_tweens.h"

#include "kinet/canvas.h"
#include "kinet/graphic.h"

namespace Kinet {
namespace {

template <typename C, typename T, typename Get, typename Set>
std::shared_ptr<Tweener<T>> Bind(C& component, const T& end, float duration, Get get, Set set) {
    // The callbacks hold a Ref, not the reference passed in, because the component may be
    // destroyed mid-tween: reads then give T{} and writes do nothing.
    Ref<C> ref(&component);
    auto tween = Tweens::To<T>(
        [ref, get]() -> T {
            C* c = ref.Get();
            return c ? get(*c) : T{};
        },
        [ref, set](const T& value) {
            if (C* c = ref.Get()) set(*c, value);
        },
        end, duration);
    // Ties the tween to the component's life.
    tween->SetLink([ref] { return ref.IsAlive(); });
    return tween;
}

}  // namespace

std::shared_ptr<Tweener<float>> DOFade(CanvasGroup& group, float end, float duration) {
    return Bind(group, end, duration, [](CanvasGroup& g) { return g.alpha; },
                [](CanvasGroup& g, float v) { g.alpha = v; });
}

std::shared_ptr<Tweener<float>> DOFade(Graphic& graphic, float end, float duration) {
    return Bind(graphic, end, duration, [](Graphic& g) { return g.color().a; },
                [](Graphic& g, float v) {
                    // The colour is read afresh at each step, so red, green and blue changed by
                    // others during the fade are kept.
                    Color c = g.color();
                    c.a = v;
                    g.SetColor(c);
                });
}

std::shared_ptr<Tweener<glm::vec2>> DOAnchorPos(RectTransform& rect, glm::vec2 end, float duration) {
    return Bind(rect, end, duration, [](RectTransform& r) { return r.anchoredPosition(); },
                [](RectTransform& r, glm::vec2 v) { r.SetAnchoredPosition(v); });
}

}  // namespace Kinet
