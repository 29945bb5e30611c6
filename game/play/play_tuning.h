#pragma once
// The effect profile the gesture classes tune themselves from: the effect manager's asset, else
// the one kept from before, else the built-in defaults (tests and tools without effects).
#include <memory>

#include "game/app/effect_manager.h"

inline std::shared_ptr<EffectProfile> CurrentEffectProfile(const std::shared_ptr<EffectProfile>& kept) {
    EffectManager* effects = EffectManager::Instance();
    if (effects && effects->EffectProfile) return effects->EffectProfile;
    return kept ? kept : std::make_shared<EffectProfile>();
}
