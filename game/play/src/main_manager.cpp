/*
 * Drives the home screen: it opens the main window, picks at most one guide to show, and reports
 * when the app goes to the background or returns. The newest classic level seen at the last start
 * is remembered, so a fresh unlock can be told apart and the guide check skipped for that visit.
 */
#include "game/play/main_manager.h"

#include "game/app/game_app.h"
#include "game/app/ad_manager.h"
#include "game/app/base/ab_test_manager.h"
#include "game/app/bi_report.h"
#include "game/app/data_manager.h"
#include "game/app/level_queries.h"
#include "game/level/config/game_config.h"
#include "game/play/guide_manager.h"
#include "game/ui/core/guide_windows.h"
#include "game/ui/core/level_windows.h"
#include "kinet/application.h"

int MainManager::LastClassicLevel() {
    // -1 means not yet read. The first read takes the newest level, so nothing counts as new then.
    if (_lastClassicLevel == -1) _lastClassicLevel = LevelQueries::GetNewestClassicLevelID();
    return _lastClassicLevel;
}

bool MainManager::HasNewClassicLevel() { return LevelQueries::GetNewestClassicLevelID() > LastClassicLevel(); }

void MainManager::Start() {
    ILevelWindows& windows = LevelWindows::Current();
    windows.CloseNormalWindows();
    windows.Show(GuideWindow::Main);
    if (!HasNewClassicLevel()) RefreshGuide();
    AdManager::Instance().ShowBannerAd();
    Kinet::Ref<MainManager> self(this);
    _pauseToken = GameApp::SubscribePause([self](bool paused) {
        if (MainManager* m = self.Get()) m->OnPause(paused);
    });
    // Updated only after the check above: with 12 remembered and 13 newest, this start sees a new
    // level and the next one does not.
    _lastClassicLevel = LevelQueries::GetNewestClassicLevelID();
    _started = true;
}

void MainManager::OnDestroy() {
    GameApp::UnsubscribePause(_pauseToken);
    _pauseToken = 0;
    MonoSingleton<MainManager>::OnDestroy();
}

void MainManager::RefreshGuide() {
    GuideManager& guides = GuideManager::Instance();
    ILevelWindows& windows = LevelWindows::Current();
    IGuideWindows& guideWindows = GuideWindows::Current();
    if (!guides.IsGuideFinished(13)) {
        // Marked as finished even if the window is not shown, so players below both level marks
        // are not asked again later.
        guides.FinishGuide(13);
        if (LevelQueries::GetNewestClassicLevelID() > 50 || LevelQueries::GetNewestStoryLevelID() > 105) {
            windows.Show(GuideWindow::VersionUpdate);
            return;
        }
    }
    int unlockedId = 0;
    // Groups other than A fall through to the later guides.
    if (LevelQueries::IsEndlessModeUnlocked(unlockedId) && !guides.IsGuideFinished(6) &&
        AbTestManager::Instance().GetEndlessGuideAbResult() == ExperimentGroup::A) {
        guideWindows.EnableMainRaycastMask(true);
        guides.ActivateGuide(6);
        return;
    }
    if (LevelQueries::IsStoryModeUnlocked(unlockedId) && !guides.IsGuideFinished(11)) {
        // Integer division turns a level id into its leading part, so 101 gives 1.
        guideWindows.ShowStoryUnlocked(LevelQueries::GetMinLevelID(LevelMode::Story) / 100);
        guides.FinishGuide(11);
        return;
    }
    if (!guides.IsGuideFinished(16) && !guides.IsGuideFinished(15) &&
        DataManager::Instance().UserData().CoinNumber >= GameConfig::GetSkinGuideCoinNumber()) {
        windows.Show(GuideWindow::StoreGuide);
        guides.FinishGuide(15);
    }
}

void MainManager::OnPause(bool paused) {
    // Nothing is reported from here while the skin store is open.
    if (LevelWindows::Current().IsOpen(LevelWindow::SkinStore)) return;
    if (paused)
        BiReport::Instance().ReportAppQuit(BiReport::app_scene_home, BiReport::app_type_front_to_back, false);
    else
        BiReport::Instance().ReportAppResume(BiReport::app_scene_home, BiReport::app_type_back_to_front, false);
}
