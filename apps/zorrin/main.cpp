// zorrin: boots the engine host with a device profile and runs the game.
//
// Exit status: 0 success; 1 the run failed; 2 bad command line or input; 3 start-up failed.
// Numeric options go through Zorrin::Cli::AddInteger / AddReal (tools/cli/options.h), which refuse
// a value outside the option's range, naming the option and the range.
#include <CLI/CLI.hpp>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cctype>
#include <cstdio>
#include <exception>
#include <limits>
#include <string>
#include <vector>
#include <algorithm>

#include "analytics/core/storage.h"
#include "framework/kinet_runtime.h"
#include "arbiton_mediation.h"
#include "game/app/ad_mediation.h"
#include "game/app/audio_manager.h"
#include "game/app/data_manager.h"
#include "game/app/effect_manager.h"
#include "game/app/game_app.h"
#include "game/app/player_data_lines.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/localization/generated/language_runtime.h"
#include "game/ui/localization/locale_components.h"
#include "game/ui/story/story_scenes.h"
#include "game/ui/windows/level_glue.h"
#include "game/ui/windows/boot_scene.h"
#include "game/play/board_driver.h"
#include "game/play/game_app_port.h"
#include "game/play/level_autoplay.h"
#include "kinet/application.h"
#include "kinet/audio.h"
#include "kinet/console.h"
#include "kinet/graphics.h"
#include "kinet/virtual_camera.h"
#include "kinet/host.h"
#include "kinet/threads.h"
#include "kinet/ui.h"
#include "kinet/native_plugins.h"
#include "kinet/prefab.h"
#include "kinet/random.h"
#include "kinet/script.h"
#include "kinet/scripted_input.h"
#include "kinet/sdk/firebase.h"
#include "kinet/sdk/java_side.h"
#include "kinet/sdk/journal.h"
#include "kinet/sdk/sim_config.h"
#include "kinet/time.h"
#include "kinet/trace.h"
#include "kinet/window.h"
#include "startup.h"
#ifdef ZORRIN_DEBUG_CONSOLE
#include "console_commands.h"
#endif
#include "tools/cli/options.h"

namespace {

// Only asks for a quit. The frame loops in main notice the request and the run then ends along its
// usual path, with files flushed and the exit status worked out.
void OnSignal(int) { Kinet::Application::Quit(); }

}  // namespace

