// The tutorial steps: which guide a level start opens, their finish conditions on the board, the
// input manager and the rotation, the move-limit guide's lock, the hint guide's rules, and the
// handlers a level leaves behind.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/app/base/ab_test_manager.h"
#include "game/play/classic_tile_controller.h"
#include "game/play/game_input_manager.h"
#include "game/play/guide_buttons.h"
#include "game/play/guide_manager.h"
#include "game/play/tile_operation_controller.h"
#include "game/ui/core/guide_windows.h"
#include "level_flow_fixture.h"

namespace {

// Tests drive the guides by raising the events of the board, the input manager and the rotation
// directly, then read the outcome from guide state, the headless windows and two captured trace
// streams.
class Guides : public PlayTest::LevelFlowFixture {
protected:
    void SetUp() override {
        PlayTest::LevelFlowFixture::SetUp();
        guideWindows_ = std::make_shared<HeadlessGuideWindows>();
        GuideWindows::Install(guideWindows_);
        GuideManager::Instance().Init();
        // The data manager keeps its player record across its restarts in one process.
        DataManager::Instance().UserData().GuideIDs.clear();
        Kinet::Trace::Enable("guide");
        // Dismiss reports lose the leading "bi: " and everything from " interval" on, because the
        // elapsed time is not something a test can compare. Guide lines lose their "guide: "
        // prefix, leaving text such as "start 1".
        Kinet::Trace::SetSink([this](const std::string& line) {
            if (line.rfind("bi: guide_dismiss", 0) == 0) dismissed_.push_back(line.substr(4, line.find(" interval") - 4));
            if (line.rfind("guide: ", 0) == 0) lines_.push_back(line.substr(7));
        });
    }
    // The level goes first, while the guide manager and its windows still exist for handlers to
    // detach from. Setting manager_ to null keeps the base class from destroying the same object
    // again, and the frame lets the destruction happen.
    void TearDown() override {
        if (manager_) Kinet::Object::Destroy(manager_->gameObject());
        manager_ = nullptr;
        Kinet::Host::RunFrames(1);
        GuideManager::Instance().Deinit();
        GuideWindows::Install(nullptr);
        // The test group belongs to a process-wide manager, so a test that switched to B is
        // switched back here, even if it ended early.
        if (AbTestManager::Instance().GetHintAbGroup() == ExperimentGroup::B) AbTestManager::Instance().ChangeHintAbGroup();
        PlayTest::LevelFlowFixture::TearDown();
    }
    GuideManager& G() { return GuideManager::Instance(); }
    // Returns the lines and empties the list, so each check sees only what happened since the last
    // call.
    std::vector<std::string> Lines() { return std::exchange(lines_, {}); }
    std::vector<std::string> Dismissed() { return std::exchange(dismissed_, {}); }
    void DieOut() {
        ClassicTileController* board = manager_->TileController();
        // Raises the event without a tile, so the board itself does not change; only the
        // subscribed handlers run.
        board->OnTileDieOutEvent.Raise(board, nullptr);
    }

