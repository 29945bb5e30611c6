#pragma once
// Canvases: the roots of widget hierarchies. A root canvas covers the screen: as an overlay
// (world units are screen pixels, drawn above every camera) or in front of a camera at its
// plane distance. Its rect is the screen divided by the scale factor, which a CanvasScaler on
// the same object computes. A nested canvas draws with its parent unless it overrides the
// sorting, then by its own sorting order (higher on top). Canvas::ForceUpdateCanvases brings
// every canvas up to date: sizes, dirty layouts, draw and hit order. It runs before the event
// system's raycasts and before drawing.
#include <memory>
#include <vector>

#include "kinet/camera.h"
#include "kinet/rect_transform.h"

namespace Kinet {

struct Canvas2D;

enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

class Canvas final : public Component {
public:
    RenderMode renderMode() const { return renderMode_; }
    void SetRenderMode(RenderMode mode) { renderMode_ = mode; }
    // The camera of a ScreenSpaceCamera canvas (the UI camera); without one it acts as an overlay.
    Camera* worldCamera() const { return worldCamera_.Get(); }
    void SetWorldCamera(Camera* camera) { worldCamera_ = Ref<Camera>(camera); }
    float planeDistance() const { return planeDistance_; }
    void SetPlaneDistance(float distance) { planeDistance_ = distance; }
    bool overrideSorting() const { return overrideSorting_; }
    void SetOverrideSorting(bool value) { overrideSorting_ = value; }
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int order) { sortingOrder_ = order; }
    // Set by a CanvasScaler on the object when there is one.
    float scaleFactor() const { return scaleFactor_; }
    void SetScaleFactor(float factor) { scaleFactor_ = factor > 0.0f ? factor : 1.0f; }
    float referencePixelsPerUnit() const { return referencePixelsPerUnit_; }
    void SetReferencePixelsPerUnit(float value) { referencePixelsPerUnit_ = value; }

    // No enabled canvas above it.
    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The order it draws and is hit in: its own when root or overriding, else its parent's.
    int EffectiveSortingOrder() const;
    // Overlay and camera-less canvases: none; else the world camera.
    Camera* EventCamera() const;
    bool IsOverlay() const;

    // Enabled canvases on active objects, in enable order.
    static const std::vector<Canvas*>& AllCanvases();
    // Sizes every root canvas, rebuilds dirty layouts and refreshes draw and hit order.
    static void ForceUpdateCanvases();

    // What the renderer draws of this canvas (empty for a nested one drawn with its parent).
    const std::shared_ptr<Canvas2D>& Drawing() const { return drawing_; }

protected:
    void OnEnable() override;
    void OnDisable() override;

private:
    friend struct CanvasAccess;
    std::shared_ptr<Canvas2D> drawing_;
    RenderMode renderMode_ = RenderMode::ScreenSpaceOverlay;
    Ref<Camera> worldCamera_;
    float planeDistance_ = 100.0f;
    bool overrideSorting_ = false;
    int sortingOrder_ = 0;
    float scaleFactor_ = 1.0f;
    float referencePixelsPerUnit_ = 100.0f;
};

// Sets its canvas's scale factor from the screen size.
class CanvasScaler final : public Component {
public:
    enum class ScaleMode { ConstantPixelSize = 0, ScaleWithScreenSize = 1 };
    enum class ScreenMatchMode { MatchWidthOrHeight = 0, Expand = 1, Shrink = 2 };

    ScaleMode uiScaleMode = ScaleMode::ConstantPixelSize;
    glm::vec2 referenceResolution{800.0f, 600.0f};
    ScreenMatchMode screenMatchMode = ScreenMatchMode::MatchWidthOrHeight;
    // 0 matches width, 1 height, between them a blend of the two in log space.
    float matchWidthOrHeight = 0.0f;
    float scaleFactor = 1.0f;  // ConstantPixelSize
    float referencePixelsPerUnit = 100.0f;

    // 2^lerp(log2(W / refW), log2(H / refH), match) when scaling with the screen size.
    float ComputeScaleFactor(int screenWidth, int screenHeight) const;
};

// Alpha, interactivity and hit-testing for everything below it.
class CanvasGroup final : public Component {
public:
    float alpha = 1.0f;
    bool interactable = true;
    bool blocksRaycasts = true;
    bool ignoreParentGroups = false;
};

}  // namespace Kinet
