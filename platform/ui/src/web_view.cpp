/*
 * Keeps the web view's state in fields and reports each request as a "web" trace line; no page is
 * loaded and no script is run here.
 */
#include "kinet/web_view.h"

#include "kinet/trace.h"

namespace Kinet {

void WebView::LoadUrl(const std::string& url) {
    url_ = url;
    Trace::Line("web", "load " + url);
}

void WebView::SetMargins(int left, int top, int right, int bottom, bool relative) {
    margins_ = {left, top, right, bottom, relative};
    Trace::Line("web", "margins " + std::to_string(left) + " " + std::to_string(top) + " " + std::to_string(right) +
                           " " + std::to_string(bottom) + " relative=" + (relative ? "1" : "0"));
}

void WebView::EvaluateJS(const std::string& script) {
    scripts_.push_back(script);
    Trace::Line("web", "script " + script);
}

void WebView::Close() {
    // Destruction calls Close too, so the flag keeps an explicit close from being traced twice.
    if (closed_) return;
    closed_ = true;
    visible_ = false;
    Trace::Line("web", "close");
}

void WebView::OnDestroy() { Close(); }

}  // namespace Kinet
