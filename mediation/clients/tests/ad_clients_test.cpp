// The ad clients: the contract's main-thread hop, its failure paths and destroy rules,
// the unit-id mapping of the revenue event, and both families of both formats.
#include <thread>

#include "mediation/clients/tests/clients_test_support.h"

namespace {

using namespace ClientsTest;
using Core::Styles::ErrorPtr;
using Core::Styles::PluginAdPtr;
using Core::Styles::Banner::Client::RevenueTimesBannerClient;
using Core::Styles::Banner::Client::SingleBannerClient;
using Core::Styles::Banner::Client::TimesBannerClient;
using Core::Styles::FullScreen::Client::RevenueTimesFullScreenClient;
using Core::Styles::FullScreen::Client::SingleFullScreenClient;
using Core::Styles::FullScreen::Client::TimesFullScreenClient;

// Tests compare two records: events holds what subscribers of a client saw, as short strings, and
// factory->log holds the calls that reached the plugin side. Keeping them apart shows whether a
// callback was raised without a plugin call, or the reverse.
class AdClientsTest : public Fixture {
protected:
    // A template, because the banner and full-screen clients are separate types that offer the
    // same event accessors. Show failures are not recorded here, so tests that need them subscribe
    // on their own.
    template <typename C>
    void Watch(C& client) {
        client.OnAdLoadedEvent().Subscribe([this](PluginAdPtr) { events.push_back("loaded"); });
        client.OnAdFailedToLoadEvent().Subscribe([this](ErrorPtr e) {
            // The code and message are part of the string so that a test can tell one failure from
            // another. An error without a message leaves a trailing space.
            events.push_back("failed " + std::to_string(e->GetCode()) + " " + e->GetMessage().value_or(""));
        });
        client.OnAdBiddingSuccessEvent().Subscribe([this](PluginAdPtr) { events.push_back("bid"); });
        client.OnAdBiddingFailureEvent().Subscribe([this](ErrorPtr) { events.push_back("bid failed"); });
        client.OnAdPaidEvent().Subscribe([this](Core::Styles::AdValuePtr v, Core::Styles::ExtraParamsPtr e) {
            events.push_back("paid " + std::to_string(v->Value) + (e ? " extras" : " none"));
        });
        client.OnAdClickedEvent().Subscribe([this] { events.push_back("clicked"); });
    }
    // Compares whole log lines, so "LoadAd u" does not count a banner load, whose line also
    // carries size and position.
    int Count(const std::string& entry) const { return static_cast<int>(std::count(factory->log.begin(), factory->log.end(), entry)); }
    std::vector<std::string> events;
};

// A load that cannot reach the plugin still answers at once, through the failure hook,
// and the times client goes with it.
TEST_F(AdClientsTest, RefusedLoadsAnswerAtOnceThroughTheFailureHook) {
    // The created flag is what the factory answers when asked for a plugin client, and banner
    // selects the LoadAd overload that takes a size and a position. The two middle rows pair a
    // format with the wrong overload on purpose.
    struct Case {
        const char* name;
        AdFormat format;
        bool created;
        bool banner;
        std::string unit;
        std::string expected;
    };
    const Case cases[] = {
        {"refused client", AdFormat::Interstitial, false, false, "u", "failed -1 ad client create failure"},
        {"banner form on interstitial", AdFormat::Interstitial, true, true, "u", "failed -1 Do not support Interstitial"},
        {"full-screen form on banner", AdFormat::Banner, true, false, "u", "failed -1 Do not support Banner"},
        {"empty unit", AdFormat::Reward, true, false, "", "failed -1 unitId can not be null or empty."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row builds its own client, so both records start empty and the exact comparisons
        // below cover that row alone.
        events.clear();
        factory->log.clear();
        factory->createAnswer = c.created;
        // Watch needs the concrete type, while the load and the checks work through the common
        // base, hence the extra pointer.
        std::shared_ptr<Core::Styles::Core::BaseAdClient> client;
        if (c.format == AdFormat::Banner) {
            auto b = Init<TimesBannerClient>(c.format, Platform::Admob);
            Watch(*b);
            client = b;
        } else {
            auto f = Init<TimesFullScreenClient>(c.format, Platform::Admob);
            Watch(*f);
            client = f;
        }
        if (c.banner) client->LoadAd(c.unit, Core::AdSize::Banner(), AdPosition::Bottom);
        else client->LoadAd(c.unit);
        EXPECT_EQ(events, std::vector<std::string>{c.expected});
        EXPECT_TRUE(client->IsDestroyed());
        // The exact log shows that no load reached the plugin, yet the plugin client was still
        // told to destroy. The unit is passed on even when empty, which gives "Destroy " with
        // nothing after it.
        EXPECT_EQ(factory->log, (std::vector<std::string>{"OnInit", "Destroy " + c.unit}));
    }
}

TEST_F(AdClientsTest, JavaExceptionsOfLoadAndShowEndInOneFailure) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    Watch(*client);
    std::vector<std::string> shows;
    client->OnAdFailedToShowEvent().Subscribe([&](ErrorPtr e) { shows.push_back(e->GetMessage().value_or("")); });
    // Bridges are indexed in the order their clients were initialised, so 0 belongs to this client
    // and 1 to the one created below.
    factory->bridges[0]->throwOnLoad = true;
    client->LoadAd("u");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], "failed -1 java.lang.IllegalStateException: busy");

    // Shares the shows list with the first client. A single entry at the end therefore also proves
    // that the failed load did not raise a show failure.
    auto other = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    other->OnAdFailedToShowEvent().Subscribe([&](ErrorPtr e) { shows.push_back(e->GetMessage().value_or("")); });
    factory->bridges[1]->throwOnShow = true;
    other->Show("u");
    EXPECT_EQ(shows, std::vector<std::string>{"java.lang.IllegalStateException: no activity"});
    EXPECT_TRUE(other->IsDestroyed());
}

