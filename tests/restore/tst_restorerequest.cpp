// The restore request without windows: the refusals and questions in the
// order the starters meet them, the verification gate, the databases a
// restore takes, the LUN rule of the check boxes, the record's fields for
// each kind of restore, and the item table that tells tree items apart.

#include "platform/win/messagebox.h"
#include "restore/restorerequest.h"

#include <QtTest>

namespace {

// The three values below are shared by the builders and by the checks. Dump compares a record's
// file and snapshot with kFile and kSnapshot, so the expected strings can write F and S for them.
const QString kServer = QStringLiteral("EXCH01");
const QString kFile = QStringLiteral("E:\\Drevlin\\SG1\\Drevlin__06-01-2026_10.00.00.xml");
const QString kSnapshot = QStringLiteral("exchsnap__EXCH01_06-01-2026_10.00.00");

// Builds a group with one database for each LUN key, in list order. Names count from 1 while
// positions count from 0, so the database at position 2 is DB3; the expected name lists rely on
// that offset.
KVR_STORAGE_GROUP Detail(const QList<int>& lunKeys)
{
    KVR_STORAGE_GROUP g;
    g.name = QStringLiteral("SG1");
    for (int i = 0; i < lunKeys.size(); ++i) {
        KVR_DATABASE db;
        db.name = QStringLiteral("DB%1").arg(i + 1);
        db.restoreLunKey = lunKeys[i];
        g.databases.push_back(db);
    }
    return g;
}

// Builds one row for each state. The first member is the database's position in the detail and the
// second is its check state. The tables below use 2 for unchecked, 3 for checked and 4 for a fixed
// row.
std::vector<KvrDatabaseRow> Rows(const QList<int>& states)
{
    std::vector<KvrDatabaseRow> rows;
    for (int i = 0; i < states.size(); ++i)
        rows.push_back({i, states[i]});
    return rows;
}

// A selection that passes the selection check as it stands. The default catalogue 7 has to equal
// currentCatalogue in Env(); changing one without the other turns every row that expects a usable
// backup into a refused one.
KvrSelectedBackup Selected(quint64 catalogue = 7)
{
    KvrSelectedBackup b;
    b.drevlinFile = kFile;
    b.snapshotName = kSnapshot;
    b.haveDetail = true;
    b.haveLogList = true;
    b.catalogue = catalogue;
    return b;
}

// Sets just the server and the catalogue. The mode, override and running flags keep their defaults
// until a test sets them from its row.
KvrRestoreEnvironment Env()
{
    KvrRestoreEnvironment e;
    e.exchangeServer = kServer;
    e.currentCatalogue = 7;
    return e;
}

// Every field of the record in its order.
QString Dump(const KVR_RESTORE_REQUEST& r)
{
    // Each arg call fills the lowest-numbered markers still open, so the calls have to stay in
    // marker order; swapping two of them would print values under the wrong labels. A file or
    // snapshot other than the expected one is printed in full, which makes a mismatch readable.
    return QStringLiteral("server=%1 file=%2 temp=%3 pit=%4 test=%5 current=%6 computer=%7 verify=%8 override=%9 "
                          "keep=%10 mount=%11 report=%12 one=%13 mailbox=%14 archive=%15 skipExhaustive=%16 "
                          "sequence=%17 snapshot=%18 databases=[%19]")
        .arg(r.exchangeServer, r.drevlinFile == kFile ? QStringLiteral("F") : r.drevlinFile, r.tempFolder)
        .arg(r.pointInTime)
        .arg(r.testRestore)
        .arg(r.checkCurrentLogs)
        .arg(r.verificationComputer)
        .arg(r.verifyBeforeRestore)
        .arg(r.verifyOverride)
        .arg(r.keepTempFiles)
        .arg(r.mountAfterRestore)
        .arg(r.reportName)
        .arg(r.alwaysOne)
        .arg(r.mailboxRecovery)
        .arg(r.restoreFromArchive)
        .arg(r.skipExhaustiveVerify)
        .arg(r.verifyLogSequence)
        .arg(r.snapshotName == kSnapshot ? QStringLiteral("S") : r.snapshotName, r.databaseNames.join(QLatin1Char(',')));
}

} // namespace

