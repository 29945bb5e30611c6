#include "draw_list.h"

namespace Kinet::render {

void CollectParticles(const Camera&, DrawList&) {}

}  // namespace Kinet::render
