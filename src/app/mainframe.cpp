/*
 * Builds and runs the main window: four tabs over one server connection, with menus, toolbar and
 * shortcuts feeding a command router. The frame's own commands are carried out in OnCmdMsg, and
 * OnUpdateCmdUI sets their enabled and checked states; both ask ActiveTabId and ActivePaneId where
 * the user is. Signals from the connection come back as changes of title, status text and view
 * contents. The constructor makes the router first and the menus before the toolbar, because the
 * toolbar looks up actions the menus created. Closing waits for running workers, and the
 * destructor takes the views down while the connection still exists.
 */
#include "app/mainframe.h"

#include "app/kovarinapp.h"
#include "app/welcomeview.h"
#include "backup/backoptionpage.h"
#include "backup/backupwizard.h"
#include "backup/deleteallcomponents.h"
#include "backup/kovarinview.h"
#include "connection/clientsettings.h"
#include "connection/serverdlg.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "reports/doctreeview.h"
#include "reports/docview.h"
#include "restore/restoreview.h"
#include "ui/cmddlg.h"
#include "ui/emailpage.h"
#include "ui/identitypage.h"
#include "ui/fractspacepropertysheet.h"
#include "ui/infodlg.h"
#include "ui/kvrimagelist.h"
#include "ui/verifysheet.h"
#include "ui/viewservices.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QSplitter>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QWhatsThis>

namespace {
// Set by the constructor and cleared by the destructor, so both accessors below give null again
// once the frame is gone.
CMainFrame* g_frame = nullptr;

// Pairs a tab id with the help topic that WinHelp opens in place of kFrameHelpId.
struct HelpTopic {
    int tab;
    DWORD topic;
};
// A marker id: WinHelp swaps it for the active tab's topic and passes it on unchanged only when no
// row of kTabTopics matches.
constexpr DWORD kFrameHelpId = 0x20080;
constexpr HelpTopic kTabTopics[] = {
    {Tab::Wizards, 0x11B8A2},
    {Tab::Backup, 0x11E4F2},
    {Tab::Restore, 0x11B07C},
    {Tab::Reports, 0x117F1D},
};
// Tab ids by position in m_pTabs. The order must match the addTab calls in createClient, because
// ActiveTabId and ActivateTab translate between index and id through this table alone; index 2,
// for example, is Tab::Restore.
constexpr int kTabOrder[] = {Tab::Wizards, Tab::Backup, Tab::Restore, Tab::Reports};
const char* const kNoServerTitle = "Kovarin for Exchange - [not connected]";
const char* const kNoServerStatus = "Not connected to an Exchange server";
} // namespace

CMainFrame* AfxGetMainFrame() { return g_frame; }
CMainFrame* CMainFrame::instance() { return g_frame; }