// Qt Test runs a slot ending in _data before the slot it is named after, then runs that slot once
// for each row. The last two slots have no table and run once.
class TestRestoreRequest : public QObject {
    Q_OBJECT
private slots:
    void boxesInOrder_data();
    void boxesInOrder();
    void verificationGate_data();
    void verificationGate();
    void databaseChoice_data();
    void databaseChoice();
    void lunRule_data();
    void lunRule();
    void requestFields_data();
    void requestFields();
    void testDialogTexts();
    void itemsNeverAlias();
};

void TestRestoreRequest::boxesInOrder_data()
{
    // Column names and types have to match the QFETCH calls in the test, and the values of a row
    // are streamed in column order. An empty text in the last three columns means that no box is
    // expected.
    QTest::addColumn<bool>("test");
    QTest::addColumn<QString>("change"); // what differs from a usable selection
    QTest::addColumn<QString>("busy");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("selection");
    const QString busyRestore = QString::fromLatin1(RestoreRequestText::kBusyRestore);
    const QString busyTest = QString::fromLatin1(RestoreRequestText::kBusyTest);
    const QString archive = QString::fromLatin1(RestoreRequestText::kArchiveQuestion);
    const QString mailbox = QString::fromLatin1(RestoreRequestText::kMailboxQuestion);
    const QString select = QString::fromLatin1(RestoreRequestText::kSelectBackup);
    QTest::newRow("restore, usable") << false << "" << "" << "" << "";
    QTest::newRow("restore, running") << false << "running" << busyRestore << "" << "";
    QTest::newRow("test, running") << true << "running" << busyTest << "" << "";
    QTest::newRow("archive mode asks") << false << "archive" << "" << archive << "";
    QTest::newRow("mailbox mode asks") << false << "mailbox" << "" << mailbox << "";
    // With both modes on, a single question comes back, and it is the archive one.
    QTest::newRow("both modes: the archive question") << false << "archive,mailbox" << "" << archive << "";
    QTest::newRow("nothing selected") << false << "nodetail" << "" << "" << select;
    QTest::newRow("no Drevlin file") << false << "nofile" << "" << "" << select;
    QTest::newRow("no log list") << false << "nologs" << "" << "" << select;
    // The log list may be missing for a VSS restore, but a test restore needs it even in VSS mode,
    // as the next row shows.
    QTest::newRow("no log list, VSS restore") << false << "nologs,vss" << "" << "" << "";
    QTest::newRow("no log list, VSS test") << true << "nologs,vss" << "" << "" << select;
    // The backup still carries catalogue 7 while the environment has moved on to 8, so a complete
    // selection is refused all the same.
    QTest::newRow("a backup of the catalogue before a reload") << false << "stale" << "" << "" << select;
    QTest::newRow("test of such a backup") << true << "stale" << "" << "" << select;
    // Here both sides are 0 and therefore equal. The row proves that comparing the two numbers is
    // not enough: 0 has to be refused in its own right.
    QTest::newRow("never selected (catalogue 0)") << false << "none" << "" << "" << select;
}

