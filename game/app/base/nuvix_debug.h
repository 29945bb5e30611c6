#pragma once
// The game's own log facade over the engine console. The game's lines carry no tag.
#include <string_view>

#include "framework/skrivo.h"

class NuvixDebug {
public:
    static void Log(std::string_view message);
    static void LogWarning(std::string_view message);
    static void LogError(std::string_view message);

    // "{0}" patterns; a pattern that does not fit its arguments is written as given,
    // the arguments after it.
    template <typename... A>
    static void LogFormat(std::string_view format, const A&... args) {
        Log(Format(format, {Terravel::IO::ToFormatArg(args)...}));
    }
    template <typename... A>
    static void LogWarningFormat(std::string_view format, const A&... args) {
        LogWarning(Format(format, {Terravel::IO::ToFormatArg(args)...}));
    }
    template <typename... A>
    static void LogErrorFormat(std::string_view format, const A&... args) {
        LogError(Format(format, {Terravel::IO::ToFormatArg(args)...}));
    }

private:
    static std::string Format(std::string_view format, const Terravel::IO::FormatArgs& args);
};
