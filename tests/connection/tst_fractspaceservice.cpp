// The monitoring service client: the installation check on the target host,
// connecting, reading and storing, the snapshot auto-delete check at start-up
// and the sheet's thread (queue, refresh, stale reads, destruction).

#include "connection/clientsettings.h"
#include "connection/fractspaceservice.h"
#include "connection/serverconnection.h"
#include "fractspacerecords.h"
#include "labbuilder.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "sim/simworld.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

// Lets a volume list be a data column in autoDeleteCheck_data(). It has to stand at global scope
// and ahead of the first use of the type with QFETCH or addColumn.
Q_DECLARE_METATYPE(std::vector<KVR_FS_VOLUME>)

namespace {

KVR_FS_POLICY Policy(DWORD trigger, DWORD retain, DWORD disable) { return FsPolicy(trigger, retain, disable); }

// Volumes get the policy 60/6/85 while Monitor() gives the default policy 70/8/90, so a mix-up of
// the two would show in a comparison. The two flags are 0 or 1, and the auto-delete check warns
// only when both are set.
KVR_FS_VOLUME Volume(const QString& name, DWORD applies, DWORD autoDelete, std::vector<KVR_FS_LUN> luns)
{
    KVR_FS_VOLUME v = FsVolume(name, applies, Policy(60, 6, 85), std::move(luns));
    v.snapshotAutoDelete = autoDelete;
    return v;
}

// Builds the record of a monitor with one host, EXCH01, and touches nothing but the settings.
// Tests that need a service that is not installed, not ready or failing change those fields
// afterwards.
LabMonitor Monitor(std::vector<KVR_FS_VOLUME> volumes)
{
    LabMonitor m;
    m.settings.defaultPolicy = Policy(70, 8, 90);
    KVR_FS_HOST host;
    host.name = QStringLiteral("EXCH01");
    host.volumes = std::move(volumes);
    m.settings.hosts.push_back(host);
    return m;
}

LabMonitor PlainMonitor()
{
    return Monitor({Volume(QStringLiteral("vol1"), 1, 0, {FsLun(QStringLiteral("l1"), {QStringLiteral("E:\\")})}),
                    Volume(QStringLiteral("vol2"), 1, 0, {FsLun(QStringLiteral("l2"), {QStringLiteral("G:\\")})})});
}

const QString kNotInstalled = QStringLiteral(
    "Error: KovarService is not installed\n Please consult the Kovar documentation to troubleshoot the problem.");

// The cast to unsigned prints the negative HRESULT as its usual hexadecimal form, so E_POINTER
// gives "0x80004003".
QString ReadWarning(HRESULT hr)
{
    return QString::asprintf("Warning: Failed to obtain Fractional Space Policy Settings\nfrom the Kovarin Monitoring "
                             "Service.\n\nError Code: 0x%x.",
                             unsigned(hr));
}

// mountPoints is the finished list with a comma after every entry, the last one included, as in
// "E:\,". Both arguments go into one arg() call, so a percent sign in a volume name is not taken
// for a placeholder.
QString AutoDeleteWarning(const QString& volume, const QString& mountPoints)
{
    return QStringLiteral(
               "WARNING: Kovarin has detected that storage system snapshot auto-deletion policy is \n configured on "
               "filer volumes that store Kovarin backup set snapshot \n components. The storage system snapshot "
               "auto-deletion policy may delete some or \n all Kovarin backup set snapshot components and result in "
               "a situation where \n no Kovarin backup sets are available for restore. It is recommended to \n "
               "disable the storage system snapshot auto-deletion policy and use Kovarin to \n manage backup set "
               "retention instead. For more information, see the Kovarin online help.\nThe following LUNs reside "
               "in filer volumes that are have storage system snapshot auto-deletion policy enabled:\n Volume: "
               "%1\n LUNs and Mount Points: %2 ")
        .arg(volume, mountPoints);
}

// Reads what the lab's service holds, not the client's copy, so a test can tell a store that
// landed from an edit made only in memory. A missing host or monitor gives default settings
// instead of a null access.
KVR_FRACTIONAL_SPACE_SETTINGS StoredSettings(const Lab& lab)
{
    const auto host = lab.host(QStringLiteral("EXCH01"));
    return host && host->monitor ? host->monitor->settings : KVR_FRACTIONAL_SPACE_SETTINGS{};
}

// The first number is the pause for a service that is not ready, and the second the refresh
// interval. Tests that count signals use these zeros, since a timed refresh in between would upset
// their counts.
constexpr FractSpaceTimings kFast{0, 0, 2000};

} // namespace

