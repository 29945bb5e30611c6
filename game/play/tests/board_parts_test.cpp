/*
 * Checks the rules of a tile board by building small boards through the shared play fixture,
 * acting on them as the game would, and comparing the grid, the counters and the reported events.
 * Tiles come from the driver's pool and return to it when a board goes away, so several tests
 * compare tile pointers across two boards. Player progress, config tables, the asset root and the
 * level cache are global; a test or fixture that changes them puts them back, or later results
 * would depend on run order. Time moves only when a test runs the host, so states in mid-flight
 * can be examined.
 */
#include <gtest/gtest.h>

#include <set>

#include "game/app/base/ab_test_manager.h"
#include "game/app/effect_manager.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/physics.h"
#include "play_test_support.h"

namespace {

using PlayTest::Board;
using D = TileDirection;

// Gives each test one classic level range, 1 to 300, and a player who has passed level 10, which
// is far enough for coin tiles to appear. Tests about the coin gate lower that number themselves.
class Boards : public PlayTest::Fixture {
protected:
    void SetUp() override {
        PlayTest::Fixture::SetUp();
        auto& config = Nuvix::Config::ConfigManager::Instance();
        Nuvix::Config::LevelRange row;
        row.LevelType = 0;
        row.StartLevelID = 1;
        row.EndLevelID = 300;
        row.LevelNum = 300;
        config.LevelRangeTable = {row};
        // The cache has to be dropped after the table is replaced, so that level lookups cannot
        // answer from the table of an earlier test.
        LevelQueries::ResetCache();
        DataManager::Instance().UserData().PassedClassicLevelID = 10;
    }
    // Undoes SetUp in the singletons, which outlive the fixture, and drops the level cache again
    // once the table is empty.
    void TearDown() override {
        DataManager::Instance().UserData().PassedClassicLevelID = 0;
        Nuvix::Config::ConfigManager::Instance().LevelRangeTable.clear();
        LevelQueries::ResetCache();
        PlayTest::Fixture::TearDown();
    }
    // A full X × Y × Z board of tiles pointing up.
    ClassicTileController& Full(int X, int Y, int Z, D d = D::Up, int id = 7) {
        std::vector<PlayTest::Cell> cells;
        // Cells are listed with x fastest, then z, then y. A call with (5, 2, 3) gives 30 cells,
        // and every coordinate inside the board holds a tile.
        for (int y = 0; y < Y; ++y)
            for (int z = 0; z < Z; ++z)
                for (int x = 0; x < X; ++x) cells.push_back({x, y, z, d});
        return Build(Board(X, Y, Z, cells, id));
    }
    // Counts tiles that are still in the grid but already on their way out. A cell that has been
    // emptied returns null from At and is skipped, so this is not the number of tiles removed.
    int Dying() {
        int n = 0;
        for (int y = 0; y < B().Dimension().y; ++y)
            for (int z = 0; z < B().Dimension().z; ++z)
                for (int x = 0; x < B().Dimension().x; ++x)
                    if (Tile* t = At(x, y, z); t && t->IsDying()) ++n;
        return n;
    }
};

// The board has 101 tiles, one more than the list holds, so the last removal pushes out exactly
// the first tile. The list stays at 100 while the died-out count goes on to 101, which shows that
// the count must not be taken from the list's size.
TEST_F(Boards, DeadListKeepsTheLast100AndReleasesTheOldestToThePool) {
    auto& board = Full(101, 1, 1);
    Tile* first = At(0, 0, 0);
    for (int x = 0; x < 101; ++x) board.MakeTileDieOut(At(x, 0, 0), false, false);
    EXPECT_EQ(board.DiedOutTiles().size(), 100u);
    EXPECT_NE(board.DiedOutTiles().front(), first);
    EXPECT_TRUE(driver_->Pool().IsIdle(first));
    EXPECT_EQ(board.DiedOutTileCount(), 101);
}

TEST_F(Boards, PoolIgnoresADoubleReleaseAndReusesTiles) {
    TilePool& pool = driver_->Pool();
    // Starts from an emptied pool, so the created and idle counts below depend only on this test.
    pool.Clear();
    pool.Init(TileTemplates::kTileAddress, nullptr);
    Tile* tile = pool.Get();
    pool.Release(tile);
    // If the second release stored the tile again, the two calls to Get that follow would hand one
    // object to two owners.
    pool.Release(tile);
    EXPECT_EQ(pool.Get(), tile);
    Tile* second = pool.Get();
    EXPECT_NE(second, tile);
    EXPECT_NE(second, nullptr);
    pool.Release(tile);
    pool.Release(second);

    Full(5, 2, 3);  // 30 tiles
    std::set<Tile*> firstBoard;
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 5; ++x) firstBoard.insert(At(x, y, z));
    const std::size_t made = pool.CreatedCount();
    driver_->Unload();
    // The two tiles released earlier must be among the 30. Had the board ignored them and made 30
    // new ones, 32 would be idle here.
    EXPECT_EQ(pool.IdleCount(), 30u);
    Full(5, 2, 3);
    // An unchanged created count means the second board was built wholly from idle tiles. The loop
    // below then checks that each of them was in the first board, in whatever order they came
    // back.
    EXPECT_EQ(pool.CreatedCount(), made);
    for (int y = 0; y < 2; ++y)
        for (int z = 0; z < 3; ++z)
            for (int x = 0; x < 5; ++x) EXPECT_TRUE(firstBoard.count(At(x, y, z)));
}