TEST_F(AdClientsTest, FirstInitialisationHoldsAndOffThreadCallsWaitForTheMainThread) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    // A second OnInit with another format and platform has to change nothing; the bridge count
    // shows that it did not create a second plugin client either.
    client->OnInit(std::make_shared<Core::Styles::ImmutableConf>(AdFormat::Banner, Platform::Applovin));
    EXPECT_EQ(client->AdFormat(), AdFormat::Interstitial);
    EXPECT_EQ(client->Platform(), Platform::Admob);
    EXPECT_EQ(factory->bridges.size(), 1u);

    // The join guarantees that LoadAd has returned before the count is taken, so the zero means
    // the plugin call was queued and not merely late. Running one frame on the main thread then
    // delivers it.
    std::thread([&] { client->LoadAd("u"); }).join();
    EXPECT_EQ(Count("LoadAd u"), 0);  // only the checks ran on the worker
    Kinet::Host::RunFrames(1);
    EXPECT_EQ(Count("LoadAd u"), 1);
}

TEST_F(AdClientsTest, IsReadyChecksThreadFormatAndDestroyedFlag) {
    auto banner = Init<TimesBannerClient>(AdFormat::Banner, Platform::Admob);
    // The two calls fix the order of the checks: a banner refuses any real unit as unsupported,
    // but an empty unit is reported first, even on a banner.
    EXPECT_THROW(banner->IsReady("u"), Core::Styles::NotSupportedException);
    EXPECT_THROW(banner->IsReady(""), Core::Styles::NullReferenceException);
    auto client = Init<TimesFullScreenClient>(AdFormat::Reward, Platform::Admob);
    EXPECT_TRUE(client->IsReady("u"));
    std::string error;
    // The exception is caught inside the worker because one that escapes a std::thread ends the
    // process; only its text is carried out for the check.
    std::thread([&] {
        try {
            client->IsReady("u");
        } catch (const std::exception& e) {
            error = e.what();
        }
    }).join();
    EXPECT_EQ(error, "Current Execute Not On Kinet Thread!");
    // Once destroyed, the client answers false instead of throwing.
    client->Destroy("u");
    EXPECT_FALSE(client->IsReady("u"));
    EXPECT_FALSE(client->IsInterceptAdCreativeRequest("u"));
}

TEST_F(AdClientsTest, DestroyRulesAndCallbacksAfterTheDestroy) {
    auto times = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    Watch(*times);
    times->Destroy("u");
    // The second Destroy has to stop at the client, which is why the plugin log shows only one.
    times->Destroy("u");
    EXPECT_EQ(Count("Destroy u"), 1);
    // Destroying does not unsubscribe anyone: a late click still reaches its handler.
    times->OnAdClicked("u");
    EXPECT_EQ(events, std::vector<std::string>{"clicked"});
    // After a destroy, the two requests differ. Show is dropped without reaching the plugin, while
    // LoadAd answers with a failure so that its caller is not left waiting.
    times->Show("u");
    EXPECT_EQ(Count("Show u"), 0);
    times->LoadAd("u");
    EXPECT_EQ(events.back(), "failed -1 destroyed");

    // The single client serves many units, so destroying one does not mark the client destroyed,
    // and even the same unit can be loaded again.
    auto single = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    single->Destroy("r");
    EXPECT_FALSE(single->IsDestroyed());
    single->LoadAd("r");
    EXPECT_EQ(Count("LoadAd r"), 1);
}

