// bench-libs: zorrin_app
// The main-thread cost of one fly-out tap's feedback, with warm pools: a click and a trail
// effect taken (and later released), a combo screen effect, a success sound with forceUnique
// and a haptic pulse; and the start of a 20-coin flight. Latencies are per tap (or per flight),
// with p50 and p99 and the p99 as a share of a 60 fps frame (goals: a tap under 2 %, a
// flight under 5 %).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "framework/device_kits.h"
#include "game/app/audio_manager.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/vibration_manager.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/audio.h"
#include "kinet/canvas.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/particle_system.h"
#include "kinet/placeholder_sounds.h"
#include "kinet/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
// One frame at 60 fps is about 16,667 microseconds, so the goals in p99 terms are about 333
// microseconds for a tap (2 %) and 833 for a flight (5 %).
constexpr double kFrameMicros = 1e6 / 60.0;

// Set once in main before anything uses it. The process id in its name keeps two runs at the same
// time out of each other's files.
std::filesystem::path g_root;
// Both managers are filled in by MakeManagers. The benchmarks use them without a null check, so it
// has to run before RunSpecifiedBenchmarks.
EffectManager* g_effects = nullptr;
AudioManager* g_audio = nullptr;

// Sorts the samples in place, so their order in time is lost to the caller. The early return
// matters because size() - 1 would wrap around for an empty vector.
void Report(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) return;
    std::sort(micros.begin(), micros.end());
    // With 5,000 taps the index is 5000 * 99 / 100 = 4950, which leaves 49 slower samples above
    // it; with 2,000 flights it is 1980.
    const double p99 = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
    state.counters["p50_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = p99;
    state.counters["p99_frame_pct"] = 100.0 * p99 / kFrameMicros;
}

// Returns microseconds, while SetIterationTime takes seconds; hence the 1e-6 factor at its
// callers.
double Since(Clock::time_point t0) { return std::chrono::duration<double, std::micro>(Clock::now() - t0).count(); }

// Builds one template under a parent that is already inactive. A burst emits for 0.1 s with
// particles living 0.4 s, so a non-looping effect is over after about half a second; a looping one
// lasts until it is stopped.
Kinet::Template Effect(Kinet::GameObject* templates, const std::string& name, bool loop) {
    auto* object = Kinet::GameObject::Create(name, templates->transform());
    auto* system = object->AddComponent<Kinet::ParticleSystem>();
    system->main().duration = 0.1f;
    system->main().startLifetime = 0.4f;
    system->main().loop = loop;
    Kinet::Template t;
    t.object = object;
    return t;
}