class TestFractSpaceService : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void installationCheck_data();
    void installationCheck();
    void connect_data();
    void connect();
    void notReadyPausesOnce();
    void autoDeleteCheck_data();
    void autoDeleteCheck();
    void startupCheck_data();
    void startupCheck();
    void threadReadsAndRefreshes();
    void readBeforeStoreDoesNotTakeBackTheStore();
    void storeAnswers_data();
    void storeAnswers();
    void destructionLetsQueuedStoresLand();
    void destructionDuringSlowReadIsClean();
    void messagesReachTheGuiThread();

private:
    // Replaced for every row, so strings stored by one row, such as the connected server or the
    // auto-delete stamp, are not seen by the next.
    std::unique_ptr<ScratchRegistry> m_registry;
};

void TestFractSpaceService::init() { m_registry = std::make_unique<ScratchRegistry>(); }

// QtTest also runs this after a failed row, so the simulated world never stays registered for the
// row that follows.
void TestFractSpaceService::cleanup()
{
    UnregisterSimWorld();
    m_registry.reset();
}

void TestFractSpaceService::installationCheck_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("installed");
    QTest::newRow("installed on the Exchange host") << "EXCH01" << true;
    QTest::newRow("name in another case") << "exch01" << true;
    QTest::newRow("service there but not installed") << "EXCH02" << false;
    QTest::newRow("host without the service") << "EXCH03" << false;
    // EXCHDOWN carries an installed service, so only its being out of reach makes the answer
    // false.
    QTest::newRow("host that cannot be reached") << "EXCHDOWN" << false;
    QTest::newRow("unknown host") << "NOSUCH" << false;
    // This computer is not a lab host: it has no service, whatever EXCH01 has.
    QTest::newRow("this computer") << "" << false;
}

// Every row builds the same lab and only the host asked for differs. A wrong answer therefore
// comes from the choice of host, not from a different setup.
void TestFractSpaceService::installationCheck()
{
    QFETCH(QString, host);
    QFETCH(bool, installed);
    LabBuilder b;
    b.host("EXCH01").with([](LabHost& h) { h.monitor = PlainMonitor(); });
    b.host("EXCH02").with([](LabHost& h) {
        h.monitor = PlainMonitor();
        h.monitor->installed = false;
    });
    b.host("EXCH03");
    b.host("EXCHDOWN").reachable(false).with([](LabHost& h) { h.monitor = PlainMonitor(); });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    QCOMPARE(IsKovarServiceInstalled(host), installed);
}

