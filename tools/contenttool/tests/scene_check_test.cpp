/*
 * Writes small asset trees with known faults into the temporary folder and compares the problems
 * reported with the exact text expected. Two tests call the check in-process; it takes its folder
 * from the process-wide Assets root, so they set that root first and put the old one back
 * afterwards. The other test breaks one prefab in a copy of the shipped assets and runs the built
 * tool on it through a shell. Folder names carry the process id, and each test clears its folder
 * before use.
 */
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "kinet/assets.h"
#include "tools/contenttool/content_check.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders as needed and replaces a file that is already there, which is how the
// tests swap a shipped or earlier asset for a broken one.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Returns what the command writes to standard output; its error stream is not captured. The status
// is -1 if the pipe cannot be opened or the command does not exit normally.
std::string RunTool(const std::string& command, int* status) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096];
    while (pipe && std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    // pclose waits for the command and returns its wait status. It comes after the loop has read
    // to the end, since closing early could kill a command that is still writing.
    const int raw = pipe ? ::pclose(pipe) : -1;
    *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return out;
}

// Every file but Good.prefab holds one fault. The whole list is compared, so an extra line for the
// good prefab, a missing line or a different order fails the test.
TEST(SceneAssetCheck, EachKindOfSceneAssetIsLoadedAndItsProblemsNamed) {
    const fs::path dir = fs::temp_directory_path() / ("zorrin_scene_check_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    Write(dir / "UI/Good.prefab", R"({"name": "Good", "components": [{"type": "MeshRenderer", "fields": {"mesh": "Quad"}}]})");
    // The fault sits two levels down to pin how a node is named: the expected "Panel/Tip" leaves
    // out the root's own name.
    Write(dir / "UI/UIToast.prefab", R"({"name": "UIToast", "children": [{"name": "Panel", "children": [{"name": "Tip",
        "components": [{"type": "SpriteRenderer", "fields": {"Colour": [1, 0, 0]}}]}]}]})");
    Write(dir / "Mats/Bad.mat", R"({"shader": "Unlit", "floats": {"_Glow": "bright"}})");
    Write(dir / "Anim/Bad.anim", R"({"length": 1, "curves": [{"type": "Transform", "property": "spin", "keys": [[0, 0]]}]})");
    Write(dir / "Anim/Bad.controller", R"({"states": []})");
    Write(dir / "Data/Bad.asset", R"({"type": "Nothing", "fields": {}})");
    const std::string previous = Kinet::Assets::Root();
    Kinet::Assets::SetRoot(dir.string());
    std::vector<ContentTool::Problem> problems;
    ContentTool::CheckSceneAssets(problems);
    Kinet::Assets::SetRoot(previous);
    std::vector<std::string> lines;
    for (const auto& p : problems) lines.push_back(p.Text());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Anim/Bad.anim: curve 0: Transform has no field \"spin\"",
                         "Anim/Bad.controller: a controller needs at least one state",
                         "Data/Bad.asset: unknown data asset type \"Nothing\"",
                         "Mats/Bad.mat: floats._Glow must be a number",
                         "UI/UIToast.prefab: Panel/Tip: SpriteRenderer has no field \"Colour\"",
                     }));
    fs::remove_all(dir);
}

TEST(SceneAssetCheck, TheToolRefusesABrokenPrefabInTheShippedAssets) {
    const fs::path copy = fs::temp_directory_path() / ("zorrin_scene_tool_" + std::to_string(::getpid()));
    fs::remove_all(copy);
    fs::copy(ZORRIN_SHIPPED_ASSETS_DIR, copy, fs::copy_options::recursive);
    Write(copy / "UI/UIToast.prefab", R"({"name": "UIToast", "children": [{"name": "Panel", "children": [{"name": "Tip",
        "components": [{"type": "MeshRenderer", "fields": {"Colour": [1, 0, 0]}}]}]}]})");
    int status = 0;
    const std::string out = RunTool(std::string("'") + ZORRIN_CONTENTTOOL + "' check '" + copy.string() + "'", &status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("UI/UIToast.prefab: Panel/Tip: MeshRenderer has no field \"Colour\"\n"), std::string::npos) << out;
    EXPECT_NE(out.find("1 problem(s)"), std::string::npos) << out;
    fs::remove_all(copy);
}

// Covers values that load properly but break a rule of their own, then a value of the wrong type.
TEST(SceneAssetCheck, TheEffectProfileIsHeldToWhatItsReadersNeed) {
    const fs::path dir = fs::temp_directory_path() / ("zorrin_effect_check_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // ComboShift breaks two rules at once: it has six entries where five are allowed, and entry 2,
    // counted from 0, is 10 after 20. The single TileDieoutTime and "sc_combo_1" are valid and
    // must draw no line.
    Write(dir / "Effects/EffectProfile.json", R"({"type": "EffectProfile", "fields": {
        "ComboShift": [5, 20, 10, 30, 40, 50], "ComboSound": ["sc_combo_1", "sc_combo_9"],
        "TileDieoutVelocity": [], "TileDieoutTime": [0.5], "FlyCoinCount": 0}})");
    const std::string previous = Kinet::Assets::Root();
    Kinet::Assets::SetRoot(dir.string());
    std::vector<ContentTool::Problem> problems;
    ContentTool::CheckSceneAssets(problems);
    std::vector<std::string> lines;
    for (const auto& p : problems) lines.push_back(p.Text());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Effects/EffectProfile.json: ComboShift holds 6 entries; at most 5",
                         "Effects/EffectProfile.json: ComboShift is not ascending at entry 2",
                         "Effects/EffectProfile.json: TileDieoutVelocity is empty: tiles fly out Linear",
                         "Effects/EffectProfile.json: FlyCoinCount is 0: no coin flies",
                         "Effects/EffectProfile.json: ComboSound names \"sc_combo_9\", which is not a loaded sound",
                     }));

    Write(dir / "Effects/EffectProfile.json", R"({"type": "EffectProfile", "fields": {"TileDieoutTime": "fast"}})");
    Kinet::Assets::SetRoot(dir.string());
    // The vector is reused, so the five earlier problems must go before the count below can stand
    // for the second run alone.
    problems.clear();
    ContentTool::CheckSceneAssets(problems);
    Kinet::Assets::SetRoot(previous);
    // ASSERT ends the test here on a wrong count, so problems[0] is never read from an empty
    // vector.
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].Text().find("TileDieoutTime"), std::string::npos) << problems[0].Text();
    fs::remove_all(dir);
}

}  // namespace
