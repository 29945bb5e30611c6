#pragma once
// The debug console's side of the game executable: its script commands, F12 and
// --debug-console.
namespace Zorrin::Console {

// The console's hook and every library's console tab (start-up list).
void RegisterPanels();
// Script commands: hostcmd, log, vlog, console-run, alert, gui-tap, gui-select, gui-row,
// console-dump, console-run-legacy, imgui-tap.
void RegisterScriptCommands();
// After boot: F12 toggles the console; with `runAtStart`, the console runs once the first
// frame's scene is up.
void InstallHotKey(bool runAtStart, bool legacy = false);

}  // namespace Zorrin::Console
