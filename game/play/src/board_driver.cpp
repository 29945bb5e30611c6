/*
 * Builds a playable level board, with its camera, tile pool and host services, and drives it by
 * script commands or by an automatic check. BuildShipped looks up a level's configuration and
 * passes it to Build, which unloads the previous board before making the next. host_ is shared
 * state: the board and camera controllers receive its address, so its level id and mode are set
 * before they are constructed. Script taps are queued as input and reach the board through a frame
 * callback, while CheckBoard calls the tap rule directly and compares the board's answers with
 * those of a separate LevelData grid.
 */
#include "game/play/board_driver.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "game/app/audio_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/vibration_manager.h"
#include "game/level/config/config_manager.h"
#include "game/level/level_data.h"
#include "game/play/tile_templates.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/host.h"
#include "kinet/input.h"
#include "kinet/random.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/trace.h"

namespace {

std::string CellText(int x, int y, int z) {
    return "(" + std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(z) + ")";
}

// The tap rule's answer for a live tile as the board's line queries give it.
std::string Predict(ClassicTileController& board, Tile* tile) {
    // The neighbour test has to come first: a tile directly ahead would otherwise be reported as a
    // slide of distance 0. For a tile at x=0 facing right with cells 1 and 2 empty and a tile at
    // 3, the neighbour test fails and the answer is "slide distance=2".
    if (board.CheckIfForwardAdjacentTileExists(tile))
        return "shake chain=" + std::to_string(board.GetBlockedChainCountForBi(tile));
    int distance = 0;
    if (!board.GetNonEmptyForwardTiles(tile, distance).empty()) return "slide distance=" + std::to_string(distance);
    return "flyout";
}

}  // namespace

// Registers the tile templates ahead of creating the pool for kTileAddress. If the white texture
// does not load, host_.whiteTexture keeps its initial value and construction goes on.
BoardDriver::BoardDriver() {
    TileTemplates::Register();
    auto* cameraObject = Kinet::GameObject::Create("Main Camera");
    cameraObject->SetTag("MainCamera");
    mainCamera_ = cameraObject->AddComponent<Kinet::Camera>();
    mainCamera_->SetFieldOfView(60.0f);
    manager_ = Kinet::GameObject::Create("LevelManager");
    auto* poolObject = Kinet::GameObject::Create("TilePool", manager_->transform());
    poolObject->SetActive(false);
    tileRoot_ = Kinet::GameObject::Create("TileRoot", manager_->transform())->transform();
    deadRoot_ = Kinet::GameObject::Create("DeadTileRoot", manager_->transform())->transform();
    pool_ = std::make_unique<TilePool>(TileTemplates::kTileAddress, poolObject->transform());
    host_.pool = pool_.get();
    host_.camera = mainCamera_;
    auto white = Kinet::Assets::LoadAsset<Kinet::Texture>("SkinTexture/Cube_Default.png");
    if (white.Status() == Kinet::AsyncOperationStatus::Succeeded) host_.whiteTexture = white.Result();
}

// The order matters. The frame callback captures this, so it is removed first, and the board is
// unloaded while the pool its tiles came from still holds its contents.
BoardDriver::~BoardDriver() {
    SetInputRouting(false);
    Unload();
    if (pool_) pool_->Clear();
}

// Runs its body once per process. The flag is set before the work, so an exception leaving one of
// the Init calls does not lead to a second attempt on the next call.
void BoardDriver::StartServices() {
    static bool started = false;
    if (started) return;
    started = true;
    DataManager::Instance().Init();
    AbTestManager::Instance().Init();
    I18nManager::Instance().Init();
    try {
        // A configuration failure is logged and not passed on, so the services below still start.
        Nuvix::Config::ConfigManager::Instance().Init();
    } catch (const std::exception& e) {
        NuvixDebug::LogError(std::string("Configuration tables: ") + e.what());
    }
    VibrationManager::Instance().Init();
    // An effect or audio manager that already exists is kept. A new one is made just when
    // Instance() gives none.
    if (!EffectManager::Instance()) EffectManager::CreateInstanceFromResourcePath("Resources/EffectManager");
    if (!AudioManager::Instance()) {
        if (AudioManager* audio = AudioManager::CreateInstanceFromResourcePath("Resources/AudioManager")) audio->Init();
    }
}

