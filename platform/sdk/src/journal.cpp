/*
 * Writes SDK events as JSON lines to an append-only file without making callers wait for the disk.
 * Append stamps a record with the time and puts it in a bounded queue; one writer thread takes the
 * whole queue, formats it outside the lock and writes it. Flush blocks until that thread has
 * written what was queued before it and called fsync. The static Journal functions forward to the
 * installed writer and do nothing when there is none.
 */
#include "kinet/sdk/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <future>

#include "kinet/console.h"
#include "kinet/sdk/json_line.h"
#include "kinet/time.h"

namespace Kinet::Sdk {
namespace {

// An empty value becomes JSON null. The float branch is kept apart from double so that a float is
// not widened before it is formatted.
void appendScalar(std::string& out, const JournalScalar& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.append("null");
            } else if constexpr (std::is_same_v<V, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                JsonLine::AppendInt(out, v);
            } else if constexpr (std::is_same_v<V, double>) {
                JsonLine::AppendDouble(out, v);
            } else if constexpr (std::is_same_v<V, float>) {
                JsonLine::AppendFloat(out, v);
            } else {
                JsonLine::AppendString(out, v);
            }
        },
        value);
}

// A parameter list becomes a nested object, one level deep, since its values are scalars. Anything
// else is converted to a scalar and written by appendScalar.
void appendValue(std::string& out, const JournalValue& value) {
    if (const auto* params = std::get_if<JournalParams>(&value)) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, v] : *params) {
            if (!first) out.push_back(',');
            first = false;
            JsonLine::AppendString(out, key);
            out.push_back(':');
            appendScalar(out, v);
        }
        out.push_back('}');
        return;
    }
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            // std::visit compiles the lambda for each alternative, so this type needs a branch
            // even though the return above means it is not reached.
            if constexpr (std::is_same_v<V, JournalParams>) {
                // handled above
            } else {
                appendScalar(out, JournalScalar(v));
            }
        },
        value);
}

// Builds one object without a line break, such as
// {"seq":7,"ms":1000,"sdk":"adjust","device_token":"x"}. Keys follow the order of the fields and
// are not checked for repeats.
void appendLine(std::string& out, std::uint64_t seq, const JournalRecord& record) {
    out.append("{\"seq\":");
    JsonLine::AppendInt(out, static_cast<std::int64_t>(seq));
    out.append(",\"ms\":");
    JsonLine::AppendInt(out, record.ms);
    out.append(",\"sdk\":");
    JsonLine::AppendString(out, record.sdk);
    for (const auto& [key, value] : record.fields) {
        out.push_back(',');
        JsonLine::AppendString(out, key);
        out.push_back(':');
        appendValue(out, value);
    }
    out.push_back('}');
}

std::string errnoText() { return std::strerror(errno); }

}  // namespace

std::string FormatJournalLine(std::uint64_t seq, const JournalRecord& record) {
    std::string out;
    appendLine(out, seq, record);
    return out;
}

JournalWriter::JournalWriter(std::string path, std::int64_t runMs, Options options)
    : path_(std::move(path)), options_(options) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path file(path_);
    // The error code only keeps this from throwing; if the folder is missing, the open below fails
    // and reports it.
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > options_.rotateBytes) {
        const fs::path rotated = file.parent_path() / kRotatedName;
        // Rotation happens only here, so a file can grow past the limit during a run. The rename
        // replaces an earlier rotated file, so one old journal is kept. If it fails, this run goes
        // on appending to the large file.
        if (::rename(path_.c_str(), rotated.c_str()) != 0) {
            Debug::LogError("Journal: cannot move " + path_ + " aside: " + errnoText());
        }
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Debug::LogError("Journal: cannot open " + path_ + ": " + errnoText() +
                        "; no events are journaled in this run.");
        // With no descriptor the writer loop is not started, and Append and Flush return at once
        // because they test fd_ first.
        return;
    }
    std::string header;
    // A torn last line of an earlier run keeps its own line.
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
        // The journal was opened for writing only, so reading its last byte needs a second
        // descriptor.
        const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            // Starts as a line break so that a failed read adds no extra one.
            char last = '\n';
            if (::pread(reader, &last, 1, st.st_size - 1) == 1 && last != '\n') header.push_back('\n');
            ::close(reader);
        }
    }
    header.append("{\"journal\":\"open\",\"run_ms\":");
    JsonLine::AppendInt(header, runMs);
    header.append("}\n");
    // Written before the writer loop starts, so the header precedes this writer's records and no
    // two threads write at once.
    WriteOut(header);
    thread_.Post([this] { WriterLoop(); });
}

