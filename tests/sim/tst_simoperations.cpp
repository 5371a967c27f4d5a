// The long operations of the simulated server: the steps they report (the
// rows the program's task list builds for the same request must match),
// the catalogue and configuration they change, and how they stop.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrdelete.h"
#include "interfaces/kvrevents.h"
#include "interfaces/kvrexchange.h"
#include "interfaces/kvrprogress.h"
#include "interfaces/kvrrequests.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/simtesthelpers.h"

#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// Gives a null string when the last call left no error information, so the tests' check for a
// non-empty text also covers a call that failed without a word.
QString ErrorText()
{
    QString text;
    return GetErrorInfo(&text) ? text : QString();
}

// Takes fractions of a day: 0.5 goes back 43200 seconds.
QDateTime DaysAgo(double days)
{
    QDateTime t = QDateTime::currentDateTime().addSecs(-static_cast<qint64>(days * 86400));
    // Rebuilding the time from hours, minutes and seconds drops the milliseconds. The stamps in
    // backup names carry whole seconds, so a time with a fraction could not equal one read back
    // from a name.
    t.setTime(QTime(t.time().hour(), t.time().minute(), t.time().second()));
    return t;
}

// Has to equal the directory that Exchange() gives SG1, because the tests compare it with paths
// the server answers.
const QString kSg1Drevlin = QStringLiteral("E:\\Drevlin\\SG1");

// The stamp of the server's names: MM-dd-yyyy_HH.mm.ss.
QString StampOf(const QDateTime& t) { return t.toString(QStringLiteral("MM-dd-yyyy_HH.mm.ss")); }

// EXCH01: SG1 with two databases on E: (Drevlin directory E:\Drevlin\SG1),
// SG2 on F:, and the server-wide Drevlin directory G:\Drevlin.
KVR_EXCHANGE_INFO Exchange(bool exchange55 = false, bool clustered = false)
{
    // Both groups get the same clustered flag, so a test that sets it need not care which group it
    // backs up or restores.
    ExchangeBuilder e(QStringLiteral("EXCH01"));
    e.group(QStringLiteral("SG1"))
        .volumes({1})
        .databases({QStringLiteral("Mailbox Store"), QStringLiteral("Public Store")})
        .clustered(clustered);
    e.group(QStringLiteral("SG2")).volumes({2}).clustered(clustered);
    // SG1 has a directory of its own, so this one counts for it only after backupNames() clears
    // that.
    e.serverDrevlinDir(QStringLiteral("G:\\Drevlin"));
    e.exchange55(exchange55);
    return e.build();
}

// Returns the builder of the host, so a test can go on adding to it. A later exchange() replaces
// the configuration set here, which restoreSteps(), deleteBackups() and configureAppliesNewPaths()
// rely on.
HostBuilder& Host(LabBuilder& b, LONG kind = KVR_INIT_KIND_ESE)
{
    return b.host(QStringLiteral("EXCH01"))
        .kind(kind)
        .exchange(Exchange(kind == KVR_INIT_KIND_EXCHANGE55))
        .reportFolder(QStringLiteral("C:\\Reports"), QStringLiteral("EXCH01"));
}

// Fills in the server and the groups and leaves the rest at the defaults of the structure; each
// test sets the fields it is about.
KVR_BACKUP_REQUEST BackupRequest(const QStringList& groups)
{
    KVR_BACKUP_REQUEST r;
    r.exchangeServer = QStringLiteral("EXCH01");
    r.groupNames = groups;
    return r;
}

// Returns copies taken at the time of the call. A list fetched before an operation therefore still
// shows the old names and states afterwards. An unknown host or group gives an empty list, so a
// caller that takes back() or an index relies on a backup being there.
std::vector<LabBackup> Backups(const std::shared_ptr<Lab>& lab, const QString& group)
{
    const std::optional<LabHost> h = lab->host(QStringLiteral("EXCH01"));
    if (h) {
        // The name is compared with case, so a backup asked for as sg1 is found here only if the
        // server filed it under the configured name SG1.
        for (const LabCatalogueGroup& g : h->catalogue) {
            if (g.name == group)
                return g.backups;
        }
    }
    return {};
}

// Keeps the order of the catalogue, which recentNaming() and deleteBackups() compare as well as
// the names.
QStringList SnapshotNames(const std::vector<LabBackup>& backups)
{
    QStringList names;
    for (const LabBackup& b : backups)
        names << b.entry.snapshotName;
    return names;
}

// The raw bytes of lab.json. Comparing them with Fixture::built shows that a refused or broken-off
// operation stored nothing at all, not merely nothing the test thought of.
QByteArray LabFile(const std::shared_ptr<Lab>& lab) { return ReadAll(lab->fileName()); }

// The set-up of most tests: the lab built and registered, its lab.json as
// built, and a connection to EXCH01 with a sink advised on it, as the
// status dialog holds one.
struct Fixture {
    std::shared_ptr<Lab> lab;
    // The baseline for comparisons, read before the first call to the server.
    QByteArray built;
    ComPtr<IKvrServer> server;
    // Made with the fixture, so that it exists when start() advises it; attach takes over the
    // reference that new hands out.
    ComPtr<RecordingSink> sink = ComPtr<RecordingSink>::attach(new RecordingSink);
    // Stays null until start() finds the connection point, which the destructor checks. The cookie
    // is what Advise gave for this sink and what Unadvise needs to end that connection.
    ComPtr<IConnectionPoint> point;
    DWORD cookie = 0;
    QString error;

    // The order matters: the lab has to be registered before an object can be created on its host,
    // and the sink has to be advised before a test starts an operation, or the first steps would
    // go unrecorded. False means that error says which part failed.
    bool start(LabBuilder& b)
    {
        lab = b.buildAndRegister();
        if (!lab) {
            error = b.error();
            return false;
        }
        built = LabFile(lab);
        // Both the code and the pointer are checked, so a success without an object is caught here
        // and not as a crash in a test.
        if (CoCreateInstanceEx(CLSID_KvrServer, QStringLiteral("EXCH01"), IID_IKvrServer, server) != S_OK || !server) {
            error = QStringLiteral("No server object on EXCH01.");
            return false;
        }
        // The usual COM path for events: ask the object for its container, find the point of the
        // event interface, advise the sink. The condition stops at the first part that fails, so
        // point is used only after it was found.
        auto container = server.query<IConnectionPointContainer>(IID_IConnectionPointContainer);
        if (!container || container->FindConnectionPoint(IID__IBrvoKovarEvents, point.put()) != S_OK ||
            point->Advise(sink.get(), &cookie) != S_OK) {
            error = QStringLiteral("No sink advised on EXCH01.");
            return false;
        }
        return true;
    }
    // Ends the connection also when a failed check returns early from the test. The fixture is a
    // local of the test function, so this happens before cleanup() unregisters the lab.
    ~Fixture()
    {
        if (point)
            point->Unadvise(cookie);
    }
};

// Joins the codes in hexadecimal, so that 16 and 42 give "10 2a". Compared as text, two step lists
// that differ are both printed in full, where a comparison of lists would show just the first
// difference.
QString Hex(const QList<int>& steps)
{
    QStringList parts;
    for (int s : steps)
        parts << QString::number(s, 16);
    return parts.join(QLatin1Char(' '));
}

// Single bits, so that a row can combine them: Test | VerifyLogs is 5. restoreSteps() turns each
// bit into one field of the request.
enum RestoreFlag {
    Test = 1,
    PointInTime = 2,
    VerifyLogs = 4,
    SkipExhaustive = 8,
    VerifyFirst = 16,
    Override = 32,
    Archive = 64,
    Mailbox = 128,
    Mount = 256,
};

// A group can count as clustered in two ways: its own record says so, or only the host does while
// the group record lacks the flag. A restore must treat them alike.
enum RestoreCluster { NoCluster, ClusteredGroup, ClusteredHost };

// One valid call of each operation against the lab of Host() with one SG1
// backup.
HRESULT RunOperation(IKvrServer* server, const QString& method, const LabHost& host)
{
    // The result is freed here and only the code returned, because the callers look at the code,
    // the events and the lab.
    if (method == QLatin1String("Backup")) {
        KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1")});
        KVR_BACKUP_RESULT* result = nullptr;
        const HRESULT hr = server->Backup(&request, &result, nullptr, nullptr);
        FreeBackupResult(result);
        return hr;
    }
    if (method == QLatin1String("Verify")) {
        KVR_VERIFY_RESULT* result = nullptr;
        const HRESULT hr = server->Verify(QStringLiteral("EXCH01"), QString(), QStringLiteral("SG1"), 1, QString(),
            &result, 1, KVR_MGMT_ALL, 0, 1, 0, QString(), 0, 0);
        FreeVerifyResult(result);
        return hr;
    }
    if (method == QLatin1String("Restore")) {
        KVR_RESTORE_REQUEST request;
        request.exchangeServer = QStringLiteral("EXCH01");
        // Takes the oldest entry of the first catalogue group, so the host must have a backup
        // before this branch is called. The Backup and Configure branches need none.
        request.drevlinFile = host.catalogue.front().backups.front().entry.drevlinFile;
        return server->Restore(&request);
    }
    if (method == QLatin1String("Configure")) {
        // Works on a copy of the lab's own configuration, since Configure expects the whole
        // configuration with the wanted changes in its new fields.
        KVR_EXCHANGE_INFO info = *host.exchange;
        info.storageGroups[0].newLogPath = QStringLiteral("H:\\SG1\\Logs");
        return server->Configure(&info, nullptr, QString());
    }
    // Reached by every other name, which is how DeleteBackups gets here.
    KVR_BACKUP_REQUEST settings;
    settings.retentionRule = KVR_RETAIN_BY_COUNT;
    // For this call a count of 0 means that no backup is kept, so there is something to delete. A
    // backup that deletes older ones reads 0 the other way round, see backupDeletesOlder_data().
    settings.retentionValue = 0;
    settings.managementGroup = KVR_MGMT_ALL;
    settings.groupNames = {QStringLiteral("SG1")};
    KVR_DELETE_SET set;
    set.settings = settings;
    KVR_DELETE_REQUEST request;
    request.sets.push_back(set);
    KVR_DELETE_RESULTS* results = nullptr;
    const HRESULT hr = server->DeleteBackups(&request, KVR_DELETE_BACKUP_SETS, QString(), 0, &results);
    FreeDeleteResults(results);
    return hr;
}

} // namespace

class TestSimOperations : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Runs after each row, when the fixture of that row is gone, so the next row can register a
    // lab of its own.
    void cleanup() { UnregisterSimWorld(); }

    void backupSteps_data();
    void backupSteps();
    void backupNames_data();
    void backupNames();
    void recentNaming();
    void backupDeletesOlder_data();
    void backupDeletesOlder();
    void progressFollowsTheProgramsTotal_data();
    void progressFollowsTheProgramsTotal();
    void backupEntriesCarryOutcomes();
    void backupRefusesBadRequests_data();
    void backupRefusesBadRequests();
    void nullOutPointers();
    void cancelStopsABackup();
    void disconnectMidRun_data();
    void disconnectMidRun();
    void verifySteps_data();
    void verifySteps();
    void verifyRefuses_data();
    void verifyRefuses();
    void restoreSteps_data();
    void restoreSteps();
    void restoreUnknownBackup();
    void pointInTimeRestoreLimitsOlderBackups_data();
    void pointInTimeRestoreLimitsOlderBackups();
    void restoreAfterClusterFailover_data();
    void restoreAfterClusterFailover();
    void configureAppliesNewPaths_data();
    void configureAppliesNewPaths();
    void configureRefuses_data();
    void configureRefuses();
    void deleteBackups_data();
    void deleteBackups();
    void backupSetReport();
};

