/*
 * Checks how prefabs, data assets and materials get from JSON files to live objects, and how live
 * objects are copied. A test writes its files into the temporary asset folder, loads or
 * instantiates them by address, and compares fields, references, errors or the journal that Widget
 * writes. References in the JSON are paths from the prefab's root, with "#Type" added for a
 * component, so many tests ask which object such a path ends up at. Destruction through a handle
 * is checked after one more frame has run.
 */
#include <gtest/gtest.h>

#include "kinet/console.h"
#include "kinet/renderer.h"
#include "kinet/scene.h"
#include "scene_test_util.h"

namespace SceneTest {
namespace {

using nlohmann::json;

class PrefabTest : public SceneFixture {
protected:
    // Counts objects through their Transforms, so comparing two counts shows whether a failed load
    // left anything behind.
    int ObjectCount() { return static_cast<int>(Object::FindObjectsOfType<Transform>(true).size()); }
};

// Each row sets one Widget field in a prefab, instantiates it, and encodes the field of the live
// object back to JSON, which must equal the input. The fractions used, such as 0.25 and 1.5, are
// exact in binary, so going through float does not change them. "cell" appears twice because a
// template can name a prefab asset or an object inside the tree.
TEST_F(PrefabTest, EveryFieldKindSurvivesARoundTrip) {
    // The material and cell rows refer to these two assets by address, so both must exist before
    // the first row is loaded.
    Write("Mats/Glow.mat", R"({"shader": "Unlit", "colors": {"_Color": [1, 0.5, 0, 1]}})");
    Write("Cells/Cell.prefab", R"({"name": "Cell"})");
    const struct {
        const char* field;
        json value;
    } rows[] = {
        {"flag", true},
        {"count", -42},
        {"ratio", 0.25},
        {"label", "héllo"},
        {"mood", 2},
        {"v2", {1.5, -2}},
        {"v3", {1, 2, 3}},
        {"v4", {1, 2, 3, 4}},
        {"color", {0.25, 0.5, 0.75, 1}},
        {"ease", 27},
        {"curve", json::array({{0, 0}, {1, 2, 0.5, -0.5}})},
        {"numbers", {0.5, 1.5}},
        {"target", "Child/Leaf"},
        {"peer", "Child#Widget"},
        {"peerRef", "Child#Widget"},
        {"items", {"", "Child", "Child/Leaf"}},
        {"material", "Mats/Glow.mat"},
        {"cell", "Cells/Cell.prefab"},
        {"cell", "Child"},
        {"onClick", json::array({{{"target", "Child#Widget"}, {"method", "Click"}}})},
    };
    const SerializedType* type = SerializedTypes::Find("Widget");
    ASSERT_NE(type, nullptr);
    int n = 0;
    for (const auto& row : rows) {
        // In nlohmann's brace syntax a list of pairs that start with a string becomes an object,
        // and one more pair of braces around it makes an array. The tree is Root, Child and Leaf,
        // with a Widget on Root and on Child, which gives the "Child#Widget" and "Child/Leaf" rows
        // something to find.
        json prefab = {{"name", "Root"},
                       {"components", {{{"type", "Widget"}, {"fields", {{row.field, row.value}}}}}},
                       {"children", {{{"name", "Child"},
                                      {"components", {{{"type", "Widget"}}}},
                                      {"children", {{{"name", "Leaf"}}}}}}}};
        // A new address per row keeps one row's prefab from being loaded for the next.
        const std::string address = "RoundTrip" + std::to_string(n++) + ".prefab";
        Write(address, prefab.dump());
        auto handle = Assets::InstantiateAsync(address);
        ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << row.field << ": " << handle.Error();
        GameObject* root = handle.Result();
        auto* widget = root->GetComponent<Widget>();
        ASSERT_NE(widget, nullptr);
        const FieldInfo* field = type->Field(row.field);
        // The context carries the root from which pointers are turned back into paths: the Leaf
        // object must come out as "Child/Leaf" again, not as a bare name.
        EXPECT_EQ(field->encode(widget, EncodeContext{root}), row.value) << row.field;
        EXPECT_TRUE(Assets::ReleaseInstance(handle));
    }
    // Released instances are gone after a frame at the latest, and no Widget of any row may
    // remain.
    Host::RunFrames(1);
    EXPECT_EQ(Object::FindObjectsOfType<Widget>(true).size(), 0u);
}

// Each row must fail as a whole: an error that names the place, one log entry and no objects left.
// Faults below the root give the path without the root's name, as in "Panel/Tip", while faults on
// the root itself give its name, "R".
TEST_F(PrefabTest, RefusedAssetsBuildNothingAndNameFileObjectAndField) {
    // The cycle closes in B, so the error names Cycle/B.prefab and its child "Back", although the
    // load starts at A.
    Write("Cycle/A.prefab", R"({"name": "A", "children": [{"prefab": "Cycle/B.prefab", "name": "B"}]})");
    Write("Cycle/B.prefab", R"({"name": "B", "children": [{"prefab": "Cycle/A.prefab", "name": "Back"}]})");
    Write("Self.prefab", R"({"name": "S", "children": [{"prefab": "Self.prefab", "name": "Again"}]})");
    json deep = {{"name", "L65"}};
    // Wraps from the inside out: L65 becomes the innermost object and L1 the root. That makes 65
    // levels, one more than the limit of 64.
    for (int level = 64; level >= 1; --level) deep = {{"name", "L" + std::to_string(level)}, {"children", {deep}}};
    Write("Deep.prefab", deep.dump());
    const struct {
        std::string address;
        std::string text;
        std::string message;
    } rows[] = {
        {"UI/UIToast.prefab",
         R"({"name": "UIToast", "children": [{"name": "Panel", "children": [{"name": "Tip",
            "components": [{"type": "Widget", "fields": {"Colour": [1, 0, 0]}}]}]}]})",
         "UI/UIToast.prefab: Panel/Tip: Widget has no field \"Colour\""},
        {"Type.prefab", R"({"name": "R", "children": [{"name": "Panel", "components": [{"type": "Nope"}]}]})",
         "Type.prefab: Panel: unknown component type \"Nope\""},
        {"Kind.prefab", R"({"name": "R", "components": [{"type": "Widget", "fields": {"count": "three"}}]})",
         "Kind.prefab: R: Widget.count expects an int, not \"three\""},
        {"Kind2.prefab", R"({"name": "R", "components": [{"type": "Widget", "fields": {"color": [1, 0]}}]})",
         "Kind2.prefab: R: Widget.color expects a Color ([r, g, b] or [r, g, b, a]), not [1,0]"},
        {"Path.prefab", R"({"name": "R", "components": [{"type": "Widget", "fields": {"target": "Nowhere"}}]})",
         "Path.prefab: R: Widget.target refers to \"Nowhere\", but no object is at \"Nowhere\""},
        {"Comp.prefab",
         R"({"name": "R", "children": [{"name": "Panel"}], "components": [{"type": "Widget", "fields": {"peer": "Panel#Widget"}}]})",
         "Comp.prefab: R: Widget.peer refers to \"Panel#Widget\", but \"Panel\" has no Widget"},
        {"Method.prefab",
         R"({"name": "R", "components": [{"type": "Widget", "fields": {"onClick": [{"target": "#Widget", "method": "Nope"}]}}]})",
         "Method.prefab: R: Widget.onClick calls Widget.Nope, which is not a registered method"},
        {"List.prefab", R"({"name": "R", "components": [{"type": "Widget", "fields": {"items": ["", "Gone"]}}]})",
         "List.prefab: R: Widget.items item 1: refers to \"Gone\", but no object is at \"Gone\""},
        {"Asset.prefab", R"({"name": "R", "components": [{"type": "Widget", "fields": {"material": "Mats/None.mat"}}]})",
         "Asset.prefab: R: Widget.material no asset at address \"Mats/None.mat\""},
        {"Cycle/A.prefab", "", "Cycle/B.prefab: Back: nesting cycle: Cycle/A.prefab -> Cycle/B.prefab -> Cycle/A.prefab"},
        {"Self.prefab", "", "Self.prefab: Again: nesting cycle: Self.prefab -> Self.prefab"},
        {"Deep.prefab", "", "objects nest deeper than 64"},
        {"Broken.prefab", R"({"name": "R", )", "Broken.prefab: malformed JSON"},
    };
    for (const auto& row : rows) {
        // An empty text marks an asset already written above; writing it here would replace that
        // content with an empty file.
        if (!row.text.empty()) Write(row.address, row.text);
        // Taken anew for each row and compared without running a frame, so half-built objects
        // waiting for destruction would still be able to show up.
        const int before = ObjectCount();
        ConsoleCapture capture;
        auto handle = Assets::InstantiateAsync(row.address);
        EXPECT_EQ(handle.Status(), AsyncOperationStatus::Failed) << row.address;
        EXPECT_NE(handle.Error().find(row.message), std::string::npos) << row.address << ": " << handle.Error();
        // Exactly one entry, so a fault deep inside nested prefabs is not logged again at each
        // level on the way out.
        EXPECT_EQ(capture.CountOf(LogType::Error), 1u) << row.address;
        EXPECT_EQ(ObjectCount(), before) << row.address;
    }
}

