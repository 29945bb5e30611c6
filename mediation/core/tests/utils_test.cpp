// Tables for the library's small rules: error texts, app ids, network names, MinBy,
// language codes, tablet test, scenes, request keys and the logger's silence.
#include <set>
#include <thread>

#include "kinet/native_plugins.h"
#include "mediation/core/json_members.h"
#include "mediation/core/trigger_data.h"
#include "mediation_test_support.h"

namespace {

using namespace Vendrix::Core;
using namespace Vendrix::Core::Utils;
using Vendrix::Api::Model::AdFormat;
using Trace::AdErrorClient;
using Trace::MediationError;
using Trace::SimpleErrorClient;

// Builds a network error in one expression, so each table row can show all four fields. The
// message stays optional because a missing one is a case of its own.
AdErrorClient Network(int code, std::optional<std::string> message, std::string mediatedCode, std::string mediatedMessage) {
    AdErrorClient error;
    error.code = code;
    error.message = std::move(message);
    error.mediated_network_code = std::move(mediatedCode);
    error.mediated_network_message = std::move(mediatedMessage);
    return error;
}

// The expected text is the code, an underscore and the message. A slash with the mediated code and
// message follows only when the mediated message is not empty: "x" with no message adds nothing,
// while "gone" with no code adds "/_gone".
TEST(MediationErrors, AnalyticsErrorText) {
    const std::string hundred(100, 'x');
    // It takes four bytes in UTF-8, so these rows tell counting in UTF-16 units from counting in
    // bytes. After "1_" and 97 letters, 99 units are used and the emoji would need units 100 and
    // 101, so it is dropped. After 96 letters it fills units 99 and 100 and stays, although the
    // text is then 102 bytes long.
    const std::string emoji = "\xF0\x9F\x98\x80";  // one character, two UTF-16 units
    struct Case {
        std::shared_ptr<Trace::IAdErrorClient> error;
        std::string expected;
    } cases[] = {
        {std::make_shared<SimpleErrorClient>(MediationError::ByTimeout), "40001_ByTimeout"},
        {std::make_shared<AdErrorClient>(Network(204, "No fill", "3", "no ad")), "204_No fill/3_no ad"},
        {std::make_shared<AdErrorClient>(Network(204, "No fill", "x", "")), "204_No fill"},
        {std::make_shared<AdErrorClient>(Network(204, "No fill", "", "gone")), "204_No fill/_gone"},
        {std::make_shared<AdErrorClient>(Network(7, std::nullopt, "", "")), "7_"},
        // 150 characters are cut to 100; exactly 100 stay whole.
        {std::make_shared<SimpleErrorClient>(1, std::string(148, 'y')), "1_" + std::string(98, 'y')},
        {std::make_shared<SimpleErrorClient>(1, std::string(98, 'z')), "1_" + std::string(98, 'z')},
        // An emoji across position 100 is left out whole, never split.
        {std::make_shared<SimpleErrorClient>(1, std::string(97, 'e') + emoji + "tail"), "1_" + std::string(97, 'e')},
        {std::make_shared<SimpleErrorClient>(1, std::string(96, 'e') + emoji + "tail"), "1_" + std::string(96, 'e') + emoji},
    };
    for (const auto& c : cases) EXPECT_EQ(Extensions::ToAnalyticsErrorMessage(*c.error), c.expected);
    // The same limit holds for a plain value that is not built from an error: 150 characters
    // become 100.
    EXPECT_EQ(Extensions::ToAnalysisEventValue(std::string(150, 'q')), std::string(100, 'q'));
    EXPECT_EQ(Extensions::ToAnalysisEventValue(hundred), hundred);
    // A missing value stays missing and does not turn into an empty string.
    EXPECT_FALSE(Extensions::ToAnalysisEventValue(std::optional<std::string>()).has_value());
}

TEST(MediationErrors, RecordsAndResults) {
    EXPECT_EQ(SimpleErrorClient(MediationError::ByTimeout).ToString(), "40001:<ByTimeout>");
    EXPECT_EQ(SimpleErrorClient(MediationError::MayBeTriggeredFromBackground).GetMessage(),
              "The time to return to the foreground is too short and Trigger fails");
    EXPECT_EQ(SimpleErrorClient::DestroyedErrorClient().ToString(), "-1:<destroyed>");
    // The request parameter may be null here; the result only carries it.
    const auto failed = Trace::SessionResult::WithFailed(MediationError::NoMatchedController, nullptr);
    // GetResult and GetError both look at Success first, so a failed result gives a null ad and a
    // successful one a null error, whatever is stored.
    EXPECT_EQ(failed->GetResult(), nullptr);
    ASSERT_NE(failed->GetError(), nullptr);
    EXPECT_EQ(failed->GetError()->GetCode(), 20000);
    EXPECT_EQ(failed->GetError()->GetMessage(), "NoMatchedController");
    // Success is decided by the factory used, not by the ad: even a null ad counts as success and
    // has no error.
    EXPECT_EQ(Trace::GroupResult::WithSuccess(nullptr)->GetError(), nullptr);

    const auto copied = AdErrorClient(Network(3, "m", "12", "sub"));
    EXPECT_EQ(copied.mediated_network_code, "12");
    // A SimpleErrorClient has no mediated fields, so the converted record leaves them empty.
    EXPECT_EQ(AdErrorClient(SimpleErrorClient(MediationError::ByTimeout)).mediated_network_code, "");
    EXPECT_EQ(copied.ToString(), "code: 3, message: m, mediated_network_code: 12, mediated_network_message: sub");
}

// Unreadable text and readable text with odd members are told apart. The first gives code -1 and
// the fixed message. In the second, a member of the wrong type or out of range falls back alone,
// to 0 or an empty message, and the others are kept. So 2147483648, one above the 32-bit maximum,
// gives code 0 but keeps "too big", while -2147483648 still fits.
TEST(MediationErrors, PluginPayloads) {
    struct Case {
        std::optional<std::string> payload;
        int code;
        std::string message;
    } cases[] = {
        {R"({"code":3,"message":"No fill","mediated_network_code":"2","mediated_network_message":"x","extra":1})", 3, "No fill"},
        {R"({"message":"only"})", 0, "only"},
        {std::nullopt, -1, "malformed error payload"},
        {"not json", -1, "malformed error payload"},
        {"[1,2]", -1, "malformed error payload"},
        {"null", -1, "malformed error payload"},
        {R"({"code":3,"message":"cut)", -1, "malformed error payload"},
        {R"({"code":3} trailing)", -1, "malformed error payload"},
        // Only the top level counts; a later member replaces an earlier one of its name.
        {R"({"inner":{"code":7,"message":"deep"},"list":[{"code":8}],"code":4,"message":"top"})", 4, "top"},
        {R"({"code":5,"code":"six","message":"a","message":"b"})", 0, "b"},
        {R"({"code":2147483648,"message":"too big"})", 0, "too big"},
        {R"({"code":-2147483648,"message":"smallest"})", INT32_MIN, "smallest"},
        {R"({"code":1.5,"message":7})", 0, ""},
        // A number beyond a double's range makes the text unreadable.
        {R"({"code":3,"message":"far","big":1e400})", -1, "malformed error payload"},
    };
    for (const auto& c : cases) {
        const auto error = AdErrorClient::FromPayload(c.payload);
        EXPECT_EQ(error.GetCode(), c.code) << c.payload.value_or("<null>");
        // A missing message and an empty one compare equal here, so the table does not tell them
        // apart.
        EXPECT_EQ(error.GetMessage().value_or(""), c.message);
    }
    // The mediated code is kept as text and turned into a number only when asked for, here "2"
    // into 2.
    EXPECT_EQ(AdErrorClient::FromPayload(std::string(R"({"code":3,"mediated_network_code":"2"})")).GetMediatedNetworkCode(), 2);
}

TEST(MediationUtils, TopLevelMembersAreReadWithinTheDocumentReadersLimits) {
    // Gives depth - 1 arrays inside each other, so that together with the object around them the
    // document is depth levels deep: nested(256) makes 255 arrays and 256 levels.
    auto nested = [](int depth) { return std::string(depth - 1, '[') + std::string(depth - 1, ']'); };
    std::vector<std::string> seen;
    // Writes each member as its key and the number of its kind, so one list comparison checks the
    // order, the keys and the kinds together. Renumbering the kinds breaks the expected list.
    auto note = [&seen](std::string_view key, Utils::JsonMember& value) {
        seen.push_back(std::string(key) + ":" + std::to_string(static_cast<int>(value.kind)));
    };
    // The object itself is the first level: 255 more arrays are within the limit, 256 are not.
    EXPECT_EQ(Utils::ReadTopLevelMembers(R"({"a":)" + nested(256) + "}", note), Utils::JsonRead::Object);
    EXPECT_EQ(Utils::ReadTopLevelMembers(R"({"a":)" + nested(257) + "}", note), Utils::JsonRead::NotJson);
    // Drops whatever the depth checks reported, so that the list below holds only the members of
    // the next document.
    seen.clear();
    // One member for each kind. The value of "u" is the largest unsigned 64-bit number, which no
    // signed type of that width can hold, so it needs a kind apart from the negative "i".
    EXPECT_EQ(Utils::ReadTopLevelMembers(R"({"n":null,"b":true,"i":-1,"u":18446744073709551615,"f":0.5,"s":"t","o":{"x":1},"l":[]})", note),
              Utils::JsonRead::Object);
    // Objects and arrays share kind 6, and the "x" inside "o" is not reported because only the top
    // level is visited.
    EXPECT_EQ(seen, (std::vector<std::string>{"n:0", "b:1", "i:2", "u:3", "f:4", "s:5", "o:6", "l:6"}));
    // Valid JSON that is not an object has its own answer, so a caller can tell it from broken
    // text such as the lone brace below.
    EXPECT_EQ(Utils::ReadTopLevelMembers("3", note), Utils::JsonRead::OtherValue);
    EXPECT_EQ(Utils::ReadTopLevelMembers("{", note), Utils::JsonRead::NotJson);
}

// A combined id holds parts joined by "~", each with a platform prefix and a dash; the target
// picks its part. An id of digits alone is returned as it stands, leading zeros included, because
// ids are text and not numbers. Blank, missing or unmatched input gives no id.
TEST(MediationUtils, AppIdParser) {
    struct Case {
        Target target;
        std::optional<std::string> id;
        std::optional<std::string> expected;
    } cases[] = {
        {Target::Android, "a-123~i-456", "123"},
        {Target::IOS, "a-123~i-456", "456"},
        {Target::Android, "i-456~:-789", "789"},
        {Target::Android, "i-456", std::nullopt},
        {Target::Android, "00123", "00123"},
        {Target::Android, std::nullopt, std::nullopt},
        {Target::Android, "   ", std::nullopt},
        {Target::Android, "abc-1", std::nullopt},  // not prefix and dash
        {Target::Android, "a", std::nullopt},      // shorter than prefix and dash
        {Target::Android, "a~:-5", "5"},
        {Target::Android, "a-10231~i-10232", "10231"},
    };
    for (const auto& c : cases) EXPECT_EQ(AppIdParser::GetAppId(c.target, c.id), c.expected) << c.id.value_or("<null>");
    // The blank iOS entry adds no part and does not block the later iOS entry, so "456" is still
    // merged.
    EXPECT_EQ(AppIdParser::MergeAppIds({{Target::Android, "123"}, {Target::IOS, " "}, {Target::IOS, "456"}}), "a-123~i-456");
    // The value 5 lies outside the known targets, and the prefix lookup throws for it and does not
    // return a default.
    EXPECT_THROW(AppIdParser::GetAppIdPrefix(static_cast<Target>(5)), std::out_of_range);
}

// The answer -1 means that no network matches. Case matters, since "google admob" is not found,
// and a null or blank name gives -1 as well. Several names may lead to one id, as both AppLovin
// spellings do.
TEST(MediationUtils, NetworkMapping) {
    struct Case {
        std::optional<std::string> name;
        int id;
    } cases[] = {
        {"Google AdMob Native", 50002}, {"google admob", -1}, {"AppLovin", 50027}, {"APPLOVIN_EXCHANGE", 50027},
        {"Kinet Ads", 50036},           {"Moloco", 50050},    {std::nullopt, -1},  {" ", -1},
        {"Facebook Native Native", -1}, {"InMobi", 50041},
    };
    for (const auto& c : cases) EXPECT_EQ(NetworkMapping::ToAdsNetworkIdForApplovin(c.name), c.id) << c.name.value_or("<null>");
    // The network name alone does not decide: with the same "Google AdMob", id 50002 gives -1,
    // while 50027 is resolved to 50002.
    EXPECT_EQ(NetworkMapping::TransformNetworkId(50002, "x", std::string("Google AdMob")), -1);
    EXPECT_EQ(NetworkMapping::TransformNetworkId(50027, "x", std::string("Google AdMob")), 50002);
}

// A smallest key of zero is replaced by whatever comes next. For 0, 5, 3 the 0 gives way to 5 and
// then 3 is smaller, so index 2 wins. For 4, 0, 7 the 0 beats 4 but is then replaced by 7, again
// index 2.
TEST(MediationUtils, MinByTreatsZeroAsNoMinimumYet) {
    struct Item {
        int key;
        int tag;
    };
    auto minBy = [](std::vector<int> keys) {
        std::vector<Item> items;
        // The tag is the position in the list, which shows which of two equal keys was chosen: for
        // 2, 2 the first one stays.
        for (std::size_t i = 0; i < keys.size(); ++i) items.push_back({keys[i], static_cast<int>(i)});
        auto found = Extensions::MinBy(&items, [](const Item& item) { return item.key; });
        // No element is reported as -1, which cannot be mistaken for a position.
        return found ? found->tag : -1;
    };
    EXPECT_EQ(minBy({0, 5, 3}), 2);  // the element with key 3
    EXPECT_EQ(minBy({4, 0, 7}), 2);  // the element with key 7
    EXPECT_EQ(minBy({2, 2}), 0);
    EXPECT_EQ(minBy({}), -1);
    // A null list is accepted and gives no element, like an empty one.
    EXPECT_FALSE(Extensions::MinBy(static_cast<std::vector<Item>*>(nullptr), [](const Item& i) { return i.key; }));
}

// The codes are compared exactly as they are sent on, including the underscore in "zh_CN" against
// the hyphen in "zh-HK", and "in" for Indonesian. An unknown language falls back to English.
TEST(MediationUtils, LanguageCodes) {
    struct Case {
        Kinet::SystemLanguage language;
        std::string code;
    } cases[] = {
        {Kinet::SystemLanguage::Hindi, "hi"},          {Kinet::SystemLanguage::Unknown, "en"},
        {Kinet::SystemLanguage::ChineseSimplified, "zh_CN"}, {Kinet::SystemLanguage::ChineseTraditional, "zh-HK"},
        {Kinet::SystemLanguage::Indonesian, "in"},     {Kinet::SystemLanguage::German, "de"},
    };
    for (const auto& c : cases) {
        Kinet::Application::SetSystemLanguage(c.language);
        EXPECT_EQ(LanguageUtil::GetLanguageCode(), c.code);
    }
    // The overload with a number does not depend on the language set above; a number that is no
    // known language gives "en" too.
    EXPECT_EQ(LanguageUtil::GetLanguageCode(999), "en");
    // The language is process-wide state, so it is put back for the tests that follow.
    Kinet::Application::ResetProfile();
}

// A length in dp is pixels times 160 divided by dpi. At 320 dpi 1199 pixels are 599.5 dp, just
// under the limit, although the height of 1920 is 960 dp, so the longer side does not count. The
// last row is 4000 dp wide and still no tablet, because of its platform.
TEST(MediationUtils, TabletThresholdAndCanvasDimension) {
    struct Case {
        Kinet::RuntimePlatform platform;
        int width, height;
        float dpi;
        bool pad;
    } cases[] = {
        {Kinet::RuntimePlatform::Android, 1200, 1920, 320, true},  // 600 dp at 320 dpi is 1200 px
        {Kinet::RuntimePlatform::Android, 1199, 1920, 320, false},
        {Kinet::RuntimePlatform::Android, 1600, 2560, 320, true},
        {Kinet::RuntimePlatform::Android, 1080, 1920, 480, false},
        {Kinet::RuntimePlatform::Android, 1080, 1920, 0, false},  // unknown dpi is not a tablet
        {Kinet::RuntimePlatform::LinuxPlayer, 4000, 4000, 160, false},
    };
    for (const auto& c : cases) {
        Kinet::Application::SetPlatform(c.platform);
        Kinet::Application::SetScreen(c.width, c.height, c.dpi);
        EXPECT_EQ(DefaultDeviceRecognizer().IsPadDevice(), c.pad) << c.width << "x" << c.height << "@" << c.dpi;
    }
    Kinet::Application::SetScreen(1080, 1920, 480);
    // At 480 dpi one dp is three pixels, so 50 dp become 150; on this portrait screen the flag
    // makes no difference.
    EXPECT_FLOAT_EQ(Utils2::Dp2CanvasDimension(50, false), 150.0f);
    EXPECT_FLOAT_EQ(Utils2::Dp2CanvasDimension(50, true), 150.0f);
    // A screen without a size must give 0 and not a division by zero, which would put an infinite
    // or undefined number into the layout.
    Kinet::Application::SetScreen(0, 0, 480);
    EXPECT_FLOAT_EQ(Utils2::Dp2CanvasDimension(50, false), 0.0f);
    Kinet::Application::ResetProfile();
}

TEST(MediationUtils, UniqueIdsAreDistinctAcrossThreads) {
    Model::UniqueIdGenerator generator;
    EXPECT_EQ(generator.Generate(), 1);
    EXPECT_EQ(generator.Generate(), 2);
    std::mutex mutex;
    std::set<std::int64_t> seen;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            // Each thread collects its ids in a vector of its own and takes the lock only once at
            // the end. Locking around each Generate call would keep the threads from overlapping
            // and hide a race in the generator.
            std::vector<std::int64_t> mine;
            for (int i = 0; i < 2000; ++i) mine.push_back(generator.Generate());
            std::lock_guard lock(mutex);
            seen.insert(mine.begin(), mine.end());
        });
    }
    for (auto& thread : threads) thread.join();
    // Four threads with 2000 ids each make 8000; a set drops duplicates, so one repeated id would
    // make it smaller.
    EXPECT_EQ(seen.size(), 8000u);
}

