// The report share on the Exchange host and the administrative drive
// shares a restore needs.

#include "connection/kovarinreportpage.h"
#include "connection/serverconnection.h"
#include "platform/win/winpath.h"
#include "platform/net/netshare.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

namespace {
// The question in EnsureReportShare spells this name out in its text, so the two have to be
// changed together.
const QString kReportShareName = QStringLiteral("KVRReportFolder");
// Only looked up in order to be deleted; no share is created under this name.
const QString kLegacyReportShareName = QStringLiteral("KVR2KReportFolder");
const QString kRemark = QStringLiteral("*Created by Kovarin for Exchange*");
// Differs from the current remark by the asterisks alone. It marks a share whose access list may
// still need a reset, and since CreateShare writes the current remark, a share made again is not
// examined a second time.
const QString kOldRemark = QStringLiteral("Created by Kovarin for Exchange");

// The list a share of ours had before the access list was set on creation.
bool needsAclReset(const std::optional<ACL>& dacl)
{
    // A missing list lets everyone in and an empty one lets nobody in, so neither can stay.
    if (!dacl || dacl->entries.empty())
        return true;
    // A single entry for Everyone is replaced. A list with two or more entries, or with one for
    // somebody else, is left alone.
    if (dacl->entries.size() == 1) {
        const TRUSTEE& t = dacl->entries.front().trustee;
        return t.form == TRUSTEE_FORM::TRUSTEE_IS_SID && EqualSid(t.sid, kSidEveryone);
    }
    return false;
}
} // namespace

void CServerConnection::BuildReportShare(const QString& computer)
{
    const QString host = computer.isEmpty() ? ServerName() : computer;
    // Ends in a backslash so that a file name can be appended directly: for host MAIL1 it is
    // \\MAIL1\KVRReportFolder\.
    m_state.m_strReportShare =
        QString::asprintf("\\\\%ls\\%ls\\", qUtf16Printable(host), qUtf16Printable(kReportShareName));
}

void CServerConnection::SetupReportDirectory()
{
    // The report views list and delete through the share: afterwards it is
    // this server's or none, never the one of the server before.
    m_state.m_strReportShare.clear();
    if (!IsConnected())
        return;
    QString path, computer;
    const HRESULT hr = Server()->GetReportFolder(&path, &computer);
    // The one failure that is not treated as an error: the server has no folder yet, so the user
    // is led to the sheet in setup mode.
    if (hr == KVR_E_NO_REPORT_FOLDER) {
        KvrMessageBox(QStringLiteral("Please setup the report directory location on the following screen."));
        // When the sheet succeeds it has already built the share path itself, so the return below
        // skips nothing.
        if (!RunReportDirectorySheet(true, computer))
            KvrMessageBox(QStringLiteral("Please setup the report directory location from menu \"Options | Report "
                                         "Directory Setting\" before any other operations."));
        return;
    }
    if (FAILED(hr)) {
        ShowServerError(QString::asprintf("Failed to get report folder path of Exchange server %ls.",
                                          qUtf16Printable(ServerName())),
                        hr);
        return;
    }
    // The server may leave the computer empty, which stands for the Exchange server itself.
    const QString host = computer.isEmpty() ? ServerName() : computer;
    // Every answer except 0 leaves a usable share, including the one where the user kept the old
    // folder.
    if (EnsureReportShare(host, path) != 0)
        BuildReportShare(host);
}

