#pragma once
// The two links of the consent text: where its colour spans lie in the text as written, and
// the tap rectangles of each, one per line, from where the layout drew its characters (so
// right-to-left and centred lines come out right).
#include <string_view>
#include <vector>

#include "kinet/application.h"
#include "kinet/text_layout.h"

struct PrivacySpan {
    // Byte offsets of the span's text (between its colour tag and the closing tag); end exclusive.
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct PrivacySpans {
    PrivacySpan terms;
    PrivacySpan privacy;
    bool hasTerms = false;
    bool hasPrivacy = false;
};

// The first "<color ...>...<" span is the terms, the next one the privacy policy.
PrivacySpans FindPrivacySpans(std::string_view text);

// One rectangle per line the span's drawn characters cover, in the text's local space:
// `textRect` is the text's rect (relative to its pivot), `scale` the canvas's scale factor
// that the layout's pixels carry.
std::vector<Kinet::Rect> SpanAreas(const Kinet::TextInfo& info, const PrivacySpan& span, float scale,
                                   const Kinet::Rect& textRect);

// Right and top edges exclusive.
bool AreaContains(const Kinet::Rect& area, float x, float y);
