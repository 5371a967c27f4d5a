/*
 * Tests the checks a connection makes around a server: whether a cluster group has moved, which
 * server names the selection dialog offers and accepts, and when the snapshot check runs and
 * leaves its time stamp. The dialog tests share one pattern: fill the connection's list, queue a
 * callback with ModalDriver, then call exec(), during which the callback inspects or operates the
 * dialog and closes it. Message boxes are announced to MsgResponder before the call that shows
 * them. Settings go through a scratch registry that is renewed before every test row, so stamps
 * and intervals do not carry over.
 */
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "connection/serverdlg.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "nullkvrserver.h"
#include "platform/win/messagebox.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QtTest>

namespace {
// Answers the group owner query with preset values and counts the calls, so a test can tell a
// check that passed from one that was never made.
class ClusterServer : public NullKvrServer {
public:
    HRESULT answer = S_OK;
    QString current;
    int calls = 0;
    HRESULT CheckClusterGroupOwner(const QString&, const QString&, QString* node) override
    {
        ++calls;
        // A null string leaves the caller's node untouched, which stands for a server that reports
        // a move without naming the new node.
        if (!current.isNull())
            *node = current;
        return answer;
    }
};

// Only the node is left open; EXCH02 and NODEA are the names that clusterCheck() puts into the
// state.
const QString kMoved = QStringLiteral(
    "Kovarin has detected that Exchange virtual server EXCH02 group was moved from cluster node NODEA to node "
    "%1.\n\nYou should reconnect to this virtual server in order to run Kovarin operations correctly.\n\nDo you "
    "want to reconnect to virtual server EXCH02?");
} // namespace

class TestServerChecks : public QObject {
    Q_OBJECT
private slots:
    void init();
    void clusterCheck_data();
    void clusterCheck();
    void serverListOrder();
    void dialogPreselection_data();
    void dialogPreselection();
    void versionsLineUpAsColumns();
    void enterChooses_data();
    void enterChooses();
    void failedServerIsNotOffered_data();
    void failedServerIsNotOffered();
    void typedNameIsAddedOnce();
    void blankNameIsRefused();
    void snapshotAutoDeleteStamp_data();
    void snapshotAutoDeleteStamp();
    void snapshotCheckWithoutServiceLeavesNoStamp();

private:
    std::unique_ptr<ScratchRegistry> m_registry;
};

void TestServerChecks::init()
{
    // The order matters: assigning directly would construct the new registry first and destroy the
    // old one afterwards, so the old destructor would clear the setting the new object had just
    // made.
    m_registry.reset(); // the old one clears the setting as it goes
    m_registry = std::make_unique<ScratchRegistry>();
}

// Boxes and answers are parallel lists, matched by position. The answer column is a quint32 and is
// cast to HRESULT later, so its literals need the unsigned type.
void TestServerChecks::clusterCheck_data()
{
    QTest::addColumn<bool>("clustered");
    QTest::addColumn<bool>("hasServer");
    QTest::addColumn<quint32>("answer");
    QTest::addColumn<QString>("current");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("calls");

    QTest::newRow("not clustered") << false << true << 0u << QString() << QStringList{} << QList<int>{} << true << 0;
    // Without a server the check fails silently: no box and no call.
    QTest::newRow("no server") << false << false << 0u << QString() << QStringList{} << QList<int>{} << false << 0;
    QTest::newRow("clustered, in place") << true << true << 0u << QString() << QStringList{} << QList<int>{} << true
                                         << 1;
    // Declining to reconnect brings a second box with the advice to re-launch, and the operation
    // is refused.
    QTest::newRow("moved, No") << true << true << quint32(KVR_E_CLUSTER_GROUP_MOVED) << "NODEB"
                               << QStringList{kMoved.arg("NODEB"), "You should re-launch Kovarin in order to run "
                                                                   "Kovarin operation correctly."}
                               << QList<int>{IDNO, IDOK} << false << 1;
    QTest::newRow("moved, node unknown, No")
        << true << true << quint32(KVR_E_CLUSTER_GROUP_MOVED) << QString()
        << QStringList{kMoved.arg("unknown"), "You should re-launch Kovarin in order to run Kovarin operation "
                                              "correctly."}
        << QList<int>{IDNO, IDOK} << false << 1;
    const QString undetermined = QStringLiteral("Unable to determine Exchange virtual server group status before "
                                                "Kovarin operation.\n\nError Code: 0x80004005\n\nUnspecified error\r\n");
    // A failure that is not a move leaves the status open, so the user decides: after the error
    // box, Yes lets the operation go on and No stops it.
    QTest::newRow("other, continue") << true << true << quint32(E_FAIL) << QString()
                                     << QStringList{undetermined, "Do you want to continue?"}
                                     << QList<int>{IDOK, IDYES} << true << 1;
    QTest::newRow("other, stop") << true << true << quint32(E_FAIL) << QString()
                                 << QStringList{undetermined, "Do you want to continue?"} << QList<int>{IDOK, IDNO}
                                 << false << 1;
}

