/*
 * Holds int, float and string values under text keys for the whole process and stores them as one
 * JSON file in the persistent data path. Getters, setters and Save lock the store and load the
 * file on first use; changes stay in memory behind a dirty flag until Save writes the complete
 * set. The first load also subscribes Save to the application's quitting event. An unreadable file
 * is moved aside and the store starts empty; if that move fails, the path is cleared and Save
 * refuses to write.
 */
#include "kinet/player_prefs.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>
#include <variant>

#include <nlohmann/json.hpp>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/json.h"
#include "kinet/filesystem.h"
#include "kinet/numbers.h"

namespace Kinet {
namespace {

// File layout: {"version": 1, "int": {key: n}, "float": {key: x}, "string": {key: text}}.
// Floats that JSON cannot hold (NaN, infinities) are written as their text.
constexpr int kFormatVersion = 1;

using Value = std::variant<std::int32_t, float, std::string>;

struct Store {
    std::mutex mutex;
    bool loaded = false;
    bool dirty = false;
    // Reload leaves this set, so a later load does not subscribe Save a second time.
    bool quitHooked = false;
    std::string path;
    // One map serves the three types, so a key holds a single value and setting it with another
    // type replaces the old one. std::less<> allows lookups by string_view without building a
    // string.
    std::map<std::string, Value, std::less<>> values;
};

Store& store() {
    static Store* s = new Store();  // still usable from late quit handlers
    return *s;
}

// Throws at the first entry that does not fit, which can leave out partly filled. Sections may be
// absent, and a key found in several ends with the last one read: string over float over int.
void parseInto(const std::string& text, std::map<std::string, Value, std::less<>>& out) {
    const nlohmann::json j = Json::Parse(text);
    if (!j.is_object()) throw std::runtime_error("the store is not a JSON object");
    if (!j.contains("version") || !j["version"].is_number_integer()) throw std::runtime_error("no format version");
    if (j["version"].get<int>() != kFormatVersion) {
        throw std::runtime_error("unknown format version " + j["version"].dump());
    }
    // Answers null for an absent section; otherwise the pointer refers into j and is valid as long
    // as j lives.
    auto section = [&](const char* name) -> const nlohmann::json* {
        if (!j.contains(name)) return nullptr;
        if (!j[name].is_object()) throw std::runtime_error(std::string("\"") + name + "\" is not an object");
        return &j[name];
    };
    if (const auto* ints = section("int")) {
        for (const auto& [key, v] : ints->items()) {
            if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN || v.get<std::int64_t>() > INT32_MAX) {
                throw std::runtime_error("int \"" + key + "\" is not a 32-bit integer");
            }
            out[key] = static_cast<std::int32_t>(v.get<std::int64_t>());
        }
    }
    if (const auto* floats = section("float")) {
        for (const auto& [key, v] : floats->items()) {
            if (v.is_number()) {
                // A float may also be text, which is how serialize writes "NaN", "Infinity" and
                // "-Infinity"; other text that ParseFloat accepts, such as "1.5", loads as well.
                out[key] = v.get<float>();
            } else if (v.is_string() && Numbers::ParseFloat(v.get<std::string>())) {
                out[key] = *Numbers::ParseFloat(v.get<std::string>());
            } else {
                throw std::runtime_error("float \"" + key + "\" is not a number");
            }
        }
    }
    if (const auto* strings = section("string")) {
        for (const auto& [key, v] : strings->items()) {
            if (!v.is_string()) throw std::runtime_error("string \"" + key + "\" is not a text");
            out[key] = v.get<std::string>();
        }
    }
}

void hookQuit(Store& s) {
    if (s.quitHooked) return;
    s.quitHooked = true;
    Application::quitting.Subscribe([] { PlayerPrefs::Save(); });
}

// Caller holds the mutex.
void ensureLoaded(Store& s) {
    if (s.loaded) return;
    // Set before the read, so a missing or unreadable file is not tried again at the next access,
    // but only after Reload.
    s.loaded = true;
    s.dirty = false;
    s.values.clear();
    s.path = PlayerPrefs::FilePath();
    // Done before the early return below, so values set on a first run without a file are also
    // saved on quitting.
    hookQuit(s);
    if (!FileSystem::FileExists(s.path)) return;
    try {
        // Filled apart from the store and taken over once the whole file has passed, so a bad
        // entry halfway leaves no partial set behind.
        std::map<std::string, Value, std::less<>> values;
        parseInto(FileSystem::ReadAllText(s.path, FileSystem::kTextReadLimit), values);
        s.values = std::move(values);
    } catch (const std::exception& e) {
        const std::string aside = s.path + ".corrupt";
        Debug::LogError("PlayerPrefs: cannot read " + s.path + " (" + e.what() + "); starting empty, the file is kept as " +
                        aside);
        try {
            FileSystem::Move(s.path, aside, true);
        } catch (const std::exception& moveError) {
            // Keep the unreadable file where it is; saving over it would lose it.
            Debug::LogError(std::string("PlayerPrefs: ") + moveError.what() + "; saving is disabled until restart");
            s.path.clear();
        }
    }
}

std::string serialize(const std::map<std::string, Value, std::less<>>& values) {
    // Started as empty objects because an unused json value would be written as null, which
    // parseInto refuses as a section.
    nlohmann::json ints = nlohmann::json::object(), floats = nlohmann::json::object(),
                   strings = nlohmann::json::object();
    for (const auto& [key, value] : values) {
        if (const auto* i = std::get_if<std::int32_t>(&value)) {
            ints[key] = *i;
        } else if (const auto* f = std::get_if<float>(&value)) {
            if (std::isfinite(*f)) floats[key] = *f;
            else floats[key] = Numbers::ToString(*f);
        } else {
            strings[key] = std::get<std::string>(value);
        }
    }
    const nlohmann::json j = {{"version", kFormatVersion}, {"int", ints}, {"float", floats}, {"string", strings}};
    // Texts are UTF-8; a stray invalid byte is written as U+FFFD rather than failing the save.
    return j.dump(1, '\t', false, nlohmann::json::error_handler_t::replace);
}

template <typename T>
void set(std::string_view key, T value) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    auto it = s.values.find(key);
    // emplace in place rather than assigning a temporary variant: g++ 12 at -O2 reports
    // the temporary's string member as maybe-uninitialized (a known false positive).
    if (it == s.values.end()) {
        s.values.emplace(std::string(key), Value(std::in_place_type<T>, std::move(value)));
    } else {
        it->second.template emplace<T>(std::move(value));
    }
    // Set even when the new value equals the old one, so the next Save writes the file again.
    s.dirty = true;
}

