/*
 * Finds and uses fields, properties and methods by name at run time, from descriptions registered
 * per type. ReflectionRegistry keeps one TypeEntry per type behind a mutex, and the handlers read
 * those entries. Field and property lookups climb the chain of base types and collect the pointer
 * casts on the way, while method calls look only at the given type and take the first overload the
 * arguments fit. The instance variants take the type from the object, and the static ones pass an
 * empty object that arrives as a null pointer.
 */
#include "mediation/clients/reflection.h"

#include <mutex>
#include <unordered_map>


namespace Vendrix::Extension::Reflection {
namespace {

// The mutex guards these containers but not the contents of an entry once its address has been
// handed out. Such addresses stay valid while other types are added, because unordered_map does
// not move its elements on a rehash. The order vector keeps registration order, which the map
// itself would lose.
struct Registry {
    std::mutex mutex;
    std::vector<std::type_index> order;
    std::unordered_map<std::type_index, TypeEntry> entries;
    std::map<std::string, std::type_index> typeCache;
};

Registry& TheRegistry() {
    static auto* registry = new Registry();
    return *registry;
}

// Both groups have to overlap. A Public | Instance member matches Public | Instance | Static, but
// not Public alone, since that names no scope.
bool Matches(std::uint32_t memberFlags, std::uint32_t flags) {
    const bool scope = (memberFlags & flags & (Instance | Static)) != 0;
    const bool access = (memberFlags & flags & (Public | NonPublic)) != 0;
    return scope && access;
}

std::string TypeName(std::type_index type) {
    if (const auto* entry = ReflectionRegistry::Find(type)) return entry->fullName;
    return type.name();
}

template <typename Info>
Found<Info> Lookup(std::type_index type, const std::string& name, std::uint32_t flags, const char* kind,
                   std::vector<Info> TypeEntry::*list) {
    // Starts as the identity and gains one step per level climbed, so a hit on the starting type
    // leaves the object pointer unchanged.
    std::function<void*(void*)> cast = [](void* p) { return p; };
    std::optional<std::type_index> current = type;
    while (current) {
        const TypeEntry* entry = ReflectionRegistry::Find(*current);
        // An unregistered type ends the climb, and the search then fails as if the member did not
        // exist.
        if (!entry) break;
        for (const auto& info : entry->*list) {
            // The most derived match wins and hides a base member of the same name, unless its
            // flags do not match, in which case the climb continues. At this point cast leads to
            // the type that declares the member, which is the pointer its accessors need.
            if (info.name == name && Matches(info.flags, flags)) return {&info, cast};
        }
        if (entry->toBase) {
            // The lambda holds copies of both functions, since cast is overwritten here and
            // returned to the caller later. For C deriving from B and B from A, a member of A gets
            // B's step applied to the result of C's step.
            auto step = entry->toBase;
            cast = [cast, step](void* p) { return step(cast(p)); };
        }
        current = entry->base;
    }
    throw std::out_of_range(std::string(kind) + " " + TypeName(type) + "." + name + " not found");
}

// Static access has no object, so the casts are skipped and the accessor receives null.
void* Target(const Found<MemberInfo>& found, const ObjectRef& object) {
    return object.ptr ? found.cast(object.ptr) : nullptr;
}

// An empty any fits every parameter; otherwise the types must be identical, as nothing is
// converted. An int therefore does not fit a parameter of type long, nor a const char* one of type
// std::string.
bool Fits(const std::any& value, const ParameterInfo& parameter) {
    return !value.has_value() || std::type_index(value.type()) == parameter.type;
}

std::type_index OwnType(const ObjectRef& object) {
    if (!object.type) throw std::invalid_argument("an instance call needs an object");
    return *object.type;
}

}  // namespace

// Registering a type again returns the existing entry and ignores the new name and assembly. The
// caller fills in the members through the returned reference, which happens outside the lock.
TypeEntry& ReflectionRegistry::Register(std::type_index type, std::string fullName, std::string assembly) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto [it, added] = r.entries.try_emplace(type);
    if (added) {
        r.order.push_back(type);
        it->second.fullName = std::move(fullName);
        it->second.assembly = std::move(assembly);
    }
    return it->second;
}

