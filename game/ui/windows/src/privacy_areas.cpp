/*
 * Locates the two coloured passages in a text and turns them into rectangles that can be tested
 * for a tap. FindPrivacySpans gives byte ranges, SpanAreas maps them through the text layout to
 * one area per line, and AreaContains tests a point. The layout must come from the same string, or
 * the byte offsets will not match.
 */
#include "game/ui/windows/privacy_areas.h"

#include <algorithm>
#include <map>

namespace {

// The text between the first "<color" tag at or after `from` and the next "<".
bool FindSpan(std::string_view text, std::size_t from, PrivacySpan& span) {
    const std::size_t tag = text.find("<color", from);
    if (tag == std::string_view::npos) return false;
    const std::size_t open = text.find('>', tag);
    if (open == std::string_view::npos) return false;
    const std::size_t close = text.find('<', open + 1);
    // An empty passage is refused. In "<color=red>Terms</color>" the span is bytes 11 to 16, end
    // excluded.
    if (close == std::string_view::npos || close == open + 1) return false;
    span.begin = open + 1;
    span.end = close;
    return true;
}

}  // namespace

PrivacySpans FindPrivacySpans(std::string_view text) {
    PrivacySpans spans;
    spans.hasTerms = FindSpan(text, 0, spans.terms);
    if (spans.hasTerms) spans.hasPrivacy = FindSpan(text, spans.terms.end, spans.privacy);
    return spans;
}

std::vector<Kinet::Rect> SpanAreas(const Kinet::TextInfo& info, const PrivacySpan& span, float scale,
                                   const Kinet::Rect& textRect) {
    std::vector<Kinet::Rect> areas;
    if (scale <= 0.0f || span.end <= span.begin) return areas;
    const int first = info.CharacterIndexOfByte(span.begin);
    const int last = info.CharacterIndexOfByte(span.end - 1);
    if (first < 0 || last < first) return areas;
    struct Extent {
        float minX, maxX;
    };
    std::map<int, Extent> lines;  // by line, top line first
    for (int i = first; i <= last && i < static_cast<int>(info.characters.size()); ++i) {
        const auto& c = info.characters[static_cast<std::size_t>(i)];
        // Markup and zero-width characters would stretch the area without being visible.
        if (c.markup || c.advance <= 0.0f) continue;
        auto [it, fresh] = lines.try_emplace(c.line, Extent{c.x, c.x + c.advance});
        if (!fresh) {
            it->second.minX = std::min(it->second.minX, c.x);
            it->second.maxX = std::max(it->second.maxX, c.x + c.advance);
        }
    }
    const float top = textRect.y + textRect.height;
    for (const auto& [line, extent] : lines) {
        if (line < 0 || line >= static_cast<int>(info.lines.size())) continue;
        const auto& l = info.lines[static_cast<std::size_t>(line)];
        // Layout units are divided by scale, and y is the line's bottom edge: with top 100, topY
        // 0, height 40 and scale 2, y is 80.
        areas.push_back(Kinet::Rect{textRect.x + extent.minX / scale, top + (l.topY - l.height) / scale,
                                    (extent.maxX - extent.minX) / scale, l.height / scale});
    }
    return areas;
}

bool AreaContains(const Kinet::Rect& area, float x, float y) {
    // Far edges are excluded, so touching areas never both claim a point.
    return x >= area.x && x < area.x + area.width && y >= area.y && y < area.y + area.height;
}
