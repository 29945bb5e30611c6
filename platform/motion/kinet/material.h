#pragma once
// Textures, materials and per-renderer property blocks. They only hold state
// until rendering draws them.
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include "kinet/color.h"

namespace Kinet {

class Texture {
public:
    explicit Texture(std::string name = {}, int width = 0, int height = 0)
        : name_(std::move(name)), width_(width), height_(height) {}
    virtual ~Texture() = default;

    const std::string& name() const { return name_; }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    std::string name_;
    int width_;
    int height_;
};

// A texture a camera renders into.
class RenderTexture : public Texture {
public:
    RenderTexture(int width, int height, std::string name = {})
        : Texture(std::move(name), width, height) {}
};

using TexturePtr = std::shared_ptr<Texture>;

// Named shader properties: floats, colours and textures.
class ShaderProperties {
public:
    void SetFloat(const std::string& name, float value) { floats_[name] = value; }
    void SetColor(const std::string& name, const Color& value) { colors_[name] = value; }
    void SetTexture(const std::string& name, TexturePtr value) {
        textures_[name] = std::move(value);
    }

    // Absent properties read as 0, transparent black and no texture.
    float GetFloat(const std::string& name) const;
    Color GetColor(const std::string& name) const;
    TexturePtr GetTexture(const std::string& name) const;
    bool HasFloat(const std::string& name) const { return floats_.count(name) != 0; }
    bool HasColor(const std::string& name) const { return colors_.count(name) != 0; }
    bool HasTexture(const std::string& name) const { return textures_.count(name) != 0; }

    bool isEmpty() const { return floats_.empty() && colors_.empty() && textures_.empty(); }
    void Clear();

private:
    std::unordered_map<std::string, float> floats_;
    std::unordered_map<std::string, Color> colors_;
    std::unordered_map<std::string, TexturePtr> textures_;
};

// A material shared by every renderer that holds it; copying makes an instance.
class Material : public ShaderProperties {
public:
    explicit Material(std::string name = {}, std::string shader = {})
        : name_(std::move(name)), shader_(std::move(shader)) {}

    const std::string& name() const { return name_; }
    void SetName(std::string name) { name_ = std::move(name); }
    const std::string& shaderName() const { return shader_; }

private:
    std::string name_;
    std::string shader_;
};

using MaterialPtr = std::shared_ptr<Material>;

// Per-renderer overrides of material properties.
class MaterialPropertyBlock : public ShaderProperties {};

}  // namespace Kinet
