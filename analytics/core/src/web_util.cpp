/*
 * Shows an address either through the platform or in one in-app web view, which is made on first
 * use and kept until Close. An inner open starts a routine on that view. The routine sets the view
 * up and shows it, then either checks, escapes and loads a web address, or copies a page's three
 * files from the assets to the persistent data folder and loads the copy. A refused address or a
 * failed copy ends the routine with an error line, leaving the view visible with what it had
 * loaded before.
 */
#include "analytics/core/web_util.h"

#include <cstdio>
#include <filesystem>

#include "kinet/application.h"
#include "kinet/console.h"
#include "kinet/filesystem.h"

namespace Kordane::Core::Utils {

namespace {

// Empty until the first inner open and again after Close.
Kinet::Ref<Kinet::WebView> current;

// The unsigned parameter puts bytes from 0x80 up outside all these ranges, so UTF-8 text gets
// escaped.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}
bool IsReserved(unsigned char c) {
    static constexpr std::string_view kReserved = ":/?#[]@!$&'()*+,;=";
    return kReserved.find(static_cast<char>(c)) != std::string_view::npos;
}
bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

void Info(const std::string& line) { Kinet::Debug::Log(line); }

}  // namespace

bool WebUtil::IsWebAddress(std::string_view address) {
    return address.starts_with("https://") || address.starts_with("http://");
}

// Repairs an address that may already be partly escaped, so URL punctuation and existing escapes
// stay as they are.
std::string WebUtil::EncodeUrl(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (std::size_t i = 0; i < address.size(); ++i) {
        const auto c = static_cast<unsigned char>(address[i]);
        // A percent sign is kept only when two hex digits follow: %41 stays, but the last
        // character of "100%" becomes %25. The bound keeps both look-aheads inside the text.
        const bool escape = c == '%' && i + 2 < address.size() && IsHex(address[i + 1]) && IsHex(address[i + 2]);
        if (IsUnreserved(c) || IsReserved(c) || escape) {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

// The path is literal text, so # and % are escaped too; a bare # would start a fragment and cut
// the path short.
std::string WebUtil::FileUrl(const std::string& absolutePath) {
    std::string out = "file://";
    for (const char ch : absolutePath) {
        const auto c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c) || c == '/') {
            out.push_back(ch);
        } else {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

bool WebUtil::IsSafePageName(std::string_view name) {
    if (name.empty() || name.front() == '/') return false;
    if (name.find('\\') != std::string_view::npos || name.find('\0') != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        // With no slash left, min turns npos into the text's end. The last segment is still
        // checked, and start then passes the size and ends the loop.
        const std::size_t end = std::min(name.find('/', start), name.size());
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

Kinet::WebView* WebUtil::CurrentWebViewObject() { return current.Get(); }

void WebUtil::OpenUrl(const std::string& address, OpenMode mode) {
    switch (mode) {
        case OpenMode::Outer: Kinet::Application::OpenUrl(address); break;
        case OpenMode::Inner: OpenUrlInner(address); break;
    }
}

void WebUtil::OpenUrlInner(const std::string& address) {
    Kinet::WebView* view = current.Get();
    // The reference must be stored before the routine starts, because PageRoutine reads the view
    // from it and ends at once when it is empty.
    if (view == nullptr) {
        Kinet::GameObject* host = Kinet::GameObject::Create("WebViewObject");
        view = host->AddComponent<Kinet::WebView>();
        current = Kinet::Ref<Kinet::WebView>(view);
    }
    view->StartRoutine(PageRoutine(address));
}

// The address is taken by value so that the coroutine owns its text after the caller's string is
// gone.
Kinet::Routine WebUtil::PageRoutine(std::string address) {
    Kinet::Ref<Kinet::WebView> ref(current);
    Kinet::WebView* view = ref.Get();
    if (view == nullptr) co_return;
    view->transparent = false;
    view->zoomEnabled = true;
    view->userAgent.clear();
    view->forceDarkMode = false;
    view->contentMode = Kinet::WebView::ContentMode::Recommended;
    view->onMessage = [](const std::string& t) { Info("CallFromJS[" + t + "]"); };
    view->onError = [](const std::string& t) { Info("CallOnError[" + t + "]"); };
    view->onLoaded = [ref](const std::string& t) {
        Info("CallOnLoaded[" + t + "]");
        if (auto* v = ref.Get()) v->EvaluateJS("Kinet.call('ua=' + navigator.userAgent)");
    };
    view->onStarted = [](const std::string& t) { Info("CallOnStarted[" + t + "]"); };
    view->onHooked = [](const std::string& t) { Info("CallOnHooked[" + t + "]"); };
    view->SetMargins(0, 0, 0, Kinet::Application::screenHeight() / 4, false);
    view->SetVisibility(true);

    // This loose test also catches "httpx:x", which is then refused as an address instead of being
    // tried as a page name.
    if (address.starts_with("http")) {
        if (!IsWebAddress(address)) {
            Kinet::Debug::LogError("WebUtil: not a web address: " + EncodeUrl(address));
            co_return;
        }
        view->LoadUrl(EncodeUrl(address));
        co_return;
    }
    if (!IsSafePageName(address)) {
        Kinet::Debug::LogError("WebUtil: refused page name \"" + EncodeUrl(address) + "\"");
        co_return;
    }
    std::string stem = address;
    if (stem.ends_with(".html")) stem.resize(stem.size() - 5);
    const std::filesystem::path assets = Kinet::Application::AssetsPath();
    const std::filesystem::path data = Kinet::Application::PersistentDataPath();
    std::string destination;
    // The .html file comes last so that destination ends up naming it, and so that a missing image
    // or script stops the routine before the page is copied.
    for (const char* ext : {".jpg", ".js", ".html"}) {
        const std::string rel = stem + ext;
        const std::string source = (assets / rel).string();
        destination = std::filesystem::absolute(data / rel).lexically_normal().string();
        try {
            if (source.find("://") != std::string::npos) throw std::runtime_error("packed assets are not readable here");
            const auto bytes = Kinet::FileSystem::ReadAllBytes(source);
            Kinet::FileSystem::CreateDirectories(std::filesystem::path(destination).parent_path().string());
            Kinet::FileSystem::WriteAllBytesAtomic(destination, bytes);
        } catch (const std::exception& e) {
            Kinet::Debug::LogError("WebUtil: could not copy page file " + rel + ": " + e.what());
            co_return;
        }
    }
    if (auto* v = ref.Get()) v->LoadUrl(FileUrl(destination));
}

void WebUtil::Close() {
    if (auto* view = current.Get()) {
        view->Close();
        Kinet::Object::Destroy(view->gameObject());
    }
    current.Reset();
}

// Does nothing without a view. The next inner open sets its own margins again.
void WebUtil::SetMargins(int left, int top, int right, int bottom, bool relative) {
    if (auto* view = current.Get()) view->SetMargins(left, top, right, bottom, relative);
}

}  // namespace Kordane::Core::Utils
