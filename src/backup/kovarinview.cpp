/*
 * Drives the form for backing up and verifying storage groups: it builds the controls from a
 * table, fills the tree from the connected server and turns checked rows and options into a run or
 * a scheduled job. Form values pass between controls and members through UpdateData and
 * DoDataExchange. LoadTree replaces the record that the tree rows and dialogs refer to, so steps
 * that hold it open a BusyScope, and a reload asked for meanwhile waits. OnBackupNow and
 * OnSchedule validate the same choices and part at the end, one opening CInfoDlg, the other
 * building a job line.
 */
#include "backup/kovarinview.h"

#include "backup/advoptions.h"
#include "backup/backupsettings.h"
#include "backup/deleteallcomponents.h"
#include "backup/jobcommandline.h"
#include "backup/schedpage.h"
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "ui/cmddlg.h"
#include "ui/formcontrol.h"
#include "ui/infodlg.h"
#include "ui/msgcheckdlg.h"
#include "ui/storagepages.h"
#include "ui/viewservices.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace Id = KovarinViewId;

namespace {

constexpr DWORD kViewHelpId = 0x20065;
// A control with a topic of its own has this plus its id.
constexpr DWORD kControlHelpBase = 0x60000;

// Tree images of the rows the view adds (cells of the tree's bitmap).
constexpr int kImageRoot = KvrTreeImage::Root;
constexpr int kImageKnownServer = 32;
constexpr int kImageAllServers = 33;

// The name a known-server item stands for.
constexpr int kServerNameRole = Qt::UserRole + 40;

const QSize kFormSize(800, 560);
constexpr UINT kBackupTemplate = 101;

const char* const kBusyBackupText = "Please complete the existing operation before starting this backup.";
const char* const kNoRecordText = "Invalid Exchange database structure.";
const char* const kStoreNotRunningText =
    "Kovarin detected that Microsoft Exchange Information Store service was not running when Kovarin started. "
    "Please make sure the Exchange services are running before starting the backup. (Press F5 to check the "
    "current status of the Exchange services.)\n\nDo you want to continue?";
const char* const kPartialFarlinkText =
    "Warning: Not all LUNs selected to be backed up or to be verified are configured for Farlink replication.\n\n"
    "You should configure Farlink replication for all LUNs hosting Exchange databases and Kovarin Drevlin "
    "directory.\n\nDo you want to continue?";

// The form's texts; the Exchange 5.5 ones replace three of them.
const char* const kTopText = "Check the storage groups to back up or to verify, choose the operation options below "
                             "and start the operation.";
const char* const kTopText55 = "Check the Information Store to back up or to verify, choose the operation options "
                               "below and start the operation.";
const char* const kVerifyAfterText = "Ve&rify the databases and transaction logs of the new backup";
const char* const kVerifyAfterText55 = "Ve&rify the databases of the new backup";
const char* const kVerifyModeText = "&Verify databases and transaction logs in the ";
const char* const kVerifyModeText55 = "&Verify databases in the ";

QString lit(const char* text) { return QString::fromLatin1(text); }

// --- the form's controls ----------------------------------------------------

using Kind = FormControl;

// Which forms have the control: both, the backup form (template 101) alone,
// or the forms with the operation controls.
enum class Part { Both, BackupForm, Operation };

// How a control follows the form: its two anchors.
struct Anchors {
    ANCHOR topLeft;
    ANCHOR bottomRight;
};
constexpr Anchors kFixed{ANCHOR_NONE, ANCHOR_NONE}; // not anchored: stays where it is designed
constexpr Anchors kTop{ANCHOR_TOP_LEFT, ANCHOR_TOP_LEFT};
constexpr Anchors kBottom{ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_LEFT};
constexpr Anchors kBottomRight{ANCHOR_BOTTOM_RIGHT, ANCHOR_BOTTOM_RIGHT};
constexpr Anchors kBottomWide{ANCHOR_BOTTOM_LEFT, ANCHOR_BOTTOM_RIGHT};
// The tree's right edge and the list's left edge both hang on the centre of the form, so the two
// share the extra width when the form grows and the gap between them stays the same.
constexpr Anchors kLeftHalf{ANCHOR_TOP_LEFT, ANCHOR_BOTTOM_CENTER};
constexpr Anchors kRightHalf{ANCHOR_TOP_CENTER, ANCHOR_BOTTOM_RIGHT};

// Help::Own: a topic of the control's own, else the view's.
enum class Help { View, Own };

// One control of the form, at the design size. Rows are in creation order,
// which is the tab order.
struct FormRow {
    int id;
    Kind kind;
    Part part;
    const char* text; // the tree's and the list's accessible name
    QRect rect;
    Anchors anchors;
    Help help;
};

// The rows for both forms and the backup form stand before the operation rows. createForm makes
// the first kind and createOperationControls the second, so the two passes together still follow
// the order of the table. Keep an added row in its own part of the table, or the tab order will
// differ from what the table shows.
const FormRow kFormRows[] = {
    {Id::Icon, Kind::AppIcon, Part::Both, nullptr, QRect(10, 8, 32, 32), kFixed, Help::View},
    // The restore form has an instruction of its own.
    {Id::TopLabel, Kind::WrapLabel, Part::BackupForm, kTopText, QRect(50, 8, 740, 32), kFixed, Help::View},
    {Id::Tree, Kind::Tree, Part::Both, "Exchange servers", QRect(10, 76, 385, 250), kLeftHalf, Help::View},
    {Id::Details, Kind::List, Part::Both, "Details", QRect(405, 76, 385, 250), kRightHalf, Help::View},

    {Id::VerifyServerLabel, Kind::Label, Part::Operation, "Verification Server:", QRect(10, 48, 118, 22),
     kTop, Help::Own},
    {Id::VerifyServer, Kind::ReadOnlyEdit, Part::Operation, nullptr, QRect(130, 46, 220, 24), kTop, Help::Own},
    // Behind the controls it frames; they are the form's own children so
    // the anchors place them in the form's coordinates.
    {Id::OptionsFrame, Kind::Frame, Part::Operation, "Operation options", QRect(10, 336, 780, 216),
     kBottomWide, Help::View},
    {Id::BackupMode, Kind::Radio, Part::Operation, "&Create Backup", QRect(24, 358, 250, 22), kBottom, Help::Own},
    {Id::DeleteBackups, Kind::Check, Part::Operation, "&Delete backups", QRect(44, 384, 130, 22), kBottom, Help::Own},
    {Id::OlderThan, Kind::Radio, Part::Operation, "&Older than", QRect(180, 384, 95, 22), kBottom, Help::View},
    {Id::KeepDays, Kind::Combo, Part::Operation, nullptr, QRect(276, 383, 64, 24), kBottom, Help::View},
    {Id::DaysLabel, Kind::Label, Part::Operation, "days", QRect(346, 384, 44, 22), kBottom, Help::View},
    {Id::InExcessOf, Kind::Radio, Part::Operation, "&In excess of", QRect(396, 384, 104, 22), kBottom, Help::View},
    {Id::KeepCount, Kind::Combo, Part::Operation, nullptr, QRect(502, 383, 64, 24), kBottom, Help::View},
    {Id::KeepCountLabel, Kind::Label, Part::Operation, "backups", QRect(572, 384, 60, 22), kBottom, Help::View},
    {Id::VerifyAfterBackup, Kind::Check, Part::Operation, kVerifyAfterText, QRect(44, 410, 420, 22),
     kBottom, Help::Own},
    {Id::Separator, Kind::Line, Part::Operation, nullptr, QRect(24, 438, 600, 4), kBottom, Help::View},
    {Id::VerifyMode, Kind::Radio, Part::Operation, kVerifyModeText, QRect(24, 448, 300, 22), kBottom, Help::Own},
    {Id::VerifyCount, Kind::Combo, Part::Operation, nullptr, QRect(326, 447, 64, 24), kBottom, Help::Own},
    {Id::VerifyCountLabel, Kind::Label, Part::Operation, "most recent backups", QRect(396, 448, 200, 22),
     kBottom, Help::Own},
    {Id::MgmtGroupLabel, Kind::Label, Part::Operation, "Backup &management group:", QRect(24, 484, 170, 22),
     kBottom, Help::Own},
    {Id::MgmtGroup, Kind::DropList, Part::Operation, nullptr, QRect(196, 483, 130, 24), kBottom, Help::Own},
    {Id::AfterOperationLabel, Kind::Label, Part::Operation, "After the operation:", QRect(24, 518, 124, 22),
     kBottom, Help::Own},
    {Id::RunCommand, Kind::Check, Part::Operation, "R&un a command", QRect(150, 518, 200, 22), kBottom, Help::Own},
    {Id::UpdateFarlink, Kind::Check, Part::Operation, "Update Farlin&k replication", QRect(356, 518, 260, 22),
     kBottom, Help::Own},
    {Id::BackupNow, Kind::Button, Part::Operation, "&Backup Now...", QRect(640, 356, 138, 30),
     kBottomRight, Help::View},
    {Id::AdvancedOptions, Kind::Button, Part::Operation, "&Advanced Options...", QRect(640, 392, 138, 30),
     kBottomRight, Help::View},
    {Id::Schedule, Kind::Button, Part::Operation, "Sc&hedule...", QRect(640, 428, 138, 30), kBottomRight, Help::Own},
};

// Labels whose letter moves the focus to the control after them.
constexpr std::pair<int, int> kBuddies[] = {{Id::VerifyServerLabel, Id::VerifyServer},
                                            {Id::MgmtGroupLabel, Id::MgmtGroup}};

const FormRow* findRow(int id)
{
    const auto row =
        std::find_if(std::begin(kFormRows), std::end(kFormRows), [id](const FormRow& r) { return r.id == id; });
    return row == std::end(kFormRows) ? nullptr : row;
}

QWidget* createControl(const FormRow& row, QWidget* form)
{
    const QString text = row.text ? lit(row.text) : QString();
    QWidget* w = CreateFormControl(row.kind, row.id, text, row.rect, form);
    if (row.kind == Kind::Tree || row.kind == Kind::List)
        w->setAccessibleName(text);
    // Lowered behind its siblings. The frame is created before the controls inside it, but after
    // the tree and the list, and lowering it makes the stacking independent of the place of its
    // row.
    if (row.kind == Kind::Frame)
        w->lower();
    return w;
}

template <class T>
T* formControl(const QWidget* form, int id)
{
    // Null when the form has no control with this id, or when the control is of another class.
    // Callers that use the result at once rely on the row having been created.
    return qobject_cast<T*>(GetDlgItem(form, id));
}

} // namespace

