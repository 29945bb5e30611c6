/*
 * Turns prefab JSON into a flat list of nodes, builds live objects from that list, and copies live
 * object trees. Loading walks the JSON depth first, queues the field values, and decodes them once
 * the whole list exists, so a field can refer to a later object. Instantiating and cloning also
 * take two passes, first objects and components, then fields, with a LifecycleHold spanning both.
 * Nested prefabs are pasted in with shifted indices, and a per-thread stack of loading addresses
 * catches cycles.
 */
#include "kinet/prefab.h"

#include <algorithm>

#include "json_text.h"
#include "kinet/console.h"
#include "kinet/scene.h"

namespace Kinet {
namespace {

// Addresses being loaded on this thread, outermost first. Being thread-local, it keeps a load of
// the same prefab on another thread from looking like a cycle.
thread_local std::vector<std::string> loadingPrefabs;

// Field values set aside during the tree walk. The component is recorded by indices, not by
// pointer, because both vectors grow during the walk and may move their elements.
struct PendingFields {
    int node;
    std::size_t component;
    nlohmann::json fields;
};

}  // namespace

bool detail::IsPrefabLoading(const std::string& address) {
    return std::find(loadingPrefabs.begin(), loadingPrefabs.end(), address) != loadingPrefabs.end();
}

// Fills in one Prefab. Build has to finish before DecodeFields runs, and paths holds one entry per
// node at the same index, so each push to nodes_ is paired with a push to paths.
struct PrefabBuilder {
    Prefab& prefab;
    std::vector<std::string> paths;  // shown path of each node
    std::vector<PendingFields> pending;

    [[noreturn]] void Fail(const std::string& path, const std::string& message) const {
        throw AssetError(prefab.address_ + ": " + path + ": " + message);
    }

    // Leaves out the root's name so that shown paths match what FindNode accepts: "Body" under the
    // root stays "Body", and "Arm" under that becomes "Body/Arm".
    static std::string ChildPath(const std::string& parentPath, int parent, const std::string& name) {
        return parent == 0 ? name : parentPath + "/" + name;
    }

    // A missing key gives the fallback, while a present key of the wrong JSON type fails with the
    // object's path. The JSON library converts between kinds of number, so 2.7 for an int is
    // accepted as 2.
    template <typename V>
    V Get(const nlohmann::json& j, const char* key, V fallback, const std::string& path, const char* expected) const {
        if (!j.contains(key)) return fallback;
        try {
            return j.at(key).get<V>();
        } catch (const nlohmann::json::exception&) {
            Fail(path, std::string("\"") + key + "\" must be " + expected);
        }
    }

