/*
 * Drives one cube of the board: its rest pose, its colours and textures, and the animations for a
 * click that frees it or finds it blocked. The SetInit methods record a rest state, and the Reset
 * methods and the ends of the blocked animations return to it. A freed tile flies off, is
 * deactivated when the flight completes, and stays reusable until Release strips its effects and
 * hands it to its pool. The three click animations sit in separate members that double as running
 * flags, so each completion handler must clear its own member. Handlers hold a reference that they
 * test first, because the tile may be gone by then.
 */
#include "game/play/tile.h"

#include "game/app/audio_manager.h"
#include "game/app/effect_manager.h"
#include "game/play/board_host.h"
#include "game/play/tile_controller.h"
#include "game/play/tile_pool.h"
#include "kinet/random.h"
#include "kinet/transform_tweens.h"

namespace {
constexpr const char* kBaseColor = "_BaseColor";
// A tween killed from outside (a kill of every tween, its object gone) no longer runs.
template <typename T>
bool Running(const std::shared_ptr<T>& tween) {
    return tween && tween->IsActive();
}
constexpr const char* kBaseMap = "_BaseMap";
}  // namespace

const char* TileTypeName(TileType type) { return type == TileType::Coin ? "Coin" : "Normal"; }

void Tile::SetTemplateParts(::TileType type, Kinet::MeshRenderer* renderer, Kinet::GameObject* highlight) {
    _tileType = type;
    _renderer = renderer;
    _highlightObj = highlight;
}

// Needs the type and parts from SetTemplateParts already in place. A coin gets no property block,
// which later makes ApplyProperty do nothing for it.
void Tile::Awake() {
    _gameObj = gameObject();
    if (_tileType != ::TileType::Coin) _mpb = std::make_unique<Kinet::MaterialPropertyBlock>();
    if (_highlightObj) _highlightObj->SetActive(false);
}

// Tweens are killed before the pointers are cleared, so no animation keeps driving a transform
// that is going away.
void Tile::OnDestroy() {
    ReleaseAnimation();
    if (_highlightAnimation) _highlightAnimation->Kill();
    _gameObj = nullptr;
    TilePool = nullptr;
    _tileController = nullptr;
}

glm::vec3 Tile::Position() const { return transform()->Position(); }
glm::quat Tile::Rotation() const { return transform()->Rotation(); }
// A tile points along its local up axis, not its local forward: the direction rotations turn up
// into the move direction, and the die-out flight follows it.
glm::vec3 Tile::Forward() const { return transform()->Up(); }

void Tile::SetActive(bool active) { gameObject()->SetActive(active); }
void Tile::SetParent(Kinet::Transform* parent, bool worldPositionStays) {
    transform()->SetParent(parent, worldPositionStays);
}

// The arguments come as x, z, y, but the name is written x, y, z. On floor 0, SetIndex(1, 2, 3)
// names a normal tile "0_Normal_1_3_2".
void Tile::SetIndex(int x, int z, int y) {
    XWidthIndex = x;
    ZLengthIndex = z;
    YHeightIndex = y;
    gameObject()->SetName(std::to_string(Floor) + "_" + TileTypeName(_tileType) + "_" + std::to_string(x) + "_" +
                          std::to_string(y) + "_" + std::to_string(z));
}

void Tile::SetDirection(TileDirection direction) {
    Direction = direction;
    SetInitLocalRotation(TileController::GetTileDirectionRotation(direction));
}

// The SetInit setters store the value as the rest pose as well as applying it. The plain setters
// below leave the rest pose alone, so a later Reset call undoes them.
void Tile::SetInitLocalPosition(const glm::vec3& v) {
    _initLocalPosition = v;
    transform()->SetLocalPosition(v);
}
void Tile::SetInitScale(const glm::vec3& v) {
    _initScale = v;
    transform()->SetLocalScale(v);
}
void Tile::SetInitLocalRotation(const glm::vec3& euler) {
    _initLocalRotation = euler;
    transform()->SetLocalEulerAngles(euler);
}
void Tile::SetLocalPosition(const glm::vec3& v) { transform()->SetLocalPosition(v); }
void Tile::SetLocalRotation(const glm::vec3& euler) { transform()->SetLocalEulerAngles(euler); }
void Tile::SetScale(const glm::vec3& v) { transform()->SetLocalScale(v); }
void Tile::ResetLocalPosition() { transform()->SetLocalPosition(_initLocalPosition); }
void Tile::ResetScale() { transform()->SetLocalScale(_initScale); }
void Tile::ResetLocalRotation() { transform()->SetLocalEulerAngles(_initLocalRotation); }