// Returns 1 when the share was created or made again, -1 when it already pointed to the folder,
// kReportShareKeptOld when the user kept the old location and the server was set back to it, and 0
// when the user declined or a step failed.
int CServerConnection::EnsureReportShare(const QString& computer, const QString& folder)
{
    // The server names the computer; a full-control share is made only on
    // the server's own host unless the user agrees to another one.
    if (computer.compare(ServerName(), Qt::CaseInsensitive) != 0
        && computer.compare(ServerComputer(), Qt::CaseInsensitive) != 0
        && KvrMessageBox(QString::asprintf("The Kovarin server of Exchange server %ls keeps its reports on computer "
                                           "%ls.\n\nDo you want to set up the report folder share on computer %ls?",
                                           qUtf16Printable(ServerName()), qUtf16Printable(computer),
                                           qUtf16Printable(computer)),
                         MB_YESNO | MB_ICONQUESTION)
               != IDYES)
        return 0;

    // The share under the old name goes first. Whether the delete worked is not checked, as the
    // steps below concern only the current name.
    SHARE_INFO_502 legacy;
    if (NetShareGetInfo(computer, kLegacyReportShareName, 502, &legacy) == NERR_Success)
        NetShareDel(computer, kLegacyReportShareName, 0);

    SHARE_INFO_502 info;
    // The full record is kept, not just the status: recreate needs it to put the old share back,
    // and the remark and path decide what happens next.
    const NET_API_STATUS status = NetShareGetInfo(computer, kReportShareName, 502, &info);
    // With no share in the way, there is nothing to compare or to ask, and it is created at once.
    if (status == NERR_NetNameNotFound)
        return CreateShare(kReportShareName, folder, computer) ? 1 : 0;
    if (status != NERR_Success) {
        KvrMessageBox(status == DWORD(ERROR_ACCESS_DENIED)
                          ? QString::asprintf("Error on NetShareGetInfo.\nError code: %u.\n\nAccess Denied\n\nCannot "
                                              "setup the report share.",
                                              status)
                          : QString::asprintf("Error on NetShareGetInfo.\nError code: %u.\n\nCannot setup the report "
                                              "share.",
                                              status));
        return 0;
    }

    // Deletes the share for a re-creation at `target`; puts the old share
    // back when the new one cannot be made.
    auto recreate = [&](const QString& target, const char* deleteFailure, const char* deleteDenied) -> int {
        // The share name has to be free before it can be added again, so the delete comes first
        // and a failure there leaves the old share in place.
        const NET_API_STATUS del = NetShareDel(computer, kReportShareName, 0);
        if (del != NERR_Success) {
            // The caller may pass null for the access denied text, and then the general one is
            // used for that error too. Both formats take exactly one long.
            const char* format = del == DWORD(ERROR_ACCESS_DENIED) && deleteDenied ? deleteDenied : deleteFailure;
            KvrMessageBox(QString::asprintf(format, long(del)));
            return 0;
        }
        if (CreateShare(kReportShareName, target, computer))
            return 1;
        DWORD parmErr = 0;
        // Adds the record as it was read, with its old path and settings. The answer stays 0 even
        // when this succeeds, because the requested share was not made.
        NetShareAdd(computer, 502, info, &parmErr);
        return 0;
    };

    // Only shares with the old remark are examined. One with the current remark, or with a remark
    // of someone else's, keeps its access list.
    if (info.remark == kOldRemark) {
        std::optional<ACL> dacl;
        const DWORD err = GetNamedSecurityInfo(QString::asprintf("\\\\%ls\\%ls", qUtf16Printable(computer),
                                                                 qUtf16Printable(kReportShareName)),
                                               DACL_SECURITY_INFORMATION, &dacl);
        if (err != ERROR_SUCCESS) {
            KvrMessageBox(QString::asprintf("Failed to get security info on the report folder share.\nError Code: "
                                            "%u\n\n",
                                            err));
            return 0;
        }
        if (needsAclReset(dacl)) {
            // Made again at the wanted folder and not at its present one, so this also moves the
            // share, without the question asked further down.
            return recreate(folder,
                            "Error on NetShareDel.\nError code: %ld.\n\nCannot reset the permission on the report "
                            "folder share.",
                            "Error on NetShareDel.\nError code: %ld.\n\nAccess Denied\n\nCannot reset the permission "
                            "on the report folder share.");
        }
    }

    // Both sides are normalized and compared without regard to case, as Windows paths are:
    // c:\reports and C:\Reports count as the same folder.
    if (WinPath::Normalized(info.path).compare(WinPath::Normalized(folder), Qt::CaseInsensitive) == 0)
        return -1;

    const QString question = QString::asprintf(
        "The Kovarin report folder for Exchange server on computer %ls is changed.\nBut the current path for Kovarin "
        "report folder share KVRReportFolder has been set to\n%ls.\n\nDo you want to change to the new report "
        "folder\n%ls?\n\nClick Yes to use the new report folder location.\nClick No to use the previous report "
        "folder location. \n\nIf you change the report directory, the share on the old report folder location will "
        "be removed\nand a new share created for the new location.\nAdditionally, you will not be able to access "
        "previously existing reports using Kovarin. \nHowever, they can still be accessed in %ls .",
        qUtf16Printable(computer), qUtf16Printable(info.path), qUtf16Printable(folder), qUtf16Printable(info.path));
    // Yes moves the share to the new folder. Any other answer goes on below and keeps the old one.
    if (KvrMessageBox(question, MB_YESNO | MB_ICONQUESTION) == IDYES)
        return recreate(folder, "Error on NetShareDel.\nError code: %ld.\n\nCannot setup the report share.", nullptr);

    // Keeping the old location: the server must write where the share points.
    if (!IsConnected())
        return 0;
    // If the share points to D:\Old and the server was given C:\New, a No sets the server back to
    // D:\Old, so that reports land where the share looks for them.
    const HRESULT hr = Server()->SetReportFolder(WinPath::Normalized(info.path));
    if (FAILED(hr)) {
        ShowServerError(QString::asprintf("Failed to set Kovarin report folder path on Exchange server computer %ls.",
                                          qUtf16Printable(computer)),
                        hr);
        return 0;
    }
    return kReportShareKeptOld;
}

