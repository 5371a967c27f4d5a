/*
 * These pages show where Exchange and Drevlin keep their files and take new locations for them. On
 * opening, a page copies paths into its members and, if it can be edited, notes the disk its
 * planned paths lie on. OnApply reads the edits back, resolves each planned path and refuses it
 * with a message if it leaves that disk or is malformed. What passes goes, in resolved form,
 * straight into the opener's Exchange structure; the Drevlin page keeps its result in its own
 * member instead. A path with no plan stays read-only and unchecked.
 */
#include "ui/pathpages.h"

#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/win/displaytext.h"
#include "platform/win/messagebox.h"
#include "platform/win/winpath.h"
#include "ui/browseforfolder.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <new>

namespace {

QString lit(const char* text) { return QString::fromLatin1(text); }

// The host's path limits, terminator counted: a path takes one character less.
constexpr int kPathBuffer = 260;
// Two limits for one path, each with its own message: a resolved path of 150 characters fits the
// buffer but breaks the 100 limit, while one of 360 is already refused as not qualified.
constexpr int kDrevlinBuffer = 360;
constexpr int kMaxDrevlinChars = 100;

const char* const kNoDiskListText = "Invalid disk list (NULL pointer).\n\nPlease restart configuration wizard.";
const char* const kNoDiskText = "Unable to find the specified disk from LUN list.";
const char* const kDrevlinRootText = "Please don't set Drevlin Directory to a directory root.";

// Gives the page its layout, so it may run once per page: Qt refuses a second layout on the same
// widget. The stretch below the grid keeps the rows at the top.
QGridLayout* pageGrid(QWidget* page)
{
    auto* outer = new QVBoxLayout(page);
    auto* grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    outer->addLayout(grid);
    outer->addStretch(1);
    return grid;
}

} // namespace

// --- the database page and the base of them all --------------------------------

CMailboxPage::CMailboxPage(const QString& caption, int templateId) : CPropertyPage(caption)
{
    // Builds no controls and no layout, which leaves both to the derived page. Template id 138
    // gives the object name "page138".
    setObjectName(QStringLiteral("page%1").arg(templateId));
}