    // Appends the object first and its children after it, so a parent's index is lower than its
    // children's; Instantiate and BuildNested both depend on that order. The outermost call passes
    // parent -1 and depth 1.
    void Build(const nlohmann::json& j, int parent, int depth, const std::string& path) {
        if (!j.is_object()) Fail(path, "an object must be a JSON object");
        if (depth > Prefab::kMaxDepth) Fail(path, "objects nest deeper than " + std::to_string(Prefab::kMaxDepth));
        // Branches off before the key check because a nested prefab accepts a smaller set of keys,
        // which BuildNested tests itself.
        if (j.contains("prefab")) {
            BuildNested(j, parent, depth, path);
            return;
        }
        // Unlisted keys are refused so that a misspelling such as "childern" fails the load
        // instead of being dropped without notice.
        static const char* const keys[] = {"name", "active", "layer", "tag", "hideFlags", "transform", "components", "children"};
        for (const auto& [key, value] : j.items()) {
            if (std::find_if(std::begin(keys), std::end(keys), [&name = key](const char* k) { return name == k; }) == std::end(keys))
                Fail(path, "unknown key \"" + key + "\"");
        }
        Prefab::Node node;
        node.name = Get<std::string>(j, "name", "GameObject", path, "a string");
        const std::string shown = parent < 0 ? node.name : ChildPath(paths[static_cast<std::size_t>(parent)], parent, node.name);
        node.active = Get<bool>(j, "active", true, shown, "a bool");
        node.layer = Get<int>(j, "layer", 0, shown, "an int");
        node.tag = Get<std::string>(j, "tag", "Untagged", shown, "a string");
        node.hideFlags = Get<int>(j, "hideFlags", 0, shown, "an int");
        node.parent = parent;
        node.depth = depth;
        // The index this node gets when it is pushed below. It holds because nothing else is added
        // to nodes_ in between.
        const int index = static_cast<int>(prefab.nodes_.size());
        // The transform goes in first, so its setters run before those of the object's other
        // components.
        if (j.contains("transform")) AddComponent(node, index, "Transform", j["transform"], shown);
        if (j.contains("components")) {
            const auto& components = j["components"];
            if (!components.is_array()) Fail(shown, "\"components\" must be a list");
            for (const auto& c : components) {
                if (!c.is_object() || !c.contains("type") || !c["type"].is_string())
                    Fail(shown, "a component needs {\"type\": \"Name\", \"fields\": {...}}");
                AddComponent(node, index, c["type"].get<std::string>(), c.value("fields", nlohmann::json::object()), shown);
            }
        }
        // The node and its path have to be stored before the children are built, since each child
        // looks up its parent's path by index.
        prefab.nodes_.push_back(std::move(node));
        paths.push_back(shown);
        if (j.contains("children")) {
            const auto& children = j["children"];
            if (!children.is_array()) Fail(shown, "\"children\" must be a list");
            for (const auto& child : children) {
                // This name serves error messages raised before the child's own name has been
                // read. A child that is not an object gets "?" and is rejected at the top of
                // Build.
                const std::string childName = child.is_object() ? child.value("name", std::string("GameObject")) : "?";
                Build(child, index, depth + 1, ChildPath(shown, index, childName));
            }
        }
    }

    // Reserves the component's slot now and queues its fields for DecodeFields. The index is
    // passed separately because Build calls this before the node is in nodes_.
    void AddComponent(Prefab::Node& node, int index, const std::string& typeName, const nlohmann::json& fields,
                      const std::string& path) {
        const SerializedType* type = SerializedTypes::Find(typeName);
        // A registered type with no add function cannot be put on an object, so it gets the same
        // message as an unknown one.
        if (type == nullptr || !type->isComponent || !type->add) Fail(path, "unknown component type \"" + typeName + "\"");
        if (!fields.is_object()) Fail(path, typeName + ": \"fields\" must be an object");
        node.components.push_back(Prefab::ComponentSpec{type, {}, 0});
        pending.push_back(PendingFields{index, node.components.size() - 1, fields});
    }

