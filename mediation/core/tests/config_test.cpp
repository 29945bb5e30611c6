// The configuration matrix: cache file and built-in default, with the exact messages.
#include "kinet/filesystem.h"
#include "mediation_test_support.h"

namespace {

using namespace Vendrix::Core;
using Model::AdxSwitch;

// Gives both the name of the default resource file and the name expected inside the failure
// messages.
constexpr const char* kName = "mediation_default_controller_android";

// Builds one placement as JSON. The units are named u0, u1 and so on with falling ecpm, so 3 units
// carry 10, 9 and 8. The arguments are inserted without escaping and must not contain quotes.
std::string Controller(const std::string& placement, const std::string& style, int units) {
    std::string ad = "[";
    for (int i = 0; i < units; ++i) {
        if (i > 0) ad += ",";
        ad += R"({"platform_id":50002,"placement_app_id":"app","placement_id":"u)" + std::to_string(i) +
              R"(","extra_data":{"ecpm":)" + std::to_string(10 - i) + "}}";
    }
    ad += "]";
    return R"({"app_placement_id":")" + placement + R"(","ad_style":")" + style + R"(","ad":)" + ad +
           R"(,"concurrent":1026,"timeout":30000,"conf_id":"c1","unknown_key":5})";
}

// An empty `global` leaves the section out entirely instead of writing an empty one, which is how
// the tests get a missing config_global.
std::string Document(const std::string& appId, const std::string& controllers, const std::string& global) {
    std::string data = R"({"app_id":")" + appId + R"(","controller":[)" + controllers + "]";
    if (!global.empty()) data += R"(,"config_global":)" + global;
    // `data` is still open at this point; the two closing braces end it and then the root.
    return R"({"status":"ok","errno":0,"data":)" + data + "}}";
}