// Only the database page itself comes through here. Derived pages use the other constructor, so
// these four edits do not exist for them and they must override whatever touches the edits.
CMailboxPage::CMailboxPage() : CMailboxPage(QStringLiteral("Database"), 138)
{
    m_pCurrentEdb = AddEdit(1006, true);
    m_pNewEdb = AddEdit(1084, false);
    m_pNewStm = AddEdit(1085, false);
    m_pCurrentStm = AddEdit(1007, true);
    QGridLayout* grid = pageGrid(this);
    AddRow(grid, 0, QStringLiteral("Current Exchange data&base:"), m_pCurrentEdb);
    m_pNewEdbLabel = AddRow(grid, 1, QStringLiteral("&New Exchange database:"), m_pNewEdb);
    m_pCurrentStmLabel = AddRow(grid, 2, QStringLiteral("Current Exchange &streaming database:"), m_pCurrentStm);
    m_pNewStmLabel = AddRow(grid, 3, QStringLiteral("New Exchange streaming &database:"), m_pNewStm);
    // textEdited fires for the user's typing and not for setText, so filling the edits or writing
    // back a resolved path does not mark the page modified.
    for (QLineEdit* edit : {m_pNewEdb, m_pNewStm})
        connect(edit, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

QLineEdit* CMailboxPage::AddEdit(int id, bool readOnly)
{
    auto* edit = new QLineEdit(this);
    edit->setObjectName(QStringLiteral("edit%1").arg(id));
    edit->setReadOnly(readOnly);
    edit->setMinimumWidth(320);
    return edit;
}

// The buddy lets the label's & key move the focus to the edit. The label is returned because a
// page that hides the edit must hide it too.
QLabel* CMailboxPage::AddRow(QGridLayout* grid, int row, const QString& text, QLineEdit* edit)
{
    auto* label = new QLabel(text, this);
    label->setBuddy(edit);
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return label;
}

void CMailboxPage::HideNewPath(QLineEdit* edit, QLabel* label)
{
    edit->setReadOnly(true);
    edit->hide();
    label->hide();
}

// The result is for display: VisibleText may differ from the stored path, so it must not be
// written back to the Exchange structure.
QString CMailboxPage::Shown(const QString& path, const char* fallback)
{
    return path.isEmpty() ? lit(fallback) : VisibleText(path);
}

// Both pointers are kept, not copied: the structures must outlive the page, and OnApply changes
// the opener's data directly.
void CMailboxPage::SetExchangeInfo(KVR_EXCHANGE_INFO* info, KVR_DISK_LIST* disks)
{
    m_pExchangeInfo = info;
    m_pDiskList = disks;
}

// The lowest byte is the group index, the next one m_nSecond: 0x0203 gives group 3 and second 2.
// Higher bits are dropped. Database() goes by m_nDatabase, which is not set here.
void CMailboxPage::SetRowKey(int key)
{
    m_nGroup = unsigned(key) & 0xFF;
    m_nSecond = (unsigned(key) >> 8) & 0xFF;
}

// Points into the opener's list, so the result is fetched anew in each step and not kept; a change
// in the list's size could leave it dangling.
KVR_STORAGE_GROUP* CMailboxPage::Group() const
{
    if (!m_pExchangeInfo || m_nGroup >= m_pExchangeInfo->storageGroups.size())
        return nullptr;
    return &m_pExchangeInfo->storageGroups[m_nGroup];
}

// Null when the group is missing or the index is outside its list. OnInitDialog then shows the
// fallback texts, and OnApply passes without checking or storing.
KVR_DATABASE* CMailboxPage::Database() const
{
    KVR_STORAGE_GROUP* g = Group();
    if (!g || m_nDatabase < 0 || size_t(m_nDatabase) >= g->databases.size())
        return nullptr;
    return &g->databases[size_t(m_nDatabase)];
}

// Without a connection the answer is false, so the streaming rows stay visible.
bool CMailboxPage::Exchange55() const { return m_pConnection && m_pConnection->Exchange55(); }

// Shows its own message on failure, so callers just return. root is written only on success.
BOOL CMailboxPage::FindDiskRoot(const QString& path, const KVR_DISK_LIST* disks, QString& root)
{
    if (!disks) {
        KvrMessageBox(lit(kNoDiskListText));
        return 0;
    }
    // A prefix of whole components: X:\mnt\lun1 never holds X:\mnt\lun10.
    const int best = FindDiskIndexForPath(path, disks);
    if (best < 0) {
        KvrMessageBox(lit(kNoDiskText));
        return 0;
    }
    // Each root compared on these pages comes from here and so ends in a separator, whichever way
    // the disk list spells it.
    root = WinPath::WithTrailingSeparator(disks->disks[size_t(best)].root);
    return TRUE_;
}

// The root noted here is the disk that later input must stay on. A path that cannot be resolved is
// looked up as it stands; if no disk holds it, the user is told and m_strRoot keeps its value.
void CMailboxPage::RememberRoot(const QString& newPath)
{
    QString canonical;
    QString root;
    if (FindDiskRoot(WinPath::Canonical(newPath, &canonical) ? canonical : newPath, m_pDiskList, root))
        m_strRoot = root;
}

// Returns true with the resolved path in *canonical, or false after a message, leaving *canonical
// alone. The cheap local checks come first; the server is asked last, and only about a path that
// is well formed.
bool CMailboxPage::CheckNewPath(const QString& typed, const PathTexts& texts, int maxChars, QString* canonical)
{
    // The disk is decided on the resolved path: "X:\mnt\lun1\..\..\a" is not on lun1.
    QString canon;
    const bool qualified = WinPath::Canonical(typed, &canon);
    QString root;
    if (!FindDiskRoot(qualified ? canon : typed, m_pDiskList, root))
        return false;
    if (!WinPath::Equal(root, m_strRoot)) {
        KvrMessageBox(lit(texts.drive));
        return false;
    }
    // The resolved path is measured, not the typed one. With maxChars 260, 259 characters pass and
    // 260 do not, which leaves room for the terminator.
    if (!qualified || WinPath::HasInvalidCharacter(canon) || canon.size() > maxChars - 1) {
        KvrMessageBox(lit(texts.qualified));
        return false;
    }
    // A directory text marks the path as that of a file. Pages for directories leave it out, so
    // they skip both tests and need no server connection to apply.
    if (texts.directory) {
        bool isDirectory = false;
        if (!AskIsDirectory(canon, &isDirectory))
            return false;
        if (isDirectory) {
            KvrMessageBox(lit(texts.directory));
            return false;
        }
        // Some extension is required, not a particular one: X:\db\priv1 is refused,
        // X:\db\priv1.edb passes.
        if (WinPath::Extension(canon).isEmpty()) {
            KvrMessageBox(lit(texts.extension));
            return false;
        }
    }
    *canonical = canon;
    return true;
}

// The return value says whether the question was answered; the answer itself is in *isDirectory,
// set only when this returns true. No answer therefore counts as a refusal in CheckNewPath.
bool CMailboxPage::AskIsDirectory(const QString& path, bool* isDirectory)
{
    // The path is the Exchange host's: only its server can say what is there.
    if (!m_pConnection || !m_pConnection->IsConnected()) {
        KvrMessageBox(QString::asprintf("Kovarin cannot check the path %ls on the Exchange server: there is no "
                                        "connection to the Kovarin server.",
                                        qUtf16Printable(VisibleText(path))));
        return false;
    }
    const HRESULT hr = m_pConnection->Server()->IsHostDirectory(path);
    // Both codes are valid answers, so SUCCEEDED would not tell them apart. Any other code goes to
    // the error message.
    if (hr == S_OK || hr == KVR_S_NOT_DIRECTORY) {
        *isDirectory = hr == S_OK;
        return true;
    }
    m_pConnection->ShowServerError(QString::asprintf("Kovarin cannot check the path %ls on Exchange server %ls.",
                                                     qUtf16Printable(VisibleText(path)),
                                                     qUtf16Printable(VisibleText(m_pConnection->ServerName()))),
                                   hr);
    return false;
}

// Returns false in every case, so that a caller can report and fail in one statement.
bool CMailboxPage::RefuseStore(const char* what)
{
    KvrMessageBox(QString::asprintf("The new %s path cannot be stored in the Exchange configuration.\n\nPlease "
                                    "restart configuration wizard.",
                                    what));
    return false;
}

// Serves both directions: UpdateData(TRUE_) reads the edits into the members, UpdateData(0) writes
// the members to the edits.
void CMailboxPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pCurrentEdb, m_strCurrentEdb);
    DDX_Text(pDX, m_pNewEdb, m_strNewEdb);
    DDX_Text(pDX, m_pNewStm, m_strNewStm);
    DDX_Text(pDX, m_pCurrentStm, m_strCurrentStm);
}