    // Pastes the nodes of an already loaded prefab into this one. Their fields were decoded by
    // that prefab's own load, so just the overrides in j are new: name and active replace the
    // root's values, and transform becomes an extra component entry.
    void BuildNested(const nlohmann::json& j, int parent, int depth, const std::string& path) {
        if (!j["prefab"].is_string()) Fail(path, "\"prefab\" must be an address");
        const std::string address = j["prefab"].get<std::string>();
        for (const auto& [key, value] : j.items()) {
            if (key != "prefab" && key != "name" && key != "active" && key != "transform")
                Fail(path, "a nested prefab overrides only name, active and transform, not \"" + key + "\"");
        }
        // Tested before LoadCached so the message can show the whole chain: if a nests b and b
        // nests a, it ends in "a -> b -> a".
        if (detail::IsPrefabLoading(address)) {
            std::string chain;
            for (const auto& a : loadingPrefabs) chain += a + " -> ";
            Fail(path, "nesting cycle: " + chain + address);
        }
        std::shared_ptr<Prefab> nested = Assets::LoadCached<Prefab>(address);
        const int offset = static_cast<int>(prefab.nodes_.size());
        for (std::size_t k = 0; k < nested->nodes_.size(); ++k) {
            Prefab::Node node = nested->nodes_[k];
            // A nested root was stored with depth 1, so adding depth - 1 places it at the depth of
            // the reference: used at depth 3, the root lands on 3 and its children on 4.
            node.depth += depth - 1;
            if (node.depth > Prefab::kMaxDepth)
                Fail(path, "objects nest deeper than " + std::to_string(Prefab::kMaxDepth) + " through " + address);
            // With an offset of 5, nested node 2 becomes node 7, and a parent index of 1 becomes
            // 6. The nested root takes the enclosing object as its parent instead.
            node.parent = k == 0 ? parent : node.parent + offset;
            // The decoded setters are closures whose node numbers cannot be rewritten, so the base
            // they count from is moved. Adding rather than assigning lets the shifts of several
            // nesting levels sum up.
            for (auto& c : node.components) c.base += offset;
            std::string shown;
            if (k == 0) {
                node.name = Get<std::string>(j, "name", node.name, path, "a string");
                node.active = Get<bool>(j, "active", node.active, path, "a bool");
                shown = parent < 0 ? node.name : ChildPath(paths[static_cast<std::size_t>(parent)], parent, node.name);
            } else {
                // The parent index is already shifted and the parent comes earlier in the list, so
                // its path is in place.
                shown = ChildPath(paths[static_cast<std::size_t>(node.parent)], node.parent, node.name);
            }
            prefab.nodes_.push_back(std::move(node));
            paths.push_back(shown);
        }
        if (j.contains("transform")) {
            auto& root = prefab.nodes_[static_cast<std::size_t>(offset)];
            // Appended after the nested root's own entries, so its setters run last: an override
            // that gives just localPosition leaves the nested rotation and scale as they were.
            AddComponent(root, offset, "Transform", j["transform"], paths[static_cast<std::size_t>(offset)]);
        }
    }

    // Follows child names down from the root, one slash-separated part at a time. An empty path
    // means the root itself, the lowest index wins among siblings with the same name, and an
    // unmatched part gives -1.
    int FindNode(std::string_view path) const {
        int current = 0;
        std::size_t start = 0;
        while (!path.empty() && start <= path.size()) {
            // On the last part find returns npos, which min cuts to the path's length, so start
            // then passes the end and the loop stops. For "A/B" end is 1 and then 3, while start
            // becomes 2 and then 4.
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string_view part = path.substr(start, end - start);
            int found = -1;
            for (std::size_t i = 0; i < prefab.nodes_.size(); ++i) {
                if (prefab.nodes_[i].parent == current && prefab.nodes_[i].name == part) {
                    found = static_cast<int>(i);
                    break;
                }
            }
            if (found < 0) return -1;
            current = found;
            start = end + 1;
        }
        return current;
    }

    // Matches the exact type or one of its listed bases. Transform is answered without a search
    // because an object has one even when its file lists none.
    bool NodeHas(int index, const SerializedType& type) const {
        if (type.name == "Transform") return true;
        for (const auto& c : prefab.nodes_[static_cast<std::size_t>(index)].components) {
            if (c.type == &type) return true;
            if (std::find(c.type->bases.begin(), c.type->bases.end(), type.name) != c.type->bases.end()) return true;
        }
        return false;
    }

