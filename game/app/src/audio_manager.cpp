/*
 * Plays one-shot sounds on pooled AudioObjects and one looping background track on an object that
 * Init() takes from the same pool and keeps. A sound goes from PlaySound() to a cached clip, then
 * to an AudioObject whose Update() counts the time played and runs the end callback, which leads
 * to OnAudioPlayEnd() and back to the pool. _audioObjects lists the playing objects by sound name
 * and _startedAt holds their start times, so both must be kept in step with the pool. Init() has
 * to run first, because PlaySound() does nothing without a pool and the background methods need
 * their object.
 */
#include "game/app/audio_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "game/app/data_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace {
// Turns microseconds into seconds with two decimals for the trace, so 1234567 becomes "1.23".
std::string Seconds(std::int64_t micros) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(micros) / 1e6);
    return text;
}
std::string Volume(float volume) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(volume));
    return text;
}
}  // namespace

// ---- AudioObject ----

void AudioObject::Awake() { _audioSource = GetComponent<Kinet::AudioSource>(); }

// The pool runs this each time it hands an object out, so nothing from the last play carries over.
// _playId is left alone on purpose of the end check in PlaySound(): it must keep counting across
// reuses, or an old play could match a new one.
void AudioObject::Reset() {
    _callbackOnPlayEnd = {};
    _playTime = 0.0f;
    _playMicros = 0;
    _loop = false;
    _length = 0.0f;
    _lengthMicros = 0;
    _isPaused = false;
    _isStopped = false;
    _hasPlayed = false;
    if (_audioSource) {
        _audioSource->SetClip(nullptr);
        _audioSource->SetLoop(false);
        _audioSource->SetPlayOnAwake(false);
    }
}

void AudioObject::SetClip(std::shared_ptr<Kinet::AudioClip> clip) {
    if (clip) {
        _length = clip->length() + _delay;
        _lengthMicros = clip->lengthMicros() + static_cast<std::int64_t>(_delay * 1e6f + 0.5f);
    }
    if (_audioSource) _audioSource->SetClip(std::move(clip));
}

// Restarts the clock and raises _playId, which marks this run as different from earlier runs of
// the same object. The callback is for plays that end by themselves; Update() never calls it for a
// looped one.
void AudioObject::Play(bool loop, AudioCallback callback, float volume) {
    _isStopped = false;
    _loop = loop;
    _callbackOnPlayEnd = std::move(callback);
    _playTime = 0.0f;
    _playMicros = 0;
    ++_playId;
    _hasPlayed = true;
    if (_audioSource) {
        _audioSource->SetLoop(loop);
        _audioSource->Play();
        _audioSource->SetVolume(volume);
    }
}

void AudioObject::Pause() {
    _isPaused = true;
    if (_audioSource) _audioSource->Pause();
}

void AudioObject::UnPause() {
    _isPaused = false;
    if (_audioSource) _audioSource->UnPause();
}

void AudioObject::Stop() {
    _isStopped = true;
    // Dropping the callback means a stopped play never reports its end. The clip goes too, so
    // SetClip() is needed before the object can sound again.
    _callbackOnPlayEnd = {};
    if (_audioSource) {
        _audioSource->SetClip(nullptr);
        _audioSource->Stop();
    }
}

void AudioObject::SetPriority(int priority) {
    if (_audioSource) _audioSource->SetPriority(priority);
}

void AudioObject::SetVolume(float volume) {
    if (_audioSource) _audioSource->SetVolume(volume);
}

// Ends a play by elapsed time, not by asking the source whether it still sounds. Paused time isn't
// counted, and unscaled time is used so that a changed time scale doesn't shift the end. The
// callback stays set, so it runs again on later updates unless it stops or releases the object, as
// the one from PlaySound() does through OnAudioPlayEnd().
void AudioObject::Update() {
    if (_loop || _isPaused || _isStopped) return;
    // Counted in whole microseconds: float sums of frame times drift a frame late.
    _playMicros += std::llround(static_cast<double>(Kinet::Time::unscaledDeltaTime()) * 1e6);
    _playTime = static_cast<float>(_playMicros) / 1e6f;
    if (_playMicros >= _lengthMicros && _callbackOnPlayEnd) {
        // Called through a copy because the callback can lead to Stop(), which empties
        // _callbackOnPlayEnd while the function would still be running.
        AudioCallback callback = _callbackOnPlayEnd;
        callback(this);
    }
}

