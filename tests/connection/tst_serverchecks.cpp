#include "app/mainframe.h"
#include "connection/serverdlg.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "nullkvrserver.h"
#include "platform/win/messagebox.h"

#include <QComboBox>
#include <QDateTime>
#include <QLineEdit>
#include <QtTest>

namespace {
class ClusterServer : public NullKvrServer {
public:
    HRESULT answer = S_OK;
    QString current;
    int calls = 0;
    HRESULT CheckClusterGroupOwner(const QString&, const QString&, QString* node) override
    {
        ++calls;
        if (!current.isNull())
            *node = current;
        return answer;
    }
};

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
    void typedNameIsAddedOnce();
    void blankNameIsRefused();
    void snapshotAutoDeleteStamp_data();
    void snapshotAutoDeleteStamp();

private:
    std::unique_ptr<ScratchRegistry> m_registry;
};

void TestServerChecks::init()
{
    m_registry.reset(); // the old one clears the setting as it goes
    m_registry = std::make_unique<ScratchRegistry>();
}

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
    QTest::newRow("no server") << false << false << 0u << QString() << QStringList{} << QList<int>{} << false << 0;
    QTest::newRow("clustered, in place") << true << true << 0u << QString() << QStringList{} << QList<int>{} << true
                                         << 1;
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

    CMainFrame frame;
    frame.m_strServerName = QStringLiteral("EXCH02");
    frame.m_strClusterOwnerNode = QStringLiteral("NODEA");
    frame.m_bCluster = clustered;
    auto* server = new ClusterServer;
    server->answer = HRESULT(answer);
    server->current = current;
    auto keep = ComPtr<ClusterServer>::share(server);
    if (hasServer)
        frame.m_pServer = ComPtr<IKvrServer>::share(server);
    server->Release();

    MsgResponder responder;
    for (int i = 0; i < boxes.size(); ++i)
        responder.expect(boxes[i], answers[i]);
    QCOMPARE(bool(frame.CheckClusterGroup()), result);
    QCOMPARE(keep->calls, calls);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestServerChecks::serverListOrder()
{
    CMainFrame frame;
    for (const char* name : {"EXCH02", "exch01", "EXCH01", "EXCH02", "ALPHA"})
        frame.InsertExchangeName({QString::fromLatin1(name), QString::fromLatin1(name) + QStringLiteral("-v")});
    frame.m_lstExchangeServers[3].serialNumber = QStringLiteral("first EXCH02");
    // Case-sensitive order; equal names keep their arrival order.
    QStringList names;
    for (const auto& e : frame.m_lstExchangeServers)
        names << e.name;
    QCOMPARE(names, (QStringList{"ALPHA", "EXCH01", "EXCH02", "EXCH02", "exch01"}));
    QCOMPARE(frame.m_lstExchangeServers[2].serialNumber, QStringLiteral("EXCH02-v"));
}

void TestServerChecks::dialogPreselection_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<int>("selected");
    QTest::addColumn<int>("count");
    QTest::newRow("current known") << "EXCH02" << 1 << 3;
    QTest::newRow("no current") << "" << 0 << 3;
    QTest::newRow("unknown current inserted in order") << "EXCH015" << 1 << 4;
}

void TestServerChecks::dialogPreselection()
{
    QFETCH(QString, current);
    QFETCH(int, selected);
    QFETCH(int, count);
    CMainFrame frame;
    frame.InsertExchangeName({"EXCH01", "Version 6.5"});
    frame.InsertExchangeName({"EXCH02", "Version 6.5"});
    frame.InsertExchangeName({"EXCH55", "Version 5.5"});
    CServerDlg dlg(&frame, &frame);
    dlg.m_strServerName = current;
    ModalDriver driver;
    int index = -1, items = 0;
    QString text;
    driver.onNext([&](QWidget*) {
        index = dlg.Combo()->currentIndex();
        items = dlg.Combo()->count();
        text = dlg.Combo()->itemText(0);
        dlg.reject();
    });
    dlg.exec();
    QCOMPARE(index, selected);
    QCOMPARE(items, count);
    QCOMPARE(int(frame.m_lstExchangeServers.size()), count);
    QCOMPARE(text, CServerDlg::ItemText("EXCH01", "Version 6.5"));
    QCOMPARE(text.size(), 6 + 48);
}

void TestServerChecks::typedNameIsAddedOnce()
{
    CMainFrame frame;
    frame.InsertExchangeName({"EXCH01", "Version 6.5"});
    for (const char* typed : {"NEWHOST", "newhost", "exch01"}) {
        CServerDlg dlg(&frame, &frame);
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
    for (const auto& e : frame.m_lstExchangeServers)
        names << e.name;
    QCOMPARE(names, (QStringList{"EXCH01", "NEWHOST"}));
}

void TestServerChecks::blankNameIsRefused()
{
    CMainFrame frame;
    CServerDlg dlg(&frame, &frame);
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Please enter the name of an Exchange server."));
    ModalDriver driver;
    bool stillOpen = false;
    driver.onNext([&](QWidget*) {
        dlg.Combo()->lineEdit()->setText(QStringLiteral("   "));
        dlg.accept();
        stillOpen = dlg.isVisible();
        dlg.reject();
    });
    QCOMPARE(dlg.exec(), int(QDialog::Rejected));
    QVERIFY(stillOpen);
    QVERIFY(frame.m_lstExchangeServers.empty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestServerChecks::snapshotAutoDeleteStamp_data()
{
    QTest::addColumn<QString>("last");     // empty: no stamp
    QTest::addColumn<int>("interval");     // -1: no value
    QTest::addColumn<bool>("restamped");
    const QString fmt = QStringLiteral("yyyy-MM-dd HH:mm:ss");
    const QDateTime now = QDateTime::currentDateTime();
    QTest::newRow("first run") << QString() << -1 << true;
    QTest::newRow("never check") << QString() << 0 << false;
    QTest::newRow("within interval") << now.addSecs(-3600).toString(fmt) << 24 << false;
    QTest::newRow("interval passed") << now.addSecs(-25 * 3600).toString(fmt) << 24 << true;
    QTest::newRow("exactly due") << now.addSecs(-2 * 3600 - 5).toString(fmt) << 2 << true;
    QTest::newRow("stamp in the future") << now.addDays(3).toString(fmt) << 24 << true;
    QTest::newRow("unreadable stamp") << "yesterday" << 24 << true;
}

void TestServerChecks::snapshotAutoDeleteStamp()
{
    QFETCH(QString, last);
    QFETCH(int, interval);
    QFETCH(bool, restamped);
    CMainFrame frame;
    if (!last.isEmpty())
        frame.GetSetClientString(last, 1, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
    if (interval >= 0) {
        DWORD v = DWORD(interval);
        frame.GetSetClientDword(&v, 1, QStringLiteral("WarnSnapshotAutoDeleteInHours"));
    }
    frame.WarnSnapshotAutoDelete();
    QString stamp;
    frame.GetSetClientString(stamp, 0, QStringLiteral("WarnSnapshotAutoDeleteLastTime"));
    const bool changed = !stamp.isEmpty() && stamp != last;
    QCOMPARE(changed, restamped);
    if (changed) {
        const QDateTime written = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QVERIFY(qAbs(written.secsTo(QDateTime::currentDateTime())) < 60);
    }
}

QTEST_MAIN(TestServerChecks)
#include "tst_serverchecks.moc"
