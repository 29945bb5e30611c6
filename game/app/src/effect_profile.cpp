/*
 * Registers the effect settings under their serialized names, fills missing templates from a
 * second set and lists what is wrong with the values. EffectManager::BuildProfile uses the last
 * two in that order on its own copy: FillFrom first, then Problems, so that a template supplied by
 * the manager is not reported as missing. Problems changes nothing and only returns text, which
 * leaves it to the caller to log the messages or ignore them.
 */
#include "game/app/effect_profile.h"

#include <string>
#include <type_traits>

namespace {

// A list exactly at its capacity passes. With a capacity of 10, a list of 11 is reported but not
// cut.
void Capacity(std::vector<std::string>& problems, const char* field, std::size_t size, std::size_t capacity) {
    if (size > capacity)
        problems.push_back(std::string(field) + " holds " + std::to_string(size) + " entries; at most " +
                           std::to_string(capacity));
}

}  // namespace

void EffectProfile::RegisterType() {
    static const bool registered = [] {
        using P = EffectProfile;
        Kinet::Serialized<P> type("EffectProfile");
        // The strings are registered separately from the members, so renaming a member does not
        // rename its field. Odd spellings such as RocketDelyFlyTime are part of the stored name
        // and have to stay in step with the data.
        type            .Field("ComboShift", &P::ComboShift)
            .Field("ShiftInterval", &P::ShiftInterval)
            .Field("ComboSound", &P::ComboSound)
            .Field("PlayScreenEffectEveryTime", &P::PlayScreenEffectEveryTime)
            .Field("PlayFontEffectEveryTime", &P::PlayFontEffectEveryTime)
            .Field("TileDieoutVelocity", &P::TileDieoutVelocity)
            .Field("TileDieoutTime", &P::TileDieoutTime)
            .Field("FlyCoinCount", &P::FlyCoinCount)
            .Field("CoinExplodeTime", &P::CoinExplodeTime)
            .Field("CoinExplodeStayTime", &P::CoinExplodeStayTime)
            .Field("CoinExplodeRange", &P::CoinExplodeRange)
            .Field("CoinFlyTime", &P::CoinFlyTime)
            .Field("CoinDelayTime", &P::CoinDelayTime)
            .Field("CoinGroupDelayTime", &P::CoinGroupDelayTime)
            .Field("CoinFlyVelocity", &P::CoinFlyVelocity)
            .Field("UIStayAfterCoin", &P::UIStayAfterCoin)
            .Field("RocketDelyFlyTime", &P::RocketDelyFlyTime)
            .Field("RocketDistanceRate", &P::RocketDistanceRate)
            .Field("RocketFlyVelocity", &P::RocketFlyVelocity)
            .Field("RocketVelocityCurve", &P::RocketVelocityCurve)
            .Field("RocketFlyDistance", &P::RocketFlyDistance)
            .Field("EntryEffectRadiationRange", &P::EntryEffectRadiationRange)
            .Field("EntryEffectRadiationFloatingRange", &P::EntryEffectRadiationFloatingRange)
            .Field("EntryEffectTileSpeedCurve", &P::EntryEffectTileSpeedCurve)
            .Field("EntryEffectFloor", &P::EntryEffectFloor)
            .Field("EntryEffectTileVelocity", &P::EntryEffectTileVelocity)
            .Field("EntryEffectTileRotationVelocity", &P::EntryEffectTileRotationVelocity)
            .Field("TouchDragThreshold", &P::TouchDragThreshold)
            .Field("RotationDampTime", &P::RotationDampTime)
            .Field("RotationStopDampTime", &P::RotationStopDampTime)
            .Field("ScaleSpeed", &P::ScaleSpeed)
            .Field("ScaleCenterShift", &P::ScaleCenterShift);
        // EffectProfile is itself an EffectTemplates, so the accessor returns the same object seen
        // as its base, and the template fields sit beside the ones above.
        EffectTemplates::RegisterFields(type, [](P& p) -> EffectTemplates& { return p; });
        return true;
    }();
    (void)registered;
}

void EffectTemplates::FillFrom(const EffectTemplates& other) {
    auto fill = [](auto& into, const auto& from) {
        // A single template counts as missing when it is not set, a list when it is empty. Lists
        // are taken whole: a profile with two click effects keeps just those two, even if the
        // other set has five.
        if constexpr (std::is_same_v<std::decay_t<decltype(into)>, Kinet::Template>) {
            if (!into.IsSet()) into = from;
        } else {
            if (into.empty()) into = from;
        }
    };
    fill(TrailEffects, other.TrailEffects);
    fill(ClickEffects, other.ClickEffects);
    fill(ComboScreenEffects, other.ComboScreenEffects);
    fill(ComboFontEffects, other.ComboFontEffects);
    fill(FontSprites, other.FontSprites);
    fill(FlyCoinEffect1, other.FlyCoinEffect1);
    fill(FlyCoinEffect2, other.FlyCoinEffect2);
    fill(FlyCoin, other.FlyCoin);
    fill(RocketEffect, other.RocketEffect);
    fill(Rocket, other.Rocket);
    fill(BuildObject, other.BuildObject);
}

// Collects as many problems as it finds instead of stopping at the first, so one log line can show
// them all. An empty result means the checks passed.
std::vector<std::string> EffectProfile::Problems(bool withTemplates) const {
    std::vector<std::string> problems;
    Capacity(problems, "ComboShift", ComboShift.size(), kComboShiftCapacity);
    Capacity(problems, "ComboSound", ComboSound.size(), kComboSoundCapacity);
    Capacity(problems, "TrailEffects", TrailEffects.size(), kEffectListCapacity);
    Capacity(problems, "ClickEffects", ClickEffects.size(), kEffectListCapacity);
    Capacity(problems, "ComboScreenEffects", ComboScreenEffects.size(), kEffectListCapacity);
    Capacity(problems, "ComboFontEffects", ComboFontEffects.size(), kComboFontCapacity);
    Capacity(problems, "FontSprites", FontSprites.size(), kFontSpriteCapacity);
    for (std::size_t i = 1; i < ComboShift.size(); ++i) {
        // Equal neighbours count as an error too, because the earlier of the two stages could not
        // be reached: {5, 10, 10, 20} is reported at entry 2. The check stops there, as one
        // message is enough to point at the list.
        if (ComboShift[i] <= ComboShift[i - 1]) {
            problems.push_back("ComboShift is not ascending at entry " + std::to_string(i));
            break;
        }
    }
    // Passing false for withTemplates allows a check of the plain values before the templates have
    // been filled in.
    if (withTemplates && ClickEffects.empty()) problems.push_back("ClickEffects is empty: taps show no click effect");
    // This message and the next name the fallbacks in EffectManager's two tile getters; a change
    // there must be repeated here.
    if (TileDieoutVelocity.empty()) problems.push_back("TileDieoutVelocity is empty: tiles fly out Linear");
    if (TileDieoutTime.empty()) problems.push_back("TileDieoutTime is empty: tiles fly out in 0 s");
    // FlyCoins leaves before making any coin or burst when the count is below 1.
    if (FlyCoinCount < 1) problems.push_back("FlyCoinCount is " + std::to_string(FlyCoinCount) + ": no coin flies");
    return problems;
}
