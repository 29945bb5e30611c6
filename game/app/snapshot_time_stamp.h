#pragma once
// Time stamps of level snapshots and floor awards: UTC Unix milliseconds, strictly
// rising across every stamp issued or loaded in this process, so that two snapshots in
// one millisecond, or one taken after the clock went back, still count as newer.
// Thread-safe.
#include <cstdint>

// Kinet::Time::UtcNowMs, raised to one above the greatest stamp issued or observed.
std::int64_t NewSnapshotTimeStamp();
// Makes every later stamp greater than `stamp` (stamps read from saved snapshots).
void ObserveSnapshotTimeStamp(std::int64_t stamp);
// Forgets the stamps issued so far (for tests).
void ResetSnapshotTimeStampsForTests();
