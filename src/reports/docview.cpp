#include "reports/docview.h"

#include <QFile>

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
