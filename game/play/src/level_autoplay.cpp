/*
 * Plays levels without a player: frame callbacks look at the board, pick a tile and queue scripted
 * taps, drags and pinches. Start replaces the single stored run and subscribes to the level start
 * event; Step or StepEndless then advances that run a frame at a time until it is done.
 * LevelScenes registers the scenes and supplies the start-up and hit-test checks that both kinds
 * of run share. The script commands drive the same functions and return waits where a level, a
 * result or a scene has to be reached first.
 */
#include "game/play/level_autoplay.h"

#include <memory>
#include <stdexcept>

#include "game/app/game_app.h"
#include "game/app/level_queries.h"
#include "game/level/config/game_config.h"
#include "game/level/level_data.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/endless_tile_controller.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/guide_buttons.h"
#include "game/play/guide_manager.h"
#include "game/play/level_capture.h"
#include "game/play/endless_level_runtime.h"
#include "game/play/level_manager.h"
#include "game/play/main_manager.h"
#include "game/play/scene_controller.h"
#include "game/ui/core/guide_windows.h"
#include "game/ui/core/level_windows.h"
#include "kinet/application.h"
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
    // The live tiles are copied into a grid first, since whether one is free depends on the
    // others; dead tiles are left out, so they block nothing.
    const glm::ivec3 dim = board.Dimension();
    LevelData grid(dim.x, dim.y, dim.z, 0);
    std::vector<Tile*> live;
    for (int y = 0; y < dim.y; ++y)
        for (int z = 0; z < dim.z; ++z)
            for (int x = 0; x < dim.x; ++x)
                if (Tile* t = board.TileAt(x, y, z); t && !t->IsDead()) {
                    // The cast keeps the number, so the tile directions and BlockDirection have to
                    // use the same values.
                    grid.Set(x, y, z, static_cast<BlockDirection>(t->Direction));
                    live.push_back(t);
                }
    std::vector<std::pair<Tile*, glm::vec3>> out;
    for (Tile* t : live) {
        bool free = true;
        // Coins count as free without asking the grid, so a run that wants blocked tiles does not
        // pick them.
        if (t->TileType() != TileType::Coin) {
            const glm::vec3 v = ::TileController::GetTileMoveDirection(t->Direction);
            free = grid.GetBlockingBlocks({t->XWidthIndex, t->YHeightIndex, t->ZLengthIndex},
                                          {static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)})
                       .empty();
        }
        // Tiles of the wrong kind are dropped before the hit test, and a tile with no hittable
        // point is left out too, so an empty result can mean that the board merely has to be
        // turned.
        if (free != wantFree) continue;
        glm::vec3 point;
        if (LevelScenes::HitPoint(board, camera, t, point)) out.emplace_back(t, point);
    }
    return out;
}

// What Step has to remember between frames. The level counters and flags are reset when the next
// level is entered, while next and the three totals last for the whole run.
struct Run {
    AutoplayOptions options;
    std::size_t next = 0;
    int wins = 0, fails = 0, stuck = 0;
    Kinet::Ref<LevelManager> entered;  // the manager of the level being played
    bool started = false;  // the level start event of the entered level was raised
    std::uint64_t startToken = 0;
    bool playing = false;
    // Set from the request for a level until its manager is playable; the window, guide and tap
    // steps wait for it to clear.
    bool waitingFor = false;
    int revivesDone = 0;
    int idleFrames = 0;
    int drags = 0;
    int levelFrames = 0;
    int tapCooldown = 0;
    bool done = false;
    bool enter = true;  // false: play the level already on screen
    bool quiet = false;  // no totals line
    std::uint64_t callback = 0;
};

// Empty until the first Start. The callbacks fetch the run through here instead of capturing it,
// so replacing it leaves none of them with an old pointer.
std::unique_ptr<Run>& TheRun() {
    static std::unique_ptr<Run> run;
    return run;
}

// The player takes the in-level reward (the headless window runs its tap callback), else the
// window only closes.
void TakeReward() {
    ILevelWindows& windows = LevelWindows::Current();
    if (windows.TakeInLevelReward()) return;
    windows.Close(LevelWindow::InLevelReward);
}

