// The simulated server's Exchange configuration, catalogue, reports and
// commands, and the lab state behind them.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrrequests.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/simtesthelpers.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <algorithm>

namespace {

// JSON written with single quotes, so it reads in C++ source.
QByteArray Json(const char* text) { return QByteArray(text).replace('\'', '"'); }

// The bytes of the text's UTF-16 code units in the machine's own byte order, without a terminator.
// size() counts 16-bit units, so the byte length is twice that. On a little-endian machine this
// matches the byte order that kBom announces.
QByteArray Utf16(const QString& text)
{
    return QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
}

// The little-endian UTF-16 byte order mark. Expected report contents are built as kBom +
// Utf16(text), so the mark stands once at the start of a file however many writes went into it.
const QByteArray kBom("\xFF\xFE", 2);

// Every file below dir, relative to it.
QStringList FilesBelow(const QString& dir)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(dir).relativeFilePath(it.next());
    // A directory is listed in no guaranteed order. Sorted, two lists taken before and after a
    // call can be compared directly.
    out.sort();
    return out;
}

// A catalogue entry with just these three fields set; the rest, including the time taken, keep the
// record's defaults. File and snapshot name are both strings, so swapping them would still
// compile.
LabBackup Backup(const QString& drevlinFile, const QString& snapshot, quint32 group = 0)
{
    LabBackup b;
    b.entry.snapshotName = snapshot;
    b.entry.drevlinFile = drevlinFile;
    b.entry.managementGroup = group;
    return b;
}

// EXCH01 with groups SG1 (two databases on volume 1) and SG2, and a
// catalogue of three SG1 backups and one SG2 backup in two Drevlin folders.
void ExchangeHost(HostBuilder& h)
{
    ExchangeBuilder e("EXCH01");
    e.group("SG1").volumes({1}).databases({"Mailbox Store", "Public Store"}).logPath("E:\\SG1\\Logs");
    e.group("SG2").volumes({2});
    KVR_EXCHANGE_INFO info = e.build();
    // Two different keys, one of them negative, so backupDetail() can tell that each database gets
    // its own key back and that the sign survives.
    info.storageGroups[0].databases[0].restoreLunKey = 7;
    info.storageGroups[0].databases[1].restoreLunKey = -1;
    // The order of these calls is the order catalogue_data() expects. The oldest SG1 backup, of 1
    // January, is added last, so an answer sorted by date would differ from one in catalogue
    // order. The three SG1 files lie in two folders on two drives, which the directory filters
    // tell apart.
    h.drives("CDEF").reportFolder("C:\\Reports", "EXCH01").exchange(info)
        .backup("SG1", Backup("E:\\Drevlin\\SG1\\Drevlin__01-02-2024_10.00.00.xml", "exchsnap__EXCH01_01-02-2024_10.00.00"))
        .backup("SG1", Backup("E:\\Drevlin\\SG1\\Drevlin__01-03-2024_10.00.00.xml", "exchsnap__EXCH01_01-03-2024_10.00.00__Daily", 1))
        .backup("SG1", Backup("F:\\Archive\\SG1\\Drevlin__01-01-2024_10.00.00.xml", "exchsnap__EXCH01_01-01-2024_10.00.00"))
        .backup("SG2", Backup("F:\\Drevlin\\SG2\\Drevlin__01-03-2024_11.00.00.xml", "exchsnap__EXCH01__recent"));
}

// "SG1: a, b; SG2: c" by snapshot names without their first ten characters.
QString Describe(const KVR_DREVLIN_INFO* info)
{
    QStringList groups;
    for (const KVR_DREVLIN_SG& g : info->groups) {
        // A group without backups still gets its part of the text, for instance "Local: " with
        // nothing after the colon, so tests can also see empty groups. The prefix cut off below is
        // "exchsnap__", so "exchsnap__EXCH01__recent" reads "EXCH01__recent".
        QStringList names;
        for (const KVR_DREVLIN_BACKUP& b : g.backups)
            names << b.snapshotName.mid(10);
        groups << g.name + QStringLiteral(": ") + names.join(QStringLiteral(", "));
    }
    return groups.join(QStringLiteral("; "));
}

// A first start's copy of the demo world in `data`, registered; nothing
// done with it can change the demo itself.
std::shared_ptr<Lab> OpenDemoCopy(const QTemporaryDir& data, QString* error)
{
    // The copy has to be in place before Lab::open() reads the folder. Both steps report through
    // the same error text, and a null return from either must be checked by the caller, who also
    // keeps `data` alive as long as the lab is used.
    if (!Lab::installDefault(QStringLiteral(KVR_SOURCE_DIR "/demo/lab"), data.path(), error))
        return nullptr;
    auto lab = Lab::open(data.path(), error);
    if (lab)
        RegisterSimWorld(lab);
    return lab;
}

} // namespace

// Tests of the simulated server through its public calls. Each test builds a lab of its own in a
// temporary folder, registers it as the simulated world, connects with CreateSimServer() and
// compares the answers, and often the files on disk, with what was put in. The registration is
// shared by the whole program, so it is taken back after every test.
class TestSimCatalogue : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after each test function and each data row, also when a check ended the
    // test early. Without it the next test could still reach the previous lab, since
    // CreateSimServer() is given no more than a host name.
    void cleanup() { UnregisterSimWorld(); }

    void stateSurvivesTheLabFile();
    void valuesAsWrittenByHand();
    // Qt Test pairs a slot with its table by name: badValuesNamed_data() supplies the rows and
    // badValuesNamed() runs once for each. Rename both or neither.
    void badValuesNamed_data();
    void badValuesNamed();
    void exchangeInfoModes_data();
    void exchangeInfoModes();
    void exchangeInfoRefused_data();
    void exchangeInfoRefused();
    void catalogue_data();
    void catalogue();
    void backupDetail_data();
    void backupDetail();
    void backupDetailNotFound();
    void writeReport_data();
    void writeReport();
    void writeReportAppends();
    void concurrentReportsDoNotInterleave();
    void reportNamesRefused_data();
    void reportNamesRefused();
    void writeReportWithoutFolder();
    void runCommand();
    void runCommandWithoutPath();
    void secondConnections_data();
    void secondConnections();
    void serviceInstalled_data();
    void serviceInstalled();
    void faults_data();
    void faults();
    void demoLab();
    void demoLabLivesInThePresent();
};

