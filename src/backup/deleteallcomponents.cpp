/*
 * Lets the user pick storage groups and a retention rule, then turns them into a delete request
 * that CDeleteDlg previews or runs. The free functions parse, validate, build and list from plain
 * structures; the dialog feeds them its state through Choices and shows what they return. Load
 * asks the server for the deletable backups and refills the group list, the component tree and
 * m_rows together, because the last two hold indexes into that one answer. A tree selection drives
 * the option controls, and each preview or deletion ends in another Load. The exchange information
 * belongs to the caller and must outlive the dialog.
 */
#include "backup/deleteallcomponents.h"

#include "backup/deletedlg.h"
#include "connection/serverconnection.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/kvrimagelist.h"
#include "ui/statectrls.h"
#include "ui/viewservices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <cmath>

namespace {

const char* const kNoSelection = "Please select a storage group.";
const char* const kNoGroups = "No storage group found.";
const char* const kBadCount = "The number of backups to keep must be a whole number from 1 to 253.";
const char* const kBadDays = "The age of the backups to delete must be a number of days greater than 0.";
const char* const kDeleteQuestion = "Are you sure you want to delete those backup data sets?";
const char* const kNewestQuestion = "Backups older than the specified number of days may include the newest backup of "
                                    "a management group. Are you sure you want to delete them?";
const char* const kAllQuestion =
    "This will delete all backups in specified management group. Are you sure you want to do this?";
const char* const kKeepAllQuestion = "Delete all backups in specified management group is selected. Are you sure you "
                                     "want leave this option selected?";
const char* const kShowList = "Show Backup Components List";
const char* const kHideList = "Hide Backup Components List";

// The order matters: a list's position in the server's snapshot lists is also its management
// number in the combo box and in the tree nodes, so 2 means Weekly in all three.
constexpr int kListCount = 4; // Standard, Daily, Weekly, Monthly
// State image numbers of the group list. A row counts as selected when its image is 3, which is
// what Choices and Load test for, so both numbers must match the pictures in the state image list.
constexpr int kUnchecked = 2;
constexpr int kChecked = 3;
// First of six consecutive item roles, kNodeRole to kNodeRole + 5, that hold a node's set, group,
// volume, mgmt, kind and part. fillTree writes them and NodeOf reads them, so a new field needs
// its own offset in both.
constexpr int kNodeRole = Qt::UserRole + 41;

QString lit(const char* text) { return QString::fromLatin1(text); }
// Reads the value stored with the selected item instead of its text or position, so a label can be
// reworded without changing the request.
DWORD comboData(const QComboBox* combo) { return DWORD(combo->currentData().toInt()); }
// The format must contain exactly one %ls, since a single UTF-16 string is passed. The temporary
// pointer from qUtf16Printable lives until the call returns, which is long enough.
QString Arg(const char* format, const QString& a) { return QString::asprintf(format, qUtf16Printable(a)); }

// Returns null for a negative or too large index, so callers can pass references taken from an
// older server answer. The pointer leads into b and dies with it.
const KVR_DELETE_SG_INFO* GroupAt(const KVR_DELETE_BACKUP_INFO& b, int set, int group)
{
    if (set < 0 || size_t(set) >= b.sets.size())
        return nullptr;
    const auto& groups = b.sets[size_t(set)].groups;
    return group >= 0 && size_t(group) < groups.size() ? &groups[size_t(group)] : nullptr;
}

// Disk ids of the group's databases as roots of the disk list, for the LUN
// partners of a database volume.
QStringList DatabaseRoots(const KVR_EXCHANGE_INFO* exchange, const KVR_DISK_LIST* disks, const QString& group)
{
    // Joins two tables: the storage group's databases give disk ids, and the disk list turns each
    // id into a root. If either table is missing the result is empty, and the drive text then
    // simply names no partners.
    QStringList roots;
    if (!exchange || !disks)
        return roots;
    for (const KVR_STORAGE_GROUP& g : exchange->storageGroups) {
        // Group names are compared without regard to case, and the loop goes on after a match, so
        // several entries with the same name all contribute.
        if (g.name.compare(group, Qt::CaseInsensitive) != 0)
            continue;
        for (const KVR_DATABASE& db : g.databases) {
            // Databases with disk id 0 or 0xFFFFFFFF are passed over before the lookup, so a disk
            // record carrying one of these values can't be taken for theirs.
            if (db.edbDiskId == 0 || db.edbDiskId == 0xFFFFFFFFu)
                continue;
            for (const KVR_DISK& d : disks->disks) {
                if (d.diskId == db.edbDiskId && !roots.contains(d.root, Qt::CaseInsensitive))
                    roots << d.root;
            }
        }
    }
    return roots;
}

// Builds the drive column of a database volume: the drive itself, then each database root of the
// group that sits on the same LUN. With drive F and a database root G both on LUN 3 the text is
// "F: G: <DB>"; if G is on LUN 4 it is "F: <DB>".
QString VolumeDriveText(const QString& drive, const QString& group, const KVR_EXCHANGE_INFO* exchange,
                        const KVR_DISK_LIST* disks)
{
    QString text = drive;
    const KVR_DISK* own = nullptr;
    if (disks) {
        for (const KVR_DISK& d : disks->disks) {
            if (d.root.compare(drive, Qt::CaseInsensitive) == 0) {
                own = &d;
                break;
            }
        }
    }
    // Without a disk record for the drive there is no LUN number to compare, so no partners are
    // added. The contains test on the text keeps the drive itself, and roots already added, from
    // appearing twice.
    if (own) {
        for (const QString& root : DatabaseRoots(exchange, disks, group)) {
            for (const KVR_DISK& d : disks->disks) {
                if (d.root.compare(root, Qt::CaseInsensitive) == 0 && d.lunNumber == own->lunNumber &&
                    !text.contains(d.root, Qt::CaseInsensitive))
                    text += QStringLiteral(": ") + d.root;
            }
        }
    }
    return text + QStringLiteral(": <DB>");
}

// Appends rows to a vector owned by the caller, which must outlive the writer because only a
// reference is kept.
class RowWriter {
public:
    explicit RowWriter(std::vector<KvrDeleteListRow>& rows) : m_rows(rows) {}
    // One block: its rows are numbered from 1.
    void block(const QStringList& names, const QString& drive, const QString& group)
    {
        int n = 0;
        for (const QString& name : names)
            m_rows.push_back({name, drive, group, ++n});
    }
    // A negative mgmt writes each list, otherwise just the one at that index. With two Standard
    // and three Daily snapshots, -1 gives the numbers 1, 2, 1, 2, 3, while 1 gives only the Daily
    // rows 1, 2, 3. Lists past the fourth are ignored.
    void lists(const std::vector<KVR_SNAPSHOT_NAME_LIST>& lists, int mgmt, const QString& drive, const QString& group)
    {
        for (size_t m = 0; m < lists.size() && m < size_t(kListCount); ++m) {
            if (mgmt < 0 || size_t(mgmt) == m)
                block(lists[m].names, drive, group);
        }
    }

private:
    std::vector<KvrDeleteListRow>& m_rows;
};

// Writes the rows of one storage group in a fixed order: volumes, logs, restore logs, Drevlin,
// restore Drevlin. A node for one part passes just its own branch; Everything passes them all and
// replaces the node's mgmt by -1, so no list is filtered out.
void GroupRows(RowWriter& w, const KVR_DELETE_SG_INFO& g, const KvrDeleteNode& node, const KVR_EXCHANGE_INFO* exchange,
               const KVR_DISK_LIST* disks)
{
    using Part = KvrDeleteNode::Part;
    const bool everything = node.part == Part::Everything;
    if (everything || node.part == Part::Volumes) {
        for (size_t k = 0; k < g.volumes.size(); ++k) {
            // A non-negative volume index narrows the output to that volume; a negative one lets
            // them all through.
            if (node.volume >= 0 && size_t(node.volume) != k)
                continue;
            const KVR_DELETE_VOLUME& v = g.volumes[k];
            w.lists(v.lists, everything ? -1 : node.mgmt, VolumeDriveText(v.drive, g.name, exchange, disks), g.name);
        }
    }
    if (everything || node.part == Part::Logs)
        w.lists(g.logLists, everything ? -1 : node.mgmt, Arg("%ls <LOG>", g.logDrive), g.name);
    // Restore snapshots are kept in one plain list and not split by management group, so they go
    // through block and node.mgmt plays no part.
    if (everything || node.part == Part::RestoreLogs)
        w.block(g.restoreLogSnapshots, Arg("%ls <RstLog>", g.logDrive), g.name);
    if (everything || node.part == Part::Drevlin)
        w.lists(g.drevlinLists, everything ? -1 : node.mgmt, Arg("%ls <Drevlin>", g.drevlinDrive), g.name);
    if (everything || node.part == Part::RestoreDrevlin)
        w.block(g.restoreDrevlinSnapshots, Arg("%ls <RstDrevlin>", g.drevlinDrive), g.name);
}

// A whole number written out, nothing else around it but blanks.
std::optional<qlonglong> StrictInteger(const QString& text)
{
    // At most nine digits are accepted, so the largest value, 999999999, fits an int as well as
    // the qlonglong. After trimming, " +7 " gives 7, while "-1", "7.0", "7 days" and an empty text
    // are refused.
    static const QRegularExpression digits(QStringLiteral("^\\+?[0-9]{1,9}$"));
    const QString t = text.trimmed();
    if (!digits.match(t).hasMatch())
        return std::nullopt;
    return t.toLongLong();
}

} // namespace

