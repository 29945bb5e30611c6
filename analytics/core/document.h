#pragma once
// Documents a member with a text; nothing reads it at run time.
#include <string>

namespace Kordane::Core {

struct DocumentAttribute {
    std::string Description;
};

}  // namespace Kordane::Core
