// What the play benchmarks share: a booted host on a throwaway data folder with the shipped
// assets and the board services, and the full 10 x 10 x 10 board from the solvable generator.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "game/level/level_generate.h"
#include "game/play/board_driver.h"
#include "kinet/application.h"
#include "kinet/assets.h"
#include "kinet/host.h"
#include "kinet/random.h"
#include "kinet/serialized.h"

namespace PlayBench {

// Boots the host on a fresh data folder named after the benchmark; returns the folder, which
// the caller removes.
inline std::filesystem::path Boot(const std::string& name) {
    auto data = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()));
    Kinet::Application::SetPersistentDataPath(data.string());
    Kinet::Host::ResetForTests();
    Kinet::RegisterSceneTypes();
    Kinet::Host::Boot();
    // The shipped assets: beside the executable, or the source tree's from build-bench/bin.
    if (!Kinet::Assets::Exists("SkinTexture/Cube_White.png")) {
        const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path();
        for (const auto& root : {exe / "assets", exe / ".." / ".." / "assets"})
            if (std::filesystem::exists(root / "SkinTexture")) {
                Kinet::Assets::SetRoot(root.string());
                break;
            }
    }
    BoardDriver::StartServices();
    return data;
}

// The 1,000-tile board as level 999, the same on every run.
inline Nuvix::Config::LevelConfigData FullBoard() {
    Kinet::Random::InitState(7);
    auto level = ZorrinDemo::Algorithm::LevelGenerate::NewSolveableLevel(10, 10, 10, 999);
    Nuvix::Config::LevelConfigData config;
    config.LevelID = 999;
    config.InitYRotation = -45.0f;
    config.InitCameraZPosition = 1.0f;
    config.xDimension = config.yDimension = config.zDimension = 10;
    for (const auto& cell : level.GetBlocksAll())
        config.Datas.emplace_back(cell.x, cell.y, cell.z, static_cast<int>(level.Get(cell)));
    return config;
}

}  // namespace PlayBench
