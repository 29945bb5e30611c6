/*
 * Tests toasts, the delayed button, the progress bar and the sound button on a booted host. The
 * timed tests advance the host by set amounts and check the state on either side of a limit, with
 * a fixed step chosen so that times can be compared exactly. Toasts and the sound player are held
 * in process-wide state, so the fixture or the test clears them before the next one runs.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/ui/core/toast_manager.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "ui_core_test_support.h"

namespace UiCoreTest {
namespace {

// The TipText value "Tip#Text" refers to the Text component on the child called Tip. The root is
// saved inactive, so a toast is not visible until it has been shown.
constexpr const char* kToastAsset = R"({"name": "UIToast", "active": false,
  "components": [{"type": "RectTransform"}, {"type": "UIToast", "fields": {"TipText": "Tip#Text"}}],
  "children": [{"name": "Tip", "components": [{"type": "RectTransform"}, {"type": "Text"}]}]})";

class UiPartsTest : public UiCoreFixture {
protected:
    void BeforeBoot() override {
        UiCoreFixture::BeforeBoot();
        // One step is 0.015625 s, so the button table's times fall on whole steps: 0.25 s is 16
        // steps and 1.3125 s is 84.
        options_.fixedDeltaTime = 1.0 / 64.0;  // whole microseconds, exact in binary
    }
    void TearDown() override {
        // The toast manager is a singleton that outlives a test, so it gives up its toasts while
        // the host is still running.
        ToastManager::Instance().Deinit();
        UiCoreFixture::TearDown();
    }
    static int Showing() {
        int n = 0;
        // The search includes inactive toasts; the ActiveSelf test then leaves out those waiting
        // in the pool.
        for (auto* toast : Object::FindObjectsOfType<UIToast>(true))
            if (toast->gameObject()->ActiveSelf()) ++n;
        return n;
    }
};

TEST_F(UiPartsTest, ToastsShowForOneSecondEachAndPoolFive) {
    Write("UI/UIToast.prefab", kToastAsset);
    MakeManager();
    std::vector<std::string> lines;
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("toast");
    ToastManager& toasts = ToastManager::Instance();
    toasts.ShowToast("first");
    toasts.ShowToast("second");
    EXPECT_EQ(Showing(), 2) << "two toasts in one frame both show";
    ASSERT_NE(toasts.Root(), nullptr);
    EXPECT_EQ(toasts.Root()->GetComponent<Canvas>()->sortingOrder(), 999);
    EXPECT_EQ(toasts.Root()->transform()->Parent(), UIManager::Instance()->UIRoot()->transform());
    // This run and the next end at 0.98 s and 1.02 s, just either side of the one-second display
    // time.
    Host::RunFor(0.98);
    EXPECT_EQ(Showing(), 2) << "still up at 0.98 s";
    Host::RunFor(0.04);
    EXPECT_EQ(Showing(), 0) << "gone at 1.02 s";
    EXPECT_EQ(toasts.IdleToasts(), 2u);
    // Six at once is one more than the pool keeps. Two come from the idle toasts and four are new;
    // when all six hide, five go back to the pool.
    for (int i = 0; i < 6; ++i) toasts.ShowToast("t" + std::to_string(i));
    EXPECT_EQ(Showing(), 6);
    Host::RunFor(1.05);
    // One more frame lets the surplus toast's object be destroyed before the objects are counted.
    Host::RunFrames(1);
    EXPECT_EQ(Showing(), 0);
    EXPECT_EQ(toasts.IdleToasts(), 5u);
    EXPECT_EQ(toasts.LiveToasts(), 5u) << "the sixth is destroyed";
    EXPECT_EQ(Object::FindObjectsOfType<UIToast>(true).size(), 5u);
    Trace::Reset();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[0], "toast: first");
    EXPECT_EQ(lines[1], "toast: second");
}

// The trace line must not depend on the toast being created, so scripts and logs still see the
// message when the asset is absent.
TEST_F(UiPartsTest, ToastWithoutItsAssetStillTraces) {
    MakeManager();
    std::vector<std::string> lines;
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("toast");
    ConsoleCapture capture;
    ToastManager::Instance().ShowToast("no asset");
    Trace::Reset();
    EXPECT_EQ(lines, std::vector<std::string>{"toast: no asset"});
    EXPECT_GE(capture.CountOf(LogType::Error), 1u);
}

TEST_F(UiPartsTest, DelayedButtonTable) {
    GameObject* object = GameObject::Create("PlayButton");
    object->AddComponent<RectTransform>();
    auto* button = object->AddComponent<Button>();
    int fired = 0;
    button->onClick.AddListener([&] { ++fired; });
    auto* delayed = object->AddComponent<UIComponentDelayedButton>();
    delayed->DelayedButton = Ref<Button>(button);
    Host::RunFrames(1);  // Start reroutes the button
    // Kept just for the message below, to show how long start-up took if the first row is already
    // in the past.
    const double start = Time::realtimeSinceStartupAsDouble();
    // The last accepted tap before the final row is at 0.75, so taps up to and including 1.25 are
    // refused and 1.3125 passes. The refused taps at 1.0 and 1.25 must not restart the wait, or
    // the last one would be refused too.
    const struct {
        double at;  // seconds since start-up
        int fired;
    } rows[] = {
        {0.25, 0},    // the first half second after start-up is swallowed
        {0.75, 1},    // accepted
        {1.0, 1},     // within 0.5 s of the last accepted tap
        {1.25, 1},    // exactly 0.5 s after it: still swallowed
        {1.3125, 2},  // past it
    };
    for (const auto& row : rows) {
        const double now = Time::realtimeSinceStartupAsDouble();
        ASSERT_LE(now, row.at) << "start-up took " << start;
        Host::RunFor(row.at - now);
        // Exact equality matters here, because the row at 1.25 tests the very edge of the half
        // second.
        ASSERT_DOUBLE_EQ(Time::realtimeSinceStartupAsDouble(), row.at);
        button->Press();
        EXPECT_EQ(fired, row.fired) << "tap at " << row.at;
    }
}

TEST_F(UiPartsTest, ProgressBarTable) {
    GameObject* bar = GameObject::Create("Bar");
    bar->AddComponent<RectTransform>()->SetSizeDelta({400.0f, 40.0f});
    GameObject* fillObject = GameObject::Create("Fill", bar->transform());
    auto* fillRect = fillObject->AddComponent<RectTransform>();
    fillRect->SetSizeDelta({400.0f, 40.0f});
    auto* fill = fillObject->AddComponent<Image>();
    GameObject* captionObject = GameObject::Create("Caption", bar->transform());
    captionObject->AddComponent<RectTransform>();
    auto* caption = captionObject->AddComponent<Text>();
    auto* progress = bar->AddComponent<UIComponentProgressBar>();
    progress->FillImage = Ref<Image>(fill);
    progress->ProgressText = Ref<Text>(caption);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The expected width is the value times the bar's 400 units: 0.5 gives 200. Values above 1
    // stop at 400, negative ones are not clamped (-0.2 gives -80), and NaN gives 0. A missing tip
    // leaves the caption empty.
    const struct {
        float value;
        std::optional<std::string> tip;
        float width;
        const char* caption;
    } rows[] = {
        {0.5f, "half", 200.0f, "half"}, {1.5f, "over", 400.0f, "over"}, {-0.2f, std::nullopt, -80.0f, ""},
        {nan, "nan", 0.0f, "nan"},      {0.0f, "zero", 0.0f, "zero"},
    };
    for (const auto& row : rows) {
        progress->SetProgress(row.value, row.tip);
        EXPECT_FLOAT_EQ(fillRect->rect().width, row.width) << row.value;
        EXPECT_FLOAT_EQ(fillRect->rect().height, 40.0f) << "the fill keeps its height";
        EXPECT_EQ(caption->text(), row.caption);
    }
    progress->SetProgress(3, 0, "3/0");
    EXPECT_FLOAT_EQ(fillRect->rect().width, 400.0f) << "3/0 is infinite progress: full";
    // A quarter of 400 is 100. With no tip passed, the caption left by the previous call is
    // cleared.
    progress->SetProgress(1, 4);
    EXPECT_FLOAT_EQ(fillRect->rect().width, 100.0f);
    EXPECT_EQ(caption->text(), "");
}

TEST_F(UiPartsTest, SoundButtonPlaysTheTapSound) {
    std::vector<std::string> played;
    // The player is shared by all sound buttons and captures a local vector, so it has to be taken
    // away again before the test ends.
    UIComponentSoundButton::SetPlayer([&](std::string_view name) { played.emplace_back(name); });
    GameObject* object = GameObject::Create("Sound");
    auto* sound = object->AddComponent<UIComponentSoundButton>();
    PointerEventData data;
    sound->OnPointerClick(data);
    UIComponentSoundButton::SetPlayer({});
    sound->OnPointerClick(data);  // no player: nothing, no crash
    // Still a single entry after two clicks, because the second one had no player to call.
    EXPECT_EQ(played, std::vector<std::string>{"se_icon_click"});
}

}  // namespace
}  // namespace UiCoreTest
