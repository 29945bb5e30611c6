#pragma once
// The leveltool commands; each returns the process exit code.
#include <cstdint>
#include <optional>
#include <string>

namespace LevelTool {

struct EndlessOptions {
    std::uint64_t seed = 0;
    int count = 1;
    std::string size = "5,5,5";
    std::string out;  // one floor as a board file
};
int RunEndless(const EndlessOptions& options);

int RunAnalyze(const std::string& file);

}  // namespace LevelTool
