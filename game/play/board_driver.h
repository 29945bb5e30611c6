#pragma once
// A board and its camera without the level rules, for the game's script verbs (board, cell,
// rocket, hint, print), the board check and the benchmarks. It builds the scene nodes a level
// manager would (camera, "TileRoot", "DeadTileRoot", the hidden pool node) and routes finished
// touches of the frame's input to the board as taps. Main thread only.
#include <memory>
#include <string>
#include <vector>

#include "game/play/board_host_stub.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/ingame_camera_controller.h"

class BoardDriver {
public:
    BoardDriver();
    ~BoardDriver();
    BoardDriver(const BoardDriver&) = delete;
    BoardDriver& operator=(const BoardDriver&) = delete;

    // Starts what the boards read: player data, string tables, configuration, effects, sound
    // and haptics (each once; missing assets are logged and left out).
    static void StartServices();

    // Unloads the board there was and builds this one with its camera (no restore, no opening).
    void Build(const Nuvix::Config::LevelConfigData& config, LevelMode mode);
    void Unload();
    // Loads the shipped board of that level and builds it; false (with the reason) when it fails.
    bool BuildShipped(LevelMode mode, int levelId, std::string& error);

    ClassicTileController* Board() const { return board_.get(); }
    IngameCameraController* CameraController() const { return camera_.get(); }
    BoardHostStub& Host() { return host_; }
    TilePool& Pool() { return *pool_; }
    Kinet::Camera* MainCamera() const { return mainCamera_; }

    // What a tap on the tile of that cell does now, as "result=…" words; taps it through the
    // input source when the board's own hit test finds it.
    std::string TapCell(int x, int y, int z);
    // Passes taps that end this frame to the board.
    void SetInputRouting(bool on);

    // "board: level=7 tiles=27 cleared=1 complete=false".
    std::string Summary() const;

    // Registers the script verbs board, cell, rocket, hint and print (once).
    static void RegisterScriptCommands();
    // Drops the verbs' board and scene objects; before the host shuts down.
    static void ReleaseScriptDriver();

private:
    static std::unique_ptr<BoardDriver>& ScriptDriver();

    BoardHostStub host_;
    std::unique_ptr<TilePool> pool_;
    std::unique_ptr<ClassicTileController> board_;
    std::unique_ptr<IngameCameraController> camera_;
    Kinet::Camera* mainCamera_ = nullptr;
    Kinet::GameObject* manager_ = nullptr;
    Kinet::Transform* tileRoot_ = nullptr;
    Kinet::Transform* deadRoot_ = nullptr;
    std::uint64_t inputCallback_ = 0;
};

// Every shipped board played through the tap rule against the block-grid analysis.
struct BoardCheckResult {
    int boards = 0;
    int taps = 0;
    int flyouts = 0;
    int shakes = 0;
    int slides = 0;
    int mismatches = 0;
    int cleared = 0;
    std::vector<std::string> lines;  // one per mismatch
    std::string Summary() const;
};

// Plays one board: random live tiles, every other tap a free one (whose line the analysis
// finds clear), until it is cleared or no tile is free.
void CheckBoard(BoardDriver& driver, LevelMode mode, int levelId, BoardCheckResult& result);
// "all", "classic", "story", or comma-separated classic level ids; throws std::invalid_argument
// for anything else.
BoardCheckResult RunBoardCheck(const std::string& which);