// Does what finishes the open guide: its overlay button, a drag of a sixth of the screen width
// for the rotation guide, a pinch for the zoom and shift guides. True when this frame acted.
bool FinishOpenGuide(Run& run) {
    if (!GuideWindows::Current().IsGuideOpen()) return false;
    const int guide = GuideManager::Instance().CurrentGuideID();
    // Guides with a button are answered at once. Without one, ids other than 3, 4 and 5 return
    // false and Step carries on with normal play.
    if (const std::string button = GuideButtons::ButtonFor(guide); !button.empty()) {
        GuideButtons::Click(button);
        run.tapCooldown = 3;
        return true;
    }
    if (guide != 3 && guide != 4 && guide != 5) return false;
    // A gesture waits for the earlier one to leave the screen. Returning false lets Step go on to
    // the countdown of tapCooldown, which this function does not do itself.
    if (run.tapCooldown > 0 || !Kinet::Input::touches().empty()) return false;
    const float w = static_cast<float>(Kinet::Application::screenWidth());
    const float h = static_cast<float>(Kinet::Application::screenHeight());
    // On a 1080 wide screen the drag goes from x 540 to 720, and the pinch gets the lengths 216
    // and 324 at the screen centre.
    if (guide == 3) {
        Kinet::ScriptedInput::Enqueue("drag", {std::to_string(w * 0.5f), std::to_string(h * 0.5f),
                                               std::to_string(w * 0.5f + w / 6.0f), std::to_string(h * 0.5f), "10"});
        run.tapCooldown = 80;
    } else {
        Kinet::ScriptedInput::Enqueue("pinch", {std::to_string(w * 0.5f), std::to_string(h * 0.5f),
                                                std::to_string(w * 0.2f), std::to_string(w * 0.3f), "10"});
        run.tapCooldown = 20;
    }
    return true;
}