BOOL CServerConnection::EnsureDriveShare(int driveIndex)
{
    // Limits the index to the letters A to Z, as it is added to 'A' below.
    if (driveIndex < 0 || driveIndex > 25)
        return 0;
    const QChar letter = QChar(u'A' + driveIndex);
    const QString root = QString(letter) + QStringLiteral(":\\");
    const QString share = QString(letter) + QStringLiteral("$");
    SHARE_INFO_502 info;
    const NET_API_STATUS status = NetShareGetInfo(ServerName(), share, 502, &info);
    if (status == NERR_Success) {
        // A share of that name may point elsewhere, for it is only a name. It is accepted only
        // when it leads to the root of the drive.
        if (info.path.compare(root, Qt::CaseInsensitive) == 0)
            return TRUE_;
        KvrMessageBox(QString::asprintf("The path for share %ls is not %ls.\n\nThis drive cannot be used as temporary "
                                        "log and patch folder for restore.",
                                        qUtf16Printable(share), qUtf16Printable(root)));
        return 0;
    }
    if (status == NERR_NetNameNotFound) {
        // Created only with the user's consent, because it opens a whole drive to the accounts
        // CreateShare lets in.
        if (KvrMessageBox(QString::asprintf("An administrative share for drive %ls does not exist and is required for "
                                            "the temporary log and patch directory.\n\nDo you want to create this "
                                            "share %ls?",
                                            qUtf16Printable(root), qUtf16Printable(share)),
                          MB_YESNO | MB_ICONQUESTION)
            != IDYES)
            return 0;
        return CreateShare(share, root, ServerName());
    }
    KvrMessageBox(status == DWORD(ERROR_ACCESS_DENIED)
                      ? QString::asprintf("Error on NetShareGetInfo.\nError code: %ld.\n\nAccess Denied\n\nCannot setup "
                                          "the temporary folder for restore.",
                                          long(status))
                      : QString::asprintf("Error on NetShareGetInfo.\nError code: %ld.\n\nCannot setup the temporary "
                                          "folder for restore.",
                                          long(status)));
    return 0;
}

