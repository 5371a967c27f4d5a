// The path pages over a lab host: which new paths each page takes and
// which it refuses, what it stores, and what it shows in each mode.

#include "hostdisk.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"
#include "simconnection.h"
#include "platform/shell/folderbrowser.h"
#include "ui/pathpages.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

namespace {

const QString kServer = QStringLiteral("EXCH01");
// These two are the new paths record() starts with. Rows for a refused OK expect to find them
// unchanged.
const QString kNewEdb = QStringLiteral("X:\\mnt\\lun1\\SG1\\new.edb");
const QString kNewStm = QStringLiteral("X:\\mnt\\lun1\\SG1\\new.stm");
// Shown when a path lies on none of the listed disks, which includes relative, UNC and empty
// paths.
const QString kNoDisk = QStringLiteral("Unable to find the specified disk from LUN list.");
const QString kNoDiskList = QStringLiteral("Invalid disk list (NULL pointer).\n\nPlease restart configuration wizard.");

// The host's disks: two drives and two mount points on X:, one written
// without its trailing separator as servers list them.
KVR_DISK_LIST hostDisks()
{
    KVR_DISK_LIST list;
    // lun1 and lun10 begin alike on purpose: comparing plain text without regard to separators
    // would place lun10's files on lun1.
    list.disks = {HostDisk(QStringLiteral("C:\\"), 1, false), HostDisk(QStringLiteral("E:\\"), 2, true),
                  HostDisk(QStringLiteral("X:\\"), 3, false), HostDisk(QStringLiteral("X:\\mnt\\lun1"), 4, true),
                  HostDisk(QStringLiteral("X:\\mnt\\lun10\\"), 5, true)};
    return list;
}

// One storage group with one database. Each new path is on the same disk as its current one, since
// the pages refuse a change of disk: the database is on the lun1 mount point, everything else on
// E:.
KVR_EXCHANGE_INFO record()
{
    KVR_DATABASE db;
    db.name = QStringLiteral("Mailbox Store");
    db.edbPath = QStringLiteral("X:\\mnt\\lun1\\SG1\\priv1.edb");
    db.stmPath = QStringLiteral("X:\\mnt\\lun1\\SG1\\priv1.stm");
    db.newEdbPath = kNewEdb;
    db.newStmPath = kNewStm;
    KVR_STORAGE_GROUP g;
    g.name = QStringLiteral("SG1");
    g.databases = {db};
    g.logPath = QStringLiteral("E:\\SG1\\Logs");
    g.newLogPath = QStringLiteral("E:\\SG1\\NewLogs");
    g.systemPath = QStringLiteral("E:\\SG1\\System");
    g.newSystemPath = QStringLiteral("E:\\SG1\\NewSystem");
    KVR_EXCHANGE_INFO info;
    info.serverName = kServer;
    info.mtaDatabasePath = QStringLiteral("E:\\mtadata");
    info.mtaRunDir = QStringLiteral("E:\\mtarun");
    info.newMtaDatabasePath = QStringLiteral("E:\\new\\mtadata");
    info.newMtaRunDir = QStringLiteral("E:\\new\\mtarun");
    info.storageGroups = {g};
    return info;
}

// A page in its sheet as an opener shows it.
template <class Page>
struct Sheet {
    CPropertySheet sheet{QStringLiteral("Properties")};
    Page page;
    // setUp runs before the page is added and opened, because the page fills its controls from the
    // data it has been given by then.
    explicit Sheet(const std::function<void(Page&)>& setUp)
    {
        setUp(page);
        sheet.AddPage(&page);
        sheet.open();
    }
    // True when OK closed the sheet.
    bool ok()
    {
        sheet.PressButton(PSBTN_OK);
        return !sheet.isVisible();
    }
};

} // namespace

class TestPathPages : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;
    // The pages get pointers to this record and the disk list and store into the record itself, so
    // tests read results straight from here. Both must outlive the sheets, which are locals of the
    // test methods.
    KVR_EXCHANGE_INFO m_info;
    KVR_DISK_LIST m_disks;

    void setUpLab(const std::function<void(HostBuilder&)>& extra = {})
    {
        m_sim = std::make_unique<SimConnection>();
        HostBuilder& host = m_sim->host(kServer);
        // The two folders are real directories on the host. The rows that type a directory where a
        // file is wanted depend on them.
        host.drives(QStringLiteral("CEX")).folder(QStringLiteral("X:\\mnt\\lun1\\SG1")).folder(QStringLiteral("E:\\SG1"));
        if (extra)
            extra(host);
        QVERIFY2(m_sim->connect(kServer), qPrintable(m_sim->error()));
    }

    // Returns the set-up step for a Sheet. It runs only when the Sheet is built, so setUpLab() and
    // any change to m_info have to come before that.
    template <class Page>
    std::function<void(Page&)> setUp(bool withDisks = true)
    {
        return [this, withDisks](Page& p) {
            // A null list is how an opener without disk information shows a page. The MTA page
            // then hides its new path.
            p.SetExchangeInfo(&m_info, withDisks ? &m_disks : nullptr);
            p.SetConnection(m_sim->connection());
            p.SetRowKey(int(0xFFFF0000u));
            p.SetDatabaseIndex(0);
        };
    }

