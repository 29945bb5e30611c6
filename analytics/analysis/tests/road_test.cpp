/*
 * Checks the analytics package from a send to the record in a simulated SDK's journal, and the
 * text forms of its values. A fixture picks the SDKs' behaviour through JSON, the module starts,
 * sends go to the Firebase and Facebook services, frames pass, and then the journal, the captured
 * console and the queues are compared. Services()[0] is the Firebase service throughout. The
 * start-up itself sets three user properties, which count in the queue and drop totals. The
 * privacy tests add a PrivacyModule, whose stored refusal decides what the services let through.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <filesystem>
#include <locale>

#include "analytics/analysis/privacy.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/numbers.h"
#include "road_fixture.h"

namespace {

namespace GS = Terravel::GameServices;
using namespace Kordane::Analysis;
using RoadTesting::Road;

// ---- shared types ----

// A locale whose decimal separator is a comma, as a German one has.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte 3 asks for groups of three digits: a stream with this locale would write 1234.568
    // as 1.234,568.
    std::string do_grouping() const override { return "\3"; }
};

// Sets both the C++ global locale and the C library's, since streams follow the first and
// printf-like functions the second. The checks are EXPECT, not ASSERT, so a mismatch still reaches
// the two restoring lines at the end.
TEST(FormatDecimal, FixedDecimalsWhateverTheLocale) {
    // The new locale owns the facet and deletes it, so there is no delete here.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaPunct));
    // Copied into a string because a later setlocale call may overwrite the text behind the
    // returned pointer.
    const std::string cLocale = std::setlocale(LC_ALL, nullptr);
    // The real one when the machine has it; the comma locale above stands in otherwise.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(FormatDecimal(1.5, 2).ToString(), "1.50");
    // 1.5 is exact in binary, so this is a true tie; rounding half up and rounding half to even
    // both give 2.
    EXPECT_EQ(FormatDecimal(1.5f, 0).ToString(), "2");
    EXPECT_EQ(FormatDecimalExtension::ToFormatDecimal(1234.5678, 3).ToString(), "1234.568");
    // A FormatDecimal is stored in the parameter as text, so its decimals are fixed from here on;
    // the plain double on the next line keeps its Double type.
    EXPECT_EQ(EventParameter(std::pair{"price", FormatDecimal(0.99, 2)}).Value, EventParameter::ValueType("0.99"));
    EXPECT_EQ(EventInfo("e", false, {{"d", 1.5}}).ToString(), "e => {d(Double): 1.5}");
    std::setlocale(LC_ALL, cLocale.c_str());
    std::locale::global(previous);
}

// Names, keys and values are all escaped, so a line break inside one cannot begin a new log line.
// A control character without a short form becomes \x and two hex digits, as 1 becomes \x01.
TEST(EventInfo, TextFormsEscapeControlCharacters) {
    EventInfo info("lvl\nEVENT_SEND : forged", true, {{"t", "a\r\nEVENT_SEND : x"}, {"k\t", 1}});
    EXPECT_EQ(info.ToString(), "lvl\\nEVENT_SEND : forged => {t(String): a\\r\\nEVENT_SEND : x,k\\t(Int64): 1}");
    EXPECT_EQ(PropertyInfo("k\n", "v\x01").ToString(), "k\\n => v\\x01");
}

// ---- the package and its services ----

class SlowFirebase : public Road {
protected:
    // Longer than the five frames of Started, so sends made after it still wait, and shorter than
    // the 80 frames the tests run to reach the release.
    const char* SimJson() const override { return R"({"firebase":{"check_delay_ms":1000}})"; }
};

// Properties and events wait in separate queues, and the properties go out first: game_model is
// set after e1 is sent and yet arrives before it, behind the three start-up properties.
TEST_F(SlowFirebase, TheReleaseSendsPropertiesFirstThenEventsInOrder) {
    auto module = Started();
    module->SendEvent("e1", false, {});
    module->SetUserProperty("game_model", "A");
    module->SendEvent("e2", false, {});
    // Only e1 and e2: properties are not counted here.
    EXPECT_EQ(module->Services()[0]->WaitingEvents(), 2u);
    Kinet::Host::RunUntilSettled([] { return false; }, 80);
    std::vector<std::string> order;
    for (auto& r : Journal("firebase")) {
        if (r.contains("ready")) order.push_back("ready");
        if (r.contains("user_property")) order.push_back(r["user_property"]);
        if (r.contains("event")) order.push_back(r["event"]);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"ready", "activedays", "lib_first_open_timestamp", "installDays",
                                               "game_model", "e1", "e2"}));
    // Facebook, ready at once, had them when they were sent; it takes no user properties.
    EXPECT_EQ(Events("facebook"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_TRUE(Properties("facebook").empty());
}

// Of e0 to e1004 the first five are dropped, which leaves e5 to e1004. The properties are 3 from
// the start-up plus 203, so six go: the three start-up ones and p0 to p2, which makes p3 the first
// left.
TEST_F(SlowFirebase, WhileStartingAtMostAThousandEventsAndTwoHundredPropertiesWaitTheOldestGoFirst) {
    auto module = Started();
    Kinet::ConsoleCapture capture;
    for (int i = 0; i < 1005; ++i) module->SendEvent("e" + std::to_string(i), false, {});
    for (int i = 0; i < 203; ++i) module->SetUserProperty("p" + std::to_string(i), "v");
    const auto& firebase = module->Services()[0];
    EXPECT_EQ(firebase->WaitingEvents(), 1000u);
    EXPECT_EQ(firebase->WaitingProperties(), 200u);
    EXPECT_EQ(capture.Count("The waiting queue is full (1000 events)"), 1u);
    // The shorter text would also match a line about properties, so five dropped events and six
    // dropped properties together gave a single line.
    EXPECT_EQ(capture.Count("The waiting queue is full"), 1u) << "one line for the burst";
    Kinet::Host::RunUntilSettled([] { return false; }, 80);
    const auto events = Events("firebase");
    ASSERT_EQ(events.size(), 1000u);
    EXPECT_EQ(events.front(), "e5");
    EXPECT_EQ(events.back(), "e1004");
    const auto properties = Properties("firebase");
    ASSERT_EQ(properties.size(), 200u);
    EXPECT_EQ(properties.front(), "p3=v");
}

class PrivacyRoad : public Road {
protected:
    // Makes a new package at each call, so an answer that outlives one object comes from the
    // stored preferences. The caller's pointer keeps it alive, if only for one statement.
    std::shared_ptr<PrivacyModule> Privacy() {
        auto privacy = std::make_shared<PrivacyModule>();
        privacy->Init();
        return privacy;
    }
};

// With nothing stored the user counts as not refusing but also as not yet asked: the agreed
// version is 0 and PrivacyIsProcessed is false, yet sensitive events go out.
TEST_F(PrivacyRoad, AFreshInstallAgreesAndSendsSensitiveEvents) {
    auto module = Started();
    auto privacy = Privacy();
    EXPECT_EQ(privacy->CurrentStatus(), GS::Status::Initialized);
    EXPECT_FALSE(privacy->PrivacyIsRefused());
    EXPECT_EQ(privacy->PrivacyAgreedVersion(), 0.0f);
    EXPECT_FALSE(AnalysisExtension::PrivacyIsProcessed(*privacy));
    module->SendEvent("sensitive", true, {});
    Settle();
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"sensitive"});
}

TEST_F(PrivacyRoad, ARefusalIsStoredAtOnceAndStopsSensitiveEventsOnly) {
    auto module = Started();
    // The package is found by the privacy package through the container.
    Terravel::GameServices::GameContext::RegisterPackage(module);
    auto privacy = Privacy();
    Kinet::ConsoleCapture capture;
    privacy->PrivacyIsRefused(true);
    // On disk before anything else is saved: a crash now keeps the refusal.
    const auto stored = nlohmann::json::parse(Kinet::FileSystem::ReadAllText(Kinet::PlayerPrefs::FilePath()));
    // 0 stands for a refusal. The version is stored as well, and it is what tells a refusal from a
    // fresh install, where it reads 0.
    EXPECT_EQ(stored["int"]["privacyIsAgreed"], 0);
    EXPECT_EQ(stored["float"]["privacyAgreedVersion"], 1.0);
    EXPECT_TRUE(privacy->PrivacyIsRefused());
    EXPECT_TRUE(PrivacyModule::IsPrivacyRefused());
    EXPECT_TRUE(AnalysisExtension::PrivacyIsProcessed(*privacy));
    module->SendEvent("sensitive", true, {});
    module->SendEvent("plain", false, {});
    module->SetUserProperty("game_model", "B");
    Settle();
    for (const char* sdk : {"firebase", "facebook"}) {
        // The refusal itself sends privacy_decline, and that event is not held back.
        EXPECT_EQ(Events(sdk), (std::vector<std::string>{"privacy_decline", "plain"})) << sdk;
    }
    // One line from each of the two services.
    EXPECT_EQ(capture.Count("EVENT_NO_SEND : sensitive => User disagrees with privacy"), 2u);
    const auto properties = Properties("firebase");
    // Searched for rather than compared by position, since the start-up properties come before it.
    // User properties still pass during a refusal.
    EXPECT_NE(std::find(properties.begin(), properties.end(), "game_model=B"), properties.end());

    privacy->PrivacyIsRefused(false);
    module->SendEvent("sensitive", true, {});
    Settle();
    // The event stopped during the refusal is not sent later: "sensitive" appears once, from the
    // send after privacy_agree.
    EXPECT_EQ(Events("firebase"), (std::vector<std::string>{"privacy_decline", "plain", "privacy_agree", "sensitive"}));
}

TEST_F(PrivacyRoad, ARefusalSurvivesARestart) {
    {
        auto module = Started();
        Terravel::GameServices::GameContext::RegisterPackage(module);
        Privacy()->PrivacyIsRefused(true);
        Settle();
    }
    Kinet::PlayerPrefs::Reload();  // what a crash leaves: only what reached the disk
    Restart(kStart + 60'000);
    // This run makes no PrivacyModule and registers no package, so only the stored refusal can
    // stop probe_c.
    auto module = Started();
    module->SendEvent("probe_c", true, {});
    Settle();
    const auto events = Events("firebase");
    EXPECT_EQ(std::count(events.begin(), events.end(), "probe_c"), 0);
    // The journal holds both runs, so the decline of the first is enough here. It shows that
    // records were read at all; an empty list would pass the check above.
    EXPECT_NE(std::count(events.begin(), events.end(), "privacy_decline"), 0);
}

class SlowFirebasePrivacy : public PrivacyRoad {
    const char* SimJson() const override { return R"({"firebase":{"check_delay_ms":2000}})"; }
};

// The refusal is tested when an event leaves the queue, not only when it is sent. Facebook was
// ready and had already taken q; Firebase still held it and drops it at the release.
TEST_F(SlowFirebasePrivacy, ASensitiveEventQueuedBeforeARefusalIsDroppedAtTheRelease) {
    auto module = Started();
    Terravel::GameServices::GameContext::RegisterPackage(module);
    module->SendEvent("q", true, {});
    Settle();
    Privacy()->PrivacyIsRefused(true);
    Kinet::Host::RunUntilSettled([] { return false; }, 150);
    EXPECT_EQ(Events("facebook"), (std::vector<std::string>{"q", "privacy_decline"}));
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"privacy_decline"});
}

class GateFailsRoad : public Road {
    const char* SimJson() const override { return R"({"firebase":{"dependency_status":"UnavailableMissing"}})"; }
};

// The event "early" and the three start-up properties make the 4 dropped at the failure. The 2000
// late sends bring the total to 2004, with a count line after each further thousand, at 1004 and
// 2004.
TEST_F(GateFailsRoad, AFailedServiceDropsItsQueuesAndEveryLaterSendWithOneLineThenACount) {
    // Not Started(), which would let frames pass: "early" has to be sent while the service is
    // still starting.
    auto module = std::make_shared<Module::AnalysisModule>();
    module->Init();
    module->SendEvent("early", false, {});
    Kinet::ConsoleCapture capture;
    Settle();
    const auto& firebase = module->Services()[0];
    EXPECT_EQ(firebase->CurrentStatus(), GS::Status::InitializeFailed);
    EXPECT_EQ(firebase->WaitingEvents(), 0u);
    EXPECT_EQ(capture.Count("4 waiting events and user properties are dropped"), 1u);
    for (int i = 0; i < 2000; ++i) module->SendEvent("late", false, {});
    EXPECT_EQ(capture.Count("The SDK failed to initialize: this event (late)"), 1u);
    EXPECT_EQ(capture.Count("1004 events and user properties dropped so far."), 1u);
    EXPECT_EQ(capture.Count("2004 events and user properties dropped so far."), 1u);
    EXPECT_EQ(capture.Count("dropped so far."), 2u);
    EXPECT_EQ(firebase->DroppedCount(), 2004u);
    EXPECT_EQ(firebase->WaitingEvents(), 0u);
    Settle();
    EXPECT_TRUE(Events("firebase").empty());
    EXPECT_EQ(Events("facebook").size(), 2001u);  // the other service is not concerned
}

TEST_F(Road, ASenderTextCannotForgeALogLineAndTheJournalKeepsItExactly) {
    auto module = Started();
    Kinet::ConsoleCapture capture;
    module->SendEvent("e", false, {{"t", "x\nEVENT_SEND : forged"}});
    Settle();
    // A line break left in a captured line would mean that the sender's text had broken the log.
    for (const auto& line : capture.Lines()) {
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    }
    EXPECT_EQ(capture.Count("t(String): x\\nEVENT_SEND : forged"), 2u);
    auto records = Journal("firebase");
    // JSON escapes the line break in the file and parsing restores it, so the value equals what
    // was sent. The send came last, so its record is the last one.
    EXPECT_EQ(records.back()["params"]["t"], "x\nEVENT_SEND : forged");
}

TEST_F(Road, AProfileSaveThatFailsEndsTheStartUpFailedAndSendsStillGoOut) {
    // Fails only file operations on the profile archive, matched by the text of
    // ProfileEditor::kArchiveName, and must change along with it. The hook ends with the test's
    // scope.
    Kinet::ScopedFileFaultHook hook([](const Kinet::FileOp& op) {
        return op.path.find("analysis_user_profile") != std::string::npos ? Kinet::FaultAction::Fail
                                                                          : Kinet::FaultAction::Proceed;
    });
    Kinet::ConsoleCapture capture;
    auto module = std::make_shared<Module::AnalysisModule>();
    module->Init();
    module->SendEvent("after_failure", false, {});
    Settle(10);
    // A failed profile save fails the package's status, but both services start all the same and
    // deliver the event sent before the failure.
    EXPECT_EQ(module->CurrentStatus(), GS::Status::InitializeFailed);
    EXPECT_EQ(capture.Count("Start-up step failed (user profile)"), 1u);
    EXPECT_EQ(Events("firebase"), std::vector<std::string>{"after_failure"});
    EXPECT_EQ(Events("facebook"), std::vector<std::string>{"after_failure"});
    // The package's waiters see the end of the start-up.
    auto init = module->InitTask();
    // The task is asked for after the start-up has ended and must still complete.
    Settle(2);
    ASSERT_TRUE(init.IsCompleted());
    EXPECT_EQ(init.Result(), GS::InitResult::Failure);
}

// The package does not look for a key the sender already used, so lib_net_status appears twice,
// the sender's first.
TEST_F(Road, ParametersASenderAlreadyNamedAreKeptAndTheTwoAreAddedAfter) {
    auto module = Started();
    std::vector<std::string> keys;
    module->AddOnSendEvent([&](IAnalysis&, const EventInfo& info) {
        for (const auto& p : info.Parameters) keys.push_back(p.Key);
    });
    module->SendEvent("dup", false, {{"lib_net_status", "mine"}});
    // Three keys, not six: the handler runs once for a send, not once for each service. No frames
    // pass before this check, so it runs inside SendEvent.
    EXPECT_EQ(keys, (std::vector<std::string>{"lib_net_status", "lib_net_status", "lib_event_timestamp"}));
}

}  // namespace