// Runs in fixed stages: parse and check the options, choose the ad backend, register types and
// verbs, check the script, open window, graphics and audio, boot, run, tear down. What can be
// refused is mostly refused before boot, where a plain return is enough. Once Host::Boot has
// succeeded, each way out has to call Host::Shutdown first.
int main(int argc, char** argv) {
    CLI::App app{"Zorrin, a casual 3D tile puzzle game"};
    bool headless = false;
    // Below zero means that the option was not given, as the parser accepts 0 and up. The sound
    // check and the choice of the run loop both depend on this.
    int frames = -1;
    // Zero stands for "not given": a windowed run then follows the real clock, and a headless one
    // gets a fixed step further down.
    double dt = 0.0;
    std::string dataDir;
    std::string profile;
    std::string appId;
    bool traceHooks = false;
    std::string command;
    bool androidLog = false;
    std::string scriptFile;
    bool traceInput = false;
    bool traceAudioSources = false;
    bool traceTime = false;
    bool traceAudio = false;
    bool traceHaptics = false;
    bool traceBi = false;
    bool traceTopics = false;
    bool traceAds = false;
    std::string ads = "simulated";
    std::string adScenario = ZORRIN_DEFAULT_AD_SCENARIO;
    bool traceUi = false;
    bool traceGuides = false;
    bool traceWeb = false;
    std::string language;
    std::string pushId;
    std::string soundCheck;
    double windowScale = 0.0;
    bool dumpHierarchy = false;
    bool playerData = false;
    std::string sdkSim;
    std::string utcStart;
    std::uint64_t seed = 0;
    std::string boardCheck;
    std::string screenshot;
    bool render = false;
    bool renderInfo = false;
    std::string autoplay;
    std::string strategy = "free";
    bool revive = false;
    bool endless = false;
    int autoplayFloors = 0;
    bool noReward = false;
    bool home = false;
    bool traceConsole = false;
    bool traceStartup = false;
    std::string debugConsole;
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
    app.add_option("--script", scriptFile, "Run the commands of a script (input, pause, quit, ...)");
    app.add_flag("--trace-input", traceInput, "Print each touch of each frame");
    app.add_flag("--trace-audio-sources", traceAudioSources, "Print each audio source's play and stop");
    app.add_flag("--trace-audio", traceAudio, "Print each sound played, ended and cut, and the music");
    app.add_flag("--trace-haptics", traceHaptics, "Print each haptic pulse passed on and each cancel");
    app.add_flag("--trace-bi", traceBi, "Print each analytics event the game hands over, with its parameters");
    app.add_flag("--trace-topics", traceTopics, "Print each push-topic request the game makes");
    app.add_flag("--trace-ads", traceAds, "Print each ad request and result and each banner show and hide");
    app.add_option("--ads", ads,
                   "Ad backend: simulated (default), mediation (the mediation library over a scenario) or none "
                   "(a device without consent for ads)");
    // ExistingFile looks only at a value given on the command line, not at the built-in default.
    // CheckScenario reads whichever path is in force, so the default is covered there.
    app.add_option("--ad-scenario", adScenario, "With --ads mediation: the simulated plugin's scenario (JSON file)")
        ->check(CLI::ExistingFile);
    app.add_flag("--trace-guides", traceGuides, "Print each tutorial step started and finished");
    app.add_flag("--trace-ui", traceUi, "Print each window opened, shown, hidden and closed, and each toast");
    app.add_flag("--trace-web", traceWeb, "Print the web view's and the privacy panel's lines (web:, panel:)");
    // A check returns an empty string to accept the value and the error text to refuse it. The
    // checks for --push-id and --launch-url work the same way.
    app.add_option("--language", language, "Start in this language (a LocaleLanguage name: English, Arabic, ...)")
        ->check([](const std::string& name) {
            return GameApp::ParseLanguage(name) ? std::string()
                                                      : "\"" + name + "\" is not a language name";
        });
    app.add_option("--push-id", pushId, "A push notification with this id opened the app")
        ->check([](const std::string& id) {
            return id.find_first_not_of(" \t") == std::string::npos ? std::string("must not be empty or blank")
                                                                     : std::string();
        });
    app.add_option("--sound-check", soundCheck,
                   "Play the named sounds (comma-separated) in one frame, then quit when none plays");
    app.add_flag("--trace-time", traceTime, "Put the clock's seconds before each traced line");
    app.add_option("--window-scale", windowScale, "Window pixels per screen pixel (default: fit the desktop)")
        ->check(CLI::PositiveNumber);
    app.add_flag("--dump-hierarchy", dumpHierarchy, "After the last frame, print one line per object");
    app.add_flag("--player-data", playerData, "Load the player records, print each as JSON, then exit");
    app.add_option("--sdk-sim", sdkSim, "Simulated SDKs and Java side (JSON file)")->check(CLI::ExistingFile);
    std::string launchUrl;
    app.add_option("--launch-url", launchUrl, "The address the app was launched with (a deep link)")
        ->check([](const std::string& url) {
            const auto colon = url.find(':');
            const bool schemed = colon != std::string::npos && colon > 0 && std::isalpha(static_cast<unsigned char>(url[0])) &&
                                 url.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
            return schemed ? std::string() : std::string("must be an address with a scheme, such as debug-bridge://open?log=1");
        });
    app.add_option("--utc-start", utcStart, "UTC time at boot: ISO-8601 or epoch milliseconds");
    Zorrin::Cli::AddInteger(&app, "--seed", seed, std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max(),
                            "Seed of the shared random source");
    app.add_option("--board-check", boardCheck,
                   "Play every shipped board (all, classic, story or level ids) through the tap rule against the "
                   "block-grid analysis, print the totals, then exit");
    app.add_option("--screenshot", screenshot, "After the last frame, write the frame as a PNG");
    app.add_flag("--render", render, "Headless: draw every frame (default: only frames a screenshot takes)");
    app.add_flag("--render-info", renderInfo, "Print the renderer, GL version and frame size");
    app.add_option("--autoplay", autoplay,
                   "Play levels by scripted taps (N classic levels from the first, story, classic:ID or story:ID), "
                   "print each result and the totals; exit 0 only when every level was won");
    app.add_option("--strategy", strategy, "Autoplay taps: free (tiles that fly out, default) or blocked");
    app.add_flag("--revive", revive, "Autoplay: revive once after a level's first failure");
    app.add_flag("--endless", endless, "Enter the endless mode (with --autoplay-floors, play it)");
    Zorrin::Cli::AddInteger(&app, "--autoplay-floors", autoplayFloors, 0, 100000,
                            "Endless: play until this many floors are complete, taking each floor reward");
    app.add_flag("--no-reward", noReward, "Endless autoplay: stop at the last floor's reward window, leaving it pending");
    app.add_flag("--home", home, "Start on the home screen (its windows and tutorial chain), then exit");
    app.add_flag("--trace-console", traceConsole, "Print the debug console's lines (console:)");
    app.add_flag("--trace-startup", traceStartup, "Print the start-up's steps, first scene and failure (startup:)");
    // The value is optional, so a bare --debug-console is valid and leaves the string empty. Later
    // tests therefore ask count() whether the option was given.
    app.add_option("--debug-console", debugConsole,
                   "Open the debug console's floating button once the first scene is up (debug packages only)")
        ->expected(0, 1);
    // A status that is present ends the process with that code. Without one the variables above
    // hold their final values and the run goes on.
    if (const auto status = Zorrin::Cli::Parse(app, argc, argv, "zorrin")) return *status;
    // The parser checks each option alone; rules between options follow here. The floors are
    // tested with count() because 0 is both the default and a value the user may give, and
    // "--autoplay-floors 0" without --endless is refused too.
    if ((app.count("--autoplay-floors") > 0 || noReward) && !endless) {
        std::fprintf(stderr, "zorrin: --autoplay-floors and --no-reward need --endless\n");
        return Zorrin::Cli::kExitBadInput;
    }
    // These modes each decide when the run ends, and the end test further down asks the endless
    // mode first, so a combined run would ignore the others' condition.
    if (endless && (app.count("--autoplay") > 0 || home)) {
        std::fprintf(stderr, "zorrin: --endless goes with neither --autoplay nor --home\n");
        return Zorrin::Cli::kExitBadInput;
    }
    if (strategy != "free" && strategy != "blocked") {
        std::fprintf(stderr, "zorrin: --strategy: \"%s\" is neither free nor blocked\n", strategy.c_str());
        return Zorrin::Cli::kExitBadInput;
    }
    // Only the characters are checked at this point: "12,40" passes whether or not such boards
    // exist. An error thrown while the boards run is reported later with the same exit status.
    if (app.count("--board-check") > 0 && boardCheck != "all" && boardCheck != "classic" && boardCheck != "story" &&
        (boardCheck.empty() || boardCheck.find_first_not_of("0123456789,") != std::string::npos)) {
        std::fprintf(stderr, "zorrin: --board-check: \"%s\" is neither all, classic, story nor a list of level ids\n",
                     boardCheck.c_str());
        return Zorrin::Cli::kExitBadInput;
    }

    if (app.count("--debug-console") > 0 && !debugConsole.empty()) {
        // The legacy console is not part of this build.
        std::fprintf(stderr, "zorrin: --debug-console: \"%s\" is not a console of this build\n", debugConsole.c_str());
        return Zorrin::Cli::kExitBadInput;
    }
#ifndef ZORRIN_DEBUG_CONSOLE
    if (app.count("--debug-console") > 0) {
        std::fprintf(stderr, "zorrin: --debug-console: this build has no debug console\n");
        return Zorrin::Cli::kExitBadInput;
    }
#endif
    if (ads != "simulated" && ads != "none" && ads != "mediation") {
        std::fprintf(stderr, "zorrin: --ads: \"%s\" is neither simulated, mediation nor none\n", ads.c_str());
        return Zorrin::Cli::kExitBadInput;
    }
    // One backend is installed on each of the three paths, and before boot, so the game's first ad
    // call already finds it.
    if (ads == "none") {
        AdMediation::Install(std::make_shared<UnstartedMediation>());
    } else if (ads == "mediation") {
        auto backend = std::make_shared<Zorrin::ArbitonMediation>(adScenario);
        try {
            backend->CheckScenario();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zorrin: --ad-scenario: %s\n", e.what());
            return Zorrin::Cli::kExitBadInput;
        }
        AdMediation::Install(backend);
        // Its `ad` verb reaches the simulated plugin; registered before the default backend's.
        Zorrin::ArbitonMediation::RegisterScriptCommands();
        Zorrin::ArbitonMediation::InstallRevenueSource();
    } else {
        AdMediation::Install(std::make_shared<SimulatedMediation>());
    }

    using Kinet::Application;
    // The profile is loaded before --app-id, --launch-url and --data-dir are applied, so that
    // those options have the last word over anything it sets for the same values.
    try {
        if (!profile.empty()) Application::LoadProfile(profile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }
    Kinet::HostOptions options;
    try {
        if (!sdkSim.empty()) Kinet::Sdk::SimConfig::Install(Kinet::Sdk::SimConfig::Load(sdkSim));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: --sdk-sim: %s\n", e.what());
        return Zorrin::Cli::kExitBadInput;
    }
    if (!utcStart.empty()) {
        // The test below asks whether there is a value, not whether it is nonzero, so an instant
        // of 0 milliseconds, the epoch itself, would be kept.
        options.utcStartMs = Kinet::Time::ParseUtcInstant(utcStart);
        if (!options.utcStartMs) {
            std::fprintf(stderr, "zorrin: --utc-start: \"%s\" is neither ISO-8601 nor epoch milliseconds\n",
                         utcStart.c_str());
            return Zorrin::Cli::kExitBadInput;
        }
    }
    // Zero is a valid seed as well as the variable's default, so only count() can tell "--seed 0"
    // from no seed. Without the option the random source is left as it is.
    if (app.count("--seed") > 0) Kinet::Random::InitState(seed);
    if (!appId.empty()) Application::SetIdentifier(appId);
    if (!launchUrl.empty()) Application::SetAbsoluteURL(launchUrl);
    // Must come before the journal is opened, as that call reads the persistent path.
    if (!dataDir.empty()) Application::SetPersistentDataPath(dataDir);
    Kinet::Native::SetAndroidLogEcho(androidLog);
    // The channels are set before boot so that the load hooks and start-up steps are already
    // traced. Some flags open two channels: --trace-ads opens "ad" and "mediation", --trace-ui
    // "ui" and "toast", --trace-web "web" and "panel".
    Kinet::Trace::Enable("hook", traceHooks);
    Kinet::Trace::Enable("touch", traceInput);
    Kinet::Trace::Enable("audiosrc", traceAudioSources);
    Kinet::Trace::Enable("audio", traceAudio);
    Kinet::Trace::Enable("haptic", traceHaptics);
    Kinet::Trace::Enable("bi", traceBi);
    Kinet::Trace::Enable("topic", traceTopics);
    Kinet::Trace::Enable("ad", traceAds);
    Kinet::Trace::Enable("mediation", traceAds);
    Kinet::Trace::Enable("ui", traceUi);
    Kinet::Trace::Enable("guide", traceGuides);
    Kinet::Trace::Enable("toast", traceUi);
    Kinet::Trace::Enable("web", traceWeb);
    Kinet::Trace::Enable("panel", traceWeb);
    Kinet::Trace::Enable("console", traceConsole);
    Kinet::Trace::Enable("startup", traceStartup);
    if (!pushId.empty()) Kinet::Sdk::SetLaunchRemoteNotificationId(pushId);
    Kinet::Trace::SetTimeStamps(traceTime);

    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);

    Kinet::RegisterSceneTypes();
    Kinet::RegisterRenderTypes();
    Kinet::RegisterUiTypes();
    AudioManager::RegisterTypes();
    EffectManager::RegisterTypes();
    Languages::Generated::RegisterLanguageRuntime();
    Languages::Library::RegisterLocaleComponents();
    // Registrations run in the order of the list. The first one to throw ends the process with the
    // start-up status, and those after it don't run.
    try {
        for (const auto& registration : Zorrin::StartupRegistrations()) registration.run();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: start-up failed: %s\n", e.what());
        return Zorrin::Cli::kExitStartupFailed;
    }

    // Every library's script commands are registered by now, so the whole script is checked
    // before boot.
    BoardDriver::RegisterScriptCommands();
    LevelAutoplay::RegisterScriptCommands();
    SimulatedMediation::RegisterScriptCommands();
    Kinet::ScriptedInput::RegisterCommands();
    UIManager::RegisterScriptCommands();
    StoryScenes::RegisterScriptCommands();
#ifdef ZORRIN_DEBUG_CONSOLE
    Zorrin::Console::RegisterScriptCommands();
#endif
    // Stays empty without --script, so the scans of its lines below find nothing and no separate
    // test for a missing script is needed.
    Kinet::Script script;
    if (!scriptFile.empty()) {
        try {
            script = Kinet::Script::Load(scriptFile);
        } catch (const Kinet::ScriptError& e) {
            std::fprintf(stderr, "script: %s\n", e.what());
            return Zorrin::Cli::kExitBadInput;
        }
    }
    // The game's runs start through the application root in the boot scene (home, endless and a
    // script's goto enter their scene once its first scene is up); the tool runs (player data,
    // board check, sound check) and a script that only builds bare boards start only the
    // services they use.
    bool scriptPlays = false;
    bool scriptBoards = false;
    // The whole script is scanned ahead of time, because the services to start must be chosen
    // before boot while the commands run only after it.
    for (const auto& line : script.Lines()) {
        scriptPlays = scriptPlays || line.command == "goto";
        scriptBoards = scriptBoards || line.command == "board";
    }
    const bool levelRun = app.count("--autoplay") > 0;
    const bool endlessRun = endless;
    // Without a script both flags are false and the game's root is used. A script with "board" but
    // no "goto" leaves it out, and one with both uses it. The three tool runs leave it out
    // whatever the script says.
    const bool throughGameApp = !playerData && app.count("--board-check") == 0 && soundCheck.empty() &&
                                (scriptPlays || !scriptBoards);
    if (throughGameApp) {
        // Only runs through the game's root take up --language; the tool runs leave it unused.
        GameApp::SetLanguageOverride(GameApp::ParseLanguage(language));
        BootScene::Register();
        GameAppPort::Install();
        StoryScenes::Install();
    }
    // Open is called for headless runs too, so that graphics, audio and the teardown at the end
    // follow one path for both kinds of run.
    Kinet::WindowOptions windowOptions;
    windowOptions.headless = headless;
    windowOptions.scale = windowScale;
    if (std::string error; !Kinet::Window::Open(windowOptions, &error)) {
        std::fprintf(stderr, "zorrin: cannot open the window: %s; pass --headless to run without one\n",
                     error.c_str());
        return Zorrin::Cli::kExitStartupFailed;
    }
    Kinet::Graphics::Install();
    if (headless) {
        // A script may ask for a screenshot in any of its lines, so all are searched. --render
        // draws each frame, a wanted screenshot draws on demand, and with neither nothing is
        // drawn. A windowed run keeps the mode it has.
        bool scriptShoots = false;
        for (const auto& line : script.Lines()) scriptShoots = scriptShoots || line.command == "screenshot";
        Kinet::Graphics::SetDrawing(render ? Kinet::DrawMode::EveryFrame
                                    : (!screenshot.empty() || scriptShoots) ? Kinet::DrawMode::OnDemand
                                                                            : Kinet::DrawMode::Off);
    }
    if (renderInfo) {
        std::string error;
        // The renderer has to be up before its details can be read, so this forces it even in a
        // headless run whose drawing is off. The line is flushed because the run that follows may
        // be long.
        if (!Kinet::Graphics::EnsureReady(&error)) {
            std::fprintf(stderr, "zorrin: --render-info: %s\n", error.c_str());
            return Zorrin::Cli::kExitStartupFailed;
        }
        const auto& info = Kinet::Graphics::Info();
        std::printf("render: renderer=%s gl=%d.%d size=%dx%d offscreen=%d\n", info.renderer.c_str(),
                    info.major, info.minor, Application::screenWidth(), Application::screenHeight(),
                    info.offscreen ? 1 : 0);
        std::fflush(stdout);
    }
    Kinet::AudioOptions audioOptions;
    audioOptions.headless = headless;
    Kinet::Audio::Open(audioOptions);

    // The journal opens before boot so that events sent during boot can reach it. Its start time
    // is the --utc-start instant when there is one, so that repeated runs agree, and otherwise the
    // system clock in milliseconds.
    if (Kinet::Sdk::SimConfig::Current().journal.enabled) {
        const auto runMs = options.utcStartMs ? *options.utcStartMs
                                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::system_clock::now().time_since_epoch())
                                                    .count();
        Kinet::Sdk::Journal::Open(Application::PersistentDataPath(), runMs);
    }
    // Headless runs are reproducible: without --dt they step the virtual clock at 60 frames a second.
    if (headless && dt <= 0.0) dt = 1.0 / 60.0;
    // On the virtual clock a frame advances time by dt however long it really takes: at 1/60, 600
    // frames are 10 seconds of game time. A windowed run without --dt takes the real clock.
    if (dt > 0.0) {
        options.clock = Kinet::ClockMode::Virtual;
        options.fixedDeltaTime = dt;
    } else {
        options.clock = Kinet::ClockMode::Real;
    }
    options.onHook = [](Kinet::LoadHook hook) { Kinet::Trace::Line("hook", Kinet::LoadHookName(hook)); };
    try {
        Kinet::Host::Boot(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zorrin: start-up failed: %s\n", e.what());
        return Zorrin::Cli::kExitStartupFailed;
    }
    // This run needs only the booted host. It prints the records and leaves before any game scene,
    // window or script is started.
    if (playerData) {
        for (const std::string& line : PlayerDataLines()) std::puts(line.c_str());
        std::fflush(stdout);
        // Background writes the last frames started land before the host drains its posts.
        Kinet::WorkerPool::WaitIdle();
        Kinet::Host::Shutdown();
        Kinet::Sdk::Journal::Close();
        return Zorrin::Cli::kExitOk;
    }
    if (app.count("--board-check") > 0) {
        // The game's root is left out of this run, so the services that the taps use have to be
        // started here.
        BoardDriver::StartServices();
        int status = Zorrin::Cli::kExitOk;
        try {
            const BoardCheckResult result = RunBoardCheck(boardCheck);
            for (const auto& line : result.lines) Kinet::Trace::Print("board-check", line);
            Kinet::Trace::Print("board-check", result.Summary());
            // One disagreement with the analysis or one board left uncleared fails the run: 299
            // cleared out of 300 is a failure. A thrown error counts as bad input instead.
            if (result.mismatches > 0 || result.cleared != result.boards) status = Zorrin::Cli::kExitFailed;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zorrin: --board-check: %s\n", e.what());
            status = Zorrin::Cli::kExitBadInput;
        }
        // The taps' events reach the analytics package and the journal before the end.
        Kinet::Host::RunUntilSettled([] { return false; }, 10);
        // The host stops first, then storage is flushed, so that what the shutdown still writes
        // reaches the disk. The journal closes last, as the steps before it may add to it. The end
        // of main keeps the same order.
        Kinet::Host::Shutdown();
        Kordane::Core::Model::detail::StorageFile::FlushAll();
        Kinet::Sdk::Journal::Close();
        return status;
    }
    // A failed start-up ends the run (exit status 3).
    if (throughGameApp)
        Kinet::Host::AddFrameCallback(Kinet::FramePhase::LateUpdate, [] {
            // The root may not exist yet in the first frames, hence the null test. Quitting only
            // ends the frame loop; the failure is read again after it to choose the exit status.
            if (GameApp* root = GameApp::Instance(); root && root->Failed()) Kinet::Application::Quit();
        });
    // The command line says "no reward" while the options say whether to take it, so the flag is
    // inverted.
    if (endlessRun) EndlessAutoplay::Start({autoplayFloors, !noReward});
    if (home) LevelScenes::StartHome();
    // The level windows are real windows in every run that plays, and the home window with the
    // windows behind it in home runs and in runs the game app starts.
    if (scriptPlays || levelRun || endlessRun || home || throughGameApp) {
        InstallManagedLevelWindows();
        StoryScenes::Install();
    }
    if (levelRun) {
        AutoplayOptions options;
        try {
            options.levels = LevelAutoplay::ParseLevels(autoplay);
            // The tables load in the application root's start-up: the levels are read then.
            options.which = autoplay;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "zorrin: --autoplay: %s\n", e.what());
            // The host is already running here, so this bad-input exit has to stop it, unlike the
            // ones before boot.
            Kinet::Host::Shutdown();
            return Zorrin::Cli::kExitBadInput;
        }
        options.blocked = strategy == "blocked";
        options.revive = revive;
        // With a script, the windows after the last level stay open for the script to answer. The
        // end test below matches this by waiting for the script to finish as well.
        options.leaveWindows = !scriptFile.empty();
        LevelAutoplay::Start(std::move(options));
    }
