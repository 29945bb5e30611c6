/*
 * Renders the six player records as text lines, each with a fixed prefix, the record's Key and its
 * JSON. The store's Init runs before any record is read.
 */
#include "game/app/player_data_lines.h"

#include "game/app/data_manager.h"
#include "game/app/record_codec.h"

namespace {

// R needs a static Key and a type that RecordJson accepts.
template <typename R>
std::string Line(const R& record) {
    return std::string("player-data: ") + R::Key + " " + RecordCodec::RecordJson(record);
}

}  // namespace

std::vector<std::string> PlayerDataLines() {
    DataManager& store = DataManager::Instance();
    store.Init();
    return {Line(store.UserData()),         Line(store.SettingData()),      Line(store.BiReportData()),
            Line(store.ClassicLevelData()), Line(store.StoryLevelData()), Line(store.EndlessLevelData())};
}
