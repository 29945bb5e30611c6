/*
 * Adds up ad revenue per condition and reports it when a total reaches its threshold, and sends
 * one value event for each eCPM threshold that a single revenue exceeds. UserValueRecord::Init
 * binds conditions to accumulators by event key. AddValue then takes each amount through platform,
 * time and threshold tests, and what may not go out yet waits in RevenueStorage until CheckActive
 * or CheckReportTime releases it. Sending goes through the Outlets callbacks, which must be set
 * before values flow, because a send through an unset one is silently dropped. Conditions are not
 * saved with the record, so Init has to follow a load.
 */
#include "analytics/uservalue/model.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string_view>

#include "analytics/remoteconfig/remote_config.h"
#include "kinet/json.h"
#include "kinet/random.h"
#include "kinet/time.h"

namespace Kordane::Extension::UserValueEvent {
namespace GS = Terravel::GameServices;

namespace Log {
namespace {
// A function-local static is built on first use, so logging also works from static initialisers
// elsewhere, whatever their order.
std::mutex& LoggerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<GS::ILogger>& LoggerSlot() {
    static std::shared_ptr<GS::ILogger> logger;
    return logger;
}
// The installed logger's mask, so that a hidden line costs neither the lock nor its text.
std::atomic<bool> maskKnown{false};
// Stored before maskKnown is set with release order, so a thread that sees maskKnown true also
// sees a mask; relaxed order is enough here for that reason.
std::atomic<std::int32_t> cachedMask{0};
// Callers hold LoggerMutex. The mask is copied once per installed logger, so a later change of the
// logger's own mask is not noticed until a logger is installed again.
void CacheMask(const std::shared_ptr<GS::ILogger>& logger) {
    cachedMask.store(logger ? static_cast<std::int32_t>(logger->Mask()) : 0, std::memory_order_relaxed);
    maskKnown.store(true, std::memory_order_release);
}
}  // namespace

// Makes the default logger on demand, so a null passed to SetInstance lasts only until the next
// call here.
std::shared_ptr<GS::ILogger> UserValueEventLogger::Instance() {
    std::lock_guard lock(LoggerMutex());
    if (!LoggerSlot()) {
        LoggerSlot() = GS::LogUtils::Provide("UserValueEventReporter", static_cast<GS::LogLevel>(30));
        CacheMask(LoggerSlot());
    }
    return LoggerSlot();
}
void UserValueEventLogger::SetInstance(std::shared_ptr<GS::ILogger> logger) {
    std::lock_guard lock(LoggerMutex());
    LoggerSlot() = std::move(logger);
    CacheMask(LoggerSlot());
}
// Once the mask is known this takes no lock. Before that it goes through Instance, so it must not
// be called with the non-recursive LoggerMutex held.
bool Shows(GS::LogLevel level) {
    if (!maskKnown.load(std::memory_order_acquire)) UserValueEventLogger::Instance();
    return GS::Passes(level, static_cast<GS::LogLevel>(cachedMask.load(std::memory_order_relaxed)));
}
void Write(GS::LogLevel level, const std::string& message) {
    if (!Shows(level)) return;
    if (auto logger = UserValueEventLogger::Instance()) logger->Log(message, level);
}
}  // namespace Log

namespace Model {
namespace {
using nlohmann::json;
using GS::LogLevel;

std::string Num(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("?");
}

// An absent key leaves out as it was, so the field keeps its default. A present value of the wrong
// kind, null included, throws; an integer field also refuses 5.0, which the parser holds as a
// floating number.
template <typename T>
void ReadStrict(const json& j, const char* key, T& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    const json& v = *it;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, float>) {
        if (!v.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" is not a number");
        out = static_cast<T>(v.get<double>());
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        if (!v.is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" is not an integer");
        // Read as 64 bits first, so that 3000000000 fails the range test below instead of wrapping
        // to a negative 32-bit value.
        auto n = v.get<std::int64_t>();
        if (n < INT32_MIN || n > INT32_MAX) throw std::out_of_range(std::string("\"") + key + "\" is out of range");
        out = static_cast<std::int32_t>(n);
    } else if constexpr (std::is_same_v<T, bool>) {
        if (!v.is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" is not a boolean");
        out = v.get<bool>();
    }
}
// Null is accepted here, unlike in ReadStrict, and clears the field; this matches what Text writes
// for an unset one.
void ReadText(const json& j, const char* key, std::optional<std::string>& out) {
    auto it = j.find(key);
    if (it == j.end()) return;
    if (it->is_null()) {
        out.reset();
        return;
    }
    if (!it->is_string()) throw std::invalid_argument(std::string("\"") + key + "\" is not a text");
    out = it->get<std::string>();
}
bool Blank(const std::optional<std::string>& s) {
    return !s || s->find_first_not_of(" \t\r\n") == std::string::npos;
}
json Text(const std::optional<std::string>& s) { return s ? json(*s) : json(nullptr); }
}  // namespace

const char* ToString(AdFormat format) {
    switch (format) {
        case AdFormat::Banner: return "Banner";
        case AdFormat::Interstitial: return "Interstitial";
        case AdFormat::Reward: return "Reward";
    }
    return "?";
}

// An empty event_key counts as absent. Two conditions without a key but with the same event name
// therefore share one identity in Init.
std::string UserValueCondition::EventKey() const {
    return event_key && !event_key->empty() ? *event_key : EventName();
}
// An id of -1 passes whatever the list, and an unset list admits every id. An empty list is the
// opposite of an unset one: it refuses all ids but -1.
bool UserValueCondition::IsInTargetPlatforms(std::int32_t id) const {
    if (id == -1 || !target_platforms) return true;
    for (auto p : *target_platforms)
        if (p == id) return true;
    return false;
}
// Both ends are inclusive and a negative value_end means no upper end. With value_begin 0 and
// value_end 24, hour 24.0 passes and 24.5 does not.
bool UserValueCondition::InAddValueRange(double hours) const {
    return hours >= value_begin && (value_end < 0 || hours <= value_end);
}
// The same rule for the time of sending, with its own bounds, so value can be gathered in one
// window and reported in another.
bool UserValueCondition::InReportRange(double hours) const {
    return hours >= time_limit_begin && (time_limit < 0 || hours <= time_limit);
}
std::string UserValueCondition::ToString() const {
    return "value_threshold: " + Num(value_threshold) + ", multi_shots_rate: " + Num(multi_shots_rate) +
           ", event_name: " + EventName() + ", time_limit: " + std::to_string(time_limit) +
           ", single_event:" + (single_event ? "True" : "False") +
           ", activate_event_name: " + activate_event_name.value_or("");
}

void to_json(json& j, const UserValueCondition& c) {
    j = json::object();
    j["event_key"] = Text(c.event_key);
    j["value_threshold"] = c.value_threshold;
    j["multi_shots_rate"] = static_cast<double>(c.multi_shots_rate);
    j["event_name"] = Text(c.event_name);
    j["time_limit"] = c.time_limit;
    j["adjust_key"] = Text(c.adjust_key);
    j["single_event"] = c.single_event;
    j["activate_event_name"] = Text(c.activate_event_name);
    j["value_begin"] = c.value_begin;
    j["value_end"] = c.value_end;
    j["time_limit_begin"] = c.time_limit_begin;
    j["value_rate"] = static_cast<double>(c.value_rate);
    // Written only when set, because an empty list and an absent key mean opposite things to
    // IsInTargetPlatforms.
    if (c.target_platforms) j["target_platforms"] = *c.target_platforms;
}
// Keys missing from j leave the fields of c untouched, except target_platforms, which is reset. To
// get the defaults, c has to start out default-constructed, as it does in ParseConditions.
void from_json(const json& j, UserValueCondition& c) {
    if (!j.is_object()) throw std::invalid_argument("a condition is not an object");
    ReadText(j, "event_key", c.event_key);
    ReadStrict(j, "value_threshold", c.value_threshold);
    ReadStrict(j, "multi_shots_rate", c.multi_shots_rate);
    ReadText(j, "event_name", c.event_name);
    ReadStrict(j, "time_limit", c.time_limit);
    ReadText(j, "adjust_key", c.adjust_key);
    ReadStrict(j, "single_event", c.single_event);
    ReadText(j, "activate_event_name", c.activate_event_name);
    ReadStrict(j, "value_begin", c.value_begin);
    ReadStrict(j, "value_end", c.value_end);
    ReadStrict(j, "time_limit_begin", c.time_limit_begin);
    ReadStrict(j, "value_rate", c.value_rate);
    // The general reader's default is an empty list; only the key's absence admits every network.
    auto it = j.find("target_platforms");
    if (it == j.end() || it->is_null()) {
        c.target_platforms.reset();
    } else {
        if (!it->is_array()) throw std::invalid_argument("\"target_platforms\" is not a list");
        // Filled aside, so that a bad element throws before the list in c has changed.
        std::vector<std::int32_t> ids;
        for (const auto& v : *it) {
            if (!v.is_number_integer()) throw std::invalid_argument("\"target_platforms\" holds a non-integer");
            ids.push_back(v.get<std::int32_t>());
        }
        c.target_platforms = std::move(ids);
    }
}
void to_json(json& j, const UserValueConditions& c) { j = json{{"DataList", c.DataList}}; }
// A missing or non-list DataList gives an empty list, while a malformed entry throws.
void from_json(const json& j, UserValueConditions& c) {
    c.DataList.clear();
    if (auto it = j.find("DataList"); it != j.end() && it->is_array())
        for (const auto& e : *it) c.DataList.push_back(e.get<UserValueCondition>());
}

// Empty text means no conditions and is not an error. One bad entry throws for the whole text, so
// a caller gets the full list or nothing.
std::vector<UserValueCondition> ParseConditions(const std::string& text) {
    if (text.empty()) return {};
    json j = Kinet::Json::Parse(text);
    if (!j.is_array()) throw std::invalid_argument("the conditions are not a list");
    std::vector<UserValueCondition> out;
    for (const auto& e : j) out.push_back(e.get<UserValueCondition>());
    return out;
}

// Not const: an empty eventKey is filled from EventName on first use, and the filled key is then
// saved with the record.
std::string RevenueInfo::EventKey() {
    if (eventKey.empty()) eventKey = EventName;
    return eventKey;
}
std::string RevenueInfo::ToString() const { return "{EventName:" + EventName + ", TotalRevenue:" + Num(TotalRevenue) + "}"; }

// Each test returns before TotalRevenue is touched, so an amount that fails one is dropped, not
// postponed. With value_rate 0.5 and value_threshold 1.0, amounts of 0.5 and 1.5 bring the total
// to 0.25 and then 1.0, and the second fires because equality is enough.
void RevenueInfo::AddValue(double addValue, double totalTime, std::int32_t platform, const Outlets& out,
                           const std::function<float()>& draw) {
    constexpr LogLevel D = LogLevel::Debug;
    if (!Condition) {
        Log::WriteIfShown(D, [&] { return "[" + EventName + "] UserValueCondition is null"; });
        Log::Write(D, "UacTest: UserValueCondition为空，Return");
        return;
    }
    Log::Write(D, "UacTest: UserValueCondition不为空，正常运行");
    const UserValueCondition& c = *Condition;
    if (c.single_event && IsAced) {
        Log::WriteIfShown(D, [&] { return "[" + EventName + "] Is SingleEvent And IsAced"; });
        Log::Write(D, "UacTest:UserValueCondition触发或为单一事件，Return");
        return;
    }
    Log::Write(D, "UacTest: UserValueCondition未触发或非单一事件，正常运行");
    if (!c.IsInTargetPlatforms(platform)) {
        Log::WriteIfShown(D, [&] { return "[" + EventName + "]Is Not In Target Platforms"; });
        Log::Write(D, "UacTest:UserValueCondition不属于目标平台，返回");
        return;
    }
    Log::Write(D, "UacTest:UserValueCondition属于目标平台，正常运行");
    if (!c.InAddValueRange(totalTime)) {
        Log::WriteIfShown(D, [&] {
            return "[" + EventName + "] Not In ValueRange [" + std::to_string(c.value_begin) + ", " +
                   std::to_string(c.value_end) + "] <- [" + Num(totalTime) + "]";
        });
        Log::Write(D, "UacTest:不在累积的时间范围之内，正常运行");
        return;
    }
    Log::Write(D, "UacTest:在累积的时间范围之内，正常运行");
    // A negative threshold switches the condition off, whereas zero is valid and fires at a total
    // of 0.
    if (c.value_threshold < 0) {
        Log::WriteIfShown(D, [&] { return "[" + EventName + "] ValueThreshold < 0 [" + Num(c.value_threshold) + "]"; });
        return;
    }
    TotalRevenue += static_cast<double>(c.value_rate) * addValue;
    if (TotalRevenue < c.value_threshold) return;
    Log::WriteIfShown(LogLevel::Info, [&] { return "[" + c.EventName() + "] Ac"; });
    const float rate = c.multi_shots_rate;
    // The whole part of the rate gives certain reports and the fraction one more by chance: 2.5
    // sends two, and a third if the draw is below 0.5. A rate of 0 sends none, yet the total is
    // still reset. The clamp in Init is what bounds this loop.
    const double whole = std::floor(static_cast<double>(rate));
    for (double i = 0; i < whole; ++i) Report(TotalRevenue, totalTime, out);
    const double fraction = std::fmod(static_cast<double>(rate), 1.0);
    // An injected draw replaces the random value, and neither is asked when the rate is whole.
    if (fraction > 0 && fraction > static_cast<double>(draw ? draw() : Kinet::Random::Value()))
        Report(TotalRevenue, totalTime, out);
    // The excess is not carried over. A total of 1.25 against a threshold of 1.0 is reported as
    // 1.25 by each shot, and the next round starts from 0.
    TotalRevenue = 0;
    IsAced = true;
    Log::Write(D, "UacTest:价值发送成功");
}

// Sends the value now or puts it in storage, when the report window is closed or the activating
// event has not come yet. Condition must be set; AddValue has tested it.
void RevenueInfo::Report(double value, double hours, const Outlets& out) {
    const UserValueCondition& c = *Condition;
    if (!c.InReportRange(hours)) {
        Log::WriteIfShown(LogLevel::Debug, [&] {
            return "[" + c.EventName() + "] Not In ReportRange [" + std::to_string(c.time_limit_begin) + ", " +
                   std::to_string(c.time_limit) + "] <- [" + Num(hours) + "]";
        });
        Keep(value);
        return;
    }
    if (IsActivated || !c.activate_event_name || c.activate_event_name->empty()) {
        Send(value, out);
        return;
    }
    Log::WriteIfShown(LogLevel::Debug, [&] { return "[" + c.EventName() + "] Not Activated "; });
    Keep(value);
}

// At RevenueStorageLimit the newest value is dropped and the older ones stay, which keeps the
// saved record bounded.
void RevenueInfo::Keep(double value) {
    if (RevenueStorage.size() < RevenueStorageLimit) RevenueStorage.push_back(value);
}

// The caller has already tested Condition. Either callback may be unset, and a missing adjust_key
// goes out as empty text.
void RevenueInfo::Send(double value, const Outlets& out) const {
    const UserValueCondition& c = *Condition;
    if (out.SendRevenueEvent) out.SendRevenueEvent(c.EventName(), "USD", value);
    if (out.TrackRevenue) out.TrackRevenue(c.EventName(), c.adjust_key.value_or(""), value, "USD");
}

// Repeats the window and activation tests of Report, so nothing leaves storage that Report would
// still hold back. True means values were handed to Send and the record has changed.
bool RevenueInfo::TrySendStorage(const Outlets& out, double totalTime) {
    if (RevenueStorage.empty()) return false;
    if (!Condition) {
        Log::WriteIfShown(LogLevel::Debug, [&] { return "[" + EventName + "] UserValueCondition is null"; });
        return false;
    }
    const UserValueCondition& c = *Condition;
    if (!c.InReportRange(totalTime)) return false;
    if (!IsActivated && c.activate_event_name && !c.activate_event_name->empty()) return false;
    // Storage is emptied before the first Send, so a callback that re-enters this accumulator
    // cannot send the same values twice or disturb the loop. The clear gives the moved-from vector
    // a definite empty state.
    auto values = std::move(RevenueStorage);
    RevenueStorage.clear();
    for (double v : values) Send(v, out);
    return true;
}

// True marks the change from inactive to active, even if the report window is closed and nothing
// is sent yet. A blank activate_event_name is satisfied by whatever event arrives.
bool RevenueInfo::CheckActive(const std::string& eventName, const Outlets& out, double totalTime) {
    if (IsActivated) return false;
    if (!Condition) {
        Log::WriteIfShown(LogLevel::Debug, [&] { return "[" + EventName + "] UserValueCondition is null"; });
        return false;
    }
    if (Blank(Condition->activate_event_name)) {
        Log::Write(LogLevel::Info, "ActivateEventName is null, [" + EventName + "] IsActivated ");
    } else if (*Condition->activate_event_name == eventName) {
        Log::Write(LogLevel::Info, "[" + EventName + "] IsActivated By [" + eventName + "]");
    } else {
        return false;
    }
    // Has to be set before TrySendStorage, which would otherwise stop at its own activation test.
    IsActivated = true;
    TrySendStorage(out, totalTime);
    return true;
}

// Condition is left out on purpose of the format: it comes from configuration, and Init binds it
// again after a load.
void to_json(json& j, const RevenueInfo& r) {
    j = json{{"eventKey", r.eventKey},   {"EventName", r.EventName},     {"IsAced", r.IsAced},
             {"TotalRevenue", r.TotalRevenue}, {"IsActivated", r.IsActivated}, {"RevenueStorage", r.RevenueStorage}};
}
void from_json(const json& j, RevenueInfo& r) {
    r.eventKey = j.value("eventKey", std::string());
    r.EventName = j.value("EventName", std::string());
    r.IsAced = j.value("IsAced", false);
    r.TotalRevenue = j.value("TotalRevenue", 0.0);
    r.IsActivated = j.value("IsActivated", false);
    r.RevenueStorage = j.value("RevenueStorage", std::vector<double>{});
    // Keeps the first values of an overlong list, the same ones Keep would have retained.
    if (r.RevenueStorage.size() > RevenueStorageLimit) r.RevenueStorage.resize(RevenueStorageLimit);
}

// The record keeps the same invariant UTC date text that remote configuration logs.
std::string FormatRecordTime(std::int64_t utcMs) { return RemoteConfig::InvariantDateTime(utcMs); }
std::optional<std::int64_t> ParseRecordTime(const std::string& text) {
    int mo, d, y, h, mi, s;
    char tail;
    // Exactly six conversions are wanted: the %c at the end must find nothing, so trailing text is
    // refused. 01/02/2024 03:04:05 has the required 19 characters.
    if (text.size() != 19 || std::sscanf(text.c_str(), "%2d/%2d/%4d %2d:%2d:%2d%c", &mo, &d, &y, &h, &mi, &s, &tail) != 6)
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59 || y < 1) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm normalises impossible dates instead of failing: 02/31/2023 becomes 03/03/2023, whose
    // text differs from the input, and the comparison below refuses it.
    std::time_t t = timegm(&tm);
    if (FormatRecordTime(static_cast<std::int64_t>(t) * 1000) != text) return std::nullopt;  // 02/31 and the like
    return static_cast<std::int64_t>(t) * 1000;
}

