/*
 * Keeps what the host knows about the device, the product and the running session, and answers the
 * Application and ProjectInfo accessors from it. The device profile, product facts, playing flag
 * and path overrides live in one State behind one mutex, reached through read and write; the
 * target frame rate and the quit request are separate atomics that need no lock. Profile text is
 * parsed and checked into locals first and swapped in under the lock only when the whole of it is
 * valid. The rest turns platform and language values into names and back, works out default
 * folders, and decides which URL schemes may be opened.
 */
#include "kinet/application.h"
#include "kinet/project_info.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "kinet/console.h"
#include "kinet/filesystem.h"
#include "kinet/json.h"

#ifndef ZORRIN_SOURCE_ASSETS_DIR
// A build that does not define the macro falls back to a relative path, which resolves against the
// working directory of the process.
#define ZORRIN_SOURCE_ASSETS_DIR "assets"
#endif

namespace Kinet {
namespace {

struct PlatformName {
    RuntimePlatform platform;
    const char* name;
};
// Searched from either side, by value and by name, so the order is free. A platform without a row
// here is named "Unknown" and cannot be named in a profile.
constexpr PlatformName kPlatforms[] = {
    {RuntimePlatform::OSXEditor, "OSXEditor"},         {RuntimePlatform::OSXPlayer, "OSXPlayer"},
    {RuntimePlatform::WindowsPlayer, "WindowsPlayer"}, {RuntimePlatform::WindowsEditor, "WindowsEditor"},
    {RuntimePlatform::IPhonePlayer, "IPhonePlayer"},   {RuntimePlatform::Android, "Android"},
    {RuntimePlatform::LinuxPlayer, "LinuxPlayer"},     {RuntimePlatform::LinuxEditor, "LinuxEditor"},
    {RuntimePlatform::WebGLPlayer, "WebGLPlayer"},
};

// Indexed by the enumeration value.
constexpr const char* kLanguages[] = {
    "Afrikaans", "Arabic", "Basque",     "Belarusian",    "Bulgarian",  "Catalan",    "Chinese",           "Czech",
    "Danish",    "Dutch",      "English",       "Estonian",   "Faroese",    "Finnish",           "French",
    "German",    "Greek",      "Hebrew",        "Hungarian",  "Icelandic",  "Indonesian",        "Italian",
    "Japanese",  "Korean",     "Latvian",       "Lithuanian", "Norwegian",  "Polish",            "Portuguese",
    "Romanian",  "Russian",    "SerboCroatian", "Slovak",     "Slovenian",  "Spanish",           "Swedish",
    "Thai",      "Turkish",    "Ukrainian",     "Vietnamese", "ChineseSimplified", "ChineseTraditional",
    "Hindi",     "Unknown",
};
// Catches a name added to or dropped from one side only: Unknown is the last of 44 names, so its
// value must be 43. Two names swapped in the table would still pass, so the order has to be kept
// by hand.
static_assert(std::size(kLanguages) == static_cast<std::size_t>(SystemLanguage::Unknown) + 1);

struct ProjectFacts {
    std::string productName = "Zorrin";
    std::string companyName = "Zorrin";
    bool isDebugBuild = false;
};

// Every field after the mutex is touched only while it is held, through read and write below.
struct State {
    std::mutex mutex;
    DeviceProfile profile;
    ProjectFacts project;
    bool isPlaying = true;
    std::string persistentDataPath;  // empty: the default
    std::string assetsPath;          // empty: the default
};

State& state() {
    static State* s = new State();  // read by late loggers and static destructors
    return *s;
}

// -1 means no target rate is set; SetTargetFrameRate folds zero and negative rates into it.
std::atomic<int> g_targetFrameRate{-1};
std::atomic<bool> g_quitRequested{false};

// Tries XDG_DATA_HOME, then HOME, then the temporary folder. With XDG_DATA_HOME=/data the result
// is /data/zorrin; with only HOME=/home/u it is /home/u/.local/share/zorrin. The path is only
// composed here, and no folder is created.
std::string defaultPersistentDataPath() {
    namespace fs = std::filesystem;
    // A relative value is passed over, since the store would otherwise move with the working
    // directory. An empty one counts as unset.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        return (fs::path(xdg) / "zorrin").string();
    }
    if (const char* home = std::getenv("HOME"); home && *home) {
        return (fs::path(home) / ".local" / "share" / "zorrin").string();
    }
    return (fs::temp_directory_path() / "zorrin").string();
}

std::string defaultAssetsPath() {
    namespace fs = std::filesystem;
    // The override is returned as it stands, without a look at whether the folder exists.
    if (const char* env = std::getenv("ZORRIN_ASSETS_DIR"); env && *env) return env;
    std::error_code ec;
    // The link names the running executable on Linux. Where it cannot be read, the error code is
    // set instead of an exception thrown, and the build's own folder is used.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const fs::path beside = exe.parent_path() / "assets";
        // An "assets" folder next to the executable wins over the one fixed at build time, so an
        // installed copy finds its own files. An error during the look counts as no folder.
        if (fs::is_directory(beside, ec)) return beside.string();
    }
    return ZORRIN_SOURCE_ASSETS_DIR;
}

