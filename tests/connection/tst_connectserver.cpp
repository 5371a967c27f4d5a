/*
 * Drives CServerConnection against simulated hosts and checks which server ends up bound, stored,
 * shown in the title and used for reports when a connection is accepted, refused or dropped. A
 * test first describes its hosts through buildLab, which registers them, and only then connects;
 * cleanup unregisters them again. Most of the tests start on a host OLD and then try a host NEW,
 * whose shape a data row changes. Expected message boxes and dialogs must be queued before the
 * call that raises them, because that call runs them to their end. The second argument of
 * ConnectServer is 1 for a connection at start-up and 0 for a later one, and the two handle a
 * refusal differently.
 */
#include "app/kovarinapp.h"
#include "app/mainframe.h"
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "labbuilder.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "platform/win/messagebox.h"
#include "sim/simkvrserver.h"
#include "sim/simworld.h"

#include <QComboBox>
#include <QLineEdit>
#include <QtTest>

namespace {
// Asks the server object itself which host it talks to, so a test can compare that with the name
// the connection claims. The cast of a null server gives null, and the result is then an empty
// string.
QString boundHost(const CServerConnection& conn)
{
    auto* sim = dynamic_cast<SimKvrServer*>(conn.Server());
    return sim ? sim->hostName() : QString();
}

// Reads the setting afresh from the registry on each call. The text starts empty, so a value that
// can't be read comes back as "".
QString storedServer()
{
    QString v;
    GetSetClientString(v, 0, QStringLiteral("ConnectedExchServer"));
    return v;
}

// The name is taken by value because the accessor wants a string it may modify.
void storeServer(QString name) { GetSetClientString(name, 1, QStringLiteral("ConnectedExchServer")); }

// Shown when the program goes back to OLD without asking. Where the user has a choice, the box is
// the question "Do you want to reconnect to Exchange server OLD?" instead.
const QString kReconnectOld = QStringLiteral("Kovarin will reconnect to Exchange server OLD.");
} // namespace

// The data rows carry functions that shape the hosts, so a row states only how NEW differs from a
// host that connects without any box.
class TestConnectServer : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void laterConnection_data();
    void laterConnection();
    void startupRefusalOffersAnotherServer_data();
    void startupRefusalOffersAnotherServer();
    void kindsSetModeAndOfferTheRename_data();
    void kindsSetModeAndOfferTheRename();
    void exchange55ModeIsClearedByTheNextConnection();
    void movedClusterGroupReconnects();
    void reportShareFollowsTheOutcome_data();
    void reportShareFollowsTheOutcome();
    void titleKeepsTheMode_data();
    void titleKeepsTheMode();

private:
    // A lab with the previous server OLD and a server NEW shaped by the row;
    // shapeLab may shape any host of the lab afterwards.
    void buildLab(const std::function<void(HostBuilder&)>& shapeNew,
                  const std::function<void(LabBuilder&)>& shapeLab = {});
    // A frame connected to OLD at start-up, with OLD's report share.
    void connectOld(CServerConnection& conn);
    std::unique_ptr<ScratchRegistry> m_registry;
    // Kept as a member because some tests go on using it after buildLab returns, to add a host or
    // to open its directory.
    std::unique_ptr<LabBuilder> m_lab;
};

void TestConnectServer::init()
{
    // Assigning the new object directly would build it before the old one is destroyed, and the
    // old destructor would then clear what the new constructor had just set.
    m_registry.reset(); // the old one clears the setting as it goes
    m_registry = std::make_unique<ScratchRegistry>();
}

// The simulated world is unregistered before the lab behind it goes away. The scratch registry
// stays until the next init replaces it.
void TestConnectServer::cleanup()
{
    UnregisterSimWorld();
    m_lab.reset();
}

