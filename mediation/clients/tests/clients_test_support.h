/*
 * Lets the ad clients run without a native plugin and makes what they ask of it readable as text.
 * While Init sets a client up, the client gets its bridge from the factory installed by
 * Fixture::SetUp, and every bridge from that factory appends to the factory's one log, so the
 * order of calls across several clients can be read from a single vector. Revenue events arrive by
 * a separate path, through a seam that fills the fixture's own list. EditorFixture builds on the
 * same set-up but removes the factory, so its clients get simulated bridges and the log stays out
 * of play.
 */
#pragma once
// Ad clients over a recording bridge: a factory installed in place of the runtime's that
// hands every client a bridge writing each call into one log, the facade's revenue
// event recorded, and small request records.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kinet/java_interop.h"
#include "mediation/clients/ad_clients.h"
#include "mediation/clients/editor_ads.h"
#include "mediation/clients/mediated_ads.h"
#include "mediation/clients/platform_clients.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/tests/mediation_test_support.h"

namespace ClientsTest {

using namespace Vendrix;
using Api::Model::AdFormat;
using Api::Model::AdPosition;
using Api::Model::Platform;

class RecordingBridge final : public Core::Styles::IAdClientBridge {
public:
    // The log is borrowed, not owned: the vector has to outlive every call made through this
    // bridge.
    explicit RecordingBridge(std::vector<std::string>* log) : log_(log) {}
    // The flags are the bridge's canned answers. A test may flip them between calls, except that
    // created must be decided before the client is built if the client is to see it from the
    // start.
    bool created = true;
    bool throwOnLoad = false;
    bool throwOnShow = false;
    bool ready = true;
    bool intercept = false;

