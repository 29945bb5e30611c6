#pragma once
// Serialized fields and methods, in place of run-time reflection. Each class registers its
// fields beside its type, from its library's registration function:
//   Serialized<UIMain>().Base<UIWindow>().Field("CoinText", &UIMain::CoinText);
//   Methods<UIMain>().Add("ClickPlayButton", &UIMain::ClickPlayButton);
// A registered component can be made by prefab assets and copied by Object::Instantiate; a
// registered plain class is a data asset (".asset": {"type": "EffectProfile", "fields": {...}}).
//
// Field kinds and their JSON: bool, int (integer), float (number), string, enum (integer),
// vec2/3/4 ([x, y, ...]), Color ([r, g, b] or [r, g, b, a]), Ease (integer), AnimationCurve
// ([[time, value], [time, value, inTangent, outTangent], ...]), lists (arrays of an element
// kind), object references ("Path/To/Child", "" for the asset's root, null for none),
// component references ("Path/To/Child#Type"), asset references (an address), templates (a
// ".prefab" address, or the path of an object of the same asset) and persistent events
// ([{"target": "Path#Type", "method": "ClickPlayButton"}, ...]). Main thread.
#include <functional>
#include <glm/glm.hpp>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "kinet/animation_curve.h"
#include "kinet/assets.h"
#include "kinet/color.h"
#include "kinet/ease.h"
#include "kinet/objects.h"
#include "kinet/type_registry.h"

namespace Kinet {

class Prefab;
struct SerializedType;

// A field value that does not fit its field (the loader adds file and object path).
class FieldError : public AssetError {
public:
    using AssetError::AssetError;
};

// Resolves references while an asset is decoded.
struct DecodeContext {
    std::string address;  // the asset being decoded
    // The node at a path relative to the asset's root ("" is the root); -1 when absent.
    // Empty for assets without objects (data assets, controllers).
    std::function<int(std::string_view path)> findNode;
    // Whether the node carries a component of the named registered type.
    std::function<bool(int node, const SerializedType& type)> nodeHas;
};

// The objects of one instance, by node index.
struct InstanceContext {
    const std::vector<GameObject*>* objects = nullptr;
    int base = 0;  // the index of the decoding asset's first node in `objects`
    GameObject* At(int node) const {
        if (objects == nullptr || node < 0) return nullptr;
        const auto index = static_cast<std::size_t>(base + node);
        return index < objects->size() ? (*objects)[index] : nullptr;
    }
};

// Original → copy, for the objects and components of one Instantiate.
struct CloneMap {
    std::unordered_map<const Object*, Object*> map;
    Object* Find(const Object* original) const {
        auto it = map.find(original);
        return it == map.end() ? nullptr : it->second;
    }
};

// The root an encoded reference is written against.
struct EncodeContext {
    const GameObject* root = nullptr;
};

// A template: a prefab asset or an object of the same asset (5.107's hidden cells).
struct Template {
    std::string address;             // the prefab's address, when it is an asset
    mutable std::shared_ptr<Prefab> prefab;  // loaded on first use when the asset was still loading
    GameObject* object = nullptr;
    bool IsSet() const { return object != nullptr || !address.empty(); }
    // The prefab (loads it on first use); null for an object template.
    std::shared_ptr<Prefab> GetPrefab() const;
};

// Handlers bound by assets: each call names a target component and a registered method.
class PersistentEvent {
public:
    struct Call {
        Ref<Component> target;
        std::string method;
        std::function<void(Component*)> invoke;
    };
    // Calls each persistent handler whose target is alive, in order.
    void Invoke() const;
    int GetPersistentEventCount() const { return static_cast<int>(calls_.size()); }
    // False (with an error line) when the target's type has no such method.
    bool AddPersistentListener(Component* target, std::string_view method);
    const std::vector<Call>& Calls() const { return calls_; }
    std::vector<Call>& MutableCalls() { return calls_; }

private:
    std::vector<Call> calls_;
};

// One registered field: decoding, encoding, copying with remapping and animation.
struct FieldInfo {
    std::string name;
    std::string kind;  // "bool", "int", "float", ..., "list of float"
    // Turns a JSON value into a setter for an instance; throws FieldError.
    std::function<std::function<void(void* object, const InstanceContext&)>(const nlohmann::json&,
                                                                             DecodeContext&)>
        decode;
    std::function<nlohmann::json(const void* object, const EncodeContext&)> encode;
    std::function<void(const void* from, void* to, const CloneMap&)> copy;
    // Sets one animatable channel ("" for the whole value, or "x", "y", "z", "w", "r", "g",
    // "b", "a"); null when the kind does not animate.
    std::function<bool(void* object, std::string_view channel, float value)> animate;
};

// A registered class: its fields, how to make it and how to see a component as it.
struct SerializedType {
    std::string name;
    std::type_index type = std::type_index(typeid(void));
    bool isComponent = false;
    std::vector<std::string> bases;  // registered base classes, nearest first
    std::vector<FieldInfo> fields;
    // Components: adds one to an object (the Transform: the object's own) and finds one.
    std::function<Component*(GameObject*)> add;
    std::function<Component*(const GameObject*)> find;
    std::function<void*(Component*)> view;  // the component as a pointer to this class
    // Data classes.
    std::function<std::shared_ptr<void>()> make;