void TestFractSpaceService::connect_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("change"); // what the lab's monitor does
    QTest::addColumn<int>("result");
    // Service and record are separate results. A failed creation leaves neither, while a failed
    // read still hands back the service without a record.
    QTest::addColumn<bool>("hasService");
    QTest::addColumn<bool>("hasRecord");
    QTest::addColumn<QString>("message");
    QTest::newRow("reads") << "EXCH01" << "" << int(S_OK) << true << true << "";
    QTest::newRow("not installed") << "EXCH01" << "uninstall" << int(E_FAIL) << false << false << kNotInstalled;
    QTest::newRow("creation refused")
        << "EXCH01" << "refuse" << int(E_ACCESSDENIED) << false << false
        << "Warning! Cannot connect to KovarService on EXCH01, hr=0x80070005. \n Please verify if KovarService is "
           "running.";
    QTest::newRow("read fails") << "EXCH01" << "readFails" << int(RPC_E_DISCONNECTED) << true << false
                                << ReadWarning(RPC_E_DISCONNECTED);
    // The call reports success but delivers nothing. The client has to turn that into E_POINTER,
    // so that callers never see S_OK without settings.
    QTest::newRow("success without a record")
        << "EXCH01" << "nullRecord" << int(E_POINTER) << true << false << ReadWarning(E_POINTER);
    // An empty host means this computer. The row adds no lab host for it, and the healthy service
    // on EXCH01 must not be used in its place.
    QTest::newRow("this computer has none") << "" << "" << int(E_FAIL) << false << false << kNotInstalled;
    // For an empty host the message says "local KovarService" instead of naming a host.
    QTest::newRow("this computer's own service refuses")
        << "" << "local" << int(E_ACCESSDENIED) << false << false
        << "Warning! Cannot connect to local KovarService, hr=0x80070005. \n Please verify if KovarService is running.";
}