void TestRestoreRequest::boxesInOrder()
{
    QFETCH(bool, test);
    QFETCH(QString, change);
    QFETCH(QString, busy);
    QFETCH(QString, mode);
    QFETCH(QString, selection);
    KvrSelectedBackup b = Selected();
    KvrRestoreEnvironment e = Env();
    // SkipEmptyParts turns an empty change into an empty list. The lookups below match whole words
    // of that list, not parts of the text.
    const QStringList changes = change.split(QLatin1Char(','), Qt::SkipEmptyParts);
    e.operationRunning = changes.contains(QLatin1String("running"));
    e.archiveMode = changes.contains(QLatin1String("archive"));
    e.mailboxMode = changes.contains(QLatin1String("mailbox"));
    e.vssMode = changes.contains(QLatin1String("vss"));
    if (changes.contains(QLatin1String("nodetail")))
        b.haveDetail = false;
    if (changes.contains(QLatin1String("nofile")))
        b.drevlinFile.clear();
    if (changes.contains(QLatin1String("nologs")))
        b.haveLogList = false;
    if (changes.contains(QLatin1String("stale")))
        e.currentCatalogue = 8;
    // Both numbers go to 0 together; clearing just the backup's would repeat the stale case and
    // leave the equal-zero case untested.
    if (changes.contains(QLatin1String("none"))) {
        b.catalogue = 0;
        e.currentCatalogue = 0;
    }
    // The three checks are called on every row, whatever the earlier ones return. Each row
    // therefore also pins that a check stays silent about conditions belonging to another: a
    // running operation yields the busy text but no selection refusal.
    QCOMPARE(RestoreBusyBox(test, e).text, busy);
    const KvrRestoreBox question = RestoreModeQuestion(e);
    QCOMPARE(question.text, mode);
    // Buttons and the answer that continues matter just when there is a question; without one, the
    // empty text is the whole expectation.
    if (!mode.isEmpty()) {
        QCOMPARE(question.flags, MB_YESNO | MB_ICONQUESTION);
        QCOMPARE(question.proceed, IDYES);
    }
    const KvrRestoreBox refusal = RestoreSelectionBox(test, b, e);
    QCOMPARE(refusal.text, selection);
    // No message box button has the id 0, so no answer to a refusal can count as consent. The same
    // 0 is expected when there is no box.
    QCOMPARE(refusal.proceed, 0);
}

void TestRestoreRequest::verificationGate_data()
{
    // The streamed values must have exactly the column's type, which is why the states are cast to
    // quint32 and the empty flags are written 0u.
    QTest::addColumn<quint32>("state");
    QTest::addColumn<bool>("override");
    QTest::addColumn<QString>("text");
    QTest::addColumn<unsigned>("flags");
    QTest::addColumn<int>("proceed");
    QTest::addColumn<bool>("verifyFirst");
    using namespace RestoreRequestText;
    // A passed verification gives no box and no new verification, with the override on or off.
    QTest::newRow("verified") << quint32(KVR_VERIFY_PASSED) << false << "" << 0u << 0 << false;
    QTest::newRow("verified, override on") << quint32(KVR_VERIFY_PASSED) << true << "" << 0u << 0 << false;
    // OK lets the restore go on, but verifyFirst is true, so the consent covers a restore that
    // verifies first and not one that skips it.
    QTest::newRow("not verified") << quint32(KVR_VERIFY_NONE) << false << QString::fromLatin1(kNotVerified)
                                  << (MB_OKCANCEL | MB_ICONQUESTION) << IDOK << true;
    // MB_DEFBUTTON2 puts the default on No, so pressing Enter without reading declines. Yes is
    // needed to continue.
    QTest::newRow("not verified, override on: stop icon, No first")
        << quint32(KVR_VERIFY_NONE) << true << QString::fromLatin1(kNotVerifiedOverride)
        << (MB_YESNO | MB_ICONERROR | MB_DEFBUTTON2) << IDYES << true;
    QTest::newRow("failed: its own text, verified again")
        << quint32(KVR_VERIFY_FAILED) << false << QString::fromLatin1(kVerifyFailed) << (MB_OKCANCEL | MB_ICONERROR)
        << IDOK << true;
    // The box has just an OK button, whose id is IDOK, while proceed is 0. Closing the box
    // therefore never matches the answer that continues. verifyFirst stays true even in this
    // refusal.
    QTest::newRow("failed, override on: refused, no Yes restores it")
        << quint32(KVR_VERIFY_FAILED) << true << QString::fromLatin1(kVerifyFailedOverride)
        << (MB_OK | MB_ICONERROR) << 0 << true;
}

void TestRestoreRequest::verificationGate()
{
    QFETCH(quint32, state);
    QFETCH(bool, override);
    QFETCH(QString, text);
    QFETCH(unsigned, flags);
    QFETCH(int, proceed);
    QFETCH(bool, verifyFirst);
    const KvrVerificationGate gate = RestoreVerificationGate(state, override);
    QCOMPARE(gate.box.text, text);
    QCOMPARE(gate.box.flags, flags);
    QCOMPARE(gate.box.proceed, proceed);
    QCOMPARE(gate.verifyFirst, verifyFirst);
    // Reads as an implication: if the text is the plain not-verified one, the state must be
    // KVR_VERIFY_NONE. A failed backup may not be presented as merely unverified, even if a row's
    // expected text were edited to say so.
    QVERIFY(gate.box.text != QString::fromLatin1(RestoreRequestText::kNotVerified) || state == KVR_VERIFY_NONE);
}

