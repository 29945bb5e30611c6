#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "game/app/audio_manager.h"
#include "game/app/vibration_manager.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/placeholder_sounds.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {

using Kinet::Host;

// Sound on a host whose frames are 10 ms, with a clip folder of chosen lengths.
class Sound : public AppTest::Fixture {
protected:
    void SetUp() override {
        options_.fixedDeltaTime = 0.01;
        AppTest::Fixture::SetUp();
        Kinet::AudioOptions audio;
        audio.headless = true;
        Kinet::Audio::Open(audio);
        previousRoot_ = Kinet::Assets::Root();
        root_ = Path("assets");
        int ms = 200;
        for (const auto& name : AudioManager::PreloadNames()) {
            WriteClip(name, name == "se_cc_win" ? 1500 : ms);
            ms += 10;
        }
        WriteClip("se_long", 5000);
        // The catalogue maps each sound's address to its WAV file, as in the shipped assets.
        nlohmann::json entries = nlohmann::json::array();
        for (const auto& clip : clips_)
            entries.push_back({{"address", "Audio/" + clip + ".ogg"}, {"file", "Audio/" + clip + ".wav"}});
        Kinet::FileSystem::WriteAllText(root_ + "/catalog.json", nlohmann::json{{"entries", entries}}.dump());
        Kinet::Assets::SetRoot(root_);
        Kinet::Trace::Reset();
        Kinet::Trace::Enable("audio");
        Kinet::Trace::SetSink([this](const std::string& line) { lines_.push_back(line); });
    }
    void TearDown() override {
        Kinet::Trace::Reset();
        Kinet::Assets::SetRoot(previousRoot_);
        AppTest::Fixture::TearDown();
        Kinet::Audio::Close();
    }
    void WriteClip(const std::string& name, int ms) {
        std::filesystem::create_directories(std::filesystem::path(root_) / "Audio");
        Kinet::FileSystem::WriteAllBytes(root_ + "/Audio/" + name + ".wav",
                                         Kinet::PlaceholderWav({name, ms, 440, false}));
        clips_.push_back(name);
    }
    AudioManager& Manager(bool soundOn = true) {
        DataManager::Instance().Init();
        DataManager::Instance().SettingData().SoundEnabled = soundOn;
        AudioManager::RegisterTypes();
        auto* templ = Kinet::GameObject::Create("AudioObject");
        templ->AddComponent<Kinet::AudioSource>();
        templ->AddComponent<AudioObject>();
        templ->SetActive(false);
        auto* object = Kinet::GameObject::Create("AudioManager");
        auto* manager = object->AddComponent<AudioManager>();
        manager->AudioObjectTemplate.object = templ;
        manager->Init();
        return *manager;
    }
    int Count(const std::string& line) const {
        return static_cast<int>(std::count(lines_.begin(), lines_.end(), line));
    }
    // The frame (counted from now) at which `fired` first holds.
    template <typename F>
    int FramesUntil(F fired, int limit = 1000) {
        for (int frame = 1; frame <= limit; ++frame) {
            Host::RunFrames(1);
            if (fired()) return frame;
        }
        return -1;
    }

    std::string root_, previousRoot_;
    std::vector<std::string> clips_;
    std::vector<std::string> lines_;
};

TEST_F(Sound, OffMeansNoPlayAndNoCallback) {
    AudioManager& audio = Manager(false);
    int called = 0;
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++called; });
    Host::RunFrames(300);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(audio.Playing("se_cc_win"), 0u);
    EXPECT_TRUE(lines_.empty());
}

TEST_F(Sound, AClipOfOneAndAHalfSecondsEndsAtOnePointSix) {
    AudioManager& audio = Manager();
    int called = 0;
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++called; });
    const int frames = FramesUntil([&] { return called > 0; });
    EXPECT_EQ(frames, 160);
    Host::RunFrames(200);
    EXPECT_EQ(called, 1);
    EXPECT_EQ(audio.Playing("se_cc_win"), 0u);
    EXPECT_EQ(Count("audio: play se_cc_win"), 1);
    EXPECT_EQ(Count("audio: end se_cc_win t=1.60"), 1);
}

