#pragma once
// The app's own Java-side classes as the desktop has them: no vibrator, an Android 13
// compatibility start that has nothing to do, and the simulated classes of platform/sdk.
namespace Zorrin {
void DefineDesktopJavaSide();
}
