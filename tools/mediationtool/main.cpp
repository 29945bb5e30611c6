// mediationtool: reads the mediation configuration the way the library's start-up
// chooses it, and writes and reads the fill history, in a data folder.
//   mediationtool config --data-dir D
//   mediationtool history add --format F --platform P --unit U --value V --data-dir D
//   mediationtool floor --format F --data-dir D
//   mediationtool unit --scenario S --data-dir D --platform P --format F --unit U [--loads N] [--show]
//                      [--runtime android|editor] [--ecpm E]
//   mediationtool cmd --scenario S [--data-dir D] [--app-id ID] COMMAND
//   mediationtool refresh --data-dir D --url https://HOST:PORT/Api/getConfigList [--ca CA.pem]
//   mediationtool startup --scenario S --data-dir D [--runtime android|editor] [--for SECONDS]
//   mediationtool simulate --scenario S --placement P --loads N [--data-dir D] [--runtime android|editor]
//   mediationtool cs --data-dir D --placement P [--scenario S]
// simulate traces each group as kind[entries]; an entry is network/unit:outcome@start+duration,
// a Meta bid is network/unit:bid(v)@start+duration:creative(reason)@t (or nocreative@t)
// before its fill, and a CsMax request ends in #kind_count (its request type).
// Exit 0 success, 1 the operation failed, 2 bad command line.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <map>
#include <cstdio>
#include <filesystem>
#include <unistd.h>
#include <limits>
#include <set>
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
#include "kinet/java_interop.h"
#include "kinet/numbers.h"
#include "kinet/player_prefs.h"
#include "kinet/time.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/command_bridge.h"
#include "mediation/clients/editor_ads.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/config.h"
#include "mediation/core/mediation.h"
#include "mediation/core/prefs.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/cs.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/refresh.h"
#include "mediation/engine/startup.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"
#include "mediation/core/database.h"
#include "mediation/core/utils.h"

namespace {

using namespace Vendrix::Core;

// Turns an asynchronous call into a plain one by running the host's loop until the task is done.
// The limit is the largest int, so in practice only completion or a settled host ends the wait. It
// has to be called from outside the loop, after main has booted the host.
template <typename T>
T Await(const Kinet::Task<T>& task) {
    Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, std::numeric_limits<int>::max());
    return task.Result();
}

// The reverse of ParseFormat, for messages and the config listing. A format outside these three
// prints as "unknown" and is not an error.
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
    // A missing or malformed resource makes the parse throw. Main's handler prints the text and
    // ends with status 1.
    const auto document = nlohmann::json::parse(Kinet::Assets::LoadText("Resources/quellis_mediation_config.json"));
    std::optional<std::string> id;
    // An appId that is absent or not a string leaves id empty, so GetAppId decides what that means
    // for the Android target.
    if (auto it = document.find("appId"); it != document.end() && it->is_string()) id = it->get<std::string>();
    const auto appId = Utils::AppIdParser::GetAppId(Utils::Target::Android, id);
    // A blank id is treated like a missing one. The message asks the user to set the Android AppId
    // in the Mediation settings panel.
    if (!appId || Utils::Extensions::IsNullOrWhiteSpace(appId)) throw std::runtime_error("请在Mediation设置面板配置 Android AppId");
    return *appId;
}

// Loads the configuration through the library's own session loader and prints one summary line,
// then one line per placement. The source word tells whether the cache or the built-in default was
// chosen. Main waits for analytics before it calls this.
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

// Starts the database and runs the host until it reports completion, because InitAsync returns
// before the work is done. HistoryAdd and Floor both pass through here before they touch a record.
Database::DatabaseHandler& OpenHistory() {
    auto& db = Database::DatabaseHandler::GetInstance();
    db.InitAsync();
    Kinet::Host::RunUntilSettled([&] { return db.InitializeCompleted(); }, std::numeric_limits<int>::max());
    return db;
}

// Stores one fill stamped with the library's current time and reports how many rows were written.
// The status is 0 only for exactly one row.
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
    // A negative count from the insert is an error and is shown as 0: a result of -1 prints
    // "inserted 0" and gives status 1.
    std::printf("inserted %d\n", added < 0 ? 0 : added);
    return added == 1 ? 0 : 1;
}

// Prints the floor the library works out from the stored fills of a format. The query goes through
// DataLayer's own instance, so the handler that OpenHistory returns is not needed.
int Floor(int format) {
    OpenHistory();
    const auto floor = Await(Model::DataLayer::GetInstance().FindDynamicFloorAsync(format));
    std::printf("floor format=%d best=%s rate=%s value=%s\n", format, Kinet::Numbers::ToString(floor.best).c_str(),
                Kinet::Numbers::ToString(floor.rate).c_str(), Kinet::Numbers::ToString(floor.value).c_str());
    // A negative best means that no floor was found. The line above is still printed, and the
    // status becomes 1.
    return floor.best < 0 ? 1 : 0;
}

// ---- one client through the simulated plugin

std::int64_t g_startMicros = 0;

// Prints an event with its time since g_startMicros, which main sets after the host has booted.
// The division drops fractions, so 16667 microseconds shows as t=16.
void Line(const std::string& text) {
    const auto ms = (Kinet::Time::UnscaledMicros() - g_startMicros) / 1000;
    std::printf("t=%lld %s\n", static_cast<long long>(ms), text.c_str());
}

// Takes the word or the number that the history commands use. Other text gives nullopt, which main
// turns into a usage error before anything boots.
std::optional<Vendrix::Api::Model::AdFormat> ParseFormat(const std::string& word) {
    using Vendrix::Api::Model::AdFormat;
    if (word == "banner" || word == "0") return AdFormat::Banner;
    if (word == "interstitial" || word == "1") return AdFormat::Interstitial;
    if (word == "reward" || word == "2") return AdFormat::Reward;
    return std::nullopt;
}

// The unit command's options. CLI11 writes straight into these fields, so the initial values are
// the defaults of the options left out.
struct UnitRun {
    std::string unit;
    // The most load attempts, not a number of ads: Unit stops at the first fill. Main limits it to
    // 1 to 100.
    int loads = 1;
    bool show = false;
    double ecpm = 12;
};

