// servicetool: the service family on the engine host without the game.
//
//   servicetool --data-dir D [--sdk-sim F] [--utc-start T] [--dt S] [--seed N] run SCRIPT
//   servicetool journal D [--run last]
//
// `run` boots the host with the start-up manifest and the simulated SDKs, runs SCRIPT
// (zorrin's --script format) with every frame settled, and prints what its commands ask:
//   gate             waits for the Firebase readiness gate: "gate: Success t=<s>" or "gate: Failure"
//   crash-key K V    sets a crash key          crash-user ID   sets the crash user id
//   network          "network: <text>"         client-id       "client-id: <id>" or "client-id: none"
//   status           "status <Id>=<Status>" for every registered package
//   rc KEY           "rc: KEY source=<None|Local|Remote> value=<text>" (the Firebase source)
//   rc-fetch         waits for the remote configuration's fetch: "rc-fetch: Success|Failure"
//   campaign         waits for the attribution package's campaign: "campaign: <text|null>"
//   experiments      waits for the experiment package, then for each opened experiment
//                    "exp: <name> id=<id> group=<G> source=<GroupSource> mode=<Local|Remote>"
//   force NAME GROUP forces an experiment into a group (A..H, Invalidate clears it)
//   close NAME       closes an experiment
//   focus on|off     the app gains or loses focus
// Every notice of the notifications package is printed as it comes:
//   "notification: <received|clicked> id=<id> source=<source> badge=<n> intent=<data> t=<s>"
//   send NAME [k=text|k:i=5|k:d=0.25]...            sends an analytics event
//   send-sensitive NAME [...]                        the same, marked sensitive
//   property K V     sets a user property          privacy refuse|agree   records a decision
//   profile          waits for the user profile, then "profile: <field>=<value>" for each field
//   pause, resume, quit
// `journal` prints the journal's lines (of the last run with --run last), leaving out a
// torn last line.
//
//   servicetool rc-serve FIXTURE [--status N] [--retry-after S] [--requests N]
// serves FIXTURE (a JSON file) as the remote configuration on 127.0.0.1 over TLS, with a CA
// and certificate made for this run, and prints "rc-serve: url=https://127.0.0.1:<port>/rc
// ca=<file>"; with --requests it ends after that many answers.
//
// Exit status: 0 success; 1 a command or a wait failed (or there is no journal); 2 bad input.
#include <algorithm>
#include <charconv>
#include <CLI/CLI.hpp>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <unistd.h>
#include <climits>
#include <cstdio>
#include <exception>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "analytics/experiment/experiment.h"
#include "analytics/notifications/notifications.h"
#include "analytics/analysis/analysis.h"
#include "analytics/analysis/android_bridge.h"
#include "analytics/analysis/crash.h"
#include "analytics/analysis/network_watcher.h"
#include "analytics/analysis/privacy.h"
#include "kinet/trace.h"
#include "analytics/analysis/user_profile.h"
#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/core/storage.h"
#include "analytics/core/web_util.h"
#include "analytics/manifest/registrar.h"
#include "analytics/attribution_api.h"
#include "analytics/remoteconfig/remote_config.h"
#include "analytics/uservalue/reporter.h"
#include "analytics/settings_providers.h"
#include "framework/game_context.h"
#include "framework/manifest.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/host.h"
#include "kinet/numbers.h"
#include "kinet/threads.h"
#include "kinet/random.h"
#include "kinet/script.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"
#include "testing/tls_server.h"
#include "tools/cli/options.h"

