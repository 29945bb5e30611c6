#pragma once
// The debug-options page's side of the game executable: the game's rows (debug packages only),
// F11, --debug-options and the script commands options-open, options-set, options-press and
// options-dump.
namespace Zorrin::Options {

void RegisterScriptCommands();
// After boot: installs the rows, F11 toggles the page; with `openAtStart` it opens once the
// first scene is up.
void Install(bool openAtStart);

}  // namespace Zorrin::Options
