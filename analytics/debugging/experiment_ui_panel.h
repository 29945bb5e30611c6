/*
 * Declares a console panel that pairs a snapshot of experiments with a view tree whose ownership
 * moves between the panel and the console's area. Row actions take a position in that snapshot,
 * which ReloadExperiments replaces, so an index should not be kept across a reload.
 */
#pragma once
// The console tab "分组实验": the opened experiments, one row each, from ExperimentClient.
// Until the experiment package is initialised the tab says so, and looks once a frame.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analytics/experiment/experiment.h"
#include "debugconsole/debug_panel.h"

namespace Terravel::Experiment {

class ExperimentUIPanel final : public JXB::Box::IUIDebugPanel {
public:
    ~ExperimentUIPanel() override;
    std::string Title() const override { return "分组实验"; }
    int Priority() const override { return 70; }
    int Height() const override { return 800; }
    void OnInitialized() override;
    void OnEnable() override { isEnable_ = true; }
    void OnCreateView(Kinet::UIElements::VisualElement& parent) override;
    void OnDisable() override { isEnable_ = false; }
    void OnDestroy() override;

    void ReloadExperiments();
    const std::vector<std::shared_ptr<IExperiment>>& Experiments() const { return experiments_; }
    // Finds the tree in either ownership state: content_ while detached, shown_ once a parent owns
    // it.
    Kinet::UIElements::VisualElement* ContentRoot() const { return content_ ? content_.get() : shown_; }

    // The row's actions (the buttons call these).
    void ShowDetails(std::size_t index);
    void CancelForceGroup(std::size_t index);
    void ForceGroup(std::size_t index, ExperimentGroup group);
    void Delete(std::size_t index);

    static void Register();

private:
    void BuildContent();
    std::unique_ptr<Kinet::UIElements::VisualElement> MakeItem();
    void BindItem(Kinet::UIElements::VisualElement& row, int index);
    void ShowIn(Kinet::UIElements::VisualElement& parent);
    void StopWaiting();

    std::vector<std::shared_ptr<IExperiment>> experiments_;
    // Read by the waiting frame callback, which does not fill the tab while this is false.
    bool isEnable_ = false;
    Kinet::UIElements::VisualElement* parent_ = nullptr;
    // Expires with the parent area; test it before using parent_.
    std::weak_ptr<void> parentLife_;
    std::unique_ptr<Kinet::UIElements::VisualElement> content_;
    Kinet::UIElements::VisualElement* shown_ = nullptr;
    std::weak_ptr<void> shownLife_;
    Kinet::UIElements::ListView* list_ = nullptr;
    // Zero means that no frame callback is registered.
    std::uint64_t waiting_ = 0;
    // The number is never read; callbacks hold weak copies to learn whether the panel still
    // exists.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace Terravel::Experiment