// Both hosts start with the same report folder and a share that points at it, so an unchanged NEW
// connects without a question. The shaping functions run after these defaults and can override
// them; shapeLab comes last and may also touch NEW.
void TestConnectServer::buildLab(const std::function<void(HostBuilder&)>& shapeNew,
                                 const std::function<void(LabBuilder&)>& shapeLab)
{
    m_lab = std::make_unique<LabBuilder>();
    const QString folder = QStringLiteral("C:\\Reports");
    m_lab->host("OLD").reportFolder(folder).share("KVRReportFolder", folder, "*Created by Kovarin for Exchange*",
                                                  std::vector<LabAce>{{{}, "S-1-5-32-544"}});
    HostBuilder& fresh = m_lab->host("NEW").reportFolder(folder).share(
        "KVRReportFolder", folder, "*Created by Kovarin for Exchange*", std::vector<LabAce>{{{}, "S-1-5-32-544"}});
    shapeNew(fresh);
    if (shapeLab)
        shapeLab(*m_lab);
    // A failure here leaves only this helper. The test is already marked as failed, but its caller
    // carries on with the next statement.
    QVERIFY2(m_lab->buildAndRegister(), qPrintable(m_lab->error()));
}

// The responder lives only inside this function, so its check for unexpected boxes is over before
// the caller sets up one with its own expectations.
void TestConnectServer::connectOld(CServerConnection& conn)
{
    storeServer(QStringLiteral("OLD"));
    MsgResponder quiet;
    QVERIFY(conn.ConnectServer(QStringLiteral("OLD"), 1));
    QVERIFY2(quiet.problems().isEmpty(), qPrintable(quiet.problems()));
    // The share is kept as a full path with a closing backslash. The comparisons in
    // reportShareFollowsTheOutcome rely on this form.
    QCOMPARE(conn.ReportShare(), QStringLiteral("\\\\OLD\\KVRReportFolder\\"));
}

