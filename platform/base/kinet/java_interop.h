#pragma once
// Stand-in for the engine's Android Java interop bridge: a registry of named Java
// classes with static methods and object factories, objects with instance methods,
// and callback proxies that the "Java side" invokes from a thread of its own.
// Every call is recorded in a call log, unless it is turned off, so that tests can see
// what reached Java.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Kinet::Java {

class JavaProxy;

// A Java value crossing the bridge. monostate is Java's void/null; a proxy is a program
// object handed to Java as an implementation of a Java interface.
using Value = std::variant<std::monostate, bool, std::int32_t, std::int64_t, double, std::string,
                           std::shared_ptr<JavaProxy>>;
using Args = std::vector<Value>;
using Method = std::function<Value(const Args&)>;

// A failure on the Java side (missing class or method, or a Java exception).
class JavaException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct CallRecord {
    std::string className;  // for proxies: the interface name
    std::string method;
    Args args;
    bool operator==(const CallRecord&) const = default;
};

class JavaObject;

// The Java side's definition of one class.
class JavaClassDef {
public:
    JavaClassDef& Static(std::string name, Method method);
    // Instance methods given to every object made with `new`.
    JavaClassDef& Instance(std::string name, Method method);

private:
    friend class Bridge;
    friend class JavaObject;
    std::vector<std::pair<std::string, Method>> statics_;
    std::vector<std::pair<std::string, Method>> instances_;
};

// The registry behind the stand-in. Thread-safe.
class Bridge {
public:
    // Defines (or replaces) a Java class.
    static JavaClassDef& Define(const std::string& className);
    static void Remove(const std::string& className);
    static bool Has(std::string_view className);

    // Throws JavaException when the class or method is missing, or when the method throws.
    static Value CallStatic(std::string_view className, std::string_view method, const Args& args);

    // The most recent calls, oldest first: at most kCallLogCapacity are kept.
    static constexpr std::size_t kCallLogCapacity = 10000;
    static std::vector<CallRecord> CallLog();
    static void ClearCallLog();
    // Whether calls are recorded (on until turned off; a benchmark turns it off, as no real
    // bridge keeps such a log).
    static void SetCallLogEnabled(bool enabled);
    // Forgets every class and the call log, and records calls again (tests).
    static void Reset();

    // Runs `work` on the Java side's own thread ("Java-Thread"), in posting order.
    static void RunOnJavaThread(std::function<void()> work);
    // Runs `work` there after everything posted before it and blocks until it has run (at
    // once when called on the Java thread). When that thread has nothing to do, the caller
    // runs `work` itself as the Java thread (`Kinet::AsThread`; `IsJavaThread` is true), and
    // jobs posted meanwhile wait for it.
    static void RunOnJavaThreadAndWait(std::function<void()> work);
    // Blocks until everything posted to the Java thread so far has run.
    static void WaitForJavaThread();
    // Whether a job posted there has not finished yet (a moment's answer).
    static bool JavaThreadBusy();
    static bool IsJavaThread();

    static void Record(std::string_view className, std::string_view method, const Args& args);
};

// A handle on a Java class for static calls (AndroidJavaClass).
class JavaClass {
public:
    explicit JavaClass(std::string className);
    const std::string& Name() const { return name_; }
    Value CallStatic(std::string_view method, const Args& args = {}) const;
    template <typename R>
    R CallStatic(std::string_view method, const Args& args = {}) const {
        return As<R>(CallStatic(method, args), method);
    }

    template <typename R>
    static R As(const Value& v, std::string_view method) {
        if (const R* r = std::get_if<R>(&v)) return *r;
        throw JavaException("java.lang.ClassCastException: unexpected result of " +
                            std::string(method));
    }

private:
    std::string name_;
};

// A Java object made from a defined class (AndroidJavaObject).
class JavaObject {
public:
    // Throws JavaException when the class is missing.
    explicit JavaObject(std::string className);
    Value Call(std::string_view method, const Args& args = {}) const;

private:
    std::string className_;
    std::vector<std::pair<std::string, Method>> methods_;
};

// A program object implementing a Java interface (AndroidJavaProxy). The Java side
// calls it through Invoke, normally from the Java thread.
class JavaProxy : public std::enable_shared_from_this<JavaProxy> {
public:
    explicit JavaProxy(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
    virtual ~JavaProxy() = default;
    const std::string& InterfaceName() const { return interfaceName_; }

    // Called by the Java side; records the call, then dispatches to OnInvoke.
    Value Invoke(std::string_view method, const Args& args);
    // Queues Invoke on the Java thread, as a Java callback would arrive.
    static void InvokeFromJava(std::shared_ptr<JavaProxy> proxy, std::string method, Args args);

protected:
    // Throws JavaException for a method the interface does not have.
    virtual Value OnInvoke(std::string_view method, const Args& args) = 0;

private:
    std::string interfaceName_;
};

}  // namespace Kinet::Java
