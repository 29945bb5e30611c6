/*
 * Plays scripted touches frame by frame and compares the gesture events that GameInputManager
 * raises with expected lines of text. The fixture subscribes a logger to those events and steps
 * the manager in the Update phase, while Frame injects touches in the Input phase and hands back
 * what was logged. Play walks a table of steps through Frame and then checks that the manager is
 * idle, which matters because the cases of one table share a fixture. A step's expected list
 * covers everything logged since the previous step and must match in order as well as in content.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "game/play/game_input_manager.h"
#include "kinet/application.h"
#include "kinet/event_system.h"
#include "kinet/host_testing.h"
#include "kinet/input.h"
#include "kinet/rect_transform.h"

namespace {

using Kinet::Host;
using Kinet::Input;

// A widget band over the bottom of the screen, as an immediate-mode window reports itself.
class BandRaycaster final : public Kinet::BaseRaycaster {
public:
    // Covers y from 0 to 200 of a 1920 px high screen: a press at (540,100) hits it, one at
    // (540,1000) does not.
    Kinet::Rect area{0, 0, 1080, 200};
    void Raycast(const Kinet::PointerEventData& data, std::vector<Kinet::RaycastResult>& results) override {
        // A miss is reported by adding no result, which leaves the press to the board.
        if (!Kinet::RectContains(area, data.position)) return;
        Kinet::RaycastResult r;
        r.gameObject = gameObject();
        results.push_back(r);
    }
};

// %g keeps six significant digits and drops trailing zeros, so 105.9f, which a float cannot hold
// exactly, still prints as 105.9, and whole pixels print without a decimal point. The expected
// strings depend on this format.
std::string V(glm::vec2 v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "(%g,%g)", v.x, v.y);
    return buf;
}
std::string F(float f) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", f);
    return buf;
}

class TouchInputFrames : public Kinet::HostFixture {
public:
    // The screen is set before the host boots, so anything that reads its size during start-up
    // already sees 1080 x 1920.
    void BeforeBoot() override {
        Kinet::Application::SetScreen(1080, 1920, 160.0f);
        Input::Reset();
    }
    void SetUp() override {
        HostFixture::SetUp();
        Input::Install();
        input_.Init();
        // The lambdas hold plain pointers into the fixture, so they must not run after it is gone.
        auto* in = &input_;
        auto* log = &log_;
        in->OnSingleTouchClickEvent.Add(this, "click", [log](glm::vec2 p) { log->push_back("click" + V(p)); });
        in->OnSingleTouchDragStartEvent.Add(this, "start", [log](glm::vec2 c) { log->push_back("dragstart" + V(c)); });
        // d is the move since the previous frame, t the offset from the press point and c the
        // press point itself. Pressed at x = 100 and moved to 103, then 106, the finger logs
        // d=(3,0) t=(6,0) c=(100,100).
        in->OnSingleTouchDragEvent.Add(this, "drag", [log](glm::vec2 d, glm::vec2 t, glm::vec2 c) {
            log->push_back("drag d=" + V(d) + " t=" + V(t) + " c=" + V(c));
        });
        // In the cases below d is zero here, as the lift brings no further move, while t still
        // holds the full offset.
        in->OnSingleTouchDragEndEvent.Add(this, "end", [log](glm::vec2 d, glm::vec2 t, glm::vec2 c) {
            log->push_back("dragend d=" + V(d) + " t=" + V(t) + " c=" + V(c));
        });
        in->OnDoubleTouchMoveStartEvent.Add(this, "2start", [log](glm::vec2 c, float dis) {
            log->push_back("2start c=" + V(c) + " dis=" + F(dis));
        });
        // t is how far the midpoint has gone since the press, c the midpoint at the press and dis
        // the distance between the fingers now. In these cases cd and dd both give the change of
        // distance since the previous frame: fingers 300 apart that go to 310 and then 320 log 10
        // both times.
        in->OnDoubleTouchMoveEvent.Add(this, "2move", [log](glm::vec2 t, glm::vec2 c, float cd, float dis, float dd) {
            log->push_back("2move t=" + V(t) + " c=" + V(c) + " cd=" + F(cd) + " dis=" + F(dis) + " dd=" + F(dd));
        });
        in->OnDoubleTouchMoveEndEvent.Add(this, "2end", [log] { log->push_back("2end"); });
        // The owner steps the machine once per frame in Update.
        step_ = Host::AddFrameCallback(Kinet::FramePhase::Update, [in] { in->UpdateTouchState(); });
    }
    void TearDown() override {
        // Goes first: the callback calls into input_, and no later frame may step a manager that
        // has been shut down.
        Host::RemoveFrameCallback(step_);
        input_.Deinit();
        HostFixture::TearDown();
        Input::Reset();
        Kinet::Application::ResetProfile();
    }

    // One frame with `sources` reporting touches in its input step; returns the events it raised.
    std::vector<std::string> Frame(const std::function<void()>& sources = {}, int frames = 1) {
        Host::CallbackId id = 0;
        // The touches are reported in the Input phase so that the manager, stepped in Update, sees
        // them in the same frame.
        if (sources) id = Host::AddFrameCallback(Kinet::FramePhase::Input, sources);
        Host::RunFrames(1);
        // Removed after a single frame, so the touch is not reported again in the frames that
        // follow.
        if (id) Host::RemoveFrameCallback(id);
        Host::RunFrames(frames - 1);
        std::vector<std::string> out;
        // The swap also empties log_, so the next call returns only newer events. Events raised
        // between two calls show up in the later one.
        out.swap(log_);
        return out;
    }

    using Lines = std::vector<std::string>;
    GameInputManager input_;
    Lines log_;
    Host::CallbackId step_ = 0;
};

using TouchInput = TouchInputFrames;
using Lines = std::vector<std::string>;

TEST_F(TouchInput, InitTakesTheInstanceAndTheDefaultThreshold) {
    EXPECT_EQ(GameInputManager::Instance(), &input_);
    EXPECT_TRUE(input_.IsEnabled());
    EXPECT_FLOAT_EQ(input_.TouchDragThreshold, 6.0f);
    EXPECT_TRUE(Input::multiTouchEnabled());
    GameInputManager other;
    EXPECT_FALSE(other.IsEnabled());
    // The latest Init takes over the instance, even while another manager still holds it.
    other.Init();
    EXPECT_EQ(GameInputManager::Instance(), &other);
    input_.Deinit();  // not the instance: changes nothing
    EXPECT_EQ(GameInputManager::Instance(), &other);
    other.Deinit();
    EXPECT_EQ(GameInputManager::Instance(), nullptr);
    {
        // Leaves scope without Deinit, so the destructor alone has to clear the instance;
        // otherwise Instance() would return a dangling pointer.
        GameInputManager dropped;
        dropped.Init();
    }
    EXPECT_EQ(GameInputManager::Instance(), nullptr);
    EXPECT_FLOAT_EQ(GameInputManager::CalculateDistance({0, 0}, {3, 4}), 5.0f);
    EXPECT_EQ(GameInputManager::CalculateCenterPosition({1, 2}, {3, 6}), glm::vec2(2, 4));
}

struct Step {
    std::function<void()> touch;
    // An empty list is an expectation too: the step must raise nothing.
    std::vector<std::string> events;
    int frames = 1;  // the touch's frame and the frames after it
};
struct Case {
    const char* name;
    std::vector<Step> steps;
};

// Runs one case on a fixture that earlier cases have already used. A case therefore has to lift or
// cancel every finger it puts down, or the idle check at the end fails and the next case starts in
// the middle of a gesture.
void Play(TouchInputFrames& t, const Case& c) {
    SCOPED_TRACE(c.name);
    int n = 0;
    for (const Step& s : c.steps) {
        // EXPECT rather than ASSERT lets the remaining steps run after a mismatch, so the fingers
        // still come up before the next case.
        EXPECT_EQ(t.Frame(s.touch, s.frames), s.events) << "step " << n;
        ++n;
    }
    // Every finger is up: the machine is back at rest.
    t.Frame({}, 2);
    EXPECT_EQ(t.input_.State(), GameInputManager::TouchState::Idle);
}

// One-finger gestures, frame by frame.
TEST_F(TouchInput, OneFingerClickAndDrag) {
    // The threshold is inclusive: 5.9 px is still a click, 6 px is a drag. In the truncation case
    // the finger goes from x = 100 to 90.25, an offset of -9.75, which a later move reports as -9
    // (rounding down would give -10) and the drag end as -9.75. The fractions there are halves and
    // quarters, which floats hold exactly.
    const Case cases[] = {
        {"5.9 px and lift: a click where it lifted",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {105.9f, 100}); }, {}},
          {[] { Input::TouchUp(0); }, {"click(105.9,100)"}}}},
        {"6 px: drag start and a drag in that frame, on lifting a drag end and no click",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {100, 106}); }, {"dragstart(100,100)", "drag d=(0,6) t=(0,6) c=(100,100)"}},
          {[] { Input::TouchUp(0); }, {"dragend d=(0,0) t=(0,6) c=(100,100)"}}}},
        {"later moves truncate the offset toward zero, the first and the end do not",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {93.5f, 100.5f}); },
           {"dragstart(100,100)", "drag d=(-6.5,0.5) t=(-6.5,0.5) c=(100,100)"}},
          {[] { Input::TouchMove(0, {90.25f, 102.75f}); }, {"drag d=(-3.25,2.25) t=(-9,2) c=(100,100)"}},
          {[] { Input::TouchUp(0); }, {"dragend d=(0,0) t=(-9.75,2.75) c=(100,100)"}}}},
        {"a press held still for ten seconds and lifted is a click",
         {{[] { Input::TouchDown(0, {300, 400}); }, {}, 600},
          {[] { Input::TouchUp(0); }, {"click(300,400)"}}}},
        {"small steps that add up to the threshold start the drag from the press point",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {103, 100}); }, {}},
          {[] { Input::TouchMove(0, {106, 100}); }, {"dragstart(100,100)", "drag d=(3,0) t=(6,0) c=(100,100)"}},
          {[] { Input::TouchUp(0); }, {"dragend d=(0,0) t=(6,0) c=(100,100)"}}}},
        {"a cancelled touch ends the drag without its end event; the next press starts afresh",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {120, 100}); }, {"dragstart(100,100)", "drag d=(20,0) t=(20,0) c=(100,100)"}},
          {[] { Input::TouchCancel(0); }, {}, 2},
          {[] { Input::TouchDown(0, {50, 50}); }, {}},
          {[] { Input::TouchUp(0); }, {"click(50,50)"}}}},
    };
    for (const Case& c : cases) Play(*this, c);
}

TEST_F(TouchInput, TwoFingers) {
    // A two-finger press starts reporting only when the midpoint moves. Fingers at x = 120 and 320
    // have their midpoint at 220; moving the second to 330 shifts it to 225, hence t=(5,0) and a
    // distance of 210.
    const Case cases[] = {
        {"a drag that becomes a two-finger press gets no drag end; the press starts from both fingers",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchMove(0, {120, 100}); }, {"dragstart(100,100)", "drag d=(20,0) t=(20,0) c=(100,100)"}},
          {[] { Input::TouchDown(1, {320, 100}); }, {}},
          {[] { Input::TouchMove(1, {330, 100}); },
           {"2start c=(220,100) dis=210", "2move t=(5,0) c=(220,100) cd=10 dis=210 dd=10"}},
          {[] { Input::TouchMove(0, {110, 100}); }, {"2move t=(0,0) c=(220,100) cd=10 dis=220 dd=10"}},
          {[] {
               // Both fingers lift in one frame and still give a single end event.
               Input::TouchUp(0);
               Input::TouchUp(1);
           },
           {"2end"}}}},
        {"still midpoint: a symmetric spread raises nothing; the first move of the midpoint starts once",
         {{[] {
               Input::TouchDown(0, {400, 500});
               Input::TouchDown(1, {600, 500});
           },
           {}},
          {[] {
               // Moves of -50 and +50 keep the midpoint at (500,500) while the distance grows from
               // 200 to 300, so nothing is raised. The next move reports a change of 10, measured
               // from 300 and not from the 200 at the press.
               Input::TouchMove(0, {350, 500});
               Input::TouchMove(1, {650, 500});
           },
           {}},
          {[] { Input::TouchMove(1, {660, 500}); },
           {"2start c=(500,500) dis=310", "2move t=(5,0) c=(500,500) cd=10 dis=310 dd=10"}},
          {[] { Input::TouchMove(1, {670, 500}); }, {"2move t=(10,0) c=(500,500) cd=10 dis=320 dd=10"}},
          {[] { Input::TouchUp(0); }, {"2end"}},
          {[] { Input::TouchUp(1); }, {}}}},
        {"lifting one finger ends the two-finger press; the other starts a new press and clicks",
         {{[] {
               // The finger that stays ends at x = 413, 13 px from where it first went down, yet
               // it clicks: its old press point is dropped. It is held for a frame after "2end"
               // before it lifts. In the next case the remaining finger lifts in the very next
               // frame and gives no click. That case also shows "2end" without a "2start" before
               // it.
               Input::TouchDown(0, {400, 500});
               Input::TouchDown(1, {600, 500});
           },
           {}},
          {[] { Input::TouchMove(0, {410, 500}); },
           {"2start c=(500,500) dis=190", "2move t=(5,0) c=(500,500) cd=-10 dis=190 dd=-10"}},
          {[] { Input::TouchUp(1); }, {"2end"}},
          {[] { Input::TouchMove(0, {413, 500}); }, {}},
          {[] { Input::TouchUp(0); }, {"click(413,500)"}}}},
        {"a second finger down and up in the press of the first: no click, no drag",
         {{[] { Input::TouchDown(0, {100, 100}); }, {}},
          {[] { Input::TouchDown(1, {300, 100}); }, {}},
          {[] { Input::TouchUp(1); }, {"2end"}},
          {[] { Input::TouchUp(0); }, {}}}},
        {"a third finger: Unhandled without end events until every finger is up",
         {{[] {
               // The third finger comes after "2start", so listeners get a start with no matching
               // end. The closing click proves that normal handling returns once all fingers are
               // up.
               Input::TouchDown(0, {400, 500});
               Input::TouchDown(1, {600, 500});
           },
           {}},
          {[] { Input::TouchMove(0, {420, 500}); },
           {"2start c=(500,500) dis=180", "2move t=(10,0) c=(500,500) cd=-20 dis=180 dd=-20"}},
          {[] { Input::TouchDown(2, {800, 800}); }, {}},
          {[] { Input::TouchUp(2); }, {}, 2},
          {[] { Input::TouchMove(0, {440, 500}); }, {}},
          {[] { Input::TouchUp(1); }, {}},
          {[] { Input::TouchMove(0, {300, 300}); }, {}},
          {[] { Input::TouchUp(0); }, {}, 2},
          {[] { Input::TouchDown(0, {50, 50}); }, {}},
          {[] { Input::TouchUp(0); }, {"click(50,50)"}}}},
    };
    for (const Case& c : cases) Play(*this, c);
}

TEST_F(TouchInput, ThirdFingerStateStaysUnhandled) {
    Frame([] {
        Input::TouchDown(0, {100, 100});
        Input::TouchDown(1, {200, 100});
        Input::TouchDown(2, {300, 100});
    });
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::Unhandled);
    // The second frame runs with the lifted touch already gone, so the state is read after the
    // change has settled.
    Frame([] { Input::TouchUp(2); }, 2);
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::Unhandled);
    Frame([] { Input::TouchUp(1); }, 2);
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::Unhandled);
    Frame([] { Input::TouchUp(0); }, 2);
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::Idle);
}

TEST_F(TouchInput, ATouchThatBeginsOverTheUiIsIgnoredForItsWholeLife) {
    // The band exists only in this test; others press at points such as (100,100), which it would
    // cover.
    Kinet::GameObject::Create("EventSystem")->AddComponent<Kinet::EventSystem>();
    Kinet::GameObject::Create("Band")->AddComponent<BandRaycaster>();
    // Only the place where a touch begins counts. In the first case the second finger starts on
    // the board and moves far beyond the threshold, yet raises nothing, even after the first has
    // lifted.
    const Case cases[] = {
        {"slides off the widget, a second finger on the board, lifts",
         {{[] { Input::TouchDown(0, {540, 100}); }, {}},
          {[] { Input::TouchMove(0, {540, 900}); }, {}},
          {[] { Input::TouchDown(1, {700, 1200}); }, {}},
          {[] { Input::TouchMove(1, {760, 1300}); }, {}},
          {[] { Input::TouchUp(0); }, {}},
          {[] { Input::TouchUp(1); }, {}}}},
        {"a tap on the widget is no click; one on the board is",
         {{[] { Input::TouchDown(0, {540, 100}); }, {}},
          {[] { Input::TouchUp(0); }, {}},
          {[] { Input::TouchDown(0, {540, 1000}); }, {}},
          {[] { Input::TouchUp(0); }, {"click(540,1000)"}}}},
        {"a press begun on the board keeps its gesture over the widget",
         {{[] { Input::TouchDown(0, {540, 1000}); }, {}},
          {[] { Input::TouchMove(0, {540, 150}); },
           {"dragstart(540,1000)", "drag d=(0,-850) t=(0,-850) c=(540,1000)"}},
          {[] { Input::TouchUp(0); }, {"dragend d=(0,0) t=(0,-850) c=(540,1000)"}}}},
    };
    for (const Case& c : cases) {
        Play(*this, c);
        EXPECT_FALSE(input_.IsInUI());
    }
}

TEST_F(TouchInput, SwitchingInputOffCutsTheGestureWithoutItsEnd) {
    Frame([] { Input::TouchDown(0, {100, 100}); });
    // The two events are the drag start and the first drag.
    EXPECT_EQ(Frame([] { Input::TouchMove(0, {130, 100}); }).size(), 2u);
    input_.EnableInput(false);
    EXPECT_FALSE(input_.IsEnabled());
    // Idle at once, with no frame in between.
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::Idle);
    // The empty result also shows that EnableInput(false) logged no drag end, since this call
    // would have returned it.
    EXPECT_EQ(Frame([] { Input::TouchMove(0, {160, 100}); }), Lines{});
    input_.EnableInput(true);
    // Still down: a new press from where the finger is now.
    EXPECT_EQ(Frame([] { Input::TouchMove(0, {163, 100}); }), Lines{});
    EXPECT_EQ(input_.State(), GameInputManager::TouchState::SinglePressDown);
    // A click although the finger first went down at x = 100, 63 px away: the earlier press is
    // forgotten.
    EXPECT_EQ(Frame([] { Input::TouchUp(0); }), Lines{"click(163,100)"});
}

TEST_F(TouchInput, HandlersAreRemovedByTargetAndOperation) {
    int clicks = 0;
    // The address of the counter serves as the target key. Adding the same target and operation
    // twice keeps both handlers, and each Remove takes out one, so a single tap after one removal
    // counts 1.
    input_.OnSingleTouchClickEvent.Add(&clicks, "count", [&clicks](glm::vec2) { ++clicks; });
    input_.OnSingleTouchClickEvent.Add(&clicks, "count", [&clicks](glm::vec2) { ++clicks; });
    EXPECT_TRUE(input_.OnSingleTouchClickEvent.Remove(&clicks, "count"));
    EXPECT_FALSE(input_.OnSingleTouchClickEvent.Remove(&clicks, "other"));
    Frame([] { Input::TouchDown(0, {10, 10}); });
    Frame([] { Input::TouchUp(0); });
    EXPECT_EQ(clicks, 1);
    // Takes out the last handler that refers to the local counter before the counter goes out of
    // scope.
    EXPECT_TRUE(input_.OnSingleTouchClickEvent.Remove(&clicks, "count"));
    EXPECT_FALSE(input_.OnSingleTouchClickEvent.Remove(&clicks, "count"));
}

}  // namespace
