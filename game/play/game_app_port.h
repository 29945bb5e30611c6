#pragma once
// Installs the application root's port over the scene loader, the level entry, the tutorials
// and the home record, and registers the game's scenes after the boot scene.
class GameAppPort {
public:
    // Idempotent.
    static void Install();
};
