/*
 * Answers share, access-list and UNC-path calls out of whichever provider is registered; with none
 * registered, no host is found. NetShareGetInfo and NetShareAdd check their arguments, normalise
 * the server name and ask the provider whether it has that host before handing the work on.
 * GetNamedSecurityInfo goes through NetShareGetInfo, while SetEntriesInAcl works purely on lists
 * in memory. ResolveUncPath turns a share path into a local one, and BrowsableDriveFolders yields
 * the roots HostPathOf needs for the way back. The provider slot is the shared state; a function
 * holds its own shared_ptr, so the provider outlives the call.
 */
#include "platform/net/netshare.h"

#include "platform/win/providerslot.h"
#include "platform/win/win.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QStringList>

const SID kSidEveryone{QStringLiteral("S-1-1-0")};
const SID kSidAdministrators{QStringLiteral("S-1-5-32-544")};

namespace {

ProviderSlot<INetShareProvider> g_provider;

// "\\NAME" and "NAME" name the same server; empty is this computer.
QString ServerName(const QString& server)
{
    // Trimming comes first, or a leading blank would hide the separators from the loop. A name
    // made only of separators also ends up as this computer.
    QString s = server.trimmed();
    while (s.startsWith(QLatin1Char('\\')) || s.startsWith(QLatin1Char('/')))
        s.remove(0, 1);
    return s.isEmpty() ? LocalComputerName() : s;
}

bool ValidShareName(const QString& name)
{
    // The length is taken untrimmed, so surrounding blanks count towards the limit; exactly 80
    // characters still pass.
    if (name.trimmed().isEmpty() || name.size() > NNLEN)
        return false;
    for (QChar c : name)
        if (c.unicode() < 32 || QStringLiteral("\"/\\[]:|<>+;,?*=").contains(c))
            return false;
    return true;
}

bool SameTrustee(const TRUSTEE& a, const TRUSTEE& b)
{
    // A SID and a name never match, even if both stand for one account, since no account lookup
    // happens here.
    if (a.form != b.form)
        return false;
    return a.form == TRUSTEE_FORM::TRUSTEE_IS_SID ? EqualSid(a.sid, b.sid)
                                                   : a.name.compare(b.name, Qt::CaseInsensitive) == 0;
}

// Splits "\\host\share\rest" at its separators (doubled ones tolerated).
bool SplitUnc(const QString& unc, QStringList* parts)
{
    // Keeps at(0) and at(1) below within range.
    if (unc.size() < 3)
        return false;
    const QChar a = unc.at(0), b = unc.at(1);
    const auto sep = [](QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); };
    if (!sep(a) || !sep(b))
        return false;
    *parts = unc.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    // Host and share are the minimum: "\\PC1\\Data\a" gives PC1, Data, a, while "\\PC1" gives one
    // part and fails.
    return parts->size() >= 2;
}

} // namespace

void SetNetShareProvider(std::shared_ptr<INetShareProvider> provider) { g_provider.set(std::move(provider)); }

std::shared_ptr<INetShareProvider> NetShareProvider() { return g_provider.get(); }

