#pragma once
// kinetview ADDRESS: a bare scene with a camera that frames the asset: a prefab is
// instantiated, a material is shown on a cube, a picture as a sprite.
#include <ostream>
#include <string>

namespace Kinetview {

struct ViewOptions {
    std::string address;
    bool headless = false;
    int frames = -1;       // -1: until the window closes (headless: 1)
    double dt = 0.0;       // 0: the real clock (headless: 1/60)
    std::string script;
    std::string screenshot;
};

// Exit status: 0 shown, 1 a script check failed or the screenshot could not be written,
// 2 a bad script or an asset that does not load, 3 no window or no GL context.
int RunView(const ViewOptions& options, std::ostream& err);

}  // namespace Kinetview
