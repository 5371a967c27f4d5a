#pragma once
// A disk of the Exchange host as the server lists it, for the disk lists
// tests build by hand. The drive number follows the root's letter.

#include "interfaces/kvrexchange.h"

#include <QString>

inline KVR_DISK HostDisk(const QString& root, quint32 id, bool onStorage, quint32 lunType = KVR_LUN_LUN,
                         bool usable = true)
{
    KVR_DISK d;
    d.root = root;
    d.diskId = id;
    d.onStorage = onStorage;
    d.lunType = onStorage ? lunType : 0;
    d.usableDestination = usable;
    d.driveNumber = root.isEmpty() ? 0 : quint32(root.at(0).toUpper().unicode() - u'A');
    return d;
}
