// The desktop Java side of the messaging-topic class and the notification manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "kinet/java_interop.h"
#include "kinet/sdk/java_side.h"

namespace {

using Kinet::Java::Bridge;
using Kinet::Java::Value;
using namespace Kinet::Sdk;

// Clears the bridge and the Java side's state before and after each test, and defines the app's
// classes again after the clearing, so topics or a push id from one test do not reach the next.
class NotificationJava : public ::testing::Test {
protected:
    void SetUp() override {
        Bridge::Reset();
        ResetJavaSideForTests();
        DefineAppJavaSide();
    }
    void TearDown() override {
        Bridge::Reset();
        ResetJavaSideForTests();
    }
    static void Topic(const char* method, const std::string& topic) {
        Bridge::CallStatic(kMessagingTopicUtilClass, method, {topic});
    }
};

// v1.0.0 is added, repeated without effect, removed and added again, which leaves lang_en and
// v1.0.0. An empty topic is ignored, but a call without any argument throws.
TEST_F(NotificationJava, TopicRequestsApplyInOrderAndIgnoreAnEmptyTopic) {
    Topic("unsubscribeAsync", "");
    Topic("subscribeAsync", "v1.0.0");
    Topic("subscribeAsync", "");
    Topic("subscribeAsync", "lang_en");
    Topic("subscribeAsync", "v1.0.0");  // already there
    Topic("unsubscribeAsync", "v1.0.0");
    Topic("subscribeAsync", "v1.0.0");
    Topic("unsubscribeAsync", "utc9");  // never subscribed
    EXPECT_EQ(SubscribedTopics(), (std::vector<std::string>{"lang_en", "v1.0.0"}));
    EXPECT_THROW(Bridge::CallStatic(kMessagingTopicUtilClass, "subscribeAsync", {}), Kinet::Java::JavaException);
}

TEST_F(NotificationJava, TheTimeZoneOffsetIsTheHostsInWholeHours) {
    std::optional<std::string> previous;
    // Copies the text, since the setenv calls below may invalidate the pointer getenv returned.
    if (const char* tz = std::getenv("TZ")) previous = tz;
    struct Case {
        const char* tz;
        std::int32_t hours;
    };
    // POSIX zone strings count hours west of Greenwich, so ZZZ-3 means UTC+3. Half hours are cut
    // toward zero: 5:30 gives 5, and -9:30 gives -9, not -10.
    for (const Case c : {Case{"UTC0", 0}, Case{"ZZZ-3", 3}, Case{"ZZZ+5", -5}, Case{"ZZZ-5:30", 5}, Case{"ZZZ+9:30", -9}}) {
        setenv("TZ", c.tz, 1);
        tzset();
        EXPECT_EQ(HostUtcOffsetHours(), c.hours) << c.tz;
        EXPECT_EQ(Bridge::CallStatic(kMessagingTopicUtilClass, "GetTimeZoneOffset", {}), Value(c.hours)) << c.tz;
    }
    // An unset TZ is not the same as an empty one, so it is removed again rather than set to "".
    if (previous) {
        setenv("TZ", previous->c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
}

TEST_F(NotificationJava, TheManagerHoldsTheLaunchPushIdUntilCleared) {
    EXPECT_EQ(Bridge::CallStatic(kNotificationManagerClass, "getLastRemoteNotificationId", {}), Value(std::string()));
    SetLaunchRemoteNotificationId("p7");
    EXPECT_EQ(Bridge::CallStatic(kNotificationManagerClass, "getLastRemoteNotificationId", {}), Value(std::string("p7")));
    // Cancelling what is displayed must not touch the stored id; the explicit clear below does
    // that.
    Bridge::CallStatic(kNotificationManagerClass, "cancelAllDisplayedNotifications", {});
    EXPECT_EQ(Bridge::CallStatic(kNotificationManagerClass, "getLastRemoteNotificationId", {}), Value(std::string("p7")));
    Bridge::CallStatic(kNotificationManagerClass, "clearLastRemoteNotificationId", {});
    EXPECT_EQ(Bridge::CallStatic(kNotificationManagerClass, "getLastRemoteNotificationId", {}), Value(std::string()));
}

}  // namespace