class MediationConfig : public MediationTest::Fixture {
protected:
    void SetUp() override {
        // Must run first, since the asset folder is created below the fixture's own folder.
        MediationTest::Fixture::SetUp();
        assets_ = folder_ / "assets";
        std::filesystem::create_directories(assets_ / "Resources");
    }
    // Points the asset root at a folder holding this default resource (none: no file).
    void UseDefault(const std::optional<std::string>& text) {
        const auto file = assets_ / "Resources" / (std::string(kName) + ".json");
        // Removing the old file first makes nullopt mean a missing file, even after an earlier
        // call in the same test wrote one.
        std::filesystem::remove(file);
        if (text) Kinet::FileSystem::WriteAllText(file.string(), *text);
        Kinet::Assets::SetRoot(assets_.string());
    }
    void WriteCache(const std::string& text) { Kinet::FileSystem::WriteAllText(MediationConfigManager::CacheFilePath(), text); }
    // Loads as app 10231, so a document has to carry that id to be accepted.
    SessionConfig Choose() {
        return Await(MediationConfigManager::LoadSessionConfigAsync("10231", kName));
    }
    // Returns a marker instead of failing when nothing is thrown, so the comparison in the test
    // shows the difference.
    std::string FailureOf(const std::optional<std::string>& defaultText) {
        UseDefault(defaultText);
        try {
            Choose();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "<no failure>";
    }
    std::filesystem::path assets_;
};

TEST_F(MediationConfig, CacheCases) {
    // The default holds two placements and the accepted cache one, so the placement count confirms
    // the source independently of fromCache.
    UseDefault(Document("10231", Controller("d1", "1", 1) + "," + Controller("d2", "2", 1), R"({"adx_switch":"on"})"));
    struct Case {
        std::optional<std::string> cache;
        bool fromCache;
        std::size_t placements;
    } cases[] = {
        {std::nullopt, false, 2},                                                      // missing
        {Document("10231", "", ""), false, 2},                                         // empty controller list
        {Document("10231", Controller("c1", "3", 2), ""), true, 1},                   // one placement, no global section
        {Document("99999", Controller("c1", "3", 2), ""), false, 2},                  // another app's cache
        {R"({"status":"ok","data":null})", false, 2},                                  // no data
        {"null", false, 2},                                                            // a document of nothing
    };
    for (const auto& c : cases) {
        // Each case starts without a cache file, so a document from the case before cannot affect
        // it.
        std::filesystem::remove(MediationConfigManager::CacheFilePath());
        if (c.cache) WriteCache(*c.cache);
        const auto config = Choose();
        EXPECT_EQ(config.fromCache, c.fromCache) << c.cache.value_or("<missing>");
        EXPECT_EQ(config.controllers.size(), c.placements);
        if (c.fromCache) {
            // Stops the test if a global section appears. The next two checks then pin how a
            // default-built config behaves: no values, and the switch at NONE.
            ASSERT_FALSE(config.global.has_value());
            EXPECT_TRUE(Model::AdsGlobalConfig{}.CsIdValues().empty());
            EXPECT_EQ(Model::AdsGlobalConfig{}.GetAdxSwitch(), AdxSwitch::NONE);
        }
    }
    // None of the six cases is reported as a parse failure: a cache turned down for its content
    // falls back without an event.
    EXPECT_TRUE(Events("lib_ad_cached_config_parse_fail").empty());
}

TEST_F(MediationConfig, UnparsableCacheReportsAndFallsBack) {
    UseDefault(Document("10231", Controller("d1", "1", 1), ""));
    // 229 characters long, with the error after the 200 spaces, so the reported content has to be
    // cut before the faulty part.
    const std::string broken = "{\"data\": {\"controller\": [" + std::string(200, ' ') + "oops";
    // Three ways to be unreadable: broken syntax, a controller that is no list, and an app_id
    // given as a number instead of text.
    for (const std::string& cache : {broken, std::string(R"({"data":{"controller":"not a list"}})"),
                                     std::string(R"({"data":{"app_id":10231}})")}) {
        // Recorded events pile up over the loop, so they are cleared to let each case expect
        // exactly one.
        events_.clear();
        WriteCache(cache);
        const auto config = Choose();
        EXPECT_FALSE(config.fromCache);
        const auto sent = Events("lib_ad_cached_config_parse_fail");
        ASSERT_EQ(sent.size(), 1u) << cache;
        // substr stops at the end of a shorter text, so the two short caches are expected whole
        // and the long one as its first 100 characters.
        EXPECT_EQ(sent[0].Text("content"), cache.substr(0, 100));
        EXPECT_FALSE(sent[0].Text("err").empty());
        EXPECT_LE(sent[0].Text("err").size(), 100u);
    }
    EXPECT_TRUE(Kinet::FileSystem::FileExists(MediationConfigManager::CacheFilePath()));  // the bad file stays
}

// The messages are compared in full, so a change of wording or punctuation in the loader has to be
// repeated here.
TEST_F(MediationConfig, DefaultFailuresCarryTheirMessages) {
    const std::string name = kName;
    EXPECT_EQ(FailureOf(std::nullopt), "Mediation " + name + ".json 不存在, 请在Mediation设置面板 导入最新缺省广告配置");
    // White space alone gets the message for an empty file, not the one for damaged data.
    EXPECT_EQ(FailureOf(" \n\t"), "Mediation " + name + ".json 内容为空, 请在Mediation设置面板 重新 导入最新缺省广告配置");
    const std::string broken = "Mediation " + name + ".json 数据异常, 请在Mediation设置面板 重新 导入最新缺省广告配置";
    // A missing data member, a null document and broken syntax share one message.
    EXPECT_EQ(FailureOf(R"({"status":"ok"})"), broken);
    EXPECT_EQ(FailureOf("null"), broken);
    EXPECT_EQ(FailureOf("{{{"), broken);
    // The message names both ids: 10231 from the load call and 777 from the document.
    EXPECT_EQ(FailureOf(Document("777", Controller("d1", "1", 1), "")),
              "quellis_mediation_config.json中AppId为10231," + name +
                  ".json中AppId为777 两者不一致，请在Mediation设置面板 重新 导入最新缺省广告配置");
}

TEST_F(MediationConfig, DefaultRunsWithoutExchangeSwitchAndIndexedUnits) {
    // The text says "on", yet NONE is expected below: a switch set in the built-in default is not
    // taken over.
    UseDefault(Document("10231", Controller("d1", "1", 3) + "," + Controller("d2", "7", 1),
                        R"({"adx_switch":"on","cs_id_value":[{"id":"u0","value":"1.5"},{"id":"u1","value":"abc"}]})"));
    auto config = Choose();
    ASSERT_TRUE(config.global);
    EXPECT_EQ(config.global->GetAdxSwitch(), AdxSwitch::NONE);
    EXPECT_EQ(config.global->adx_switch, "NONE");
    MediationApiImpl api;
    api.SetSessionData(config.controllers, config.global);
    const auto controller = api.FindControllerForPlacementId("d1");
    ASSERT_EQ(controller.Count(), 3);
    // Index is expected to follow the position in the ad list.
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*controller.ad)[i].Index, i);
    // The clone starts again at index 0 although its source is at 2, and it takes another platform
    // id.
    EXPECT_EQ((*controller.ad)[2].Clone2Adx().Index, 0);
    EXPECT_EQ((*controller.ad)[2].Clone2Adx().platform_id, 50025);
    // Style "7" maps to no format, yet the placement is still found.
    EXPECT_EQ(api.FindControllerForPlacementId("d2").AdFormat(), Vendrix::Api::Model::AdFormat::UnKnown);
    // An unknown placement yields a default-built controller rather than an exception.
    EXPECT_EQ(api.FindControllerForPlacementId("none"), Model::MediationController{});
    // The key comes from placement_app_id of a unit on that platform; a platform without units has
    // none.
    EXPECT_EQ(api.FindAppKeyForPlatform(Vendrix::Api::Model::Platform::Admob), "app");
    EXPECT_EQ(api.FindAppKeyForPlatform(Vendrix::Api::Model::Platform::Aps), std::nullopt);

    // A server decimal reads the same on a German device; text that is no number gives -1.
    Kinet::Application::SetCultureName("de-DE");
    const auto values = api.SessionAdsGlobalConfig().CsIdValues();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_DOUBLE_EQ(values[0].Value(), 1.5);
    EXPECT_DOUBLE_EQ(values[1].Value(), -1.0);
}