// Reads one member as T and turns the JSON library's exception into a ProfileError naming the
// source and the key. parseProfile passes keys it has just met in j, so what fails here is the
// conversion, hence the wording of the message.
template <typename T>
T member(const nlohmann::json& j, const char* key, const std::string& source) {
    try {
        return j.at(key).get<T>();
    } catch (const nlohmann::json::exception&) {
        throw ProfileError(source + ": member \"" + key + "\" has the wrong type");
    }
}

// Starts from a default DeviceProfile and overwrites what the text names, so an omitted member
// keeps its default. The three product facts go to `project` instead, which may be partly filled
// when this throws; callers should pass a scratch object.
DeviceProfile parseProfile(std::string_view text, const std::string& source, ProjectFacts& project) {
    nlohmann::json j;
    try {
        j = Json::Parse(text);
    } catch (const Json::Error& e) {
        throw ProfileError(source + ": " + e.what());
    }
    if (!j.is_object()) throw ProfileError(source + ": the profile must be a JSON object");

    DeviceProfile p;
    for (const auto& [key, value] : j.items()) {
        if (key == "identifier") {
            p.identifier = member<std::string>(j, "identifier", source);
        } else if (key == "version") {
            p.version = member<std::string>(j, "version", source);
        } else if (key == "versionCode") {
            // The library converts a fraction to int without complaint, so 1.5 would become 1; the
            // kind of number is checked first.
            if (!value.is_number_integer()) throw ProfileError(source + ": \"versionCode\" must be an integer");
            p.versionCode = member<int>(j, "versionCode", source);
        } else if (key == "platform") {
            const auto name = member<std::string>(j, "platform", source);
            const auto platform = ParseRuntimePlatform(name);
            if (!platform) throw ProfileError(source + ": unknown platform \"" + name + "\"");
            p.platform = *platform;
        } else if (key == "systemLanguage") {
            const auto name = member<std::string>(j, "systemLanguage", source);
            const auto language = ParseSystemLanguage(name);
            if (!language) throw ProfileError(source + ": unknown system language \"" + name + "\"");
            p.systemLanguage = *language;
        } else if (key == "cultureName") {
            p.cultureName = member<std::string>(j, "cultureName", source);
        } else if (key == "deviceModel") {
            p.deviceModel = member<std::string>(j, "deviceModel", source);
        } else if (key == "operatingSystem") {
            p.operatingSystem = member<std::string>(j, "operatingSystem", source);
        } else if (key == "screenWidth" || key == "screenHeight") {
            // Compared as long long before narrowing to int, so a value too big for int cannot
            // wrap into the accepted range. 100000 passes and 100001 is refused.
            if (!value.is_number_integer() || value.get<long long>() <= 0 || value.get<long long>() > 100000) {
                throw ProfileError(source + ": \"" + key + "\" must be a positive integer");
            }
            (key == "screenWidth" ? p.screenWidth : p.screenHeight) = value.get<int>();
        } else if (key == "dpi") {
            if (!value.is_number() || value.get<double>() <= 0) throw ProfileError(source + ": \"dpi\" must be a positive number");
            p.dpi = value.get<float>();
        } else if (key == "safeArea") {
            if (!value.is_object()) throw ProfileError(source + ": \"safeArea\" must be an object");
            Rect r;
            // A member left out keeps the value a default Rect gives it. An unknown one is
            // refused, so a misspelt "widht" is reported instead of silently ignored.
            for (const auto& [k, v] : value.items()) {
                if (!v.is_number()) throw ProfileError(source + ": \"safeArea." + k + "\" must be a number");
                const float f = v.get<float>();
                if (k == "x") r.x = f;
                else if (k == "y") r.y = f;
                else if (k == "width") r.width = f;
                else if (k == "height") r.height = f;
                else throw ProfileError(source + ": unknown member \"safeArea." + k + "\"");
            }
            p.safeArea = r;
        } else if (key == "internetReachability") {
            // The range is checked before the cast, so the enumeration only receives 0, 1 or 2
            // from a profile.
            if (!value.is_number_integer() || value.get<long long>() < 0 || value.get<long long>() > 2) {
                throw ProfileError(source + ": \"internetReachability\" must be 0, 1 or 2");
            }
            p.internetReachability = static_cast<NetworkReachability>(value.get<int>());
        } else if (key == "isEditor") {
            p.isEditor = member<bool>(j, "isEditor", source);
        } else if (key == "absoluteURL") {
            p.absoluteURL = member<std::string>(j, "absoluteURL", source);
        } else if (key == "productName") {
            project.productName = member<std::string>(j, "productName", source);
        } else if (key == "companyName") {
            project.companyName = member<std::string>(j, "companyName", source);
        } else if (key == "isDebugBuild") {
            project.isDebugBuild = member<bool>(j, "isDebugBuild", source);
        } else {
            // Strict on purpose of the format: a misspelt key fails the load rather than leaving a
            // default in place unnoticed.
            throw ProfileError(source + ": unknown member \"" + key + "\"");
        }
    }
    return p;
}

