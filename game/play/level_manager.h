#pragma once
// The level scene's component that builds and runs one level at a time, with the static level
// entry (the record the entries fill before the level scene loads) and the level queries, which
// forward to LevelQueries. When the scene starts it makes what lasts for the scene (white tile
// texture, tile pool, tile roots, background skin) and starts the entry record's level: running
// level, board, camera, curtain and opening, then the events and input; while playable it routes
// the frame's finished touches to the board and steps the running level; unloading disconnects
// everything so that a replay or the next level can start in the same scene. Each level start
// has one cancellation source, cancelled by UnloadLevel and destruction, which stops its own
// waits and the running level's result flows. It is the board's host and, while it exists, the
// reporter's level read-out. Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/app/base/mono_singleton.h"
#include "game/app/entry_mode.h"
#include "game/app/level_queries.h"
#include "game/app/level_readout.h"
#include "game/level/config/level_config_data.h"
#include "game/play/board_host.h"
#include "game/play/level_runtime.h"
#include "kinet/assets.h"
#include "kinet/cancellation.h"
#include "kinet/event.h"
#include "kinet/geometry.h"
#include "kinet/task.h"

class ClassicTileController;
class EndlessTileController;
class GameInputManager;
class IngameCameraController;
class TileOperationController;
class TileController;
class TilePool;

struct LevelEntryData {
    int LevelID = -1;
    ::LevelMode LevelMode = ::LevelMode::Classic;
    ::EntryMode EntryMode = ::EntryMode::Normal;
};

class LevelManager : public MonoSingleton<LevelManager>, public IBoardHost, public ILevelReadout {
public:
    // ---- static entry and queries ----
    static LevelEntryData& EntryData();
    static Kinet::Event<::LevelMode, int>& OnLevelStartEvent();
    // How the entries load the level scene; by default the scene loader's LoadLevel.
    static std::function<void()>& SceneLoader();
    // How a failed level start goes home; by default the scene loader's LoadMain.
    static std::function<void()>& HomeLoader();
    // Where the running level takes a board from (benchmarks and tools); by default, when empty,
    // the configuration manager's board files.
    static std::function<Nuvix::Config::LevelConfigData(::LevelMode, int)>& BoardSource();

    static void GetLevelIDRanges(::LevelMode mode, std::vector<int>& s, std::vector<int>& e) {
        LevelQueries::GetLevelIDRanges(mode, s, e);
    }
    static int GetMinLevelID(::LevelMode mode) { return LevelQueries::GetMinLevelID(mode); }
    static int GetMaxLevelID(::LevelMode mode) { return LevelQueries::GetMaxLevelID(mode); }
    static bool IsValidateLevelID(::LevelMode mode, int id) { return LevelQueries::IsValidateLevelID(mode, id); }
    static int GetNewestLevelID(::LevelMode mode) { return LevelQueries::GetNewestLevelID(mode); }
    static int GetNextLevelID(::LevelMode mode, int id) { return LevelQueries::GetNextLevelID(mode, id); }

    static void GotoClassicLevel(int lvlID, ::EntryMode entryMode = ::EntryMode::Normal);
    static void GotoStoryLevel(int lvlID, ::EntryMode entryMode = ::EntryMode::Normal);
    static void GotoEndlessLevel();
    // Changes level inside the loaded level scene; refuses a start in progress and an invalid id.
    static void GotoLevel(int levelId, ::LevelMode levelMode);

    LevelManager();
    ~LevelManager() override;

    // ---- the scene's parts (set by the scene builder; made when missing) ----
    Kinet::Camera* MainCamera_ = nullptr;
    std::string TileTemplate;
    std::string StoryTileTemplate;
    std::string CoinTemplate_;

    void CreateLevel(int levelId, ::LevelMode levelMode);
    // The level the next InitLevel starts.
    void SetLevel(int levelId, ::LevelMode levelMode) {
        _levelId = levelId;
        _levelMode = levelMode;
    }
    void Init();
    Kinet::Task<void> InitLevel(bool replay);
    void InitRuntime(bool replay);
    void InitController();
    void UnloadLevel();
    void Deinit();
    void ApplyBackgroundSkin();
    // Tutorial switches of the board gestures.
    void EnableTapEvent(bool isEnabled);
    void EnableRotateEvent(bool isEnabled);
    void EnableMoveEvent(bool isEnabled);
    // The rotation guide's finish on the rotation-end event.
    void StartRotateGuideEvent();
    void FinishRotateGuideEvent();

    // ---- actions and read-outs ----
    void HintTileCanBeDiedOut(bool useItem);
    bool BombTile();
    void Revive();
    void Replay(::EntryMode entryMode);
    void PassLevel(bool force);
    void SaveLevelState() override;
    bool GenerateCoinTile();
    void ApplyTileSkin();
    void RenderLevel() override;
    void HighlightWillBeDiedOutTile();
    void RecoverHighlightTile();
    void ResetHintGuideState();
    void RefreshHintCountDown();
    void SetLeftSteps(int steps);
    void AddClickedCoinCount(int num) override;
    // The endless floor reward was taken: the running level's flag and the stored pending award clear.
    void GetEndlessFloorReward();
    int GetEndlessCompletedFloor() const;

    void RefreshTimer(bool on);
    void RefreshCoinTileCdState(bool on);
    void RefreshHintTimeState(bool on);
    void RefreshHintGuideTimeState(bool on);

    bool HasLimitSteps() const;
    int GetLeftSteps() const;
    int GetComboValue() const;
    bool IsNewComboStageEntered(int& curShift) const;
    int GetCoinTileCount() const;
    int GetNormalTileCount() const;
    int GetAliveTileCount() const;
    int GetLeftTileCount() const;