// The trail stays on the tile while it flies and is detached by the time one second has run.
// Releasing the tile afterwards has to cope with a trail that is already gone.
TEST_F(Boards, FlownOutTileGivesItsTrailBackOnce) {
    auto& board = Full(1, 1, 1);
    Tile* tile = At(0, 0, 0);
    auto* effectObject = Kinet::GameObject::Create("Trail");
    auto* effect = effectObject->AddComponent<ParticleEffect>();
    tile->CorrelateTrailEffect(effect);
    board.MakeTileDieOut(tile, true, false);
    EXPECT_EQ(tile->TrailEffect(), effect);
    Kinet::Host::RunFor(1.0);
    EXPECT_EQ(tile->TrailEffect(), nullptr);
    tile->Release();
    EXPECT_EQ(tile->TrailEffect(), nullptr);
}

TEST_F(Boards, CoinTilesStopAtThreeAreReusedAndCountAsOneClearedCell) {
    auto& board = Full(4, 1, 1, D::Front);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(board.GenerateCoinTile()) << i;
    // One normal tile is still left in the four cells, so the refusal comes from the limit of
    // three and not from a lack of tiles to replace.
    EXPECT_FALSE(board.GenerateCoinTile());
    EXPECT_EQ(board.GetCoinTileCount(), 3);
    EXPECT_EQ(Host().saves, 3);
    // Turning a tile into a coin does not count as clearing its cell; the count rises only when
    // the coin itself is taken.
    EXPECT_EQ(board.DiedOutTileCount(), 0);
    Tile* coin = board.ExistingCoinTiles().front();
    // While an award is in progress a click on a coin is ignored, so all three coins stay.
    Host().coinAward = true;
    board.HandleCoinTileClicked(coin);
    EXPECT_EQ(board.GetCoinTileCount(), 3);
    Host().coinAward = false;
    // Throws away the events gathered so far, so that the two counted below belong to the accepted
    // click.
    Events();
    board.HandleCoinTileClicked(coin);
    EXPECT_EQ(board.DiedOutTileCount(), 1);
    EXPECT_EQ(Host().clickedCoins, 1);
    const auto events = Events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].substr(0, 32), "tap_out scene=coin out_num=1 coo");
    // Taking one coin leaves two, which is below the limit, and the last normal tile can now be
    // replaced. The coin object just taken is used for it.
    EXPECT_TRUE(board.GenerateCoinTile());
    EXPECT_EQ(board.ExistingCoinTiles().back(), coin);  // the same object again
    DataManager::Instance().UserData().PassedClassicLevelID = 3;
    Full(4, 1, 1, D::Front);
    EXPECT_FALSE(B().GenerateCoinTile());  // below the level gate
}

// Covers boards with fewer tiles than a full rocket strike. With two tiles left both go and the
// board is complete, after which another rocket is refused; with one tile left the report says
// out_num=1.
TEST_F(Boards, RocketTakesTheLastTwoAndOneWithoutRays) {
    auto& board = Build(Board(3, 1, 1, {{0, 0, 0, D::Up}, {2, 0, 0, D::Up}}));
    EXPECT_TRUE(board.BombTile());
    EXPECT_EQ(board.DiedOutTileCount(), 2);  // without the effect service the rockets land at once
    EXPECT_TRUE(board.IsComplete());
    EXPECT_FALSE(board.BombTile());
    Build(Board(3, 1, 1, {{1, 0, 0, D::Up}}));
    Events();
    EXPECT_TRUE(B().BombTile());
    EXPECT_EQ(Events(), std::vector<std::string>{"tap_out scene=item out_num=1 coordinate=1_0_0"});
    // Input is back on as soon as the rockets have landed, which here is before BombTile returns.
    EXPECT_TRUE(Host().boardInput);
}

