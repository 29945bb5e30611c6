#pragma once
// The host command channel of the native "runtime" plugin and the run-time
// environment (debug, sandbox, production).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kinet/event.h"

namespace Runtime {

enum class Environment : std::int32_t { Debug = 0, SandBox = 1, Production = 2 };

const char* ToString(Environment environment);

class ICommandLineReceiver {
public:
    virtual ~ICommandLineReceiver() = default;
    // True: handled, the search ends.
    virtual bool OnReceiveCmd(const std::vector<std::string>& words) = 0;
};

class KinetRuntime {
public:
    // First call registers InvokeCmd with the plugin; later calls do nothing. A missing
    // plugin is one warning on the engine console.
    static void Install();
    static bool IsInstalled();

    // The callback handed to the plugin: 1 when handled, 0 otherwise. Never throws.
    static std::int32_t InvokeCmd(const char* command);

    // Collapses white space, offers the words to the environment switch and then to the
    // receivers in registration order. Commands may arrive on any thread.
    static bool ExecuteCommand(std::optional<std::string_view> command);
    static bool HandleCommandSelf(const std::vector<std::string>& words);

    static void InjectCommandLineReceiver(std::shared_ptr<ICommandLineReceiver> receiver);

    // Empty identifier, ".inner" or ".test" at the end, or "DefaultCompany" anywhere.
    static bool IsDebugPackage();
    static bool IsDebugPackage(std::string_view applicationId);

    static Environment Current();
    static void SetSandboxEnable(bool enable);

    // (old, new) when the environment changes through SetSandboxEnable.
    static Kinet::Event<Environment, Environment>& OnChangedEvent();

    // Words of a command: runs of white space become one blank, both ends trimmed, split at blanks.
    static std::vector<std::string> SplitWords(std::string_view command);
    // The command as it may be written to a log: control characters escaped.
    static std::string EscapeForLog(std::string_view text);

    static void ResetForTests();  // not installed, no receivers, sandbox off
};

}  // namespace Runtime

namespace Terravel::IO {

// "-virtualLog 1" opens the debug console's log panel; honoured in debug packages only.
class CommandReceiver final : public Runtime::ICommandLineReceiver {
public:
    bool OnReceiveCmd(const std::vector<std::string>& words) override;
};

}  // namespace Terravel::IO