    std::shared_ptr<HeadlessGuideWindows> guideWindows_;
    std::vector<std::string> lines_, dismissed_;
};

TEST_F(Guides, LevelStartTablePerModeAndId) {
    struct Case {
        LevelMode mode;
        int id;
        std::vector<int> finishedBefore;
        std::vector<std::string> lines;
    };
    // Guide numbers do not follow level numbers: level 3 opens guide 4 and level 4 opens guide 3.
    // Level 6 logs a finish with no start. A guide already in finishedBefore gives no line.
    const std::vector<Case> cases = {
        {LevelMode::Classic, 1, {}, {"start 1"}},
        {LevelMode::Classic, 1, {1}, {}},
        {LevelMode::Classic, 2, {}, {"start 2"}},
        {LevelMode::Classic, 3, {}, {"start 4"}},
        {LevelMode::Classic, 4, {}, {"start 3"}},
        {LevelMode::Classic, 5, {}, {"start 7"}},
        {LevelMode::Classic, 6, {}, {"finish 10"}},
        {LevelMode::Classic, 6, {10}, {}},
        {LevelMode::Classic, 7, {}, {}},
        {LevelMode::Classic, 9, {}, {"start 8"}},
        {LevelMode::Story, 101, {}, {"start 8"}},
        {LevelMode::Story, 101, {8}, {}},
        {LevelMode::Endless, 1, {}, {}},
    };
    for (const Case& c : cases) {
        // Replaces the finished list on every row, so a guide finished by one row does not silence
        // the next.
        DataManager::Instance().UserData().GuideIDs = c.finishedBefore;
        G().OnLevelStartEvent(c.mode, c.id);
        EXPECT_EQ(Lines(), c.lines) << static_cast<int>(c.mode) << " " << c.id;
    }
    // Level 6 opened the skin-unlocked window with the free tile skin.
    EXPECT_EQ(guideWindows_->SkinID(), 18);
}

TEST_F(Guides, TheTapGuideFinishesOnTheFirstFlyOutAndReportsOnce) {
    Enter(1);
    ASSERT_EQ(G().CurrentGuideID(), 1);
    EXPECT_TRUE(G().IsArmed(1));
    EXPECT_FALSE(guideWindows_->MaskShown());
    // The second event must find no handler left: one finish line and one report are expected for
    // two fly-outs.
    DieOut();
    DieOut();
    EXPECT_EQ(Lines(), (std::vector<std::string>{"start 1", "finish 1"}));
    EXPECT_EQ(Dismissed(), std::vector<std::string>{"guide_dismiss guide_name=tap"});
    EXPECT_TRUE(G().IsGuideFinished(1));
    EXPECT_EQ(G().CurrentGuideID(), -1);
}

TEST_F(Guides, TheSequenceGuideMovesItsHandUntilTheBoardIsComplete) {
    Enter(2);
    ASSERT_EQ(G().CurrentGuideID(), 2);
    // Opening the guide may already have moved the hand, so the test compares with this count
    // instead of a fixed number.
    const int moves = guideWindows_->HandMoves();
    DieOut();
    EXPECT_EQ(guideWindows_->HandMoves(), moves + 1);
    EXPECT_FALSE(G().IsGuideFinished(2));
    ClassicTileController* board = manager_->TileController();
    const glm::ivec3 dim = board->Dimension();
    // Empties the board directly, without taps. The event raised afterwards makes the guide look
    // again, and this time it finds the board complete and finishes.
    for (int y = 0; y < dim.y; ++y)
        for (int z = 0; z < dim.z; ++z)
            for (int x = 0; x < dim.x; ++x)
                if (Tile* t = board->TileAt(x, y, z); t && !t->IsDead()) board->MakeTileDieOut(t, false, false);
    ASSERT_TRUE(board->IsComplete());
    DieOut();
    EXPECT_TRUE(G().IsGuideFinished(2));
    EXPECT_EQ(Dismissed(), std::vector<std::string>{"guide_dismiss guide_name=sequence_tap"});
}

TEST_F(Guides, TheRotationGuideNeedsFifteenDegrees) {
    Enter(4);
    ASSERT_EQ(G().CurrentGuideID(), 3);
    TileOperationController* rotation = manager_->OperationController();
    // Both angles are below 15, though together they make 28. The guide stays open, so the axes
    // are judged one by one and not added up.
    rotation->OnRotateEndEvent.Raise(14.0f, -14.0f);
    EXPECT_FALSE(G().IsGuideFinished(3));
    EXPECT_TRUE(guideWindows_->IsGuideOpen());
    // Exactly 15 on one axis is enough, and the sign does not matter.
    rotation->OnRotateEndEvent.Raise(0.0f, -15.0f);
    EXPECT_TRUE(G().IsGuideFinished(3));
    EXPECT_FALSE(guideWindows_->IsGuideOpen());
    EXPECT_EQ(Dismissed(), std::vector<std::string>{"guide_dismiss guide_name=rotate"});
    // The handler has to be gone after the finish, or later rotations would still reach a guide
    // that is over.
    EXPECT_EQ(rotation->OnRotateEndEvent.Count(&G(), "FinishRotateGuide"), 0u);
}

TEST_F(Guides, ZoomThenShiftOnTwoLifts) {
    Enter(3);
    ASSERT_EQ(G().CurrentGuideID(), 4);
    GameInputManager* input = manager_->InputManager();
    // One event serves both guides. The first lift finishes guide 4 and arms guide 5 within the
    // same call, and that lift must not count for guide 5 as well.
    input->OnDoubleTouchMoveEndEvent.Raise();
    EXPECT_TRUE(G().IsGuideFinished(4));
    EXPECT_EQ(G().CurrentGuideID(), 5);
    EXPECT_FALSE(G().IsGuideFinished(5));
    input->OnDoubleTouchMoveEndEvent.Raise();
    EXPECT_TRUE(G().IsGuideFinished(5));
    EXPECT_FALSE(guideWindows_->IsGuideOpen());
    EXPECT_EQ(Lines(), (std::vector<std::string>{"start 4", "finish 4", "start 5", "finish 5"}));
    EXPECT_EQ(Dismissed(), (std::vector<std::string>{"guide_dismiss guide_name=zoom", "guide_dismiss guide_name=shift"}));
}

TEST_F(Guides, LeavingAndReplayingWhileArmedKeepsOneHandler) {
    Enter(3);
    GameInputManager* input = manager_->InputManager();
    ASSERT_EQ(input->OnDoubleTouchMoveEndEvent.Count(&G(), "FinishZoomGuide"), 1u);
    // The replay detaches the handler at once, so the count is 0 while the board is rebuilt and
    // returns to 1 when the level is playable. A handler kept across the replay would make it 2,
    // and one lift would then be handled twice.
    manager_->Replay(EntryMode::Replay);
    EXPECT_FALSE(G().IsArmed(4));
    EXPECT_EQ(input->OnDoubleTouchMoveEndEvent.Count(&G(), "FinishZoomGuide"), 0u);
    int frames = 0;
    while (manager_->LevelInitState() != 1 && ++frames < 1000) Kinet::Host::RunFrames(1);
    EXPECT_EQ(input->OnDoubleTouchMoveEndEvent.Count(&G(), "FinishZoomGuide"), 1u);
    // Arming the open guide again replaces its handler.
    G().RegisterFinishEvent(4);
    EXPECT_EQ(input->OnDoubleTouchMoveEndEvent.Count(&G(), "FinishZoomGuide"), 1u);
    // Throws away the lines logged so far, so the check below sees only the effect of the lift.
    Lines();
    input->OnDoubleTouchMoveEndEvent.Raise();
    EXPECT_EQ(Dismissed(), std::vector<std::string>{"guide_dismiss guide_name=zoom"});
    EXPECT_EQ(Lines(), (std::vector<std::string>{"finish 4", "start 5"}));
    // The tap guide's handler leaves with its board.
    manager_->UnloadLevel();
    EXPECT_FALSE(G().IsArmed(5));
    // Count without arguments covers all subscribers, so neither guide 4 nor guide 5 has left
    // anything on the event.
    EXPECT_EQ(input->OnDoubleTouchMoveEndEvent.Count(), 0u);
}

TEST_F(Guides, TheMoveLimitGuideLocksTheBoardUntilTheMaskIsClicked) {
    Enter(5);
    ASSERT_EQ(G().CurrentGuideID(), 7);
    EXPECT_TRUE(guideWindows_->MaskShown());
    EXPECT_FALSE(manager_->BoardInputEnabled());
    // The click is the only thing between the locked and the unlocked board here: it finishes
    // guide 7 and gives the input back in one step.
    EXPECT_TRUE(GuideButtons::Click("mask"));
    EXPECT_TRUE(manager_->BoardInputEnabled());
    EXPECT_TRUE(G().IsGuideFinished(7));
    EXPECT_EQ(Dismissed(), std::vector<std::string>{"guide_dismiss guide_name=move_limit"});
}

TEST_F(Guides, AMoveLimitGuideWhoseWindowCannotOpenFinishesAndUnlocks) {
    // Must be set before Enter, because the guide opens during the level start. With no window
    // there is no mask to click, so the guide has to finish by itself or the board would stay
    // locked.
    guideWindows_->FailGuideOpen(true);
    Enter(5);
    EXPECT_TRUE(G().IsGuideFinished(7));
    EXPECT_TRUE(manager_->BoardInputEnabled());
    EXPECT_EQ(G().CurrentGuideID(), -1);
}

TEST_F(Guides, HintGuideRules) {
    auto& user = DataManager::Instance().UserData();
    // Rows from position 9 on hold no hard label.
    auto& table = Nuvix::Config::ConfigManager::Instance().ClassicMoveDifficultyTable;
    // The difficulty table is shared by all tests in the process; this copy is put back on the
    // last line.
    const auto saved = table;
    table.clear();
    // Twenty rows, of which only level 5 carries label 2. Level 9 is therefore not due and level
    // 10 is, as the two classic checks below show.
    for (int id = 1; id <= 20; ++id) {
        Nuvix::Config::ClassicMoveDifficulty row;
        row.LevelID = id;
        row.DifficultyLabel = id == 5 ? 2 : 0;
        table.push_back(row);
    }
    EXPECT_FALSE(G().ShouldShowHintGuide(102, LevelMode::Story));  // guide 8 unfinished
    user.GuideIDs = {8};
    // The mode in which the rocket was last used decides about story level 101: used in Story it
    // is not due, used in Classic it is. Level 102 is due after a use in Story.
    user.RocketItemUsedLevelMode = LevelMode::Story;
    EXPECT_FALSE(G().ShouldShowHintGuide(101, LevelMode::Story));
    EXPECT_TRUE(G().ShouldShowHintGuide(102, LevelMode::Story));
    user.RocketItemUsedLevelMode = LevelMode::Classic;
    EXPECT_TRUE(G().ShouldShowHintGuide(101, LevelMode::Story));
    EXPECT_FALSE(G().ShouldShowHintGuide(9, LevelMode::Classic));
    EXPECT_TRUE(G().ShouldShowHintGuide(10, LevelMode::Classic));
    // Group B starts the hint guide on a due level; group A never.
    G().OnLevelStartEvent(LevelMode::Story, 102);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    // The same level 102 that stayed silent a moment ago starts guide 17 after this switch, so the
    // group is checked in addition to the rules above.
    AbTestManager::Instance().ChangeHintAbGroup();
    ASSERT_EQ(AbTestManager::Instance().GetHintAbGroup(), ExperimentGroup::B);
    user.RocketItemUsedLevelMode = LevelMode::Story;
    G().OnLevelStartEvent(LevelMode::Story, 101);
    EXPECT_EQ(Lines(), std::vector<std::string>{});
    G().OnLevelStartEvent(LevelMode::Story, 102);
    EXPECT_EQ(Lines(), std::vector<std::string>{"start 17"});
    table = saved;
}

}  // namespace