TEST(MediationUtils, AdSizes) {
    EXPECT_TRUE(AdSize(320, 50).IsBannerOrLeaderBoard());
    EXPECT_TRUE(AdSize(300, 250).Supported());
    EXPECT_FALSE(AdSize(1, 1).Supported());
    EXPECT_TRUE(SameSize(nullptr, nullptr));
    // Two null sizes are equal, but a null and a real size are not, and neither order of thought
    // needs a null check at the caller.
    EXPECT_FALSE(SameSize(AdSize::Banner().get(), nullptr));
    // The hash is pinned to its formula: 320 ^ 781 is 589, times 11 is 6479, and that ^ 50 is
    // 6525.
    EXPECT_EQ(AdSize(320, 50).GetHashCode(), ((320 ^ 781) * 11) ^ 50);
}

class MediationRecords : public MediationTest::Fixture {};

// The caller's scene is used only when "CallByUser" is the boolean true. The text "true", a
// missing key or no extras at all give "cache". With the flag set and no scene, the result is
// empty, not "cache".
TEST_F(MediationRecords, ScenesFollowCallByUser) {
    MediationApiImpl api;
    struct Case {
        std::optional<std::map<std::string, std::any>> extras;
        std::optional<std::string> scene;
        std::string expected;
    } cases[] = {
        {std::map<std::string, std::any>{{"CallByUser", true}}, "win", "win"},
        {std::map<std::string, std::any>{{"CallByUser", true}}, std::nullopt, ""},
        {std::map<std::string, std::any>{{"CallByUser", std::string("true")}}, "win", "cache"},
        {std::map<std::string, std::any>{{"Other", true}}, "win", "cache"},
        {std::nullopt, "win", "cache"},
    };
    for (const auto& c : cases) {
        Model::RequestParameter request(AdFormat::Interstitial, c.scene, "27481", api);
        // Absent extras are passed as a null pointer, which the merge has to accept.
        request.MergeExtraParams(c.extras ? &*c.extras : nullptr);
        EXPECT_EQ(request.GetScene(), c.expected);
    }
}