// Fills a Widget with the different ways to refer to an object, then copies the tree. References
// to objects inside the copied tree must move to their counterparts in the copy; those to objects
// outside it stay as they are.
TEST_F(PrefabTest, ACopyPointsIntoItselfAndKeepsOutsideTargets) {
    GameObject* outside = GameObject::Create("Outside");
    GameObject* root = GameObject::Create("Root");
    GameObject* child = GameObject::Create("Child", root->transform());
    GameObject* hidden = GameObject::Create("Hidden", root->transform());
    hidden->SetActive(false);
    hidden->hideFlags = HideFlags::HideAndDontSave;
    auto* childWidget = child->AddComponent<Widget>();
    childWidget->label = "child";
    auto* widget = root->AddComponent<Widget>();
    widget->count = 7;
    widget->target = child;
    widget->peer = childWidget;
    widget->peerRef = Ref<Widget>(childWidget);
    // Mixes both cases in one list: child and hidden lie below root and must be swapped, outside
    // must not.
    widget->items = {child, outside, hidden};
    widget->cell.object = hidden;
    widget->onClick.AddPersistentListener(childWidget, "Click");
    root->transform()->SetLocalPosition({1, 2, 3});

    GameObject* copy = Object::Instantiate(root);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy, root);
    auto* copied = copy->GetComponent<Widget>();
    GameObject* copiedChild = copy->transform()->Find("Child")->gameObject();
    GameObject* copiedHidden = copy->transform()->Find("Hidden")->gameObject();
    EXPECT_EQ(copied->count, 7);
    // Compared with objects found by walking the copy, since a pointer left at the original child
    // would look just as valid.
    EXPECT_EQ(copied->target, copiedChild);
    EXPECT_EQ(copied->peer, copiedChild->GetComponent<Widget>());
    EXPECT_EQ(copied->peerRef.Get(), copiedChild->GetComponent<Widget>());
    EXPECT_EQ(copied->peer->label, "child");
    EXPECT_EQ(copied->items, (std::vector<GameObject*>{copiedChild, outside, copiedHidden}));
    EXPECT_EQ(copied->cell.object, copiedHidden);
    // The inactive child is copied too and keeps both its own active flag and its hide flags.
    EXPECT_FALSE(copiedHidden->ActiveSelf());
    EXPECT_EQ(copiedHidden->hideFlags, HideFlags::HideAndDontSave);
    EXPECT_EQ(copy->transform()->LocalPosition(), glm::vec3(1, 2, 3));
    // The listener's target is a reference as well: invoking the copy's event must click the
    // copied child once and leave the original at 0.
    copied->onClick.Invoke();
    EXPECT_EQ(copied->peer->clicks, 1);
    EXPECT_EQ(childWidget->clicks, 0);

    // A component copy gives the copy's counterpart; a parent takes the copy under it.
    Widget* again = Object::Instantiate(childWidget, outside->transform());
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, childWidget);
    EXPECT_EQ(again->transform()->Parent(), outside->transform());
    EXPECT_EQ(again->label, "child");
}

