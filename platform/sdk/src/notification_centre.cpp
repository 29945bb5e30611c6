/*
 * Simulates a notification service from the simulation config and records channel registrations
 * and permission requests in the journal. Adding the first handler schedules the configured
 * notifications as host timers, which deliver to whichever handlers are registered when they fire.
 * Everything shares one CentreState that has no lock, so calls must not overlap on different
 * threads. Received notifications do not depend on Initialize, whereas channels and the launch
 * notification do.
 */
#include "kinet/sdk/notification_centre.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "kinet/host.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"

namespace Kinet::Sdk {
namespace {

using Handler = std::function<void(const NotificationCentre::Notification&)>;

struct CentreState {
    bool initialized = false;
    // Ids of the channels already written to the journal.
    std::vector<std::string> channels;
    std::vector<std::pair<NotificationCentre::Token, std::shared_ptr<Handler>>> handlers;
    NotificationCentre::Token nextToken = 1;
    bool scheduled = false;
    // Timers carry the value they were created with and do nothing once it differs.
    std::uint64_t generation = 0;
};

CentreState& state() {
    static CentreState s;
    return s;
}

NotificationCentre::Notification toNotification(const SimConfig::Notifications::Notification& n) {
    NotificationCentre::Notification out;
    out.Id = n.id;
    out.Channel = n.channel;
    out.Title = n.title;
    out.Text = n.text;
    out.IntentData = n.intent;
    out.Number = n.number;
    // The time is that of the conversion, not the configured one, so each call for the launch
    // notification gives a fresh value.
    out.FireTimeMs = Time::UtcNowMs();
    return out;
}

void deliver(const SimConfig::Notifications::Notification& sim) {
    std::vector<std::shared_ptr<Handler>> handlers;
    // Iterates over a copy because a handler may add or remove handlers, which would invalidate
    // iterators into the live vector. The shared_ptr keeps a removed handler alive until the loop
    // ends.
    for (const auto& [token, handler] : state().handlers) handlers.push_back(handler);
    const auto notification = toNotification(sim);
    for (const auto& handler : handlers) (*handler)(notification);
}

void scheduleReceived() {
    auto& s = state();
    // The list is scheduled once, on the first registration. Later handlers share the pending
    // timers instead of causing second deliveries.
    if (s.scheduled) return;
    s.scheduled = true;
    const std::uint64_t generation = s.generation;
    for (const auto& n : SimConfig::Current().notifications.received) {
        const double delay = static_cast<double>(n.at_ms) / 1000.0 - Time::unscaledTimeAsDouble();
        // at_ms is a point on the unscaled clock: 5000 with the clock at 2 s waits 3 s, and a time
        // already past waits 0.
        Host::AddTimer(delay > 0 ? delay : 0.0, true, [n, generation] {
            if (state().generation == generation) deliver(n);
        });
    }
}

}  // namespace

bool NotificationCentre::Initialize() {
    auto& s = state();
    if (s.initialized) return true;
    // Only success is remembered. After a failure the next call reads the config again.
    s.initialized = !SimConfig::Current().notifications.init_fails;
    return s.initialized;
}

bool NotificationCentre::IsInitialized() { return state().initialized; }

void NotificationCentre::RegisterNotificationChannel(const Channel& channel) {
    if (!Initialize()) return;
    auto& channels = state().channels;
    // The first registration of an id wins; a repeat is dropped without a journal entry, even if
    // its other fields differ.
    if (std::find(channels.begin(), channels.end(), channel.Id) != channels.end()) return;
    channels.push_back(channel.Id);
    JournalParams fields{{"id", channel.Id},
                         {"name", channel.Name},
                         {"description", channel.Description},
                         {"importance", std::int64_t{channel.Importance}},
                         {"show_badge", channel.CanShowBadge},
                         {"vibration", channel.EnableVibration},
                         {"lights", channel.EnableLights},
                         {"bypass_dnd", channel.CanBypassDnd},
                         {"lock_screen_visibility", std::int64_t{channel.LockScreenVisibility}}};
    Journal::Append("notifications", {{"channel", std::move(fields)}});
}

bool NotificationCentre::HasUserPermission(const std::string& permission) {
    (void)permission;
    // The answer comes from the config alone, so a call to RequestUserPermission does not change
    // it.
    return SimConfig::Current().notifications.permission_granted;
}

void NotificationCentre::RequestUserPermission(const std::string& permission) {
    Journal::Append("notifications", {{"permission_request", permission}});
}

std::optional<NotificationCentre::Notification> NotificationCentre::GetLastNotificationIntent() {
    // Unlike channel registration, this does not initialize on demand: before a successful
    // Initialize the result is empty, even if a launch notification is configured.
    if (!IsInitialized()) return std::nullopt;
    const auto& launch = SimConfig::Current().notifications.launch;
    if (!launch) return std::nullopt;
    return toNotification(*launch);
}

NotificationCentre::Token NotificationCentre::AddNotificationReceived(std::function<void(const Notification&)> handler) {
    auto& s = state();
    const Token token = s.nextToken++;
    s.handlers.emplace_back(token, std::make_shared<Handler>(std::move(handler)));
    scheduleReceived();
    return token;
}

void NotificationCentre::RemoveNotificationReceived(Token token) {
    auto& handlers = state().handlers;
    handlers.erase(std::remove_if(handlers.begin(), handlers.end(), [token](const auto& h) { return h.first == token; }),
                   handlers.end());
}

void NotificationCentre::ResetForTests() {
    // The generation has to survive the wipe. If it went back to 0, timers from before the reset
    // could match again and deliver to new handlers.
    const std::uint64_t generation = state().generation + 1;
    // Token numbers start again at 1, so tokens from before the reset must not be used afterwards.
    state() = CentreState{};
    state().generation = generation;
}

}  // namespace Kinet::Sdk
