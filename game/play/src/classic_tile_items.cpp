// Coin tiles, the rocket item and the hint highlight of the classic board.
#include <algorithm>
#include <cmath>

#include "game/app/audio_manager.h"
#include "game/app/base/nuvix_debug.h"
#include "game/app/bi_report.h"
#include "game/app/effect_manager.h"
#include "game/app/level_queries.h"
#include "game/app/vibration_manager.h"
#include "game/play/classic_tile_controller.h"
#include "kinet/random.h"
#include "kinet/transform_tweens.h"

namespace {
constexpr const char* kHighlightScale = "_MainColorScale";
}

// The ray starts at z = -30 on the candidate's own x and y and runs along +z, so it meets whatever
// stands in front of the candidate before the candidate itself.
Kinet::Ray ClassicTileController::VisibilityRay(Tile* candidate) const {
    const glm::vec3 p = candidate->Position();
    return Kinet::Ray(glm::vec3(p.x, p.y, -30.0f), glm::vec3(0.0f, 0.0f, 1.0f));
}

// Judges only the one hit the ray reports, which may be a different tile than the candidate. If
// that hit is not a normal tile, is dead or is already in found, the answer is null even when a
// usable tile lies behind it; RaycastAllTile covers that case.
Tile* ClassicTileController::RaycastTile(Tile* candidate, const std::vector<Tile*>& found, Kinet::RaycastHit& hit) const {
    static const int mask = Kinet::LayerMask::GetMask({"Tile"});
    if (!Kinet::Physics::Raycast(VisibilityRay(candidate), hit, 100.0f, mask)) return nullptr;
    Kinet::GameObject* object = hit.gameObject();
    Tile* tile = object ? object->GetComponent<Tile>() : nullptr;
    if (!tile || tile->TileType() != TileType::Normal || tile->IsDead()) return nullptr;
    if (std::find(found.begin(), found.end(), tile) != found.end()) return nullptr;
    return tile;
}

// Looks past unusable hits: it walks up to four of them in the order the cast returned them and
// takes the first live normal tile not yet in found. hit is written only on success.
Tile* ClassicTileController::RaycastAllTile(Tile* candidate, const std::vector<Tile*>& found,
                                            Kinet::RaycastHit& hit) const {
    static const int mask = Kinet::LayerMask::GetMask({"Tile"});
    Kinet::RaycastHit hits[4];
    const int n = Kinet::Physics::RaycastNonAlloc(VisibilityRay(candidate), hits, 100.0f, mask);
    for (int i = 0; i < n; ++i) {
        Kinet::GameObject* object = hits[i].gameObject();
        Tile* tile = object ? object->GetComponent<Tile>() : nullptr;
        if (!tile || tile->TileType() != TileType::Normal || tile->IsDead()) continue;
        if (std::find(found.begin(), found.end(), tile) != found.end()) continue;
        hit = hits[i];
        return tile;
    }
    return nullptr;
}

// Sends each occupied cell to test and collects the answers, ordered by hit distance. It stops
// once count tiles are found, so the result is the first count met in the scan, nearest first, and
// not the nearest count of the whole board.
std::vector<Tile*> ClassicTileController::GetVisibleTiles(int count, const RaycastDelegate& test) {
    std::vector<Tile*> result;
    std::vector<float> distances;
    const int X = _dimension.x, Y = _dimension.y, Z = _dimension.z;
    if (count <= 0 || X <= 0 || Y <= 0 || Z <= 0) return result;
    const int rx = Kinet::Random::Range(0, X), ry = Kinet::Random::Range(0, Y), rz = Kinet::Random::Range(0, Z);
    // Counting from 1 to X and wrapping visits each x once from a random start: X = 4 and rx = 2
    // give 3, 0, 1, 2. The loops over y and z do the same.
    for (int i = 1; i <= X; ++i) {
        const int x = (rx + i) % X;
        for (int j = 1; j <= Y; ++j) {
            const int y = (ry + j) % Y;
            for (int k = 1; k <= Z; ++k) {
                const int z = (rz + k) % Z;
                Tile* candidate = TileAt(x, y, z);
                if (!candidate) continue;
                Kinet::RaycastHit hit;
                Tile* seen = test(candidate, result, hit);
                if (!seen) continue;
                const auto at = std::upper_bound(distances.begin(), distances.end(), hit.distance);
                // The offset is taken before the insert, which can invalidate at. It keeps both
                // vectors in step: with distances 3 and 7, a hit at 5 goes to index 1 in each.
                const auto offset = at - distances.begin();
                distances.insert(at, hit.distance);
                result.insert(result.begin() + offset, seen);
                if (static_cast<int>(result.size()) >= count) return result;
            }
        }
    }
    return result;
}

