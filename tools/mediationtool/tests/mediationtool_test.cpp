// Runs mediationtool as a user would: the configuration it chooses, and the floor after
// a run of recorded fills.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "testing/tls_server.h"

namespace {

// Finds the tool from the test's own location, not the working directory: a test at /b/tests/x
// gives /b/bin/mediationtool. The link /proc/self/exe exists on Linux only; if it can't be read,
// the error goes into ec rather than being thrown, and the result falls back to the relative path
// bin/mediationtool.
std::string ToolPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "mediationtool").string();
}

struct Result {
    // Stays -1 when the pipe can't be opened or the child is ended by a signal, so it can't be
    // mistaken for an exit code, which lies in 0 to 255.
    int status = -1;
    std::string out;
};

// Runs the tool through the shell and waits for it to finish. The argument text is pasted in as it
// stands, so the shell splits it at spaces. Only stdout is kept; stderr is dropped, so exact
// comparisons of the output don't see diagnostics.
Result Tool(const std::string& args) {
    Result result;
    FILE* pipe = popen((ToolPath() + " " + args + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) result.out += buffer;
    // The output is read to its end before this call, because pclose waits for the child, and a
    // child blocked on a full pipe would not exit.
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Gives each test its own data folder. Every call of Tool is a new process, so whatever one
// command leaves for the next has to pass through this folder.
class MediationTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers go into the name so that tests running at the same time don't share a
        // folder.
        dir_ = std::filesystem::temp_directory_path() / ("zorrin-mediationtool-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of the teardown.
        std::filesystem::remove_all(dir_, ec);
    }
    // Starts with a space so that it can be appended straight to a command; text added after it
    // must bring its own space.
    std::string D() const { return " --data-dir " + dir_.string(); }
    // The stream is a temporary, so the file is flushed and closed when the statement ends, before
    // a test starts the tool that reads it. Opening it this way also truncates an earlier cache.
    void WriteCache(const std::string& text) { std::ofstream(dir_ / "_cache_m") << text; }
    std::filesystem::path dir_;
};

// Nothing has been written to the folder, so there is no cache to read. The whole output is
// compared, so a change to the built-in placements, their order or the line layout has to be made
// here too.
TEST_F(MediationTool, FreshFolderUsesTheDefault) {
    const auto result = Tool("config" + D());
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              "config source=default app_id=10231 placements=3\n"
              "placement 27480 format=banner mode=1024 units=4 timeout=30000\n"
              "placement 27481 format=interstitial mode=1026 units=7 timeout=30000\n"
              "placement 27482 format=reward mode=1030 units=5 timeout=30000\n");
}

TEST_F(MediationTool, CacheOfOnePlacementAndAnUnparsableOne) {
    // The ids and the style are JSON strings while concurrent and timeout are numbers, and the
    // reader has to accept both. The placement lists no units, which must print as units=0 and not
    // reject the cache.
    WriteCache(R"({"status":"ok","data":{"app_id":"10231","controller":[{"app_placement_id":"9","ad_style":"3","concurrent":1030,"timeout":1000}]}})");
    auto result = Tool("config" + D());
    EXPECT_EQ(result.out, "config source=cache app_id=10231 placements=1\nplacement 9 format=reward mode=1030 units=0 timeout=1000\n");

    WriteCache("{\"data\": [not json");
    result = Tool("config" + D());
    EXPECT_EQ(result.status, 0);
    // Only the first line is compared; the placements of the default are checked in the
    // fresh-folder test.
    EXPECT_EQ(result.out.substr(0, result.out.find('\n')), "config source=default app_id=10231 placements=3");
    std::ifstream journal(dir_ / "Analytics" / "events.jsonl");
    std::string line;
    int found = 0;
    while (std::getline(journal, line)) {
        const auto record = nlohmann::json::parse(line);
        // Other events may share the journal, so they are skipped, not counted as errors.
        if (record.value("event", "") != "lib_ad_cached_config_parse_fail") continue;
        ++found;
        EXPECT_EQ(record["sdk"], "firebase");
        EXPECT_EQ(record["params"]["content"], "{\"data\": [not json");
        EXPECT_FALSE(record["params"]["err"].get<std::string>().empty());
    }
    // The journal covers both runs above, so a count of one also shows that the valid cache
    // reported no failure.
    EXPECT_EQ(found, 1);
}