// The revenue event: none for Meta, the configured unit in test mode, the requested one
// otherwise (or when the mapping does not know the unit); extras only from a JSON object.
TEST_F(AdClientsTest, PaidCallbacksAndTheRevenueEvent) {
    auto meta = Init<RevenueTimesFullScreenClient>(AdFormat::Interstitial, Platform::Facebook);
    Watch(*meta);
    meta->OnAdPaid("", 100, "USD", std::string("{}"));  // ignored before any check
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(revenues.empty());

    auto admob = Init<TimesFullScreenClient>(AdFormat::Reward, Platform::Admob);
    Watch(*admob);
    // Four calls but three events: the empty text and the invalid JSON still count as paid, only
    // without extras, and the negative amount produces neither a paid event nor a revenue event.
    admob->OnAdPaid("req", 2500, "USD", std::string(""));
    admob->OnAdPaid("req", 2500, "USD", std::string("not json"));
    admob->OnAdPaid("req", 2500, "USD", std::string(R"({"network_name":"x"})"));
    admob->OnAdPaid("req", -5, "USD", std::nullopt);  // dropped
    EXPECT_EQ(events, (std::vector<std::string>{"paid 2500 none", "paid 2500 none", "paid 2500 extras"}));
    ASSERT_EQ(revenues.size(), 3u);
    // With nothing mapped for this client, the revenue event carries the unit passed to the
    // callback.
    EXPECT_EQ(revenues[0].unitId, "req");
    EXPECT_EQ(revenues[2].extras, true);

    // Switched on only now, because the checks above expect the requested unit. The revenues are
    // cleared so that the indexes below start at 0.
    Core::MediationFlags::SetTestMode(true);
    revenues.clear();
    auto test = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    // The update ties "test-unit" to "configured", so the payment that arrives for the test unit
    // is reported under the configured one.
    test->OnInstantUpdate(nullptr, Param(Platform::Admob, "configured", 1, "test-unit").get());
    test->OnAdPaid("test-unit", 10, "USD", std::nullopt);
    auto shared = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    shared->OnInstantUpdate(nullptr, Param(Platform::Applovin, "conf-r", 1, "test-r").get());
    shared->OnAdPaid("test-r", 10, "USD", std::nullopt);
    // This unit appeared in no update, so even in test mode it is reported under its own id.
    shared->OnAdPaid("never-updated", 10, "USD", std::nullopt);
    ASSERT_EQ(revenues.size(), 3u);
    EXPECT_EQ(revenues[0].unitId, "configured");
    EXPECT_EQ(revenues[1].unitId, "conf-r");
    EXPECT_EQ(revenues[2].unitId, "never-updated");
}

TEST_F(AdClientsTest, TimesFullScreenClientAnswersOneLoadAndKeepsBiddingHandlers) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    Watch(*client);
    // Both bidding results arrive although they follow one another, unlike on the times banner
    // client, where the first one uses up the handlers.
    client->OnAdBiddingSuccess("u", std::string("{}"));
    client->OnAdBiddingFailure("u", std::string(R"({"code":3,"message":"x"})"));
    client->OnAdLoaded("u", std::string("{}"));
    // Only the first load result is passed on. The repeated success and the later failure raise no
    // event, yet that failure still has its effect on the client below.
    client->OnAdLoaded("u", std::string("{}"));
    client->OnAdFailedToLoad("u", std::string(R"({"code":3,"message":"No fill"})"));
    EXPECT_EQ(events, (std::vector<std::string>{"bid", "bid failed", "loaded"}));
    // A failed load still destroys the client.
    EXPECT_TRUE(client->IsDestroyed());
}

