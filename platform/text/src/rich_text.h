#pragma once
// The text as written: UTF-8 decoded into code points, and rich-text tags marked.
#include <string_view>
#include <vector>

#include "kinet/color.h"

namespace Kinet::TextDetail {

struct WrittenChar {
    char32_t cp = 0;
    int byte = 0;
    int length = 0;
    bool markup = false;
    bool bold = false;
    Color color;
};

// Invalid UTF-8 (a stray, truncated, overlong or surrogate sequence) gives one U+FFFD per byte.
std::vector<WrittenChar> DecodeUtf8(std::string_view text, const Color& color, bool bold);

// Marks <color=#RRGGBB>, <color=#RRGGBBAA>, <color=name>, </color>, <b> and </b> as markup and
// styles the characters they enclose; any other tag stays text.
void ApplyRichText(std::vector<WrittenChar>& chars);

}  // namespace Kinet::TextDetail
