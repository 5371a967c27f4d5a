/*
 * Maps a UNC report path to a local one by resolving only its host and share, then appending the
 * remaining parts.
 */
#include "reports/reportpath.h"

#include "platform/net/netshare.h"

#include <QStringList>

QString ReportLocalPath(const QString& path)
{
    if (!path.startsWith(QLatin1String("\\\\")))
        return path;
    const QStringList parts = path.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    if (parts.size() < 2)
        return QString();
    QString local = ResolveUncPath(QStringLiteral("\\\\") + parts.at(0) + QLatin1Char('\\') + parts.at(1));
    if (local.isEmpty())
        return QString();
    // For "\\h\s\a\b.txt" this adds "/a" and "/b.txt". A part holding "/" is refused because it
    // would add a folder level of its own.
    for (const QString& part : parts.mid(2)) {
        if (part == QLatin1String(".") || part == QLatin1String("..") || part.contains(QLatin1Char('/')))
            return QString();
        local += QLatin1Char('/') + part;
    }
    return local;
}
