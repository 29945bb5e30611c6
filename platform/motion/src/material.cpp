/*
 * Looks up shader values by name in one map per type and answers a missing name with 0,
 * Color::clear() or a null texture, so an absent float looks the same as a stored 0.
 */
#include "kinet/material.h"

namespace Kinet {

float ShaderProperties::GetFloat(const std::string& name) const {
    auto it = floats_.find(name);
    return it == floats_.end() ? 0.0f : it->second;
}

Color ShaderProperties::GetColor(const std::string& name) const {
    auto it = colors_.find(name);
    return it == colors_.end() ? Color::clear() : it->second;
}

TexturePtr ShaderProperties::GetTexture(const std::string& name) const {
    auto it = textures_.find(name);
    return it == textures_.end() ? nullptr : it->second;
}

void ShaderProperties::Clear() {
    floats_.clear();
    colors_.clear();
    textures_.clear();
}

}  // namespace Kinet
