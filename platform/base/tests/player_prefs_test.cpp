/*
 * Exercises the PlayerPrefs store in memory and across simulated restarts, where Reload stands for
 * the next start of the program. The fixture gives each test its own data folder, and values reach
 * later reads after a Reload only if a save came first. Injected file faults interrupt the save at
 * chosen steps to show which version of the store the next start reads. Files that can't be parsed
 * must be moved aside, with their content kept, before the store is written again.
 */
#include "kinet/player_prefs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "temp_dir.h"

using namespace Kinet;
using KinetTest::TempDir;

namespace {

// Points the store at a fresh data folder (a fresh "device") and back at the end.
class PlayerPrefsTest : public ::testing::Test {
protected:
    // The path has to change before Reload, which drops the values held in memory and makes the
    // store read from the new folder.
    void SetUp() override {
        Application::SetPersistentDataPath(dir_ / "data");
        PlayerPrefs::Reload();
    }
    // Runs before dir_ is destroyed, so the store has already left the folder when it is deleted,
    // and no value leaks into the next test.
    void TearDown() override {
        Application::SetPersistentDataPath("");
        PlayerPrefs::Reload();
    }
    TempDir dir_;
};

}  // namespace

TEST_F(PlayerPrefsTest, ValuesWithDefaultsAndKinds) {
    EXPECT_EQ(PlayerPrefs::GetInt("missing"), 0);
    EXPECT_EQ(PlayerPrefs::GetInt("missing", 7), 7);
    EXPECT_EQ(PlayerPrefs::GetFloat("missing", 1.5f), 1.5f);
    EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
    // Reading with a default doesn't store that default.
    EXPECT_FALSE(PlayerPrefs::HasKey("missing"));

    PlayerPrefs::SetInt("k", 5);
    EXPECT_TRUE(PlayerPrefs::HasKey("k"));
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 5);
    // A value of another kind is not converted: the integer 5 read as a string gives the caller's
    // default.
    EXPECT_EQ(PlayerPrefs::GetString("k", "other kind"), "other kind");
    PlayerPrefs::SetString("k", "text");  // a key holds one value
    EXPECT_EQ(PlayerPrefs::GetInt("k", -1), -1);
    EXPECT_EQ(PlayerPrefs::GetString("k"), "text");

    PlayerPrefs::DeleteKey("k");
    EXPECT_FALSE(PlayerPrefs::HasKey("k"));
    PlayerPrefs::SetInt("a", 1);
    PlayerPrefs::SetFloat("b", 2);
    PlayerPrefs::DeleteAll();
    EXPECT_FALSE(PlayerPrefs::HasKey("a"));
    EXPECT_FALSE(PlayerPrefs::HasKey("b"));
}

TEST_F(PlayerPrefsTest, SurvivesARestart) {
    // The values are ones a text format loses easily: the lowest 32-bit integer, a float with no
    // exact decimal form, an infinity, which JSON has no number for, and text that needs escaping.
    PlayerPrefs::SetInt("int", std::numeric_limits<std::int32_t>::min());
    PlayerPrefs::SetFloat("float", 0.1f);
    PlayerPrefs::SetFloat("inf", -std::numeric_limits<float>::infinity());
    PlayerPrefs::SetString("text", "quotes \" and\nlines, ünïcode");
    PlayerPrefs::SetString("", "empty key");
    PlayerPrefs::SetInt("gone", 1);
    PlayerPrefs::DeleteKey("gone");
    ASSERT_TRUE(PlayerPrefs::Save());
    EXPECT_TRUE(FileSystem::FileExists(PlayerPrefs::FilePath()));

    PlayerPrefs::SetInt("unsaved", 1);
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("int"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(PlayerPrefs::GetFloat("float"), 0.1f);
    EXPECT_EQ(PlayerPrefs::GetFloat("inf"), -std::numeric_limits<float>::infinity());
    EXPECT_EQ(PlayerPrefs::GetString("text"), "quotes \" and\nlines, ünïcode");
    EXPECT_EQ(PlayerPrefs::GetString(""), "empty key");
    EXPECT_FALSE(PlayerPrefs::HasKey("gone"));
    EXPECT_FALSE(PlayerPrefs::HasKey("unsaved"));
}

TEST_F(PlayerPrefsTest, QuittingSavesTheStore) {
    PlayerPrefs::SetInt("level", 12);
    // Nothing here calls Save, so the value outlives the Reload only because raising the event
    // saves the store.
    Application::quitting.Raise();
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("level"), 12);
}

