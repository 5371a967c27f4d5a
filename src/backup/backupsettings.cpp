/*
 * Carries backup choices between the client settings and the code that builds requests. Reads
 * replace unusable values with defaults, and writes store just the values a request hands back.
 * The other two functions take a live connection: one runs the checks before a backup, the other
 * collects the connection's part of a request.
 */
#include "backup/backupsettings.h"

#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "engine/storage.h"
#include "platform/win/messagebox.h"

namespace {

// A failed read, 0 and 255 all give the fallback, while 254 is kept. The test is made on the
// unsigned value, so a huge stored number cannot turn into a negative int.
int storedCount(const char* name, int fallback)
{
    DWORD value = DWORD(fallback);
    if (!GetSetClientDword(&value, 0, QString::fromLatin1(name)) || value < 1 || value > 254)
        return fallback;
    return int(value);
}

// An empty optional leaves the stored value untouched. The condition tests the optional and not v,
// so a present 0 is still written.
void writeDword(const std::optional<DWORD>& value, const char* name)
{
    if (DWORD v = value.value_or(0); value)
        GetSetClientDword(&v, TRUE_, QString::fromLatin1(name));
}

} // namespace

KvrStoredBackupSettings LoadStoredBackupSettings()
{
    KvrStoredBackupSettings s;
    DWORD rule = 0;
    GetSetClientDword(&rule, 0, QStringLiteral("KeepLastNSnapshotOpt"));
    s.deleteRule = rule == KVR_RETAIN_BY_COUNT ? KVR_RETAIN_BY_COUNT : KVR_RETAIN_BY_AGE;
    s.keepCount = storedCount("KeepLastNSnapshot", 8);
    QString days;
    if (GetSetClientString(days, 0, QStringLiteral("KeepLastNSnapshotOlder"))) {
        // Trimming comes first, so surrounding blanks do not count towards the 16 characters. A
        // longer or unusable text leaves the default of 7 days.
        days = days.trimmed();
        // Only an age a request would take is offered.
        if (days.size() <= 16 && KvrIsUsableKeepDays(days))
            s.keepDays = days;
    }
    s.verifyCount = storedCount("VerifyLastNSnapshot", 5);
    return s;
}

DWORD StoredBackupNaming()
{
    DWORD naming = KVR_NAMING_RECENT;
    GetSetClientDword(&naming, 0, QStringLiteral("UseRecent"));
    return naming == KVR_NAMING_UNIQUE ? KVR_NAMING_UNIQUE : KVR_NAMING_RECENT;
}

void StoreBackupWriteBack(const KvrBackupWriteBack& back)
{
    writeDword(back.verifyLastNSnapshot, "VerifyLastNSnapshot");
    writeDword(back.keepLastNSnapshotOpt, "KeepLastNSnapshotOpt");
    writeDword(back.keepLastNSnapshot, "KeepLastNSnapshot");
    if (QString days = back.keepLastNSnapshotOlder.value_or(QString()); back.keepLastNSnapshotOlder)
        GetSetClientString(days, TRUE_, QStringLiteral("KeepLastNSnapshotOlder"));
}

bool CheckBackupStorage(CServerConnection* connection, const std::vector<DWORD>& selected,
                        const KVR_EXCHANGE_INFO* info)
{
    if (!connection || !connection->CheckClusterGroup())
        return false;
    // Filled after the cluster check because that may reconnect; earlier values could describe the
    // server just left.
    const StorageConnection storage{connection->ServerRef(), connection->ServerName(), connection->VssMode(),
                                    connection->Exchange55()};
    DWORD logs = 0;
    return CheckDrevlinFreeSpace(storage, selected, logs, info,
                                 [](const StorageBox& box) { return KvrMessageBox(box.text, box.flags); });
}

KvrBackupEnvironment ConnectionBackupEnvironment(const CServerConnection* connection, const QString& exchangeServer)
{
    KvrBackupEnvironment e;
    e.exchangeServer = exchangeServer;
    e.naming = StoredBackupNaming();
    // Without a connection the server name and naming are still set, and the rest keeps the
    // defaults of KvrBackupEnvironment.
    if (!connection)
        return e;
    const CVerificationSettings& verify = connection->Verification();
    e.vssMode = connection->VssMode();
    e.noMountPointSwitch = verify.m_bNoMountPointSwitch;
    e.mountPointDir = verify.m_strMountPointDir;
    e.throttleEnabled = verify.m_bThrottleEnabled;
    e.throttleIoCount = verify.m_nThrottleIoCount;
    return e;
}
