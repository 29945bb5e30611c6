#pragma once
// The user-value accumulators and the eCPM trackers: which paid-ad revenue counts for
// which remotely configured event, when it fires, and what is kept until it may be sent.
#include <cstdint>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "framework/logger.h"

namespace Kordane::Extension::UserValueEvent::Model {

namespace GS = Terravel::GameServices;

// Where reports go: the analytics event ("currency", "value") and the attribution revenue event.
struct Outlets {
    std::function<void(const std::string& eventName, const std::string& currency, double value)> SendRevenueEvent;
    std::function<void(const std::string& eventName, double value)> SendValueEvent;
    std::function<void(const std::string& eventName, const std::string& token, double value,
                       const std::string& currency)>
        TrackRevenue;
};

inline constexpr std::size_t RevenueStorageLimit = 256;
inline constexpr std::size_t MaxConditions = 256;
inline constexpr std::size_t MaxAccumulators = 1024;
inline constexpr float MaxMultiShotsRate = 100.0f;

enum class AdFormat : std::int32_t { Banner = 0, Interstitial = 1, Reward = 2 };
const char* ToString(AdFormat format);

struct UserValueCondition {
    std::optional<std::string> event_key;
    double value_threshold = -1;
    float multi_shots_rate = 1;
    std::optional<std::string> event_name;
    std::int32_t time_limit = -1;
    std::optional<std::string> adjust_key;
    bool single_event = false;
    std::optional<std::string> activate_event_name;
    std::int32_t value_begin = 0;
    std::int32_t value_end = -1;
    std::int32_t time_limit_begin = 0;
    float value_rate = 1;
    std::optional<std::vector<std::int32_t>> target_platforms;

    std::string EventKey() const;
    std::string EventName() const { return event_name.value_or(""); }
    bool IsInTargetPlatforms(std::int32_t id) const;
    bool InAddValueRange(double hours) const;
    bool InReportRange(double hours) const;
    std::string ToString() const;
};
void to_json(nlohmann::json& j, const UserValueCondition& c);
// Strict: a value of the wrong kind for a known key throws.
void from_json(const nlohmann::json& j, UserValueCondition& c);

struct UserValueConditions {
    std::vector<UserValueCondition> DataList;
};
void to_json(nlohmann::json& j, const UserValueConditions& c);
void from_json(const nlohmann::json& j, UserValueConditions& c);

// Parses the remote text; an empty text gives none. Throws on any parse error.
std::vector<UserValueCondition> ParseConditions(const std::string& text);

class RevenueInfo {
public:
    std::string eventKey;
    std::string EventName;
    bool IsAced = false;
    double TotalRevenue = 0;
    bool IsActivated = false;
    std::vector<double> RevenueStorage;
    std::optional<UserValueCondition> Condition;  // not stored

    std::string EventKey();
    void AddValue(double addValue, double totalTime, std::int32_t platform, const Outlets& out,
                  const std::function<float()>& draw);
    bool CheckActive(const std::string& eventName, const Outlets& out, double totalTime);
    bool CheckReportTime(const Outlets& out, double totalTime) { return TrySendStorage(out, totalTime); }
    bool TrySendStorage(const Outlets& out, double totalTime);
    std::string ToString() const;

private:
    void Report(double value, double hours, const Outlets& out);
    void Send(double value, const Outlets& out) const;
    void Keep(double value);
};
void to_json(nlohmann::json& j, const RevenueInfo& r);
void from_json(const nlohmann::json& j, RevenueInfo& r);

// "MM/dd/yyyy HH:mm:ss" in UTC, and back; none when the text does not parse.
std::string FormatRecordTime(std::int64_t utcMs);
std::optional<std::int64_t> ParseRecordTime(const std::string& text);

class UserValueRecord {
public:
    UserValueRecord();  // starts now
    std::int64_t StartDateTimeMs = 0;
    std::vector<RevenueInfo> RevenueInfos;
    std::set<std::string> ActivateEventNameSet;
    Outlets Out;                  // not stored
    std::function<float()> Draw;  // the extra shot's draw in [0, 1]; Kinet::Random by default

