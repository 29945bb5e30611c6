/*
 * Checks how scenes load, activate and unload, which objects outlive a load, and what happens to a
 * transform's pose when its parent changes. The fixture registers three scenes before boot, each
 * building two Marker objects, and the markers and scene events write to one global list. Booting
 * already fills that list, so tests that look at later entries clear it first. A plain load asked
 * between frames is complete when the call returns, whereas one asked inside a frame, or an
 * asynchronous one, needs a further frame.
 */
#include <gtest/gtest.h>

#include <glm/gtc/epsilon.hpp>
#include <string>
#include <vector>

#include "kinet/console.h"
#include "kinet/host_testing.h"
#include "kinet/kinet.h"

namespace Kinet {
namespace {

std::vector<std::string> events;

class Marker : public Component {
public:
    void Awake() override {
        // Every object of the scene exists when Awake runs.
        events.push_back("Awake " + Name() + " sees " +
                         std::to_string(gameObject()->GetScene().RootCount()));
    }
    void OnDestroy() override { events.push_back("OnDestroy " + Name()); }
};

class SceneTest : public HostFixture {
protected:
    void BeforeBoot() override {
        events.clear();
        for (const char* name : {"Main", "Level", "Overlay"}) {
            // The builder is called later than this loop and holds only a pointer to the name,
            // which stays valid because it points to a string literal.
            SceneManager::RegisterScene(name, [name](Scene) {
                GameObject::Create(std::string(name) + ".a")->AddComponent<Marker>();
                GameObject::Create(std::string(name) + ".b")->AddComponent<Marker>();
            });
        }
        // Subscribed before boot so that the list also catches the loading of Main.
        loaded_ = SceneManager::sceneLoaded.Subscribe([](Scene s, LoadSceneMode mode) {
            events.push_back("loaded " + s.Name() +
                             (mode == LoadSceneMode::Single ? " single" : " additive"));
        });
        unloaded_ = SceneManager::sceneUnloaded.Subscribe(
            [](Scene s) { events.push_back("unloaded " + s.Name()); });
    }
    std::uint64_t loaded_ = 0, unloaded_ = 0;
};

TEST_F(SceneTest, BootLoadsTheFirstRegisteredScene) {
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    // Main was registered first, which gives it index 0 and makes it the scene that boot loads.
    EXPECT_EQ(SceneManager::GetActiveScene().BuildIndex(), 0);
    EXPECT_EQ(events, (std::vector<std::string>{"Awake Main.a sees 2", "Awake Main.b sees 2",
                                                "loaded Main single"}));
}

TEST_F(SceneTest, ObjectsABuilderKeepsAcrossLoadsWakeWithTheScene) {
    events.clear();
    SceneManager::RegisterScene("Keeping", [](Scene) {
        auto* kept = GameObject::Create("Keeping.kept");
        Object::DontDestroyOnLoad(kept);  // moved before its component is added
        kept->AddComponent<Marker>();
        auto* late = GameObject::Create("Keeping.late");
        late->AddComponent<Marker>();
        Object::DontDestroyOnLoad(late);  // moved while its component waits for the scene
        GameObject::Create("Keeping.own")->AddComponent<Marker>();
    });
    SceneManager::LoadScene("Keeping");
    std::vector<std::string> awake;
    for (const auto& e : events)
        if (e.rfind("Awake", 0) == 0) awake.push_back(e.substr(0, e.find(" sees")));
    // Waking follows the order of creation, even for the two objects that had already been moved
    // out of the scene. The root counts were cut off above, so only names and order are compared.
    EXPECT_EQ(awake, (std::vector<std::string>{"Awake Keeping.kept", "Awake Keeping.late", "Awake Keeping.own"}));
}

TEST_F(SceneTest, AsyncLoadWaitsAtNinetyPercentUntilActivationIsAllowed) {
    events.clear();
    auto* keeper = GameObject::Create("keeper");
    // Without this the Single load would destroy keeper together with Main.
    Object::DontDestroyOnLoad(keeper);
    auto operation = SceneManager::LoadSceneAsync("Level");
    ASSERT_TRUE(operation);
    // Progress is 0 until a frame has run. It then climbs to 0.9 and stays there with Main still
    // active for as long as activation is refused.
    operation->SetAllowSceneActivation(false);
    EXPECT_FLOAT_EQ(operation->Progress(), 0.0f);
    Host::RunFrames(3);
    EXPECT_FLOAT_EQ(operation->Progress(), 0.9f);
    EXPECT_FALSE(operation->IsDone());
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    bool awaited = false;
    auto wait = [&]() -> Task<> {
        co_await operation;
        awaited = true;
    };
    // Runs up to the co_await now, while the load is unfinished. The load and the resumption of
    // the waiting task then both happen in the single frame below.
    Task<> task = wait();
    operation->SetAllowSceneActivation(true);
    Host::RunFrames(1);
    EXPECT_TRUE(operation->IsDone());
    EXPECT_TRUE(awaited);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");
    EXPECT_EQ(SceneManager::SceneCount(), 1);
    // The old scene is torn down and reported unloaded before any object of the new one wakes. The
    // loaded event comes last.
    std::vector<std::string> expected{"OnDestroy Main.a",     "OnDestroy Main.b",
                                      "unloaded Main",        "Awake Level.a sees 2",
                                      "Awake Level.b sees 2", "loaded Level single"};
    EXPECT_EQ(events, expected);
    EXPECT_EQ(GameObject::Find("keeper"), keeper);
    // The level clock restarts with the load, which took place in the latest frame, so it has not
    // advanced yet.
    EXPECT_FLOAT_EQ(Time::timeSinceLevelLoad(), 0.0f);
}

TEST_F(SceneTest, AdditiveLoadAndUnload) {
    events.clear();
    // Main stays loaded and active next to Overlay, so two markers from each make four.
    SceneManager::LoadScene("Overlay", LoadSceneMode::Additive);
    EXPECT_EQ(SceneManager::SceneCount(), 2);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    EXPECT_EQ(Object::FindObjectsOfType<Marker>().size(), 4u);
    auto unload = SceneManager::UnloadSceneAsync("Overlay");
    ASSERT_TRUE(unload);
    Host::RunFrames(1);
    EXPECT_TRUE(unload->IsDone());
    EXPECT_EQ(SceneManager::SceneCount(), 1);
    EXPECT_EQ(Object::FindObjectsOfType<Marker>().size(), 2u);
    ConsoleCapture capture;
    // Main is the only scene left by now and Nowhere was not registered. Both requests return
    // null, and together they log two errors.
    EXPECT_EQ(SceneManager::UnloadSceneAsync("Main"), nullptr);
    EXPECT_EQ(SceneManager::LoadSceneAsync("Nowhere"), nullptr);
    EXPECT_EQ(capture.CountOf(LogType::Error), 2u);
}

TEST_F(SceneTest, LoadInsideAFrameWaitsForTheNextFrame) {
    bool asked = false;
    // Runs in both frames; the flag keeps the second one from asking again. The request leaves
    // Main active for the rest of its own frame.
    Host::AddFrameCallback(FramePhase::Update, [&] {
        if (!asked) {
            asked = true;
            SceneManager::LoadScene("Level");
            EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
        }
    });
    Host::RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Main");
    Host::RunFrames(1);
    EXPECT_EQ(SceneManager::GetActiveScene().Name(), "Level");
}

// All three components must agree within 1e-4, since turning by quaternions leaves small rounding
// errors.
bool Near(const glm::vec3& a, const glm::vec3& b) {
    return glm::all(glm::epsilonEqual(a, b, 1e-4f));
}

TEST(TransformTest, SetParentKeepsTheWorldPose) {
    // This test has no fixture, so it resets and boots the host itself and resets it again at the
    // end.
    Host::ResetForTests();
    Host::Boot();
    auto* parent = GameObject::Create("parent");
    parent->transform()->SetPosition({10, 0, 0});
    parent->transform()->SetRotation(EulerToQuat({0, 90, 0}));
    parent->transform()->SetLocalScale({2, 2, 2});
    auto* child = GameObject::Create("child");
    child->transform()->SetPosition({10, 0, 5});
    child->transform()->SetParent(parent->transform());
    EXPECT_TRUE(Near(child->transform()->Position(), {10, 0, 5}));
    // The world offset from the parent is (0, 0, 5). Undoing the 90 degree turn makes it (-5, 0,
    // 0), and dividing by the parent's scale of 2 gives (-2.5, 0, 0).
    EXPECT_TRUE(Near(child->transform()->LocalPosition(), {-2.5f, 0, 0}));
    EXPECT_TRUE(Near(child->transform()->LossyScale(), {1, 1, 1}));
    // +90 degrees about y turns forward (+z) to the right (+x).
    EXPECT_TRUE(Near(parent->transform()->Forward(), {1, 0, 0}));
    EXPECT_TRUE(Near(QuatToEuler(EulerToQuat({30, 45, 60})), {30, 45, 60}));
    // With false the local pose is kept instead of the world pose, so the former local position
    // becomes the world position.
    child->transform()->SetParent(nullptr, false);
    EXPECT_TRUE(Near(child->transform()->Position(), {-2.5f, 0, 0}));
    Host::ResetForTests();
}

}  // namespace
}  // namespace Kinet