private Q_SLOTS:
    // An accepted OK changes m_info, so each row starts again from a new record.
    void init()
    {
        m_info = record();
        m_disks = hostDisks();
    }
    void cleanup()
    {
        m_sim.reset();
    }

    void hostAnswersWhetherADirectoryIsThere_data();
    void hostAnswersWhetherADirectoryIsThere();
    void findDiskRoot_data();
    void findDiskRoot();
    void databaseApply_data();
    void databaseApply();
    void directoryQuestionFails();
    void applyThenCancelKeepsThePath();
    void logAndSystemApply_data();
    void logAndSystemApply();
    void mtaApply_data();
    void mtaApply();
    void drevlinApply_data();
    void drevlinApply();
    void drevlinBrowse();
    void readOnlyShowsCurrentPathsOnly_data();
    void readOnlyShowsCurrentPathsOnly();
};

void TestPathPages::hostAnswersWhetherADirectoryIsThere_data()
{
    QTest::addColumn<QString>("path");
    // Compared as unsigned 32-bit values, so success and failure codes can stand in one column.
    QTest::addColumn<quint32>("answer");
    QTest::newRow("a folder") << "X:\\mnt\\lun1\\SG1" << quint32(S_OK);
    // Case, forward slashes and a trailing separator make no difference to the host.
    QTest::newRow("a folder, other case and separators") << "x:/MNT/lun1/sg1/" << quint32(S_OK);
    QTest::newRow("a drive root") << "E:\\" << quint32(S_OK);
    // A file, a missing name and a missing drive give the same answer. It is a success code: the
    // host could answer, and the answer is no.
    QTest::newRow("a file") << "E:\\SG1\\priv1.edb" << quint32(KVR_S_NOT_DIRECTORY);
    QTest::newRow("nothing there") << "E:\\Nowhere" << quint32(KVR_S_NOT_DIRECTORY);
    QTest::newRow("a drive the host lacks") << "Q:\\SG1" << quint32(KVR_S_NOT_DIRECTORY);
    // A path the host cannot place at all is an error and not a "no", so callers can tell the two
    // apart.
    QTest::newRow("relative") << "SG1" << quint32(KVR_E_HOST_PATH);
    QTest::newRow("above the drive") << "E:\\..\\SG1" << quint32(KVR_E_HOST_PATH);
}

// Asks the server directly, without a page, because the database page builds its directory check
// on these answers.
void TestPathPages::hostAnswersWhetherADirectoryIsThere()
{
    QFETCH(QString, path);
    QFETCH(quint32, answer);
    // Adds the file for the "a file" row. It lies in the folder setUpLab() made.
    setUpLab([](HostBuilder& h) { h.file(QStringLiteral("E:\\SG1\\priv1.edb"), "data"); });
    QCOMPARE(quint32(m_sim->connection()->Server()->IsHostDirectory(path)), answer);
}

void TestPathPages::findDiskRoot_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("root"); // empty: refused with the box
    QTest::newRow("drive") << "E:\\Data\\a.edb" << "E:\\";
    // The root comes back as the disk list spells it, not as typed.
    QTest::newRow("lower case") << "e:\\data" << "E:\\";
    QTest::newRow("mount point wins over its drive") << "X:\\mnt\\lun1\\a.edb" << "X:\\mnt\\lun1\\";
    // The list holds this mount point without a trailing separator, but the root is returned with
    // one.
    QTest::newRow("the mount point itself") << "X:\\mnt\\lun1" << "X:\\mnt\\lun1\\";
    QTest::newRow("lun10 is not under lun1") << "X:\\mnt\\lun10\\a.edb" << "X:\\mnt\\lun10\\";
    // A match has to end at a separator. lun1x is therefore an ordinary folder on X:, and the
    // drive is its root.
    QTest::newRow("a name that only begins like lun1") << "X:\\mnt\\lun1x\\a.edb" << "X:\\";
    QTest::newRow("drive without disk") << "D:\\a.edb" << "";
    QTest::newRow("relative") << "a.edb" << "";
}

