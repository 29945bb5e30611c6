#pragma once
// The library's one gate to analytics: its events go to the analytics package's
// Firebase platform only.
#include <functional>
#include <string>
#include <vector>

#include "analytics/analysis/analysis.h"

namespace Vendrix::Extension::Analytics {

// One analytics parameter: a 64-bit integer, a double or a text.
using EventParameter = Kordane::Analysis::EventParameter;

class AnalysisModule {
public:
    // Returns at once; the analytics package's Firebase platform gets the event once the
    // package has started. Without an analytics package the event is dropped.
    static void SendEvent(const std::string& name, std::vector<EventParameter> parameters);
    // As SendEvent, with the parameters `build` makes; it runs at once, and only when the
    // event reaches someone (an observer or the analytics package).
    using Builder = std::function<std::vector<EventParameter>()>;
    static void SendEventLazily(const std::string& name, const Builder& build);

    // Tests and tools watch what the library sends (the observer runs on the sending thread).
    using Observer = std::function<void(const std::string& name, const std::vector<EventParameter>& parameters)>;
    static void SetObserver(Observer observer);

private:
    static void Deliver(const std::string& name, std::vector<EventParameter> parameters);
    static void DeliverTo(const std::shared_ptr<Kordane::Analysis::IAnalysis>& analysis, const std::string& name,
                          std::vector<EventParameter> parameters);
};

}  // namespace Vendrix::Extension::Analytics
