// Hostile input for contenttool: each row prepares a scratch folder (a copy of the shipped assets
// where the check needs one), runs the built tool and checks its exit status and output.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Gives an empty string for a path that cannot be opened, so a missing output file shows up as a
// failed match and not as an exception. Binary mode keeps the bytes as they are on disk.
std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary, so the file is flushed and closed by the end of the statement, before
// the tool can be started on it. The parent folder must exist: a failed open goes unreported.
void Write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Adds entries to the copy's catalogue, before its closing "]}".
void AddCatalogEntries(const fs::path& assets, const std::string& entries) {
    std::string text = ReadAll(assets / "catalog.json");
    // The last "]" is taken as the end of the entry list, and the comma goes in front of the new
    // text, so the list must already hold an entry: "[A]}" becomes "[A,B]}".
    const auto end = text.rfind(']');
    // ASSERT_NE leaves only this helper. The test is marked as failed but goes on with the
    // catalogue as it was.
    ASSERT_NE(end, std::string::npos);
    text.insert(end, "," + entries);
    Write(assets / "catalog.json", text);
}

struct HostileCase {
    std::string name;
    bool copyAssets;                                   // DIR/assets holds a copy of the shipped assets
    std::function<void(const fs::path& dir)> setup;    // prepares DIR
    // The text reaches the shell without added quotes, so spaces separate arguments and an empty
    // string runs the tool with none.
    std::string args;                                  // DIR stands for the scratch folder
    // In the rows below, 1 goes with problems found or an output that cannot be written, and 2
    // with an unusable command line or input.
    int code;
    std::string output;  // a part of stdout and stderr together
    std::string absent = {};  // must not appear in the output
};

