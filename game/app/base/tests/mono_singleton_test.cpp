/*
 * Exercises the component singleton on a running engine host: a second copy, a destroyed instance,
 * creation on demand, and creation from a factory or a prefab file. The registered instance is
 * static and outlives a single test body, so most tests destroy their object and run a frame
 * before they end.
 */
#include "game/app/base/mono_singleton.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "kinet/assets.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/serialized.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"

namespace {

// Counts OnAwake calls, which shows whether an instance was registered once or more often.
class Manager : public MonoSingleton<Manager> {
public:
    int awakes = 0;

protected:
    void OnAwake() override { ++awakes; }
};

using MonoSingletonTest = Kinet::HostFixture;

TEST_F(MonoSingletonTest, SecondCopyLogsAndRemovesItself) {
    auto* first = Kinet::GameObject::Create("First")->AddComponent<Manager>();
    ASSERT_EQ(Manager::Instance(), first);
    EXPECT_EQ(first->awakes, 1);

    Kinet::ConsoleCapture capture;
    // A Ref can still be asked whether its object is alive after the object has been destroyed,
    // which a plain pointer could not answer.
    Kinet::Ref<Kinet::GameObject> secondObject = Kinet::GameObject::Create("Second");
    secondObject->AddComponent<Manager>();
    EXPECT_TRUE(capture.Contains("Another instance: First, instanceID: " + std::to_string(first->InstanceId()) +
                                 " exists, destroy self!!!"));
    // The second copy asks for its own destruction during Awake; the frame lets that take effect
    // before the checks.
    Kinet::Host::RunFrames(1);
    EXPECT_FALSE(secondObject.IsAlive());
    EXPECT_EQ(Manager::Instance(), first);
}

TEST_F(MonoSingletonTest, DestroyedInstanceReadsAbsentAndANewOneRegisters) {
    auto* object = Kinet::GameObject::Create("M");
    object->AddComponent<Manager>();
    Kinet::Object::Destroy(object);
    Kinet::Host::RunFrames(1);
    // The instance reads as null after destruction, which leaves the slot free for the next
    // component to register.
    EXPECT_EQ(Manager::Instance(), nullptr);

    auto* again = Kinet::GameObject::Create("M2")->AddComponent<Manager>();
    EXPECT_EQ(Manager::Instance(), again);
    Kinet::Object::Destroy(again->gameObject());
    Kinet::Host::RunFrames(1);
}

TEST_F(MonoSingletonTest, GetOrCreateFindsOrMakesOneAndAwakesOnce) {
    auto* created = Manager::GetOrCreateInstance(true);
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Name(), "Manager");
    EXPECT_TRUE(created->DontDestroyWhenLoad);
    // Awake registers the component and GetOrCreateInstance then calls Register again; the
    // initialised flag keeps the count at 1.
    EXPECT_EQ(created->awakes, 1);
    // An existing instance is returned as it is, and the argument false does not alter it.
    EXPECT_EQ(Manager::GetOrCreateInstance(false), created);
    EXPECT_EQ(created->awakes, 1);
    Kinet::Object::Destroy(created->gameObject());
    Kinet::Host::RunFrames(1);

    // A factory registered in code is tried before any asset, so this part needs no files.
    PrefabFactories::Register("TestManager", [] {
        auto* object = Kinet::GameObject::Create("FromAsset");
        object->AddComponent<Manager>();
        return object;
    });
    auto* fromAsset = Manager::CreateInstanceFromResourcePath("TestManager");
    ASSERT_NE(fromAsset, nullptr);
    EXPECT_EQ(Manager::Instance(), fromAsset);
    Kinet::ConsoleCapture capture;
    // With no factory and no asset, either at the address or with ".prefab" added, the result is
    // null and one error names the address as it was asked for.
    EXPECT_EQ(Manager::CreateInstanceFromResourcePath("Nowhere"), nullptr);
    EXPECT_TRUE(capture.Contains("No instantiable asset at Nowhere"));
    PrefabFactories::Unregister("TestManager");
    Kinet::Object::Destroy(fromAsset->gameObject());
    Kinet::Host::RunFrames(1);
}

TEST_F(MonoSingletonTest, AManagerAssetCanBeAPrefabFile) {
    namespace fs = std::filesystem;
    std::random_device rd;
    // The random suffix keeps runs at the same time from sharing a directory.
    const fs::path root = fs::temp_directory_path() / ("zorrin-app-base-" + std::to_string(rd()));
    fs::create_directories(root / "Managers");
    Kinet::FileSystem::WriteAllText((root / "Managers/PrefabManager.prefab").string(),
                                    R"({"name": "PrefabManager", "components": [{"type": "Manager"}]})");
    Kinet::FileSystem::WriteAllText((root / Kinet::Assets::kCatalogFile).string(),
                                    R"({"entries": [{"address": "PrefabManager", "file": "Managers/PrefabManager.prefab"}]})");
    // This prefab is left out of the catalogue and is found only through the added ".prefab". Its
    // field "x" does not exist on Manager, so it must be refused.
    Kinet::FileSystem::WriteAllText((root / "Broken.prefab").string(),
                                    R"({"name": "Broken", "components": [{"type": "Manager", "fields": {"x": 1}}]})");
    Kinet::Assets::SetRoot(root.string());
    // Makes the type known under the name that the prefabs use, before the first one is
    // instantiated.
    Kinet::Serialized<Manager>();

    auto* made = Manager::CreateInstanceFromResourcePath("PrefabManager");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), "PrefabManager");
    EXPECT_EQ(Manager::Instance(), made);
    EXPECT_EQ(made->awakes, 1);
    {
        Kinet::ConsoleCapture capture;
        EXPECT_EQ(Manager::CreateInstanceFromResourcePath("Broken"), nullptr);
        // The refusal logs exactly one error, so Instantiate must not add a line of its own.
        EXPECT_EQ(capture.CountOf(Kinet::LogType::Error), 1u);
        EXPECT_TRUE(capture.Contains("Broken.prefab: Broken: Manager has no field \"x\""));
    }
    // The object goes first, then the unused assets, then the root setting, and the files on disk
    // last.
    Kinet::Object::Destroy(made->gameObject());
    Kinet::Host::RunFrames(1);
    Kinet::Assets::UnloadUnusedAssets();
    Kinet::Assets::SetRoot("");
    fs::remove_all(root);
}

}  // namespace
