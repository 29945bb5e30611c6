/*
 * Runs a level from entry to teardown. The static entry calls record which level to play, then
 * either load a scene or restart on the living manager. Init builds what outlasts a single level,
 * and a coroutine then builds the runtime and controllers, waits through the opening and opens
 * input last. While the state is 1, Update feeds touches and time to the board, and pauses, ads
 * and windows stop timers through a shared set of holds. UnloadLevel removes the per-level objects
 * and has to run before the same manager starts another level; Deinit also releases the textures
 * and the pool.
 */
#include "game/play/level_manager.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "game/app/game_app.h"
#include "game/app/ad_manager.h"
#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/config/game_config.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/endless_level_runtime.h"
#include "game/play/endless_tile_controller.h"
#include "game/play/game_input_manager.h"
#include "game/play/guide_manager.h"
#include "game/play/level_capture.h"
#include "game/play/scene_controller.h"
#include "game/play/tile_operation_controller.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/tile_pool.h"
#include "game/play/tile_templates.h"
#include "game/ui/core/level_windows.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/input.h"
#include "kinet/scene.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

const char* ModeName(LevelMode mode) {
    switch (mode) {
        case LevelMode::Classic: return "Classic";
        case LevelMode::Story: return "Story";
        case LevelMode::Endless: return "Endless";
    }
    return "Unknown";
}

// A loader that answers at once without loading (the loader's stand-in) leaves it to the host.
void LoadThrough(const Kinet::Task<bool>& load, const char* scene) {
    // Completion is tested before Result is read. A load that is still running, or one that
    // returned true, falls through, so the scene is not requested a second time.
    if (load.IsCompletedSuccessfully() && !load.Result() && Kinet::SceneManager::HasScene(scene))
        Kinet::SceneManager::LoadScene(scene);
}

}  // namespace

// ---- static entry ----

LevelEntryData& LevelManager::EntryData() {
    // A function-local static survives scene changes, so what an entry call writes here is still
    // present when the manager of the next scene reads it in Start.
    static LevelEntryData entry;
    return entry;
}

Kinet::Event<LevelMode, int>& LevelManager::OnLevelStartEvent() {
    static Kinet::Event<::LevelMode, int> event;
    return event;
}

// Hands out a mutable reference: assigning to it replaces the way level scenes are loaded for the
// entry calls that go through it.
std::function<void()>& LevelManager::SceneLoader() {
    static std::function<void()> loader = [] { LoadThrough(SceneController::Instance().LoadLevel(), "Level"); };
    return loader;
}

std::function<void()>& LevelManager::HomeLoader() {
    static std::function<void()> loader = [] { LoadThrough(SceneController::Instance().LoadMain(), "Main"); };
    return loader;
}

std::function<Nuvix::Config::LevelConfigData(LevelMode, int)>& LevelManager::BoardSource() {
    // Starts out empty. Calling an empty std::function throws std::bad_function_call, so a caller
    // has to test it first.
    static std::function<Nuvix::Config::LevelConfigData(::LevelMode, int)> source;
    return source;
}

void LevelManager::GotoClassicLevel(int lvlID, ::EntryMode entryMode) {
    if (!IsValidateLevelID(::LevelMode::Classic, lvlID)) {
        NuvixDebug::LogErrorFormat("GotoClassicLevel Error LevelID:{0}", lvlID);
        return;
    }
    LevelWindows::Current().Show(LevelWindow::SceneLoading);
    // The entry is written before the loader runs, because the load can bring up the manager that
    // reads it in Start.
    EntryData() = {lvlID, ::LevelMode::Classic, entryMode};
    SceneLoader()();
}

void LevelManager::GotoStoryLevel(int lvlID, ::EntryMode entryMode) {
    if (!IsValidateLevelID(::LevelMode::Story, lvlID)) {
        NuvixDebug::LogErrorFormat("GotoStoryLevel Error LevelID:{0}", lvlID);
        return;
    }
    // RunLevelStart looks for this window. If it is still open there, it serves as the curtain and
    // is not shown again.
    LevelWindows::Current().Show(LevelWindow::EntryEffect);
    EntryData() = {lvlID, ::LevelMode::Story, entryMode};
    SceneLoader()();
}

void LevelManager::GotoEndlessLevel() {
    // Endless entries carry the fixed id 1, so a check meant for the first level, such as the
    // opening sound in RunLevelStart, has to test the mode as well.
    EntryData() = {1, ::LevelMode::Endless, ::EntryMode::Normal};
    SceneLoader()();
}

// Switches level inside the running scene: the old board is unloaded, the fields are changed, and
// a new start is launched on the same manager without going through the scene loader.
void LevelManager::GotoLevel(int levelId, ::LevelMode levelMode) {
    LevelManager* manager = Instance();
    // State 0 means a start is still working through its waits. A request made then is dropped,
    // with nothing logged.
    if (!manager || manager->_levelInitState == 0) return;
    // An id the tables do not hold would start a board that throws and leave the level stuck.
    if (!IsValidateLevelID(levelMode, levelId)) {
        NuvixDebug::LogErrorFormat("GotoLevel Error LevelID:{0}", levelId);
        return;
    }
    EntryData() = {levelId, levelMode, ::EntryMode::Normal};
    // Unloading comes before the mode changes, because Disconnect reads _levelMode to decide
    // whether a rotation handler must be removed. Going from Story to Endless with the mode set
    // first would skip that removal.
    manager->UnloadLevel();
    manager->_levelId = levelId;
    manager->_levelMode = levelMode;
    // UnloadLevel leaves _isInit set, so on a manager that is already set up this returns at once,
    // and the pool, roots and input manager carry over to the new level.
    manager->Init();
    (void)manager->InitLevel(false);
}

