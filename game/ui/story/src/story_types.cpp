/*
 * Describes the story scene's controllers, windows and cards to Kinet, so that their fields and
 * some of their methods can be reached by string name. RegisterStoryTypes does all the work in one
 * pass: shared core types first, then each story type, then the list of window classes for
 * UIManager. A derived type names its parent through Base and lists just the fields it adds. The
 * pass runs once per process, however often the function is called.
 */
#include "game/ui/core/ui_manager.h"
#include "game/ui/story/story_chat.h"
#include "game/ui/story/story_controller.h"
#include "game/ui/story/story_manager.h"
#include "game/ui/story/story_windows.h"
#include "game/ui/windows/level_effects.h"
#include "kinet/serialized.h"

// Callers may call this repeatedly and need no flag of their own; the first call does the
// registration and later ones return at once.
void RegisterStoryTypes() {
    // The initialiser of a function-local static runs on the first call, and other threads
    // arriving meanwhile wait for it. Nothing called from the lambda may call RegisterStoryTypes
    // again, because re-entering an initialiser that is still running is undefined behaviour.
    static const bool once = [] {
        using namespace Kinet;
        // The shared registrations come before the story types, since the windows below name
        // UIWindow as their base and this function does not describe UIWindow itself.
        RegisterUiCoreTypes();
        RegisterLevelEffectTypes();
        Serialized<StoryManager>().Field("MainCamera", &StoryManager::MainCamera);
        Serialized<StoryController>()
            .Field("MainCamera", &StoryController::MainCamera)
            .Field("SceneObjRoot", &StoryController::SceneObjRoot);
        // Base ties this type to the StoryController entry just above, so MainCamera and
        // SceneObjRoot are not listed again.
        Serialized<TravelController>()
            .Base<StoryController>()
            .Field("BoyAnimator", &TravelController::BoyAnimator)
            .Field("OldManAnimator", &TravelController::OldManAnimator);
        // Adds no fields of its own; the entry is there to link the type into the chain through
        // TravelController to StoryController.
        Serialized<AntiqueStoreStoryController>().Base<TravelController>();

        Serialized<UIComponentStoryChat>()
            .Field("ChatText", &UIComponentStoryChat::ChatText)
            .Field("HeadIcon", &UIComponentStoryChat::HeadIcon);
        // HeadIcons is a whole vector of sprites and TalkSpeed a plain float; the other fields are
        // references to objects. The bubbles made at run time are private state and stay out of
        // the list.
        Serialized<UIStoryChat>()
            .Base<UIWindow>()
            .Field("LeftChatPanel", &UIStoryChat::LeftChatPanel)
            .Field("RightChatPanel", &UIStoryChat::RightChatPanel)
            .Field("ChatContentPanel", &UIStoryChat::ChatContentPanel)
            .Field("ChatPanelRect", &UIStoryChat::ChatPanelRect)
            .Field("HeadIcons", &UIStoryChat::HeadIcons)
            .Field("CloseButton", &UIStoryChat::CloseButton)
            .Field("TalkSpeed", &UIStoryChat::TalkSpeed);

        Serialized<UIStoryMain>().Base<UIWindow>().Field("ProgressBar", &UIStoryMain::ProgressBar);
        // Methods pairs a string with a member function. The string is the lookup key, so renaming
        // the C++ function does not require a new string, while changing the string breaks
        // whatever refers to the old one.
        Methods<UIStoryMain>()
            .Add("ClickBackButton", &UIStoryMain::ClickBackButton)
            .Add("ClickLevelButton", &UIStoryMain::ClickLevelButton);
        Serialized<UIComponentStoryCard>()
            .Field("NameText", &UIComponentStoryCard::NameText)
            .Field("UnlockedChapterImage", &UIComponentStoryCard::UnlockedChapterImage)
            .Field("LockedChapterImage", &UIComponentStoryCard::LockedChapterImage)
            .Field("ProgressBar", &UIComponentStoryCard::ProgressBar)
            .Field("LockStateObj", &UIComponentStoryCard::LockStateObj)
            .Field("WarningImage", &UIComponentStoryCard::WarningImage);
        Methods<UIComponentStoryCard>().Add("ClickCard", &UIComponentStoryCard::ClickCard);
        // The key of each field repeats the member's spelling letter for letter,
        // LockedtoryCardPrefab included. Keep the strings steady when tidying names, as they are
        // keys and not labels.
        Serialized<UIStoryChapter>()
            .Base<UIWindow>()
            .Field("StoryCardPrefab", &UIStoryChapter::StoryCardPrefab)
            .Field("LockedtoryCardPrefab", &UIStoryChapter::LockedtoryCardPrefab)
            .Field("StoryPanelContent", &UIStoryChapter::StoryPanelContent)
            .Field("StoryScrollRect", &UIStoryChapter::StoryScrollRect)
            .Field("HandGuide", &UIStoryChapter::HandGuide)
            .Field("BackButton", &UIStoryChapter::BackButton);
        Methods<UIStoryChapter>().Add("ClickBackButton", &UIStoryChapter::ClickBackButton);
        // This window has no fields to describe: the saved volume and the lowered flag are worked
        // out while it runs.
        Serialized<UIStoryComplete>().Base<UIWindow>();
        Methods<UIStoryComplete>().Add("Close", &UIStoryComplete::Close);
        Serialized<UIStoryUnlocked>()
            .Base<UIWindow>()
            .Field("UnlockedChapterImage", &UIStoryUnlocked::UnlockedChapterImage);
        Methods<UIStoryUnlocked>().Add("OnClickPlayButton", &UIStoryUnlocked::OnClickPlayButton);

        Serialized<UIStoryLevelClick>()
            .Base<UIWindow>()
            .Field("LeftLockedText", &UIStoryLevelClick::LeftLockedText)
            .Field("RightLockedText", &UIStoryLevelClick::RightLockedText)
            .Field("LeftTextPanel", &UIStoryLevelClick::LeftTextPanel)
            .Field("RightTextPanel", &UIStoryLevelClick::RightTextPanel)
            .Field("HandGuide", &UIStoryLevelClick::HandGuide)
            .Field("TipPanel", &UIStoryLevelClick::TipPanel);
        Methods<UIStoryLevelClick>().Add("ClickLevelModel", &UIStoryLevelClick::ClickLevelModel);
        // A card is not a window, so it has no UIWindow base and does not appear in the window
        // list below.
        Serialized<UIComponentStoryLevelCard>()
            .Field("NameTxt", &UIComponentStoryLevelCard::NameTxt)
            .Field("IconImg", &UIComponentStoryLevelCard::IconImg)
            .Field("LevelText", &UIComponentStoryLevelCard::LevelText);
        Methods<UIComponentStoryLevelCard>().Add("ClickLevelCard", &UIComponentStoryLevelCard::ClickLevelCard);
        Serialized<UIStoryLevel>()
            .Base<UIWindow>()
            .Field("LevelCardPrefab", &UIStoryLevel::LevelCardPrefab)
            .Field("LevelCardParent", &UIStoryLevel::LevelCardParent)
            .Field("LevelCardPanel", &UIStoryLevel::LevelCardPanel)
            .Field("HintText", &UIStoryLevel::HintText);
        Methods<UIStoryLevel>().Add("Close", &UIStoryLevel::Close);
        Serialized<UIStoryLevelLocked>().Base<UIWindow>().Field("UnlockedText", &UIStoryLevelLocked::UnlockedText);
        Methods<UIStoryLevelLocked>()
            .Add("OnClickContinueButton", &UIStoryLevelLocked::OnClickContinueButton)
            .Add("ClickCloseButton", &UIStoryLevelLocked::ClickCloseButton);

        // A new story window needs a line here as well as its Serialized entry. The cards and the
        // chat bubble are left out because they live inside windows and are not opened through
        // UIManager.
        UIManager::RegisterWindowClass<UIStoryChat>();
        UIManager::RegisterWindowClass<UIStoryMain>();
        UIManager::RegisterWindowClass<UIStoryChapter>();
        UIManager::RegisterWindowClass<UIStoryComplete>();
        UIManager::RegisterWindowClass<UIStoryUnlocked>();
        UIManager::RegisterWindowClass<UIStoryLevelClick>();
        UIManager::RegisterWindowClass<UIStoryLevel>();
        UIManager::RegisterWindowClass<UIStoryLevelLocked>();
        // The value carries no information; it merely gives the static something to hold.
        return true;
    }();
    (void)once;
}