// Checks the result for each path, then the separate message for a missing list.
void TestPathPages::findDiskRoot()
{
    QFETCH(QString, path);
    QFETCH(QString, root);
    MsgResponder boxes;
    if (root.isEmpty())
        boxes.expect(kNoDisk);
    QString found;
    QCOMPARE(bool(CMailboxPage::FindDiskRoot(path, &m_disks, found)), !root.isEmpty());
    if (!root.isEmpty())
        QCOMPARE(found, root);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    MsgResponder noList;
    noList.expect(kNoDiskList);
    // Without a list the call fails for every row, also for paths that would have matched.
    QVERIFY(!CMailboxPage::FindDiskRoot(path, nullptr, found));
    QVERIFY2(noList.problems().isEmpty(), qPrintable(noList.problems()));
}

void TestPathPages::databaseApply_data()
{
    QTest::addColumn<QString>("edb");       // typed
    // Null makes databaseApply() clear the record's new STM path as well, while an empty string
    // would be typed into the edit.
    QTest::addColumn<QString>("stm");       // typed; null: the record has no new STM path
    QTest::addColumn<QString>("box");       // empty: accepted
    QTest::addColumn<QString>("storedEdb"); // after an accepted OK
    QTest::addColumn<QString>("storedStm");

    const QString drive = QStringLiteral("You cannot change the drive letter of the new EDB path.");
    const QString qualified = QStringLiteral("The new EDB path is not a qualified path.");
    const QString extension = QStringLiteral("Please specify EDB file extension.");
    // A refused OK stores nothing, so both expected paths are the ones the record began with.
    const auto refused = [&](const char* row, const QString& edb, const QString& box) {
        QTest::newRow(row) << edb << kNewStm << box << kNewEdb << kNewStm;
    };
    // These rows leave the STM path as it is, so it must come out unchanged.
    const auto accepted = [&](const char* row, const QString& edb, const QString& stored) {
        QTest::newRow(row) << edb << kNewStm << "" << stored << kNewStm;
    };
    accepted("same disk", "X:\\mnt\\lun1\\Moved\\priv1.edb", "X:\\mnt\\lun1\\Moved\\priv1.edb");
    // Slashes turn into backslashes, the "." and the doubled separator go, and the drive letter
    // becomes a capital.
    accepted("stored canonical", "x:/mnt/lun1/./Moved//priv1.edb", "X:\\mnt\\lun1\\Moved\\priv1.edb");
    // The ".." is resolved before the disks are compared. SG1\.. leads back to the mount point
    // itself, so the file is still on lun1.
    accepted(".. within the mount point", "X:\\mnt\\lun1\\SG1\\..\\priv1.edb", "X:\\mnt\\lun1\\priv1.edb");
    // Only the presence of an extension is checked, not which one it is.
    accepted("any extension", "X:\\mnt\\lun1\\SG1\\priv1.dat", "X:\\mnt\\lun1\\SG1\\priv1.dat");
    // The host answers "not a directory" for a missing path as well, so a folder that does not
    // exist yet is no obstacle.
    accepted("missing directory on the host", "X:\\mnt\\lun1\\Nowhere\\priv1.edb", "X:\\mnt\\lun1\\Nowhere\\priv1.edb");
    const QString prefix = QStringLiteral("X:\\mnt\\lun1\\");
    // The longest path accepted. The prefix has 12 characters and the extension 4, so 243 letters
    // fill the name up to 259.
    const QString name259 = prefix + QString(259 - prefix.size() - 4, QLatin1Char('d')) + QStringLiteral(".edb");
    accepted("259 characters", name259, name259);

    refused("another drive", "E:\\SG1\\priv1.edb", drive);
    refused("the drive below the mount point", "X:\\priv1.edb", drive);
    refused("lun10 next to lun1", "X:\\mnt\\lun10\\priv1.edb", drive);
    // Resolves to X:\priv1.edb, which is a proper path but no longer on lun1.
    refused(".. out of the mount point", "X:\\mnt\\lun1\\..\\..\\priv1.edb", drive);
    // Two steps up reach the drive root and the others would go beyond it, so the path cannot be
    // resolved and the message is a different one.
    refused(".. above the drive", "X:\\mnt\\lun1\\..\\..\\..\\..\\priv1.edb", qualified);
    // This and the next two rows match no listed disk, which is reported before anything is said
    // about a qualified path.
    refused("relative", "SG1\\priv1.edb", kNoDisk);
    refused("UNC", "\\\\EXCH01\\X$\\mnt\\lun1\\priv1.edb", kNoDisk);
    refused("emptied", "", kNoDisk);
    // One letter more than the accepted row above: 12 + 244 + 4 = 260.
    refused("260 characters", prefix + QString(260 - prefix.size() - 4, QLatin1Char('d')) + QStringLiteral(".edb"),
            qualified);
    refused("a character no path holds", "X:\\mnt\\lun1\\SG1\\pr?v1.edb", qualified);
    // The path also lacks an extension, so this box shows that the directory check comes first.
    refused("a directory on the host", "X:\\mnt\\lun1\\SG1", QStringLiteral("The new EDB path is a directory."));
    refused("a directory on the host, other case", "x:\\MNT\\Lun1\\sg1\\",
            QStringLiteral("The new EDB path is a directory."));
    refused("no extension", "X:\\mnt\\lun1\\SG1\\priv1", extension);
    // A name ending in a dot counts as having no extension.
    refused("empty extension", "X:\\mnt\\lun1\\SG1\\priv1.", extension);

    // The EDB path typed here is the one already stored, so the box can only come from the STM
    // check.
    QTest::newRow("STM on another drive") << kNewEdb << "E:\\SG1\\priv1.stm"
                                          << "You cannot change the drive letter of the new STM path." << kNewEdb
                                          << kNewStm;
    QTest::newRow("STM a directory") << kNewEdb << "X:\\mnt\\lun1\\SG1"
                                     << "The new STM path is a directory." << kNewEdb << kNewStm;
    QTest::newRow("STM without extension") << kNewEdb << "X:\\mnt\\lun1\\SG1\\priv1"
                                           << "Please specify STM file extension." << kNewEdb << kNewStm;
    QTest::newRow("both moved") << "X:\\mnt\\lun1\\A\\p.edb" << "X:\\mnt\\lun1\\A\\p.stm" << ""
                                << "X:\\mnt\\lun1\\A\\p.edb" << "X:\\mnt\\lun1\\A\\p.stm";
    // Exchange 5.5 databases have no STM file: the EDB path is still stored.
    QTest::newRow("no STM path in the record") << "X:\\mnt\\lun1\\A\\p.edb" << QString() << ""
                                               << "X:\\mnt\\lun1\\A\\p.edb" << QString();
}

