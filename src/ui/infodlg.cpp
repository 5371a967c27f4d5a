/*
 * Shows one backup, restore, configure or delete job with a task list, a report pane, a clock and
 * a progress bar. The Set... calls keep the job's arguments, OnInitDialog turns them into report
 * lines and tasks, and OnOK hands them to a worker whose notices come back through windowProc.
 * Text lines and row changes are collected and shown in slices by flushTurn. m_state decides what
 * Close does; a run moves it from Ready to Running, Finishing and Finished. Quitting the program
 * comes in through EndForQuit, which asks nothing.
 */
#include "ui/infodlg.h"

#include "connection/serverconnection.h"
#include "engine/kvrmessages.h"
#include "engine/quillfenthread.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "ui/jobdescription.h"
#include "ui/statusprint.h"
#include "ui/textprogressctrl.h"
#include "ui/viewservices.h"

#include <QApplication>
#include <algorithm>
#include <numeric>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QTextCursor>
#include <QPlainTextEdit>
#include <QToolTip>

// The icons live in the program's resource file, which a static library
// only brings along when someone asks for it.
static void InitIconResources()
{
    // The macro declares a function at global scope and cannot be used inside a namespace, so this
    // helper stands outside the unnamed one below.
    Q_INIT_RESOURCE(kovarin);
}

