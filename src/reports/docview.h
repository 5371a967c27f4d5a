#pragma once
// The report text of the Reports tab.

#include <QPlainTextEdit>

class CDocView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CDocView(QWidget* parent = nullptr);
    // Shows a report file as plain text.
    bool ShowFile(const QString& localPath);
};