// ---- life ----

LevelManager::LevelManager() = default;
LevelManager::~LevelManager() = default;

void LevelManager::Start() {
    _readout = std::make_unique<LevelReadout::Scope>(this);
    CreateLevel(EntryData().LevelID, EntryData().LevelMode);
}

// Nothing is unloaded here, so it suits a manager that holds no level yet. GotoLevel and Replay
// unload first and then start.
void LevelManager::CreateLevel(int levelId, ::LevelMode levelMode) {
    _levelId = levelId;
    _levelMode = levelMode;
    Init();
    (void)InitLevel(false);
}

void LevelManager::Init() {
    if (_isInit) return;
    TileTemplates::Register();
    // Addresses that were set beforehand are kept; only the empty ones fall back to the built-in
    // templates.
    if (TileTemplate.empty()) TileTemplate = TileTemplates::kTileAddress;
    if (StoryTileTemplate.empty()) StoryTileTemplate = TileTemplates::kTileAddress;
    if (CoinTemplate_.empty()) CoinTemplate_ = TileTemplates::kCoinTileAddress;
    _asyncTextureHandle = Kinet::Assets::LoadAsset<Kinet::Texture>("SkinTexture/Cube_Default.png");
    // Anything other than Succeeded takes the error branch. The failure is only logged, and the
    // level still starts with _whiteTexture unset.
    if (_asyncTextureHandle.Status() == Kinet::AsyncOperationStatus::Succeeded)
        _whiteTexture = _asyncTextureHandle.Result();
    else
        NuvixDebug::LogError("LevelManager: SkinTexture/Cube_Default.png could not be loaded");
    auto* poolObject = Kinet::GameObject::Create("TilePool");
    poolObject->transform()->SetParent(transform(), true);
    poolObject->SetActive(false);
    // Only Endless uses TileTemplate; Classic shares StoryTileTemplate with Story.
    _tilePool = std::make_unique<::TilePool>(_levelMode == ::LevelMode::Endless ? TileTemplate : StoryTileTemplate,
                                             poolObject->transform());
    auto* root = Kinet::GameObject::Create("TileRoot");
    root->transform()->SetParent(transform(), true);
    _tileRoot = root->transform();
    auto* dead = Kinet::GameObject::Create("DeadTileRoot");
    dead->transform()->SetParent(transform(), false);
    _deadTileRoot = dead->transform();
    _inputManager = std::make_unique<GameInputManager>();
    _inputManager->Init();
    // A camera that is already assigned is kept with its own settings. Only a missing one is
    // created here, so that the camera controller built later has something to drive.
    if (!MainCamera_) {
        auto* cameraObject = Kinet::GameObject::Create("Main Camera");
        cameraObject->SetTag("MainCamera");
        MainCamera_ = cameraObject->AddComponent<Kinet::Camera>();
        MainCamera_->SetFieldOfView(60.0f);
    }
    ApplyBackgroundSkin();
    _isInit = true;
}

void LevelManager::ApplyBackgroundSkin() {
    const auto& skins = Nuvix::Config::ConfigManager::Instance().SkinImageTable;
    const int current = DataManager::Instance().UserData().CurrentBackgroundSkinID;
    for (const auto& row : skins) {
        // Both the type and the id must match. The first matching row ends the search even if its
        // texture fails to load, and without a match no background is requested.
        if (row.SkinType != 1 || row.SkinID != current) continue;
        _backgroundHandle = Kinet::Assets::LoadAsset<Kinet::Texture>("Background/" + row.TextureOrBg + ".png");
        if (_backgroundHandle.Status() != Kinet::AsyncOperationStatus::Succeeded)
            NuvixDebug::LogError("LevelManager: background Background/" + row.TextureOrBg + ".png could not be loaded");
        return;
    }
}

namespace {

// Milliseconds of a wait given in seconds; a time that is not finite and positive waits not at all.
int WaitMs(float seconds) {
    if (!std::isfinite(seconds) || seconds <= 0.0f) return 0;
    // The one hour cap bounds the result at 3,600,000, well within int; casting a float too large
    // for int is undefined. The cast drops fractions of a millisecond, and 0.75 seconds gives 750.
    return static_cast<int>(std::min(seconds, 3600.0f) * 1000.0f);
}

}  // namespace

Kinet::Task<void> LevelManager::InitLevel(bool replay) {
    // One source per level start: a start that replaces another stops the older one's waits.
    if (_levelCancel) _levelCancel->Cancel();
    _levelCancel = std::make_unique<Kinet::CancellationTokenSource>();
    // The reference, token and flag are passed by value, so the coroutine keeps its own copies
    // across its waits. The Ref, unlike a plain this, lets it find out that the manager has gone.
    return RunLevelStart(Kinet::Ref<LevelManager>(this), _levelCancel->Token(), replay);
}