namespace {

constexpr int kRenameInfoLimit = 359; // characters the rename information may hold

const QString kCloseText = QStringLiteral("&Close");
const QString kCancelText = QStringLiteral("&Cancel");
// dismissCancelQuestion finds the open box by comparing its text with this constant, so the box
// must be shown with exactly this string.
const QString kCancelQuestion =
    QStringLiteral("Warning: It is not recommended to cancel an operation that already started. You might encounter "
                   "unknown issues after you cancel a running operation.\n\nAre you sure that you want to cancel "
                   "this operation?");
const QString kAlreadyFinished = QStringLiteral("The operation has already finished.");

// The live dialogs: the constructor adds itself and the destructor removes itself. EndAllForQuit
// and AnyRunLeft walk this list, so a pointer left behind would be used after its dialog is gone.
QList<CInfoDlg*>& Dialogs()
{
    static QList<CInfoDlg*> dialogs;
    return dialogs;
}

QIcon TaskIcon(int image)
{
    // A static initialiser runs once, and it stands before the icons because their paths can be
    // found only after the resources are registered.
    static const bool resources = (InitIconResources(), true);
    Q_UNUSED(resources);
    static const QIcon icons[] = {
        QIcon(QStringLiteral(":/icons/task_done.png")),
        QIcon(QStringLiteral(":/icons/task_current.png")),
        QIcon(QStringLiteral(":/icons/task_failed.png")),
    };
    // 0 is done, 1 current, 2 failed. Another value, such as -1, gives an empty icon and so a
    // blank status cell.
    return image >= 0 && image < 3 ? icons[image] : QIcon();
}

// The line comes back without a parent; the caller has to give it one, as buildControls does, or
// nobody deletes it.
QFrame* EtchedLine()
{
    auto* line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

// A rename notice is a drive letter and a Drevlin directory on that LUN,
// either from its root ("\\Drevlin\\...") or as a full path on the same
// drive; anything else would send the server a path nobody chose.
bool ValidRenameInfo(const QString& text)
{
    if (text.size() < 2 || text.size() > kRenameInfoLimit)
        return false;
    const QChar drive = text.at(0);
    if (!((drive >= u'A' && drive <= u'Z') || (drive >= u'a' && drive <= u'z')))
        return false;
    // The first character is the drive and the rest the path. "E\Drevlin\set1" is checked as
    // "\Drevlin\set1"; "EE:\Drevlin\set1" loses its "E:" and is checked the same way.
    // "ED:\Drevlin" keeps its "D:", does not start with a backslash and is refused. Only this copy
    // is shortened, the notice itself is kept as it came.
    QString path = text.mid(1);
    if (path.size() >= 3 && path.at(0).toUpper() == drive.toUpper() && path.at(1) == u':' && path.at(2) == u'\\')
        path = path.mid(2);
    if (!path.startsWith(u'\\') || path.size() < 2)
        return false;
    for (QChar c : path) {
        const QChar::Category category = c.category();
        if (category == QChar::Other_Control || category == QChar::Other_Format || c.isSurrogate() ||
            QStringView(u":/<>\"|?*").contains(c))
            return false;
    }
    // Empty parts are skipped, so a path made of backslashes alone ends with no parts and is
    // refused by the last line. A part that is ".", ".." or blank is refused too, as it would name
    // another directory than the one shown.
    const QStringList parts = path.split(u'\\', Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        if (part == QLatin1String("..") || part == QLatin1String(".") || part.trimmed().isEmpty())
            return false;
    }
    return !parts.isEmpty();
}

// Messages go to a plain object of the dialog's: a widget's event path
// costs more, and lines come by the thousand.
class Mailbox : public QObject {
public:
    Mailbox(MessageWindow* owner, QObject* parent) : QObject(parent), m_owner(owner) {}
    // Messages the owner does not take fall through to QObject, so ordinary events of the object
    // keep working.
    bool event(QEvent* e) override { return m_owner->dispatchMessageEvent(e) || QObject::event(e); }

private:
    MessageWindow* m_owner;
};

} // namespace

CInfoDlg::CInfoDlg(CServerConnection* connection, QWidget* parent)
    : CResizableDialog(parent), m_pConn(connection)
{
    Dialogs().append(this);
    // The mailbox is a child of the dialog and is deleted with its other children. That happens
    // after the destructor's body, which has detached the window by then.
    attachWindow(new Mailbox(this, this));
    buildControls();
}

CInfoDlg::CInfoDlg(UINT /*templateId*/, CServerConnection* connection, QWidget* parent) : CInfoDlg(connection, parent)
{
    // The template id is not used; this constructor only marks the dialog as a delete job. For
    // such a dialog OnOK starts nothing and windowProc ignores the progress steps.
    m_nOperationType = KVR_OP_DELETE;
}

CInfoDlg::~CInfoDlg()
{
    // No message may reach a half-destroyed dialog.
    detachWindow();
    Dialogs().removeAll(this);
    OnDestroy();
}

QList<CInfoDlg*> CInfoDlg::OpenDialogs() { return Dialogs(); }

void CInfoDlg::buildControls()
{
    setWindowTitle(QStringLiteral("Backup/Restore Status"));
    setObjectName(QStringLiteral("CInfoDlg"));

    m_pPaneTitle = new QLabel(QStringLiteral("Configuration Report"), this);
    QFont titleFont = m_pPaneTitle->font();
    titleFont.setBold(true);
    m_pPaneTitle->setFont(titleFont);
    m_pClockLabel = new QLabel(QStringLiteral("Time Elapsed: "), this);
    m_pClockLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_pClockText = new QLabel(QStringLiteral("00:00:01"), this);
    m_pClockText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The clock stays hidden until BeginOperation, when there is a time to show.
    m_pClockLabel->hide();
    m_pClockText->hide();
    QFrame* topLine = EtchedLine();
    topLine->setParent(this);
    QFrame* bottomLine = EtchedLine();
    bottomLine->setParent(this);

    // A plain text pane lays out only the lines on the screen, so a run's
    // hundred thousand lines cost little more than their text.
    m_ctrlStatus = new QPlainTextEdit(this);
    m_ctrlStatus->setObjectName(QStringLiteral("statusPane"));
    m_ctrlStatus->setReadOnly(true);
    // Without this the document would keep undo data for the inserted lines, which nobody can undo
    // in a read-only pane.
    m_ctrlStatus->setUndoRedoEnabled(false);
    m_ctrlStatus->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_ctrlStatus->setContextMenuPolicy(Qt::NoContextMenu); // the dialog's own menu
    m_ctrlStatus->hide();

    buildTaskList();

    m_ctrlProgress = new CTextProgressCtrl(this);
    m_pSwitch = new QPushButton(QStringLiteral("Switch to &Report"), this);
    m_pPrint = new QPushButton(QStringLiteral("&Print Report..."), this);
    m_pStart = new QPushButton(QStringLiteral("&Start Now"), this);
    m_pClose = new QPushButton(kCloseText, this);
    m_pStart->setDefault(true);
    m_pPrint->hide();
    // Held over from the window that opened it, Enter must not start the run.
    for (QWidget* w : std::initializer_list<QWidget*>{this, m_pStart, m_pClose, m_pSwitch, m_pPrint})
        IgnoreHeldEnter(w);

    m_pStart->setObjectName(QStringLiteral("start"));
    m_pClose->setObjectName(QStringLiteral("close"));
    m_pPrint->setObjectName(QStringLiteral("print"));
    m_pSwitch->setObjectName(QStringLiteral("switchPane"));

    // The template's 322 x 223 dialog units.
    SetDesignSize(DluSize(322, 223));
    // The right edges meet at 315 of 322 units, 7 + 308 for the panes and 257 + 58 for Close,
    // which leaves the same margin of 7 as on the left. At the bottom, 202 + 14 = 216 of 223 does
    // the same. The report pane and the task list share one rectangle, as ShowTaskPane shows one
    // of them at a time.
    AddAnchor(m_pPaneTitle, DluRect(7, 7, 190, 10), ANCHOR_TOP_LEFT, ANCHOR_NONE);
    AddAnchor(m_pClockLabel, DluRect(200, 7, 70, 10), ANCHOR_TOP_RIGHT, ANCHOR_TOP_RIGHT);
    AddAnchor(m_pClockText, DluRect(270, 7, 45, 10), ANCHOR_TOP_RIGHT, ANCHOR_TOP_RIGHT);
    AddAnchor(topLine, DluRect(7, 19, 308, 2), ANCHOR_TOP_LEFT, ANCHOR_TOP_RIGHT);
    AddAnchor(m_ctrlStatus, DluRect(7, 24, 308, 149), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
    AddAnchor(m_ctrlTaskList, DluRect(7, 24, 308, 149), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_RIGHT);
    AddAnchor(m_ctrlProgress, DluRect(7, 178, 308, 11), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT);
    AddAnchor(bottomLine, DluRect(7, 194, 308, 2), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT);
    AddAnchor(m_pSwitch, DluRect(7, 202, 78, 14), ANCHOR_BOTTOM_LEFT, ANCHOR_NONE);
    AddAnchor(m_pPrint, DluRect(133, 202, 60, 14), ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);
    AddAnchor(m_pStart, DluRect(196, 202, 58, 14), ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);
    AddAnchor(m_pClose, DluRect(257, 202, 58, 14), ANCHOR_BOTTOM_RIGHT, ANCHOR_NONE);

    connectControls();
}

void CInfoDlg::buildTaskList()
{
    m_ctrlTaskList = new QTableWidget(0, 2, this);
    m_ctrlTaskList->setObjectName(QStringLiteral("taskList"));
    m_ctrlTaskList->setShowGrid(true);
    m_ctrlTaskList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_ctrlTaskList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_ctrlTaskList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_ctrlTaskList->setWordWrap(false);
    m_ctrlTaskList->setIconSize(QSize(16, 16));
    m_ctrlTaskList->verticalHeader()->hide();
    // Rows of one fixed height let scrollTaskList work out the visible rows by a division. The
    // height is the font's plus 6 but at least 20: a font of 16 gives 22, one of 12 gives 20.
    m_ctrlTaskList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_ctrlTaskList->verticalHeader()->setDefaultSectionSize(qMax(20, fontMetrics().height() + 6));
    m_ctrlTaskList->setHorizontalHeaderLabels({QStringLiteral("Status"), QStringLiteral("Tasks")});
    m_ctrlTaskList->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ctrlTaskList->horizontalHeader()->setHighlightSections(false);
    m_ctrlTaskList->setColumnWidth(0, 45);
    m_ctrlTaskList->horizontalHeader()->setStretchLastSection(true);
    // Tooltip events of an item view arrive at its viewport and not at the table, so the filter
    // has to sit there.
    m_ctrlTaskList->viewport()->installEventFilter(this);
}

void CInfoDlg::connectControls()
{
    connect(m_pStart, &QPushButton::clicked, this, [this] { OnOK(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { OnCancel(); });
    connect(m_pSwitch, &QPushButton::clicked, this, [this] { OnSwitchPane(); });
    connect(m_pPrint, &QPushButton::clicked, this, [this] { OnPrintReport(); });

    m_clockTimer.setInterval(1000);
    m_creepTimer.setInterval(kCreepPollMs);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] { OnTimer(kClockTimer); });
    // The timer only polls; m_creepClock measures the quiet time since the last "working" line.
    // Restarting the clock here spaces the following creeps by kCreepIntervalMs as well. A creep
    // can come late by about one poll, but a line costs no timer restart.
    connect(&m_creepTimer, &QTimer::timeout, this, [this] {
        if (m_bCreeping && m_creepClock.elapsed() >= kCreepIntervalMs) {
            m_creepClock.start();
            OnTimer(kCreepTimer);
        }
    });
}

// --- set-up ---

void CInfoDlg::SetBackupArgs(const KVR_EXCHANGE_INFO* info, std::vector<DWORD> selection,
                             std::unique_ptr<KVR_BACKUP_REQUEST> request, bool verifyOnly, const QString& host,
                             const QString& path, const QString& arguments)
{
    // The set-up calls have to come before OnInitDialog, which describes the job from these
    // members once and does not run again. The info is copied, so the caller's structure may go;
    // null leaves the member empty, and the later calls pass null on.
    m_backupInfo.reset();
    if (info)
        m_backupInfo = *info;
    m_selection = std::move(selection);
    m_pBackupRequest = std::move(request);
    m_bVerifyOnly = verifyOnly;
    m_strCommandHost = host;
    m_strCommandPath = path;
    m_strCommandArgs = arguments;
}

void CInfoDlg::SetRestoreRequest(std::unique_ptr<KVR_RESTORE_REQUEST> request, const QString& snapshotName)
{
    // The dialog owns the request until OnOK moves it into the worker; after that the member is
    // null.
    m_pRestoreRequest = std::move(request);
    m_strSnapshotName = snapshotName;
}

void CInfoDlg::SetRestoreLogs(const KVR_STORAGE_GROUP* group, const KVR_LOG_LIST* /*logs*/,
                              const KVR_LOG_FOLDER_LIST* laterLogs)
{
    // Both copies are dropped first, so a null argument clears what an earlier call had set.
    m_restoreGroup.reset();
    m_laterLogs.reset();
    if (group)
        m_restoreGroup = *group;
    if (laterLogs)
        m_laterLogs = *laterLogs;
}

void CInfoDlg::SetConfigureArgs(const KVR_EXCHANGE_INFO* info, const KVR_NOTIFICATION_SETTINGS* notification)
{
    m_configureInfo.reset();
    m_notification.reset();
    if (info)
        m_configureInfo = *info;
    if (notification)
        m_notification = *notification;
}

// --- initialisation ---

QString CInfoDlg::MakeReportName()
{
    // The report file is named after the run; two runs in one second must
    // not share one file.
    static QMutex mutex;
    static QString last;
    static int repeat = 0;
    const QString base = QDateTime::currentDateTime().toString(QStringLiteral("MM-dd-yyyy_HH.mm.ss"));
    QMutexLocker lock(&mutex);
    // The first run of a second gets the bare name, the next ones a number: "..._10.15.30", then
    // "..._10.15.30_2" and "..._10.15.30_3". repeat goes back to 1 as soon as the time differs.
    if (base == last)
        return base + QString::asprintf("_%d", ++repeat);
    last = base;
    repeat = 1;
    return base;
}

bool CInfoDlg::OnInitDialog()
{
    // Create, DoModal and OnOK each call this, so the guard keeps the report header and the tasks
    // from being written twice.
    if (m_bInitialised)
        return true;
    m_bInitialised = true;
    InitResizable(true);

    // The name and the two mode flags must be known before the switch: the job descriptions are
    // built from them, and the restore text contains the report name.
    m_strReportName = MakeReportName();
    if (m_pConn) {
        m_bVssMode = m_pConn->VssMode();
        m_bExchange55 = m_pConn->Exchange55();
    }

    m_statusFont = QFont(QStringLiteral("Lucida Console"), 10);
    m_statusFont.setStyleHint(QFont::Monospace);
    m_statusFont.setFixedPitch(true);
    m_ctrlStatus->setFont(m_statusFont);

    AppendStatusText(QStringLiteral("Kovarin for Exchange"), 0);
    switch (m_nOperationType) {
    case KVR_OP_BACKUP:
        DescribeBackupJob();
        setWindowTitle(QStringLiteral("Backup Status"));
        break;
    case KVR_OP_RESTORE:
        DescribeRestoreJob();
        setWindowTitle(QStringLiteral("Restore Status"));
        break;
    case KVR_OP_CONFIGURE:
        DescribeConfigureJob();
        setWindowTitle(QStringLiteral("Configurator Status"));
        break;
    case KVR_OP_DELETE:
        break;
    }

    // The panes are set before the task list is filled, and a delete job gets this far with no
    // tasks, so FillTaskList returns at once for it.
    ShowTaskPane(true);
    m_ctrlProgress->SetShowText(false);
    FillTaskList();
    return true;
}

bool CInfoDlg::Create()
{
    OnInitDialog();
    // Shown before it is placed, because the size of the window frame is known only once the
    // window is on the screen.
    show();
    // Over the window it belongs to, kept on that window's screen.
    QWidget* owner = parentWidget() ? parentWidget()->window() : (m_pConn ? m_pConn->Window() : nullptr);
    // A hidden or minimised owner has no useful position, so the dialog goes to the middle of the
    // primary screen instead.
    if (owner && (!owner->isVisible() || owner->isMinimized()))
        owner = nullptr;
    const QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen || owner) {
        const QRect area = screen ? screen->availableGeometry() : QRect();
        QRect frame = frameGeometry();
        frame.moveCenter(owner ? owner->frameGeometry().center() : area.center());
        if (area.isValid()) {
            // Right and bottom are corrected first, left and top last, so the top left corner wins
            // when the dialog is larger than the area. With an area from 0 to 1279 and a frame
            // 1400 wide, the first step gives a left edge of -120 and the third moves it back to
            // 0.
            frame.moveRight(std::min(frame.right(), area.right()));
            frame.moveBottom(std::min(frame.bottom(), area.bottom()));
            frame.moveLeft(std::max(frame.left(), area.left()));
            frame.moveTop(std::max(frame.top(), area.top()));
        }
        move(frame.topLeft());
    }
    return true;
}

int CInfoDlg::DoModal()
{
    OnInitDialog();
    return exec();
}

void CInfoDlg::DescribeBackupJob()
{
    if (!m_pBackupRequest)
        return;
    // The leading :: picks the free function; without it the member of the same name would hide it
    // and the call would not compile.
    KvrBackupJob job = ::DescribeBackupJob(m_backupInfo ? &*m_backupInfo : nullptr, m_selection, *m_pBackupRequest,
                                           m_bVerifyOnly, m_strCommandHost, m_strCommandPath, m_strCommandArgs,
                                           m_bExchange55, m_bVssMode);
    for (const QString& line : job.lines)
        AppendStatusText(line, 0);
    m_tasks = std::move(job.tasks);
    // These counts are kept for later: FillTaskList builds the rows with some of them and
    // ComputeProgressTotal derives the length of the bar.
    m_nGroups = job.groups;
    m_nDatabases = job.databases;
    m_nBackupSets = job.sets;
}

void CInfoDlg::DescribeRestoreJob()
{
    if (!m_pRestoreRequest)
        return;
    const KVR_STORAGE_GROUP* group = m_restoreGroup ? &*m_restoreGroup : nullptr;
    for (const QString& line :
         ::DescribeRestoreJob(*m_pRestoreRequest, group, m_strSnapshotName, m_strReportName, m_bExchange55))
        AppendStatusText(line, 0);
    // The restore tasks depend on the group and the later logs, so SetRestoreLogs has to be called
    // before the dialog is initialised; without it both go in as null.
    m_tasks = BuildRestoreTasks(*m_pRestoreRequest, m_bVssMode, m_bExchange55, group,
                                m_laterLogs ? &*m_laterLogs : nullptr);
}

void CInfoDlg::DescribeConfigureJob()
{
    if (!m_configureInfo)
        return;
    for (const QString& line : ::DescribeConfigureJob(&*m_configureInfo, m_bExchange55))
        AppendStatusText(line, 0);
    m_tasks = ConfigureTaskTable();
}

void CInfoDlg::FillTaskList()
{
    if (m_tasks.empty())
        return;
    std::vector<KvrTaskRow> rows;
    bool verifyBlocks = false;
    switch (m_nOperationType) {
    case KVR_OP_BACKUP:
        // A verification takes its rows from the number of groups and the retention value, a
        // backup from the number of backup sets. verifyBlocks tells the marker which of the two
        // layouts it has been given.
        if (m_bVerifyOnly) {
            rows = VerifyTaskRows(m_tasks, m_nGroups, m_pBackupRequest ? m_pBackupRequest->retentionValue : 1.0,
                                  m_bExchange55);
            verifyBlocks = true;
        } else {
            rows = BackupTaskRows(m_tasks, m_nBackupSets);
        }
        break;
    case KVR_OP_RESTORE:
        rows = RestoreTaskRows(m_tasks);
        break;
    case KVR_OP_CONFIGURE:
        rows = ConfigureTaskRows(m_tasks, m_configureInfo ? static_cast<int>(m_configureInfo->storageGroups.size()) : 0);
        break;
    case KVR_OP_DELETE:
        return;
    }
    m_marker.Reset(std::move(rows), verifyBlocks, static_cast<int>(m_tasks.size()));

    const auto& all = m_marker.Rows();
    m_ctrlTaskList->clearContents();
    m_ctrlTaskList->setRowCount(static_cast<int>(all.size()));
    // The new cells have no icon and no selection, so the record of what is shown starts from its
    // defaults too; with the old entries applyRows would take some rows as already drawn.
    m_shownRows.assign(all.size(), ShownRow{});
    for (int i = 0; i < static_cast<int>(all.size()); ++i) {
        m_ctrlTaskList->setItem(i, 0, new QTableWidgetItem);
        m_ctrlTaskList->setItem(i, 1, new QTableWidgetItem(VisibleText(all[i].text)));
    }
    // Row numbers 0, 1, 2 and so on: the first pass offers the whole list to applyRows, later ones
    // only the rows that changed.
    std::vector<int> every(all.size());
    std::iota(every.begin(), every.end(), 0);
    applyRows(every);
}

void CInfoDlg::applyRows(const std::vector<int>& rows)
{
    // Only what differs from what the list shows is touched: a row's
    // selection is one change of the selection model, not one per cell.
    const auto& all = m_marker.Rows();
    m_shownRows.resize(all.size());
    QItemSelectionModel* selection = m_ctrlTaskList->selectionModel();
    for (int i : rows) {
        // The row numbers come from the marker while the table may hold fewer rows, so a number
        // outside either one is skipped.
        if (i < 0 || i >= static_cast<int>(all.size()) || i >= m_ctrlTaskList->rowCount())
            continue;
        const KvrTaskRow& row = all[i];
        ShownRow& shown = m_shownRows[size_t(i)];
        if (shown.image != row.image) {
            if (QTableWidgetItem* status = m_ctrlTaskList->item(i, 0))
                status->setIcon(TaskIcon(row.image));
            shown.image = row.image;
        }
        if (shown.selected != row.selected) {
            const QModelIndex first = m_ctrlTaskList->model()->index(i, 0);
            const QModelIndex last = m_ctrlTaskList->model()->index(i, 1);
            selection->select(QItemSelection(first, last),
                              row.selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect);
            shown.selected = row.selected;
        }
        // NoUpdate moves the current cell without altering the selection set above. A row that is
        // already current is left alone.
        if (row.focused && selection->currentIndex().row() != i)
            selection->setCurrentIndex(m_ctrlTaskList->model()->index(i, 1), QItemSelectionModel::NoUpdate);
    }
}

void CInfoDlg::scrollTaskList()
{
    // The marker wants to know how many rows fit: a viewport of 200 with rows of 20 gives 10. The
    // two qMax calls prevent a division by zero and a count of zero while the list has no height.
    // A target outside the table, such as -1, means no scrolling.
    const int rowHeight = qMax(1, m_ctrlTaskList->verticalHeader()->defaultSectionSize());
    const int target = m_marker.ScrollTarget(qMax(1, m_ctrlTaskList->viewport()->height() / rowHeight));
    if (target >= 0 && target < m_ctrlTaskList->rowCount())
        m_ctrlTaskList->scrollToItem(m_ctrlTaskList->item(target, 0));
}

// --- Start ---

bool CInfoDlg::AdviseSink()
{
    const ComPtr<IKvrServer> server = m_pConn ? m_pConn->ServerRef() : ComPtr<IKvrServer>();
    // An existing connection is kept only if it belongs to the same server object as the
    // connection's current one; comparing the pointers finds a replaced server.
    if (m_sink.IsAdvised() && m_pAdvisedServer.get() == server.get())
        return true;
    // The cluster check may have replaced the server object: the events
    // come from the new one.
    UnadviseSink();
    const HRESULT hr = m_sink.Advise(server, windowHandle());
    if (FAILED(hr)) {
        if (m_pConn)
            m_pConn->ShowServerError(QString::fromLatin1(kSinkCreateFailedText), hr);
        else
            KvrMessageBox(QString::fromLatin1(kSinkCreateFailedText), MB_OK | MB_ICONERROR);
        return false;
    }
    // Remembered only after Advise succeeded, so a failed attempt is not taken for a valid one at
    // the next Start.
    m_pAdvisedServer = server;
    return true;
}

void CInfoDlg::UnadviseSink()
{
    m_sink.Unadvise();
    m_pAdvisedServer = nullptr;
}

void CInfoDlg::OnOK()
{
    // One run per dialog; Enter after a run must not start another.
    if (m_state != State::Ready || m_bStarted || m_nOperationType == KVR_OP_DELETE)
        return;
    OnInitDialog();

    // A worker from a refused Start never ran; it goes.
    m_pWorker.reset();

    // The starter's running flag holds the place of this dialog's run.
    bool clusterChecked = false;
    if (m_pConn)
        clusterChecked = m_pConn->CheckClusterGroupBeforeRun() != 0;
    // Without a connection the flag stays false and the function ends here, so the code below may
    // use m_pConn without a test.
    if (!clusterChecked) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized."));
        return;
    }
    if (!AdviseSink())
        return;

