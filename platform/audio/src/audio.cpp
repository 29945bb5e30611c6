/*
 * Keeps each source's state and position on the host clock and uses SDL2_mixer only to make it
 * heard. Play stamps a start time and seeks a channel; from then on positions are computed from
 * the clock, and a sweep in each frame ends one-shot sources whose clip has run out. One shared
 * state holds the source on each channel, the registered sources and the application's pause. It
 * works without a mixer as well, so Play before Open or after Close still advances, unheard.
 */
#include "kinet/audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "kinet/time.h"
#include "kinet/trace.h"

namespace Kinet {

namespace {

// The pointers are not owned: a source adds itself on its first Play or OnEnable and its
// destructor removes it. The index into channels is the mixer's channel number, so both must have
// the same size.
struct State {
    bool open = false;
    // Set only when a device or the dummy driver opened; open can be true without it, and then no
    // mixer function may be called.
    bool mixer = false;
    std::string driver;
    std::vector<AudioSource*> channels;  // the source on each mixer channel, or null
    std::vector<AudioSource*> sources;   // every live source
    bool appPaused = false;
    Host::CallbackId sweepId = 0;
    Event<bool>::Token pauseToken = 0;
};

State& A() {
    static State state;
    return state;
}

std::int64_t Now() { return Time::UnscaledMicros(); }

std::uint32_t Le32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A RIFF/WAVE file's length from its own header; none when it is not one.
std::optional<std::int64_t> WaveMicros(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint32_t rate = 0, blockAlign = 0;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::uint32_t size = Le32(bytes.data() + at + 4);
        const std::uint8_t* body = bytes.data() + at + 8;
        std::size_t available = bytes.size() - at - 8;
        if (std::memcmp(bytes.data() + at, "fmt ", 4) == 0 && available >= 16) {
            rate = Le32(body + 4);
            blockAlign = body[12] | (body[13] << 8);
        } else if (std::memcmp(bytes.data() + at, "data", 4) == 0) {
            // The length needs the format chunk first; without it the caller falls back to the
            // decoded size.
            if (rate == 0 || blockAlign == 0) return std::nullopt;
            // A data size larger than the file is cut to the bytes present.
            std::uint64_t frames = std::min<std::uint64_t>(size, available) / blockAlign;
            // For example, 4,410 data bytes at 2 bytes a frame are 2,205 frames, which at 22,050
            // Hz last 100,000 microseconds.
            return static_cast<std::int64_t>(frames * 1000000 / rate);
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace

// The callbacks that Audio::Open hooks into the host; a friend of AudioSource, so that they can
// change its private clock fields.
struct AudioAccess {
    static void SweepAll() {
        // Works on a copy, and looks each pointer up in the live list before using it, so a change
        // of the list during the sweep neither breaks the loop nor leads to a destroyed source.
        auto sources = A().sources;
        for (AudioSource* source : sources) {
            if (std::find(A().sources.begin(), A().sources.end(), source) == A().sources.end())
                continue;
            // Looping sources never end here, and paused ones are passed over until they run
            // again.
            if (source->state_ == AudioSource::State::Playing && !source->loop_ && source->clip_ &&
                source->Elapsed() >= source->clip_->lengthMicros())
                source->Finish(true);
        }
    }
    // Moves playing sources between banked and running time. A source started at 1 s and paused at
    // 3 s banks 2 s; resumed at 10 s, it has played 3 s at 11 s.
    static void AppPause(bool paused) {
        auto& a = A();
        // A repeated notice must change nothing, or a second pause would bank the same stretch
        // twice.
        if (a.appPaused == paused) return;
        std::int64_t now = Now();
        for (AudioSource* source : a.sources) {
            if (source->state_ != AudioSource::State::Playing) continue;
            if (paused) {
                source->elapsed_ += now - source->runningSince_;
            } else {
                source->runningSince_ = now;
            }
        }
        a.appPaused = paused;
        if (!a.mixer) return;
        if (paused) {
            Mix_Pause(-1);
        } else {
            Mix_Resume(-1);
            // Resuming channel -1 wakes every channel, so those of sources paused on their own are
            // paused again.
            for (std::size_t ch = 0; ch < a.channels.size(); ++ch)
                if (a.channels[ch] && a.channels[ch]->state_ == AudioSource::State::Paused)
                    Mix_Pause(static_cast<int>(ch));
        }
    }
};

// ---------------------------------------------------------------- AudioClip

AudioClip::~AudioClip() {
    // Safe after the mixer closed too: it then only frees the memory.
    if (chunk_) Mix_FreeChunk(chunk_);
}

std::shared_ptr<AudioClip> AudioClip::DecodeOrExplain(const std::vector<std::uint8_t>& bytes,
                                                      std::string name, std::string* why) {
    if (!A().mixer) {
        *why = "the mixer is not open";
        return nullptr;
    }
    // The bytes are read in place, not copied; that is enough because the load below decodes them
    // fully before it returns.
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    // The 1 hands rw to the loader, which closes it on failure too. The samples are converted to
    // the open device's format, which is why a mixer is needed.
    Mix_Chunk* chunk = rw ? Mix_LoadWAV_RW(rw, 1) : nullptr;
    if (!chunk) {
        *why = Mix_GetError();
        return nullptr;
    }
    std::shared_ptr<AudioClip> clip(new AudioClip());
    clip->name_ = std::move(name);
    clip->chunk_ = chunk;
    // A WAV header gives the length before any resampling, so it does not depend on the output
    // device.
    if (auto micros = WaveMicros(bytes)) {
        clip->lengthMicros_ = *micros;
    } else {
        int frequency = 0, channels = 0;
        Uint16 format = 0;
        Mix_QuerySpec(&frequency, &format, &channels);
        // The chunk's size counts converted output bytes. In 16-bit stereo a frame has 4 bytes, so
        // 176,400 bytes are 44,100 frames, one second at 44,100 Hz. The minimum of 1 avoids
        // dividing by zero when the query filled in nothing.
        std::int64_t frameBytes = std::max(1, channels * (SDL_AUDIO_BITSIZE(format) / 8));
        clip->lengthMicros_ = frequency > 0 ? static_cast<std::int64_t>(chunk->alen) / frameBytes *
                                                  1000000 / frequency
                                            : 0;
    }
    clip->length_ = static_cast<float>(static_cast<double>(clip->lengthMicros_) / 1e6);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::LoadFromAssets(const std::string& address) {
    std::string why;
    auto clip = DecodeOrExplain(Assets::LoadBytes(address), address, &why);
    if (!clip) throw AssetError("cannot decode the clip " + address + ": " + why);
    return clip;
}

std::shared_ptr<AudioClip> AudioClip::Decode(const std::vector<std::uint8_t>& bytes,
                                             std::string name) {
    std::string why;
    auto clip = DecodeOrExplain(bytes, name, &why);
    if (!clip) Debug::LogWarning("AudioClip: cannot decode " + name + ": " + why);
    return clip;
}

// ---------------------------------------------------------------- Audio

void Audio::Open(const AudioOptions& options) {
    auto& a = A();
    if (a.open) return;
    // Tries one driver, null leaving the choice to SDL. If the mixer does not open, the audio
    // subsystem is shut again, so the next attempt can start with another driver.
    auto start = [&](const char* driver) {
        if (driver) SDL_SetHint(SDL_HINT_AUDIODRIVER, driver);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
        if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, 2, 1024) != 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            return false;
        }
        return true;
    };
    bool started = start(options.headless ? "dummy" : nullptr);
    // A headless run has already tried the dummy driver, so it is not tried twice.
    if (!started && !options.headless) {
        Debug::LogWarning(std::string("Audio: no sound device (") + SDL_GetError() +
                          "); sounds play silently");
        started = start("dummy");
    }
    if (started) {
        a.mixer = true;
        const char* driver = SDL_GetCurrentAudioDriver();
        a.driver = driver ? driver : "";
        Mix_AllocateChannels(std::max(1, options.channels));
    } else {
        Debug::LogWarning(std::string("Audio: no audio driver (") + SDL_GetError() +
                          "); sounds play silently");
    }
    // The table is filled even without a mixer, so sources take and lose channels by the same
    // rules.
    a.channels.assign(std::max(1, options.channels), nullptr);
    a.open = true;
    a.appPaused = false;
    a.sweepId = Host::AddFrameCallback(FramePhase::EarlyUpdate, AudioAccess::SweepAll);
    a.pauseToken = Application::pauseChanged.Subscribe(AudioAccess::AppPause);
    Assets::RegisterType<AudioClip>("AudioClip", {".ogg", ".wav"}, AudioClip::LoadFromAssets,
                                    AssetFailureLog::Warning);
}

void Audio::Close() {
    auto& a = A();
    if (!a.open) return;
    // Channels are halted while the mixer is still open; the sources keep their state and play on
    // by the clock.
    for (AudioSource* source : a.sources) source->ReleaseChannel();
    Host::RemoveFrameCallback(a.sweepId);
    Application::pauseChanged.Unsubscribe(a.pauseToken);
    // Clips still held keep their chunks; they must not outlive the mixer.
    Assets::UnloadUnusedAssets();
    if (a.mixer) {
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    // The list of sources must survive the reset: they remain marked as registered and would not
    // add themselves again after a new Open.
    std::vector<AudioSource*> sources = std::move(a.sources);
    a = State{};
    a.sources = std::move(sources);
}

bool Audio::IsOpen() { return A().open; }
std::string Audio::DriverName() { return A().driver; }
int Audio::ChannelCount() { return static_cast<int>(A().channels.size()); }
int Audio::ChannelsInUse() {
    return static_cast<int>(std::count_if(A().channels.begin(), A().channels.end(),
                                          [](AudioSource* s) { return s != nullptr; }));
}

// ---------------------------------------------------------------- AudioSource

AudioSource::~AudioSource() {
    ReleaseChannel();
    std::erase(A().sources, this);
}

void AudioSource::SetClip(std::shared_ptr<AudioClip> clip) {
    if (clip == clip_) return;
    // The position belongs to the old clip, so the source stops, without a trace line; the new
    // clip waits for Play.
    if (state_ != State::Stopped) Finish(false);
    clip_ = std::move(clip);
}

void AudioSource::SetVolume(float volume) {
    // NaN and infinity become 0, since clamp would let NaN through to the conversion below. A
    // volume of 0.5 is 64 on the mixer's scale of 128.
    volume_ = std::clamp(std::isfinite(volume) ? volume : 0.0f, 0.0f, 1.0f);
    if (channel_ >= 0 && A().mixer)
        Mix_Volume(channel_, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
}

void AudioSource::SetPriority(int priority) { priority_ = std::clamp(priority, 0, 256); }

// Microseconds played since Play, without the pauses. For a looping source it keeps growing past
// the clip's length; time() does the wrapping.
std::int64_t AudioSource::Elapsed() const {
    if (state_ == State::Stopped) return 0;
    std::int64_t elapsed = elapsed_;
    if (Running()) elapsed += Now() - runningSince_;
    return elapsed;
}

bool AudioSource::Running() const { return state_ == State::Playing && !A().appPaused; }

// State and clock are set before a channel is sought, so a source that finds none still plays and
// ends on time. A source that already holds a channel keeps it and restarts there.
void AudioSource::Play() {
    auto& a = A();
    if (!registered_) {
        a.sources.push_back(this);
        registered_ = true;
    }
    if (!clip_) {
        Debug::LogWarning("AudioSource: Play without a clip on " + gameObject()->Name());
        return;
    }
    state_ = State::Playing;
    elapsed_ = 0;
    runningSince_ = Now();
    Trace::Line("audiosrc", "play " + clip_->name() +
                                " length=" + Numbers::ToFixed(clip_->length(), 3) +
                                " frame=" + std::to_string(Time::frameCount()));
    if (channel_ < 0) {
        auto free = std::find(a.channels.begin(), a.channels.end(), nullptr);
        if (free == a.channels.end()) {
            // Steal from the least important playing source, if it is less important than this.
            AudioSource* victim = nullptr;
            // No entry is null here, as a free one would have been taken. With 128, 200 and 256 on
            // the channels, a new source at 128 silences the 256; equal priority never gives way.
            for (AudioSource* s : a.channels)
                if (s->priority_ > priority_ && (!victim || s->priority_ > victim->priority_))
                    victim = s;
            if (!victim) return;  // plays on, unheard
            // The position is taken before the release, which resets the victim's channel_ to -1.
            // The victim stays in its playing state and gets a channel again only through its own
            // Play.
            free = a.channels.begin() + victim->channel_;
            victim->ReleaseChannel();
        }
        channel_ = static_cast<int>(free - a.channels.begin());
        *free = this;
    }
    if (a.mixer && clip_->chunk()) {
        // The mixer's lock is held only inside these calls.
        Mix_Volume(channel_, static_cast<int>(std::lround(volume_ * MIX_MAX_VOLUME)));
        // The volume is set before this because a channel keeps the level of its last source. A
        // loop count of -1 repeats without end, 0 plays once.
        Mix_PlayChannel(channel_, clip_->chunk(), loop_ ? -1 : 0);
        // A newly started channel runs at once, even if all were paused before, so it is held
        // until the application resumes.
        if (a.appPaused) Mix_Pause(channel_);
    }
}

void AudioSource::Pause() {
    if (state_ != State::Playing) return;
    // Must come before the state changes, since Elapsed counts the current stretch only while the
    // source is playing.
    elapsed_ = Elapsed();
    state_ = State::Paused;
    if (channel_ >= 0 && A().mixer) Mix_Pause(channel_);
}

void AudioSource::UnPause() {
    if (state_ != State::Paused) return;
    state_ = State::Playing;
    runningSince_ = Now();
    // During an application pause the channel stays silent; AppPause wakes it and restamps
    // runningSince_ on resume.
    if (channel_ >= 0 && A().mixer && !A().appPaused) Mix_Resume(channel_);
}

void AudioSource::Stop() {
    if (state_ != State::Stopped) Finish(true);
}

void AudioSource::Finish(bool trace) {
    if (trace && clip_)
        Trace::Line("audiosrc",
                    "stop " + clip_->name() + " frame=" + std::to_string(Time::frameCount()));
    state_ = State::Stopped;
    elapsed_ = 0;
    ReleaseChannel();
}

void AudioSource::ReleaseChannel() {
    if (channel_ < 0) return;
    auto& a = A();
    if (a.mixer) Mix_HaltChannel(channel_);
    // The entry is cleared only if it still names this source, and the bound covers a table that
    // has been emptied.
    if (channel_ < static_cast<int>(a.channels.size()) && a.channels[channel_] == this)
        a.channels[channel_] = nullptr;
    channel_ = -1;
}

bool AudioSource::isPlaying() const {
    if (state_ != State::Playing) return false;
    if (loop_ || !clip_) return true;
    // Turns false as soon as the clip has run out, even if the sweep has not yet ended the source.
    return Elapsed() < clip_->lengthMicros();
}

float AudioSource::time() const {
    if (!clip_ || state_ == State::Stopped) return 0.0f;
    std::int64_t elapsed = Elapsed();
    std::int64_t length = clip_->lengthMicros();
    // A looping 2.5 s clip after 6 s is at 1 s; a one-shot stays at its end. A zero length skips
    // this and so avoids a division by zero.
    if (length > 0) elapsed = loop_ ? elapsed % length : std::min(elapsed, length);
    return static_cast<float>(static_cast<double>(elapsed) / 1e6);
}

void AudioSource::OnEnable() {
    // Play registers as well, so whichever comes first adds the source, and the flag keeps it from
    // being listed twice.
    if (!registered_) {
        A().sources.push_back(this);
        registered_ = true;
    }
    if (playOnAwake_ && clip_) Play();
}

void AudioSource::OnDisable() { Stop(); }

}  // namespace Kinet
