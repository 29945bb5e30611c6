#pragma once
// The tuning asset of the game's effects: combo stages and their effects, the tile fly-out, the
// coin and rocket flights, the opening animation, the input and the board rotation. The values
// come from a data asset ("Effects/EffectProfile.json"); the effect templates from the
// "EffectManager" asset. Construction defaults apply where the asset sets nothing.
#include <string>
#include <vector>

#include "kinet/animation_curve.h"
#include "kinet/ease.h"
#include "kinet/renderer.h"
#include "kinet/serialized.h"

// The effect templates by kind and stage, and the combo font's widgets.
struct EffectTemplates {
    std::vector<Kinet::Template> TrailEffects;
    std::vector<Kinet::Template> ClickEffects;
    std::vector<Kinet::Template> ComboScreenEffects;
    std::vector<Kinet::Template> ComboFontEffects;
    std::vector<Kinet::SpritePtr> FontSprites;
    Kinet::Template FlyCoinEffect1;
    Kinet::Template FlyCoinEffect2;
    Kinet::Template FlyCoin;
    Kinet::Template RocketEffect;
    Kinet::Template Rocket;
    Kinet::Template BuildObject;

    // Takes each of `other`'s templates where this one has none.
    void FillFrom(const EffectTemplates& other);

    // Registers the template fields of T, whose templates `of` gives.
    template <typename T, typename Of>
    static void RegisterFields(Kinet::Serialized<T>& type, Of of) {
        auto add = [&type, of]<typename V>(const char* name, V EffectTemplates::*member) {
            type.template Property<V>(
                name, [of, member](const T& o) { return of(const_cast<T&>(o)).*member; },
                [of, member](T& o, V v) { of(o).*member = std::move(v); });
        };
        add("TrailEffects", &EffectTemplates::TrailEffects);
        add("ClickEffects", &EffectTemplates::ClickEffects);
        add("ComboScreenEffects", &EffectTemplates::ComboScreenEffects);
        // The combo counters are interface objects whose types register above this layer:
        // they are named by prefab address here and loaded when the level display makes them.
        type.template Property<std::vector<std::string>>(
            "ComboFontEffects",
            [of](const T& o) {
                std::vector<std::string> addresses;
                for (const auto& t : of(const_cast<T&>(o)).ComboFontEffects) addresses.push_back(t.address);
                return addresses;
            },
            [of](T& o, std::vector<std::string> addresses) {
                auto& list = of(o).ComboFontEffects;
                list.clear();
                for (auto& address : addresses) {
                    Kinet::Template t;
                    t.address = std::move(address);
                    list.push_back(std::move(t));
                }
            });
        add("FontSprites", &EffectTemplates::FontSprites);
        add("FlyCoinEffect1", &EffectTemplates::FlyCoinEffect1);
        add("FlyCoinEffect2", &EffectTemplates::FlyCoinEffect2);
        add("FlyCoin", &EffectTemplates::FlyCoin);
        add("RocketEffect", &EffectTemplates::RocketEffect);
        add("Rocket", &EffectTemplates::Rocket);
        add("BuildObject", &EffectTemplates::BuildObject);
    }
};

class EffectProfile : public EffectTemplates {
public:
    std::vector<int> ComboShift;
    int ShiftInterval = 10;
    std::vector<std::string> ComboSound;
    bool PlayScreenEffectEveryTime = true;
    bool PlayFontEffectEveryTime = true;
    std::vector<Kinet::Ease> TileDieoutVelocity;
    std::vector<float> TileDieoutTime;

    int FlyCoinCount = 20;
    float CoinExplodeTime = 0.05f;
    float CoinExplodeStayTime = 0.05f;
    float CoinExplodeRange = 200.0f;
    float CoinFlyTime = 0.5f;
    float CoinDelayTime = 0.05f;
    float CoinGroupDelayTime = 0.01f;
    Kinet::Ease CoinFlyVelocity = Kinet::Ease::InOutCirc;
    float UIStayAfterCoin = 0.5f;

    float RocketDelyFlyTime = 0.1f;
    float RocketDistanceRate = 0.1f;
    Kinet::Ease RocketFlyVelocity = Kinet::Ease::Linear;
    Kinet::AnimationCurve RocketVelocityCurve;
    float RocketFlyDistance = 0.0f;

    float EntryEffectRadiationRange = 5.0f;
    float EntryEffectRadiationFloatingRange = 2.0f;
    Kinet::AnimationCurve EntryEffectTileSpeedCurve;
    int EntryEffectFloor = 0;
    Kinet::Ease EntryEffectTileVelocity = Kinet::Ease::InOutCirc;
    Kinet::Ease EntryEffectTileRotationVelocity = Kinet::Ease::InOutCirc;

    float TouchDragThreshold = 6.0f;
    float RotationDampTime = 0.07f;
    float RotationStopDampTime = 1.0f;
    float ScaleSpeed = 5.0f;
    float ScaleCenterShift = 5.0f;

    // List lengths the asset may not exceed.
    static constexpr std::size_t kComboShiftCapacity = 5;
    static constexpr std::size_t kComboSoundCapacity = 6;
    static constexpr std::size_t kEffectListCapacity = 6;
    static constexpr std::size_t kComboFontCapacity = 5;
    static constexpr std::size_t kFontSpriteCapacity = 10;

    // Registers the data asset type "EffectProfile" (once).
    static void RegisterType();

    // Why this profile cannot drive the effects as meant (one line each): a list over its
    // capacity, thresholds out of order, an empty click or die-out list, fewer than one coin.
    // Without templates: only what the values asset holds. Empty when it is sound.
    std::vector<std::string> Problems(bool withTemplates = true) const;
};
