#include "game/app/base/text_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(DirectoryTextAssets, ResolvesOnlyInsideTheRoot) {
    const fs::path root = fs::temp_directory_path() / "zorrin_text_assets_test";
    fs::remove_all(root);
    fs::create_directories(root / "Config");
    std::ofstream(root / "Config" / "ColorSet.csv") << "SkinColor,ArrowColor\nstring,int\n";
    std::ofstream(root / "Config" / "LevelRange.csv") << "x";
    std::ofstream(root / "outside.txt") << "secret";
    DirectoryTextAssets assets((root / "Config").string());
    DirectoryTextAssets whole(root.string());

    auto asset = whole.Load("Config/ColorSet.csv");
    ASSERT_TRUE(asset.has_value());
    EXPECT_EQ(asset->Name, "ColorSet");
    EXPECT_EQ(asset->Address, "Config/ColorSet.csv");

    for (const char* bad : {"../outside.txt", "/etc/passwd", "a\\b", "", "Config/../outside.txt", "./x", "a//b"}) {
        EXPECT_FALSE(DirectoryTextAssets::IsSafeAddress(bad)) << bad;
        EXPECT_FALSE(assets.Load(bad).has_value()) << bad;
        EXPECT_FALSE(assets.Exists(bad)) << bad;
    }
    EXPECT_FALSE(DirectoryTextAssets::IsSafeAddress(std::string_view("a\0b", 3)));

    auto labelled = whole.LoadLabel("Config");
    ASSERT_EQ(labelled.size(), 2u);
    EXPECT_EQ(labelled[0].Name, "ColorSet");
    EXPECT_EQ(labelled[1].Name, "LevelRange");
    EXPECT_TRUE(whole.LoadLabel("..").empty());
    EXPECT_TRUE(whole.LoadLabel("Missing").empty());
    fs::remove_all(root);
}

}  // namespace