TypeEntry& ReflectionRegistry::Entry(std::type_index type) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(type);
    if (it == r.entries.end()) throw std::out_of_range("type not registered for reflection");
    return it->second;
}

const TypeEntry* ReflectionRegistry::Find(std::type_index type) {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.entries.find(type);
    return it == r.entries.end() ? nullptr : &it->second;
}

std::vector<std::type_index> ReflectionRegistry::Types() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    return r.order;
}

// Every entry reference, and every member pointer found through one, dangles after this call.
void ReflectionRegistry::ResetForTests() {
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    r.order.clear();
    r.entries.clear();
    r.typeCache.clear();
}

// ---- fields

Found<MemberInfo> FieldHandler::GetField(std::type_index type, const std::string& name, std::uint32_t flags) {
    return Lookup(type, name, flags, "Field", &TypeEntry::fields);
}
std::any FieldHandler::GetFieldValue(std::type_index type, ObjectRef object, const std::string& name, std::uint32_t flags) {
    auto found = GetField(type, name, flags);
    return found.info->get(Target(found, object));
}
void FieldHandler::SetFieldValue(std::type_index type, ObjectRef object, const std::string& name, std::any value,
                                 std::uint32_t flags) {
    auto found = GetField(type, name, flags);
    found.info->set(Target(found, object), std::move(value));
}
// The search starts at the type recorded in the object, so OwnType throws invalid_argument if
// there is none.
std::any FieldHandler::GetInstanceFieldValue(ObjectRef object, const std::string& name, std::uint32_t flags) {
    return GetFieldValue(OwnType(object), object, name, flags);
}
void FieldHandler::SetInstanceFieldValue(ObjectRef object, const std::string& name, std::any value, std::uint32_t flags) {
    SetFieldValue(OwnType(object), object, name, std::move(value), flags);
}
std::any FieldHandler::GetStaticFieldValue(std::type_index type, const std::string& name, std::uint32_t flags) {
    return GetFieldValue(type, {}, name, flags);
}
void FieldHandler::SetStaticFieldValue(std::type_index type, const std::string& name, std::any value, std::uint32_t flags) {
    SetFieldValue(type, {}, name, std::move(value), flags);
}

// ---- properties

Found<MemberInfo> PropertyHandler::GetProperty(std::type_index type, const std::string& name, std::uint32_t flags) {
    return Lookup(type, name, flags, "Property", &TypeEntry::properties);
}
std::any PropertyHandler::GetPropertyValue(std::type_index type, ObjectRef object, const std::string& name, std::uint32_t flags) {
    auto found = GetProperty(type, name, flags);
    return found.info->get(Target(found, object));
}
void PropertyHandler::SetPropertyValue(std::type_index type, ObjectRef object, const std::string& name, std::any value,
                                       std::uint32_t flags) {
    auto found = GetProperty(type, name, flags);
    // The lookup also finds read-only properties, so writing to one gives this logic_error,
    // distinct from the out_of_range for an unknown name.
    if (!found.info->set) throw std::logic_error("Property " + name + " has no setter");
    found.info->set(Target(found, object), std::move(value));
}
std::any PropertyHandler::GetInstancePropertyValue(ObjectRef object, const std::string& name, std::uint32_t flags) {
    return GetPropertyValue(OwnType(object), object, name, flags);
}
void PropertyHandler::SetInstancePropertyValue(ObjectRef object, const std::string& name, std::any value, std::uint32_t flags) {
    SetPropertyValue(OwnType(object), object, name, std::move(value), flags);
}
std::any PropertyHandler::GetStaticPropertyValue(std::type_index type, const std::string& name, std::uint32_t flags) {
    return GetPropertyValue(type, {}, name, flags);
}
void PropertyHandler::SetStaticPropertyValue(std::type_index type, const std::string& name, std::any value, std::uint32_t flags) {
    SetPropertyValue(type, {}, name, std::move(value), flags);
}

