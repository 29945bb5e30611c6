/*
 * Checks how command text switches the runtime environment or opens the log panel. Text enters
 * through ExecuteCommand, or through InvokeCmd, the entry point a native plugin calls from its own
 * thread and which answers 1 or 0. The resulting environment depends on both the sandbox flag and
 * the application identifier, so tests set the identifier before running a command. All this state
 * is process-wide, and the fixture resets it around each test.
 */
#include "framework/kinet_runtime.h"

#include <gtest/gtest.h>

#include "debugconsole/logcache/debug_hooks.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/native_plugins.h"
#include "kinet/thread.h"

using Runtime::Environment;
using Runtime::KinetRuntime;

namespace {

class KinetRuntimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        KinetRuntime::ResetForTests();
        Kinet::Native::ResetForTests();
        JXB::Box::DebugHooks::SetOpenLogPanel(nullptr);
        // Injected anew for each test, so the ThrowingReceiver of one test cannot stay in place
        // for the next.
        KinetRuntime::InjectCommandLineReceiver(std::make_shared<Terravel::IO::CommandReceiver>());
    }
    void TearDown() override {
        KinetRuntime::ResetForTests();
        Kinet::Native::ResetForTests();
        JXB::Box::DebugHooks::SetOpenLogPanel(nullptr);
        // The tests change the identifier, which would otherwise carry over into other suites.
        Kinet::Application::ResetProfile();
    }
};

TEST_F(KinetRuntimeTest, Commands) {
    struct Case {
        const char* name;
        const char* appId;
        bool sandboxBefore;
        std::string command;
        // The return value of ExecuteCommand. It says that the command was understood, not that
        // anything changed: "-mode p" in a debug package is handled, yet the sandbox stays on.
        bool handled;
        Environment after;
        bool warns;
    };
    // With the sandbox on, the environment is SandBox for any identifier; with it off, it is Debug
    // in a debug package and Production elsewhere. "-mode s" turns the sandbox on, "-mode d" turns
    // it off only in debug packages, and "-mode p" only outside them. A command must split into
    // exactly two words: "  -mode \t  s " does, "-mode s extra" does not.
    const Case cases[] = {
        {"blanks and tabs collapse", "com.example.test", false, "  -mode \t  s ", true,
         Environment::SandBox, false},
        {"double dash", "com.example.game", false, "--mode s", true, Environment::SandBox, false},
        {"capitals are not the switch", "com.example.test", false, "-MODE s", false,
         Environment::Debug, true},
        {"capital mode word", "com.example.test", false, "-mode S", true, Environment::Debug,
         false},
        {"d in a debug package", "com.example.test", true, "-mode d", true, Environment::Debug,
         false},
        {"d outside debug packages", "com.example.game", true, "-mode d", true,
         Environment::SandBox, false},
        {"p outside debug packages", "com.example.game", true, "-mode p", true,
         Environment::Production, false},
        {"p in a debug package", "x.DefaultCompany.y", true, "-mode p", true, Environment::SandBox,
         false},
        {"three words", "com.example.test", false, "-mode s extra", false, Environment::Debug,
         true},
        {"unknown command", "com.example.game", false, "-volume 3", false, Environment::Production,
         true},
        {"white space only", "com.example.game", false, " \t ", false, Environment::Production,
         true},
        {"virtualLog other value", "com.example.inner", false, "-virtualLog 0", true,
         Environment::Debug, false},
        {"virtualLog outside debug packages", "com.example.game", false, "-virtualLog 0", false,
         Environment::Production, true},
    };
    for (const auto& c : cases) {
        KinetRuntime::SetSandboxEnable(c.sandboxBefore);
        Kinet::Application::SetIdentifier(c.appId);
        // Opened after the starting state is set, so only lines from the command itself are seen.
        Kinet::ConsoleCapture capture;
        EXPECT_EQ(KinetRuntime::ExecuteCommand(c.command), c.handled) << c.name;
        EXPECT_EQ(KinetRuntime::Current(), c.after) << c.name;
        const bool warned = capture.Contains("Unrecognized command [");
        EXPECT_EQ(warned, c.warns) << c.name;
    }
}

TEST_F(KinetRuntimeTest, UnrecognizedCommandIsQuotedAsReceivedWithControlCharactersEscaped) {
    Kinet::ConsoleCapture capture;
    // The hex escape in the literal ends at "[", which is no hex digit, so the text holds one
    // escape byte followed by "[2J". The log shows that byte as \x1B and the newline as \n, and
    // both blanks survive because the raw text is quoted, not the split words.
    EXPECT_FALSE(KinetRuntime::ExecuteCommand(std::string_view("-MODE  s\n\x1b[2J")));
    auto entries = capture.Entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, Kinet::LogType::Warning);
    EXPECT_EQ(entries[0].condition, "Unrecognized command [-MODE  s\\n\\x1B[2J].");
}

TEST_F(KinetRuntimeTest, EmptyCommandIsAPlainLine) {
    Kinet::ConsoleCapture capture;
    // No text and empty text get an ordinary log line, whereas text made only of white space, as
    // in the table above, is warned about as unrecognized.
    EXPECT_FALSE(KinetRuntime::ExecuteCommand(std::nullopt));
    EXPECT_FALSE(KinetRuntime::ExecuteCommand(""));
    EXPECT_EQ(capture.Count("Command is empty."), 2u);
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Log), 2u);
}

