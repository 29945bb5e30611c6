/*
 * Measures and places rects one axis at a time: wishes are collected from the leaves up, then
 * sizes and places are handed from the root down. Widths are finished before heights are measured,
 * so a height may depend on a final width. Changes queue a root rect through MarkLayoutForRebuild,
 * and RebuildDirty later drains that queue. Groups store their child list and totals while
 * measuring and read them back while placing, so the placing calls need the measuring calls before
 * them. One shared flag makes the marks caused by a running rebuild fall away.
 */
#include "kinet/layout.h"

#include <algorithm>
#include <cmath>

#include "src/ui_internal.h"

namespace Kinet {
namespace {

struct Dirty {
    // Held as Ref, because a rect can go away between being marked and being rebuilt; the drain
    // tests Get() for null.
    std::vector<Ref<RectTransform>> roots;
    // True while a rebuild runs. Marks and rect change notices that arrive meanwhile are dropped,
    // not postponed.
    bool rebuilding = false;
};

Dirty& dirty() {
    static Dirty d;
    return d;
}

// Calls `f` with each active, enabled component of `o` that is an I, in component order.
template <typename I, typename F>
void ForEach(const GameObject* o, F&& f) {
    for (Component* c : o->Components()) {
        auto* i = dynamic_cast<I*>(c);
        if (i != nullptr && c->IsActiveAndEnabled()) f(*i);
    }
}

// A disabled group does not count, so the climb in MarkLayoutForRebuild stops below it.
bool HasLayoutGroup(const RectTransform& rt) {
    auto* g = rt.GetComponent<LayoutGroup>();
    return g != nullptr && g->IsActiveAndEnabled();
}

bool HasController(const RectTransform& rt) {
    bool any = false;
    ForEach<ILayoutController>(rt.gameObject(), [&](ILayoutController&) { any = true; });
    return any;
}

bool IgnoresLayout(const GameObject* o) {
    auto* e = o->GetComponent<LayoutElement>();
    return e != nullptr && e->Enabled() && e->ignoreLayout();
}

// Works from the children up: a group adds up what Gather reports for its children, so their own
// totals for this axis must be ready first. An inactive child, or one without a RectTransform, is
// left out with everything below it.
void Calculate(RectTransform& rt, int axis) {
    Transform* t = rt.transform();
    for (int i = 0; i < t->ChildCount(); ++i) {
        GameObject* child = t->GetChild(i)->gameObject();
        if (!child->ActiveSelf()) continue;
        if (auto* crt = child->GetComponent<RectTransform>()) Calculate(*crt, axis);
    }
    ForEach<ILayoutElement>(rt.gameObject(), [axis](ILayoutElement& e) {
        if (axis == 0) e.CalculateLayoutInputHorizontal();
        else e.CalculateLayoutInputVertical();
    });
}

// Works from the top down, the reverse of Calculate: a rect must have its final size on this axis
// before its controllers share that size out among the children.
void Control(RectTransform& rt, int axis) {
    GameObject* o = rt.gameObject();
    auto run = [axis](ILayoutController& c) {
        if (axis == 0) c.SetLayoutHorizontal();
        else c.SetLayoutVertical();
    };
    // Self controllers first (a fitter sizes the rect its group then fills).
    ILayoutController* others[4];
    int count = 0;
    ForEach<ILayoutController>(o, [&](ILayoutController& c) {
        if (dynamic_cast<ILayoutSelfController*>(&c) != nullptr) run(c);
        else if (count < 4) others[count++] = &c;
    });
    for (int i = 0; i < count; ++i) run(*others[i]);
    Transform* t = rt.transform();
    for (int i = 0; i < t->ChildCount(); ++i) {
        GameObject* child = t->GetChild(i)->gameObject();
        if (!child->ActiveSelf()) continue;
        if (auto* crt = child->GetComponent<RectTransform>()) Control(*crt, axis);
    }
}

// Keep these four steps in order. Placing on an axis reads totals measured for that axis, and
// measuring heights may read widths just set, as the flexible grid does.
void Rebuild(RectTransform& rt) {
    Dirty& d = dirty();
    // A nested call leaves the flag set, so that only the outermost rebuild opens the queue for
    // marks again.
    const bool outer = !d.rebuilding;
    d.rebuilding = true;
    Calculate(rt, 0);
    Control(rt, 0);
    Calculate(rt, 1);
    Control(rt, 1);
    if (outer) d.rebuilding = false;
}

// Counts the transform itself, so a root gives 1 and 0 is left for the vanished rects in the
// RebuildDirty sort.
int Depth(const Transform* t) {
    int n = 0;
    for (; t != nullptr; t = t->Parent()) ++n;
    return n;
}

struct Sizes {
    float min = 0.0f, preferred = 0.0f, flexible = 0.0f;
};

// One pass over the object's layout elements: per size, the highest priority that says
// something, the largest value among equals.
Sizes Gather(const RectTransform& rt, int axis) {
    Sizes out;
    // Each of the three sizes keeps its own priority, so they may come from different elements. If
    // priority 2 gives min 20 and preferred -1 while priority 1 gives preferred 50, the result is
    // min 20 and preferred 50.
    int priority[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    float* values[3] = {&out.min, &out.preferred, &out.flexible};
    ForEach<ILayoutElement>(rt.gameObject(), [&](ILayoutElement& e) {
        // An ignoring LayoutElement silences only itself; the other layout elements on the object
        // still count.
        if (auto* le = dynamic_cast<LayoutElement*>(&e); le != nullptr && le->ignoreLayout()) return;
        const int p = e.layoutPriority();
        const float v[3] = {axis == 0 ? e.minWidth() : e.minHeight(), axis == 0 ? e.preferredWidth() : e.preferredHeight(),
                            axis == 0 ? e.flexibleWidth() : e.flexibleHeight()};
        for (int k = 0; k < 3; ++k) {
            // A negative size means "no opinion" and must not take the priority slot, or it would
            // hide a lower element that has a value.
            if (v[k] < 0.0f) continue;
            if (p > priority[k]) {
                *values[k] = v[k];
                priority[k] = p;
            } else if (p == priority[k] && v[k] > *values[k]) {
                *values[k] = v[k];
            }
        }
    });
    // The two may come from different elements, so preferred is lifted to min here; the group code
    // interpolates from min up to preferred.
    out.preferred = std::max(out.min, out.preferred);
    return out;
}

}  // namespace

namespace detail {

// RectTransform::RectChanged ends here. A change matters to layout if the rect's own group has to
// refill it or the parent's group has to place it again. The rebuild's own placements also arrive
// here, and the flag turns them away.
void UiRectChanged(RectTransform& rect) {
    if (dirty().rebuilding || !rect.gameObject()->ActiveInHierarchy()) return;
    const RectTransform* parent = rect.ParentRect();
    if (HasLayoutGroup(rect) || (parent != nullptr && HasLayoutGroup(*parent))) LayoutRebuilder::MarkLayoutForRebuild(&rect);
}

bool LayoutRebuilding() { return dirty().rebuilding; }

}  // namespace detail

// ------------------------------------------------------------------ utility and rebuilder

float LayoutUtility::GetMinSize(const RectTransform& rect, int axis) { return Gather(rect, axis).min; }
float LayoutUtility::GetPreferredSize(const RectTransform& rect, int axis) { return Gather(rect, axis).preferred; }
float LayoutUtility::GetFlexibleSize(const RectTransform& rect, int axis) { return Gather(rect, axis).flexible; }

// Rebuilds at once and leaves the queue alone, so a root that was already marked is rebuilt again
// by the next RebuildDirty.
void LayoutRebuilder::ForceRebuildLayoutImmediate(RectTransform* rect) {
    if (rect == nullptr || rect->IsDestroyed()) return;
    Rebuild(*rect);
}

void LayoutRebuilder::MarkLayoutForRebuild(RectTransform* rect) {
    Dirty& d = dirty();
    if (rect == nullptr || d.rebuilding) return;
    RectTransform* root = rect;
    // Climbs while the direct parent has an active group, since a child's new size can change each
    // of those groups in turn. A label in a row in a column queues the column; a plain panel
    // between row and column ends the climb at the row.
    for (RectTransform* parent = root->ParentRect(); parent != nullptr && HasLayoutGroup(*parent);
         parent = parent->ParentRect())
        root = parent;
    if (root == rect && !HasController(*rect)) {
        // A plain rect: only its parent's layout can care, and it has none.
        return;
    }
    // A root is queued once, however many of its descendants are marked.
    for (const auto& r : d.roots)
        if (r.Get() == root) return;
    d.roots.emplace_back(root);
}

bool LayoutRebuilder::HasDirty() { return !dirty().roots.empty(); }

void LayoutRebuilder::RebuildDirty() {
    Dirty& d = dirty();
    if (d.roots.empty() || d.rebuilding) return;
    std::vector<Ref<RectTransform>> roots;
    // Takes the queue over before any layout code runs, so the loop below walks a list that no
    // callback can alter.
    roots.swap(d.roots);
    // Outer layouts first: an inner one below them is rebuilt with them.
    std::sort(roots.begin(), roots.end(), [](const Ref<RectTransform>& a, const Ref<RectTransform>& b) {
        const RectTransform* x = a.Get();
        const RectTransform* y = b.Get();
        return (x ? Depth(x->transform()) : 0) < (y ? Depth(y->transform()) : 0);
    });
    // A queued root below another one is still rebuilt in its own turn, by then against the outer
    // sizes. A root that is inactive now is dropped for good; elements, groups and fitters mark it
    // again from OnEnable.
    for (const auto& r : roots) {
        RectTransform* rt = r.Get();
        if (rt != nullptr && rt->gameObject()->ActiveInHierarchy()) Rebuild(*rt);
    }
    d.roots.clear();
}

// ------------------------------------------------------------------ LayoutElement

void LayoutElement::Set(float& field, float value) {
    // Writing the same value again queues nothing, so a caller may set it every frame at no layout
    // cost.
    if (field == value) return;
    field = value;
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void LayoutElement::SetIgnoreLayout(bool value) {
    if (ignoreLayout_ == value) return;
    ignoreLayout_ = value;
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

// Priority decides which element's sizes win in Gather, so changing it can alter the layout
// although no size has changed.
void LayoutElement::SetLayoutPriority(int v) {
    if (layoutPriority_ == v) return;
    layoutPriority_ = v;
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void LayoutElement::OnEnable() {
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}
// The sizes this element supplied no longer count, so an enclosing group has to measure again.
void LayoutElement::OnDisable() {
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

// ------------------------------------------------------------------ LayoutGroup

RectTransform* LayoutGroup::rectTransform() const { return GetComponent<RectTransform>(); }

// No comparison is made here: setting an equal padding still marks the layout.
void LayoutGroup::SetPadding(RectOffset padding) {
    padding_ = padding;
    SetDirty();
}

void LayoutGroup::SetChildAlignment(TextAnchor alignment) { SetField(childAlignment_, alignment); }

void LayoutGroup::SetDirty() {
    if (auto* rt = rectTransform(); rt != nullptr && IsActiveAndEnabled()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void LayoutGroup::OnEnable() { SetDirty(); }
// Skips the active test in SetDirty, which a group on its way out could fail, so that an enclosing
// group still hears of the change.
void LayoutGroup::OnDisable() {
    if (auto* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

namespace {

// Order-sensitive: the children taking part and their count.
std::uint64_t Signature(const Transform* t, std::vector<RectTransform*>* out) {
    // Mixes the child pointers by xor and multiply, in the manner of FNV-1a, so a swap of two
    // children changes the result as an addition or removal does. Child sizes are not part of it,
    // so a resized child leaves the signature as it was.
    std::uint64_t h = 1469598103934665603ull;
    for (int i = 0; i < t->ChildCount(); ++i) {
        GameObject* child = t->GetChild(i)->gameObject();
        if (!child->ActiveSelf() || child->IsDestroyed()) continue;
        auto* crt = child->GetComponent<RectTransform>();
        if (crt == nullptr || IgnoresLayout(child)) continue;
        // The same filter serves both uses, so the stored signature always describes exactly the
        // children in the list.
        if (out != nullptr) out->push_back(crt);
        h = (h ^ reinterpret_cast<std::uintptr_t>(crt)) * 1099511628211ull;
    }
    return h;
}

}  // namespace

// Compares the children of this moment with those seen by the last horizontal measuring pass,
// without touching the stored list.
bool LayoutGroup::ChildrenChanged() const { return Signature(transform(), nullptr) != childSignature_; }

// Refreshes the child list that the other three passes reuse. Overrides must call this before they
// read rectChildren(). The list holds plain pointers, so it is only good while those children
// exist.
void LayoutGroup::CalculateLayoutInputHorizontal() {
    rectChildren_.clear();
    childSignature_ = Signature(transform(), &rectChildren_);
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
    totalMin_[axis] = min;
    totalPreferred_[axis] = preferred;
    totalFlexible_[axis] = flexible;
}

// Reads the anchor as a 3 by 3 grid counted row by row, and returns 0, 0.5 or 1. Value 5 gives 5 %
// 3 = 2, so 1.0 across, and 5 / 3 = 1, so 0.5 down.
float LayoutGroup::GetAlignmentOnAxis(int axis) const {
    const int a = static_cast<int>(childAlignment_);
    return axis == 0 ? static_cast<float>(a % 3) * 0.5f : static_cast<float>(a / 3) * 0.5f;
}

// Returns where the content starts, measured from the left or top edge. For a width of 200,
// paddings of 10 and 10, content of 100 and centre alignment, the surplus is 80 and the start is
// 10 + 40 = 50. If the content is too large the surplus is negative, and centred content sticks
// out equally past both paddings.
float LayoutGroup::GetStartOffset(int axis, float requiredSpaceWithoutPadding) const {
    const float required = requiredSpaceWithoutPadding +
                           static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
    const RectTransform* rt = rectTransform();
    const float available = rt != nullptr ? RectSize(rt->rect())[axis] : 0.0f;
    const float surplus = available - required;
    return static_cast<float>(axis == 0 ? padding_.left : padding_.top) + surplus * GetAlignmentOnAxis(axis);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos) const {
    // The inset call stores the size it is given as sizeDelta, so handing the current value back
    // moves the child without resizing it.
    SetChildAlongAxis(child, axis, pos, child.sizeDelta()[axis]);
}

void LayoutGroup::SetChildAlongAxis(RectTransform& child, int axis, float pos, float size) const {
    // Vertical positions count downward from the top edge, so a growing pos moves a child down.
    child.SetInsetAndSizeFromParentEdge(axis == 0 ? RectTransform::Edge::Left : RectTransform::Edge::Top, pos, size);
}

// ------------------------------------------------------------------ horizontal and vertical

void HorizontalOrVerticalLayoutGroup::GetChildSizes(RectTransform& child, int axis, float& min, float& preferred,
                                                    float& flexible) const {
    // A child the group does not control keeps its size. With min equal to preferred, the
    // interpolation in SetChildrenAlongAxis cannot shrink its cell.
    if (!control_[axis]) {
        min = child.sizeDelta()[axis];
        preferred = min;
        flexible = 0.0f;
    } else {
        const Sizes sizes = Gather(child, axis);
        min = sizes.min;
        preferred = sizes.preferred;
        flexible = sizes.flexible;
    }
    // Forced expansion gives the child a weight of at least 1, so it takes a share of the surplus.
    // For an uncontrolled child only the cell grows, not the child.
    if (forceExpand_[axis]) flexible = std::max(flexible, 1.0f);
}

// Fills in the group's totals for one axis, padding included. Along the stacking direction the
// children add up; across it the largest one decides.
void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
    const float combinedPadding = static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
    float totalMin = combinedPadding, totalPreferred = combinedPadding, totalFlexible = 0.0f;
    // True when the axis runs across the stacking direction: axis 0 of a vertical group or axis 1
    // of a horizontal one.
    const bool alongOtherAxis = isVertical ^ (axis == 1);
    const auto& children = rectChildren();
    for (RectTransform* child : children) {
        float min, preferred, flexible;
        GetChildSizes(*child, axis, min, preferred, flexible);
        if (alongOtherAxis) {
            totalMin = std::max(min + combinedPadding, totalMin);
            totalPreferred = std::max(preferred + combinedPadding, totalPreferred);
            totalFlexible = std::max(flexible, totalFlexible);
        } else {
            totalMin += min + spacing_;
            totalPreferred += preferred + spacing_;
            totalFlexible += flexible;
        }
    }
    // The loop adds a spacing after every child, one more than there are gaps. Three children of
    // 20 with spacing 5 and padding 10 give 10 + 75 - 5 = 80. Without children there is nothing to
    // take back.
    if (!alongOtherAxis && !children.empty()) {
        totalMin -= spacing_;
        totalPreferred -= spacing_;
    }
    totalPreferred = std::max(totalMin, totalPreferred);
    SetLayoutInputForAxis(totalMin, totalPreferred, totalFlexible, axis);
}

// Places the children on one axis from the totals that CalcAlongAxis stored for it, which must
// therefore have run since the last change.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
    const RectTransform* rt = rectTransform();
    if (rt == nullptr) return;
    const float size = RectSize(rt->rect())[axis];
    const float alignment = GetAlignmentOnAxis(axis);
    const bool alongOtherAxis = isVertical ^ (axis == 1);
    const float innerSize = size - static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical());
    const auto& children = rectChildren();
    if (alongOtherAxis) {
        for (RectTransform* child : children) {
            float min, preferred, flexible;
            GetChildSizes(*child, axis, min, preferred, flexible);
            // Across the stack each child is sized alone. With an inner size of 180, min 20 and
            // preferred 50, a child gets 50 if it is not flexible and 180 if it is.
            const float required = std::clamp(innerSize, min, flexible > 0.0f ? size : std::max(min, preferred));
            const float start = GetStartOffset(axis, required);
            if (control_[axis]) {
                SetChildAlongAxis(*child, axis, start, required);
            } else {
                // The child keeps its own size and is aligned within its cell: 40 in a cell of 60,
                // centred, moves in by 10.
                const float offsetInCell = (required - child->sizeDelta()[axis]) * alignment;
                SetChildAlongAxis(*child, axis, start + offsetInCell);
            }
        }
        return;
    }
    float pos = static_cast<float>(axis == 0 ? padding_.left : padding_.top);
    float itemFlexibleMultiplier = 0.0f;
    const float surplus = size - GetTotalPreferredSize(axis);
    if (surplus > 0.0f) {
        // Nothing wants the extra room, so the children are aligned as one block. The stored total
        // includes the padding and GetStartOffset adds it again, hence the subtraction.
        if (GetTotalFlexibleSize(axis) == 0.0f) {
            pos = GetStartOffset(axis, GetTotalPreferredSize(axis) -
                                           static_cast<float>(axis == 0 ? padding_.horizontal() : padding_.vertical()));
        } else {
            // Room per unit of weight: a surplus of 60 over a total weight of 3 gives 20, and a
            // child of weight 2 grows by 40.
            itemFlexibleMultiplier = surplus / GetTotalFlexibleSize(axis);
        }
    }
    // How far the children get from min towards preferred. A size of 150 between totals of 100 and
    // 200 gives 0.5, so a child with min 20 and preferred 60 becomes 40. The test avoids a
    // division by zero. Below the total min the factor stays 0, and the children run past the edge
    // instead of shrinking further.
    float minMaxLerp = 0.0f;
    if (GetTotalMinSize(axis) != GetTotalPreferredSize(axis))
        minMaxLerp = std::clamp((size - GetTotalMinSize(axis)) / (GetTotalPreferredSize(axis) - GetTotalMinSize(axis)),
                                0.0f, 1.0f);
    for (RectTransform* child : children) {
        float min, preferred, flexible;
        GetChildSizes(*child, axis, min, preferred, flexible);
        float childSize = min + (preferred - min) * minMaxLerp;
        childSize += flexible * itemFlexibleMultiplier;
        if (control_[axis]) {
            SetChildAlongAxis(*child, axis, pos, childSize);
        } else {
            const float offsetInCell = (childSize - child->sizeDelta()[axis]) * alignment;
            SetChildAlongAxis(*child, axis, pos + offsetInCell);
        }
        // Advances by the cell and not by the child's own size, so uncontrolled children keep
        // their even share of the room.
        pos += childSize + spacing_;
    }
}

void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}
// Uses the child list collected by the horizontal pass, so it must not run first.
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// ------------------------------------------------------------------ grid

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    const int count = static_cast<int>(rectChildren().size());
    int minColumns = 0, preferredColumns = 0;
    if (constraint_ == Constraint::FixedColumnCount) {
        minColumns = preferredColumns = constraintCount_;
    } else if (constraint_ == Constraint::FixedRowCount) {
        // Rounds up: 7 children in 3 rows need (7 + 2) / 3 = 3 columns.
        minColumns = preferredColumns = (count + constraintCount_ - 1) / constraintCount_;
    } else {
        // Without a constraint one column is enough, and the preferred shape is close to a square:
        // 10 children ask for 4 columns.
        minColumns = 1;
        preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    }
    const float pad = static_cast<float>(padding_.horizontal());
    // A row of n cells has n - 1 gaps, so one spacing is taken back: 3 columns of 100 with spacing
    // 10 need 320 plus padding. The flexible value of -1 states no opinion, and Gather skips it.
    SetLayoutInputForAxis(pad + (cellSize_.x + spacing_.x) * static_cast<float>(minColumns) - spacing_.x,
                          pad + (cellSize_.x + spacing_.x) * static_cast<float>(preferredColumns) - spacing_.x, -1.0f, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    const int count = static_cast<int>(rectChildren().size());
    int minRows = 0;
    if (constraint_ == Constraint::FixedColumnCount) {
        minRows = (count + constraintCount_ - 1) / constraintCount_;
    } else if (constraint_ == Constraint::FixedRowCount) {
        minRows = constraintCount_;
    } else {
        // The column count comes from the current width, which is final here because Rebuild
        // places axis 0 before it measures axis 1.
        const RectTransform* rt = rectTransform();
        const float width = rt != nullptr ? rt->rect().width : 0.0f;
        // One spacing is added because the last column needs none: a width of 320 without padding,
        // cells of 100 and spacing 10 give 330 / 110 = 3 columns. The small extra keeps an exact
        // fit from being rounded down to 2.
        const int cellCountX = std::max(
            1, static_cast<int>(std::floor((width - static_cast<float>(padding_.horizontal()) + spacing_.x + 0.001f) /
                                           (cellSize_.x + spacing_.x))));
        minRows = (count + cellCountX - 1) / cellCountX;
    }
    const float minSpace = static_cast<float>(padding_.vertical()) +
                           (cellSize_.y + spacing_.y) * static_cast<float>(minRows) - spacing_.y;
    SetLayoutInputForAxis(minSpace, minSpace, -1.0f, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCells(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCells(1); }

void GridLayoutGroup::SetCells(int axis) {
    const auto& children = rectChildren();
    const int count = static_cast<int>(children.size());
    // The horizontal pass sets both width and height of the cells; the vertical pass then sets the
    // places on both axes.
    if (axis == 0) {
        // Sizes first; the places follow once the height is known.
        for (RectTransform* child : children) {
            // Both anchors go to the parent's top left corner, so that sizeDelta is the cell's
            // full size whatever the parent measures.
            child->SetAnchorMin(glm::vec2(0.0f, 1.0f));
            child->SetAnchorMax(glm::vec2(0.0f, 1.0f));
            child->SetSizeDelta(cellSize_);
        }
        return;
    }
    const RectTransform* rt = rectTransform();
    if (rt == nullptr || count == 0) return;
    const float width = rt->rect().width, height = rt->rect().height;
    int cellCountX = 1, cellCountY = 1;
    if (constraint_ == Constraint::FixedColumnCount) {
        cellCountX = constraintCount_;
        // Rounds up as well: 7 children in 3 columns take 2 full rows and 1 for the remainder.
        if (count > cellCountX) cellCountY = count / cellCountX + (count % cellCountX > 0 ? 1 : 0);
    } else if (constraint_ == Constraint::FixedRowCount) {
        cellCountY = constraintCount_;
        if (count > cellCountY) cellCountX = count / cellCountY + (count % cellCountY > 0 ? 1 : 0);
    } else {
        if (cellSize_.x + spacing_.x <= 0.0f) cellCountX = INT32_MAX;
        else
            cellCountX = std::max(1, static_cast<int>(std::floor(
                                         (width - static_cast<float>(padding_.horizontal()) + spacing_.x + 0.001f) /
                                         (cellSize_.x + spacing_.x))));
        if (cellSize_.y + spacing_.y <= 0.0f) cellCountY = INT32_MAX;
        else
            cellCountY = std::max(1, static_cast<int>(std::floor(
                                         (height - static_cast<float>(padding_.vertical()) + spacing_.y + 0.001f) /
                                         (cellSize_.y + spacing_.y))));
    }
    // Splits the corner value into two switches: odd values fill from the right, and values of 2
    // and above fill from the bottom.
    const int cornerX = static_cast<int>(startCorner_) % 2;
    const int cornerY = static_cast<int>(startCorner_) / 2;
    int cellsPerMainAxis, actualX, actualY;
    if (startAxis_ == Axis::Horizontal) {
        cellsPerMainAxis = cellCountX;
        // Counts the cells really taken, not those that would fit, so that alignment moves the
        // visible block. Where 5 columns fit but there are 3 children, a block of 3 is centred.
        actualX = std::clamp(cellCountX, 1, count);
        actualY = std::clamp(cellCountY, 1, (count + cellsPerMainAxis - 1) / cellsPerMainAxis);
    } else {
        cellsPerMainAxis = cellCountY;
        actualY = std::clamp(cellCountY, 1, count);
        actualX = std::clamp(cellCountX, 1, (count + cellsPerMainAxis - 1) / cellsPerMainAxis);
    }
    const glm::vec2 required(static_cast<float>(actualX) * cellSize_.x + static_cast<float>(actualX - 1) * spacing_.x,
                             static_cast<float>(actualY) * cellSize_.y + static_cast<float>(actualY - 1) * spacing_.y);
    const glm::vec2 start(GetStartOffset(0, required.x), GetStartOffset(1, required.y));
    for (int i = 0; i < count; ++i) {
        int posX, posY;
        // Filling by rows with 3 cells each puts index 4 in column 1 of row 1; filling by columns
        // swaps the two.
        if (startAxis_ == Axis::Horizontal) {
            posX = i % cellsPerMainAxis;
            posY = i / cellsPerMainAxis;
        } else {
            posX = i / cellsPerMainAxis;
            posY = i % cellsPerMainAxis;
        }
        // Mirrors within the block in use: among 3 columns, position 0 becomes 2.
        if (cornerX == 1) posX = actualX - 1 - posX;
        if (cornerY == 1) posY = actualY - 1 - posY;
        RectTransform& child = *children[static_cast<std::size_t>(i)];
        SetChildAlongAxis(child, 0, start.x + (cellSize_.x + spacing_.x) * static_cast<float>(posX), cellSize_.x);
        SetChildAlongAxis(child, 1, start.y + (cellSize_.y + spacing_.y) * static_cast<float>(posY), cellSize_.y);
    }
}

// ------------------------------------------------------------------ ContentSizeFitter

void ContentSizeFitter::SetHorizontalFit(FitMode mode) {
    if (fit_[0] == mode) return;
    fit_[0] = mode;
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void ContentSizeFitter::SetVerticalFit(FitMode mode) {
    if (fit_[1] == mode) return;
    fit_[1] = mode;
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void ContentSizeFitter::OnEnable() {
    if (auto* rt = GetComponent<RectTransform>()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}
// Queues no rebuild, so the rect stays at the size it was last fitted to.
void ContentSizeFitter::OnDisable() {}

// Sizes the rect from the layout elements on its own object, such as a group's totals, so these
// must be measured for this axis first. Unconstrained leaves the size alone.
void ContentSizeFitter::Fit(int axis) {
    RectTransform* rt = GetComponent<RectTransform>();
    if (rt == nullptr || fit_[axis] == FitMode::Unconstrained) return;
    const float size = fit_[axis] == FitMode::MinSize ? LayoutUtility::GetMinSize(*rt, axis)
                                                      : LayoutUtility::GetPreferredSize(*rt, axis);
    // The anchors stay as they are, and sizeDelta is solved so that the resulting rect has this
    // size.
    rt->SetSizeWithCurrentAnchors(axis == 0 ? RectTransform::Axis::Horizontal : RectTransform::Axis::Vertical, size);
}

}  // namespace Kinet
