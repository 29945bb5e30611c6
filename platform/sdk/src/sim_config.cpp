/*
 * Turns JSON text into a SimConfig and keeps one process-wide instance of it. Parse hands each
 * known top-level section to its own read function, and these check and convert values through a
 * shared Reader. A key nobody knows is logged and skipped, while a value of the wrong type or
 * range throws SimConfigError and ends the parse. Parsing fills a local object and does not touch
 * the installed one, so a failed Parse or Load leaves the current settings as they were. A caller
 * passes the result to Install, after which Current shows it.
 */
#include "kinet/sdk/sim_config.h"

#include <array>
#include <limits>
#include <nlohmann/json.hpp>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"

namespace Kinet::Sdk {
namespace {

using nlohmann::json;

// Accepted spellings for firebase.dependency_status. readFirebase compares the whole text and its
// case, so "available" is refused while "Available" passes.
constexpr std::array kDependencyStatuses = {
    "Available",           "UnavailableDisabled",        "UnavailableInvalid",
    "UnavailableMissing",  "UnavailablePermission",      "UnavailableUpdaterequired",
    "UnavailableUpdating", "UnavailableOther"};

// Reads one object section: each known key through its reader, each other key warned about.
class Reader {
public:
    // The source name is kept as an owned copy because it starts each error and warning text, long
    // after the constructor's argument may be gone.
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Builds "source: where: what", for example "sim.json: firebase.throw: expected true or
    // false". Being noreturn, it lets the checks below go straight on to the conversion without an
    // else branch.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw SimConfigError(source_ + ": " + where + ": " + what);
    }

    void Object(const json& value, const std::string& where) const {
        if (!value.is_object()) Fail(where, "expected an object");
    }
    // Warns instead of throwing, so a file with extra keys still loads. The key comes from the
    // file, hence the escaping before it reaches a log line.
    void Unknown(const std::string& where) const {
        Debug::LogWarning(source_ + ": unknown key \"" + EscapeForLog(where) + "\" ignored");
    }

    bool Bool(const json& v, const std::string& where) const {
        if (!v.is_boolean()) Fail(where, "expected true or false");
        return v.get<bool>();
    }
    // Both bounds are inclusive, and leaving out max allows anything up to the largest int64.
    // Callers that narrow the result to int32 rely on these bounds to make their cast lossless.
    std::int64_t Int(const json& v, const std::string& where, std::int64_t min,
                     std::int64_t max = std::numeric_limits<std::int64_t>::max()) const {
        // A number held as floating point is refused even when it is whole, so 5.0 fails where 5
        // passes.
        if (!v.is_number_integer()) Fail(where, "expected an integer");
        // The json library can hold an integer as uint64, and reading such a value as int64 would
        // wrap. Without this check 18446744073709551615 would turn into -1 and pass for the
        // settings whose minimum is -1.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() >
                                          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            Fail(where, "out of range");
        }
        const auto n = v.get<std::int64_t>();
        if (n < min || n > max) {
            Fail(where, "must lie between " + std::to_string(min) + " and " + std::to_string(max));
        }
        return n;
    }
    std::string Text(const json& v, const std::string& where) const {
        if (!v.is_string()) Fail(where, "expected a text");
        return v.get<std::string>();
    }
    // Null and the empty text stay distinct: null gives nullopt, "" gives an optional that holds
    // an empty string. Any other type fails in Text.
    std::optional<std::string> OptionalText(const json& v, const std::string& where) const {
        if (v.is_null()) return std::nullopt;
        return Text(v, where);
    }

private:
    std::string source_;
};

// Keys that are absent leave the matching field of out untouched, so the defaults of SimConfig
// show through. The other section readers work the same way.
void readFirebase(const Reader& r, const json& section, SimConfig::Firebase& out) {
    r.Object(section, "firebase");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "firebase." + key;
        if (key == "dependency_status") {
            out.dependency_status = r.Text(v, where);
            // The text is stored before it is checked. That does no harm to a caller, since Fail
            // throws out of Parse and the half-filled config is dropped with it.
            bool known = false;
            for (const char* s : kDependencyStatuses) known = known || out.dependency_status == s;
            if (!known) r.Fail(where, "unknown status \"" + EscapeForLog(out.dependency_status) + "\"");
        } else if (key == "check_delay_ms") {
            // The minimum is -1 rather than 0, so -1 is a legal setting here while -2 is refused.
            out.check_delay_ms = r.Int(v, where, -1);
        } else if (key == "throw") {
            out.throw_ = r.Bool(v, where);
        } else {
            r.Unknown(where);
        }
    }
}

