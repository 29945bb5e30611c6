/*
 * Parses timed command scripts and plays them back against the host's clock. Commands live in a
 * registry filled by name; Script::Parse checks each line against it, so commands must be
 * registered before a script is parsed. ScriptRunner::Start hooks Step into the host's input
 * phase, where due lines run in order until one lies in the future or returns a wait that is not
 * over. Errors in the text are thrown as ScriptError, while a failure during playback is recorded
 * once by Fail, which also quits the host.
 */
#include "kinet/script.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

#include "kinet/numbers.h"
#include "kinet/time.h"

namespace Kinet {

namespace {

// A function-local static is built on first use, so commands can be registered during static
// initialisation without depending on its order. std::less<> allows lookups by string_view without
// making a string.
std::map<std::string, ScriptCommand, std::less<>>& Registry() {
    static std::map<std::string, ScriptCommand, std::less<>> registry;
    return registry;
}

// A weak pointer, so this does not keep a runner alive: once its owners let go, Current gives
// null.
std::weak_ptr<ScriptRunner>& CurrentRunner() {
    static std::weak_ptr<ScriptRunner> current;
    return current;
}

std::string Quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

std::string Seconds(std::int64_t micros) {
    return Numbers::ToFixed(static_cast<double>(micros) / 1e6, 3);
}

// A line's words: blanks separate them, "..." keeps blanks and # (with \" and \\), # outside
// quotes ends the line.
std::vector<std::string> Words(std::string_view line) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
            continue;
        }
        if (c == '#') break;
        std::string word;
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                // A backslash escapes just a quote or another backslash and is otherwise kept as
                // it is, so \n inside quotes stays two characters.
                if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    q = line[i++];
                word.push_back(q);
            }
            if (!closed) throw ScriptError("unterminated quoted text");
            // Text glued to a closing quote is refused: "a"b is an error, while "a"#b is the word
            // a followed by a comment.
            if (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                line[i] != '#')
                throw ScriptError("quoted text must end its word");
        } else {
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '#') {
                if (line[i] == '"') throw ScriptError("a quote inside a word");
                word.push_back(line[i++]);
            }
        }
        // A pair of quotes with nothing between them still adds a word, which is how an empty
        // argument is written.
        words.push_back(std::move(word));
    }
    return words;
}

std::int64_t ParseTime(const std::string& text, bool relative) {
    std::string_view digits = text;
    // Drops the plus sign that marks a relative time. A second sign is refused below, so neither
    // ++1 nor +-1 passes.
    if (relative) digits.remove_prefix(1);
    auto value = digits.empty() || digits.front() == '+' || digits.front() == '-'
                     ? std::nullopt
                     : Numbers::ParseDouble(digits);
    // The upper limit of 1e9 seconds is 1e15 microseconds, which fits easily in 64 bits and leaves
    // room for adding relative times.
    if (!value || !std::isfinite(*value) || *value < 0.0 || *value > 1e9)
        throw ScriptError("bad time " + Quoted(text));
    return std::llround(*value * 1e6);
}

void CheckArgs(const std::string& name, const ScriptCommand& command, const ScriptArgs& args) {
    if (args.Count() < command.minArgs || args.Count() > command.maxArgs) {
        std::string usage = name;
        if (!command.usage.empty()) usage += " " + command.usage;
        throw ScriptError("wrong number of arguments to " + Quoted(name) + " (usage: " + usage +
                          ")");
    }
    if (command.check) command.check(args);
}

std::string Place(const ScriptLine& line) {
    return line.file + ":" + std::to_string(line.line) + ": ";
}

}  // namespace

// ---------------------------------------------------------------- ScriptArgs

const std::string& ScriptArgs::Text(std::size_t index) const {
    if (index >= values_.size()) throw ScriptError("missing argument " + std::to_string(index + 1));
    return values_[index];
}

double ScriptArgs::Number(std::size_t index) const {
    const std::string& text = Text(index);
    auto value = Numbers::ParseDouble(text);
    // Quoted arguments can contain blanks, so a number with blanks around it is refused here
    // regardless of how the parser treats them.
    if (!value || !std::isfinite(*value) || text.find_first_of(" \t\r\n") != std::string::npos)
        throw ScriptError("bad number " + Quoted(text));
    return *value;
}

namespace {
int ParseInteger(const std::string& text) {
    auto value = Numbers::ParseInt(text);
    if (!value || text.find_first_of(" \t\r\n") != std::string::npos)
        throw ScriptError("bad number " + Quoted(text));
    return *value;
}
}  // namespace

