#include "game/play/level_autoplay.h"

#include <memory>
#include <stdexcept>

#include "game/app/ad_manager.h"
#include "game/app/bi_report.h"
#include "game/app/level_queries.h"
#include "game/level/level_data.h"
#include "game/play/board_driver.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/level_manager.h"
#include "game/ui/core/level_windows.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/random.h"
#include "kinet/scene.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/trace.h"

namespace {

using ZorrinDemo::Algorithm::BlockDirection;
using ZorrinDemo::Algorithm::LevelData;
using ZorrinDemo::Algorithm::Vector3Int;

std::string LimitText(const LevelRuntime& r) { return r.HasLimitSteps ? std::to_string(r.AllowedSteps) : "none"; }

// The hittable live tiles that can fly out now (free) or cannot (blocked), by the block-grid
// analysis of the live board; each with the screen point whose hit test confirms it.
std::vector<std::pair<Tile*, glm::vec3>> Candidates(ClassicTileController& board, IngameCameraController& camera,
                                                    bool wantFree) {
    const glm::ivec3 dim = board.Dimension();
    LevelData grid(dim.x, dim.y, dim.z, 0);
    std::vector<Tile*> live;
    for (int y = 0; y < dim.y; ++y)
        for (int z = 0; z < dim.z; ++z)
            for (int x = 0; x < dim.x; ++x)
                if (Tile* t = board.TileAt(x, y, z); t && !t->IsDead()) {
                    grid.Set(x, y, z, static_cast<BlockDirection>(t->Direction));
                    live.push_back(t);
                }
    std::vector<std::pair<Tile*, glm::vec3>> out;
    for (Tile* t : live) {
        bool free = true;
        if (t->TileType() != TileType::Coin) {
            const glm::vec3 v = ::TileController::GetTileMoveDirection(t->Direction);
            free = grid.GetBlockingBlocks({t->XWidthIndex, t->YHeightIndex, t->ZLengthIndex},
                                          {static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)})
                       .empty();
        }
        if (free != wantFree) continue;
        const glm::vec3 s = camera.WorldToScreenPoint(t->Position());
        const glm::vec3 point(s.x, s.y, 0.0f);
        if (board.CheckIfTileIsClicked(point) == t) out.emplace_back(t, point);
    }
    return out;
}

struct Run {
    AutoplayOptions options;
    std::size_t next = 0;
    int wins = 0, fails = 0, stuck = 0;
    Kinet::Ref<LevelManager> entered;  // the manager of the level being played
    bool started = false;  // the level start event of the entered level was raised
    std::uint64_t startToken = 0;
    bool playing = false;
    bool waitingFor = false;
    int revivesDone = 0;
    int idleFrames = 0;
    int levelFrames = 0;
    int tapCooldown = 0;
    bool done = false;
    std::uint64_t callback = 0;
};

std::unique_ptr<Run>& TheRun() {
    static std::unique_ptr<Run> run;
    return run;
}

// Plays one frame of the current level; true when the level ended (the result recorded).
void Step(Run& run) {
    if (run.done) return;
    if (!run.playing) {
        if (run.next >= run.options.levels.size()) {
            run.done = true;
            Kinet::Trace::Print("autoplay", "levels=" + std::to_string(run.options.levels.size()) + " wins=" +
                                                std::to_string(run.wins) + " fails=" + std::to_string(run.fails) +
                                                " stuck=" + std::to_string(run.stuck));
            return;
        }
        const auto [mode, id] = run.options.levels[run.next];
        run.entered = nullptr;
        run.started = false;
        run.playing = true;
        run.revivesDone = 0;
        run.idleFrames = run.levelFrames = run.tapCooldown = 0;
        if (mode == LevelMode::Story)
            LevelManager::GotoStoryLevel(id);
        else
            LevelManager::GotoClassicLevel(id);
        run.waitingFor = true;
        return;
    }
    const auto [mode, id] = run.options.levels[run.next];
    LevelManager* manager = LevelManager::Instance();
    ++run.levelFrames;
    auto finish = [&](const char* result) {
        LevelRuntime* r = manager ? manager->Runtime() : nullptr;
        std::string line = result;
        if (r) {
            line += " moves=" + std::to_string(r->TotalNuvixSteps) + " limit=" + LimitText(*r);
            if (r->ReviveTimes > 0) line += " revives=" + std::to_string(r->ReviveTimes);
        }
        Kinet::Trace::Print("level " + std::to_string(id), line);
        if (std::string(result) == "win")
            ++run.wins;
        else if (std::string(result) == "fail")
            ++run.fails;
        else
            ++run.stuck;
        run.playing = false;
        ++run.next;
    };
    if (run.waitingFor) {
        if (!run.started || !manager || manager->LevelInitState() != 1 || manager->LevelID() != id) {
            if (run.levelFrames > 60 * 60) finish("stuck");
            return;
        }
        run.waitingFor = false;
        run.entered = manager;
    }
    if (!manager || manager != run.entered.Get()) {
        finish("stuck");
        return;
    }
    ILevelWindows& windows = LevelWindows::Current();
    if (!run.options.leaveWindows && windows.IsOpen(LevelWindow::InLevelReward)) windows.Close(LevelWindow::InLevelReward);
    if (windows.IsOpen(LevelWindow::LevelSuccess)) {
        finish("win");
        return;
    }
    if (windows.IsOpen(LevelWindow::LevelFailed)) {
        if (run.options.revive && run.revivesDone == 0 && !run.options.leaveWindows) {
            ++run.revivesDone;
            windows.Close(LevelWindow::LevelFailed);
            manager->Revive();
            LevelWindowEvents::OnUILevelFailedOpenEvent().Raise(false);
            return;
        }
        finish("fail");
        return;
    }
    if (manager->LevelInitState() != 1 || !manager->BoardInputEnabled() || !manager->TileController()) {
        if (++run.idleFrames > 60 * 60) finish("stuck");
        return;
    }
    if (run.tapCooldown > 0) {
        --run.tapCooldown;
        return;
    }
    if (!Kinet::Input::touches().empty()) return;
    auto picks = Candidates(*manager->TileController(), *manager->CameraController(), !run.options.blocked);
    if (picks.empty()) {
        if (++run.idleFrames > 60 * 20) finish("stuck");
        return;
    }
    run.idleFrames = 0;
    const auto& pick = picks[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(picks.size())))];
    Kinet::ScriptedInput::Enqueue("tap", {std::to_string(pick.second.x), std::to_string(pick.second.y)});
    // Down and up take two frames; the third sees the board after the tap.
    run.tapCooldown = 3;
}

}  // namespace

