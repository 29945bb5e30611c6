/*
 * Fetches key/value settings, keeps them on disk and serves them with app defaults as a fallback.
 * A fetch fills the fetched snapshot only; ActivateAsync copies it to the active one, which
 * GetValue and AllValues read. Both snapshots are loaded from their cache files on first use of
 * state(). The HTTP request and the parsing of its reply run on a worker, and the result is
 * applied to the shared State after the await. A generation number makes fetches that outlive a
 * reset end without effect.
 */
#include "kinet/sdk/remote_config.h"

#include <cctype>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"
#include "kinet/net/http_client.h"
#include "kinet/numbers.h"
#include "kinet/sdk/json_line.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/threads.h"
#include "kinet/time.h"

namespace Kinet::Sdk::Firebase {
namespace {

constexpr const char* kTag = "RemoteConfig";
constexpr std::int64_t kSimulatedThrottleMs = 3600 * 1000;
// A cache file holds a reply's entries re-escaped; leave room for that.
constexpr std::size_t kMaxCacheFileBytes = 8 * RemoteConfigLimits::kMaxBodyBytes;

using nlohmann::json;

std::string folder() { return Application::PersistentDataPath() + "/RemoteConfig"; }
std::string fetchedPath() { return folder() + "/fetched.json"; }
std::string activePath() { return folder() + "/active.json"; }

// Defaults are stored as text, the form remote values have, so lookups need not care where a value
// came from. A bool becomes true or false in lower case.
std::string defaultText(const DefaultValue& value) {
    struct {
        std::string operator()(std::int64_t v) const { return Numbers::ToString(v); }
        std::string operator()(double v) const { return Numbers::ToString(v); }
        std::string operator()(bool v) const { return v ? "true" : "false"; }
        std::string operator()(const std::string& v) const { return v; }
    } visit;
    return std::visit(visit, value);
}

struct State {
    bool loaded = false;
    // Separate from the map because setting an empty set of defaults also counts as having set
    // them.
    bool hasDefaults = false;
    std::map<std::string, std::string> defaults;
    std::optional<RemoteConfigSnapshot> active;
    std::optional<RemoteConfigSnapshot> fetched;
    ConfigInfo info;
    int requests = 0;
    std::uint64_t generation = 1;
};

// Gives the state without loading the cache files. Code that only checks the generation or the
// request count uses it, so that it does not cause disk reads after a reset.
State& rawState() {
    static State s;
    return s;
}

State& state() {
    auto& s = rawState();
    if (!s.loaded) {
        s.loaded = true;
        s.active = LoadRemoteConfigSnapshot(activePath());
        s.fetched = LoadRemoteConfigSnapshot(fetchedPath());
        // Restores the time of the last good fetch, so Info reports it after a restart.
        if (s.fetched) s.info.FetchTimeMs = s.fetched->fetchTimeMs;
    }
    return s;
}

class FetchFailed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Outcome {
    // Error is the default, so evaluate can return early after filling in only the reason.
    enum class Kind { Success, Throttled, Error } kind = Kind::Error;
    RemoteConfigSnapshot snapshot;
    std::int64_t throttledUntilMs = 0;
    std::string why;
};

// Reduces a content type to its bare lower-case form: "Application/JSON; charset=utf-8" becomes
// "application/json". Without a semicolon, find gives npos and substr takes the whole text.
std::string mediaType(std::string_view contentType) {
    const auto semicolon = contentType.find(';');
    auto type = contentType.substr(0, semicolon);
    while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
    while (!type.empty() && type.front() == ' ') type.remove_prefix(1);
    std::string out(type);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Judges a reply without touching State, since it runs on a worker thread. The checks go from
// transport to status to content type to body, and the first that fails supplies the reason.
Outcome evaluate(const Net::HttpResponse& response, std::int64_t nowMs) {
    Outcome out;
    if (!response.Ok()) {
        out.why = std::string(Net::ToString(response.error)) + ": " + response.message;
        return out;
    }
    if (response.status == 429) {
        const auto header = response.Header("retry-after");
        const auto seconds = header ? Numbers::ParseLong(*header) : std::nullopt;
        // A 429 counts as throttling only if it says for how long; otherwise it is an ordinary
        // error.
        if (!seconds || *seconds < 0) {
            out.why = "429 without a Retry-After in seconds";
            return out;
        }
        out.kind = Outcome::Kind::Throttled;
        // The cap is applied before the multiplication, so a huge header value cannot overflow it.
        // A Retry-After of 120, if under the cap, gives nowMs + 120000.
        out.throttledUntilMs = nowMs + std::min(*seconds, RemoteConfigLimits::kMaxThrottleSeconds) * 1000;
        return out;
    }
    if (response.status != 200) {
        out.why = "HTTP " + std::to_string(response.status);
        return out;
    }
    if (mediaType(response.contentType) != "application/json") {
        out.why = "content type \"" + EscapeForLog(response.contentType) + "\"";
        return out;
    }
    auto snapshot = ParseRemoteConfigEntries(response.body, out.why);
    if (!snapshot) return out;
    // The reply carries no time that is used; the caller's clock reading, taken before the
    // request, becomes the fetch time.
    snapshot->fetchTimeMs = nowMs;
    out.kind = Outcome::Kind::Success;
    out.snapshot = std::move(*snapshot);
    return out;
}

// Not a coroutine: g++ 12 mishandles lambda captures inside co_await expressions.
Task<Outcome> requestOnWorker(std::string url, Net::HttpClient::Query query, Net::HttpRequestOptions options,
                              std::int64_t nowMs) {
    return WorkerPool::Run([url = std::move(url), query = std::move(query), options = std::move(options), nowMs] {
        return evaluate(Net::HttpClient::GetBlocking(url, query, options), nowMs);
    });
}

// Leaves the fetched snapshot and FetchTimeMs as they were, so values from an earlier good fetch
// can still be activated.
void finishFailure(State& s, FetchFailureReason reason, std::int64_t throttledUntilMs = 0) {
    s.info.LastFetchStatus = FetchStatus::Failure;
    s.info.LastFetchFailureReason = reason;
    if (reason == FetchFailureReason::Throttled) s.info.ThrottledEndTimeMs = throttledUntilMs;
}

void finishSuccess(State& s, RemoteConfigSnapshot snapshot, bool store) {
    if (store) {
        try {
            SaveRemoteConfigSnapshot(fetchedPath(), snapshot);
        } catch (const std::exception& e) {
            // A failed write costs only persistence: the values are still taken into memory and
            // the fetch still counts as a success.
            Debug::Log(LogType::Warning, kTag, std::string("the fetched values could not be kept: ") + e.what());
        }
    }
    s.info.LastFetchStatus = FetchStatus::Success;
    s.info.LastFetchFailureReason = FetchFailureReason::Unknown;
    // Read before the move on the next line, which empties the snapshot's entries.
    s.info.FetchTimeMs = snapshot.fetchTimeMs;
    s.fetched = std::move(snapshot);
}

}  // namespace

const char* ToString(FetchStatus status) {
    switch (status) {
        case FetchStatus::Success: return "Success";
        case FetchStatus::Failure: return "Failure";
        case FetchStatus::Pending: return "Pending";
    }
    // Reached only by a value outside the enumerators.
    return "Failure";
}

const char* ToString(FetchFailureReason reason) {
    switch (reason) {
        case FetchFailureReason::Unknown: return "Unknown";
        case FetchFailureReason::Throttled: return "Throttled";
        case FetchFailureReason::Error: return "Error";
    }
    return "Unknown";
}

// Checks and reads the entries of a server reply or, with withFetchTime, of a cache file. It is
// all or nothing: one bad key or value rejects the whole document, and why then tells the reason.
// An empty entries object is accepted.
std::optional<RemoteConfigSnapshot> ParseRemoteConfigEntries(std::string_view body, std::string& why,
                                                              bool withFetchTime) {
    using L = RemoteConfigLimits;
    // ValidUtf8 changes the text only if it has a malformed byte, as each one grows to three
    // bytes. Equality therefore means the input was well-formed, including when it already
    // contains U+FFFD.
    if (JsonLine::ValidUtf8(body) != body) {
        why = "not UTF-8";
        return std::nullopt;
    }
    json doc;
    try {
        doc = Json::Parse(body, 16, kMaxCacheFileBytes);
    } catch (const std::exception& e) {
        why = std::string("not JSON: ") + e.what();
        return std::nullopt;
    }
    if (!doc.is_object()) {
        why = "not a JSON object";
        return std::nullopt;
    }
    RemoteConfigSnapshot out;
    if (withFetchTime) {
        const auto t = doc.find("fetch_time_ms");
        if (t == doc.end() || !t->is_number_integer() || t->get<std::int64_t>() < 0) {
            why = "no fetch_time_ms";
            return std::nullopt;
        }
        out.fetchTimeMs = t->get<std::int64_t>();
    }
    const auto entries = doc.find("entries");
    if (entries == doc.end() || !entries->is_object()) {
        why = "no \"entries\" object";
        return std::nullopt;
    }
    if (entries->size() > L::kMaxKeys) {
        why = std::to_string(entries->size()) + " keys (at most " + std::to_string(L::kMaxKeys) + ")";
        return std::nullopt;
    }
    for (const auto& [key, value] : entries->items()) {
        // Sizes are in bytes, not characters, so a key of ten two-byte letters counts as 20.
        if (key.empty() || key.size() > L::kMaxKeyBytes) {
            why = "a key of " + std::to_string(key.size()) + " bytes";
            return std::nullopt;
        }
        if (!value.is_string()) {
            why = "the value of \"" + EscapeForLog(key) + "\" is not a text";
            return std::nullopt;
        }
        const auto& text = value.get_ref<const std::string&>();
        if (text.size() > L::kMaxValueBytes) {
            why = "the value of \"" + EscapeForLog(key) + "\" has " + std::to_string(text.size()) + " bytes";
            return std::nullopt;
        }
        out.entries.emplace(key, text);
    }
    return out;
}

// Reads a cache file and never lets a damaged one stop the caller: a missing, unreadable or
// malformed file gives nullopt. A missing file is normal and is not logged.
std::optional<RemoteConfigSnapshot> LoadRemoteConfigSnapshot(const std::string& path) {
    if (!FileSystem::FileExists(path)) return std::nullopt;
    std::string why;
    std::optional<RemoteConfigSnapshot> snapshot;
    try {
        snapshot = ParseRemoteConfigEntries(FileSystem::ReadAllText(path, kMaxCacheFileBytes), why, true);
    } catch (const std::exception& e) {
        why = e.what();
    }
    if (snapshot) return snapshot;
    Debug::Log(LogType::Warning, kTag, "damaged cache " + path + " (" + why + ") set aside as .corrupt");
    try {
        // Moving the file away means the next start finds no cache instead of reporting the same
        // damage again. If the move fails, that is only logged.
        FileSystem::Move(path, path + ".corrupt", true);
    } catch (const std::exception& e) {
        Debug::Log(LogType::Warning, kTag, std::string("could not set it aside: ") + e.what());
    }
    return std::nullopt;
}

// Writes the layout that ParseRemoteConfigEntries accepts with withFetchTime, so the two must
// change together. Errors are thrown and left to the caller.
void SaveRemoteConfigSnapshot(const std::string& path, const RemoteConfigSnapshot& snapshot) {
    json doc = json::object();
    doc["fetch_time_ms"] = snapshot.fetchTimeMs;
    json entries = json::object();
    for (const auto& [k, v] : snapshot.entries) entries[k] = v;
    doc["entries"] = std::move(entries);
    // dump throws on text that is not UTF-8. Doing it before any file operation leaves an existing
    // cache file untouched in that case.
    const std::string text = doc.dump();
    FileSystem::CreateDirectories(std::filesystem::path(path).parent_path().string());
    FileSystem::WriteAllBytesAtomic(path, text.data(), text.size());
}

Task<void> FirebaseRemoteConfig::SetDefaultsAsync(const std::map<std::string, DefaultValue>& defaults) {
    auto& s = state();
    // The new set replaces the old one; keys missing from it are forgotten, not merged.
    s.defaults.clear();
    for (const auto& [key, value] : defaults) s.defaults[key] = defaultText(value);
    s.hasDefaults = true;
    return Task<void>::CompletedTask();
}

// Completes a fetch in this order of precedence: a simulated result, then values given in the
// config, then a recent enough fetched snapshot, then the network. Failures set the status in Info
// and throw FetchFailed. Nothing fetched here is visible to GetValue until ActivateAsync is
// called.
Task<void> FirebaseRemoteConfig::FetchAsync(std::chrono::milliseconds cacheExpiration) {
    // A copy, because it is still used after the awaits below, when the current config may have
    // changed.
    const auto config = SimConfig::Current().remote_config;
    const std::uint64_t generation = state().generation;
    state().info.LastFetchStatus = FetchStatus::Pending;
    if (config.result == SimConfig::RemoteConfigResult::Backend && !config.values && config.url.empty()) {
        finishFailure(state(), FetchFailureReason::Error);
        throw FetchFailed("no remote configuration backend");
    }
    if (config.fetch_delay_ms > 0) co_await Delay(static_cast<int>(config.fetch_delay_ms), true);
    // A reset during the wait has replaced the state, so this fetch must neither write to it nor
    // report an error. The same check follows the request.
    if (rawState().generation != generation) co_return;
    const std::int64_t now = Time::UtcNowMs();
    switch (config.result) {
        case SimConfig::RemoteConfigResult::Throttled:
            finishFailure(state(), FetchFailureReason::Throttled, now + kSimulatedThrottleMs);
            throw FetchFailed("throttled");
        // Returns normally but leaves LastFetchStatus at Pending.
        case SimConfig::RemoteConfigResult::Pending: co_return;
        case SimConfig::RemoteConfigResult::Error:
            finishFailure(state(), FetchFailureReason::Error);
            throw FetchFailed("fetch failed");
        case SimConfig::RemoteConfigResult::Backend: break;
    }
    if (config.values) {
        RemoteConfigSnapshot snapshot{now, {}};
        for (const auto& [k, v] : *config.values) snapshot.entries[k] = v;
        // Configured values skip the age check below and are stored with the current time, as if
        // just received.
        finishSuccess(state(), std::move(snapshot), true);
        co_return;
    }
    const auto& cached = state().fetched;
    // A snapshot dated in the future, as after the clock was set back, is not reused. With an
    // expiration of 3600000 ms, one fetched 600000 ms ago is reused; with 0, none is.
    if (cached && cached->fetchTimeMs <= now && now - cached->fetchTimeMs < cacheExpiration.count()) {
        RemoteConfigSnapshot copy = *cached;
        // The snapshot keeps its old fetch time, so reuse does not extend its life, and the file
        // already holds it, so it is not written again.
        finishSuccess(state(), std::move(copy), false);
        co_return;
    }

    Net::HttpClient::Query query;
    query.emplace_back("app_id", Application::identifier());
    query.emplace_back("version", Application::version());
    query.emplace_back("version_code", std::to_string(Application::versionCode()));
    query.emplace_back("platform", "android");
    query.emplace_back("instance", InstallationId());
    Net::HttpRequestOptions options;
    options.maxRedirects = 3;
    options.caFile = config.ca_file;
    options.connectTimeout = std::chrono::milliseconds(config.connect_timeout_ms);
    options.totalTimeout = std::chrono::milliseconds(config.timeout_ms);
    options.maxBodyBytes = RemoteConfigLimits::kMaxBodyBytes;
    // Counts only fetches that go to the network, whether or not they succeed.
    ++state().requests;
    auto pending = requestOnWorker(config.url, std::move(query), std::move(options), now);
    auto outcome = co_await pending;
    if (rawState().generation != generation) co_return;
    switch (outcome.kind) {
        case Outcome::Kind::Success: finishSuccess(state(), std::move(outcome.snapshot), true); co_return;
        case Outcome::Kind::Throttled:
            finishFailure(state(), FetchFailureReason::Throttled, outcome.throttledUntilMs);
            throw FetchFailed("throttled");
        case Outcome::Kind::Error: break;
    }
    // The reason is logged as well as thrown, so it is kept even if the caller ignores the
    // exception.
    Debug::Log(LogType::Warning, kTag, "reply refused: " + outcome.why);
    finishFailure(state(), FetchFailureReason::Error);
    throw FetchFailed(outcome.why);
}

// Makes the fetched values the ones that lookups see. The result is true only if the active
// snapshot was replaced.
Task<bool> FirebaseRemoteConfig::ActivateAsync() {
    auto& s = state();
    if (!s.fetched) return Task<bool>::FromResult(false);
    // The fetch time takes part in the comparison, so the same entries fetched again later count
    // as a new activation. After a restart, both files hold the same time and entries if the last
    // fetch was activated, and the result is false.
    if (s.active && s.active->fetchTimeMs == s.fetched->fetchTimeMs && s.active->entries == s.fetched->entries) {
        return Task<bool>::FromResult(false);
    }
    s.active = s.fetched;
    try {
        SaveRemoteConfigSnapshot(activePath(), *s.active);
    } catch (const std::exception& e) {
        // The new values are in use for this run even if they could not be written, so the result
        // is still true.
        Debug::Log(LogType::Warning, kTag, std::string("the active values could not be kept: ") + e.what());
    }
    return Task<bool>::FromResult(true);
}

ConfigInfo FirebaseRemoteConfig::Info() { return state().info; }

// Active remote values win over defaults. An unknown key gives a default-constructed ConfigValue,
// not an error. Fetched but not activated values are not looked at.
ConfigValue FirebaseRemoteConfig::GetValue(const std::string& key) {
    auto& s = state();
    if (s.active) {
        const auto it = s.active->entries.find(key);
        if (it != s.active->entries.end()) return {it->second, ConfigValueSource::RemoteValue};
    }
    const auto it = s.defaults.find(key);
    if (it != s.defaults.end()) return {it->second, ConfigValueSource::DefaultValue};
    return {};
}

std::map<std::string, ConfigValue> FirebaseRemoteConfig::AllValues() {
    std::map<std::string, ConfigValue> out;
    auto& s = state();
    // Defaults go in first so that remote values overwrite them, which keeps the same precedence
    // as GetValue.
    for (const auto& [k, v] : s.defaults) out[k] = {v, ConfigValueSource::DefaultValue};
    if (s.active) {
        for (const auto& [k, v] : s.active->entries) out[k] = {v, ConfigValueSource::RemoteValue};
    }
    return out;
}

bool FirebaseRemoteConfig::HasDefaults() { return state().hasDefaults; }

// Returns the id stored on disk, or makes and stores a new one if the file is missing, unreadable
// or malformed. FetchAsync sends it as the instance parameter.
std::string FirebaseRemoteConfig::InstallationId() {
    const std::string path = Application::PersistentDataPath() + "/Sdk/installation_id";
    auto valid = [](const std::string& id) {
        if (id.size() != 32) return false;
        for (const char c : id) {
            // isxdigit also accepts A to F, so upper case is ruled out separately; the ids made
            // below use lower case only.
            if (!std::isxdigit(static_cast<unsigned char>(c)) || std::isupper(static_cast<unsigned char>(c))) {
                return false;
            }
        }
        return true;
    };
    try {
        if (FileSystem::FileExists(path)) {
            // The limit is above 32 so that an overlong file can be read and then refused by
            // valid. A trailing newline makes 33 characters and leads to a new id.
            const auto id = FileSystem::ReadAllText(path, 64);
            if (valid(id)) return id;
        }
    } catch (const std::exception&) {
        // made again below
    }
    std::random_device rd;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id;
    // Eight words of four digits make the 32 characters valid expects. Each digit is the low half
    // of one byte, lowest byte first: 0x12345678 gives "8642".
    for (int i = 0; i < 8; ++i) {
        const auto word = rd();
        for (int j = 0; j < 4; ++j) id.push_back(kHex[(word >> (j * 8)) & 15]);
    }
    try {
        FileSystem::CreateDirectories(std::filesystem::path(path).parent_path().string());
        FileSystem::WriteAllBytesAtomic(path, id.data(), id.size());
    } catch (const std::exception& e) {
        // The id is not held in memory, so if it cannot be written the next call makes a different
        // one.
        Debug::Log(LogType::Warning, kTag, std::string("the installation id could not be kept: ") + e.what());
    }
    return id;
}

int FirebaseRemoteConfig::RequestCount() { return rawState().requests; }

// Clears memory only; the cache files remain and are loaded again by the next call of state(). The
// generation goes up so that a fetch still waiting gives up when it resumes.
void FirebaseRemoteConfig::ResetForTests() {
    const auto generation = rawState().generation + 1;
    rawState() = State{};
    rawState().generation = generation;
}

}  // namespace Kinet::Sdk::Firebase