// A save torn at any step (a crash) or failing at any step keeps the last saved store.
TEST_F(PlayerPrefsTest, SurvivesATornSaveAtEveryStep) {
    PlayerPrefs::SetInt("coins", 100);
    PlayerPrefs::SetString("name", std::string(100000, 'a'));  // more than one write chunk
    ASSERT_TRUE(PlayerPrefs::Save());

    std::size_t steps = 0;
    {
        // Counts the file steps of one successful save, then saves 100 again so that the loop
        // below starts from known content. The count is read before that second save can add to
        // it.
        PlayerPrefs::SetInt("coins", 1);
        FileFaultInjector count;
        ASSERT_TRUE(PlayerPrefs::Save());
        steps = count.StepCount();
        PlayerPrefs::SetInt("coins", 100);
        ASSERT_TRUE(PlayerPrefs::Save());
    }
    ASSERT_GE(steps, 6u);

    for (FaultAction action : {FaultAction::Cut, FaultAction::Fail}) {
        for (std::size_t at = 0; at < steps; ++at) {
            SCOPED_TRACE(at);
            PlayerPrefs::SetInt("coins", 200);
            PlayerPrefs::SetString("name", std::string(100000, 'b'));
            bool saved = true;
            std::vector<FileOp> ops;
            {
                ConsoleCapture capture;
                FileFaultInjector inject(at, action);
                saved = PlayerPrefs::Save();
                // The steps are copied out while the injector still exists, as the check below
                // needs to know which step was hit.
                ops = inject.Steps();
                EXPECT_FALSE(saved);
                EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
            }
            PlayerPrefs::Reload();  // what the next start reads
            // Syncing the directory comes after the rename, so a fault there finds the new file
            // already in place: Save reports failure, yet the next start reads 200 and the b's. A
            // fault at any other step leaves 100 and the a's.
            const bool replaced = ops.at(at).step == FileStep::FsyncDir;
            EXPECT_EQ(PlayerPrefs::GetInt("coins"), replaced ? 200 : 100);
            EXPECT_EQ(PlayerPrefs::GetString("name"), std::string(100000, replaced ? 'b' : 'a'));
            // Restores the saved baseline, or the next round couldn't tell an old store from a new
            // one.
            PlayerPrefs::SetInt("coins", 100);
            PlayerPrefs::SetString("name", std::string(100000, 'a'));
            ASSERT_TRUE(PlayerPrefs::Save());
        }
    }
}

TEST_F(PlayerPrefsTest, FailedSaveKeepsValuesForTheNextTry) {
    PlayerPrefs::SetInt("k", 3);
    {
        ConsoleCapture capture;
        // Only the rename fails; the steps before it go through as usual.
        ScopedFileFaultHook fail([](const FileOp& op) {
            return op.step == FileStep::Rename ? FaultAction::Fail : FaultAction::Proceed;
        });
        EXPECT_FALSE(PlayerPrefs::Save());
    }
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 3);
    EXPECT_TRUE(PlayerPrefs::Save());
    PlayerPrefs::Reload();
    EXPECT_EQ(PlayerPrefs::GetInt("k"), 3);
}

TEST_F(PlayerPrefsTest, UnreadableFileIsSetAsideNotOverwritten) {
    // The texts fail at different stages: syntax, the type of the root, the type of a value, the
    // version, and the range of an integer (4294967296 is 2^32, too large for 32 bits).
    const char* bad[] = {"{not json", "[1,2]", R"({"version":1,"int":{"a":"x"}})", R"({"version":9})",
                         R"({"version":1,"int":{"a":4294967296}})", ""};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        FileSystem::CreateDirectories(dir_ / "data");
        FileSystem::WriteAllText(PlayerPrefs::FilePath(), text);
        PlayerPrefs::Reload();
        // The capture starts after Reload and still sees the error, so the file is read at the
        // first access and not by Reload itself.
        ConsoleCapture capture;
        EXPECT_EQ(PlayerPrefs::GetInt("a", -1), -1);
        EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
        EXPECT_EQ(FileSystem::ReadAllText(PlayerPrefs::FilePath() + ".corrupt"), text);
        PlayerPrefs::SetInt("a", 2);
        EXPECT_TRUE(PlayerPrefs::Save());
        // The save writes a new store file and must leave the copy set aside as it was.
        EXPECT_EQ(FileSystem::ReadAllText(PlayerPrefs::FilePath() + ".corrupt"), text);
    }
}
