// kinetview: a viewer for the engine host's assets.
//
//   kinetview [--assets DIR] ADDRESS [--headless] [--frames N] [--dt S] [--script S] [--screenshot F]
//   kinetview [--assets DIR] --layout TEXT [--language NAME] [--size PX] [--width PX]
//
// ADDRESS shows a prefab, a material (on a cube) or a picture in a bare scene with a camera, or
// a debug GUI layout (.layout) in a panel whose taps are printed.
// --layout lays the text out without a window and prints its lines and font runs.
// Exit status: 0 success, 1 a script check or the screenshot failed, 2 bad command line or
// asset, 3 start-up failed (a font missing, no window).
#include <iostream>
#include <limits>

#include <CLI/CLI.hpp>

#include "kinet/assets.h"
#include "tools/cli/options.h"
#include "tools/kinetview/layout_mode.h"
#include "tools/kinetview/view_mode.h"

int main(int argc, char** argv) {
    CLI::App app{"kinetview: views the engine host's assets"};
    Kinetview::LayoutOptions layout;
    Kinetview::ViewOptions view;
    std::string assets;
    auto* layoutOpt = app.add_option("--layout", layout.text, "lay a text out and print its lines and font runs");
    app.add_option("--language", layout.language, "language name (Arabic, Thai, Japanese, ...) or BCP 47 tag");
    app.add_option("--size", layout.size, "font size in pixels")->check(CLI::PositiveNumber);
    app.add_option("--width", layout.width, "wrap width in pixels (0: no wrapping)")->check(CLI::NonNegativeNumber);
    app.add_option("--assets", assets, "asset folder (default: beside the executable)");
    auto* addressOpt = app.add_option("address", view.address, "prefab, material, picture or layout to show");
    app.add_flag("--headless", view.headless, "run without a window");
    Zorrin::Cli::AddInteger(&app, "--frames", view.frames, 0, std::numeric_limits<int>::max(),
                            "run this many frames, then quit (headless default: 1)");
    Zorrin::Cli::AddReal(&app, "--dt", view.dt, {0, 60, true}, "fixed step in seconds on the virtual clock");
    app.add_option("--script", view.script, "run the commands of a script");
    app.add_option("--screenshot", view.screenshot, "after the last frame, write the frame as a PNG");
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "kinetview")) return *status;
    if (!assets.empty()) Kinet::Assets::SetRoot(assets);
    if (layoutOpt->count() > 0) return Kinetview::RunLayout(layout, std::cout, std::cerr);
    if (addressOpt->count() == 0) {
        std::cerr << "kinetview: nothing to show: pass an ADDRESS or --layout TEXT\n";
        return Zorrin::Cli::kExitBadInput;
    }
    return Kinetview::RunView(view, std::cerr);
}