// Builds one client the way the library does, prints its events, loads until a fill and shows the
// ad if asked. Status 0 means the ad loaded and, with --show, that no show failure was reported.
// The host's frames run here, in the RunUntil and RunFor calls.
int Unit(Vendrix::Api::Model::Platform platform, Vendrix::Api::Model::AdFormat format, const UnitRun& run) {
    using namespace Vendrix;
    using Api::Model::AdFormat;
    // A hand-made configuration entry stands in for one from the server, so a unit can be tried
    // without being in any placement.
    Core::Model::PlatformMedium medium;
    medium.platform_id = static_cast<int>(platform);
    medium.placement_id = run.unit;
    medium.extra_data.ecpm = static_cast<float>(run.ecpm);
    auto platformClient = Platforms::PlatformExtension::GetPlatformClient(platform);
    Core::Model::AdParameter adParam(platformClient, medium, run.unit);
    std::shared_ptr<Core::Model::RequestParameter> reqParam;
    // A banner request also carries a position and a size, so it has its own type. The full-screen
    // formats share the plain one.
    if (format == AdFormat::Banner) {
        reqParam = std::make_shared<Core::Model::BannerRequestParameter>(std::string("mediationtool"), "mediationtool",
                                                                         Api::Model::AdPosition::Bottom, Core::AdSize::Banner(),
                                                                         Core::Mediation::Instance().MediationApiImplInstance);
    } else {
        reqParam = std::make_shared<Core::Model::RequestParameter>(format, std::string("mediationtool"), "mediationtool",
                                                                   Core::Mediation::Instance().MediationApiImplInstance);
    }
    auto adClient = platformClient->CreateAdClient(*reqParam, adParam);
    // Loading and showing go through the common base class. The cast gives null when the network
    // returned no client of that kind, and the run ends with status 1.
    auto client = std::dynamic_pointer_cast<Core::Styles::Core::BaseAdClient>(adClient);
    if (!client) {
        std::fprintf(stderr, "mediationtool: network %d makes no %s client\n", static_cast<int>(platform), FormatWord(format));
        return 1;
    }
    client->OnInit(std::make_shared<Core::Styles::ImmutableConf>(format, platform));
    // Both arguments go in as plain pointers. The objects belong to this function and live until
    // it returns, which covers all the frames run below.
    client->OnInstantUpdate(reqParam.get(), &adParam);
    // Only the editor's bridge takes these parameters. With the android runtime the cast gives
    // null and the step is skipped.
    if (auto editor = std::dynamic_pointer_cast<Core::Styles::Editor::BaseEditorAdClientBridge>(client->Bridge())) {
        editor->ConfigParams(*reqParam, adParam);
    }
    // The handlers below capture u by value, so each one holds its own copy of the string and does
    // not depend on run.
    const std::string& u = run.unit;
    // Every answer the client hands on, as the plugin named it.
    enum class Outcome { Waiting, Loaded, Failed, Closed, ShowFailed };
    // Shared with the handlers by value, so an event that arrives after this function has returned
    // still writes to live memory.
    auto outcome = std::make_shared<Outcome>(Outcome::Waiting);
    auto error = [](const Core::Styles::ErrorPtr& e) {
        return " code=" + std::to_string(e->GetCode()) + " message=" + e->GetMessage().value_or("");
    };
    // Full-screen and banner clients are separate interfaces that offer these events under the
    // same names, so a generic lambda serves both. Subscribing comes before the first LoadAd, or
    // an early answer would be missed.
    auto watch = [&](auto& events) {
        events.OnAdLoadedEvent().Subscribe([u, outcome](Core::Styles::PluginAdPtr) {
            Line("OnAdLoaded " + u);
            *outcome = Outcome::Loaded;
        });
        events.OnAdFailedToLoadEvent().Subscribe([u, outcome, error](Core::Styles::ErrorPtr e) {
            Line("OnAdFailedToLoad " + u + error(e));
            *outcome = Outcome::Failed;
        });
        // From here on the events are only printed. They leave outcome alone, so a bid, an
        // impression or a click does not end a wait.
        events.OnAdBiddingSuccessEvent().Subscribe([u](Core::Styles::PluginAdPtr) { Line("OnAdBiddingSuccess " + u); });
        events.OnAdBiddingFailureEvent().Subscribe([u, error](Core::Styles::ErrorPtr e) { Line("OnAdBiddingFailure " + u + error(e)); });
        events.OnAdImpressionEvent().Subscribe([u] { Line("OnAdImpression " + u); });
        events.OnAdClickedEvent().Subscribe([u] { Line("OnAdClicked " + u); });
        events.OnAdPaidEvent().Subscribe([u](Core::Styles::AdValuePtr v, Core::Styles::ExtraParamsPtr) {
            Line("OnAdPaid " + u + " micros=" + std::to_string(v->Value) + " " + v->CurrencyCode);
        });
    };
    std::shared_ptr<Core::Styles::FullScreen::IFullScreenClient> fullScreen;
    if (auto times = std::dynamic_pointer_cast<Core::Styles::FullScreen::IFullScreenClient>(adClient)) {
        fullScreen = times;
        watch(*times);
        // Kept apart from Failed so that the last line can tell a show that failed from a load
        // that did.
        times->OnAdFailedToShowEvent().Subscribe([u, outcome, error](Core::Styles::ErrorPtr e) {
            Line("OnAdFailedToShow " + u + error(e));
            *outcome = Outcome::ShowFailed;
        });
        times->OnUserEarnedRewardEvent().Subscribe([u](Core::Styles::RewardPtr) { Line("OnUserEarnedReward " + u); });
        // Closing is the normal end of a full-screen ad, and what the wait after Show looks for. A
        // reward alone does not end it.
        times->OnAdClosedEvent().Subscribe([u, outcome] {
            Line("OnAdClosed " + u);
            *outcome = Outcome::Closed;
        });
    } else if (auto banner = std::dynamic_pointer_cast<Core::Styles::Banner::IBannerClient>(adClient)) {
        watch(*banner);
    } else {
        // A client with neither interface has no events to subscribe to here, so it cannot be
        // driven alone.
        std::fprintf(stderr, "mediationtool: %s is a shared client; drive it through the library\n", u.c_str());
        return 1;
    }
    constexpr int kWaitFrames = 60 * 120;  // two virtual minutes per answer
    bool loaded = false;
    // Tries again until a fill or until the attempts run out. outcome goes back to Waiting before
    // LoadAd and not after it, because a client may answer inside the call and that answer would
    // be wiped.
    for (int i = 0; i < run.loads && !loaded; ++i) {
        *outcome = Outcome::Waiting;
        Line("Client_Load " + u);
        // The banner overload takes the size and position again; they match those in the request
        // parameter above.
        if (format == AdFormat::Banner) client->LoadAd(u, Core::AdSize::Banner(), Api::Model::AdPosition::Bottom);
        else client->LoadAd(u);
        Kinet::Host::RunUntil([&] { return *outcome != Outcome::Waiting; }, kWaitFrames);
        // Silence for 7200 frames counts as a failed attempt. The next attempt still uses the same
        // client unless it reports itself destroyed.
        if (*outcome == Outcome::Waiting) Line("no answer " + u);
        loaded = *outcome == Outcome::Loaded;
        // A failed times client is gone; the next load needs a new one.
        if (!loaded && client->IsDestroyed()) break;
    }
    // No fill after all attempts is a failure, whether or not a show was asked for.
    if (!loaded) return 1;
    if (!run.show) return 0;
    *outcome = Outcome::Waiting;
    Line("Client_Show " + u);
    client->Show(u);
    // No handler above reports a banner as closed, so there is no end to wait for. One virtual
    // second lets its impression and paid events print.
    if (format == AdFormat::Banner) {
        Kinet::Host::RunFor(1.0);
        return 0;
    }
    auto editor = std::dynamic_pointer_cast<Core::Styles::Editor::EditorFullScreenAdClientBridge>(client->Bridge());
    // The simulated page waits for its tester; it reports its impression and paid value on its own.
    const int frames = editor ? 60 * 9 : kWaitFrames;
    // Running out of frames is not an error: an editor page that nobody closes ends the wait after
    // 540 frames, nine virtual seconds, and the status is still 0.
    Kinet::Host::RunUntil([&] { return *outcome == Outcome::Closed || *outcome == Outcome::ShowFailed; }, frames);
    return *outcome == Outcome::ShowFailed ? 1 : 0;
}

