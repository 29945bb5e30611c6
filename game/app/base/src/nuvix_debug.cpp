/*
 * Passes each message to the engine console at the matching level, and leaves pattern filling to
 * FormatOrAppend, which also handles patterns that do not fit.
 */
#include "game/app/base/nuvix_debug.h"

#include "kinet/console.h"

void NuvixDebug::Log(std::string_view message) { Kinet::Debug::Log(message); }
void NuvixDebug::LogWarning(std::string_view message) { Kinet::Debug::LogWarning(message); }
void NuvixDebug::LogError(std::string_view message) { Kinet::Debug::LogError(message); }

std::string NuvixDebug::Format(std::string_view format, const Terravel::IO::FormatArgs& args) {
    return Terravel::IO::FormatOrAppend(format, args);
}
