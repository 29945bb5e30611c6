#include <gtest/gtest.h>

#include <vector>

#include "kinet/console.h"
#include "kinet/glyph_atlas.h"
#include "text_test_util.h"

using namespace Kinet;

namespace {

std::vector<std::uint8_t> Bitmap(int w, int h, std::uint8_t value) {
    return std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, value);
}

GlyphKey Key(unsigned glyph, int size = 20) { return GlyphKey{1, glyph, size, false}; }

}  // namespace

TEST(GlyphAtlas, PacksGlyphsWithoutOverlapAndCopiesTheirCoverage) {
    GlyphAtlas atlas(64, 4);
    std::vector<const AtlasGlyph*> placed;
    for (unsigned g = 0; g < 12; ++g) {
        const auto bits = Bitmap(10 + static_cast<int>(g % 3), 8 + static_cast<int>(g % 4), static_cast<std::uint8_t>(g + 1));
        placed.push_back(atlas.Add(Key(g), 10 + g % 3, 8 + g % 4, 1, 9, bits.data(), 10 + static_cast<int>(g % 3)));
        ASSERT_NE(placed.back(), nullptr);
    }
    EXPECT_EQ(atlas.PageCount(), 1u);
    for (std::size_t a = 0; a < placed.size(); ++a) {
        const AtlasGlyph& p = *placed[a];
        EXPECT_LE(p.x + p.width, 64);
        EXPECT_LE(p.y + p.height, 64);
        EXPECT_EQ(atlas.Page(0).At(p.x, p.y), a + 1);
        EXPECT_EQ(atlas.Page(0).At(p.x + p.width - 1, p.y + p.height - 1), a + 1);
        for (std::size_t b = a + 1; b < placed.size(); ++b) {
            const AtlasGlyph& q = *placed[b];
            const bool apart = p.x + p.width < q.x + 1 || q.x + q.width < p.x + 1 || p.y + p.height < q.y + 1 ||
                               q.y + q.height < p.y + 1;
            EXPECT_TRUE(apart) << a << " overlaps " << b;
        }
    }
    // The same key again is the same placement.
    const auto again = Bitmap(10, 8, 99);
    EXPECT_EQ(atlas.Add(Key(0), 10, 8, 1, 9, again.data(), 10), placed[0]);
}

TEST(GlyphAtlas, AFullPageOpensAnotherAndPastTheLastTheGlyphsUnusedLongestGo) {
    GlyphAtlas atlas(32, 4);  // each page holds four 15 × 15 glyphs (with padding)
    const auto bits = Bitmap(15, 15, 200);
    for (unsigned g = 0; g < 16; ++g) ASSERT_NE(atlas.Add(Key(g), 15, 15, 0, 15, bits.data(), 15), nullptr);
    EXPECT_EQ(atlas.PageCount(), 4u);
    EXPECT_EQ(atlas.Evictions(), 0u);
    // Glyph 0 is used again, so glyph 1 is now the one unused longest.
    ASSERT_NE(atlas.Find(Key(0)), nullptr);
    const std::uint64_t before = atlas.Page(0).Version();  // glyph 1 was the page's second
    const AtlasGlyph* fresh = atlas.Add(Key(100), 15, 15, 0, 15, bits.data(), 15);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(atlas.PageCount(), 4u);
    EXPECT_EQ(atlas.Evictions(), 1u);
    EXPECT_TRUE(atlas.Contains(Key(0)));
    EXPECT_FALSE(atlas.Contains(Key(1)));
    EXPECT_TRUE(atlas.Contains(Key(100)));
    EXPECT_EQ(fresh->page, 0);
    EXPECT_GT(atlas.Page(0).Version(), before);
    // A bigger glyph evicts as many as it needs, and always fits eventually.
    const auto big = Bitmap(31, 31, 7);
    const AtlasGlyph* whole = atlas.Add(Key(200), 31, 31, 0, 31, big.data(), 31);
    ASSERT_NE(whole, nullptr);
    EXPECT_EQ(atlas.Page(whole->page).At(whole->x + 30, whole->y + 30), 7);
    // Larger than a page: refused.
    const auto huge = Bitmap(40, 40, 1);
    EXPECT_EQ(atlas.Add(Key(300), 40, 40, 0, 40, huge.data(), 40), nullptr);
}

TEST(GlyphAtlas, EvictedPixelsAreClearedAndVersionsMove) {
    GlyphAtlas atlas(32, 1);
    const auto tall = Bitmap(15, 30, 255);
    const AtlasGlyph* first = atlas.Add(Key(1), 15, 30, 0, 30, tall.data(), 15);
    const AtlasGlyph* second = atlas.Add(Key(2), 15, 30, 0, 30, tall.data(), 15);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    const int x = first->x, y = first->y;
    const std::uint64_t v = atlas.Page(0).Version();
    atlas.Find(Key(2));
    const auto small = Bitmap(5, 5, 9);
    const AtlasGlyph* third = atlas.Add(Key(3), 5, 5, 0, 5, small.data(), 5);
    ASSERT_NE(third, nullptr);
    EXPECT_FALSE(atlas.Contains(Key(1)));
    EXPECT_GT(atlas.Page(0).Version(), v);
    // Below the small glyph, where the tall one stood, nothing is left.
    EXPECT_EQ(atlas.Page(0).At(x, y + 20), 0);
}

