/*
 * Caches rasterised glyphs in fixed-size 8-bit pages and turns a laid-out text into textured
 * quads. Quads asks Get for each glyph; on a miss, Get renders it with FreeType and hands the
 * bitmap to Add, which finds a cell through place, opens a new page or evicts the least recently
 * used glyph. A clock that ticks on lookup hits and adds orders the entries by age, and
 * protectFrom_ shields the glyphs of the text being built. The eviction count lets a holder of
 * finished quads notice that their atlas positions may be gone.
 */
#include "kinet/glyph_atlas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "font_native.h"
#include FT_OUTLINE_H
#include "kinet/console.h"

namespace Kinet {

namespace {
constexpr int kPad = 1;  // empty pixels right of and below every glyph, so sampling never bleeds
}

// The lower bounds keep at least one page allowed, so the loop in Add can open one before it has
// to evict.
GlyphAtlas::GlyphAtlas(int pageSize, int maxPages) : pageSize_(std::max(pageSize, 8)), maxPages_(std::max(maxPages, 1)) {}

// A hit restamps the entry as the youngest for eviction; a miss leaves the clock alone.
const AtlasGlyph* GlyphAtlas::Find(const GlyphKey& key) {
    auto it = glyphs_.find(key);
    if (it == glyphs_.end()) return nullptr;
    it->second.lastUse = ++clock_;
    return &it->second.glyph;
}

// Reserves a cell of w by h, padding included, on one page. A page is a stack of shelves, and a
// shelf is a row of slots from the left, with s.end where its untouched tail begins. The outputs
// are written only on success.
bool GlyphAtlas::place(int page, int w, int h, const GlyphKey& key, int& x, int& y, int& shelfIndex) {
    PageSpace& ps = space_[page];
    auto tryShelf = [&](int si) {
        Shelf& s = ps.shelves[si];
        if (s.height < h) return false;
        for (std::size_t k = 0; k < s.slots.size(); ++k) {
            Slot& slot = s.slots[k];
            if (slot.used || slot.width < w) continue;
            // A free slot 20 wide that takes a 12 wide cell becomes 12 used and 8 free. The insert
            // may move the vector's storage, so slot must not be used after it and the element is
            // fetched again by index.
            if (slot.width > w) s.slots.insert(s.slots.begin() + static_cast<long>(k) + 1, Slot{slot.x + w, slot.width - w, false, {}});
            Slot& taken = s.slots[k];
            taken.width = w;
            taken.used = true;
            taken.key = key;
            x = taken.x, y = s.y, shelfIndex = si;
            return true;
        }
        if (pageSize_ - s.end >= w) {
            s.slots.push_back(Slot{s.end, w, true, key});
            x = s.end, y = s.y, shelfIndex = si;
            s.end += w;
            return true;
        }
        return false;
    };
    // For h = 10 the first pass accepts shelves of 10 to 17 rows (10 + 5 + 2). Taller ones wait
    // for the last pass, so small glyphs don't fill the rows that big ones need.
    const int shelves = static_cast<int>(ps.shelves.size());
    // A shelf not much taller than the glyph first, then a new shelf, then any shelf.
    for (int si = 0; si < shelves; ++si)
        if (ps.shelves[si].height <= h + h / 2 + 2 && tryShelf(si)) return true;
    // The new shelf is exactly h tall and empty, and its index is the old shelf count. Add has
    // already checked that w fits the page, so this attempt succeeds.
    if (pageSize_ - ps.bottom >= h) {
        ps.shelves.push_back(Shelf{ps.bottom, h, {}, 0});
        ps.bottom += h;
        return tryShelf(shelves);
    }
    for (int si = 0; si < shelves; ++si)
        if (tryShelf(si)) return true;
    return false;
}

// Gives an entry's cell back to its shelf. Entries with shelf -1 are empty glyphs and own no
// pixels.
void GlyphAtlas::freeSlot(const GlyphKey& key, const Entry& entry) {
    if (entry.shelf < 0) return;
    PageSpace& ps = space_[entry.glyph.page];
    Shelf& s = ps.shelves[entry.shelf];
    for (std::size_t k = 0; k < s.slots.size(); ++k) {
        if (!s.slots[k].used || !(s.slots[k].key == key)) continue;
        s.slots[k].used = false;
        // Clear the pixels so a smaller glyph placed here later shows nothing of this one.
        AtlasPage& page = *pages_[entry.glyph.page];
        for (int row = s.y; row < s.y + s.height && row < page.height_; ++row)
            std::memset(&page.pixels_[static_cast<std::size_t>(row) * page.width_ + s.slots[k].x], 0,
                        static_cast<std::size_t>(s.slots[k].width));
        ++page.version_;
        // The right neighbour is merged before the left, because erasing k + 1 leaves k valid
        // while the left merge removes k itself. Free slots of 8 and 5 around a freed 12 become
        // one of 25, so two free slots never stay side by side.
        if (k + 1 < s.slots.size() && !s.slots[k + 1].used) {
            s.slots[k].width += s.slots[k + 1].width;
            s.slots.erase(s.slots.begin() + static_cast<long>(k) + 1);
        }
        if (k > 0 && !s.slots[k - 1].used) {
            s.slots[k - 1].width += s.slots[k].width;
            s.slots.erase(s.slots.begin() + static_cast<long>(k));
        }
        break;
    }
    // With nothing used, the shelf starts again at column 0, and its empty slot list is what the
    // loop below looks for.
    if (std::none_of(s.slots.begin(), s.slots.end(), [](const Slot& sl) { return sl.used; })) {
        s.slots.clear();
        s.end = 0;
    }
    // Empty shelves at the bottom give their rows back to the page.
    while (!ps.shelves.empty() && ps.shelves.back().slots.empty()) {
        // Only the last shelf may go: entries store shelf indices, and removing one from the
        // middle would shift those after it.
        ps.bottom = ps.shelves.back().y;
        ps.shelves.pop_back();
    }
}

// Scans all entries for the smallest stamp. It passes over empty glyphs, which would free no room,
// and those stamped since protectFrom_; false means nothing may be evicted.
bool GlyphAtlas::evictOldest() {
    auto oldest = glyphs_.end();
    for (auto it = glyphs_.begin(); it != glyphs_.end(); ++it) {
        const Entry& e = it->second;
        if (e.shelf < 0 || (protectFrom_ && e.lastUse >= protectFrom_)) continue;
        if (oldest == glyphs_.end() || e.lastUse < oldest->second.lastUse) oldest = it;
    }
    if (oldest == glyphs_.end()) return false;
    // The slot is freed first, since freeSlot reads the key and entry that the erase destroys.
    freeSlot(oldest->first, oldest->second);
    glyphs_.erase(oldest);
    ++evictions_;
    return true;
}

// Copies a bitmap into the atlas, or returns the entry already under that key and ignores the
// pixels. Null means the cell exceeds a page or no room can be made. The pointer refers to the
// stored entry, so a later eviction can end it.
const AtlasGlyph* GlyphAtlas::Add(const GlyphKey& key, int width, int height, int left, int top,
                                  const std::uint8_t* pixels, int pitch) {
    if (const AtlasGlyph* existing = Find(key)) return existing;
    Entry entry;
    entry.glyph.width = std::max(width, 0);
    entry.glyph.height = std::max(height, 0);
    entry.glyph.left = left;
    entry.glyph.top = top;
    entry.lastUse = ++clock_;
    entry.shelf = -1;
    // Blank glyphs such as the space are stored without a cell, so they are not rendered again.
    if (entry.glyph.width == 0 || entry.glyph.height == 0) {
        entry.glyph.width = entry.glyph.height = 0;
        return &glyphs_.emplace(key, entry).first->second.glyph;
    }
    const int w = entry.glyph.width + kPad, h = entry.glyph.height + kPad;
    if (w > pageSize_ || h > pageSize_) return nullptr;
    int x = 0, y = 0, shelf = 0, page = -1;
    // Every turn places the cell, adds a page or evicts one glyph, so the loop ends once pages and
    // evictable entries run out.
    while (page < 0) {
        for (int p = 0; p < static_cast<int>(pages_.size()) && page < 0; ++p)
            if (place(p, w, h, key, x, y, shelf)) page = p;
        if (page >= 0) break;
        if (static_cast<int>(pages_.size()) < maxPages_) {
            pages_.push_back(std::make_unique<AtlasPage>(pageSize_, pageSize_));
            space_.emplace_back();
            continue;
        }
        if (!evictOldest()) {
            if (!warnedFull_) Debug::LogWarning("Text: the glyph atlas is full; a text needs more than its pages");
            warnedFull_ = true;
            return nullptr;
        }
    }
    AtlasPage& pg = *pages_[page];
    // Writes the whole cell, padding too: a 10 by 12 glyph has 12 rows of ten copied bytes and a
    // zero, then one row of 11 zeros.
    for (int row = 0; row < h; ++row) {
        std::uint8_t* dst = &pg.pixels_[static_cast<std::size_t>(y + row) * pg.width_ + x];
        if (row < entry.glyph.height) {
            std::memcpy(dst, pixels + static_cast<std::ptrdiff_t>(row) * pitch, static_cast<std::size_t>(entry.glyph.width));
            dst[entry.glyph.width] = 0;
        } else {
            std::memset(dst, 0, static_cast<std::size_t>(w));
        }
    }
    ++pg.version_;
    entry.glyph.page = page;
    entry.glyph.x = x;
    entry.glyph.y = y;
    entry.shelf = shelf;
    return &glyphs_.emplace(key, entry).first->second.glyph;
}

const AtlasGlyph* GlyphAtlas::Get(FontFace& face, unsigned glyph, int pixelSize, bool bold) {
    const GlyphKey key{face.Id(), glyph, pixelSize, bold};
    if (const AtlasGlyph* found = Find(key)) return found;
    FontFace::Native& nat = face.native();
    // The pixel size is state of the FreeType face, shared by all its glyphs, and is recorded only
    // after the call succeeds.
    if (nat.ftPixelSize != pixelSize) {
        if (FT_Set_Pixel_Sizes(nat.ft, 0, static_cast<FT_UInt>(pixelSize)) != 0) return nullptr;
        nat.ftPixelSize = pixelSize;
    }
    // A glyph that fails to load or render is stored as empty, so the failure is not repeated for
    // every text that uses it.
    if (FT_Load_Glyph(nat.ft, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_LIGHT) != 0)
        return Add(key, 0, 0, 0, 0, nullptr, 0);
    FT_GlyphSlot slot = nat.ft->glyph;
    if (bold && slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        // The same strength the layout adds to a synthetic bold glyph's advance.
        const FT_Pos strength = static_cast<FT_Pos>(std::lround(pixelSize * 64.0 / 24.0));
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return Add(key, 0, 0, 0, 0, nullptr, 0);
    const FT_Bitmap& bm = slot->bitmap;
    const AtlasGlyph* added = Add(key, static_cast<int>(bm.width), static_cast<int>(bm.rows), slot->bitmap_left,
                                  slot->bitmap_top, bm.buffer, bm.pitch);
    // Add reports a full atlas itself; this names the other cause of a null, a glyph too large for
    // any page.
    if (!added && (static_cast<int>(bm.width) + kPad > pageSize_ || static_cast<int>(bm.rows) + kPad > pageSize_))
        Debug::LogWarning("Text: glyph " + std::to_string(glyph) + " of " + face.FileName() + " at " +
                                  std::to_string(pixelSize) + " px is larger than an atlas page");
    return added;
}

// Rasterises at fontSize times scale and divides the metrics by scale again: size 16 at scale 2
// renders at 32 px and halves each bitmap measure. Glyphs that are blank or could not be added
// yield no quad.
std::vector<GlyphQuad> GlyphAtlas::Quads(const TextInfo& info, float scale) {
    std::vector<GlyphQuad> quads;
    if (scale <= 0) scale = 1;
    const int px = std::max(1, static_cast<int>(std::lround(info.fontSize * scale)));
    const float inv = 1.0f / scale;
    const float ps = static_cast<float>(pageSize_);
    quads.reserve(info.glyphs.size());
    // Glyphs touched from here on get stamps of at least this value, so a late glyph of this text
    // cannot evict an early one whose quad is already written. The destructor resets it to 0,
    // meaning no protection, on every way out.
    protectFrom_ = clock_ + 1;
    struct Unprotect {
        std::uint64_t& stamp;
        ~Unprotect() { stamp = 0; }
    } unprotect{protectFrom_};
    for (const TextGlyphInfo& g : info.glyphs) {
        const AtlasGlyph* ag = Get(*info.faces[g.face], g.glyph, px, g.syntheticBold);
        if (!ag || ag->width == 0) continue;
        GlyphQuad q;
        q.page = ag->page;
        q.x0 = g.x + static_cast<float>(ag->left) * inv;
        // top is the height of the bitmap's upper edge above the baseline. y grows upwards while
        // atlas rows grow downwards, so y1 belongs with v0 and y0 with v1.
        q.y1 = g.y + static_cast<float>(ag->top) * inv;
        q.x1 = q.x0 + static_cast<float>(ag->width) * inv;
        q.y0 = q.y1 - static_cast<float>(ag->height) * inv;
        q.u0 = static_cast<float>(ag->x) / ps;
        q.v0 = static_cast<float>(ag->y) / ps;
        q.u1 = static_cast<float>(ag->x + ag->width) / ps;
        q.v1 = static_cast<float>(ag->y + ag->height) / ps;
        q.color = g.color;
        q.character = g.character;
        quads.push_back(q);
    }
    return quads;
}

}  // namespace Kinet