    const FieldInfo* Field(std::string_view field) const;
};

class SerializedTypes {
public:
    static const SerializedType* Find(std::string_view name);
    static const SerializedType* Find(std::type_index type);
    // The registered type of a component's dynamic class (null when unregistered).
    static const SerializedType* Of(const Component& component);
    // A method registered for the type or one of its registered bases.
    static const std::function<void(Component*)>* FindMethod(const SerializedType& type,
                                                            std::string_view method);
    static SerializedType& Edit(std::type_index type, std::string name, bool isComponent);
    static void AddMethod(std::type_index type, std::string name, std::function<void(Component*)> call);
    static std::vector<const SerializedType*> All();
};

// ------------------------------------------------------------------ value codecs

namespace serial {

template <typename T>
struct IsVector : std::false_type {};
template <typename E>
struct IsVector<std::vector<E>> : std::true_type {
    using Element = E;
};
template <typename T>
struct IsSharedPtr : std::false_type {};
template <typename A>
struct IsSharedPtr<std::shared_ptr<A>> : std::true_type {
    using Element = A;
};
template <typename T>
struct IsRef : std::false_type {};
template <typename A>
struct IsRef<Ref<A>> : std::true_type {
    using Element = A;
};

using Setter = std::function<void(void*, const InstanceContext&)>;

// Pieces shared by the codecs (serialized.cpp).
[[noreturn]] void Fail(const std::string& expected, const nlohmann::json& value);
int DecodeNode(const nlohmann::json& value, DecodeContext& context, std::string* typeName);
std::string PathOf(const GameObject* object, const EncodeContext& context);
Component* FindComponent(GameObject* object, const std::string& typeName);
std::string ComponentTypeName(const Component& component);
std::vector<float> Numbers(const nlohmann::json& value, std::size_t min, std::size_t max,
                           const std::string& expected);
AnimationCurve DecodeCurve(const nlohmann::json& value);
nlohmann::json EncodeCurve(const AnimationCurve& curve);
Template DecodeTemplate(const nlohmann::json& value, DecodeContext& context, int* node);
PersistentEvent::Call BindCall(Component* target, const std::string& typeName, const std::string& method);
struct EventCallSpec {
    int node;
    std::string typeName;
    std::string method;
};
std::vector<EventCallSpec> DecodeEvent(const nlohmann::json& value, DecodeContext& context);
nlohmann::json EncodeEvent(const PersistentEvent& event, const EncodeContext& context);
void RemapEvent(PersistentEvent& event, const CloneMap& map);
bool AnimateFloats(float* values, int count, std::string_view channel, float value, bool color);

// Codec<V>: Kind(), Decode → a maker of V for an instance, Encode, Remap (copies).
template <typename V, typename Enable = void>
struct Codec;

template <typename V>
struct Plain {
    static void Remap(V&, const CloneMap&) {}
};

template <>
struct Codec<bool> : Plain<bool> {
    static std::string Kind() { return "bool"; }
    static std::function<bool(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_boolean()) Fail("a bool", j);
        bool v = j.get<bool>();
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const bool& v, const EncodeContext&) { return v; }
    static bool Animate(bool& v, std::string_view channel, float value) {
        if (!channel.empty()) return false;
        v = value > 0.5f;
        return true;
    }
};

template <>
struct Codec<int> : Plain<int> {
    static std::string Kind() { return "int"; }
    static std::function<int(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_number_integer() || j.get<long long>() < INT32_MIN || j.get<long long>() > INT32_MAX)
            Fail("an int", j);
        int v = j.get<int>();
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const int& v, const EncodeContext&) { return v; }
    static bool Animate(int& v, std::string_view channel, float value) {
        if (!channel.empty()) return false;
        v = static_cast<int>(std::lround(value));
        return true;
    }
};

