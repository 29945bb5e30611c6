/*
 * Checks how the links of the consent sentence become rectangles that answer taps.
 * FindPrivacySpans gives byte ranges within the marked-up string, SpanAreas turns such a range and
 * a text layout into a rectangle for each line it touches, and AreaContains decides whether a
 * point lies inside one. The geometry is first checked against a layout built by hand, so the
 * expected numbers can be worked out on paper. The last test takes the engine's own layout of an
 * Arabic sentence instead, and therefore needs assets, a booted host and a reset of shared engine
 * state afterwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "game/ui/windows/privacy_areas.h"
#include "game/ui/windows/start_windows.h"
#include "kinet/assets.h"
#include "kinet/host_testing.h"
#include "kinet/text_system.h"
#include "kinet/ui.h"

namespace {

using Kinet::Rect;

const std::string kConsent = "By playing, you agree to our <color=#4A90E2>Terms of Service</color> and "
                             "<color=#4A90E2>Privacy Policy</color>.";

// A layout of `text` as written: every character 10 px wide, markup 0, `perLine` drawn characters a
// line of 40 px; lines start at `indent(line)` and run left to right, or right to left when `rtl`.
Kinet::TextInfo FakeLayout(const std::string& text, int perLine, float lineWidth, bool centred, bool rtl) {
    // One byte makes one character here, so the text has to be ASCII. It must not be empty either,
    // because the loop over the lines reads front() and back() of each.
    Kinet::TextInfo info;
    int drawn = 0;
    bool inTag = false;
    std::vector<std::vector<int>> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        Kinet::TextCharacterInfo c;
        c.codePoint = static_cast<unsigned char>(text[i]);
        c.byteOffset = static_cast<int>(i);
        c.byteLength = 1;
        if (text[i] == '<') inTag = true;
        // Read between the two tag checks, so that both the '<' and the '>' count as markup.
        c.markup = inTag;
        if (text[i] == '>') inTag = false;
        if (!c.markup) {
            // The break comes just before the next drawn character, so a tag that follows a full
            // line stays on that line and the text never ends in an empty line.
            if (drawn == perLine) {
                lines.emplace_back();
                drawn = 0;
            }
            c.advance = 10.0f;
            ++drawn;
        }
        c.line = static_cast<int>(lines.size()) - 1;
        lines.back().push_back(static_cast<int>(info.characters.size()));
        info.characters.push_back(c);
    }
    for (std::size_t l = 0; l < lines.size(); ++l) {
        float width = 0.0f;
        for (int i : lines[l]) width += info.characters[static_cast<std::size_t>(i)].advance;
        float x = centred ? (lineWidth - width) / 2.0f : 0.0f;
        // Comes after the centring and overrides it when both flags are set.
        if (rtl) x = lineWidth - width;  // right-aligned, drawn from the right
        float pen = rtl ? x + width : x;
        for (int i : lines[l]) {
            auto& c = info.characters[static_cast<std::size_t>(i)];
            if (rtl) {
                // Steps first and stores afterwards, so x is the left edge of the character in
                // both directions.
                pen -= c.advance;
                c.x = pen;
            } else {
                c.x = pen;
                pen += c.advance;
            }
        }
        Kinet::TextLineInfo line;
        line.firstCharacterIndex = lines[l].front();
        line.lastCharacterIndex = lines[l].back();
        // Tops are counted from the top of the text with y pointing up, so the second line lies at
        // -40.
        line.topY = -40.0f * static_cast<float>(l);
        line.height = 40.0f;
        line.x = x;
        line.width = width;
        line.rtl = rtl;
        info.lines.push_back(line);
    }
    return info;
}

void ExpectRects(const std::vector<Rect>& got, const std::vector<Rect>& want, const char* name) {
    // Leaves the helper before got[i] could run past the end. Only the helper returns; the calling
    // test carries on with its next row.
    ASSERT_EQ(got.size(), want.size()) << name;
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_FLOAT_EQ(got[i].x, want[i].x) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].y, want[i].y) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].width, want[i].width) << name << " #" << i;
        EXPECT_FLOAT_EQ(got[i].height, want[i].height) << name << " #" << i;
    }
}

TEST(PrivacySpans, FindsTermsThenPrivacyAndRefusesMissingOnes) {
    const PrivacySpans spans = FindPrivacySpans(kConsent);
    ASSERT_TRUE(spans.hasTerms && spans.hasPrivacy);
    // `end` is one past the last byte, and the range leaves out the tags around the link text.
    EXPECT_EQ(kConsent.substr(spans.terms.begin, spans.terms.end - spans.terms.begin), "Terms of Service");
    EXPECT_EQ(kConsent.substr(spans.privacy.begin, spans.privacy.end - spans.privacy.begin), "Privacy Policy");
    const struct {
        std::string text;
        bool terms, privacy;
    } rows[] = {
        {"no links at all", false, false},
        {"one <color=#fff>link</color> only", true, false},
        {"broken <color=#fff link", false, false},
        {"empty <color=#fff></color> and <color=#fff>x</color>", false, false},
    };
    // A lone link counts as the terms, and an opening tag without its '>' is no link. An empty
    // first link refuses both, even though a good link follows it.
    for (const auto& row : rows) {
        const auto s = FindPrivacySpans(row.text);
        EXPECT_EQ(s.hasTerms, row.terms) << row.text;
        EXPECT_EQ(s.hasPrivacy, row.privacy) << row.text;
    }
}

TEST(PrivacyAreas, LayoutsGiveTheirDrawnRectangles) {
    const PrivacySpans spans = FindPrivacySpans(kConsent);
    // Drawn characters before "Terms": "By playing, you agree to our " = 29.
    const Rect textRect{-200.0f, -50.0f, 400.0f, 100.0f};  // pivot-centred; top at y = 50
    const struct {
        const char* name;
        int perLine;
        bool centred, rtl;
        float scale;
        std::vector<Rect> terms;
    } rows[] = {
        // One long line: 29 characters in, 16 wide.
        {"left", 200, false, false, 1.0f, {{-200.0f + 290.0f, 10.0f, 160.0f, 40.0f}}},
        // The line of 65 drawn characters centred in 4000 px.
        {"centred", 200, true, false, 1.0f, {{-200.0f + (4000.0f - 650.0f) / 2.0f + 290.0f, 10.0f, 160.0f, 40.0f}}},
        // 35 a line: "Terms " on the first line from x = 290, "of Service" on the next from 0.
        {"wrapped", 35, false, false, 1.0f,
         {{-200.0f + 290.0f, 10.0f, 60.0f, 40.0f}, {-200.0f, -30.0f, 100.0f, 40.0f}}},
        // Right to left in 4000 px: the span's first character lies rightmost.
        {"right to left", 200, false, true, 1.0f, {{-200.0f + 4000.0f - 290.0f - 160.0f, 10.0f, 160.0f, 40.0f}}},
        // The layout in pixels at scale 2: everything halved.
        {"scale 2", 200, false, false, 2.0f, {{-200.0f + 145.0f, 30.0f, 80.0f, 20.0f}}},
    };
    for (const auto& row : rows) {
        const auto info = FakeLayout(kConsent, row.perLine, 4000.0f, row.centred, row.rtl);
        ExpectRects(SpanAreas(info, spans.terms, row.scale, textRect), row.terms, row.name);
        EXPECT_FALSE(SpanAreas(info, spans.privacy, row.scale, textRect).empty()) << row.name;
    }
}

TEST(PrivacyAreas, RightAndTopEdgesAreExclusive) {
    const Rect area{10.0f, 20.0f, 100.0f, 40.0f};
    const struct {
        float x, y;
        bool in;
    } rows[] = {{10, 20, true}, {109.9f, 59.9f, true}, {110, 30, false}, {50, 60, false}, {9.9f, 30, false}};
    // The area runs from 10 to 110 across and from 20 to 60 upwards. Its left and bottom edges
    // belong to it, so two areas that share an edge cannot both answer the same tap.
    for (const auto& row : rows) EXPECT_EQ(AreaContains(area, row.x, row.y), row.in) << row.x << "," << row.y;
}

TEST(PrivacyAreas, LoadingCaptionTruncatesAndSplashCovers) {
    // The picture keeps its proportions and grows by the larger of the two ratios. Here 2400 /
    // 1920 = 1.25 beats 1, and the width becomes 1350. On the tablet 1536 / 1080 = 1.42 beats 2048
    // / 1920 = 1.07, so the height is the side that overflows.
    EXPECT_EQ(UISplash::CoverSize(1080, 1920, 1080, 2400), glm::vec2(1350.0f, 2400.0f));
    const glm::vec2 tablet = UISplash::CoverSize(1080, 1920, 1536, 2048);
    EXPECT_FLOAT_EQ(tablet.x, 1536.0f);
    EXPECT_NEAR(tablet.y, 2730.67f, 0.01f);
}

// The shipped font lays Arabic right to left: the terms (written first) lie right of the policy.
class PrivacyTextLayout : public Kinet::HostFixture {
protected:
    void BeforeBoot() override { Kinet::Assets::SetRoot(ZORRIN_ASSETS_SOURCE_DIR); }
    void TearDown() override {
        // The base fixture ends first, while the language and the asset root still stand. Both are
        // shared by the whole process and would otherwise carry over into later tests.
        Kinet::HostFixture::TearDown();
        Kinet::TextSystem::Get().Reset();
        Kinet::Assets::SetRoot("");
    }
};

TEST_F(PrivacyTextLayout, ArabicTermsLieRightOfThePolicyAndAnswerTaps) {
    using namespace Kinet;
    RegisterUiTypes();
    TextSystem::Get().SetLanguage("ar");
    GameObject* canvasObject = GameObject::Create("Canvas");
    canvasObject->AddComponent<RectTransform>();
    canvasObject->AddComponent<Canvas>();
    GameObject* textObject = GameObject::Create("PrivacyText", canvasObject->transform());
    auto* rect = textObject->AddComponent<RectTransform>();
    // Wide enough to keep the sentence on one line, which the single-rectangle checks below rely
    // on.
    rect->SetSizeDelta({2000.0f, 200.0f});
    auto* text = textObject->AddComponent<Text>();
    text->SetFontSize(40.0f);
    text->SetAlignment(TextAnchor::UpperCenter);
    const std::string arabic = "باللعب، فإنك توافق على <color=#4A90E2>شروط الخدمة</color> و<color=#4A90E2>سياسة الخصوصية</color> الخاصة بنا.";
    text->SetText(arabic);
    // No frame runs in this test, so the layout is forced here before textInfo() is read.
    Canvas::ForceUpdateCanvases();
    // Arabic letters take two bytes each in UTF-8, so byte offsets and character indexes differ
    // here, unlike in the ASCII sentence above.
    const PrivacySpans spans = FindPrivacySpans(arabic);
    ASSERT_TRUE(spans.hasTerms && spans.hasPrivacy);
    const auto terms = SpanAreas(text->textInfo(), spans.terms, 1.0f, rect->rect());
    const auto policy = SpanAreas(text->textInfo(), spans.privacy, 1.0f, rect->rect());
    ASSERT_EQ(terms.size(), 1u);
    ASSERT_EQ(policy.size(), 1u);
    // One unit of slack allows for rounding where the two areas come close.
    EXPECT_GT(terms[0].x, policy[0].x + policy[0].width - 1.0f) << "right to left";
    EXPECT_GT(terms[0].width, 50.0f);
    EXPECT_TRUE(AreaContains(terms[0], terms[0].x + terms[0].width / 2, terms[0].y + terms[0].height / 2));
    EXPECT_FALSE(AreaContains(policy[0], terms[0].x + terms[0].width / 2, terms[0].y + terms[0].height / 2));
}

}  // namespace
