#pragma once
// For tests that look at drawn text: a headless window of a small screen with the renderer
// drawing every frame, and the text state with the shipped default font.
#include <string>

#include "kinet/application.h"
#include "kinet/filesystem.h"
#include "kinet/graphics.h"
#include "kinet/text_system.h"
#include "kinet/window.h"

namespace Kinet::Testing {

// Call before the host boots; false with `error` when no GL context can be made.
inline bool OpenTextDrawing(int width, int height, const std::string& defaultFontFile, std::string* error) {
    Application::SetScreen(width, height, 160.0f);
    WindowOptions options;
    options.headless = true;
    if (!Window::Open(options, error)) return false;
    Graphics::Install();
    Graphics::SetDrawing(DrawMode::EveryFrame);
    if (!Graphics::EnsureReady(error)) return false;
    TextSystem::Get().Reset();
    TextSystem::Get().SetDefaultFont(Font::FromData(
        FontAssetData::Parse(FileSystem::ReadAllText(defaultFontFile, FileSystem::kTextReadLimit), defaultFontFile)));
    return true;
}

inline void CloseTextDrawing() {
    Graphics::Uninstall();
    Window::Close();
    TextSystem::Get().Reset();
}

}  // namespace Kinet::Testing