// Cut to whole seconds because the saved text has no milliseconds; the start then reads back
// unchanged.
UserValueRecord::UserValueRecord() : StartDateTimeMs(Kinet::Time::UtcNowMs() / 1000 * 1000) {}

// Known accumulators keep their totals, flags and stored values and only get a new Condition.
// Those whose key is not in the given list stay in the record without one, and so ignore amounts
// until a later Init names them again.
void UserValueRecord::Init(const std::vector<UserValueCondition>& given) {
    ActivateEventNameSet.clear();
    std::vector<UserValueCondition> conditions = given;
    if (conditions.size() > MaxConditions) {
        Log::Write(LogLevel::Error, "Too many user-value conditions: " + std::to_string(conditions.size()) +
                                        ", only the first " + std::to_string(MaxConditions) + " are taken");
        conditions.resize(MaxConditions);
    }
    // The first accumulator of each identity as the record stood before this binding.
    std::map<std::string, std::size_t> existing;
    for (std::size_t i = 0; i < RevenueInfos.size(); ++i) existing.emplace(RevenueInfos[i].EventKey(), i);
    for (auto& info : RevenueInfos) info.Condition.reset();
    std::set<std::string> seen;
    for (auto c : conditions) {
        if (!std::isfinite(c.multi_shots_rate) || c.multi_shots_rate < 0 || c.multi_shots_rate > MaxMultiShotsRate) {
            Log::Write(LogLevel::Error, "[" + c.EventName() + "] multi_shots_rate " + Num(c.multi_shots_rate) +
                                            " is outside 0 to 100 and is clamped");
            // A rate of 150 becomes 100 and -1 becomes 0. Infinity and NaN also become 0, since
            // only a finite excess is cut to the maximum.
            c.multi_shots_rate = std::isfinite(c.multi_shots_rate) && c.multi_shots_rate > MaxMultiShotsRate
                                     ? MaxMultiShotsRate
                                     : 0.0f;
        }
        if (!Blank(c.activate_event_name)) ActivateEventNameSet.insert(*c.activate_event_name);
        const std::string key = c.EventKey();
        if (!seen.insert(key).second) Log::Write(LogLevel::Warn, "Duplicate user-value event_key [" + key + "]: the later condition replaces the earlier");
        // New accumulators are entered in the map as well, so a key repeated within one list
        // replaces the condition of the accumulator just made and does not add a second.
        auto it = existing.find(key);
        if (it != existing.end()) {
            RevenueInfos[it->second].Condition = c;
            continue;
        }
        // Accumulators left over from earlier lists count towards this limit. Known keys were
        // handled above and still bind when the record is full.
        if (RevenueInfos.size() >= MaxAccumulators) {
            Log::Write(LogLevel::Error, "No accumulator is made for [" + key + "]: the record holds " +
                                            std::to_string(MaxAccumulators));
            continue;
        }
        RevenueInfo info;
        info.eventKey = key;
        info.EventName = c.EventName();
        info.Condition = c;
        RevenueInfos.push_back(std::move(info));
        existing.emplace(key, RevenueInfos.size() - 1);
    }
}