TEST_F(MediationTool, FloorReadsTheTwentyNewestFills) {
    // An early high fill that falls out of the newest twenty.
    ASSERT_EQ(Tool("history add --format 1 --platform 50027 --unit early --value 99" + D()).out, "inserted 1\n");
    // With the early one, 26 fills are stored. The newest twenty are 6.5 to 25.5, so the best is
    // 25.5 and the floor 25.5 * 0.9 = 22.95. Had the 99 still counted, the floor would be 89.1.
    for (int i = 1; i <= 25; ++i) {
        // Joined as text because std::to_string of a double would write six decimals, such as
        // 25.500000.
        const auto value = std::to_string(i) + ".5";
        ASSERT_EQ(Tool("history add --format 1 --platform 50027 --unit U --value " + value + D()).out, "inserted 1\n");
    }
    EXPECT_EQ(Tool("floor --format 1" + D()).out, "floor format=1 best=25.5 rate=0.9 value=22.95\n");
    // Format 0 has no fills: the answer is zeros, and the fills of format 1 don't leak into it.
    EXPECT_EQ(Tool("floor --format 0" + D()).out, "floor format=0 best=0 rate=0 value=0\n");
    // A refused value exits with 1, while the missing --format on the next line exits with 2.
    EXPECT_EQ(Tool("history add --format 1 --platform 50027 --unit U --value -3" + D()).status, 1);
    EXPECT_EQ(Tool("floor" + D()).status, 2);
}

TEST_F(MediationTool, TheDocumentedExample) {
    EXPECT_EQ(Tool("history add --format 1 --platform 50027 --unit U --value 2.5" + D()).out, "inserted 1\n");
    EXPECT_EQ(Tool("floor --format 1" + D()).out, "floor format=1 best=2.5 rate=0.9 value=2.25\n");
}


// Equal latency bounds of 0.8 pin the load at 800 ms whatever the random draw, and the fixed seed
// settles whether a fill rate of 0.5 fills. The unit named never gives no answer at all.
constexpr const char* kUnitScenario =
    R"({"seed":7,"platforms":{"50002":{"fillRate":0.9,"latency":[0.4,1.2]}},)"
    R"("units":{"admob-i-1":{"fillRate":0.5,"latency":[0.8,0.8],"revenue":0.012,"error":{"code":3,"message":"No fill"},)"
    R"("show":{"impression":0.5,"close":5.0}},"never":{"answer":"never"}}})";

TEST_F(MediationTool, UnitDrivesOneClientThroughTheSimulatedPluginTheSameOnEveryRun) {
    std::ofstream(dir_ / "s.json") << kUnitScenario;
    const std::string args = "unit --scenario " + (dir_ / "s.json").string() + D() +
                             " --platform 50002 --format interstitial --unit admob-i-1 --loads 2 --show";
    const auto first = Tool(args);
    EXPECT_EQ(first.status, 0);
    // Times are in milliseconds. The load answers at 800; the impression follows the show by 0.5 s
    // (1300) and the close follows it by 5 s (5800). Two loads are allowed, yet one Client_Load is
    // expected, since the first already fills.
    EXPECT_EQ(first.out,
              "t=0 Client_Load admob-i-1\n"
              "t=800 OnAdLoaded admob-i-1\n"
              "t=800 Client_Show admob-i-1\n"
              "t=1300 OnAdImpression admob-i-1\n"
              "t=5800 OnAdClosed admob-i-1\n");
    EXPECT_EQ(Tool(args).out, first.out);

    const auto editor = Tool("unit --scenario " + (dir_ / "s.json").string() + D() +
                             " --platform 50002 --format interstitial --unit admob-i-1 --show --runtime editor --ecpm 12");
    // The editor runtime follows its own timing and not the scenario's: loaded at 1000 instead of
    // 800, and the impression 4000 after the show. An eCPM of 12 is 12 / 1000 = 0.012 per
    // impression, or 12000 micros.
    EXPECT_EQ(editor.out,
              "t=0 Client_Load admob-i-1\n"
              "t=1000 OnAdLoaded admob-i-1\n"
              "t=1000 Client_Show admob-i-1\n"
              "t=5000 OnAdImpression admob-i-1\n"
              "t=9000 OnAdPaid admob-i-1 micros=12000 USD\n");
    const auto never = Tool("unit --scenario " + (dir_ / "s.json").string() + D() + " --platform 50002 --format reward --unit never");
    EXPECT_EQ(never.status, 1);
    // A unit that never answers must still end the run, here at 120002 ms with its own line and
    // status 1, instead of hanging the test.
    EXPECT_EQ(never.out, "t=0 Client_Load never\nt=120002 no answer never\n");
    EXPECT_EQ(Tool("unit --scenario " + (dir_ / "s.json").string() + D() + " --platform 50002 --format video --unit u").status, 2);
}

