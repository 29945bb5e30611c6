/*
 * Keeps a texture's pixels in memory, bottom row first, and counts each replacement in a version
 * number.
 */
#include "kinet/pixel_texture.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Kinet {

PixelTexture::PixelTexture(int width, int height, PixelFormat format, std::string name)
    : Texture(std::move(name), std::max(0, width), std::max(0, height)), format_(format) {
    // Uses the base class's sizes, already raised to at least 0, so a negative argument gives an
    // empty buffer.
    pixels_.assign(static_cast<std::size_t>(this->width()) * this->height() * BytesPerPixel(), 0);
}

void PixelTexture::SetPixels(std::span<const std::uint8_t> pixels, RowOrder order) {
    if (pixels.size() != pixels_.size())
        throw std::invalid_argument("PixelTexture " + name() + ": " + std::to_string(pixels.size()) +
                                    " bytes given for " + std::to_string(pixels_.size()));
    if (order == RowOrder::BottomFirst) {
        std::copy(pixels.begin(), pixels.end(), pixels_.begin());
    } else {
        const std::size_t row = static_cast<std::size_t>(width()) * BytesPerPixel();
        for (int y = 0; y < height(); ++y)
            std::memcpy(pixels_.data() + row * y, pixels.data() + row * (height() - 1 - y), row);
    }
    // Reached only after a full copy; a wrong size throws earlier and changes nothing.
    ++version_;
}

}  // namespace Kinet
