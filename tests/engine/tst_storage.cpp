// The storage routines: re-rooting, LUN texts, disk lookups, and the
// free-space and folder checks before a backup or a restore, the latter
// against the simulated server. The checks show nothing themselves: every
// box they hand back is compared by its text and its kind.

#include "engine/storage.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/hostdisk.h"
#include "support/labbuilder.h"
#include "support/msgresponder.h"
#include "support/nullkvrserver.h"
#include "support/scratchregistry.h"
#include "support/simtesthelpers.h"

#include <QtTest>

namespace {

const QString kServer = QStringLiteral("EXCH01");
constexpr quint32 kLocal = KVR_DISK_ID_LOCAL;

// Forwards to the lab's server and notes the free-space questions asked.
class WatchedServer : public NullKvrServer {
public:
    ComPtr<IKvrServer> inner;
    QStringList drevlinCalls;  // "<group>/<pass>"
    QStringList restoreTemps;  // the temporary folder of each restore query

    // The question is noted before it is forwarded, so one that the lab answers with an error is
    // in the list too. In the expected calls the pass is 1 for a group whose Drevlin directory
    // lies on another LUN than its logs, and 0 where both share a LUN.
    HRESULT QueryDrevlinFreeSpace(const QString& server, const QString& group, const QString& logPath, DWORD* logs,
                                  quint64* free, LONG pass) override
    {
        drevlinCalls << QStringLiteral("%1/%2").arg(group).arg(pass);
        return inner->QueryDrevlinFreeSpace(server, group, logPath, logs, free, pass);
    }
    // Keeps just the temporary folder, since that is what differs by mode: a VSS or Exchange 5.5
    // restore sends an empty one.
    HRESULT QueryRestoreFreeSpace(const QString& temp, const QString& logPath, const QString& drevlinFile,
                                  quint64* tempFree, quint64* logFree, LONG* flag) override
    {
        restoreTemps << temp;
        return inner->QueryRestoreFreeSpace(temp, logPath, drevlinFile, tempFree, logFree, flag);
    }
};

// The kinds of box the checks hand back.
StorageBox Plain(const QString& text) { return {text, MB_OK}; }
StorageBox Exclaim(const QString& text) { return {text, MB_OK | MB_ICONEXCLAMATION}; }
StorageBox Ask(const QString& text) { return {text, MB_YESNO | MB_ICONQUESTION}; }

// Boxes as QCOMPARE shows them: the flags, then the text.
QStringList Described(const QList<StorageBox>& boxes)
{
    // Comparing strings makes a failed QCOMPARE print the box that differs. An Exclaim box starts
    // with "0x30 " (MB_OK 0 and MB_ICONEXCLAMATION 0x30), an Ask box with "0x24 " (MB_YESNO 4 and
    // MB_ICONQUESTION 0x20).
    QStringList out;
    for (const StorageBox& box : boxes)
        out << QString::asprintf("0x%x ", box.flags) + box.text;
    return out;
}

// Appends the error block to a text, in the form that decodeServerError gives a code with a
// description: lower-case hex, then the description with no line break after it.
StorageBox ServerError(const QString& text, HRESULT hr, const QString& description)
{
    return Exclaim(text
                   + QString::asprintf("\n\nError Code: 0x%x\n\n%ls", uint32_t(hr), qUtf16Printable(description)));
}

// --- the Drevlin check's world ---------------------------------------------
// Groups in record order: Empty (no Drevlin directory), Mail1 (logs E:,
// Drevlin H:), Mail2 (logs F:, Drevlin h:), Public (logs and Drevlin on G:),
// Archive (logs and Drevlin on H:).
enum { kEmpty, kMail1, kMail2, kPublic, kArchive };

// The check works from this record, while the lab's server may get a copy with one group removed.
// Public and Archive are given no Drevlin directory here; the expected boxes name
// G:\Drevlin\Public and H:\Drevlin\Archive, so the builder puts one on the log volume. That is why
// the fields of Empty are cleared after build().
KVR_EXCHANGE_INFO DrevlinRecord()
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("Empty")).volumes({1});
    e.group(QStringLiteral("Mail1")).volumes({1}).drevlinDir(QStringLiteral("H:\\Drevlin\\Mail1"));
    e.group(QStringLiteral("Mail2")).volumes({2}).drevlinDir(QStringLiteral("H:\\Drevlin\\Mail2"));
    e.group(QStringLiteral("Public")).volumes({3});
    e.group(QStringLiteral("Archive")).volumes({4});
    KVR_EXCHANGE_INFO info = e.build();
    info.storageGroups[kEmpty].drevlinDir = QString();
    info.storageGroups[kEmpty].drevlinRoot = QString();
    // The lower-case root makes Mail1 and Mail2 share a LUN only if roots are compared without
    // regard to case; otherwise their logs would not be added up.
    info.storageGroups[kMail2].drevlinRoot = QStringLiteral("h:\\");
    return info;
}

