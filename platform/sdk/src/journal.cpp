#include "kinet/sdk/journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <future>

#include "kinet/console.h"
#include "kinet/sdk/json_line.h"
#include "kinet/time.h"

namespace Kinet::Sdk {
namespace {

void appendScalar(std::string& out, const JournalScalar& value) {
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::monostate>) {
                out.append("null");
            } else if constexpr (std::is_same_v<V, bool>) {
                out.append(v ? "true" : "false");
            } else if constexpr (std::is_same_v<V, std::int64_t>) {
                Json::AppendInt(out, v);
            } else if constexpr (std::is_same_v<V, double>) {
                Json::AppendDouble(out, v);
            } else if constexpr (std::is_same_v<V, float>) {
                Json::AppendFloat(out, v);
            } else {
                Json::AppendString(out, v);
            }
        },
        value);
}

void appendValue(std::string& out, const JournalValue& value) {
    if (const auto* params = std::get_if<JournalParams>(&value)) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, v] : *params) {
            if (!first) out.push_back(',');
            first = false;
            Json::AppendString(out, key);
            out.push_back(':');
            appendScalar(out, v);
        }
        out.push_back('}');
        return;
    }
    std::visit(
        [&out](const auto& v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, JournalParams>) {
                // handled above
            } else {
                appendScalar(out, JournalScalar(v));
            }
        },
        value);
}

void appendLine(std::string& out, std::uint64_t seq, const JournalRecord& record) {
    out.append("{\"seq\":");
    Json::AppendInt(out, static_cast<std::int64_t>(seq));
    out.append(",\"ms\":");
    Json::AppendInt(out, record.ms);
    out.append(",\"sdk\":");
    Json::AppendString(out, record.sdk);
    for (const auto& [key, value] : record.fields) {
        out.push_back(',');
        Json::AppendString(out, key);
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
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        static_cast<std::uint64_t>(st.st_size) > options_.rotateBytes) {
        const fs::path rotated = file.parent_path() / kRotatedName;
        if (::rename(path_.c_str(), rotated.c_str()) != 0) {
            Debug::LogError("Journal: cannot move " + path_ + " aside: " + errnoText());
        }
    }
    fd_ = ::open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        Debug::LogError("Journal: cannot open " + path_ + ": " + errnoText() +
                        "; no events are journaled in this run.");
        return;
    }
    std::string header;
    // A torn last line of an earlier run keeps its own line.
    if (::fstat(fd_, &st) == 0 && st.st_size > 0) {
        const int reader = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
        if (reader >= 0) {
            char last = '\n';
            if (::pread(reader, &last, 1, st.st_size - 1) == 1 && last != '\n') header.push_back('\n');
            ::close(reader);
        }
    }
    header.append("{\"journal\":\"open\",\"run_ms\":");
    Json::AppendInt(header, runMs);
    header.append("}\n");
    WriteOut(header);
}

JournalWriter::~JournalWriter() {
    if (fd_ >= 0) Flush();
    thread_.Stop();
    if (fd_ >= 0) ::close(fd_);
}

void JournalWriter::SetBatchHookForTests(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    batchHook_ = std::move(hook);
}

void JournalWriter::Append(JournalRecord record) {
    if (fd_ < 0) return;
    bool schedule = false;
    {
        std::lock_guard lock(mutex_);
        if (queue_.size() >= options_.maxQueued) {
            ++droppedPending_;
            droppedTotal_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        queue_.push_back(Queued{nextSeq_++, std::move(record)});
        if (!scheduled_) {
            scheduled_ = true;
            schedule = true;
        }
    }
    if (schedule) Schedule();
}

void JournalWriter::Schedule() {
    thread_.Post([this] { Drain(); });
}

void JournalWriter::Drain() {
    std::vector<Queued> batch;
    std::string bytes;
    for (;;) {
        std::uint64_t dropped = 0;
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty() && droppedPending_ == 0) {
                scheduled_ = false;
                return;
            }
            batch.clear();
            batch.swap(queue_);
            dropped = droppedPending_;
            droppedPending_ = 0;
            hook = batchHook_;
        }
        if (hook) hook();
        bytes.clear();
        for (const auto& q : batch) {
            appendLine(bytes, q.seq, q.record);
            bytes.push_back('\n');
            // Keep each write a reasonable size.
            if (bytes.size() >= (1u << 20)) {
                WriteOut(bytes);
                bytes.clear();
            }
        }
        if (dropped > 0) {
            bytes.append("{\"journal\":\"dropped\",\"count\":");
            Json::AppendInt(bytes, static_cast<std::int64_t>(dropped));
            bytes.append("}\n");
        }
        WriteOut(bytes);
    }
}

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
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    thread_.Post([this, done] {
        Drain();
        if (::fsync(fd_) != 0 && writeErrors_.fetch_add(1) == 0) {
            Debug::LogError("Journal: cannot flush " + path_ + ": " + errnoText());
        }
        done->set_value();
    });
    future.wait();
}

namespace {
std::unique_ptr<JournalWriter>& installed() {
    static std::unique_ptr<JournalWriter> writer;
    return writer;
}
std::atomic<JournalWriter*> g_current{nullptr};
}  // namespace

std::string Journal::PathIn(const std::string& dataDir) {
    return (std::filesystem::path(dataDir) / "Analytics" / "events.jsonl").string();
}

void Journal::Open(const std::string& dataDir, std::int64_t runMs) {
    Install(std::make_unique<JournalWriter>(PathIn(dataDir), runMs));
}

void Journal::Install(std::unique_ptr<JournalWriter> writer) {
    Close();
    g_current.store(writer.get());
    installed() = std::move(writer);
}

void Journal::Close() {
    g_current.store(nullptr);
    installed().reset();
}

JournalWriter* Journal::Current() { return g_current.load(); }

void Journal::Append(const char* sdk, std::vector<std::pair<const char*, JournalValue>> fields) {
    if (auto* writer = Current()) writer->Append(JournalRecord{Time::UtcNowMs(), sdk, std::move(fields)});
}

void Journal::Flush() {
    if (auto* writer = Current()) writer->Flush();
}

}  // namespace Kinet::Sdk
