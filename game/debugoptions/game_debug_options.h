#pragma once
// The game's half of the debug-options page: its rows ("AbTest", "游戏", "关卡", "存储") in the
// options container. Every row acts through IGameDebugServices, so the page holds no state of
// its own; GameDebugServices is the port over the running game.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "game/level/config/level_mode.h"
#include "kinet/options_panel.h"

namespace Zorrin::DebugOptions {

class IGameDebugServices {
public:
    virtual ~IGameDebugServices() = default;
    virtual std::string Version() const = 0;
    // A/B: the group name ("A") of a game experiment, switching it to its next group.
    virtual std::string AbGroupName(int experimentId) const = 0;
    virtual void NextAbGroup(int experimentId) = 0;
    virtual void RefreshInterstitialCD() = 0;
    // Player.
    virtual int Coins() const = 0;
    virtual void AddCoins(int amount) = 0;
    virtual int PassedClassicLevel() const = 0;
    virtual int AbilityTag() const = 0;
    virtual std::string NotificationTopic() const = 0;
    // Windows and texts.
    virtual bool UiShown() const = 0;
    virtual void SetUiShown(bool shown) = 0;
    virtual int Language() const = 0;
    virtual void ChangeLanguage(int language) = 0;
    virtual std::vector<std::string> LanguageNames() const = 0;
    // The loaded level, when there is one.
    virtual bool InLevel() const = 0;
    virtual LevelMode Mode() const = 0;
    virtual int LevelId() const = 0;
    virtual void ResetTilesAndCamera() = 0;
    virtual void Replay() = 0;
    // Opens `levelId` of the current mode after making it valid for the mode.
    virtual void GotoLevel(int levelId) = 0;
    virtual int LeftSteps() const = 0;
    virtual void SetLeftSteps(int steps) = 0;
    virtual void HighlightTiles() = 0;
    virtual float CameraZ() const = 0;
    virtual void PassLevel() = 0;
    virtual void GenerateCoinTile() = 0;
    virtual int EndlessCompletedFloors() const = 0;
    virtual void SetEndlessFloors(int completedFloors) = 0;
    // Storage: clears the records and waits until the deletes are on disk (false: one failed,
    // with `error`); afterwards no record is written again in this process.
    virtual bool ClearAllData(std::string& error) = 0;
    virtual bool ClearSettingData(std::string& error) = 0;
    virtual void Quit() = 0;
    // The console's error alert, when one is installed.
    virtual void Alert(const std::string& text) = 0;
    // Tokens: both requests end at once without a result until the messaging and installations
    // stand-ins exist; `ok` false is a failure, no token is ever handed out.
    virtual void RequestMessagingToken(std::function<void(bool completed, bool failed)> done) = 0;
    virtual void RequestInstallationsToken(std::function<void(bool ok)> done) = 0;
};

// The rows, in the container's order and sort values.
void AddRows(Kinet::Options::OptionsContainer& container, std::shared_ptr<IGameDebugServices> services);

// The port over the running game's singletons.
std::shared_ptr<IGameDebugServices> MakeGameDebugServices(std::function<void(const std::string&)> alert);

// Debug packages only: adds the rows and registers the panel after the first scene; false (with
// "options: refused (production package)") in a production package.
bool Install(std::shared_ptr<IGameDebugServices> services);
// Opens the page (F11, --debug-options, "options-open"); false in a production package.
bool Open();
// The row values of each category, one "options:" line per category.
void Dump();

}  // namespace Zorrin::DebugOptions
