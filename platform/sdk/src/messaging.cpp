/*
 * Plays back push messages and a registration token from the simulation config to registered
 * handlers. The first handler of a kind starts the host timers; a timer hands its work to the Java
 * thread, which copies the handler list under the mutex and calls the handlers with the mutex
 * released. One MessagingState is shared by all of this, and its generation number cancels work
 * left over from before a reset.
 */
#include <algorithm>
#include <memory>
#include <mutex>
#include <vector>

#include "kinet/host.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/messaging.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"

namespace Kinet::Sdk::Firebase {
namespace {

using MessageHandler = std::function<void(const FirebaseMessaging::RemoteMessage&)>;
using TokenHandler = std::function<void(const std::string&)>;

// Handlers are added on the main thread and called on the Java thread.
struct MessagingState {
    std::mutex mutex;
    std::vector<std::pair<FirebaseMessaging::Token, std::shared_ptr<MessageHandler>>> messages;
    // Handlers are held by shared_ptr so that a copied list keeps them alive while they run, even
    // if they are removed meanwhile.
    std::vector<std::pair<FirebaseMessaging::Token, std::shared_ptr<TokenHandler>>> tokens;
    // Both lists draw from this counter, so a token is unique across the two.
    FirebaseMessaging::Token nextToken = 1;
    bool messagesScheduled = false, tokenScheduled = false;
    std::uint64_t generation = 0;
};

MessagingState& state() {
    static MessagingState s;
    return s;
}

// The caller must hold the mutex, as the list may change on another thread.
template <typename Handler>
std::vector<std::shared_ptr<Handler>> snapshot(
    const std::vector<std::pair<FirebaseMessaging::Token, std::shared_ptr<Handler>>>& list) {
    std::vector<std::shared_ptr<Handler>> out;
    for (const auto& entry : list) out.push_back(entry.second);
    return out;
}

FirebaseMessaging::RemoteMessage toMessage(const SimConfig::Messaging::Message& m) {
    FirebaseMessaging::RemoteMessage out;
    out.MessageId = m.id;
    out.Data = m.data;
    // A data-only message leaves NotificationPart unset, which is how a handler can tell the two
    // apart.
    if (!m.data_only) out.NotificationPart = FirebaseMessaging::Notification{m.title, m.body, m.badge};
    return out;
}

// Turns a time on the unscaled clock into a wait from now. With atMs 2000 and the clock at 0.5 s
// the result is 1.5; with the clock at 3 s it is 0, so overdue messages are sent at once.
double delayTo(std::int64_t atMs) {
    const double delay = static_cast<double>(atMs) / 1000.0 - Time::unscaledTimeAsDouble();
    return delay > 0 ? delay : 0.0;
}

template <typename Work>
void onMessagingThread(std::uint64_t generation, Work work) {
    Java::Bridge::RunOnJavaThread([generation, work = std::move(work)] {
        std::unique_lock lock(state().mutex);
        // Checked on the Java thread, just before the work, so a reset that comes after the timer
        // has fired still cancels it.
        if (state().generation != generation) return;
        // The work locks the same non-recursive mutex, so it has to be released first.
        lock.unlock();
        work();
    });
}

}  // namespace

FirebaseMessaging::Token FirebaseMessaging::AddMessageReceived(std::function<void(const RemoteMessage&)> handler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const Token token = s.nextToken++;
    s.messages.emplace_back(token, std::make_shared<MessageHandler>(std::move(handler)));
    // Messages are scheduled once per generation. A handler added later gets only those not yet
    // delivered, and removing every handler does not stop the timers.
    if (!s.messagesScheduled) {
        s.messagesScheduled = true;
        const std::uint64_t generation = s.generation;
        for (const auto& m : SimConfig::Current().messaging.messages) {
            Host::AddTimer(delayTo(m.at_ms), true, [generation, message = toMessage(m)] {
                onMessagingThread(generation, [message] {
                    std::vector<std::shared_ptr<MessageHandler>> handlers;
                    {
                        std::lock_guard inner(state().mutex);
                        handlers = snapshot(state().messages);
                    }
                    // No lock is held here, so a handler may add or remove handlers. One removed
                    // after the snapshot still gets this message.
                    for (const auto& h : handlers) (*h)(message);
                });
            });
        }
    }
    return token;
}

void FirebaseMessaging::RemoveMessageReceived(Token token) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.messages, [token](const auto& e) { return e.first == token; });
}

FirebaseMessaging::Token FirebaseMessaging::AddTokenReceived(std::function<void(const std::string&)> handler) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    const Token token = s.nextToken++;
    s.tokens.emplace_back(token, std::make_shared<TokenHandler>(std::move(handler)));
    const auto& sim = SimConfig::Current().messaging;
    // With a token error configured the handler is stored but nothing is scheduled, and the flag
    // stays false so a later call looks at the config again.
    if (!s.tokenScheduled && sim.token_error.empty()) {
        s.tokenScheduled = true;
        const std::uint64_t generation = s.generation;
        // This delay counts from the registration, unlike the message times, which are points on
        // the clock.
        Host::AddTimer(static_cast<double>(sim.token_delay_ms) / 1000.0, true, [generation, value = sim.token] {
            onMessagingThread(generation, [value] {
                std::vector<std::shared_ptr<TokenHandler>> handlers;
                {
                    std::lock_guard inner(state().mutex);
                    handlers = snapshot(state().tokens);
                }
                for (const auto& h : handlers) (*h)(value);
            });
        });
    }
    return token;
}

void FirebaseMessaging::RemoveTokenReceived(Token token) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    std::erase_if(s.tokens, [token](const auto& e) { return e.first == token; });
}

void FirebaseMessaging::ResetForTests() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.messages.clear();
    s.tokens.clear();
    s.messagesScheduled = s.tokenScheduled = false;
    // nextToken is left alone, so a token from before the reset cannot match a handler added after
    // it.
    ++s.generation;
}

}  // namespace Kinet::Sdk::Firebase