    // The worker gets the window handle of the mailbox to post its notices to. It exists before
    // the questions below are asked; if the user declines, it stays unstarted and the next Start
    // replaces it.
    m_pWorker = CQuillfenThread::Create(windowHandle(), m_strReportName, m_pConn->ServerRef());
    m_pWorker->SetExchange55(m_pConn->Exchange55());

    switch (m_nOperationType) {
    case KVR_OP_BACKUP:
        // This has to come before the request is moved into the worker, because
        // ComputeProgressTotal still reads it. In the other order the total would fall back to 1
        // for a backup.
        BeginOperation();
        m_pWorker->StartBackupOrVerify(m_backupInfo ? &*m_backupInfo : nullptr, m_selection,
                                       std::move(m_pBackupRequest), m_bVerifyOnly, m_strCommandHost,
                                       m_strCommandPath, m_strCommandArgs, !m_pConn->Exchange55());
        break;
    case KVR_OP_RESTORE:
        if (!m_pRestoreRequest)
            return;
        // The question comes before BeginOperation, so a No leaves the dialog in Ready with Start
        // enabled and the request still in place. A test restore is not asked about, and No is the
        // default button.
        if (m_pRestoreRequest->pointInTime && !m_pRestoreRequest->testRestore &&
            KvrMessageBox(QStringLiteral("Warning: A Point-In-Time restore is selected. All data after that time will "
                                         "be lost.\n\nAre you sure that you want to start the Point-In-Time restore?"),
                          MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
            return;
        // As for a backup, the bar's total is taken from the request here, before the next line
        // gives it away.
        BeginOperation();
        m_pWorker->StartRestore(std::move(m_pRestoreRequest));
        break;
    case KVR_OP_CONFIGURE:
        if (!m_configureInfo) {
            KvrMessageBox(QStringLiteral("Invalid Exchange Info structure"));
            return;
        }
        if (ConfigurationMovesFiles(*m_configureInfo) &&
            KvrMessageBox(QStringLiteral("Warning: You are changing the location of database files. The databases in "
                                         "the storage group will be taken offline during the move.\n\nDo you want to "
                                         "continue?"),
                          MB_YESNO | MB_ICONWARNING) != IDYES)
            return;
        BeginOperation();
        m_pWorker->StartConfigure(*m_configureInfo, m_notification ? &*m_notification : nullptr);
        break;
    case KVR_OP_DELETE:
        return;
    }
    // Reached only when a worker was started; a refused Start returns earlier and can be tried
    // again.
    m_bStarted = true;
}

// Switches the dialog from set-up to run: buttons, state, clock, creep poll and bar. It runs just
// before the worker starts, so the first notice already finds the state Running; OnLastTaskStep
// ignores a notice that comes in Ready.
void CInfoDlg::BeginOperation()
{
    m_pStart->setEnabled(false);
    m_pClose->setText(kCancelText);
    setState(State::Running);
    m_clock.Reset();
    m_pClockText->setText(m_clock.Text());
    m_clockTimer.start();
    m_bCreeping = false;
    m_creepTimer.start();
    m_pClockText->show();
    m_pClockLabel->show();
    m_ctrlProgress->SetShowText(true);
    m_ctrlProgress->SetPos(0);
    ComputeProgressTotal();
}

void CInfoDlg::ComputeProgressTotal()
{
    // The default of 1 gives the bar a range that is not empty when there is no request or nothing
    // to count.
    int total = 1;
    switch (m_nOperationType) {
    case KVR_OP_BACKUP:
        if (m_bVerifyOnly)
            total = VerifyProgressTotal(m_nGroups, m_nDatabases,
                                        m_pBackupRequest ? m_pBackupRequest->retentionValue : 1.0);
        else if (m_pBackupRequest)
            total = BackupProgressTotal(*m_pBackupRequest, m_bVssMode, m_nGroups, m_nDatabases, m_nBackupSets);
        break;
    case KVR_OP_RESTORE:
        if (m_pRestoreRequest)
            total = RestoreProgressTotal(*m_pRestoreRequest, m_restoreGroup ? &*m_restoreGroup : nullptr);
        break;
    case KVR_OP_CONFIGURE:
        total = ConfigureProgressTotal(m_configureInfo ? static_cast<int>(m_configureInfo->storageGroups.size()) : 0);
        break;
    case KVR_OP_DELETE:
        break;
    }
    m_progress.Begin(total);
    m_ctrlProgress->SetRange(0, m_progress.RangeUpper());
    m_ctrlProgress->SetPos(m_progress.Position());
}

// --- Close and Cancel ---

void CInfoDlg::setState(State state)
{
    // The button follows the state: Close, then Cancel, then a disabled Close while the worker
    // winds up. In Finished it becomes the default button, so Enter ends the dialog.
    m_state = state;
    switch (state) {
    case State::Ready:
        m_pClose->setText(kCloseText);
        m_pClose->setEnabled(true);
        break;
    case State::Running:
        m_pClose->setText(kCancelText);
        m_pClose->setEnabled(true);
        break;
    case State::Finishing:
        m_pClose->setText(kCloseText);
        m_pClose->setEnabled(false);
        break;
    case State::Finished:
        m_pClose->setText(kCloseText);
        m_pClose->setEnabled(true);
        m_pClose->setDefault(true);
        break;
    }
}

void CInfoDlg::OnCancel()
{
    OnClose();
}

void CInfoDlg::endDialog()
{
    // The placement is not kept for this dialog; done() only ends it.
    CResizableDialog::done(0);
}

void CInfoDlg::OnClose()
{
    switch (m_state) {
    case State::Ready:
    case State::Finished: {
        // The running flag is released in Ready as well, because whoever opened the dialog sets it
        // before Start is pressed. The pointer is copied since it is needed after endDialog, when
        // the member may be gone.
        CServerConnection* connection = m_pConn;
        if (connection)
            connection->SetOperationRunning(false);
        UnadviseSink();
        m_pWorker.reset();
        const bool failover = m_bFailover;
        const QString rename = m_strRenameInfo;
        m_strRenameInfo.clear();
        // Whoever started the dialog may delete it once it has ended: the
        // offers below do not touch it.
        endDialog();
        if (failover)
            OfferReconnectTo(connection);
        OfferRenameDrevlinDirTo(connection, rename);
        break;
    }
    case State::Running: {
        // Quitting has cancelled the run already; the user was asked then.
        if (m_bQuitting || m_bAskingCancel)
            break;
        // The box runs the event loop, so before the answer the run may end, the program may begin
        // to quit or the dialog may be deleted. self is therefore tested first, before a member is
        // touched, and then m_bQuitting and the state. m_bAskingCancel keeps a second Close from
        // opening a second question.
        const QPointer<CInfoDlg> self(this);
        m_bAskingCancel = true;
        const int answer = KvrMessageBox(kCancelQuestion, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        if (!self)
            break;
        m_bAskingCancel = false;
        if (answer != IDYES || m_bQuitting)
            break;
        if (m_state != State::Running) {
            // The run ended while the question was open.
            KvrMessageBox(kAlreadyFinished, MB_OK | MB_ICONINFORMATION);
            break;
        }
        requestCancel();
        break;
    }
    case State::Finishing:
        if (!m_bQuitting)
            KvrMessageBox(QStringLiteral("Operation is not finished yet, please wait."));
        break;
    }
}

void CInfoDlg::requestCancel()
{
    // Only a request: the state stays Running until the worker reports back. The flag lets
    // OnLastTaskStep tell a cancelled run from one that failed by itself.
    m_bCancelRequested = true;
    if (m_pWorker)
        m_pWorker->Cancel();
}

void CInfoDlg::dismissCancelQuestion()
{
    if (!m_bAskingCancel)
        return;
    // No answers it: the question closes as if No had been chosen.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget* window : windows) {
        // The box belongs to KvrMessageBox and no pointer to it is at hand, so it is looked up
        // among the top-level windows by type and text. Closing it with No makes OnClose leave the
        // run alone.
        auto* box = qobject_cast<QMessageBox*>(window);
        if (box && box->isVisible() && box->text() == kCancelQuestion)
            box->done(QMessageBox::No);
    }
}

// Can be called again: the cancel is requested on the first call only. While a run is left it
// returns false, and the closing is done later by OnNotifyThreadExited; otherwise the dialog
// closes at once and the result is true.
bool CInfoDlg::EndForQuit()
{
    if (!m_bQuitting) {
        m_bQuitting = true;
        dismissCancelQuestion();
        if (m_state == State::Running && !m_bCancelRequested)
            requestCancel();
    }
    if (RunLeft())
        return false;
    closeAfterQuit();
    return true;
}

QList<QPointer<CInfoDlg>> CInfoDlg::EndAllForQuit()
{
    // Taken first: ending one dialog's run may close another.
    QList<QPointer<CInfoDlg>> dialogs;
    for (CInfoDlg* dlg : Dialogs())
        dialogs.append(dlg);
    QList<QPointer<CInfoDlg>> ending;
    for (const QPointer<CInfoDlg>& dlg : dialogs) {
        if (dlg && !dlg->EndForQuit())
            ending.append(dlg);
    }
    // These dialogs still have a run. The caller gets guarded pointers, as a dialog may be deleted
    // while the others are waited for.
    return ending;
}

bool CInfoDlg::AnyRunLeft()
{
    const QList<CInfoDlg*>& open = Dialogs();
    return std::any_of(open.begin(), open.end(), [](const CInfoDlg* d) { return d->RunLeft(); });
}

void CInfoDlg::closeAfterQuit()
{
    // Called from EndForQuit and from the thread's exit notice. m_bClosedForQuit makes sure that
    // endedForQuit is emitted once, however the two follow each other.
    if (RunLeft() || m_bClosedForQuit)
        return;
    m_bClosedForQuit = true;
    // A reconnection or a rename offered now would outlive the program.
    if (m_pConn)
        m_pConn->SetOperationRunning(false);
    UnadviseSink();
    m_pWorker.reset();
    m_strRenameInfo.clear();
    m_bFailover = false;
    // A dialog that is not on the screen has nothing to end, but it still reports through the
    // signal.
    if (isVisible())
        endDialog();
    emit endedForQuit();
}

void CInfoDlg::closeEvent(QCloseEvent* e)
{
    // Every way out goes through the state table.
    e->ignore();
    if (isVisible())
        OnClose();
    // The event is accepted only if OnClose really ended the dialog. While a run goes on or the
    // user answers No, the window is still visible and the close is refused.
    e->setAccepted(!isVisible());
}

void CInfoDlg::keyPressEvent(QKeyEvent* e)
{
    // QDialog would answer Escape by rejecting the dialog, past the question about a running
    // operation; here it takes the same way as the Close button.
    if (e->key() == Qt::Key_Escape) {
        e->accept();
        OnCancel();
        return;
    }
    CResizableDialog::keyPressEvent(e);
}

bool CInfoDlg::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == m_ctrlTaskList->viewport() && e->type() == QEvent::ToolTip)
        return showTaskToolTip(static_cast<QHelpEvent*>(e));
    return CResizableDialog::eventFilter(watched, e);
}