TEST_F(PrefabTest, NestedPrefabsTakeOverridesAndResolveReferencesOnBothSides) {
    // The path "Inner" is meant from this prefab's own root. It must still hold after the prefab
    // is nested under another name in the board below.
    Write("Cells/Cell.prefab", R"({"name": "Cell", "components": [{"type": "Widget", "fields": {"target": "Inner"}}],
        "children": [{"name": "Inner", "components": [{"type": "Gadget", "fields": {"extra": 5, "label": "in"}}]}]})");
    // The board reaches into the nested instances, and its paths use the names given here, Cell1
    // and Cell2, not the prefab's own name Cell. Position and active are set for one instance
    // each, so a mix-up between the two would show.
    Write("Board.prefab", R"({"name": "Board",
        "components": [{"type": "Widget", "fields": {"target": "Cell1/Inner", "peer": "Cell2/Inner#Widget",
                                                      "cell": "Cells/Cell.prefab"}}],
        "children": [{"prefab": "Cells/Cell.prefab", "name": "Cell1", "transform": {"localPosition": [1, 0, 0]}},
                     {"prefab": "Cells/Cell.prefab", "name": "Cell2", "active": false}]})");
    auto handle = Assets::InstantiateAsync("Board.prefab");
    ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << handle.Error();
    GameObject* board = handle.Result();
    Transform* cell1 = board->transform()->Find("Cell1");
    Transform* cell2 = board->transform()->Find("Cell2");
    ASSERT_NE(cell1, nullptr);
    ASSERT_NE(cell2, nullptr);
    EXPECT_EQ(cell1->LocalPosition(), glm::vec3(1, 0, 0));
    EXPECT_FALSE(cell2->gameObject()->ActiveSelf());
    auto* boardWidget = board->GetComponent<Widget>();
    EXPECT_EQ(boardWidget->target, cell1->Find("Inner")->gameObject());
    // The path asks for "#Widget" while Inner carries a Gadget: a derived component satisfies a
    // reference to its base, and the cast shows that the object is still a full Gadget.
    auto* gadget = dynamic_cast<Gadget*>(boardWidget->peer);
    ASSERT_NE(gadget, nullptr);
    EXPECT_EQ(gadget->gameObject(), cell2->Find("Inner")->gameObject());
    // One field of Gadget itself and one that it takes over from Widget were both filled from the
    // JSON.
    EXPECT_EQ(gadget->extra, 5);
    EXPECT_EQ(gadget->label, "in");
    // Each nested instance points into itself.
    EXPECT_EQ(cell2->GetComponent<Widget>()->target, cell2->Find("Inner")->gameObject());

    // The template field instantiates its prefab; ReleaseInstance destroys the instance.
    auto prefab = boardWidget->cell.GetPrefab();
    ASSERT_NE(prefab, nullptr);
    // Placed under the board, so it belongs to the tree that is released below.
    GameObject* fresh = Object::Instantiate(boardWidget->cell, board->transform());
    ASSERT_NE(fresh, nullptr);
    // The instance keeps the plain prefab name, without a suffix such as "(Clone)".
    EXPECT_EQ(fresh->Name(), "Cell");
    // An unset template gives null and a single logged error.
    ConsoleCapture unset;
    EXPECT_EQ(Object::Instantiate(Template{}), nullptr);
    EXPECT_EQ(unset.CountOf(LogType::Error), 1u);
    EXPECT_EQ(fresh->transform()->Parent(), board->transform());
    // Made before the release, since the raw board pointer must not be followed after it.
    Ref<GameObject> alive(board);
    EXPECT_TRUE(Assets::ReleaseInstance(handle));
    Host::RunFrames(1);
    EXPECT_FALSE(alive.IsAlive());
    ConsoleCapture capture;
    // The handle was given back above, so a second release returns false and logs one error, with
    // nothing destroyed twice.
    EXPECT_FALSE(Assets::ReleaseInstance(handle));
    EXPECT_EQ(capture.CountOf(LogType::Error), 1u);
}

