// The notification centre's calls over the simulated Java side, and without it.
#include <gtest/gtest.h>

#include "analytics/notifications/android_notification_center.h"
#include "kinet/console.h"
#include "kinet/java_interop.h"
#include "kinet/sdk/java_side.h"

namespace {

using Kinet::Java::Bridge;
using Kordane::Notifications::AndroidNotificationCenter;

// The bridge, the simulated Java side and the centre keep static state, so all three are reset
// before and after each test.
class Centre : public ::testing::Test {
protected:
    void SetUp() override { Reset(); }
    void TearDown() override { Reset(); }
    static void Reset() {
        Bridge::Reset();
        Kinet::Sdk::ResetJavaSideForTests();
        AndroidNotificationCenter::ResetForTests();
    }
};

// Takes each call through to the Java side and back. The launch id is read, cleared and read again
// as empty, and unsubscribing one of two topics must leave the other.
TEST_F(Centre, CallsReachTheJavaSide) {
    Kinet::Sdk::DefineAppJavaSide();
    Kinet::Sdk::SetLaunchRemoteNotificationId("p7");
    EXPECT_TRUE(AndroidNotificationCenter::Initialize());
    EXPECT_EQ(AndroidNotificationCenter::GetLastRemoteNotificationId(), "p7");
    AndroidNotificationCenter::CancelAllDisplayedNotifications();
    AndroidNotificationCenter::ClearLastRemoteNotificationId();
    EXPECT_EQ(AndroidNotificationCenter::GetLastRemoteNotificationId(), "");
    AndroidNotificationCenter::SubscribeTopic("v1.0.0");
    AndroidNotificationCenter::SubscribeTopic("lang_en");
    AndroidNotificationCenter::UnsubscribeTopic("v1.0.0");
    EXPECT_EQ(Kinet::Sdk::SubscribedTopics(), std::vector<std::string>{"lang_en"});
    EXPECT_EQ(AndroidNotificationCenter::GetTimeZoneOffset(), Kinet::Sdk::HostUtcOffsetHours());
}

// No Java side is defined at first, so calls must return defaults and leave the bridge's log
// empty.
TEST_F(Centre, AnUnavailableCentreDoesNothingAndTriesAgainLater) {
    Kinet::ConsoleCapture capture;
    EXPECT_FALSE(AndroidNotificationCenter::Initialize());
    EXPECT_EQ(AndroidNotificationCenter::GetLastRemoteNotificationId(), "");
    EXPECT_EQ(AndroidNotificationCenter::GetTimeZoneOffset(), 0);
    AndroidNotificationCenter::SubscribeTopic("v1.0.0");
    AndroidNotificationCenter::ClearLastRemoteNotificationId();
    EXPECT_TRUE(Bridge::CallLog().empty());
    // Five calls were made above, yet the warning may appear only once.
    EXPECT_EQ(capture.Count("AndroidNotificationCenter: the notification centre is unavailable"), 1u);
    // Defining the classes afterwards must be enough, so an earlier failure must not be remembered
    // as final.
    Kinet::Sdk::DefineAppJavaSide();
    EXPECT_TRUE(AndroidNotificationCenter::Initialize());
}

TEST_F(Centre, AJavaFailureIsAnErrorLineNotAThrow) {
    Kinet::Sdk::DefineAppJavaSide();
    // Replaces one static method with a throwing one, so the centre is available and only this
    // call fails.
    Bridge::Define(Kinet::Sdk::kNotificationManagerClass)
        .Static("getLastRemoteNotificationId", [](const Kinet::Java::Args&) -> Kinet::Java::Value {
            throw Kinet::Java::JavaException("java.lang.IllegalStateException: not bound");
        });
    Kinet::ConsoleCapture capture;
    // The exception must stop inside the centre: the caller gets the empty default, and one error
    // line records the failure.
    EXPECT_EQ(AndroidNotificationCenter::GetLastRemoteNotificationId(), "");
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 1u);
}

}  // namespace