CMainFrame::CMainFrame(QWidget* parent) : QMainWindow(parent)
{
    // Set before anything is built, so code run by the view constructors can already reach the
    // frame, though its view pointers are still null then.
    g_frame = this;
    attachWindow(this);
    m_conn.SetWindow(this);
    setWindowTitle(QStringLiteral("Kovarin for Exchange"));
    setWindowIcon(QApplication::windowIcon());
    resize(960, 680);

    m_pRouter = new CCmdRouter(this);
    m_pRouter->setFrame(this);
    // Evaluated at each call, so the answer follows the tab and the focus. The Wizards tab gives
    // null, as does having no current tab.
    m_pRouter->setActiveViewProvider([this]() -> CCmdTarget* {
        switch (ActiveTabId()) {
        case Tab::Backup: return m_pBackupView;
        case Tab::Restore: return m_pRestoreView;
        case Tab::Reports:
            // The cast to the shared base gives both arms of the conditional one type.
            return ActivePaneId() == Tab::ReportViewPane ? static_cast<CCmdTarget*>(m_pDocView) : m_pDocTreeView;
        default: return nullptr;
        }
    });

    // The views must exist before BindCommands is called on the wizard page, and the menus before
    // createToolBar, which finds its actions by id instead of making them.
    createClient();
    createMenus();
    m_pWelcomeView->BindCommands(m_pRouter);
    createToolBar();
    m_pStatusMessage = new QLabel(QStringLiteral("Ready"));
    statusBar()->addWidget(m_pStatusMessage, 1);

    connect(&m_conn, &CServerConnection::serverChanged, this, &CMainFrame::onServerChanged);
    connect(&m_conn, &CServerConnection::operationStarted, m_pRouter, &CCmdRouter::updateAll);
    connect(&m_conn, &CServerConnection::operationEnded, m_pRouter, &CCmdRouter::updateAll);
    connect(&m_conn, &CServerConnection::refreshRequested, this, &CMainFrame::RefreshViews);
    // Requests from the connection go through the router, so they take the same path as a menu
    // command.
    connect(&m_conn, &CServerConnection::serverIdentityRequested, this,
            [this] { m_pRouter->route(Cmd::ServerIdentity); });
    connect(&m_conn, &CServerConnection::configWizardRequested, this, [this] { m_pRouter->route(Cmd::ConfigWizard); });
    InstallVerificationDialogs();
    // The chosen computer goes to the view on the active tab only; on the Wizards and Reports tabs
    // nothing is set.
    connect(&m_conn, &CServerConnection::verificationServerChosen, this, [this](const QString& computer) {
        if (ActiveTabId() == Tab::Backup && m_pBackupView)
            m_pBackupView->SetVerificationServer(computer);
        else if (ActiveTabId() == Tab::Restore && m_pRestoreView)
            m_pRestoreView->SetVerificationServer(computer);
    });

    connect(m_pTabs, &QTabWidget::currentChanged, this, [this] {
        m_pRouter->updateAll();
        if (ActiveTabId() == Tab::Backup && m_pBackupView)
            m_pBackupView->OnActivateView(TRUE_);
        else if (ActiveTabId() == Tab::Restore && m_pRestoreView)
            m_pRestoreView->OnActivateView(TRUE_);
    });
    // The two report panes are told apart by focus alone, so a focus change can alter the command
    // states without any change of tab.
    connect(qApp, &QApplication::focusChanged, this, [this] { m_pRouter->updateAll(); });
    m_pRouter->updateAll();
}

CMainFrame::~CMainFrame()
{
    // The base destructor tears the children down; nothing may route to us then.
    disconnect(qApp, nullptr, this, nullptr);
    // Deleting the pages below can change the current tab, which would call into views that are
    // being destroyed.
    disconnect(m_pTabs, nullptr, this, nullptr);
    disconnect(&m_conn, nullptr, this, nullptr);
    // The views and the status dialogs hold the connection: they go while
    // it is still there, not after the members with the base's children.
    qDeleteAll(findChildren<CInfoDlg*>(QString(), Qt::FindDirectChildrenOnly));
    // The four pages go with the tab widget that owns them.
    delete takeCentralWidget();
    if (g_frame == this)
        g_frame = nullptr;
}

// Creates the views without a parent; addWidget and addTab then hand them to the splitter and the
// tab widget, which in turn becomes the frame's central widget. Nothing else has to delete them.
void CMainFrame::createClient()
{
    m_pTabs = new QTabWidget(this);
    m_pTabs->setDocumentMode(true);
    QStyle* s = style();

    m_pWelcomeView = new CWelcomeView;
    m_pBackupView = new CKovarinView(&m_conn);
    m_pRestoreView = new CRestoreView(&m_conn);
    // The restore view gets its mode before OnInitialUpdate runs on it below. Without an
    // application object the view keeps its own defaults.
    if (const CKovarinApp* app = AfxGetApp()) {
        m_pRestoreView->m_bRestoreArchiveMode = app->m_bRestoreArchiveMode != 0;
        m_pRestoreView->m_bMailboxRestoreMode = app->m_bMailboxRestoreMode != 0;
    }
    m_pReportSplitter = new QSplitter(Qt::Horizontal);
    m_pDocTreeView = new CDocTreeView(&m_conn);
    m_pDocView = new CDocView;
    // Each report pane is given the other, so both must exist before either call.
    m_pDocTreeView->SetReportView(m_pDocView);
    m_pDocView->SetReportList(m_pDocTreeView);
    connect(m_pDocTreeView, &CDocTreeView::reportChosen, this, &CMainFrame::ShowReportFile);
    m_pReportSplitter->addWidget(m_pDocTreeView);
    m_pReportSplitter->addWidget(m_pDocView);
    // Pane 1, the report text, takes the extra width when the window grows. The starting widths of
    // 240 and 720 add up to the frame's 960.
    m_pReportSplitter->setStretchFactor(1, 1);
    m_pReportSplitter->setSizes({240, 720});

    m_pTabs->addTab(m_pWelcomeView, s->standardIcon(QStyle::SP_DesktopIcon), QStringLiteral("Kovarin Wizards"));
    m_pTabs->addTab(m_pBackupView, s->standardIcon(QStyle::SP_DriveHDIcon), QStringLiteral("Backup and Verification"));
    m_pTabs->addTab(m_pRestoreView, s->standardIcon(QStyle::SP_BrowserReload), QStringLiteral("Kovarin Restore"));
    m_pTabs->addTab(m_pReportSplitter, s->standardIcon(QStyle::SP_FileDialogContentsView),
                    QStringLiteral("Kovarin Reports"));
    setCentralWidget(m_pTabs);
    // As the document template does: the views' first update, before any
    // connection.
    m_pBackupView->OnInitialUpdate();
    m_pRestoreView->OnInitialUpdate();
}

