#pragma once
// The three play modes, with their stored numbers.
enum class LevelMode : int { Classic = 0, Story = 1, Endless = 2 };
