#pragma once
// Placeholder sounds until the real ones land: each named clip a tone of its own pitch as a
// 22,050 Hz mono 16-bit WAV file, made with integer arithmetic only, so every build writes the
// same bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace Kinet {

struct PlaceholderSound {
    std::string name;  // the clip's name, without folder or extension
    int milliseconds;  // length
    int pitchHz;       // the tone
    bool music;        // a looping melody of two tones rather than one tone
};

// The game's clips, in its load order.
const std::vector<PlaceholderSound>& PlaceholderSounds();
std::vector<std::uint8_t> PlaceholderWav(const PlaceholderSound& sound);

}  // namespace Kinet