void TestRestoreRequest::databaseChoice_data()
{
    // The number of databases in the detail is separate from the number of states, so that a row
    // can point past the end of the detail.
    QTest::addColumn<int>("databases");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<QString>("names");
    QTest::addColumn<bool>("anyUnchecked");
    QTest::addColumn<bool>("partOfGroup");
    QTest::newRow("all checked") << 3 << QList<int>{3, 3, 3} << "DB1,DB2,DB3" << false << false;
    QTest::newRow("two of three, list order") << 3 << QList<int>{3, 2, 3} << "DB1,DB3" << true << true;
    // partOfGroup needs at least one chosen database as well as an unchecked one. With nothing
    // chosen, anyUnchecked is true but partOfGroup stays false.
    QTest::newRow("none checked") << 3 << QList<int>{2, 2, 2} << "" << true << false;
    QTest::newRow("fixed rows count as checked") << 2 << QList<int>{4, 4} << "DB1,DB2" << false << false;
    QTest::newRow("eight checked: none dropped") << 8 << QList<int>{3, 3, 3, 3, 3, 3, 3, 3}
                                                 << "DB1,DB2,DB3,DB4,DB5,DB6,DB7,DB8" << false << false;
    QTest::newRow("seven of eight") << 8 << QList<int>{3, 3, 3, 3, 3, 3, 2, 3} << "DB1,DB2,DB3,DB4,DB5,DB6,DB8"
                                    << true << true;
    // The third row has position 2, but the detail holds positions 0 and 1. It adds no name and
    // sets neither flag.
    QTest::newRow("a row beyond the detail is skipped") << 2 << QList<int>{3, 3, 3} << "DB1,DB2" << false << false;
}

void TestRestoreRequest::databaseChoice()
{
    QFETCH(int, databases);
    QFETCH(QList<int>, states);
    QFETCH(QString, names);
    QFETCH(bool, anyUnchecked);
    QFETCH(bool, partOfGroup);
    // Distinct keys put each database on its own LUN; for this test just their number matters.
    QList<int> keys;
    for (int i = 0; i < databases; ++i)
        keys << i;
    const KvrDatabaseChoice choice = ChooseRestoreDatabases(Detail(keys), Rows(states));
    QCOMPARE(choice.names.join(QLatin1Char(',')), names);
    QCOMPARE(choice.anyUnchecked, anyUnchecked);
    QCOMPARE(choice.partOfGroup, partOfGroup);
}

void TestRestoreRequest::lunRule_data()
{
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QList<int>>("states");
    QTest::addColumn<int>("clicked");
    QTest::addColumn<QList<int>>("peers");
    // Clicking row 0 returns row 1, which has the same key 5. The clicked row is not in the
    // result.
    QTest::newRow("two on one LUN") << QList<int>{5, 5} << QList<int>{2, 3} << 0 << QList<int>{1};
    QTest::newRow("three LUNs: alone") << QList<int>{1, 2, 3} << QList<int>{3, 2, 3} << 1 << QList<int>{};
    // Rows 1 and 2 both share key 5 with the clicked row 0, but row 1 has state 4 and is left out,
    // which leaves row 2.
    QTest::newRow("a fixed row never flips") << QList<int>{5, 5, 5} << QList<int>{3, 4, 3} << 0 << QList<int>{2};
    // The clicked row 3 has key 2, and the other row with that key is row 1; the rows with key 1
    // are not touched.
    QTest::newRow("mixed keys") << QList<int>{1, 2, 1, 2} << QList<int>{3, 3, 3, 3} << 3 << QList<int>{1};
}