// The expected lists are put together from named pieces, so that a row shows what its options add
// and where. The order of the pieces is part of the expectation.
void TestSimOperations::backupSteps_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("deleteOlder");
    QTest::addColumn<bool>("verifyFails");
    QTest::addColumn<QString>("engineLine");
    QTest::addColumn<QList<int>>("steps");

    const QString ese98 = QStringLiteral("Starting ESE98 online backup process");
    const QString ese97 = QStringLiteral("Starting ESE97 online backup process");
    const QString vss = QStringLiteral("Starting VSS online backup process");
    const QList<int> start{KVR_STEP_RENAME_RECENT_DREVLIN, KVR_STEP_RENAME_RECENT_SNAPSHOT,
                           KVR_STEP_CREATE_RECENT_DREVLIN};
    // The snapshot of the log LUN closes the backup itself here, before any verification.
    const QList<int> eseBackup{KVR_STEP_ESE_START, KVR_STEP_BACKUP_DB_FILES, KVR_STEP_SNAPSHOT_DB,
                               KVR_STEP_ESE_TRUNCATE_LOGS, KVR_STEP_SNAPSHOT_LOG_LUN};
    // Ends with the shadow copy. The log LUN snapshot is a piece of its own for VSS because a
    // verification comes between the two.
    const QList<int> vssBackup{KVR_STEP_VSS_START, KVR_STEP_VSS_METADATA, KVR_STEP_VSS_ADD_VOLUMES,
                               KVR_STEP_VSS_SHADOW_COPY};
    const QList<int> logLun{KVR_STEP_SNAPSHOT_LOG_LUN};
    const QList<int> verify{KVR_STEP_VERIFY_DB};
    // A failed verification adds its own step after the verification step and does not replace it.
    const QList<int> verifyFails{KVR_STEP_VERIFY_DB, KVR_STEP_VERIFY_FAILED};
    const QList<int> deleteOlder{KVR_STEP_DELETE_OLDEST_LOG_SNAPSHOT, KVR_STEP_DELETE_OLDEST_SETS};
    // The end is reported with two codes in a row. The second has no boundary line after it, which
    // the loop in backupSteps() allows for.
    const QList<int> end{KVR_STEP_BACKUP_COMPLETE, KVR_STEP_BACKUP_COMPLETE_ALT};
    // Three starting steps, five for the backup and two at the end: the 10 steps that
    // cancelStopsABackup() counts on.
    QTest::newRow("ESE") << KVR_INIT_KIND_ESE << false << false << false << ese98 << start + eseBackup + end;
    QTest::newRow("ESE, verify")
        << KVR_INIT_KIND_ESE << true << false << false << ese98 << start + eseBackup + verify + end;
    QTest::newRow("ESE, delete older")
        << KVR_INIT_KIND_ESE_OLD_BACKUPS << false << true << false << ese98 << start + eseBackup + deleteOlder + end;
    // The steps for deleting older backups are reported although the verification of SG1 failed.
    // What is really deleted in such a case is the subject of backupDeletesOlder().
    QTest::newRow("ESE, verify fails, delete older")
        << KVR_INIT_KIND_ESE << true << true << true << ese98 << start + eseBackup + verifyFails + deleteOlder + end;
    QTest::newRow("VSS") << KVR_INIT_KIND_VSS << false << false << false << vss << start + vssBackup + logLun + end;
    QTest::newRow("VSS, verify: log LUN snapshot after it")
        << KVR_INIT_KIND_VSS << true << false << false << vss << start + vssBackup + verify + logLun + end;
    QTest::newRow("VSS, old backups to rename, delete older")
        << KVR_INIT_KIND_VSS_OLD_BACKUPS << false << true << false << vss
        << start + vssBackup + logLun + deleteOlder + end;
    QTest::newRow("VSS, verify fails, delete older")
        << KVR_INIT_KIND_VSS << true << true << true << vss
        << start + vssBackup + verifyFails + logLun + deleteOlder + end;
    // The same steps as for ESE98; only the line that names the engine differs.
    QTest::newRow("Exchange 5.5, verify, delete older")
        << KVR_INIT_KIND_EXCHANGE55 << true << true << false << ese97 << start + eseBackup + verify + deleteOlder + end;
}

// Both groups go into one request, yet the lists hold each step once: the steps belong to the
// call, not to the group.
void TestSimOperations::backupSteps()
{
    QFETCH(LONG, kind);
    QFETCH(bool, verify);
    QFETCH(bool, deleteOlder);
    QFETCH(bool, verifyFails);
    QFETCH(QString, engineLine);
    QFETCH(QList<int>, steps);

    LabBuilder b;
    LabGroupOutcome outcome;
    // Set for SG1 alone, so that one call yields a group whose verification fails beside one that
    // passes.
    outcome.verifyResult = verifyFails ? E_FAIL : S_OK;
    Host(b, kind).outcome(QStringLiteral("SG1"), outcome);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1"), QStringLiteral("SG2")});
    request.verifyAfterBackup = verify;
    request.verifyBackedUpLogs = verify;
    request.deleteOlderBackups = deleteOlder;
    request.retentionRule = KVR_RETAIN_BY_COUNT;
    request.retentionValue = 5;
    KVR_BACKUP_RESULT* result = nullptr;
    QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
    // Takes ownership right after the call, because each check below returns from the test when it
    // fails and would leave the result behind.
    std::unique_ptr<KVR_BACKUP_RESULT> owned(result);

    // Delivered before the call returned.
    QCOMPARE(Hex(f.sink->steps()), Hex(steps));
    QVERIFY2(f.sink->texts().contains(engineLine), qPrintable(f.sink->texts().join(QLatin1Char('\n'))));
    // Every task starts with its boundary line.
    const std::vector<RecordedEvent> events = f.sink->events();
    // Looks at every step event and requires the very next event to be the boundary line.
    for (size_t i = 0; i < events.size(); ++i) {
        const int code = events[i].status;
        // These two codes are reported inside a task that has already begun, so no boundary line
        // follows them.
        if (events[i].code == KVR_EVENT_TASK_STEP && code != KVR_STEP_VERIFY_FAILED && code != KVR_STEP_BACKUP_COMPLETE_ALT) {
            // Checked first, so that a step event at the very end fails the test and is not read
            // past the end of the list.
            QVERIFY(i + 1 < events.size());
            QCOMPARE(events[i + 1].code, KVR_EVENT_STEP_ADVANCE);
        }
    }

    QVERIFY(result);
    QCOMPARE(result->entries.size(), size_t(2));
    // The entry tells a backup that was taken but failed its verification from one that passed;
    // the call as a whole still succeeded.
    QCOMPARE(result->entries[0].status, verifyFails ? KVR_E_BACKUP_OK_VERIFY_FAILED : S_OK);
    QCOMPARE(result->entries[1].status, S_OK);
    // The server adds a new backup at the end of the group, so the last entry is the one just
    // taken.
    const LabBackup taken = Backups(f.lab, QStringLiteral("SG1")).back();
    // Without a verification the backup stays marked as not verified, which is neither passed nor
    // failed.
    const quint32 state = !verify ? KVR_VERIFY_NONE : verifyFails ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
    QCOMPARE(taken.entry.dbVerifyState, state);
    // Databases and logs end up alike because the request switches both verifications with the
    // same flag.
    QCOMPARE(taken.entry.logVerifyState, state);
}

// The suffix goes on the snapshot names only; the name of the Drevlin file carries the bare stamp
// whatever the management group.
void TestSimOperations::backupNames_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<DWORD>("managementGroup");
    QTest::addColumn<DWORD>("naming");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<bool>("groupHasDirectory");
    QTest::addColumn<QString>("drevlinPath");

    QTest::newRow("Standard")
        << KVR_INIT_KIND_ESE << DWORD(KVR_MGMT_STANDARD) << DWORD(KVR_NAMING_UNIQUE) << QString() << true << kSg1Drevlin;
    QTest::newRow("Daily")
        << KVR_INIT_KIND_ESE << DWORD(KVR_MGMT_DAILY) << DWORD(KVR_NAMING_UNIQUE) << "__Daily" << true << kSg1Drevlin;
    QTest::newRow("Weekly")
        << KVR_INIT_KIND_ESE << DWORD(KVR_MGMT_WEEKLY) << DWORD(KVR_NAMING_UNIQUE) << "__Weekly" << true << kSg1Drevlin;
    QTest::newRow("Monthly")
        << KVR_INIT_KIND_ESE << DWORD(KVR_MGMT_MONTHLY) << DWORD(KVR_NAMING_UNIQUE) << "__Monthly" << true
        << kSg1Drevlin;
    // The fixed recent name is for Standard backups. A Daily one asked for with that naming still
    // gets its time stamp.
    QTest::newRow("Daily with recent naming keeps its stamp")
        << KVR_INIT_KIND_ESE << DWORD(KVR_MGMT_DAILY) << DWORD(KVR_NAMING_RECENT) << "__Daily" << true << kSg1Drevlin;
    // The details show the group's own directory, beside a server-wide one.
    QTest::newRow("VSS: the group's own directory")
        << KVR_INIT_KIND_VSS << DWORD(KVR_MGMT_STANDARD) << DWORD(KVR_NAMING_UNIQUE) << QString() << true << kSg1Drevlin;
    // The group name is added to the server-wide directory, so that the files of several groups do
    // not meet in one folder.
    QTest::newRow("VSS, a group without one: a folder under the server-wide directory")
        << KVR_INIT_KIND_VSS << DWORD(KVR_MGMT_STANDARD) << DWORD(KVR_NAMING_UNIQUE) << QString() << false
        << "G:\\Drevlin\\SG1";
}

