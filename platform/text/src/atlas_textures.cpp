#include "kinet/atlas_textures.h"

#include <string>

namespace Kinet {

namespace {
// A fresh texture is transparent black; the page's white is copied in before first use, or
// filtering would darken the glyphs' edges.
constexpr std::uint64_t kNever = ~std::uint64_t{0};
}  // namespace

std::vector<std::uint8_t> AtlasTextures::Expand(const AtlasPage& page) {
    const int w = page.Width();
    const int h = page.Height();
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 255);
    const std::uint8_t* src = page.Pixels().data();
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = src + static_cast<std::size_t>(h - 1 - y) * static_cast<std::size_t>(w);
        std::uint8_t* dst = out.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4;
        for (int x = 0; x < w; ++x) dst[static_cast<std::size_t>(x) * 4 + 3] = row[x];
    }
    return out;
}

glm::vec4 AtlasTextures::TextureUv(const GlyphQuad& q) {
    // The atlas's v runs down from the top row, v0 at the glyph's top.
    return {q.u0, 1.0f - q.v1, q.u1, 1.0f - q.v0};
}

const std::shared_ptr<Texture2D>& AtlasTextures::Page(std::size_t index) {
    while (textures_.size() <= index && textures_.size() < atlas_->PageCount()) {
        const AtlasPage& page = atlas_->Page(textures_.size());
        textures_.push_back(std::make_shared<Texture2D>(page.Width(), page.Height(),
                                                        "GlyphAtlas" + std::to_string(textures_.size())));
        copied_.push_back(kNever);
    }
    static const std::shared_ptr<Texture2D> none;
    if (index >= textures_.size()) return none;
    const AtlasPage& page = atlas_->Page(index);
    if (copied_[index] != page.Version()) {
        textures_[index]->SetPixels32(Expand(page));
        textures_[index]->Apply();
        copied_[index] = page.Version();
    }
    return textures_[index];
}

void AtlasTextures::Refresh() {
    for (std::size_t i = 0; i < atlas_->PageCount(); ++i) Page(i);
}

}  // namespace Kinet
