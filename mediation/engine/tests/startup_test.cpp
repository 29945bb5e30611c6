// The start-up behind consent over the simulated plugin and consent platform: nothing
// reaches the plugin before consent allows ads, silent parties time out, and the game
// is called back at most once.
#include <cctype>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "analytics/core/firebase_util.h"
#include "kinet/sdk/remote_config.h"
#include "kinet/time.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/consent.h"
#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/consent_adapter.h"
#include "mediation/engine/startup.h"
#include "mediation/engine/ump_controller.h"
#include "mediation/sim/sim_consent.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace Vendrix;
using Core::Mediation;
using Zorrin::MediationSim::ConsentSpec;
using Zorrin::MediationSim::Scenario;
using Zorrin::MediationSim::SimConsent;
using Zorrin::MediationSim::SimPlugin;

// BridgeCalls keeps only calls to this class, so other Java calls in the shared log do not count
// as reaching the plugin.
constexpr const char* kBridge = "com.kinet3d.ads.plugins.AndroidBridge";

// Plugin 0.2 s; networks 50001 0.3, 50002 0.1, 50025 0.2, 50027 0.5, 50030 0.4.
nlohmann::json BaseScenario() {
    // With these delays an accepted start-up has its consent after 0.3 + 2.0 s and its plugin at
    // 2.5 s; the tests' expected times build on that sum. A test changes a copy before passing it
    // to Start.
    return nlohmann::json::parse(R"({"seed":7,"plugin":{"initDelay":0.2},
      "device":{"device_model":"Pixel 7 & Co","app_first_install_time":"1700000000000"},
      "consent":{"status":"required","choice":"accept","updateDelay":0.3,"formDelay":2.0},
      "platforms":{"50001":{"initDelay":0.3},"50002":{"initDelay":0.1},"50025":{"initDelay":0.2},
                   "50027":{"initDelay":0.5},"50030":{"initDelay":0.4}}})");
}

