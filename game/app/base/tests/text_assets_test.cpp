/*
 * Builds a small asset folder on disk, points the engine's asset root at it and reads it back
 * through CatalogTextAssets. The root is shared by the whole process, so it is set before the
 * first load and put back at the end.
 */
#include "game/app/base/text_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kinet/assets.h"
#include "kinet/console.h"

namespace {

namespace fs = std::filesystem;

TEST(CatalogTextAssets, ReadsByAddressAndLabelInsideTheRoot) {
    const fs::path root = fs::temp_directory_path() / "zorrin_text_assets_test";
    // Starts from an empty folder, whatever an earlier run left there.
    fs::remove_all(root);
    fs::create_directories(root / "Config");
    // The unnamed stream closes at the end of the statement, so the contents are written before
    // Load reads the file.
    std::ofstream(root / "Config" / "ColorSet.csv") << "SkinColor,ArrowColor\nstring,int\n";
    std::ofstream(root / "Config" / "LevelRange.csv") << "x";
    std::ofstream(root / "catalog.json")
        << R"({"entries":[{"address":"Config/ColorSet.csv","labels":["Config"]},{"address":"Config/LevelRange.csv","labels":["Config"]}]})";
    const std::string previous = Kinet::Assets::Root();
    Kinet::Assets::SetRoot(root.string());

    CatalogTextAssets assets;
    auto asset = assets.Load("Config/ColorSet.csv");
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->Name, "ColorSet");
    EXPECT_EQ(asset->Address, "Config/ColorSet.csv");
    EXPECT_EQ(std::string(asset->Bytes.begin(), asset->Bytes.end()), "SkinColor,ArrowColor\nstring,int\n");

    {
        Kinet::ConsoleCapture capture;
        EXPECT_FALSE(assets.Load("Config/Missing.csv").has_value());
        // This check comes before the bad addresses, whose errors land in the same capture.
        EXPECT_EQ(capture.Entries().size(), 0u);  // a missing asset is no error
        // The last address would resolve to a file that exists inside the root, yet it is refused
        // for its ".." part.
        for (const char* bad : {"../outside.txt", "/etc/passwd", "a\\b", "Config/../catalog.json"}) {
            EXPECT_FALSE(assets.Load(bad).has_value()) << bad;
            EXPECT_FALSE(assets.Exists(bad)) << bad;
        }
        // Four addresses go through two calls each, so the bound holds even if only one call of
        // each pair logs.
        EXPECT_GE(capture.CountOf(Kinet::LogType::Error), 4u);
    }

    auto labelled = assets.LoadLabel("Config");
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].Name, "ColorSet");
    EXPECT_EQ(labelled[1].Name, "LevelRange");
    EXPECT_TRUE(assets.LoadLabel("Missing").empty());

    Kinet::Assets::SetRoot(previous);
    fs::remove_all(root);
}

}  // namespace