// Takes each command's action from the router, so a menu entry, a toolbar button and a shortcut
// for one id share a single action and its state.
void CMainFrame::createMenus()
{
    struct Item {
        UINT id;
        const char* text;
        const char* tip;
        QKeySequence key;
    };
    auto addItems = [this](QMenu* menu, std::initializer_list<Item> items) {
        for (const Item& it : items) {
            // Id 0 marks a separator, so no command may use it.
            if (it.id == 0) {
                menu->addSeparator();
                continue;
            }
            QAction* a = m_pRouter->action(it.id, QString::fromLatin1(it.text));
            a->setStatusTip(QString::fromLatin1(it.tip));
            if (!it.key.isEmpty())
                a->setShortcut(it.key);
            menu->addAction(a);
        }
    };

    QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
    addItems(file, {{Cmd::FilePrint, "&Print...", "Print the status text or the report", QKeySequence::Print},
                    {0, "", "", {}},
                    {Cmd::AppExit, "E&xit", "Quit the application", {}}});
    QMenu* edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    addItems(edit, {{Cmd::EditCopy, "&Copy", "Copy the selection to the clipboard", QKeySequence::Copy},
                    {Cmd::EditFind, "&Find...", "Find text in the report", QKeySequence::Find}});
    QMenu* view = menuBar()->addMenu(QStringLiteral("&View"));
    addItems(view, {{Cmd::TabWizard, "&Wizard\tAlt+1", "Show the wizards", QKeySequence(Qt::ALT | Qt::Key_1)},
                    {Cmd::TabBackup, "&Backup\tAlt+2", "Show backup and verification",
                     QKeySequence(Qt::ALT | Qt::Key_2)},
                    {Cmd::TabRestore, "&Restore\tAlt+3", "Show restore", QKeySequence(Qt::ALT | Qt::Key_3)},
                    {Cmd::TabReport, "Rep&ort\tAlt+4", "Show the reports", QKeySequence(Qt::ALT | Qt::Key_4)},
                    {Cmd::ReportList, "Report &List\tAlt+5", "Go to the report list",
                     QKeySequence(Qt::ALT | Qt::Key_5)},
                    {Cmd::ReportView, "&Report View\tAlt+6", "Go to the report text",
                     QKeySequence(Qt::ALT | Qt::Key_6)},
                    {0, "", "", {}},
                    {Cmd::Refresh, "Re&fresh", "Reload the active view", QKeySequence(Qt::Key_F5)}});
    // Cuts the text at the tab character, because the action's shortcut is already shown beside
    // it; the first entry is left with just "&Wizard". Separators have an empty text and are not
    // affected.
    for (QAction* a : view->actions()) // the menu texts carry their own key hint
        a->setText(a->text().section(QLatin1Char('\t'), 0, 0));

    QMenu* tools = menuBar()->addMenu(QStringLiteral("&Tools"));
    addItems(tools, {{Cmd::ConnectAnother, "&Connect to Another Exchange...", "Connect to another Exchange server", {}},
                     {0, "", "", {}},
                     {Cmd::ConfigWizard, "&Configuration Wizard", "Configure Exchange for Kovarin", {}},
                     {Cmd::BackupWizard, "Kovarin &Backup", "Back up or verify with the backup wizard", {}},
                     {Cmd::RestoreWizard, "Kovarin &Restore", "Restore with the restore wizard", {}},
                     {0, "", "", {}},
                     {Cmd::DeleteBackup, "Delete &Backup...", "Delete backups by rule", {}}});
    QMenu* options = menuBar()->addMenu(QStringLiteral("&Options"));
    addItems(options,
             {{Cmd::BackupSetting, "&Backup Setting...", "Backup options", {}},
              {Cmd::RunCommand, "Default Run &Command After Operation...", "The command run after an operation", {}},
              {Cmd::VerifySettings, "&Database Verification Settings...", "Setup the option for running Esefile", {}},
              {Cmd::ConfigWizOption, "Configuration &Wizard Option Setting...", "Configuration wizard options", {}},
              {Cmd::FractionalSpace, "&Fractional Space Reservation Settings...",
               "Fractional space reservation policies", {}},
              {Cmd::ReportDirectory, "&Report Directory Setting...", "Where the server writes its reports", {}},
              {Cmd::Notification, "&Notification Setting...", "E-mail and storage notification", {}},
              {Cmd::ServerIdentity, "&Run Kovarin As...", "The account the Kovarin server runs as", {}}});
    QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
    addItems(help, {{Cmd::HelpFinder, "&Help Topics", "Open the help", QKeySequence::HelpContents},
                    {0, "", "", {}},
                    {Cmd::AppAbout, "&About Kovarin...", "Program information and version", {}}});

    // Keyboard commands that no menu shows.
    for (auto [id, key] : {std::pair{Cmd::MoveToLocalDisk, QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_L)}}) {
        QAction* a = m_pRouter->action(id);
        a->setShortcut(key);
        // Adding the action to the frame is what makes its shortcut work, as it sits in no menu or
        // toolbar.
        addAction(a);
    }
    // Updating just before a menu opens keeps its states current. This must follow the last
    // addMenu, since only the menus that exist now are connected.
    for (QMenu* m : menuBar()->findChildren<QMenu*>())
        connect(m, &QMenu::aboutToShow, m_pRouter, &CCmdRouter::updateAll);
}

