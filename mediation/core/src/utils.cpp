/*
 * Supplies the helpers the mediation code leans on: gated logging, clocks, UTF-16 aware text
 * cutting, polled waits, language and app id lookup, network ids and small value types. Log calls
 * pass through two atomic flags before a shared logger is built on demand. Error text for
 * analytics is assembled and then cut to a fixed length by the same routine that cuts event
 * values. The wait objects depend on a caller polling KeepWaiting until it returns false.
 */
#include "mediation/core/utils.h"

#include <cmath>
#include <mutex>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "framework/skrivo_adapters.h"
#include "kinet/application.h"
#include "kinet/numbers.h"
#include "kinet/thread.h"
#include "kinet/time.h"
#include "mediation/core/trigger_data.h"

namespace Vendrix::Core::Utils {

namespace {
// The flags are atomics, so log calls on other threads can test them without taking the logger
// mutex.
std::atomic<bool> g_forceShowLog{false};
std::atomic<bool> g_debugMode{false};

std::mutex& LoggerMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<Terravel::IO::ILogger>& LoggerSlot() {
    static std::shared_ptr<Terravel::IO::ILogger> logger;
    return logger;
}
}  // namespace

// Either flag opens the log, while DebugMode reports just one of them. Forced logging therefore
// shows L::D output but not the trigger callback lines, which test DebugMode.
bool L::ShowLog() { return g_debugMode.load() || g_forceShowLog.load(); }
// SetDebugMode(false) does not undo this; of the methods here, only ResetForTests clears the
// forced flag.
void L::ForceShowLog() { g_forceShowLog = true; }
void L::SetDebugMode(bool debugMode) { g_debugMode = debugMode; }
bool L::DebugMode() { return g_debugMode.load(); }

void L::ResetForTests() {
    g_forceShowLog = false;
    g_debugMode = false;
}

// Creates the logger on first use and returns a shared pointer by value, so the caller keeps the
// logger alive after the lock is released.
std::shared_ptr<Terravel::IO::ILogger> L::Logger() {
    // Held over both the null test and the assignment; otherwise two first callers could each
    // build a logger.
    std::lock_guard lock(LoggerMutex());
    auto& logger = LoggerSlot();
    if (!logger) {
        // The native factory's adapters; on Android that is one Android-log adapter.
        auto factory = std::make_shared<const Terravel::IO::AdapterFactory>([] {
            return Terravel::IO::AdapterList{std::make_shared<Terravel::IO::LogCatAdapter2>(BaseTag, Separator)};
        });
        logger = Terravel::IO::LogBuilder(factory).BuildLogger();
    }
    return logger;
}

void L::D(std::string_view msg) {
    // The flag is tested before Logger(), so no logger is created while logging is off.
    if (ShowLog()) Logger()->D(Tag, msg);
}
void L::I(std::string_view msg) {
    if (ShowLog()) Logger()->I(Tag, msg);
}
void L::W(std::string_view msg) {
    if (ShowLog()) Logger()->W(Tag, msg);
}
void L::E(std::string_view msg) {
    if (ShowLog()) Logger()->E(TAG_E, msg);
}

namespace {
std::int64_t NowMs() { return GameTime::GetTimestamps(); }
// Joins prefix and tag without a separator, which is why the prefixes below end in a dash:
// "AdLoader-" with tag "x" gives "AdLoader-x =>  " and then the message.
void Helper(std::string_view prefix, std::string_view tag, std::string_view msg) {
    L::D(std::string(prefix) + std::string(tag) + " =>  " + std::string(msg));
}
}  // namespace

void FunctionLogUtil::LogTriggerCallback(const Model::TriggerData& triggerData, bool success,
                                         const Trace::IAdErrorClient* errorClient) {
    // Leaves before the long line is built, so a release run does not pay for the string work.
    if (!L::DebugMode()) return;
    const auto format = triggerData.AdLoader ? triggerData.AdLoader->GetAdFormat() : Api::Model::AdFormat::UnKnown;
    // costTime subtracts TriggerTime from the same millisecond clock that set it: triggered at
    // 1000 and logged at 1250 reads 250 ms. A wall clock adjusted in between distorts the figure.
    L::D(std::string("Trigger Callback => [adFormat:") + Api::Model::AdFormatName(format) + ",scene:" +
         triggerData.Scene + ",success:" + (success ? "True" : "False") +
         ",costTime:" + Kinet::Numbers::ToString(NowMs() - triggerData.TriggerTime) +
         " ms,errorClient:" + (errorClient ? errorClient->ToString() : std::string()) + "]");
}

void FunctionLogUtil::LogTriggerCallbackFromFocus(Api::Model::AdFormat adFormat, std::string_view scene) {
    if (!L::DebugMode()) return;
    L::D(std::string("Trigger Callback will be dispatched from focus compat => [adFormat:") +
         Api::Model::AdFormatName(adFormat) + ",scene:" + std::string(scene) + "]");
}

void FunctionLogUtil::LogMaxCs(std::string_view tag, std::string_view msg) { Helper("MaxCs-", tag, msg); }
void FunctionLogUtil::LogMaxDynamicInfo(std::string_view tag, std::string_view msg) { Helper("MaxDynamic-", tag, msg); }
void FunctionLogUtil::LogAdNotifier(std::string_view tag, std::string_view msg) { Helper("AdNotifier-", tag, msg); }
void FunctionLogUtil::LogFbWinRateOptimization(std::string_view tag, std::string_view msg) { Helper("FBWinRateOpt-", tag, msg); }
void FunctionLogUtil::LogDebugger(std::string_view tag, std::string_view msg) { Helper("M-Debugger-", tag, msg); }
void FunctionLogUtil::LogLoader(std::string_view tag, std::string_view msg) { Helper("AdLoader-", tag, msg); }
void FunctionLogUtil::LogMediationDebugger(std::string_view tag, std::string_view msg) { Helper("MediationDebugger-", tag, msg); }

std::int64_t GameTime::GetTimestamps() { return Kinet::Time::UtcNowMs(); }

// Rounds to the nearest millisecond rather than truncating: 1500 microseconds become 2, 1499
// become 1.
std::int64_t GameTime::GetTimestamps(std::chrono::system_clock::time_point dateTime) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(dateTime.time_since_epoch()).count();
    return static_cast<std::int64_t>(std::llround(static_cast<double>(micros) / 1000.0));
}

