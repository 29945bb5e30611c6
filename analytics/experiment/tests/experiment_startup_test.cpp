/*
 * Runs the complete start-up against simulated services and checks what it leaves behind:
 * journalled events, user properties and the JSON files on disk. A test describes the remote side
 * with UseSim, then calls Start, which registers the three packages and runs frames. Restart
 * begins another run over the same stored files, which is how the tests see what persists. The
 * remote client keeps static state, so it is reset before each start and at tear-down.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "analytics/analysis/tests/road_fixture.h"
#include "analytics/experiment/experiment.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/settings_providers.h"
#include "kinet/random.h"
#include "kinet/time.h"
#include "testing/tls_server.h"

namespace {

namespace TE = Terravel::Experiment;
namespace GS = Terravel::GameServices;
using G = ExperimentGroup;

// Gives every start the same configuration, so that a test can set the remote time-out itself
// instead of taking the default.
class StaticProvider final : public TE::IInitConfigurationProvider {
public:
    explicit StaticProvider(TE::InitialConfiguration c) : c_(std::move(c)) {}
    TE::InitialConfiguration Provide() override { return c_; }

private:
    TE::InitialConfiguration c_;
};

// The unnamed namespace keeps this fixture apart from the coroutine class of the same name in
// Terravel::Experiment.
class ExperimentStartup : public RoadTesting::Road {
protected:
    // The pointer leads into sim_ and holds only until that string is changed.
    const char* SimJson() const override { return sim_.c_str(); }

    void TearDown() override {
        // Reset before the base class takes the environment down, so the static client does not
        // carry its state into the next test.
        TE::RemoteClient::ResetForTests();
        Road::TearDown();
    }

    // Registers the remote-configuration, analytics and experiment packages and starts them.
    std::shared_ptr<TE::ExperimentModule> Start(const std::function<void(TE::ExperimentSettings&)>& edit = {},
                                                int frames = 20) {
        // Repeated here because one test may start several times, with a Restart between.
        TE::RemoteClient::ResetForTests();
        auto settings = Terravel::Settings::ExperimentSettingsProvider::Provide();
        // The edit comes before registration, so the modules start with the changed settings.
        if (edit) edit(*settings);
        GS::SettingStore::RegisterSettings(settings);
        auto remote = std::make_shared<Kordane::RemoteConfig::Module::RemoteConfigModule>();
        GS::GameContext::RegisterPackage(remote);
        remote->Init();
        auto analysis = std::make_shared<RoadTesting::KA::Module::AnalysisModule>();
        GS::GameContext::RegisterPackage(analysis);
        analysis->Init();
        // The experiment module comes last, since its start-up uses both remote data and
        // analytics.
        module_ = std::make_shared<TE::ExperimentModule>();
        GS::GameContext::RegisterPackage(module_);
        module_->Init();
        // Enough frames for an ordinary start-up to end. Tests that want to watch it in progress
        // pass 0 or 1 and run the frames themselves.
        Settle(frames);
        return module_;
    }

    // Updates the text that SimJson returns as well as the installed configuration, so the two
    // agree. Call it before Start, which sets the fetch going.
    void UseSim(std::string sim) {
        sim_ = std::move(sim);
        Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Parse(sim_));
    }

    // The parameters of the join_exp events in journal order, so the start-up's reports come
    // before those of later switches.
    std::vector<nlohmann::json> Joins() {
        std::vector<nlohmann::json> out;
        for (auto& r : Journal("firebase"))
            if (r.contains("event") && r["event"] == "join_exp") out.push_back(r["params"]);
        return out;
    }
    nlohmann::json Archive(const std::string& name) {
        std::ifstream in(std::filesystem::path(folder_.str()) / "ObjectFiles" / (name + ".json"));
        // A missing file becomes a JSON null, which tests compare with nullptr to show that no
        // record exists. After a change they let a few frames pass before reading.
        if (!in) return nullptr;
        return nlohmann::json::parse(in);
    }
    // The name follows from the id: 5 gives local_5, whose record is the file pkg_exp_local_5.
    static TE::LocalExpConfig Local(std::int32_t id, std::vector<std::int32_t> weights) {
        TE::LocalExpConfig c;
        c.id = id;
        c.experimentName = "local_" + std::to_string(id);
        c.weights = std::move(weights);
        return c;
    }

    // The value "1" selects the second variant of the shipped experiment, group B, unless a test
    // installs another text.
    std::string sim_ = R"({"remote_config":{"values":{"inter_ads_cd":"1"}}})";
    std::shared_ptr<TE::ExperimentModule> module_;
};

nlohmann::json joinParams(const std::string& group, const std::string& source, const std::string& referrer) {
    // The arguments are pasted into the JSON text without escaping, so they must hold no quotes or
    // backslashes.
    return nlohmann::json::parse(R"({"current_group":")" + group + R"(","source":")" + source +
                                 R"(","referrer":")" + referrer + R"("})");
}

// The report's own three parameters (the analytics road adds its common ones).
nlohmann::json asObject(const nlohmann::json& params) {
    nlohmann::json o = nlohmann::json::object();
    // Asks with contains first, because operator[] on a const object must not be used with a
    // missing key. An absent parameter stays absent and makes the comparison fail.
    for (const char* key : {"current_group", "source", "referrer"})
        if (params.contains(key)) o[key] = params[key];
    return o;
}

// The remote value "1" leads to group B. With id 11 this is reported as "11b" in both the event
// and the user property, and stored as the number 2.
TEST_F(ExperimentStartup, ShippedExperimentFollowsTheRemoteValue) {
    auto module = Start();
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    const auto joins = Joins();
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(asObject(joins[0]), joinParams("11b", "OriginGroup", "Initialize"));
    const auto props = Properties("firebase");
    EXPECT_NE(std::find(props.begin(), props.end(), "game_model=11b"), props.end());
    EXPECT_EQ(Archive("rem_exp_inter_ads_cd")["group"], 2);
}

// Without a matching value the experiment is still opened and reported, with the letter n for no
// group and 0 in its record.
TEST_F(ExperimentStartup, NoMatchingValueReportsN) {
    UseSim(R"({"remote_config":{"values":{}}})");
    Start();
    const auto joins = Joins();
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(asObject(joins[0])["current_group"], "11n");
    EXPECT_EQ(Archive("rem_exp_inter_ads_cd")["group"], 0);
}

// With no experiment open, the property must hold the text "null" rather than be missing, so that
// a value from an earlier run is overwritten.
TEST_F(ExperimentStartup, NoExperimentConfiguredSetsNull) {
    Start([](TE::ExperimentSettings& s) { s.RemoteExperiments.clear(); });
    EXPECT_TRUE(Joins().empty());
    const auto props = Properties("firebase");
    EXPECT_NE(std::find(props.begin(), props.end(), "game_model=null"), props.end());
}

TEST_F(ExperimentStartup, ARepeatedIdFailsTheStartButItsWaitEnds) {
    // The copy has another name and so gets its own place in the list, but it keeps the id, which
    // the check before its report rejects.
    auto module = Start([](TE::ExperimentSettings& s) {
        auto twin = s.RemoteExperiments.front();
        twin.experimentName = "twin";
        s.RemoteExperiments.push_back(twin);
    });
    EXPECT_EQ(module->CurrentStatus(), GS::Status::InitializeFailed);
    // The task also completes on failure; otherwise code that waits for the start-up would hang.
    EXPECT_TRUE(module->InitTask().IsCompleted());
    EXPECT_EQ(Joins().size(), 1u);  // the first was reported before the error
}

TEST_F(ExperimentStartup, ForcedSwitches) {
    auto module = Start();
    module->SwitchExperimentIntoGroupForce("inter_ads_cd", G::C, "test", true);
    module->SwitchExperimentIntoGroupForce("inter_ads_cd", G::C, "test", true);  // the same: nothing
    Settle(3);
    auto joins = Joins();
    // One report from the start-up and one from the first switch; the repeated switch changes
    // nothing and adds none.
    ASSERT_EQ(joins.size(), 2u);
    EXPECT_EQ(asObject(joins[1]), joinParams("11c", "ForceGroup", "test"));
    EXPECT_EQ(Archive("rem_exp_inter_ads_cd")["forceGroup"], 3);
    // Invalidate lifts the forced group, so the remote value's group B shows again, with
    // OriginGroup as its source.
    module->SwitchExperimentIntoGroupForce("inter_ads_cd", G::Invalidate, "test", false);
    joins = Joins();
    ASSERT_EQ(joins.size(), 3u);
    EXPECT_EQ(asObject(joins[2]), joinParams("11b", "OriginGroup", "test"));
    // Both calls throw the same type for different reasons: D is outside the experiment's
    // variants, while the second name is not open at all.
    EXPECT_THROW(module->SwitchExperimentIntoGroupForce("inter_ads_cd", G::D, "test", false), std::invalid_argument);
    EXPECT_THROW(module->SwitchExperimentIntoGroupForce("missing", G::A, "test", false), std::invalid_argument);
}

// Eight equal groups make a new draw visible: three redraws would all hit the first group about
// once in 512 cases.
TEST_F(ExperimentStartup, LocalGroupIsDrawnOnceAndKept) {
    Kinet::Random::InitState(1);
    auto edit = [](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {1, 1, 1, 1, 1, 1, 1, 1})}; };
    auto module = Start(edit);
    auto first = module->GetLocalExperiment("local_5");
    ASSERT_NE(first, nullptr);
    const G group = first->Group();
    EXPECT_EQ(Archive("pkg_exp_local_5")["group"], static_cast<int>(group));
    for (int run = 0; run < 3; ++run) {
        Restart(kStart + (run + 1) * 1000);
        // Each restart uses another seed, so an equal group comes from the stored record and not
        // from a repeated random sequence.
        Kinet::Random::InitState(100 + run);
        module = Start(edit);
        ASSERT_NE(module->GetLocalExperiment("local_5"), nullptr);
        EXPECT_EQ(module->GetLocalExperiment("local_5")->Group(), group);
    }
}

TEST_F(ExperimentStartup, ConflictingWeightsFollowTheStrategy) {
    auto module = Start([](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {50, 50})}; });
    ASSERT_NE(module->GetLocalExperiment("local_5"), nullptr);
    Restart(kStart + 1000);
    // The weights change from 50:50 to 1:1, which are the same shares. That is no conflict, yet
    // the record takes over the new numbers.
    module = Start([](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {1, 1})}; });
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    EXPECT_EQ(Archive("pkg_exp_local_5")["weights"], nlohmann::json::parse("[1,1]"));
    Restart(kStart + 2000);
    // Now the shares really differ. Under the default strategy this fails the whole start-up, not
    // just this experiment.
    module = Start([](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {30, 70})}; });
    EXPECT_EQ(module->CurrentStatus(), GS::Status::InitializeFailed);  // NotSupported
    Restart(kStart + 3000);
    module = Start([](TE::ExperimentSettings& s) {
        auto c = Local(5, {30, 70});
        // The same weights pass once the strategy allows a new draw, and the record then holds
        // them.
        c.strategy = GroupConflictStrategy::RegroupAll;
        s.LocalExperiments = {c};
    });
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    EXPECT_EQ(Archive("pkg_exp_local_5")["weights"], nlohmann::json::parse("[30,70]"));
    const auto events = Events("firebase");
    EXPECT_NE(std::find(events.begin(), events.end(), "exp_conflict"), events.end());
}

TEST_F(ExperimentStartup, PanelOperationsClearForceAndClose) {
    auto module = Start([](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {1, 1})}; });
    auto local = module->GetLocalExperiment("local_5");
    ASSERT_NE(local, nullptr);
    module->SwitchExperimentIntoGroupForce("local_5", G::B, "ForceGroupPanel", true);
    Settle(3);
    EXPECT_EQ(Archive("pkg_exp_local_5")["forceGroup"], 2);
    // Clearing goes through the helper rather than the module and must also reach the file, where
    // the forced group falls from 2 to 0.
    TE::LocalExperimentHelper::ClearForceGroup(local);
    Settle(3);
    EXPECT_EQ(Archive("pkg_exp_local_5")["forceGroup"], 0);
    const auto remote = std::dynamic_pointer_cast<TE::RemoteExperiment>(module->Find("inter_ads_cd"));
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->GetEntriesDesc(), "inter_ads_cd=1\n");
    TE::ExperimentClient::CloseExperiment("local_5");
    Settle(3);
    // The test still holds its own pointer to the experiment, but the module no longer finds it,
    // and its record is gone as well.
    EXPECT_EQ(module->GetLocalExperiment("local_5"), nullptr);
    EXPECT_EQ(Archive("pkg_exp_local_5"), nullptr);
    const auto events = Events("firebase");
    for (const char* name : {"exp_new_group", "clearForceGroup", "closeExp"})
        EXPECT_NE(std::find(events.begin(), events.end(), name), events.end()) << name;
}

// The fetch takes 5 s of game time and the frames of Start cover far less, so Initialized shows
// that the start-up did not wait for it.
TEST_F(ExperimentStartup, TimeOutZeroDoesNotWaitForASlowFetch) {
    UseSim(R"({"remote_config":{"values":{"inter_ads_cd":"1"},"fetch_delay_ms":5000}})");
    auto module = Start([](TE::ExperimentSettings& s) {
        TE::InitialConfiguration c;
        c.RemoteTimeoutInMs = 0;
        s.InitProvider = std::make_shared<StaticProvider>(c);
    });
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
}

// The start-up gives up waiting at about 3 s and the fetch succeeds at about 5 s, so the test can
// look at the time before, between and after. The distribution is JSON inside a JSON string, hence
// the escaped quotes.
TEST_F(ExperimentStartup, AWaitOfThreeSecondsEndsBeforeAFiveSecondFetchWhoseSuccessStillDistributes) {
    UseSim(R"({"remote_config":{"values":{"inter_ads_cd":"1","experiments_distribution":)"
           R"("{\"configs\":[{\"experimentName\":\"local_5\",\"enable\":true,\"distributeGroup\":2,\"distributeObject\":0}]}"},)"
           R"("fetch_delay_ms":5000}})");
    auto module = Start(
        [](TE::ExperimentSettings& s) {
            TE::InitialConfiguration c;
            c.RemoteTimeoutInMs = 3000;
            s.InitProvider = std::make_shared<StaticProvider>(c);
            s.LocalExperiments = {Local(5, {1, 1})};
        },
        1);
    // A plain run of frames, so that the start-up is caught while it is still waiting.
    Kinet::Host::RunFrames(100);  // 100 frames of the fixture's frame time: under 3 s
    EXPECT_NE(module->CurrentStatus(), GS::Status::Initialized);
    Kinet::Host::RunUntilSettled([&] { return module->CurrentStatus() == GS::Status::Initialized; }, 100000);
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    // Shows that the time-out ended the wait: the success handler, which writes this record, has
    // not run.
    EXPECT_EQ(Archive("lib_exp_distributions"), nullptr);  // the fetch has not ended yet
    Kinet::Host::RunUntilSettled([&] { return Archive("lib_exp_distributions") != nullptr; }, 100000);
    EXPECT_EQ(Archive("lib_exp_distributions")["configs"][0]["distributeGroup"], 2);
    // The record fetched during this start-up applies from the next one.
    Restart(kStart + 60000);
    // The second run offers no distribution, so the group must come from the stored record. The
    // weights alone could also have drawn B, which is why the source is checked too.
    UseSim(R"({"remote_config":{"values":{"inter_ads_cd":"1"}}})");
    module = Start([](TE::ExperimentSettings& s) { s.LocalExperiments = {Local(5, {1, 1})}; });
    ASSERT_NE(module->GetLocalExperiment("local_5"), nullptr);
    EXPECT_EQ(module->GetLocalExperiment("local_5")->Group(), G::B);
    EXPECT_EQ(module->GetLocalExperiment("local_5")->Source(), TE::GroupSource::DistributeGroup);
}

// The configuration server takes the connection and never answers; the request's own time-outs
// are far away, so only the start-up's wait on the game clock can end it.
TEST_F(ExperimentStartup, AServerThatNeverAnswersStillLetsTheStartUpEnd) {
    // Held by pointer so that the test can close the server midway.
    auto silent = std::make_unique<Kinet::Net::Testing::SilentServer>();
    UseSim(R"({"remote_config":{"url":"https://127.0.0.1:)" + std::to_string(silent->Port()) +
           R"(/rc","connect_timeout_ms":600000,"timeout_ms":600000}})");
    auto module = Start(
        [](TE::ExperimentSettings& s) {
            TE::InitialConfiguration init;
            init.RemoteTimeoutInMs = 10000;  // the game's
            s.InitProvider = std::make_shared<StaticProvider>(init);
        },
        0);
    // Frames without waiting for the worker, which the silent server holds.
    ASSERT_TRUE(Kinet::Host::RunUntil([&] { return module->InitTask().IsCompleted(); }, 5000));
    // The gate and the analytics start take some frames (their threads are not waited for,
    // so a busy machine takes more) before the fetch's 10 s wait begins; the request's own
    // time-outs are ten minutes away.
    const double waited = Kinet::Time::unscaledTimeAsDouble();
    // At least the 10 s wait must have passed. The upper bound lies far below the request's 600 s,
    // so passing both shows which limit ended the start-up.
    EXPECT_GE(waited, 10.0);
    EXPECT_LT(waited, 120.0);
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    // The start-up is done while the request is still open, so no remote value was there to choose
    // a group and the report says "11n".
    EXPECT_EQ(TE::RemoteClient::State(), TE::RemoteClient::RemoteDataState::Fetching);
    const auto joins = Joins();
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(asObject(joins[0])["current_group"], "11n");
    // Closing the server resets the held connection: the request fails before tear-down.
    silent.reset();
    // Lets the client notice the broken connection, so that no request is still running when the
    // fixture is torn down.
    Kinet::Host::RunUntilSettled([] { return TE::RemoteClient::State() != TE::RemoteClient::RemoteDataState::Fetching; }, 10);
    EXPECT_EQ(TE::RemoteClient::State(), TE::RemoteClient::RemoteDataState::Failed);
}

TEST_F(ExperimentStartup, ASubscriptionAfterAFailedFetchNeverRuns) {
    UseSim(R"({"remote_config":{"result":"error"}})");
    Start();
    EXPECT_EQ(TE::RemoteClient::State(), TE::RemoteClient::RemoteDataState::Failed);
    bool ran = false;
    TE::RemoteClient::AddOnRemoteFetchSuccessEvent([&] { ran = true; });
    // A few frames give a queued call the chance to run, so that the check below means something.
    Settle(3);
    EXPECT_FALSE(ran);
}

TEST_F(ExperimentStartup, LegacyInstallVersionMakesAnUpgradeUser) {
    // Set before the start, as left by an older installation. The start-up moves the version into
    // its own record and removes the key.
    Kinet::PlayerPrefs::SetString(TE::ExperimentUserHelper::kLegacyKey, "0.9");
    Start();
    EXPECT_FALSE(TE::ExperimentUserHelper::NewUser);
    EXPECT_FALSE(TE::ExperimentUserHelper::NewInstallUser);
    EXPECT_FALSE(Kinet::PlayerPrefs::HasKey(TE::ExperimentUserHelper::kLegacyKey));
    EXPECT_EQ(Archive("exp_install_meta")["installVersion"], "0.9");
}

// With neither an old key nor a record, the user counts as new and the current application version
// is stored as the installed one.
TEST_F(ExperimentStartup, AFreshInstallIsANewUser) {
    Start();
    EXPECT_TRUE(TE::ExperimentUserHelper::NewUser);
    EXPECT_EQ(Archive("exp_install_meta")["installVersion"], Kinet::Application::version());
}

}  // namespace
