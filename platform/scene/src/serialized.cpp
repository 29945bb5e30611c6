/*
 * Keeps the process-wide table of serialized types and uses it to turn fields, references and
 * events into JSON and back. Edit and AddMethod fill the table, and lookups by name, C++ type or
 * method succeed only for what has been registered by then. Decoding has two stages: the codec
 * pieces check the JSON against a DecodeContext and yield values, node indexes or call specs, and
 * live objects are touched only afterwards. Encoding goes the other way and writes object
 * references as paths below the context's root.
 */
#include "kinet/serialized.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "json_text.h"
#include "kinet/console.h"
#include "kinet/prefab.h"

namespace Kinet {
namespace {

// The vector owns the types and both lookup maps hold raw pointers to them. Each type sits behind
// a unique_ptr, so its address survives growth of the vector. Methods are keyed by type_index
// alone, so they can be added before or after the type itself.
struct Registry {
    std::vector<std::unique_ptr<SerializedType>> types;  // registration order
    std::unordered_map<std::type_index, SerializedType*> byType;
    std::map<std::string, SerializedType*, std::less<>> byName;
    std::unordered_map<std::type_index, std::map<std::string, std::function<void(Component*)>, std::less<>>> methods;
};

// Created on first use, so static initializers in other translation units can register in whatever
// order they run. It is never deleted, which keeps pointers handed out earlier valid during
// program exit.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

// Shortens a value for error messages: 40 bytes stay whole, while 41 become the first 37 plus
// three dots.
std::string shortJson(const nlohmann::json& value) {
    std::string text = value.dump();
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

}  // namespace

// The name must match exactly. ApplyFields turns a null result into its unknown-field error.
const FieldInfo* SerializedType::Field(std::string_view field) const {
    for (const auto& f : fields) {
        if (f.name == field) return &f;
    }
    return nullptr;
}

const SerializedType* SerializedTypes::Find(std::string_view name) {
    auto& r = registry();
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

const SerializedType* SerializedTypes::Find(std::type_index type) {
    auto& r = registry();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

// For a polymorphic object typeid gives the most derived class, so an unregistered subclass yields
// null even when its base is registered.
const SerializedType* SerializedTypes::Of(const Component& component) {
    return Find(std::type_index(typeid(component)));
}

// The type's own methods win over those of its bases, which are tried in listed order. Bases are
// not followed further, so a method two levels up is found only if that ancestor is listed too.
// The pointer leads into the registry.
const std::function<void(Component*)>* SerializedTypes::FindMethod(const SerializedType& type,
                                                                   std::string_view method) {
    auto& r = registry();
    auto lookIn = [&](const SerializedType* t) -> const std::function<void(Component*)>* {
        if (t == nullptr) return nullptr;
        auto it = r.methods.find(t->type);
        if (it == r.methods.end()) return nullptr;
        auto m = it->second.find(method);
        return m == it->second.end() ? nullptr : &m->second;
    };
    if (auto* found = lookIn(&type)) return found;
    for (const auto& base : type.bases) {
        if (auto* found = lookIn(Find(base))) return found;
    }
    return nullptr;
}

// Finds or creates. For a type already registered, the name and isComponent arguments are ignored
// and the existing entry comes back for further editing.
SerializedType& SerializedTypes::Edit(std::type_index type, std::string name, bool isComponent) {
    auto& r = registry();
    if (auto it = r.byType.find(type); it != r.byType.end()) return *it->second;
    // Asset files refer to types by name, so one name must not lead to two classes.
    if (auto it = r.byName.find(name); it != r.byName.end()) {
        throw std::logic_error("serialized type name \"" + name + "\" is taken by another class");
    }
    auto made = std::make_unique<SerializedType>();
    made->name = name;
    made->type = type;
    made->isComponent = isComponent;
    SerializedType* raw = made.get();
    r.types.push_back(std::move(made));
    r.byType[type] = raw;
    r.byName[name] = raw;
    return *raw;
}

// Adding the same name to a type again replaces the function. Events that already copied the old
// one keep calling it.
void SerializedTypes::AddMethod(std::type_index type, std::string name, std::function<void(Component*)> call) {
    registry().methods[type][std::move(name)] = std::move(call);
}

std::vector<const SerializedType*> SerializedTypes::All() {
    std::vector<const SerializedType*> all;
    for (const auto& t : registry().types) all.push_back(t.get());
    return all;
}

// ------------------------------------------------------------------ events

void PersistentEvent::Invoke() const {
    // Copy: a handler may change the list.
    const std::vector<Call> calls = calls_;
    // Because of the copy, listeners added or removed by a handler take effect from the next
    // Invoke.
    for (const auto& call : calls) {
        Component* target = call.target.Get();
        // Checked when the call's turn comes, since an earlier handler may have ended the target's
        // life. BindCall leaves invoke empty when it can't resolve the method.
        if (target == nullptr || !call.invoke) continue;
        try {
            call.invoke(target);
        } catch (const std::exception& e) {
            // One failing handler must not keep the later ones from running.
            Debug::LogException(e);
        }
    }
}

// Resolves the method against the target's runtime type and stores a copy of the function, so
// Invoke needs no lookup. On failure it logs, returns false and leaves the list unchanged.
bool PersistentEvent::AddPersistentListener(Component* target, std::string_view method) {
    const SerializedType* type = target ? SerializedTypes::Of(*target) : nullptr;
    const auto* fn = type ? SerializedTypes::FindMethod(*type, method) : nullptr;
    if (fn == nullptr) {
        Debug::LogError("PersistentEvent: no method \"" + std::string(method) + "\" on " +
                        (target ? TypeRegistry::NameOf(*target) : std::string("a null target")));
        return false;
    }
    calls_.push_back(Call{Ref<Component>(target), std::string(method), *fn});
    return true;
}

std::shared_ptr<Prefab> Template::GetPrefab() const {
    if (object != nullptr || address.empty()) return nullptr;
    // DecodeTemplate leaves the prefab unset when it was still loading, and this is where it gets
    // loaded. A failed load also leaves it unset, so the next call tries again and logs again.
    if (!prefab) {
        try {
            prefab = Assets::LoadCached<Prefab>(address);
        } catch (const std::exception& e) {
            Debug::LogError(std::string("Assets: ") + e.what());
        }
    }
    return prefab;
}

// ------------------------------------------------------------------ codec pieces

namespace serial {

// Throws on every path. Callers depend on that and use the value right after the call without a
// further check.
void Fail(const std::string& expected, const nlohmann::json& value) {
    throw FieldError("expects " + expected + ", not " + shortJson(value));
}

// Both limits are inclusive. A single non-number rejects the whole array, and the message quotes
// the array rather than the element.
std::vector<float> Numbers(const nlohmann::json& value, std::size_t min, std::size_t max, const std::string& expected) {
    if (!value.is_array() || value.size() < min || value.size() > max) Fail(expected, value);
    std::vector<float> out;
    for (const auto& n : value) {
        if (!n.is_number()) Fail(expected, value);
        out.push_back(n.get<float>());
    }
    return out;
}

// A null typeName asks for a plain path. Otherwise "Body/Arm#Light" looks up the node at
// "Body/Arm" and stores "Light" in typeName.
int DecodeNode(const nlohmann::json& value, DecodeContext& context, std::string* typeName) {
    if (!value.is_string()) Fail(typeName ? "a component reference (\"Path#Type\")" : "an object path", value);
    if (!context.findNode) throw FieldError("holds an object reference, but this asset has no objects");
    std::string text = value.get<std::string>();
    std::string path = text;
    // The split is at the first '#', so a path can't contain one. Without a '#', typeName keeps
    // what the caller put in it, and that name is checked below.
    if (const auto hash = text.find('#'); hash != std::string::npos) {
        if (typeName == nullptr) throw FieldError("expects an object path, not \"" + text + "\"");
        path = text.substr(0, hash);
        *typeName = text.substr(hash + 1);
    }
    const int node = context.findNode(path);
    if (node < 0) throw FieldError("refers to \"" + text + "\", but no object is at \"" + path + "\"");
    if (typeName != nullptr) {
        const SerializedType* type = SerializedTypes::Find(*typeName);
        // Must come before nodeHas, which takes the type by reference.
        if (type == nullptr || !type->isComponent) throw FieldError("refers to unknown component type \"" + *typeName + "\"");
        if (!context.nodeHas(node, *type))
            throw FieldError("refers to \"" + text + "\", but \"" + path + "\" has no " + *typeName);
    }
    return node;
}

// Names are gathered from the object upwards and then joined in reverse. The root's name is left
// out: Arm under Body under the root gives "Body/Arm", and the root itself gives an empty path.
std::string PathOf(const GameObject* object, const EncodeContext& context) {
    std::vector<std::string> parts;
    for (const GameObject* o = object; o != nullptr && o != context.root; o = o->ParentObject()) parts.push_back(o->Name());
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty()) path += "/";
        path += *it;
    }
    return path;
}

// Null covers a null object, an unregistered type name and a type without a find function.
Component* FindComponent(GameObject* object, const std::string& typeName) {
    if (object == nullptr) return nullptr;
    const SerializedType* type = SerializedTypes::Find(typeName);
    return type && type->find ? type->find(object) : nullptr;
}

std::string ComponentTypeName(const Component& component) {
    if (const SerializedType* type = SerializedTypes::Of(component)) return type->name;
    return TypeRegistry::NameOf(component);
}

AnimationCurve DecodeCurve(const nlohmann::json& value) {
    const std::string expected = "an AnimationCurve ([[time, value], ...] or [[time, value, in, out], ...])";
    if (!value.is_array()) Fail(expected, value);
    std::vector<Keyframe> keys;
    for (const auto& key : value) {
        auto n = Numbers(key, 2, 4, expected);
        // Numbers accepts two to four entries, so three has to be refused here: [0, 1, 2] would
        // give one tangent without the other.
        if (n.size() == 3) Fail(expected, value);
        keys.push_back(n.size() == 4 ? Keyframe(n[0], n[1], n[2], n[3]) : Keyframe(n[0], n[1]));
    }
    return AnimationCurve(std::move(keys));
}

nlohmann::json EncodeCurve(const AnimationCurve& curve) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& k : curve.keys()) {
        // The short form is used only when both tangents are exactly zero. One non-zero tangent
        // writes both, since DecodeCurve takes no three-number key.
        if (k.inTangent == 0.0f && k.outTangent == 0.0f) {
            a.push_back({k.time, k.value});
        } else {
            a.push_back({k.time, k.value, k.inTangent, k.outTangent});
        }
    }
    return a;
}

// Null gives an empty template, a ".prefab" text gives an address, and other text is taken as an
// object path. Only the last case writes *node, so the caller must set it beforehand to tell them
// apart.
Template DecodeTemplate(const nlohmann::json& value, DecodeContext& context, int* node) {
    Template t;
    if (value.is_null()) return t;
    if (!value.is_string()) Fail("a template (a \".prefab\" address or an object path)", value);
    const std::string text = value.get<std::string>();
    if (text.ends_with(".prefab")) {
        t.address = text;
        // A prefab that is loading (an asset that is its own template) is loaded on first use.
        if (!detail::IsPrefabLoading(text)) {
            try {
                t.prefab = Assets::LoadCached<Prefab>(text);
            } catch (const AssetError& e) {
                // Rethrown as a FieldError so that ApplyFields can put the field's name in front.
                throw FieldError(e.what());
            }
        }
        return t;
    }
    *node = DecodeNode(value, context, nullptr);
    return t;
}

// An unknown type or method leaves invoke empty but keeps the method name, so Invoke skips the
// call while EncodeEvent can still write it.
PersistentEvent::Call BindCall(Component* target, const std::string& typeName, const std::string& method) {
    PersistentEvent::Call call{Ref<Component>(target), method, {}};
    if (const SerializedType* type = SerializedTypes::Find(typeName)) {
        if (const auto* fn = SerializedTypes::FindMethod(*type, method)) call.invoke = *fn;
    }
    return call;
}

std::vector<EventCallSpec> DecodeEvent(const nlohmann::json& value, DecodeContext& context) {
    const std::string expected = "a persistent event ([{\"target\": \"Path#Type\", \"method\": \"Name\"}, ...])";
    if (!value.is_array()) Fail(expected, value);
    std::vector<EventCallSpec> specs;
    for (const auto& call : value) {
        if (!call.is_object() || !call.contains("target") || !call.contains("method") || !call["method"].is_string())
            Fail(expected, value);
        const auto& target = call["target"];
        // The '#' is demanded here because DecodeNode would accept a text without one and leave
        // typeName empty.
        if (!target.is_string() || target.get<std::string>().find('#') == std::string::npos) Fail(expected, value);
        std::string typeName;
        const int node = DecodeNode(target, context, &typeName);
        const std::string method = call["method"].get<std::string>();
        const SerializedType* type = SerializedTypes::Find(typeName);
        // Dereferencing type is fine: DecodeNode has already thrown for an unregistered name.
        if (SerializedTypes::FindMethod(*type, method) == nullptr)
            throw FieldError("calls " + typeName + "." + method + ", which is not a registered method");
        specs.push_back(EventCallSpec{node, typeName, method});
    }
    return specs;
}

nlohmann::json EncodeEvent(const PersistentEvent& event, const EncodeContext& context) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& call : event.Calls()) {
        Component* target = call.target.Get();
        // Calls whose target is gone are dropped, so the written list can be shorter than the one
        // in memory.
        if (target == nullptr) continue;
        a.push_back({{"target", PathOf(target->gameObject(), context) + "#" + ComponentTypeName(*target)},
                     {"method", call.method}});
    }
    return a;
}