void TestFractSpaceService::connect()
{
    QFETCH(QString, host);
    QFETCH(QString, change);
    QFETCH(int, result);
    QFETCH(bool, hasService);
    QFETCH(bool, hasRecord);
    QFETCH(QString, message);
    // This computer as a lab host of its own, with a service that refuses.
    qputenv("KOVARIN_COMPUTERNAME", "MGMT01");
    // The guard also runs when a QVERIFY or QCOMPARE returns early, so the computer name does not
    // leak into later tests.
    const auto restore = qScopeGuard([] { qunsetenv("KOVARIN_COMPUTERNAME"); });
    LabBuilder b;
    // MGMT01 joins the lab in this one row only. For the other row with an empty host, the name
    // set above matches no lab host, which yields "not installed".
    if (change == "local")
        b.host("MGMT01").with([](LabHost& h) {
            h.monitor = PlainMonitor();
            h.monitor->creationFailure = E_ACCESSDENIED;
        });
    b.host("EXCH01").with([&](LabHost& h) {
        h.monitor = PlainMonitor();
        if (change == "uninstall")
            h.monitor->installed = false;
        if (change == "refuse")
            h.monitor->creationFailure = E_ACCESSDENIED;
        // A fault is the result to return, a text and a delay in milliseconds. Here the read fails
        // at once.
        if (change == "readFails")
            h.monitor->faults.insert("getfractspacepolicies", {RPC_E_DISCONNECTED, QString(), 0});
        if (change == "nullRecord")
            h.monitor->nullRecord = true;
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    ComPtr<IKovarService> service;
    FractSpaceSettingsPtr settings;
    FractSpaceMessage shown;
    QCOMPARE(ConnectKovarService(host, kFast, &service, &settings, &shown), HRESULT(result));
    QCOMPARE(bool(service), hasService);
    QCOMPARE(bool(settings), hasRecord);
    QCOMPARE(shown.text, message);
    // The record is compared whole with a fresh PlainMonitor(), so a field lost on the way from
    // the service would show up here.
    if (hasRecord)
        QCOMPARE(*settings, PlainMonitor().settings);
}

void TestFractSpaceService::notReadyPausesOnce()
{
    // A service still starting gets one pause, then the read: no second ask.
    LabBuilder b;
    // ready is never switched on later, so the S_OK below can only mean that the client went ahead
    // with the read after its pause.
    b.host("EXCH01").with([](LabHost& h) {
        h.monitor = PlainMonitor();
        h.monitor->ready = false;
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    ComPtr<IKovarService> service;
    FractSpaceSettingsPtr settings;
    FractSpaceMessage shown;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(ConnectKovarService("EXCH01", {300, 0, 1000}, &service, &settings, &shown), S_OK);
    const qint64 took = clock.elapsed();
    // The lower bound shows that the 300 ms pause was taken. The upper one limits the total wait
    // and leaves a loaded machine 1700 ms for the rest.
    QVERIFY2(took >= 300 && took < 2000, qPrintable(QString::number(took)));
    QVERIFY(settings);
}

void TestFractSpaceService::autoDeleteCheck_data()
{
    QTest::addColumn<std::vector<KVR_FS_VOLUME>>("volumes");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("warning");
    const auto e = FsLun("e", {"E:\\"});
    const auto f = FsLun("f", {"F:\\", "F:\\mnt\\logs\\"});
    // A copy of the LUN is changed, so the other rows are unaffected. Its only mount point is
    // marked as deleted.
    auto deletedMp = FsLun("g", {"G:\\"});
    deletedMp.mountPoints[0].state = KVR_FS_STATE_DELETED;
    QTest::newRow("none on") << std::vector{Volume("v1", 1, 0, {e})} << int(S_OK) << "";
    // v1 has a policy but no auto-delete, so the warning is about v2 alone. All mount points of
    // its LUN are listed, each followed by a comma.
    QTest::newRow("on where a policy applies")
        << std::vector{Volume("v1", 1, 0, {e}), Volume("v2", 1, 1, {f})} << int(E_FAIL)
        << AutoDeleteWarning("v2", "F:\\,F:\\mnt\\logs\\,");
    QTest::newRow("on, but no policy applies") << std::vector{Volume("v1", 0, 1, {e})} << int(S_OK) << "";
    // v1 is passed over because no policy applies to it. v2 is the first volume with both flags
    // set, and v3 goes unmentioned although it has them too.
    QTest::newRow("only the first match is named")
        << std::vector{Volume("v1", 0, 1, {e}), Volume("v2", 1, 1, {e}), Volume("v3", 1, 1, {f})} << int(E_FAIL)
        << AutoDeleteWarning("v2", "E:\\,");
    QTest::newRow("deleted mount points are listed too")
        << std::vector{Volume("v1", 1, 1, {deletedMp, e})} << int(E_FAIL) << AutoDeleteWarning("v1", "G:\\,E:\\,");
    // The message has to grow with the name. A text cut to a fixed length would differ from the
    // expected one.
    const QString longName(3000, QLatin1Char('v'));
    QTest::newRow("a long name is never cut")
        << std::vector{Volume(longName, 1, 1, {e})} << int(E_FAIL) << AutoDeleteWarning(longName, "E:\\,");
}

void TestFractSpaceService::autoDeleteCheck()
{
    QFETCH(std::vector<KVR_FS_VOLUME>, volumes);
    QFETCH(int, result);
    QFETCH(QString, warning);
    const LabMonitor m = Monitor(volumes);
    FractSpaceMessage shown;
    QCOMPARE(CheckSnapshotAutoDelete(&m.settings, &shown), HRESULT(result));
    // For the rows that return S_OK the expected text is empty, so the check must leave the
    // message blank.
    QCOMPARE(shown.text, warning);
    // A missing record is an error of its own, not the same as a record with nothing to warn
    // about.
    QCOMPARE(CheckSnapshotAutoDelete(nullptr, &shown), E_POINTER);
}

void TestFractSpaceService::startupCheck_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("boxes");
    // The stamp records that the check was made, whatever it found. It is set with auto-delete on
    // or off, but not when the service is missing or its record could not be read.
    QTest::addColumn<bool>("stamped");
    const QString warning = AutoDeleteWarning("vol2", "G:\\,");
    QTest::newRow("installed, auto-delete off") << "" << QStringList() << true;
    QTest::newRow("installed, auto-delete on") << "autoDelete" << QStringList{warning} << true;
    // Auto-delete is on here as well, but with policyApplies at 0 the volume does not count, so no
    // box appears.
    QTest::newRow("auto-delete on, policy not applying") << "autoDeleteNoPolicy" << QStringList() << true;
    QTest::newRow("not installed") << "uninstall" << QStringList{kNotInstalled} << false;
    QTest::newRow("no service on the host") << "none" << QStringList{kNotInstalled} << false;
    QTest::newRow("success without a record") << "nullRecord" << QStringList{ReadWarning(E_POINTER)} << false;
    QTest::newRow("read fails")
        << "readFails" << QStringList{ReadWarning(E_ACCESSDENIED)} << false;
}

void TestFractSpaceService::startupCheck()
{
    QFETCH(QString, change);
    QFETCH(QStringList, boxes);
    QFETCH(bool, stamped);
    LabBuilder b;
    b.host("EXCH01").with([&](LabHost& h) {
        // Returns before a monitor is assigned, which leaves the host without the service. The
        // lines below rely on the monitor being there.
        if (change == "none")
            return;
        h.monitor = PlainMonitor();
        // This is vol2 with mount point G:\, the one named in the expected warning.
        KVR_FS_VOLUME& vol2 = h.monitor->settings.hosts[0].volumes[1];
        if (change == "autoDelete" || change == "autoDeleteNoPolicy")
            vol2.snapshotAutoDelete = 1;
        if (change == "autoDeleteNoPolicy")
            vol2.policyApplies = 0;
        if (change == "uninstall")
            h.monitor->installed = false;
        if (change == "nullRecord")
            h.monitor->nullRecord = true;
        if (change == "readFails")
            h.monitor->faults.insert("getfractspacepolicies", {E_ACCESSDENIED, QString(), 0});
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    // At start-up the server about to be connected is the stored one.
    QString server = QStringLiteral("EXCH01");
    // TRUE_ makes the call write the string and 0, used further down, makes it read.
    // WarnSnapshotAutoDelete() takes no server argument, so it depends on this value being stored
    // first.
    QVERIFY(GetSetClientString(server, TRUE_, QStringLiteral("ConnectedExchServer")));
    MsgResponder responder;
    // Boxes are announced before the call that raises them.
    for (const QString& text : boxes)
        responder.expect(text);
    CServerConnection conn;
    conn.WarnSnapshotAutoDelete();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QString stamp;
    // A result other than 0 means the string was found. Only its presence is checked, because its
    // content depends on the time of the run.
    QCOMPARE(GetSetClientString(stamp, 0, QStringLiteral("WarnSnapshotAutoDeleteLastTime")) != 0, stamped);
}

void TestFractSpaceService::threadReadsAndRefreshes()
{
    LabBuilder b;
    b.host("EXCH01").with([](LabHost& h) { h.monitor = PlainMonitor(); });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    // The refresh interval is 100 ms here, so the change made below can arrive without a call to
    // PostReload().
    CFractSpaceService service("EXCH01", {0, 100, 2000});
    QVERIFY(service.StartMonitoring());
    QCOMPARE(service.ConnectResult(), S_OK);
    QVERIFY(service.HasService());
    // The first read is over when StartMonitoring() returns, so the settings are checked without
    // waiting. The pointer is tested before the next line dereferences it.
    QVERIFY(service.Settings());
    QCOMPARE(service.Settings()->defaultPolicy, Policy(70, 8, 90));
    // The service changes on its own; the refresh timer brings it in.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) { h.monitor->settings.defaultPolicy.backupsToRetain = 12; },
                            nullptr));
    // The macro evaluates Settings() again on every try, which matters because a refresh may put a
    // new record in place of the old one. It also processes events while it waits.
    QTRY_COMPARE_WITH_TIMEOUT(service.Settings()->defaultPolicy.backupsToRetain, DWORD(12), 3000);
}

void TestFractSpaceService::readBeforeStoreDoesNotTakeBackTheStore()
{
    // A slow read is queued before a store: its record predates the user's
    // change and must not replace it in memory.
    LabBuilder b;
    b.host("EXCH01").with([](LabHost& h) { h.monitor = PlainMonitor(); });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    CFractSpaceService service("EXCH01", kFast);
    QVERIFY(service.StartMonitoring());
    // The delay is added only after StartMonitoring(), so the first read is quick and just the
    // later ones take 300 ms. They still succeed, so only their age can be a reason to ignore
    // them.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) {
        h.monitor->faults.insert("getfractspacepolicies", {S_OK, QString(), 300});
    }, nullptr));
    // The spies are in place before anything is posted, so no signal can be missed.
    QSignalSpy changed(&service, &CFractSpaceService::settingsChanged);
    QSignalSpy stored(&service, &CFractSpaceService::storeFinished);
    // The order of these steps is the point of the test: the read is queued first, then the record
    // is edited in memory, then the store is queued. The read still finds the old trigger of 70 in
    // the service.
    service.PostReload();
    service.Settings()->defaultPolicy.deleteTriggerPercent = 33;
    const quint64 ticket = service.PostStore();
    // A ticket of 0 would mean that nothing was queued.
    QVERIFY(ticket);
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, 3000);
    QCOMPARE(stored.at(0).at(1).value<HRESULT>(), S_OK);
    // Memory and service must both hold 33. Had the late read been applied, memory would have gone
    // back to 70.
    QCOMPARE(service.Settings()->defaultPolicy.deleteTriggerPercent, DWORD(33));
    QCOMPARE(StoredSettings(*lab).defaultPolicy.deleteTriggerPercent, DWORD(33));
    // The read was queued ahead of the store, so it is over once storeFinished has arrived. A
    // dropped read must not announce a change either, or listeners would reload for nothing.
    QCOMPARE(changed.size(), 0);
    // A read made after the store counts again.
    service.PostReload();
    QTRY_COMPARE_WITH_TIMEOUT(changed.size(), 1, 3000);
    QCOMPARE(service.Settings()->defaultPolicy.deleteTriggerPercent, DWORD(33));
}

