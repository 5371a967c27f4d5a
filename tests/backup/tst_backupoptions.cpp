// The choices around a backup: the Advanced Options page and what the backup
// view keeps of it, the naming page of the Backup Setting sheet, and moving a
// backup data set into another management group against a lab catalogue.

#include "app/mainframe.h"
#include "backup/advoptions.h"
#include "backup/backoptionpage.h"
#include "backup/changeretentdlg.h"
#include "backup/kovarinview.h"
#include "connection/clientsettings.h"
#include "connectionedit.h"
#include "engine/viewids.h"
#include "platform/registry/registry.h"
#include "platform/win/messagebox.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"
#include "support/simconnection.h"
#include "support/simtesthelpers.h"

#include <QCheckBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

namespace {

const QString kServer = QStringLiteral("EXCH01");
// Has to agree with the date and time spelled out in snapshotName(), as kOtherTaken has to with
// the fixed name in catalogueWith(). The names write month, day and year.
const QDateTime kTaken(QDate(2024, 3, 3), QTime(22, 0));
const QDateTime kOtherTaken(QDate(2024, 3, 4), QTime(6, 0));

// Taken from the page's own constant, while the texts below are spelled out, so a change of
// wording in the dialog has to be repeated there.
const QString kRetainWarning = QString::fromLatin1(CAdvOptions::kRetainOffWarning);
const QString kChangeQuestion =
    QStringLiteral("Are you sure you want to change management group of this backup data set?");
const QString kChanged = QStringLiteral("The management group of specified backup data set was changed.");
const QString kChangeFailed = QStringLiteral("Failed to change the specified backup management group. Check the "
                                             "Kovarin backup report and the Application event log for details.");
const QString kNoGroup = QStringLiteral("Please select an new backup management group.");
const QString kInvalidPointer = QStringLiteral("Invalid Kovarin server pointer.");

// The group is the index into the suffix table, so it must be 0 to 3. Standard, group 0, has no
// suffix: snapshotName(0) ends in 22.00.00 and snapshotName(2) in 22.00.00__Weekly.
QString snapshotName(quint32 group)
{
    static const char* const suffixes[] = {"", "__Daily", "__Weekly", "__Monthly"};
    return QStringLiteral("exchsnap__EXCH01_03-03-2024_22.00.00") + QLatin1String(suffixes[group]);
}

// Joins each row's label with the id in its UserRole data, as in "Daily 1", so a label paired with
// the wrong id is noticed.
QStringList offeredTexts(const CChangeRetentDlg& dlg)
{
    QStringList out;
    for (int i = 0; i < dlg.NewGroupList()->count(); ++i) {
        const QListWidgetItem* item = dlg.NewGroupList()->item(i);
        out << item->text() + QLatin1Char(' ') + QString::number(item->data(Qt::UserRole).toInt());
    }
    return out;
}

} // namespace

