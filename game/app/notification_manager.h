#pragma once
// Keeps the device's push topics in step with the app version, the interface language
// and the time zone (every start unsubscribes the stored topics and subscribes the
// current ones), clears the app's notifications when the player comes back and reports
// a push that brought the player back. --trace-topics prints each topic request the
// game makes: "topic: subscribe|unsubscribe <topic>" ("(empty)" for an empty topic).
// Main thread only.
#include <memory>
#include <string>

#include "analytics/packages.h"
#include "game/app/base/singleton.h"
#include "kinet/event.h"

class NotificationManager : public Singleton<NotificationManager> {
public:
    ~NotificationManager() override;

    // The topic set-up; subscribes the focus handler. Once per process.
    void Init() override;
    void Deinit() override;

    // The handler Init subscribes to the application's focus changes.
    void OnApplicationFocus(bool hasFocus);

    // "v" + the app version, the language's topic, "utc" + the centre's offset.
    static std::string VersionTopic();
    static std::string LanguageTopic();
    static std::string ZoneTopic();

private:
    void DropFocusHandler();

    std::shared_ptr<Kordane::Notifications::INotifications> _notificationsMgr;
    Kinet::Event<bool>::Token _focusToken{};
    bool _focusSubscribed = false;
};
