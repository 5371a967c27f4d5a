#pragma once
// The Reports tab: the report tree and the report text.

#include <QPlainTextEdit>
#include <QTreeWidget>

class CDocTreeView : public QTreeWidget {
    Q_OBJECT
public:
    explicit CDocTreeView(QWidget* parent = nullptr);
    // Lists the report share's categories and reports.
    void LoadTree();
};

class CDocView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CDocView(QWidget* parent = nullptr);
    // Shows a report file as plain text.
    bool ShowFile(const QString& localPath);
};
