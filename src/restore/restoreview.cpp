/*
 * Shows a server's backup catalogue as a tree with a detail list, and starts restores, test
 * restores and deletions from it. LoadTree fetches m_pDrevlinInfo and gives the listed backups
 * handles from m_items, which are resolved through Find and BackupOf before the catalogue is read.
 * OnSelectBackup copies the chosen backup's fields and loads its details; OnRestore and
 * OnTestRestore combine these with the form's fields into a request for a CInfoDlg. Boxes and
 * dialogs run event loops, so a reload asked for while m_nBusy is set waits for RunPendingReload,
 * and checks are repeated after such loops.
 */
#include "restore/restoreview.h"

#include "backup/changeretentdlg.h"
#include "backup/deleteallcomponents.h"
#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/registry/profile.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "restore/delsinglebackdlg.h"
#include "restore/restoresourcedlg.h"
#include "ui/formcontrol.h"
#include "ui/infodlg.h"
#include "ui/viewservices.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>

namespace Id = RestoreViewId;
namespace Cmd = RestoreViewCmd;

namespace {

constexpr UINT kRestoreTemplate = 165;
constexpr DWORD kRestoreHelpId = 0x200A5;
constexpr DWORD kControlHelpBase = 0x60000;
// Controls with a help topic of their own. OnHelpHitTest adds their id to kControlHelpBase; other
// places in the view get kRestoreHelpId.
constexpr int kOwnHelpIds[] = {Id::VerifyServerLabel, Id::UpToTheMinute, Id::PointInTime, Id::Mount, Id::VerifyServer};

// Tree images (cells of the tree's bitmap): image and selected image.
constexpr int kImageServer = 13;
constexpr int kImageGroup = 3;
constexpr int kImageLogFolder = 14;
constexpr int kImageVerified = 31;
constexpr int kImageVerifiedSelected = 27;
constexpr int kImageUnverified = 28;
constexpr int kImageUnverifiedSelected = 25;
constexpr int kImageLogVerifyFailed = 29;
constexpr int kImageVerifyFailed = 30;
// Stays in use for both images when the verify state is not one of a snapshot.
constexpr int kImageOtherState = 2;

// Marks the most recent backup by its name. A name that ends with it can be neither deleted nor
// changed; one that merely contains it makes deletion ask first.
const char* const kRecent = "__recent";
const char* const kSnapshotPrefix = "exchsnap__";
const char* const kNotInitialised = "Kovarin server is not initialized!";
const char* const kPressF5 = "Please press F5 (refresh) when current running operation completes.";
const char* const kLoadFailed =
    "Failed to get drevlin structure from server. You might not have created any backups yet.";
const char* const kTooManyItems =
    "Kovarin cannot list this backup catalogue: it holds more backups than one list can tell apart.";

// Reads the bytes as Latin-1, so literals passed here must stay within that character set.
QString lit(const char* text) { return QString::fromLatin1(text); }

// The position (-1, -1) is the usual sign that a context menu was asked for by keyboard and has no
// mouse point.
bool isKeyboardPoint(QPoint p) { return p == QPoint(-1, -1); }

// Compares by order, so the rule depends on KVR_VERIFY_FAILED being the highest of the snapshot
// states.
bool isSnapshotState(quint32 state) { return state <= KVR_VERIFY_FAILED; }

// Any value other than passed or failed reads as Unverified.
QString verifyWord(quint32 state)
{
    switch (state) {
    case KVR_VERIFY_PASSED: return QStringLiteral("Succeeded");
    case KVR_VERIFY_FAILED: return QStringLiteral("Failed");
    default: return QStringLiteral("Unverified");
    }
}

// The file-name part of a host path.
QString hostFileName(const QString& path)
{
    // Accepts both separators, as the path comes from the host. In "D:\a\b.log" the last one is at
    // 4, so mid(5) gives "b.log"; with none, -1 + 1 = 0 returns the whole text.
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
    return path.mid(slash + 1);
}

// "Drevlin__<date and time>.<ext>" -> "<date and time>".
QString backupDateOf(const QString& drevlinFile)
{
    // "D:\x\Drevlin__2020.xml" becomes "Drevlin__2020.xml", then "Drevlin__2020", and losing the 9
    // characters of the prefix leaves "2020". A name without the prefix loses only its extension.
    QString name = hostFileName(drevlinFile);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name.truncate(dot);
    if (name.startsWith(QLatin1String("Drevlin__")))
        name.remove(0, 9);
    return name;
}

using Kind = FormControl;

// One control of the form: createRestoreControls builds it from kind, text and rect, and
// SetupAnchors ties its corners. A null text becomes an empty string, and ANCHOR_NONE as topLeft
// keeps the control out of the anchoring.
struct RestoreRow {
    int id;
    Kind kind;
    const char* text;
    QRect rect;
    ANCHOR topLeft;
    ANCHOR bottomRight;
};

// The restore form's own controls at the design size (800 x 560), in tab
// order after the tree and the list.
const RestoreRow kRestoreRows[] = {
    {Id::Instruction, Kind::WrapLabel, nullptr, QRect(50, 8, 740, 32), ANCHOR_NONE, ANCHOR_NONE},
    {Id::FrameLine, Kind::Line, nullptr, QRect(10, 350, 780, 4), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
    {Id::SelectedLabel, Kind::Label, "Selected &backup to restore from:", QRect(10, 362, 230, 22), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::SelectedBackup, Kind::ReadOnlyEdit, nullptr, QRect(244, 361, 546, 24), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_RIGHT},
    {Id::TempFolderLabel, Kind::Label, "&Location for temporary log files:", QRect(10, 392, 230, 22),
     ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
    {Id::TempFolder, Kind::Edit, nullptr, QRect(244, 391, 546, 24), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT},
    {Id::UpToTheMinute, Kind::Radio, "&Up-to-the-Minute restore", QRect(24, 426, 250, 22), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::PointInTime, Kind::Radio, "&Point-in-Time restore", QRect(24, 450, 250, 22), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::VerifyLogSequence, Kind::Check, "&Verify transaction log sequence and database metadata before restore",
     QRect(280, 426, 500, 22), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_LEFT},
    {Id::Exhaustive, Kind::Check, "&Exhaustive verification", QRect(300, 450, 300, 22), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::KeepTempFiles, Kind::Check, "&Keep files in temporary directory after restore", QRect(24, 480, 400, 22),
     ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_LEFT},
    {Id::Mount, Kind::Check, "&Mount databases automatically after restore", QRect(24, 504, 400, 22),
     ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_LEFT},
    {Id::InfoIcon, Kind::InfoIcon, nullptr, QRect(24, 530, 22, 22), ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_LEFT},
    {Id::VerifyServerLabel, Kind::Label, "Verification server:", QRect(50, 532, 130, 22), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::VerifyServer, Kind::ReadOnlyEdit, nullptr, QRect(184, 530, 240, 24), ANCHOR_BOTTOM_LEFT,
     ANCHOR_BOTTOM_LEFT},
    {Id::Restore, Kind::Button, "&Restore...", QRect(640, 480, 150, 30), ANCHOR_BOTTOM_RIGHT, ANCHOR_BOTTOM_RIGHT},
    {Id::TestRestore, Kind::Button, "&Test Restore...", QRect(640, 518, 150, 30), ANCHOR_BOTTOM_RIGHT,
     ANCHOR_BOTTOM_RIGHT},
};

// Gives null if the id is missing or the widget has another class. The kind in kRestoreRows must
// therefore produce the class asked for in createRestoreControls, which uses the results untested.
template <class T>
T* formControl(const QWidget* form, int id)
{
    return qobject_cast<T*>(GetDlgItem(form, id));
}

// Ends a dialog once the window it belongs to goes (a logout, a quit
// signal): the program must not wait for an answer nobody can give.
class RejectOnHide : public QObject {
public:
    // The dialog is the parent of this object, so the filter disappears together with it.
    RejectOnHide(QWidget* window, QDialog* dialog) : QObject(dialog), m_dialog(dialog)
    {
        if (window)
            window->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* e) override
    {
        // reject() makes exec() return as if cancelled; LoadBackupSets then looks at the window to
        // tell this from a real Cancel. Returning false lets the window handle the event itself.
        if (e->type() == QEvent::Hide)
            m_dialog->reject();
        return false;
    }

private:
    QDialog* m_dialog;
};

} // namespace

const char* const CRestoreView::kInstructionText =
    "Select the storage group you want to restore to open it, then double-click the backup you want to restore from.";
const char* const CRestoreView::kInstructionText55 =
    "Open the Information Store, then double-click the backup you want to restore from.";

// --- construction ---------------------------------------------------------

CRestoreView::CRestoreView(CServerConnection* connection, QWidget* parent)
    : CKovarinView(kRestoreTemplate, connection, parent)
{
    createRestoreControls();
}

CRestoreView::~CRestoreView()
{
    // The child widgets outlive this destructor's body. Cutting the signals first keeps their
    // teardown from calling handlers that read the records released below.
    QObject::disconnect(m_treeGroups, nullptr, this, nullptr);
    QObject::disconnect(m_listDetails, nullptr, this, nullptr);
    ReleaseDetail();
    FreeDrevlinInfo(m_pDrevlinInfo);
}

void CRestoreView::createRestoreControls()
{
    QWidget* form = Form();
    m_treeGroups->setGeometry(10, 48, 385, 292);
    m_listDetails->setGeometry(405, 48, 385, 292);
    m_treeGroups->setAccessibleName(QStringLiteral("Backups"));
    // Creation follows the table's order, which gives the tab order. The lookups below work only
    // once these controls exist.
    for (const RestoreRow& row : kRestoreRows)
        CreateFormControl(row.kind, row.id, row.text ? lit(row.text) : QString(), row.rect, form);
    m_lblInstruction = formControl<QLabel>(form, Id::Instruction);
    m_lblInstruction->setText(lit(kInstructionText));
    m_editSelected = formControl<QLineEdit>(form, Id::SelectedBackup);
    m_editTempFolder = formControl<QLineEdit>(form, Id::TempFolder);
    m_lblTempFolder = formControl<QLabel>(form, Id::TempFolderLabel);
    m_radUpToMinute = formControl<QRadioButton>(form, Id::UpToTheMinute);
    m_radPointInTime = formControl<QRadioButton>(form, Id::PointInTime);
    m_chkVerifyLogs = formControl<QCheckBox>(form, Id::VerifyLogSequence);
    m_chkExhaustive = formControl<QCheckBox>(form, Id::Exhaustive);
    m_chkKeepFiles = formControl<QCheckBox>(form, Id::KeepTempFiles);
    m_chkMount = formControl<QCheckBox>(form, Id::Mount);
    m_editVerification = formControl<QLineEdit>(form, Id::VerifyServer);
    m_btnRestore = formControl<QPushButton>(form, Id::Restore);
    m_btnTestRestore = formControl<QPushButton>(form, Id::TestRestore);
    formControl<QLabel>(form, Id::SelectedLabel)->setBuddy(m_editSelected);
    m_lblTempFolder->setBuddy(m_editTempFolder);
    m_btnRestore->setDefault(true);
    m_editTempFolder->setMaxLength(259);

    // The ids match the order given to DDX_Radio, so m_nRestoreType 0 means up-to-the-minute and 1
    // point-in-time.
    auto* types = new QButtonGroup(this);
    types->addButton(m_radUpToMinute, 0);
    types->addButton(m_radPointInTime, 1);

    // The base's handlers of the tree stand for the backup tree's rules.
    QObject::disconnect(m_treeGroups, nullptr, this, nullptr);
    connect(m_treeGroups, &QTreeWidget::itemSelectionChanged, this, &CRestoreView::OnTreeSelChanged);
    connect(m_treeGroups, &QTreeWidget::itemDoubleClicked, this, [this] { OnSelectBackup(); });
    // The shortcuts already on the tree are kept, but they now lead to OnSelectBackup instead of
    // the former handler.
    for (QShortcut* s : m_treeGroups->findChildren<QShortcut*>()) {
        QObject::disconnect(s, nullptr, this, nullptr);
        connect(s, &QShortcut::activated, this, &CRestoreView::OnSelectBackup);
    }
    connect(m_listDetails, &CStateListCtrl::nmClick, this, [this] { OnDetailsClick(); });
    connect(m_chkVerifyLogs, &QCheckBox::clicked, this, &CRestoreView::OnVerifyLogSequenceClicked);
    connect(m_btnRestore, &QPushButton::clicked, this, &CRestoreView::OnRestore);
    connect(m_btnTestRestore, &QPushButton::clicked, this, &CRestoreView::OnTestRestore);

    // The hidden commands' keys, while the restore tab is on the screen.
    const std::pair<UINT, QKeySequence> keys[] = {
        {Cmd::AnotherServer, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_R)},
        {Cmd::ShowHistory, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_H)},
        {Cmd::ToggleOverride, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_9)},
        {Cmd::ForceUpToMinute, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_P)},
    };
    for (const auto& [id, key] : keys) {
        auto* shortcut = new QShortcut(key, this, nullptr, nullptr, Qt::WindowShortcut);
        // A plain copy, because a structured binding cannot be captured by a lambda before C++20.
        const UINT command = id;
        connect(shortcut, &QShortcut::activated, this, [this, command] { OnCmdMsg(command); });
    }

    // Another server (or none): the chosen backup is not one of its own.
    // Without a server the catalogue goes too.
    if (m_pConn)
        connect(m_pConn, &CServerConnection::serverChanged, this, [this] {
            // Reconnecting to the server the backup was chosen on keeps the choice; the name
            // comparison ignores case.
            if (m_pConn->IsConnected()
                && m_pConn->ServerName().compare(m_strSelectedServer, Qt::CaseInsensitive) == 0)
                return;
            ForgetSelection();
            ShowSelection();
            if (m_pConn->IsConnected())
                return;
            // Code further up the stack may still be reading the catalogue. The flag leaves the
            // cleanup to RunPendingReload, which drops the catalogue when there is no connection.
            if (m_nBusy) {
                m_bReloadPending = true;
                return;
            }
            DropCatalogue();
        });
}