// The plugin sends the command through the message bridge; the library answers.
int Command(Zorrin::MediationSim::SimPlugin& sim, const std::string& command) {
    auto callback = std::make_shared<Vendrix::Plugins::InitializedCallback>();
    // The library's side of the bridge is set up before the message goes out, so that there is
    // something to answer it.
    Vendrix::Plugins::PluginManagerHelper::Initialize(Vendrix::Core::Mediation::Instance().TestMode, false, callback);
    std::printf("%s\n", sim.SendMessage(command).c_str());
    Kinet::Host::RunFrames(2);  // effects land on the main thread
    // The reply is printed as it came. The status does not depend on what it says.
    return 0;
}

// The start-up behind the simulated consent platform and plugin, on the virtual clock.
int Startup(const Zorrin::MediationSim::Scenario& scenario, std::shared_ptr<Zorrin::MediationSim::SimPlugin> sim,
            double seconds) {
    using namespace Zorrin::MediationSim;
    // A scenario without a consent section runs with the default ConsentSpec.
    const ConsentSpec spec = scenario.consent.is_null() ? ConsentSpec{} : ConsentSpec::Parse(scenario.consent);
    // The simulated consent form keeps its answers in the plugin's preferences through these two
    // callbacks. In the editor runtime sim is null: writes are dropped and reads find nothing.
    auto consent = SimConsent::Install(
        spec, [sim](const std::string& key, const std::string& value) {
            if (sim) sim->SetPreference(key, value);
        },
        [sim](const std::string& key) { return sim ? sim->GetPreference(key) : std::nullopt; });
    Vendrix::Core::Consent::SetConsentPlatform(
        std::make_shared<Vendrix::Core::Engine::ConsentPlatformAdapter<SimConsent>>(consent));
    // The engine goes in after the consent platform and before InitializeAsync, which needs both.
    Vendrix::Core::Engine::Install();
    // Emptied here so that the log holds only calls made by the start-up. The count of calls
    // before consent below relies on positions in this log.
    Kinet::Java::Bridge::ClearCallLog();
    // These two are shared with the completion callback by value, so they stay valid however late
    // it runs.
    auto completions = std::make_shared<int>(0);
    // Printed as at_ms=-1 when the completion callback did not run within the given time.
    auto atMs = std::make_shared<long long>(-1);
    auto& mediation = Mediation::Instance();
    // Counts each completion but keeps the time of the first, so a callback that fires twice shows
    // as completion=2 with the original at_ms.
    mediation.InitializeAsync([completions, atMs] {
        if ((*completions)++ == 0) *atMs = (Kinet::Time::UnscaledMicros() - g_startMicros) / 1000;
    });
    // Runs the whole time span even if start-up finishes early, so that a late second completion
    // is counted as well.
    Kinet::Host::RunFor(seconds);
    std::string networks;
    // The settings may not be loaded yet, for example when consent held the start-up back. The
    // networks field is then empty.
    if (mediation._mediationSettings) {
        // The set removes repeated ids and sorts them, which keeps the printed list stable.
        std::set<int> ids;
        for (const auto& entry : mediation._mediationSettings->SupportedRuntimePlatforms()) {
            if (mediation.IsPlatformSupported(static_cast<Vendrix::Api::Model::Platform>(entry.platformId))) ids.insert(entry.platformId);
        }
        for (int id : ids) networks += (networks.empty() ? "" : ",") + std::to_string(id);
    }
    const auto log = Kinet::Java::Bridge::CallLog();
    // If consent never allowed a call, the whole log counts as before consent. With an index of 3,
    // only entries 0, 1 and 2 are looked at.
    const std::size_t allowedAt = consent->FirstAllowedCallIndex().value_or(log.size());
    int before = 0;
    for (std::size_t i = 0; i < allowedAt && i < log.size(); ++i) {
        // The log holds calls to other Java classes too; only those to the ad plugin's bridge
        // class matter here.
        if (log[i].className == SimPlugin::BridgeClass) ++before;
    }
    // Indexed by the numeric value of the library's state, so the names must stay in the order of
    // that enum and grow with it.
    const char* states[] = {"Uninitialize", "Initializing", "Initialized", "InitializeFailed"};
    std::printf("startup state=%s completion=%d at_ms=%lld networks=%s bridge_calls_before_consent=%d\n",
                states[static_cast<int>(mediation.State())], *completions, *atMs, networks.c_str(), before);
    // The consent platform is set for the whole process, so it is taken out here, before main
    // uninstalls the plugin and shuts the host down.
    consent->Uninstall();
    Vendrix::Core::Consent::SetConsentPlatform(nullptr);
    // A start-up that consent held back is a result too, not a failed run.
    return 0;
}

// One refresh against the named server; the cache file is written only by a checked reply.
int Refresh(const std::string& url, const std::string& caFile) {
    auto settings = MediationSettings::RetrieveSync(true);
    // This command does not run the start-up, so the app id is copied from the settings by hand
    // before the request.
    Mediation::Instance().AppId = settings->TargetAppId();
    Vendrix::Core::RefreshEndpoint endpoint;
    endpoint.url = url;
    endpoint.caFile = caFile;
    // The endpoint has to be set before the refresh starts. An empty caFile means the system's
    // trust store.
    ConfigRefresh::SetEndpoint(endpoint);
    auto task = ConfigRefresh::RefreshControllerFromServer();
    Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, std::numeric_limits<int>::max());
    // The task holds its error as an exception pointer, and throwing it again is the way to get at
    // the text. The reason goes to stdout because it is this command's result.
    if (task.IsFaulted()) {
        std::string reason = "unknown";
        try {
            std::rethrow_exception(task.Exception());
        } catch (const std::exception& e) {
            reason = e.what();
        }
        std::printf("refresh failed reason=%s\n", reason.c_str());
        return 1;
    }
    // The size is read from the file on disk, so the line confirms what was stored. If the file is
    // missing, file_size throws and main reports status 1.
    std::printf("refresh ok bytes=%llu\n",
                static_cast<unsigned long long>(std::filesystem::file_size(Mediation::CacheFilePath())));
    return 0;
}