// The members are filled before the base's OnInitDialog is called, so the call stays last.
BOOL CMailboxPage::OnInitDialog()
{
    if (m_pExchangeInfo) {
        const KVR_DATABASE* db = Database();
        m_strCurrentEdb = Shown(db ? db->edbPath : QString(), "Invalid EDB Path");
        m_strCurrentStm = Shown(db ? db->stmPath : QString(), "Invalid EDB Path");
        m_strNewEdb = db ? db->newEdbPath : QString();
        m_strNewStm = db ? db->newStmPath : QString();
        // The database path sets the disk for the page and the streaming path does so only when
        // there is no other, so both new paths must end up on one disk. A read-only page skips
        // this, as it would raise a message box when it has no disk list.
        if (!m_bReadOnly && !m_strNewEdb.isEmpty())
            RememberRoot(m_strNewEdb);
        else if (!m_bReadOnly && !m_strNewStm.isEmpty())
            RememberRoot(m_strNewStm);
    }
    // An empty new path means that no move is planned for that file, and the user cannot start one
    // here.
    m_pNewEdb->setReadOnly(m_strNewEdb.isEmpty());
    m_pNewStm->setReadOnly(m_strNewStm.isEmpty());
    if (m_bReadOnly) {
        HideNewPath(m_pNewEdb, m_pNewEdbLabel);
        HideNewPath(m_pNewStm, m_pNewStmLabel);
        // Exchange 5.5 has no streaming database, so a page that only shows drops that row as
        // well.
        if (Exchange55()) {
            m_pCurrentStm->hide();
            m_pCurrentStmLabel->hide();
        }
    }
    return CPropertyPage::OnInitDialog();
}