// Can be called with no board loaded. The board is deinitialised and destroyed before the camera
// controller, because Init gave the board a pointer to that controller.
void BoardDriver::Unload() {
    if (board_) board_->Deinit();
    board_.reset();
    camera_.reset();
}

// Replaces the current board. Unloading first gives the old tiles up before the new board asks the
// same pool for its own.
void BoardDriver::Build(const Nuvix::Config::LevelConfigData& config, LevelMode mode) {
    Unload();
    host_.levelId = config.LevelID;
    host_.mode = mode;
    if (mode == LevelMode::Story) {
        board_ = std::make_unique<StoryTileController>(tileRoot_, deadRoot_, &host_);
    } else {
        board_ = std::make_unique<ClassicTileController>(tileRoot_, deadRoot_, &host_);
    }
    // Board and camera controller refer to each other, which fixes the order: the camera
    // controller must exist before board_->Init receives its pointer, and its own Init comes last
    // because it takes the finished board.
    camera_ = std::make_unique<IngameCameraController>(mainCamera_, &host_);
    board_->Init(config, camera_.get());
    camera_->Init(config.InitCameraZPosition, board_.get());
}

// Turns exceptions into a false result with the message in error, which stays untouched on
// success. If the lookup throws, Build has not run and the previous board is still loaded; if
// Build throws, the previous board is already gone.
bool BoardDriver::BuildShipped(LevelMode mode, int levelId, std::string& error) {
    try {
        auto& config = Nuvix::Config::ConfigManager::Instance();
        auto data = mode == LevelMode::Story ? config.GetStoryLevelConfigData(levelId)
                                             : config.GetClassicLevelConfigData(levelId);
        // The requested id is written into this local copy, so host_.levelId and the board carry
        // the id that was asked for.
        data.LevelID = levelId;
        Build(data, mode);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

// Reports what a tap on the cell will do and queues that tap. The text is a prediction from the
// board as it stands now, because the queued input is handled later.
std::string BoardDriver::TapCell(int x, int y, int z) {
    const std::string prefix = "cell=" + CellText(x, y, z) + " result=";
    Tile* tile = board_ ? board_->TileAt(x, y, z) : nullptr;
    if (!tile || tile->IsDead()) return prefix + "none";
    const glm::vec3 screen = camera_->WorldToScreenPoint(tile->Position());
    const glm::vec3 point(screen.x, screen.y, 0.0f);
    // The tap aims at the projected centre of the tile. If the hit test finds another tile there,
    // or none, nothing is queued, since the tap would not reach the requested cell.
    if (board_->CheckIfTileIsClicked(point) != tile) return prefix + "hidden";
    const std::string result = tile->TileType() == TileType::Coin ? "coin" : Predict(*board_, tile);
    Kinet::ScriptedInput::Enqueue("tap", {std::to_string(point.x), std::to_string(point.y)});
    return prefix + result;
}

// Repeated calls are harmless: a non-zero inputCallback_ means the callback is registered, so
// switching on twice adds one callback and switching off twice removes it once.
void BoardDriver::SetInputRouting(bool on) {
    if (!on) {
        if (inputCallback_) Kinet::Host::RemoveFrameCallback(inputCallback_);
        inputCallback_ = 0;
        return;
    }
    if (inputCallback_) return;
    inputCallback_ = Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [this] {
        // The board is tested on each frame because Unload can leave board_ null while the
        // callback stays registered.
        if (!board_ || !host_.boardInput) return;
        for (const Kinet::Touch& touch : Kinet::Input::touches())
            if (touch.phase == Kinet::TouchPhase::Ended)
                board_->HandleTileClicked(glm::vec3(touch.position, 0.0f));
    });
}

std::string BoardDriver::Summary() const {
    if (!board_) return "level=none";
    return "level=" + std::to_string(host_.levelId) + " tiles=" + std::to_string(board_->GetTotalTileCount()) +
           " cleared=" + std::to_string(board_->DiedOutTileCount()) +
           " complete=" + (board_->IsComplete() ? "true" : "false");
}

void BoardDriver::RegisterScriptCommands() {
    // The "board" command stands for the whole set, so a second call registers nothing.
    if (Kinet::Script::HasCommand("board")) return;
    // This is a reference to a function-local static, so the lambdas that capture it stay valid
    // after this method returns, and they see a driver that is created or released later.
    auto& driver = ScriptDriver();
    auto need = [&driver] {
        if (!driver || !driver->Board()) throw Kinet::ScriptError("no board: run `board classic N` first");
        return driver.get();
    };
    Kinet::ScriptCommand board;
    board.usage = "classic|story LEVEL";
    board.minArgs = board.maxArgs = 2;
    // run maps every word other than "story" to Classic, so refusing unknown modes is this
    // function's job.
    board.check = [](const Kinet::ScriptArgs& args) {
        if (args.Text(0) != "classic" && args.Text(0) != "story")
            throw Kinet::ScriptError("mode \"" + args.Text(0) + "\" is neither classic nor story");
        args.Integer(1, 1, 99999, "LEVEL");
    };
    // The driver is created on first use and then reused, so a later board command replaces the
    // board and keeps the pool and the input callback.
    board.run = [&driver](const Kinet::ScriptArgs& args) {
        StartServices();
        if (!driver) driver = std::make_unique<BoardDriver>();
        driver->SetInputRouting(true);
        const LevelMode mode = args.Text(0) == "story" ? LevelMode::Story : LevelMode::Classic;
        std::string error;
        if (!driver->BuildShipped(mode, args.Integer(1, 1, 99999, "LEVEL"), error)) throw Kinet::ScriptError(error);
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("board", std::move(board));

    Kinet::ScriptCommand cell;
    cell.usage = "X Y Z";
    cell.minArgs = cell.maxArgs = 3;
    cell.check = [](const Kinet::ScriptArgs& args) {
        for (std::size_t i = 0; i < 3; ++i) args.Integer(i, 0, 255, "cell coordinate");
    };
    cell.run = [need](const Kinet::ScriptArgs& args) {
        BoardDriver* d = need();
        Kinet::Trace::Print("tap", d->TapCell(args.Integer(0, 0, 255, "X"), args.Integer(1, 0, 255, "Y"),
                                              args.Integer(2, 0, 255, "Z")));
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("cell", std::move(cell));

    Kinet::ScriptCommand rocket;
    rocket.run = [need](const Kinet::ScriptArgs&) {
        BoardDriver* d = need();
        d->Board()->BombTile();
        // Counted from the cells after BombTile returns, so a target is included just when it
        // still occupies its cell and is in its dying state at that moment.
        int targets = 0;
        for (int y = 0; y < d->Board()->Dimension().y; ++y)
            for (int z = 0; z < d->Board()->Dimension().z; ++z)
                for (int x = 0; x < d->Board()->Dimension().x; ++x)
                    if (Tile* t = d->Board()->TileAt(x, y, z); t && t->IsDying()) ++targets;
        Kinet::Trace::Print("rocket", "targets=" + std::to_string(targets));
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("rocket", std::move(rocket));

    Kinet::ScriptCommand hint;
    hint.run = [need](const Kinet::ScriptArgs&) {
        BoardDriver* d = need();
        d->Board()->HighlightWillBeDiedOutTile();
        // Like the rocket count, this reads the state of the tiles after the call, so tiles that
        // were highlighted before it are included.
        int highlighted = 0;
        for (int y = 0; y < d->Board()->Dimension().y; ++y)
            for (int z = 0; z < d->Board()->Dimension().z; ++z)
                for (int x = 0; x < d->Board()->Dimension().x; ++x)
                    if (Tile* t = d->Board()->TileAt(x, y, z); t && t->IsHighlighted()) ++highlighted;
        Kinet::Trace::Print("hint", "highlighted=" + std::to_string(highlighted));
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("hint", std::move(hint));

    Kinet::ScriptCommand print;
    print.run = [need](const Kinet::ScriptArgs&) {
        Kinet::Trace::Print("board", need()->Summary());
        return Kinet::ScriptWait{};
    };
    Kinet::Script::RegisterCommand("print", std::move(print));
}

// Destroys the driver but not the pointer the commands refer to. Afterwards need() throws until
// the board command makes a new driver.
void BoardDriver::ReleaseScriptDriver() { ScriptDriver().reset(); }

std::unique_ptr<BoardDriver>& BoardDriver::ScriptDriver() {
    static std::unique_ptr<BoardDriver> driver;
    return driver;
}

// ---- the board check ----

std::string BoardCheckResult::Summary() const {
    return "boards=" + std::to_string(boards) + " taps=" + std::to_string(taps) + " flyouts=" +
           std::to_string(flyouts) + " shakes=" + std::to_string(shakes) + " slides=" + std::to_string(slides) +
           " mismatches=" + std::to_string(mismatches) + " cleared=" + std::to_string(cleared);
}

// Plays one level to its end with random taps and records each difference between the board's
// behaviour and the answer worked out on grid. Even taps pick from all live tiles and so exercise
// shakes and slides; odd taps pick from tiles with a free path, so the board keeps emptying.
void CheckBoard(BoardDriver& driver, LevelMode mode, int levelId, BoardCheckResult& result) {
    using ZorrinDemo::Algorithm::BlockDirection;
    using ZorrinDemo::Algorithm::LevelData;
    using ZorrinDemo::Algorithm::Vector3Int;
    const std::string name = std::string(mode == LevelMode::Story ? "story " : "classic ") + std::to_string(levelId);
    std::string error;
    ++result.boards;
    // A level that cannot be built counts as a board and as one mismatch, with the reason in
    // lines.
    if (!driver.BuildShipped(mode, levelId, error)) {
        ++result.mismatches;
        result.lines.push_back(name + ": " + error);
        return;
    }
    ClassicTileController& board = *driver.Board();
    const glm::ivec3 dim = board.Dimension();
    LevelData grid(dim.x, dim.y, dim.z, levelId);
    std::vector<Tile*> live;
    for (int y = 0; y < dim.y; ++y)
        for (int z = 0; z < dim.z; ++z)
            for (int x = 0; x < dim.x; ++x)
                if (Tile* t = board.TileAt(x, y, z)) {
                    // The direction is cast straight across, so TileDirection and BlockDirection
                    // must keep the same numbering.
                    grid.Set(x, y, z, static_cast<BlockDirection>(t->Direction));
                    live.push_back(t);
                }
    auto vectorOf = [&](Tile* t) {
        const glm::vec3 v = TileController::GetTileMoveDirection(t->Direction);
        return Vector3Int{static_cast<int>(v.x), static_cast<int>(v.y), static_cast<int>(v.z)};
    };
    auto cellOf = [](Tile* t) { return Vector3Int{t->XWidthIndex, t->YHeightIndex, t->ZLengthIndex}; };
    // The blocker at front() is taken as the nearest one. It lies on the tile's axis, so the sum
    // has one non-zero term: from x=1 to a blocker at x=4 the gap is 3 - 1 = 2, a slide, and a
    // direct neighbour gives 0, a shake.
    auto expected = [&](Tile* t) -> std::string {
        const Vector3Int c = cellOf(t);
        const auto blocking = grid.GetBlockingBlocks(c, vectorOf(t));
        if (blocking.empty()) return "flyout";
        const Vector3Int f = blocking.front();
        const int gap = std::abs(f.x - c.x) + std::abs(f.y - c.y) + std::abs(f.z - c.z) - 1;
        if (gap > 0) return "slide distance=" + std::to_string(gap);
        // A fresh grid: the analysis caches expect no block to go once they are filled.
        LevelData fresh(dim.x, dim.y, dim.z, levelId);
        for (Tile* other : live) fresh.Set(cellOf(other), static_cast<BlockDirection>(other->Direction));
        return "shake chain=" + std::to_string(fresh.GetLink(c).size());
    };
    for (int tap = 0; !live.empty(); ++tap) {
        std::vector<Tile*> pool;
        if (tap % 2 == 1) {
            for (Tile* t : live)
                if (grid.GetBlockingBlocks(cellOf(t), vectorOf(t)).empty()) pool.push_back(t);
            // Tiles are left but none has a free path, so further taps could not empty the board.
            if (pool.empty()) break;
        } else {
            pool = live;
        }
        // Passing the size as upper bound relies on the integer Range leaving that bound out.
        Tile* tile = pool[static_cast<std::size_t>(Kinet::Random::Range(0, static_cast<int>(pool.size())))];
        // Both answers must be taken before the click, because a tile that flies out changes the
        // board they are read from.
        const std::string want = expected(tile);
        std::string got = Predict(board, tile);
        board.HandleNormalTileClicked(tile);
        ++result.taps;
        // What the tile did overrides what Predict said. If a flyout was expected and predicted
        // but the tile is not dead, got becomes "flyout (stayed)" and the comparison below reports
        // it.
        if (tile->IsDead() != (want == "flyout")) got = tile->IsDead() ? "flyout" : got + " (stayed)";
        if (got != want) {
            ++result.mismatches;
            const Vector3Int c = cellOf(tile);
            result.lines.push_back(name + " tap " + CellText(c.x, c.y, c.z) + ": expected " + want + ", got " + got);
        }
        if (tile->IsDead()) {
            ++result.flyouts;
            // The cell is emptied in grid and the tile leaves live, so later expectations see the
            // path it opened.
            grid.Set(cellOf(tile), BlockDirection::None);
            std::erase(live, tile);
        } else if (want.rfind("shake", 0) == 0) {
            ++result.shakes;
        } else {
            ++result.slides;
        }
    }
    // Read before Unload, which destroys the object that board refers to.
    if (board.IsComplete()) ++result.cleared;
    driver.Unload();
}

// Accepts all, classic, story or a comma-separated list of classic level ids, and throws
// std::invalid_argument for other text. One driver serves the whole run, so the boards share its
// tile pool.
BoardCheckResult RunBoardCheck(const std::string& which) {
    std::vector<std::pair<LevelMode, int>> boards;
    auto addMode = [&](LevelMode mode) {
        std::vector<int> starts, ends;
        LevelQueries::GetLevelIDRanges(mode, starts, ends);
        // The two lists are paired by index up to the shorter one, and the end id belongs to its
        // range.
        for (std::size_t i = 0; i < starts.size() && i < ends.size(); ++i)
            for (int id = starts[i]; id <= ends[i]; ++id) boards.emplace_back(mode, id);
    };
    if (which == "all" || which == "classic") addMode(LevelMode::Classic);
    if (which == "all" || which == "story") addMode(LevelMode::Story);
    // The names are excluded again so that a mode without levels gives an empty result instead of
    // being parsed as ids.
    if (boards.empty() && which != "all" && which != "classic" && which != "story") {
        std::size_t from = 0;
        // For "12,7" the first pass takes "12" and moves from to 3, the second takes "7" and moves
        // it to 5, past the size of 4. The <= lets an empty text or a trailing comma produce an
        // empty part, which is refused.
        while (from <= which.size()) {
            const std::size_t comma = std::min(which.find(',', from), which.size());
            const std::string part = which.substr(from, comma - from);
            // Digits alone and at most six of them keep the value at or below 999999, so std::stoi
            // cannot overflow.
            if (part.empty() || part.find_first_not_of("0123456789") != std::string::npos || part.size() > 6)
                throw std::invalid_argument("\"" + which + "\" is neither all, classic, story nor a list of level ids");
            boards.emplace_back(LevelMode::Classic, std::stoi(part));
            from = comma + 1;
        }
    }
    BoardCheckResult result;
    BoardDriver driver;
    for (const auto& [mode, id] : boards) CheckBoard(driver, mode, id, result);
    return result;
}
