/*
 * Checks audio playback, clip loading and the generated placeholder sounds without a sound device.
 * Most tests run on a fixture that opens the dummy driver, decodes generated WAV bytes into clips
 * and attaches them to sources. Playback then advances as the host runs frames on its virtual
 * clock, so positions and stop frames can be compared with exact or closely bounded values.
 * Derived fixtures change the frame step or channel count in their constructors, which run before
 * SetUp reads them.
 */
#include "kinet/audio.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/placeholder_sounds.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace Kinet {
namespace {

PlaceholderSound Tone(int ms) { return {"tone", ms, 440, false}; }

class AudioTest : public HostFixture {
protected:
    void SetUp() override {
        HostFixture::SetUp();
        AudioOptions options;
        options.headless = true;
        options.channels = channels_;
        Audio::Open(options);
        // A fatal failure here keeps the test body from running, so no test goes on with another
        // driver.
        ASSERT_EQ(Audio::DriverName(), "dummy");
    }
    void TearDown() override {
        HostFixture::TearDown();
        Audio::Close();
    }
    // The bytes are WAV even though the default name ends in .ogg; the name serves as a label that
    // later shows up in trace and console lines.
    std::shared_ptr<AudioClip> Clip(int ms, std::string name = "Audio/tone.ogg") {
        return AudioClip::Decode(PlaceholderWav(Tone(ms)), std::move(name));
    }
    AudioSource* Source(std::shared_ptr<AudioClip> clip, int priority = 128) {
        auto* object = GameObject::Create("source");
        auto* source = object->AddComponent<AudioSource>();
        source->SetClip(std::move(clip));
        source->SetPriority(priority);
        return source;
    }

    // Read once, in SetUp, when audio opens; changing it in a test body has no effect on the open
    // channels.
    int channels_ = 32;
};

class CentisecondFrames : public AudioTest {
protected:
    // Steps of 0.01 s make frame counts read as hundredths of a second.
    CentisecondFrames() { options_.fixedDeltaTime = 0.01; }
};

TEST_F(CentisecondFrames, AClipPlaysForItsLengthOnTheVirtualClock) {
    auto clip = Clip(1500);
    ASSERT_TRUE(clip);
    EXPECT_FLOAT_EQ(clip->length(), 1.5f);
    AudioSource* source = Source(clip);
    source->Play();
    // 149 frames reach 1.49 s, just short of the 1.5 s clip. Two more pass the end at 1.51 s, so
    // the test does not depend on rounding at exactly 1.50.
    Host::RunFrames(149);
    EXPECT_TRUE(source->isPlaying());
    EXPECT_FLOAT_EQ(source->time(), 1.49f);
    Host::RunFrames(2);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_EQ(Audio::ChannelsInUse(), 0);
}

TEST_F(AudioTest, LoopWrapsAndPauseKeepsTime) {
    AudioSource* source = Source(Clip(500));
    source->SetLoop(true);
    source->Play();
    Host::RunFor(1.2);
    EXPECT_TRUE(source->isPlaying());
    // 1.2 s into a 0.5 s loop is two full passes plus 0.2 s. The tolerance allows for the frame
    // step.
    EXPECT_NEAR(source->time(), 0.2, 0.02);
    source->Pause();
    float kept = source->time();
    Host::RunFor(3.0);
    EXPECT_FALSE(source->isPlaying());
    EXPECT_FLOAT_EQ(source->time(), kept);
    source->UnPause();
    EXPECT_TRUE(source->isPlaying());
    // The application's pause holds every source too.
    Host::SetPaused(true);
    // No frame has run since UnPause, so the position must still equal the value kept from the
    // first pause, though the source itself is no longer paused.
    Host::RunFor(2.0);
    EXPECT_FLOAT_EQ(source->time(), kept);
    Host::SetPaused(false);
    Host::RunFor(0.1);
    EXPECT_NEAR(source->time(), kept + 0.1, 0.02);
    source->Stop();
    EXPECT_FALSE(source->isPlaying());
    // Stop rewinds to the start, whereas Pause kept the position.
    EXPECT_EQ(source->time(), 0.0f);
}

class TwoChannels : public AudioTest {
protected:
    TwoChannels() { channels_ = 2; }
};

// A larger priority number means less important. The sources at 200 and 250 fill both channels,
// then the one at 10 takes the channel of the one at 250. The last, at 256, finds 10 and 200
// playing, neither less important than itself, so it starts silenced but still counts as playing.
TEST_F(TwoChannels, ANewSourceSilencesTheLeastImportantOneAboveItsOwnPriority) {
    auto clip = Clip(1000);
    AudioSource* low = Source(clip, 200);
    AudioSource* lower = Source(clip, 250);
    AudioSource* important = Source(clip, 10);
    AudioSource* unimportant = Source(clip, 256);
    low->Play();
    lower->Play();
    important->Play();
    EXPECT_TRUE(important->isAudible());
    EXPECT_FALSE(lower->isAudible());
    EXPECT_TRUE(low->isAudible());
    EXPECT_TRUE(lower->isPlaying());  // silenced, not stopped
    unimportant->Play();
    EXPECT_FALSE(unimportant->isAudible());
    EXPECT_TRUE(unimportant->isPlaying());
    EXPECT_EQ(Audio::ChannelsInUse(), 2);
}

TEST_F(AudioTest, TraceLinesAndBadClips) {
    std::vector<std::string> lines;
    Trace::Reset();
    Trace::SetSink([&](const std::string& line) { lines.push_back(line); });
    Trace::Enable("audiosrc");
    Host::RunFrames(60);
    AudioSource* source = Source(Clip(200, "Audio/se_icon_click.ogg"));
    Host::AddFrameCallback(FramePhase::Update, [source] {
        // The callback runs on every update, so the frame check makes Play happen once, at a known
        // frame after the 60 already run.
        if (Time::frameCount() == 61) source->Play();
    });
    Host::RunFrames(20);
    Trace::Reset();
    // The stop comes 12 frames after the play, which is the clip's 0.2 s at a sixtieth of a second
    // per frame.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "audiosrc: play Audio/se_icon_click.ogg length=0.200 frame=61",
                         "audiosrc: stop Audio/se_icon_click.ogg frame=73"}));
    ConsoleCapture capture;
    // Three bytes are too short to be any audio file. Decoding must give null and a console line
    // below error level, since sounds are optional.
    EXPECT_EQ(AudioClip::Decode({1, 2, 3}, "Audio/bad.ogg"), nullptr);
    EXPECT_TRUE(capture.Contains("AudioClip: cannot decode Audio/bad.ogg"));
    EXPECT_EQ(capture.CountOf(LogType::Error), 0u);
}

