/*
 * Keeps small ad settings as key-value pairs, in a Java-side store on Android and in the engine's
 * PlayerPrefs elsewhere. AdPrefs maps each setting to a key and a default, PrefsManager picks the
 * backend on first use and keeps it, and the backend does the read or write. KPlayerPrefs sits
 * under the non-Android backend and fits longs and bools into strings and ints. The ad monitor
 * mode is the exception: it goes straight to KPlayerPrefs, in test mode on Android.
 */
#include "mediation/core/prefs.h"

#include "mediation/core/flags.h"

#include <atomic>
#include <mutex>

#include "kinet/application.h"
#include "kinet/java_interop.h"
#include "kinet/numbers.h"
#include "kinet/player_prefs.h"

namespace Vendrix::Core::Storage::Plugins::Android {

namespace {
// The function-local static looks the Java class up at the first call rather than at program
// start, and once for all later calls. The leading :: is needed because Plugins::Kinet would
// otherwise be found before the engine's namespace.
const ::Kinet::Java::JavaClass& Bridge() {
    static const ::Kinet::Java::JavaClass javaClass(PrefsImpl::JavaClassName);
    return javaClass;
}
}  // namespace

// The method name and argument types here must match the static methods of the Java class; the C++
// compiler can't check either.
void PrefsImpl::SetString(const std::string& key, const std::string& value) { Bridge().CallStatic("putString", {key, value}); }
std::string PrefsImpl::GetString(const std::string& key, const std::string& defaultValue) {
    return Bridge().CallStatic<std::string>("getString", {key, defaultValue});
}
void PrefsImpl::SetInt(const std::string& key, std::int32_t value) { Bridge().CallStatic("putInt", {key, value}); }
std::int32_t PrefsImpl::GetInt(const std::string& key, std::int32_t defaultValue) {
    return Bridge().CallStatic<std::int32_t>("getInt", {key, defaultValue});
}
void PrefsImpl::SetFloat(const std::string& key, float value) {
    // The bridge carries floats as doubles. Widening is exact, so GetFloat's narrowing gives back
    // the same float if the store kept the double intact.
    Bridge().CallStatic("putFloat", {key, static_cast<double>(value)});
}
float PrefsImpl::GetFloat(const std::string& key, float defaultValue) {
    return static_cast<float>(Bridge().CallStatic<double>("getFloat", {key, static_cast<double>(defaultValue)}));
}
void PrefsImpl::SetLong(const std::string& key, std::int64_t value) { Bridge().CallStatic("putLong", {key, value}); }
std::int64_t PrefsImpl::GetLong(const std::string& key, std::int64_t defaultValue) {
    return Bridge().CallStatic<std::int64_t>("getLong", {key, defaultValue});
}
void PrefsImpl::SetBool(const std::string& key, bool value) { Bridge().CallStatic("putBoolean", {key, value}); }
bool PrefsImpl::GetBool(const std::string& key, bool defaultValue) {
    return Bridge().CallStatic<bool>("getBoolean", {key, defaultValue});
}

}  // namespace Vendrix::Core::Storage::Plugins::Android