// Creates the runtime for the mode as a shared_ptr, which lets Connect give its click handler a
// weak_ptr that does not prolong the runtime's life.
void LevelManager::InitRuntime(bool replay) {
    switch (_levelMode) {
        case ::LevelMode::Classic: _levelRuntime = std::make_shared<ClassicLevelRuntime>(this); break;
        case ::LevelMode::Story: _levelRuntime = std::make_shared<StoryLevelRuntime>(this); break;
        case ::LevelMode::Endless: _levelRuntime = std::make_shared<EndlessLevelRuntime>(this); break;
    }
    if (!_levelRuntime) return;
    // The token is handed over before Init, so Init already runs under the cancellation of this
    // level start.
    if (_levelCancel) _levelRuntime->SetCancellation(_levelCancel->Token());
    _levelRuntime->Init(replay);
}

void LevelManager::InitController() {
    // These two pointers only observe the object that _tileController owns. Clearing both first
    // means that just the one matching the mode is set afterwards.
    _classicController = nullptr;
    _endlessController = nullptr;
    if (_levelMode == ::LevelMode::Endless) {
        auto endless = std::make_unique<EndlessTileController>(_tileRoot, _deadTileRoot, this);
        _endlessController = endless.get();
        _tileController = std::move(endless);
    } else {
        // Story and Classic both end up as a classic controller pointer, so code that uses
        // _classicController serves both modes.
        auto classic = _levelMode == ::LevelMode::Story
                           ? std::make_unique<StoryTileController>(_tileRoot, _deadTileRoot, this)
                           : std::make_unique<ClassicTileController>(_tileRoot, _deadTileRoot, this);
        _classicController = classic.get();
        _tileController = std::move(classic);
    }
    // The tile and camera controllers need each other. The camera controller is constructed first
    // so the tile controller's Init can take its pointer, and its own Init follows once the tile
    // controller has been set up.
    _cameraController = std::make_unique<IngameCameraController>(MainCamera_, this);
    _tileController->Init(_levelConfigData, _cameraController.get());
    _cameraController->Init(_levelConfigData.InitCameraZPosition, _tileController.get());
    _cameraController->InitCamera();
    _tileOperationController = std::make_unique<TileOperationController>(_tileController.get(), _cameraController.get());
    _tileOperationController->Init();
}

