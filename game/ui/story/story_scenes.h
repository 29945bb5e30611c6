#pragma once
// The story mode's scenes and its installation: the "Story" scene (the manager with its camera)
// and one scene per chapter row, built from "StoryScene/<ChapterScene>.json" (the controller kind
// by name, the level objects with a dotted outline and a particle child, the boy and the grandpa
// with their animators, the chapter camera with its rig and confiner); the story hook of the
// application root and the script command `story <chapter>`.
#include <functional>
#include <string>

class StoryController;
namespace Kinet {
class GameObject;
}

class StoryScenes {
public:
    // Registers the scenes, the controller kinds and the hook (once).
    static void Install();
    // Adds the controller registered under `kind` to `object`; null for an unknown kind.
    static StoryController* AddController(const std::string& kind, Kinet::GameObject* object);
    // Builds one chapter scene from its asset into the scene being built, with the controller kind
    // the asset names unless another is given; false (logged) when the asset is missing or malformed.
    static bool BuildChapter(const std::string& sceneName, const std::string& controllerKind = "");
    static void RegisterScriptCommands();
};
