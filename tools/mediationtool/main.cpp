// mediationtool: reads the mediation configuration the way the library's start-up
// chooses it, and writes and reads the fill history, in a data folder.
//   mediationtool config --data-dir D
//   mediationtool history add --format F --platform P --unit U --value V --data-dir D
//   mediationtool floor --format F --data-dir D
// Exit 0 success, 1 the operation failed, 2 bad command line.
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "analytics/analysis/analysis.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/manifest/registrar.h"
#include "analytics/settings_providers.h"
#include "framework/manifest.h"
#include "framework/sync_context.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "kinet/time.h"
#include "mediation/core/config.h"
#include "mediation/core/database.h"
#include "mediation/core/utils.h"

namespace {

using namespace Vendrix::Core;

template <typename T>
T Await(const Kinet::Task<T>& task) {
    Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, std::numeric_limits<int>::max());
    return task.Result();
}

const char* FormatWord(Vendrix::Api::Model::AdFormat format) {
    switch (format) {
        case Vendrix::Api::Model::AdFormat::Banner: return "banner";
        case Vendrix::Api::Model::AdFormat::Interstitial: return "interstitial";
        case Vendrix::Api::Model::AdFormat::Reward: return "reward";
        default: return "unknown";
    }
}

// The library app id of the Android target, from the settings resource.
std::string LibraryAppId() {
    const auto document = nlohmann::json::parse(Kinet::Assets::LoadText("Resources/quellis_mediation_config.json"));
    std::optional<std::string> id;
    if (auto it = document.find("appId"); it != document.end() && it->is_string()) id = it->get<std::string>();
    const auto appId = Utils::AppIdParser::GetAppId(Utils::Target::Android, id);
    if (!appId || Utils::Extensions::IsNullOrWhiteSpace(appId)) throw std::runtime_error("请在Mediation设置面板配置 Android AppId");
    return *appId;
}

int Config() {
    const std::string appId = LibraryAppId();
    const auto config = Await(MediationConfigManager::LoadSessionConfigAsync(appId, MediationConfigManager::ControllerFileName()));
    std::printf("config source=%s app_id=%s placements=%zu\n", config.fromCache ? "cache" : "default", appId.c_str(),
                config.controllers.size());
    for (const auto& controller : config.controllers) {
        std::printf("placement %s format=%s mode=%d units=%d timeout=%d\n", controller.app_placement_id.c_str(),
                    FormatWord(controller.AdFormat()), controller.concurrent, controller.Count(), controller.timeout);
    }
    return 0;
}

Database::DatabaseHandler& OpenHistory() {
    auto& db = Database::DatabaseHandler::GetInstance();
    db.InitAsync();
    Kinet::Host::RunUntilSettled([&] { return db.InitializeCompleted(); }, std::numeric_limits<int>::max());
    return db;
}

int HistoryAdd(int format, int platform, const std::string& unit, double value, const std::string& placement) {
    auto& db = OpenHistory();
    Model::AdFillRecord record;
    record.Key = "mediationtool";
    record.AdFormat = format;
    record.PlacementId = placement;
    record.Platform = platform;
    record.UnitId = unit;
    record.Value = value;
    record.Timestamp = Utils::GameTime::GetTimestamps();
    const int added = Await(db.InsertAsync(record));
    std::printf("inserted %d\n", added < 0 ? 0 : added);
    return added == 1 ? 0 : 1;
}

int Floor(int format) {
    OpenHistory();
    const auto floor = Await(Model::DataLayer::GetInstance().FindDynamicFloorAsync(format));
    std::printf("floor format=%d best=%s rate=%s value=%s\n", format, Kinet::Numbers::ToString(floor.best).c_str(),
                Kinet::Numbers::ToString(floor.rate).c_str(), Kinet::Numbers::ToString(floor.value).c_str());
    return floor.best < 0 ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Reads the mediation configuration and the fill history of a data folder."};
    app.require_subcommand(1);
    std::string dataDir;
    auto* config = app.add_subcommand("config", "Print the session configuration the start-up would choose");
    config->add_option("--data-dir", dataDir, "Data folder")->required();
    auto* history = app.add_subcommand("history", "Write the fill history");
    history->require_subcommand(1);
    auto* add = history->add_subcommand("add", "Record one fill");
    int format = 0;
    int platform = 0;
    std::string unit;
    double value = 0;
    std::string placement = "mediationtool";
    add->add_option("--data-dir", dataDir, "Data folder")->required();
    add->add_option("--format", format, "Ad format: 0 banner, 1 interstitial, 2 rewarded")->required();
    add->add_option("--platform", platform, "Network id, e.g. 50027")->required();
    add->add_option("--unit", unit, "Network unit id")->required();
    add->add_option("--value", value, "The fill's value")->required();
    add->add_option("--placement", placement, "The game's placement id");
    auto* floor = app.add_subcommand("floor", "Print the dynamic price floor of a format");
    floor->add_option("--data-dir", dataDir, "Data folder")->required();
    floor->add_option("--format", format, "Ad format")->required();
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }

    Kinet::Debug::SetEcho(false);
    Kinet::Application::SetPersistentDataPath(dataDir);
    // The service family starts as in the game, so the library's events reach the
    // simulated Firebase SDK and its journal.
    Kinet::Sdk::DefineAppJavaSide();
    Terravel::Settings::RegisterGeneratedSettingsTypes();
    Kordane::RegisterPackageInjectors();
    Terravel::GameServices::Manifest::BindToHost();
    Kinet::HostOptions options;
    options.clock = Kinet::ClockMode::Virtual;
    Kinet::Sdk::Journal::Open(dataDir, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    Kinet::Host::Boot(options);
    Terravel::GameServices::KinetSyncContext::Install();
    if (config->parsed()) {
        // The analytics package starts with the launcher; its events wait for it.
        auto analysis = Kordane::K::Resolve<Kordane::Analysis::IAnalysis>();
        Kinet::Host::RunUntilSettled(
            [&] {
                const auto state = analysis ? analysis->CurrentStatus() : Terravel::GameServices::Status::InitializeFailed;
                return state == Terravel::GameServices::Status::Initialized ||
                       state == Terravel::GameServices::Status::InitializeFailed;
            },
            6000);
        // And the Firebase readiness gate, so the events go out as soon as they are sent.
        auto gate = Kordane::Core::Utils::FirebaseUtil::Instance().Initialize();
        Kinet::Host::RunUntilSettled([&] { return gate.IsCompleted(); }, 6000);
    }
    int status = 1;
    try {
        if (config->parsed()) {
            status = Config();
        } else if (add->parsed()) {
            status = HistoryAdd(format, platform, unit, value, placement);
        } else if (floor->parsed()) {
            status = Floor(format);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mediationtool: %s\n", e.what());
        status = 1;
    }
    std::fflush(stdout);
    // Events sent meanwhile reach the journal before it closes.
    Kinet::Host::RunUntilSettled([] { return false; }, 120);
    Kinet::Host::Shutdown();
    Kinet::Sdk::Journal::Close();
    return status;
}