    // Runs after the whole tree is built because findNode and nodeHas search nodes_. Nothing is
    // applied here; each value becomes a setter that Instantiate runs on every new instance.
    void DecodeFields() {
        DecodeContext context;
        context.address = prefab.address_;
        context.findNode = [this](std::string_view path) { return FindNode(path); };
        context.nodeHas = [this](int node, const SerializedType& type) { return NodeHas(node, type); };
        for (auto& p : pending) {
            auto& spec = prefab.nodes_[static_cast<std::size_t>(p.node)].components[p.component];
            const std::string& path = paths[static_cast<std::size_t>(p.node)];
            // The JSON library's default object sorts its keys, so setters are queued
            // alphabetically, not in file order: a camera's farClipPlane is applied before its
            // nearClipPlane.
            for (const auto& [name, value] : p.fields.items()) {
                const FieldInfo* field = spec.type->Field(name);
                if (field == nullptr) Fail(path, spec.type->name + " has no field \"" + name + "\"");
                try {
                    spec.setters.push_back(field->decode(value, context));
                } catch (const FieldError& e) {
                    Fail(path, spec.type->name + "." + name + " " + e.what());
                }
            }
        }
    }
};

// Each call reads and decodes the file anew; sharing one Prefab per address is left to
// Assets::LoadCached.
std::shared_ptr<Prefab> Prefab::Load(const std::string& address) {
    if (detail::IsPrefabLoading(address)) throw AssetError(address + ": nesting cycle");
    loadingPrefabs.push_back(address);
    // Pops on exceptions too. An address left behind by a failed load would make the next attempt
    // on this thread report a cycle.
    struct Pop {
        ~Pop() { loadingPrefabs.pop_back(); }
    } pop;
    const nlohmann::json j = detail::ParseAssetJson(address);
    auto prefab = std::make_shared<Prefab>();
    prefab->address_ = address;
    PrefabBuilder builder{*prefab, {}, {}};
    builder.Build(j, -1, 1, j.is_object() ? j.value("name", std::string("GameObject")) : std::string("?"));
    builder.DecodeFields();
    return prefab;
}

// Creates all objects and components before setting any field, since a setter may refer to any
// node by index. An empty prefab gives null, and a destroyed parent counts as no parent.
GameObject* Prefab::Instantiate(Transform* parent, bool worldPositionStays) const {
    if (nodes_.empty()) return nullptr;
    if (parent != nullptr && parent->IsDestroyed()) parent = nullptr;
    // Opened before the first object is made and released after the last field is set, so it
    // covers the whole half-built state.
    detail::LifecycleHold hold;
    std::vector<GameObject*> objects(nodes_.size(), nullptr);
    std::vector<std::vector<Component*>> made(nodes_.size());
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const Node& node = nodes_[i];
        Transform* under = node.parent < 0 ? parent : objects[static_cast<std::size_t>(node.parent)]->transform();
        GameObject* object = GameObject::Create(node.name, under);
        hold.Add(object);
        objects[i] = object;
        object->SetActive(node.active);
        object->SetLayer(node.layer);
        if (node.tag != "Untagged") object->SetTag(node.tag);
        object->hideFlags = node.hideFlags;
        made[i].reserve(node.components.size());
        // A null result is stored as well, which keeps made[i][k] lined up with components[k]; the
        // second pass skips it.
        for (const auto& spec : node.components) made[i].push_back(spec.type->add(object));
    }
    for (std::size_t i = 0; i < nodes_.size(); ++i) {
        const auto& specs = nodes_[i].components;
        for (std::size_t k = 0; k < specs.size(); ++k) {
            Component* component = made[i][k];
            if (component == nullptr) continue;
            void* view = specs[k].type->view(component);
            // The base turns a setter's own node number into a place in objects: with base 5, node
            // 2 is objects[7].
            const InstanceContext context{&objects, specs[k].base};
            for (const auto& set : specs[k].setters) set(view, context);
        }
    }
    GameObject* root = objects[0];
    // Takes the prefab's local pose as a world pose. With an unrotated, unscaled parent at x = 10
    // and a root at x = 2, the root ends up at world x 2, local x -8. Scale is left alone.
    if (worldPositionStays && parent != nullptr) {
        Transform* t = root->transform();
        const glm::vec3 position = t->LocalPosition();
        const glm::quat rotation = t->LocalRotation();
        t->SetPositionAndRotation(position, rotation);
    }
    hold.Release();
    return root;
}

// ------------------------------------------------------------------ live copies