void TestSimOperations::backupNames()
{
    QFETCH(LONG, kind);
    QFETCH(DWORD, managementGroup);
    QFETCH(DWORD, naming);
    QFETCH(QString, suffix);
    QFETCH(bool, groupHasDirectory);
    QFETCH(QString, drevlinPath);

    LabBuilder b;
    Host(b, kind).with([&](LabHost& h) {
        // With its own directory cleared, SG1 has only the server-wide G:\Drevlin left.
        if (!groupHasDirectory)
            h.exchange->storageGroups[0].drevlinDir.clear();
    });
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    // Written in lower case on purpose: the result and the catalogue below must carry the
    // configured name SG1.
    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("sg1")});
    request.managementGroup = managementGroup;
    request.naming = naming;
    KVR_BACKUP_RESULT* result = nullptr;
    QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
    std::unique_ptr<KVR_BACKUP_RESULT> owned(result);
    QVERIFY(result);

    // The group in brackets captures the stamp, which the checks below use again. The suffix is
    // escaped and the pattern anchored at both ends, so a missing, wrong or additional suffix
    // fails. Standard has an empty suffix and must end with the seconds.
    const QRegularExpression name(QStringLiteral("^exchsnap__EXCH01_(\\d\\d-\\d\\d-\\d{4}_\\d\\d\\.\\d\\d\\.\\d\\d)") +
        QRegularExpression::escape(suffix) + QLatin1Char('$'));
    const QRegularExpressionMatch m = name.match(result->exchSnapshotName);
    QVERIFY2(m.hasMatch(), qPrintable(result->exchSnapshotName));
    const QString stamp = m.captured(1);
    // Both snapshots and the Drevlin file of one backup share one stamp; taking the time
    // separately for each name could give stamps a second apart.
    QCOMPARE(result->infoSnapshotName, QStringLiteral("infosnap__EXCH01_") + stamp + suffix);
    QCOMPARE(result->entries.size(), size_t(1));
    const KVR_SG_BACKUP_RESULT& entry = result->entries[0];
    QCOMPARE(entry.groupName, QStringLiteral("SG1"));
    QCOMPARE(entry.drevlinPath, drevlinPath);
    QCOMPARE(entry.drevlinName, QStringLiteral("Drevlin__") + stamp + QStringLiteral(".xml"));
    // A QString can be null or merely empty. A group without an error must report texts that are
    // empty but not null.
    QVERIFY(!entry.errorText.isNull() && entry.errorText.isEmpty());
    QVERIFY(!entry.errorDetail.isNull() && entry.errorDetail.isEmpty());

    const std::vector<LabBackup> backups = Backups(f.lab, QStringLiteral("SG1"));
    QCOMPARE(backups.size(), size_t(1));
    QCOMPARE(backups[0].entry.snapshotName, result->exchSnapshotName);
    // The catalogue holds the full path, the result holds directory and file name apart; joined
    // with a backslash they must agree.
    QCOMPARE(backups[0].entry.drevlinFile, drevlinPath + QLatin1Char('\\') + entry.drevlinName);
    QCOMPARE(backups[0].entry.managementGroup, managementGroup);
    // A group that the request does not name gets no backup.
    QVERIFY(Backups(f.lab, QStringLiteral("SG2")).empty());

    // The backup's details name the directory its Drevlin file went to.
    QString backupServer;
    // Filled by the server and owned by the test, which frees all three at the end.
    KVR_STORAGE_GROUP* detail = nullptr;
    KVR_LOG_LIST* logs = nullptr;
    KVR_LOG_FOLDER_LIST* folders = nullptr;
    QCOMPARE(f.server->GetBackupDetail(backups[0].entry.drevlinFile, &backupServer, &detail, &logs, &folders,
                 QStringLiteral("EXCH01")),
        S_OK);
    // Compared only for the group with its own directory; the row with the fallback just checks
    // that the detail can be read.
    if (groupHasDirectory)
        QCOMPARE(detail->drevlinDir, drevlinPath);
    FreeBackupDetail(detail);
    FreeLogList(logs);
    FreeLogFolderList(folders);
}

// Takes three backups in a row, Standard, Daily and Standard, and follows the recent name: the
// first has it, the second leaves it there, the third takes it over and the first is renamed.
void TestSimOperations::recentNaming()
{
    LabBuilder b;
    Host(b);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    const QString recent = QStringLiteral("exchsnap__EXCH01__recent");
    QString infoSnapshot;
    // Backs up SG1 with recent naming and returns the name of the database snapshot, or a null
    // string when the call failed, so that one comparison covers both code and name.
    auto backup = [&](DWORD group) {
        KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1")});
        request.naming = KVR_NAMING_RECENT;
        request.managementGroup = group;
        KVR_BACKUP_RESULT* result = nullptr;
        const HRESULT hr = f.server->Backup(&request, &result, nullptr, nullptr);
        const QString name = result ? result->exchSnapshotName : QString();
        // Left in the outer variable for the check of the log LUN's name. Both names are copied
        // out before the result is freed.
        infoSnapshot = result ? result->infoSnapshotName : QString();
        FreeBackupResult(result);
        return hr == S_OK ? name : QString();
    };

    QCOMPARE(backup(KVR_MGMT_STANDARD), recent);
    // The log LUN's snapshot is named as the database snapshot.
    QCOMPARE(infoSnapshot, QStringLiteral("infosnap__EXCH01__recent"));
    // Remembered now, because the stamp in this file name is what the snapshot has to be renamed
    // to later.
    const QString firstFile = Backups(f.lab, QStringLiteral("SG1"))[0].entry.drevlinFile;
    const QString daily = backup(KVR_MGMT_DAILY);
    QVERIFY(daily.endsWith(QLatin1String("__Daily")));
    // A Daily backup leaves the newest Standard one its name.
    QCOMPARE(SnapshotNames(Backups(f.lab, QStringLiteral("SG1"))), (QStringList{recent, daily}));

    // A second Standard backup, the one that has to push the first off the recent name.
    QCOMPARE(backup(KVR_MGMT_STANDARD), recent);
    const std::vector<LabBackup> backups = Backups(f.lab, QStringLiteral("SG1"));
    QCOMPARE(backups.size(), size_t(3));
    // The previous one takes the time-stamp name of its Drevlin file.
    const QString stamp = firstFile.section(QLatin1String("Drevlin__"), 1).chopped(4);
    // The stamp is cut from the path: all that follows "Drevlin__", less the four characters of
    // ".xml". The directory E:\Drevlin\SG1 does not disturb this, since no underscores follow the
    // word there.
    QCOMPARE(backups[0].entry.snapshotName, QStringLiteral("exchsnap__EXCH01_") + stamp);
    // Renaming touches the snapshot only. The Drevlin file keeps its path, so whoever holds that
    // path still finds the backup.
    QCOMPARE(backups[0].entry.drevlinFile, firstFile);
    // The new Standard backup stands at index 2, after the Daily one at index 1.
    QCOMPARE(backups[2].entry.snapshotName, recent);
    // Both snapshots of the backup are renamed, each named with its LUN's drives.
    const QStringList texts = f.sink->texts();
    QVERIFY2(texts.contains(QStringLiteral("Renaming snapshot %1 of drive(s) E to exchsnap__EXCH01_%2 ...").arg(recent, stamp)),
        qPrintable(texts.join(QLatin1Char('\n'))));
    QVERIFY(texts.contains(
        QStringLiteral("Renaming snapshot infosnap__EXCH01__recent of drive(s) E to infosnap__EXCH01_%1 ...").arg(stamp)));
}

// The older Standard backups are 10, 5 and 1 days old and have the indices 0, 1 and 2 in the kept
// column. The backup being taken counts as one of those to keep.
void TestSimOperations::backupDeletesOlder_data()
{
    QTest::addColumn<DWORD>("rule");
    QTest::addColumn<float>("value");
    QTest::addColumn<HRESULT>("backupStatus");
    QTest::addColumn<bool>("verifyFails");
    QTest::addColumn<QList<int>>("kept"); // of the three older Standard backups
    QTest::addColumn<QString>("note");

    // The new backup and the one a day old make two, so only index 2 survives.
    QTest::newRow("keep the newest 2") << DWORD(KVR_RETAIN_BY_COUNT) << 2.0f << S_OK << false << QList<int>{2} << QString();
    // The fraction is cut off, not rounded: 2.9 rounded to 3 would have kept index 1 as well.
    QTest::newRow("keep 2.9 = 2") << DWORD(KVR_RETAIN_BY_COUNT) << 2.9f << S_OK << false << QList<int>{2} << QString();
    // The new backup alone uses up the count, so all three older Standard ones go.
    QTest::newRow("keep the newest 1") << DWORD(KVR_RETAIN_BY_COUNT) << 1.0f << S_OK << false << QList<int>{} << QString();
    QTest::newRow("keep more than there are") << DWORD(KVR_RETAIN_BY_COUNT) << 10.0f << S_OK << false << QList<int>{0, 1, 2}
                                              << QString();
    // During a backup a count below 1 is taken as a reason to delete nothing, and the operation
    // says so in a line. Read literally it would remove every backup of the group.
    QTest::newRow("keep 0 deletes nothing") << DWORD(KVR_RETAIN_BY_COUNT) << 0.0f << S_OK << false << QList<int>{0, 1, 2}
                                            << "is less than 1: no backup of storage group SG1 is deleted.";
    QTest::newRow("keep a negative number deletes nothing")
        << DWORD(KVR_RETAIN_BY_COUNT) << -3.0f << S_OK << false << QList<int>{0, 1, 2} << "is less than 1";
    // NaN needs its own row because each ordered comparison with it is false: a plain test for
    // "less than 1" would let it through.
    QTest::newRow("keep NaN deletes nothing") << DWORD(KVR_RETAIN_BY_COUNT) << std::numeric_limits<float>::quiet_NaN()
                                              << S_OK << false << QList<int>{0, 1, 2} << "is less than 1";
    // Ten and five days are above the limit, one day is below it.
    QTest::newRow("older than 3 days") << DWORD(KVR_RETAIN_BY_AGE) << 3.0f << S_OK << false << QList<int>{2} << QString();
    QTest::newRow("older than 0 days deletes nothing")
        << DWORD(KVR_RETAIN_BY_AGE) << 0.0f << S_OK << false << QList<int>{0, 1, 2} << "is not above 0";
    QTest::newRow("a failed backup deletes nothing")
        << DWORD(KVR_RETAIN_BY_COUNT) << 1.0f << E_FAIL << false << QList<int>{0, 1, 2}
        << "failed: no older backup is deleted.";
    // A new backup that is not known good replaces nothing.
    QTest::newRow("verification after backup fails") << DWORD(KVR_RETAIN_BY_COUNT) << 1.0f << S_OK << true
                                                     << QList<int>{0, 1, 2} << "failed: no older backup is deleted.";
    // Here the failed verification comes as the status of the backup itself and no verification is
    // asked for; the result for the older backups must be the same as in the row above.
    QTest::newRow("backup reported as verification failed")
        << DWORD(KVR_RETAIN_BY_COUNT) << 1.0f << KVR_E_BACKUP_OK_VERIFY_FAILED << false << QList<int>{0, 1, 2}
        << "failed: no older backup is deleted.";
    // A state that is not known is treated like a failure as far as deleting goes, with a line of
    // its own to say so.
    QTest::newRow("backup state unknown") << DWORD(KVR_RETAIN_BY_COUNT) << 1.0f << KVR_E_BACKUP_STATUS_UNKNOWN << false
                                          << QList<int>{0, 1, 2} << "is not known: no older backup is deleted.";
}

void TestSimOperations::backupDeletesOlder()
{
    QFETCH(DWORD, rule);
    QFETCH(float, value);
    QFETCH(HRESULT, backupStatus);
    QFETCH(bool, verifyFails);
    QFETCH(QList<int>, kept);
    QFETCH(QString, note);

    LabBuilder b;
    LabGroupOutcome outcome;
    outcome.backupStatus = backupStatus;
    outcome.verifyResult = verifyFails ? E_FAIL : S_OK;
    // The Daily backup is the oldest of all at 20 days, so both retention rules would pick it
    // first if they did not look at the management group.
    Host(b)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(10))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(20), KVR_MGMT_DAILY)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(5))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1))
        .outcome(QStringLiteral("SG1"), outcome);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    const std::vector<LabBackup> before = Backups(f.lab, QStringLiteral("SG1"));
    // Index 1 of the catalogue is the Daily backup. Leaving it out turns the catalogue indices 0,
    // 2 and 3 into 0, 1 and 2, as the kept column counts them.
    const QStringList standard{before[0].entry.snapshotName, before[2].entry.snapshotName, before[3].entry.snapshotName};

    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1")});
    request.deleteOlderBackups = 1;
    // A verification is asked for just in the row where it is to fail; the other rows depend on
    // the backup status alone.
    request.verifyAfterBackup = verifyFails;
    request.retentionRule = rule;
    request.retentionValue = value;
    KVR_BACKUP_RESULT* result = nullptr;
    QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
    std::unique_ptr<KVR_BACKUP_RESULT> owned(result);
    QVERIFY(result);

    QStringList expected;
    expected << before[1].entry.snapshotName; // other management groups are left alone
    for (int i : kept)
        expected << standard[i];
    // A backup that plainly failed leaves no catalogue entry. With a failed verification or an
    // unknown state the backup is listed, although it replaces nothing.
    if (backupStatus == S_OK || backupStatus == KVR_E_BACKUP_OK_VERIFY_FAILED || backupStatus == KVR_E_BACKUP_STATUS_UNKNOWN)
        expected << result->exchSnapshotName;
    // Both lists are sorted below, so the test is about which backups are left and not about their
    // order.
    QStringList after = SnapshotNames(Backups(f.lab, QStringLiteral("SG1")));
    QCOMPARE(after.size(), expected.size());
    std::sort(after.begin(), after.end());
    std::sort(expected.begin(), expected.end());
    QCOMPARE(after, expected);
    // The reason has to reach the operator as a line of the run; a part of its text is enough to
    // match.
    if (!note.isEmpty()) {
        const QStringList texts = f.sink->texts();
        QVERIFY2(std::any_of(texts.begin(), texts.end(), [&](const QString& t) { return t.contains(note); }),
            qPrintable(texts.join(QLatin1Char('\n'))));
    }
}

