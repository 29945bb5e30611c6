#pragma once
// Sound: clips decoded by SDL2_mixer, and audio sources whose state follows the host clock.
// The mixer only makes a source heard, so a source plays, loops, pauses and ends on the
// virtual clock exactly as on the real one. 32 mixer channels; with all of them busy a new
// source silences the playing one with the highest priority number above its own (it plays on
// unheard). Headless runs use SDL's "dummy" audio driver, as does, with one warning, a machine
// without a sound device. An application pause pauses every source and channel.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinet/objects.h"

struct Mix_Chunk;

namespace Kinet {

class AudioClip {
public:
    ~AudioClip();
    AudioClip(const AudioClip&) = delete;
    AudioClip& operator=(const AudioClip&) = delete;

    const std::string& name() const { return name_; }
    // Seconds, from the sound's own sample count and rate.
    float length() const { return length_; }
    std::int64_t lengthMicros() const { return lengthMicros_; }

    // Decodes a sound file's bytes (needs an open mixer); none, with a warning, when they are
    // no sound the mixer reads.
    static std::shared_ptr<AudioClip> Decode(const std::vector<std::uint8_t>& bytes,
                                             std::string name);
    // The asset type's loader (Assets::LoadAsset<AudioClip> once Audio::Open registered it): a
    // missing or undecodable clip throws AssetError, which the typed load reports as one line
    // and a failed handle; nothing stops.
    static std::shared_ptr<AudioClip> LoadFromAssets(const std::string& address);

    Mix_Chunk* chunk() const { return chunk_; }

private:
    AudioClip() = default;
    static std::shared_ptr<AudioClip> DecodeOrExplain(const std::vector<std::uint8_t>& bytes,
                                                      std::string name, std::string* why);
    std::string name_;
    float length_ = 0.0f;
    std::int64_t lengthMicros_ = 0;
    Mix_Chunk* chunk_ = nullptr;
};

struct AudioOptions {
    bool headless = false;
    int channels = 32;
};

class Audio {
public:
    // Opens the mixer, registers AudioClip as an asset type ("AudioClip", .ogg and .wav) and
    // hooks the sources into the host (their end at each frame, the application's pause).
    // Never fails the game: without any driver, sources stay silent.
    static void Open(const AudioOptions& options = {});
    static void Close();
    static bool IsOpen();
    static std::string DriverName();
    static int ChannelCount();
    // Sources that hold a channel now.
    static int ChannelsInUse();
};

class AudioSource : public Component {
public:
    ~AudioSource() override;

    const std::shared_ptr<AudioClip>& clip() const { return clip_; }
    void SetClip(std::shared_ptr<AudioClip> clip);
    bool loop() const { return loop_; }
    void SetLoop(bool loop) { loop_ = loop; }
    float volume() const { return volume_; }
    void SetVolume(float volume);
    // 0 (most important) to 256.
    int priority() const { return priority_; }
    void SetPriority(int priority);
    bool playOnAwake() const { return playOnAwake_; }
    void SetPlayOnAwake(bool play) { playOnAwake_ = play; }

    // From the start; restarts a playing source.
    void Play();
    void Pause();
    void UnPause();
    void Stop();
    bool isPlaying() const;
    // Seconds into the clip (within one loop).
    float time() const;
    // Whether the mixer makes it heard (it holds a channel).
    bool isAudible() const { return channel_ >= 0; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend class Audio;
    friend struct AudioAccess;
    enum class State { Stopped, Playing, Paused };
    std::int64_t Elapsed() const;
    bool Running() const;
    void Finish(bool trace);
    void ReleaseChannel();

    std::shared_ptr<AudioClip> clip_;
    bool loop_ = false;
    float volume_ = 1.0f;
    int priority_ = 128;
    bool playOnAwake_ = false;
    State state_ = State::Stopped;
    std::int64_t elapsed_ = 0;       // played before runningSince_
    std::int64_t runningSince_ = 0;  // host clock when it last started running
    int channel_ = -1;
    bool registered_ = false;
};

}  // namespace Kinet
