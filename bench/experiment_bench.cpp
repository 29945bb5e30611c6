// bench-libs: zorrin_analytics_experiment
// The experiment package's share of the game's start-up: opening 20 local experiments from
// their archives and 20 remote ones matched against a cached remote configuration, and
// encoding the user property (goal: <= 5 ms of main-thread time). The analytics package is
// not registered, so the reports themselves are left out.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <random>

#include "analytics/experiment/experiment.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/settings_providers.h"
#include "framework/game_context.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/sdk/remote_config.h"
#include "persistence/archive/archives.h"

namespace {

namespace TE = Terravel::Experiment;
namespace Sdk = Kinet::Sdk::Firebase;

void BM_StartupWith20LocalAnd20Remote(benchmark::State& state) {
    std::random_device rd;
    const auto dir = std::filesystem::temp_directory_path() / ("zorrin-exp-bench-" + std::to_string(rd()));
    std::filesystem::create_directories(dir);
    Kinet::Debug::SetEcho(false);
    Kinet::Application::SetPersistentDataPath(dir.string());
    Sdk::RemoteConfigSnapshot snapshot{1767225600000, {}};
    for (int i = 0; i < 20; ++i) snapshot.entries["remote_" + std::to_string(i)] = "1";
    Sdk::SaveRemoteConfigSnapshot((dir / "RemoteConfig/active.json").string(), snapshot);
    Sdk::FirebaseRemoteConfig::ResetForTests();
    Terravel::Settings::Injections::Inject();
    auto remote = std::make_shared<Kordane::RemoteConfig::Module::RemoteConfigModule>();
    Terravel::GameServices::GameContext::RegisterPackage(remote);
    remote->Init();

    std::vector<TE::LocalExpConfig> locals;
    std::vector<TE::RemoteExpConfig> remotes;
    for (int i = 0; i < 20; ++i) {
        TE::LocalExpConfig l;
        l.id = 100 + i;
        l.experimentName = "local_" + std::to_string(i);
        l.weights = {1, 1, 1};
        locals.push_back(l);
        TE::RemoteExpConfig r;
        r.id = 200 + i;
        r.experimentName = "remote_" + std::to_string(i);
        const std::string key = r.experimentName;
        r.variantInfos = {{ExperimentGroup::A, {{key, "0"}}}, {ExperimentGroup::B, {{key, "1"}}}};
        remotes.push_back(r);
    }
    const TE::InitialConfiguration init;
    // The first pass draws and stores every group: later start-ups read them back.
    for (const auto& l : locals) {
        auto opened = TE::LocalExperimentHelper::OpenCore(l, init);
        auto save = opened.archive->Save();
        Kinet::Host::RunUntilSettled([&] { return save.IsCompleted(); }, 1000);
    }
    for (auto _ : state) {
        state.PauseTiming();
        Terravel::Archive::Archives::ResetForTests();  // a new process: archives are opened afresh
        state.ResumeTiming();
        std::vector<std::shared_ptr<TE::IExperiment>> opened;
        for (const auto& l : locals) opened.push_back(TE::LocalExperimentHelper::OpenCore(l, init).experiment);
        for (const auto& r : remotes) opened.push_back(TE::RemoteExperimentHelper::Open(r));
        state.PauseTiming();
        Kinet::Host::RunUntilSettled([] { return false; }, 2);  // the first pass's remote saves
        state.ResumeTiming();
        auto text = TE::ExperimentCoder::EncodeExperiments(opened);
        benchmark::DoNotOptimize(text);
    }
    Terravel::Archive::Archives::ResetForTests();
    Sdk::FirebaseRemoteConfig::ResetForTests();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_StartupWith20LocalAnd20Remote)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    Kinet::Host::Boot();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Kinet::Host::ResetForTests();
    return 0;
}
