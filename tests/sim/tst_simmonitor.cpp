// The lab's monitoring service: its state in lab.json (bad values named,
// figures beyond a JSON number's precision, unknown keys kept through a
// store) and the object's answers with faults as data.

#include "labbuilder.h"
#include "sim/simmonitor.h"
#include "sim/simworld.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Single quotes stand for double ones so that the rows stay readable. The swap is blind: an
// apostrophe inside a value would become a quote and break the JSON.
QByteArray Json(const char* text) { return QByteArray(text).replace('\'', '"'); }

// Null comes back both when the file cannot be written and when the lab refuses its content; only
// the second can fill error. The caller keeps dir alive, since its destructor removes the
// directory the lab lives in.
std::shared_ptr<Lab> OpenJson(QTemporaryDir& dir, const QByteArray& content, QString* error)
{
    QFile f(dir.filePath("lab.json"));
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    f.write(content);
    // Closing flushes the buffered bytes, so that Lab::open reads the whole file.
    f.close();
    return Lab::open(dir.path(), error);
}

// The code travels through hr and the object through the return value, so a test can check that
// the two agree.
ComPtr<IKovarService> Create(const QString& host, HRESULT* hr)
{
    ComPtr<IKovarService> service;
    *hr = CoCreateInstanceEx(CLSID_KovarService, host, IID_IKovarService, service);
    return service;
}

} // namespace

class TestSimMonitor : public QObject {
    Q_OBJECT
private slots:
    // QtTest calls this after every data row, also a failed one, so no row answers from the lab of
    // the row before it.
    void cleanup() { UnregisterSimWorld(); }
    void badValuesNamed_data();
    void badValuesNamed();
    void storeKeepsWhatItDoesNotKnow();
    void creation_data();
    void creation();
    void faultsAsData_data();
    void faultsAsData();
};

// A row holds just the monitor value. Every expected path starts with hosts[0].monitor because
// badValuesNamed() wraps the value in a lab of one host.
void TestSimMonitor::badValuesNamed_data()
{
    QTest::addColumn<QByteArray>("monitor");
    QTest::addColumn<QString>("cause");
    QTest::newRow("not an object") << Json("[1]") << "\"hosts[0].monitor\" must be an object";
    QTest::newRow("installed not a flag") << Json("{'installed': 1}") << "\"hosts[0].monitor.installed\" must be true";
    QTest::newRow("volume name") << Json("{'hosts': [{'volumes': [{'name': 5}]}]}")
                                 << "\"hosts[0].monitor.hosts[0].volumes[0].name\" must be a string";
    // The figure needs 33 bits. Cut to a DWORD it would become 0xFFFFFFFF and pass as a
    // percentage, so it has to be refused instead.
    QTest::newRow("percent beyond 32 bits") << Json("{'hosts': [{'volumes': [{'fractionalReservePercent': '0x1FFFFFFFF'}]}]}")
                                            << "\"hosts[0].monitor.hosts[0].volumes[0].fractionalReservePercent\" must be a number";
    // The field is a quint64, in which -5 would wrap to 2^64 - 5.
    QTest::newRow("negative bytes") << Json("{'hosts': [{'volumes': [{'usedReserveBytes': -5}]}]}")
                                    << "\"hosts[0].monitor.hosts[0].volumes[0].usedReserveBytes\" must be a number";
    QTest::newRow("mount point not an object") << Json("{'hosts': [{'volumes': [{'luns': [{'mountPoints': ['E:']}]}]}]}")
                                               << "\"hosts[0].monitor.hosts[0].volumes[0].luns[0].mountPoints[0]\" must be an object";
    QTest::newRow("opaque words") << Json("{'opaque': [1, 2]}") << "\"hosts[0].monitor.opaque\" must be a list of 4 numbers";
    QTest::newRow("fault not an object") << Json("{'faults': {'IsReady': 5}}")
                                         << "\"hosts[0].monitor.faults.IsReady\" must be an object";
}

