/*
 * Runs the content check against the shipped assets, which must give no problems, and against
 * temporary copies with known faults put in. Each broken copy is made by unscrambling a file,
 * editing its text and scrambling it back, so the check reads it in the scrambled form. The faults
 * are then looked for by file, row and message in one joined report. The first broken copy also
 * goes through the built tool, to pin its exit codes.
 */
#include "tools/contenttool/content_check.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "game/app/base/simple_encrypt.h"

namespace {

namespace fs = std::filesystem;

std::string ShippedAssets() { return ZORRIN_SHIPPED_ASSETS_DIR; }

// One problem per line, so a single string serves both for substring searches and as the failure
// message.
std::string Joined(const std::vector<ContentTool::Problem>& problems) {
    std::string out;
    for (const auto& p : problems) out += p.Text() + "\n";
    return out;
}

// Opened as binary so that no newline translation alters the scrambled bytes before they are
// decrypted.
std::string ReadPlain(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return SimpleEncrypt::Decrypt(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

// The stream is a temporary: it is flushed and closed at the end of the statement, so the file is
// complete before the check reads it.
void WriteScrambled(const fs::path& path, const std::string& text) {
    auto bytes = SimpleEncrypt::Encrypt(text);
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(bytes.data()),
                                                                   static_cast<std::streamsize>(bytes.size()));
}

// Changes the first match only, so `from` must be long enough to pick out the intended row. When
// it is absent the assertion fails the test and leaves this function, but not the calling test.
void Replace(std::string& text, const std::string& from, const std::string& to) {
    auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
}

TEST(ContentCheck, ShippedAssetsAreClean) {
    const auto problems = ContentTool::CheckContent(ShippedAssets());
    EXPECT_TRUE(problems.empty()) << Joined(problems);
}

TEST(ContentCheck, NamesABrokenCellAnUnsolvableBoardAndAMissingString) {
    // The process id keeps test runs going on at the same time out of each other's folder;
    // remove_all clears what an earlier run with the same id may have left.
    const fs::path copy = fs::temp_directory_path() / ("zorrin_content_check_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(ShippedAssets(), copy, fs::copy_options::recursive);

    std::string moves = ReadPlain(copy / "Config/ClassicMoveDifficulty.csv");
    Replace(moves, "\n5,", "\n5x,");
    WriteScrambled(copy / "Config/ClassicMoveDifficulty.csv", moves);

    std::string board = ReadPlain(copy / "ClassicLevel/2.json");
    // Two tiles side by side fill a 2x1x1 board. LevelID stays 2, in step with the file name.
    const std::string facing =
        R"({"LevelID":2,"xDimension":2,"yDimension":1,"zDimension":1,"Datas":[{"Position":{"x":0,"y":0,"z":0},"Direction":4},{"Position":{"x":1,"y":0,"z":0},"Direction":3}]})";
    WriteScrambled(copy / "ClassicLevel/2.json", facing);

    // Read as seconds: 800 would stand the build sequence still for 13 minutes.
    std::string scenes = ReadPlain(copy / "Config/StorySceneDetail.csv");
    Replace(scenes, ",Build,0,0,0.02,200,(-4@0.5@0)", ",Build,0,800,0.02,200,(-4@0.5@0)");
    WriteScrambled(copy / "Config/StorySceneDetail.csv", scenes);

    std::string german = ReadPlain(copy / "Languages/StringDescription-German.json");
    // Renumbering the entry keeps the JSON well formed while id 13 disappears from the German
    // table.
    Replace(german, "\"ID\": 13,", "\"ID\": 99913,");
    WriteScrambled(copy / "Languages/StringDescription-German.json", german);

    // One call has to report all four faults, so a problem in one file must not stop the check of
    // the others.
    const std::string report = Joined(ContentTool::CheckContent(copy.string()));
    EXPECT_NE(report.find("Config/ClassicMoveDifficulty.csv:7: column LevelID: not an integer: '5x'"), std::string::npos)
        << report;
    EXPECT_NE(report.find("ClassicLevel/2.json: the board is not solvable"), std::string::npos) << report;
    EXPECT_NE(report.find("Config/StorySceneDetail.csv:4: column AnimUnlockRoleTransTime: 800 s is above 10 s"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("Languages/StringDescription-German.json: string id 13 is missing"), std::string::npos)
        << report;

    // The tool itself: 1 for the broken copy, 0 for the shipped assets.
    const auto run = [](const std::string& dir) {
        // The quotes keep a path with spaces as one argument. Only standard output is dropped;
        // errors still show in the test log.
        const std::string command = std::string("'") + ZORRIN_CONTENTTOOL + "' check '" + dir + "' > /dev/null";
        const int status = std::system(command.c_str());
        // std::system gives a wait status, not the exit code. A tool ended by a signal yields -1,
        // which matches neither expected code.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(copy.string()), 1);
    EXPECT_EQ(run(ShippedAssets()), 0);
    fs::remove_all(copy);
}

// Labels must follow the measures, and spare moves are a tenth of the tiles rounded up.
TEST(ContentCheck, NamesLabelsThatDoNotFollowTheMeasuresAndTooFewSpareMoves) {
    const fs::path copy = fs::temp_directory_path() / ("zorrin_content_labels_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(ShippedAssets(), copy, fs::copy_options::recursive);

    std::string moves = ReadPlain(copy / "Config/ClassicMoveDifficulty.csv");
    Replace(moves, "\n5,45,0,", "\n5,29,0,");  // 27 tiles: 29 leaves 2 spare, a tenth needs 3
    // This one edit causes two of the expected lines: level 12 lacks its label, and no hard level
    // is left among the first fifteen. The label given to level 20 below lies outside that range,
    // so it does not fill the gap.
    Replace(moves, "\n12,37,2,", "\n12,37,0,");  // the first hard level loses its label
    Replace(moves, "\n20,43,0,", "\n20,43,2,");  // and a plain one gets it
    WriteScrambled(copy / "Config/ClassicMoveDifficulty.csv", moves);
    std::string story = ReadPlain(copy / "Config/StoryLevelDetail.csv");
    Replace(story, "\n105,42,0,", "\n105,42,2,");  // the easiest of chapter 1
    WriteScrambled(copy / "Config/StoryLevelDetail.csv", story);

    const std::string report = Joined(ContentTool::CheckContent(copy.string()));
    // Levels stand two lines below their number here, so 5, 12 and 20 are reported at 7, 14 and
    // 22. The line about the first fifteen levels concerns the whole file and has no row.
    const char* expected[] = {
        "Config/ClassicMoveDifficulty.csv:7: column LimitMoves: 29 moves for 27 tiles leaves no margin (at least 30)",
        "Config/ClassicMoveDifficulty.csv:14: level 12 measures harder than its neighbours but DifficultyLabel is not 2",
        "Config/ClassicMoveDifficulty.csv:22: level 20 is labelled hard but does not measure harder than its neighbours",
        "Config/ClassicMoveDifficulty.csv: no hard level (DifficultyLabel 2) among the first fifteen classic levels",
        "Config/StoryLevelDetail.csv:7: story level 105 is labelled hard but level 102 of its chapter measures harder",
    };
    for (const char* line : expected) EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
    fs::remove_all(copy);
}

}  // namespace

