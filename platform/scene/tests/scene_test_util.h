/*
 * Gives the scene tests their component and data classes, a log of lifecycle calls, and asset
 * files that exist for one test only. SceneFixture::BeforeBoot makes a new folder, points Assets
 * at it, registers the types and empties the Journal; TearDown undoes the folder part in reverse.
 * In between, tests add files with Write or Copy and load them by address.
 */
#pragma once
// Test types and a fixture with a booted host over a temporary asset folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "kinet/animation.h"
#include "kinet/filesystem.h"
#include "kinet/host_testing.h"
#include "kinet/prefab.h"
#include "kinet/serialized.h"
#include "kinet/texture.h"

namespace SceneTest {

using namespace Kinet;

// The values have a gap at 1, so an enum field must store the number and not a position in the
// list.
enum class Mood { Calm = 0, Angry = 2 };

// An inline function with a static local gives one vector for the whole program, so components and
// tests in different source files see the same log.
inline std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

// Has one member for each kind of field the serializer is tested with; the names registered below
// are the ones used in the JSON.
class Widget : public Component {
public:
    bool flag = false;
    int count = 0;
    float ratio = 0.0f;
    std::string label;
    Mood mood = Mood::Calm;
    glm::vec2 v2{0.0f};
    glm::vec3 v3{0.0f};
    glm::vec4 v4{0.0f};
    Color color;
    Ease ease = Ease::Unset;
    AnimationCurve curve;
    std::vector<float> numbers;
    GameObject* target = nullptr;
    Widget* peer = nullptr;
    Ref<Widget> peerRef;
    std::vector<GameObject*> items;
    MaterialPtr material;
    Template cell;
    PersistentEvent onClick;

    // Left out of the registered fields, so an asset cannot set it; only Click changes it.
    int clicks = 0;
    void Click() { ++clicks; }

protected:
    void Awake() override {
        // Writes the peer's label, not just whether there is one, which shows that the other
        // object was already filled in when Awake ran.
        Journal().push_back("Awake " + Name() + " peer=" + (peer ? peer->label : std::string("-")));
    }
    void OnEnable() override { Journal().push_back("OnEnable " + Name()); }
};

// Tests that a derived component takes over its base's fields and can be the target of a Widget
// reference.
class Gadget : public Widget {
public:
    int extra = 0;
};

// A plain struct without a component base, for .asset files.
struct Profile {
    float speed = 1.0f;
    std::string title;
    std::vector<int> steps;
};

inline void RegisterTestTypes() {
    // Each test calls this before boot, but the static initializer registers the types only once
    // per process.
    static const bool once = [] {
        RegisterSceneTypes();
        Serialized<Widget>()
            .Field("flag", &Widget::flag)
            .Field("count", &Widget::count)
            .Field("ratio", &Widget::ratio)
            .Field("label", &Widget::label)
            .Field("mood", &Widget::mood)
            .Field("v2", &Widget::v2)
            .Field("v3", &Widget::v3)
            .Field("v4", &Widget::v4)
            .Field("color", &Widget::color)
            .Field("ease", &Widget::ease)
            .Field("curve", &Widget::curve)
            .Field("numbers", &Widget::numbers)
            .Field("target", &Widget::target)
            .Field("peer", &Widget::peer)
            .Field("peerRef", &Widget::peerRef)
            .Field("items", &Widget::items)
            .Field("material", &Widget::material)
            .Field("cell", &Widget::cell)
            .Field("onClick", &Widget::onClick);
        // Event listeners in JSON name their method by this string; a name that was not added is
        // refused when the prefab loads.
        Methods<Widget>().Add("Click", &Widget::Click);
        // Base<Widget>() makes Widget's fields, such as label, usable on a Gadget.
        Serialized<Gadget>().Base<Widget>().Field("extra", &Gadget::extra);
        Serialized<Profile>().Field("speed", &Profile::speed).Field("title", &Profile::title).Field("steps", &Profile::steps);
        return true;
    }();
    (void)once;
}

class SceneFixture : public HostFixture {
protected:
    void BeforeBoot() override {
        std::random_device rd;
        // The random name keeps test processes running at the same time out of each other's files.
        root_ = std::filesystem::temp_directory_path() / ("zorrin-scene-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        Assets::SetRoot(root_.string());
        RegisterTestTypes();
        // The log outlives a single test, so entries of the previous one must go.
        Journal().clear();
    }
    void TearDown() override {
        // The host goes down first, so that its objects no longer hold assets when the unused ones
        // are unloaded; the folder is deleted last. With the error code, a failed deletion does
        // not throw.
        HostFixture::TearDown();
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    void Write(const std::string& address, const std::string& text) {
        const auto path = root_ / address;
        std::filesystem::create_directories(path.parent_path());
        FileSystem::WriteAllText(path.string(), text);
        // Refresh follows each write, so the next load looks at the files as they are now,
        // including an address written a second time.
        Assets::Refresh();
    }
    void Copy(const std::string& fixture, const std::string& address) {
        const auto path = root_ / address;
        std::filesystem::create_directories(path.parent_path());
        // Without overwrite_existing, copy_file reports an error when the target is already there.
        std::filesystem::copy_file(std::filesystem::path(ZORRIN_SCENE_FIXTURES) / fixture, path,
                                   std::filesystem::copy_options::overwrite_existing);
        Assets::Refresh();
    }
    std::filesystem::path root_;
};

}  // namespace SceneTest