TEST_F(Sound, PlayTimeCountsUnscaledTime) {
    AudioManager& audio = Manager();
    Kinet::Time::SetTimeScale(0.0f);
    int called = 0;
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++called; });
    EXPECT_EQ(FramesUntil([&] { return called > 0; }), 160);
    Kinet::Time::SetTimeScale(1.0f);
}

TEST_F(Sound, ForceUniqueTwiceCallsOnlyTheSecondAtItsEnd) {
    AudioManager& audio = Manager();
    int first = 0, second = 0;
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++first; }, true);
    Host::RunFrames(50);
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++second; }, true);
    EXPECT_EQ(FramesUntil([&] { return second > 0; }), 160);
    Host::RunFrames(300);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    EXPECT_EQ(Count("audio: play se_cc_win"), 2);
    EXPECT_EQ(Count("audio: cut se_cc_win"), 1);
    EXPECT_EQ(Count("audio: end se_cc_win t=1.60"), 1);
}

TEST_F(Sound, SwitchingOffCutsEveryOneShotWithoutCallbacks) {
    AudioManager& audio = Manager();
    int called = 0;
    for (const char* name : {"se_cc_win", "se_cc_fail", "se_item_unlock"})
        audio.PlaySound(name, [&](AudioObject*) { ++called; });
    Host::RunFrames(5);
    audio.EnableAudio(false);
    EXPECT_FALSE(DataManager::Instance().SettingData().SoundEnabled);
    Host::RunFrames(300);
    EXPECT_EQ(called, 0);
    EXPECT_EQ(Count("audio: cut se_cc_win") + Count("audio: cut se_cc_fail") + Count("audio: cut se_item_unlock"), 3);
    audio.PlaySound("se_cc_win", [&](AudioObject*) { ++called; });
    Host::RunFrames(300);
    EXPECT_EQ(called, 0);
}

TEST_F(Sound, SixEndingAtOnceLeaveFiveIdle) {
    AudioManager& audio = Manager();
    // The background object is taken from the pool too and never returned.
    int ended = 0;
    for (int i = 0; i < 6; ++i) audio.PlaySound("se_cc_win", [&](AudioObject*) { ++ended; }, false);
    EXPECT_EQ(audio.Playing("se_cc_win"), 6u);
    Host::RunFrames(200);
    EXPECT_EQ(ended, 6);
    EXPECT_EQ(audio.IdleObjects(), 5u);
    Host::RunFrames(1);
    EXPECT_EQ(Kinet::Object::FindObjectsOfType<AudioObject>(true).size(), 1u + 5u + 1u);  // template, idle, background
}

TEST_F(Sound, TheSameNameAndAnotherPlayedFromAnEndCallbackBothPlayToTheirEnd) {
    AudioManager& audio = Manager();
    int again = 0, other = 0;
    audio.PlaySound("se_cc_fail", [&](AudioObject*) {
        audio.PlaySound("se_cc_fail", [&](AudioObject*) { ++again; }, true);
        audio.PlaySound("se_item_unlock", [&](AudioObject*) { ++other; }, true);
    });
    Host::RunFrames(2000);
    EXPECT_EQ(again, 1);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(Count("audio: cut se_item_unlock"), 0);
}

TEST_F(Sound, AMissingClipWarnsOnceAndPlaysNothing) {
    AudioManager& audio = Manager();
    Kinet::ConsoleCapture console;
    audio.PlaySound("se_missing");
    audio.PlaySound("se_missing");
    Host::RunFrames(5);
    EXPECT_EQ(console.Count("AudioManager: no clip at Audio/se_missing.ogg"), 1u);
    EXPECT_EQ(Count("audio: play se_missing"), 0);
}

