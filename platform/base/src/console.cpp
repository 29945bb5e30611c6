/*
 * Turns each log call into a LogEntry and hands it to captures, the standard streams and
 * registered callbacks, in that order. Debug::Write() is the single path for this: under the
 * registry mutex it stores the entry in the captures and copies the callback lists, and it does
 * output and calls after releasing it. Threaded callbacks run on the logging thread; the others
 * run on the main thread, posted there if need be.
 */
#include "kinet/console.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>

#include "kinet/thread.h"

namespace Kinet {
namespace {

// Both callback maps draw tokens from one counter, so a token from one map matches nothing in the
// other. Tokens grow, which makes map order the order of registration. Captures are not owned;
// they add and remove themselves.
struct Registry {
    std::mutex mutex;
    int nextToken = 1;
    std::map<int, LogCallback> mainCallbacks;
    std::map<int, LogCallback> threadedCallbacks;
    std::vector<ConsoleCapture*> captures;
};

Registry& registry() {
    static Registry* r = new Registry();  // outlives static destructors that may still log
    return *r;
}

std::atomic<bool> g_echo{true};

// Copies the callbacks so that they can run without the lock, which lets a handler add or remove
// handlers without deadlock. One removed in the meantime can still receive the current entry.
std::vector<LogCallback> snapshot(const std::map<int, LogCallback>& callbacks) {
    std::vector<LogCallback> out;
    out.reserve(callbacks.size());
    for (const auto& [token, cb] : callbacks) out.push_back(cb);
    return out;
}

void invokeAll(const std::vector<LogCallback>& callbacks, const LogEntry& e) {
    for (const auto& cb : callbacks) {
        try {
            cb(e.condition, e.stackTrace, e.type);
        } catch (...) {
            // A failing log handler must not recurse into the console.
            std::fprintf(stderr, "log handler threw while handling: %s\n", e.condition.c_str());
        }
    }
}

}  // namespace

const char* LogTypeName(LogType type) {
    switch (type) {
        case LogType::Error: return "Error";
        case LogType::Assert: return "Assert";
        case LogType::Warning: return "Warning";
        case LogType::Log: return "Log";
        case LogType::Exception: return "Exception";
    }
    // Reached by a value outside the enumerators, for example one cast from an integer.
    return "Log";
}

// Keeps text on one line by spelling out control bytes. Bytes from 0x80 up pass unchanged, so
// UTF-8 text stays intact.
std::string EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    static constexpr char kHex[] = "0123456789abcdef";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c == '\0') out += "\\0";
        else if (u < 0x20 || u == 0x7F) {
            out += "\\x";
            // High digit first: 0x1B gives 1 and then b, so the output is "\x1b".
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        } else out.push_back(c);
    }
    return out;
}

void Debug::Log(std::string_view message) { Write(LogType::Log, message); }
void Debug::LogWarning(std::string_view message) { Write(LogType::Warning, message); }
void Debug::LogError(std::string_view message) { Write(LogType::Error, message); }
void Debug::LogAssertion(std::string_view message) { Write(LogType::Assert, message); }
void Debug::LogException(const std::exception& e) { Write(LogType::Exception, e.what()); }
void Debug::LogException(std::string_view message) { Write(LogType::Exception, message); }

void Debug::Log(LogType type, std::string_view tag, std::string_view message) {
    std::string line;
    line.reserve(tag.size() + message.size() + 2);
    line.append(tag).append(": ").append(message);
    Write(type, line);
}

void Debug::Write(LogType type, std::string_view message, std::string_view stackTrace) {
    // The thread id is taken here, so a posted entry still names the thread that logged it.
    LogEntry entry{std::string(message), std::string(stackTrace), type, CurrentThreadId()};
    std::vector<LogCallback> threaded;
    std::vector<LogCallback> onMain;
    {
        auto& r = registry();
        std::lock_guard lock(r.mutex);
        // Adding under the registry mutex keeps a capture alive during the call, since its
        // destructor needs the same mutex. The lock order is registry first, then capture.
        for (auto* c : r.captures) c->Add(entry);
        threaded = snapshot(r.threadedCallbacks);
        onMain = snapshot(r.mainCallbacks);
    }
    if (g_echo.load(std::memory_order_relaxed)) {
        FILE* out = type == LogType::Log ? stdout : stderr;
        std::fprintf(out, "%s\n", entry.condition.c_str());
        // Flushed at once so that a warning or error is not left in a buffer if the process dies.
        if (type != LogType::Log) std::fflush(out);
    }
    invokeAll(threaded, entry);
    if (onMain.empty()) return;
    if (IsMainThread()) {
        invokeAll(onMain, entry);
    } else {
        // The list and the entry move into the task because this call may return before the task
        // runs.
        PostToMainThread([onMain = std::move(onMain), entry = std::move(entry)] { invokeAll(onMain, entry); });
    }
}

int Debug::AddLogMessageReceived(LogCallback callback) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    int token = r.nextToken++;
    r.mainCallbacks.emplace(token, std::move(callback));
    return token;
}

void Debug::RemoveLogMessageReceived(int token) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.mainCallbacks.erase(token);
}

int Debug::AddLogMessageReceivedThreaded(LogCallback callback) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    int token = r.nextToken++;
    r.threadedCallbacks.emplace(token, std::move(callback));
    return token;
}

void Debug::RemoveLogMessageReceivedThreaded(int token) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.threadedCallbacks.erase(token);
}

void Debug::SetEcho(bool echo) { g_echo.store(echo); }
bool Debug::Echo() { return g_echo.load(); }

ConsoleCapture::ConsoleCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.captures.push_back(this);
}

ConsoleCapture::~ConsoleCapture() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.captures.erase(std::remove(r.captures.begin(), r.captures.end(), this), r.captures.end());
}

void ConsoleCapture::Add(const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<LogEntry> ConsoleCapture::Entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::vector<std::string> ConsoleCapture::Lines() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& e : entries_) out.push_back(e.condition);
    return out;
}

bool ConsoleCapture::Contains(std::string_view text) const { return Count(text) > 0; }

// Counts entries, not occurrences: a message holding the text twice counts once. An empty text
// matches each entry.
std::size_t ConsoleCapture::Count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.condition.find(text) != std::string::npos;
    }));
}

std::size_t ConsoleCapture::CountOf(LogType type) const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) { return e.type == type; }));
}

void ConsoleCapture::Clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

}  // namespace Kinet