// Tests three areas that share one fixture. The management group tests fill a simulated host
// through setUpCatalogue() and compare catalogue() with catalogueWith(); the Advanced Options and
// naming tests work on pages and views and on the client settings.
class TestBackupOptions : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;

    // SG1 and SG2 hold one backup each of the snapshot taken at kTaken, in
    // management group `group`; SG1 also holds a later Standard backup.
    void setUpCatalogue(quint32 group, const std::function<void(HostBuilder&)>& extra = {})
    {
        HostBuilder& host = m_sim->host(kServer);
        host.snapshot(QStringLiteral("SG1"), QStringLiteral("E:\\Drevlin\\SG1"), kTaken, group)
            .snapshot(QStringLiteral("SG2"), QStringLiteral("F:\\Drevlin\\SG2"), kTaken, group)
            .snapshot(QStringLiteral("SG1"), QStringLiteral("E:\\Drevlin\\SG1"), kOtherTaken, 0);
        // Runs before the connection is made, so that a cluster or a fault set up by a test is
        // already part of the host.
        if (extra)
            extra(host);
        // A failed QVERIFY2 marks the test as failed but returns only from this helper; the caller
        // carries on.
        QVERIFY2(m_sim->connect(kServer), qPrintable(m_sim->error()));
    }

    // The record as the server hands it out for the SG1 backup.
    static KVR_SNAPSHOT_BACKUP_INFO record(quint32 group)
    {
        // Describes the SG1 backup: its snapshot name in reservedStr00, its own LUN in lunText,
        // and SG2 as the one entry in sharing. SG1 is not in that list itself, which is why the
        // dialog shows two rows for one entry. The log disk is filled in for SG2 alone.
        KVR_SNAPSHOT_BACKUP_INFO info;
        info.reservedStr00 = snapshotName(group);
        info.lunText = QStringLiteral("FILER01:/vol/vol1/lun1");
        KVR_SHARING_BACKUP sg2;
        sg2.groupName = QStringLiteral("SG2");
        sg2.lun = QStringLiteral("FILER01:/vol/vol2/lun2");
        sg2.drevlinPath = QStringLiteral("F:\\Drevlin\\SG2\\Drevlin__03-03-2024_22.00.00.xml");
        sg2.logDisk = QStringLiteral("F:");
        info.sharing.push_back(sg2);
        return info;
    }

    // The fields must be set before InitDialog(), which fills the controls. Snapshot name and
    // record have to be made with the same group to describe the same backup.
    void openDialog(CChangeRetentDlg& dlg, quint32 group)
    {
        dlg.m_strGroupName = QStringLiteral("SG1");
        dlg.m_strSnapshotName = snapshotName(group);
        dlg.m_strDrevlinPath = QStringLiteral("E:\\Drevlin\\SG1\\Drevlin__03-03-2024_22.00.00.xml");
        dlg.m_strServer = kServer;
        dlg.InitDialog();
    }

    // Each catalogue backup as "group name managementGroup".
    QStringList catalogue() const
    {
        // Asks the lab itself instead of the dialog or the connection, so it shows what a change
        // really left in the catalogue.
        QStringList out;
        const std::optional<LabHost> host = m_sim->lab().host(kServer);
        for (const LabCatalogueGroup& g : host->catalogue)
            for (const LabBackup& b : g.backups)
                out << g.name + QLatin1Char(' ') + b.entry.snapshotName + QLatin1Char(' ')
                           + QString::number(b.entry.managementGroup);
        return out;
    }

    // The state expected when the shared snapshot is in the given group. SG1 comes first with both
    // its backups, then SG2. For group 1 the first and last entries end in "__Daily 1", while the
    // middle one, the later Standard backup, stays the same for every group.
    static QStringList catalogueWith(quint32 group)
    {
        return {QStringLiteral("SG1 %1 %2").arg(snapshotName(group)).arg(group),
                QStringLiteral("SG1 exchsnap__EXCH01_03-04-2024_06.00.00 0"),
                QStringLiteral("SG2 %1 %2").arg(snapshotName(group)).arg(group)};
    }

private Q_SLOTS:
    // Runs before each data row, so a catalogue or setting changed by one row cannot reach the
    // next.
    void init()
    {
        m_sim = std::make_unique<SimConnection>();
        QVERIFY(m_sim->registry().isValid());
    }
    // Frees the old simulation before init() builds another. Assigning over it would construct the
    // new one while the old one still existed.
    void cleanup() { m_sim.reset(); }

    void currentGroupAndOffers_data();
    void currentGroupAndOffers();
    void sharingRowsAndExchange55();
    void changeMovesTheSharingBackups_data();
    void changeMovesTheSharingBackups();
    void changeRefusals_data();
    void changeRefusals();
    void serverRefusesAMisreadBackup_data();
    void serverRefusesAMisreadBackup();

    void advancedOptionsInit_data();
    void advancedOptionsInit();
    void retainWarningOncePerView_data();
    void retainWarningOncePerView();
    void skippedTruncatedLogsForceVerification();

    void namingPage_data();
    void namingPage();
    void namingPageKeepsTheSheetWhenNotStored();
};

// --- management groups ----------------------------------------------------

