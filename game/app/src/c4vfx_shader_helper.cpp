#include "game/app/c4vfx_shader_helper.h"

#include "kinet/renderer.h"
#include "kinet/time.h"

namespace Orbeline {

void C4VFXShaderHelper::Awake() {
    if (m_Mat) return;
    if (auto* renderer = GetComponent<Kinet::Renderer>()) m_Mat = renderer->GetMaterial();
}

// Counted from each showing, not only the first: pooled effects are shown many times, and a
// time-driven shader would otherwise show a reused effect as long over.
void C4VFXShaderHelper::OnEnable() {
    if (m_Mat) m_StartTime = Kinet::Time::timeSinceLevelLoad();
}

void C4VFXShaderHelper::Update() {
    if (m_Mat) m_Mat->SetFloat(c_Prop_PastTime, Kinet::Time::timeSinceLevelLoad() - m_StartTime);
}

}  // namespace Orbeline
