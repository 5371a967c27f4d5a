/*
 * Fills a list box with one row per disk offered and picks the root to suggest first. The loop
 * filters the disks, has StorageRowText word the ones on the storage system and words local ones
 * itself. A row carries its disk's index, since filtered disks leave row numbers and disk indexes
 * out of step. The shortage warning is returned, not shown, so the caller decides when it appears.
 */
#include "ui/lunlist.h"

#include "platform/win/messagebox.h"
#include "ui/vldlistbox.h"

namespace {

// The row of a disk on the storage system.
QString StorageRowText(const KVR_DISK_LIST& disks, int index, bool showTags)
{
    const KVR_DISK& disk = disks.disks[size_t(index)];
    const char* format = nullptr;
    if (disk.usableDestination) {
        format = disk.lunType == KVR_LUN_VLD   ? "VLD %ls (N/A)"
                 : disk.lunType == KVR_LUN_LUN ? "LUN %ls %ls"
                                               : "VDISK %ls %ls";
    } else {
        format = disk.lunType == KVR_LUN_VLD   ? "VLD %ls (N/A)"
                 : disk.lunType == KVR_LUN_LUN ? "LUN %ls (N/A)"
                                               : "VDISK %ls (N/A)";
    }
    // In QString::asprintf, %ls takes UTF-16 data, which qUtf16Printable supplies. Formats with a
    // single %ls leave the second argument unread.
    QString text = QString::asprintf(format, qUtf16Printable(disk.root), qUtf16Printable(QString()));
    if (showTags) {
        if (disk.farlink)
            text += QStringLiteral(" (F/L)");
        if (disk.systemFiles)
            text += QStringLiteral(" (SYS)");
        if (disk.mountPointRoot)
            text += QStringLiteral(" (MPRoot)");
    }
    QString peers;
    GetDiskGroupPeers(index, &disks, peers);
    return text + peers;
}

} // namespace

std::optional<StorageBox> FillLunListBox(const KVR_DISK_LIST* disks, CVLDListBox* list, QString& firstRoot,
                                         bool showTags, bool warnFewLuns, bool allowMoveToLocalDisk)
{
    if (list) {
        list->clear();
        // The rows' tooltips read the list their data indexes.
        list->SetDiskList(disks);
    }
    // Cleared before the null check, so an early return or a list with no fitting disk leaves no
    // stale root with the caller.
    firstRoot.clear();
    if (!disks || !list)
        return std::nullopt;
    int storageDisks = 0;
    for (size_t i = 0; i < disks->disks.size(); ++i) {
        const KVR_DISK& disk = disks->disks[i];
        if (disk.onStorage)
            ++storageDisks;
        if (disk.inUse && !allowMoveToLocalDisk)
            continue;
        QString text;
        if (disk.onStorage) {
            text = StorageRowText(*disks, int(i), showTags);
            // A VLD cannot take data, so it is never offered first.
            if (firstRoot.isEmpty() && disk.usableDestination && disk.lunType != KVR_LUN_VLD)
                firstRoot = disk.root;
        } else {
            if (!allowMoveToLocalDisk)
                continue;
            text = QString::asprintf("Local %ls", qUtf16Printable(disk.root));
            if (!disk.usableDestination)
                text += QStringLiteral(" (N/A)");
        }
        auto* item = new QListWidgetItem(text, list);
        // With disk 0 local, disks 1 and 2 free on the storage system and local moves off, rows 0
        // and 1 carry 1 and 2.
        item->setData(Qt::UserRole, int(i));
    }
    // The rows are already in place here, so a warning does not mean an empty list.
    if (warnFewLuns && storageDisks < 2)
        return StorageBox{QStringLiteral("The minimum number of Data Quellos LUNs to run Kovarin is two. Please "
                                         "create more LUNs using Corvath, then re-run Configuration Wizard."),
                          MB_OK};
    return std::nullopt;
}