void TestServerChecks::clusterCheck()
{
    QFETCH(bool, clustered);
    QFETCH(bool, hasServer);
    QFETCH(quint32, answer);
    QFETCH(QString, current);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, answers);
    QFETCH(bool, result);
    QFETCH(int, calls);

    CServerConnection conn;
    CConnectionState state;
    state.m_strServerName = QStringLiteral("EXCH02");
    state.m_strClusterOwnerNode = QStringLiteral("NODEA");
    state.m_bCluster = clustered;
    // The object starts with one reference. keep adds its own, the state adds another if the row
    // has a server, and Release() gives up the first. keep must be taken before that, and it lets
    // the call count be read even when the state holds no server.
    auto* server = new ClusterServer;
    server->answer = HRESULT(answer);
    server->current = current;
    auto keep = ComPtr<ClusterServer>::share(server);
    if (hasServer)
        state.m_pServer = ComPtr<IKvrServer>::share(server);
    server->Release();
    conn.Accept(state);

    MsgResponder responder;
    for (int i = 0; i < boxes.size(); ++i)
        responder.expect(boxes[i], answers[i]);
    QCOMPARE(bool(conn.CheckClusterGroup()), result);
    QCOMPARE(keep->calls, calls);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

// Inserts names out of order and with a repeat. Upper-case letters sort before lower-case ones, so
// exch01 ends up after EXCH02, and EXCH02 stays in the list twice because insertion does not merge
// equal names.
void TestServerChecks::serverListOrder()
{
    CServerConnection conn;
    for (const char* name : {"EXCH02", "exch01", "EXCH01", "EXCH02", "ALPHA"})
        conn.InsertExchangeName({QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-v")});
    conn.m_lstExchangeServers[3].serialNumber = QStringLiteral("first EXCH02");
    // Case-sensitive order; equal names keep their arrival order.
    QStringList names;
    for (const auto& e : conn.m_lstExchangeServers)
        names << e.name;
    QCOMPARE(names, (QStringList{"ALPHA", "EXCH01", "EXCH02", "EXCH02", "exch01"}));
    QCOMPARE(conn.m_lstExchangeServers[2].serialNumber, QStringLiteral("EXCH02-v"));
}

void TestServerChecks::dialogPreselection_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("count");
    QTest::newRow("current known") << "EXCH02" << 1 << 3;
    QTest::newRow("no current") << "" << 0 << 3;
    // EXCH015 belongs between EXCH01 and EXCH02, as '1' sorts before '2' at the sixth character.
    // It therefore gets index 1 and the list grows from three to four.
    QTest::newRow("unknown current inserted in order") << "EXCH015" << 1 << 4;
}

void TestServerChecks::dialogPreselection()
{
    QFETCH(QString, current);
    QFETCH(int, selected);
    QFETCH(int, count);
    CServerConnection conn;
    conn.InsertExchangeName({"EXCH01", "Version 6.5"});
    conn.InsertExchangeName({"EXCH02", "Version 6.5"});
    conn.InsertExchangeName({"EXCH55", "Version 5.5"});
    CServerDlg dlg(&conn);
    dlg.m_strServerName = current;
    ModalDriver driver;
    // Starting values that no row expects, so the test fails if the callback never runs.
    int index = -1, items = 0;
    QString text;
    // Registered before exec(), which blocks until the dialog closes. The callback copies what it
    // needs and then rejects the dialog so that exec() can return.
    driver.onNext([&](QWidget*) {
        index = dlg.Combo()->currentIndex();
        items = dlg.Combo()->count();
        text = dlg.Combo()->itemText(0);
        dlg.reject();
    });
    dlg.exec();
    QCOMPARE(index, selected);
    QCOMPARE(items, count);
    // The inserted name lands in the connection's own list too, and stays there although the
    // dialog was cancelled.
    QCOMPARE(int(conn.m_lstExchangeServers.size()), count);
    QCOMPARE(text, QStringLiteral("EXCH01"));
}

void TestServerChecks::versionsLineUpAsColumns()
{
    CServerConnection conn;
    conn.InsertExchangeName({"EX1", "Version 6.5"});
    conn.InsertExchangeName({"EXCHANGE-MAILBOX-SERVER-02", "Version 6.5 (Build 7638.2)"});
    conn.InsertExchangeName({"EXCH03", ""});
    CServerDlg dlg(&conn);
    dlg.m_strServerName = QStringLiteral("EX1");
    ModalDriver driver;
    QList<int> nameLeft, versionLeft;
    QStringList versions;
    int widestName = 0;
    driver.onNext([&](QWidget*) {
        // The list has to be open before its rectangles are read, since the rows are laid out for
        // display.
        dlg.Combo()->showPopup();
        auto* view = dlg.Combo()->view();
        const QFontMetrics fm(view->font());
        for (int row = 0; row < dlg.Combo()->count(); ++row) {
            const QModelIndex name = view->model()->index(row, 0);
            const QModelIndex version = view->model()->index(row, 1);
            nameLeft << view->visualRect(name).left();
            versionLeft << view->visualRect(version).left();
            versions << version.data().toString();
            // Measured with the view's own font, so the width is comparable with the positions
            // taken above.
            widestName = qMax(widestName, fm.horizontalAdvance(name.data().toString()));
        }
        dlg.Combo()->hidePopup();
        dlg.reject();
    });
    dlg.exec();
    // Sorted, the blank version comes second: EXCH03 precedes EXCHANGE-MAILBOX-SERVER-02 because
    // '0' sorts before 'A'. A match also proves that three rows were recorded, so the [0] lookups
    // below are within range.
    QCOMPARE(versions, (QStringList{"Version 6.5", "", "Version 6.5 (Build 7638.2)"}));
    QCOMPARE(nameLeft, (QList<int>{nameLeft[0], nameLeft[0], nameLeft[0]}));
    QCOMPARE(versionLeft, (QList<int>{versionLeft[0], versionLeft[0], versionLeft[0]}));
    // The version column starts after the longest name, which it never covers.
    QVERIFY2(versionLeft[0] >= nameLeft[0] + widestName, qPrintable(QString::number(versionLeft[0])));
}

void TestServerChecks::enterChooses_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("list"); // "drop-down": the list is open, one row down
    QTest::addColumn<QString>("chosen");
    QTest::newRow("a new name") << "NEWHOST" << "" << "NEWHOST";
    QTest::newRow("a known name in another case") << "exch02" << "" << "EXCH02";
    QTest::newRow("the preselected entry") << "" << "" << "EXCH01";
    // The incomplete text is completed to the first name that fits, so Return takes EXCH01 and
    // does not add "exch0" as a new server.
    QTest::newRow("the edit's completion") << "exch0" << "" << "EXCH01";
    QTest::newRow("the highlighted drop-down entry") << "" << "drop-down" << "EXCH02";
}