StorageBox OwnVerdict(quint64 free, const QString& dir)
{
    return Exclaim(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory %ls, "
                                     "and it is not enough to complete Kovarin backup.\n\nPlease expand current "
                                     "volume, or re-run Configuration Wizard to set the Drevlin directory to a "
                                     "different volume.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(dir)));
}

StorageBox GroupShort(quint64 free, const QString& dir, unsigned long logs)
{
    return Exclaim(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory %ls, "
                                     "and it is not enough for copying %lu logs to this directory.\n\nPlease expand "
                                     "current volume, or re-run Configuration Wizard to set the Drevlin directory "
                                     "to a different volume.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(dir), logs));
}

// The wording for groups that share a Drevlin LUN and fit singly but not together. The directory
// named is that of the first of them: Mail1's in the rows that also select Mail2.
StorageBox TotalShort(quint64 free, const QString& dir, unsigned long logs)
{
    return Exclaim(QString::asprintf("There is only %llu KB free disk space available for the Drevlin directory %ls, "
                                     "and it is not enough for copying totally %lu logs to this directory.\n\nPlease "
                                     "expand current volume, or re-run Configuration Wizard to set the Drevlin "
                                     "directory to a different volume, or select less storage groups to backup at "
                                     "this time.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(dir), logs));
}

StorageBox NoDrevlinDir(const QString& group)
{
    return Exclaim(QString::asprintf("The Drevlin directory of storage group %ls is not set, so its free disk space "
                                     "cannot be checked.\n\nPlease re-run Configuration Wizard to set the Drevlin "
                                     "directory of this storage group.",
                                     qUtf16Printable(group)));
}

StorageBox DrevlinQueryFailed(const QString& group)
{
    return ServerError(QStringLiteral("Failed to get free disk space information for Drevlin directory."), E_FAIL,
                       QStringLiteral("Storage group \"%1\" was not found on Exchange server EXCH01.").arg(group));
}

const StorageBox kContinueBackup = Ask(QStringLiteral("Do you want to continue the backup?"));

struct DrevlinCase {
    // One flag per group in record order, nonzero for selected. The list may be shorter than the
    // record; the groups past its end then count as not selected.
    QList<DWORD> selected;
    quint64 freeG = 0;            // 0 = the lab's default
    quint64 freeH = 0;
    QList<quint32> logs{20, 20, 20, 20, 20}; // pending logs per group
    QString missingInLab;         // a group the server does not know
    bool noServer = false;
    QList<StorageBox> boxes;
    QList<int> answers;           // IDOK when shorter than boxes
    bool result = true;
    // The expected sum of pending logs of the groups whose Drevlin LUN is not their log LUN. A
    // group judged by the server itself adds nothing, nor does one whose query failed.
    DWORD logCount = 0;
    QStringList calls;
};

// --- the restore checks' world ---------------------------------------------
enum Mode { Normal, Vss, Ex55 };

const QString kTemp = QStringLiteral("D:\\Restore\\Temp");
const QString kLogPath = QStringLiteral("E:\\SG1\\Logs");
const StorageBox kContinueRestore = Ask(QStringLiteral("Do you want to continue the restore operation?"));

StorageBox TempShort(quint64 free, const QString& temp, unsigned long logs)
{
    return Exclaim(QString::asprintf("There is only %llu KB free disk space available for the temp directory %ls, and "
                                     "it is not enough for copying %lu logs to this directory.\n\nPlease select a "
                                     "different temporary directory for restore.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(temp), logs));
}

StorageBox LogsShort(quint64 free, long logs)
{
    return Exclaim(QString::asprintf("There is only %llu KB free disk space available for the logs at %ls, and it is "
                                     "not enough for copying %ld logs to this directory for restore operation.\n\n"
                                     "Please try to make more free disk space available for the log volume.",
                                     static_cast<unsigned long long>(free), qUtf16Printable(kLogPath), logs));
}

// A warning that does not stop the restore, unlike LogsShort. MB_ICONWARNING has the same value as
// MB_ICONEXCLAMATION, so the two boxes differ in their text, not in their flags.
StorageBox LogsNearlyFull(quint64 free)
{
    return {QString::asprintf("There is only %llu KB free disk space available for the logs at %ls, and it is not "
                              "enough for restore operation.\n\nPlease try to make more free disk space available "
                              "for the log volume.",
                              static_cast<unsigned long long>(free), qUtf16Printable(kLogPath)),
            MB_OK | MB_ICONWARNING};
}

// The HRESULT is a parameter because the cause decides what follows: a missing path ends the
// check, while another failure leads to kContinueRestore.
StorageBox RestoreQueryFailed(HRESULT hr, const QString& description)
{
    return ServerError(QStringLiteral("Failed to get temporary or transaction log path free disk space information."),
                       hr, description);
}

// The defaults pass: 10 logs need 10 * 5120 + 1024 = 52224 KB in the temporary folder, exactly
// what is there, and the 5 later logs need 26624 KB of the 1048576 KB on the log volume.
struct RestoreCase {
    int mode = Normal;
    DWORD kind = 0;
    // The answer the lab gives through the flag argument of QueryRestoreFreeSpace. With 1 the log
    // volume need not hold the logs of an up-to-the-minute restore.
    LONG flag = 0;
    quint64 tempFree = 52224;   // room for the 10 logs of the backup
    quint64 logFree = 1048576;
    int logs = 10;              // -1 = no log list
    // Logs written after the backup. They count for an up-to-the-minute restore and are left out
    // for a point-in-time one, as VSS mode shows with 15 against 10.
    DWORD subsequent = 5;
    QString temp = kTemp;
    QString logPath = kLogPath;
    bool detail = true;
    HRESULT fault = S_OK;
    bool noServer = false;
    QList<StorageBox> boxes;    // a question comes last
    QList<int> answers;         // IDOK when shorter than boxes
    bool result = true;
    QStringList temps;          // the temporary folders the server was asked about
};

} // namespace

Q_DECLARE_METATYPE(DrevlinCase)
Q_DECLARE_METATYPE(RestoreCase)

class TestStorage : public QObject {
    Q_OBJECT
private slots:
    void cleanup();

    void rerootPath_data();
    void rerootPath();
    void lunDescription_data();
    void lunDescription();
    void collectIdsAndNames_data();
    void collectIdsAndNames();
    void backupSets();
    void driveNumber_data();
    void driveNumber();
    void diskIndexForPath_data();
    void diskIndexForPath();
    void diskNameById_data();
    void diskNameById();
    void drevlinFreeSpace_data();
    void drevlinFreeSpace();
    void restoreTempPath_data();
    void restoreTempPath();
    void restoreFreeSpace_data();
    void restoreFreeSpace();
    void serverFreeSpaceOuts_data();
    void serverFreeSpaceOuts();

private:
    // A lab with EXCH01 and a connection to its server, watched.
    void connect(const std::function<void(HostBuilder&)>& setUp);

    ScratchRegistry m_registry;
    std::unique_ptr<LabBuilder> m_builder;
    std::shared_ptr<Lab> m_lab;
    StorageConnection m_connection;
    ComPtr<WatchedServer> m_watched;
};

// Qt Test runs this after each data row, also after a failed one, so no row sees another's lab.
// The connection and the watcher go first because they hold the simulated server; the world is
// taken down after them, and the builder goes last.
void TestStorage::cleanup()
{
    m_connection = StorageConnection();
    m_watched.reset();
    UnregisterSimWorld();
    m_lab.reset();
    m_builder.reset();
}

// Makes a fresh lab for one data row. setUp gets the host after its kind and drives are set and
// before the world is built, so what it adds is part of the registered lab. The drives stop at H:,
// which is why Q:\Temp counts as missing in a restore row.
void TestStorage::connect(const std::function<void(HostBuilder&)>& setUp)
{
    m_builder = std::make_unique<LabBuilder>();
    HostBuilder& host = m_builder->host(kServer);
    host.kind(KVR_INIT_KIND_VSS).drives(QStringLiteral("CDEFGH"));
    setUp(host);
    m_lab = m_builder->buildAndRegister();
    QVERIFY2(m_lab, qPrintable(m_builder->error()));
    m_watched = ComPtr<WatchedServer>::attach(new WatchedServer);
    // CreateSimServer gets just a name, so the world it answers from has to be registered before
    // this call.
    m_watched->inner = CreateSimServer(kServer);
    QVERIFY(m_watched->inner);
    // The checked code sees a plain IKvrServer, while the test reads the recorded calls from
    // m_watched; both point to the same object. A test that resets this pointer can therefore
    // still read the lists.
    m_connection.server = ComPtr<IKvrServer>::share(m_watched.get());
    m_connection.serverName = kServer;
}

// --- RerootPath --------------------------------------------------------------

void TestStorage::rerootPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("oldRoot");
    QTest::addColumn<QString>("newRoot");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("out");

    const QString longName(347, QLatin1Char('a'));
    // 3 + 20 + 1 = 24 characters, so the path built on it has 364 and the result 3 + 340 = 343:
    // the limit is for the result, not for the path given.
    const QString longRoot = QStringLiteral("E:\\") + QString(20, QLatin1Char('r')) + QLatin1Char('\\');

    QTest::newRow("letters") << "E:\\SG1\\Logs" << "E" << "F" << true << "F:\\SG1\\Logs";
    QTest::newRow("letters, drive written in lower case") << "e:\\SG1" << "E" << "F" << true << "F:\\SG1";
    QTest::newRow("letters, path on another drive") << "G:\\SG1" << "E" << "F" << false << "";
    QTest::newRow("drive roots") << "E:\\SG1\\a.edb" << "E:\\" << "F:\\" << true << "F:\\SG1\\a.edb";
    QTest::newRow("short roots stand for their drive") << "E:\\SG1" << "E:" << "F" << true << "F:\\SG1";
    QTest::newRow("case ignored") << "e:\\MNT\\db\\a.edb" << "E:\\mnt\\DB" << "F:\\" << true << "F:\\a.edb";
    QTest::newRow("drive to mount point") << "E:\\SG1\\a.edb" << "E:\\" << "G:\\mnt\\x" << true
                                          << "G:\\mnt\\x\\SG1\\a.edb";
    QTest::newRow("mount point to mount point") << "E:\\mnt\\db\\SG1" << "E:\\mnt\\db\\" << "G:\\lun2\\" << true
                                                << "G:\\lun2\\SG1";
    QTest::newRow("path is the root without its backslash") << "E:\\mnt" << "E:\\mnt\\" << "G:\\new\\" << true
                                                            << "G:\\new";
    QTest::newRow("drive is the root without its backslash") << "E:" << "E:\\" << "F:\\" << true << "F:\\";
    QTest::newRow("root only inside the path") << "D:\\copy\\E:\\mnt\\x" << "E:\\mnt" << "F:\\" << false << "";
    // The root must end at a component boundary: E:\mnt does not cover E:\mntx, though the text
    // starts with it.
    QTest::newRow("root a prefix of a longer name") << "E:\\mntx\\a" << "E:\\mnt" << "F:\\" << false << "";
    QTest::newRow("old root twice") << "E:\\mnt\\E:\\mnt\\a" << "E:\\mnt" << "F:\\" << false << "";
    QTest::newRow("other drive") << "D:\\SG1" << "E:\\" << "F:\\" << false << "";
    QTest::newRow("no old root") << "E:\\SG1" << "" << "F:\\" << false << "";
    QTest::newRow("letters that name no drive") << "\\\\srv\\x" << QString(QChar(0xE9)) << "F" << false << "";
    QTest::newRow("new short root names no drive") << "E:\\SG1" << "E" << "1" << false << "";
    QTest::newRow("result of 359 characters") << "E:\\" + longName << "E:\\" << "G:\\mnt\\deep\\" << true
                                              << "G:\\mnt\\deep\\" + longName;
    QTest::newRow("result too long is refused, not cut") << "E:\\" + longName + "b" << "E:\\" << "G:\\mnt\\deep\\"
                                                         << false << "";
    QTest::newRow("long path, short result") << longRoot + QString(340, QLatin1Char('a')) << longRoot << "F:\\"
                                             << true << "F:\\" + QString(340, QLatin1Char('a'));
}

void TestStorage::rerootPath()
{
    QFETCH(QString, path);
    QFETCH(QString, oldRoot);
    QFETCH(QString, newRoot);
    QFETCH(bool, ok);
    QFETCH(QString, out);
    // A value from before the call, so that a refused row shows that the output is cleared.
    QString result = QStringLiteral("stale");
    QCOMPARE(bool(RerootPath(path, oldRoot, newRoot, result)), ok);
    QCOMPARE(result, out);
    QVERIFY(result.size() <= kMaxHostPath);
}

// --- LUN texts -----------------------------------------------------------------

namespace {
// A group whose databases lie on the given roots (disk ids 1, 2, ...; a null
// root keeps its id), with its log and system roots.
KVR_STORAGE_GROUP LunGroup(const QStringList& edbRoots, const QString& logRoot, const QString& systemRoot,
                           quint32 lunType, bool invalid = false)
{
    KVR_STORAGE_GROUP g;
    g.name = QStringLiteral("SG1");
    quint32 id = 1;
    for (const QString& root : edbRoots) {
        KVR_DATABASE db;
        db.edbRoot = root;
        db.edbDiskId = id++;
        g.databases.push_back(db);
    }
    g.logRoot = logRoot;
    // A null root means that the part lies on no LUN, so it gets the local id. 10 and 11 stay
    // clear of the database ids, which count from 1.
    g.logDiskId = logRoot.isNull() ? kLocal : 10;
    g.systemRoot = systemRoot;
    g.systemDiskId = systemRoot.isNull() ? kLocal : 11;
    if (lunType) {
        KVR_SG_LUN lun;
        lun.lunType = lunType;
        g.luns.push_back(lun);
    }
    g.invalidLayout = invalid;
    return g;
}
} // namespace

void TestStorage::lunDescription_data()
{
    QTest::addColumn<QStringList>("edbRoots");
    QTest::addColumn<QString>("logRoot");
    QTest::addColumn<QString>("systemRoot");
    QTest::addColumn<quint32>("lunType");
    QTest::addColumn<bool>("invalid");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("text");

    const QStringList two{"E:\\", "F:\\"};
    QTest::newRow("log root bracketed") << two << "G:\\" << "G:\\" << 2u << false << 1 << "LUN E:\\, F:\\, [G:\\]";
    // The log root matches a database root apart from case, so that entry gets the brackets and
    // keeps the database's spelling.
    QTest::newRow("log root on a database LUN, case ignored")
        << QStringList{"E:\\"} << "e:\\" << "H:\\" << 2u << false << 1 << "LUN [E:\\], H:\\";
    QTest::newRow("mount-point roots") << QStringList{"E:\\mnt\\db\\"} << "E:\\mnt\\log\\" << QString() << 2u << false
                                       << 1 << "LUN E:\\mnt\\db\\, [E:\\mnt\\log\\]";
    QTest::newRow("VLD") << two << "G:\\" << QString() << 1u << false << 1 << "VLD E:\\, F:\\, [G:\\]";
    QTest::newRow("other types are VDISK") << two << "G:\\" << QString() << 7u << false << 1
                                           << "VDISK E:\\, F:\\, [G:\\]";
    // Without a type word the space before the first root stays, as it does in the Invalid text
    // with names; Invalid without names has no leading space.
    QTest::newRow("no LUN records, no type word") << two << "G:\\" << QString() << 0u << false << 1
                                                  << " E:\\, F:\\, [G:\\]";
    QTest::newRow("null roots are left out") << QStringList{QString(), "E:\\"} << QString() << "F:\\" << 2u << false
                                             << 1 << "LUN E:\\, F:\\";
    // An invalid layout changes the image from 1 to 4, drops the type word and leaves the log root
    // without brackets.
    QTest::newRow("invalid with names") << two << "G:\\" << QString() << 2u << true << 4 << " Invalid E:\\, F:\\, G:\\";
    QTest::newRow("invalid without names") << QStringList{} << QString() << QString() << 2u << true << 4 << "Invalid";
}

void TestStorage::lunDescription()
{
    QFETCH(QStringList, edbRoots);
    QFETCH(QString, logRoot);
    QFETCH(QString, systemRoot);
    QFETCH(quint32, lunType);
    QFETCH(bool, invalid);
    QFETCH(int, image);
    QFETCH(QString, text);
    const KVR_STORAGE_GROUP group = LunGroup(edbRoots, logRoot, systemRoot, lunType, invalid);
    int gotImage = -1;
    QString gotText;
    GetLunDescription(&group, gotImage, gotText);
    QCOMPARE(gotImage, image);
    QCOMPARE(gotText, text);
}

void TestStorage::collectIdsAndNames_data()
{
    QTest::addColumn<QList<quint32>>("dbIds");
    QTest::addColumn<QStringList>("dbRoots");
    QTest::addColumn<quint32>("logId");
    QTest::addColumn<quint32>("systemId");
    QTest::addColumn<bool>("all");
    QTest::addColumn<QList<quint32>>("ids");
    QTest::addColumn<QStringList>("names");

    // The log LUN is G:, the system LUN H:.
    const QList<quint32> dbIds{3, 0, kLocal, 3, 5};
    const QStringList dbRoots{"E:\\", "X:\\", "Y:\\", "e:\\", "F:\\"};
    QTest::newRow("databases only") << dbIds << dbRoots << 7u << 8u << false << QList<quint32>{3, 5}
                                    << QStringList{"E:\\", "F:\\"};
    QTest::newRow("with log and system") << dbIds << dbRoots << 7u << 8u << true << QList<quint32>{3, 5, 7, 8}
                                         << QStringList{"E:\\", "F:\\", "G:\\", "H:\\"};
    QTest::newRow("log on a local disk") << dbIds << dbRoots << kLocal << 8u << true << QList<quint32>{3, 5, 8}
                                         << QStringList{"E:\\", "F:\\", "H:\\"};
    QTest::newRow("system shares a database LUN") << dbIds << dbRoots << 7u << 5u << true << QList<quint32>{3, 5, 7}
                                                  << QStringList{"E:\\", "F:\\", "G:\\", "H:\\"};
    QTest::newRow("root not set") << QList<quint32>{4, 6} << QStringList{QString(), "F:\\"} << kLocal << kLocal
                                  << true << QList<quint32>{4, 6} << QStringList{"F:\\"};
}

void TestStorage::collectIdsAndNames()
{
    QFETCH(QList<quint32>, dbIds);
    QFETCH(QStringList, dbRoots);
    QFETCH(quint32, logId);
    QFETCH(quint32, systemId);
    QFETCH(bool, all);
    QFETCH(QList<quint32>, ids);
    QFETCH(QStringList, names);

    KVR_STORAGE_GROUP g;
    for (int i = 0; i < dbIds.size(); ++i) {
        KVR_DATABASE db;
        db.edbDiskId = dbIds[i];
        db.edbRoot = dbRoots[i];
        g.databases.push_back(db);
    }
    g.logDiskId = logId;
    g.logRoot = QStringLiteral("G:\\");
    g.systemDiskId = systemId;
    g.systemRoot = QStringLiteral("H:\\");

    int count = -1;
    // Old content, as in gotNames below: the functions must replace what the caller's list holds,
    // not add to it.
    std::vector<DWORD> gotIds{99};
    CollectDiskIds(&g, count, gotIds, all);
    QCOMPARE(QList<quint32>(gotIds.begin(), gotIds.end()), ids);
    QCOMPARE(count, int(ids.size()));
    QStringList gotNames{QStringLiteral("stale")};
    CollectLunNames(&g, gotNames, all);
    QCOMPARE(gotNames, names);
}

void TestStorage::backupSets()
{
    // A-B share volume 2, B-C volume 3; D and E stand alone: three sets, and
    // five groups of their own give five, past the four one run may hold.
    ExchangeBuilder chain(kServer);
    // A and C have no volume in common; B, with 2 and 3, joins them into one set. The sets hold
    // group indexes, so A, B and C are 0, 1 and 2.
    chain.group("A").volumes({1, 2}).group("B").volumes({3, 2}).group("C").volumes({3}).group("D").group("E");
    const KVR_EXCHANGE_INFO chained = chain.build();
    ExchangeBuilder apart(kServer);
    for (const char* name : {"A", "B", "C", "D", "E"})
        apart.group(QString::fromLatin1(name));
    const KVR_EXCHANGE_INFO separate = apart.build();

    int count = -1;
    std::vector<BackupSet> sets;
    QCOMPARE(GroupBackupSets(&chained, count, sets), 3);
    QCOMPARE(count, 3);
    QCOMPARE(sets, (std::vector<BackupSet>{{0, 1, 2}, {3}, {4}}));
    QCOMPARE(GroupBackupSets(&separate, count, sets), 5);
    QCOMPARE(int(sets.size()), 5);
    // The list still holds five sets from the call before, so this shows that a null record clears
    // both the list and the count.
    QCOMPARE(GroupBackupSets(nullptr, count, sets), 0);
    QCOMPARE(count, 0);
    QVERIFY(sets.empty());
}

// --- disk lookups ----------------------------------------------------------------

namespace {
// E: and F: on the storage system, C: local, a LUN mounted at E:\mnt\db\.
KVR_DISK_LIST LookupDisks()
{
    // The positions matter to the index rows: E: is 0, C: 1, the mount point 2 and F: 3. The mount
    // point stands after E:, so a search that stopped at the first fitting root would find the
    // wrong disk.
    KVR_DISK_LIST list;
    list.disks = {HostDisk("E:\\", 11, true), HostDisk("C:\\", kLocal, false), HostDisk("E:\\mnt\\db\\", 12, true),
                  HostDisk("F:\\", 13, true)};
    return list;
}
} // namespace

void TestStorage::driveNumber_data()
{
    // Without a disk list the answer is the drive's number counted from A = 0, so E gives 4 and f
    // gives 5. With a list it is the disk's unique id, such as 13 for F:.
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("withDisks");
    QTest::addColumn<int>("expected");
    QTest::addColumn<bool>("nullBox");

    // A null QString is refused with a box; an empty one that is not null just gives -1, so the
    // two must not be swapped.
    QTest::newRow("null path") << QString() << false << -1 << true;
    QTest::newRow("null path with disks") << QString() << true << -1 << true;
    QTest::newRow("empty path") << "" << false << -1 << false;
    QTest::newRow("drive number") << "E:\\SG1\\a.edb" << false << 4 << false;
    QTest::newRow("a letter stands for its drive") << "f" << false << 5 << false;
    QTest::newRow("UNC path has no drive") << "\\\\srv\\share" << false << -1 << false;
    QTest::newRow("short path by drive number") << "F:" << true << 13 << false;
    // The disk is in the list, but a local disk has no id to report, so the result is the same as
    // for a missing one.
    QTest::newRow("local disk") << "C:\\" << true << -1 << false;
    QTest::newRow("mount point without its backslash") << "E:\\mnt\\db" << true << 12 << false;
    QTest::newRow("mount point, case ignored") << "e:\\MNT\\DB\\" << true << 12 << false;
    QTest::newRow("longer paths match roots only") << "E:\\mnt\\db\\SG1" << true << -1 << false;
    QTest::newRow("no such disk") << "G:\\" << true << -1 << false;
}

void TestStorage::driveNumber()
{
    QFETCH(QString, path);
    QFETCH(bool, withDisks);
    QFETCH(int, expected);
    QFETCH(bool, nullBox);
    const KVR_DISK_LIST disks = LookupDisks();
    // Set beforehand, so a call with a path that is not null must also empty it.
    std::optional<StorageBox> refusal = Plain(QStringLiteral("stale"));
    QCOMPARE(PathGetDriveNumber_UniqueID(path, withDisks ? &disks : nullptr, refusal), expected);
    QCOMPARE(refusal.has_value(), nullBox);
    if (refusal)
        QCOMPARE(Described({*refusal}),
                 Described({Plain(QStringLiteral("Invalid input (NULL pointer) for PathGetDriveNumber_UniqueID."))}));
}

void TestStorage::diskIndexForPath_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("index");
    QTest::newRow("the longest root") << "E:\\mnt\\db\\SG1\\a.edb" << 2;
    QTest::newRow("the mount point itself, case ignored") << "e:\\MNT\\DB" << 2;
    QTest::newRow("whole components only") << "E:\\mnt\\dbx\\a" << 0;
    QTest::newRow("beside the mount point") << "E:\\mnt" << 0;
    QTest::newRow("local disk") << "C:\\Temp" << 1;
    QTest::newRow("no disk") << "G:\\x" << -1;
    QTest::newRow("empty") << "" << -1;
}

void TestStorage::diskIndexForPath()
{
    QFETCH(QString, path);
    QFETCH(int, index);
    const KVR_DISK_LIST disks = LookupDisks();
    QCOMPARE(FindDiskIndexForPath(path, &disks), index);
    QCOMPARE(FindDiskIndexForPath(path, nullptr), -1);
}

void TestStorage::diskNameById_data()
{
    QTest::addColumn<quint32>("id");
    QTest::addColumn<bool>("withDisks");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("name");
    QTest::newRow("known") << 12u << true << true << "E:\\mnt\\db\\";
    QTest::newRow("local id") << kLocal << true << false << "Unknown";
    QTest::newRow("not listed") << 99u << true << false << "Unknown";
    QTest::newRow("no list") << 11u << false << false << "Unknown";
}

void TestStorage::diskNameById()
{
    QFETCH(quint32, id);
    QFETCH(bool, withDisks);
    QFETCH(bool, found);
    QFETCH(QString, name);
    const KVR_DISK_LIST disks = LookupDisks();
    QString got = QStringLiteral("stale");
    QCOMPARE(bool(GetDiskNameById(id, withDisks ? &disks : nullptr, got)), found);
    QCOMPARE(got, name);
}


// --- the Drevlin check before a backup ----------------------------------------------

void TestStorage::drevlinFreeSpace_data()
{
    QTest::addColumn<DrevlinCase>("c");
    // Takes the case by value, so a later change to c does not reach a row already added; several
    // pairs below change a few values and add c again.
    auto row = [](const char* name, DrevlinCase c) { QTest::newRow(name) << c; };
    const QString h1 = QStringLiteral("H:\\Drevlin\\Mail1");

    DrevlinCase c;
    c.selected = {0, 1, 1, 0, 0};
    c.logs = {20, 60, 40, 20, 20};
    c.freeH = 513024; // 100 logs need 100 * 5120 + 1024 KB
    c.logCount = 100;
    c.calls = {"Mail1/1", "Mail2/1"};
    row("one Drevlin LUN holds the sum of its groups' logs", c);
    // The shared LUN is reported once, with Mail1's directory and the count of both groups. Each
    // alone would fit: 60 logs need 308224 KB and 40 need 205824.
    c.freeH = 513023;
    c.boxes = {TotalShort(513023, h1, 100)};
    c.result = false;
    row("one KB short of the sum", c);

    c = DrevlinCase();
    c.selected = {0, 0, 0, 1, 0};
    c.logs = {20, 20, 20, 100, 20};
    // 100 logs need 513024 KB, as above, but here the server is the judge; the call is made with
    // pass 0 and the logs stay out of logCount.
    c.freeG = 513024;
    c.calls = {"Public/0"};
    row("Drevlin on the log LUN: the server's verdict", c);
    c.freeG = 513023;
    c.boxes = {OwnVerdict(513023, "G:\\Drevlin\\Public")};
    c.result = false;
    row("Drevlin on the log LUN: the server says too little", c);

    c = DrevlinCase();
    c.selected = {0, 1, 1, 1, 0};
    c.logs = {20, 200, 40, 20, 20};
    // Mail1 alone needs 200 * 5120 + 1024 = 1025024 KB and is refused. Mail2 still gets its query,
    // and its 40 logs count in logCount, but with Mail1 refused the LUN gets no second box for the
    // sum.
    c.freeH = 600000;
    c.boxes = {GroupShort(600000, h1, 200)}; // and no total for that LUN
    c.result = false;
    c.logCount = 240;
    c.calls = {"Mail1/1", "Mail2/1", "Public/0"};
    row("a group short of room is reported and the walk goes on", c);

    c = DrevlinCase();
    c.selected = {0, 1, 1, 0, 0};
    c.logs = {20, 0x80000000u, 0x80000000u, 20, 20}; // each fits, the sum does not fit a DWORD
    // 2^44 KB is 17592186044416. One group's 2^31 logs need 10995116278784 KB and fit; both
    // together need 21990232556544 and do not.
    c.freeH = quint64(1) << 44;
    c.boxes = {TotalShort(quint64(1) << 44, h1, 0x100000000ul)};
    c.result = false;
    // The sum is 2^32, one more than a DWORD holds, so the count returned stops at the highest
    // value instead of wrapping to 0.
    c.logCount = 0xFFFFFFFFu;
    c.calls = {"Mail1/1", "Mail2/1"};
    row("a sum of logs past a DWORD is still measured", c);

    c = DrevlinCase();
    c.selected = {0, 1, 1, 1, 0};
    c.logs = {20, 20, 40, 20, 20};
    c.missingInLab = QStringLiteral("Mail1");
    c.boxes = {DrevlinQueryFailed("Mail1"), kContinueBackup};
    // The error box is answered first, then the question. On No neither Mail2 nor Public is asked
    // about and logCount stays 0; on Yes the walk goes on without Mail1, whose logs are not
    // counted.
    c.answers = {IDOK, IDNO};
    c.result = false;
    c.calls = {"Mail1/1"};
    row("a failed query answered No stops", c);
    c.answers = {IDOK, IDYES};
    c.result = true;
    c.logCount = 40;
    c.calls = {"Mail1/1", "Mail2/1", "Public/0"};
    row("a failed query answered Yes goes on", c);

    c = DrevlinCase();
    c.selected = {1, 1, 0, 0, 0};
    c.boxes = {NoDrevlinDir("Empty")};
    c.result = false;
    c.logCount = 20;
    c.calls = {"Mail1/1"};
    row("a group without a Drevlin directory is refused and the walk goes on", c);

    c = DrevlinCase();
    c.selected = {0, 1};
    c.logCount = 20;
    c.calls = {"Mail1/1"};
    row("groups not selected are not asked about", c);

    c = DrevlinCase();
    c.selected = {0, 1, 0, 0, 1};
    // Archive's 200 logs need 1025024 KB, more than the 600000 on H:. Mail1's 20 need 103424 and
    // fit, so the same LUN is short for one group and enough for the other.
    c.logs = {20, 20, 20, 20, 200};
    c.freeH = 600000;
    c.boxes = {OwnVerdict(600000, "H:\\Drevlin\\Archive")};
    c.result = false;
    c.logCount = 20;
    c.calls = {"Mail1/1", "Archive/0"};
    row("a group with its logs on another group's Drevlin LUN gets its own verdict", c);

    c = DrevlinCase();
    c.selected = {0, 1, 1, 1, 1};
    // The check fails silently here: no box, no call, and a logCount of 0.
    c.noServer = true;
    c.result = false;
    row("no server", c);

    c = DrevlinCase();
    row("nothing selected", c);
}

void TestStorage::drevlinFreeSpace()
{
    QFETCH(DrevlinCase, c);
    const KVR_EXCHANGE_INFO info = DrevlinRecord();
    connect([&](HostBuilder& host) {
        // The server gets its own copy, so a group can be missing there while the check still
        // finds it in info.
        KVR_EXCHANGE_INFO served = info;
        if (!c.missingInLab.isEmpty())
            std::erase_if(served.storageGroups, [&](const KVR_STORAGE_GROUP& g) { return g.name == c.missingInLab; });
        host.exchange(served).disks({HostDisk("E:\\", 1, true), HostDisk("F:\\", 2, true), HostDisk("G:\\", 3, true),
                                     HostDisk("H:\\", 4, true)});
        if (c.freeG)
            host.freeSpace(QStringLiteral("G:\\"), c.freeG);
        if (c.freeH)
            host.freeSpace(QStringLiteral("h:"), c.freeH);
        for (int g = 0; g < c.logs.size(); ++g) {
            LabGroupOutcome outcome;
            outcome.pendingLogs = c.logs[g];
            host.outcome(info.storageGroups[size_t(g)].name, outcome);
        }
    });
    // Done after connect(), so m_watched still exists and can show that nothing was asked.
    if (c.noServer)
        m_connection.server.reset();

    // Each box is answered at its turn, so a No stops the walk there.
    QList<StorageBox> shown;
    // The box is stored first, so its answer is at size - 1. With answers {IDOK, IDNO} the error
    // box gets IDOK and the question IDNO; a box past the end of the list gets IDOK.
    const StorageShow show = [&](const StorageBox& box) {
        shown << box;
        return shown.size() <= c.answers.size() ? c.answers[shown.size() - 1] : IDOK;
    };
    // Must have nothing to report at the end, as the check hands its boxes to show and opens none
    // itself.
    MsgResponder noWindows;
    // A value that no row expects: the check has to write the count in every case, also where it
    // fails before the first query.
    DWORD logCount = 12345;
    const std::vector<DWORD> selected(c.selected.begin(), c.selected.end());
    QCOMPARE(CheckDrevlinFreeSpace(m_connection, selected, logCount, &info, show), c.result);
    QCOMPARE(Described(shown), Described(c.boxes));
    QVERIFY2(noWindows.problems().isEmpty(), qPrintable(noWindows.problems()));
    QCOMPARE(m_watched->drevlinCalls, c.calls);
    QCOMPARE(logCount, c.logCount);
}

// --- the temporary folder of a restore -------------------------------------------------

void TestStorage::restoreTempPath_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<bool>("withDisks");
    QTest::addColumn<QString>("refusal");

    const QString invalid = QStringLiteral("Invalid temporary path for restore.");
    const QString root = QStringLiteral("Cannot specify a root of drive as temporary path for restore.");
    const QString noDrive = QStringLiteral("Invalid temporary path drive for restore.");
    const QString sameLun = QStringLiteral("Temporary path cannot be under the same LUN as the database LUN.");

    // An empty path is accepted in this mode, as is a path on a database drive in Exchange 5.5
    // mode in the next row: neither mode sends the folder to the server, and neither is held to
    // the rules below.
    QTest::newRow("VSS mode") << int(Vss) << "" << true << "";
    QTest::newRow("Exchange 5.5 mode") << int(Ex55) << "E:\\SG1" << false << "";
    QTest::newRow("empty") << int(Normal) << "" << true << invalid;
    // Two characters cannot name a folder on a drive, so this is refused as invalid and not as a
    // drive root; a longer text that ends in a colon is taken as a root.
    QTest::newRow("too short") << int(Normal) << "D:" << true << invalid;
    QTest::newRow("drive root") << int(Normal) << "D:\\" << true << root;
    QTest::newRow("drive root, doubled backslash") << int(Normal) << "D:\\\\" << true << root;
    QTest::newRow("ends in a colon") << int(Normal) << "abc:" << true << root;
    QTest::newRow("no drive") << int(Normal) << "\\\\srv\\tmp" << true << noDrive;
    QTest::newRow("a drive without databases") << int(Normal) << "D:\\Temp" << true << "";
    QTest::newRow("database drive") << int(Normal) << "E:\\Temp" << true << sameLun;
    QTest::newRow("database drive, no disk list, case ignored") << int(Normal) << "e:\\Temp" << false << sameLun;
    // The disk list decides by LUN. This path and b.edb both resolve to the disk mounted at
    // F:\mnt\db\, the longest root that holds them.
    QTest::newRow("on a database LUN given as a mount-point root") << int(Normal) << "F:\\mnt\\db\\Temp" << true
                                                                   << sameLun;
    QTest::newRow("the mount point itself") << int(Normal) << "F:\\MNT\\DB" << true << sameLun;
    QTest::newRow("the drive that holds the database's mount point") << int(Normal) << "F:\\Temp" << true << "";
    QTest::newRow("the same, decided by letter without a disk list") << int(Normal) << "F:\\Temp" << false << sameLun;
    QTest::newRow("beside the mount point, whole components") << int(Normal) << "F:\\mnt\\dbx\\Temp" << true << "";
    QTest::newRow("another LUN mounted inside the database drive") << int(Normal) << "E:\\mnt\\other\\Temp" << true
                                                                   << "";
}

void TestStorage::restoreTempPath()
{
    QFETCH(int, mode);
    QFETCH(QString, temp);
    QFETCH(bool, withDisks);
    QFETCH(QString, refusal);

    // The databases lie on E:\ and on a LUN mounted at F:\mnt\db\; another
    // LUN is mounted at E:\mnt\other\.
    KVR_STORAGE_GROUP detail;
    detail.name = QStringLiteral("SG1");
    for (const char* path : {"E:\\SG1\\a.edb", "F:\\mnt\\db\\SG1\\b.edb"}) {
        KVR_DATABASE db;
        db.edbPath = QString::fromLatin1(path);
        detail.databases.push_back(db);
    }
    detail.databases.push_back(KVR_DATABASE{}); // a database without a path is not compared
    KVR_DISK_LIST disks;
    disks.disks = {HostDisk("D:\\", 1, true), HostDisk("E:\\", 2, true), HostDisk("F:\\", 3, true),
                   HostDisk("F:\\mnt\\db\\", 4, true), HostDisk("E:\\mnt\\other\\", 5, true)};

    StorageConnection connection;
    connection.vssMode = mode == Vss;
    connection.exchange55 = mode == Ex55;
    const std::optional<StorageBox> got = CheckRestoreTempPath(connection, &detail, temp, withDisks ? &disks : nullptr);
    // An empty refusal in the row means that the path is accepted and no box comes back.
    const QList<StorageBox> expected = refusal.isEmpty() ? QList<StorageBox>{} : QList<StorageBox>{Plain(refusal)};
    QCOMPARE(Described(got ? QList<StorageBox>{*got} : QList<StorageBox>{}), Described(expected));
}

// --- free space for a restore -------------------------------------------------------------

void TestStorage::restoreFreeSpace_data()
{
    QTest::addColumn<RestoreCase>("c");
    auto row = [](const QString& name, RestoreCase c) { QTest::newRow(qPrintable(name)) << c; };
    // The backup has 10 logs, 5 came after it: 10 logs need 52224 KB, 5 need
    // 26624 and 15 need 77824. Each row gives the log volume one KB less than
    // the logs placed there need, so a refusal shows whether they must fit.
    struct Matrix {
        const char* name;
        int mode;
        DWORD kind;
        LONG flag;
        // The logs that land on the log volume. In normal mode the backup's 10 go to the temporary
        // folder, leaving the 5 later ones; the other modes put the 10 there directly and add the
        // 5 when restoring up to the minute.
        long placed;
        bool mustHold;
    };
    // A flag of 1 lifts the demand for an up-to-the-minute restore in each mode. For a
    // point-in-time restore just VSS mode demands the room, whatever the flag.
    const Matrix matrix[] = {
        {"normal, up-to-the-minute, flag 0", Normal, 0, 0, 5, true},
        {"normal, up-to-the-minute, flag 1", Normal, 0, 1, 5, false},
        {"normal, point-in-time, flag 0", Normal, 1, 0, 5, false},
        {"normal, point-in-time, flag 1", Normal, 1, 1, 5, false},
        {"VSS, up-to-the-minute, flag 0", Vss, 0, 0, 15, true},
        {"VSS, up-to-the-minute, flag 1", Vss, 0, 1, 15, false},
        {"VSS, point-in-time, flag 0", Vss, 1, 0, 10, true},
        {"VSS, point-in-time, flag 1", Vss, 1, 1, 10, true},
        {"5.5, up-to-the-minute, flag 0", Ex55, 0, 0, 15, true},
        {"5.5, up-to-the-minute, flag 1", Ex55, 0, 1, 15, false},
        {"5.5, point-in-time, flag 0", Ex55, 1, 0, 10, false},
        {"5.5, point-in-time, flag 1", Ex55, 1, 1, 10, false},
    };
    for (const Matrix& m : matrix) {
        RestoreCase c;
        c.mode = m.mode;
        c.kind = m.kind;
        c.flag = m.flag;
        // 26623, 52223 or 77823 KB for 5, 10 or 15 logs. Each is far above the 1023 KB that brings
        // the nearly-full warning, so that box does not mix into these rows.
        c.logFree = quint64(m.placed) * 5120 + 1024 - 1;
        c.temps = {m.mode == Normal ? kTemp : QString()};
        if (m.mustHold) {
            c.boxes = {LogsShort(c.logFree, m.placed)};
            c.result = false;
        }
        row(QString::fromLatin1(m.name), c);
    }

    RestoreCase c;
    c.mode = Vss;
    c.kind = 1;
    c.logFree = 52224;
    c.temps = {QString()};
    row("room exactly for the placed logs", c);

    c = RestoreCase();
    // The temporary folder has to hold the backup's 10 logs, for which 52224 KB are needed. The
    // log volume keeps its ample default and is not the cause.
    c.tempFree = 52223;
    c.boxes = {TempShort(52223, kTemp, 10)};
    c.result = false;
    c.temps = {kTemp};
    row("temporary folder one KB short", c);

    c = RestoreCase();
    c.logs = -1;
    // With a null list the folder needs the fixed 1024 KB alone, and the log volume 5 * 5120 +
    // 1024 = 26624 for the later logs; both have exactly that.
    c.tempFree = 1024;
    c.logFree = 26624;
    c.temps = {kTemp};
    row("no log list counts no logs", c);

    c = RestoreCase();
    // A point-in-time restore in normal mode does not require room for logs on this volume, so the
    // result stays true despite the box.
    c.kind = 1;
    c.logFree = 1023;
    c.boxes = {LogsNearlyFull(1023)};
    c.temps = {kTemp};
    row("a nearly full log volume is only a warning", c);

    c = RestoreCase();
    c.detail = false;
    c.boxes = {kContinueRestore};
    c.answers = {IDYES};
    row("no backup detail, Yes", c);
    c.answers = {IDNO};
    c.result = false;
    row("no backup detail, No", c);

    c = RestoreCase();
    c.logPath = QString();
    c.boxes = {Plain(QStringLiteral("Failed to get transaction log path for this storage group.\n\nInvalid backup data "
                                    "set for current Exchange server. You cannot use this backup to restore this "
                                    "storage group, as the storage group might be renamed after the backup."))};
    c.result = false;
    row("no log path", c);
    // Keeps the null log path and the refusal from the row before; Exchange 5.5 mode speaks of
    // databases instead of a storage group.
    c.mode = Ex55;
    c.boxes = {Plain(QStringLiteral("Failed to get transaction log path for the database(s).\n\nInvalid backup data "
                                    "set for current Exchange server. You cannot use this backup to restore the "
                                    "database(s), as the Directory or Information Store might be renamed after the "
                                    "backup."))};
    row("no log path, Exchange 5.5", c);

    c = RestoreCase();
    // A path without a drive reaches the server, which answers with its own code for a log path;
    // that code ends the check, with no offer to continue.
    c.logPath = QStringLiteral("Logs\\SG1");
    c.boxes = {RestoreQueryFailed(KVR_E_RESTORE_LOG_PATH, QStringLiteral("The transaction log path \"Logs\\SG1\" was "
                                                                         "not found on computer EXCH01."))};
    c.result = false;
    c.temps = {kTemp};
    row("log path not found is refused without a question", c);

    c = RestoreCase();
    c.temp = QStringLiteral("Q:\\Temp");
    c.boxes = {RestoreQueryFailed(MakeHr(0x80070003), QStringLiteral("The temporary folder \"Q:\\Temp\" was not found "
                                                                     "on computer EXCH01."))};
    c.result = false;
    c.temps = {c.temp};
    row("temporary folder on a missing drive is refused without a question", c);
    // The same folder again, but this mode sends an empty one, so the missing drive goes unnoticed
    // and the default space on E: holds the 15 logs.
    c.mode = Vss;
    c.boxes.clear();
    c.result = true;
    c.temps = {QString()};
    row("VSS mode does not send the temporary folder", c);

    c = RestoreCase();
    c.fault = E_FAIL;
    c.tempFree = 0; // never looked at after the answer
    c.boxes = {RestoreQueryFailed(E_FAIL, QStringLiteral("Disk query failed")), kContinueRestore};
    c.answers = {IDOK, IDYES};
    c.temps = {kTemp};
    row("another failure answered Yes goes on at once", c);
    c.answers = {IDOK, IDNO};
    c.result = false;
    row("another failure answered No", c);

    c = RestoreCase();
    c.noServer = true;
    c.result = false;
    row("no server", c);
}

void TestStorage::restoreFreeSpace()
{
    QFETCH(RestoreCase, c);
    connect([&](HostBuilder& host) {
        host.freeSpace(QStringLiteral("D:\\"), c.tempFree).freeSpace(QStringLiteral("E:\\"), c.logFree);
        host.restoreLogFlag(c.flag);
        if (c.fault != S_OK)
            host.fault(QStringLiteral("QueryRestoreFreeSpace"), c.fault, QStringLiteral("Disk query failed"));
    });
    m_connection.vssMode = c.mode == Vss;
    m_connection.exchange55 = c.mode == Ex55;
    if (c.noServer)
        m_connection.server.reset();

    KVR_STORAGE_GROUP detail;
    detail.name = QStringLiteral("SG1");
    detail.logPath = c.logPath;
    KVR_LOG_LIST logs;
    // The rows depend on the number of paths; the names run from E0000000.log to E0000009.log for
    // 10 logs. With -1 the loop does nothing and the check gets a null list.
    for (int i = 0; i < c.logs; ++i)
        logs.paths << QStringLiteral("E:\\SG1\\Logs\\E00%1.log").arg(i, 5, 16, QLatin1Char('0'));

    MsgResponder noWindows;
    const StorageVerdict verdict = CheckRestoreFreeSpace(m_connection, c.detail ? &detail : nullptr, c.temp,
                                                         QStringLiteral("H:\\Drevlin\\SG1\\Drevlin__01.xml"),
                                                         c.logs < 0 ? nullptr : &logs, c.subsequent, c.kind);
    // This check returns its boxes instead of showing them, so the test plays the caller: a
    // question is put last and its answer decides in place of verdict.passed. Answers are matched
    // by position, {IDOK, IDYES} giving IDYES to a question after one box. A missing answer counts
    // as No.
    QList<StorageBox> shown(verdict.boxes.begin(), verdict.boxes.end());
    bool passed = verdict.passed;
    if (verdict.question) {
        shown << *verdict.question;
        const qsizetype at = shown.size() - 1;
        passed = at < c.answers.size() && c.answers[at] == IDYES;
    }
    QCOMPARE(Described(shown), Described(c.boxes));
    QCOMPARE(passed, c.result);
    QVERIFY2(noWindows.problems().isEmpty(), qPrintable(noWindows.problems()));
    QCOMPARE(m_watched->restoreTemps, c.temps);
}

// --- the server's free-space answers ---------------------------------------------------------

void TestStorage::serverFreeSpaceOuts_data()
{
    QTest::addColumn<bool>("drevlin");
    QTest::addColumn<HRESULT>("fault");
    QTest::addColumn<int>("nullOut"); // the out argument passed as null, -1 none
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QList<qulonglong>>("outs");

    const QList<qulonglong> zeros{0, 0, 0};
    // 20 is the lab's pending count when a test sets none, 777777 the space set for H:. This call
    // has two outputs, so the third place is 0.
    QTest::newRow("Drevlin answered") << true << S_OK << -1 << S_OK << QList<qulonglong>{20, 777777, 0};
    QTest::newRow("Drevlin fault") << true << E_FAIL << -1 << E_FAIL << zeros;
    // A null argument yields E_POINTER, and the other outputs must be zeroed as well.
    QTest::newRow("Drevlin without a log count") << true << S_OK << 0 << E_POINTER << zeros;
    QTest::newRow("restore answered") << false << S_OK << -1 << S_OK << QList<qulonglong>{666666, 777777, 1};
    QTest::newRow("restore fault") << false << E_FAIL << -1 << E_FAIL << zeros;
    QTest::newRow("restore without a flag") << false << S_OK << 2 << E_POINTER << zeros;
}

void TestStorage::serverFreeSpaceOuts()
{
    QFETCH(bool, drevlin);
    QFETCH(HRESULT, fault);
    QFETCH(int, nullOut);
    QFETCH(HRESULT, hr);
    QFETCH(QList<qulonglong>, outs);
    connect([&](HostBuilder& host) {
        ExchangeBuilder e(kServer);
        e.group(QStringLiteral("SG1")).volumes({1}).drevlinDir(QStringLiteral("H:\\Drevlin\\SG1"));
        host.exchange(e.build()).freeSpace(QStringLiteral("D:\\"), 666666).freeSpace(QStringLiteral("H:\\"), 777777);
        host.restoreLogFlag(1);
        if (fault != S_OK) {
            host.fault(QStringLiteral("QueryDrevlinFreeSpace"), fault, QStringLiteral("Disk query failed"));
            host.fault(QStringLiteral("QueryRestoreFreeSpace"), fault, QStringLiteral("Disk query failed"));
        }
    });
    // The inner server is asked directly, as its own answers are checked here and not what the
    // watcher notes.
    IKvrServer* server = m_watched->inner.get();
    // Stale values in every out argument: a failed call must not leave them.
    QList<qulonglong> got;
    if (drevlin) {
        DWORD logs = 0xDEAD;
        quint64 free = 0xDEAD;
        QCOMPARE(server->QueryDrevlinFreeSpace(kServer, QStringLiteral("SG1"), QStringLiteral("E:\\SG1\\Logs"),
                                               nullOut == 0 ? nullptr : &logs, nullOut == 1 ? nullptr : &free, 1),
                 hr);
        // An output passed as null has no value to read and gets 0, so the comparison with zeros
        // tests the others, where a stale value would show as 0xDEAD = 57005.
        got = {nullOut == 0 ? 0 : logs, nullOut == 1 ? 0 : free, 0};
    } else {
        quint64 tempFree = 0xDEAD;
        quint64 logFree = 0xDEAD;
        LONG flag = 0xDEAD;
        QCOMPARE(server->QueryRestoreFreeSpace(kTemp, QStringLiteral("H:\\SG1\\Logs"), QString(),
                                               nullOut == 0 ? nullptr : &tempFree, nullOut == 1 ? nullptr : &logFree,
                                               nullOut == 2 ? nullptr : &flag),
                 hr);
        got = {nullOut == 0 ? 0 : tempFree, nullOut == 1 ? 0 : logFree, nullOut == 2 ? 0 : qulonglong(flag)};
    }
    QCOMPARE(got, outs);
}

QTEST_MAIN(TestStorage)
#include "tst_storage.moc"