int ScriptArgs::Integer(std::size_t index, int low, int high, std::string_view what) const {
    int value = ParseInteger(Text(index));
    if (value < low || value > high)
        throw ScriptError(std::string(what) + " " + std::to_string(value) + " is outside " +
                          std::to_string(low) + " to " + std::to_string(high));
    return value;
}

// ---------------------------------------------------------------- Script

void Script::RegisterCommand(const std::string& name, ScriptCommand command) {
    if (name.empty() || !command.run)
        throw std::logic_error("a script command needs a name and a run function");
    // A maximum below the minimum is raised to it, so setting minArgs to 2 and leaving maxArgs at
    // 0 asks for exactly two arguments.
    if (command.maxArgs < command.minArgs) command.maxArgs = command.minArgs;
    if (!Registry().emplace(name, std::move(command)).second)
        throw std::logic_error("script command \"" + name + "\" is already registered");
}

bool Script::HasCommand(std::string_view name) { return Registry().contains(name); }

void Script::UnregisterCommand(std::string_view name) {
    auto it = Registry().find(name);
    if (it != Registry().end()) Registry().erase(it);
}

void Script::RegisterHostCommands() {
    auto add = [](const std::string& name, std::function<void()> action) {
        // Names already taken are left alone, so this may be called repeatedly, and a command the
        // application registered first stays in force.
        if (HasCommand(name)) return;
        ScriptCommand command;
        command.run = [action](const ScriptArgs&) {
            action();
            return ScriptWait{};
        };
        RegisterCommand(name, std::move(command));
    };
    add("pause", [] {
        // Focus goes before the pause, and resume undoes the two in reverse order.
        Host::SetFocus(false);
        Host::SetPaused(true);
    });
    add("resume", [] {
        Host::SetPaused(false);
        Host::SetFocus(true);
    });
    add("quit", [] { Host::Quit(); });
}

Script Script::Load(const std::string& path) {
    // Binary mode leaves line ends untouched; the carriage return of a CRLF file is treated as a
    // blank by Words.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScriptError(path + ": cannot read the file");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) throw ScriptError(path + ": cannot read the file");
    return Parse(text.str(), path);
}

Script Script::Parse(std::string_view text, const std::string& fileName) {
    Script script;
    std::int64_t planned = 0;  // each line's time, as if no command waited
    int number = 0;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        ++number;
        try {
            std::vector<std::string> words = Words(raw);
            if (words.empty()) continue;
            ScriptLine line;
            line.file = fileName;
            line.line = number;
            line.relative = words[0].starts_with('+');
            line.timeMicros = ParseTime(words[0], line.relative);
            if (words.size() < 2) throw ScriptError("a time without a command");
            line.command = words[1];
            // Looked up at parse time, so a misspelt command fails before the first line has run.
            auto it = Registry().find(line.command);
            if (it == Registry().end())
                throw ScriptError("unknown command " + Quoted(line.command));
            line.args = ScriptArgs(std::vector<std::string>(words.begin() + 2, words.end()));
            CheckArgs(line.command, it->second, line.args);
            // Times may stand still but not go back. After "1 a" and "+0.5 b" planned is 1500000,
            // so "1.2 c" is rejected and "1.5 c" is accepted.
            std::int64_t at = line.relative ? planned + line.timeMicros : line.timeMicros;
            if (at < planned)
                throw ScriptError("time " + Seconds(at) + " goes back before the previous " +
                                  "command's " + Seconds(planned));
            planned = at;
            script.lines_.push_back(std::move(line));
        } catch (const ScriptError& e) {
            throw ScriptError(fileName + ":" + std::to_string(number) + ": " + e.what());
        }
        if (end == text.size()) break;
    }
    return script;
}

// ---------------------------------------------------------------- ScriptRunner

ScriptRunner::ScriptRunner(Script script) : script_(std::move(script)) {}

std::shared_ptr<ScriptRunner> ScriptRunner::Start(Script script) {
    std::shared_ptr<ScriptRunner> runner(new ScriptRunner(std::move(script)));
    std::weak_ptr<ScriptRunner> weak = runner;
    // The callback holds the runner weakly, as a strong pointer would keep it alive through the
    // host and its destructor, which removes the callback, would not run.
    runner->callback_ = Host::AddFrameCallback(FramePhase::Input, [weak] {
        auto self = weak.lock();
        if (!self) return;
        // Between frames (a paused application on the real clock) the clock stands still,
        // but real time goes on.
        self->Step(Host::InFrame() ? Time::UnscaledMicros() : Time::RealtimeMicros());
    });
    // Replaces what Current returns; an earlier runner goes on stepping for as long as someone
    // owns it.
    CurrentRunner() = runner;
    return runner;
}

