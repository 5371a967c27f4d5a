#pragma once
// The report tree of the Reports tab.

#include <QTreeWidget>

class CDocTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CDocTreeView(QWidget* parent = nullptr);
    // Lists the report share's categories and reports.
    void LoadTree();
};