#ifdef ZORRIN_DEBUG_CONSOLE
    Zorrin::Console::InstallHotKey(app.count("--debug-console") > 0);
#endif
    // Kept until the end of main because the runner is asked whether it finished and whether it
    // failed. Starting it moves the script away, so `script` must not be read after this.
    std::shared_ptr<Kinet::ScriptRunner> runner;
    if (!scriptFile.empty()) runner = Kinet::ScriptRunner::Start(std::move(script));
    // count() is tested and not the text, so an empty command is delivered too. A command that
    // isn't handled is only printed and doesn't change the exit status.
    if (app.count("--cmd") > 0) {
        // The plugin calls in on a thread of its own, as on the device.
        const int handled = Kinet::Native::DeliverCommandFromPluginThread(command);
        std::printf("command: handled=%d environment=%s\n", handled,
                    Runtime::ToString(Runtime::KinetRuntime::Current()));
        std::fflush(stdout);
    }
    if (!soundCheck.empty()) {
        // The game's root, which otherwise brings up the managers, is left out of this run, so
        // they are initialised by hand, data before audio.
        DataManager::Instance().Init();
        AudioManager* audio = AudioManager::CreateInstanceFromResourcePath("Resources/AudioManager");
        if (!audio) {
            std::fprintf(stderr, "zorrin: --sound-check: no AudioManager asset\n");
            Kinet::WorkerPool::WaitIdle();
            Kinet::Host::Shutdown();
            return Zorrin::Cli::kExitFailed;
        }
        audio->Init();
        std::vector<std::string> names;
        // Splits at commas and drops empty names. For "a,,b" the passes start at 0, 2 and 3,
        // giving "a", nothing and "b"; the next start, 5, is past the length of 4 and ends the
        // loop. Clamping to the length lets the last name through without a comma after it.
        for (std::size_t from = 0; from <= soundCheck.size();) {
            const std::size_t comma = std::min(soundCheck.find(',', from), soundCheck.size());
            if (comma > from) names.push_back(soundCheck.substr(from, comma - from));
            from = comma + 1;
        }
        for (const auto& name : names) audio->PlaySound(name, {}, true);
        // The manager could be destroyed while the frames run. The reference then gives null and
        // the wait ends, where the plain pointer would dangle.
        Kinet::Ref<AudioManager> watched(audio);
        auto playing = [watched, names] {
            AudioManager* manager = watched.Get();
            if (!manager) return false;
            for (const auto& name : names)
                if (manager->Playing(name) > 0) return true;
            return false;
        };
        // The limit keeps a sound that never ends from holding the run for ever. An explicit
        // --frames replaces the 100000.
        const int limit = frames >= 0 ? frames : 100000;
        for (int frame = 0; frame < limit && playing(); ++frame) Kinet::Host::RunFrames(1);
        // The frames have been run already. Left at -1, the common path below would go on until
        // interrupted.
        frames = 0;
    }
    // A fixed step runs as fast as it can, each frame settled: background work and Java
    // callbacks land on a fixed frame. The screenshot is taken by the last one.
    const bool settled = dt > 0.0 && (frames >= 0 || headless);
    // In a plain run this takes any false result of RunFrames, with or without a screenshot, and
    // turns the exit status into a failure.
    bool screenshotFailed = false;
    // An explicit --frames takes precedence: the run then lasts that many frames, finished or not,
    // and an autoplay that hasn't won by then still fails it.
    if ((levelRun || endlessRun || home) && frames < 0) {
        // The run ends with the autoplay (or the script's quit).
        auto done = [&] {
            if (endlessRun) return EndlessAutoplay::Done();
            // A script on the home screen ends the run with its quit.
            if (home) return scriptFile.empty() && LevelScenes::HomeSettled();
            // With a script the windows after the last level are the script's to answer.
            return LevelAutoplay::Done() && (!runner || runner->Finished());
        };
        // Frames run one at a time so that the end condition and a quit request are tested between
        // them. The screenshot then takes one more frame, after the run has ended.
        while (!done() && !Kinet::Application::QuitRequested())
            if (!Kinet::Graphics::RunFrames(1, settled, "")) break;
        if (!screenshot.empty()) screenshotFailed = !Kinet::Graphics::RunFrames(1, settled, screenshot);
    } else {
        // RunFrames takes the negative count as "until interrupted" for unsettled runs. A settled
        // run without --frames, which is always a headless one here, passes the largest int
        // instead: 2147483647 frames, or until a quit.
        screenshotFailed = !Kinet::Graphics::RunFrames(
            settled && frames < 0 ? std::numeric_limits<int>::max() : frames, settled, screenshot);
    }
    // The line has the form "name: text". For "level: id=3" the colon is at 5, so the channel is
    // "level" and the text starts at 7, past the colon and the space.
    if (const std::string line = LevelScenes::PlayingLine(); !line.empty() && !levelRun && !endlessRun) {
        const auto colon = line.find(':');
        Kinet::Trace::Print(line.substr(0, colon), line.substr(colon + 2));
    }
    // Has to come before the shutdown, while the objects are still there to list.
    if (dumpHierarchy) {
        for (const auto& line : Kinet::HierarchyLines()) std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
    // Read now because the shutdown below may take the root away.
    const bool startupFailed = GameApp::Instance() != nullptr && GameApp::Instance()->Failed();
    Kinet::Sdk::Firebase::FirebaseApp::CancelPending();  // the process ends
    // A script's "board" runs may still hold a driver, so it is let go while the host is running.
    // Background work is then waited for before the host stops.
    BoardDriver::ReleaseScriptDriver();
    Kinet::WorkerPool::WaitIdle();
    Kinet::Host::Shutdown();
    Kordane::Core::Model::detail::StorageFile::FlushAll();
    Kinet::Sdk::Journal::Close();
    // The runner and both autoplays are asked after the host has stopped, so their results must
    // not depend on scene objects. A script error, a failed frame or screenshot, a level not won
    // and an endless goal not reached each fail the run.
    const bool failed = (runner && runner->Failed()) || screenshotFailed || (levelRun && !LevelAutoplay::AllWon()) ||
                        (endlessRun && !EndlessAutoplay::Reached());
    runner.reset();
    // Closed in the reverse of the order in which they were opened: window, graphics, audio.
    // Graphics must not outlast the window it draws to.
    Kinet::Audio::Close();
    Kinet::Graphics::Uninstall();
    Kinet::Window::Close();
    // Tested first because a failed start also leaves an autoplay unwon, which would otherwise
    // hide the start-up status behind the general failure.
    if (startupFailed) return Zorrin::Cli::kExitStartupFailed;
    return failed ? Zorrin::Cli::kExitFailed : Zorrin::Cli::kExitOk;
}
