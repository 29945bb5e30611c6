/*
 * Puts a window prefab under the viewer's stage, taps it through the input phase of the frame loop
 * and compares the whole trace output with the one click expected. SetUp points the trace sink at
 * lines_ after the base set-up, so earlier lines stay out. TearDown resets the sink first, because
 * its callback holds a pointer to the fixture.
 */
#include "kinet/ui_viewer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kinet/assets.h"
#include "kinet/prefab.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "ui_test_util.h"

namespace Kinet {
namespace {

class UiViewerTest : public UiFixture {
protected:
    void SetUp() override {
        Assets::SetRoot(ZORRIN_UI_TEST_ASSETS);
        UiFixture::SetUp();
        Trace::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        Trace::Reset();
        UiFixture::TearDown();
        Assets::SetRoot("");
    }
    // Press and release take a frame each, and each callback is removed after its frame so that it
    // is not sent again.
    void Tap(glm::vec2 at) {
        Host::CallbackId down = Host::AddFrameCallback(FramePhase::Input, [at] { Input::TouchDown(0, at); });
        Host::RunFrames(1);
        Host::RemoveFrameCallback(down);
        Host::CallbackId up = Host::AddFrameCallback(FramePhase::Input, [] { Input::TouchUp(0); });
        Host::RunFrames(1);
        Host::RemoveFrameCallback(up);
    }
    std::vector<std::string> lines_;
};

TEST_F(UiViewerTest, AWindowPrefabUnderTheStagePrintsItsButtonsClicks) {
    const UiStage stage = UiViewer::CreateStage();
    Transform* parent = UiViewer::ParentFor(stage, "Buttons.prefab");
    ASSERT_EQ(parent, stage.canvas->transform());
    auto prefab = Assets::LoadCached<Prefab>("Buttons.prefab");
    GameObject* instance = prefab->Instantiate(parent);
    ASSERT_NE(instance, nullptr);
    UiViewer::TraceClicks(instance);
    auto* play = instance->transform()->Find("Panel/PlayButton")->gameObject()->GetComponent<Button>();
    ASSERT_NE(play, nullptr);
    EXPECT_EQ(play->targetGraphic(), play->GetComponent<Image>());
    Host::RunFrames(1);
    EXPECT_NEAR(play->transform()->Position().x, 540, 1e-3f);
    EXPECT_NEAR(play->transform()->Position().y, 1060, 1e-3f);
    Tap({540, 1060});
    Tap({540, 810});   // the see-through blocker over the quit button
    Tap({100, 100});   // nothing there
    // Three taps ran six frames. The first tap was released in the second of them, four frames
    // before the current count.
    const std::string frame = std::to_string(Time::frameCount() - 4);
    EXPECT_EQ(lines_, (std::vector<std::string>{"click: Panel/PlayButton frame=" + frame}));
}

}  // namespace
}  // namespace Kinet