TEST_F(MediationRecords, RequestKeysAreUpperHexAndDistinctWithinOneMillisecond) {
    MediationApiImpl api;
    std::set<std::string> keys;
    // All requests have the same format, scene and placement, so neither the arguments nor the
    // clock can make the keys differ.
    for (int i = 0; i < 500; ++i) {
        Model::RequestParameter request(AdFormat::Reward, "s", "p", api);
        ASSERT_EQ(request.RequestKey.size(), 32u);
        for (char c : request.RequestKey) EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << request.RequestKey;
        keys.insert(request.RequestKey);
    }
    EXPECT_EQ(keys.size(), 500u);  // the virtual clock stands still: one millisecond
}

TEST_F(MediationRecords, LoadsBeforeStartUpAndWithoutControllerFail) {
    int refreshes = 0;
    // The hook holds a reference to the local counter, so it must be removed at the end of the
    // test; a later refresh would otherwise write to a dead variable.
    MediationApiImpl::SetRefreshHook([&] { ++refreshes; });
    auto& mediation = Mediation::Instance();
    std::vector<int> codes;
    // Reads the error without a null check, so it suits only loads that fail, since a successful
    // result has a null error.
    auto record = [&](std::shared_ptr<Trace::SessionResult> result) { codes.push_back(result->GetError()->GetCode()); };
    mediation.LoadInterstitial("s", "27481", nullptr, record, nullptr);
    // The code is there as soon as the load returns: these early failures reach the callback
    // within the call, with no frames to run.
    EXPECT_EQ(codes, std::vector<int>{10000});
    EXPECT_EQ(refreshes, 0);  // no refresh before the start-up

    // Sets the state directly, without a real start-up. The loads now get past the 10000 check and
    // fail with 20000, as no controller has the placement "nowhere".
    mediation.SetState(Mediation::MediationState::Initialized);
    mediation.LoadReward("s", "nowhere", nullptr, record, nullptr);
    mediation.LoadBanner("s", "nowhere", nullptr, Vendrix::Api::Model::AdPosition::Bottom, record);
    EXPECT_EQ(codes, (std::vector<int>{10000, 20000, 20000}));
    EXPECT_EQ(refreshes, 2);  // a refresh may still start
    mediation.LoadInterstitial("s", "nowhere", nullptr, nullptr, nullptr);  // no callback: dropped
    MediationApiImpl::SetRefreshHook(nullptr);
}

