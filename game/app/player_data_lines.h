#pragma once
// What `zorrin --player-data` prints: "player-data: <Key> <compact JSON>" for each of the
// six records in the store's table order, fields in declaration order.
#include <string>
#include <vector>

// Initialises the store when needed and loads the snapshots. Main thread.
std::vector<std::string> PlayerDataLines();