// Rounds as well, so 1500 ms reads as second 2. The result can be up to half a second ahead of a
// truncated clock, which matters when comparing it with seconds from another source.
std::int64_t GameTime::GetTimeSeconds() {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(Kinet::Time::UtcNowMs()) / 1000.0));
}

// The unit is microseconds but the precision stays at milliseconds; the last three digits are 0.
std::int64_t GameTime::GetTimeMicroSeconds() { return Kinet::Time::UtcNowMs() * 1000; }

namespace {
// Length in bytes of the well-formed UTF-8 sequence at `i`, or 0 when it is not one.
std::size_t SequenceLength(std::string_view text, std::size_t i) {
    // Made unsigned because plain char may be signed, and bytes from 0x80 up would then be
    // negative and pass the ASCII test below.
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) length = 2;
    else if ((lead & 0xF0) == 0xE0) length = 3;
    else if ((lead & 0xF8) == 0xF0) length = 4;
    else return 0;
    // Guards the loop below: a sequence cut off by the end of the text gives 0 instead of reading
    // past it.
    if (i + length > text.size()) return 0;
    for (std::size_t k = 1; k < length; ++k) {
        // Each following byte must have the bit pattern 10xxxxxx.
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    }
    return length;
}
}  // namespace

// Keeps the longest prefix of at most `units` UTF-16 units without splitting a recognized
// character. For "a" plus a four-byte emoji and a limit of 2, the letter uses one unit, the emoji
// would bring the total to 3, and the result is "a".
std::string CutUtf16(std::string_view text, std::size_t units) {
    std::size_t used = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t length = SequenceLength(text, i);
        const std::size_t need = length == 4 ? 2 : 1;  // a supplementary character is a surrogate pair
        if (length == 0) length = 1;                   // a stray byte counts as one unit
        // Checked before anything is added, so `i` still marks the end of the last character that
        // fits.
        if (used + need > units) break;
        used += need;
        i += length;
    }
    return std::string(text.substr(0, i));
}