// Plays one frame of the current level; true when the level ended (the result recorded).
void Step(Run& run) {
    // Returns as soon as a stage has to wait, so the order of the stages matters: start-up, entry,
    // readiness, windows, guides and last the board.
    if (run.done) return;
    // A run through the application root plays once its first scene is up; the privacy window
    // is accepted on the way, as a player who came to play would (a script answers only the
    // level's windows).
    if (GameApp* app = GameApp::Instance(); app && app->Failed()) {
        run.done = true;
        return;
    }
    if (!LevelScenes::StartupSettled(true)) return;
    // The text is parsed here and not in Start because ParseLevels asks for the level tables,
    // which are there once the start-up has settled. Clearing it keeps this to one time.
    if (!run.options.which.empty()) {
        run.options.levels = LevelAutoplay::ParseLevels(run.options.which);
        run.options.which.clear();
    }
    if (!run.playing) {
        if (run.next >= run.options.levels.size()) {
            run.done = true;
            if (!run.quiet)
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
        run.idleFrames = run.levelFrames = run.tapCooldown = run.drags = 0;
        LevelManager* onScreen = LevelManager::Instance();
        if (!run.enter) {
            // The start event of this level may have been raised before the run subscribed, so the
            // flag is set by hand; otherwise the wait below could time out.
            run.started = true;
        } else if (run.next == 0 && onScreen && onScreen->LevelMode() == mode && onScreen->LevelID() == id) {
            run.started = true;  // the start-up opened it
        } else if (mode == LevelMode::Story) {
            LevelManager::GotoStoryLevel(id);
        } else {
            LevelManager::GotoClassicLevel(id);
        }
        run.waitingFor = true;
        return;
    }
    const auto [mode, id] = run.options.levels[run.next];
    LevelManager* manager = LevelManager::Instance();
    ++run.levelFrames;
    // Counts and prints the result, then moves on to the next entry, which a later frame enters.
    // The line leaves out the moves when there is no runtime, as when the manager has gone.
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
        // The old manager may still be up right after the request, and can have the same id when
        // the list repeats a level. The start event is what tells the new one apart.
        if (!run.started || !manager || manager->LevelInitState() != 1 || manager->LevelID() != id) {
            if (run.levelFrames > 60 * 60) finish("stuck");
            return;
        }
        run.waitingFor = false;
        run.entered = manager;
    }
    // Another manager, or none, means the level was left or reloaded under the run, so its result
    // can no longer be read.
    if (!manager || manager != run.entered.Get()) {
        finish("stuck");
        return;
    }
    ILevelWindows& windows = LevelWindows::Current();
    if (!run.options.leaveWindows && windows.IsOpen(LevelWindow::InLevelReward)) {
        TakeReward();
        // A real window pays over its coin flight; the board waits for it.
        if (windows.IsOpen(LevelWindow::InLevelReward)) return;
    }
    if (windows.IsOpen(LevelWindow::LevelSuccess)) {
        finish("win");
        return;
    }
    if (windows.IsOpen(LevelWindow::LevelFailed)) {
        // One revive a level is spent here; a second failure is recorded as a fail. The window is
        // closed before Revive, and raising the event with false afterwards tells its listeners
        // that the failed window is no longer open.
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
    // The skin-unlocked window of level 6 takes every tap until answered, as a player would.
    if (!run.options.leaveWindows && GuideWindows::Current().IsSkinUnlockedOpen()) {
        GuideWindows::Current().AnswerSkinUnlockedLater();
        run.tapCooldown = 3;
        return;
    }
    if (!run.options.leaveWindows && manager->LevelInitState() == 1 && FinishOpenGuide(run)) return;
    if (manager->LevelInitState() != 1 || !manager->BoardInputEnabled() || !manager->TileController()) {
        // idleFrames is cleared by a tap and not by the board coming back, so short waits between
        // two taps add up towards the 3600, a minute at 60 frames a second.
        if (++run.idleFrames > 60 * 60) finish("stuck");
        return;
    }
    if (run.tapCooldown > 0) {
        --run.tapCooldown;
        return;
    }
    if (!Kinet::Input::touches().empty()) return;
    // options.blocked turns the choice round: tiles that cannot fly out are tapped, which is how
    // PlayCurrent aims for a loss.
    auto picks = Candidates(*manager->TileController(), *manager->CameraController(), !run.options.blocked);
    if (picks.empty()) {
        // Turn the board: a drag across the middle of the screen, alternating its direction.
        if (++run.drags > 40) {
            // drags is cleared by a queued tap, so this is the 41st look in a row that found
            // nothing to tap.
            finish("stuck");
            return;
        }
        const float w = static_cast<float>(Kinet::Application::screenWidth());
        const float h = static_cast<float>(Kinet::Application::screenHeight());
        // Turns 3, 6 and 9 go vertically and those between them sideways, so tiles hidden from one
        // side can come into view. Both kinds move a quarter of the width: 270 on a 1080 wide
        // screen.
        const bool sideways = run.drags % 3 != 0;
        const float x2 = sideways ? w * 0.5f + w * 0.25f : w * 0.5f;
        const float y2 = sideways ? h * 0.5f : h * 0.5f + w * 0.25f;
        Kinet::ScriptedInput::Enqueue("drag", {std::to_string(w * 0.5f), std::to_string(h * 0.5f), std::to_string(x2),
                                               std::to_string(y2), "10"});
        // The drag's frames and the rotation's easing.
        run.tapCooldown = 80;
        return;
    }
    run.drags = 0;
    run.idleFrames = 0;
    // picks is not empty here, and the index relies on Range leaving its upper bound out.
    const auto& pick = picks[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(picks.size())))];
    Kinet::ScriptedInput::Enqueue("tap", {std::to_string(pick.second.x), std::to_string(pick.second.y)});
    // Down and up take two frames; the third sees the board after the tap.
    run.tapCooldown = 3;
}

}  // namespace

void LevelScenes::Register() {
    // The check for Level stands for both scenes, since they are registered together. The bodies
    // run later, when a scene is loaded, and build its objects from code.
    if (Kinet::SceneManager::HasScene("Level")) return;
    Kinet::SceneManager::RegisterScene("Main", [](Kinet::Scene) {
        auto* cameraObject = Kinet::GameObject::Create("Main Camera");
        cameraObject->SetTag("MainCamera");
        cameraObject->AddComponent<Kinet::Camera>();
        Kinet::GameObject::Create("MainManager")->AddComponent<MainManager>();
    });
    Kinet::SceneManager::RegisterScene("Level", [](Kinet::Scene) {
        auto* cameraObject = Kinet::GameObject::Create("Main Camera");
        cameraObject->SetTag("MainCamera");
        auto* camera = cameraObject->AddComponent<Kinet::Camera>();
        camera->SetFieldOfView(60.0f);
        auto* captureObject = Kinet::GameObject::Create("LevelCapture");
        auto* captureCamera = captureObject->AddComponent<Kinet::Camera>();
        captureCamera->SetFieldOfView(60.0f);
        captureCamera->SetTargetTexture(std::make_shared<Kinet::RenderTexture>(512, 512));
        captureObject->AddComponent<LevelCapture>();
        Kinet::GameObject::Create("Background");
        auto* managerObject = Kinet::GameObject::Create("LevelManager");
        LevelManager* manager = managerObject->AddComponent<LevelManager>();
        // Set after AddComponent returns, so nothing that runs inside AddComponent can count on
        // this camera.
        manager->MainCamera_ = camera;
    });
}