// Gives each row a folder of its own, so that rows can damage their files without affecting one
// another, in any order or in parallel.
class ContentToolHostile : public ::testing::TestWithParam<HostileCase> {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random draws form the name, since a fixed one would clash between test processes
        // running at the same time.
        dir_ = fs::temp_directory_path() / ("zorrin-contenttool-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    // A symbolic link is removed as a link, without following it, so the row that plants one needs
    // no clean-up of its own.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// The order matters: the assets are copied and "in" is written first, so that setup can alter or
// replace them before the tool starts.
TEST_P(ContentToolHostile, RefusesClearly) {
    const HostileCase& c = GetParam();
    if (c.copyAssets) fs::copy(ZORRIN_SHIPPED_ASSETS_DIR, dir_ / "assets", fs::copy_options::recursive);
    Write(dir_ / "in", "plain text");
    // Rows that pass nullptr hold an empty std::function, and calling that would throw
    // std::bad_function_call.
    if (c.setup) c.setup(dir_);
    std::string args = c.args;
    // Puts the real folder in place of each DIR: in "check DIR/assets" the first match is at 6,
    // and those three characters become the scratch path.
    for (std::size_t at = args.find("DIR"); at != std::string::npos; at = args.find("DIR", at + 1))
        args.replace(at, 3, dir_.string());
    // The output goes beside the scratch folder, so that it is not among the files under test.
    // TearDown does not reach it there, hence the separate remove below.
    const fs::path out = dir_.parent_path() / (dir_.filename().string() + ".out");
    const std::string command = std::string("'") + ZORRIN_CONTENTTOOL + "' " + args + " > '" + out.string() + "' 2>&1";
    const int status = std::system(command.c_str());
    const std::string output = ReadAll(out);
    fs::remove(out);
    // An abnormal end counts as -1, and a shell that outlives a tool killed by a signal reports
    // 128 plus the signal number. No row expects either, so a crash cannot pass for a refusal.
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, c.code) << output;
    EXPECT_NE(output.find(c.output), std::string::npos) << output;
    // An empty string is found at position 0 of every text, so without this condition rows that
    // forbid nothing would fail.
    if (!c.absent.empty()) {
        EXPECT_EQ(output.find(c.absent), std::string::npos) << output;
    }
}

// The row names become part of the test names through the lambda at the end, so they must be
// unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ContentToolHostile,
    ::testing::Values(
        HostileCase{"CatalogEntryLeavesTheFolder", true,
                    [](const fs::path& dir) {
                        AddCatalogEntries(dir / "assets", R"({"address": "Evil", "file": "../../etc/passwd"})");
                    },
                    "check DIR/assets", 1, "entry Evil: its file \"../../etc/passwd\" leaves the folder\n1 problem(s)"},
        HostileCase{"CatalogEntryNamesNoFile", true,
                    [](const fs::path& dir) {
                        AddCatalogEntries(dir / "assets", R"({"address": "Ghost", "file": "Config/Nope.csv"})");
                    },
                    "check DIR/assets", 1, "entry Ghost: names no file (\"Config/Nope.csv\" is not in the folder)"},
        HostileCase{"GarbageCatalog", true, [](const fs::path& dir) { Write(dir / "assets/catalog.json", "garbage{"); },
                    "check DIR/assets", 1, "catalog.json: the catalogue does not read: not valid JSON", "not labelled"},
        HostileCase{"DeepCatalog", true,
                    [](const fs::path& dir) {
                        // Byte offsets start at 0, so the bracket at byte 256 is the 257th and the
                        // first past the limit of 256 levels. The expected message gives that
                        // position, which shows that reading stops there and not after all
                        // 100,000.
                        Write(dir / "assets/catalog.json", std::string(100000, '[') + std::string(100000, ']'));
                    },
                    "check DIR/assets", 1, "nests deeper than 256 levels (at byte 256)\n1 problem(s)"},
        HostileCase{"TableLinkedOutOfTheFolder", true,
                    [](const fs::path& dir) {
                        // The table stays readable through the link with its content unchanged, so
                        // its location is the only thing the tool can object to.
                        fs::rename(dir / "assets/Config/ColorSet.csv", dir / "ColorSet.csv");
                        fs::create_symlink(dir / "ColorSet.csv", dir / "assets/Config/ColorSet.csv");
                    },
                    "check DIR/assets", 1, "Config/ColorSet.csv: lies outside the folder", "not labelled"},
        HostileCase{"StringTableNamedOnce", true,
                    [](const fs::path& dir) {
                        // Plain text is read as it is: the reader accepts unscrambled assets too.
                        Write(dir / "assets/Languages/StringDescription-Arabic.json", "{\"StringDescriptions\": 7}");
                    },
                    "check DIR/assets", 1,
                    "Languages/StringDescription-Arabic.json: \"StringDescriptions\" must be an array",
                    "Languages/StringDescription-Arabic.json: Languages/StringDescription-Arabic.json"},
        HostileCase{"ScrambleOntoAFolder", false, [](const fs::path& dir) { fs::create_directory(dir / "out"); },
                    "scramble DIR/in DIR/out", 1, "cannot write"},
        HostileCase{"ScrambleUnreadableInput", false, nullptr, "scramble DIR/missing DIR/out", 2, "missing"},
        HostileCase{"ScrambleEndlessInput", false, nullptr, "scramble /dev/zero DIR/out", 2, "larger than the limit"},
        HostileCase{"CheckNoFolder", false, nullptr, "check DIR/none", 2, "Directory does not exist"},
        HostileCase{"UnknownCommand", false, nullptr, "chekc DIR", 2, "unknown command chekc\nCommands: scramble, unscramble, check"},
        HostileCase{"NoCommand", false, nullptr, "", 2, "a command is needed"}),
    [](const auto& info) { return info.param.name; });

// No temporary file survives a failed scramble.
TEST(ContentToolScramble, FailuresLeaveNoTemporaryFiles) {
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("zorrin-contenttool-" + std::to_string(rd()) + std::to_string(rd()));
    // The target "out" is a folder, so the first two commands fail over their output, while the
    // third fails over its endless input.
    fs::create_directories(dir / "out");
    Write(dir / "in", "plain text");
    for (const std::string& args : {"scramble '" + (dir / "in").string() + "' '" + (dir / "out").string() + "'",
                                   "unscramble '" + (dir / "in").string() + "' '" + (dir / "out").string() + "'",
                                   "scramble /dev/zero '" + (dir / "z").string() + "'"}) {
        const std::string command = std::string("'") + ZORRIN_CONTENTTOOL + "' " + args + " > /dev/null 2>&1";
        EXPECT_NE(std::system(command.c_str()), 0) << args;
        // The walk is recursive, so a leftover is found both beside the target and inside the
        // "out" folder.
        for (const auto& entry : fs::recursive_directory_iterator(dir))
            EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos) << args << ": " << entry.path();
    }
    // The refused input must not leave a partial target behind either.
    EXPECT_FALSE(fs::exists(dir / "z"));
    fs::remove_all(dir);
}

}  // namespace
