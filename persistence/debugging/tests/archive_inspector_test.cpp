/*
 * Checks which files the archive tab lists and what text it shows for them, using real files in a
 * test data folder. The fixture points the application at that folder before boot, and the tests
 * fill it either through the archive code or with raw bytes. Two tests call the static listing and
 * reading functions directly; the third runs a whole panel through initialization, display, tab
 * selection and destruction.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kinet/application.h"
#include "kinet/host.h"
#include "kinet/host_testing.h"
#include "kinet/visual_element.h"
#include "persistence/archive/archives.h"
#include "persistence/debugging/archive_debug_injector.h"
#include "persistence/prefs/preference_archive.h"
#include "persistence/tests/archive_test_support.h"

namespace Terravel::Archive::Debugging {
namespace {

namespace fs = std::filesystem;
using namespace Kinet::UIElements;

// Gives each test its own data folder and a booted host; the path must be set before boot.
class ArchiveInspectorTest : public Kinet::HostFixture {
protected:
    void BeforeBoot() override { Kinet::Application::SetPersistentDataPath(folder_.str()); }
    void TearDown() override {
        // Archives are reset while the host is still up; the application profile goes last.
        Archives::ResetForTests();
        Kinet::HostFixture::TearDown();
        Kinet::Application::ResetProfile();
    }
    // A preference file with one long record, written by the archive itself.
    void MakePrefs(const std::string& name, const std::string& key, std::int64_t value) {
        auto task = PreferenceArchive::CreatePreferenceAsync(name);
        // Creation is asynchronous, so the task is driven until it completes before its result is
        // taken. A failed ASSERT leaves only this helper, not the calling test.
        ASSERT_TRUE(ArchiveTest::Drive([&] { return task.IsCompleted(); }));
        auto archive = task.Result();
        archive->SetLong(key, value);
        // Waits for the write, so the file can be copied or read as soon as the helper returns.
        auto done = archive->WaitForCompletion();
        ASSERT_TRUE(ArchiveTest::Drive([&] { return done.IsCompleted(); }));
    }
    void Write(const std::string& rel, const std::string& bytes) {
        fs::create_directories(fs::path(folder_ / rel).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are flushed before
        // the next step.
        std::ofstream(folder_ / rel, std::ios::binary) << bytes;
    }
    ArchiveTest::DataFolder folder_;
};

TEST_F(ArchiveInspectorTest, PreferenceFilesAreReadByTheirOwnNames) {
    EXPECT_TRUE(PreferenceSubPanel::GetPreferenceFiles().empty());
    MakePrefs("x", "old", 1);
    MakePrefs("y", "new", 2);
    // The copy holds y's record under a name that begins like x's. Reading the wrong file would
    // show "old = 1" instead of "new = 2".
    fs::copy_file(folder_ / "Preferences/y.prefs", folder_ / "Preferences/x.v2.prefs");
    // One byte more than 1 MiB: the file must still be listed, but reading it must give a single
    // failure row.
    Write("Preferences/big.prefs", std::string(1048577, 'a'));
    Write("Preferences/notes.txt", "x");
    // A folder and a link with the right extension, both of which the listing has to leave out.
    fs::create_directories(folder_ / "Preferences/dir.prefs");
    fs::create_symlink(folder_ / "Preferences/x.prefs", folder_ / "Preferences/link.prefs");
    EXPECT_EQ(PreferenceSubPanel::GetPreferenceFiles(),
              (std::vector<std::string>{"big.prefs", "x.prefs", "x.v2.prefs", "y.prefs"}));
    struct Case {
        const char* file;
        std::vector<std::string> rows;
    } cases[] = {
        {"x.prefs", {"old = 1"}},
        {"x.v2.prefs", {"new = 2"}},  // not x.prefs
        {"a\\b.prefs", {"a\\b.prefs：名称不符合存档规则"}},
    };
    for (const auto& c : cases) EXPECT_EQ(PreferenceSubPanel::Rows(c.file), c.rows) << c.file;
    // Only the prefix is compared, as the rest is the exception's own text.
    const auto big = PreferenceSubPanel::Rows("big.prefs");
    ASSERT_EQ(big.size(), 1u);
    EXPECT_TRUE(big[0].starts_with("读取失败：")) << big[0];
}

TEST_F(ArchiveInspectorTest, ObjectFilesAndWhatTheyShow) {
    // Unescaped, the "<b>" in the key would be parsed as markup and turn the text bold.
    Write("ObjectFiles/b.json", "{\"<b>\":1}");
    Write("ObjectFiles/b.txt", "text");
    Write("ObjectFiles/c.JSON", "no");
    Write("ObjectFiles/d.bin", "no");
    // The explicit length keeps the zero byte, at which a plain literal would end.
    Write("ObjectFiles/e.xml", std::string("a\0b", 3));
    Write("ObjectFiles/f.xjson", "bad\xff");
    Write("ObjectFiles/g.txt", std::string(70000, 'z'));
    std::vector<std::string> names;
    for (const auto& p : ObjectSubPanel::GetSupportObjectFiles()) names.push_back(fs::path(p).filename().string());
    EXPECT_EQ(names, (std::vector<std::string>{"b.json", "b.txt", "e.xml", "f.xjson", "g.txt"}));
    // Parses the text as the label does and joins the spans, so the expectations compare what a
    // user sees and not the escaped form.
    auto shown = [&](const std::string& name) {
        std::string plain;
        for (const auto& span : Label::ParseSpans(ObjectSubPanel::ContentText(folder_ / ("ObjectFiles/" + name)))) {
            EXPECT_FALSE(span.bold);
            plain += span.text;
        }
        return plain;
    };
    EXPECT_EQ(shown("b.json"), "{\"<b>\":1}");
    EXPECT_EQ(shown("e.xml"), "(二进制内容，不显示)");
    // The stray byte 0xFF comes out as U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(shown("f.xjson"), "bad\xEF\xBF\xBD");
    EXPECT_EQ(shown("g.txt").size(), ObjectSubPanel::kShownBytes);
}

TEST_F(ArchiveInspectorTest, EmptyFoldersAndSubTabs) {
    ArchiveDebugInjector panel;
    EXPECT_EQ(panel.Title(), "存档");
    EXPECT_EQ(panel.Priority(), 0);
    EXPECT_EQ(panel.Height(), 550);
    panel.OnInitialized();
    VisualElement area;
    panel.OnCreateView(area);
    // Buttons pass the cast to Label as well, so they are filtered out explicitly.
    auto texts = [&] {
        std::vector<std::string> out;
        for (VisualElement* e : area.Q("ArchivePane")->QueryAll(""))
            if (auto* l = dynamic_cast<Label*>(e); l && !dynamic_cast<Button*>(e)) out.push_back(l->text);
        return out;
    };
    EXPECT_EQ(texts(), (std::vector<std::string>{"未找到支持浏览的偏好文件"}));
    panel.Select(1);
    // The repeated call must do nothing; a second draw without clearing would double the labels
    // expected below.
    panel.Select(1);
    EXPECT_EQ(texts(), (std::vector<std::string>{"目前仅支持非二进制对象文件浏览", "未找到支持浏览的对象文件"}));
    EXPECT_FALSE(area.Q<Button>("Tab:对象存储")->enabled);
    EXPECT_TRUE(area.Q<Button>("Tab:偏好存储")->enabled);
    // Called while `area` still exists, so the view is detached from a living parent.
    panel.OnDestroy();
}

}  // namespace
}  // namespace Terravel::Archive::Debugging