// A reload in the middle of such a step would delete the tree items it
// walks or free the record it reads.
CKovarinView::BusyScope::BusyScope(CKovarinView* view, bool answersReloads) : m_view(view), m_bAnswers(answersReloads)
{
    ++m_view->m_nBusy;
}

CKovarinView::BusyScope::~BusyScope()
{
    // LoadTree opens its scope this way: the load in progress is itself the answer to a reload
    // asked for while it ran. Without this, a request that came in through the message pump would
    // start a second load straight after the first.
    if (m_bAnswers)
        m_view->m_bReloadPending = false;
    // Scopes nest, so only the last one to close runs what was put off. The zero timer lets the
    // calling handler return first; it may still use tree items or the record after its scope
    // ends.
    if (--m_view->m_nBusy == 0 && (m_view->m_bReloadPending || m_view->m_bNotConnectedPending))
        QTimer::singleShot(0, m_view, &CKovarinView::RunPendingReload);
}

// Sees the keys before any widget or shortcut does: the application's
// filter, which the form's own controls cannot be.
class CKovarinView::FormMnemonics : public QObject {
public:
    explicit FormMnemonics(CKovarinView* view) : QObject(view), m_view(view) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        // Key events also go to objects that are not widgets, such as the window behind the form.
        // The type test is what makes the cast below valid.
        if ((e->type() == QEvent::ShortcutOverride || e->type() == QEvent::KeyPress) && watched->isWidgetType())
            return m_view->HandleFormMnemonic(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(e));
        return false;
    }

private:
    CKovarinView* m_view;
};

const char* const CKovarinView::kRootText = "Microsoft Exchange Servers";
const char* const CKovarinView::kAllServersText = "All Servers";
const char* const CKovarinView::kNotConnectedText = "Not connected to an Exchange server";

// --- construction ---------------------------------------------------------

CKovarinView::CKovarinView(CServerConnection* connection, QWidget* parent)
    : CResizableFormView(parent), m_pConn(connection)
{
    // createForm comes first: createOperationControls adds to the same form, and the order of
    // creation decides the tab order. The connection is followed last, since its slot works on the
    // controls.
    createForm();
    createOperationControls();
    followConnection();
}

CKovarinView::CKovarinView(UINT templateId, CServerConnection* connection, QWidget* parent)
    : CResizableFormView(parent), m_pConn(connection), m_nTemplateId(templateId)
{
    // A form made this way starts without the operation controls. With m_bHasOperationControls
    // off, DoDataExchange and the state methods return before they touch a control pointer. The
    // template id is set in the initializer list because createForm already tests it.
    m_bDeleteBackups = false;
    m_strKeepCount.clear();
    m_strKeepDays.clear();
    m_strVerifyCount.clear();
    m_bHasOperationControls = false;
    createForm();
    followConnection();
}

void CKovarinView::followConnection()
{
    if (!m_pConn)
        return;
    // A lost server is shown at once; a new one is loaded by whoever
    // connected, once its checks are done.
    connect(m_pConn, &CServerConnection::serverChanged, this, [this] {
        // The buttons are updated even when the tree has to wait: ApplyModeControlStates turns
        // Backup Now and Schedule off at once, while ShowNotConnected may put itself off until the
        // current step is over.
        ApplyModeControlStates();
        ShowNotConnected();
    });
}

void CKovarinView::InsertKnownServers()
{
    HTREEITEM all = m_treeGroups->InsertItem(lit(kAllServersText), kImageAllServers, kImageAllServers, m_hRoot);
    m_treeGroups->SetItemData(all, 0);
    for (size_t i = 0; i < m_pConn->m_lstExchangeServers.size(); ++i) {
        const QString& name = m_pConn->m_lstExchangeServers[i].name;
        HTREEITEM known = m_treeGroups->InsertItem(name, kImageKnownServer, kImageKnownServer, all);
        // The number is the place in the list plus one, because 0 marks rows that stand for
        // nothing. KnownServerIndex uses it only to tell the kind of row and finds the server by
        // the stored name, so a list that has changed since does not lead to the wrong server.
        m_treeGroups->SetItemData(known, DWORD(i + 1));
        known->setData(0, kServerNameRole, name);
    }
}

void CKovarinView::ShowNotConnected()
{
    // serverChanged is sent for a new server as well as for a lost one, hence the test for a
    // connection. Before the first update there is no root item to put the rows under.
    if (!m_hRoot || !m_pConn || m_pConn->IsConnected() || !m_bInitialUpdateDone)
        return;
    // Never under a load or a connection that is walking the tree.
    if (m_nBusy) {
        m_bNotConnectedPending = true;
        return;
    }
    m_bNotConnectedPending = false;
    // The next activation or refresh will load the tree again. Until then the known servers stay
    // in it, so the user can connect to one from here.
    m_bTreeLoaded = false;
    ReleaseRecord();
    DeleteAllTreeItems();
    m_listDetails->DeleteAllItems();
    InsertKnownServers();
    HTREEITEM none = m_treeGroups->InsertItem(lit(kNotConnectedText), kImageRoot, kImageRoot, m_hRoot);
    m_treeGroups->SetItemData(none, 0);
    m_treeGroups->Expand(m_hRoot);
}

