#pragma once
// The game's sounds: one-shots by name on pooled audio objects, and one looping background
// music, all under the player's sound setting. Play time counts unscaled time, so sounds end
// on time while the game is paused (time scale 0). Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/app/base/mono_singleton.h"
#include "kinet/assets.h"
#include "kinet/audio.h"
#include "kinet/object_pool.h"
#include "kinet/serialized.h"

class AudioObject;
class AudioManager;

using AudioCallback = std::function<void(AudioObject*)>;

// A pooled object's one audio source, and when its clip has ended.
class AudioObject : public Kinet::Component {
public:
    static constexpr float _delay = 0.1f;

    void Reset();
    void SetClip(std::shared_ptr<Kinet::AudioClip> clip);
    void Play(bool loop, AudioCallback callback, float volume);
    void Pause();
    void UnPause();
    void Stop();
    void SetPriority(int priority);
    void SetVolume(float volume);

    Kinet::AudioSource* Source() const { return _audioSource; }
    float PlayTime() const { return _playTime; }
    float Length() const { return _length; }
    bool IsLooping() const { return _loop; }
    bool IsPaused() const { return _isPaused; }
    bool IsStopped() const { return _isStopped; }
    // Which play the object is on: an end handler ends only its own play.
    std::uint64_t PlayId() const { return _playId; }
    // Whether the source has ever been started since the last Reset.
    bool HasPlayed() const { return _hasPlayed; }

protected:
    void Awake() override;
    void Update() override;

private:
    Kinet::AudioSource* _audioSource = nullptr;
    AudioCallback _callbackOnPlayEnd;
    float _playTime = 0.0f;
    bool _loop = false;
    float _length = 0.0f;
    std::int64_t _playMicros = 0;
    std::int64_t _lengthMicros = 0;
    bool _isPaused = false;
    bool _isStopped = false;
    bool _hasPlayed = false;
    std::uint64_t _playId = 0;
};

class AudioManager : public MonoSingleton<AudioManager> {
public:
    // The 26 sounds loaded at start-up, in load order.
    static const std::vector<std::string>& PreloadNames();
    // The asset address of a sound ("Audio/<name>.ogg").
    static std::string Address(const std::string& name);

    // Registers AudioSource, AudioObject and AudioManager for assets and copies (once).
    static void RegisterTypes();

    // The template of a pooled audio object (carrying AudioSource and AudioObject): the asset's
    // field "AudioObject".
    Kinet::Template AudioObjectTemplate;

    void Init();
    void PlaySound(const std::string& name, AudioCallback callback = {}, bool forceUnique = true);
    void PlayBackgroundMusic(const std::string& name, float volume);
    void SetBackgroundMusic(float volume);
    void PauseBackgroundMusic();
    void UnPauseBackgroundMusic();
    void StopBackgroundMusic();
    void EnableAudio(bool on);
    bool IsEnabled() const { return _isEnabled; }

    std::shared_ptr<Kinet::AudioClip> LoadAudioClip(const std::string& name);
    Kinet::AssetHandle<std::shared_ptr<Kinet::AudioClip>> LoadAudioClipAsync(const std::string& name);

    // For tests and diagnostics.
    std::size_t IdleObjects() const { return _audioPool ? _audioPool->CountInactive() : 0; }
    std::size_t Playing(const std::string& name) const;
    AudioObject* BackgroundObject() const { return _backgroundAudioObject; }
    const std::string& BackgroundMusic() const { return _backgroundMusic; }

protected:
    void OnDestroy() override;

private:
    void OnAudioPlayEnd(AudioObject* object, std::uint64_t playId, const std::string& name);
    void Cut(AudioObject* object, const std::string& name);

    Kinet::GameObject* _audioRoot = nullptr;
    std::map<std::string, Kinet::AssetHandle<std::shared_ptr<Kinet::AudioClip>>> _audioClips;
    std::unique_ptr<Kinet::ObjectPool<AudioObject*>> _audioPool;
    std::string _backgroundMusic;
    float _backgroundVolume = 1.0f;
    AudioObject* _backgroundAudioObject = nullptr;
    std::map<std::string, std::vector<AudioObject*>> _audioObjects;
    bool _isEnabled = true;
    std::set<std::string> _warnedMissing;
    std::map<AudioObject*, std::int64_t> _startedAt;  // unscaled micros at each play's start
};
