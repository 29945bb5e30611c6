/*
 * Holds the state of one block as a component: its cell and direction in public fields, a life
 * flag, and a starting look kept apart from the one shown. The starting values and the live ones
 * have separate setters, so a temporary change need not lose the original. Each kind of animation
 * has its own pointer, so they can be checked one by one. Controller, pool, renderer and highlight
 * object are held as raw pointers, which do not keep their targets alive.
 */
#pragma once
// One block of a board: its cell, arrow and type, the look it was given when the board was
// built, and its own animations (fly-out, the shake of a blocked tap, the slide up to the next
// tile and back, the hint pulse). It knows nothing of the rules: the boards decide what a tap
// means and call these operations. Main thread only.
#include <memory>
#include <string>

#include <glm/vec3.hpp>

#include "kinet/color.h"
#include "kinet/material.h"
#include "kinet/objects.h"
#include "kinet/renderer.h"
#include "game/app/particle_effect.h"
#include "kinet/tween.h"

class ParticleEffect;
// Declared only, because tile_controller.h includes this header and an include here would close a
// circle.
class TileController;
class TilePool;

// The seven values match the seven entries of the rotation and move tables in TileController, so a
// new direction needs an entry in both.
enum class TileDirection : int { Default = 0, Up = 1, Down = 2, Left = 3, Right = 4, Front = 5, Back = 6 };
// Inside Tile the method TileType() hides this name, so declarations after it write ::TileType.
enum class TileType : int { Normal = 0, Coin = 1 };

const char* TileTypeName(TileType type);

class Tile : public Kinet::Component {
public:
    static constexpr Kinet::Color c_DefaultColor{1, 1, 1, 1};
    static constexpr Kinet::Color c_BlockedColor{1, 0, 0, 1};
    static constexpr glm::vec3 c_DefaultScale{1.0f, 1.0f, 1.0f};
    static constexpr float c_moveSpeed = 0.125f;
    static constexpr float c_conductDelay = 0.05f;
    static float ConductAnimDelay() { return c_conductDelay; }

    // What a template sets before the tile wakes.
    void SetTemplateParts(TileType type, Kinet::MeshRenderer* renderer, Kinet::GameObject* highlight);

    ::TilePool* TilePool = nullptr;
    TileDirection Direction = TileDirection::Default;
    // For a cell to survive TileController::TranslatePositionToIndex, y and z must stay within 0
    // to 255, as each gets 8 bits: (1,2,3) packs to 65536 + 512 + 3 = 66051.
    int YHeightIndex = 0;
    int XWidthIndex = 0;
    int ZLengthIndex = 0;
    int Floor = 1;

    glm::vec3 Position() const;
    glm::quat Rotation() const;
    glm::vec3 Forward() const;
    Kinet::GameObject* Entity() const { return _gameObj; }
    ::TileType TileType() const { return _tileType; }
    // True for a dying tile as well as for one that is fully dead; use IsRealDead or IsDying to
    // tell them apart.
    bool IsDead() const { return _isDied > 0; }
    bool IsRealDead() const { return _isDied == 1; }
    bool IsDying() const { return _isDied == 2; }
    int LifeState() const { return _isDied; }

    void SetActive(bool active);
    void SetParent(Kinet::Transform* parent, bool worldPositionStays);
    void SetController(TileController* controller) { _tileController = controller; }
    TileController* Controller() const { return _tileController; }
    // Takes z before y. All three are plain ints, so the compiler does not notice a swap.
    void SetIndex(int x, int z, int y);
    void SetDirection(TileDirection direction);
    void SetInitLocalPosition(const glm::vec3& v);
    void SetInitScale(const glm::vec3& v);
    void SetInitLocalRotation(const glm::vec3& euler);
    void SetLocalPosition(const glm::vec3& v);
    void SetLocalRotation(const glm::vec3& euler);
    void SetScale(const glm::vec3& v);
    void ResetLocalPosition();
    void ResetScale();
    void ResetLocalRotation();
    glm::vec3 GetInitLocalPosition() const { return _initLocalPosition; }
    glm::vec3 GetInitLocalRotation() const { return _initLocalRotation; }
    Kinet::Color GetInitColor() const { return _initColor; }
    // The constant shared by all tiles, not the value given through SetInitScale. GetDefaultColor
    // differs from GetInitColor in the same way.
    glm::vec3 GetDefaultScale() const { return c_DefaultScale; }
    Kinet::Color GetDefaultColor() const { return c_DefaultColor; }
    void SetInitColor(const Kinet::Color& color);
    void SetColor(const Kinet::Color& color);
    void SetInitTexture(Kinet::TexturePtr texture);
    void SetTexture(const Kinet::TexturePtr& texture);
    void SetBlockedState();
    void ResetBlockedState();
    // What the renderer shows now (through its property block).
    Kinet::Color CurrentColor() const;
    Kinet::TexturePtr CurrentTexture() const;
    Kinet::TexturePtr InitTexture() const { return _initTexture; }