namespace {

namespace GS = Terravel::GameServices;

// Flushing after every line lets a program reading through a pipe see it at once. rc-serve needs
// this: it prints its address and then blocks, so a buffered line would leave the client waiting.
void say(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Always three decimals, so one frame at 60 a second prints as 0.017 and output can be compared as
// text.
std::string seconds(double s) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.3f", s);
    return buffer;
}

// Looks the package up each time a command runs and throws instead of returning null, so commands
// can use the result without a check. The same holds for remoteConfig and analysis below.
std::shared_ptr<Kordane::Analysis::ICrash> crash() {
    auto found = Kordane::K::Resolve<Kordane::Analysis::ICrash>();
    if (!found) throw Kinet::ScriptError("no crash-key package is registered");
    return found;
}

// Resolved when the command runs, not when it is registered, because the commands are registered
// before the host boots.
std::shared_ptr<Kordane::RemoteConfig::IRemoteConfig> remoteConfig() {
    auto found = Kordane::K::Resolve<Kordane::RemoteConfig::IRemoteConfig>();
    if (!found) throw Kinet::ScriptError("no remote-configuration package is registered");
    return found;
}

// Shared by send, send-sensitive and property, which therefore fail with the same message when the
// package is absent.
std::shared_ptr<Kordane::Analysis::IAnalysis> analysis() {
    auto found = Kordane::K::Resolve<Kordane::Analysis::IAnalysis>();
    if (!found) throw Kinet::ScriptError("no analytics package is registered");
    return found;
}

// "k=text", "k:i=5" (64-bit integer) or "k:d=0.25" (double).
Kordane::Analysis::EventParameter parameter(const std::string& spec) {
    const auto eq = spec.find('=');
    // Only the first '=' splits, so the value may contain more of them: "q=a=b" is key q with text
    // a=b. An empty value is accepted, an empty key is not.
    if (eq == std::string::npos || eq == 0) {
        throw Kinet::ScriptError("bad parameter \"" + spec + "\": use k=text, k:i=5 or k:d=0.25");
    }
    std::string key = spec.substr(0, eq);
    const std::string value = spec.substr(eq + 1);
    // The size test demands at least one character before the suffix, so "k:i" is key k as an
    // integer while ":i" stays a plain text key. Other letters are no suffix either: "k:x=1" sends
    // the text 1 under the key "k:x".
    const auto kind = key.size() > 2 && key[key.size() - 2] == ':' ? key.back() : '\0';
    if (kind == 'i' || kind == 'd') key.resize(key.size() - 2);
    if (kind == 'i') {
        // The script's own text goes into the error, so a bad value is reported and never sent as
        // text or as zero.
        const auto number = Kinet::Numbers::ParseLong(value);
        if (!number) throw Kinet::ScriptError("bad integer \"" + value + "\" in \"" + spec + "\"");
        return {key, *number};
    }
    if (kind == 'd') {
        const auto number = Kinet::Numbers::ParseDouble(value);
        if (!number) throw Kinet::ScriptError("bad number \"" + value + "\" in \"" + spec + "\"");
        return {key, *number};
    }
    return {key, value};
}

std::vector<Kordane::Analysis::EventParameter> parameters(const Kinet::ScriptArgs& a) {
    std::vector<Kordane::Analysis::EventParameter> out;
    // Starts at 1 because argument 0 is the event's name. The first bad parameter throws, so a
    // partly read list never reaches the analytics package.
    for (std::size_t i = 1; i < a.Count(); ++i) out.push_back(parameter(a.Text(i)));
    return out;
}

void sayProfile(const Kordane::Analysis::ICE::UserProfile& p) {
    // Only the optional fields need this: an absent value prints as null, an empty one as an empty
    // text, so the two can be told apart.
    const auto text = [](const std::optional<std::string>& v) { return v ? Kinet::EscapeForLog(*v) : "null"; };
    say("profile: activeDays=" + std::to_string(p.activeDays));
    say("profile: lastActiveDays=" + std::to_string(p.lastActiveDays));
    say("profile: firstOpenTime=" + std::to_string(p.firstOpenTime));
    say("profile: firstInstallVersion=" + Kinet::EscapeForLog(p.firstInstallVersion));
    say("profile: firstInstallVersionCode=" + std::to_string(p.firstInstallVersionCode));
    say("profile: lastInstallVersionCode=" + std::to_string(p.lastInstallVersionCode));
    say("profile: lastInstallVersionName=" + text(p.lastInstallVersionName));
    say("profile: firstInstallTime=" + std::to_string(p.firstInstallTime));
    say("profile: currentVersion=" + text(p.currentVersion));
    say("profile: currentVersionCode=" + std::to_string(p.currentVersionCode));
}

// Prints the notifications package's received and clicked notices as they come.
void watchNotifications() {
    // Subscribing needs the concrete module, since its two events are used directly. If the
    // package is absent or has another type, the function returns quietly and the script runs
    // without these lines.
    auto module = std::dynamic_pointer_cast<Kordane::Notifications::NotificationsModule>(
        GS::GameContext::Resolve<Kordane::Notifications::INotifications>());
    if (!module) return;
    // Builds one handler per kind. The handler keeps only the pointer to the word, which is fine
    // for string literals but not for a temporary string.
    const auto print = [](const char* kind) {
        return [kind](const Kordane::Notifications::NotificationsModule::NotificationPtr& n) {
            char t[32];
            std::snprintf(t, sizeof t, "%.1f", Kinet::Time::timeAsDouble());
            // A notice without a badge number prints badge=0, the same as one whose badge is 0.
            say(std::string("notification: ") + kind + " id=" + Kinet::EscapeForLog(n->Id()) +
                " source=" + Kinet::EscapeForLog(n->Source()) + " badge=" + std::to_string(n->BadgeNumber().value_or(0)) +
                " intent=" + Kinet::EscapeForLog(n->IntentData()) + " t=" + t);
        };
    };
    module->OnReceiveNotification.Subscribe(print("received"));
    module->OnClickedNotification.Subscribe(print("clicked"));
}

// Throws when the package is absent, so force, close and experiments all stop with one message
// instead of using a null module.
std::shared_ptr<Terravel::Experiment::ExperimentModule> experiments() {
    auto module = Terravel::Experiment::ExperimentClient::ExpClient();
    if (!module) throw Kinet::ScriptError("no experiment package is registered");
    return module;
}

ExperimentGroup experimentGroup(const std::string& text) {
    // Compares the text with the name of each of the nine enum values 0 to 8, so the accepted
    // words are exactly those that the experiments command prints. A new group outside this range
    // would be rejected until the bound changes.
    for (int g = 0; g <= 8; ++g)
        if (ExperimentGroupName(static_cast<ExperimentGroup>(g)) == text) return static_cast<ExperimentGroup>(g);
    throw Kinet::ScriptError("a group is A to H or Invalidate, not \"" + text + "\"");
}

// Turns key=value arguments, in any order, into the ad information of one paid impression. The
// revenue command calls it twice, first only as a check and later for the real data, so it must
// have no side effects. If a key is repeated, the last value wins.
Kordane::Extension::UserValueEvent::AdInfo revenueOf(const Kinet::ScriptArgs& a) {
    Kordane::Extension::UserValueEvent::AdInfo info;
    // Separate flags are needed because the fields' own values cannot show absence: format banner
    // is stored as 0, and 0 micros is a valid amount.
    bool hasFormat = false, hasMicros = false;
    for (const auto& arg : a.Values()) {
        const auto eq = arg.find('=');
        if (eq == std::string::npos) throw Kinet::ScriptError("expected key=value, got " + arg);
        const std::string key = arg.substr(0, eq), value = arg.substr(eq + 1);
        // Accepts a value only if all of it is a number: for "12x" from_chars stops at the x, the
        // end pointer does not match, and it is refused. Leading spaces and a plus sign are
        // refused as well. A number too large for 64 bits sets ec, and the range test covers the
        // narrower fields.
        auto number = [&](std::int64_t low, std::int64_t high) {
            std::int64_t n = 0;
            const auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
            if (ec != std::errc() || p != value.data() + value.size() || n < low || n > high)
                throw Kinet::ScriptError(key + ": not a whole number in range: " + value);
            return n;
        };
        if (key == "format") {
            hasFormat = true;
            // Formats are given by word and stored by number: banner 0, interstitial 1, reward 2.
            // The literal -1 is let through, so a script can report an impression with no known
            // format.
            if (value == "banner") info.AdFormat = 0;
            else if (value == "interstitial") info.AdFormat = 1;
            else if (value == "reward") info.AdFormat = 2;
            else if (value == "-1") info.AdFormat = -1;
            else throw Kinet::ScriptError("format: banner, interstitial, reward or -1, got " + value);
        } else if (key == "micros") {
            hasMicros = true;
            // The full 64-bit range is allowed, so zero and negative amounts can be raised too.
            info.AdValue.Value = number(INT64_MIN, INT64_MAX);
        } else if (key == "network") {
            // number has already held the value to the 32-bit range, so the cast cannot cut it:
            // 2147483648 is refused instead of turning negative.
            info.NetworkId = static_cast<std::int32_t>(number(INT32_MIN, INT32_MAX));
        } else if (key == "platform") {
            info.Platform = static_cast<std::int32_t>(number(INT32_MIN, INT32_MAX));
        } else if (key == "currency") {
            info.AdValue.CurrencyCode = value;
        } else if (key == "unit") {
            info.UnitId = value;
        } else if (key == "placement") {
            info.PlacementName = value;
        } else {
            throw Kinet::ScriptError("unknown revenue argument " + key);
        }
    }
    if (!hasFormat || !hasMicros) throw Kinet::ScriptError("revenue needs format= and micros=");
    // Covers both a missing currency and an empty "currency=".
    if (info.AdValue.CurrencyCode.empty()) info.AdValue.CurrencyCode = "USD";
    return info;
}

// Fills the script's command table. Each entry gives the usage text, the least and greatest number
// of arguments, an optional check that throws ScriptError on bad arguments, and the action. An
// action returns an empty ScriptWait when it is done, or a report function and a description of
// what it waits for. A report returns false until the result is there, then prints it and returns
// true. The actions run long after this function has returned, so they must not hold references to
// its locals.
void registerCommands() {
    using Kinet::Script;
    using Kinet::ScriptArgs;
    using Kinet::ScriptCommand;
    using Kinet::ScriptWait;
    Script::RegisterHostCommands();
    Script::RegisterCommand("gate", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        auto task = Kordane::Core::Utils::FirebaseUtil::Instance().Initialize();
        // The task is captured by value because the report outlives the action that made it.
        auto report = [task] {
            if (!task.IsCompleted()) return false;
            // Result is read only after a successful completion, so a task that was cancelled or
            // threw prints Failure instead of raising here.
            const bool success = task.IsCompletedSuccessfully() && task.Result() == GS::InitResult::Success;
            say(success ? "gate: Success t=" + seconds(Kinet::Time::unscaledTimeAsDouble()) : "gate: Failure");
            return true;
        };
        // The report is tried at once, so a gate that is already open prints without entering a
        // wait. The other waiting commands follow the same pattern.
        if (report()) return ScriptWait{};
        return ScriptWait{report, "the Firebase readiness gate"};
    }});
    Script::RegisterCommand("crash-key", ScriptCommand{"KEY VALUE", 2, 2, {}, [](const ScriptArgs& a) {
        crash()->SetCrashKey(a.Text(0), a.Text(1));
        return ScriptWait{};
    }});
    Script::RegisterCommand("crash-user", ScriptCommand{"ID", 1, 1, {}, [](const ScriptArgs& a) {
        crash()->SetUserId(a.Text(0));
        return ScriptWait{};
    }});
    Script::RegisterCommand("network", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        const auto text = Kordane::Analysis::Service::Plugins::BI::NetworkWatcher::GetNetwork();
        // A missing text prints as null and does not fail the script.
        say("network: " + (text ? Kinet::EscapeForLog(*text) : std::string("null")));
        return ScriptWait{};
    }});
    Script::RegisterCommand("client-id", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        const auto id = Kordane::Analysis::Utils::ApplicationExtension::GetClientId();
        say("client-id: " + (id ? Kinet::EscapeForLog(*id) : std::string("none")));
        return ScriptWait{};
    }});
    // A paid impression as the mediation facade reports it, raised on the reporter's revenue source.
    Script::RegisterCommand("revenue", ScriptCommand{"format=F micros=N [network=ID] [platform=ID] [currency=C] [unit=U] [placement=P]", 2, 7,
        [](const ScriptArgs& a) { revenueOf(a); }, [](const ScriptArgs& a) {
        namespace UV = Kordane::Extension::UserValueEvent;
        // The cast works only while the source is the plain event object that can be raised by
        // hand. With any other source the command stops here and raises nothing.
        auto source = std::dynamic_pointer_cast<UV::AdRevenueEvent>(UV::AdRevenueSource());
        if (!source) throw Kinet::ScriptError("the revenue source is the mediation facade's");
        source->Raise(revenueOf(a));
        return ScriptWait{};
    }});
    Script::RegisterCommand("records", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        // Records may still wait in memory; writing them out first makes the files read below
        // match the current state.
        Kordane::Core::Model::detail::StorageFile::FlushAll();
        for (const char* name : {"UserValueRecord", "UserValueConditions", "K_Storage_ECpmRecord"}) {
            // Reads the stored file itself, not the value in memory, so the output shows what a
            // later start would find. A file that cannot be read prints none.
            const auto text = Kordane::Core::Model::detail::StorageFile::Read(
                Kordane::Core::Model::detail::StorageFile::PathOf(name));
            say(std::string("records: ") + name + " " + (text ? Kinet::EscapeForLog(*text) : std::string("none")));
        }
        return ScriptWait{};
    }});
    Script::RegisterCommand("rc", ScriptCommand{"KEY", 1, 1, {}, [](const ScriptArgs& a) {
        namespace RC = Kordane::RemoteConfig;
        // Asks the Firebase source alone. The printed source tells where the value came from, so a
        // default can be told from a fetched value.
        const auto value = remoteConfig()->GetValue(a.Text(0), RC::RemoteSource::Firebase);
        say("rc: " + Kinet::EscapeForLog(a.Text(0)) + " source=" + RC::ToString(value->Source()) +
            " value=" + Kinet::EscapeForLog(value->StringValue()));
        return ScriptWait{};
    }});
    Script::RegisterCommand("rc-fetch", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        namespace RC = Kordane::RemoteConfig;
        auto task = remoteConfig()->GetFetchResultAsync(RC::RemoteSource::Firebase);
        auto report = [task] {
            if (!task.IsCompleted()) return false;
            // Both conditions are needed: the task can complete normally and still carry a failed
            // fetch.
            const bool success = task.IsCompletedSuccessfully() && task.Result() == RC::FetchResult::Success;
            say(success ? "rc-fetch: Success" : "rc-fetch: Failure");
            return true;
        };
        if (report()) return ScriptWait{};
        return ScriptWait{report, "the remote configuration's fetch"};
    }});
    Script::RegisterCommand("campaign", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        auto attribution = Kordane::K::Resolve<Kordane::Analysis::IAttribution>();
        if (!attribution) throw Kinet::ScriptError("no attribution package is registered");
        auto task = attribution->GetCampaign();
        auto report = [task] {
            if (!task.IsCompleted()) return false;
            // A failed task and a campaign that is simply absent both print as null; the script
            // goes on in either case.
            const auto campaign = task.IsCompletedSuccessfully() ? task.Result() : std::nullopt;
            say("campaign: " + (campaign ? Kinet::EscapeForLog(*campaign) : std::string("null")));
            return true;
        };
        if (report()) return ScriptWait{};
        return ScriptWait{report, "the attribution campaign"};
    }});
    Script::RegisterCommand("experiments", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        // Fetched before the wait starts, so a missing package fails at once instead of waiting
        // for a status that cannot come.
        auto module = experiments();
        auto report = [module] {
            const auto status = module->CurrentStatus();
            // A failed start ends the wait too. Without that, a script would wait for ever on a
            // package that will not become ready. The list printed after it may then be empty.
            if (status != GS::Status::Initialized && status != GS::Status::InitializeFailed) return false;
            for (const auto& e : module->GetAllOpenedExperiments()) {
                say("exp: " + Kinet::EscapeForLog(e->Name()) + " id=" + std::to_string(e->Id()) +
                    " group=" + ExperimentGroupName(e->Group()) + " source=" + Terravel::Experiment::ToString(e->Source()) +
                    " mode=" + Terravel::Experiment::ToString(e->Mode()));
            }
            return true;
        };
        if (report()) return ScriptWait{};
        return ScriptWait{report, "the experiment package"};
    }});
    Script::RegisterCommand("force", ScriptCommand{"NAME GROUP", 2, 2,
        [](const ScriptArgs& a) { (void)experimentGroup(a.Text(1)); },
        [](const ScriptArgs& a) {
            try {
                // The check above covers only the group's spelling. The name is left to the
                // module, whose invalid_argument is turned into a ScriptError below, so it is
                // reported like any other bad command.
                experiments()->SwitchExperimentIntoGroupForce(a.Text(0), experimentGroup(a.Text(1)), "servicetool", true);
            } catch (const std::invalid_argument& e) {
                throw Kinet::ScriptError(e.what());
            }
            return ScriptWait{};
        }});
    Script::RegisterCommand("close", ScriptCommand{"NAME", 1, 1, {}, [](const ScriptArgs& a) {
        // The name is handed on as it stands, and the command prints nothing; a following
        // experiments command shows the result.
        experiments()->CloseExperiment(a.Text(0));
        return ScriptWait{};
    }});
    Script::RegisterCommand("focus", ScriptCommand{"on|off", 1, 1,
        [](const ScriptArgs& a) {
            // Without this check any word other than "on" would count as losing focus, since the
            // action compares with "on" alone.
            if (a.Text(0) != "on" && a.Text(0) != "off") throw Kinet::ScriptError("focus takes on or off");
        },
        [](const ScriptArgs& a) {
            Kinet::Host::SetFocus(a.Text(0) == "on");
            return ScriptWait{};
        }});
    // The largest size_t stands for no upper limit on the number of parameters.
    constexpr std::size_t kAny = std::numeric_limits<std::size_t>::max();
    // Parses the parameters and drops the result, only to raise the error for a bad one. The
    // action parses them again, so both use the same rules.
    const auto checkSend = [](const ScriptArgs& a) { (void)parameters(a); };
    Script::RegisterCommand("send", ScriptCommand{"NAME [k=text|k:i=5|k:d=0.25]...", 1, kAny, checkSend,
                                                  [](const ScriptArgs& a) {
        // The second argument is the sensitive mark; it is the only difference between send and
        // send-sensitive.
        analysis()->SendEvent(a.Text(0), false, parameters(a));
        return ScriptWait{};
    }});
    Script::RegisterCommand("send-sensitive", ScriptCommand{"NAME [k=text|k:i=5|k:d=0.25]...", 1, kAny, checkSend,
                                                            [](const ScriptArgs& a) {
        analysis()->SendEvent(a.Text(0), true, parameters(a));
        return ScriptWait{};
    }});
    Script::RegisterCommand("property", ScriptCommand{"KEY VALUE", 2, 2, {}, [](const ScriptArgs& a) {
        analysis()->SetUserProperty(a.Text(0), a.Text(1));
        return ScriptWait{};
    }});
    Script::RegisterCommand("privacy", ScriptCommand{"refuse|agree", 1, 1,
        [](const ScriptArgs& a) {
            // The action tests only for "refuse", so without this check a misspelt word would be
            // recorded as agreement.
            if (a.Text(0) != "refuse" && a.Text(0) != "agree") {
                throw Kinet::ScriptError("privacy takes refuse or agree, not \"" + a.Text(0) + "\"");
            }
        },
        [](const ScriptArgs& a) {
            auto privacy = Kordane::K::Resolve<Kordane::Analysis::IPrivacy>();
            if (!privacy) throw Kinet::ScriptError("no privacy package is registered");
            // The call takes the refusal, not the consent: refuse passes true and agree passes
            // false.
            privacy->PrivacyIsRefused(a.Text(0) == "refuse");
            return ScriptWait{};
        }});
    // Needs the concrete module, because the page, panel and release calls are made on it
    // directly. It captures nothing and is copied into each action, so it stays valid after
    // registerCommands returns.
    auto privacyModule = [] {
        auto privacy = std::dynamic_pointer_cast<Kordane::Analysis::PrivacyModule>(
            Kordane::K::Resolve<Kordane::Analysis::IPrivacy>());
        if (!privacy) throw Kinet::ScriptError("no privacy package is registered");
        return privacy;
    };
    Script::RegisterCommand("privacy-page", ScriptCommand{"terms|policy", 1, 1,
        [](const ScriptArgs& a) {
            if (a.Text(0) != "terms" && a.Text(0) != "policy") {
                throw Kinet::ScriptError("privacy-page takes terms or policy, not \"" + a.Text(0) + "\"");
            }
        },
        [privacyModule](const ScriptArgs& a) {
            // Anything but "terms" opens the policy, which is sound only because the check has
            // limited the words to two.
            privacyModule()->OpenPrivacyWeb(a.Text(0) == "terms"
                                                ? Kordane::Analysis::PrivacyAgreementType::TermsOfService
                                                : Kordane::Analysis::PrivacyAgreementType::PrivacyPolicy);
            return ScriptWait{};
        }});
    Script::RegisterCommand("privacy-button", ScriptCommand{"agree|refuse|close", 1, 1,
        [](const ScriptArgs& a) {
            if (a.Text(0) != "agree" && a.Text(0) != "refuse" && a.Text(0) != "close") {
                throw Kinet::ScriptError("privacy-button takes agree, refuse or close, not \"" + a.Text(0) + "\"");
            }
        },
        [privacyModule](const ScriptArgs& a) {
            // The panel is asked for anew by each command and not kept, since a script may press a
            // button when no panel is open; that is reported as an error.
            auto* panel = privacyModule()->Panel();
            if (panel == nullptr) throw Kinet::ScriptError("the privacy panel is not open");
            if (a.Text(0) == "agree") panel->OnAgree();
            else if (a.Text(0) == "refuse") panel->OnRefuse();
            else panel->OnClose();
            return ScriptWait{};
        }});
    Script::RegisterCommand("privacy-release", ScriptCommand{"", 0, 0, {}, [privacyModule](const ScriptArgs&) {
        privacyModule()->ReleasePrivacyWeb();
        return ScriptWait{};
    }});
    // What the page in the web view would report back.
    Script::RegisterCommand("web-fire", ScriptCommand{"message|error|started|loaded|hooked TEXT", 2, 2,
        [](const ScriptArgs& a) {
            static const std::vector<std::string> kinds = {"message", "error", "started", "loaded", "hooked"};
            // Checked against this list because the action below has no branch for an unknown
            // kind.
            if (std::find(kinds.begin(), kinds.end(), a.Text(0)) == kinds.end()) {
                throw Kinet::ScriptError("web-fire takes message, error, started, loaded or hooked, not \"" +
                                         a.Text(0) + "\"");
            }
        },
        [](const ScriptArgs& a) {
            // The view is looked up when the command runs, so a script must open a page before it
            // can fire anything at it.
            auto* view = Kordane::Core::Utils::WebUtil::CurrentWebViewObject();
            if (view == nullptr) throw Kinet::ScriptError("no web view is open");
            const std::string& kind = a.Text(0);
            if (kind == "message") view->FireMessage(a.Text(1));
            else if (kind == "error") view->FireError(a.Text(1));
            else if (kind == "started") view->FireStarted(a.Text(1));
            else if (kind == "loaded") view->FireLoaded(a.Text(1));
            else view->FireHooked(a.Text(1));
            return ScriptWait{};
        }});
    Script::RegisterCommand("profile", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        // There is no task to wait on for the profile, so the report asks again each time until
        // one exists, then prints it in full.
        auto report = [] {
            const auto profile = Kordane::Analysis::ICE::ProfileEditor::GetProfile();
            if (!profile) return false;
            sayProfile(*profile);
            return true;
        };
        if (report()) return ScriptWait{};
        return ScriptWait{report, "the user profile"};
    }});
    Script::RegisterCommand("status", ScriptCommand{"", 0, 0, {}, [](const ScriptArgs&) {
        for (const auto& package : GS::GameContext::Packages()) {
            // A package that does not offer IStatus is still listed, as Unknown, so the output has
            // one line for every registered package.
            auto status = std::dynamic_pointer_cast<GS::IStatus>(package);
            say("status " + package->Id() + "=" + (status ? GS::ToString(status->CurrentStatus()) : "Unknown"));
        }
        return ScriptWait{};
    }});
}

