/*
 * Keeps a label's text in step with the current language: Awake fills it and subscribes to
 * language changes, and OnDestroy ends that subscription.
 */
#include "game/ui/core/i18n_text.h"

#include "game/ui/core/ui_texts.h"
#include "game/ui/i18n/i18n_manager.h"
#include "kinet/serialized.h"

std::string I18nTextBase::LocaleText() const {
    Kinet::Text* label = Label();
    return label ? label->text() : std::string();
}

void I18nTextBase::SetLocaleText(std::string text) {
    if (Kinet::Text* label = Label()) label->SetText(std::move(text));
}

void I18nTextBase::RefreshText() {
    // A label that needs no translation keeps the text it already has.
    if (!m_I18nRequired) return;
    SetLocaleText(UITexts::Get(m_TextKey));
}

void I18nTextBase::Awake() {
    if (Kinet::Text* label = Label()) label->SetRichText(RichText());
    // The handler holds a Ref, not this, and checks it before each refresh.
    Kinet::Ref<I18nTextBase> self(this);
    _languageToken = I18nManager::Instance().OnLanguageChangedEvent.Subscribe([self](LocaleLanguage) {
        if (auto* text = self.Get()) text->RefreshText();
    });
    RefreshText();
}

void I18nTextBase::OnDestroy() {
    if (_languageToken != 0) I18nManager::Instance().OnLanguageChangedEvent.Unsubscribe(_languageToken);
    _languageToken = 0;
}