// The Journal shows when Awake and OnEnable run and whether references were already set by then. A
// and B point at each other, so no creation order alone could satisfy both; all objects must be
// built and linked before the first Awake.
TEST_F(PrefabTest, AwakeAndOnEnableRunOnceTheWholeInstanceExistsInCreationOrder) {
    Write("Pair.prefab", R"({"name": "Root", "components": [{"type": "Widget", "fields": {"peer": "B#Widget"}}],
        "children": [{"name": "A", "components": [{"type": "Widget", "fields": {"label": "a", "peer": "B#Widget"}}]},
                     {"name": "B", "components": [{"type": "Widget", "fields": {"label": "b", "peer": "A#Widget"}}]},
                     {"name": "Off", "active": false, "components": [{"type": "Widget"}]}]})");
    // The written Pair.prefab lies one level above Resources, which is where this path leads.
    auto prefab = Resources::Load<Prefab>("../Pair");  // refused: Resources stay inside their folder
    EXPECT_EQ(prefab, nullptr);
    prefab = Assets::LoadCached<Prefab>("Pair.prefab");
    GameObject* root = Object::Instantiate(*prefab);
    // Root already reads B's label in its Awake, although B comes later. Each object gets Awake
    // and then OnEnable before the next one starts, all inside Instantiate with no frame run. The
    // inactive Off is missing from the list.
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Awake Root peer=b", "OnEnable Root", "Awake A peer=b", "OnEnable A",
                                                   "Awake B peer=a", "OnEnable B"}));
    Journal().clear();
    // Awake was only put off: the first activation runs it, directly followed by OnEnable. Off has
    // no peer set, hence the "-".
    root->transform()->Find("Off")->gameObject()->SetActive(true);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"Awake Off peer=-", "OnEnable Off"}));

    // An inactive template gives an inactive clone that wakes nothing.
    root->SetActive(false);
    Journal().clear();
    GameObject* copy = Object::Instantiate(root);
    EXPECT_FALSE(copy->ActiveSelf());
    EXPECT_TRUE(Journal().empty());
}

