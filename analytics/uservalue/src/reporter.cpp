/*
 * Feeds paid ad impressions to the user-value and eCPM collectors and on to attribution. OnInit
 * waits for remote configuration, then StartAfterFetch sets the outlets, takes over and binds the
 * conditions, and releases stored values; only after that does it subscribe to impressions, sent
 * events and a one-minute timer. Those three entry points change the record through the collector
 * and commit it. The subscriptions hold the reporter weakly and do nothing once it is gone, which
 * requires that a shared_ptr owns it.
 */
#include "analytics/uservalue/reporter.h"

#include <mutex>

#include "analytics/analysis/analysis.h"
#include "analytics/attribution_api.h"
#include "analytics/core/k.h"
#include "analytics/remoteconfig/remote_config.h"
#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/random.h"
#include "kinet/task.h"

namespace Kordane::Extension::UserValueEvent {

namespace {
using GS::LogLevel;
std::mutex& SourceMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<IAdRevenueSource>& SourceSlot() {
    static std::shared_ptr<IAdRevenueSource> source = std::make_shared<AdRevenueEvent>();
    return source;
}
constexpr double kMinuteSeconds = 60.0;
}  // namespace

// The copy is taken under the lock, so the source stays alive for the caller even if it is
// replaced meanwhile.
std::shared_ptr<IAdRevenueSource> AdRevenueSource() {
    std::lock_guard lock(SourceMutex());
    return SourceSlot();
}
// StartAfterFetch subscribes once, to the source installed at that moment. A replacement has to be
// non-null and in place before then, since the subscription does not move to a later one.
void SetAdRevenueSource(std::shared_ptr<IAdRevenueSource> source) {
    std::lock_guard lock(SourceMutex());
    SourceSlot() = std::move(source);
}

namespace Model {
// Micros are millionths of the currency unit: 1,500,000 gives 1.5.
double RevenueOf(std::int64_t micros) { return static_cast<double>(micros) / 1'000'000.0; }
// Computed in single precision and then widened, so the result can differ from RevenueOf in the
// low digits: 1,230,000 gives about 1.23000002 instead of 1.23.
double AttributionAmountOf(std::int64_t micros) {
    return static_cast<double>(static_cast<float>(micros) * 1e-6f);
}

// Checks each revenue twice, against the overall thresholds and those of its format, so one
// impression can fire both. With RandomRevenue set, the real amount is replaced first. The record
// is committed only if something fired.
bool ECpmCollector::Collect(double revenue, AdFormat format) {
    if (RandomRevenue) {
        revenue = static_cast<double>(Kinet::Random::Range(0.01f, 1.0f));
        Log::Write(LogLevel::Info, std::string(" eCPM : AdFormat:") + ToString(format) + ", [Debug]Revenue:" +
                                       std::to_string(revenue));
    }
    ECpmRecord& record = Record();
    bool sent = record.CheckECpmRevenue(revenue);
    switch (format) {
        case AdFormat::Reward: sent = record.CheckRewardedRevenue(revenue) || sent; break;
        case AdFormat::Interstitial: sent = record.CheckInterstitialRevenue(revenue) || sent; break;
        case AdFormat::Banner: sent = record.CheckBannerRevenue(revenue) || sent; break;
    }
    if (sent) Commit();
    return sent;
}
}  // namespace Model

// The collectors take their paths from settings_. Members are initialised in declaration order, so
// settings_ has to stay declared before them.
UserValueEventReporter::UserValueEventReporter()
    : settings_(UserValue::UserValueEventSetting::LoadSettings()),
      attribution_(K::Resolve<Analysis::IAttribution>()),
      collector_(std::make_unique<Model::Collector>(settings_->UserValueRecordStoragePath,
                                                    settings_->UserValueConditionsStoragePath)),
      ecpm_(std::make_unique<Model::ECpmCollector>(settings_->ECpmRecordStoragePath)) {
    Log::UserValueEventLogger::SetInstance(GS::LogUtils::Provide("UserValueEventReporter", settings_->LogLevel));
}

std::shared_ptr<GS::ILogger> UserValueEventReporter::Logger() const { return Log::UserValueEventLogger::Instance(); }

void UserValueEventReporter::OnInit() {
    auto remote = K::Resolve<RemoteConfig::IRemoteConfig>();
    if (!remote) {
        // Without remote configuration the start-up still completes, on the conditions already
        // stored.
        StartAfterFetch(false, nullptr);
        return;
    }
    Kinet::Task<RemoteConfig::FetchResult> fetch;
    try {
        fetch = remote->GetFetchResultAsync(RemoteConfig::RemoteSource::Firebase);
    } catch (const std::exception& e) {
        // The start-up ends here: nothing is subscribed for the rest of the run.
        Log::Write(LogLevel::Error, std::string("The remote-configuration fetch was rejected: ") + e.what());
        return;
    }
    // Polled from the frame loop rather than awaited: the host owns the wait, so a run that
    // never fetches leaves neither the reporter nor a suspended frame behind.
    std::weak_ptr<UserValueEventReporter> weak = weak_from_this();
    auto id = std::make_shared<std::optional<Kinet::Host::CallbackId>>();
    *id = Kinet::Host::AddFrameCallback(Kinet::FramePhase::Update, [weak, fetch, id] {
        // The id is known only after AddFrameCallback returns, so the lambda shares a slot for it
        // and does nothing while the slot is empty. Emptying it again makes the start happen once.
        if (!*id || !fetch.IsCompleted()) return;
        const bool fetched = fetch.IsCompletedSuccessfully() && fetch.Result() == RemoteConfig::FetchResult::Success;
        Kinet::Host::RemoveFrameCallback(**id);
        id->reset();
        if (auto self = weak.lock()) self->StartAfterFetch(fetched, K::Resolve<RemoteConfig::IRemoteConfig>());
    });
}

// The lambdas hold the services weakly, so the records do not keep them alive, and a send after a
// service is gone does nothing. This runs before stored values are released, because
// TrySendStorage empties its storage even if no outlet is set.
void UserValueEventReporter::BindOutlets() {
    auto analysis = K::Resolve<Analysis::IAnalysis>();
    std::weak_ptr<Analysis::IAnalysis> weakAnalysis = analysis;
    std::weak_ptr<Analysis::IAttribution> weakAttribution = attribution_;
    Model::Outlets out;
    out.SendRevenueEvent = [weakAnalysis](const std::string& name, const std::string& currency, double value) {
        if (auto a = weakAnalysis.lock())
            a->SendEvent(name, false, {Analysis::EventParameter("currency", currency), Analysis::EventParameter("value", value)});
    };
    out.SendValueEvent = [weakAnalysis](const std::string& name, double value) {
        if (auto a = weakAnalysis.lock()) a->SendEvent(name, false, {Analysis::EventParameter("value", value)});
    };
    out.TrackRevenue = [weakAttribution](const std::string& name, const std::string& token, double value,
                                         const std::string& currency) {
        if (auto a = weakAttribution.lock()) a->TrackRevenue(name, token, value, currency);
    };
    collector_->RecordStorage.Data().Out = out;
    ecpm_->Record().Out = out;
    ecpm_->RandomRevenue = K::IsInnerDebug() || Kinet::IsEditorPlatform(Kinet::Application::platform());
}

// Parsing comes first and its failure is caught, so the replacement always runs to its commit.
// Empty or malformed text leaves parsed empty: the old conditions are deleted and none take their
// place.
void UserValueEventReporter::ReplaceConditions(const std::string& text) {
    std::vector<Model::UserValueCondition> parsed;
    try {
        parsed = Model::ParseConditions(text);
    } catch (const std::exception& e) {
        Log::Write(LogLevel::Error, std::string("The user-value conditions do not parse: ") + e.what());
        parsed.clear();
    }
    collector_->DeleteConditions();
    collector_->AddConditions(parsed);
    collector_->CommitConditions();
}

void UserValueEventReporter::StartAfterFetch(bool fetched, const std::shared_ptr<RemoteConfig::IRemoteConfig>& remote) {
    std::weak_ptr<UserValueEventReporter> weak = weak_from_this();
    BindOutlets();
    auto valueOf = [&](const std::string& key) {
        auto value = remote ? remote->GetValue(key, RemoteConfig::RemoteSource::Firebase) : nullptr;
        return value ? value->StringValue() : std::string();
    };
    // A failed fetch skips the replacement, so the stored conditions stay in force. A successful
    // one replaces them even when the key has no value.
    if (fetched) {
        const std::string text = valueOf(settings_->RemoteConfigKey);
        ReplaceConditions(text);
        Log::Write(LogLevel::Debug, "UacTest:Json" + text);
    }
    // Read whether or not the fetch succeeded, unlike the user-value conditions; without remote
    // configuration it is empty and no eCPM condition is bound here.
    const std::string ecpmText = valueOf(settings_->ECpmRemoteConfigKey);
    Log::Write(LogLevel::Debug, "UacTest:Json" + ecpmText);
    if (!ecpmText.empty()) {
        try {
            ecpm_->Bind(Model::ParseECpmCondition(ecpmText));
        } catch (const std::exception& e) {
            Log::Write(LogLevel::Error, std::string("The eCPM condition does not parse: ") + e.what());
        }
    }
    // Follows ReplaceConditions so that the new conditions are the ones bound, and precedes
    // CheckReportTime, which can release values only for accumulators with a condition.
    collector_->Bind();
    collector_->CheckReportTime();
    collector_->CommitRecord();

    AdRevenueSource()->AddOnAdRevenuePaid([weak](const AdInfo& info) {
        if (auto alive = weak.lock()) alive->HandleAdRevenuePaid(info);
    });
    Log::Write(LogLevel::Info, "Register Mediation Ad Revenue");
    if (auto analysis = K::Resolve<Analysis::IAnalysis>()) {
        analysis->AddOnSendEvent([weak](Analysis::IAnalysis&, const Analysis::EventInfo& info) {
            if (auto alive = weak.lock()) alive->OnSendEvent(info.EventName);
        });
    }
    // "UserValueEventUtil": every 60 s of scaled time.
    auto arm = std::make_shared<std::function<void()>>();
    *arm = [weak, armWeak = std::weak_ptr<std::function<void()>>(arm)] {
        auto alive = weak.lock();
        if (!alive) return;
        alive->OnEveryMinute();
        // Each run arms the next. The function refers to itself weakly, because a strong pointer
        // would form a cycle that is never freed; minuteTimer_ is what keeps it alive between
        // runs.
        if (auto again = armWeak.lock()) Kinet::Host::AddTimer(kMinuteSeconds, false, *again);
    };
    minuteTimer_ = arm;
    Kinet::Host::AddTimer(kMinuteSeconds, false, *arm);
    started_ = true;
    SetStatus(GS::Status::Initialized);
}

// An unknown format ends the handling entirely, attribution included. A negative revenue is kept
// from both collectors but still goes to attribution.
void UserValueEventReporter::HandleAdRevenuePaid(const AdInfo& info) {
    const double revenue = Model::RevenueOf(info.AdValue.Value);
    Model::AdFormat format;
    switch (info.AdFormat) {
        case 0: format = Model::AdFormat::Banner; break;
        case 1: format = Model::AdFormat::Interstitial; break;
        case 2: format = Model::AdFormat::Reward; break;
        default:
            Log::Write(LogLevel::Warn, "Unknown ad format " + std::to_string(info.AdFormat) + "; the impression is skipped");
            return;
    }
    Log::WriteIfShown(LogLevel::Debug, [&] {
        return std::string("Revenue : Mediation :") + Model::ToString(format) + " : " + std::to_string(revenue);
    });
    Log::WriteIfShown(LogLevel::Debug,
                      [&] { return "UacTest:HandleAdRevenuePaid,curPlatform：" + std::to_string(info.NetworkId); });
    if (revenue < 0) {
        Log::Write(LogLevel::Warn, "RevenueWarn : " + std::to_string(revenue));
    } else {
        collector_->Collect(revenue, info.NetworkId);
        // Committed on each collected impression, because a total can change without anything
        // being reported.
        collector_->CommitRecord();
        if (ecpm_->IsAvailable()) ecpm_->Collect(revenue, format);
    }
    auto ad = std::make_shared<Model::AdRevenueInfo>();
    ad->source = info.Platform == 50026 ? "TradPlus" : "applovin_max_sdk";
    ad->currency = info.AdValue.CurrencyCode;
    ad->amount = Model::AttributionAmountOf(info.AdValue.Value);
    ad->networkName = info.NetworkName.value_or("");
    ad->unit = info.UnitId;
    ad->placement = info.PlacementName.value_or("");
    if (attribution_) attribution_->TrackAdRevenue(ad);
}

// A report window can open by the mere passing of time, with no impression or event to trigger the
// release, so stored values are tried here.
void UserValueEventReporter::OnEveryMinute() {
    if (collector_->CheckReportTime()) collector_->CommitRecord();
}

// The commit saves the new activation flag together with the storage it may have released; without
// it a restart would wait for the event again.
void UserValueEventReporter::OnSendEvent(const std::string& eventName) {
    if (collector_->CheckActive(eventName)) collector_->CommitRecord();
}

}  // namespace Kordane::Extension::UserValueEvent
