#pragma once
// The project's generated locale runtime: the `Locale` functions of its keys and the
// `LanguageRuntime` that answers texts and pictures by key in the current language. Registered
// by name for the locale library, which finds it at run time.
namespace Languages::Generated {

// Registers Locale and LanguageRuntime (assembly "Localization.Runtime"). Idempotent.
void RegisterLanguageRuntime();

}  // namespace Languages::Generated
