/*
 * Checks the result of laying out text: how characters, glyphs, lines and font runs fit together
 * across scripts, wrapping, markup and truncation. Most tests build their input with Settings and
 * pass it to Lay, which uses a layout shared between tests; those that count warnings or feed in
 * random text make their own. Characters are indexed by code point in source order, even where the
 * line is drawn right to left. Vertical positions start at 0 and fall, so a lower line has a
 * smaller topY.
 */
#include <gtest/gtest.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>

#include "kinet/console.h"
#include "kinet/format.h"
#include "kinet/json.h"
#include "text_test_util.h"

using namespace Kinet;
using KinetTextTest::SharedLayout;

namespace {

// A width of 0 sets no limit, so the text wraps at its newlines alone.
TextSettings Settings(float size = 40, float width = 0, std::string language = "en") {
    TextSettings s;
    s.fontSize = size;
    s.width = width;
    s.language = std::move(language);
    return s;
}

TextInfo Lay(std::string_view text, const TextSettings& s) { return SharedLayout().Layout(text, s); }

// Encodes one code point by its range. U+E000 falls in the three-byte range: 0xE000 >> 12 is 0xE,
// giving EE, and both lower groups of six bits are 0, giving 80 80. Surrogates and values above
// U+10FFFF aren't rejected, so the caller must pass a valid code point.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) s += static_cast<char>(cp);
    else if (cp < 0x800) s += {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    else if (cp < 0x10000)
        s += {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    else
        s += {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
              static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    return s;
}

// Glyph ids belong to a face, so comparing two lists makes sense only when both texts were drawn
// from the same face.
std::vector<unsigned> GlyphIds(const TextInfo& info) {
    std::vector<unsigned> ids;
    for (const auto& g : info.glyphs) ids.push_back(g.glyph);
    return ids;
}

nlohmann::json Table(const std::string& file) {
    return Json::Parse(KinetTextTest::ReadFile(KinetTextTest::AssetsDir() + "/Languages/" + file));
}

// Returns the first record with this ID, or an empty string if there is none, so a caller should
// check for that before relying on the text.
std::string Description(const std::string& file, int id) {
    const nlohmann::json table = Table(file);
    for (const auto& r : table["StringDescriptions"])
        if (r["ID"] == id) return r["Description"].get<std::string>();
    return "";
}

// ICU's line-break opportunities of a text, as character (code point) indices.
std::set<int> IcuBreaks(const std::string& text, const char* locale) {
    // UTF-16 needs at most one unit for each UTF-8 byte, so this buffer is large enough for valid
    // or broken text.
    std::vector<UChar> u16(text.size() * 2 + 2);
    int32_t len = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(u16.data(), static_cast<int32_t>(u16.size()), &len, text.data(), static_cast<int32_t>(text.size()), &status);
    UBreakIterator* bi = ubrk_open(UBRK_LINE, locale, u16.data(), len, &status);
    std::set<int> out;
    // ICU reports offsets in UTF-16 units, where a character above U+FFFF takes two. Counting the
    // code points before the offset gives the index that TextInfo uses. The set also holds 0 and
    // the end of the text, which ICU counts as boundaries.
    for (int32_t b = ubrk_first(bi); b != UBRK_DONE; b = ubrk_next(bi)) out.insert(u_countChar32(u16.data(), b));
    ubrk_close(bi);
    return out;
}

// The tap rectangles of a span (first, last character) as the privacy window computes them.
struct Rect {
    // x is measured from the line's start and y is the lower edge, since heights are taken
    // downwards from topY.
    float x, y, w, h;
};
// Walks from the last line to the first, cutting the end of the span back as it goes. With lines
// starting at 0 and 10 and a span of 6 to 14, the second line gives characters 10 to 14 at x 0,
// end becomes 9, and the first line gives 6 to 9 placed after 0 to 5. Positions are sums of
// advances from the left, so they suit left-aligned, left-to-right lines.
std::vector<Rect> SpanAreas(const TextInfo& info, int start, int end) {
    std::vector<Rect> out;
    for (int k = static_cast<int>(info.lines.size()) - 1; k >= 0; --k) {
        const auto& line = info.lines[k];
        const int i = line.firstCharacterIndex;
        // If the end lies before this line's first character, the span doesn't reach the line, and
        // the walk goes on upwards.
        if (end >= i) {
            const float y = line.topY - line.height;
            // An empty range, as when the span starts with the line, adds up to 0.
            auto sum = [&](int a, int b) {
                float w = 0;
                for (int c = a; c <= b; ++c) w += info.characters[c].advance;
                return w;
            };
            // The line that holds the span's first character is the last one needed.
            if (start >= i) {
                out.push_back({sum(i, start - 1), y, sum(start, end), line.height});
                break;
            }
            out.push_back({0, y, sum(i, end), line.height});
        }
        end = std::min(end, i - 1);
    }
    // The areas were gathered bottom up; callers expect the top line first.
    std::reverse(out.begin(), out.end());
    return out;
}

}  // namespace

// Each word has to fit the narrowest width, 150 at size 32, because a word wider than the line is
// cut inside and would break the rule checked here.
TEST(TextLayout, LatinWrapsOnlyAtSpacesAndNoLineIsWiderThanTheWidth) {
    const std::string text = "The quick brown fox jumps over the lazy dog and keeps running far away from home";
    for (float width : {150.0f, 220.0f, 310.0f, 480.0f}) {
        const TextInfo info = Lay(text, Settings(32, width));
        ASSERT_GE(info.lines.size(), 2u) << width;
        for (std::size_t k = 0; k < info.lines.size(); ++k) {
            const auto& line = info.lines[k];
            EXPECT_LE(line.width, width + 0.01f) << "width " << width << " line " << k;
            if (k == 0) continue;
            const int first = line.firstCharacterIndex;
            // The space at a wrap stays on the upper line, so the next line starts with a letter.
            EXPECT_EQ(info.characters[first - 1].codePoint, U' ') << "width " << width << " line " << k;
            EXPECT_NE(info.characters[first].codePoint, U' ');
        }
        // Every character lies on exactly one line, in order.
        EXPECT_EQ(info.lines.front().firstCharacterIndex, 0);
        // The text is ASCII, so its byte count equals its character count.
        EXPECT_EQ(info.lines.back().lastCharacterIndex, static_cast<int>(text.size()) - 1);
        for (std::size_t k = 1; k < info.lines.size(); ++k)
            EXPECT_EQ(info.lines[k].firstCharacterIndex, info.lines[k - 1].lastCharacterIndex + 1);
    }
}

TEST(TextLayout, LatinAlsoBreaksAfterHyphens) {
    const std::string text = "state-of-the-art well-known";
    const TextInfo info = Lay(text, Settings(40, 160));
    ASSERT_GE(info.lines.size(), 3u);
    for (std::size_t k = 1; k < info.lines.size(); ++k) {
        // The hyphen stays at the end of the upper line, as a space does, so the character before
        // a line start is one or the other.
        const char32_t before = info.characters[info.lines[k].firstCharacterIndex - 1].codePoint;
        EXPECT_TRUE(before == U'-' || before == U' ') << "line " << k;
        EXPECT_LE(info.lines[k].width, 160.01f);
    }
}

TEST(TextLayout, HorizontalAndVerticalAlignmentPlaceTheLine) {
    const float W = 400, H = 300;
    struct Case {
        HorizontalAlignment h;
        VerticalAlignment v;
    } cases[] = {{HorizontalAlignment::Left, VerticalAlignment::Top},
                 {HorizontalAlignment::Center, VerticalAlignment::Middle},
                 {HorizontalAlignment::Right, VerticalAlignment::Bottom}};
    for (const auto& c : cases) {
        TextSettings s = Settings(40, W);
        s.height = H;
        s.horizontal = c.h;
        s.vertical = c.v;
        const TextInfo info = Lay("Hello world", s);
        ASSERT_EQ(info.lines.size(), 1u);
        const auto& line = info.lines[0];
        // The room left beside the line is split for Center and put wholly on the left for Right:
        // a 200-wide line in 400 would start at 100 or at 200.
        const float expectX = c.h == HorizontalAlignment::Left ? 0 : c.h == HorizontalAlignment::Center ? (W - line.width) / 2 : W - line.width;
        // The offset is negative because y falls down the box: a text 60 high in 300 would start
        // at -120 for Middle and -240 for Bottom.
        const float expectTop = c.v == VerticalAlignment::Top ? 0 : c.v == VerticalAlignment::Middle ? -(H - info.height) / 2 : -(H - info.height);
        EXPECT_NEAR(line.x, expectX, 0.01f);
        EXPECT_NEAR(info.characters[0].x, expectX, 0.01f);
        EXPECT_NEAR(line.topY, expectTop, 0.01f);
        const FontFace& primary = *SharedLayout().GetFont()->Chain("en", false).front();
        // Ascender is a fraction of the font size, hence the factor 40, and it is the primary
        // face's that places the baseline.
        EXPECT_NEAR(line.baseline, line.topY - 40 * primary.Ascender(), 0.01f);
    }
}

TEST(TextLayout, LineSpacingAndCharacterSpacing) {
    TextSettings s = Settings(40);
    const TextInfo plain = Lay("ab\ncd", s);
    s.lineSpacing = 1.5f;
    s.characterSpacing = 5;
    const TextInfo spaced = Lay("ab\ncd", s);
    ASSERT_EQ(spaced.lines.size(), 2u);
    // Line spacing scales the distance from one line's top to the next.
    EXPECT_NEAR(spaced.lines[1].topY - spaced.lines[0].topY, 1.5f * (plain.lines[1].topY - plain.lines[0].topY), 0.01f);
    // Spacing is added after each of the two letters, the last included, and not after the
    // newline: 2 × 5 = 10.
    EXPECT_NEAR(spaced.lines[0].width, plain.lines[0].width + 10, 0.01f);
}

TEST(TextLayout, ArabicRunsRightToLeftWithJoiningLigaturesAndDigitsInOrder) {
    const TextInfo info = Lay("مرحبا بالعالم", Settings(40, 300, "ar"));
    ASSERT_EQ(info.lines.size(), 1u);
    EXPECT_TRUE(info.lines[0].rtl);
    EXPECT_NEAR(info.lines[0].x, 0, 0.01f);  // left alignment is left in Arabic too
    // In a right-to-left line the first character in source order is the rightmost, so the other
    // visible ones have a smaller x.
    for (std::size_t i = 1; i < info.characters.size(); ++i) {
        if (info.characters[i].visible) {
            EXPECT_LT(info.characters[i].x, info.characters[0].x) << i;
        }
    }
    // A single run shows that the space between the words is taken from the Arabic face too,
    // rather than splitting the run.
    ASSERT_EQ(info.fontRuns.size(), 1u);
    EXPECT_EQ(info.faces[info.fontRuns[0].face]->FileName(), "NotoSansArabic-Regular.ttf");

    // Wrapped, every line reads right to left from its own first character.
    const TextInfo wrapped = Lay("مرحبا بالعالم مرحبا بالعالم مرحبا", Settings(40, 150, "ar"));
    ASSERT_GE(wrapped.lines.size(), 3u);
    for (const auto& line : wrapped.lines) {
        EXPECT_TRUE(line.rtl);
        EXPECT_LE(line.width, 150.01f);
        const auto& first = wrapped.characters[line.firstCharacterIndex];
        // The first character's right edge is the line's right edge.
        EXPECT_NEAR(first.x + first.advance, line.x + line.width, 0.01f);
        for (int i = line.firstCharacterIndex + 1; i <= line.lastCharacterIndex; ++i) {
            if (wrapped.characters[i].visible) {
                EXPECT_LT(wrapped.characters[i].x, first.x);
            }
        }
    }

    // A joining letter takes another glyph than its isolated form.
    const auto isolated = GlyphIds(Lay("ب", Settings(40, 0, "ar")));
    const auto joined = GlyphIds(Lay("ببب", Settings(40, 0, "ar")));
    ASSERT_EQ(isolated.size(), 1u);
    ASSERT_EQ(joined.size(), 3u);
    // Three letters in a row take the initial, medial and final forms, none of which is the
    // isolated one.
    for (unsigned g : joined) EXPECT_NE(g, isolated[0]);

    // Lam-alef: one glyph for two characters, its width shared between them.
    const TextInfo lamAlef = Lay("لا", Settings(40, 0, "ar"));
    EXPECT_EQ(lamAlef.characters.size(), 2u);
    EXPECT_EQ(lamAlef.glyphs.size(), 1u);
    EXPECT_GT(lamAlef.characters[0].advance, 0);
    // Although they share a glyph, the lam keeps a place to the right of the alef, in reading
    // order.
    EXPECT_GT(lamAlef.characters[0].x, lamAlef.characters[1].x);

    // A filled "{0}" keeps its digits left to right.
    const std::string filled = Format("المستوى {0} مكتمل", 123);
    const TextInfo level = Lay(filled, Settings(40, 0, "ar"));
    std::vector<float> digitX;
    for (const auto& c : level.characters)
        if (c.codePoint >= U'0' && c.codePoint <= U'9') digitX.push_back(c.x);
    ASSERT_EQ(digitX.size(), 3u);
    EXPECT_LT(digitX[0], digitX[1]);
    EXPECT_LT(digitX[1], digitX[2]);
    // The digits rise in x among themselves, yet the number as a whole follows the first word in
    // reading order, which puts it to the left.
    EXPECT_LT(digitX[2], level.characters[0].x);  // the number stands left of the first word
}

TEST(TextLayout, HindiConjunctGivesFewerGlyphsThanCodePoints) {
    const TextInfo info = Lay("क्षत्रिय", Settings(40, 0, "hi"));
    // Eight code points, with two conjuncts joined by viramas. Characters count the source text
    // while glyphs count what shaping made of it, so the two sizes differ.
    EXPECT_EQ(info.characters.size(), 8u);
    EXPECT_LT(info.glyphs.size(), info.characters.size());
    ASSERT_FALSE(info.fontRuns.empty());
    EXPECT_EQ(info.faces[info.fontRuns[0].face]->FileName(), "NotoSansDevanagari-Regular.ttf");
}

// Uses ICU's own Thai boundaries as the reference. Since the width is chosen so that no piece
// between two boundaries has to be cut, each line start must be one of them.
TEST(TextLayout, ThaiWrapsOnlyAtIcuWordBoundariesAndNeverBeforeAMark) {
    const std::string text = Description("StringDescription-Thai.json", 17);
    ASSERT_FALSE(text.empty());
    const std::set<int> breaks = IcuBreaks(text, "th");
    // Narrow: the widest unbreakable piece, so every piece fits but lines are short.
    const TextInfo whole = Lay(text, Settings(40, 0, "th"));
    float widest = 0;
    int prev = 0;
    for (int b : breaks) {
        // Boundary 0 is the start of the text and closes no piece.
        if (b == 0) continue;
        float w = 0;
        // The advances come from the unwrapped layout and are summed by code point index, the unit
        // IcuBreaks returns.
        for (int i = prev; i < b; ++i) w += whole.characters[i].advance;
        widest = std::max(widest, w);
        prev = b;
    }
    // The extra 1 absorbs rounding, so the widest piece still fits whole.
    const TextInfo info = Lay(text, Settings(40, widest + 1, "th"));
    ASSERT_GE(info.lines.size(), 3u);
    for (std::size_t k = 1; k < info.lines.size(); ++k) {
        const int first = info.lines[k].firstCharacterIndex;
        EXPECT_TRUE(breaks.count(first)) << "line " << k << " starts at " << first;
        const int8_t type = u_charType(static_cast<UChar32>(info.characters[first].codePoint));
        // A mark belongs to the base before it; at a line start it would be parted from that base.
        EXPECT_NE(type, U_NON_SPACING_MARK);
        EXPECT_NE(type, U_COMBINING_SPACING_MARK);
        EXPECT_LE(info.lines[k].width, widest + 1.01f);
    }
}

TEST(TextLayout, JapaneseLinesNeverStartWithClosingPunctuation) {
    const std::string text = "今日はいい天気ですね。公園へ行きましょう、それとも家で本を読みますか。明日も晴れるでしょう。";
    int wrapped = 0;
    // Seventeen widths, from 100 to 420, move the wrap point through the text, so that it comes up
    // against punctuation in many places.
    for (float width = 100; width <= 420; width += 20) {
        const TextInfo info = Lay(text, Settings(40, width, "ja"));
        wrapped += info.lines.size() > 1;
        for (std::size_t k = 1; k < info.lines.size(); ++k) {
            const char32_t first = info.characters[info.lines[k].firstCharacterIndex].codePoint;
            EXPECT_NE(first, U'。') << "width " << width << " line " << k;
            EXPECT_NE(first, U'、') << "width " << width << " line " << k;
        }
    }
    // Keeps the test from passing for want of wraps: at least 11 of the 17 widths must give more
    // than one line.
    EXPECT_GT(wrapped, 10);
}

TEST(TextLayout, LongWordBreaksBetweenGraphemes) {
    std::string word;
    // Twelve visible letters made of 24 code points, with no space to break at.
    for (int i = 0; i < 12; ++i) word += "e\xCC\x81";  // e + combining acute
    const TextInfo info = Lay(word, Settings(40, 100));
    ASSERT_GE(info.lines.size(), 2u);
    for (const auto& line : info.lines) {
        EXPECT_LE(line.width, 100.01f);
        // A cut between an e and its accent would start a line with U+0301, so an e at each line
        // start shows the pairs stayed whole.
        EXPECT_EQ(info.characters[line.firstCharacterIndex].codePoint, U'e');
    }
}

// Cut only because it is wider than the line, an Arabic word is shaped as if whole: the letters
// either side of the cut keep their joined forms, so the word reads as continuing.
TEST(TextLayout, ALongArabicWordCutBetweenGraphemesKeepsItsJoinedForms) {
    std::string word;
    for (int i = 0; i < 16; ++i) word += "\xD8\xA8";  // beh
    const TextInfo whole = Lay(word, Settings(40, 0, "ar"));
    const TextInfo cut = Lay(word, Settings(40, 120, "ar"));
    ASSERT_GE(cut.lines.size(), 2u);
    const auto wholeIds = GlyphIds(whole);
    const auto cutIds = GlyphIds(cut);
    // Compared as multisets because cutting the line can change the order of the glyphs. The
    // collection must match: shaping the lines apart would put a final form before a cut and an
    // initial form after it, where the whole word has medial ones.
    EXPECT_EQ(std::multiset<unsigned>(wholeIds.begin(), wholeIds.end()),
              std::multiset<unsigned>(cutIds.begin(), cutIds.end()));
    const unsigned isolated = GlyphIds(Lay("\xD8\xA8", Settings(40, 0, "ar"))).at(0);
    for (unsigned g : cutIds) EXPECT_NE(g, isolated);
    for (const auto& line : cut.lines) {
        EXPECT_TRUE(line.rtl);
        EXPECT_LE(line.width, 120.01f);
    }
}

TEST(TextLayout, NewlineAlwaysBreaks) {
    const TextInfo info = Lay("one\ntwo\n", Settings(40));
    // The last newline opens a third, empty line.
    ASSERT_EQ(info.lines.size(), 3u);
    EXPECT_EQ(info.lines[0].firstCharacterIndex, 0);
    EXPECT_EQ(info.lines[0].lastCharacterIndex, 3);  // the newline ends its line
    EXPECT_EQ(info.lines[1].firstCharacterIndex, 4);
    // The text has 8 characters, so the empty line's first index is one past the end and must not
    // be used to index characters.
    EXPECT_EQ(info.lines[2].firstCharacterIndex, 8);
    EXPECT_FALSE(info.characters[3].visible);
    EXPECT_EQ(info.characters[3].advance, 0);
}

TEST(TextLayout, FallbackUsesAFacePerScriptAndKeepsClustersWhole) {
    const TextInfo info = Lay("Hello ไทย 日本", Settings(40));
    std::set<std::string> files;
    for (const auto& run : info.fontRuns) files.insert(info.faces[run.face]->FileName());
    // The set is exact, so the spaces between the scripts bring in no further face.
    EXPECT_EQ(files, (std::set<std::string>{"NotoSans-Regular.ttf", "NotoSansThai-Regular.ttf", "NotoSansCJK-Regular.ttc"}));

    // A Thai base and its marks stay in one face, even after a Latin letter.
    const TextInfo thai = Lay("aที่", Settings(40));
    // Character 1 is the Thai base; the marks after it must share its face, or they couldn't be
    // shaped onto it.
    for (std::size_t i = 2; i < thai.characters.size(); ++i) EXPECT_EQ(thai.characters[i].face, thai.characters[1].face);
}

TEST(TextLayout, CodePointNoFaceHasGivesTheBoxAndOneWarning) {
    // A layout of its own carries nothing over from text that other tests laid out.
    TextLayout layout(KinetTextTest::LoadDefaultFont());
    ConsoleCapture capture;
    const std::string text = "a" + Utf8(0xE000) + "b" + Utf8(0xE000);
    const TextInfo info = layout.Layout(text, Settings(40));
    layout.Layout(text, Settings(40));
    // The character occurs twice and the text is laid out twice, four occasions in all for one
    // warning.
    EXPECT_EQ(capture.Count("Text: no font has U+E000"), 1u);
    ASSERT_EQ(info.glyphs.size(), 4u);
    // Glyph 0 is the font's own shape for a character it lacks. It is taken from the primary face
    // and has a width, so the gap can be seen.
    EXPECT_EQ(info.glyphs[1].glyph, 0u);
    EXPECT_EQ(info.faces[info.glyphs[1].face]->FileName(), "NotoSans-Regular.ttf");
    EXPECT_GT(info.characters[1].advance, 0);
}

TEST(TextLayout, InvalidUtf8ShowsReplacementCharacters) {
    // The literal is split because a hex escape takes all the hex digits that follow: \xFF with an
    // a straight after it would be read as one longer escape.
    const std::string text = "\xFF" "a\xE2\x82" "b\xED\xA0\x80";
    ConsoleCapture capture;
    const TextInfo info = Lay(text, Settings(40));
    std::vector<char32_t> cps;
    for (const auto& c : info.characters) cps.push_back(c.codePoint);
    // Each bad byte gives its own U+FFFD: one for FF, two for the cut-off E2 82, three for the
    // encoded surrogate ED A0 80.
    EXPECT_EQ(cps, (std::vector<char32_t>{0xFFFD, 'a', 0xFFFD, 0xFFFD, 'b', 0xFFFD, 0xFFFD, 0xFFFD}));
    // With one character per byte here, offsets equal indices; a character keeps the place of the
    // byte it stands for.
    EXPECT_EQ(info.characters[2].byteOffset, 2);
    EXPECT_EQ(info.characters[4].byteOffset, 4);
    EXPECT_EQ(info.lines.size(), 1u);
}

TEST(TextLayout, RichTextMarkupColourBoldAndUnknownTags) {
    // markupCount is the number of characters inside recognised tags. For the first case the
    // opening tag has 15 and the closing one 8, so 23; two more alpha digits make 25. An unknown
    // tag such as <i> counts 0 and is shown as text.
    struct Case {
        const char* text;
        bool rich;
        int markupCount;
    } cases[] = {
        {"a<color=#FF0000>bc</color>d", true, 23},
        {"a<color=#FF000080>bc</color>d", true, 25},
        {"a<color=red>bc</color>d", true, 19},
        {"a<b>bc</b>d", true, 7},
        {"a<i>bc</i>d", true, 0},
        {"a<color=#GG0000>bc</color>d", true, 8},  // malformed colour: text; the closing tag is still one
        {"a<color=#FF0000>bc</color>d", false, 0},
    };
    for (const auto& c : cases) {
        TextSettings s = Settings(40);
        s.richText = c.rich;
        const TextInfo info = Lay(c.text, s);
        int markup = 0;
        for (const auto& ch : info.characters) {
            if (ch.markup) {
                ++markup;
                EXPECT_EQ(ch.advance, 0) << c.text;
                EXPECT_FALSE(ch.visible) << c.text;
            } else {
                EXPECT_GT(ch.advance, 0) << c.text;
            }
        }
        EXPECT_EQ(markup, c.markupCount) << c.text;
        // Tags stay in the character list with no width, so an index still matches a place in the
        // source text.
        EXPECT_EQ(info.characters.size(), std::string_view(c.text).size()) << c.text;
    }
    const TextInfo red = Lay("a<color=#FF0000>bc</color>d", Settings(40));
    // One letter and the 15 characters of the opening tag come before the b.
    const int b = 16;
    ASSERT_EQ(red.characters[b].codePoint, U'b');
    EXPECT_EQ(red.characters[b].color, Color(1, 0, 0, 1));
    EXPECT_EQ(red.characters[b + 1].color, Color(1, 0, 0, 1));
    EXPECT_EQ(red.characters[0].color, Color::white());
    EXPECT_EQ(red.characters.back().color, Color::white());
    for (const auto& g : red.glyphs)
        EXPECT_EQ(g.color, (g.character == b || g.character == b + 1) ? Color(1, 0, 0, 1) : Color::white());
    const TextInfo half = Lay("<color=#FF000080>x", Settings(40));
    // The optional fourth pair of digits is alpha: 0x80 is 128 of 255. The tag is never closed,
    // and its colour holds to the end of the text.
    EXPECT_NEAR(half.characters.back().color.a, 128 / 255.0f, 1e-6f);

    const TextInfo bold = Lay("a<b>b</b>", Settings(40));
    // The a is character 0 and the tag takes 1 to 3, so the bold letter is character 4.
    EXPECT_TRUE(bold.characters[4].bold);
    EXPECT_EQ(bold.faces[bold.characters[4].face]->FileName(), "NotoSans-Bold.ttf");
    EXPECT_EQ(bold.faces[bold.characters[0].face]->FileName(), "NotoSans-Regular.ttf");
}

TEST(TextLayout, SpanWrappingOverTwoLinesGivesBothLinesFirstIndices) {
    struct Case {
        std::string text;
        std::string language;
    } cases[] = {
        {"Please read our <color=#3366FF>terms of service</color> and <color=#3366FF>privacy policy</color> today.", "en"},
        {"โปรดอ่าน <color=#3366FF>ข้อกำหนดในการให้บริการ</color> และ <color=#3366FF>นโยบายความเป็นส่วนตัว</color>", "th"},
    };
    for (const auto& c : cases) {
        // The window's ordinal search gives byte offsets in our UTF-8 text.
        const std::size_t a = c.text.find('>', c.text.find("<color"));
        // a is the > that ends the opening tag, so a + 1 is the span's first byte; b is the < of
        // the closing tag, the first byte after the span.
        const std::size_t b = c.text.find('<', a + 1);
        const TextInfo unwrapped = Lay(c.text, Settings(40, 0, c.language));
        const int start = unwrapped.CharacterIndexOfByte(a + 1);
        // The end index is inclusive, hence the step back from the closing tag.
        const int end = unwrapped.CharacterIndexOfByte(b) - 1;
        ASSERT_GE(start, 0);
        EXPECT_EQ(unwrapped.characters[start].byteOffset, static_cast<int>(a + 1));
        EXPECT_EQ(unwrapped.characters[end + 1].codePoint, U'<');
        // Wide enough for the span's first half only.
        const float width = unwrapped.characters[(start + end) / 2].x + 1;
        // Laid out again at the narrower width; the indices found in the unwrapped text still
        // hold, because wrapping adds and removes no characters.
        const TextInfo info = Lay(c.text, Settings(40, width, c.language));
        const auto areas = SpanAreas(info, start, end);
        ASSERT_EQ(areas.size(), 2u) << c.text;
        const int second = info.lines[1].firstCharacterIndex;
        // The second line has to start inside the span, otherwise there would be one area and
        // nothing to split.
        EXPECT_GT(second, start);
        EXPECT_LE(second, end);
        EXPECT_NEAR(areas[0].x, info.characters[start].x, 0.01f);
        EXPECT_EQ(areas[1].x, 0);
        EXPECT_NEAR(areas[1].y, areas[0].y - info.lines[0].height, 0.01f);
        // The area also counts a space left at the end of the line, so it may pass the width; one
        // font size is allowed for that.
        EXPECT_LE(areas[0].x + areas[0].w, width + 40);
        float all = 0;
        for (int i = start; i <= end; ++i) all += info.characters[i].advance;
        // Together the two areas cover the span's characters once, with none lost or counted twice
        // at the wrap.
        EXPECT_NEAR(areas[0].w + areas[1].w, all, 0.01f);
    }
}

TEST(TextLayout, CharacterIndexOfByteMapsSearchOffsets) {
    const TextInfo info = Lay("aé日x", Settings(40));
    // The characters take 1, 2, 3 and 1 bytes. An offset inside a character gives that character,
    // so 2 gives 1 and 5 gives 2. The end of the text, 7, gives the character count, 4, and
    // anything beyond gives -1.
    const std::pair<std::size_t, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {5, 2}, {6, 3}, {7, 4}, {8, -1}};
    for (auto [byte, index] : cases) EXPECT_EQ(info.CharacterIndexOfByte(byte), index) << byte;
}

TEST(TextLayout, EllipsisTruncation) {
    const std::string text = "A sentence far too long for the little box it has been given";
    TextSettings s = Settings(40, 260);
    s.wrap = false;
    s.overflow = TextOverflow::Ellipsis;
    const TextInfo info = Lay(text, s);
    ASSERT_EQ(info.lines.size(), 1u);
    EXPECT_TRUE(info.truncated);
    EXPECT_LE(info.lines[0].width, 260.01f);
    // The ellipsis is found by its glyph id in the primary face, since it stands for no character
    // of the source text.
    const unsigned dots = SharedLayout().GetFont()->Chain("en", false).front()->GlyphIndex(0x2026);
    ASSERT_FALSE(info.glyphs.empty());
    EXPECT_EQ(info.glyphs.back().glyph, dots);
    // Cut characters stay in the list and are marked as not visible.
    EXPECT_FALSE(info.characters.back().visible);
    EXPECT_TRUE(info.characters[0].visible);

    // Wrapped into two lines' height: the second line ends with the ellipsis.
    s.wrap = true;
    const FontFace& primary = *SharedLayout().GetFont()->Chain("en", false).front();
    // The height of two lines of the primary face, with 1 to absorb rounding. The descender is
    // negative, so subtracting it adds to the height: with 1.0, -0.25 and no gap, it would be 2 ×
    // 40 × 1.25 + 1 = 101.
    s.height = 2 * 40 * (primary.Ascender() - primary.Descender() + primary.LineGap()) + 1;
    const TextInfo two = Lay(text, s);
    ASSERT_EQ(two.lines.size(), 2u);
    EXPECT_EQ(two.glyphs.back().glyph, dots);
    EXPECT_EQ(two.glyphs.back().line, 1);

    // Truncate cuts without the ellipsis; Overflow keeps every line.
    s.overflow = TextOverflow::Truncate;
    const TextInfo cut = Lay(text, s);
    EXPECT_EQ(cut.lines.size(), 2u);
    EXPECT_NE(cut.glyphs.back().glyph, dots);
    s.overflow = TextOverflow::Overflow;
    // Same box, but the lines that don't fit are kept.
    EXPECT_GT(Lay(text, s).lines.size(), 2u);
}

TEST(TextLayout, PreferredSizes) {
    const std::string text = "Preferred sizes for layout groups";
    TextLayout& layout = SharedLayout();
    const float wide = layout.PreferredWidth(text, Settings(40));
    const TextInfo one = Lay(text, Settings(40));
    EXPECT_NEAR(wide, one.lines[0].width, 0.01f);
    // One more than the preferred width, so that rounding can't push the last word onto a second
    // line.
    EXPECT_NEAR(layout.PreferredHeight(text, Settings(40), wide + 1), one.height, 0.01f);
    const float narrow = layout.PreferredHeight(text, Settings(40), wide / 2);
    // Half the width needs at least two lines; 1.5 lies clearly between one line and two.
    EXPECT_GT(narrow, one.height * 1.5f);
    EXPECT_EQ(layout.PreferredWidth("", Settings(40)), 0);
    EXPECT_EQ(layout.PreferredHeight("", Settings(40), 100), 0);
}

TEST(TextLayout, EveryDescriptionOfEveryTableLaysOutWithoutAMissingGlyph) {
    TextLayout layout(KinetTextTest::LoadDefaultFont());
    int tables = 0;
    for (const auto& entry : std::filesystem::directory_iterator(KinetTextTest::AssetsDir() + "/Languages")) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".json") continue;
        std::string name = "English";
        // Takes the part between the dash and the five letters of .json.
        // StringDescription-Thai.json has 27 characters with the dash at 17, so 27 - 17 - 6 leaves
        // the 4 letters of Thai. A file without a dash counts as English.
        if (const auto dash = file.find('-'); dash != std::string::npos) name = file.substr(dash + 1, file.size() - dash - 6);
        const std::string tag = LanguageTag(name);
        ASSERT_FALSE(tag.empty()) << file;
        // A new capture per file ties a warning to its table. The layout is shared by all of them
        // and warns once for a code point, so a character missing from several tables is reported
        // for the first one met.
        ConsoleCapture capture;
        int laid = 0;
        const nlohmann::json table = Table(file);
        for (const auto& r : table["StringDescriptions"]) {
            const TextInfo info = layout.Layout(r["Description"].get<std::string>(), Settings(40, 600, tag));
            laid += !info.lines.empty();
        }
        EXPECT_EQ(capture.Count("Text: no font has"), 0u) << file;
        EXPECT_GT(laid, 0) << file;
        ++tables;
    }
    // The number of tables in the assets; adding or removing a language means changing it.
    EXPECT_EQ(tables, 18);
}

