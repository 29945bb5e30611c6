/*
 * Tests the attribution package from single helpers up to whole runs over simulated SDKs. The
 * first tests call CutReferrer, MaskToken and the record types directly. The others derive from
 * Attribution, whose SimJson override decides what the simulated SDKs answer, and after Start they
 * compare the module's reports, the journaled SDK calls, the stored record and the console output.
 * Simulated time has to be advanced with Settle or the Host calls before delayed answers and
 * background saves become visible.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>

#include "analytics/analysis/tests/road_fixture.h"
#include "analytics/attribution/attribution.h"
#include "analytics/attribution/services.h"
#include "framework/game_context.h"
#include "kinet/console.h"
#include "kinet/sdk/adjust.h"
#include "kinet/time.h"

namespace {

namespace GS = Terravel::GameServices;
namespace KA = Kordane::Analysis;
using KA::Service::AttributionPlatform;
using KA::Service::CampaignState;
using KA::Service::CutReferrer;

// Sizes are compared in UTF-8 bytes although the limit counts UTF-16 units: 98 letters and an
// emoji fill 100 units but take 102 bytes. In the last case C3, E2 and 82 each turn into a
// three-byte U+FFFD while the three ASCII characters stay, 12 bytes in all.
TEST(Referrer, PiecesOfAHundredUnitsCutAtCodePoints) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<std::size_t> pieceBytes;
    };
    const std::string emoji = "\xF0\x9F\x98\x80";  // two UTF-16 units
    const Case cases[] = {
        {"empty", "", {}},
        {"exactly 100", std::string(100, 'a'), {100}},
        {"250", std::string(250, 'a'), {100, 100, 50}},
        // A pair that would straddle unit 100 ends the first piece one unit early.
        {"a pair at 100", std::string(99, 'a') + emoji + "b", {99, 5}},
        {"a pair before 100", std::string(98, 'a') + emoji + "b", {102, 1}},
        // A bad byte is one U+FFFD (three bytes, one unit); a truncated sequence too.
        {"bad UTF-8", "a\xC3(b\xE2\x82", {1 + 3 + 2 + 3 + 3}},
    };
    for (const auto& c : cases) {
        const auto cut = CutReferrer(c.text);
        std::vector<std::size_t> bytes;
        for (const auto& p : cut.pieces) bytes.push_back(p.size());
        EXPECT_EQ(bytes, c.pieceBytes) << c.name;
        EXPECT_FALSE(cut.truncated) << c.name;
    }
    EXPECT_EQ(CutReferrer("a\xC3(").pieces[0], "a\xEF\xBF\xBD(");
    EXPECT_EQ(CutReferrer(std::string(99, 'a') + emoji).pieces[1], emoji);
}

// 2300 units fill the limit exactly and count as complete. One more letter starts a 24th piece,
// which is dropped, while units still gives the whole 2301.
TEST(Referrer, AnUnboundedReferrerKeepsTwentyThreePieces) {
    const auto cut = CutReferrer(std::string(100 * 23, 'a'));
    EXPECT_EQ(cut.pieces.size(), 23u);
    EXPECT_FALSE(cut.truncated);
    const auto longer = CutReferrer(std::string(100 * 23 + 1, 'a'));
    EXPECT_EQ(longer.pieces.size(), 23u);
    EXPECT_TRUE(longer.truncated);
    EXPECT_EQ(longer.units, 2301u);
}

// The twelve-character token keeps four characters and its length. Text shorter than four is
// masked whole, since showing its start would show everything.
TEST(AdjustToken, OnlyItsFirstFourCharactersAreShown) {
    EXPECT_EQ(Kinet::Sdk::Adjust::MaskToken("qz7wvk2mra8d"), "qz7w********");
    EXPECT_EQ(Kinet::Sdk::Adjust::MaskToken("abc"), "***");
    EXPECT_EQ(Kinet::Sdk::Adjust::MaskToken(""), "");
}

TEST(AttributionRecords, TextForms) {
    // The separator is the full-width comma U+FF0C. The literal is split after it because E is a
    // hex digit and would otherwise be read as part of the \x8C escape.
    EXPECT_EQ(KA::EventToken("tok", "purchase").ToString(), "[Token:tok\xEF\xBC\x8C" "EventName:purchase]");
    EXPECT_EQ(KA::Transaction("buy", "tok", "t1", 1.5, "USD").ToString(),
              "{TransactionId:t1,EventName:buy EventToken:tok, Revenue:1.5, Currency:USD}");
    EXPECT_EQ(KA::RevenueEvent("rev", "tok", 0.25, "EUR").ToString(),
              "EventToken: tok, EventName: rev,Value: 0.25, Currency: EUR");
}

struct AdRevenue final : KA::IAdRevenue {
    AdRevenue() = default;
    explicit AdRevenue(double a) : amount(a) {}
    double amount = 0.0125;
    std::string Source() const override { return "applovin_max_sdk"; }
    double RevenueAmount() const override { return amount; }
    std::string RevenueCurrency() const override { return "USD"; }
    std::string RevenueNetworkName() const override { return "net"; }
    std::string RevenueUnit() const override { return "unit"; }
    std::string Placement() const override { return "home"; }
};

// The analytics package and the attribution package over the simulated SDKs.
class Attribution : public RoadTesting::Road {
protected:
    // The simulated Adjust SDK is reached through static calls and is not tied to a fixture
    // object, so it is reset before and after the test to keep one run out of the next.
    void SetUp() override {
        Kinet::Sdk::Adjust::Adjust::ResetForTests();
        Road::SetUp();
        capture_ = std::make_unique<Kinet::ConsoleCapture>();
    }
    void TearDown() override {
        module_.reset();
        analysis_.reset();
        capture_.reset();
        Road::TearDown();
        Kinet::Sdk::Adjust::Adjust::ResetForTests();
    }
    // Analysis is registered first because the attribution services resolve IAnalysis to send
    // their events. With settle false the method returns before the first frame, so a test can act
    // while the module has not started.
    std::shared_ptr<KA::AttributeModule> Start(bool settle = true) {
        analysis_ = std::make_shared<KA::Module::AnalysisModule>();
        GS::GameContext::RegisterPackage(analysis_);
        analysis_->Init();
        module_ = std::make_shared<KA::AttributeModule>();
        GS::GameContext::RegisterPackage(module_);
        module_->Init();
        if (settle) Settle(10);
        return module_;
    }
    // The Firebase events of one name.
    std::vector<nlohmann::json> FirebaseEvents(const std::string& name) {
        std::vector<nlohmann::json> out;
        for (auto& r : Journal("firebase")) {
            if (r.contains("event") && r["event"] == name) out.push_back(r["params"]);
        }
        return out;
    }
    // One text per report, in list order. A campaign is quoted, so an empty one shows as "" and
    // differs from none.
    std::vector<std::string> Reports() const {
        std::vector<std::string> out;
        for (const auto& r : module_->CampaignObjs()) {
            out.push_back(std::string(KA::Service::ToString(r.Platform)) +
                          (r.CampaignState == CampaignState::Cached ? " cached " : " returned ") +
                          (r.Campaign ? "\"" + *r.Campaign + "\"" : std::string("none")));
        }
        return out;
    }
    // The save runs in the background, so frames and the worker pool are drained before the file
    // is read. A missing file gives JSON null.
    nlohmann::json StoredRecord() {
        Settle(2);
        Kinet::WorkerPool::WaitIdle();
        std::ifstream in(folder_ / "ObjectFiles/K_ANALYSIS_CAMPAIGN.json");
        if (!in) return nullptr;
        return nlohmann::json::parse(in);
    }

    std::shared_ptr<KA::Module::AnalysisModule> analysis_;
    std::shared_ptr<KA::AttributeModule> module_;
    std::unique_ptr<Kinet::ConsoleCapture> capture_;
};

// Adjust answers after one second, with a network and a campaign and no other field.
class AdjustAnswers : public Attribution {
    const char* SimJson() const override {
        return R"({"adjust":{"attribution":{"network":"n1","campaign":"summer"},"delay_ms":1000}})";
    }
};

// Before the delay has passed, Firebase and Facebook have answered empty and no campaign is known.
// The 1.1 seconds cover the one-second delay; then the answer has to show up in the report list,
// the event, the stored file and the log. Fields the SDK left out arrive as the text null.
TEST_F(AdjustAnswers, TheAttributionBecomesTheCampaignAndAnEvent) {
    auto module = Start();
    EXPECT_EQ(module->CurrentStatus(), GS::Status::Initialized);
    EXPECT_EQ(module->GetCampaignDirectly(), std::nullopt);
    Kinet::Host::RunFor(1.1);
    Settle();
    EXPECT_EQ(module->GetCampaignDirectly(), "summer");
    const auto events = FirebaseEvents("adjust_deeplink");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["network"], "n1");
    EXPECT_EQ(events[0]["campaign"], "summer");
    EXPECT_EQ(events[0]["adgroup"], "null");
    EXPECT_EQ(events[0]["trackerToken"], "null");
    EXPECT_EQ(StoredRecord()["adjust"], "summer");
    EXPECT_EQ(Reports(), (std::vector<std::string>{"Firebase returned none", "Facebook returned none",
                                                   "Adjust returned \"summer\""}));
    EXPECT_TRUE(capture_->Contains("|[Attribution]:Adjust get campaign =>summer"));
    // The start is journaled (the token masked), then the push token.
    const auto adjust = Journal("adjust");
    ASSERT_GE(adjust.size(), 2u);
    EXPECT_TRUE(adjust[0].contains("start"));
    EXPECT_EQ(adjust[0]["environment"], "Sandbox");  // the record's default without the shipped settings
    EXPECT_EQ(adjust[1]["device_token"], "sim-messaging-token-0001");
}

// Follows the tie rule in GetCampaignDirectly: the cached report stands before the returned one,
// so this session keeps "earlier", while SetCampaign has already stored "summer" for the next
// start.
TEST_F(AdjustAnswers, OfTwoCampaignsOfOnePlatformTheEarlierWins) {
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Adjust, "earlier");
    auto module = Start();
    Kinet::Host::RunFor(1.1);
    Settle();
    EXPECT_EQ(Reports().front(), "Adjust cached \"earlier\"");
    EXPECT_EQ(Reports().back(), "Adjust returned \"summer\"");
    EXPECT_EQ(module->GetCampaignDirectly(), "earlier");
    EXPECT_EQ(StoredRecord()["adjust"], "summer");  // the record keeps the last one
}

// Runs the module with Suppress and with Assert, and checks that the level passes the enum casts
// unchanged and that the flag is set for Suppress alone.
TEST_F(AdjustAnswers, OnlyTheSuppressLevelAllowsSuppressing) {
    for (const auto level : {KA::Setting::AdjustLogLevel::Suppress, KA::Setting::AdjustLogLevel::Assert}) {
        Kinet::Sdk::Adjust::Adjust::ResetForTests();
        Restart(kStart);
        // Changed before Start, because AdjustService reads the level while it initialises.
        Kordane::Core::Utils::PlatformLoggers::Setting()->AdjustSetting->AdjustLogLevel = level;
        Start();
        nlohmann::json start;
        for (auto& r : Journal("adjust")) {
            if (r.contains("start")) start = r;  // this run's is the last
        }
        ASSERT_TRUE(start.is_object());
        EXPECT_EQ(start["allow_suppress"], level == KA::Setting::AdjustLogLevel::Suppress);
        EXPECT_EQ(start["log_level"], level == KA::Setting::AdjustLogLevel::Suppress ? "Suppress" : "Assert");
        module_.reset();
        analysis_.reset();
    }
}

class AdjustEmptyCampaign : public Attribution {
    const char* SimJson() const override { return R"({"adjust":{"attribution":{"campaign":""}}})"; }
};

// The empty text goes out in the event and in the report, but SetCampaign ignores it, so the file
// still holds "earlier". The log writes null for it.
TEST_F(AdjustEmptyCampaign, AnEmptyCampaignIsSentEmptyAndKeepsTheStoredOne) {
    KA::Service::CampaignStorage::Store();
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Adjust, "earlier");
    auto module = Start();
    Settle();
    const auto events = FirebaseEvents("adjust_deeplink");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["campaign"], "");
    EXPECT_EQ(events[0]["network"], "null");
    const auto reports = Reports();
    EXPECT_EQ(reports.front(), "Adjust cached \"earlier\"");
    EXPECT_EQ(std::count(reports.begin(), reports.end(), "Adjust returned \"\""), 1);
    EXPECT_EQ(StoredRecord()["adjust"], "earlier");
    EXPECT_TRUE(capture_->Contains("|[Attribution]:Adjust get campaign =>null"));
}

// Two campaigns are saved, then Restart stands for a later launch that has to read them back.
// Facebook has the higher enum value and wins over Firebase, and GetCampaign returns a finished
// task without waiting for an SDK.
TEST_F(Attribution, AStoredFacebookCampaignIsReportedCachedAndWinsAtOnce) {
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Facebook, "fb-earlier");
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Firebase, "fire-earlier");
    Settle(2);
    Kinet::WorkerPool::WaitIdle();
    Restart(kStart + 1000);
    auto module = Start(false);
    Settle(2);
    EXPECT_EQ(module->GetCampaignDirectly(), "fb-earlier");
    auto task = module->GetCampaign();
    EXPECT_TRUE(task.IsCompleted());
    EXPECT_EQ(task.Result(), "fb-earlier");
}

// Empty text and nullopt leave no record. Writing platform 9 throws because member finds no field
// for it, whereas GetCampaign answers nullopt when there is none.
TEST_F(Attribution, EmptyCampaignsChangeNothingAndAPlatformOutsideTheRangeIsRefused) {
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Facebook, std::string());
    KA::Service::CampaignRecords::SetCampaign(AttributionPlatform::Facebook, std::nullopt);
    EXPECT_EQ(KA::Service::CampaignRecords::GetCampaign(AttributionPlatform::Facebook), std::nullopt);
    EXPECT_THROW(KA::Service::CampaignRecords::SetCampaign(static_cast<AttributionPlatform>(9), "x"), std::out_of_range);
    EXPECT_EQ(KA::Service::CampaignRecords::GetCampaign(static_cast<AttributionPlatform>(0)), std::nullopt);
}

// Eight calls are made before the start and four reach the SDK, in the order they were made.
// Dropped are the revenue without a token, the null ad revenue, the negative amount and NaN.
TEST_F(Attribution, TrackCallsReachTheAdjustSdkOnceStarted) {
    auto module = Start(false);
    // Before the first frame: held until the package has started.
    module->TrackRevenue("rev", "tok1", 0.5, "USD");
    module->TrackRevenue("rev", "", 0.5, "USD");  // no token: dropped
    module->TrackEvent("tok2", "evt");
    module->TrackTransaction("buy", "tok3", "tx-1", 1.25, "EUR");
    module->TrackAdRevenue(std::make_shared<AdRevenue>());
    module->TrackAdRevenue(nullptr);
    module->TrackAdRevenue(std::make_shared<AdRevenue>(-5e-06));  // warned, never reaches the SDK
    module->TrackAdRevenue(std::make_shared<AdRevenue>(std::nan("")));
    Settle(10);
    std::vector<std::string> lines;
    for (const auto& line : RawLines()) {
        if (line.find("\"track_event\"") != std::string::npos || line.find("\"ad_revenue\"") != std::string::npos) {
            lines.push_back(line);
        }
    }
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(R"("track_event":"tok1","revenue":0.5,"currency":"USD","transaction_id":null)"),
              std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find(R"("track_event":"tok2","revenue":null,"currency":null,"transaction_id":null)"),
              std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find(R"("track_event":"tok3","revenue":1.25,"currency":"EUR","transaction_id":"tx-1")"),
              std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(R"("ad_revenue":{"source":"applovin_max_sdk","amount":0.0125,"currency":"USD","network":"net","unit":"unit","placement":"home"})"),
              std::string::npos) << lines[3];
    // std::to_string prints six decimals, so -5e-06 appears as -0.000005.
    EXPECT_TRUE(capture_->Contains("Ad revenue -0.000005 from applovin_max_sdk is not sent to Adjust"));
}

// The simulated deferred link comes from target, which has to be set before Restart for the new
// run to see it. The JSON is kept in a static string because the caller gets a bare pointer to it.
class DeepLink : public Attribution {
public:
    static inline std::string target;
    const char* SimJson() const override {
        static std::string json;
        nlohmann::json j = {{"facebook", {{"deferred_link", {{"url", "https://fb.example/x"}, {"target_url", target}}}}}};
        json = j.dump();
        return json.c_str();
    }
};

// Each case is a fresh start that checks the Facebook report, the traffic event and the stored
// campaign. An empty campaign is reported and sent but not stored. A link for another host or
// scheme, or one over the length limit, gives a report without a campaign and no event.
TEST_F(DeepLink, TheLinksQueryGivesTheCampaignAndTheTrafficEvent) {
    struct Case {
        const char* name;
        std::string link;
        std::optional<std::string> reported;  // none: no report with a campaign
        std::optional<std::vector<std::string>> event;  // campaign, adset, ad
        std::optional<std::string> stored;
    };
    const Case cases[] = {
        {"campaign and ad set", "analysis://authority?campaign=summer&adset=a1", "summer",
         std::vector<std::string>{"summer", "a1", "null"}, "summer"},
        {"case and repeats", "Analysis://AUTHORITY/p?Campaign=x&CAMPAIGN=y&ad=b+c%21", "x,y",
         std::vector<std::string>{"x,y", "null", "b c!"}, "x,y"},
        {"an empty value", "analysis://authority?campaign=&adset=", "",
         std::vector<std::string>{"", "", "null"}, std::nullopt},
        {"a bad escape", "analysis://authority?campaign=%4", "%4", std::vector<std::string>{"%4", "null", "null"}, "%4"},
        {"another host", "analysis://other?campaign=summer", std::nullopt, std::nullopt, std::nullopt},
        {"another scheme", "https://authority?campaign=summer", std::nullopt, std::nullopt, std::nullopt},
        {"over 8 KiB", "analysis://authority?campaign=" + std::string(8200, 'c'), std::nullopt, std::nullopt,
         std::nullopt},
    };
    for (const auto& c : cases) {
        target = c.link;
        // A fresh process on the same folder, without a stored campaign.
        Restart(kStart);
        // Pending saves end before the file is removed; a late one would put the previous case's
        // campaign back.
        Kinet::WorkerPool::WaitIdle();
        std::filesystem::remove(folder_ / "ObjectFiles/K_ANALYSIS_CAMPAIGN.json");
        // Earlier cases left their events in the journal, so they are counted first and cut off
        // below.
        const std::size_t before = FirebaseEvents("trafficsource").size();
        auto module = Start();
        const auto reports = Reports();
        // With the file gone there is no cached report, so the first Facebook entry is the SDK's
        // answer.
        const auto facebook = std::find_if(reports.begin(), reports.end(),
                                           [](const std::string& r) { return r.rfind("Facebook", 0) == 0; });
        ASSERT_NE(facebook, reports.end()) << c.name;
        EXPECT_EQ(*facebook, "Facebook returned " + (c.reported ? "\"" + *c.reported + "\"" : std::string("none")))
            << c.name;
        auto events = FirebaseEvents("trafficsource");
        events.erase(events.begin(), events.begin() + static_cast<std::ptrdiff_t>(before));
        if (c.event) {
            ASSERT_EQ(events.size(), 1u) << c.name;
            EXPECT_EQ(events[0]["campaign"], (*c.event)[0]) << c.name;
            EXPECT_EQ(events[0]["adset"], (*c.event)[1]) << c.name;
            EXPECT_EQ(events[0]["ad"], (*c.event)[2]) << c.name;
        } else {
            EXPECT_TRUE(events.empty()) << c.name;
        }
        const auto record = StoredRecord();
        const std::string stored = record.is_object() && record.contains("facebook") ? record["facebook"] : "";
        EXPECT_EQ(stored, c.stored.value_or("")) << c.name;
        module_.reset();
        analysis_.reset();
    }
}

class Referrer250 : public Attribution {
    const char* SimJson() const override {
        static const std::string json = R"({"java":{"referrer":{"text":")" + std::string(250, 'r') +
                                        R"(","delay_ms":100},"install_campaign":"play-camp"}})";
        return json.c_str();
    }
};

// Checks both Java requests together: the referrer goes out as pieces of 100, 100 and 50, and the
// install campaign becomes the Firebase campaign. Running for 0.2 seconds covers the referrer's
// delay of 100 milliseconds.
TEST_F(Referrer250, TheReferrerGoesOutInPiecesAndTheInstallCampaignIsStored) {
    auto module = Start();
    Kinet::Host::RunFor(0.2);
    Settle();
    const auto events = FirebaseEvents("analysis_referrer");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0]["referrer_0"].get<std::string>().size(), 100u);
    EXPECT_EQ(events[0]["referrer_1"].get<std::string>().size(), 100u);
    EXPECT_EQ(events[0]["referrer_2"].get<std::string>().size(), 50u);
    EXPECT_FALSE(events[0].contains("referrer_3"));
    EXPECT_EQ(module->GetCampaignDirectly(), "play-camp");
    EXPECT_EQ(StoredRecord()["firebase"], "play-camp");
    EXPECT_TRUE(capture_->Contains("|[Attribution-Campaign]:get campaign =>play-camp"));
}

class ReferrerHuge : public Attribution {
    const char* SimJson() const override {
        static const std::string json = R"({"java":{"referrer":{"text":")" + std::string(3000, 'r') + R"("}}})";
        return json.c_str();
    }
};

// 3000 letters would need 30 pieces, so seven are dropped. The event still goes out with the first
// 23, and the warning gives the full length because CutReferrer also counts the units it drops.
TEST_F(ReferrerHuge, AnUnboundedReferrerIsCutToTwentyThreePiecesWithAWarning) {
    Start();
    Settle();
    const auto events = FirebaseEvents("analysis_referrer");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].size(), 23u + 2u);  // and the two added parameters
    EXPECT_TRUE(capture_->Contains("install referrer of 3000 units kept in 23 pieces"));
}

// The \n in the raw literal is a JSON escape, so the error text holds a real line break, which the
// log has to show escaped.
class ReferrerError : public Attribution {
    const char* SimJson() const override { return R"({"java":{"referrer":{"error":"no service\n"}}})"; }
};

TEST_F(ReferrerError, AJavaErrorIsOnlyLogged) {
    Start();
    Settle();
    EXPECT_TRUE(FirebaseEvents("analysis_referrer").empty());
    EXPECT_TRUE(capture_->Contains("ANDROID_CALLBACK : Error   : no service\\n"));
}

class NoFacebookAppId : public Attribution {
    const char* SimJson() const override { return R"({"facebook":{"app_id":"0"}})"; }
};

// Index 2 is the third service that AttributeModule::Start creates. App id 0 has to end in
// InitializeFailed, and the call log shows that getInstallReferrer was not reached.
TEST_F(NoFacebookAppId, TheMetaReferrerFailsWithoutCallingJava) {
    auto module = Start();
    auto meta = std::dynamic_pointer_cast<KA::Service::FacebookMetaReferrerService>(module->Services()[2]);
    ASSERT_NE(meta, nullptr);
    EXPECT_EQ(meta->CurrentStatus(), GS::Status::InitializeFailed);
    for (const auto& call : Kinet::Java::Bridge::CallLog()) EXPECT_NE(call.method, "getInstallReferrer");
}

// Facebook's gate does not succeed and so no Facebook report is sent, while Adjust answers after
// half a second.
class FacebookNeverAnswers : public Attribution {
    const char* SimJson() const override {
        return R"({"facebook":{"init_result":"not_initialized"},"adjust":{"attribution":{"campaign":"adj"},"delay_ms":500}})";
    }
};

// Facebook stays the awaited platform, so Adjust's answer at 0.5 seconds does not end the wait.
// The time limit does, and then "adj" is returned. The upper bound of 5.2 seconds leaves room for
// the frame in which the loop notices the time.
TEST_F(FacebookNeverAnswers, GetCampaignWaitsForFacebookForFiveSeconds) {
    auto module = Start(false);
    Settle(2);
    auto task = module->GetCampaign();
    const double started = Kinet::Time::unscaledTimeAsDouble();
    EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 2000));
    const double waited = Kinet::Time::unscaledTimeAsDouble() - started;
    EXPECT_GT(waited, 5.0);
    EXPECT_LT(waited, 5.2);
    EXPECT_EQ(task.Result(), "adj");  // the best campaign known then
}

// GetCampaign is called before the first report. The empty answers of Facebook and Firebase strike
// them off one after the other, and "summer" ends the wait after about one second, well short of
// the limit of five.
TEST_F(AdjustAnswers, GetCampaignMovesOnWhenFacebookAndFirebaseAnswerEmpty) {
    auto module = Start(false);
    auto task = module->GetCampaign();
    const double started = Kinet::Time::unscaledTimeAsDouble();
    EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 2000));
    EXPECT_EQ(task.Result(), "summer");
    EXPECT_LT(Kinet::Time::unscaledTimeAsDouble() - started, 1.5);
}

}  // namespace
