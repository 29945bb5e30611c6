/*
 * Plain record types for the design tables, one struct per table row. Each struct's static
 * Fields() list pairs a column name with a member, and ConfigParser::ParseObject uses it to fill a
 * fresh record cell by cell. A column with no field entry, or a cell that parses to nothing,
 * leaves the initializer written here in place, so these initializers are the tables' default
 * values. Member types are limited to those with a detail::KindOf specialization, because Field()
 * derives the cell parser from the member's type.
 */
#pragma once
// The nine design tables' record types. Column names are the member names.
#include <algorithm>
#include <string>
#include <vector>

#include "game/level/config/config_parser.h"

namespace Nuvix::Config {

// An experiment row replaces the whole base row of the same LevelID, so a column left empty there
// falls back to the default here, not to the base value.
struct ClassicMoveDifficulty {
    int LevelID = 0;
    int LimitMoves = 0;       // -1: no limit
    int DifficultyLabel = 0;  // 2: a hard level
    int LimitMoves1 = 0;
    int LimitMoves2 = 0;
    static const std::vector<FieldInfo<ClassicMoveDifficulty>>& Fields();
};

// SkinColor is the lookup key and is compared as exact text, so spellings that differ only in
// letter case are separate entries.
struct ColorSet {
    std::string SkinColor;  // HTML colour without alpha
    int ArrowColor = 0;     // 1: black arrow texture, 0: white
    static const std::vector<FieldInfo<ColorSet>>& Fields();
};

struct EndlessImage {
    int SkinID = 0;
    std::string TextureOrBg;
    std::string TrailColorDefault;
    static const std::vector<FieldInfo<EndlessImage>>& Fields();
};

struct ExpStatus {
    int ExpID = 0;
    std::string ExpName;
    std::string StartVersion;
    std::string EndVersion;
    int IsEnable = 0;
    std::string EnableVersion;
    std::string EnableGroup;
    static const std::vector<FieldInfo<ExpStatus>>& Fields();
};

struct LevelRange {
    int LevelType = 0;  // 0 classic, 1 story
    int SubName = 0;    // string id of the range's name
    int StartLevelID = 0;
    int EndLevelID = 0;
    int LevelNum = 0;
    std::string ChapterImageLock;
    std::string ChapterImageUnLock;
    std::string ChapterScene;
    float CameraSizeMin = 0.0f;
    float CameraSizeMax = 0.0f;
    Vector3 CameraPosChapterFinish{0.0f};
    float CameraSizeChapterFinish = 0.0f;
    // The last playable id: min(StartLevelID + LevelNum - 1, EndLevelID).
    int LastLevelID() const {
        // With start 101, number 20 and end 115, 101 + 20 - 1 = 120 is cut to 115. The sum is
        // taken in long long because two large int cells could overflow int.
        return static_cast<int>(std::min<long long>(static_cast<long long>(StartLevelID) + LevelNum - 1, EndLevelID));
    }
    static const std::vector<FieldInfo<LevelRange>>& Fields();
};

struct NotificationData {
    int id = 0;
    int titleKey = 0;
    int contentKey = 0;
    int weekDay = 0;
    int hour = 0;
    int minute = 0;
    static const std::vector<FieldInfo<NotificationData>>& Fields();
};

struct SkinImage {
    int SkinID = 0;
    int SkinType = 0;  // 0 tile skin, 1 background
    std::string TextureOrBg;
    std::string ShopImage;
    std::string UnlockImage;
    std::string TrailColorDefault;
    static const std::vector<FieldInfo<SkinImage>>& Fields();
};

struct StoryLevelDetail {
    int LevelID = 0;
    int LimitMoves = 0;
    int DifficultyLabel = 0;
    int StoryLevelTitle = 0;  // string id
    int UnlockClassicLevel = 0;
    std::string LevelListImage;
    static const std::vector<FieldInfo<StoryLevelDetail>>& Fields();
};

struct StorySceneDetail {
    int LevelID = 0;
    // Text here, while the member of the same name in StoryLevelDetail is a number.
    std::string StoryLevelTitle;  // name of the level's object in the chapter scene
    Vector3 SceneCameraPos{0.0f};
    float SceneCameraSize = 0.0f;
    int DialogueUnlockBoyFirst = 0;
    int DialogueUnlockBoy = 0;
    int DialogueUnlockGrandpa = 0;
    int DialogueUnlockFinishFirst = 0;
    int DialogueFinishBoy = 0;
    int DialogueFinishGrandpa = 0;
    Vector3 PosUnlockBoy{0.0f};
    Vector3 PosUnlockGrandpa{0.0f};
    int RotateYUnlockBoy = 0;
    int RotateYUnlockGrandpa = 0;
    std::string AnimUnlockBoy;
    std::string AnimUnlockGrandpa;
    std::string TransAnimFinishBoy;
    std::string TransAnimFinishGrandpa;
    std::string AnimFinishModel;
    int LockMarkRight = 0;
    int AnimUnlockRoleTransTime = 0;
    float OutlineThickness = 0.0f;
    int OutlineColorAlpha = 0;
    Vector3 BuildAnimPos{0.0f};
    static const std::vector<FieldInfo<StorySceneDetail>>& Fields();
};

}  // namespace Nuvix::Config
