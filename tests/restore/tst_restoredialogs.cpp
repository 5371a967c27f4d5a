// The restore view's source and option dialogs and the deletion of one
// backup data set, against lab catalogues.

#include "connectionedit.h"
#include "connection/serverconnection.h"
#include "engine/viewids.h"
#include "interfaces/kvrcatalogue.h"
#include "msgresponder.h"
#include "nullkvrserver.h"
#include "platform/shell/folderbrowser.h"
#include "platform/win/messagebox.h"
#include "restore/delsinglebackdlg.h"
#include "restore/restoresourcedlg.h"
#include "simconnection.h"
#include "simtesthelpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Texts of the message boxes the tests expect. kCheckFailed, kDeleted and kDeleteFailed are
// matched through expectPrefix, since the box goes on with details after them. The reason or the
// backup names in that rest are then searched for in boxes.shown().
const QString kNoServer = QStringLiteral("Kovarin server is not initialized!");
const QString kCheckFailed = QStringLiteral("Failed to get the Drevlin information from the specified path.");
const QString kAskDelete = QStringLiteral("Are you sure you want to delete this backup data set?");
const QString kDeleted = QStringLiteral("The specified snapshot backup was deleted.");
const QString kDeleteFailed = QStringLiteral("Failed to delete the specified backup.");

// A day in March 2026, in UTC and at 22:00 unless told otherwise. Day and hour reappear in the
// lab's snapshot names: at(1) gives exchsnap__EXCH01_03-01-2026_22.00.00, so changing the default
// hour breaks the names spelled out further down.
QDateTime at(int day, int hour = 22)
{
    return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::UTC);
}

// Keeps order and duplicates, as several tests check that the same directory or server is listed
// twice.
QStringList items(const QComboBox* combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// One string per top-level row, the cells joined by '|'. An empty cell still leaves its bar, so a
// value that slips into the wrong column shows up in the comparison.
QStringList rows(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        QStringList cells;
        for (int c = 0; c < list->columnCount(); ++c)
            cells << item->text(c);
        out << cells.join(QLatin1Char('|'));
    }
    return out;
}

// The lab's catalogue as lab.json holds it: "group: snapshot name" per backup.
QStringList catalogueOnDisk(const QString& labDir, const QString& host)
{
    // The lab is opened anew from its directory instead of asking the running connection, so a
    // deletion counts once it has been written.
    QString error;
    // A lab that will not open gives its error text as the one entry. The comparison in the test
    // then fails and prints the reason.
    const std::shared_ptr<Lab> lab = Lab::open(labDir, &error);
    if (!lab)
        return {error};
    // The host has to be one the lab holds: the optional is used without a test.
    const std::optional<LabHost> h = lab->host(host);
    // Entries come group by group, so a snapshot shared by two groups appears once under each. A
    // backup marked pointInTimeOnly carries " (pit)" after its name, which is how the tests tell a
    // backup that was degraded from one that was left alone.
    QStringList out;
    for (const LabCatalogueGroup& g : h->catalogue)
        for (const LabBackup& b : g.backups)
            out << QStringLiteral("%1: %2%3").arg(g.name, b.entry.snapshotName,
                                                 b.entry.pointInTimeOnly ? QStringLiteral(" (pit)") : QString());
    return out;
}

// A server that answers the directory check with a fixed code.
class CheckServer : public NullKvrServer {
public:
    // Returned by the path check and by the deletion alike. GetDrevlinInfo ignores it and fails
    // whatever is set here.
    HRESULT answer = S_OK;
    // One line per path check or deletion, in call order. Tests compare the whole list, so a
    // second or a needless call fails them too.
    QStringList calls;
    // Fails with a null result, so no catalogue can be read from this server, and the tests type
    // the directory themselves. The call is left out of calls, where it would disturb the
    // comparison with the one check expected.
    HRESULT GetDrevlinInfo(const QString&, KVR_DREVLIN_INFO** info, const QString&, LONG) override
    {
        *info = nullptr;
        return E_FAIL;
    }
    // Hands out a record even when answer is a failure or S_FALSE. A dialog that judged by the
    // pointer and not by the code would then close where the test wants it to stay open. A check
    // of EXCH02 for the archive is logged as "EXCH02|D:\Drevlin|1".
    HRESULT GetDrevlinInfoFromPath(const QString& server, const QString& dir, KVR_DREVLIN_INFO** info,
                                   LONG archive) override
    {
        calls << QStringLiteral("%1|%2|%3").arg(server, dir).arg(archive);
        *info = new KVR_DREVLIN_INFO;
        return answer;
    }
    // The user's choice about older backups travels inside the record, so it is read from there: a
    // ticked retain box arrives as drop=0, a cleared one as drop=1.
    HRESULT DeleteBackupDataSet(KVR_SNAPSHOT_BACKUP_INFO* info, const QString& server) override
    {
        calls << QStringLiteral("delete %1 drop=%2").arg(server).arg(info->dropUpToMinuteOthers);
        return answer;
    }
};

} // namespace