TEST_F(KinetRuntimeTest, DebugPackages) {
    // The last part must be exactly "inner" or "test", case included, with a dot before it:
    // "com.ainner" and "com.a.Test" fail. "DefaultCompany" also counts in the middle, and an empty
    // identifier is a debug package.
    const std::pair<const char*, bool> table[] = {{"", true},
                                                  {"com.a.inner", true},
                                                  {"com.a.test", true},
                                                  {"x.DefaultCompany.y", true},
                                                  {"com.a.game", false},
                                                  {"com.a.testing", false},
                                                  {"com.ainner", false},
                                                  {"com.a.Test", false}};
    for (auto [id, debug] : table) EXPECT_EQ(KinetRuntime::IsDebugPackage(id), debug) << id;
}

TEST_F(KinetRuntimeTest, SandboxChangeRaisesOnlyOnChange) {
    Kinet::Application::SetIdentifier("com.example.game");
    std::vector<std::pair<Environment, Environment>> seen;
    auto token = KinetRuntime::OnChangedEvent().Subscribe(
        [&](Environment a, Environment b) { seen.emplace_back(a, b); });
    // The sandbox is already off after the reset, so this raises nothing. The next call raises
    // (Production, SandBox), and the repeat after it is silent.
    KinetRuntime::SetSandboxEnable(false);
    KinetRuntime::SetSandboxEnable(true);
    KinetRuntime::SetSandboxEnable(true);
    // The event outlives the test while the handler refers to the local vector. Unsubscribing
    // comes before the ASSERT, which would return early on failure.
    KinetRuntime::OnChangedEvent().Unsubscribe(token);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], std::make_pair(Environment::Production, Environment::SandBox));
}

TEST_F(KinetRuntimeTest, InstallRegistersOnceAndAMissingPluginIsOneWarning) {
    KinetRuntime::Install();
    KinetRuntime::Install();
    EXPECT_EQ(Kinet::Native::SetHandlesCallCount(), 1);
    Kinet::Application::SetIdentifier("com.example.game");
    EXPECT_EQ(Kinet::Native::DeliverCommandFromPluginThread("-mode s"), 1);
    EXPECT_EQ(KinetRuntime::Current(), Environment::SandBox);

    // Forgets the first installation; otherwise Install would have nothing to do and the missing
    // function would not be noticed.
    KinetRuntime::ResetForTests();
    Kinet::Native::SetFunctionAvailable("runtime", "SetHandles", false);
    Kinet::ConsoleCapture capture;
    KinetRuntime::Install();
    KinetRuntime::Install();
    EXPECT_EQ(capture.CountOf(Kinet::LogType::Warning), 1u);
    // A failed registration still counts as installed, which is why the second Install adds no
    // second warning.
    EXPECT_TRUE(KinetRuntime::IsInstalled());
}

TEST_F(KinetRuntimeTest, VirtualLogOpensThePanelOnTheMainThread) {
    Kinet::RecordMainThread();
    Kinet::Application::SetIdentifier("com.example.test");
    {
        Kinet::ConsoleCapture capture;
        // With no panel hook set, the command is refused even in a debug package.
        EXPECT_FALSE(KinetRuntime::ExecuteCommand("-virtualLog 1"));
        EXPECT_TRUE(capture.Contains("No debug console is present"));
    }
    int opened = 0;
    bool onMain = false;
    JXB::Box::DebugHooks::SetOpenLogPanel([&] {
        ++opened;
        onMain = Kinet::IsMainThread();
        return true;
    });
    Kinet::Native::SetHandles(&KinetRuntime::InvokeCmd);
    // The plugin gets 1 as soon as the request is queued, before the panel has been opened.
    EXPECT_EQ(Kinet::Native::DeliverCommandFromPluginThread("-virtualLog 1"), 1);
    EXPECT_EQ(opened, 0);  // posted, not run on the plugin's thread
    // Runs the queued request on this thread, the one recorded as main above.
    Kinet::MainThreadQueue::Instance().Drain();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(KinetRuntime::ExecuteCommand("-virtualLog 1"));  // inline on the main thread
    EXPECT_EQ(opened, 2);

    Kinet::Application::SetIdentifier("com.example.game");
    EXPECT_FALSE(KinetRuntime::ExecuteCommand("-virtualLog 1"));
    // Draining shows that the refused command queued nothing: opened stays at 2.
    Kinet::MainThreadQueue::Instance().Drain();
    EXPECT_EQ(opened, 2);
}

class ThrowingReceiver : public Runtime::ICommandLineReceiver {
public:
    bool OnReceiveCmd(const std::vector<std::string>&) override {
        throw std::runtime_error("receiver broke");
    }
};

TEST_F(KinetRuntimeTest, AFailingReceiverIsAnsweredZeroNotThrownIntoThePlugin) {
    KinetRuntime::InjectCommandLineReceiver(std::make_shared<ThrowingReceiver>());
    Kinet::ConsoleCapture capture;
    // "-other" is not one of the runtime's own commands, so it is passed to the receiver.
    // InvokeCmd is called from native code, which a C++ exception must not cross, so the failure
    // becomes the answer 0 and a console line.
    EXPECT_EQ(KinetRuntime::InvokeCmd("-other x"), 0);
    EXPECT_TRUE(capture.Contains("receiver broke"));
}

}  // namespace