// Clears out first, so null and {} both end as a default DeferredLink, and an object never mixes
// with values from before.
void readDeferredLink(const Reader& r, const json& v, SimConfig::Facebook::DeferredLink& out) {
    out = {};
    // Null has to leave before the Object check, which would refuse it. Here null is a way to say
    // "no link", whereas null for a whole section is an error.
    if (v.is_null()) return;
    r.Object(v, "facebook.deferred_link");
    for (const auto& [key, e] : v.items()) {
        const std::string where = "facebook.deferred_link." + key;
        if (key == "url") {
            out.url = r.OptionalText(e, where);
        } else if (key == "target_url") {
            out.target_url = r.OptionalText(e, where);
        } else if (key == "delay_ms") {
            out.delay_ms = r.Int(e, where, 0);
        } else {
            r.Unknown(where);
        }
    }
}

// Resets and accepts null just as readDeferredLink does, but adds a rule across two of its keys
// that is checked once the loop is done.
void readReferrer(const Reader& r, const json& v, SimConfig::Java::Referrer& out) {
    out = {};
    if (v.is_null()) return;
    r.Object(v, "java.referrer");
    for (const auto& [key, e] : v.items()) {
        const std::string where = "java.referrer." + key;
        if (key == "text") {
            out.text = r.Text(e, where);
        } else if (key == "error") {
            out.error = r.Text(e, where);
        } else if (key == "delay_ms") {
            out.delay_ms = r.Int(e, where, 0);
        } else {
            r.Unknown(where);
        }
    }
    // Checked after the loop because either key may come first. What counts is presence, so an
    // empty text next to an error is refused too, while a referrer with neither passes.
    if (out.text && out.error) r.Fail("java.referrer", "takes text or error, not both");
}

// Reads settings for a real request (url, ca_file, the timeouts) and for a simulated outcome
// (values, result, fetch_delay_ms). It does not check how they combine; a file may set both kinds.
void readRemoteConfig(const Reader& r, const json& section, SimConfig::RemoteConfig& out) {
    r.Object(section, "remote_config");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "remote_config." + key;
        if (key == "url") {
            out.url = r.Text(v, where);
        } else if (key == "ca_file") {
            out.ca_file = r.Text(v, where);
        } else if (key == "values") {
            // Null disengages the optional, which is not the same as {}: the empty object yields a
            // list that exists but has no entries.
            if (v.is_null()) {
                out.values.reset();
                continue;
            }
            r.Object(v, where);
            // Engages the optional before the loop, so the object {} still counts as given. It
            // also drops entries held before, since emplace builds a fresh list.
            out.values.emplace();
            // Values must be texts, so {"a":1} fails with the path remote_config.values.a, whereas
            // {"a":"1"} is stored as the pair a, 1.
            for (const auto& [k, e] : v.items()) out.values->emplace_back(k, r.Text(e, where + "." + k));
        } else if (key == "fetch_delay_ms") {
            out.fetch_delay_ms = r.Int(v, where, 0);
        } else if (key == "result") {
            // Matches whole words. "backend", which ToString can return for this enum, is not
            // accepted as input and ends in the error below.
            const std::string word = r.Text(v, where);
            if (word == "throttled") {
                out.result = SimConfig::RemoteConfigResult::Throttled;
            } else if (word == "pending") {
                out.result = SimConfig::RemoteConfigResult::Pending;
            } else if (word == "error") {
                out.result = SimConfig::RemoteConfigResult::Error;
            } else {
                r.Fail(where, "expected throttled, pending or error");
            }
        } else if (key == "connect_timeout_ms") {
            // Zero is refused for both timeouts, and the upper bound of 600000 ms is ten minutes.
            out.connect_timeout_ms = r.Int(v, where, 1, 600000);
        } else if (key == "timeout_ms") {
            out.timeout_ms = r.Int(v, where, 1, 600000);
        } else {
            r.Unknown(where);
        }
    }
}