// ---- methods

std::any MethodHandler::InvokeMethod(std::type_index type, ObjectRef object, const std::string& name,
                                     const std::vector<std::any>* positional, const Named* named, std::uint32_t flags) {
    // A null list counts as no arguments of that kind.
    const std::size_t n = positional ? positional->size() : 0;
    const std::size_t k = named ? named->size() : 0;
    const TypeEntry* entry = ReflectionRegistry::Find(type);
    if (entry) {
        // Overloads are tried in the order they were registered and the first that fits is called,
        // so a more specific one has to be registered earlier. Base types are not searched.
        for (const auto& method : entry->methods) {
            if (method.name != name || !Matches(method.flags, flags)) continue;
            std::vector<std::any> args;
            std::size_t placed = 0, namedMatches = 0;
            bool rejected = false;
            for (std::size_t i = 0; i < method.parameters.size() && !rejected; ++i) {
                const auto& parameter = method.parameters[i];
                if (i < n) {
                    if (!Fits((*positional)[i], parameter)) rejected = true;
                    else args.push_back((*positional)[i]), ++placed;
                    continue;
                }
                // Past the positional arguments, a parameter needs a default value to be accepted;
                // a named argument then replaces that default.
                if (!parameter.defaultValue) {
                    rejected = true;
                    continue;
                }
                std::any value = *parameter.defaultValue;
                if (named) {
                    if (auto it = named->find(parameter.name); it != named->end()) {
                        if (!Fits(it->second, parameter)) {
                            rejected = true;
                            continue;
                        }
                        value = it->second;
                        ++namedMatches;
                    }
                }
                args.push_back(std::move(value));
            }
            // These counts catch arguments that were not used: too many positional ones, an
            // unknown name, or a name already filled by position. With parameters (a, b = 2),
            // positional {1} and named {b: 5} call with 1 and 5, but positional {1, 3} with the
            // same name leaves namedMatches at 0 against k = 1 and is passed over.
            if (rejected || placed != n || namedMatches != k) continue;
            return method.invoke(object.ptr, args);
        }
    }
    throw std::out_of_range("Method " + (entry ? entry->fullName : std::string(type.name())) + "." + name + " not found");
}

std::any MethodHandler::InvokeInstanceMethod(ObjectRef object, const std::string& name, const std::vector<std::any>* positional,
                                             const Named* named, std::uint32_t flags) {
    return InvokeMethod(OwnType(object), object, name, positional, named, flags);
}

std::any MethodHandler::InvokeStaticMethod(std::type_index type, const std::string& name, const std::vector<std::any>* positional,
                                           const Named* named, std::uint32_t flags) {
    return InvokeMethod(type, {}, name, positional, named, flags);
}

// ---- types

std::optional<std::type_index> TypeHandler::FindClass(const std::string& assemblyName, const std::string& className) {
    // The cache key has the form "Class, Assembly", or just the class name when any assembly will
    // do.
    const std::string text = assemblyName.empty() ? className : className + ", " + assemblyName;
    auto& r = TheRegistry();
    std::lock_guard lock(r.mutex);
    if (auto it = r.typeCache.find(text); it != r.typeCache.end()) return it->second;
    for (const auto& type : r.order) {
        // Reads the map directly because Find would lock the same non-recursive mutex again. If
        // several assemblies hold the class and none is named, the one registered first wins.
        const auto& entry = r.entries.at(type);
        const bool match = entry.fullName == className && (assemblyName.empty() || entry.assembly == assemblyName);
        if (match) {
            r.typeCache.emplace(text, type);
            return type;
        }
    }
    // A miss is not cached, so a type registered later can still be found.
    return std::nullopt;
}

}  // namespace Vendrix::Extension::Reflection
