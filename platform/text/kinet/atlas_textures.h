#pragma once
// The glyph atlas's pages as textures for the renderer: 8-bit PixelTextures, which sample as
// white with the coverage as alpha, so a quad's colour tints its glyphs. Pages keep their top
// row first; the renderer's texture coordinates run up from the bottom row, so v is flipped.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "kinet/glyph_atlas.h"
#include "kinet/pixel_texture.h"

namespace Kinet {

class AtlasTextures {
public:
    explicit AtlasTextures(const GlyphAtlas& atlas) : atlas_(&atlas) {}

    // The page's texture, its pixels copied again when the page changed since the last call
    // (the same texture each time, so the renderer uploads it again by its version); null for a
    // page the atlas does not have.
    const PixelTexturePtr& Page(std::size_t index);
    // Brings every page's texture up to date.
    void Refresh();
    std::size_t Count() const { return textures_.size(); }

    // A quad's (u0, v0, u1, v1) in the texture's coordinates: v from the bottom row upwards,
    // v0 at the quad's bottom edge (y0) and v1 at its top edge (y1).
    static glm::vec4 TextureUv(const GlyphQuad& quad);

private:
    const GlyphAtlas* atlas_;
    std::vector<PixelTexturePtr> textures_;
    std::vector<std::uint64_t> copied_;  // the page version each texture holds
};

}  // namespace Kinet