// Runs one script from set-up to shutdown. The order matters: bad input is refused before the host
// boots, the registrations come before Boot, and the writers are flushed and closed after
// Shutdown. Returns bad input, failed or OK.
int runScript(const std::string& dataDir, const std::string& simFile, const std::string& utcStart, double dt,
              const std::optional<std::uint64_t>& seed, const std::string& scriptFile) {
    Kinet::HostOptions options;
    // With the virtual clock and a fixed step, time advances by dt for each frame and not by the
    // real clock, so printed times do not depend on the machine's speed.
    options.clock = Kinet::ClockMode::Virtual;
    options.fixedDeltaTime = dt;
    try {
        // Installed before anything else, since the journal setting below is read from the current
        // simulation settings.
        if (!simFile.empty()) Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Load(simFile));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servicetool: --sdk-sim: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }
    if (!utcStart.empty()) {
        // The result is empty when the text cannot be read, which ends the run. Without the
        // option, utcStartMs stays unset.
        options.utcStartMs = Kinet::Time::ParseUtcInstant(utcStart);
        if (!options.utcStartMs) {
            std::fprintf(stderr, "servicetool: --utc-start: \"%s\" is neither ISO-8601 nor epoch milliseconds\n",
                         utcStart.c_str());
            return Zorrin::Cli::kExitBadInput;
        }
    }
    // The seed is optional so that 0 remains a usable seed. It is set before Boot, so random draws
    // made during start-up are covered too.
    if (seed) Kinet::Random::InitState(*seed);
    Kinet::Application::SetPersistentDataPath(dataDir);

    Kinet::Sdk::DefineAppJavaSide();
    Terravel::Settings::RegisterGeneratedSettingsTypes();
    Kordane::RegisterPackageInjectors();
    GS::Manifest::BindToHost();
    // Done before the script is loaded, together with the other registrations, so that its
    // commands are known by then.
    registerCommands();
    Kinet::Script script;
    try {
        // A script that cannot be loaded ends the run before the journal is opened, so it adds no
        // run to the journal.
        script = Kinet::Script::Load(scriptFile);
    } catch (const Kinet::ScriptError& e) {
        std::fprintf(stderr, "script: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }

    if (Kinet::Sdk::SimConfig::Current().journal.enabled) {
        // With --utc-start the journal's run time is the given instant, which keeps it the same
        // from run to run; otherwise it is the machine's clock in milliseconds since 1970.
        const auto runMs = options.utcStartMs ? *options.utcStartMs
                                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count();
        Kinet::Sdk::Journal::Open(dataDir, runMs);
    }
    // Comes after the journal is opened, so that what the SDKs do during start-up can be recorded.
    Kinet::Host::Boot(options);
    // The packages have to exist before they can be subscribed to, so this follows Boot; it
    // precedes the runner so that notices caused by the script are seen.
    watchNotifications();
    auto runner = Kinet::ScriptRunner::Start(std::move(script));
    // Runs frames until the script ends, fails or quits the host. INT_MAX is in effect no frame
    // limit, so a command waiting for something that never comes keeps the tool running.
    Kinet::Host::RunUntilSettled([&] { return runner->Finished() || runner->Failed() || Kinet::Host::HasQuit(); },
                                 INT_MAX);
    // One more settled frame, so that what the last command started lands.
    if (!Kinet::Host::HasQuit()) Kinet::Host::RunUntilSettled([] { return false; }, 1);
    // Taken now, because the runner is released on the next line.
    const bool failed = runner->Failed();
    runner.reset();
    Kinet::Sdk::Firebase::FirebaseApp::CancelPending();
    // Background writes the last frames started land before the host drains its posts.
    Kinet::WorkerPool::WaitIdle();
    // Comes after the worker pool is idle, since work still running there could post to a host
    // that is already gone.
    Kinet::Host::Shutdown();
    // A second flush is needed for what Shutdown itself saved; the journal is closed after it, so
    // it stays open through the whole shutdown.
    Kordane::Core::Model::detail::StorageFile::FlushAll();
    Kinet::Sdk::Journal::Close();
    // Only a failed script gives a failure status. A script that quits the host early still counts
    // as a success.
    return failed ? Zorrin::Cli::kExitFailed : Zorrin::Cli::kExitOk;
}

int printJournal(const std::string& dataDir, const std::string& run) {
    // An empty run means that the option was not given, and the whole journal is printed.
    if (!run.empty() && run != "last") {
        std::fprintf(stderr, "servicetool: --run takes \"last\", not \"%s\"\n", run.c_str());
        return Zorrin::Cli::kExitBadInput;
    }
    const std::string path = Kinet::Sdk::Journal::PathIn(dataDir);
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "servicetool: no journal at %s\n", path.c_str());
        return Zorrin::Cli::kExitFailed;
    }
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        // Only text ended by a newline becomes a line: "a\nb\nc" gives a and b, and c is dropped.
        const auto end = text.find('\n', start);
        if (end == std::string::npos) break;  // a torn last line: never finished
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Stays 0 if no opening line is found, so --run last then prints the whole journal.
    std::size_t first = 0;
    if (run == "last") {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // Each run starts with an opening line, and later matches overwrite earlier ones, so
            // the last run's start remains. The match is on the beginning of the text, so
            // "journal" has to stay the first key when such lines are written.
            if (lines[i].rfind("{\"journal\":\"open\"", 0) == 0) first = i;
        }
    }
    for (std::size_t i = first; i < lines.size(); ++i) say(lines[i]);
    return 0;
}