CKovarinView::~CKovarinView()
{
    // The tree outlives this part of the view; nothing it emits while it
    // goes may reach it.
    QObject::disconnect(m_treeGroups, nullptr, this, nullptr);
    // The filter is a child of the view and would otherwise go only in the base class destructor,
    // when the members of this class no longer exist. Until it is gone, a key press anywhere in
    // the application calls into the view.
    delete m_pMnemonics;
    // The dialog keeps its own copies and its worker lives on its thread.
    delete m_pStatusDlg.data();
    FreeExchangeInfo(m_pExchangeInfo);
    FreeDiskList(m_pDiskList);
}

void CKovarinView::createForm()
{
    QWidget* form = Form();
    SetFormSize(kFormSize);
    // Operation rows are left out here even on the backup form; createOperationControls adds them.
    // The top label is made for template 101 only, so m_lblTop is null on a form with another
    // template.
    for (const FormRow& row : kFormRows)
        if (row.part == Part::Both || (row.part == Part::BackupForm && m_nTemplateId == kBackupTemplate))
            createControl(row, form);
    m_lblTop = formControl<QLabel>(form, Id::TopLabel);
    m_treeGroups = formControl<CStateTreeCtrl>(form, Id::Tree);
    m_listDetails = formControl<CStateListCtrl>(form, Id::Details);

    connect(m_treeGroups, &CStateTreeCtrl::nmClick, this, &CKovarinView::OnTreeClick);
    connect(m_treeGroups, &QTreeWidget::itemSelectionChanged, this, &CKovarinView::OnTreeSelChanged);
    // Space checks the selected item; only while the tree has the focus,
    // or it would never reach the form's own check boxes.
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), m_treeGroups, nullptr, nullptr, Qt::WidgetShortcut);
    connect(space, &QShortcut::activated, this, &CKovarinView::OnToggleSelection);
    m_pMnemonics = new FormMnemonics(this);
}

// Answers Alt with a letter for the controls of this form. It looks for the controls that have the
// letter at the moment of the press, so changed texts and disabled controls need no upkeep. The
// result is what the event filter returns: true stops the event, false lets it go on to its
// widget.
bool CKovarinView::HandleFormMnemonic(QWidget* focus, QKeyEvent* e)
{
    // Qt offers an unhandled key to the parents of the focus widget in turn, and the filter sees
    // each of those deliveries. Taking only the one to the focus widget itself keeps one press
    // from acting twice. A held key does not repeat the click.
    if (e->modifiers() != Qt::AltModifier || e->isAutoRepeat() || focus != QApplication::focusWidget())
        return false;
    QWidget* form = Form();
    // The filter hears the whole application. Keys pressed in a dialog, the menu bar or another
    // view are left to them.
    if (!form || !(focus == form || form->isAncestorOf(focus)))
        return false;
    const QKeySequence pressed(Qt::ALT | Qt::Key(e->key()));

    // The enabled, visible controls with that letter, and the buddies of
    // labels with it.
    QList<QWidget*> targets;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->isVisible())
            continue;
        QWidget* target = nullptr;
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            target = b;
            text = b->text();
        } else if (auto* l = qobject_cast<QLabel*>(w); l && l->buddy()) {
            target = l->buddy();
            text = l->text();
        }
        // A disabled or hidden control does not count, nor does a label whose buddy is disabled.
        // In verify mode Alt+V matches both the verify radio and the Verify Now button, so it only
        // moves the focus; in backup mode the button reads Backup Now and Alt+V clicks the radio
        // alone.
        if (target && target->isEnabled() && target->isVisible() && QKeySequence::mnemonic(text) == pressed
            && !targets.contains(target))
            targets << target;
    }
    if (targets.isEmpty())
        return false;
    // Claimed at the override, acted on at the press, which never reaches
    // the focus widget (an edit would take the letter as text).
    e->accept();
    if (e->type() == QEvent::ShortcutOverride)
        return true;

    if (targets.size() > 1) {
        // The same letter twice: each press moves to the next one, and
        // nothing is pressed.
        QWidget* next = nullptr;
        // The focus chain is a ring, so the walk ends when it is back at the starting widget. The
        // first target in the list is taken when no other target was met on the way.
        for (QWidget* w = focus->nextInFocusChain(); w && w != focus && !next; w = w->nextInFocusChain())
            if (targets.contains(w))
                next = w;
        (next ? next : targets.front())->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    QWidget* target = targets.front();
    target->setFocus(Qt::ShortcutFocusReason);
    // click() acts as the user's own click: it toggles a check box or selects a radio and sends
    // clicked, so the handlers connected in createOperationControls run. A buddy that is not a
    // button only gets the focus.
    if (auto* b = qobject_cast<QAbstractButton*>(target))
        b->click();
    return true;
}

void CKovarinView::createOperationControls()
{
    QWidget* form = Form();
    for (const FormRow& row : kFormRows)
        if (row.part == Part::Operation)
            createControl(row, form);
    // Buddies are set after the loop because a label is created before the control it leads to.
    // HandleFormMnemonic passes over labels without a buddy.
    for (const auto& [label, buddy] : kBuddies)
        formControl<QLabel>(form, label)->setBuddy(Control(buddy));

    m_editVerifyServer = formControl<QLineEdit>(form, Id::VerifyServer);
    m_radBackup = formControl<QRadioButton>(form, Id::BackupMode);
    m_chkDelete = formControl<QCheckBox>(form, Id::DeleteBackups);
    m_btnOlderThan = formControl<QRadioButton>(form, Id::OlderThan);
    m_comboKeepDays = formControl<QComboBox>(form, Id::KeepDays);
    m_btnInExcessOf = formControl<QRadioButton>(form, Id::InExcessOf);
    m_comboKeepCount = formControl<QComboBox>(form, Id::KeepCount);
    m_chkVerify = formControl<QCheckBox>(form, Id::VerifyAfterBackup);
    m_radVerify = formControl<QRadioButton>(form, Id::VerifyMode);
    m_comboVerifyCount = formControl<QComboBox>(form, Id::VerifyCount);
    m_comboMgmtGroup = formControl<QComboBox>(form, Id::MgmtGroup);
    m_chkRunCommand = formControl<QCheckBox>(form, Id::RunCommand);
    m_chkFarlink = formControl<QCheckBox>(form, Id::UpdateFarlink);
    m_btnBackupNow = formControl<QPushButton>(form, Id::BackupNow);
    m_btnAdvanced = formControl<QPushButton>(form, Id::AdvancedOptions);
    m_btnSchedule = formControl<QPushButton>(form, Id::Schedule);
    m_btnBackupNow->setDefault(true);

    // All four radios are children of the form, and Qt treats radios with one parent as a single
    // choice. The two groups separate them; without these, choosing a delete rule would clear the
    // backup or verify mode.
    auto* modes = new QButtonGroup(this);
    modes->addButton(m_radBackup, 0);
    modes->addButton(m_radVerify, 1);
    auto* rules = new QButtonGroup(this);
    rules->addButton(m_btnOlderThan, 0);
    rules->addButton(m_btnInExcessOf, 1);

    // clicked is sent for the user's action and not for setChecked. UpdateData(0) can therefore
    // set these controls without running the handlers again.
    connect(m_btnBackupNow, &QPushButton::clicked, this, &CKovarinView::OnBackupNow);
    connect(m_btnAdvanced, &QPushButton::clicked, this, &CKovarinView::OnAdvancedOptions);
    connect(m_btnSchedule, &QPushButton::clicked, this, &CKovarinView::OnSchedule);
    connect(m_radBackup, &QRadioButton::clicked, this, &CKovarinView::OnBackupMode);
    connect(m_radVerify, &QRadioButton::clicked, this, &CKovarinView::OnVerifyMode);
    connect(m_chkDelete, &QCheckBox::clicked, this, &CKovarinView::OnDeleteClicked);
    connect(m_btnOlderThan, &QRadioButton::clicked, this, &CKovarinView::OnRuleDays);
    connect(m_btnInExcessOf, &QRadioButton::clicked, this, &CKovarinView::OnRuleCount);

    // Must follow the creation of the buttons, since a button takes its window shortcut from its
    // text. A text set later brings the shortcut back, which is why DropWindowMnemonic is called
    // again after such a change.
    for (QAbstractButton* b : form->findChildren<QAbstractButton*>())
        DropWindowMnemonic(b);
}

