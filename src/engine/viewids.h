#pragma once
// The frame's tab and pane ids. A worker's refresh notice and a dialog's
// refresh request name the view to reload with them.

namespace Tab {
constexpr int AllViews = 0;
constexpr int Wizards = 2;
constexpr int Backup = 3;
constexpr int Restore = 8;
constexpr int Reports = 10;
constexpr int ReportTreePane = 5;
constexpr int ReportViewPane = 7;
} // namespace Tab
