#pragma once
// A static registry of classes, in place of run-time reflection: each registered class has
// its simple name and the markers it carries ("DebugPanel", "SettingsProvider", ...), and a
// marker lists its classes in registration order. A class registered with bases can be made
// as any of them. Only registered classes can be found by name; nothing is ever loaded from
// a name taken from data.
//
// Register from code that runs (an init function): a registration object in a source file of
// a static library may never be linked in. Register at start-up, before other threads look up.
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Kinet {

struct TypeInfo {
    std::string name;  // simple name: no namespace, no template arguments
    std::type_index type;
    std::vector<std::string> markers;
    // Default-construct the class as each of the registered views (itself and its bases).
    std::unordered_map<std::type_index, std::function<std::shared_ptr<void>()>> factories;

    bool HasMarker(std::string_view marker) const;

    // Makes a new instance seen as Base; none when the class was not registered with Base or
    // cannot be default-constructed.
    template <typename Base>
    std::shared_ptr<Base> Create() const {
        auto it = factories.find(std::type_index(typeid(Base)));
        if (it == factories.end()) return nullptr;
        return std::static_pointer_cast<Base>(it->second());
    }
};

class TypeRegistry {
public:
    // Registers T under its simple name (or `name`) with markers, creatable as T and as each of
    // Bases. Registering T again adds markers and views; a name already used by another class
    // throws std::logic_error.
    template <typename T, typename... Bases>
    static const TypeInfo& Register(std::initializer_list<std::string_view> markers = {}, std::string_view name = {}) {
        static_assert((std::is_base_of_v<Bases, T> && ...), "each view must be a base of the class");
        TypeInfo info{name.empty() ? SimpleName(typeid(T)) : std::string(name), std::type_index(typeid(T)), {}, {}};
        for (auto m : markers) info.markers.emplace_back(m);
        if constexpr (std::is_default_constructible_v<T>) {
            info.factories.emplace(std::type_index(typeid(T)), [] { return std::shared_ptr<void>(std::make_shared<T>()); });
            (info.factories.emplace(std::type_index(typeid(Bases)),
                                    [] {
                                        return std::shared_ptr<void>(
                                            std::static_pointer_cast<Bases>(std::make_shared<T>()));
                                    }),
             ...);
        }
        return Add(std::move(info));
    }

    // The registered simple name of T, or its simple name from the compiler when unregistered.
    template <typename T>
    static std::string NameOf() {
        if (const TypeInfo* info = Find(std::type_index(typeid(T)))) return info->name;
        return SimpleName(typeid(T));
    }
    // The simple name of a class's dynamic type (T must be polymorphic for the object's own type).
    template <typename T>
    static std::string NameOf(const T& object) {
        const std::type_index type(typeid(object));
        if (const TypeInfo* info = Find(type)) return info->name;
        return SimpleName(typeid(object));
    }

    static const TypeInfo* Find(std::string_view name);
    static const TypeInfo* Find(std::type_index type);
    // Registered classes that carry the marker, in registration order.
    static std::vector<const TypeInfo*> Marked(std::string_view marker);
    static std::vector<const TypeInfo*> All();

    // "Kinet::Detail::Panel<int>" -> "Panel": namespaces, enclosing classes and template arguments dropped.
    static std::string SimpleName(const std::type_info& type);

private:
    static const TypeInfo& Add(TypeInfo info);
};

}  // namespace Kinet