    Kinet::MaterialPtr GetHighlightShaderMaterial() const;
    void Highlight(float elapsedTime);
    void RecoverFromHighlight();
    float GetHighlightElapsedTime() const;
    bool IsHighlighted() const { return _isHighlight; }
    Kinet::GameObject* HighlightObject() const { return _highlightObj; }
    Kinet::MeshRenderer* CubeRenderer() const { return _renderer; }

    bool IsBlocked();
    // Changes the life flag alone; animations, trail and colour stay as they are.
    void Revive() { _isDied = 0; }
    // From here on IsDead() is true while IsRealDead() is still false.
    void MakeDying() { _isDied = 2; }
    void DieOut();

    void GotClickedForDieOut();
    void GotClickedForBlockConduct(float delay, bool isBlocked, TileDirection direction);
    // A plain number picks this overload, since glm::vec3 does not convert from a scalar
    // implicitly.
    void GotClickedForBlockMove(float distance);
    void GotClickedForBlockMove(const glm::vec3& targetLocalPosition);
    void CorrelateTrailEffect(ParticleEffect* effect);
    ParticleEffect* TrailEffect() const { return _trailEffect.Get(); }
    void PlaySound();

    void ReleaseAnimation();
    void ResetState();
    void Release();

    // The running animations (none when idle), for tests and the board's checks.
    const Kinet::TweenPtr& DieOutAnimation() const { return _dieOutAnimation; }
    // Returns a reference to the member, so it follows later changes; copy the pointer to hold on
    // to one particular animation.
    const Kinet::SequencePtr& BlockedMoveAnimation() const { return _blockedMoveAnimation; }
    const Kinet::SequencePtr& BlockedConductAnimation() const { return _blockedConductAnimation; }

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    void ApplyProperty(const std::function<void(Kinet::MaterialPropertyBlock&)>& set);
    void PlayDieOutAnimation();
    // Takes the pointer by reference, so it works on the tile's own member and not on a copy.
    void StopAndComplete(Kinet::SequencePtr& animation);
    void ReleaseTrail();

    ::TileType _tileType = ::TileType::Normal;
    Kinet::MeshRenderer* _renderer = nullptr;
    Kinet::GameObject* _highlightObj = nullptr;
    // 0 is alive, 1 dead, 2 dying. The order carries no progress: a tile in state 2 is not yet in
    // state 1.
    int _isDied = 0;
    glm::vec3 _initLocalPosition{0.0f};
    glm::vec3 _initScale{1.0f};
    glm::vec3 _initLocalRotation{0.0f};
    // Starts as the shared default, so GetInitColor gives white until a starting colour is set.
    Kinet::Color _initColor = c_DefaultColor;
    TileController* _tileController = nullptr;
    Kinet::GameObject* _gameObj = nullptr;
    Kinet::TexturePtr _initTexture;
    Kinet::TweenPtr _dieOutAnimation;
    Kinet::SequencePtr _blockedMoveAnimation;
    Kinet::SequencePtr _blockedConductAnimation;
    Kinet::Ref<ParticleEffect> _trailEffect;
    // Owned by this tile alone and empty until it is created.
    std::unique_ptr<Kinet::MaterialPropertyBlock> _mpb;
    bool _isHighlight = false;
    Kinet::SequencePtr _highlightAnimation;
};