// The three older backups that the test sets up give the rows with deletion something to delete
// and the Verify row more snapshots than it asks for.
void TestSimOperations::progressFollowsTheProgramsTotal_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<bool>("deleteOlder");

    QTest::newRow("backup of two groups") << "Backup" << KVR_INIT_KIND_ESE << false << false;
    QTest::newRow("VSS backup, verify, delete older") << "Backup" << KVR_INIT_KIND_VSS << true << true;
    QTest::newRow("ESE backup, verify, delete older") << "Backup" << KVR_INIT_KIND_ESE_OLD_BACKUPS << true << true;
    QTest::newRow("verification of two snapshots") << "Verify" << KVR_INIT_KIND_ESE << false << false;
    QTest::newRow("restore") << "Restore" << KVR_INIT_KIND_ESE << false << false;
    QTest::newRow("VSS restore, logs and databases verified") << "Restore" << KVR_INIT_KIND_VSS << true << false;
    QTest::newRow("configuration of two groups") << "Configure" << KVR_INIT_KIND_ESE << false << false;
}

// The status dialog moves its bar by one step for each boundary and
// working line, up to the total it computes for the request: the server's
// lines must reach about that total, spread over the run, or the bar
// stalls and jumps at the end.
void TestSimOperations::progressFollowsTheProgramsTotal()
{
    QFETCH(QString, method);
    QFETCH(LONG, kind);
    QFETCH(bool, verify);
    QFETCH(bool, deleteOlder);

    LabBuilder b;
    Host(b, kind)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(3))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(2))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    // A copy made before the run, so that the totals are computed from the configuration and
    // catalogue the operation starts with.
    const LabHost host = *f.lab->host(QStringLiteral("EXCH01"));
    const KVR_EXCHANGE_INFO& ex = *host.exchange;

    // What the status dialog would compute for the same request. Each branch works it out with the
    // program's own function before it starts the operation.
    int total = 0;
    int slack = 0; // lines the program counts of its own
    if (method == QLatin1String("Backup")) {
        KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1"), QStringLiteral("SG2")});
        request.verifyAfterBackup = verify;
        request.deleteOlderBackups = deleteOlder;
        request.retentionRule = KVR_RETAIN_BY_COUNT;
        request.retentionValue = 2;
        // Counted over the whole configuration, which is right because the request names both of
        // its groups.
        int databases = 0;
        for (const KVR_STORAGE_GROUP& g : ex.storageGroups)
            databases += int(g.databases.size());
        total = BackupProgressTotal(request, KvrInitKindIsVss(kind), 2, databases, 1);
        // The dialog's total for a backup includes lines that the program adds itself, so the
        // server may fall short by that many.
        slack = KVR_BACKUP_PROGRESS_OWN;
        KVR_BACKUP_RESULT* result = nullptr;
        QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
        FreeBackupResult(result);
    } else if (method == QLatin1String("Verify")) {
        // Two of the three snapshots, so the total has to follow the number asked for and not the
        // number there is.
        const LONG count = 2;
        total = VerifyProgressTotal(1, int(ex.storageGroups[0].databases.size()), count);
        KVR_VERIFY_RESULT* result = nullptr;
        QCOMPARE(f.server->Verify(QStringLiteral("EXCH01"), QString(), QStringLiteral("SG1"), count, QString(), &result,
                     1, KVR_MGMT_STANDARD, 0, 1, 0, QString(), 0, 0),
            S_OK);
        FreeVerifyResult(result);
    } else if (method == QLatin1String("Restore")) {
        KVR_RESTORE_REQUEST request;
        request.exchangeServer = QStringLiteral("EXCH01");
        // The last entry is the newest backup, the one from a day ago.
        request.drevlinFile = host.catalogue.front().backups.back().entry.drevlinFile;
        request.verifyLogSequence = verify;
        request.verifyBeforeRestore = verify;
        total = RestoreProgressTotal(request, &ex.storageGroups[0]);
        QCOMPARE(f.server->Restore(&request), S_OK);
    } else {
        KVR_EXCHANGE_INFO info = ex;
        // One change in each group, so neither group is passed through without work.
        info.storageGroups[0].newLogPath = QStringLiteral("H:\\SG1\\Logs");
        info.storageGroups[1].newSystemPath = QStringLiteral("H:\\SG2\\System");
        total = ConfigureProgressTotal(int(info.storageGroups.size()));
        QCOMPARE(f.server->Configure(&info, nullptr, QString()), S_OK);
    }

    // The dialog's model: a boundary line sets the bar to the step count so
    // far, a working line only counts; neither passes total - 1.
    int counted = 0;
    // The bar's position in the model. It stops at total - 1, however many lines arrive, while
    // counted goes on and shows whether there were too many.
    int current = 0;
    // The position of the bar at the start of each task, noted before the boundary line itself
    // moves it.
    QList<int> boundaries;
    for (const RecordedEvent& e : f.sink->events()) {
        if (!KvrIsProgressLine(e.code))
            continue;
        ++counted;
        if (KvrIsStepBoundary(e.code))
            boundaries << current;
        if (current < total - 1)
            ++current;
    }
    // With a total of 40 and no slack, 39 or 40 lines pass. Fewer would leave the bar to jump at
    // the end, more would leave it standing.
    QVERIFY2(counted >= total - slack - 1 && counted <= total, qPrintable(QString::asprintf("%d of %d", counted, total)));
    // The last task starts near the end, and no task leaps far ahead.
    QVERIFY2(boundaries.last() >= total * 8 / 10, qPrintable(QString::asprintf("%d of %d", boundaries.last(), total)));
    // The width of a task if all were equal. With a total of 40 and 10 tasks that is 4, and no
    // task may then take the bar further than 9 steps.
    const int even = total / int(boundaries.size());
    for (int i = 1; i < boundaries.size(); ++i)
        QVERIFY2(boundaries[i] - boundaries[i - 1] <= 2 * even + 1,
            qPrintable(QString::asprintf("task %d: %d to %d of %d", i, boundaries[i - 1], boundaries[i], total)));
}

// SG1 fails with a text and a detail, SG2 succeeds with a warning. The test checks that the two
// groups do not affect each other's entry.
void TestSimOperations::backupEntriesCarryOutcomes()
{
    LabBuilder b;
    LabGroupOutcome failed;
    failed.backupStatus = MakeHr(0xC0041350);
    failed.errorText = QStringLiteral("The snapshot could not be created.");
    failed.errorDetail = QStringLiteral("Error returned from an ESE function call (317)");
    LabGroupOutcome warned;
    // A warning belongs to the result as a whole: the entry of SG2 stays at S_OK and the code
    // appears in the result's own field.
    warned.warning = KVR_W_DREVLIN_SNAPSHOT;
    Host(b).outcome(QStringLiteral("SG1"), failed).outcome(QStringLiteral("SG2"), warned);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1"), QStringLiteral("SG2")});
    KVR_BACKUP_RESULT* result = nullptr;
    // The entries carry the failures; the call itself succeeds.
    QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
    std::unique_ptr<KVR_BACKUP_RESULT> owned(result);
    QVERIFY(result);
    QCOMPARE(result->entries.size(), size_t(2));
    QCOMPARE(result->entries[0].status, failed.backupStatus);
    QCOMPARE(result->entries[0].errorText, failed.errorText);
    QCOMPARE(result->entries[0].errorDetail, failed.errorDetail);
    // A failed group still reports a Drevlin name that is not null, so the caller can use the
    // field without a special case.
    QVERIFY(!result->entries[0].drevlinName.isNull());
    QCOMPARE(result->entries[1].status, S_OK);
    QVERIFY(!result->entries[1].errorText.isNull());
    QCOMPARE(result->warning, KVR_W_DREVLIN_SNAPSHOT);
    // The failed group has nothing in the catalogue, while the other group's backup was stored in
    // the same call.
    QVERIFY(Backups(f.lab, QStringLiteral("SG1")).empty());
    QCOMPARE(Backups(f.lab, QStringLiteral("SG2")).size(), size_t(1));
}

// The set is a second request handed to Backup beside the first. It has to contain all groups of
// the first and may name only groups that exist.
void TestSimOperations::backupRefusesBadRequests_data()
{
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<bool>("withSet");
    QTest::addColumn<QStringList>("set");
    QTest::addColumn<DWORD>("managementGroup");

    QTest::newRow("unknown group") << QStringList{"SG1", "SG9"} << false << QStringList() << DWORD(0);
    QTest::newRow("no group") << QStringList() << false << QStringList() << DWORD(0);
    QTest::newRow("group without a name") << QStringList{QString()} << false << QStringList() << DWORD(0);
    QTest::newRow("the set misses a group of the request")
        << QStringList{"SG1", "SG2"} << true << QStringList{"SG1"} << DWORD(0);
    QTest::newRow("the set names an unknown group") << QStringList{"SG1"} << true << QStringList{"SG1", "SG9"} << DWORD(0);
    // All selects among existing backups when verifying or deleting. A new backup has to belong to
    // one particular management group.
    QTest::newRow("management group All") << QStringList{"SG1"} << false << QStringList() << DWORD(KVR_MGMT_ALL);
}

void TestSimOperations::backupRefusesBadRequests()
{
    QFETCH(QStringList, groups);
    QFETCH(bool, withSet);
    QFETCH(QStringList, set);
    QFETCH(DWORD, managementGroup);

    LabBuilder b;
    Host(b);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_BACKUP_REQUEST request = BackupRequest(groups);
    request.managementGroup = managementGroup;
    // Built in every row, but passed on only when the row says so; the others hand over a null
    // pointer.
    KVR_BACKUP_REQUEST component = BackupRequest(set);
    // Any pointer that is not null would do here. It is never followed; the server has to set it
    // to null even when it refuses the request.
    auto* result = reinterpret_cast<KVR_BACKUP_RESULT*>(&request); // must be reset
    QCOMPARE(f.server->Backup(&request, &result, withSet ? &component : nullptr, nullptr), E_INVALIDARG);
    QVERIFY(!ErrorText().isEmpty());
    QVERIFY(!result);
    // No event at all, so the request was refused before the first step was reported, and lab.json
    // is untouched.
    QCOMPARE(f.sink->size(), 0);
    QCOMPARE(LabFile(f.lab), f.built);
}

// Each operation must answer a null request or a null place for its result with E_POINTER and not
// crash on it.
void TestSimOperations::nullOutPointers()
{
    LabBuilder b;
    Host(b).snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1")});
    QCOMPARE(f.server->Backup(&request, nullptr, nullptr, nullptr), E_POINTER);
    QCOMPARE(f.server->Backup(nullptr, nullptr, nullptr, nullptr), E_POINTER);
    QCOMPARE(f.server->Verify(QStringLiteral("EXCH01"), QString(), QStringLiteral("SG1"), 1, QString(), nullptr, 1, 0, 0,
                 1, 0, QString(), 0, 0),
        E_POINTER);
    QCOMPARE(f.server->Restore(nullptr), E_POINTER);
    QCOMPARE(f.server->Configure(nullptr, nullptr, QString()), E_POINTER);
    KVR_DELETE_REQUEST deletion;
    QCOMPARE(f.server->DeleteBackups(&deletion, KVR_DELETE_BACKUP_SETS, QString(), 1, nullptr), E_POINTER);
    // The one backup from the set-up is still alone: the refused Backup added none and the refused
    // deletion removed none.
    QCOMPARE(Backups(f.lab, QStringLiteral("SG1")).size(), size_t(1));
}

