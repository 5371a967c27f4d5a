#include "platform/win/lockfile.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QLockFile>
#include <QThread>

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// QLockFile creates its file empty and writes its owner a moment later; a
// file younger than this may be a live writer's in that moment.
constexpr qint64 kOwnerlessAgeMs = 250;

qint64 AgeMs(const struct stat& st)
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (qint64(now.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000 + (now.tv_nsec - st.st_mtim.tv_nsec) / 1000000;
}

bool namesAnOwner(const QString& path)
{
    qint64 pid = 0;
    QString host, app;
    return QLockFile(path).getLockInfo(&pid, &host, &app);
}
} // namespace

bool RemoveOwnerlessLockFile(const QString& path)
{
    // A lock that names its owner is QLockFile's to judge.
    if (namesAnOwner(path))
        return false;
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    bool removed = false;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // Still the file we hold, and still without an owner: a writer that
        // made a new lock meanwhile keeps it.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(native.constData(), &named) == 0 && held.st_dev == named.st_dev
            && held.st_ino == named.st_ino && AgeMs(held) >= kOwnerlessAgeMs && !namesAnOwner(path))
            removed = ::unlink(native.constData()) == 0;
    }
    ::close(fd);
    return removed;
}

bool TryLockFile(QLockFile& lock, const QString& path, int timeoutMs)
{
    const QDeadlineTimer deadline(qMax(0, timeoutMs));
    for (;;) {
        if (lock.tryLock(0))
            return true;
        if (lock.error() != QLockFile::LockFailedError)
            return false;
        const bool removed = RemoveOwnerlessLockFile(path);
        if (deadline.hasExpired())
            return removed && lock.tryLock(0);
        if (!removed)
            QThread::msleep(static_cast<unsigned long>(qBound(qint64(1), deadline.remainingTime(), qint64(20))));
    }
}
