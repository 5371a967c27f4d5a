/*
 * Turns an Exchange server record into tree rows and reads the user's choice back from them. Each
 * row carries a packed DWORD that ties it to its place in the record, and the tree's state images
 * hold the check state, so no second copy of the selection is kept here. User actions pass through
 * Toggle to SetItemCheck, which may call ApplyVolumeSetRule to carry the change to groups of the
 * same backup set. CollectSelection then turns the checked rows into flags by record index, the
 * form the free functions at the end take to judge Farlink and VLD disks. Rows must have been
 * inserted from the same record before the selection is collected.
 */
#include "backup/exchangegrouptree.h"

#include "engine/storage.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"

#include <algorithm>
#include <utility>

namespace {

// This text and the three after it are printf formats with exactly one %ls, filled by formatted().
// Another conversion would read an argument that is not passed.
const char* const kVolumeSetText =
    "It is recommended to backup all storage groups which reside in the same volume at the same time.\n\nClick "
    "'YES' to proceed with your selection.\n\nClick 'NO' to unselect all storage groups in the same volume as the "
    "storage group %ls.";
const char* const kVolumeSetText55 =
    "It is recommended to backup all databases which reside in the same volume at the same time.\n\nClick "
    "'YES' to proceed with your selection.\n\nClick 'NO' to unselect all databases in the same volume as the "
    "database %ls.";
const char* const kVldDrevlinText = "Drevlin Directory(%ls) is located on VLD type virtual disk.\nVLD type virtual "
                                    "disks are not supported with this version of Kovarin For Exchange.";
const char* const kVldGroupText = "Storage Group '%ls' is located on VLD type virtual disk.\nVLD type virtual disks "
                                  "are not supported with this version of Kovarin For Exchange.";

// The value goes in as an argument, not as part of the format, so a percent sign in a group name
// or path is printed as it stands.
QString formatted(const char* format, const QString& value)
{
    return QString::asprintf(format, qUtf16Printable(VisibleText(value)));
}

// The bounds test lets the flags be shorter than the record: with 3 flags and 5 groups, groups 3
// and 4 count as not selected.
bool isSelected(const std::vector<DWORD>& selected, size_t index)
{
    return index < selected.size() && selected[index] != 0;
}

// The order of the tests matters: a bad layout wins over the LUN count, and the empty test must
// come before front() is used. The volume key is capped at 5, so key 0 gives image 3, key 2 gives
// image 5, and keys of 5 and above share image 8.
int groupImage(const KVR_STORAGE_GROUP& g)
{
    using namespace KvrTreeImage;
    if (g.invalidLayout)
        return InvalidGroup;
    if (g.luns.empty())
        return NoLun;
    if (g.luns.size() > 1)
        return SeveralLuns;
    // Groups on one volume share its colour.
    return FirstVolume + int(std::min<quint32>(g.luns.front().volumeKey, LastVolume - FirstVolume));
}

} // namespace

// The sets are held by reference and the tree and record by pointer, so a temporary vector of sets
// must not be passed to an object that is kept.
CExchangeGroupTree::CExchangeGroupTree(CStateTreeCtrl* tree, const KVR_EXCHANGE_INFO* info,
                                       const std::vector<BackupSet>& sets, bool exchange55)
    : m_tree(tree), m_info(info), m_sets(sets), m_bExchange55(exchange55)
{
}

// --- the rows -------------------------------------------------------------