namespace {

// First pass of a live copy: creates the objects, records each source and its copy in map, and
// queues component pairs. Fields wait for CloneLive because they may refer to objects not copied
// yet.
GameObject* CloneTree(const GameObject* source, Transform* parent, detail::LifecycleHold& hold, CloneMap& map,
                      std::vector<std::pair<Component*, Component*>>& pairs) {
    GameObject* copy = GameObject::Create(source->Name(), parent);
    hold.Add(copy);
    map.map[source] = copy;
    map.map[source->transform()] = copy->transform();
    copy->SetActive(source->ActiveSelf());
    copy->SetLayer(source->Layer());
    copy->SetTag(source->Tag());
    copy->hideFlags = source->hideFlags;
    Transform* t = copy->transform();
    t->SetLocalPosition(source->transform()->LocalPosition());
    t->SetLocalRotation(source->transform()->LocalRotation());
    t->SetLocalScale(source->transform()->LocalScale());
    for (Component* c : source->Components()) {
        // The copy was created with a transform, which is filled in and mapped above.
        if (c == source->transform()) continue;
        const SerializedType* type = SerializedTypes::Of(*c);
        if (type == nullptr || !type->add) {
            Debug::LogWarning("Instantiate: " + TypeRegistry::NameOf(*c) + " on " + source->Name() +
                              " is not a registered component; the copy leaves it out");
            continue;
        }
        Component* made = type->add(copy);
        if (made == nullptr) continue;
        map.map[c] = made;
        pairs.emplace_back(c, made);
    }
    const Transform* st = source->transform();
    for (int i = 0; i < st->ChildCount(); ++i) {
        const GameObject* child = st->GetChild(i)->gameObject();
        // A destroyed child can still be listed under its parent, so it is left out here.
        if (child->IsDestroyed()) continue;
        CloneTree(child, t, hold, map, pairs);
    }
    return copy;
}

// Runs both passes of a live copy. The caller supplies the map so it can look up afterwards which
// copy belongs to which original.
GameObject* CloneLive(const GameObject* original, Transform* parent, bool worldPositionStays, CloneMap& map) {
    if (!IsAlive(original)) {
        Debug::LogError("Instantiate: the object to copy is null or destroyed");
        return nullptr;
    }
    if (parent != nullptr && parent->IsDestroyed()) parent = nullptr;
    detail::LifecycleHold hold;
    std::vector<std::pair<Component*, Component*>> pairs;
    GameObject* root = CloneTree(original, parent, hold, map, pairs);
    // CloneTree has already copied the local pose; this replaces position and rotation with the
    // original's world values, while the scale stays local.
    if (worldPositionStays) {
        root->transform()->SetPositionAndRotation(original->transform()->Position(), original->transform()->Rotation());
    }
    for (auto& [from, to] : pairs) {
        // Not null here, since CloneTree queues a pair only after finding the source component's
        // type.
        const SerializedType* type = SerializedTypes::Of(*from);
        void* src = type->view(from);
        void* dst = type->view(to);
        // The map lets a field that refers to something inside the copied tree point at the copy
        // instead of the original.
        for (const auto& field : type->fields) field.copy(src, dst, map);
    }
    hold.Release();
    return root;
}

}  // namespace

GameObject* Object::Instantiate(const GameObject* original, Transform* parent, bool worldPositionStays) {
    CloneMap map;
    return CloneLive(original, parent, worldPositionStays, map);
}

GameObject* Object::Instantiate(const Prefab& prefab, Transform* parent, bool worldPositionStays) {
    return prefab.Instantiate(parent, worldPositionStays);
}

GameObject* Object::Instantiate(const Template& original, Transform* parent, bool worldPositionStays) {
    // A live object takes precedence over the template's prefab address.
    if (original.object != nullptr) return Instantiate(static_cast<const GameObject*>(original.object), parent, worldPositionStays);
    auto prefab = original.GetPrefab();
    if (!prefab) {
        if (original.address.empty()) Debug::LogError("Instantiate: the template is not set");
        return nullptr;
    }
    return prefab->Instantiate(parent, worldPositionStays);
}

