#pragma once
// The in-app web view. It draws no page: it records what it was asked to show (address,
// margins, visibility, scripts run) and lets tests and tools fire the page's callbacks.
// --trace-web prints "web: load|margins|script|close" lines.
#include <functional>
#include <string>
#include <vector>

#include "kinet/objects.h"

namespace Kinet {

struct WebViewMargins {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool relative = false;
    bool operator==(const WebViewMargins&) const = default;
};

class WebView final : public Component {
public:
    enum class ContentMode { Recommended, Mobile, Desktop };
    using Callback = std::function<void(const std::string&)>;

    // Settings applied before the first load.
    bool transparent = false;
    bool zoomEnabled = true;
    std::string userAgent;  // empty: the engine's default
    bool forceDarkMode = false;
    ContentMode contentMode = ContentMode::Recommended;

    Callback onMessage;  // a message from the page
    Callback onError;
    Callback onStarted;
    Callback onLoaded;
    Callback onHooked;  // a request the page made to a hooked scheme

    void LoadUrl(const std::string& url);
    void SetMargins(int left, int top, int right, int bottom, bool relative = false);
    void SetVisibility(bool visible) { visible_ = visible; }
    void EvaluateJS(const std::string& script);
    // Hides the view ahead of its destruction; "web: close" is printed once, here or on destroy.
    void Close();

    const std::string& Url() const { return url_; }
    const WebViewMargins& Margins() const { return margins_; }
    bool Visible() const { return visible_; }
    const std::vector<std::string>& Scripts() const { return scripts_; }

    // What the page would report; each calls its callback when one is set.
    void FireMessage(const std::string& text) { Fire(onMessage, text); }
    void FireError(const std::string& text) { Fire(onError, text); }
    void FireStarted(const std::string& text) { Fire(onStarted, text); }
    void FireLoaded(const std::string& text) { Fire(onLoaded, text); }
    void FireHooked(const std::string& text) { Fire(onHooked, text); }

protected:
    void OnDestroy() override;

private:
    static void Fire(const Callback& callback, const std::string& text) {
        if (callback) callback(text);
    }

    std::string url_;
    WebViewMargins margins_;
    bool visible_ = false;
    bool closed_ = false;
    std::vector<std::string> scripts_;
};

}  // namespace Kinet