void TestRestoreRequest::lunRule()
{
    QFETCH(QList<int>, keys);
    QFETCH(QList<int>, states);
    QFETCH(int, clicked);
    QFETCH(QList<int>, peers);
    // The result is copied into a QList below so that both sides of the comparison have the same
    // type.
    const std::vector<int> got = RowsSharingLun(Detail(keys), Rows(states), clicked);
    QCOMPARE(QList<int>(got.begin(), got.end()), peers);
}

void TestRestoreRequest::requestFields_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");
    // An empty report name and alwaysOne set are expected for every kind, so they are written
    // once. In the rows, adjacent literals join first and + binds tighter than <<, so each row
    // streams one finished string.
    const QString tail = QStringLiteral(" report= one=1");
    QTest::newRow("plain restore")
        << "restore"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    // Without "part" no database choice is filled in, and the record's empty list stands for the
    // whole group. Point in time is kept.
    QTest::newRow("point in time, whole group")
        << "restore,pit"
        << "server=EXCH01 file=F temp=D:\\Temp pit=1 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    // The choice {3, 2, 3} gives DB1 and DB3 and sets partOfGroup. The requested point in time
    // then becomes pit=0, while the same request for the whole group above keeps pit=1.
    QTest::newRow("point in time, part of the group: up to the minute")
        << "restore,pit,part"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[DB1,DB3]";
    QTest::newRow("unverified, override off")
        << "restore,verify"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=1 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    QTest::newRow("unverified, override on and Yes")
        << "restore,verify,override"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=1 override=1 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    QTest::newRow("archive mode")
        << "restore,archive"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=1 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    QTest::newRow("mailbox mode")
        << "restore,mailbox"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=1 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    // In this table "vss" switches off the choices listed in the test body; it does not set the
    // environment's vssMode. skipExhaustive is the inverse of the exhaustiveVerify choice, so
    // switching that off gives 1.
    QTest::newRow("every option off")
        << "restore,vss"
        << "server=EXCH01 file=F temp= pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=0 "
           "mount=0" + tail + " mailbox=0 archive=0 skipExhaustive=1 sequence=0 snapshot=S databases=[]";
    // The choices still ask to keep the temp files and hold DB1 and DB3, yet the record shows
    // keep=0, mount=0 and an empty list. A test restore overrides them rather than relying on the
    // caller to clear them.
    QTest::newRow("test: nothing kept or mounted, every database")
        << "test,part,current"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=1 current=1 computer=VER01 verify=0 override=0 keep=0 "
           "mount=0" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    QTest::newRow("test, point in time, verify on")
        << "test,pit,verify"
        << "server=EXCH01 file=F temp=D:\\Temp pit=1 test=1 current=0 computer=VER01 verify=1 override=0 keep=0 "
           "mount=0" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
    QTest::newRow("restore never carries the test's current-log box")
        << "restore,current"
        << "server=EXCH01 file=F temp=D:\\Temp pit=0 test=0 current=0 computer=VER01 verify=0 override=0 keep=1 "
           "mount=1" + tail + " mailbox=0 archive=0 skipExhaustive=0 sequence=1 snapshot=S databases=[]";
}

void TestRestoreRequest::requestFields()
{
    QFETCH(QString, kind);
    QFETCH(QString, expected);
    const QStringList k = kind.split(QLatin1Char(','));
    KvrRestoreEnvironment env = Env();
    env.verifyOverride = k.contains(QLatin1String("override"));
    env.archiveMode = k.contains(QLatin1String("archive"));
    env.mailboxMode = k.contains(QLatin1String("mailbox"));
    KvrRestoreChoices c;
    c.test = k.contains(QLatin1String("test"));
    // Restore type 1 is point in time and 0 is up to the minute.
    c.restoreType = k.contains(QLatin1String("pit")) ? 1 : 0;
    c.tempFolder = QStringLiteral("D:\\Temp");
    c.verificationServer = QStringLiteral("VER01");
    // Set explicitly so that keep=0 in the test rows proves the builder drops it. Mounting, the
    // log sequence check and exhaustive verification are left at their defaults, which the plain
    // row expects to be on.
    c.keepTempFiles = true;
    c.verifyFirst = k.contains(QLatin1String("verify"));
    c.checkCurrentLogs = k.contains(QLatin1String("current"));
    if (k.contains(QLatin1String("vss"))) {
        c.tempFolder.clear();
        c.verifyLogSequence = false;
        c.exhaustiveVerify = false;
        c.keepTempFiles = false;
        c.mountAfterRestore = false;
    }
    if (k.contains(QLatin1String("part")))
        c.databases = ChooseRestoreDatabases(Detail({1, 2, 3}), Rows({3, 2, 3}));
    const std::unique_ptr<KVR_RESTORE_REQUEST> r = BuildRestoreRequestRecord(Selected(), c, env);
    // QVERIFY leaves the function on failure, so the record is not dereferenced when it is null.
    QVERIFY(r);
    QCOMPARE(Dump(*r), expected);
}