void TestServerChecks::enterChooses()
{
    QFETCH(QString, typed);
    QFETCH(QString, list);
    QFETCH(QString, chosen);
    CServerConnection conn;
    conn.InsertExchangeName({"EXCH01", "Version 6.5"});
    conn.InsertExchangeName({"EXCH02", "Version 6.5 (Build 7638.2)"});
    CServerDlg dlg(&conn);
    dlg.m_strServerName = QStringLiteral("EXCH01");
    ModalDriver driver;
    // Rows that do not open the list start out as satisfied; the drop-down row has to prove that
    // it became visible.
    bool listShown = list.isEmpty();
    driver.onNext([&](QWidget*) {
        QLineEdit* edit = dlg.Combo()->lineEdit();
        edit->setFocus();
        // Typed over the offered name, as a user does.
        if (!typed.isEmpty())
            QTest::keyClicks(edit, typed);
        QWidget* target = edit;
        if (list == QLatin1String("drop-down")) {
            dlg.Combo()->showPopup();
            listShown = dlg.Combo()->view()->isVisible();
            // The list opens on the preselected EXCH01, so one step down highlights EXCH02. Return
            // then has to go to the view and not to the edit.
            QTest::keyClick(dlg.Combo()->view(), Qt::Key_Down);
            target = dlg.Combo()->view();
        }
        QTest::keyClick(target, Qt::Key_Return);
    });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QVERIFY(listShown);
    QCOMPARE(dlg.m_strServerName, chosen);
}