// Fractional hours since the start: 5,400,000 ms give 1.5. A clock set back before the start
// counts as hour 0, and the flag limits the warning to one per record object.
double UserValueRecord::EventTime() {
    const double hours = static_cast<double>(Kinet::Time::UtcNowMs() - StartDateTimeMs) / 3'600'000.0;
    if (hours >= 0) return hours;
    if (!warnedNegative_) {
        warnedNegative_ = true;
        Log::Write(LogLevel::Warn, "The clock is before the record's start " + FormatRecordTime(StartDateTimeMs) +
                                       "; counting it as hour 0");
    }
    return 0;
}

// The time is read once, so all accumulators judge the amount by the same hour, even at the edge
// of a window.
void UserValueRecord::AddValue(double addValue, std::int32_t platform) {
    const double hours = EventTime();
    for (auto& info : RevenueInfos) info.AddValue(addValue, hours, platform, Out, Draw);
}
// Init fills the set with the non-blank activation names, so unrelated events end at this lookup.
bool UserValueRecord::CheckActive(const std::string& eventName) {
    if (!ActivateEventNameSet.contains(eventName)) return false;
    const double hours = EventTime();
    bool any = false;
    // The call stands left of the || so that it runs for each accumulator, also after one has
    // returned true.
    for (auto& info : RevenueInfos) any = info.CheckActive(eventName, Out, hours) || any;
    return any;
}
bool UserValueRecord::CheckReportTime() {
    const double hours = EventTime();
    bool any = false;
    for (auto& info : RevenueInfos) any = info.TrySendStorage(Out, hours) || any;
    return any;
}

