#pragma once
// Text layout: rich-text runs, bidirectional levels, font fallback per cluster, shaping,
// line breaking by language, reordering, alignment and overflow.
//
// Coordinates are the text rectangle's: x from its left edge, y upwards from its top edge (so
// lines lie at y ≤ 0). Sizes are in whatever unit the font size is given in (pixels for a
// canvas: font size and width already multiplied by its scale factor).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/color.h"
#include "kinet/font.h"

namespace Kinet {

enum class HorizontalAlignment { Left, Center, Right };
enum class VerticalAlignment { Top, Middle, Bottom };
// What happens to text that does not fit: drawn anyway, cut with "…", or cut.
enum class TextOverflow { Overflow, Ellipsis, Truncate };
// Where a text block sits in its rectangle (or, for a text mesh, against its origin).
enum class TextAnchor {
    UpperLeft = 0, UpperCenter = 1, UpperRight = 2,
    MiddleLeft = 3, MiddleCenter = 4, MiddleRight = 5,
    LowerLeft = 6, LowerCenter = 7, LowerRight = 8
};
constexpr HorizontalAlignment HorizontalOf(TextAnchor a) { return static_cast<HorizontalAlignment>(static_cast<int>(a) % 3); }
constexpr VerticalAlignment VerticalOf(TextAnchor a) { return static_cast<VerticalAlignment>(static_cast<int>(a) / 3); }

struct TextSettings {
    float fontSize = 36.0f;
    std::string language = "en";  // BCP 47: picks the line breaker and the faces (ja, ko, zh-Hant)
    bool richText = true;
    bool wrap = true;
    float width = 0.0f;   // ≤ 0: unbounded
    float height = 0.0f;  // ≤ 0: unbounded
    HorizontalAlignment horizontal = HorizontalAlignment::Left;  // left is left in Arabic too
    VerticalAlignment vertical = VerticalAlignment::Top;
    TextOverflow overflow = TextOverflow::Overflow;
    float lineSpacing = 1.0f;       // line pitch as a multiple of the font's line height
    float characterSpacing = 0.0f;  // added after every cluster
    Color color = Color::white();
    bool bold = false;
};

struct TextLineInfo {
    int firstCharacterIndex = 0;  // indices into TextInfo::characters (the text as written)
    int lastCharacterIndex = -1;
    float topY = 0.0f;
    float height = 0.0f;
    float baseline = 0.0f;  // y of the baseline
    float x = 0.0f;         // left edge of the line's ink after alignment
    float width = 0.0f;     // without trailing white space
    bool rtl = false;       // the paragraph runs right to left
};

struct TextCharacterInfo {
    char32_t codePoint = 0;  // U+FFFD for a byte of invalid UTF-8
    int byteOffset = 0;
    int byteLength = 0;
    int line = 0;
    bool markup = false;   // part of a rich-text tag: zero width, never drawn
    bool visible = false;  // drawn with ink (not markup, white space, a control or cut off)
    float x = 0.0f;        // left edge as drawn, after reordering and alignment
    float advance = 0.0f;
    Color color;
    bool bold = false;
    int face = -1;  // index into TextInfo::faces; -1 for markup and controls
};

struct TextGlyphInfo {
    int face = 0;         // index into TextInfo::faces
    unsigned glyph = 0;   // 0 is the face's missing-glyph box
    float x = 0.0f;       // pen position on the baseline
    float y = 0.0f;
    int character = 0;    // first character of the glyph's cluster
    int line = 0;
    Color color;
    bool syntheticBold = false;
};

// Consecutive characters (in logical order) set in one face.
struct TextFontRun {
    int firstCharacterIndex = 0;
    int lastCharacterIndex = 0;
    int face = 0;
};

struct TextInfo {
    std::vector<TextLineInfo> lines;
    std::vector<TextCharacterInfo> characters;
    std::vector<TextGlyphInfo> glyphs;
    std::vector<TextFontRun> fontRuns;
    std::vector<FontFace*> faces;  // owned by the layout's font
    float fontSize = 0.0f;
    float width = 0.0f;   // widest line
    float height = 0.0f;  // from the first line's top to the last line's bottom
    bool truncated = false;

    // The character that holds this byte of the text as written (a search's byte offset);
    // the text's length maps to characters.size(), anything else outside it to -1.
    int CharacterIndexOfByte(std::size_t byteOffset) const;
};

// Lays texts out with one font. Main thread only; keeps its ICU and HarfBuzz state between calls.
class TextLayout {
public:
    explicit TextLayout(std::shared_ptr<Font> font);
    ~TextLayout();
    TextLayout(const TextLayout&) = delete;
    TextLayout& operator=(const TextLayout&) = delete;

    const std::shared_ptr<Font>& GetFont() const { return font_; }

    TextInfo Layout(std::string_view text, const TextSettings& settings);
    // The widest line with no wrapping, and the height when wrapped at a width.
    float PreferredWidth(std::string_view text, const TextSettings& settings);
    float PreferredHeight(std::string_view text, const TextSettings& settings, float width);

private:
    struct Impl;
    std::shared_ptr<Font> font_;
    std::unique_ptr<Impl> impl_;
};

// The BCP 47 tag for a language name ("Arabic" → "ar", "TraditionalChinese" → "zh-Hant");
// a tag passes through; "" for a name it does not know.
std::string LanguageTag(std::string_view name);

}  // namespace Kinet