// D is separate from T so that GetString can pass a string_view and a string is built from it only
// when the default is needed.
template <typename T, typename D>
T get(std::string_view key, D defaultValue) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    auto it = s.values.find(key);
    if (it == s.values.end()) return T(defaultValue);
    // Types are not converted: a key holding the int 3 gives GetFloat its default.
    if (const auto* v = std::get_if<T>(&it->second)) return *v;
    return T(defaultValue);
}

}  // namespace

void PlayerPrefs::SetInt(std::string_view key, std::int32_t value) { set(key, value); }
std::int32_t PlayerPrefs::GetInt(std::string_view key, std::int32_t defaultValue) {
    return get<std::int32_t>(key, defaultValue);
}
void PlayerPrefs::SetFloat(std::string_view key, float value) { set(key, value); }
float PlayerPrefs::GetFloat(std::string_view key, float defaultValue) { return get<float>(key, defaultValue); }
void PlayerPrefs::SetString(std::string_view key, std::string_view value) { set(key, std::string(value)); }
std::string PlayerPrefs::GetString(std::string_view key, std::string_view defaultValue) {
    return get<std::string>(key, defaultValue);
}

bool PlayerPrefs::HasKey(std::string_view key) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    // True whatever the type, so GetInt may still answer its default for a key that exists.
    return s.values.find(key) != s.values.end();
}

void PlayerPrefs::DeleteKey(std::string_view key) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    // Deleting an absent key leaves the store clean and causes no write.
    if (auto it = s.values.find(key); it != s.values.end()) {
        s.values.erase(it);
        s.dirty = true;
    }
}

void PlayerPrefs::DeleteAll() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    // The file keeps its old content until Save writes the empty set.
    s.values.clear();
    s.dirty = true;
}

bool PlayerPrefs::Save() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ensureLoaded(s);
    // With nothing changed this succeeds without touching the file, even when the path was
    // cleared.
    if (!s.dirty) return true;
    if (s.path.empty()) {
        Debug::LogError("PlayerPrefs: not saved, the unreadable store file is still in the way");
        return false;
    }
    try {
        FileSystem::CreateDirectories(std::filesystem::path(s.path).parent_path().string());
        FileSystem::WriteAllTextAtomic(s.path, serialize(s.values));
        // Cleared only once the write has gone through, so after a failure the next Save tries
        // again.
        s.dirty = false;
        return true;
    } catch (const std::exception& e) {
        Debug::LogError(std::string("PlayerPrefs: save failed: ") + e.what());
        return false;
    }
}

// Must not lock the store, because ensureLoaded calls it with the mutex held.
std::string PlayerPrefs::FilePath() {
    return (std::filesystem::path(Application::PersistentDataPath()) / kFileName).string();
}

// Discards unsaved changes. The file is read at the next access, where the path is worked out
// anew, so a path cleared by a failed move is restored for another try.
void PlayerPrefs::Reload() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.loaded = false;
    s.dirty = false;
    s.values.clear();
}

}  // namespace Kinet