// --- the pure part ------------------------------------------------------------

std::optional<int> KvrParseDeleteCount(const QString& text)
{
    const std::optional<qlonglong> n = StrictInteger(text);
    // The range is checked on the wide value before the narrowing to int. "0" is well formed but
    // still refused, because keeping nothing is what the separate All rule is for.
    if (!n || *n < 1 || *n > kKvrDeleteMaxCount)
        return std::nullopt;
    return int(*n);
}

// Accepts fractions, so "1.5" means a day and a half. The C locale makes the point the decimal
// sign whatever the user's regional settings are.
std::optional<double> KvrParseDeleteDays(const QString& text)
{
    bool ok = false;
    const double days = QLocale::c().toDouble(text.trimmed(), &ok);
    // The request carries a float: a number that becomes 0 or infinite
    // there is no age either.
    const float sent = float(days);
    // Both widths are tested because a valid double can be lost in the float: 1e-50 becomes 0 and
    // 1e39 becomes infinite. Writing the last test as !(sent > 0) also refuses NaN, for which any
    // comparison is false.
    if (!ok || !std::isfinite(days) || !std::isfinite(sent) || !(sent > 0))
        return std::nullopt;
    return days;
}

// Names the list at an index, for the combo box as well as the tree, so both show the same words.
// An index outside 0 to 3 gives a null string.
QString KvrDeleteListName(int mgmt)
{
    switch (mgmt) {
    case 0: return QStringLiteral("Standard");
    case 1: return QStringLiteral("Daily");
    case 2: return QStringLiteral("Weekly");
    case 3: return QStringLiteral("Monthly");
    default: return QString();
    }
}

// Checks just the number that belongs to the chosen rule. Rubbish in the days field doesn't block
// a deletion by count, and the All rule needs no number. An empty result means nothing to object
// to.
QString KvrValidateDeleteNumbers(const KvrDeleteChoices& choices)
{
    if (choices.rule == KvrDeleteRule::KeepNewest && !KvrParseDeleteCount(choices.countText))
        return lit(kBadCount);
    if (choices.rule == KvrDeleteRule::OlderThan && !KvrParseDeleteDays(choices.daysText))
        return lit(kBadDays);
    return QString();
}

// Returns either a refusal text or a request, and the caller tells them apart by whether request
// is null. The numbers are checked before the selection, so with both wrong the user hears about
// the number first.
KvrDeleteBuild KvrBuildDeleteRequest(const KVR_EXCHANGE_INFO& exchange, const KVR_DELETE_BACKUP_INFO& backups,
                                     const KvrDeleteChoices& choices)
{
    KvrDeleteBuild out;
    out.refusal = KvrValidateDeleteNumbers(choices);
    if (!out.refusal.isEmpty())
        return out;
    // Collects the distinct set indexes in the order they first appear among the checked groups.
    // Checked {0,0}, {0,1} and {2,0} give sets 0 and 2, hence two KVR_DELETE_SET entries.
    // References that no longer match the backup data are dropped.
    std::vector<int> sets;
    for (const KvrDeleteGroupRef& ref : choices.checked) {
        if (!GroupAt(backups, ref.set, ref.group))
            continue;
        if (std::find(sets.begin(), sets.end(), ref.set) == sets.end())
            sets.push_back(ref.set);
    }
    if (sets.empty()) {
        out.refusal = lit(kNoSelection);
        return out;
    }

    // Rule and value travel together: keeping 7 becomes 7 by count, All becomes 0 by count, so
    // none is kept, and "1.5" days becomes 1.5 by age.
    float value = 0;
    DWORD rule = KVR_RETAIN_BY_COUNT;
    switch (choices.rule) {
    // Dereferencing without a test relies on KvrValidateDeleteNumbers above, which parsed the same
    // text and would have returned a refusal. The same holds for the days below.
    case KvrDeleteRule::KeepNewest: value = float(*KvrParseDeleteCount(choices.countText)); break;
    case KvrDeleteRule::All: value = 0; break;
    case KvrDeleteRule::OlderThan:
        value = float(*KvrParseDeleteDays(choices.daysText));
        rule = KVR_RETAIN_BY_AGE;
        break;
    }

    KvrDeleteRequestPtr request(new KVR_DELETE_REQUEST);
    // Each set gets its own copy of the settings, alike except for the group names. The drives are
    // gathered afresh for each set too.
    for (int s : sets) {
        const KVR_DELETE_SG_SET& full = backups.sets[size_t(s)];
        if (full.groups.empty()) {
            out.refusal = lit(kNoGroups);
            return out;
        }
        KVR_DELETE_SET set;
        KVR_BACKUP_REQUEST settings;
        settings.exchangeServer = exchange.serverName;
        settings.retentionValue = value;
        settings.retentionRule = rule;
        settings.verifyAfterBackup = 0;
        settings.deleteOlderBackups = 1;
        settings.naming = choices.deleteByGroups ? 1 : 0;
        // The flag is inverted here: the dialog stores whether to retain, the request stores
        // whether not to.
        settings.noRetainUpToMinute = choices.retainUpToMinute ? 0 : 1;
        settings.managementGroup = choices.managementGroup;
        // Only the checked groups of this set contribute names and drives. An unchecked group of
        // the same set adds nothing but an empty name slot further down.
        for (const KvrDeleteGroupRef& ref : choices.checked) {
            if (ref.set != s)
                continue;
            const KVR_DELETE_SG_INFO* g = GroupAt(backups, ref.set, ref.group);
            if (!g)
                continue;
            settings.groupNames << g->name;
            for (const KVR_DELETE_VOLUME& v : g->volumes) {
                // Groups may share a drive, so each is listed once per set, and groups without a
                // drive are left out.
                if (!v.drive.isEmpty() && !set.dbDrives.contains(v.drive))
                    set.dbDrives << v.drive;
            }
            if (!g->logDrive.isEmpty() && !set.logDrives.contains(g->logDrive))
                set.logDrives << g->logDrive;
        }
        // As many name slots as the set has groups; the rest stay null.
        while (settings.groupNames.size() < qsizetype(full.groups.size()))
            settings.groupNames << QString();
        // The settings are moved into the set once the names are complete; nothing may read the
        // local copy after this.
        set.settings = std::move(settings);
        request->sets.push_back(std::move(set));
    }
    if (!exchange.drevlinDir.isEmpty())
        request->globalDrevlinDir = exchange.drevlinDir;
    // Deleting restore snapshots takes precedence over the component combo box, which is disabled
    // in that state but still holds its earlier choice.
    out.component = choices.restoreSnapshots ? KVR_DELETE_RESTORE_SNAPSHOTS : choices.component;
    out.request = std::move(request);
    return out;
}

