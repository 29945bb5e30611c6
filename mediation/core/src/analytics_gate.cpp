/*
 * Passes analytics events to an optional observer and to the analysis service resolved through
 * Kordane::K. The observer runs at once on the calling thread, while delivery to the service
 * happens on the main thread, posted there when the caller is elsewhere. An event is dropped
 * quietly when no service is resolved.
 */
#include "mediation/core/analytics_gate.h"

#include <memory>
#include <mutex>

#include "analytics/core/k.h"
#include "kinet/thread.h"

namespace Vendrix::Extension::Analytics {

namespace {
std::mutex& ObserverMutex() {
    static std::mutex mutex;
    return mutex;
}
std::shared_ptr<AnalysisModule::Observer>& ObserverSlot() {
    static std::shared_ptr<AnalysisModule::Observer> slot;
    return slot;
}
}  // namespace

void AnalysisModule::SetObserver(Observer observer) {
    std::lock_guard lock(ObserverMutex());
    // An empty function is stored as a null pointer, so senders need to test only the pointer.
    ObserverSlot() = observer ? std::make_shared<Observer>(std::move(observer)) : nullptr;
}

void AnalysisModule::SendEvent(const std::string& name, std::vector<EventParameter> parameters) {
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(ObserverMutex());
        // Copying the pointer lets the observer run after the lock is released: it may call
        // SetObserver or SendEvent itself without deadlock, and it stays alive if replaced
        // meanwhile.
        observer = ObserverSlot();
    }
    if (observer) (*observer)(name, parameters);
    // The cache is read on a worker; the analytics package is reached from the main thread.
    if (!Kinet::IsMainThread()) {
        Kinet::PostToMainThread([name, parameters = std::move(parameters)]() mutable { Deliver(name, std::move(parameters)); });
        return;
    }
    Deliver(name, std::move(parameters));
}

void AnalysisModule::SendEventLazily(const std::string& name, const Builder& build) {
    if (!Kinet::IsMainThread()) {
        SendEvent(name, build());
        return;
    }
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(ObserverMutex());
        observer = ObserverSlot();
    }
    auto analysis = Kordane::K::Resolve<Kordane::Analysis::IAnalysis>();
    // With nobody to receive the event, build() is never run, which is the saving over SendEvent.
    if (!observer && !analysis) return;
    auto parameters = build();
    if (observer) (*observer)(name, parameters);
    DeliverTo(analysis, name, std::move(parameters));
}

void AnalysisModule::Deliver(const std::string& name, std::vector<EventParameter> parameters) {
    DeliverTo(Kordane::K::Resolve<Kordane::Analysis::IAnalysis>(), name, std::move(parameters));
}

void AnalysisModule::DeliverTo(const std::shared_ptr<Kordane::Analysis::IAnalysis>& analysis, const std::string& name,
                               std::vector<EventParameter> parameters) {
    if (!analysis) return;
    auto condition = analysis->CreateCondition(
        [](Kordane::Analysis::Service::Platform platform) { return platform == Kordane::Analysis::Service::Platform::Firebase; });
    if (condition) condition->SendEvent(name, false, std::move(parameters));
}

}  // namespace Vendrix::Extension::Analytics
