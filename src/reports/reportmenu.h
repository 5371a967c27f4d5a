#pragma once
// The popup menus of the report views: entries that run a view's commands,
// enabled as the view says.

#include "platform/classlib/cmdrouter.h"

#include <QPoint>

#include <initializer_list>

class QWidget;

struct ReportMenuEntry {
    UINT id;          // 0: a separator
    const char* text;
};

// Shows the menu at a global point ((-1,-1): from the keyboard) and runs
// the chosen command on the target.
void ShowReportMenu(QWidget* owner, CCmdTarget* target, std::initializer_list<ReportMenuEntry> entries, QPoint at);