// A data asset names its class in "type", and its fields are checked like those of a component.
TEST_F(PrefabTest, DataAssetsFillRegisteredClassesAndRefuseOthers) {
    Write("Resources/Settings/Fast.asset", R"({"type": "Profile", "fields": {"speed": 2.5, "title": "fast", "steps": [1, 2]}})");
    Write("Wrong.asset", R"({"type": "Profile", "fields": {"sped": 1}})");
    Write("Other.asset", R"({"type": "Widget", "fields": {}})");
    // The address leaves out the Resources folder and the extension: "Settings/Fast" finds
    // Resources/Settings/Fast.asset.
    auto profile = Resources::Load<Profile>("Settings/Fast");
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->speed, 2.5f);
    EXPECT_EQ(profile->title, "fast");
    EXPECT_EQ(profile->steps, (std::vector<int>{1, 2}));
    // A misspelled field fails the load instead of being ignored, and the error names the file,
    // the class and the field.
    auto wrong = Assets::LoadAsset<Profile>("Wrong.asset");
    EXPECT_NE(wrong.Error().find("Wrong.asset: Profile has no field \"sped\""), std::string::npos) << wrong.Error();
    // Widget is registered through Serialized just like Profile, but it is a component, and the
    // loader does not accept it as a data asset.
    auto other = Assets::LoadAsset<Profile>("Other.asset");
    EXPECT_NE(other.Error().find("unknown data asset type \"Widget\""), std::string::npos) << other.Error();
}