TEST(GlyphAtlas, RasterisesLaidOutGlyphsAtTheScaledSize) {
    TextLayout layout(KinetTextTest::LoadDefaultFont());
    TextSettings s;
    s.fontSize = 20;
    const TextInfo info = layout.Layout("Ag <b>Bold</b> ไทย", s);
    GlyphAtlas atlas;
    const auto quads = atlas.Quads(info, 2.0f);
    ASSERT_GE(quads.size(), 9u);  // the space has no quad
    EXPECT_EQ(atlas.PageCount(), 1u);
    const std::size_t glyphs = atlas.GlyphCount();
    for (const auto& q : quads) {
        EXPECT_LT(q.x0, q.x1);
        EXPECT_LT(q.y0, q.y1);
        EXPECT_GE(q.u0, 0);
        EXPECT_LE(q.u1, 1);
    }
    // "A" at 40 px: about 29 px tall in the page, 14.5 in layout units.
    const auto& a = quads.front();
    EXPECT_NEAR(a.y1 - a.y0, 14.5f, 1.5f);
    EXPECT_NEAR(a.y0, info.lines[0].baseline, 0.6f);
    // Ink in the page where the quad says.
    const AtlasPage& page = atlas.Page(0);
    int ink = 0;
    for (int y = static_cast<int>(a.v0 * 1024); y < static_cast<int>(a.v1 * 1024); ++y)
        for (int x = static_cast<int>(a.u0 * 1024); x < static_cast<int>(a.u1 * 1024); ++x) ink += page.At(x, y) > 128;
    EXPECT_GT(ink, 40);
    // Laying the same text out again finds every glyph in the atlas.
    atlas.Quads(layout.Layout("Ag <b>Bold</b> ไทย", s), 2.0f);
    EXPECT_EQ(atlas.GlyphCount(), glyphs);
}

TEST(GlyphAtlas, SyntheticBoldIsItsOwnEntryAndWider) {
    // A family without a bold file is emboldened.
    FontAssetData data = FontAssetData::Parse(R"({"primary": {"file": "NotoSans-Regular.ttf"}})", "plain.font");
    TextLayout layout(Font::FromData(data));
    TextSettings s;
    s.fontSize = 30;
    const TextInfo plain = layout.Layout("H", s);
    const TextInfo bold = layout.Layout("<b>H</b>", s);
    ASSERT_EQ(bold.glyphs.size(), 1u);
    EXPECT_TRUE(bold.glyphs[0].syntheticBold);
    EXPECT_GT(bold.characters[3].advance, plain.characters[0].advance);
    GlyphAtlas atlas;
    const auto p = atlas.Quads(plain);
    const auto b = atlas.Quads(bold);
    EXPECT_EQ(atlas.GlyphCount(), 2u);
    EXPECT_GT(b[0].x1 - b[0].x0, p[0].x1 - p[0].x0);
}

TEST(GlyphAtlas, ATextNeedingMoreThanEveryPageNeverEvictsItsOwnGlyphs) {
    TextLayout layout(KinetTextTest::LoadDefaultFont());
    TextSettings s;
    s.fontSize = 20;
    const TextInfo info = layout.Layout("ABCDEFGHIJKLMNOP", s);
    GlyphAtlas atlas(40, 1);  // room for a few 20 px capitals only
    ConsoleCapture capture;
    const auto quads = atlas.Quads(info);
    EXPECT_LT(quads.size(), info.glyphs.size());
    EXPECT_GE(quads.size(), 2u);
    EXPECT_EQ(atlas.Evictions(), 0u);
    EXPECT_EQ(capture.Count("Text: the glyph atlas is full"), 1u);
    // Every quad still shows its own glyph: the first letters stay where their quads say.
    for (const auto& q : quads) {
        int ink = 0;
        for (int y = static_cast<int>(q.v0 * 40); y < static_cast<int>(q.v1 * 40); ++y)
            for (int x = static_cast<int>(q.u0 * 40); x < static_cast<int>(q.u1 * 40); ++x) ink += atlas.Page(0).At(x, y) > 0;
        EXPECT_GT(ink, 0);
    }
    // The next text may evict the previous one's glyphs.
    const auto next = atlas.Quads(layout.Layout("QRS", s));
    EXPECT_EQ(next.size(), 3u);
    EXPECT_GT(atlas.Evictions(), 0u);
}
