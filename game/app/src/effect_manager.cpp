/*
 * Hands out particle effects for clicks, trails, combos, flying coins and rockets, and takes them
 * back into one pool per effect type. The getters turn a combo value into a template index, and
 * Take then reuses an idle effect with that index as its ID or instantiates the template.
 * ReleaseEffect is the way back, called by an effect's user, by a tween handler or by Update when
 * a timed effect runs out. An effect is therefore either out with a user or idle in its pool, and
 * the _idle mark tells the two apart. BuildProfile has to run before the getters, since they read
 * _profile without a null check.
 */
#include "game/app/effect_manager.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "game/app/base/nuvix_debug.h"
#include "game/app/c4vfx_shader_helper.h"
#include "kinet/particle_system.h"
#include "kinet/canvas.h"
#include "kinet/random.h"
#include "kinet/time.h"
#include "kinet/transform_tweens.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// Rounding left over after many frame steps.
constexpr float kTimeSlack = 1e-5f;

// Whether an effect can still be used: alive, and neither it nor a parent on its way out.
bool Usable(const ParticleEffect* effect) {
    if (!Kinet::IsAlive(effect) || effect->IsDestroyRequested()) return false;
    // The walk starts at the effect's own transform and climbs to the root, because an effect lent
    // to another parent, as a coin is, goes down with that parent even when nothing marked the
    // effect itself.
    for (Kinet::Transform* t = effect->transform(); t != nullptr; t = t->Parent()) {
        if (t->IsDestroyRequested() || t->gameObject()->IsDestroyRequested()) return false;
    }
    return true;
}

// The registry is asked by C++ type first and then by field name, so a field registered earlier
// keeps its own getter and setter, and this call does nothing for it.
template <typename V>
void AddFieldIfAbsent(const char* name, std::function<V(const Kinet::ParticleSystem&)> get,
                      std::function<void(Kinet::ParticleSystem&, V)> set) {
    const auto* type = Kinet::SerializedTypes::Find(std::type_index(typeid(Kinet::ParticleSystem)));
    if (type != nullptr && type->Field(name) != nullptr) return;
    Kinet::Serialized<Kinet::ParticleSystem>("ParticleSystem").Property<V>(name, std::move(get), std::move(set));
}

// The particle system's settings the effect templates use, unless the engine registers them.
void RegisterParticleSystem() {
    using PS = Kinet::ParticleSystem;
    Kinet::Serialized<PS>("ParticleSystem");
    AddFieldIfAbsent<float>("duration", [](const PS& p) { return p.main().duration; },
                            [](PS& p, float v) { p.main().duration = v; });
    AddFieldIfAbsent<bool>("loop", [](const PS& p) { return p.main().loop; }, [](PS& p, bool v) { p.main().loop = v; });
    AddFieldIfAbsent<float>("startLifetime", [](const PS& p) { return p.main().startLifetime; },
                            [](PS& p, float v) { p.main().startLifetime = v; });
    AddFieldIfAbsent<Kinet::Color>("startColor", [](const PS& p) { return p.main().startColor; },
                                   [](PS& p, Kinet::Color v) { p.main().startColor = v; });
    AddFieldIfAbsent<bool>("playOnAwake", [](const PS& p) { return p.main().playOnAwake; },
                           [](PS& p, bool v) { p.main().playOnAwake = v; });
    AddFieldIfAbsent<bool>("trails", [](const PS& p) { return p.trails().enabled; },
                           [](PS& p, bool v) { p.trails().enabled = v; });
    AddFieldIfAbsent<Kinet::Color>("trailColor", [](const PS& p) { return p.trails().colorOverLifetime; },
                                   [](PS& p, Kinet::Color v) { p.trails().colorOverLifetime = v; });
}

}  // namespace