// Types the row's paths into the database page, presses OK and looks for three things together:
// the box, whether the sheet closed, and what the record holds.
void TestPathPages::databaseApply()
{
    QFETCH(QString, edb);
    QFETCH(QString, stm);
    QFETCH(QString, box);
    QFETCH(QString, storedEdb);
    QFETCH(QString, storedStm);
    setUpLab();
    // Must happen before the sheet is built, as the page takes its texts from the record on
    // opening.
    if (stm.isNull())
        m_info.storageGroups[0].databases[0].newStmPath = QString();
    Sheet<CMailboxPage> s(setUp<CMailboxPage>());
    // The root of the path the page opened with. Typed paths have to stay on this disk.
    QCOMPARE(s.page.OpeningRoot(), QStringLiteral("X:\\mnt\\lun1\\"));
    s.page.m_pNewEdb->setText(edb);
    if (!stm.isNull())
        s.page.m_pNewStm->setText(stm);

    MsgResponder boxes;
    if (!box.isEmpty())
        boxes.expect(box);
    QCOMPARE(s.ok(), box.isEmpty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // A reference into m_info, so it shows what the page stored.
    const KVR_DATABASE& db = m_info.storageGroups[0].databases[0];
    QCOMPARE(db.newEdbPath, storedEdb);
    QCOMPARE(db.newStmPath, storedStm);
}

// When the host cannot answer, the page must refuse the path and say why, and not take the failure
// for "no directory there".
void TestPathPages::directoryQuestionFails()
{
    setUpLab([](HostBuilder& h) {
        h.fault(QStringLiteral("IsHostDirectory"), E_ACCESSDENIED, QStringLiteral("The share X$ is not open to you."));
    });
    Sheet<CMailboxPage> s(setUp<CMailboxPage>());
    s.page.m_pNewEdb->setText(QStringLiteral("X:\\mnt\\lun1\\A\\p.edb"));
    MsgResponder boxes;
    // The prefix covers the path, the server and the code. The host's own reason is looked for
    // separately below.
    boxes.expectPrefix(QStringLiteral("Kovarin cannot check the path X:\\mnt\\lun1\\A\\p.edb on Exchange server "
                                      "EXCH01.\n\nError Code: 0x80070005"));
    QVERIFY(!s.ok());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // value(0) gives an empty string when no box was shown, so the check fails without reading
    // past the end of the list.
    QVERIFY2(boxes.shown().value(0).contains(QStringLiteral("The share X$ is not open to you.")),
             qPrintable(boxes.shown().value(0)));
    QCOMPARE(m_info.storageGroups[0].databases[0].newEdbPath, kNewEdb);

    // Without a server nothing can say what is on the host.
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_pServer = nullptr; });
    MsgResponder noServer;
    noServer.expect(QStringLiteral("Kovarin cannot check the path X:\\mnt\\lun1\\A\\p.edb on the Exchange server: "
                                   "there is no connection to the Kovarin server."));
    QVERIFY(!s.ok());
    QVERIFY2(noServer.problems().isEmpty(), qPrintable(noServer.problems()));
}

