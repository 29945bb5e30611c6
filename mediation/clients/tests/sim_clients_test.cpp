// Ad clients on the Android bridge against the simulated plugin: answers land in the
// same frames on every run, and every odd answer still ends in exactly one callback.
#include "mediation/clients/tests/clients_test_support.h"
#include "mediation/sim/sim_plugin.h"

namespace {

using namespace ClientsTest;
using Core::Styles::FullScreen::Client::RevenueTimesFullScreenClient;
using Core::Styles::FullScreen::Client::TimesFullScreenClient;

// These tests drive full-screen ad clients through the Android bridge against a seeded simulated
// plugin and compare the callbacks that come back. The fixture routes client creation to the
// Android factory and installs one simulator at a time from a JSON scenario. Each test then
// subscribes to a client's events, starts a load and advances the host clock so that the answers
// can arrive. Subscriptions come before the load, so an early answer is not missed.
constexpr const char* kScenario = R"({"seed":7,"platforms":{"50002":{"fillRate":0.6,"latency":[0.4,1.2]}},
  "units":{"a":{},"b":{"fillRate":0.5},"bad":{"answer":"malformed","latency":[0.3,0.3]},"boom":{"answer":"throw"},
           "noshow":{"latency":[0.1,0.1],"show":{"answer":"throw"}},"fb":{"latency":[0.5,0.5],"revenue":0.2,"bid":4}}})";

class SimClientsTest : public Fixture {
protected:
    void SetUp() override {
        // The base fixture is set up first and torn down last, so the bridge reset and the
        // simulator's removal happen inside its lifetime.
        Fixture::SetUp();
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Plugins::NativeClients::SetFactory(std::make_shared<Plugins::Android::NativeClientFactory>());
        Kinet::Java::Bridge::Reset();
    }
    void TearDown() override {
        if (sim) sim->Uninstall();
        Kinet::Java::Bridge::Reset();
        Fixture::TearDown();
    }
    void Start(const std::string& scenario) {
        // Install runs before the assignment releases the old simulator, so the old one has to be
        // uninstalled here first.
        if (sim) sim->Uninstall();
        sim = Zorrin::MediationSim::SimPlugin::Install(Zorrin::MediationSim::Scenario::Parse(scenario), Path("sim"));
    }
    // Loads each unit five times on its own client and notes the frame of every answer.
    std::vector<std::string> Run(const std::vector<std::string>& units) {
        // A fresh install restarts the seeded simulation, which lets two calls of Run be compared.
        Start(kScenario);
        std::vector<std::string> answers;
        // Frames are counted from here because the global frame count keeps growing between runs;
        // an answer in frame 130 of a run that began at 100 is noted as "@30".
        const int startFrame = Kinet::Time::frameCount();
        std::vector<std::shared_ptr<TimesFullScreenClient>> clients;
        for (int round = 0; round < 5; ++round) {
            for (const auto& unit : units) {
                auto c = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
                auto note = [&answers, unit, startFrame](const char* what) {
                    answers.push_back(unit + " " + what + " @" + std::to_string(Kinet::Time::frameCount() - startFrame));
                };
                c->OnAdLoadedEvent().Subscribe([note](auto) { note("loaded"); });
                c->OnAdFailedToLoadEvent().Subscribe([note](auto) { note("failed"); });
                c->LoadAd(unit);
                clients.push_back(c);
            }
            // The wait outlasts the platform's longest latency of 1.2, so one round's answers are
            // in before the next round loads.
            Kinet::Host::RunFor(1.5);
        }
        return answers;
    }
    std::shared_ptr<Zorrin::MediationSim::SimPlugin> sim;
};

TEST_F(SimClientsTest, TwoRunsAnswerInTheSameFramesAndAnAddedUnitChangesNoOther) {
    const auto first = Run({"a", "b"});
    // Two units over five rounds make 10 loads, and each must give one answer, loaded or failed.
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(Run({"a", "b"}), first);
    auto withC = Run({"a", "c", "b"});
    std::vector<std::string> withoutC;
    for (const auto& line : withC) {
        // rfind with position 0 matches only at the start of the line, so just the lines of unit
        // "c" are dropped.
        if (line.rfind("c ", 0) != 0) withoutC.push_back(line);
    }
    EXPECT_EQ(withoutC, first);
}

TEST_F(SimClientsTest, MalformedAndThrowingAnswersEndInExactlyOneCallback) {
    Start(kScenario);
    std::vector<std::string> log;
    auto watch = [&log](TimesFullScreenClient& c, std::string name) {
        c.OnAdLoadedEvent().Subscribe([&log, name](auto) { log.push_back(name + " loaded"); });
        c.OnAdFailedToLoadEvent().Subscribe([&log, name](Core::Styles::ErrorPtr e) {
            log.push_back(name + " failed " + std::to_string(e->GetCode()) + " " + e->GetMessage().value_or(""));
        });
        c.OnAdFailedToShowEvent().Subscribe([&log, name](Core::Styles::ErrorPtr e) {
            log.push_back(name + " show failed " + e->GetMessage().value_or(""));
        });
    };
    auto bad = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto boom = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto noshow = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    watch(*bad, "bad");
    watch(*boom, "boom");
    watch(*noshow, "noshow");
    bad->LoadAd("bad");
    boom->LoadAd("boom");
    noshow->LoadAd("noshow");
    Kinet::Host::RunFor(2);
    noshow->Show("noshow");
    Kinet::Host::RunFor(2);
    // The order follows the answer times, not the load order: boom throws at load, noshow answers
    // after 0.1 and bad after 0.3. The show failure comes last because Show is called only after
    // the first wait.
    EXPECT_EQ(log, (std::vector<std::string>{"boom failed -1 java.lang.IllegalStateException: boom cannot load",
                                             "noshow loaded", "bad failed -1 malformed error payload",
                                             "noshow show failed java.lang.IllegalStateException: noshow cannot show"}));
    EXPECT_TRUE(bad->IsDestroyed());
    EXPECT_TRUE(boom->IsDestroyed());
    EXPECT_TRUE(noshow->IsDestroyed());
}

TEST_F(SimClientsTest, MetaCreativeWaitsForTheLibrarysNotice) {
    Start(kScenario);
    auto client = Init<RevenueTimesFullScreenClient>(AdFormat::Interstitial, Platform::Facebook);
    std::vector<std::string> log;
    client->OnAdBiddingSuccessEvent().Subscribe([&](Core::Styles::PluginAdPtr ad) {
        log.push_back("bid " + std::to_string(std::dynamic_pointer_cast<Core::Plugin::RevenuePluginAd>(ad)->revenue));
    });
    client->OnAdLoadedEvent().Subscribe([&](auto) { log.push_back("loaded"); });
    client->GetProxyClient();
    // The intercept is set before LoadAd so that it already holds when the answer arrives.
    client->Bridge()->SetInterceptAdCreativeRequest("fb", true);
    client->LoadAd("fb");
    Kinet::Host::RunFor(2);
    // The wait of 2 is well past the unit's latency of 0.5, so a missing "loaded" means the client
    // is holding it back. The bid event carries the scenario's bid of 4, not its revenue of 0.2,
    // and std::to_string prints six decimals.
    EXPECT_EQ(log, std::vector<std::string>{"bid 4.000000"});
    EXPECT_TRUE(client->IsInterceptAdCreativeRequest("fb"));
    client->NotifyLoadAdCreative("fb");
    Kinet::Host::RunFor(0.1);
    EXPECT_EQ(log, (std::vector<std::string>{"bid 4.000000", "loaded"}));
}

}  // namespace
