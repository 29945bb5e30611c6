/*
 * Records when, where and with which loader an ad was triggered, and decides whether an
 * interstitial trigger comes too soon after the app resumes. The check lets other platforms, other
 * formats and opted-out triggers through, then compares the clock with a resume time from a
 * shared, mutex-guarded reader.
 */
#include "mediation/core/trigger_data.h"

#include <mutex>

#include "kinet/application.h"
#include "mediation/core/utils.h"

namespace Vendrix::Core::Model {

TriggerData::TriggerData(std::shared_ptr<IAdLoader> adLoader, std::string scene,
                         const Api::Model::Params::TriggerParams& triggerParams)
    : AdLoader(std::move(adLoader)), TriggerTime(Utils::GameTime::GetTimestamps()), Scene(std::move(scene)),
      TriggerParams(triggerParams) {
    if (AdLoader) {
        auto extras = AdLoader->GetLocalExtraParams();
        const auto format = AdLoader->GetAdFormat();
        const bool fullScreen = format == Api::Model::AdFormat::Interstitial || format == Api::Model::AdFormat::Reward;
        // Full-screen formats get a snapshot, so later changes to the loader's extras do not reach
        // this trigger; other formats share the loader's object.
        LocalExtraParams = (fullScreen && extras) ? extras->Copy() : extras;
    }
}

void TriggerData::OverrideDataForBanner(std::string scene) {
    Scene = std::move(scene);
    TriggerTime = Utils::GameTime::GetTimestamps();
}

}  // namespace Vendrix::Core::Model

namespace Vendrix::Core::Utils {

namespace {
std::mutex& ReaderMutex() {
    static std::mutex mutex;
    return mutex;
}
std::function<std::int64_t()>& Reader() {
    static std::function<std::int64_t()> reader;
    return reader;
}
}  // namespace

void BackgroundTriggerChecker::SetLastResumeSecondsReader(std::function<std::int64_t()> reader) {
    std::lock_guard lock(ReaderMutex());
    Reader() = std::move(reader);
}

bool BackgroundTriggerChecker::CanTrigger(const Model::TriggerData& triggerData) {
    if (Kinet::Application::platform() != Kinet::RuntimePlatform::Android) return true;
    if (!triggerData.AdLoader || triggerData.AdLoader->GetAdFormat() != Api::Model::AdFormat::Interstitial) return true;
    if (triggerData.TriggerParams.IgnoreBackgroundTriggerCheck) return true;
    std::function<std::int64_t()> reader;
    {
        // The reader is copied under the lock and called outside it, so a reader that calls the
        // setter cannot deadlock.
        std::lock_guard lock(ReaderMutex());
        reader = Reader();
    }
    const std::int64_t lastResume = reader ? reader() : 0;
    // The comparison is strict: an elapsed time equal to the threshold is refused. Without a
    // reader, lastResume is 0 and the elapsed time is the whole epoch clock.
    return GameTime::GetTimeSeconds() - lastResume > TriggerTimeThresholdFromBackground;
}

}  // namespace Vendrix::Core::Utils
