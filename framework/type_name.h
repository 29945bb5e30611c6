#pragma once
// Class names as log lines show them: the runtime class without its namespace.
#include <string>
#include <typeinfo>

namespace Terravel::GameServices {

// The name the type registry knows the class by, else the compiler's name without
// namespaces and template arguments ("Terravel::GameServices::Foo" gives "Foo").
std::string SimpleTypeName(const std::type_info& type);

template <typename T>
std::string SimpleTypeName() {
    return SimpleTypeName(typeid(T));
}

// The runtime class of a polymorphic object.
template <typename T>
std::string ClassNameOf(const T& object) {
    return SimpleTypeName(typeid(object));
}

}  // namespace Terravel::GameServices
