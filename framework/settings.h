#pragma once
// The settings store (one object per settings class, a default object for a class
// nobody registered) and the settings bases the packages' settings derive from.
#include <memory>
#include <mutex>
#include <string>
#include <typeindex>
#include <vector>

#include "framework/annotations.h"
#include "framework/log_level.h"
#include "framework/type_name.h"
#include "kinet/event.h"

namespace Terravel::GameServices {

// Everything the store holds. The text form is the class name unless a class says more.
class SettingsObject {
public:
    SettingsObject() = default;
    SettingsObject(const SettingsObject&) = delete;
    SettingsObject& operator=(const SettingsObject&) = delete;
    virtual ~SettingsObject() = default;
    virtual std::string ToString() const;
};

class SettingStore {
public:
    // Stores the object for TSettings, replacing an earlier one in place, and logs
    // "注册Settings配置：" with the class name. An empty object is ignored.
    template <typename TSettings>
    static void RegisterSettings(std::shared_ptr<TSettings> settings) {
        static_assert(std::is_base_of_v<SettingsObject, TSettings>);
        if (!settings) return;
        Register(typeid(TSettings), SimpleTypeName<TSettings>(), std::move(settings));
    }

    // The object for an asset-style settings class; a default one is created and
    // kept when none is stored.
    template <typename TSettings>
    static std::shared_ptr<TSettings> ResolveSettings() {
        return Resolve<TSettings>();
    }

    // The same for a plain settings class.
    template <typename TSettings>
    static std::shared_ptr<TSettings> ResolveSettings2() {
        return Resolve<TSettings>();
    }

    // Every stored object, in the order their classes were first added.
    static std::vector<std::shared_ptr<SettingsObject>> GetAllSettings();

private:
    template <typename TSettings>
    static std::shared_ptr<TSettings> Resolve() {
        static_assert(std::is_base_of_v<SettingsObject, TSettings>);
        auto object = FindOrAdd(typeid(TSettings),
                                []() -> std::shared_ptr<SettingsObject> { return std::make_shared<TSettings>(); });
        return std::dynamic_pointer_cast<TSettings>(object);
    }

    using Factory = std::shared_ptr<SettingsObject> (*)();
    static void Register(std::type_index type, const std::string& name, std::shared_ptr<SettingsObject> settings);
    static std::shared_ptr<SettingsObject> FindOrAdd(std::type_index type, Factory factory);

};

// Settings kept as an engine asset.
template <typename TSettings>
class PreferenceSettings : public SettingsObject {
public:
    // Raised when the settings editor has validated an edit; never in the shipped application.
    Kinet::Event<const TSettings&> OnSettingsChanged;

    virtual bool IsValid() const { return true; }
    std::string ToString() const override { return SimpleTypeName<TSettings>(); }

    static std::shared_ptr<TSettings> LoadSettings() { return SettingStore::ResolveSettings<TSettings>(); }
};

// Settings kept as a plain object.
template <typename TSettings>
class SerializableSettings : public SettingsObject {
public:
    std::string ToString() const override { return SimpleTypeName<TSettings>(); }

    static std::shared_ptr<TSettings> LoadSettings() { return SettingStore::ResolveSettings2<TSettings>(); }
};

namespace detail {
// "AutoInit: True\n Enable: True\nLogLevel: -2\n Debug: False"
std::string ModuleSettingsText(bool autoInit, bool enable, LogLevel level, bool debug);
std::vector<Annotation::MemberMarks> ModuleSettingsMarks();
Annotation::MemberMarks Drawn(std::string member, std::string display);

// The switches every module's settings carry.
struct ModuleSwitches {
    bool AutoInit = true;
    bool Enable = true;
    ::Terravel::GameServices::LogLevel LogLevel = kDefaultLogMask;
    bool Debug = false;
};
}  // namespace detail

// Settings of a module (read by PackageModuleBenchmark).
template <typename TSettings>
class PackageModuleSettings : public PreferenceSettings<TSettings>, public detail::ModuleSwitches {
public:
    std::string ToString() const override {
        return detail::ModuleSettingsText(AutoInit, Enable, LogLevel, Debug);
    }
    static std::vector<Annotation::MemberMarks> Marks() { return detail::ModuleSettingsMarks(); }
};

// Settings of a module kept as a plain object (read by PackageModuleBenchmark2).
template <typename TSettings>
class PackageModuleSettings2 : public SerializableSettings<TSettings>, public detail::ModuleSwitches {
public:
    static std::vector<Annotation::MemberMarks> Marks() { return detail::ModuleSettingsMarks(); }
};

template <typename TSettings>
class PackageExtensionSettings : public PreferenceSettings<TSettings> {
public:
    bool AutoInit = true;
    bool Enable = true;
    ::Terravel::GameServices::LogLevel LogLevel = kDefaultLogMask;
};

// Settings of a platform service inside a module's settings.
class PackageServiceSettings : public SettingsObject {
public:
    bool Enable = true;
    virtual bool IsValid() const { return true; }

protected:
    PackageServiceSettings() = default;
};

// The framework's own settings: the mask of "[Game-Services]" and the start-up
// argument line that RunApplication turns into an AppConfig.
class GameServiceSettings final : public PreferenceSettings<GameServiceSettings> {
public:
    ::Terravel::GameServices::LogLevel LogLevel = kDefaultLogMask;
    std::string StartupArguments;

    std::string ToString() const override;  // "LogLevel: <level>"
    static std::vector<Annotation::MemberMarks> Marks();
    static Annotation::SettingsInjectorAttribute SettingsInjector() { return {}; }
};

}  // namespace Terravel::GameServices
