#pragma once
// Taking a lock file whose last owner is gone.
//
// QLockFile finds a lock stale when the process it names has ended, or when
// the file is older than the stale time. A lock file its writer left empty
// or unreadable (a crash or a full disk while it was being made) names no
// process, so QLockFile waits out the stale time for it. Every live owner
// holds a file lock on its lock file; such a file with nobody holding that
// lock is taken over here as soon as it is old enough not to be a live
// writer's file in the moment between its creation and its first write.

#include <QString>

class QLockFile;

// Locks `lock` (made on `path`) within timeoutMs, taking over a lock file
// whose owner is gone. On failure lock.error() says why.
bool TryLockFile(QLockFile& lock, const QString& path, int timeoutMs);

// Removes the lock file at path when it names no owner and no process holds
// it; true when it was removed (or was already gone).
bool RemoveOwnerlessLockFile(const QString& path);