// Follows one material from its first load, through sharing between handles and renderers, to the
// point where the last holder lets go and a later load succeeds again.
TEST_F(PrefabTest, MaterialsAreSharedPerAddressWhileHeld) {
    Write("Mats/Glow.mat", R"({"shader": "Unlit/Color", "floats": {"_Glow": 0.5}, "colors": {"_Color": [1, 0, 0]}})");
    auto first = Assets::LoadAsset<Material>("Mats/Glow.mat");
    auto second = Assets::LoadAsset<Material>("Mats/Glow.mat");
    ASSERT_EQ(first.Status(), AsyncOperationStatus::Succeeded) << first.Error();
    // The same object, not an equal one: the second load gets what the first one made.
    EXPECT_EQ(first.Result().get(), second.Result().get());
    EXPECT_EQ(first.Result()->shaderName(), "Unlit/Color");
    EXPECT_EQ(first.Result()->GetFloat("_Glow"), 0.5f);
    // A color of three numbers gets alpha 1.
    EXPECT_EQ(first.Result()->GetColor("_Color"), Color(1, 0, 0, 1));
    // Every renderer made from the asset holds that one material: a change reaches them all.
    Write("Tile.prefab", R"({"name": "Tile", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Cube", "material": "Mats/Glow.mat"}}]})");
    auto prefab = Assets::LoadCached<Prefab>("Tile.prefab");
    GameObject* a = Object::Instantiate(*prefab);
    GameObject* b = Object::Instantiate(*prefab);
    EXPECT_EQ(a->GetComponent<MeshRenderer>()->SharedMaterial(), b->GetComponent<MeshRenderer>()->SharedMaterial());
    EXPECT_EQ(a->GetComponent<MeshRenderer>()->SharedMaterial().get(), first.Result().get());
    // Watched, not compared by address: a freed material's address may be reused by the next.
    std::weak_ptr<Material> old = first.Result();
    // The holders go one after another: both handles, the renderers on a and b, the prefab, and at
    // last the unused entries of the asset cache. A single shared pointer left over would keep the
    // weak pointer from expiring.
    first.Release();
    second.Release();
    // The prefab still holds it through the cache; once nothing does, a load makes a new one.
    Object::DestroyImmediate(a);
    Object::DestroyImmediate(b);
    prefab.reset();
    Host::RunFrames(1);
    // Comes after the frame and after the other holders are dropped; as long as something still
    // uses the material, this call has no reason to let it go.
    Assets::UnloadUnusedAssets();
    EXPECT_TRUE(old.expired());
    auto third = Assets::LoadAsset<Material>("Mats/Glow.mat");
    ASSERT_EQ(third.Status(), AsyncOperationStatus::Succeeded) << third.Error();
    EXPECT_TRUE(third.Result());
    third.Release();

    // A mesh is given by name here, and an unknown name fails the instantiation with the component
    // and field in the message.
    Write("Bad.prefab", R"({"name": "B", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Teapot"}}]})");
    auto bad = Assets::InstantiateAsync("Bad.prefab");
    EXPECT_NE(bad.Error().find("MeshRenderer.mesh names mesh \"Teapot\""), std::string::npos) << bad.Error();
}

TEST_F(PrefabTest, TheHierarchyDumpListsEveryObjectWithItsPathAndComponents) {
    Write("Pool.prefab", R"({"name": "LevelManager", "children": [{"name": "TilePool", "active": false,
        "components": [{"type": "BoxCollider"}], "hideFlags": 61}]})");
    auto handle = Assets::InstantiateAsync("Pool.prefab");
    ASSERT_EQ(handle.Status(), AsyncOperationStatus::Succeeded) << handle.Error();
    const auto lines = HierarchyLines();
    // Read from the active scene, so the expected lines do not depend on what the scene is called.
    const std::string scene = SceneManager::GetActiveScene().Name();
    // std::find compares whole lines, so this also shows that an object without hide flags set
    // gets no hideFlags part at the end.
    EXPECT_NE(std::find(lines.begin(), lines.end(), "object: " + scene + ":/LevelManager active=1 components=Transform"),
              lines.end());
    // Inactive objects are listed as well. The path starts below the scene name and contains each
    // parent, and the components are joined by commas without spaces.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "object: " + scene + ":/LevelManager/TilePool active=0 components=Transform,BoxCollider hideFlags=61"),
              lines.end());
}

}  // namespace
}  // namespace SceneTest
