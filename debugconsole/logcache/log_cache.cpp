/*
 * Collects log lines from the logging package and the engine console in one in-memory deque and
 * hands out filtered copies of it. Both feeds end in the file-local store(), which trims, counts,
 * numbers and appends a line under the mutex, then raises the change event once the lock is gone.
 * Readers copy entries under that mutex and filter the copies unlocked, so a slow expression does
 * not hold up threads that log. Nothing is kept until capture is switched on, by Initialized() or
 * SetIsEnable(). Sequence numbers survive Clear, which lets AppendLogEntries tell old lines from
 * new.
 */
#include "debugconsole/logcache/log_cache.h"

#include "kinet/stack_trace.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <memory>
#include <stdexcept>

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

namespace JXB::Box {

RegexError::RegexError(std::string message)
    : std::regex_error(std::regex_constants::error_badbrace), message_(std::move(message)) {}

namespace {

// A search expression compiled once per filter: JIT, UTF with Unicode classes, invalid UTF-8 in
// a line allowed, and a match limit so that a pathological expression costs a bounded time per
// line (over it the line simply does not match).
class Expression {
public:
    explicit Expression(std::string_view pattern) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &error, &offset, nullptr));
        if (!code_) {
            PCRE2_UCHAR text[256];
            pcre2_get_error_message(error, text, sizeof text);
            throw RegexError(reinterpret_cast<const char*>(text));
        }
        pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE);  // without JIT it still matches
        context_.reset(pcre2_match_context_create(nullptr));
        pcre2_set_match_limit(context_.get(), 1000000);
        data_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
    }
    // A negative result covers both "no match" and errors such as passing the match limit, and
    // both read as false. The match writes into data_ although the method is const, so one
    // Expression must not be used by two threads at once.
    bool Search(std::string_view text) const {
        const int rc = pcre2_match(code_.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0,
                                   data_.get(), context_.get());
        return rc >= 0;
    }

private:
    struct FreeCode { void operator()(pcre2_code* c) const { pcre2_code_free(c); } };
    struct FreeContext { void operator()(pcre2_match_context* c) const { pcre2_match_context_free(c); } };
    struct FreeData { void operator()(pcre2_match_data* d) const { pcre2_match_data_free(d); } };
    std::unique_ptr<pcre2_code, FreeCode> code_;
    std::unique_ptr<pcre2_match_context, FreeContext> context_;
    std::unique_ptr<pcre2_match_data, FreeData> data_;
};

// `mutex` guards entries, counts and lastSeq; `feedMutex` guards initialised and engineToken. The
// two atomics are read without either lock.
struct Store {
    std::mutex mutex;
    std::deque<LogEntry> entries;
    std::map<LogLevel, std::int64_t> counts;
    std::uint64_t lastSeq = 0;
    std::atomic<bool> enabled{false};
    std::atomic<std::int32_t> maxCacheSize{0};
    bool initialised = false;
    // The engine feed's subscription has its own lock: the console's registry lock must never
    // be taken while the store's is held, since the console calls back into the store.
    std::mutex feedMutex;
    int engineToken = 0;  // 0: engine feed not subscribed
};

// Lines may still be pushed from static destructors and the logging thread at exit.
Store& store() {
    static Store* s = new Store();
    return *s;
}

Kinet::Event<>& changed() {
    static auto* e = new Kinet::Event<>();
    return *e;
}

constexpr std::size_t kTrimCount = 10;

// Caller holds the lock.
void trimLocked(Store& s) {
    const std::int32_t cap = s.maxCacheSize.load();
    if (cap <= 0 || s.entries.size() < static_cast<std::size_t>(cap)) return;
    const std::size_t n = std::min(kTrimCount, s.entries.size());
    s.entries.erase(s.entries.begin(), s.entries.begin() + static_cast<std::ptrdiff_t>(n));
}

void store(LogEntry entry, bool applyCap) {
    Store& s = store();
    if (!s.enabled.load()) return;
    {
        std::lock_guard lock(s.mutex);
        if (applyCap) trimLocked(s);
        ++s.counts[entry.level];
        // Numbering and appending under one lock keeps the deque in seq order, which
        // AppendLogEntries depends on.
        entry.seq = ++s.lastSeq;
        s.entries.push_back(std::move(entry));
    }
    // Raised after the lock is released, because a handler may read the store again and std::mutex
    // is not recursive.
    changed().Raise();
}

LogLevel levelOfPriority(std::int32_t priority) {
    switch (priority) {
        case Log::Verbose:
            return LogLevel::Verbose;
        case Log::Debug:
            return LogLevel::Debug;
        case Log::Info:
            return LogLevel::Info;
        case Log::Warn:
            return LogLevel::Warning;
        case Log::Error:
            return LogLevel::Error;
        case Log::Assert:
            return LogLevel::Assert;
        default:
            throw std::out_of_range("priority");
    }
}

