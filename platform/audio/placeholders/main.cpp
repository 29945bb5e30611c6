// soundgen OUT_DIR: writes the placeholder clips as OUT_DIR/Audio/<name>.wav.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>

#include "kinet/filesystem.h"
#include "kinet/placeholder_sounds.h"

int main(int argc, char** argv) {
    // The exit code is 2 for a wrong call, 1 when writing fails and 0 when all clips are written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: soundgen OUT_DIR\n");
        return 2;
    }
    try {
        const std::filesystem::path folder = std::filesystem::path(argv[1]) / "Audio";
        // Creates OUT_DIR too if needed, and an existing folder is no error, so the tool can be
        // run again.
        std::filesystem::create_directories(folder);
        for (const auto& sound : Kinet::PlaceholderSounds()) {
            Kinet::FileSystem::WriteAllBytesAtomic((folder / (sound.name + ".wav")).string(),
                                                   Kinet::PlaceholderWav(sound));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "soundgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