void TestRestoreRequest::testDialogTexts()
{
    QCOMPARE(TestRestoreSnapshotText(QStringLiteral("SG1, exchsnap__x"), true),
             QStringLiteral("SG1, exchsnap__x, Point in Time"));
    QCOMPARE(TestRestoreSnapshotText(QStringLiteral("SG1, exchsnap__x"), false),
             QStringLiteral("SG1, exchsnap__x, Not Point in Time"));
    QCOMPARE(TestRestoreVerifyCheckText(QStringLiteral("VER01")), QStringLiteral("&Run verification on Computer [VER01]"));
    // In a check box label a single ampersand marks the shortcut letter, as in &Run. One inside
    // the computer name has to be doubled, or it would vanish from the label and mark the D
    // instead.
    QCOMPARE(TestRestoreVerifyCheckText(QStringLiteral("R&D01")),
             QStringLiteral("&Run verification on Computer [R&&D01]"));
}

void TestRestoreRequest::itemsNeverAlias()
{
    // Group 16 and group 0, backup 0 and a group item: with four bits for
    // the group these would collide.
    KvrBackupItemTable table;
    table.Reset();
    const quint64 first = table.Catalogue();
    std::vector<DWORD> data;
    // Forty groups of three backups give 120 items. The groups run well past 16, so values packed
    // into too few bits would repeat: with four bits, groups 0, 16 and 32 would all be 0.
    for (int g = 0; g < 40; ++g)
        for (int b = 0; b < 3; ++b)
            data.push_back(table.Add({g, b, true, g % 2 == 0}));
    // 0 is never handed out as item data, so a tree item that carries no data finds nothing.
    QCOMPARE(table.Find(0), nullptr);
    QSet<DWORD> distinct(data.begin(), data.end());
    QCOMPARE(distinct.size(), qsizetype(data.size()));
    QVERIFY(!distinct.contains(0));
    for (int g = 0; g < 40; ++g) {
        for (int b = 0; b < 3; ++b) {
            // Items were added group by group, three to a group, so group 16, backup 2 is at 16 *
            // 3 + 2 = 50.
            const KvrBackupItem* item = table.Find(data[size_t(g * 3 + b)]);
            QVERIFY(item);
            QCOMPARE(item->group, g);
            QCOMPARE(item->backup, b);
            // The flag alternates between groups, which checks that it is stored with its own item
            // and not shared by the table.
            QCOMPARE(item->dbVerified, g % 2 == 0);
        }
    }
    // A new catalogue: the old items stand for nothing, and its id is new.
    table.Reset();
    QVERIFY(table.Catalogue() != first);
    // This value was valid before the second Reset. Nothing has been added since, so it must find
    // nothing instead of reaching a removed entry.
    QCOMPARE(table.Find(data.back()), nullptr);
    KvrBackupItemTable other;
    other.Reset();
    // Ids have to differ between tables as well as between resets of one table. If each table
    // counted on its own, a backup selected from one could pass the catalogue comparison against
    // another.
    QVERIFY(other.Catalogue() != table.Catalogue() && other.Catalogue() != first);
}

// This main creates no application object, so the tests here must not come to need widgets or an
// event loop. The moc include after it is required because the Q_OBJECT class is defined in a
// source file.
QTEST_APPLESS_MAIN(TestRestoreRequest)
#include "tst_restorerequest.moc"
