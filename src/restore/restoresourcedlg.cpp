/*
 * Runs the modal dialogs that collect a backup source or the options of a test restore.
 * CAlterServerDlg and CTestRestoreDlg copy preset members into their controls on first show, while
 * CDrevlinSourceDlg fills its lists from the connected server. In all of them accept() copies the
 * controls back into public members, which the caller reads once exec() returns Accepted. The two
 * server dialogs share the helpers here for listing server names and browsing the host's drives.
 * Only CDrevlinSourceDlg puts the chosen directory to the server before it closes.
 */
#include "restore/restoresourcedlg.h"

#include "connection/serverconnection.h"
#include "interfaces/kvrcatalogue.h"
#include "platform/net/netshare.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "platform/win/winpath.h"
#include "ui/browseforfolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {
const char* const kNotInitialized = "Kovarin server is not initialized!";
const char* const kBrowseTitle = "Please select a Drevlin directory...";
const char* const kBrowseOffHere = "Browse shows the folders of this computer; the Drevlin directory is a folder on "
                                   "the Exchange server's computer. Please type its path.";

// The computer whose folders a Drevlin path names.
QString serverHost(const CServerConnection* connection)
{
    // The connection is dereferenced here, so callers make sure first that it is not null. An
    // empty computer name means the server name names the host as well.
    return connection->ServerComputer().isEmpty() ? connection->ServerName() : connection->ServerComputer();
}

// The local folders of the server host's drives when the host is this
// computer and they can be reached; empty otherwise.
QStringList browsableDrives(const CServerConnection* connection)
{
    // A null or disconnected connection gives an empty list, which the callers read as "no
    // browsing possible".
    return connection && connection->IsConnected() ? BrowsableDriveFolders(serverHost(connection)) : QStringList();
}

// The folder browser over the host's drives, starting at the typed path.
// True with *path set to the host's path of the chosen folder.
bool browseDrevlinDir(QWidget* owner, const CServerConnection* connection, const QString& typed, QString* path)
{
    const QStringList roots = browsableDrives(connection);
    // An empty list also covers a null connection, so serverHost can dereference it below.
    if (roots.isEmpty())
        return false;
    const QString host = serverHost(connection);
    QString start;
    // What the user typed is a path as the host sees it. It has to become a local folder before
    // the browser can open there, and it is used only if that folder exists.
    if (const auto provider = NetShareProvider(); provider && WinPath::IsAbsoluteDrivePath(typed)) {
        const QString local = provider->localPathFor(host, typed);
        if (!local.isEmpty() && QFileInfo(local).isDir())
            start = local;
    }
    // Otherwise the browser opens at the first root that is not empty. The roots list may contain
    // empty entries, and at least one entry must have text.
    if (start.isEmpty())
        start = *std::find_if(roots.begin(), roots.end(), [](const QString& r) { return !r.isEmpty(); });

    CBrowseForFolder browser(owner, 0, QString::fromLatin1(kBrowseTitle), start);
    browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
    if (!browser.SelectFolder(0))
        return false;
    // The browser works with local folders, so the choice is translated back into the host's own
    // path. An empty result means the folder lies under none of the roots, and *path is then left
    // as it was.
    const QString chosen = HostPathOf(browser.GetSelectedPath(), roots);
    if (chosen.isEmpty()) {
        KvrMessageBox(QString::asprintf("The folder %ls is not on a drive of computer %ls.",
                                        qUtf16Printable(browser.GetSelectedPath()), qUtf16Printable(host)));
        return false;
    }
    *path = chosen;
    return true;
}

// Enables Browse only where the host's drives can be reached from here. In the other case the
// tooltip says why, and an empty tooltip removes an earlier explanation.
void offerBrowse(QPushButton* browse, const CServerConnection* connection)
{
    const bool here = !browsableDrives(connection).isEmpty();
    browse->setEnabled(here);
    browse->setToolTip(here ? QString() : QString::fromLatin1(kBrowseOffHere));
}

