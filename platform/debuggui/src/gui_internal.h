#pragma once
// Between the pass and the facade: per-pass state of groups, scroll views and windows.
namespace Kinet::gui_internal {
void BeginPass();
// Closes what an OnGUI left open when it threw.
void AbortPass();
void EndPass();
}  // namespace Kinet::gui_internal