void to_json(json& j, const UserValueRecord& r) {
    j = json{{"StartDateTimeString", FormatRecordTime(r.StartDateTimeMs)}, {"RevenueInfos", r.RevenueInfos}};
}
namespace {
void AppendText(std::string& out, const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}
// Shortest round-trip form; a whole number keeps its ".0" and a non-finite one is null, as the document writer does.
void AppendNumber(std::string& out, double v) {
    if (!std::isfinite(v)) {
        out += "null";
        return;
    }
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    const std::string_view text(buf, ec == std::errc() ? static_cast<std::size_t>(p - buf) : 0);
    out += text;
    // An exponent already marks the text as floating, so 1e+20 stays as it is while 5 becomes 5.0.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}
void AppendBool(std::string& out, bool v) { out += v ? "true" : "false"; }
}  // namespace

// Builds the text without a json tree. The keys must match those that from_json reads, or saved
// fields fall back to their defaults on load. Clearing out instead of replacing it lets a reused
// string keep its capacity.
void WriteJsonText(const UserValueRecord& r, std::string& out) {
    out.clear();
    out.reserve(64 + r.RevenueInfos.size() * 160);
    out += "{\"StartDateTimeString\":";
    AppendText(out, FormatRecordTime(r.StartDateTimeMs));
    out += ",\"RevenueInfos\":[";
    bool first = true;
    for (const auto& info : r.RevenueInfos) {
        if (!first) out += ',';
        first = false;
        out += "{\"eventKey\":";
        AppendText(out, info.eventKey);
        out += ",\"EventName\":";
        AppendText(out, info.EventName);
        out += ",\"IsAced\":";
        AppendBool(out, info.IsAced);
        out += ",\"TotalRevenue\":";
        AppendNumber(out, info.TotalRevenue);
        out += ",\"IsActivated\":";
        AppendBool(out, info.IsActivated);
        out += ",\"RevenueStorage\":[";
        for (std::size_t i = 0; i < info.RevenueStorage.size(); ++i) {
            if (i) out += ',';
            AppendNumber(out, info.RevenueStorage[i]);
        }
        out += "]}";
    }
    out += "]}";
}

// A start that does not parse is not fatal: StartDateTimeMs keeps the value it had, which is the
// construction time for a new record.
void from_json(const json& j, UserValueRecord& r) {
    const std::string text = j.value("StartDateTimeString", std::string());
    if (auto ms = ParseRecordTime(text)) {
        r.StartDateTimeMs = *ms;
    } else {
        Log::Write(LogLevel::Warn, "The record's start \"" + text + "\" does not parse; the windows start now");
    }
    r.RevenueInfos = j.value("RevenueInfos", std::vector<RevenueInfo>{});
}

namespace {
// An absent or null key gives nullopt, which leaves the check unbound; an empty list binds it with
// nothing to fire. A non-number throws, whereas a zero, negative or non-finite threshold is only
// skipped.
std::optional<std::vector<double>> Thresholds(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) throw std::invalid_argument(std::string("\"") + key + "\" is not a list");
    std::vector<double> out;
    for (const auto& v : *it) {
        if (!v.is_number()) throw std::invalid_argument(std::string("\"") + key + "\" holds a non-number");
        const double d = v.get<double>();
        if (std::isfinite(d) && d > 0) {
            out.push_back(d);
        } else {
            Log::Write(LogLevel::Warn, std::string("[") + key + "] threshold " + Num(d) + " is skipped");
        }
    }
    return out;
}
}  // namespace

