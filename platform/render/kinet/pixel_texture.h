#pragma once
// A texture whose pixels its owner fills: RGBA8 or 8-bit single-channel (glyph atlas pages,
// masks). The renderer uploads it on first use and again whenever Version() changes.
// A single-channel texture samples as white with the channel as alpha (1, 1, 1, a), so a
// quad's colour tints it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "kinet/material.h"

namespace Kinet {

enum class PixelFormat : std::uint8_t { RGBA8 = 0, Alpha8 = 1 };

enum class RowOrder : std::uint8_t { BottomFirst = 0, TopFirst = 1 };

enum class TextureFilter : std::uint8_t { Bilinear = 0, Point = 1 };

class PixelTexture : public Texture {
public:
    // Transparent (zero) pixels.
    PixelTexture(int width, int height, PixelFormat format, std::string name = {});

    PixelFormat Format() const { return format_; }
    int BytesPerPixel() const { return format_ == PixelFormat::RGBA8 ? 4 : 1; }
    // Bottom row first, as they are uploaded.
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }
    // Replaces every pixel; `pixels` holds width × height × BytesPerPixel bytes in `order`.
    // Throws std::invalid_argument on a size mismatch. Bumps the version.
    void SetPixels(std::span<const std::uint8_t> pixels, RowOrder order);
    std::uint64_t Version() const { return version_; }

    TextureFilter Filter() const { return filter_; }
    void SetFilter(TextureFilter filter) { filter_ = filter; }

private:
    PixelFormat format_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 1;
    TextureFilter filter_ = TextureFilter::Bilinear;
};

using PixelTexturePtr = std::shared_ptr<PixelTexture>;

}  // namespace Kinet
