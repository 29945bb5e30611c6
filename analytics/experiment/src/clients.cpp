/*
 * Reports experiment groups to analytics, works out whether the player is new, and tracks one
 * shared fetch of the remote configuration. GetReportingMsg builds the group code used both in the
 * join event and in the joined list of codes. Install settles the two user flags once analytics
 * start-up has ended and the first installed version is on record. WaitRemoteFetchTask starts a
 * fetch and may stop waiting before it ends; runFetch still stores the outcome in the shared state
 * and calls the subscribers on success. That state decides whether a new subscriber is run at
 * once, queued or dropped.
 */
#include <algorithm>
#include <cctype>
#include <climits>
#include <stdexcept>

#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "analytics/analysis/user_profile.h"
#include "analytics/experiment/experiment.h"
#include "framework/game_context.h"
#include "framework/settings.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/cancellation.h"
#include "kinet/console.h"
#include "kinet/player_prefs.h"
#include "kinet/routine.h"
#include "persistence/archive/archives.h"

namespace Terravel::Experiment {

namespace RC = Kordane::RemoteConfig;
namespace KA = Kordane::Analysis;

namespace {
std::shared_ptr<ExperimentSettings> settings() {
    return GS::SettingStore::ResolveSettings2<ExperimentSettings>();
}
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}
}  // namespace

std::shared_ptr<GS::ILogger> Logger::Instance() {
    return GS::LogUtils::Provide("ExperimentModule", settings()->LogLevel);
}
void Logger::I(const std::string& text) { Instance()->Log(text, GS::LogLevel::Info); }
void Logger::W(const std::string& text) { Instance()->Log(text, GS::LogLevel::Warn); }
void Logger::E(const std::string& text) { Instance()->Log(text, GS::LogLevel::Error); }

std::shared_ptr<KA::IAnalysis> AnalysisClient::Analysis() { return Kordane::Core::K::Resolve<KA::IAnalysis>(); }

// Joins the id and the lower-cased group name. An ungrouped remote experiment gets n instead, so
// id 10001 gives 10001n; an ungrouped local one throws, and the callers here let that exception
// through.
std::string AnalysisClient::GetReportingMsg(const IExperiment& experiment) {
    const ExperimentGroup group = experiment.Group();
    if (group != ExperimentGroup::Invalidate) return std::to_string(experiment.Id()) + lower(ExperimentGroupName(group));
    if (experiment.Mode() == ExperimentMode::Remote) return std::to_string(experiment.Id()) + "n";
    throw std::logic_error("Local experiment can not be group to [ExperimentGroup.Invalidate].");
}

void AnalysisClient::ReportExpGroup(const IExperiment& experiment, const std::string& referrer) {
    // Built before the analytics check, so an ungrouped local experiment throws even without an
    // analytics service. Without one the event is skipped, but the log line is still written.
    const std::string code = GetReportingMsg(experiment);
    if (auto analysis = Analysis()) {
        KA::AnalysisExtension::SendEvent(*analysis, "join_exp",
                                         {{"current_group", code},
                                          {"source", std::string(ToString(experiment.Source()))},
                                          {"referrer", referrer}});
    }
    Logger::I("Experiment:[name:" + experiment.Name() + ",id:" + std::to_string(experiment.Id()) + "] is grouped into " +
              ExperimentGroupName(experiment.Group()) + ",grouped by " + ToString(experiment.Source()));
}

void AnalysisClient::SendExpEvent(const std::string& eventName, const std::string& exp) {
    if (auto analysis = Analysis()) KA::AnalysisExtension::SendEvent(*analysis, eventName, {{"exp", exp}});
}

std::string ExperimentCoder::EncodeExperiments(const std::vector<std::shared_ptr<IExperiment>>& experiments) {
    std::vector<std::string> codes;
    for (const auto& e : experiments) {
        if (!e) continue;
        auto code = AnalysisClient::GetReportingMsg(*e);
        // Compares finished codes, so two experiments with the same id and group appear once, at
        // the place of the first. The linear search keeps the input order, e.g. 10001n_10002n.
        if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(std::move(code));
    }
    std::string text;
    for (std::size_t i = 0; i < codes.size(); ++i) text += (i ? "_" : "") + codes[i];
    return text;
}

