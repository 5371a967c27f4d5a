#pragma once
// The connected server's storage groups and databases in a check-box tree,
// as the backup tab and the backup wizard's selection page both show them:
// the rows, the check rules with the volume-set rule, the details of a row,
// the selection the tree gives and the checks made on a selection. The
// tree, the record and the backup sets stay their owner's; a
// CExchangeGroupTree only looks at them for the length of a call, so the
// owner makes one whenever it needs it.

#include "engine/backupsets.h"
#include "interfaces/kvrexchange.h"
#include "ui/statectrls.h"

#include <QString>
#include <QStringList>

#include <vector>

class CStateListCtrl;

// Item data of the tree items that stand for part of an Exchange server:
// marker in bits 31-20, server index 19-16 (always 0), storage-group index
// 15-8, database index 7-0 (0xFF for a group row). Items without a marker
// hold small plain values: 0 for the root and "All Servers", the 1-based
// list position for a known server (which is found by its name).
constexpr DWORD KVR_ITEM_MARKER_VALID = 0xFFF00000;
constexpr DWORD KVR_ITEM_MARKER_INVALID = 0xEEE00000;
constexpr DWORD KVR_SERVER_NODE_DATA = 0xFFF0FFFF;
// Group and database indexes are one byte each and 0xFF means "the group
// row", so at most this many of either are listed.
constexpr int KVR_MAX_ITEM_INDEX = 0xFE + 1;

namespace KvrItemData {
constexpr bool HasMarker(DWORD d) { return (d & KVR_ITEM_MARKER_INVALID) == KVR_ITEM_MARKER_INVALID; }
constexpr bool IsSelectable(DWORD d) { return (d & KVR_ITEM_MARKER_VALID) == KVR_ITEM_MARKER_VALID; }
constexpr bool IsServerNode(DWORD d) { return HasMarker(d) && (d & 0xFFFF) == 0xFFFF; }
constexpr bool IsGroupRow(DWORD d) { return HasMarker(d) && (d & 0xFFFF) != 0xFFFF && (d & 0xFF) == 0xFF; }
constexpr bool IsDatabaseRow(DWORD d) { return HasMarker(d) && !IsServerNode(d) && !IsGroupRow(d); }
constexpr int GroupIndex(DWORD d) { return int((d >> 8) & 0xFF); }
constexpr int DatabaseIndex(DWORD d) { return int(d & 0xFF); }
constexpr DWORD Make(DWORD marker, int group, int database)
{
    return marker | (DWORD(group & 0xFF) << 8) | DWORD(database & 0xFF);
}
} // namespace KvrItemData

// Tree state images of the backup tree.
namespace KvrTreeState {
constexpr int Unchecked = 1;
constexpr int Checked = 2;
constexpr int CheckedWithParent = 3;
constexpr int Dimmed = 4; // unchecked, cannot be checked
} // namespace KvrTreeState

// Cells of KvrBitmap::TreeItems the storage rows use.
namespace KvrTreeImage {
constexpr int InvalidGroup = 0;
constexpr int FirstVolume = 3;
constexpr int LastVolume = 8;
constexpr int Database = 9;
constexpr int NoLun = 10;
constexpr int SeveralLuns = 11;
constexpr int ConnectedServer = 13;
constexpr int Root = 23;
} // namespace KvrTreeImage

// What a user's action asks of a row: a click on the state image and
// Space toggle (Either), Select only checks, Deselect only unchecks.
enum class KvrToggle { Check, Uncheck, Either };

class CExchangeGroupTree {
public:
    // info may be null (nothing loaded): the rules that need the record do
    // nothing then. exchange55 words the volume-set question and the
    // details for an Exchange 5.5 server.
    CExchangeGroupTree(CStateTreeCtrl* tree, const KVR_EXCHANGE_INFO* info, const std::vector<BackupSet>& sets,
                       bool exchange55);

    // The server node as the root's last child, with a row per storage
    // group (at most KVR_MAX_ITEM_INDEX) and under each its databases; the
    // record must be there. connectedName names the node when the record
    // has no server name. Returns the node.
    HTREEITEM InsertServer(HTREEITEM root, const QString& connectedName) const;

    // Checks or unchecks a server node or a group row with what follows
    // it; propagate applies the volume-set rule to a group row.
    void SetItemCheck(bool check, HTREEITEM item, DWORD itemData, bool propagate) const;
    // The other selectable groups of the group's backup set: checked with
    // it; unchecked with it when the user answers No to the question, which
    // is asked only while another of them is still checked.
    void ApplyVolumeSetRule(bool check, HTREEITEM item, DWORD itemData) const;
    // A user's action on a row: only selectable rows in state 1 or 2.
    void Toggle(HTREEITEM item, KvrToggle how) const;
    // A click in the tree's viewport: toggles the row whose state image it
    // hits.
    void Click(QPoint viewportPos) const;
    // Whether Select (state 1) or Deselect (state 2) would act on the row.
    bool CanToggle(HTREEITEM item, int fromState) const;
    // Where the tree's context menu opens for a request at a screen point:
    // false outside the tree's viewport; from the keyboard ((-1, -1)) the
    // centre of the selected row, or (-1, -1) still without one.
    bool ContextMenuPoint(QPoint& globalPos) const;

    // One flag per storage group of the record (1 = checked), from the
    // group rows below root; never written past the record. False, with
    // every flag 0, when there is no record or the rows do not match its
    // groups.
    bool CollectSelection(HTREEITEM root, std::vector<DWORD>& selected, bool& anyChecked) const;

    // The rows after "Name" for a storage item's data (nothing for other
    // items). databaseLabels: the server node's rows read "Database -%d".
    void AppendDetailRows(CStateListCtrl& list, DWORD itemData, bool databaseLabels) const;

private:
    CStateTreeCtrl* m_tree;
    const KVR_EXCHANGE_INFO* m_info;
    const std::vector<BackupSet>& m_sets;
    bool m_bExchange55;
};

// A label and value row at the end of a details list.
void AddDetailRow(CStateListCtrl& list, const QString& label, const QString& value);

// Some group or the record's Drevlin directory is replicated by Farlink
// (the listed groups only).
bool FarlinkPresent(const KVR_EXCHANGE_INFO& info);
// The selection would leave part of the data unreplicated: some selected
// group is not fully replicated, or all are but the record's Drevlin
// directory is not on Farlink. Missing flags count as not selected.
bool PartialFarlink(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected);
// The names of the selected groups, in record order.
QStringList SelectedGroupNames(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected);
// Why a VLD disk refuses the operation, or empty: the record's Drevlin
// directory, then the selected groups' Drevlin directories and disks.
QString VldRefusal(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected);
// The question asked before a group is unchecked without the rest of its
// set.
QString VolumeSetQuestion(const QString& groupName, bool exchange55);
