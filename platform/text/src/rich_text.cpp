/*
 * Decodes UTF-8 into a list of code points and then styles that list from its tags. DecodeUtf8
 * comes first and gives every character the base colour and weight along with its byte position;
 * ApplyRichText then works on the same list in place. Tag characters are marked and stay in the
 * list, so indices and byte offsets keep referring to the text as written.
 */
#include "rich_text.h"

#include <optional>
#include <string>

namespace Kinet::TextDetail {

// Each turn emits one entry and advances by that entry's length, so the entries cover the input
// bytes without gaps or overlap.
std::vector<WrittenChar> DecodeUtf8(std::string_view text, const Color& color, bool bold) {
    std::vector<WrittenChar> out;
    out.reserve(text.size());
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        char32_t cp = 0xFFFD;
        int len = 1;
        int need = 0;
        // The smallest code point that needs this many bytes; a lower result is an overlong form.
        // Lead bytes C0, C1 and F5 upwards can start no valid sequence and fall to the last
        // branch.
        char32_t min = 0;
        if (c < 0x80) {
            cp = c;
        } else if (c >= 0xC2 && c <= 0xDF) {
            need = 1, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3, cp = c & 0x07, min = 0x10000;
        } else {
            need = -1;
        }
        if (need > 0) {
            bool ok = true;
            {
                for (int k = 1; k <= need; ++k) {
                    // The bounds test comes first, so a sequence cut off by the end of the text is
                    // not read past it.
                    if (i + static_cast<std::size_t>(k) >= n || (s[i + k] & 0xC0) != 0x80) {
                        ok = false;
                        break;
                    }
                    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to
                    // 0x20AC, the euro sign.
                    cp = (cp << 6) | (s[i + k] & 0x3F);
                }
            }
            // On failure len stays 1, so decoding resumes at the very next byte: E2 41 gives
            // U+FFFD and then A, which would be lost if the announced length were skipped.
            if (ok && cp >= min && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                len = need + 1;
            } else {
                cp = 0xFFFD;
            }
        } else if (need < 0) {
            cp = 0xFFFD;
        }
        out.push_back(WrittenChar{cp, static_cast<int>(i), len, false, bold, color});
        i += static_cast<std::size_t>(len);
    }
    return out;
}

namespace {

// Accepts # with six or eight hex digits in either case; without the last pair alpha stays 255.
// #FF8000 gives bytes 255, 128, 0, 255.
std::optional<Color> parseHex(std::string_view v) {
    if (v.size() != 7 && v.size() != 9) return std::nullopt;
    if (v[0] != '#') return std::nullopt;
    int bytes[4] = {0, 0, 0, 255};
    for (std::size_t k = 1; k < v.size(); k += 2) {
        int value = 0;
        for (std::size_t d = k; d < k + 2; ++d) {
            const char ch = v[d];
            int digit;
            if (ch >= '0' && ch <= '9') digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f') digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F') digit = ch - 'A' + 10;
            else return std::nullopt;
            value = value * 16 + digit;
        }
        bytes[(k - 1) / 2] = value;
    }
    return Color(bytes[0] / 255.0f, bytes[1] / 255.0f, bytes[2] / 255.0f, bytes[3] / 255.0f);
}

// The match is exact against lower-case names, so the caller lowers the value first.
std::optional<Color> parseNamed(std::string_view v) {
    struct Named {
        const char* name;
        const char* hex;
    };
    static const Named kNames[] = {
        {"black", "#000000"},  {"white", "#FFFFFF"},   {"red", "#FF0000"},    {"green", "#00FF00"},
        {"blue", "#0000FF"},   {"yellow", "#FFFF00"},  {"orange", "#FF8000"}, {"purple", "#A020F0"},
        {"cyan", "#00FFFF"},   {"magenta", "#FF00FF"}, {"grey", "#808080"},   {"gray", "#808080"},
    };
    for (const auto& n : kNames)
        if (v == n.name) return parseHex(n.hex);
    return std::nullopt;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

// One pass with a stack of colours and a count of open bold tags. A closing tag with nothing open
// is still markup but changes no style, and a tag left open runs to the end of the text.
void ApplyRichText(std::vector<WrittenChar>& chars) {
    constexpr std::size_t kLongestTag = 32;
    std::vector<Color> colors;
    int boldDepth = 0;
    const Color baseColor = chars.empty() ? Color() : chars.front().color;
    const bool baseBold = chars.empty() ? false : chars.front().bold;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        if (chars[i].cp == '<') {
            std::size_t close = i + 1;
            std::string body;
            bool ascii = true;
            // A tag body has at most 32 characters and ends at a newline or another '<', so a lone
            // '<' costs a short scan and stays text.
            while (close < chars.size() && close - i <= kLongestTag && chars[close].cp != '>' &&
                   chars[close].cp != '<' && chars[close].cp != '\n') {
                // The 7-bit mask below could turn a foreign letter into one that spells a known
                // tag; the flag rejects such a body.
                if (chars[close].cp >= 0x80) ascii = false;
                body.push_back(static_cast<char>(chars[close].cp & 0x7F));
                ++close;
            }
            if (ascii && close < chars.size() && chars[close].cp == '>') {
                const std::string tag = lower(body);
                bool known = true;
                if (tag == "b") {
                    ++boldDepth;
                } else if (tag == "/b") {
                    if (boldDepth > 0) --boldDepth;
                } else if (tag == "/color") {
                    if (!colors.empty()) colors.pop_back();
                } else if (tag.rfind("color=", 0) == 0) {
                    std::string value = body.substr(6);
                    // Quotes round the value are optional: color="red" and color=red are the same.
                    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                        value = value.substr(1, value.size() - 2);
                    std::optional<Color> c = value.rfind('#', 0) == 0 ? parseHex(value) : parseNamed(lower(value));
                    if (c) colors.push_back(*c);
                    else known = false;
                } else {
                    known = false;
                }
                if (known) {
                    // The continue skips the styling below, so tag characters keep their base
                    // style; the loop's increment then steps past the '>'.
                    for (std::size_t k = i; k <= close; ++k) chars[k].markup = true;
                    i = close;
                    continue;
                }
            }
        }
        chars[i].color = colors.empty() ? baseColor : colors.back();
        chars[i].bold = baseBold || boldDepth > 0;
    }
}

}  // namespace Kinet::TextDetail
