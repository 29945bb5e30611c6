/*
 * Turns Firebase messages and notification-centre callbacks into records and raises them as
 * received, clicked or expired events. Both services feed OnNotificationReceived, which raises a
 * notice at once if it matches a pending entry or comes from the game channel, and otherwise parks
 * it by id until a twin or a timer releases it. Firebase callbacks are posted to the main thread
 * before they touch the module's lists. Focus changes drive the services and the click check, and
 * an update event sweeps out pending entries whose send time has passed.
 */
#include "analytics/notifications/notifications.h"

#include <charconv>
#include <nlohmann/json.hpp>

#include "analytics/core/firebase_util.h"
#include "analytics/core/k.h"
#include "framework/manifest.h"
#include "kinet/application.h"
#include "kinet/async.h"
#include "kinet/cancellation.h"
#include "kinet/thread.h"
#include "kinet/time.h"

namespace Kordane::Notifications {

namespace {
using Kinet::Sdk::NotificationCentre;
using Kinet::Sdk::Firebase::FirebaseMessaging;
using Terravel::Initializer::IContext;

// The result includes its surrounding quotes. With the replace handler, invalid UTF-8 becomes a
// replacement character; the default handler would throw from inside a message callback.
std::string quoted(const std::string& text) {
    // Escaped, so that a quote in a message cannot break the object; plain text is unchanged.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}
}  // namespace

// ---- records

KinetNotification::KinetNotification(std::string id, std::string title, std::string content, std::string intentData,
                                     std::string source, std::optional<std::int32_t> badge,
                                     std::optional<std::int64_t> sendTime)
    : id_(std::move(id)),
      title_(std::move(title)),
      content_(std::move(content)),
      intentData_(std::move(intentData)),
      source_(std::move(source)),
      badge_(badge),
      sendTime_(sendTime) {}

// Takes a snapshot of the other record's fields and keeps the record itself only so that OnFired
// can be forwarded. The argument must not be null, as it is read at once.
KinetNotification::KinetNotification(std::shared_ptr<IKinetNotification> other)
    : KinetNotification(other->Id(), other->Title(), other->Content(), other->IntentData(), other->Source(),
                        other->BadgeNumber(), other->SendTime()) {
    // Moved only here, after the delegated constructor has read every field through it.
    _notificationDelegate = std::move(other);
}

// A record built from plain values has no delegate, so firing it does nothing.
void KinetNotification::OnFired() {
    if (_notificationDelegate) _notificationDelegate->OnFired();
}

// Merges a second delivery into this record. Only source and intent data can change; title,
// content, badge and send time keep their first values, and an empty string never overwrites a
// filled one.
void KinetNotification::UpdateNotification(const IKinetNotification& other) {
    if (other.Id() != id_) return;
    if (auto source = other.Source(); !source.empty()) source_ = std::move(source);
    if (auto intent = other.IntentData(); !intent.empty()) intentData_ = std::move(intent);
}

// Local means the source equals the game channel's id exactly. A record from a different channel
// is not local, so OnNotificationReceived parks it as it does a remote one.
bool GameNotificationExtension::IsLocalNotification(const IKinetNotification& notification) {
    const std::string source = notification.Source();
    if (source == "fcm") return false;
    return source == Android::kChannelId;
}

// ---- the package

namespace Module {

NotificationsModule::~NotificationsModule() { Unsubscribe(); }

// Can run repeatedly, because each subscription is marked as given up once removed. An update
// token of 0 means none is held; the focus token has a flag of its own instead.
void NotificationsModule::Unsubscribe() {
    if (focusSubscribed_) Kinet::Application::focusChanged.Unsubscribe(focusToken_);
    focusSubscribed_ = false;
    if (updateToken_ != 0) IContext::KinetContext::Instance().RemoveUpdateEvent(updateToken_);
    updateToken_ = 0;
}

// Builds the services, then subscribes the module. A repeated start replaces the old services and
// subscriptions, so one focus change is not handled twice.
void NotificationsModule::OnInit() {
    auto analysis = Core::K::Resolve<Analysis::IAnalysis>();
    AnalysisCondition = analysis ? analysis->CreateCondition([](Analysis::Service::Platform platform) {
        return platform == Analysis::Service::Platform::Firebase;
    })
                                 : nullptr;
    _services.clear();
    _services.push_back(std::make_shared<Service::FirebaseService>(*this));
    _services.push_back(std::make_shared<Service::AndroidService>(*this));
    for (const auto& service : _services) service->Init();
    Unsubscribe();
    // The callbacks hold only a weak pointer, so they neither keep the module alive nor call a
    // destroyed one. This needs the module to be owned by a shared_ptr.
    std::weak_ptr<NotificationsModule> weak = weak_from_this();
    focusToken_ = Kinet::Application::focusChanged.Subscribe([weak](bool hasFocus) {
        if (auto self = weak.lock()) self->OnApplicationFocus(hasFocus);
    });
    focusSubscribed_ = true;
    updateToken_ = IContext::KinetContext::Instance().AddUpdateEvent([weak] {
        if (auto self = weak.lock()) self->UpdateNotifications();
    });
    // Set without looking at the services' results: Firebase may still be waiting for its gate, or
    // fail later, while local notifications work.
    SetStatus(GS::Status::Initialized);
    // The start counts as coming to the foreground, but OnFocused is not run, so the click check
    // and launch report wait for the first focus event.
    OnForegrounding();
}

// Tries the pending list first, then the game channel, then a parked twin, and parks the notice
// only if none applies. Each of the first three ends with one raise and removes any parked entry
// with that id.
void NotificationsModule::OnNotificationReceived(const NotificationPtr& notification) {
    if (!notification) return;
    const std::string id = notification->Id();
    // Searched from the back, so the latest added of several entries with one id is matched.
    for (auto it = PendingNotifications.rbegin(); it != PendingNotifications.rend(); ++it) {
        if ((*it)->Id() != id) continue;
        NotificationPtr pending = *it;
        // A reverse iterator's base is one element further on, so it is advanced first. For the
        // last of three entries, base() is end(), while next(it).base() is index 2, the entry to
        // erase. The pointer was copied above because erasing ends the iterator's use.
        PendingNotifications.erase(std::next(it).base());
        pending->OnFired();
        // Without this, a parked twin would be raised again when its timer runs out.
        _receivedNotifications.erase(id);
        OnReceiveNotification.Raise(notification);
        return;
    }
    if (GameNotificationExtension::IsLocalNotification(*notification)) {
        _receivedNotifications.erase(id);
        OnReceiveNotification.Raise(notification);
        return;
    }
    // A second delivery of a parked id ends the wait early: the first record takes the new source
    // and intent data and is raised in place of the new one.
    if (auto parked = _receivedNotifications.find(id); parked != _receivedNotifications.end()) {
        std::shared_ptr<KinetNotification> record = parked->second;
        record->UpdateNotification(*notification);
        // Erased before the raise, so the first delivery's timer finds nothing and handlers see
        // the id as no longer parked.
        _receivedNotifications.erase(parked);
        OnReceiveNotification.Raise(record);
        return;
    }
    _receivedNotifications[id] = std::make_shared<KinetNotification>(notification);
    DelayFireNotification(id);
}

// Raises directly, past the pending and parked lists, so nothing here filters out duplicates.
void NotificationsModule::OnNotificationFired(const NotificationPtr& notification) {
    OnReceiveNotification.Raise(notification);
}

namespace {
// Both parameters are taken by value because they must live in the coroutine across the delay; a
// reference to the caller's id could dangle by then.
Kinet::FireAndForget fireAfterParking(std::weak_ptr<NotificationsModule> weak, std::string id) {
    try {
        co_await Kinet::Delay(static_cast<int>(NotificationsModule::kParkSeconds * 1000));
    } catch (const Kinet::OperationCanceledException&) {
        co_return;  // the run ended first
    }
    if (auto self = weak.lock()) self->FireParked(id);
}
}  // namespace

// Finding no entry is normal: timers are not cancelled, so one may run out after a twin has
// already been raised.
void NotificationsModule::FireParked(const std::string& id) {
    const auto parked = _receivedNotifications.find(id);
    if (parked == _receivedNotifications.end()) return;
    NotificationPtr record = parked->second;
    _receivedNotifications.erase(parked);
    OnReceiveNotification.Raise(record);
}

void NotificationsModule::DelayFireNotification(const std::string& id) {
    std::weak_ptr<NotificationsModule> weak = weak_from_this();
    fireAfterParking(weak, id);
}

// Builds a new record on each call, so callers must compare ids, not pointers. Returns null if no
// notification intent is found.
NotificationsModule::NotificationPtr NotificationsModule::GetLastNotification() const {
    auto last = NotificationCentre::GetLastNotificationIntent();
    if (!last) return nullptr;
    return std::make_shared<Android::KinetNotificationForAndroid>(std::move(*last));
}

// Expires entries whose send time is strictly in the past; one without a send time stays until it
// is received.
void NotificationsModule::UpdateNotifications() {
    const std::int64_t now = Kinet::Time::UtcNowMs();
    // Walks backwards so that an erase shifts only entries already visited. With three entries the
    // index runs 2, 1, 0, and the test before the decrement stops the unsigned counter.
    for (std::size_t i = PendingNotifications.size(); i-- > 0;) {
        const auto sendTime = PendingNotifications[i]->SendTime();
        if (!sendTime || *sendTime >= now) continue;
        NotificationPtr expired = PendingNotifications[i];
        PendingNotifications.erase(PendingNotifications.begin() + static_cast<std::ptrdiff_t>(i));
        OnExpiredNotification.Raise(expired);
    }
}

void NotificationsModule::OnApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        OnBackgrounding();
        return;
    }
    OnForegrounding();
    OnFocused();
}

void NotificationsModule::OnForegrounding() {
    for (const auto& service : GetServices<INotificationsService>()) service->OnForeground();
}

void NotificationsModule::OnBackgrounding() {
    for (const auto& service : GetServices<INotificationsService>()) service->OnBackground();
}

// Raises a click when the last intent's id differs from the one seen before, then reports the
// launch on the first focus only. The first-open flag is cleared even when there is no analytics
// condition, so a later focus cannot report a launch.
void NotificationsModule::OnFocused() {
    const bool firstOpened = IsFirstOpened;
    IsFirstOpened = false;
    NotificationPtr last = GetLastNotification();
    if (last && last->Id() != LastNotificationId) {
        LastNotificationId = last->Id();
        OnClickedNotification.Raise(last);
    }
    if (!firstOpened || !AnalysisCondition) return;
    // No intent gives "other", the game channel gives "local_push", and everything else, including
    // another channel, gives "fcm".
    const char* from = !last ? "other" : GameNotificationExtension::IsLocalNotification(*last) ? "local_push" : "fcm";
    Analysis::AnalysisExtension::SendEvent(*AnalysisCondition, "lib_app_launch",
                                           {{"from", std::string(from)}, {"item", std::string("unknown")}});
}

}  // namespace Module