template <>
struct Codec<float> : Plain<float> {
    static std::string Kind() { return "float"; }
    static std::function<float(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_number()) Fail("a float", j);
        float v = j.get<float>();
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const float& v, const EncodeContext&) { return v; }
    static bool Animate(float& v, std::string_view channel, float value) {
        if (!channel.empty()) return false;
        v = value;
        return true;
    }
};

template <>
struct Codec<std::string> : Plain<std::string> {
    static std::string Kind() { return "string"; }
    static std::function<std::string(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_string()) Fail("a string", j);
        std::string v = j.get<std::string>();
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const std::string& v, const EncodeContext&) { return v; }
};

template <>
struct Codec<Ease> : Plain<Ease> {
    static std::string Kind() { return "Ease"; }
    static std::function<Ease(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_number_integer() || j.get<long long>() < 0 || j.get<long long>() > 35) Fail("an Ease (0 to 35)", j);
        Ease v = static_cast<Ease>(j.get<int>());
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const Ease& v, const EncodeContext&) { return static_cast<int>(v); }
};

template <typename V>
struct Codec<V, std::enable_if_t<std::is_enum_v<V> && !std::is_same_v<V, Ease>>> : Plain<V> {
    static std::string Kind() { return "enum"; }
    static std::function<V(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (!j.is_number_integer()) Fail("an enum value (integer)", j);
        V v = static_cast<V>(j.get<long long>());
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const V& v, const EncodeContext&) {
        return static_cast<long long>(v);
    }
};

template <int N>
struct Codec<glm::vec<N, float, glm::defaultp>> : Plain<glm::vec<N, float, glm::defaultp>> {
    using V = glm::vec<N, float, glm::defaultp>;
    static std::string Kind() { return "vec" + std::to_string(N); }
    static std::function<V(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        auto n = Numbers(j, N, N, "a vec" + std::to_string(N) + " (" + std::to_string(N) + " numbers)");
        V v;
        for (int i = 0; i < N; ++i) v[i] = n[static_cast<std::size_t>(i)];
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const V& v, const EncodeContext&) {
        nlohmann::json a = nlohmann::json::array();
        for (int i = 0; i < N; ++i) a.push_back(v[i]);
        return a;
    }
    static bool Animate(V& v, std::string_view channel, float value) {
        return AnimateFloats(&v[0], N, channel, value, false);
    }
};

template <>
struct Codec<Color> : Plain<Color> {
    static std::string Kind() { return "Color"; }
    static std::function<Color(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        auto n = Numbers(j, 3, 4, "a Color ([r, g, b] or [r, g, b, a])");
        Color v(n[0], n[1], n[2], n.size() > 3 ? n[3] : 1.0f);
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const Color& v, const EncodeContext&) {
        return nlohmann::json::array({v.r, v.g, v.b, v.a});
    }
    static bool Animate(Color& v, std::string_view channel, float value) {
        return AnimateFloats(&v.r, 4, channel, value, true);
    }
};

template <>
struct Codec<AnimationCurve> : Plain<AnimationCurve> {
    static std::string Kind() { return "AnimationCurve"; }
    static std::function<AnimationCurve(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        AnimationCurve v = DecodeCurve(j);
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const AnimationCurve& v, const EncodeContext&) { return EncodeCurve(v); }
};

