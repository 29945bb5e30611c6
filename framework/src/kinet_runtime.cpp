/*
 * Takes command lines from a native plugin and keeps the sandbox flag that helps decide the
 * environment. Install hands InvokeCmd to the plugin. Each command then passes to ExecuteCommand,
 * which splits it into words, tries the built-in mode command and offers the words to the injected
 * receivers in order until one accepts. A mode command may change the flag through
 * SetSandboxEnable, which raises OnChangedEvent. CommandReceiver handles the command that opens
 * the log panel.
 */
#include "framework/kinet_runtime.h"

#include <cstdio>
#include <mutex>

#include "debugconsole/logcache/debug_hooks.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/native_plugins.h"
#include "kinet/thread.h"

namespace Runtime {
namespace {

struct State {
    std::mutex mutex;  // receivers, install flag, sandbox changes
    std::vector<std::shared_ptr<ICommandLineReceiver>> receivers;
    bool installed = false;
    // Atomic so that Current() can read it without the mutex. SetSandboxEnable relies on this,
    // since it calls Current() while holding the lock.
    std::atomic<bool> sandbox{false};
};

State& state() {
    static auto* s = new State();
    return *s;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

bool endsWith(std::string_view text, std::string_view suffix) {
    // The size test comes first because the subtraction would wrap around for a text shorter than
    // the suffix.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

}  // namespace

const char* ToString(Environment environment) {
    switch (environment) {
        case Environment::Debug:
            return "Debug";
        case Environment::SandBox:
            return "SandBox";
        case Environment::Production:
            return "Production";
    }
    return "Unknown";
}

void KinetRuntime::Install() {
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        if (s.installed) return;
        // Set before the plugin is tried, so a missing plugin is warned about once and not
        // retried. IsInstalled therefore tells that Install ran, not that the plugin took the
        // handler.
        s.installed = true;
    }
    try {
        Kinet::Native::SetHandles(&KinetRuntime::InvokeCmd);
    } catch (const Kinet::Native::EntryPointNotFound& e) {
        Kinet::Debug::LogWarning(
            std::string("The native runtime plugin is missing; host commands are off: ") +
            e.what());
    }
}

bool KinetRuntime::IsInstalled() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.installed;
}

// A null command becomes nullopt, which ExecuteCommand refuses like an empty one. The plugin gets
// 1 for a handled command and 0 for a refusal or an exception.
std::int32_t KinetRuntime::InvokeCmd(const char* command) {
    // The plugin is foreign code: nothing may unwind into it.
    try {
        return ExecuteCommand(command ? std::optional<std::string_view>(command) : std::nullopt)
                   ? 1
                   : 0;
    } catch (const std::exception& e) {
        Kinet::Debug::LogError(std::string("Host command failed: ") + e.what());
    } catch (...) {
        Kinet::Debug::LogError("Host command failed.");
    }
    return 0;
}

// First shrinks each run of blanks to one space and drops those at both ends, then cuts at the
// spaces: "  -mode   s " gives "-mode" and "s". Text made only of blanks gives one empty word, so
// the list is never empty.
std::vector<std::string> KinetRuntime::SplitWords(std::string_view command) {
    std::string collapsed;
    collapsed.reserve(command.size());
    bool inSpace = false;
    for (char c : command) {
        if (isSpace(c)) {
            inSpace = true;
            continue;
        }
        if (inSpace && !collapsed.empty()) collapsed.push_back(' ');
        inSpace = false;
        collapsed.push_back(c);
    }
    std::vector<std::string> words;
    std::size_t start = 0;
    for (;;) {
        const std::size_t blank = collapsed.find(' ', start);
        words.push_back(collapsed.substr(
            start, blank == std::string::npos ? std::string::npos : blank - start));
        if (blank == std::string::npos) break;
        start = blank + 1;
    }
    return words;
}

std::string KinetRuntime::EscapeForLog(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Unsigned, so that bytes from 0x80 up do not compare as negative and get escaped as control
    // characters; UTF-8 text passes through unchanged.
    for (unsigned char c : text) {
        switch (c) {
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    // Byte 0x1B, for example, becomes the four characters \x1B, which fit the
                    // buffer with their terminator.
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\x%02X", c);
                    out += buf;
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    return out;
}

bool KinetRuntime::ExecuteCommand(std::optional<std::string_view> command) {
    if (!command || command->empty()) {
        Kinet::Debug::Log("Command is empty.");
        return false;
    }
    std::vector<std::shared_ptr<ICommandLineReceiver>> receivers;
    {
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Copied so that receivers run without the lock. One that injects another receiver does
        // not deadlock, and the new one takes part from the next command on.
        receivers = s.receivers;
    }
    const auto words = SplitWords(*command);
    // Tried first, so receivers are not offered a two-word mode command, even one that changed
    // nothing.
    if (HandleCommandSelf(words)) return true;
    for (const auto& receiver : receivers) {
        if (receiver->OnReceiveCmd(words)) return true;
    }
    Kinet::Debug::LogWarning("Unrecognized command [" + EscapeForLog(*command) + "].");
    return false;
}

// "s" turns the sandbox on. "d" and "p" turn it off only when the package is already of the debug
// or production kind, since that kind comes from the identifier and cannot be switched here. A
// mode that does not apply or is unknown still counts as handled.
bool KinetRuntime::HandleCommandSelf(const std::vector<std::string>& words) {
    if (words.size() != 2 || (words[0] != "-mode" && words[0] != "--mode")) return false;
    const std::string& mode = words[1];
    if (mode == "s") {
        SetSandboxEnable(true);
    } else if (mode == "d") {
        if (IsDebugPackage()) SetSandboxEnable(false);
    } else if (mode == "p") {
        if (!IsDebugPackage()) SetSandboxEnable(false);
    }
    return true;
}

void KinetRuntime::InjectCommandLineReceiver(std::shared_ptr<ICommandLineReceiver> receiver) {
    if (!receiver) return;
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.receivers.push_back(std::move(receiver));
}

// Judges by the text alone, and an empty id counts as debug. "com.a.test" is a debug package,
// while "com.a.testing" is not, because the suffix must end the id.
bool KinetRuntime::IsDebugPackage(std::string_view id) {
    return id.empty() || endsWith(id, ".inner") || endsWith(id, ".test") ||
           id.find("DefaultCompany") != std::string_view::npos;
}

bool KinetRuntime::IsDebugPackage() { return IsDebugPackage(Kinet::Application::identifier()); }

// The sandbox flag outranks the package kind; without it the identifier decides.
Environment KinetRuntime::Current() {
    if (state().sandbox.load()) return Environment::SandBox;
    return IsDebugPackage() ? Environment::Debug : Environment::Production;
}

void KinetRuntime::SetSandboxEnable(bool enable) {
    Environment before;
    Environment after;
    {
        // Serialised so that each change reports the old and new environment it made.
        auto& s = state();
        std::lock_guard lock(s.mutex);
        // Setting the present value again raises no event.
        if (s.sandbox.load() == enable) return;
        before = Current();
        s.sandbox.store(enable);
        after = Current();
    }
    // Raised after the lock is released, so a handler may call SetSandboxEnable or IsInstalled
    // without a deadlock.
    auto& event = OnChangedEvent();
    if (event.Count() > 0) event.Raise(before, after);
}

Kinet::Event<Environment, Environment>& KinetRuntime::OnChangedEvent() {
    static auto* e = new Kinet::Event<Environment, Environment>();
    return *e;
}

// Subscribers of OnChangedEvent stay, and clearing the sandbox flag here raises no event.
void KinetRuntime::ResetForTests() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.receivers.clear();
    s.installed = false;
    s.sandbox.store(false);
}

}  // namespace Runtime

namespace Terravel::IO {

// Answering false lets ExecuteCommand go on to the next receiver and, if none accepts, warn about
// the command.
bool CommandReceiver::OnReceiveCmd(const std::vector<std::string>& words) {
    if (words.size() != 2 || words[0] != "-virtualLog") return false;
    // An outside command must not open a debug console in a shipped build.
    if (!Runtime::KinetRuntime::IsDebugPackage()) return false;
    // Any other value is accepted without effect, so "-virtualLog 0" counts as handled but closes
    // nothing.
    if (words[1] != "1") return true;
    if (!JXB::Box::DebugHooks::HasOpenLogPanel()) {
        Kinet::Debug::LogWarning("No debug console is present; the log panel cannot be opened.");
        return false;
    }
    // On the main thread the caller gets the panel's own answer, with no answer counting as false.
    // From another thread, the true below only says that the opening was posted.
    if (Kinet::IsMainThread()) return JXB::Box::DebugHooks::OpenLogPanel().value_or(false);
    // Panels are UI work: they are opened on the main thread's next drain.
    Kinet::PostToMainThread([] { JXB::Box::DebugHooks::OpenLogPanel(); });
    return true;
}

}  // namespace Terravel::IO
