#pragma once
// The console's panel contract, as every tab of every subsystem implements it, and the
// sub-page contract of panels with sub-tabs. Calls in order: OnInitialized once on the main
// thread before anything else; then, each time the panel is shown, OnCreateView with an empty
// container and OnEnable; OnDisable when another is shown; OnDestroy when the console goes.
// Constructors run off the main thread: build nothing visible in them.
#include <string>

#include "kinet/visual_element.h"

namespace JXB::Box {

class IUIDebugPanel {
public:
    virtual ~IUIDebugPanel() = default;
    virtual std::string Title() const = 0;
    virtual int Priority() const = 0;  // tabs: highest first
    virtual int Height() const = 0;    // reference pixels of the panel area
    virtual void OnInitialized() = 0;
    virtual void OnEnable() = 0;
    virtual void OnCreateView(Kinet::UIElements::VisualElement& parent) = 0;
    virtual void OnDisable() = 0;
    virtual void OnDestroy() = 0;
};

class ISubPanel {
public:
    virtual ~ISubPanel() = default;
    virtual std::string Title() const = 0;
    // Builds the sub-page into `parent`.
    virtual void DrawGUI(Kinet::UIElements::VisualElement& parent) = 0;
};

}  // namespace JXB::Box