Kinet::Task<void> AwaitOnFrameLoop(Kinet::Task<void> task) {
    const Kinet::WaitUntil done([task] { return task.IsCompleted(); });
    if (!task.IsCompleted()) co_await done;
    task.Result();  // a failed save is rethrown
}

Kinet::Task<void> ExperimentUserHelper::Install() {
    NewUser = false;
    NewInstallUser = false;
    if (auto analysis = AnalysisClient::Analysis()) {
        // Its start-up ending either way; polled, so that a run ending first cancels the wait.
        const auto ended = [analysis] {
            const auto status = analysis->CurrentStatus();
            return status == GS::Status::Initialized || status == GS::Status::InitializeFailed;
        };
        const Kinet::WaitUntil until(ended);
        if (!ended()) co_await until;
    }
    auto archive = Terravel::Archive::Archives::GetJsonArchive<LibraryMeta>(kArchiveName);
    const std::string current = Kinet::Application::version();
    // No record yet: the version under the older key wins over the current one. With 1.0 there and
    // 1.2 running, 1.0 is stored and the comparison below reports no new user.
    if (!archive->MemoryValue()) {
        const bool legacy = Kinet::PlayerPrefs::HasKey(kLegacyKey);
        archive->MemoryValue() = LibraryMeta{legacy ? Kinet::PlayerPrefs::GetString(kLegacyKey) : current};
        co_await AwaitOnFrameLoop(archive->Save());
        // Only once the record is on disk may the older key go, or a crash in between
        // would turn an upgrade into a new user.
        if (legacy) {
            Kinet::PlayerPrefs::DeleteKey(kLegacyKey);
            Kinet::PlayerPrefs::Save();
        }
    }
    // Stays true on later runs while the version is unchanged and turns false after an update.
    bool newUser = archive->MemoryValue()->installVersion == current;
    const auto profile = KA::ICE::ProfileEditor::GetProfile();
    // The profile has to agree; a missing profile means not new.
    if (newUser) newUser = profile && profile->firstInstallVersion == current;
    NewUser = newUser;
    NewInstallUser = newUser && profile && KA::ICE::ProfileEditor::IsNewUser(*profile);
}

namespace {
// Progress of the fetch plus the actions waiting for it. Tokens start at 1, which leaves 0 free to
// mean that nothing was queued.
struct RemoteClientState {
    RemoteClient::RemoteDataState state = RemoteClient::RemoteDataState::Idle;
    std::vector<std::pair<RemoteClient::Token, std::function<void()>>> subscribers;
    RemoteClient::Token next = 1;
};
RemoteClientState& remoteState() {
    static RemoteClientState s;
    return s;
}

// Turns a missing package or a thrown std::exception into Failure, so a waiter still gets an
// answer.
Kinet::FireAndForget runFetch(std::function<void(RC::FetchResult)> callback) {
    RC::FetchResult result = RC::FetchResult::Failure;
    try {
        auto remote = RemoteClient::RemoteConfig();
        if (!remote) throw std::runtime_error("The remote configuration package is not available.");
        result = co_await remote->GetFetchResultAsync(RemoteClient::Source());
    } catch (const std::exception& e) {
        Logger::E(e.what());
        result = RC::FetchResult::Failure;
    }
    // The waiter polls its task, so it resumes after the state below has been set, although this
    // callback completes the task first.
    if (callback) callback(result);
    auto& s = remoteState();
    s.state = result == RC::FetchResult::Success ? RemoteClient::RemoteDataState::Success
                                                 : RemoteClient::RemoteDataState::Failed;
    // Moved out before the loop because an action may subscribe again; the state is already
    // Success, so that call runs at once and leaves this list alone. After a failure the queued
    // actions are dropped uncalled.
    auto subscribers = std::move(s.subscribers);
    s.subscribers.clear();
    if (result == RC::FetchResult::Success)
        for (auto& [token, action] : subscribers) action();
}

// Time limit for the wait: completes the task with Failure unless the fetch cancels the delay
// first.
Kinet::FireAndForget failAfter(std::int64_t ms, std::shared_ptr<Kinet::CancellationTokenSource> cancel,
                               std::shared_ptr<Kinet::TaskCompletionSource<RC::FetchResult>> wait) {
    try {
        // The delay takes an int, so a longer limit is cut: 3000000000 ms becomes 2147483647
        // instead of overflowing.
        co_await Kinet::Delay(static_cast<int>(std::min<std::int64_t>(ms, INT_MAX)), true, cancel->Token());
    } catch (const Kinet::OperationCanceledException&) {
        co_return;
    }
    wait->TrySetResult(RC::FetchResult::Failure);
}

}  // namespace

