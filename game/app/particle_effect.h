#pragma once
// The wrapper of every effect object the effect manager hands out: which template it was made
// from, how it ends, and the placing and colouring its users do. Main thread only.
#include <glm/vec3.hpp>

#include "kinet/color.h"
#include "kinet/event.h"
#include "kinet/objects.h"

class EffectManager;

class ParticleEffect : public Kinet::Component {
public:
    enum class EffectCompleteTrigger : int { Complete = 0, Time = 1, Manual = 2 };

    // The stage or template index the object was made from.
    int ID = 0;
    Kinet::GameObject* EffectObj = nullptr;
    // An EffectManager::EffectType value.
    int Type = 0;
    // Remaining life of a timed effect, in seconds of scaled time.
    float Duration = 0.0f;
    EffectCompleteTrigger CompleteTrigger = EffectCompleteTrigger::Manual;

    Kinet::Transform* EffectTrans();

    // Ends the effect when the first particle system under it stops.
    void SetStopCallback();
    // Ends the effect after `seconds`, counted by the manager's frame update.
    void SetDuration(float seconds);
    void SetActive(bool active);
    // Under `parent` (none: the scene root) with a zero local position, no rotation and scale 1.
    void SetParent(Kinet::Transform* parent);
    void SetPosition(float x, float y, float z);
    void SetLocalPosition(float x, float y, float z);
    void SetLocalScale(float x, float y, float z);
    // The start colour, and the trail colour over lifetime, of every particle system under the
    // effect object, inactive ones included.
    void SetColor(const Kinet::Color& color);
    void SetTrailColor(const Kinet::Color& color);
    // Back to the manager (nothing without one).
    void Release();

    // In a pool, waiting to be taken.
    bool IsIdle() const { return _idle; }

protected:
    void OnDestroy() override;

private:
    friend class EffectManager;
    void OnParticleSystemStopped();
    void Unsubscribe();

    Kinet::Transform* _effectTrans = nullptr;
    bool _idle = false;
    // The particle system whose stop ends the effect, and the subscription to it.
    Kinet::Ref<Kinet::Component> _stopSource;
    Kinet::Event<>::Token _stopToken = 0;
};
