// Lays arbitrary bytes out as text: no input may crash, hang or break the line invariants.
// The first byte picks the width, the language and the switches; the rest is the text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/glyph_atlas.h"
#include "kinet/text_layout.h"

namespace {

// The font is read and parsed on the first call only, then kept for the life of the process, so
// later inputs pay just for the layout.
Kinet::TextLayout& Layout() {
    static Kinet::TextLayout* layout = [] {
        Kinet::Debug::SetEcho(false);
        const std::string path = std::string(ZORRIN_SOURCE_ASSETS_DIR) + "/Fonts/Default.font";
        const std::string json = Kinet::FileSystem::ReadAllText(path, Kinet::FileSystem::kTextReadLimit);
        return new Kinet::TextLayout(Kinet::Font::FromData(Kinet::FontAssetData::Parse(json, path)));
    }();
    return *layout;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An empty input has no settings byte, and the upper limit keeps a single run short.
    if (size == 0 || size > 4096) return 0;
    static const char* kLanguages[] = {"en", "ar", "th", "ja", "hi", "ko", "zh-Hant", "ru"};
    // The settings share bits, so they do not vary independently. For example 0x5A gives size 42,
    // width 125, language "th", no wrapping, rich text, overflow 0 and height 60.
    const std::uint8_t knobs = data[0];
    Kinet::TextSettings s;
    s.fontSize = 12.0f + static_cast<float>(knobs & 0x0F) * 3.0f;
    s.width = static_cast<float>((knobs >> 4) * 25);
    s.language = kLanguages[knobs % 8];
    s.wrap = (knobs & 0x10) == 0;
    s.richText = (knobs & 0x20) == 0;
    s.overflow = static_cast<Kinet::TextOverflow>(knobs % 3);
    s.height = (knobs & 0x40) ? 60.0f : 0.0f;
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const Kinet::TextInfo info = Layout().Layout(text, s);

    std::size_t bytes = 0;
    for (const auto& c : info.characters) {
        // Characters must cover the text without gap or overlap: lengths 1 and 3 need offsets 0
        // and 1 and a total of 4. A negative offset turns into a huge number and fails too.
        if (static_cast<std::size_t>(c.byteOffset) != bytes || c.advance < 0) std::abort();
        bytes += static_cast<std::size_t>(c.byteLength);
    }
    if (bytes != text.size()) std::abort();
    if (!text.empty()) {
        if (info.lines.empty() || info.lines.front().firstCharacterIndex != 0 ||
            info.lines.back().lastCharacterIndex != static_cast<int>(info.characters.size()) - 1)
            std::abort();
        // A line ending at character 4 must be followed by one starting at 5.
        for (std::size_t k = 1; k < info.lines.size(); ++k)
            if (info.lines[k].firstCharacterIndex != info.lines[k - 1].lastCharacterIndex + 1) std::abort();
    }
    for (const auto& g : info.glyphs)
        if (g.face < 0 || static_cast<std::size_t>(g.face) >= info.faces.size()) std::abort();
    // Kept between inputs, so Quads also meets pages filled by earlier ones.
    static Kinet::GlyphAtlas atlas(256, 2);
    atlas.Quads(info);
    return 0;
}