// A null string means "leave this path alone", which is what OnApply passes for a path without a
// plan.
bool CMailboxPage::StoreNewPaths(const QString& edb, const QString& stm)
{
    KVR_DATABASE* db = Database();
    if (!db)
        return RefuseStore("EDB");
    try {
        if (!edb.isNull())
            db->newEdbPath = edb;
        if (!stm.isNull())
            db->newStmPath = stm;
    } catch (const std::bad_alloc&) {
        return RefuseStore(edb.isNull() ? "STM" : "EDB");
    }
    return true;
}

BOOL CMailboxPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    const KVR_DATABASE* db = Database();
    // A page that only shows never holds the sheet.
    if (m_bReadOnly || !db)
        return CPropertyPage::OnApply();
    // The stored plan decides, not the edit: clearing the text of a planned path does not get it
    // past the check.
    const bool hasEdb = !db->newEdbPath.isEmpty();
    const bool hasStm = !db->newStmPath.isEmpty();
    QString edb, stm;
    if (hasEdb
        && !CheckNewPath(m_strNewEdb,
                         {"You cannot change the drive letter of the new EDB path.",
                          "The new EDB path is not a qualified path.", "The new EDB path is a directory.",
                          "Please specify EDB file extension."},
                         kPathBuffer, &edb))
        return 0;
    if (hasStm
        && !CheckNewPath(m_strNewStm,
                         {"You cannot change the drive letter of the new STM path.",
                          "The new STM path is not a qualified path.", "The new STM path is a directory.",
                          "Please specify STM file extension."},
                         kPathBuffer, &stm))
        return 0;
    // Both paths have passed by now, so a refused streaming path leaves the stored database path
    // unchanged too.
    if ((hasEdb || hasStm) && !StoreNewPaths(edb, stm))
        return 0;
    // The user sees what was stored: X:\a\..\b.edb becomes X:\b.edb. The UpdateData below then
    // brings the members in line with the edits.
    if (hasEdb)
        m_pNewEdb->setText(edb);
    if (hasStm)
        m_pNewStm->setText(stm);
    UpdateData(TRUE_);
    return CPropertyPage::OnApply();
}

// --- the pages of one group path ------------------------------------------

CGroupPathPage::CGroupPathPage(const QString& caption, int templateId, const GroupPath& path)
    : CMailboxPage(caption, templateId), m_path(path)
{
    // m_path carries the ids, texts and pointers to members that set one group path apart from
    // another, so the steps below serve the log and the system page alike.
    m_pCurrentPath = AddEdit(path.currentId, true);
    m_pNewPath = AddEdit(path.newId, false);
    QGridLayout* grid = pageGrid(this);
    AddRow(grid, 0, lit(path.currentLabel), m_pCurrentPath);
    m_pNewLabel = AddRow(grid, 1, lit(path.newLabel), m_pNewPath);
    connect(m_pNewPath, &QLineEdit::textEdited, this, [this] { SetModified(); });
}

// Replaces the base's exchange, which would use the four edits of the database page.
void CGroupPathPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pCurrentPath, m_strCurrent);
    DDX_Text(pDX, m_pNewPath, m_strNew);
}

