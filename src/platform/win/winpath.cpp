/*
 * Handles Windows path strings purely as text, so the answers do not depend on whether a path
 * exists. Normalized settles slash direction and trailing separators, and the comparisons, the
 * prefix search and Parent build on it; DriveIndex is the shared test for a drive letter.
 * Normalized leaves "." and ".." in place, so prefix tests compare such components literally
 * unless the path went through Canonical first.
 */
#include "platform/win/winpath.h"

#include <QStringList>

namespace WinPath {

// The letter itself is not checked, and "D:/" counts as a root only after its slash was turned.
bool IsDriveRoot(const QString& path)
{
    return (path.size() == 3 && path.at(1) == QLatin1Char(':') && path.at(2) == QLatin1Char('\\'))
           || (path.size() == 2 && path.at(1) == QLatin1Char(':'));
}

QString Normalized(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (p.size() == 2 && p.at(1) == QLatin1Char(':'))
        return p + QLatin1Char('\\');
    // Stops at three characters, so "D:\\\" shrinks to "D:\" and no further.
    while (p.size() > 3 && p.endsWith(QLatin1Char('\\')))
        p.chop(1);
    // Short paths that are no drive root still lose their separator: "ab\" becomes "ab".
    if (p.size() > 1 && p.size() <= 3 && p.endsWith(QLatin1Char('\\')) && !IsDriveRoot(p))
        p.chop(1);
    return p;
}

int DriveIndex(const QString& path)
{
    if (path.size() < 2 || path.at(1) != QLatin1Char(':'))
        return -1;
    const QChar c = path.at(0).toUpper();
    if (c < QLatin1Char('A') || c > QLatin1Char('Z'))
        return -1;
    return c.unicode() - u'A';
}

bool IsAbsoluteDrivePath(const QString& raw)
{
    QString path = raw;
    path.replace(QLatin1Char('/'), QLatin1Char('\\'));
    if (DriveIndex(path) < 0 || path.size() < 3 || path.at(2) != QLatin1Char('\\'))
        return false;
    const QStringList parts = path.mid(3).split(QLatin1Char('\\'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // A "." component is refused as well as "..".
        if (part == QLatin1String("..") || part == QLatin1String("."))
            return false;
    }
    return true;
}

bool Equal(const QString& a, const QString& b) { return Normalized(a).compare(Normalized(b), Qt::CaseInsensitive) == 0; }

bool StartsWith(const QString& path, const QString& prefix)
{
    const QString p = Normalized(path);
    const QString pre = Normalized(prefix);
    if (!p.startsWith(pre, Qt::CaseInsensitive))
        return false;
    // The character after the prefix must be a separator: "D:\ab" is not below "D:\a", "D:\a\b"
    // is. A root such as "D:\" already ends with one. Equal sizes are tested first, which keeps
    // at() in range.
    return p.size() == pre.size() || pre.endsWith(QLatin1Char('\\')) || p.at(pre.size()) == QLatin1Char('\\');
}

int LongestPrefix(const QString& path, const QStringList& prefixes)
{
    int best = -1;
    qsizetype bestSize = -1;
    for (int i = 0; i < prefixes.size(); ++i) {
        if (prefixes[i].isEmpty() || !StartsWith(path, prefixes[i]))
            continue;
        const qsizetype size = Normalized(prefixes[i]).size();
        // On equal length the earlier prefix wins.
        if (size > bestSize) {
            best = i;
            bestSize = size;
        }
    }
    return best;
}

bool Canonical(const QString& path, QString* out)
{
    // path and out must be different strings, as out is emptied before path is read.
    out->clear();
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // "D:" passes and "D:x" does not.
    if (DriveIndex(p) < 0 || (p.size() > 2 && p.at(2) != QLatin1Char('\\')))
        return false;
    QStringList kept;
    for (const QString& part : p.mid(2).split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String("."))
            continue;
        if (part == QLatin1String("..")) {
            // "D:\a\..\.." fails here: the first ".." removes "a", the second finds nothing left.
            if (kept.isEmpty())
                return false;
            kept.removeLast();
            continue;
        }
        kept << part;
    }
    *out = p.left(1).toUpper() + QStringLiteral(":\\") + kept.join(QLatin1Char('\\'));
    return true;
}

QString WithTrailingSeparator(const QString& path)
{
    const QString p = Normalized(path);
    return p.isEmpty() || p.endsWith(QLatin1Char('\\')) ? p : p + QLatin1Char('\\');
}

bool HasInvalidCharacter(const QString& path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c.unicode() < 0x20 || QStringLiteral("<>\"|?*").contains(c) || (c == QLatin1Char(':') && i != 1))
            return true;
    }
    return false;
}

QString Extension(const QString& path)
{
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    // Without a separator lastIndexOf gives -1, so mid(0) takes the whole string.
    const QString last = p.mid(p.lastIndexOf(QLatin1Char('\\')) + 1);
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : last.mid(dot + 1);
}

bool IsUnc(const QString& path)
{
    const QString p = path.trimmed();
    auto separator = [&](int i) { return p.at(i) == QLatin1Char('\\') || p.at(i) == QLatin1Char('/'); };
    return p.size() >= 2 && separator(0) && separator(1);
}

QString Parent(const QString& path)
{
    const QString p = Normalized(path);
    if (IsDriveRoot(p))
        return QString();
    const qsizetype cut = p.lastIndexOf(QLatin1Char('\\'));
    if (cut <= 0)
        return QString();
    // For "D:\b.txt" cut is 2; taking three characters keeps the root's separator.
    if (cut == 2 && DriveIndex(p) >= 0)
        return p.left(3);
    return p.left(cut);
}

} // namespace WinPath