// Casts no ray: a live normal tile counts even when others hide it. That makes it the last resort
// of GenerateCoinTile and BombTile when their ray searches find too few.
std::vector<Tile*> ClassicTileController::GetRandomVisibleTiles(int count) {
    std::vector<Tile*> result;
    const int X = _dimension.x, Y = _dimension.y, Z = _dimension.z;
    if (count <= 0 || X <= 0 || Y <= 0 || Z <= 0) return result;
    const int rx = Kinet::Random::Range(0, X), ry = Kinet::Random::Range(0, Y), rz = Kinet::Random::Range(0, Z);
    for (int i = 1; i <= X; ++i) {
        const int x = (rx + i) % X;
        for (int j = 1; j <= Y; ++j) {
            const int y = (ry + j) % Y;
            for (int k = 1; k <= Z; ++k) {
                Tile* tile = TileAt(x, y, (rz + k) % Z);
                if (!tile || tile->TileType() != TileType::Normal || tile->IsDead()) continue;
                if (std::find(result.begin(), result.end(), tile) != result.end()) continue;
                result.push_back(tile);
                if (static_cast<int>(result.size()) >= count) return result;
            }
        }
    }
    return result;
}

bool ClassicTileController::GenerateCoinTile() {
    if (LevelQueries::GetNewestClassicLevelID() <= 5 || _existingCoinTiles.size() >= kMaxCoinTiles) return false;
    if (_coinTileObjects.empty()) {
        NuvixDebug::LogError("GenerateCoinTile Error, No Available CoinTile");
        return false;
    }
    auto raycast = [this](Tile* c, const std::vector<Tile*>& f, Kinet::RaycastHit& h) { return RaycastTile(c, f, h); };
    auto raycastAll = [this](Tile* c, const std::vector<Tile*>& f, Kinet::RaycastHit& h) {
        return RaycastAllTile(c, f, h);
    };
    auto candidates = GetVisibleTiles(1, raycast);
    // With live tiles left, the search loosens in steps: front hits only, then hits behind
    // unusable ones, then a random live tile.
    if (GetAliveTileCount() > 0 && candidates.empty()) {
        candidates = GetVisibleTiles(1, raycastAll);
        if (candidates.empty()) candidates = GetRandomVisibleTiles(1);
    }
    if (candidates.empty()) return false;
    if (!ReplaceTileWithCoin(_coinTileObjects.back(), candidates.front())) return false;
    if (_levelManager) _levelManager->SaveLevelState();
    return true;
}

// Puts the coin into the normal tile's cell at the same index and start position. The checks come
// before the first change, so false means that neither tile was touched.
bool ClassicTileController::ReplaceTileWithCoin(Tile* coin, Tile* normal) {
    if (!coin || !normal || normal->TileType() != TileType::Normal || normal->IsRealDead()) return false;
    coin->Revive();
    coin->SetActive(true);
    coin->SetParent(_tileRoot, true);
    coin->SetController(this);
    coin->SetInitScale(Tile::c_DefaultScale);
    coin->SetIndex(normal->XWidthIndex, normal->ZLengthIndex, normal->YHeightIndex);
    coin->SetInitLocalPosition(normal->GetInitLocalPosition());
    coin->SetDirection(TileDirection::Default);
    MakeTileDieOut(normal, false, false);
    // Written after the die-out of the normal tile, so that the coin is what the cell holds in the
    // end, whatever that call did to it.
    Cell(coin->XWidthIndex, coin->YHeightIndex, coin->ZLengthIndex) = coin;
    _existingCoinTiles.push_back(coin);
    std::erase(_coinTileObjects, coin);
    // The coin is a tile still to be cleared, so it takes one off the count; HandleCoinTileClicked
    // adds it back when the coin goes.
    --_diedOutTileCount;
    return true;
}

// Does nothing during the coin award. Otherwise the coin leaves the board and returns to
// _coinTileObjects, where GenerateCoinTile can pick it up again.
void ClassicTileController::HandleCoinTileClicked(Tile* tile) {
    if (!tile || (_levelManager && _levelManager->IsInLevelCoinAward())) return;
    RemoveTile(tile);
    tile->DieOut();
    tile->SetActive(false);
    std::erase(_existingCoinTiles, tile);
    _coinTileObjects.push_back(tile);
    ++_diedOutTileCount;
    float playTime = 0.0f;
    int clicked = 0;
    if (_levelManager) {
        _levelManager->AddClickedCoinCount(1);
        playTime = _levelManager->TotalPlayTime();
        clicked = _levelManager->ClickedCoinCount();
    }
    BiReport::Instance().ReportCoinCubeClick(BiReport::FormatF2(playTime), clicked, tile->XWidthIndex,
                                             tile->YHeightIndex, tile->ZLengthIndex);
    HandleOnTileDiedOut(this, tile);
    HandleOnTileClicked(tile, true, kClickCoin, 1, 0);
}