template <>
struct Codec<GameObject*> {
    static std::string Kind() { return "object reference"; }
    static std::function<GameObject*(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        if (j.is_null()) return [](const InstanceContext&) { return static_cast<GameObject*>(nullptr); };
        int node = DecodeNode(j, c, nullptr);
        return [node](const InstanceContext& i) { return i.At(node); };
    }
    static nlohmann::json Encode(GameObject* const& v, const EncodeContext& c) {
        return IsAlive(v) ? nlohmann::json(PathOf(v, c)) : nlohmann::json();
    }
    static void Remap(GameObject*& v, const CloneMap& map) {
        if (auto* copy = map.Find(v)) v = static_cast<GameObject*>(copy);
    }
};

template <typename T>
struct Codec<T*, std::enable_if_t<std::is_base_of_v<Component, T>>> {
    static std::string Kind() { return "component reference"; }
    static std::function<T*(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        if (j.is_null()) return [](const InstanceContext&) { return static_cast<T*>(nullptr); };
        std::string typeName = TypeRegistry::NameOf<T>();
        int node = DecodeNode(j, c, &typeName);
        return [node, typeName](const InstanceContext& i) {
            return dynamic_cast<T*>(FindComponent(i.At(node), typeName));
        };
    }
    static nlohmann::json Encode(T* const& v, const EncodeContext& c) {
        if (!IsAlive(v)) return nullptr;
        return PathOf(v->gameObject(), c) + "#" + ComponentTypeName(*v);
    }
    static void Remap(T*& v, const CloneMap& map) {
        if (auto* copy = map.Find(v)) v = dynamic_cast<T*>(copy);
    }
};

template <typename T>
struct Codec<Ref<T>, std::enable_if_t<std::is_base_of_v<Object, T>>> {
    using Raw = Codec<T*>;
    static std::string Kind() { return Raw::Kind(); }
    static std::function<Ref<T>(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        auto raw = Raw::Decode(j, c);
        return [raw](const InstanceContext& i) { return Ref<T>(raw(i)); };
    }
    static nlohmann::json Encode(const Ref<T>& v, const EncodeContext& c) {
        T* raw = v.Get();
        return Raw::Encode(raw, c);
    }
    static void Remap(Ref<T>& v, const CloneMap& map) {
        T* raw = v.Get();
        Raw::Remap(raw, map);
        v = Ref<T>(raw);
    }
};

template <typename A>
struct Codec<std::shared_ptr<A>> : Plain<std::shared_ptr<A>> {
    static std::string Kind() { return "asset reference"; }
    static std::function<std::shared_ptr<A>(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext&) {
        if (j.is_null()) return [](const InstanceContext&) { return std::shared_ptr<A>(); };
        if (!j.is_string()) Fail("an asset address", j);
        std::shared_ptr<A> v;
        try {
            v = Assets::LoadCached<A>(j.get<std::string>());
        } catch (const AssetError& e) {
            throw FieldError(e.what());
        }
        return [v](const InstanceContext&) { return v; };
    }
    static nlohmann::json Encode(const std::shared_ptr<A>& v, const EncodeContext&);
};

std::string AddressOfAsset(const void* asset);

template <typename A>
nlohmann::json Codec<std::shared_ptr<A>>::Encode(const std::shared_ptr<A>& v, const EncodeContext&) {
    if (!v) return nullptr;
    return AddressOfAsset(v.get());
}

template <>
struct Codec<Template> {
    static std::string Kind() { return "template"; }
    static std::function<Template(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        int node = -1;
        Template v = DecodeTemplate(j, c, &node);
        return [v, node](const InstanceContext& i) {
            Template t = v;
            if (node >= 0) t.object = i.At(node);
            return t;
        };
    }
    static nlohmann::json Encode(const Template& v, const EncodeContext& c) {
        if (v.object != nullptr) return PathOf(v.object, c);
        if (!v.address.empty()) return v.address;
        return nullptr;
    }
    static void Remap(Template& v, const CloneMap& map) {
        if (auto* copy = map.Find(v.object)) v.object = static_cast<GameObject*>(copy);
    }
};

template <>
struct Codec<PersistentEvent> {
    static std::string Kind() { return "persistent event"; }
    static std::function<PersistentEvent(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        auto specs = DecodeEvent(j, c);
        return [specs](const InstanceContext& i) {
            PersistentEvent e;
            for (const auto& s : specs)
                e.MutableCalls().push_back(BindCall(FindComponent(i.At(s.node), s.typeName), s.typeName, s.method));
            return e;
        };
    }
    static nlohmann::json Encode(const PersistentEvent& v, const EncodeContext& c) { return EncodeEvent(v, c); }
    static void Remap(PersistentEvent& v, const CloneMap& map) { RemapEvent(v, map); }
};