ECpmCondition ParseECpmCondition(const std::string& text) {
    json j = Kinet::Json::Parse(text);
    if (!j.is_object()) throw std::invalid_argument("the eCPM condition is not an object");
    // Matched by position and all of one type, so a swap would still compile; the order has to
    // follow the members of ECpmCondition.
    return {Thresholds(j, "interstitial_ecpm_threshold"), Thresholds(j, "rewarded_ecpm_threshold"),
            Thresholds(j, "banner_ecpm_threshold"), Thresholds(j, "ecpm_threshold")};
}

// Makes a threshold fit for an event name: 0.05 gives 0_05 and 2 gives 2. Fixed notation avoids an
// exponent, and the buffer has room for the 309 digits of the largest double.
std::string ThresholdText(double threshold) {
    char buf[400];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, threshold, std::chars_format::fixed);
    std::string s = ec == std::errc() ? std::string(buf, p) : std::string("0");
    for (auto& ch : s)
        if (ch == '.') ch = '_';
    return s;
}

std::string ECpmInfo::GetEventName(double threshold) const { return key + "_exceed_" + ThresholdText(threshold); }

// Tells what CheckRevenue would fire, without marking it. Inserting into a copy of aced also makes
// a threshold listed twice appear once.
std::vector<double> ECpmInfo::PeekRevenue(double revenue) const {
    std::vector<double> out;
    if (!Condition) return out;
    std::set<double> seen = aced;
    for (double t : *Condition)
        if (t < revenue && seen.insert(t).second) out.push_back(t);
    return out;
}

