#pragma once
// A text component bound to a string id; it shows the id's text in the
// current language and follows language changes.
#include <string>

class I18nTextHandler {
public:
    virtual ~I18nTextHandler() = default;
    virtual bool I18nRequired() const = 0;
    virtual void SetI18nRequired(bool required) = 0;
    virtual int TextKey() const = 0;
    virtual void SetTextKey(int id) = 0;
    virtual std::string LocaleText() const = 0;
    virtual void SetLocaleText(std::string text) = 0;
    // When I18nRequired: the text of TextKey in the current language; otherwise nothing.
    virtual void RefreshText() = 0;
};
