#pragma once
// What every label and text mesh shares: the default font, one layout engine per font, the
// glyph atlas with its page textures, and the language texts are laid out in. Main thread.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "kinet/atlas_textures.h"
#include "kinet/glyph_atlas.h"
#include "kinet/text_layout.h"

namespace Kinet {

class TextSystem {
public:
    static constexpr const char* kDefaultFontAddress = "Fonts/Default.font";

    static TextSystem& Get();

    // The font at kDefaultFontAddress, loaded on first use; throws TextError (a missing font
    // file names its package) or AssetError.
    std::shared_ptr<Font> DefaultFont();
    void SetDefaultFont(std::shared_ptr<Font> font);
    // The layout engine of a font (null: the default font's).
    TextLayout& LayoutFor(const std::shared_ptr<Font>& font);

    GlyphAtlas& Atlas() { return atlas_; }
    AtlasTextures& Textures() { return textures_; }

    // A BCP 47 tag: picks line breaking and the faces of a font's chain (ja, ko, zh-Hant).
    const std::string& Language() const { return language_; }
    void SetLanguage(std::string tag);
    // Grows with every change of what a layout depends on here (language, default font), so
    // texts lay themselves out again.
    std::uint64_t Generation() const { return generation_; }

    // Forgets fonts, layouts and glyphs (tests).
    void Reset();

private:
    TextSystem();

    std::shared_ptr<Font> defaultFont_;
    std::map<const Font*, std::unique_ptr<TextLayout>> layouts_;
    GlyphAtlas atlas_;
    AtlasTextures textures_;
    std::string language_ = "en";
    std::uint64_t generation_ = 1;
};

// Registers the Font asset type (".font") and the TextMesh component. Idempotent.
void RegisterTextTypes();

}  // namespace Kinet