void TestSimOperations::cancelStopsABackup()
{
    LabBuilder b;
    // Slows the steps down, so that Cancel arrives while the backup is still running.
    Host(b).stepDelay(100);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    // Written by the worker and read here only after join(), so no lock is needed.
    HRESULT hr = S_OK;
    QString description;
    KVR_BACKUP_RESULT* result = nullptr;
    // Backup returns only when it is finished, so it needs a thread of its own for Cancel to be
    // called meanwhile.
    std::thread worker([&] {
        KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1")});
        hr = f.server->Backup(&request, &result, nullptr, nullptr);
        // Fetched on the worker, because COM keeps error information for the thread that made the
        // call.
        description = ErrorText();
    });
    // Waits until two steps have arrived, so that Cancel hits a run in progress and not one that
    // has yet to start.
    QTRY_VERIFY(f.sink->steps().size() >= 2);
    QCOMPARE(f.server->Cancel(), S_OK);
    worker.join();

    QCOMPARE(hr, E_ABORT);
    QCOMPARE(description, QStringLiteral("The operation was cancelled."));
    QVERIFY(!result);
    // A complete run of this request reports 10 steps; fewer show that it really stopped on the
    // way.
    QVERIFY(f.sink->steps().size() < 10);
    // The cancelled backup has left neither a catalogue entry nor a renamed snapshot in the file.
    QCOMPARE(LabFile(f.lab), f.built);

    // The next call starts afresh.
    f.sink->clear();
    QCOMPARE(RunOperation(f.server.get(), QStringLiteral("Backup"), *f.lab->host(QStringLiteral("EXCH01"))), S_OK);
    // The full number of steps again: the cancellation belonged to the call it stopped and is not
    // carried over to the next.
    QCOMPARE(f.sink->steps().size(), 10);
}

void TestSimOperations::disconnectMidRun_data()
{
    QTest::addColumn<QString>("method");
    for (const char* m : {"Backup", "Verify", "Restore", "Configure", "DeleteBackups"})
        QTest::newRow(m) << QString::fromLatin1(m);
}

// The same check for all five long operations: the connection breaks after three events, the call
// reports the fault, and nothing of the work done so far is stored.
void TestSimOperations::disconnectMidRun()
{
    QFETCH(QString, method);
    LabBuilder b;
    LabFault fault;
    fault.hr = RPC_S_SERVER_UNAVAILABLE_HR;
    fault.description = QStringLiteral("The RPC server is unavailable.");
    // The operation has to send this many events before it fails, so that the fault comes in the
    // middle of the run and not at the call.
    fault.afterEvents = 3;
    // Verify, Restore and DeleteBackups need an existing backup to get as far as the third event.
    Host(b).snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1)).fault(method, fault);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    QCOMPARE(RunOperation(f.server.get(), method, *f.lab->host(QStringLiteral("EXCH01"))), RPC_S_SERVER_UNAVAILABLE_HR);
    QCOMPARE(ErrorText(), fault.description);
    // Exactly three: no step is reported after the break, not even a closing one.
    QCOMPARE(f.sink->size(), 3);
    QCOMPARE(LabFile(f.lab), f.built);
}

void TestSimOperations::verifySteps_data()
{
    QTest::addColumn<LONG>("count");
    QTest::addColumn<DWORD>("managementGroup");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QList<int>>("verified"); // indices into the catalogue, newest first
    QTest::addColumn<QList<int>>("steps");

    // Each snapshot is connected, checked and disconnected before the next one is touched.
    const QList<int> pass{KVR_STEP_VERIFY_CONNECT_LUN, KVR_STEP_VERIFY_INTEGRITY, KVR_STEP_VERIFY_DISCONNECT_LUN};
    // A failure does not cut the sequence short: the LUN is disconnected all the same, and the
    // next snapshot is still verified.
    const QList<int> fail{KVR_STEP_VERIFY_CONNECT_LUN, KVR_STEP_VERIFY_INTEGRITY, KVR_STEP_VERIFY_FAILED,
                          KVR_STEP_VERIFY_DISCONNECT_LUN};
    const QList<int> query{KVR_STEP_VERIFY_QUERY};
    const QList<int> end{KVR_STEP_VERIFY_COMPLETE};
    // Index 3 is the Daily backup and the newest of all, but the request is for Standard, so the
    // count starts at index 2.
    QTest::newRow("the 2 most recent") << 2 << DWORD(KVR_MGMT_STANDARD) << false << QList<int>{2, 1}
                                       << query + pass + pass + end;
    // Asking for 9 where 3 exist is no error; the count is an upper limit.
    QTest::newRow("more than there are") << 9 << DWORD(KVR_MGMT_STANDARD) << false << QList<int>{2, 1, 0}
                                         << query + pass + pass + pass + end;
    QTest::newRow("Daily only") << 9 << DWORD(KVR_MGMT_DAILY) << false << QList<int>{3} << query + pass + end;
    // With all management groups allowed the Daily backup comes first and uses up one of the two
    // places.
    QTest::newRow("any management group") << 2 << DWORD(KVR_MGMT_ALL) << false << QList<int>{3, 2}
                                          << query + pass + pass + end;
    QTest::newRow("failing") << 2 << DWORD(KVR_MGMT_STANDARD) << true << QList<int>{2, 1}
                             << query + fail + fail + end;
}

void TestSimOperations::verifySteps()
{
    QFETCH(LONG, count);
    QFETCH(DWORD, managementGroup);
    QFETCH(bool, fails);
    QFETCH(QList<int>, verified);
    QFETCH(QList<int>, steps);

    LabBuilder b;
    LabGroupOutcome outcome;
    // The code set for the group must come back unchanged from the call.
    outcome.verifyResult = fails ? MakeHr(0xC0041400) : S_OK;
    Host(b)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(3))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(2))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(0.5), KVR_MGMT_DAILY)
        .outcome(QStringLiteral("SG1"), outcome);
    b.host(QStringLiteral("VERIFY01")); // the verification computer
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    const std::vector<LabBackup> before = Backups(f.lab, QStringLiteral("SG1"));

    KVR_VERIFY_RESULT* result = nullptr;
    QCOMPARE(f.server->Verify(QStringLiteral("EXCH01"), QStringLiteral("VERIFY01"), QStringLiteral("SG1"), count,
                 QString(), &result, 1, managementGroup, 0, 1, 0, QString(), 0, 0),
        outcome.verifyResult);
    // The result is taken over before its checks, and it is filled in even when the verification
    // fails, so the caller learns which snapshots were looked at.
    std::unique_ptr<KVR_VERIFY_RESULT> owned(result);
    QCOMPARE(Hex(f.sink->steps()), Hex(steps));
    QVERIFY(result);
    QCOMPARE(result->reserved00, 0u);
    QCOMPARE(static_cast<int>(result->backups.size()), verified.size());
    const std::vector<LabBackup> after = Backups(f.lab, QStringLiteral("SG1"));
    for (int i = 0; i < verified.size(); ++i) {
        // The result runs from newest to oldest while the catalogue runs the other way; verified
        // gives for each entry of the result its index in the catalogue.
        const KVR_DREVLIN_BACKUP& e = before[verified[i]].entry;
        const KVR_VERIFY_BACKUP& v = result->backups[i];
        QCOMPARE(v.exchSnapshotName, e.snapshotName);
        QCOMPARE(v.drevlinFilePath, e.drevlinFile);
        // The result gives the full path and the bare file name in two fields; the name has to be
        // the end of the path in the catalogue.
        QVERIFY(v.drevlinName.startsWith(QLatin1String("Drevlin__")) && e.drevlinFile.endsWith(v.drevlinName));
        QVERIFY(v.infoSnapshotName.startsWith(QLatin1String("infosnap__")));
    }
    for (int i = 0; i < int(after.size()); ++i) {
        // Goes over all backups, also those left out, which must still be marked as not verified.
        const quint32 state = !verified.contains(i) ? KVR_VERIFY_NONE : fails ? KVR_VERIFY_FAILED : KVR_VERIFY_PASSED;
        QCOMPARE(after[i].entry.dbVerifyState, state);
        QCOMPARE(after[i].entry.logVerifyState, state);
    }
}

// Two kinds of refusal: E_INVALIDARG when the request itself is wrong, E_FAIL when it is well
// formed but finds no backup to verify.
void TestSimOperations::verifyRefuses_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<LONG>("count");
    QTest::addColumn<DWORD>("managementGroup");
    QTest::addColumn<HRESULT>("expected");

    QTest::newRow("unknown group") << "SG9" << 1 << DWORD(KVR_MGMT_ALL) << E_INVALIDARG;
    QTest::newRow("no snapshot") << "SG1" << 0 << DWORD(KVR_MGMT_ALL) << E_INVALIDARG;
    // SG2 is a configured group, so the name is accepted; it just has no backup in this lab.
    QTest::newRow("no backup of the group") << "SG2" << 1 << DWORD(KVR_MGMT_ALL) << E_FAIL;
    QTest::newRow("no backup of that management group") << "SG1" << 1 << DWORD(KVR_MGMT_WEEKLY) << E_FAIL;
}

void TestSimOperations::verifyRefuses()
{
    QFETCH(QString, group);
    QFETCH(LONG, count);
    QFETCH(DWORD, managementGroup);
    QFETCH(HRESULT, expected);

    LabBuilder b;
    Host(b).snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_VERIFY_RESULT* result = nullptr;
    QCOMPARE(f.server->Verify(QStringLiteral("EXCH01"), QString(), group, count, QString(), &result, 1, managementGroup,
                 0, 1, 0, QString(), 0, 0),
        expected);
    QVERIFY(!ErrorText().isEmpty());
    // Unlike a verification that ran and failed, a refused one hands back no result.
    QVERIFY(!result);
    QCOMPARE(LabFile(f.lab), f.built);
}