// ---- loads back to back through the core entry, with each load's decision trace

// Times count whole frames since the load call, shown in nominal milliseconds, so that the
// virtual clock's microsecond rounding of a frame does not creep into them.
long long FramesSince(std::int64_t startMicros) {
    // One frame in whole microseconds, rounded as the clock rounds it: a step of 1/60 s gives
    // 16667. An elapsed time of 166667 divided by that is 9.99998, which llround turns into 10
    // frames.
    const double step = std::round(Kinet::Host::Options().fixedDeltaTime * 1e6);
    return std::llround(static_cast<double>(Kinet::Time::UnscaledMicros() - startMicros) / step);
}
// Uses the unrounded step, so 10 frames of 1/60 s give 166.67 and print as 167 ms.
long long FramesToMs(long long frames) { return std::llround(static_cast<double>(frames) * Kinet::Host::Options().fixedDeltaTime * 1000.0); }
// For times that are shown at once. Code that subtracts two times stays in frames and converts at
// the end, so that it rounds once.
long long MsSince(std::int64_t startMicros) { return FramesToMs(FramesSince(startMicros)); }

// What one load's groups did, in group order.
class LoadTrace {
public:
    // startMicros is the moment of the load call; the times in the trace count from there.
    explicit LoadTrace(std::int64_t startMicros) : start_(startMicros) {}

    // Subscribes to the groups of a logic the engine has just created and adds one trace group for
    // each. Handlers keep indexes and not references, because both vectors grow and would move
    // their elements. They also capture this, so the trace has to outlive the requests; Simulate
    // keeps the traces in a list for that.
    void Watch(const std::shared_ptr<Engine::BaseLogic>& logic) {
        for (const auto& group : logic->GetGroupRequestList()) {
            const std::size_t index = groups_.size();
            groups_.push_back({group->Kind(), {}, {}});
            std::weak_ptr<Engine::BasicGroupRequest> weakGroup = group;
            group->OnSingleRequestEvent.Subscribe([this, index](std::shared_ptr<Engine::BaseRequest> request) {
                auto& entries = groups_[index].entries;
                // The position is taken before the push, so it is the index the new entry will
                // have.
                const std::size_t at = entries.size();
                const auto& param = request->AdParam();
                // The entry begins open: an end of -1 and an empty outcome mean that no answer has
                // come yet.
                Entry entry{std::to_string(param->Medium.platform_id) + "/" + param->SdkUnitId(), FramesSince(start_), -1, "", "", "", param->RequestType};
                entries.push_back(std::move(entry));
                // The bidding event hands over an ad and not an entry. This map leads from the
                // ad's request back to its place in the trace.
                byRequest_[request.get()] = {index, at};
                request->OnAdLoadedEvent.Subscribe([this, index, at](Engine::AdPtr ad) {
                    // A fill without an ad is recorded as fill(0).
                    Close(index, at, "fill(" + Kinet::Numbers::ToString(ad ? ad->GetValue() : 0) + ")");
                });
                request->OnAdFailToLoadEvent.Subscribe([this, index, at](Engine::ErrorPtr error) {
                    auto& e = groups_[index].entries[at];
                    // A bid told not to load its creative ends there.
                    if (!e.bid.empty() && e.creative.empty()) {
                        // The "-" outcome tells Text to leave out the unit's own result, since the
                        // creative was not asked for. It also counts as set, so a later Close
                        // leaves the entry as it is.
                        e.creative = "nocreative@" + std::to_string(FramesToMs(FramesSince(start_)));
                        e.outcome = "-";
                        return;
                    }
                    Close(index, at, Outcome(error));
                });
            });
            group->OnSingleBiddingSuccessEvent.Subscribe([this](Engine::AdPtr ad) {
                if (!ad) return;
                // Only the address is looked up. A request of another type gives null, which is
                // not in the map, and the bid is ignored.
                const auto it = byRequest_.find(dynamic_cast<Engine::BaseRequest*>(ad->GetRequest().get()));
                if (it == byRequest_.end()) return;
                const auto [index, at] = it->second;
                auto& e = groups_[index].entries[at];
                // Shows when the request began and how long the bid took. A bid of 12 that starts
                // at frame 0 and arrives at frame 30 of 1/60 s reads bid(12)@0+500.
                e.bid = "bid(" + Kinet::Numbers::ToString(ad->GetValue()) + ")@" + std::to_string(FramesToMs(e.start)) + "+" +
                        std::to_string(FramesToMs(FramesSince(start_) - e.start));
                // Lambdas cannot portably capture structured bindings before C++20, so the two
                // indexes are copied into plain variables.
                const std::size_t groupIndex = index;
                const std::size_t entryIndex = at;
                ad->OnBiddingCreativeRequestEvent().Subscribe([this, groupIndex, entryIndex](Vendrix::Core::Bidding::RequestFacebookCreativeReason reason) {
                    auto& held = groups_[groupIndex].entries[entryIndex];
                    // The first decision stands; a repeated request for the creative does not
                    // change its reason or time.
                    if (!held.creative.empty()) return;
                    const bool before = reason == Vendrix::Core::Bidding::RequestFacebookCreativeReason::WinBeforeWaiting;
                    held.creative = std::string("creative(") + (before ? "win_before_waiting" : "after_waiting") + ")@" +
                                    std::to_string(FramesToMs(FramesSince(start_)));
                });
            });
            // Only serial groups can be cut short, so groups of other kinds get no cut handler.
            if (auto serial = std::dynamic_pointer_cast<Engine::SerialRequest>(group)) {
                serial->OnCutEvent.Subscribe([this, index, weakGroup](int target, Engine::AdPtr cause) {
                    // The handler holds the group weakly: the group owns the event and the event
                    // owns the handler, so a strong pointer would keep all three alive for good.
                    auto request = cause ? std::dynamic_pointer_cast<Engine::BaseRequest>(cause->GetRequest()) : nullptr;
                    auto own = weakGroup.lock();
                    // A cut caused by an ad of the same group is its normal progress and is left
                    // out. A cut from another group, or one without a cause, is recorded. Both
                    // sides are compared as IGroupRequest pointers, since addresses of different
                    // base classes may differ.
                    if (request && own && request->GetGroupRequest().get() == static_cast<Engine::IGroupRequest*>(own.get())) return;
                    groups_[index].cuts.push_back(target);
                });
            }
        }
    }