void EffectManager::RegisterTypes() {
    // The initialiser of a function-local static runs once, so later calls of RegisterTypes
    // register nothing again. Scene types go before RegisterParticleSystem, so that any particle
    // system field they bring is already there when AddFieldIfAbsent looks for it.
    static const bool registered = [] {
        Kinet::RegisterSceneTypes();
        RegisterParticleSystem();
        EffectProfile::RegisterType();
        Kinet::Serialized<Orbeline::C4VFXShaderHelper>("C4VFXShaderHelper")
            .Field("m_Mat", &Orbeline::C4VFXShaderHelper::m_Mat);
        Kinet::Serialized<ParticleEffect>("ParticleEffect")
            .Field("ID", &ParticleEffect::ID)
            .Field("Type", &ParticleEffect::Type)
            .Field("Duration", &ParticleEffect::Duration)
            .Field("CompleteTrigger", &ParticleEffect::CompleteTrigger);
        Kinet::Serialized<EffectManager> type("EffectManager");
        type.Field("EffectProfile", &EffectManager::EffectProfile);
        // The accessor exposes the fields of the nested Templates member as fields of the manager
        // itself. EffectProfile registers its own through the same helper, so both use one set of
        // names.
        EffectTemplates::RegisterFields(type, [](EffectManager& m) -> EffectTemplates& { return m.Templates; });
        return true;
    }();
    (void)registered;
}

// ---- start-up ----

void EffectManager::OnAwake() {
    _root = transform();
    BuildProfile();
}

// The type is written ::EffectProfile throughout, because inside this class the plain name means
// the member EffectProfile.
void EffectManager::BuildProfile() {
    // A copy: the templates filled in here belong to this instance, not to the shared values asset.
    _profile = EffectProfile ? std::make_shared<::EffectProfile>(*EffectProfile) : std::make_shared<::EffectProfile>();
    ::EffectProfile& p = *_profile;
    // Templates set in the profile win; the manager's own only fill the gaps.
    p.FillFrom(Templates);
    // The public member now points at the filled copy, so that code reading it sees the same
    // values as the getters here, which use _profile.
    EffectProfile = _profile;

    // Problems are joined into one log line and stop nothing. The getters have their own answers
    // for empty lists.
    const std::vector<std::string> problems = p.Problems();
    if (problems.empty()) return;
    std::string line = "EffectManager: effect profile: ";
    for (std::size_t i = 0; i < problems.size(); ++i) line += (i ? "; " : "") + problems[i];
    NuvixDebug::LogError(line);
}

// ---- combo stages ----

int EffectManager::ThresholdIndex(int comboValue) const {
    // Finds the last threshold the value has reached, or -1 below the first. With ComboShift {5,
    // 10, 20}, a value of 12 gives 1 and a value of 3 gives -1. The loop does not stop at the
    // first miss, so the result is a true stage only while the list ascends, which
    // EffectProfile::Problems checks.
    int index = -1;
    const auto& shifts = _profile->ComboShift;
    for (std::size_t i = 0; i < shifts.size(); ++i) {
        if (comboValue >= shifts[i]) index = static_cast<int>(i);
    }
    return index;
}

// Stage 0 stands both for no combo and for a combo below the first threshold. With {5, 10, 20}, a
// value of 12 in a combo is stage 2, and the same value outside a combo is stage 0. Callers that
// must tell the two apart test inCombo themselves.
int EffectManager::Stage(int comboValue, bool inCombo) const {
    if (comboValue <= 0 || !inCombo) return 0;
    return ThresholdIndex(comboValue) + 1;
}

ParticleEffect* EffectManager::GetClickEffect(int comboValue, bool inCombo) {
    const auto& templates = _profile->ClickEffects;
    if (templates.empty()) return nullptr;
    // A stage past the end falls back to the last template, so a tap in a long combo still shows
    // something. With three templates, stage 5 gives index 2.
    const int index = std::max(0, std::min(Stage(comboValue, inCombo), static_cast<int>(templates.size()) - 1));
    ParticleEffect* effect = Take(_clickPool, index, &templates[static_cast<std::size_t>(index)], EffectType::Click);
    if (effect == nullptr) return nullptr;
    // Click effects get no entry in the timed list, so Update does not return them. The callback
    // is set at each hand-out, for reused effects as well, and before activation, so that it is in
    // place when the effect starts.
    effect->SetStopCallback();
    effect->SetActive(true);
    return effect;
}