// Wires both simulators to the process-wide engine. A test first picks the runtime and settings,
// then calls Start, then moves the virtual clock with RunSettledFor and reads the call log, the
// sent events and the completion fields.
class StartupTest : public MediationTest::Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        // These are process-wide, so whatever an earlier test left behind has to go before the
        // engine is installed afresh. TearDown clears them again for the tests that follow.
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        Core::Engine::ResetForTests();
        Core::Engine::Install();
        Kinet::Application::SetInternetReachability(Kinet::NetworkReachability::ReachableViaLocalAreaNetwork);
        UseRuntime(false);
    }
    void TearDown() override {
        // Either may be null: a test can skip Start, and in the editor Start installs no plugin
        // simulator.
        if (consent) consent->Uninstall();
        if (sim) sim->Uninstall();
        // The installed adapter was built on this test's consent simulator, so it is unhooked here
        // and not left for the next test.
        Core::Consent::SetConsentPlatform(nullptr);
        Core::Consent::SetStartup(nullptr);
        Core::Engine::ResetForTests();
        Fixture::TearDown();
        Kinet::Java::Bridge::Reset();
        Platforms::PlatformExtension::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        Kinet::Application::SetIsEditor(false);
    }
    // Virtual seconds on settled frames: the start-up's file and database work lands in
    // the frame it would on an idle machine, however busy this one is.
    static void RunSettledFor(double seconds) {
        // The end is counted from the current virtual time, so calls add up: 4.5 s followed by 30
        // s ends near 34.5 s.
        const double end = Kinet::Time::unscaledTimeAsDouble() + seconds;
        Kinet::Host::RunUntilSettled([end] { return Kinet::Time::unscaledTimeAsDouble() >= end; },
                                     static_cast<int>(seconds * 1000) + 60);
    }
    // Call this before Start, which reads the editor flag to decide whether to install the plugin
    // simulator. Clearing the factory and the manager drops those set for the other runtime.
    void UseRuntime(bool editor) {
        Kinet::Application::SetPlatform(editor ? Kinet::RuntimePlatform::LinuxEditor : Kinet::RuntimePlatform::Android);
        Kinet::Application::SetIsEditor(editor);
        Plugins::NativeClients::SetFactory(nullptr);
        Plugins::PluginManagerHelper::SetManager(nullptr);
    }
    // The settings resource with only these networks (the default configuration beside it).
    void ListNetworks(const std::vector<int>& ids) {
        const auto root = folder_ / "assets";
        std::filesystem::create_directories(root / "Resources");
        // The source is taken from the assets path in force before SetRoot, so the root moves only
        // after both files are written. Start must come later still, or the start-up would not see
        // the short list.
        const auto source = std::filesystem::path(Kinet::Application::AssetsPath()) / "Resources";
        // copy_file fails when the target exists, so a test can call ListNetworks only once.
        std::filesystem::copy_file(source / "mediation_default_controller_android.json",
                                   root / "Resources" / "mediation_default_controller_android.json");
        auto settings = nlohmann::json::parse(std::ifstream(source / "quellis_mediation_config.json"));
        nlohmann::json kept = nlohmann::json::array();
        // Going through the wanted ids on the outside gives the list their order and keeps
        // repeats: {50030, 50030} writes that entry twice. An id that the source settings do not
        // have adds nothing.
        for (int id : ids) {
            for (const auto& entry : settings["platforms"]) {
                if (entry["platformId"] == id) kept.push_back(entry);
            }
        }
        settings["platforms"] = kept;
        // The temporary stream closes at the end of this statement, so the file is complete on
        // disk before the root changes.
        std::ofstream(root / "Resources" / "quellis_mediation_config.json") << settings.dump();
        Kinet::Assets::SetRoot(root.string());
    }
    // The order matters: both simulators and the adapter must be in place before InitializeAsync,
    // and the log is cleared and the clock read last so that installation counts towards neither.
    void Start(const nlohmann::json& scenario) {
        auto parsed = Scenario::Parse(scenario.dump());
        if (!Kinet::Application::isEditor()) sim = SimPlugin::Install(parsed, Path("sim"));
        // The callback below captures its own shared pointer, so consent preferences go to the
        // plugin simulator without reaching through the fixture. In the editor the pointer is null
        // and the preferences are dropped.
        auto plugin = sim;
        consent = SimConsent::Install(parsed.consent.is_null() ? ConsentSpec{} : ConsentSpec::Parse(parsed.consent),
                                      [plugin](const std::string& k, const std::string& v) {
                                          if (plugin) plugin->SetPreference(k, v);
                                      });
        Core::Consent::SetConsentPlatform(std::make_shared<Core::Engine::ConsentPlatformAdapter<SimConsent>>(consent));
        // Index 0 of the log is now the first call after setup.
        Kinet::Java::Bridge::ClearCallLog();
        start_ = Kinet::Time::UnscaledMicros();
        Mediation::Instance().InitializeAsync([this] {
            // Only the first completion sets the time, while further ones still raise the count,
            // so a repeated callback shows up in completions. Microseconds are cut to whole
            // milliseconds: 3016666 becomes 3016.
            if (completions++ == 0) completedAtMs = (Kinet::Time::UnscaledMicros() - start_) / 1000;
        });
    }
    // The bounds are positions in the whole call log, with the end excluded, and not positions
    // among the bridge's calls. An end past the log is harmless, as the loop also stops at the
    // log's size.
    std::vector<Kinet::Java::CallRecord> BridgeCalls(std::size_t from, std::size_t to) const {
        std::vector<Kinet::Java::CallRecord> out;
        const auto log = Kinet::Java::Bridge::CallLog();
        for (std::size_t i = from; i < to && i < log.size(); ++i) {
            if (log[i].className == kBridge) out.push_back(log[i]);
        }
        return out;
    }
    // Use this only for loads that are answered within the call, because the callback writes to a
    // local variable. No value means no answer yet, 0 means success, and anything else is the
    // error's code.
    std::optional<int> LoadAnswer() {
        std::optional<int> code;
        Mediation::Instance().LoadInterstitial(std::string("test"), "placement", nullptr,
                                               [&code](std::shared_ptr<Core::Trace::SessionResult> r) {
                                                   code = r->GetError() ? r->GetError()->GetCode() : 0;
                                               },
                                               nullptr);
        return code;
    }
    std::string Networks() {
        std::string out;
        // The fixed order makes the text comparable whatever order the networks came up in; with
        // none supported it is empty.
        for (int id : {50001, 50002, 50025, 50027, 50030}) {
            if (Mediation::Instance().IsPlatformSupported(static_cast<Api::Model::Platform>(id))) {
                out += (out.empty() ? "" : ",") + std::to_string(id);
            }
        }
        return out;
    }
    std::string Param(const MediationTest::SentEvent& e, const std::string& key) {
        for (const auto& p : e.parameters) {
            if (p.Key != key) continue;
            if (const auto* s = std::get_if<std::string>(&p.Value)) return *s;
            if (const auto* i = std::get_if<std::int64_t>(&p.Value)) return std::to_string(*i);
        }
        return "<none>";
    }
    std::vector<std::string> EventNames(const std::string& prefix) {
        // Events may be recorded on another thread, so the list is read under its lock.
        std::lock_guard lock(eventsMutex_);
        std::vector<std::string> out;
        for (const auto& e : events_) {
            // rfind with position 0 matches only at the start of the name, so this is a prefix
            // test.
            if (e.name.rfind(prefix, 0) == 0) out.push_back(e.name);
        }
        return out;
    }

    std::shared_ptr<SimPlugin> sim;
    std::shared_ptr<SimConsent> consent;
    int completions = 0;
    // Stays -1 until the first completion, so a start-up that never ends cannot pass a time check
    // by accident.
    long long completedAtMs = -1;
    std::int64_t start_ = 0;
};

