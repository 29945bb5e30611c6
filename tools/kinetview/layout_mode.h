#pragma once
// kinetview --layout: lays a text out with the default font and prints one line per laid-out
// line and one per font run.
#include <ostream>
#include <string>

namespace Kinetview {

struct LayoutOptions {
    std::string text;
    std::string language = "English";
    float size = 40.0f;
    float width = 0.0f;  // 0: no wrapping
    std::string font = "Fonts/Default.font";
};

// Exit status: 0 laid out, 2 an unknown language, 3 the font could not be loaded.
int RunLayout(const LayoutOptions& options, std::ostream& out, std::ostream& err);

}  // namespace Kinetview