QStringList NetEnumComputers()
{
    const auto provider = NetShareProvider();
    if (!provider)
        return {};
    QStringList names;
    for (const QString& raw : provider->hosts()) {
        const QString name = raw.trimmed();
        // The first spelling wins: "PC1" followed by "pc1" leaves only "PC1".
        if (!name.isEmpty() && !names.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    names.sort(Qt::CaseInsensitive);
    return names;
}

NET_API_STATUS NetShareGetInfo(const QString& server, const QString& netname, DWORD level, SHARE_INFO_502* info)
{
    if (level != 502)
        return ERROR_INVALID_LEVEL_NET;
    if (!info)
        return ERROR_INVALID_PARAMETER;
    const auto provider = NetShareProvider();
    const QString host = ServerName(server);
    if (!provider || !provider->hasHost(host))
        return ERROR_BAD_NETPATH;
    return provider->getShare(host, netname, info);
}

NET_API_STATUS NetShareAdd(const QString& server, DWORD level, const SHARE_INFO_502& info, DWORD* parmErr)
{
    // Cleared before any check, so a failure that concerns no field does not leave an old field
    // number behind.
    if (parmErr)
        *parmErr = 0;
    if (level != 502)
        return ERROR_INVALID_LEVEL_NET;
    auto invalid = [&](DWORD field) {
        if (parmErr)
            *parmErr = field;
        return static_cast<NET_API_STATUS>(ERROR_INVALID_PARAMETER);
    };
    if (!ValidShareName(info.netname))
        return invalid(SHI_NETNAME_PARMNUM);
    if (info.type != STYPE_DISKTREE)
        return invalid(SHI_TYPE_PARMNUM);
    if (info.remark.size() > MAXCOMMENTSZ)
        return invalid(SHI_REMARK_PARMNUM);
    // -1, the default in SHARE_INFO_502, is the lowest value accepted; 0 passes as well.
    if (info.maxUses < -1)
        return invalid(SHI_MAX_USES_PARMNUM);
    if (info.path.trimmed().isEmpty())
        return invalid(SHI_PATH_PARMNUM);
    // The host is looked up after the fields, so a bad share name on an unknown host answers
    // ERROR_INVALID_PARAMETER, not ERROR_BAD_NETPATH.
    const auto provider = NetShareProvider();
    const QString host = ServerName(server);
    if (!provider || !provider->hasHost(host))
        return ERROR_BAD_NETPATH;
    return provider->addShare(host, info, parmErr);
}

NET_API_STATUS NetShareDel(const QString& server, const QString& netname, DWORD reserved)
{
    const auto provider = NetShareProvider();
    const QString host = ServerName(server);
    if (!provider || !provider->hasHost(host))
        return ERROR_BAD_NETPATH;
    return provider->deleteShare(host, netname);
}

DWORD GetNamedSecurityInfo(const QString& objectName, DWORD securityInfo, std::optional<ACL>* dacl)
{
    if (!dacl)
        return ERROR_INVALID_PARAMETER;
    // Emptied first, so no failure below leaves the caller with a list from an earlier call.
    dacl->reset();
    QStringList parts;
    // Exactly host and share: a path to a folder below the share is refused.
    if (!SplitUnc(objectName, &parts) || parts.size() != 2)
        return ERROR_INVALID_PARAMETER;
    SHARE_INFO_502 info;
    const NET_API_STATUS status = NetShareGetInfo(parts.at(0), parts.at(1), 502, &info);
    if (status != NERR_Success)
        return status;
    // Success with an empty *dacl means the list was not asked for, or the share has no descriptor
    // or no list in it. A list with zero entries is different and is copied as such.
    if ((securityInfo & DACL_SECURITY_INFORMATION) && info.securityDescriptor)
        *dacl = info.securityDescriptor->dacl;
    return ERROR_SUCCESS;
}

DWORD SetEntriesInAcl(const std::vector<EXPLICIT_ACCESS>& entries, const ACL* oldAcl, ACL* newAcl)
{
    if (!newAcl)
        return ERROR_INVALID_PARAMETER;
    static const QRegularExpression sidForm(QStringLiteral("^S-1-\\d+(-\\d+)*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    // All entries are checked before anything is built, so one bad entry leaves *newAcl untouched.
    for (const EXPLICIT_ACCESS& e : entries) {
        if (e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_NAME && e.trustee.name.trimmed().isEmpty())
            return ERROR_NONE_MAPPED_NET;
        if (e.trustee.form == TRUSTEE_FORM::TRUSTEE_IS_SID && !sidForm.match(e.trustee.sid.text).hasMatch())
            return ERROR_INVALID_SID_NET;
    }
    // Working on a copy lets oldAcl and newAcl point to the same list.
    ACL out = oldAcl ? *oldAcl : ACL{};
    for (const EXPLICIT_ACCESS& e : entries) {
        // Order matters, because this also drops entries added earlier in the same call: a grant
        // then a set for one trustee leaves just the set, while a set then a grant leaves both.
        if (e.mode == ACCESS_MODE::SET_ACCESS)
            std::erase_if(out.entries, [&](const EXPLICIT_ACCESS& old) { return SameTrustee(old.trustee, e.trustee); });
        out.entries.push_back(e);
    }
    *newAcl = std::move(out);
    return ERROR_SUCCESS;
}

QString ResolveUncPath(const QString& unc)
{
    QStringList parts;
    if (!SplitUnc(unc, &parts))
        return QString();
    // Parts 0 and 1 are host and share; any ".." component after them is refused before the
    // provider is asked.
    const QStringList rest = parts.mid(2);
    if (rest.contains(QStringLiteral("..")))
        return QString();
    const auto provider = NetShareProvider();
    if (!provider || !provider->hasHost(parts.at(0)))
        return QString();
    const QString sharePath = provider->sharePath(parts.at(0), parts.at(1));
    if (sharePath.isEmpty())
        return QString();
    const QString shareLocal = provider->localPathFor(parts.at(0), sharePath);
    if (shareLocal.isEmpty() || rest.isEmpty())
        return shareLocal;
    const QString local = provider->localPathFor(parts.at(0), sharePath + QLatin1Char('\\') + rest.join(QLatin1Char('\\')));
    // The added slash makes the prefix end at a folder boundary: with the share at /srv/data,
    // /srv/data/x passes but /srv/database does not.
    if (local != shareLocal && !local.startsWith(shareLocal + QLatin1Char('/')))
        return QString();
    return local;
}

QStringList BrowsableDriveFolders(const QString& host)
{
    if (!IsThisComputer(host))
        return {};
    const std::shared_ptr<INetShareProvider> provider = NetShareProvider();
    if (!provider || !provider->hasHost(host))
        return {};
    // The index is the drive letter, so missing drives keep an empty slot and C stays at 2.
    QStringList roots(26);
    bool any = false;
    for (int i = 0; i < 26; ++i) {
        const QString root = provider->localPathFor(host, QString(QChar(u'A' + i)) + QStringLiteral(":\\"));
        if (!root.isEmpty() && QFileInfo(root).isDir()) {
            // Canonical form matches what HostPathOf compares against, with links resolved on both
            // sides.
            roots[i] = QFileInfo(root).canonicalFilePath();
            any = true;
        }
    }
    return any ? roots : QStringList();
}

QString HostPathOf(const QString& localFolder, const QStringList& roots)
{
    // Empty for a folder that does not exist, which stops the loop before its first pass.
    const QString folder = QFileInfo(localFolder).canonicalFilePath();
    for (int i = 0; i < int(roots.size()) && !folder.isEmpty(); ++i) {
        const QString& root = roots[i];
        if (root.isEmpty() || (folder != root && !folder.startsWith(root + QLatin1Char('/'))))
            continue;
        // With roots[2] "/srv/c" and folder "/srv/c/a/b", the rest is "/a/b", loses its slash and
        // becomes "C:\a\b"; the root itself gives "C:\".
        QString rest = folder.mid(root.size());
        if (rest.startsWith(QLatin1Char('/')))
            rest.remove(0, 1);
        return QString(QChar(u'A' + i)) + QStringLiteral(":\\") + rest.replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    return QString();
}
