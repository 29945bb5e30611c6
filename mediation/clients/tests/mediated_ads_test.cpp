// Loaded ads: value rule, expiry, show rules, bidding notices, dispatch source, dispose
// and destroy; the plugin's ad record.
#include "mediation/clients/tests/clients_test_support.h"

namespace {

using namespace ClientsTest;
using Core::DispatchSource;
using Core::Plugin::RevenuePluginAd;
using Core::Styles::AdValueTransformer;
using Core::Styles::Banner::Client::SingleBannerClient;
using Core::Styles::Banner::Client::TimesBannerClient;
using Core::Styles::FullScreen::Client::SingleFullScreenClient;
using Core::Styles::FullScreen::Client::TimesFullScreenClient;

// Adds a shortcut that pairs a request with its unit parameter. The eCPM defaults to 2 because
// most tests here do not look at it.
class MediatedAdsTest : public Fixture {
protected:
    std::shared_ptr<FakeRequest> Req(AdFormat format, Platform platform, const std::string& unit, float ecpm = 2) {
        return std::make_shared<FakeRequest>(Request(format), Param(platform, unit, ecpm));
    }
};

TEST_F(MediatedAdsTest, ValueIsTheRevenueElseTheConfiguredECpm) {
    // 7.5 is exact in a float, so the fallback can be compared as a double without a rounding
    // error.
    auto param = Param(Platform::Applovin, "u", 7.5f);
    struct Case {
        const char* name;
        Core::Styles::PluginAdPtr ad;
        double value;
    };
    // The fallback covers a revenue that is missing as a record, negative, too large for a double
    // or not a number. The last case differs: a readable record that simply lacks the member
    // counts as 0, not as the configured 7.5.
    const Case cases[] = {
        {"revenue", RevenuePluginAd::FromPayload(std::string(R"({"id":"a","revenue":0.0123})")), 0.0123},
        {"no revenue record", Core::Plugin::EmptyPluginAd::Instance(), 7.5},
        {"negative revenue", RevenuePluginAd::FromPayload(std::string(R"({"revenue":-1})")), 7.5},
        {"overflowing revenue", RevenuePluginAd::FromPayload(std::string(R"({"revenue":1e400})")), 7.5},
        {"revenue not a number", RevenuePluginAd::FromPayload(std::string(R"({"revenue":"high"})")), 7.5},
        {"record without the member", RevenuePluginAd::FromPayload(std::string(R"({"id":"a"})")), 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(AdValueTransformer::Transform(c.ad, *param), c.value);
    }
}

TEST_F(MediatedAdsTest, TheAdRecordKeepsItsTopLevelMembersTheLastOfEachName) {
    // Three names come twice with different kinds of value. The later one wins even where the
    // earlier has the wrong type: revenue goes from "x" to 2, and network_name from an object to a
    // string. The id inside that object must not be taken for the ad's own.
    auto ad = RevenuePluginAd::FromPayload(std::string(
        R"({"id":"first","network_name":{"id":"nested"},"revenue":"x","id":"last","revenue":2,)"
        R"("network_placement":["p"],"network_id":"50027","network_name":"AppLovin"})"));
    EXPECT_EQ(ad->GetId(), std::optional<std::string>("last"));
    EXPECT_TRUE(ad->HasRevenue());
    EXPECT_DOUBLE_EQ(ad->revenue, 2.0);
    EXPECT_EQ(ad->network_id, std::optional<std::string>("50027"));
    EXPECT_EQ(ad->GetNetworkName(), std::optional<std::string>("AppLovin"));
    // An array is not a string, so the member stays unset while the rest of the record is kept.
    EXPECT_EQ(ad->GetNetworkPlacement(), std::nullopt);

    // Neither a cut record nor a value that is not an object gives an ad its members.
    for (const char* text : {R"({"id":"a","revenue":0.5)", R"(["id","a"])", R"({"id":"a"} {"id":"b"})"}) {
        SCOPED_TRACE(text);
        // Text that cannot be read still gives an ad object, only without members, so callers ask
        // HasRevenue instead of testing for null. The three texts are an object with no closing
        // brace, an array, and two objects in a row.
        auto empty = RevenuePluginAd::FromPayload(std::string(text));
        EXPECT_EQ(empty->GetId(), std::nullopt);
        EXPECT_FALSE(empty->HasRevenue());
    }
}

TEST_F(MediatedAdsTest, TestModeRevenueKeepsOneRandomValueUntilOverridden) {
    Core::MediationFlags::SetTestMode(true);
    auto ad = RevenuePluginAd::FromPayload(std::string(R"({"id":"a","revenue":0.5})"));
    const double first = ad->GetRevenue();
    // The record's 0.5 lies outside 1 to 99, so passing this check proves that the value did not
    // come from the record. The second read must then give the same number.
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 99);
    EXPECT_EQ(ad->GetRevenue(), first);
    ad->SetDispatchSource(DispatchSource::Result);
    auto next = RevenuePluginAd::FromPayload(std::string(R"({"id":"b","revenue":0.7})"));
    // Overriding takes over the other ad's data but not a dispatch source: the one set just above
    // falls back to Unknown.
    ad->OverrideData(*next);
    EXPECT_EQ(ad->GetId(), std::optional<std::string>("b"));
    EXPECT_EQ(ad->GetDispatchSource(), DispatchSource::Unknown);
}

// Each parameter pairs the length of one frame in seconds with whether an ad of that age has
// expired.
class ExpiryTest : public MediatedAdsTest, public ::testing::WithParamInterface<std::pair<double, bool>> {
protected:
    void SetUp() override {
        // Set before the base set-up so that the host starts with this step. A single frame then
        // ages the ad by the whole span, with no need to run half an hour of frames.
        options_.fixedDeltaTime = GetParam().first;
        MediatedAdsTest::SetUp();
    }
};

TEST_P(ExpiryTest, ExpiresFromThirtyMinutesOfAge) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto ad = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Admob, "u"), client, 1);
    Kinet::Host::RunFrames(1);
    // Checks the premise first: the clock counts milliseconds, so a step of 1800.0 must make the
    // ad exactly 1800000 old.
    EXPECT_EQ(Core::Utils::GameTime::GetTimestamps() - ad->GetCreatedTime(), static_cast<std::int64_t>(GetParam().first * 1000));
    EXPECT_EQ(ad->Invalidate(), GetParam().second);
}

