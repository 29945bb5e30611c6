/*
 * Sends events through the analysis module to a simulated Facebook SDK and checks what arrived,
 * what was logged and how the service's status ended. A fixture's SimJson chooses how the
 * simulated SDK starts up, Started then yields the running module, and SendEvent is followed by
 * Settle before the journal is read. The service at index 1 of Services() is read as the Facebook
 * one, while the firebase journal shows that trouble on one side does not hold back the other.
 * Activation and init counts come from static functions of FB.
 */
#include <gtest/gtest.h>

#include "kinet/console.h"
#include "kinet/time.h"
#include "road_fixture.h"

namespace {

namespace GS = Terravel::GameServices;
using namespace Kordane::Analysis;
using Kinet::Sdk::Facebook::FB;
using RoadTesting::Road;

class Facebook : public Road {
protected:
    // The journal's facebook record of the event or purchase named.
    nlohmann::json Record(const std::string& name) {
        // The first match wins. A purchase record is recognised by its "purchase" member, so
        // asking for fb_mobile_purchase gives the first purchase whatever else it holds. With no
        // match the result is a null json, which callers can tell apart with is_null().
        for (auto& r : Journal("facebook")) {
            if (r.value("event", "") == name) return r;
            if (name == "fb_mobile_purchase" && r.contains("purchase")) return r;
        }
        return {};
    }
};

TEST_F(Facebook, ValueToSumComesFromADoubleValueAndValueToSumWins) {
    struct Case {
        const char* name;
        std::vector<EventParameter> parameters;
        // An empty value means that value_to_sum must be absent from the record, not that it is
        // zero.
        std::optional<double> sum;
    };
    // Only a double under "value" counts: the integer 5 and the text "2.5" are not converted. With
    // value 1.0 and valueToSum 3.0 together, the sum is 3.0 and not 4.0 or 1.0.
    const std::vector<Case> cases = {
        {"value_double", {{"value", 2.5}}, 2.5},
        {"both", {{"value", 1.0}, {"valueToSum", 3.0}}, 3.0},
        {"value_integer", {{"value", 5}}, std::nullopt},
        {"value_text", {{"value", "2.5"}}, std::nullopt},
        {"none", {{"other", 1.5}}, std::nullopt},
    };
    auto module = Started();
    // Set up before the sends, so that the lines they log can be counted below.
    Kinet::ConsoleCapture capture;
    for (const auto& c : cases) module->SendEvent(c.name, false, c.parameters);
    Settle();
    for (const auto& c : cases) {
        const auto r = Record(c.name);
        // Stops here on a null record, because the const operator[] below must not be used on one.
        ASSERT_FALSE(r.is_null()) << c.name;
        if (c.sum) {
            EXPECT_DOUBLE_EQ(r["value_to_sum"].get<double>(), *c.sum) << c.name;
        } else {
            EXPECT_FALSE(r.contains("value_to_sum")) << c.name;
        }
        // The whole map goes along, the two added parameters included.
        EXPECT_TRUE(r["params"].contains("lib_net_status")) << c.name;
        EXPECT_TRUE(r["params"].contains("lib_event_timestamp")) << c.name;
    }
    // The event with both parameters logs one line for each of them, although only valueToSum
    // decides the sum. The integer case logs none.
    EXPECT_EQ(capture.Count("The event[both] contains a parameter named valueToSum, valueToSum has been added"), 1u);
    EXPECT_EQ(capture.Count("The event[both] contains a parameter named value, valueToSum has been added"), 1u);
    EXPECT_EQ(capture.Count("The event[value_integer] contains"), 0u);
}

TEST_F(Facebook, APurchaseWithAndWithoutAnAmount) {
    auto module = Started();
    module->SendEvent("fb_mobile_purchase", false, {{"valueToSum", 0.99}, {"currency", "USD"}});
    module->SendEvent("fb_mobile_purchase", false, {{"item", "coins"}});
    Settle();
    std::vector<nlohmann::json> purchases;
    for (auto& r : Journal("facebook")) {
        if (r.contains("purchase")) purchases.push_back(r);
    }
    // The indexing below needs both records, so a wrong count ends the test here.
    ASSERT_EQ(purchases.size(), 2u);
    // 0.99 has no exact binary form. The tolerance of 1e-6 also accepts an amount that went
    // through a float, whose error near 0.99 is below 1e-7.
    EXPECT_NEAR(purchases[0]["purchase"].get<double>(), 0.99, 1e-6);
    EXPECT_EQ(purchases[0]["currency"], "USD");
    // Without valueToSum the purchase is still recorded, with amount 0.0 and no currency member;
    // its other parameters travel in params.
    EXPECT_EQ(purchases[1]["purchase"].get<double>(), 0.0);
    EXPECT_FALSE(purchases[1].contains("currency"));
    EXPECT_EQ(purchases[1]["params"]["item"], "coins");
    // Firebase sees an ordinary event.
    EXPECT_EQ(Events("firebase"), (std::vector<std::string>{"fb_mobile_purchase", "fb_mobile_purchase"}));
}

TEST_F(Facebook, AnEventWhoseKeysRepeatIsNotSentThereAndSaysSo) {
    auto module = Started();
    Kinet::ConsoleCapture capture;
    // Two ways to repeat a key: the caller gives k twice, or gives lib_net_status, which the
    // module adds to the map by itself. Either one keeps the whole event from Facebook, while
    // firebase still receives it.
    module->SendEvent("twice", false, {{"k", 1}, {"k", 2}});
    module->SendEvent("own_status", false, {{"lib_net_status", "mine"}});
    Settle();
    EXPECT_TRUE(Events("facebook").empty());
    EXPECT_EQ(Events("firebase"), (std::vector<std::string>{"twice", "own_status"}));
    EXPECT_EQ(capture.Count("The event[twice] repeats the parameter k, so it is not sent to Facebook."), 1u);
    EXPECT_EQ(capture.Count("The event[own_status] repeats the parameter lib_net_status"), 1u);
}

class AlreadyInitialized : public Road {
    const char* SimJson() const override { return R"({"facebook":{"already_initialized":true}})"; }
};

TEST_F(AlreadyInitialized, TheAppIsActivatedOnceAndNoInitialisationStarts) {
    auto module = Started();
    // With the SDK already up, the service goes straight to activation: one activation, no init
    // call, and the status is already Initialized when Started returns.
    EXPECT_EQ(module->Services()[1]->CurrentStatus(), GS::Status::Initialized);
    EXPECT_EQ(FB::ActivateCount(), 1);
    EXPECT_EQ(FB::InitCount(), 0);
    // A second caller gets the same result without another activation.
    auto again = Service::FacebookUtils::Instance()->Initialize();
    Settle(1);
    ASSERT_TRUE(again.IsCompleted());
    EXPECT_EQ(again.Result(), GS::InitResult::Success);
    EXPECT_EQ(FB::ActivateCount(), 1);
}

class LateCallback : public Road {
    // The SDK reports itself initialised after 1.5 s; its own callback comes at 5 s.
    const char* SimJson() const override {
        return R"({"facebook":{"init_delay_ms":5000,"initialized_after_ms":1500}})";
    }
};

TEST_F(LateCallback, ThePollGivesSuccessBeforeTheCallback) {
    auto module = Started();
    const auto& facebook = module->Services()[1];
    // Started can return while this service is still initialising, so the host runs on until the
    // status leaves Initializing; the second argument bounds the wait.
    Kinet::Host::RunUntilSettled([&] { return facebook->CurrentStatus() != GS::Status::Initializing; }, 600);
    EXPECT_EQ(facebook->CurrentStatus(), GS::Status::Initialized);
    // Polled once a second: seen at the first poll after 1.5 s.
    EXPECT_GE(Kinet::Time::unscaledTime(), 1.5f);
    // With polls about one second apart, the one near 1 s still finds the SDK unready and the one
    // near 2 s sees it, well before the callback at 5 s.
    EXPECT_LT(Kinet::Time::unscaledTime(), 3.0f);
    EXPECT_EQ(FB::ActivateCount(), 1);
    // The wait ended at 1.5 s or later, so four more seconds reach at least 5.5 s and take in the
    // callback.
    Kinet::Host::RunFor(4.0);
    // The callback activates the app a second time; the result stays.
    EXPECT_EQ(FB::ActivateCount(), 2);
    EXPECT_EQ(facebook->CurrentStatus(), GS::Status::Initialized);
}

// The callback reports failure, yet the SDK claims to be initialised from 3 s on, so the two
// sources disagree.
class NotReadyCallback : public Road {
    const char* SimJson() const override {
        return R"({"facebook":{"init_result":"not_initialized","initialized_after_ms":3000}})";
    }
};

TEST_F(NotReadyCallback, TheCallbacksFailureStandsAgainstALaterPoll) {
    auto module = Started();
    module->SendEvent("lost", false, {});
    const auto& facebook = module->Services()[1];
    EXPECT_EQ(facebook->CurrentStatus(), GS::Status::InitializeFailed);
    // Runs past the 3 s mark, where a poll that was still active would turn the failure into a
    // success.
    Kinet::Host::RunFor(5.0);
    EXPECT_EQ(facebook->CurrentStatus(), GS::Status::InitializeFailed);
    // A later caller gets the settled failure; asking again does not start a new attempt that
    // could succeed.
    auto result = Service::FacebookUtils::Instance()->Initialize();
    Settle(1);
    ASSERT_TRUE(result.IsCompleted());
    EXPECT_EQ(result.Result(), GS::InitResult::Failure);
    EXPECT_TRUE(Events("facebook").empty());
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"lost"});
}

class InitThrows : public Road {
    const char* SimJson() const override { return R"({"facebook":{"init_result":"throw"}})"; }
};

TEST_F(InitThrows, AnSdkThatCannotStartFailsTheGate) {
    // Captured from before the start, because the message is logged while the module starts. The
    // exception ends as a failed status and one log line, and the service at index 0 initialises
    // all the same.
    Kinet::ConsoleCapture capture;
    auto module = Started();
    EXPECT_EQ(module->Services()[1]->CurrentStatus(), GS::Status::InitializeFailed);
    EXPECT_EQ(capture.Count("FB.Init failed (simulated)"), 1u);
    EXPECT_EQ(module->Services()[0]->CurrentStatus(), GS::Status::Initialized);
}

}  // namespace