void CKovarinView::DropWindowMnemonic(QAbstractButton* button)
{
    // A button's own letter is a shortcut of the whole window, where it
    // would tie with the menu bar's; the form answers for it instead.
    if (!button->shortcut().isEmpty() && button->shortcut() == QKeySequence::mnemonic(button->text()))
        button->setShortcut(QKeySequence());
}

// The one list of what UpdateData moves: TRUE_ reads the controls into the members, 0 writes the
// members to the controls. The management group is not in it; CurrentChoices reads that combo
// directly.
void CKovarinView::DoDataExchange(CDataExchange* pDX)
{
    // The tree and the list are members already.
    if (!m_bHasOperationControls)
        return;
    DDX_Check(pDX, m_chkDelete, m_bDeleteBackups);
    DDX_Check(pDX, m_chkVerify, m_bVerifyAfterBackup);
    DDX_Check(pDX, m_chkRunCommand, m_bRunCommand);
    DDX_Check(pDX, m_chkFarlink, m_bUpdateFarlink);
    // The position in the list is the value: m_nOperation is 0 for a backup and 1 for a
    // verification.
    DDX_Radio(pDX, {m_radBackup, m_radVerify}, m_nOperation);
    DDX_Radio(pDX, {m_btnOlderThan, m_btnInExcessOf}, m_nDeleteRule);
    DDX_CBString(pDX, m_comboKeepCount, m_strKeepCount);
    DDX_CBString(pDX, m_comboKeepDays, m_strKeepDays);
    DDX_CBString(pDX, m_comboVerifyCount, m_strVerifyCount);
    DDX_Text(pDX, m_editVerifyServer, m_strVerifyServer);
}

void CKovarinView::OnInitialUpdate()
{
    if (m_bInitialUpdateDone)
        return;
    // The anchors are registered before the base class does its first update and applied after it.
    // On a small screen neither step is done, and the controls keep their designed places.
    if (!m_bSmallScreen)
        SetupAnchors();
    CResizableFormView::OnInitialUpdate();
    if (!m_bSmallScreen)
        ApplyAnchors();

    m_listDetails->SetExtendedStyle(m_listDetails->GetExtendedStyle() | LVS_EX_FULLROWSELECT);
    const int width = m_listDetails->width();
    m_listDetails->InsertColumn(0, QStringLiteral("Item"), width / 2 - 10);
    m_listDetails->InsertColumn(1, QStringLiteral("Detail"), width / 2);
    m_listDetails->header()->setStretchLastSection(true);

    m_imlItems.Create(KvrBitmap::TreeItems, this);
    m_imlStates.Create(KvrBitmap::StateImages, this);
    m_treeGroups->SetImageList(&m_imlItems, TVSIL_NORMAL);
    // The details list is a plain report; only the tree has check boxes.
    m_treeGroups->SetImageList(&m_imlStates, TVSIL_STATE);

    m_hRoot = m_treeGroups->InsertItem(lit(kRootText), kImageRoot, kImageRoot);
    m_treeGroups->SetItemData(m_hRoot, 0);
    // State image 0 means no check box: the root cannot be checked.
    m_treeGroups->SetItemStateImage(m_hRoot, 0);
    m_treeGroups->SetItemBold(m_hRoot, true);

    InitControls();
}

void CKovarinView::SetupAnchors()
{
    // A form without some of the rows' controls skips them.
    for (const FormRow& row : kFormRows)
        if (row.anchors.topLeft != ANCHOR_NONE)
            AddControl(UINT(row.id), row.anchors.topLeft, row.anchors.bottomRight);
}

// --- operation controls ---------------------------------------------------

void CKovarinView::InitControls()
{
    for (QComboBox* c : {m_comboKeepCount, m_comboKeepDays, m_comboVerifyCount}) {
        c->clear();
        // The item at index n - 1 is the number n, from 1 to 254; LoadStoredSettings selects by
        // that rule.
        for (int n = 1; n <= 254; ++n)
            c->addItem(QString::asprintf("%d", n));
    }
    // Three digits are enough for 254. The combo for days has no such limit, as an age may be
    // typed with decimals.
    m_comboKeepCount->lineEdit()->setMaxLength(3);
    m_comboVerifyCount->lineEdit()->setMaxLength(3);
    FillMgmtGroupCombo(false);
    LoadStoredSettings();
    ApplyDeleteRuleStates();
    m_comboMgmtGroup->setCurrentIndex(0);
    m_comboVerifyCount->setEnabled(false);
    UpdateData(0);
}

void CKovarinView::LoadStoredSettings()
{
    // The strings are set along with the combo indexes because a later UpdateData(0) writes the
    // strings to the combos. With the index alone, that call would bring the old text back. The
    // age is kept as text, so decimals are not lost.
    const KvrStoredBackupSettings stored = LoadStoredBackupSettings();
    m_nDeleteRule = stored.deleteRule;
    m_comboKeepCount->setCurrentIndex(stored.keepCount - 1);
    m_strKeepCount = QString::asprintf("%ld", long(stored.keepCount));
    m_strKeepDays = stored.keepDays;
    m_comboVerifyCount->setCurrentIndex(stored.verifyCount - 1);
    m_strVerifyCount = QString::asprintf("%ld", long(stored.verifyCount));
}

void CKovarinView::FillMgmtGroupCombo(bool verifyMode)
{
    m_comboMgmtGroup->clear();
    m_comboMgmtGroup->addItem(QStringLiteral("Standard"), int(KVR_MGMT_STANDARD));
    m_comboMgmtGroup->addItem(QStringLiteral("Daily"), int(KVR_MGMT_DAILY));
    m_comboMgmtGroup->addItem(QStringLiteral("Weekly"), int(KVR_MGMT_WEEKLY));
    // All is offered for a verification only. Refilling the list puts the choice back to Standard,
    // so a management group chosen before a change of mode has to be chosen again.
    if (verifyMode)
        m_comboMgmtGroup->addItem(QStringLiteral("All"), int(KVR_MGMT_ALL));
    m_comboMgmtGroup->setCurrentIndex(0);
}

void CKovarinView::ApplyDeleteRuleStates()
{
    if (!m_bHasOperationControls)
        return;
    // The rule controls need both a backup and the delete box, and only the combo of the chosen
    // rule can be edited. The method reads members, not controls, so a caller that answers a click
    // runs UpdateData(TRUE_) first.
    const bool on = m_bDeleteBackups && m_nOperation == 0;
    m_btnOlderThan->setEnabled(on);
    m_btnInExcessOf->setEnabled(on);
    m_comboKeepDays->setEnabled(on && m_nDeleteRule == KVR_RETAIN_BY_AGE);
    m_comboKeepCount->setEnabled(on && m_nDeleteRule == KVR_RETAIN_BY_COUNT);
}

// Puts the controls in the state that m_nOperation, the skip-logs option and the connection call
// for. It runs after a change of mode, when the server changes and before a first load. It also
// refills the management group list, so the selection there does not survive a call.
void CKovarinView::ApplyModeControlStates()
{
    if (!m_bHasOperationControls)
        return;
    const bool verify = m_nOperation == 1;
    m_comboVerifyCount->setEnabled(verify);
    ApplyDeleteRuleStates();
    m_chkDelete->setEnabled(!verify);
    // Skipping truncated logs needs the verification of the new backup.
    if (m_bSkipTruncatedLogs) {
        // The member and the box are set together. If only the box were set, the next
        // UpdateData(0) would clear it again.
        m_bVerifyAfterBackup = true;
        m_chkVerify->setChecked(true);
    }
    m_chkVerify->setEnabled(!verify && !m_bSkipTruncatedLogs);
    m_btnAdvanced->setEnabled(!verify);
    m_btnBackupNow->setText(verify ? QStringLiteral("&Verify Now...") : QStringLiteral("&Backup Now..."));
    m_btnBackupNow->setEnabled(m_pConn && m_pConn->IsConnected());
    m_btnSchedule->setEnabled(m_btnBackupNow->isEnabled());
    // setText gives the button a new window shortcut from the ampersand in its text, so it has to
    // be taken away again here.
    DropWindowMnemonic(m_btnBackupNow);
    FillMgmtGroupCombo(verify);
}

