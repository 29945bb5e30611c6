/*
 * Carries out the debug menu's commands on the running game by forwarding them to its singletons,
 * which are looked up again on each call, so a level or UI that comes and goes is noticed. Level
 * queries go through InLevel and fall back to fixed values outside a level, while level commands
 * need just the manager and otherwise do nothing. The two data wipes share one helper that blocks
 * saving, deletes, waits for the writes and then looks at the disk. The object's own state is the
 * alert callback.
 */
#include <fmt/format.h>

#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/bi_report_data.h"
#include "game/app/data_manager.h"
#include "game/app/level_snapshots.h"
#include "game/debugoptions/game_debug_options.h"
#include "game/play/ingame_camera_controller.h"
#include "game/play/level_manager.h"
#include "game/play/tile_controller.h"
#include "game/ui/core/level_windows.h"
#include "game/ui/core/ui_manager.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/application.h"
#include "kinet/filesystem.h"

namespace Zorrin::DebugOptions {

namespace {

class GameDebugServices final : public IGameDebugServices {
public:
    explicit GameDebugServices(std::function<void(const std::string&)> alert) : alert_(std::move(alert)) {}

    std::string Version() const override { return Kinet::Application::version(); }
    // The case labels are the experiment ids, and NextAbGroup must list the same ones, or a row
    // could show a group that its button cannot change. An unknown id reads as the name of
    // Invalidate here and is ignored there.
    std::string AbGroupName(int id) const override {
        auto& ab = AbTestManager::Instance();
        switch (id) {
            case AbTestManager::default_color_change: return ExperimentGroupName(ab.GetDefaultColorChangeAbGroup());
            case AbTestManager::limit_moves_change: return ExperimentGroupName(ab.GetLimitMovesChangeAbGroup());
            case AbTestManager::combo_improvement: return ExperimentGroupName(ab.GetComboImprovementAbGroup());
            case AbTestManager::inter_ads_cd: return ExperimentGroupName(ab.GetInterAdsCDAbGroup());
            case AbTestManager::hint: return ExperimentGroupName(ab.GetHintAbGroup());
            default: return ExperimentGroupName(ExperimentGroup::Invalidate);
        }
    }
    void NextAbGroup(int id) override {
        auto& ab = AbTestManager::Instance();
        switch (id) {
            case AbTestManager::default_color_change: ab.ChangeDefaultColorChangeAbGroup(); break;
            case AbTestManager::limit_moves_change: ab.ChangeLimitMovesChangeAbGroup(); break;
            case AbTestManager::combo_improvement: ab.ChangeComboImprovementAbGroup(); break;
            case AbTestManager::inter_ads_cd: ab.ChangeInterAdsCDAbGroup(); break;
            case AbTestManager::hint: ab.ChangeHintAbGroup(); break;
            default: break;
        }
    }
    void RefreshInterstitialCD() override { AdManager::Instance().RefreshInterstitialCD(); }

    int Coins() const override { return DataManager::Instance().UserData().GetCoinNumber(); }
    // The coins change the user data first and the save follows, so the record written already
    // holds the new balance.
    void AddCoins(int amount) override {
        auto& data = DataManager::Instance();
        data.UserData().AddCoinNumber(amount, -1, true);
        data.SaveUserData();
    }
    int PassedClassicLevel() const override { return DataManager::Instance().UserData().GetPassedClassicLevelID(); }
    int AbilityTag() const override { return DataManager::Instance().GetUserAbilityTag(); }
    // Joins the three parts with "#": "v2", "fr" and "+1" give "v2#fr#+1".
    std::string NotificationTopic() const override {
        const auto [version, language, zone] = DataManager::Instance().SettingData().GetNotificationInfo();
        return version + "#" + language + "#" + zone;
    }

    // Shown means that the UI camera is enabled; a missing manager or camera reads as hidden.
    // SetUiShown flips that same switch and leaves the windows themselves alone.
    bool UiShown() const override {
        UIManager* ui = UIManager::Instance();
        Kinet::Camera* camera = ui ? ui->UICamera() : nullptr;
        return camera != nullptr && camera->Enabled();
    }
    void SetUiShown(bool shown) override {
        UIManager* ui = UIManager::Instance();
        if (Kinet::Camera* camera = ui ? ui->UICamera() : nullptr) camera->SetEnabled(shown);
    }
    int Language() const override { return static_cast<int>(I18nManager::Instance().CurrentLocaleLanguage()); }
    // The number becomes the enum value as it stands, so it has to be an index into LanguageNames.
    void ChangeLanguage(int language) override {
        I18nManager::Instance().ChangeToLocaleLanguage(static_cast<LocaleLanguage>(language));
    }
    std::vector<std::string> LanguageNames() const override {
        std::vector<std::string> names;
        // The enum values are walked from 0 until one has no name, which keeps list index and
        // language number equal. With names for 0, 1 and 2 the loop stops at 3 and returns three
        // entries. A nameless value in the middle would cut off the languages after it.
        for (int i = 0;; ++i) {
            const std::string_view name = LocaleLanguageName(static_cast<LocaleLanguage>(i));
            if (name.empty()) break;
            names.emplace_back(name);
        }
        return names;
    }

