/*
 * Holds a non-owning pointer to the current readout; unregistering one that was already replaced
 * changes nothing.
 */
#include "game/app/level_readout.h"

namespace {
ILevelReadout* g_current = nullptr;
}

ILevelReadout* LevelReadout::Current() { return g_current; }

void LevelReadout::Register(ILevelReadout* readout) { g_current = readout; }

void LevelReadout::Unregister(ILevelReadout* readout) {
    if (g_current == readout) g_current = nullptr;
}