void CRestoreView::OnInitialUpdate()
{
    // The base's update runs once, and the lines below replace parts of what it set up.
    if (m_bInitialUpdateDone)
        return;
    CKovarinView::OnInitialUpdate();
    // The backup tree's root is not part of this tree: the server is its top.
    m_treeGroups->DeleteAllItems();
    m_hRoot = nullptr;
    // The tree gets no state images, because the check marks of this view belong to the database
    // rows in the list.
    m_treeGroups->SetImageList(nullptr, TVSIL_STATE);
    m_listDetails->SetImageList(&m_imlStates, LVSIL_STATE);
    UpdateData(0);
}

void CRestoreView::SetupAnchors()
{
    // Tree and list meet at the centre, so both widen with the window.
    AddControl(UINT(Id::Tree), ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_CENTER);
    AddControl(UINT(Id::Details), ANCHOR_TOP_CENTER, ANCHOR_BOTTOM_RIGHT);
    // Rows without an anchor, such as the instruction line, keep their design position.
    for (const RestoreRow& row : kRestoreRows)
        if (row.topLeft != ANCHOR_NONE)
            AddControl(UINT(row.id), row.topLeft, row.bottomRight);
}

void CRestoreView::InitControls()
{
    // Exhaustive verification is offered only as an extension of the log sequence check;
    // OnVerifyLogSequenceClicked keeps the same rule.
    m_chkExhaustive->setEnabled(m_bVerifyLogSequence);
    UpdateData(0);
}

// UpdateData(TRUE_) moves the controls into the members and UpdateData(0) moves the members into
// the controls, for all of these fields at once. Code that changes one member therefore reads the
// controls first, or the write back would undo what the user has just typed.
void CRestoreView::DoDataExchange(CDataExchange* pDX)
{
    CKovarinView::DoDataExchange(pDX);
    DDX_Text(pDX, m_editSelected, m_strSelectedBackup);
    DDX_Text(pDX, m_editTempFolder, m_strTempFolder);
    DDX_Radio(pDX, {m_radUpToMinute, m_radPointInTime}, m_nRestoreType);
    DDX_Check(pDX, m_chkVerifyLogs, m_bVerifyLogSequence);
    DDX_Check(pDX, m_chkExhaustive, m_bExhaustiveVerify);
    DDX_Check(pDX, m_chkKeepFiles, m_bKeepTempFiles);
    DDX_Check(pDX, m_chkMount, m_bMountAfterRestore);
    DDX_Text(pDX, m_editVerification, m_strVerificationServer);
}

// --- activation and loading -----------------------------------------------

void CRestoreView::applyControlModes()
{
    // Runs once, and not before there is a connection, because the mode is asked of the
    // connection.
    if (m_bModesApplied || !m_pConn)
        return;
    m_bModesApplied = true;
    if (m_pConn->VssMode() || m_pConn->Exchange55()) {
        // The mount box then moves up by the difference in y. At the design size that is 480 - 504
        // = -24.
        m_chkKeepFiles->hide();
        // The mount box takes the hidden box's place.
        AdjustControl(UINT(Id::Mount), 0, m_chkKeepFiles->y() - m_chkMount->y(), 0);
        // In these modes OnRestore neither shares the folder's drive nor saves the path, so the
        // field is closed to input.
        m_editTempFolder->setEnabled(false);
        m_lblTempFolder->setEnabled(false);
        if (m_pConn->Exchange55())
            m_lblInstruction->setText(lit(kInstructionText55));
    } else {
        // Reads back the folder OnRestore saved last. This sets only the member; the UpdateData(0)
        // in OnActivateView shows it.
        m_strTempFolder = GetProfileString(QStringLiteral("Relumen"), QStringLiteral("Temp folder"));
    }
}

