#pragma once
// The notifications package: local notifications from the Android notification centre and
// remote ones from Firebase Messaging become one record type; a remote notification that
// arrives twice within 2 s of game time is reported once; the first focus gain reports
// how the app was launched ("lib_app_launch", Firebase only). Its two services register
// the app's channel "Game_Channel", ask for the notification permission and subscribe to
// the messages. Main thread: messages delivered elsewhere are posted here first.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "analytics/analysis/analysis.h"
#include "analytics/packages.h"
#include "analytics/settings.h"
#include "framework/package.h"
#include "kinet/event.h"
#include "kinet/sdk/messaging.h"
#include "kinet/sdk/notification_centre.h"

namespace Kordane::Notifications {

namespace GS = Terravel::GameServices;

class IKinetNotification {
public:
    virtual ~IKinetNotification() = default;
    virtual std::string Id() const = 0;
    virtual std::string Title() const = 0;
    virtual std::string Content() const = 0;
    virtual std::string IntentData() const = 0;
    // The channel id of a local notification, "fcm" for a remote one.
    virtual std::string Source() const = 0;
    virtual std::optional<std::int32_t> BadgeNumber() const = 0;
    // UTC milliseconds.
    virtual std::optional<std::int64_t> SendTime() const = 0;
    // A pending notification has been shown.
    virtual void OnFired() = 0;
};

class KinetNotification final : public IKinetNotification {
public:
    KinetNotification(std::string id, std::string title, std::string content, std::string intentData,
                      std::string source, std::optional<std::int32_t> badge, std::optional<std::int64_t> sendTime);
    // A copy whose OnFired reaches the original.
    explicit KinetNotification(std::shared_ptr<IKinetNotification> other);

