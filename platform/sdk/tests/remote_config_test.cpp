/*
 * Exercises the remote config client against a local TLS server, with a clock that starts at a
 * fixed time. SetUp clears the shared state, registers the server's replies and boots the host; a
 * test then calls configure to pick a URL and CA file, fetch to run one request to its end, and
 * ActivateAsync to put the result in use. Fetched and active values live in two separate files,
 * which the tests seed, damage or compare byte by byte. FirebaseRemoteConfig and SimConfig are
 * process-wide, so loops over several cases reset the client before each one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "kinet/application.h"
#include "kinet/data_folder_testing.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/sdk/remote_config.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"
#include "testing/tls_server.h"

namespace {

using namespace Kinet::Sdk;
using namespace Kinet::Sdk::Firebase;
using Kinet::Net::Testing::MakeThrowawayCa;
using Kinet::Net::Testing::TlsMaterial;
using Kinet::Net::Testing::TlsServer;
namespace fs = std::filesystem;

constexpr std::int64_t kStartMs = 1767225600000;  // 2026-01-01
constexpr std::int64_t kHourMs = 3600 * 1000;


std::string readFile(const std::string& path) {
    return Kinet::FileSystem::FileExists(path) ? Kinet::FileSystem::ReadAllText(path) : std::string("<none>");
}
void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    Kinet::FileSystem::WriteAllBytesAtomic(path, text.data(), text.size());
}

class RemoteConfigSdk : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        material_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}));
        other_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}));
        named_ = new TlsMaterial(MakeThrowawayCa({}, {"other.example"}));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete other_;
        delete named_;
    }

    void SetUp() override {
        Kinet::Host::ResetForTests();
        FirebaseRemoteConfig::ResetForTests();
        SimConfig::ResetForTests();
        Kinet::Application::SetIdentifier("com.zorrin.test");
        // The space and the ampersand have to be encoded in the query. Sent raw, the ampersand
        // would cut the version at "1.0 beta" and start a new parameter.
        Kinet::Application::SetVersion("1.0 beta&x", 7);
        TlsServer::WriteCaFile(*material_, folder_ / "ca.pem");
        TlsServer::WriteCaFile(*other_, folder_ / "other-ca.pem");
        TlsServer::WriteCaFile(*named_, folder_ / "named-ca.pem");
        server_ = std::make_unique<TlsServer>(*material_);
        auto& http = server_->Http();
        // Handlers run on the server's threads, so the recorded parameters are written under
        // mutex_ and read under it in the test.
        http.Get("/rc", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(mutex_);
                seen_ = req.params;
            }
            res.set_content(R"({"entries":{"inter_ads_cd":"2","greeting":"h\u00e9"}})", "application/json; charset=utf-8");
        });
        // Registers a path with an unchanging reply. The inner lambda captures by copy because it
        // outlives this call and its arguments.
        auto fixed = [&http](const char* path, int status, std::string body, const char* type,
                             std::vector<std::pair<std::string, std::string>> headers = {}) {
            http.Get(path, [=](const httplib::Request&, httplib::Response& res) {
                res.status = status;
                for (const auto& [k, v] : headers) res.set_header(k.c_str(), v);
                res.set_content(body, type);
            });
        };
        fixed("/500", 500, R"({"entries":{}})", "application/json");
        fixed("/429", 429, "", "text/plain", {{"Retry-After", "60"}});
        fixed("/429-long", 429, "", "text/plain", {{"Retry-After", "999999"}});
        fixed("/notjson", 200, "{entries:", "application/json");
        fixed("/array", 200, R"([{"entries":{}}])", "application/json");
        fixed("/nontext", 200, R"({"entries":{"a":"1","b":2}})", "application/json");
        fixed("/html", 200, R"({"entries":{"a":"1"}})", "text/html");
        // Builds keys k0 to k5000, 5,001 in all, with a comma before each but the first.
        std::string many = "{\"entries\":{";
        for (int i = 0; i < 5001; ++i) many += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":\"v\"";
        fixed("/many", 200, many + "}}", "application/json");
        fixed("/longkey", 200, "{\"entries\":{\"" + std::string(257, 'k') + "\":\"v\"}}", "application/json");
        fixed("/big", 200, "{\"entries\":{\"a\":\"" + std::string(2 * 1024 * 1024, 'x') + "\"}}", "application/json");
        // C3 opens a two-byte UTF-8 sequence, but 28 is an ordinary parenthesis and no
        // continuation byte, so the reply is not valid UTF-8.
        fixed("/badutf8", 200, "{\"entries\":{\"a\":\"\xC3\x28\"}}", "application/json");
        // Two MiB of one repeated character shrink to a small body, so a limit on the bytes
        // received would not stop it; the size after unpacking has to be counted.
        http.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Kinet::Net::Testing::Gzip("{\"entries\":{\"a\":\"" + std::string(2 * 1024 * 1024, '0') + "\"}}"),
                            "application/octet-stream");
        });
        // Sends the client from https to plain http. The port is read when the request arrives, by
        // which time the server is running.
        http.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(server_->Port()) + "/rc");
        });
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/rc"); });
        http.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
            // Sends one byte after each second and ends after two. The first byte is already later
            // than the 300 ms timeout used with this path.
            res.set_chunked_content_provider("application/json", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 2) return false;
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return sink.write("{", 1);
            });
        });
        server_->Start();

        Kinet::HostOptions options;
        // Pins the simulated clock to kStartMs, so cache ages can be written as offsets from it,
        // such as kStartMs minus seven hours.
        options.utcStartMs = kStartMs;
        Kinet::Host::Boot(options);
    }

    // Shuts the host down before the server, and puts the version back because SetUp replaced it.
    void TearDown() override {
        Kinet::Host::ResetForTests();
        server_->Stop();
        FirebaseRemoteConfig::ResetForTests();
        SimConfig::ResetForTests();
        Kinet::Application::SetVersion("1.0", 1);
    }

    // Starts from a default SimConfig, so settings from an earlier case do not carry over. The
    // timeout of 3000 ms is for replies that should succeed; the failure test lowers it.
    void configure(const std::string& url, const std::string& caFile = "ca.pem") {
        SimConfig config;
        config.remote_config.url = url;
        config.remote_config.ca_file = folder_ / caFile;
        config.remote_config.timeout_ms = 3000;
        SimConfig::Install(config);
    }

    // Runs one fetch to its end; true when it succeeded.
    bool fetch(std::chrono::milliseconds expiration = std::chrono::hours(6)) {
        auto task = FirebaseRemoteConfig::FetchAsync(expiration);
        // Drives the host until the task completes, up to the bound of 600. A task that never ends
        // fails the expectation here instead of hanging the test.
        EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 600));
        return task.IsCompletedSuccessfully();
    }

    // Writes the same snapshot to both files. Its value 9 differs from the server's 2 and the
    // default 5, so a value read later tells where it came from.
    void seedCache(std::int64_t fetchTimeMs) {
        RemoteConfigSnapshot snapshot{fetchTimeMs, {{"inter_ads_cd", "9"}}};
        SaveRemoteConfigSnapshot(fetched(), snapshot);
        SaveRemoteConfigSnapshot(active(), snapshot);
    }
    std::string fetched() const { return folder_ / "RemoteConfig/fetched.json"; }
    std::string active() const { return folder_ / "RemoteConfig/active.json"; }

    static TlsMaterial* material_;
    static TlsMaterial* other_;
    static TlsMaterial* named_;
    Kinet::Testing::DataFolder folder_{"zorrin-rc"};
    std::unique_ptr<TlsServer> server_;
    std::mutex mutex_;
    httplib::Params seen_;
};

TlsMaterial* RemoteConfigSdk::material_ = nullptr;
TlsMaterial* RemoteConfigSdk::other_ = nullptr;
TlsMaterial* RemoteConfigSdk::named_ = nullptr;

TEST_F(RemoteConfigSdk, AFetchSendsTheEncodedQueryAndActivatesWhatItGot) {
    configure(server_->BaseUrl() + "/rc");
    FirebaseRemoteConfig::SetDefaultsAsync({{"inter_ads_cd", std::int64_t{5}}, {"flag", true}});
    // Before any fetch the default answers. The integer 5 given above comes back as the text "5".
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Source, ConfigValueSource::DefaultValue);
    ASSERT_TRUE(fetch());
    EXPECT_EQ(FirebaseRemoteConfig::Info().LastFetchStatus, FetchStatus::Success);
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Data, "5");  // not active yet
    EXPECT_TRUE(FirebaseRemoteConfig::ActivateAsync().Result());
    const auto value = FirebaseRemoteConfig::GetValue("inter_ads_cd");
    EXPECT_EQ(value.Data, "2");
    EXPECT_EQ(value.Source, ConfigValueSource::RemoteValue);
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("greeting").Data, "h\xC3\xA9");
    // flag is not in the reply, so its default must survive the activation. none is in neither
    // place and falls to StaticValue.
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("flag").Data, "true");
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("none").Source, ConfigValueSource::StaticValue);

    std::lock_guard lock(mutex_);
    // Returns "<absent>" for a missing parameter, so it cannot be confused with one sent empty.
    auto param = [&](const char* name) {
        auto it = seen_.find(name);
        return it == seen_.end() ? std::string("<absent>") : it->second;
    };
    // The server has decoded the query by now, so equality with the original text shows that the
    // encoding was right.
    EXPECT_EQ(param("version"), "1.0 beta&x");
    EXPECT_EQ(param("app_id"), "com.zorrin.test");
    EXPECT_EQ(param("version_code"), "7");
    EXPECT_EQ(param("platform"), "android");
    EXPECT_EQ(param("instance"), FirebaseRemoteConfig::InstallationId());
    EXPECT_EQ(param("instance").size(), 32u);
}

TEST_F(RemoteConfigSdk, ActivatedValuesSurviveARestart) {
    configure(server_->BaseUrl() + "/rc");
    ASSERT_TRUE(fetch());
    FirebaseRemoteConfig::ActivateAsync();
    const std::string id = FirebaseRemoteConfig::InstallationId();
    // Drops what the client holds in memory, as a restart would. The values and the installation
    // id must then come back from disk.
    FirebaseRemoteConfig::ResetForTests();
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Source, ConfigValueSource::RemoteValue);
    EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Data, "2");
    EXPECT_EQ(FirebaseRemoteConfig::InstallationId(), id);
}

// Runs one bad reply or connection per case and checks three things: the fetch fails with the
// expected reason, the cached 9 is still served, and neither cache file changes by a byte.
TEST_F(RemoteConfigSdk, HostileRepliesFailAndLeaveTheCacheAsItWas) {
    Kinet::Net::Testing::SilentServer silent;
    const std::string base = server_->BaseUrl();
    const std::string silentUrl = "https://127.0.0.1:" + std::to_string(silent.Port()) + "/rc";
    // Plain http aimed at the port of the TLS server.
    const std::string httpUrl = "http://127.0.0.1:" + std::to_string(server_->Port()) + "/rc";
    // A second server is needed because a certificate belongs to the whole server, not to one
    // path. The client is given the matching CA, so the host name alone is wrong.
    TlsServer named(*named_);
    named.Http().Get("/rc", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"entries":{"a":"1"}})", "application/json");
    });
    named.Start();
    struct Case {
        const char* name;
        std::string url;
        const char* caFile;
        FetchFailureReason reason;
    };
    const Case cases[] = {
        {"500", base + "/500", "ca.pem", FetchFailureReason::Error},
        {"429", base + "/429", "ca.pem", FetchFailureReason::Throttled},
        {"not JSON", base + "/notjson", "ca.pem", FetchFailureReason::Error},
        {"an array", base + "/array", "ca.pem", FetchFailureReason::Error},
        {"a value that is no text", base + "/nontext", "ca.pem", FetchFailureReason::Error},
        {"not JSON by type", base + "/html", "ca.pem", FetchFailureReason::Error},
        {"5,001 keys", base + "/many", "ca.pem", FetchFailureReason::Error},
        {"a 257-byte key", base + "/longkey", "ca.pem", FetchFailureReason::Error},
        {"2 MiB", base + "/big", "ca.pem", FetchFailureReason::Error},
        {"gzip past 1 MiB", base + "/bomb", "ca.pem", FetchFailureReason::Error},
        {"bad UTF-8", base + "/badutf8", "ca.pem", FetchFailureReason::Error},
        {"another CA", base + "/rc", "other-ca.pem", FetchFailureReason::Error},
        {"another host name", named.BaseUrl() + "/rc", "named-ca.pem", FetchFailureReason::Error},
        {"http", httpUrl, "ca.pem", FetchFailureReason::Error},
        {"a redirect to http", base + "/to-http", "ca.pem", FetchFailureReason::Error},
        {"a silent server", silentUrl, "ca.pem", FetchFailureReason::Error},
        {"a dripping server", base + "/drip", "ca.pem", FetchFailureReason::Error},
    };
    seedCache(kStartMs - 7 * kHourMs);  // expired: every case asks the server
    const std::string fetchedBefore = readFile(fetched());
    const std::string activeBefore = readFile(active());
    for (const auto& c : cases) {
        // Clears the client between cases. Otherwise the throttle from the 429 case could decide
        // the ones that follow it.
        FirebaseRemoteConfig::ResetForTests();
        configure(c.url, c.caFile);
        // Works on a copy of the installed settings and installs it again, because Current gives a
        // const reference. The short timeout keeps the silent and dripping servers from slowing
        // the test.
        SimConfig config = SimConfig::Current();
        config.remote_config.timeout_ms = 300;
        SimConfig::Install(config);
        EXPECT_FALSE(fetch()) << c.name;
        const auto info = FirebaseRemoteConfig::Info();
        EXPECT_EQ(info.LastFetchStatus, FetchStatus::Failure) << c.name;
        EXPECT_EQ(info.LastFetchFailureReason, c.reason) << c.name;
        // Activating after a failed fetch must be harmless: it may use the cached snapshot, but
        // nothing from the bad reply.
        FirebaseRemoteConfig::ActivateAsync();
        EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Data, "9") << c.name;
        EXPECT_EQ(readFile(fetched()), fetchedBefore) << c.name;
        EXPECT_EQ(readFile(active()), activeBefore) << c.name;
    }
}

// Retry-After of 60 ends the throttle 60,000 ms after now. 999999 seconds is more than a day, so
// it is cut to 86,400 seconds and ends 86,400,000 ms after now.
TEST_F(RemoteConfigSdk, ThrottlingLastsAsLongAsRetryAfterSaysUpToADay) {
    for (const auto& [path, seconds] : {std::pair{"/429", 60}, std::pair{"/429-long", 24 * 3600}}) {
        FirebaseRemoteConfig::ResetForTests();
        configure(server_->BaseUrl() + path);
        const auto now = Kinet::Time::UtcNowMs();
        EXPECT_FALSE(fetch());
        EXPECT_EQ(FirebaseRemoteConfig::Info().ThrottledEndTimeMs, now + std::int64_t{seconds} * 1000) << path;
    }
}

// The counterpart to the refused redirect above: a target that stays on https leads to /rc and its
// valid reply.
TEST_F(RemoteConfigSdk, RedirectsWithinHttpsAreFollowed) {
    configure(server_->BaseUrl() + "/moved");
    EXPECT_TRUE(fetch());
}

// fetch uses an expiry of six hours. One hour old is served from the cache, so the count stays 0
// and the value 9; seven hours old asks the server and gets 2. A fetch time ahead of the clock
// does not count as fresh.
TEST_F(RemoteConfigSdk, TheCacheAnswersWithinItsExpiryAndOnlyThen) {
    struct Case {
        const char* name;
        std::int64_t fetchTimeMs;
        bool asksServer;
    };
    const Case cases[] = {
        {"fresh", kStartMs - kHourMs, false},
        {"expired", kStartMs - 7 * kHourMs, true},
        {"in the future", kStartMs + kHourMs, true},
    };
    for (const auto& c : cases) {
        FirebaseRemoteConfig::ResetForTests();
        // Seeded after the reset, so the client meets these files with nothing held in memory.
        seedCache(c.fetchTimeMs);
        configure(server_->BaseUrl() + "/rc");
        ASSERT_TRUE(fetch()) << c.name;
        EXPECT_EQ(FirebaseRemoteConfig::RequestCount(), c.asksServer ? 1 : 0) << c.name;
        FirebaseRemoteConfig::ActivateAsync();
        EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Data, c.asksServer ? "2" : "9") << c.name;
    }
    FirebaseRemoteConfig::ResetForTests();
    seedCache(kStartMs - kHourMs);
    configure(server_->BaseUrl() + "/rc");
    // An expiry of zero asks the server even though the snapshot is just an hour old and would
    // pass with the default.
    ASSERT_TRUE(fetch(std::chrono::milliseconds(0)));
    EXPECT_EQ(FirebaseRemoteConfig::RequestCount(), 1);
}

// The three texts are a value that is not a string, something that is not JSON, and an object
// without fetch_time_ms. Each must be renamed to .corrupt and treated as no cache at all.
TEST_F(RemoteConfigSdk, ADamagedCacheIsSetAsideAndFetchedAgain) {
    for (const char* damage : {"{\"fetch_time_ms\":1,\"entries\":{\"a\":3}}", "not json", "{\"entries\":{}}"}) {
        FirebaseRemoteConfig::ResetForTests();
        // Removes the copy from the previous round, so a match below proves that this round made
        // one. Removing a file that is not there is no error.
        fs::remove(fetched() + ".corrupt");
        writeFile(fetched(), damage);
        writeFile(active(), damage);
        configure(server_->BaseUrl() + "/rc");
        // This read makes the client load its files, which is when the damaged ones are set aside.
        // No defaults are set, so the source is StaticValue.
        EXPECT_EQ(FirebaseRemoteConfig::GetValue("inter_ads_cd").Source, ConfigValueSource::StaticValue);
        EXPECT_EQ(readFile(fetched() + ".corrupt"), damage);
        EXPECT_EQ(readFile(active() + ".corrupt"), damage);
        ASSERT_TRUE(fetch()) << damage;
        EXPECT_EQ(FirebaseRemoteConfig::RequestCount(), 1);
    }
}

// Covers outcomes that come from the settings instead of the server. The JSON goes through
// SimConfig::Parse, so the words for result are tested together with their effect.
TEST_F(RemoteConfigSdk, SimulatedOutcomesAndOfflineValues) {
    SimConfig none;
    SimConfig::Install(none);
    EXPECT_FALSE(fetch());
    EXPECT_EQ(FirebaseRemoteConfig::Info().LastFetchFailureReason, FetchFailureReason::Error);

    struct Case {
        const char* json;
        FetchStatus status;
        FetchFailureReason reason;
    };
    const Case cases[] = {
        {R"({"remote_config":{"values":{"a":"1"},"fetch_delay_ms":500}})", FetchStatus::Success,
         FetchFailureReason::Unknown},
        {R"({"remote_config":{"values":{"a":"1"},"result":"throttled"}})", FetchStatus::Failure,
         FetchFailureReason::Throttled},
        {R"({"remote_config":{"result":"error"}})", FetchStatus::Failure, FetchFailureReason::Error},
        {R"({"remote_config":{"result":"pending"}})", FetchStatus::Pending, FetchFailureReason::Unknown},
    };
    for (const auto& c : cases) {
        FirebaseRemoteConfig::ResetForTests();
        SimConfig::Install(SimConfig::Parse(c.json));
        const double started = Kinet::Time::unscaledTimeAsDouble();
        // The returned value is ignored because some cases are meant to fail; Info is compared
        // instead. Even the pending case has to complete its task, as fetch expects that.
        fetch();
        EXPECT_EQ(FirebaseRemoteConfig::Info().LastFetchStatus, c.status) << c.json;
        EXPECT_EQ(FirebaseRemoteConfig::Info().LastFetchFailureReason, c.reason) << c.json;
        if (c.status == FetchStatus::Success) {
            // fetch_delay_ms of 500 must pass in host time, that is at least 0.5 seconds on the
            // unscaled clock.
            EXPECT_GE(Kinet::Time::unscaledTimeAsDouble() - started, 0.5);
            FirebaseRemoteConfig::ActivateAsync();
            EXPECT_EQ(FirebaseRemoteConfig::GetValue("a").Data, "1");
        }
    }
    EXPECT_EQ(FirebaseRemoteConfig::RequestCount(), 0);
}

// Calls the parser directly, without a server. Unknown top-level keys are ignored and an empty
// value is fine, but an empty key, a null value or an array in place of entries is refused.
TEST(RemoteConfigEntries, RepliesWithinTheLimitsParse) {
    std::string why;
    const auto ok = ParseRemoteConfigEntries(R"({"entries":{"k":""},"other":1})", why);
    ASSERT_TRUE(ok) << why;
    EXPECT_EQ(ok->entries.at("k"), "");
    // The limit is inclusive: a value of exactly kMaxValueBytes parses, and one more byte makes it
    // fail.
    const std::string big(RemoteConfigLimits::kMaxValueBytes, 'v');
    EXPECT_TRUE(ParseRemoteConfigEntries("{\"entries\":{\"k\":\"" + big + "\"}}", why));
    EXPECT_FALSE(ParseRemoteConfigEntries("{\"entries\":{\"k\":\"" + big + "v\"}}", why));
    EXPECT_FALSE(ParseRemoteConfigEntries(R"({"entries":[]})", why));
    EXPECT_FALSE(ParseRemoteConfigEntries(R"({"entries":{"":"x"}})", why));
    EXPECT_FALSE(ParseRemoteConfigEntries(R"({"entries":{"k":null}})", why));
}

}  // namespace