// Loads the catalogue on the first activation that can do so. Later ones only refresh the
// verification server. m_bTreeLoaded decides between the two, and it stays false after a failed
// load so that the next activation tries again.
void CRestoreView::OnActivateView(BOOL activate)
{
    if (!activate || !m_bInitialUpdateDone || !m_pConn)
        return;
    if (m_bTreeLoaded) {
        // Takes in the user's entries first, since the UpdateData(0) below rewrites the whole
        // form.
        UpdateData(TRUE_);
        m_strVerificationServer = m_pConn->Verification().m_strVerificationServer;
        UpdateData(0);
        return;
    }
    if (InSourceMode() && !m_bInPostedActivation) {
        // The source dialog opens once the window is up and the start is
        // over, never inside it.
        if (!m_bActivationPosted) {
            // This flag keeps a second activation from queueing another timer.
            // m_bInPostedActivation then lets the repeated call pass the test that led here.
            m_bActivationPosted = true;
            QTimer::singleShot(0, this, [this] {
                m_bActivationPosted = false;
                m_bInPostedActivation = true;
                OnActivateView(TRUE_);
                m_bInPostedActivation = false;
            });
        }
        return;
    }
    m_strVerificationServer = m_pConn->Verification().m_strVerificationServer;
    UpdateData(0);
    // Nothing has been loaded at this point, so activating the view again after the operation gets
    // another chance.
    if (m_pConn->OperationRunning()) {
        KvrMessageBox(lit(kPressF5));
        return;
    }
    if (!m_pConn->IsConnected())
        return;
    applyControlModes();
    UpdateData(0);
    // From here on Refresh has a server to load; while this name is empty it does nothing.
    m_strLoadServer = m_pConn->ServerName();
    m_strOtherDrevlinDir.clear();
    // The source dialog may open only during loads that come from an activation or the refresh
    // command. A postponed reload finds the flag off and does not surprise the user with a dialog.
    m_bAllowSourcePrompt = true;
    if (LoadTree())
        m_bTreeLoaded = true;
    m_bAllowSourcePrompt = false;
}

void CRestoreView::SetVerificationServer(const QString& computer)
{
    // Keeps entries the user has made in the form, which UpdateData(0) would otherwise overwrite
    // with older member values.
    UpdateData(TRUE_);
    m_strVerificationServer = computer;
    UpdateData(0);
}

// Carries out a reload that was put off while m_nBusy was set; while it is still set the request
// stays pending. If the connection has gone in the meantime, the catalogue is dropped instead of
// reloaded.
void CRestoreView::RunPendingReload()
{
    if (m_nBusy || !m_bReloadPending)
        return;
    m_bReloadPending = false;
    if (m_pConn && !m_pConn->IsConnected()) {
        DropCatalogue();
        return;
    }
    Refresh();
}

void CRestoreView::DropCatalogue()
{
    // The tree goes first, so no item still refers to the record when it is freed. Resetting
    // m_bTreeLoaded makes the next activation load again.
    ClearTree();
    FreeDrevlinInfo(m_pDrevlinInfo);
    m_bTreeLoaded = false;
}

// The three records come from one GetBackupDetail call and belong to the same backup, so they are
// released together.
void CRestoreView::ReleaseDetail()
{
    FreeBackupDetail(m_pBackupDetail);
    FreeLogList(m_pLogList);
    FreeLogFolderList(m_pLogFolderList);
}

// Undoes what OnSelectBackup recorded, down to the detail records. It does not touch the edit
// field, so callers follow it with ShowSelection.
void CRestoreView::ForgetSelection()
{
    m_strDrevlinFile.clear();
    m_strSnapshotName.clear();
    m_strSelectedBackup.clear();
    m_nSelectedCatalogue = 0;
    m_nSelectedVerifyState = KVR_VERIFY_NONE;
    m_strSelectedServer.clear();
    m_nSubsequentLogs = 0;
    ReleaseDetail();
}

// Writes this one field directly. UpdateData(0) would also overwrite entries in the other controls
// that have not been read yet.
void CRestoreView::ShowSelection()
{
    m_editSelected->setText(m_strSelectedBackup);
}

void CRestoreView::ClearTree()
{
    // Nothing of the old catalogue may answer for an item again.
    {
        // Deleting items can change the selection, and OnTreeSelChanged would then run in the
        // middle of the cleanup.
        const QSignalBlocker quiet(m_treeGroups);
        m_treeGroups->DeleteAllItems();
    }
    m_items.Reset();
    m_listDetails->DeleteAllItems();
    ForgetSelection();
    ShowSelection();
}

void CRestoreView::Refresh()
{
    if (!m_bInitialUpdateDone || m_strLoadServer.isEmpty())
        return;
    // The request is kept and not lost: RunPendingReload comes back here when the view is free.
    if (m_nBusy) {
        m_bReloadPending = true;
        return;
    }
    LoadTree();
    // LoadTree clears the selection itself unless it turns back early, as it does without a
    // connection object; these lines cover that case.
    m_strSelectedBackup.clear();
    m_strDrevlinFile.clear();
    ShowSelection();
}

// Fetches the catalogue into m_pDrevlinInfo. On false the failure has been shown to the user,
// except where no prompt was allowed or the window has gone.
bool CRestoreView::LoadBackupSets()
{
    if (!m_pConn->CheckClusterGroup()) {
        KvrMessageBox(lit(kNotInitialised));
        return false;
    }
    // The old record is released before either call below receives the address of the pointer.
    FreeDrevlinInfo(m_pDrevlinInfo);
    HRESULT hr = S_OK;
    if (m_bMailboxRestoreMode || m_bRestoreArchiveMode) {
        // Nobody can answer a prompt once the window has gone.
        if (!m_bAllowSourcePrompt || !window()->isVisible())
            return false;
        // Remembers the mode from before the dialog, so that the message and the call afterwards
        // fit the dialog that was shown.
        const bool mailbox = m_bMailboxRestoreMode;
        std::unique_ptr<CDrevlinSourceDlg> dlg;
        if (mailbox)
            dlg = std::make_unique<CSingleMailboxDlg>(m_pConn, this);
        else
            dlg = std::make_unique<CArchiveDlg>(m_pConn, this);
        new RejectOnHide(window(), dlg.get());
        if (dlg->exec() != QDialog::Accepted) {
            // With the window gone the dialog was ended by RejectOnHide and not by the user, so no
            // message follows.
            if (!window()->isVisible())
                return false;
            KvrMessageBox(lit(mailbox ? "Restore for mailbox recovery operation was cancelled!\n\nPlease press F5 "
                                        "(refresh) to retry."
                                      : "Restore from archive operation was cancelled!\n\nPlease press F5 (refresh) "
                                        "to retry."));
            return false;
        }
        // The dialog's choice may have reconnected; ask whoever serves now.
        if (!m_pConn->IsConnected()) {
            KvrMessageBox(lit(kNotInitialised));
            return false;
        }
        // Uses the same 0 or 1 for the mode as the dialog's own check, so both ask the server the
        // same question.
        hr = m_pConn->Server()->GetDrevlinInfoFromPath(dlg->m_strServer, dlg->m_strDrevlinDir, &m_pDrevlinInfo,
                                                       mailbox ? 0 : 1);
    } else {
        // The directory is empty for a server's own backups; OnRestoreFromAnotherServer sets it
        // when another one was entered.
        hr = m_pConn->Server()->GetDrevlinInfo(m_strLoadServer, &m_pDrevlinInfo, m_strOtherDrevlinDir, 0);
    }
    if (FAILED(hr) || !m_pDrevlinInfo) {
        FreeDrevlinInfo(m_pDrevlinInfo);
        // A success code without a record counts as a failure too and is reported as E_FAIL.
        m_pConn->ShowServerError(lit(kLoadFailed), FAILED(hr) ? hr : E_FAIL);
        return false;
    }
    return true;
}