TEST_F(MediationConfig, ShippedFixtureParses) {
    // Leaves the temporary assets folder and reads the real one, so editing the shipped
    // configuration means updating the table below.
    Kinet::Assets::SetRoot(Kinet::Application::AssetsPath());
    const auto config = Choose();
    EXPECT_FALSE(config.fromCache);
    // An assertion rather than an expectation, because the loop below indexes three controllers.
    // Their order in the file matters too.
    ASSERT_EQ(config.controllers.size(), 3u);
    struct Case {
        std::string placement;
        Vendrix::Api::Model::AdFormat format;
        int mode;
        int units;
    } cases[] = {
        {"27480", Vendrix::Api::Model::AdFormat::Banner, 1024, 4},
        {"27481", Vendrix::Api::Model::AdFormat::Interstitial, 1026, 7},
        {"27482", Vendrix::Api::Model::AdFormat::Reward, 1030, 5},
    };
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(config.controllers[i].app_placement_id, cases[i].placement);
        EXPECT_EQ(config.controllers[i].AdFormat(), cases[i].format);
        EXPECT_EQ(config.controllers[i].concurrent, cases[i].mode);
        EXPECT_EQ(config.controllers[i].Count(), cases[i].units);
        EXPECT_EQ(config.controllers[i].timeout, 30000);
    }
    EXPECT_EQ(config.global->CsIdValues().size(), 3u);
    EXPECT_EQ(config.global->ApsUnitId().size(), 1u);
}

// With no cache written, the dump must show null for it and still include the shipped default.
TEST_F(MediationConfig, DebuggerDumpWithoutFiles) {
    Kinet::Assets::SetRoot(Kinet::Application::AssetsPath());
    const auto dump = nlohmann::json::parse(Debugger::MediationDebugger::ReadMediationConfig());
    EXPECT_EQ(dump["version_code"], 2191);
    EXPECT_EQ(dump["version_name"], "7.1.9");
    EXPECT_EQ(dump["ad_config"]["monitor_file_path"], MediationConfigManager::PhoneMonitorConfigFilePath());
    EXPECT_TRUE(dump["ad_config"]["cached"].is_null());
    EXPECT_EQ(dump["ad_config"]["default_"]["data"]["app_id"], "10231");
    std::vector<std::string> keys;
    for (auto it = dump.begin(); it != dump.end(); ++it) keys.push_back(it.key());
    // Pins the number of top-level members, so adding one to the dump fails here until the count
    // is raised.
    EXPECT_EQ(keys.size(), 6u);
}

}  // namespace
