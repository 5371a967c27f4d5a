// The rename offer for the first version's backups.

#include "connectionedit.h"
#include "connection/serverconnection.h"
#include "interfaces/kvroldbackup.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "nullkvrserver.h"
#include "platform/win/messagebox.h"
#include "connection/upgradeq1to2dlg.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

namespace {

// Drives the dialog that lists Kovarin 1.0 backups and offers to rename them, against a fake
// server. record() builds the data, OldBackupServer hands it out and logs the calls, and the tests
// compare the rows, the buttons, the boxes and the way the dialog closes. The dialog loads its
// list while it is being constructed, so a test must set the fake's results and the expected boxes
// before creating it. init() builds a fresh connection and a fresh fake for each data row.
const QString kUnspecified = QStringLiteral("\n\nError Code: 0x80004005\n\nUnspecified error\r\n");
const QString kQuestion = QStringLiteral("Are you sure that those backups belong to Exchange server EXCH01?");
const QString kRenamed =
    QStringLiteral("All Kovarin 1.0 backups have been renamed to 1.1 or later compatiable backup names.");
// Built from kUnspecified, which must stay defined above it: constants in one source file are
// initialized in the order they are written.
const QString kRenameFailed =
    QStringLiteral("Failed to rename all Kovarin 1.0 backups to 1.1 or later compatiable backups.") + kUnspecified;
const QString kLoadFailed = QStringLiteral("Failed to get information about Kovarin 1.0 backups.") + kUnspecified;
const QString kNoServer = QStringLiteral("Kovarin server is not initialized!");
const QString kRestart = QStringLiteral("You can restart Kovarin to complete the snapshot name upgrade process.");

// Names are made from the group name and a count from 1, separately for each kind: group("SG1", 4,
// 5, 1, 2, 0) gives SG1-DB-1, SG1-LOG-1 and SG1-LOG-2. A count of 0 leaves that list empty.
KVR_OLD_BACKUP_SG group(const QString& name, quint32 db, quint32 log, int dbs, int logs, int restoreLogs)
{
    KVR_OLD_BACKUP_SG g;
    g.name = name;
    g.dbDrive = db;
    g.logDrive = log;
    for (int i = 1; i <= dbs; ++i)
        g.dbSnapshots << QStringLiteral("%1-DB-%2").arg(name).arg(i);
    for (int i = 1; i <= logs; ++i)
        g.logSnapshots << QStringLiteral("%1-LOG-%2").arg(name).arg(i);
    for (int i = 1; i <= restoreLogs; ++i)
        g.restoreLogSnapshots << QStringLiteral("%1-RLOG-%2").arg(name).arg(i);
    return g;
}

// "example": two groups of one DB and two Log snapshots, one Drevlin
// snapshot; "restore kinds": the restore snapshots; "empty": nothing found.
KVR_OLD_BACKUP_INFO record(const QString& kind)
{
    KVR_OLD_BACKUP_INFO r;
    r.serverName = QStringLiteral("EXCH01");
    // Drives are numbers counted from A as 0, so 3 is shown as D:, and the groups' 4 and 5 as E:
    // and F:.
    r.drevlinDrive = 3;
    if (kind == QLatin1String("example")) {
        r.groups.push_back(group(QStringLiteral("SG1"), 4, 5, 1, 2, 0));
        r.groups.push_back(group(QStringLiteral("SG2"), 6, 7, 1, 2, 0));
        r.drevlinSnapshots << QStringLiteral("DRV-1");
    } else if (kind == QLatin1String("restore kinds")) {
        r.groups.push_back(group(QStringLiteral("SG1"), 4, 5, 0, 1, 2));
        r.drevlinSnapshots << QStringLiteral("DRV-1") << QStringLiteral("DRV-2");
        r.restoreDrevlinSnapshots << QStringLiteral("RDRV-1");
    }
    return r;
}

// Answers from its fields, which a test sets before creating the dialog. Each GetOldBackupInfo
// call allocates a new record and its ownership passes to the caller; the fake does not delete it.
class OldBackupServer : public NullKvrServer {
public:
    HRESULT getResult = S_OK;
    HRESULT renameResult = S_OK;
    QString kind = QStringLiteral("example");
    // Calls in order, with their arguments in the text, so one comparison covers the server name,
    // the reserved value and the number of calls.
    QStringList calls;
    KVR_OLD_BACKUP_INFO* handedOut = nullptr;
    KVR_OLD_BACKUP_INFO* renamed = nullptr;