TEST_F(MediationTool, CmdAnswersOnlyLoopbackOutsideTestMode) {
    std::ofstream(dir_ / "s.json") << "{}";
    const std::string s = " --scenario " + (dir_ / "s.json").string() + D();
    // A refused command and an accepted one both print null, so this line alone doesn't show a
    // refusal; the mode read back further down does.
    EXPECT_EQ(Tool("cmd" + s + " vx://cmd/change_ad_monitor_mode?type=1").out, "null\n");
    EXPECT_EQ(Tool("cmd" + s + " loopback").out, "loopback\n");
    const auto config = Tool("cmd" + s + " --app-id com.zorrin.game.test vx://cmd/read_mediation_config");
    EXPECT_EQ(config.status, 0);
    const auto json = nlohmann::json::parse(config.out);
    EXPECT_EQ(json["ad_monitor_mode"], 0) << "the refused command changed nothing";
    EXPECT_EQ(json["version_name"], "7.1.9");
    EXPECT_EQ(Tool("cmd" + s + " --app-id com.zorrin.game.test vx://cmd/change_ad_monitor_mode?type=1").out, "null\n");
    // The mode was set by a process that has already ended, so reading 1 here shows that it is
    // kept between runs.
    EXPECT_EQ(nlohmann::json::parse(Tool("cmd" + s + " --app-id com.zorrin.game.test vx://cmd/read_mediation_config").out)
                  ["ad_monitor_mode"],
              1);
}

}  // namespace

namespace {

// Walks up from the test binary until a parent holds mediation/sim/scenarios with the named file.
// The check against the root ends the search, because the parent of the root is the root itself.
// If nothing is found the bare name is returned, and the tool then looks for it in the working
// directory.
std::string ScenarioPath(const std::string& name) {
    std::error_code ec;
    auto dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path();
    // The build tree sits in the source tree's build folder; the scenarios are in the source.
    for (; !dir.empty() && dir != dir.root_path(); dir = dir.parent_path()) {
        const auto candidate = dir / "mediation" / "sim" / "scenarios" / name;
        if (std::filesystem::exists(candidate)) return candidate.string();
    }
    return name;
}

// Each scenario must give one exact line. Declined consent leaves the SDK uninitialized, with no
// networks and at_ms=-1. In the last case 50027 is missing from the list and completion comes at
// 12500 instead of 3000: one silent network delays the start but doesn't block it.
TEST_F(MediationTool, StartupLinesOfTheConsentScenarios) {
    const struct {
        const char* scenario;
        const char* line;
    } cases[] = {
        {"consent-accept.json",
         "startup state=Initialized completion=1 at_ms=3000 networks=50001,50002,50025,50027,50030 bridge_calls_before_consent=0\n"},
        {"consent-decline.json", "startup state=Uninitialize completion=0 at_ms=-1 networks= bridge_calls_before_consent=0\n"},
        {"network-never.json",
         "startup state=Initialized completion=1 at_ms=12500 networks=50001,50002,50025,50030 bridge_calls_before_consent=0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario);
        // The consent status is remembered in the data folder, so without a fresh one the accepted
        // form of the first case would carry over into the declined one.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto result = Tool("startup --scenario " + ScenarioPath(c.scenario) + D() + " --runtime android --for 60");
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.out, c.line);
    }
}

// The refresh command against a TLS server on 127.0.0.1 whose CA is made here: a checked
// reply is cached whole; every failure names its reason, exits 1 and keeps the old cache.
TEST_F(MediationTool, RefreshCachesACheckedReplyAndKeepsTheOldFileOnFailure) {
    using Kinet::Net::Testing::MakeThrowawayCa;
    using Kinet::Net::Testing::TlsServer;
    const auto material = MakeThrowawayCa({"127.0.0.1"});
    // Made for the same host as the first, so the certificates differ in their issuer and not in
    // the address they cover.
    const auto stranger = MakeThrowawayCa({"127.0.0.1"});
    const std::string ca = (dir_ / "ca.pem").string();
    const std::string otherCa = (dir_ / "other.pem").string();
    TlsServer::WriteCaFile(material, ca);
    TlsServer::WriteCaFile(stranger, otherCa);
    const std::string good =
        R"({"status":"ok","data":{"app_id":"10231","controller":[{"app_placement_id":"9","ad_style":"3","concurrent":1030,"timeout":1000}]}})";
    struct Reply {
        int status;
        std::string body;
    };
    Reply reply{200, good};
    // The handler runs on a server thread while the test changes the reply, so reply and model are
    // touched only under this lock.
    std::mutex replyMutex;
    std::string model;
    // Declared after the reply, the mutex and the model that its handler captures by reference, so
    // it is destroyed before them.
    TlsServer server(material);
    server.Http().Get("/Api/getConfigList", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(replyMutex);
        model = req.get_param_value("app_id");
        res.status = reply.status;
        res.set_content(reply.body, "application/json");
    });
    server.Start();
    const std::string url = server.BaseUrl() + "/Api/getConfigList";
    // Reads the file afresh on each call. A missing file gives an empty string, which fails the
    // comparison instead of throwing.
    auto cache = [&] {
        std::ifstream in(dir_ / "_cache_m");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };

