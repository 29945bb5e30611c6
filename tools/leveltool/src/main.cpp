// leveltool: endless floors, board analysis and level-design commands.
#include <cstdio>
#include <iostream>

#include <CLI/CLI.hpp>

#include "game/level/board_file.h"
#include "kinet/console.h"
#include "tools/leveltool/src/commands.h"
#include "tools/leveltool/src/tool.h"

int main(int argc, char** argv) {
    CLI::App app{"Zorrin level tool: endless floors, board analysis and level design"};
    app.require_subcommand(1);
    int verbose = 0;
    app.add_flag("-v,--verbose", verbose, "-v: the level code's warnings too, -vv: its information lines too (stderr)");

    LevelTool::EndlessOptions endless;
    auto* endlessCmd = app.add_subcommand("endless", "generate endless floors and report on them");
    endlessCmd->add_option("--seed", endless.seed, "seed of the random source")->required();
    endlessCmd->add_option("--count", endless.count, "number of floors (default 1)");
    endlessCmd->add_option("--size", endless.size, "floor size X,Y,Z (default 5,5,5)");
    endlessCmd->add_option("--out", endless.out, "write one floor as a board file");

    std::string analyzeFile;
    auto* analyzeCmd = app.add_subcommand("analyze", "links and solvability of a board file");
    analyzeCmd->add_option("FILE", analyzeFile, "board file")->required();

    LevelTool::GenerateOptions generate;
    auto* generateCmd = app.add_subcommand("generate", "generate one full-box board");
    generateCmd->add_option("--size", generate.size, "board size X,Y,Z")->required();
    generateCmd->add_option("--seed", generate.seed, "seed of the random source")->required();
    generateCmd->add_option("--kind", generate.kind, "blank, random or solvable (default solvable)");
    generateCmd->add_option("--out", generate.out, "board file to write")->required();
    generateCmd->add_option("--id", generate.id, "level id of the board (default 1)");
    generateCmd->add_option("--palette", generate.palette, "tile colours #RRGGBB,... (default white)");

    std::string measureFile;
    auto* measureCmd = app.add_subcommand("measure", "links and difficulty measures of a board file");
    measureCmd->add_option("FILE", measureFile, "board file")->required();

    LevelTool::TuneOptions tune;
    auto* tuneCmd = app.add_subcommand("tune", "move a board towards a reference by local search");
    tuneCmd->add_option("FILE", tune.file, "board file to tune")->required();
    tuneCmd->add_option("--loss", tune.loss, "full, percentile or total-max")->required();
    tuneCmd->add_option("--target", tune.target, "reference board file")->required();
    tuneCmd->add_option("--steps", tune.steps, "most search steps")->required();
    tuneCmd->add_option("--out", tune.out, "board file to write")->required();
    tuneCmd->add_option("--seed", tune.seed, "seed of the random source (default 0)");
    tuneCmd->add_option("--control-rate", tune.controlRate, "full: share of the blocks compared (default 1)");
    tuneCmd->add_option("--error-weight", tune.errorWeight, "total-max: weight of the total (default 0.5)");

    LevelTool::MakeOptions make;
    auto* makeCmd = app.add_subcommand("make", "a set of classic boards with a draft move-limit table");
    makeCmd->add_option("--count", make.count, "number of boards")->required();
    makeCmd->add_option("--seed", make.seed, "seed of the set")->required();
    makeCmd->add_option("--out", make.out, "folder to write to")->required();
    makeCmd->add_option("--first-id", make.firstId, "level id of the first board (default 1)");
    makeCmd->add_option("--palette", make.palette, "tile colours #RRGGBB,... (default white)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        app.exit(e);
        return LevelTool::kExitBadInput;
    }

    // Standard output carries only the tool's own result lines. The level code's errors go to
    // stderr; its warnings (routine during repairs) and information lines only when asked for.
    Kinet::Debug::SetEcho(false);
    Kinet::Debug::AddLogMessageReceivedThreaded(
        [verbose](const std::string& condition, const std::string&, Kinet::LogType type) {
            if (type == Kinet::LogType::Log && verbose < 2) return;
            if (type == Kinet::LogType::Warning && verbose < 1) return;
            std::fprintf(stderr, "%s\n", condition.c_str());
        });

    try {
        if (*endlessCmd) return LevelTool::RunEndless(endless);
        if (*analyzeCmd) return LevelTool::RunAnalyze(analyzeFile);
        if (*generateCmd) return LevelTool::RunGenerate(generate);
        if (*measureCmd) return LevelTool::RunMeasure(measureFile);
        if (*tuneCmd) return LevelTool::RunTune(tune);
        if (*makeCmd) return LevelTool::RunMake(make);
    } catch (const LevelTool::InputError& e) {
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitBadInput;
    } catch (const ZorrinDemo::Algorithm::BoardFileError& e) {
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitFailure;
    }
    return LevelTool::kExitFailure;
}
