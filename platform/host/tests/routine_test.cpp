/*
 * Checks in which frame a routine resumes after each kind of yield, how routines wait for each
 * other and what ends them. Routines are started on an empty component, and Note stamps each step
 * with the current frame count. A routine runs up to its first yield inside StartRoutine, before
 * any frame, hence the entries stamped 0.
 */
#include <gtest/gtest.h>

#include <any>
#include <string>
#include <vector>

#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/kinet.h"

namespace Kinet {
namespace {

class Host_ : public Component {};

class RoutineTest : public HostFixture {
protected:
    // Has to be set before boot. A quarter second is exact in binary floating point, so whole
    // frames add up to 0.5 and 1.0 without rounding that could shift a resume by a frame.
    void BeforeBoot() override { options_.fixedDeltaTime = 0.25; }
    Host_* MakeHost() { return GameObject::Create("host")->AddComponent<Host_>(); }
    std::vector<std::string> log_;
    void Note(const std::string& what) {
        log_.push_back(what + "@" + std::to_string(Time::frameCount()));
    }
};

class KeepWaitingFor : public CustomYieldInstruction {
public:
    explicit KeepWaitingFor(int checks) : checks_(checks) {}
    // With 2, the first two checks keep waiting and the third lets go. The test below yields it in
    // frame 9 and resumes in frame 11, which fits one check in each of frames 9, 10 and 11.
    bool KeepWaiting() override { return checks_-- > 0; }

private:
    int checks_;
};

TEST_F(RoutineTest, YieldsResumeAtTheirFrames) {
    bool go = false;
    // Kept in a local because the routine goes on reading its captures through this closure each
    // time it resumes.
    auto body = [&]() -> Routine {
        Note("start");
        co_yield nullptr;
        Note("next frame");
        co_yield WaitForSeconds(1.0f);  // four frames of 0.25 s
        Note("scaled second");
        co_yield WaitForSecondsRealtime(0.5f);
        Note("realtime half");
        co_yield WaitUntil([&] { return go; });
        Note("until");
        co_yield KeepWaitingFor(2);
        Note("custom");
        co_yield WaitForEndOfFrame();
        Note("end of frame");
    };
    auto* host = MakeHost();
    RoutineHandle handle = host->StartRoutine(body());
    EXPECT_EQ(log_, (std::vector<std::string>{"start@0"}));
    Host::RunFrames(8);
    go = true;
    Host::RunFrames(4);
    // One second from frame 1 is four frames, so 5; half a second more is two, so 7. The flag is
    // set after frame 8 and seen in 9. Waiting for the end of the frame stays within frame 11.
    std::vector<std::string> expected{"start@0",         "next frame@1", "scaled second@5",
                                      "realtime half@7", "until@9",      "custom@11",
                                      "end of frame@11"};
    EXPECT_EQ(log_, expected);
    EXPECT_FALSE(handle.IsRunning());
}

TEST_F(RoutineTest, NestedRoutineRunsToItsEndAndItsLastValueIsItsResult) {
    auto inner = [&]() -> Routine {
        Note("inner start");
        co_yield nullptr;
        co_yield std::string("result");
    };
    std::string result;
    auto outer = [&]() -> Routine {
        Routine nested = inner();
        // The inner routine starts at once, in frame 0. Its null yield resumes in frame 1 and its
        // string yield in frame 2, where outer continues. nested is a local so that its last value
        // can still be read after the wait.
        co_yield nested;
        result = std::any_cast<std::string>(nested.Current());
        Note("outer after");
    };
    MakeHost()->StartRoutine(outer());
    Host::RunFrames(3);
    EXPECT_EQ(log_, (std::vector<std::string>{"inner start@0", "outer after@2"}));
    EXPECT_EQ(result, "result");
}

TEST_F(RoutineTest, StopsOnStopDeactivationAndDestruction) {
    int ticks = 0;
    auto ticker = [&]() -> Routine {
        for (;;) {
            ++ticks;
            co_yield nullptr;
        }
    };
    auto* host = MakeHost();
    RoutineHandle a = host->StartRoutine(ticker());
    Host::RunFrames(2);
    // One tick inside StartRoutine and one for each of the two frames.
    EXPECT_EQ(ticks, 3);
    host->StopRoutine(a);
    Host::RunFrames(2);
    EXPECT_EQ(ticks, 3);

    host->StartRoutine(ticker());
    // Ends the routine for good. Activating the object later does not revive it, or the final
    // count would be above 6.
    host->gameObject()->SetActive(false);
    Host::RunFrames(2);
    EXPECT_EQ(ticks, 4);
    {
        ConsoleCapture capture;
        // The refused routine's body does not run, so ticks stays at 4 here.
        EXPECT_FALSE(host->StartRoutine(ticker()).IsValid());
        EXPECT_TRUE(capture.Contains("inactive"));
    }
    host->gameObject()->SetActive(true);
    RoutineHandle c = host->StartRoutine(ticker());
    Object::Destroy(host->gameObject());
    Host::RunFrames(3);
    EXPECT_FALSE(c.IsRunning());
    EXPECT_EQ(ticks, 6);  // started, one frame, then destroyed at that frame's end
}

TEST_F(RoutineTest, WaitsForAnotherRoutineAndAFailureIsLogged) {
    auto* host = MakeHost();
    auto slow = [&]() -> Routine { co_yield WaitForSeconds(0.5f); };
    RoutineHandle first = host->StartRoutine(slow());
    auto waiter = [&]() -> Routine {
        // Yielding a handle waits for that routine to end. Half a second is two frames, so both go
        // on in frame 2. The exception then ends this routine and goes to the console; it does not
        // escape from RunFrames.
        co_yield first;
        Note("first done");
        throw std::runtime_error("routine failed");
    };
    ConsoleCapture capture;
    RoutineHandle second = host->StartRoutine(waiter());
    Host::RunFrames(4);
    EXPECT_EQ(log_, (std::vector<std::string>{"first done@2"}));
    EXPECT_TRUE(capture.Contains("routine failed"));
    EXPECT_FALSE(second.IsRunning());
}

}  // namespace
}  // namespace Kinet