void TestBackupOptions::currentGroupAndOffers_data()
{
    QTest::addColumn<QString>("snapshot");
    QTest::addColumn<int>("group");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("offered");
    // The position in this list equals the group id, and without(i) relies on that to leave out
    // the current group.
    const QStringList all{"Standard 0", "Daily 1", "Weekly 2", "Monthly 3"};
    auto without = [&](int i) { QStringList l = all; l.removeAt(i); return l; };
    QTest::newRow("no suffix") << "exchsnap__EXCH01_03-04-2024_06.00.00" << 0 << "Standard" << without(0);
    QTest::newRow("daily") << "exchsnap__EXCH01_03-03-2024_22.00.00__Daily" << 1 << "Daily" << without(1);
    QTest::newRow("weekly") << "exchsnap__EXCH01_03-01-2024_23.00.00__Weekly" << 2 << "Weekly" << without(2);
    QTest::newRow("monthly") << "exchsnap__EXCH01_02-04-2024_23.00.00__Monthly" << 3 << "Monthly" << without(3);
    QTest::newRow("monthly in another case") << "EXCHSNAP__EXCH01_02-04-2024_23.00.00__MONTHLY" << 3 << "Monthly"
                                             << without(3);
    // A suffix counts only at the very end of the name; in the middle it is just part of the name,
    // and the backup is Standard.
    QTest::newRow("a suffix not at the end") << "exchsnap__EXCH01__Daily_copy" << 0 << "Standard" << without(0);
    QTest::newRow("the generic name") << "exchsnap__EXCH01__recent" << 0 << "Standard" << without(0);
}

// The connection has no server and the record is null, so the dialog has only the snapshot name to
// derive the current group from. The new group list must leave that group out, since moving there
// would change nothing.
void TestBackupOptions::currentGroupAndOffers()
{
    QFETCH(QString, snapshot);
    QFETCH(int, group);
    QFETCH(QString, current);
    QFETCH(QStringList, offered);
    CServerConnection conn;
    CChangeRetentDlg dlg(&conn, nullptr);
    dlg.m_strSnapshotName = snapshot;
    dlg.InitDialog();
    QCOMPARE(dlg.CurrentGroup(), group);
    QCOMPARE(dlg.CurrentGroupEdit()->text(), current);
    QCOMPARE(offeredTexts(dlg), offered);
    QCOMPARE(dlg.SnapshotNameEdit()->text(), snapshot);
    QVERIFY(dlg.CurrentGroupEdit()->isReadOnly() && dlg.SnapshotNameEdit()->isReadOnly());
}

void TestBackupOptions::sharingRowsAndExchange55()
{
    // The same record is shown in both modes: only the column heading and the label change, not
    // the cells.
    for (bool exchange55 : {false, true}) {
        CServerConnection conn;
        EditState(conn, [&](CConnectionState& st) { st.m_bExchange55 = exchange55; });
        // The dialog receives a pointer to this record, so it is declared first and outlives the
        // dialog.
        const KVR_SNAPSHOT_BACKUP_INFO info = record(1);
        CChangeRetentDlg dlg(&conn, &info);
        openDialog(dlg, 1);
        QTreeWidget* list = dlg.SharingList();
        QCOMPARE(list->headerItem()->text(0), exchange55 ? QStringLiteral("Database") : QStringLiteral("Storage Group"));
        QCOMPARE(dlg.GroupNameLabel()->text(), exchange55 ? QStringLiteral("Name:") : QStringLiteral("Storage Group:"));
        QCOMPARE(list->topLevelItemCount(), 2);
        // Joins the four columns of a row, so that one comparison covers them all and a failure
        // shows the cell that differs.
        auto row = [&](int i) {
            QStringList cells;
            for (int c = 0; c < 4; ++c)
                cells << list->topLevelItem(i)->text(c);
            return cells;
        };
        // The first row is the backup the dialog was opened for: its name and path come from the
        // dialog's fields, its LUN from the record, and its log disk stays empty. The second row
        // is the sharing entry.
        QCOMPARE(row(0), QStringList({"SG1", "FILER01:/vol/vol1/lun1",
                                      "E:\\Drevlin\\SG1\\Drevlin__03-03-2024_22.00.00.xml", ""}));
        QCOMPARE(row(1), QStringList({"SG2", "FILER01:/vol/vol2/lun2",
                                      "F:\\Drevlin\\SG2\\Drevlin__03-03-2024_22.00.00.xml", "F:"}));
        QCOMPARE(dlg.GroupNameEdit()->text(), QStringLiteral("SG1"));
    }
}