// ---- AudioManager ----

const std::vector<std::string>& AudioManager::PreloadNames() {
    static const std::vector<std::string> names = {
        "se_icon_click",
        "se_cc_cube_click_success1", "se_cc_cube_click_success2",
        "se_cc_cube_click_success3", "se_cc_cube_click_success4",
        "se_cc_cube_click_block1", "se_cc_cube_click_block2",
        "se_cc_coin_award_coin", "se_cc_coin_award_box", "se_cc_coin_receive",
        "se_cc_tools_use", "se_cc_win", "se_cc_fail",
        "se_cc_single_cube_in", "se_cc_multi_cube_in",
        "se_meta_story_grow_out", "se_meta_story_bgm", "se_item_unlock",
        "sc_cc_level_completed", "se_meta_story_bgm_2", "sc_main_page_block",
        "sc_combo_1", "sc_combo_2", "sc_combo_3", "sc_combo_4", "sc_combo_5",
    };
    return names;
}

void AudioManager::RegisterTypes() {
    // The static initialiser makes the registration run once, however often this is called.
    static const bool registered = [] {
        Kinet::Serialized<Kinet::AudioSource>("AudioSource");
        Kinet::Serialized<AudioObject>("AudioObject");
        Kinet::Serialized<AudioManager>("AudioManager").Field("AudioObject", &AudioManager::AudioObjectTemplate);
        return true;
    }();
    (void)registered;
}

// For example, "se_cc_win" becomes "Audio/se_cc_win.ogg".
std::string AudioManager::Address(const std::string& name) { return "Audio/" + name + ".ogg"; }

void AudioManager::Init() {
    _audioRoot = gameObject();
    _audioClips.clear();
    _audioObjects.clear();
    // The pool's factory holds a Ref instead of a bare this, so it can notice that the manager is
    // gone and return null.
    Kinet::Ref<AudioManager> self(this);
    // The four functions create an object, prepare it when taken, quiet it when released and
    // destroy it. Those that receive an object check that it is alive first, since the engine may
    // have destroyed it while the pool still held the pointer.
    _audioPool = std::make_unique<Kinet::ObjectPool<AudioObject*>>(
        [self]() -> AudioObject* {
            AudioManager* manager = self.Get();
            if (!manager || !manager->AudioObjectTemplate.IsSet()) {
                NuvixDebug::LogError("AudioManager: no audio object template");
                return nullptr;
            }
            Kinet::GameObject* made =
                Kinet::Object::Instantiate(manager->AudioObjectTemplate, manager->_audioRoot->transform());
            AudioObject* object = made ? made->GetComponent<AudioObject>() : nullptr;
            // A copy without the component can't be pooled, so it is destroyed at once instead of
            // staying under the audio root.
            if (made && !object) {
                NuvixDebug::LogError("AudioManager: the audio object template carries no AudioObject");
                Kinet::Object::Destroy(made);
            }
            return object;
        },
        [](AudioObject*& object) {
            if (!Kinet::IsAlive(object)) return;
            object->gameObject()->SetActive(true);
            object->Reset();
        },
        [](AudioObject*& object) {
            if (!Kinet::IsAlive(object)) return;
            object->Stop();
            object->gameObject()->SetActive(false);
        },
        [](AudioObject*& object) {
            if (Kinet::IsAlive(object)) Kinet::Object::Destroy(object->gameObject());
        },
        false, 5, 5);

    // This object is not released while the manager runs, so PlaySound() can never be handed it
    // for a short sound.
    _backgroundAudioObject = _audioPool->Get();
    if (_backgroundAudioObject) _backgroundAudioObject->SetPriority(255);

    _isEnabled = DataManager::Instance().SettingData().SoundEnabled;

    for (const std::string& name : PreloadNames()) {
        if (_audioClips.count(name) == 0) _audioClips[name] = LoadAudioClipAsync(name);
    }
    // Loads finish when started; nothing is left to wait for.
}