// Counts by the same rules as CutUtf16, stray bytes included, so a text whose length here is
// within the limit comes back from CutUtf16 unchanged.
std::size_t Utf16Length(std::string_view text) {
    std::size_t used = 0;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t length = SequenceLength(text, i);
        used += length == 4 ? 2 : 1;
        i += length == 0 ? 1 : length;
    }
    return used;
}

void Extensions::RaiseOnMainThread(std::exception_ptr failure) {
    // The lambda's copy of the pointer keeps the exception alive until the main thread rethrows
    // it. The pointer must not be null, since rethrowing a null exception_ptr is not allowed.
    Kinet::PostToMainThread([failure] { std::rethrow_exception(failure); });
}

// Absent and empty text both count as blank. Only ASCII white space is recognized, so a no-break
// space makes the text non-blank.
bool Extensions::IsNullOrWhiteSpace(const std::optional<std::string>& text) {
    if (!text) return true;
    for (unsigned char c : *text) {
        if (!(c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f')) return false;
    }
    return true;
}

// Absence is passed through, so a receiver can still tell a missing value from an empty one.
// Limits count UTF-16 units, not bytes.
std::optional<std::string> Extensions::ToAnalysisEventValue(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    return CutUtf16(*text, 100);
}

std::string Extensions::ToAnalysisEventValue(const std::string& text) { return CutUtf16(text, 100); }

// Code 3, "no fill", network code 204 and network message "empty" give "3_no fill/204_empty". The
// cut comes last and covers the whole text, so a long first message can push the network part out.
std::string Extensions::ToAnalyticsErrorMessage(const Trace::IAdErrorClient& errorClient) {
    std::string text = Kinet::Numbers::ToString(errorClient.GetCode()) + "_" + errorClient.GetMessage().value_or("");
    if (const auto* network = dynamic_cast<const Trace::AdErrorClient*>(&errorClient)) {
        const auto mediated = network->GetMediatedNetworkCode();
        // One of the two details is enough to add the part; a missing code leaves nothing between
        // the slash and the underscore.
        if (mediated || !IsNullOrWhiteSpace(network->mediated_network_message)) {
            text += "/" + (mediated ? Kinet::Numbers::ToString(*mediated) : std::string()) + "_" +
                    network->mediated_network_message;
        }
    }
    return CutUtf16(text, 100);
}

bool CancellationWaitForSeconds::KeepWaiting() {
    const double now = Kinet::Time::unscaledTimeAsDouble();
    // The end is set on the first poll, not at construction, so time spent before polling starts
    // does not shorten the wait.
    if (!end_) end_ = now + seconds_;
    // Cancelling takes effect at the next poll; nothing wakes the waiter earlier.
    return now < *end_ && !Canceled.load();
}

bool WaitUntilWithInterval::KeepWaiting() {
    const double now = Kinet::Time::unscaledTimeAsDouble();
    // The first poll checks at once, and later polls reuse the stored result until the interval
    // has passed. With an interval of 0.5, a check at 10.0 is followed by one at the first poll
    // from 10.5 on.
    if (!nextCheck_ || now >= *nextCheck_) {
        Completed = predicate_();
        // Counted from the current time, not the planned one, so a late poll delays the next check
        // instead of causing several in a row.
        nextCheck_ = now + interval_;
        if (checkAction_) checkAction_(Completed);
    }
    return !Completed;
}

// Waits for an estimated duration, not for counted frames. Three frames at 0.016 s make 0.048 s.
WaitForFrames::WaitForFrames(int frameCount) {
    // The cap keeps one slow frame from stretching the wait: after a 0.4 s hitch, three frames
    // still give 0.15 s.
    const double frame = std::min(static_cast<double>(Kinet::Time::unscaledDeltaTime()), 0.05);
    seconds_ = frameCount * frame;
    end_ = Kinet::Time::realtimeSinceStartupAsDouble() + seconds_;
}

bool WaitForFrames::KeepWaiting() { return Kinet::Time::realtimeSinceStartupAsDouble() < end_; }

bool NetworkUtils::NetAvailable() {
    return Kinet::Application::internetReachability() != Kinet::NetworkReachability::NotReachable;
}

std::string NetworkUtils::GetNetworkStatus() {
    // Switches on the enum's numbers, so the result depends on the order 0, 1, 2 staying as it is;
    // other values read as "Unknown".
    switch (static_cast<int>(Kinet::Application::internetReachability())) {
        case 0: return "None";
        case 1: return "Mobile";
        case 2: return "WIFI";
        default: return "Unknown";
    }
}

void Preconditions::CheckNotNull(const void* object, const std::string& message) {
    if (object == nullptr) throw std::invalid_argument(message);
}

// Rejects absent and empty text, but text made of spaces passes.
void Preconditions::CheckNotNullNotEmpty(const std::optional<std::string>& text, const std::string& message) {
    if (!text || text->empty()) throw std::invalid_argument(message);
}

float Utils2::Dp2CanvasDimension(float dp, bool padDevice) {
    const int width = Kinet::Application::screenWidth();
    const int height = Kinet::Application::screenHeight();
    // Density pixels become whole screen pixels, with halves rounded up: 50 dp at 320 dpi is 100
    // pixels. The canvas scaling below starts from this rounded value.
    const double pixels = std::floor(Kinet::Application::dpi() / 160.0 * dp + 0.5);
    // Pads scale by height, other devices by width. A size of 0 or less returns 0 and so avoids
    // the division.
    if (padDevice) return height > 0 ? static_cast<float>(pixels * ScreenDesignHeight / height) : 0.0f;
    return width > 0 ? static_cast<float>(pixels * ScreenDesignWidth / width) : 0.0f;
}

std::string Utils2::WrapperColorInEditor(const std::string& text, const std::string& color) {
    if (Kinet::Application::isEditor() && !text.empty()) return "<color=" + color + ">" + text + "</color>";
    return text;
}

std::string LanguageUtil::GetLanguageCode() {
    return GetLanguageCode(static_cast<int>(Kinet::Application::systemLanguage()));
}

// Looks the number up by its language name, not by its value. A number without a name and a name
// missing from the table both give "en".
std::string LanguageUtil::GetLanguageCode(int systemLanguage) {
    // Callers must match these exact spellings, for instance the older code "in" for Indonesian.
    static const std::unordered_map<std::string, std::string> codes = {
        {"Afrikaans", "af"}, {"Arabic", "ar"}, {"Basque", "eu"}, {"Belarusian", "be"}, {"Bulgarian", "bg"},
        {"Catalan", "ca"}, {"Chinese", "zh"}, {"Czech", "cs"}, {"Danish", "da"}, {"Dutch", "nl"},
        {"English", "en"}, {"Estonian", "et"}, {"Faroese", "fo"}, {"Finnish", "fi"}, {"French", "fr"},
        {"German", "de"}, {"Greek", "el"}, {"Hebrew", "he"}, {"Hungarian", "hu"}, {"Icelandic", "is"},
        {"Indonesian", "in"}, {"Italian", "it"}, {"Japanese", "ja"}, {"Korean", "ko"}, {"Latvian", "lv"},
        {"Lithuanian", "lt"}, {"Norwegian", "no"}, {"Polish", "pl"}, {"Portuguese", "pt"}, {"Romanian", "ro"},
        {"Russian", "ru"}, {"SerboCroatian", "sr"}, {"Slovak", "sk"}, {"Slovenian", "sl"}, {"Spanish", "es"},
        {"Swedish", "sv"}, {"Thai", "th"}, {"Turkish", "tr"}, {"Ukrainian", "uk"}, {"Vietnamese", "vi"},
        {"ChineseSimplified", "zh_CN"}, {"ChineseTraditional", "zh-HK"}, {"Hindi", "hi"}, {"Unknown", "en"},
    };
    const char* name = Kinet::SystemLanguageName(static_cast<Kinet::SystemLanguage>(systemLanguage));
    if (name == nullptr) return "en";
    auto it = codes.find(name);
    return it == codes.end() ? "en" : it->second;
}

const char* TargetName(Target target) {
    switch (target) {
        case Target::Android: return "Android";
        case Target::IOS: return "IOS";
    }
    return "Unknown";
}

std::string AppIdParser::GetAppIdPrefix(Target target) {
    switch (target) {
        case Target::Android: return PrefixAndroid;
        case Target::IOS: return PrefixIOS;
    }
    // Reached when a number outside the enum is cast to Target. Unlike TargetName, there is no
    // neutral prefix to return, so it throws.
    throw std::out_of_range("target");
}

namespace {
// True for empty text as well; GetAppId rejects blank input before it asks.
bool DigitsOnly(const std::string& text) {
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}
// Keeps empty parts, so "a~~b" gives three entries and empty text gives one.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const auto at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + 1;
    }
    return parts;
}
}  // namespace

