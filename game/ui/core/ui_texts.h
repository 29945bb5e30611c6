#pragma once
// The one way windows read texts by id: a missing id gives "" and one error line, never a
// throw. Pictures likewise: a failed load gives no picture and an error line.
#include <string>

#include "kinet/texture.h"

class UITexts {
public:
    static std::string Get(int id);
    // The sprite at `address`; null with an error line when it cannot be loaded.
    static Kinet::SpritePtr LoadSprite(const std::string& address);
};
