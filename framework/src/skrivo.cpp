/*
 * Carries a log call from the Log facade to the adapters. Echo drops low priorities, formats the
 * text and captures a stack if an adapter asked for one; LoggerPrinter then passes the result to
 * each willing adapter, directly or on the dispatcher's background thread. Builders gather
 * adapters, mode and priority into a printer, which can be installed as the default. Until that
 * happens, a fallback printer created on first use takes the messages.
 */
#include "framework/skrivo.h"

#include <pthread.h>

#include <charconv>
#include <thread>

#include "framework/kinet_runtime.h"
#include "framework/skrivo_adapters.h"
#include "debugconsole/logcache/log_cache.h"
#include "kinet/application.h"
#include "kinet/stack_trace.h"
#include "kinet/thread.h"

namespace Terravel::IO {
namespace {

// Set only on the dispatcher's own thread, so that Dispose can tell when it is called from inside
// an action.
thread_local bool t_loggerThread = false;

std::string currentThreadName() {
    char name[32] = {};
    if (pthread_getname_np(pthread_self(), name, sizeof name) != 0) return {};
    return name;
}

// The installed printer wins over the fallback. Both pointers are read and changed under the
// mutex.
struct Objects {
    std::mutex mutex;
    std::shared_ptr<IPrinter> installed;
    std::shared_ptr<IPrinter> fallback;
};

Objects& objects() {
    static auto* o = new Objects();
    return *o;
}

}  // namespace

// ---- AsyncDispatcher ----

AsyncDispatcher& AsyncDispatcher::Default() {
    // Lives for the process: its thread may still be draining while statics are destroyed.
    static auto* dispatcher = new AsyncDispatcher();
    return *dispatcher;
}

void AsyncDispatcher::Prepare() {
    std::lock_guard lock(mutex_);
    if (prepared_) return;
    prepared_ = true;
    // Reset for a restart: after Dispose both flags are still true, and with closing_ left set the
    // new thread would stop as soon as it found its queue empty.
    closing_ = false;
    stopped_ = false;
    // The queue exists before the thread starts, so nothing posted after Prepare is missed.
    std::thread([this] { Run(); }).detach();
}

bool AsyncDispatcher::IsPrepared() const {
    std::lock_guard lock(mutex_);
    return prepared_;
}

void AsyncDispatcher::Post(std::function<void()> action) {
    if (!action) return;
    {
        std::lock_guard lock(mutex_);
        // Actions posted before Prepare or after closing has begun are dropped without notice.
        if (!prepared_ || closing_) return;
        queue_.push_back(std::move(action));
    }
    cv_.notify_one();
}

// Closing does not discard the queue. If three actions are waiting, Post refuses a fourth, the
// loop runs the three, and only then is the caller released.
void AsyncDispatcher::Dispose() {
    std::unique_lock lock(mutex_);
    if (!prepared_) return;
    closing_ = true;
    cv_.notify_all();
    if (t_loggerThread) return;  // the loop ends after this action
    stoppedCv_.wait(lock, [this] { return stopped_; });
}

bool AsyncDispatcher::IsLoggerThread() { return t_loggerThread; }

void AsyncDispatcher::Run() {
    t_loggerThread = true;
    pthread_setname_np(pthread_self(), "Logger-Thread");
    for (;;) {
        std::function<void()> action;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return !queue_.empty() || closing_; });
            // The wait ends for work or for closing, so an empty queue here means closing with
            // nothing left to run.
            if (queue_.empty()) {
                // Cleared under the lock, which lets a later Prepare start a new thread.
                prepared_ = false;
                stopped_ = true;
                stoppedCv_.notify_all();
                return;
            }
            action = std::move(queue_.front());
            queue_.pop_front();
        }
        try {
            // Runs without the lock, so an action may post another one, and other threads can post
            // while a slow adapter writes.
            action();
        } catch (...) {
            // A failing action must not end the logging thread.
        }
    }
}

// ---- LoggerPrinter ----

namespace {
// Asks one yes-or-no question of the adapters, given as a member function pointer, and skips null
// entries. An empty list answers false.
bool anyAdapter(const AdapterList& adapters, bool (ILogAdapter::*question)() const) {
    for (const auto& a : adapters) {
        if (a && ((*a).*question)()) return true;
    }
    return false;
}
}  // namespace

