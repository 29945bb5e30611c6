#pragma once
// The glyph atlas: FreeType coverage bitmaps packed into 8-bit pages.
//
// Glyphs are keyed by face, glyph, pixel size and weight. Pages are plain pixel buffers with a
// version that changes whenever their pixels do, so a renderer uploads a page again when its
// version moved. A full page opens another; with every page open, the glyphs unused longest
// are evicted until the new one fits.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kinet/color.h"
#include "kinet/text_layout.h"

namespace Kinet {

struct GlyphKey {
    int face = 0;  // FontFace::Id()
    unsigned glyph = 0;
    int pixelSize = 0;
    bool bold = false;  // emboldened (a face without a bold file)
    auto operator<=>(const GlyphKey&) const = default;
};

struct AtlasGlyph {
    int page = 0;
    int x = 0, y = 0;           // top-left pixel in the page (rows top to bottom)
    int width = 0, height = 0;  // 0 × 0 for a glyph without ink (a space)
    int left = 0, top = 0;      // bitmap offset from the pen: right, and up to the bitmap's top row
};

class AtlasPage {
public:
    AtlasPage(int width, int height) : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height, 0) {}
    int Width() const { return width_; }
    int Height() const { return height_; }
    const std::vector<std::uint8_t>& Pixels() const { return pixels_; }  // row 0 on top
    std::uint8_t At(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    std::uint64_t Version() const { return version_; }

private:
    friend class GlyphAtlas;
    int width_, height_;
    std::vector<std::uint8_t> pixels_;
    std::uint64_t version_ = 0;
};

// One glyph of a laid-out text as a textured quad (layout coordinates, y up; uv in [0, 1],
// v downwards from the page's top row).
struct GlyphQuad {
    int page = 0;
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    Color color;
    int character = 0;
};

class GlyphAtlas {
public:
    static constexpr int kPageSize = 1024;
    static constexpr int kMaxPages = 4;

    explicit GlyphAtlas(int pageSize = kPageSize, int maxPages = kMaxPages);

    // The glyph, rasterised on first use; nullptr when it cannot be (too big for a page).
    const AtlasGlyph* Get(FontFace& face, unsigned glyph, int pixelSize, bool bold);
    const AtlasGlyph* Find(const GlyphKey& key);  // marks it used; nullptr when absent
    // Places a coverage bitmap (rows top to bottom); evicts as needed. nullptr when it is
    // larger than a page.
    const AtlasGlyph* Add(const GlyphKey& key, int width, int height, int left, int top,
                          const std::uint8_t* pixels, int pitch);

    std::size_t PageCount() const { return pages_.size(); }
    const AtlasPage& Page(std::size_t index) const { return *pages_[index]; }
    std::size_t GlyphCount() const { return glyphs_.size(); }
    std::size_t Evictions() const { return evictions_; }
    bool Contains(const GlyphKey& key) const { return glyphs_.count(key) != 0; }

    // Every glyph of a layout as a quad, rasterised at font size × scale (the canvas's scale
    // factor); quads are in the layout's units. Glyphs placed for one call are never evicted
    // by the same call: a text that needs more than every page gets no quads for the rest
    // (and one warning), never quads over another glyph's pixels.
    std::vector<GlyphQuad> Quads(const TextInfo& info, float scale = 1.0f);

private:
    struct Slot {
        int x = 0, width = 0;
        bool used = false;
        GlyphKey key;
    };
    struct Shelf {
        int y = 0, height = 0;
        std::vector<Slot> slots;
        int end = 0;  // x where the unallocated rest begins
    };
    struct PageSpace {
        std::vector<Shelf> shelves;
        int bottom = 0;  // y where no shelf lies yet
    };
    struct Entry {
        AtlasGlyph glyph;
        std::uint64_t lastUse = 0;
        int shelf = 0;
    };

    bool place(int page, int w, int h, const GlyphKey& key, int& x, int& y, int& shelf);
    bool evictOldest();
    void freeSlot(const GlyphKey& key, const Entry& entry);

    int pageSize_;
    int maxPages_;
    std::vector<std::unique_ptr<AtlasPage>> pages_;
    std::vector<PageSpace> space_;
    std::map<GlyphKey, Entry> glyphs_;
    std::uint64_t clock_ = 0;
    std::uint64_t protectFrom_ = 0;  // glyphs used at or after this stamp stay (0: none)
    bool warnedFull_ = false;
    std::size_t evictions_ = 0;
};

}  // namespace Kinet