bool ClassicTileController::BombTile() {
    auto raycast = [this](Tile* c, const std::vector<Tile*>& f, Kinet::RaycastHit& h) { return RaycastTile(c, f, h); };
    auto raycastAll = [this](Tile* c, const std::vector<Tile*>& f, Kinet::RaycastHit& h) {
        return RaycastAllTile(c, f, h);
    };
    auto candidates = GetVisibleTiles(10, raycast);
    const int alive = GetAliveTileCount();
    // Three targets are wanted. With 2 ray hits and 8 live tiles the wider cast runs, and random
    // tiles replace its result if it too gives fewer than three. With only 1 or 2 live tiles, the
    // random search takes what there is.
    if (candidates.size() <= 2) {
        if (alive > 2) {
            candidates = GetVisibleTiles(10, raycastAll);
            if (candidates.size() < 3) candidates = GetRandomVisibleTiles(3);
        } else if (alive > 0) {
            candidates = GetRandomVisibleTiles(3);
        }
    }
    if (candidates.empty()) return false;
    const int n = std::min<int>(static_cast<int>(candidates.size()), 3);
    // Input goes off only once a target is certain; the early return above leaves it on. The last
    // rocket's onEnd turns it on again.
    if (_levelManager) _levelManager->EnableBoardInput(false);
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("se_cc_tools_use");
    const glm::vec2 launch = _levelManager ? _levelManager->RocketLaunchPoint() : glm::vec2(90.0f, 300.0f);
    Kinet::Camera* camera = _levelManager ? _levelManager->MainCamera() : nullptr;
    EffectManager* effects = EffectManager::Instance();
    const float rate = effects ? effects->Profile().RocketDistanceRate : 0.1f;
    const float delay = effects ? effects->Profile().RocketDelyFlyTime : 0.1f;
    // Tied to this board: after Deinit (a replay or the next level in the same scene) the
    // callbacks find the token gone and leave the new board's tiles alone.
    const std::weak_ptr<int> life = _life;
    for (int i = 0; i < n; ++i) {
        Tile* target = candidates[static_cast<std::size_t>(i)];
        // The launch depth grows with the camera's distance but does not drop below 5: at z = -20
        // and rate 0.1 the product 2 becomes 5, at z = -80 it is 8.
        const float depth = camera ? std::max(std::abs(camera->transform()->Position().z) * rate, 5.0f) : 5.0f;
        const glm::vec3 start = camera ? camera->ScreenToWorldPoint(glm::vec3(launch, depth)) : glm::vec3(0.0f);
        target->MakeDying();
        Kinet::Ref<Tile> ref(target);
        auto onHit = [this, life, ref, i, n] {
            if (life.expired()) return;
            Tile* tile = ref.Get();
            if (!tile) return;
            MakeTileDieOut(tile, false, true);
            if (i == n - 1) HandleOnTileClicked(tile, true, kClickItem, n, 1);
            if (i == 0) VibrationManager::Instance().Vibrate(VibrationManager::HapticMode::Heavy);
        };
        auto onEnd = [this, life, i, n] {
            if (life.expired() || i != n - 1) return;
            if (_levelManager) _levelManager->EnableBoardInput(true);
        };
        const glm::vec3 end = target->Position() + glm::vec3(0.0f, -0.3f, -0.87f);
        if (effects) {
            effects->PlayRocketEffect(start, end, delay * static_cast<float>(i), onHit, onEnd);
        } else {
            onHit();
            onEnd();
        }
    }
    return true;
}

void ClassicTileController::HighlightWillBeDiedOutTile() {
    // The loop is built once; later calls reuse it and hand its elapsed time to Highlight, so
    // tiles that come free later get the same clock as the rest.
    if (!_tweenForHintTimer) {
        auto timer = Kinet::Tweens::NewSequence();
        if (_tileHighlightMat) {
            _tileHighlightMat->SetFloat(kHighlightScale, 0.0f);
            timer->Append(Kinet::DOFloat(_tileHighlightMat, kHighlightScale, 1.5f, 0.5f));
            timer->Append(Kinet::DOFloat(_tileHighlightMat, kHighlightScale, 0.0f, 0.5f));
        } else {
            timer->AppendInterval(1.0f);
        }
        timer->SetLoops(-1);
        _tweenForHintTimer = timer;
    }
    const float elapsed = _tweenForHintTimer->Elapsed();
    ForEachTile([&](Tile* tile) {
        if (!CheckIfTileIsBlocked(tile)) tile->Highlight(elapsed);
    });
}

void ClassicTileController::RecoverHighlightTile() {
    ForEachTile([](Tile* tile) { tile->RecoverFromHighlight(); });
    // The sequence loops without end, so it has to be killed before the scale is set to 1.5, or
    // its next step would overwrite the value. The reset lets the next hint build a new one.
    if (_tweenForHintTimer) _tweenForHintTimer->Kill();
    _tweenForHintTimer.reset();
    if (_tileHighlightMat) _tileHighlightMat->SetFloat(kHighlightScale, 1.5f);
}