// Gives the questions in the order they are to be asked. A deletion by count or of restore
// snapshots has one; a deletion of backups by age has two.
std::vector<QString> KvrDeleteQuestions(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component)
{
    std::vector<QString> questions{lit(kDeleteQuestion)};
    // Deleting every backup of a group was asked about when that rule was
    // chosen; an age can reach the newest backup without anyone asking.
    const bool byAge = std::any_of(request.sets.begin(), request.sets.end(), [](const KVR_DELETE_SET& s) {
        // The settings of a set can be absent, so they are tested before the rule is read.
        return s.settings && s.settings->retentionRule == KVR_RETAIN_BY_AGE;
    });
    if (byAge && component != KVR_DELETE_RESTORE_SNAPSHOTS)
        questions.push_back(lit(kNewestQuestion));
    return questions;
}

// Asks one question after another and stops at the first answer that isn't Yes, so a user who
// declines is not asked the second one.
bool KvrConfirmDeletion(const KVR_DELETE_REQUEST& request, KVR_DELETE_COMPONENT component)
{
    for (const QString& question : KvrDeleteQuestions(request, component)) {
        if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
            return false;
    }
    return true;
}

// Turns a tree node into the rows of the component list without touching a widget. The exchange
// information and the disk list may be null; the rows are then the same, but the drive column of a
// volume names no LUN partners.
std::vector<KvrDeleteListRow> KvrDeleteNodeRows(const KVR_DELETE_BACKUP_INFO& backups,
                                                const KVR_EXCHANGE_INFO* exchange, const KVR_DISK_LIST* disks,
                                                const KvrDeleteNode& node)
{
    using Kind = KvrDeleteNode::Kind;
    using Part = KvrDeleteNode::Part;
    std::vector<KvrDeleteListRow> rows;
    RowWriter w(rows);
    const QString allGroups = QStringLiteral("All SGs");
    switch (node.kind) {
    case Kind::Root: break;
    case Kind::GroupSet: {
        // A node can be older than the backup data, so a set index out of range gives no rows.
        if (node.set < 0 || size_t(node.set) >= backups.sets.size())
            break;
        const auto& groups = backups.sets[size_t(node.set)].groups;
        for (size_t j = 0; j < groups.size(); ++j) {
            if (node.group >= 0 && size_t(node.group) != j)
                continue;
            // A set node has a negative group, and each of its groups is then written in full
            // through a fresh Everything node. For a node below a group the node itself goes on,
            // with its part, volume and mgmt as filters.
            GroupRows(w, groups[j], node.group < 0 ? KvrDeleteNode{Kind::GroupSet, Part::Everything} : node, exchange,
                      disks);
        }
        break;
    }
    case Kind::GlobalDrevlin:
        // These snapshots belong to no single storage group, so the group column says "All SGs".
        // The restore operation's rows do the same and also use the global Drevlin drive.
        w.lists(backups.globalDrevlinLists, node.mgmt, Arg("%ls <Drevlin>", backups.globalDrevlinDrive), allGroups);
        break;
    case Kind::RestoreOperation:
        w.block(backups.restoreOpSnapshots, Arg("%ls <RstDrevlin>", backups.globalDrevlinDrive), allGroups);
        break;
    }
    return rows;
}

// --- CDeleteAdvancedOption ------------------------------------------------------