// Runs f on the state under the lock. The plain auto return type makes the result a copy, so no
// reference to guarded data outlives the lock. The mutex is not recursive: f must not call an
// Application or ProjectInfo accessor that locks, or the thread would block on itself.
template <typename F>
auto read(F f) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return f(s);
}

// The counterpart of read for changes, with the same rule against locking again inside f. Fields
// changed in one call are seen together by readers.
template <typename F>
void write(F f) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    f(s);
}

// Scheme = letters, digits, '+', '-', '.' before the first ':' (starting with a letter).
std::string schemeOf(std::string_view url) {
    // Without a colon, or with one in first place, there is no scheme and the result is empty.
    const auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    std::string scheme;
    for (std::size_t i = 0; i < colon; ++i) {
        const char c = url[i];
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and signs count only after the first character: "a1:x" gives "a1", while "1a:x"
        // gives nothing. A slash, blank or other character before the colon also gives nothing, so
        // "//host/a:b" has no scheme.
        const bool ok = alpha || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok) return {};
        scheme.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    }
    return scheme;
}

}  // namespace

Event<bool> Application::focusChanged;
Event<bool> Application::pauseChanged;
Event<> Application::quitting;

const char* RuntimePlatformName(RuntimePlatform platform) {
    for (const auto& p : kPlatforms) {
        if (p.platform == platform) return p.name;
    }
    return "Unknown";
}

// Exact and case-sensitive. The "Unknown" that RuntimePlatformName falls back to has no row in the
// table, so it does not parse back.
std::optional<RuntimePlatform> ParseRuntimePlatform(std::string_view name) {
    for (const auto& p : kPlatforms) {
        if (name == p.name) return p.platform;
    }
    return std::nullopt;
}

// Judges the platform value alone; the profile's isEditor flag is a separate setting that this
// does not consult.
bool IsEditorPlatform(RuntimePlatform platform) {
    return platform == RuntimePlatform::OSXEditor || platform == RuntimePlatform::WindowsEditor ||
           platform == RuntimePlatform::LinuxEditor;
}

const char* SystemLanguageName(SystemLanguage language) {
    const auto i = static_cast<std::size_t>(language);
    // A negative value becomes a huge index after the cast, so this one comparison covers values
    // off either end of the table.
    return i < std::size(kLanguages) ? kLanguages[i] : "Unknown";
}

