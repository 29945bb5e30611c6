#pragma once
// Test support: puts the process-wide framework state back to its start, so that
// each test begins with an empty container and settings store. Never called by
// the application, whose state lives as long as the process.
namespace Terravel::GameServices::Testing {

void ClearSettingStore();
void ClearGameContext();
// The framework logger is made afresh at its next use (reading its mask again).
void ResetGameServiceLogger();
void UninstallPrinter();
// Forgets the recorded main thread and context.
void UninstallKinetSyncContext();

// All of the above.
void ResetFramework();

}  // namespace Terravel::GameServices::Testing
