// contenttool: prepares and checks the game's text assets.
//   scramble IN OUT     write the scrambled form of a text asset (unchanged when already scrambled)
//   unscramble IN OUT   write the plain text of an asset
//   check DIR           load every table, board, string table and scene asset under DIR as the game does
#include <CLI/CLI.hpp>

#include <filesystem>
#include <iostream>
#include <stdexcept>

#include "game/app/base/simple_encrypt.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "tools/cli/options.h"
#include "tools/contenttool/content_check.h"

namespace {

namespace fs = std::filesystem;

// An input that cannot be read: exit 2.
class InputError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    try {
        return Kinet::FileSystem::ReadAllBytes(path, Kinet::FileSystem::kTextReadLimit);
    } catch (const Kinet::FileSystemError& e) {
        throw InputError(e.what());
    }
}

// Writes beside the target and renames (the temporary file is removed when that fails), so a
// half-written asset never stands in the tree.
void WriteAll(const std::string& path, const void* data, std::size_t size) {
    const fs::path target(path);
    if (fs::is_directory(target)) throw std::runtime_error("cannot write " + path + ": it is a folder");
    if (target.has_parent_path()) Kinet::FileSystem::CreateDirectories(target.parent_path().string());
    Kinet::FileSystem::WriteAllBytesAtomic(path, data, size);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prepares and checks the game's text assets"};
    app.require_subcommand(1);
    std::string in, out, dir;
    auto* scramble = app.add_subcommand("scramble", "write the scrambled form of a text asset");
    scramble->add_option("IN", in, "the plain (or already scrambled) asset to read")->required();
    scramble->add_option("OUT", out, "the file to write (its folders are created)")->required();
    auto* unscramble = app.add_subcommand("unscramble", "write the plain text of a text asset");
    unscramble->add_option("IN", in, "the scrambled (or plain) asset to read")->required();
    unscramble->add_option("OUT", out, "the file to write (its folders are created)")->required();
    auto* check = app.add_subcommand("check", "check every table, board and string table under DIR; exit 1 on a problem");
    check->add_option("DIR", dir, "a prepared asset folder (plain or scrambled)")->required()->check(CLI::ExistingDirectory);
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "contenttool")) return *status;

    try {
        if (*scramble) {
            auto bytes = SimpleEncrypt::Encrypt(ReadAll(in));
            WriteAll(out, bytes.data(), bytes.size());
            return Zorrin::Cli::kExitOk;
        }
        if (*unscramble) {
            auto text = SimpleEncrypt::Decrypt(ReadAll(in));
            WriteAll(out, text.data(), text.size());
            return Zorrin::Cli::kExitOk;
        }
        Kinet::Debug::SetEcho(false);  // the check reports problems itself
        auto problems = ContentTool::CheckContent(dir);
        for (const auto& p : problems) std::cout << p.Text() << "\n";
        if (problems.empty()) {
            std::cout << "content ok: " << dir << "\n";
            return Zorrin::Cli::kExitOk;
        }
        std::cout << problems.size() << " problem(s)\n";
        return Zorrin::Cli::kExitFailed;
    } catch (const InputError& e) {
        std::cerr << "contenttool: " << e.what() << "\n";
        return Zorrin::Cli::kExitBadInput;
    } catch (const std::exception& e) {
        std::cerr << "contenttool: " << e.what() << "\n";
        return Zorrin::Cli::kExitFailed;
    }
}