// Serves one fixed answer at /rc until enough requests are answered, then stops and removes its
// files. The handlers run on the server's threads and refer to locals of this function, so Stop
// must come before it returns.
int serveRemoteConfig(const std::string& fixture, int status, int retryAfter, int requests) {
    std::string body;
    try {
        // Read once, before any server exists, so a missing file ends with a bad-input status and
        // later changes to the file do not alter the answers.
        body = Kinet::FileSystem::ReadAllText(fixture, Kinet::FileSystem::kTextReadLimit);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servicetool: rc-serve: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }
    namespace T = Kinet::Net::Testing;
    const auto material = T::MakeThrowawayCa({"127.0.0.1"});
    // The process id in the name keeps servers running at the same time from overwriting each
    // other's CA file.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("zorrin-rc-serve-" + std::to_string(static_cast<long>(::getpid())));
    std::filesystem::create_directories(folder);
    const std::string caFile = (folder / "ca.pem").string();
    T::TlsServer::WriteCaFile(material, caFile);
    T::TlsServer server(material);
    std::mutex mutex;
    std::condition_variable answered;
    // Changed on the server's threads and read by the waiting thread below, so it is touched only
    // under the mutex.
    int served = 0;
    server.Http().Get("/rc", [&](const httplib::Request&, httplib::Response& res) {
        res.status = status;
        // Negative means that the option was not given and no header is sent; 0 is a real value
        // and is sent.
        if (retryAfter >= 0) res.set_header("Retry-After", std::to_string(retryAfter));
        res.set_content(body, "application/json");
    });
    // Called once the answer is written.
    server.Http().set_logger([&](const httplib::Request& req, const httplib::Response&) {
        // Requests for other paths do not use up the --requests budget.
        if (req.path != "/rc") return;
        std::lock_guard lock(mutex);
        // Counted here and not in the handler, because the handler runs before the answer goes
        // out: stopping at that point could cut off the last reply.
        ++served;
        answered.notify_all();
    });
    server.Start();
    // Printed only after Start, so a client that waits for this line can connect straight away.
    say("rc-serve: url=" + server.BaseUrl() + "/rc ca=" + caFile);
    {
        std::unique_lock lock(mutex);
        // With requests at 0 the condition is never true, and the server runs until the process is
        // ended from outside. With 3 it wakes after each answer and goes on at the third.
        answered.wait(lock, [&] { return requests > 0 && served >= requests; });
    }
    // The block above has released the mutex by now. Holding it here could leave a server thread
    // stuck in the logger while Stop waits for it.
    server.Stop();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return 0;
}

}  // namespace