// Rebuilds the tree from a fresh catalogue and returns nonzero only if it was filled. When loading
// fails the tree stays empty, because the old items were removed beforehand.
BOOL CRestoreView::LoadTree()
{
    if (!m_bInitialUpdateDone || !m_pConn)
        return 0;
    if (m_nBusy) {
        m_bReloadPending = true;
        return 0;
    }
    BusyScope busy(this);
    PumpMessages();
    // Every reload forgets the chosen backup: it belongs to the catalogue
    // that is going.
    ClearTree();
    bool loaded = false;
    {
        CWaitCursor wait;
        loaded = m_pConn->IsConnected() ? LoadBackupSets() : false;
    }
    // A reload asked for while the load waited is answered by it.
    m_bReloadPending = false;
    if (!loaded || !m_pDrevlinInfo)
        return 0;

    const KVR_DREVLIN_INFO& info = *m_pDrevlinInfo;
    // Counts how many handles the tree could need. Groups with too many backups are left out, as
    // none of theirs are listed. Log folders count even when history is off, so the sum may be
    // higher than the number of items.
    size_t total = 0;
    for (const KVR_DREVLIN_SG& g : info.groups)
        if (g.backups.size() < KVR_MAX_BACKUP_COUNT)
            total += g.backups.size();
    // The whole catalogue is refused here, before the first item is inserted, so the tree does not
    // end up partly filled.
    if (total > KvrBackupItemTable::kCapacity) {
        FreeDrevlinInfo(m_pDrevlinInfo);
        KvrMessageBox(lit(kTooManyItems));
        return 0;
    }

    // Holds back selection signals while items are added; otherwise OnTreeSelChanged could run on
    // a half-built tree.
    const QSignalBlocker quiet(m_treeGroups);
    HTREEITEM server = m_treeGroups->InsertItem(info.serverName, kImageServer, kImageServer);
    // Item data 0 marks the server and the groups as no backup, and ShowItemDetails then lists
    // just the name.
    m_treeGroups->SetItemData(server, 0);
    m_treeGroups->SetItemBold(server, true);
    const QString prefix = lit(kSnapshotPrefix);
    bool invalidCount = false;
    for (size_t gi = 0; gi < info.groups.size(); ++gi) {
        const KVR_DREVLIN_SG& g = info.groups[gi];
        HTREEITEM group = m_treeGroups->InsertItem(g.name, kImageGroup, kImageGroup, server);
        m_treeGroups->SetItemData(group, 0);
        // The group stays visible without children and the remaining groups are still listed. The
        // message waits until the loop is done.
        if (g.backups.size() >= KVR_MAX_BACKUP_COUNT) {
            invalidCount = true;
            continue;
        }
        for (size_t bi = 0; bi < g.backups.size(); ++bi) {
            const KVR_DREVLIN_BACKUP& b = g.backups[bi];
            // Holds indices into the catalogue and no pointers, which lets BackupOf check them
            // against the record of the moment.
            KvrBackupItem entry;
            entry.group = int(gi);
            entry.backup = int(bi);
            if (b.kind == KVR_BACKUP_LOG_FOLDER) {
                // Log folders appear only during the reload that OnShowHistory starts; otherwise
                // they get neither an item nor a handle.
                if (!m_bShowHistory)
                    continue;
                // Replaces the 10 characters of the prefix: "exchsnap__SG1" becomes
                // "backlogs__SG1". The length is cut without looking at the text.
                const QString text = QStringLiteral("backlogs__") + b.snapshotName.mid(prefix.size());
                HTREEITEM item = m_treeGroups->InsertItem(text, kImageLogFolder, kImageLogFolder, group);
                m_treeGroups->SetItemData(item, m_items.Add(entry));
                continue;
            }
            // The worst result wins: a failed database check first, then a failed log check, then
            // passed or unverified. A backup with a passed database and failed logs gets image 29,
            // though dbVerified is true.
            int image = kImageOtherState;
            int selected = kImageOtherState;
            if (isSnapshotState(b.dbVerifyState)) {
                entry.snapshot = true;
                entry.dbVerified = b.dbVerifyState == KVR_VERIFY_PASSED;
                if (b.dbVerifyState == KVR_VERIFY_FAILED) {
                    image = selected = kImageVerifyFailed;
                } else if (b.logVerifyState == KVR_VERIFY_FAILED) {
                    image = selected = kImageLogVerifyFailed;
                } else if (entry.dbVerified) {
                    image = kImageVerified;
                    selected = kImageVerifiedSelected;
                } else {
                    image = kImageUnverified;
                    selected = kImageUnverifiedSelected;
                }
            }
            HTREEITEM item = m_treeGroups->InsertItem(b.snapshotName, image, selected, group);
            m_treeGroups->SetItemData(item, m_items.Add(entry));
        }
        m_treeGroups->Expand(server);
    }
    m_treeGroups->Expand(server);
    if (invalidCount)
        KvrMessageBox(QStringLiteral("Kovarin detected an invalid number of backups."));
    return TRUE_;
}

// --- the selected item ------------------------------------------------------

const KVR_DREVLIN_BACKUP* CRestoreView::BackupOf(const KvrBackupItem* item) const
{
    // Gives null for a missing handle, a dropped catalogue or indices outside it. The pointer
    // returned reaches into m_pDrevlinInfo and is good only until the next load or drop.
    if (!item || !m_pDrevlinInfo || item->group < 0 || item->group >= int(m_pDrevlinInfo->groups.size()))
        return nullptr;
    const KVR_DREVLIN_SG& g = m_pDrevlinInfo->groups[size_t(item->group)];
    if (item->backup < 0 || item->backup >= int(g.backups.size()))
        return nullptr;
    return &g.backups[size_t(item->backup)];
}

// Data marks the row as a database row, and state gives it a check image; with state 0 the row
// gets no state image.
void CRestoreView::addDetailRow(const QString& label, const QString& value, quintptr data, int state)
{
    const int r = m_listDetails->InsertItem(m_listDetails->GetItemCount(), label);
    m_listDetails->SetItemText(r, 1, value);
    m_listDetails->SetItemData(r, data);
    if (state)
        m_listDetails->SetStateImage(r, state);
}

void CRestoreView::ShowItemDetails(DWORD itemData)
{
    // Starts the list afresh, whereas LoadBackupDetails appends to it. This call therefore has to
    // come first when both are used.
    m_listDetails->DeleteAllItems();
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    if (item)
        addDetailRow(QStringLiteral("Name"), m_treeGroups->GetItemText(item));
    if (itemData == 0)
        return;
    // A partial choice of databases for the previous backup may have disabled point-in-time; a new
    // item starts with it available.
    DisablePointInTime(false);
    const KvrBackupItem* entry = m_items.Find(itemData);
    const KVR_DREVLIN_BACKUP* b = BackupOf(entry);
    if (!b)
        return;
    if (!b->drevlinFile.isEmpty())
        addDetailRow(QStringLiteral("Backup Date and Time"), backupDateOf(b->drevlinFile));
    static const char* const groups[] = {"Standard", "Daily", "Weekly", "Monthly"};
    // Values 0 to 3 index the table, so 2 shows "Weekly". A larger value adds no row.
    if (b->managementGroup < std::size(groups))
        addDetailRow(QStringLiteral("Backup Management Group"), lit(groups[b->managementGroup]));
    if (!b->drevlinFile.isEmpty())
        addDetailRow(QStringLiteral("Drevlin Path"), b->drevlinFile);
    addDetailRow(QStringLiteral("Database Verification"), verifyWord(b->dbVerifyState));
    if (!m_pConn || !m_pConn->Exchange55())
        addDetailRow(QStringLiteral("Log Verification"), verifyWord(b->logVerifyState));
}

// Merely moving the selection unloads the chosen backup, and OnSelectBackup has to choose one
// again. The controls are read first because SetPointInTimeOnly writes the whole form back.
void CRestoreView::OnTreeSelChanged()
{
    // Clicking another item while a status dialog waits frees nothing it
    // reads: it holds copies.
    UpdateData(TRUE_);
    ForgetSelection();
    ShowSelection();
    SetPointInTimeOnly(false);
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    ShowItemDetails(item ? m_treeGroups->GetItemData(item) : 0);
}