void CKovarinView::OnBackupMode()
{
    // Reads the form before the mode changes, so typed numbers and ticked boxes are in the
    // members. OnVerifyMode and the two rule handlers work in the same order.
    UpdateData(TRUE_);
    m_nOperation = 0;
    ApplyModeControlStates();
}

void CKovarinView::OnVerifyMode()
{
    UpdateData(TRUE_);
    m_nOperation = 1;
    ApplyModeControlStates();
}

void CKovarinView::OnDeleteClicked()
{
    UpdateData(TRUE_);
    ApplyDeleteRuleStates();
    // Retaining the up-to-the-minute restore follows the delete box: ticking it turns the option
    // on and clearing it turns it off, whatever the Advanced Options page had set before.
    // UpdateData(TRUE_) above has already put the new state of the box in m_bDeleteBackups.
    m_bRetainUpToMinute = m_bDeleteBackups;
    UpdateData(0);
}

void CKovarinView::OnRuleDays()
{
    UpdateData(TRUE_);
    m_nDeleteRule = KVR_RETAIN_BY_AGE;
    ApplyDeleteRuleStates();
}

void CKovarinView::OnRuleCount()
{
    UpdateData(TRUE_);
    m_nDeleteRule = KVR_RETAIN_BY_COUNT;
    ApplyDeleteRuleStates();
}

void CKovarinView::OnAdvancedOptions()
{
    // What is typed in the form stays when the form is loaded again below.
    if (!UpdateData(TRUE_))
        return;
    CPropertySheet sheet(QStringLiteral("Advanced Options"), this);
    CAdvOptions page(m_pConn && m_pConn->VssMode());
    // The page asks the question the other way round from the member, so the value is inverted
    // here and again when it is read back.
    page.m_bBackupTruncatedLogs = !m_bSkipTruncatedLogs;
    page.m_bRetainUpToMinute = m_bRetainUpToMinute;
    page.m_bWarnRetainOff = m_bWarnRetainOff;
    page.m_bDeleting = m_bDeleteBackups;
    sheet.AddPage(&page);
    if (sheet.DoModal() == IDOK) {
        m_bSkipTruncatedLogs = !page.m_bBackupTruncatedLogs;
        m_bRetainUpToMinute = page.m_bRetainUpToMinute;
        m_bWarnRetainOff = page.m_bWarnRetainOff;
    }
    // Runs after Cancel too, where it only repeats the present state. The box itself is ticked by
    // UpdateData(0) below, from the member.
    if (m_bSkipTruncatedLogs) {
        m_bVerifyAfterBackup = true;
        m_chkVerify->setEnabled(false);
    } else {
        m_chkVerify->setEnabled(m_nOperation == 0);
    }
    UpdateData(0);
}

