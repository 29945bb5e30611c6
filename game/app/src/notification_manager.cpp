/*
 * Keeps the device subscribed to three push topics, for app version, language and time zone, and
 * tidies up notifications when focus changes. Init swaps the topics stored in SettingData for the
 * current ones and hooks the focus event; Deinit or the destructor unhooks it.
 */
#include "game/app/notification_manager.h"

#include "analytics/core/k.h"
#include "analytics/notifications/android_notification_center.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/application.h"
#include "kinet/numbers.h"
#include "kinet/trace.h"

namespace {

using Kordane::Notifications::AndroidNotificationCenter;

// An empty topic is written as "(empty)" so that the trace line still shows that a request was
// made.
void TraceTopic(const char* request, const std::string& topic) {
    Kinet::Trace::Line("topic", std::string(request) + " " + (topic.empty() ? std::string("(empty)") : topic));
}

void SubscribeTopic(const std::string& topic) {
    TraceTopic("subscribe", topic);
    AndroidNotificationCenter::SubscribeTopic(topic);
}

void UnsubscribeTopic(const std::string& topic) {
    TraceTopic("unsubscribe", topic);
    AndroidNotificationCenter::UnsubscribeTopic(topic);
}

}  // namespace

NotificationManager::~NotificationManager() { DropFocusHandler(); }

std::string NotificationManager::VersionTopic() { return "v" + Kinet::Application::version(); }

std::string NotificationManager::LanguageTopic() {
    return I18nManager::Instance().GetLocaleLanguageAbbreviationForNotification();
}

std::string NotificationManager::ZoneTopic() {
    return "utc" + Kinet::Numbers::ToString(AndroidNotificationCenter::GetTimeZoneOffset());
}

void NotificationManager::Init() {
    _notificationsMgr = Kordane::K::Resolve<Kordane::Notifications::INotifications>();

    auto& settings = DataManager::Instance().SettingData();
    // Read before SetNotificationInfo overwrites them: these stored names are the record of what
    // to unsubscribe.
    const auto [oldVersion, oldLanguage, oldZone] = settings.GetNotificationInfo();
    UnsubscribeTopic(oldVersion);
    UnsubscribeTopic(oldLanguage);
    UnsubscribeTopic(oldZone);

    const std::string version = VersionTopic();
    const std::string language = LanguageTopic();
    const std::string zone = ZoneTopic();
    // Subscribing has to follow the unsubscribing above. An unchanged topic appears in both steps,
    // and the reverse order would end with it dropped.
    SubscribeTopic(version);
    SubscribeTopic(language);
    SubscribeTopic(zone);
    // Saved so that the next Init can drop these topics if the version, language or zone has
    // changed.
    settings.SetNotificationInfo(version, language, zone);
    NuvixDebug::Log("current notification topic subscribe: " + version + " " + language + " " + zone);

    AndroidNotificationCenter::CancelAllDisplayedNotifications();
    AndroidNotificationCenter::ClearLastRemoteNotificationId();

    // The flag keeps a repeated Init from adding a second handler, which would report each focus
    // change twice.
    if (!_focusSubscribed) {
        _focusToken = Kinet::Application::focusChanged.Subscribe(
            [](bool hasFocus) { NotificationManager::Instance().OnApplicationFocus(hasFocus); });
        _focusSubscribed = true;
    }
}

// The handler goes first because it reaches the manager through Instance().
void NotificationManager::Deinit() {
    DropFocusHandler();
    Singleton::Deinit();
}

void NotificationManager::DropFocusHandler() {
    // Lets Deinit and the destructor both call this; the second call does nothing.
    if (!_focusSubscribed) return;
    Kinet::Application::focusChanged.Unsubscribe(_focusToken);
    _focusSubscribed = false;
}

// Losing focus only forgets the last remote notification id. Regaining it clears the displayed
// notifications and then lets BiReport decide whether a push click is due.
void NotificationManager::OnApplicationFocus(bool hasFocus) {
    if (!hasFocus) {
        AndroidNotificationCenter::ClearLastRemoteNotificationId();
        return;
    }
    AndroidNotificationCenter::CancelAllDisplayedNotifications();
    BiReport::Instance().ReportPushClickIfNeeded(false);
}