// Drives the dialogs through their own widgets. A test either builds a lab and connects to it, or
// puts a CheckServer into the connection with useServer when it needs a fixed return code. It then
// makes a dialog, sets the members or widgets, prepares a MsgResponder with the boxes to come and
// calls accept(). The responder must have its expectations before accept(), because the boxes
// appear during that call. What is checked afterwards is the dialog's state, the logged calls or
// the catalogue on disk.
class TestRestoreDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;

    // EXCH01 with two storage groups sharing its snapshots on D:, and
    // EXCH02, whose backups lie in E:\Archive02 of its own catalogue.
    void buildLab(const std::function<void(HostBuilder&)>& more = {})
    {
        // EXCH01 has the drives C, D and E. The rows about an unknown drive depend on Q: staying
        // out of this list.
        HostBuilder& h = m_sim->host(QStringLiteral("EXCH01")).drives(QStringLiteral("CDE"));
        // The last argument decides the ending of the snapshot name: 1 gives "__Daily", 2 gives
        // "__Weekly" and 0 gives none. Both groups have a backup of at(1) with ending 1, hence the
        // same name, and that makes them sharing backups. The deletion tests spell these four
        // backups out, so a change here must be carried over there.
        h.snapshot(QStringLiteral("First Storage Group"), QStringLiteral("D:\\Drevlin"), at(1), 1)
            .snapshot(QStringLiteral("Second Storage Group"), QStringLiteral("D:\\Drevlin"), at(1), 1)
            .snapshot(QStringLiteral("First Storage Group"), QStringLiteral("D:\\Drevlin"), at(2), 0)
            .snapshot(QStringLiteral("Second Storage Group"), QStringLiteral("D:\\Drevlin"), at(3), 2)
            .folder(QStringLiteral("D:\\Drevlin"))
            .folder(QStringLiteral("E:\\Other\\Deep"));
        // Runs before build(), so that extra backups and faults become part of the lab that is
        // written.
        if (more)
            more(h);
        // The single backup of the second host serves as a control: the deletion test checks that
        // its count stays 1.
        m_sim->host(QStringLiteral("EXCH02"))
            .drives(QStringLiteral("CE"))
            .snapshot(QStringLiteral("Archive Group"), QStringLiteral("E:\\Archive02"), at(5));
        // A failure here marks the test as failed but returns from this helper only; the calling
        // test goes on.
        QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
    }
    // host is the Exchange server to connect to, computer the machine it runs on. They differ for
    // a virtual server on a cluster node; left empty, the computer gets the server's name.
    void connectTo(const QString& host, const QString& computer = QString())
    {
        QVERIFY(m_sim->connect(host, [&](CConnectionState& st) {
            st.m_strServerComputer = computer.isEmpty() ? host : computer;
        }));
    }
    // Puts a server object into the connection without a lab behind it, under the name and
    // computer EXCH01. The test keeps its own pointer to the object to read the logged calls
    // later.
    void useServer(IKvrServer* server)
    {
        EditState(*m_sim->connection(), [&](CConnectionState& st) {
            st.m_pServer = ComPtr<IKvrServer>::share(server);
            st.m_strServerName = QStringLiteral("EXCH01");
            st.m_strServerComputer = QStringLiteral("EXCH01");
        });
    }
    // Replaces the list of known servers from which the dialogs fill their server box. Order and
    // duplicates are kept as given, which serverList relies on. Call it before the dialog is made.
    void knowServers(const QStringList& names)
    {
        m_sim->connection()->m_lstExchangeServers.clear();
        for (const QString& name : names)
            m_sim->connection()->m_lstExchangeServers.push_back({name, QStringLiteral("Version 6.5")});
    }
    // The archive and the mailbox dialog share one base class with the same widgets, so a test can
    // run the same steps on both and differ only in what it expects.
    std::unique_ptr<CDrevlinSourceDlg> sourceDialog(bool archive)
    {
        if (archive)
            return std::make_unique<CArchiveDlg>(m_sim->connection());
        return std::make_unique<CSingleMailboxDlg>(m_sim->connection());
    }

private Q_SLOTS:
    // Qt Test calls this before each data row, not just once per test function.
    void init()
    {
        // A new connection for each row, so backups deleted or faults set in one row do not reach
        // the next.
        m_sim = std::make_unique<SimConnection>();
        // CONSOLE7 is no host of the lab, so by default the tests run as if from an
        // administrator's own computer, where browsing is not offered. Tests that need the host's
        // own computer override this after init().
        qputenv("KOVARIN_COMPUTERNAME", "CONSOLE7");
        // typedDirectoryOnTheHost reads the last error description and expects none after a
        // success, so a text left by an earlier row must go.
        ClearErrorInfo();
    }
    // Runs after a failed row as well, which is why the hook and the variable are reset here and
    // not at the end of the tests that set them.
    void cleanup()
    {
        // The hook of browseGivesTheHostPath refers to local variables of that test and must not
        // outlive it.
        SetFolderBrowserHook({});
        m_sim.reset();
        qunsetenv("KOVARIN_COMPUTERNAME");
    }

    // Qt Test pairs each slot with the one of the same name ending in _data and runs it once per
    // row added there. The names have to match to the letter, or the test finds no data.
    void alterServerChoice_data();
    void alterServerChoice();
    void alterServerOwnDirectory();
    void browseOnlyOnTheHost_data();
    void browseOnlyOnTheHost();
    void browseGivesTheHostPath_data();
    void browseGivesTheHostPath();
    void directoryList_data();
    void directoryList();
    void serverList_data();
    void serverList();
    void sourceCheck_data();
    void sourceCheck();
    void sourceCheckNeedsExactlyOk_data();
    void sourceCheckNeedsExactlyOk();
    void exchange55Texts();
    void typedDirectoryOnTheHost_data();
    void typedDirectoryOnTheHost();
    void testRestoreOptions_data();
    void testRestoreOptions();
    void singleDeletionShowsTheRecord_data();
    void singleDeletionShowsTheRecord();
    void singleDeletionAnswers_data();
    void singleDeletionAnswers();
    void singleDeletionWithoutServer();
    void singleDeletionDeclinedClusterCheck();
    void singleDeletionChangesTheLab_data();
    void singleDeletionChangesTheLab();
};

// ---------------------------------------------------------------------------
// Another server's backups

void TestRestoreDialogs::alterServerChoice_data()
{
    // The rows are typed into the dialog as they stand, blanks included. A name or path of nothing
    // but blanks is to be refused like an empty one.
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("useOwn");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("message"); // empty: the dialog closes with OK

    QTest::newRow("server and directory") << "EXCH02" << false << "E:\\Archive02" << "";
    // The server's own Drevlin directories are used: none to name.
    QTest::newRow("own directories") << "EXCH02" << true << "" << "";
    QTest::newRow("no server") << "" << false << "E:\\Archive02" << "Please enter a Exchange server name.";
    QTest::newRow("blank server") << "   " << true << "" << "Please enter a Exchange server name.";
    // A directory is asked for only while the box for the server's own directories is off; the row
    // "own directories" closes with an empty one.
    QTest::newRow("no directory") << "EXCH02" << false << "" << "Please enter a Drevlin directory path.";
    QTest::newRow("blank directory") << "EXCH02" << false << "  " << "Please enter a Drevlin directory path.";
}

// Fills in the dialog, presses OK and expects one of two ends: a box with the dialog still open,
// or no box and the input in the members.
void TestRestoreDialogs::alterServerChoice()
{
    QFETCH(QString, server);
    QFETCH(bool, useOwn);
    QFETCH(QString, dir);
    QFETCH(QString, message);
    buildLab();
    connectTo(QStringLiteral("EXCH01"));
    knowServers({QStringLiteral("EXCH01"), QStringLiteral("EXCH02")});

    CAlterServerDlg dlg(m_sim->connection());
    // Set before show(), which selects this name in the server box.
    dlg.m_strServer = QStringLiteral("EXCH01");
    dlg.show();
    QCOMPARE(items(dlg.ServerCombo()), (QStringList{"EXCH01", "EXCH02"}));
    QCOMPARE(dlg.ServerCombo()->currentText(), QStringLiteral("EXCH01"));
    // Typed, not picked from the list, since the rows hold blank names that no list entry has.
    dlg.ServerCombo()->setEditText(server);
    dlg.DirectoryEdit()->setText(dir);
    if (useOwn)
        dlg.UseOwnDirCheck()->click();

    // With no expectation set, the responder reports any box that appears, so the rows that should
    // close quietly are checked for silence too.
    MsgResponder boxes;
    if (!message.isEmpty())
        boxes.expect(message);
    dlg.accept();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // A refused input must leave the dialog open for correction.
    QCOMPARE(dlg.isVisible(), !message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(dlg.m_strServer, server);
        QCOMPARE(dlg.m_bUseOwnDir, useOwn);
        QCOMPARE(dlg.m_strDrevlinDir, useOwn ? QString() : dir);
    }
}