// Works through the start as one sequence with waits in between. The manager may be destroyed
// while the coroutine is suspended, so self is fetched again from the Ref after a wait, before its
// next use. A new wait added here needs the same check.
Kinet::Task<void> LevelManager::RunLevelStart(Kinet::Ref<LevelManager> ref, Kinet::CancellationToken token,
                                              bool replay) {
    LevelManager* self = ref.Get();
    if (!self) co_return;
    // Copied into the coroutine, so that the sounds, reports and failure log refer to the level
    // this start began with, even if the manager's fields change during a wait.
    const int levelId = self->_levelId;
    const ::LevelMode mode = self->_levelMode;
    bool resumed = false;
    float opening = 0.0f;
    bool failed = false;
    std::string reason;
    // Every wait is cancelled by an unload or by the manager's destruction; a failure unloads
    // and goes home rather than leaving a level that takes no input.
    try {
        // State 0 makes Update and LateUpdate return without work and GotoLevel refuse requests
        // until the start has finished.
        self->_levelInitState = 0;
        self->EnableBoardInput(false);
        ILevelWindows& windows = LevelWindows::Current();
        windows.CloseNormalWindows();
        windows.EnableInput(false);
        // A curtain is an entry effect covering the board. Story gets one if none is open, while
        // the other modes use one only if it is already there.
        bool curtain = windows.IsOpen(LevelWindow::EntryEffect);
        if (!curtain && mode == ::LevelMode::Story) {
            windows.Show(LevelWindow::EntryEffect);
            curtain = true;
        }
        self->InitRuntime(replay);
        // A replay does not count as resumed, even when saved data exists. The flag later selects
        // the shorter wait without the start effect, and the report that is sent.
        resumed = !replay && self->_levelRuntime->HasSavedData();
        self->InitController();
        if (mode != ::LevelMode::Endless) windows.Close(LevelWindow::GameStartEffect);
        DataManager::Instance().PlayLevel(mode, levelId);
        if (replay) self->_levelRuntime->SaveLevelState(false);
        // By now the board exists, so the curtain can leave. Without a curtain there is nothing to
        // wait for, and the start carries on in the same step.
        if (curtain) {
            windows.TriggerOutStage();
            co_await Kinet::WaitUntil([] { return LevelWindows::Current().IsInStageOver(); }, token);
            if (!(self = ref.Get())) co_return;
        }
        self->_tileController->PostInit();
        if (mode == ::LevelMode::Story) {
            co_await Kinet::Delay(300, false, token);
            if (!(self = ref.Get())) co_return;
        }
        opening = self->_tileController->PlayOpeningAnimation();
        if (AudioManager* audio = AudioManager::Instance())
            audio->PlaySound(levelId == 1 && mode != ::LevelMode::Endless ? "se_cc_single_cube_in" : "se_cc_multi_cube_in",
                             {}, true);
        co_await Kinet::Delay(WaitMs(opening * 0.5f), false, token);
        if (!(self = ref.Get())) co_return;
        self->_levelRuntime->PostInit();
        // An opening of 2 seconds waits 1000 ms before PostInit. Endless and resumed levels then
        // wait 1000 + 200 ms, 2200 in all; a fresh level waits 200 ms, shows the start effect and
        // waits 1100 more, 2300 in all.
        if (mode == ::LevelMode::Endless || resumed) {
            co_await Kinet::Delay(WaitMs(opening * 0.5f) + 200, false, token);
        } else {
            co_await Kinet::Delay(WaitMs(opening * 0.1f), false, token);
            LevelWindows::Current().Show(LevelWindow::GameStartEffect);
            co_await Kinet::Delay(1100, false, token);
        }
        if (!(self = ref.Get())) co_return;
        // Subscribing and opening input come after the last wait. Tile events raised during the
        // opening therefore reach none of these handlers, and a start cancelled earlier has not
        // subscribed them at all.
        self->Connect();
        LevelWindows::Current().EnableInput(true);
        self->EnableBoardInput(true);
        LevelRuntime& runtime = *self->_levelRuntime;
        runtime.CoinTimerEnabled = true;
        runtime.TimerEnabled = true;
        runtime.IsHintGuideEnabled = true;
        // A stage above None at this point means a hint was already active when play begins.
        // Restoring it shows the countdown at its full duration, so the remaining time is set
        // aside first, then written back and shown. Passing false keeps the restore from counting
        // as an item use.
        if (runtime.HintStage > LevelRuntime::EHintStage::None) {
            const float hintTime = runtime.HintTime;
            self->HintTileCanBeDiedOut(false);
            self->ResetHintGuideState();
            runtime.HintTime = hintTime;
            LevelWindows::Current().RefreshHintCountDown(hintTime);
        }
        // Listeners run while the state is still 0, so a GotoLevel call made from inside one of
        // them is refused.
        OnLevelStartEvent().Raise(mode, levelId);
        self->_levelInitState = 1;
        if (mode == ::LevelMode::Endless) {
            if (const EndlessTileController* endless = self->_endlessController; endless && endless->Restored())
                Kinet::Trace::Print("resume", "endless start=" + std::to_string(endless->StartFloor()) + " completed=" +
                                                  std::to_string(endless->CompletedFloor()) + " tiles=" +
                                                  std::to_string(self->_endlessController->GetNormalTileCount()));
        } else if (resumed) {
            Kinet::Trace::Print("resume", "level=" + std::to_string(levelId) + " tiles=" +
                                              std::to_string(self->GetAliveTileCount()) + " moves=" +
                                              std::to_string(runtime.TotalNuvixSteps) + " left=" +
                                              (runtime.HasLimitSteps ? std::to_string(runtime.GetLeftSteps()) : "none"));
        }
        // Only a resumed Classic or Story level is reported as continued. Endless is reported as a
        // new start even when its board was restored.
        if (replay || !resumed || mode == ::LevelMode::Endless)
            BiReport::Instance().ReportGameNewStart(EntryData().EntryMode);
        else
            BiReport::Instance().ReportGameContinue("saved_play", true);
        AdManager& ads = AdManager::Instance();
        ads.HideBannerAd();
        // The banner stays hidden only on the lowest classic id. Story levels are compared with
        // that same classic minimum, while Endless shows the banner whatever its id.
        if (levelId != GetMinLevelID(::LevelMode::Classic) || mode == ::LevelMode::Endless) ads.ShowBannerAd();
    } catch (const Kinet::OperationCanceledException&) {
        co_return;
    } catch (const std::exception& e) {
        failed = true;
        // The text is copied because the exception object does not outlive the handler, and the
        // failure is dealt with after the block.
        reason = e.what();
    }
    if (!failed) co_return;
    self = ref.Get();
    if (!self) co_return;
    NuvixDebug::LogErrorFormat("InitLevel failed level={0} mode={1}: {2}", levelId, ModeName(mode), reason);
    // The state is still short of 1 here, so unloading also gives the windows back the input that
    // this start switched off.
    self->UnloadLevel();
    HomeLoader()();
}

void LevelManager::Connect() {
    // Guards against subscribing twice, which would make one click count twice and overwrite the
    // tokens needed to remove the first subscriptions.
    if (_connected) return;
    _connected = true;
    std::weak_ptr<LevelRuntime> runtime = _levelRuntime;
    _tileClickedToken = _tileController->OnTileClickedEvent.Subscribe([runtime](Tile* tile, bool out, int special) {
        // Locking holds the runtime for the length of the call, so a click that ends up unloading
        // the level cannot destroy the runtime while it is still handling that click. After the
        // unload the lock yields null and clicks are ignored.
        if (auto r = runtime.lock()) r->OnTileClicked(tile, out, special);
    });
    Kinet::Ref<LevelManager> self(this);
    _tileDiedOutToken = _tileController->OnTileDieOutEvent.Subscribe([self](::TileController* c, Tile* t) {
        if (LevelManager* m = self.Get()) m->OnTileDiedOut(c, t);
    });
    // Stores each event with its token, so that Disconnect can undo the whole group in one loop.
    // An event bound here must outlive the subscription, since only its address is kept.
    auto bind = [this, self](Kinet::Event<bool>& event, void (LevelManager::*handler)(bool)) {
        _boolSubscriptions.emplace_back(&event, event.Subscribe([self, handler](bool on) {
            if (LevelManager* m = self.Get()) (m->*handler)(on);
        }));
    };
    if (_levelMode != ::LevelMode::Endless && _tileOperationController)
        _tileOperationController->OnRotateEndEvent.Add(this, "OnRotateEndEvent", [self](float x, float y) {
            if (LevelManager* m = self.Get()) m->OnRotateEnd(x, y);
        });
    _guideFinishedToken = GuideManager::Instance().OnGuideFinishedEvent.Subscribe([self](int id) {
        if (LevelManager* m = self.Get()) m->OnGuideFinished(id);
    });
    _pauseToken = GameApp::SubscribePause([self](bool paused) {
        if (LevelManager* m = self.Get()) m->OnPause(paused);
    });
    bind(AdManager::Instance().OnPlayAdEvent, &LevelManager::OnPlayAd);
    bind(LevelWindowEvents::OnSkinStoreOpenEvent(), &LevelManager::OnSkinStoreOpen);
    bind(LevelWindowEvents::OnLevelMainSettingOpenEvent(), &LevelManager::OnLevelMainSettingOpen);
    bind(LevelWindowEvents::OnUIInLevelRewardOpenEvent(), &LevelManager::OnInLevelRewardOpen);
    bind(LevelWindowEvents::OnUILevelFailedOpenEvent(), &LevelManager::OnLevelFailedOpen);
}

