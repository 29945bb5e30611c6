/*
 * Runs the start-up of the experiments and keeps the list of those that are open. OnInit launches
 * a coroutine that waits for the first frame and the gate, opens the local experiments, waits a
 * limited time for remote data, opens the remote ones and reports each group. It ends in status
 * Initialized, or InitializeFailed after an exception. The static client functions at the end find
 * the module in the game context and pass calls on to it. The list is keyed by name, while the ids
 * must also differ by the time the groups are reported.
 */
#include <set>
#include <stdexcept>

#include "analytics/core/firebase_util.h"
#include "analytics/experiment/experiment.h"
#include "framework/game_context.h"
#include "framework/manifest.h"
#include "kinet/async.h"
#include "kinet/cancellation.h"
#include "kinet/console.h"
#include "kinet/routine.h"

namespace Terravel::Experiment {

std::shared_ptr<GS::ILogger> ExperimentModule::Provider() const { return Experiment::Logger::Instance(); }

class ExperimentStartup {
public:
    // The weak pointer comes by value because a coroutine copies its parameters into its frame. No
    // strong reference to the module is held across a co_await, so a pending start-up does not
    // keep the module alive.
    static Kinet::FireAndForget Run(std::weak_ptr<ExperimentModule> weak) {
        try {
            // The gate answers only after the engine's first frame, so it is asked then: a
            // run that ends before any frame leaves no check behind.
            co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
            {
                // The gate's answer, result not examined; polled like the other waits, so that
                // a run ending before the gate answers cancels it.
                const auto gate = Kordane::Core::Utils::FirebaseUtil::Instance().Initialize();
                const Kinet::WaitUntil answered([gate] { return gate.IsCompleted(); });
                if (!gate.IsCompleted()) co_await answered;
            }
            InitialConfiguration init;
            std::shared_ptr<ExperimentSettings> settings;
            {
                // The block drops this strong reference before the next wait. The settings stay
                // alive through their own shared pointer, so the reference to the local list taken
                // from them below holds even if the module goes away.
                auto self = weak.lock();
                if (!self) co_return;
                settings = self->PackageSettings();
                auto provider = settings->InitProvider;
                if (!provider) provider = std::make_shared<DefaultInitConfigurationProvider>();
                init = provider->Provide();
            }
            co_await ExperimentUserHelper::Install();

            const auto& locals = settings->LocalExperiments;
            if (locals.empty()) {
                Logger::W("There is no localExperiments.");
            } else {
                Logger::I("Local experiment's count = " + std::to_string(locals.size()));
                for (const auto& config : locals) {
                    if (!Check(config)) {
                        Logger::W("experiment:[" + config.experimentName + "] is not correct!filter it");
                        continue;
                    }
                    // The delegate returns true to keep an experiment; without one all are kept.
                    // It is asked after Check, so it never sees the name of a rejected
                    // configuration.
                    if (init.FilterEvent && !init.FilterEvent(config.experimentName)) {
                        Logger::W("experiment:[" + config.experimentName + "] is filtered by delegate.");
                        continue;
                    }
                    auto experiment = co_await LocalExperimentHelper::Open(config, init);
                    // Open may suspend, so the module is locked anew on each pass; if it has gone
                    // meanwhile, the opened experiment is dropped and the run ends.
                    auto self = weak.lock();
                    if (!self) co_return;
                    if (!experiment)
                        Logger::W("experiment:[" + config.experimentName + "] is not matched experiment object.");
                    else
                        self->Store(experiment);
                }
            }

            Logger::I("Start fetch remote data--------->");
            auto service = std::make_shared<FirebaseDistributeService>(weak);
            co_await RemoteClient::WaitRemoteFetchTask(init.RemoteTimeoutInMs);
            // The handler owns the service, while the service was given the module only weakly.
            // The local experiments are already open here, so a distribution stored by this
            // handler takes effect at the next start.
            RemoteClient::AddOnRemoteFetchSuccessEvent([service] { service->SyncDistribution(); });
            service->SyncExperiments();
            Logger::I("End fetch remote data,Start load remote experiment.");

            // Nothing below suspends, so this reference can be kept to the end of the run.
            auto self = weak.lock();
            if (!self) co_return;
            for (const auto& config : settings->RemoteExperiments) {
                if (!Check(config)) {
                    Logger::W("remoteExperiment:[" + config.experimentName + "] is not correct!filter it");
                    continue;
                }
                if (init.FilterEvent && !init.FilterEvent(config.experimentName)) {
                    Logger::W("remoteExperiment:[" + config.experimentName + "] is filtered by delegate.");
                    continue;
                }
                self->Store(RemoteExperimentHelper::Open(config));
            }
            // Called after the configured experiments are stored and before the id check, so
            // whatever the list holds by then is checked and reported.
            if (init.DynamicExperimentEvent)
                init.DynamicExperimentEvent(std::make_shared<ExperimentHandleImpl>(init, service));

            // Local and remote ids share one set. Each experiment is reported straight after its
            // own check, so with ids 11 and 11 the first is reported and the second throws, which
            // ends in InitializeFailed.
            std::set<std::int32_t> seen;
            for (const auto& [name, experiment] : self->experiments_) {
                if (!seen.insert(experiment->Id()).second)
                    throw std::runtime_error("In experiments conducted in the same batch, the id [" +
                                             std::to_string(experiment->Id()) + "] cannot be repeated.");
                AnalysisClient::ReportExpGroup(*experiment, "Initialize");
            }
            // The property is written once, after all reports and before the status, so code that
            // sees Initialized finds it already handled.
            self->SetReportProperty();
            self->SetStatus(GS::Status::Initialized);
        } catch (const Kinet::OperationCanceledException&) {
            // A cancelled run leaves the status as it was and logs no error.
            co_return;  // the host shut down during the start-up
        } catch (const std::exception& e) {
            Kinet::Debug::LogError(std::string("ExperimentModule: ") + e.what());
            if (auto self = weak.lock()) self->SetStatus(GS::Status::InitializeFailed);
        }
    }
};

// Returns without waiting for the start-up; its outcome shows in the status. The module must be
// owned by a shared pointer, otherwise the weak pointer is empty and the run ends at its first
// lock.
void ExperimentModule::OnInit() { ExperimentStartup::Run(weak_from_this()); }

// Replaces an experiment of the same name in place, keeping its position and thus the report
// order; a new name goes to the end. The experiment must not be null, as its name is read first.
void ExperimentModule::Store(std::shared_ptr<IExperiment> experiment) {
    const std::string name = experiment->Name();
    for (auto& [key, value] : experiments_) {
        if (key == name) {
            value = std::move(experiment);
            return;
        }
    }
    experiments_.emplace_back(name, std::move(experiment));
}

// Encodes the whole list each time. An empty list is sent as the text "null", which overwrites an
// earlier value.
void ExperimentModule::SetReportProperty() {
    const auto all = GetAllOpenedExperiments();
    const std::string text = all.empty() ? "null" : ExperimentCoder::EncodeExperiments(all);
    if (auto analysis = AnalysisClient::Analysis()) analysis->SetUserProperty(PackageSettings()->CustomReportProperty, text);
}

std::vector<std::shared_ptr<IExperiment>> ExperimentModule::GetAllOpenedExperiments() const {
    std::vector<std::shared_ptr<IExperiment>> all;
    for (const auto& [name, e] : experiments_) all.push_back(e);
    return all;
}

std::shared_ptr<IExperiment> ExperimentModule::Find(const std::string& name) const {
    for (const auto& [key, e] : experiments_)
        if (key == name) return e;
    return nullptr;
}

std::shared_ptr<LocalExperiment> ExperimentModule::GetLocalExperiment(const std::string& name) const {
    return std::dynamic_pointer_cast<LocalExperiment>(Find(name));
}

// An unknown name does nothing, so closing twice is the same as closing once.
void ExperimentModule::CloseExperiment(const std::string& name) {
    auto experiment = Find(name);
    if (!experiment) return;
    std::erase_if(experiments_, [&](const auto& p) { return p.first == name; });
    if (auto local = std::dynamic_pointer_cast<LocalExperiment>(experiment)) {
        // All three are cleared because the current group falls back from one to the next: a
        // single one left would still give a group to code that holds this object.
        local->group = local->forceGroup = local->DistributeGroup = ExperimentGroup::Invalidate;
        LocalExperimentHelper::Close(local);
    } else if (auto remote = std::dynamic_pointer_cast<RemoteExperiment>(experiment)) {
        remote->group = remote->forceGroup = ExperimentGroup::Invalidate;
        RemoteExperimentHelper::Close(remote);
    }
}

void ExperimentModule::SwitchExperimentIntoGroupForce(const std::string& name, ExperimentGroup group,
                                                      const std::string& referrer, bool serialized) {
    auto experiment = Find(name);
    if (!experiment) throw std::invalid_argument("You should open the experiment [" + name + "] first!");
    auto* basic = dynamic_cast<BasicExperiment*>(experiment.get());
    // False means the group is already the forced one, so forcing C twice gives one report and one
    // write.
    if (!basic || !basic->SetForceGroup(group)) return;
    OnExperimentGroupChanged(experiment, referrer);
    // The change has been reported by now; without serialization it stays in memory and no record
    // is written here.
    if (!serialized) return;
    if (auto local = std::dynamic_pointer_cast<LocalExperiment>(experiment)) LocalExperimentHelper::UpdateExperiment(local);
    if (auto remote = std::dynamic_pointer_cast<RemoteExperiment>(experiment)) RemoteExperimentHelper::UpdateExperiment(remote);
}

void ExperimentModule::OnExperimentGroupChanged(const std::shared_ptr<IExperiment>& experiment,
                                                const std::string& referrer) {
    // An experiment closed in the meantime is no longer in the list, so a late change to it is not
    // reported.
    if (!experiment || !Find(experiment->Name())) return;
    AnalysisClient::ReportExpGroup(*experiment, referrer);
    SetReportProperty();
}

std::shared_ptr<ExperimentModule> ExperimentClient::ExpClient() {
    return std::dynamic_pointer_cast<ExperimentModule>(GS::GameContext::Resolve<IGroupExperiment>());
}
bool ExperimentClient::IsInitialized() {
    auto module = ExpClient();
    return module && module->CurrentStatus() == GS::Status::Initialized;
}
void ExperimentClient::CloseExperiment(const std::string& name) {
    if (auto m = ExpClient()) m->CloseExperiment(name);
}
void ExperimentClient::SwitchExperimentIntoGroupForce(const std::string& name, ExperimentGroup group,
                                                      const std::string& referrer, bool serialized) {
    auto m = ExpClient();
    // The same error as for an experiment that is not open, so callers handle one case for both.
    if (!m) throw std::invalid_argument("You should open the experiment [" + name + "] first!");
    m->SwitchExperimentIntoGroupForce(name, group, referrer, serialized);
}
std::vector<std::shared_ptr<IExperiment>> ExperimentClient::GetAllOpenedExperiments() {
    auto m = ExpClient();
    return m ? m->GetAllOpenedExperiments() : std::vector<std::shared_ptr<IExperiment>>{};
}
std::shared_ptr<LocalExperiment> ExperimentClient::GetLocalExperiment(const std::string& name) {
    auto m = ExpClient();
    return m ? m->GetLocalExperiment(name) : nullptr;
}
std::string ExperimentClient::GetReportingMsg(const IExperiment& experiment) {
    return AnalysisClient::GetReportingMsg(experiment);
}

}  // namespace Terravel::Experiment