void TestFractSpaceService::storeAnswers_data()
{
    // The fault column is the result the service gives to a store, and S_OK is 0, which the test
    // takes to mean no fault at all.
    QTest::addColumn<int>("fault");
    QTest::addColumn<bool>("landed");
    QTest::newRow("stored") << int(S_OK) << true;
    QTest::newRow("refused") << int(E_ACCESSDENIED) << false;
    QTest::newRow("connection lost") << int(RPC_S_SERVER_UNAVAILABLE_HR) << false;
}

void TestFractSpaceService::storeAnswers()
{
    QFETCH(int, fault);
    QFETCH(bool, landed);
    LabBuilder b;
    b.host("EXCH01").with([&](LabHost& h) {
        h.monitor = PlainMonitor();
        if (fault)
            h.monitor->faults.insert("setfractspacepolicies", {HRESULT(fault), QStringLiteral("refused"), 0});
    });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    CFractSpaceService service("EXCH01", kFast);
    QVERIFY(service.StartMonitoring());
    QSignalSpy stored(&service, &CFractSpaceService::storeFinished);
    // The volume starts with 6 backups to retain, so finding 99 in the lab proves that the store
    // arrived.
    service.Settings()->hosts[0].volumes[1].policy.backupsToRetain = 99;
    const quint64 ticket = service.PostStore();
    QTRY_COMPARE_WITH_TIMEOUT(stored.size(), 1, 3000);
    // storeFinished carries the ticket first and the result second. The ticket lets a caller match
    // an answer to the PostStore() call it belongs to.
    QCOMPARE(stored.at(0).at(0).value<quint64>(), ticket);
    QCOMPARE(stored.at(0).at(1).value<HRESULT>(), HRESULT(fault));
    // The comparison gives a bool that is held against landed, so the refused rows also prove that
    // the lab kept its old value.
    QCOMPARE(StoredSettings(*lab).hosts[0].volumes[1].policy.backupsToRetain == 99, landed);
    // The record in memory keeps the user's change either way.
    QCOMPARE(service.Settings()->hosts[0].volumes[1].policy.backupsToRetain, DWORD(99));
}