// The rows cover adding a suffix (0 to 1), removing one (1 or 3 to 0) and replacing one with
// another (2 to 3, 3 to 2).
void TestBackupOptions::changeMovesTheSharingBackups_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("standard to daily") << 0 << 1;
    QTest::newRow("daily to standard") << 1 << 0;
    QTest::newRow("weekly to monthly") << 2 << 3;
    QTest::newRow("monthly back to standard") << 3 << 0;
    QTest::newRow("monthly to weekly") << 3 << 2;
}

// Goes through a successful change from the choice in the list to the catalogue: the question is
// answered with Yes, the server renames and moves the backups, and the dialog closes and asks for
// a refresh.
void TestBackupOptions::changeMovesTheSharingBackups()
{
    QFETCH(int, from);
    QFETCH(int, to);
    setUpCatalogue(quint32(from));
    const KVR_SNAPSHOT_BACKUP_INFO info = record(quint32(from));
    CChangeRetentDlg dlg(m_sim->connection(), &info);
    openDialog(dlg, quint32(from));
    // The current group is missing from the list, so a row number is not a group id. From Weekly
    // the list offers 0, 1 and 3, and Monthly, group 3, is found in row 2.
    const QList<int> offered = CChangeRetentDlg::OfferedGroups(from);
    dlg.NewGroupList()->setCurrentRow(int(offered.indexOf(to)));
    // The spy has to be connected before accept(), which is where the signal is sent.
    QSignalSpy refreshes(m_sim->connection(), &CServerConnection::refreshRequested);

    MsgResponder boxes;
    boxes.expect(kChangeQuestion, IDYES).expect(kChanged);
    dlg.accept();

    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The dialog has two results: the usual QDialog code, which tells that it was closed by
    // acceptance, and an HRESULT for the change itself.
    QCOMPARE(dlg.result(), int(QDialog::Accepted));
    QCOMPARE(dlg.Result(), S_OK);
    // Both backups of the snapshot move and are named for their new group;
    // the other backup stays.
    QStringList expected = catalogueWith(quint32(to));
    QCOMPARE(catalogue(), expected);
    // One refresh for the whole change, although two catalogue entries moved. Its first argument
    // names the tab to reload.
    QCOMPARE(refreshes.count(), 1);
    QCOMPARE(refreshes.at(0).at(0).toInt(), Tab::Restore);
}

void TestBackupOptions::changeRefusals_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("boxes"); // texts; a text ending in "..." is a prefix
    // Staying open and being rejected are different outcomes here: the first lets the user choose
    // again, the second closes the dialog after a failure.
    QTest::addColumn<int>("result");        // -1: the dialog stays open
    // True only where the change reached the server: a refresh is asked for even though the server
    // refused, but not when the dialog stopped earlier.
    QTest::addColumn<bool>("refreshed");

    QTest::newRow("nothing selected") << "no selection" << QStringList{kNoGroup} << -1 << false;
    QTest::newRow("the user says No") << "" << QStringList{kChangeQuestion} << -1 << false;
    QTest::newRow("the cluster check refuses")
        << "cluster moved"
        << QStringList{kChangeQuestion,
                       QStringLiteral("Kovarin has detected that Exchange virtual server EXCH01 group was moved..."),
                       QStringLiteral("You should re-launch Kovarin in order to run Kovarin operation correctly."),
                       kInvalidPointer}
        << int(QDialog::Rejected) << false;
    // The last box joins the fixed text, the code and the server's description. The code is E_FAIL
    // and the description "snapshot busy", both from the fault the test sets on the host.
    QTest::newRow("the server refuses")
        << "server fails"
        << QStringList{kChangeQuestion, kChangeFailed + "\n\nError Code: 0x80004005\n\nsnapshot busy"}
        << int(QDialog::Rejected) << true;
}