HTREEITEM CExchangeGroupTree::InsertServer(HTREEITEM root, const QString& connectedName) const
{
    const KVR_EXCHANGE_INFO& info = *m_info;
    HTREEITEM server = m_tree->InsertItem(info.serverName.isEmpty() ? connectedName : info.serverName,
                                          KvrTreeImage::ConnectedServer, KvrTreeImage::ConnectedServer, root);
    m_tree->SetItemStateImage(server, KvrTreeState::Unchecked);
    m_tree->SetItemData(server, KVR_SERVER_NODE_DATA);

    // The cap keeps row data unambiguous: a group with index 255 and the 0xFF database byte would
    // come out as 0xFFF0FFFF, which is the server node's own value.
    const int groups = std::min<int>(int(info.storageGroups.size()), KVR_MAX_ITEM_INDEX);
    for (int i = 0; i < groups; ++i) {
        const KVR_STORAGE_GROUP& g = info.storageGroups[size_t(i)];
        // The invalid marker still passes HasMarker, so such a row shows details and is counted by
        // CollectSelection, but it fails IsSelectable and can be neither toggled nor pulled in by
        // the volume-set rule.
        DWORD marker = g.invalidLayout ? KVR_ITEM_MARKER_INVALID : KVR_ITEM_MARKER_VALID;
        int state = g.invalidLayout ? KvrTreeState::Dimmed : KvrTreeState::Unchecked;
        QString description;
        if (g.onLocalDisk) {
            // Never backed up by a snapshot, whatever its layout says.
            GetLunDescription(&g, state, description);
            // Set after the description call, so the row ends up dimmed whatever state that call
            // leaves.
            marker = KVR_ITEM_MARKER_INVALID;
            state = KvrTreeState::Dimmed;
        } else if (g.invalidLayout) {
            description = QStringLiteral("Invalid Mixed LUN");
            state = KvrTreeState::Dimmed;
        } else {
            GetLunDescription(&g, state, description);
        }

        const int image = groupImage(g);
        HTREEITEM item = m_tree->InsertItem(QString::asprintf("%ls (%ls)", qUtf16Printable(VisibleText(g.name)),
                                                              qUtf16Printable(VisibleText(description))),
                                            image, image, server);
        m_tree->SetItemStateImage(item, state);
        // Group 2 with a valid marker becomes 0xFFF002FF; its database 1 below becomes 0xFFF00201.
        m_tree->SetItemData(item, KvrItemData::Make(marker, i, 0xFF));

        const int databases = std::min<int>(int(g.databases.size()), KVR_MAX_ITEM_INDEX);
        for (int j = 0; j < databases; ++j) {
            HTREEITEM db = m_tree->InsertItem(g.databases[size_t(j)].name, KvrTreeImage::Database,
                                              KvrTreeImage::Database, item);
            // Database rows have the valid marker, yet their states are 4 or, under a checked
            // group, 3. CanToggle is asked about states 1 and 2, so a database follows its group
            // and cannot be switched alone.
            m_tree->SetItemStateImage(db, KvrTreeState::Dimmed);
            m_tree->SetItemData(db, KvrItemData::Make(KVR_ITEM_MARKER_VALID, i, j));
        }
    }
    return server;
}

// --- checking -------------------------------------------------------------

void CExchangeGroupTree::SetItemCheck(bool check, HTREEITEM item, DWORD itemData, bool propagate) const
{
    if (!item)
        return;
    using namespace KvrTreeState;
    const bool group = KvrItemData::IsGroupRow(itemData);
    m_tree->SetItemStateImage(item, check ? Checked : Unchecked);
    if (group)
        m_tree->SetChildrenState(item, check ? CheckedWithParent : Dimmed, check ? CheckedWithParent : Dimmed, 0);
    else
        m_tree->SetChildrenState(item, check ? Checked : Unchecked, check ? CheckedWithParent : Dimmed, TRUE_);
    // Runs after the row itself has changed, so the question appears with the group already
    // unchecked. The rule calls back with propagate false; otherwise each sibling would apply the
    // rule again to the others.
    if (group && propagate)
        ApplyVolumeSetRule(check, item, itemData);
}

void CExchangeGroupTree::ApplyVolumeSetRule(bool check, HTREEITEM item, DWORD itemData) const
{
    if (!m_info || !item)
        return;
    const int index = KvrItemData::GroupIndex(itemData);
    if (index >= int(m_info->storageGroups.size()) || m_info->storageGroups[size_t(index)].luns.empty())
        return;
    // The first set that contains the group decides. A group in no set is left on its own.
    const auto set = std::find_if(m_sets.begin(), m_sets.end(), [index](const BackupSet& s) {
        return std::find(s.begin(), s.end(), index) != s.end();
    });
    if (set == m_sets.end())
        return;

    // Members are gathered before any row is changed, because the uncheck path has to know whether
    // one is still checked before it asks. With the set {0, 2, 3}, checking 2 also checks 0 and 3;
    // unchecking 2 while 3 is checked asks first, and No unchecks both 0 and 3.
    std::vector<std::pair<HTREEITEM, DWORD>> members;
    bool anyChecked = false;
    HTREEITEM parent = m_tree->GetParentItem(item);
    for (HTREEITEM sib = parent ? m_tree->GetChildItem(parent) : nullptr; sib; sib = m_tree->GetNextSiblingItem(sib)) {
        if (sib == item)
            continue;
        const DWORD d = m_tree->GetItemData(sib);
        // Leaves out groups with the invalid marker, so a dimmed row is not checked through its
        // set.
        if (!KvrItemData::IsSelectable(d) || !KvrItemData::IsGroupRow(d))
            continue;
        if (std::find(set->begin(), set->end(), KvrItemData::GroupIndex(d)) == set->end())
            continue;
        members.emplace_back(sib, d);
        anyChecked = anyChecked || m_tree->GetItemStateImage(sib) == KvrTreeState::Checked;
    }
    if (check) {
        for (const auto& [sib, d] : members)
            SetItemCheck(true, sib, d, false);
        return;
    }
    // Nothing else of the set is checked: there is nothing to ask about.
    if (!anyChecked)
        return;
    const QString question = VolumeSetQuestion(m_info->storageGroups[size_t(index)].name, m_bExchange55);
    // Yes keeps the other members as they are; any other result unchecks them.
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES)
        return;
    for (const auto& [sib, d] : members)
        SetItemCheck(false, sib, d, false);
}