TEST(TextLayout, NoTextCrashesOrBreaksTheLineInvariants) {
    // Pieces of every script the tables use, markup (good and broken), controls and bad bytes.
    const std::vector<std::string> pieces = {
        "Hello", " ", "world", "مرحبا", "بالعالم", "123", "{0}", "क्षत्रिय", "ขณะนี้", "ที่", "日本語", "。", "、",
        "한국어", "繁體", "<color=#FF0000>", "</color>", "<b>", "</b>", "<color=", "<", ">", "\n", "\r\n", "\t",
        "\xFF", "\xE2\x82", "\xF0\x9F\x98\x80", "e\xCC\x81", "\xE2\x80\x8F", "\xEE\x80\x80", "\xE2\x80\xA6", "-",
    };
    // The fixed seed repeats the same rounds on each run, so a failure can be reproduced. Adding,
    // removing or reordering a draw changes what comes after it.
    std::mt19937 rng(2026);
    TextLayout layout(KinetTextTest::LoadDefaultFont());
    ConsoleCapture quiet;
    for (int round = 0; round < 300; ++round) {
        std::string text;
        // From 0 to 39 pieces, so the empty text turns up as well.
        const int count = static_cast<int>(rng() % 40);
        for (int k = 0; k < count; ++k) text += pieces[rng() % pieces.size()];
        // Font sizes run from 8 to 47 and widths from 0 to 399, which includes widths too narrow
        // for a single letter.
        TextSettings s = Settings(static_cast<float>(8 + rng() % 40), static_cast<float>(rng() % 400));
        s.language = std::vector<std::string>{"en", "ar", "th", "ja", "hi", "ko", "zh-Hant"}[rng() % 7];
        s.wrap = rng() % 4 != 0;
        s.height = static_cast<float>(rng() % 3 == 0 ? rng() % 200 : 0);
        // The cast relies on the three overflow modes being numbered 0 to 2; the alignment below
        // does the same.
        s.overflow = static_cast<TextOverflow>(rng() % 3);
        s.horizontal = static_cast<HorizontalAlignment>(rng() % 3);
        s.richText = rng() % 2 == 0;
        const TextInfo info = layout.Layout(text, s);
        SCOPED_TRACE(text);
        std::size_t bytes = 0;
        for (const auto& c : info.characters) {
            // Each character starts where the one before it ended, and the total checked after the
            // loop equals the text's size, so no byte is dropped or counted twice, not even a bad
            // one.
            EXPECT_EQ(static_cast<std::size_t>(c.byteOffset), bytes);
            bytes += static_cast<std::size_t>(c.byteLength);
            EXPECT_GE(c.advance, 0);
            // Characters that are markup or were cut still have to name a line.
            EXPECT_GE(c.line, 0);
        }
        EXPECT_EQ(bytes, text.size());
        if (text.empty()) {
            // An empty text has no lines at all, so the checks on the first and last line below
            // must be skipped.
            EXPECT_TRUE(info.lines.empty());
            continue;
        }
        ASSERT_FALSE(info.lines.empty());
        EXPECT_EQ(info.lines.front().firstCharacterIndex, 0);
        // Holds after a closing newline too: the empty last line then has a last index one below
        // its first.
        EXPECT_EQ(info.lines.back().lastCharacterIndex, static_cast<int>(info.characters.size()) - 1);
        for (std::size_t k = 1; k < info.lines.size(); ++k) {
            EXPECT_EQ(info.lines[k].firstCharacterIndex, info.lines[k - 1].lastCharacterIndex + 1);
            EXPECT_LT(info.lines[k].topY, info.lines[k - 1].topY);
        }
        for (const auto& g : info.glyphs) {
            ASSERT_GE(g.face, 0);
            ASSERT_LT(static_cast<std::size_t>(g.face), info.faces.size());
            EXPECT_LT(static_cast<std::size_t>(g.line), info.lines.size());
        }
    }
}

