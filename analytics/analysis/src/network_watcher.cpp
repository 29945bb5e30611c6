/*
 * Keeps the latest network text reported from Java and, separately, names the engine's own view of
 * reachability. StartWatch hands the shared observer to the Java monitor; its callbacks arrive
 * through OnInvoke and replace the stored text, which GetNetwork reads back. The text is an
 * immutable shared string replaced under a mutex, so callbacks and readers may run on different
 * threads.
 */
#include "analytics/analysis/network_watcher.h"

#include "kinet/application.h"

namespace Kordane::Analysis::Service::Plugins::BI {
namespace {
std::shared_ptr<NetworkObserver>& slot() {
    static auto observer = std::make_shared<NetworkObserver>();
    return observer;
}
}  // namespace

std::shared_ptr<NetworkObserver> NetworkObserver::Default() { return slot(); }
void NetworkObserver::ResetForTests() { slot() = std::make_shared<NetworkObserver>(); }

std::optional<std::string> NetworkObserver::CurrentNetworkType() const {
    // Only the pointer is copied under the lock. The string is copied outside it, and this
    // reference keeps the text alive if a writer replaces it meanwhile.
    std::shared_ptr<const std::string> current;
    {
        std::lock_guard lock(mutex_);
        current = current_;
    }
    if (!current) return std::nullopt;
    return *current;
}

void NetworkObserver::OnNetworkChanged(std::string text) {
    // Must be declared before the lock: locals are destroyed in reverse order, so the swapped-out
    // text outlives the guard.
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(mutex_);
    current_.swap(next);  // the old text is freed after the lock is released
}

// Accepts one string or one null. Another method name, argument count or argument type is reported
// to Java as a missing method.
Kinet::Java::Value NetworkObserver::OnInvoke(std::string_view method, const Kinet::Java::Args& args) {
    if (method == "OnNetworkChanged" && args.size() == 1) {
        if (const auto* text = std::get_if<std::string>(&args[0])) {
            OnNetworkChanged(*text);
            return {};
        }
        if (std::holds_alternative<std::monostate>(args[0])) return {};  // Java null: nothing to store
    }
    throw Kinet::Java::JavaException("java.lang.NoSuchMethodError: " + std::string(method) + " in " +
                                     InterfaceName());
}

void NetworkWatcher::StartWatch() {
    Kinet::Java::JavaClass(kMonitorClass).CallStatic("Register", {Kinet::Java::Value(NetworkObserver::Default())});
}

std::optional<std::string> NetworkWatcher::GetNetwork() { return NetworkObserver::Default()->CurrentNetworkType(); }

std::string NetworkWatcher::GetNetworkStatus() {
    switch (Kinet::Application::internetReachability()) {
        case Kinet::NetworkReachability::NotReachable: return "network-null";
        case Kinet::NetworkReachability::ReachableViaCarrierDataNetwork: return "Mobile";
        case Kinet::NetworkReachability::ReachableViaLocalAreaNetwork: return "WIFI";
    }
    return "network-unknown";
}

}  // namespace Kordane::Analysis::Service::Plugins::BI
