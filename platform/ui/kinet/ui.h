#pragma once
// The widget UI: rect layout, canvases, graphics, layout, the event system and widgets.
#include "kinet/canvas.h"
#include "kinet/event_system.h"
#include "kinet/graphic.h"
#include "kinet/layout.h"
#include "kinet/rect_transform.h"
#include "kinet/scroll_rect.h"
#include "kinet/selectable.h"
#include "kinet/ui_tweens.h"

namespace Kinet {

// Registers the widget components for prefabs (RectTransform, Canvas, CanvasScaler,
// CanvasGroup, GraphicRaycaster, EventSystem, Image, RawImage, RectMask2D, Button, ScrollRect,
// the layout groups, LayoutElement, ContentSizeFitter) after the scene types. Idempotent.
void RegisterUiTypes();

}  // namespace Kinet
