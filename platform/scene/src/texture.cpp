/*
 * Builds textures, sprites and materials from asset bytes and JSON. Pixels are held as four bytes
 * each, bottom row first, and the accessors index that one layout, while each successful write
 * raises a version counter. Sprites and materials fetch their textures through the asset cache
 * instead of decoding them directly. Malformed input and unknown JSON keys end in an AssetError,
 * so no half-filled asset is returned.
 */
#include "kinet/texture.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include <stb/stb_image.h>

#include "json_text.h"
#include "kinet/assets.h"

namespace Kinet {
namespace {

// Drops the folders and the last extension: "ui/button.png" gives "button".
std::string stem(const std::string& address) { return std::filesystem::path(address).stem().string(); }

std::uint8_t toByte(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); }

}  // namespace

// Negative sizes count as zero, and all pixels start as transparent black. The sides are widened
// before multiplying so that the byte count isn't computed in int.
Texture2D::Texture2D(int width, int height, std::string name)
    : Texture(std::move(name), std::max(0, width), std::max(0, height)),
      pixels_(static_cast<std::size_t>(std::max(0, width)) * static_cast<std::size_t>(std::max(0, height)) * 4, 0) {}

std::shared_ptr<Texture2D> Texture2D::Decode(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // stb_image takes the length as an int, so a larger buffer could not be passed on.
    if (bytes.empty() || bytes.size() > static_cast<std::size_t>(INT32_MAX))
        throw AssetError(name + ": cannot decode the picture: no data");
    const auto* data = bytes.data();
    const int length = static_cast<int>(bytes.size());
    int width = 0;
    int height = 0;
    int channels = 0;
    // The size first, so an oversized picture is refused before its pixels are allocated.
    if (!stbi_info_from_memory(data, length, &width, &height, &channels))
        throw AssetError(name + ": cannot decode the picture: " + stbi_failure_reason());
    if (width > kMaxSize || height > kMaxSize)
        throw AssetError(name + ": the picture is " + std::to_string(width) + " x " + std::to_string(height) +
                         " pixels; at most " + std::to_string(kMaxSize) + " a side");
    // The final 4 makes stb_image deliver RGBA whatever the file holds, which the row size below
    // depends on.
    stbi_uc* decoded = stbi_load_from_memory(data, length, &width, &height, &channels, 4);
    if (decoded == nullptr) throw AssetError(name + ": cannot decode the picture: " + stbi_failure_reason());
    auto texture = std::make_shared<Texture2D>(width, height, name);
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    // The file's rows run top-down; the engine's run bottom-up.
    for (int y = 0; y < height; ++y) {
        // With a height of 3, row 0 is filled from decoded row 2.
        std::copy_n(decoded + static_cast<std::size_t>(height - 1 - y) * row, row,
                    texture->pixels_.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * row));
    }
    stbi_image_free(decoded);
    return texture;
}

// Coordinates outside the picture read the nearest edge pixel: at width 4, x = 9 reads column 3.
// An empty texture returns early because there is no pixel to clamp to.
std::array<std::uint8_t, 4> Texture2D::GetPixel32(int x, int y) const {
    if (width() == 0 || height() == 0) return {0, 0, 0, 0};
    x = std::clamp(x, 0, width() - 1);
    y = std::clamp(y, 0, height() - 1);
    // At width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + static_cast<std::size_t>(x)) * 4;
    return {pixels_[at], pixels_[at + 1], pixels_[at + 2], pixels_[at + 3]};
}

Color Texture2D::GetPixel(int x, int y) const {
    const auto p = GetPixel32(x, y);
    return Color(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f);
}

// Unlike GetPixel, positions outside are ignored rather than clamped, and the version stays the
// same.
void Texture2D::SetPixel(int x, int y, const Color& color) {
    if (x < 0 || y < 0 || x >= width() || y >= height()) return;
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width()) + static_cast<std::size_t>(x)) * 4;
    pixels_[at] = toByte(color.r);
    pixels_[at + 1] = toByte(color.g);
    pixels_[at + 2] = toByte(color.b);
    pixels_[at + 3] = toByte(color.a);
    ++version_;
}

// The size is in bytes, so a 2 x 2 texture needs 16. It is checked first, so a mismatch leaves
// pixels and version untouched.
void Texture2D::SetPixels32(std::vector<std::uint8_t> pixels) {
    if (pixels.size() != pixels_.size()) throw std::invalid_argument("SetPixels32: the pixel count does not match the texture");
    pixels_ = std::move(pixels);
    ++version_;
}