// A threshold fires once per record, and only when revenue is strictly above it. With 0.1, 0.2 and
// 0.5, a revenue of 0.2 fires 0.1 alone, and a later 0.6 fires 0.2 and 0.5.
bool ECpmInfo::CheckRevenue(double revenue, const Outlets& out) {
    if (!Condition) {
        Log::WriteIfShown(LogLevel::Debug, [&] { return "[" + key + "] ECpmCondition is null"; });
        return false;
    }
    bool fired = false;
    for (double t : *Condition) {
        if (!(t < revenue) || aced.contains(t)) continue;
        // Marked before the callback runs, so a re-entrant call cannot fire the same threshold
        // again.
        aced.insert(t);
        const std::string name = GetEventName(t);
        Log::WriteIfShown(LogLevel::Info, [&] { return "[" + name + "] Ac"; });
        if (out.SendValueEvent) out.SendValueEvent(name, revenue);
        fired = true;
    }
    if (fired) acedRevenues.assign(aced.begin(), aced.end());
    return fired;
}

void to_json(json& j, const ECpmInfo& e) {
    j = json{{"key", e.key}, {"acedRevenues", std::vector<double>(e.aced.begin(), e.aced.end())}};
}
void from_json(const json& j, ECpmInfo& e) {
    e.key = j.value("key", e.key);
    e.acedRevenues = j.value("acedRevenues", std::vector<double>{});
    e.aced = std::set<double>(e.acedRevenues.begin(), e.acedRevenues.end());
}

