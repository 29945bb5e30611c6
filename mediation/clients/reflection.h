#pragma once
// Members and types by name for the classes that register them: fields, properties and
// methods (positional and named arguments, defaults), looked up along the base chain,
// and types by name and module. Only registered members exist; nothing is loaded.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <vector>

namespace Vendrix::Extension::Reflection {

enum BindingFlags : std::uint32_t { Instance = 4, Static = 8, Public = 16, NonPublic = 32 };

// An object seen as its registered type; none for static members.
struct ObjectRef {
    std::optional<std::type_index> type;
    void* ptr = nullptr;
    template <typename T>
    static ObjectRef Of(T& object) {
        return {std::type_index(typeid(T)), &object};
    }
};

struct ParameterInfo {
    std::string name;
    std::type_index type;
    std::optional<std::any> defaultValue;
};

struct MemberInfo {
    std::string name;
    std::uint32_t flags = 0;  // Instance or Static, Public or NonPublic
    std::function<std::any(void* object)> get;
    std::function<void(void* object, std::any value)> set;
};

struct MethodInfo {
    std::string name;
    std::uint32_t flags = 0;
    std::vector<ParameterInfo> parameters;
    std::function<std::any(void* object, std::vector<std::any>& args)> invoke;
};

struct TypeEntry {
    std::string fullName;
    std::string assembly;
    std::optional<std::type_index> base;
    std::function<void*(void*)> toBase;
    std::vector<MemberInfo> fields;
    std::vector<MemberInfo> properties;
    std::vector<MethodInfo> methods;
};

class ReflectionRegistry {
public:
    // Adds or returns the entry of a type.
    static TypeEntry& Register(std::type_index type, std::string fullName, std::string assembly);
    template <typename T, typename Base>
    static void SetBase() {
        auto& entry = Entry(std::type_index(typeid(T)));
        entry.base = std::type_index(typeid(Base));
        entry.toBase = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    static TypeEntry& Entry(std::type_index type);
    static const TypeEntry* Find(std::type_index type);
    static std::vector<std::type_index> Types();  // registration order
    static void ResetForTests();
};

// A member found along the chain, with the cast from the asked type to its declaring one.
template <typename Info>
struct Found {
    const Info* info;
    std::function<void*(void*)> cast;
};

class FieldHandler {
public:
    static Found<MemberInfo> GetField(std::type_index type, const std::string& name, std::uint32_t flags);
    static std::any GetFieldValue(std::type_index type, ObjectRef object, const std::string& name, std::uint32_t flags);
    static void SetFieldValue(std::type_index type, ObjectRef object, const std::string& name, std::any value, std::uint32_t flags);
    static std::any GetInstanceFieldValue(ObjectRef object, const std::string& name, std::uint32_t flags);
    static void SetInstanceFieldValue(ObjectRef object, const std::string& name, std::any value, std::uint32_t flags);
    static std::any GetStaticFieldValue(std::type_index type, const std::string& name, std::uint32_t flags);
    static void SetStaticFieldValue(std::type_index type, const std::string& name, std::any value, std::uint32_t flags);
};

class PropertyHandler {
public:
    static Found<MemberInfo> GetProperty(std::type_index type, const std::string& name, std::uint32_t flags);
    static std::any GetPropertyValue(std::type_index type, ObjectRef object, const std::string& name, std::uint32_t flags);
    static void SetPropertyValue(std::type_index type, ObjectRef object, const std::string& name, std::any value,
                                 std::uint32_t flags);
    static std::any GetInstancePropertyValue(ObjectRef object, const std::string& name, std::uint32_t flags);
    static void SetInstancePropertyValue(ObjectRef object, const std::string& name, std::any value, std::uint32_t flags);
    static std::any GetStaticPropertyValue(std::type_index type, const std::string& name, std::uint32_t flags);
    static void SetStaticPropertyValue(std::type_index type, const std::string& name, std::any value, std::uint32_t flags);
};

class MethodHandler {
public:
    using Named = std::map<std::string, std::any>;
    static std::any InvokeMethod(std::type_index type, ObjectRef object, const std::string& name,
                                 const std::vector<std::any>* positional, const Named* named, std::uint32_t flags);
    static std::any InvokeInstanceMethod(ObjectRef object, const std::string& name, const std::vector<std::any>* positional,
                                         const Named* named, std::uint32_t flags);
    static std::any InvokeStaticMethod(std::type_index type, const std::string& name, const std::vector<std::any>* positional,
                                       const Named* named, std::uint32_t flags);
};

class TypeHandler {
public:
    // None when no registered type answers to the name.
    static std::optional<std::type_index> FindClass(const std::string& assemblyName, const std::string& className);
};

}  // namespace Vendrix::Extension::Reflection