// Ticking the box takes effect at once, without OK: the member and the edit are both emptied, so
// no old path is passed on beside the choice of own directories. Clearing the box makes the edit
// usable again; what it then contains is not checked.
void TestRestoreDialogs::alterServerOwnDirectory()
{
    buildLab();
    connectTo(QStringLiteral("EXCH01"));
    CAlterServerDlg dlg(m_sim->connection());
    dlg.m_strServer = QStringLiteral("EXCH02");
    dlg.m_strDrevlinDir = QStringLiteral("E:\\Archive02");
    dlg.show();
    QCOMPARE(dlg.DirectoryEdit()->text(), QStringLiteral("E:\\Archive02"));
    QVERIFY(dlg.DirectoryEdit()->isEnabled());

    dlg.UseOwnDirCheck()->click();
    QVERIFY(dlg.m_strDrevlinDir.isEmpty());
    QVERIFY(dlg.DirectoryEdit()->text().isEmpty());
    QVERIFY(!dlg.DirectoryEdit()->isEnabled());
    QVERIFY(!dlg.BrowseButton()->isEnabled());

    dlg.UseOwnDirCheck()->click();
    QVERIFY(dlg.DirectoryEdit()->isEnabled());
}

// ---------------------------------------------------------------------------
// Browse: this computer's folders, so only where they are the host's

void TestRestoreDialogs::browseOnlyOnTheHost_data()
{
    // Browsing depends on a match between this computer's name and m_strServerComputer, not the
    // server's own name. In the cluster row the server is still EXCH01, yet browsing is offered
    // because both computers are NODE2.
    QTest::addColumn<QString>("thisComputer");
    QTest::addColumn<QString>("serverComputer");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("offered");

    QTest::newRow("another computer") << "CONSOLE7" << "EXCH01" << true << false;
    QTest::newRow("the host") << "EXCH01" << "EXCH01" << true << true;
    QTest::newRow("the host, other case") << "exch01" << "EXCH01" << true << true;
    // A virtual server: the files are on the node that runs it.
    QTest::newRow("the cluster node") << "NODE2" << "NODE2" << true << false;
    // Equal names are not enough: without a connection there is no host whose folders could be
    // shown.
    QTest::newRow("no server") << "EXCH01" << "EXCH01" << false << false;
}

// The three dialogs with a browse button must follow the same rule, so each row is checked on all
// of them.
void TestRestoreDialogs::browseOnlyOnTheHost()
{
    QFETCH(QString, thisComputer);
    QFETCH(QString, serverComputer);
    QFETCH(bool, connected);
    QFETCH(bool, offered);
    buildLab();
    // Replaces the CONSOLE7 of init() and has to come before the dialogs are made, which decide
    // about their button from it.
    qputenv("KOVARIN_COMPUTERNAME", thisComputer.toLocal8Bit());
    if (connected)
        connectTo(QStringLiteral("EXCH01"), serverComputer);

    CAlterServerDlg alter(m_sim->connection());
    alter.show();
    QCOMPARE(alter.BrowseButton()->isEnabled(), offered);
    for (const bool archive : {true, false}) {
        const auto dlg = sourceDialog(archive);
        dlg->show();
        QCOMPARE(dlg->BrowseButton()->isEnabled(), offered);
    }
}

void TestRestoreDialogs::browseGivesTheHostPath_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("startAt");  // the host path the browser opens at
    QTest::addColumn<QString>("choose");   // the host folder the user picks
    QTest::addColumn<QString>("expected"); // the directory then shown

    QTest::newRow("alter: typed folder") << "alter" << "E:\\Other" << "E:\\Other" << "E:\\Other\\Deep"
                                         << "E:\\Other\\Deep";
    QTest::newRow("alter: missing folder") << "alter" << "E:\\Nowhere" << "C:\\" << "D:\\Drevlin" << "D:\\Drevlin";
    QTest::newRow("archive") << "archive" << "D:\\Drevlin" << "D:\\Drevlin" << "E:\\Other" << "E:\\Other";
    QTest::newRow("mailbox") << "mailbox" << "" << "C:\\" << "D:\\Drevlin" << "D:\\Drevlin";
}

// A host path such as D:\Drevlin lies somewhere else on the real disk, inside the lab. The dialog
// has to translate twice: from the typed host path to the local folder the browser starts in, and
// from the local folder picked back to the host path it shows.
void TestRestoreDialogs::browseGivesTheHostPath()
{
    QFETCH(QString, dialog);
    QFETCH(QString, typed);
    QFETCH(QString, startAt);
    QFETCH(QString, choose);
    QFETCH(QString, expected);
    buildLab();
    qputenv("KOVARIN_COMPUTERNAME", "EXCH01");
    connectTo(QStringLiteral("EXCH01"));
    // The local folder behind a path of EXCH01. It is made canonical, as is the start folder in
    // the hook, so that different spellings of one folder compare equal. Qt returns an empty
    // string for a folder that does not exist, so the rows use existing ones.
    const auto local = [&](const QString& hostPath) {
        return QFileInfo(m_sim->lab().localPathFor(QStringLiteral("EXCH01"), hostPath)).canonicalFilePath();
    };
    QString title, start;
    // Takes the place of the folder browser: it notes the title and the start folder and answers
    // at once with the folder to choose, as a local path like the real one would give. Returning
    // true stands for a confirmed choice.
    SetFolderBrowserHook([&](QWidget*, const QString& t, const QString& s, QString* chosen) {
        title = t;
        start = QFileInfo(s).canonicalFilePath();
        *chosen = local(choose);
        return true;
    });

    if (dialog == QLatin1String("alter")) {
        CAlterServerDlg dlg(m_sim->connection());
        dlg.m_strDrevlinDir = typed;
        dlg.show();
        dlg.BrowseButton()->click();
        QCOMPARE(dlg.DirectoryEdit()->text(), expected);
        // The member follows the choice immediately, before OK.
        QCOMPARE(dlg.m_strDrevlinDir, expected);
    } else {
        const auto dlg = sourceDialog(dialog == QLatin1String("archive"));
        dlg->show();
        // Taken before browsing, to show that the old entries stay in place below the new one.
        // Nothing is merged: the mailbox row picks D:\Drevlin with two such entries listed and
        // ends with three.
        const QStringList before = items(dlg->DirectoryCombo());
        dlg->DirectoryCombo()->setEditText(typed);
        dlg->BrowseButton()->click();
        // The chosen folder goes on top of the list and is selected.
        QCOMPARE(items(dlg->DirectoryCombo()), QStringList{expected} + before);
        QCOMPARE(dlg->DirectoryCombo()->currentText(), expected);
    }
    QCOMPARE(title, QStringLiteral("Please select a Drevlin directory..."));
    QCOMPARE(start, local(startAt));
}