void TestFractSpaceService::destructionLetsQueuedStoresLand()
{
    LabBuilder b;
    // Each store takes 200 ms, so both are still pending or under way when the service goes out of
    // scope.
    b.host("EXCH01").with([](LabHost& h) {
        h.monitor = PlainMonitor();
        h.monitor->faults.insert("setfractspacepolicies", {S_OK, QString(), 200});
    });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    {
        // The inner block makes the destructor run before the lab is examined. The 50 ms refresh
        // adds timed reads to the queue as a further disturbance.
        CFractSpaceService service("EXCH01", {0, 50, 2000});
        QVERIFY(service.StartMonitoring());
        service.Settings()->defaultPolicy.backupsToRetain = 3;
        service.PostStore();
        service.PostReload();
        // The edit to 4 follows the first PostStore(), and the lab began with 8. Finding 4 at the
        // end therefore means that the second store, the last in the queue, was carried out and
        // was not overtaken by the first.
        service.Settings()->defaultPolicy.backupsToRetain = 4;
        service.PostStore();
    }
    // The destructor returned: the thread is joined and both stores were made.
    QCOMPARE(StoredSettings(*lab).defaultPolicy.backupsToRetain, DWORD(4));
}

void TestFractSpaceService::destructionDuringSlowReadIsClean()
{
    LabBuilder b;
    b.host("EXCH01").with([](LabHost& h) { h.monitor = PlainMonitor(); });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    // Held by pointer so that the test can choose the moment of destruction and time it.
    auto service = std::make_unique<CFractSpaceService>("EXCH01", FractSpaceTimings{0, 10, 2000});
    QVERIFY(service->StartMonitoring());
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) {
        h.monitor->faults.insert("getfractspacepolicies", {S_OK, QString(), 150});
    }, nullptr));
    // Five reads of 150 ms add up to 750 ms. Waiting for all of them would still take about 720 ms
    // after the short wait below, well over the limit of 600 ms.
    for (int i = 0; i < 5; ++i)
        service->PostReload();
    // Gives the thread time to get into a read, so that destruction meets one under way and not
    // just a waiting queue.
    QTest::qWait(30);
    QElapsedTimer clock;
    clock.start();
    service.reset();
    // Only the read under way is waited for; the queued ones are dropped.
    QVERIFY2(clock.elapsed() < 600, qPrintable(QString::number(clock.elapsed())));
    // Delivers whatever is still in the event queue now that the service is gone. An event that
    // still used the destroyed object would show up here.
    QCoreApplication::processEvents();
}

