/*
 * Checks the default group of each experiment, how changes step through the groups, and that a
 * restart forgets them. The tests share one process-wide manager, so the fixture replaces it
 * before each test.
 */
#include "game/app/base/ab_test_manager.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class AbTestManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Deinit parks the old object, so the Instance call on the next line creates a new one
        // with an empty table.
        AbTestManager::Instance().Deinit();
        AbTestManager::Instance().Init();
    }
    AbTestManager& ab() { return AbTestManager::Instance(); }
};

TEST_F(AbTestManagerTest, DefaultsOfAllElevenExperiments) {
    using G = ExperimentGroup;
    EXPECT_EQ(ab().GetClassicLevelConfigAbResult(), G::B);
    EXPECT_EQ(ab().GetEndlessGuideAbResult(), G::B);
    EXPECT_EQ(ab().GetImprovedFirstTenLevelsAbResult(), G::A);
    EXPECT_EQ(ab().GetImprovedFirstTenLevelsTwoAbResult(), G::B);
    EXPECT_EQ(ab().GetComboRemoveAbResult(), G::A);
    EXPECT_EQ(ab().GetClassicEasierAbResult(), G::B);
    EXPECT_EQ(ab().GetDefaultColorChangeAbResult(), G::B);
    EXPECT_EQ(ab().GetHintAbResult(), G::A);
    EXPECT_EQ(ab().GetComboImprovementAbResult(), G::A);
    EXPECT_EQ(ab().GetLimitMovesChangeAbResult(), G::B);
    EXPECT_EQ(ab().GetInterAdsCDAbResult(), G::A);
    // Pins two of the id numbers, which are keys of the group table.
    EXPECT_EQ(AbTestManager::limit_moves_change, 10);
    EXPECT_EQ(AbTestManager::inter_ads_cd, 11);
}

TEST_F(AbTestManagerTest, SwitchingCyclesOrToggles) {
    std::vector<ExperimentGroup> seen;
    // Inter ads start from A, so three changes visit B and C and come back to A.
    for (int i = 0; i < 3; ++i) {
        ab().ChangeInterAdsCDAbGroup();
        seen.push_back(ab().GetInterAdsCDAbGroup());
    }
    EXPECT_EQ(seen, (std::vector{ExperimentGroup::B, ExperimentGroup::C, ExperimentGroup::A}));

    ab().ChangeDefaultColorChangeAbGroup();  // B -> C
    EXPECT_EQ(ab().GetDefaultColorChangeAbGroup(), ExperimentGroup::C);

    // A two-group experiment that starts from B goes to A first, then back to B, and never reaches
    // C.
    ab().ChangeLimitMovesChangeAbGroup();
    EXPECT_EQ(ab().GetLimitMovesChangeAbGroup(), ExperimentGroup::A);
    ab().ChangeLimitMovesChangeAbGroup();
    EXPECT_EQ(ab().GetLimitMovesChangeAbGroup(), ExperimentGroup::B);

    // The change is read back through the Result getter, which looks up the same entry as the
    // Group getter.
    ab().ChangeHintAbGroup();
    EXPECT_EQ(ab().GetHintAbResult(), ExperimentGroup::B);
}

TEST_F(AbTestManagerTest, ARestartPlaysTheDefaultsAgain) {
    ab().ChangeLimitMovesChangeAbGroup();
    ab().ChangeHintAbGroup();
    // ab() fetches the instance on each call, so the checks below read the new object and not the
    // parked one.
    AbTestManager::Instance().Deinit();
    AbTestManager::Instance().Init();
    EXPECT_EQ(ab().GetLimitMovesChangeAbResult(), ExperimentGroup::B);
    EXPECT_EQ(ab().GetHintAbResult(), ExperimentGroup::A);
}

// The names keep their capitals, so a caller that needs lower case has to convert them.
TEST(ExperimentGroupName, LowerCaseFolderNamesComeFromIt) {
    EXPECT_EQ(ExperimentGroupName(ExperimentGroup::B), "B");
    EXPECT_EQ(ExperimentGroupName(ExperimentGroup::Invalidate), "Invalidate");
}

}  // namespace
