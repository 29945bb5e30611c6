/*
 * Names a type by its registry entry if it has one, otherwise by a name derived from its
 * type_info.
 */
#include "framework/type_name.h"

#include <typeindex>

#include "kinet/type_registry.h"

namespace Terravel::GameServices {

std::string SimpleTypeName(const std::type_info& type) {
    if (const auto* info = Kinet::TypeRegistry::Find(std::type_index(type))) return info->name;
    return Kinet::TypeRegistry::SimpleName(type);
}

}  // namespace Terravel::GameServices
