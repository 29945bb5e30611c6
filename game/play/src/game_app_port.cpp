/*
 * Connects the app layer to the play layer by wrapping the play singletons and static level
 * functions in one port object that GameApp receives. The port keeps no state of its own: a call
 * made through it looks up the singleton again, so nothing here holds a stale pointer.
 */
#include "game/play/game_app_port.h"

#include <memory>

#include "game/app/game_app.h"
#include "game/play/guide_manager.h"
#include "game/play/level_autoplay.h"
#include "game/play/level_manager.h"
#include "game/play/main_manager.h"
#include "game/play/scene_controller.h"

namespace {

class PlayPort : public IGameAppPort {
public:
    void InitSceneController() override { SceneController::Instance().Init(); }
    void InitGuideManager() override { GuideManager::Instance().Init(); }
    void GotoClassicLevel(int levelId) override { LevelManager::GotoClassicLevel(levelId, EntryMode::Normal); }
    // HomeLoader() returns a callable; the second pair of parentheses runs it at once.
    void LoadMain() override { LevelManager::HomeLoader()(); }
    std::shared_ptr<Kinet::AsyncOperation> AsyncLoadOperation() override {
        return SceneController::Instance().AsyncLoadOperation();
    }
    bool IsLoadSuccess() override { return SceneController::Instance().IsLoadSuccess(); }
    std::uint64_t SubscribeSceneLoading(std::function<void(float)> handler) override {
        return SceneController::Instance().OnSceneLoadingEvent.Subscribe(std::move(handler));
    }
    void UnsubscribeSceneLoading(std::uint64_t token) override {
        SceneController::Instance().OnSceneLoadingEvent.Unsubscribe(token);
    }
    int LastClassicLevel() override { return MainManager::LastClassicLevel(); }
};

}  // namespace

// Installs the port before registering the level scenes, and GameApp shares ownership of the port
// through the shared_ptr.
void GameAppPort::Install() {
    GameApp::InstallPort(std::make_shared<PlayPort>());
    LevelScenes::Register();
}
