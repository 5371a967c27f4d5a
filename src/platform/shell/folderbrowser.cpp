/*
 * Asks for a folder through a replaceable hook, or through Qt's own dialog when none is set.
 */
#include "platform/shell/folderbrowser.h"

#include <QDir>
#include <QFileDialog>

namespace {
FolderBrowserHook g_hook;
}

void SetFolderBrowserHook(FolderBrowserHook hook) { g_hook = std::move(hook); }

bool BrowseForFolder(QWidget* parent, const QString& title, const QString& startPath, QString* chosen)
{
    if (g_hook)
        return g_hook(parent, title, startPath, chosen);
    const QString dir = QFileDialog::getExistingDirectory(
        parent, title, startPath, QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    // Qt returns an empty string on cancel; chosen then keeps its old value.
    if (dir.isEmpty())
        return false;
    if (chosen)
        *chosen = QDir::cleanPath(dir);
    return true;
}