// A producer per mode that records which mode served a load.
struct RecordingProducer : ILogicProducer {
    // The vector is borrowed, not owned, so it must outlive every Create call on this producer.
    RecordingProducer(int mode, std::vector<int>* served) : mode_(mode), served_(served) {}
    int Mode() const override { return mode_; }
    // Notes the mode and ignores the request; a bare IControllerLogic is enough, since the test
    // only checks that some logic comes back.
    std::shared_ptr<IControllerLogic> Create(std::shared_ptr<Model::RequestParameter>, std::shared_ptr<IRequestTransformer>) override {
        served_->push_back(mode_);
        return std::make_shared<IControllerLogic>();
    }
    int mode_;
    std::vector<int>* served_;
};

TEST_F(MediationRecords, LogicByModeWithTheBiddingLogicForUnknownModes) {
    auto& mediation = Mediation::Instance();
    std::vector<int> served;
    for (int mode : {1024, 1025, 1030, 1032, 1026, 1028, 1033}) {
        mediation.RegisterLogicProducer(std::make_shared<RecordingProducer>(mode, &served));
    }
    auto& api = mediation.MediationApiImplInstance;
    // 1026 and 1033 have producers of their own. 1031, 0 and 77 have none and go to the one for
    // 1024, which gives the order expected below.
    for (int mode : {1026, 1031, 0, 1033, 77}) {
        Model::MediationController controller;
        controller.app_placement_id = "p";
        controller.concurrent = mode;
        // The controller is captured by value because the provider outlives this pass of the loop.
        // It is set before the request is made, so the lookup finds this pass's mode.
        api.TestMediationControllerProvider = [controller](const std::string&) { return controller; };
        auto request = std::make_shared<Model::RequestParameter>(AdFormat::Interstitial, "s", "p", api);
        EXPECT_NE(mediation.ProvideLogic(request, nullptr), nullptr);
    }
    EXPECT_EQ(served, (std::vector<int>{1026, 1024, 1024, 1033, 1024}));
}

