/*
 * Runs the endless mode around its board: it sets up the level, follows each tile that dies out,
 * shows the floor count, offers the reward and stores a snapshot. RefreshLevelState compares the
 * board's floor count before and after a change and raises two flags, which RefreshUI,
 * CheckLevelState and SaveLevelState then read. RefreshLevelState therefore has to run first, and
 * RefreshUI before CheckLevelState, which clears the floor flag. The reward is a delayed coroutine
 * that may outlast the level, and the snapshot is written by a worker.
 */
#include "game/play/endless_level_runtime.h"

#include <string>
#include <utility>

#include "game/app/data_manager.h"
#include "game/app/snapshot_time_stamp.h"
#include "game/level/config/game_config.h"
#include "game/play/endless_tile_controller.h"
#include "game/play/level_manager.h"
#include "game/ui/core/guide_windows.h"
#include "game/ui/core/level_windows.h"
#include "kinet/async.h"
#include "kinet/threads.h"
#include "kinet/trace.h"

EndlessTileController* EndlessLevelRuntime::Board() const { return _levelManager->EndlessController(); }

void EndlessLevelRuntime::PreInitUI() { LevelWindows::Current().OpenHidden(GuideWindow::EndlessLevelMain); }

void EndlessLevelRuntime::InitConfig() {
    Nuvix::Config::LevelConfigData data;
    data.LevelID = 1;
    data.xDimension = xDimension;
    data.yDimension = yDimension;
    data.zDimension = zDimension;
    _levelManager->SetLevelConfigData(std::move(data));
    DataManager& store = DataManager::Instance();
    const EndlessLevelData saved = store.EndlessLevelData();
    // An award left open in the save is paid at the next start, worked out from the floor count
    // read before the save is refreshed.
    if (!saved.GetAward) return;
    const int coins = GameConfig::GetDoubleAwardBaseCoinInEndless(saved.CompletedFloor);
    store.UserData().AddCoinNumber(coins, 0, true);
    store.RefreshEndlessLevelDataForGetFloorAward();
    Kinet::Trace::Print("endless", "pending award paid coins=" + std::to_string(coins));
}

void EndlessLevelRuntime::InitRuntimeData() {
    HasLimitSteps = false;
    AllowedSteps = -1;
}

void EndlessLevelRuntime::InitUI() {
    ILevelWindows& windows = LevelWindows::Current();
    windows.OpenHidden(GuideWindow::EndlessLevelMain);
    windows.RefreshEndlessLevelMain(DataManager::Instance().EndlessLevelData().CompletedFloor, false);
    windows.Show(GuideWindow::EndlessLevelMain);
}

void EndlessLevelRuntime::RefreshLevelState(Tile* tile, bool isDiedOut, int specialAct) {
    EndlessTileController* board = Board();
    if (!isDiedOut || !board) return;
    // The count is read on both sides of RefreshControllerState, because only a changed count
    // tells that this tile finished a floor.
    const int before = board->CompletedFloor();
    board->RefreshControllerState(tile, true, specialAct);
    const int now = board->CompletedFloor();
    if (now == before) return;
    _hasNewFloor = true;
    if (GameConfig::IsEndlessRewardFloor(now)) _hasNewReward = true;
}

void EndlessLevelRuntime::RefreshUI() {
    EndlessTileController* board = Board();
    if (!_hasNewFloor || !board) return;
    ILevelWindows& windows = LevelWindows::Current();
    windows.OpenHidden(GuideWindow::EndlessLevelMain);
    // Takes the count from the board, since the stored one is written by a worker and may lag
    // behind.
    windows.RefreshEndlessLevelMain(board->CompletedFloor(), true);
    windows.Show(GuideWindow::EndlessLevelMain);
}

Kinet::Task<void> EndlessLevelRuntime::CheckLevelState(Tile*, bool, int) {
    const bool reward = _hasNewReward && _hasNewFloor;
    // Cleared with or without a reward, so the next tap does not refresh the window for the same
    // floor.
    _hasNewFloor = false;
    if (!reward) return Kinet::Task<void>::CompletedTask();
    return RewardFlow(weak_from_this(), _cancel);
}

// weak and token are taken by value: they live in the coroutine and stay valid across the wait,
// without keeping the runtime alive.
Kinet::Task<void> EndlessLevelRuntime::RewardFlow(std::weak_ptr<LevelRuntime> weak, Kinet::CancellationToken token) {
    LevelManager* manager = nullptr;
    if (auto self = weak.lock()) manager = self->Manager();
    if (!manager) co_return;
    Kinet::Ref<LevelManager> ref(manager);
    manager->EnableBoardInput(false);
    LevelWindows::Current().EnableInput(false);
    try {
        co_await Kinet::Delay(kRewardDelayMs, false, token);
    } catch (const Kinet::OperationCanceledException&) {
        // Unloaded meanwhile: what this flow switched off comes back on.
        LevelWindows::Current().EnableInput(true);
        co_return;
    }
    // The manager may have been destroyed during the delay, so the pointer from before it must not
    // be used again.
    manager = ref.Get();
    if (!manager || weak.expired()) co_return;
    manager->EnableBoardInput(true);
    ILevelWindows& windows = LevelWindows::Current();
    windows.EnableInput(true);
    windows.Show(LevelWindow::InLevelReward);
    windows.SetInLevelRewardInfo(1, LevelMode::Endless, [ref, weak] {
        LevelManager* m = ref.Get();
        if (!m) return;
        m->GetEndlessFloorReward();
        if (EndlessTileController* board = m->EndlessController())
            LevelWindows::Current().RefreshEndlessLevelMain(board->CompletedFloor(), false);
    });
}

void EndlessLevelRuntime::SaveLevelState(bool isDiedOut) {
    EndlessTileController* board = Board();
    if (!isDiedOut || !board) return;
    // The tiles are read here, on the calling thread; the worker gets only plain numbers by move
    // and does not touch the board.
    auto snapshot = board->GetTileIndexesAndDirections();
    const auto& cells = snapshot.first;
    std::vector<std::vector<int>> directions = std::move(snapshot.second);
    std::vector<std::vector<int>> positions;
    positions.reserve(cells.size());
    for (const auto& floor : cells) {
        auto& packed = positions.emplace_back();
        packed.reserve(floor.size());
        for (const auto& cell : floor) packed.push_back(::TileController::TranslatePositionToIndex(cell));
    }
    const int start = board->StartFloor();
    const int completed = board->CompletedFloor();
    const bool award = _hasNewReward;
    // Taken now, so it tells when the snapshot was made and not when the worker gets to run.
    const std::int64_t stamp = NewSnapshotTimeStamp();
    (void)Kinet::WorkerPool::Run([positions = std::move(positions), directions = std::move(directions), start, completed,
                                  award, stamp]() mutable {
        DataManager::Instance().RefreshEndlessLevelData(std::move(positions), std::move(directions), start, completed,
                                                        award, stamp);
    });
}