// The later members read adapters_ and not the parameter, which has been moved from, so adapters_
// must be declared before them in the class. The adapters' answers are taken once here and hold
// for the printer's life.
LoggerPrinter::LoggerPrinter(AdapterList adapters, bool async)
    : adapters_(std::move(adapters)),
      threadInfo_(anyAdapter(adapters_, &ILogAdapter::ThreadInfoRequired)),
      async_(async),
      requiredStacktrace_(anyAdapter(adapters_, &ILogAdapter::StacktraceRequired)) {
    // The dispatcher has to be running before the first message, because Post drops actions while
    // it is not prepared.
    if (async_ && !AsyncDispatcher::Default().IsPrepared()) AsyncDispatcher::Default().Prepare();
}

void LoggerPrinter::Printf(std::int32_t priority, std::string_view tag, std::string_view message,
                           const StackTrace& stack) {
    if (priority < LoggableLevel()) return;
    if (adapters_.empty()) return;
    std::optional<ThreadInfo> thread;
    // Taken on the calling thread. Inside Dispatch an asynchronous printer would report the
    // logging thread instead.
    if (threadInfo_) thread = ThreadInfo{Kinet::CurrentThreadId(), currentThreadName()};
    // For the queue, tag and message are copied into strings, since the caller's views may be
    // invalid by the time the action runs.
    if (async_) {
        // The adapter list is fixed for the printer's life; copying the shared pointers keeps
        // them alive however long the action waits.
        AsyncDispatcher::Default().Post(
            [adapters = adapters_, priority, tag = std::string(tag), message = std::string(message),
             stack, thread] { Dispatch(adapters, priority, tag, message, stack, thread); });
        return;
    }
    Dispatch(adapters_, priority, tag, message, stack, thread);
}

void LoggerPrinter::Dispatch(const AdapterList& adapters, std::int32_t priority,
                             std::string_view tag, std::string_view message,
                             const StackTrace& stack, const std::optional<ThreadInfo>& thread) {
    for (const auto& adapter : adapters) {
        // Each adapter decides for itself, so one message may reach several adapters or none.
        if (adapter && adapter->IsLoggable(priority, tag))
            adapter->Log(priority, tag, message, stack, thread);
    }
}

// ---- LoggerImpl ----

void LoggerImpl::D(std::string_view tag, std::string_view message, const FormatArgs& args) {
    // Uses the logger's own printer and not the default one, so installing another default does
    // not change where this logger writes.
    LoggerObjects::Echo(printer_.get(), Priority::Debug, tag, message, nullptr, args);
}
void LoggerImpl::I(std::string_view tag, std::string_view message, const FormatArgs& args) {
    LoggerObjects::Echo(printer_.get(), Priority::Info, tag, message, nullptr, args);
}
void LoggerImpl::W(std::string_view tag, std::string_view message, const FormatArgs& args) {
    LoggerObjects::Echo(printer_.get(), Priority::Warn, tag, message, nullptr, args);
}
void LoggerImpl::E(std::string_view tag, std::string_view message, const FormatArgs& args) {
    LoggerObjects::Echo(printer_.get(), Priority::Error, tag, message, nullptr, args);
}

// ---- builders ----

ConfigBuilderImpl::ConfigBuilderImpl(const std::shared_ptr<const AdapterFactory>& factory) {
    // Both the pointer and the function in it may be empty. The factory is then not called, and
    // output_ keeps its initial value.
    if (factory && *factory) output_ = (*factory)();
}

// source_ is built from the member factory_, since the parameter has already been moved from;
// factory_ must therefore be declared first.
LogBuilder::LogBuilder(std::shared_ptr<const AdapterFactory> factory)
    : factory_(std::move(factory)), source_(factory_) {}

// Only records the value for the next build; printers built earlier keep their own threshold.
LogBuilder& LogBuilder::SetLogPriority(std::int32_t priority) {
    priority_ = priority;
    return *this;
}

LogBuilder& LogBuilder::SetAsyncLogMode(bool async) {
    async_ = async;
    return *this;
}

std::shared_ptr<LoggerPrinter> LogBuilder::BuildOnly() const {
    const auto& adapters = source_.Output();
    // Without adapters there is no printer. InstallAsDefault then leaves the current default in
    // place, while BuildLogger throws.
    if (!adapters || adapters->empty()) return nullptr;
    auto printer = std::make_shared<LoggerPrinter>(*adapters, async_);
    printer->SetLoggableLevel(priority_);
    return printer;
}

void LogBuilder::InstallAsDefault() {
    if (auto printer = BuildOnly()) LoggerObjects::InstallDefault(std::move(printer));
}

std::shared_ptr<ILogger> LogBuilder::BuildLogger() {
    auto printer = BuildOnly();
    if (!printer) throw std::invalid_argument("Please configure at least one LogAdapter instance");
    return std::make_shared<LoggerImpl>(std::move(printer));
}

// ---- LoggerObjects ----