// ---------------------------------------------------------------------------
// The archive and mailbox-recovery source

void TestRestoreDialogs::directoryList_data()
{
    // selected is the text in the box after show(). The archive dialog starts with the first
    // entry, the mailbox dialog with none, so that the user has to choose.
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("catalogue");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QString>("selected");

    // One entry per group, from its first backup: both groups share D:.
    QTest::newRow("archive: shared folder kept twice") << true << "shared" << QStringList{"D:\\Drevlin", "D:\\Drevlin"}
                                                       << "D:\\Drevlin";
    QTest::newRow("mailbox: none selected") << false << "shared" << QStringList{"D:\\Drevlin", "D:\\Drevlin"} << "";
    // The third group's only backup names no file and so adds nothing to the list, while the
    // fourth adds F:\Later behind the two D: entries. A group without a file must not end the
    // listing.
    QTest::newRow("first backup without a Drevlin file")
        << true << "no file" << QStringList{"D:\\Drevlin", "D:\\Drevlin", "F:\\Later"} << "D:\\Drevlin";
    QTest::newRow("catalogue not readable") << true << "fails" << QStringList{} << "";
}

void TestRestoreDialogs::directoryList()
{
    QFETCH(bool, archive);
    QFETCH(QString, catalogue);
    QFETCH(QStringList, expected);
    QFETCH(QString, selected);
    // Runs inside buildLab before the lab is written. The row "shared" matches neither branch and
    // uses the plain lab.
    buildLab([&](HostBuilder& h) {
        if (catalogue == QLatin1String("no file")) {
            // Only the snapshot name is filled in; the entry has no Drevlin file from which a
            // directory could be taken.
            LabBackup bare;
            bare.entry.snapshotName = QStringLiteral("exchsnap__EXCH01_bare");
            h.backup(QStringLiteral("Third Storage Group"), bare);
            h.snapshot(QStringLiteral("Fourth Storage Group"), QStringLiteral("F:\\Later"), at(4));
        } else if (catalogue == QLatin1String("fails")) {
            // The lab server now fails the call that reads the catalogue. The dialog is to open
            // with an empty list and without a box.
            h.fault(QStringLiteral("GetDrevlinInfo"), E_FAIL, QStringLiteral("catalogue gone"));
        }
    });
    connectTo(QStringLiteral("EXCH01"));

    MsgResponder boxes; // a failed list says nothing
    const auto dlg = sourceDialog(archive);
    dlg->show();
    QCOMPARE(items(dlg->DirectoryCombo()), expected);
    QCOMPARE(dlg->DirectoryCombo()->currentText(), selected);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestRestoreDialogs::serverList_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<int>("selected");

    // EXCH01 is in the list twice so that a first and a last match can be told apart, and the
    // names are out of order so that sorting shows.
    const QStringList known{"exch03", "EXCH01", "Alpha", "EXCH01"};
    QTest::newRow("archive: the frame's order, last match")
        << true << known << QStringList{"exch03", "EXCH01", "Alpha", "EXCH01"} << 3;
    // Sorted, the two EXCH01 entries stand at 1 and 2, and the last one is selected here as well.
    QTest::newRow("mailbox: sorted") << false << known << QStringList{"Alpha", "EXCH01", "EXCH01", "exch03"} << 2;
    // EXCH01 is connected but not in the list, so the selection falls back to entry 0.
    QTest::newRow("connected server not known: the first")
        << true << QStringList{"exch03", "Alpha"} << QStringList{"exch03", "Alpha"} << 0;
    QTest::newRow("exact compare") << true << QStringList{"exch01"} << QStringList{"exch01"} << 0;
    // -1 is the index QComboBox reports when nothing is selected.
    QTest::newRow("none known") << false << QStringList{} << QStringList{} << -1;
}

// The connection is to EXCH01 in each row, so the rows differ only in the known servers and in
// which dialog shows them.
void TestRestoreDialogs::serverList()
{
    QFETCH(bool, archive);
    QFETCH(QStringList, known);
    QFETCH(QStringList, listed);
    QFETCH(int, selected);
    buildLab();
    connectTo(QStringLiteral("EXCH01"));
    knowServers(known);
    const auto dlg = sourceDialog(archive);
    dlg->show();
    QCOMPARE(items(dlg->ServerCombo()), listed);
    QCOMPARE(dlg->ServerCombo()->currentIndex(), selected);
}

void TestRestoreDialogs::sourceCheck_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("message"); // empty: closes with OK; else the box's start
    QTest::addColumn<QString>("reason");  // the server's reason in the box

    QTest::newRow("archive: own backups") << true << "EXCH01" << "D:\\Drevlin" << "" << "";
    QTest::newRow("mailbox: own backups") << false << "EXCH01" << "D:\\Drevlin" << "" << "";
    // The directory is checked for the chosen server, as it is then loaded.
    QTest::newRow("archive: another server's backups") << true << "EXCH02" << "E:\\Archive02" << "" << "";
    QTest::newRow("mailbox: another server's backups") << false << "EXCH02" << "E:\\Archive02" << "" << "";
    // D:\Drevlin does hold backups, but those of EXCH01. The reason must name the chosen server
    // and not the connected one.
    QTest::newRow("chosen server has none there")
        << true << "EXCH02" << "D:\\Drevlin" << kCheckFailed << "holds no backups of Exchange server EXCH02";
    QTest::newRow("connected server has none there")
        << false << "EXCH01" << "E:\\Archive02" << kCheckFailed << "holds no backups of Exchange server EXCH01";
    // The path would end at D:\Drevlin if it were resolved. It is refused for containing "..", not
    // for where it leads.
    QTest::newRow("climbs out") << true << "EXCH01" << "D:\\Other\\..\\Drevlin" << kCheckFailed << "\"..\"";
    QTest::newRow("relative") << true << "EXCH01" << "Drevlin" << kCheckFailed << "is not a folder path";
    QTest::newRow("UNC") << false << "EXCH01" << "\\\\EXCH01\\D$\\Drevlin" << kCheckFailed << "is not a folder path";
    // An empty directory gets the failure text of the check, unlike in CAlterServerDlg, which asks
    // for a directory with a message of its own.
    QTest::newRow("empty") << true << "EXCH01" << "" << kCheckFailed << "is not a folder path";
    QTest::newRow("drive the host lacks") << true << "EXCH01" << "Q:\\Drevlin" << kCheckFailed << "does not exist";
    // The server name is looked at first: the box asks for it and there is no failed check,
    // although the directory is a good one.
    QTest::newRow("no server name") << true << "" << "D:\\Drevlin" << "Please enter a Exchange server name." << "";
}

