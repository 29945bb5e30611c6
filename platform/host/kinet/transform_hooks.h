#pragma once
// Told of every parent change, for libraries above the host whose layout hangs off the parent
// (the UI's rect transforms keep their anchored position when the local values are kept).
namespace Kinet {

class Transform;

// After `transform` moved from `oldParent` (null: none) to its current parent; one listener.
using ParentChangedHook = void (*)(Transform& transform, Transform* oldParent, bool worldPositionStays);
void SetParentChangedHook(ParentChangedHook hook);

}  // namespace Kinet
