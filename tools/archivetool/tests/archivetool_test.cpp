// Runs the archivetool executable as a user would, including killing it in the
// middle of its stress loops and checking what the next run loads.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

// The tool sits in bin/ beside the tests/ folder of this executable.
std::string ToolPath() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (self.parent_path().parent_path() / "bin" / "archivetool").string();
}

class TempRoot {
public:
    TempRoot() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("zorrin-archivetool-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempRoot() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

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
        std::vector<std::string> copy = args;
        for (auto& a : copy) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(tool.c_str(), argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

std::string ReadAll(int fd) {
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

struct Result {
    int code = -1;
    std::string out;
    std::string err;
};

Result RunTool(const std::vector<std::string>& args) {
    Child child = Spawn(args);
    Result r;
    // stderr is small; read stdout first, then stderr.
    r.out = ReadAll(child.out);
    r.err = ReadAll(child.err);
    int status = 0;
    waitpid(child.pid, &status, 0);
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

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
    const std::vector<std::vector<std::string>> sets = {
        {"i", "int", "-7"},   {"l", "long", "9000000000"}, {"f", "float", "1.5"}, {"d", "double", "0.25"},
        {"b", "bool", "true"}, {"s", "string", "hello world"}, {"x", "bytes", "00ff10"}};
    std::string dump;
    for (const auto& s : sets) {
        Result r = RunTool({"--root", root.str(), "prefs-set", "all", s[0], s[1], s[2]});
        ASSERT_EQ(r.code, 0) << s[0] << ": " << r.err;
        Result g = RunTool({"--root", root.str(), "prefs-get", "all", s[0]});
        ASSERT_EQ(g.code, 0) << g.err;
        EXPECT_EQ(g.out, (s[1] == "bytes" ? std::string("00ff10") : s[2]) + "\n");
        dump += s[0] + " = " + (s[1] == "bytes" ? std::string("00ff10") : s[2]) + "\n";
    }
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-dump", "all"}).out, dump);
    EXPECT_EQ(RunTool({"--root", root.str(), "prefs-get", "all", "none"}).code, 1);
}

TEST(ArchiveTool, BadInputExitsTwoWithAClearError) {
    TempRoot root;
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
        EXPECT_EQ(buffer.rfind(prefix, 0), 0u) << buffer;
        last = std::stoll(buffer.substr(prefix.size()));
        buffer.clear();
        ++seen;
    }
    kill(child.pid, SIGKILL);
    int status = 0;
    waitpid(child.pid, &status, 0);
    close(child.out);
    close(child.err);
    EXPECT_EQ(seen, lines);
    return last;
}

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
        Result r = RunTool({"--root", root.str(), "prefs-get", name, "k" + std::to_string(last % keys)});
        ASSERT_EQ(r.code, 0) << r.err;
        const long long v = std::stoll(r.out);
        EXPECT_GE(v, last);
        EXPECT_EQ(v % keys, last % keys);
        EXPECT_EQ(RunTool({"--root", root.str(), "prefs-stress", name, "--count", "1", "--keys", "1"}).code, 0);
    }
}

}  // namespace
