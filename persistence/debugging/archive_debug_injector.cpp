/*
 * Builds a console tab that browses stored archive files: a column of sub-tab buttons beside a
 * pane into which the selected sub panel draws itself. A sub panel lists its folder when drawn,
 * offers the files in a picker and reads one file from disk each time Show runs. The widgets
 * belong to the element tree, so the panels keep raw pointers to them and reset these on every
 * draw. Callbacks capture `this` with a weak reference to the panel's liveness token and do
 * nothing once the panel is gone. The view itself moves between the injector and whichever parent
 * displays it.
 */
#include "persistence/debugging/archive_debug_injector.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "debugconsole/debug_box.h"
#include "debugconsole/display_text.h"
#include "debugconsole/ui_factory.h"
#include "kinet/trace.h"
#include "kinet/visual_element.h"
#include "persistence/archive/archive_name.h"
#include "persistence/archive/paths.h"
#include "persistence/prefs/data_client.h"
#include "persistence/prefs/preference_archive.h"

namespace Terravel::Archive::Debugging {

namespace fs = std::filesystem;
using namespace Kinet::UIElements;
using JXB::Box::EscapeMarkup;
using JXB::Box::ValidUtf8;
using UI::UIFactory;

namespace {

// File names of the folder's regular files (no links, no folders), sorted.
std::vector<std::string> RegularFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return names;
    // The error_code overloads make a missing or unreadable folder end the walk without throwing;
    // names found until then are kept.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code sec;
        // symlink_status does not follow links, so a link to a regular file reports itself as a
        // link and is skipped.
        if (!fs::is_regular_file(it->symlink_status(sec))) continue;
        names.push_back(it->path().filename().string());
    }
    // Directory iteration has no defined order; sorting keeps the first entry, which the panels
    // show by default, the same from run to run.
    std::sort(names.begin(), names.end());
    return names;
}

// Cuts at the last dot only: "x.v2.prefs" gives "x.v2", and ".txt" gives an empty string.
std::string Stem(const std::string& fileName) {
    const auto dot = fileName.rfind('.');
    return dot == std::string::npos ? fileName : fileName.substr(0, dot);
}

EnumField& Picker(VisualElement& parent, const char* label, const char* name, std::vector<std::string> choices) {
    // Copied out before `choices` is moved into the field, since the vector must not be read after
    // that.
    std::string first = choices.empty() ? std::string() : choices.front();
    auto picker = UIFactory::CreateEnumField(label, std::move(choices), first);
    picker->SetName(name);
    picker->style.color = Kinet::Color::white();
    picker->style.fontSize = 24;
    // The parent owns the field from here on; the returned reference is valid only as long as the
    // parent keeps it.
    return *static_cast<EnumField*>(parent.Add(std::move(picker)));
}