Component* Object::Instantiate(const Component* original, Transform* parent, bool worldPositionStays) {
    if (!IsAlive(original) || original->gameObject() == nullptr) {
        Debug::LogError("Instantiate: the component to copy is null or destroyed");
        return nullptr;
    }
    CloneMap map;
    // The component's whole object is copied, children included, and the map then yields the
    // counterpart of the one asked for.
    if (CloneLive(original->gameObject(), parent, worldPositionStays, map) == nullptr) return nullptr;
    return static_cast<Component*>(map.Find(original));
}

// ------------------------------------------------------------------ instances by address

AssetHandle<GameObject*> Assets::InstantiateAsync(std::string_view address, Transform* parent) {
    // Loading and instantiating both finish before this returns, so the handle is already
    // succeeded or failed, and a load exception becomes a failed handle.
    const std::string name(address);
    std::shared_ptr<Prefab> prefab;
    try {
        prefab = Assets::LoadCached<Prefab>(address);
    } catch (const std::exception& e) {
        detail::LogAssetError(e.what());
        return AssetHandle<GameObject*>::Failed(name, e.what());
    }
    GameObject* root = prefab->Instantiate(parent, false);
    if (root == nullptr) return AssetHandle<GameObject*>::Failed(name, name + ": the prefab holds no object");
    // The release callback keeps a Ref, not the raw pointer, so an instance destroyed earlier by
    // other code is noticed and skipped.
    Ref<GameObject> instance(root);
    return AssetHandle<GameObject*>::Succeeded(name, root, [instance] {
        if (GameObject* object = instance.Get()) Object::Destroy(object);
    });
}

bool Assets::ReleaseInstance(AssetHandle<GameObject*>& handle) {
    if (!handle.IsValid()) {
        Debug::LogError("Assets: ReleaseInstance with a handle that is not valid");
        return false;
    }
    handle.Release();
    return true;
}

// ------------------------------------------------------------------ hierarchy dump

std::vector<std::string> HierarchyLines() {
    std::vector<std::string> lines;
    std::vector<int> order;
    for (int i = 0; i < SceneManager::SceneCount(); ++i) order.push_back(SceneManager::GetSceneAt(i).handle);
    std::vector<Transform*> all = Object::FindObjectsOfType<Transform>(true);
    // Adds scenes that appear on objects but not in the manager's list, so their objects are
    // dumped too, after the listed scenes.
    for (Transform* t : all) {
        const int scene = t->gameObject()->GetScene().handle;
        if (std::find(order.begin(), order.end(), scene) == order.end()) order.push_back(scene);
    }
    // Needs std::function because the lambda calls itself by name. It writes the parent's line
    // before its children's, for example "object: Main:/Root/Arm active=1 components=Transform".
    std::function<void(const GameObject*, const std::string&, const std::string&)> visit =
        [&](const GameObject* o, const std::string& scene, const std::string& parentPath) {
            const std::string path = parentPath + "/" + o->Name();
            std::string types;
            for (Component* c : o->Components()) {
                if (!types.empty()) types += ",";
                types += serial::ComponentTypeName(*c);
            }
            std::string line = "object: " + scene + ":" + path + " active=" + (o->ActiveSelf() ? "1" : "0") +
                               " components=" + types;
            if (o->hideFlags != 0) line += " hideFlags=" + std::to_string(o->hideFlags);
            lines.push_back(std::move(line));
            const Transform* t = o->transform();
            for (int i = 0; i < t->ChildCount(); ++i) {
                const GameObject* child = t->GetChild(i)->gameObject();
                if (!child->IsDestroyed()) visit(child, scene, path);
            }
        };
    for (int handle : order) {
        const Scene scene{handle};
        const std::string name = scene.Name();
        for (Transform* t : all) {
            // Starts from root objects alone; the rest are reached by recursion, and starting from
            // them as well would repeat their lines.
            if (t->Parent() == nullptr && t->gameObject()->GetScene().handle == handle) visit(t->gameObject(), name, "");
        }
    }
    return lines;
}

}  // namespace Kinet
