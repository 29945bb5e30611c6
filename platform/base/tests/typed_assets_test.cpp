/*
 * Checks typed asset loading through Assets handles and Resources pointers, using small files in a
 * temporary root. The fixture registers a loader for Note, which counts its runs, and one for
 * Chain, which loads another asset while it is itself being loaded. Handles share one instance
 * until the last is released, while Resources keeps an asset cached until UnloadUnusedAssets finds
 * that nobody else holds it.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "temp_dir.h"

using namespace Kinet;
using KinetTest::TempDir;

namespace {

struct Note {
    std::string text;
};

struct Chain {
    std::shared_ptr<Chain> next;
};

int notesMade = 0;

class TypedAssetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = dir_ / "assets";
        std::filesystem::create_directories(root_ + "/Resources/Notes");
        FileSystem::WriteAllText(root_ + "/a.note", "alpha");
        FileSystem::WriteAllText(root_ + "/Resources/Notes/b.note", "beta");
        FileSystem::WriteAllText(root_ + "/Resources/Notes/c.txt", "gamma");
        // The file's content is its own address, so loading it asks for the same asset again
        // before the first load has finished.
        FileSystem::WriteAllText(root_ + "/self.chain", "self.chain");
        Assets::SetRoot(root_);
        Assets::RegisterType<Note>("Note", {".note"}, [](const std::string& address) {
            ++notesMade;
            return std::make_shared<Note>(Note{Assets::LoadText(address)});
        });
        Assets::RegisterType<Chain>("Chain", {".chain"}, [](const std::string& address) {
            auto chain = std::make_shared<Chain>();
            chain->next = Assets::LoadCached<Chain>(Assets::LoadText(address));
            return chain;
        });
        // Drops assets cached by earlier tests, and the counter is global, so both are reset
        // before each test starts.
        Assets::UnloadUnusedAssets();
        notesMade = 0;
    }
    void TearDown() override {
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
    }

    TempDir dir_;
    std::string root_;
};

TEST_F(TypedAssetsTest, OneSharedInstancePerAddressWhileHeldAndANewOneAfterRelease) {
    auto first = Assets::LoadAsset<Note>("a.note");
    auto second = Assets::LoadAsset<Note>("a.note");
    ASSERT_EQ(first.Status(), AsyncOperationStatus::Succeeded);
    EXPECT_EQ(first.Result()->text, "alpha");
    EXPECT_EQ(first.Result().get(), second.Result().get());
    EXPECT_EQ(notesMade, 1);
    // A weak pointer watches the object without keeping it alive, which a shared one would do.
    std::weak_ptr<Note> old = first.Result();
    first.Release();
    auto again = Assets::LoadAsset<Note>("a.note");
    // One release isn't enough to drop the object, because the second handle still holds it.
    EXPECT_EQ(again.Result().get(), second.Result().get());
    again.Release();
    second.Release();
    EXPECT_TRUE(old.expired());
    auto third = Assets::LoadAsset<Note>("a.note");
    // The earlier object is gone, so the loader has to run a second time.
    EXPECT_EQ(notesMade, 2);
    third.Release();
}

TEST_F(TypedAssetsTest, ResourcesAppendTheTypesExtensionAndStayUntilUnloadUnused) {
    auto note = Resources::Load<Note>("Notes/b");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->text, "beta");
    EXPECT_EQ(Resources::Load<Note>("Notes/b").get(), note.get());
    auto text = Resources::Load<TextAsset>("Notes/c");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), "gamma");

    EXPECT_EQ(Resources::UnloadUnusedAssets(), 0);  // both still held here
    text.reset();
    // After the reset only the cache still held the text, so one asset goes; the note stays
    // because it is held here.
    EXPECT_EQ(Resources::UnloadUnusedAssets(), 1);
    Note* kept = note.get();
    EXPECT_EQ(Resources::Load<Note>("Notes/b").get(), kept);
    // Repeated loads and the unload never ran the Note loader again.
    EXPECT_EQ(notesMade, 1);

    ConsoleCapture capture;
    EXPECT_EQ(Resources::Load<Note>("Notes/missing"), nullptr);
    EXPECT_TRUE(capture.Contains("Resources: no Note at \"Resources/Notes/missing\""));
}

TEST_F(TypedAssetsTest, RefusedLoadsFailWithOneErrorLine) {
    struct Unregistered {};
    // Each row expects its own wording, so an address that leaves the root must be refused as such
    // and not just reported as missing.
    const struct {
        std::string address;
        std::string error;
    } cases[] = {
        {"../a.note", "refused"},
        {"missing.note", "no asset at address"},
        {"self.chain", "self.chain: refers to itself through other assets"},
    };
    for (const auto& c : cases) {
        ConsoleCapture capture;
        // The asset type is a template argument and can't come from the table, so the extension
        // chooses it. The variable named handle holds the status.
        auto handle = c.address.ends_with(".chain") ? Assets::LoadAsset<Chain>(c.address).Status()
                                                    : Assets::LoadAsset<Note>(c.address).Status();
        EXPECT_EQ(handle, AsyncOperationStatus::Failed) << c.address;
        // The self-referring chain fails inside a nested load, but the failure must still be
        // logged only once.
        EXPECT_EQ(capture.CountOf(LogType::Error), 1) << c.address;
        EXPECT_TRUE(capture.Contains(c.error)) << c.address;
    }
    ConsoleCapture capture;
    // The file exists and Note has a loader for it, so the requested type alone makes this fail.
    EXPECT_EQ(Assets::LoadAsset<Unregistered>("a.note").Status(), AsyncOperationStatus::Failed);
    EXPECT_TRUE(capture.Contains("no loader is registered for that type"));
}

}  // namespace