// Builds the parameters of a job from the same choices and questions as Backup Now, then hands
// them to the schedule page. The checks that need no answer from the user come first: the record,
// the disks and the program. A refusal or a No at any point returns before the sheet opens, so no
// job is made.
void CKovarinView::OnSchedule()
{
    if (!m_pConn)
        return;
    // Its boxes and sheets hold the record and the selection.
    BusyScope busy(this);
    if (!m_pExchangeInfo) {
        KvrMessageBox(lit(kNoRecordText));
        return;
    }
    if (CheckVldDisks())
        return;
    QString folder, program, workingDir;
    const bool folderRead = GetSetClientString(folder, 0, QStringLiteral("SchedExePath"));
    if (const QString refusal = FindJobProgram(folder, folderRead, &program, &workingDir); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return;
    }
    // From here the members hold what the form shows. CurrentChoices reads them, so the read has
    // to come first.
    if (!UpdateData(TRUE_))
        return;
    const KvrBackupChoices choices = CurrentChoices();
    KvrJobLineInputs line;
    line.choices = choices;
    if (const QString refusal = ValidateBackupChoices(choices, &line.numbers, JobLineText::kNoRetentionType);
        !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return;
    }
    std::vector<DWORD> selected;
    BOOL any = 0;
    if (!GetSelectedGroups(selected, any))
        return;
    m_pSelected = selected;
    if (!any) {
        KvrMessageBox(lit(BackupRequestText::kNothingSelected));
        return;
    }
    if (const QString question = BackupConfirmationQuestion(choices, line.numbers);
        !question.isEmpty() && KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return;
    if (!WarnPartialFarlink(m_pSelected))
        return;
    // Declared outside the if because line.runCommand only points at it, and BuildJobParameters
    // reads it further down. A null pointer there means no command after the operation.
    KvrJobRunCommand command;
    if (m_bRunCommand) {
        if (!AskRunCommand(command.computer, command.program, command.arguments))
            return;
        line.runCommand = &command;
    }
    line.environment = CurrentEnvironment();
    line.groups = SelectedGroupNames(*m_pExchangeInfo, m_pSelected);
    QString parameters;
    if (const QString refusal = BuildJobParameters(line, &parameters); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return;
    }

    CPropertySheet sheet(QStringLiteral("Schedule Jobs"), this);
    sheet.setFlags(PSH_NOAPPLYNOW);
    CSchedPage1 page(m_pConn);
    page.SetJobData(program, parameters, workingDir, choices.managementGroup);
    sheet.AddPage(&page);
    sheet.DoModal();
    // The values the job was made with are the ones the form starts with next time.
    if (page.JobKept())
        WriteBackChoices(choices, line.numbers);
}

// --- activation and loading -----------------------------------------------

void CKovarinView::OnActivateView(BOOL activate)
{
    if (!activate || !m_bInitialUpdateDone)
        return;
    if (!m_bTreeLoaded) {
        // Done once only. The moves below are relative to the present positions, so a second pass
        // would shift the controls again; m_bExchange55Applied guards against that when a first
        // load fails and the view is activated anew.
        if (m_pConn && m_pConn->Exchange55() && m_bHasOperationControls && !m_bExchange55Applied) {
            m_bExchange55Applied = true;
            m_lblTop->setText(lit(kTopText55));
            m_chkVerify->setText(lit(kVerifyAfterText55));
            m_radVerify->setText(lit(kVerifyModeText55));
            DropWindowMnemonic(m_chkVerify);
            DropWindowMnemonic(m_radVerify);
            // The shorter radio text leaves room: the count follows it.
            const int narrow = m_radVerify->width() / 2 - 15;
            const int shift = m_comboVerifyCount->width() * 3 / 2;
            AdjustControl(Id::VerifyMode, 0, 0, -narrow);
            if (m_comboVerifyCount->x() - shift >= 0) {
                AdjustControl(Id::VerifyCount, -shift, 0, 0);
                AdjustControl(Id::VerifyCountLabel, -shift, 0, 0);
            }
        }
        if (m_pConn)
            m_strVerifyServer = m_pConn->Verification().m_strVerificationServer;
        UpdateData(0);
        ApplyModeControlStates();
        if (LoadTree())
            m_bTreeLoaded = true;
    } else {
        // Reads the form first, so that writing the members back changes the verification server
        // and leaves the other fields as the user typed them.
        UpdateData(TRUE_);
        if (m_pConn)
            m_strVerifyServer = m_pConn->Verification().m_strVerificationServer;
        UpdateData(0);
    }
}

void CKovarinView::SetVerificationServer(const QString& computer)
{
    UpdateData(TRUE_);
    m_strVerifyServer = computer;
    UpdateData(0);
}

void CKovarinView::DeleteAllTreeItems()
{
    if (!m_hRoot)
        return;
    for (HTREEITEM item = m_treeGroups->GetNextItemInOrder(m_hRoot); item;
         item = m_treeGroups->GetNextItemInOrder(m_hRoot)) {
        if (!m_treeGroups->DeleteItem(item)) {
            KvrMessageBox(QStringLiteral("Failed to delete the tree item!"));
            break;
        }
    }
}

// Frees the record, the disk list and the backup sets together, since the sets were grouped from
// this record. Tree rows of the storage groups refer to the record by index, so they should be
// gone or about to be deleted in the same step.
void CKovarinView::ReleaseRecord()
{
    FreeExchangeInfo(m_pExchangeInfo);
    FreeDiskList(m_pDiskList);
    m_lstBackupSets.clear();
    m_nBackupSets = 0;
}

void CKovarinView::RunPendingReload()
{
    if (m_nBusy)
        return;
    // The lost connection is shown before a reload is looked at. Both flags can be set, and
    // Refresh then loads on top of a tree that is already emptied.
    if (m_bNotConnectedPending)
        ShowNotConnected();
    if (!m_bReloadPending)
        return;
    m_bReloadPending = false;
    Refresh();
}

// Empties the tree, fetches a new record from the server and fills in the server's rows. TRUE_
// means the tree shows that record. On 0 the callers leave m_bTreeLoaded as it was, and the load
// was either put off because of a busy step or failed with a message.
BOOL CKovarinView::LoadTree()
{
    if (!m_hRoot || !m_pConn)
        return 0;
    if (m_nBusy) {
        m_bReloadPending = true;
        return 0;
    }
    // Its boxes, and the pump, let posted reloads through.
    BusyScope busy(this, true);
    // Messages already waiting are handled here, inside the scope, so a reload among them is
    // absorbed by this load and does not touch the tree while it is rebuilt.
    PumpMessages();
    CWaitCursor wait;
    DeleteAllTreeItems();
    m_listDetails->DeleteAllItems();

    // The known servers go in before the server is asked, so after a failure the user still has
    // rows to connect to another one.
    InsertKnownServers();

    if (!m_pConn->CheckClusterGroup()) {
        // Its rows are gone: a record kept now would answer for a tree
        // nobody sees.
        ReleaseRecord();
        KvrMessageBox(QStringLiteral("Kovarin server is not initialized!"));
        return 0;
    }
    ReleaseRecord();
    const HRESULT hr =
        m_pConn->Server()->GetExchangeInfo(m_pConn->ServerName().left(260), &m_pExchangeInfo, 0, &m_pDiskList, 0);
    // A call that succeeds without giving a record is a failure as well; there is no error code
    // then, so E_FAIL is reported. ReleaseRecord also frees a disk list that came back alone.
    if (FAILED(hr) || !m_pExchangeInfo) {
        ReleaseRecord();
        m_pConn->ShowServerError(QStringLiteral("Failed to get Exchange information."), FAILED(hr) ? hr : E_FAIL);
        return 0;
    }
    // Must come before Groups() is called, which takes the record and these sets as they are at
    // that moment.
    GroupBackupSets(m_pExchangeInfo, m_nBackupSets, m_lstBackupSets);

    HTREEITEM server = Groups().InsertServer(m_hRoot, m_pConn->ServerName());
    const bool farlink = FarlinkPresent(*m_pExchangeInfo);

    if (m_bHasOperationControls) {
        m_chkFarlink->setEnabled(farlink);
        if (!farlink) {
            // The form is read first so that only the replication box changes when the members are
            // written back. The option is cleared as well as disabled: a ticked but disabled box
            // would still reach the request.
            UpdateData(TRUE_);
            m_bUpdateFarlink = false;
            UpdateData(0);
        }
    }
    m_treeGroups->Expand(m_hRoot);
    m_treeGroups->Expand(server);
    return TRUE_;
}

void CKovarinView::Refresh() { OnRefresh(); }

void CKovarinView::OnRefresh()
{
    if (!m_bInitialUpdateDone)
        return;
    if (m_nBusy) {
        m_bReloadPending = true;
        return;
    }
    // A tree shown as not connected counts as loaded again once it is.
    if (LoadTree())
        m_bTreeLoaded = true;
    if (!m_bHasOperationControls)
        return;
    LoadStoredSettings();
    UpdateData(0);
    // The stored rule may differ from the one shown: keep its combos in step.
    ApplyDeleteRuleStates();
}

// --- checking -------------------------------------------------------------

CExchangeGroupTree CKovarinView::Groups() const
{
    // A new object for each use, holding the record and the sets of the moment. Do not keep one
    // across LoadTree or ReleaseRecord: it would go on using what those have replaced or freed.
    return CExchangeGroupTree(m_treeGroups, m_pExchangeInfo, m_lstBackupSets, m_pConn && m_pConn->Exchange55());
}

// The volume-set question holds the set's rows.
void CKovarinView::SetItemCheck(BOOL check, HTREEITEM item, DWORD itemData, BOOL propagate)
{
    // Checking a row can ask the user a question, and posted messages run while its box is open.
    // The scope holds back a reload that would delete the row in hand. The selection and click
    // handlers below need it for the same reason.
    BusyScope busy(this);
    Groups().SetItemCheck(check != 0, item, itemData, propagate != 0);
}

void CKovarinView::ApplyVolumeSetRule(BOOL check, HTREEITEM item, DWORD itemData)
{
    BusyScope busy(this);
    Groups().ApplyVolumeSetRule(check != 0, item, itemData);
}

void CKovarinView::OnSelect()
{
    BusyScope busy(this);
    Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Check);
}

void CKovarinView::OnDeselect()
{
    BusyScope busy(this);
    Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Uncheck);
}

void CKovarinView::OnToggleSelection()
{
    BusyScope busy(this);
    Groups().Toggle(m_treeGroups->GetSelectedItem(), KvrToggle::Either);
}

void CKovarinView::OnTreeClick(QPoint viewportPos)
{
    BusyScope busy(this);
    Groups().Click(viewportPos);
}

void CKovarinView::OnTreeSelChanged()
{
    UpdateData(TRUE_);
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    ShowItemDetails(item ? m_treeGroups->GetItemData(item) : 0);
}

// --- details --------------------------------------------------------------

