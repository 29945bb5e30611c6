#pragma once
// Puts the level display, store, curtain and banners in place of the headless stand-ins:
// makes the UI root when the run has none, answers the display's level questions from the
// running level manager and installs the level windows over the window manager.
void InstallManagedLevelWindows();
