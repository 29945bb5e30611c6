#pragma once
// How the application root's GoStory and the level code reach the story mode, which lives in a
// library above them: that library installs its entry at start-up. Until then a request logs an
// error and changes nothing. Main thread only.
#include <functional>
#include <utility>

#include "game/app/base/nuvix_debug.h"

class StoryHook {
public:
    using Entry = std::function<void(int chapterID)>;

    static void Install(Entry entry) { Slot() = std::move(entry); }
    static bool Installed() { return static_cast<bool>(Slot()); }
    static void GoStory(int chapterID) {
        if (Slot()) {
            Slot()(chapterID);
            return;
        }
        NuvixDebug::LogErrorFormat("GoStory chapterID:{0}: the story mode is not installed", chapterID);
    }

private:
    static Entry& Slot() {
        static Entry entry;
        return entry;
    }
};