// Reads the renderer's current block before changing it, so setting the colour keeps a texture set
// earlier and the other way round. Does nothing for coins, before Awake has made the block, or
// without a renderer.
void Tile::ApplyProperty(const std::function<void(Kinet::MaterialPropertyBlock&)>& set) {
    if (_tileType == ::TileType::Coin || !_mpb || !_renderer) return;
    _renderer->GetPropertyBlock(*_mpb);
    set(*_mpb);
    _renderer->SetPropertyBlock(*_mpb);
}

void Tile::SetInitColor(const Kinet::Color& color) {
    _initColor = color;
    SetColor(color);
}
void Tile::SetColor(const Kinet::Color& color) {
    ApplyProperty([&](Kinet::MaterialPropertyBlock& b) { b.SetColor(kBaseColor, color); });
}
void Tile::SetInitTexture(Kinet::TexturePtr texture) {
    _initTexture = std::move(texture);
    SetTexture(_initTexture);
}
void Tile::SetTexture(const Kinet::TexturePtr& texture) {
    // A null texture leaves the current one in place.
    if (!texture) return;
    ApplyProperty([&](Kinet::MaterialPropertyBlock& b) { b.SetTexture(kBaseMap, texture); });
}

void Tile::SetBlockedState() {
    SetColor(c_BlockedColor);
    if (_tileController && _tileController->LevelManager()) SetTexture(_tileController->LevelManager()->WhiteTexture());
}
void Tile::ResetBlockedState() {
    SetColor(_initColor);
    SetTexture(_initTexture);
}

// Reads back from the renderer rather than from _initColor, so a blocked tile reports its blocked
// colour. Without a colour in the block the result is clear.
Kinet::Color Tile::CurrentColor() const {
    if (!_renderer) return {};
    Kinet::MaterialPropertyBlock block;
    _renderer->GetPropertyBlock(block);
    return block.HasColor(kBaseColor) ? block.GetColor(kBaseColor) : Kinet::Color::clear();
}
Kinet::TexturePtr Tile::CurrentTexture() const {
    if (!_renderer) return {};
    Kinet::MaterialPropertyBlock block;
    _renderer->GetPropertyBlock(block);
    return block.GetTexture(kBaseMap);
}

Kinet::MaterialPtr Tile::GetHighlightShaderMaterial() const {
    if (!_highlightObj) return {};
    auto* renderer = _highlightObj->GetComponent<Kinet::MeshRenderer>();
    return renderer ? renderer->SharedMaterial() : Kinet::MaterialPtr{};
}

// Starts an endless pulse, 0.5 s up to 1.15 and 0.5 s back to 1.0. The elapsed time sets the
// phase, so a tile can join a pulse already under way: 0.75 enters halfway through the shrinking
// half. A second call while highlighted is ignored, which keeps one sequence per tile.
void Tile::Highlight(float elapsedTime) {
    if (_isHighlight || _tileType == ::TileType::Coin || !_highlightObj) return;
    _isHighlight = true;
    _highlightObj->SetActive(true);
    // The body shrinks slightly because the highlight uses the same cube mesh at the same size and
    // would otherwise coincide with its faces.
    if (_renderer) _renderer->transform()->SetLocalScale(glm::vec3(0.96f));
    auto sequence = Kinet::Tweens::NewSequence();
    sequence->Append(Kinet::DOScale(*transform(), glm::vec3(1.15f), 0.5f));
    sequence->Append(Kinet::DOScale(*transform(), glm::vec3(1.0f), 0.5f));
    sequence->SetLoops(-1);
    sequence->Goto(elapsedTime, true);
    _highlightAnimation = sequence;
}

