#pragma once
// The engine's key-value preference store: 32-bit integers, floats and texts by key.
//
// Values live in memory and reach the disk on Save (and when the application quits), as one
// file "playerprefs.json" in the persistent data folder, written atomically: a crash during a
// save leaves the previous file whole. The file is read on first use.
//
// A key holds one value of one kind; setting it with another kind replaces it, and reading it
// as another kind gives the default. A file that cannot be read as a store is set aside as
// "playerprefs.json.corrupt" (logged as an error) and the store starts empty, so nothing in it
// is overwritten by the next save.
#include <cstdint>
#include <string>
#include <string_view>

namespace Kinet {

class PlayerPrefs {
public:
    static void SetInt(std::string_view key, std::int32_t value);
    static std::int32_t GetInt(std::string_view key, std::int32_t defaultValue = 0);
    static void SetFloat(std::string_view key, float value);
    static float GetFloat(std::string_view key, float defaultValue = 0.0f);
    static void SetString(std::string_view key, std::string_view value);
    static std::string GetString(std::string_view key, std::string_view defaultValue = {});

    static bool HasKey(std::string_view key);
    static void DeleteKey(std::string_view key);
    static void DeleteAll();

    // Writes the store when it changed since the last save. Returns false (and logs the error)
    // when the file could not be written; the values stay in memory for the next try.
    static bool Save();

    // The store's file in the current persistent data folder.
    static std::string FilePath();
    // Forgets the values in memory and reads the file again on next use, from the persistent
    // data folder current at that time (what a restart does).
    static void Reload();

    static constexpr const char* kFileName = "playerprefs.json";
};

}  // namespace Kinet
