#pragma once
#include <string>
#include <typeinfo>

namespace Terravel::Archive {

// The full (demangled) name of a type, for error texts and per-type keys.
std::string TypeFullName(const std::type_info& type);

}  // namespace Terravel::Archive