CDeleteAdvancedOption::CDeleteAdvancedOption(bool exchange55, QWidget* parent)
    : CPropertyPage(QStringLiteral("Advanced Options"), 0, parent)
{
    m_chkByGroups = new QCheckBox(
        exchange55 ? QStringLiteral("Delete backups that contain databases belonging to one or more of the selected "
                                    "Stores (Directory or Information Store). ")
                   : QStringLiteral("Delete backups that contain databases belonging to one or more of the selected "
                                    "storage groups. "),
        this);
    m_chkByGroups->setObjectName(QStringLiteral("deleteByGroups"));
    m_chkRetain = new QCheckBox(
        QStringLiteral("&Retain up-to-the-minute restore ability for older backups in other backup management groups."),
        this);
    m_chkRetain->setObjectName(QStringLiteral("retainUpToMinute"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_chkByGroups);
    layout->addWidget(m_chkRetain);
    layout->addStretch(1);
}

BOOL CDeleteAdvancedOption::OnInitDialog()
{
    // m_bRetainEnabled has to be set before the page is initialised, since this is where it is
    // read; OnAdvanced fills it in before the sheet opens.
    m_chkRetain->setEnabled(m_bRetainEnabled);
    return CPropertyPage::OnInitDialog();
}

// Links each flag to its check box. OnAdvanced copies the dialog's values into these members
// beforehand and reads them back after OK.
void CDeleteAdvancedOption::DoDataExchange(CDataExchange* pDX)
{
    DDX_Check(pDX, m_chkByGroups, m_bDeleteByGroups);
    DDX_Check(pDX, m_chkRetain, m_bRetainUpToMinute);
}

// --- CDeleteAllComponents --------------------------------------------------------

CDeleteAllComponents::CDeleteAllComponents(CServerConnection* connection, QWidget* parent)
    : QDialog(parent), m_pConn(connection)
{
    setObjectName(QStringLiteral("CDeleteAllComponents"));
    setWindowTitle(QStringLiteral("Delete backups"));
    // The connection may be null; both mode flags then keep their defaults. They must be read
    // before buildControls, which picks a component label by m_bVssMode.
    if (m_pConn) {
        m_bVssMode = m_pConn->VssMode();
        m_bExchange55 = m_pConn->Exchange55();
    }
    buildControls();
}

CDeleteAllComponents::~CDeleteAllComponents() = default;

// Keeps the pointer and makes no copy, so the information must stay valid as long as the dialog is
// in use. Call it before DoModal: without it Load returns at once and the dialog stays empty.
void CDeleteAllComponents::SetExchangeInfo(const KVR_EXCHANGE_INFO* info) { m_pExchangeInfo = info; }

void CDeleteAllComponents::buildControls()
{
    m_images = std::make_unique<KvrImageList>();
    m_images->Create(KvrBitmap::StateImages, this);

    auto* options = new QGroupBox(QStringLiteral("Delete operation options"), this);
    m_radioBackups = new QRadioButton(QStringLiteral("Delete &backups"), options);
    m_radioRestore = new QRadioButton(QStringLiteral("Delete &snapshot of LUNs created during restore"), options);
    m_radioBackups->setChecked(true);
    // The two button groups keep the operation radios and the rule radios independent, so choosing
    // one kind never clears the other.
    auto* component = new QButtonGroup(this);
    component->addButton(m_radioBackups);
    component->addButton(m_radioRestore);

    m_listGroups = new CStateListCtrl(options);
    m_listGroups->setObjectName(QStringLiteral("groupList"));
    m_listGroups->SetImageList(m_images.get(), LVSIL_STATE);
    m_listGroups->InsertColumn(0, QStringLiteral("Storage Group"), 160);
    m_listGroups->header()->hide();

    m_comboComponent = new QComboBox(options);
    m_comboComponent->setObjectName(QStringLiteral("component"));
    // This entry must stay first, because the first Load selects the component by index 0.
    m_comboComponent->addItem(QStringLiteral("Backup Data Sets"), int(KVR_DELETE_BACKUP_SETS));
    m_comboComponent->addItem(m_bVssMode ? QStringLiteral("Drevlin Snapshots Only")
                                         : QStringLiteral("Log/Drevlin Snapshots Only"),
                              int(KVR_DELETE_DREVLIN_SNAPSHOTS));
    m_comboMgmt = new QComboBox(options);
    m_comboMgmt->setObjectName(QStringLiteral("managementGroup"));
    for (int m = 0; m < kListCount; ++m)
        m_comboMgmt->addItem(KvrDeleteListName(m), m);
    m_comboMgmt->addItem(QStringLiteral("All"), int(KVR_MGMT_ALL));
    m_btnAdvanced = new QPushButton(QStringLiteral("Ad&vanced..."), options);

    m_boxRules = new QGroupBox(QStringLiteral("Backups to delete"), options);
    // These two radios and their box get their text from setBackupTexts, since the wording differs
    // between backups and restore snapshots.
    m_radioKeep = new QRadioButton(m_boxRules);
    m_radioAll = new QRadioButton(m_boxRules);
    m_radioOlder = new QRadioButton(QStringLiteral("Delete backup older than "), m_boxRules);
    m_radioKeep->setChecked(true);
    auto* rules = new QButtonGroup(this);
    rules->addButton(m_radioKeep);
    rules->addButton(m_radioAll);
    rules->addButton(m_radioOlder);
    m_comboCount = new QComboBox(m_boxRules);
    m_comboCount->setObjectName(QStringLiteral("count"));
    m_comboCount->setEditable(true);
    for (int n = 1; n <= kKvrDeleteMaxCount; ++n)
        m_comboCount->addItem(QString::number(n));
    // Index 6 is the item "7", as the list starts at 1. The days list below uses the same index
    // for 7 days.
    m_comboCount->setCurrentIndex(6);
    m_comboDays = new QComboBox(m_boxRules);
    m_comboDays->setObjectName(QStringLiteral("days"));
    // Editable, so the list from 1 to 89 is a set of suggestions and not a limit: "120" or "0.5"
    // can be typed and is judged by KvrParseDeleteDays.
    m_comboDays->setEditable(true);
    for (int n = 1; n <= 89; ++n)
        m_comboDays->addItem(QString::number(n));
    m_comboDays->setCurrentIndex(6);
    // Matches the initial rule, which keeps a number of backups; OnRule switches the two fields
    // over later.
    m_comboDays->setEnabled(false);
    setBackupTexts(true);

    auto* rulesLayout = new QGridLayout(m_boxRules);
    rulesLayout->addWidget(m_radioKeep, 0, 0);
    rulesLayout->addWidget(m_comboCount, 0, 1);
    rulesLayout->addWidget(m_radioAll, 1, 0, 1, 3);
    rulesLayout->addWidget(m_radioOlder, 2, 0);
    rulesLayout->addWidget(m_comboDays, 2, 1);
    rulesLayout->addWidget(new QLabel(QStringLiteral("days"), m_boxRules), 2, 2);
    rulesLayout->setColumnStretch(3, 1);

    auto* right = new QGridLayout;
    auto* componentLabel = new QLabel(QStringLiteral("Backup com&ponent:"), options);
    componentLabel->setBuddy(m_comboComponent);
    auto* mgmtLabel = new QLabel(QStringLiteral("&Management group:"), options);
    mgmtLabel->setBuddy(m_comboMgmt);
    right->addWidget(componentLabel, 0, 0);
    right->addWidget(m_comboComponent, 0, 1);
    right->addWidget(mgmtLabel, 1, 0);
    right->addWidget(m_comboMgmt, 1, 1);
    right->addWidget(m_btnAdvanced, 2, 1, Qt::AlignRight);
    right->addWidget(m_boxRules, 3, 0, 1, 2);
    right->setRowStretch(4, 1);

    auto* choose = new QHBoxLayout;
    choose->addWidget(m_listGroups, 1);
    choose->addLayout(right, 2);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(m_radioBackups);
    optionsLayout->addWidget(m_radioRestore);
    optionsLayout->addLayout(choose);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    m_btnShowHide = new QPushButton(lit(kShowList), this);
    m_btnShowHide->setObjectName(QStringLiteral("showHide"));

    m_componentsArea = new QWidget(this);
    m_tree = new CStateTreeCtrl(m_componentsArea);
    m_tree->setObjectName(QStringLiteral("componentTree"));
    m_tree->setHeaderHidden(true);
    m_listComponents = new CStateListCtrl(m_componentsArea);
    m_listComponents->setObjectName(QStringLiteral("componentList"));
    m_listComponents->setSelectionMode(QAbstractItemView::NoSelection); // for reading only
    m_listComponents->setFocusPolicy(Qt::NoFocus);
    m_listComponents->setStyleSheet(QStringLiteral("QTreeView { background: palette(button); }"));
    m_listComponents->InsertColumn(0, QStringLiteral("Component Type"), 330);
    m_listComponents->InsertColumn(1, QStringLiteral("Drive Letter"), 70);
    m_listComponents->InsertColumn(2, QStringLiteral("SG Name"), 110);
    m_listComponents->InsertColumn(3, QStringLiteral("No"), 30);
    auto* area = new QVBoxLayout(m_componentsArea);
    area->setContentsMargins(0, 0, 0, 0);
    area->addWidget(m_tree, 1);
    area->addWidget(m_listComponents, 1);
    // The area has a fixed height, so the dialog grows and shrinks by the same amount whichever
    // node is shown.
    m_componentsArea->setFixedHeight(300);
    m_componentsArea->hide();
    m_componentsArea->setEnabled(false);

    m_btnPreview = new QPushButton(QStringLiteral("Delete &Preview"), this);
    m_btnPreview->setObjectName(QStringLiteral("preview"));
    auto* help = new QPushButton(QStringLiteral("&Help"), this);
    m_btnDelete = new QPushButton(QStringLiteral("&Delete"), this);
    m_btnDelete->setObjectName(QStringLiteral("delete"));
    m_btnClose = new QPushButton(QStringLiteral("&Close"), this);
    m_btnClose->setObjectName(QStringLiteral("close"));
    // Enter in a number field must never press Delete.
    for (QPushButton* b : findChildren<QPushButton*>())
        b->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_btnPreview);
    buttons->addWidget(help);
    buttons->addWidget(m_btnDelete);
    buttons->addWidget(m_btnClose);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(options);
    layout->addWidget(line);
    layout->addWidget(m_btnShowHide, 0, Qt::AlignLeft);
    layout->addWidget(m_componentsArea);
    layout->addLayout(buttons);
    // The dialog follows its size hint, so it resizes by itself when OnShowHide shows or hides the
    // component area. The user can't resize it by hand.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // The radios use clicked and the combo boxes activated, which Qt emits for user actions and
    // not for setChecked or setCurrentIndex. The handlers can therefore set each other's controls
    // without calling one another in a loop.
    connect(m_radioBackups, &QRadioButton::clicked, this, [this] { OnBackupsRadio(); });
    connect(m_radioRestore, &QRadioButton::clicked, this, [this] { OnRestoreSnapshotsRadio(); });
    connect(m_radioKeep, &QRadioButton::clicked, this, [this] { OnRule(KvrDeleteRule::KeepNewest); });
    connect(m_radioAll, &QRadioButton::clicked, this, [this] { OnRule(KvrDeleteRule::All); });
    connect(m_radioOlder, &QRadioButton::clicked, this, [this] { OnRule(KvrDeleteRule::OlderThan); });
    connect(m_comboComponent, qOverload<int>(&QComboBox::activated), this, [this] { OnComponentChanged(); });
    connect(m_comboMgmt, qOverload<int>(&QComboBox::activated), this, [this] { OnMgmtChanged(); });
    connect(m_listGroups, &CStateItemView::nmClick, this, [this] { OnGroupListClick(m_listGroups->GetLastClickedItem()); });
    // Unlike the signals above, this one also fires when code changes the current item, which is
    // why Load and fillTree block the tree's signals while they work on it.
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this] { OnTreeSelChanged(); });
    connect(m_btnAdvanced, &QPushButton::clicked, this, [this] { OnAdvanced(); });
    connect(m_btnShowHide, &QPushButton::clicked, this, [this] { OnShowHide(); });
    connect(m_btnPreview, &QPushButton::clicked, this, [this] { OnPreview(); });
    connect(m_btnDelete, &QPushButton::clicked, this, [this] { OnDelete(); });
    connect(m_btnClose, &QPushButton::clicked, this, [this] { done(IDOK); });
}

