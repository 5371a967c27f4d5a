// A simulated host as verification computer: its settings, and the
// verifications an Exchange server runs on it.

#include "interfaces/kvrcatalogue.h"
#include "interfaces/kvrrequests.h"
#include "sim/lab.h"
#include "support/exchangefixture.h"
#include "support/labbuilder.h"
#include "support/simtesthelpers.h"

#include <QtTest>

namespace {

const QString kExch = QStringLiteral("EXCH01");
const QString kVerify = QStringLiteral("VERIFY01");

// Holds the out parameters of one GetVerificationSettings call. hr starts as a failure, so a
// Settings that was never filled in can't pass for a good answer.
struct Settings {
    HRESULT hr = E_FAIL;
    QString host, path, mountDir;
    BOOL useDriveLetter = 1;
    DWORD build = 0;
    BOOL throttling = 0;
    DWORD count = 0;
};

// Passes a failed call on in hr instead of stopping, so a caller that cares has to compare hr
// itself. The tool number picks which program's path comes back: 1 gives the eseutil.exe path and
// 0 the esefile.exe path, as defaultsAnswerValid shows.
Settings Read(IKvrServer* server, LONG tool = 1)
{
    Settings s;
    s.hr = server->GetVerificationSettings(&s.host, &s.path, tool, 0, &s.mountDir, &s.useDriveLetter, &s.build,
                                           &s.throttling, &s.count);
    return s;
}

} // namespace

// QtTest runs the private slots and feeds each row of a _data slot to the slot of the same name.
// Each test builds and registers its own lab, so none relies on what another one left behind.
class TestSimVerify : public QObject {
    Q_OBJECT
private slots:
    void defaultsAnswerValid();
    void storeSettings_data();
    void storeSettings();
    void throttling_data();
    void throttling();
    void verificationRunsOnTheComputer_data();
    void verificationRunsOnTheComputer();
};

// The host is built from its name alone, so the values read here are the defaults. With no
// verification computer set, the server names itself as the host.
void TestSimVerify::defaultsAnswerValid()
{
    LabBuilder b;
    b.host(kExch);
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    ComPtr<IKvrServer> server = CreateSimServer(kExch);
    QVERIFY(server);
    const Settings eseutil = Read(server.get());
    QCOMPARE(HexCode(eseutil.hr), HexCode(S_OK));
    QCOMPARE(eseutil.host, kExch);
    QCOMPARE(eseutil.path, QStringLiteral("C:\\Program Files\\Exchsrvr\\bin\\eseutil.exe"));
    QCOMPARE(eseutil.useDriveLetter, 1);
    // 652 is also the lowest build that throttling_data expects to accept throttling, so a default
    // host must be able to throttle.
    QVERIFY(eseutil.build >= 652);
    const Settings esefile = Read(server.get(), 0);
    QCOMPARE(esefile.path, QStringLiteral("C:\\Exchsrvr\\bin\\esefile.exe"));
}

void TestSimVerify::storeSettings_data()
{
    QTest::addColumn<QString>("toolPath");
    QTest::addColumn<QString>("mountDir");
    QTest::addColumn<bool>("useDriveLetter");
    // The expected HRESULT travels as quint32, with 0 for S_OK. QtTest wants a cell's type to
    // match its column exactly, hence the 0u literals and the casts; the test turns the value back
    // into an HRESULT to compare it.
    QTest::addColumn<quint32>("expected");

    // Valid on the host of storeSettings, which gets drives C and D. The rows that use Q:
    // therefore name a missing drive. A bad tool path is expected to give E_INVALIDARG, a bad
    // mount directory KVR_E_MOUNT_POINT_SETTINGS.
    const QString tool = QStringLiteral("D:\\Exchsrvr\\bin\\eseutil.exe");
    QTest::newRow("directory") << tool << QStringLiteral("D:\\Mount") << false << 0u;
    QTest::newRow("drive letter without a directory") << tool << QString() << true << 0u;
    QTest::newRow("relative tool path") << QStringLiteral("bin\\eseutil.exe") << QString() << true
                                        << quint32(E_INVALIDARG);
    QTest::newRow("tool on a missing drive") << QStringLiteral("Q:\\eseutil.exe") << QString() << true
                                             << quint32(E_INVALIDARG);
    QTest::newRow("directory mode without a directory") << tool << QString() << false
                                                        << quint32(KVR_E_MOUNT_POINT_SETTINGS);
    QTest::newRow("directory on a missing drive") << tool << QStringLiteral("Q:\\Mount") << false
                                                  << quint32(KVR_E_MOUNT_POINT_SETTINGS);
    QTest::newRow("a drive root is no directory") << tool << QStringLiteral("D:\\") << false
                                                  << quint32(KVR_E_MOUNT_POINT_SETTINGS);
    // Drive letter mode is on here, yet the call must still fail: a directory that is given gets
    // checked in either mode. Just an empty one is accepted, and then only with a drive letter.
    QTest::newRow("relative directory") << tool << QStringLiteral("Mount") << true
                                        << quint32(KVR_E_MOUNT_POINT_SETTINGS);
}

