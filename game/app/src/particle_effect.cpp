/*
 * Controls one pooled particle effect: its placement, its colours and how its use ends. An effect
 * ends either when its particle system stops, set up by SetStopCallback, or by time, set up by
 * SetDuration; the later of the two calls decides. The stop path goes through
 * OnParticleSystemStopped to Release, which hands the effect back to EffectManager.
 */
#include "game/app/particle_effect.h"

#include "game/app/effect_manager.h"
#include "kinet/particle_system.h"

Kinet::Transform* ParticleEffect::EffectTrans() {
    if (_effectTrans == nullptr) _effectTrans = transform();
    return _effectTrans;
}

void ParticleEffect::SetStopCallback() {
    CompleteTrigger = EffectCompleteTrigger::Complete;
    // EffectObj is optional; without it the component's own object is used, as in the other
    // methods here.
    Kinet::GameObject* object = EffectObj ? EffectObj : gameObject();
    auto* system = object ? object->GetComponentInChildren<Kinet::ParticleSystem>(true) : nullptr;
    // With no particle system the trigger is already Complete, but no handler is subscribed.
    if (system == nullptr) return;
    system->main().stopAction = Kinet::ParticleSystemStopAction::Callback;
    // One subscription for the life of the pairing: a pooled effect taken again keeps it.
    if (_stopSource.Get() == system) return;
    Unsubscribe();
    // The handler holds a Ref and checks it on each stop, because the effect may be gone by then.
    Kinet::Ref<ParticleEffect> self(this);
    _stopToken = system->stopped.Subscribe([self] {
        if (ParticleEffect* effect = self.Get()) effect->OnParticleSystemStopped();
    });
    _stopSource = Kinet::Ref<Kinet::Component>(system);
}

void ParticleEffect::OnParticleSystemStopped() {
    // A stop noticed while idle (or after another ending) is not this use's end.
    if (_idle || CompleteTrigger != EffectCompleteTrigger::Complete) return;
    Release();
}

// Does nothing to the event when no system is paired or the system no longer exists, since the
// cast then yields null.
void ParticleEffect::Unsubscribe() {
    if (auto* system = dynamic_cast<Kinet::ParticleSystem*>(_stopSource.Get())) system->stopped.Unsubscribe(_stopToken);
    _stopSource.Reset();
    _stopToken = 0;
}

// Leaves the stop subscription in place; OnParticleSystemStopped ignores it while the trigger is
// Time.
void ParticleEffect::SetDuration(float seconds) {
    Duration = seconds;
    CompleteTrigger = EffectCompleteTrigger::Time;
}

void ParticleEffect::SetActive(bool active) {
    if (Kinet::GameObject* object = EffectObj ? EffectObj : gameObject()) object->SetActive(active);
}

// Resets the local pose after attaching, so a reused effect does not keep the offset, rotation or
// scale of its last use. The quaternion is the identity, with w first.
void ParticleEffect::SetParent(Kinet::Transform* parent) {
    Kinet::Transform* t = EffectTrans();
    t->SetParent(parent, false);
    t->SetLocalPosition(glm::vec3(0.0f));
    t->SetLocalRotation(glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    t->SetLocalScale(glm::vec3(1.0f));
}

void ParticleEffect::SetPosition(float x, float y, float z) { EffectTrans()->SetPosition({x, y, z}); }

void ParticleEffect::SetLocalPosition(float x, float y, float z) { EffectTrans()->SetLocalPosition({x, y, z}); }

void ParticleEffect::SetLocalScale(float x, float y, float z) { EffectTrans()->SetLocalScale({x, y, z}); }

void ParticleEffect::SetColor(const Kinet::Color& color) {
    Kinet::GameObject* object = EffectObj ? EffectObj : gameObject();
    if (object == nullptr) return;
    // The argument true takes in inactive children, so systems enabled later have the colour too.
    for (auto* system : object->GetComponentsInChildren<Kinet::ParticleSystem>(true)) system->main().startColor = color;
}

void ParticleEffect::SetTrailColor(const Kinet::Color& color) {
    Kinet::GameObject* object = EffectObj ? EffectObj : gameObject();
    if (object == nullptr) return;
    for (auto* system : object->GetComponentsInChildren<Kinet::ParticleSystem>(true))
        system->trails().colorOverLifetime = color;
}

void ParticleEffect::Release() {
    // Without a manager, the release is skipped.
    if (EffectManager* manager = EffectManager::Instance()) manager->ReleaseEffect(Kinet::Ref<ParticleEffect>(this));
}

void ParticleEffect::OnDestroy() { Unsubscribe(); }
