#pragma once
// The debug-options panel package: one shared options container whose rows (read-only text,
// numbers with a step or a range, toggles, drop-downs, buttons) are shown by category, each in
// sort order, in a retained-mode panel. The game adds its rows to the container; the package
// registers the panel once, after the first scene has loaded.
#include <climits>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kinet/event.h"

namespace Kinet::UIElements {
class UIDocument;
}

namespace Kinet::Options {

enum class RowKind { ReadOnly, Number, Toggle, Enum, Button };

struct Row {
    std::string id;        // unique in the container; a row added again replaces it
    std::string category;  // rows of no category are shown under "Default"
    std::string label;
    int sort = INT_MAX;  // rows without a sort value follow the sorted ones, in the order added
    RowKind kind = RowKind::ReadOnly;
    std::function<std::string()> text;  // ReadOnly
    // Number: the value, its setter (none: read-only), and a step or an inclusive range.
    std::function<double()> getNumber;
    std::function<void(double)> setNumber;
    double step = 1;
    std::optional<std::pair<double, double>> range;
    std::function<bool()> getToggle;  // Toggle
    std::function<void(bool)> setToggle;
    std::vector<std::string> choices;  // Enum
    std::function<int()> getChoice;
    std::function<void(int)> setChoice;
    std::function<void()> action;  // Button
};

class OptionsContainer {
public:
    static OptionsContainer& Current();

    void Add(Row row);
    bool Remove(const std::string& id);
    void Clear();
    const Row* Find(const std::string& id) const;
    // Categories in the order their first row was added.
    std::vector<std::string> Categories() const;
    // The rows of `category` in sort order (ties in the order added).
    std::vector<const Row*> RowsOf(const std::string& category) const;

    // Raised with a row id when a row's value changed (set through the panel or told by the
    // game), so that a shown panel shows the new values.
    Event<std::string> PropertyChanged;
    void NotifyChanged(const std::string& id);

    // A number row's value as set through the panel: clamped to its range; false when the row
    // has no setter or is not a number.
    bool SetNumber(const std::string& id, double value);

private:
    std::vector<Row> rows_;
};

// The panel. Register() is idempotent; before it, Show() shows nothing.
class OptionsPanel {
public:
    // Registers the panel once, when the first scene has loaded (now when one already has).
    static void RegisterAfterFirstSceneLoad();
    static bool IsRegistered();
    static void Show();
    // Closes the panel (a row may call it after its action).
    static void Hide();
    static bool IsShown();
    // The shown panel's document, or null (tests and tools).
    static UIElements::UIDocument* Document();
    static void ResetForTests();
};

// A number as a row shows it: integers without a fraction.
std::string FormatNumber(double value);

}  // namespace Kinet::Options