// Apply writes to the record at once, and a later Cancel only closes the sheet without taking that
// back.
void TestPathPages::applyThenCancelKeepsThePath()
{
    setUpLab();
    Sheet<CMailboxPage> s(setUp<CMailboxPage>());
    s.page.m_pNewEdb->setText(QStringLiteral("X:\\mnt\\lun1\\A\\p.edb"));
    // The text was set by the program, so the test marks the page as changed itself before
    // pressing Apply.
    s.page.SetModified();
    s.sheet.PressButton(PSBTN_APPLYNOW);
    s.sheet.PressButton(PSBTN_CANCEL);
    QVERIFY(!s.sheet.isVisible());
    QCOMPARE(m_info.storageGroups[0].databases[0].newEdbPath, QStringLiteral("X:\\mnt\\lun1\\A\\p.edb"));
}

void TestPathPages::logAndSystemApply_data()
{
    QTest::addColumn<bool>("system"); // the system path page, else the log page
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("boxes");
    // Matters only for the question about a directory root. The other rows carry IDOK as a filler.
    QTest::addColumn<int>("answer"); // to the last box
    QTest::addColumn<QString>("stored"); // empty: refused, the record keeps its path

    const QString rootQuestion = QStringLiteral("It is not recommended to set the new system path to a directory "
                                                "root.\n\nDo you want to continue?");
    // The trailing separator is dropped before storing.
    QTest::newRow("log, same disk") << false << "E:\\Logs\\SG1\\" << QStringList() << IDOK << "E:\\Logs\\SG1";
    QTest::newRow("log, another disk") << false << "X:\\mnt\\lun1\\Logs"
                                       << QStringList{"You cannot change the drive letter of the new log path."}
                                       << IDOK << "";
    // The ".." would leave E:, so the path cannot be resolved. The disk was still recognised, or
    // the box would be the one about the LUN list.
    QTest::newRow("log, .. above the drive") << false << "E:\\..\\Logs"
                                             << QStringList{"The new log path is not a qualified path."} << IDOK << "";
    // A log folder is a directory: no directory or extension rules.
    QTest::newRow("log, an existing folder") << false << "E:\\SG1" << QStringList() << IDOK << "E:\\SG1";
    QTest::newRow("system, same disk") << true << "E:\\Sys" << QStringList() << IDOK << "E:\\Sys";
    QTest::newRow("system, another disk") << true << "C:\\Sys"
                                          << QStringList{"You cannot change the drive letter of the new system path."}
                                          << IDOK << "";
    QTest::newRow("system, relative") << true << "Sys" << QStringList{kNoDisk} << IDOK << "";
    // A drive root is allowed after a question, on the system page only. Here the separator stays,
    // because it is part of the root.
    QTest::newRow("system, drive root, Yes") << true << "E:\\" << QStringList{rootQuestion} << IDYES << "E:\\";
    // A bare drive is taken for its root, so it brings the same question and is stored as E:\.
    QTest::newRow("system, bare drive, Yes") << true << "E:" << QStringList{rootQuestion} << IDYES << "E:\\";
    // No leaves the sheet open and the record as it was.
    QTest::newRow("system, drive root, No") << true << "E:\\" << QStringList{rootQuestion} << IDNO << "";
}