// A round trip through lab.json. A host is filled with values that are easily lost in writing
// (null and empty strings, -1, invalid dates, empty lists), written, read by a fresh Lab::open(),
// and then compared through the server's calls and directly in the lab's own records.
void TestSimCatalogue::stateSurvivesTheLabFile()
{
    ExchangeBuilder e("EXCH01");
    e.group("SG1").volumes({1, 2}).databases({"Mailbox Store", "Public Store"});
    e.group("Local").localDisk();
    KVR_EXCHANGE_INFO info = e.build();
    // Null and empty are different values here: this path must come back null, and the next string
    // empty but not null.
    info.mtaDatabasePath = QString();
    info.reservedStr2C = QStringLiteral("");
    info.iscsiDependency = 1;
    info.storageGroups[0].databases[0].restoreLunKey = -1;
    info.storageGroups[0].databases[1].stmPath = QString();
    info.storageGroups[0].farlinkState = KVR_FARLINK_PARTIAL;
    // What this program writes never comes back from the server.
    info.storageGroups[0].databases[0].newEdbPath = QStringLiteral("G:\\moved.edb");
    info.storageGroups[0].databases[0].changed = 1;
    info.storageGroups[0].newLogPath = QStringLiteral("G:\\Logs");
    info.storageGroups[0].workMark = 1;
    KVR_SMTP_VSERVER smtp;
    smtp.instance = 2;
    smtp.queueDir = QStringLiteral("C:\\Queue");
    smtp.queueDiskId = KVR_DISK_ID_LOCAL;
    // Like newEdbPath and newLogPath above, a field this program fills in for itself, so it is
    // expected back as null.
    smtp.newDiskRoot = QStringLiteral("F:\\");
    info.smtpServers = {smtp};

    KVR_DISK local;
    local.root = QStringLiteral("C:\\");
    local.diskId = KVR_DISK_ID_LOCAL;
    // These two are also the program's own marks. The disk comes back with inUse 0 and ownerGroup
    // -1, whatever was put in.
    local.inUse = 1;
    local.ownerGroup = 3;
    KVR_DISK storage;
    storage.root = QStringLiteral("E:\\");
    storage.onStorage = 1;
    storage.diskId = 4;
    storage.driveNumber = 4;
    storage.lunNumber = 11;
    storage.volumeName = QStringLiteral("vol1");

    LabBackup withLogs = Backup("E:\\Drevlin\\SG1\\Drevlin__03-01-2024_22.00.00.xml", "exchsnap__EXCH01_03-01-2024_22.00.00__Weekly", 2);
    withLogs.entry.dbVerifyState = KVR_VERIFY_FAILED;
    withLogs.entry.logVerifyState = KVR_VERIFY_PASSED;
    withLogs.entry.pointInTimeOnly = 1;
    withLogs.logs.paths = QStringList{"E:\\SG1\\Logs\\E0000001.log", "E:\\SG1\\Logs\\E0000002.log"};
    KVR_LOG_FOLDER folder;
    folder.path = QStringLiteral("E:\\Drevlin\\SG1\\backlogs__1");
    folder.firstTruncated = 3;
    folder.lastTruncated = 9;
    folder.logNames = QStringList{"E0000003.log"};
    // The second folder is left at its defaults, to show that a null path and an empty name list
    // survive and that the entry is not dropped.
    withLogs.logFolders.folders = {folder, KVR_LOG_FOLDER()};
    withLogs.taken = QDateTime(QDate(2024, 3, 1), QTime(22, 0, 0));
    // An entry of the other kind, with no time taken and with a backup server other than the host.
    // The first entry names no backup server, and the detail call is expected to answer EXCH01 for
    // it and EXCH01-OLD for this one.
    LabBackup logFolder;
    logFolder.entry.kind = KVR_BACKUP_LOG_FOLDER;
    logFolder.entry.snapshotName = QStringLiteral("exchsnap__EXCH01_03-02-2024_06.00.00");
    logFolder.backupServer = QStringLiteral("EXCH01-OLD");
    logFolder.entry.drevlinFile = QStringLiteral("E:\\Drevlin\\SG1\\Drevlin__03-02-2024_06.00.00.xml");

    LabGroupOutcome outcome;
    outcome.backupStatus = KVR_E_BACKUP_STATUS_UNKNOWN;
    outcome.errorText = QStringLiteral("Snapshot failed.");
    outcome.warning = E_FAIL;
    // A fault that strikes after three events rather than at once; both the count and the code
    // have to survive the file.
    LabFault drop;
    drop.hr = RPC_E_DISCONNECTED;
    drop.afterEvents = 3;

    LabBuilder b;
    // catalogueGroup() adds a group with no backups, which has to stay in the catalogue. The
    // outcome is stored for "SG1" and looked up further down as "sg1".
    b.host("EXCH01").drives("CEF").exchange(info).disks({local, storage})
        .backup("SG1", withLogs).backup("SG1", logFolder).catalogueGroup("Local")
        .outcome("SG1", outcome).fault("Backup", drop).services({"BrevoDrive"}).stepDelay(25)
        .runCommand("CMD01", "C:\\run.cmd", "%SERVER%")
        .with([](LabHost& h) {
            // The report name is left out so that it must come back null, and the time has 250 ms
            // so that a format cut to whole seconds would show.
            LabCommandRun run;
            run.server = QStringLiteral("EXCH01");
            run.path = QStringLiteral("C:\\run.cmd");
            run.at = QDateTime(QDate(2024, 3, 1), QTime(23, 0, 0, 250));
            h.commandRuns.push_back(run);
        });
    QVERIFY2(b.build(), qPrintable(b.error()));
    // A fresh read of what was written.
    QString error;
    auto lab = Lab::open(b.dir(), &error);
    QVERIFY2(lab, qPrintable(error));
    // The lab registered is the one just read from disk, not the builder's. That is why this test
    // uses build() rather than buildAndRegister(): the server's answers then prove what the file
    // holds.
    RegisterSimWorld(lab);
    auto server = CreateSimServer("EXCH01");

    KVR_EXCHANGE_INFO* got = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    QCOMPARE(server->GetExchangeInfo("EXCH01", &got, 0, &disks, 0), S_OK);
    QVERIFY(got && disks);
    QVERIFY(got->mtaDatabasePath.isNull());
    // isEmpty() is also true for a null string, so isNull() has to be tested as well to tell the
    // two apart.
    QVERIFY(!got->reservedStr2C.isNull() && got->reservedStr2C.isEmpty());
    QCOMPARE(got->iscsiDependency, 1);
    QCOMPARE(got->storageGroups.size(), size_t(2));
    const KVR_STORAGE_GROUP& sg1 = got->storageGroups[0];
    QCOMPARE(sg1.databases.size(), size_t(2));
    QCOMPARE(sg1.databases[0].restoreLunKey, -1);
    QCOMPARE(sg1.databases[0].edbPath, info.storageGroups[0].databases[0].edbPath);
    // The builder gave this database a stream file and the test took the next one's away. Checking
    // both shows that the null belongs to one database and is no general loss.
    QVERIFY(!sg1.databases[0].stmPath.isEmpty());
    QVERIFY(sg1.databases[1].stmPath.isNull());
    QVERIFY(sg1.databases[0].newEdbPath.isNull());
    QCOMPARE(sg1.databases[0].changed, 0);
    QVERIFY(sg1.newLogPath.isNull());
    QCOMPARE(sg1.workMark, 0);
    QCOMPARE(sg1.farlinkState, quint32(KVR_FARLINK_PARTIAL));
    QCOMPARE(sg1.luns.size(), size_t(2));
    QCOMPARE(sg1.luns[1].volumeKey, 2u);
    // A group on the local disk has no LUNs, and its log disk id is the special local value
    // instead of a volume's.
    QCOMPARE(got->storageGroups[1].onLocalDisk, 1);
    QVERIFY(got->storageGroups[1].luns.empty());
    QCOMPARE(got->storageGroups[1].logDiskId, KVR_DISK_ID_LOCAL);
    QCOMPARE(got->smtpServers.size(), size_t(1));
    QCOMPARE(got->smtpServers[0].instance, 2u);
    QCOMPARE(got->smtpServers[0].queueDiskId, KVR_DISK_ID_LOCAL);
    QVERIFY(got->smtpServers[0].newDiskRoot.isNull());
    QCOMPARE(disks->disks.size(), size_t(2));
    QCOMPARE(disks->disks[0].diskId, KVR_DISK_ID_LOCAL);
    QCOMPARE(disks->disks[0].inUse, 0);
    QCOMPARE(disks->disks[0].ownerGroup, -1);
    QVERIFY(disks->disks[0].volumeName.isNull());
    QCOMPARE(disks->disks[1].lunNumber, 11u);
    QCOMPARE(disks->disks[1].volumeName, QStringLiteral("vol1"));
    // What a call hands out belongs to the caller, and each kind of answer has its own free
    // function. Nothing may be read through these pointers afterwards, so the checks come first.
    FreeExchangeInfo(got);
    FreeDiskList(disks);

    KVR_DREVLIN_INFO* catalogue = nullptr;
    QCOMPARE(server->GetDrevlinInfo("EXCH01", &catalogue, QString(), 0), S_OK);
    QCOMPARE(Describe(catalogue), QStringLiteral("SG1: EXCH01_03-01-2024_22.00.00__Weekly, EXCH01_03-02-2024_06.00.00; Local: "));
    const KVR_DREVLIN_BACKUP& weekly = catalogue->groups[0].backups[0];
    QCOMPARE(weekly.kind, quint32(KVR_BACKUP_SNAPSHOT));
    QCOMPARE(weekly.managementGroup, 2u);
    QCOMPARE(weekly.dbVerifyState, quint32(KVR_VERIFY_FAILED));
    QCOMPARE(weekly.logVerifyState, quint32(KVR_VERIFY_PASSED));
    QCOMPARE(weekly.pointInTimeOnly, 1u);
    // Never set above, so a null here shows that unset strings are not turned into empty ones on
    // the way.
    QVERIFY(weekly.edbHeaderPath.isNull());
    QCOMPARE(catalogue->groups[0].backups[1].kind, quint32(KVR_BACKUP_LOG_FOLDER));
    FreeDrevlinInfo(catalogue);

    QString backupServer;
    KVR_STORAGE_GROUP* detail = nullptr;
    KVR_LOG_LIST* logs = nullptr;
    KVR_LOG_FOLDER_LIST* folders = nullptr;
    QCOMPARE(server->GetBackupDetail(withLogs.entry.drevlinFile, &backupServer, &detail, &logs, &folders, "EXCH01"), S_OK);
    QCOMPARE(backupServer, QStringLiteral("EXCH01"));
    QCOMPARE(logs->paths, withLogs.logs.paths);
    QCOMPARE(folders->folders.size(), size_t(2));
    QCOMPARE(folders->folders[0].path, folder.path);
    QCOMPARE(folders->folders[0].firstTruncated, 3u);
    QCOMPARE(folders->folders[0].lastTruncated, 9u);
    QCOMPARE(folders->folders[0].logNames, folder.logNames);
    QVERIFY(folders->folders[1].path.isNull());
    QVERIFY(folders->folders[1].logNames.isEmpty());
    FreeBackupDetail(detail);
    FreeLogList(logs);
    FreeLogFolderList(folders);
    // The pointers still hold the addresses freed above; the call replaces them before anything is
    // read through them.
    QCOMPARE(server->GetBackupDetail(logFolder.entry.drevlinFile, &backupServer, &detail, &logs, &folders, "EXCH01"), S_OK);
    QCOMPARE(backupServer, QStringLiteral("EXCH01-OLD"));
    QVERIFY(logs->paths.isEmpty());
    QVERIFY(folders->folders.empty());
    FreeBackupDetail(detail);
    FreeLogList(logs);
    FreeLogFolderList(folders);

    // The rest has no call on the server that returns it, so it is checked in the host's own
    // record.
    const LabHost h = *lab->host("EXCH01");
    QCOMPARE(h.catalogue[0].backups[0].taken, withLogs.taken);
    QVERIFY(!h.catalogue[0].backups[1].taken.isValid());
    // Outcomes are kept under the group's name in lower case. The file keeps the name as it was
    // written, which valuesAsWrittenByHand() checks.
    QVERIFY(h.outcomes.contains("sg1"));
    QCOMPARE(HexCode(h.outcomes["sg1"].backupStatus), HexCode(KVR_E_BACKUP_STATUS_UNKNOWN));
    QCOMPARE(h.outcomes["sg1"].errorText, outcome.errorText);
    QVERIFY(h.outcomes["sg1"].errorDetail.isNull());
    QCOMPARE(HexCode(h.outcomes["sg1"].warning), HexCode(E_FAIL));
    QCOMPARE(h.fault("Backup")->afterEvents, 3);
    QCOMPARE(HexCode(h.fault("Backup")->hr), HexCode(RPC_E_DISCONNECTED));
    QCOMPARE(h.services, QStringList{"BrevoDrive"});
    QCOMPARE(h.stepDelayMs, 25);
    QCOMPARE(h.runCommand.computer, QStringLiteral("CMD01"));
    QCOMPARE(h.runCommand.arguments, QStringLiteral("%SERVER%"));
    QCOMPARE(h.commandRuns.size(), size_t(1));
    QCOMPARE(h.commandRuns[0].at, QDateTime(QDate(2024, 3, 1), QTime(23, 0, 0, 250)));
    QVERIFY(h.commandRuns[0].reportName.isNull());

    // Saving what was read writes the same file again.
    const QByteArray first = ReadAll(lab->fileName());
    QVERIFY(lab->updateHost("EXCH01", [](LabHost&) {}, &error));
    // Comparing bytes instead of values also catches a changed key order or number format, which
    // would make the file differ after every save.
    QCOMPARE(ReadAll(lab->fileName()), first);
}

