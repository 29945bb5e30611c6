/*
 * Lays one text out with a font asset and prints the resulting lines and font runs, without
 * opening a window. The language is resolved before the font is loaded, so an unknown language is
 * reported even when the font is missing too. Results go to one stream and errors to the other,
 * which keeps the printed layout free of messages.
 */
#include "tools/kinetview/layout_mode.h"

#include <fmt/format.h>

#include "kinet/assets.h"
#include "kinet/text_layout.h"

namespace Kinetview {

int RunLayout(const LayoutOptions& options, std::ostream& out, std::ostream& err) {
    const std::string tag = Kinet::LanguageTag(options.language);
    if (tag.empty()) {
        err << "kinetview: unknown language " << options.language << "\n";
        return 2;
    }
    std::shared_ptr<Kinet::Font> font;
    try {
        // Load reports failure by throwing; catching it here turns that into status 3 with the
        // reason printed.
        font = Kinet::Font::Load(options.font);
    } catch (const std::exception& e) {
        err << "kinetview: " << e.what() << "\n";
        return 3;
    }
    Kinet::TextLayout layout(font);
    Kinet::TextSettings settings;
    settings.fontSize = options.size;
    settings.width = options.width;
    settings.language = tag;
    const Kinet::TextInfo info = layout.Layout(options.text, settings);
    for (std::size_t i = 0; i < info.lines.size(); ++i) {
        const auto& l = info.lines[i];
        out << fmt::format("line {}: chars {}-{} x={:.1f} width={:.1f} rtl={}\n", i, l.firstCharacterIndex,
                           l.lastCharacterIndex, l.x, l.width, l.rtl ? 1 : 0);
    }
    for (const auto& run : info.fontRuns) {
        const Kinet::FontFace& face = *info.faces[run.face];
        out << fmt::format("font: chars {}-{} {}", run.firstCharacterIndex, run.lastCharacterIndex, face.FileName());
        // A collection file holds several fonts, so the file name alone would not tell which one
        // was used.
        if (face.IsCollection()) out << " (" << face.FamilyName() << ")";
        out << "\n";
    }
    return 0;
}

}  // namespace Kinetview
