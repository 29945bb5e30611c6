#pragma once
// The chapter's dialogues: speech bubbles that appear one after another, alternating left and
// right, each with the speaker's head icon and its text typed out; the window closes itself
// after the last one (a dialogue of n lines closes 2.5 n + 1.8 s after it opens).
#include <memory>
#include <string>
#include <vector>

#include "game/ui/core/ui_window.h"
#include "kinet/graphic.h"
#include "kinet/routine.h"
#include "kinet/scroll_rect.h"
#include "kinet/texture.h"
#include "kinet/tween.h"
#include "kinet/ui_text.h"

class UIComponentStoryChat : public Kinet::Component {
public:
    Kinet::Ref<Kinet::Text> ChatText;
    Kinet::Ref<Kinet::Image> HeadIcon;

    void SetChatContent(std::string content, Kinet::SpritePtr headIcon, float duration);
    void Talk();
    bool Typing() const { return _tween && _tween->IsPlaying(); }
    const std::string& Content() const { return _content; }

protected:
    void OnDestroy() override;

private:
    std::string _content;
    float _duration = 1.0f;
    std::shared_ptr<Kinet::Tween> _tween;
};

class UIStoryChat : public UIWindow {
public:
    static constexpr float kLineSeconds = 2.5f;
    static constexpr float kTypeDelay = 0.5f;
    static constexpr float kTypeSeconds = 2.0f;
    static constexpr float kCloseDelay = 1.8f;

    Kinet::Ref<UIComponentStoryChat> LeftChatPanel;
    Kinet::Ref<UIComponentStoryChat> RightChatPanel;
    Kinet::Ref<Kinet::RectTransform> ChatContentPanel;
    Kinet::Ref<Kinet::ScrollRect> ChatPanelRect;
    std::vector<Kinet::SpritePtr> HeadIcons;
    Kinet::Ref<Kinet::GameObject> CloseButton;
    float TalkSpeed = 0.0f;

    // people[i] is the icon index of line i; a shorter text list ends the dialogue early.
    void SetChatContent(std::vector<int> people, std::vector<std::string> dialogue);
    // The bubbles made so far, in order.
    const std::vector<Kinet::Ref<UIComponentStoryChat>>& Bubbles() const { return _bubbles; }

protected:
    void OnVisible() override;
    void OnDestroy() override;

private:
    Kinet::Routine Chat(std::vector<int> people, std::vector<std::string> dialogue);
    std::vector<Kinet::Ref<UIComponentStoryChat>> _bubbles;
};
