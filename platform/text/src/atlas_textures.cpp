/*
 * Mirrors the glyph atlas's pages as Alpha8 textures. Page creates textures up to the index asked
 * for and copies pixels again only when the page's version has moved, so new glyphs reach a
 * texture at the next Page or Refresh call.
 */
#include "kinet/atlas_textures.h"

#include <string>

namespace Kinet {

glm::vec4 AtlasTextures::TextureUv(const GlyphQuad& q) {
    // The atlas's v runs down from the top row, v0 at the glyph's top.
    return {q.u0, 1.0f - q.v1, q.u1, 1.0f - q.v0};
}

const PixelTexturePtr& AtlasTextures::Page(std::size_t index) {
    while (textures_.size() <= index && textures_.size() < atlas_->PageCount()) {
        const AtlasPage& page = atlas_->Page(textures_.size());
        textures_.push_back(std::make_shared<PixelTexture>(page.Width(), page.Height(), PixelFormat::Alpha8,
                                                           "GlyphAtlas" + std::to_string(textures_.size())));
        // Page versions start at 0, so this all-ones mark differs and the new texture gets its
        // pixels below.
        copied_.push_back(~std::uint64_t{0});
    }
    static const PixelTexturePtr none;
    if (index >= textures_.size()) return none;
    const AtlasPage& page = atlas_->Page(index);
    if (copied_[index] != page.Version()) {
        textures_[index]->SetPixels(page.Pixels(), RowOrder::TopFirst);
        copied_[index] = page.Version();
    }
    return textures_[index];
}

void AtlasTextures::Refresh() {
    for (std::size_t i = 0; i < atlas_->PageCount(); ++i) Page(i);
}

}  // namespace Kinet