// Presses OK against the lab server, so the reasons in the boxes are those the server gives for
// the typed path.
void TestRestoreDialogs::sourceCheck()
{
    QFETCH(bool, archive);
    QFETCH(QString, server);
    QFETCH(QString, dir);
    QFETCH(QString, message);
    QFETCH(QString, reason);
    buildLab();
    connectTo(QStringLiteral("EXCH01"));
    knowServers({QStringLiteral("EXCH01"), QStringLiteral("EXCH02")});

    const auto dlg = sourceDialog(archive);
    dlg->show();
    dlg->ServerCombo()->setEditText(server);
    dlg->DirectoryCombo()->setEditText(dir);
    MsgResponder boxes;
    // Only the start of the box is fixed; the reason behind it is tested below on its own.
    if (!message.isEmpty())
        boxes.expectPrefix(message);
    dlg->accept();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // value(0) gives an empty string if no box came, so the test fails with a message instead of
    // reading past the list.
    if (!reason.isEmpty())
        QVERIFY2(boxes.shown().value(0).contains(reason), qPrintable(boxes.shown().value(0)));
    QCOMPARE(dlg->isVisible(), !message.isEmpty());
    if (message.isEmpty()) {
        QCOMPARE(dlg->m_strServer, server);
        QCOMPARE(dlg->m_strDrevlinDir, dir);
    }
}

void TestRestoreDialogs::sourceCheckNeedsExactlyOk_data()
{
    QTest::addColumn<bool>("archive");
    QTest::addColumn<HRESULT>("answer");
    QTest::addColumn<bool>("closes");

    QTest::newRow("archive S_OK") << true << S_OK << true;
    // S_FALSE counts as a success under the usual SUCCEEDED test. The check accepts S_OK alone, so
    // the dialog stays open. The deletion treats the same code the other way, see
    // singleDeletionAnswers_data.
    QTest::newRow("archive S_FALSE") << true << S_FALSE << false;
    QTest::newRow("mailbox S_FALSE") << false << S_FALSE << false;
    QTest::newRow("mailbox failure") << false << E_FAIL << false;
}

// Needs no lab: the CheckServer returns the code of the row, whatever the path.
void TestRestoreDialogs::sourceCheckNeedsExactlyOk()
{
    QFETCH(bool, archive);
    QFETCH(HRESULT, answer);
    QFETCH(bool, closes);
    knowServers({QStringLiteral("EXCH01"), QStringLiteral("EXCH02")});
    const auto server = ComPtr<CheckServer>::attach(new CheckServer);
    server->answer = answer;
    useServer(server.get());

    const auto dlg = sourceDialog(archive);
    dlg->show();
    // Entry 1 is EXCH02 in both dialogs, as the two names are already in sorted order. It differs
    // from the connected EXCH01, so the logged call proves that the chosen server is the one
    // checked.
    dlg->ServerCombo()->setCurrentIndex(1);
    dlg->DirectoryCombo()->setEditText(QStringLiteral("D:\\Drevlin"));
    MsgResponder boxes;
    if (!closes)
        boxes.expectPrefix(kCheckFailed);
    dlg->accept();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Exactly one call, with the archive flag 1 from the archive dialog and 0 from the mailbox
    // dialog.
    QCOMPARE(server->calls, QStringList{QStringLiteral("EXCH02|D:\\Drevlin|%1").arg(archive ? 1 : 0)});
    QCOMPARE(dlg->isVisible(), !closes);
}

// With m_bExchange55 set, the dialogs speak of the information store or a database instead of
// storage groups. The flag is changed on the live connection, and new dialogs are made after each
// change to take up the wording.
void TestRestoreDialogs::exchange55Texts()
{
    buildLab();
    connectTo(QStringLiteral("EXCH01"));
    for (const bool ex55 : {false, true}) {
        EditState(*m_sim->connection(), [&](CConnectionState& st) { st.m_bExchange55 = ex55; });
        for (const bool archive : {true, false}) {
            const auto dlg = sourceDialog(archive);
            dlg->show();
            const QString text = dlg->Explanation()->text();
            QVERIFY2(text.contains(QLatin1String("F5")), qPrintable(text));
            QCOMPARE(text.contains(QLatin1String("storage group")), !ex55);
            QCOMPARE(text.contains(QLatin1String("information store")), ex55);
        }
        CDelSingleBackDlg del(m_sim->connection());
        // An empty record is enough here; only the headings and labels are read.
        KVR_SNAPSHOT_BACKUP_INFO info;
        del.m_pInfo = &info;
        del.show();
        QCOMPARE(del.SharingList()->headerItem()->text(0), ex55 ? QStringLiteral("Database") : QStringLiteral("Storage Group"));
        // Found by its object name, so that name is part of what this test depends on.
        QCOMPARE(del.findChild<QLabel*>(QStringLiteral("static1261"))->text(),
                 ex55 ? QStringLiteral("Name:") : QStringLiteral("Storage Group Name:"));
    }
}

void TestRestoreDialogs::typedDirectoryOnTheHost_data()
{
    QTest::addColumn<QString>("dir");
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QString>("reason");

    QTest::newRow("folder with backups") << "D:\\Drevlin" << S_OK << "";
    // A separator at the end and forward slashes are other spellings of the same folder and find
    // the same two groups.
    QTest::newRow("trailing separator") << "D:\\Drevlin\\" << S_OK << "";
    QTest::newRow("forward slashes") << "D:/Drevlin" << S_OK << "";
    // A path of the wrong form gives E_INVALIDARG. The unknown drive and the folder without
    // backups are well-formed and have other codes, so a caller can tell the two kinds apart.
    QTest::newRow("parent component") << "D:\\Drevlin\\..\\Drevlin" << E_INVALIDARG
                                      << "The path \"D:\\Drevlin\\..\\Drevlin\" may not contain \".\" or \"..\" folders.";
    QTest::newRow("current component") << "D:\\.\\Drevlin" << E_INVALIDARG
                                       << "The path \"D:\\.\\Drevlin\" may not contain \".\" or \"..\" folders.";
    // Without the separator after the colon, the path would depend on the drive's current folder,
    // so it is not taken as a folder path.
    QTest::newRow("drive relative") << "D:Drevlin" << E_INVALIDARG
                                    << "\"D:Drevlin\" is not a folder path on computer EXCH01.";
    QTest::newRow("unknown drive") << "Q:\\Drevlin" << MakeHr(0x80070003)
                                   << "The drive of Q:\\Drevlin does not exist on computer EXCH01.";
    // Dots inside a name are no climb.
    QTest::newRow("dots in a name") << "D:\\Drevlin..old" << E_FAIL
                                    << "The folder D:\\Drevlin..old holds no backups of Exchange server EXCH01.";
}

