/*
 * Small persistent values are read and written here by key. PrefsManager is the common entry: its
 * typed static methods forward to one IPrefs back end chosen for the platform, so callers never
 * name the store they use. The two classes called PrefsImpl differ only by namespace, and AdPrefs
 * adds fixed key names with accessors for particular values. Reads through the interface carry the
 * caller's default, and no call deletes an entry or asks whether one exists.
 */
#pragma once
// The library's small values kept across starts: one key list over one store, which
// writes to the app's Java preference class on Android and to the engine's store elsewhere.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Vendrix::Core::Storage::Plugins {

// A new value type needs a pair of methods here, an override in both PrefsImpl classes and a
// forwarder in PrefsManager. Setters return nothing, so a caller gets no result telling it that a
// write failed.
class IPrefs {
public:
    virtual ~IPrefs() = default;
    virtual void SetString(const std::string& key, const std::string& value) = 0;
    virtual std::string GetString(const std::string& key, const std::string& defaultValue) = 0;
    virtual void SetInt(const std::string& key, std::int32_t value) = 0;
    virtual std::int32_t GetInt(const std::string& key, std::int32_t defaultValue) = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual float GetFloat(const std::string& key, float defaultValue) = 0;
    // Needed for values beyond 2,147,483,647: passing 5,000,000,000 to SetInt would narrow it to
    // 32 bits and store another number.
    virtual void SetLong(const std::string& key, std::int64_t value) = 0;
    virtual std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) = 0;
    virtual void SetBool(const std::string& key, bool value) = 0;
    virtual bool GetBool(const std::string& key, bool defaultValue) = 0;
};

}  // namespace Vendrix::Core::Storage::Plugins

namespace Vendrix::Core::Storage::Plugins::Android {

// Static calls on the app's Java class "com.kinet3d.ads.plugins.PrefsManager".
class PrefsImpl final : public IPrefs {
public:
    // The name is only text to the C++ compiler, so renaming or moving the Java class still builds
    // here and shows up only at run time.
    static constexpr const char* JavaClassName = "com.kinet3d.ads.plugins.PrefsManager";
    void SetString(const std::string& key, const std::string& value) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    std::int32_t GetInt(const std::string& key, std::int32_t defaultValue) override;
    void SetFloat(const std::string& key, float value) override;
    float GetFloat(const std::string& key, float defaultValue) override;
    void SetLong(const std::string& key, std::int64_t value) override;
    std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) override;
    void SetBool(const std::string& key, bool value) override;
    bool GetBool(const std::string& key, bool defaultValue) override;
};

}  // namespace Vendrix::Core::Storage::Plugins::Android

namespace Vendrix::Core::Storage::Plugins::Kinet {

// The engine's preference store through KPlayerPrefs.
class PrefsImpl final : public IPrefs {
public:
    // Inside namespace Plugins the unqualified name Kinet finds this nested namespace first; code
    // here that means the engine's own types has to write ::Kinet.
    void SetString(const std::string& key, const std::string& value) override;
    std::string GetString(const std::string& key, const std::string& defaultValue) override;
    void SetInt(const std::string& key, std::int32_t value) override;
    std::int32_t GetInt(const std::string& key, std::int32_t defaultValue) override;
    void SetFloat(const std::string& key, float value) override;
    float GetFloat(const std::string& key, float defaultValue) override;
    void SetLong(const std::string& key, std::int64_t value) override;
    std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) override;
    void SetBool(const std::string& key, bool value) override;
    bool GetBool(const std::string& key, bool defaultValue) override;
};

}  // namespace Vendrix::Core::Storage::Plugins::Kinet

namespace Vendrix::Core {

// The engine's store, which knows texts, 32-bit integers and floats only.
class KPlayerPrefs {
public:
    static void SetString(const std::string& key, const std::string& value);
    static std::string GetString(const std::string& key, const std::string& defaultValue);
    static void SetInt(const std::string& key, std::int32_t value);
    static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue);
    static void SetFloat(const std::string& key, float value);
    static float GetFloat(const std::string& key, float defaultValue);
    // A text entry of the decimal digits; one that does not read as a number gives the default.
    static void SetLong(const std::string& key, std::int64_t value);
    // The value 5000000000 is kept as those ten digits, which a float could not hold exactly.
    // Since the entry is a text, read it back with GetLong and not GetInt. A result equal to the
    // default may also mean that the entry was malformed.
    static std::int64_t GetLong(const std::string& key, std::int64_t defaultValue);
    // An integer entry, true only when it is 1.
    static void SetBool(const std::string& key, bool value);
    // An entry of 2 reads as false, just as 0 does, so a counter cannot double as a flag.
    static bool GetBool(const std::string& key, bool defaultValue);
};

}  // namespace Vendrix::Core

