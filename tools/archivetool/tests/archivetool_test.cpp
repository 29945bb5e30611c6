// Runs the archivetool executable as a user would, including killing it in the
// middle of its stress loops and checking what the next run loads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The tool sits in bin/ beside the tests/ folder of this executable.
std::string ToolPath() {
    // The error_code overload returns an empty path instead of throwing when the link cannot be
    // read. On Linux the link names the running test, so /build/tests/archivetool_test gives
    // /build, then /build/bin/archivetool; the working directory plays no part.
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "archivetool").string();
}

// Owns a fresh folder for one test. As a local variable it is destroyed, and the folder removed,
// even when a failed ASSERT returns from the test early.
class TempRoot {
public:
    TempRoot() {
        std::random_device rd;
        // Two random numbers go into the name so that test processes running side by side are very
        // unlikely to share a root.
        path_ = std::filesystem::temp_directory_path() / ("zorrin-archivetool-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempRoot() {
        // A folder that cannot be removed is ignored here, since throwing from a destructor would
        // end the whole test program.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

// A started tool and the read ends of its two pipes. Whoever receives it must close both
// descriptors and wait for the pid, as RunTool and KillAfter do; -1 means not set.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

// Starts the tool by fork and exec with stdout and stderr each sent into its own pipe, and returns
// at once while the tool is still running. The arguments go to the tool as they are, with no
// shell, so braces, quotes and line breaks in them need no escaping.
Child Spawn(const std::vector<std::string>& args) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    Child child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        std::vector<char*> argv;
        std::string tool = ToolPath();
        argv.push_back(tool.data());
        // execv takes non-const char pointers, so they point into this local copy. The copy must
        // not be resized or changed once the pointers are taken.
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        // execv finds the end of the argument list by this null pointer.
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        // Reached only when execv fails, for instance because the tool was not built; the test
        // then sees exit code 127. _exit, unlike exit, does not run the exit handlers or flush the
        // stdio buffers that the fork copied from the test process.
        _exit(127);
    }
    // The parent must drop its write ends. A pipe reports end of file only once every write end is
    // closed, so with these open ReadAll would wait forever after the tool has exited.
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// Reads until the writer closes its end, or a read fails, then closes the descriptor, so the
// caller must not use or close it again.
std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// What a finished run left behind. A code of -1 means the tool did not exit by itself, such as
// when a signal ended it.
struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

// Runs the tool to its end and collects its output. The pipes are drained before waitpid because a
// tool that fills a pipe blocks until someone reads; waiting for it first could then hang both
// sides.
Result RunTool(const std::vector<std::string>& args) {
    Child child = Spawn(args);
    Result r;
    // stderr is small; read stdout first, then stderr.
    r.out = ReadAll(child.out);
    r.err = ReadAll(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, hence the check first.
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

// A file that cannot be opened gives an empty vector rather than an error, so a comparison with
// expected bytes fails but does not throw.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Pins the stored format byte for byte: one long record with a one-letter key takes 18 bytes.
// DamagedPrefs depends on that size.
TEST(ArchiveTool, PrefsSetWritesTheWorkedExample) {
    TempRoot root;
    Result r = RunTool({"--root", root.str(), "prefs-set", "p", "a", "long", "1"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::uint8_t> expected = {0x0E, 0x00, 0x00, 0x00, 0x04, 0x01, 0x00, 0x00, 0x00,
                                                0x61, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(FileBytes(root.str() + "/Preferences/p.prefs"), expected);
    EXPECT_FALSE(std::filesystem::exists(root.str() + "/Preferences/p.tmp"));
}

TEST(ArchiveTool, EveryTypeSetsAndReadsBack) {
    TempRoot root;
    // The values are chosen to print back exactly as typed: 1.5 and 0.25 have exact binary forms,
    // and 9000000000 does not fit in 32 bits, so a long cut to an int would show.
    const std::vector<std::vector<std::string>> sets = {
        {"i", "int", "-7"},   {"l", "long", "9000000000"}, {"f", "float", "1.5"}, {"d", "double", "0.25"},
        {"b", "bool", "true"}, {"s", "string", "hello world"}, {"x", "bytes", "00ff10"}};
    std::string dump;
    for (const auto& s : sets) {
        Result r = RunTool({"--root", root.str(), "prefs-set", "all", s[0], s[1], s[2]});
        ASSERT_EQ(r.code, 0) << s[0] << ": " << r.err;
        // Each set and get is a process of its own, so the value read here must have come from
        // disk.
        Result g = RunTool({"--root", root.str(), "prefs-get", "all", s[0]});
        ASSERT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(g.out, (s[1] == "bytes" ? std::string("00ff10") : s[2]) + "\n");
        dump += s[0] + " = " + (s[1] == "bytes" ? std::string("00ff10") : s[2]) + "\n";
    }
    // The expected text was built in the order the keys were set, so this also checks that the
    // dump keeps that order.
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-dump", "all"}).out, dump);
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-get", "all", "none"}).code, 1);
}

TEST(ArchiveTool, BadInputExitsTwoWithAClearError) {
    TempRoot root;
    // Stores "a" as a long first, so that the row below setting "a" as a string fails on the type
    // mismatch.
    ASSERT_EQ(RunTool({"--root", root.str(), "prefs-set", "p", "a", "long", "1"}).code, 0);
    const std::vector<std::vector<std::string>> bad = {
        {"prefs-set", "p", "k", "short", "1"},       {"prefs-set", "p", "k", "int", "12x"},
        {"prefs-set", "p", "k", "int", "99999999999"}, {"prefs-set", "p", "k", "bytes", "abc"},
        {"prefs-set", "p", "k", "bool", "yes"},      {"prefs-set", "p", "a", "string", "other type"},
        {"prefs-set", "../p", "k", "long", "1"},     {"object-put", "o", "{not json"},
        {"object-get", "a/../b"},                    {"prefs-stress", "p", "--count", "0", "--keys", "1"},
        {"no-such-command"}};
    for (const auto& args : bad) {
        std::vector<std::string> full = {"--root", root.str()};
        full.insert(full.end(), args.begin(), args.end());
        Result r = RunTool(full);
        EXPECT_EQ(r.code, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "") << ": " << r.err;
        EXPECT_FALSE(r.err.empty());
    }
    EXPECT_EQ(RunTool({"prefs-dump", "p"}).code, 2);  // --root is required
}

TEST(ArchiveTool, ObjectPutAndGet) {
    TempRoot root;
    EXPECT_EQ(RunTool({"--root", root.str(), "object-get", "o"}).code, 1);
    ASSERT_EQ(RunTool({"--root", root.str(), "object-put", "o", "{\"b\": [1, 2], \"a\": \"x\"}"}).code, 0);
    Result r = RunTool({"--root", root.str(), "object-get", "o"});
    EXPECT_EQ(r.code, 0);
    // Compares parsed documents, so key order and spacing may differ from the text that was put
    // in.
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse("{\"a\":\"x\",\"b\":[1,2]}"));
    EXPECT_TRUE(std::filesystem::exists(root.str() + "/ObjectFiles/o.json"));
}

TEST(ArchiveTool, BinaryObjectPutAndGet) {
    TempRoot root;
    const std::string doc = "{\"UserData\":{\"CoinNumber\":120}}";
    ASSERT_EQ(RunTool({"--root", root.str(), "object-put", "UserData", doc, "--binary"}).code, 0);
    const std::string file = root.str() + "/ObjectFiles/UserData.bin";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(root.str() + "/ObjectFiles/UserData.json"));
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(nlohmann::json::from_cbor(bytes), nlohmann::json::parse(doc));  // CBOR, not JSON text

    Result r = RunTool({"--root", root.str(), "object-get", "UserData", "--binary"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(nlohmann::json::parse(r.out), nlohmann::json::parse(doc));
    EXPECT_EQ(RunTool({"--root", root.str(), "object-get", "UserData"}).code, 1);  // no JSON kind of it
}

// Kills the tool after it has printed `lines` lines; returns the last number printed.
long long KillAfter(const std::vector<std::string>& args, const std::string& prefix, int lines) {
    // Reads one byte at a time so that the kill follows the last wanted line directly. The tool
    // runs on meanwhile and may have saved more than was read, so callers may only expect the
    // stored number to be at least the one returned.
    Child child = Spawn(args);
    std::string buffer;
    long long last = 0;
    int seen = 0;
    char c;
    while (seen < lines && read(child.out, &c, 1) == 1) {
        if (c != '\n') {
            buffer.push_back(c);
            continue;
        }
        // rfind from position 0 tests for a leading prefix. For "saved 12" the prefix takes 6
        // characters and the rest parses as 12.
        EXPECT_EQ(buffer.rfind(prefix, 0), 0u) << buffer;
        last = std::stoll(buffer.substr(prefix.size()));
        buffer.clear();
        ++seen;
    }
    // SIGKILL cannot be caught, so the tool gets no chance to finish a write or tidy up.
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    close(child.err);
    // Fails when the tool ended before printing enough lines, so --count must be well above the
    // number asked for.
    EXPECT_EQ(seen, lines);
    return last;
}

// The tool prints a number only after its save has completed, so any number seen must survive the
// kill. Each kill point uses its own archive, and a save that was under way may leave a later
// number.
TEST(ArchiveTool, KilledObjectStressLeavesTheLastSavedValueOrALaterOne) {
    TempRoot root;
    for (int lines : {3, 25, 60}) {
        const long long last = KillAfter({"--root", root.str(), "object-stress", "s" + std::to_string(lines), "--count",
                                          "100000"},
                                         "saved ", lines);
        Result r = RunTool({"--root", root.str(), "object-get", "s" + std::to_string(lines)});
        ASSERT_EQ(r.code, 0) << r.err;
        const long long n = nlohmann::json::parse(r.out).at("n").get<long long>();
        EXPECT_GE(n, last);
    }
}

TEST(ArchiveTool, KilledPrefsStressLeavesTheLastSyncedValueOrALaterOne) {
    TempRoot root;
    const int keys = 7;
    for (int lines : {5, 40, 90}) {
        const std::string name = "p" + std::to_string(lines);
        const long long last = KillAfter({"--root", root.str(), "prefs-stress", name, "--count", "100000", "--keys",
                                          std::to_string(keys)},
                                         "synced ", lines);
        // Key k{i mod 7} receives only numbers with that remainder. After 40 lines the last number
        // is 40, its key is k5, and a later write there could be 47; the two checks below accept
        // 40 or 47 but not 41.
        Result r = RunTool({"--root", root.str(), "prefs-get", name, "k" + std::to_string(last % keys)});
        ASSERT_EQ(r.code, 0) << r.err;
        const long long v = std::stoll(r.out);
        EXPECT_GE(v, last);
        EXPECT_EQ(v % keys, last % keys);
        // The files left by the kill must also still open for writing, not just for reading.
        EXPECT_EQ(RunTool({"--root", root.str(), "prefs-stress", name, "--count", "1", "--keys", "1"}).code, 0);
    }
}

// ---- hostile input: one row per case, run against the built tool in a fresh root ----

void WriteFile(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so a tool started
    // next sees the whole file.
    std::ofstream(path, std::ios::binary) << text;
}

// Every file under a folder with its bytes (folders as empty entries).
std::map<std::string, std::vector<std::uint8_t>> Snapshot(const std::string& root) {
    // Keys are paths relative to the root in sorted order, so two snapshots compare equal whatever
    // order the folder is walked in. Folders are listed too, so a newly created empty one counts
    // as a change.
    std::map<std::string, std::vector<std::uint8_t>> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string rel = std::filesystem::relative(entry.path(), root).string();
        files[rel] = entry.is_regular_file() ? FileBytes(entry.path().string()) : std::vector<std::uint8_t>{};
    }
    return files;
}

// One row of the table below. The name becomes part of the test's name, so it must be unique and
// use only letters, digits and underscores. The default for the last member lets rows leave stdout
// out.
struct HostileCase {
    std::string name;
    std::function<void(const std::string& root)> setup;  // prepares the root
    std::vector<std::string> args;                       // "ROOT" stands for the root
    int code;
    std::string message;  // a part of stderr ("" for none)
    std::string out = {};  // a part of stdout ("" for none)
};

// A preference file whose second record is cut: damage starts at byte 18.
void DamagedPrefs(const std::string& root) {
    ASSERT_EQ(RunTool({"--root", root, "prefs-set", "p", "a", "long", "1"}).code, 0);
    ASSERT_EQ(RunTool({"--root", root, "prefs-set", "p", "b", "long", "2"}).code, 0);
    auto bytes = FileBytes(root + "/Preferences/p.prefs");
    // Each of the two records takes 18 bytes, so 25 bytes keep the first one whole and 7 bytes of
    // the second.
    WriteFile(root + "/Preferences/p.prefs", std::string(bytes.begin(), bytes.begin() + 25));
}

// Brackets that match, so only the depth is wrong. At 200000 characters it exceeds what Linux
// accepts as a single argument, so it reaches the tool through a file; the object-put row uses
// 3000 levels instead.
const std::string kDeep = std::string(100000, '[') + std::string(100000, ']');

class ArchiveToolHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(ArchiveToolHostile, RefusesClearly) {
    const HostileCase& c = GetParam();
    TempRoot root;
    if (c.setup) c.setup(root.str());
    std::vector<std::string> args;
    // Only an argument that is exactly ROOT is replaced; one that merely contains it is passed on
    // unchanged.
    for (const auto& a : c.args) args.push_back(a == "ROOT" ? root.str() : a);
    const Result r = RunTool(args);
    EXPECT_EQ(r.code, c.code) << r.err;
    // An empty expectation skips the check; it does not demand that the stream be empty.
    if (!c.message.empty()) {
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    if (!c.out.empty()) {
        EXPECT_NE(r.out.find(c.out), std::string::npos) << r.out;
    }
}

// The lambda at the end names each test after its row. Not every row is a refusal: setting a key
// in a damaged file succeeds with a warning, and the escaping row expects exit 0.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveToolHostile,
    ::testing::Values(
        HostileCase{"ObjectGet100000Deep", [](const std::string& root) { WriteFile(root + "/ObjectFiles/d.json", kDeep); },
                    {"--root", "ROOT", "object-get", "d"}, 2, "nests deeper than 256 levels"},
        HostileCase{"ObjectPut3000Deep", nullptr,
                    {"--root", "ROOT", "object-put", "d", std::string(3000, '[') + std::string(3000, ']')}, 2,
                    "nests deeper than 256 levels"},
        HostileCase{"ObjectGetMistypedRoot", nullptr, {"--root", "ROOT/nope", "object-get", "o"}, 2, "no such folder"},
        HostileCase{"PrefsGetMistypedRoot", nullptr, {"--root", "ROOT/nope", "prefs-get", "p", "k"}, 2, "no such folder"},
        HostileCase{"PrefsDumpDamaged", DamagedPrefs, {"--root", "ROOT", "prefs-dump", "p"}, 1, "is damaged from byte 18",
                    "a = 1"},
        HostileCase{"PrefsSetDamagedSaysSo", DamagedPrefs, {"--root", "ROOT", "prefs-set", "p", "c", "int", "3"}, 0,
                    "damaged from byte 18 (record does not fit in the remaining bytes); the records from there on are dropped"},
        HostileCase{"PrefsDumpEscapesKeys",
                    [](const std::string& root) {
                        // The key holds a line break and an equals sign, the value a backslash.
                        // All three come out escaped, so the record stays on one line and its only
                        // bare equals sign is the separator.
                        ASSERT_EQ(RunTool({"--root", root, "prefs-set", "p", "a\nb = c", "string", "x\\y"}).code, 0);
                    },
                    {"--root", "ROOT", "prefs-dump", "p"}, 0, "", "a\\nb \\= c = x\\\\y\n"},
        HostileCase{"NameWithFolder", nullptr, {"--root", "ROOT", "prefs-set", "a/b", "k", "int", "1"}, 2,
                    "Invalidated archive name :a/b"},
        HostileCase{"NameWithExtension", nullptr, {"--root", "ROOT", "object-put", "x.json", "1"}, 2,
                    "Invalidated archive name :x.json"},
        HostileCase{"NameClimbsOut", nullptr, {"--root", "ROOT", "object-get", "a/../b"}, 2, "Invalidated archive name :a/../b"},
        HostileCase{"NameTooLong", nullptr, {"--root", "ROOT", "object-put", std::string(240, 'n'), "1"}, 2,
                    "name too long: 240 characters, at most 200"},
        HostileCase{"CountMinusOne", nullptr, {"--root", "ROOT", "object-stress", "o", "--count", "-1"}, 2,
                    "--count: must be a whole number from 1 to 1000000000"},
        HostileCase{"UnknownCommand", nullptr, {"--root", "ROOT", "prefs-dupm", "p"}, 2,
                    "unknown command prefs-dupm\nCommands: object-put, object-get"},
        HostileCase{"NoRoot", nullptr, {"prefs-dump", "p"}, 2, "--root must name a folder"}),
    [](const auto& info) { return info.param.name; });

TEST(ArchiveTool, ReadCommandsLeaveTheRootByteForByteUnchanged) {
    TempRoot root;
    ASSERT_EQ(RunTool({"--root", root.str(), "object-put", "o", "{\"a\":1}"}).code, 0);
    ASSERT_EQ(RunTool({"--root", root.str(), "prefs-set", "p", "a", "long", "1"}).code, 0);
    // A damaged backup beside a good main file: loading would delete it, reading must not.
    WriteFile(root.str() + "/ObjectFiles/o.json.tmp", "{damaged");
    WriteFile(root.str() + "/ObjectFiles/b.json.tmp", "{\"from\":\"backup\"}");  // only a backup: loading would move it
    WriteFile(root.str() + "/Preferences/q.tmp", "\x05");
    // Taken after all the setup writes and before the first read command, so any difference at the
    // end comes from reading.
    const auto before = Snapshot(root.str());
    EXPECT_EQ(RunTool({"--root", root.str(), "object-get", "o"}).out, "{\"a\":1}\n");
    EXPECT_EQ(RunTool({"--root", root.str(), "object-get", "b"}).out, "{\"from\":\"backup\"}\n");
    EXPECT_EQ(RunTool({"--root", root.str(), "object-get", "missing"}).code, 1);
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-get", "p", "a"}).out, "1\n");
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-get", "q", "a"}).code, 1);
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-dump", "p"}).code, 0);
    // A preference archive with no file dumps as empty with exit 0, while object-get on a missing
    // archive exits 1.
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-dump", "fresh"}).code, 0);
    EXPECT_EQ(Snapshot(root.str()), before);
}

}  // namespace