int CKovarinView::KnownServerIndex(HTREEITEM item) const
{
    if (!item || !m_pConn)
        return -1;
    const DWORD d = m_treeGroups->GetItemData(item);
    // Rows of the connected server's storage carry a marker in their data, and 0 is used for the
    // root, the list heading and the row for no connection. What is left are the known servers.
    if (KvrItemData::HasMarker(d) || d == 0)
        return -1;
    const QString name = item->data(0, kServerNameRole).toString();
    if (name.isEmpty())
        return -1;
    const auto& list = m_pConn->m_lstExchangeServers;
    for (size_t i = 0; i < list.size(); ++i)
        if (list[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

void CKovarinView::ShowItemDetails(DWORD itemData)
{
    m_listDetails->DeleteAllItems();
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    if (!item)
        return;
    AddDetailRow(*m_listDetails, QStringLiteral("Name"), m_treeGroups->GetItemText(item));
    // A marked row gets its details from the record. Other rows show their name, and a known
    // server its version as well.
    if (KvrItemData::HasMarker(itemData)) {
        Groups().AppendDetailRows(*m_listDetails, itemData, false);
        return;
    }
    if (const int known = KnownServerIndex(item); known >= 0)
        AddDetailRow(*m_listDetails, QStringLiteral("Version"),
                     m_pConn->m_lstExchangeServers[size_t(known)].serialNumber);
}

// --- context menu and help ------------------------------------------------

void CKovarinView::contextMenuEvent(QContextMenuEvent* e)
{
    // A request from the keyboard has no useful pointer position, so (-1, -1) is passed in its
    // place.
    ShowContextMenu(e->reason() == QContextMenuEvent::Keyboard ? QPoint(-1, -1) : e->globalPos());
    e->accept();
}

void CKovarinView::ShowContextMenu(QPoint globalPos)
{
    if (!Groups().ContextMenuPoint(globalPos))
        return;

    QMenu menu(this);
    AddMenuEntries(menu, {{KovarinViewCmd::Select, "&Select\tSpace"},
                          {KovarinViewCmd::Deselect, "&Deslect\tSpace"},
                          {0, nullptr},
                          {KovarinViewCmd::Connect, "&Connecting to..."},
                          {KovarinViewCmd::Properties, "&Properties..."},
                          {0, nullptr},
                          {KovarinViewCmd::Refresh, "Refresh"}});
    ShowPopupMenu(&menu, globalPos);
}

void CKovarinView::AddMenuEntries(QMenu& menu, std::initializer_list<MenuEntry> entries)
{
    for (const MenuEntry& entry : entries) {
        if (!entry.text) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromLatin1(entry.text));
        CCmdUI ui;
        ui.id = entry.id;
        // Whether an entry can be used is worked out once, as the menu is built, by the same table
        // that later runs the command.
        OnUpdateCmdUI(ui);
        action->setEnabled(ui.enabled);
        // The id is copied because the lambda runs after the loop, when the reference to the entry
        // is no longer valid.
        const UINT id = entry.id;
        connect(action, &QAction::triggered, this, [this, id] { OnCmdMsg(id); });
    }
}

bool CKovarinView::event(QEvent* e)
{
    if (e->type() == QEvent::QueryWhatsThis) {
        // Accepting the query tells Qt that there is help at this place; the WhatsThis event that
        // opens it comes separately.
        e->accept();
        return true;
    }
    if (e->type() == QEvent::WhatsThis) {
        const auto* help = static_cast<QHelpEvent*>(e);
        const DWORD id = OnHelpHitTest(mapFromGlobal(help->globalPos()));
        if (id)
            WinHelp(id);
        e->accept();
        return true;
    }
    return CResizableFormView::event(e);
}

DWORD CKovarinView::OnHelpHitTest(QPoint viewPos)
{
    if (!rect().contains(viewPos))
        return 0;
    QWidget* w = childAt(viewPos);
    // childAt can give an inner part of a control, such as the edit field of a combo, that has no
    // id of its own. The walk goes up to the first widget with one. A control with its own topic
    // answers 0x60000 plus its id; the others, and the empty area, answer with the view's topic.
    for (; w && w != this; w = w->parentWidget()) {
        const int id = GetDlgCtrlID(w);
        if (id == 0)
            continue;
        const FormRow* row = findRow(id);
        return row && row->help == Help::Own ? kControlHelpBase + DWORD(id) : kViewHelpId;
    }
    return kViewHelpId;
}

// --- commands -------------------------------------------------------------

bool CKovarinView::OnCmdMsg(UINT id)
{
    for (const ViewCommand& c : Commands()) {
        if (c.id != id)
            continue;
        if (c.run)
            c.run();
        return true;
    }
    return false;
}

bool CKovarinView::OnUpdateCmdUI(CCmdUI& ui)
{
    for (const ViewCommand& c : Commands()) {
        if (c.id == ui.id) {
            ui.Enable(c.enabled());
            return true;
        }
    }
    return false;
}

bool CKovarinView::IsServerConnected() const { return m_pConn && m_pConn->IsConnected(); }

// One table for running and for enabling, so a menu entry and its command cannot drift apart. It
// is built anew for each question, and the tests read the selection when they are called, not when
// the table is made.
std::vector<CKovarinView::ViewCommand> CKovarinView::Commands()
{
    namespace Cmd = KovarinViewCmd;
    const auto always = [] { return true; };
    // Select and deselect: a storage item in the other check state.
    const auto selectableIn = [this](int state) {
        return [this, state] { return Groups().CanToggle(m_treeGroups->GetSelectedItem(), state); };
    };
    return {
        {Cmd::Properties, [this] { OnProperties(); },
         [this] {
             HTREEITEM item = m_treeGroups->GetSelectedItem();
             return item && KvrItemData::HasMarker(m_treeGroups->GetItemData(item));
         }},
        {Cmd::Connect, [this] { OnConnect(); }, [this] { return KnownServerIndex(m_treeGroups->GetSelectedItem()) >= 0; }},
        {Cmd::Refresh, [this] { OnRefresh(); }, always},
        {Cmd::Select, [this] { OnSelect(); }, selectableIn(KvrTreeState::Unchecked)},
        {Cmd::Deselect, [this] { OnDeselect(); }, selectableIn(KvrTreeState::Checked)},
        {Cmd::Toggle, [this] { OnToggleSelection(); }, always},
        {Cmd::DeleteBackupSets, [this] { OnDeleteBackupSets(); }, [this] { return IsServerConnected(); }},
    };
}

void CKovarinView::OnProperties()
{
    if (!m_pExchangeInfo) {
        KvrMessageBox(lit(kNoRecordText));
        return;
    }
    HTREEITEM item = m_treeGroups->GetSelectedItem();
    const DWORD d = item ? m_treeGroups->GetItemData(item) : 0;
    if (!KvrItemData::HasMarker(d))
        return;
    // The order of the tests matters: a marked row that is neither a server nor a group is taken
    // to be a database.
    const StorageItem kind = KvrItemData::IsServerNode(d) ? StorageItem::Server
                             : KvrItemData::IsGroupRow(d) ? StorageItem::Group
                                                          : StorageItem::Database;
    CStoragePropertySheet sheet(this, m_pConn, m_pExchangeInfo, kind, KvrItemData::GroupIndex(d),
                                KvrItemData::DatabaseIndex(d), m_treeGroups->GetItemText(item));
    sheet.DoModal();
}

void CKovarinView::OnDeleteBackupSets()
{
    if (m_pConn && m_pConn->RefuseWhileRunning(lit(CServerConnection::kBusyOperationText)))
        return;
    CDeleteAllComponents dlg(m_pConn, this);
    dlg.SetExchangeInfo(m_pExchangeInfo);
    dlg.DoModal();
}

void CKovarinView::OnConnect()
{
    if (!m_pConn)
        return;
    const int index = KnownServerIndex(m_treeGroups->GetSelectedItem());
    if (index < 0)
        return;
    // A running worker calls through the server object a connect replaces.
    if (m_pConn->RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyConnectText)))
        return;
    const QString name = m_pConn->m_lstExchangeServers[size_t(index)].name;
    const QString question =
        QString::asprintf("Are you sure that you want to connect to Exchange server %ls now?",
                          qUtf16Printable(VisibleText(name)));
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    bool connected = false;
    {
        // No reload from a half-made connection; the load below answers
        // one asked for meanwhile.
        BusyScope busy(this);
        // A reload asked for during the connection stays noted when this scope ends. If the
        // connection failed, it runs by itself; if not, LoadTree below starts before the timer and
        // clears the request.
        connected = m_pConn->ConnectServer(name, 0);
    }
    if (!connected)
        return;
    // The old tree no longer fits the connection, so it counts as not loaded until the new load
    // succeeds. If that fails, the next activation tries again.
    m_bTreeLoaded = false;
    if (LoadTree())
        m_bTreeLoaded = true;
    // The restore view lists the backups of the server now connected.
    m_pConn->RequestRefresh(Tab::Restore);
}

// --- Backup Now -----------------------------------------------------------

BOOL CKovarinView::GetSelectedGroups(std::vector<DWORD>& selected, BOOL& anyChecked)
{
    bool any = false;
    const bool matches = CollectSelection(selected, any);
    anyChecked = any ? TRUE_ : 0;
    if (matches)
        return TRUE_;
    KvrMessageBox(QStringLiteral("Data does not match!"));
    return 0;
}

bool CKovarinView::CollectSelection(std::vector<DWORD>& selected, bool& anyChecked) const
{
    return Groups().CollectSelection(m_hRoot, selected, anyChecked);
}

// TRUE_ means the operation has been refused and the message shown, so the caller must stop. This
// is the opposite sense of WarnPartialFarlink, where TRUE_ means go on.
BOOL CKovarinView::CheckVldDisks()
{
    if (!m_pExchangeInfo)
        return 0;
    std::vector<DWORD> selected;
    bool any = false;
    // A tree out of step is refused by the request, with its own message;
    // its flags are all 0, so only the record's own directory counts.
    CollectSelection(selected, any);
    const QString refusal = VldRefusal(*m_pExchangeInfo, selected);
    if (refusal.isEmpty())
        return 0;
    KvrMessageBox(refusal);
    return TRUE_;
}

