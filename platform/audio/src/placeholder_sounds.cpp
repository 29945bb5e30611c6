/*
 * Builds a fixed list of named sounds and turns an entry into a complete WAV file in memory. The
 * list gives each entry a length, a base pitch and a music flag; the WAV writer reads these, emits
 * a 44-byte header and then computes 16-bit mono samples. The arithmetic is all integer and uses
 * no outside state, so one entry yields the same bytes on every run.
 */
#include "kinet/placeholder_sounds.h"

#include <algorithm>

namespace Kinet {

namespace {

constexpr std::uint32_t kRate = 22050;
constexpr int kFade = 220;  // samples of fade in and out, so no clip starts with a click

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    Put16(out, v & 0xffff);
    Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

}  // namespace

const std::vector<PlaceholderSound>& PlaceholderSounds() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const std::vector<PlaceholderSound> sounds = [] {
        const std::vector<std::pair<const char*, int>> table = {
            {"se_icon_click", 200},
            {"se_cc_cube_click_success1", 100},
            {"se_cc_cube_click_success2", 110},
            {"se_cc_cube_click_success3", 120},
            {"se_cc_cube_click_success4", 130},
            {"se_cc_cube_click_block1", 210},
            {"se_cc_cube_click_block2", 220},
            {"se_cc_coin_award_coin", 400},
            {"se_cc_coin_award_box", 590},
            {"se_cc_coin_receive", 300},
            {"se_cc_tools_use", 500},
            {"se_cc_win", 600},
            {"se_cc_fail", 580},
            {"se_cc_single_cube_in", 310},
            {"se_cc_multi_cube_in", 410},
            {"se_meta_story_grow_out", 510},
            {"se_meta_story_bgm", 8000},
            {"se_item_unlock", 420},
            {"sc_cc_level_completed", 570},
            {"se_meta_story_bgm_2", 8500},
            {"sc_main_page_block", 140},
            {"sc_combo_1", 320},
            {"sc_combo_2", 330},
            {"sc_combo_3", 340},
            {"sc_combo_4", 350},
            {"sc_combo_5", 360},
        };
        std::vector<PlaceholderSound> out;
        int pitch = 330;
        for (const auto& [name, ms] : table) {
            // Pitch follows table position: the first row gets 330 Hz, the second 355, the
            // seventeenth (se_meta_story_bgm) 730. Inserting or moving a row changes how later
            // ones sound.
            out.push_back({name, ms, pitch, ms > 1000});
            pitch += 25;
        }
        return out;
    }();
    return sounds;
}

std::vector<std::uint8_t> PlaceholderWav(const PlaceholderSound& sound) {
    // Multiplying first keeps fractions of a second: 200 ms gives 22050 * 200 / 1000 = 4410
    // samples. The product fits in 32 bits up to 194783 ms.
    const std::uint32_t samples = kRate * static_cast<std::uint32_t>(sound.milliseconds) / 1000;
    std::vector<std::uint8_t> out;
    out.reserve(44 + samples * 2);
    PutTag(out, "RIFF");
    // Counts the bytes that follow this field: the header less its first 8, plus two per sample.
    Put32(out, 36 + samples * 2);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, kRate);
    Put32(out, kRate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, samples * 2);
    // A triangle wave from a 32-bit phase accumulator; music alternates two tones each half second.
    std::uint32_t phase = 0;
    const std::int64_t amplitude = 9000;
    for (std::uint32_t i = 0; i < samples; ++i) {
        std::uint32_t pitch = static_cast<std::uint32_t>(sound.pitchHz);
        if (sound.music && (i / (kRate / 2)) % 2 == 1) pitch = pitch * 3 / 2;
        // One wrap of the phase is one cycle, so its unsigned overflow is intended. The phase
        // carries on when music changes pitch, which avoids a jump in the wave.
        phase += static_cast<std::uint32_t>((static_cast<std::uint64_t>(pitch) << 32) / kRate);
        std::int64_t p = phase >> 16;                                            // 0 .. 65535
        std::int64_t tri = p < 32768 ? p * 2 - 32768 : (65535 - p) * 2 - 32767;  // -32768 .. 32767
        std::int64_t value = tri * amplitude / 32768;
        std::int64_t edge = std::min<std::int64_t>(i, samples - 1 - i);
        // Scales by distance to the nearer end: the first and last samples become 0, and sample
        // 110 gets half its value. Music keeps full level at both ends.
        if (!sound.music && edge < kFade) value = value * edge / kFade;
        Put16(out, static_cast<std::uint32_t>(
                       static_cast<std::uint16_t>(static_cast<std::int16_t>(value))));
    }
    return out;
}

}  // namespace Kinet