    std::string Id() const override { return id_; }
    std::string Title() const override { return title_; }
    std::string Content() const override { return content_; }
    std::string IntentData() const override { return intentData_; }
    std::string Source() const override { return source_; }
    std::optional<std::int32_t> BadgeNumber() const override { return badge_; }
    std::optional<std::int64_t> SendTime() const override { return sendTime_; }
    void OnFired() override;
    void SetIntentData(std::string value) { intentData_ = std::move(value); }
    void SetSource(std::string value) { source_ = std::move(value); }
    // Takes the other's non-empty source and intent data when the ids match.
    void UpdateNotification(const IKinetNotification& other);

private:
    std::string id_, title_, content_, intentData_, source_;
    std::optional<std::int32_t> badge_;
    std::optional<std::int64_t> sendTime_;
    std::shared_ptr<IKinetNotification> _notificationDelegate;
};

namespace Android {
inline constexpr const char* kChannelId = "Game_Channel";

// The platform's notification record with its integer id and channel.
class KinetNotificationForAndroid final : public IKinetNotification {
public:
    explicit KinetNotificationForAndroid(Kinet::Sdk::NotificationCentre::Notification notification)
        : notification_(std::move(notification)) {}
    std::string Id() const override { return std::to_string(notification_.Id); }
    std::string Title() const override { return notification_.Title; }
    std::string Content() const override { return notification_.Text; }
    std::string IntentData() const override { return notification_.IntentData; }
    std::string Source() const override { return notification_.Channel; }
    std::optional<std::int32_t> BadgeNumber() const override { return notification_.Number; }
    std::optional<std::int64_t> SendTime() const override { return notification_.FireTimeMs; }
    void OnFired() override {}

private:
    Kinet::Sdk::NotificationCentre::Notification notification_;
};
}  // namespace Android

class GameNotificationExtension {
public:
    static bool IsLocalNotification(const IKinetNotification& notification);
};

// The data a notification's intent may carry.
class NotificationData {
public:
    std::string item;
    const std::string& Item() const { return item; }
};

class INotificationsService : public virtual GS::IService {
public:
    virtual void OnForeground() = 0;
    virtual void OnBackground() = 0;
};

namespace Module {

class NotificationsModule final : public GS::Benchmark::PackageModuleBenchmark<Setting::NotificationsSetting>,
                                  public INotifications,
                                  public std::enable_shared_from_this<NotificationsModule> {
public:
    using NotificationPtr = std::shared_ptr<IKinetNotification>;
    static constexpr double kParkSeconds = 2.0;

    ~NotificationsModule() override;
    std::string Id() const override { return "Notifications"; }

    // Every notification a service receives, on the main thread.
    void OnNotificationReceived(const NotificationPtr& notification);
    void OnNotificationFired(const NotificationPtr& notification);
    template <typename T>
    std::vector<std::shared_ptr<T>> GetServices() const {
        std::vector<std::shared_ptr<T>> out;
        for (const auto& s : _services)
            if (auto typed = std::dynamic_pointer_cast<T>(s)) out.push_back(std::move(typed));
        return out;
    }
    // The notification whose tap opened or resumed the app, if any.
    NotificationPtr GetLastNotification() const;
    void UpdateNotifications();
    // The end of a parked notification's wait: reported unless its twin came first.
    void FireParked(const std::string& id);
    void OnApplicationFocus(bool hasFocus);
    void OnForegrounding();
    void OnBackgrounding();
    void OnFocused();

    std::vector<NotificationPtr> PendingNotifications;
    Kinet::Event<const NotificationPtr&> OnReceiveNotification;
    Kinet::Event<const NotificationPtr&> OnClickedNotification;
    Kinet::Event<const NotificationPtr&> OnExpiredNotification;
    bool IsFirstOpened = true;
    std::string LastNotificationId;
    std::shared_ptr<Analysis::ICondition> AnalysisCondition;

    const std::vector<std::shared_ptr<GS::IService>>& Services() const { return _services; }
    std::size_t ParkedCount() const { return _receivedNotifications.size(); }

protected:
    void OnInit() override;

private:
    void DelayFireNotification(const std::string& id);
    void Unsubscribe();

    std::unordered_map<std::string, std::shared_ptr<KinetNotification>> _receivedNotifications;
    std::vector<std::shared_ptr<GS::IService>> _services;
    std::uint64_t focusToken_ = 0;
    bool focusSubscribed_ = false;
    std::uint64_t updateToken_ = 0;
};

}  // namespace Module

using Module::NotificationsModule;

namespace Service {

class FirebaseService final : public GS::PackageService<NotificationsModule>,
                              public INotificationsService,
                              public std::enable_shared_from_this<FirebaseService> {
public:
    explicit FirebaseService(NotificationsModule& module) : PackageService(module) {}
    ~FirebaseService() override;
    bool Enable() const override;
    void OnForeground() override {}
    void OnBackground() override {}
    GS::Status Status() const { return CurrentStatus(); }

    // The record a message with a notification part becomes.
    static std::shared_ptr<KinetNotification> ToNotification(const Kinet::Sdk::Firebase::FirebaseMessaging::RemoteMessage& message);
    // {"k":"v",...} in the map's order, keys and values JSON-escaped.
    static std::string IntentDataOf(const std::vector<std::pair<std::string, std::string>>& data);
    // A decimal badge, 0 when absent or not a number.
    static std::int32_t BadgeOf(const std::optional<std::string>& badge);

protected:
    std::string ServiceTag() const override { return "FirebaseService"; }
    void OnInitializing(NotificationsModule& module) override;

public:
    // The gate's answer (main thread).
    void AfterGate(bool success);

private:
    void OnTokenReceived();
    void OnMessageReceived(const Kinet::Sdk::Firebase::FirebaseMessaging::RemoteMessage& message);

    Kinet::Sdk::Firebase::FirebaseMessaging::Token messageToken_ = 0, tokenToken_ = 0;
};

class AndroidService final : public GS::PackageService<NotificationsModule>, public INotificationsService {
public:
    static constexpr const char* kPermission = "android.permission.POST_NOTIFICATIONS";
    explicit AndroidService(NotificationsModule& module) : PackageService(module) {}
    ~AndroidService() override;
    bool Enable() const override;
    void OnForeground() override {}
    void OnBackground() override {}
    void RequestAuthorization();
    GS::Status Status() const { return CurrentStatus(); }
    static Kinet::Sdk::NotificationCentre::Channel GameChannel();

protected:
    std::string ServiceTag() const override { return "AndroidService"; }
    void OnInitializing(NotificationsModule& module) override;

private:
    Kinet::Sdk::NotificationCentre::Token receivedToken_ = 0;
};

}  // namespace Service

}  // namespace Kordane::Notifications
