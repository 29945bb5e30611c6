#pragma once
// The libraries behind a FontFace, for the layout and the atlas only.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include "kinet/font.h"

namespace Kinet {

struct FontFace::Native {
    FT_Face ft = nullptr;
    hb_face_t* hbFace = nullptr;
    hb_font_t* hbFont = nullptr;  // scaled to units per em: positions come out in font units
    int ftPixelSize = 0;           // the size FT_Set_Pixel_Sizes last set
};

// The process's FreeType library (main thread only, as the faces are).
FT_Library FreeTypeLibrary();

}  // namespace Kinet