TEST_F(MediationRecords, LoggerIsSilentUntilDebugOrForced) {
    Kinet::Native::ResetForTests();
    // Joins tag and message, so that one comparison covers both as well as the number and order of
    // the lines.
    auto lines = [] {
        std::vector<std::string> out;
        for (const auto& line : Kinet::Native::AndroidLog()) out.push_back(line.tag + " " + line.message);
        return out;
    };
    L::D("hidden line");
    // All pointers are null on purpose: the call must do no harm while silent, and once the log is
    // forced on it must print that the request is null.
    L::Do("In", "onAdLoaded", nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_TRUE(lines().empty());
    L::ForceShowLog();
    L::D("shown line");
    L::E("error line");
    L::Do("In", "onAdLoaded", nullptr, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Mediation::d shown line", "Mediation::e error line",
                                                 "Mediation::ads In: ==> onAdLoaded request param is null."}));
    Kinet::Native::ResetForTests();
}

// An interstitial needs more than five seconds since the last resume: at 5 it is refused, at 6
// allowed. A reward ad is allowed even at 5.
TEST_F(MediationRecords, BackgroundTriggerRule) {
    struct Loader : IAdLoader {
        explicit Loader(AdFormat f) : format(f) {}
        AdFormat GetAdFormat() const override { return format; }
        std::shared_ptr<Vendrix::Api::Model::Params::LocalExtraParams> GetLocalExtraParams() const override { return nullptr; }
        AdFormat format;
    };
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
    const std::int64_t now = GameTime::GetTimeSeconds();
    std::int64_t resume = now - 5;
    // The reader refers to the local resume, so changing that variable moves the resume time
    // without a new reader. It is removed at the end, before the variable goes away.
    BackgroundTriggerChecker::SetLastResumeSecondsReader([&] { return resume; });
    Model::TriggerData interstitial(std::make_shared<Loader>(AdFormat::Interstitial), "win", {});
    Model::TriggerData reward(std::make_shared<Loader>(AdFormat::Reward), "win", {});
    EXPECT_FALSE(BackgroundTriggerChecker::CanTrigger(interstitial));
    EXPECT_TRUE(BackgroundTriggerChecker::CanTrigger(reward));
    resume = now - 6;
    EXPECT_TRUE(BackgroundTriggerChecker::CanTrigger(interstitial));
    BackgroundTriggerChecker::SetLastResumeSecondsReader(nullptr);
}

