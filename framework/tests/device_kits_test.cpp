/*
 * Checks the haptic and compatibility kits against a fake Java bridge. A test defines the static
 * methods of a Java class, or leaves the class out, then compares the bridge's call log or the
 * captured console with what it expects. The bridge and the list of failures already logged
 * outlive a single test, so the fixture resets both before each one.
 */
#include "framework/device_kits.h"

#include <gtest/gtest.h>

#include "kinet/console.h"

using namespace Terravel::Kits;
using Kinet::Java::Args;
using Kinet::Java::Bridge;
using Kinet::Java::CallRecord;
using Kinet::Java::Value;

namespace {

class DeviceKitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        Bridge::Reset();
        // A failure is logged once per process. Without this, an earlier test could use up the
        // lines that a later one counts.
        Detail::ResetLoggedFailuresForTests();
    }
    void TearDown() override { Bridge::Reset(); }

    // A vibration client that answers `predefined` to "VibratePredefined" and `feedback` to
    // "HapticFeedback".
    static void DefineClient(bool predefined, bool feedback) {
        Bridge::Define(kVibrateClientClass)
            .Static("VibratePredefined", [predefined](const Args&) -> Value { return predefined; })
            .Static("HapticFeedback", [feedback](const Args&) -> Value { return feedback; })
            .Static("Cancel", [](const Args&) -> Value { return {}; });
    }
};

CallRecord predefinedCall(std::int32_t n) {
    return {kVibrateClientClass, "VibratePredefined", {n}};
}
CallRecord feedbackCall(std::int32_t n) { return {kVibrateClientClass, "HapticFeedback", {n}}; }

TEST_F(DeviceKitsTest, HapticMapping) {
    struct Case {
        const char* name;
        std::int32_t mode;
        bool predefinedAnswer;
        bool feedbackAnswer;
        // Compared as a whole and in order, so a surplus call fails the row as much as a missing
        // one.
        std::vector<CallRecord> calls;
        bool result;
    };
    // Modes 0, 1 and 2 go straight to HapticFeedback with 6, 1 and 0. Mode 3 first tries
    // VibratePredefined(1) and calls HapticFeedback(0) only if that answers false; the last answer
    // is the result. An unknown number such as 9 is treated like mode 2.
    const Case cases[] = {
        {"light", 0, true, true, {feedbackCall(6)}, true},
        {"medium", 1, true, false, {feedbackCall(1)}, false},
        {"heavy", 2, true, true, {feedbackCall(0)}, true},
        {"heavier played", 3, true, false, {predefinedCall(1)}, true},
        {"heavier falls back", 3, false, true, {predefinedCall(1), feedbackCall(0)}, true},
        {"heavier fallback result", 3, false, false, {predefinedCall(1), feedbackCall(0)}, false},
        {"unknown number", 9, true, true, {feedbackCall(0)}, true},
    };
    for (const auto& c : cases) {
        DefineClient(c.predefinedAnswer, c.feedbackAnswer);
        // The log would otherwise still hold the calls of the previous row.
        Bridge::ClearCallLog();
        AndroidVibrator vibrator;
        EXPECT_EQ(vibrator.Haptic(c.mode), c.result) << c.name;
        EXPECT_EQ(Bridge::CallLog(), c.calls) << c.name;
    }
}

TEST_F(DeviceKitsTest, VibratorFacadeAndCancel) {
    DefineClient(true, true);
    EXPECT_TRUE(Vibrator::Haptic(Vibrator::HapticMode::Heavier));
    Vibrator::Cancel();
    // Heavier is the mode 3 of the table: VibratePredefined answered true, so no feedback call
    // comes before Cancel.
    EXPECT_EQ(Bridge::CallLog(),
              (std::vector<CallRecord>{predefinedCall(1), {kVibrateClientClass, "Cancel", {}}}));
}

TEST_F(DeviceKitsTest, MissingJavaClassIsLoggedOnceAndAnsweredFalse) {
    Kinet::ConsoleCapture capture;
    AndroidVibrator vibrator;
    EXPECT_FALSE(vibrator.Haptic(0));
    EXPECT_FALSE(vibrator.Haptic(1));
    // Heavier: the double click fails, then the feedback fails too.
    EXPECT_FALSE(vibrator.Haptic(3));
    vibrator.Cancel();
    // HapticFeedback failed three times, for modes 0 and 1 and as the fallback of mode 3, but
    // gives one line. The other two methods get lines of their own, so failures are remembered by
    // method and not by class.
    EXPECT_EQ(capture.Count("com.kinet3d.vibration.VibrateClient.HapticFeedback"), 1u);
    EXPECT_EQ(capture.Count("com.kinet3d.vibration.VibrateClient.VibratePredefined"), 1u);
    EXPECT_EQ(capture.Count("com.kinet3d.vibration.VibrateClient.Cancel"), 1u);
}

TEST_F(DeviceKitsTest, CompatModuleStartsTheHandler) {
    int started = 0;
    Bridge::Define(kCompatHandlerClass).Static("startCompat", [&](const Args&) -> Value {
        ++started;
        return {};
    });
    Target33CompatModule().OnInitialized();
    EXPECT_EQ(started, 1);
    // Taking the class away makes the second start-up fail inside the bridge call.
    Bridge::Remove(kCompatHandlerClass);
    Kinet::ConsoleCapture capture;
    Target33CompatModule().OnInitialized();  // no handler: logged, not thrown
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 1u);
}

}  // namespace