void CMainFrame::createToolBar()
{
    QToolBar* bar = addToolBar(QStringLiteral("Standard"));
    bar->setObjectName(QStringLiteral("toolbar128"));
    bar->setMovable(false);
    bar->setIconSize(QSize(16, 16));
    KvrImageList pictures;
    pictures.Create(KvrBitmap::Toolbar, this);
    struct Button {
        UINT id;
        QIcon icon;
    };
    for (const Button& b : {Button{Cmd::FilePrint, pictures.Icon(KvrToolbarCell::Print)},
                            Button{Cmd::EditCopy, pictures.Icon(KvrToolbarCell::Copy)},
                            Button{Cmd::EditFind, pictures.Icon(KvrToolbarCell::Find)},
                            Button{Cmd::AppAbout, style()->standardIcon(QStyle::SP_MessageBoxInformation)}}) {
        // This is the action createMenus made, so the button is enabled, disabled and triggered
        // together with the menu entry.
        QAction* a = m_pRouter->find(b.id);
        a->setIcon(b.icon);
        // The tooltip is the menu text without its mnemonic mark and dots: "&Print..." gives
        // "Print".
        a->setToolTip(a->text().remove(QLatin1Char('&')).remove(QStringLiteral("...")));
        bar->addAction(a);
    }
    QAction* whatsThis = QWhatsThis::createAction(this);
    bar->addAction(whatsThis);
}

// Gives 0 when there is no tab widget yet, no current tab, or an index beyond kTabOrder.
int CMainFrame::ActiveTabId() const
{
    const int index = m_pTabs ? m_pTabs->currentIndex() : -1;
    return index >= 0 && index < int(std::size(kTabOrder)) ? kTabOrder[index] : 0;
}

// Gives 0 off the Reports tab. On it, the report text counts as active only while the focus is in
// it or in one of its children; any other focus, even none at all, counts as the report tree.
int CMainFrame::ActivePaneId() const
{
    if (ActiveTabId() != Tab::Reports)
        return 0;
    QWidget* focus = QApplication::focusWidget();
    if (focus && m_pDocView && (focus == m_pDocView || m_pDocView->isAncestorOf(focus)))
        return Tab::ReportViewPane;
    return Tab::ReportTreePane;
}