    // Builds the text after trace=, with groups joined by semicolons. Two units tried in turn
    // could read kind[50002/a:nofill(3)@0+500,50002/b:fill(12)@500+250]: the second starts when
    // the first has failed and takes 250 ms. It can be called at any time, also while requests are
    // still open.
    std::string Text() const {
        std::string out;
        for (const auto& group : groups_) {
            if (!out.empty()) out += ";";
            out += group.kind + "[";
            for (std::size_t i = 0; i < group.entries.size(); ++i) {
                const auto& e = group.entries[i];
                if (i) out += ",";
                out += e.key + ":";
                // A bid whose creative was decided on, what became of it, then the unit's own
                // outcome (a bid that loaded its creative unasked shows as a plain fill).
                const bool decided = !e.bid.empty() && !e.creative.empty();
                if (decided) out += e.bid + ":" + e.creative;
                if (e.outcome != "-") {
                    if (decided) out += ":";
                    // An entry still open shows as pending with a length of 0, because its end of
                    // -1 is not a time.
                    out += (e.outcome.empty() ? "pending" : e.outcome) + "@" + std::to_string(FramesToMs(e.start)) + "+" +
                           std::to_string(FramesToMs(e.end < 0 ? 0 : e.end - e.start));
                }
                if (!e.tag.empty()) out += "#" + e.tag;
            }
            out += "]";
            // Cuts follow the closing bracket, one for each target the group was cut to, in the
            // order they came.
            for (int cut : group.cuts) out += "cut(" + std::to_string(cut) + ")";
        }
        return out;
    }

private:
    // One request of a group. Watch fills the fields by position, so a new field has to be added
    // there as well.
    struct Entry {
        std::string key;
        // Both times are frames since the load call, not milliseconds; Text converts them.
        long long start;
        long long end;
        std::string outcome;
        // Stays empty unless the request reported a bid. Together with creative it decides how a
        // failure is read and what Text prints.
        std::string bid;
        std::string creative;
        std::string tag;  // the request type of the CsMax cascades
    };
    struct Group {
        std::string kind;
        std::vector<Entry> entries;
        std::vector<int> cuts;
    };
    // Turns an error into a short word for the trace. Timeouts and cancels have codes of their
    // own. An unsupported format is known only by code -1 together with its message text, so a
    // change to that text would show it as nofill(-1), as a missing error does.
    static std::string Outcome(const Engine::ErrorPtr& error) {
        const int code = error ? error->GetCode() : -1;
        if (code == static_cast<int>(Trace::MediationError::ByTimeout)) return "timeout";
        if (code == static_cast<int>(Trace::MediationError::ByCancelRequested)) return "cancel";
        const auto message = error ? error->GetMessage().value_or("") : std::string();
        if (code == -1 && message.find("is not support.") != std::string::npos) return "unsupported";
        return "nofill(" + std::to_string(code) + ")";
    }
    void Close(std::size_t group, std::size_t at, std::string outcome) {
        auto& e = groups_[group].entries[at];
        // The first outcome wins. A request that timed out and fills later stays a timeout in the
        // trace.
        if (!e.outcome.empty()) return;
        e.outcome = std::move(outcome);
        e.end = FramesSince(start_);
    }
    std::int64_t start_;
    // Groups and entries are only ever added, which keeps the stored indexes valid.
    std::vector<Group> groups_;
    // The keys serve as identities and are not dereferenced, so an entry may stay after its
    // request is gone. A new request at the same address replaces the old entry.
    std::map<const Engine::BaseRequest*, std::pair<std::size_t, std::size_t>> byRequest_;
};

// A scenario's "config": the configuration response the loads use in place of the
// session configuration.
void InstallScenarioConfig(const std::string& scenarioPath) {
    std::ifstream in(scenarioPath);
    // Parses without exceptions: a file that cannot be read or is not JSON gives a discarded
    // value, which is no object, and the session configuration stays in use.
    const auto document = nlohmann::json::parse(in, nullptr, false);
    if (!document.is_object() || !document.contains("config")) return;
    const auto response = Model::ParseResponse(document["config"].dump());
    // A config section that is present but unusable stops the run. Falling back to the session
    // configuration would simulate the wrong one without a word.
    if (!response || !response->data) throw std::runtime_error("scenario config: no data");
    const auto data = *response->data;
    auto& api = Mediation::Instance().MediationApiImplInstance;
    // Both providers hold their own copy of the data, because they are called long after this
    // function has returned. A placement that is not listed gets a default controller.
    api.TestMediationControllerProvider = [data](const std::string& placementId) {
        for (const auto& controller : data.controller.value_or(std::vector<Model::MediationController>{})) {
            if (controller.app_placement_id == placementId) return controller;
        }
        return Model::MediationController{};
    };
    api.TestAdsGlobalConfigProvider = [data] { return data.config_global.value_or(Model::AdsGlobalConfig{}); };
}