void TestBackupOptions::changeRefusals()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, boxes);
    QFETCH(int, result);
    QFETCH(bool, refreshed);
    setUpCatalogue(1, [&](HostBuilder& host) {
        if (kind == QLatin1String("cluster moved"))
            host.cluster(QStringLiteral("NODEA"), QStringLiteral("NODEB"));
        if (kind == QLatin1String("server fails"))
            host.fault(QStringLiteral("ChangeManagementGroup"), E_FAIL, QStringLiteral("snapshot busy"));
    });
    // Edited after connecting, so that the connection remembers NODEA as the owner when accept()
    // makes its cluster check. The row expects that check to find the group moved.
    if (kind == QLatin1String("cluster moved"))
        EditState(*m_sim->connection(), [](CConnectionState& st) {
            st.m_bCluster = true;
            st.m_strClusterOwnerNode = QStringLiteral("NODEA");
        });
    const KVR_SNAPSHOT_BACKUP_INFO info = record(1);
    CChangeRetentDlg dlg(m_sim->connection(), &info);
    openDialog(dlg, 1);
    // Without a selection accept() has to stop at its first box, before it asks the question.
    if (kind != QLatin1String("no selection"))
        dlg.NewGroupList()->setCurrentRow(0);
    QSignalSpy refreshes(m_sim->connection(), &CServerConnection::refreshRequested);

    MsgResponder responder;
    for (const QString& text : boxes) {
        // Sorts out the boxes that need Yes or No. The change question gets No in the row with an
        // empty kind and Yes in the others, the question about the moved cluster group gets No,
        // and plain messages get OK.
        const bool question = text == kChangeQuestion || text.contains(QLatin1String("want to reconnect"))
                              || text.endsWith(QLatin1String("group was moved..."));
        const int answer = text == kChangeQuestion ? (kind.isEmpty() ? IDNO : IDYES) : question ? IDNO : IDOK;
        // The three dots are only a mark in the test data: they are cut off and the rest is
        // matched as a prefix.
        if (text.endsWith(QLatin1String("...")))
            responder.expectPrefix(text.chopped(3), answer);
        else
            responder.expect(text, answer);
    }
    dlg.accept();

    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // QDialog::Rejected is 0 too, so this code cannot tell an open dialog from a rejected one. The
    // open rows therefore also check that Result() is still S_FALSE.
    QCOMPARE(dlg.result(), result < 0 ? 0 : result);
    if (result < 0)
        QCOMPARE(dlg.Result(), S_FALSE);
    // Whatever the reason for the refusal, both backups of the snapshot must still be in group 1
    // under their old names.
    QCOMPARE(catalogue(), catalogueWith(1));
    QCOMPARE(refreshes.count(), refreshed ? 1 : 0);
}

// What the server itself checks, whoever calls it.
void TestBackupOptions::serverRefusesAMisreadBackup_data()
{
    QTest::addColumn<QString>("snapshot"); // what the record names
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("target");
    QTest::addColumn<QString>("server");
    // The code and the description in one string. The rows with unusable group numbers expect
    // 0x80070057, those where no backup matches the record 0x80004005.
    QTest::addColumn<QString>("answer");
    const QString monthly = snapshotName(3);
    // A Monthly backup taken for a Standard one would be renamed wrongly.
    QTest::newRow("Monthly sent as Standard")
        << monthly << 0 << 1 << kServer
        << QStringLiteral("0x80070057 The backup %1 is in management group 3, not in management group 0.").arg(monthly);
    // The target must differ from the current group; the next row shows that it must also be an
    // existing one, so 4 is refused.
    QTest::newRow("no move") << monthly << 3 << 3 << kServer
                             << "0x80070057 Management group 3 cannot replace management group 3.";
    QTest::newRow("no such group") << monthly << 3 << 4 << kServer
                                   << "0x80070057 Management group 4 cannot replace management group 3.";
    QTest::newRow("an unknown backup")
        << "exchsnap__EXCH01_01-01-2020_00.00.00" << 3 << 0 << kServer
        << "0x80004005 No backup of Exchange server EXCH01 known to computer EXCH01 is the one the record names.";
    // The snapshot name is right here and only the server name is wrong, so a match on the
    // snapshot alone is not enough.
    QTest::newRow("another server's name") << monthly << 3 << 0 << "EXCH02"
                                           << "0x80004005 No backup of Exchange server EXCH02 known to computer "
                                              "EXCH01 is the one the record names.";
}