void LevelManager::Disconnect() {
    // Removes exactly what Connect subscribed, from the board it subscribed on.
    if (_tileController) {
        if (_tileClickedToken) _tileController->OnTileClickedEvent.Unsubscribe(_tileClickedToken);
        if (_tileDiedOutToken) _tileController->OnTileDieOutEvent.Unsubscribe(_tileDiedOutToken);
    }
    _tileClickedToken = _tileDiedOutToken = 0;
    if (_guideFinishedToken) GuideManager::Instance().OnGuideFinishedEvent.Unsubscribe(_guideFinishedToken);
    _guideFinishedToken = 0;
    if (_connected && _levelMode != ::LevelMode::Endless && _tileOperationController)
        _tileOperationController->OnRotateEndEvent.Remove(this, "OnRotateEndEvent");
    for (auto& [event, token] : _boolSubscriptions) event->Unsubscribe(token);
    _boolSubscriptions.clear();
    GameApp::UnsubscribePause(_pauseToken);
    _pauseToken = 0;
    // Holds belong to one level. One left set, for instance by a settings window closed during the
    // unload, would keep the timers of the next level stopped at its first hold change.
    for (bool& hold : _holds) hold = false;
    _connected = false;
}

void LevelManager::UnloadLevel() {
    // A start that did not reach state 1 may have left window input switched off, and its own line
    // that restores it will no longer run.
    if (_levelInitState != 1) LevelWindows::Current().EnableInput(true);
    // Set ahead of the teardown, so a callback triggered by it already sees the level as not
    // running.
    _levelInitState = -1;
    if (_levelCancel) _levelCancel->Cancel();
    // A guide left open keeps no handler on this level's board, input or rotation.
    GuideManager::Instance().DisarmFinishEvents();
    Disconnect();
    LevelWindows::Current().CloseNormalWindows();
    EnableBoardInput(false);
    if (_levelRuntime) _levelRuntime->DeinitRuntime();
    _levelRuntime.reset();
    // Goes in reverse order of construction. The operation controller was given raw pointers to
    // the tile and camera controllers, and the tile controller one to the camera controller, so
    // each is released before what it points at.
    if (_tileOperationController) _tileOperationController->Deinit();
    _tileOperationController.reset();
    if (_tileController) _tileController->Deinit();
    _tileController.reset();
    _classicController = nullptr;
    _endlessController = nullptr;
    _cameraController.reset();
}

// Undoes Init as well as the level. Clearing _isInit lets a later Init build everything again,
// which it would not do after UnloadLevel alone.
void LevelManager::Deinit() {
    UnloadLevel();
    _whiteTexture.reset();
    if (_asyncTextureHandle.IsValid()) _asyncTextureHandle.Release();
    if (_inputManager) _inputManager->Deinit();
    if (_tilePool) _tilePool->Clear();
    if (_backgroundHandle.IsValid()) _backgroundHandle.Release();
    _isInit = false;
}

void LevelManager::OnDestroy() {
    Deinit();
    if (EffectManager* effects = EffectManager::Instance()) effects->ClearAllEffects();
    // The read-out scope was given this in Start, so it is dropped before the base class finishes
    // the teardown.
    _readout.reset();
    MonoSingleton<LevelManager>::OnDestroy();
}

void LevelManager::Update() {
    if (_levelInitState != 1 || !_tileController) return;
    if (_inputManager) _inputManager->UpdateTouchState();
    // Until the gesture bridge subscribes its tap, finished touches tap the board directly.
    if (_boardInput && !(_tileOperationController && _tileOperationController->IsTapEventEnabled()))
        for (const Kinet::Touch& touch : Kinet::Input::touches()) {
            if (touch.phase != Kinet::TouchPhase::Ended) continue;
            // Checked again for each touch, because one tap can unload the level or close the
            // input. The remaining touches of that frame are then dropped.
            if (!_tileController || !_boardInput) break;
            _tileController->HandleTileClicked(glm::vec3(touch.position, 0.0f));
        }
    // The state is tested again because a tap handled above may have ended the level within this
    // same frame.
    if (_levelRuntime && _levelInitState == 1) _levelRuntime->Update(Kinet::Time::deltaTime());
}