// Undoes Highlight and does nothing if the tile is not highlighted, so ResetState, Release and
// DieOut can call it freely.
void Tile::RecoverFromHighlight() {
    if (!_isHighlight || _tileType != ::TileType::Normal || !_highlightObj) return;
    _isHighlight = false;
    _highlightObj->SetActive(false);
    if (_renderer) _renderer->transform()->SetLocalScale(glm::vec3(1.0f));
    if (_highlightAnimation) {
        // The pulse may be stopped at any scale up to 1.15, so the rest scale is put back
        // explicitly.
        transform()->SetLocalScale(_initScale);
        _highlightAnimation->Kill();
        _highlightAnimation.reset();
    }
}

float Tile::GetHighlightElapsedTime() const {
    return _isHighlight && _highlightAnimation ? _highlightAnimation->Elapsed() : 0.0f;
}

bool Tile::IsBlocked() { return _tileController && _tileController->CheckIfTileIsBlocked(this); }

// Marks the tile dead and ends its highlight, but starts no flight. GotClickedForDieOut returns
// early on a dead tile, so it has to be called before this.
void Tile::DieOut() {
    _isDied = 1;
    RecoverFromHighlight();
}

// Finishes a running sequence at once, so its completion handler puts colour and position back
// before the next animation reads them. The local copy keeps the sequence alive while that handler
// resets the member passed in here.
void Tile::StopAndComplete(Kinet::SequencePtr& animation) {
    if (!Running(animation)) {
        animation.reset();
        return;
    }
    auto running = animation;  // its end clears the member
    running->Kill(true);
    animation.reset();
}

// The blocked animations are completed first, so the flight starts from the rest position and not
// from the middle of a nudge.
void Tile::GotClickedForDieOut() {
    if (_isDied > 0) return;
    PlaySound();
    StopAndComplete(_blockedConductAnimation);
    StopAndComplete(_blockedMoveAnimation);
    if (Running(_dieOutAnimation)) return;
    PlayDieOutAnimation();
}

void Tile::PlayDieOutAnimation() {
    int comboValue = 0;
    bool inCombo = false;
    if (_tileController && _tileController->LevelManager()) {
        comboValue = _tileController->LevelManager()->ComboValue();
        inCombo = _tileController->LevelManager()->IsInCombo();
    }
    // These values apply when there is no effect manager; otherwise the combo state picks the
    // duration and easing.
    float time = 0.5f;
    Kinet::Ease ease = Kinet::kDefaultEase;
    if (EffectManager* effects = EffectManager::Instance()) {
        time = effects->GetTileDieoutTimeByComboState(comboValue, inCombo);
        ease = effects->GetTileDieoutVelocityByComboState(comboValue, inCombo);
    }
    Kinet::Transform& node = *transform();
    // The target is a world position, 30 units along the tile's up axis, so the tile can be moved
    // under another parent during the flight without changing its path.
    auto tween = Kinet::DOMove(node, node.Position() + node.Up() * 30.0f, time);
    tween->SetEase(ease);
    Kinet::Ref<Tile> self(this);
    tween->OnComplete([self] {
        Tile* tile = self.Get();
        if (!tile) return;
        // The tile is hidden but not given back to the pool here, so it can still be restored by
        // ResetState.
        tile->gameObject()->SetActive(false);
        tile->_dieOutAnimation.reset();
        tile->ReleaseTrail();
    });
    _dieOutAnimation = tween;
}

// Nudges the tile along the direction passed in, which need not be its own. A blocked tile sounds,
// takes the blocked look and moves at once; any other tile keeps its look and waits for the delay,
// so a push can travel down a row.
void Tile::GotClickedForBlockConduct(float delay, bool isBlocked, TileDirection direction) {
    if (_isDied > 0) return;
    if (isBlocked) {
        if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("se_cc_cube_click_block1");
    }
    // The sound has already played by now, so repeated clicks are heard although the running
    // animation is not restarted.
    if (Running(_blockedMoveAnimation) || Running(_blockedConductAnimation)) return;
    if (isBlocked) SetBlockedState();
    const glm::vec3 p = transform()->LocalPosition();
    const glm::vec3 m = TileController::GetTileMoveDirection(direction);
    auto sequence = Kinet::Tweens::NewSequence();
    if (!isBlocked) sequence->AppendInterval(delay);
    // The nudge is 7% of the tile's width: at scale 1 it goes 0.07 units out and back, 0.05 s each
    // way.
    sequence->Append(Kinet::DOLocalMove(*transform(), p + m * (_initScale.x * 0.07f), 0.05f));
    sequence->Append(Kinet::DOLocalMove(*transform(), p, 0.05f));
    Kinet::Ref<Tile> self(this);
    sequence->OnComplete([self, isBlocked] {
        Tile* tile = self.Get();
        if (!tile) return;
        if (isBlocked) tile->ResetBlockedState();
        tile->ResetLocalPosition();
        tile->_blockedConductAnimation.reset();
    });
    _blockedConductAnimation = sequence;
}