    auto result = Tool("refresh" + D() + " --url " + url + " --ca " + ca);
    EXPECT_EQ(result.status, 0) << result.out;
    EXPECT_EQ(result.out, "refresh ok bytes=" + std::to_string(good.size()) + "\n");
    EXPECT_EQ(cache(), good);
    {
        std::lock_guard lock(replyMutex);
        EXPECT_EQ(model, "10231");
    }

    // Each case spoils one thing. The server error and the other CA still send the good body, so
    // the status or the certificate alone must cause the refusal. The other app is a well-formed
    // reply for app 1 when 10231 was asked for. The last reason is empty because its wording comes
    // from the TLS layer, so only the common prefix is checked.
    const struct {
        const char* name;
        Reply reply;
        std::string args;
        std::string reason;  // the start of the printed reason
    } failures[] = {
        {"server error", {500, good}, " --ca " + ca, "HTTP status 500"},
        {"not ok", {200, R"({"status":"fail","errno":7})"}, " --ca " + ca, "Error happened!errno:7"},
        {"another app", {200, R"({"status":"ok","data":{"app_id":"1","controller":[]}})"}, " --ca " + ca,
         "Response data invalid"},
        {"not json", {200, "{\"data\": [not json"}, " --ca " + ca, "Response parse failed!"},
        {"empty", {200, ""}, " --ca " + ca, "Response content is null"},
        {"another CA", {200, good}, " --ca " + otherCa, ""},
    };
    for (const auto& f : failures) {
        SCOPED_TRACE(f.name);
        {
            // The lock must be released before the tool runs: the handler takes it too, and the
            // tool would otherwise wait for a reply that can't be sent.
            std::lock_guard lock(replyMutex);
            reply = f.reply;
        }
        result = Tool("refresh" + D() + " --url " + url + f.args);
        EXPECT_EQ(result.status, 1);
        // rfind with position 0 tests for a prefix, so text after the expected reason is allowed.
        EXPECT_EQ(result.out.rfind("refresh failed reason=" + f.reason, 0), 0u) << result.out;
        EXPECT_EQ(cache(), good);
    }
    // The same server and the right CA, but a plain http address: this must fail as well, and
    // leave the cache as it was.
    result = Tool("refresh" + D() + " --url " + "http://127.0.0.1:" + std::to_string(server.Port()) +
                  "/Api/getConfigList --ca " + ca);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out.rfind("refresh failed reason=", 0), 0u) << result.out;
    EXPECT_EQ(cache(), good);
}

// The consent flow's events as the game's analytics journal holds them, in order.
struct JournalEvent {
    std::string name;
    nlohmann::json params;
    // Returns strings without quotes and other values as JSON text, so 0 and "0" compare alike. An
    // absent key gives a marker that can't be confused with an empty value.
    std::string Param(const std::string& key) const {
        if (!params.contains(key)) return "<missing>";
        const auto& v = params[key];
        return v.is_string() ? v.get<std::string>() : v.dump();
    }
};
// Returns the UMP_ events of every run recorded in the folder, oldest first. A missing journal
// gives an empty list.
std::vector<JournalEvent> UmpEvents(const std::filesystem::path& dir) {
    std::vector<JournalEvent> out;
    std::ifstream journal(dir / "Analytics" / "events.jsonl");
    std::string line;
    while (std::getline(journal, line)) {
        // With exceptions turned off, a line that doesn't parse becomes a discarded value, which
        // is not an object and is skipped below.
        const auto record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || record.value("sdk", "") != "firebase") continue;
        const std::string name = record.value("event", "");
        if (name.rfind("UMP_", 0) == 0) out.push_back({name, record.value("params", nlohmann::json::object())});
    }
    return out;
}
// Lets a test compare the whole sequence at once, so a failure shows both lists in full.
std::vector<std::string> Names(const std::vector<JournalEvent>& events) {
    std::vector<std::string> names;
    for (const auto& e : events) names.push_back(e.name);
    return names;
}

