#pragma once
// The shell's folder browser: a modal folder picker. Qt's own dialog, not
// the desktop's, so it behaves the same everywhere (offscreen included).

#include <QString>

#include <functional>

class QWidget;

// TRUE with *chosen set when the user picked a folder; FALSE on Cancel,
// leaving *chosen as it was.
bool BrowseForFolder(QWidget* parent, const QString& title, const QString& startPath, QString* chosen);

// Tests answer instead of showing the dialog.
using FolderBrowserHook =
    std::function<bool(QWidget* parent, const QString& title, const QString& startPath, QString* chosen)>;
void SetFolderBrowserHook(FolderBrowserHook hook);
