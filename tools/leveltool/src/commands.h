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

struct GenerateOptions {
    std::string size;
    std::uint64_t seed = 0;
    std::string kind = "solvable";  // blank, random or solvable
    std::string out;
    int id = 1;
    std::string palette;  // "#RRGGBB,..."; none: white
};
int RunGenerate(const GenerateOptions& options);

int RunMeasure(const std::string& file);

struct TuneOptions {
    std::string file;
    std::string loss;    // full, percentile or total-max
    std::string target;  // reference board
    int steps = 0;
    std::string out;
    std::uint64_t seed = 0;
    float controlRate = 1.0f;
    float errorWeight = 0.5f;
};
int RunTune(const TuneOptions& options);

struct MakeOptions {
    int count = 0;
    std::uint64_t seed = 0;
    std::string out;  // folder
    int firstId = 1;
    std::string palette;
};
int RunMake(const MakeOptions& options);

}  // namespace LevelTool
