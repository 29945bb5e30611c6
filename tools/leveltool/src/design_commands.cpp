// leveltool generate, measure, tune and make.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <limits>
#include <memory>

#include <nlohmann/json.hpp>

#include "game/level/board_file.h"
#include "game/level/classic_set_maker.h"
#include "game/level/level_difficulty.h"
#include "game/level/level_generate.h"
#include "game/level/level_modify.h"
#include "game/level/loss.h"
#include "kinet/filesystem.h"
#include "kinet/numbers.h"
#include "kinet/random.h"
#include "tools/leveltool/src/commands.h"
#include "tools/leveltool/src/tool.h"

namespace LevelTool {

using namespace ZorrinDemo::Algorithm;
namespace fs = std::filesystem;

namespace {

// Ordered JSON keeps its keys as inserted, and dump without an indent gives one line, so a
// command's result is a single line that a script can parse.
void PrintLine(const nlohmann::ordered_json& line) { std::cout << line.dump() << std::endl; }

// A figure shown to two decimals, as the difficulty summary writes it.
double TwoDecimals(float value) { return *Kinet::Numbers::ParseDouble(Kinet::Numbers::ToFixed(value, 2)); }
// A float as its shortest text reads, without the digits a double would add.
double Shortest(float value) { return *Kinet::Numbers::ParseDouble(Kinet::Numbers::ToString(value)); }

// Both generate and measure print this object and make stores one per board in its manifest, so a
// key changed here changes all three outputs. The difficulty goes through its shortest text
// because 0.1f widened straight to double would print as 0.10000000149011612.
nlohmann::ordered_json MeasureLine(const ClassicBoardMeasures& m) {
    nlohmann::ordered_json line;
    line["blocks"] = m.blocks;
    line["solvable"] = m.solvable;
    line["total_link"] = m.totalLink;
    line["max_link"] = m.maxLink;
    line["difficulty"] = Shortest(m.difficulty);
    line["difficulty_factor"] = TwoDecimals(m.difficultyFactor);
    return line;
}

}  // namespace

// Size, palette and output path are checked before any work starts. The seed is set before both
// the board and its colours are made, so both draw from the seeded source; seeding later would
// make the file depend on earlier draws.
int RunGenerate(const GenerateOptions& options) {
    const Vector3Int size = ParseSize(options.size);
    const std::vector<BoardColor> palette = ParsePalette(options.palette);
    if (options.out.empty()) throw InputError("--out is required");
    Kinet::Random::InitState(options.seed);
    // The lambda lets the level be initialised straight from the chosen branch. An unknown kind
    // throws here, before the output file is touched.
    LevelData level = [&] {
        if (options.kind == "blank") return LevelGenerateNormal::NewBlankLevel(size.x, size.y, size.z, options.id);
        if (options.kind == "random") return LevelGenerateNormal::NewRandomLevel(size.x, size.y, size.z, options.id);
        if (options.kind == "solvable")
            return LevelGenerateNormal::NewSolveableLevel(size.x, size.y, size.z, options.id);
        throw InputError("--kind must be blank, random or solvable");
    }();
    BoardFile::WriteFile(options.out, BoardFile::FromLevelData(level, palette));
    PrintLine(MeasureLine(ClassicSetMaker::Measure(level)));
    return kExitOk;
}

int RunMeasure(const std::string& file) {
    LevelData level = BoardFile::ToLevelData(BoardFile::Read(file));
    PrintLine(MeasureLine(ClassicSetMaker::Measure(level)));
    return kExitOk;
}

// Greedy descent: each round asks the search for a changed level and takes it only if its loss is
// strictly lower than the current one. The loop ends at the step limit, when the search returns
// nothing, or at the first round without a gain. The board is written in each of these cases, even
// after zero steps.
int RunTune(const TuneOptions& options) {
    if (options.steps < 0) throw InputError("--steps must not be negative");
    BoardData board = BoardFile::Read(options.file);
    LevelData level = BoardFile::ToLevelData(board);
    LevelData reference = BoardFile::ToLevelData(BoardFile::Read(options.target));

    std::unique_ptr<Loss::LossCalculator> loss;
    if (options.loss == "full") {
        loss = std::make_unique<Loss::FullDistributionError>(options.controlRate, reference);
    } else if (options.loss == "total-max") {
        // The negated range test also refuses a NaN, for which both comparisons are false.
        if (!(options.errorWeight >= 0.0f && options.errorWeight <= 1.0f))
            throw InputError("--error-weight must be 0 to 1");
        loss = std::make_unique<Loss::TotalAndMaxLinkError>(options.errorWeight, reference);
    } else if (options.loss == "percentile") {
        // The reference's own link lengths at these shares of its blocks, as shares of its block count.
        OrderedMap<float, float> target;
        // At least 1, so a reference without blocks does not lead to a division by zero.
        const float blocks = static_cast<float>(std::max(reference.blockNum(), 1));
        // In a 64-block reference whose link count at share 0.5 is 8, the target at 0.5 becomes 8
        // / 64 = 0.125.
        for (float p : {0.0f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f})
            target.Set(p, static_cast<float>(reference.GetLinkCountPercentile(p)) / blocks);
        loss = std::make_unique<Loss::PercentileLinkError>(std::move(target));
    } else {
        throw InputError("--loss must be full, percentile or total-max");
    }

    Kinet::Random::InitState(options.seed);
    // The starting loss is kept for the report, while the running value follows the accepted
    // levels.
    const float before = loss->Calculate(level);
    float current = before;
    int steps = 0;
    const LevelIteration search;
    while (steps < options.steps) {
        std::optional<LevelData> next = search.ModifyLevel(level, *loss);
        if (!next) break;
        const float after = loss->Calculate(*next);
        // The candidate replaces the level only below this test, so a rejected one is simply
        // dropped. With losses 0.40, 0.31, 0.31 the first step is taken, the second ends the loop,
        // and one step is reported. A NaN loss ends it too.
        if (!(after < current)) break;  // no option improves the loss any more
        level = std::move(*next);
        current = after;
        ++steps;
    }
    // Same tiles and colours; only the arrows change.
    for (BoardTile& tile : board.Datas) tile.Direction = static_cast<int>(level.Get(tile.Position));
    // The board as read is written back, not one rebuilt from the level, which is how the colours
    // survive.
    BoardFile::WriteFile(options.out, board);

    nlohmann::ordered_json line;
    line["loss_before"] = Shortest(before);
    line["loss_after"] = Shortest(current);
    line["steps"] = steps;
    // Solvability is asked of the final level rather than assumed from the search.
    line["solvable"] = level.IsSolveable();
    PrintLine(line);
    return kExitOk;
}

namespace {

// A bar with the count and an estimate of the time left on a terminal; a plain line per hundred
// boards otherwise (logs, CI).
class Progress {
public:
    explicit Progress(int total) : total_(total), terminal_(::isatty(::fileno(stderr)) == 1) {}

