// mediationtool simulate over small placements: the decision timeline to the
// millisecond (60 frames a second on the virtual clock), one trace per load.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

// One entry of the placement's ad list. The id also names the unit's entry in the specs given to
// Scenario, which say how the simulated network answers for it.
struct Unit {
    int platform;
    std::string id;
    double ecpm;
};

// The lower and upper latency bounds are equal, so the answer comes after a fixed time and the
// expected lines can name exact milliseconds: Fill(0.5) shows as +500 in a waterfall. Without a
// revenue the expected value is the unit's ecpm (a2 with ecpm 2 gives fill(2)); with one, the
// revenue replaces it (fb with ecpm 0.5 and revenue 4 gives fill(4)).
json Fill(double latency, std::optional<double> revenue = std::nullopt) {
    json spec{{"latency", {latency, latency}}, {"fillRate", 1.0}};
    if (revenue) spec["revenue"] = *revenue;
    return spec;
}
// A fill rate of 0 makes the refusal certain, whatever the seed. It shows as nofill(3) in the
// traces.
json NoFill(double latency) { return {{"latency", {latency, latency}}, {"fillRate", 0.0}}; }
// The request gets no answer at all, so only a time limit can end it: the placement's 30,000 ms in
// the parallel case, 600,000 ms for an AppLovin unit.
json Never() { return {{"answer", "never"}}; }

// Networks 50001, 50002 and 50027 start; placement "p1" carries the units.
json Scenario(int mode, const std::vector<Unit>& units, json specs, const std::string& style = "1",
              json global = nullptr) {
    // Starting from an explicit array keeps an empty unit list as [] in the file; a default json
    // value would be written as null.
    json ad = json::array();
    for (const auto& u : units) {
        // Each inner pair starts with a string, so nlohmann builds an object here and not a list
        // of lists. The order of units is the order in the list, which the waterfall cases rely
        // on.
        ad.push_back({{"platform_id", u.platform}, {"placement_app_id", "app"}, {"placement_id", u.id},
                      {"extra_data", {{"ecpm", u.ecpm}}}});
    }
    // The extra brace level around the placement makes "controller" an array with one element. The
    // mode under test goes in as "concurrent", and the timeout is in milliseconds, unlike the
    // latencies, which are in seconds.
    json data{{"app_id", "10231"},
              {"controller",
               {{{"app_placement_id", "p1"}, {"ad_style", style}, {"concurrent", mode}, {"timeout", 30000}, {"conf_id", "c"}, {"ad", ad}}}}};
    // A null global leaves the key out altogether, so cases without presets do not carry a null
    // entry.
    if (!global.is_null()) data["config_global"] = global;
    // The seed is the same for each scenario, so cases with random latency or fill rate still
    // print the same output on every run.
    return {{"seed", 7},
            {"plugin", {{"initDelay", 0.1}}},
            {"platforms", {{"50001", {{"initDelay", 0.1}}}, {"50002", {{"initDelay", 0.1}}}, {"50027", {{"initDelay", 0.1}}}}},
            {"units", specs},
            {"config", {{"status", "ok"}, {"errno", 0}, {"data", data}}}};
}