// Calls the server directly, past the dialog, which would derive the current group from the name
// and would not offer such targets. The catalogue holds the snapshot in group 3.
void TestBackupOptions::serverRefusesAMisreadBackup()
{
    QFETCH(QString, snapshot);
    QFETCH(int, current);
    QFETCH(int, target);
    QFETCH(QString, server);
    QFETCH(QString, answer);
    setUpCatalogue(3);
    KVR_SNAPSHOT_BACKUP_INFO info;
    info.reservedStr00 = snapshot;
    const HRESULT hr = m_sim->connection()->Server()->ChangeManagementGroup(&info, target, current, server);
    QString description;
    // Read straight after the call, because the description belongs to the latest error and
    // another call could replace it.
    GetErrorInfo(&description);
    QCOMPARE(HexCode(hr) + QLatin1Char(' ') + description, answer);
    // A refused call must not have renamed or moved even one of the backups.
    QCOMPARE(catalogue(), catalogueWith(3));
}

// --- Advanced Options -----------------------------------------------------

void TestBackupOptions::advancedOptionsInit_data()
{
    QTest::addColumn<bool>("vss");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("backupLogs"); // the view's choice going in
    QTest::addColumn<bool>("logsChecked");
    QTest::addColumn<bool>("logsEnabled");
    QTest::newRow("VSS, deleting, logs left out") << true << true << false << false << true;
    QTest::newRow("VSS, not deleting") << true << false << true << true << true;
    // Only a VSS-based Exchange can leave the truncated logs out.
    QTest::newRow("not VSS, logs left out before") << false << true << false << true << false;
    QTest::newRow("not VSS, not deleting") << false << false << true << true << false;
}

// Opens the page with values chosen beforehand, reads the check boxes and presses OK, to see both
// how the page shows the view's choice and what it hands back.
void TestBackupOptions::advancedOptionsInit()
{
    QFETCH(bool, vss);
    QFETCH(bool, deleting);
    QFETCH(bool, backupLogs);
    QFETCH(bool, logsChecked);
    QFETCH(bool, logsEnabled);
    CPropertySheet sheet(QStringLiteral("Advanced Options"));
    CAdvOptions page(vss);
    // Set before the sheet opens, because the page puts these members into its check boxes when it
    // is shown.
    page.m_bBackupTruncatedLogs = backupLogs;
    page.m_bDeleting = deleting;
    page.m_bRetainUpToMinute = deleting;
    sheet.AddPage(&page);
    sheet.open();
    QCOMPARE(page.TruncatedLogsCheck()->isChecked(), logsChecked);
    QCOMPARE(page.TruncatedLogsCheck()->isEnabled(), logsEnabled);
    // Retaining makes sense only together with deleting, so without deletion the box is disabled
    // as well as unchecked.
    QCOMPARE(page.RetainCheck()->isEnabled(), deleting);
    QCOMPARE(page.RetainCheck()->isChecked(), deleting);
    sheet.PressButton(PSBTN_OK);
    // OK writes the box back, not the value passed in. In the row "not VSS, logs left out before"
    // the page starts with false, shows a ticked and disabled box and returns true.
    QCOMPARE(page.m_bBackupTruncatedLogs, logsChecked);
}

void TestBackupOptions::retainWarningOncePerView_data()
{
    QTest::addColumn<int>("firstAnswer");
    QTest::addColumn<bool>("askedAgain");
    QTest::addColumn<bool>("retainAfterFirst");
    QTest::newRow("Yes: not asked again in this view") << int(IDYES) << false << false;
    // The flag stays until the user agrees, so the next clearing warns again.
    QTest::newRow("No: asked again") << int(IDNO) << true << true;
}

