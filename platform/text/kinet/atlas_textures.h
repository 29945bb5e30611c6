#pragma once
// The glyph atlas's pages as Texture2Ds for the renderer.
//
// Atlas pages are 8-bit coverage with their top row first; a Texture2D is RGBA8 with its bottom
// row first. Each page becomes white with the coverage as alpha, rows flipped, so a quad drawn
// with a vertex colour × texture shows the text in its colour; v is flipped with it.
#include <cstdint>
#include <memory>
#include <vector>

#include <glm/vec4.hpp>

#include "kinet/glyph_atlas.h"
#include "kinet/texture.h"

namespace Kinet {

class AtlasTextures {
public:
    explicit AtlasTextures(const GlyphAtlas& atlas) : atlas_(&atlas) {}

    // The page's texture, its pixels copied again when the page changed since the last call
    // (the same Texture2D each time, so the renderer re-uploads it by its version).
    const std::shared_ptr<Texture2D>& Page(std::size_t index);
    // Brings every page's texture up to date.
    void Refresh();
    std::size_t Count() const { return textures_.size(); }

    // A page as RGBA8, bottom row first: (255, 255, 255, coverage).
    static std::vector<std::uint8_t> Expand(const AtlasPage& page);
    // A quad's (u0, v0, u1, v1) in the texture's coordinates: v from the bottom row upwards,
    // v0 at the quad's bottom edge (y0) and v1 at its top edge (y1).
    static glm::vec4 TextureUv(const GlyphQuad& quad);

private:
    const GlyphAtlas* atlas_;
    std::vector<std::shared_ptr<Texture2D>> textures_;
    std::vector<std::uint64_t> copied_;  // the page version each texture holds
};

}  // namespace Kinet
