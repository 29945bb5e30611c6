// kinetview: a viewer for the engine host's assets.
//
//   kinetview [--assets DIR] --layout TEXT [--language NAME] [--size PX] [--width PX]
//
// --layout lays the text out without a window and prints its lines and font runs.
// Exit status: 0 success, 2 bad command line, 3 start-up failed (a font missing).
#include <iostream>

#include <CLI/CLI.hpp>

#include "kinet/assets.h"
#include "tools/kinetview/layout_mode.h"

int main(int argc, char** argv) {
    CLI::App app{"kinetview: views the engine host's assets"};
    Kinetview::LayoutOptions layout;
    std::string assets;
    auto* layoutOpt = app.add_option("--layout", layout.text, "lay a text out and print its lines and font runs");
    app.add_option("--language", layout.language, "language name (Arabic, Thai, Japanese, ...) or BCP 47 tag");
    app.add_option("--size", layout.size, "font size in pixels")->check(CLI::PositiveNumber);
    app.add_option("--width", layout.width, "wrap width in pixels (0: no wrapping)")->check(CLI::NonNegativeNumber);
    app.add_option("--assets", assets, "asset folder (default: beside the executable)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        return app.exit(e) == 0 ? 0 : 2;
    }
    if (!assets.empty()) Kinet::Assets::SetRoot(assets);
    if (layoutOpt->count() == 0) {
        std::cerr << "kinetview: nothing to show: pass --layout TEXT\n";
        return 2;
    }
    return Kinetview::RunLayout(layout, std::cout, std::cerr);
}
