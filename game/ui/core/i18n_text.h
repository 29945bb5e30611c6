#pragma once
// Text components bound to a string id: they show the id's text in the current language and
// follow language changes. I18nText is the plain label; I18nTextMeshProUGUI the rich one
// (colour tags and the like read as markup).
#include <string>

#include "game/ui/i18n/i18n_text_handler.h"
#include "kinet/event.h"
#include "kinet/ui_text.h"

class I18nTextBase : public Kinet::Component, public I18nTextHandler {
public:
    bool m_I18nRequired = true;
    int m_TextKey = 0;

    bool I18nRequired() const override { return m_I18nRequired; }
    void SetI18nRequired(bool required) override { m_I18nRequired = required; }
    int TextKey() const override { return m_TextKey; }
    void SetTextKey(int id) override { m_TextKey = id; }
    std::string LocaleText() const override;
    void SetLocaleText(std::string text) override;
    void RefreshText() override;

protected:
    void Awake() override;
    void OnDestroy() override;
    virtual bool RichText() const = 0;

private:
    Kinet::Text* Label() const { return GetComponent<Kinet::Text>(); }
    Kinet::Event<int>::Token _languageToken = 0;
};

class I18nText final : public I18nTextBase {
protected:
    bool RichText() const override { return false; }
};

class I18nTextMeshProUGUI final : public I18nTextBase {
protected:
    bool RichText() const override { return true; }
};