// Loads on the first call and does nothing on later ones, so DoModal can call it every time
// without a second server request.
bool CDeleteAllComponents::OnInitDialog()
{
    if (m_bInitialised)
        return true;
    m_bInitialised = true;
    Load();
    return true;
}

int CDeleteAllComponents::DoModal()
{
    // Runs before exec, so the lists are filled by the time the window appears.
    OnInitDialog();
    return exec();
}

// QDialog would press a default button on Enter; here the key is swallowed so that it can't start
// anything. Other keys, Escape among them, keep their usual effect.
void CDeleteAllComponents::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

// Covers each rule of the enum. The null at the end is just for a value outside it, and OnRule
// dereferences the result without a test.
QRadioButton* CDeleteAllComponents::RuleRadio(KvrDeleteRule rule) const
{
    switch (rule) {
    case KvrDeleteRule::KeepNewest: return m_radioKeep;
    case KvrDeleteRule::All: return m_radioAll;
    case KvrDeleteRule::OlderThan: return m_radioOlder;
    }
    return nullptr;
}

// --- loading ---

void CDeleteAllComponents::Load()
{
    // The steps below depend on their order: remember the choices, clear the widgets, ask the
    // server, take over the answer, fill the lists, then put the choices back.
    if (!m_pExchangeInfo)
        return;
    // The choices survive a reload: which groups were checked (by name)
    // and which node was shown.
    QStringList checkedNames;
    // The names must be collected before m_rows and m_pBackupInfo are cleared, because both are
    // needed to find them. On the first load there is no backup data and the list stays empty.
    if (m_pBackupInfo) {
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const KVR_DELETE_SG_INFO* g = GroupAt(*m_pBackupInfo, m_rows[i].set, m_rows[i].group);
            if (g && m_listGroups->GetStateImage(int(i)) == kChecked)
                checkedNames << g->name;
        }
    }
    // Read while the old items still exist. Unlike the checks, the node is remembered by its
    // indexes and not by a name.
    const KvrDeleteNode shown = NodeOf(m_tree->currentItem());

    m_listGroups->DeleteAllItems();
    m_rows.clear();
    {
        // Clearing the tree can change its current item, and OnTreeSelChanged would then alter the
        // checks and combo boxes the user had set.
        const QSignalBlocker block(m_tree);
        m_tree->DeleteAllItems();
    }
    m_listComponents->DeleteAllItems();
    PumpMessages();
    if (!m_pConn || !m_pConn->CheckClusterGroup()) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized!"));
        return;
    }

    m_pBackupInfo.reset();
    m_pDiskList.reset();
    HRESULT hr = E_FAIL;
    KVR_DELETE_BACKUP_INFO* backups = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    {
        CWaitCursor wait;
        // The server gets a copy, so whatever the call does to its argument can't reach the
        // caller's structure.
        KVR_EXCHANGE_INFO info = *m_pExchangeInfo;
        if (IKvrServer* server = m_pConn->Server())
            hr = server->GetDeletableBackups(&info, &backups, &disks);
    }
    // The disk list is handed to its owner before the result is checked, so it is released later
    // even if the call failed.
    m_pDiskList.reset(disks);
    // Success without data counts as a failure too and is reported as E_FAIL. The backup data has
    // no owner yet at this point, so it is released by hand.
    if (FAILED(hr) || !backups) {
        FreeDeleteBackupInfo(backups);
        m_pConn->ShowServerError(QStringLiteral("Failed to get the Kovarin backup information."), FAILED(hr) ? hr : E_FAIL);
        return;
    }
    m_pBackupInfo.reset(backups);

    fillGroupList();
    // The first successful load sets the default choices. Later ones, after a preview or a
    // deletion, leave the radios and combo boxes as they are and only restore the checks.
    if (!m_bLoaded) {
        m_bLoaded = true;
        m_radioBackups->setChecked(true);
        m_bRetainUpToMinute = true;
        m_radioKeep->setChecked(true);
        // The rule has to be set before OnBackupsRadio, which asks for confirmation if it finds
        // the All rule in force.
        m_rule = KvrDeleteRule::KeepNewest;
        m_comboComponent->setCurrentIndex(0);
        OnBackupsRadio();
        OnRule(KvrDeleteRule::KeepNewest);
    } else {
        const bool restore = m_radioRestore->isChecked();
        for (size_t i = 0; i < m_rows.size(); ++i) {
            const KVR_DELETE_SG_INFO* g = GroupAt(*m_pBackupInfo, m_rows[i].set, m_rows[i].group);
            // In the restore state all groups are checked, as in enterRestoreSnapshotState, since
            // the disabled list gives the user no way to do it. Otherwise a group is checked again
            // if its name was, even if it now stands in another row.
            if (restore || (g && checkedNames.contains(g->name, Qt::CaseInsensitive)))
                m_listGroups->SetStateImage(int(i), kChecked);
        }
    }
    fillTree();
    // With nothing selected NodeOf returns the same default node the root item carries, so both
    // cases are skipped here. A node that no longer exists is skipped as well.
    if (QTreeWidgetItem* again = ItemOf(shown); again && shown.kind != KvrDeleteNode::Kind::Root) {
        // Selecting the item with signals on would run OnTreeSelChanged and overwrite the checks
        // just restored. The rows are shown directly instead.
        const QSignalBlocker block(m_tree);
        m_tree->SelectItem(again);
        showNodeRows(shown);
    }
}

