// The library's own events, golden: a scenario over the simulated plugin drives the
// start-up, a load, trigger and show of each format, a display failure, a refused
// trigger and a Meta impression in mode 1026; the events are compared line by line with
// tests/data/analytics.jsonl. A changed event is a reviewed change of that file (run the
// test with ZORRIN_UPDATE_GOLDEN=1 to rewrite it).
#include <cstdlib>
#include <fstream>
#include <map>

#include <nlohmann/json.hpp>

#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/config.h"
#include "mediation/core/consent.h"
#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/analytics.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/loaders.h"
#include "mediation/engine/startup.h"
#include "mediation/engine/ump_controller.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace Vendrix;
using Zorrin::MediationSim::ConsentSpec;
using Zorrin::MediationSim::Scenario;
using Zorrin::MediationSim::ShowSpec;
using Zorrin::MediationSim::SimConsent;
using Zorrin::MediationSim::SimPlugin;

const std::string kSource = ZORRIN_SOURCE_DIR;

// Fixture that runs the library against a simulated plugin and consent platform. Start brings the
// library up from a scenario file, Run advances frames, and Lines turns the recorded events into
// text that is identical on each run.
class AnalyticsGolden : public MediationTest::Fixture {
protected:
    // The state cleared here is shared by the whole process, so leftovers from another test would
    // change the events. Install comes after the engine's reset so that the hooks it sets are in
    // place when the test starts.
    void SetUp() override {
        Fixture::SetUp();
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        Core::Engine::ResetForTests();
        Core::Engine::AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        Extension::Analytics::AnalyticsEventHandler::ResetForTests();
        Core::Engine::Install();
        Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::ReachableViaLocalAreaNetwork);
        // A device platform keeps the consent controller out of its editor shortcuts, which would
        // answer status 3 without asking the simulated platform.
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Kinet::Application::SetIsEditor(false);
        Plugins::NativeClients::SetFactory(nullptr);
        Plugins::PluginManagerHelper::SetManager(nullptr);
    }
    void TearDown() override {
        // The test's revenue handler holds a reference to a local vector that is gone by now, so
        // it must be removed before anything else can raise the event.
        Api::Arbiton::Instance().OnAdRevenuePaidEvent.Clear();
        // Both pointers stay null if Start stopped early or never ran, hence the checks.
        if (consent) consent->Uninstall();
        if (sim) sim->Uninstall();
        Core::Consent::SetConsentPlatform(nullptr);
        Core::Consent::SetStartup(nullptr);
        Core::Engine::ResetForTests();
        Core::Engine::AdCacheHolder::ResetForTests();
        Aider::FullScreenLoader::ResetForTests();
        Fixture::TearDown();
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
    }

    // A failed ASSERT here leaves only this method, not the test; the caller therefore checks that
    // initialization succeeded before going on.
    void Start(const std::string& path) {
        const auto scenario = Scenario::Load(path);
        sim = SimPlugin::Install(scenario, Path("sim"));
        // The local copy lets the consent callback share ownership of the plugin instead of
        // capturing the fixture. Preferences written by the simulated consent end up in the
        // simulated plugin.
        auto plugin = sim;
        consent = SimConsent::Install(ConsentSpec::Parse(scenario.consent), [plugin](const std::string& k, const std::string& v) {
            plugin->SetPreference(k, v);
        });
        Core::Consent::SetConsentPlatform(std::make_shared<Core::Engine::ConsentPlatformAdapter<SimConsent>>(consent));
        // The scenario's configuration response serves every placement.
        const auto document = nlohmann::json::parse(std::ifstream(path));
        // The "config" node is turned back into text so that it passes through the library's own
        // response parser rather than being built by hand.
        const auto response = Core::Model::ParseResponse(document["config"].dump());
        ASSERT_TRUE(response && response->data);
        const auto data = *response->data;
        auto& api = Core::Mediation::Instance().MediationApiImplInstance;
        // The provider owns a copy of the parsed data, as it is called long after Start has
        // returned. The first controller with a matching placement wins, and an unknown placement
        // gets an empty one.
        api.TestMediationControllerProvider = [data](const std::string& placementId) {
            for (const auto& controller : data.controller.value_or(std::vector<Core::Model::MediationController>{})) {
                if (controller.app_placement_id == placementId) return controller;
            }
            return Core::Model::MediationController{};
        };
        api.TestAdsGlobalConfigProvider = [data] { return data.config_global.value_or(Core::Model::AdsGlobalConfig{}); };
        Api::Arbiton::Instance().InitializeAsync([] {});
        // Gives start-up at most 1800 frames, which is 30 seconds at the 60 frames per second that
        // Run assumes.
        ASSERT_TRUE(Kinet::Host::RunUntilSettled([] { return Core::Mediation::Instance().IsInitialComplete(); }, 60 * 30));
    }

    // The events as journal lines: keys in the order sent; request keys by first use and
    // time stamps from the test's start, so that every run writes the same bytes.
    std::vector<std::string> Lines(std::int64_t t0) {
        // Shared by "request_key" and "request_id", so both parameters of one request show the
        // same short name and can still be matched in the file.
        std::map<std::string, std::string> keys;
        std::vector<std::string> lines;
        std::lock_guard lock(eventsMutex_);
        for (const auto& e : events_) {
            nlohmann::ordered_json params = nlohmann::ordered_json::object();
            for (const auto& p : e.parameters) {
                if (const auto* text = std::get_if<std::string>(&p.Value)) {
                    if (p.Key == "request_key") {
                        // The candidate name is built before the insertion and is ignored if the
                        // key is already known. The first key becomes K1, a second one K2, and the
                        // first seen again is still K1.
                        auto it = keys.emplace(*text, "K" + std::to_string(keys.size() + 1)).first;
                        params[p.Key] = it->second;
                    } else if (p.Key == "request_id" && text->rfind('_') != std::string::npos) {
                        // "<request key>_<step>"
                        const auto cut = text->rfind('_');
                        // Cutting at the last underscore keeps any earlier ones in the key. If
                        // "a_b" is already K1, then "a_b_2" is written as "K1_2".
                        auto it = keys.emplace(text->substr(0, cut), "K" + std::to_string(keys.size() + 1)).first;
                        params[p.Key] = it->second + text->substr(cut);
                    } else {
                        params[p.Key] = *text;
                    }
                } else if (const auto* i = std::get_if<std::int64_t>(&p.Value)) {
                    // Time stamps of this run, as milliseconds since its start.
                    const bool stamp = *i > t0 - 86'400'000LL && *i < t0 + 86'400'000LL;
                    // Only values within a day of t0 count as time stamps. With t0 at
                    // 1,700,000,000,000, a value 2500 above it is written as 2500, while a level
                    // of 3 is far outside the window and stays 3.
                    params[p.Key] = stamp ? *i - t0 : *i;
                } else if (const auto* d = std::get_if<double>(&p.Value)) {
                    params[p.Key] = *d;
                } else {
                    // Other value types are written as null, so the parameter's presence and
                    // position are still compared.
                    params[p.Key] = nullptr;
                }
            }
            // The ordered JSON type keeps insertion order; the default one would sort the keys and
            // hide a change in the order of parameters.
            nlohmann::ordered_json line{{"event", e.name}, {"params", params}};
            lines.push_back(line.dump());
        }
        return lines;
    }

    // Each frame settled: background work lands on the same frame on every run.
    static void Run(double seconds) {
        // The condition is never true, so the full number of frames runs: 4.5 seconds gives 270.
        Kinet::Host::RunUntilSettled([] { return false; }, static_cast<int>(seconds * 60));
    }

    std::shared_ptr<SimPlugin> sim;
    std::shared_ptr<SimConsent> consent;
};

