/*
 * Lists, for each record type, the column names its table may use and the member that belongs to
 * each name. The table reader looks up every name of the header row in T::Fields(), refuses a name
 * it cannot find, and hands the matches to the record parser in header order. Each list is built
 * on the first call and then shared, so pointers to its entries stay valid while tables are read.
 */
#include "game/level/config/config_tables.h"

namespace Nuvix::Config {

// The column name is the member's own spelling, so renaming a member also renames the column that
// the tables must carry. A member that does not exist fails to compile.
#define ZORRIN_FIELD(Type, member) Field(#member, &Type::member)

// The order of the entries is free, because the reader searches by name. A member missing from the
// list cannot be filled: a table with that column is refused as "unknown column".
const std::vector<FieldInfo<ClassicMoveDifficulty>>& ClassicMoveDifficulty::Fields() {
    using T = ClassicMoveDifficulty;
    // A local static is initialised once, even with several threads. It must not become a plain
    // local, since GetObjectFields keeps the addresses of its entries.
    static const std::vector<FieldInfo<T>> fields = {ZORRIN_FIELD(T, LevelID), ZORRIN_FIELD(T, LimitMoves),
                                                     ZORRIN_FIELD(T, DifficultyLabel), ZORRIN_FIELD(T, LimitMoves1),
                                                     ZORRIN_FIELD(T, LimitMoves2)};
    return fields;
}

// SkinColor is text such as "00ff00", and the manager's dictionary of these records uses it as the
// key.
const std::vector<FieldInfo<ColorSet>>& ColorSet::Fields() {
    using T = ColorSet;
    static const std::vector<FieldInfo<T>> fields = {ZORRIN_FIELD(T, SkinColor), ZORRIN_FIELD(T, ArrowColor)};
    return fields;
}

// These three names also occur in SkinImage, but a member pointer belongs to its own struct, so
// each type needs its own list.
const std::vector<FieldInfo<EndlessImage>>& EndlessImage::Fields() {
    using T = EndlessImage;
    static const std::vector<FieldInfo<T>> fields = {ZORRIN_FIELD(T, SkinID), ZORRIN_FIELD(T, TextureOrBg),
                                                     ZORRIN_FIELD(T, TrailColorDefault)};
    return fields;
}

// The version columns hold text: a value such as "999.999.999" has two points, and ParseFloat
// would refuse it.
const std::vector<FieldInfo<ExpStatus>>& ExpStatus::Fields() {
    using T = ExpStatus;
    static const std::vector<FieldInfo<T>> fields = {
        ZORRIN_FIELD(T, ExpID),    ZORRIN_FIELD(T, ExpName),       ZORRIN_FIELD(T, StartVersion),
        ZORRIN_FIELD(T, EndVersion), ZORRIN_FIELD(T, IsEnable),    ZORRIN_FIELD(T, EnableVersion),
        ZORRIN_FIELD(T, EnableGroup)};
    return fields;
}

// A table need not carry all of these columns, because the reader walks the header row and not
// this list. Names are compared with case, so the header must say "ChapterImageUnLock" with its
// capital L.
const std::vector<FieldInfo<LevelRange>>& LevelRange::Fields() {
    using T = LevelRange;
    static const std::vector<FieldInfo<T>> fields = {
        ZORRIN_FIELD(T, LevelType),        ZORRIN_FIELD(T, SubName),          ZORRIN_FIELD(T, StartLevelID),
        ZORRIN_FIELD(T, EndLevelID),       ZORRIN_FIELD(T, LevelNum),         ZORRIN_FIELD(T, ChapterImageLock),
        ZORRIN_FIELD(T, ChapterImageUnLock), ZORRIN_FIELD(T, ChapterScene),   ZORRIN_FIELD(T, CameraSizeMin),
        ZORRIN_FIELD(T, CameraSizeMax),    ZORRIN_FIELD(T, CameraPosChapterFinish),
        ZORRIN_FIELD(T, CameraSizeChapterFinish)};
    return fields;
}

// The names start in lower case here, unlike in the other tables, and the header must match:
// "Hour" would be an unknown column.
const std::vector<FieldInfo<NotificationData>>& NotificationData::Fields() {
    using T = NotificationData;
    static const std::vector<FieldInfo<T>> fields = {ZORRIN_FIELD(T, id),      ZORRIN_FIELD(T, titleKey),
                                                     ZORRIN_FIELD(T, contentKey), ZORRIN_FIELD(T, weekDay),
                                                     ZORRIN_FIELD(T, hour),    ZORRIN_FIELD(T, minute)};
    return fields;
}

const std::vector<FieldInfo<SkinImage>>& SkinImage::Fields() {
    using T = SkinImage;
    static const std::vector<FieldInfo<T>> fields = {ZORRIN_FIELD(T, SkinID),     ZORRIN_FIELD(T, SkinType),
                                                     ZORRIN_FIELD(T, TextureOrBg), ZORRIN_FIELD(T, ShopImage),
                                                     ZORRIN_FIELD(T, UnlockImage), ZORRIN_FIELD(T, TrailColorDefault)};
    return fields;
}

// The test table gives StoryLevelTitle as a number, such as 2001, while StorySceneDetail has text
// under the same name, such as "Level_201".
const std::vector<FieldInfo<StoryLevelDetail>>& StoryLevelDetail::Fields() {
    using T = StoryLevelDetail;
    static const std::vector<FieldInfo<T>> fields = {
        ZORRIN_FIELD(T, LevelID),         ZORRIN_FIELD(T, LimitMoves),         ZORRIN_FIELD(T, DifficultyLabel),
        ZORRIN_FIELD(T, StoryLevelTitle), ZORRIN_FIELD(T, UnlockClassicLevel), ZORRIN_FIELD(T, LevelListImage)};
    return fields;
}

// Vector columns such as SceneCameraPos are written "(1@2@3)" in one cell; commas there would
// shift every later column.
const std::vector<FieldInfo<StorySceneDetail>>& StorySceneDetail::Fields() {
    using T = StorySceneDetail;
    static const std::vector<FieldInfo<T>> fields = {
        ZORRIN_FIELD(T, LevelID),
        ZORRIN_FIELD(T, StoryLevelTitle),
        ZORRIN_FIELD(T, SceneCameraPos),
        ZORRIN_FIELD(T, SceneCameraSize),
        ZORRIN_FIELD(T, DialogueUnlockBoyFirst),
        ZORRIN_FIELD(T, DialogueUnlockBoy),
        ZORRIN_FIELD(T, DialogueUnlockGrandpa),
        ZORRIN_FIELD(T, DialogueUnlockFinishFirst),
        ZORRIN_FIELD(T, DialogueFinishBoy),
        ZORRIN_FIELD(T, DialogueFinishGrandpa),
        ZORRIN_FIELD(T, PosUnlockBoy),
        ZORRIN_FIELD(T, PosUnlockGrandpa),
        ZORRIN_FIELD(T, RotateYUnlockBoy),
        ZORRIN_FIELD(T, RotateYUnlockGrandpa),
        ZORRIN_FIELD(T, AnimUnlockBoy),
        ZORRIN_FIELD(T, AnimUnlockGrandpa),
        ZORRIN_FIELD(T, TransAnimFinishBoy),
        ZORRIN_FIELD(T, TransAnimFinishGrandpa),
        ZORRIN_FIELD(T, AnimFinishModel),
        ZORRIN_FIELD(T, LockMarkRight),
        ZORRIN_FIELD(T, AnimUnlockRoleTransTime),
        ZORRIN_FIELD(T, OutlineThickness),
        ZORRIN_FIELD(T, OutlineColorAlpha),
        ZORRIN_FIELD(T, BuildAnimPos)};
    return fields;
}

#undef ZORRIN_FIELD

}  // namespace Nuvix::Config