TEST_F(MediationTool, ConsentEventsReachTheJournalInTheFlowsOrder) {
    // Consent required and given: update, dialog, result, then the SDK start.
    auto result = Tool("startup --scenario " + ScenarioPath("consent-accept.json") + D() + " --runtime android --for 60");
    ASSERT_EQ(result.status, 0);
    auto events = UmpEvents(dir_);
    // The tracking-approval report belongs to iOS only.
    EXPECT_EQ(Names(events), (std::vector<std::string>{"UMP_status_app_open", "UMP_status_update", "UMP_show_dialog",
                                                       "UMP_dialog_result", "UMP_SDK_init"}));
    // The expectation above doesn't stop the test when it fails, so the size is checked before
    // indexing.
    if (events.size() >= 5) {
        EXPECT_EQ(events[0].Param("last_consent"), "-1");  // the first run
        EXPECT_EQ(events[1].Param("update"), "true");
        EXPECT_EQ(events[1].Param("retry_count"), "0");
        EXPECT_EQ(events[2].Param("retry_count"), "0");
        EXPECT_EQ(events[3].Param("consent_status"), "3");
        EXPECT_EQ(events[3].Param("retry_count"), "0");
    }

    // A later run reports what the consent platform answers at its open: the status it
    // remembered from the first run's accepted form, no longer the first run's -1.
    const auto firstRun = events.size();
    result = Tool("startup --scenario " + ScenarioPath("consent-accept.json") + D() + " --runtime android --for 60");
    ASSERT_EQ(result.status, 0);
    events = UmpEvents(dir_);
    // Has to stop the test on failure, since the lines below index past the first run's events.
    ASSERT_GT(events.size(), firstRun);
    EXPECT_EQ(events[firstRun].name, "UMP_status_app_open");
    EXPECT_EQ(events[firstRun].Param("last_consent"), "3");
}

TEST_F(MediationTool, ConsentEventsOfTheOtherFlowsReachTheJournal) {
    // Left without its closing brace: each case adds its consent object and the brace when the
    // file is written.
    const std::string base = R"({"seed":7,"plugin":{"initDelay":0.2},"device":{"device_model":"Pixel 7"},"platforms":{"50002":{"initDelay":0.1}},)";
    const struct {
        const char* name;
        std::string consent;
        std::vector<std::string> events;
        // The index counts UMP_ events only, from 0. In the second case 1 and 3 are the two
        // updates, 4 the second dialog and 5 its result.
        std::vector<std::pair<std::size_t, std::pair<std::string, std::string>>> params;  // index, key, value
    } cases[] = {
        // Ads requestable at start: the SDK starts at once, the refresh answers later.
        {"obtained", R"({"status":"obtained","updateDelay":0.3})",
         {"UMP_status_app_open", "UMP_SDK_init", "UMP_status_update"},
         {{2, {"update", "true"}}}},
        // No network until 5 s: the first answer fails and so does its form; once the network is
        // back the refresh runs again (retry 1) and the second form is the one that counts.
        {"no network", R"({"status":"unknown","updateDelay":0.3,"network":[[0,false],[5.0,true]]})",
         {"UMP_status_app_open", "UMP_status_update", "UMP_show_dialog", "UMP_status_update", "UMP_show_dialog",
          "UMP_dialog_result", "UMP_SDK_init"},
         {{1, {"update", "false"}},
          {1, {"retry_count", "0"}},
          {3, {"update", "true"}},
          {3, {"retry_count", "1"}},
          {4, {"retry_count", "1"}},
          {5, {"retry_count", "1"}},
          {5, {"consent_status", "3"}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Events left from the previous case would shift every index, and its remembered consent
        // would change the flow. The scenario lies in the same folder, so it is written after the
        // reset.
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
        const auto scenario = dir_ / "scenario.json";
        std::ofstream(scenario) << base << R"("consent":)" << c.consent << "}";
        const auto result = Tool("startup --scenario " + scenario.string() + D() + " --runtime android --for 60");
        ASSERT_EQ(result.status, 0);
        const auto events = UmpEvents(dir_);
        auto names = Names(events);
        EXPECT_EQ(names, c.events);
        for (const auto& [index, kv] : c.params) {
            // A list that came out too short has already failed above; this only avoids reading
            // past its end.
            if (index < events.size()) {
                EXPECT_EQ(events[index].Param(kv.first), kv.second) << events[index].name;
            }
        }
    }
}

}  // namespace