// A task text cut short by its column shows in full as a tooltip.
bool CInfoDlg::showTaskToolTip(QHelpEvent* help)
{
    const QModelIndex index = m_ctrlTaskList->indexAt(help->pos());
    const QTableWidgetItem* item = index.isValid() ? m_ctrlTaskList->item(index.row(), 1) : nullptr;
    QString text;
    QRect cell;
    if (item) {
        cell = m_ctrlTaskList->visualItemRect(item);
        // The item delegate's text margin on either side.
        const int margin = m_ctrlTaskList->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_ctrlTaskList) + 1;
        // What the delegate leaves for the text: with a cell of 200 and a margin of 3 there is
        // room for 194, and a wider text gets the tooltip. A text that fits, or a position below
        // the last row, hides a tooltip still open.
        const int room = cell.width() - 2 * margin;
        if (m_ctrlTaskList->fontMetrics().horizontalAdvance(item->text()) > room)
            text = item->text();
        // The whole row answers, the status column too.
        cell.setLeft(m_ctrlTaskList->visualRect(m_ctrlTaskList->model()->index(index.row(), 0)).left());
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        help->ignore();
        return true;
    }
    QToolTip::showText(help->globalPos(), PlainToolTip(VisibleText(text)), m_ctrlTaskList->viewport(), cell);
    return true;
}

