#pragma once
// The text command channel with the plugin: "vx://cmd/<path>?<query>" commands from the
// plugin drive the library's debugging aids, and the library can send a command back.
#include <optional>
#include <string>

namespace Vendrix::Plugins {

class CommandBridge {
public:
    static constexpr const char* CommandLoopback = "loopback";
    // The most native analysis events one command may send.
    static constexpr std::size_t MaxAnalysisEvents = 50;

    virtual ~CommandBridge() = default;

    // Runs on the caller's (Java) thread. Outside test mode only "loopback" is answered:
    // the debugging commands would let anything that reaches the plugin change the
    // library. Changes are posted to the main thread; replies come from snapshots.
    static std::optional<std::string> ExecuteCmdFromNative(const std::optional<std::string>& command);

    std::optional<std::string> SendCmdToNative(const std::string& command);
    std::optional<std::string> SendCmdToKinet(const std::string& cmd);

protected:
    virtual std::optional<std::string> OnSendCmdToNative(const std::string& cmd);
    virtual std::optional<std::string> OnSendCmdToKinet(const std::string& cmd);
};

namespace Android {

class CommandBridgeImpl final : public CommandBridge {
protected:
    std::optional<std::string> OnSendCmdToNative(const std::string& cmd) override;
    std::optional<std::string> OnSendCmdToKinet(const std::string& cmd) override;
};

}  // namespace Android

// Percent-decoding of URI parts ('+' stays '+'); a bad escape is kept as written.
std::string UrlDecode(const std::string& text);

}  // namespace Vendrix::Plugins