// Appends one row per group and one entry to m_rows, so row i of the list and m_rows[i] always
// mean the same group. Two sets with two and one groups give {0,0}, {0,1}, {1,0}. Both must be
// empty beforehand, which Load sees to.
void CDeleteAllComponents::fillGroupList()
{
    for (size_t s = 0; s < m_pBackupInfo->sets.size(); ++s) {
        const auto& groups = m_pBackupInfo->sets[s].groups;
        for (size_t j = 0; j < groups.size(); ++j) {
            const int row = m_listGroups->InsertItem(m_listGroups->GetItemCount(), groups[j].name);
            m_listGroups->SetStateImage(row, kUnchecked);
            // Taken before the push_back, so the stored number is the index the new entry is about
            // to get.
            m_listGroups->SetItemData(row, quintptr(m_rows.size()));
            m_rows.push_back({int(s), int(j)});
        }
    }
}

void CDeleteAllComponents::fillTree()
{
    using Kind = KvrDeleteNode::Kind;
    using Part = KvrDeleteNode::Part;
    // Keeps OnTreeSelChanged from reacting to a half-built tree.
    const QSignalBlocker block(m_tree);
    const auto add = [this](const QString& text, const KvrDeleteNode& node, QTreeWidgetItem* parent) {
        QTreeWidgetItem* item = m_tree->InsertItem(text, -1, -1, parent);
        item->setData(0, kNodeRole, QVariant::fromValue(node.set));
        item->setData(0, kNodeRole + 1, QVariant::fromValue(node.group));
        item->setData(0, kNodeRole + 2, QVariant::fromValue(node.volume));
        item->setData(0, kNodeRole + 3, QVariant::fromValue(node.mgmt));
        item->setData(0, kNodeRole + 4, QVariant::fromValue(int(node.kind)));
        item->setData(0, kNodeRole + 5, QVariant::fromValue(int(node.part)));
        return item;
    };
    // Adds a child per management list, at most four. The node comes by value, so setting mgmt
    // here leaves the caller's node unchanged and fit for reuse.
    const auto addLists = [&](QTreeWidgetItem* parent, KvrDeleteNode node, size_t count) {
        for (size_t m = 0; m < count && m < size_t(kListCount); ++m) {
            node.mgmt = int(m);
            add(KvrDeleteListName(int(m)), node, parent);
        }
    };
    const KVR_DELETE_BACKUP_INFO& b = *m_pBackupInfo;
    QTreeWidgetItem* root = add(b.serverName, KvrDeleteNode{}, nullptr);
    for (size_t s = 0; s < b.sets.size(); ++s) {
        // Each level copies its parent's node and fills in one more index, so a node below a group
        // still carries its set and group. Code that reads a node relies on this and never looks
        // at the parent item.
        KvrDeleteNode setNode{Kind::GroupSet, Part::Everything, int(s)};
        QTreeWidgetItem* setItem =
            add(QString::asprintf(m_bExchange55 ? "Databases #%ld" : "Storage Groups #%ld", long(s + 1)), setNode, root);
        const auto& groups = b.sets[s].groups;
        for (size_t j = 0; j < groups.size(); ++j) {
            const KVR_DELETE_SG_INFO& g = groups[j];
            KvrDeleteNode groupNode = setNode;
            groupNode.group = int(j);
            QTreeWidgetItem* groupItem = add(g.name, groupNode, setItem);
            for (size_t k = 0; k < g.volumes.size(); ++k) {
                KvrDeleteNode volume = groupNode;
                volume.part = Part::Volumes;
                volume.volume = int(k);
                addLists(add(QString::asprintf("Database Volume #%ld", long(k + 1)), volume, groupItem), volume,
                         g.volumes[k].lists.size());
            }
            // One node is reused for the four remaining parts, changing just its part each time;
            // add stores the values at once, so the earlier items aren't affected.
            KvrDeleteNode part = groupNode;
            part.part = Part::Logs;
            addLists(add(QStringLiteral("Logs"), part, groupItem), part, g.logLists.size());
            part.part = Part::RestoreLogs;
            add(QStringLiteral("Restore Logs"), part, groupItem);
            part.part = Part::Drevlin;
            addLists(add(QStringLiteral("Drevlin"), part, groupItem), part, g.drevlinLists.size());
            part.part = Part::RestoreDrevlin;
            add(QStringLiteral("Restore Drevlin"), part, groupItem);
        }
    }
    const KvrDeleteNode global{Kind::GlobalDrevlin};
    addLists(add(QStringLiteral("Drevlin Component"), global, root), global, b.globalDrevlinLists.size());
    add(QStringLiteral("Restore Operation Snapshot"), KvrDeleteNode{Kind::RestoreOperation}, root);
    m_tree->Expand(root);
}

// The reverse of what fillTree stores. A null item gives the default node.
KvrDeleteNode CDeleteAllComponents::NodeOf(const QTreeWidgetItem* item) const
{
    KvrDeleteNode node;
    if (!item)
        return node;
    node.set = item->data(0, kNodeRole).toInt();
    node.group = item->data(0, kNodeRole + 1).toInt();
    node.volume = item->data(0, kNodeRole + 2).toInt();
    node.mgmt = item->data(0, kNodeRole + 3).toInt();
    node.kind = KvrDeleteNode::Kind(item->data(0, kNodeRole + 4).toInt());
    node.part = KvrDeleteNode::Part(item->data(0, kNodeRole + 5).toInt());
    return node;
}

// Walks the tree from the top and returns the first item whose stored node equals the given one,
// or null if there is none.
QTreeWidgetItem* CDeleteAllComponents::ItemOf(const KvrDeleteNode& node) const
{
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it) {
        if (NodeOf(*it) == node)
            return *it;
    }
    return nullptr;
}

// --- the component list and the tree ---