// Runs the loads one after another on the virtual clock, printing a result and trace for each and
// a summary at the end. A failed load still counts as answered, so the status is 0 when each load
// got a result, whether filled or not.
int Simulate(const Zorrin::MediationSim::Scenario& scenario, const std::string& scenarioPath,
             std::shared_ptr<Zorrin::MediationSim::SimPlugin> sim, const std::string& placement, int loads) {
    using namespace Zorrin::MediationSim;
    using Vendrix::Api::Model::AdFormat;
    const ConsentSpec spec = scenario.consent.is_null() ? ConsentSpec{} : ConsentSpec::Parse(scenario.consent);
    auto consent = SimConsent::Install(
        spec, [sim](const std::string& key, const std::string& value) {
            if (sim) sim->SetPreference(key, value);
        },
        [sim](const std::string& key) { return sim ? sim->GetPreference(key) : std::nullopt; });
    Vendrix::Core::Consent::SetConsentPlatform(
        std::make_shared<Vendrix::Core::Engine::ConsentPlatformAdapter<SimConsent>>(consent));
    Vendrix::Core::Engine::Install();
    auto& mediation = Mediation::Instance();
    // The scenario's configuration has to be in place before the start-up and the loads ask for
    // it.
    InstallScenarioConfig(scenarioPath);
    mediation.InitializeAsync([] {});
    // Allows up to 36000 frames, ten virtual minutes at 60 a second. The loads follow even if the
    // start-up has not completed by then.
    Kinet::Host::RunUntilSettled([&] { return mediation.IsInitialComplete(); }, 60 * 600);
    const auto controller = mediation.MediationApiImplInstance.FindControllerForPlacementId(placement);
    // An unknown placement has no format of its own. It is loaded as an interstitial, so that the
    // library's own answer is what gets reported.
    const AdFormat format = controller.app_placement_id.empty() ? AdFormat::Interstitial : controller.AdFormat();
    std::shared_ptr<LoadTrace> trace;
    // Kept to the end: a cached ad's request may still name its trace.
    std::vector<std::shared_ptr<LoadTrace>> traces;
    // Captures trace by reference, so each logic is recorded in the load that is current when it
    // is created. For the same reason the observer has to be removed before trace goes away.
    Engine::BaseLogic::SetObserver([&trace](const std::shared_ptr<Engine::BaseLogic>& logic) {
        if (trace) trace->Watch(logic);
    });
    std::vector<long long> latencies;
    std::map<int, int> wins;
    int fills = 0;
    for (int i = 1; i <= loads; ++i) {
        const std::int64_t start = Kinet::Time::UnscaledMicros();
        // Set before the load call, because the engine may create its logic, and so call the
        // observer, inside that call.
        trace = std::make_shared<LoadTrace>(start);
        traces.push_back(trace);
        std::shared_ptr<Trace::SessionResult> result;
        long long latency = 0;
        // Only the first result of a load counts. A null result is replaced by an all-platforms
        // failure, because the wait below takes a null result to mean that no answer has come yet.
        auto onResult = [&result, &latency, start](std::shared_ptr<Trace::SessionResult> r) {
            if (result) return;
            result = r ? r : Trace::SessionResult::WithFailed(Trace::MediationError::ByAllPlatformFailed, nullptr);
            latency = MsSince(start);
        };
        auto onSingle = [format](std::shared_ptr<Vendrix::Core::IMediationAd> ad) {
            // As a loader caches every ad of its load.
            if (auto full = std::dynamic_pointer_cast<Vendrix::Core::Styles::IFullScreenAd>(ad)) {
                Engine::AdCacheHolder::GetInstance(format).Put(full);
            }
        };
        const std::optional<std::string> scene = std::string("simulate");
        // LoadBanner takes no callback for single ads, so banners do not go through the cache
        // here.
        if (format == AdFormat::Banner) {
            mediation.LoadBanner(scene, placement, Vendrix::Core::AdSize::Banner(), Vendrix::Api::Model::AdPosition::Bottom, onResult);
        } else if (format == AdFormat::Reward) {
            mediation.LoadReward(scene, placement, onSingle, onResult, nullptr);
        } else {
            mediation.LoadInterstitial(scene, placement, onSingle, onResult, nullptr);
        }
        // The limit is 216000 frames, one virtual hour at 60 a second.
        Kinet::Host::RunUntilSettled([&] { return result != nullptr; }, 60 * 60 * 60);
        // A load without an answer ends the series. It adds no latency, so the final comparison
        // gives status 1.
        if (!result) {
            std::printf("load %d placement=%s result=pending\n", i, placement.c_str());
            break;
        }
        latencies.push_back(latency);
        auto ad = std::dynamic_pointer_cast<Vendrix::Core::Styles::IMediationAd>(result->GetResult());
        std::string line = "load " + std::to_string(i) + " placement=" + placement;
        // A result can claim success and still hold no mediation ad, so both are checked before
        // the ad's fields are read.
        if (result->Success && ad) {
            ++fills;
            const auto param = ad->AdParam();
            ++wins[param->Medium.platform_id];
            line += " result=fill platform=" + std::to_string(param->Medium.platform_id) + " unit=" + param->SdkUnitId() +
                    " value=" + Kinet::Numbers::ToString(ad->GetValue()) + " latency_ms=" + std::to_string(latency) + " code=0";
        } else {
            const auto error = result->GetError();
            // Keeps the same fields as a fill, with dashes in place of the network and unit, so
            // each line can be read alike. A failure without an error prints code=-1.
            line += " result=fail platform=- unit=- value=0 latency_ms=" + std::to_string(latency) +
                    " code=" + std::to_string(error ? error->GetCode() : -1);
        }
        std::printf("%s trace=%s\n", line.c_str(), trace->Text().c_str());
        if (ad) {
            // The winner leaves the cache before it is disposed of, so that a later load cannot be
            // handed a dead ad. The load's other ads stay cached and may win the next one.
            if (format != AdFormat::Banner) Engine::AdCacheHolder::GetInstance(format).Remove(ad);
            ad->Dispose();
        }
    }
    // Taken out first because the observer refers to the local trace.
    Engine::BaseLogic::SetObserver(nullptr);
    trace.reset();
    auto sorted = latencies;
    std::sort(sorted.begin(), sorted.end());
    // Nearest-rank percentile. With 10 latencies, 0.5 gives rank 5 and so sorted[4]; 0.95 gives
    // 9.5, rounded up to rank 10 and so sorted[9]. The rank is kept between 1 and the size, and an
    // empty list gives 0.
    auto percentile = [&sorted](double p) -> long long {
        if (sorted.empty()) return 0;
        const auto rank = static_cast<std::size_t>(std::ceil(p * static_cast<double>(sorted.size())));
        return sorted[std::min(sorted.size(), std::max<std::size_t>(rank, 1)) - 1];
    };
    std::string platforms;
    // The map is ordered by id, so the list is too: three wins of 50002 and one of 50027 read
    // 50002:3,50027:1.
    for (const auto& [id, count] : wins) platforms += (platforms.empty() ? "" : ",") + std::to_string(id) + ":" + std::to_string(count);
    // The rate is over the loads that were answered, not those asked for: 3 fills in 4 answers
    // give 0.750.
    const double rate = latencies.empty() ? 0.0 : static_cast<double>(fills) / static_cast<double>(latencies.size());
    std::printf("summary loads=%zu fills=%d fill_rate=%.3f latency_ms_p50=%lld latency_ms_p95=%lld platforms=%s\n",
                latencies.size(), fills, rate, percentile(0.5), percentile(0.95), platforms.c_str());
    consent->Uninstall();
    Vendrix::Core::Consent::SetConsentPlatform(nullptr);
    return static_cast<int>(latencies.size()) == loads ? 0 : 1;
}
// The stored AdMob level of a placement, as the CS modes read it.
int Cs(const std::string& placement, const std::string& scenarioPath) {
    // Filled from the scenario's config if there is one, otherwise from the session configuration.
    // The app id is needed only in the second case.
    std::vector<Model::MediationController> controllers;
    if (!scenarioPath.empty()) {
        std::ifstream in(scenarioPath);
        // Unlike in Simulate, a scenario that cannot be used is no error here: the list stays
        // empty and the session configuration takes over.
        const auto document = nlohmann::json::parse(in, nullptr, false);
        if (document.is_object() && document.contains("config")) {
            const auto response = Model::ParseResponse(document["config"].dump());
            if (response && response->data) controllers = response->data->controller.value_or(std::vector<Model::MediationController>{});
        }
    }
    if (controllers.empty()) {
        const auto config = Await(MediationConfigManager::LoadSessionConfigAsync(LibraryAppId(), MediationConfigManager::ControllerFileName()));
        controllers = config.controllers;
    }
    const auto found = std::find_if(controllers.begin(), controllers.end(),
                                    [&](const Model::MediationController& c) { return c.app_placement_id == placement; });
    if (found == controllers.end()) {
        std::fprintf(stderr, "mediationtool: no placement %s\n", placement.c_str());
        return 1;
    }
    std::vector<std::string> ids;
    for (const auto& unit : found->ad.value_or(std::vector<Model::PlatformMedium>{})) {
        // Only AdMob units take part in the levels. They keep their configured order, so an index
        // in the printed window counts AdMob units and not all units of the placement.
        if (unit.Platform() == Vendrix::Api::Model::Platform::Admob) ids.push_back(unit.placement_id);
    }
    const int n = static_cast<int>(ids.size());
    const std::string key = Engine::CsConfProvider::LevelKey(ids);
    std::string window;
    // Printed as -1 when the placement has too few units for a level.
    int level = -1;
    // Below four units no stored level is read and the window covers them all: three units print
    // window=0,1,2.
    if (n < 4) {
        for (int i = 0; i < n; ++i) window += (window.empty() ? "" : ",") + std::to_string(i);
    } else {
        // The unit count goes along with the key, since the level has to fit the number of units
        // there are now.
        level = Engine::CsConfProvider::StoredLevel(key, n);
        for (int i : Engine::CsConfProvider::GetLevelIndexes(level, n)) window += (window.empty() ? "" : ",") + std::to_string(i);
    }
    std::printf("cs key=%s units=%d level=%d window=%s flag=%s\n", key.c_str(), n, level, window.c_str(),
                Storage::AdPrefs::GetCsPreferFlagWithLevel(key).c_str());
    return 0;
}
}  // namespace