// The engine's plain Log becomes Debug, not Info, and Exception shares Error. With no default
// case, compilers can warn about an enumerator left out, while the final throw catches cast
// values.
LogLevel levelOfType(Kinet::LogType type) {
    switch (type) {
        case Kinet::LogType::Error:
            return LogLevel::Error;
        case Kinet::LogType::Assert:
            return LogLevel::Assert;
        case Kinet::LogType::Warning:
            return LogLevel::Warning;
        case Kinet::LogType::Log:
            return LogLevel::Debug;
        case Kinet::LogType::Exception:
            return LogLevel::Error;
    }
    throw std::out_of_range("type");
}

bool isBlank(std::string_view text) {
    for (char c : text) {
        // The cast matters for UTF-8 text: std::isspace is undefined for negative values other
        // than EOF. An empty filter never enters the loop and counts as blank.
        if (!std::isspace(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

const std::array<LogLevel, 6>& LogCache::AllLogLevels() {
    static const std::array<LogLevel, 6> levels{LogLevel::Verbose, LogLevel::Debug,
                                                LogLevel::Info,    LogLevel::Warning,
                                                LogLevel::Error,   LogLevel::Assert};
    return levels;
}

LevelColor Color(LogLevel level) {
    switch (level) {
        case LogLevel::Verbose:
            return {0.5f, 0.5f, 0.5f, 1.0f};
        case LogLevel::Debug:
            return {1.0f, 1.0f, 1.0f, 1.0f};
        case LogLevel::Info:
            return {0.0f, 1.0f, 0.0f, 1.0f};
        case LogLevel::Warning:
            return {1.0f, 0.92156863f, 0.015686275f, 1.0f};
        case LogLevel::Error:
            return {1.0f, 0.0f, 0.0f, 1.0f};
        case LogLevel::Assert:
            return {1.0f, 0.0f, 1.0f, 1.0f};
    }
    throw std::out_of_range("level");
}

std::string_view Mark(LogLevel level) {
    switch (level) {
        case LogLevel::Verbose:
            return "【叮嘱】";
        case LogLevel::Debug:
            return "【调试】";
        case LogLevel::Info:
            return "【信息】";
        case LogLevel::Warning:
            return "【警告】";
        case LogLevel::Error:
            return "【错误】";
        case LogLevel::Assert:
            return "【断言】";
    }
    throw std::out_of_range("level");
}

bool LogCache::IsEnable() { return store().enabled.load(); }
void LogCache::SetIsEnable(bool enable) { store().enabled.store(enable); }
std::int32_t LogCache::MaxCacheSize() { return store().maxCacheSize.load(); }
void LogCache::SetMaxCacheSize(std::int32_t size) { store().maxCacheSize.store(size); }

std::string LogCache::NowText() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::time_t t = system_clock::to_time_t(now);
    // Seconds and milliseconds come from the same clock reading, so they cannot disagree across a
    // second boundary; 1700000000123 ms gives 123.
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    // The reentrant form is needed because several threads may log at once and localtime shares
    // one static buffer.
    localtime_r(&t, &local);
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min, local.tm_sec,
                  static_cast<int>(ms));
    return buf;
}

void LogCache::PushLog(std::int32_t priority, std::string_view tag, std::string_view message,
                       const std::optional<std::string>& stackTrace) {
    // Leaves before the priority check and the stack capture, so while capture is off a bad
    // priority does not throw and no stack is walked.
    if (!IsEnable()) return;
    // Checked before the trim, so that a refused line costs no stored ones.
    const LogLevel level = levelOfPriority(priority);
    LogEntry entry;
    entry.level = level;
    entry.tag = std::string(tag);
    entry.message = std::string(message);
    entry.datetime = NowText();
    // A line pushed without a stack gets the caller's, less the logging pipeline's own frames.
    entry.stacktrace = stackTrace ? stackTrace : Kinet::StackTrace::Capture(kPipelineFrames);
    entry.debugLog = false;
    store(std::move(entry), true);
}

// Stores the caller's level, time, stack and source flag unchanged; only seq is overwritten.
void LogCache::PushLog(LogEntry entry) { store(std::move(entry), true); }

void LogCache::LogCallback(const std::string& message, const std::string& stackTrace,
                           Kinet::LogType type) {
    if (!IsEnable()) return;
    LogEntry entry;
    entry.level = levelOfType(type);
    entry.tag = "";
    entry.datetime = NowText();
    entry.message = message;
    entry.stacktrace = stackTrace;
    entry.debugLog = true;
    // The engine feed is capped too: an unbounded feed would grow without limit.
    store(std::move(entry), true);
}

void LogCache::Start() {
    Store& s = store();
    std::lock_guard lock(s.feedMutex);
    // A token of 0 means unsubscribed. Testing and setting it under one lock keeps two
    // simultaneous calls from subscribing twice, which would store each engine line twice.
    if (s.engineToken != 0) return;
    s.engineToken = Kinet::Debug::AddLogMessageReceived(
        [](const std::string& message, const std::string& stack, Kinet::LogType type) {
            LogCallback(message, stack, type);
        });
}

void LogCache::Stop() {
    Store& s = store();
    std::lock_guard lock(s.feedMutex);
    if (s.engineToken != 0) Kinet::Debug::RemoveLogMessageReceived(s.engineToken);
    s.engineToken = 0;
}

void LogCache::Initialized() {
    Store& s = store();
    {
        // The lock ends with this block because Stop and Start take feedMutex themselves. Stopping
        // first replaces a subscription that an earlier direct Start may have made.
        std::lock_guard lock(s.feedMutex);
        if (s.initialised) return;
        s.initialised = true;
    }
    s.enabled.store(true);
    Stop();
    Start();
}

// Keeps lastSeq, so numbers are not reused and lists filled earlier can still be brought up to
// date. It raises no change event; a caller showing the lines has to refresh by itself.
void LogCache::Clear() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    s.entries.clear();
    s.counts.clear();
}

namespace {
// Appends the lines of `snapshot` that pass the filter to `out`.
void FilterInto(std::vector<LogEntry>& snapshot, std::vector<LogEntry>& out, std::int32_t levelMask, bool isRegex,
                std::string_view searchFilter, bool virtualLog, bool debugLog) {
    const bool blank = isBlank(searchFilter);
    std::optional<Expression> expression;
    // Compiled once before the loop, so a bad expression throws before any line is moved into the
    // result.
    if (isRegex && !blank) expression.emplace(searchFilter);
    for (auto& entry : snapshot) {
        // Levels are single bits: a mask of 20 keeps Info (4) and Error (16) but drops Warning
        // (8).
        if ((static_cast<std::int32_t>(entry.level) & levelMask) == 0) continue;
        if (entry.debugLog ? !debugLog : !virtualLog) continue;
        bool keep = blank;
        if (!keep && expression) {
            keep = expression->Search(entry.tag) || expression->Search(entry.message);
        }
        if (!keep) {
            // Also reached when an expression did not match: "a+b" as an expression wants an a
            // right before the b, so the literal text "a+b" is found only here.
            keep = entry.tag.find(searchFilter) != std::string::npos ||
                   entry.message.find(searchFilter) != std::string::npos;
        }
        // The snapshot holds private copies, so moving spares copying the strings again and leaves
        // the store untouched.
        if (keep) out.push_back(std::move(entry));
    }
}
}  // namespace

void LogCache::GetLogEntries(std::vector<LogEntry>& out, std::int32_t levelMask, bool isRegex,
                             std::string_view searchFilter, bool virtualLog, bool debugLog, std::uint64_t* lastSeq) {
    out.clear();
    std::vector<LogEntry> snapshot;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        // Set before the early return, so a caller starting from an empty store still gets a valid
        // position for AppendLogEntries.
        if (lastSeq != nullptr) *lastSeq = s.lastSeq;
        if (s.entries.empty()) return;
        snapshot.assign(s.entries.begin(), s.entries.end());
    }
    FilterInto(snapshot, out, levelMask, isRegex, searchFilter, virtualLog, debugLog);
}