void TestSimMonitor::badValuesNamed()
{
    QFETCH(QByteArray, monitor);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    QString error;
    // The row's value went through Json() already and is spliced in raw; the tail closes the host,
    // the list and the lab.
    QVERIFY(!OpenJson(dir, Json("{'hosts': [{'name': 'EXCH01', 'monitor': ") + monitor + "}]}", &error));
    // A null lab alone could also mean an unwritable file; the named cause proves that the value
    // was refused.
    QVERIFY2(error.contains(cause), qPrintable(error));
}

void TestSimMonitor::storeKeepsWhatItDoesNotKnow()
{
    QTemporaryDir dir;
    QString error;
    // Known keys are mixed with unknown ones at three depths: comment on the monitor, note on a
    // volume, serial on a mount point. The four backslashes become two in the JSON and one in the
    // value, E:\.
    auto lab = OpenJson(dir,
                        Json("{'hosts': [{'name': 'EXCH01', 'monitor': {'comment': 'demo', 'hosts': [{'name': "
                             "'EXCH01', 'volumes': [{'name': 'vol1', 'note': 'kept', 'usedReserveBytes': "
                             "'18014398509481985', 'luns': [{'name': 'l', 'mountPoints': [{'path': 'E:\\\\', "
                             "'serial': 7}]}]}]}]}}]}"),
                        &error);
    QVERIFY2(lab, qPrintable(error));
    RegisterSimWorld(lab);
    HRESULT hr = S_OK;
    ComPtr<IKovarService> service = Create("EXCH01", &hr);
    QCOMPARE(hr, S_OK);
    KVR_FRACTIONAL_SPACE_SETTINGS* read = nullptr;
    QCOMPARE(service->GetFractSpacePolicies(&read), S_OK);
    QVERIFY(read);
    // The reference points into the record that is stored below, so the edits through it are what
    // the service gets. It dangles once the record is freed.
    KVR_FS_VOLUME& vol = read->hosts[0].volumes[0];
    // 2^54 + 1 is beyond a double's precision: it must come through exact.
    QCOMPARE(vol.usedReserveBytes, quint64(18014398509481985ull));
    // Figures that lab.json leaves out read as not available, not as 0.
    QCOMPARE(vol.availableReserveBytes, KVR_FS_BYTES_NA);
    QCOMPARE(vol.fractionalReservePercent, KVR_FS_PERCENT_NA);
    vol.policy.deleteTriggerPercent = 42;
    // The last word is the largest DWORD, which a detour through a signed 32-bit number would
    // spoil.
    vol.opaque40 = {1, 2, 3, 0xFFFFFFFF};
    QCOMPARE(service->SetFractSpacePolicies(read), S_OK);
    FreeFractionalSpaceSettings(read);

    // The lab is opened a second time from its directory, to check what the store wrote there.
    auto again = Lab::open(dir.path(), &error);
    QVERIFY2(again, qPrintable(error));
    // Copied, because host() returns the record by value and the temporary is gone after this
    // statement.
    const LabMonitor m = *again->host("EXCH01")->monitor;
    QCOMPARE(m.settings.hosts[0].volumes[0].policy.deleteTriggerPercent, DWORD(42));
    QCOMPARE(m.settings.hosts[0].volumes[0].opaque40, (std::array<DWORD, 4>{1, 2, 3, 0xFFFFFFFF}));
    QCOMPARE(m.settings.hosts[0].volumes[0].usedReserveBytes, quint64(18014398509481985ull));
    // Keys the settings have no field for are found in extra, at the same place in the tree as in
    // lab.json.
    const QJsonObject vo = m.extra["hosts"].toArray()[0].toObject()["volumes"].toArray()[0].toObject();
    QCOMPARE(vo["note"].toString(), QStringLiteral("kept"));
    QCOMPARE(vo["luns"].toArray()[0].toObject()["mountPoints"].toArray()[0].toObject()["serial"].toInt(), 7);
    QCOMPARE(m.extra["comment"].toString(), QStringLiteral("demo"));
}

