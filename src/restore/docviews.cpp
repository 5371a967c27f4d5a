/*
 * Sets up a tree without a header and a read-only text view whose ShowFile() replaces the text
 * with a file decoded as UTF-8; a file that cannot be opened leaves the old text standing.
 */
#include "restore/docviews.h"

#include <QFile>

CDocTreeView::CDocTreeView(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
}

void CDocTreeView::LoadTree() {}

CDocView::CDocView(QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
}

bool CDocView::ShowFile(const QString& localPath)
{
    QFile f(localPath);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    setPlainText(QString::fromUtf8(f.readAll()));
    return true;
}
