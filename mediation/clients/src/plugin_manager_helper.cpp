/*
 * Gives typed access to a process-wide plugin manager whose extra parameters are plain strings
 * filed under a group and a key. The accessors fetch the shared manager through Manager(), which
 * builds it on first use under a mutex, and then call it with that lock released. Booleans,
 * numbers and margins become text on writing and are parsed on reading, where missing or malformed
 * text falls back to false, zero or no margins. SetApplovinPlacementIds instead gathers ids from
 * the controllers, stores them as one JSON text and returns that text.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "mediation/clients/plugin_bridge.h"

namespace Vendrix::Plugins {
namespace {

using Api::Model::AdFormat;

// Allocated once and never deleted, so the mutex is still usable by code that runs during static
// destruction; managerSlot() does the same for the pointer it guards.
std::mutex& managerMutex() {
    static auto* m = new std::mutex();
    return *m;
}

std::shared_ptr<IPluginManager>& managerSlot() {
    static auto* slot = new std::shared_ptr<IPluginManager>();
    return *slot;
}

// The whole text has to be a number that fits N: "42" gives 42, while "42px", " 42", "+42" and an
// out-of-range value all give nullopt.
template <typename N>
std::optional<N> ParseNumber(const std::optional<std::string>& text) {
    if (!text || text->empty()) return std::nullopt;
    N value = 0;
    auto [end, ec] = std::from_chars(text->data(), text->data() + text->size(), value);
    if (ec != std::errc() || end != text->data() + text->size()) return std::nullopt;
    return value;
}

// Stored booleans are "True" / "False"; any case is accepted on reading.
bool ParseBool(const std::optional<std::string>& text) {
    if (!text) return false;
    std::string lower;
    for (char c : *text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "true";
}

const char* BoolText(bool value) { return value ? "True" : "False"; }

}  // namespace

// Returns a copy of the shared pointer, so a caller's manager stays alive even if SetManager
// replaces it meanwhile. The factory runs with the mutex held, and that mutex is not recursive, so
// building a manager must not call back into Manager() or SetManager on the same thread.
std::shared_ptr<IPluginManager> PluginManagerHelper::Manager() {
    std::lock_guard lock(managerMutex());
    auto& slot = managerSlot();
    if (!slot) slot = NativeClients::Factory()->BuildPluginManager();
    return slot;
}

// Passing null empties the slot, and the next Manager() call then builds a fresh one.
void PluginManagerHelper::SetManager(std::shared_ptr<IPluginManager> manager) {
    std::lock_guard lock(managerMutex());
    managerSlot() = std::move(manager);
}

void PluginManagerHelper::Initialize(bool testMode, bool debugMode, std::shared_ptr<IInitializedCallback> callback) {
    Manager()->Initialize(testMode, debugMode, std::move(callback));
}

bool PluginManagerHelper::AdaptiveBanner() {
    return ParseBool(Manager()->GetExtraParameter(GroupId4Configuration, KeyAdaptiveBanner));
}

void PluginManagerHelper::SetAdaptiveBanner(bool value) {
    Manager()->SetExtraParameter(GroupId4Configuration, KeyAdaptiveBanner, BoolText(value));
}

void PluginManagerHelper::SetIOSAttAllowedStatus(bool allowed) {
    Manager()->SetExtraParameter(GroupId4Configuration, KeyIOSAttAllowed, BoolText(allowed));
}

std::optional<std::string> PluginManagerHelper::GetDeviceInfo() {
    return Manager()->GetExtraParameter(GroupIdDeviceInfo, KeyDeviceInfo);
}

std::int64_t PluginManagerHelper::GetAppResumedTime() {
    auto millis = ParseNumber<std::int64_t>(Manager()->GetExtraParameter(GroupId4Configuration, KeyAppResumedTime));
    // Integer division drops the fraction, so a stored "1999" returns 1. Missing or unparsable
    // text returns 0.
    return millis ? *millis / 1000 : 0;
}

std::int32_t PluginManagerHelper::GetAdaptiveBannerHeightInPx(bool padDevice) {
    if (Kinet::Application::isEditor()) {
        // Adding 0.5 before the truncating cast rounds a positive height to the nearest integer:
        // 49.6 becomes 50.1 and then 50.
        return static_cast<std::int32_t>(
            ::Vendrix::Core::Utils::Utils2::Dp2CanvasDimension(static_cast<float>(::Vendrix::Core::AdSize::Banner()->Height), padDevice) + 0.5f);
    }
    return ParseNumber<std::int32_t>(Manager()->GetExtraParameter(GroupId4Configuration, KeyAdaptiveBannerHeightInPx))
        .value_or(0);
}

// Both margin methods must build their key here, or a stored entry would not be found again. A 320
// by 50 size gives "320_50".
std::string PluginManagerHelper::BannerMarginsKey(const ::Vendrix::Core::AdSize& adSize) {
    return std::to_string(adSize.Width) + "_" + std::to_string(adSize.Height);
}

void PluginManagerHelper::SetVerticalMargins(const ::Vendrix::Core::AdSize& adSize, std::int32_t top, std::int32_t bottom) {
    // Four comma-separated fields with top second and bottom fourth: top 10 and bottom 20 are
    // stored as "0,10,0,20". GetVerticalMargins relies on these positions.
    Manager()->SetExtraParameter(GroupId4BannerMargins, BannerMarginsKey(adSize),
                                 "0," + std::to_string(top) + ",0," + std::to_string(bottom));
}

std::pair<std::int32_t, std::int32_t> PluginManagerHelper::GetVerticalMargins(const ::Vendrix::Core::AdSize& adSize) {
    const auto text = Manager()->GetExtraParameter(GroupId4BannerMargins, BannerMarginsKey(adSize));
    if (!text || text->empty()) return {0, 0};
    // Starting with one empty field lets each comma simply open the next, so "0,10,0,20" yields
    // four fields.
    std::vector<std::string> fields(1);
    for (char c : *text) {
        if (c == ',') fields.emplace_back();
        else fields.back() += c;
    }
    // A malformed entry reads as no margins rather than failing the banner.
    if (fields.size() < 4) return {0, 0};
    // Fields after the fourth are ignored. If either number fails to parse, both margins are
    // dropped, so a half-read pair is not returned.
    auto top = ParseNumber<std::int32_t>(fields[1]);
    auto bottom = ParseNumber<std::int32_t>(fields[3]);
    if (!top || !bottom) return {0, 0};
    return {*top, *bottom};
}

std::string PluginManagerHelper::SetApplovinPlacementIds(
    const std::vector<::Vendrix::Core::Model::MediationController>& controllers, bool testMode,
    const std::function<std::optional<std::string>(AdFormat, const std::string&)>& testUnitId) {
    using ::Vendrix::Core::Utils::L;
    const auto platform = Api::Model::Platform::Applovin;
    const std::string platformName = Api::Model::PlatformName(platform);
    const AdFormat formats[] = {AdFormat::Banner, AdFormat::Interstitial, AdFormat::Reward};
    std::map<AdFormat, std::vector<std::string>> ids;
    // Creating the three entries up front does two jobs: controllers of other formats are skipped
    // by the find below, and a format without ids still appears in the JSON as an empty array.
    for (auto f : formats) ids[f];
    auto add = [](std::vector<std::string>& list, const std::string& id) {
        if (std::find(list.begin(), list.end(), id) == list.end()) list.push_back(id);
    };
    // The try spans the whole loop, so a failure ends the collecting but keeps the ids gathered so
    // far, and the method goes on to store them.
    try {
        for (const auto& controller : controllers) {
            const auto format = controller.AdFormat();
            auto it = ids.find(format);
            if (it == ids.end() || !controller.ad) continue;
            for (const auto& unit : *controller.ad) {
                if (unit.Platform() == platform) add(it->second, unit.placement_id);
            }
        }
    } catch (const std::exception&) {
        L::I("初始化" + platformName + "平台信息: 获取placement_id失败");
    }
    if (testMode && testUnitId) {
        for (auto f : formats) {
            // Iterates over a copy because add may grow ids[f] and invalidate its iterators. The
            // extra empty entry makes testUnitId run at least once for a format that has no ids;
            // blank answers are discarded.
            auto copy = ids[f];
            copy.emplace_back();
            for (const auto& entry : copy) {
                auto answer = testUnitId(f, entry);
                if (answer && answer->find_first_not_of(" \t\r\n") != std::string::npos) add(ids[f], *answer);
            }
        }
    }
    // The ordered variant keeps insertion order, so the keys follow the formats array instead of
    // being sorted as text.
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (auto f : formats) json[std::to_string(static_cast<int>(f))] = ids[f];
    const std::string text = json.dump();
    L::I("初始化 " + platformName + " 平台信息: " + text);
    Manager()->SetExtraParameter(GroupId4Configuration, std::string(KeyPrefixPlacementIds) + std::to_string(static_cast<int>(platform)),
                                 text);
    return text;
}

}  // namespace Vendrix::Plugins
