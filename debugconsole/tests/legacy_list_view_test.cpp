/*
 * These tests check the list view's arithmetic without drawing anything. Visible turns the list's
 * rectangle, the clip and the scroll offset into a first and last row; ScrollTo and HandleKey take
 * that range to work out a new offset or selection. All cases use rows 20 high, mostly with a clip
 * 200 high, so ten rows fit.
 */
#include <gtest/gtest.h>

#include "debugconsole/legacy_panels.h"

namespace JXB::List {
namespace {

using Kinet::GuiRect;
using Kinet::KeyCode;

// Scrolled by 30, the clip covers 30 to 230, so row 1 is partly visible at the top and row 11, at
// 220 to 240, at the bottom. A row starting exactly at the clip's end is left out: at the top, the
// last row is 9. An empty list gives last = -1, so a loop from first to last does nothing.
TEST(LegacyListView, VisibleRowsTable) {
    struct Case {
        const char* what;
        GuiRect reserved, clip;
        float scrollY;
        int total;
        int first, last;
    } cases[] = {
        {"no rows", {0, 0, 460, 3}, {0, 0, 460, 200}, 0, 0, 0, -1},
        {"short list", {0, 0, 460, 63}, {0, 0, 460, 200}, 0, 3, 0, 2},
        {"long list at top", {0, 0, 460, 2003}, {0, 0, 460, 200}, 0, 100, 0, 9},
        {"long list scrolled", {0, 0, 460, 2003}, {0, 30, 460, 200}, 30, 100, 1, 11},
        {"reserved below the scroll top", {0, 50, 460, 2003}, {0, 0, 460, 200}, 0, 100, 0, 9},
        {"no readable clip", {0, 0, 460, 2003}, {-1, -1, 0, 0}, 0, 100, 0, 99},
        {"empty clip counts as one", {0, 0, 460, 2003}, {0, 0, 0, 0}, 0, 100, 0, 0},
    };
    for (const auto& c : cases) {
        const VisibleRows v = ListViewShared::Visible(c.reserved, c.clip, c.scrollY, c.total, 20);
        EXPECT_EQ(v.first, c.first) << c.what;
        EXPECT_EQ(v.last, c.last) << c.what;
        EXPECT_GE(v.first, 0) << c.what;
    }
}

TEST(LegacyListView, ScrollIntoViewStaysInTheList) {
    const VisibleRows v = ListViewShared::Visible({0, 0, 460, 63}, {0, 0, 460, 200}, 0, 3, 20);
    // A short list never scrolls, whatever row is selected.
    for (int row : {0, 1, 2}) EXPECT_EQ(ListViewShared::ScrollTo(row, v, 0, 3, 20), 0.0f) << row;
    const VisibleRows lv = ListViewShared::Visible({0, 0, 460, 2003}, {0, 0, 460, 200}, 0, 100, 20);
    // The offset moves just far enough to show the whole row at the bottom: row 50 ends at 51 * 20
    // = 1020, giving 1020 - 200 = 820. Row 5 is already visible, so the offset stays at 0.
    EXPECT_EQ(ListViewShared::ScrollTo(50, lv, 0, 100, 20), 51 * 20 - 200.0f);
    EXPECT_EQ(ListViewShared::ScrollTo(5, lv, 0, 100, 20), 0.0f);
    EXPECT_EQ(ListViewShared::ScrollTo(99, lv, 0, 100, 20), 100 * 20 - 200.0f);
}

TEST(LegacyListView, KeysMoveTheSelectionWithinTheList) {
    const VisibleRows v = ListViewShared::Visible({0, 0, 460, 2003}, {0, 0, 460, 200}, 0, 100, 20);
    struct Case {
        KeyCode key;
        int from, to;
    } cases[] = {
        {KeyCode::DownArrow, 0, 1},  {KeyCode::DownArrow, 99, 99}, {KeyCode::UpArrow, 0, 0},
        {KeyCode::UpArrow, 5, 4},    {KeyCode::Home, 40, 0},       {KeyCode::End, 3, 99},
        {KeyCode::PageDown, 0, 10},  {KeyCode::PageDown, 95, 99},  {KeyCode::PageUp, 4, 0},
    };
    // A key at the end of the list still counts as handled, though the row stays put. A page is
    // the ten visible rows, so PageDown goes from 0 to 10 but from 95 only to 99.
    for (const auto& c : cases) {
        ListViewState s(100, 20);
        s.row = c.from;
        EXPECT_TRUE(ListViewShared::HandleKey(s, c.key, v, 1));
        EXPECT_EQ(s.row, c.to) << static_cast<int>(c.key) << " from " << c.from;
        EXPECT_GE(s.scrollPos.y, 0.0f);
    }
    ListViewState columns(100, 20);
    EXPECT_TRUE(ListViewShared::HandleKey(columns, KeyCode::RightArrow, v, 3));
    EXPECT_TRUE(ListViewShared::HandleKey(columns, KeyCode::RightArrow, v, 3));
    EXPECT_TRUE(ListViewShared::HandleKey(columns, KeyCode::RightArrow, v, 3));
    // Three presses go 0, 1, 2, 2: the column stops at the last of three.
    EXPECT_EQ(columns.column, 2);
    ListViewState none(0, 20);
    // False means the key was not used, either because there are no rows or because the key does
    // not navigate.
    EXPECT_FALSE(ListViewShared::HandleKey(none, KeyCode::DownArrow, v, 1));
    EXPECT_FALSE(ListViewShared::HandleKey(columns, KeyCode::A, v, 3));
}

}  // namespace
}  // namespace JXB::List