    void Init(const std::vector<UserValueCondition>& conditions);
    void AddValue(double addValue, std::int32_t platform);
    bool CheckActive(const std::string& eventName);
    bool CheckReportTime();
    // Hours since the start; a clock set back before the start counts as 0.
    double EventTime();

private:
    bool warnedNegative_ = false;
};
void to_json(nlohmann::json& j, const UserValueRecord& r);
void from_json(const nlohmann::json& j, UserValueRecord& r);
// The same object as to_json, written straight into `out` (it is saved after every impression).
void WriteJsonText(const UserValueRecord& r, std::string& out);

struct ECpmCondition {
    std::optional<std::vector<double>> interstitial_ecpm_threshold;
    std::optional<std::vector<double>> rewarded_ecpm_threshold;
    std::optional<std::vector<double>> banner_ecpm_threshold;
    std::optional<std::vector<double>> ecpm_threshold;
};
// Parses the remote text; throws on a parse error. Non-finite or non-positive thresholds are dropped.
ECpmCondition ParseECpmCondition(const std::string& text);

// The shortest round-trip fixed decimal of a threshold with "." as "_".
std::string ThresholdText(double threshold);

class ECpmInfo {
public:
    ECpmInfo() = default;
    explicit ECpmInfo(std::string k) : key(std::move(k)) {}
    std::string key;
    std::vector<double> acedRevenues;
    std::optional<std::vector<double>> Condition;  // not stored
    std::set<double> aced;                          // rebuilt from acedRevenues

    const std::string& Key() const { return key; }
    bool CheckRevenue(double revenue, const Outlets& out);
    std::vector<double> PeekRevenue(double revenue) const;
    std::string GetEventName(double threshold) const;
};
void to_json(nlohmann::json& j, const ECpmInfo& e);
void from_json(const nlohmann::json& j, ECpmInfo& e);

class ECpmRecord {
public:
    ECpmInfo interstitialInfo{"interstitial_ecpm"};
    ECpmInfo rewardedInfo{"rewarded_ecpm"};
    ECpmInfo bannerInfo{"banner_ecpm"};
    ECpmInfo eCpmInfo{"ecpm"};
    Outlets Out;

    void Init(const ECpmCondition& condition);
    bool CheckECpmRevenue(double r) { return eCpmInfo.CheckRevenue(r, Out); }
    bool CheckBannerRevenue(double r) { return bannerInfo.CheckRevenue(r, Out); }
    bool CheckInterstitialRevenue(double r) { return interstitialInfo.CheckRevenue(r, Out); }
    bool CheckRewardedRevenue(double r) { return rewardedInfo.CheckRevenue(r, Out); }
};
void to_json(nlohmann::json& j, const ECpmRecord& r);
void from_json(const nlohmann::json& j, ECpmRecord& r);

}  // namespace Kordane::Extension::UserValueEvent::Model

namespace Kordane::Extension::UserValueEvent::Log {
// The extension's one logger, tag "UserValueEventReporter".
class UserValueEventLogger {
public:
    static std::shared_ptr<Terravel::GameServices::ILogger> Instance();
    static void SetInstance(std::shared_ptr<Terravel::GameServices::ILogger> logger);
};
void Write(Terravel::GameServices::LogLevel level, const std::string& message);
// Whether the logger's mask shows the level; cheap enough to ask before building a line.
bool Shows(Terravel::GameServices::LogLevel level);
// Builds the line only when it will be shown: impressions run often and Debug is hidden in release.
template <typename MakeText>
void WriteIfShown(Terravel::GameServices::LogLevel level, MakeText&& makeText) {
    if (Shows(level)) Write(level, makeText());
}
}  // namespace Kordane::Extension::UserValueEvent::Log