BOOL CInfoDlg::OfferReconnect()
{
    const BOOL ok = OfferReconnectTo(m_pConn);
    // The mark is taken back only after a successful reconnection; after a No or a failed attempt
    // the offer is made again on closing.
    if (ok)
        m_bFailover = false;
    return ok;
}

void CInfoDlg::OfferRenameDrevlinDir()
{
    const QString info = m_strRenameInfo;
    // Cleared before the offer, whose boxes run the event loop, so the same rename is not offered
    // a second time.
    m_strRenameInfo.clear();
    OfferRenameDrevlinDirTo(m_pConn, info);
}

// The offers run after the dialog has ended, when it may be gone: they use
// only what they are given.
BOOL CInfoDlg::OfferReconnectTo(CServerConnection* connection)
{
    if (!connection)
        return 0;
    const QString server = connection->ServerName();
    const QString question = QString::asprintf(
        "Kovarin server has detected that the MSCS failover occurred for virtual server %ls, and the connection to "
        "this virtual server has been lost.\n\nYou should reconnect to this virtual server in order to run Kovarin "
        "operations correctly.\n\nDo you want to reconnect to virtual server %ls?",
        qUtf16Printable(server), qUtf16Printable(server));
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        // Declining counts as not connected: the 0 makes OfferRenameDrevlinDirTo skip the rename
        // and go to its failure text.
        KvrMessageBox(QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly."));
        return 0;
    }
    return connection->ConnectServer(server, 0);
}

