/*
 * Keeps one shared settings object per type in a process-wide store and builds the text and
 * drawing marks for the common settings. Objects enter through Register, or through FindOrAdd on
 * first demand. One mutex guards the map, but not the fields of the objects that callers receive.
 */
#include "framework/settings.h"


#include "framework/logger.h"
#include "kinet/ordered_map.h"
#include "framework/testing.h"

namespace Terravel::GameServices {
namespace {

struct Store {
    std::mutex mutex;
    Kinet::OrderedMap<std::type_index, std::shared_ptr<SettingsObject>> entries;
};

Store& store() {
    static Store* s = new Store();  // lives for the process; settings are never torn down
    return *s;
}

}  // namespace

std::string SettingsObject::ToString() const { return ClassNameOf(*this); }

void SettingStore::Register(std::type_index type, const std::string& name, std::shared_ptr<SettingsObject> settings) {
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        // The type is the key; the name serves only the log line below.
        s.entries.Set(type, std::move(settings));
    }
    // Logged outside the lock: the framework logger's first use reads its own settings.
    GameServiceLogger::Default().Info("注册Settings配置：" + name);
}

// The factory runs with the lock held, so two threads asking for the same type cannot both create
// it. For the same reason a factory must not call back into the store: the mutex is not recursive.
std::shared_ptr<SettingsObject> SettingStore::FindOrAdd(std::type_index type, Factory factory) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    // An entry holding a null pointer counts as missing and is filled by the factory.
    if (auto* found = s.entries.Find(type); found && *found) return *found;
    auto created = factory();
    s.entries.Set(type, created);
    return created;
}

// Copies the pointers under the lock, so the caller can go through the list without blocking the
// store.
std::vector<std::shared_ptr<SettingsObject>> SettingStore::GetAllSettings() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    std::vector<std::shared_ptr<SettingsObject>> all;
    all.reserve(s.entries.size());
    for (const auto& entry : s.entries.Entries()) all.push_back(entry.second);
    return all;
}

namespace detail {

std::string ModuleSettingsText(bool autoInit, bool enable, LogLevel level, bool debug) {
    auto flag = [](bool b) { return b ? "True" : "False"; };
    return std::string("AutoInit: ") + flag(autoInit) + "\n Enable: " + flag(enable) + "\nLogLevel: " +
           GameServices::ToString(level) + "\n Debug: " + flag(debug);
}

Annotation::MemberMarks Drawn(std::string member, std::string display) {
    Annotation::MemberMarks marks;
    marks.Member = std::move(member);
    marks.AutoDraw = Annotation::AutoDrawAttribute{};
    marks.AutoDraw->Display = std::move(display);
    marks.AutoDraw->CategoryId = 0;
    return marks;
}

std::vector<Annotation::MemberMarks> ModuleSettingsMarks() {
    auto autoInit = Drawn("AutoInit", "自动初始化");
    autoInit.Category = Annotation::CategoryAttribute{};
    autoInit.Category->Category = "基础设置";
    // Only the first entry names the category; the others share it through the id 0 that Drawn
    // sets.
    return {autoInit, Drawn("Enable", "启用该模块"), Drawn("LogLevel", "日志等级"), Drawn("Debug", "开启调试模式")};
}

}  // namespace detail

std::string GameServiceSettings::ToString() const { return "LogLevel: " + GameServices::ToString(LogLevel); }

std::vector<Annotation::MemberMarks> GameServiceSettings::Marks() {
    auto arguments = detail::Drawn("StartupArguments", "启动参数");
    arguments.HelpBox = Annotation::HelpBoxAttribute{"键必须以'-'开始，参数之间以空格隔开"};
    return {detail::Drawn("LogLevel", "Game-Services日志"), arguments};
}

namespace Testing {
void ClearSettingStore() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    // Objects still held elsewhere stay alive, but the next FindOrAdd for a type builds a new one.
    s.entries.clear();
}
}  // namespace Testing

}  // namespace Terravel::GameServices