bool CExchangeGroupTree::CanToggle(HTREEITEM item, int fromState) const
{
    return item && KvrItemData::IsSelectable(m_tree->GetItemData(item)) && m_tree->GetItemStateImage(item) == fromState;
}

void CExchangeGroupTree::Toggle(HTREEITEM item, KvrToggle how) const
{
    if (!item)
        return;
    const DWORD d = m_tree->GetItemData(item);
    // The two cases must exclude each other: with Either, a row just checked is in state 2 and a
    // second independent test would uncheck it again.
    if (how != KvrToggle::Uncheck && CanToggle(item, KvrTreeState::Unchecked))
        SetItemCheck(true, item, d, true);
    else if (how != KvrToggle::Check && CanToggle(item, KvrTreeState::Checked))
        SetItemCheck(false, item, d, true);
}

void CExchangeGroupTree::Click(QPoint viewportPos) const
{
    UINT flags = 0;
    HTREEITEM item = m_tree->HitTest(viewportPos, &flags);
    // A hit on another part of the row changes no check state.
    if (item && (flags & TVHT_ONITEMSTATEICON))
        Toggle(item, KvrToggle::Either);
}

bool CExchangeGroupTree::ContextMenuPoint(QPoint& globalPos) const
{
    QWidget* viewport = m_tree->viewport();
    // The viewport's rectangle is moved to screen coordinates to match the incoming point.
    if (globalPos != QPoint(-1, -1))
        return QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size()).contains(globalPos);
    if (HTREEITEM item = m_tree->GetSelectedItem())
        globalPos = viewport->mapToGlobal(m_tree->GetItemRect(item).center());
    return true;
}

// --- the selection --------------------------------------------------------

bool CExchangeGroupTree::CollectSelection(HTREEITEM root, std::vector<DWORD>& selected, bool& anyChecked) const
{
    // Both outputs are reset first, and anyChecked becomes true only on success, so a false return
    // leaves no partial selection.
    anyChecked = false;
    const size_t groups = m_info ? m_info->storageGroups.size() : 0;
    selected.assign(groups, 0);
    size_t rows = 0;
    bool any = false;
    for (HTREEITEM item = root ? m_tree->GetNextItemInOrder(root) : nullptr; item;
         item = m_tree->GetNextItemInOrder(item)) {
        const DWORD d = m_tree->GetItemData(item);
        if (!KvrItemData::IsGroupRow(d))
            continue;
        ++rows;
        // The flag's place comes from the row data, not from the row's position in the tree.
        const size_t index = size_t(KvrItemData::GroupIndex(d));
        if (index < groups && KvrItemData::IsSelectable(d)
            && m_tree->GetItemStateImage(item) == KvrTreeState::Checked) {
            selected[index] = 1;
            any = true;
        }
    }
    // Invalid groups count as rows too, so a complete tree matches the record. A record of 256
    // groups fails here, since only 255 rows are inserted. A record with no groups succeeds with
    // an empty selection.
    if (!m_info || rows != groups) {
        std::fill(selected.begin(), selected.end(), 0);
        return false;
    }
    anyChecked = any;
    return true;
}

// --- details --------------------------------------------------------------

void AddDetailRow(CStateListCtrl& list, const QString& label, const QString& value)
{
    const int r = list.InsertItem(list.GetItemCount(), label);
    list.SetItemText(r, 1, value);
}