    bool AdClientCreated() const override { return created; }
    // Every bridge gives the same id, so tests tell bridges apart by their place in the factory's
    // list.
    std::int64_t UniqueId() const override { return 0; }
    void OnInit(std::shared_ptr<Core::Styles::ImmutableConf>) override { Add("OnInit"); }
    void LoadAd(const std::string& u, std::shared_ptr<Core::AdSize> s, AdPosition p) override {
        // The throw comes before Add, so a refused load leaves no trace in the log. The size is
        // read without a null check, so this overload needs one.
        if (throwOnLoad) throw Kinet::Java::JavaException("java.lang.IllegalStateException: busy");
        Add("LoadAd " + u + " " + std::to_string(s->Width) + "x" + std::to_string(s->Height) + " " +
            std::to_string(static_cast<int>(p)));
    }
    void LoadAd(const std::string& u) override {
        if (throwOnLoad) throw Kinet::Java::JavaException("java.lang.IllegalStateException: busy");
        Add("LoadAd " + u);
    }
    void SetExtraParameter(const std::string& u, const std::string& k, const std::string& v) override {
        Add("SetExtraParameter " + u + " " + k + "=" + v);
    }
    // Queries are not logged, so a test can compare the whole log without caring how often a
    // client polls.
    bool IsReady(const std::string&) override { return ready; }
    void Show(const std::string& u) override {
        if (throwOnShow) throw Kinet::Java::JavaException("java.lang.IllegalStateException: no activity");
        Add("Show " + u);
    }
    void Hide(const std::string& u) override { Add("Hide " + u); }
    void Destroy(const std::string& u) override { Add("Destroy " + u); }
    bool IsDestroyed() const override { return false; }
    void NotifyWin(const std::string& u) override { Add("NotifyWin " + u); }
    void NotifyLoss(const std::string& u) override { Add("NotifyLoss " + u); }
    void SetInterceptAdCreativeRequest(const std::string& u, bool i) override {
        // One flag serves all units: setting it for one unit id changes the answer given for every
        // other id on this bridge.
        intercept = i;
        Add("SetIntercept " + u);
    }
    bool IsInterceptAdCreativeRequest(const std::string&) override { return intercept; }
    void NotifyLoadAdCreative(const std::string& u) override { Add("NotifyLoadAdCreative " + u); }
    void NotifyNotLoadAdCreative(const std::string& u) override { Add("NotifyNotLoadAdCreative " + u); }

private:
    void Add(const std::string& s) { log_->push_back(s); }
    std::vector<std::string>* log_;
};

class RecordingFactory final : public Plugins::INativeClientFactory {
public:
    Core::Utils::Target Target() const override { return Core::Utils::Target::Android; }
    std::vector<std::shared_ptr<Terravel::IO::ILogAdapter>> BuildLogAdapters(const std::string&, const std::string&) override {
        return {};
    }
    // The mirror is built from the value device has at this moment. Left unset, it passes on an
    // empty optional.
    std::shared_ptr<Plugins::IDeviceMirror> BuildDeviceMirror() override {
        return std::make_shared<Plugins::Android::DeviceMirror>(device);
    }
    std::shared_ptr<Plugins::CommandBridge> BuildCommandBridge() override { return nullptr; }
    std::shared_ptr<Plugins::IPluginManager> BuildPluginManager() override { return nullptr; }
    std::shared_ptr<Plugins::IPlatformInitializer> BuildPlatformInitializer() override { return nullptr; }
    // The client argument is dropped, so a recording bridge never calls back. Tests raise the
    // callbacks themselves by calling the client, as with OnAdClosed.
    std::shared_ptr<Core::Styles::IAdClientBridge> BuildAdClientBridge(std::shared_ptr<Core::Styles::IBridgedClient>) override {
        auto bridge = std::make_shared<RecordingBridge>(&log);
        // The answer is copied here: set createAnswer before Init, and change a bridge that
        // already exists through the bridges list.
        bridge->created = createAnswer;
        bridges.push_back(bridge);
        return bridge;
    }
    std::vector<std::string> log;
    std::vector<std::shared_ptr<RecordingBridge>> bridges;
    bool createAnswer = true;
    std::optional<std::string> device;
};

// A flat copy of one revenue event. Of the extra parameters it keeps only whether there were any.
struct Revenue {
    std::string unitId;
    AdFormat format;
    Platform platform;
    std::int64_t micros;
    std::string currency;
    bool extras;
};

class Fixture : public MediationTest::Fixture {
protected:
    void SetUp() override {
        // The base set-up goes first, so the platform and the editor flag set below are the ones
        // the test body sees.
        MediationTest::Fixture::SetUp();
        Kinet::Application::SetIsEditor(false);
        // A player without the plugin: the recording factory stands in for it.
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::LinuxPlayer);
        factory = std::make_shared<RecordingFactory>();
        Plugins::NativeClients::SetFactory(factory);
        // The callback holds a pointer to this fixture and is stored globally, so TearDown has to
        // remove it before the fixture dies. It also reads the value unchecked, so an event must
        // carry one.
        Core::Styles::AdRevenueSeam::Set([this](const std::string& unit, AdFormat f, Platform p, Core::Styles::AdValuePtr v,
                                               Core::Styles::ExtraParamsPtr e) {
            revenues.push_back({unit, f, p, v->Value, v->CurrencyCode, e != nullptr});
        });
    }
    // All of this is process-wide state that would leak into the next test. The base is taken down
    // last, mirroring SetUp, and the editor flag is cleared here because EditorFixture turns it
    // on.
    void TearDown() override {
        Core::Styles::AdRevenueSeam::Set(nullptr);
        Plugins::NativeClients::SetFactory(nullptr);
        Platforms::PlatformExtension::ResetForTests();
        Platforms::Applovin::ApplovinPlatformClient::ResetForTests();
        Platforms::PlatformClientEditor::ResetForTests();
        Plugins::AppInfo::ResetForTests();
        Kinet::Application::SetIsEditor(false);
        MediationTest::Fixture::TearDown();
    }

    // The result is ready to load and show. With the recording factory in place, "OnInit" is
    // already in the log when this returns, so whole-log comparisons must expect it or clear the
    // log first.
    template <typename C>
    std::shared_ptr<C> Init(AdFormat format, Platform platform) {
        auto client = std::make_shared<C>();
        client->OnInit(std::make_shared<Core::Styles::ImmutableConf>(format, platform));
        return client;
    }