// Counts only lines that begin with "load ". For "load 1 ...\nsummary loads=1 ...\n" the result is
// 1, since "loads=" inside the summary is never looked at. A last line without a newline is
// counted before the loop ends.
int LoadLines(const std::string& out) {
    int lines = 0;
    std::size_t at = 0;
    while (at < out.size()) {
        // compare shortens the five characters to what is left of the text, so a short tail is
        // simply unequal and reads nothing past the end.
        if (out.compare(at, 5, "load ") == 0) ++lines;
        const auto end = out.find('\n', at);
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Fixture that runs the built mediationtool as a child process and reads its standard output. Each
// test has its own temporary folder, holding the scenario files it writes and the data folders of
// its runs, and TearDown deletes the whole folder.
class Simulate : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random numbers in the name keep tests that run at the same time out of each other's
        // folders.
        dir_ = std::filesystem::temp_directory_path() / ("zorrin-simulate-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload does not report a failed removal by throwing, so clean-up cannot
        // turn a passed test into a failed one.
        std::filesystem::remove_all(dir_, ec);
    }
    // The tool's output for the scenario; status in *status.
    std::string Run(const json& scenario, const std::string& args, int* status = nullptr) {
        // RunFile takes its number from the same counter, so a first Run uses scenario-0.json and
        // data-1, and the next scenario-2.json and data-3.
        const auto file = dir_ / ("scenario-" + std::to_string(runs_++) + ".json");
        // The stream is a temporary and closes at the end of this statement, so the whole scenario
        // is on disk before the tool starts.
        std::ofstream(file) << scenario.dump();
        return RunFile(file.string(), args, status);
    }
    std::string RunFile(const std::string& file, const std::string& args, int* status = nullptr) {
        std::error_code ec;
        // The tool is found relative to the test binary: for /build/tests/simulate_test the two
        // parent steps give /build, and the result is /build/bin/mediationtool. The /proc link
        // makes this Linux only.
        const auto tool = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin" / "mediationtool";
        // A new data folder for every call means that nothing stored by one run can change the
        // next, which the comparisons of repeated output depend on.
        const auto data = dir_ / ("data-" + std::to_string(runs_++));
        const std::string command = tool.string() + " simulate --scenario " + file + " --data-dir " + data.string() + " " + args + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[1024];
            while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
            // pclose returns a wait status, not an exit code, so it has to be unpacked; a child
            // that did not exit normally gives -1. If popen itself fails, *status keeps the
            // caller's value, which is why callers start it at -1.
            const int rc = pclose(pipe);
            if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        }
        return out;
    }
    // The tool with any arguments, in the given data folder.
    std::string Tool(const std::string& args, const std::filesystem::path& data) {
        // Unlike RunFile, the folder is the caller's, so what one command stores there is found by
        // the next. The exit status is not passed on; callers judge by the text.
        std::error_code ec;
        const auto tool = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "bin" / "mediationtool";
        const std::string command = tool.string() + " " + args + " --data-dir " + data.string() + " 2>/dev/null";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[1024];
            while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
            pclose(pipe);
        }
        return out;
    }
    std::string FirstLine(const json& scenario) {
        const auto out = Run(scenario, "--placement p1 --loads 1");
        // The cut drops the summary and leaves the line of the one load. If there is no newline,
        // find gives npos and the whole output is returned.
        return out.substr(0, out.find('\n'));
    }
    std::filesystem::path dir_;
    // Shared by Run and RunFile to number scenario files and data folders, so no name comes up
    // twice within a test.
    int runs_ = 0;
};