// The attribution is an optional object whose fields may themselves be null, so "no attribution"
// and "an attribution without a network" can both be expressed.
void readAdjust(const Reader& r, const json& section, SimConfig::Adjust& out) {
    r.Object(section, "adjust");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "adjust." + key;
        if (key == "attribution") {
            // Cleared before the null test, so null ends with no attribution and the loop moves on
            // to the next key.
            out.attribution.reset();
            if (v.is_null()) continue;
            r.Object(v, where);
            SimConfig::AdjustAttribution a;
            for (const auto& [k, e] : v.items()) {
                const std::string at = where + "." + k;
                // These names are matched exactly, including the camel case of trackerName and
                // trackerToken; tracker_name would be warned about and ignored.
                if (k == "network") a.network = r.OptionalText(e, at);
                else if (k == "campaign") a.campaign = r.OptionalText(e, at);
                else if (k == "adgroup") a.adgroup = r.OptionalText(e, at);
                else if (k == "creative") a.creative = r.OptionalText(e, at);
                else if (k == "trackerName") a.trackerName = r.OptionalText(e, at);
                else if (k == "trackerToken") a.trackerToken = r.OptionalText(e, at);
                else r.Unknown(at);
            }
            // Assigned after the inner loop, even if that loop met no known key. An empty object
            // therefore gives an engaged attribution with default fields.
            out.attribution = std::move(a);
        } else if (key == "delay_ms") {
            out.delay_ms = r.Int(v, where, 0);
        } else {
            r.Unknown(where);
        }
    }
}

// Checks each message element by element and carries its index in the path, so a bad title in the
// second message is reported at messaging.messages[1].title.
void readMessaging(const Reader& r, const json& section, SimConfig::Messaging& out) {
    r.Object(section, "messaging");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "messaging." + key;
        if (key == "token") {
            out.token = r.Text(v, where);
        } else if (key == "token_delay_ms") {
            out.token_delay_ms = r.Int(v, where, 0);
        } else if (key == "token_error") {
            out.token_error = r.Text(v, where);
        } else if (key == "messages") {
            if (!v.is_array()) r.Fail(where, "expected an array");
            // The array replaces the list as a whole, so [] means no messages.
            out.messages.clear();
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::string at = where + "[" + std::to_string(i) + "]";
                r.Object(v[i], at);
                SimConfig::Messaging::Message m;
                // Records that the key was present, not that it has content: "id":"" passes, a
                // missing id fails after the loop.
                bool hasId = false;
                for (const auto& [k, e] : v[i].items()) {
                    if (k == "at_ms") {
                        m.at_ms = r.Int(e, at + ".at_ms", 0);
                    } else if (k == "id") {
                        m.id = r.Text(e, at + ".id");
                        hasId = true;
                    } else if (k == "title") {
                        m.title = r.Text(e, at + ".title");
                    } else if (k == "body") {
                        m.body = r.Text(e, at + ".body");
                    } else if (k == "badge") {
                        m.badge = r.OptionalText(e, at + ".badge");
                    } else if (k == "data_only") {
                        m.data_only = r.Bool(e, at + ".data_only");
                    } else if (k == "data") {
                        if (!e.is_array()) r.Fail(at + ".data", "expected an array of [key, value]");
                        // Data comes as an array of pairs, which keeps the written order and
                        // repeated keys. [["a","1"],["a","2"]] stores both pairs, where a JSON
                        // object would hold a single value for a.
                        for (std::size_t j = 0; j < e.size(); ++j) {
                            const std::string pair = at + ".data[" + std::to_string(j) + "]";
                            // The size is tested here so that the next line may index 0 and 1. A
                            // pair with one or three elements is refused, not padded or cut.
                            if (!e[j].is_array() || e[j].size() != 2) r.Fail(pair, "expected [key, value]");
                            m.data.emplace_back(r.Text(e[j][0], pair), r.Text(e[j][1], pair));
                        }
                    } else {
                        r.Unknown(at + "." + k);
                    }
                }
                if (!hasId) r.Fail(at, "needs an id");
                out.messages.push_back(std::move(m));
            }
        } else {
            r.Unknown(where);
        }
    }
}

// Shared by the launch notification and the received ones. where is the path of the object itself,
// and timed says whether at_ms belongs in it. Unlike a message, a notification may leave out its
// id.
SimConfig::Notifications::Notification readNotification(const Reader& r, const json& v, const std::string& where,
                                                         bool timed) {
    r.Object(v, where);
    SimConfig::Notifications::Notification n;
    for (const auto& [k, e] : v.items()) {
        const std::string at = where + "." + k;
        // With timed false the test fails, no later branch matches at_ms, and the key lands in
        // Unknown. A launch notification with at_ms therefore loads with a warning.
        if (k == "at_ms" && timed) {
            n.at_ms = r.Int(e, at, 0);
        } else if (k == "id") {
            // Int has already limited the value to the int32 range, so the cast cannot change it.
            // Negative ids are allowed, whereas number below starts at 0.
            n.id = static_cast<std::int32_t>(r.Int(e, at, std::numeric_limits<std::int32_t>::min(),
                                                    std::numeric_limits<std::int32_t>::max()));
        } else if (k == "channel") {
            n.channel = r.Text(e, at);
        } else if (k == "title") {
            n.title = r.Text(e, at);
        } else if (k == "text") {
            n.text = r.Text(e, at);
        } else if (k == "intent") {
            n.intent = r.Text(e, at);
        } else if (k == "number") {
            n.number = static_cast<std::int32_t>(r.Int(e, at, 0, std::numeric_limits<std::int32_t>::max()));
        } else {
            r.Unknown(at);
        }
    }
    return n;
}