    // ILevelReadout
    int LevelId() const override { return _levelId; }
    ::LevelMode Mode() const override { return _levelMode; }
    int GetTotalTileCount() const override;
    int GetMaxAllowedSteps() const override;
    int GetLeftTileCountForBi() const override;
    int GetLeftStepsForBi() const override;
    int GetLeftCoinTileCountForBi() const override;
    int GetComboValueForBi() const override;
    int GetMaxComboValueForBi() const override;
    int GetTotalItemUsedCount() const override;
    int GetTotalNuvixSteps() const override;
    float GetTotalPlayTime() const override;
    int GetTotalHintItemUsedCount() const override;
    int GetTotalHintTileCount() const override;

    // IBoardHost
    int LevelID() const override { return _levelId; }
    ::LevelMode LevelMode() const override { return _levelMode; }
    ::TilePool* TilePool() override { return _tilePool.get(); }
    std::string CoinTemplate() const override { return CoinTemplate_; }
    Kinet::TexturePtr WhiteTexture() const override { return _whiteTexture; }
    Kinet::Camera* MainCamera() const override { return MainCamera_; }
    int ComboValue() const override;
    bool IsInCombo() const override;
    bool IsNewComboStageEntered() const override;
    int HintStage() const override;
    bool IsInLevelCoinAward() const override;
    bool HasSavedData() const override;
    bool IsReplay() const override;
    int ClickedCoinCount() const override;
    float TotalPlayTime() const override { return GetTotalPlayTime(); }
    void EnableBoardInput(bool enabled) override;
    glm::vec2 RocketLaunchPoint() const override;

    // The board input switch (stands for the touch input's EnableInput).
    bool BoardInputEnabled() const { return _boardInput; }
    int LevelInitState() const { return _levelInitState; }
    // The classic or story board (null in the endless mode), the board of any mode, the endless board.
    ClassicTileController* TileController() const { return _classicController; }
    ::TileController* Board() const { return _tileController.get(); }
    EndlessTileController* EndlessController() const { return _endlessController; }
    IngameCameraController* CameraController() const { return _cameraController.get(); }
    TileOperationController* OperationController() const { return _tileOperationController.get(); }
    GameInputManager* InputManager() const { return _inputManager.get(); }
    LevelRuntime* Runtime() const { return _levelRuntime.get(); }
    const Nuvix::Config::LevelConfigData& LevelConfigData() const { return _levelConfigData; }
    void SetLevelConfigData(Nuvix::Config::LevelConfigData data) { _levelConfigData = std::move(data); }
    bool IsInit() const { return _isInit; }
    // The bounds the last thumbnail was asked for.
    const Kinet::Bounds& CaptureBounds() const { return _captureBounds; }

protected:
    void Start() override;
    void Update() override;
    void LateUpdate() override;
    void OnDestroy() override;

private:
    static Kinet::Task<void> RunLevelStart(Kinet::Ref<LevelManager> self, Kinet::CancellationToken token, bool replay);
    void Connect();
    void Disconnect();
    void OnPause(bool paused);
    void OnPlayAd(bool playing);
    void OnSkinStoreOpen(bool opened);
    void OnLevelMainSettingOpen(bool opened);
    void OnInLevelRewardOpen(bool opened);
    void OnLevelFailedOpen(bool opened);
    void OnTileDiedOut(::TileController* controller, Tile* tile);
    void OnRotateEnd(float xRot, float yRot);
    void OnGuideFinished(int id);
    // One hold per cause: a timer runs again only when no cause holds it.
    enum Cause { kPause = 0, kAd, kSkinStore, kSetting, kReward, kFailed, kCauseCount };
    void Hold(Cause cause, bool on);
    void ApplyHolds();
    void GoHomeAfterFailure(const std::string& reason);

    std::unique_ptr<::TilePool> _tilePool;
    std::unique_ptr<::TileController> _tileController;
    ClassicTileController* _classicController = nullptr;
    EndlessTileController* _endlessController = nullptr;
    std::unique_ptr<IngameCameraController> _cameraController;
    std::unique_ptr<TileOperationController> _tileOperationController;
    std::unique_ptr<GameInputManager> _inputManager;
    std::shared_ptr<LevelRuntime> _levelRuntime;
    Kinet::Transform* _tileRoot = nullptr;
    Kinet::Transform* _deadTileRoot = nullptr;
    Kinet::TexturePtr _whiteTexture;
    Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> _asyncTextureHandle;
    Nuvix::Config::LevelConfigData _levelConfigData;
    int _levelId = -1;
    ::LevelMode _levelMode = ::LevelMode::Classic;
    bool _isInit = false;
    int _levelInitState = -1;
    bool _boardInput = false;
    bool _connected = false;
    bool _holds[kCauseCount] = {};
    std::unique_ptr<Kinet::CancellationTokenSource> _levelCancel;
    std::vector<std::pair<Kinet::Event<bool>*, std::uint64_t>> _boolSubscriptions;
    std::uint64_t _pauseToken = 0;  // on the application root's pause event
    std::uint64_t _tileClickedToken = 0;
    std::uint64_t _tileDiedOutToken = 0;
    std::uint64_t _guideFinishedToken = 0;
    std::unique_ptr<LevelReadout::Scope> _readout;
    Kinet::AssetHandle<std::shared_ptr<Kinet::Texture>> _backgroundHandle;
    Kinet::Bounds _captureBounds;
};