// The limit is 30 * 60 = 1800 seconds and is inclusive: one millisecond less is still valid,
// exactly 1800 is expired.
INSTANTIATE_TEST_SUITE_P(Ages, ExpiryTest, ::testing::Values(std::make_pair(1799.999, false), std::make_pair(1800.0, true)));

TEST_F(MediatedAdsTest, BannerShowsReportTheFirstShowOnceAndEveryShow) {
    std::vector<std::string> reports;
    // The hooks are global and write to a local vector, so they must be cleared before this test
    // returns, as its last line does.
    Core::Styles::BannerShowHooks::Set([&](const auto&) { reports.push_back("first"); },
                                       [&](const auto&) { reports.push_back("every"); });
    auto client = Init<TimesBannerClient>(AdFormat::Banner, Platform::Admob);
    auto ad = std::make_shared<Core::Styles::OnceBannerAd>(Req(AdFormat::Banner, Platform::Admob, "b"), client, 1);
    int callShow = 0;
    ad->OnCallShowMethodEvent().Subscribe([&] { ++callShow; });
    ad->Show(nullptr);
    const auto firstShow = ad->GetCallShowTime();
    // Lets the clock move on, so that a second show which wrongly renewed the call time would be
    // noticed.
    Kinet::Host::RunFrames(3);
    ad->Show(nullptr);
    EXPECT_EQ(callShow, 1);
    EXPECT_EQ(ad->GetCallShowTime(), firstShow);
    // The first show reports to both hooks, the first-show one leading. The second show reports
    // only to the other.
    EXPECT_EQ(reports, (std::vector<std::string>{"first", "every", "every"}));
    EXPECT_EQ(std::count(factory->log.begin(), factory->log.end(), "Show b"), 2);
    Core::Styles::BannerShowHooks::Set(nullptr, nullptr);
}