// The order matters: flush what is queued, tell the loop to stop, stop the thread, and only then
// close the descriptor that the loop writes to.
JournalWriter::~JournalWriter() {
    if (fd_ >= 0) {
        Flush();
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
    }
    thread_.Stop();
    if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::SetBatchHookForTests(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    batchHook_ = std::move(hook);
}

void JournalWriter::Append(JournalRecord record) {
    if (fd_ < 0) return;
    bool wake = false;
    {
        std::lock_guard lock(mutex_);
        // A full queue drops the new record instead of blocking the caller. It uses up no sequence
        // number, so the loss shows in the file as a separate line with the count, not as a gap in
        // seq.
        if (queued_ >= options_.maxQueued) {
            ++droppedPending_;
            droppedTotal_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        // Records are stored in chunks with their space reserved, so a growing queue does not move
        // existing records. Emptied chunks from the writer are used before new ones are allocated.
        if (queue_.empty() || queue_.back().size() == kChunk) {
            if (spare_.empty()) {
                queue_.emplace_back().reserve(kChunk);
            } else {
                queue_.push_back(std::move(spare_.back()));
                spare_.pop_back();
            }
        }
        queue_.back().push_back(Queued{nextSeq_++, std::move(record)});
        // Only a long queue is worth waking the writer for; otherwise it comes by itself.
        wake = ++queued_ == kWakeAt;
    }
    if (wake) wake_.notify_one();
}

void JournalWriter::WriterLoop() {
    std::vector<std::vector<Queued>> batch;
    std::string bytes;
    std::unique_lock lock(mutex_);
    for (;;) {
        // The timeout picks up short queues within about 2 ms without a signal. Waiting gives up
        // the mutex, so callers can add records meanwhile.
        wake_.wait_for(lock, std::chrono::milliseconds(2), [this] {
            return stopping_ || flushRequests_ > flushesDone_ || queued_ >= kWakeAt;
        });
        // Noted before the queue is emptied. A Flush that arrives during the writing gets a higher
        // number and waits for the next round, so it is not answered by an fsync that might miss
        // its records.
        const std::uint64_t flushTo = flushRequests_;
        // Everything queued so far, in batches, before a flush is answered.
        while (queued_ > 0 || droppedPending_ > 0) {
            batch.swap(queue_);  // batch was emptied outside the lock
            queued_ = 0;
            const std::uint64_t dropped = droppedPending_;
            droppedPending_ = 0;
            // Copied under the lock and called without it, so the hook may be replaced meanwhile
            // and may itself append records.
            std::function<void()> hook = batchHook_;
            lock.unlock();
            if (hook) hook();
            bytes.clear();
            for (auto& chunk : batch) {
                for (const auto& q : chunk) {
                    appendLine(bytes, q.seq, q.record);
                    bytes.push_back('\n');
                    if (bytes.size() >= (1u << 20)) {  // keep each write a reasonable size
                        WriteOut(bytes);
                        bytes.clear();
                    }
                }
                chunk.clear();  // freeing the records never holds up an enqueue
            }
            // Records are dropped only when the queue is full, so they came after those in this
            // batch and the count belongs behind them.
            if (dropped > 0) {
                bytes.append("{\"journal\":\"dropped\",\"count\":");
                JsonLine::AppendInt(bytes, static_cast<std::int64_t>(dropped));
                bytes.append("}\n");
            }
            WriteOut(bytes);
            lock.lock();
            // Enough room for a full queue is kept for reuse.
            for (auto& chunk : batch) {
                // The emptied chunks keep their capacity. With chunks of 100 and a limit of 250,
                // three are kept and further ones are freed.
                if (spare_.size() * kChunk < options_.maxQueued) spare_.push_back(std::move(chunk));
            }
            batch.clear();
        }
        if (flushTo > flushesDone_) {
            lock.unlock();
            // One fsync answers every request up to flushTo. A failure is logged only if it is the
            // writer's first error, and the request is still marked done so that its caller does
            // not wait forever.
            if (::fsync(fd_) != 0 && writeErrors_.fetch_add(1) == 0) {
                Debug::LogError("Journal: cannot flush " + path_ + ": " + errnoText());
            }
            lock.lock();
            flushesDone_ = flushTo;
            flushed_.notify_all();
        }
        // Records may have been added while the lock was released for fsync, so the loop goes
        // round again until the queue is empty.
        if (stopping_ && queued_ == 0) return;
    }
}

// write may accept only part of the data, so the loop continues from where it stopped and retries
// after an interrupting signal. On another error the rest of these bytes is given up, and only the
// first error is logged to avoid flooding the console.
void JournalWriter::WriteOut(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (writeErrors_.fetch_add(1) == 0) {
                Debug::LogError("Journal: cannot write " + path_ + ": " + errnoText());
            }
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

void JournalWriter::Flush() {
    if (fd_ < 0) return;
    std::unique_lock lock(mutex_);
    // Each caller gets its own number. If requests 4 and 5 are both waiting when a round begins,
    // that round sets flushesDone_ to 5 and releases both.
    const std::uint64_t request = ++flushRequests_;
    wake_.notify_one();
    flushed_.wait(lock, [this, request] { return flushesDone_ >= request; });
}

namespace {
std::unique_ptr<JournalWriter>& installed() {
    static std::unique_ptr<JournalWriter> writer;
    return writer;
}
// Points to the writer owned by installed(), so callers can look it up from any thread without
// touching the owning pointer.
std::atomic<JournalWriter*> g_current{nullptr};
}  // namespace

std::string Journal::PathIn(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / "Analytics" / "events.jsonl").string();
}

void Journal::Open(const std::string& dataDir, std::int64_t runMs) {
    Install(std::make_unique<JournalWriter>(PathIn(dataDir), runMs));
}

// Takes ownership of the writer. The previous one is closed first, which flushes its queue.
void Journal::Install(std::unique_ptr<JournalWriter> writer) {
    Close();
    g_current.store(writer.get());
    installed() = std::move(writer);
}

void Journal::Close() {
    // Cleared before the writer is destroyed, so calls that look it up from now on find none and
    // do nothing.
    g_current.store(nullptr);
    installed().reset();
}

JournalWriter* Journal::Current() { return g_current.load(); }

void Journal::Append(const char* sdk, std::vector<std::pair<const char*, JournalValue>> fields) {
    // The time is taken in the calling thread, not when the line is written. It is read before the
    // queue is locked, so with several threads seq gives the queue order and ms may differ
    // slightly from it.
    if (auto* writer = Current()) writer->Append(JournalRecord{Time::UtcNowMs(), sdk, std::move(fields)});
}

void Journal::Flush() {
    if (auto* writer = Current()) writer->Flush();
}

}  // namespace Kinet::Sdk
