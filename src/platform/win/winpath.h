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
// The canonical form of an absolute drive path: '/' read as '\', repeated
// separators joined, "." and ".." resolved, "X:" read as "X:\"; a drive
// root keeps its separator and nothing else ends with one. False (out
// empty) for a relative, drive-relative or UNC path and for a ".." that
// would climb above the drive.
bool Canonical(const QString& path, QString* out);
// A root as roots are compared and kept: "X:\mnt\lun1" -> "X:\mnt\lun1\".
QString WithTrailingSeparator(const QString& path);
// A character no Windows path may hold: control characters, < > " | ? *,
// and ':' anywhere but after the drive letter.
bool HasInvalidCharacter(const QString& path);
// A network path: "\\host\share..." ('/' read as '\'), leading blanks
// ignored.
bool IsUnc(const QString& path);
// What follows the last '.' of the last component, empty without one.
QString Extension(const QString& path);
// The folder that holds the last component: "D:\a\b.txt" -> "D:\a",
// "D:\b.txt" -> "D:\"; empty for a drive root or a path without a folder.
QString Parent(const QString& path);
} // namespace WinPath