// Of the nine tiles the strike takes the three at z = 0. It removes three tiles but raises a
// single click, marked with special value 1, and a single event with out_num=3, so listeners must
// not count clicks to learn how many tiles went.
TEST_F(Boards, RocketTakesTheThreeNearestReportsOnceAndIsTiedToItsBoard) {
    // A front row of 2 and a back row: the visible tiles of each column are the front ones.
    auto& board = Full(3, 1, 3, D::Up);
    int clicks = 0, special = 0;
    board.OnTileClickedEvent.Subscribe([&](Tile*, bool, int s) {
        ++clicks;
        special = s;
    });
    Events();
    EXPECT_TRUE(board.BombTile());
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(special, 1);
    EXPECT_EQ(board.DiedOutTileCount(), 3);
    for (int x = 0; x < 3; ++x) EXPECT_EQ(At(x, 0, 0), nullptr) << x;  // the front row
    const auto events = Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].substr(0, 28), "tap_out scene=item out_num=3");
}

TEST_F(Boards, RocketCallbacksAfterDeinitDoNothing) {
    // With an effect service the rockets are tweens; a board dropped meanwhile is left alone.
    auto* object = Kinet::GameObject::Create("EffectManager");
    // The object stays inactive until the profile and its curve are filled in, so that nothing run
    // on activation meets an empty profile.
    object->SetActive(false);
    auto* effects = object->AddComponent<EffectManager>();
    effects->EffectProfile = std::make_shared<EffectProfile>();
    effects->EffectProfile->RocketVelocityCurve = Kinet::AnimationCurve::Constant(0.0f, 1000.0f, 45.0f);
    object->SetActive(true);
    auto& board = Full(3, 1, 1);
    ASSERT_TRUE(board.BombTile());
    // The rockets are still in flight: all three targets are marked as dying but remain in the
    // grid, and board input is held back.
    EXPECT_EQ(Dying(), 3);
    EXPECT_FALSE(Host().boardInput);
    Full(3, 1, 1);  // a replay in the same scene: the pooled tiles are reused
    // Set by hand as a probe. A late rocket from the dropped board that gave input back would turn
    // this to true and fail the last check.
    Host().boardInput = false;
    Kinet::Host::RunFor(3.0);
    EXPECT_EQ(B().DiedOutTileCount(), 0);
    EXPECT_EQ(Dying(), 0);
    EXPECT_FALSE(Host().boardInput);
    // Other rocket tests expect the strike to land at once, which holds only while no effect
    // service exists.
    Kinet::Object::Destroy(object);
}

// In a column of three tiles pointing up only the top one, y = 2, has a free way out, so only it
// is highlighted. Once it is clicked away the middle tile becomes free and the next hint picks it
// up.
TEST_F(Boards, HintHighlightsFreeTilesAndALaterOneJoinsInPhase) {
    auto& board = Build(Board(1, 3, 1, {{0, 0, 0, D::Up}, {0, 1, 0, D::Up}, {0, 2, 0, D::Up}}));
    board.HighlightWillBeDiedOutTile();
    EXPECT_TRUE(At(0, 2, 0)->IsHighlighted());
    EXPECT_FALSE(At(0, 1, 0)->IsHighlighted());
    EXPECT_TRUE(At(0, 2, 0)->HighlightObject()->ActiveSelf());
    // Moves the hint away from the start of its cycle. Otherwise a tile that began at zero would
    // look in phase by chance.
    Kinet::Host::RunFor(0.33);
    board.HandleNormalTileClicked(At(0, 2, 0));
    board.HighlightWillBeDiedOutTile();
    Tile* later = At(0, 1, 0);
    ASSERT_TRUE(later->IsHighlighted());
    const float timer = board.HintTimer()->Elapsed(false);
    // The tile's elapsed time is compared modulo one second. With the timer near 0.33, a tile
    // starting from 0 would be off by far more than the 0.011 allowed.
    EXPECT_NEAR(std::fmod(later->GetHighlightElapsedTime(), 1.0f), timer, 0.011f);
    board.RecoverHighlightTile();
    EXPECT_FALSE(later->IsHighlighted());
    EXPECT_FALSE(board.HintTimer());
    // The highlight material is shared by the tiles, so its scale has to be back at 1.5 once the
    // hint ends.
    EXPECT_FLOAT_EQ(TileTemplates::HighlightMaterial()->GetFloat("_MainColorScale"), 1.5f);
}