void CDeleteAllComponents::showNodeRows(const KvrDeleteNode& node)
{
    // The old rows go first, so a node without snapshots shows an empty list and not the previous
    // node's rows.
    m_listComponents->DeleteAllItems();
    if (!m_pBackupInfo)
        return;
    for (const KvrDeleteListRow& r : KvrDeleteNodeRows(*m_pBackupInfo, m_pExchangeInfo, m_pDiskList.get(), node)) {
        const int row = m_listComponents->InsertItem(m_listComponents->GetItemCount(), r.snapshot);
        m_listComponents->SetItemText(row, 1, r.drive);
        m_listComponents->SetItemText(row, 2, r.groupName);
        m_listComponents->SetItemText(row, 3, QString::number(r.number));
    }
}

// Makes the option controls follow the selected node. Selecting Weekly under the logs of a group
// in set 0 checks the groups of set 0, clears the others, sets the management group to Weekly and
// lists that group's weekly log snapshots.
void CDeleteAllComponents::OnTreeSelChanged()
{
    using Kind = KvrDeleteNode::Kind;
    using Part = KvrDeleteNode::Part;
    m_listComponents->DeleteAllItems();
    if (!m_pBackupInfo)
        return;
    const KvrDeleteNode node = NodeOf(m_tree->currentItem());
    switch (node.kind) {
    // The root only empties the list; the option controls keep their state.
    case Kind::Root: return;
    case Kind::GroupSet:
        enterBackupState(false);
        // The whole set is checked even if the node stands for one group, because the groups of a
        // set are deleted together. Rows of other sets whose state image is 0 are left as they
        // are.
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (m_rows[i].set == node.set)
                m_listGroups->SetStateImage(int(i), kChecked);
            else if (m_listGroups->GetStateImage(int(i)) != 0)
                m_listGroups->SetStateImage(int(i), kUnchecked);
        }
        // Nodes above the management lists have a negative mgmt and leave the combo box alone.
        if (node.mgmt >= 0)
            setMgmtCombo(DWORD(node.mgmt));
        // Has to come after the checks above, because the restore state checks every group and
        // locks the list and the combo boxes.
        if (node.part == Part::RestoreLogs)
            enterRestoreSnapshotState();
        break;
    case Kind::GlobalDrevlin:
        if (node.mgmt >= 0)
            setMgmtCombo(DWORD(node.mgmt));
        enterBackupState(true);
        break;
    case Kind::RestoreOperation: enterRestoreSnapshotState(); break;
    }
    showNodeRows(node);
}

// --- the states of the controls ---

void CDeleteAllComponents::setBackupTexts(bool backups)
{
    // The radio for older backups has no snapshot wording, since it is disabled whenever restore
    // snapshots are being deleted.
    m_boxRules->setTitle(backups ? QStringLiteral("Backups to delete") : QStringLiteral("Snapshots to delete"));
    m_radioKeep->setText(backups ? QStringLiteral("Delete &oldest backup in excess of ")
                                 : QStringLiteral("Delete &oldest snapshots in excess of "));
    m_radioAll->setText(backups ? QStringLiteral("Delete &all backups in specified management group")
                                : QStringLiteral("Delete &all snapshots created during restore"));
}

// Sets only the members; the check box exists while OnAdvanced runs and picks them up there. A
// call replaces what the user chose earlier: after clearing the option, picking Daily turns it on
// again.
void CDeleteAllComponents::setRetain(bool enabled, bool on)
{
    m_bRetainEnabled = enabled;
    m_bRetainUpToMinute = on;
}

// A value that isn't in the list leaves the selection alone. OnMgmtChanged doesn't run for this
// change, so callers that need the retain option adjusted do it themselves.
void CDeleteAllComponents::setMgmtCombo(DWORD mgmt)
{
    const int index = m_comboMgmt->findData(int(mgmt));
    if (index >= 0)
        m_comboMgmt->setCurrentIndex(index);
}

void CDeleteAllComponents::enterBackupState(bool drevlinOnly)
{
    m_comboComponent->setCurrentIndex(
        m_comboComponent->findData(int(drevlinOnly ? KVR_DELETE_DREVLIN_SNAPSHOTS : KVR_DELETE_BACKUP_SETS)));
    // setChecked doesn't run OnBackupsRadio, so selecting a tree node never brings up its question
    // about the All rule.
    m_radioBackups->setChecked(true);
    setBackupTexts(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_comboComponent, m_comboMgmt, m_listGroups, m_btnAdvanced,
                                                      m_radioOlder})
        w->setEnabled(true);
    const bool all = comboData(m_comboMgmt) == KVR_MGMT_ALL;
    setRetain(!drevlinOnly, !drevlinOnly && !all);
}

// Changes the controls but not m_rule or the number fields; OnRestoreSnapshotsRadio adds that when
// the user picks the operation directly. The groups are all checked because the request takes its
// sets from the checked rows and the user can't change them here.
void CDeleteAllComponents::enterRestoreSnapshotState()
{
    m_radioRestore->setChecked(true);
    m_listGroups->setEnabled(false);
    for (int i = 0; i < m_listGroups->GetItemCount(); ++i)
        m_listGroups->SetStateImage(i, kChecked);
    m_comboComponent->setEnabled(false);
    m_comboMgmt->setEnabled(false);
    m_btnAdvanced->setEnabled(false);
    setBackupTexts(false);
    setRetain(false, false);
    m_radioOlder->setEnabled(false);
}