void CExchangeGroupTree::AppendDetailRows(CStateListCtrl& list, DWORD itemData, bool databaseLabels) const
{
    // Drops the root and known-server items, whose small plain values would otherwise be read as
    // group and database indexes.
    if (!KvrItemData::HasMarker(itemData) || !m_info)
        return;
    const auto& groups = m_info->storageGroups;
    if (KvrItemData::IsServerNode(itemData)) {
        const char* label = databaseLabels ? "Database -%d" : "Storage Group -%d";
        for (size_t i = 0; i < groups.size(); ++i)
            AddDetailRow(list, QString::asprintf(label, int(i + 1)), groups[i].name);
        return;
    }
    const int gi = KvrItemData::GroupIndex(itemData);
    if (gi >= int(groups.size()))
        return;
    const KVR_STORAGE_GROUP& g = groups[size_t(gi)];
    if (KvrItemData::IsGroupRow(itemData)) {
        // Only the LUN names get the N/A substitute; an empty path further down is shown as an
        // empty value.
        const auto orNa = [](const QString& s) { return s.isEmpty() ? QStringLiteral("N/A") : s; };
        for (size_t k = 0; k < g.luns.size(); ++k) {
            AddDetailRow(list, QString::asprintf("LUN Filer -%d", int(k + 1)), orNa(g.luns[k].filerName));
            AddDetailRow(list, QString::asprintf("LUN Volume -%d", int(k + 1)), orNa(g.luns[k].volumeName));
        }
        const QString farlink = g.farlinkState == KVR_FARLINK_ALL       ? QStringLiteral("Yes")
                              : g.farlinkState == KVR_FARLINK_PARTIAL ? QStringLiteral("Partial")
                                                                      : QStringLiteral("No");
        AddDetailRow(list, QStringLiteral("Farlink Configured"), farlink);
        AddDetailRow(list, QStringLiteral("Log Path"), g.logPath);
        AddDetailRow(list, QStringLiteral("System Path"), g.systemPath);
        AddDetailRow(list, QStringLiteral("Drevlin Directory"), g.drevlinDir);
        return;
    }
    const int di = KvrItemData::DatabaseIndex(itemData);
    if (di >= int(g.databases.size()))
        return;
    const KVR_DATABASE& db = g.databases[size_t(di)];
    AddDetailRow(list, QStringLiteral("EDB File Path"), db.edbPath);
    if (!m_bExchange55)
        AddDetailRow(list, QStringLiteral("STM File Path"), db.stmPath);
}

// --- decisions on a selection ---------------------------------------------

bool FarlinkPresent(const KVR_EXCHANGE_INFO& info)
{
    // Any nonzero value counts as present here, while PartialFarlink accepts only 1 as fully
    // covered.
    if (info.drevlinOnFarlink != 0)
        return true;
    const size_t listed = std::min<size_t>(info.storageGroups.size(), size_t(KVR_MAX_ITEM_INDEX));
    return std::any_of(info.storageGroups.begin(), info.storageGroups.begin() + std::ptrdiff_t(listed),
                       [](const KVR_STORAGE_GROUP& g) { return g.farlinkState != KVR_FARLINK_NONE; });
}

// With nothing selected, the answer depends on the record's Drevlin directory alone.
bool PartialFarlink(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected)
{
    for (size_t i = 0; i < info.storageGroups.size(); ++i)
        if (isSelected(selected, i) && info.storageGroups[i].farlinkState != KVR_FARLINK_ALL)
            return true;
    return info.drevlinOnFarlink != 1;
}

QStringList SelectedGroupNames(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected)
{
    QStringList names;
    for (size_t i = 0; i < info.storageGroups.size(); ++i)
        if (isSelected(selected, i))
            names << info.storageGroups[i].name;
    return names;
}

QString VldRefusal(const KVR_EXCHANGE_INFO& info, const std::vector<DWORD>& selected)
{
    // Tested before the selection is looked at, so this refusal applies even when no group is
    // selected.
    if (info.drevlinLunType == KVR_LUN_VLD)
        return formatted(kVldDrevlinText, info.drevlinDir);
    for (size_t i = 0; i < info.storageGroups.size(); ++i) {
        if (!isSelected(selected, i))
            continue;
        const KVR_STORAGE_GROUP& g = info.storageGroups[i];
        // The first obstacle in record order is the one reported, and a group with both problems
        // is refused for its Drevlin directory.
        if (g.drevlinLunType == KVR_LUN_VLD)
            return formatted(kVldDrevlinText, g.drevlinDir);
        if (g.onVldDisks)
            return formatted(kVldGroupText, g.name);
    }
    return {};
}

QString VolumeSetQuestion(const QString& groupName, bool exchange55)
{
    return formatted(exchange55 ? kVolumeSetText55 : kVolumeSetText, groupName);
}
