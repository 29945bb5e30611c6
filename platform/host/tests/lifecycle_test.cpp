/*
 * Steps a host frame by frame and checks the order in which components, application events and
 * frame callbacks are called. Recorder components and small lambdas append to one global journal,
 * and Take hands over its contents and empties it, so an expectation covers just what happened
 * since the previous Take. Some calls reach the journal at once and others only when a frame runs,
 * which is why the position of RunFrames between two Takes matters. The fixture empties the
 * journal before it boots the host, so lines from an earlier test cannot leak in.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/host_testing.h"
#include "kinet/kinet.h"

namespace Kinet {
namespace {

std::vector<std::string> journal;

// Records every lifecycle call as "<name>.<call>".
class Recorder : public Component {
public:
    explicit Recorder(std::string label = "r") : label_(std::move(label)) {}
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void LateUpdate() override { Note("LateUpdate"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnApplicationPause(bool paused) override { Note(paused ? "Pause" : "Resume"); }
    void OnApplicationFocus(bool focus) override { Note(focus ? "Focus" : "Blur"); }
    void OnApplicationQuit() override { Note("Quit"); }

private:
    void Note(const char* what) { journal.push_back(label_ + "." + what); }
    std::string label_;
};

class LifecycleTest : public HostFixture {
protected:
    void SetUp() override {
        journal.clear();
        HostFixture::SetUp();
    }
    // Copies before clearing, so a second call with nothing in between returns an empty list. Bare
    // calls use this to throw away lines that are not under test.
    std::vector<std::string> Take() {
        auto taken = journal;
        journal.clear();
        return taken;
    }
};

using Lines = std::vector<std::string>;

TEST_F(LifecycleTest, ActiveObjectRunsTheEngineOrder) {
    auto* object = GameObject::Create("a");
    object->AddComponent<Recorder>();
    EXPECT_EQ(Take(), (Lines{"r.Awake", "r.OnEnable"}));
    Host::RunFrames(2);
    // Focus comes once, between the first Start and the first Update. The second frame adds only
    // Update and LateUpdate.
    EXPECT_EQ(Take(), (Lines{"r.Start", "r.Focus", "r.Update", "r.LateUpdate", "r.Update",
                             "r.LateUpdate"}));
    // Pause and focus changes are journaled inside these calls; no frame has to run before the
    // Take below.
    Host::SetPaused(true);
    Host::SetFocus(false);
    Host::SetPaused(true);  // no change, no call
    EXPECT_EQ(Take(), (Lines{"r.Pause", "r.Blur"}));
    Object::Destroy(object);
    EXPECT_TRUE(Take().empty()) << "destroy waits for the end of the frame";
    Host::RunFrames(1);
    // The object still gets a full Update and LateUpdate in the frame that removes it, and
    // OnDisable comes before OnDestroy.
    EXPECT_EQ(Take(), (Lines{"r.Update", "r.LateUpdate", "r.OnDisable", "r.OnDestroy"}));
    Host::RunFrames(1);
    EXPECT_TRUE(Take().empty());
}

TEST_F(LifecycleTest, TheAnimatorsStepRunsAfterRoutinesAndBeforeLateUpdate) {
    auto* object = GameObject::Create("a");
    auto* recorder = object->AddComponent<Recorder>();
    // This frame uses up Start and the launch's Focus, so the expectation at the end holds one
    // ordinary frame.
    Host::RunFrames(1);
    Take();
    // The routine runs to its first co_yield inside StartRoutine and journals one "routine", which
    // the Take below discards. The closure is a temporary destroyed at the end of this statement
    // while the routine resumes later, so a capture here would dangle; the body uses only the
    // global journal.
    recorder->StartRoutine([]() -> Routine {
        for (;;) {
            journal.push_back("routine");
            co_yield nullptr;
        }
    }());
    Take();
    Host::AddFrameCallback(FramePhase::Animators, [] { journal.push_back("animators"); });
    Host::RunFrames(1);
    EXPECT_EQ(Take(), (Lines{"r.Update", "routine", "animators", "r.LateUpdate"}));
}

TEST_F(LifecycleTest, AHeldInstanceWakesWhenReleasedInCreationOrder) {
    std::vector<Ref<GameObject>> objects;
    {
        // While hold lives, added components do not wake. Its destructor at the closing brace
        // releases them, and each object gets Awake and OnEnable before the next one begins.
        detail::LifecycleHold hold;
        auto* first = GameObject::Create("first");
        hold.Add(first);
        first->AddComponent<Recorder>("first");
        auto* second = GameObject::Create("second", first->transform());
        hold.Add(second);
        second->AddComponent<Recorder>("second");
        // Still inactive when the hold ends, so its component gets neither Awake nor OnEnable and
        // leaves no line.
        auto* off = GameObject::Create("off");
        hold.Add(off);
        off->SetActive(false);
        off->AddComponent<Recorder>("off");
        EXPECT_TRUE(Take().empty());
    }
    EXPECT_EQ(Take(), (Lines{"first.Awake", "first.OnEnable", "second.Awake", "second.OnEnable"}));
}

TEST_F(LifecycleTest, InactiveObjectWakesAtFirstActivation) {
    auto* object = GameObject::Create("a");
    object->SetActive(false);
    auto* recorder = object->AddComponent<Recorder>();
    // The frame passes the sleeping component by, and so does the launch's focus gain, which is
    // why no Focus line turns up after it wakes.
    Host::RunFrames(1);
    EXPECT_TRUE(Take().empty());
    object->SetActive(true);
    EXPECT_EQ(Take(), (Lines{"r.Awake", "r.OnEnable"}));
    Host::RunFrames(1);
    EXPECT_EQ(Take(), (Lines{"r.Start", "r.Update", "r.LateUpdate"}));
    // Each switch is journaled at once. The frame run while the component is disabled adds no
    // Update or LateUpdate, and enabling it again brings OnEnable without a second Awake.
    recorder->SetEnabled(false);
    Host::RunFrames(1);
    recorder->SetEnabled(true);
    object->SetActive(false);
    EXPECT_EQ(Take(), (Lines{"r.OnDisable", "r.OnEnable", "r.OnDisable"}));
}

TEST_F(LifecycleTest, ChildFollowsParentActivationAndDestruction) {
    auto* parent = GameObject::Create("parent");
    auto* child = GameObject::Create("child", parent->transform());
    parent->AddComponent<Recorder>("p");
    child->AddComponent<Recorder>("c");
    Take();
    // The child's component is disabled along with the parent, but the child's own flag stays set,
    // so it comes back when the parent does.
    parent->SetActive(false);
    EXPECT_FALSE(child->ActiveInHierarchy());
    EXPECT_TRUE(child->ActiveSelf());
    parent->SetActive(true);
    EXPECT_EQ(Take(), (Lines{"p.OnDisable", "c.OnDisable", "p.OnEnable", "c.OnEnable"}));
    Object::Destroy(parent);
    Host::RunFrames(1);
    // The frame finishes one kind of call for both components before it begins the next: both
    // Starts, both Focus calls, and so on. Destruction goes object by object instead, taking the
    // parent through OnDisable and OnDestroy before the child.
    Lines expected{"p.Start",      "c.Start",      "p.Focus",     "c.Focus",
                   "p.Update",     "c.Update",     "p.LateUpdate", "c.LateUpdate",
                   "p.OnDisable",  "p.OnDestroy",  "c.OnDisable", "c.OnDestroy"};
    EXPECT_EQ(Take(), expected);
}

TEST_F(LifecycleTest, ComponentAddedDuringUpdateStartsNextFrame) {
    // Adds its Recorder from inside Update. The flag limits this to one, as each further frame
    // would otherwise add another.
    class Spawner : public Component {
    public:
        void Update() override {
            if (!spawned) {
                spawned = true;
                gameObject()->AddComponent<Recorder>("late");
            }
        }
        bool spawned = false;
    };
    GameObject::Create("a")->AddComponent<Spawner>();
    Host::RunFrames(1);
    // AddComponent wakes the new component on the spot, but it gets no LateUpdate in this frame
    // because it has not started. The launch's focus was given before this Update, so the next
    // frame brings it no Focus either.
    EXPECT_EQ(Take(), (Lines{"late.Awake", "late.OnEnable"}));
    Host::RunFrames(1);
    EXPECT_EQ(Take(), (Lines{"late.Start", "late.Update", "late.LateUpdate"}));
}

TEST_F(LifecycleTest, PauseFocusAndQuitReachTheStaticEventsAfterComponents) {
    GameObject::Create("a")->AddComponent<Recorder>();
    auto pause = Application::pauseChanged.Subscribe(
        [](bool paused) { journal.push_back(paused ? "event.Pause" : "event.Resume"); });
    auto focus = Application::focusChanged.Subscribe(
        [](bool focus) { journal.push_back(focus ? "event.Focus" : "event.Blur"); });
    auto quit = Application::quitting.Subscribe([] { journal.push_back("event.Quit"); });
    Host::RunFrames(1);
    Take();
    Host::SetPaused(true);
    Host::SetPaused(false);
    Host::SetFocus(false);
    Host::Quit();
    // The quit is still delivered although no frame runs: the component hears it first, then the
    // static event.
    EXPECT_EQ(Host::RunFrames(5), 0) << "a quit asked between frames runs no further frame";
    EXPECT_TRUE(Host::HasQuit());
    Lines expected{"r.Pause", "event.Pause", "r.Resume", "event.Resume",
                   "r.Blur",  "event.Blur",  "r.Quit",   "event.Quit"};
    EXPECT_EQ(Take(), expected);
    Application::pauseChanged.Unsubscribe(pause);
    Application::focusChanged.Unsubscribe(focus);
    Application::quitting.Unsubscribe(quit);
}

TEST_F(LifecycleTest, TheLaunchGivesFocusOnceAfterTheFirstStart) {
    // One way to launch. beforeFirstFrame acts on a booted host that has run no frame, firstFrame
    // is the journal up to the end of that frame without LateUpdate, and focused is what HasFocus
    // must say afterwards.
    struct Case {
        const char* name;
        std::function<void()> beforeFirstFrame;
        Lines firstFrame;
        bool focused;
    };
    const std::vector<Case> cases = {
        {"launch", [] {}, {"r.Start", "r.Focus", "event.Focus", "r.Update"}, true},
        // The platform's word before the first frame replaces the launch's gain.
        {"blurred first", [] { Host::SetFocus(false); }, {"r.Start", "r.Update"}, false},
        {"focused first", [] { Host::SetFocus(true); },
         {"r.Focus", "event.Focus", "r.Start", "r.Update"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case needs a host that has run no frame yet. The framework's own SetUp and TearDown
        // surround the test body, so calling them in this order keeps the pairs balanced.
        TearDown();
        SetUp();
        auto focus = Application::focusChanged.Subscribe(
            [](bool f) { journal.push_back(f ? "event.Focus" : "event.Blur"); });
        GameObject::Create("a")->AddComponent<Recorder>();
        // Drops Awake and OnEnable, leaving only what beforeFirstFrame and the first frame add.
        Take();
        EXPECT_FALSE(Host::HasFocus());
        // The host starts without focus, so SetFocus(false) changes nothing and no Blur appears.
        // SetFocus(true) is journaled immediately, which puts Focus ahead of Start in that case.
        c.beforeFirstFrame();
        Host::RunFrames(1);
        Lines seen = Take();
        std::erase(seen, "r.LateUpdate");
        EXPECT_EQ(seen, c.firstFrame);
        EXPECT_EQ(Host::HasFocus(), c.focused);
        // Two more frames must not bring a delayed or repeated Focus.
        Host::RunFrames(2);
        EXPECT_EQ(Take(), (Lines{"r.Update", "r.LateUpdate", "r.Update", "r.LateUpdate"}));
        Application::focusChanged.Unsubscribe(focus);
    }
}

TEST_F(LifecycleTest, DestroyedObjectReadsAsAbsent) {
    auto* object = GameObject::Create("a");
    auto* recorder = object->AddComponent<Recorder>();
    Ref<Recorder> ref(recorder);
    Ref<GameObject> objectRef(object);
    // Only the component is destroyed. Once the frame ends its reference reads as empty without
    // being reset, while the object and the reference to it stay valid.
    Object::Destroy(recorder);
    EXPECT_TRUE(ref) << "still there until the end of the frame";
    EXPECT_EQ(object->GetComponent<Recorder>(), recorder);
    Host::RunFrames(1);
    EXPECT_FALSE(ref);
    EXPECT_EQ(ref.Get(), nullptr);
    EXPECT_EQ(object->GetComponent<Recorder>(), nullptr);
    EXPECT_TRUE(objectRef);
    // Takes effect without a frame, so the reference and the lookup by name both fail right away.
    Object::DestroyImmediate(object);
    EXPECT_FALSE(objectRef);
    EXPECT_EQ(GameObject::Find("a"), nullptr);
}

TEST_F(LifecycleTest, FindsComponentsInChildrenAndAcrossScenes) {
    auto* root = GameObject::Create("root");
    auto* a = GameObject::Create("a", root->transform());
    auto* b = GameObject::Create("b", a->transform());
    auto* rb = b->AddComponent<Recorder>("b");
    // Added after rb although its object was created earlier, so results with ra first show that
    // searches follow the objects and not the order in which components were added.
    auto* ra = a->AddComponent<Recorder>("a");
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), ra);
    EXPECT_EQ(root->GetComponentsInChildren<Recorder>(), (std::vector<Recorder*>{ra, rb}));
    // The upward search begins at the component's own object, so rb finds itself and not ra.
    EXPECT_EQ(rb->GetComponentInParent<Recorder>(), rb);
    // This hides b as well, since b is inactive through its parent. Passing true to the searches
    // below brings both recorders back.
    a->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr) << "inactive objects are skipped";
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), ra);
    EXPECT_TRUE(Object::FindObjectsOfType<Recorder>().empty());
    EXPECT_EQ(Object::FindObjectsOfType<Recorder>(true).size(), 2u);
    a->SetActive(true);
    EXPECT_EQ(Object::FindObjectOfType<Recorder>(), ra) << "in object creation order";
    // The path goes through child names, one level for each slash. A missing last part gives null,
    // not the nearest object found.
    EXPECT_EQ(root->transform()->Find("a/b"), b->transform());
    EXPECT_EQ(root->transform()->Find("a/x"), nullptr);
}

}  // namespace
}  // namespace Kinet
