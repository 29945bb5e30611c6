#pragma once
// The event journal: every event, user property and other record that reaches a
// simulated SDK, one JSON line each, in <data dir>/Analytics/events.jsonl.
//
// A run begins with {"journal":"open","run_ms":...}; then lines such as
// {"seq":7,"ms":...,"sdk":"firebase","event":"x","params":{...}}. The main thread
// only enqueues (seq is taken there, so line order is enqueue order); one dedicated
// thread formats and appends. At most Options::maxQueued records wait; the ones over
// the bound are counted and written as {"journal":"dropped","count":N}. The writer comes by
// every few milliseconds, so an enqueue only takes a lock and appends.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kinet/threads.h"

namespace Kinet::Sdk {

// A value inside "params". monostate is null.
using JournalScalar = std::variant<std::monostate, bool, std::int64_t, double, float, std::string>;
using JournalParams = std::vector<std::pair<std::string, JournalScalar>>;
using JournalValue =
    std::variant<std::monostate, bool, std::int64_t, double, float, std::string, JournalParams>;

struct JournalRecord {
    std::int64_t ms = 0;      // UTC milliseconds when the SDK was called
    const char* sdk = "";     // "firebase", "facebook", "crashlytics"
    // In line order after "seq", "ms" and "sdk"; keys are the SDK's fixed words.
    std::vector<std::pair<const char*, JournalValue>> fields;
};

// The line of one record, without its line break.
std::string FormatJournalLine(std::uint64_t seq, const JournalRecord& record);

class JournalWriter {
public:
    struct Options {
        std::size_t maxQueued = 65536;
        // A file larger than this at open is moved aside as events.1.jsonl.
        std::uint64_t rotateBytes = 16ull * 1024 * 1024;
    };

    static constexpr const char* kRotatedName = "events.1.jsonl";
    // A queue this long wakes the writer at once.
    static constexpr std::size_t kWakeAt = 4096;

    // Opens (creating the folder) and queues the run's first line. A journal that cannot
    // be opened writes one error line and then takes nothing.
    JournalWriter(std::string path, std::int64_t runMs, Options options);
    JournalWriter(std::string path, std::int64_t runMs) : JournalWriter(std::move(path), runMs, Options{}) {}
    ~JournalWriter();  // writes what is queued, then closes
    JournalWriter(const JournalWriter&) = delete;
    JournalWriter& operator=(const JournalWriter&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    const std::string& Path() const { return path_; }

    // Never blocks on the writer: a full queue counts the record as dropped.
    void Append(JournalRecord record);
    // Blocks until every record appended so far is written and on disk.
    void Flush();

    std::uint64_t DroppedTotal() const { return droppedTotal_.load(); }
    std::uint64_t WriteErrors() const { return writeErrors_.load(); }

    // Runs on the writer thread before each batch (tests and benchmarks stall it here).
    void SetBatchHookForTests(std::function<void()> hook);

private:
    struct Queued {
        std::uint64_t seq;
        JournalRecord record;
    };
    // The writer thread's loop: wakes every few milliseconds, or at once for a flush, a
    // long queue or the end, so that an enqueue never has to wake it.
    void WriterLoop();
    void WriteOut(const std::string& bytes);

    std::string path_;
    Options options_;
    int fd_ = -1;

    std::mutex mutex_;
    std::condition_variable wake_;     // the writer waits here
    std::condition_variable flushed_;  // Flush waits here
    // The queue in chunks of kChunk records: growing never moves queued records, and the
    // writer hands emptied chunks back with their room.
    static constexpr std::size_t kChunk = 4096;
    std::vector<std::vector<Queued>> queue_;
    std::vector<std::vector<Queued>> spare_;
    std::size_t queued_ = 0;
    std::uint64_t nextSeq_ = 1;
    std::uint64_t droppedPending_ = 0;
    std::uint64_t flushRequests_ = 0;
    std::uint64_t flushesDone_ = 0;
    bool stopping_ = false;
    std::function<void()> batchHook_;
    std::atomic<std::uint64_t> droppedTotal_{0};
    std::atomic<std::uint64_t> writeErrors_{0};

    DedicatedThread thread_{"Journal-Writer"};
};

// The process-wide journal the simulated SDKs write to. Main thread.
class Journal {
public:
    // <dataDir>/Analytics/events.jsonl; runMs is the run's UTC start.
    static void Open(const std::string& dataDir, std::int64_t runMs);
    static void Install(std::unique_ptr<JournalWriter> writer);
    // Flushes and closes; the SDKs then write nothing.
    static void Close();
    static JournalWriter* Current();

    // Stamps the record with Time::UtcNowMs() and appends it; nothing without a journal.
    static void Append(const char* sdk, std::vector<std::pair<const char*, JournalValue>> fields);
    static void Flush();

    static std::string PathIn(const std::string& dataDir);
};

}  // namespace Kinet::Sdk