// Checks the command line and the scenario first, so that a usage error ends with 2 before
// anything boots. Then it prepares the folder, platform and services, boots the host on a virtual
// clock, runs one command and shuts down in a fixed order. Steps marked as before or after the
// boot depend on that order.
int main(int argc, char** argv) {
    CLI::App app{"Reads the mediation configuration and the fill history of a data folder."};
    // Exactly one subcommand is accepted. That is why the subcommands can share variables such as
    // dataDir and format, and why a single branch of the chain below runs.
    app.require_subcommand(1);
    std::string dataDir;
    auto* config = app.add_subcommand("config", "Print the session configuration the start-up would choose");
    config->add_option("--data-dir", dataDir, "Data folder")->required();
    auto* history = app.add_subcommand("history", "Write the fill history");
    // history alone is refused, so the code below only has to ask whether add was parsed.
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
    std::string scenarioPath;
    std::string formatWord;
    std::string runtime = "android";
    UnitRun run;
    auto* unitCmd = app.add_subcommand("unit", "Drive one ad client through the simulated plugin");
    unitCmd->add_option("--scenario", scenarioPath, "Scenario file")->required();
    unitCmd->add_option("--data-dir", dataDir, "Data folder")->required();
    unitCmd->add_option("--platform", platform, "Network id, e.g. 50002")->required();
    unitCmd->add_option("--format", formatWord, "banner, interstitial or reward")->required();
    unitCmd->add_option("--unit", run.unit, "Network unit id")->required();
    // The range is checked during parsing, so a bad count ends with status 2 like other usage
    // errors.
    unitCmd->add_option("--loads", run.loads, "Load attempts until a fill")->check(CLI::Range(1, 100));
    unitCmd->add_flag("--show", run.show, "Show the loaded ad");
    unitCmd->add_option("--runtime", runtime, "android (the plugin) or editor (simulated test ads)")
        ->check(CLI::IsMember({"android", "editor"}));
    unitCmd->add_option("--ecpm", run.ecpm, "The unit's configured eCPM");
    std::string command;
    std::string appId;
    auto* cmdCmd = app.add_subcommand("cmd", "Send a plugin command to the library and print its reply");
    cmdCmd->add_option("--scenario", scenarioPath, "Scenario file")->required();
    cmdCmd->add_option("--data-dir", dataDir, "Data folder (a temporary one when absent)");
    cmdCmd->add_option("--app-id", appId, "Application id (a test id puts the library in test mode)");
    cmdCmd->add_option("command", command, "The command, e.g. vx://cmd/read_mediation_config")->required();
    std::string url;
    std::string caFile;
    auto* refreshCmd = app.add_subcommand("refresh", "Refresh the cached configuration from a server");
    refreshCmd->add_option("--data-dir", dataDir, "Data folder")->required();
    refreshCmd->add_option("--url", url, "The configuration address (https only)")->required();
    refreshCmd->add_option("--ca", caFile, "Trust file (PEM); the system store when absent");
    double forSeconds = 60;
    auto* startupCmd = app.add_subcommand("startup", "Run the library's start-up on the virtual clock");
    startupCmd->add_option("--scenario", scenarioPath, "Scenario file")->required();
    startupCmd->add_option("--data-dir", dataDir, "Data folder")->required();
    startupCmd->add_option("--runtime", runtime, "android (the plugin) or editor (simulated test ads)")
        ->check(CLI::IsMember({"android", "editor"}));
    // The upper limit is one virtual day.
    startupCmd->add_option("--for", forSeconds, "Virtual seconds to run")->check(CLI::Range(0.0, 86400.0));
    std::string simPlacement;
    int simLoads = 1;
    auto* simulateCmd = app.add_subcommand("simulate", "Run loads of a placement through the decision engine on the virtual clock");
    simulateCmd->add_option("--scenario", scenarioPath, "Scenario file")->required();
    simulateCmd->add_option("--placement", simPlacement, "The game's placement id")->required();
    simulateCmd->add_option("--loads", simLoads, "Loads, one after another")->required()->check(CLI::Range(1, 100000));
    simulateCmd->add_option("--data-dir", dataDir, "Data folder (a temporary one when absent)");
    simulateCmd->add_option("--runtime", runtime, "android (the plugin) or editor (simulated test ads)")
        ->check(CLI::IsMember({"android", "editor"}));
    std::string csPlacement;
    auto* csCmd = app.add_subcommand("cs", "Print the stored AdMob level of a CS placement");
    csCmd->add_option("--data-dir", dataDir, "Data folder")->required();
    csCmd->add_option("--placement", csPlacement, "The game's placement id")->required();
    csCmd->add_option("--scenario", scenarioPath, "Scenario file whose \"config\" holds the placement");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // CLI11 prints the help or the error itself. Asking for help gives 0, and its various
        // error codes all become 2.
        return app.exit(e) == 0 ? 0 : 2;
    }

    std::optional<Vendrix::Api::Model::AdFormat> unitFormat;
    std::optional<Zorrin::MediationSim::Scenario> scenario;
    if (unitCmd->parsed() || cmdCmd->parsed() || startupCmd->parsed() || simulateCmd->parsed()) {
        // The format word is checked here and not by CLI11, and before the scenario is read, so it
        // is reported first when both are wrong.
        if (unitCmd->parsed()) {
            unitFormat = ParseFormat(formatWord);
            if (!unitFormat) {
                std::fprintf(stderr, "mediationtool: --format: banner, interstitial or reward, not %s\n", formatWord.c_str());
                return 2;
            }
        }
        // A scenario that cannot be loaded counts as a bad command line, with status 2, and not as
        // a failed operation.
        try {
            scenario = Zorrin::MediationSim::Scenario::Load(scenarioPath);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mediationtool: %s: %s\n", scenarioPath.c_str(), e.what());
            return 2;
        }
    }
    std::filesystem::path tempDir;
    // Only cmd and simulate may go without a data folder. The process id keeps runs at the same
    // time apart. tempDir stays empty when the user named a folder, and that is what protects it
    // from the removal at the end.
    if ((cmdCmd->parsed() || simulateCmd->parsed()) && dataDir.empty()) {
        tempDir = std::filesystem::temp_directory_path() / ("mediationtool-" + std::to_string(::getpid()));
        std::filesystem::create_directories(tempDir);
        dataDir = tempDir.string();
    }
    if (!appId.empty()) Kinet::Application::SetIdentifier(appId);
    // runtime is an option of these three commands only; the others that use the ad library run as
    // Android.
    const bool editor = (unitCmd->parsed() || startupCmd->parsed() || simulateCmd->parsed()) && runtime == "editor";
    // config, history and floor are left out and keep the host's default platform.
    if (unitCmd->parsed() || cmdCmd->parsed() || startupCmd->parsed() || refreshCmd->parsed() || simulateCmd->parsed() ||
        csCmd->parsed()) {
        Kinet::Application::SetPlatform(editor ? Kinet::RuntimePlatform::LinuxEditor : Kinet::RuntimePlatform::Android);
        Kinet::Application::SetIsEditor(editor);
    }

    Kinet::Debug::SetEcho(false);
    // Set before the journal opens and the host boots, so that both work in the chosen folder.
    Kinet::Application::SetPersistentDataPath(dataDir);
    // The service family starts as in the game, so the library's events reach the
    // simulated Firebase SDK and its journal.
    Kinet::Sdk::DefineAppJavaSide();
    Terravel::Settings::RegisterGeneratedSettingsTypes();
    Kordane::RegisterPackageInjectors();
    Terravel::GameServices::Manifest::BindToHost();
    Kinet::HostOptions options;
    // On the virtual clock, minutes of waiting for ads pass without taking real minutes.
    options.clock = Kinet::ClockMode::Virtual;
    // The journal gets the wall-clock time in milliseconds, which the virtual clock cannot supply.
    // It opens before the boot so that the first events have somewhere to go.
    Kinet::Sdk::Journal::Open(dataDir, std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count());
    Kinet::Host::Boot(options);
    Terravel::GameServices::KinetSyncContext::Install();
    std::shared_ptr<Zorrin::MediationSim::SimPlugin> sim;
    // In the editor runtime there is no plugin and sim stays null, which Startup and Simulate
    // check for. The cmd command is never an editor run, so Command can rely on having one.
    if (scenario && !editor) sim = Zorrin::MediationSim::SimPlugin::Install(*scenario, dataDir);
    // The device record the query reads comes from the plugin.
    if (refreshCmd->parsed() || csCmd->parsed()) {
        // These two commands have no plugin scenario, so an empty one is enough.
        sim = Zorrin::MediationSim::SimPlugin::Install(Zorrin::MediationSim::Scenario::Parse("{}"), dataDir);
    }
    // Taken after the boot, so the printed times do not include it.
    g_startMicros = Kinet::Time::UnscaledMicros();
    if (config->parsed()) {
        // The analytics package starts with the launcher; its events wait for it.
        auto analysis = Kordane::K::Resolve<Kordane::Analysis::IAnalysis>();
        // A failed start ends the wait just as a good one does, and so does a missing analysis
        // service. The command then runs anyway, after 6000 frames at the latest.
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
    // Stays 1 unless a command sets it.
    int status = 1;
    try {
        if (config->parsed()) {
            status = Config();
        } else if (add->parsed()) {
            status = HistoryAdd(format, platform, unit, value, placement);
        } else if (floor->parsed()) {
            status = Floor(format);
        } else if (unitCmd->parsed()) {
            // unitFormat was checked before the boot, so it holds a value here.
            status = Unit(static_cast<Vendrix::Api::Model::Platform>(platform), *unitFormat, run);
        } else if (cmdCmd->parsed()) {
            status = Command(*sim, command);
        } else if (refreshCmd->parsed()) {
            status = Refresh(url, caFile);
        } else if (startupCmd->parsed()) {
            status = Startup(*scenario, sim, forSeconds);
        } else if (simulateCmd->parsed()) {
            status = Simulate(*scenario, scenarioPath, sim, simPlacement, simLoads);
        } else if (csCmd->parsed()) {
            status = Cs(csPlacement, scenarioPath);
        }
    } catch (const std::exception& e) {
        // An error from a command becomes a message and status 1 instead of leaving main, so the
        // shutdown below still runs and the journal is closed.
        std::fprintf(stderr, "mediationtool: %s\n", e.what());
        status = 1;
    }
    std::fflush(stdout);
    // Events sent meanwhile reach the journal before it closes.
    Kinet::Host::RunUntilSettled([] { return false; }, 120);
    // The plugin goes first, while the host is still running.
    if (sim) sim->Uninstall();
    Kinet::PlayerPrefs::Save();  // the preferences a command changed
    Kinet::Host::Shutdown();
    // Opened before the boot and closed after the shutdown, so the journal covers the host's whole
    // life.
    Kinet::Sdk::Journal::Close();
    if (!tempDir.empty()) {
        // With an error code the removal does not throw, so leftover files in the temporary folder
        // cannot change the command's status.
        std::error_code ec;
        std::filesystem::remove_all(tempDir, ec);
    }
    return status;
}

// OpenSSL keeps the per-thread state of the worker that made a request until that thread
// ends, and the worker pool's threads outlive main; the leak checker of sanitized builds is
// told so. This replaces platform/window's list, which the tool links without opening a
// window.
extern "C" const char* __lsan_default_suppressions();
// The leak checker's runtime calls this by name, hence the C linkage. Builds without it just carry
// an unused function.
extern "C" const char* __lsan_default_suppressions() { return "leak:libcrypto.so\n"; }
