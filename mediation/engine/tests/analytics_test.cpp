// The library's ad events: names, the Meta revenue estimate, the common tail, and the
// facade's revenue and winner events.
#include <stdexcept>

#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/analytics.h"
#include "mediation/core/flags.h"
#include "mediation/engine/arbiton.h"
#include "mediation/engine/decision.h"
#include "mediation/engine/tests/scripted_world.h"

namespace {

using namespace Vendrix;
using Api::Model::AdFormat;
using Extension::Analytics::AnalyticsEventHandler;
using Extension::Analytics::EventParameter;

// Joins the parameters as key=value pairs with commas, so one string comparison checks keys,
// values and order together. The separator is chosen while the text is still empty, so the first
// pair gets none, and an empty list gives an empty string.
std::string Keys(const std::vector<EventParameter>& parameters) {
    std::string out;
    for (const auto& p : parameters) out += (out.empty() ? "" : ",") + p.Key + "=" + p.ValueText();
    return out;
}

// In the rows listed, the action follows the format's word and "_ad_". The Reward row for
// display_failed expects the name without its last letter while the banner and interstitial rows
// keep it, so the short form belongs to that pair and not to the action.
TEST(AnalyticsNames, FormatWordActionAndTheShortRewardSpelling) {
    struct Row {
        AdFormat format;
        const char* action;
        const char* name;
    } rows[] = {
        {AdFormat::Banner, "request", "banner_ad_request"},
        {AdFormat::Interstitial, "display_failed", "interstitial_ad_display_failed"},
        {AdFormat::Reward, "display_failed", "reward_ad_display_faile"},
        {AdFormat::Banner, "display_failed", "banner_ad_display_failed"},
        {AdFormat::Reward, "over", "reward_ad_over"},
        {AdFormat::Interstitial, "closed", "interstitial_ad_closed"},
    };
    for (const auto& row : rows) EXPECT_EQ(AnalyticsEventHandler::GenerateEventName(row.format, row.action), row.name);
    // Written as a try block because the text of the exception is compared as well as its type.
    // FAIL is reached only when the call returns normally, and it ends the test.
    try {
        AnalyticsEventHandler::GenerateEventName(AdFormat::UnKnown, "show");
        FAIL() << "an unknown format must be refused";
    } catch (const std::invalid_argument& e) {
        EXPECT_EQ(std::string(e.what()), "The adFormat [UnKnown] is not support.");
    }
}

// A neighbour of -1 stands for a missing one. The unit's own eCPM is 0.3 in each row, so an
// expected 0.3 shows the fallback, which 1.375, 1.0 and 2.125 cannot be mistaken for. Zero is not
// treated like -1: with a lower neighbour of 1.0, a higher one of 0.0 gives 0.3 but a missing one
// gives 2.125.
TEST(AnalyticsMetaEstimate, NeighboursGiveTheEstimateElseTheOwnEcpm) {
    struct Row {
        double higher, lower, own, expected;
    } rows[] = {
        {2.0, 1.0, 0.3, 1.375},  // both neighbours
        {2.0, -1, 0.3, 1.0},     // no lower neighbour
        {-1, 1.0, 0.3, 2.125},   // no higher neighbour
        {0.0, 1.0, 0.3, 0.3},    // an exact 0 falls back to the unit's eCPM
        {-1, -1, 0.3, 0.3},      // no neighbours
    };
    for (const auto& row : rows) {
        EXPECT_DOUBLE_EQ(AnalyticsEventHandler::EstimateMetaValue(row.higher, row.lower, row.own), row.expected)
            << row.higher << " " << row.lower;
    }
}

// Adds nothing to the fixture and only gives the tests below a suite name of their own.
class AnalyticsTail : public MediationTest::Fixture {};

// Pins the order of an event's parameters: the caller's own first, then the fields of the request,
// then app_id and the two SDK version fields. Since whole strings are compared, a moved or added
// field fails the test.
TEST_F(AnalyticsTail, RequestWithoutControllerHasNoLoadMethodAndTheLibraryTailEnds) {
    Core::Mediation::Instance().AppId = "10231";
    Core::Model::RequestParameter req(AdFormat::Interstitial, std::string("win"), "27482",
                                      Core::Mediation::Instance().MediationApiImplInstance);
    req.RequestKey = "KEY";
    auto params = AnalyticsEventHandler::BuildParameters("interstitial_ad_request", &req, nullptr, {{"request_scene", "win"}});
    EXPECT_EQ(Keys(params), "request_scene=win,request_key=KEY,placement_id=27482,app_id=10231,sdk_vcode=2191,sdk_vname=7.1.9");

    // Setting the mode alone makes load_method appear, between placement_id and app_id. The
    // conf_id is still empty at this point and is left out rather than sent as an empty value.
    req.Controller.concurrent = 1024;
    params = AnalyticsEventHandler::BuildParameters("interstitial_ad_request", &req, nullptr, {});
    EXPECT_EQ(Keys(params), "request_key=KEY,placement_id=27482,load_method=1024,app_id=10231,sdk_vcode=2191,sdk_vname=7.1.9");
    req.Controller.conf_id = "c7";
    params = AnalyticsEventHandler::BuildParameters("interstitial_ad_request", &req, nullptr, {});
    EXPECT_EQ(Keys(params),
              "request_key=KEY,placement_id=27482,load_method=1024,conf_id=c7,app_id=10231,sdk_vcode=2191,sdk_vname=7.1.9");
}

// An event sent straight through SendEvent arrives with step=3 and nothing else, so the library
// tail checked above is not added on this path.
TEST_F(AnalyticsTail, GateSendsThroughTheObserver) {
    Extension::Analytics::MediationAnalyticApi::SendEvent("adslog_request", {{"step", std::int64_t{3}}});
    const auto sent = Events("adslog_request");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(Keys(sent[0].parameters), "step=3");
}

// Records what the facade raises. Subscribe hooks two lists to the events of the singleton, and Ad
// builds the loaded ads that the winner tests hand in.
class FacadeTest : public MediationTest::Fixture {
protected:
    // The handlers capture this fixture while the facade's instance outlives it, so they must be
    // removed before the fixture goes away. A handler left behind would write into a destroyed
    // vector in a later test.
    void TearDown() override {
        Api::Arbiton::Instance().OnAdRevenuePaidEvent.Clear();
        Api::Arbiton::Instance().OnWinnerAdLoadedEvent.Clear();
        Fixture::TearDown();
    }
    std::vector<Api::Model::AdInfo> paid, winners;
    void Subscribe() {
        Api::Arbiton::Instance().OnAdRevenuePaidEvent.Add([this](const Api::Model::AdInfo& info) { paid.push_back(info); });
        Api::Arbiton::Instance().OnWinnerAdLoadedEvent.Add([this](const Api::Model::AdInfo& info) { winners.push_back(info); });
    }
    // A loaded ad of one unit with the given value.
    std::shared_ptr<Core::Styles::OnceFullScreenAd> Ad(int platform, double value) {
        Core::Model::PlatformMedium unit;
        unit.platform_id = platform;
        unit.placement_id = "unit-" + std::to_string(platform);
        auto req = std::make_shared<Core::Model::RequestParameter>(AdFormat::Interstitial, std::string("win"), "27482",
                                                                   Core::Mediation::Instance().MediationApiImplInstance);
        const std::map<std::string, std::any> byUser{{Core::Model::RequestParameter::KeyCallByUser, true}};
        req->MergeExtraParams(&byUser);
        auto param = std::make_shared<Core::Model::AdParameter>(nullptr, unit, unit.placement_id);
        auto request = std::make_shared<Core::Engine::EmptyRequest>(nullptr, req, param, nullptr);
        // The fixture owns the request for the whole test, whatever the ad itself holds on to.
        keep.push_back(request);
        return std::make_shared<Core::Styles::OnceFullScreenAd>(request, std::make_shared<ScriptedWorld::ScriptedClient>(&world), value);
    }
    // Scripted clients keep a plain pointer to this world, so no ad made here may be used after
    // the fixture is gone.
    ScriptedWorld::World world;
    std::vector<std::shared_ptr<Core::Engine::BaseRequest>> keep;
};

// The floor is written into the AdValue that the caller passed in, so both that object and the
// raised info show it: 5000 becomes 100000, while 100000 and 100001 stay as they are.
TEST_F(FacadeTest, TestModeFloorsPaidValuesAtOneHundredThousandMicros) {
    const std::string identifier = Kinet::Application::identifier();
    Kinet::Application::SetIdentifier("com.KinetTestRunner.KinetTestRunner");
    // The instance is made anew while the test runner's identifier is set, because the identifier
    // decides TestMode.
    Core::Mediation::ResetForTests();
    const bool testMode = Core::Mediation::Instance().TestMode;
    // Put back before the assertion below, since a failing ASSERT leaves the test at once and
    // would otherwise keep the changed identifier for later tests.
    Kinet::Application::SetIdentifier(identifier);
    ASSERT_TRUE(testMode);
    Subscribe();
    for (auto [given, expected] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {5000, 100000}, {100000, 100000}, {100001, 100001}}) {
        auto value = std::make_shared<Api::Model::AdValue>(given, "USD");
        Api::Arbiton::OnAdPaidEvent("u", AdFormat::Reward, Api::Model::Platform::Admob, value, nullptr);
        EXPECT_EQ(value->Value, expected);  // the same object is raised
        EXPECT_EQ(paid.back().Value->Value, expected);
        EXPECT_FALSE(paid.back().PlacementName.has_value());
    }
}