// The position in the table is the enumeration value. "Unknown" is an entry like the others and
// parses to SystemLanguage::Unknown.
std::optional<SystemLanguage> ParseSystemLanguage(std::string_view name) {
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        if (name == kLanguages[i]) return static_cast<SystemLanguage>(i);
    }
    return std::nullopt;
}

// A read failure is rethrown as ProfileError, so callers handle one error type for a missing file
// and for bad content. The path doubles as the source name that opens each parse message.
void Application::LoadProfile(const std::string& path) {
    std::string text;
    try {
        text = FileSystem::ReadAllText(path, FileSystem::kTextReadLimit);
    } catch (const FileSystemError& e) {
        throw ProfileError(path + ": cannot read the device profile (" + e.what() + ")");
    }
    LoadProfileText(text, path);
}

void Application::LoadProfileText(std::string_view json, const std::string& sourceName) {
    ProjectFacts project;
    // Parsing happens before the lock is taken and into locals, so a throw leaves the current
    // profile and facts untouched, and other threads do not wait for it.
    DeviceProfile p = parseProfile(json, sourceName, project);
    // Both parts are replaced whole, not merged. A profile without "productName" brings back the
    // default "Zorrin" even if an earlier one had set another name, and values from the single
    // setters are lost too.
    write([&](State& s) {
        s.profile = std::move(p);
        s.project = std::move(project);
    });
}

// Returns a copy taken under one lock, so its fields belong together; separate accessor calls may
// straddle a change made by another thread.
DeviceProfile Application::Profile() {
    return read([](State& s) { return s.profile; });
}
// Replaces the device side only; the product facts stay as they were.
void Application::SetProfile(const DeviceProfile& profile) {
    write([&](State& s) { s.profile = profile; });
}
// Also returns the product facts and the playing flag to their defaults. The path overrides, the
// target frame rate and a pending quit request are kept.
void Application::ResetProfile() {
    write([](State& s) {
        s.profile = DeviceProfile{};
        s.project = ProjectFacts{};
        s.isPlaying = true;
    });
}

std::string Application::identifier() { return read([](State& s) { return s.profile.identifier; }); }
std::string Application::version() { return read([](State& s) { return s.profile.version; }); }
int Application::versionCode() { return read([](State& s) { return s.profile.versionCode; }); }
RuntimePlatform Application::platform() { return read([](State& s) { return s.profile.platform; }); }
SystemLanguage Application::systemLanguage() { return read([](State& s) { return s.profile.systemLanguage; }); }
std::string Application::cultureName() { return read([](State& s) { return s.profile.cultureName; }); }
std::string Application::deviceModel() { return read([](State& s) { return s.profile.deviceModel; }); }
std::string Application::operatingSystem() { return read([](State& s) { return s.profile.operatingSystem; }); }
int Application::screenWidth() { return read([](State& s) { return s.profile.screenWidth; }); }
int Application::screenHeight() { return read([](State& s) { return s.profile.screenHeight; }); }
float Application::dpi() { return read([](State& s) { return s.profile.dpi; }); }
Rect Application::safeArea() {
    return read([](State& s) {
        // Without a set area the whole screen counts, worked out at each call: 1080 by 1920 gives
        // {0, 0, 1080, 1920} and follows a later SetScreen. An area that was set stays as it is
        // when the screen changes.
        return s.profile.safeArea.value_or(
            Rect{0, 0, static_cast<float>(s.profile.screenWidth), static_cast<float>(s.profile.screenHeight)});
    });
}
NetworkReachability Application::internetReachability() {
    return read([](State& s) { return s.profile.internetReachability; });
}
bool Application::isEditor() { return read([](State& s) { return s.profile.isEditor; }); }
std::string Application::absoluteURL() { return read([](State& s) { return s.profile.absoluteURL; }); }
std::string ProjectInfo::productName() { return read([](State& s) { return s.project.productName; }); }
std::string ProjectInfo::companyName() { return read([](State& s) { return s.project.companyName; }); }
bool ProjectInfo::isDebugBuild() { return read([](State& s) { return s.project.isDebugBuild; }); }
std::string ProjectInfo::kinetVersion() { return "1.0.0"; }
void ProjectInfo::Set(std::string product, std::string company, bool debugBuild) {
    write([&](State& s) { s.project = ProjectFacts{std::move(product), std::move(company), debugBuild}; });
}
bool Application::isPlaying() { return read([](State& s) { return s.isPlaying; }); }