// Each row pairs a scenario with the exact line it must print. A trace entry reads
// platform/unit:outcome@start+duration in milliseconds from the start of the load. One frame is
// 16.67 ms, so parallel requests sent one per frame start at 17, 33 and 50.
TEST_F(Simulate, TimelineTable) {
    // C has no preset on purpose. When C fills at 1.5 the climb looks from the bottom of this
    // list: B's 2.0 already beats 1.5, so B is asked and A's 4.0 is never reached.
    const json presets{{"cs_id_value", {{{"id", "A"}, {"value", "4.0"}}, {{"id", "B"}, {"value", "2.0"}}}}};
    // cut(n) means that waterfall units from index n on are no longer worth asking. With units
    // worth 5, 3 and 1, a parallel fill of 4 cuts at 1 and a fill of 2 cuts at 2. A unit below the
    // cut may finish, as w5 does at 1000 ms; one at or past it is cancelled, as w3 is at 333 ms
    // after starting at 200.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"waterfall, the second unit fills; the third is never asked",
         Scenario(1024, {{50002, "a1", 3}, {50002, "a2", 2}, {50002, "a3", 1}},
                  {{"a1", NoFill(0.4)}, {"a2", Fill(0.5)}, {"a3", Fill(0.3)}}),
         "result=fill platform=50002 unit=a2 value=2 latency_ms=900 code=0 "
         "trace=serial[50002/a1:nofill(3)@0+400,50002/a2:fill(2)@400+500]"},
        {"a cut at 1 while the first unit runs: it finishes, nothing after it starts",
         Scenario(1024, {{50002, "w5", 5}, {50002, "w3", 3}, {50002, "w1", 1}, {50001, "fb", 0.5}},
                  {{"w5", NoFill(1.0)}, {"w3", Fill(0.2)}, {"w1", Fill(0.2)}, {"fb", Fill(0.3, 4.0)}}),
         "result=fill platform=50001 unit=fb value=4 latency_ms=1000 code=0 "
         "trace=parallel[50001/fb:fill(4)@17+317];serial[50002/w5:nofill(3)@0+1000]cut(1)"},
        {"a cut at 1 while the second unit runs stops it at once",
         Scenario(1024, {{50002, "w5", 5}, {50002, "w3", 3}, {50002, "w1", 1}, {50001, "fb", 0.5}},
                  {{"w5", NoFill(0.2)}, {"w3", Fill(1.0)}, {"w1", Fill(0.2)}, {"fb", Fill(0.3, 4.0)}}),
         "result=fill platform=50001 unit=fb value=4 latency_ms=333 code=0 "
         "trace=parallel[50001/fb:fill(4)@17+317];serial[50002/w5:nofill(3)@0+200,50002/w3:cancel@200+133]cut(1)"},
        {"cuts at 2 then 1; a later cut at 2 is ignored",
         Scenario(1024,
                  {{50002, "w5", 5}, {50002, "w3", 3}, {50002, "w1", 1}, {50001, "fa", 0.5}, {50001, "fb", 0.5}, {50001, "fc", 0.5}},
                  {{"w5", NoFill(1.0)}, {"w3", Fill(0.2)}, {"w1", Fill(0.2)}, {"fa", Fill(0.3, 2.0)}, {"fb", Fill(0.5, 4.0)},
                   {"fc", Fill(0.7, 2.0)}}),
         "result=fill platform=50001 unit=fb value=4 latency_ms=1000 code=0 "
         "trace=parallel[50001/fa:fill(2)@17+317,50001/fb:fill(4)@33+517,50001/fc:fill(2)@50+717];"
         "serial[50002/w5:nofill(3)@0+1000]cut(2)cut(1)"},
        {"parallel: two load, the third times out at 30,050 ms; the better one wins",
         Scenario(1033, {{50002, "p0", 3}, {50002, "p1", 2}, {50002, "p2", 1}},
                  {{"p0", Fill(0.3)}, {"p1", Fill(0.5)}, {"p2", Never()}}),
         "result=fill platform=50002 unit=p0 value=3 latency_ms=30050 code=0 "
         "trace=parallel[50002/p0:fill(3)@17+300,50002/p1:fill(2)@33+500,50002/p2:timeout@50+30000]"},
        {"max-CS climbs to the first preset from the bottom that beats 1.5 (B, not A)",
         Scenario(1025, {{50027, "A", 4}, {50027, "B", 2}, {50027, "C", 1}},
                  {{"A", Fill(0.2, 5.0)}, {"B", Fill(0.4, 3.0)}, {"C", Fill(0.3, 1.5)}}, "1", presets),
         "result=fill platform=50027 unit=B value=3 latency_ms=700 code=0 "
         "trace=maxcs[50027/C:fill(1.5)@0+300,50027/B:fill(3)@300+400]"},
        {"max-CS keeps the first ad when the upward ad is worth less",
         Scenario(1025, {{50027, "A", 4}, {50027, "B", 2}, {50027, "C", 1}},
                  {{"A", Fill(0.2, 5.0)}, {"B", Fill(0.4, 1.0)}, {"C", Fill(0.3, 1.5)}}, "1", presets),
         "result=fill platform=50027 unit=C value=1.5 latency_ms=700 code=0 "
         "trace=maxcs[50027/C:fill(1.5)@0+300,50027/B:fill(1)@300+400]"},
        {"max-CS with one unit makes no upward try",
         Scenario(1025, {{50027, "C", 1}}, {{"C", Fill(0.3, 1.5)}}, "1", presets),
         "result=fill platform=50027 unit=C value=1.5 latency_ms=300 code=0 trace=maxcs[50027/C:fill(1.5)@0+300]"},
        {"max-CS whose last unit does not load",
         Scenario(1025, {{50027, "A", 4}, {50027, "C", 1}}, {{"A", Fill(0.2, 5.0)}, {"C", NoFill(0.3)}}, "1", presets),
         "result=fail platform=- unit=- value=0 latency_ms=300 code=30000 trace=maxcs[50027/C:nofill(3)@0+300]"},
        {"no units: 30003 at once", Scenario(1024, {}, json::object()),
         "result=fail platform=- unit=- value=0 latency_ms=0 code=30003 trace="},
        {"every unit fails: 30000",
         Scenario(1024, {{50002, "a1", 3}, {50002, "a2", 2}}, {{"a1", NoFill(0.2)}, {"a2", NoFill(0.3)}}),
         "result=fail platform=- unit=- value=0 latency_ms=500 code=30000 "
         "trace=serial[50002/a1:nofill(3)@0+200,50002/a2:nofill(3)@200+300]"},
        {"mode 1031 runs the 1024 logic (AppLovin stays in the waterfall)",
         Scenario(1031, {{50027, "m1", 3}, {50001, "fb", 2}, {50002, "a1", 1}},
                  {{"m1", NoFill(0.2)}, {"fb", NoFill(0.3)}, {"a1", Fill(0.1)}}),
         "result=fill platform=50002 unit=a1 value=1 latency_ms=317 code=0 "
         "trace=parallel[50001/fb:nofill(3)@17+300];serial[50027/m1:nofill(3)@0+200,50002/a1:fill(1)@200+100]"},
        {"mode 0 runs the 1024 logic",
         Scenario(0, {{50027, "m1", 3}, {50001, "fb", 2}, {50002, "a1", 1}},
                  {{"m1", NoFill(0.2)}, {"fb", NoFill(0.3)}, {"a1", Fill(0.1)}}),
         "result=fill platform=50002 unit=a1 value=1 latency_ms=317 code=0 "
         "trace=parallel[50001/fb:nofill(3)@17+300];serial[50027/m1:nofill(3)@0+200,50002/a1:fill(1)@200+100]"},
        {"an AppLovin unit waits 600,000 ms",
         Scenario(1024, {{50027, "m1", 3}}, {{"m1", Never()}}),
         "result=fail platform=- unit=- value=0 latency_ms=600000 code=30000 trace=serial[50027/m1:timeout@0+600000]"},
    };
    for (const auto& [name, scenario, expected] : cases) {
        // The whole line is compared, so a shift of one millisecond or a changed order of entries
        // fails; the row's name tells which case it was.
        EXPECT_EQ(FirstLine(scenario), "load 1 placement=p1 " + expected) << name;
    }
}

