/*
 * Writes trace lines for words that can be switched on and off at run time, to stdout or to a
 * sink. Line checks the word and hands over to Print, which formats and writes without checking.
 * All settings sit in one State behind one mutex.
 */
#include "kinet/trace.h"

#include <cstdio>
#include <mutex>
#include <set>

#include "kinet/numbers.h"

namespace Kinet {

namespace {

struct State {
    std::mutex mutex;
    // std::less<> lets a string_view be looked up without building a string.
    std::set<std::string, std::less<>> enabled;
    bool timeStamps = false;
    std::function<double()> clock;
    std::function<void(const std::string&)> sink;
};

State& Get() {
    static State state;
    return state;
}

}  // namespace

void Trace::Enable(std::string_view word, bool on) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    if (on) {
        s.enabled.emplace(word);
    } else if (auto it = s.enabled.find(word); it != s.enabled.end()) {
        s.enabled.erase(it);
    }
}

bool Trace::Enabled(std::string_view word) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    return s.enabled.contains(word);
}

void Trace::SetTimeStamps(bool on) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    s.timeStamps = on;
}

void Trace::SetClock(std::function<double()> seconds) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    s.clock = std::move(seconds);
}

void Trace::Line(std::string_view word, std::string_view text) {
    // Enabled gives the lock back before Print takes it; the mutex is not recursive.
    if (Enabled(word)) Print(word, text);
}

void Trace::Print(std::string_view word, std::string_view text) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    std::string line;
    // With a clock at 1.5 the line reads "1.500 word: text"; with no clock the stamp is 0.000.
    if (s.timeStamps) line = Numbers::ToFixed(s.clock ? s.clock() : 0.0, 3) + " ";
    line.append(word);
    line += ": ";
    line.append(text);
    if (s.sink) {
        // Clock and sink run under the lock, so neither may call Trace. The sink gets the line
        // without a newline.
        s.sink(line);
        return;
    }
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

void Trace::SetSink(std::function<void(const std::string&)> sink) {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    s.sink = std::move(sink);
}

void Trace::Reset() {
    auto& s = Get();
    std::lock_guard lock(s.mutex);
    s.enabled.clear();
    s.timeStamps = false;
    s.clock = nullptr;
    s.sink = nullptr;
}

}  // namespace Kinet