    // The manager alone is not enough: it must be initialised and have a runtime. Mode, LevelId
    // and LeftSteps rely on this check before they use the instance pointer.
    bool InLevel() const override {
        LevelManager* m = LevelManager::Instance();
        return m != nullptr && m->IsInit() && m->Runtime() != nullptr;
    }
    // Outside a level the mode reads as Classic, so GotoLevel called from there picks from the
    // classic range.
    LevelMode Mode() const override { return InLevel() ? LevelManager::Instance()->Mode() : LevelMode::Classic; }
    int LevelId() const override { return InLevel() ? LevelManager::Instance()->LevelId() : -1; }
    void ResetTilesAndCamera() override {
        LevelManager* m = LevelManager::Instance();
        if (m == nullptr) return;
        // Board and camera controller are tested separately, so one is still reset when the other
        // is absent.
        if (m->Board()) m->Board()->ResetTileRootTransform();
        if (m->CameraController()) m->CameraController()->ResetCameraTransform();
    }
    void Replay() override {
        if (LevelManager* m = LevelManager::Instance()) m->Replay(EntryMode::Replay);
    }
    void GotoLevel(int levelId) override {
        const LevelMode mode = Mode();
        int id = levelId;
        // Made valid for the mode: clamped into its range.
        id = std::clamp(id, LevelManager::GetMinLevelID(mode), LevelManager::GetMaxLevelID(mode));
        // Being inside the range is not taken as proof that the id is usable; one that fails the
        // mode's own check leaves the current level running.
        if (!LevelManager::IsValidateLevelID(mode, id)) return;
        LevelManager::GotoLevel(id, mode);
    }
    int LeftSteps() const override { return InLevel() ? LevelManager::Instance()->GetLeftSteps() : -1; }
    void SetLeftSteps(int steps) override {
        if (LevelManager* m = LevelManager::Instance()) m->SetLeftSteps(steps);
    }
    void HighlightTiles() override {
        if (LevelManager* m = LevelManager::Instance()) m->HighlightWillBeDiedOutTile();
    }
    // The z is local, so it is relative to the camera's parent. Without a manager, controller or
    // camera the result is 0.
    float CameraZ() const override {
        LevelManager* m = LevelManager::Instance();
        Kinet::Camera* camera = m && m->CameraController() ? m->CameraController()->Camera() : nullptr;
        return camera ? camera->transform()->LocalPosition().z : 0.0f;
    }
    void PassLevel() override {
        if (LevelManager* m = LevelManager::Instance()) m->PassLevel(true);
    }
    void GenerateCoinTile() override {
        if (LevelManager* m = LevelManager::Instance()) m->GenerateCoinTile();
    }
    int EndlessCompletedFloors() const override { return DataManager::Instance().EndlessLevelData().CompletedFloor; }
    void SetEndlessFloors(int completed) override {
        // The second argument is the floor after the completed ones: 40 completed passes 40 and
        // 41. The data changes before the window is refreshed with the same count.
        DataManager::Instance().SetEndlessFloors(completed, completed + 1);
        LevelWindows::Current().RefreshEndlessLevelMain(completed, false);
    }

    bool ClearAllData(std::string& error) override {
        // The keys are the records Clear looks for on disk afterwards. A record deleted by
        // ClearData but left out of this list would not be named if its file survived.
        return Clear(error, [] { return DataManager::Instance().ClearData(); },
                     {::UserData::Key, ::ClassicLevelData::Key, ::StoryLevelData::Key, ::EndlessLevelData::Key,
                      ::SettingData::Key, ::BiReportData::Key});
    }
    bool ClearSettingData(std::string& error) override {
        return Clear(error, [] { return DataManager::Instance().ClearSettingData(); }, {::SettingData::Key});
    }
    void Quit() override { Kinet::Application::Quit(); }
    void Alert(const std::string& text) override {
        // Calling an empty std::function throws, so without a callback the text is dropped.
        if (alert_) alert_(text);
    }
    void RequestMessagingToken(std::function<void(bool, bool)> done) override {
        // No messaging stand-in yet: the request never completes.
        done(false, false);
    }
    void RequestInstallationsToken(std::function<void(bool)> done) override { done(false); }

private:
    // Returns true when the delete and the flush both succeeded and no listed record is left;
    // otherwise error holds the reason. The refusal of saves is not lifted here, even after a
    // failure, so callers should expect to quit after a success.
    static bool Clear(std::string& error, const std::function<bool()>& clear, std::initializer_list<const char*> keys) {
        auto& data = DataManager::Instance();
        // No save after the clear, not even the quit's own: the records stay deleted.
        data.RefuseSaves();
        bool ok = clear();
        // FlushWrites stands left of && so that it runs even when the clear reported failure. The
        // disk check below then sees the state after pending writes had their time to land.
        ok = data.FlushWrites(DataManager::kQuitFlushTimeout) && ok;
        for (const char* key : keys) {
            const std::string path = DataManager::RecordPath(key);
            // A surviving backup counts as a surviving record. The first key found ends the
            // search, so the error names one record at most.
            if (Kinet::FileSystem::Exists(path) || Kinet::FileSystem::Exists(path + ".bak")) {
                error = fmt::format("{} 仍在磁盘上", key);
                return false;
            }
        }
        // Reached when no listed file remains but the clear or the flush still reported failure,
        // so there is no key to name.
        if (!ok) error = "删除未完成";
        return ok;
    }

    std::function<void(const std::string&)> alert_;
};

}  // namespace

// The class is local to this source file, so callers work through the interface. They should keep
// the returned pointer: the option rows do not keep the services alive, as the
// RowsOutliveTheirPortSafely test shows.
std::shared_ptr<IGameDebugServices> MakeGameDebugServices(std::function<void(const std::string&)> alert) {
    return std::make_shared<GameDebugServices>(std::move(alert));
}

}  // namespace Zorrin::DebugOptions