TEST_F(Simulate, LoadsBackToBackWithASummary) {
    // a1 fills about half the time after 200 to 600 ms, but a2 always fills behind it. So all 20
    // loads must fill while their latencies differ.
    const auto scenario = Scenario(1024, {{50002, "a1", 3}, {50002, "a2", 2}},
                                   {{"a1", {{"latency", {0.2, 0.6}}, {"fillRate", 0.5}}}, {"a2", Fill(0.4)}});
    int status = -1;
    const auto out = Run(scenario, "--placement p1 --loads 20", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(LoadLines(out), 20);
    // Searching from the end finds the closing summary; without one, substr throws and the test
    // fails.
    const auto summary = out.substr(out.rfind("summary"));
    // rfind with position 0 is a starts-with check. It stops at p50 because the percentiles depend
    // on the random draws, while the fill count does not.
    EXPECT_EQ(summary.rfind("summary loads=20 fills=20 fill_rate=1.000 latency_ms_p50=", 0), 0u) << summary;
    EXPECT_NE(summary.find(" platforms=50002:20\n"), std::string::npos) << summary;
    // The same scenario prints the same bytes.
    EXPECT_EQ(Run(scenario, "--placement p1 --loads 20"), out);
}

// Checks the number of loads and that a second run repeats the first byte for byte, not the
// timeline itself, so the scenario's figures can change without touching this test.
TEST_F(Simulate, ReferenceScenarioIsRepeatable) {
    const std::string reference = std::string(ZORRIN_SOURCE_DIR) + "/mediation/sim/scenarios/reference.json";
    int status = -1;
    const auto first = RunFile(reference, "--placement 27480 --loads 100", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(LoadLines(first), 100);
    EXPECT_NE(first.find("summary loads=100 "), std::string::npos);
    EXPECT_EQ(RunFile(reference, "--placement 27480 --loads 100"), first);
}

TEST_F(Simulate, CsTimelineTable) {
    // The values are strings, as in the waterfall table, but here C has a preset too. The climb
    // starts from C, the unit with the lowest value.
    const json presets{{"cs_id_value", {{{"id", "A"}, {"value", "4"}}, {{"id", "B"}, {"value", "3"}}, {{"id", "C"}, {"value", "2"}}}}};
    // The bid price and the revenue of the loaded ad are separate settings. The price comes 300 ms
    // after the request, so a request sent at 50 shows creative(...)@350 when it may load at once.
    auto bid = [](double bid, double revenue) {
        return json{{"latency", {0.3, 0.3}}, {"bidDelay", 0.3}, {"fillRate", 1.0}, {"bid", bid}, {"revenue", revenue}};
    };
    // In the first row a bid of 3 beats both AdMob units (2 and 2.5), so its creative loads at
    // 350, yet the load lasts until b answers at 33+1200 = 1233. In the second row the AdMob unit
    // is worth 4, so the bid has to wait for 7000. The CsMax rows run one after another: for V7,
    // 17+300 = 317, then +400 = 717, then +200 = 917.
    const std::vector<std::tuple<std::string, json, std::string>> cases = {
        {"a bid above every requesting AdMob eCPM loads its creative at once",
         Scenario(1026, {{50002, "a", 2.0}, {50002, "b", 2.5}, {50001, "fb", 1}},
                  {{"a", Fill(1.0)}, {"b", Fill(1.2)}, {"fb", bid(3.0, 3.0)}}),
         "result=fill platform=50001 unit=fb value=3 latency_ms=1233 code=0 "
         "trace=cs[50002/a:fill(2)@17+1000,50002/b:fill(2.5)@33+1200,"
         "50001/fb:bid(3)@50+300:creative(win_before_waiting)@350:fill(3)@50+317]"},
        {"a bid that a higher AdMob unit may still beat waits to the 7 s checkpoint",
         Scenario(1026, {{50002, "c", 4.0}, {50001, "fb", 1}}, {{"c", NoFill(9.0)}, {"fb", bid(3.0, 3.0)}}),
         "result=fill platform=50001 unit=fb value=3 latency_ms=9017 code=0 "
         "trace=cs[50002/c:nofill(3)@17+9000,50001/fb:bid(3)@33+300:creative(after_waiting)@7000:fill(3)@33+6983]"},
        {"a bid that a loaded AdMob ad beats is told not to load; the load ends with its failure",
         Scenario(1026, {{50002, "c", 4.0}, {50001, "fb", 1}}, {{"c", Fill(1.0)}, {"fb", bid(3.0, 3.0)}}),
         "result=fill platform=50002 unit=c value=4 latency_ms=1033 code=0 "
         "trace=cs[50002/c:fill(4)@17+1000,50001/fb:bid(3)@33+300:nocreative@1033]"},
        {"CsMax V5 from the default unit, one upward step, each request tagged",
         Scenario(1030, {{50027, "A", 1}, {50027, "B", 1}, {50027, "C", 1}},
                  {{"A", Fill(0.2, 5.0)}, {"B", Fill(0.4, 3.5)}, {"C", Fill(0.3, 1.5)}}, "1", presets),
         "result=fill platform=50027 unit=B value=3.5 latency_ms=700 code=0 "
         "trace=csmaxv5[50027/C:fill(1.5)@0+300#0_0,50027/B:fill(3.5)@300+400#0_1]"},
        {"CsMax V7 asks the fill history first (one frame), then climbs on to the top",
         Scenario(1032, {{50027, "A", 1}, {50027, "B", 1}, {50027, "C", 1}},
                  {{"A", Fill(0.2, 5.0)}, {"B", Fill(0.4, 3.5)}, {"C", Fill(0.3, 1.5)}}, "1", presets),
         "result=fill platform=50027 unit=A value=5 latency_ms=917 code=0 "
         "trace=csmaxv7[50027/C:fill(1.5)@17+300#0_0,50027/B:fill(3.5)@317+400#0_1,50027/A:fill(5)@717+200#0_2]"},
    };
    for (const auto& [name, scenario, expected] : cases) {
        EXPECT_EQ(FirstLine(scenario), "load 1 placement=p1 " + expected) << name;
    }
}

// The two placements take different paths, so the trace label is checked as well as the repeat:
// 27481 must report cs and 27482 csmaxv5.
TEST_F(Simulate, ReferenceCsPlacementsAreRepeatable) {
    const std::string reference = std::string(ZORRIN_SOURCE_DIR) + "/mediation/sim/scenarios/reference.json";
    for (const std::string placement : {"27481", "27482"}) {
        const auto first = RunFile(reference, "--placement " + placement + " --loads 5");
        EXPECT_EQ(LoadLines(first), 5) << placement;
        EXPECT_NE(first.find(placement == "27481" ? "trace=cs[" : "trace=csmaxv5["), std::string::npos) << first;
        EXPECT_EQ(RunFile(reference, "--placement " + placement + " --loads 5"), first);
    }
}

TEST_F(Simulate, CsCommandShowsTheLevelMovedAfterTwoEqualOutcomes) {
    const std::string reference = std::string(ZORRIN_SOURCE_DIR) + "/mediation/sim/scenarios/reference.json";
    // One folder serves every command below. Each Tool call is a new process, so the level and
    // flag can only carry over through the files kept here.
    const auto data = dir_ / "cs-data";
    std::filesystem::create_directories(data);
    const auto before = Tool("cs --placement 27481", data);
    // An assertion and not an expectation, because substr(7, 32) below would throw on empty
    // output.
    ASSERT_EQ(before.rfind("cs key=", 0), 0u) << before;
    // Skips the 7 characters of "cs key=" and takes the 32-character key from the output itself,
    // so the test does not depend on how the key is formed.
    const std::string key = before.substr(7, 32);
    EXPECT_EQ(before, "cs key=" + key + " units=5 level=-1 window=1,2,4 flag=\n");
    // The first unit of the window fills first in both loads: the level moves up one.
    Tool("simulate --scenario " + reference + " --placement 27481 --loads 1", data);
    // One outcome alone only leaves the flag; level and window stay as they were.
    EXPECT_EQ(Tool("cs --placement 27481", data), "cs key=" + key + " units=5 level=-1 window=1,2,4 flag=-1_PreferUpgrade\n");
    Tool("simulate --scenario " + reference + " --placement 27481 --loads 1", data);
    // The second equal outcome moves the level from -1 to 0, shifts the window from 1,2,4 to 0,1,2
    // and clears the flag, so counting starts afresh.
    EXPECT_EQ(Tool("cs --placement 27481", data), "cs key=" + key + " units=5 level=0 window=0,1,2 flag=\n");
}

}  // namespace