template <typename E>
struct Codec<std::vector<E>> {
    using Element = Codec<E>;
    static std::string Kind() { return "list of " + Element::Kind(); }
    static std::function<std::vector<E>(const InstanceContext&)> Decode(const nlohmann::json& j, DecodeContext& c) {
        if (!j.is_array()) Fail("a list", j);
        std::vector<std::function<E(const InstanceContext&)>> items;
        items.reserve(j.size());
        for (std::size_t k = 0; k < j.size(); ++k) {
            try {
                items.push_back(Element::Decode(j[k], c));
            } catch (const FieldError& e) {
                throw FieldError("item " + std::to_string(k) + ": " + e.what());
            }
        }
        return [items](const InstanceContext& i) {
            std::vector<E> v;
            v.reserve(items.size());
            for (const auto& item : items) v.push_back(item(i));
            return v;
        };
    }
    static nlohmann::json Encode(const std::vector<E>& v, const EncodeContext& c) {
        nlohmann::json a = nlohmann::json::array();
        for (const auto& item : v) a.push_back(Element::Encode(item, c));
        return a;
    }
    static void Remap(std::vector<E>& v, const CloneMap& map) {
        for (auto& item : v) Element::Remap(item, map);
    }
};

template <typename C, typename = void>
struct HasAnimate : std::false_type {};
template <typename C>
struct HasAnimate<C, std::void_t<decltype(&C::Animate)>> : std::true_type {};

// A field through getter and setter functions of the class.
template <typename T, typename V>
FieldInfo MakeField(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set) {
    using C = Codec<V>;
    FieldInfo f;
    f.name = std::move(name);
    f.kind = C::Kind();
    f.decode = [set](const nlohmann::json& j, DecodeContext& c) -> Setter {
        auto make = C::Decode(j, c);
        return [set, make](void* object, const InstanceContext& i) { set(*static_cast<T*>(object), make(i)); };
    };
    f.encode = [get](const void* object, const EncodeContext& c) {
        return C::Encode(get(*static_cast<const T*>(object)), c);
    };
    f.copy = [get, set](const void* from, void* to, const CloneMap& map) {
        V v = get(*static_cast<const T*>(from));
        C::Remap(v, map);
        set(*static_cast<T*>(to), std::move(v));
    };
    if constexpr (HasAnimate<C>::value) {
        f.animate = [get, set](void* object, std::string_view channel, float value) {
            V v = get(*static_cast<const T*>(object));
            if (!C::Animate(v, channel, value)) return false;
            set(*static_cast<T*>(object), std::move(v));
            return true;
        };
    }
    return f;
}

// The same over a data member, without copies of the whole value while animating.
template <typename T, typename V>
FieldInfo MakeMemberField(std::string name, V T::*member) {
    FieldInfo f = MakeField<T, V>(
        std::move(name), [member](const T& o) { return o.*member; },
        [member](T& o, V v) { o.*member = std::move(v); });
    if constexpr (HasAnimate<Codec<V>>::value) {
        f.animate = [member](void* object, std::string_view channel, float value) {
            return Codec<V>::Animate(static_cast<T*>(object)->*member, channel, value);
        };
    }
    return f;
}

}  // namespace serial