void TestServerChecks::failedServerIsNotOffered_data()
{
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<QString>("shown"); // the edit when the dialog opens
    QTest::newRow("failed name from the directory") << QStringList{"DOWN", "EXCH01"} << "EXCH01";
    QTest::newRow("failed name in another case") << QStringList{"Down", "EXCH01"} << "EXCH01";
    QTest::newRow("failed name typed before") << QStringList{"EXCH01"} << "EXCH01";
    QTest::newRow("nothing else known") << QStringList{} << "";
}

// A name that has just failed must not be suggested again, even though it is still the current
// name. Unlike an unknown current name in dialogPreselection(), it is not inserted into the
// connection's list either.
void TestServerChecks::failedServerIsNotOffered()
{
    QFETCH(QStringList, known);
    QFETCH(QString, shown);
    CServerConnection conn;
    for (const QString& name : known)
        conn.InsertExchangeName({name, ""});
    CServerDlg dlg(&conn);
    dlg.m_strServerName = QStringLiteral("DOWN");
    dlg.m_strFailedServer = QStringLiteral("DOWN");
    ModalDriver driver;
    QString opened;
    driver.onNext([&](QWidget*) {
        opened = dlg.Combo()->currentText();
        dlg.reject();
    });
    dlg.exec();
    QCOMPARE(opened, shown);
    QCOMPARE(int(conn.m_lstExchangeServers.size()), int(known.size())); // not added to the list
}

void TestServerChecks::typedNameIsAddedOnce()
{
    CServerConnection conn;
    conn.InsertExchangeName({"EXCH01", "Version 6.5"});
    // Each pass opens a new dialog on the same connection. NEWHOST is added, newhost is then
    // recognised as the same server despite its case, and exch01 resolves to the listed EXCH01,
    // leaving two names.
    for (const char* typed : {"NEWHOST", "newhost", "exch01"}) {
        CServerDlg dlg(&conn);
        ModalDriver driver;
        driver.onNext([&](QWidget*) {
            dlg.Combo()->lineEdit()->setText(QString::fromLatin1(typed));
            dlg.accept();
        });
        QCOMPARE(dlg.exec(), int(QDialog::Accepted));
        if (QByteArray(typed) == "exch01")
            QCOMPARE(dlg.m_strServerName, QStringLiteral("EXCH01"));
    }
    QStringList names;
    for (const auto& e : conn.m_lstExchangeServers)
        names << e.name;
    QCOMPARE(names, (QStringList{"EXCH01", "NEWHOST"}));
}