// Builds the services in dependency order: the clips and their catalogue, then the audio, the data
// store, the component types, and last the managers that use them. Needs a booted host, g_root and
// the persistent data path.
void MakeManagers() {
    // Sounds: the 26 placeholder clips through the catalogue.
    const std::filesystem::path assets = g_root / "assets";
    std::filesystem::create_directories(assets / "Audio");
    nlohmann::json entries = nlohmann::json::array();
    // Raised by 10 before each use: the first clip gets 210 and the 26th 460, so no two clips are
    // the same length.
    int ms = 200;
    for (const auto& name : AudioManager::PreloadNames()) {
        Kinet::FileSystem::WriteAllBytes((assets / "Audio" / (name + ".wav")).string(),
                                         Kinet::PlaceholderWav({name, ms += 10, 440, false}));
        // The address comes from the audio manager's own Address function, so the catalogue and
        // the manager agree on the key; the file path is relative to the asset root.
        entries.push_back({{"address", AudioManager::Address(name)}, {"file", "Audio/" + name + ".wav"}});
    }
    Kinet::FileSystem::WriteAllText((assets / "catalog.json").string(), nlohmann::json{{"entries", entries}}.dump());
    Kinet::Assets::SetRoot(assets.string());
    Kinet::AudioOptions audio;
    audio.headless = true;
    Kinet::Audio::Open(audio);

    DataManager::Instance().Init();
    AudioManager::RegisterTypes();
    EffectManager::RegisterTypes();
    auto* audioTemplate = Kinet::GameObject::Create("AudioObject");
    audioTemplate->AddComponent<Kinet::AudioSource>();
    audioTemplate->AddComponent<AudioObject>();
    audioTemplate->SetActive(false);
    g_audio = Kinet::GameObject::Create("AudioManager")->AddComponent<AudioManager>();
    g_audio->AudioObjectTemplate.object = audioTemplate;
    g_audio->Init();

    // Stands in for the Java side of the haptics, so a pulse costs the call through the bridge and
    // no device is needed. Defined before VibrationManager's Init.
    Kinet::Java::Bridge::Define(Terravel::Kits::kVibrateClientClass)
        .Static("VibratePredefined", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return true; })
        .Static("HapticFeedback", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return true; })
        .Static("Cancel", [](const Kinet::Java::Args&) -> Kinet::Java::Value { return {}; });
    VibrationManager::Instance().Init();

    auto* templates = Kinet::GameObject::Create("Templates");
    templates->SetActive(false);
    auto profile = std::make_shared<EffectProfile>();
    // Five thresholds cut the combo values into six ranges, which matches the six click and six
    // trail templates made below.
    profile->ComboShift = {5, 10, 20, 35, 50};
    profile->TileDieoutTime = {0.5f};
    profile->TileDieoutVelocity = {Kinet::Ease::InQuad};
    auto* object = Kinet::GameObject::Create("EffectManager");
    // Kept inactive while the profile and templates are filled in, and activated as the last step,
    // so whatever runs on activation finds them complete.
    object->SetActive(false);
    g_effects = object->AddComponent<EffectManager>();
    g_effects->EffectProfile = profile;
    for (int i = 0; i < 6; ++i) {
        g_effects->Templates.ClickEffects.push_back(Effect(templates, "Click" + std::to_string(i), false));
        g_effects->Templates.TrailEffects.push_back(Effect(templates, "Trail" + std::to_string(i), true));
        if (i < 5) g_effects->Templates.ComboScreenEffects.push_back(Effect(templates, "Screen" + std::to_string(i), true));
    }
    g_effects->Templates.FlyCoin = Effect(templates, "FlyCoin", true);
    g_effects->Templates.FlyCoinEffect1 = Effect(templates, "FlyCoinEffect1", false);
    g_effects->Templates.FlyCoinEffect2 = Effect(templates, "FlyCoinEffect2", false);
    object->SetActive(true);
}