namespace Vendrix::Core::Storage::Plugins::Kinet {

// This backend only forwards to KPlayerPrefs, so the encoding of longs and bools lives in one
// place and direct KPlayerPrefs users read the same format.
void PrefsImpl::SetString(const std::string& key, const std::string& value) { KPlayerPrefs::SetString(key, value); }
std::string PrefsImpl::GetString(const std::string& key, const std::string& defaultValue) { return KPlayerPrefs::GetString(key, defaultValue); }
void PrefsImpl::SetInt(const std::string& key, std::int32_t value) { KPlayerPrefs::SetInt(key, value); }
std::int32_t PrefsImpl::GetInt(const std::string& key, std::int32_t defaultValue) { return KPlayerPrefs::GetInt(key, defaultValue); }
void PrefsImpl::SetFloat(const std::string& key, float value) { KPlayerPrefs::SetFloat(key, value); }
float PrefsImpl::GetFloat(const std::string& key, float defaultValue) { return KPlayerPrefs::GetFloat(key, defaultValue); }
void PrefsImpl::SetLong(const std::string& key, std::int64_t value) { KPlayerPrefs::SetLong(key, value); }
std::int64_t PrefsImpl::GetLong(const std::string& key, std::int64_t defaultValue) { return KPlayerPrefs::GetLong(key, defaultValue); }
void PrefsImpl::SetBool(const std::string& key, bool value) { KPlayerPrefs::SetBool(key, value); }
bool PrefsImpl::GetBool(const std::string& key, bool defaultValue) { return KPlayerPrefs::GetBool(key, defaultValue); }

}  // namespace Vendrix::Core::Storage::Plugins::Kinet

namespace Vendrix::Core {

void KPlayerPrefs::SetString(const std::string& key, const std::string& value) { ::Kinet::PlayerPrefs::SetString(key, value); }
std::string KPlayerPrefs::GetString(const std::string& key, const std::string& defaultValue) {
    return ::Kinet::PlayerPrefs::GetString(key, defaultValue);
}
void KPlayerPrefs::SetInt(const std::string& key, std::int32_t value) { ::Kinet::PlayerPrefs::SetInt(key, value); }
std::int32_t KPlayerPrefs::GetInt(const std::string& key, std::int32_t defaultValue) {
    return ::Kinet::PlayerPrefs::GetInt(key, defaultValue);
}
void KPlayerPrefs::SetFloat(const std::string& key, float value) { ::Kinet::PlayerPrefs::SetFloat(key, value); }
float KPlayerPrefs::GetFloat(const std::string& key, float defaultValue) { return ::Kinet::PlayerPrefs::GetFloat(key, defaultValue); }
// Stored as decimal text, so 5000000000, too large for a 32-bit int, survives. A key written here
// must be read back with GetLong, not GetInt.
void KPlayerPrefs::SetLong(const std::string& key, std::int64_t value) {
    ::Kinet::PlayerPrefs::SetString(key, ::Kinet::Numbers::ToString(value));
}
std::int64_t KPlayerPrefs::GetLong(const std::string& key, std::int64_t defaultValue) {
    // The default makes the trip as text too, so an absent key parses back to defaultValue. Stored
    // text that isn't a number also yields defaultValue instead of an error.
    const auto text = ::Kinet::PlayerPrefs::GetString(key, ::Kinet::Numbers::ToString(defaultValue));
    return ::Kinet::Numbers::ParseLong(text).value_or(defaultValue);
}
void KPlayerPrefs::SetBool(const std::string& key, bool value) { ::Kinet::PlayerPrefs::SetInt(key, value ? 1 : 0); }
bool KPlayerPrefs::GetBool(const std::string& key, bool defaultValue) {
    // Just a stored 1 is true; a 2 left under the key by SetInt would read as false. An absent key
    // yields the default through the same 1 or 0 encoding.
    return ::Kinet::PlayerPrefs::GetInt(key, defaultValue ? 1 : 0) == 1;
}

}  // namespace Vendrix::Core