namespace Vendrix::Core::Storage {

class PrefsManager {
public:
    // Chosen at first use: the Android back end on Android, else the engine's.
    static Plugins::IPrefs& Prefs();
    // Each forwarder asks Prefs() again and keeps no reference, so a back end chosen after a reset
    // is picked up by the next call.
    static void SetString(const std::string& key, const std::string& value) { Prefs().SetString(key, value); }
    static std::string GetString(const std::string& key, const std::string& defaultValue) { return Prefs().GetString(key, defaultValue); }
    static void SetInt(const std::string& key, std::int32_t value) { Prefs().SetInt(key, value); }
    static std::int32_t GetInt(const std::string& key, std::int32_t defaultValue) { return Prefs().GetInt(key, defaultValue); }
    static void SetFloat(const std::string& key, float value) { Prefs().SetFloat(key, value); }
    static float GetFloat(const std::string& key, float defaultValue) { return Prefs().GetFloat(key, defaultValue); }
    static void SetLong(const std::string& key, std::int64_t value) { Prefs().SetLong(key, value); }
    static std::int64_t GetLong(const std::string& key, std::int64_t defaultValue) { return Prefs().GetLong(key, defaultValue); }
    static void SetBool(const std::string& key, bool value) { Prefs().SetBool(key, value); }
    static bool GetBool(const std::string& key, bool defaultValue) { return Prefs().GetBool(key, defaultValue); }
    // Tests: the back end is chosen again at the next use.
    static void ResetForTests();
};

// The key texts identify values already stored on devices: changing one makes the earlier value
// unreachable under the new name.
class AdPrefs {
public:
    // The stored name is the text, not the constant's name. Without a "lib_" prefix, it would
    // share an entry with app code using the same key in the same store.
    static constexpr const char* KeyLibADFotStatistical = "first_open";
    static constexpr const char* KeyFirstOpenTime = "first_open_time";
    static constexpr const char* KeyAdConfigStatisticalHasSend = "ad_config";
    // The name is fixed by the IAB consent standard and must stay exact. This class has only a
    // getter for it, GetTcfPurposeStatus.
    static constexpr const char* KeyTcfPurposeConsents = "IABTCF_PurposeConsents";
    static constexpr const char* KeyAttStatusReported = "lib_vx_att_status_reported";
    static constexpr const char* KeyUserPseudoId = "lib_vx_user_pseudo_id";
    // Being inline, this is one object for the whole program, however many sources include the
    // header.
    static inline const std::string CS_LEVEL = "cs_level_";
    static inline const std::string CS_PREFER_FLAG = "prefer_flag_";
    static inline const std::string DEBUGGER_AD_MONITOR = "lib_m_debugger_ad_monitor";

    // One-way: no method here marks a first open again, so code that needs the answer reads
    // IsFirstOpen before this call. Mediation::FirstOpen answers from its own field.
    static void SetNotFirstOpen();
    static bool IsFirstOpen();
    static void SetFirstOpenTime(std::int64_t firstOpenTime);
    static std::int64_t GetFirstOpenTime();
    static void SetAdConfigStatisticalSend();
    static bool AdConfigStatisticalHasSend();
    // Only in the library's test mode on Android; otherwise nothing is stored and 0 read.
    static void SetAdMonitorMode(int monitorMode);
    // The numbers match Debugger::AdMonitorMode, so the 0 read outside test mode is the same as
    // None.
    static int GetAdMonitorMode();
    static void UpdateCsLevel(const std::string& key, int adLevel);
    // Unlike the PrefsManager getters, this takes no default, so the caller cannot choose what an
    // absent key gives.
    static int GetCsLevel(const std::string& key);
    static void UpdateCsPreferFlagWithLevel(const std::string& key, const std::string& flag);
    static std::string GetCsPreferFlagWithLevel(const std::string& key);
    static std::string GetTcfPurposeStatus();
    static bool AttStatusReported();
    // The overload with an argument writes and the one without reads; UserPseudoId follows the
    // same pattern.
    static void AttStatusReported(bool reported);
    static std::string UserPseudoId();
    static void UserPseudoId(const std::string& id);
};

}  // namespace Vendrix::Core::Storage