std::size_t LogCache::AppendLogEntries(std::vector<LogEntry>& out, std::uint64_t& lastSeq, std::int32_t levelMask,
                                       bool isRegex, std::string_view searchFilter, bool virtualLog, bool debugLog) {
    std::vector<LogEntry> fresh;
    std::uint64_t front = 0;
    {
        Store& s = store();
        std::lock_guard lock(s.mutex);
        // The oldest seq still stored. For an empty store it is one past the newest, so that every
        // line the caller holds counts as gone.
        front = s.entries.empty() ? s.lastSeq + 1 : s.entries.front().seq;
        // Lines are stored in seq order: the new ones are the last (newest - seen) of them.
        const std::uint64_t newer = s.lastSeq > lastSeq ? s.lastSeq - lastSeq : 0;
        // A caller that saw 30 while the store is at 47 lacks 17 lines; if only 12 remain stored,
        // those 12 are taken and the trimmed five are skipped.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(newer, s.entries.size()));
        fresh.assign(s.entries.end() - static_cast<std::ptrdiff_t>(take), s.entries.end());
        lastSeq = s.lastSeq;
    }
    // Filtering preserves seq order, so the stale lines form a prefix and the scan stops at the
    // first one still stored. The count lets a caller shift row indexes that it keeps.
    std::size_t dropped = 0;
    while (dropped < out.size() && out[dropped].seq < front) ++dropped;
    if (dropped > 0) out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(dropped));
    FilterInto(fresh, out, levelMask, isRegex, searchFilter, virtualLog, debugLog);
    return dropped;
}

std::size_t LogCache::Count() {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    return s.entries.size();
}

std::int64_t LogCache::LogsCount(LogLevel level) {
    Store& s = store();
    std::lock_guard lock(s.mutex);
    auto it = s.counts.find(level);
    return it == s.counts.end() ? 0 : it->second;
}

Kinet::Event<>& LogCache::DataChanged() { return changed(); }

void LogCache::ResetForTests() {
    // Runs before the block below because Stop locks feedMutex itself. The sequence counter and
    // the event's subscribers are left as they are.
    Stop();
    Store& s = store();
    {
        std::lock_guard lock(s.feedMutex);
        s.initialised = false;
    }
    std::lock_guard lock(s.mutex);
    s.entries.clear();
    s.counts.clear();
    s.enabled.store(false);
    s.maxCacheSize.store(0);
}

}  // namespace JXB::Box
