#pragma once
// The LUN list filled from the host's disk list, for the choices of where
// a database, a log or a Drevlin directory goes.

#include "engine/storage.h"

#include <QString>

#include <optional>

class CVLDListBox;

// Fills the list with the host's disks; each row's data is the disk's index
// in the list, which the rows' tooltips read. Disks in use and local disks
// are offered only when moving to a local disk is allowed. firstRoot gets
// the first usable storage-system disk that can take data. With
// warnFewLuns, the warning to show when fewer than two storage-system disks
// were counted (one in use counts too).
std::optional<StorageBox> FillLunListBox(const KVR_DISK_LIST* disks, CVLDListBox* list, QString& firstRoot,
                                         bool showTags, bool warnFewLuns, bool allowMoveToLocalDisk);