// A hook that fails does not keep the plugin-side client alive.
TEST_F(AdClientsTest, DestroyRunsAfterAHookThatThrows) {
    // Overrides only the inner hook, so the public OnAdClosed keeps its own handling around the
    // throw.
    struct Throwing final : TimesFullScreenClient {
        void OnAdClosedImpl(const std::string&) override { throw std::runtime_error("hook failed"); }
    };
    auto client = Init<Throwing>(AdFormat::Interstitial, Platform::Admob);
    // The call itself must not let the exception out, or the test would end here before checking
    // the destroy.
    client->OnAdClosed("u");
    EXPECT_TRUE(client->IsDestroyed());
    EXPECT_EQ(Count("Destroy u"), 1);

    // A callback the family does not take is no reason to drop a live banner.
    auto banner = Init<TimesBannerClient>(AdFormat::Banner, Platform::Admob);
    // A banner does not use either callback, and neither may destroy it, whereas a close destroys
    // a times full-screen client.
    banner->OnAdClosed("b");
    banner->OnAdFailedToShow("b", std::string("{}"));
    EXPECT_FALSE(banner->IsDestroyed());
}

TEST_F(AdClientsTest, SingleFullScreenClientTables) {
    auto client = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    std::vector<std::string> log;
    auto a = std::make_shared<LoadRecorder>(&log, "a");
    auto b = std::make_shared<LoadRecorder>(&log, "b");
    auto c = std::make_shared<LoadRecorder>(&log, "c");
    // Registers b twice to show that duplicates are kept and answered once each, and takes c out
    // again before any result arrives. The empty unit is answered immediately with a failure and
    // is not stored.
    client->SetLoadCallback("u", a);
    client->SetLoadCallback("u", b);
    client->SetLoadCallback("u", b);
    client->SetLoadCallback("u", c);
    client->StopLoad("u", c);
    client->SetLoadCallback("", a);
    EXPECT_EQ(log, std::vector<std::string>{"a failed -1 unitId is null"});
    log.clear();
    auto ad = std::make_shared<Core::Plugin::RevenuePluginAd>(0.5);
    client->OnAdLoaded("u", ad);
    EXPECT_EQ(log, (std::vector<std::string>{"a loaded", "b loaded", "b loaded"}));
    // Both callbacks were handed the same ad, not one each.
    EXPECT_EQ(a->last, b->last);
    log.clear();
    // Delivering a result removes the callbacks for that unit, so a second result finds nobody to
    // tell.
    client->OnAdLoaded("u", ad);
    EXPECT_TRUE(log.empty()) << "the lists went with the first result";

    // Writes one word per callback into the shared log, so the order of the calls can be checked
    // as well as their number.
    struct Watcher final : Core::Styles::FullScreen::IFullScreenCallback {
        std::vector<std::string>* log;
        void OnAdFailedToShow(ErrorPtr) override { log->push_back("show failed"); }
        void OnAdPaid(Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr) override { log->push_back("paid"); }
        void OnAdImpression() override { log->push_back("impression"); }
        void OnAdClicked() override { log->push_back("clicked"); }
        void OnAdClosed() override { log->push_back("closed"); }
        void OnUserEarnedReward(Core::Styles::RewardPtr) override { log->push_back("reward"); }
    };
    auto w = std::make_shared<Watcher>();
    // The pointer has no initial value and must be set before the first callback writes through
    // it.
    w->log = &log;
    client->StartWatch("u", w);
    client->OnAdImpression("u");
    client->OnUserEarnedReward("u");
    client->OnAdClosed("u");
    // The first close removes the watchers, so neither this second close nor the payment after it
    // leaves an entry. The payment still raises the revenue event, and the shared client stays
    // alive for its other units.
    client->OnAdClosed("u");
    client->OnAdPaid("u", 5, "USD", std::nullopt);
    EXPECT_EQ(log, (std::vector<std::string>{"impression", "reward", "closed"}));
    EXPECT_EQ(revenues.size(), 1u) << "the revenue event goes out without watchers";
    EXPECT_FALSE(client->IsDestroyed());
}

TEST_F(AdClientsTest, TimesBannerClientBiddingIsOneShotAndPaidRaisesTheFacadeEvent) {
    auto client = Init<TimesBannerClient>(AdFormat::Banner, Platform::Admob);
    Watch(*client);
    // The first bidding result, here a failure, uses up both bidding handlers. The success and the
    // second failure that follow are silent, so one "bid failed" is expected.
    client->OnAdBiddingFailure("b", std::string("{}"));
    client->OnAdBiddingSuccess("b", std::string("{}"));
    client->OnAdBiddingFailure("b", std::string("{}"));
    client->OnAdPaid("b", 70, "USD", std::nullopt);
    EXPECT_EQ(events, (std::vector<std::string>{"bid failed", "paid 70 none"}));
    ASSERT_EQ(revenues.size(), 1u);
    EXPECT_EQ(revenues[0].format, AdFormat::Banner);
    // The failed bid did not destroy the client, so it can still load. The log line shows that the
    // size reaches the plugin as width by height.
    client->LoadAd("b", Core::AdSize::Banner(), AdPosition::Bottom);
    EXPECT_EQ(factory->log.back(), "LoadAd b 320x50 1");
}