// Creates a disk share that the current user and the administrators can use in full. It shows its
// own message on failure, so callers only pass the result on.
BOOL CServerConnection::CreateShare(const QString& name, const QString& path, const QString& computer)
{
    const QString folder = WinPath::Normalized(path);
    QString user, domain;
    GetCurrentUserName(user, domain);
    const QString trusteeName = domain.isEmpty() ? user : domain + QLatin1Char('\\') + user;

    EXPLICIT_ACCESS byName;
    byName.permissions = GENERIC_ALL;
    byName.mode = ACCESS_MODE::SET_ACCESS;
    byName.inheritance = NO_INHERITANCE;
    byName.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_NAME;
    byName.trustee.name = trusteeName;
    // Copies the rights of the first entry and changes only whom they are for. The group is given
    // by its SID, because its name differs between language versions of Windows.
    EXPLICIT_ACCESS admins = byName;
    admins.trustee.form = TRUSTEE_FORM::TRUSTEE_IS_SID;
    admins.trustee.name.clear();
    admins.trustee.sid = kSidAdministrators;

    ACL acl;
    // No old list is passed in, so the result holds these two entries and nothing else. An account
    // that matches neither gets no access through the share.
    const DWORD aclStatus = SetEntriesInAcl({byName, admins}, nullptr, &acl);
    if (aclStatus != ERROR_SUCCESS) {
        KvrMessageBox(QString::asprintf("Error on SetEntriesInAcl().\nError code: %u.\n\nThe share %ls was not "
                                        "created.",
                                        aclStatus, qUtf16Printable(name)));
        return 0;
    }

    SHARE_INFO_502 info;
    info.netname = name;
    info.type = STYPE_DISKTREE;
    info.remark = kRemark;
    info.permissions = ACCESS_ALL;
    // -1 means no limit on the number of connections.
    info.maxUses = -1;
    info.currentUses = 0;
    info.path = folder;
    info.securityDescriptor = SECURITY_DESCRIPTOR{acl};
    DWORD parmErr = 0;
    // Level 502 is used because it carries the security descriptor, so the share has its access
    // list from the moment it exists. On an invalid parameter, parmErr tells which one it was.
    const NET_API_STATUS status = NetShareAdd(computer, 502, info, &parmErr);
    if (status == NERR_Success)
        return TRUE_;
    if (status == DWORD(ERROR_ACCESS_DENIED))
        KvrMessageBox(QString::asprintf("Error on NetShareAdd.\nError code: %u(index: %u).\n\nAccess Denied.", status,
                                        parmErr));
    else if (status == DWORD(NERR_UnknownDevDir))
        KvrMessageBox(QString::asprintf("Error on NetShareAdd.\nError code: %u(index: %u).\n\nThe device or directory "
                                        "does not exist.",
                                        status, parmErr));
    else
        KvrMessageBox(QString::asprintf("Error on NetShareAdd.\n\nError code: %u(index: %u).", status, parmErr));
    return 0;
}

void CServerConnection::OnReportDirectorySetting()
{
    if (RefuseWhileRunning(QString::fromLatin1(kBusyOperationText)))
        return;
    // The computer is left empty, so the page uses the one the server names or else the server
    // itself. The result is not needed, since the sheet updates the share path on success.
    RunReportDirectorySheet(false, QString());
}

bool CServerConnection::RunReportDirectorySheet(bool setupMode, const QString& computer)
{
    // Application modal either way; the frame only places it.
    CPropertySheet sheet(QStringLiteral("Kovarin Report Directory Setting"), Window());
    // Without an Apply button the page is applied through OK, so one run of the sheet ends in a
    // single outcome.
    sheet.ModifyFlags(0, PSH_NOAPPLYNOW);
    CKovarinReportPage page(this);
    page.m_bSetupMode = setupMode ? TRUE_ : 0;
    page.m_strReportComputer = computer;
    sheet.AddPage(&page);
    // OK alone is not enough: m_nShareResult starts at 0 and changes only when an apply got as far
    // as the share.
    if (sheet.DoModal() != IDOK || page.m_nShareResult == 0)
        return false;
    // Asks the page and not the parameter, because the page may have learned the computer from the
    // server while it opened.
    BuildReportShare(page.ReportComputer());
    return true;
}