void LevelScenes::Register() {
    if (Kinet::SceneManager::HasScene("Level")) return;
    Kinet::SceneManager::RegisterScene("Main", [](Kinet::Scene) {});
    Kinet::SceneManager::RegisterScene("Level", [](Kinet::Scene) {
        auto* cameraObject = Kinet::GameObject::Create("Main Camera");
        cameraObject->SetTag("MainCamera");
        auto* camera = cameraObject->AddComponent<Kinet::Camera>();
        camera->SetFieldOfView(60.0f);
        auto* managerObject = Kinet::GameObject::Create("LevelManager");
        LevelManager* manager = managerObject->AddComponent<LevelManager>();
        manager->MainCamera_ = camera;
    });
}

void LevelScenes::StartServices() {
    static bool started = false;
    if (started) return;
    started = true;
    BoardDriver::StartServices();
    BiReport::Instance().Init();
    AdManager::Instance().Init();
    Register();
}

std::string LevelScenes::PlayingLine() {
    LevelManager* manager = LevelManager::Instance();
    if (!manager || manager->LevelInitState() != 1 || !manager->Runtime()) return "";
    const LevelRuntime& r = *manager->Runtime();
    return "level " + std::to_string(manager->LevelID()) + ": playing moves=" + std::to_string(r.TotalNuvixSteps) +
           " limit=" + LimitText(r) + " tiles=" + std::to_string(manager->GetAliveTileCount());
}

std::vector<std::pair<LevelMode, int>> LevelAutoplay::ParseLevels(const std::string& which) {
    std::vector<std::pair<LevelMode, int>> levels;
    auto all = [&](LevelMode mode) {
        std::vector<int> starts, ends;
        LevelQueries::GetLevelIDRanges(mode, starts, ends);
        for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
            for (int id = starts[i]; id <= ends[i]; ++id) levels.emplace_back(mode, id);
    };
    auto number = [&](const std::string& text) {
        if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
            throw std::invalid_argument("\"" + which + "\" is neither N, story, classic:ID nor story:ID");
        return std::stoi(text);
    };
    if (which == "story") {
        all(LevelMode::Story);
    } else if (which.rfind("classic:", 0) == 0) {
        levels.emplace_back(LevelMode::Classic, number(which.substr(8)));
    } else if (which.rfind("story:", 0) == 0) {
        levels.emplace_back(LevelMode::Story, number(which.substr(6)));
    } else {
        const int n = number(which);
        int id = LevelQueries::GetMinLevelID(LevelMode::Classic);
        for (int i = 0; i < n && LevelQueries::IsValidateLevelID(LevelMode::Classic, id); ++i) {
            levels.emplace_back(LevelMode::Classic, id);
            id = LevelQueries::GetNextClassicLevelID(id);
        }
    }
    return levels;
}

void LevelAutoplay::Start(AutoplayOptions options) {
    LevelScenes::StartServices();
    auto& run = TheRun();
    if (run && run->callback) Kinet::Host::RemoveFrameCallback(run->callback);
    if (run && run->startToken) LevelManager::OnLevelStartEvent().Unsubscribe(run->startToken);
    run = std::make_unique<Run>();
    run->options = std::move(options);
    run->startToken = LevelManager::OnLevelStartEvent().Subscribe([](LevelMode mode, int id) {
        auto& r = TheRun();
        if (!r || !r->playing || r->next >= r->options.levels.size()) return;
        if (r->options.levels[r->next] == std::make_pair(mode, id)) r->started = true;
    });
    run->callback = Kinet::Host::AddFrameCallback(Kinet::FramePhase::LateUpdate, [] {
        if (auto& r = TheRun()) Step(*r);
    });
}

bool LevelAutoplay::Done() { return !TheRun() || TheRun()->done; }

bool LevelAutoplay::AllWon() {
    const auto& run = TheRun();
    return run && run->done && run->wins == static_cast<int>(run->options.levels.size());
}

void LevelAutoplay::PlayCurrent(bool) {}

void LevelAutoplay::RegisterScriptCommands() {}