// Asks the lab server directly, without a dialog, and sends each path through both calls that
// accept a typed directory. Code, result and description must agree between them.
void TestRestoreDialogs::typedDirectoryOnTheHost()
{
    QFETCH(QString, dir);
    QFETCH(HRESULT, hr);
    QFETCH(QString, reason);
    buildLab();
    const ComPtr<IKvrServer> server = CreateSimServer(QStringLiteral("EXCH01"));
    // The archive check and another server's directory of the restore view
    // alike.
    for (const bool fromPath : {true, false}) {
        KVR_DREVLIN_INFO* info = nullptr;
        const HRESULT got = fromPath ? server->GetDrevlinInfoFromPath(QStringLiteral("EXCH01"), dir, &info, 1)
                                     : server->GetDrevlinInfo(QStringLiteral("EXCH01"), &info, dir, 0);
        // Compared as hex text, so that a mismatch prints codes that can be recognised.
        QCOMPARE(HexCode(got), HexCode(hr));
        // A failing call must leave the pointer null, since callers take a set pointer as a record
        // to read and free.
        QCOMPARE(info != nullptr, hr == S_OK);
        if (info)
            QCOMPARE(info->groups.size(), size_t(2));
        // Also called with null in the rows that fail.
        FreeDrevlinInfo(info);
        // After a success the description must be empty, which the rows with S_OK check by their
        // empty reason.
        QString description;
        GetErrorInfo(&description);
        QCOMPARE(description, reason);
    }
}

// ---------------------------------------------------------------------------
// Test restore options

void TestRestoreDialogs::testRestoreOptions_data()
{
    QTest::addColumn<bool>("runVerification");
    QTest::addColumn<bool>("checkLog");
    QTest::addColumn<bool>("disableCheckLog");

    QTest::newRow("all off") << false << false << false;
    QTest::newRow("verification on") << true << false << false;
    QTest::newRow("check log on") << false << true << false;
    // disableCheckLog greys the check box out without changing its value.
    QTest::newRow("check log disabled") << true << false << true;
}

// Covers both directions: members to widgets on show(), widgets to members on OK.
void TestRestoreDialogs::testRestoreOptions()
{
    QFETCH(bool, runVerification);
    QFETCH(bool, checkLog);
    QFETCH(bool, disableCheckLog);
    CTestRestoreDlg dlg;
    dlg.m_strSnapshotText = QStringLiteral("First Storage Group, exchsnap__EXCH01_03-01-2026_22.00.00");
    // The members and the text of the verification box are set before show(), which brings them
    // into the widgets.
    dlg.m_bRunVerification = runVerification;
    dlg.m_bCheckCurrentLog = checkLog;
    dlg.m_bDisableCheckLog = disableCheckLog;
    dlg.SetVerifyCheckText(QStringLiteral("Run database verification on VERIFY01"));
    dlg.show();
    QCOMPARE(dlg.SnapshotEdit()->text(), dlg.m_strSnapshotText);
    QVERIFY(dlg.SnapshotEdit()->isReadOnly());
    QCOMPARE(dlg.RunVerificationCheck()->text(), QStringLiteral("Run database verification on VERIFY01"));
    QCOMPARE(dlg.RunVerificationCheck()->isChecked(), runVerification);
    QCOMPARE(dlg.CheckCurrentLogCheck()->isChecked(), checkLog);
    QCOMPARE(dlg.CheckCurrentLogCheck()->isEnabled(), !disableCheckLog);

    // The user turns both over; OK reads them back.
    dlg.RunVerificationCheck()->setChecked(!runVerification);
    // A user could not change a disabled box, so it is left alone, and OK must then return the
    // value that was passed in. With checkLog on and the box enabled, the result is false; in the
    // disabled row it stays at the false it started with.
    if (!disableCheckLog)
        dlg.CheckCurrentLogCheck()->setChecked(!checkLog);
    dlg.accept();
    QCOMPARE(dlg.m_bRunVerification, !runVerification);
    QCOMPARE(dlg.m_bCheckCurrentLog, disableCheckLog ? checkLog : !checkLog);
}

// ---------------------------------------------------------------------------
// Deleting one backup data set

void TestRestoreDialogs::singleDeletionShowsTheRecord_data()
{
    QTest::addColumn<int>("sharing");
    QTest::newRow("no sharing backups") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("three, in order") << 3;
}

// The record is made by hand here, and the dialog only has to display it; no server is connected.
void TestRestoreDialogs::singleDeletionShowsTheRecord()
{
    QFETCH(int, sharing);
    // The dialog gets a plain pointer to this record. It is declared before the dialog and so
    // outlives it.
    KVR_SNAPSHOT_BACKUP_INFO info;
    info.lunText = QStringLiteral("E:\\ (LUN 3), F:\\ (LUN 4)");
    info.logLun = QStringLiteral("L:\\ (LUN 9)");
    info.logLunSnapshot = QStringLiteral("logsnap__EXCH01_03-01-2026");
    QStringList expected;
    for (int i = 0; i < sharing; ++i) {
        KVR_SHARING_BACKUP other;
        // The names run downwards while i runs up: Group 3 with LUN 0, then Group 2, then Group 1.
        // A list that sorted its rows would not match expected.
        other.groupName = QStringLiteral("Group %1").arg(3 - i);
        other.lun = QStringLiteral("LUN %1").arg(i);
        other.drevlinPath = QStringLiteral("D:\\Drevlin\\Drevlin__%1.xml").arg(i);
        other.logDisk = QStringLiteral("L:\\");
        info.sharing.push_back(other);
        expected << QStringList{other.groupName, other.lun, other.drevlinPath, other.logDisk}.join(QLatin1Char('|'));
    }
    CDelSingleBackDlg dlg(m_sim->connection());
    dlg.m_strSnapshotName = QStringLiteral("exchsnap__EXCH01_03-01-2026_22.00.00");
    dlg.m_strStorageGroup = QStringLiteral("First Storage Group");
    dlg.m_pInfo = &info;
    // A fixed size gives the list a definite width for the column check at the end.
    dlg.resize(700, 480);
    dlg.show();
    QCOMPARE(rows(dlg.SharingList()), expected);
    // The edits are reached by object name; these names must stay as they are in the dialog.
    const auto text = [&](const char* name) { return dlg.findChild<QLineEdit*>(QLatin1String(name))->text(); };
    QCOMPARE(text("edit1092"), dlg.m_strSnapshotName);
    QCOMPARE(text("edit1017"), dlg.m_strStorageGroup);
    QCOMPARE(text("edit1018"), info.lunText);
    QCOMPARE(text("edit1022"), info.logLun);
    QCOMPARE(text("edit1021"), info.logLunSnapshot);
    // Keeping the older backups is the default; dropping them takes a deliberate click.
    QVERIFY(dlg.RetainCheck()->isChecked());
    // The columns share the list's width: a fifth, a fifth, a third, a fifth.
    const int w = dlg.SharingList()->viewport()->width();
    // The divisions are whole-numbered. For a list 600 wide the columns are 120, 120, 200 and 120,
    // which makes 560 and leaves a fifteenth of the width free, so no horizontal scrolling is
    // needed.
    QCOMPARE(dlg.SharingList()->columnWidth(2), w / 3);
    QCOMPARE(dlg.SharingList()->columnWidth(3), w / 5);
}

