/*
 * Answers text commands that arrive from the native side and passes commands on in both
 * directions. An incoming command is logged, then handed straight back if it is empty or the
 * loopback; anything else is handled only in test mode, where it is parsed as a URI whose path
 * picks a debug action. Actions that change debugger state are posted to the sync context, while
 * reading the config and sending analysis events run on the calling thread. An empty result means
 * there is no answer, and a bad monitor mode or event list surfaces as an exception.
 */
#include "mediation/clients/command_bridge.h"

#include <cctype>
#include <map>

#include "framework/sync_context.h"
#include "kinet/application.h"
#include "kinet/json.h"
#include "mediation/clients/plugin_bridge.h"
#include "mediation/core/analytics_gate.h"
#include "mediation/core/debugger.h"
#include "mediation/core/flags.h"
#include "mediation/core/mediation.h"

namespace Vendrix::Plugins {
namespace {

using ::Vendrix::Core::Utils::L;
using Extension::Analytics::EventParameter;

// Gives -1 for a character that is not a hex digit, which UrlDecode uses to leave a broken escape
// as it stands.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string Lower(std::string text) {
    // The cast to unsigned char is needed because passing a negative char to std::tolower is
    // undefined.
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Scheme and authority are stored in lower case so they can be compared directly. The path keeps
// its case and its percent escapes, so command paths must match exactly.
struct CommandUri {
    std::string scheme;
    std::string authority;
    std::string path;
    std::map<std::string, std::string> query;  // first value of each name, decoded
};

// Splits the text by hand and gives no value when the scheme or authority is missing or malformed.
// For scheme VX, authority CMD, path /show_log and query a=1&a=2 the result is vx, cmd, /show_log
// and a single entry a with value 1.
std::optional<CommandUri> ParseAbsoluteUri(const std::string& text) {
    const auto sep = text.find("://");
    if (sep == std::string::npos || sep == 0) return std::nullopt;
    CommandUri uri;
    uri.scheme = text.substr(0, sep);
    if (!std::isalpha(static_cast<unsigned char>(uri.scheme[0]))) return std::nullopt;
    for (char c : uri.scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    std::string rest = text.substr(sep + 3);
    // The fragment goes first, so a question mark after the hash is not taken for the start of a
    // query.
    if (auto hash = rest.find('#'); hash != std::string::npos) rest.resize(hash);
    std::string queryText;
    if (auto q = rest.find('?'); q != std::string::npos) {
        queryText = rest.substr(q + 1);
        rest.resize(q);
    }
    const auto slash = rest.find('/');
    uri.authority = slash == std::string::npos ? rest : rest.substr(0, slash);
    uri.path = slash == std::string::npos ? "/" : rest.substr(slash);
    if (uri.authority.empty()) return std::nullopt;
    for (char c : uri.authority) {
        if (std::isspace(static_cast<unsigned char>(c))) return std::nullopt;
    }
    uri.scheme = Lower(uri.scheme);
    uri.authority = Lower(uri.authority);
    std::size_t start = 0;
    // The last pair sets start to size + 1, which ends the loop. A trailing ampersand leaves start
    // equal to size and gives one more empty pair, which is skipped.
    while (start <= queryText.size() && !queryText.empty()) {
        auto end = queryText.find('&', start);
        if (end == std::string::npos) end = queryText.size();
        const std::string pair = queryText.substr(start, end - start);
        if (!pair.empty()) {
            const auto eq = pair.find('=');
            // Names and values are decoded only after splitting, so escaped separators survive:
            // a=b%26c gives the name a and the value b&c.
            const std::string name = UrlDecode(eq == std::string::npos ? pair : pair.substr(0, eq));
            const std::string value = eq == std::string::npos ? "" : UrlDecode(pair.substr(eq + 1));
            // emplace leaves an existing entry alone, which is what makes the first value of a
            // repeated name win.
            uri.query.emplace(name, value);
        }
        start = end + 1;
    }
    return uri;
}

// A parameter that is present but empty gives an empty string, which callers can tell from an
// absent one.
std::optional<std::string> QueryValue(const CommandUri& uri, const std::string& name) {
    auto it = uri.query.find(name);
    if (it == uri.query.end()) return std::nullopt;
    return it->second;
}

// One native analysis event of the plugin: parameters typed 0 text, 1 integer, 2 double.
std::pair<std::string, std::vector<EventParameter>> ReadNativeEvent(const nlohmann::json& entry) {
    if (!entry.is_object()) throw std::invalid_argument("not an event object");
    auto name = entry.find("EventName");
    if (name == entry.end() || !name->is_string() || name->get<std::string>().empty()) {
        throw std::invalid_argument("missing \"EventName\"");
    }
    std::vector<EventParameter> params;
    if (auto list = entry.find("Params"); list != entry.end() && !list->is_null()) {
        if (!list->is_array()) throw std::invalid_argument("\"Params\" is not an array");
        for (const auto& p : *list) {
            // at() throws when a member is missing and get() when it has the wrong kind;
            // SendAnalysisEvents catches both and skips just this event.
            const std::string key = p.at("Key").get<std::string>();
            const int type = p.at("Type").get<int>();
            const auto& raw = p.at("Value");
            // The value may arrive as text or as a bare number: "12" and 12 both become the text
            // 12, which is then converted according to the type.
            const std::string text = raw.is_string() ? raw.get<std::string>() : raw.dump();
            switch (type) {
                case 0: params.emplace_back(key, raw.is_null() ? std::string("null") : text); break;
                // stoll reads the leading integer, so 12.9 under type 1 is sent as 12. Text that
                // does not start with a number throws and drops the event.
                case 1: params.emplace_back(key, static_cast<std::int64_t>(std::stoll(text))); break;
                case 2: params.emplace_back(key, std::stod(text)); break;
                default: throw std::out_of_range("_type : " + std::to_string(type));
            }
        }
    }
    return {name->get<std::string>(), std::move(params)};
}

// Errors in the list as a whole leave this function and reach the caller of ExecuteCmdFromNative,
// unlike errors in a single entry, which are logged and passed over.
void SendAnalysisEvents(const std::optional<std::string>& events) {
    const auto list = Kinet::Json::Parse(events.value_or(""));
    if (!list.is_array()) throw std::invalid_argument("\"events\" is not a JSON array");
    if (list.size() > CommandBridge::MaxAnalysisEvents) {
        L::W("CommandBridge: " + std::to_string(list.size()) + " analysis events, only the first " +
             std::to_string(CommandBridge::MaxAnalysisEvents) + " are sent");
    }
    std::size_t sent = 0;
    for (const auto& entry : list) {
        if (sent == CommandBridge::MaxAnalysisEvents) break;
        // Counted before the entry is read, so malformed entries use up the limit too.
        ++sent;
        try {
            auto [name, params] = ReadNativeEvent(entry);
            Extension::Analytics::AnalysisModule::SendEvent(name, std::move(params));
        } catch (const std::exception& e) {
            // One bad event does not cost the others.
            L::W(std::string("CommandBridge: analysis event skipped: ") + e.what());
        }
    }
}

// The effect may run after the command has returned, so the lambdas passed here capture their
// arguments by value.
void OnMain(std::function<void()> effect) { Terravel::GameServices::KinetSyncContext::Post(std::move(effect)); }

}  // namespace

// Decodes in a single pass: %41 gives 4 * 16 + 1 = 65, the letter A, and %2541 gives the text %41.
// Broken or cut-off escapes are copied unchanged, and a plus sign stays a plus sign.
std::string UrlDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexValue(text[i + 1]);
            const int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    return out;
}

std::optional<std::string> CommandBridge::ExecuteCmdFromNative(const std::optional<std::string>& command) {
    L::D(std::string("CommandBridge -> Kinet receive message from ") +
         Kinet::RuntimePlatformName(Kinet::Application::platform()) + ", command = [" +
         UrlDecode(command.value_or("")) + "]");
    // These cases come before the test-mode check, so the loopback is echoed in normal operation
    // as well.
    if (!command || command->empty() || *command == CommandLoopback) return command;
    if (!::Vendrix::Core::MediationFlags::TestMode()) return std::nullopt;
    // The raw command is parsed, not the decoded text from the log line; decoding first would turn
    // escaped ampersands in a value into separators.
    const auto uri = ParseAbsoluteUri(*command);
    if (!uri || uri->scheme != "vx" || uri->authority != "cmd") return std::nullopt;
    const std::string& path = uri->path;
    using ::Vendrix::Core::Debugger::AdMonitorMode;
    using ::Vendrix::Core::Debugger::MediationDebugger;
    if (path == "/read_mediation_config") return MediationDebugger::ReadMediationConfig();
    if (path == "/show_log") {
        OnMain([] { MediationDebugger::ForceShowLog(); });
        return std::nullopt;
    }
    if (path == "/cs_level_indexes") return std::nullopt;
    if (path == "/reload_mediation_config") {
        OnMain([] {
            // The completion callback holds its own copy of the task, so the outcome can still be
            // checked after this lambda has returned.
            auto task = ::Vendrix::Core::Mediation::Instance().LoadMonitorConfig();
            task.OnCompleted([task] { ::Vendrix::Core::Utils::Extensions::CheckException(task); });
        });
        return std::nullopt;
    }
    if (path == "/change_ad_monitor_mode") {
        const auto type = QueryValue(*uri, "type");
        // Every failure ends as -1: a missing type, text that is no number, a number too large for
        // int, and trailing characters. For "1x" stoi reads one of two characters, so used differs
        // from the size and the value is refused.
        int value = -1;
        try {
            std::size_t used = 0;
            value = type ? std::stoi(*type, &used) : -1;
            if (!type || used != type->size()) value = -1;
        } catch (const std::exception&) {
            value = -1;
        }
        // The range is checked here, on the calling thread, so the sender gets the exception and
        // the cast below sees only 0 to 2.
        if (value < 0 || value > 2) throw std::invalid_argument("Please check " + *command + " for type.");
        OnMain([value] { MediationDebugger::ChangeAdMonitorMode(static_cast<AdMonitorMode>(value)); });
        return std::nullopt;
    }
    if (path == "/send_analysis_events") {
        SendAnalysisEvents(QueryValue(*uri, "events"));
        return std::nullopt;
    }
    if (path == "/change_placement_request_state") {
        const auto placement = QueryValue(*uri, "placement_id").value_or("");
        const auto state = QueryValue(*uri, "state").value_or("");
        using Control = MediationDebugger::PlacementRequestStateControl;
        // State 0 pauses the placement; 1 and 2 both resume it and differ in the flag they pass.
        // Another state, or none, is ignored without an error.
        if (state == "0") OnMain([placement] { Control::ChangeToPauseState(placement); });
        else if (state == "1") OnMain([placement] { Control::ChangeToResumeState(placement, true); });
        else if (state == "2") OnMain([placement] { Control::ChangeToResumeState(placement, false); });
        return std::nullopt;
    }
    return std::nullopt;
}

// Logs, then leaves delivery to the OnSendCmdToNative hook; the base hook answers just the
// loopback, while the Android one forwards to the plugin.
std::optional<std::string> CommandBridge::SendCmdToNative(const std::string& command) {
    L::D(std::string("CommandBridge -> Kinet send message to ") +
         Kinet::RuntimePlatformName(Kinet::Application::platform()) + ", command = [" + command + "]");
    return OnSendCmdToNative(command);
}

std::optional<std::string> CommandBridge::SendCmdToKinet(const std::string& cmd) {
    L::D(std::string("CommandBridge -> ") + Kinet::RuntimePlatformName(Kinet::Application::platform()) +
         " send message to Kinet , command = [" + cmd + "]");
    return OnSendCmdToKinet(cmd);
}

// Without a native side the loopback is the one command that gets an answer, by being echoed.
std::optional<std::string> CommandBridge::OnSendCmdToNative(const std::string& cmd) {
    if (cmd == CommandLoopback) return cmd;
    return std::nullopt;
}

std::optional<std::string> CommandBridge::OnSendCmdToKinet(const std::string& cmd) {
    if (cmd == CommandLoopback) return cmd;
    return std::nullopt;
}

namespace Android {

// The plugin receives the loopback like any other command, so here the echo has to come from the
// native side.
std::optional<std::string> CommandBridgeImpl::OnSendCmdToNative(const std::string& cmd) {
    return AndroidAdBridge::Plugin_SendMessageToAndroid(cmd);
}

std::optional<std::string> CommandBridgeImpl::OnSendCmdToKinet(const std::string& cmd) {
    return AndroidAdBridge::Plugin_SendMessageToKinet(cmd);
}

}  // namespace Android

}  // namespace Vendrix::Plugins
