#pragma once
// How a level was entered; "game_new_start" reports it as its "scene".
enum class EntryMode : int { Normal = 0, Replay = 1, Retry = 2, StoryLevelList = 3 };