// Makes the selected item the backup to restore from: copies its fields, then loads its details
// from the server. Servers and groups have no entry in the table and are ignored.
void CRestoreView::OnSelectBackup()
{
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    const DWORD data = item ? m_treeGroups->GetItemData(item) : 0;
    const KvrBackupItem* entry = m_items.Find(data);
    const KVR_DREVLIN_BACKUP* b = BackupOf(entry);
    if (!b)
        return;
    BusyScope busy(this);
    CWaitCursor wait;
    UpdateData(TRUE_);
    bool pointInTimeOnly = b->pointInTimeOnly != 0;
    // Outside the source modes a backup marked point-in-time-only locks the up-to-the-minute
    // button. In the source modes the mark is ignored, also for the state of the database rows.
    if (!InSourceMode()) {
        DisablePointInTime(false);
        SetPointInTimeOnly(pointInTimeOnly);
    } else {
        pointInTimeOnly = false;
    }
    // A log folder or a backup in another state cannot be restored by itself, so nothing is
    // recorded for it.
    if (!entry->snapshot)
        return;
    // Copies: the boxes below may let a reload through afterwards.
    const KVR_DREVLIN_BACKUP backup = *b;
    const QString groupName = m_pDrevlinInfo->groups[size_t(entry->group)].name;
    // A failed check counts like a missing one: anything but passed asks for verification.
    m_bNeedsVerification = !entry->dbVerified;
    m_strDrevlinFile = backup.drevlinFile;
    m_strSnapshotName = backup.snapshotName;
    // The suffix follows the database check alone. A failed backup exchsnap__1 of group SG1 reads
    // "SG1, exchsnap__1, verification failed" if VisibleText leaves both names unchanged.
    const char* format = backup.dbVerifyState == KVR_VERIFY_PASSED ? "%ls, %ls"
                       : backup.dbVerifyState == KVR_VERIFY_FAILED ? "%ls, %ls, verification failed"
                                                                   : "%ls, %ls, run verification";
    m_strSelectedBackup = QString::asprintf(format, qUtf16Printable(VisibleText(groupName)),
                                            qUtf16Printable(VisibleText(backup.snapshotName)));
    UpdateData(0);
    ShowItemDetails(data);
    LoadBackupDetails(backup.drevlinFile, pointInTimeOnly, data);
    // The choice is tied to its catalogue and server only after the details have arrived. Without
    // them these fields keep the values of ForgetSelection, and SelectedBackup() reports
    // haveDetail as false.
    if (m_pBackupDetail) {
        m_nSelectedCatalogue = m_items.Catalogue();
        m_nSelectedVerifyState = backup.dbVerifyState;
        m_strSelectedServer = m_pConn->ServerName();
    }
    if (backup.dbVerifyState == KVR_VERIFY_FAILED)
        KvrMessageBox(QStringLiteral("WARNING: The database verification for this backup failed. It is not "
                                     "recommended to restore this backup."),
                      MB_OK | MB_ICONERROR);
    if (backup.logVerifyState == KVR_VERIFY_FAILED)
        KvrMessageBox(QStringLiteral("WARNING: The transaction log verification for this backup failed. It is not "
                                     "recommended to restore this backup."),
                      MB_OK | MB_ICONERROR);
}

// Appends databases, paths and logs to the detail list and keeps the records for the restore.
// Early returns leave the detail as the caller had it, which for OnSelectBackup means whatever the
// last selection left.
void CRestoreView::LoadBackupDetails(const QString& drevlinFile, bool pointInTimeOnly, DWORD itemData)
{
    if (drevlinFile.isEmpty()) {
        KvrMessageBox(QStringLiteral("Invalid drevlin file path. You may want to restart Kovarin."));
        return;
    }
    if (!m_pConn || !m_pConn->CheckClusterGroup()) {
        KvrMessageBox(lit(kNotInitialised));
        return;
    }
    // The call below receives the addresses of these pointers, so the old records have to go
    // first.
    ReleaseDetail();
    QString backupServer;
    const HRESULT hr = m_pConn->Server()->GetBackupDetail(drevlinFile, &backupServer, &m_pBackupDetail, &m_pLogList,
                                                          &m_pLogFolderList, m_pConn->ServerName());
    if (m_pBackupDetail) {
        const auto& dbs = m_pBackupDetail->databases;
        for (size_t n = 0; n < dbs.size(); ++n) {
            // A key of -1, or a backup that allows only point-in-time, gives the row the Fixed
            // state; other databases start out checked.
            const bool fixed = dbs[n].restoreLunKey == -1 || pointInTimeOnly;
            // The marker plus n carries the database's index in the row. DatabaseRows recognises
            // the marker by its bits, so n must stay below the marker's lowest set bit.
            addDetailRow(QString::asprintf("Database Name - %ld", long(n + 1)), dbs[n].name,
                         KVR_DATABASE_ROW_DATA + n, fixed ? RestoreRowState::Fixed : RestoreRowState::Checked);
        }
        for (size_t n = 0; n < dbs.size(); ++n) {
            addDetailRow(QString::asprintf("EDB Path - %ld", long(n + 1)), dbs[n].edbPath);
            if (!dbs[n].stmPath.isEmpty())
                addDetailRow(QString::asprintf("STM Path - %ld", long(n + 1)), dbs[n].stmPath);
        }
        addDetailRow(QStringLiteral("SG Log Path"), m_pBackupDetail->logPath);
    }
    if (m_pLogList)
        for (int n = 0; n < m_pLogList->paths.size(); ++n)
            addDetailRow(QString::asprintf("Log Name - %d", n + 1), hostFileName(m_pLogList->paths[n]));
    if (m_pLogFolderList) {
        m_nSubsequentLogs = 0;
        const auto& folders = m_pLogFolderList->folders;
        for (size_t n = 0; n < folders.size(); ++n) {
            // First and last are inclusive: 5 to 9 gives 9 - 5 + 1 = 5 truncated logs, while 0 and
            // 0 stands for none. The values are widened to 64 bits before the arithmetic.
            const KVR_LOG_FOLDER& f = folders[n];
            // A range that runs backwards names no logs; counted, it would
            // wrap to billions and fail the free-space check.
            const quint64 truncated = (f.firstTruncated == 0 && f.lastTruncated == 0)
                                           || f.lastTruncated < f.firstTruncated
                                        ? 0
                                        : quint64(f.lastTruncated) - quint64(f.firstTruncated) + 1;
            addDetailRow(QString::asprintf("Subsequent log folder - %d", int(n + 1)), f.path);
            addDetailRow(QString::asprintf("Subsequent number of backup logs - %d", int(n + 1)),
                         QString::asprintf("%ld", long(f.logNames.size())));
            addDetailRow(QString::asprintf("Subsequent number of truncated logs - %d", int(n + 1)),
                         QString::asprintf("%lld", static_cast<long long>(truncated)));
            // Adds existing and truncated logs, so 3 names and 5 truncated logs raise the sum by
            // 8. Adding in 64 bits and capping at 0xFFFFFFFF keeps a huge total from wrapping to a
            // small one before CheckRestoreFreeSpace uses it.
            m_nSubsequentLogs = DWORD(std::min<quint64>(quint64(m_nSubsequentLogs) + quint64(f.logNames.size())
                                                            + truncated,
                                                        0xFFFFFFFFu));
        }
    }
    if (itemData != 0)
        if (const KVR_DREVLIN_BACKUP* b = BackupOf(m_items.Find(itemData)); b && !b->edbHeaderPath.isEmpty())
            addDetailRow(QStringLiteral("EDB Header Path"), b->edbHeaderPath);
    if (m_pBackupDetail)
        addDetailRow(QStringLiteral("Backup Server"), backupServer);
    // Parts may have arrived despite the failure. Releasing them leaves OnSelectBackup without a
    // detail record, so it does not tie the selection to the catalogue.
    if (FAILED(hr)) {
        ReleaseDetail();
        m_pConn->ShowServerError(QStringLiteral("Failed to get Drevlin structure from server."), hr);
    }
}

// Returns the index and check state of the database rows in list order. OnDetailsClick relies on
// that order to match its own row positions.
std::vector<KvrDatabaseRow> CRestoreView::DatabaseRows() const
{
    std::vector<KvrDatabaseRow> rows;
    for (int r = 0; r < m_listDetails->GetItemCount(); ++r) {
        const quintptr data = m_listDetails->GetItemData(r);
        // Compares under the mask because the low part of the data holds the database index:
        // marker + 2 passes and yields index 2.
        if ((data & KVR_DATABASE_ROW_DATA) != KVR_DATABASE_ROW_DATA)
            continue;
        rows.push_back({int(data - KVR_DATABASE_ROW_DATA), m_listDetails->GetStateImage(r)});
    }
    return rows;
}

void CRestoreView::OnDetailsClick()
{
    const int clicked = m_listDetails->GetLastClickedItem();
    if (clicked < 0 || !m_pBackupDetail)
        return;
    if ((m_listDetails->GetItemData(clicked) & KVR_DATABASE_ROW_DATA) != KVR_DATABASE_ROW_DATA)
        return;
    // Positions of the database rows among all rows.
    std::vector<int> listRows;
    // Uses the same test and direction as DatabaseRows, so entry i here and entry i there mean the
    // same row.
    for (int r = 0; r < m_listDetails->GetItemCount(); ++r)
        if ((m_listDetails->GetItemData(r) & KVR_DATABASE_ROW_DATA) == KVR_DATABASE_ROW_DATA)
            listRows.push_back(r);
    const auto at = std::find(listRows.begin(), listRows.end(), clicked);
    if (at == listRows.end())
        return;
    const std::vector<KvrDatabaseRow> rows = DatabaseRows();
    const int state = m_listDetails->GetStateImage(clicked);
    // The function works with positions among the database rows, and listRows turns them back into
    // list rows. Databases on one LUN thus take the state of the clicked one.
    for (int peer : RowsSharingLun(*m_pBackupDetail, rows, int(at - listRows.begin())))
        m_listDetails->SetStateImage(listRows[size_t(peer)], state);
    if (InSourceMode())
        return;
    // The rows are read again because the loop above may have changed their states. Choosing just
    // part of a group rules out point-in-time.
    DisablePointInTime(ChooseRestoreDatabases(*m_pBackupDetail, DatabaseRows()).partOfGroup);
}

