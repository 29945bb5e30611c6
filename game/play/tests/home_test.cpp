// The home scene: its start (home window, chain, last classic level) and the home tutorial chain
// step by step, and its pause reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/app/base/ab_test_manager.h"
#include "game/play/guide_manager.h"
#include "game/play/main_manager.h"
#include "game/ui/core/guide_windows.h"
#include "kinet/application.h"
#include "level_flow_fixture.h"

namespace {

// Tests set the newest classic level and then call StartHome, since the home manager chooses its
// windows and guides while it starts. RefreshGuide repeats the guide step on the running scene.
class Home : public PlayTest::LevelFlowFixture {
protected:
    void SetUp() override {
        PlayTest::LevelFlowFixture::SetUp();
        // The home scene has no level manager.
        manager_->gameObject()->SetActive(false);
        Kinet::Object::Destroy(manager_->gameObject());
        manager_ = nullptr;
        // Destruction takes effect as frames run, so one passes before the home scene is set up.
        Kinet::Host::RunFrames(1);
        auto& config = Nuvix::Config::ConfigManager::Instance();
        // Adds a story range of ten levels, 101 to 110, next to the classic range. The entry for
        // 101 unlocks it at classic level 20, so a player at level 30 has reached it and one at 12
        // has not.
        Nuvix::Config::LevelRange story;
        story.LevelType = 1;
        story.StartLevelID = 101;
        story.EndLevelID = 110;
        story.LevelNum = 10;
        config.LevelRangeTable.push_back(story);
        Nuvix::Config::StoryLevelDetail first;
        first.LevelID = 101;
        first.UnlockClassicLevel = 20;
        config.StoryLevelDetailDict[101] = first;
        // The level queries cache what they derive from the range table, so the cache is dropped
        // after the story row is added.
        LevelQueries::ResetCache();
        guideWindows_ = std::make_shared<HeadlessGuideWindows>();
        GuideWindows::Install(guideWindows_);
        GuideManager::Instance().Init();
        DataManager::Instance().UserData().GuideIDs.clear();
        DataManager::Instance().UserData().CoinNumber = 0;
        // The endless guide's group A would take the chain's second step.
        if (AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::A) {
            AbTestManager::Instance().ChangeEndlessGuideAbGroup();
            changedGroup_ = true;
        }
        // The last classic level is static and outlives the scene, so it is reset before and after
        // each test.
        MainManager::ResetLastClassicLevel();
    }
    void TearDown() override {
        if (home_) Kinet::Object::Destroy(home_->gameObject());
        Kinet::Host::RunFrames(1);
        if (changedGroup_) AbTestManager::Instance().ChangeEndlessGuideAbGroup();
        GuideManager::Instance().Deinit();
        GuideWindows::Install(nullptr);
        Nuvix::Config::ConfigManager::Instance().StoryLevelDetailDict.erase(101);
        MainManager::ResetLastClassicLevel();
        PlayTest::LevelFlowFixture::TearDown();
    }
    // The newest level is the one after the last passed: Newest(30) stores 29 as passed.
    void Newest(int classic) { DataManager::Instance().UserData().PassedClassicLevelID = classic - 1; }
    MainManager* StartHome() {
        home_ = Kinet::GameObject::Create("MainManager")->AddComponent<MainManager>();
        Kinet::Host::RunFrames(1);
        return home_;
    }
    bool Finished(int id) { return GuideManager::Instance().IsGuideFinished(id); }