// Reads either a bare numeric id or the "~" separated list that MergeAppIds writes.
std::optional<std::string> AppIdParser::GetAppId(Target target, const std::optional<std::string>& originId) {
    if (Extensions::IsNullOrWhiteSpace(originId)) return std::nullopt;
    // Digits alone apply to whichever target is asked for. A space around them already sends the
    // text to the list search.
    if (DigitsOnly(*originId)) return *originId;
    const std::string wanted = GetAppIdPrefix(target) + "-";
    const std::string fallback = std::string(PrefixDefaults) + "-";
    const auto entries = Split(*originId, '~');
    // Only entries of the form prefix + "-" + id count.
    for (const auto& entry : entries) {
        // The whole list is searched for the target's own prefix before the default prefix is
        // tried, so a default entry standing first does not win. rfind with position 0 is a
        // starts-with test.
        if (entry.rfind(wanted, 0) == 0) return entry.substr(wanted.size());
    }
    for (const auto& entry : entries) {
        if (entry.rfind(fallback, 0) == 0) return entry.substr(fallback.size());
    }
    return std::nullopt;
}

// Joins entries with "~" and skips blank ids. An id must not contain "~" itself, or GetAppId would
// split it when reading the list back.
std::string AppIdParser::MergeAppIds(const std::vector<std::pair<Target, std::optional<std::string>>>& ids) {
    std::string out;
    for (const auto& [target, id] : ids) {
        if (Extensions::IsNullOrWhiteSpace(id)) continue;
        // Tests the output, not the loop position, so skipped ids leave no leading or doubled
        // separator.
        if (!out.empty()) out += "~";
        out += GetAppIdPrefix(target) + "-" + *id;
    }
    return out;
}

