/*
 * Gives a test a private folder and a way to run the tool in it as a shell command. SetUp makes
 * the folder, WriteText puts input files there, and Run sends both output streams to files in it
 * and reads them back into a Result. TearDown deletes it all, so what a test needs must be read
 * before it ends.
 */
#pragma once
// Runs the built leveltool binary in a scratch folder and collects its output.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace LevelToolTest {

struct Result {
    // Stays -1 when the command did not exit normally.
    int exitCode = -1;
    std::string out;
    std::string err;
    // Throws when stdout is not valid JSON.
    nlohmann::json Json() const { return nlohmann::json::parse(out); }
};

inline std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh scratch folder per test, removed afterwards.
class ToolTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id keeps test processes that run side by side apart.
        dir_ = std::filesystem::temp_directory_path() /
               (std::string("leveltool_") + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        // Parameterized test names hold a slash, so more than one folder level may be needed.
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void WriteText(const std::string& name, const std::string& text) const {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    // Arguments are passed through the shell quoted, so test paths with blanks work too.
    Result Run(const std::string& args) const {
        const auto out = dir_ / "stdout.txt";
        const auto err = dir_ / "stderr.txt";
        // args goes in as raw shell text, so callers quote their own paths.
        const std::string command = std::string("'") + LEVELTOOL_PATH + "' " + args + " > '" + out.string() +
                                    "' 2> '" + err.string() + "'";
        const int status = std::system(command.c_str());
        Result result;
        // std::system returns a wait status that has to be unpacked first.
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.out = ReadAll(out);
        result.err = ReadAll(err);
        return result;
    }

    std::filesystem::path dir_;
};

}  // namespace LevelToolTest