TEST_F(Sound, BackgroundMusic) {
    AudioManager& audio = Manager();
    audio.PlayBackgroundMusic("se_meta_story_bgm", 0.5f);
    ASSERT_TRUE(audio.BackgroundObject()->Source()->isPlaying());
    EXPECT_EQ(audio.BackgroundObject()->Source()->priority(), 255);
    audio.PlayBackgroundMusic("se_meta_story_bgm", 0.9f);
    EXPECT_FLOAT_EQ(audio.BackgroundObject()->Source()->volume(), 0.5f);
    audio.EnableAudio(false);
    EXPECT_FALSE(audio.BackgroundObject()->Source()->isPlaying());
    audio.EnableAudio(true);
    EXPECT_TRUE(audio.BackgroundObject()->Source()->isPlaying());
    audio.StopBackgroundMusic();
    EXPECT_FALSE(audio.BackgroundObject()->Source()->isPlaying());
    audio.EnableAudio(false);
    audio.EnableAudio(true);  // no stored name: nothing resumes
    EXPECT_FALSE(audio.BackgroundObject()->Source()->isPlaying());
}

TEST_F(Sound, MusicAskedForWhileOffStartsLoopedWhenSwitchedOn) {
    AudioManager& audio = Manager(false);
    audio.PlayBackgroundMusic("se_meta_story_bgm", 0.4f);
    EXPECT_FALSE(audio.BackgroundObject()->Source()->isPlaying());
    audio.EnableAudio(true);
    Kinet::AudioSource* source = audio.BackgroundObject()->Source();
    EXPECT_TRUE(source->isPlaying());
    EXPECT_TRUE(source->loop());
    EXPECT_FLOAT_EQ(source->volume(), 0.4f);
    Host::RunFrames(1200);  // past the clip's length: it loops
    EXPECT_TRUE(source->isPlaying());
}

// ---- haptics ----

class Haptics : public AppTest::Fixture {
protected:
    void SetUp() override {
        AppTest::Fixture::SetUp();
        Kinet::Java::Bridge::Reset();
        Kinet::Java::Bridge::Define(Terravel::Kits::kVibrateClientClass)
            .Static("VibratePredefined", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return true; })
            .Static("HapticFeedback", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return true; })
            .Static("Cancel", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return {}; });
        VibrationManager::Instance().Deinit();
        DataManager::Instance().Init();
        Kinet::Java::Bridge::ClearCallLog();
    }
    void TearDown() override {
        VibrationManager::Instance().Deinit();
        Kinet::Java::Bridge::Reset();
        AppTest::Fixture::TearDown();
    }
    std::size_t Calls(const std::string& method) const {
        std::size_t n = 0;
        for (const auto& call : Kinet::Java::Bridge::CallLog())
            if (call.method == method) ++n;
        return n;
    }
};

TEST_F(Haptics, OffSendsNoPulseButCancelAlwaysPasses) {
    DataManager::Instance().SettingData().VibrationEnabled = false;
    VibrationManager& haptics = VibrationManager::Instance();
    haptics.Init();
    haptics.Vibrate(VibrationManager::HapticMode::Heavy);
    EXPECT_EQ(Calls("HapticFeedback") + Calls("VibratePredefined"), 0u);
    haptics.Cancel();
    EXPECT_EQ(Calls("Cancel"), 1u);
    std::vector<std::string> lines;
    Kinet::Trace::Enable("haptic");
    Kinet::Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    haptics.EnableVibration(true);
    haptics.Vibrate(VibrationManager::HapticMode::Heavy);
    haptics.Vibrate(VibrationManager::HapticMode::Heavier);
    haptics.Cancel();
    Kinet::Trace::Reset();
    EXPECT_GE(Calls("HapticFeedback"), 1u);
    EXPECT_EQ(lines, (std::vector<std::string>{"haptic: Heavy", "haptic: Heavier", "haptic: cancel"}));
}

TEST_F(Haptics, EnablingWithTheCurrentValueSavesNothing) {
    VibrationManager& haptics = VibrationManager::Instance();
    haptics.Init();
    ASSERT_TRUE(haptics.IsEnabled());
    ArchiveTest::Settle();
    const bool existed = std::filesystem::exists(File(SettingData::Key));
    haptics.EnableVibration(true);
    ArchiveTest::Settle();
    EXPECT_EQ(std::filesystem::exists(File(SettingData::Key)), existed);
    haptics.EnableVibration(false);
    ArchiveTest::Settle();
    EXPECT_TRUE(std::filesystem::exists(File(SettingData::Key)));
    EXPECT_FALSE(DataManager::Instance().SettingData().VibrationEnabled);
}

}  // namespace