// The handle is cached whatever its status, so each name is loaded once and a failed load isn't
// tried again until Init() clears the cache.
Kinet::AssetHandle<std::shared_ptr<Kinet::AudioClip>> AudioManager::LoadAudioClipAsync(const std::string& name) {
    auto found = _audioClips.find(name);
    if (found != _audioClips.end()) return found->second;
    auto handle = Kinet::Assets::LoadAsset<Kinet::AudioClip>(Address(name));
    _audioClips[name] = handle;
    return handle;
}

// Doesn't wait: a handle that hasn't succeeded gives null, which callers treat as a missing clip.
std::shared_ptr<Kinet::AudioClip> AudioManager::LoadAudioClip(const std::string& name) {
    auto handle = LoadAudioClipAsync(name);
    if (handle.Status() != Kinet::AsyncOperationStatus::Succeeded) return nullptr;
    return handle.Result();
}

std::size_t AudioManager::Playing(const std::string& name) const {
    auto found = _audioObjects.find(name);
    return found == _audioObjects.end() ? 0 : found->second.size();
}

// With forceUnique, older plays of the same name are cut; otherwise they overlap. When sound is
// off or no clip or object is available, nothing plays and the callback is never run.
void AudioManager::PlaySound(const std::string& name, AudioCallback callback, bool forceUnique) {
    if (!_isEnabled || !_audioPool) return;
    std::shared_ptr<Kinet::AudioClip> clip = LoadAudioClip(name);
    if (!clip) {
        // insert() reports true just for a new name, so a missing clip is warned about once and
        // not on each play.
        if (_warnedMissing.insert(name).second)
            NuvixDebug::LogWarning("AudioManager: no clip at " + Address(name));
        return;
    }
    AudioObject* object = _audioPool->Get();
    if (!object) return;
    object->SetClip(clip);
    Kinet::Ref<AudioManager> self(this);
    Kinet::Ref<AudioObject> objectRef(object);
    // Play() raises the id by one, so the coming value is worked out beforehand for the callback
    // to capture. If PlayId() is 6 now, the callback holds 7 and Play() then makes the object's id
    // 7.
    const std::uint64_t playId = object->PlayId() + 1;
    object->Play(false, [self, objectRef, playId, name, callback = std::move(callback)](AudioObject* played) {
        if (callback) callback(played);
        AudioObject* live = objectRef.Get();
        AudioManager* manager = self.Get();
        // The callback's own plays may have taken this object again: end only this play.
        if (!live || !manager || live->PlayId() != playId || live->IsStopped()) return;
        manager->OnAudioPlayEnd(live, playId, name);
    }, 1.0f);
    _startedAt[object] = Kinet::Time::UnscaledMicros();
    Kinet::Trace::Line("audio", "play " + name);

    auto list = _audioObjects.find(name);
    if (list == _audioObjects.end()) {
        _audioObjects[name].push_back(object);
        return;
    }
    if (forceUnique) {
        std::vector<AudioObject*> playing;
        // The list is emptied before the cuts because Cut() doesn't touch _audioObjects. The new
        // object is added only afterwards, so it isn't cut with the old ones.
        playing.swap(list->second);
        for (AudioObject* old : playing) Cut(old, name);
    }
    _audioObjects[name].push_back(object);
}

// Ends a play early without its callback, as the release stops the object and Stop() drops it. The
// caller must already have taken the object out of _audioObjects, or the list would keep an object
// that the pool may hand out again.
void AudioManager::Cut(AudioObject* object, const std::string& name) {
    _startedAt.erase(object);
    Kinet::Trace::Line("audio", "cut " + name);
    _audioPool->Release(object);
}