ParticleEffect* EffectManager::GetTrailEffect(int comboValue, bool inCombo) {
    const auto& templates = _profile->TrailEffects;
    const int k = Stage(comboValue, inCombo);
    // A running combo below the first threshold shows no trail, while play without a combo uses
    // template 0. With {5, 10, 20}, a combo of 3 gives nothing and a combo of 12 gives template 2.
    if (inCombo && comboValue > 0 && k == 0) return nullptr;
    // Unlike click effects, a stage beyond the list gives no trail instead of the last one. This
    // check also covers an empty list, where even stage 0 is out of range.
    if (k >= static_cast<int>(templates.size())) return nullptr;
    ParticleEffect* effect = Take(_trailPool, k, &templates[static_cast<std::size_t>(k)], EffectType::Trail);
    if (effect == nullptr) return nullptr;
    effect->SetActive(true);
    return effect;
}

ParticleEffect* EffectManager::GetComboScreenEffect(int comboValue, bool inCombo) {
    if (!inCombo || comboValue <= 0) return nullptr;
    // The threshold index is used directly, one lower than Stage, because there is no screen
    // effect for stage 0. With {5, 10, 20}, a combo of 12 takes template 1 here but template 2 for
    // clicks and trails.
    const int i = ThresholdIndex(comboValue);
    const auto& templates = _profile->ComboScreenEffects;
    if (i < 0 || i >= static_cast<int>(templates.size())) return nullptr;
    ParticleEffect* effect =
        Take(_comboScreenPool, i, &templates[static_cast<std::size_t>(i)], EffectType::ComboScreen);
    if (effect == nullptr) return nullptr;
    // The timer is set before activation, and Update gives the effect back when it runs out, so
    // the caller need not release it.
    AddTimed(effect, kComboScreenTime);
    effect->SetActive(true);
    return effect;
}

bool EffectManager::IsDefaultClickEffect(const Kinet::Ref<ParticleEffect>& effect) const {
    const ParticleEffect* e = effect.Get();
    // For pooled effects the ID is the template index, so ID 0 means the click effect of stage 0.
    // A dead reference answers false.
    return e != nullptr && e->Type == static_cast<int>(EffectType::Click) && e->ID == 0;
}

Kinet::Ease EffectManager::GetTileDieoutVelocityByComboState(int comboValue, bool inCombo) const {
    const auto& list = _profile->TileDieoutVelocity;
    if (list.empty()) return Kinet::Ease::Linear;
    const int k = Stage(comboValue, inCombo);
    // Entry 0 serves stage 0, and stages past the end share the last entry. With two entries,
    // stages 1 and 4 both read entry 1.
    return list[k > 0 ? std::min<std::size_t>(static_cast<std::size_t>(k), list.size() - 1) : 0];
}

float EffectManager::GetTileDieoutTimeByComboState(int comboValue, bool inCombo) const {
    const auto& list = _profile->TileDieoutTime;
    // Without entries the fly-out takes no time at all, which Problems reports at start-up.
    if (list.empty()) return 0.0f;
    const int k = Stage(comboValue, inCombo);
    return list[k > 0 ? std::min<std::size_t>(static_cast<std::size_t>(k), list.size() - 1) : 0];
}

// ---- taking and releasing ----

