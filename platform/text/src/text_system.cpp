/*
 * Holds the text state the whole process shares: the default font, one layout per font, the glyph
 * atlas with its textures, and the language. A null font stands for the default, loaded on first
 * use. Changing the language or default font, or resetting, raises generation_.
 */
#include "kinet/text_system.h"

#include "kinet/assets.h"

namespace Kinet {

TextSystem::TextSystem() : textures_(atlas_) {}

TextSystem& TextSystem::Get() {
    static TextSystem system;
    return system;
}

std::shared_ptr<Font> TextSystem::DefaultFont() {
    if (!defaultFont_) defaultFont_ = Font::Load(kDefaultFontAddress);
    return defaultFont_;
}

void TextSystem::SetDefaultFont(std::shared_ptr<Font> font) {
    defaultFont_ = std::move(font);
    ++generation_;
}

TextLayout& TextSystem::LayoutFor(const std::shared_ptr<Font>& font) {
    const std::shared_ptr<Font> f = font ? font : DefaultFont();
    auto& slot = layouts_[f.get()];
    if (!slot) slot = std::make_unique<TextLayout>(f);  // holds the font, so the key stays valid
    return *slot;
}

void TextSystem::SetLanguage(std::string tag) {
    if (tag == language_) return;
    language_ = std::move(tag);
    ++generation_;
}

void TextSystem::Reset() {
    layouts_.clear();
    defaultFont_.reset();
    atlas_ = GlyphAtlas();
    // The textures are built from atlas_, so the atlas has to be replaced first.
    textures_ = AtlasTextures(atlas_);
    language_ = "en";
    ++generation_;
}

}  // namespace Kinet
