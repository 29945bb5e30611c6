// zorrin: boots the engine host with a device profile and runs the game.
//
// Exit status: 0 success; 1 the run failed; 2 bad command line or input; 3 start-up failed.
// Numeric options go through Zorrin::Cli::AddInteger / AddReal (tools/cli/options.h), which refuse
// a value outside the option's range, naming the option and the range.
#include <CLI/CLI.hpp>
#include <csignal>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>

#include "framework/kinet_runtime.h"
#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/host.h"
#include "kinet/native_plugins.h"
#include "startup.h"
#include "tools/cli/options.h"

namespace {

void OnSignal(int) { Kinet::Application::Quit(); }

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Zorrin, a casual 3D tile puzzle game"};
    bool headless = false;
    int frames = -1;
    double dt = 0.0;
    std::string dataDir;
    std::string profile;
    std::string appId;
    bool traceHooks = false;
    std::string command;
    bool androidLog = false;
    app.add_flag("--headless", headless, "Run without a window");
    Zorrin::Cli::AddInteger(&app, "--frames", frames, 0, std::numeric_limits<int>::max(),
                            "Run this many frames, then quit (without it: until interrupted)");
    Zorrin::Cli::AddReal(&app, "--dt", dt, {0, 60, true}, "Fixed step in seconds on the virtual clock");
    app.add_option("--data-dir", dataDir, "Persistent data folder");
    app.add_option("--profile", profile, "Device profile (JSON file)")->check(CLI::ExistingFile);
    app.add_option("--app-id", appId, "Application identifier");
    app.add_flag("--trace-hooks", traceHooks, "Print each load-time hook as it runs");
    app.add_option("--cmd", command,
                   "After boot, deliver TEXT as a host command from the runtime plugin's thread");
    app.add_flag("--android-log", androidLog, "Echo the Android log to stderr");
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "zorrin")) return *status;

    using Kinet::Application;
    try {
        if (!profile.empty()) Application::LoadProfile(profile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }
    if (!appId.empty()) Application::SetIdentifier(appId);
    if (!dataDir.empty()) Application::SetPersistentDataPath(dataDir);
    if (!headless) std::puts("zorrin: no window yet; running headless.");
    Kinet::Native::SetAndroidLogEcho(androidLog);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    try {
        for (const auto& registration : Zorrin::StartupRegistrations()) registration.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: start-up failed: %s\n", e.what());
        return Zorrin::Cli::kExitStartupFailed;
    }

    Kinet::HostOptions options;
    if (dt > 0.0) {
        options.clock = Kinet::ClockMode::Virtual;
        options.fixedDeltaTime = dt;
    } else {
        options.clock = Kinet::ClockMode::Real;
    }
    if (traceHooks) {
        options.onHook = [](Kinet::LoadHook hook) {
            std::printf("hook: %s\n", Kinet::LoadHookName(hook));
            std::fflush(stdout);
        };
    }
    try {
        Kinet::Host::Boot(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: start-up failed: %s\n", e.what());
        return Zorrin::Cli::kExitStartupFailed;
    }
    if (app.count("--cmd") > 0) {
        // The plugin calls in on a thread of its own, as on the device.
        const int handled = Kinet::Native::DeliverCommandFromPluginThread(command);
        std::printf("command: handled=%d environment=%s\n", handled,
                    Runtime::ToString(Runtime::KinetRuntime::Current()));
        std::fflush(stdout);
    }
    if (dt > 0.0 && frames >= 0) {
        // A fixed step runs as fast as it can.
        Kinet::Host::RunFrames(frames);
    } else {
        Kinet::Host::Run(frames);
    }
    Kinet::Host::Shutdown();
    return Zorrin::Cli::kExitOk;
}
