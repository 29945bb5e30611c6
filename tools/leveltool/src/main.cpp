// leveltool: endless floors, board analysis and level-design commands.
#include <cstdint>
#include <cstdio>
#include <limits>
#include <iostream>

#include <CLI/CLI.hpp>

#include "game/level/board_file.h"
#include "kinet/console.h"
#include "tools/leveltool/src/commands.h"
#include "tools/leveltool/src/tool.h"
#include "tools/cli/options.h"

// Binds every option to a field of its command's struct, parses, installs the log filter, then
// runs the one chosen command. Exceptions end here and become exit codes: 2 for bad arguments or
// board files, 1 for other failures.
int main(int argc, char** argv) {
    using Zorrin::Cli::AddInteger;
    using Zorrin::Cli::AddReal;
    constexpr std::uint64_t kAnySeed = std::numeric_limits<std::uint64_t>::max();
    constexpr int kMaxId = std::numeric_limits<int>::max();
    CLI::App app{"Zorrin level tool: endless floors, board analysis and level design"};
    // Exactly one subcommand must be given, which the chain of tests further down relies on.
    app.require_subcommand(1);
    int verbose = 0;
    app.add_flag("-v,--verbose", verbose, "-v: the level code's warnings too, -vv: its information lines too (stderr)");

    // The parser writes through references into these structs, so they must outlive the parse. A
    // field whose option is left out keeps the default from its declaration, which the help texts
    // repeat by hand.
    LevelTool::EndlessOptions endless;
    auto* endlessCmd = app.add_subcommand("endless", "generate endless floors and report on them");
    AddInteger<std::uint64_t>(endlessCmd, "--seed", endless.seed, 0, kAnySeed, "seed of the random source")->required();
    AddInteger(endlessCmd, "--count", endless.count, 1, 1000000, "number of floors (default 1)");
    endlessCmd->add_option("--size", endless.size, "floor size X,Y,Z (default 5,5,5)");
    endlessCmd->add_option("--out", endless.out, "write one floor as a board file");

    // Commands that take just a file use a plain string in place of an options struct.
    std::string analyzeFile;
    auto* analyzeCmd = app.add_subcommand("analyze", "links and solvability of a board file");
    analyzeCmd->add_option("FILE", analyzeFile, "board file (JSON)")->required();

    LevelTool::GenerateOptions generate;
    auto* generateCmd = app.add_subcommand("generate", "generate one full-box board");
    generateCmd->add_option("--size", generate.size, "board size X,Y,Z")->required();
    AddInteger<std::uint64_t>(generateCmd, "--seed", generate.seed, 0, kAnySeed, "seed of the random source")->required();
    generateCmd->add_option("--kind", generate.kind, "blank, random or solvable (default solvable)");
    generateCmd->add_option("--out", generate.out, "board file to write")->required();
    // Bounded by the int range because the id is stored as an int.
    AddInteger(generateCmd, "--id", generate.id, 1, kMaxId, "level id of the board (default 1)");
    generateCmd->add_option("--palette", generate.palette, "tile colours #RRGGBB,... (default white)");

    std::string measureFile;
    auto* measureCmd = app.add_subcommand("measure", "links and difficulty measures of a board file");
    measureCmd->add_option("FILE", measureFile, "board file (JSON)")->required();

    LevelTool::TuneOptions tune;
    auto* tuneCmd = app.add_subcommand("tune", "move a board towards a reference by local search");
    tuneCmd->add_option("FILE", tune.file, "board file to tune")->required();
    tuneCmd->add_option("--loss", tune.loss, "full, percentile or total-max")->required();
    tuneCmd->add_option("--target", tune.target, "reference board file")->required();
    // Zero steps is allowed: the board is then written back unsearched, with its loss before and
    // after being equal.
    AddInteger(tuneCmd, "--steps", tune.steps, 0, 1000000, "most search steps")->required();
    tuneCmd->add_option("--out", tune.out, "board file to write")->required();
    // Optional here, unlike in the generating commands, so a run without it uses seed 0.
    AddInteger<std::uint64_t>(tuneCmd, "--seed", tune.seed, 0, kAnySeed, "seed of the random source (default 0)");
    AddReal(tuneCmd, "--control-rate", tune.controlRate, {0, 1, true}, "full: share of the blocks compared (default 1)");
    AddReal(tuneCmd, "--error-weight", tune.errorWeight, {0, 1}, "total-max: weight of the total (default 0.5)");

    LevelTool::MakeOptions make;
    auto* makeCmd = app.add_subcommand("make", "a set of classic boards with a draft move-limit table");
    // RunMake checks against the same constant, so the parser and the command agree on the limit.
    AddInteger(makeCmd, "--count", make.count, 1, LevelTool::kMaxMakeCount, "number of boards")->required();
    AddInteger<std::uint64_t>(makeCmd, "--seed", make.seed, 0, kAnySeed, "seed of the set")->required();
    makeCmd->add_option("--out", make.out, "folder to write to (a new folder, or an existing one to update)")->required();
    AddInteger(makeCmd, "--first-id", make.firstId, 1, kMaxId, "level id of the first board (default 1)");
    makeCmd->add_option("--palette", make.palette, "tile colours #RRGGBB,... (default white)");

    // A returned status means the program should end now, as with an unknown subcommand, so no
    // command runs on half-read options.
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "leveltool")) return *status;

    // Standard output carries only the tool's own result lines. The level code's errors go to
    // stderr; its warnings (routine during repairs) and information lines only when asked for.
    Kinet::Debug::SetEcho(false);
    // The count of -v flags is copied into the handler, so it must be installed after parsing;
    // earlier it would hold 0 for good. With one flag warnings pass but information lines do not;
    // with two both pass. Other types, errors among them, are printed whatever the count.
    Kinet::Debug::AddLogMessageReceivedThreaded(
        [verbose](const std::string& condition, const std::string&, Kinet::LogType type) {
            if (type == Kinet::LogType::Log && verbose < 2) return;
            if (type == Kinet::LogType::Warning && verbose < 1) return;
            // The message is passed as an argument and not as the format, so a percent sign in it
            // prints as it is.
            std::fprintf(stderr, "%s\n", condition.c_str());
        });

    // A subcommand converts to true when it was the one parsed, so one branch at most is taken.
    try {
        if (*endlessCmd) return LevelTool::RunEndless(endless);
        if (*analyzeCmd) return LevelTool::RunAnalyze(analyzeFile);
        if (*generateCmd) return LevelTool::RunGenerate(generate);
        if (*measureCmd) return LevelTool::RunMeasure(measureFile);
        if (*tuneCmd) return LevelTool::RunTune(tune);
        if (*makeCmd) return LevelTool::RunMake(make);
    } catch (const LevelTool::InputError& e) {
        // InputError derives from std::exception, so its handler has to stand before the general
        // one; after it, bad input would exit with 1.
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitBadInput;
    } catch (const ZorrinDemo::Algorithm::BoardFileError& e) {
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "leveltool: " << e.what() << std::endl;
        return LevelTool::kExitFailure;
    }
    // Needed only to close the function, since the parser insists on a subcommand and each one has
    // a branch above.
    return LevelTool::kExitFailure;
}