void TestSimOperations::restoreSteps_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("cluster");
    QTest::addColumn<bool>("laterLogs");
    QTest::addColumn<bool>("verifyFails");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QList<int>>("steps");

    using Steps = QList<int>;
    // Common to all rows, test restores included. The log LUN snapshot is left out because a test
    // does not take it.
    const Steps start{KVR_STEP_RESTORE_PREPARE, KVR_STEP_RESTORE_INFO, KVR_STEP_RESTORE_DISMOUNT};
    const Steps logLun{KVR_STEP_RESTORE_SNAPSHOT_LOG_LUN};
    const Steps dbLun{KVR_STEP_RESTORE_DB_LUN};
    const Steps snapshotDbLun{KVR_STEP_RESTORE_SNAPSHOT_DB_LUN};
    const Steps deleteLive{KVR_STEP_RESTORE_DELETE_LIVE_LOGS};
    const Steps truncated{KVR_STEP_RESTORE_TRUNCATED_LOGS};
    // The full set of log checks. Rows that skip the exhaustive check or restore to a point in
    // time list a part of it.
    const Steps verifyLogs{KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS, KVR_STEP_RESTORE_VERIFY_AFTERWARD_LOGS,
                           KVR_STEP_RESTORE_VERIFY_LIVE_LOGS, KVR_STEP_RESTORE_VERIFY_HEADERS};
    const Steps verifyFirst{KVR_STEP_RESTORE_VERIFY_DB};
    const Steps end{KVR_STEP_RESTORE_COMPLETE};
    // The restore proper: the database LUN step and the log step, if any,
    // are the ones that vary.
    auto ese = [&](const Steps& lun, const Steps& logs) {
        // Here the log LUN snapshot belongs to the restore proper and so comes after any
        // verification. The VSS rows put it in front of the verification, outside their lambda.
        return logLun + Steps{KVR_STEP_RESTORE_ESE_PREPARE} + lun +
            Steps{KVR_STEP_RESTORE_LOGS, KVR_STEP_RESTORE_UPDATE_HEADERS} + logs + Steps{KVR_STEP_RESTORE_ESE_RECOVERY};
    };
    auto vss = [&](const Steps& lun, const Steps& before, const Steps& after) {
        // The two log steps sit on different sides of the log restore: live logs are deleted
        // before it, truncated logs are handled after it.
        return Steps{KVR_STEP_RESTORE_VSS_START, KVR_STEP_RESTORE_VSS_METADATA, KVR_STEP_RESTORE_VSS_PRE} + lun +
            before + Steps{KVR_STEP_RESTORE_LOGS} + after + Steps{KVR_STEP_RESTORE_VSS_POST};
    };

    // Not VSS.
    QTest::newRow("ESE")
        << KVR_INIT_KIND_ESE << 0 << int(NoCluster) << false << false << "Preparing ESE98 for database recovery"
        << start + ese(dbLun, {}) + end;
    QTest::newRow("ESE, later logs")
        << KVR_INIT_KIND_ESE << 0 << int(NoCluster) << true << false << "Beginning ESE98 database recovery"
        << start + ese(dbLun, truncated) + end;
    // A point-in-time restore deletes the live logs, and the later logs then play no part. The
    // step for truncated logs belongs to a restore up to the minute.
    QTest::newRow("ESE, point in time, later logs")
        << KVR_INIT_KIND_ESE << int(PointInTime) << int(NoCluster) << true << false << QString()
        << start + ese(dbLun, deleteLive) + end;
    QTest::newRow("ESE, verify logs")
        << KVR_INIT_KIND_ESE << int(VerifyLogs) << int(NoCluster) << false << false << QString()
        << start + verifyLogs + ese(dbLun, {}) + end;
    // Without the exhaustive check only the logs in the backup are verified. Live logs are deleted
    // even though this backup has no later ones: the point in time decides that.
    QTest::newRow("ESE, verify logs, point in time, not exhaustive")
        << KVR_INIT_KIND_ESE << (VerifyLogs | PointInTime | SkipExhaustive) << int(NoCluster) << false << false
        << QString() << start + Steps{KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS} + ese(dbLun, deleteLive) + end;
    QTest::newRow("ESE, verify first")
        << KVR_INIT_KIND_ESE << int(VerifyFirst) << int(NoCluster) << false << false << QString()
        << start + verifyFirst + ese(dbLun, {}) + end;
    // The override wins over the wish to verify first, so the verification step is missing.
    QTest::newRow("ESE, verify first overridden")
        << KVR_INIT_KIND_ESE << (VerifyFirst | Override) << int(NoCluster) << false << false << QString()
        << start + ese(dbLun, {}) + end;
    // A failed verification ends the restore before anything is restored, but the closing step is
    // still reported.
    QTest::newRow("ESE, verification fails")
        << KVR_INIT_KIND_ESE << int(VerifyFirst) << int(NoCluster) << false << true << QString()
        << start + verifyFirst + Steps{KVR_STEP_VERIFY_FAILED} + end;
    // A restore from the archive exchanges the database LUN step for another one in the same
    // place.
    QTest::newRow("ESE, archive")
        << KVR_INIT_KIND_ESE << int(Archive) << int(NoCluster) << false << false << QString()
        << start + ese(snapshotDbLun, {}) + end;
    // Mailbox recovery has no database LUN step at all, and the next row shows that this also
    // holds when the archive is asked for.
    QTest::newRow("ESE, mailbox")
        << KVR_INIT_KIND_ESE << int(Mailbox) << int(NoCluster) << false << false << QString()
        << start + ese({}, {}) + end;
    QTest::newRow("ESE, archive and mailbox")
        << KVR_INIT_KIND_ESE << (Archive | Mailbox) << int(NoCluster) << false << false << QString()
        << start + ese({}, {}) + end;
    // A clustered group drops the plain database LUN step, but the next row shows that the
    // archive's step stays.
    QTest::newRow("ESE, clustered")
        << KVR_INIT_KIND_ESE << 0 << int(ClusteredGroup) << false << false << QString() << start + ese({}, {}) + end;
    QTest::newRow("ESE, clustered, archive")
        << KVR_INIT_KIND_ESE << int(Archive) << int(ClusteredGroup) << false << false << QString()
        << start + ese(snapshotDbLun, {}) + end;
    // The group record of the backup detail counts a clustered host as clustered.
    QTest::newRow("ESE, clustered host, group record without the flag")
        << KVR_INIT_KIND_ESE << 0 << int(ClusteredHost) << false << false << QString() << start + ese({}, {}) + end;
    // Mounting adds a step only under VSS, see the row with later logs and mount below.
    QTest::newRow("ESE, mount has no task")
        << KVR_INIT_KIND_ESE << int(Mount) << int(NoCluster) << false << false << QString()
        << start + ese(dbLun, {}) + end;
    // A test runs the checks that were asked for and goes straight to the end. The later logs make
    // no difference, since no log is restored.
    QTest::newRow("ESE, test")
        << KVR_INIT_KIND_ESE << (Test | VerifyLogs) << int(NoCluster) << true << false
        << "Preparing to test Kovarin restore" << start + verifyLogs + end;
    QTest::newRow("ESE, test, verify first")
        << KVR_INIT_KIND_ESE << (Test | VerifyFirst) << int(NoCluster) << false << false
        << "Completing Kovarin test restore" << start + verifyFirst + end;
    QTest::newRow("Exchange 5.5")
        << KVR_INIT_KIND_EXCHANGE55 << 0 << int(NoCluster) << true << false << "Beginning ESE97 database recovery"
        << start + ese(dbLun, truncated) + end;
    // VSS.
    QTest::newRow("VSS")
        << KVR_INIT_KIND_VSS << 0 << int(NoCluster) << false << false
        << "Restoring transaction logs to storage group log directory" << start + logLun + vss(dbLun, {}, {}) + end;
    QTest::newRow("VSS, later logs, mount")
        << KVR_INIT_KIND_VSS << int(Mount) << int(NoCluster) << true << false << QString()
        << start + logLun + vss(dbLun, {}, truncated) + Steps{KVR_STEP_RESTORE_VSS_RECOVERY} + end;
    QTest::newRow("VSS, point in time: log LUN snapshot first")
        << KVR_INIT_KIND_VSS << int(PointInTime) << int(NoCluster) << true << false << QString()
        << start + logLun + vss(dbLun, deleteLive, {}) + end;
    // A point in time makes the checks of afterward and live logs needless, which leaves the
    // backed-up logs and the headers. The order is log LUN snapshot, log checks, database check,
    // restore.
    QTest::newRow("VSS, point in time, verify logs, verify first")
        << KVR_INIT_KIND_VSS_OLD_BACKUPS << (PointInTime | VerifyLogs | VerifyFirst) << int(NoCluster) << false << false
        << QString()
        << start + logLun + Steps{KVR_STEP_RESTORE_VERIFY_BACKED_UP_LOGS, KVR_STEP_RESTORE_VERIFY_HEADERS} + verifyFirst + vss(dbLun, deleteLive, {}) + end;
    QTest::newRow("VSS, archive, clustered")
        << KVR_INIT_KIND_VSS << int(Archive) << int(ClusteredGroup) << false << false << QString()
        << start + logLun + vss(snapshotDbLun, {}, {}) + end;
    QTest::newRow("VSS, mailbox")
        << KVR_INIT_KIND_VSS << int(Mailbox) << int(NoCluster) << false << false << QString()
        << start + logLun + vss({}, {}, {}) + end;
    // Even the log LUN snapshot, which starts the other VSS rows, is absent from a test.
    QTest::newRow("VSS, test, point in time")
        << KVR_INIT_KIND_VSS << (Test | PointInTime) << int(NoCluster) << false << false << QString() << start + end;
}

// Builds one backup by hand, because the rows need control over its log folders. A row's flags
// then become a request, and the steps the sink recorded are compared with the list.
void TestSimOperations::restoreSteps()
{
    QFETCH(LONG, kind);
    QFETCH(int, flags);
    QFETCH(int, cluster);
    QFETCH(bool, laterLogs);
    QFETCH(bool, verifyFails);
    QFETCH(QString, line);
    QFETCH(QList<int>, steps);

    LabBackup backup;
    backup.entry.snapshotName = QStringLiteral("exchsnap__EXCH01_12-18-2026_05.10.00");
    backup.entry.drevlinFile = kSg1Drevlin + QStringLiteral("\\Drevlin__12-18-2026_05.10.00.xml");
    backup.taken = DaysAgo(1);
    // A folder of logs written after the backup is what makes the difference between the rows with
    // and without later logs.
    if (laterLogs) {
        KVR_LOG_FOLDER folder;
        folder.path = kSg1Drevlin + QStringLiteral("\\backlogs__EXCH01_12-18-2026_06.00.00");
        folder.logNames = {QStringLiteral("E0000012.log")};
        backup.logFolders.folders.push_back(folder);
    }
    LabGroupOutcome outcome;
    outcome.verifyResult = verifyFails ? MakeHr(0xC0041400) : S_OK;
    LabBuilder b;
    // Host() has set a configuration already; this one replaces it to bring in the cluster flag of
    // the groups.
    HostBuilder& host = Host(b, kind)
                            .exchange(Exchange(kind == KVR_INIT_KIND_EXCHANGE55, cluster == ClusteredGroup))
                            .backup(QStringLiteral("SG1"), backup)
                            .outcome(QStringLiteral("SG1"), outcome);
    // Marks the host only. The groups were built without the flag in this case, so the server has
    // to draw the conclusion itself.
    if (cluster == ClusteredHost)
        host.cluster(QStringLiteral("NODE1"));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    KVR_RESTORE_REQUEST request;
    request.exchangeServer = QStringLiteral("EXCH01");
    request.drevlinFile = backup.entry.drevlinFile.toUpper(); // names compare without case
    request.snapshotName = backup.entry.snapshotName;
    // The comparison turns a bit of any weight into 0 or 1; without it Mount would put 256 into
    // its field.
    request.testRestore = (flags & Test) != 0;
    request.pointInTime = (flags & PointInTime) != 0;
    request.verifyLogSequence = (flags & VerifyLogs) != 0;
    request.skipExhaustiveVerify = (flags & SkipExhaustive) != 0;
    request.verifyBeforeRestore = (flags & VerifyFirst) != 0;
    request.verifyOverride = (flags & Override) != 0;
    request.restoreFromArchive = (flags & Archive) != 0;
    request.mailboxRecovery = (flags & Mailbox) != 0;
    request.mountAfterRestore = (flags & Mount) != 0;
    // A failed verification is the result of the whole restore, with the code that was set for the
    // group.
    QCOMPARE(f.server->Restore(&request), outcome.verifyResult);
    if (verifyFails)
        QVERIFY(!ErrorText().isEmpty());
    QCOMPARE(Hex(f.sink->steps()), Hex(steps));
    // Only some rows name a line; there the text tells the engine or a test restore apart, which
    // the step codes do not.
    if (!line.isEmpty())
        QVERIFY2(f.sink->texts().contains(line), qPrintable(f.sink->texts().join(QLatin1Char('\n'))));
}

