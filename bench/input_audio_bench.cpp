// bench-libs: zorrin_platform_window zorrin_platform_audio
// The input step (10 fingers, 10 script commands) and starting an audio source on the main
// thread: both well inside a frame's budget.
#include <benchmark/benchmark.h>

#include <string>

#include "kinet/audio.h"
#include "kinet/input.h"
#include "kinet/kinet.h"
#include "kinet/placeholder_sounds.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/window.h"

namespace {

void BM_InputStepTenTouchesTenScriptCommands(benchmark::State& state) {
    Kinet::Host::ResetForTests();
    Kinet::Input::Reset();
    Kinet::Host::Boot();
    Kinet::WindowOptions options;
    options.headless = true;
    std::string error;
    Kinet::Window::Open(options, &error);
    auto runner = Kinet::ScriptRunner::Start(Kinet::Script{});
    for (int f = 0; f < 10; ++f) Kinet::Input::TouchDown(f, {100.0f * f, 100.0f});
    Kinet::Host::RunFrames(1);
    float x = 0.0f;
    const std::vector<std::string> fingers = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    for (auto _ : state) {
        x += 1.0f;
        const std::string xs = std::to_string(static_cast<int>(x) % 500);
        for (int f = 0; f < 10; ++f) runner->Enqueue("move", {fingers[f], xs, "200"});
        // One whole frame of an otherwise empty host: the input step is nearly all of it.
        Kinet::Host::RunFrames(1);
        benchmark::DoNotOptimize(Kinet::Input::touchCount());
    }
    runner.reset();
    Kinet::Window::Close();
    Kinet::Input::Reset();
    Kinet::Host::ResetForTests();
}
BENCHMARK(BM_InputStepTenTouchesTenScriptCommands);

void BM_AudioSourcePlay(benchmark::State& state) {
    Kinet::Host::ResetForTests();
    Kinet::Host::Boot();
    Kinet::AudioOptions options;
    options.headless = true;
    Kinet::Audio::Open(options);
    auto clip = Kinet::AudioClip::Decode(Kinet::PlaceholderWav(Kinet::PlaceholderSounds().front()),
                                         "Audio/se_icon_click.ogg");
    std::vector<Kinet::AudioSource*> sources;
    for (int i = 0; i < 40; ++i) {
        auto* source = Kinet::GameObject::Create("source")->AddComponent<Kinet::AudioSource>();
        source->SetClip(clip);
        sources.push_back(source);
    }
    std::size_t next = 0;
    for (auto _ : state) {
        // More sources than channels: the steady state steals or restarts.
        sources[next]->Play();
        next = (next + 1) % sources.size();
    }
    Kinet::Host::ResetForTests();
    clip.reset();
    Kinet::Audio::Close();
}
BENCHMARK(BM_AudioSourcePlay);

}  // namespace

BENCHMARK_MAIN();