    HRESULT GetOldBackupInfo(const QString& server, KVR_OLD_BACKUP_INFO** info, LONG reserved) override
    {
        calls << QStringLiteral("get %1 %2").arg(server).arg(reserved);
        // A failing call may still have filled the record; the caller frees it.
        *info = handedOut = new KVR_OLD_BACKUP_INFO(record(kind));
        return getResult;
    }
    HRESULT RenameOldBackups(const QString& server, KVR_OLD_BACKUP_INFO* info) override
    {
        calls << QStringLiteral("rename %1").arg(server);
        renamed = info;
        return renameResult;
    }
};

// Flattens each top-level item to its four column texts joined by '|', for example "SG1-DB-1|E:
// <DB>|SG1|1", so that a whole list compares as one QStringList.
QStringList rows(const QTreeWidget* list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        out << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(QLatin1Char('|'));
    }
    return out;
}

} // namespace

class TestUpgradeQ1To2Dlg : public QObject {
    Q_OBJECT

    QTemporaryDir m_registry;
    std::unique_ptr<CServerConnection> m_conn;
    // A reference of the test's own, typed as the fake: load() and upgrade() take the server away
    // from the connection and still use the fake's fields.
    ComPtr<OldBackupServer> m_server;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_registry.isValid());
        qputenv("KOVARIN_REGISTRY_DIR", m_registry.path().toLocal8Bit());
    }
    void init()
    {
        m_conn = std::make_unique<CServerConnection>();
        EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerName = QStringLiteral("EXCH01"); });
        m_server = ComPtr<OldBackupServer>::attach(new OldBackupServer);
        EditState(*m_conn, [&](CConnectionState& st) { st.m_pServer = ComPtr<IKvrServer>::share(m_server.get()); });
        // The boxes expect the system's "Unspecified error", which a description left over from
        // earlier would displace.
        ClearErrorInfo();
    }
    void cleanup()
    {
        m_conn.reset();
        m_server.reset();
    }

    void list_data();
    void list();
    void columnsShareTheListWidth_data();
    void columnsShareTheListWidth();
    void load_data();
    void load();
    void upgrade_data();
    void upgrade();
    void offer_data();
    void offer();
};

void TestUpgradeQ1To2Dlg::list_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("expected");

    // In each group the DB snapshots come first, then the logs, and the Drevlin snapshot closes
    // the list under the group name ALL. SG1-LOG-2 is on drive 5, hence F:, and is the second log
    // of SG1, hence 2.
    QTest::newRow("example") << "example"
                             << QStringList{"SG1-DB-1|E: <DB>|SG1|1",   "SG1-LOG-1|F: <Log>|SG1|1",
                                            "SG1-LOG-2|F: <Log>|SG1|2", "SG2-DB-1|G: <DB>|SG2|1",
                                            "SG2-LOG-1|H: <Log>|SG2|1", "SG2-LOG-2|H: <Log>|SG2|2",
                                            "DRV-1|D: <Drevlin>|ALL|1"};
    // Restore logs sit on the log drive; each kind counts from 1.
    QTest::newRow("restore kinds") << "restore kinds"
                                   << QStringList{"SG1-LOG-1|F: <Log>|SG1|1", "SG1-RLOG-1|F: <Restore Log>|SG1|1",
                                                  "SG1-RLOG-2|F: <Restore Log>|SG1|2", "DRV-1|D: <Drevlin>|ALL|1",
                                                  "DRV-2|D: <Drevlin>|ALL|2", "RDRV-1|D: <Restore Drevlin>|ALL|1"};
    QTest::newRow("nothing found") << "empty" << QStringList();
}