void TestSimOperations::restoreUnknownBackup()
{
    LabBuilder b;
    Host(b).snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    // Tries a null path, then a well-formed one in the right directory that no catalogue entry
    // has. Neither may fall back to some other backup.
    for (const QString& file : {QString(), kSg1Drevlin + QStringLiteral("\\Drevlin__01-01-2020_00.00.00.xml")}) {
        KVR_RESTORE_REQUEST request;
        request.drevlinFile = file;
        QCOMPARE(f.server->Restore(&request), E_INVALIDARG);
        QVERIFY(!ErrorText().isEmpty());
    }
    QCOMPARE(f.sink->size(), 0);
}

// The marks are in catalogue order, oldest first, and the middle backup is the one restored. After
// a return to its point in time the older backup can only be restored to its own, as the logs that
// led on from it are gone.
void TestSimOperations::pointInTimeRestoreLimitsOlderBackups_data()
{
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("pointInTime");
    QTest::addColumn<QList<int>>("limited");

    QTest::newRow("point in time") << false << true << QList<int>{1, 0, 0};
    // A restore up to the minute keeps the chain of logs, so no backup is limited.
    QTest::newRow("up to the minute") << false << false << QList<int>{0, 0, 0};
    // A test must not leave a mark in the catalogue, whatever it was asked to try.
    QTest::newRow("test, point in time") << true << true << QList<int>{0, 0, 0};
}

void TestSimOperations::pointInTimeRestoreLimitsOlderBackups()
{
    QFETCH(bool, test);
    QFETCH(bool, pointInTime);
    QFETCH(QList<int>, limited);

    LabBuilder b;
    Host(b)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(3))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(2))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_RESTORE_REQUEST request;
    // Index 1 is the backup from two days ago, with one older and one newer beside it, so marks on
    // the wrong side would show.
    request.drevlinFile = Backups(f.lab, QStringLiteral("SG1"))[1].entry.drevlinFile;
    request.testRestore = test;
    request.pointInTime = pointInTime;
    QCOMPARE(f.server->Restore(&request), S_OK);
    QList<int> marks;
    for (const LabBackup& backup : Backups(f.lab, QStringLiteral("SG1")))
        marks << int(backup.entry.pointInTimeOnly);
    QCOMPARE(marks, limited);
}

// The failover is reported in one case: a real restore up to the minute while the group is on
// another node. A test or a point in time keeps silent.
void TestSimOperations::restoreAfterClusterFailover_data()
{
    QTest::addColumn<QString>("currentNode");
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("pointInTime");
    QTest::addColumn<bool>("reported");

    QTest::newRow("group moved") << "NODE2" << false << false << true;
    QTest::newRow("group moved, test") << "NODE2" << true << false << false;
    QTest::newRow("group moved, point in time") << "NODE2" << false << true << false;
    // Written in lower case, to show that node names are compared without case: node1 and NODE1
    // are the same node.
    QTest::newRow("group in place") << "node1" << false << false << false;
}

void TestSimOperations::restoreAfterClusterFailover()
{
    QFETCH(QString, currentNode);
    QFETCH(bool, test);
    QFETCH(bool, pointInTime);
    QFETCH(bool, reported);

    LabBuilder b;
    // The group belongs to NODE1, and the second argument says where it is at present.
    Host(b).cluster(QStringLiteral("NODE1"), currentNode).snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_RESTORE_REQUEST request;
    request.drevlinFile = Backups(f.lab, QStringLiteral("SG1"))[0].entry.drevlinFile;
    request.testRestore = test;
    request.pointInTime = pointInTime;
    QCOMPARE(f.server->Restore(&request), S_OK);

    QStringList rename;
    int failovers = 0;
    for (const RecordedEvent& e : f.sink->events()) {
        // In a step event the status field holds a step code and not an error, so it must not be
        // compared with one.
        if (e.code == KVR_EVENT_TASK_STEP)
            continue;
        if (e.status == KVR_E_RESTORE_RENAME_DIR)
            rename << e.text;
        if (e.status == KVR_E_CLUSTER_FAILOVER)
            ++failovers;
    }
    // Counted, not just looked for, so that a repeated report would fail as well.
    QCOMPARE(failovers, reported ? 1 : 0);
    // The text of the rename report is the directory alone, and it has to be that of the restored
    // group.
    QCOMPARE(rename, reported ? QStringList{kSg1Drevlin} : QStringList());
}

void TestSimOperations::configureAppliesNewPaths_data()
{
    QTest::addColumn<HRESULT>("faultCode");
    QTest::addColumn<HRESULT>("expected");
    QTest::newRow("plain") << S_OK << S_OK;
    // The code is a success with a remark. It is set up like a fault, but the changes must be
    // carried out all the same and the code handed on to the caller.
    QTest::newRow("circular logging switched off") << KVR_S_CIRCULAR_LOGGING_DISABLED << KVR_S_CIRCULAR_LOGGING_DISABLED;
}

void TestSimOperations::configureAppliesNewPaths()
{
    QFETCH(HRESULT, faultCode);
    QFETCH(HRESULT, expected);

    KVR_EXCHANGE_INFO exchange = Exchange();
    // Both groups start with the mark, so the test can show that only the one that was moved loses
    // it.
    exchange.storageGroups[0].invalidLayout = 1;
    exchange.storageGroups[1].invalidLayout = 1;
    KVR_SMTP_VSERVER smtp;
    smtp.instance = 1;
    smtp.queueDir = QStringLiteral("C:\\Inetpub\\mailroot\\Queue");
    smtp.badmailDir = QStringLiteral("C:\\Inetpub\\mailroot\\Badmail");
    exchange.smtpServers.push_back(smtp);
    exchange.mtaDatabasePath = QStringLiteral("C:\\Exchsrvr\\mtadata");
    LabBuilder b;
    HostBuilder& host = Host(b).exchange(exchange);
    if (faultCode != S_OK)
        host.fault(QStringLiteral("Configure"), faultCode);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));

    // A copy of what the lab holds, in which just the new fields are filled; the current paths
    // stay for comparison afterwards.
    KVR_EXCHANGE_INFO info = exchange;
    KVR_STORAGE_GROUP& sg1 = info.storageGroups[0];
    // The second database of SG1 gets no new path, and its old one must survive the change.
    sg1.databases[0].newEdbPath = QStringLiteral("H:\\SG1\\Mailbox Store.edb");
    sg1.databases[0].newStmPath = QStringLiteral("H:\\SG1\\Mailbox Store.stm");
    // The backslash at the end is deliberate: the stored path must come without it.
    sg1.newLogPath = QStringLiteral("H:\\SG1\\Logs\\");
    sg1.newSystemPath = QStringLiteral("H:\\SG1\\System");
    sg1.newDrevlinDir = QStringLiteral("H:\\Drevlin\\SG1");
    info.newMtaDatabasePath = QStringLiteral("H:\\mtadata");
    // For SMTP only a new disk is given. The server has to put it in place of the old root and
    // keep the rest of each path, so C:\Inetpub\mailroot\Queue becomes H:\Inetpub\mailroot\Queue.
    info.smtpServers[0].newDiskRoot = QStringLiteral("H:\\");
    QCOMPARE(f.server->Configure(&info, nullptr, QStringLiteral("12-19-2026_05.10.00")), expected);
    // The Drevlin directory comes once, then databases and logs as a pair for each group, then the
    // end. SG2 has its pair although nothing is moved there.
    QCOMPARE(Hex(f.sink->steps()),
        Hex({KVR_STEP_CONFIGURE_DREVLIN, KVR_STEP_CONFIGURE_DATABASES, KVR_STEP_CONFIGURE_LOGS,
            KVR_STEP_CONFIGURE_DATABASES, KVR_STEP_CONFIGURE_LOGS, KVR_STEP_CONFIGURE_COMPLETE}));

    // Copied from the lab after the call, because host() returns a temporary.
    const KVR_EXCHANGE_INFO after = *f.lab->host(QStringLiteral("EXCH01"))->exchange;
    const KVR_STORAGE_GROUP& moved = after.storageGroups[0];
    QCOMPARE(moved.databases[0].edbPath, QStringLiteral("H:\\SG1\\Mailbox Store.edb"));
    QCOMPARE(moved.databases[0].stmPath, QStringLiteral("H:\\SG1\\Mailbox Store.stm"));
    // Not part of the request: the root has to be worked out again from the new path, or it would
    // still name the old drive.
    QCOMPARE(moved.databases[0].edbRoot, QStringLiteral("H:\\"));
    QCOMPARE(moved.databases[1].edbPath, exchange.storageGroups[0].databases[1].edbPath);
    QCOMPARE(moved.logPath, QStringLiteral("H:\\SG1\\Logs"));
    QCOMPARE(moved.systemPath, QStringLiteral("H:\\SG1\\System"));
    QCOMPARE(moved.drevlinDir, QStringLiteral("H:\\Drevlin\\SG1"));
    QCOMPARE(moved.invalidLayout, 0);
    // Once applied, the new fields must be empty in the lab, so that the move does not look as if
    // it were still to be done.
    QVERIFY(moved.newLogPath.isEmpty() && moved.databases[0].newEdbPath.isEmpty());
    // A group nothing was moved for keeps its state.
    QCOMPARE(after.storageGroups[1].logPath, exchange.storageGroups[1].logPath);
    QCOMPARE(after.storageGroups[1].invalidLayout, 1);
    QCOMPARE(after.mtaDatabasePath, QStringLiteral("H:\\mtadata"));
    QCOMPARE(after.smtpServers[0].queueDir, QStringLiteral("H:\\Inetpub\\mailroot\\Queue"));
    QCOMPARE(after.smtpServers[0].badmailDir, QStringLiteral("H:\\Inetpub\\mailroot\\Badmail"));
}

// Each row spoils one thing: a group that is not configured, a path without a drive, or a path
// that two steps up take above the root of H:.
void TestSimOperations::configureRefuses_data()
{
    QTest::addColumn<QString>("group");
    QTest::addColumn<QString>("newLogPath");
    QTest::newRow("unknown group") << "SG9" << "H:\\Logs";
    QTest::newRow("relative path") << "SG1" << "Logs\\SG1";
    QTest::newRow("path leaving its drive") << "SG1" << "H:\\Logs\\..\\..\\x";
}

void TestSimOperations::configureRefuses()
{
    QFETCH(QString, group);
    QFETCH(QString, newLogPath);

    LabBuilder b;
    Host(b);
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    // The same configuration as in the lab, so the spoiled name or path is the only reason for a
    // refusal.
    KVR_EXCHANGE_INFO info = Exchange();
    info.storageGroups[0].name = group;
    info.storageGroups[0].newLogPath = newLogPath;
    QCOMPARE(f.server->Configure(&info, nullptr, QString()), E_INVALIDARG);
    QVERIFY(!ErrorText().isEmpty());
    QCOMPARE(f.sink->size(), 0);
    // Nothing of the request was stored: a refusal covers all of it.
    QCOMPARE(LabFile(f.lab), f.built);
}