void CInfoDlg::OfferRenameDrevlinDirTo(CServerConnection* connection, const QString& info)
{
    if (info.isEmpty())
        return;
    const bool connected = OfferReconnectTo(connection) != 0;

    // The user must learn that the newest backup set is unusable whether or
    // not the rename can be tried.
    const QString drive = info.left(1);
    // The split ValidRenameInfo relies on: "E\Drevlin\set1" gives the drive "E" and the path
    // "\Drevlin\set1". The notice has at least two characters, so neither part is empty.
    const QString path = info.mid(1);
    KvrMessageBox(QString::asprintf("Kovarin has found that the most recent backup set for LUN %ls became invalid due "
                                    "to MSCS cluster failover during restore!\n\nKovarin server will try to update "
                                    "(rename) the corresponding Drevlin directory using the following "
                                    "information:\n\nLUN: %ls\nRelumend backup set Drevlin directory: %ls",
                                    qUtf16Printable(drive), qUtf16Printable(drive), qUtf16Printable(path)),
                  MB_OK | MB_ICONWARNING);
    // The rename needs the connection made just above. A refused reconnection and a failed call
    // both end at the box below; success asks for a refresh of the restore view and returns before
    // it.
    if (connected && connection && connection->IsConnected()) {
        const ComPtr<IKvrServer> server = connection->ServerRef();
        if (SUCCEEDED(server->RenameRestoreDrevlinDir(connection->ServerName(), drive, path))) {
            connection->RequestRefresh(Tab::Restore);
            KvrMessageBox(QStringLiteral("Updating the failed restore Drevlin directory completed successfully."),
                          MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    const bool exchange55 = connection && connection->Exchange55();
    KvrMessageBox(exchange55
                      ? QStringLiteral("Failed to update the failed restore Drevlin directory.\n\nThe most recent backup "
                                       "is not valid to use for restore. Please try to use NON most recent backup set "
                                       "to restore your databases, or contact customer support for assistant.")
                      : QStringLiteral("Failed to update the failed restore Drevlin directory.\n\nThe most recent backup "
                                       "is not valid to use for restore. Please try to use NON most recent backup set "
                                       "to restore your storage group, or contact customer support for assistant."),
                  MB_OK | MB_ICONERROR);
}

void CInfoDlg::OnDestroy()
{
    // The destructor calls this while the object is still whole, so no timer fires and no server
    // event arrives while the members are being destroyed.
    m_clockTimer.stop();
    m_creepTimer.stop();
    UnadviseSink();
    // The worker's thread keeps the worker; this only lets go of it.
    m_pWorker.reset();
}

// --- status pane ---

QString CInfoDlg::NormaliseStatusText(const QString& text, int code)
{
    return KvrStatusText::Normalise(text, code);
}

void CInfoDlg::AppendStatusText(const QString& text, int code)
{
    m_statusText.Append(text, code);
    // Appends are shown once per event-loop turn, so a flood of lines costs
    // one layout per turn; nothing here runs the event loop or takes the
    // focus.
    scheduleFlush();
}

bool CInfoDlg::StatusTextPending() const
{
    return m_statusText.Pending();
}

void CInfoDlg::FlushStatusText()
{
    // Shows everything now, with -1 for no time limit: first the queued messages become text, then
    // the text goes into the pane, then the rows and the bar follow. Used where the pane must be
    // complete, such as before printing, selecting all or switching to the report.
    DrainTextQueue(-1);
    flushStatusText(-1);
    showTaskState();
}

void CInfoDlg::flushStatusText(int budgetMs)
{
    // A flood of lines is shown in slices, so no turn of the event loop
    // spends more than the budget on the pane. The pane lays out only the
    // lines it shows, so large slices are cheap per line; each slice is
    // sized to what is left of the turn.
    QElapsedTimer clock;
    clock.start();
    bool inserted = false;
    // A cursor of its own at the end of the document: the text goes in there without replacing
    // what the user has selected in the pane.
    QTextCursor end(m_ctrlStatus->document());
    end.movePosition(QTextCursor::End);
    while (m_statusText.TextWaiting()) {
        // The rest of the budget is passed in nanoseconds: with 20 ms and 5 ms gone, SliceFor is
        // asked for what fits into 15,000,000. Shown reports the measured cost back after each
        // slice. Without a limit the largest slice is taken.
        const qsizetype size = budgetMs >= 0
                                   ? m_statusText.SliceFor(double(budgetMs) * 1e6 - double(clock.nsecsElapsed()))
                                   : KvrStatusText::kMaxSlice;
        // The cost counts taking the slice as well as laying it out.
        const qint64 before = clock.nsecsElapsed();
        const QString slice = m_statusText.TakeSlice(size);
        end.insertText(slice);
        m_statusText.Shown(slice.size(), clock.nsecsElapsed() - before);
        inserted = true;
        // Tested after the slice and not before it, so each call shows some text even with a tiny
        // budget and the waiting text cannot stall.
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            break;
    }
    if (m_statusText.TextWaiting())
        scheduleFlush();
    if (inserted) {
        // The pane follows the newest line, but only when something was added; an empty flush
        // leaves the user's scroll position alone.
        if (QScrollBar* bar = m_ctrlStatus->verticalScrollBar())
            bar->setValue(bar->maximum());
    }
}

void CInfoDlg::showTaskState()
{
    if (!m_dirtyRows.empty()) {
        applyRows(m_dirtyRows);
        // The flags go back to false together with the list, otherwise OnTaskProgressStep would
        // take these rows as already noted and not redraw them.
        for (int row : m_dirtyRows)
            m_rowDirty[size_t(row)] = false;
        m_dirtyRows.clear();
    }
    m_ctrlProgress->SetPos(m_progress.Position());
    if (m_bScrollTasks) {
        m_bScrollTasks = false;
        scrollTaskList();
    }
}

QString CInfoDlg::StatusText()
{
    // The queue is turned into text, but the part not yet shown is only appended to the result, so
    // asking for the text costs no layout of the pane.
    DrainTextQueue(-1);
    return m_ctrlStatus->toPlainText() + m_statusText.WaitingText();
}

void CInfoDlg::ShowTaskPane(bool task)
{
    m_bTaskPane = task;
    m_ctrlTaskList->setVisible(task);
    m_ctrlStatus->setVisible(!task);
    m_pPrint->setVisible(!task);
    m_pSwitch->setText(task ? QStringLiteral("Switch to &Report") : QStringLiteral("Switch to &Task"));
    QString title;
    switch (m_nOperationType) {
    case KVR_OP_BACKUP:
        title = task ? QStringLiteral("Backup Task List") : QStringLiteral("Backup Report");
        break;
    case KVR_OP_RESTORE:
        title = task ? QStringLiteral("Restore Task List") : QStringLiteral("Restore Report");
        break;
    case KVR_OP_CONFIGURE:
        title = task ? QStringLiteral("Configuration Task List") : QStringLiteral("Configuration Report");
        break;
    case KVR_OP_DELETE:
        break;
    }
    // A delete job sets no title, so the label keeps the one given when the controls were built.
    if (!title.isEmpty())
        m_pPaneTitle->setText(title);
    // The report may have lines waiting from the time it was hidden; they are shown as it appears.
    if (!task)
        FlushStatusText();
}

void CInfoDlg::OnSwitchPane()
{
    ShowTaskPane(!m_bTaskPane);
}

void CInfoDlg::OnPrintReport()
{
    // Lines still queued would be missing on paper, so the pane is completed before its text is
    // taken.
    FlushStatusText();
    PrintStatusTextWithDialog(this, KvrAppTitle(), QStringLiteral("Kovarin for Exchange Report"),
                              m_ctrlStatus->toPlainText(), m_strReportName);
}

void CInfoDlg::PrintPageTitle(QPainter& dc, const QString& title)
{
    ::PrintPageTitle(dc, title);
}

void CInfoDlg::PrintPageFooter(QPainter& dc, const KvrPrintInfo& info)
{
    ::PrintPageFooter(dc, info);
}

void CInfoDlg::OnContextMenu(QWidget* window, QPoint globalPos)
{
    if (m_bTaskPane || !m_ctrlStatus->isVisible())
        return;
    // The position is a screen position, so the pane's rectangle is mapped to the screen before
    // the two are compared. A click beside the pane gets no menu.
    const QRect pane(m_ctrlStatus->mapToGlobal(QPoint(0, 0)), m_ctrlStatus->size());
    QPoint point = globalPos;
    if (point == QPoint(-1, -1))
        point = pane.center(); // the menu key
    else if (!pane.contains(point))
        return;
    QMenu menu(this);
    CCmdUI copyUi;
    copyUi.id = ID_EDIT_COPY;
    OnUpdateEditCopy(&copyUi);
    QAction* copy = menu.addAction(QStringLiteral("&Copy\tCtrl+C"));
    copy->setEnabled(copyUi.enabled);
    QAction* all = menu.addAction(QStringLiteral("Select &All\tCtrl+A"));
    connect(copy, &QAction::triggered, this, [this] { OnEditCopy(); });
    connect(all, &QAction::triggered, this, [this] { OnEditSelectAll(); });
    ShowPopupMenu(&menu, point);
}

// The edit commands act on the report pane only while it is shown.
void CInfoDlg::OnEditCopy()
{
    if (!m_bTaskPane)
        m_ctrlStatus->copy();
}

void CInfoDlg::OnUpdateEditCopy(CCmdUI* ui)
{
    if (ui)
        ui->Enable(!m_bTaskPane && m_ctrlStatus->textCursor().hasSelection());
}

void CInfoDlg::OnEditSelectAll()
{
    if (m_bTaskPane)
        return;
    // Flushed first so that the selection covers the lines still waiting, and a copy after it
    // holds the whole report.
    FlushStatusText();
    m_ctrlStatus->selectAll();
    m_ctrlStatus->setFocus();
}

// --- timers ---

void CInfoDlg::OnTimer(int id)
{
    if (id == kClockTimer) {
        m_clock.Tick();
        m_pClockText->setText(m_clock.Text());
    } else if (id == kCreepTimer) {
        m_progress.OnCreep();
        m_ctrlProgress->SetPos(m_progress.Position());
    }
}

// --- messages ---

QEvent::Type CInfoDlg::FlushEventType()
{
    // The number is registered once for the program and shared by the dialogs; flush events still
    // reach the right one, as each is posted to its own dialog.
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

void CInfoDlg::scheduleFlush()
{
    // A posted event, not a timer: while messages flood in, the loop serves
    // timers only when it runs dry, but a posted event takes its turn
    // behind the messages that came before it.
    if (m_bFlushPosted)
        return;
    m_bFlushPosted = true;
    QCoreApplication::postEvent(this, new QEvent(FlushEventType()));
}

void CInfoDlg::flushTurn()
{
    // Cleared before the work, so a line appended during this turn can post the next flush;
    // otherwise scheduleFlush would think one is under way and the line would wait.
    m_bFlushPosted = false;
    // Up to half the turn handles queued lines, the rest shows them.
    const int budget = m_statusText.TurnBudgetMs(m_lastTurn.isValid() ? m_lastTurn.elapsed() : -1);
    // With a budget of 20 ms the queue gets up to 10; if it used 4, the pane gets the remaining
    // 16, and never less than 1. Below 2 ms there is nothing to divide, so this turn shows nothing
    // and the work left over is posted again below.
    if (budget >= 2) {
        QElapsedTimer clock;
        clock.start();
        DrainTextQueue(budget / 2);
        flushStatusText(std::max<int>(1, budget - int(clock.elapsed())));
        showTaskState();
        m_lastTurn.start();
    }
    if (StatusTextPending() || !m_dirtyRows.empty())
        scheduleFlush();
}

bool CInfoDlg::event(QEvent* e)
{
    // Flush events are taken before the message dispatch. An event neither of the two claims goes
    // to the base class.
    if (e->type() == FlushEventType()) {
        flushTurn();
        return true;
    }
    if (dispatchMessageEvent(e))
        return true;
    return CResizableDialog::event(e);
}

LRESULT CInfoDlg::windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload)
{
    const KvrMessages& m = RegisterKvrMessages();
    // A missing payload, or one of another type, gives null here. The text is then empty, and
    // OnNotifyRestoreRenameDir refuses an empty notice by its own check.
    const auto* record = dynamic_cast<const KVR_NOTIFY_MESSAGE*>(payload);
    if (msg == m.notifyText) {
        // Lines arrive by the thousand: the message only queues its line,
        // and the lines are handled in slices between turns of the loop.
        m_statusText.Queue(record ? record->text : QString(), static_cast<LONG>(l));
        scheduleFlush();
        return 1;
    }
    // The full bar of the last step must come after every line before it.
    if (msg == m.lastTaskStep)
        DrainTextQueue(-1);
    // The message numbers are registered at run time and are no constants, so a chain of tests
    // stands here and not a switch. 1 means handled; 0 is returned for a message that is not one
    // of these.
    if (msg == m.notifyThreadEnd)
        OnNotifyThreadEnd(w);
    else if (msg == m.notifyRefreshView)
        OnNotifyRefreshView(static_cast<int>(w));
    else if (msg == m.notifyRestoreRenameDir)
        OnNotifyRestoreRenameDir(record);
    else if (msg == m.notifyClusterFailover)
        OnNotifyClusterFailover();
    else if (msg == m.taskProgressStep) {
        if (m_nOperationType != KVR_OP_DELETE)
            OnTaskProgressStep(static_cast<DWORD>(l));
    } else if (msg == m.lastTaskStep) {
        if (m_nOperationType != KVR_OP_DELETE)
            OnLastTaskStep(w != 0);
    } else if (msg == m.notifyCurrentSGofEse)
        OnNotifyCurrentSG(static_cast<int>(l));
    else if (msg == m.notifyThreadExited)
        OnNotifyThreadExited();
    else
        return 0;
    return 1;
}

bool CInfoDlg::DrainTextQueue(int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    size_t done = 0;
    while (m_statusText.HasQueued()) {
        // Taken out of the queue before it is handled, so the line cannot be handled twice if the
        // queue is drained again.
        const KvrStatusMessage line = m_statusText.TakeQueued();
        ++done;
        OnNotifyText(line.text, line.code);
        // The clock is read once per 32 lines, as done & 31 is 0 at 32, 64, 96 and so on. A small
        // budget can therefore be overrun by up to 31 lines. A negative budget empties the queue.
        if (budgetMs >= 0 && (done & 31) == 0 && clock.elapsed() >= budgetMs)
            break;
    }
    return !m_statusText.HasQueued();
}

void CInfoDlg::OnNotifyText(const QString& text, LONG code)
{
    AppendStatusText(text, code);
    // The bar creeps 2.5 s after the last "working" line. Lines come by the
    // thousand, so the creep is a clock read here and a slow poll, not a
    // timer started and stopped per line.
    m_bCreeping = m_progress.OnText(code);
    if (m_bCreeping)
        m_creepClock.start();
}

void CInfoDlg::OnNotifyThreadEnd(WPARAM /*result*/)
{
    // The run's time is settled here, so clock and creep stop, while the state still waits for the
    // later notice that the thread is gone.
    m_clockTimer.stop();
    m_creepTimer.stop();
}

void CInfoDlg::OnNotifyThreadExited()
{
    m_bThreadExited = true;
    // Running counts too: a worker that ends without a last step would otherwise leave the dialog
    // with a Cancel button and no run. The cancel question goes next, and a quit that waited for
    // this thread closes the dialog.
    if (m_state == State::Running || m_state == State::Finishing)
        setState(State::Finished);
    dismissCancelQuestion();
    if (m_bQuitting)
        closeAfterQuit();
}

void CInfoDlg::OnNotifyRefreshView(int view)
{
    if (m_pConn)
        m_pConn->RequestRefresh(view);
}

void CInfoDlg::OnNotifyRestoreRenameDir(const KVR_NOTIFY_MESSAGE* record)
{
    const QString text = record ? record->text : QString();
    if (!ValidRenameInfo(text)) {
        // The queue is emptied first, so this notice stands after the lines the server sent before
        // it.
        DrainTextQueue(-1);
        AppendStatusText(QStringLiteral("The server's rename information for the failed restore Drevlin directory "
                                        "is not valid and was ignored."),
                         0);
        return;
    }
    // Only kept here; the offer is made when the dialog is closed, because the rename needs a
    // reconnection and asks the user.
    m_strRenameInfo = text;
}

void CInfoDlg::OnNotifyClusterFailover()
{
    // Only a mark: the reconnection is offered by OnClose, after the sink and the worker have been
    // let go.
    m_bFailover = true;
}

void CInfoDlg::OnNotifyCurrentSG(int index)
{
    m_marker.SetCurrentBlock(index);
}

void CInfoDlg::OnTaskProgressStep(DWORD code)
{
    // The list shows the marker once per turn, like the status text, so a
    // burst of steps costs one repaint.
    m_rowDirty.resize(m_marker.Rows().size());
    // A row is noted once per turn: if three steps touch row 5 before the next flush, m_dirtyRows
    // holds 5 once, and applyRows draws its final look. The bounds test covers row numbers outside
    // the list.
    for (int row : m_marker.AdvanceTaskRow(code)) {
        if (row >= 0 && size_t(row) < m_rowDirty.size() && !m_rowDirty[size_t(row)]) {
            m_rowDirty[size_t(row)] = true;
            m_dirtyRows.push_back(row);
        }
    }
    m_bScrollTasks = true;
    scheduleFlush();
}

void CInfoDlg::OnLastTaskStep(bool failed)
{
    // A last step that comes before a run, or after the thread has ended, changes nothing; the
    // state would otherwise fall back from Finished.
    if (m_state != State::Running && m_state != State::Finishing)
        return;
    // The worker still shows its final box and writes its report: Close
    // waits for its thread to be done.
    setState(m_bThreadExited ? State::Finished : State::Finishing);
    dismissCancelQuestion();
    if (failed && m_bCancelRequested) {
        // A cancelled run did not finish: the bar stays where it stopped.
        showTaskState();
        // The rows are marked where the run stopped, after the pending row changes have been
        // shown.
        applyRows(m_marker.StoppedAtCurrentRow());
        return;
    }
    // Here the bar is completed, for a failed run too unless the user cancelled it. The rows noted
    // earlier are drawn before LastTaskStep sets the final marks, which depend on failed.
    m_progress.OnLastStep();
    showTaskState();
    applyRows(m_marker.LastTaskStep(failed));
}
