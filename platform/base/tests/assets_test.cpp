/*
 * Checks how assets are found by address, by label and through handles, using a real folder built
 * anew for each test. The fixture fills a temporary root with files and a catalogue, hands that
 * root to Assets, and keeps the number of errors logged while the catalogue is read. Assets is
 * reached through static calls and so carries its root from test to test, which is why the root is
 * set before any lookup and cleared at the end.
 */
#include "kinet/assets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "temp_dir.h"

using namespace Kinet;
using KinetTest::TempDir;

namespace {

class AssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_ / "assets";
        write("Languages/StringDescription.json", R"({"StringDescriptions":[]})");
        // The explicit length 7 keeps the NUL and the two bytes after it; built from the pointer
        // alone, the string would end at "OggS".
        write("Audio/click.ogg", std::string("OggS\0\1\2", 7));
        write("Audio/pop.ogg", "pop");
        write("UI/UIToast.prefab", "toast");
        write("top.txt", "top");
        FileSystem::WriteAllText(dir_ / "secret.txt", "secret");
        // The link's own path lies inside the root while its target does not, so the address text
        // alone gives no sign that it leads outside.
        std::filesystem::create_symlink(dir_ / "secret.txt", root_ + "/link-out");
        // "UI/Toast" stands for a file with another path, while entries without "file" use their
        // address as the path. The last two entries leave the root, one by its address and one by
        // its file behind a harmless address.
        write(Assets::kCatalogFile, R"({"entries": [
            {"address": "UI/Toast", "file": "UI/UIToast.prefab", "labels": ["ui"]},
            {"address": "Audio/click.ogg", "labels": ["sound", "start-up"]},
            {"address": "Audio/pop.ogg", "labels": ["sound"]},
            {"address": "../secret.txt", "labels": ["sound"]},
            {"address": "Secret", "file": "../secret.txt", "labels": ["sound"]}
        ]})");
        ConsoleCapture capture;
        Assets::SetRoot(root_);
        // The result is dropped: the call makes sure the catalogue is read while capture is alive,
        // so that its errors are counted.
        Assets::AllAddresses();
        catalogErrors_ = capture.CountOf(LogType::Error);
    }
    // TearDown runs before the members are destroyed, so Assets lets go of the root while dir_
    // still exists.
    void TearDown() override { Assets::SetRoot(""); }

    // Needs root_ to be set. Parent folders come first, because WriteAllText throws when the
    // folder is missing.
    void write(const std::string& rel, const std::string& text) {
        const std::string path = root_ + "/" + rel;
        FileSystem::CreateDirectories(std::filesystem::path(path).parent_path().string());
        FileSystem::WriteAllText(path, text);
    }

    TempDir dir_;
    std::string root_;
    std::size_t catalogErrors_ = 0;
};

}  // namespace

TEST_F(AssetsTest, TextBytesAndLabelsByAddress) {
    EXPECT_EQ(catalogErrors_, 2u);  // the two entries that leave the root
    EXPECT_EQ(Assets::LoadText("Languages/StringDescription.json"), R"({"StringDescriptions":[]})");
    EXPECT_EQ(Assets::LoadBytes("Audio/click.ogg"), (std::vector<std::uint8_t>{'O', 'g', 'g', 'S', 0, 1, 2}));
    EXPECT_EQ(Assets::LoadText("UI/Toast"), "toast");
    EXPECT_TRUE(Assets::Exists("UI/UIToast.prefab"));
    EXPECT_FALSE(Assets::Exists("UI/Missing.prefab"));
    EXPECT_FALSE(Assets::Exists(Assets::kCatalogFile));
    EXPECT_FALSE(Assets::Exists("Secret"));
    // The two refused entries also carry "sound", so a list of exactly two shows that they were
    // dropped.
    EXPECT_EQ(Assets::AddressesWithLabel("sound"), (std::vector<std::string>{"Audio/click.ogg", "Audio/pop.ogg"}));
    EXPECT_TRUE(Assets::AddressesWithLabel("none").empty());

    auto all = Assets::LoadAllWithLabel("sound");
    ASSERT_EQ(all.Status(), AsyncOperationStatus::Succeeded);
    ASSERT_EQ(all.Result().size(), 2u);
    EXPECT_EQ(all.Result()[1].text(), "pop");
}

TEST_F(AssetsTest, HandlesCompleteAndRelease) {
    auto handle = Assets::Load("top.txt");
    ASSERT_TRUE(handle.IsValid());
    EXPECT_EQ(handle.Status(), AsyncOperationStatus::Succeeded);
    EXPECT_EQ(handle.WaitForCompletion().text(), "top");
    EXPECT_EQ(handle.Result().address, "top.txt");

    // Copies share one operation: releasing the copy ends the original too, and a second release
    // logs an error instead of throwing.
    auto copy = handle;
    copy.Release();
    EXPECT_FALSE(handle.IsValid());
    EXPECT_THROW(handle.Result(), AssetError);
    {
        ConsoleCapture capture;
        handle.Release();
        EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
    }

    ConsoleCapture capture;
    auto missing = Assets::Load("nothing/here.txt");
    // A failed load still gives a valid handle. The failure shows in Status and Error, and becomes
    // an exception only when the result is asked for.
    EXPECT_TRUE(missing.IsValid());
    EXPECT_EQ(missing.Status(), AsyncOperationStatus::Failed);
    EXPECT_NE(missing.Error().find("nothing/here.txt"), std::string::npos);
    EXPECT_THROW(missing.WaitForCompletion(), AssetError);
    EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
    EXPECT_FALSE(AssetHandle<TextAsset>().IsValid());
}

TEST_F(AssetsTest, AddressesOutsideTheRootAreRefused) {
    struct Case {
        std::string address;
        const char* reason;
    };
    // "Audio/.." would resolve to the root itself and is still refused. The NUL case needs its
    // length of 12, or the string would shrink to the valid "top.txt".
    const Case cases[] = {
        {"", "empty"},
        {"/etc/passwd", "absolute"},
        {"../secret.txt", ".."},
        {"Audio/../../secret.txt", ".."},
        {"Audio/..", ".."},
        {"Audio\\click.ogg", "backslash"},
        {std::string("top.txt\0.png", 12), "NUL"},
        {"./top.txt", "\".\""},
        {"Audio//click.ogg", "empty path part"},
        {"Audio/", "empty path part"},
        {"link-out", "outside the asset folder"},
        {"Secret", "no asset"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        try {
            Assets::LoadText(c.address);
            ADD_FAILURE() << "loaded";
        } catch (const AssetError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(Assets::Exists(c.address));
        ConsoleCapture capture;
        EXPECT_EQ(Assets::Load(c.address).Status(), AsyncOperationStatus::Failed);
    }
}

TEST_F(AssetsTest, MalformedCatalogueFallsBackToPathsWithAnError) {
    write(Assets::kCatalogFile, "{\"entries\": [");
    ConsoleCapture capture;
    // Makes Assets read the broken catalogue. File paths go on working without it, but "UI/Toast"
    // exists only as a catalogue entry and disappears.
    Assets::Refresh();
    EXPECT_EQ(Assets::LoadText("UI/UIToast.prefab"), "toast");
    EXPECT_FALSE(Assets::Exists("UI/Toast"));
    EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
    EXPECT_TRUE(capture.Contains(Assets::kCatalogFile));
}
