#pragma once
// What the canvas update leaves for hits and drawing: every graphic under a canvas in draw
// order, with its masks, group state and transforms taken once per update.
#include <glm/glm.hpp>
#include <vector>

#include "kinet/application.h"

namespace Kinet {
class Canvas;
class Component;
class Graphic;
class RectMask2D;
class RectTransform;
}  // namespace Kinet

namespace Kinet::detail {

struct UiMask {
    RectMask2D* mask = nullptr;
    glm::mat4 localToWorld{1.0f};
    glm::mat4 worldToLocal{1.0f};
    Rect rect;
    int parent = -1;
};

struct UiEntry {
    Graphic* graphic = nullptr;      // a widget, or
    Component* renderer = nullptr;   // a sprite renderer or particle system drawn in order
    glm::mat4 localToWorld{1.0f};
    glm::mat4 worldToLocal{1.0f};
    Rect rect;
    int mask = -1;                   // the innermost RectMask2D above, index into masks
    bool blocked = false;            // under a CanvasGroup that does not block raycasts
    float groupAlpha = 1.0f;
    int depth = 0;                   // draw order within its drawing canvas
    int sortingOrder = 0;
    Canvas* drawCanvas = nullptr;    // the root or overriding canvas it draws with
    Canvas* raycastCanvas = nullptr; // the nearest canvas with a GraphicRaycaster
};

struct UiFrame {
    std::vector<UiEntry> entries;
    std::vector<UiMask> masks;
    // Drawing canvases in walk order (roots and overriding nested ones).
    std::vector<Canvas*> drawCanvases;
};

UiFrame& Frame();
// Refills the drawing canvases' batches from the frame (the renderer's canvas hook).
void FillBatches();
// The renderer-side canvases: one per drawing canvas, registered while it is enabled.
void AttachDrawing(Canvas& canvas);
void DetachDrawing(Canvas& canvas);
// A rect's size changed: the layout it belongs to needs a rebuild.
void UiRectChanged(RectTransform& rect);
// Whether the point lies inside the mask and every mask around it.
bool InsideMasks(const UiFrame& frame, int mask, const glm::vec3& origin, const glm::vec3& direction);
// The canvas walk asks each layout group whether its children changed.
bool LayoutRebuilding();

}  // namespace Kinet::detail