// The two pages share their rules and differ in messages and in the field they write, so one test
// drives both and checks that neither writes the other's field.
void TestPathPages::logAndSystemApply()
{
    QFETCH(bool, system);
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    QFETCH(int, answer);
    QFETCH(QString, stored);
    setUpLab();
    MsgResponder responder;
    // The answer belongs to the last box of a row. Any box before it is closed with OK.
    for (int i = 0; i < boxes.size(); ++i)
        responder.expect(boxes[i], i + 1 == boxes.size() ? answer : IDOK);
    // Taken before the page runs, but as a reference into m_info it shows the stored paths
    // afterwards.
    const KVR_STORAGE_GROUP& g = m_info.storageGroups[0];
    // Each Sheet lives only inside its branch, so the outcome is kept out here.
    bool closed = false;
    if (system) {
        Sheet<CSysPage> s(setUp<CSysPage>());
        QCOMPARE(s.page.OpeningRoot(), QStringLiteral("E:\\"));
        s.page.m_pNewPath->setText(typed);
        closed = s.ok();
    } else {
        Sheet<CLogPage> s(setUp<CLogPage>());
        s.page.m_pNewPath->setText(typed);
        closed = s.ok();
    }
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(closed, !stored.isEmpty());
    // record() is built anew to get the original path, since m_info may have changed by now.
    const QString before = system ? record().storageGroups[0].newSystemPath : record().storageGroups[0].newLogPath;
    QCOMPARE(system ? g.newSystemPath : g.newLogPath, stored.isEmpty() ? before : stored);
    // The other page's path is left alone.
    QCOMPARE(system ? g.newLogPath : g.newSystemPath,
             system ? record().storageGroups[0].newLogPath : record().storageGroups[0].newSystemPath);
}

void TestPathPages::mtaApply_data()
{
    QTest::addColumn<bool>("disks");
    QTest::addColumn<bool>("hasRunPath");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("storedDatabase");
    QTest::addColumn<QString>("storedRun");

    const QString oldDb = QStringLiteral("E:\\new\\mtadata");
    const QString oldRun = QStringLiteral("E:\\new\\mtarun");
    // As the backup view shows it: no list to check against, only shown.
    QTest::newRow("no disk list") << false << true << "C:\\elsewhere" << "" << oldDb << oldRun;
    // The new path differs from the record's in every folder. Only the disk has to stay the same.
    QTest::newRow("same disk") << true << true << "E:\\mta\\db" << "" << "E:\\mta\\db" << oldRun;
    QTest::newRow("another disk") << true << true << "X:\\mta"
                                  << "You cannot change the drive letter of the new path." << oldDb << oldRun;
    // The path is on the right disk, but a "|" cannot be part of a name.
    QTest::newRow("not qualified") << true << true << "E:\\mta\\a|b" << "The new path is not a qualified path." << oldDb
                                   << oldRun;
    // A record without a run directory must not stop the database path from being stored. The null
    // string compares equal to the empty one expected here.
    QTest::newRow("no run path in the record") << true << false << "E:\\mta\\db" << "" << "E:\\mta\\db" << "";
}