// Puts a backslash before quotes and backslashes, so the text can stand between quotes in a trace
// line: a"b becomes a\"b.
std::string Quote(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

// ---- preferences

std::vector<std::string> PreferenceSubPanel::GetPreferenceFiles() {
    std::vector<std::string> out;
    // The name needs something other than spaces and tabs before its six-character extension, so
    // ".prefs" and "  .prefs" are left out. The extension match is case-sensitive.
    for (auto& name : RegularFiles(ArchiveFolder("Preferences")))
        if (name.size() > 6 && name.ends_with(".prefs") && name.find_first_not_of(" \t") < name.size() - 6)
            out.push_back(std::move(name));
    return out;
}

std::vector<std::string> PreferenceSubPanel::Rows(const std::string& fileName) {
    // The loader reads by archive name: the file's own name must map back to this very file, or
    // another file (x.v2.prefs read as x.prefs) or a refusal mid-draw would follow.
    std::string archive;
    if (!TryArchiveNameOf(fileName, archive) || archive + ".prefs" != fileName)
        return {EscapeMarkup(ValidUtf8(fileName) + "：名称不符合存档规则")};
    // kValueChars is applied to key and value together, not to the value alone. Escaping runs
    // last, after the text has been limited, so the limit cannot fall inside an escape sequence.
    std::vector<std::string> rows;
    try {
        for (const auto& [key, value] : PreferenceArchive::LoadPreferenceOnly(fileName))
            rows.push_back(EscapeMarkup(ValidUtf8(key + " = " + FormatPrefData(value), kValueChars)));
    } catch (const std::exception& e) {
        // A failed read replaces the whole result with one message row, so drawing goes on and no
        // exception reaches the console.
        return {EscapeMarkup(std::string("读取失败：") + ValidUtf8(e.what()))};
    }
    return rows;
}

void PreferenceSubPanel::DrawGUI(VisualElement& parent) {
    files_ = GetPreferenceFiles();
    // Reset before the early return below; otherwise Show could reach a list from an earlier draw.
    list_ = nullptr;
    if (files_.empty()) {
        parent.Add(UIFactory::CreateLabel("未找到支持浏览的偏好文件"));
        return;
    }
    std::vector<std::string> names;
    for (const auto& f : files_) names.push_back(Stem(f));
    EnumField& picker = Picker(parent, "选择Preference文件:", "PreferencePicker", names);
    // The widgets can outlive this panel, so each callback tests the weak reference before it
    // touches any member.
    std::weak_ptr<int> alive = alive_;
    picker.valueChanged = [this, alive](const std::string& name) {
        if (alive.expired()) return;
        // Names can repeat only in theory (sorted, one extension); the first listed wins.
        for (const auto& f : files_)
            if (Stem(f) == name) return Show(f);
    };
    auto refresh = UIFactory::CreateButton("刷新");
    refresh->SetName("RefreshButton");
    // Reads the current file again but does not rescan the folder; new files appear in the picker
    // only after the next DrawGUI.
    refresh->clicked = [this, alive] {
        if (!alive.expired() && !fileName_.empty()) Show(fileName_);
    };
    parent.Add(std::move(refresh));
    auto* list = parent.Add<ListView>("PreferenceList");
    list->style.margin = Kinet::UIElements::Edges{0, 16, 0, 0};
    list->style.flexGrow = 1;
    list->style.outlineColor = Kinet::Color(0.18f, 0.18f, 0.18f, 1.0f);
    list->style.outlineWidth = 2;
    list->fixedItemHeight = 25;
    list->makeItem = [] { return std::unique_ptr<VisualElement>(UIFactory::CreateLabel("")); };
    // The range check covers a row index asked for while rows_ holds fewer entries than the list
    // was last told.
    list->bindItem = [this, alive](VisualElement& row, int i) {
        if (!alive.expired() && i >= 0 && i < static_cast<int>(rows_.size()))
            static_cast<Label&>(row).text = rows_[static_cast<std::size_t>(i)];
    };
    list_ = list;
    // Must follow the assignment of list_, because Show skips the widget while it is null. The
    // front file matches the picker's initial choice.
    Show(files_.front());
}

// The refresh button passes fileName_ itself, so the assignment may be a self-assignment, which
// std::string allows.
void PreferenceSubPanel::Show(const std::string& fileName) {
    fileName_ = fileName;
    rows_ = Rows(fileName);
    if (list_) {
        // rows_ is already replaced here, so the rebinding reads the new contents and the count
        // agrees with them.
        list_->itemCount = static_cast<int>(rows_.size());
        list_->RefreshItems();
    }
    Kinet::Trace::Line("console", fmt::format("panel=Archive sub={} file={} rows={} first=\"{}\"", Title(), fileName,
                                              rows_.size(), Quote(rows_.empty() ? "" : rows_.front())));
}

// ---- objects

std::vector<std::string> ObjectSubPanel::GetSupportObjectFiles() {
    static constexpr std::array<std::string_view, 5> kText = {".txt", ".json", ".xml", ".xxml", ".xjson"};
    const std::string folder = ArchiveFolder("ObjectFiles");
    std::vector<std::string> out;
    for (const auto& name : RegularFiles(folder)) {
        const auto dot = name.rfind('.');
        // Skips names without a dot and names whose only dot comes first, such as ".txt".
        if (dot == std::string::npos || dot == 0) continue;
        const std::string_view ext = std::string_view(name).substr(dot);
        if (std::find(kText.begin(), kText.end(), ext) != kText.end()) out.push_back(JoinPath(folder, name));
    }
    return out;
}

std::string ObjectSubPanel::ContentText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "读取失败：" + ValidUtf8(fs::path(path).filename().string());
    std::string bytes(kShownBytes, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // The buffer starts out full of zeros. Without cutting it to the bytes actually read, any file
    // shorter than kShownBytes would be taken for binary below.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    // Only the part that was read is tested; a zero byte beyond kShownBytes does not count.
    if (bytes.find('\0') != std::string::npos) return "(二进制内容，不显示)";
    return EscapeMarkup(ValidUtf8(bytes));
}

void ObjectSubPanel::DrawGUI(VisualElement& parent) {
    parent.Add(UIFactory::CreateTitleLabel("目前仅支持非二进制对象文件浏览"));
    files_ = GetSupportObjectFiles();
    content_ = nullptr;
    if (files_.empty()) {
        parent.Add(UIFactory::CreateLabel("未找到支持浏览的对象文件"));
        return;
    }
    std::vector<std::string> names;
    for (const auto& f : files_) names.push_back(Stem(fs::path(f).filename().string()));
    EnumField& picker = Picker(parent, "选择对象文件:", "ObjectPicker", names);
    std::weak_ptr<int> alive = alive_;
    // `names` is captured by value and was filled in the order of files_, so an index into one
    // fits the other.
    picker.valueChanged = [this, alive, names](const std::string& name) {
        if (alive.expired()) return;
        // Two files that differ only in extension share a name: the first listed is shown.
        for (std::size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return Show(i);
    };
    parent.Add(UIFactory::CreateLabel("内容如下:"));
    auto* scroll = parent.Add<ScrollView>("ObjectScroll");
    scroll->style.flexGrow = 1;
    auto content = UIFactory::CreateLabel("");
    content->SetName("ObjectContent");
    content_ = static_cast<Label*>(scroll->contentContainer()->Add(std::move(content)));
    Show(0);
}

void ObjectSubPanel::Show(std::size_t index) {
    if (index >= files_.size() || !content_) return;
    content_->text = ContentText(files_[index]);
    std::error_code ec;
    // This is the full size on disk, not the part shown: a 70000-byte file is traced as 70000
    // although 65536 bytes are displayed. A failed query is traced as 0.
    const auto size = fs::file_size(files_[index], ec);
    Kinet::Trace::Line("console", fmt::format("panel=Archive sub={} file={} bytes={}", Title(),
                                              fs::path(files_[index]).filename().string(), ec ? 0 : size));
}

// ---- the tab

ArchiveDebugInjector::ArchiveDebugInjector()
    : subPanels_{std::make_unique<PreferenceSubPanel>(), std::make_unique<ObjectSubPanel>()} {}

// Runs while the members still exist, and repeating it after an explicit OnDestroy is harmless
// because all the pointers are null by then.
ArchiveDebugInjector::~ArchiveDebugInjector() { OnDestroy(); }

void ArchiveDebugInjector::OnInitialized() { Build(); }

// Creates the view unattached in child_. selected_ is not reset, so a rebuilt view opens on the
// sub-tab that was last chosen.
void ArchiveDebugInjector::Build() {
    child_ = std::make_unique<VisualElement>("ArchiveRoot");
    child_->style.flexDirection = FlexDirection::Row;
    child_->style.flexGrow = 1;
    tabs_ = child_->Add<VisualElement>("ArchiveTabs");
    tabs_->style.flexDirection = FlexDirection::Column;
    tabs_->style.justifyContent = Justify::FlexStart;
    pane_ = child_->Add<VisualElement>("ArchivePane");
    pane_->style.flexDirection = FlexDirection::Column;
    pane_->style.flexGrow = 1;
    pane_->style.margin = Kinet::UIElements::Edges{16, 0, 0, 0};
    pane_->style.padding = Kinet::UIElements::Edges{16, 0, 0, 0};
    pane_->AddToClassList("Divider");
    std::weak_ptr<int> alive = alive_;
    for (std::size_t i = 0; i < subPanels_.size(); ++i) {
        auto tab = UIFactory::CreateTab(subPanels_[i]->Title());
        tab->SetName("Tab:" + subPanels_[i]->Title());
        tab->style.fontSize = 20;
        tab->style.margin = Kinet::UIElements::Edges{0, 16, 0, 0};
        tab->style.minWidth = Length::Px(120);
        tab->clicked = [this, alive, i] {
            if (!alive.expired()) Select(static_cast<int>(i));
        };
        tabs_->Add(std::move(tab));
    }
    subPanels_[static_cast<std::size_t>(selected_)]->DrawGUI(*pane_);
    // Tabs are added in the order of subPanels_, so one index serves both. The disabled button
    // marks the current selection.
    static_cast<Button*>(tabs_->ElementAt(selected_))->enabled = false;
}

void ArchiveDebugInjector::Select(int index) {
    // Choosing the current tab again, an index out of range, or a call while no view is built
    // changes nothing.
    if (index == selected_ || index < 0 || index >= static_cast<int>(subPanels_.size()) || pane_ == nullptr) return;
    static_cast<Button*>(tabs_->ElementAt(selected_))->enabled = true;
    selected_ = index;
    // DrawGUI only appends, so the previous sub panel's elements have to go first.
    pane_->Clear();
    subPanels_[static_cast<std::size_t>(index)]->DrawGUI(*pane_);
    static_cast<Button*>(tabs_->ElementAt(index))->enabled = false;
}

// Hands the view to `parent`. If it is still attached elsewhere, the same view is moved and keeps
// its state; if it died with its old parent, a new one is built.
void ArchiveDebugInjector::OnCreateView(VisualElement& parent) {
    // shownLife_ is tested before shown_ is dereferenced, since the old parent may have destroyed
    // the view.
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        child_ = shown_->parent()->Remove(shown_);
    if (!child_) Build();
    // The raw pointer and the liveness token are taken before the move, which leaves child_ empty.
    shown_ = child_.get();
    shownLife_ = shown_->Liveness();
    parent.Add(std::move(child_));
}

void ArchiveDebugInjector::OnDestroy() {
    if (!child_ && shown_ != nullptr && !shownLife_.expired() && shown_->parent() != nullptr)
        shown_->parent()->Remove(shown_);
    shown_ = nullptr;
    child_.reset();
    tabs_ = pane_ = nullptr;
}

void ArchiveDebugInjector::Register() { JXB::Box::RegisterDebugPanel<ArchiveDebugInjector>(); }

}  // namespace Terravel::Archive::Debugging
