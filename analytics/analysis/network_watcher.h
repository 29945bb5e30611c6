#pragma once
// The analytics package's link to the app's Java network monitor: the latest network
// description, reported from the Java side's own thread and replaced whole.
#include <mutex>
#include <memory>
#include <optional>
#include <string>

#include "kinet/java_interop.h"

namespace Kordane::Analysis::Service::Plugins::BI {

class NetworkObserver final : public Kinet::Java::JavaProxy {
public:
    static constexpr const char* kInterface = "com.kordane.bi.INetworkObserver";
    static std::shared_ptr<NetworkObserver> Default();

    NetworkObserver() : JavaProxy(kInterface) {}
    // Absent until the Java side first reports.
    std::optional<std::string> CurrentNetworkType() const;
    void OnNetworkChanged(std::string text);

    static void ResetForTests();

protected:
    Kinet::Java::Value OnInvoke(std::string_view method, const Kinet::Java::Args& args) override;

private:
    // An immutable text, replaced whole: a reader never sees a partly written one. The
    // pointer is swapped under a lock held only for the swap (g++ 12's atomic shared_ptr
    // is invisible to ThreadSanitizer).
    mutable std::mutex mutex_;
    std::shared_ptr<const std::string> current_;
};

class NetworkWatcher {
public:
    static constexpr const char* kMonitorClass = "com.kordane.bi.NetworkMonitor";
    // Registers NetworkObserver::Default with the Java monitor.
    static void StartWatch();
    static std::optional<std::string> GetNetwork();
    // From the engine's reachability: "network-null", "Mobile", "WIFI" or "network-unknown".
    static std::string GetNetworkStatus();
};

}  // namespace Kordane::Analysis::Service::Plugins::BI