// Disabling also moves the choice to up-to-the-minute, so the disabled button does not stay
// selected. Enabling leaves the restore type alone.
void CRestoreView::DisablePointInTime(bool disable)
{
    if (disable) {
        UpdateData(TRUE_);
        m_nRestoreType = 0;
        UpdateData(0);
    }
    m_radPointInTime->setEnabled(!disable);
}

// Sets the type in both cases, so false also resets it to up-to-the-minute. It writes the whole
// form without reading it, which is why callers run UpdateData(TRUE_) first.
void CRestoreView::SetPointInTimeOnly(bool pointInTimeOnly)
{
    m_nRestoreType = pointInTimeOnly ? 1 : 0;
    m_radUpToMinute->setEnabled(!pointInTimeOnly);
    UpdateData(0);
}

void CRestoreView::OnVerifyLogSequenceClicked()
{
    UpdateData(TRUE_);
    // Exhaustive verification has no meaning without the log sequence check, so its tick goes as
    // well and does not come back by itself.
    if (!m_bVerifyLogSequence)
        m_bExhaustiveVerify = false;
    m_chkExhaustive->setEnabled(m_bVerifyLogSequence);
    UpdateData(0);
}

// --- Restore and Test Restore ---------------------------------------------

KvrSelectedBackup CRestoreView::SelectedBackup() const
{
    // A copy of the choice for the checks and the request. Its catalogue number is the one seen at
    // selection time, to be compared with currentCatalogue in Environment().
    KvrSelectedBackup b;
    b.drevlinFile = m_strDrevlinFile;
    b.snapshotName = m_strSnapshotName;
    b.dbVerifyState = m_nSelectedVerifyState;
    b.haveDetail = m_pBackupDetail != nullptr;
    b.haveLogList = m_pLogList != nullptr;
    b.catalogue = m_nSelectedCatalogue;
    return b;
}

KvrRestoreEnvironment CRestoreView::Environment() const
{
    // A snapshot of the moment, so it is taken anew after calls that may run an event loop or
    // reconnect. Without a connection the server fields keep their defaults.
    KvrRestoreEnvironment e;
    e.archiveMode = m_bRestoreArchiveMode;
    e.mailboxMode = m_bMailboxRestoreMode;
    e.currentCatalogue = m_items.Catalogue();
    e.operationRunning = StatusDialogBusy();
    if (!m_pConn)
        return e;
    e.exchangeServer = m_pConn->ServerName();
    e.vssMode = m_pConn->VssMode();
    e.exchange55 = m_pConn->Exchange55();
    e.verifyOverride = m_pConn->Verification().m_bVerifyOverride;
    return e;
}

bool CRestoreView::StatusDialogBusy() const
{
    // The last run's dialog may still be on the screen or in its last steps.
    const bool lastRunOpen = m_pStatusDlg
                          && (m_pStatusDlg->isVisible() || m_pStatusDlg->CurrentState() == CInfoDlg::State::Running
                              || m_pStatusDlg->CurrentState() == CInfoDlg::State::Finishing);
    // Either source is enough: the connection may be free while the last dialog is still open, and
    // its details and result are in use until then.
    return (m_pConn && m_pConn->OperationRunning()) || lastRunOpen;
}

namespace {

// Shows a box of the request's checks; true when the user went on.
bool askGoesOn(const KvrRestoreBox& box)
{
    // An empty box means there was nothing to object to. A box whose proceed is 0 is a plain
    // refusal: it is shown and stops the command whatever the answer.
    if (box.IsEmpty())
        return true;
    const int answer = KvrMessageBox(box.text, box.flags);
    return box.proceed != 0 && answer == box.proceed;
}

// A refusal or question in the view's order: true to stop here.
bool stopsAt(const KvrRestoreBox& box) { return !box.IsEmpty() && !askGoesOn(box); }

} // namespace

KvrRestoreChoices CRestoreView::RestoreChoices(bool test) const
{
    // Takes the members as they are, so the controls must have been read before. The callers add
    // verifyFirst and their own extras, such as the databases or the current log check.
    KvrRestoreChoices c;
    c.test = test;
    c.restoreType = m_nRestoreType;
    c.tempFolder = m_strTempFolder;
    c.verificationServer = m_strVerificationServer;
    c.verifyLogSequence = m_bVerifyLogSequence;
    c.exhaustiveVerify = m_bExhaustiveVerify;
    c.keepTempFiles = m_bKeepTempFiles;
    c.mountAfterRestore = m_bMountAfterRestore;
    return c;
}

void CRestoreView::StartStatusDialog(const KvrRestoreChoices& choices, const KvrRestoreEnvironment& env)
{
    std::unique_ptr<KVR_RESTORE_REQUEST> request;
    try {
        // Built before anything else changes. If memory runs out, the previous dialog and the
        // running flag are still as they were.
        request = BuildRestoreRequestRecord(SelectedBackup(), choices, env);
    } catch (const std::bad_alloc&) {
        KvrMessageBox(lit(RestoreRequestText::kOutOfMemoryRecord));
        return;
    }
    if (m_pStatusDlg) {
        // Never deleted inside one of its own signals.
        m_pStatusDlg->deleteLater();
        m_pStatusDlg = nullptr;
    }
    // Set before the dialog exists, so that commands arriving during its creation already see a
    // running operation.
    m_pConn->SetOperationRunning(true);
    auto* dlg = new CInfoDlg(m_pConn, window());
    dlg->SetOperationType(KVR_OP_RESTORE);
    dlg->SetRestoreRequest(std::move(request), m_strSnapshotName);
    // The dialog copies these now; the view may forget them at any time.
    dlg->SetRestoreLogs(m_pBackupDetail, m_pLogList, m_pLogFolderList);
    m_pStatusDlg = dlg;
    // If the dialog cannot be created there is no run, so the flag must be taken back or later
    // commands would be refused.
    if (!dlg->Create()) {
        m_pConn->SetOperationRunning(false);
        dlg->deleteLater();
        m_pStatusDlg = nullptr;
    }
}

