#pragma once
// A booted host with a 1080 x 1920 screen, the widget types registered and helpers that
// build widget trees in code.
#include <gtest/gtest.h>

#include <string>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"
#include "kinet/ui.h"

namespace Kinet {

class UiFixture : public HostFixture {
protected:
    void BeforeBoot() override {
        Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
        RegisterUiTypes();
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
    }
    void TearDown() override {
        HostFixture::TearDown();
        Input::Reset();
        Application::ResetProfile();
    }

public:
    // An overlay canvas (with a raycaster) covering the screen.
    Canvas* MakeCanvas(const std::string& name = "Canvas", int sortingOrder = 0) {
        GameObject* o = GameObject::Create(name);
        o->AddComponent<RectTransform>();
        Canvas* canvas = o->AddComponent<Canvas>();
        canvas->SetSortingOrder(sortingOrder);
        o->AddComponent<GraphicRaycaster>();
        return canvas;
    }
    // A rect under `parent`, anchored at its centre: size and position in parent units.
    static RectTransform* MakeRect(const std::string& name, Component* parent, glm::vec2 size,
                                   glm::vec2 position = glm::vec2(0.0f)) {
        GameObject* o = GameObject::Create(name, parent ? parent->transform() : nullptr);
        auto* rt = o->AddComponent<RectTransform>();
        rt->SetSizeDelta(size);
        rt->SetAnchoredPosition(position);
        return rt;
    }
    static Image* MakeImage(const std::string& name, Component* parent, glm::vec2 size,
                            glm::vec2 position = glm::vec2(0.0f)) {
        return MakeRect(name, parent, size, position)->gameObject()->AddComponent<Image>();
    }
};

inline void ExpectRect(const Rect& r, float x, float y, float w, float h, float eps = 1e-3f) {
    EXPECT_NEAR(r.x, x, eps);
    EXPECT_NEAR(r.y, y, eps);
    EXPECT_NEAR(r.width, w, eps);
    EXPECT_NEAR(r.height, h, eps);
}

}  // namespace Kinet