void LevelManager::LateUpdate() {
    if (_levelInitState == 1 && _tileOperationController) _tileOperationController->UpdateTileRotation();
}

void LevelManager::OnRotateEnd(float xRot, float yRot) {
    // One axis reaching 15 is enough: (-20, 3) is reported, (14.9, 3) is not. The casts cut toward
    // zero, so 15.8 is sent as 15.
    if (std::abs(xRot) >= 15.0f || std::abs(yRot) >= 15.0f)
        BiReport::Instance().ReportSwipe(static_cast<int>(xRot), static_cast<int>(yRot));
}

void LevelManager::GetEndlessFloorReward() {
    // dynamic_cast gives null for a null pointer as well as for another runtime type, so one test
    // covers both having no level and being in another mode.
    auto* endless = dynamic_cast<EndlessLevelRuntime*>(_levelRuntime.get());
    if (!endless) return;
    endless->GetEndlessFloorReward();
    DataManager::Instance().RefreshEndlessLevelDataForGetFloorAward();
}

int LevelManager::GetEndlessCompletedFloor() const { return _endlessController ? _endlessController->CompletedFloor() : 0; }

void LevelManager::OnGuideFinished(int id) {
    // The move-limit guide locked the board when it started.
    if (id == 7) EnableBoardInput(true);
}

void LevelManager::StartRotateGuideEvent() {
    if (!_tileOperationController) return;
    // The handler is registered under the guide manager and this name. FinishRotateGuideEvent
    // removes it by the same pair, so the two must stay identical.
    _tileOperationController->OnRotateEndEvent.Add(&GuideManager::Instance(), "FinishRotateGuide", [](float x, float y) {
        GuideManager::Instance().FinishRotateGuide(x, y);
    });
}

void LevelManager::FinishRotateGuideEvent() {
    if (_tileOperationController)
        _tileOperationController->OnRotateEndEvent.Remove(&GuideManager::Instance(), "FinishRotateGuide");
}

void LevelManager::EnableTapEvent(bool isEnabled) {
    if (_tileOperationController) _tileOperationController->EnableTapEvent(isEnabled);
}
void LevelManager::EnableRotateEvent(bool isEnabled) {
    if (_tileOperationController) _tileOperationController->EnableRotateEvent(isEnabled);
}
void LevelManager::EnableMoveEvent(bool isEnabled) {
    if (_tileOperationController) _tileOperationController->EnableMoveEvent(isEnabled);
}

// ---- timers around pauses, ads and windows ----

void LevelManager::Hold(Cause cause, bool on) {
    if (!_levelRuntime) return;
    _holds[cause] = on;
    ApplyHolds();
}

// Derives the timers from all holds at once and needs a runtime, which Hold checks. An open
// settings window stops the play timer and the hint but lets the coin timer run. The reward and
// failed windows stop only the hint, and both other timers go on.
void LevelManager::ApplyHolds() {
    LevelRuntime& r = *_levelRuntime;
    const bool play = _holds[kPause] || _holds[kAd] || _holds[kSkinStore] || _holds[kSetting];
    const bool coin = _holds[kPause] || _holds[kAd] || _holds[kSkinStore];
    bool any = false;
    for (bool hold : _holds) any = any || hold;
    r.TimerEnabled = !play;
    r.CoinTimerEnabled = !coin;
    if (any)
        r.StopHintTimer();
    else
        r.StartHintTimer();
    r.IsHintGuideEnabled = !any;
}

void LevelManager::OnPause(bool paused) {
    if (!_levelRuntime) return;
    Hold(kPause, paused);
    BiReport& bi = BiReport::Instance();
    if (paused)
        bi.ReportGameQuit("front_to_back");
    else if (!AdManager::Instance().IsAdShow())
        bi.ReportGameContinue("back_to_front", false);
    // With the skin store open, the app-level reports for the level scene are left out. The hold
    // and the game reports above have already been handled.
    if (LevelWindows::Current().IsOpen(LevelWindow::SkinStore)) return;
    if (paused)
        bi.ReportAppQuit(BiReport::GetAppSceneByLevelMode(_levelMode), "front_to_back", false);
    else
        bi.ReportAppResume(BiReport::GetAppSceneByLevelMode(_levelMode), "back_to_front", false);
}

void LevelManager::OnPlayAd(bool playing) { Hold(kAd, playing); }
void LevelManager::OnSkinStoreOpen(bool opened) { Hold(kSkinStore, opened); }
void LevelManager::OnLevelMainSettingOpen(bool opened) { Hold(kSetting, opened); }
void LevelManager::OnInLevelRewardOpen(bool opened) { Hold(kReward, opened); }
void LevelManager::OnLevelFailedOpen(bool opened) { Hold(kFailed, opened); }

void LevelManager::OnTileDiedOut(::TileController*, Tile*) {
    if (!_levelRuntime) return;
    // While a hint is active, each tile that dies is counted and the next candidate is
    // highlighted. The first one also moves the stage from Prepare to Running.
    if (_levelRuntime->HintStage > LevelRuntime::EHintStage::None) {
        _levelRuntime->HintStage = LevelRuntime::EHintStage::Running;
        ++_levelRuntime->HintTileNumber;
        if (_tileController) _tileController->HighlightWillBeDiedOutTile();
    }
    _levelRuntime->ResetHintGuideState();
}