// An id that is not in kTabOrder, such as that of a report pane, leaves the current tab as it is.
// A real change fires currentChanged, which updates the commands and activates the backup or
// restore view.
void CMainFrame::ActivateTab(int tabId)
{
    for (int i = 0; i < int(std::size(kTabOrder)); ++i) {
        if (kTabOrder[i] == tabId)
            m_pTabs->setCurrentIndex(i);
    }
}

// Accepts the two report pane ids as well as the tab ids; Tab::Reports gives the splitter that
// holds both panes. Any other id gives null.
QWidget* CMainFrame::GetTabObjectWindow(int id) const
{
    switch (id) {
    case Tab::Wizards: return m_pWelcomeView;
    case Tab::Backup: return m_pBackupView;
    case Tab::Restore: return m_pRestoreView;
    case Tab::Reports: return m_pReportSplitter;
    case Tab::ReportTreePane: return m_pDocTreeView;
    case Tab::ReportViewPane: return m_pDocView;
    default: return nullptr;
    }
}

// A true result means that the id belongs to the frame, not that anything succeeded: the results
// of the dialogs are not looked at here.
bool CMainFrame::OnCmdMsg(UINT id)
{
    switch (id) {
    case Cmd::ConnectAnother: OnConnectAnotherServer(); return true;
    case Cmd::ReportDirectory: m_conn.OnReportDirectorySetting(); return true;
    case Cmd::FractionalSpace: RunFractSpaceSheet(m_conn); return true;
    case Cmd::DeleteBackup: RunDeleteBackupsCommand(&m_conn, this); return true;
    case Cmd::VerifySettings: OnVerificationSettings(m_conn, this); return true;
    case Cmd::BackupWizard: RunBackupWizard(&m_conn, this); return true;
    case Cmd::ServerIdentity: RunServerIdentitySheet(&m_conn, this); return true;
    case Cmd::Notification: RunNotificationSheet(&m_conn, this); return true;
    case Cmd::RunCommand: {
        CCmdDlg command(&m_conn);
        command.DoModal();
        return true;
    }
    case Cmd::BackupSetting: {
        // The page is declared after the sheet and is therefore destroyed before it; both last as
        // long as the modal call.
        CPropertySheet sheet(QStringLiteral("Backup Setting"), this);
        CBackOptionPage naming;
        sheet.AddPage(&naming);
        sheet.DoModal();
        return true;
    }
    case Cmd::TabWizard: ActivateTab(Tab::Wizards); return true;
    case Cmd::TabBackup: ActivateTab(Tab::Backup); return true;
    case Cmd::TabRestore: ActivateTab(Tab::Restore); return true;
    case Cmd::TabReport:
        ActivateTab(Tab::Reports);
        m_pDocTreeView->setFocus();
        return true;
    // These two only move the focus and do not switch tabs. They rely on OnUpdateCmdUI enabling
    // them on the Reports tab alone.
    case Cmd::ReportList: m_pDocTreeView->setFocus(); return true;
    case Cmd::ReportView: m_pDocView->setFocus(); return true;
    case Cmd::Refresh:
        // The backup and restore views take the command first; the report
        // tree is the frame's. Nothing else reloads on another tab's behalf.
        if (ActivePaneId() == Tab::ReportTreePane && m_pDocTreeView)
            m_pDocTreeView->LoadTree();
        return true;
    case Cmd::AppAbout:
        if (CKovarinApp* app = AfxGetApp())
            app->OnAppAbout();
        return true;
    case Cmd::AppExit: close(); return true;
    case Cmd::MoveToLocalDisk:
        if (CKovarinApp* app = AfxGetApp())
            app->OnMoveToLocalDisk();
        return true;
    // All three help commands pass the marker id, so the topic follows the active tab.
    case Cmd::HelpFinder:
    case Cmd::Help:
    case Cmd::DefaultHelp: WinHelp(kFrameHelpId); return true;
    default: return false;
    }
}

