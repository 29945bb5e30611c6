// The widget components as prefabs name them.
#include "kinet/serialized.h"
#include "kinet/ui.h"
#include "kinet/ui_text.h"

namespace Kinet {

// Builds the tables through which prefabs read and write widgets. Property goes through a getter
// and setter, Field straight to a public member, and Base names the type whose entries a widget
// shares. The strings are the names used in prefab data, so changing one breaks existing prefabs,
// while a C++ member can be renamed freely. Base types are registered ahead of the types that
// build on them.
void RegisterUiTypes() {
    static bool done = false;
    // Repeated calls return here, so code that needs the types, such as UiViewer::CreateStage, can
    // simply call this first.
    if (done) return;
    // Set before the work, not after: RegisterTextWidget at the end calls back into this function
    // and has to find it done.
    done = true;
    RegisterSceneTypes();

    // The anchored position comes last: the other setters keep it, so it lands where written.
    Serialized<RectTransform>()
        .Property<glm::vec2>("anchorMin", [](const RectTransform& r) { return r.anchorMin(); },
                             [](RectTransform& r, glm::vec2 v) { r.SetAnchorMin(v); })
        .Property<glm::vec2>("anchorMax", [](const RectTransform& r) { return r.anchorMax(); },
                             [](RectTransform& r, glm::vec2 v) { r.SetAnchorMax(v); })
        .Property<glm::vec2>("pivot", [](const RectTransform& r) { return r.pivot(); },
                             [](RectTransform& r, glm::vec2 v) { r.SetPivot(v); })
        .Property<glm::vec2>("sizeDelta", [](const RectTransform& r) { return r.sizeDelta(); },
                             [](RectTransform& r, glm::vec2 v) { r.SetSizeDelta(v); })
        .Property<glm::vec2>("anchoredPosition", [](const RectTransform& r) { return r.anchoredPosition(); },
                             [](RectTransform& r, glm::vec2 v) { r.SetAnchoredPosition(v); });

    // sortingOrder counts on a nested canvas only together with overrideSorting: with 999 and no
    // override, the nested canvas still draws in hierarchy order, under a later sibling. Prefabs
    // that set one usually need the other.
    Serialized<Canvas>()
        .Property<RenderMode>("renderMode", [](const Canvas& c) { return c.renderMode(); },
                              [](Canvas& c, RenderMode v) { c.SetRenderMode(v); })
        .Property<Camera*>("worldCamera", [](const Canvas& c) { return c.worldCamera(); },
                           [](Canvas& c, Camera* v) { c.SetWorldCamera(v); })
        .Property<float>("planeDistance", [](const Canvas& c) { return c.planeDistance(); },
                         [](Canvas& c, float v) { c.SetPlaneDistance(v); })
        .Property<bool>("overrideSorting", [](const Canvas& c) { return c.overrideSorting(); },
                        [](Canvas& c, bool v) { c.SetOverrideSorting(v); })
        .Property<int>("sortingOrder", [](const Canvas& c) { return c.sortingOrder(); },
                       [](Canvas& c, int v) { c.SetSortingOrder(v); });
    // Plain fields: loading writes the members directly, and no setter runs to announce the
    // change. Whatever uses them has to read the current values.
    Serialized<CanvasScaler>()
        .Field("uiScaleMode", &CanvasScaler::uiScaleMode)
        .Field("referenceResolution", &CanvasScaler::referenceResolution)
        .Field("screenMatchMode", &CanvasScaler::screenMatchMode)
        .Field("matchWidthOrHeight", &CanvasScaler::matchWidthOrHeight)
        .Field("scaleFactor", &CanvasScaler::scaleFactor)
        .Field("referencePixelsPerUnit", &CanvasScaler::referencePixelsPerUnit);
    // Also plain fields, which DOFade and the tests write directly as well. Nested groups multiply
    // their alpha, 0.5 inside 0.5 giving 0.25, unless the inner one sets ignoreParentGroups, which
    // also cuts it off from an outer group's interactable flag.
    Serialized<CanvasGroup>()
        .Field("alpha", &CanvasGroup::alpha)
        .Field("interactable", &CanvasGroup::interactable)
        .Field("blocksRaycasts", &CanvasGroup::blocksRaycasts)
        .Field("ignoreParentGroups", &CanvasGroup::ignoreParentGroups);
    // No properties, yet it must be registered for a prefab to name it as a component. Turning a
    // raycaster off is done by disabling the component.
    Serialized<GraphicRaycaster>();
    // The distance a pointer may wander before a press turns into a drag; a list that starts
    // dragging takes the click away from the button under the finger.
    Serialized<EventSystem>().Field("pixelDragThreshold", &EventSystem::pixelDragThreshold);

    // Holds what the graphics below share. The tint that a Selectable fades is left out on purpose
    // of the data: a prefab carries the graphic's own colour, and the tint is multiplied in when
    // drawing.
    Serialized<Graphic>()
        .Property<Color>("color", [](const Graphic& g) { return g.color(); }, [](Graphic& g, Color v) { g.SetColor(v); })
        .Field("raycastTarget", &Graphic::raycastTarget);
    // The sprite and the fill amount go through setters; the other entries are written straight
    // into the image.
    Serialized<Image>()
        .Base<Graphic>()
        .Property<SpritePtr>("sprite", [](const Image& i) { return i.sprite(); },
                             [](Image& i, SpritePtr v) { i.SetSprite(std::move(v)); })
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillCenter", &Image::fillCenter)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier)
        .Property<float>("fillAmount", [](const Image& i) { return i.fillAmount(); },
                         [](Image& i, float v) { i.SetFillAmount(v); });
    // The vector is x, y, width, height, so the last two numbers are a size and not a far corner:
    // (0.5, 0, 0.5, 1) covers x from 0.5 to 1.
    Serialized<RawImage>()
        .Base<Graphic>()
        .Field("texture", &RawImage::texture)
        .Property<glm::vec4>("uvRect", [](const RawImage& r) { return glm::vec4(r.uvRect.x, r.uvRect.y, r.uvRect.width, r.uvRect.height); },
                             [](RawImage& r, glm::vec4 v) { r.uvRect = Rect{v.x, v.y, v.z, v.w}; });
    // Has no settings: the clip area is the rect of the object it sits on.
    Serialized<RectMask2D>();

    // The flag here is the widget's own setting, while IsInteractable() also takes the canvas
    // groups above into account. The colours live in one nested struct in C++ but appear as
    // separate names in the data, so a prefab can override a single one. Their setters write the
    // struct and start no fade themselves.
    Serialized<Selectable>()
        .Property<bool>("interactable", [](const Selectable& s) { return s.interactable(); },
                        [](Selectable& s, bool v) { s.SetInteractable(v); })
        .Field("transition", &Selectable::transition)
        .Property<Graphic*>("targetGraphic", [](const Selectable& s) { return s.targetGraphic(); },
                            [](Selectable& s, Graphic* v) { s.SetTargetGraphic(v); })
        .Property<Color>("normalColor", [](const Selectable& s) { return s.colors.normalColor; },
                         [](Selectable& s, Color v) { s.colors.normalColor = v; })
        .Property<Color>("pressedColor", [](const Selectable& s) { return s.colors.pressedColor; },
                         [](Selectable& s, Color v) { s.colors.pressedColor = v; })
        .Property<Color>("disabledColor", [](const Selectable& s) { return s.colors.disabledColor; },
                         [](Selectable& s, Color v) { s.colors.disabledColor = v; })
        .Property<float>("colorMultiplier", [](const Selectable& s) { return s.colors.colorMultiplier; },
                         [](Selectable& s, float v) { s.colors.colorMultiplier = v; });
    // Only the event's persistent member is exchanged, so loading a prefab leaves the rest of
    // onClick as it is.
    Serialized<Button>()
        .Base<Selectable>()
        .Property<PersistentEvent>("onClick", [](const Button& b) { return b.onClick.persistent; },
                                   [](Button& b, PersistentEvent v) { b.onClick.persistent = std::move(v); });

    // Content and viewport are references to other objects and go through setters; the remaining
    // entries are plain settings. A viewport is not required: the tests scroll lists that set
    // content alone.
    Serialized<ScrollRect>()
        .Property<RectTransform*>("content", [](const ScrollRect& s) { return s.content(); },
                                  [](ScrollRect& s, RectTransform* v) { s.SetContent(v); })
        .Property<RectTransform*>("viewport", [](const ScrollRect& s) { return s.viewport(); },
                                  [](ScrollRect& s, RectTransform* v) { s.SetViewport(v); })
        .Field("horizontal", &ScrollRect::horizontal)
        .Field("vertical", &ScrollRect::vertical)
        .Field("movementType", &ScrollRect::movementType)
        .Field("elasticity", &ScrollRect::elasticity)
        .Field("inertia", &ScrollRect::inertia)
        .Field("decelerationRate", &ScrollRect::decelerationRate);

    // Every entry goes through a setter, so whatever the setter does on a change also happens when
    // a prefab loads. A new property should follow suit and not use Field.
    Serialized<LayoutElement>()
        .Property<bool>("ignoreLayout", [](const LayoutElement& e) { return e.ignoreLayout(); },
                        [](LayoutElement& e, bool v) { e.SetIgnoreLayout(v); })
        .Property<float>("minWidth", [](const LayoutElement& e) { return e.minWidth(); },
                         [](LayoutElement& e, float v) { e.SetMinWidth(v); })
        .Property<float>("minHeight", [](const LayoutElement& e) { return e.minHeight(); },
                         [](LayoutElement& e, float v) { e.SetMinHeight(v); })
        .Property<float>("preferredWidth", [](const LayoutElement& e) { return e.preferredWidth(); },
                         [](LayoutElement& e, float v) { e.SetPreferredWidth(v); })
        .Property<float>("preferredHeight", [](const LayoutElement& e) { return e.preferredHeight(); },
                         [](LayoutElement& e, float v) { e.SetPreferredHeight(v); })
        .Property<float>("flexibleWidth", [](const LayoutElement& e) { return e.flexibleWidth(); },
                         [](LayoutElement& e, float v) { e.SetFlexibleWidth(v); })
        .Property<float>("flexibleHeight", [](const LayoutElement& e) { return e.flexibleHeight(); },
                         [](LayoutElement& e, float v) { e.SetFlexibleHeight(v); })
        .Property<int>("layoutPriority", [](const LayoutElement& e) { return e.layoutPriority(); },
                       [](LayoutElement& e, int v) { e.SetLayoutPriority(v); });

    // padding: [left, right, top, bottom].
    Serialized<LayoutGroup>()
        .Property<glm::vec4>("padding",
                             [](const LayoutGroup& g) {
                                 // The order is left, right, top, bottom, and the setter below
                                 // must unpack it the same way, or a round trip would swap sides.
                                 const RectOffset p = g.padding();
                                 return glm::vec4(p.left, p.right, p.top, p.bottom);
                             },
                             [](LayoutGroup& g, glm::vec4 v) {
                                 // Padding is whole units, and the cast cuts towards zero: 7.9
                                 // becomes 7 and -2.5 becomes -2.
                                 g.SetPadding(RectOffset{static_cast<int>(v.x), static_cast<int>(v.y),
                                                         static_cast<int>(v.z), static_cast<int>(v.w)});
                             })
        .Property<TextAnchor>("childAlignment", [](const LayoutGroup& g) { return g.childAlignment(); },
                              [](LayoutGroup& g, TextAnchor v) { g.SetChildAlignment(v); });
    // Registered as a type of its own so that rows and columns share one set of names. Here
    // spacing is a single number, as children follow one another along one axis.
    Serialized<HorizontalOrVerticalLayoutGroup>()
        .Base<LayoutGroup>()
        .Property<float>("spacing", [](const HorizontalOrVerticalLayoutGroup& g) { return g.spacing(); },
                         [](HorizontalOrVerticalLayoutGroup& g, float v) { g.SetSpacing(v); })
        .Property<bool>("childForceExpandWidth", [](const HorizontalOrVerticalLayoutGroup& g) { return g.childForceExpandWidth(); },
                        [](HorizontalOrVerticalLayoutGroup& g, bool v) { g.SetChildForceExpandWidth(v); })
        .Property<bool>("childForceExpandHeight", [](const HorizontalOrVerticalLayoutGroup& g) { return g.childForceExpandHeight(); },
                        [](HorizontalOrVerticalLayoutGroup& g, bool v) { g.SetChildForceExpandHeight(v); })
        .Property<bool>("childControlWidth", [](const HorizontalOrVerticalLayoutGroup& g) { return g.childControlWidth(); },
                        [](HorizontalOrVerticalLayoutGroup& g, bool v) { g.SetChildControlWidth(v); })
        .Property<bool>("childControlHeight", [](const HorizontalOrVerticalLayoutGroup& g) { return g.childControlHeight(); },
                        [](HorizontalOrVerticalLayoutGroup& g, bool v) { g.SetChildControlHeight(v); });
    // Adds no properties: the direction is fixed by the component type, so a prefab turns a row
    // into a column by naming the other type.
    Serialized<HorizontalLayoutGroup>().Base<HorizontalOrVerticalLayoutGroup>();
    Serialized<VerticalLayoutGroup>().Base<HorizontalOrVerticalLayoutGroup>();
    // Builds on LayoutGroup directly, not on the row and column type, so it has neither the
    // force-expand nor the control flags. Its spacing is a pair, one number per axis, although it
    // shares its name with the single number used by rows and columns; data cannot be carried over
    // from one to the other unchanged.
    Serialized<GridLayoutGroup>()
        .Base<LayoutGroup>()
        .Property<glm::vec2>("cellSize", [](const GridLayoutGroup& g) { return g.cellSize(); },
                             [](GridLayoutGroup& g, glm::vec2 v) { g.SetCellSize(v); })
        .Property<glm::vec2>("spacing", [](const GridLayoutGroup& g) { return g.spacing(); },
                             [](GridLayoutGroup& g, glm::vec2 v) { g.SetSpacing(v); })
        .Property<GridLayoutGroup::Corner>("startCorner", [](const GridLayoutGroup& g) { return g.startCorner(); },
                                           [](GridLayoutGroup& g, GridLayoutGroup::Corner v) { g.SetStartCorner(v); })
        .Property<GridLayoutGroup::Axis>("startAxis", [](const GridLayoutGroup& g) { return g.startAxis(); },
                                         [](GridLayoutGroup& g, GridLayoutGroup::Axis v) { g.SetStartAxis(v); })
        .Property<GridLayoutGroup::Constraint>("constraint", [](const GridLayoutGroup& g) { return g.constraint(); },
                                               [](GridLayoutGroup& g, GridLayoutGroup::Constraint v) { g.SetConstraint(v); })
        .Property<int>("constraintCount", [](const GridLayoutGroup& g) { return g.constraintCount(); },
                       [](GridLayoutGroup& g, int v) { g.SetConstraintCount(v); });
    // The two axes are set independently, so a text box can keep its width and fit just its
    // height.
    Serialized<ContentSizeFitter>()
        .Property<ContentSizeFitter::FitMode>("horizontalFit", [](const ContentSizeFitter& f) { return f.horizontalFit(); },
                                              [](ContentSizeFitter& f, ContentSizeFitter::FitMode v) { f.SetHorizontalFit(v); })
        .Property<ContentSizeFitter::FitMode>("verticalFit", [](const ContentSizeFitter& f) { return f.verticalFit(); },
                                              [](ContentSizeFitter& f, ContentSizeFitter::FitMode v) { f.SetVerticalFit(v); });
    // Text shares Graphic's entries, so it follows once Graphic is in place.
    RegisterTextWidget();
}

}  // namespace Kinet