// The network name in the extras decides the reported id: "Google AdMob" gives 50002 although the
// paying platform is AppLovin, and a name that is not recognised gives 50027. The amount of 5000
// lies below the test mode floor and must come through unchanged.
TEST_F(FacadeTest, OutsideTestModeValuesStayAndTheNetworkIdComesFromTheExtras) {
    Subscribe();
    auto value = std::make_shared<Api::Model::AdValue>(5000, "USD");
    Api::Arbiton::OnAdPaidEvent("u", AdFormat::Reward, Api::Model::Platform::Applovin, value,
                                Core::Styles::ExtraParams::Parse(R"({"network_name":"Google AdMob","placement_name":"pl"})"));
    ASSERT_EQ(paid.size(), 1u);
    EXPECT_EQ(paid[0].Value->Value, 5000);
    EXPECT_EQ(paid[0].NetworkId, 50002);
    EXPECT_EQ(paid[0].PlacementName.value_or(""), "pl");
    Api::Arbiton::OnAdPaidEvent("u", AdFormat::Reward, Api::Model::Platform::Applovin, value,
                                Core::Styles::ExtraParams::Parse(R"({"network_name":"Nobody"})"));
    EXPECT_EQ(paid[1].NetworkId, 50027);
}

TEST_F(FacadeTest, AThrowingHandlerDoesNotStarveTheOthers) {
    // Added ahead of the recording handler, so that an exception breaking off a raise in order of
    // subscription would leave the paid list empty.
    Api::Arbiton::Instance().OnAdRevenuePaidEvent.Add([](const Api::Model::AdInfo&) { throw std::runtime_error("game fault"); });
    Subscribe();
    Api::Arbiton::OnAdPaidEvent("u", AdFormat::Reward, Api::Model::Platform::Admob, std::make_shared<Api::Model::AdValue>(1, "USD"), nullptr);
    EXPECT_EQ(paid.size(), 1u);
}