// Asks and checks in a fixed order: mode, selection, connection, temporary folder, free space,
// drive share, verification. Any step may end the command, and the request is built only after all
// of them. Questions that arise late are followed by another look at the running state and the
// selection.
void CRestoreView::OnRestore()
{
    if (!m_pConn)
        return;
    BusyScope busy(this);
    KvrRestoreEnvironment env = Environment();
    // The || chain stops at the first objection, so the user sees no further box after a refusal.
    if (stopsAt(RestoreBusyBox(false, env)) || stopsAt(RestoreModeQuestion(env)))
        return;
    if (stopsAt(RestoreSelectionBox(false, SelectedBackup(), env)))
        return;
    if (!UpdateData(TRUE_))
        return;
    // The cluster check may reconnect: the checks ask the server it leaves.
    if (!m_pConn->CheckClusterGroup()) {
        KvrMessageBox(lit(kNotInitialised));
        return;
    }
    // Taken again because the server name and modes may differ after the cluster check; the rest
    // of the method uses this copy.
    env = Environment();
    if (stopsAt(RestoreSelectionBox(false, SelectedBackup(), env)))
        return;
    const StorageConnection storage{m_pConn->ServerRef(), m_pConn->ServerName(), m_pConn->VssMode(),
                                    m_pConn->Exchange55()};
    if (const std::optional<StorageBox> refusal = CheckRestoreTempPath(storage, m_pBackupDetail, m_strTempFolder)) {
        KvrMessageBox(refusal->text, refusal->flags);
        return;
    }
    {
        const StorageVerdict verdict = CheckRestoreFreeSpace(storage, m_pBackupDetail, m_strTempFolder,
                                                             m_strDrevlinFile, m_pLogList, m_nSubsequentLogs,
                                                             DWORD(m_nRestoreType));
        // These boxes are shown for information whatever their answer. If there is also a
        // question, only Yes continues; without one, verdict.passed decides.
        for (const StorageBox& box : verdict.boxes)
            KvrMessageBox(box.text, box.flags);
        if (verdict.question ? KvrMessageBox(verdict.question->text, verdict.question->flags) != IDYES
                             : !verdict.passed)
            return;
    }
    // The temporary folder's drive needs a share only outside VSS and Exchange 5.5, the same modes
    // in which the field is open to input.
    if (!env.vssMode && !env.exchange55) {
        std::optional<StorageBox> badPath;
        const int drive = PathGetDriveNumber_UniqueID(m_strTempFolder, nullptr, badPath);
        if (badPath) {
            KvrMessageBox(badPath->text, badPath->flags);
            return;
        }
        if (!m_pConn->EnsureDriveShare(drive))
            return;
    }
    // The gate weighs the verify state against the user's override. Its box is shown only when the
    // backup has not passed verification.
    const KvrVerificationGate gate = RestoreVerificationGate(m_nSelectedVerifyState, env.verifyOverride);
    if (m_bNeedsVerification && !askGoesOn(gate.box))
        return;
    // The boxes' loops may have let another run or another server in.
    if (stopsAt(RestoreBusyBox(false, Environment()))
        || stopsAt(RestoreSelectionBox(false, SelectedBackup(), Environment())))
        return;
    // Saved after the checks, so a folder they refused is not offered next time. applyControlModes
    // reads it back.
    if (!env.vssMode && !env.exchange55)
        WriteProfileString(QStringLiteral("Relumen"), QStringLiteral("Temp folder"), m_strTempFolder);

    KvrRestoreChoices choices = RestoreChoices(false);
    choices.verifyFirst = m_bNeedsVerification && gate.verifyFirst;
    choices.databases = ChooseRestoreDatabases(*m_pBackupDetail, DatabaseRows());
    // Restoring every database after an empty choice is no partial restore.
    if (env.vssMode)
        m_bPartialRestore = choices.databases.partOfGroup;
    // No database ticked is taken as a request for all of them, but only after the user confirms
    // it.
    if (choices.databases.names.isEmpty()
        && KvrMessageBox(lit(RestoreRequestText::kNoDatabaseQuestion), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (choices.databases.partOfGroup)
        DisablePointInTime(true);
    if (m_bPartialRestore)
        KvrMessageBox(lit(RestoreRequestText::kPartialRestore), MB_OK | MB_ICONINFORMATION);
    StartStatusDialog(choices, env);
}

// Starts a run that tests the selected backup. It needs fewer checks than OnRestore: there is no
// free-space, temporary-folder or drive-share step, and the options come from CTestRestoreDlg.
void CRestoreView::OnTestRestore()
{
    if (!m_pConn)
        return;
    BusyScope busy(this);
    const KvrRestoreEnvironment env = Environment();
    if (stopsAt(RestoreBusyBox(true, env)) || stopsAt(RestoreSelectionBox(true, SelectedBackup(), env)))
        return;
    if (!UpdateData(TRUE_))
        return;
    // A test checks the log sequence in any case, so the box is ticked for the user and stays
    // ticked afterwards.
    if (!m_bVerifyLogSequence) {
        m_bVerifyLogSequence = true;
        m_chkExhaustive->setEnabled(true);
        UpdateData(0);
    }
    CTestRestoreDlg dlg(this);
    dlg.m_strSnapshotText = TestRestoreSnapshotText(m_strSelectedBackup, m_nRestoreType == 1);
    dlg.m_bRunVerification = m_bNeedsVerification;
    // Type 1 is point-in-time, where the current log has no part in the test. The dialog greys the
    // box.
    dlg.m_bDisableCheckLog = m_nRestoreType == 1;
    dlg.SetVerifyCheckText(TestRestoreVerifyCheckText(m_strVerificationServer));
    if (dlg.exec() != QDialog::Accepted)
        return;
    // The dialog's loop may have let a reload or a run through.
    const KvrRestoreEnvironment now = Environment();
    if (stopsAt(RestoreBusyBox(true, now)) || stopsAt(RestoreSelectionBox(true, SelectedBackup(), now)))
        return;

    KvrRestoreChoices choices = RestoreChoices(true);
    choices.verifyFirst = dlg.m_bRunVerification;
    // Tests the type again because the dialog returns the box's value even when it was greyed.
    choices.checkCurrentLogs = m_nRestoreType != 1 && dlg.m_bCheckCurrentLog;
    StartStatusDialog(choices, now);
}

// --- delete, change, by rule, another server ---------------------------------

bool CRestoreView::RefuseWhileRunning(const char* text)
{
    // Returns true after telling the user, so callers simply leave. It also counts a finished run
    // whose dialog is still on the screen.
    if (!StatusDialogBusy())
        return false;
    KvrMessageBox(lit(text));
    return true;
}

KVR_SNAPSHOT_BACKUP_INFO* CRestoreView::SnapshotInfoForCommand(bool change, HTREEITEM& item,
                                                              const KvrBackupItem*& entry)
{
    // Does the shared first half of deleting and of changing the management group. The caller gets
    // a record it must free with FreeSnapshotBackupInfo; item and entry are meant for use only
    // then. Null means the command ends here, silently if nothing is selected or the user said No.
    item = m_treeGroups->GetSelectedItem();
    if (!item)
        return nullptr;
    // The running restore's backup, or one sharing its snapshots, must stay.
    if (RefuseWhileRunning(CServerConnection::kBusyOperationText))
        return nullptr;
    const DWORD data = m_treeGroups->GetItemData(item);
    entry = m_items.Find(data);
    if (!entry) {
        KvrMessageBox(lit(change ? "Please select a backup to change its backup management group."
                                 : "Please select a backup to delete"));
        return nullptr;
    }
    if (!entry->snapshot) {
        KvrMessageBox(lit(change ? "You cannot change retention level of log!" : "You cannot delete Backup logs!"));
        return nullptr;
    }
    // The backup may be gone or changed after the command, so it must not stay chosen for a
    // restore. This holds even if a later step refuses.
    ForgetSelection();
    ShowSelection();
    const QString text = m_treeGroups->GetItemText(item);
    // "exchsnap__SG1__recent" is refused for both commands. "exchsnap__SG1__recent_2" passes here,
    // and the next test asks before deleting it.
    if (text.endsWith(lit(kRecent))) {
        KvrMessageBox(lit(change ? "You cannot change the backup management group of the most recent backup. You "
                                   "can change it after you create a new backup."
                                 : "You cannot delete most recent snapshot."));
        return nullptr;
    }
    if (!change && text.contains(lit(kRecent))
        && KvrMessageBox(QStringLiteral("It is not recommended to delete the most recent backup.\n\nAre you sure you "
                                        "want to continue?"),
                         MB_YESNO | MB_ICONQUESTION)
               != IDYES)
        return nullptr;
    if (!m_pConn || !m_pConn->CheckClusterGroup()) {
        KvrMessageBox(lit(kNotInitialised));
        return nullptr;
    }
    // The boxes above may have let a reload through.
    entry = m_items.Find(data);
    // The handle is looked up anew, and the selection must still be the item the questions were
    // about. This comes before the indices are used on m_pDrevlinInfo.
    if (!BackupOf(entry) || m_treeGroups->GetSelectedItem() != item) {
        KvrMessageBox(QStringLiteral("Invalid backup dataset structure pointer!"));
        return nullptr;
    }
    KVR_SNAPSHOT_BACKUP_INFO* info = nullptr;
    const HRESULT hr = m_pConn->Server()->GetSnapshotBackupInfo(&m_pDrevlinInfo->groups[size_t(entry->group)],
                                                                LONG(entry->backup), &info);
    if (FAILED(hr) || !info) {
        FreeSnapshotBackupInfo(info);
        m_pConn->ShowServerError(lit(change ? "Failed to get specified snapshot backup information."
                                            : "Failed to Get Specified Snapshot Backup Information."),
                                 FAILED(hr) ? hr : E_FAIL);
        return nullptr;
    }
    return info;
}

void CRestoreView::OnDeleteBackup()
{
    // Entered before the lookup so that a reload is put off while the dialog runs; entry and the
    // catalogue must stay in place until the texts are copied.
    BusyScope busy(this);
    HTREEITEM item = nullptr;
    const KvrBackupItem* entry = nullptr;
    KVR_SNAPSHOT_BACKUP_INFO* info = SnapshotInfoForCommand(false, item, entry);
    if (!info)
        return;
    CDelSingleBackDlg dlg(m_pConn, this);
    dlg.m_strStorageGroup = m_pDrevlinInfo->groups[size_t(entry->group)].name;
    dlg.m_strSnapshotName = m_treeGroups->GetItemText(item);
    dlg.m_strServerName = m_pDrevlinInfo->serverName;
    // The dialog gets the bare pointer, so the record is freed only after exec() has returned.
    dlg.m_pInfo = info;
    dlg.exec();
    FreeSnapshotBackupInfo(info);
}

void CRestoreView::OnChangeManagementGroup()
{
    BusyScope busy(this);
    HTREEITEM item = nullptr;
    const KvrBackupItem* entry = nullptr;
    KVR_SNAPSHOT_BACKUP_INFO* info = SnapshotInfoForCommand(true, item, entry);
    if (!info)
        return;
    // Not null here: SnapshotInfoForCommand has just resolved the same entry through BackupOf.
    const KVR_DREVLIN_BACKUP* b = BackupOf(entry);
    CChangeRetentDlg dlg(m_pConn, info, this);
    dlg.m_strGroupName = m_pDrevlinInfo->groups[size_t(entry->group)].name;
    dlg.m_strSnapshotName = b->snapshotName;
    dlg.m_strDrevlinPath = b->drevlinFile;
    dlg.m_strServer = m_pDrevlinInfo->serverName;
    dlg.exec();
    FreeSnapshotBackupInfo(info);
}

// Deals with the connected server's Exchange data and not with the tree's selection, so no backup
// has to be chosen.
void CRestoreView::OnDeleteBackupSets()
{
    if (!m_pConn || RefuseWhileRunning(CServerConnection::kBusyOperationText))
        return;
    if (!m_pConn->CheckClusterGroup()) {
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized."));
        return;
    }
    BusyScope busy(this);
    KVR_EXCHANGE_INFO* info = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    HRESULT hr = S_OK;
    {
        CWaitCursor wait;
        hr = m_pConn->Server()->GetExchangeInfo(m_pConn->ServerName().left(259), &info, 0, &disks, 0);
        // The call hands out a disk list that is not needed here, and it is released whether or
        // not the call succeeded.
        FreeDiskList(disks);
    }
    if (FAILED(hr) || !info) {
        FreeExchangeInfo(info);
        m_pConn->ShowServerError(QStringLiteral("Failed to get Exchange information for deletion."),
                                 FAILED(hr) ? hr : E_FAIL);
        return;
    }
    {
        // The inner block destroys the dialog before the record it was given is freed.
        CDeleteAllComponents dlg(m_pConn, this);
        dlg.SetExchangeInfo(info);
        dlg.DoModal();
    }
    FreeExchangeInfo(info);
}

void CRestoreView::OnRestoreFromAnotherServer()
{
    // In the source modes the catalogue comes from the source dialog, so naming another server
    // here would have no effect on the load.
    if (!m_pConn || RefuseWhileRunning(CServerConnection::kBusyOperationText))
        return;
    if (m_bRestoreArchiveMode) {
        KvrMessageBox(QStringLiteral("Kovarin is currently in archive mode."));
        return;
    }
    if (m_bMailboxRestoreMode) {
        KvrMessageBox(QStringLiteral("Kovarin is currently in mailbox recovery mode."));
        return;
    }
    {
        // The scope must end before LoadTree below, which puts the load off while m_nBusy is set.
        BusyScope busy(this);
        CAlterServerDlg dlg(m_pConn, this);
        dlg.m_strServer = m_strLoadServer;
        dlg.m_strDrevlinDir = m_strOtherDrevlinDir;
        if (dlg.exec() != QDialog::Accepted)
            return;
        // Kept in members, so later refreshes load the same server and directory until an
        // activation load resets them.
        m_strLoadServer = dlg.m_strServer;
        if (dlg.m_bUseOwnDir)
            m_strOtherDrevlinDir.clear();
        else
            m_strOtherDrevlinDir = dlg.m_strDrevlinDir;
    }
    LoadTree();
}

void CRestoreView::OnRefreshCommand()
{
    if (m_pConn && m_pConn->OperationRunning()) {
        KvrMessageBox(lit(kPressF5));
        return;
    }
    // Lets LoadBackupSets open the source dialog for this reload only. If Refresh has to postpone
    // the load, the permission is gone by the time it runs.
    m_bAllowSourcePrompt = true;
    Refresh();
    m_bAllowSourcePrompt = false;
}

void CRestoreView::OnShowHistory()
{
    if (m_pConn && m_pConn->OperationRunning()) {
        KvrMessageBox(lit(kPressF5));
        return;
    }
    KvrMessageBox(QStringLiteral("Display restore history option enabled."));
    // On just for this reload, so the next ordinary refresh hides the log folders again.
    m_bShowHistory = true;
    Refresh();
    m_bShowHistory = false;
}

void CRestoreView::OnToggleVerifyOverride()
{
    if (!m_pConn)
        return;
    // Works on a copy: one flag is flipped and the whole set handed back, which leaves the other
    // settings as they were. Environment() reads the flag for the next restore.
    CVerificationSettings settings = m_pConn->Verification();
    if (settings.m_bVerifyOverride) {
        KvrMessageBox(QStringLiteral("Override database verification before restore option disabled."));
        settings.m_bVerifyOverride = false;
    } else {
        KvrMessageBox(QStringLiteral("WARNING: Override database verification before restore option enabled.\n\nAn "
                                     "unverified backup may contain an image of an Exchange database that is "
                                     "physically corrupt.\nIf the backup contains physical database corruption, "
                                     "this corruption will persist in the restored database.\n\nUse the same "
                                     "combination key to disable this option."),
                      MB_OK | MB_ICONERROR);
        settings.m_bVerifyOverride = true;
    }
    m_pConn->SetVerification(settings);
}

void CRestoreView::OnForceUpToTheMinute()
{
    // Releases the up-to-the-minute button that a point-in-time-only backup had locked, and
    // selects it.
    UpdateData(TRUE_);
    SetPointInTimeOnly(false);
}

// --- menus, commands, help ----------------------------------------------------

void CRestoreView::ShowContextMenu(QPoint globalPos)
{
    QWidget* viewport = m_treeGroups->viewport();
    const QRect treeRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    // Called from the keyboard, the menu opens over the middle of the selected item. A click
    // counts only inside the tree's viewport.
    if (isKeyboardPoint(globalPos)) {
        if (HTREEITEM item = m_treeGroups->GetSelectedItem())
            globalPos = viewport->mapToGlobal(m_treeGroups->GetItemRect(item).center());
    } else {
        if (!treeRect.contains(globalPos))
            return;
        // The item under the mouse is selected first, so the menu's commands act on what was
        // clicked. If that moves the selection, OnTreeSelChanged drops the chosen backup.
        UINT flags = 0;
        if (HTREEITEM item = m_treeGroups->HitTest(viewport->mapFromGlobal(globalPos), &flags);
            item && (flags & TVHT_ONITEM))
            m_treeGroups->SelectItem(item);
    }
    QMenu menu(this);
    menu.setTitle(QStringLiteral("Kovarin Restore List"));
    menu.setWindowTitle(menu.title());
    AddMenuEntries(menu, {{Cmd::Select, "&Select\tSpace"},
                          {Cmd::DeleteBackup, "&Delete..."},
                          {Cmd::ChangeMgmtGroup, "&Change Management Group..."},
                          {Cmd::Refresh, "&Refresh"}});
    ShowPopupMenu(&menu, globalPos);
}

DWORD CRestoreView::OnHelpHitTest(QPoint viewPos)
{
    if (!rect().contains(viewPos))
        return 0;
    // Climbs from the innermost child to the first widget that has an id. A control in kOwnHelpIds
    // with id 0x10 would give 0x60010.
    for (QWidget* w = childAt(viewPos); w && w != this; w = w->parentWidget()) {
        const int id = GetDlgCtrlID(w);
        if (id == 0)
            continue;
        return std::find(std::begin(kOwnHelpIds), std::end(kOwnHelpIds), id) != std::end(kOwnHelpIds)
                   ? kControlHelpBase + DWORD(id)
                   : kRestoreHelpId;
    }
    return kRestoreHelpId;
}

std::vector<CKovarinView::ViewCommand> CRestoreView::Commands()
{
    // Pairs each command with its action and the test that enables it. The keys set up in
    // createRestoreControls go through the same command ids.
    const auto always = [] { return true; };
    const auto never = [] { return false; };
    // True for log folders too when they are listed, as they also have handles;
    // SnapshotInfoForCommand refuses those with a message.
    const auto backupSelected = [this] {
        HTREEITEM item = m_treeGroups->GetSelectedItem();
        return item && m_items.Find(m_treeGroups->GetItemData(item));
    };
    // The backup tree's deselect and properties have no meaning here.
    return {
        {Cmd::Select, [this] { OnSelectBackup(); }, backupSelected},
        {Cmd::Toggle, [this] { OnSelectBackup(); }, always},
        {Cmd::Deselect, nullptr, never},
        {Cmd::Properties, nullptr, never},
        {Cmd::DeleteBackup, [this] { OnDeleteBackup(); }, backupSelected},
        {Cmd::ChangeMgmtGroup, [this] { OnChangeManagementGroup(); }, backupSelected},
        {Cmd::DeleteBackupSets, [this] { OnDeleteBackupSets(); }, [this] { return IsServerConnected(); }},
        {Cmd::AnotherServer, [this] { OnRestoreFromAnotherServer(); }, always},
        {Cmd::Refresh, [this] { OnRefreshCommand(); }, always},
        {Cmd::ShowHistory, [this] { OnShowHistory(); }, always},
        {Cmd::ToggleOverride, [this] { OnToggleVerifyOverride(); }, always},
        {Cmd::ForceUpToMinute, [this] { OnForceUpToTheMinute(); }, always},
    };
}