// The middle argument is ignored; platforms other than Applovin get -1.
int NetworkMapping::TransformNetworkId(int mediationPlatform, const std::optional<std::string>&,
                                       const std::optional<std::string>& networkName) {
    if (mediationPlatform == static_cast<int>(Api::Model::Platform::Applovin)) return ToAdsNetworkIdForApplovin(networkName);
    return -1;
}

int NetworkMapping::ToAdsNetworkIdForApplovin(const std::optional<std::string>& networkName) {
    if (Extensions::IsNullOrWhiteSpace(networkName)) return -1;
    // Several spellings may share one id, and matching is exact, including case.
    static const std::unordered_map<std::string, int> ids = {
        {"AppLovin", 50027}, {"APPLOVIN_EXCHANGE", 50027}, {"Facebook", 50001}, {"Google AdMob", 50002},
        {"Verve", 50011}, {"Verve HyBid SDK Waterfall Mediation", 50011}, {"Smaato", 50012}, {"Chartboost", 50019},
        {"PubMatic", 50023}, {"DT Exchange", 50028}, {"Criteo", 50029}, {"Criteo Bidding", 50029},
        {"Amazon Ad Marketplace", 50030}, {"AMAZON_MARKETPLACE_NETWORK", 50030}, {"Yandex", 50031},
        {"Ogury", 50032}, {KinetAdsName, 50036}, {"ironSource", 50037}, {"Liftoff Monetize", 50038},
        {"Tapjoy", 50040}, {"InMobi", 50041}, {"INMOBI_NATIVE_BIDDING", 50041}, {"Pangle", 50043},
        {"Google Ad Manager", 50044}, {"LINE", 50045}, {"BidMachine", 50046}, {"HyprMX", 50047},
        {"Mintegral", 50048}, {"MobileFuse", 50049}, {"Moloco", 50050},
    };
    std::string name = *networkName;
    static const std::string suffix = " Native";
    // The suffix is dropped once before the lookup, so "Facebook Native" is found as "Facebook"
    // and gives 50001. A table key ending in " Native" could therefore never match.
    if (name.size() >= suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        name.erase(name.size() - suffix.size());
    auto it = ids.find(name);
    return it == ids.end() ? -1 : it->second;
}

}  // namespace Vendrix::Core::Utils