    std::shared_ptr<HeadlessGuideWindows> guideWindows_;
    MainManager* home_ = nullptr;
    bool changedGroup_ = false;
};

TEST_F(Home, TheFirstVisitFinishesGuide13SilentlyAndGoesOnThroughTheChain) {
    Newest(30);
    StartHome();
    EXPECT_TRUE(windows_->IsOpen(GuideWindow::Main));
    EXPECT_TRUE(Finished(13));
    EXPECT_FALSE(windows_->IsOpen(GuideWindow::VersionUpdate));
    EXPECT_TRUE(windows_->IsOpen(GuideWindow::StoryUnlocked));
    EXPECT_EQ(guideWindows_->ChapterID(), 1);
    EXPECT_TRUE(Finished(11));
    EXPECT_EQ(MainManager::LastClassicLevel(), 30);
    // The next steps: the store guide needs 1000 coins and opens once.
    DataManager::Instance().UserData().CoinNumber = 999;
    // 999 is one coin short and opens nothing; the refresh at exactly 1000 opens the window and
    // marks guide 15 finished.
    home_->RefreshGuide();
    EXPECT_FALSE(windows_->IsOpen(GuideWindow::StoreGuide));
    DataManager::Instance().UserData().CoinNumber = 1000;
    home_->RefreshGuide();
    EXPECT_TRUE(windows_->IsOpen(GuideWindow::StoreGuide));
    EXPECT_TRUE(Finished(15));
    // The window is closed first, so that finding it closed after the refresh means that the
    // finished guide did not open it again.
    windows_->Close(GuideWindow::StoreGuide);
    home_->RefreshGuide();
    EXPECT_FALSE(windows_->IsOpen(GuideWindow::StoreGuide));
}

TEST_F(Home, AnUpgradeFromLevel51ShowsTheVersionWindowAndStops) {
    // Guide 13 is finished in this case too, but the version window takes the place of the next
    // step, so guide 11 stays open for a later visit.
    Newest(51);
    StartHome();
    EXPECT_TRUE(Finished(13));
    EXPECT_TRUE(windows_->IsOpen(GuideWindow::VersionUpdate));
    EXPECT_FALSE(windows_->IsOpen(GuideWindow::StoryUnlocked));
    EXPECT_FALSE(Finished(11));
}

TEST_F(Home, TheEndlessGuideInGroupAMasksTheHomeWindow) {
    // Undoes the switch made in SetUp and then flips only if the group is still not A. Either way
    // changedGroup_ ends up true exactly when the group differs from the one before the test,
    // which is what TearDown relies on.
    if (changedGroup_) AbTestManager::Instance().ChangeEndlessGuideAbGroup();
    changedGroup_ = false;
    if (AbTestManager::Instance().GetEndlessGuideAbResult() != ExperimentGroup::A) {
        AbTestManager::Instance().ChangeEndlessGuideAbGroup();
        changedGroup_ = true;
    }
    ASSERT_EQ(AbTestManager::Instance().GetEndlessGuideAbResult(), ExperimentGroup::A);
    Newest(12);
    StartHome();
    EXPECT_EQ(GuideManager::Instance().CurrentGuideID(), 6);
    EXPECT_TRUE(guideWindows_->RaycastMask());
    EXPECT_TRUE(guideWindows_->MaskShown());
    // The endless guide takes this visit, so the chain does not go on to the story step.
    EXPECT_FALSE(Finished(11));
}

TEST_F(Home, AfterAWinTheChainWaitsForTheHomeWindow) {
    Newest(5);
    // This read also fixes 5 as the last seen level. Raising the newest to 6 afterwards is what
    // makes HasNewClassicLevel true.
    EXPECT_EQ(MainManager::LastClassicLevel(), 5);
    Newest(6);
    EXPECT_TRUE(MainManager::HasNewClassicLevel());
    StartHome();
    // With a new level to show, the start leaves the chain alone, but it still moves the last seen
    // level to 6, so the next visit no longer counts as one after a win.
    EXPECT_FALSE(Finished(13));
    EXPECT_EQ(MainManager::LastClassicLevel(), 6);
    EXPECT_FALSE(MainManager::HasNewClassicLevel());
}

TEST_F(Home, PausesAreReportedUnlessTheSkinStoreIsOpen) {
    Newest(3);
    StartHome();
    // Drops the events of the start-up, so that exactly the two from the pause and the resume
    // remain.
    Events();
    Kinet::Host::SetPaused(true);
    Kinet::Host::SetPaused(false);
    const auto reported = Events();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].rfind("app_quit", 0), 0u) << reported[0];
    EXPECT_NE(reported[0].find("front_to_back"), std::string::npos);
    EXPECT_EQ(reported[1].rfind("app_resume", 0), 0u) << reported[1];
    // With the skin store open, the same pause and resume must report nothing.
    windows_->Show(LevelWindow::SkinStore);
    Kinet::Host::SetPaused(true);
    Kinet::Host::SetPaused(false);
    EXPECT_TRUE(Events().empty());
}

}  // namespace
