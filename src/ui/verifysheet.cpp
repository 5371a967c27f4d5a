/*
 * Builds and runs the property sheets for database verification and keeps their pages in step with
 * the connection's settings. A sheet's constructor copies the settings into its pages, the modal
 * run lets the user edit them, and Finish, called after OK, writes back the override flag and
 * returns the chosen computer. ChooseVerificationComputer picks the sheet by Exchange version, and
 * InstallVerificationDialogs registers the same run functions as callbacks.
 * FollowVerificationComputer refreshes the mount point and throttling pages when they must
 * describe another computer.
 */
#include "ui/verifysheet.h"

#include "connection/verificationservices.h"
#include "platform/win/messagebox.h"
#include "ui/eseutilpathdlg.h"
#include "ui/viewservices.h"

namespace {
const char* const kSettingsTitle = "Database Verification Settings";
} // namespace

void CVerifySheetBase::OnHelp()
{
    CPropertyPage* page = GetActivePage();
    if (!page || !page->helpId())
        return;
    Q_EMIT helpRequested(page->helpId());
    WinHelp(page->helpId());
}

// Gathers the settings from two pages and the path, validates them for the computer, and copies
// the outcome back. The path is both input and output and must not be null. Without both pages it
// returns E_FAIL and changes nothing; after validation the values are copied back whatever the
// result.
HRESULT FollowVerificationComputer(CServerConnection& conn, CPropertySheet* sheet, const QString& computer,
                                   QString* path)
{
    auto* mount = sheet ? qobject_cast<CMountPointSetupPage*>(sheet->GetPage(VerifyPage::MountPoint)) : nullptr;
    auto* throttle = sheet ? qobject_cast<CEseUtilThrottlingPage*>(sheet->GetPage(VerifyPage::Throttling)) : nullptr;
    if (!mount || !throttle)
        return E_FAIL;
    mount->m_strComputer = computer;
    throttle->m_strComputer = computer;
    KvrEseutilSettings s;
    s.path = *path;
    s.mountDir = mount->m_strMountDir;
    s.useDriveLetter = mount->m_bUseDriveLetter;
    s.build = throttle->m_nServerBuild;
    s.throttling = throttle->m_bThrottle;
    // A negative count would become a huge DWORD, so it is raised to 0 here. The way back caps at
    // INT_MAX for the same reason.
    s.throttleCount = DWORD(qMax(throttle->m_nIoCount, 0));
    const HRESULT r = ValidateEseutilSettings(conn, computer, false, s);
    *path = s.path;
    mount->m_strMountDir = s.mountDir;
    mount->m_bUseDriveLetter = s.useDriveLetter;
    // The mode mirrors the flag, 0 for a drive letter and 1 for a mount directory, as in the
    // sheet's constructor; the two must change together.
    mount->m_nMountMode = s.useDriveLetter ? 0 : 1;
    mount->m_strOrigMountDir = s.mountDir;
    throttle->m_nServerBuild = s.build;
    throttle->m_bThrottle = s.throttling;
    throttle->m_nIoCount = int(qMin<DWORD>(s.throttleCount, INT_MAX));
    // The casts give the list one element type. A page not yet created is skipped; its fields
    // already hold the new values.
    for (CPropertyPage* page : {static_cast<CPropertyPage*>(mount), static_cast<CPropertyPage*>(throttle)})
        if (page->IsCreated())
            page->UpdateData(0);
    return r;
}

namespace {
// Builds below the throttling threshold get throttling switched off in the connection's own
// settings, not just in the copy shown. This happens as the sheet is constructed, so cancelling
// does not undo it. The settings are read again at the end to include the edit.
CVerificationSettings zeroedWithoutThrottling(CServerConnection& conn)
{
    if (conn.Verification().m_nServerBuild < KVR_THROTTLING_BUILD) {
        EditVerification(conn, [](CVerificationSettings& v) {
            v.m_bThrottleEnabled = false;
            v.m_nThrottleIoCount = 0;
        });
    }
    return conn.Verification();
}
} // namespace

CVerificationSheet::CVerificationSheet(CServerConnection& conn, QWidget* parent, bool newSetup,
                                       const QString& toolPath)
    : CVerifySheetBase(QString::fromLatin1(kSettingsTitle), parent)
    , m_server(&conn)
    , m_mount(&conn)
    , m_throttle(&conn)
    , m_conn(conn)
{
    const CVerificationSettings v = zeroedWithoutThrottling(conn);
    m_server.m_bNewSetup = newSetup;
    // The tool path matters only for a new setup; otherwise it is ignored.
    if (newSetup)
        m_server.m_strEseutilPath = toolPath;
    m_mount.m_bUseDriveLetter = v.m_bNoMountPointSwitch;
    m_mount.m_nMountMode = v.m_bNoMountPointSwitch ? 0 : 1;
    m_mount.m_strMountDir = v.m_strMountPointDir;
    m_override.m_bOverride = v.m_bVerifyOverride;
    m_throttle.m_bThrottle = v.m_bThrottleEnabled;
    m_throttle.m_nIoCount = int(qMin<DWORD>(v.m_nThrottleIoCount, INT_MAX));
    m_throttle.m_nServerBuild = v.m_nServerBuild;
    // The order must match the VerifyPage indexes, since FollowVerificationComputer finds its
    // pages by index and fails if the type there is different.
    AddPage(&m_server);
    AddPage(&m_mount);
    AddPage(&m_override);
    AddPage(&m_throttle);
}

