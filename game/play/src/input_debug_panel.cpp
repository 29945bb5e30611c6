/*
 * Draws an on-screen panel of sliders that tune touch and rotation settings while a level runs.
 * Install creates one persistent object for it; OnGUI then looks up the level's input manager and
 * tile operation controller anew on each call, draws their rows and writes a changed value both to
 * the live object and to its config profile when there is one. The row count of the last call is
 * kept for LastRows.
 */
#include "game/play/input_debug_panel.h"

#include <fmt/format.h>

#include "game/app/effect_profile.h"
#include "game/level/config/game_config.h"
#include "game/play/game_input_manager.h"
#include "game/play/level_manager.h"
#include "game/play/tile_operation_controller.h"
#include "kinet/imgui_facade.h"
#include "kinet/screen.h"
#include "kinet/trace.h"

using namespace Kinet;

namespace {

int g_lastRows = 0;
Ref<GameObject> g_object;

// One row: the label 200 wide, the slider, the value.
bool SliderRow(const char* label, float& value, float min, float max, const GUIStyle& style) {
    GUILayout::BeginHorizontal();
    GUILayout::Label(label, style, {GUILayout::Width(200)});
    const float now = GUILayout::HorizontalSlider(value, min, max, {GUILayout::Width(300)});
    GUILayout::Label(fmt::format("{}", now), style);
    GUILayout::EndHorizontal();
    // This exact comparison decides whether the caller writes the setting back.
    const bool changed = now != value;
    value = now;
    return changed;
}

}  // namespace

void InputDebugPanel::Install() {
    // The reference outlives the call, so a second Install adds no second panel while the object
    // exists.
    if (g_object.Get() != nullptr) return;
    DebugGui::Install();
    GameObject* o = GameObject::Create("InputDebugPanel");
    Object::DontDestroyOnLoad(o);
    o->AddComponent<InputDebugPanel>();
    g_object = Ref<GameObject>(o);
}

int InputDebugPanel::LastRows() { return g_lastRows; }

void InputDebugPanel::OnGUI() {
    LevelManager* level = LevelManager::Instance();
    GameInputManager* input = level ? level->InputManager() : nullptr;
    TileOperationController* op = level ? level->OperationController() : nullptr;
    const bool on = GameConfig::EnableInputDebug && level != nullptr && level->LevelInitState() == 1 &&
                    (input != nullptr || op != nullptr);
    if (!on) {
        // Clearing shown_ makes the next appearance print its trace line again.
        shown_ = false;
        g_lastRows = 0;
        return;
    }
    GUIStyle label;
    label.fontSize = 40;
    label.bold = true;
    label.textColor = Color(0, 1, 0, 1);
    const GUI::Matrix saved = GUI::matrix;
    // The window is laid out under a default matrix; the caller's one is restored below.
    GUI::matrix = {};
    // Below the unsafe band at the top of the screen, and 320 more.
    const Rect safe = Screen::safeArea();
    // safe.y counts from the bottom: height 2400 with a safe area of y 60 and height 2240 leaves
    // 100 above it, so the gap is 420.
    const float gap = static_cast<float>(Screen::height()) - (safe.y + safe.height) + 320;
    int rows = 0;
    GUI::Window(kWindowId, {0, gap, static_cast<float>(Screen::width()), 5 * 64.0f + 16}, [&](int) {
        if (input != nullptr) {
            const auto& profile = input->Config();
            // The profile's threshold wins over the manager's own when both exist.
            float v = profile ? profile->TouchDragThreshold : input->TouchDragThreshold;
            if (SliderRow("点击/旋转阈值: ", v, 1, 100, label)) {
                if (profile) profile->TouchDragThreshold = v;
                input->TouchDragThreshold = v;
            }
            ++rows;
        }
        if (op != nullptr) {
            const auto& profile = op->Config();
            // These four start from the controller's values and not the profile's, so they can be
            // shown and changed without a profile.
            float v = op->RotationDuration();
            if (SliderRow("旋转时间: ", v, 0.001f, 1, label)) {
                if (profile) profile->RotationDampTime = v;
                op->SetRotationDuration(v);
            }
            v = op->EndRotationDuration();
            if (SliderRow("旋转停止衰减时间: ", v, 0.2f, 2, label)) {
                if (profile) profile->RotationStopDampTime = v;
                op->SetEndRotationDuration(v);
            }
            v = op->ScaleSpeed();
            if (SliderRow("缩放速度: ", v, 0.1f, 50, label)) {
                if (profile) profile->ScaleSpeed = v;
                op->SetScaleSpeed(v);
            }
            v = op->ScaleCenterShift();
            if (SliderRow("缩放中心点偏移量: ", v, 0.1f, 500, label)) {
                if (profile) profile->ScaleCenterShift = v;
                op->SetScaleCenterShift(v);
            }
            rows += 4;
        }
    }, "");
    GUI::matrix = saved;
    g_lastRows = rows;
    if (!shown_) Trace::Print("input-debug", fmt::format("rows={}", rows));
    shown_ = true;
}