// Returns true for every id, because the default case claims the unknown ones too. A new frame
// command stays disabled here until it gets a case of its own.
bool CMainFrame::OnUpdateCmdUI(CCmdUI& ui)
{
    const int pane = ActivePaneId();
    switch (ui.id) {
    // Matches the guard in OnCmdMsg, where the report tree is all the frame reloads.
    case Cmd::Refresh: ui.Enable(pane == Tab::ReportTreePane); return true;
    case Cmd::ReportDirectory:
    case Cmd::DeleteBackup:
    case Cmd::VerifySettings:
    case Cmd::BackupWizard:
    case Cmd::Notification:
    case Cmd::RunCommand: ui.Enable(m_conn.IsConnected()); return true;
    // These stay available without a connection; ConnectAnother has to, as it is the way to get
    // one.
    case Cmd::BackupSetting:
    case Cmd::ConnectAnother:
    case Cmd::FractionalSpace:
    case Cmd::AppAbout:
    case Cmd::AppExit:
    case Cmd::HelpFinder:
    case Cmd::Help:
    case Cmd::DefaultHelp:
    case Cmd::ServerIdentity:
    case Cmd::MoveToLocalDisk: ui.Enable(true); return true;
    case Cmd::TabWizard: ui.SetCheck(ActiveTabId() == Tab::Wizards); return true;
    case Cmd::TabBackup: ui.SetCheck(ActiveTabId() == Tab::Backup); return true;
    case Cmd::TabRestore: ui.SetCheck(ActiveTabId() == Tab::Restore); return true;
    case Cmd::TabReport: ui.SetCheck(pane == Tab::ReportTreePane || pane == Tab::ReportViewPane); return true;
    case Cmd::ReportList:
    case Cmd::ReportView: ui.Enable(pane == Tab::ReportTreePane || pane == Tab::ReportViewPane); return true;
    default:
        // Windows that are not part of this build yet stay disabled.
        ui.Enable(false);
        return true;
    }
}

// Closing can take several passes. The first asks if work is running, ends the runs and ignores
// the event; each dialog that finishes calls close again, and the pass that finds no run left
// accepts. m_bQuitConfirmed keeps the later passes from asking again and is cleared on acceptance.
void CMainFrame::closeEvent(QCloseEvent* e)
{
    if (!m_bQuitConfirmed && (m_conn.OperationRunning() || CInfoDlg::AnyRunLeft())) {
        if (KvrMessageBox(QStringLiteral("Please close all active windows before closing Kovarin.\nClosing Kovarin "
                                         "before all operations are completed may result in unexpected error.\n\n"
                                         "Do you want to continue?"),
                          MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2)
            != IDYES) {
            e->ignore();
            return;
        }
        m_bQuitConfirmed = true;
    }
    // A worker outliving the program would lose its report and show its
    // last box with no application left: the runs are cancelled, and the
    // window closes once every worker is done (each dialog says when). The
    // dialogs are taken after the question, whose loop may have closed some.
    const QList<QPointer<CInfoDlg>> ending = CInfoDlg::EndAllForQuit();
    for (const QPointer<CInfoDlg>& dlg : ending) {
        // Queued, so the close runs after the dialog's own handler has returned; unique, so
        // repeated passes over one dialog do not pile up connections.
        const auto once = Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection);
        connect(dlg, &CInfoDlg::endedForQuit, this, &QWidget::close, once);
        // Covers a dialog that is deleted without reporting its end, which would otherwise leave
        // the window waiting.
        connect(dlg, &QObject::destroyed, this, &QWidget::close, once);
    }
    if (!ending.isEmpty()) {
        e->ignore();
        return;
    }
    m_bQuitConfirmed = false;
    e->accept();
}

bool CMainFrame::event(QEvent* e)
{
    if (dispatchMessageEvent(e))
        return true;
    return QMainWindow::event(e);
}

// Handles no message: whatever reaches the frame this way is answered with 0.
LRESULT CMainFrame::windowProc(UINT, WPARAM, LPARAM, MessagePayload*) { return 0; }

// The report tree is reloaded for any value of which, including those that no case names.
void CMainFrame::RefreshViews(int which)
{
    switch (which) {
    case Tab::Backup:
        if (m_pBackupView)
            m_pBackupView->Refresh();
        break;
    case Tab::Restore:
        if (m_pRestoreView)
            m_pRestoreView->Refresh();
        break;
    case Tab::AllViews:
        if (m_pBackupView)
            m_pBackupView->Refresh();
        // Here the restore tree is only marked as not loaded; Tab::Restore is the value that
        // refreshes it at once.
        if (m_pRestoreView)
            m_pRestoreView->m_bTreeLoaded = false;
        break;
    default: break;
    }
    if (m_pDocTreeView)
        m_pDocTreeView->LoadTree();
}