void TestUpgradeQ1To2Dlg::list()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, expected);
    m_server->kind = kind;
    MsgResponder responder;
    CUpgradeQ1To2Dlg dlg(m_conn.get(), QStringLiteral("EXCH01"));
    QCOMPARE(rows(dlg.List()), expected);
    QVERIFY(dlg.UpgradeButton()->isEnabled()); // an empty list may still be upgraded
    // Filling again (after a reload) replaces the rows.
    dlg.FillList();
    QCOMPARE(rows(dlg.List()), expected);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestUpgradeQ1To2Dlg::columnsShareTheListWidth_data()
{
    QTest::addColumn<int>("dialogWidth"); // 0: as laid out
    QTest::newRow("as laid out") << 0;
    QTest::newRow("opened wider") << 1100;
}

void TestUpgradeQ1To2Dlg::columnsShareTheListWidth()
{
    QFETCH(int, dialogWidth);
    MsgResponder responder;
    CUpgradeQ1To2Dlg dlg(m_conn.get(), QStringLiteral("EXCH01"));
    if (dialogWidth > 0)
        dlg.resize(dialogWidth, 420);
    // The columns are measured after show(), when the layout has given the viewport its size.
    dlg.show();
    QTreeWidget* list = dlg.List();
    const int width = list->viewport()->width();
    // With 540 the widths are 270, 60, 135 and 30, together 495, so the four columns fit without
    // scrolling. Below 360 the two fixed columns would no longer fit beside the half and the
    // quarter.
    QVERIFY(width >= 540);
    QCOMPARE(list->columnWidth(0), width / 2);
    QCOMPARE(list->columnWidth(1), 60);
    QCOMPARE(list->columnWidth(2), width / 4);
    QCOMPARE(list->columnWidth(3), 30);
    dlg.reject();
}

void TestUpgradeQ1To2Dlg::load_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<quint32>("getResult");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("upgrade"); // the Upgrade button's state

    QTest::newRow("loaded") << true << 0u << "" << true;
    // The fake fills the record even when it fails; the dialog must still end up with no record,
    // no rows and a disabled button.
    QTest::newRow("load fails") << true << 0x80004005u << kLoadFailed << false;
    QTest::newRow("no server") << false << 0u << kNoServer << false;
}

void TestUpgradeQ1To2Dlg::load()
{
    QFETCH(bool, server);
    QFETCH(quint32, getResult);
    QFETCH(QString, box);
    QFETCH(bool, upgrade);
    if (!server)
        EditState(*m_conn, [](CConnectionState& st) { st.m_pServer.reset(); });
    m_server->getResult = HRESULT(getResult);
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box);

    CUpgradeQ1To2Dlg dlg(m_conn.get(), QStringLiteral("EXCH01"));
    QCOMPARE(dlg.UpgradeButton()->isEnabled(), upgrade);
    QCOMPARE(dlg.m_pOldBackupInfo != nullptr, upgrade);
    // The 1 is the reserved argument that the dialog passes. Without a server on the connection
    // the call must not happen.
    QCOMPARE(m_server->calls, server ? QStringList{"get EXCH01 1"} : QStringList());
    // Two groups of one DB and two logs, and one Drevlin snapshot: 2 * 3 + 1 = 7 rows.
    QCOMPARE(dlg.List()->topLevelItemCount(), upgrade ? 7 : 0);
    // The list belongs to this server: its name cannot be changed.
    auto* edit = dlg.findChild<QLineEdit*>();
    QVERIFY(edit);
    QCOMPARE(edit->text(), QStringLiteral("EXCH01"));
    QVERIFY(edit->isReadOnly());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestUpgradeQ1To2Dlg::upgrade_data()
{
    QTest::addColumn<quint32>("getResult");
    QTest::addColumn<bool>("server");
    QTest::addColumn<int>("answer");
    QTest::addColumn<quint32>("renameResult");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("closes");

    QTest::newRow("renamed") << 0u << true << IDYES << 0u << QStringList{kQuestion, kRenamed} << true;
    // A failed rename still closes the dialog as accepted; the failure is reported by its box, not
    // by the dialog's result.
    QTest::newRow("rename fails: still OK") << 0u << true << IDYES << 0x80004005u
                                            << QStringList{kQuestion, kRenameFailed} << true;
    QTest::newRow("No") << 0u << true << IDNO << 0u << QStringList{kQuestion} << false;
    // The first box comes from loading in the constructor, the second from accept(), which finds
    // no record to rename. The row without a server gets its two boxes in the same way.
    QTest::newRow("nothing loaded")
        << 0x80004005u << true << IDOK << 0u
        << QStringList{kLoadFailed, "Cannot get Kovarin 1.0 backup information."} << false;
    QTest::newRow("no server") << 0u << false << IDOK << 0u << QStringList{kNoServer, kNoServer} << false;
}