std::shared_ptr<RC::IRemoteConfig> RemoteClient::RemoteConfig() { return Kordane::Core::K::Resolve<RC::IRemoteConfig>(); }

RC::RemoteSource RemoteClient::Source() {
    return settings()->Debug ? RC::RemoteSource::Debug : RC::RemoteSource::Firebase;
}

// A negative limit waits until the fetch ends, 0 does not wait, and a positive one waits for the
// fetch or the limit, whichever comes first. Callers read the outcome from State(), which is still
// Fetching if the limit ran out first.
Kinet::Task<void> RemoteClient::WaitRemoteFetchTask(std::int64_t maxWaitMs) {
    remoteState().state = RemoteDataState::Fetching;
    auto wait = std::make_shared<Kinet::TaskCompletionSource<RC::FetchResult>>();
    if (maxWaitMs < 0) {
        runFetch([wait](RC::FetchResult r) { wait->TrySetResult(r); });
    } else if (maxWaitMs == 0) {
        runFetch({});
        wait->TrySetResult(RC::FetchResult::Failure);
    } else {
        auto cancel = std::make_shared<Kinet::CancellationTokenSource>();
        failAfter(maxWaitMs, cancel, wait);
        runFetch([wait, cancel](RC::FetchResult r) {
            if (!cancel->IsCancellationRequested()) cancel->Cancel();
            wait->TrySetResult(r);
        });
    }
    // Polled on the frame loop rather than awaited, so that a run ending first cancels it.
    const auto task = wait->GetTask();
    const Kinet::WaitUntil done([task] { return task.IsCompleted(); });
    if (!task.IsCompleted()) co_await done;
}

// Runs the action at once after a success and drops it after a failure, returning 0 both times.
// While idle or fetching it queues the action for a single call.
RemoteClient::Token RemoteClient::AddOnRemoteFetchSuccessEvent(std::function<void()> action) {
    auto& s = remoteState();
    switch (s.state) {
        case RemoteDataState::Success: action(); return 0;
        case RemoteDataState::Failed: return 0;
        default: break;
    }
    const Token token = s.next++;
    s.subscribers.emplace_back(token, std::move(action));
    return token;
}

void RemoteClient::RemoveOnRemoteFetchSuccessEvent(Token token) {
    auto& list = remoteState().subscribers;
    list.erase(std::remove_if(list.begin(), list.end(), [token](const auto& p) { return p.first == token; }), list.end());
}

std::shared_ptr<RC::IConfigValue> RemoteClient::GetRemoteValue(const std::string& key) {
    auto remote = RemoteConfig();
    if (!remote) return std::make_shared<RC::Model::ConfigValue>();
    return remote->GetValue(key, Source());
}

RemoteClient::RemoteDataState RemoteClient::State() { return remoteState().state; }
void RemoteClient::SetState(RemoteDataState state) { remoteState().state = state; }
// Also restarts tokens at 1, so a token from before must not be used to remove anything
// afterwards.
void RemoteClient::ResetForTests() { remoteState() = RemoteClientState{}; }

}  // namespace Terravel::Experiment