// Clears the retain box twice in one view. The warning flag sits in the view and not in the page,
// so the answer given the first time decides whether the second time asks again.
void TestBackupOptions::retainWarningOncePerView()
{
    QFETCH(int, firstAnswer);
    QFETCH(bool, askedAgain);
    QFETCH(bool, retainAfterFirst);
    CMainFrame frame;
    CKovarinView* view = frame.BackupView();
    QVERIFY(view);
    // The defaults of a new view, on which the rest depends: deletion on, so the retain box is
    // enabled; retain on, so it can be cleared; and the warning still due.
    QVERIFY(view->m_bDeleteBackups && view->m_bRetainUpToMinute && view->m_bWarnRetainOff);

    MsgResponder boxes;
    ModalDriver driver;
    // Kept outside the lambda because the page's check box is read while the sheet is open, and
    // checked only after it has closed.
    bool checkedAfter = false;
    auto clearRetainAndOk = [&](QWidget* w) {
        auto* page = w->findChild<CAdvOptions*>();
        QVERIFY(page);
        QVERIFY(page->RetainCheck()->isEnabled() && page->RetainCheck()->isChecked());
        // The click raises the warning, so the answer has already taken effect on the next line:
        // No leaves the box ticked, Yes leaves it cleared.
        page->RetainCheck()->click();
        checkedAfter = page->RetainCheck()->isChecked();
        ModalDriver::click(w, QStringLiteral("OK"));
    };
    boxes.expect(kRetainWarning, firstAnswer);
    // Has to be queued before OnAdvancedOptions(), which does not return until the sheet is
    // closed.
    driver.onNext(clearRetainAndOk);
    view->OnAdvancedOptions();
    QVERIFY(driver.finished());
    QCOMPARE(checkedAfter, retainAfterFirst);
    QCOMPARE(view->m_bRetainUpToMinute, retainAfterFirst);
    QCOMPARE(view->m_bWarnRetainOff, askedAgain);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    // The lambda requires a ticked box at the start of each pass. After No it is still ticked,
    // after Yes it has to be set again.
    if (!retainAfterFirst)
        view->m_bRetainUpToMinute = true; // ticked again, as the deletion box does
    // After No the second pass gets its own warning, now answered with Yes. After a first Yes
    // nothing is queued, so the second clearing has to pass without a box.
    if (askedAgain)
        boxes.expect(kRetainWarning, IDYES);
    driver.onNext(clearRetainAndOk);
    view->OnAdvancedOptions();
    QVERIFY(driver.finished());
    QVERIFY(!checkedAfter);
    QVERIFY(!view->m_bRetainUpToMinute);
    QVERIFY(!view->m_bWarnRetainOff);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestBackupOptions::skippedTruncatedLogsForceVerification()
{
    CMainFrame frame;
    // Without VSS mode the truncated logs box is disabled and could not be cleared below.
    EditState(frame.Connection(), [](CConnectionState& st) { st.m_bVssMode = true; });
    CKovarinView* view = frame.BackupView();
    auto* verify = qobject_cast<QCheckBox*>(view->Control(KovarinViewId::VerifyAfterBackup));
    QVERIFY(verify);
    // Starts with verification off, in the control and through UpdateData in the member, so that
    // finding it on later shows that it was forced.
    verify->setChecked(false);
    view->UpdateData(TRUE_);

    ModalDriver driver;
    driver.onNext([](QWidget* w) {
        auto* page = w->findChild<CAdvOptions*>();
        QVERIFY(page && page->TruncatedLogsCheck()->isEnabled());
        page->TruncatedLogsCheck()->click();
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    view->OnAdvancedOptions();
    QVERIFY(driver.finished());
    // The view stores the opposite of the check box: clearing "back up the truncated logs" sets
    // the skip flag. Verification is then switched on and its box locked, so the user cannot turn
    // it off while logs are skipped.
    QVERIFY(view->m_bSkipTruncatedLogs);
    QVERIFY(view->m_bVerifyAfterBackup);
    QVERIFY(verify->isChecked());
    QVERIFY(!verify->isEnabled());

    // Cancel leaves the view's choice as it was.
    driver.onNext([](QWidget* w) {
        w->findChild<CAdvOptions*>()->TruncatedLogsCheck()->click();
        ModalDriver::click(w, QStringLiteral("Cancel"));
    });
    view->OnAdvancedOptions();
    QVERIFY(driver.finished());
    // The click in the second sheet changed the box, so the flag would be false by now if Cancel
    // had written the page back.
    QVERIFY(view->m_bSkipTruncatedLogs);
}

// --- naming ---------------------------------------------------------------

void TestBackupOptions::namingPage_data()
{
    QTest::addColumn<int>("stored"); // -1: no UseRecent
    QTest::addColumn<bool>("genericShown");
    QTest::addColumn<QString>("click"); // "unique", "generic" or ""
    QTest::addColumn<int>("written");
    QTest::newRow("absent: generic, written on OK") << -1 << true << "" << 1;
    QTest::newRow("unique") << 0 << false << "" << 0;
    QTest::newRow("generic") << 1 << true << "" << 1;
    // Only 0 stands for unique names. A 7 is shown as generic and is replaced by 1 on OK, even
    // though the user clicked nothing.
    QTest::newRow("another value reads as generic") << 7 << true << "" << 1;
    QTest::newRow("absent, unique chosen") << -1 << true << "unique" << 0;
    QTest::newRow("unique, generic chosen") << 0 << false << "generic" << 1;
}

// Stores a starting value, opens the sheet through its menu command and checks the value found in
// the client settings after OK.
void TestBackupOptions::namingPage()
{
    QFETCH(int, stored);
    QFETCH(bool, genericShown);
    QFETCH(QString, click);
    QFETCH(int, written);
    if (stored >= 0) {
        DWORD v = DWORD(stored);
        // The second argument gives the direction: TRUE_ writes the value, 0 reads it into the
        // variable, as at the end of the test. In the rows with -1 nothing is written, so the
        // value is absent.
        QVERIFY(GetSetClientDword(&v, TRUE_, QStringLiteral("UseRecent")));
    }
    CMainFrame frame;
    QAction* command = frame.Router()->find(Cmd::BackupSetting);
    QVERIFY(command);
    frame.Router()->updateAll();
    QVERIFY(command->isEnabled());

    ModalDriver driver;
    driver.onNext([&](QWidget* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Backup Setting"));
        auto* page = w->findChild<CBackOptionPage*>();
        QVERIFY(page);
        QCOMPARE(page->GenericRadio()->isChecked(), genericShown);
        QCOMPARE(page->UniqueRadio()->isChecked(), !genericShown);
        if (click == QLatin1String("unique"))
            page->UniqueRadio()->click();
        else if (click == QLatin1String("generic"))
            page->GenericRadio()->click();
        // Merely opening the page must not mark it as modified; OK is still expected to store the
        // choice, as the rows without a click show.
        QCOMPARE(bool(page->IsModified()), !click.isEmpty());
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    command->trigger();
    QVERIFY(driver.finished());
    // 99 is not expected in any row, so a read that left the variable alone would be noticed.
    DWORD now = 99;
    QVERIFY(GetSetClientDword(&now, 0, QStringLiteral("UseRecent")));
    QCOMPARE(int(now), written);
}

// Makes the write on OK fail and checks that the sheet stays open and the stored value is kept.
void TestBackupOptions::namingPageKeepsTheSheetWhenNotStored()
{
    DWORD unique = 0;
    QVERIFY(GetSetClientDword(&unique, TRUE_, QStringLiteral("UseRecent")));
    // Done after the 0 is stored, which still needs write access. Reading stays allowed, so the
    // value can be checked at the end.
    QVERIFY(QFile::setPermissions(RegistryHiveFile(HKEY_LOCAL_MACHINE), QFile::ReadOwner));

    CPropertySheet sheet(QStringLiteral("Backup Setting"));
    CBackOptionPage page;
    sheet.AddPage(&page);
    sheet.open();
    page.GenericRadio()->click();
    MsgResponder boxes;
    // Two boxes are expected in this order: first the general registry error, then the page's own
    // message naming the setting that was not stored.
    boxes.expectPrefix(QStringLiteral("Failed to create/open the registry key."))
        .expectPrefix(QStringLiteral("The backup naming convention could not be stored in the client settings "
                                     "(UseRecent)."));
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Staying open keeps the user's choice on screen, so that OK can be tried again or the sheet
    // cancelled.
    QVERIFY(sheet.isVisible());
    DWORD now = 99;
    QVERIFY(GetSetClientDword(&now, 0, QStringLiteral("UseRecent")));
    // Still 0, the unique naming stored at the start: the failed OK has not changed it to generic.
    QCOMPARE(now, DWORD(0));
    sheet.PressButton(PSBTN_CANCEL);
}

QTEST_MAIN(TestBackupOptions)
#include "tst_backupoptions.moc"