// Only the thresholds change. aced stays, so one that has already fired remains silent under the
// new condition.
void ECpmRecord::Init(const ECpmCondition& c) {
    interstitialInfo.Condition = c.interstitial_ecpm_threshold;
    bannerInfo.Condition = c.banner_ecpm_threshold;
    rewardedInfo.Condition = c.rewarded_ecpm_threshold;
    eCpmInfo.Condition = c.ecpm_threshold;
}
void to_json(json& j, const ECpmRecord& r) {
    j = json::object();
    j["interstitialInfo"] = r.interstitialInfo;
    j["rewardedInfo"] = r.rewardedInfo;
    j["bannerInfo"] = r.bannerInfo;
    j["eCpmInfo"] = r.eCpmInfo;
}
// A missing key leaves that info as it was, while a present one replaces the whole object, its
// Condition included; Init therefore comes after loading.
void from_json(const json& j, ECpmRecord& r) {
    if (auto it = j.find("interstitialInfo"); it != j.end()) r.interstitialInfo = it->get<ECpmInfo>();
    if (auto it = j.find("rewardedInfo"); it != j.end()) r.rewardedInfo = it->get<ECpmInfo>();
    if (auto it = j.find("bannerInfo"); it != j.end()) r.bannerInfo = it->get<ECpmInfo>();
    if (auto it = j.find("eCpmInfo"); it != j.end()) r.eCpmInfo = it->get<ECpmInfo>();
}

}  // namespace Model
}  // namespace Kordane::Extension::UserValueEvent