void TestPathPages::mtaApply()
{
    QFETCH(bool, disks);
    QFETCH(bool, hasRunPath);
    QFETCH(QString, database);
    QFETCH(QString, box);
    QFETCH(QString, storedDatabase);
    QFETCH(QString, storedRun);
    setUpLab();
    // Cleared before the sheet opens, for the page to find it missing.
    if (!hasRunPath)
        m_info.newMtaRunDir = QString();
    MsgResponder boxes;
    if (!box.isEmpty())
        boxes.expect(box);
    Sheet<CPropMtaPage> s(setUp<CPropMtaPage>(disks));
    // Checked in the open sheet, since nothing counts as visible before that.
    QCOMPARE(s.page.m_pNewDatabase->isVisible(), disks);
    // setText() also works on a hidden edit. In the row without disks the text is there to prove
    // that it is ignored and the sheet still closes.
    s.page.m_pNewDatabase->setText(database);
    QCOMPARE(s.ok(), box.isEmpty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(m_info.newMtaDatabasePath, storedDatabase);
    QCOMPARE(m_info.newMtaRunDir, storedRun);
}

void TestPathPages::drevlinApply_data()
{
    QTest::addColumn<bool>("editable");
    QTest::addColumn<QString>("opening"); // the new path the opener sets
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("result"); // the page's new path after an accepted OK

    const QString root = QStringLiteral("Please don't set Drevlin Directory to a directory root.");
    const QString meta2 = QStringLiteral("E:\\Meta2");
    // The rows made here are editable and open with E:\Meta2, while the current directory is
    // E:\Meta. A refused row leaves the result out, as it is not compared.
    const auto row = [&](const char* name, const QString& typed, const QString& box, const QString& result = {}) {
        QTest::newRow(name) << true << meta2 << typed << box << result;
    };
    row("sibling of the current directory", "E:\\Meta2", "", "E:\\Meta2");
    // Staying in place is allowed. The drive letter is made a capital, but the folder keeps the
    // case it was typed in.
    row("the current directory itself", "e:\\meta\\", "", "E:\\meta");
    // Metabase begins like Meta but is not below it, so the rule about sub directories must
    // compare whole folder names.
    row("a name that begins like the current one", "E:\\Metabase", "", "E:\\Metabase");
    // Resolves to E:\Other before the sub directory rule is applied. Judged as typed, it would
    // look like a path below E:\Meta.
    row(".. back out of the current directory", "E:\\Meta\\..\\Other", "", "E:\\Other");
    // The drive root takes 3 characters, so 97 letters make exactly the allowed 100. The next row
    // has one more.
    row("100 characters", "E:\\" + QString(97, QLatin1Char('m')), "", "E:\\" + QString(97, QLatin1Char('m')));
    row("101 characters", "E:\\" + QString(98, QLatin1Char('m')),
        QStringLiteral("The maximum length of drevlin path is 100."));
    // Unlike on the system page, a root is refused outright here, without a question.
    row("the drive root", "E:\\", root);
    row("another disk", "X:\\Meta", QStringLiteral("You cannot change the drive letter of the new Drevlin directory "
                                                   "path."));
    row("below the current directory", "E:\\Meta\\Sub",
        QStringLiteral("Cannot move the drevlin directory to a sub directory of the current location. Please select "
                       "a different directory."));
    row("not qualified", "E:\\Me*ta", QStringLiteral("The new Drevlin path is not a qualified path."));
    row("relative", "Meta", kNoDisk);
    // A mount point counts as a directory root just like a drive. The page opens on lun1 so that
    // the typed path is on the disk it started from.
    QTest::newRow("a mount point root") << true << "X:\\mnt\\lun1\\Meta" << "X:\\mnt\\lun1\\" << root << "";
    // Nothing the user could change may hold the sheet.
    QTest::newRow("not editable, no new path") << false << "" << "" << "" << "";
}

// Runs the Drevlin page with the paths an opener would set. The result is read from the page's own
// member, not from the record.
void TestPathPages::drevlinApply()
{
    QFETCH(bool, editable);
    QFETCH(QString, opening);
    QFETCH(QString, typed);
    QFETCH(QString, box);
    QFETCH(QString, result);
    setUpLab();
    // This page is given disks but no connection, so its rules are checked here without a server.
    Sheet<CQDRPage> s([&](CQDRPage& p) {
        p.SetExchangeInfo(&m_info, &m_disks);
        p.m_strCurrentPath = QStringLiteral("E:\\Meta");
        p.m_strNewPath = opening;
        p.m_bEditable = editable;
        // Turns the browse button off even on an editable page.
        p.m_bBrowse = false;
    });
    QCOMPARE(s.page.m_pNew->isEnabled(), editable);
    QVERIFY(!s.page.m_pBrowse->isEnabled());
    s.page.m_pNew->setText(typed);
    MsgResponder boxes;
    if (!box.isEmpty())
        boxes.expect(box);
    QCOMPARE(s.ok(), box.isEmpty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // m_strNewPath is compared only for an accepted OK.
    if (box.isEmpty())
        QCOMPARE(s.page.m_strNewPath, result);
}

// Replaces the folder dialog with a hook, first choosing a folder and then cancelling, and checks
// that only a choice changes the edit.
void TestPathPages::drevlinBrowse()
{
    setUpLab();
    QStringList asked;
    bool choose = true;
    // The hook holds references to asked and choose, so it has to be taken out before they go out
    // of scope.
    SetFolderBrowserHook([&](QWidget*, const QString& title, const QString& start, QString* chosen) {
        asked << title << start;
        if (choose)
            *chosen = QStringLiteral("E:\\Picked");
        // False stands for a cancelled dialog, and chosen is then left as it was.
        return choose;
    });
    Sheet<CQDRPage> s([&](CQDRPage& p) {
        p.SetExchangeInfo(&m_info, &m_disks);
        p.m_strNewPath = QStringLiteral("E:\\Meta2");
        p.m_bEditable = true;
    });
    QVERIFY(s.page.m_pBrowse->isEnabled());
    s.page.m_pBrowse->click();
    // Browsing has to start from the new path on the page.
    QCOMPARE(asked, (QStringList{"Please select a drevlin directory folder...", "E:\\Meta2"}));
    QCOMPARE(s.page.m_pNew->text(), QStringLiteral("E:\\Picked"));
    choose = false;
    s.page.m_pBrowse->click();
    QCOMPARE(s.page.m_pNew->text(), QStringLiteral("E:\\Picked"));
    SetFolderBrowserHook({});
    QVERIFY(s.ok());
    // The member takes over the browsed folder with OK, just as it does for typed text.
    QCOMPARE(s.page.m_strNewPath, QStringLiteral("E:\\Picked"));
}

void TestPathPages::readOnlyShowsCurrentPathsOnly_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<bool>("readOnly");
    // A name in neither list is not checked, so each row should place all the edits that matter to
    // it.
    QTest::addColumn<QStringList>("shown");  // object names of visible edits
    QTest::addColumn<QStringList>("hidden");

    const QStringList none;
    QTest::newRow("database, read-only") << "database" << false << true << QStringList{"edit1006", "edit1007"}
                                         << QStringList{"edit1084", "edit1085"};
    // The current STM edit is hidden only when the page is read-only and the server is Exchange
    // 5.5. The editable row for 5.5 still shows all four edits.
    QTest::newRow("database, read-only, Exchange 5.5")
        << "database" << true << true << QStringList{"edit1006"} << QStringList{"edit1084", "edit1085", "edit1007"};
    QTest::newRow("database, editable") << "database" << false << false
                                        << QStringList{"edit1006", "edit1084", "edit1085", "edit1007"} << none;
    QTest::newRow("database, editable, Exchange 5.5")
        << "database" << true << false << QStringList{"edit1006", "edit1084", "edit1085", "edit1007"} << none;
    QTest::newRow("log, read-only") << "log" << false << true << QStringList{"edit1087"} << QStringList{"edit1086"};
    QTest::newRow("log, editable") << "log" << false << false << QStringList{"edit1087", "edit1086"} << none;
    QTest::newRow("system, read-only") << "system" << false << true << QStringList{"edit1088"}
                                       << QStringList{"edit1089"};
    // Runs with the Exchange 5.5 flag on and still expects both edits.
    QTest::newRow("system, editable") << "system" << true << false << QStringList{"edit1088", "edit1089"} << none;
}

void TestPathPages::readOnlyShowsCurrentPathsOnly()
{
    QFETCH(QString, page);
    QFETCH(bool, exchange55);
    QFETCH(bool, readOnly);
    QFETCH(QStringList, shown);
    QFETCH(QStringList, hidden);
    setUpLab();
    // Set before the page opens, because the page decides then which edits to show.
    EditState(*m_sim->connection(), [&](CConnectionState& st) { st.m_bExchange55 = exchange55; });
    // A read-only page asks no disk list and never holds the sheet.
    std::unique_ptr<CMailboxPage> p;
    // The log and system pages derive from CMailboxPage, so one pointer and one set-up serve all
    // three.
    if (page == "log")
        p = std::make_unique<CLogPage>();
    else if (page == "system")
        p = std::make_unique<CSysPage>();
    else
        p = std::make_unique<CMailboxPage>();
    // The read-only page gets no list on purpose. The responder below has no box registered, so a
    // complaint about the missing list would be out of place.
    p->SetExchangeInfo(&m_info, readOnly ? nullptr : &m_disks);
    p->SetConnection(m_sim->connection());
    p->SetRowKey(int(0xFFFF0000u));
    p->SetDatabaseIndex(0);
    if (readOnly)
        p->SetReadOnly();
    CPropertySheet sheet(QStringLiteral("Properties"));
    sheet.AddPage(p.get());
    MsgResponder boxes;
    sheet.open();
    for (const QString& name : shown) {
        // findChild() gives null for an unknown name, so the pointer is tested before it is used.
        auto* edit = p->findChild<QLineEdit*>(name);
        QVERIFY2(edit && edit->isVisible(), qPrintable(name));
    }
    for (const QString& name : hidden) {
        auto* edit = p->findChild<QLineEdit*>(name);
        // A hidden edit must still exist. A misspelt name in a row therefore fails here and does
        // not pass as hidden.
        QVERIFY2(edit && !edit->isVisible(), qPrintable(name));
    }
    if (page == "database")
        QCOMPARE(p->findChild<QLineEdit*>("edit1006")->text(), QStringLiteral("X:\\mnt\\lun1\\SG1\\priv1.edb"));
    if (readOnly) {
        // Typed text in a hidden edit is no change anyone asked for.
        for (QLineEdit* e : p->findChildren<QLineEdit*>())
            if (!e->isVisible())
                e->setText(QStringLiteral("C:\\nowhere"));
        // The text put into the hidden edits lies on another disk than the record's paths, so OK
        // could neither accept nor store it if the page looked at it.
        sheet.PressButton(PSBTN_OK);
        QVERIFY(!sheet.isVisible());
        // These two cover the database and the log page, whichever of them the row has opened.
        QCOMPARE(m_info.storageGroups[0].databases[0].newEdbPath, kNewEdb);
        QCOMPARE(m_info.storageGroups[0].newLogPath, record().storageGroups[0].newLogPath);
    } else {
        sheet.PressButton(PSBTN_CANCEL);
    }
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// The edits and sheets need the application object this macro creates before it runs the slots.
QTEST_MAIN(TestPathPages)
#include "tst_pathpages.moc"