void TestRestoreDialogs::singleDeletionAnswers_data()
{
    QTest::addColumn<bool>("retain");
    QTest::addColumn<int>("question"); // the answer to the question
    QTest::addColumn<HRESULT>("answer");
    QTest::addColumn<QString>("outcome"); // the box after the call (prefix), empty: none
    QTest::addColumn<QString>("call");    // empty: no call

    // The retain box and the flag sent are opposites: retain true goes out as drop=0.
    QTest::newRow("retain, deleted") << true << IDYES << S_OK << kDeleted << "delete EXCH01 drop=0";
    QTest::newRow("drop older up-to-the-minute") << false << IDYES << S_OK << kDeleted << "delete EXCH01 drop=1";
    // Not negative: a success.
    QTest::newRow("S_FALSE") << true << IDYES << S_FALSE << kDeleted << "delete EXCH01 drop=0";
    QTest::newRow("failure") << true << IDYES << E_FAIL << kDeleteFailed << "delete EXCH01 drop=0";
    // Declining the question means no call, no second box and a dialog that stays open, even
    // though the server would have answered S_OK.
    QTest::newRow("no") << false << IDNO << S_OK << "" << "";
}

// Follows OK from the question through the call to the closing box, with the return code set by
// the row.
void TestRestoreDialogs::singleDeletionAnswers()
{
    QFETCH(bool, retain);
    QFETCH(int, question);
    QFETCH(HRESULT, answer);
    QFETCH(QString, outcome);
    QFETCH(QString, call);
    const auto server = ComPtr<CheckServer>::attach(new CheckServer);
    server->answer = answer;
    useServer(server.get());
    // Placed after useServer and before the dialog, so it counts only requests that come from the
    // deletion.
    QSignalSpy refresh(m_sim->connection(), &CServerConnection::refreshRequested);

    KVR_SNAPSHOT_BACKUP_INFO info;
    // A second group on the same snapshot, to be named in the final box as deleted too.
    KVR_SHARING_BACKUP other;
    other.groupName = QStringLiteral("Second Storage Group");
    other.lun = QStringLiteral("E:\\");
    info.sharing.push_back(other);
    CDelSingleBackDlg dlg(m_sim->connection());
    dlg.m_strServerName = QStringLiteral("EXCH01");
    dlg.m_strSnapshotName = QStringLiteral("exchsnap__EXCH01_03-01-2026_22.00.00");
    dlg.m_strStorageGroup = QStringLiteral("First Storage Group");
    dlg.m_pInfo = &info;
    dlg.show();
    dlg.RetainCheck()->setChecked(retain);

    MsgResponder boxes;
    // The question comes first and is answered as the row says; the box about the outcome follows
    // only if the call was made.
    boxes.expect(kAskDelete, question);
    if (!outcome.isEmpty())
        boxes.expectPrefix(outcome);
    dlg.accept();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(server->calls, call.isEmpty() ? QStringList() : QStringList{call});
    QCOMPARE(dlg.isVisible(), call.isEmpty());
    if (call.isEmpty()) {
        QCOMPARE(refresh.count(), 0);
        return;
    }
    // Holds for a failed deletion as well: once the server has been called, the dialog closes with
    // Accepted and asks for a refresh, because the view may no longer show what is there.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(refresh.count(), 1);
    // The signal's first argument says which tab to refresh.
    QCOMPARE(refresh.at(0).at(0).toInt(), Tab::Restore);
    // Box 0 is the question, so the report about what was deleted is box 1.
    if (outcome == kDeleted) {
        // What went: the backup and the one sharing its snapshot.
        const QString said = boxes.shown().value(1);
        QVERIFY2(said.contains(dlg.m_strSnapshotName), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("First Storage Group")), qPrintable(said));
        QVERIFY2(said.contains(QLatin1String("Second Storage Group (LUN E:\\)")), qPrintable(said));
    }
}

// init() leaves the connection without a server. The box about it replaces the question, so the
// user is not asked to confirm something that cannot be done, and the dialog closes.
void TestRestoreDialogs::singleDeletionWithoutServer()
{
    KVR_SNAPSHOT_BACKUP_INFO info;
    CDelSingleBackDlg dlg(m_sim->connection());
    dlg.m_pInfo = &info;
    dlg.show();
    MsgResponder boxes;
    boxes.expect(kNoServer);
    dlg.accept();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(!dlg.isVisible());
}

// On a cluster the owner of the group is checked between the question and the deletion. If that
// check fails and the user does not want to continue, the backup must stay.
void TestRestoreDialogs::singleDeletionDeclinedClusterCheck()
{
    buildLab([](HostBuilder& h) {
        // Makes the cluster check fail, which brings up the warning and the question whether to
        // continue.
        h.fault(QStringLiteral("CheckClusterGroupOwner"), E_FAIL, QStringLiteral("cluster service stopped"));
    });
    connectTo(QStringLiteral("EXCH01"));
    // Set after connecting; the lab host itself is not a cluster.
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_bCluster = true; });
    // The state on disk before the dialog, compared again at the end.
    const QStringList before = catalogueOnDisk(m_sim->builder().dir(), QStringLiteral("EXCH01"));

    KVR_SNAPSHOT_BACKUP_INFO info;
    // Names a backup that exists, so a deletion carried out by mistake would change the catalogue
    // and be noticed.
    info.reservedStr00 = QStringLiteral("exchsnap__EXCH01_03-02-2026_22.00.00");
    CDelSingleBackDlg dlg(m_sim->connection());
    dlg.m_strServerName = QStringLiteral("EXCH01");
    dlg.m_pInfo = &info;
    dlg.show();
    MsgResponder boxes;
    // The boxes in their order: yes to deleting, the warning, then no to continuing. A report of a
    // deletion after that would count as a problem.
    boxes.expect(kAskDelete, IDYES)
        .expectPrefix(QStringLiteral("Unable to determine Exchange virtual server group status"))
        .expect(QStringLiteral("Do you want to continue?"), IDNO);
    dlg.accept();
    // The check said why; nothing claims a deletion.
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(!dlg.isVisible());
    QCOMPARE(catalogueOnDisk(m_sim->builder().dir(), QStringLiteral("EXCH01")), before);
}