// Runs the tile along its own direction up to the obstacle and back. A conducted nudge is
// completed first so that the start position read below is the rest position.
void Tile::GotClickedForBlockMove(float distance) {
    if (_isDied > 0) return;
    if (AudioManager* audio = AudioManager::Instance()) audio->PlaySound("se_cc_cube_click_block2");
    StopAndComplete(_blockedConductAnimation);
    if (Running(_blockedMoveAnimation)) return;
    SetBlockedState();
    // c_moveSpeed acts as seconds per unit of distance. The whole trip is capped at 1 s: a leg of
    // 0.8 s would make 1.6 s, so it becomes 0.5 s.
    float t = distance * c_moveSpeed;
    if (2.0f * t > 1.0f) t = 0.5f;
    const glm::vec3 p = transform()->LocalPosition();
    const glm::vec3 m = TileController::GetTileMoveDirection(Direction);
    auto sequence = Kinet::Tweens::NewSequence();
    sequence->Append(Kinet::DOLocalMove(*transform(), p + m * distance, t));
    sequence->Append(Kinet::DOLocalMove(*transform(), p, t));
    Kinet::Ref<Tile> self(this);
    sequence->OnComplete([self] {
        Tile* tile = self.Get();
        if (!tile) return;
        tile->ResetBlockedState();
        tile->ResetLocalPosition();
        tile->_blockedMoveAnimation.reset();
    });
    _blockedMoveAnimation = sequence;
}

// Takes just the distance from the target; the tile still moves along its own direction.
void Tile::GotClickedForBlockMove(const glm::vec3& targetLocalPosition) {
    GotClickedForBlockMove(glm::length(targetLocalPosition - transform()->LocalPosition()));
}

void Tile::CorrelateTrailEffect(ParticleEffect* effect) { _trailEffect = Kinet::Ref<ParticleEffect>(effect); }

// The effect goes back to its manager if it still exists, and the reference is dropped either way,
// so a second call finds nothing to release.
void Tile::ReleaseTrail() {
    if (!_trailEffect.Weak().expired()) {
        if (EffectManager* effects = EffectManager::Instance()) effects->ReleaseTrailEffect(_trailEffect);
    }
    _trailEffect.Reset();
}

void Tile::PlaySound() {
    AudioManager* audio = AudioManager::Instance();
    // The number is drawn whether or not there is an audio manager, so the random sequence
    // advances the same in both cases.
    const int n = Kinet::Random::Range(1, 5);
    if (audio) audio->PlaySound("se_cc_cube_click_success" + std::to_string(n));
}

// Kills without completing, so the tile stays wherever the animation left it and the caller must
// restore pose and colour. The highlight pulse is not among these; RecoverFromHighlight ends it.
void Tile::ReleaseAnimation() {
    if (_dieOutAnimation) _dieOutAnimation->Kill(false);
    if (_blockedMoveAnimation) _blockedMoveAnimation->Kill(false);
    if (_blockedConductAnimation) _blockedConductAnimation->Kill(false);
    _dieOutAnimation.reset();
    _blockedMoveAnimation.reset();
    _blockedConductAnimation.reset();
}

// Brings a dead or animated tile back to its rest state. The animations are killed before the pose
// is written, since a running tween would move the tile away again.
void Tile::ResetState() {
    _isDied = 0;
    ReleaseAnimation();
    gameObject()->SetActive(true);
    SetColor(_initColor);
    SetTexture(_initTexture);
    ResetLocalPosition();
    ResetScale();
    ResetLocalRotation();
    RecoverFromHighlight();
}

// Animations, highlight and trail are dropped before the tile goes back, so its next user does not
// inherit them. A tile without a pool is just stripped.
void Tile::Release() {
    ReleaseAnimation();
    RecoverFromHighlight();
    ReleaseTrail();
    if (TilePool) TilePool->Release(this);
}
