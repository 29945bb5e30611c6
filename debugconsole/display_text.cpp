#include "debugconsole/display_text.h"

namespace JXB::Box {

std::string ValidUtf8(std::string_view text, std::size_t maxChars, std::size_t maxBytes) {
    std::string out;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size() && chars < maxChars;) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool ok = n > 0 && i + n <= text.size() && !(n == 2 && c < 0xC2);
        for (std::size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (ok && n == 3) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);
        }
        if (ok && n == 4) {
            const auto c1 = static_cast<unsigned char>(text[i + 1]);
            ok = c <= 0xF4 && !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
        }
        const std::string_view piece = ok ? text.substr(i, n) : std::string_view("\xEF\xBF\xBD");
        if (out.size() + piece.size() > maxBytes) break;
        out += piece;
        i += ok ? n : 1;
        ++chars;
    }
    return out;
}

std::string EscapeMarkup(std::string_view text) {
    // The label knows no escape: a '<' followed by a closing tag of nothing open is never read
    // as the start of a tag, and the closing tag itself draws nothing.
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '<') out += "</b>";
    }
    return out;
}

}  // namespace JXB::Box
