#include "game/debugoptions/game_debug_options.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <type_traits>
#include <utility>

#include <fmt/format.h>

#include "framework/kinet_runtime.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/level/config/game_config.h"
#include "kinet/trace.h"

namespace Zorrin::DebugOptions {

using Kinet::Options::OptionsContainer;
using Kinet::Options::OptionsPanel;
using Kinet::Options::Row;
using Kinet::Options::RowKind;

namespace {

constexpr int kAddCoinShown = 1000;
constexpr int kMaxLevel = 100000;

Row ReadOnly(std::string id, std::string category, std::string label, std::function<std::string()> text, int sort = INT_MAX) {
    Row r;
    r.id = std::move(id);
    r.category = std::move(category);
    r.label = std::move(label);
    r.sort = sort;
    r.kind = RowKind::ReadOnly;
    r.text = std::move(text);
    return r;
}

Row Button(std::string id, std::string category, std::string label, std::function<void()> action, int sort = INT_MAX) {
    Row r;
    r.id = std::move(id);
    r.category = std::move(category);
    r.label = std::move(label);
    r.sort = sort;
    r.kind = RowKind::Button;
    r.action = std::move(action);
    return r;
}

Row Number(std::string id, std::string category, std::string label, std::function<double()> get,
           std::function<void(double)> set) {
    Row r;
    r.id = std::move(id);
    r.category = std::move(category);
    r.label = std::move(label);
    r.kind = RowKind::Number;
    r.getNumber = std::move(get);
    r.setNumber = std::move(set);
    return r;
}

Row Toggle(std::string id, std::string category, std::string label, std::function<bool()> get, std::function<void(bool)> set) {
    Row r;
    r.id = std::move(id);
    r.category = std::move(category);
    r.label = std::move(label);
    r.kind = RowKind::Toggle;
    r.getToggle = std::move(get);
    r.setToggle = std::move(set);
    return r;
}

int ToInt(double v) {
    if (!std::isfinite(v)) return 0;
    return static_cast<int>(std::clamp(std::round(v), -2147483647.0, 2147483647.0));
}

bool ClassicOrStory(const IGameDebugServices& s) { return s.InLevel() && s.Mode() != LevelMode::Endless; }

// A row that closes the page after its action; the trace says where the experiment went.
void HidePanel() { OptionsPanel::Hide(); }

struct AbRow {
    int experiment;
    const char* stem;
    const char* groupLabel;
    const char* switchLabel;
    int sort;
};

}  // namespace

void AddRows(OptionsContainer& c, std::shared_ptr<IGameDebugServices> services) {
    std::weak_ptr<IGameDebugServices> weak = services;
    // Rows run later, from the panel: each takes the port when it runs, and does nothing once
    // the port has gone.
    auto with = [weak](auto fn) {
        return [weak, fn](auto&&... args) {
            if (auto s = weak.lock()) return fn(*s, args...);
            using R = decltype(fn(std::declval<IGameDebugServices&>(), args...));
            if constexpr (!std::is_void_v<R>) return R{};
        };
    };

    // ---- AbTest
    c.Add(ReadOnly("GameVersion", "AbTest", "游戏版本", with([](IGameDebugServices& s) { return s.Version(); }), 0));
    const AbRow ab[] = {
        {AbTestManager::default_color_change, "GameDefaultColorChange", "实验7分组状态", "切换实验7的AB组", 11},
        {AbTestManager::limit_moves_change, "GameLimitMovesChange", "实验10分组状态", "切换实验10的AB组", 13},
        {AbTestManager::combo_improvement, "GameComboImprovement", "实验9分组状态", "切换实验9的AB组", 15},
        {AbTestManager::inter_ads_cd, "GameInterAdsCD", "实验11分组状态", "切换实验11的AB组", 17},
        {AbTestManager::hint, "GameHint", "实验8分组状态", "切换实验8的AB组", 19},
    };
    for (const AbRow& a : ab) {
        const int id = a.experiment;
        const std::string stem = a.stem;
        // The getter rows drop "Game" and read "GameGet...": GameGetDefaultColorChange.
        const std::string getter = "GameGet" + stem.substr(4);
        const std::string button = stem + "ABTest";
        c.Add(ReadOnly(getter, "AbTest", a.groupLabel,
                       with([id](IGameDebugServices& s) { return s.AbGroupName(id) + "组"; }), a.sort));
        c.Add(Button(button, "AbTest", a.switchLabel, with([id, button](IGameDebugServices& s) {
                         s.NextAbGroup(id);
                         if (id == AbTestManager::inter_ads_cd) s.RefreshInterstitialCD();
                         HidePanel();
                         Kinet::Trace::Line("options", fmt::format("{} group={} closed={}", button, s.AbGroupName(id),
                                                                   OptionsPanel::IsShown() ? 0 : 1));
                     }),
                     a.sort + 1));
    }

    // ---- 游戏
    Row coin = Number("AddCoin", "游戏", "增加金币", [] { return static_cast<double>(kAddCoinShown); },
                      with([](IGameDebugServices& s, double v) {
                          const int amount = ToInt(v);
                          s.AddCoins(amount);
                          Kinet::Trace::Line("options", fmt::format("AddCoin add={} coins={}", amount, s.Coins()));
                          // The field shows 1000 again.
                          OptionsContainer::Current().NotifyChanged("AddCoin");
                      }));
    coin.step = 1000;
    c.Add(std::move(coin));
    c.Add(Toggle("EnableInputDebug", "游戏", "开启输入调节面板", [] { return GameConfig::EnableInputDebug; }, [](bool on) {
        GameConfig::EnableInputDebug = on;
        Kinet::Trace::Line("options", fmt::format("EnableInputDebug={}", on ? 1 : 0));
    }));
    c.Add(Toggle("EnableAd", "游戏", "是否开启广告", [] { return GameConfig::EnableAd; }, [](bool on) {
        // Read by the ad manager: no interstitial and no banner while off; rewarded ads still run.
        GameConfig::EnableAd = on;
        Kinet::Trace::Line("options", fmt::format("EnableAd={}", on ? 1 : 0));
    }));
    c.Add(Toggle("ShowUI", "游戏", "是否隐藏UI", with([](IGameDebugServices& s) { return s.UiShown(); }),
                 with([](IGameDebugServices& s, bool on) {
                     s.SetUiShown(on);
                     Kinet::Trace::Line("options", fmt::format("ShowUI={}", on ? 1 : 0));
                 })));
    {
        Row lang;
        lang.id = "Language";
        lang.category = "游戏";
        lang.label = "切换多语言";
        lang.kind = RowKind::Enum;
        lang.choices = services ? services->LanguageNames() : std::vector<std::string>{};
        lang.getChoice = with([](IGameDebugServices& s) { return s.Language(); });
        lang.setChoice = with([](IGameDebugServices& s, int v) {
            // Unknown is no table of its own: French stands in for it.
            const int language = v == 0 ? 1 : v;
            s.ChangeLanguage(language);
            Kinet::Trace::Line("options", fmt::format("Language={}", s.Language()));
        });
        c.Add(std::move(lang));
    }
    c.Add(ReadOnly("GameGetUserAbilityTag", "游戏", "能力标签", with([](IGameDebugServices& s) -> std::string {
                       // The tag exists once level 4 is passed.
                       if (s.PassedClassicLevel() < 4) return "还没完成第四关";
                       switch (s.AbilityTag()) {
                           case 1: return "中";
                           case 2: return "弱";
                           default: return "强";
                       }
                   })));
    c.Add(ReadOnly("GameGetNotificationTopic", "游戏", "通知订阅主题",
                   with([](IGameDebugServices& s) { return s.NotificationTopic(); })));
    c.Add(Button("GetFirebaseToken", "游戏", "获取firebase token", with([](IGameDebugServices& s) {
                     s.RequestMessagingToken([](bool completed, bool failed) {
                         // The token itself never reaches a log.
                         if (failed) NuvixDebug::LogError("获取firebase token：失败");
                         else if (completed) NuvixDebug::LogError("获取firebase token：成功");
                         else NuvixDebug::LogError("获取firebase token：未完成");
                     });
                 })));
    c.Add(Button("GetRemoteConfigToken", "游戏", "获取RemoteConfig Token", with([](IGameDebugServices& s) {
                     s.RequestInstallationsToken([](bool ok) {
                         NuvixDebug::LogError(ok ? "获取remoteconfig token 成功" : "获取remoteconfig token 失败");
                     });
                 })));

    // ---- 关卡: nothing outside a level; the getters show -1 (the camera "0").
    c.Add(Button("LevelResetTilesAndCamera", "关卡", "回正相机和模型", with([](IGameDebugServices& s) {
                     if (s.InLevel()) s.ResetTilesAndCamera();
                 })));
    c.Add(Button("LevelReplayLevel", "关卡", "重玩", with([](IGameDebugServices& s) {
                     if (s.InLevel()) s.Replay();
                 })));
    {
        Row r = Number("LevelChangeLevel", "关卡", "选择关卡",
                       with([](IGameDebugServices& s) { return s.InLevel() ? static_cast<double>(s.LevelId()) : -1.0; }),
                       with([](IGameDebugServices& s, double v) {
                           if (!s.InLevel() || s.Mode() == LevelMode::Endless) return;
                           s.GotoLevel(ToInt(v));
                       }));
        r.range = std::make_pair(1.0, static_cast<double>(kMaxLevel));
        c.Add(std::move(r));
    }
    {
        Row r = Number("LevelChangeLeftSteps", "关卡", "调整步数",
                       with([](IGameDebugServices& s) { return ClassicOrStory(s) ? static_cast<double>(s.LeftSteps()) : -1.0; }),
                       with([](IGameDebugServices& s, double v) {
                           if (ClassicOrStory(s)) s.SetLeftSteps(ToInt(v));
                       }));
        r.range = std::make_pair(1.0, static_cast<double>(kMaxLevel));
        c.Add(std::move(r));
    }
    c.Add(Button("LevelFindNonBlockedTile", "关卡", "高亮可以消除的块", with([](IGameDebugServices& s) {
                     if (!s.InLevel()) return;
                     s.HighlightTiles();
                     HidePanel();
                 })));
    c.Add(ReadOnly("LevelGetCurrentCameraZPosition", "关卡", "当前相机Z位置", with([](IGameDebugServices& s) -> std::string {
                       return s.InLevel() ? fmt::format("{:.2f}", s.CameraZ()) : std::string("0");
                   })));
    c.Add(Button("LevelPassCurrentLevel", "关卡", "通关当前关卡", with([](IGameDebugServices& s) {
                     if (!ClassicOrStory(s)) return;
                     s.PassLevel();
                     HidePanel();
                 })));
    c.Add(Button("LevelGenerateCoinTile", "关卡", "生成金币快", with([](IGameDebugServices& s) {
                     if (!ClassicOrStory(s)) return;
                     s.GenerateCoinTile();
                     HidePanel();
                 })));
    {
        Row r = Number("LevelChangeEndlessLevelFloor", "关卡", "调节无尽模式层数",
                       with([](IGameDebugServices& s) {
                           return s.InLevel() ? static_cast<double>(s.EndlessCompletedFloors()) : -1.0;
                       }),
                       with([](IGameDebugServices& s, double v) {
                           if (!s.InLevel() || s.Mode() != LevelMode::Endless) return;
                           // Negative floors break the endless mode: the container clamps to the range.
                           s.SetEndlessFloors(ToInt(v));
                       }));
        r.range = std::make_pair(0.0, static_cast<double>(kMaxLevel));
        c.Add(std::move(r));
    }

    // ---- 存储
    auto clearAndQuit = [](const char* row, bool all) {
        return [row, all](IGameDebugServices& s) {
            std::string error;
            const bool ok = all ? s.ClearAllData(error) : s.ClearSettingData(error);
            if (!ok) {
                // Nothing quits on a failed delete: the tester sees why.
                s.Alert(std::string("清除数据失败：") + error);
                Kinet::Trace::Line("options", fmt::format("{} failed: {}", row, error));
                return;
            }
            Kinet::Trace::Line("options", fmt::format("{} cleared quit", row));
            s.Quit();
        };
    };
    c.Add(Button("ClearAllSaveData", "存储", "清除所有数据并退出", with(clearAndQuit("ClearAllSaveData", true))));
    c.Add(Button("ClearSettingData", "存储", "清除设置数据并退出", with(clearAndQuit("ClearSettingData", false))));
}

namespace {
struct InstallState {
    std::shared_ptr<IGameDebugServices> services;
    bool installed = false;
};
InstallState& State() {
    static InstallState s;
    return s;
}
bool Refused() {
    if (::Runtime::KinetRuntime::IsDebugPackage()) return false;
    Kinet::Trace::Line("options", "refused (production package)");
    return true;
}
}  // namespace

bool Install(std::shared_ptr<IGameDebugServices> services) {
    // Silent here: a production run only says so when something asks for the page.
    if (!::Runtime::KinetRuntime::IsDebugPackage()) return false;
    auto& st = State();
    st.services = std::move(services);
    AddRows(OptionsContainer::Current(), st.services);
    OptionsPanel::RegisterAfterFirstSceneLoad();
    st.installed = true;
    return true;
}

bool Open() {
    if (Refused()) return false;
    if (!State().installed) return false;
    OptionsPanel::Show();
    Kinet::Trace::Line("options", fmt::format("open shown={}", OptionsPanel::IsShown() ? 1 : 0));
    return OptionsPanel::IsShown();
}

void Dump() {
    const auto& c = OptionsContainer::Current();
    for (const std::string& category : c.Categories()) {
        std::string line;
        for (const Row* r : c.RowsOf(category)) {
            std::string value;
            try {
                switch (r->kind) {
                    case RowKind::ReadOnly: value = r->text ? r->text() : ""; break;
                    case RowKind::Number: value = Kinet::Options::FormatNumber(r->getNumber ? r->getNumber() : 0); break;
                    case RowKind::Toggle: value = r->getToggle && r->getToggle() ? "1" : "0"; break;
                    case RowKind::Enum: {
                        const int at = r->getChoice ? r->getChoice() : -1;
                        value = at >= 0 && at < static_cast<int>(r->choices.size()) ? r->choices[static_cast<std::size_t>(at)]
                                                                                     : std::to_string(at);
                        break;
                    }
                    case RowKind::Button: continue;
                }
            } catch (const std::exception& e) {
                value = std::string("error:") + e.what();
            }
            line += (line.empty() ? "" : " ") + r->id + "=" + value;
        }
        if (!line.empty()) Kinet::Trace::Line("options", line);
    }
}

}  // namespace Zorrin::DebugOptions
