#pragma once
// Feeds an effect's material the seconds since the effect was shown ("_PastTime"), for shaders
// that animate by time.
#include <string>

#include "kinet/material.h"
#include "kinet/objects.h"

namespace Orbeline {

class C4VFXShaderHelper : public Kinet::Component {
public:
    static constexpr const char* c_Prop_PastTime = "_PastTime";

    // The material to drive; when unset, the material of the renderer on the same object.
    Kinet::MaterialPtr m_Mat;
    float m_StartTime = 0.0f;

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
};

}  // namespace Orbeline