// A snapshot lists the cells that still hold a tile, and cells it leaves out are cleared. With
// three cells and keys for x = 0 and x = 2, only x = 1 goes, giving a count of 1. Coin keys are a
// second list, and each is checked before a coin is placed.
TEST_F(Boards, RestoreTakesAwayWhatTheSnapshotLacksAndGatesItsCoinKeys) {
    auto key = [](int x, int y, int z) { return TileController::TranslatePositionToIndex({x, y, z}); };
    auto& board = Full(3, 1, 1);
    board.InitTilesFromSave({}, {});
    EXPECT_EQ(board.DiedOutTileCount(), 0);  // an empty snapshot is the full board
    board.InitTilesFromSave({key(0, 0, 0), key(2, 0, 0)}, {key(0, 0, 0)});
    EXPECT_EQ(board.DiedOutTileCount(), 1);
    EXPECT_EQ(At(1, 0, 0), nullptr);
    EXPECT_EQ(board.GetCoinTileCount(), 1);
    EXPECT_EQ(At(0, 0, 0)->TileType(), TileType::Coin);

    DataManager::Instance().UserData().PassedClassicLevelID = 4;  // newest 5: no coins
    Full(3, 1, 1).InitTilesFromSave({key(0, 0, 0)}, {key(0, 0, 0)});
    EXPECT_EQ(B().GetCoinTileCount(), 0);
    // The rows below need coins to be allowed, so that a count of 0 can only come from a bad key.
    DataManager::Instance().UserData().PassedClassicLevelID = 10;

    struct Row {
        const char* name;
        std::set<int> saved;
        std::vector<int> coins;
        int expectCoins;
    } rows[] = {
        {"outside the board", {key(0, 0, 0)}, {key(7, 0, 0), key(0, 0, 200), -5}, 0},
        {"a cell with no tile", {key(0, 0, 0), key(2, 0, 0)}, {key(1, 0, 0)}, 0},
        {"a repeated key", {key(0, 0, 0), key(1, 0, 0), key(2, 0, 0)}, {key(1, 0, 0), key(1, 0, 0)}, 1},
        {"four keys, three placed", {key(0, 0, 0), key(1, 0, 0), key(2, 0, 0)}, {key(0, 0, 0), key(1, 0, 0), key(2, 0, 0), key(0, 0, 0)}, 3},
        {"a key whose z spills into y", {key(0, 0, 0)}, {TileController::TranslatePositionToIndex({0, 0, 256})}, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto& b = Full(3, 1, 1);
        b.InitTilesFromSave(row.saved, row.coins);
        EXPECT_EQ(b.GetCoinTileCount(), row.expectCoins);
        // Each of the three cells must be counted exactly once, as died out, alive or coin. For
        // the first row that is 2 + 1 + 0, for the repeated key 0 + 2 + 1, and for the four keys 0
        // + 0 + 3.
        EXPECT_EQ(b.DiedOutTileCount() + b.GetAliveTileCount() + b.GetCoinTileCount(), 3);
    }
}

TEST_F(Boards, OpeningAnimationWalksTheRingsOutermostFirst) {
    auto& board = Full(5, 4, 3);
    board.InitOpeningAnimation();
    EXPECT_EQ(board.OpeningTweens().size(), 60u);  // every cell once
    auto& column = Full(1, 4, 1);
    column.InitOpeningAnimation();
    EXPECT_EQ(column.OpeningTweens().size(), 4u);
    const float duration = column.PlayOpeningAnimation();
    EXPECT_GT(duration, 0.0f);
    EXPECT_LE(duration, 1.2f);
    Kinet::Host::RunFor(duration + 0.1);
    // Positions are compared exactly, so the animation has to end on the stored start position
    // itself and leave no rounding error behind.
    for (int y = 0; y < 4; ++y) EXPECT_EQ(At(0, y, 0)->transform()->LocalPosition(), At(0, y, 0)->GetInitLocalPosition());
}

// Rings are numbered from the inside. The 5 by 3 footprint has 15 cells: 3 in the middle get floor
// 1 and the 12 around them floor 2, which over four layers makes 48 outer entries. The inner set
// holds x and z only, so the layers fall together into three pairs.
TEST_F(Boards, RingFloorsOfAFiveByFourByThreeBoard) {
    auto& board = Full(5, 4, 3);
    board.InitOpeningAnimation();
    std::set<std::pair<int, int>> inner;
    int outer = 0;
    for (const auto& [tile, floor] : board.OpeningFloors()) {
        if (floor == 1) {
            inner.insert({tile->XWidthIndex, tile->ZLengthIndex});
        } else {
            EXPECT_EQ(floor, 2);
            EXPECT_TRUE(tile->XWidthIndex == 0 || tile->XWidthIndex == 4 || tile->ZLengthIndex == 0 ||
                        tile->ZLengthIndex == 2);
            ++outer;
        }
    }
    EXPECT_EQ(inner, (std::set<std::pair<int, int>>{{1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(outer, 12 * 4);
    EXPECT_EQ(board.OpeningFloors().back().first->XWidthIndex, 2);  // through the row wall, last
    auto& column = Full(1, 3, 1);
    column.InitOpeningAnimation();
    // A footprint of one cell is its own innermost ring, so it gets floor 1 although it also lies
    // on the edge.
    for (const auto& [tile, floor] : column.OpeningFloors()) EXPECT_EQ(floor, 1);
    EXPECT_EQ(column.OpeningFloors().size(), 3u);
}

// The limit is 0.45, and the greys 0.44 and 0.5 sit on either side of it. The rows agree with the
// mean of the largest and smallest channel: (0.6, 0.1, 0.1) gives 0.35 and counts as dark,
// although its red is above the limit.
TEST_F(Boards, LightColoursTakeTheBlackArrow) {
    struct Row {
        Kinet::Color c;
        bool light;
    } rows[] = {{{1, 1, 1, 1}, true}, {{0, 0, 0, 1}, false}, {{1, 0, 0, 1}, true},   // v 1, s 1: 0.5
                {{0.5f, 0.5f, 0.5f, 1}, true}, {{0.44f, 0.44f, 0.44f, 1}, false}, {{0.6f, 0.1f, 0.1f, 1}, false}};
    for (const Row& row : rows) EXPECT_EQ(ClassicTileController::Lightness(row.c) >= 0.45, row.light) << row.c.r;
    // Text that is not a colour gives the clear colour instead of an error, and hex digits are
    // accepted without a leading #.
    EXPECT_EQ(ClassicTileController::ParseTableColor("nope"), Kinet::Color::clear());
    EXPECT_EQ(ClassicTileController::ParseTableColor("ff0000"), Kinet::Color(1, 0, 0, 1));
}

TEST_F(Boards, FailedSkinTextureKeepsTheLook) {
    auto& config = Nuvix::Config::ConfigManager::Instance();
    Nuvix::Config::SkinImage skin;
    skin.SkinID = 2;
    skin.SkinType = 0;
    skin.TextureOrBg = "Cube_NoSuchSkin";
    config.SkinImageTable = {skin};
    DataManager::Instance().UserData().CurrentTileSkinID = 2;
    // Capturing has to start before the board is built, because the failed load is logged during
    // the build.
    Kinet::ConsoleCapture capture;
    auto& board = Full(1, 1, 1);
    // The skin ID is taken over even though its texture could not be loaded; only the look stays
    // at the default colour.
    EXPECT_EQ(board.CurrentSkinID(), 2);
    EXPECT_EQ(At(0, 0, 0)->CurrentColor(), Tile::c_DefaultColor);
    EXPECT_GE(capture.CountOf(Kinet::LogType::Error), 1u);
    DataManager::Instance().UserData().CurrentTileSkinID = 1;
    config.SkinImageTable.clear();
}

TEST_F(Boards, TiltIsMinus25AndMinus50OnLevelThree) {
    for (int id : {7, 3}) {
        auto& board = Full(1, 1, 1, D::Up, id);
        const glm::vec3 up = board.TileRoot()->Up();
        // The angle is measured with z negated, so a tilt of −25 about x, which moves the up
        // vector towards negative z, reads as +25 here.
        const float tilt = glm::degrees(std::atan2(-up.z, up.y));
        EXPECT_NEAR(tilt, id == 3 ? 50.0f : 25.0f, 0.01f) << id;
    }
}

}  // namespace

namespace {

// Points asset loading at the source tree so that real arrow textures can be loaded, and restores
// the application's own path afterwards because the root is global.
class StoryBoards : public PlayTest::Fixture {
protected:
    void SetUp() override {
        PlayTest::Fixture::SetUp();
        Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR);
    }
    void TearDown() override {
        PlayTest::Fixture::TearDown();
        Kinet::Assets::SetRoot(Kinet::Application::AssetsPath());
    }
};

TEST_F(StoryBoards, FileColoursPickTheArrowByLightnessAndSkinsNeverApply) {
    auto data = PlayTest::Board(2, 1, 1, {{0, 0, 0, TileDirection::Up}, {1, 0, 0, TileDirection::Up}});
    data.Datas[0].Color = {0.95f, 0.9f, 0.8f, 1.0f};  // light
    data.Datas[1].Color = {0.2f, 0.1f, 0.3f, 1.0f};   // dark
    auto& board = Build(data, LevelMode::Story);
    Tile* light = At(0, 0, 0);
    Tile* dark = At(1, 0, 0);
    ASSERT_TRUE(light->CurrentTexture());
    ASSERT_TRUE(dark->CurrentTexture());
    EXPECT_NE(light->CurrentTexture(), dark->CurrentTexture());
    EXPECT_EQ(light->CurrentTexture(), board.GetBlankTextureByColor({1, 1, 1, 1}));
    EXPECT_EQ(dark->CurrentTexture(), board.GetBlankTextureByColor({0, 0, 0, 1}));
    EXPECT_EQ(light->CurrentColor(), Kinet::Color(0.95f, 0.9f, 0.8f, 1.0f));
    // The ID stays at −1 even after ApplyTileSkin is called directly, so in story mode the colours
    // from the level file cannot be overwritten by a skin.
    EXPECT_EQ(board.CurrentSkinID(), -1);  // no skin was looked at
    board.ApplyTileSkin();
    EXPECT_EQ(board.CurrentSkinID(), -1);
    // The blocked look is the plain tile texture, and the tile's own look comes back.
    Host().whiteTexture = board.GetBlankTextureByColor({0, 0, 0, 1});
    light->SetBlockedState();
    EXPECT_EQ(light->CurrentColor(), Tile::c_BlockedColor);
    light->ResetBlockedState();
    EXPECT_EQ(light->CurrentColor(), Kinet::Color(0.95f, 0.9f, 0.8f, 1.0f));
}

TEST_F(StoryBoards, CoinTileKeepsItsTemplateLook) {
    auto& board = Build(PlayTest::Board(1, 1, 1, {{0, 0, 0, TileDirection::Up}}));
    DataManager::Instance().UserData().PassedClassicLevelID = 0;
    Tile* coin = board.CoinTileReserve().back();
    // The swap works with no level passed, so the level gate is not applied at this point; callers
    // have to check it first.
    ASSERT_TRUE(board.ReplaceTileWithCoin(coin, At(0, 0, 0)));
    coin->SetColor(Tile::c_BlockedColor);
    coin->SetTexture(board.GetBlankTextureByColor({1, 1, 1, 1}));
    coin->Highlight(0.0f);
    // The setters above had no effect on the coin: no texture, no highlight and no direction of
    // its own. A coin still keeps the board from being complete until it is clicked.
    EXPECT_EQ(coin->CurrentTexture(), nullptr);
    EXPECT_FALSE(coin->IsHighlighted());
    EXPECT_EQ(coin->Direction, TileDirection::Default);
    EXPECT_FALSE(board.IsComplete());
    board.HandleCoinTileClicked(coin);
    EXPECT_TRUE(board.IsComplete());
}

}  // namespace

namespace {

class Pool : public PlayTest::Fixture {};

TEST_F(Pool, AnIdleTileDestroyedWithItsSceneIsNeverHandedOut) {
    TilePool& pool = driver_->Pool();
    Tile* tile = pool.Get();
    pool.Release(tile);
    Kinet::Object::Destroy(tile->gameObject());
    // Lets a frame pass so that the destruction has taken effect before the pool is asked again.
    // The pool still holds the dead tile at that point and has to pass over it.
    Kinet::Host::RunFrames(1);
    Tile* next = pool.Get();
    ASSERT_NE(next, nullptr);
    EXPECT_TRUE(Kinet::IsAlive(next));
}

}  // namespace