// The custom data has all three keys even when no user id is set; that value is then an empty
// string.
TEST_F(MediationRecords, CustomDataOfAFreshShowContext) {
    const auto extras = Vendrix::Api::Model::Params::LocalExtraParams::Create();
    EXPECT_EQ(extras->BuildDataForCustomData(), R"({"user_pseudo_id":"","version":"1.0.0","lib_net_status":"WIFI"})");
    extras->LevelId(7).ActivityName("daily");
    EXPECT_EQ(extras->BuildDataForAnalytics().size(), 2u);
    // The activity name was set after the level id but comes first, so the order of the entries
    // does not follow the order of the calls.
    EXPECT_EQ(extras->BuildDataForAnalytics()[0].Key, "activity_name");
}

TEST_F(MediationRecords, WaitsCountUnscaledTime) {
    // With the time scale at zero, scaled time stands still, and a wait that counted it would
    // never end.
    Kinet::Time::SetTimeScale(0);
    CancellationWaitForSeconds wait(0.5f);
    int checks = 0;
    WaitUntilWithInterval poll([&] { return ++checks >= 3; }, 0.25f);
    int frames = 0;
    // The single | is needed: it calls KeepWaiting on both waits in each frame, while || would
    // skip the poll as long as the first wait is running. The limit of 200 frames turns a stall
    // into a failed check and not a hang.
    while ((wait.KeepWaiting() | poll.KeepWaiting()) && frames < 200) {
        Kinet::Host::RunFrames(1);
        ++frames;
    }
    EXPECT_LT(frames, 60);  // half a second of unscaled frames, not a stall
    // The condition becomes true on its third check and must not be called again after that.
    EXPECT_EQ(checks, 3);
    EXPECT_TRUE(poll.Completed);
    // The time scale is shared by the whole process, so it is set back to normal here.
    Kinet::Time::SetTimeScale(1);
    CancellationWaitForSeconds cancelled(100);
    EXPECT_TRUE(cancelled.KeepWaiting());
    // Cancelling ends the wait at once, with no frame run and nearly all of the 100 seconds left.
    cancelled.Cancel();
    EXPECT_FALSE(cancelled.KeepWaiting());
}

}  // namespace