// Uses readNotification for both launch and received, with timed set for the latter alone.
void readNotifications(const Reader& r, const json& section, SimConfig::Notifications& out) {
    r.Object(section, "notifications");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "notifications." + key;
        if (key == "init_fails") {
            out.init_fails = r.Bool(v, where);
        } else if (key == "permission_granted") {
            out.permission_granted = r.Bool(v, where);
        } else if (key == "launch") {
            // Null stands for a start without a notification, so it clears launch rather than
            // reaching readNotification, which needs an object.
            if (v.is_null()) {
                out.launch.reset();
            } else {
                out.launch = readNotification(r, v, where, false);
            }
        } else if (key == "received") {
            if (!v.is_array()) r.Fail(where, "expected an array");
            // Emptied before filling, so the list holds exactly the array's elements in their
            // written order. They are not sorted by at_ms.
            out.received.clear();
            for (std::size_t i = 0; i < v.size(); ++i)
                out.received.push_back(readNotification(r, v[i], where + "[" + std::to_string(i) + "]", true));
        } else {
            r.Unknown(where);
        }
    }
}

// Plain fields are converted in place, while the nested deferred_link goes to its own reader, null
// included.
void readFacebook(const Reader& r, const json& section, SimConfig::Facebook& out) {
    r.Object(section, "facebook");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "facebook." + key;
        if (key == "app_id") {
            out.app_id = r.Text(v, where);
        } else if (key == "already_initialized") {
            out.already_initialized = r.Bool(v, where);
        } else if (key == "init_delay_ms") {
            out.init_delay_ms = r.Int(v, where, 0);
        } else if (key == "init_result") {
            // These three words are the same ones ToString gives for FacebookInitResult. A new
            // enumerator needs both places changed for a printed name to be readable again.
            const std::string word = r.Text(v, where);
            if (word == "initialized") {
                out.init_result = SimConfig::FacebookInitResult::Initialized;
            } else if (word == "not_initialized") {
                out.init_result = SimConfig::FacebookInitResult::NotInitialized;
            } else if (word == "throw") {
                out.init_result = SimConfig::FacebookInitResult::Throw;
            } else {
                r.Fail(where, "expected initialized, not_initialized or throw");
            }
        } else if (key == "initialized_after_ms") {
            // Accepts -1 as well as zero and up, unlike init_delay_ms, which starts at 0.
            out.initialized_after_ms = r.Int(v, where, -1);
        } else if (key == "deferred_link") {
            readDeferredLink(r, v, out.deferred_link);
        } else {
            r.Unknown(where);
        }
    }
}

