#pragma once
// Syntax of Windows paths on another machine. Never touches the local file
// system: these paths live on the Exchange host.

#include <QString>
#include <QStringList>

namespace WinPath {
// "D:\x\" -> "D:\x"; a drive root keeps its backslash ("D:\"); "D:" -> "D:\".
QString Normalized(const QString& path);
bool IsDriveRoot(const QString& path);
// 0 for A: .. 25 for Z:, -1 when the path does not start with a drive.
int DriveIndex(const QString& path);
// An absolute path on a drive: "X:\..." with no ".." component.
bool IsAbsoluteDrivePath(const QString& path);
bool Equal(const QString& a, const QString& b);
// True when path lies at or below prefix (whole components, no case).
bool StartsWith(const QString& path, const QString& prefix);
// The index of the longest prefix the path lies at or below (as
// StartsWith; empty prefixes never match), -1 for none.
int LongestPrefix(const QString& path, const QStringList& prefixes);
// The folder that holds the last component: "D:\a\b.txt" -> "D:\a",
// "D:\b.txt" -> "D:\"; empty for a drive root or a path without a folder.
QString Parent(const QString& path);
} // namespace WinPath
