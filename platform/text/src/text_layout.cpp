/*
 * Lays out a UTF-8 text as positioned glyphs, lines and per-character data. Layout decodes the
 * text, then for each paragraph takes bidi levels, graphemes and scripts from ICU, picks faces
 * from the font's chain, shapes runs with HarfBuzz into units and fills lines with them. Overflow,
 * visual order, alignment and the character ranges follow once all lines exist. Three index spaces
 * meet here: written characters, visible ones, which vw maps to written, and UTF-16 offsets within
 * a paragraph. Calls on one layout share a buffer and a bidi object, so they must not overlap.
 */
#include "kinet/text_layout.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/uloc.h>
#include <unicode/uscript.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

#include "font_native.h"
#include "kinet/console.h"
#include "rich_text.h"

namespace Kinet {

using TextDetail::WrittenChar;

namespace {

// ASCII answers without ICU: most text the game shows is mostly ASCII.
bool isControl(char32_t cp) {
    if (cp < 0x80) return cp < 0x20 || cp == 0x7F;
    return u_charType(static_cast<UChar32>(cp)) == U_CONTROL_CHAR;
}
// Covers characters that normally draw nothing, such as the zero-width joiner; fallback must not
// report them as missing.
bool isIgnorable(char32_t cp) {
    if (cp < 0x80) return isControl(cp);
    return isControl(cp) || u_charType(static_cast<UChar32>(cp)) == U_FORMAT_CHAR ||
           u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}
// Line feeds count as white space here and as controls above, so a newline ending a line hangs
// without width.
bool isWhite(char32_t cp) {
    if (cp < 0x80) return cp == ' ' || (cp >= 0x09 && cp <= 0x0D);
    return u_isUWhiteSpace(static_cast<UChar32>(cp));
}
// ASCII digits, spaces and punctuation are common to all scripts; the paragraph code later gives
// them a neighbour's script.
int scriptOfCodePoint(char32_t cp) {
    if (cp < 0x80) {
        const bool letter = (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
        return letter ? USCRIPT_LATIN : USCRIPT_COMMON;
    }
    UErrorCode status = U_ZERO_ERROR;
    const int s = uscript_getScript(static_cast<UChar32>(cp), &status);
    return U_SUCCESS(status) ? s : USCRIPT_COMMON;
}

// ICU names locales in its own form, so pt-BR becomes pt_BR; a tag it cannot convert falls back to
// English.
std::string icuLocale(const std::string& tag) {
    char buf[ULOC_FULLNAME_CAPACITY];
    UErrorCode status = U_ZERO_ERROR;
    int32_t parsed = 0;
    uloc_forLanguageTag(tag.c_str(), buf, sizeof buf, &parsed, &status);
    if (U_FAILURE(status)) return "en";
    return buf;
}

// Measures are already scaled to the font size, no longer in font units.
struct ShapedGlyph {
    unsigned gid = 0;
    float advance = 0, xOffset = 0, yOffset = 0;
};

// One shaping cluster: the smallest piece a line may begin with. Glyphs are in visual order.
struct Unit {
    int start = 0, end = 0;  // visible indices
    int glyphBegin = 0, glyphEnd = 0;
    float advance = 0;
    int level = 0;
    bool white = false;
    int face = 0;  // index into TextInfo::faces
    bool synthetic = false;
    bool control = false;
};

// Units u0 up to cut are drawn and those from cut up to u1 are hidden; the two ends are equal
// unless overflow shortened the line.
struct Line {
    int u0 = 0, u1 = 0;  // units in logical order
    int cut = 0;         // units from here on are cut off
    int paraLevel = 0;
    std::optional<Unit> ellipsis;
    bool kept = true;
};

}  // namespace

// Keeps the ICU and HarfBuzz objects between Layout calls, with one break iterator for each type
// and language.
struct TextLayout::Impl {
    UBiDi* bidi = nullptr;
    hb_buffer_t* buffer = nullptr;
    std::map<std::pair<int, std::string>, UBreakIterator*> breakers;

    Impl() {
        bidi = ubidi_open();
        buffer = hb_buffer_create();
    }
    ~Impl() {
        for (auto& [key, bi] : breakers) ubrk_close(bi);
        ubidi_close(bidi);
        hb_buffer_destroy(buffer);
    }