void CDeleteAllComponents::OnBackupsRadio()
{
    m_radioBackups->setChecked(true);
    for (QWidget* w : std::initializer_list<QWidget*>{m_listGroups, m_comboComponent, m_comboMgmt, m_btnAdvanced,
                                                      m_radioOlder})
        w->setEnabled(true);
    setBackupTexts(true);
    OnComponentChanged();
    // OnRule asks about the All rule only while backups are being deleted. If it was chosen for
    // restore snapshots, nobody has confirmed it for backups yet, so that is made up for here; any
    // answer but Yes goes back to keeping a number.
    if (m_rule == KvrDeleteRule::All &&
        KvrMessageBox(lit(kKeepAllQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES) {
        m_radioKeep->setChecked(true);
        OnRule(KvrDeleteRule::KeepNewest);
    }
}

void CDeleteAllComponents::OnRestoreSnapshotsRadio()
{
    // Whatever rule was in force is replaced by keeping a number, since an age can't be chosen for
    // restore snapshots.
    enterRestoreSnapshotState();
    m_rule = KvrDeleteRule::KeepNewest;
    m_radioKeep->setChecked(true);
    m_comboCount->setEnabled(true);
    m_comboDays->setEnabled(false);
}

// Puts a rule in force and enables the field it needs. It serves both the radios and the code that
// sets a default, so it checks the radio itself.
void CDeleteAllComponents::OnRule(KvrDeleteRule rule)
{
    const bool backups = m_radioBackups->isChecked();
    m_rule = rule;
    RuleRadio(rule)->setChecked(true);
    switch (rule) {
    case KvrDeleteRule::KeepNewest:
        m_comboCount->setEnabled(true);
        m_comboDays->setEnabled(false);
        if (backups) {
            // Going back to this rule also resets the management group to Standard, which undoes
            // an earlier choice of All.
            setMgmtCombo(KVR_MGMT_STANDARD);
            m_comboMgmt->setEnabled(true);
            const bool drevlinOnly = comboData(m_comboComponent) == KVR_DELETE_DREVLIN_SNAPSHOTS;
            setRetain(!drevlinOnly, !drevlinOnly);
        }
        break;
    case KvrDeleteRule::All:
        if (backups) {
            if (KvrMessageBox(lit(kAllQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES) {
                // The nested call can't ask again, because the question belongs to the All rule.
                // The return is needed, or the lines below would disable the count field that call
                // has just enabled.
                OnRule(KvrDeleteRule::KeepNewest);
                return;
            }
            m_comboMgmt->setEnabled(true);
        }
        m_comboCount->setEnabled(false);
        m_comboDays->setEnabled(false);
        break;
    case KvrDeleteRule::OlderThan:
        m_comboCount->setEnabled(false);
        m_comboDays->setEnabled(true);
        break;
    }
}

void CDeleteAllComponents::OnComponentChanged()
{
    // The retain option doesn't apply to Drevlin snapshots alone, and for backup sets not when the
    // management group is All; it is then both off and locked.
    if (comboData(m_comboComponent) == KVR_DELETE_DREVLIN_SNAPSHOTS)
        setRetain(false, false);
    else {
        const bool all = comboData(m_comboMgmt) == KVR_MGMT_ALL;
        setRetain(!all, !all);
    }
}

void CDeleteAllComponents::OnMgmtChanged()
{
    const bool all = comboData(m_comboMgmt) == KVR_MGMT_ALL;
    setRetain(!all, !all);
}

void CDeleteAllComponents::OnGroupListClick(int row)
{
    // A click that hit no row is ignored; the check also guards the m_rows access below.
    if (row < 0 || size_t(row) >= m_rows.size())
        return;
    // The groups of a set are deleted together: they are checked together.
    const int state = m_listGroups->GetStateImage(row);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        // Copies the clicked row's state to the rest of its set. With rows {0,0}, {0,1}, {1,0}, a
        // click on row 0 also changes row 1 and leaves row 2.
        if (int(i) != row && m_rows[i].set == m_rows[size_t(row)].set && m_listGroups->GetStateImage(int(i)) != 0)
            m_listGroups->SetStateImage(int(i), state);
    }
}

void CDeleteAllComponents::OnAdvanced()
{
    CPropertySheet sheet(QStringLiteral("Advanced Options"), this);
    sheet.ModifyFlags(PSH_HASHELP, PSH_NOAPPLYNOW);
    // Declared after the sheet so that it is destroyed first. A sheet holding it as a child would
    // otherwise delete an object that lives on the stack.
    CDeleteAdvancedOption page(m_bExchange55);
    page.m_bDeleteByGroups = m_bDeleteByGroups;
    page.m_bRetainUpToMinute = m_bRetainUpToMinute;
    page.m_bRetainEnabled = m_bRetainEnabled;
    sheet.AddPage(&page);
    // The page works on copies, so leaving the sheet by anything but OK discards the edits.
    if (sheet.DoModal() != IDOK)
        return;
    m_bDeleteByGroups = page.m_bDeleteByGroups;
    m_bRetainUpToMinute = page.m_bRetainUpToMinute;
}

void CDeleteAllComponents::OnShowHide()
{
    const bool show = !m_bComponentsShown;
    m_bComponentsShown = show;
    m_componentsArea->setVisible(show);
    m_componentsArea->setEnabled(show);
    // The button names what the next press will do, not the present state.
    m_btnShowHide->setText(lit(show ? kHideList : kShowList));
}

// --- Delete and Preview ---

KvrDeleteChoices CDeleteAllComponents::Choices() const
{
    // Takes a snapshot of the controls without judging it: both number texts are passed as typed,
    // and KvrBuildDeleteRequest decides which one counts. The rule comes from m_rule, not from the
    // radios.
    KvrDeleteChoices c;
    c.restoreSnapshots = m_radioRestore->isChecked();
    c.component = KVR_DELETE_COMPONENT(comboData(m_comboComponent));
    c.rule = m_rule;
    c.countText = m_comboCount->currentText();
    c.daysText = m_comboDays->currentText();
    c.managementGroup = comboData(m_comboMgmt);
    c.deleteByGroups = m_bDeleteByGroups;
    c.retainUpToMinute = m_bRetainUpToMinute;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_listGroups->GetStateImage(int(i)) == kChecked)
            c.checked.push_back(m_rows[i]);
    }
    return c;
}

void CDeleteAllComponents::OnDelete() { buildAndRun(false); }

void CDeleteAllComponents::OnPreview() { buildAndRun(true); }

void CDeleteAllComponents::buildAndRun(bool preview)
{
    if (!m_pExchangeInfo || !m_pBackupInfo)
        return;
    KvrDeleteBuild built = KvrBuildDeleteRequest(*m_pExchangeInfo, *m_pBackupInfo, Choices());
    // A missing request always comes with a refusal text, so there is something to show.
    if (!built.request) {
        KvrMessageBox(built.refusal);
        return;
    }
    // A preview skips the questions but is otherwise built in the same way, so it works on the
    // request a deletion would use.
    if (!preview && !KvrConfirmDeletion(*built.request, built.component))
        return;
    // Kept in a member because CDeleteDlg receives a plain pointer; the request has to live until
    // that dialog has closed.
    m_pRequest = std::move(built.request);
    m_lastComponent = built.component;
    run(preview);
}

void CDeleteAllComponents::run(bool preview)
{
    {
        // The inner block destroys the delete dialog before the reload starts.
        CDeleteDlg dlg(m_pConn, this);
        dlg.SetRequest(m_pRequest.get(), m_lastComponent);
        dlg.SetPreview(preview);
        // Emitted before DoModal, which returns only when the dialog closes, so a listener hears
        // of the run while it is still ahead.
        emit runStarting(preview);
        dlg.DoModal();
    }
    PumpMessages();
    CWaitCursor wait;
    // Reloads after a preview or a cancelled run too, so the lists show what the server holds now.
    Load();
}

// --- the frame's command ---

void RunDeleteBackupsCommand(CServerConnection* connection, QWidget* parent)
{
    if (!connection || connection->RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyOperationText)))
        return;
    KVR_EXCHANGE_INFO* info = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    HRESULT hr = E_FAIL;
    {
        CWaitCursor wait;
        // Leaving here needs no cleanup, because nothing has been fetched yet.
        if (!connection->CheckClusterGroup())
            return;
        if (IKvrServer* server = connection->Server())
            hr = server->GetExchangeInfo(connection->ServerName().left(260), &info, 0, &disks, 0);
    }
    // Success without information is treated as a failure. Both structures are released, as a
    // failed call may still have filled one of them.
    if (FAILED(hr) || !info) {
        FreeExchangeInfo(info);
        FreeDiskList(disks);
        connection->ShowServerError(QStringLiteral("Failed to get Exchange information."), FAILED(hr) ? hr : E_FAIL);
        return;
    }
    {
        // The block ends the dialog's life before the information it points to is freed below. The
        // disk list fetched here isn't passed on; Load gets its own.
        CDeleteAllComponents dlg(connection, parent);
        dlg.SetExchangeInfo(info);
        dlg.DoModal();
    }
    FreeExchangeInfo(info);
    FreeDiskList(disks);
}