void TestSimVerify::storeSettings()
{
    QFETCH(QString, toolPath);
    QFETCH(QString, mountDir);
    QFETCH(bool, useDriveLetter);
    QFETCH(quint32, expected);

    LabBuilder b;
    // The old values differ from those in the rows, so a refused call that stored even part of its
    // input would show. For example, the relative tool path row asks for a drive letter, and
    // useDriveLetter must still read 0 afterwards.
    b.host(kVerify).drives(QStringLiteral("CD")).with([](LabHost& h) {
        h.verification.eseutilPath = QStringLiteral("C:\\Old\\eseutil.exe");
        h.verification.mountDir = QStringLiteral("C:\\OldMount");
        h.verification.useDriveLetter = 0;
    });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    ComPtr<IKvrServer> server = CreateSimServer(kVerify);
    QCOMPARE(HexCode(server->SetVerificationSettings(kExch, toolPath, 1, 0, mountDir, useDriveLetter ? 1 : 0)),
             HexCode(HRESULT(expected)));

    // What the next program reads from lab.json.
    QString error;
    // A second Lab opened on the same folder sees what was saved to disk, not what the first one
    // holds in memory.
    auto reopened = Lab::open(lab->root(), &error);
    QVERIFY2(reopened, qPrintable(error));
    const LabVerificationSettings v = reopened->host(kVerify)->verification;
    QCOMPARE(v.eseutilPath, expected ? QStringLiteral("C:\\Old\\eseutil.exe") : toolPath);
    QCOMPARE(v.mountDir, expected ? QStringLiteral("C:\\OldMount") : mountDir);
    QCOMPARE(v.useDriveLetter, expected ? 0u : quint32(useDriveLetter));
    // After a successful store the same values must also come back through the interface, from the
    // server object that took them.
    if (!expected) {
        const Settings s = Read(server.get());
        QCOMPARE(HexCode(s.hr), HexCode(S_OK));
        QCOMPARE(s.path, toolPath);
        QCOMPARE(s.mountDir, mountDir);
    }
}

void TestSimVerify::throttling_data()
{
    QTest::addColumn<quint32>("build");
    QTest::addColumn<bool>("on");
    QTest::addColumn<quint32>("count");
    QTest::addColumn<quint32>("expected");

    // A count of 0 is accepted when switching off but refused when switching on. The last two rows
    // differ only in the build, 652 against 651, and so pin the limit from both sides.
    QTest::newRow("on") << 700u << true << 150u << 0u;
    QTest::newRow("off") << 700u << false << 0u << 0u;
    QTest::newRow("on without a count") << 700u << true << 0u << quint32(E_INVALIDARG);
    QTest::newRow("first build that has it") << 652u << true << 5u << 0u;
    QTest::newRow("build without it") << 651u << true << 5u << quint32(E_NOTIMPL);
}

void TestSimVerify::throttling()
{
    QFETCH(quint32, build);
    QFETCH(bool, on);
    QFETCH(quint32, count);
    QFETCH(quint32, expected);

    LabBuilder b;
    // Throttling starts switched on with a count of 9, which no row uses. The off row thus proves
    // a real change, and a refused row can be told from one that was stored.
    b.host(kVerify).with([&](LabHost& h) {
        h.verification.build = build;
        h.verification.throttle = 1;
        h.verification.throttleCount = 9;
    });
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    ComPtr<IKvrServer> server = CreateSimServer(kVerify);
    QCOMPARE(HexCode(server->SetEseutilThrottling(on ? 1 : 0, count)), HexCode(HRESULT(expected)));
    const Settings s = Read(server.get());
    // A refusal must leave both values alone. With build 651 and a count of 5 the call gives
    // E_NOTIMPL, and the settings still read 1 and 9.
    QCOMPARE(s.throttling, expected ? 1 : BOOL(on));
    QCOMPARE(s.count, expected ? 9u : count);
}