std::shared_ptr<ScriptRunner> ScriptRunner::Current() { return CurrentRunner().lock(); }

ScriptRunner::~ScriptRunner() { Host::RemoveFrameCallback(callback_); }

// A bad command is thrown back to the caller rather than failing the script. A good one runs in
// the next Step and has no due time.
void ScriptRunner::Enqueue(const std::string& command, std::vector<std::string> args) {
    ScriptLine line;
    line.file = "(queued)";
    line.command = command;
    line.args = ScriptArgs(std::move(args));
    auto it = Registry().find(command);
    if (it == Registry().end()) throw ScriptError("unknown command " + Quoted(command));
    CheckArgs(command, it->second, line.args);
    queued_.push_back(std::move(line));
}

bool ScriptRunner::Finished() const {
    return next_ >= script_.Lines().size() && !wait_ && queued_.empty();
}

void ScriptRunner::Fail(const ScriptLine& line, const std::string& message) {
    // The first failure is the one kept; later ones are dropped.
    if (Failed()) return;
    failure_ = Place(line) + message;
    std::fprintf(stderr, "script: %s\n", failure_.c_str());
    std::fflush(stderr);
    Host::Quit();
}

bool ScriptRunner::RunLine(const ScriptLine& line) {
    // Looked up again, since the command may have been unregistered after the line was checked.
    auto it = Registry().find(line.command);
    if (it == Registry().end()) {
        Fail(line, "unknown command " + Quoted(line.command));
        return false;
    }
    try {
        // Overwrites wait_ even when the command returns no wait, so Step has to save a pending
        // one before running queued lines.
        wait_ = it->second.run(line.args);
        return true;
    } catch (const std::exception& e) {
        wait_ = {};
        Fail(line, e.what());
        return false;
    }
}

void ScriptRunner::Step(std::int64_t now) {
    if (Failed()) return;
    // Queued commands first; they never hold anything back.
    std::vector<ScriptLine> queued;
    // Swapped out first, so a command that enqueues another adds to the fresh list and that one
    // runs in the next Step, not in this loop.
    queued.swap(queued_);
    ScriptWait held = std::move(wait_);
    wait_ = {};
    for (const ScriptLine& line : queued) {
        if (!RunLine(line)) return;
    }
    // Puts the script's own wait back and thereby drops any wait a queued command returned.
    wait_ = std::move(held);

    const auto& lines = script_.Lines();
    while (!Failed()) {
        if (wait_) {
            bool done = false;
            try {
                done = wait_.done();
            } catch (const std::exception& e) {
                wait_ = {};
                Fail(*waitLine_, e.what());
                return;
            }
            if (!done) {
                // Tested after done(), so a wait fulfilled in the same step as its time limit
                // still succeeds.
                if (now - waitStart_ >= std::llround(Script::kWaitTimeoutSeconds * 1e6)) {
                    // Copied before wait_ is cleared, because the description is part of it.
                    std::string what =
                        wait_.description.empty() ? waitLine_->command : wait_.description;
                    wait_ = {};
                    Fail(*waitLine_, what + " did not happen within " +
                                         Numbers::ToString(Script::kWaitTimeoutSeconds) + " s");
                }
                return;
            }
            wait_ = {};
            // Relative lines after a wait count from the moment it ended: if it ends at 3200000,
            // "+0.5" is due at 3700000. Absolute times do not shift, so overdue ones run at once.
            base_ = now;
        }
        if (next_ >= lines.size()) return;
        const ScriptLine& line = lines[next_];
        std::int64_t due = line.relative ? base_ + line.timeMicros : line.timeMicros;
        if (now < due) return;
        ++next_;
        // Set to the due time, not to now, so late frames do not add up: a line due at 1000000 but
        // run at 1016000 puts a following "+0.5" at 1500000.
        base_ = due;
        if (!RunLine(line)) return;
        if (wait_) {
            // Remembers which line to name if the wait fails or times out in a later Step. The
            // loop then tests the wait straight away, so one that is already over costs no frame.
            waitLine_ = &line;
            waitStart_ = now;
        }
    }
}

}  // namespace Kinet