// ---- services

namespace Service {

// A token of 0 means AfterGate never registered that callback, because the gate failed or has not
// answered.
FirebaseService::~FirebaseService() {
    if (messageToken_ != 0) FirebaseMessaging::RemoveMessageReceived(messageToken_);
    if (tokenToken_ != 0) FirebaseMessaging::RemoveTokenReceived(tokenToken_);
}

// A missing Firebase section counts as enabled; only an explicit false turns the service off.
bool FirebaseService::Enable() const {
    const auto& settings = MainModule().PackageSettings();
    return !settings->FirebaseSetting || settings->FirebaseSetting->Enable;
}

namespace {
// The gate answers only after the engine's first frame, so it is asked then: a run that
// ends before any frame leaves no check behind. The continuation is a callback held by
// the gate's task, so a gate that never answers leaves no coroutine waiting either.
Kinet::FireAndForget askTheGate(std::weak_ptr<FirebaseService> weak) {
    try {
        co_await Terravel::Initializer::InitializerUtils::WaitForMonoFirstStarted();
    } catch (const Kinet::OperationCanceledException&) {
        co_return;
    }
    if (weak.expired()) co_return;
    Core::Utils::FirebaseUtil::Instance().Initialize().OnCompleted([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The callback gets no argument, so the outcome is asked for again. Completion is checked
        // before Result is read.
        const auto gate = Core::Utils::FirebaseUtil::Instance().Initialize();
        self->AfterGate(gate.IsCompletedSuccessfully() && gate.Result() == GS::InitResult::Success);
    });
}
}  // namespace

void FirebaseService::OnInitializing(NotificationsModule&) { askTheGate(weak_from_this()); }

// Callbacks are registered only after a successful gate. On failure this service alone is marked
// failed and receives no messages.
void FirebaseService::AfterGate(bool success) {
    if (!success) {
        SetStatus(GS::Status::InitializeFailed);
        return;
    }
    // The SDK calls from its own thread; the package's lists have no lock, so each notice
    // is posted to the main thread first.
    std::weak_ptr<FirebaseService> weak = weak_from_this();
    tokenToken_ = FirebaseMessaging::AddTokenReceived([weak](const std::string&) {
        Kinet::PostToMainThread([weak] {
            if (auto self = weak.lock()) self->OnTokenReceived();
        });
    });
    messageToken_ = FirebaseMessaging::AddMessageReceived([weak](const FirebaseMessaging::RemoteMessage& message) {
        // The message is copied into the posted task, since the reference is only good during the
        // SDK's call. The weak pointer is locked on the main thread, as the service may be gone by
        // then.
        Kinet::PostToMainThread([weak, message] {
            if (auto self = weak.lock()) self->OnMessageReceived(message);
        });
    });
    SetStatus(GS::Status::Initialized);
}

void FirebaseService::OnTokenReceived() { Log("Received Registration Token", GS::LogLevel::Debug); }

void FirebaseService::OnMessageReceived(const FirebaseMessaging::RemoteMessage& message) {
    auto notification = ToNotification(message);
    if (notification) MainModule().OnNotificationReceived(notification);
}

// A message without a notification part gives null, and OnMessageReceived then drops it. The send
// time is the moment of conversion, not a time from the message.
std::shared_ptr<KinetNotification> FirebaseService::ToNotification(const FirebaseMessaging::RemoteMessage& message) {
    if (!message.NotificationPart) return nullptr;
    const auto& part = *message.NotificationPart;
    return std::make_shared<KinetNotification>(message.MessageId, part.Title, part.Body, IntentDataOf(message.Data),
                                               "fcm", BadgeOf(part.Badge), Kinet::Time::UtcNowMs());
}

// Writes the pairs by hand to keep their order and any repeated key. Each pair leaves a comma,
// which is stripped at the end: {"n":"5", becomes {"n":"5"}, and no pairs give {}. A comma inside
// a value is kept, as a closing quote follows it.
std::string FirebaseService::IntentDataOf(const std::vector<std::pair<std::string, std::string>>& data) {
    std::string text = "{";
    for (const auto& [key, value] : data) text += quoted(key) + ":" + quoted(value) + ",";
    while (!text.empty() && text.back() == ',') text.pop_back();
    return text + "}";
}

std::int32_t FirebaseService::BadgeOf(const std::optional<std::string>& badge) {
    if (!badge) return 0;
    std::int32_t n = 0;
    const char* end = badge->data() + badge->size();
    // The whole text must be a number that fits: "-2" gives -2, while "3x" stops before the end,
    // "" has no digits and "99999999999" overflows, so those three give 0.
    const auto [p, ec] = std::from_chars(badge->data(), end, n);
    return ec == std::errc() && p == end ? n : 0;
}

AndroidService::~AndroidService() {
    if (receivedToken_ != 0) NotificationCentre::RemoveNotificationReceived(receivedToken_);
}

bool AndroidService::Enable() const {
    const auto& settings = MainModule().PackageSettings();
    return !settings->AndroidSetting || settings->AndroidSetting->Enable;
}

// The id must stay equal to kChannelId, since IsLocalNotification recognises the game's own
// notifications by it.
NotificationCentre::Channel AndroidService::GameChannel() {
    NotificationCentre::Channel channel;
    channel.Id = Android::kChannelId;
    channel.Name = "Default Game Channel";
    channel.Description = "Generic notifications";
    channel.Importance = 3;
    channel.CanShowBadge = true;
    channel.EnableVibration = true;
    channel.EnableLights = false;
    channel.CanBypassDnd = false;
    channel.LockScreenVisibility = 1;
    return channel;
}

void AndroidService::OnInitializing(NotificationsModule& module) {
    NotificationCentre::RegisterNotificationChannel(GameChannel());
    const auto& setting = module.PackageSettings()->AndroidSetting;
    if (setting && setting->authOnLaunch) RequestAuthorization();
    // A repeated start replaces the callback; leaving the old one in place would deliver each
    // notification twice.
    if (receivedToken_ != 0) NotificationCentre::RemoveNotificationReceived(receivedToken_);
    // The centre calls on the main thread; the module owns this service and outlives it.
    receivedToken_ = NotificationCentre::AddNotificationReceived([&module](const NotificationCentre::Notification& n) {
        module.OnNotificationReceived(std::make_shared<Android::KinetNotificationForAndroid>(n));
    });
    SetStatus(GS::Status::Initialized);
}

void AndroidService::RequestAuthorization() {
    if (!NotificationCentre::HasUserPermission(kPermission)) NotificationCentre::RequestUserPermission(kPermission);
}

}  // namespace Service

}  // namespace Kordane::Notifications
