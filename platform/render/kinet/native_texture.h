#pragma once
// For GUI toolkits that draw with their own GL code inside the renderer's GUI hook.
#include "kinet/material.h"

namespace Kinet {

// The GL texture name of `texture`, uploaded on first use; inside a GUI hook only (0 elsewhere
// or without a texture).
unsigned int NativeTextureName(const TexturePtr& texture);

}  // namespace Kinet