namespace Vendrix::Core::Storage {

namespace {
// The mutex and the slot are function-local statics, so they exist by the time they are first
// used, even from another file's static initializer.
std::mutex& PrefsMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unique_ptr<Plugins::IPrefs>& PrefsSlot() {
    static std::unique_ptr<Plugins::IPrefs> prefs;
    return prefs;
}
// Gate for the monitor mode: both the setter and the getter ask it, so a value written while it
// holds reads as 0 once it doesn't.
bool MonitorStoreActive() {
    return MediationFlags::TestMode() && ::Kinet::Application::platform() == ::Kinet::RuntimePlatform::Android;
}
}  // namespace

// Creates the backend on first use and returns that one until ResetForTests. The lock covers the
// choice and creation, not the reads and writes made through the returned reference.
Plugins::IPrefs& PrefsManager::Prefs() {
    std::lock_guard lock(PrefsMutex());
    auto& prefs = PrefsSlot();
    if (!prefs) {
        if (::Kinet::Application::platform() == ::Kinet::RuntimePlatform::Android) {
            prefs = std::make_unique<Plugins::Android::PrefsImpl>();
        } else {
            prefs = std::make_unique<Plugins::Kinet::PrefsImpl>();
        }
    }
    return *prefs;
}

// Drops the backend object so the next Prefs() call picks again. References from earlier Prefs()
// calls dangle; stored values are not erased here.
void PrefsManager::ResetForTests() {
    std::lock_guard lock(PrefsMutex());
    PrefsSlot().reset();
}


void AdPrefs::SetNotFirstOpen() { PrefsManager::SetBool(KeyLibADFotStatistical, false); }
// A missing key means true, so a fresh install counts as a first open until SetNotFirstOpen stores
// false.
bool AdPrefs::IsFirstOpen() { return PrefsManager::GetBool(KeyLibADFotStatistical, true); }
void AdPrefs::SetFirstOpenTime(std::int64_t firstOpenTime) { PrefsManager::SetLong(KeyFirstOpenTime, firstOpenTime); }
// Minus one means no time has been stored.
std::int64_t AdPrefs::GetFirstOpenTime() { return PrefsManager::GetLong(KeyFirstOpenTime, -1); }
void AdPrefs::SetAdConfigStatisticalSend() { PrefsManager::SetBool(KeyAdConfigStatisticalHasSend, true); }
bool AdPrefs::AdConfigStatisticalHasSend() { return PrefsManager::GetBool(KeyAdConfigStatisticalHasSend, false); }

// Outside test mode on Android the write is dropped without notice. It bypasses PrefsManager, so
// on Android the value sits in PlayerPrefs and not in the Java-side store with the other settings.
void AdPrefs::SetAdMonitorMode(int monitorMode) {
    if (MonitorStoreActive()) KPlayerPrefs::SetInt(DEBUGGER_AD_MONITOR, monitorMode);
}
int AdPrefs::GetAdMonitorMode() { return MonitorStoreActive() ? KPlayerPrefs::GetInt(DEBUGGER_AD_MONITOR, 0) : 0; }

// The prefix is joined directly to the key. Levels and prefer flags use separate prefix constants,
// so the same key can have one of each.
void AdPrefs::UpdateCsLevel(const std::string& key, int adLevel) { PrefsManager::SetInt(CS_LEVEL + key, adLevel); }
// Minus one means no level stored, which keeps it apart from a stored level 0.
int AdPrefs::GetCsLevel(const std::string& key) { return PrefsManager::GetInt(CS_LEVEL + key, -1); }
void AdPrefs::UpdateCsPreferFlagWithLevel(const std::string& key, const std::string& flag) {
    PrefsManager::SetString(CS_PREFER_FLAG + key, flag);
}
std::string AdPrefs::GetCsPreferFlagWithLevel(const std::string& key) { return PrefsManager::GetString(CS_PREFER_FLAG + key, ""); }
// Read-only here; an empty string stands for an absent key.
std::string AdPrefs::GetTcfPurposeStatus() { return PrefsManager::GetString(KeyTcfPurposeConsents, ""); }
bool AdPrefs::AttStatusReported() { return PrefsManager::GetBool(KeyAttStatusReported, false); }
void AdPrefs::AttStatusReported(bool reported) { PrefsManager::SetBool(KeyAttStatusReported, reported); }
std::string AdPrefs::UserPseudoId() { return PrefsManager::GetString(KeyUserPseudoId, ""); }
void AdPrefs::UserPseudoId(const std::string& id) { PrefsManager::SetString(KeyUserPseudoId, id); }

}  // namespace Vendrix::Core::Storage
