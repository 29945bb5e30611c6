/*
 * Checks the journal from the text of a single line up to the process-wide Journal. The writer
 * tests append records, call Flush and then read the file back, so they need Flush to return after
 * the queued records are on disk. Each run starts with a header line, which is why record numbers
 * and line indexes differ by one in a fresh file. Expected lines are mostly compared as whole
 * strings, which fixes key order and number format as well as content.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "kinet/console.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/json_line.h"

namespace {

using namespace Kinet::Sdk;
namespace fs = std::filesystem;

// Makes a fresh folder under the system's temporary directory and removes it at the end. Two
// random numbers in the name keep parallel runs apart.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = fs::temp_directory_path() / ("zorrin-journal-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(path_);
    }
    ~TempDir() {
        // The error_code overloads keep the destructor from throwing. Owner rights are restored
        // first, since a folder without them could not be emptied.
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, ec);
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

private:
    fs::path path_;
};

// A final newline adds no empty entry, and a last line without one is still returned, so the
// counts below are counts of lines with content.
std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Returns the exact bytes, for tests where the closing newline matters and readLines would hide
// it.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The time is fixed, so whole output lines can be written out as literals. params becomes a nested
// object beside event.
JournalRecord event(std::string name, JournalParams params = {}) {
    return JournalRecord{1767254400123, "firebase", {{"event", std::move(name)}, {"params", std::move(params)}}};
}

TEST(JournalLine, LayoutOfOneEvent) {
    const auto line = FormatJournalLine(
        7, event("x", {{"a", std::int64_t{1}}, {"lib_net_status", std::string("WIFI")},
                       {"lib_event_timestamp", std::int64_t{1767254400123}}}));
    EXPECT_EQ(line,
              R"({"seq":7,"ms":1767254400123,"sdk":"firebase","event":"x","params":{"a":1,"lib_net_status":"WIFI","lib_event_timestamp":1767254400123}})");
}

struct TextCase {
    std::string in;
    std::string out;
};

class JournalText : public ::testing::TestWithParam<TextCase> {};

// Checks the exact bytes and then has the JSON library judge them, so a wrong expectation in the
// table that is not valid JSON fails too.
TEST_P(JournalText, IsEscapedAndValidUtf8) {
    std::string out;
    JsonLine::AppendString(out, GetParam().in);
    EXPECT_EQ(out, GetParam().out);
    EXPECT_TRUE(nlohmann::json::accept(out)) << out;
}

// Texts with a NUL are given an explicit length, because a plain literal would stop at it. Each
// rejected byte becomes one U+FFFD (EF BF BD): the two bytes of the cut sequence give two, the
// three of the surrogate give three.
INSTANTIATE_TEST_SUITE_P(
    Table, JournalText,
    ::testing::Values(TextCase{"plain", "\"plain\""}, TextCase{"q\"b\\s/", "\"q\\\"b\\\\s/\""},
                      TextCase{"a\nb\r\tc", "\"a\\nb\\r\\tc\""}, TextCase{std::string("\x01\x1f", 2), "\"\\u0001\\u001f\""},
                      TextCase{std::string("n\0ul", 4), "\"n\\u0000ul\""},
                      TextCase{"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80", "\"\xc3\xa9\xe4\xb8\xad\xf0\x9f\x98\x80\""},
                      // a lone continuation byte, a cut sequence, an overlong form, a surrogate
                      TextCase{"a\x80z", "\"a\xef\xbf\xbdz\""}, TextCase{"\xe4\xb8", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
                      TextCase{"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},
                      TextCase{"\xed\xa0\x80", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\""}));

TEST(JournalLine, NumbersAreShortestRoundTripAndKeysRepeat) {
    JournalParams params{{"d", 0.1},          {"big", 1e21},          {"neg", -2.5},
                         {"f", 0.99f},        {"nan", std::nan("")},   {"null", std::monostate{}},
                         {"t", true},         {"d", 2.0}};
    const auto line = FormatJournalLine(1, event("n", params));
    // 0.99f must print as 0.99, not as the longer digits it gets when widened to double. NaN has
    // no JSON form and becomes null, and 2.0 loses its fraction.
    EXPECT_NE(line.find(R"("params":{"d":0.1,"big":1e+21,"neg":-2.5,"f":0.99,"nan":null,"null":null,"t":true,"d":2})"),
              std::string::npos)
        << line;
    // A repeated key is written again; a reader keeps the last.
    EXPECT_EQ(nlohmann::json::parse(line)["params"]["d"], 2);
    // The sum is 0.30000000000000004, not 0.3, so printing too few digits would fail the exact
    // comparison.
    const double tricky = 0.1 + 0.2;
    std::string out;
    JsonLine::AppendDouble(out, tricky);
    EXPECT_EQ(std::stod(out), tricky);
}

TEST(JournalWriter, OpensARunAndWritesRecordsInOrder) {
    TempDir dir;
    const auto path = dir / "Analytics/events.jsonl";
    {
        // The inner scope ends the first writer before the second opens the same file. The
        // Analytics folder does not exist yet, so opening has to create it.
        JournalWriter writer(path, 1000);
        ASSERT_TRUE(writer.IsOpen());
        for (int i = 0; i < 100; ++i) writer.Append(event("e" + std::to_string(i)));
        writer.Flush();
        const auto lines = readLines(path);
        // One header plus 100 records.
        ASSERT_EQ(lines.size(), 101u);
        EXPECT_EQ(lines[0], R"({"journal":"open","run_ms":1000})");
        for (int i = 0; i < 100; ++i) {
            const auto j = nlohmann::json::parse(lines[i + 1]);
            EXPECT_EQ(j["seq"], i + 1);
            EXPECT_EQ(j["event"], "e" + std::to_string(i));
        }
    }
    // A second run appends with its own header and numbers from 1 again.
    JournalWriter again(path, 2000);
    again.Append(event("next"));
    again.Flush();
    const auto lines = readLines(path);
    // The 101 lines of the first run, a second header at index 101 and one record at index 102.
    ASSERT_EQ(lines.size(), 103u);
    EXPECT_EQ(lines[101], R"({"journal":"open","run_ms":2000})");
    EXPECT_EQ(nlohmann::json::parse(lines[102])["seq"], 1);
}

TEST(JournalWriter, OverflowIsCountedAndWrittenAsOneLineAfterTheQueuedOnes) {
    TempDir dir;
    const auto path = dir / "events.jsonl";
    // A queue of four records, and a size limit of 16 MiB that this test stays far below.
    JournalWriter writer(path, 1, JournalWriter::Options{4, 1u << 24});
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<bool> stalled{false};
    // Holds the writer's thread inside its batch until release is set, so the queue fills by a
    // known amount. stalled tells the test that the first record has left the queue.
    writer.SetBatchHookForTests([&] {
        std::unique_lock lock(m);
        stalled = true;
        cv.wait(lock, [&] { return release; });
    });
    writer.Append(event("first"));  // taken by the writer, which stalls
    while (!stalled) std::this_thread::yield();
    for (int i = 0; i < 10; ++i) writer.Append(event("q" + std::to_string(i)));  // 4 fit, 6 dropped
    EXPECT_EQ(writer.DroppedTotal(), 6u);
    {
        // Setting the flag under the mutex keeps the change from falling between the waiter's
        // check and its sleep, where the notification would be lost.
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    writer.Flush();
    // The hook refers to m and cv, which are declared after writer and so destroyed before it.
    // Clearing it keeps the writer from using them during its own shutdown.
    writer.SetBatchHookForTests({});
    writer.Append(event("after"));
    writer.Flush();
    const auto lines = readLines(path);
    // Header, first, q0 to q3, the dropped line, after: eight lines.
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(nlohmann::json::parse(lines[1])["event"], "first");
    EXPECT_EQ(nlohmann::json::parse(lines[5])["event"], "q3");
    EXPECT_EQ(lines[6], R"({"journal":"dropped","count":6})");
    const auto last = nlohmann::json::parse(lines[7]);
    EXPECT_EQ(last["event"], "after");
    // first took 1 and q0 to q3 took 2 to 5, so after gets 6. Neither the dropped records nor the
    // line that counts them uses up a number.
    EXPECT_EQ(last["seq"], 6);
}

TEST(JournalWriter, ATornLastLineKeepsItsOwnLine) {
    TempDir dir;
    const auto path = dir / "events.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        // The second line stops mid-word without a newline, like a write cut short. Opening must
        // end that line before adding its header, or the two would run together.
        out << "{\"journal\":\"open\",\"run_ms\":1}\n{\"seq\":1,\"ms\":2,\"sdk\":\"fire";
    }
    JournalWriter writer(path, 5);
    writer.Append(event("x"));
    writer.Flush();
    const auto lines = readLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "{\"seq\":1,\"ms\":2,\"sdk\":\"fire");
    EXPECT_EQ(lines[2], R"({"journal":"open","run_ms":5})");
    EXPECT_EQ(nlohmann::json::parse(lines[3])["event"], "x");
}

// The old file has 2001 bytes against a limit of 1000, so it is renamed to events.1.jsonl. The
// file already under that name is replaced, not kept under a further number.
TEST(JournalWriter, ALargeFileIsMovedAsideAtOpen) {
    TempDir dir;
    const auto path = dir / "events.jsonl";
    {
        std::ofstream out(path, std::ios::binary);
        out << std::string(2000, 'x') << "\n";
    }
    {
        std::ofstream out(dir / "events.1.jsonl", std::ios::binary);
        out << "older\n";
    }
    JournalWriter writer(path, 9, JournalWriter::Options{65536, 1000});
    writer.Flush();
    EXPECT_EQ(readAll(path), "{\"journal\":\"open\",\"run_ms\":9}\n");
    EXPECT_EQ(readAll(dir / "events.1.jsonl"), std::string(2000, 'x') + "\n");
}

TEST(JournalWriter, AnUnopenableJournalIsOneErrorLineAndTakesNothing) {
    TempDir dir;
    fs::create_directories(dir / "events.jsonl");  // a folder where the file should be
    Kinet::ConsoleCapture capture;
    JournalWriter writer(dir / "events.jsonl", 1);
    EXPECT_FALSE(writer.IsOpen());
    writer.Append(event("x"));
    writer.Flush();
    EXPECT_EQ(capture.Count("Journal: cannot open"), 1u);
    // The total is checked as well as the match, so Append and Flush on a closed writer must stay
    // silent.
    EXPECT_EQ(capture.Lines().size(), 1u);
}

TEST(Journal, ProcessJournalStampsAndCloses) {
    TempDir dir;
    Journal::Open(dir / "data", 42);
    ASSERT_NE(Journal::Current(), nullptr);
    Journal::Append("crashlytics", {{"user_id", std::string("u1")}});
    Journal::Close();
    EXPECT_EQ(Journal::Current(), nullptr);
    // After Close this must do nothing: no crash, no reopening and no third line in the file.
    Journal::Append("crashlytics", {{"user_id", std::string("ignored")}});
    const auto lines = readLines(Journal::PathIn(dir / "data"));
    ASSERT_EQ(lines.size(), 2u);
    const auto j = nlohmann::json::parse(lines[1]);
    EXPECT_EQ(j["sdk"], "crashlytics");
    EXPECT_EQ(j["user_id"], "u1");
}

}  // namespace