bool IsBuiltinMesh(const std::string& name) { return name == "Cube" || name == "Quad"; }

namespace detail {

std::shared_ptr<Texture2D> LoadTexture2D(const std::string& address) {
    return Texture2D::Decode(address, Assets::LoadBytes(address));
}

// The picture and its optional side-car share an address: "hero.png" goes with
// "hero.png.sprite.json". Without the side-car, or for keys it omits, the Sprite defaults stay.
std::shared_ptr<Sprite> LoadSprite(const std::string& address) {
    auto texture = Assets::LoadCached<Texture2D>(address);
    auto sprite = std::make_shared<Sprite>();
    sprite->name = stem(address);
    sprite->texture = texture;
    const std::string sideCar = address + ".sprite.json";
    if (Assets::Exists(sideCar)) {
        const nlohmann::json j = ParseAssetJson(sideCar);
        auto numbers = [&](const char* key, std::size_t count) {
            // Indexing a const JSON object requires the key to exist. The loop below calls this
            // only for keys it has just met.
            const auto& v = j[key];
            if (!v.is_array() || v.size() != count || !std::all_of(v.begin(), v.end(), [](const auto& n) { return n.is_number(); }))
                throw AssetError(sideCar + ": \"" + key + "\" must be " + std::to_string(count) + " numbers");
            std::vector<float> out;
            for (const auto& n : v) out.push_back(n.get<float>());
            return out;
        };
        if (!j.is_object()) throw AssetError(sideCar + ": must be a JSON object");
        for (const auto& [key, value] : j.items()) {
            if (key == "border") {
                auto b = numbers("border", 4);
                sprite->border = glm::vec4(b[0], b[1], b[2], b[3]);
            } else if (key == "pivot") {
                auto p = numbers("pivot", 2);
                sprite->pivot = glm::vec2(p[0], p[1]);
            } else if (key == "pixelsPerUnit") {
                // Zero must be refused because the sprite's size is divided by this value.
                if (!value.is_number() || value.get<float>() <= 0.0f)
                    throw AssetError(sideCar + ": \"pixelsPerUnit\" must be a number above 0");
                sprite->pixelsPerUnit = value.get<float>();
            } else {
                throw AssetError(sideCar + ": unknown key \"" + key + "\"");
            }
        }
    }
    // Computed last, since the side-car may change pixelsPerUnit. A 200 x 100 picture at 100
    // pixels per unit becomes 2 x 1.
    sprite->size = glm::vec2(texture->width(), texture->height()) / sprite->pixelsPerUnit;
    return sprite;
}

std::shared_ptr<Material> LoadMaterial(const std::string& address) {
    const nlohmann::json j = ParseAssetJson(address);
    if (!j.is_object()) throw AssetError(address + ": a material must be a JSON object");
    std::string shader;
    // Read ahead of the other keys because the Material constructor needs it; the loop then skips
    // it.
    if (j.contains("shader")) {
        if (!j["shader"].is_string()) throw AssetError(address + ": \"shader\" must be a string");
        shader = j["shader"].get<std::string>();
    }
    auto material = std::make_shared<Material>(stem(address), shader);
    for (const auto& [key, value] : j.items()) {
        if (key == "shader") continue;
        if (key != "floats" && key != "colors" && key != "textures") throw AssetError(address + ": unknown key \"" + key + "\"");
        if (!value.is_object()) throw AssetError(address + ": \"" + key + "\" must be an object");
        for (const auto& [name, v] : value.items()) {
            const std::string where = address + ": " + key + "." + name;
            if (key == "floats") {
                if (!v.is_number()) throw AssetError(where + " must be a number");
                material->SetFloat(name, v.get<float>());
            } else if (key == "colors") {
                if (!v.is_array() || v.size() < 3 || v.size() > 4 ||
                    !std::all_of(v.begin(), v.end(), [](const auto& n) { return n.is_number(); }))
                    throw AssetError(where + " must be [r, g, b] or [r, g, b, a]");
                // Alpha defaults to 1, so [1, 0, 0] becomes opaque red.
                material->SetColor(name, Color(v[0].get<float>(), v[1].get<float>(), v[2].get<float>(),
                                               v.size() > 3 ? v[3].get<float>() : 1.0f));
            } else {
                if (!v.is_string()) throw AssetError(where + " must be a texture address");
                // A texture that fails to load makes the whole material fail, as nothing here
                // catches the error.
                material->SetTexture(name, Assets::LoadCached<Texture2D>(v.get<std::string>()));
            }
        }
    }
    return material;
}

}  // namespace detail
}  // namespace Kinet