void TestUpgradeQ1To2Dlg::upgrade()
{
    QFETCH(quint32, getResult);
    QFETCH(bool, server);
    QFETCH(int, answer);
    QFETCH(quint32, renameResult);
    QFETCH(QStringList, boxes);
    QFETCH(bool, closes);
    m_server->getResult = HRESULT(getResult);
    m_server->renameResult = HRESULT(renameResult);
    if (!server)
        EditState(*m_conn, [](CConnectionState& st) { st.m_pServer.reset(); });
    MsgResponder responder;
    // The same answer goes to each box of the row. IDYES is given only in rows that reach the
    // question, and the checks below use it to tell whether a rename is due.
    for (const QString& b : boxes)
        responder.expect(b, answer);

    CUpgradeQ1To2Dlg dlg(m_conn.get(), QStringLiteral("EXCH01"));
    // open() returns at once, unlike exec(), so the test can accept the dialog itself and look at
    // it afterwards.
    dlg.open();
    // Remembered before accept(), because the comparison below needs the record as loaded,
    // whatever accept() does to the member.
    KVR_OLD_BACKUP_INFO* const loaded = dlg.m_pOldBackupInfo;
    // The button is disabled after a failed load; Enter still reaches OnOK.
    QMetaObject::invokeMethod(&dlg, "accept");

    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(dlg.isVisible(), !closes);
    QCOMPARE(dlg.result() == QDialog::Accepted, closes);
    const bool renamed = answer == IDYES;
    QCOMPARE(m_server->calls.contains(QStringLiteral("rename EXCH01")), renamed);
    if (renamed)
        QCOMPARE(m_server->renamed, loaded); // the record as it was received
    if (!loaded)
        QVERIFY(!dlg.UpgradeButton()->isEnabled());
    if (dlg.isVisible())
        dlg.reject();
}

void TestUpgradeQ1To2Dlg::offer_data()
{
    QTest::addColumn<quint32>("getResult");
    QTest::addColumn<QString>("button");
    QTest::addColumn<quint32>("renameResult");
    QTest::addColumn<QStringList>("boxes");

    QTest::newRow("renamed") << 0u << "Upgrade" << 0u << QStringList{kQuestion, kRenamed};
    // Upgrade was pressed, so the restart hint is left out even though the rename failed; the hint
    // belongs to Cancel.
    QTest::newRow("rename fails: no closing message") << 0u << "Upgrade" << 0x80004005u
                                                      << QStringList{kQuestion, kRenameFailed};
    QTest::newRow("cancelled") << 0u << "Cancel" << 0u << QStringList{kRestart};
    QTest::newRow("load fails, cancelled") << 0x80004005u << "Cancel" << 0u << QStringList{kLoadFailed, kRestart};
}

void TestUpgradeQ1To2Dlg::offer()
{
    QFETCH(quint32, getResult);
    QFETCH(QString, button);
    QFETCH(quint32, renameResult);
    QFETCH(QStringList, boxes);
    m_server->getResult = HRESULT(getResult);
    m_server->renameResult = HRESULT(renameResult);
    MsgResponder responder;
    for (const QString& b : boxes)
        responder.expect(b, IDYES);
    ModalDriver driver;
    // OfferSnapshotNameUpgrade runs its dialog modally and does not return until it is closed, so
    // the click must be queued before the call.
    driver.onNext([&](QWidget* w) { ModalDriver::click(w, button); });

    m_conn->OfferSnapshotNameUpgrade(QStringLiteral("EXCH01"));

    // Confirms that the queued click was used, so the dialog did appear.
    QVERIFY(driver.finished());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

QTEST_MAIN(TestUpgradeQ1To2Dlg)
#include "tst_upgradeq1to2dlg.moc"
