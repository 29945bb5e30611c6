/*
 * Connects the level windows to the running level by filling HudLevel, ResultLevel and the hooks
 * of the skin, guide and store windows with lambdas. The lambdas that need the level fetch it when
 * they are called, so they can be installed before a level exists and keep working after another
 * one replaces it. Without a level, queries give neutral values such as 0 or false, and commands
 * do nothing. The window factories are installed at the end, once the hooks they depend on are in
 * place.
 */
#include "game/ui/windows/level_glue.h"

#include <memory>

#include "game/app/game_app.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/level_manager.h"
#include "kinet/camera.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/core/guide_windows.h"
#include "game/ui/windows/guide_window.h"
#include "game/ui/windows/home_window.h"
#include "game/ui/windows/level_effects.h"
#include "game/ui/windows/level_hud.h"
#include "game/ui/windows/result_windows.h"
#include "game/ui/windows/skin_store.h"
#include "game/ui/windows/boot_scene.h"

namespace {
// Can be null, so the lambdas below test it before use. Fetching it per call keeps a hook from
// holding a level that is gone.
LevelManager* Level() { return LevelManager::Instance(); }
}  // namespace

void InstallManagedLevelWindows() {
    RegisterLevelHudTypes();
    RegisterLevelEffectTypes();
    RegisterSkinStoreTypes();
    RegisterHomeWindowTypes();
    // The root is built only when there is no UIManager yet; an existing one is kept.
    if (UIManager::Instance() == nullptr) BootScene::EnsureUiRoot();
    HudLevel& hud = HudLevel::Current();
    hud.levelId = [] { return Level() ? Level()->LevelId() : 0; };
    hud.mode = [] { return Level() ? Level()->Mode() : LevelMode::Classic; };
    hud.hasLimitSteps = [] { return Level() && Level()->HasLimitSteps(); };
    hud.leftSteps = [] { return Level() ? Level()->GetLeftSteps() : 0; };
    hud.comboValue = [] { return Level() ? Level()->GetComboValue() : 0; };
    hud.inCombo = [] { return Level() && Level()->IsInCombo(); };
    // The stage is set to -1 before the level is asked, so without a level the caller reads "no
    // stage" instead of a leftover value.
    hud.newComboStage = [](int& stage) {
        stage = -1;
        return Level() && Level()->IsNewComboStageEntered(stage);
    };
    hud.normalTiles = [] { return Level() ? Level()->GetNormalTileCount() : 0; };
    hud.coinTiles = [] { return Level() ? Level()->GetCoinTileCount() : 0; };
    hud.inHint = [] { return Level() && Level()->HintStage() != 0; };
    hud.bombTile = [] { return Level() && Level()->BombTile(); };
    hud.hint = [](bool useItem) {
        if (Level()) Level()->HintTileCanBeDiedOut(useItem);
    };
    hud.saveLevelState = [] {
        if (Level()) Level()->SaveLevelState();
    };
    // The way back from a story level leads to its chapter through the application root; home
    // without one.
    hud.goStory = [](int chapter) {
        if (GameApp* root = GameApp::Instance()) {
            root->GoStory(chapter);
            return;
        }
        // The loader can be empty, so it is tested before the call.
        if (auto& home = LevelManager::HomeLoader()) home();
    };
    // A level that exists but is not initialised yet does not count as running.
    UISkinStore::IsLevelRunning() = [] { return Level() != nullptr && Level()->IsInit(); };
    UISkinStore::ApplySkinsToLevel() = [] {
        if (!Level()) return;
        Level()->ApplyTileSkin();
        Level()->ApplyBackgroundSkin();
    };
    UISkinUnlocked::GotoClassicLevel() = [](int id) { LevelManager::GotoClassicLevel(id); };
    UISkinUnlocked::PlayLevelSkinAnimation() = [] {
        if (UIManager* manager = UIManager::Instance())
            if (UILevelMain* hud = manager->GetWindow<UILevelMain>()) hud->PlaySkinAnimation();
    };
    // Only the first list is used. The empty check matters because front() on an empty vector is
    // undefined.
    UIGuide::TilePositions() = []() -> std::vector<glm::vec3> {
        ClassicTileController* board = Level() ? Level()->TileController() : nullptr;
        if (board == nullptr) return {};
        auto lists = board->GetTilePosition();
        return lists.empty() ? std::vector<glm::vec3>{} : lists.front();
    };
    // Without a camera the result is the zero vector, which a caller cannot tell from a real point
    // at the origin.
    UIGuide::WorldToViewport() = [](const glm::vec3& world) {
        Kinet::Camera* camera = Level() ? Level()->MainCamera() : nullptr;
        return camera ? camera->WorldToViewportPoint(world) : glm::vec3(0.0f);
    };
    UIGuide::WorldToScreen() = [](const glm::vec3& world) {
        Kinet::Camera* camera = Level() ? Level()->MainCamera() : nullptr;
        return camera ? camera->WorldToScreenPoint(world) : glm::vec3(0.0f);
    };
    // Passing false does not force the hand on; it asks the home window to refresh its guide.
    UIStoreGuide::HomeHand() = [](bool hide) {
        UIManager* manager = UIManager::Instance();
        UIMain* home = manager ? manager->GetWindow<UIMain>() : nullptr;
        if (home == nullptr) return;
        if (hide) {
            home->ForceHideHandGuide();
        } else {
            home->RefreshHandGuide();
        }
    };
    ResultLevel& result = ResultLevel::Current();
    result.levelId = [] { return Level() ? Level()->LevelId() : 0; };
    result.mode = [] { return Level() ? Level()->Mode() : LevelMode::Classic; };
    result.endlessCompletedFloor = [] { return Level() ? Level()->GetEndlessCompletedFloor() : 0; };
    result.gotoLevel = [](int id, LevelMode mode) { LevelManager::GotoLevel(id, mode); };
    result.gotoClassicLevel = [](int id) { LevelManager::GotoClassicLevel(id); };
    // Only the level the window was opened for: another one may have started meanwhile.
    result.replay = [](int id, LevelMode mode, EntryMode entry) {
        if (Level() && Level()->LevelId() == id && Level()->Mode() == mode) Level()->Replay(entry);
    };
    result.revive = [] {
        if (Level()) Level()->Revive();
    };
    result.saveLevelState = [] {
        if (Level()) Level()->SaveLevelState();
    };
    result.goHome = [] {
        if (auto& home = LevelManager::HomeLoader()) home();
    };
    // Goes through the HUD's hook, looked up at call time, so both windows leave by the same
    // route. The local copy keeps the callable alive while it runs, even if the hook is reassigned
    // meanwhile.
    result.goStory = [](int chapter) {
        auto goStory = HudLevel::Current().goStory;
        if (goStory) goStory(chapter);
    };
    RegisterResultWindowTypes();
    RegisterGuideWindowTypes();
    LevelWindows::Install(std::make_shared<ManagedLevelWindows>());
    GuideWindows::Install(std::make_shared<ManagedGuideWindows>());
}