TEST_F(AnalyticsGolden, TheJournalOfOneSessionMatchesTheReviewedFile) {
    // Taken before start-up so that stamps made from here on become offsets from zero upwards.
    const std::int64_t t0 = Core::Utils::GameTime::GetTimestamps();
    std::vector<Api::Model::AdInfo> revenue;
    // Added before start-up so that no revenue event of the session is missed.
    Api::Arbiton::Instance().OnAdRevenuePaidEvent.Add([&revenue](const Api::Model::AdInfo& info) { revenue.push_back(info); });
    Start(kSource + "/mediation/sim/scenarios/analytics.json");
    ASSERT_TRUE(Core::Mediation::Instance().IsInitialSucceed());

    using Api::Loader::BannerLoader;
    using Api::Loader::InterstitialLoader;
    using Api::Loader::RewardLoader;
    auto banner = BannerLoader::Create("b1", Api::Model::AdPosition::Bottom);
    auto inter = InterstitialLoader::Create("i1", false);
    auto meta = InterstitialLoader::Create("m1", false);
    auto reward = RewardLoader::Create("r1", false);
    banner->LocalExtraParams->ActivityName("classic").LevelId(3);
    inter->LocalExtraParams->ActivityName("classic").ActivityId(0).LevelId(3).RankId(3);

    // The banner is asked to show before anything is loaded; the assertion after the two-second
    // run checks that the later load puts it on screen.
    banner->ShowBanner("home");
    banner->Load("home");
    Run(2.0);
    ASSERT_TRUE(banner->BannerShown());

    // Collects "placement:result code" in the order the callbacks arrive, so the check below
    // covers both the outcomes and their order.
    std::vector<std::string> results;
    inter->Load("start");
    Run(2.0);
    inter->Trigger("win", [&results](InterstitialLoader::TriggerResult r) { results.push_back("i1:" + std::to_string(static_cast<int>(r))); });
    Run(4.5);  // closed at 4 s: the app is back in front
    inter->Trigger("again", [&results](InterstitialLoader::TriggerResult r) { results.push_back("i1:" + std::to_string(static_cast<int>(r))); });

    reward->Load("shop");
    Run(2.0);
    reward->Trigger("revive", [&results](RewardLoader::TriggerResult r) { results.push_back("r1:" + std::to_string(static_cast<int>(r))); });
    Run(10.0);
    reward->Load("shop");
    Run(2.0);
    ShowSpec fail;
    fail.answer = "fail";
    // Set after the load and just before the trigger, so the failure falls on this rewarded show
    // and the earlier one still succeeds.
    sim->SetNextShow(fail);
    reward->Trigger("revive", [&results](RewardLoader::TriggerResult r) { results.push_back("r1:" + std::to_string(static_cast<int>(r))); });
    Run(1.0);

    meta->Load("level");
    Run(3.0);
    meta->Trigger("win", [&results](InterstitialLoader::TriggerResult r) { results.push_back("m1:" + std::to_string(static_cast<int>(r))); });
    Run(5.0);
    // Lets remaining work finish before the results, revenue and events are read.
    Settle();

    // The second interstitial trigger is refused (40004: 0.5 s after the app came back); the
    // second rewarded show fails.
    EXPECT_EQ(results, (std::vector<std::string>{"i1:0", "i1:1", "r1:0", "r1:2", "m1:0"}));
    // Without this flag the checks in the loop would pass unnoticed if no Facebook revenue arrived
    // at all.
    bool estimated = false;
    for (const auto& info : revenue) {
        if (info.Platform_ == Api::Model::Platform::Facebook) {
            estimated = true;
            EXPECT_EQ(info.Value->Value, 1375);
            EXPECT_EQ(info.UnitId, "fb-meta");
        }
    }
    EXPECT_TRUE(estimated) << "no Meta revenue estimate";

    const auto lines = Lines(t0);
    const std::string golden = kSource + "/mediation/engine/tests/data/analytics.jsonl";
    // In update mode the file is written first and then compared with itself, so such a run cannot
    // detect a changed event. The stream closes at the end of this block, which puts the lines on
    // disk before they are read back.
    if (std::getenv("ZORRIN_UPDATE_GOLDEN")) {
        std::ofstream out(golden);
        for (const auto& line : lines) out << line << "\n";
    }
    std::ifstream in(golden);
    std::vector<std::string> expected;
    for (std::string line; std::getline(in, line);) expected.push_back(line);
    for (std::size_t i = 0; i < std::max(lines.size(), expected.size()); ++i) {
        EXPECT_EQ(i < lines.size() ? lines[i] : "<none>", i < expected.size() ? expected[i] : "<none>") << "line " << i + 1;
    }
}

}  // namespace
