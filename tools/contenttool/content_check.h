#pragma once
// The content check of contenttool: loads a prepared asset folder (plain or
// scrambled) the way the game does and reports every problem it finds.
#include <string>
#include <vector>

namespace ContentTool {

struct Problem {
    std::string File;  // asset address, "Config/LevelRange.csv"
    int Row = 0;       // 1-based line or entry; 0 when the whole file is meant
    std::string Message;
    std::string Text() const;  // "file:row: message"
};

// Everything wrong with the content under `root`; empty when clean.
std::vector<Problem> CheckContent(const std::string& root);

// The scene assets (prefabs, materials, clips, controllers, data assets) under the asset root.
void CheckSceneAssets(std::vector<Problem>& problems);

}  // namespace ContentTool
