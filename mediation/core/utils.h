#pragma once
// The library logger, clock, helpers, frame waits, network texts, app-id parsing,
// network-name mapping, language codes and the small shared records.
#include <any>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "framework/skrivo.h"
#include "kinet/routine.h"
#include "kinet/task.h"
#include "mediation/core/api_model.h"
#include "mediation/core/trace.h"

namespace Vendrix::Core::Model {
class RequestParameter;
class AdParameter;
class TriggerData;
}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Utils {

// The library logger: silent unless the library's debug mode is on or logging was forced.
class L {
public:
    static constexpr const char* BaseTag = "Mediation";
    static constexpr const char* Separator = "::";
    static constexpr const char* Tag = "d";
    static constexpr const char* Tag2 = "ads";
    static constexpr const char* TAG_E = "e";

    static bool ShowLog();
    static void ForceShowLog();
    // The library's debug mode (kept by the core object).
    static void SetDebugMode(bool debugMode);
    static bool DebugMode();

    static void D(std::string_view msg);
    static void I(std::string_view msg);
    static void W(std::string_view msg);
    static void E(std::string_view msg);
    static void Do(std::string_view action, std::string_view behavior, const Model::RequestParameter* reqParam,
                   const Model::AdParameter* adParam, double value, const Api::Model::AdValue* adValue,
                   const Trace::IAdErrorClient* errorClient);

    static std::shared_ptr<Terravel::IO::ILogger> Logger();
    // Tests: logging back to its start (not forced, debug mode off).
    static void ResetForTests();
};

class FunctionLogUtil {
public:
    static void LogTriggerCallback(const Model::TriggerData& triggerData, bool success,
                                   const Trace::IAdErrorClient* errorClient);
    static void LogTriggerCallbackFromFocus(Api::Model::AdFormat adFormat, std::string_view scene);
    static void LogMaxCs(std::string_view tag, std::string_view msg);
    static void LogMaxDynamicInfo(std::string_view tag, std::string_view msg);
    static void LogAdNotifier(std::string_view tag, std::string_view msg);
    static void LogFbWinRateOptimization(std::string_view tag, std::string_view msg);
    static void LogDebugger(std::string_view tag, std::string_view msg);
    static void LogLoader(std::string_view tag, std::string_view msg);
    static void LogMediationDebugger(std::string_view tag, std::string_view msg);
};

// Milliseconds since 1970 UTC on the engine clock (the virtual clock in tests).
class GameTime {
public:
    static std::int64_t GetTimestamps();
    static std::int64_t GetTimestamps(std::chrono::system_clock::time_point dateTime);
    static std::int64_t GetTimeSeconds();
    static std::int64_t GetTimeMicroSeconds();
};

// The first `units` UTF-16 code units of a UTF-8 text, never splitting a code point.
std::string CutUtf16(std::string_view text, std::size_t units);
std::size_t Utf16Length(std::string_view text);

class Extensions {
public:
    template <typename T, typename F>
    static T& Apply(T& obj, F&& action) {
        action(obj);
        return obj;
    }
    template <typename T>
    static void InjectIndex(std::vector<T>* items) {
        if (items == nullptr) return;
        for (std::size_t i = 0; i < items->size(); ++i) (*items)[i].Index = static_cast<int>(i);
    }
    // The element of the smallest key; a current key equal to the key's default (0)
    // counts as no minimum yet, so a key of 0 is replaced by the next element.
    template <typename T, typename F>
    static std::optional<T> MinBy(const std::vector<T>* source, F&& selector) {
        if (source == nullptr || source->empty()) return std::nullopt;
        using Key = std::decay_t<decltype(selector(source->front()))>;
        std::optional<T> current;
        Key currentKey{};
        for (const auto& element : *source) {
            Key key = selector(element);
            if (currentKey == Key{} || key < currentKey) {
                current = element;
                currentKey = key;
            }
        }
        return current;
    }
    template <typename T>
    static T RemoveAndGet(std::vector<T>& list, std::mutex& listLock, std::size_t index) {
        std::lock_guard lock(listLock);
        if (index >= list.size()) throw std::out_of_range("index");
        T value = std::move(list[index]);
        list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
        return value;
    }
    template <typename T>
    static bool TryGetValue(const std::map<std::string, std::any>* dict, const std::string& key, T& value) {
        value = T{};
        if (dict == nullptr) return false;
        auto it = dict->find(key);
        if (it == dict->end()) return false;
        if (const T* typed = std::any_cast<T>(&it->second)) {
            value = *typed;
            return true;
        }
        return false;
    }
    // A faulted task's failure is raised again on the main thread, where the host logs it.
    template <typename T>
    static void CheckException(const Kinet::Task<T>& task) {
        auto failure = task.Exception();
        if (task.IsFaulted() && failure) RaiseOnMainThread(failure);
    }
    static void RaiseOnMainThread(std::exception_ptr failure);

    static bool IsNullOrEmpty(const std::optional<std::string>& text) { return !text || text->empty(); }
    static bool IsNullOrWhiteSpace(const std::optional<std::string>& text);
    static bool IsNullOrEmptyOrWhiteSpace(const std::optional<std::string>& text) { return IsNullOrWhiteSpace(text); }
    // At most 100 UTF-16 units, never splitting a character; none stays none.
    static std::optional<std::string> ToAnalysisEventValue(const std::optional<std::string>& text);
    static std::string ToAnalysisEventValue(const std::string& text);
    static std::string ToAnalyticsErrorMessage(const Trace::IAdErrorClient& errorClient);
};

// Waits `seconds` of unscaled time from its first poll, or until cancelled.
class CancellationWaitForSeconds final : public Kinet::CustomYieldInstruction {
public:
    explicit CancellationWaitForSeconds(float seconds) : seconds_(seconds) {}
    bool KeepWaiting() override;
    void Cancel() { Canceled = true; }
    [[noreturn]] void Reset() { throw std::logic_error("Not Support Reset"); }
    std::atomic<bool> Canceled{false};

private:
    float seconds_;
    std::optional<double> end_;
};

// Checks the predicate at the first poll and then every `intervalSeconds` of unscaled time.
class WaitUntilWithInterval final : public Kinet::CustomYieldInstruction {
public:
    WaitUntilWithInterval(std::function<bool()> predicate, float intervalSeconds,
                          std::function<void(bool)> checkAction = nullptr)
        : predicate_(std::move(predicate)), interval_(intervalSeconds), checkAction_(std::move(checkAction)) {}
    bool KeepWaiting() override;
    [[noreturn]] void Reset() { throw std::logic_error("Not Support Reset"); }
    bool Completed = false;

private:
    std::function<bool()> predicate_;
    float interval_;
    std::function<void(bool)> checkAction_;
    std::optional<double> nextCheck_;
};

// frameCount times the last unscaled frame time (at most 0.05 s each), in real time.
class WaitForFrames final : public Kinet::CustomYieldInstruction {
public:
    explicit WaitForFrames(int frameCount);
    bool KeepWaiting() override;
    double Seconds() const { return seconds_; }

private:
    double seconds_;
    double end_;
};

class NetworkUtils {
public:
    static bool NetAvailable();
    static std::string GetNetworkStatus();
};

class Preconditions {
public:
    static void CheckNotNull(const void* object, const std::string& message);
    static void CheckNotNullNotEmpty(const std::optional<std::string>& text, const std::string& message);
};

class Utils2 {
public:
    static constexpr int ScreenDesignWidth = 1080;
    static constexpr int ScreenDesignHeight = 1920;
    static bool IsCsV10Plus(int concurrentMode) { return concurrentMode == 1026 || concurrentMode == 1028; }
    // 0 for a screen that reports no size.
    static float Dp2CanvasDimension(float dp, bool padDevice);
    static std::string WrapperColorInEditor(const std::string& text, const std::string& color);
    static std::string WrapperWhiteColorInEditor(const std::string& text) { return WrapperColorInEditor(text, "#FFFFFF"); }
};

class LanguageUtil {
public:
    // Hindi gives "hi"; a language without a code gives "en".
    static std::string GetLanguageCode();
    static std::string GetLanguageCode(int systemLanguage);
};

enum class Target : std::int32_t { Android = 0, IOS = 1 };
const char* TargetName(Target target);

class AppIdParser {
public:
    static constexpr const char* PrefixAndroid = "a";
    static constexpr const char* PrefixIOS = "i";
    static constexpr const char* PrefixWindows = "w";
    static constexpr const char* PrefixMacOs = "m";
    static constexpr const char* PrefixDefaults = ":";
    static constexpr const char* PrefixEditor = "e";

    static std::optional<std::string> GetAppId(Target target, const std::optional<std::string>& originId);
    static std::string MergeAppIds(const std::vector<std::pair<Target, std::optional<std::string>>>& ids);
    static std::string GetAppIdPrefix(Target target);
};

class NetworkMapping {
public:
    // The name AppLovin reports for the engine maker's own network.
    static constexpr const char* KinetAdsName = "Kinet Ads";
    static int TransformNetworkId(int mediationPlatform, const std::optional<std::string>& networkId,
                                  const std::optional<std::string>& networkName);
    static int ToAdsNetworkIdForApplovin(const std::optional<std::string>& networkName);
};

}  // namespace Vendrix::Core::Utils