    // Takes the number of boards finished so far, which must be at least 1 because the time
    // estimate divides by it.
    void Done(int done) {
        if (!terminal_) {
            // A total of 250 gives lines at 100, 200 and 250; the second test covers totals that
            // are not a multiple of 100.
            if (done % 100 == 0 || done == total_) std::fprintf(stderr, "made %d of %d boards\n", done, total_);
            return;
        }
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        // Average time per finished board times the boards left, rounded to whole seconds: 40 of
        // 100 boards in 20 s gives 20 / 40 * 60 = 30 s.
        const int left = static_cast<int>(elapsed / done * (total_ - done) + 0.5);
        constexpr int kWidth = 30;
        // Multiplying before dividing keeps the integer result useful: 30 * 40 / 100 fills 12 of
        // the 30 places. At the largest allowed count the product is 3,000,000, well inside an
        // int.
        const int filled = kWidth * done / total_;
        // The carriage return moves back to the start of the line, so each call draws over the
        // last one.
        std::fprintf(stderr, "\r[%s%s] %d/%d  about %d:%02d left ", std::string(static_cast<std::size_t>(filled), '#').c_str(),
                     std::string(static_cast<std::size_t>(kWidth - filled), '.').c_str(), done, total_, left / 60,
                     left % 60);
        if (done == total_) std::fprintf(stderr, "\n");
        std::fflush(stderr);
    }

private:
    int total_;
    bool terminal_;
    // The clock starts when the object is built, so build it right before the work it times.
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace

// The files of a run are written into a fresh sibling folder and moved into the output folder
// only when all of them are written, so a failed run leaves nothing behind.
class StagingFolder {
public:
    // Checks the output path, then creates the empty staging folder next to it. The parent must
    // exist already; only the last folder of the path is ever created.
    explicit StagingFolder(const std::string& out) : out_(out) {
        if (fs::exists(out_) && !fs::is_directory(out_)) throw InputError("--out " + out + " is a file, not a folder");
        const fs::path target = fs::absolute(out_).lexically_normal();
        // A path ending in a slash has no filename, so its parent lies two steps up: for /tmp/set/
        // the first step gives /tmp/set and the second /tmp.
        const fs::path parent = target.has_filename() ? target.parent_path() : target.parent_path().parent_path();
        if (!fs::is_directory(parent)) throw InputError("--out " + out + ": the folder " + parent.string() + " does not exist");
        // Rename cannot cross file systems, and a sibling of the output folder is normally on the
        // same one. The process id keeps two runs with the same output apart.
        path_ = parent / ("." + target.filename().string() + ".partial-" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by a killed run could have this name.
        fs::remove_all(path_);
        fs::create_directory(path_);
    }
    // Runs during unwinding when a board fails, so it uses the overload that reports errors
    // through a code instead of throwing. An empty path means Commit has finished and there is
    // nothing to delete.
    ~StagingFolder() {
        std::error_code ec;
        if (!path_.empty()) fs::remove_all(path_, ec);
    }
    // A copy would delete the same folder a second time, possibly while it is still being filled.
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;

    std::string Path() const { return path_.string(); }

    // A missing output folder is created by renaming the whole staging folder. Into an existing
    // one the files move one by one, replacing those of the same name and leaving other files
    // there alone.
    void Commit() {
        if (!fs::exists(out_)) {
            fs::rename(path_, out_);
        } else {
            for (const auto& file : fs::directory_iterator(path_)) fs::rename(file.path(), out_ / file.path().filename());
            fs::remove(path_);
        }
        // Tells the destructor that the folder is no longer its to remove.
        path_.clear();
    }

private:
    fs::path out_;
    fs::path path_;
};

int RunMake(const MakeOptions& options) {
    if (options.count < 1 || options.count > kMaxMakeCount)
        throw InputError("--count must be a whole number from 1 to " + std::to_string(kMaxMakeCount));
    if (options.firstId < 1) throw InputError("--first-id must be at least 1");
    // The last board's id must fit a level id too.
    const long long lastId = static_cast<long long>(options.firstId) + options.count - 1;
    // The sum is made in long long because it can pass the int range: first id 2147483647 with
    // count 2 gives 2147483648, which is refused.
    if (lastId > std::numeric_limits<int>::max())
        throw InputError("--first-id " + std::to_string(options.firstId) + " with --count " + std::to_string(options.count) +
                         " gives level ids up to " + std::to_string(lastId) + ", past the largest level id " +
                         std::to_string(std::numeric_limits<int>::max()));
    if (options.out.empty()) throw InputError("--out is required");
    const std::vector<BoardColor> palette = ParsePalette(options.palette);
    // Created after the argument checks above, so a bad count, id or palette leaves the disk
    // untouched.
    StagingFolder staging(options.out);
    const std::string folder = staging.Path();

    // Parallel lists: entry i of both belongs to board i, and the move-limit table is drafted from
    // them together.
    std::vector<int> ids;
    std::vector<ClassicBoardMeasures> measures;
    nlohmann::ordered_json boards = nlohmann::ordered_json::array();
    Progress progress(options.count);
    for (int i = 0; i < options.count; ++i) {
        // The plan is worked out from the board's index, the count, the set's seed and the first
        // id. The seed it holds goes into the manifest beside the board's file name.
        const ClassicBoardPlan plan = ClassicSetMaker::Plan(i, options.count, options.seed, options.firstId);
        MadeClassicBoard made = ClassicSetMaker::Make(plan);
        const std::string name = std::to_string(plan.levelID) + ".json";
        // The colours draw from the source the board was made with, so they come out the same too.
        BoardFile::WriteFile(folder + "/" + name, BoardFile::FromLevelData(made.level, palette));
        ids.push_back(plan.levelID);
        measures.push_back(made.measures);
        nlohmann::ordered_json entry;
        entry["LevelID"] = plan.levelID;
        entry["file"] = name;
        entry["seed"] = plan.seed;
        entry["size"] = {plan.size.x, plan.size.y, plan.size.z};
        entry["target_factor"] = TwoDecimals(plan.targetFactor);
        entry["measures"] = MeasureLine(made.measures);
        boards.push_back(std::move(entry));
        progress.Done(i + 1);
    }

    // Needs the measures of the whole set, so it can only run after the loop.
    const std::vector<MoveLimitRow> rows = ClassicSetMaker::DraftMoveLimits(ids, measures);
    Kinet::FileSystem::WriteAllTextAtomic(folder + "/ClassicMoveDifficulty.csv",
                                          ClassicSetMaker::MoveLimitTableText(rows));
    nlohmann::ordered_json manifest;
    manifest["seed"] = options.seed;
    manifest["count"] = options.count;
    manifest["first_id"] = options.firstId;
    manifest["boards"] = std::move(boards);
    Kinet::FileSystem::WriteAllTextAtomic(folder + "/make.json", manifest.dump(2) + "\n");
    // Must follow the last write: whatever throws before this point leaves the output folder as it
    // was. The result line is printed only once the files are in place.
    staging.Commit();

    nlohmann::ordered_json line;
    line["boards"] = options.count;
    line["solvable"] = options.count;  // Make throws rather than hand back an unsolvable board
    line["hard"] = std::count_if(rows.begin(), rows.end(), [](const MoveLimitRow& r) { return r.DifficultyLabel == 2; });
    line["out"] = options.out;
    PrintLine(line);
    return kExitOk;
}

}  // namespace LevelTool