// A monitor that is marked as not installed and a host without a monitor record must give the same
// code.
void TestSimMonitor::creation_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("result");
    QTest::newRow("installed") << "" << int(S_OK);
    QTest::newRow("not installed") << "uninstall" << int(REGDB_E_CLASSNOTREG);
    QTest::newRow("no service") << "none" << int(REGDB_E_CLASSNOTREG);
    QTest::newRow("creation fails") << "fail" << int(E_ACCESSDENIED);
    // The product server missing does not take the monitoring service with it.
    QTest::newRow("no product server") << "noServer" << int(S_OK);
}

void TestSimMonitor::creation()
{
    QFETCH(QString, change);
    QFETCH(int, result);
    LabBuilder b;
    // The flag given to installed() concerns the product server; the monitor has its own, set in
    // the lambda.
    b.host("EXCH01").installed(change != "noServer").with([&](LabHost& h) {
        if (change == "none")
            return;
        h.monitor = LabMonitor();
        h.monitor->installed = change != "uninstall";
        if (change == "fail")
            h.monitor->creationFailure = E_ACCESSDENIED;
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    HRESULT hr = S_OK;
    const ComPtr<IKovarService> service = Create("EXCH01", &hr);
    QCOMPARE(hr, HRESULT(result));
    QCOMPARE(bool(service), result == S_OK);
}

void TestSimMonitor::faultsAsData_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<int>("hr");
    QTest::addColumn<int>("delayMs");
    QTest::newRow("read fails with its text") << "GetFractSpacePolicies" << int(E_ACCESSDENIED) << 0;
    QTest::newRow("store fails") << "SetFractSpacePolicies" << int(RPC_E_DISCONNECTED) << 0;
    QTest::newRow("every method, slow") << "*" << int(E_FAIL) << 150;
}

void TestSimMonitor::faultsAsData()
{
    QFETCH(QString, method);
    QFETCH(int, hr);
    QFETCH(int, delayMs);
    LabBuilder b;
    b.host("EXCH01").with([&](LabHost& h) {
        h.monitor = LabMonitor();
        // Not ready, so that IsReady() has to overwrite the 1 that the test puts in its variable.
        h.monitor->ready = false;
        // Faults are keyed by the method's name in lower case; the key * stands for every method.
        h.monitor->faults.insert(method.toLower(), {HRESULT(hr), QStringLiteral("the filer said no"), delayMs});
    });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    HRESULT created = S_OK;
    ComPtr<IKovarService> service = Create("EXCH01", &created);
    QCOMPARE(created, S_OK);
    // Started after the creation, so that only the calls themselves count towards the delay.
    QElapsedTimer clock;
    clock.start();
    KVR_FRACTIONAL_SPACE_SETTINGS* read = nullptr;
    const HRESULT got = service->GetFractSpacePolicies(&read);
    const bool readFails = method == "GetFractSpacePolicies" || method == "*";
    QCOMPARE(got, readFails ? HRESULT(hr) : S_OK);
    QCOMPARE(read == nullptr, readFails);
    QString description;
    // Error text must be there exactly when the read failed, and it is fetched before the next
    // call to the service.
    QCOMPARE(GetErrorInfo(&description), readFails);
    if (readFails)
        QCOMPARE(description, QStringLiteral("the filer said no"));
    QVERIFY(clock.elapsed() >= delayMs);
    KVR_FRACTIONAL_SPACE_SETTINGS record;
    // The store fails in its own row and in the row for every method; a fault on the read leaves
    // it alone.
    QCOMPARE(service->SetFractSpacePolicies(&record), method == "GetFractSpacePolicies" ? S_OK : HRESULT(hr));
    BOOL ready = 1;
    QCOMPARE(service->IsReady(&ready), method == "*" ? HRESULT(hr) : S_OK);
    if (method != "*")
        QCOMPARE(ready, 0);
    FreeFractionalSpaceSettings(read);
}

QTEST_MAIN(TestSimMonitor)
#include "tst_simmonitor.moc"
