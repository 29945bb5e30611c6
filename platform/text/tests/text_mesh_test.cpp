/*
 * Checks the path from glyph pixels in an atlas page to the quads that text meshes and labels hand
 * out for drawing. The first test fills an atlas by hand and needs no host; the others run in a
 * fixture that gives each test its own asset folder with a copy of the default font, and resets
 * the shared text system before and after. Tests change a setting and then read the layout, bounds
 * or quads with no rebuild call between, so a getter must already reflect the last setter. Results
 * that are compared across a change are copied before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "kinet/atlas_textures.h"
#include "kinet/host_testing.h"
#include "kinet/prefab.h"
#include "kinet/text_label.h"
#include "kinet/text_mesh.h"
#include "kinet/text_system.h"
#include "text_test_util.h"

using namespace Kinet;

namespace {

// A hand-made page: a glyph's coverage must come out at the texture coordinates its quad names.
TEST(AtlasTextures, PagesBecomeAlphaTexturesAndQuadsAddressTheSamePixels) {
    GlyphAtlas atlas(32, 2);
    std::vector<std::uint8_t> bits(6 * 4);
    // Every pixel gets its own non-zero value, so a shifted, mirrored or flipped copy shows up:
    // row 3, column 0 holds 31 and row 0, column 5 holds 6.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) bits[static_cast<std::size_t>(y * 6 + x)] = static_cast<std::uint8_t>(10 * y + x + 1);
    const AtlasGlyph* g = atlas.Add(GlyphKey{1, 7, 20, false}, 6, 4, 0, 4, bits.data(), 6);
    ASSERT_NE(g, nullptr);

    AtlasTextures textures(atlas);
    const auto tex = textures.Page(0);
    ASSERT_NE(tex, nullptr);
    ASSERT_EQ(tex->width(), 32);
    // Row y of the texture (bottom first) is row 31 - y of the page.
    auto at = [&](int x, int y) { return tex->Pixels()[static_cast<std::size_t>(y * 32 + x)]; };
    ASSERT_EQ(tex->Format(), PixelFormat::Alpha8);
    // Compares the whole page, so the empty texels around the glyph are checked as well.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) ASSERT_EQ(at(x, y), atlas.Page(0).At(x, 31 - y)) << x << "," << y;

    GlyphQuad q;
    // The quad is given in page terms, with v counted from the top row. For a glyph at y = 1 with
    // height 4, v0 is 1/32 and v1 is 5/32; with the rows flipped, the texture coordinates must run
    // from 27/32 at the bottom to 31/32 at the top.
    q.u0 = static_cast<float>(g->x) / 32;
    q.v0 = static_cast<float>(g->y) / 32;
    q.u1 = static_cast<float>(g->x + g->width) / 32;
    q.v1 = static_cast<float>(g->y + g->height) / 32;
    const glm::vec4 uv = AtlasTextures::TextureUv(q);
    // The texel just inside the quad's bottom-left corner holds the bitmap's bottom-left value,
    // the one inside its top-left corner the bitmap's top row.
    const int left = static_cast<int>(uv.x * 32 + 0.5f);
    // Adding one half rounds to the nearest texel, so a product that lands just under a whole
    // number is not cut down to the texel below.
    const int bottom = static_cast<int>(uv.y * 32 + 0.5f);
    // The upper edge is exclusive, hence the step back by one: an edge at 31 means the top row of
    // texels is 30, which is page row 1.
    const int top = static_cast<int>(uv.w * 32 + 0.5f) - 1;
    EXPECT_EQ(at(left, bottom), 31);  // row 3, column 0
    EXPECT_EQ(at(left, top), 1);      // row 0, column 0
    EXPECT_EQ(at(left + 5, top), 6);  // row 0, column 5

    // The same texture object, copied again only when the page changed.
    const std::uint64_t version = tex->Version();
    EXPECT_EQ(textures.Page(0)->Version(), version);
    // A second glyph alters the page. The page is asked for again before the version is read, so a
    // copy made on request has happened by then.
    ASSERT_NE(atlas.Add(GlyphKey{1, 8, 20, false}, 6, 4, 0, 4, bits.data(), 6), nullptr);
    EXPECT_EQ(textures.Page(0).get(), tex.get());
    EXPECT_GT(tex->Version(), version);
    EXPECT_EQ(textures.Page(5), nullptr);
}

class TextMeshTest : public HostFixture {
protected:
    void BeforeBoot() override {
        std::random_device rd;
        // Two random numbers in the name keep test programs running at the same time out of each
        // other's folders.
        root_ = std::filesystem::temp_directory_path() / ("zorrin-text-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(root_ / "Fonts");
        // A copy, because a test may delete the font, and that must not touch the source tree.
        std::filesystem::copy_file(KinetTextTest::AssetsDir() + "/Fonts/Default.font", root_ / "Fonts/Default.font");
        Assets::SetRoot(root_.string());
        RegisterTextTypes();
        TextSystem::Get().Reset();
    }
    // The order matters: the host and the text system are torn down before unused assets are
    // unloaded, so that fonts they held can go too. The folder is deleted last, when the asset
    // root no longer points at it.
    void TearDown() override {
        HostFixture::TearDown();
        TextSystem::Get().Reset();
        Assets::UnloadUnusedAssets();
        Assets::SetRoot("");
        // With an error code, a folder that cannot be removed does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    // The stream is a temporary that closes at the end of its statement, so the text is on disk
    // before the refresh looks for it. The folder part of the address must already exist, since a
    // file stream creates no directories.
    void Write(const std::string& address, const std::string& text) {
        std::ofstream(root_ / address) << text;
        Assets::Refresh();
    }
    TextMesh* Make(const std::string& text) {
        auto* mesh = GameObject::Create("Label")->AddComponent<TextMesh>();
        mesh->SetText(text);
        return mesh;
    }
    std::filesystem::path root_;
};

TEST_F(TextMeshTest, TheAnchorPutsThatPointOfTheBlockAtTheOrigin) {
    struct Case {
        TextAnchor anchor;
        float minX, maxX, minY, maxY;  // -1: the edge lies left of / below the origin, 0 on it, 1 right / above
    };
    const Case cases[] = {
        {TextAnchor::UpperLeft, 0, 1, -1, 0},   {TextAnchor::UpperCenter, -1, 1, -1, 0},
        {TextAnchor::UpperRight, -1, 0, -1, 0}, {TextAnchor::MiddleLeft, 0, 1, -1, 1},
        {TextAnchor::MiddleCenter, -1, 1, -1, 1}, {TextAnchor::LowerLeft, 0, 1, 0, 1},
        {TextAnchor::LowerRight, -1, 0, 0, 1},
    };
    TextMesh* mesh = Make("Hello\nworld");
    for (const Case& c : cases) {
        mesh->SetAnchor(c.anchor);
        const Bounds b = mesh->LocalBounds();
        auto check = [&](float value, float expected, const char* what) {
            // A zero asks for an edge on the origin; otherwise the product demands the right side
            // and a distance above 0.1. With -1 expected, an edge at -2 gives 2 and passes, while
            // one at 2 gives -2 and fails.
            if (expected == 0) EXPECT_NEAR(value, 0.0f, 1e-4f) << what << " anchor " << static_cast<int>(c.anchor);
            else EXPECT_GT(value * expected, 0.1f) << what << " anchor " << static_cast<int>(c.anchor);
        };
        check(b.min().x, c.minX, "min x");
        check(b.max().x, c.maxX, "max x");
        check(b.min().y, c.minY, "min y");
        check(b.max().y, c.maxY, "max y");
        // The side checks alone would accept a block from -1 to 3, so the centre is checked
        // separately.
        if (c.anchor == TextAnchor::MiddleCenter) {
            EXPECT_NEAR(b.center.x, 0.0f, 1e-4f);
            EXPECT_NEAR(b.center.y, 0.0f, 1e-4f);
        }
    }
}

TEST_F(TextMeshTest, QuadsScaleWithCharacterSizeAndCarryTheSpanColours) {
    TextMesh* mesh = Make("ab<color=#FF0000>cd</color>");
    const TextInfo& info = mesh->GetTextInfo();
    ASSERT_EQ(info.lines.size(), 1u);
    const Bounds b1 = mesh->LocalBounds();
    EXPECT_NEAR(b1.size().x, info.width * TextMesh::kUnitsPerPixel, 1e-4f);
    const auto quads = mesh->Quads();
    // One quad for each of a, b, c and d; the colour tags yield none.
    ASSERT_EQ(quads.size(), 4u);
    int red = 0;
    for (const auto& q : quads) {
        EXPECT_LT(q.min.x, q.max.x);
        EXPECT_LT(q.min.y, q.max.y);
        EXPECT_LT(q.uv.x, q.uv.z);
        EXPECT_LT(q.uv.y, q.uv.w);  // v grows upwards with y
        // Ink lies within the line box, give or take the glyphs' side bearings.
        EXPECT_GE(q.min.x, b1.min().x - 0.3f);
        EXPECT_LE(q.max.x, b1.max().x + 0.3f);
        EXPECT_GE(q.min.y, b1.min().y);
        EXPECT_LE(q.max.y, b1.max().y);
        if (q.color == Color(1, 0, 0, 1)) ++red;
    }
    EXPECT_EQ(red, 2);

    mesh->SetCharacterSize(2.0f);
    const auto doubled = mesh->Quads();
    ASSERT_EQ(doubled.size(), quads.size());
    for (std::size_t i = 0; i < quads.size(); ++i) {
        // Positions scale about the origin along with the sizes: a quad starting at 0.4 must now
        // start at 0.8.
        EXPECT_NEAR(doubled[i].min.x, quads[i].min.x * 2, 1e-4f);
        EXPECT_NEAR(doubled[i].max.y, quads[i].max.y * 2, 1e-4f);
    }
    // Every quad's page has a texture once the quads exist.
    for (const auto& q : doubled) EXPECT_NE(TextSystem::Get().Textures().Page(static_cast<std::size_t>(q.page)), nullptr);
}

TEST_F(TextMeshTest, ChangesAndTheLanguageLayTheTextOutAgain) {
    TextMesh* mesh = Make("abc");
    EXPECT_EQ(mesh->Quads().size(), 3u);
    mesh->SetText("abcde");
    EXPECT_EQ(mesh->Quads().size(), 5u);
    mesh->SetRichText(false);
    mesh->SetText("<b>x</b>");
    // With rich text off the tags are plain characters: 3 for the opening tag, 1 for the x and 4
    // for the closing tag.
    EXPECT_EQ(mesh->Quads().size(), 8u);
    // 今日 under Japanese and under Korean takes another face of the collection.
    mesh->SetRichText(true);
    mesh->SetText("今日");
    TextSystem::Get().SetLanguage("ja");
    // The name is copied as a string because the language change below lays the text out again.
    const std::string ja = mesh->GetTextInfo().faces.at(0)->FamilyName();
    TextSystem::Get().SetLanguage("ko");
    const std::string ko = mesh->GetTextInfo().faces.at(0)->FamilyName();
    EXPECT_NE(ja, ko);
    EXPECT_NE(ja.find("JP"), std::string::npos) << ja;
}

TEST_F(TextMeshTest, AMissingFontShowsNothingAndSaysSoOnce) {
    std::filesystem::remove(root_ / "Fonts/Default.font");
    Assets::Refresh();
    TextMesh* mesh = Make("abc");
    // Both streams are captured from here on, so the count does not depend on which one carries
    // the message.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(mesh->Quads().empty());
    EXPECT_TRUE(mesh->Quads().empty());
    // New text calls for a new layout attempt, which fails again but must not add a second
    // message.
    mesh->SetText("other");
    EXPECT_TRUE(mesh->GetTextInfo().characters.empty());
    const std::string out = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    std::size_t count = 0;
    for (std::size_t at = out.find("Text: cannot lay out"); at != std::string::npos; at = out.find("Text: cannot lay out", at + 1)) ++count;
    EXPECT_EQ(count, 1u) << out;
}

TEST_F(TextMeshTest, APrefabSetsEveryFieldAndACopyKeepsThem) {
    // Enumerations are stored as numbers: style 1 reads back as Bold, anchor 4 as MiddleCenter and
    // alignment 1 as Center. The colour has three numbers and its alpha comes out as 1.
    Write("Sign.prefab", R"({"name": "Sign", "components": [{"type": "TextMesh", "fields": {
        "text": "Hi", "font": "Fonts/Default.font", "fontSize": 20, "fontStyle": 1, "characterSize": 0.5,
        "lineSpacing": 1.5, "anchor": 4, "alignment": 1, "color": [0, 1, 0], "richText": false}}]})");
    GameObject* sign = Object::Instantiate(*Prefab::Load("Sign.prefab"));
    ASSERT_NE(sign, nullptr);
    // The list is built before the first pass, so the copy is taken before the checks have asked
    // the original for a layout.
    for (GameObject* o : {sign, Object::Instantiate(sign)}) {
        auto* mesh = o->GetComponent<TextMesh>();
        ASSERT_NE(mesh, nullptr);
        EXPECT_EQ(mesh->text(), "Hi");
        ASSERT_NE(mesh->font(), nullptr);
        EXPECT_EQ(mesh->font()->Name(), "Default");
        EXPECT_EQ(mesh->fontSize(), 20);
        EXPECT_EQ(mesh->fontStyle(), FontStyle::Bold);
        EXPECT_FLOAT_EQ(mesh->characterSize(), 0.5f);
        EXPECT_FLOAT_EQ(mesh->lineSpacing(), 1.5f);
        EXPECT_EQ(mesh->anchor(), TextAnchor::MiddleCenter);
        EXPECT_EQ(mesh->alignment(), TextAlignment::Center);
        EXPECT_EQ(mesh->color(), Color(0, 1, 0, 1));
        EXPECT_FALSE(mesh->richText());
        // Shows that the style reaches the laid-out characters and is not merely stored.
        EXPECT_TRUE(mesh->GetTextInfo().characters.at(0).bold);
    }
}

}  // namespace

namespace {

// Adds nothing to the fixture; TEST_F takes the suite name from the class, so labels get a suite
// of their own.
class TextLabelTest : public TextMeshTest {};

TEST_F(TextLabelTest, TheLayoutIsInScaledPixelsAndTheQuadsInLabelUnits) {
    TextLabel label;
    label.SetText("Hello world, hello again");
    label.SetFontSize(20);
    label.SetRect({150, 100});
    // Copied by value, since the scale change below gives the label a new layout.
    const TextInfo one = label.GetTextInfo();
    const float width1 = label.PreferredWidth();
    label.SetScale(2.0f);
    const TextInfo& two = label.GetTextInfo();
    EXPECT_FLOAT_EQ(two.fontSize, 40.0f);
    ASSERT_EQ(two.lines.size(), one.lines.size());
    ASSERT_GE(two.lines.size(), 2u);  // wrapped at 150 label units either way
    EXPECT_NEAR(two.lines[0].height, 2 * one.lines[0].height, 1e-3f);
    // The preferred width is in label units, so doubling the scale must leave it nearly alone; at
    // a width of 200 the 2 percent allows a difference of 4.
    EXPECT_NEAR(label.PreferredWidth(), width1, 0.02f * width1);
    for (const TextQuad& q : label.Quads()) {
        // The rect is 150 by 100 with its top left corner at the origin and y growing upwards, so
        // ink lies between 0 and -100. The 2 units on either side leave room for ink that stands
        // out past the pen positions.
        EXPECT_GE(q.min.x, -2.0f);
        EXPECT_LE(q.max.x, 152.0f);
        EXPECT_LE(q.max.y, 0.0f);
        EXPECT_GE(q.min.y, -100.0f);
    }
    // The layout height is in scaled pixels, so it is divided by the scale of 2 to compare in
    // label units.
    EXPECT_NEAR(label.PreferredHeight(150), two.height / 2, 1e-3f);
}

TEST_F(TextLabelTest, SettingsReachTheLayout) {
    struct Case {
        const char* name;
        void (*apply)(TextLabel&);
        bool (*holds)(const TextInfo&);
    };
    const Case cases[] = {
        {"centre", [](TextLabel& l) { l.SetAlignment(TextAnchor::UpperCenter); },
         [](const TextInfo& i) { return std::abs(i.lines[0].x - (400 - i.lines[0].width) / 2) < 0.01f; }},
        {"right", [](TextLabel& l) { l.SetAlignment(TextAnchor::LowerRight); },
         [](const TextInfo& i) { return std::abs(i.lines[0].x - (400 - i.lines[0].width)) < 0.01f && i.lines[0].topY < -100; }},
        {"middle", [](TextLabel& l) { l.SetAlignment(TextAnchor::MiddleLeft); },
         [](const TextInfo& i) { return std::abs(i.lines[0].topY + (200 - i.height) / 2) < 0.01f; }},
        {"no wrap overflows", [](TextLabel& l) { l.SetText(std::string(60, 'w')); l.SetWrap(false); },
         [](const TextInfo& i) { return i.lines.size() == 1 && i.width > 400 && !i.truncated; }},
        {"no wrap ellipsis", [](TextLabel& l) { l.SetText(std::string(60, 'w')); l.SetWrap(false); l.SetOverflow(TextOverflow::Ellipsis); },
         [](const TextInfo& i) { return i.lines.size() == 1 && i.width <= 400.01f && i.truncated; }},
        {"rich text off", [](TextLabel& l) { l.SetText("<b>x</b>"); l.SetRichText(false); },
         [](const TextInfo& i) { return !i.characters[0].markup && i.characters[0].visible; }},
        {"bold", [](TextLabel& l) { l.SetBold(true); }, [](const TextInfo& i) { return i.characters[0].bold; }},
        {"colour", [](TextLabel& l) { l.SetColor(Color(0, 0, 1, 1)); },
         [](const TextInfo& i) { return i.characters[0].color == Color(0, 0, 1, 1); }},
    };
    for (const Case& c : cases) {
        TextLabel label;
        label.SetText("Hello");
        label.SetFontSize(30);
        label.SetRect({400, 200});
        // Applied after the common settings, so a case can replace the text as well as add a
        // setting.
        c.apply(label);
        EXPECT_TRUE(c.holds(label.GetTextInfo())) << c.name;
    }
}

TEST_F(TextLabelTest, QuadsAreBuiltAgainWhenTheAtlasEvictedTheirGlyphs) {
    TextLabel label;
    label.SetText("abc");
    label.Quads();
    const std::uint64_t version = label.QuadsVersion();
    label.Quads();
    EXPECT_EQ(label.QuadsVersion(), version);
    // Fill every page with other glyphs until some are pushed out.
    GlyphAtlas& atlas = TextSystem::Get().Atlas();
    std::vector<std::uint8_t> big(500 * 500, 1);
    // Each pass uses a new glyph number, so no request is met by a bitmap already stored. The loop
    // has no other bound than the first eviction.
    for (unsigned g = 0; atlas.Evictions() == 0; ++g) atlas.Add(GlyphKey{99, g, 1, false}, 500, 500, 0, 0, big.data(), 500);
    // The quads are fetched before the version is compared, because building them is what raises
    // it. The text has not changed, so only the eviction can be the cause.
    const auto& quads = label.Quads();
    EXPECT_GT(label.QuadsVersion(), version);
    ASSERT_EQ(quads.size(), 3u);
}

}  // namespace
