#pragma once
// Pictures as assets: PNG and JPEG decoded into RGBA8 pixels on a Texture2D; a picture address
// also loads as a Sprite (the whole texture, 100 pixels per unit, pivot at the centre) with
// border, pixels per unit and pivot from an optional side-car "<file>.sprite.json":
//   {"border": [left, bottom, right, top], "pixelsPerUnit": 100, "pivot": [0.5, 0.5]}
// Materials: ".mat" JSON {"shader": "...", "floats": {...}, "colors": {"_Color": [r, g, b, a]},
// "textures": {"_MainTex": "Textures/x.png"}}.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "kinet/material.h"
#include "kinet/renderer.h"

namespace Kinet {

class Texture2D : public Texture {
public:
    static constexpr int kMaxSize = 8192;

    // Transparent black pixels.
    Texture2D(int width, int height, std::string name = {});

    // Decodes PNG or JPEG bytes; throws AssetError for undecodable bytes or a side above kMaxSize.
    static std::shared_ptr<Texture2D> Decode(const std::string& name, const std::vector<std::uint8_t>& bytes);

    // RGBA8, rows from the bottom up (y = 0 is the bottom row), as the engine addresses them.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    std::array<std::uint8_t, 4> GetPixel32(int x, int y) const;  // clamped to the edges
    Color GetPixel(int x, int y) const;
    void SetPixel(int x, int y, const Color& color);
    // Replaces every pixel (RGBA8, bottom row first); the size must match.
    void SetPixels32(std::vector<std::uint8_t> pixels);
    void Apply() { ++version_; }
    // Grows with every change of the pixels.
    std::uint64_t Version() const { return version_; }

private:
    std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 1;
};

using Texture2DPtr = std::shared_ptr<Texture2D>;

namespace detail {
std::shared_ptr<Texture2D> LoadTexture2D(const std::string& address);
std::shared_ptr<Sprite> LoadSprite(const std::string& address);
std::shared_ptr<Material> LoadMaterial(const std::string& address);
}  // namespace detail

// The built-in mesh names a MeshRenderer may carry.
bool IsBuiltinMesh(const std::string& name);

}  // namespace Kinet
