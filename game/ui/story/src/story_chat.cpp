/*
 * Plays a story conversation as chat bubbles that appear one after another and type out their
 * text, then closes the window. UIStoryChat clones a left or right template for each line and
 * fills it through SetChatContent; after a short delay Talk starts the typing. One routine does
 * all the pacing, so it must be stopped before the window goes away.
 */
#include "game/ui/story/story_chat.h"

#include "game/app/base/nuvix_debug.h"
#include "game/ui/core/ui_manager.h"

// Only prepares the bubble: the label is emptied and the text kept until Talk types it.
void UIComponentStoryChat::SetChatContent(std::string content, Kinet::SpritePtr headIcon, float duration) {
    if (Kinet::Text* text = ChatText.Get()) {
        text->gameObject()->SetActive(true);
        text->SetText("");
    }
    if (Kinet::Image* head = HeadIcon.Get()) head->SetSprite(std::move(headIcon));
    _content = std::move(content);
    _duration = duration;
}

void UIComponentStoryChat::Talk() {
    Kinet::Text* text = ChatText.Get();
    if (text == nullptr) return;
    // A tween still running would write to the same label as the new one.
    if (_tween) _tween->Kill();
    _tween = Kinet::DOText(*text, _content, _duration, true);
}

// The tween must not go on writing to a label that is being destroyed.
void UIComponentStoryChat::OnDestroy() {
    if (_tween) _tween->Kill(false);
    _tween.reset();
}

// The two panels serve only as templates, so they stay hidden and each clone is switched on by
// itself.
void UIStoryChat::OnVisible() {
    if (auto* left = LeftChatPanel.Get()) left->gameObject()->SetActive(false);
    if (auto* right = RightChatPanel.Get()) right->gameObject()->SetActive(false);
    if (Kinet::ScrollRect* scroll = ChatPanelRect.Get()) {
        scroll->horizontal = false;
        scroll->vertical = false;
    }
}

void UIStoryChat::SetChatContent(std::vector<int> people, std::vector<std::string> dialogue) {
    // Chat reads one line per speaker by index. With 3 speakers and 2 lines, the list is cut to 2
    // so that no index runs past the lines.
    if (dialogue.size() < people.size()) {
        NuvixDebug::LogErrorFormat("UIStoryChat: {0} speakers but {1} lines; the extra speakers are left out",
                                   people.size(), dialogue.size());
        people.resize(dialogue.size());
    }
    StartRoutine(Chat(std::move(people), std::move(dialogue)));
}

Kinet::Routine UIStoryChat::Chat(std::vector<int> people, std::vector<std::string> dialogue) {
    for (std::size_t i = 0; i < people.size(); ++i) {
        const int icon = people[i];
        // An index outside the icon list gives a bubble without a picture.
        Kinet::SpritePtr head =
            icon >= 0 && icon < static_cast<int>(HeadIcons.size()) ? HeadIcons[static_cast<std::size_t>(icon)] : nullptr;
        // The side follows the position in the conversation, not the speaker: the first line is
        // left, the second right.
        UIComponentStoryChat* source = (i % 2 == 0 ? LeftChatPanel : RightChatPanel).Get();
        Kinet::RectTransform* parent = ChatContentPanel.Get();
        UIComponentStoryChat* bubble = nullptr;
        // Held as a Ref because the bubble may be destroyed during the wait before Talk.
        Kinet::Ref<UIComponentStoryChat> made;
        if (source != nullptr)
            bubble = Kinet::Object::Instantiate(source, parent ? parent->transform() : source->transform()->Parent());
        if (bubble != nullptr) {
            bubble->gameObject()->SetActive(true);
            bubble->SetChatContent(dialogue[i], head, kTypeSeconds);
            made = Kinet::Ref<UIComponentStoryChat>(bubble);
            _bubbles.push_back(made);
        }
        co_yield Kinet::WaitForSeconds(kTypeDelay);
        if (UIComponentStoryChat* typing = made.Get()) typing->Talk();
        // Matches the typing duration given to the bubble, so the next one appears when this line
        // is finished.
        co_yield Kinet::WaitForSeconds(kTypeSeconds);
    }
    co_yield Kinet::WaitForSeconds(kCloseDelay);
    if (UIManager* manager = UIManager::Instance()) manager->CloseWindow(this);
}

void UIStoryChat::OnDestroy() {
    // The routine uses this window's members and must not resume once they are gone.
    StopAllRoutines();
    UIWindow::OnDestroy();
}