// allowed tells whether the start-up should finish without any further user action. editor also
// widens the check: no bridge call is accepted at any point of the first run.
struct GateCase {
    const char* name;
    const char* consent;  // the scenario's consent section
    bool editor;
    bool allowed;
};

// The editor row declines and is still allowed, which shows that the editor run does not depend on
// the choice. The network row is offline from 0 s and online from 5.0 s.
const GateCase kGateCases[] = {
        {"obtained", R"({"status":"obtained"})", false, true},
        {"required then accept", R"({"status":"required","choice":"accept"})", false, true},
        {"required then decline", R"({"status":"required","choice":"decline"})", false, false},
        {"no network until 5 s", R"({"status":"unknown","network":[[0,false],[5.0,true]]})", false, true},
        {"editor", R"({"status":"required","choice":"decline"})", true, true},
};

class ConsentGate : public StartupTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(ConsentGate, NothingReachesThePluginBeforeConsentAllowsAds) {
        const auto& c = GetParam();
        // The fixture has already chosen the Android runtime; this must replace it before Start
        // reads the flag.
        UseRuntime(c.editor);
        auto scenario = BaseScenario();
        scenario["consent"] = nlohmann::json::parse(c.consent);
        Start(scenario);
        RunSettledFor(120);
        const auto log = Kinet::Java::Bridge::CallLog();
        // Without an allowed moment the whole log counts as before consent, so the declined row
        // must show no bridge call at all.
        const std::size_t allowedAt = consent->FirstAllowedCallIndex().value_or(log.size());
        EXPECT_TRUE(BridgeCalls(0, c.editor ? log.size() : allowedAt).empty());
        if (!c.allowed) {
            EXPECT_EQ(Mediation::Instance().State(), Mediation::MediationState::Uninitialize);
            EXPECT_EQ(completions, 0);
            // A load before consent is refused at once with an error, not queued: LoadAnswer sees
            // only answers given within the call.
            EXPECT_EQ(LoadAnswer(), 10000);
            EXPECT_TRUE(Events("lib_mediation_initialize").empty());
            // The user accepts later; a full-screen trigger gathers consent again.
            consent->SetChoice("accept");
            Mediation::Instance().InitializeUmpModule(false);
            RunSettledFor(30);
            // Calls appear once the user accepts, so the empty range above came from the gate and
            // not from a bridge that records nothing.
            EXPECT_FALSE(BridgeCalls(0, Kinet::Java::Bridge::CallLog().size()).empty());
        }
        // Every row meets here: the declined one has accepted by now, so all must end in the same
        // state with one completion.
        EXPECT_EQ(Mediation::Instance().State(), Mediation::MediationState::Initialized);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(Networks(), "50001,50002,50025,50027,50030");
        if (!c.editor) {
            const auto calls = BridgeCalls(0, Kinet::Java::Bridge::CallLog().size());
            // An assertion, not an expectation, because the next lines index the first two calls.
            ASSERT_GE(calls.size(), 2u);
            EXPECT_EQ(calls[0].method, "Plugin_SetExtraParameter");
            // The placement ids have to be handed over ahead of Plugin_Initialize; rfind returning
            // 0 means the key starts with this prefix.
            EXPECT_EQ(std::get<std::string>(calls[0].args[1]).rfind("key_placement_ids_", 0), 0u);
            EXPECT_EQ(calls[1].method, "Plugin_Initialize");
        }
        // Another minute gives late answers time to arrive; they must not call the game back
        // again.
        RunSettledFor(60);
        EXPECT_EQ(completions, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ConsentGate, ::testing::ValuesIn(kGateCases),
                         [](const auto& info) {
                             std::string name;
                             // GoogleTest accepts only letters, digits and underscores here, so
                             // "no network until 5 s" becomes "no_network_until_5_s". Two rows
                             // whose names differ only in punctuation would clash. The cast keeps
                             // isalnum defined for negative char values.
                             for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(StartupTest, AcceptedConsentCompletesWhenTheSlowestConfirmingNetworkAnswers) {
    Start(BaseScenario());
    RunSettledFor(60);
    // 0.3 s update, 2 s form, 0.2 s plugin, 0.5 s slowest confirming network.
    EXPECT_NEAR(completedAtMs, 3000, 4 * 1000 / 60 + 1);
    // With a form to show, UMP_SDK_init comes last, after the dialog's result.
    EXPECT_EQ(EventNames("UMP_"), (std::vector<std::string>{"UMP_status_app_open", "UMP_status_update", "UMP_show_dialog",
                                                           "UMP_dialog_result", "UMP_SDK_init"}));
    const auto update = Events("UMP_status_update").at(0);
    EXPECT_EQ(Param(update, "update"), "true");
    EXPECT_EQ(Param(update, "retry_count"), "0");
    // No error means the parameter is absent, not empty, since a missing error is left out when
    // the parameters are built.
    EXPECT_EQ(Param(update, "error"), "<none>");
    EXPECT_EQ(Param(Events("UMP_show_dialog").at(0), "retry_count"), "0");
    EXPECT_EQ(Param(Events("UMP_dialog_result").at(0), "consent_status"), "3");
    EXPECT_EQ(Param(Events("UMP_status_app_open").at(0), "last_consent"), "-1");
}

TEST_F(StartupTest, ConsentAlreadyObtainedCompletesAtOnceAndTheLaterAnswerSendsNoSecondInit) {
    auto scenario = BaseScenario();
    // This replaces the whole consent section, so the base scenario's update and form delays are
    // gone too.
    scenario["consent"] = {{"status", "obtained"}};
    Start(scenario);
    RunSettledFor(30);
    // Here the init comes before the update's answer, because consent from an earlier run is
    // enough to begin. The later answer adds its own event but no second UMP_SDK_init.
    EXPECT_EQ(EventNames("UMP_"), (std::vector<std::string>{"UMP_status_app_open", "UMP_SDK_init", "UMP_status_update"}));
    EXPECT_EQ(completions, 1);
}

TEST_F(StartupTest, NoNetworkWaitsAndRefreshesAgainOnceTheNetworkIsBack) {
    auto scenario = BaseScenario();
    scenario["consent"] = nlohmann::json::parse(R"({"status":"unknown","network":[[0,false],[5.0,true]]})");
    Start(scenario);
    // Stops half a second before the network returns at 5.0 s, so that the offline state can be
    // checked by itself.
    RunSettledFor(4.5);
    EXPECT_EQ(completions, 0);
    const auto first = Events("UMP_status_update");
    // Exactly one update shows that the flow waits while offline and does not keep retrying.
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(Param(first[0], "update"), "false");
    RunSettledFor(30);
    const auto updates = Events("UMP_status_update");
    // Later refreshes are tolerated; only the second one, with retry_count 1, is checked.
    ASSERT_GE(updates.size(), 2u);
    EXPECT_EQ(Param(updates[1], "update"), "true");
    EXPECT_EQ(Param(updates[1], "retry_count"), "1");
    EXPECT_EQ(completions, 1);
    EXPECT_GE(completedAtMs, 5000);
}

// platforms overrides entries of the base scenario by network id, networks is the expected text
// from Networks(), and success is the expected value in the sent event.
struct StartupCase {
        const char* name;
        std::vector<int> listed;
        const char* platforms;  // scenario overrides
        Mediation::MediationState state;
        const char* networks;
        long long atMs;  // -1: not checked
        const char* success;
};
// Consent and plugin take 0.3 + 2.0 + 0.2 = 2.5 s. The first row ends right then although 50001
// needs 5 s, as nothing waits for it. A confirming network that never answers holds the end back
// 10 s more, to 12500 ms, and is then left out of the supported networks.
const StartupCase kStartupCases[] = {
        {"only networks that need not confirm", {50001, 50002}, R"({"50001":{"initDelay":5,"initSuccess":false}})",
         Mediation::MediationState::Initialized, "50001,50002", 2500, "true"},
        {"every confirming network fails", {50027, 50030},
         R"({"50027":{"initSuccess":false},"50030":{"initSuccess":false}})", Mediation::MediationState::InitializeFailed,
         "", 2500, "false"},
        {"one never answers", {50002, 50027, 50030}, R"({"50027":{"answer":"never"}})",
         Mediation::MediationState::Initialized, "50002,50030", 12500, "true"},
        {"a platform twice", {50030, 50030}, "{}", Mediation::MediationState::Initialized, "50030", -1, "true"},
};

class StartupTable : public StartupTest, public ::testing::WithParamInterface<StartupCase> {};

TEST_P(StartupTable, EndsInItsStateAndCallsTheGameBackOnce) {
        const auto& c = GetParam();
        ListNetworks(c.listed);
        auto scenario = BaseScenario();
        const auto overrides = nlohmann::json::parse(c.platforms);
        // An override replaces the network's whole entry, so {"initSuccess":false} also drops its
        // initDelay. That is why the row where both fail expects 2500 ms with no network delay
        // added.
        for (const auto& [id, spec] : overrides.items()) scenario["platforms"][id] = spec;
        Start(scenario);
        RunSettledFor(60);
        EXPECT_EQ(Mediation::Instance().State(), c.state);
        EXPECT_EQ(completions, 1);
        EXPECT_EQ(Networks(), c.networks);
        if (c.atMs >= 0) {
            // The tolerance is four frames at 60 per second plus one: 4 * 1000 / 60 is 66 in whole
            // numbers, so 67 ms either way.
            EXPECT_NEAR(completedAtMs, c.atMs, 4 * 1000 / 60 + 1);
        }
        const auto sent = Events("lib_mediation_initialize");
        // One event is sent per start-up, whether it succeeds, fails or times out.
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(Param(sent[0], "success"), c.success);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartupTable, ::testing::ValuesIn(kStartupCases),
                         [](const auto& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST_F(StartupTest, InitializeParametersComeInTheOrderTheStepsEnded) {
    ListNetworks({50002, 50027, 50030});
    Start(BaseScenario());
    // The core step reads its cached configuration on a worker: let it land frame by frame, so
    // the order of the step ends follows the virtual clock, not the machine's load.
    const double end = Kinet::Time::unscaledTimeAsDouble() + 60.0;
    Kinet::Host::RunUntilSettled([end] { return Kinet::Time::unscaledTimeAsDouble() >= end; }, 60 * 120);
    const auto sent = Events("lib_mediation_initialize");
    ASSERT_EQ(sent.size(), 1u);
    std::vector<std::string> keys;
    for (const auto& p : sent[0].parameters) keys.push_back(p.Key);
    // 50030 answers after 0.4 s and 50027 after 0.5 s, so 50030 comes first although it is listed
    // last. 50002 is listed too but adds no keys, as the start-up does not wait for it.
    EXPECT_EQ(keys, (std::vector<std::string>{"init_core_time", "init_ump_time", "init_ump_canRequestAds",
                                              "init_success_50030", "init_time_50030", "init_success_50027",
                                              "init_time_50027", "init_third_ads_sdk_time", "total_time", "success"}));
    EXPECT_EQ(Param(sent[0], "init_ump_canRequestAds"), "true");
    // The time is the network's own, 0.5 s in the scenario, and does not include the consent and
    // plugin steps before it.
    EXPECT_EQ(Param(sent[0], "init_time_50027"), "500");
}

TEST_F(StartupTest, ASecondInitializeAsyncIsDroppedAndItsActionNeverRuns) {
    Start(BaseScenario());
    int second = 0;
    // Called before any frame has run, so the first start-up is still under way. Its action is
    // discarded, not kept until the end, and a caller must not rely on it.
    Mediation::Instance().InitializeAsync([&second] { ++second; });
    RunSettledFor(60);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(second, 0);
    EXPECT_EQ(Events("UMP_status_app_open").size(), 1u);
}

TEST_F(StartupTest, ACoreFailureEndsTheStartUpFailedAndCallsTheGameBackOnce) {
    // A settings resource that cannot be read fails the core module.
    const auto root = folder_ / "broken";
    std::filesystem::create_directories(root / "Resources");
    // The file exists but does not parse, so the failure comes from reading the settings and not
    // from a missing resource. The new root must be set before Start.
    std::ofstream(root / "Resources" / "quellis_mediation_config.json") << "{not json";
    Kinet::Assets::SetRoot(root.string());
    Start(BaseScenario());
    RunSettledFor(30);
    EXPECT_EQ(Mediation::Instance().State(), Mediation::MediationState::InitializeFailed);
    // Failure still calls the game back, so a caller has to look at the state to tell it from
    // success.
    EXPECT_EQ(completions, 1);
    const auto sent = Events("lib_mediation_initialize");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Param(sent[0], "success"), "false");
    // The core step fails before the plugin is touched, even though the scenario's consent is
    // accepted.
    EXPECT_TRUE(BridgeCalls(0, Kinet::Java::Bridge::CallLog().size()).empty());
}

TEST(AnalysisParamsBuilderTest, LaterValuesReplaceNoneIsLeftOutAndOtherTypesThrow) {
    using Extension::Ump::AnalysisParamsBuilder;
    // The second RetryCount replaces the first in its place, so it stays at index 0, and the empty
    // error adds nothing. That leaves two parameters, with AttStatus stored as the text "true".
    auto params = AnalysisParamsBuilder::Create().RetryCount(1).Error(std::nullopt).RetryCount(2).AttStatus(true).BuildParams();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].Key, "retry_count");
    EXPECT_EQ(std::get<std::int64_t>(params[0].Value), 2);
    EXPECT_EQ(std::get<std::string>(params[1].Value), "true");
    // AddParam takes a bare bool, but BuildParams refuses it; AttStatus passes because it turns
    // its bool into text first.
    EXPECT_THROW(AnalysisParamsBuilder::Create().AddParam("k", true).BuildParams(), std::invalid_argument);
}

}  // namespace

namespace {

TEST_F(StartupTest, TheDebugDeepLinkForcesLoggingInTestModeOnly) {
    // Forcing needs the debug-bridge scheme, log=1 and test mode together. The other rows each
    // break one of these or give no usable address, and must be ignored without throwing.
    const struct {
        const char* url;
        bool testMode;
        bool forced;
    } cases[] = {
        {"debug-bridge://open?log=1", true, true},   {"debug-bridge://open?log=0", true, false},
        {"https://example.invalid/?log=1", true, false}, {"::not an address", true, false},
        {"", true, false},                           {"debug-bridge://open?log=1", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // A forced setting would carry over into the next row, so each one starts from a reset.
        Core::Utils::L::ResetForTests();
        const bool before = Core::Utils::L::ShowLog();
        Kinet::Application::SetAbsoluteURL(c.url);
        Core::DeepLinkProcessor::OnLaunch(c.testMode);
        // Logging may already be on after a reset, so a row that does not force it expects the
        // earlier value, not false. A link with log=0 therefore does not switch logging off.
        EXPECT_EQ(Core::Utils::L::ShowLog(), c.forced || before);
    }
    // The address is process-wide and TearDown does not clear it.
    Kinet::Application::SetAbsoluteURL("");
    Core::Utils::L::ResetForTests();
}

// The device record's user pseudo id is the analytics installation id, fetched after the
// Firebase readiness gate on the first read and kept in the library's store.
TEST_F(StartupTest, TheUserPseudoIdIsTheAnalyticsInstallationId) {
    // Only the plugin simulator is installed, with no Start, so the id is shown to need neither
    // consent nor a running start-up. Storing it in sim lets TearDown uninstall it.
    sim = SimPlugin::Install(Scenario::Parse("{}"), Path("sim"));
    // Reading the store does not start the fetch; it is empty until GetUserPseudoId has been
    // asked.
    EXPECT_EQ(Core::Storage::AdPrefs::UserPseudoId(), "");
    // The first read starts the fetch; it answers at once only when the gate already has.
    EXPECT_TRUE(Kinet::Host::RunUntilSettled([] { return !Plugins::AppInfo::GetUserPseudoId().empty(); }, 600));
    const std::string id = Kinet::Sdk::Firebase::FirebaseRemoteConfig::InstallationId();
    // The length check keeps the two comparisons below from passing on empty ids.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(Plugins::AppInfo::GetUserPseudoId(), id);
    EXPECT_EQ(Core::Storage::AdPrefs::UserPseudoId(), id);
    // The fixture's SetUp and TearDown do not reset this Firebase state, so the test does it
    // itself.
    Kordane::Core::Utils::FirebaseUtil::ResetForTests();
}

}  // namespace