namespace Vendrix::Core::Model {

// Returns the value held before the step. INT64_MAX is followed by 1, so the counter never
// overflows.
std::int64_t UniqueIdGenerator::Generate() {
    std::int64_t current = _nextId.load();
    while (true) {
        const std::int64_t next = current == INT64_MAX ? 1 : current + 1;
        // A failed exchange reloads `current`, and the next pass recomputes `next` from it. Two
        // threads therefore cannot both take the same step.
        if (_nextId.compare_exchange_weak(current, next)) return current;
    }
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Plugin {

// Keeps the text as received without parsing it, so malformed JSON is not noticed here.
std::shared_ptr<PluginAd> PluginAd::FromJson(const std::string& mediationAdInfo) {
    auto ad = std::make_shared<PluginAd>();
    ad->json_ = mediationAdInfo;
    return ad;
}

const std::shared_ptr<EmptyPluginAd>& EmptyPluginAd::Instance() {
    static const auto instance = std::make_shared<EmptyPluginAd>();
    return instance;
}

}  // namespace Vendrix::Core::Plugin

namespace Vendrix::Core {

// This and the two sizes below hand out the same object on each call, so holders share it rather
// than own a copy.
const std::shared_ptr<AdSize>& AdSize::Banner() {
    static const auto size = std::make_shared<AdSize>(320, 50);
    return size;
}
const std::shared_ptr<AdSize>& AdSize::LeaderBoard() {
    static const auto size = std::make_shared<AdSize>(728, 90);
    return size;
}
const std::shared_ptr<AdSize>& AdSize::MediumRectangle() {
    static const auto size = std::make_shared<AdSize>(300, 250);
    return size;
}

std::string AdSize::ToString() const {
    return "Width: " + Kinet::Numbers::ToString(Width) + ", Height: " + Kinet::Numbers::ToString(Height);
}

// Two null sizes count as equal and one null as different, so Equals is reached only with two real
// objects.
bool SameSize(const AdSize* a, const AdSize* b) {
    if (a == nullptr && b == nullptr) return true;
    if (a == nullptr || b == nullptr) return false;
    return a->Equals(*b);
}

}  // namespace Vendrix::Core
