/*
 * Loads the real assets from the plain and the shipped directory in start-up order, once per
 * listed language, and expects no error or exception in the log. A and B groups come up first,
 * then texts, then the config tables, from which the first classic and story boards are fetched.
 * The classic board of each root is kept, so the two copies can be compared at the end.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

#include "game/app/base/ab_test_manager.h"
#include "game/level/config/config_manager.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"

namespace {

using namespace Nuvix::Config;

// The plain sources and, once built, the scrambled copy the game ships.
std::vector<std::string> AssetRoots() {
    return {ZORRIN_ASSETS_SOURCE_DIR, ZORRIN_SHIPPED_ASSETS_DIR};
}

class ShippedAssets : public ::testing::TestWithParam<Kinet::SystemLanguage> {
protected:
    // Runs even when an ASSERT ends the test early, so the asset root, the language and the loaded
    // singletons do not leak into the next test.
    void TearDown() override {
        Kinet::Assets::SetRoot("");
        I18nManager::Instance().Deinit();
        ConfigManager::Instance().Deinit();
        AbTestManager::Instance().Deinit();
        Kinet::Application::ResetProfile();
    }
};

TEST_P(ShippedAssets, LoadInStartUpOrderWithoutErrors) {
    const auto roots = AssetRoots();
    std::vector<LevelConfigData> firstBoards;
    for (const auto& root : roots) {
        SCOPED_TRACE(root);
        ASSERT_TRUE(std::filesystem::is_directory(root));
        Kinet::Assets::SetRoot(root);
        // Drops what the previous root loaded; otherwise the second pass could be satisfied by
        // data from the first.
        I18nManager::Instance().Deinit();
        ConfigManager::Instance().Deinit();
        AbTestManager::Instance().Deinit();
        // Has to come before the Init calls, so that they run under the language being tested.
        Kinet::Application::SetSystemLanguage(GetParam());

        // Created anew for each root and before the first Init, so it counts only this pass and
        // misses none of its loading.
        Kinet::ConsoleCapture capture;
        AbTestManager::Instance().Init();
        I18nManager::Instance().Init();
        ASSERT_NO_THROW(ConfigManager::Instance().Init());
        auto& config = ConfigManager::Instance();
        auto board = config.GetClassicLevelConfigData(1);
        auto story = config.GetStoryLevelConfigData(101);
        EXPECT_EQ(capture.CountOf(Kinet::LogType::Error) + capture.CountOf(Kinet::LogType::Exception), 0u)
            << (capture.Lines().empty() ? "" : capture.Lines().front());

        EXPECT_EQ(config.ClassicMoveDifficultyTable.front().LevelID, 1);
        EXPECT_FALSE(config.LevelRangeTable.empty());
        EXPECT_EQ(config.StringDescriptionDict.count(18), 1u);
        EXPECT_FALSE(I18nManager::Instance().GetI18nText(4).empty());
        // The default text is the same English string for every language, whereas the localized
        // text above is only checked for being non-empty.
        EXPECT_EQ(I18nManager::Instance().GetDefaultI18nText(101), "The Journey Begins");
        EXPECT_EQ(board.TileEntityCount(), 1);  // the first level is a single cube
        EXPECT_GT(story.TileEntityCount(), 0);
        firstBoards.push_back(board);
    }
    for (const auto& board : firstBoards) EXPECT_EQ(board, firstBoards.front());  // plain and scrambled agree
}

// The lambda makes the language name the test suffix, which googletest requires to be unique and
// free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Languages, ShippedAssets,
                         ::testing::Values(Kinet::SystemLanguage::English, Kinet::SystemLanguage::Portuguese,
                                           Kinet::SystemLanguage::Japanese, Kinet::SystemLanguage::Thai,
                                           Kinet::SystemLanguage::ChineseTraditional),
                         [](const auto& info) { return std::string(Kinet::SystemLanguageName(info.param)); });

}  // namespace
