#include "kinet/java_interop.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "kinet/thread.h"

namespace Kinet::Java {
namespace {

struct Registry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<JavaClassDef>, std::less<>> classes;
    // The call log as a ring, entry i of `count` at (oldest + i) % capacity. Records are
    // overwritten in place, reusing their strings' and arguments' storage, so a call in a
    // long run allocates nothing for its record. Under `mutex`.
    std::vector<CallRecord> log;
    std::size_t oldest = 0;
    std::size_t count = 0;
    bool logging = true;

    void Append(std::string_view className, std::string_view method, const Args& args) {
        if (!logging) return;
        constexpr std::size_t capacity = Bridge::kCallLogCapacity;
        const std::size_t slot = (oldest + count) % capacity;
        if (count == capacity) {
            oldest = (oldest + 1) % capacity;
        } else {
            ++count;
        }
        if (slot == log.size()) {
            log.push_back({std::string(className), std::string(method), args});
            return;
        }
        CallRecord& record = log[slot];
        record.className.assign(className);
        record.method.assign(method);
        record.args = args;
    }

    void ClearLog() {
        oldest = 0;
        count = 0;
    }

    std::shared_ptr<JavaClassDef> Find(std::string_view className) const {
        auto it = classes.find(className);
        return it == classes.end() ? nullptr : it->second;
    }
};

Registry& registry() {
    static auto* r = new Registry();
    return *r;
}

thread_local bool t_onJavaThread = false;

// Waking a sleeping thread costs the waker a system call and, on a virtual machine, an
// interrupt to another processor: tens of microseconds. Java-side work comes in bursts
// (a load's callbacks), so both sides poll briefly before they sleep.
template <typename Ready>
bool PollFor(std::chrono::microseconds limit, const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#else
        std::this_thread::yield();
#endif
    }
    return true;
}
constexpr std::chrono::microseconds kJavaThreadPoll{200};
constexpr std::chrono::microseconds kCallerPoll{20};

// The Java side's thread: started on first use and kept for the process.
class JavaThread {
public:
    JavaThread() {
        std::thread([this] { Run(); }).detach();
    }

    // Returns whether the thread was asleep: it then takes tens of microseconds to wake,
    // longer than a caller's poll lasts.
    bool Post(std::function<void()> work) {
        bool asleep = false;
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(work));
            asleep = asleep_;
            // Counted last: the polling thread takes the lock as soon as it sees the count,
            // and would otherwise sleep on it while the job is queued, to be woken by a
            // system call at the unlock.
            pending_.fetch_add(1);
        }
        // A thread still polling takes the job without a signal: it looks at the queue under
        // the lock before it sleeps.
        if (asleep) cv_.notify_one();
        return asleep;
    }

    // Runs `work` on the calling thread as the Java thread when that thread has nothing to
    // do, and returns whether it did. Handing a job over and waiting for it costs more than
    // most jobs (the waiter spins or sleeps, and spins the longer while the machine keeps
    // the Java thread off its processor); the Java side still runs one job at a time, in
    // posting order: jobs posted meanwhile wait for this one.
    bool RunHereIfIdle(const std::function<void()>& work) {
        Kinet::ThreadIdentity java;
        {
            std::lock_guard lock(mutex_);
            if (!started_ || lent_ || pending_.load() != 0) return false;
            lent_.store(true);
            java = identity_;
        }
        {
            Kinet::AsThread as(java);
            t_onJavaThread = true;
            try {
                if (work) work();
            } catch (...) {
                // A Java-side failure ends that callback, as on the thread's own loop.
            }
            t_onJavaThread = false;
        }
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            lent_.store(false);
            wake = asleep_ && !queue_.empty();
        }
        if (wake) cv_.notify_one();
        return true;
    }

    // Jobs posted and not yet finished, the one a caller runs in its place included.
    std::size_t Pending() const { return pending_.load() + (lent_.load() ? 1 : 0); }

private:
    void Run() {
        t_onJavaThread = true;
        pthread_setname_np(pthread_self(), "Java-Thread");
        {
            std::lock_guard lock(mutex_);
            identity_ = Kinet::ThreadIdentity::Current();
            started_ = true;
        }
        for (;;) {
            std::function<void()> work;
            // Nothing runs here while it polls, so a job not yet finished is one not yet taken.
            PollFor(kJavaThreadPoll, [this] { return pending_.load(std::memory_order_acquire) > 0; });
            {
                std::unique_lock lock(mutex_);
                if (queue_.empty() || lent_) {
                    asleep_ = true;
                    cv_.wait(lock, [this] { return !queue_.empty() && !lent_; });
                    asleep_ = false;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            try {
                work();
            } catch (...) {
                // A Java-side failure ends that callback, not the thread.
            }
            pending_.fetch_sub(1);
        }
    }

    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> queue_;
    std::atomic<std::size_t> pending_{0};  // queued or running here
    std::atomic<bool> lent_{false};  // a caller runs a job in this thread's place; changed under mutex_
    bool asleep_ = false;  // the rest guarded by mutex_
    bool started_ = false;
    Kinet::ThreadIdentity identity_;
};

// A job's end, told to the thread waiting for it. The waiter polls the flag while the Java
// thread is awake; otherwise it sleeps on the condition at once, since the thread takes far
// longer to wake than a poll lasts (an atomic wait would first spin and yield, a system
// call each).
struct Completion {
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::condition_variable cv;
    bool sleeping = false;  // guarded by mutex

    // Runs in the job, which keeps the completion alive past it.
    void Set() {
        done.store(true, std::memory_order_release);
        bool wake = false;
        {
            std::lock_guard lock(mutex);
            wake = sleeping;
        }
        // Outside the lock, so the waiter does not wake only to wait for it.
        if (wake) cv.notify_one();
    }
    void Wait(bool poll) {
        if (poll && PollFor(kCallerPoll, [this] { return done.load(std::memory_order_acquire); })) return;
        std::unique_lock lock(mutex);
        sleeping = true;
        cv.wait(lock, [this] { return done.load(std::memory_order_acquire); });
        sleeping = false;
    }
};

JavaThread& javaThread() {
    static auto* t = new JavaThread();
    return *t;
}

std::shared_ptr<JavaClassDef> findClass(std::string_view className) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.Find(className);
}