// Reads the options, then starts one of three subcommands. Exceptions that get this far are
// printed to stderr and become the failed status, so they do not end the process abnormally.
int main(int argc, char** argv) {
    CLI::App app{"servicetool: the service family on the engine host, without the game"};
    std::string dataDir, simFile, utcStart, scriptFile, journalDir, run;
    double dt = 1.0 / 60.0;
    // Holds the option's value only; whether it was given at all is asked separately below.
    std::uint64_t seedValue = 0;
    app.add_option("--data-dir", dataDir, "Persistent data folder");
    app.add_option("--sdk-sim", simFile, "Simulated SDKs and Java side (JSON file)");
    app.add_option("--utc-start", utcStart, "UTC time at boot: ISO-8601 or epoch milliseconds");
    bool traceWeb = false;
    app.add_flag("--trace-web", traceWeb, "Print the web view's and the privacy panel's lines (web:, panel:)");
    Zorrin::Cli::AddReal(&app, "--dt", dt, {0, 60, true}, "Seconds per frame on the virtual clock");
    Zorrin::Cli::AddInteger(&app, "--seed", seedValue, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(),
                            "Seed of the shared random source");
    auto* runCmd = app.add_subcommand("run", "Run a script");
    runCmd->add_option("SCRIPT", scriptFile, "Script file")->required();
    auto* journalCmd = app.add_subcommand("journal", "Print the event journal of a data folder");
    journalCmd->add_option("DIR", journalDir, "Data folder")->required();
    journalCmd->add_option("--run", run, "\"last\": only the last run");
    auto* serveCmd = app.add_subcommand("rc-serve", "Serve a remote configuration over TLS on 127.0.0.1");
    std::string fixture;
    // The defaults for retryAfter and requests lie outside the ranges their options accept (0 and
    // up, 1 and up), so they can mean "not given" without clashing with a real value.
    int status = 200, retryAfter = -1, requests = 0;
    serveCmd->add_option("FIXTURE", fixture, "The reply's body (JSON file)")->required();
    Zorrin::Cli::AddInteger(serveCmd, "--status", status, 100, 599, "HTTP status of every answer");
    Zorrin::Cli::AddInteger(serveCmd, "--retry-after", retryAfter, 0, 100000000, "Retry-After seconds");
    Zorrin::Cli::AddInteger(serveCmd, "--requests", requests, 1, 1000000, "End after this many answers");
    // Exactly one subcommand has to be named, so after parsing, a run that is neither journal nor
    // rc-serve must be run.
    app.require_subcommand(1);
    // A value here means that the program should end now with that status. This status lives only
    // inside the if; the one passed to rc-serve further down is the HTTP status above.
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "servicetool")) return *status;
    if (traceWeb) {
        Kinet::Trace::Enable("web");
        Kinet::Trace::Enable("panel");
    }
    try {
        if (*journalCmd) return printJournal(journalDir, run);
        if (*serveCmd) return serveRemoteConfig(fixture, status, retryAfter, requests);
        // Checked here and not marked as required, because journal takes its folder as an argument
        // and rc-serve needs none.
        if (dataDir.empty()) {
            std::fprintf(stderr, "servicetool: run needs --data-dir\n");
            return Zorrin::Cli::kExitBadInput;
        }
        std::optional<std::uint64_t> seed;
        // The count separates "--seed 0" from no seed; the value alone is 0 in both cases.
        if (app.count("--seed") > 0) seed = seedValue;
        return runScript(dataDir, simFile, utcStart, dt, seed, scriptFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "servicetool: %s\n", e.what());
        return Zorrin::Cli::kExitFailed;
    }
}
