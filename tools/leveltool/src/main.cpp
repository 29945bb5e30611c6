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
    bool verbose = false;
    app.add_flag("-v,--verbose", verbose, "also print the level code's information lines (on stderr)");

    LevelTool::EndlessOptions endless;
    auto* endlessCmd = app.add_subcommand("endless", "generate endless floors and report on them");
    endlessCmd->add_option("--seed", endless.seed, "seed of the random source")->required();
    endlessCmd->add_option("--count", endless.count, "number of floors (default 1)");
    endlessCmd->add_option("--size", endless.size, "floor size X,Y,Z (default 5,5,5)");
    endlessCmd->add_option("--out", endless.out, "write one floor as a board file");

    std::string analyzeFile;
    auto* analyzeCmd = app.add_subcommand("analyze", "links and solvability of a board file");
    analyzeCmd->add_option("FILE", analyzeFile, "board file")->required();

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

    // Standard output carries only the tool's own result lines; the level code's warnings and
    // errors go to stderr, its information lines only when asked for.
    Kinet::Debug::SetEcho(false);
    Kinet::Debug::AddLogMessageReceivedThreaded(
        [verbose](const std::string& condition, const std::string&, Kinet::LogType type) {
            if (type == Kinet::LogType::Log && !verbose) return;
            std::fprintf(stderr, "%s\n", condition.c_str());
        });

    try {
        if (*endlessCmd) return LevelTool::RunEndless(endless);
        if (*analyzeCmd) return LevelTool::RunAnalyze(analyzeFile);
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