namespace Vendrix::Core::Model {

class UniqueIdGenerator {
public:
    std::int64_t Generate();

private:
    std::atomic<std::int64_t> _nextId{1};
};

class TargetAppId {
public:
    TargetAppId(Utils::Target target, std::string appId) : Target(target), AppId(std::move(appId)) {}
    Utils::Target Target;
    std::string AppId;
};

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Plugin {

class IPluginAd {
public:
    virtual ~IPluginAd() = default;
};

// The JSON base of the plugin's ad records; the ad objects add their fields.
class PluginAd : public IPluginAd {
public:
    static std::shared_ptr<PluginAd> FromJson(const std::string& mediationAdInfo);
    virtual std::optional<std::string> ToJson() const { return json_; }

protected:
    std::optional<std::string> json_;
};

class EmptyPluginAd final : public PluginAd {
public:
    static const std::shared_ptr<EmptyPluginAd>& Instance();
    std::optional<std::string> ToJson() const override { return std::nullopt; }
};

}  // namespace Vendrix::Core::Plugin

namespace Vendrix::Core {

class AdSize {
public:
    AdSize(int width, int height) : Width(width), Height(height) {}
    int Width;
    int Height;
    static const std::shared_ptr<AdSize>& Banner();
    static const std::shared_ptr<AdSize>& LeaderBoard();
    static const std::shared_ptr<AdSize>& MediumRectangle();

    bool Equals(const AdSize& other) const { return Width == other.Width && Height == other.Height; }
    bool IsBannerOrLeaderBoard() const { return Equals(*Banner()) || Equals(*LeaderBoard()); }
    bool IsMediumRectangle() const { return Equals(*MediumRectangle()); }
    bool Supported() const { return IsBannerOrLeaderBoard() || IsMediumRectangle(); }
    int GetHashCode() const { return ((Width ^ 781) * 11) ^ Height; }
    std::string ToString() const;
};
// Two nulls are equal, one null is not.
bool SameSize(const AdSize* a, const AdSize* b);

}  // namespace Vendrix::Core
