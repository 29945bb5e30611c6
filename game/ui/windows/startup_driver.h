#pragma once
// Until the application root lands: builds the boot scene's UI (camera-less overlay canvas,
// scaler, raycaster, event system, window manager) and opens the start-up windows in the
// root's order: tables loaded, splash closed, privacy window unless agreed, then the loading bar.
#include <optional>
#include <string>

#include "game/ui/i18n/i18n_manager.h"

class StartupDriver {
public:
    // The language a --language name means; none for a name that is not a language.
    static std::optional<LocaleLanguage> ParseLanguage(const std::string& name);
    // Runs the sequence on the booted host; `language` overrides the device's.
    static void Start(std::optional<LocaleLanguage> language);
    // The boot scene's UI root and window manager, made once (a level run has no boot scene).
    static void EnsureUiRoot();
    // The string tables and the text system in `language` (the device's when none), followed
    // on later changes.
    static void ApplyLanguage(std::optional<LocaleLanguage> language);
    // Opens and shows the loading bar and fills it over one second.
    static void EnterGame();
};