void LevelManager::RefreshTimer(bool on) {
    // Sets the timer directly, outside the holds. The next hold change computes the value afresh
    // and overwrites what was set here.
    if (_levelRuntime) _levelRuntime->TimerEnabled = on;
}
void LevelManager::RefreshCoinTileCdState(bool on) {
    if (_levelRuntime) _levelRuntime->CoinTimerEnabled = on;
}
void LevelManager::RefreshHintTimeState(bool on) {
    if (!_levelRuntime) return;
    if (on)
        _levelRuntime->StartHintTimer();
    else
        _levelRuntime->StopHintTimer();
}
void LevelManager::RefreshHintGuideTimeState(bool on) {
    if (_levelRuntime) _levelRuntime->IsHintGuideEnabled = on;
}

// ---- actions ----

void LevelManager::HintTileCanBeDiedOut(bool useItem) {
    if (!_levelRuntime || !_tileController) return;
    _levelRuntime->ResetHintGuideState();
    _tileController->HighlightWillBeDiedOutTile();
    _levelRuntime->HintStage = LevelRuntime::EHintStage::Prepare;
    LevelWindows::Current().ShowHintCountDown(true, GameConfig::GetHintDuration());
    // Everything above also serves to restore a hint at level start. Only a real item use goes on
    // to raise the counter, send the report and save.
    if (!useItem) return;
    ++_levelRuntime->HintItemNumber;
    BiReport::Instance().ReportItemUse(BiReport::FormatF2(_levelRuntime->TotalPlayTime),
                                       _levelMode == ::LevelMode::Endless ? 10000 : GetLeftTileCount(),
                                       GetLeftCoinTileCountForBi(), "hint");
    _levelRuntime->SaveLevelState(false);
}

bool LevelManager::BombTile() {
    if (!_levelRuntime || !_tileController || _tileController->GetAliveTileCount() <= 0) return false;
    // The counts are taken before the blast, so the report describes the board the item was used
    // on. Read afterwards, they would already lack the removed tiles. If the blast fails, no item
    // is counted and nothing is reported.
    const int tiles = _levelMode == ::LevelMode::Endless ? 10000 : GetLeftTileCount();
    const int coins = GetLeftCoinTileCountForBi();
    if (!_tileController->BombTile()) return false;
    ++_levelRuntime->ItemNumber;
    BiReport::Instance().ReportItemUse(BiReport::FormatF2(_levelRuntime->TotalPlayTime), tiles, coins, "rocket");
    return true;
}

void LevelManager::Revive() {
    if (!_levelRuntime) return;
    BiReport::Instance().ReportGameReviveSuccess();
    _levelRuntime->Revive();
}

void LevelManager::Replay(::EntryMode entryMode) {
    UnloadLevel();
    // The entry is rewritten from the current level because the start report reads its entry mode
    // from there. Init is not needed again, since the unload keeps the pool and roots.
    EntryData() = {_levelId, _levelMode, entryMode};
    (void)InitLevel(true);
}

void LevelManager::PassLevel(bool force) {
    if (_levelRuntime) _levelRuntime->PassLevel(force);
}

void LevelManager::SaveLevelState() {
    if (_levelRuntime) _levelRuntime->SaveLevelState(false);
}

bool LevelManager::GenerateCoinTile() {
    if (!_tileController || !_levelRuntime) return false;
    const bool placed = _tileController->GenerateCoinTile();
    // Only a coin tile that was really placed is counted, so the coin count does not drift from
    // the board when there is no room.
    if (placed) _levelRuntime->AddCoinCount();
    return placed;
}

void LevelManager::ApplyTileSkin() {
    if (_tileController) _tileController->ApplyTileSkin();
}

void LevelManager::RenderLevel() {
    if (!_tileController) return;
    Kinet::Bounds bounds = _tileController->CalculateTileBounds();
    // Enlarging the bounds makes the board of level 1 smaller in the picture: an extent of 3.5
    // becomes 5, so the board takes up about 70 percent of the size it would otherwise have.
    if (_levelId == 1) bounds.extents /= 0.7f;
    _captureBounds = bounds;
    if (LevelCapture* capture = LevelCapture::Instance()) capture->Render(bounds);
}

void LevelManager::HighlightWillBeDiedOutTile() {
    if (_tileController) _tileController->HighlightWillBeDiedOutTile();
}
void LevelManager::RecoverHighlightTile() {
    if (_tileController) _tileController->RecoverHighlightTile();
}
void LevelManager::ResetHintGuideState() {
    if (_levelRuntime) _levelRuntime->ResetHintGuideState();
}
void LevelManager::RefreshHintCountDown() {
    if (_levelMode != ::LevelMode::Endless && _levelRuntime)
        LevelWindows::Current().RefreshHintCountDown(_levelRuntime->HintTime);
}
void LevelManager::SetLeftSteps(int steps) {
    if (!_levelRuntime) return;
    // Steps left are not stored but follow from the steps used. With 30 allowed, asking for 5 left
    // sets the used count to 25.
    _levelRuntime->TotalNuvixSteps = _levelRuntime->AllowedSteps - steps;
    LevelWindows::Current().Show(LevelWindow::LevelMain);
}
void LevelManager::AddClickedCoinCount(int num) {
    if (_levelRuntime) _levelRuntime->AddClickedCoinCount(num);
}

