// contenttool: prepares and checks the game's text assets.
//   scramble IN OUT     write the scrambled form of a text asset (unchanged when already scrambled)
//   unscramble IN OUT   write the plain text of an asset
//   check DIR           load every table, board, string table and scene asset under DIR as the game does
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>

#include "game/app/base/simple_encrypt.h"
#include "kinet/console.h"
#include "tools/contenttool/content_check.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes beside the target and renames, so a half-written asset never stands in the tree.
void WriteAll(const std::string& path, const void* data, std::size_t size) {
    const fs::path target(path);
    if (target.has_parent_path()) fs::create_directories(target.parent_path());
    const fs::path temporary = target.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) throw std::runtime_error("cannot write " + path);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        if (!out) throw std::runtime_error("cannot write " + path);
    }
    fs::rename(temporary, target);
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Prepares and checks the game's text assets"};
    app.require_subcommand(1);
    std::string in, out, dir;
    auto* scramble = app.add_subcommand("scramble", "write the scrambled form of a text asset");
    scramble->add_option("IN", in)->required();
    scramble->add_option("OUT", out)->required();
    auto* unscramble = app.add_subcommand("unscramble", "write the plain text of a text asset");
    unscramble->add_option("IN", in)->required();
    unscramble->add_option("OUT", out)->required();
    auto* check = app.add_subcommand("check", "check every table, board and string table under DIR");
    check->add_option("DIR", dir)->required()->check(CLI::ExistingDirectory);
    CLI11_PARSE(app, argc, argv);

    try {
        if (*scramble) {
            auto bytes = SimpleEncrypt::Encrypt(ReadAll(in));
            WriteAll(out, bytes.data(), bytes.size());
            return 0;
        }
        if (*unscramble) {
            auto text = SimpleEncrypt::Decrypt(ReadAll(in));
            WriteAll(out, text.data(), text.size());
            return 0;
        }
        Kinet::Debug::SetEcho(false);  // the check reports problems itself
        auto problems = ContentTool::CheckContent(dir);
        for (const auto& p : problems) std::cout << p.Text() << "\n";
        if (problems.empty()) {
            std::cout << "content ok: " << dir << "\n";
            return 0;
        }
        std::cout << problems.size() << " problem(s)\n";
        return 1;
    } catch (const std::exception& e) {
        std::cerr << "contenttool: " << e.what() << "\n";
        return 2;
    }
}