QString CVerificationSheet::Finish()
{
    EditVerification(m_conn, [&](CVerificationSettings& s) { s.m_bVerifyOverride = m_override.m_bOverride; });
    return m_server.m_strComputer;
}

// If the server page cannot store its pending changes, OK leaves the sheet open. Cancel skips the
// store and closes.
void CVerificationSheet::done(int result)
{
    if (result == QDialog::Accepted && !m_server.StorePending())
        return;
    CVerifySheetBase::done(result);
}

// The pending changes are stored only once the base class has applied its pages successfully.
BOOL CVerificationSheet::OnApplyNow()
{
    return CVerifySheetBase::OnApplyNow() && m_server.StorePending() ? TRUE_ : 0;
}

CVerificationSheet55::CVerificationSheet55(CServerConnection& conn, QWidget* parent, bool unattended)
    : CVerifySheetBase(unattended ? QStringLiteral("Database Verification Setting") : QString::fromLatin1(kSettingsTitle),
                       parent)
    , m_server(&conn)
    , m_conn(conn)
    , m_bUnattended(unattended)
{
    m_server.m_bUnattended = unattended;
    m_override.m_bOverride = conn.Verification().m_bVerifyOverride;
    AddPage(&m_server);
    // Unattended use has no override page, which is why Finish then leaves the stored flag alone.
    if (!unattended)
        AddPage(&m_override);
}

QString CVerificationSheet55::Finish()
{
    if (!m_bUnattended)
        EditVerification(m_conn, [&](CVerificationSettings& s) { s.m_bVerifyOverride = m_override.m_bOverride; });
    return m_server.m_strComputer;
}

bool RunVerificationSheet(CServerConnection& conn, QWidget* parent, bool newSetup, const QString& toolPath,
                          QString* computer)
{
    CVerificationSheet sheet(conn, parent, newSetup, toolPath);
    // Needs a name so that it lives until the function returns, covering both the modal run and
    // Finish.
    const KvrVerificationSheetScope open;
    if (sheet.DoModal() != IDOK)
        return false;
    *computer = sheet.Finish();
    return true;
}

bool RunVerificationSheet55(CServerConnection& conn, QWidget* parent, bool unattended, QString* computer)
{
    CVerificationSheet55 sheet(conn, parent, unattended);
    const KvrVerificationSheetScope open;
    if (sheet.DoModal() != IDOK)
        return false;
    *computer = sheet.Finish();
    return true;
}

void OnVerificationSettings(CServerConnection& conn, QWidget* parent)
{
    if (conn.RefuseWhileRunning(QString::fromLatin1(CServerConnection::kBusyOperationText)))
        return;
    QString computer;
    ChooseVerificationComputer(conn, parent, &computer);
}

// Returns true when a computer is in effect, not merely when OK was pressed. If A was stored, B is
// applied and the sheet is then cancelled, the result is true with B, and the signal is sent as
// well. If nothing changed, cancelling returns false and sends no signal.
bool ChooseVerificationComputer(CServerConnection& conn, QWidget* parent, QString* computer)
{
    const QString before = conn.Verification().m_strVerificationServer;
    const bool ok = conn.Exchange55() ? RunVerificationSheet55(conn, parent, false, computer)
                                      : RunVerificationSheet(conn, parent, false, QString(), computer);
    if (!ok) {
        // Applied, then cancelled: the computer stored is the one runs must use.
        if (conn.Verification().m_strVerificationServer == before)
            return false;
        *computer = conn.Verification().m_strVerificationServer;
    }
    Q_EMIT conn.verificationServerChosen(*computer);
    return true;
}

// Registers the dialogs as callbacks, each using the connection's window as parent.
void InstallVerificationDialogs()
{
    KvrVerificationDialogs d;
    d.eseUtilPath = [](CServerConnection& conn, const QString& computer, QString* path) {
        CEseUtilPathDlg dlg(conn.Window());
        dlg.m_strComputer = computer;
        dlg.m_strEseutilPath = *path;
        // Cancelling leaves the caller's path as it was.
        if (dlg.DoModal() != IDOK)
            return false;
        *path = dlg.m_strEseutilPath;
        return true;
    };
    d.setupSheet = [](CServerConnection& conn, const QString& toolPath, QString* computer) {
        return RunVerificationSheet(conn, conn.Window(), true, toolPath, computer);
    };
    // Passes true for unattended, so this route shows the server page alone, whereas
    // ChooseVerificationComputer passes false and shows both pages.
    d.setupSheet55 = [](CServerConnection& conn, QString* computer) {
        return RunVerificationSheet55(conn, conn.Window(), true, computer);
    };
    SetVerificationDialogs(std::move(d));
}