BOOL CGroupPathPage::OnInitDialog()
{
    if (m_pExchangeInfo) {
        const KVR_STORAGE_GROUP* g = Group();
        // The pointer to member picks the field: on the log page this reads g->logPath, on the
        // system page g->systemPath.
        m_strCurrent = Shown(g ? g->*m_path.current : QString(), m_path.fallback);
        m_strNew = g ? g->*m_path.planned : QString();
        if (!m_bReadOnly && !m_strNew.isEmpty())
            RememberRoot(m_strNew);
    }
    m_pNewPath->setReadOnly(m_strNew.isEmpty());
    if (m_bReadOnly)
        HideNewPath(m_pNewPath, m_pNewLabel);
    return CPropertyPage::OnInitDialog();
}

BOOL CGroupPathPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    KVR_STORAGE_GROUP* g = Group();
    if (m_bReadOnly || !g || (g->*m_path.planned).isEmpty())
        return CPropertyPage::OnApply();
    QString path;
    // Confirm runs only after the check has passed, so the user is asked about the resolved path
    // and not about one that would be refused anyway. Nothing is stored before both agree.
    if (!CheckNewPath(m_strNew, m_path.texts, kPathBuffer, &path) || !Confirm(path))
        return 0;
    g->*m_path.planned = path;
    m_pNewPath->setText(path);
    UpdateData(TRUE_);
    return CPropertyPage::OnApply();
}

// The ids are listed current first, then new: here 1087 and 1086, on the system page 1088 and
// 1089. Both pages give two texts only, since their paths are directories.
CLogPage::CLogPage()
    : CGroupPathPage(QStringLiteral("Transaction Log files"), 188,
                     {1087, 1086, "Current transaction &log path:", "&New transaction log path:",
                      &KVR_STORAGE_GROUP::logPath, &KVR_STORAGE_GROUP::newLogPath, "Invalid Log Path",
                      {"You cannot change the drive letter of the new log path.",
                       "The new log path is not a qualified path."}})
{
}

CSysPage::CSysPage()
    : CGroupPathPage(QStringLiteral("System Path"), 189,
                     {1088, 1089, "Current &system path:", "&New system path:", &KVR_STORAGE_GROUP::systemPath,
                      &KVR_STORAGE_GROUP::newSystemPath, "Invalid System Path",
                      {"You cannot change the drive letter of the new system path.",
                       "The new system path is not a qualified path."}})
{
}

// Only a drive root raises the question. No is the default button, and any answer but Yes keeps
// the sheet open with the plan unchanged.
bool CSysPage::Confirm(const QString& canonical)
{
    return !WinPath::IsDriveRoot(canonical)
           || KvrMessageBox(QStringLiteral("It is not recommended to set the new system path to a directory root.\n\n"
                                           "Do you want to continue?"),
                            MB_YESNO | MB_DEFBUTTON2)
                  == IDYES;
}

// --- the Drevlin directory page -------------------------------------------

CQDRPage::CQDRPage() : CMailboxPage(QStringLiteral("Drevlin Directory Location"), 107)
{
    m_pCurrent = AddEdit(1291, true);
    m_pNew = AddEdit(1086, false);
    m_pBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    m_pBrowse->setObjectName(QStringLiteral("button1023"));
    QGridLayout* grid = pageGrid(this);
    AddRow(grid, 0, QStringLiteral("Current Drevlin directory:"), m_pCurrent);
    AddRow(grid, 1, QStringLiteral("&New Drevlin directory:"), m_pNew);
    grid->addWidget(m_pBrowse, 1, 2);
    connect(m_pBrowse, &QPushButton::clicked, this, &CQDRPage::OnBrowse);
}

// The current path is written to its edit but not read back, so m_strCurrentPath keeps the real
// path for the comparison in OnApply instead of the display text.
void CQDRPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pNew, m_strNewPath);
    if (!pDX->m_bSaveAndValidate)
        m_pCurrent->setText(VisibleText(m_strCurrentPath));
}