TEST(TextLayout, ArabicEllipsisStandsAtTheLineEndOnTheLeft) {
    TextSettings s = Settings(40, 200, "ar");
    s.wrap = false;
    s.overflow = TextOverflow::Ellipsis;
    const TextInfo info = Lay("مرحبا بالعالم مرحبا بالعالم مرحبا بالعالم", s);
    ASSERT_EQ(info.lines.size(), 1u);
    EXPECT_LE(info.lines[0].width, 200.01f);
    const TextGlyphInfo* dots = nullptr;
    // Each glyph is compared with the ellipsis of its own face, since the same id means different
    // shapes in different faces.
    for (const auto& g : info.glyphs)
        if (info.faces[g.face]->GlyphIndex(0x2026) == g.glyph) dots = &g;
    ASSERT_NE(dots, nullptr);
    // The line ends on the left, so nothing may stand further left than the ellipsis; 0.01 allows
    // for rounding.
    for (const auto& g : info.glyphs) EXPECT_GE(g.x + 0.01f, dots->x);
    // It is the end of the sentence in reading order that is cut, not its right-hand side.
    EXPECT_TRUE(info.characters[0].visible);
    EXPECT_FALSE(info.characters.back().visible);
}

TEST(TextLayout, LanguageTagsForNamesAndTags) {
    // English names map to tags and a tag is returned as given, region included. Anything else
    // gives an empty string, and case matters: EN is not taken for en.
    const std::pair<const char*, const char*> cases[] = {
        {"Arabic", "ar"}, {"Thai", "th"}, {"Japanese", "ja"}, {"TraditionalChinese", "zh-Hant"},
        {"ChineseTraditional", "zh-Hant"}, {"BrazilianPortuguese", "pt-BR"}, {"Malay", "ms"},
        {"ko", "ko"}, {"zh-Hant-TW", "zh-Hant-TW"}, {"Klingon", ""}, {"", ""}, {"EN", ""},
    };
    for (auto [name, tag] : cases) EXPECT_EQ(LanguageTag(name), tag) << name;
}