ParticleEffect* EffectManager::Take(Pool& pool, int id, const Kinet::Template* templ, EffectType type) {
    // Entries that can no longer be used are dropped on the way to the first idle effect with the
    // asked ID. If there is none, a new one is made under _root. Take does not activate what it
    // returns: callers first set parent, position and timer, so the effect does not start in its
    // old place.
    auto& effects = pool.effects;
    for (auto it = effects.begin(); it != effects.end();) {
        ParticleEffect* effect = it->Get();
        if (!Usable(effect)) {  // destroyed with a parent, or by hand: never handed out
            it = effects.erase(it);
            continue;
        }
        if (effect->ID == id) {
            effects.erase(it);
            // Clearing the mark is what lets the next ReleaseEffect accept this effect; with the
            // mark left set, it would be ignored as a second release.
            effect->_idle = false;
            return effect;
        }
        ++it;
    }
    // An unset template is no error: the getters pass the null on, and the play methods leave out
    // that part of the show.
    if (templ == nullptr || !templ->IsSet()) return nullptr;
    Kinet::GameObject* made = Kinet::Object::Instantiate(*templ, _root);
    if (made == nullptr) return nullptr;
    auto* effect = made->AddComponent<ParticleEffect>();
    effect->ID = id;
    // EffectObj remembers the instantiated object, which is what gets destroyed later; the
    // component's own game object is the fallback when it is empty.
    effect->EffectObj = made;
    effect->Type = static_cast<int>(type);
    return effect;
}

// ID 0 is the coin that flies, 1 the burst where coins arrive and 2 the burst where they start.
// Any other ID has no template, so nothing can be instantiated for it.
ParticleEffect* EffectManager::TakeCoin(int id) {
    const ::EffectProfile& p = *_profile;
    const Kinet::Template* templ = id == 0 ? &p.FlyCoin : id == 1 ? &p.FlyCoinEffect1 : id == 2 ? &p.FlyCoinEffect2 : nullptr;
    return Take(_coinPool, id, templ, EffectType::Coin);
}

// ID 0 is the rocket in flight and 1 the explosion that replaces it at the target. Both share one
// pool and are told apart by ID.
ParticleEffect* EffectManager::TakeRocket(int id) {
    const ::EffectProfile& p = *_profile;
    const Kinet::Template* templ = id == 0 ? &p.Rocket : id == 1 ? &p.RocketEffect : nullptr;
    return Take(_rocketPool, id, templ, EffectType::Rocket);
}

EffectManager::Pool* EffectManager::PoolOf(int type) {
    switch (static_cast<EffectType>(type)) {
        case EffectType::Click: return &_clickPool;
        case EffectType::Trail: return &_trailPool;
        case EffectType::ComboScreen: return &_comboScreenPool;
        case EffectType::Coin: return &_coinPool;
        case EffectType::Rocket: return &_rocketPool;
        // Types without a pool, such as the Unknown of build effects, end up here, and
        // ReleaseEffect then destroys the effect instead of keeping it.
        default: return nullptr;
    }
}

void EffectManager::ReleaseEffect(const Kinet::Ref<ParticleEffect>& ref) {
    ParticleEffect* effect = ref.Get();
    if (effect == nullptr) return;
    // The timer entry goes first, even if the release is then ignored. An entry left behind would
    // run on and take the effect away from its next user.
    RemoveTimed(effect);
    // A second release (its stop notice and its user, or by hand and then by the timer) and a
    // release of an effect on its way out leave the pools as they are.
    if (effect->_idle || !Usable(effect)) return;
    // The effect goes home to _root before it rests, so that it does not die with a borrowed
    // parent such as the coins' interface panel.
    if (Kinet::IsAlive(_root) && !_root->IsDestroyRequested()) effect->SetParent(_root);
    Pool* pool = PoolOf(effect->Type);
    if (pool == nullptr) {
        // Marked before the destroy call, so that a further release of the same effect stops at
        // the check above.
        effect->_idle = true;
        Kinet::Object::Destroy(effect->EffectObj ? effect->EffectObj : effect->gameObject());
        return;
    }
    auto& effects = pool->effects;
    // Dead entries are cleared before the size is compared with the limit; otherwise they would
    // push out idle effects that still work.
    std::erase_if(effects, [](const Kinet::Ref<ParticleEffect>& e) { return !Usable(e.Get()); });
    // A full pool destroys its longest-resting effect to make room, as entries are added at the
    // back. The empty check covers a limit of 0: the pool then still keeps the one effect released
    // last.
    if (effects.size() >= pool->limit && !effects.empty()) {
        if (ParticleEffect* oldest = effects.front().Get())
            Kinet::Object::Destroy(oldest->EffectObj ? oldest->EffectObj : oldest->gameObject());
        effects.erase(effects.begin());
    }
    // The mark and the pool entry are in place before the effect is switched off, so a release set
    // off by SetActive(false) finds it idle and returns.
    effect->_idle = true;
    effects.push_back(ref);
    effect->SetActive(false);
}