BOOL CQDRPage::OnInitDialog()
{
    if (m_bEditable) {
        m_pBrowse->setEnabled(m_bBrowse);
    } else {
        m_pNew->setEnabled(false);
        m_pBrowse->setEnabled(false);
    }
    // Taken before the user can type. OnApply measures against this path's disk and does not
    // update it, so a second apply is still bound to the disk the page opened with.
    m_strOpeningPath = m_strNewPath;
    return CPropertyPage::OnInitDialog();
}

// Cancelling leaves the edit and the member as they were. A chosen folder is not checked here;
// OnApply treats it like typed text.
void CQDRPage::OnBrowse()
{
    CBrowseForFolder browser(this, 0, QStringLiteral("Please select a drevlin directory folder..."), m_strNewPath);
    browser.SetFlags(BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT);
    if (!browser.SelectFolder(0))
        return;
    m_strNewPath = browser.GetSelectedPath();
    m_pNew->setText(m_strNewPath);
}

// m_strNewPath holds the raw text until every check has passed and the resolved path replaces it.
// The opener's structures are not written.
BOOL CQDRPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    // Nothing the user could change can keep the sheet open.
    if (!m_bEditable)
        return CPropertyPage::OnApply();
    QString canon;
    const bool qualified = WinPath::Canonical(m_strNewPath, &canon);
    QString root;
    if (!FindDiskRoot(qualified ? canon : m_strNewPath, m_pDiskList, root))
        return 0;
    // A disk can be mounted in a folder, and its root is then no drive root. Comparing with the
    // root from the disk list covers that case, which the IsDriveRoot test further down is not
    // made for.
    if (qualified && WinPath::Equal(canon, root)) {
        KvrMessageBox(lit(kDrevlinRootText));
        return 0;
    }
    QString opening;
    QString openingRoot;
    // The opening path must itself lie on a listed disk; otherwise there is nothing to compare
    // with and the apply stops.
    if (!FindDiskRoot(WinPath::Canonical(m_strOpeningPath, &opening) ? opening : m_strOpeningPath, m_pDiskList,
                      openingRoot))
        return 0;
    if (!WinPath::Equal(root, openingRoot)) {
        KvrMessageBox(QStringLiteral("You cannot change the drive letter of the new Drevlin directory path."));
        return 0;
    }
    if (!qualified || WinPath::HasInvalidCharacter(canon) || canon.size() > kDrevlinBuffer - 1) {
        KvrMessageBox(QStringLiteral("The new Drevlin path is not a qualified path."));
        return 0;
    }
    // 100 characters pass, 101 do not; again the resolved form is counted.
    if (canon.size() > kMaxDrevlinChars) {
        KvrMessageBox(QString::asprintf("The maximum length of drevlin path is %ls.",
                                        qUtf16Printable(QString::number(kMaxDrevlinChars))));
        return 0;
    }
    if (WinPath::IsDriveRoot(canon)) {
        KvrMessageBox(lit(kDrevlinRootText));
        return 0;
    }
    QString current;
    // A directory cannot be moved into itself: from X:\Drevlin, X:\Drevlin\new is refused. The
    // same path is let through, as nothing would move. An empty or unresolvable current path skips
    // the test.
    if (!m_strCurrentPath.isEmpty() && WinPath::Canonical(m_strCurrentPath, &current)
        && !WinPath::Equal(current, canon) && WinPath::StartsWith(canon, current)) {
        KvrMessageBox(QStringLiteral("Cannot move the drevlin directory to a sub directory of the current location. "
                                     "Please select a different directory."));
        return 0;
    }
    m_strNewPath = canon;
    m_pNew->setText(canon);
    return CPropertyPage::OnApply();
}

// --- the MTA page ---------------------------------------------------------