std::shared_ptr<IPrinter> LoggerObjects::Default() {
    auto& o = objects();
    std::lock_guard lock(o.mutex);
    // Handing out a shared pointer keeps the printer alive for a call in progress when another is
    // installed. Installing null brings the fallback back.
    if (o.installed) return o.installed;
    if (!o.fallback) o.fallback = DefaultGenerator();
    return o.fallback;
}

void LoggerObjects::InstallDefault(std::shared_ptr<IPrinter> printer) {
    auto& o = objects();
    std::lock_guard lock(o.mutex);
    o.installed = std::move(printer);
}

void LoggerObjects::SetDefaultLogLevel(std::int32_t priority) {
    // Changes whichever printer is the default now; one installed later brings its own threshold.
    Default()->SetLoggableLevel(priority);
}

bool LoggerObjects::InEditor() {
    static const bool inEditor = Kinet::Application::isEditor();
    return inEditor;
}

std::shared_ptr<IPrinter> LoggerObjects::DefaultGenerator() {
    auto printer = std::make_shared<LoggerPrinter>(
        AdapterList{std::make_shared<VirtualConsoleAdapter>("KinetLog")}, false);
    printer->SetLoggableLevel(Priority::Verbose);
    return printer;
}

void LoggerObjects::ResetForTests() {
    auto& o = objects();
    std::lock_guard lock(o.mutex);
    o.installed = nullptr;
    o.fallback = nullptr;
}

std::optional<std::string> FormatMessage(std::string_view pattern, const FormatArgs& args) {
    return Kinet::TryFormatArgs(pattern, args);
}

// Keeps the arguments even when the pattern cannot be used: if "a{" fails to format with 5 and 7,
// the result is "a{ 5 7".
std::string FormatOrAppend(std::string_view pattern, const FormatArgs& args) {
    if (auto formatted = FormatMessage(pattern, args)) return *std::move(formatted);
    std::string text(pattern);
    for (const auto& arg : args) text.append(" ").append(arg.ToString());
    return text;
}

std::string CaptureStackTrace() {
    return Kinet::StackTrace::Capture(JXB::Box::kPipelineFrames).value_or("");
}

void LoggerObjects::Echo(IPrinter* printer, std::int32_t priority, std::string_view tag,
                         const std::optional<std::string_view>& message,
                         const std::exception* failure, const FormatArgs& args) {
    // Checked first, so a dropped message costs no formatting and no stack capture. A priority
    // equal to the threshold passes.
    if (printer == nullptr || priority < printer->LoggableLevel()) return;
    std::optional<std::string> text;
    if (message) text = std::string(*message);
    // Formatted only when there are arguments, so braces in a plain message are left as they are.
    if (text && !args.empty()) text = FormatOrAppend(*text, args);
    // The failure goes on its own line after the message: "Load" with the failure "disk full"
    // gives two lines. Without a message the text starts with the line break.
    if (failure) {
        std::string withFailure = text.value_or("");
        withFailure.append("\n").append(failure->what());
        text = std::move(withFailure);
    }
    // The text is unset here only if the call gave neither a message nor a failure.
    const std::string& checked = Utils::CheckNotNull(text);
    StackTrace stack;
    // Captured now, on the calling thread, because a queued action no longer has the caller's
    // frames.
    if (printer->RequiredStacktrace()) stack = CaptureStackTrace();
    printer->Printf(priority, tag, checked, stack);
}

// ---- facade ----

void Log::EnsureStarted() {
    // The language runs this initialiser once, and other threads arriving meanwhile wait for it.
    // Nothing called inside may come back to EnsureStarted on the same thread, as re-entering a
    // static's initialisation is undefined.
    static const bool started = [] {
        Runtime::KinetRuntime::Install();
        Runtime::KinetRuntime::InjectCommandLineReceiver(std::make_shared<CommandReceiver>());
        return true;
    }();
    (void)started;
}

void Log::Write(std::int32_t priority, std::string_view tag, std::string_view message,
                const FormatArgs& args) {
    EnsureStarted();
    auto printer = LoggerObjects::Default();
    LoggerObjects::Echo(printer.get(), priority, tag, message, nullptr, args);
}

LogBuilder Log::Builder(std::shared_ptr<const AdapterFactory> factory) {
    EnsureStarted();
    return LogBuilder(std::move(factory));
}

void Log::SetDefaultLogLevel(std::int32_t priority) {
    // Started first here as in the other entry points, so the runtime is installed whichever of
    // them is called first.
    EnsureStarted();
    LoggerObjects::SetDefaultLogLevel(priority);
}

}  // namespace Terravel::IO
