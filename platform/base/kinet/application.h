#pragma once
// Static facts about the running application and its device, read from a device
// profile (a JSON file) or set one by one (command-line flags, tests). The host
// raises the focus, pause and quit events; everything else here is plain data.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "kinet/event.h"

namespace Kinet {

// The engine's runtime platforms, with the engine's numbering.
enum class RuntimePlatform {
    OSXEditor = 0,
    OSXPlayer = 1,
    WindowsPlayer = 2,
    WindowsEditor = 7,
    IPhonePlayer = 8,
    Android = 11,
    LinuxPlayer = 13,
    LinuxEditor = 16,
    WebGLPlayer = 17,
};

const char* RuntimePlatformName(RuntimePlatform platform);
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name);  // exact name
bool IsEditorPlatform(RuntimePlatform platform);

// The engine's system languages; names are what the game compares against.
enum class SystemLanguage {
    Afrikaans = 0,
    Arabic,
    Basque,
    Belarusian,
    Bulgarian,
    Catalan,
    Chinese,
    Czech,
    Danish,
    Dutch,
    English,
    Estonian,
    Faroese,
    Finnish,
    French,
    German,
    Greek,
    Hebrew,
    Hungarian,
    Icelandic,
    Indonesian,
    Italian,
    Japanese,
    Korean,
    Latvian,
    Lithuanian,
    Norwegian,
    Polish,
    Portuguese,
    Romanian,
    Russian,
    SerboCroatian,
    Slovak,
    Slovenian,
    Spanish,
    Swedish,
    Thai,
    Turkish,
    Ukrainian,
    Vietnamese,
    ChineseSimplified,
    ChineseTraditional,
    Hindi,
    Unknown,
};

const char* SystemLanguageName(SystemLanguage language);
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name);  // exact name

enum class NetworkReachability { NotReachable = 0, ReachableViaCarrierDataNetwork = 1, ReachableViaLocalAreaNetwork = 2 };

// A screen rectangle in pixels, y counted from the bottom.
struct Rect {
    float x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// Everything a device profile can say. Members absent from a profile file keep these defaults.
struct DeviceProfile {
    std::string identifier = "com.zorrin.game";
    std::string version = "1.0.0";
    int versionCode = 1;
    RuntimePlatform platform = RuntimePlatform::LinuxPlayer;
    SystemLanguage systemLanguage = SystemLanguage::English;
    std::string cultureName = "en-US";
    std::string deviceModel = "Desktop";
    std::string operatingSystem = "Linux";
    int screenWidth = 1080;
    int screenHeight = 1920;
    float dpi = 160.0f;
    std::optional<Rect> safeArea;  // none: the whole screen
    NetworkReachability internetReachability = NetworkReachability::ReachableViaLocalAreaNetwork;
    bool isEditor = false;
    // The address the application was launched with (a deep link); "" for none.
    std::string absoluteURL;
};

// A profile file that cannot be used; the message names the file and the fault.
class ProfileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Application {
public:
    // Profile file: a JSON object with any of the members "identifier", "version", "versionCode",
    // "platform" (a RuntimePlatform name), "systemLanguage" (a SystemLanguage name), "cultureName",
    // "deviceModel", "operatingSystem", "screenWidth", "screenHeight", "dpi",
    // "safeArea" {"x","y","width","height"}, "internetReachability" (0, 1, 2), "isEditor", "absoluteURL".
    // Unknown members are refused so that a typo does not pass silently. On error nothing changes.
    static void LoadProfile(const std::string& path);
    static void LoadProfileText(std::string_view json, const std::string& sourceName = "profile");
    static DeviceProfile Profile();
    static void SetProfile(const DeviceProfile& profile);
    static void ResetProfile();  // back to the defaults (tests)

    static std::string identifier();
    static std::string version();
    static int versionCode();
    static RuntimePlatform platform();
    static SystemLanguage systemLanguage();
    static std::string cultureName();
    static std::string deviceModel();
    static std::string operatingSystem();
    static int screenWidth();
    static int screenHeight();
    static float dpi();
    static Rect safeArea();
    static NetworkReachability internetReachability();
    static bool isEditor();
    static std::string absoluteURL();
    static bool isPlaying();  // false only while an authoring tool runs without play mode

    static void SetIdentifier(std::string value);
    static void SetVersion(std::string value, int code);
    static void SetPlatform(RuntimePlatform value);
    static void SetSystemLanguage(SystemLanguage value);
    static void SetCultureName(std::string value);
    static void SetDeviceModel(std::string value);
    static void SetScreen(int width, int height, float dpi);
    static void SetSafeArea(std::optional<Rect> value);
    static void SetInternetReachability(NetworkReachability value);
    static void SetIsEditor(bool value);
    static void SetAbsoluteURL(std::string value);
    static void SetIsPlaying(bool value);

    // Writable per-user data folder. Default: $XDG_DATA_HOME/zorrin, else ~/.local/share/zorrin.
    // Not created here; writers create what they need.
    static std::string PersistentDataPath();
    static void SetPersistentDataPath(std::string path);
    // Read-only assets folder. Default: $ZORRIN_ASSETS_DIR, else an "assets" folder next to the
    // executable, else the source tree's assets/ folder (developer builds).
    static std::string AssetsPath();
    static void SetAssetsPath(std::string path);

    // Frames per second the host aims for; -1 means the platform default.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);

    // Logs the address and accepts it only with an http, https, mailto or market scheme.
    // Returns whether it was accepted. Nothing is ever run through a shell.
    static bool OpenUrl(std::string_view url);
    static bool IsOpenableUrl(std::string_view url);

    // Asks the host to quit at the end of the current frame.
    static void Quit();
    static bool QuitRequested();
    static void ClearQuitRequest();

    // Raised by the host on the main thread.
    static Event<bool> focusChanged;  // has focus
    static Event<bool> pauseChanged;  // paused
    static Event<> quitting;
};

}  // namespace Kinet