namespace {

using namespace Vendrix::Core;

class MediationCore : public MediationTest::Fixture {};

TEST_F(MediationCore, AdTraceLineCarriesRequestUnitAndValue) {
    // Empties the captured log first, because the test expects exactly one line in it.
    Kinet::Native::ResetForTests();
    Utils::L::ForceShowLog();
    auto& api = Mediation::Instance().MediationApiImplInstance;
    Model::MediationController controller;
    // This id must equal the request's placement id, since LoadMethod=1026 in the line comes from
    // this controller's concurrent value.
    controller.app_placement_id = "27481";
    controller.concurrent = 1026;
    Model::PlatformMedium medium;
    medium.platform_id = 50002;
    medium.placement_app_id = "app";
    medium.placement_id = "unit";
    medium.extra_data.ecpm = 12;
    medium.Index = 3;
    controller.ad = std::vector<Model::PlatformMedium>{medium};
    api.SetSessionData({controller}, std::nullopt);
    Model::RequestParameter request(Vendrix::Api::Model::AdFormat::Interstitial, "s", "27481", api);
    // The third argument is the unit id asked for, printed as ReqSdkUnitId; the medium's own
    // "unit" is printed as SdkUnitId. They differ here so that a mix-up would show. Step=3 comes
    // from Index and Value=12 from ecpm.
    Model::AdParameter unit(nullptr, medium, "test-unit");
    const Trace::SimpleErrorClient error(Trace::MediationError::ByTimeout);
    Utils::L::Do("In", "onAdFailedToLoad", &request, &unit, 0, nullptr, &error);
    const auto log = Kinet::Native::AndroidLog();
    ASSERT_EQ(log.size(), 1u);
    // The request key is new in each run, so it is put into the expected text and not written out.
    EXPECT_EQ(log[0].message, "In: ==> onAdFailedToLoad # { Id=" + request.RequestKey +
                                  ", PlacementId=27481, AdFormat=Interstitial, LoadMethod=1026, Step=3, Platform=Admob, "
                                  "SdkAppId=app, SdkUnitId=unit, ReqSdkUnitId=test-unit, Value=12, Error=[40001:<ByTimeout>]. }");
    Kinet::Native::ResetForTests();
}

TEST_F(MediationCore, MonitorConfigurationInTestBuildsWithTheMonitorOn) {
    Kinet::Application::SetIdentifier("com.zorrin.game.test");  // a debug package: test mode
    Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
    // The app's Java preference class answers every read with its default.
    auto& prefs = Kinet::Java::Bridge::Define(Storage::Plugins::Android::PrefsImpl::JavaClassName);
    // The second argument of getBoolean is the default, so handing it back acts like an empty
    // preference store.
    prefs.Static("getBoolean", [](const Kinet::Java::Args& args) { return args[1]; });
    auto& mediation = Mediation::Instance();
    ASSERT_TRUE(mediation.TestMode);
    Debugger::AdMonitorHelper::SetAdMonitorMode(Debugger::AdMonitorMode::NormalAd);
    ASSERT_TRUE(Mediation::IsMonitorAdOn());
    // Runs one load to its end and returns the text of the exception that Result throws, or an
    // empty string on success. The three calls below differ only in the config file: absent,
    // without usable data, and complete.
    auto failure = [&] {
        auto task = mediation.LoadMonitorConfig();
        Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 200);
        try {
            task.Result();
        } catch (const std::exception& e) {
            return std::string(e.what());
        }
        return std::string();
    };
    EXPECT_EQ(failure(), "Mediation Monitor config file is not exist or it's content is null or empty, Please check it!");
    Kinet::FileSystem::WriteAllText(Mediation::PhoneMonitorConfigFilePath(), R"({"status":"ok"})");
    // The file is valid JSON but has no "data" member, which counts as a parse failure and not as
    // a missing file.
    EXPECT_EQ(failure(), "Mediation Monitor config file parse failed!");
    Kinet::FileSystem::WriteAllText(Mediation::PhoneMonitorConfigFilePath(),
                                    R"({"data":{"app_id":"other","controller":[{"app_placement_id":"m1","ad":[{},{}]}],
                                        "config_global":{"adx_switch":"on"}}})");
    EXPECT_EQ(failure(), "");
    const auto controller = mediation.MediationApiImplInstance.FindControllerForPlacementId("m1");
    // Two empty ad objects are enough to be counted, and their Index is not in the JSON but
    // follows their position, so the second has 1.
    EXPECT_EQ(controller.Count(), 2);
    EXPECT_EQ((*controller.ad)[1].Index, 1);
    EXPECT_EQ(mediation.MediationApiImplInstance.SessionAdsGlobalConfig().GetAdxSwitch(), Model::AdxSwitch::ON);
    // Removes the Java class defined above, so that later tests do not get its answers.
    Kinet::Java::Bridge::Reset();
}

}  // namespace
