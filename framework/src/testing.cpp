/*
 * Clears the framework's process-wide state by calling each part's own reset in turn.
 */
#include "framework/testing.h"

namespace Terravel::GameServices::Testing {

void ResetFramework() {
    ClearGameContext();
    ClearSettingStore();
    UninstallPrinter();
    UninstallKinetSyncContext();
    ResetGameServiceLogger();
}

}  // namespace Terravel::GameServices::Testing