void EffectManager::AddTimed(ParticleEffect* effect, float seconds) {
    effect->SetDuration(seconds);
    // Any older entry is removed first, because an effect listed twice would lose its time twice
    // in each frame.
    RemoveTimed(effect);
    _timelyEffects.emplace_back(effect);
}

void EffectManager::RemoveTimed(const ParticleEffect* effect) {
    // Dead references are swept out along with the wanted effect, so one call can shorten the list
    // by more than one entry.
    std::erase_if(_timelyEffects, [effect](const Kinet::Ref<ParticleEffect>& e) {
        const ParticleEffect* live = e.Get();
        return live == nullptr || live == effect;
    });
}

void EffectManager::Update() {
    const float dt = Kinet::Time::deltaTime();
    for (std::size_t i = _timelyEffects.size(); i-- > 0;) {
        if (i >= _timelyEffects.size()) continue;  // a release below shortened the list
        ParticleEffect* effect = _timelyEffects[i].Get();
        if (effect == nullptr) {
            _timelyEffects.erase(_timelyEffects.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        effect->Duration -= dt;
        // Repeated float subtraction seldom lands on exactly zero. Five steps of 0.1 s from 0.5 s
        // may leave a tiny positive rest, and the slack counts a rest of up to 0.00001 s as
        // finished instead of showing the effect for another frame.
        if (effect->Duration > kTimeSlack) continue;
        // A copy, since ReleaseEffect takes a reference and the erase on the next line would pull
        // the list's own element from under it.
        Kinet::Ref<ParticleEffect> ref = _timelyEffects[i];
        _timelyEffects.erase(_timelyEffects.begin() + static_cast<std::ptrdiff_t>(i));
        ReleaseEffect(ref);
    }
}

// ---- coins ----

std::pair<float, float> EffectManager::PlayCoinEffect(Kinet::RectTransform* parent, const glm::vec2& startScreenPoint,
                                                      const glm::vec2& endScreenPoint) {
    // Without a parent nothing flies, but earlier coins are stopped and the usual times are still
    // returned, so a caller that schedules by them carries on.
    if (!Kinet::IsAlive(parent)) {
        StopCoinEffect();
        const ::EffectProfile& p = *_profile;
        const float first = p.CoinExplodeTime + p.CoinExplodeStayTime + p.CoinFlyTime;
        return {first, first + 0.1f};
    }
    // The camera of the parent's canvas (the interface camera); none on an overlay canvas.
    const Kinet::Camera* camera = nullptr;
    if (auto* canvas = parent->GetComponentInParent<Kinet::Canvas>(true)) camera = canvas->rootCanvas()->EventCamera();
    glm::vec2 start(0.0f), end(0.0f);
    // Both points are converted into the parent's own coordinates, because FlyCoins places and
    // moves the coins by local position.
    Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*parent, startScreenPoint, camera, start);
    Kinet::RectTransformUtility::ScreenPointToLocalPointInRectangle(*parent, endScreenPoint, camera, end);
    return FlyCoins(parent->transform(), {start, 0.0f}, {end, 0.0f});
}

std::pair<float, float> EffectManager::FlyCoins(Kinet::Transform* parent, const glm::vec3& startPoint,
                                                const glm::vec3& endPoint) {
    // The earlier flight ends first. Its OnKill handlers release its coins, so the loop below can
    // take them from the pool again.
    StopCoinEffect();
    const ::EffectProfile& p = *_profile;
    const float E = p.CoinExplodeTime, S = p.CoinExplodeStayTime, F = p.CoinFlyTime;
    const float d = p.CoinDelayTime, g = p.CoinGroupDelayTime;
    const float first = E + S + F;
    const int N = p.FlyCoinCount;
    if (N < 1 || !Kinet::IsAlive(parent)) return {first, first + 0.1f};
    const glm::vec3 start(startPoint.x, startPoint.y, 0.0f);
    const glm::vec3 end(endPoint.x, endPoint.y, 0.0f);

    Kinet::Ref<EffectManager> self(this);
    Kinet::Ref<Kinet::Transform> parentRef(parent);
    std::vector<Kinet::Ref<ParticleEffect>> coins(static_cast<std::size_t>(N));
    std::vector<Kinet::SequencePtr> sequences(static_cast<std::size_t>(N));
    // Each coin gets its own sequence: out to a point on a ring, then a pause. The flight to the
    // end point is appended further down, once the groups are drawn.
    for (int i = 0; i < N; ++i) {
        const float r = Kinet::Random::Range(50.0f, p.CoinExplodeRange);
        ParticleEffect* coin = TakeCoin(0);
        // A coin that cannot be made leaves an empty slot in both vectors. The grouping below
        // still counts the slot but skips it, so the timing of the others stays the same.
        if (coin == nullptr) continue;
        coin->SetParent(parent);
        coin->SetLocalPosition(start.x, start.y, 0.0f);
        coin->SetActive(true);
        // Coins are spread evenly around the circle, and the angle is turned into radians. With N
        // = 8, coin 2 sits at 360 / 8 * 2 = 90 degrees. The radius is random for each coin, so the
        // ring looks uneven.
        const float a = 360.0f / static_cast<float>(N) * static_cast<float>(i) * kPi / 180.0f;
        auto sequence = Kinet::Tweens::NewSequence();
        sequence->Append(Kinet::DOLocalMove(*coin->EffectTrans(), start + glm::vec3(std::cos(a), std::sin(a), 0.0f) * r, E));
        sequence->AppendInterval(S);
        coins[static_cast<std::size_t>(i)] = Kinet::Ref<ParticleEffect>(coin);
        sequences[static_cast<std::size_t>(i)] = sequence;
    }

    std::vector<int> order(static_cast<std::size_t>(N));
    std::iota(order.begin(), order.end(), 0);
    int remaining = N;
    int groups = 0;
    int lastGroupSize = 0;
    for (int b = 0; remaining > 0; ++b) {
        // The upper bound of the integer Range is exclusive, as its use as an index below shows,
        // so a group has 2 to 4 coins. The last group takes what is left, which may be a single
        // coin.
        const int n = std::min(Kinet::Random::Range(2, 5), remaining);
        for (int k = 0; k < n; ++k) {
            // Draws without repeats: the picked entry is swapped to the end of the undrawn part,
            // which then shrinks by one. Each coin therefore lands in exactly one group.
            const int pick = Kinet::Random::Range(0, remaining);
            const int coinIndex = order[static_cast<std::size_t>(pick)];
            std::swap(order[static_cast<std::size_t>(pick)], order[static_cast<std::size_t>(remaining - 1)]);
            --remaining;
            const auto& sequence = sequences[static_cast<std::size_t>(coinIndex)];
            ParticleEffect* coin = coins[static_cast<std::size_t>(coinIndex)].Get();
            if (!sequence || coin == nullptr) continue;
            const int counter = n - k;
            // Group b waits d * b, and inside a group the coin drawn last leaves first. With d =
            // 0.2, g = 0.05, b = 1 and n = 3, the extra waits are 0.3, 0.25 and 0.2 s for k = 0, 1
            // and 2.
            sequence->AppendInterval(d * static_cast<float>(b) + g * static_cast<float>(n - k - 1));
            sequence->Append(Kinet::DOLocalPath(*coin->EffectTrans(), {end}, F, 10)->SetEase(p.CoinFlyVelocity).shared_from_this());
            Kinet::Ref<ParticleEffect> coinRef = coins[static_cast<std::size_t>(coinIndex)];
            // Counter 1 is the coin with the shortest wait in its group, so the arrival burst
            // appears once per group, as its first coin lands. The handler holds weak handles and
            // checks them, since manager or parent may be gone by then.
            if (counter == 1) {
                sequence->OnComplete([self, parentRef, end] {
                    EffectManager* manager = self.Get();
                    Kinet::Transform* under = parentRef.Get();
                    if (manager == nullptr || under == nullptr) return;
                    if (ParticleEffect* burst = manager->TakeCoin(1)) {
                        burst->SetParent(under);
                        burst->SetLocalPosition(end.x, end.y, 0.0f);
                        manager->AddTimed(burst, kCoinBurstTime);
                        burst->SetActive(true);
                    }
                });
            }
            // The coin is released from OnKill and not from OnComplete, so that a flight cut short
            // by StopCoinEffect gives its coins back too.
            sequence->OnKill([self, coinRef] {
                if (EffectManager* manager = self.Get()) manager->ReleaseEffect(coinRef);
            });
        }
        groups = b + 1;
        lastGroupSize = n;
    }

    if (ParticleEffect* burst = TakeCoin(2)) {
        burst->SetParent(parent);
        burst->SetLocalPosition(start.x, start.y, 0.0f);
        AddTimed(burst, kCoinBurstTime);
        burst->SetActive(true);
    }
    for (auto& sequence : sequences) {
        if (sequence) _flyCoinAnims.push_back(std::move(sequence));
    }
    // The first time is the arrival of a coin with no extra wait; the second is that of the last
    // group's slowest coin plus 0.1 s. With E = 0.3, S = 0.2, F = 0.5, g = 0.05, d = 0.1 and three
    // groups, the last of two coins, they are 1.0 and 1.0 + 0.05 + 0.2 + 0.1 = 1.35.
    const float last = F + E + S + g * static_cast<float>(lastGroupSize - 1) + d * static_cast<float>(groups - 1) + 0.1f;
    return {first, last};
}

void EffectManager::StopCoinEffect() {
    // The list is moved out before anything is killed, because killing runs handlers that call
    // back into this manager; they must not meet a list that is being walked.
    auto running = std::move(_flyCoinAnims);
    _flyCoinAnims.clear();
    for (auto& sequence : running) {
        if (sequence && sequence->IsActive()) sequence->Kill(false);
    }
}

std::size_t EffectManager::FlyingCoinSequences() const {
    // Finished sequences stay in the list until StopCoinEffect empties it, so the active ones have
    // to be counted rather than the size taken.
    return static_cast<std::size_t>(std::count_if(_flyCoinAnims.begin(), _flyCoinAnims.end(),
                                                  [](const Kinet::SequencePtr& s) { return s && s->IsActive(); }));
}

// ---- rocket and build effect ----

void EffectManager::PlayRocketEffect(const glm::vec3& start, const glm::vec3& end, float delay,
                                     std::function<void()> onHit, std::function<void()> onEnd) {
    ParticleEffect* rocket = TakeRocket(0);
    if (rocket == nullptr) return;
    rocket->SetParent(nullptr);
    rocket->SetPosition(start.x, start.y, start.z);
    // With start equal to end there is no direction to normalise, so the rotation is left alone.
    // For a nearly vertical flight the up vector changes from Y to Z, because an up vector
    // parallel to the view direction does not fix the roll.
    if (end != start) rocket->EffectTrans()->LookAt(end, std::abs(glm::normalize(end - start).y) > 0.999f
                                                            ? glm::vec3(0.0f, 0.0f, 1.0f)
                                                            : glm::vec3(0.0f, 1.0f, 0.0f));
    rocket->SetActive(true);

    const ::EffectProfile& p = *_profile;
    const glm::vec3 offset = end - start;
    // The squared distance, as the tuning curve was made for.
    const float D = glm::dot(offset, offset);
    const float v = p.RocketVelocityCurve.Evaluate(D);
    // For an offset of (3, 4, 0), D is 25, and a curve value of 50 gives 0.5 s. The lower bound of
    // 0.1 keeps a zero or negative curve value from producing an endless or negative time.
    const float flyTime = D / std::max(v, 0.1f);

    Kinet::Ref<EffectManager> self(this);
    Kinet::Ref<ParticleEffect> rocketRef(rocket);
    auto sequence = Kinet::Tweens::NewSequence();
    if (delay > 0.0f) sequence->AppendInterval(delay);
    sequence->Append(Kinet::DOMove(*rocket->EffectTrans(), end, flyTime)->SetEase(p.RocketFlyVelocity).shared_from_this());
    // The rocket is released before the explosion is taken, so the two swap at the target in the
    // same callback. onHit stands outside the manager check and runs even if the manager is gone,
    // since game flow may wait on it.
    sequence->AppendCallback([self, rocketRef, end, onHit = std::move(onHit)] {
        if (EffectManager* manager = self.Get()) {
            manager->ReleaseEffect(rocketRef);
            if (ParticleEffect* explosion = manager->TakeRocket(1)) {
                explosion->SetParent(nullptr);
                explosion->SetPosition(end.x, end.y, end.z);
                manager->AddTimed(explosion, kRocketExplosionTime);
                explosion->SetActive(true);
            }
        }
        if (onHit) onHit();
    });
    sequence->AppendInterval(kRocketAfterTime);
    sequence->AppendCallback([onEnd = std::move(onEnd)] {
        if (onEnd) onEnd();
    });
}

void EffectManager::PlayBuildEffect(const glm::vec3& position, const glm::vec3& scale) {
    const Kinet::Template& templ = _profile->BuildObject;
    if (!templ.IsSet()) return;
    Kinet::GameObject* made = Kinet::Object::Instantiate(templ, nullptr);
    if (made == nullptr) return;
    auto* effect = made->AddComponent<ParticleEffect>();
    effect->ID = 0;
    effect->EffectObj = made;
    // Unknown has no pool, so when the timer runs out ReleaseEffect destroys the object. With no
    // parent, the local position and scale set below are also the world ones.
    effect->Type = static_cast<int>(EffectType::Unknown);
    effect->SetLocalPosition(position.x, position.y, position.z);
    effect->SetLocalScale(scale.x, scale.y, scale.z);
    AddTimed(effect, kBuildEffectTime);
    effect->SetActive(true);
}

// ---- clearing ----

void EffectManager::ClearEffectPool(EffectPool& pool) {
    // Only idle effects are in a pool. Those in use are untouched by a clear and join the emptied
    // pool when they are released.
    for (auto& ref : pool) {
        if (ParticleEffect* effect = ref.Get()) Kinet::Object::Destroy(effect->EffectObj ? effect->EffectObj : effect->gameObject());
    }
    pool.clear();
}

void EffectManager::ClearComboEffect() {
    ClearEffectPool(_clickPool.effects);
    ClearEffectPool(_trailPool.effects);
    ClearEffectPool(_comboScreenPool.effects);
}

void EffectManager::ClearCoinEffect() { ClearEffectPool(_coinPool.effects); }

void EffectManager::ClearRocketEffect() { ClearEffectPool(_rocketPool.effects); }

void EffectManager::ClearAllEffects() {
    ClearComboEffect();
    ClearRocketEffect();
    ClearCoinEffect();
}

std::size_t EffectManager::IdleCount(EffectType type) const {
    // The cast only allows PoolOf to be shared with the non-const callers; nothing is changed
    // through the pointer. Dead entries can sit in a pool until the next Take or release, so
    // usable ones are counted.
    const Pool* pool = const_cast<EffectManager*>(this)->PoolOf(static_cast<int>(type));
    if (pool == nullptr) return 0;
    return static_cast<std::size_t>(std::count_if(pool->effects.begin(), pool->effects.end(),
                                                  [](const Kinet::Ref<ParticleEffect>& e) { return Usable(e.Get()); }));
}