CPropMtaPage::CPropMtaPage() : CMailboxPage(QStringLiteral("MTA System Files"), 271)
{
    m_pCurrentDatabase = AddEdit(1035, true);
    m_pCurrentRun = AddEdit(1036, true);
    m_pNewDatabase = AddEdit(1038, false);
    m_pNewRun = AddEdit(1037, false);
    QGridLayout* grid = pageGrid(this);
    AddRow(grid, 0, QStringLiteral("Current MTA &database path:"), m_pCurrentDatabase);
    m_pNewDatabaseLabel = AddRow(grid, 1, QStringLiteral("&New MTA database path:"), m_pNewDatabase);
    AddRow(grid, 2, QStringLiteral("Current MTA &run path:"), m_pCurrentRun);
    m_pNewRunLabel = AddRow(grid, 3, QStringLiteral("New MTA r&un path:"), m_pNewRun);
}

void CPropMtaPage::DoDataExchange(CDataExchange* pDX)
{
    DDX_Text(pDX, m_pCurrentDatabase, m_strCurrentDatabase);
    DDX_Text(pDX, m_pCurrentRun, m_strCurrentRun);
    DDX_Text(pDX, m_pNewDatabase, m_strNewDatabase);
    DDX_Text(pDX, m_pNewRun, m_strNewRun);
}

BOOL CPropMtaPage::OnInitDialog()
{
    // The page takes no read-only order of its opener; without a disk list
    // no new path could pass, so it only shows.
    m_bReadOnly = !m_pDiskList;
    // The MTA paths belong to the whole Exchange structure, not to a storage group, so neither the
    // row key nor Group() matters here.
    if (m_pExchangeInfo) {
        m_strCurrentDatabase = Shown(m_pExchangeInfo->mtaDatabasePath, "N/A");
        m_strCurrentRun = Shown(m_pExchangeInfo->mtaRunDir, "N/A");
        m_strNewDatabase = m_pExchangeInfo->newMtaDatabasePath;
        m_strNewRun = m_pExchangeInfo->newMtaRunDir;
        // One root serves both paths, the database path's first, so the run path must stay on the
        // same disk.
        if (!m_bReadOnly && !m_strNewDatabase.isEmpty())
            RememberRoot(m_strNewDatabase);
        else if (!m_bReadOnly && !m_strNewRun.isEmpty())
            RememberRoot(m_strNewRun);
    }
    m_pNewDatabase->setReadOnly(m_strNewDatabase.isEmpty());
    m_pNewRun->setReadOnly(m_strNewRun.isEmpty());
    if (m_bReadOnly) {
        HideNewPath(m_pNewDatabase, m_pNewDatabaseLabel);
        HideNewPath(m_pNewRun, m_pNewRunLabel);
    }
    return CPropertyPage::OnInitDialog();
}

BOOL CPropMtaPage::OnApply()
{
    if (!UpdateData(TRUE_))
        return 0;
    if (m_bReadOnly || !m_pExchangeInfo)
        return CPropertyPage::OnApply();
    const bool hasDatabase = !m_pExchangeInfo->newMtaDatabasePath.isEmpty();
    const bool hasRun = !m_pExchangeInfo->newMtaRunDir.isEmpty();
    // No directory text, so both are checked as directories, without asking the server.
    const PathTexts texts{"You cannot change the drive letter of the new path.", "The new path is not a qualified path."};
    QString database, run;
    if (hasDatabase && !CheckNewPath(m_strNewDatabase, texts, kPathBuffer, &database))
        return 0;
    if (hasRun && !CheckNewPath(m_strNewRun, texts, kPathBuffer, &run))
        return 0;
    // Storing waits until both paths have passed, so a refused run path does not leave a
    // half-changed plan.
    if (hasDatabase) {
        m_pExchangeInfo->newMtaDatabasePath = database;
        m_pNewDatabase->setText(database);
    }
    if (hasRun) {
        m_pExchangeInfo->newMtaRunDir = run;
        m_pNewRun->setText(run);
    }
    UpdateData(TRUE_);
    return CPropertyPage::OnApply();
}