// A lab file typed by a person, not written by the builder: numbers may stand as numbers, as
// decimal strings or as hex strings, keys may be missing, and unknown keys may be present. After
// reading, a small change is saved to see what the file keeps.
void TestSimCatalogue::valuesAsWrittenByHand()
{
    QTemporaryDir dir;
    QFile f(dir.filePath("lab.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Backslashes are escaped twice, once for C++ and once for JSON: four in the source are two in
    // the file and one in the value, giving E:\SG1\DB.edb. Json() turns every single quote into a
    // double one, so no value here can contain an apostrophe.
    f.write(Json("{'hosts': [{'name': 'EXCH01', 'comment': 'kept',"
                 " 'exchange': {'serverName': 'EXCH01', 'drevlinLunType': '0x1', 'storageGroups': [{'name': 'SG1',"
                 "   'logDiskId': -1, 'drevlinDiskId': '0xFFFFFFFF', 'clustered': 1,"
                 "   'databases': [{'name': 'DB', 'restoreLunKey': '0xFFFFFFFF', 'edbPath': 'E:\\\\SG1\\\\DB.edb'}]}]},"
                 " 'disks': [{'root': 'E:\\\\', 'diskId': 5, 'ownerGroup': '-1'}],"
                 " 'catalogue': [{'group': 'SG1', 'backups': [{'kind': 0, 'drevlinFile': null, 'taken': '2024-03-01T22:00:00'}]}],"
                 " 'outcomes': {'SG1': {'verifyResult': '0x80004005'}},"
                 " 'faults': {'WriteReport': {'hr': '0x80070005', 'afterEvents': 2}}}]}"));
    // Closing flushes the buffered text; Lab::open() reads the file through a handle of its own
    // and could otherwise find it incomplete.
    f.close();
    QString error;
    auto lab = Lab::open(dir.path(), &error);
    QVERIFY2(lab, qPrintable(error));
    const LabHost h = *lab->host("EXCH01");
    QVERIFY(h.exchange);
    QCOMPARE(h.exchange->drevlinLunType, quint32(KVR_LUN_VLD));
    const KVR_STORAGE_GROUP& g = h.exchange->storageGroups.at(0);
    // Two spellings of one 32-bit value: logDiskId is written as -1 and drevlinDiskId as
    // "0xFFFFFFFF", and both read as KVR_DISK_ID_LOCAL.
    QCOMPARE(g.logDiskId, KVR_DISK_ID_LOCAL);
    QCOMPARE(g.drevlinDiskId, KVR_DISK_ID_LOCAL);
    QCOMPARE(g.clustered, 1);
    // The same hex spelling in a signed field: 0xFFFFFFFF is 4294967295 unsigned, and its 32 bits
    // read as -1.
    QCOMPARE(g.databases.at(0).restoreLunKey, -1);
    QCOMPARE(g.databases.at(0).edbPath, QStringLiteral("E:\\SG1\\DB.edb"));
    QVERIFY(g.systemPath.isNull());
    QCOMPARE(h.disks.disks.at(0).ownerGroup, -1);
    // The file says 0 outright. It must not be mistaken for a missing key, which would give the
    // record's default, a snapshot backup.
    QCOMPARE(h.catalogue.at(0).backups.at(0).entry.kind, quint32(KVR_BACKUP_LOG_FOLDER));
    // A key left out takes the record's default.
    QCOMPARE(h.catalogue.at(0).backups.at(0).entry.dbVerifyState, quint32(KVR_VERIFY_NONE));
    QCOMPARE(h.catalogue.at(0).backups.at(0).taken, QDateTime(QDate(2024, 3, 1), QTime(22, 0)));
    QCOMPARE(HexCode(h.outcomes.value("sg1").verifyResult), HexCode(E_FAIL));
    // Faults are found whatever the case of the method's name: the file says WriteReport.
    QCOMPARE(h.fault("writereport")->afterEvents, 2);

    // A save keeps unknown keys and the spelling of names.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& host) { host.stepDelayMs = 5; }, &error));
    const QByteArray saved = ReadAll(lab->fileName());
    QVERIFY(saved.contains("\"comment\": \"kept\""));
    QVERIFY(saved.contains("\"SG1\": {"));
    QVERIFY(saved.contains("\"WriteReport\": {"));
}

// Each row holds a piece of JSON with one bad value and the text the error must contain. That text
// gives the full path to the value, with list positions counted from 0, so whoever edits the file
// can find it.
void TestSimCatalogue::badValuesNamed_data()
{
    QTest::addColumn<QByteArray>("host");
    QTest::addColumn<QString>("cause");
    QTest::newRow("exchange not an object") << Json("'exchange': [1]") << "\"hosts[0].exchange\" must be an object";
    QTest::newRow("group not an object")
        << Json("'exchange': {'storageGroups': ['SG1']}") << "\"hosts[0].exchange.storageGroups[0]\" must be an object";
    QTest::newRow("database key not a number")
        << Json("'exchange': {'storageGroups': [{'name': 'SG1', 'databases': [{'restoreLunKey': 'one'}]}]}")
        << "\"hosts[0].exchange.storageGroups[0].databases[0].restoreLunKey\" must be a number";
    QTest::newRow("name not a string")
        << Json("'exchange': {'storageGroups': [{'name': 5}]}") << "\"hosts[0].exchange.storageGroups[0].name\" must be a string";
    // 0x100000000 is 2^32, one more than a 32-bit id can hold. The first disk is an empty object,
    // which is accepted, so the error has to name disks[1].
    QTest::newRow("disk id too big") << Json("'disks': [{}, {'diskId': '0x100000000'}]") << "\"hosts[0].disks[1].diskId\"";
    QTest::newRow("disks not a list") << Json("'disks': {'root': 'C:\\\\'}") << "\"hosts[0].disks\" must be a list";
    QTest::newRow("log list not strings")
        << Json("'catalogue': [{'group': 'SG1', 'backups': [{'logs': [1]}]}]") << "\"hosts[0].catalogue[0].backups[0].logs\"";
    QTest::newRow("bad date")
        << Json("'catalogue': [{'group': 'SG1', 'backups': [{'taken': 'yesterday'}]}]")
        << "\"hosts[0].catalogue[0].backups[0].taken\" must be a date";
    // A number, but not a whole one, so it cannot be a log count. The group has no name here, and
    // the path still leads to the value through the list positions.
    QTest::newRow("log folder count")
        << Json("'catalogue': [{'backups': [{'logFolders': [{'firstTruncated': 1.5}]}]}]")
        << "\"hosts[0].catalogue[0].backups[0].logFolders[0].firstTruncated\"";
    QTest::newRow("outcome not an object") << Json("'outcomes': {'SG1': 0}") << "\"hosts[0].outcomes.SG1\" must be an object";
    QTest::newRow("outcome HRESULT") << Json("'outcomes': {'SG1': {'warning': '0xZZ'}}") << "\"hosts[0].outcomes.SG1.warning\"";
    // The code itself is valid, so the error must point at the count: a fault cannot strike after
    // fewer than no events.
    QTest::newRow("negative afterEvents")
        << Json("'faults': {'Backup': {'hr': 1, 'afterEvents': -1}}") << "\"hosts[0].faults.Backup.afterEvents\"";
    QTest::newRow("services not strings") << Json("'services': [true]") << "\"hosts[0].services\"";
    QTest::newRow("step delay") << Json("'stepDelayMs': 'slow'") << "\"hosts[0].stepDelayMs\"";
    QTest::newRow("run command not an object") << Json("'runCommand': 'C:\\\\a.cmd'") << "\"hosts[0].runCommand\" must be an object";
    QTest::newRow("command run time") << Json("'commandRuns': [{'at': 5}]") << "\"hosts[0].commandRuns[0].at\"";
    QTest::newRow("drives not letters") << Json("'drives': [1, 2]") << "\"hosts[0].drives\" must be a list of drive letters";
    QTest::newRow("old backup group not an object")
        << Json("'oldBackups': {'groups': [1, 2]}") << "\"hosts[0].oldBackups.groups[0]\" must be an object";
    // Past the 64-bit range a number cannot even be converted to be checked.
    QTest::newRow("number beyond 64 bits") << Json("'freeSpaceKb': {'C:': 1e300}") << "\"hosts[0].freeSpaceKb.C:\" must be a number";
    // The largest signed 64-bit number is 9223372036854775807, one less than this. Held as a
    // double that limit rounds up to 2^63 itself, so a check for "greater than the maximum" would
    // let this value through.
    QTest::newRow("number at 2^63") << Json("'freeSpaceKb': {'C:': 9223372036854775808}")
                                    << "\"hosts[0].freeSpaceKb.C:\" must be a number";
    QTest::newRow("large negative number") << Json("'restoreLogFlag': -1e300") << "\"hosts[0].restoreLogFlag\" must be a number";
}

// Opening a lab with a bad value must fail as a whole, name both the value and the file, and leave
// the file untouched.
void TestSimCatalogue::badValuesNamed()
{
    QFETCH(QByteArray, host);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    // The row's piece follows the host's name, so "'stepDelayMs': 'slow'" becomes {"hosts":
    // [{"name": "EXCH01", "stepDelayMs": "slow"}]}. The bad value is therefore always under
    // hosts[0].
    const QByteArray content = Json("{'hosts': [{'name': 'EXCH01', ") + host + "}]}";
    QFile f(dir.filePath("lab.json"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    QString error;
    QVERIFY(!Lab::open(dir.path(), &error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    // The message shows the path with the platform's own separators, so the expected path is
    // converted before it is looked for.
    QVERIFY2(error.contains(QDir::toNativeSeparators(f.fileName())), qPrintable(error));
    // A refused file keeps its exact bytes, so a typing mistake costs nobody the rest of their
    // lab.
    QCOMPARE(ReadAll(f.fileName()), content);
}

void TestSimCatalogue::exchangeInfoModes_data()
{
    QTest::addColumn<QString>("server");
    // QFETCH needs exactly the type declared for the column, hence LONG(0) and not a plain 0 in
    // the rows. Qt Test stores plain string literals as QString.
    QTest::addColumn<LONG>("mode");
    QTest::newRow("backup view") << "EXCH01" << LONG(0);
    QTest::newRow("configuration wizard") << "EXCH01" << LONG(1);
    QTest::newRow("name without case") << "exch01" << LONG(0);
}

// Both modes return the same configuration, and the server is found whatever the case of the name
// asked for.
void TestSimCatalogue::exchangeInfoModes()
{
    QFETCH(QString, server);
    QFETCH(LONG, mode);
    LabBuilder b;
    ExchangeHost(b.host("EXCH01"));
    QVERIFY(b.buildAndRegister());
    KVR_EXCHANGE_INFO* info = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    QCOMPARE(CreateSimServer("EXCH01")->GetExchangeInfo(server, &info, mode, &disks, 0), S_OK);
    QVERIFY(info && disks);
    // The answer carries the name as the lab spells it, also in the row that asks for "exch01".
    QCOMPARE(info->serverName, QStringLiteral("EXCH01"));
    QCOMPARE(info->storageGroups.size(), size_t(2));
    QCOMPARE(info->storageGroups[0].databases[1].name, QStringLiteral("Public Store"));
    // ExchangeHost() describes no disks. The answer is then an empty list and not a null pointer,
    // so callers can go through it without a special case.
    QVERIFY(disks->disks.empty());
    FreeExchangeInfo(info);
    FreeDiskList(disks);
}

// Each row breaks one thing: no Exchange data, a wrong server name, an unknown mode or a missing
// out pointer. `named` is what the description has to mention, here the server asked for or the
// mode.
void TestSimCatalogue::exchangeInfoRefused_data()
{
    QTest::addColumn<bool>("hasExchange");
    QTest::addColumn<QString>("server");
    QTest::addColumn<LONG>("mode");
    QTest::addColumn<bool>("nullOut");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("named"); // in the description; empty = none expected
    QTest::newRow("store not readable") << false << "EXCH01" << LONG(0) << false << E_FAIL << "EXCH01";
    QTest::newRow("another server") << true << "EXCH09" << LONG(0) << false << E_FAIL << "EXCH09";
    QTest::newRow("unknown mode") << true << "EXCH01" << LONG(2) << false << E_INVALIDARG << "2";
    QTest::newRow("no place for the answer") << true << "EXCH01" << LONG(0) << true << E_POINTER << QString();
}

void TestSimCatalogue::exchangeInfoRefused()
{
    QFETCH(bool, hasExchange);
    QFETCH(QString, server);
    QFETCH(LONG, mode);
    QFETCH(bool, nullOut);
    QFETCH(HRESULT, expected);
    QFETCH(QString, named);
    LabBuilder b;
    HostBuilder& h = b.host("EXCH01");
    ExchangeHost(h);
    // Takes away again the configuration ExchangeHost() has just set, so the host exists but its
    // store cannot be read. The order of the two calls matters.
    if (!hasExchange)
        h.noExchange();
    QVERIFY(b.buildAndRegister());
    // Neither null nor a real address: if the check below finds null, the call has cleared the
    // pointer itself. These values must not be followed or freed.
    KVR_EXCHANGE_INFO* info = reinterpret_cast<KVR_EXCHANGE_INFO*>(0x1);
    KVR_DISK_LIST* disks = reinterpret_cast<KVR_DISK_LIST*>(0x1);
    QCOMPARE(HexCode(CreateSimServer("EXCH01")->GetExchangeInfo(server, nullOut ? nullptr : &info, mode, &disks, 0)), HexCode(expected));
    if (!nullOut)
        QVERIFY(!info);
    // Holds in the E_POINTER row too: the disk list is cleared even when the place for the other
    // answer is missing.
    QVERIFY(!disks);
    QString description;
    // GetErrorInfo() tells whether the failure left a description. In the row that expects none,
    // the search below is for an empty string, which every string contains, so it passes there as
    // well.
    QCOMPARE(GetErrorInfo(&description), !named.isEmpty());
    QVERIFY2(description.contains(named), qPrintable(description));
}

// `dir` limits the answer to backups whose Drevlin file lies below that folder, and `backups` is
// the expected catalogue in the form of Describe(). Rows that fail leave it empty.
void TestSimCatalogue::catalogue_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("backups");
    QTest::newRow("all, in catalogue order") << "GetDrevlinInfo" << "EXCH01" << QString() << S_OK
        << "SG1: EXCH01_01-02-2024_10.00.00, EXCH01_01-03-2024_10.00.00__Daily, EXCH01_01-01-2024_10.00.00; "
           "SG2: EXCH01__recent";
    // Only one SG1 file lies below F:\Archive. SG2 is missing from the expected text, so a group
    // left without backups by the filter is dropped, unlike one that is empty in the catalogue.
    QTest::newRow("other directory, without case") << "GetDrevlinInfo" << "EXCH01" << "f:\\archive" << S_OK
        << "SG1: EXCH01_01-01-2024_10.00.00";
    QTest::newRow("other directory holds none") << "GetDrevlinInfo" << "EXCH01" << "F:\\Empty" << E_FAIL << QString();
    // "E:\Drev" is how "E:\Drevlin" begins as text, but it is a different folder. The comparison
    // has to end at a separator.
    QTest::newRow("a folder name is not a prefix") << "GetDrevlinInfo" << "EXCH01" << "E:\\Drev" << E_FAIL << QString();
    QTest::newRow("another server") << "GetDrevlinInfo" << "EXCH09" << QString() << E_FAIL << QString();
    // The folder is given with a trailing backslash, which must make no difference.
    QTest::newRow("from path") << "GetDrevlinInfoFromPath" << "EXCH01" << "E:\\Drevlin\\SG1\\" << S_OK
        << "SG1: EXCH01_01-02-2024_10.00.00, EXCH01_01-03-2024_10.00.00__Daily";
    QTest::newRow("from path holding none") << "GetDrevlinInfoFromPath" << "EXCH01" << "D:\\" << E_FAIL << QString();
    // Without a drive this is no full path at all, so the argument is refused as invalid, whereas
    // a proper path with no backups below it gives E_FAIL.
    QTest::newRow("from a path that is none") << "GetDrevlinInfoFromPath" << "EXCH01" << "Drevlin" << E_INVALIDARG << QString();
}

void TestSimCatalogue::catalogue()
{
    QFETCH(QString, method);
    QFETCH(QString, server);
    QFETCH(QString, dir);
    QFETCH(HRESULT, expected);
    QFETCH(QString, backups);
    LabBuilder b;
    ExchangeHost(b.host("EXCH01"));
    QVERIFY(b.buildAndRegister());
    auto s = CreateSimServer("EXCH01");
    KVR_DREVLIN_INFO* info = reinterpret_cast<KVR_DREVLIN_INFO*>(0x1);
    // The two methods take the folder and the out pointer in opposite order. `info` starts as a
    // made-up address so that a failing call can be seen to clear it.
    const HRESULT hr = method == QLatin1String("GetDrevlinInfo") ? s->GetDrevlinInfo(server, &info, dir, 0)
                                                                  : s->GetDrevlinInfoFromPath(server, dir, &info, 1);
    QCOMPARE(HexCode(hr), HexCode(expected));
    QString description;
    if (FAILED(expected)) {
        QVERIFY(!info);
        QVERIFY(GetErrorInfo(&description));
        // The description names whatever could not be found: the folder if one was asked for,
        // otherwise the server.
        QVERIFY2(description.contains(dir.isEmpty() ? server : dir), qPrintable(description));
        return;
    }
    QVERIFY(info);
    QCOMPARE(info->serverName, QStringLiteral("EXCH01"));
    QCOMPARE(Describe(info), backups);
    FreeDrevlinInfo(info);
}

void TestSimCatalogue::backupDetail_data()
{
    QTest::addColumn<bool>("clustered");
    QTest::addColumn<QString>("file");
    QTest::newRow("stand-alone") << false << "E:\\Drevlin\\SG1\\Drevlin__01-02-2024_10.00.00.xml";
    QTest::newRow("path without case") << false << "e:\\DREVLIN\\sg1\\drevlin__01-02-2024_10.00.00.XML";
    QTest::newRow("clustered") << true << "E:\\Drevlin\\SG1\\Drevlin__01-02-2024_10.00.00.xml";
}

// The detail is expected to match the group as ExchangeHost() configured it, since the backup
// entry itself is given nothing but names and a management group.
void TestSimCatalogue::backupDetail()
{
    QFETCH(bool, clustered);
    QFETCH(QString, file);
    LabBuilder b;
    HostBuilder& h = b.host("EXCH01");
    ExchangeHost(h);
    if (clustered)
        h.cluster("NODEA");
    QVERIFY(b.buildAndRegister());
    QString backupServer;
    KVR_STORAGE_GROUP* detail = nullptr;
    KVR_LOG_LIST* logs = nullptr;
    KVR_LOG_FOLDER_LIST* folders = nullptr;
    QCOMPARE(CreateSimServer("EXCH01")->GetBackupDetail(file, &backupServer, &detail, &logs, &folders, "EXCH01"), S_OK);
    QVERIFY(detail && logs && folders);
    QCOMPARE(backupServer, QStringLiteral("EXCH01"));
    QCOMPARE(detail->name, QStringLiteral("SG1"));
    QCOMPARE(detail->logPath, QStringLiteral("E:\\SG1\\Logs"));
    QCOMPARE(detail->databases.size(), size_t(2));
    QCOMPARE(detail->databases[0].name, QStringLiteral("Mailbox Store"));
    QCOMPARE(detail->databases[0].restoreLunKey, 7);
    QCOMPARE(detail->databases[1].restoreLunKey, -1);
    QVERIFY(!detail->databases[0].edbPath.isEmpty());
    // ExchangeHost() marks no group as clustered; the flag follows from cluster() on the host.
    QCOMPARE(detail->clustered, clustered ? 1 : 0);
    FreeBackupDetail(detail);
    FreeLogList(logs);
    FreeLogFolderList(folders);
}

// A file the catalogue does not know and an empty path are treated alike: E_FAIL with a
// description.
void TestSimCatalogue::backupDetailNotFound()
{
    LabBuilder b;
    ExchangeHost(b.host("EXCH01"));
    QVERIFY(b.buildAndRegister());
    for (const QString& file : {QStringLiteral("E:\\Drevlin\\SG1\\Drevlin__09-09-2009_10.00.00.xml"), QString()}) {
        QString backupServer;
        auto* detail = reinterpret_cast<KVR_STORAGE_GROUP*>(0x1);
        auto* logs = reinterpret_cast<KVR_LOG_LIST*>(0x1);
        auto* folders = reinterpret_cast<KVR_LOG_FOLDER_LIST*>(0x1);
        QCOMPARE(CreateSimServer("EXCH01")->GetBackupDetail(file, &backupServer, &detail, &logs, &folders, "EXCH01"), E_FAIL);
        // All three answers must be cleared, not just the first, or a caller that frees them after
        // a failure would free a made-up address.
        QVERIFY(!detail && !logs && !folders);
        QString description;
        QVERIFY(GetErrorInfo(&description));
        QVERIFY2(description.contains(QLatin1String("Drevlin file")), qPrintable(description));
    }
}

// The kind picks the folder in front of the server's name: 1 is Backup, 2 is Restore, 3 is Config.
// The rows also cover line ends: LF, CR and CR LF each end one line, and a last line without an
// end gets one.
void TestSimCatalogue::writeReport_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("written"); // CR LF throughout, as a server on Windows writes
    QTest::newRow("backup: LF and CR LF mixed")
        << LONG(1) << "Backup [EXCH01]" << QStringLiteral("*****BACKUP RESULT SUMMARY*****\n\r\nSG1 \u00e9\n")
        << QStringLiteral("*****BACKUP RESULT SUMMARY*****\r\n\r\nSG1 \u00e9\r\n");
    QTest::newRow("restore: the last line ended") << LONG(2) << "Restore [EXCH01]" << QStringLiteral("a\r\nb")
                                                  << QStringLiteral("a\r\nb\r\n");
    // Each CR followed by no LF becomes CR LF, and the CR LF at the end stays one line end. So
    // "a", CR, "b", CR, CR LF gives "a", "b" and an empty line; counting the last pair as two ends
    // would add a second empty line.
    QTest::newRow("configuration: CR alone") << LONG(3) << "Config [EXCH01]" << QStringLiteral("a\rb\r\r\n")
                                             << QStringLiteral("a\r\nb\r\n\r\n");
}

void TestSimCatalogue::writeReport()
{
    QFETCH(LONG, kind);
    QFETCH(QString, folder);
    QFETCH(QString, text);
    QFETCH(QString, written);
    LabBuilder b;
    b.host("EXCH01").drives("CD").reportFolder("D:\\Reports", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    QCOMPARE(CreateSimServer("EXCH01")->WriteReport("EXCH01", text, "03-01-2024 22.00.00", kind, 1, 1), S_OK);
    // A drive of the simulated host is a folder named by its letter, so D:\Reports is
    // drives/D/Reports below the host's folder. The report's name gets ".txt" added.
    const QString file = lab->hostFolder("EXCH01") + "/drives/D/Reports/" + folder + "/03-01-2024 22.00.00.txt";
    QCOMPARE(ReadAll(file), kBom + Utf16(written));
}

// A second write under the same name adds to the file without another byte order mark; another
// name starts a file of its own.
void TestSimCatalogue::writeReportAppends()
{
    LabBuilder b;
    b.host("EXCH01").reportFolder("C:\\Reports", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH01");
    QCOMPARE(server->WriteReport("EXCH01", "summary\r\n", "r1", 1, 1, 1), S_OK);
    QCOMPARE(server->WriteReport("EXCH01", "Run Command After Backup\n", "r1", 1, 1, 0), S_OK);
    QCOMPARE(server->WriteReport("EXCH01", "other", "r2", 1, 0, 1), S_OK);
    const QString dir = lab->hostFolder("EXCH01") + "/drives/C/Reports/Backup [EXCH01]/";
    QCOMPARE(ReadAll(dir + "r1.txt"), kBom + Utf16("summary\r\nRun Command After Backup\r\n"));
    QCOMPARE(ReadAll(dir + "r2.txt"), kBom + Utf16("other\r\n"));

    // The known kinds run from 1 to 3. Another one is refused as an invalid argument, and
    // GetErrorInfo(nullptr) checks that a description exists without reading it.
    QCOMPARE(HexCode(server->WriteReport("EXCH01", "x", "r1", 4, 1, 1)), HexCode(E_INVALIDARG));
    QVERIFY(GetErrorInfo(nullptr));
}

// Two threads write 200 lines each to the same report over one connection. Every line is 40 equal
// letters, so a torn or mixed line is easy to recognise.
void TestSimCatalogue::concurrentReportsDoNotInterleave()
{
    LabBuilder b;
    b.host("EXCH01").reportFolder("C:\\Reports", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH01");
    constexpr int kLines = 200;
    auto writer = [&](QChar mark) {
        // The mark is copied into the thread but the server is captured by reference, so the
        // server must outlive both threads. The waits below see to that.
        return QThread::create([&server, mark] {
            for (int i = 0; i < kLines; ++i)
                server->WriteReport("EXCH01", QString(40, mark) + QStringLiteral("\r\n"), "both", 1, 1, 0);
        });
    };
    // Both threads exist before either starts, which keeps their starts close together and makes
    // the writes more likely to meet.
    std::unique_ptr<QThread> a(writer(QLatin1Char('a'))), c(writer(QLatin1Char('c')));
    a->start();
    c->start();
    QVERIFY(a->wait(20000) && c->wait(20000));
    const QByteArray bytes = ReadAll(lab->hostFolder("EXCH01") + "/drives/C/Reports/Backup [EXCH01]/both.txt");
    QVERIFY(bytes.startsWith(kBom));
    // Skips the two bytes of the mark; the remaining bytes are halved because the length is
    // counted in 16-bit units.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    const QStringList lines = text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // 400 lines in all. The count shows that no write was lost, and the loop after it that none
    // was mixed with another.
    QCOMPARE(lines.size(), 2 * kLines);
    for (const QString& line : lines)
        QVERIFY2(line == QString(40, QLatin1Char('a')) || line == QString(40, QLatin1Char('c')), qPrintable(line));
}

// Report and server names both become part of a path on disk, the server's inside the brackets of
// "Backup [...]". A name that contains a separator, a drive, a line end or just dots is refused,
// and so is an empty one.
void TestSimCatalogue::reportNamesRefused_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("reportName");
    QTest::newRow("name climbs out") << "EXCH01" << "..\\..\\..\\escaped";
    QTest::newRow("name with a folder") << "EXCH01" << "sub\\r1";
    QTest::newRow("name with a slash") << "EXCH01" << "sub/r1";
    QTest::newRow("name of dots") << "EXCH01" << "..";
    QTest::newRow("name with a line end") << "EXCH01" << "r1\nr2";
    QTest::newRow("name with a drive") << "EXCH01" << "C:r1";
    QTest::newRow("empty name") << "EXCH01" << QString();
    QTest::newRow("server climbs out") << "..\\..\\x" << "r1";
    QTest::newRow("server with a folder") << "A\\B" << "r1";
    QTest::newRow("empty server") << QString() << "r1";
}

void TestSimCatalogue::reportNamesRefused()
{
    QFETCH(QString, server);
    QFETCH(QString, reportName);
    LabBuilder b;
    // The folder is two levels deep so that an escape stays in sight: from Backup [EXCH01] three
    // steps up lead through Deep and Reports to drives/C, still inside the host's folder.
    b.host("EXCH01").reportFolder("C:\\Reports\\Deep", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    const QStringList before = FilesBelow(b.dir());
    QCOMPARE(HexCode(CreateSimServer("EXCH01")->WriteReport(server, "text", reportName, 1, 1, 1)), HexCode(E_FAIL));
    QString description;
    QVERIFY(GetErrorInfo(&description));
    // The description names the host that was asked, also in the rows where the server name passed
    // in is the bad one.
    QVERIFY2(description.contains(QLatin1String("EXCH01")), qPrintable(description));
    QCOMPARE(FilesBelow(b.dir()), before);
    // FilesBelow() lists files alone, so this separate check is needed to see that no empty
    // "Backup [...]" folder was left behind.
    QVERIFY(QDir(lab->hostFolder("EXCH01") + "/drives/C/Reports/Deep").isEmpty());
}

// Without a report folder there is nowhere to write, and the description has to say that this is
// the cause.
void TestSimCatalogue::writeReportWithoutFolder()
{
    LabBuilder b;
    b.host("EXCH02").noReportFolder("EXCH02");
    QVERIFY(b.buildAndRegister());
    QCOMPARE(CreateSimServer("EXCH02")->WriteReport("EXCH02", "text", "r1", 1, 1, 1), E_FAIL);
    QString description;
    QVERIFY(GetErrorInfo(&description));
    QVERIFY2(description.contains(QLatin1String("report folder")), qPrintable(description));
}

// A command runs on one host on behalf of another: CMD01 records the run, and EXCH01's report is
// copied into CMD01's own report folder.
void TestSimCatalogue::runCommand()
{
    LabBuilder b;
    ExchangeHost(b.host("EXCH01"));
    b.host("CMD01").reportFolder("C:\\Kovarin\\Report", "CMD01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    // The report has to exist before the command is run, because RunCommand() copies it. The
    // second run below shows what happens without one.
    QCOMPARE(CreateSimServer("EXCH01")->WriteReport("EXCH01", "summary\r\n", "r1", 1, 1, 1), S_OK);

    auto cmd = CreateSimServer("CMD01");
    QVERIFY(cmd);
    // A second's slack here and at the upper limit, so that rounding of the recorded time does not
    // fail the test.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    QCOMPARE(cmd->RunCommand("EXCH01", "r1", "C:\\Scripts\\after.cmd", "EXCH01 SG1"), S_OK);

    // A restart still shows the run, on the host that was asked.
    QString error;
    auto reloaded = Lab::open(b.dir(), &error);
    QVERIFY2(reloaded, qPrintable(error));
    const LabHost host = *reloaded->host("CMD01");
    QCOMPARE(host.commandRuns.size(), size_t(1));
    const LabCommandRun& run = host.commandRuns[0];
    QCOMPARE(run.server, QStringLiteral("EXCH01"));
    QCOMPARE(run.reportName, QStringLiteral("r1"));
    QCOMPARE(run.path, QStringLiteral("C:\\Scripts\\after.cmd"));
    QCOMPARE(run.arguments, QStringLiteral("EXCH01 SG1"));
    QVERIFY(run.at >= before && run.at <= QDateTime::currentDateTime().addSecs(1));
    // The Exchange server is named in the run but did not carry it out, so its own list stays
    // empty.
    QVERIFY(reloaded->host("EXCH01")->commandRuns.empty());

    // The copy lies under "Run Command" and the name of the Exchange server, not of the host that
    // ran the command. It is compared whole, so it must have exactly one byte order mark.
    const QString copy = lab->hostFolder("CMD01") + "/drives/C/Kovarin/Report/Run Command [EXCH01]/r1.txt";
    QCOMPARE(ReadAll(copy), kBom + Utf16("summary\r\n"));

    // Without a report to copy the command still counts as run.
    QCOMPARE(cmd->RunCommand("EXCH01", "r9", "C:\\Scripts\\after.cmd", QString()), S_OK);
    QCOMPARE(lab->host("CMD01")->commandRuns.size(), size_t(2));
    QVERIFY(!QFileInfo::exists(lab->hostFolder("CMD01") + "/drives/C/Kovarin/Report/Run Command [EXCH01]/r9.txt"));
}

void TestSimCatalogue::runCommandWithoutPath()
{
    LabBuilder b;
    b.host("CMD01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    // A path of blanks counts as none. The call is refused before anything is recorded, as the
    // empty list below shows.
    QCOMPARE(HexCode(CreateSimServer("CMD01")->RunCommand("EXCH01", "r1", " ", "x")), HexCode(E_INVALIDARG));
    QVERIFY(GetErrorInfo(nullptr));
    QVERIFY(lab->host("CMD01")->commandRuns.empty());
}

// EXCH01 is given neither a probe result nor a version, so its row shows the defaults: E_NOTIMPL
// from the probe and interface version 5.
void TestSimCatalogue::secondConnections_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<HRESULT>("probe");
    QTest::addColumn<LONG>("version");
    QTest::newRow("the Exchange server") << "EXCH01" << E_NOTIMPL << LONG(5);
    QTest::newRow("verification computer with an old server") << "VERIFY01" << S_OK << LONG(5);
    QTest::newRow("run-command host with another interface") << "CMD01" << E_NOTIMPL << LONG(4);
}

// Two connections are open at once, and each has to answer for its own host even when both lead to
// the same one.
void TestSimCatalogue::secondConnections()
{
    QFETCH(QString, host);
    QFETCH(HRESULT, probe);
    QFETCH(LONG, version);
    LabBuilder b;
    ExchangeHost(b.host("EXCH01"));
    // initResult() sets a failure for a later step. Connecting, probing and asking for the version
    // must work in spite of it.
    b.host("VERIFY01").legacyProbe(S_OK).initResult(KVR_E_EXCHANGE_VERIFY);
    b.host("CMD01").interfaceVersion(4);
    QVERIFY(b.buildAndRegister());
    auto main = CreateSimServer("EXCH01");
    auto second = CreateSimServer(host);
    QVERIFY(main && second);
    QCOMPARE(HexCode(second->ProbeLegacyServer(host)), HexCode(probe));
    LONG got = 0;
    QCOMPARE(second->GetInterfaceVersion(&got), S_OK);
    QCOMPARE(got, version);
    // The main connection keeps answering for its own host.
    QCOMPARE(HexCode(main->ProbeLegacyServer("EXCH01")), HexCode(E_NOTIMPL));
    QCOMPARE(main->GetInterfaceVersion(&got), S_OK);
    QCOMPARE(got, LONG(5));
}

void TestSimCatalogue::serviceInstalled_data()
{
    QTest::addColumn<QStringList>("services");
    QTest::addColumn<BOOL>("expected");
    QTest::newRow("installed") << QStringList{"W3SVC", "BrevoDrive"} << BOOL(1);
    QTest::newRow("name without case") << QStringList{"brevodrive"} << BOOL(1);
    QTest::newRow("not installed") << QStringList{"W3SVC"} << BOOL(0);
    QTest::newRow("none") << QStringList() << BOOL(0);
}

void TestSimCatalogue::serviceInstalled()
{
    QFETCH(QStringList, services);
    QFETCH(BOOL, expected);
    LabBuilder b;
    b.host("EXCH55").services(services);
    QVERIFY(b.buildAndRegister());
    // Starts as 1, so the rows expecting 0 prove that the call wrote its answer.
    BOOL installed = 1;
    QCOMPARE(CreateSimServer("EXCH55")->IsServiceInstalled("BrevoDrive", &installed), S_OK);
    QCOMPARE(installed, expected);
}

// One row for each method that a fault can be set for here. An empty description means that the
// failure must come without any, not with an empty one.
void TestSimCatalogue::faults_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QString>("description");
    QTest::newRow("GetExchangeInfo") << "GetExchangeInfo" << E_ACCESSDENIED << "Access denied to the store.";
    QTest::newRow("GetDrevlinInfo") << "GetDrevlinInfo" << KVR_E_NOT_CONFIGURED << "Not configured.";
    QTest::newRow("GetDrevlinInfoFromPath") << "GetDrevlinInfoFromPath" << E_FAIL << "The folder is offline.";
    QTest::newRow("GetBackupDetail") << "GetBackupDetail" << RPC_E_DISCONNECTED << QString();
    QTest::newRow("WriteReport") << "WriteReport" << E_FAIL << "Disk full.";
    QTest::newRow("RunCommand") << "RunCommand" << KVR_E_NO_RUN_COMMAND << "No command.";
    QTest::newRow("IsServiceInstalled") << "IsServiceInstalled" << E_ACCESSDENIED << "No access to the services.";
}

// The arguments used below would succeed without the fault, so the error can come from nothing
// else. A faulted call must return the fault's code and description, hand out nothing and leave
// every file as it was.
void TestSimCatalogue::faults()
{
    QFETCH(QString, method);
    QFETCH(HRESULT, hr);
    QFETCH(QString, description);
    LabBuilder b;
    ExchangeHost(b.host("EXCH01").services({"BrevoDrive"}).fault(method, hr, description));
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    const QByteArray labBefore = ReadAll(lab->fileName());
    const QStringList filesBefore = FilesBelow(b.dir());
    auto s = CreateSimServer("EXCH01");

    HRESULT got = S_OK;
    // Stays true for the methods that hand out no pointers.
    bool outsNull = true;
    if (method == QLatin1String("GetExchangeInfo")) {
        KVR_EXCHANGE_INFO* info = nullptr;
        KVR_DISK_LIST* disks = nullptr;
        got = s->GetExchangeInfo("EXCH01", &info, 0, &disks, 0);
        outsNull = !info && !disks;
    } else if (method == QLatin1String("GetDrevlinInfo") || method == QLatin1String("GetDrevlinInfoFromPath")) {
        KVR_DREVLIN_INFO* info = nullptr;
        got = method == QLatin1String("GetDrevlinInfo") ? s->GetDrevlinInfo("EXCH01", &info, QString(), 0)
                                                         : s->GetDrevlinInfoFromPath("EXCH01", "E:\\Drevlin", &info, 0);
        outsNull = !info;
    } else if (method == QLatin1String("GetBackupDetail")) {
        QString server;
        KVR_STORAGE_GROUP* detail = nullptr;
        KVR_LOG_LIST* logs = nullptr;
        KVR_LOG_FOLDER_LIST* folders = nullptr;
        got = s->GetBackupDetail("E:\\Drevlin\\SG1\\Drevlin__01-02-2024_10.00.00.xml", &server, &detail, &logs, &folders, "EXCH01");
        outsNull = !detail && !logs && !folders;
    } else if (method == QLatin1String("WriteReport")) {
        got = s->WriteReport("EXCH01", "text", "r1", 1, 1, 1);
    } else if (method == QLatin1String("RunCommand")) {
        got = s->RunCommand("EXCH01", "r1", "C:\\a.cmd", QString());
    } else {
        // Every method without a branch of its own ends up here. A new row in faults_data() needs
        // its own branch, or it would test IsServiceInstalled() instead.
        BOOL installed = 1;
        got = s->IsServiceInstalled("BrevoDrive", &installed);
    }
    QCOMPARE(HexCode(got), HexCode(hr));
    QVERIFY(outsNull);
    QString gotDescription;
    QCOMPARE(GetErrorInfo(&gotDescription), !description.isEmpty());
    QCOMPARE(gotDescription, description);
    // Nothing was recorded or written.
    QCOMPARE(ReadAll(lab->fileName()), labBefore);
    // The lab file was compared by content; this adds that no file appeared or vanished, such as a
    // report written before the fault struck.
    QCOMPARE(FilesBelow(b.dir()), filesBefore);
}

// The demo has to offer every case worth showing. The loops collect which layouts, verify states
// and kinds of backup occur, and the checks after them fail if one is missing, so an edit to
// demo/lab cannot quietly drop it.
void TestSimCatalogue::demoLab()
{
    QTemporaryDir data;
    QString error;
    auto lab = OpenDemoCopy(data, &error);
    QVERIFY2(lab, qPrintable(error));
    for (const char* name : {"EXCH01", "EXCH02", "EXCHOLD", "EXCH55", "VERIFY01", "FILESRV01", "EXCHDOWN"})
        QVERIFY2(lab->host(name), qPrintable(name));
    QVERIFY(!lab->host("VERIFY01")->exchange);

    auto server = CreateSimServer("EXCH01");
    QVERIFY(server);
    KVR_EXCHANGE_INFO* info = nullptr;
    KVR_DISK_LIST* disks = nullptr;
    QCOMPARE(server->GetExchangeInfo("EXCH01", &info, 0, &disks, 0), S_OK);
    // The ids of all disks listed, used below to check that each database not on a local disk lies
    // on a disk that is in the list.
    QSet<quint32> diskIds;
    for (const KVR_DISK& d : disks->disks) {
        QVERIFY(d.diskId != 0);
        diskIds << d.diskId;
    }
    bool local = false, invalid = false, farlinkAll = false, farlinkPartial = false;
    // How many groups use each volume. At least one volume must be shared by several groups.
    QHash<quint32, int> groupsPerVolume;
    for (const KVR_STORAGE_GROUP& g : info->storageGroups) {
        local |= g.onLocalDisk && g.luns.empty();
        invalid |= g.invalidLayout != 0;
        farlinkAll |= g.farlinkState == KVR_FARLINK_ALL;
        farlinkPartial |= g.farlinkState == KVR_FARLINK_PARTIAL;
        for (const KVR_SG_LUN& lun : g.luns)
            ++groupsPerVolume[lun.volumeKey];
        for (const KVR_DATABASE& db : g.databases) {
            QVERIFY2(!db.edbPath.isEmpty() && !db.stmPath.isEmpty(), qPrintable(db.name));
            if (!g.onLocalDisk)
                QVERIFY2(diskIds.contains(db.edbDiskId), qPrintable(db.name));
        }
    }
    QVERIFY(local && invalid && farlinkAll && farlinkPartial);
    QVERIFY(std::any_of(groupsPerVolume.begin(), groupsPerVolume.end(), [](int n) { return n > 1; }));
    FreeExchangeInfo(info);
    FreeDiskList(disks);

    KVR_DREVLIN_INFO* catalogue = nullptr;
    QCOMPARE(server->GetDrevlinInfo("EXCH01", &catalogue, QString(), 0), S_OK);
    QSet<quint32> groups, dbStates, logStates;
    bool recent = false, pointInTime = false, logFolder = false;
    // After "exchsnap__EXCH01_" comes either a date and time, with an optional management group,
    // or "_recent", which makes the double underscore in "exchsnap__EXCH01__recent".
    const QRegularExpression snapshot(QStringLiteral("^exchsnap__EXCH01_(\\d\\d-\\d\\d-\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d(__Daily|__Weekly|__Monthly)?|_recent)$"));
    const QRegularExpression drevlin(QStringLiteral("\\\\Drevlin__\\d\\d-\\d\\d-\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d\\.xml$"));
    for (const KVR_DREVLIN_SG& g : catalogue->groups) {
        for (const KVR_DREVLIN_BACKUP& b : g.backups) {
            QVERIFY2(snapshot.match(b.snapshotName).hasMatch(), qPrintable(b.snapshotName));
            QVERIFY2(drevlin.match(b.drevlinFile).hasMatch(), qPrintable(b.drevlinFile));
            groups << b.managementGroup;
            dbStates << b.dbVerifyState;
            logStates << b.logVerifyState;
            recent |= b.snapshotName == QLatin1String("exchsnap__EXCH01__recent");
            pointInTime |= b.pointInTimeOnly != 0;
            logFolder |= b.kind == KVR_BACKUP_LOG_FOLDER;

            QString backupServer;
            KVR_STORAGE_GROUP* detail = nullptr;
            KVR_LOG_LIST* logs = nullptr;
            KVR_LOG_FOLDER_LIST* folders = nullptr;
            // Every backup listed must also open, and lead back to the group it is listed under.
            QCOMPARE(server->GetBackupDetail(b.drevlinFile, &backupServer, &detail, &logs, &folders, "EXCH01"), S_OK);
            QCOMPARE(detail->name, g.name);
            FreeBackupDetail(detail);
            FreeLogList(logs);
            FreeLogFolderList(folders);
        }
    }
    // The sets must match exactly, so a value outside 0 to 3 fails as well as a missing one. The
    // parentheses keep the macro from splitting its arguments at the commas in the braces.
    QCOMPARE(groups, (QSet<quint32>{0, 1, 2, 3}));
    QCOMPARE(dbStates, (QSet<quint32>{0, 1, 2}));
    QCOMPARE(logStates, (QSet<quint32>{0, 1, 2}));
    QVERIFY(recent && pointInTime && logFolder);
    FreeDrevlinInfo(catalogue);

    // Reports land in the existing report folder.
    QCOMPARE(server->WriteReport("EXCH01", "demo", "r1", 1, 1, 1), S_OK);

    auto ex55 = CreateSimServer("EXCH55");
    QCOMPARE(ex55->GetExchangeInfo("EXCH55", &info, 0, &disks, 0), S_OK);
    // Without this the loop below would pass on an empty list and prove nothing.
    QVERIFY(!info->storageGroups.empty());
    for (const KVR_STORAGE_GROUP& g : info->storageGroups)
        for (const KVR_DATABASE& db : g.databases)
            QVERIFY(db.stmPath.isNull());
    FreeExchangeInfo(info);
    FreeDiskList(disks);

    auto ex02 = CreateSimServer("EXCH02");
    QCOMPARE(ex02->GetExchangeInfo("EXCH02", &info, 0, &disks, 0), S_OK);
    // The emptiness test comes first because it guards the access to the first group.
    QVERIFY(!info->storageGroups.empty() && info->storageGroups[0].clustered);
    FreeExchangeInfo(info);
    FreeDiskList(disks);
}

// The demo's dates have to move with the calendar: its backups must look recent on the day the
// copy is made, and must not be old enough for the default retention to delete them. The second
// half runs real backups against the copy to prove this.
void TestSimCatalogue::demoLabLivesInThePresent()
{
    QTemporaryDir data;
    QString error;
    auto lab = OpenDemoCopy(data, &error);
    QVERIFY2(lab, qPrintable(error));

    // The copy's backups were taken in the last days and weeks, their
    // names stamped with the time they were taken.
    const QDateTime now = QDateTime::currentDateTime();
    QDateTime newest;
    QStringList history;
    // A copy of the host's record, so the backups made further down do not change what is compared
    // with them.
    const LabHost before = *lab->host("EXCH01");
    for (const LabCatalogueGroup& g : before.catalogue) {
        for (const LabBackup& b : g.backups) {
            QVERIFY2(b.taken <= now && b.taken > now.addDays(-60), qPrintable(b.entry.drevlinFile));
            // The parts in single quotes are literal text. A backup taken on 1 March 2024 at
            // 22:00:00 must have a file ending in "Drevlin__03-01-2024_22.00.00.xml".
            QVERIFY2(b.entry.drevlinFile.endsWith(b.taken.toString("'Drevlin__'MM-dd-yyyy_HH.mm.ss'.xml'")),
                     qPrintable(b.entry.drevlinFile));
            // The first backup always counts as the newest, because `newest` holds no valid time
            // until then.
            if (!newest.isValid() || b.taken > newest)
                newest = b.taken;
            history << b.entry.drevlinFile;
        }
    }
    QVERIFY(newest > now.addDays(-2));

    // A backup takes a few seconds, so its progress can be followed.
    QStringList groups;
    for (const LabCatalogueGroup& g : before.catalogue)
        groups << g.name;
    auto server = CreateSimServer("EXCH01");
    // Runs one backup to its end and returns its code. It asks for the "recent" naming and for
    // deletion by age with a limit of 7 days, the setting under which the history has to survive.
    auto backup = [&](const QStringList& names) {
        KVR_BACKUP_REQUEST request;
        request.exchangeServer = QStringLiteral("EXCH01");
        request.groupNames = names;
        request.naming = KVR_NAMING_RECENT;
        request.deleteOlderBackups = 1;
        request.retentionRule = KVR_RETAIN_BY_AGE;
        request.retentionValue = 7;
        KVR_BACKUP_RESULT* result = nullptr;
        const HRESULT hr = server->Backup(&request, &result, nullptr, nullptr);
        FreeBackupResult(result);
        return hr;
    };
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(backup({groups.first()}), S_OK);
    // One group at the demo's own step delay. The lower limit fails if the steps run without a
    // pause, the upper one if a person would wait too long.
    QVERIFY2(timer.elapsed() >= 2000 && timer.elapsed() < 15000, qPrintable(QString::number(timer.elapsed())));

    // Backups with the program's default deletion (older than 7 days)
    // delete none of the demo's history.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) { h.stepDelayMs = 0; }, &error));
    QCOMPARE(backup(groups), S_OK);
    // The second run meets a catalogue that already holds the first run's "recent" backups, so
    // replacing those must not take any of the history with it.
    QCOMPARE(backup(groups), S_OK);
    QStringList after;
    QSet<quint32> managementGroups, dbStates, logStates;
    const LabHost later = *lab->host("EXCH01");
    for (const LabCatalogueGroup& g : later.catalogue) {
        for (const LabBackup& b : g.backups) {
            after << b.entry.drevlinFile;
            managementGroups << b.entry.managementGroup;
            dbStates << b.entry.dbVerifyState;
            logStates << b.entry.logVerifyState;
        }
    }
    // Looks for each old file in the new list instead of comparing the lists, since the new
    // backups have been added to it.
    for (const QString& file : std::as_const(history))
        QVERIFY2(after.contains(file), qPrintable(file));
    // The same full range that demoLab() asks of a fresh copy: after three backups the demo must
    // still show every management group and verify state.
    QCOMPARE(managementGroups, (QSet<quint32>{0, 1, 2, 3}));
    QCOMPARE(dbStates, (QSet<quint32>{0, 1, 2}));
    QCOMPARE(logStates, (QSet<quint32>{0, 1, 2}));
}

// Supplies a main() that uses QCoreApplication, so the tests run without a display. The class is
// declared in a source file, so its moc output has to be included after it.
QTEST_GUILESS_MAIN(TestSimCatalogue)
#include "tst_simcatalogue.moc"
