#pragma once
// The one script language of the game and its tools: one command a line,
//   TIME COMMAND ARGS      # a comment
// TIME is seconds of unscaled time since boot, or "+S": S seconds after the previous command
// (after a waiting command, after its wait ended). Arguments are words or "quoted text" with
// \" and \\ escapes. Libraries register their commands before the script is read, so that
// every line is checked before the host boots; a runner then runs each command in the input
// step of the first frame at or after its time.
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/host.h"

namespace Kinet {

// A fault in a script. Raised by argument checks and commands with the bare message; what()
// of an error from Script::Load/Parse or a failed run is "FILE:LINE: message".
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The arguments of one line, with checked conversions that raise ScriptError.
class ScriptArgs {
public:
    ScriptArgs() = default;
    explicit ScriptArgs(std::vector<std::string> values) : values_(std::move(values)) {}

    std::size_t Count() const { return values_.size(); }
    const std::string& Text(std::size_t index) const;
    // A finite decimal number: `bad number "x"`.
    double Number(std::size_t index) const;
    // A whole number within [low, high]: `bad number "x"`, `WHAT 12 is outside 0 to 9`.
    int Integer(std::size_t index, int low, int high, std::string_view what) const;
    const std::vector<std::string>& Values() const { return values_; }

private:
    std::vector<std::string> values_;
};

// What a command leaves running: nothing, or a wait that holds back the commands after it
// until `done` answers true (polled at each input step; a run fails once it has waited
// Script::kWaitTimeoutSeconds of unscaled time).
struct ScriptWait {
    std::function<bool()> done;
    std::string description;
    explicit operator bool() const { return static_cast<bool>(done); }
};

struct ScriptCommand {
    // Argument names for the usage message, e.g. "X Y".
    std::string usage;
    std::size_t minArgs = 0;
    std::size_t maxArgs = 0;
    // Optional check of the arguments before boot; raises ScriptError.
    std::function<void(const ScriptArgs&)> check;
    // Runs the command in an input step; raises ScriptError to fail the run.
    std::function<ScriptWait(const ScriptArgs&)> run;
};

struct ScriptLine {
    std::string file;
    int line = 0;
    bool relative = false;
    std::int64_t timeMicros = 0;  // absolute, or the offset after the previous command
    std::string command;
    ScriptArgs args;
};

class Script {
public:
    static constexpr double kWaitTimeoutSeconds = 30.0;

    // Names are unique: registering a taken or empty name, or one without run, throws
    // std::logic_error.
    static void RegisterCommand(const std::string& name, ScriptCommand command);
    static bool HasCommand(std::string_view name);
    // For tests and tools that register commands of their own for one run.
    static void UnregisterCommand(std::string_view name);
    // The host's own commands `pause` (focus lost, then paused, as a phone going to the
    // background), `resume` (unpaused, then focus) and `quit`. Names already registered are
    // left as they are.
    static void RegisterHostCommands();

    // Reads and checks a whole script against the registered commands; throws ScriptError
    // ("FILE:LINE: message", or "FILE: cannot read the file").
    static Script Load(const std::string& path);
    static Script Parse(std::string_view text, const std::string& fileName);

    const std::vector<ScriptLine>& Lines() const { return lines_; }

private:
    std::vector<ScriptLine> lines_;
};

// Runs a script at the host's input steps. One runner is current at a time (the last
// started); it stops with its owner's handle.
class ScriptRunner : public std::enable_shared_from_this<ScriptRunner> {
public:
    // Needs a booted host. An empty script makes a runner that only runs enqueued commands.
    static std::shared_ptr<ScriptRunner> Start(Script script);
    static std::shared_ptr<ScriptRunner> Current();
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // Checks a command now (throws ScriptError) and runs it at the next input step, ahead of
    // the script's lines and whatever they wait for.
    void Enqueue(const std::string& command, std::vector<std::string> args);

    // Every line has run and no wait is pending.
    bool Finished() const;
    bool Failed() const { return !failure_.empty(); }
    // "FILE:LINE: message" of the failure, printed to stderr as "script: ..." when it happens;
    // a failure also asks the host to quit.
    const std::string& Failure() const { return failure_; }

    // One input step at `nowMicros` of unscaled time (the host calls it; public for benchmarks).
    void Step(std::int64_t nowMicros);

private:
    explicit ScriptRunner(Script script);
    void Fail(const ScriptLine& line, const std::string& message);
    bool RunLine(const ScriptLine& line);

    Script script_;
    std::vector<ScriptLine> queued_;
    std::size_t next_ = 0;
    std::int64_t base_ = 0;
    ScriptWait wait_;
    const ScriptLine* waitLine_ = nullptr;
    std::int64_t waitStart_ = 0;
    std::string failure_;
    Host::CallbackId callback_ = 0;
};

}  // namespace Kinet