// The answers match the boxes by position. An empty bound host with the name OLD means that the
// program is connected to nothing but still remembers the last server that worked.
void TestConnectServer::laterConnection_data()
{
    QTest::addColumn<std::function<void(HostBuilder&)>>("shape");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("bound"); // host the frame's object talks to
    QTest::addColumn<QString>("name");  // the last server name and the stored value

    using Shape = std::function<void(HostBuilder&)>;
    // The text for a server that answers with a lower interface version. A server found by the
    // legacy probe gets a different one, which names the release.
    const QString earlier = QStringLiteral("You are connecting to an earlier version Kovarin server.\n\nPlease upgrade "
                                           "your Kovarin for Exchange on NEW.");
    QTest::newRow("accepted") << Shape([](HostBuilder&) {}) << QStringList{} << QList<int>{} << true << "NEW"
                              << "NEW";
    // Here the user answers the question with No, so no server is bound. NEW must not replace OLD
    // in the setting, even though OLD is no longer connected.
    QTest::newRow("not installed, no reconnect")
        << Shape([](HostBuilder& h) { h.installed(false); })
        << QStringList{"Kovarin initialization failed. Kovarin is not installed on the specified Exchange server."
                       "\n\nError Code: 0x80040154\n\nClass not registered\r\n",
                       "Do you want to reconnect to Exchange server OLD?"}
        << QList<int>{IDOK, IDNO} << false << "" << "OLD";
    // The answer Yes brings OLD back, yet the call still returns false: the result speaks of NEW
    // and not of whether a connection exists.
    QTest::newRow("unreachable, reconnect")
        << Shape([](HostBuilder& h) { h.reachable(false); })
        << QStringList{"Kovarin initialization failed. The specified Exchange server is not running, or the Exchange "
                       "server name is incorrect.\n\nError Code: 0x800706ba\n\nThe RPC server is unavailable.\r\n",
                       "Do you want to reconnect to Exchange server OLD?"}
        << QList<int>{IDOK, IDYES} << false << "OLD" << "OLD";
    // Success of the legacy probe is what gives an old server away, so S_OK leads to a refusal
    // here.
    QTest::newRow("old server")
        << Shape([](HostBuilder& h) { h.legacyProbe(S_OK); })
        << QStringList{"You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\nPlease "
                       "upgrade your Kovarin for Exchange on NEW.",
                       kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << "OLD" << "OLD";
    // A probe that fails with access denied says nothing about the server's age, so it's reported
    // as a failed initialization and not as an old server.
    QTest::newRow("probe fails")
        << Shape([](HostBuilder& h) { h.legacyProbe(E_ACCESSDENIED); })
        << QStringList{"Kovarin initialization failed.\n\nError Code: 0x80070005\n\nAccess is denied.\r\n",
                       kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << "OLD" << "OLD";
    // The version is refused in both directions: 6 asks for an upgrade on this machine, while 4 in
    // the next row asks for one on NEW.
    QTest::newRow("version 6")
        << Shape([](HostBuilder& h) { h.interfaceVersion(6); })
        << QStringList{"You are connecting to a newer version Kovarin server.\n\nPlease upgrade your Kovarin for "
                       "Exchange on this machine.",
                       kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << "OLD" << "OLD";
    QTest::newRow("version 4") << Shape([](HostBuilder& h) { h.interfaceVersion(4); })
                               << QStringList{earlier, kReconnectOld} << QList<int>{IDOK, IDOK} << false << "OLD"
                               << "OLD";
    // The server's own error text, "version unknown", appears in the box in place of the system's
    // text for the code 0x80004005.
    QTest::newRow("version call fails")
        << Shape([](HostBuilder& h) { h.fault("GetInterfaceVersion", E_FAIL, "version unknown"); })
        << QStringList{"Kovarin initialization failed.\n\nError Code: 0x80004005\n\nversion unknown", kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << "OLD" << "OLD";
    // Unlike the start-up case in startupRefusalOffersAnotherServer, a later connection has a
    // previous server to fall back on, so no selection dialog is expected.
    QTest::newRow("exchange 5.5 later")
        << Shape([](HostBuilder& h) { h.kind(KVR_INIT_KIND_EXCHANGE55); })
        << QStringList{"Failed to verify the Exchange server\n\nError code 0xc004147e, please check Kovarin report "
                       "and event logs for details.\n",
                       kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << "OLD" << "OLD";
    QTest::newRow("refused exchange version")
        << Shape([](HostBuilder& h) { h.initResult(KVR_E_EXCH55_UNSUPPORTED); })
        << QStringList{"Exchange 5.5 is not supported.", kReconnectOld} << QList<int>{IDOK, IDOK} << false << "OLD"
        << "OLD";
    // The one row where a box appears and NEW still stands: the call returns true, and NEW is
    // bound and stored.
    QTest::newRow("server not installed stands")
        << Shape([](HostBuilder& h) { h.initResult(KVR_E_SERVER_NOT_INSTALLED); })
        << QStringList{"Kovarin server is not installed on server NEW!"} << QList<int>{IDOK} << true << "NEW"
        << "NEW";
}

// Connects to OLD as at start-up, then to NEW as a later connection, and compares the object, the
// names, the stored setting and the window title with the row.
void TestConnectServer::laterConnection()
{
    QFETCH(std::function<void(HostBuilder&)>, shape);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, answers);
    QFETCH(bool, result);
    QFETCH(QString, bound);
    QFETCH(QString, name);

    buildLab(shape);
    // A whole frame is used instead of a bare connection, because the window title is part of what
    // is checked.
    CMainFrame frame;
    CServerConnection& conn = frame.Connection();
    storeServer(QStringLiteral("OLD"));
    {
        // The scope ends this responder before the one for the second connection is created, so
        // the boxes of the two connections are judged apart.
        MsgResponder quiet;
        QVERIFY(conn.ConnectServer(QStringLiteral("OLD"), 1));
        QVERIFY2(quiet.problems().isEmpty(), qPrintable(quiet.problems()));
    }
    MsgResponder responder;
    for (int i = 0; i < boxes.size(); ++i)
        responder.expect(boxes[i], answers[i]);
    // Every state the windows are shown is a whole one: a name only with
    // its own host's object, and a refused server never at all.
    QStringList shown;
    // This runs on each serverChanged signal, including those sent in the middle of a switch, and
    // so catches a mixed state that the checks after the call would miss. A failed QCOMPARE leaves
    // only the lambda.
    QObject::connect(&conn, &CServerConnection::serverChanged, &conn, [&] {
        shown << conn.ServerName();
        if (conn.IsConnected())
            QCOMPARE(boundHost(conn), conn.ServerName());
    });
    QCOMPARE(bool(conn.ConnectServer(QStringLiteral("NEW"), 0)), result);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // The final state alone wouldn't show this: a refused NEW could have appeared for a moment
    // before OLD returned.
    if (!result)
        QVERIFY2(!shown.contains(QStringLiteral("NEW")), qPrintable(shown.join(u',')));
    QCOMPARE(boundHost(conn), bound);
    QCOMPARE(conn.LastServerName(), name);
    // The name in memory and the one in the registry have to agree, since the next start goes by
    // the stored one.
    QCOMPARE(storedServer(), name);
    // Without a server the program says so; it never shows a name it is
    // not connected to, nor a host's name with another host's object.
    if (bound.isEmpty()) {
        QVERIFY(conn.ServerName().isEmpty());
        QCOMPARE(frame.windowTitle(), QStringLiteral("Kovarin for Exchange - [not connected]"));
    } else {
        QCOMPARE(frame.windowTitle(), QStringLiteral("Kovarin for Exchange - [%1]").arg(name));
        QCOMPARE(bound, conn.ServerName());
    }
}

// Both rows end in the same dialog, but the box that announces it differs: an unreachable server
// asks for another choice, while Exchange 5.5 also mentions Cancel.
void TestConnectServer::startupRefusalOffersAnotherServer_data()
{
    QTest::addColumn<std::function<void(HostBuilder&)>>("shape");
    QTest::addColumn<QStringList>("boxes");
    using Shape = std::function<void(HostBuilder&)>;
    QTest::newRow("unreachable")
        << Shape([](HostBuilder& h) { h.reachable(false); })
        << QStringList{"Kovarin initialization failed. The specified Exchange server is not running, or the Exchange "
                       "server name is incorrect.\n\nError Code: 0x800706ba\n\nThe RPC server is unavailable.\r\n",
                       "Please select another Exchange server to connect.\nKovarin for Exchange will exit after you "
                       "make a selection."};
    QTest::newRow("exchange 5.5")
        << Shape([](HostBuilder& h) { h.kind(KVR_INIT_KIND_EXCHANGE55); })
        << QStringList{"Failed to verify the Exchange server\n\nError code 0xc004147e, please check Kovarin report "
                       "and event logs for details.\n",
                       "You can select another Exchange server to be connected, or click Cancel in the following "
                       "window.\n\nKovarin for Exchange will exit after you make a selection."};
}

void TestConnectServer::startupRefusalOffersAnotherServer()
{
    QFETCH(std::function<void(HostBuilder&)>, shape);
    QFETCH(QStringList, boxes);
    buildLab(shape);
    CServerConnection conn;
    // NEW goes in first, so a dialog that merely preselected the first entry would offer the
    // server that has just failed.
    conn.InsertExchangeName({"NEW", ""});
    conn.InsertExchangeName({"OLD", ""});
    MsgResponder responder;
    for (const QString& b : boxes)
        responder.expect(b);
    // Storing NEW first makes the change visible: the setting goes from NEW to OLD through the
    // dialog alone, while no server gets connected.
    storeServer(QStringLiteral("NEW"));
    // The dialog offers another server, not the one that just failed, so
    // Enter stores that one for the next start.
    ModalDriver driver;
    QString offered;
    // The handler is set before ConnectServer because the dialog is modal and the call doesn't
    // return until it closes. It notes the preselected name and then accepts it with Enter.
    driver.onNext([&](QWidget* dlg) {
        auto* combo = dlg->findChild<QComboBox*>();
        offered = combo->currentText();
        QTest::keyClick(combo->lineEdit(), Qt::Key_Return);
    });
    // The choice counts for the next start only, so the call returns false and nothing is
    // connected, even though OLD could be reached.
    QVERIFY(!conn.ConnectServer(QStringLiteral("NEW"), 1));
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(offered, QStringLiteral("OLD"));
    QVERIFY(!conn.IsConnected());
    QCOMPARE(storedServer(), QStringLiteral("OLD"));
}

// The backup mode and the rename offer are independent of each other, and the four kinds cover all
// four combinations.
void TestConnectServer::kindsSetModeAndOfferTheRename_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("vss");
    QTest::addColumn<bool>("renameOffered");
    QTest::newRow("ESE") << int(KVR_INIT_KIND_ESE) << false << false;
    QTest::newRow("ESE, first-version backups") << int(KVR_INIT_KIND_ESE_OLD_BACKUPS) << false << true;
    QTest::newRow("VSS, first-version backups") << int(KVR_INIT_KIND_VSS_OLD_BACKUPS) << true << true;
    QTest::newRow("VSS") << int(KVR_INIT_KIND_VSS) << true << false;
}

void TestConnectServer::kindsSetModeAndOfferTheRename()
{
    QFETCH(int, kind);
    QFETCH(bool, vss);
    QFETCH(bool, renameOffered);
    buildLab([kind](HostBuilder& h) { h.kind(kind); });
    CServerConnection conn;
    MsgResponder responder;
    ModalDriver driver;
    bool offered = false;
    // The dialog handler and the closing box are set up only for kinds with first-version backups.
    // For the others, offered stays false, and the comparison at the end covers both cases.
    if (renameOffered) {
        // The user declines the rename; the connection goes on.
        driver.onNext([&](QWidget* dlg) {
            // Only the start of the title is compared, so whatever follows it is left open.
            offered = dlg->windowTitle().startsWith(QStringLiteral("Upgrade Previous Kovarin Version"));
            ModalDriver::click(dlg, "Cancel");
        });
        responder.expect(QStringLiteral("You can restart Kovarin to complete the snapshot name upgrade process."));
    }
    QVERIFY(conn.ConnectServer(QStringLiteral("NEW"), 1));
    QCOMPARE(conn.VssMode(), vss);
    QCOMPARE(offered, renameOffered);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

// Reaches the Exchange 5.5 host through ReconnectServer, which accepts it and sets the mode.
// Connecting to the ordinary host NEW afterwards must clear the mode again.
void TestConnectServer::exchange55ModeIsClearedByTheNextConnection()
{
    buildLab([](HostBuilder&) {});
    // The host is added after buildLab has already registered the lab, so the lab has to be built
    // and registered a second time before EXCH55 can be reached.
    m_lab->host("EXCH55").kind(KVR_INIT_KIND_EXCHANGE55);
    QVERIFY(m_lab->buildAndRegister());
    CServerConnection conn;
    MsgResponder responder;
    responder.expect(QStringLiteral("Kovarin will reconnect to Exchange server EXCH55."));
    conn.ReconnectServer(QStringLiteral("EXCH55"), 0);
    QVERIFY(conn.Exchange55());
    QVERIFY(conn.ConnectServer(QStringLiteral("NEW"), 0));
    QVERIFY(!conn.Exchange55());
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestConnectServer::movedClusterGroupReconnects()
{
    buildLab([](HostBuilder& h) { h.cluster("NODEA"); });
    // The test registers a lab that it holds itself, because it has to change the host later,
    // while the connection is already open on it.
    auto lab = Lab::open(m_lab->dir(), nullptr);
    RegisterSimWorld(lab);
    CServerConnection conn;
    QVERIFY(conn.ConnectServer(QStringLiteral("NEW"), 1));
    QVERIFY(conn.Cluster());
    // The owner node is recorded while connecting. CheckClusterGroup later needs this older value
    // to notice the move from NODEA to NODEB.
    QCOMPARE(conn.State().m_strClusterOwnerNode, QStringLiteral("NODEA"));
    // The group moves to the other node while the program is connected.
    QVERIFY(lab->updateHost("NEW", [](LabHost& h) { h.clusterCurrentNode = QStringLiteral("NODEB"); }, nullptr));
    MsgResponder responder;
    responder.expect(QStringLiteral("Kovarin has detected that Exchange virtual server NEW group was moved from "
                                    "cluster node NODEA to node NODEB.\n\nYou should reconnect to this virtual server "
                                    "in order to run Kovarin operations correctly.\n\nDo you want to reconnect to "
                                    "virtual server NEW?"),
                     IDYES);
    // Held, so the new object cannot take the old one's address.
    const auto before = conn.ServerRef();
    // The group is now on NODEB while the connection still remembers NODEA, so the question
    // appears. Yes leads to a full reconnection to the same virtual server, not just to an updated
    // node name.
    conn.CheckClusterGroup();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // A fresh object on the same virtual server.
    QVERIFY(conn.Server() != before.get());
    QCOMPARE(boundHost(conn), QStringLiteral("NEW"));
    // The new connection records the current owner, so the state no longer names NODEA.
    QCOMPARE(conn.State().m_strClusterOwnerNode, QStringLiteral("NODEB"));
}

// The report share must belong to the server that is bound in the end. Each row therefore gives
// the share expected after the boxes, the set-up sheet and any return to OLD are done.
void TestConnectServer::reportShareFollowsTheOutcome_data()
{
    using Shape = std::function<void(HostBuilder&)>;
    using LabShape = std::function<void(LabBuilder&)>;
    QTest::addColumn<Shape>("shape");
    QTest::addColumn<LabShape>("shapeLab");
    QTest::addColumn<QString>("sheet"); // the set-up sheet: "" not shown, "cancel", or the folder typed
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("share");
    QTest::addColumn<QString>("owner"); // the cluster owner node afterwards

    const QString oldShare = QStringLiteral("\\\\OLD\\KVRReportFolder\\");
    const QString newShare = QStringLiteral("\\\\NEW\\KVRReportFolder\\");
    const QString setUp = QStringLiteral("Please setup the report directory location on the following screen.");
    const QString setUpLater = QStringLiteral("Please setup the report directory location from menu \"Options | "
                                              "Report Directory Setting\" before any other operations.");
    const QString unreachable = QStringLiteral("Kovarin initialization failed. The specified Exchange server is not "
                                               "running, or the Exchange server name is incorrect.\n\nError Code: "
                                               "0x800706ba\n\nThe RPC server is unavailable.\r\n");
    // An empty function means no further shaping; buildLab tests for it before the call.
    const LabShape none;
    // Both servers clustered, each with its own owner node. NEW's share
    // already points at the folder typed, so the sheet ends without a box.
    const LabShape clusteredOld = [](LabBuilder& lab) { lab.host("OLD").cluster("NODEA"); };

    QTest::newRow("accepted") << Shape([](HostBuilder&) {}) << none << "" << QStringList{} << QList<int>{} << true
                              << newShare << "";
    // The refusal comes only after NEW has answered, when its details may already be in the
    // connection's state. OLD's share must be back afterwards.
    QTest::newRow("refused after its answers: back on OLD")
        << Shape([](HostBuilder& h) { h.initResult(KVR_E_EXCH55_UNSUPPORTED); }) << none << ""
        << QStringList{"Exchange 5.5 is not supported.", kReconnectOld} << QList<int>{IDOK, IDOK} << false
        << oldShare << "";
    QTest::newRow("exchange 5.5: back on OLD")
        << Shape([](HostBuilder& h) { h.kind(KVR_INIT_KIND_EXCHANGE55); }) << none << ""
        << QStringList{"Failed to verify the Exchange server\n\nError code 0xc004147e, please check Kovarin report "
                       "and event logs for details.\n",
                       kReconnectOld}
        << QList<int>{IDOK, IDOK} << false << oldShare << "";
    QTest::newRow("unreachable, reconnect: OLD's share") << Shape([](HostBuilder& h) { h.reachable(false); }) << none
                                                         << ""
                                                         << QStringList{unreachable, "Do you want to reconnect to "
                                                                                     "Exchange server OLD?"}
                                                         << QList<int>{IDOK, IDYES} << false << oldShare << "";
    // With no server bound there is no share either. OLD's path must not linger after the user
    // declines to go back.
    QTest::newRow("unreachable, no reconnect: no share") << Shape([](HostBuilder& h) { h.reachable(false); }) << none
                                                         << ""
                                                         << QStringList{unreachable, "Do you want to reconnect to "
                                                                                     "Exchange server OLD?"}
                                                         << QList<int>{IDOK, IDNO} << false << "" << "";
    // Trouble with the share doesn't undo the connection: NEW is accepted, and the share stays
    // empty instead of keeping OLD's path.
    QTest::newRow("NEW's share fails")
        << Shape([](HostBuilder& h) { h.netFault("NetShareGetInfo", 5); }) << none << ""
        << QStringList{"Error on NetShareGetInfo.\nError code: 5.\n\nAccess Denied\n\nCannot setup the report share."}
        << QList<int>{IDOK} << true << "" << "";
    // Cancelling the sheet keeps the connection too. A second box points to the menu where the
    // folder can be set later.
    QTest::newRow("set-up sheet cancelled") << Shape([](HostBuilder& h) { h.noReportFolder(); }) << none << "cancel"
                                            << QStringList{setUp, setUpLater} << QList<int>{IDOK, IDOK} << true << ""
                                            << "";
    QTest::newRow("set-up sheet done") << Shape([](HostBuilder& h) { h.noReportFolder(); }) << none << "C:\\Reports"
                                       << QStringList{setUp} << QList<int>{IDOK} << true << newShare
                                       << "";
    // The set-up checks the new server's cluster group with its own owner
    // node: no question of a moved group, no reconnection.
    QTest::newRow("clustered to clustered, no folder yet")
        << Shape([](HostBuilder& h) { h.noReportFolder().cluster("NODEX"); }) << clusteredOld << "C:\\Reports"
        << QStringList{setUp} << QList<int>{IDOK} << true << newShare << "NODEX";
    QTest::newRow("group reported moved while connecting")
        << Shape([](HostBuilder& h) {
               // The fault reports a moved group even though the owner is NODEX throughout. The
               // only box expected is the one for the set-up, so that report must not turn into a
               // question while connecting.
               h.noReportFolder().cluster("NODEX").fault("CheckClusterGroupOwner", KVR_E_CLUSTER_GROUP_MOVED);
           })
        << clusteredOld << "C:\\Reports" << QStringList{setUp} << QList<int>{IDOK} << true
        << newShare << "NODEX";
    // The new server keeps its reports on the host it answered, which is
    // its own: no question about another computer.
    QTest::newRow("reports on the host NEW answered")
        << Shape([](HostBuilder& h) { h.initHost("NEWN1").reportFolder("C:\\Reports", "NEWN1"); })
        << LabShape([](LabBuilder& lab) {
               // OLD answers with a host of its own, OLDN1. If that answer were still in use when
               // NEW's folder on NEWN1 is checked, the two names would differ and bring up a
               // question.
               lab.host("OLD").initHost("OLDN1");
               lab.host("NEWN1").folder("C:\\Reports");
           })
        << "" << QStringList{} << QList<int>{} << true << "\\\\NEWN1\\KVRReportFolder\\" << "";
}

// Starts from a connection to OLD with its share in place, so that anything left over from OLD
// shows up in the share or the owner node after the switch.
void TestConnectServer::reportShareFollowsTheOutcome()
{
    QFETCH(std::function<void(HostBuilder&)>, shape);
    QFETCH(std::function<void(LabBuilder&)>, shapeLab);
    QFETCH(QString, sheet);
    QFETCH(QStringList, boxes);
    QFETCH(QList<int>, answers);
    QFETCH(bool, result);
    QFETCH(QString, share);
    QFETCH(QString, owner);

    buildLab(shape, shapeLab);
    CServerConnection conn;
    connectOld(conn);
    MsgResponder responder;
    for (int i = 0; i < boxes.size(); ++i)
        responder.expect(boxes[i], answers[i]);
    ModalDriver driver;
    // Without a sheet in the row no dialog handler is set, as none should open.
    if (!sheet.isEmpty()) {
        driver.onNext([sheet](QWidget* w) {
            if (sheet == QLatin1String("cancel")) {
                ModalDriver::click(w, "cancel");
                return;
            }
            // The field is found by its object name. The key press comes before the new text, and
            // OK is clicked last, so the page sees a change to apply.
            auto* edit = w->findChild<QLineEdit*>(QStringLiteral("edit1079"));
            QTest::keyClick(edit, Qt::Key_End); // an edit marks the page modified
            edit->setText(sheet);
            ModalDriver::click(w, "ok");
        });
    }
    QCOMPARE(bool(conn.ConnectServer(QStringLiteral("NEW"), 0)), result);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QVERIFY(driver.finished());
    QCOMPARE(conn.ReportShare(), share);
    // Rows without a cluster expect an empty node. Where both servers are clustered, the node must
    // be NEW's NODEX and not OLD's NODEA.
    QCOMPARE(conn.State().m_strClusterOwnerNode, owner);
}

// The server name is filled in for %1. The fallback rows expect the mode to stay in the title
// while the name returns to OLD.
void TestConnectServer::titleKeepsTheMode_data()
{
    QTest::addColumn<std::function<void(HostBuilder&)>>("shape");
    QTest::addColumn<bool>("archive"); // else mailbox recovery
    QTest::addColumn<QString>("title");
    using Shape = std::function<void(HostBuilder&)>;
    const QString mailbox = QStringLiteral("Kovarin for Exchange \"MAILBOX RECOVERY\" - [%1]");
    const QString archive = QStringLiteral("Kovarin for Exchange \"RESTORE FROM ARCHIVE\" - [%1]");
    QTest::newRow("mailbox, accepted") << Shape([](HostBuilder&) {}) << false << mailbox.arg("NEW");
    QTest::newRow("mailbox, fallback") << Shape([](HostBuilder& h) { h.interfaceVersion(4); }) << false
                                       << mailbox.arg("OLD");
    // Here NEW is refused only after it has answered, a later point than the version check in the
    // row above, and the title must still come back whole.
    QTest::newRow("archive, fallback after its answers")
        << Shape([](HostBuilder& h) { h.initResult(KVR_E_EXCH55_UNSUPPORTED); }) << true << archive.arg("OLD");
}

void TestConnectServer::titleKeepsTheMode()
{
    QFETCH(std::function<void(HostBuilder&)>, shape);
    QFETCH(bool, archive);
    QFETCH(QString, title);
    buildLab(shape);
    // The modes are flags on the application object. One of the two is set per row, before the
    // frame is created and a title is needed.
    CKovarinApp app;
    (archive ? app.m_bRestoreArchiveMode : app.m_bMailboxRestoreMode) = 1;
    CMainFrame frame;
    connectOld(frame.Connection());
    MsgResponder responder;
    // The boxes are accepted whatever they say, since laterConnection already checks their texts.
    responder.answerAll(IDOK);
    // The result is left unchecked because it differs between the rows; only the title counts
    // here.
    frame.Connection().ConnectServer(QStringLiteral("NEW"), 0);
    QCOMPARE(frame.windowTitle(), title);
}

// The tests create a frame and dialogs and send key presses, so they need the application object
// that this macro sets up before it runs them.
QTEST_MAIN(TestConnectServer)
#include "tst_connectserver.moc"