TEST_F(AdClientsTest, SingleBannerClientPaysOnlyForShownUnits) {
    auto client = Init<SingleBannerClient>(AdFormat::Banner, Platform::Applovin);
    struct Watcher final : Core::Styles::Banner::IBannerCallback {
        int paid = 0;
        void OnAdPaid(Core::Styles::AdValuePtr, Core::Styles::ExtraParamsPtr) override { ++paid; }
        void OnAdImpression() override {}
        void OnAdClicked() override {}
        void OnAdDetailOpened() override {}
        void OnAdDetailClosed() override {}
    };
    // No watcher was ever registered for this unit, so even the revenue event is held back; a
    // single full-screen client would send it.
    client->OnAdPaid("never-shown", 10, "USD", std::nullopt);
    EXPECT_TRUE(revenues.empty());
    auto w = std::make_shared<Watcher>();
    client->StartWatch("shown", w);
    client->OnAdPaid("shown", 10, "USD", std::nullopt);
    EXPECT_EQ(w->paid, 1);
    EXPECT_EQ(revenues.size(), 1u);
    // Removing the last watcher leaves the unit known with an empty list. The watcher's count
    // stays at 1, while the revenue count rises to 2.
    client->StopWatch("shown", w);
    client->OnAdPaid("shown", 10, "USD", std::nullopt);
    EXPECT_EQ(w->paid, 1);
    EXPECT_EQ(revenues.size(), 2u) << "an emptied list still counts as shown";

    std::vector<std::string> log;
    auto a = std::make_shared<LoadRecorder>(&log, "a");
    auto b = std::make_shared<LoadRecorder>(&log, "b");
    client->SetLoadCallback("u", a);
    client->SetLoadCallback("u", b);
    // Answered on the spot, which is why its entry comes first in the log, ahead of both callbacks
    // for "u".
    client->SetLoadCallback("", a);
    // One failed load answers every callback waiting on the unit, in the order they were added,
    // with the code and message read from the JSON.
    client->OnAdFailedToLoad("u", std::string(R"({"code":3,"message":"No fill"})"));
    EXPECT_EQ(log, (std::vector<std::string>{"a failed -1 unitId is null or empty.", "a failed 3 No fill", "b failed 3 No fill"}));
}

// The loaded JSON carries a revenue of 0.01, but in test mode the ad handed to subscribers must
// show the client's own random value. Since that value is at least 1, the two cannot be confused.
TEST_F(AdClientsTest, RevenueClientsStampTheirOwnRandomValue) {
    Core::MediationFlags::SetTestMode(true);
    auto one = Init<RevenueTimesFullScreenClient>(AdFormat::Interstitial, Platform::Adx);
    auto two = Init<RevenueTimesBannerClient>(AdFormat::Banner, Platform::Adx);
    EXPECT_GE(one->RandomValue(), 1);
    EXPECT_LE(one->RandomValue(), 99);
    std::vector<double> values;
    one->OnAdLoadedEvent().Subscribe([&](PluginAdPtr ad) {
        // The cast gives null for another kind of ad, so this handler relies on the revenue
        // clients delivering a RevenuePluginAd.
        values.push_back(std::dynamic_pointer_cast<Core::Plugin::RevenuePluginAd>(ad)->GetRevenue());
    });
    one->OnAdLoaded("u", std::string(R"({"id":"a","revenue":0.01})"));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0], one->RandomValue());
    // Appends to the same vector as the first client, so the banner's value is expected at index
    // 1, and a size of 2 also shows that neither client raised the other's event.
    two->OnAdLoadedEvent().Subscribe([&](PluginAdPtr ad) {
        values.push_back(std::dynamic_pointer_cast<Core::Plugin::RevenuePluginAd>(ad)->GetRevenue());
    });
    two->OnAdLoaded("b", std::string(R"({"id":"b","revenue":0.01})"));
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[1], two->RandomValue());
}

}  // namespace