// The registration builder of T's fields.
template <typename T>
class Serialized {
public:
    explicit Serialized(std::string_view name = {}) : type_(&SerializedTypes::Edit(
                                                          std::type_index(typeid(T)),
                                                          name.empty() ? TypeRegistry::NameOf<T>() : std::string(name),
                                                          std::is_base_of_v<Component, T>)) {
        if constexpr (std::is_base_of_v<Component, T>) {
            if constexpr (std::is_same_v<T, Transform>) {
                type_->add = [](GameObject* o) -> Component* { return o->transform(); };
            } else if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
                type_->add = [](GameObject* o) -> Component* { return o->AddComponent<T>(); };
            }
            type_->find = [](const GameObject* o) -> Component* { return o->GetComponent<T>(); };
            type_->view = [](Component* c) -> void* { return dynamic_cast<T*>(c); };
        } else if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            type_->make = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
            RegisterDataAsset();
        }
    }

    // Takes over the fields (and methods) of a registered base class.
    template <typename B>
    Serialized& Base() {
        static_assert(std::is_base_of_v<B, T>, "Base must be a base class");
        const SerializedType* base = SerializedTypes::Find(std::type_index(typeid(B)));
        if (base == nullptr) return *this;
        type_->bases.push_back(base->name);
        for (const auto& b : base->bases) type_->bases.push_back(b);
        for (const FieldInfo& f : base->fields) {
            if (type_->Field(f.name) != nullptr) continue;
            FieldInfo copy = f;
            // The base's functions see a B*; hand them the object as one.
            auto up = [](void* o) -> void* { return static_cast<B*>(static_cast<T*>(o)); };
            auto cup = [](const void* o) -> const void* { return static_cast<const B*>(static_cast<const T*>(o)); };
            auto decode = f.decode;
            copy.decode = [decode, up](const nlohmann::json& j, DecodeContext& c) -> serial::Setter {
                auto set = decode(j, c);
                return [set, up](void* o, const InstanceContext& i) { set(up(o), i); };
            };
            auto encode = f.encode;
            copy.encode = [encode, cup](const void* o, const EncodeContext& c) { return encode(cup(o), c); };
            auto copyFn = f.copy;
            copy.copy = [copyFn, cup, up](const void* from, void* to, const CloneMap& m) {
                copyFn(cup(from), up(const_cast<void*>(to)), m);
            };
            if (f.animate) {
                auto animate = f.animate;
                copy.animate = [animate, up](void* o, std::string_view ch, float v) { return animate(up(o), ch, v); };
            }
            type_->fields.push_back(std::move(copy));
        }
        return *this;
    }

    template <typename V>
    Serialized& Field(std::string name, V T::*member) {
        Put(serial::MakeMemberField<T, V>(std::move(name), member));
        return *this;
    }
    template <typename V>
    Serialized& Property(std::string name, std::function<V(const T&)> get, std::function<void(T&, V)> set) {
        Put(serial::MakeField<T, V>(std::move(name), std::move(get), std::move(set)));
        return *this;
    }

private:
    void Put(FieldInfo field) {
        for (auto& f : type_->fields) {
            if (f.name == field.name) {
                f = std::move(field);
                return;
            }
        }
        type_->fields.push_back(std::move(field));
    }
    void RegisterDataAsset();

    SerializedType* type_;
};

namespace detail {
std::shared_ptr<void> LoadDataAsset(const std::string& address, std::type_index type);
}

template <typename T>
void Serialized<T>::RegisterDataAsset() {
    Assets::RegisterType<T>(type_->name, {".asset"}, [](const std::string& address) {
        return std::static_pointer_cast<T>(detail::LoadDataAsset(address, std::type_index(typeid(T))));
    });
}

// The registration builder of T's methods that assets bind by name.
template <typename T>
class Methods {
public:
    Methods& Add(std::string name, void (T::*method)()) {
        SerializedTypes::AddMethod(std::type_index(typeid(T)), std::move(name), [method](Component* c) {
            if (auto* t = dynamic_cast<T*>(c)) (t->*method)();
        });
        return *this;
    }
    Methods& Add(std::string name, std::function<void(T&)> call) {
        SerializedTypes::AddMethod(std::type_index(typeid(T)), std::move(name), [call](Component* c) {
            if (auto* t = dynamic_cast<T*>(c)) call(*t);
        });
        return *this;
    }
};

// Reads fields of a registered class from a JSON object ({"Field": value, ...}) without
// object references (data assets, settings); throws FieldError naming the field.
void ApplyFields(const SerializedType& type, void* object, const nlohmann::json& fields, const std::string& address);
// Writes every registered field of a component relative to `root` (tests, tools).
nlohmann::json EncodeFields(const SerializedType& type, const void* object, const EncodeContext& context);

// Registers the engine's own components (Transform, renderers, colliders, animators) and
// asset types (Prefab, Texture2D, Sprite, Material, AnimationClip, AnimatorController).
// Idempotent; call at start-up before loading scene assets.
void RegisterSceneTypes();

}  // namespace Kinet