void Application::SetIdentifier(std::string value) { write([&](State& s) { s.profile.identifier = std::move(value); }); }
void Application::SetVersion(std::string value, int code) {
    // Text and code change under one lock, so Profile never returns the new version with the old
    // code.
    write([&](State& s) {
        s.profile.version = std::move(value);
        s.profile.versionCode = code;
    });
}
// Leaves the isEditor flag alone, even for an editor platform.
void Application::SetPlatform(RuntimePlatform value) { write([&](State& s) { s.profile.platform = value; }); }
void Application::SetSystemLanguage(SystemLanguage value) {
    write([&](State& s) { s.profile.systemLanguage = value; });
}
void Application::SetCultureName(std::string value) {
    write([&](State& s) { s.profile.cultureName = std::move(value); });
}
void Application::SetDeviceModel(std::string value) {
    write([&](State& s) { s.profile.deviceModel = std::move(value); });
}
void Application::SetScreen(int width, int height, float dpi) {
    write([&](State& s) {
        s.profile.screenWidth = width;
        s.profile.screenHeight = height;
        s.profile.dpi = dpi;
    });
}
void Application::SetSafeArea(std::optional<Rect> value) { write([&](State& s) { s.profile.safeArea = value; }); }
void Application::SetInternetReachability(NetworkReachability value) {
    write([&](State& s) { s.profile.internetReachability = value; });
}
void Application::SetIsEditor(bool value) { write([&](State& s) { s.profile.isEditor = value; }); }
void Application::SetAbsoluteURL(std::string value) { write([&](State& s) { s.profile.absoluteURL = std::move(value); }); }
void Application::SetIsPlaying(bool value) { write([&](State& s) { s.isPlaying = value; }); }

std::string Application::PersistentDataPath() {
    // The override is copied out first, so the environment lookup runs without the lock. The
    // default is worked out again at each call, and setting an empty path returns to it.
    std::string path = read([](State& s) { return s.persistentDataPath; });
    return path.empty() ? defaultPersistentDataPath() : path;
}
void Application::SetPersistentDataPath(std::string path) {
    write([&](State& s) { s.persistentDataPath = std::move(path); });
}
std::string Application::AssetsPath() {
    // Same scheme as PersistentDataPath: an empty override means the default, looked up afresh
    // outside the lock.
    std::string path = read([](State& s) { return s.assetsPath; });
    return path.empty() ? defaultAssetsPath() : path;
}
void Application::SetAssetsPath(std::string path) { write([&](State& s) { s.assetsPath = std::move(path); }); }

int Application::targetFrameRate() { return g_targetFrameRate.load(); }
// Zero and below are stored as -1, so readers meet a single value for no target: 0 and -5 both
// read back as -1, 60 as 60.
void Application::SetTargetFrameRate(int fps) { g_targetFrameRate.store(fps <= 0 ? -1 : fps); }

bool Application::IsOpenableUrl(std::string_view url) {
    // The length 3 is needed because the set begins with a NUL; built from the bare literal, the
    // view would be empty and match nothing.
    if (url.find_first_of(std::string_view("\0\r\n", 3)) != std::string_view::npos) return false;
    const std::string scheme = schemeOf(url);
    // An allow-list: "file:" and any scheme not named here are refused, and so is text without a
    // scheme, whose empty result equals none of these.
    return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "market";
}

bool Application::OpenUrl(std::string_view url) {
    if (!IsOpenableUrl(url)) {
        // The address is untrusted: escaped, a line break cannot forge log lines.
        Debug::LogWarning("OpenURL refused (scheme not allowed): " + EscapeForLog(url));
        return false;
    }
    Debug::Log("OpenURL: " + std::string(url));
    return true;
}

// Only raises a flag and returns at once. It stays up until ClearQuitRequest, so repeated calls
// add nothing and a poll made later still sees the request.
void Application::Quit() { g_quitRequested.store(true); }
bool Application::QuitRequested() { return g_quitRequested.load(); }
void Application::ClearQuitRequest() { g_quitRequested.store(false); }

}  // namespace Kinet
