#pragma once
// The analytics package's SDK services: the shared base with its readiness queues and
// the sensitivity drop, the Firebase Analytics service and the Facebook app-events
// service with its one readiness gate, FacebookUtils.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "framework/logger.h"
#include "framework/package.h"
#include "kinet/event.h"
#include "kinet/task.h"

namespace Kordane::Analysis::Module {
class AnalysisModule;
}

namespace Kordane::Analysis::Service {

using EventPtr = std::shared_ptr<const EventInfo>;
using PropertyPtr = std::shared_ptr<const PropertyInfo>;
using PlatformKind = Platform;

// What the package expects of an SDK service.
class IAnalysisService : public virtual GS::IService {
public:
    using CampaignEvent = Kinet::Event<PlatformKind, const std::string&>;

    virtual std::string AnalysisName() const = 0;
    virtual PlatformKind Platform() const = 0;
    // The one EventInfo of the event, shared with every other service and handler.
    virtual void OnSendEvent(Module::AnalysisModule& sender, const EventPtr& info) = 0;
    virtual void OnSetUserProperty(Module::AnalysisModule& sender, const PropertyPtr& info) = 0;
    virtual CampaignEvent::Token AddCampaignEvent(CampaignEvent::Handler handler) = 0;
    virtual void RemoveCampaignEvent(CampaignEvent::Token token) = 0;
};

// Queues what arrives before its SDK is ready and releases it (properties first) once
// Initialized; drops sensitive events while privacy is refused, at the moment of sending.
class AnalysisServiceBase : public GS::PackageService<Module::AnalysisModule>,
                            public IAnalysisService,
                            public std::enable_shared_from_this<AnalysisServiceBase> {
public:
    // While Initializing, at most this many wait; the oldest go first.
    static constexpr std::size_t kMaxWaitingEvents = 1000;
    static constexpr std::size_t kMaxWaitingProperties = 200;
    // After the first line about drops on a failed service, one line per this many.
    static constexpr std::uint64_t kDropReportEvery = 1000;

    AnalysisServiceBase(Module::AnalysisModule& module, std::shared_ptr<GS::ILogger> logger)
        : PackageService(module), logger_(std::move(logger)) {}

    void OnSendEvent(Module::AnalysisModule& sender, const EventPtr& info) final;
    void OnSetUserProperty(Module::AnalysisModule& sender, const PropertyPtr& info) final;
    CampaignEvent::Token AddCampaignEvent(CampaignEvent::Handler handler) final {
        return campaignEvent_.Subscribe(std::move(handler));
    }
    void RemoveCampaignEvent(CampaignEvent::Token token) final { campaignEvent_.Unsubscribe(token); }

    // The platform logger, taken when the service is made.
    virtual std::shared_ptr<GS::ILogger> Logger() const { return logger_; }

    std::size_t WaitingEvents() const { return eventWaitQueue_.size(); }
    std::size_t WaitingProperties() const { return propertyWaitQueue_.size(); }
    std::uint64_t DroppedCount() const { return dropped_; }

protected:
    void SetStatus(GS::Status status) override;
    // "|[Analytics]:" + message, when the logger's mask holds the level.
    void Log(std::string_view message, GS::LogLevel level) override;
    bool Logs(GS::LogLevel level) const;

    virtual void OnSendEvent(const std::string& eventName, bool isSensitivity,
                             const std::vector<EventParameter>& parameters) = 0;
    virtual void OnSetUserProperty(const std::string& key, const std::string& value) = 0;
    // Empties the property queue, then the event queue, each through the sending step.
    virtual void OnInitSucceed();
    // Awaits the SDK's gate: Success sets Initialized (releasing the queues), Failure
    // InitializeFailed.
    void StartAfterGate(std::function<Kinet::Task<GS::InitResult>()> gate);

private:
    static Kinet::FireAndForget RunGate(std::weak_ptr<AnalysisServiceBase> weak,
                                        std::function<Kinet::Task<GS::InitResult>()> gate);
    void Send(const EventInfo& info);
    void SetProperty(const PropertyInfo& info);
    void Drop(const char* what, const std::string& name);
    void DropQueues();
    template <typename T>
    void Enqueue(std::deque<T>& queue, const T& item, std::size_t bound, const char* what);

    std::shared_ptr<GS::ILogger> logger_;
    std::deque<EventPtr> eventWaitQueue_;
    std::deque<PropertyPtr> propertyWaitQueue_;
    std::uint64_t dropped_ = 0;
    std::uint64_t droppedAfterFailure_ = 0;  // sends that came after the gate failed
    int overflowWarnedFrame_ = -1;
    CampaignEvent campaignEvent_;
};

class FirebaseService final : public AnalysisServiceBase {
public:
    explicit FirebaseService(Module::AnalysisModule& module);
    std::string AnalysisName() const override { return "FIREBASE"; }
    PlatformKind Platform() const override { return PlatformKind::Firebase; }
    bool Enable() const override;

protected:
    void OnInitializing(Module::AnalysisModule& module) override;
    void OnSendEvent(const std::string& eventName, bool isSensitivity,
                     const std::vector<EventParameter>& parameters) override;
    void OnSetUserProperty(const std::string& key, const std::string& value) override;
};

class FacebookService final : public AnalysisServiceBase {
public:
    explicit FacebookService(Module::AnalysisModule& module);
    std::string AnalysisName() const override { return "FACEBOOK"; }
    PlatformKind Platform() const override { return PlatformKind::Facebook; }
    bool Enable() const override;

protected:
    void OnInitializing(Module::AnalysisModule& module) override;
    void OnSendEvent(const std::string& eventName, bool isSensitivity,
                     const std::vector<EventParameter>& parameters) override;
    // User properties are not sent to Facebook.
    void OnSetUserProperty(const std::string&, const std::string&) override {}
};

// The one readiness gate of the Facebook SDK: initialises it once after the first frame,
// and polls once a second whether it reports itself initialised.
class FacebookUtils : public std::enable_shared_from_this<FacebookUtils> {
public:
    static std::shared_ptr<FacebookUtils> Instance();
    // Every caller gets the result of the one initialisation. Main thread.
    Kinet::Task<GS::InitResult> Initialize();

    float LastCheckTime() const { return lastCheckTime_; }
    static void ResetForTests();

private:
    FacebookUtils() = default;
    void Start();
    void OnInitComplete();
    void Poll();

    Kinet::TaskCompletionSource<bool> environmentTask_;
    std::optional<Kinet::TaskCompletionSource<GS::InitResult>> facebookInitSource_;
    float lastCheckTime_ = 0.0f;
    std::optional<std::uint64_t> pollToken_;
};

}  // namespace Kordane::Analysis::Service

// The services' base template reaches into the package's definition.
#include "analytics/analysis/analysis_module.h"
