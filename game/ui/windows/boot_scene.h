#pragma once
// The boot scene "Boot": the UI root with its window manager, the splash and the application
// root GameApp, whose start-up runs from its Start. Also the start-up windows GameApp asks for
// (splash, privacy window, loading bar), installed over its window port.
class BootScene {
public:
    // Registers "Boot" (once) and installs the start-up windows; register it before any other
    // scene, so the host builds it at boot.
    static void Register();
    // The boot scene's UI root and window manager, made once (a test or a bench has no boot scene).
    static void EnsureUiRoot();
};
