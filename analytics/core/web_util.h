#pragma once
// The service family's web helper: shows a page in the in-app web view or hands an address
// to the system browser. Pages named without a scheme are copied (with their picture and
// script) from the read-only assets folder to the data folder and loaded from there.
#include <optional>
#include <string>
#include <string_view>

#include "kinet/routine.h"
#include "kinet/web_view.h"

namespace Kordane::Core::Utils {

class WebUtil {
public:
    enum class OpenMode { Inner = 0, Outer = 1 };

    static void OpenUrl(const std::string& address, OpenMode mode);
    // Starts the page routine on the web view's host object (made on first use).
    static void OpenUrlInner(const std::string& address);
    static void Close();
    static void SetMargins(int left, int top, int right, int bottom, bool relative);

    static Kinet::WebView* CurrentWebViewObject();
    static bool WebViewIsDisplaying() { return CurrentWebViewObject() != nullptr; }

    // True only for "http://" and "https://" addresses.
    static bool IsWebAddress(std::string_view address);
    // Percent-encodes every byte outside the URL character set; existing %XX escapes and
    // reserved characters stay.
    static std::string EncodeUrl(std::string_view address);
    // "file://" and the percent-encoded absolute path.
    static std::string FileUrl(const std::string& absolutePath);
    // A page name that stays inside both folders: relative, no "..", no backslash, no NUL.
    static bool IsSafePageName(std::string_view name);

private:
    static Kinet::Routine PageRoutine(std::string address);
};

}  // namespace Kordane::Core::Utils
