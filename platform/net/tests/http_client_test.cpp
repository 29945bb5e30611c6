/*
 * Tests HttpClient against TLS servers on loopback. The slow key material is made once per suite,
 * while each test gets its own folder, trust files and running server with a fixed set of routes.
 * Most tests start from options(), which trusts that server's CA, change one setting or pick an
 * awkward route, and check the resulting HttpError or body. A derived fixture also boots the host,
 * to check on which thread the coroutine form of Get resumes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "kinet/data_folder_testing.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/net/http_client.h"
#include "kinet/threads.h"
#include "testing/tls_server.h"

using namespace Kinet::Net;
using Kinet::Net::Testing::MakeThrowawayCa;
using Kinet::Net::Testing::TlsMaterial;
using Kinet::Net::Testing::TlsServer;

namespace {


// One CA and a server for 127.0.0.1 per test suite: making keys is the slow part.
class HttpClientTest : public ::testing::Test {
protected:
    // Both certificates name the same address, so a failure with the other trust file comes from
    // the issuer and not from the host name. The derived fixture's suite runs this again, after
    // the earlier suite has deleted its material, so the pointers are simply set anew.
    static void SetUpTestSuite() {
        material_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}));
        other_ = new TlsMaterial(MakeThrowawayCa({"127.0.0.1"}));
    }
    static void TearDownTestSuite() {
        delete material_;
        delete other_;
    }
    void SetUp() override {
        caFile_ = folder_ / "ca.pem";
        otherCaFile_ = folder_ / "other-ca.pem";
        TlsServer::WriteCaFile(*material_, caFile_);
        TlsServer::WriteCaFile(*other_, otherCaFile_);
        server_ = std::make_unique<TlsServer>(*material_);
        auto& http = server_->Http();
        // Echoes the decoded value, so a test can see whether the client's escaping survived the
        // trip.
        http.Get("/ok", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content("v=" + req.get_param_value("v"), "text/plain");
        });
        http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(2 * 1024 * 1024, 'x'), "application/octet-stream");
        });
        // Two MiB of one character shrink to a few KiB, so only a limit on the decoded size
        // catches this reply; counting received bytes would let it through.
        http.Get("/bomb", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Kinet::Net::Testing::Gzip(std::string(2 * 1024 * 1024, '0')), "application/octet-stream");
        });
        http.Get("/small-gzip", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Content-Encoding", "gzip");
            res.set_content(Kinet::Net::Testing::Gzip(std::string(1000, '0')), "application/octet-stream");
        });
        // The port is read when the request arrives: it is not yet known while the routes are
        // being registered, before Start().
        http.Get("/to-http", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("http://127.0.0.1:" + std::to_string(server_->Port()) + "/ok");
        });
        http.Get("/to-ok", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/ok?v=r"); });
        http.Get("/loop", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/loop"); });
        http.Get("/drip", [](const httplib::Request&, httplib::Response& res) {
            // `offset` is the number of bytes sent so far: one byte goes out per second, and at
            // offset 4 done() ends the chunked reply.
            res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
                if (offset >= 4) {
                    sink.done();
                    return true;
                }
                std::this_thread::sleep_for(std::chrono::seconds(1));
                return sink.write("x", 1);
            });
        });
        server_->Start();
    }
    // The handlers capture the fixture, so serving has to end before its members are destroyed.
    void TearDown() override { server_->Stop(); }

    HttpRequestOptions options() const {
        HttpRequestOptions o;
        o.caFile = caFile_;
        o.totalTimeout = std::chrono::milliseconds(3000);
        return o;
    }
    std::string url(const std::string& path) const { return server_->BaseUrl() + path; }

    static TlsMaterial* material_;
    static TlsMaterial* other_;
    Kinet::Testing::DataFolder folder_{"zorrin-net"};
    std::string caFile_, otherCaFile_;
    std::unique_ptr<TlsServer> server_;
};

TlsMaterial* HttpClientTest::material_ = nullptr;
TlsMaterial* HttpClientTest::other_ = nullptr;

TEST_F(HttpClientTest, QueryValuesArriveIntactAndTheBodyIsReturned) {
    const auto response = HttpClient::GetBlocking(url("/ok"), {{"v", "1.0 beta&x=+%"}}, options());
    ASSERT_TRUE(response.Ok()) << response.message;
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.body, "v=1.0 beta&x=+%");
    EXPECT_EQ(response.contentType, "text/plain");
}

// Each row differs from a working request in one respect and names the error it must give. The
// body must be empty as well, so a reply cut off at the limit does not hand over the part already
// received.
TEST_F(HttpClientTest, HostileOrUntrustedAnswersFail) {
    struct Case {
        const char* name;
        std::string url;
        HttpRequestOptions options;
        HttpError error;
    };
    auto withRedirects = options();
    // Redirects are allowed in these rows, so the http target is refused for its scheme and not
    // for being a redirect, while the loop fails by using up its three hops.
    withRedirects.maxRedirects = 3;
    auto otherCa = options();
    otherCa.caFile = otherCaFile_;
    auto systemStore = options();
    // With no trust file the client falls back on the system's store, which does not hold a CA
    // made moments ago.
    systemStore.caFile.clear();
    const Case cases[] = {
        {"plain http", "http://127.0.0.1:" + std::to_string(server_->Port()) + "/ok", options(), HttpError::InvalidUrl},
        {"not a URL", "127.0.0.1/ok", options(), HttpError::InvalidUrl},
        {"another CA", url("/ok"), otherCa, HttpError::Tls},
        {"system store only", url("/ok"), systemStore, HttpError::Tls},
        {"2 MiB body", url("/big"), options(), HttpError::TooLarge},
        {"gzip past 1 MiB", url("/bomb"), options(), HttpError::TooLarge},
        {"redirect to http", url("/to-http"), withRedirects, HttpError::Redirect},
        {"redirect loop", url("/loop"), withRedirects, HttpError::Redirect},
    };
    for (const auto& c : cases) {
        const auto response = HttpClient::GetBlocking(c.url, {}, c.options);
        EXPECT_EQ(response.error, c.error) << c.name << ": " << response.message;
        EXPECT_TRUE(response.body.empty()) << c.name;
    }
}

// The certificate names only other.example but the server is reached as 127.0.0.1. Its own CA is
// trusted below, so the chain verifies and the name check alone must fail.
TEST_F(HttpClientTest, AnotherHostNameFailsVerification) {
    const TlsMaterial material = MakeThrowawayCa({}, {"other.example"});
    TlsServer named(material);
    named.Http().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("x", "text/plain"); });
    named.Start();
    auto o = options();
    o.caFile = folder_ / "named-ca.pem";
    TlsServer::WriteCaFile(material, o.caFile);
    const auto response = HttpClient::GetBlocking(named.BaseUrl() + "/ok", {}, o);
    EXPECT_EQ(response.error, HttpError::Tls) << response.message;
}

// Redirects are off unless maxRedirects is set. The 302 itself then counts as a successful answer,
// so callers have to look at `status` and not just Ok(). When followed, the query in the Location
// header must reach the target: "/ok?v=r" answers "v=r".
TEST_F(HttpClientTest, RedirectsAreFollowedOnlyWhenAskedFor) {
    auto none = options();
    const auto stopped = HttpClient::GetBlocking(url("/to-ok"), {}, none);
    ASSERT_TRUE(stopped.Ok());
    EXPECT_EQ(stopped.status, 302);
    auto some = options();
    some.maxRedirects = 3;
    const auto followed = HttpClient::GetBlocking(url("/to-ok"), {}, some);
    ASSERT_TRUE(followed.Ok()) << followed.message;
    EXPECT_EQ(followed.body, "v=r");
}

// Counterpart of the /bomb case: a compressed reply under the limit must arrive decoded, all 1000
// characters of it.
TEST_F(HttpClientTest, DecodedBodiesWithinTheLimitPass) {
    const auto response = HttpClient::GetBlocking(url("/small-gzip"), {}, options());
    ASSERT_TRUE(response.Ok()) << response.message;
    EXPECT_EQ(response.body, std::string(1000, '0'));
}

TEST_F(HttpClientTest, ASilentServerTimesOut) {
    Kinet::Net::Testing::SilentServer silent;
    auto o = options();
    // Overrides the fixture's 3000 ms. The bound of three seconds below leaves room for a slow
    // machine, yet a client that ignored this setting and waited the fixture's time would miss it.
    o.totalTimeout = std::chrono::milliseconds(300);
    const auto started = std::chrono::steady_clock::now();
    const auto response = HttpClient::GetBlocking("https://127.0.0.1:" + std::to_string(silent.Port()) + "/", {}, o);
    EXPECT_EQ(response.error, HttpError::Timeout) << response.message;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));
}

TEST_F(HttpClientTest, ADrippingServerIsAbandonedBelowTheLowSpeedLimit) {
    auto o = options();
    o.lowSpeedTime = std::chrono::seconds(1);
    const auto response = HttpClient::GetBlocking(url("/drip"), {}, o);
    EXPECT_EQ(response.error, HttpError::Timeout) << response.message;
}

// The host is put in lower case, the port and path stay, and everything from the "?" on goes, the
// fragment included.
TEST_F(HttpClientTest, LoggableUrlsCarryNoQuery) {
    EXPECT_EQ(HttpClient::LoggableUrl("https://Host.example:8443/rc?app_id=a&instance=secret#f"),
              "https://host.example:8443/rc");
}

// The URL and options are taken by value because the coroutine can outlive the caller's
// temporaries. `out` and `on` are references, so the caller must keep both alive until the
// coroutine has finished.
Kinet::FireAndForget fetchInto(std::string u, HttpRequestOptions o, std::optional<HttpResponse>& out,
                               std::thread::id& on) {
    HttpClient::Query query{{std::string("v"), std::string("a b")}};
    auto response = co_await HttpClient::Get(std::move(u), std::move(query), std::move(o));
    // Stored before `out`, since the waiting test takes a filled `out` as the sign that everything
    // is done.
    on = std::this_thread::get_id();
    out = std::move(response);
}

class HttpClientHostTest : public HttpClientTest {
protected:
    // The reset comes before Boot so that no host state from an earlier test carries over.
    void SetUp() override {
        HttpClientTest::SetUp();
        Kinet::Host::ResetForTests();
        Kinet::Host::Boot({});
    }
    // Undoes SetUp in reverse: the host is reset while the server is still up, and only then does
    // the server stop.
    void TearDown() override {
        Kinet::Host::ResetForTests();
        HttpClientTest::TearDown();
    }
};

TEST_F(HttpClientHostTest, GetResumesOnTheMainThreadWithinASettledFrame) {
    const auto mainThread = std::this_thread::get_id();
    std::optional<HttpResponse> got;
    std::thread::id resumedOn;
    fetchInto(url("/ok"), options(), got, resumedOn);
    // `got` may still be empty when fetchInto returns, so the host has to run until the coroutine
    // has resumed and filled it.
    EXPECT_TRUE(Kinet::Host::RunUntilSettled([&] { return got.has_value(); }, 2));
    // Stops the test here when no answer came, as the next line dereferences `got`.
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, "v=a b");
    EXPECT_EQ(resumedOn, mainThread);
}

}  // namespace