TEST_F(FacadeTest, WinnerValueRoundsHalvesToEvenAndMetaWinsAreNotReported) {
    Subscribe();
    for (auto [value, micros] : std::vector<std::pair<double, std::int64_t>>{{0.0135, 14}, {0.0125, 12}, {0.0025, 2}}) {
        Api::Arbiton::InvokeWinnerAdLoaded(Ad(50002, value));
        ASSERT_FALSE(winners.empty());
        EXPECT_EQ(winners.back().Value->Value, micros) << value;
        EXPECT_EQ(winners.back().Value->CurrencyCode, "USD");
        EXPECT_EQ(winners.back().PlacementName.value_or(""), "win");
    }
    // The count is kept because the list already holds the earlier wins, so a win of platform
    // 50001 shows only as no growth.
    const auto before = winners.size();
    Api::Arbiton::InvokeWinnerAdLoaded(Ad(50001, 2.0));
    EXPECT_EQ(winners.size(), before);
    auto max = Ad(50027, 1.0);
    // A network id in the ad's extra data takes precedence over the unit's platform: the text
    // "50030" is reported as the number 50030, not as 50027.
    max->GetExtraData().NetworkId = "50030";
    Api::Arbiton::InvokeWinnerAdLoaded(max);
    EXPECT_EQ(winners.back().NetworkId, 50030);
}

}  // namespace