    static Core::Model::PlatformMedium Medium(Platform platform, std::string unit, float ecpm) {
        Core::Model::PlatformMedium m;
        m.platform_id = static_cast<int>(platform);
        m.placement_id = std::move(unit);
        m.extra_data.ecpm = ecpm;
        return m;
    }
    // An empty reqUnit means the requested unit is the medium's own. Pass one only when the two
    // ids should differ.
    std::shared_ptr<Core::Model::AdParameter> Param(Platform platform, const std::string& unit, float ecpm,
                                                    std::string reqUnit = "") {
        return std::make_shared<Core::Model::AdParameter>(nullptr, Medium(platform, unit, ecpm), reqUnit.empty() ? unit : reqUnit);
    }
    std::shared_ptr<Core::Model::RequestParameter> Request(AdFormat format) {
        return std::make_shared<Core::Model::RequestParameter>(format, std::string("scene"), "p1",
                                                               Core::Mediation::Instance().MediationApiImplInstance);
    }

    std::shared_ptr<RecordingFactory> factory;
    std::vector<Revenue> revenues;
};

// A unit request as the loaded ads see it.
class FakeRequest final : public Core::Styles::IRequest {
public:
    FakeRequest(std::shared_ptr<Core::Model::RequestParameter> r, std::shared_ptr<Core::Model::AdParameter> a)
        : req_(std::move(r)), ad_(std::move(a)) {}
    const std::shared_ptr<Core::Model::RequestParameter>& ReqParam() const override { return req_; }
    const std::shared_ptr<Core::Model::AdParameter>& AdParam() const override { return ad_; }
    // Starting and stopping do nothing and the state never changes, so an ad built on this request
    // always sees it as live and unfinished.
    void Start() override {}
    void Stop() override {}
    bool IsCanceled() const override { return false; }
    bool IsFinished() const override { return false; }
    // Null because the tests hand the client to the ad's constructor themselves.
    std::shared_ptr<Core::Styles::IAdClient> GetProxyClient() override { return nullptr; }

private:
    std::shared_ptr<Core::Model::RequestParameter> req_;
    std::shared_ptr<Core::Model::AdParameter> ad_;
};

// A waiting request of a shared client.
class LoadRecorder final : public Core::Styles::ILoadCallback {
public:
    // The name prefixes each entry, so several recorders can share one borrowed log and still be
    // told apart.
    explicit LoadRecorder(std::vector<std::string>* log, std::string name) : log_(log), name_(std::move(name)) {}
    void OnLoadSuccess(Core::Styles::PluginAdPtr ad) override {
        // Kept so a test can inspect the ad that arrived. A later failure leaves the previous one
        // in place.
        last = ad;
        log_->push_back(name_ + " loaded");
    }
    void OnLoadFailed(Core::Styles::ErrorPtr e) override {
        // A missing message is written as empty, so such an entry ends in a space after the code.
        log_->push_back(name_ + " failed " + std::to_string(e->GetCode()) + " " + e->GetMessage().value_or(""));
    }
    Core::Styles::PluginAdPtr last;

private:
    std::vector<std::string>* log_;
    std::string name_;
};

// Simulated test ads: the editor's bridges stand behind every client.
class EditorFixture : public Fixture {
protected:
    void SetUp() override {
        Fixture::SetUp();
        Kinet::Application::SetPlatform(Kinet::RuntimePlatform::LinuxEditor);
        Kinet::Application::SetIsEditor(true);
        // This undoes the base set-up, which installed the recording factory. Clients must be
        // created after this line to get editor bridges.
        Plugins::NativeClients::SetFactory(nullptr);
    }
    // A client whose editor bridge knows `unit` (none when empty).
    template <typename C>
    std::shared_ptr<C> Client(AdFormat format, Platform platform, const std::string& unit, float ecpm) {
        auto client = Init<C>(format, platform);
        auto editor = std::dynamic_pointer_cast<Core::Styles::Editor::BaseEditorAdClientBridge>(client->Bridge());
        // A failed expectation does not leave the function, so the check below still has to guard
        // against null. The request and parameter passed on are temporaries that last only for
        // that statement.
        EXPECT_TRUE(editor);
        if (editor && !unit.empty()) editor->ConfigParams(*Request(format), *Param(platform, unit, ecpm));
        return client;
    }
};

}  // namespace ClientsTest