TEST_F(AudioTest, ClipsLoadThroughTypedAssetsAndAMissingOneIsANullClip) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    fs::path root = fs::temp_directory_path() / ("zorrin_audio_" + std::to_string(::getpid()));
    fs::create_directories(root / "Audio");
    {
        auto bytes = PlaceholderWav(Tone(300));
        std::ofstream(root / "Audio/a.wav", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        // Maps an .ogg address to a .wav file, so the load must go by the catalogue and the clip
        // must still be named after its address. The second entry names a file that is never
        // written.
        std::ofstream(root / "catalog.json")
            << R"({"entries": [{"address": "Audio/a.ogg", "file": "Audio/a.wav"},
                               {"address": "Audio/gone.ogg", "file": "Audio/gone.wav"}]})";
    }
    Assets::SetRoot(root.string());
    {
        auto handle = Assets::LoadAsset<AudioClip>("Audio/a.ogg");
        ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded);
        ASSERT_TRUE(handle.Result());
        EXPECT_FLOAT_EQ(handle.Result()->length(), 0.3f);
        EXPECT_EQ(handle.Result()->name(), "Audio/a.ogg");
        // A missing clip is one warning and a failed handle; nothing throws.
        ConsoleCapture capture;
        auto missing = Assets::LoadAsset<AudioClip>("Audio/gone.ogg");
        EXPECT_EQ(missing.Status(), AsyncOperationStatus::Failed);
        // The total and the per-level counts together prove that the single line is the warning
        // and nothing else was logged.
        EXPECT_EQ(capture.Lines().size(), 1u);
        EXPECT_EQ(capture.CountOf(LogType::Warning), 1u);
        EXPECT_EQ(capture.CountOf(LogType::Error), 0u);
        // Both handles are released, the failed one too, because a failed load stays valid until
        // then. This comes before the unload, which keeps instances that are still held.
        handle.Release();
        missing.Release();
    }
    Assets::UnloadUnusedAssets();
    // Setting the root drops the catalogue read from the temporary folder before that folder is
    // deleted.
    Assets::SetRoot("");
    fs::remove_all(root);
}

// Needs no fixture, because the list and the WAV bytes are computed without the host or an open
// audio driver.
TEST(PlaceholderSounds, TheSameBytesEveryTimeAndTheGamesNames) {
    const auto& sounds = PlaceholderSounds();
    ASSERT_EQ(sounds.size(), 26u);
    EXPECT_EQ(sounds.front().name, "se_icon_click");
    EXPECT_EQ(sounds.front().milliseconds, 200);
    std::set<int> lengths;
    for (const auto& sound : sounds) {
        SCOPED_TRACE(sound.name);
        // Distinct lengths let a clip be recognised by its duration alone; insert reports false
        // for a repeat.
        EXPECT_TRUE(lengths.insert(sound.milliseconds).second) << "two clips of one length";
        auto first = PlaceholderWav(sound);
        EXPECT_EQ(first, PlaceholderWav(sound));
        // Dividing before doubling mirrors the generator's rounding: 110 ms is 2425 whole samples,
        // so 4850 data bytes and 4894 in all. Doubling first would give 4851.
        EXPECT_EQ(first.size(), 44u + 22050u * sound.milliseconds / 1000 * 2);
        // The prefix matches both music entries, including the one ending in _2; the other entries
        // must be short effects.
        if (sound.name.starts_with("se_meta_story_bgm"))
            EXPECT_TRUE(sound.milliseconds == 8000 || sound.milliseconds == 8500);
        else
            EXPECT_TRUE(sound.milliseconds >= 100 && sound.milliseconds <= 600);
    }
}

}  // namespace
}  // namespace Kinet