// Appends to the combo without clearing it, so each dialog calls it once. The connection must not
// be null. Sorting ignores case, and being stable it leaves names that differ only in case in the
// server's order.
void fillServerNames(QComboBox* combo, const CServerConnection* connection, bool sorted)
{
    QStringList names;
    for (const KVR_EXCHANGE_NAME& entry : connection->m_lstExchangeServers)
        names << entry.name;
    if (sorted)
        std::stable_sort(names.begin(), names.end(),
                         [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
    combo->addItems(names);
}

// With NoInsert, pressing Enter in the edit field does not add the typed text to the list.
QComboBox* editableCombo(const char* name)
{
    auto* combo = new QComboBox;
    combo->setObjectName(QString::fromLatin1(name));
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    return combo;
}

// The server row and the directory row with its Browse button.
QGridLayout* sourceGrid(QWidget* server, const QString& serverText, QWidget* dir, const QString& dirText,
                        QPushButton* browse)
{
    // Each label is the buddy of its field, so the & letter in its text moves the focus there. The
    // widgets get their parent when the grid joins the dialog's layout.
    auto* serverLabel = new QLabel(serverText);
    serverLabel->setBuddy(server);
    auto* dirLabel = new QLabel(dirText);
    dirLabel->setBuddy(dir);
    auto* grid = new QGridLayout;
    grid->addWidget(serverLabel, 0, 0);
    // The server field spans columns 1 and 2, which lines its right edge up with the Browse button
    // below.
    grid->addWidget(server, 0, 1, 1, 2);
    grid->addWidget(dirLabel, 1, 0);
    grid->addWidget(dir, 1, 1);
    grid->addWidget(browse, 1, 2);
    return grid;
}

QDialogButtonBox* okCancel(QDialog* dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    // QDialog::accept is virtual, so OK runs the accept() of the derived dialog, which can refuse
    // to close.
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    return buttons;
}
} // namespace

// ---------------------------------------------------------------------------

CAlterServerDlg::CAlterServerDlg(CServerConnection* connection, QWidget* parent)
    : QDialog(parent), m_pConnection(connection)
{
    setWindowTitle(QStringLiteral("Restore from Another Server Backup..."));
    m_pServer = editableCombo("combo1033");
    m_pServer->setMinimumWidth(260);
    m_pDir = new QLineEdit;
    m_pDir->setObjectName(QStringLiteral("edit1032"));
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."));
    m_pUseOwn = new QCheckBox(QStringLiteral("&Use this Server's Drevlin Directory"));

    QGridLayout* grid = sourceGrid(m_pServer, QStringLiteral("Backup &Exchange Name:"), m_pDir,
                                   QStringLiteral("Drevlin &Directory Path:"), m_pBrowse);
    grid->addWidget(m_pUseOwn, 2, 1, 1, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(okCancel(this));

    connect(m_pBrowse, &QPushButton::clicked, this, &CAlterServerDlg::OnBrowse);
    // clicked fires for the user but not for setChecked, so toControls can set the box without
    // running OnUseOwnDirectory, which may clear the directory.
    connect(m_pUseOwn, &QCheckBox::clicked, this, &CAlterServerDlg::OnUseOwnDirectory);
}

void CAlterServerDlg::setVisible(bool visible)
{
    // Runs once per dialog object. A second pass would add the server names again and overwrite
    // what the user entered.
    if (visible && !m_bShown) {
        m_bShown = true;
        fillServerNames(m_pServer, m_pConnection, false);
        toControls();
    }
    QDialog::setVisible(visible);
}

void CAlterServerDlg::toControls()
{
    // Filling an empty combo selects its first name. Dropping that selection lets the edit field
    // show the preset, whether or not it is in the list.
    m_pServer->setCurrentIndex(-1);
    m_pServer->setEditText(m_strServer);
    m_pDir->setText(m_strDrevlinDir);
    m_pUseOwn->setChecked(m_bUseOwnDir);
    updateDirControls();
}

// The server name loses surrounding blanks, while the directory is taken exactly as typed.
void CAlterServerDlg::fromControls()
{
    m_strServer = m_pServer->currentText().trimmed();
    m_strDrevlinDir = m_pDir->text();
    m_bUseOwnDir = m_pUseOwn->isChecked();
}

// Goes by m_bUseOwnDir and not by the check box, so the member has to be up to date before the
// call.
void CAlterServerDlg::updateDirControls()
{
    m_pDir->setEnabled(!m_bUseOwnDir);
    if (m_bUseOwnDir)
        m_pBrowse->setEnabled(false);
    else
        offerBrowse(m_pBrowse, m_pConnection);
}

void CAlterServerDlg::OnBrowse()
{
    // Reads the field first so that the browser starts at what the user typed. A cancelled browse
    // leaves the field alone.
    fromControls();
    QString chosen;
    if (!browseDrevlinDir(this, m_pConnection, m_strDrevlinDir, &chosen))
        return;
    m_strDrevlinDir = chosen;
    m_pDir->setText(m_strDrevlinDir);
}

void CAlterServerDlg::OnUseOwnDirectory()
{
    m_bUseOwnDir = m_pUseOwn->isChecked();
    // Ticking the box discards the typed path in both member and field; unticking does not bring
    // it back.
    if (m_bUseOwnDir) {
        m_strDrevlinDir.clear();
        m_pDir->clear();
    }
    updateDirControls();
}

void CAlterServerDlg::accept()
{
    // The members take the typed values even if a test below refuses them. Returning without
    // QDialog::accept keeps the dialog open for a correction.
    fromControls();
    if (m_strServer.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter a Exchange server name."));
        return;
    }
    // A missing directory is acceptable only when the server's own directories are used.
    if (!m_bUseOwnDir && m_strDrevlinDir.trimmed().isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter a Drevlin directory path."));
        return;
    }
    QDialog::accept();
}

// ---------------------------------------------------------------------------

CDrevlinSourceDlg::CDrevlinSourceDlg(CServerConnection* connection, bool archive, QWidget* parent)
    : QDialog(parent), m_pConnection(connection), m_bArchive(archive)
{
    setWindowTitle(archive ? QStringLiteral("Restore from Archive") : QStringLiteral("Mailbox Restore To Recovery Server"));
    m_pServer = editableCombo("combo1033");
    m_pServer->setMinimumWidth(300);
    m_pDir = editableCombo("combo1149");
    m_pDir->setMinimumWidth(300);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."));
    m_pExplain = new QLabel;
    m_pExplain->setObjectName(archive ? QStringLiteral("static1257") : QStringLiteral("static1258"));
    m_pExplain->setTextFormat(Qt::PlainText);
    m_pExplain->setWordWrap(true);
    m_pExplain->setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_pExplain);
    layout->addLayout(sourceGrid(m_pServer,
                                 archive ? QStringLiteral("Backup &Exchange Server:")
                                         : QStringLiteral("Backup Exchange Server:"),
                                 m_pDir, QStringLiteral("Drevlin &Directory:"), m_pBrowse));
    layout->addWidget(okCancel(this));

    connect(m_pBrowse, &QPushButton::clicked, this, &CDrevlinSourceDlg::OnBrowse);
}

void CDrevlinSourceDlg::setVisible(bool visible)
{
    if (visible && !m_bInitialised) {
        m_bInitialised = true;
        initControls();
    }
    QDialog::setVisible(visible);
}

// Needs a connection object. It runs once, from the first setVisible(true), because the fill calls
// append to the combos.
void CDrevlinSourceDlg::initControls()
{
    fillServerNames(m_pServer, m_pConnection, !m_bArchive);
    // Starts with the first name, or -1 for an empty list, and moves to the connected server if it
    // is listed. With names A, B and ServerName() B, the loop ends with index 1.
    int selected = m_pServer->count() > 0 ? 0 : -1;
    for (int i = 0; i < m_pServer->count(); ++i)
        if (m_pServer->itemText(i) == m_pConnection->ServerName())
            selected = i;
    m_pServer->setCurrentIndex(selected);
    FillDrevlinDirs();

    const bool ex55 = m_pConnection->Exchange55();
    const char* const what = ex55 ? "information store" : "storage group";
    m_pExplain->setText(
        m_bArchive ? QString::asprintf("Select the Exchange server whose backups were archived and the Drevlin "
                                       "directory that holds them. To restore another %s, press F5 (Refresh) to open "
                                       "this dialog again.",
                                       what)
                   : QString::asprintf("Select the Exchange server whose backups hold the mailboxes and the Drevlin "
                                       "directory to restore them from to this recovery server. To restore another %s, "
                                       "press F5 (Refresh) to open this dialog again.",
                                       what));
    offerBrowse(m_pBrowse, m_pConnection);
}

// Lists folders of the connected server, whichever name the server combo shows. Without a
// connection the list stays as it is.
void CDrevlinSourceDlg::FillDrevlinDirs()
{
    if (!m_pConnection->IsConnected())
        return;
    KVR_DREVLIN_INFO* info = nullptr;
    const HRESULT hr = m_pConnection->Server()->GetDrevlinInfo(m_pConnection->ServerName(), &info, QString(), 1);
    if (SUCCEEDED(hr) && info) {
        for (const KVR_DREVLIN_SG& group : info->groups) {
            if (group.backups.empty() || group.backups.front().drevlinFile.isEmpty())
                continue;
            // The first backup stands for its whole group. Groups that share a folder each add it,
            // since addItem does not filter duplicates.
            const QString folder = WinPath::Parent(group.backups.front().drevlinFile);
            if (!folder.isEmpty())
                m_pDir->addItem(folder);
        }
    }
    // Placed after the success branch so that a record handed out along with a failure code is
    // released too.
    FreeDrevlinInfo(info);
    // Archive mode preselects the first folder. Mailbox mode leaves the field empty, so three
    // folders give index 0 in the first case and -1 in the second.
    m_pDir->setCurrentIndex(m_bArchive && m_pDir->count() > 0 ? 0 : -1);
    if (m_pDir->currentIndex() < 0)
        m_pDir->setEditText(QString());
}

void CDrevlinSourceDlg::fromControls()
{
    m_strServer = m_pServer->currentText().trimmed();
    m_strDrevlinDir = m_pDir->currentText();
}

void CDrevlinSourceDlg::OnBrowse()
{
    fromControls();
    QString chosen;
    if (!browseDrevlinDir(this, m_pConnection, m_strDrevlinDir, &chosen))
        return;
    m_strDrevlinDir = chosen;
    // The browsed folder goes to the top and becomes current, so fromControls in accept() reads it
    // like a typed path.
    m_pDir->insertItem(0, chosen);
    m_pDir->setCurrentIndex(0);
}

void CDrevlinSourceDlg::accept()
{
    fromControls();
    // Archive mode goes through CheckClusterGroup. IsConnected is asked again below because
    // Server() is used right after.
    const bool ready = m_bArchive ? bool(m_pConnection->CheckClusterGroup()) : m_pConnection->IsConnected();
    if (!ready || !m_pConnection->IsConnected()) {
        KvrMessageBox(QString::fromLatin1(kNotInitialized));
        return;
    }
    if (m_strServer.isEmpty()) {
        KvrMessageBox(QStringLiteral("Please enter a Exchange server name."));
        return;
    }
    // The check asks for the server the view will then load the catalogue
    // of, so a directory that passes here is one the view can list.
    KVR_DREVLIN_INFO* info = nullptr;
    const HRESULT hr = m_pConnection->Server()->GetDrevlinInfoFromPath(m_strServer, m_strDrevlinDir, &info,
                                                                        m_bArchive ? 1 : 0);
    // Only the result code matters here; the view fetches its own copy of the record after the
    // dialog closes.
    FreeDrevlinInfo(info);
    // Stricter than FAILED: a success code such as S_FALSE is refused too, and the dialog stays
    // open.
    if (hr != S_OK) {
        m_pConnection->ShowServerError(QStringLiteral("Failed to get the Drevlin information from the specified path."),
                                       hr);
        return;
    }
    QDialog::accept();
}

// Archive and mailbox mode differ only in the flag passed to the base, which selects the texts,
// name sorting, preselection and the server calls.
CArchiveDlg::CArchiveDlg(CServerConnection* connection, QWidget* parent) : CDrevlinSourceDlg(connection, true, parent)
{
}

CSingleMailboxDlg::CSingleMailboxDlg(CServerConnection* connection, QWidget* parent)
    : CDrevlinSourceDlg(connection, false, parent)
{
}

// ---------------------------------------------------------------------------

CTestRestoreDlg::CTestRestoreDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select Test Restore Options"));
    m_pSnapshot = new QLineEdit;
    m_pSnapshot->setObjectName(QStringLiteral("edit1092"));
    m_pSnapshot->setReadOnly(true);
    m_pSnapshot->setMinimumWidth(360);
    // Created without a text because the caller supplies one through SetVerifyCheckText, and
    // toControls puts it in place.
    m_pRunVerification = new QCheckBox;
    m_pRunVerification->setObjectName(QStringLiteral("check1120"));
    m_pCheckLog = new QCheckBox(QStringLiteral("Check Current &Log (Dismount All Stores Required)"));
    m_pCheckLog->setObjectName(QStringLiteral("check1109"));

    auto* label = new QLabel(QStringLiteral("Snapshot being tested:"));
    label->setBuddy(m_pSnapshot);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_pSnapshot);
    layout->addWidget(m_pRunVerification);
    layout->addWidget(m_pCheckLog);
    layout->addWidget(okCancel(this));
}

void CTestRestoreDlg::setVisible(bool visible)
{
    // Only the first show copies the presets, so hiding and showing the dialog again keeps the
    // user's ticks.
    if (visible && !m_bShown) {
        m_bShown = true;
        toControls();
    }
    QDialog::setVisible(visible);
}

void CTestRestoreDlg::toControls()
{
    m_pSnapshot->setText(m_strSnapshotText);
    m_pRunVerification->setText(m_strVerifyCheckText);
    m_pRunVerification->setChecked(m_bRunVerification);
    m_pCheckLog->setChecked(m_bCheckCurrentLog);
    m_pCheckLog->setEnabled(!m_bDisableCheckLog);
}

void CTestRestoreDlg::accept()
{
    m_bRunVerification = m_pRunVerification->isChecked();
    // Read even when the box is disabled, so a preset tick comes back unchanged. The restore view
    // ignores it for a point-in-time test.
    m_bCheckCurrentLog = m_pCheckLog->isChecked();
    QDialog::accept();
}