BOOL CKovarinView::WarnPartialFarlink(const std::vector<DWORD>& selected)
{
    // The question is asked only if replication is to be updated and just part of the selection is
    // set up for it.
    if (!m_bUpdateFarlink || !m_pExchangeInfo || !PartialFarlink(*m_pExchangeInfo, selected))
        return TRUE_;
    DWORD noWarn = 0;
    GetSetClientDword(&noWarn, 0, QStringLiteral("NoWarnOnPartialFarlink"));
    if (noWarn)
        return TRUE_;
    CMsgCheckDlg dlg(this);
    dlg.m_strMessage = lit(kPartialFarlinkText);
    const int answer = dlg.DoModal();
    // The tick is stored whatever the answer was. A user who ticks it and then declines is not
    // asked next time, and the operation goes on.
    DWORD dontShow = dlg.m_bDontShow ? 1 : 0;
    GetSetClientDword(&dontShow, TRUE_, QStringLiteral("NoWarnOnPartialFarlink"));
    return answer == IDOK ? TRUE_ : 0;
}

// Reads the members and not the controls, so UpdateData(TRUE_) has to run before it. The
// management group is the exception and comes straight from the combo, with -1 for no selection.
KvrBackupChoices CKovarinView::CurrentChoices() const
{
    KvrBackupChoices c;
    c.verifyOnly = m_nOperation == 1;
    c.deleteBackups = m_bDeleteBackups != 0;
    c.deleteRule = m_nDeleteRule == KVR_RETAIN_BY_COUNT ? KVR_RETAIN_BY_COUNT : KVR_RETAIN_BY_AGE;
    c.keepCountText = m_strKeepCount;
    c.keepDaysText = m_strKeepDays;
    c.verifyCountText = m_strVerifyCount;
    c.verifyAfterBackup = m_bVerifyAfterBackup != 0;
    c.skipTruncatedLogs = m_bSkipTruncatedLogs != 0;
    c.retainUpToMinute = m_bRetainUpToMinute != 0;
    c.updateFarlink = m_bUpdateFarlink != 0;
    c.managementGroup = m_comboMgmtGroup->currentIndex() < 0 ? -1 : m_comboMgmtGroup->currentData().toInt();
    c.verificationServer = m_strVerifyServer;
    return c;
}

KvrBackupEnvironment CKovarinView::CurrentEnvironment() const
{
    return ConnectionBackupEnvironment(m_pConn, m_pExchangeInfo ? m_pExchangeInfo->serverName : QString());
}

// Takes a backup or verification through its checks and questions and fills request only if all of
// them pass; on 0 it is null. The order goes from the typed values to the selection, then the
// questions, then the storage check. Nothing is stored and nothing is built before the last one.
BOOL CKovarinView::BuildBackupRequest(std::unique_ptr<KVR_BACKUP_REQUEST>& request, QString& computer,
                                      QString& program, QString& arguments)
{
    request.reset();
    computer.clear();
    program.clear();
    arguments.clear();
    // The checks' windows hold the record and the selection.
    BusyScope busy(this);
    if (!UpdateData(TRUE_))
        return 0;
    const KvrBackupChoices choices = CurrentChoices();
    KvrBackupNumbers numbers;
    if (const QString refusal = ValidateBackupChoices(choices, &numbers); !refusal.isEmpty()) {
        KvrMessageBox(refusal);
        return 0;
    }

    std::vector<DWORD> selected;
    BOOL any = 0;
    if (!GetSelectedGroups(selected, any))
        return 0;
    // Kept in the member because OnBackupNow passes the same selection to the dialog after this
    // method has returned.
    m_pSelected = selected;
    if (!any) {
        KvrMessageBox(lit(BackupRequestText::kNothingSelected));
        return 0;
    }
    // The limit on backup sets applies to a backup only. A verification makes no new sets, and it
    // also skips the storage check below.
    if (!choices.verifyOnly) {
        const auto runSets = SelectBackupSets(m_lstBackupSets, m_pSelected);
        if (const QString tooMany = TooManyBackupSetsText(int(runSets.size())); !tooMany.isEmpty()) {
            KvrMessageBox(tooMany);
            return 0;
        }
    }
    if (const QString question = BackupConfirmationQuestion(choices, numbers);
        !question.isEmpty() && KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) != IDYES)
        return 0;
    if (!WarnPartialFarlink(m_pSelected))
        return 0;
    if (m_bRunCommand && !AskRunCommand(computer, program, arguments))
        return 0;
    if (!choices.verifyOnly && !CheckBackupStorage(m_pConn, m_pSelected, m_pExchangeInfo))
        return 0;

    // Stored only now, so that a choice refused or cancelled above does not become the form's
    // starting value. OnSchedule does the same once its job is kept.
    WriteBackChoices(choices, numbers);
    request = BuildBackupRequestRecord(choices, numbers, CurrentEnvironment());
    return TRUE_;
}

bool CKovarinView::AskRunCommand(QString& computer, QString& program, QString& arguments)
{
    CCmdDlg command(m_pConn, this);
    command.m_bShowSuccess = false;
    // On Cancel the three outputs are left as they were, and the callers give up the whole
    // operation.
    if (command.DoModal() != QDialog::Accepted)
        return false;
    computer = command.m_strComputer;
    program = command.m_strProgram;
    arguments = command.m_strArguments;
    return true;
}

void CKovarinView::WriteBackChoices(const KvrBackupChoices& choices, const KvrBackupNumbers& numbers)
{
    StoreBackupWriteBack(BackupWriteBack(choices, numbers));
}

// Starts a backup or verification in a status dialog of its own and returns while that dialog is
// open. The tests that refuse come before the questions, so the user does not answer them for
// nothing.
void CKovarinView::OnBackupNow()
{
    if (!m_pConn)
        return;
    // Its boxes hold the record from the first question to the dialog.
    BusyScope busy(this);
    // The dialog of the last run may still be on the screen, or its run in
    // its last steps: it is not closed under the user.
    const bool lastRunOpen = m_pStatusDlg
                          && (m_pStatusDlg->isVisible() || m_pStatusDlg->CurrentState() == CInfoDlg::State::Running
                              || m_pStatusDlg->CurrentState() == CInfoDlg::State::Finishing);
    if (m_pConn->OperationRunning() || lastRunOpen) {
        KvrMessageBox(lit(kBusyBackupText));
        return;
    }
    if (!m_pExchangeInfo) {
        KvrMessageBox(lit(kNoRecordText));
        return;
    }
    if (!m_pExchangeInfo->storeRunning && KvrMessageBox(lit(kStoreNotRunningText), MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    if (CheckVldDisks())
        return;
    std::unique_ptr<KVR_BACKUP_REQUEST> request;
    QString computer, program, arguments;
    if (!BuildBackupRequest(request, computer, program, arguments))
        return;

    // Set before the dialog is created, so that a connect, a deletion of backup sets or a second
    // start is refused from this point on. If Create fails, the flag has to be taken back below,
    // or those would stay refused.
    m_pConn->SetOperationRunning(true);
    if (m_pStatusDlg) {
        // Never deleted inside one of its own signals.
        m_pStatusDlg->deleteLater();
        m_pStatusDlg = nullptr;
    }
    // A child of the main window, so it stays above it and goes with it.
    auto* dlg = new CInfoDlg(m_pConn, window());
    dlg->SetOperationType(KVR_OP_BACKUP);
    // The request is moved into the dialog, so the local pointer is empty afterwards. The mode is
    // passed from m_nOperation, where 1 is a verification.
    dlg->SetBackupArgs(m_pExchangeInfo, m_pSelected, std::move(request), m_nOperation == 1, computer, program,
                       arguments);
    m_pStatusDlg = dlg;
    if (!dlg->Create()) {
        m_pConn->SetOperationRunning(false);
        dlg->deleteLater();
        m_pStatusDlg = nullptr;
    }
}
