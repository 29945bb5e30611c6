#pragma once
// The shipped default font, read from the source tree's assets.
#include <memory>
#include <string>

#include "kinet/filesystem.h"
#include "kinet/font.h"
#include "kinet/text_layout.h"

namespace KinetTextTest {

inline std::string ReadFile(const std::string& path) {
    return Kinet::FileSystem::ReadAllText(path, Kinet::FileSystem::kTextReadLimit);
}

inline std::string AssetsDir() { return ZORRIN_SOURCE_ASSETS_DIR; }

// A fresh font each call: its missing-glyph warnings start unreported.
inline std::shared_ptr<Kinet::Font> LoadDefaultFont() {
    const std::string path = AssetsDir() + "/Fonts/Default.font";
    return Kinet::Font::FromData(Kinet::FontAssetData::Parse(ReadFile(path), path));
}

// One layout engine over one font for a whole test program.
inline Kinet::TextLayout& SharedLayout() {
    static Kinet::TextLayout layout(LoadDefaultFont());
    return layout;
}

}  // namespace KinetTextTest