// ---- read-outs ----

bool LevelManager::HasLimitSteps() const { return _levelRuntime && _levelRuntime->HasLimitSteps; }
int LevelManager::GetLeftSteps() const { return _levelRuntime ? _levelRuntime->GetLeftSteps() : 0; }
// -1 means there is no runtime, which keeps it apart from a combo of 0. The report variant further
// down turns negative values into 0.
int LevelManager::GetComboValue() const { return _levelRuntime ? _levelRuntime->ComboValue : -1; }
bool LevelManager::IsNewComboStageEntered(int& curShift) const {
    // Written before the runtime is tested, so the caller gets a defined shift even when no level
    // is loaded.
    curShift = 0;
    return _levelRuntime && _levelRuntime->IsNewComboStageEntered(curShift);
}
int LevelManager::GetCoinTileCount() const { return _tileController ? _tileController->GetCoinTileCount() : 0; }
int LevelManager::GetNormalTileCount() const { return _tileController ? _tileController->GetNormalTileCount() : 0; }
int LevelManager::GetAliveTileCount() const { return _tileController ? _tileController->GetAliveTileCount() : 0; }
int LevelManager::GetLeftTileCount() const { return GetCoinTileCount() + GetNormalTileCount(); }
int LevelManager::GetTotalTileCount() const { return _tileController ? _tileController->GetTotalTileCount() : 0; }
// Two special results: 0 in Endless, whether or not a runtime exists, and -1 in the other modes
// while none is loaded.
int LevelManager::GetMaxAllowedSteps() const {
    if (_levelMode == ::LevelMode::Endless) return 0;
    return _levelRuntime ? _levelRuntime->GetMaxAllowedSteps() : -1;
}
// The report getters send a fixed 10000 in Endless in place of a real count, so they must not be
// used for game logic; GetLeftTileCount gives the actual number.
int LevelManager::GetLeftTileCountForBi() const {
    return _levelMode == ::LevelMode::Endless ? 10000 : GetLeftTileCount();
}
int LevelManager::GetLeftStepsForBi() const { return _levelMode == ::LevelMode::Endless ? 10000 : GetLeftSteps(); }
int LevelManager::GetLeftCoinTileCountForBi() const {
    return _levelMode == ::LevelMode::Endless ? 10000 : GetCoinTileCount();
}
int LevelManager::GetComboValueForBi() const {
    return _levelMode == ::LevelMode::Endless || !_levelRuntime ? 0 : std::max(_levelRuntime->ComboValue, 0);
}
int LevelManager::GetMaxComboValueForBi() const {
    return _levelMode == ::LevelMode::Endless || !_levelRuntime ? 0 : std::max(_levelRuntime->MaxComboValue, 0);
}
int LevelManager::GetTotalItemUsedCount() const { return _levelRuntime ? _levelRuntime->ItemNumber : 0; }
int LevelManager::GetTotalNuvixSteps() const { return _levelRuntime ? _levelRuntime->TotalNuvixSteps : 0; }
float LevelManager::GetTotalPlayTime() const { return _levelRuntime ? _levelRuntime->TotalPlayTime : 0.0f; }
int LevelManager::GetTotalHintItemUsedCount() const { return _levelRuntime ? _levelRuntime->HintItemNumber : 0; }
int LevelManager::GetTotalHintTileCount() const { return _levelRuntime ? _levelRuntime->HintTileNumber : 0; }

int LevelManager::ComboValue() const { return GetComboValue(); }
bool LevelManager::IsInCombo() const { return _levelRuntime && _levelRuntime->IsInCombo; }
bool LevelManager::IsNewComboStageEntered() const {
    int shift = 0;
    return IsNewComboStageEntered(shift);
}
int LevelManager::HintStage() const { return _levelRuntime ? static_cast<int>(_levelRuntime->HintStage) : 0; }
bool LevelManager::IsInLevelCoinAward() const { return _levelRuntime && _levelRuntime->IsInLevelCoinAward; }
bool LevelManager::HasSavedData() const { return _levelRuntime && _levelRuntime->HasSavedData(); }
bool LevelManager::IsReplay() const { return _levelRuntime && _levelRuntime->Replay(); }
int LevelManager::ClickedCoinCount() const { return _levelRuntime ? _levelRuntime->TotalClickedCoinCount : 0; }

void LevelManager::EnableBoardInput(bool enabled) {
    // The rocket switches input on after it lands; a landing that won or lost the level leaves
    // it to the result flow.
    if (enabled) {
        auto* classic = dynamic_cast<ClassicLevelRuntime*>(_levelRuntime.get());
        // Only switching on is filtered. Switching off goes through in every state, which
        // UnloadLevel and the level start depend on.
        if (classic && classic->InResultFlow()) return;
    }
    // Both places must agree: Update checks the flag before it taps the board directly, while the
    // input manager has its own switch.
    _boardInput = enabled;
    if (_inputManager) _inputManager->EnableInput(enabled);
}

glm::vec2 LevelManager::RocketLaunchPoint() const {
    const glm::vec3 p = LevelWindows::Current().GetItemPosition();
    return {p.x, p.y};
}