void TestSimVerify::verificationRunsOnTheComputer_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<quint32>("expected");
    QTest::addColumn<QString>("recordedOn"); // empty: nowhere

    QTest::newRow("the verification computer") << kVerify << 0u << kVerify;
    // The run is expected under kVerify, the spelling the lab lists, because the test compares
    // host names exactly while the lookup has to ignore case.
    QTest::newRow("its name in another case") << QStringLiteral("verify01") << 0u << kVerify;
    QTest::newRow("none named: the server itself") << QString() << 0u << kExch;
    QTest::newRow("the server's own name") << kExch << 0u << kExch;
    QTest::newRow("not in the network") << QStringLiteral("NOSUCH") << quint32(RPC_S_SERVER_UNAVAILABLE_HR)
                                        << QString();
    QTest::newRow("unreachable") << QStringLiteral("DOWN01") << quint32(RPC_S_SERVER_UNAVAILABLE_HR) << QString();
    // This host can be reached but lacks the product, so the error differs from that of the two
    // rows above, where no host answers.
    QTest::newRow("without the product") << QStringLiteral("PLAIN01") << quint32(REGDB_E_CLASSNOTREG) << QString();
}

void TestSimVerify::verificationRunsOnTheComputer()
{
    QFETCH(QString, computer);
    QFETCH(quint32, expected);
    QFETCH(QString, recordedOn);

    LabBuilder b;
    ExchangeBuilder e(kExch);
    e.group(QStringLiteral("SG1")).volumes({1});
    // The single snapshot is what makes the later at(0) lookups and the expected count of one
    // snapshot per run hold.
    b.host(kExch)
        .exchange(e.build())
        .reportFolder(QStringLiteral("C:\\Reports"), kExch)
        .snapshot(QStringLiteral("SG1"), QStringLiteral("E:\\Drevlin\\SG1"), QDateTime::currentDateTime().addDays(-1));
    b.host(kVerify);
    b.host(QStringLiteral("DOWN01")).reachable(false);
    b.host(QStringLiteral("PLAIN01")).installed(false);
    auto lab = b.buildAndRegister();
    QVERIFY2(lab, qPrintable(b.error()));
    ComPtr<IKvrServer> server = CreateSimServer(kExch);
    KVR_VERIFY_RESULT* raw = nullptr;
    const HRESULT hr = server->Verify(kExch, computer, QStringLiteral("SG1"), 1, QStringLiteral("r1"), &raw, 1, 0, 0,
                                      0, 0, QStringLiteral("D:\\Mount"), 0, 150);
    // Takes ownership before the first comparison, because a failing QCOMPARE returns from the
    // function at once and would leak the result. After a refusal the pointer must still be null.
    std::unique_ptr<KVR_VERIFY_RESULT> result(raw);
    QCOMPARE(HexCode(hr), HexCode(HRESULT(expected)));
    QCOMPARE(bool(result), expected == 0);

    // Goes through every host, not just the expected one, so a run recorded in the wrong place or
    // in two places fails. With an empty recordedOn no name matches, and every host must be
    // without runs.
    for (const QString& host : lab->hostNames()) {
        const std::vector<LabVerificationRun> runs = lab->host(host)->verificationRuns;
        if (host != recordedOn) {
            QVERIFY2(runs.empty(), qPrintable(host));
            continue;
        }
        QCOMPARE(int(runs.size()), 1);
        // The run names the Exchange server whose data was verified, even when it is recorded on
        // VERIFY01.
        QCOMPARE(runs[0].server, kExch);
        QCOMPARE(runs[0].storageGroup, QStringLiteral("SG1"));
        QCOMPARE(runs[0].snapshots.size(), 1);
        QVERIFY(runs[0].snapshots[0].startsWith(QLatin1String("exchsnap__")));
        // This and the next two values are the arguments given to Verify above: the directory, 0
        // for the drive letter and 150 for the throttle count.
        QCOMPARE(runs[0].mountDir, QStringLiteral("D:\\Mount"));
        QCOMPARE(runs[0].useDriveLetter, 0u);
        QCOMPARE(runs[0].throttleCount, 150u);
        QVERIFY(runs[0].at.isValid());
    }
    // A refused verification verifies nothing.
    const quint32 state = lab->host(kExch)->catalogue.at(0).backups.at(0).entry.dbVerifyState;
    // The state is kept in the Exchange server's own catalogue, whichever computer did the work,
    // so it is read from EXCH01 in every row.
    QCOMPARE(state, expected ? quint32(KVR_VERIFY_NONE) : quint32(KVR_VERIFY_PASSED));
}

// The Q_OBJECT class is defined in this .cpp, so its moc output has to be included here, after the
// class.
QTEST_MAIN(TestSimVerify)
#include "tst_simverify.moc"