    // The map owns the iterator. It still holds the text of its last use, so a caller must set new
    // text before walking it. The English fallback is stored under the language asked for, so the
    // failed open is not tried again.
    UBreakIterator* breaker(UBreakIteratorType type, const std::string& language) {
        auto key = std::make_pair(static_cast<int>(type), language);
        if (auto it = breakers.find(key); it != breakers.end()) return it->second;
        UErrorCode status = U_ZERO_ERROR;
        UBreakIterator* bi = ubrk_open(type, icuLocale(language).c_str(), nullptr, 0, &status);
        if (U_FAILURE(status) || !bi) {
            status = U_ZERO_ERROR;
            bi = ubrk_open(type, "en", nullptr, 0, &status);
            if (U_FAILURE(status)) throw TextError("Text: ICU break iterator unavailable");
        }
        breakers.emplace(key, bi);
        return bi;
    }
};

// The check reads the member, because the parameter has been moved from by then.
TextLayout::TextLayout(std::shared_ptr<Font> font) : font_(std::move(font)), impl_(std::make_unique<Impl>()) {
    if (!font_) throw TextError("Text: a layout needs a font");
}
TextLayout::~TextLayout() = default;

// Finds the written character that contains a byte; an offset inside a multi-byte character gives
// that character, and the end of the text gives the character count. For a two-byte é followed by
// !, offsets 0 to 4 give 0, 0, 1, 2 and -1.
int TextInfo::CharacterIndexOfByte(std::size_t byteOffset) const {
    if (characters.empty()) return byteOffset == 0 ? 0 : -1;
    const auto& last = characters.back();
    if (byteOffset == static_cast<std::size_t>(last.byteOffset + last.byteLength))
        return static_cast<int>(characters.size());
    auto it = std::upper_bound(characters.begin(), characters.end(), byteOffset,
                               [](std::size_t b, const TextCharacterInfo& c) { return b < static_cast<std::size_t>(c.byteOffset); });
    if (it == characters.begin()) return -1;
    --it;
    if (byteOffset >= static_cast<std::size_t>(it->byteOffset + it->byteLength)) return -1;
    return static_cast<int>(it - characters.begin());
}

// Coordinates start at the top left with y pointing up, so lines go down into negative y. Faces
// are stored as plain pointers taken from the font's chains.
TextInfo TextLayout::Layout(std::string_view text, const TextSettings& st) {
    TextInfo info;
    info.fontSize = std::max(st.fontSize, 0.0f);
    std::vector<WrittenChar> written = TextDetail::DecodeUtf8(text, st.color, st.bold);
    if (st.richText) TextDetail::ApplyRichText(written);
    const int nWritten = static_cast<int>(written.size());
    info.characters.resize(written.size());
    for (int i = 0; i < nWritten; ++i) {
        auto& c = info.characters[i];
        c.codePoint = written[i].cp;
        c.byteOffset = written[i].byte;
        c.byteLength = written[i].length;
        c.markup = written[i].markup;
        c.color = written[i].color;
        c.bold = written[i].bold;
    }
    if (written.empty()) return info;

    // The displayed text: every character that is not markup.
    std::vector<int> vw;
    // For <b>Hi</b> the visible text is Hi and vw holds 3 and 4, the written positions of its
    // letters.
    std::vector<char32_t> cps;
    vw.reserve(written.size());
    cps.reserve(written.size());
    for (int i = 0; i < nWritten; ++i) {
        if (written[i].markup) continue;
        vw.push_back(i);
        cps.push_back(written[i].cp);
    }
    const int n = static_cast<int>(cps.size());

    const float size = std::max(st.fontSize, 0.0f);
    const std::vector<FontFace*>& regular = font_->Chain(st.language, false);
    const std::vector<FontFace*>& boldChain = font_->Chain(st.language, true);
    // Line metrics come from the first regular face alone, so a fallback glyph or bold text does
    // not change the line height.
    FontFace& primary = *regular.front();
    const float ascent = primary.Ascender() * size;
    const float lineHeight = (primary.Ascender() - primary.Descender() + primary.LineGap()) * size;
    // The step from baseline to baseline. With a line height of 20 and spacing 1.5 it is 30, and
    // two lines are 50 high, because the last one adds only its own height.
    const float pitch = lineHeight * st.lineSpacing;
    const bool boundedW = st.width > 0;
    const float maxW = boundedW ? st.width : std::numeric_limits<float>::infinity();
    const bool wrap = st.wrap && boundedW;
    // Must match the strength by which the atlas emboldens the outline, or glyphs and advances
    // drift apart: both are 2 px at size 48.
    const float boldExtra = size / 24.0f;

    // Faces are numbered in order of first use; units, glyphs and characters store this number,
    // not a position in the font's chain.
    auto faceIndex = [&](FontFace* f) {
        for (std::size_t i = 0; i < info.faces.size(); ++i)
            if (info.faces[i] == f) return static_cast<int>(i);
        info.faces.push_back(f);
        return static_cast<int>(info.faces.size() - 1);
    };

    std::vector<Unit> units;
    std::vector<ShapedGlyph> pool;
    std::vector<char> graphemeStart(static_cast<std::size_t>(n) + 1, 0);
    std::vector<Line> lines;

    const hb_language_t language = hb_language_from_string(st.language.c_str(), -1);
    // Shapes one run but hands HarfBuzz the whole paragraph, so joining letters see their
    // neighbours across the run's edges. Cluster values are therefore paragraph indices. Glyphs
    // come back in visual order.
    auto shape = [&](FontFace* face, bool synthetic, const char32_t* paraText, int paraLen, int runStart, int runLen,
                     int level, hb_script_t script, std::vector<std::pair<unsigned, ShapedGlyph>>& out) {
        hb_buffer_t* buf = impl_->buffer;
        hb_buffer_clear_contents(buf);
        hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(paraText), paraLen, static_cast<unsigned>(runStart),
                            runLen);
        hb_buffer_set_direction(buf, (level & 1) ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_set_script(buf, script);
        hb_buffer_set_language(buf, language);
        hb_shape(face->native().hbFont, buf, nullptr, 0);
        unsigned count = 0;
        hb_glyph_info_t* gi = hb_buffer_get_glyph_infos(buf, &count);
        hb_glyph_position_t* gp = hb_buffer_get_glyph_positions(buf, &count);
        // Positions arrive in font units: an advance of 1024 in a face of 2048 units per em is 8
        // px at size 16.
        const float scale = size / static_cast<float>(face->UnitsPerEm());
        out.clear();
        for (unsigned k = 0; k < count; ++k) {
            ShapedGlyph g;
            g.gid = gi[k].codepoint;
            g.advance = static_cast<float>(gp[k].x_advance) * scale;
            // Marks with no advance stay that way, or they would push the following text away.
            if (synthetic && gp[k].x_advance > 0) g.advance += boldExtra;
            g.xOffset = static_cast<float>(gp[k].x_offset) * scale;
            g.yOffset = static_cast<float>(gp[k].y_offset) * scale;
            out.emplace_back(gi[k].cluster, g);
        }
    };

    std::vector<UChar> u16;
    std::vector<int> u16ToPara;
    std::vector<int> level, faceOf, scriptOf;
    std::vector<char> synthOf;
    std::vector<char> canBreak;
    std::vector<std::pair<unsigned, ShapedGlyph>> shaped;

    // Processes the visible characters from ps up to pe, a closing newline included, and appends
    // to units, pool and lines.
    auto paragraph = [&](int ps, int pe) {
        const int len = pe - ps;
        Line proto;
        // Happens after a final newline or when the whole text is markup. The line has no units,
        // and it takes its direction from the line above.
        if (len == 0) {
            proto.u0 = proto.u1 = proto.cut = static_cast<int>(units.size());
            proto.paraLevel = lines.empty() ? 0 : lines.back().paraLevel;
            lines.push_back(proto);
            return;
        }
        u16.clear();
        u16ToPara.clear();
        // ICU reads UTF-16, where a code point above U+FFFF takes two places. For a, an emoji and
        // b, u16ToPara is 0, 1, 1, 2, 3 and paraToU16 is 0, 1, 3, 4.
        for (int i = 0; i < len; ++i) {
            const UChar32 cp = static_cast<UChar32>(cps[ps + i]);
            if (cp > 0xFFFF) {
                u16.push_back(U16_LEAD(cp));
                u16.push_back(U16_TRAIL(cp));
                u16ToPara.push_back(i);
                u16ToPara.push_back(i);
            } else {
                u16.push_back(static_cast<UChar>(cp));
                u16ToPara.push_back(i);
            }
        }
        u16ToPara.push_back(len);
        // The bidi object and the iterators read u16 in place rather than copying it, so it must
        // stay unchanged until the paragraph is finished.
        const int len16 = static_cast<int>(u16.size());
        std::vector<int> paraToU16(len + 1, len16);
        // Going backwards, the first half of a surrogate pair is written last and wins.
        for (int k = len16 - 1; k >= 0; --k) paraToU16[u16ToPara[k]] = k;

        // Bidirectional levels; the paragraph's direction from its first strong character.
        UErrorCode status = U_ZERO_ERROR;
        ubidi_setPara(impl_->bidi, u16.data(), len16, UBIDI_DEFAULT_LTR, nullptr, &status);
        // If ICU fails, all levels remain 0 and the paragraph is treated as left to right.
        level.assign(len, 0);
        int paraLevel = 0;
        if (U_SUCCESS(status)) {
            const UBiDiLevel* lv = ubidi_getLevels(impl_->bidi, &status);
            paraLevel = ubidi_getParaLevel(impl_->bidi);
            if (U_SUCCESS(status) && lv)
                for (int i = 0; i < len; ++i) level[i] = lv[paraToU16[i]];
        }
        proto.paraLevel = paraLevel;

        // Grapheme clusters.
        UBreakIterator* chars = impl_->breaker(UBRK_CHARACTER, st.language);
        status = U_ZERO_ERROR;
        ubrk_setText(chars, u16.data(), len16, &status);
        for (int32_t b = ubrk_first(chars); b != UBRK_DONE; b = ubrk_next(chars))
            if (b < len16) graphemeStart[ps + u16ToPara[b]] = 1;
        // Set even if the iterator yields nothing: characters ahead of the first grapheme would be
        // given no face below.
        graphemeStart[ps] = 1;

        // Scripts, with common and inherited characters taking their neighbours'.
        scriptOf.assign(len, USCRIPT_COMMON);
        // A common character takes the script of the strong one before it; those at the very start
        // take the first strong script after them. In "12 abc" all six become Latin. The -1 marks
        // a paragraph with no strong character so far.
        int lastStrong = -1;
        for (int i = 0; i < len; ++i) {
            const int s = scriptOfCodePoint(cps[ps + i]);
            if (s == USCRIPT_COMMON || s == USCRIPT_INHERITED) {
                scriptOf[i] = lastStrong;
            } else {
                scriptOf[i] = s;
                if (lastStrong < 0)
                    for (int k = 0; k < i; ++k) scriptOf[k] = s;
                lastStrong = s;
            }
        }
        for (int i = 0; i < len; ++i)
            if (scriptOf[i] < 0) scriptOf[i] = USCRIPT_COMMON;

        // Fallback: each grapheme the first face of its chain that has its base character.
        faceOf.assign(len, -1);
        synthOf.assign(len, 0);
        std::vector<int> gStarts;
        for (int i = 0; i < len; ++i)
            if (graphemeStart[ps + i]) gStarts.push_back(i);
        const int nG = static_cast<int>(gStarts.size());
        // An index into the grapheme's own chain, regular or bold, until faceIndex replaces it
        // below.
        std::vector<int> gFace(nG, -1);  // chain index
        std::vector<char> weak(nG, 0);
        auto chainOf = [&](int g) -> const std::vector<FontFace*>& {
            return written[vw[ps + gStarts[g]]].bold ? boldChain : regular;
        };
        auto firstHaving = [&](const std::vector<FontFace*>& chain, char32_t cp) {
            for (std::size_t k = 0; k < chain.size(); ++k)
                if (chain[k]->HasGlyph(cp)) return static_cast<int>(k);
            return -1;
        };
        // Strong graphemes are settled first so that weak ones, such as spaces, digits and
        // punctuation, can lean on a neighbour on either side.
        for (int g = 0; g < nG; ++g) {
            const char32_t base = cps[ps + gStarts[g]];
            const int sc = scriptOfCodePoint(base);
            weak[g] = isIgnorable(base) || isWhite(base) || sc == USCRIPT_COMMON || sc == USCRIPT_INHERITED;
            if (weak[g]) continue;
            gFace[g] = firstHaving(chainOf(g), base);
            // The character is reported and the first face of the chain stands in, so every
            // grapheme has a face to shape with.
            if (gFace[g] < 0) {
                font_->ReportMissing(base);
                gFace[g] = 0;
            }
        }
        // The next grapheme with a strong script, found in one pass so long weak stretches stay linear.
        std::vector<int> nextStrong(nG + 1, -1);
        // For strong, weak, weak, strong this gives 0, 3, 3, 3, and -1 at the end.
        for (int g = nG - 1; g >= 0; --g) nextStrong[g] = weak[g] ? nextStrong[g + 1] : g;
        for (int g = 0; g < nG; ++g) {
            if (!weak[g]) continue;
            const char32_t base = cps[ps + gStarts[g]];
            const auto& chain = chainOf(g);
            const bool any = isIgnorable(base);
            int chosen = -1;
            // The left neighbour is already decided at this point. Staying with its face, or else
            // with that of the next strong grapheme, keeps a space or comma from splitting a run
            // in two.
            if (g > 0 && (any || chain[gFace[g - 1]]->HasGlyph(base))) chosen = gFace[g - 1];
            if (const int k = nextStrong[g + 1]; chosen < 0 && k >= 0 && (any || chain[gFace[k]]->HasGlyph(base)))
                chosen = gFace[k];
            // An ignorable character takes the first face unchecked and is never reported as
            // missing.
            if (chosen < 0) chosen = any ? 0 : firstHaving(chain, base);
            if (chosen < 0) {
                font_->ReportMissing(base);
                chosen = 0;
            }
            gFace[g] = chosen;
        }
        for (int g = 0; g < nG; ++g) {
            const int end = g + 1 < nG ? gStarts[g + 1] : len;
            const auto& chain = chainOf(g);
            FontFace* f = chain[gFace[g]];
            const bool bold = written[vw[ps + gStarts[g]]].bold;
            // The whole grapheme takes the face found for its base, so a combining mark is shaped
            // together with its letter.
            const int fi = faceIndex(f);
            for (int i = gStarts[g]; i < end; ++i) {
                faceOf[i] = fi;
                synthOf[i] = font_->SyntheticBold(*f, bold) ? 1 : 0;
                // A grapheme keeps one level and script, so no run boundary falls inside it.
                level[i] = level[gStarts[g]];
                scriptOf[i] = scriptOf[gStarts[g]];
            }
        }

        // Runs of one level, script and face, each shaped with the paragraph as context.
        const int firstUnit = static_cast<int>(units.size());
        for (int rs = 0; rs < len;) {
            int re = rs + 1;
            while (re < len && level[re] == level[rs] && scriptOf[re] == scriptOf[rs] && faceOf[re] == faceOf[rs] &&
                   synthOf[re] == synthOf[rs])
                ++re;
            FontFace* face = info.faces[faceOf[rs]];
            // ICU and HarfBuzz number scripts differently; the four-letter code, such as Arab, is
            // common to both.
            const hb_script_t script = hb_script_from_string(uscript_getShortName(static_cast<UScriptCode>(scriptOf[rs])), -1);
            shape(face, synthOf[rs] != 0, cps.data() + ps, len, rs, re - rs, level[rs], script, shaped);
            const int runFirstUnit = static_cast<int>(units.size());
            // Neighbouring glyphs with the same cluster value form one unit. A ligature is one
            // glyph for several characters, and a letter with its mark may be two glyphs for one
            // cluster.
            for (std::size_t k = 0; k < shaped.size();) {
                const unsigned cluster = shaped[k].first;
                Unit u;
                u.start = ps + static_cast<int>(cluster);
                u.glyphBegin = static_cast<int>(pool.size());
                while (k < shaped.size() && shaped[k].first == cluster) {
                    pool.push_back(shaped[k].second);
                    u.advance += shaped[k].second.advance;
                    ++k;
                }
                u.glyphEnd = static_cast<int>(pool.size());
                u.level = level[rs];
                u.face = faceOf[rs];
                u.synthetic = synthOf[rs] != 0;
                units.push_back(u);
            }
            if (static_cast<int>(units.size()) == runFirstUnit) {
                // Nothing came back (every character ignorable): the run is one empty cluster.
                Unit u;
                u.start = ps + rs;
                u.glyphBegin = u.glyphEnd = static_cast<int>(pool.size());
                u.level = level[rs];
                u.face = faceOf[rs];
                units.push_back(u);
            }
            auto begin = units.begin() + runFirstUnit;
            // Right-to-left runs come back with descending clusters; sorting by start restores
            // reading order for line breaking. The glyph ranges in pool are untouched and stay
            // visual.
            std::sort(begin, units.end(), [](const Unit& a, const Unit& b) { return a.start < b.start; });
            // Together with the ends set below, this makes the units cover the run without holes,
            // which the later search for a character's unit relies on. A run of five characters
            // with clusters 0, 2 and 3 yields the ranges 0-2, 2-3 and 3-5, each end exclusive.
            if (begin != units.end()) begin->start = ps + rs;
            for (auto it = begin; it != units.end(); ++it) {
                it->end = (it + 1 != units.end()) ? (it + 1)->start : ps + re;
                it->control = isControl(cps[it->start]);
                if (it->control) {
                    // A font may have a box or a width for a newline or tab; neither is drawn or
                    // counted.
                    it->advance = 0;
                    it->glyphEnd = it->glyphBegin;
                } else if (it->advance > 0) {
                    // Spacing is added once for a cluster, not for each glyph, so a letter and its
                    // mark stay together.
                    it->advance += st.characterSpacing;
                }
                // A cluster is white only if all its characters are white space or controls.
                it->white = true;
                for (int i = it->start; i < it->end; ++i)
                    if (!isWhite(cps[i]) && !isControl(cps[i])) it->white = false;
            }
            rs = re;
        }
        const int lastUnit = static_cast<int>(units.size());

        // Break opportunities for the language, kept where a cluster begins.
        canBreak.assign(len + 1, 0);
        if (wrap) {
            UBreakIterator* lb = impl_->breaker(UBRK_LINE, st.language);
            status = U_ZERO_ERROR;
            ubrk_setText(lb, u16.data(), len16, &status);
            // The last boundary is the end of the text and maps to len, hence the extra element.
            // Breaks inside a cluster have no effect, because only unit starts are looked up.
            for (int32_t b = ubrk_first(lb); b != UBRK_DONE; b = ubrk_next(lb)) canBreak[u16ToPara[b]] = 1;
        }

        // Greedy lines: white space at a line's end hangs; a word longer than the line breaks
        // between clusters.
        int lineStart = firstUnit;
        float width = 0;     // every unit since lineStart, white space included
        int lastBreak = -1;  // latest unit after lineStart that a line may begin with
        float widthAtBreak = 0;
        auto emit = [&](int u0, int u1) {
            Line l = proto;
            l.u0 = u0;
            l.u1 = u1;
            l.cut = u1;
            lines.push_back(l);
        };
        // With maxW 50, letters 10 wide and a space of 5, "aaa bbb" reaches 45 after the first b.
        // The second would make 55, so "aaa " is emitted, width drops by the 35 measured at the
        // break to 10, and the second line goes on from there.
        for (int u = firstUnit; u < lastUnit; ++u) {
            const Unit& un = units[u];
            if (wrap && u > lineStart && canBreak[un.start - ps]) {
                lastBreak = u;
                widthAtBreak = width;
            }
            // White units never start a new line, however far they reach past the edge. Requiring
            // u to be beyond lineStart leaves at least one unit on every line, even one wider than
            // maxW.
            if (wrap && !un.white && u > lineStart && width + un.advance > maxW) {
                if (lastBreak > lineStart) {
                    emit(lineStart, lastBreak);
                    width -= widthAtBreak;
                    lineStart = lastBreak;
                }
                lastBreak = -1;
                // Reached with too much width when the line had no break opportunity, or when what
                // follows the break is still too wide; the line then ends right before this unit.
                // If the break was at this very unit, lineStart equals u and nothing more is cut.
                if (u > lineStart && width + un.advance > maxW) {
                    emit(lineStart, u);
                    width = 0;
                    lineStart = u;
                }
            }
            width += un.advance;
        }
        emit(lineStart, lastUnit);
    };

    // A newline or paragraph separator stays in the paragraph it closes, so it has a line and
    // position of its own. "a" plus a newline gives the range 0-2 and then an empty paragraph,
    // which is the blank last line.
    for (int p = 0;;) {
        int e = p;
        while (e < n && cps[e] != '\n' && cps[e] != 0x2029) ++e;
        const bool newline = e < n;
        paragraph(p, newline ? e + 1 : e);
        if (!newline) break;
        p = e + 1;
        if (p == n) {
            paragraph(n, n);
            break;
        }
    }

    // Ink width of a line's units [u0, u1) plus its ellipsis: trailing white space hangs.
    auto inkWidth = [&](const Line& l) {
        // w counts every unit, while ink stops at the last one that is not white. With an ellipsis
        // the full w applies, since cutLine has already dropped the white space before it.
        float w = 0, ink = 0;
        for (int u = l.u0; u < l.cut; ++u) {
            w += units[u].advance;
            if (!units[u].white) ink = w;
        }
        return l.ellipsis ? w + l.ellipsis->advance : ink;
    };

    // Shapes "…" in the face of the cut-off text, or the first face that has it.
    auto ellipsisFor = [&](const Line& l, int at) {
        // Uses the face of the last unit kept, then that of the line's first unit, then the
        // primary face for a line without units.
        int fi = at > l.u0 ? units[at - 1].face : (l.u0 < l.u1 ? units[l.u0].face : faceIndex(&primary));
        if (!info.faces[fi]->HasGlyph(0x2026)) {
            for (FontFace* f : regular)
                if (f->HasGlyph(0x2026)) {
                    fi = faceIndex(f);
                    break;
                }
        }
        const char32_t dots = 0x2026;
        shape(info.faces[fi], false, &dots, 1, 0, 1, 0, HB_SCRIPT_COMMON, shaped);
        Unit u;
        u.face = fi;
        // Placed at the paragraph's level, the dots end up where reading stops: on the left in a
        // right-to-left line.
        u.level = l.paraLevel;
        u.glyphBegin = static_cast<int>(pool.size());
        for (auto& [cluster, g] : shaped) {
            pool.push_back(g);
            u.advance += g.advance;
        }
        u.glyphEnd = static_cast<int>(pool.size());
        // Points at the first hidden character, from which the dots take their colour and
        // character index. The empty range means they cover no text of their own.
        u.start = at < l.u1 ? units[at].start : (l.u1 > l.u0 ? units[l.u1 - 1].end : 0);
        u.end = u.start;
        return u;
    };
    // Keeps as many units as fit beside the ellipsis: with a limit of 50, dots of 10 and units of
    // 10, four remain. It also runs on a line that fits when lines below it were dropped, so the
    // dots show that text is missing.
    auto cutLine = [&](Line& l, bool withEllipsis) {
        const float limit = boundedW ? maxW : std::numeric_limits<float>::infinity();
        // Only measures the dots, as the face they finally take depends on where the cut falls;
        // they are shaped again once keep is known.
        Unit probe = withEllipsis ? ellipsisFor(l, l.u1) : Unit{};
        float w = 0;
        int keep = l.u0;
        for (int u = l.u0; u < l.u1; ++u) {
            const float next = w + units[u].advance;
            if (!units[u].white && next + probe.advance > limit) break;
            w = next;
            keep = u + 1;
        }
        while (keep > l.u0 && units[keep - 1].white) --keep;
        l.cut = keep;
        if (withEllipsis) l.ellipsis = ellipsisFor(l, keep);
        info.truncated = true;
    };

    // Overflow: lines below the rectangle go, and lines wider than it are cut (without wrapping).
    std::size_t keptLines = lines.size();
    if (st.overflow != TextOverflow::Overflow) {
        if (st.height > 0 && lines.size() > 1) {
            // The first line is kept even if it is taller than the rectangle. With line height and
            // pitch 20 and a height of 50, two lines fit (40) and a third does not (60). The small
            // tolerance absorbs rounding.
            std::size_t fit = 1;
            while (fit < lines.size() && static_cast<float>(fit) * pitch + lineHeight <= st.height + 1e-3f) ++fit;
            if (fit < lines.size()) {
                keptLines = fit;
                for (std::size_t k = fit; k < lines.size(); ++k) lines[k].kept = false;
                cutLine(lines[fit - 1], st.overflow == TextOverflow::Ellipsis);
            }
        }
        // Wrapped lines were already held to the width when they were built, so only unwrapped
        // ones are measured here.
        if (boundedW && !wrap) {
            for (std::size_t k = 0; k < keptLines; ++k)
                if (!lines[k].ellipsis && inkWidth(lines[k]) > maxW + 1e-3f)
                    cutLine(lines[k], st.overflow == TextOverflow::Ellipsis);
        }
    }

    float widest = 0;
    std::vector<float> widths(keptLines);
    for (std::size_t k = 0; k < keptLines; ++k) widest = std::max(widest, widths[k] = inkWidth(lines[k]));
    // Without a width, lines are aligned against the widest of them.
    const float areaW = boundedW ? maxW : widest;
    info.width = widest;
    info.height = keptLines ? static_cast<float>(keptLines - 1) * pitch + lineHeight : 0;
    float top = 0;
    if (st.height > 0) {
        // For a height of 100 and text 40 high, top is -30 in the middle and -60 at the bottom.
        // Text taller than the rectangle gets a positive top and sticks out above it.
        if (st.vertical == VerticalAlignment::Middle) top = -(st.height - info.height) / 2;
        if (st.vertical == VerticalAlignment::Bottom) top = -(st.height - info.height);
    }

    // Characters default to their line's hidden state until placed.
    std::vector<int> lineOfVis(static_cast<std::size_t>(n), -1);
    std::vector<int> order;
    std::vector<const Unit*> row;
    std::vector<int> rowLevel;
    std::vector<float> rowX;
    for (std::size_t k = 0; k < keptLines; ++k) {
        Line& l = lines[k];
        const int lineIndex = static_cast<int>(k);
        TextLineInfo li;
        li.topY = top - static_cast<float>(k) * pitch;
        li.height = lineHeight;
        li.baseline = li.topY - ascent;
        li.rtl = (l.paraLevel & 1) != 0;
        li.width = widths[k];

        row.clear();
        rowLevel.clear();
        // row stores pointers into units and to the line's ellipsis, so neither may be added to or
        // moved from here on.
        for (int u = l.u0; u < l.cut; ++u) row.push_back(&units[u]);
        if (l.ellipsis) row.push_back(&*l.ellipsis);
        for (const Unit* u : row) rowLevel.push_back(u->level);
        // White space at the end of the line takes the paragraph's level.
        for (int r = static_cast<int>(row.size()) - 1; r >= 0 && row[r]->white; --r) rowLevel[r] = l.paraLevel;
        // Reverse every run at or above each level, highest first.
        order.resize(row.size());
        for (std::size_t r = 0; r < row.size(); ++r) order[r] = static_cast<int>(r);
        // With no odd level minOdd stays 255 and the reversal loop is skipped, which is the usual
        // case for left-to-right text.
        int maxLevel = 0, minOdd = 255;
        for (int lv : rowLevel) {
            maxLevel = std::max(maxLevel, lv);
            if (lv & 1) minOdd = std::min(minOdd, lv);
        }
        // For levels 0, 1, 2, 2, 1 the pass at 2 gives the order 0, 1, 3, 2, 4 and the pass at 1
        // gives 0, 4, 2, 3, 1. The inner pair is turned twice and so reads left to right within
        // the right-to-left text.
        for (int lv = maxLevel; lv >= minOdd && lv > 0; --lv) {
            for (std::size_t r = 0; r < order.size();) {
                if (rowLevel[order[r]] < lv) {
                    ++r;
                    continue;
                }
                std::size_t e = r;
                while (e < order.size() && rowLevel[order[e]] >= lv) ++e;
                std::reverse(order.begin() + static_cast<long>(r), order.begin() + static_cast<long>(e));
                r = e;
            }
        }
        // Pen positions in visual order, then shifted so the ink starts at the aligned edge.
        rowX.assign(row.size(), 0);
        float pen = 0;
        float inkMin = std::numeric_limits<float>::infinity();
        // Units from here on are the white space at the logical end of the line, which must not
        // affect alignment.
        int trailingFrom = static_cast<int>(row.size());
        while (trailingFrom > 0 && row[trailingFrom - 1]->white) --trailingFrom;
        for (int r : order) {
            rowX[r] = pen;
            if (r < trailingFrom) inkMin = std::min(inkMin, pen);
            pen += row[r]->advance;
        }
        // A line of nothing but white space has no ink to align, so its pen positions start at the
        // offset itself.
        if (!std::isfinite(inkMin)) inkMin = 0;
        float offset = 0;
        if (st.horizontal == HorizontalAlignment::Center) offset = (areaW - li.width) / 2;
        if (st.horizontal == HorizontalAlignment::Right) offset = areaW - li.width;
        // In a right-to-left line the trailing space comes first on the left. With a space of 5,
        // ink of 40 and right alignment in 100, offset is 60 and shift 55: the space hangs at 55
        // to 60 and the ink fills 60 to 100.
        const float shift = offset - inkMin;
        li.x = offset;

        for (int r : order) {
            const Unit& u = *row[r];
            const float ux = rowX[r] + shift;
            float gx = ux;
            const bool isEllipsis = l.ellipsis && &u == &*l.ellipsis;
            // Dots placed after the last character have a start equal to n, so they borrow the
            // final visible character.
            const int firstChar = u.start < n ? vw[u.start] : (n ? vw[n - 1] : 0);
            for (int g = u.glyphBegin; g < u.glyphEnd; ++g) {
                const ShapedGlyph& sg = pool[g];
                TextGlyphInfo gi;
                gi.face = u.face;
                gi.glyph = sg.gid;
                gi.x = gx + sg.xOffset;
                gi.y = li.baseline + sg.yOffset;
                gi.character = firstChar;
                gi.line = lineIndex;
                gi.color = written[firstChar].color;
                gi.syntheticBold = u.synthetic;
                info.glyphs.push_back(gi);
                // The offsets move only this glyph; the pen goes on by the advance alone.
                gx += sg.advance;
            }
            if (isEllipsis) continue;
            // A cluster's advance is shared by the graphemes in it, in reading order.
            int graphemes = 0;
            for (int i = u.start; i < u.end; ++i) graphemes += graphemeStart[i] ? 1 : 0;
            graphemes = std::max(graphemes, 1);
            // An fi ligature 12 wide gives each letter 6, so a caret can stand between them. In
            // right-to-left text the first grapheme takes the right half, at ux + 6.
            const float share = u.advance / static_cast<float>(graphemes);
            const bool rtl = (u.level & 1) != 0;
            int gIndex = -1;
            for (int i = u.start; i < u.end; ++i) {
                // A cluster that begins inside a grapheme still counts its first character as
                // grapheme 0.
                if (graphemeStart[i] || gIndex < 0) ++gIndex;
                auto& c = info.characters[vw[i]];
                c.x = rtl ? ux + u.advance - static_cast<float>(gIndex + 1) * share : ux + static_cast<float>(gIndex) * share;
                // Only the first character of a grapheme carries width; the marks after it share
                // its x and have none.
                c.advance = (graphemeStart[i] || i == u.start) ? share : 0;
                c.line = lineIndex;
                c.face = u.control ? -1 : u.face;
                c.visible = !isWhite(cps[i]) && !isControl(cps[i]);
                lineOfVis[i] = lineIndex;
            }
        }
        info.lines.push_back(li);
    }

    // Cut-off characters: on the last line shown, without width, not drawn.
    const int lastLine = static_cast<int>(info.lines.size()) - 1;
    // What remains unplaced lies past a cut or on a dropped line, and still needs a line, an x and
    // a face.
    for (int i = 0; i < n; ++i) {
        if (lineOfVis[i] >= 0) continue;
        auto& c = info.characters[vw[i]];
        c.line = std::max(lastLine, 0);
        c.visible = false;
        c.advance = 0;
        // Units are in order of start, the first starts at 0 and they leave no holes, so the one
        // before the upper bound contains i.
        const Unit& u = *std::prev(std::upper_bound(units.begin(), units.end(), i,
                                                    [](int v, const Unit& un) { return v < un.start; }));
        c.face = u.control ? -1 : u.face;
        if (lastLine >= 0) c.x = info.lines[lastLine].x + info.lines[lastLine].width;
    }

    // Line ranges over the text as written: markup goes with the text that follows it.
    for (std::size_t k = 0; k < info.lines.size(); ++k) {
        // Dropped lines are always the last ones, so index k means the same line in both lists.
        const Line& l = lines[k];
        int first = 0;
        if (k > 0) {
            const int startVis = l.u0 < l.u1 ? units[l.u0].start : (l.u0 > 0 ? units[l.u0 - 1].end : 0);
            // A line starts right after the visible character before it, which takes in any tags
            // between. In "a", a newline and "<b>b</b>", the second line starts at 2, the '<',
            // rather than at 5, the letter.
            first = startVis > 0 ? vw[startVis - 1] + 1 : 0;
        }
        info.lines[k].firstCharacterIndex = first;
        if (k > 0) info.lines[k - 1].lastCharacterIndex = first - 1;
    }
    // The last line shown also takes in all the text that overflow removed, so the ranges cover
    // every written character.
    if (!info.lines.empty()) info.lines.back().lastCharacterIndex = nWritten - 1;
    for (std::size_t k = 0; k < info.lines.size(); ++k) {
        const auto& li = info.lines[k];
        float nextX = li.x + li.width;
        // Walks backwards so that a tag receives the x of the next character with a place on the
        // line, or the line's end if none follows.
        for (int i = li.lastCharacterIndex; i >= li.firstCharacterIndex; --i) {
            auto& c = info.characters[i];
            if (c.markup) {
                c.line = static_cast<int>(k);
                c.x = nextX;
            } else if (c.visible || c.advance > 0) {
                nextX = c.x;
            }
        }
    }

    // Font runs in logical order.
    for (int i = 0; i < nWritten; ++i) {
        const auto& c = info.characters[i];
        // Tags and controls neither start nor end a run, so a run may span them as long as the
        // face stays the same.
        if (c.markup || c.face < 0) continue;
        if (!info.fontRuns.empty() && info.fontRuns.back().face == c.face) {
            info.fontRuns.back().lastCharacterIndex = i;
        } else {
            info.fontRuns.push_back(TextFontRun{i, i, c.face});
        }
    }
    return info;
}

// Without wrapping or bounds each paragraph is a single line, and the result is the widest one,
// trailing white space left out.
float TextLayout::PreferredWidth(std::string_view text, const TextSettings& settings) {
    TextSettings s = settings;
    s.wrap = false;
    s.width = 0;
    s.height = 0;
    s.overflow = TextOverflow::Overflow;
    return Layout(text, s).width;
}

// A width of zero or less counts as unbounded, which gives the unwrapped height.
float TextLayout::PreferredHeight(std::string_view text, const TextSettings& settings, float width) {
    TextSettings s = settings;
    s.wrap = true;
    s.width = width;
    s.height = 0;
    s.overflow = TextOverflow::Overflow;
    return Layout(text, s).height;
}

// Turns a language name into a tag, or passes an existing tag through. Names must match the table
// exactly, case included. Otherwise only the part before the first dash is checked: zh-Hant is
// returned as it is, while en_US has no dash, is too long for a language subtag and gives an empty
// string.
std::string LanguageTag(std::string_view name) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"English", "en"},       {"French", "fr"},
        {"German", "de"},        {"Spanish", "es"},
        {"Italian", "it"},       {"BrazilianPortuguese", "pt-BR"},
        {"Portuguese", "pt"},    {"Japanese", "ja"},
        {"Korean", "ko"},        {"Arabic", "ar"},
        {"Hindi", "hi"},         {"Indonesian", "id"},
        {"Malay", "ms"},         {"Vietnamese", "vi"},
        {"Thai", "th"},          {"Russian", "ru"},
        {"Turkish", "tr"},       {"Afrikaans", "af"},
        {"TraditionalChinese", "zh-Hant"}, {"ChineseTraditional", "zh-Hant"},
        {"ChineseSimplified", "zh-Hans"},  {"Chinese", "zh-Hans"},
        {"Hebrew", "he"},        {"Greek", "el"},
        {"Dutch", "nl"},         {"Polish", "pl"},
        {"Ukrainian", "uk"},     {"Czech", "cs"},
        {"Swedish", "sv"},       {"Danish", "da"},
        {"Finnish", "fi"},       {"Norwegian", "no"},
        {"Hungarian", "hu"},     {"Romanian", "ro"},
        {"Bulgarian", "bg"},     {"Catalan", "ca"},
        {"Basque", "eu"},        {"Belarusian", "be"},
        {"Estonian", "et"},      {"Faroese", "fo"},
        {"Icelandic", "is"},     {"Latvian", "lv"},
        {"Lithuanian", "lt"},    {"SerboCroatian", "sr-Latn"},
        {"Slovak", "sk"},        {"Slovenian", "sl"},
    };
    for (const auto& [n, tag] : kNames)
        if (name == n) return tag;
    // Already a tag: a two- or three-letter lower-case language subtag, optionally more.
    const std::size_t dash = name.find('-');
    const std::string_view lang = name.substr(0, dash);
    if (lang.size() >= 2 && lang.size() <= 3 &&
        std::all_of(lang.begin(), lang.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::string(name);
    return {};
}

}  // namespace Kinet
