#pragma once
// The app's own Java-side classes as the desktop has them: no vibrator, and an
// Android 13 compatibility start that has nothing to do.
namespace Zorrin {
void DefineDesktopJavaSide();
}