// One tap at combo value `combo` in a combo: what the board asks of the services.
void BM_FlyOutTapFeedback(benchmark::State& state) {
    // One value per range of ComboShift: 1 is below 5, 6 is in 5 to 10, 12 in 10 to 20, 22 in 20
    // to 35, 40 in 35 to 50, and 60 is above 50.
    const std::vector<int> combos = {1, 6, 12, 22, 40, 60};
    // Warm every stage's pools once.
    for (int combo : combos) {
        // One effect of each kind per stage is enough to warm up, as the timed loop gives back its
        // three effects before it takes the next ones.
        Kinet::Ref<ParticleEffect> click(g_effects->GetClickEffect(combo, true));
        Kinet::Ref<ParticleEffect> trail(g_effects->GetTrailEffect(combo, true));
        Kinet::Ref<ParticleEffect> screen(g_effects->GetComboScreenEffect(combo, true));
        for (auto* e : {&click, &trail, &screen}) g_effects->ReleaseEffect(*e);
    }
    std::vector<double> micros;
    std::size_t tap = 0;
    for (auto _ : state) {
        const int combo = combos[tap++ % combos.size()];
        auto t0 = Clock::now();
        ParticleEffect* click = g_effects->GetClickEffect(combo, true);
        // The getters may return null, so click and trail are checked before they are touched.
        if (click) click->SetPosition(1.0f, 2.0f, 3.0f);
        ParticleEffect* trail = g_effects->GetTrailEffect(combo, true);
        if (trail) {
            trail->SetParent(nullptr);
            trail->SetColor(Kinet::Color::red());
        }
        ParticleEffect* screen = g_effects->GetComboScreenEffect(combo, true);
        g_audio->PlaySound("se_cc_cube_click_success1", {}, true);
        VibrationManager::Instance().Vibrate(VibrationManager::HapticMode::Heavy);
        double elapsed = Since(t0);
        // Runs between the two timed halves, so the frame itself is not charged to the tap.
        Kinet::Host::RunFrames(1);
        // Later, when the tile has flown out and the screen effect's time is up.
        t0 = Clock::now();
        g_effects->ReleaseEffect(click);
        g_effects->ReleaseEffect(trail);
        g_effects->ReleaseEffect(screen);
        // A tap's cost is the taking plus the later release, added up into one sample.
        elapsed += Since(t0);
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
        // Every haptic pulse goes through the bridge, whose call log would otherwise grow over
        // 5,000 taps. Clearing it here falls outside the measured time.
        if (tap % 256 == 0) Kinet::Java::Bridge::ClearCallLog();
    }
    Report(state, micros);
}
BENCHMARK(BM_FlyOutTapFeedback)->UseManualTime()->Iterations(5000)->Unit(benchmark::kMicrosecond);

// The start of a 20-coin flight from screen points (converting them, taking the coins, building
// their sequences) from warm pools.
void BM_CoinFlightStart(benchmark::State& state) {
    auto* canvas = Kinet::GameObject::Create("Canvas");
    canvas->AddComponent<Kinet::RectTransform>();
    canvas->AddComponent<Kinet::Canvas>();
    auto* panel = Kinet::GameObject::Create("Panel", canvas->transform());
    auto* rect = panel->AddComponent<Kinet::RectTransform>();
    rect->SetSizeDelta({800, 1200});
    // Brings the new canvas and panel up to date before the first flight converts screen points
    // against the panel's rectangle.
    Kinet::Canvas::ForceUpdateCanvases();
    // Stops the flight first, then releases the particle effects still parented under the panel,
    // so that the next flight can draw on the pools again.
    auto returnBursts = [&] {
        g_effects->StopCoinEffect();
        for (auto* effect : panel->GetComponentsInChildren<ParticleEffect>()) effect->Release();
    };
    // An untimed flight that fills the pools; without it the first sample would include creating
    // the coins.
    g_effects->PlayCoinEffect(rect, {400, 900}, {900, 1700});
    returnBursts();
    std::vector<double> micros;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        g_effects->PlayCoinEffect(rect, {400, 900}, {900, 1700});
        const double elapsed = Since(t0);
        micros.push_back(elapsed);
        state.SetIterationTime(elapsed * 1e-6);
        // Lets the flight live for one frame before it is taken back; neither step is timed.
        Kinet::Host::RunFrames(1);
        returnBursts();
    }
    Report(state, micros);
}
BENCHMARK(BM_CoinFlightStart)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    g_root = std::filesystem::temp_directory_path() / ("zorrin-effects-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_root);
    Kinet::Application::SetPersistentDataPath(g_root.string());
    // Keeps log output off the console, where printing would add to the timings.
    Kinet::Debug::SetEcho(false);
    Kinet::Host::Boot();
    MakeManagers();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Alternates the two because finished worker jobs may leave work for the main thread, and a
    // frame may start new jobs. The store is closed only after that, and the folder is removed
    // last, once nothing writes to it.
    for (int i = 0; i < 3; ++i) {
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::RunFrames(1);
    }
    DataManager::Instance().Deinit();
    Kinet::Host::ResetForTests();
    Kinet::Audio::Close();
    std::filesystem::remove_all(g_root);
    return 0;
}