bool LevelScenes::StartupSettled(bool answerPrivacy) {
    GameApp* app = GameApp::Instance();
    // Without the application root there is no start-up to wait for.
    if (!app) return true;
    if (app->EnterGameDone() && !SceneController::Instance().IsAnySceneLoading()) return true;
    // Accepting still returns false for this call; the caller asks again on a later frame and sees
    // the result then.
    if (answerPrivacy && GameApp::Windows().IsPrivacyOpen()) GameApp::Windows().AcceptPrivacy();
    return false;
}

// Projects points of the tile to the screen and runs the board's own hit test on them until one
// gives back this very tile. On failure point holds the last one tried, so callers use it after
// true alone.
bool LevelScenes::HitPoint(::TileController& board, IngameCameraController& camera, Tile* tile, glm::vec3& point) {
    // The centre first, then points nearer the faces: a neighbour in front may cover the centre.
    static const glm::vec3 offsets[] = {{0, 0, 0},     {0.3f, 0, 0}, {-0.3f, 0, 0}, {0, 0.3f, 0},
                                        {0, -0.3f, 0}, {0, 0, 0.3f}, {0, 0, -0.3f}};
    // Offsets scale with the tile (the endless floors are smaller inwards).
    const float size = tile->transform()->LossyScale().x;
    // A tile of scale 0.5 is probed 0.15 from its centre. The offsets follow the world axes and do
    // not turn with the tile.
    for (const glm::vec3& d : offsets) {
        const glm::vec3 s = camera.WorldToScreenPoint(tile->Position() + d * size);
        point = {s.x, s.y, 0.0f};
        if (board.CheckIfTileIsClicked(point) == tile) return true;
    }
    return false;
}

void LevelScenes::StartHome() {
    // Once the start-up's first scene is up, home unless it was home already.
    static std::uint64_t callback = 0;
    // callback is not set back to zero, so later calls do nothing, even after the switch has been
    // made.
    if (callback) return;
    callback = Kinet::Host::AddFrameCallback(Kinet::FramePhase::LateUpdate, [] {
        if (GameApp* app = GameApp::Instance(); app && app->Failed()) {
            Kinet::Host::RemoveFrameCallback(callback);
            return;
        }
        if (!StartupSettled(true)) return;
        Kinet::Host::RemoveFrameCallback(callback);
        if (!MainManager::Instance()) {
            if (GameApp* app = GameApp::Instance())
                app->GoHome();
            else
                (void)SceneController::Instance().LoadMain();
        }
    });
}

bool LevelScenes::HomeSettled() {
    // Counts calls made with home started, not frames: the first returns false and the second
    // true, so it has to be polled once a frame for the two to agree. It is not reset for a later
    // visit.
    static int framesSinceStart = 0;
    MainManager* home = MainManager::Instance();
    if (!home || !home->Started()) return false;
    // One more frame lets what the start opened land.
    return ++framesSinceStart > 1;
}

// Gives an empty string unless a level is playable, else a line such as "level 12: playing moves=3
// limit=30 tiles=41".
std::string LevelScenes::PlayingLine() {
    LevelManager* manager = LevelManager::Instance();
    if (!manager || manager->LevelInitState() != 1 || !manager->Runtime()) return "";
    const LevelRuntime& r = *manager->Runtime();
    return "level " + std::to_string(manager->LevelID()) + ": playing moves=" + std::to_string(r.TotalNuvixSteps) +
           " limit=" + LimitText(r) + " tiles=" + std::to_string(manager->GetAliveTileCount());
}