TEST_F(MediatedAdsTest, ApplovinFullScreenShowsSetSceneAndCustomDataFirst) {
    auto reward = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    auto ad = std::make_shared<Core::Styles::SingleFullScreenAd>(Req(AdFormat::Reward, Platform::Applovin, "r"), reward, 1);
    auto trigger = std::make_shared<Core::Model::TriggerData>(nullptr, "shop", Api::Model::Params::TriggerParams{});
    ad->Show(trigger);
    // Entry 0 is the client's "OnInit". The size is asserted because the lines below index into
    // the log.
    ASSERT_EQ(factory->log.size(), 4u);
    EXPECT_EQ(factory->log[1], "SetExtraParameter r show_scene=shop");
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the custom data itself unchecked.
    EXPECT_EQ(factory->log[2].rfind("SetExtraParameter r custom_data=", 0), 0u);
    EXPECT_EQ(factory->log[3], "Show r");
    EXPECT_TRUE(ad->Watched());

    // Both clients write to the same log, so it is emptied before the banner's turn. The same
    // trigger then produces no extra parameters: those belong to full-screen shows.
    factory->log.clear();
    auto banner = Init<SingleBannerClient>(AdFormat::Banner, Platform::Applovin);
    auto bannerAd = std::make_shared<Core::Styles::SingleBannerAd>(Req(AdFormat::Banner, Platform::Applovin, "b"), banner, 1);
    bannerAd->Show(trigger);
    EXPECT_EQ(factory->log, (std::vector<std::string>{"OnInit", "Show b"}));
}

TEST_F(MediatedAdsTest, BiddingNoticesReachOnlyMetaClients) {
    auto admob = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto admobAd = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Admob, "a"), admob, 1);
    admobAd->NotifyWin("a");
    admobAd->NotifyLoadAdCreative(Core::Bidding::RequestFacebookCreativeReason::AfterWaiting);
    EXPECT_FALSE(admobAd->IsInterceptAdCreativeRequest());
    // The win and the creative notice must both stop before the bridge, leaving only the entry
    // from Init.
    EXPECT_EQ(factory->log, std::vector<std::string>{"OnInit"});

    auto meta = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Facebook);
    auto metaAd = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Facebook, "m"), meta, 1);
    std::vector<Core::Bidding::RequestFacebookCreativeReason> reasons;
    metaAd->OnBiddingCreativeRequestEvent().Subscribe([&](auto r) { reasons.push_back(r); });
    metaAd->NotifyWin("m");
    metaAd->NotifyLoadAdCreative(Core::Bidding::RequestFacebookCreativeReason::WinBeforeWaiting);
    metaAd->NotifyNotLoadAdCreative();
    // Only the request to load the creative raises the event. The win and the refusal reach the
    // bridge without it.
    EXPECT_EQ(reasons.size(), 1u);
    // The first "OnInit" is the Admob client's, since the log is shared by both halves of the
    // test.
    EXPECT_EQ(factory->log, (std::vector<std::string>{"OnInit", "OnInit", "NotifyWin m", "NotifyLoadAdCreative m",
                                                      "NotifyNotLoadAdCreative m"}));
}

