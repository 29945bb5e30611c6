// The configuration refresh against a TLS server on 127.0.0.1 whose CA is made at test
// start: the cache file is only ever a whole checked reply or the previous file.
#include <fstream>
#include <optional>
#include <sstream>

#include "kinet/filesystem.h"
#include "kinet/net/http_client.h"
#include "kinet/threads.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/tests/mediation_test_support.h"
#include "mediation/engine/refresh.h"
#include "mediation/sim/sim_plugin.h"
#include "testing/tls_server.h"

namespace {

using namespace Vendrix;
using Core::ConfigRefresh;
using Kinet::Net::Testing::MakeThrowawayCa;
using Kinet::Net::Testing::SilentServer;
using Kinet::Net::Testing::TlsMaterial;
using Kinet::Net::Testing::TlsServer;

// Uses the default configuration shipped with the assets as a valid reply. If the file cannot be
// opened the result is an empty string, which the refresh rejects as a reply without content.
std::string DefaultReply() {
    std::ifstream in(std::filesystem::path(Kinet::Application::AssetsPath()) / "Resources" /
                     "mediation_default_controller_android.json");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RefreshTest : public MediationTest::Fixture {
protected:
    // The certificates are made once for the whole suite and shared by its tests. The second set
    // comes from a CA that did not sign the server's certificate, and the names given for the
    // first do not include localhost; two failure cases depend on this.
    static void SetUpTestSuite() {
        material_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}, {"localhost.invalid"}));
        other_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete other_;
    }
    void SetUp() override {
        Fixture::SetUp();
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::Android);
        Kinet::Java::Bridge::Reset();
        Plugins::AppInfo::ResetForTests();
        // The model contains spaces and an ampersand on purpose. If the query were not escaped,
        // the server would read the value back cut off at the ampersand.
        sim = Zorrin::MediationSim::SimPlugin::Install(
            Zorrin::MediationSim::Scenario::Parse(R"({"device":{"device_model":"Pixel 7 & Co","device_brand":"Zorrin"}})"),
            Path("sim"));
        ConfigRefresh::ResetForTests();
        // Sent as app_id in the request and also compared with the app_id of the reply: the row
        // with app 99 fails because of this value.
        Core::Mediation::Instance().AppId = "10231";
        caFile_ = Path("ca.pem");
        otherCaFile_ = Path("other.pem");
        TlsServer::WriteCaFile(*material_, caFile_);
        TlsServer::WriteCaFile(*other_, otherCaFile_);
        server_ = std::make_unique<TlsServer>(*material_);
        // The handler reads the reply field when a request comes in, so a test can set another
        // answer before each refresh without restarting the server.
        server_->Http().Get("/Api/getConfigList", [this](const httplib::Request& req, httplib::Response& res) {
            {
                std::lock_guard lock(queryMutex_);
                model_ = req.get_param_value("ad_app_model");
                appId_ = req.get_param_value("app_id");
            }
            if (reply.status != 200) res.status = reply.status;
            if (!reply.location.empty()) res.set_header("Location", reply.location);
            res.set_content(reply.body, "application/json");
        });
        server_->Start();
        // Gives the cache a known content, so a failed refresh can be seen to have left it alone.
        std::ofstream(Core::Mediation::CacheFilePath()) << "previous";
    }
    void TearDown() override {
        // The server goes first because its handler uses members of this fixture.
        server_.reset();
        // Cleared here as well, so a test that ends early cannot leave its fault active for the
        // next one.
        Kinet::FileSystem::SetFaultHook(nullptr);
        ConfigRefresh::ResetForTests();
        if (sim) sim->Uninstall();
        Kinet::Java::Bridge::Reset();
        Plugins::AppInfo::ResetForTests();
        Fixture::TearDown();
    }
    // The failure text, or "" on success.
    std::string Refresh(const std::string& url, const std::string& ca, int timeoutMs = 10000) {
        Core::RefreshEndpoint endpoint;
        endpoint.url = url;
        endpoint.caFile = ca;
        // One value serves for both limits, so a stalled server fails after the given time
        // whichever phase it stalls in.
        endpoint.connectTimeout = std::chrono::milliseconds(timeoutMs);
        endpoint.totalTimeout = std::chrono::milliseconds(timeoutMs);
        ConfigRefresh::SetEndpoint(endpoint);
        auto task = ConfigRefresh::RefreshControllerFromServer();
        // Keeps the host running until the task has completed, since the test thread has to drive
        // the work that finishes it.
        EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return task.IsCompleted(); }, 100000));
        // Checked after success and failure alike: a flag left set would make the refresh look as
        // if it were still running.
        EXPECT_FALSE(ConfigRefresh::Refreshing());
        if (!task.IsFaulted()) return "";
        try {
            // The reason is stored in the task as an exception, and rethrowing it is the way to
            // reach its text.
            std::rethrow_exception(task.Exception());
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    // Reads the file from disk anew on each call. A missing file gives an empty string, which
    // differs from "previous" and so fails the checks.
    std::string Cache() const {
        std::ifstream in(Core::Mediation::CacheFilePath());
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string Url() const { return server_->BaseUrl() + "/Api/getConfigList"; }

    // What the server answers next. The defaults mean status 200 with an empty body and no
    // redirect.
    struct Reply {
        int status = 200;
        std::string body;
        std::string location;
    } reply;
    static inline TlsMaterial* material_ = nullptr;
    static inline TlsMaterial* other_ = nullptr;
    std::unique_ptr<TlsServer> server_;
    std::shared_ptr<Zorrin::MediationSim::SimPlugin> sim;
    std::string caFile_;
    std::string otherCaFile_;
    // Guards model_ and appId_, which the handler writes while serving a request and the test
    // reads afterwards.
    std::mutex queryMutex_;
    std::string model_;
    std::string appId_;
};

TEST_F(RefreshTest, AnOkReplyIsCachedWholeAndTheServerReadsEveryValueBack) {
    reply.body = DefaultReply();
    EXPECT_EQ(Refresh(Url(), caFile_), "");
    std::string oneLine;
    // The cache holds the reply without its line breaks, so the expected text is built the same
    // way. Every other character must match.
    for (char c : reply.body) {
        if (c != '\n' && c != '\r') oneLine += c;
    }
    EXPECT_EQ(Cache(), oneLine);
    std::lock_guard lock(queryMutex_);
    EXPECT_EQ(model_, "Pixel 7 & Co");
    EXPECT_EQ(appId_, "10231");
    EXPECT_GT(ConfigRefresh::LastRefreshTime(), 0);
}

TEST_F(RefreshTest, AWriteCutByAFaultKeepsThePreviousFile) {
    reply.body = DefaultReply();
    // Only the write step is cut, and the other file steps go ahead. The old content must survive
    // a write that stops part of the way.
    Kinet::FileSystem::SetFaultHook([](const Kinet::FileOp& op) {
        return op.step == Kinet::FileStep::Write ? Kinet::FaultAction::Cut : Kinet::FaultAction::Proceed;
    });
    EXPECT_NE(Refresh(Url(), caFile_), "");
    Kinet::FileSystem::SetFaultHook(nullptr);
    EXPECT_EQ(Cache(), "previous");
    // The download itself succeeded, but the time is recorded only for a completed refresh, so it
    // stays at 0.
    EXPECT_EQ(ConfigRefresh::LastRefreshTime(), 0);
}

struct FailCase {
    const char* name;
    int status;
    std::string body;
    std::string location;
    const char* reason;  // the start of the failure text
};

TEST_F(RefreshTest, HostileRepliesFailWithAReasonAndLeaveTheCache) {
    // 70 nested arrays are well-formed JSON, so the parse failure expected for them comes from the
    // depth and not from the syntax.
    std::string deep(70, '[');
    deep += std::string(70, ']');
    // The large body is 1,048,577 bytes, one more than 1 MiB. The row with status 302 leaves its
    // reason empty, so it requires a failure but no particular text.
    const FailCase cases[] = {
        {"fail", 200, R"({"status":"fail","errno":7})", "", "Error happened!errno:7"},
        {"empty", 200, "", "", "Response content is null"},
        {"over 1 MiB", 200, std::string(1024 * 1024 + 1, ' '), "", "TooLarge"},
        {"500", 500, "{}", "", "HTTP status 500"},
        {"302", 302, "", "https://127.0.0.1:1/x", ""},
        {"not JSON", 200, "<html>", "", "Response parse failed!"},
        {"deep nesting", 200, deep, "", "Response parse failed!"},
        {"another app", 200, R"({"status":"ok","data":{"app_id":"99","controller":[{"app_placement_id":"1"}]}})", "",
         "Response data invalid"},
        {"no data", 200, R"({"status":"ok"})", "", "Response data invalid"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces all three fields, so the Location of the 302 row does not carry over to the
        // next.
        reply = {c.status, c.body, c.location};
        const auto reason = Refresh(Url(), caFile_);
        // Needed beside the prefix check: an empty expected reason matches any text, even the
        // empty one that means success.
        EXPECT_NE(reason, "");
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(Cache(), "previous");
    }
}

TEST_F(RefreshTest, UnverifiedOrPlainOrSilentServersFail) {
    reply.body = DefaultReply();
    SilentServer silent;
    // Each row breaks one condition of the connection: the CA the client trusts, the host name,
    // the scheme, or a server that answers. The reply itself is valid, so a failure can come only
    // from the connection. The stalled row uses 1000 ms to keep the wait short.
    const struct {
        const char* name;
        std::string url;
        std::string ca;
        int timeoutMs;
        const char* reason;
    } cases[] = {
        {"another CA", Url(), otherCaFile_, 10000, "Tls"},
        {"another host name", "https://localhost:" + std::to_string(server_->Port()) + "/Api/getConfigList", caFile_, 10000, ""},
        {"http", "http://127.0.0.1:" + std::to_string(server_->Port()) + "/Api/getConfigList", caFile_, 10000, "InvalidUrl"},
        {"stalled", "https://127.0.0.1:" + std::to_string(silent.Port()) + "/Api/getConfigList", caFile_, 1000, "Timeout"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reason = Refresh(c.url, c.ca, c.timeoutMs);
        EXPECT_NE(reason, "");
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << reason;
        EXPECT_EQ(Cache(), "previous");
    }
}

// Needs no server or files, so it runs without the fixture and resets the shared refresh time
// itself at both ends.
TEST(ShouldRefreshTest, ThirtyMinutesAfterTheLastSuccess) {
    ConfigRefresh::ResetForTests();
    ConfigRefresh::SetLastRefreshTimeForTests(1'000'000);
    EXPECT_FALSE(ConfigRefresh::ShouldRefresh(1'000'000 + ConfigRefresh::IntervalTime - 1));
    // The interval must be exceeded, not just reached: exactly IntervalTime after the last success
    // gives false, and one unit more gives true.
    EXPECT_FALSE(ConfigRefresh::ShouldRefresh(1'000'000 + ConfigRefresh::IntervalTime));
    EXPECT_TRUE(ConfigRefresh::ShouldRefresh(1'000'000 + ConfigRefresh::IntervalTime + 1));
    ConfigRefresh::ResetForTests();
}

}  // namespace