void CMainFrame::ShowReportFile(const QString& path)
{
    if (!m_pDocView) {
        KvrMessageBox(QStringLiteral("Failed to get DocView."));
        return;
    }
    m_pDocView->ShowFile(path);
}

// Turns the marker id into the active tab's topic: on the Backup tab 0x20080 becomes 0x11E4F2. Any
// other id goes through unchanged.
void CMainFrame::WinHelp(DWORD id, UINT command)
{
    DWORD context = id;
    if (id == kFrameHelpId) {
        const int active = ActiveTabId();
        for (const HelpTopic& t : kTabTopics) {
            if (t.tab == active)
                context = t.topic;
        }
    }
    ::WinHelp(context, command);
}

// Has to cope with both states, a server just connected and none at all.
void CMainFrame::onServerChanged()
{
    SetConnectedTitle();
    m_pStatusMessage->setText(m_conn.IsConnected() ? QStringLiteral("Ready") : QString::fromLatin1(kNoServerStatus));
    if (m_pRestoreView)
        m_pRestoreView->m_strLoadServer = m_conn.ServerName();
    m_pRouter->updateAll();
}

void CMainFrame::SetConnectedTitle()
{
    if (!m_conn.IsConnected()) {
        setWindowTitle(QString::fromLatin1(kNoServerTitle));
        return;
    }
    // The mode outlives any change of server, so the title always shows it.
    const CKovarinApp* app = AfxGetApp();
    // In QString::asprintf, %ls takes UTF-16 text, hence qUtf16Printable. Archive mode wins when
    // both flags are set.
    const char* format = "Kovarin for Exchange - [%ls]";
    if (app && app->m_bRestoreArchiveMode)
        format = "Kovarin for Exchange \"RESTORE FROM ARCHIVE\" - [%ls]";
    else if (app && app->m_bMailboxRestoreMode)
        format = "Kovarin for Exchange \"MAILBOX RECOVERY\" - [%ls]";
    setWindowTitle(QString::asprintf(format, qUtf16Printable(VisibleText(m_conn.ServerName()))));
}

// Gives 0 when the user cancels the choice of server or the connection fails. The server lists are
// loaded before the dialog can open, and the views are refreshed only once the connection stands.
BOOL CMainFrame::InitialConnect()
{
    m_conn.LoadExchangeServers();
    m_conn.LoadExchange55Servers();

    QString server;
    // The second argument is 0 to read the stored name and TRUE_ to write it. A missing or blank
    // name brings up the dialog.
    if (!GetSetClientString(server, 0, QStringLiteral("ConnectedExchServer")) || server.trimmed().isEmpty()) {
        CServerDlg dlg(&m_conn);
        if (dlg.exec() != QDialog::Accepted)
            return 0;
        server = dlg.m_strServerName;
        // Stored before the connection is tried, so the choice is kept even if connecting fails.
        GetSetClientString(server, TRUE_, QStringLiteral("ConnectedExchServer"));
    }

    m_conn.WarnSnapshotAutoDelete();

    if (!m_conn.ConnectServer(server, TRUE_))
        return 0;

    RefreshViews(Tab::AllViews);
    // Last: the restore tab asks for its Drevlin directory once the start
    // is over, and the loads above let posted calls through.
    const CKovarinApp* app = AfxGetApp();
    if (app && (app->m_bRestoreArchiveMode || app->m_bMailboxRestoreMode))
        ActivateTab(Tab::Restore);
    return TRUE_;
}

void CMainFrame::OnConnectAnotherServer()
{
    // Tested before the dialog opens, so nobody is asked to pick a server that cannot be switched
    // to.
    if (m_conn.RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyConnectText)))
        return;
    CServerDlg dlg(&m_conn, this);
    dlg.m_strServerName = m_conn.LastServerName();
    if (dlg.exec() != QDialog::Accepted)
        return;
    // After a cancel or a failed connection this method leaves the views alone.
    if (m_conn.ConnectServer(dlg.m_strServerName, 0)) {
        RefreshViews(Tab::Restore);
        RefreshViews(Tab::Backup);
    }
}