TEST_F(MediatedAdsTest, DispatchSourceRaisesOnceAndSharedAdsKeepItInThePluginAd) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto ad = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Admob, "a"), client, 1);
    int changes = 0;
    ad->OnDispatchSourceChanged().Subscribe([&](DispatchSource, DispatchSource) { ++changes; });
    ad->SetDispatchSource(DispatchSource::Result);
    // Setting the value it already has must not raise the event again.
    ad->SetDispatchSource(DispatchSource::Result);
    EXPECT_EQ(changes, 1);

    auto reward = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    auto plugin = std::make_shared<RevenuePluginAd>(0.2);
    auto one = std::make_shared<Core::Styles::SingleFullScreenAd>(Req(AdFormat::Reward, Platform::Applovin, "r"), reward, 1);
    auto two = std::make_shared<Core::Styles::SingleFullScreenAd>(Req(AdFormat::Reward, Platform::Applovin, "r"), reward, 1);
    // Both ads hold the same plugin ad, and the source is stored there, so what is set through one
    // is read through the other.
    one->AttachPluginAd(plugin);
    two->AttachPluginAd(plugin);
    one->SetDispatchSource(DispatchSource::Result);
    EXPECT_EQ(two->GetDispatchSource(), DispatchSource::Result);

    auto admobReward = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Admob);
    auto other = std::make_shared<Core::Styles::SingleFullScreenAd>(Req(AdFormat::Interstitial, Platform::Admob, "x"),
                                                                   admobReward, 1);
    // This shared ad is on Admob and has no plugin ad attached. Setting the source must fail
    // loudly here, not be dropped.
    EXPECT_THROW(other->SetDispatchSource(DispatchSource::Result), Core::Styles::NotSupportedException);
}

TEST_F(MediatedAdsTest, DisposeDestroysOnceUnitsAndOnlyStopsWatchingSharedOnes) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Admob);
    auto once = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Admob, "a"), client, 1);
    once->Dispose();
    // A once ad has its client to itself, so disposing of the ad destroys the client too.
    EXPECT_TRUE(client->IsDestroyed());

    auto reward = Init<SingleFullScreenClient>(AdFormat::Reward, Platform::Applovin);
    auto single = std::make_shared<Core::Styles::SingleFullScreenAd>(Req(AdFormat::Reward, Platform::Applovin, "r"), reward, 1);
    int closes = 0;
    single->OnAdClosedEvent().Subscribe([&] { ++closes; });
    single->Show(nullptr);
    // Brings the ad into the middle of a show, where a close would be expected next. The test
    // calls the client directly because the recording bridge never calls back.
    reward->OnAdImpression("r");
    single->Dispose();
    reward->OnAdClosed("r");
    // After Dispose the ad no longer passes on its client's events, yet the client itself lives on
    // because other ads may be using it.
    EXPECT_EQ(closes, 0);
    EXPECT_FALSE(reward->IsDestroyed());
    // An unknown format gives an empty name, not an error.
    EXPECT_EQ(Core::Styles::AdFormatName::Name(AdFormat::UnKnown), "");
    EXPECT_EQ(Core::Styles::AdFormatName::Name(AdFormat::Reward), "reward");
}

TEST_F(MediatedAdsTest, ApplovinAdsCarryTheirNetworkDetails) {
    auto client = Init<TimesFullScreenClient>(AdFormat::Interstitial, Platform::Applovin);
    auto ad = std::make_shared<Core::Styles::OnceFullScreenAd>(Req(AdFormat::Interstitial, Platform::Applovin, "a"), client, 1);
    ad->AttachPluginAd(RevenuePluginAd::FromPayload(
        std::string(R"({"id":"x","revenue":0.1,"network_name":"Google AdMob","network_placement":"p9"})")));
    // The payload holds no network id, so this one has to be worked out from the network name. The
    // placement is passed through unchanged.
    EXPECT_EQ(ad->GetExtraData().NetworkId, std::optional<std::string>("50002"));
    EXPECT_EQ(ad->GetExtraData().NetworkPlacement, std::optional<std::string>("p9"));
}

}  // namespace