// A call's record and its class's definition, under one lock.
std::shared_ptr<JavaClassDef> recordAndFind(std::string_view className, std::string_view method, const Args& args) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.Append(className, method, args);
    return r.Find(className);
}

const Method* findMethod(const std::vector<std::pair<std::string, Method>>& methods,
                         std::string_view name) {
    for (const auto& [n, m] : methods) {
        if (n == name) return &m;
    }
    return nullptr;
}

Value invoke(const Method& method, const Args& args) {
    try {
        return method(args);
    } catch (const JavaException&) {
        throw;
    } catch (const std::exception& e) {
        throw JavaException(std::string("java.lang.RuntimeException: ") + e.what());
    }
}

}  // namespace

JavaClassDef& JavaClassDef::Static(std::string name, Method method) {
    statics_.emplace_back(std::move(name), std::move(method));
    return *this;
}

JavaClassDef& JavaClassDef::Instance(std::string name, Method method) {
    instances_.emplace_back(std::move(name), std::move(method));
    return *this;
}

JavaClassDef& Bridge::Define(const std::string& className) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto def = std::make_shared<JavaClassDef>();
    r.classes[className] = def;
    return *def;
}

void Bridge::Remove(const std::string& className) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(className);
}

bool Bridge::Has(std::string_view className) { return findClass(className) != nullptr; }

void Bridge::Record(std::string_view className, std::string_view method, const Args& args) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.Append(className, method, args);
}

Value Bridge::CallStatic(std::string_view className, std::string_view method, const Args& args) {
    auto def = recordAndFind(className, method, args);
    if (!def) throw JavaException("java.lang.ClassNotFoundException: " + std::string(className));
    const Method* m = findMethod(def->statics_, method);
    if (!m) {
        throw JavaException("java.lang.NoSuchMethodError: no static method \"" +
                            std::string(method) + "\" in " + std::string(className));
    }
    return invoke(*m, args);
}

std::vector<CallRecord> Bridge::CallLog() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    std::vector<CallRecord> log;
    log.reserve(r.count);
    for (std::size_t i = 0; i < r.count; ++i) log.push_back(r.log[(r.oldest + i) % kCallLogCapacity]);
    return log;
}

void Bridge::ClearCallLog() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.ClearLog();
}

void Bridge::Reset() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.classes.clear();
    r.ClearLog();
    r.logging = true;
}

void Bridge::SetCallLogEnabled(bool enabled) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.logging = enabled;
}

void Bridge::RunOnJavaThread(std::function<void()> work) {
    if (work) javaThread().Post(std::move(work));
}

void Bridge::RunOnJavaThreadAndWait(std::function<void()> work) {
    if (t_onJavaThread) {
        if (work) work();
        return;
    }
    if (javaThread().RunHereIfIdle(work)) return;
    auto completion = std::make_shared<Completion>();
    const bool asleep = javaThread().Post([completion, work = std::move(work)] {
        struct Signal {
            Completion& completion;
            ~Signal() { completion.Set(); }
        } signal{*completion};
        if (work) work();
    });
    completion->Wait(!asleep);
}

void Bridge::WaitForJavaThread() {
    if (t_onJavaThread || javaThread().Pending() == 0) return;
    RunOnJavaThreadAndWait(nullptr);
}

bool Bridge::JavaThreadBusy() { return javaThread().Pending() > 0; }

bool Bridge::IsJavaThread() { return t_onJavaThread; }

JavaClass::JavaClass(std::string className) : name_(std::move(className)) {}

Value JavaClass::CallStatic(std::string_view method, const Args& args) const {
    return Bridge::CallStatic(name_, method, args);
}

JavaObject::JavaObject(std::string className) : className_(std::move(className)) {
    auto def = recordAndFind(className_, "<init>", {});
    if (!def) throw JavaException("java.lang.ClassNotFoundException: " + className_);
    methods_ = def->instances_;
}

Value JavaObject::Call(std::string_view method, const Args& args) const {
    Bridge::Record(className_, method, args);
    const Method* m = findMethod(methods_, method);
    if (!m) {
        throw JavaException("java.lang.NoSuchMethodError: no method \"" + std::string(method) +
                            "\" in " + className_);
    }
    return invoke(*m, args);
}

Value JavaProxy::Invoke(std::string_view method, const Args& args) {
    Bridge::Record(interfaceName_, method, args);
    return OnInvoke(method, args);
}

void JavaProxy::InvokeFromJava(std::shared_ptr<JavaProxy> proxy, std::string method, Args args) {
    if (!proxy) return;
    Bridge::RunOnJavaThread([proxy = std::move(proxy), method = std::move(method),
                             args = std::move(args)] { proxy->Invoke(method, args); });
}

}  // namespace Kinet::Java
