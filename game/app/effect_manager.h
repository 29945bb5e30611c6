#pragma once
// The game's visual effects: the click burst and flight trail of a tapped tile, the combo screen
// effect, the coin flight across the interface, the rocket and the story build effect. Effects
// are pooled per kind; which template a click, trail or combo screen effect comes from depends
// on the combo stage, through the profile's thresholds. Timed effects count scaled time and are
// released by the manager's frame update. Main thread only.
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/app/base/mono_singleton.h"
#include "game/app/effect_profile.h"
#include "game/app/particle_effect.h"
#include "kinet/rect_transform.h"
#include "kinet/tween.h"

class EffectManager : public MonoSingleton<EffectManager> {
public:
    enum class EffectType : int { Click = 0, Trail = 1, ComboScreen = 2, Coin = 3, Rocket = 4, Unknown = 5 };

    // Idle effects kept per kind; a full pool destroys its oldest to make room.
    static constexpr std::size_t kClickPoolLimit = 10;
    static constexpr std::size_t kTrailPoolLimit = 10;
    static constexpr std::size_t kComboScreenPoolLimit = 5;
    static constexpr std::size_t kCoinPoolLimit = 30;
    static constexpr std::size_t kRocketPoolLimit = 12;

    static constexpr float kComboScreenTime = 2.5f;
    static constexpr float kCoinBurstTime = 2.0f;
    static constexpr float kRocketExplosionTime = 2.5f;
    static constexpr float kRocketAfterTime = 0.8f;
    static constexpr float kBuildEffectTime = 1.6f;

    // Registers the manager, the effect components, the profile and the particle system's
    // fields for assets and copies (once).
    static void RegisterTypes();

    // The tuning asset: its values from the manager's asset, the templates filled in from the
    // manager's own template fields where the values asset sets none.
    std::shared_ptr<::EffectProfile> EffectProfile;

    // The template fields of the "EffectManager" asset (objects of that asset).
    EffectTemplates Templates;

    const ::EffectProfile& Profile() const { return *_profile; }

    // Stage-dependent effects. The click effect exists while the profile has a click template;
    // trail and combo screen effects are none where their stage has no template.
    ParticleEffect* GetClickEffect(int comboValue, bool inCombo);
    ParticleEffect* GetOrCreateClickEffect(int comboValue, bool inCombo) { return GetClickEffect(comboValue, inCombo); }
    ParticleEffect* GetTrailEffect(int comboValue, bool inCombo);
    ParticleEffect* GetOrCreateTrailEffect(int comboValue, bool inCombo) { return GetTrailEffect(comboValue, inCombo); }
    ParticleEffect* GetComboScreenEffect(int comboValue, bool inCombo);
    ParticleEffect* GetOrCreateComboScreenEffect(int comboValue, bool inCombo) {
        return GetComboScreenEffect(comboValue, inCombo);
    }
    bool IsDefaultClickEffect(const Kinet::Ref<ParticleEffect>& effect) const;

    // The fly-out ease and time of a tapped tile in this combo state.
    Kinet::Ease GetTileDieoutVelocityByComboState(int comboValue, bool inCombo) const;
    float GetTileDieoutTimeByComboState(int comboValue, bool inCombo) const;

    // The coin flight across the interface: from one screen point to another (pixels from the
    // bottom-left corner), the coins children of `parent`, converted through the camera of the
    // parent's canvas. Returns the first coin's arrival and the last coin's arrival plus 0.1 s,
    // in seconds from now.
    std::pair<float, float> PlayCoinEffect(Kinet::RectTransform* parent, const glm::vec2& startScreenPoint,
                                           const glm::vec2& endScreenPoint);
    // The same between two local points of `parent` (z is ignored).
    std::pair<float, float> FlyCoins(Kinet::Transform* parent, const glm::vec3& start, const glm::vec3& end);
    // Kills the running coin flight; its coins go back to their pool.
    void StopCoinEffect();

    // A rocket from start to end after `delay`; `onHit` when it arrives, `onEnd` 0.8 s later.
    void PlayRocketEffect(const glm::vec3& start, const glm::vec3& end, float delay, std::function<void()> onHit,
                          std::function<void()> onEnd);
    void PlayBuildEffect(const glm::vec3& position, const glm::vec3& scale);

    // Back to the effect's pool (an effect of type Unknown is destroyed). Releasing an idle
    // effect again, or one destroyed meanwhile, does nothing.
    void ReleaseEffect(const Kinet::Ref<ParticleEffect>& effect);
    void ReleaseClickEffect(const Kinet::Ref<ParticleEffect>& effect) { ReleaseEffect(effect); }
    void ReleaseTrailEffect(const Kinet::Ref<ParticleEffect>& effect) { ReleaseEffect(effect); }
    void ReleaseComboScreenEffect(const Kinet::Ref<ParticleEffect>& effect) { ReleaseEffect(effect); }
    void ReleaseCoinEffect(const Kinet::Ref<ParticleEffect>& effect) { ReleaseEffect(effect); }
    void ReleaseRocketEffect(const Kinet::Ref<ParticleEffect>& effect) { ReleaseEffect(effect); }

    // Clearing destroys idle effects only: effects in use, timed effects and a running coin
    // flight are left alone.
    using EffectPool = std::vector<Kinet::Ref<ParticleEffect>>;
    void ClearEffectPool(EffectPool& pool);
    void ClearComboEffect();
    void ClearCoinEffect();
    void ClearRocketEffect();
    void ClearAllEffects();

    // For tests and diagnostics.
    std::size_t IdleCount(EffectType type) const;
    std::size_t TimedCount() const { return _timelyEffects.size(); }
    std::size_t FlyingCoinSequences() const;

protected:
    void OnAwake() override;
    void Update() override;

private:
    struct Pool {
        EffectPool effects;
        std::size_t limit = 0;
    };

    // k of the combo-stage rule: 0 outside a combo, else one past the highest threshold reached.
    int Stage(int comboValue, bool inCombo) const;
    // The highest threshold index reached, or -1.
    int ThresholdIndex(int comboValue) const;
    Pool* PoolOf(int type);
    // An idle effect of that id from the pool, or a new one from the template; null without one.
    ParticleEffect* Take(Pool& pool, int id, const Kinet::Template* templ, EffectType type);
    ParticleEffect* TakeCoin(int id);
    ParticleEffect* TakeRocket(int id);
    void AddTimed(ParticleEffect* effect, float seconds);
    void RemoveTimed(const ParticleEffect* effect);
    void BuildProfile();

    std::shared_ptr<::EffectProfile> _profile = std::make_shared<::EffectProfile>();
    Pool _clickPool{{}, kClickPoolLimit};
    Pool _trailPool{{}, kTrailPoolLimit};
    Pool _comboScreenPool{{}, kComboScreenPoolLimit};
    Pool _coinPool{{}, kCoinPoolLimit};
    Pool _rocketPool{{}, kRocketPoolLimit};
    std::vector<Kinet::Ref<ParticleEffect>> _timelyEffects;
    std::vector<Kinet::SequencePtr> _flyCoinAnims;
    Kinet::Transform* _root = nullptr;
};