void TestRestoreDialogs::singleDeletionChangesTheLab_data()
{
    // Either the snapshot name or the path of the Drevlin file, which the test puts into
    // reservedStr00. The form "record:group:index" instead makes the test fetch the record from
    // the server.
    QTest::addColumn<QString>("key");  // what the record names its backup by
    QTest::addColumn<bool>("retain");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("failure"); // prefix of the failure box, empty: deleted

    // The four backups of EXCH01 in the form catalogueOnDisk gives them. Its order is group by
    // group: first, standard, second, weekly; the lists of what is left must keep to it.
    const QString first = QStringLiteral("First Storage Group: exchsnap__EXCH01_03-01-2026_22.00.00__Daily");
    const QString second = QStringLiteral("Second Storage Group: exchsnap__EXCH01_03-01-2026_22.00.00__Daily");
    const QString standard = QStringLiteral("First Storage Group: exchsnap__EXCH01_03-02-2026_22.00.00");
    const QString weekly = QStringLiteral("Second Storage Group: exchsnap__EXCH01_03-03-2026_22.00.00__Weekly");

    // The sharing group's backup goes with it.
    QTest::newRow("by snapshot name") << "exchsnap__EXCH01_03-01-2026_22.00.00__Daily" << true << "EXCH01"
                                      << QStringList{standard, weekly} << "";
    // The file path is written in a different case from the lab's D:\Drevlin and still has to find
    // the backup.
    QTest::newRow("by Drevlin file") << "d:\\drevlin\\DREVLIN__03-01-2026_22.00.00.xml" << true << "EXCH01"
                                     << QStringList{standard, weekly} << "";
    // The older Daily backup is below neither.
    QTest::newRow("newest standard, retain") << "exchsnap__EXCH01_03-02-2026_22.00.00" << true << "exch01"
                                             << QStringList{first, second, weekly} << "";
    // Dropping does not delete the older backup. The First group's backup of 1 March stays in the
    // catalogue and is marked point-in-time only; the Second group's backup of that day is
    // untouched, as the deleted snapshot did not hold that group.
    QTest::newRow("newest standard, drop") << "exchsnap__EXCH01_03-02-2026_22.00.00" << false << "EXCH01"
                                           << QStringList{first + " (pit)", second, weekly} << "";
    // Only the group in the deleted snapshot is affected: the Second group's Daily backup becomes
    // "(pit)", both backups of the First group stay as they were.
    QTest::newRow("weekly, drop: older of other groups")
        << "exchsnap__EXCH01_03-03-2026_22.00.00__Weekly" << false << "EXCH01"
        << QStringList{first, standard, second + " (pit)"} << "";
    // The record as the server gives it for the restore view's choice.
    QTest::newRow("record from the server") << "record:Second Storage Group:0" << true << "EXCH01"
                                            << QStringList{standard, weekly} << "";
    // Index 1 is the Weekly backup of 3 March and index 0 the Daily of 1 March, as the results of
    // the two record rows show.
    QTest::newRow("record from the server, drop") << "record:Second Storage Group:1" << false << "EXCH01"
                                                  << QStringList{first, standard, second + " (pit)"} << "";
    // A failed deletion leaves all four backups, without a "(pit)" mark on any.
    QTest::newRow("unknown backup") << "exchsnap__EXCH01_gone" << true << "EXCH01"
                                    << QStringList{first, standard, second, weekly} << kDeleteFailed;
    // The snapshot exists on the connected EXCH01, but the dialog names EXCH02, so the deletion is
    // refused.
    QTest::newRow("another server's name") << "exchsnap__EXCH01_03-02-2026_22.00.00" << true << "EXCH02"
                                           << QStringList{first, standard, second, weekly} << kDeleteFailed;
}

// Runs the whole deletion against the lab server and compares the catalogue written to disk with
// what the row says is left.
void TestRestoreDialogs::singleDeletionChangesTheLab()
{
    QFETCH(QString, key);
    QFETCH(bool, retain);
    QFETCH(QString, server);
    QFETCH(QStringList, left);
    QFETCH(QString, failure);
    buildLab();
    connectTo(QStringLiteral("EXCH01"));

    KVR_SNAPSHOT_BACKUP_INFO keyed;
    // Apart from this key the record stays empty, so the server has to find the backup by it
    // alone.
    keyed.reservedStr00 = key;
    KVR_SNAPSHOT_BACKUP_INFO* info = &keyed;
    KVR_SNAPSHOT_BACKUP_INFO* fetched = nullptr;
    // "record:Second Storage Group:1" splits at the colons into the group name and the index of
    // its backup. The record then comes from the server, the way the restore view gets it.
    if (key.startsWith(QLatin1String("record:"))) {
        KVR_DREVLIN_INFO* catalogue = nullptr;
        QCOMPARE(m_sim->connection()->Server()->GetDrevlinInfo(server, &catalogue, QString(), 0), S_OK);
        const KVR_DREVLIN_SG* group = nullptr;
        for (const KVR_DREVLIN_SG& g : catalogue->groups)
            if (g.name == key.section(QLatin1Char(':'), 1, 1))
                group = &g;
        QVERIFY(group);
        // group points into the catalogue that is freed next, so the entry is copied out first.
        KVR_DREVLIN_SG copy = *group;
        FreeDrevlinInfo(catalogue);
        QCOMPARE(m_sim->connection()->Server()->GetSnapshotBackupInfo(&copy, key.section(QLatin1Char(':'), 2).toInt(), &fetched),
                 S_OK);
        info = fetched;
    }
    CDelSingleBackDlg dlg(m_sim->connection());
    dlg.m_strServerName = server;
    dlg.m_pInfo = info;
    dlg.show();
    dlg.RetainCheck()->setChecked(retain);
    MsgResponder boxes;
    // Two boxes in each row: the question, answered with yes, then the report of success or
    // failure.
    boxes.expect(kAskDelete, IDYES).expectPrefix(failure.isEmpty() ? kDeleted : failure);
    dlg.accept();
    // Freed only after accept(), which still reads the record through m_pInfo. In the rows with a
    // plain key, fetched is null and keyed is used instead.
    FreeSnapshotBackupInfo(fetched);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(catalogueOnDisk(m_sim->builder().dir(), QStringLiteral("EXCH01")), left);
    // EXCH02 keeps its one backup in each row, also when the deletion was sent under its name.
    QCOMPARE(catalogueOnDisk(m_sim->builder().dir(), QStringLiteral("EXCH02")).size(), 1);
}

// QTEST_MAIN supplies the application object that the dialogs need. The moc file has to be
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestRestoreDialogs)
#include "tst_restoredialogs.moc"
