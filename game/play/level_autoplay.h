#pragma once
// The level scenes and the level runs of zorrin: the scene builders of "Main" (the home scene's
// MainManager) and "Level" (the level manager with its camera), the wait for the application
// root's first scene, the autoplay (enters each level through the level entries and taps hittable tiles by
// scripted touches: free ones by the block-grid analysis, or only blocked ones), and the script
// verbs goto, autoplay, revive, retry, replay, home, close-reward and guide-click; the endless
// autoplay. Main thread only.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/level/config/level_mode.h"

class ClassicTileController;
class TileController;
class IngameCameraController;
class LevelManager;
class Tile;

class LevelScenes {
public:
    // Registers "Main" and "Level" (once).
    static void Register();
    // The application root's first scene is up (at once without a root); until then the privacy
    // window is accepted, as a player would, when `answerPrivacy`.
    static bool StartupSettled(bool answerPrivacy);
    // Loads the home scene once the start-up's first scene is up (unless that was home);
    // HomeSettled once its start has run.
    static void StartHome();
    static bool HomeSettled();
    // The playing level's line ("level 7: playing moves=3 limit=46 tiles=24"), or "" without one.
    static std::string PlayingLine();
    // A screen point whose hit test finds the tile (its centre, else a point nearer a face).
    static bool HitPoint(TileController& board, IngameCameraController& camera, Tile* tile, glm::vec3& point);
};

struct AutoplayOptions {
    std::vector<std::pair<LevelMode, int>> levels;
    // ParseLevels' text, read once the start-up has loaded the tables (then `levels` is unused).
    std::string which;
    bool blocked = false;  // tap only tiles that cannot fly out
    bool revive = false;   // revive once after the first failure of a level
    bool leaveWindows = false;  // a script answers the level's windows
};

class LevelAutoplay {
public:
    // "N" (classic 1..N), "story", "classic:ID" or "story:ID"; throws std::invalid_argument.
    static std::vector<std::pair<LevelMode, int>> ParseLevels(const std::string& which);
    // Starts the run on the booted host; Done() once every level has ended.
    static void Start(AutoplayOptions options);
    static bool Done();
    // Exit status: 0 when every level was won.
    static bool AllWon();
    // Plays the current level to its end ("autoplay win|fail" verb): true while one plays.
    static void PlayCurrent(bool win);
    static void RegisterScriptCommands();
};

struct EndlessAutoplayOptions {
    int floors = 0;            // play until this many floors are complete (0: only enter)
    bool takeRewards = true;   // false: stop at the last floor's reward window, the award left pending
};

// The endless run: enters through GotoEndlessLevel, taps tiles with an empty forward list,
// start floor first, by scripted touches (turning the board when none is hittable), takes each
// floor reward, and ends with "endless: completed=C start=S tiles=T taps=N".
class EndlessAutoplay {
public:
    static void Start(EndlessAutoplayOptions options);
    static bool Done();
    // Exit status: 0 when the floors were reached.
    static bool Reached();
};