void TestServerChecks::blankNameIsRefused()
{
    CServerConnection conn;
    CServerDlg dlg(&conn);
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Please enter the name of an Exchange server."));
    ModalDriver driver;
    bool stillOpen = false;
    driver.onNext([&](QWidget*) {
        dlg.Combo()->lineEdit()->setText(QStringLiteral("   "));
        dlg.accept();
        // Read between accept() and reject(): the refused name has to leave the dialog open, and
        // the reject that follows is what ends exec().
        stillOpen = dlg.isVisible();
        dlg.reject();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(stillOpen);
    QVERIFY(conn.m_lstExchangeServers.empty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

namespace {
// A connection whose snapshot check can run (or not) and counts its runs.
class CheckingConnection : public CServerConnection {
public:
    bool runs = true;
    int asked = 0;
    // Replaces the real check. The return value says whether it could run, and
    // WarnSnapshotAutoDelete() writes a new stamp only after true.
    bool RunSnapshotAutoDeleteCheck() override
    {
        ++asked;
        return runs;
    }
};
} // namespace

void TestServerChecks::snapshotAutoDeleteStamp_data()
{
    QTest::addColumn<QString>("last");     // empty: no stamp
    QTest::addColumn<int>("interval");     // -1: no value
    QTest::addColumn<bool>("runs");        // the check can run
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("restamped");
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    QTest::newRow("first run") << QString() << -1 << true << true << true;
    QTest::newRow("first run, check cannot run") << QString() << -1 << false << true << false;
    // An interval of 0 turns the check off even when no stamp exists, whereas a missing value (-1)
    // still lets the first run check.
    QTest::newRow("never check") << QString() << 0 << true << false << false;
    QTest::newRow("within interval") << now.addSecs(-3600).toString(fmt) << 24 << true << false << false;
    QTest::newRow("interval passed") << now.addSecs(-25 * 3600).toString(fmt) << 24 << true << true << true;
    QTest::newRow("interval passed, check cannot run")
        << now.addSecs(-25 * 3600).toString(fmt) << 24 << false << true << false;
    // Two hours plus five seconds. The stamp holds whole seconds, and the margin keeps the row
    // past the limit.
    QTest::newRow("exactly due") << now.addSecs(-2 * 3600 - 5).toString(fmt) << 2 << true << true << true;
    QTest::newRow("stamp in the future") << now.addDays(3).toString(fmt) << 24 << true << false << false;
    // The difference has to be signed: five hours ahead with an interval of one hour would look
    // overdue if its absolute value were taken.
    QTest::newRow("stamp a few hours ahead") << now.addSecs(5 * 3600).toString(fmt) << 1 << true << false << false;
    // Text that does not parse as a time counts as no stamp, so the check runs and the text is
    // replaced.
    QTest::newRow("unreadable stamp") << "yesterday" << 24 << true << true << true;
}

void TestServerChecks::snapshotAutoDeleteStamp()
{
    QFETCH(QString, last);
    QFETCH(int, interval);
    QFETCH(bool, runs);
    QFETCH(bool, asked);
    QFETCH(bool, restamped);
    CheckingConnection conn;
    conn.runs = runs;
    // The second argument chooses the direction: 1 stores the value, 0 further down reads it back.
    // An empty column skips the call, so the value is truly absent.
    if (!last.isEmpty())
        GetSetClientString(last, 1, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
    if (interval >= 0) {
        DWORD v = DWORD(interval);
        GetSetClientDword(&v, 1, QStringLiteral("WarnSnapshotAutoDeleteInHours"));
    }
    conn.WarnSnapshotAutoDelete();
    QCOMPARE(conn.asked > 0, asked);
    QString stamp;
    GetSetClientString(stamp, 0, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
    // An unchanged or missing stamp counts as not restamped. Rows that start with one therefore
    // need a different text afterwards, not just some text.
    const bool changed = !stamp.isEmpty() && stamp != last;
    QCOMPARE(changed, restamped);
    if (changed) {
        const QDateTime written = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 60);
    }
}

void TestServerChecks::snapshotCheckWithoutServiceLeavesNoStamp()
{
    // No monitoring service answers: the user is told, and no stamp claims a
    // check that could not run.
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Error: KovarService is not installed\n Please consult the Kovar documentation to "
                                "troubleshoot the problem."));
    // The plain connection is used here and not CheckingConnection, so the real check runs and
    // meets the missing service.
    CServerConnection conn;
    conn.WarnSnapshotAutoDelete();
    QString stamp;
    // The read reports false when there is no such value, which a test for an empty string could
    // not tell from a blank stamp.
    QVERIFY(!GetSetClientString(stamp, 0, QStringLiteral("WarnSnapshotAutoDeleteLastTime")));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

QTEST_MAIN(TestServerChecks)
#include "tst_serverchecks.moc"