void TestFractSpaceService::messagesReachTheGuiThread()
{
    LabBuilder b;
    b.host("EXCH01").with([](LabHost& h) {
        h.monitor = PlainMonitor();
        h.monitor->faults.insert("getfractspacepolicies", {E_FAIL, QString(), 0});
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    CFractSpaceService service("EXCH01", kFast);
    // The handler fills these two. onThread stays null until a message arrives, so a message that
    // never came would fail the thread check as well.
    QStringList texts;
    QThread* onThread = nullptr;
    // Connected before StartMonitoring(), because the warning comes from the first read. Passing
    // the service as context ties the handler to the thread that object lives in, so it does not
    // run on the emitting thread.
    QObject::connect(&service, &CFractSpaceService::message, &service, [&](const QString& text, unsigned) {
        texts << text;
        onThread = QThread::currentThread();
    });
    QVERIFY(service.StartMonitoring());
    QCOMPARE(service.ConnectResult(), E_FAIL);
    // The service object was created and only its read failed, so the connection stays while the
    // record is missing.
    QVERIFY(service.HasService());
    QVERIFY(!service.Settings());
    // Compared without another wait, so the message must have been delivered, exactly once, by the
    // time StartMonitoring() returned.
    QCOMPARE(texts, QStringList{ReadWarning(E_FAIL)});
    QCOMPARE(onThread, QCoreApplication::instance()->thread());
    // Without a record there is nothing to store.
    QCOMPARE(service.PostStore(), quint64(0));
}

// The test class is defined in this source file, so its generated moc code has to be included
// after it.
QTEST_MAIN(TestFractSpaceService)
#include "tst_fractspaceservice.moc"
