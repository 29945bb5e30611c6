#include "mediation/core/analytics_gate.h"

#include <memory>
#include <mutex>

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
    ObserverSlot() = observer ? std::make_shared<Observer>(std::move(observer)) : nullptr;
}

void AnalysisModule::SendEvent(const std::string& name, std::vector<EventParameter> parameters) {
    std::shared_ptr<Observer> observer;
    {
        std::lock_guard lock(ObserverMutex());
        observer = ObserverSlot();
    }
    if (observer) (*observer)(name, parameters);
    // The analytics package's condition takes the event from here once it is available.
}

}  // namespace Vendrix::Extension::Analytics