void TestSimOperations::deleteBackups_data()
{
    QTest::addColumn<DWORD>("rule");
    QTest::addColumn<float>("value");
    QTest::addColumn<DWORD>("managementGroup");
    QTest::addColumn<QStringList>("groups");
    QTest::addColumn<bool>("preview");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QList<int>>("deleted"); // SG1 backups: Standard -3d, -2d, -1d, Daily -0.5d

    const DWORD count = KVR_RETAIN_BY_COUNT;
    const DWORD age = KVR_RETAIN_BY_AGE;
    const QStringList sg1{"SG1"};
    // The preview must list the same backups as the next row, which really deletes them.
    QTest::newRow("keep the newest 1, preview") << count << 1.0f << DWORD(0) << sg1 << true << S_OK << QList<int>{0, 1};
    QTest::newRow("keep the newest 1") << count << 1.0f << DWORD(0) << sg1 << false << S_OK << QList<int>{0, 1};
    // Here a count of 0 is an order to delete all, where a backup that deletes older ones takes it
    // as a reason to delete none.
    QTest::newRow("all of Standard") << count << 0.0f << DWORD(0) << sg1 << false << S_OK << QList<int>{0, 1, 2};
    // The count runs over the management groups together. The Daily backup is the newest and takes
    // the one place, so all the Standard ones go.
    QTest::newRow("all groups, keep the newest 1") << count << 1.0f << DWORD(KVR_MGMT_ALL) << sg1 << false << S_OK
                                                   << QList<int>{0, 1, 2};
    // Three and two days are above the limit; one day and half a day are below it, Daily or not.
    QTest::newRow("older than 1.5 days") << age << 1.5f << DWORD(KVR_MGMT_ALL) << sg1 << false << S_OK
                                         << QList<int>{0, 1};
    // A null entry in the list of groups is passed over and does not count as an unknown group.
    QTest::newRow("unchecked groups are null") << count << 0.0f << DWORD(KVR_MGMT_DAILY) << QStringList{QString(), "SG1"}
                                               << false << S_OK << QList<int>{3};
    QTest::newRow("negative count") << count << -1.0f << DWORD(0) << sg1 << false << E_INVALIDARG << QList<int>{};
    QTest::newRow("NaN count") << count << std::numeric_limits<float>::quiet_NaN() << DWORD(0) << sg1 << false
                               << E_INVALIDARG << QList<int>{};
    // Cut to a whole number, 0.5 would become 0 and so delete everything; it is refused instead.
    QTest::newRow("count between 0 and 1") << count << 0.5f << DWORD(0) << sg1 << false << E_INVALIDARG << QList<int>{};
    QTest::newRow("age 0") << age << 0.0f << DWORD(0) << sg1 << false << E_INVALIDARG << QList<int>{};
    // One unknown name refuses the whole request, so the backups of SG1 listed beside it stay.
    QTest::newRow("unknown group") << count << 0.0f << DWORD(0) << QStringList{"SG1", "SG9"} << false << E_INVALIDARG
                                   << QList<int>{};
}

void TestSimOperations::deleteBackups()
{
    QFETCH(DWORD, rule);
    QFETCH(float, value);
    QFETCH(DWORD, managementGroup);
    QFETCH(QStringList, groups);
    QFETCH(bool, preview);
    QFETCH(HRESULT, expected);
    QFETCH(QList<int>, deleted);

    ExchangeBuilder e(QStringLiteral("EXCH01"));
    e.group(QStringLiteral("SG1")).volumes({1, 2}).drevlinDir(kSg1Drevlin); // databases on E:, logs on F:
    // SG2 has a backup older than any of SG1 and appears in no row, to show that a deletion keeps
    // to the groups it was given.
    e.group(QStringLiteral("SG2")).volumes({3});
    LabBuilder b;
    Host(b)
        .exchange(e.build())
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(3))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(2))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(1))
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, DaysAgo(0.5), KVR_MGMT_DAILY)
        .snapshot(QStringLiteral("SG2"), QStringLiteral("G:\\Drevlin\\SG2"), DaysAgo(4));
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    const std::vector<LabBackup> before = Backups(f.lab, QStringLiteral("SG1"));

    KVR_BACKUP_REQUEST settings;
    settings.exchangeServer = QStringLiteral("EXCH01");
    settings.retentionRule = rule;
    settings.retentionValue = value;
    settings.deleteOlderBackups = 1;
    settings.managementGroup = managementGroup;
    settings.groupNames = groups;
    KVR_DELETE_SET set;
    set.settings = settings;
    KVR_DELETE_REQUEST request;
    request.sets.push_back(KVR_DELETE_SET{}); // a set without settings is passed over
    request.sets.push_back(set);
    KVR_DELETE_RESULTS* results = nullptr;
    QCOMPARE(f.server->DeleteBackups(&request, KVR_DELETE_BACKUP_SETS, QStringLiteral("12-19-2026_05.10.00"), preview,
                 &results),
        expected);
    std::unique_ptr<KVR_DELETE_RESULTS> owned(results);
    // A refused request gives a text and no result and leaves lab.json as it was, so the checks of
    // the deletion do not apply.
    if (expected != S_OK) {
        QVERIFY(!results);
        QVERIFY(!ErrorText().isEmpty());
        QCOMPARE(LabFile(f.lab), f.built);
        return;
    }
    QVERIFY(results);
    // Each deleted backup yields two entries, its snapshot and then its Drevlin directory. The
    // entries for backup i are therefore at 2 * i and 2 * i + 1.
    QCOMPARE(static_cast<int>(results->results.size()), 2 * deleted.size());
    for (int i = 0; i < deleted.size(); ++i) {
        const KVR_DELETE_RESULT& snapshot = results->results[2 * i];
        const KVR_DELETE_RESULT& dir = results->results[2 * i + 1];
        QCOMPARE(snapshot.kind, quint32(KVR_DELETE_RESULT_SNAPSHOT));
        QCOMPARE(snapshot.name, before[deleted[i]].entry.snapshotName);
        // Both drives have to be named, since the databases and the logs of SG1 are on different
        // volumes.
        QCOMPARE(snapshot.driveLetters, (QStringList{"E", "F"}));
        QCOMPARE(snapshot.error, 0u);
        QCOMPARE(dir.kind, quint32(KVR_DELETE_RESULT_DREVLIN_DIR));
        QCOMPARE(dir.name, before[deleted[i]].entry.drevlinFile);
    }
    QStringList left;
    for (int i = 0; i < int(before.size()); ++i) {
        // A preview reports the same deletions, but everything must still be there.
        if (preview || !deleted.contains(i))
            left << before[i].entry.snapshotName;
    }
    QCOMPARE(SnapshotNames(Backups(f.lab, QStringLiteral("SG1"))), left);
    QCOMPARE(Backups(f.lab, QStringLiteral("SG2")).size(), size_t(1));
    if (preview)
        QCOMPARE(LabFile(f.lab), f.built);
}

void TestSimOperations::backupSetReport()
{
    // SG1 (drive E:) and SG2 (F:) were backed up together: one snapshot
    // holds both, 10 days ago and, under the newest-backup name, 2 days ago.
    LabBuilder b;
    // Fixed once for both groups. Two separate calls could fall into different seconds and give
    // the groups different snapshot names, and then they would no longer share one snapshot.
    const QDateTime older = DaysAgo(10), newest = DaysAgo(2);
    Host(b)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, older)
        .snapshot(QStringLiteral("SG2"), QStringLiteral("F:\\Drevlin\\SG2"), older)
        .snapshot(QStringLiteral("SG1"), kSg1Drevlin, newest)
        .snapshot(QStringLiteral("SG2"), QStringLiteral("F:\\Drevlin\\SG2"), newest)
        .with([](LabHost& h) {
            // The last entry of each group is the one from two days ago. Giving both the recent
            // name makes it one shared snapshot that the next backup has to rename.
            for (LabCatalogueGroup& g : h.catalogue)
                g.backups.back().entry.snapshotName = QStringLiteral("exchsnap__EXCH01__recent");
        });
    Fixture f;
    QVERIFY2(f.start(b), qPrintable(f.error));
    KVR_BACKUP_REQUEST request = BackupRequest({QStringLiteral("SG1"), QStringLiteral("SG2")});
    // The same name goes to WriteReport below, which is how the lines of the backup and the
    // program's summary end up in one report.
    request.reportName = QStringLiteral("12-19-2026_05.10.00");
    request.naming = KVR_NAMING_RECENT;
    request.deleteOlderBackups = 1;
    request.retentionRule = KVR_RETAIN_BY_COUNT;
    // Keeps the new backup only. The backup with the recent name is thus first renamed to its
    // stamp and then deleted under that name.
    request.retentionValue = 1;
    KVR_BACKUP_RESULT* result = nullptr;
    QCOMPARE(f.server->Backup(&request, &result, nullptr, nullptr), S_OK);
    FreeBackupResult(result);
    // The program's summary, as it writes it: LF and CR LF, no line end at the end.
    QCOMPARE(f.server->WriteReport(QStringLiteral("EXCH01"),
                 QStringLiteral("*****BACKUP RESULT SUMMARY*****\n\r\nBackup group set #1:\nBackup SG [SG1]: OK\n"
                                "Backup SG [SG2]: OK\n\r\nBackup of storage groups successfully completed."),
                 request.reportName, 1, 1, 1),
        S_OK);

    QString error;
    const QString path = f.lab->reportFile(QStringLiteral("EXCH01"), QStringLiteral("Backup"), QStringLiteral("EXCH01"),
        request.reportName, &error);
    QVERIFY2(!path.isEmpty(), qPrintable(error));
    const QByteArray bytes = ReadAll(path);
    // The byte order mark of UTF-16, little-endian.
    QVERIFY(bytes.startsWith("\xFF\xFE"));
    // Skips the two bytes of the mark and counts in 16-bit units, hence half of the remaining
    // bytes.
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    // A server on Windows: CR LF throughout, the last line ended too.
    QVERIFY(text.endsWith(QLatin1String("completed.\r\n")));
    // As many line feeds as CR LF pairs means that none stands alone. The next check says the same
    // of carriage returns, so the mixed line ends of the summary were made uniform.
    QCOMPARE(text.count(QLatin1Char('\n')), text.count(QLatin1String("\r\n")));
    QCOMPARE(text.count(QLatin1Char('\r')), text.count(QLatin1String("\r\n")));

    // Each snapshot is renamed and deleted once, named with the drives of
    // every group it holds; each group's backup data set is deleted.
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    // The stamps the two older backups must appear under: was is the one renamed from the recent
    // name, old had its stamp from the start.
    const QString was = StampOf(newest), old = StampOf(older);
    const QStringList once{
        QStringLiteral("Starting ESE98 online backup process"),
        QStringLiteral("Renaming snapshot exchsnap__EXCH01__recent of drive(s) E, F to exchsnap__EXCH01_%1 ...").arg(was),
        QStringLiteral("Renaming snapshot infosnap__EXCH01__recent of drive(s) E, F to infosnap__EXCH01_%1 ...").arg(was),
        QStringLiteral("Deleting snapshot infosnap__EXCH01_%1 of drive(s) E, F ...").arg(old),
        QStringLiteral("Deleting snapshot infosnap__EXCH01_%1 of drive(s) E, F ...").arg(was),
        QStringLiteral("Deleting backup exchsnap__EXCH01_%1 of storage group SG1 ...").arg(old),
        QStringLiteral("Deleting backup exchsnap__EXCH01_%1 of storage group SG2 ...").arg(was),
        QStringLiteral("Completing Kovarin backup"),
        QStringLiteral("Backup SG [SG2]: OK"),
    };
    // Whole lines are compared, and each has to occur exactly once. Handling the shared snapshot
    // once per group would give two.
    for (const QString& line : once)
        QVERIFY2(lines.count(line) == 1, qPrintable(line + QStringLiteral("\n\n") + text));
    // SG2 is left with the new backup alone, which has taken over the recent name.
    QCOMPARE(SnapshotNames(Backups(f.lab, QStringLiteral("SG2"))), QStringList{QStringLiteral("exchsnap__EXCH01__recent")});
}

// Needs no window system, so the tests also run on a machine without a display.
QTEST_GUILESS_MAIN(TestSimOperations)
#include "tst_simoperations.moc"