// Looks for the object in every list and releases it only if found, so a play that was already
// removed isn't released twice. Returning right after the erase also keeps the loop off the
// changed list.
void AudioManager::OnAudioPlayEnd(AudioObject* object, std::uint64_t, const std::string& name) {
    for (auto& [listName, list] : _audioObjects) {
        auto at = std::find(list.begin(), list.end(), object);
        if (at == list.end()) continue;
        list.erase(at);
        auto started = _startedAt.find(object);
        if (started != _startedAt.end()) {
            Kinet::Trace::Line("audio", "end " + name + " t=" +
                                            Seconds(Kinet::Time::UnscaledMicros() - started->second));
            _startedAt.erase(started);
        }
        _audioPool->Release(object);
        return;
    }
}

// Asking for the current track again changes nothing, not even its volume; SetBackgroundMusic()
// does that. While sound is off the clip, name and volume are still stored, so that
// UnPauseBackgroundMusic() can start the track later.
void AudioManager::PlayBackgroundMusic(const std::string& name, float volume) {
    if (name.empty() || name == _backgroundMusic) return;
    _backgroundMusic = name;
    _backgroundVolume = volume;
    std::shared_ptr<Kinet::AudioClip> clip = LoadAudioClip(name);
    if (!clip || !_backgroundAudioObject) {
        if (!clip && _warnedMissing.insert(name).second)
            NuvixDebug::LogWarning("AudioManager: no clip at " + Address(name));
        return;
    }
    _backgroundAudioObject->SetClip(clip);
    if (_isEnabled) {
        _backgroundAudioObject->Play(true, {}, volume);
        Kinet::Trace::Line("audio", "music " + name + " vol=" + Volume(volume));
    }
}

void AudioManager::SetBackgroundMusic(float volume) {
    _backgroundVolume = volume;
    if (_backgroundAudioObject) _backgroundAudioObject->SetVolume(volume);
}

void AudioManager::PauseBackgroundMusic() {
    if (_backgroundMusic.empty() || !_backgroundAudioObject) return;
    _backgroundAudioObject->Pause();
    Kinet::Trace::Line("audio", "music pause");
}

void AudioManager::UnPauseBackgroundMusic() {
    if (_backgroundMusic.empty() || !_backgroundAudioObject) return;
    if (!_backgroundAudioObject->HasPlayed()) {
        // Asked for while sound was off: it never started, so start it looped now.
        if (!_backgroundAudioObject->Source() || !_backgroundAudioObject->Source()->clip()) return;
        _backgroundAudioObject->Play(true, {}, _backgroundVolume);
        Kinet::Trace::Line("audio", "music " + _backgroundMusic + " vol=" + Volume(_backgroundVolume));
        return;
    }
    _backgroundAudioObject->UnPause();
    Kinet::Trace::Line("audio", "music resume");
}

void AudioManager::StopBackgroundMusic() {
    // Without clearing the name, a later request for the same track would be taken as already
    // playing and ignored.
    _backgroundMusic.clear();
    if (!_backgroundAudioObject) return;
    _backgroundAudioObject->Stop();
    // A later background starts afresh (looped at its volume), not as an un-pause.
    _backgroundAudioObject->Reset();
    Kinet::Trace::Line("audio", "music stop");
}

// Switching off pauses the music but cuts the short sounds for good; switching on brings back only
// the music. The setting is stored through DataManager, where Init() reads it.
void AudioManager::EnableAudio(bool on) {
    if (on == _isEnabled) return;
    _isEnabled = on;
    DataManager::Instance().SettingData().EnableSound(on);
    if (on) {
        UnPauseBackgroundMusic();
        return;
    }
    PauseBackgroundMusic();
    // The lists are moved out first, so the loop works on its own copy and _audioObjects is
    // already empty when the objects go back to the pool.
    auto lists = std::move(_audioObjects);
    _audioObjects.clear();
    for (auto& [name, list] : lists) {
        for (AudioObject* object : list) Cut(object, name);
    }
}

// Just forgets the raw pointers; no object is released or destroyed here.
void AudioManager::OnDestroy() {
    MonoSingleton<AudioManager>::OnDestroy();
    _audioObjects.clear();
    _startedAt.clear();
    _backgroundAudioObject = nullptr;
}