// Targets found in the clone map switch to their copies, and the rest keep pointing at the
// original. The stored function needs no change because it receives the target as an argument.
void RemapEvent(PersistentEvent& event, const CloneMap& map) {
    for (auto& call : event.MutableCalls()) {
        if (auto* copy = map.Find(call.target.Get())) call.target = Ref<Component>(static_cast<Component*>(copy));
    }
}

// Count must not exceed four, the length of the name tables. With count 3, "z" sets values[2];
// with count 2 it matches nothing and returns false.
bool AnimateFloats(float* values, int count, std::string_view channel, float value, bool color) {
    static const char* const xyzw[] = {"x", "y", "z", "w"};
    static const char* const rgba[] = {"r", "g", "b", "a"};
    for (int i = 0; i < count; ++i) {
        if (channel == (color ? rgba[i] : xyzw[i])) {
            values[i] = value;
            return true;
        }
    }
    return false;
}

std::string AddressOfAsset(const void* asset) { return detail::FindTypedAssetAddress(asset); }

}  // namespace serial

// ------------------------------------------------------------------ data assets

void ApplyFields(const SerializedType& type, void* object, const nlohmann::json& fields, const std::string& address) {
    if (!fields.is_object()) throw FieldError(address + ": \"fields\" must be an object");
    // No findNode is set, so a field that refers to an object fails in DecodeNode: a data asset
    // has no objects.
    DecodeContext context;
    context.address = address;
    InstanceContext none;
    std::vector<serial::Setter> setters;
    for (const auto& [name, value] : fields.items()) {
        const FieldInfo* field = type.Field(name);
        if (field == nullptr) throw FieldError(address + ": " + type.name + " has no field \"" + name + "\"");
        try {
            setters.push_back(field->decode(value, context));
        } catch (const FieldError& e) {
            // Codec messages start with a verb, so the result reads like "a.json: Type.speed
            // expects ...".
            throw FieldError(address + ": " + type.name + "." + name + " " + e.what());
        }
    }
    // Setters run only after every field has decoded, so a bad field leaves the object unchanged.
    for (const auto& set : setters) set(object, none);
}

nlohmann::json EncodeFields(const SerializedType& type, const void* object, const EncodeContext& context) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& f : type.fields) out[f.name] = f.encode(object, context);
    return out;
}

namespace detail {

std::shared_ptr<void> LoadDataAsset(const std::string& address, std::type_index type) {
    const nlohmann::json j = ParseAssetJson(address);
    const SerializedType* expected = SerializedTypes::Find(type);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
        throw AssetError(address + ": a data asset needs {\"type\": \"Name\", \"fields\": {...}}");
    const std::string name = j["type"].get<std::string>();
    const SerializedType* actual = SerializedTypes::Find(name);
    if (actual == nullptr || actual->isComponent || !actual->make) throw AssetError(address + ": unknown data asset type \"" + name + "\"");
    // The types must be identical; a type derived from the requested one is refused as well.
    if (expected == nullptr || actual != expected)
        throw AssetError(address + ": holds a " + name + ", not a " + (expected ? expected->name : std::string("registered type")));
    auto object = actual->make();
    // A missing "fields" counts as an empty object and leaves the values that make produced.
    ApplyFields(*actual, object.get(), j.value("fields", nlohmann::json::object()), address);
    return object;
}

}  // namespace detail
}  // namespace Kinet