// Network changes are the strict part: each needs both of its keys. The remaining settings are
// independent and optional.
void readJava(const Reader& r, const json& section, SimConfig::Java& out) {
    r.Object(section, "java");
    for (const auto& [key, v] : section.items()) {
        const std::string where = "java." + key;
        if (key == "network") {
            out.network = r.Text(v, where);
        } else if (key == "network_changes") {
            if (!v.is_array()) r.Fail(where, "expected an array");
            // Replaces the whole list. Entries keep the order of the file, and their times are not
            // compared with one another.
            out.network_changes.clear();
            for (std::size_t i = 0; i < v.size(); ++i) {
                const std::string at = where + "[" + std::to_string(i) + "]";
                r.Object(v[i], at);
                SimConfig::NetworkChange change;
                // Flags are needed because 0 is a valid at_ms and "" a valid text, so the fields
                // alone could not show that a key was missing.
                bool hasAt = false, hasText = false;
                for (const auto& [k, e] : v[i].items()) {
                    if (k == "at_ms") {
                        change.at_ms = r.Int(e, at + ".at_ms", 0);
                        hasAt = true;
                    } else if (k == "text") {
                        change.text = r.Text(e, at + ".text");
                        hasText = true;
                    } else {
                        r.Unknown(at + "." + k);
                    }
                }
                if (!hasAt || !hasText) r.Fail(at, "needs at_ms and text");
                out.network_changes.push_back(std::move(change));
            }
        } else if (key == "version_code") {
            // Limits the value to int32 before the cast, so 2147483648 is an error and does not
            // wrap to a negative version.
            out.version_code = static_cast<std::int32_t>(
                r.Int(v, where, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
        } else if (key == "device_id") {
            out.device_id = r.Text(v, where);
        } else if (key == "first_install_time") {
            out.first_install_time = r.Int(v, where, 0);
        } else if (key == "last_update_time") {
            out.last_update_time = r.Int(v, where, 0);
        } else if (key == "referrer") {
            readReferrer(r, v, out.referrer);
        } else if (key == "install_campaign") {
            out.install_campaign = r.OptionalText(v, where);
        } else {
            r.Unknown(where);
        }
    }
}

void readJournal(const Reader& r, const json& section, SimConfig::Journal& out) {
    r.Object(section, "journal");
    for (const auto& [key, v] : section.items()) {
        if (key == "enabled") {
            out.enabled = r.Bool(v, "journal.enabled");
        } else {
            r.Unknown("journal." + key);
        }
    }
}

// A function-local static is built on first use, so code that runs during static initialization
// can already call it. Install, ResetForTests and Current all reach the same object through it.
SimConfig& current() {
    static SimConfig config;
    return config;
}

}  // namespace

std::string DefaultFacebookAppId() { return ZORRIN_FACEBOOK_APP_ID; }
std::string DefaultRemoteConfigUrl() { return ZORRIN_REMOTE_CONFIG_URL; }

// sourceName does not have to be a path; it is just the prefix for messages. Errors from the JSON
// parser are rethrown as SimConfigError, so a caller needs to catch one type.
SimConfig SimConfig::Parse(std::string_view text, const std::string& sourceName) {
    const Reader r(sourceName);
    json doc;
    try {
        doc = Kinet::Json::Parse(text);
    } catch (const Kinet::Json::Error& e) {
        throw SimConfigError(sourceName + ": not JSON: " + e.what());
    }
    // Thrown directly because the root has no key path to name. A text such as [] or 5 is valid
    // JSON but stops here.
    if (!doc.is_object()) throw SimConfigError(sourceName + ": expected a JSON object");
    // Starts from the defaults, so {} is a valid file and yields a default SimConfig.
    SimConfig config;
    for (const auto& [key, section] : doc.items()) {
        if (key == "firebase") {
            readFirebase(r, section, config.firebase);
        } else if (key == "facebook") {
            readFacebook(r, section, config.facebook);
        } else if (key == "java") {
            readJava(r, section, config.java);
        } else if (key == "journal") {
            readJournal(r, section, config.journal);
        } else if (key == "remote_config") {
            readRemoteConfig(r, section, config.remote_config);
        } else if (key == "adjust") {
            readAdjust(r, section, config.adjust);
        } else if (key == "messaging") {
            readMessaging(r, section, config.messaging);
        } else if (key == "notifications") {
            readNotifications(r, section, config.notifications);
        } else {
            r.Unknown(key);
        }
    }
    return config;
}

// Reads the file and passes its path on as the source name, so both read and parse errors say
// which file they concern.
SimConfig SimConfig::Load(const std::string& path) {
    std::string text;
    try {
        // The limit is handed to the reader so that a huge file is not taken in whole by mistake.
        text = FileSystem::ReadAllText(path, FileSystem::kTextReadLimit);
    } catch (const FileSystemError& e) {
        throw SimConfigError(path + ": cannot be read: " + e.what());
    }
    return Parse(text, path);
}

// Returns a reference to the shared object, not a snapshot. Install assigns into that same object,
// so a held reference shows the new values; copy it to keep the old ones or to edit them.
const SimConfig& SimConfig::Current() {
    return current();
}

// Takes its argument by value, so a caller may pass a copy it keeps or move one in. Everything is
// replaced and nothing is merged with the settings before.
void SimConfig::Install(SimConfig config) { current() = std::move(config); }

void SimConfig::ResetForTests() { current() = SimConfig{}; }

const char* ToString(SimConfig::FacebookInitResult result) {
    switch (result) {
        case SimConfig::FacebookInitResult::Initialized: return "initialized";
        case SimConfig::FacebookInitResult::NotInitialized: return "not_initialized";
        case SimConfig::FacebookInitResult::Throw: return "throw";
    }
    // Reached just for a value outside the enumerators. The switch has no default, which lets a
    // compiler warn when a new enumerator is not handled.
    return "initialized";
}

// Follows the same pattern as the overload above, with backend as the fallback word.
const char* ToString(SimConfig::RemoteConfigResult result) {
    switch (result) {
        case SimConfig::RemoteConfigResult::Backend: return "backend";
        case SimConfig::RemoteConfigResult::Throttled: return "throttled";
        case SimConfig::RemoteConfigResult::Pending: return "pending";
        case SimConfig::RemoteConfigResult::Error: return "error";
    }
    return "backend";
}

}  // namespace Kinet::Sdk