// "5" asks for the first five classic levels, "story" for the whole story list, and "classic:12"
// or "story:12" for that one level, whose existence is not checked here. "0" gives an empty list.
// Other text throws, and in a run given as text that happens inside the frame callback, where Step
// does the parsing.
std::vector<std::pair<LevelMode, int>> LevelAutoplay::ParseLevels(const std::string& which) {
    std::vector<std::pair<LevelMode, int>> levels;
    auto all = [&](LevelMode mode) {
        // The two lists pair up as ranges with both ends included: start 1 and end 3 give 1, 2 and
        // 3.
        std::vector<int> starts, ends;
        LevelQueries::GetLevelIDRanges(mode, starts, ends);
        for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
            for (int id = starts[i]; id <= ends[i]; ++id) levels.emplace_back(mode, id);
    };
    auto number = [&](const std::string& text) {
        // Six digits at most keep stoi clear of int overflow, and allowing digits alone rules out
        // signs and spaces.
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
    auto& run = TheRun();
    // The old hooks go before the run is replaced. Left registered, the old callback would fetch
    // the new run through TheRun and step it a second time in the same frame.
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
    // Needs a finished run with as many wins as entries; an empty list passes with 0 equal to 0.
    return run && run->done && run->wins == static_cast<int>(run->options.levels.size());
}

void LevelAutoplay::PlayCurrent(bool win) {
    LevelManager* manager = LevelManager::Instance();
    if (!manager) return;
    AutoplayOptions options;
    options.levels.emplace_back(manager->LevelMode(), manager->LevelID());
    options.blocked = !win;
    options.leaveWindows = true;
    Start(std::move(options));
    // These go on the Run that Start has just made with its defaults; set before Start they would
    // be lost with the old one.
    TheRun()->enter = false;
    TheRun()->quiet = true;
}

namespace {

LevelManager* NeedLevel() {
    LevelManager* manager = LevelManager::Instance();
    if (!manager || manager->LevelInitState() < 0) throw Kinet::ScriptError("no level: run `goto classic N` first");
    return manager;
}

// Waits until a level of that mode and id (any id for -1) is playable.
Kinet::ScriptWait WaitPlayable(LevelMode mode, int id, std::string what) {
    // Shared pointers keep the flag and the token alive for the two lambdas after this function
    // returns. The subscription begins here, after the callers have requested the level, so the
    // event must not be raised from inside that request.
    auto started = std::make_shared<bool>(false);
    auto token = std::make_shared<std::uint64_t>(0);
    *token = LevelManager::OnLevelStartEvent().Subscribe([started, mode, id](LevelMode m, int i) {
        if (m == mode && (id < 0 || i == id)) *started = true;
    });
    return {[started, token] {
                // The old level can still be playable at this point, so the state is not asked for
                // until the start event has come.
                if (!*started) return false;
                LevelManager* manager = LevelManager::Instance();
                if (!manager || manager->LevelInitState() != 1) return false;
                LevelManager::OnLevelStartEvent().Unsubscribe(*token);
                return true;
            },
            std::move(what)};
}

void Register(const char* name, const char* usage, std::size_t minArgs, std::size_t maxArgs,
              std::function<void(const Kinet::ScriptArgs&)> check,
              std::function<Kinet::ScriptWait(const Kinet::ScriptArgs&)> run) {
    Kinet::ScriptCommand command;
    command.usage = usage;
    command.minArgs = minArgs;
    command.maxArgs = maxArgs;
    command.check = std::move(check);
    command.run = std::move(run);
    Kinet::Script::RegisterCommand(name, std::move(command));
}

}  // namespace

void LevelAutoplay::RegisterScriptCommands() {
    // Finding goto stands for the whole set, which is registered in one go.
    if (Kinet::Script::HasCommand("goto")) return;
    Register(
        "goto", "classic|story|endless [ID]", 1, 2,
        [](const Kinet::ScriptArgs& a) {
            const std::string& mode = a.Text(0);
            if (mode != "classic" && mode != "story" && mode != "endless")
                throw Kinet::ScriptError("mode \"" + mode + "\" is neither classic, story nor endless");
            if (a.Count() > 1) a.Integer(1, 1, 99999, "ID");
        },
        [](const Kinet::ScriptArgs& a) {
            const std::string text = a.Text(0);
            const LevelMode mode =
                text == "story" ? LevelMode::Story : text == "endless" ? LevelMode::Endless : LevelMode::Classic;
            const int given = a.Count() > 1 ? a.Integer(1, 1, 99999, "ID") : 0;
            // The level is entered once the start-up's first scene is up (the tables are loaded
            // by then); a player who asked for a level accepts the privacy window on the way.
            auto playable = std::make_shared<Kinet::ScriptWait>();
            // The wait has two stages, held in playable. While that is empty the closure waits for
            // the start-up and then requests the level; from then on it hands each poll to the
            // stored wait, so the level is requested once.
            return Kinet::ScriptWait{
                [playable, text, mode, given] {
                    if (!*playable) {
                        if (GameApp* app = GameApp::Instance(); app && app->Failed())
                            throw Kinet::ScriptError("the start-up failed at " + app->FailedStep());
                        if (!LevelScenes::StartupSettled(true)) return false;
                        const int id = given > 0 ? given : LevelQueries::GetNewestLevelID(mode);
                        // GotoEndlessLevel takes no id, so one given with endless is not looked
                        // up.
                        if (mode != LevelMode::Endless && !LevelQueries::IsValidateLevelID(mode, id))
                            throw Kinet::ScriptError("no " + text + " level " + std::to_string(id));
                        const std::string what = "level " + std::to_string(id);
                        // The start-up's first scene may be that level already: it is played on.
                        if (LevelManager* onScreen = LevelManager::Instance();
                            mode != LevelMode::Endless && onScreen && onScreen->LevelMode() == mode &&
                            onScreen->LevelID() == id) {
                            *playable = Kinet::ScriptWait{[mode, id] {
                                                              // The start event of this level may be over already,
                                                              // so this wait looks at the manager's state instead
                                                              // of using WaitPlayable.
                                                              LevelManager* m = LevelManager::Instance();
                                                              return m && m->LevelMode() == mode &&
                                                                     m->LevelID() == id && m->LevelInitState() == 1;
                                                          },
                                                          what};
                            return playable->done();
                        }
                        if (mode == LevelMode::Story)
                            LevelManager::GotoStoryLevel(id);
                        else if (mode == LevelMode::Endless)
                            LevelManager::GotoEndlessLevel();
                        else
                            LevelManager::GotoClassicLevel(id);
                        *playable = WaitPlayable(mode, mode == LevelMode::Endless ? 1 : id, what);
                    }
                    return playable->done();
                },
                given > 0 ? "level " + std::to_string(given) : text + " level"};
        });
    Register(
        "autoplay", "win|fail", 1, 1,
        [](const Kinet::ScriptArgs& a) {
            if (a.Text(0) != "win" && a.Text(0) != "fail")
                throw Kinet::ScriptError("\"" + a.Text(0) + "\" is neither win nor fail");
        },
        [](const Kinet::ScriptArgs& a) {
            // Checked first because PlayCurrent returns quietly without a level, and Done would
            // then speak for an earlier run or for none.
            NeedLevel();
            PlayCurrent(a.Text(0) == "win");
            // The wait also ends when the run is stuck and no result window has opened.
            return Kinet::ScriptWait{[] { return Done(); }, "the level's result window"};
        });
    Register("revive", "", 0, 0, {}, [](const Kinet::ScriptArgs&) {
        LevelManager* manager = NeedLevel();
        if (!LevelWindows::Current().IsOpen(LevelWindow::LevelFailed))
            throw Kinet::ScriptError("revive: the failed window is not open");
        LevelWindows::Current().Close(LevelWindow::LevelFailed);
        manager->Revive();
        LevelWindowEvents::OnUILevelFailedOpenEvent().Raise(false);
        return Kinet::ScriptWait{};
    });
    Register("retry", "", 0, 0, {}, [](const Kinet::ScriptArgs&) {
        LevelManager* manager = NeedLevel();
        // Mode and id are read before Replay, as the manager may be replaced by it.
        const LevelMode mode = manager->LevelMode();
        const int id = manager->LevelID();
        manager->Replay(EntryMode::Retry);
        return WaitPlayable(mode, id, "the retried level");
    });
    Register("replay", "", 0, 0, {}, [](const Kinet::ScriptArgs&) {
        LevelManager* manager = NeedLevel();
        const LevelMode mode = manager->LevelMode();
        const int id = manager->LevelID();
        manager->Replay(EntryMode::Replay);
        return WaitPlayable(mode, id, "the replayed level");
    });
    Register("home", "", 0, 0, {}, [](const Kinet::ScriptArgs&) {
        LevelManager* manager = NeedLevel();
        // The state is saved while the manager still exists; the wait ends when it is gone.
        manager->SaveLevelState();
        LevelManager::HomeLoader()();
        return Kinet::ScriptWait{[] { return LevelManager::Instance() == nullptr; }, "the home scene"};
    });
    Register(
        "guide-click", "mask|rocket|hint|endless", 1, 1,
        [](const Kinet::ScriptArgs& a) {
            const std::string& b = a.Text(0);
            if (b != "mask" && b != "rocket" && b != "hint" && b != "endless")
                throw Kinet::ScriptError("\"" + b + "\" is neither mask, rocket, hint nor endless");
        },
        [](const Kinet::ScriptArgs& a) {
            if (!GuideButtons::Click(a.Text(0))) throw Kinet::ScriptError("guide-click: the guide window is not open");
            return Kinet::ScriptWait{};
        });
    Register("close-reward", "", 0, 0, {}, [](const Kinet::ScriptArgs&) {
        if (!LevelWindows::Current().IsOpen(LevelWindow::InLevelReward))
            throw Kinet::ScriptError("close-reward: the reward window is not open");
        // The command ends at once without waiting for the window, which may stay open for its
        // coin flight.
        TakeReward();
        return Kinet::ScriptWait{};
    });
}

// ---- the endless run ----

namespace {

struct EndlessRun {
    EndlessAutoplayOptions options;
    bool entered = false;  // the entry was asked for
    bool started = false;
    bool done = false;
    bool reached = false;
    std::uint64_t startToken = 0;
    std::uint64_t callback = 0;
    int frames = 0;
    // Shared by two waits, for board input and for a due reward; a queued tap clears it.
    int idle = 0;
    int drags = 0;
    int cooldown = 0;
    int taps = 0;
};

std::unique_ptr<EndlessRun>& TheEndlessRun() {
    static std::unique_ptr<EndlessRun> run;
    return run;
}

void FinishEndless(EndlessRun& run, EndlessTileController* board, bool reached) {
    run.done = true;
    run.reached = reached;
    // Zeroing the id after the removal keeps a later Start from removing it again. The run itself
    // stays stored, so Done and Reached can still be asked.
    if (run.callback) Kinet::Host::RemoveFrameCallback(run.callback);
    run.callback = 0;
    if (!board) {
        Kinet::Trace::Print("endless", "stuck: no endless board");
        return;
    }
    Kinet::Trace::Print("endless", std::string(reached ? "" : "stuck ") + "completed=" +
                                       std::to_string(board->CompletedFloor()) + " start=" +
                                       std::to_string(board->StartFloor()) + " tiles=" +
                                       std::to_string(board->GetNormalTileCount()) + " taps=" + std::to_string(run.taps));
}

void StepEndless(EndlessRun& run) {
    if (run.done) return;
    // Entered once the start-up's first scene is up, the privacy window answered on the way.
    if (!run.entered) {
        if (GameApp* app = GameApp::Instance(); app && app->Failed()) {
            FinishEndless(run, nullptr, false);
            return;
        }
        if (!LevelScenes::StartupSettled(true)) return;
        run.entered = true;
        LevelManager::GotoEndlessLevel();
        return;
    }
    ++run.frames;
    LevelManager* manager = LevelManager::Instance();
    EndlessTileController* board = manager ? manager->EndlessController() : nullptr;
    // Being ready takes the start event as well as the state, as with the plain levels; the limit
    // is 3600 frames counted from the entry.
    if (!run.started || !manager || manager->LevelInitState() != 1 || !board) {
        if (run.frames > 60 * 60) FinishEndless(run, board, false);
        return;
    }
    ILevelWindows& windows = LevelWindows::Current();
    const bool last = board->CompletedFloor() >= run.options.floors;
    if (windows.IsOpen(LevelWindow::InLevelReward)) {
        // At the goal with takeRewards off, the window is left open and the run counts as reached.
        // In the other cases the reward is taken and a later frame decides.
        if (last && !run.options.takeRewards) {
            FinishEndless(run, board, true);
            return;
        }
        TakeReward();
        run.cooldown = 3;
        return;
    }
    auto* runtime = dynamic_cast<EndlessLevelRuntime*>(manager->Runtime());
    if (last) {
        // A reward floor's window opens 500 ms after its tap; wait for it.
        const bool rewardDue = runtime && runtime->HasNewReward() && run.options.floors > 0 &&
                               GameConfig::IsEndlessRewardFloor(board->CompletedFloor());
        // Without a due reward the goal counts as reached now. With one, the window gets about 300
        // frames, five seconds at 60 a second, less those idle already holds.
        if (!rewardDue) FinishEndless(run, board, true);
        else if (++run.idle > 60 * 5) FinishEndless(run, board, false);
        return;
    }
    if (!manager->BoardInputEnabled()) {
        if (++run.idle > 60 * 60) FinishEndless(run, board, false);
        return;
    }
    if (run.cooldown > 0) {
        --run.cooldown;
        return;
    }
    if (!Kinet::Input::touches().empty()) return;
    // Free tiles of the outermost floor that has one hittable, start floor first.
    std::vector<glm::vec3> points;
    // The search ends with the first floor that gives a point, and the last of the kFloors floors
    // is not searched.
    for (int f = board->StartFloor(); f < board->StartFloor() + EndlessTileController::kFloors - 1 && points.empty(); ++f) {
        for (int y = 0; y < board->Dimension().y; ++y)
            for (int z = 0; z < board->Dimension().z; ++z)
                for (int x = 0; x < board->Dimension().x; ++x) {
                    Tile* t = board->TileAt(f, x, y, z);
                    // Free here means that the board's own lookup finds no tile in front; no grid
                    // is built as for the plain levels.
                    if (!t || t->IsDead() || !board->GetForwardTiles(t).empty()) continue;
                    glm::vec3 point(0.0f);
                    if (LevelScenes::HitPoint(*board, *manager->CameraController(), t, point)) points.push_back(point);
                }
    }
    if (points.empty()) {
        if (++run.drags > 40) {
            FinishEndless(run, board, false);
            return;
        }
        const float w = static_cast<float>(Kinet::Application::screenWidth());
        const float h = static_cast<float>(Kinet::Application::screenHeight());
        const bool sideways = run.drags % 3 != 0;
        Kinet::ScriptedInput::Enqueue("drag", {std::to_string(w * 0.5f), std::to_string(h * 0.5f),
                                               std::to_string(sideways ? w * 0.75f : w * 0.5f),
                                               std::to_string(sideways ? h * 0.5f : h * 0.5f + w * 0.25f), "10"});
        run.cooldown = 80;
        return;
    }
    run.drags = 0;
    run.idle = 0;
    const glm::vec3& pick = points[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(points.size())))];
    Kinet::ScriptedInput::Enqueue("tap", {std::to_string(pick.x), std::to_string(pick.y)});
    // Counts the taps queued, whether or not a tile went out.
    ++run.taps;
    run.cooldown = 3;
}

}  // namespace

void EndlessAutoplay::Start(EndlessAutoplayOptions options) {
    auto& run = TheEndlessRun();
    // As with the plain run, the old hooks go first; callback is zero when FinishEndless has
    // removed it already.
    if (run && run->callback) Kinet::Host::RemoveFrameCallback(run->callback);
    if (run && run->startToken) LevelManager::OnLevelStartEvent().Unsubscribe(run->startToken);
    run = std::make_unique<EndlessRun>();
    run->options = options;
    run->startToken = LevelManager::OnLevelStartEvent().Subscribe([](LevelMode mode, int) {
        if (auto& r = TheEndlessRun(); r && mode == LevelMode::Endless) r->started = true;
    });
    run->callback = Kinet::Host::AddFrameCallback(Kinet::FramePhase::LateUpdate, [] {
        if (auto& r = TheEndlessRun()) StepEndless(*r);
    });
}

bool EndlessAutoplay::Done() { return !TheEndlessRun() || TheEndlessRun()->done; }

// False while running and when there is no run; a run that got stuck is done but not reached.
bool EndlessAutoplay::Reached() { return TheEndlessRun() && TheEndlessRun()->done && TheEndlessRun()->reached; }
