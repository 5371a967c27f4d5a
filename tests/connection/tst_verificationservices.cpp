// The verification computer services against lab hosts: EXCH01 connected,
// VERIFY01 as the verification computer, EXCH55 for esefile.

#include "connection/clientsettings.h"
#include "connection/verificationservices.h"
#include "connectionedit.h"
#include "msgresponder.h"
#include "simconnection.h"
#include "simtesthelpers.h"
#include "platform/win/messagebox.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// Runs the verification computer services of a CServerConnection against simulated hosts.
// connect() describes EXCH01 and VERIFY01, builds the lab and attaches the main connection; a test
// then lists the boxes it expects, calls a service and compares the boxes, the lab's hosts or the
// connection's settings. init() replaces the setup sheets and the path dialog by functions that
// record how they were opened and answer from members. Those members must be set before the
// service is called, and special host settings are passed to connect(), since the lab is built
// there.
const QString kExch = QStringLiteral("EXCH01");
const QString kVerify = QStringLiteral("VERIFY01");
const QString kServerPath = QStringLiteral("C:\\Program Files\\Exchsrvr\\bin\\eseutil.exe");
const QString kVerifyPath = QStringLiteral("D:\\Exchsrvr\\bin\\eseutil.exe");
const QString kPrompt =
    QStringLiteral("Please specify the computer that you want to use for databases integrity verification.");
const QString kLater =
    QStringLiteral("You could setup the computer for running database verification at a later time!");

// How VERIFY01 answers.
enum class Verifier { Current, Unreachable, NotInstalled, OldServer, Newer, Earlier, Missing };

// Boxes: an entry ending in '*' is the start of a decoded server error.
void expectBoxes(MsgResponder& boxes, const QStringList& texts)
{
    // chopped(1) drops the '*' alone, so the full stop before it stays part of the match. What
    // follows in the box, such as the code and its description, goes unchecked; an entry without
    // '*' must equal the whole text.
    for (const QString& t : texts) {
        if (t.endsWith(QLatin1Char('*')))
            boxes.expectPrefix(t.chopped(1));
        else
            boxes.expect(t);
    }
}

QString storedComputer()
{
    // The second argument chooses the direction: 0 reads the value into v, 1 writes it, as
    // checkAfterConnecting does to prepare a stored computer.
    QString v;
    GetSetClientString(v, 0, QString::fromLatin1(kEsefileComputerValue));
    return v;
}

} // namespace

// Lets Verifier travel in a test data column. The macro has to stand at global scope, outside the
// unnamed namespace, and before the first addColumn<Verifier>.
Q_DECLARE_METATYPE(Verifier)

class TestVerificationServices : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void checkAfterConnecting_data();
    void checkAfterConnecting();
    void failedClusterCheckSkipsTheCheck();
    void noCheckFromInsideASheet();
    void chosenComputerGoesToTheView();
    void secondConnectionTexts_data();
    void secondConnectionTexts();
    void serverComputerUsesTheMainConnection();
    void emptyComputerFailsSilently();
    void storeEseutilSettings_data();
    void storeEseutilSettings();
    void throttlingReachesTheComputer();
    void esefile_data();
    void esefile();
    void exchange55CheckWithoutAComputerOpensTheSheet();

private:
    // EXCH01 connected (without the check after connecting), VERIFY01 as
    // the verifier shapes it; shape may change any host afterwards.
    void connect(Verifier verifier, const std::function<void(LabBuilder&)>& shape = {});
    // From here on a second object on EXCH01 fails its probe: the main
    // connection alone may talk to it.
    void forbidSecondObjectOnServer();
    // Returns a copy of the host as the lab has it now, so a copy taken earlier does not follow
    // later calls. The name must exist in the lab, since the result of host() is dereferenced
    // directly.
    LabHost hostNow(const QString& name) const { return *m_sim->lab().host(name); }

    std::unique_ptr<SimConnection> m_sim;
    QStringList m_sheets; // the tool path each setup sheet was opened with
    // What the setup sheets return: false is a sheet that was dismissed, true one in which
    // m_sheetComputer was chosen.
    bool m_sheetAnswer = false;
    QString m_sheetComputer;
    QStringList m_pathDialogs; // computers the eseutil path dialog was opened for
    QString m_typedPath;       // empty: the dialog is cancelled
};

void TestVerificationServices::init()
{
    // A new simulation for each data row, so that what a service stored on a host or in the
    // connection does not reach the next row.
    m_sim = std::make_unique<SimConnection>();
    qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
    m_sheets.clear();
    m_pathDialogs.clear();
    m_sheetAnswer = false;
    m_typedPath.clear();
    // The functions below read the members when they are called, not now, so a test may set
    // m_sheetAnswer, m_sheetComputer or m_typedPath at any time before the service runs.
    KvrVerificationDialogs d;
    d.setupSheet = [this](CServerConnection&, const QString& toolPath, QString* computer) {
        // Recording the path shows two things at once: that the sheet opened, and which tool path
        // it was given.
        m_sheets << toolPath;
        *computer = m_sheetComputer;
        return m_sheetAnswer;
    };
    d.setupSheet55 = [this](CServerConnection&, QString* computer) {
        // This sheet gets no tool path; the word marks the Exchange 5.5 sheet in the same list, so
        // a test can tell which of the two was opened.
        m_sheets << QStringLiteral("esefile");
        *computer = m_sheetComputer;
        return m_sheetAnswer;
    };
    d.eseUtilPath = [this](CServerConnection&, const QString& computer, QString* path) {
        m_pathDialogs << computer;
        // Like a cancelled dialog, this leaves *path untouched.
        if (m_typedPath.isEmpty())
            return false;
        *path = m_typedPath;
        return true;
    };
    SetVerificationDialogs(std::move(d));
}

void TestVerificationServices::cleanup()
{
    // The functions hold a pointer to this test object, so they are taken out again after each
    // row.
    SetVerificationDialogs({});
    m_sim.reset();
}

// Sets up the hosts in three layers: defaults, then what verifier asks for, then shape, which has
// the last word. attach() needs the lab that build() has finished, so a change after those two
// goes through updateHost() instead. For Missing, VERIFY01 is not added to the lab here.
void TestVerificationServices::connect(Verifier verifier, const std::function<void(LabBuilder&)>& shape)
{
    m_sim->host(kExch).drives(QStringLiteral("CD"));
    if (verifier != Verifier::Missing) {
        // VERIFY01 answers its initialization with KVR_E_EXCHANGE_VERIFY, the code for an Exchange
        // server that could not be verified. Rows with the Current verifier can still expect
        // success without a box, so the services must accept this answer from a verification
        // computer.
        HostBuilder& v = m_sim->host(kVerify).drives(QStringLiteral("CD")).initResult(KVR_E_EXCHANGE_VERIFY);
        v.with([](LabHost& h) {
            h.verification.eseutilPath = kVerifyPath;
            h.verification.mountDir = QStringLiteral("D:\\KvrMount");
            // Zero turns up in the connection as m_bNoMountPointSwitch false, and the
            // throttleCount of 300 as m_nThrottleIoCount; checkAfterConnecting compares both.
            h.verification.useDriveLetter = 0;
            h.verification.build = 700;
            h.verification.throttle = 1;
            h.verification.throttleCount = 300;
        });
        switch (verifier) {
        case Verifier::Unreachable: v.reachable(false); break;
        case Verifier::NotInstalled: v.installed(false); break;
        // The probe for a first-version server succeeds, and that success is what makes VERIFY01
        // an old one.
        case Verifier::OldServer: v.legacyProbe(S_OK); break;
        // 6 must be reported as newer and 4 as earlier, which leaves 5 as the version that
        // matches. A change of the interface version has to move these two numbers with it.
        case Verifier::Newer: v.interfaceVersion(6); break;
        case Verifier::Earlier: v.interfaceVersion(4); break;
        default: break;
        }
    }
    if (shape)
        shape(m_sim->builder());
    QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
    QVERIFY(m_sim->attach(kExch, 0x11));
}

void TestVerificationServices::forbidSecondObjectOnServer()
{
    QString error;
    // updateHost() changes the lab that is already running. The main connection was attached
    // before this, so the fault meets objects created afterwards; a service that opens one on
    // EXCH01 then fails instead of passing unnoticed.
    QVERIFY(m_sim->lab().updateHost(kExch, [](LabHost& h) {
        h.faults.insert(QStringLiteral("probelegacyserver"), LabFault{E_FAIL, 0, QStringLiteral("second object"), 0, 0});
    }, &error));
}

void TestVerificationServices::checkAfterConnecting_data()
{
    QTest::addColumn<QString>("stored");       // "EsefileComputer"; empty: none
    QTest::addColumn<Verifier>("verifier");
    QTest::addColumn<quint32>("verifierResult"); // what VERIFY01's settings answer
    QTest::addColumn<quint32>("serverResult");   // what EXCH01's settings answer
    QTest::addColumn<QString>("serverPath");     // EXCH01's eseutil path
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("sheet");
    QTest::addColumn<QString>("computer");       // the verification computer afterwards

    const quint32 ok = 0;
    const quint32 corvath = quint32(KVR_E_CORVATH_VALIDATION);
    const quint32 warn = quint32(KVR_W_VERIFY_SETTINGS);
    const quint32 mount = quint32(KVR_E_MOUNT_POINT_SETTINGS);
    const quint32 notFound = quint32(KVR_E_ESEUTIL_NOT_FOUND_2);
    // The prompt comes before the setup sheet and kLater after it, because m_sheetAnswer is false
    // in these rows. When the sheet returns a chosen computer, kLater does not appear.
    const QStringList unconfigured{kPrompt, kLater};
    const QString v = kVerify;

    QTest::newRow("stored computer valid") << v << Verifier::Current << ok << ok << kServerPath << QStringList{}
                                           << false << v;
    // A Corvath failure is a mere warning in this check: it shows its box, but the computer stays
    // in use and no sheet opens.
    QTest::newRow("stored computer fails only Corvath")
        << v << Verifier::Current << corvath << ok << kServerPath
        << QStringList{QStringLiteral("Failed to validate Corvath on verification server VERIFY01.*")} << false << v;
    // The warning code counts as not configured here. When settings are being stored, the same
    // answer makes SetEseutilSettings send them back to the computer.
    QTest::newRow("stored computer has settings to store")
        << v << Verifier::Current << warn << ok << kServerPath
        << QStringList{QStringLiteral("Failed to validate eseutil.exe file path and mount point directory settings "
                                      "from database verification server VERIFY01 on host VERIFY01.*")}
               + unconfigured
        << true << v;
    // The stored name survives a failed check: the sheet opens, is dismissed, and VERIFY01 is
    // still the verification computer. The same holds for the rows below that end in v.
    QTest::newRow("stored computer unreachable")
        << v << Verifier::Unreachable << ok << ok << kServerPath
        << QStringList{QStringLiteral("Failed to get the path to eseutil.exe on VERIFY01. Please verify the name of "
                                      "the specified verification server is correct, and the server currently is "
                                      "running.*")}
               + unconfigured
        << true << v;
    QTest::newRow("stored computer without the product")
        << v << Verifier::NotInstalled << ok << ok << kServerPath
        << QStringList{QStringLiteral("Failed to initialize Kovarin server. Verify that Kovarin is installed on "
                                      "database verification computer \"VERIFY01\".*")}
               + unconfigured
        << true << v;
    // A host that the lab does not know gets the same opening sentence as an unreachable one; the
    // prefix given here is just shorter.
    QTest::newRow("stored computer not in the network")
        << v << Verifier::Missing << ok << ok << kServerPath
        << QStringList{QStringLiteral("Failed to get the path to eseutil.exe on VERIFY01.*")} + unconfigured << true
        << v;
    // There is no '*', so the text must match to its end: this box carries no error code.
    QTest::newRow("stored computer with the first version")
        << v << Verifier::OldServer << ok << ok << kServerPath
        << QStringList{QStringLiteral("You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier)."
                                      "\n\nPlease upgrade your Kovarin for Exchange on VERIFY01.")}
               + unconfigured
        << true << v;
    QTest::newRow("stored computer newer")
        << v << Verifier::Newer << ok << ok << kServerPath
        << QStringList{QStringLiteral("You are connecting to a newer version Kovarin database verification server."
                                      "\n\nPlease upgrade your Kovarin for Exchange on database verification server "
                                      "\"VERIFY01\".")}
               + unconfigured
        << true << v;
    QTest::newRow("stored computer earlier")
        << v << Verifier::Earlier << ok << ok << kServerPath
        << QStringList{QStringLiteral("You are connecting to an earlier version Kovarin database verification "
                                      "server.\n\nPlease upgrade your Kovarin for Exchange on database verification "
                                      "server \"VERIFY01\".")}
               + unconfigured
        << true << v;
    // Names are compared without regard to case, so "exch01" is the connected server and is asked
    // over the main connection. The stored spelling is kept, not replaced by EXCH01.
    QTest::newRow("stored server computer, any case") << QStringLiteral("exch01") << Verifier::Current << ok << ok
                                                      << kServerPath << QStringList{} << false
                                                      << QStringLiteral("exch01");
    // A refused mount point on the connected server gives no error box of its own, just the
    // prompt. The stored name stays, whereas in the row without a stored name the computer stays
    // empty.
    QTest::newRow("stored server computer, its settings refused")
        << kExch << Verifier::Current << ok << mount << kServerPath << unconfigured << true << kExch;
    // With nothing stored, the connected server itself is tried, and it becomes the verification
    // computer when its settings are valid.
    QTest::newRow("none stored, the server valid") << QString() << Verifier::Current << ok << ok << kServerPath
                                                   << QStringList{} << false << kExch;
    QTest::newRow("none stored, the server fails only Corvath")
        << QString() << Verifier::Current << ok << corvath << kServerPath
        << QStringList{QStringLiteral("Failed to validate Corvath for Exchange server EXCH01 on host EXCH01.*")}
        << false << kExch;
    QTest::newRow("none stored, the server's mount point refused")
        << QString() << Verifier::Current << ok << mount << kServerPath << unconfigured << true << QString();
    QTest::newRow("none stored, no eseutil on the server")
        << QString() << Verifier::Current << ok << notFound << kServerPath
        << QStringList{QStringLiteral("Failed to validate eseutil.exe file path for Exchange server EXCH01 on host "
                                      "EXCH01.*")}
               + unconfigured
        << true << QString();
    // An unspecific failure adds a second box that names the libraries to copy and ends in the
    // tool path. The path therefore has to be kept from the answer although the answer is a
    // failure.
    QTest::newRow("none stored, eseutil without its libraries")
        << QString() << Verifier::Current << ok << quint32(E_FAIL) << kServerPath
        << QStringList{QStringLiteral("Failed to validate eseutil.exe file path for Exchange server EXCH01 on host "
                                      "EXCH01.*"),
                       QStringLiteral("Please copy ESEUTIL.EXE and other necessary dlls including ESE.DLL, JCB.DLL, "
                                      "EXOSAL.DLL, and EXCHMEM.DLL from your Exchange server to the following "
                                      "directory:\n\n")
                           + kServerPath}
               + unconfigured
        << true << QString();
}

void TestVerificationServices::checkAfterConnecting()
{
    QFETCH(QString, stored);
    QFETCH(Verifier, verifier);
    QFETCH(quint32, verifierResult);
    QFETCH(quint32, serverResult);
    QFETCH(QString, serverPath);
    QFETCH(QStringList, boxes);
    QFETCH(bool, sheet);
    QFETCH(QString, computer);

    connect(verifier, [&](LabBuilder& b) {
        b.host(kExch).with([&](LabHost& h) {
            h.verification.result = HRESULT(serverResult);
            h.verification.eseutilPath = serverPath;
        });
        if (verifier != Verifier::Missing)
            b.host(kVerify).with([&](LabHost& h) { h.verification.result = HRESULT(verifierResult); });
    });
    forbidSecondObjectOnServer();
    // Written before the check runs, which reads it to decide between the stored computer and the
    // connected server.
    if (!stored.isEmpty())
        QVERIFY(GetSetClientString(stored, 1, QString::fromLatin1(kEsefileComputerValue)));

    MsgResponder responder;
    expectBoxes(responder, boxes);
    m_sim->connection()->CheckVerificationSetup();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(m_sheets.size(), sheet ? 1 : 0);
    // The sheet shows the path the connected server answered.
    if (sheet)
        QCOMPARE(m_sheets.first(), serverPath);
    QCOMPARE(m_sim->connection()->Verification().m_strVerificationServer, computer);
    // A valid answer of the verifier sets its mount and throttling values.
    if (stored == kVerify && verifierResult == 0 && verifier == Verifier::Current) {
        // The three values come from the defaults in connect(). Other rows are left out because
        // VERIFY01 was not asked there or did not answer with S_OK.
        QCOMPARE(m_sim->connection()->Verification().m_strMountPointDir, QStringLiteral("D:\\KvrMount"));
        QCOMPARE(m_sim->connection()->Verification().m_bNoMountPointSwitch, false);
        QCOMPARE(m_sim->connection()->Verification().m_nThrottleIoCount, 300u);
    }
}

// The refused mount point would bring up the prompt and the sheet if the check got that far. The
// cluster question comes first, and answering No ends the check with no sheet opened and the
// verification computer still empty.
void TestVerificationServices::failedClusterCheckSkipsTheCheck()
{
    connect(Verifier::Current, [](LabBuilder& b) {
        b.host(kExch).cluster(QStringLiteral("NODEA")).fault(QStringLiteral("CheckClusterGroupOwner"), E_FAIL,
                                                             QStringLiteral("No cluster service."));
        b.host(kExch).with([](LabHost& h) { h.verification.result = KVR_E_MOUNT_POINT_SETTINGS; });
    });
    // The connection is told by hand that it is on a cluster, with the same node name that the lab
    // host was given. The check then asks for the group owner and runs into the fault.
    EditState(*m_sim->connection(), [](CConnectionState& st) {
        st.m_bCluster = true;
        st.m_strClusterOwnerNode = QStringLiteral("NODEA");
    });
    MsgResponder responder;
    responder.expectPrefix(QStringLiteral("Unable to determine Exchange virtual server group status before Kovarin "
                                          "operation."));
    responder.expect(QStringLiteral("Do you want to continue?"), IDNO);
    m_sim->connection()->CheckVerificationSetup();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QVERIFY(m_sheets.isEmpty());
    QVERIFY(m_sim->connection()->Verification().m_strVerificationServer.isEmpty());
}

void TestVerificationServices::noCheckFromInsideASheet()
{
    connect(Verifier::Current, [](LabBuilder& b) {
        b.host(kExch).with([](LabHost& h) { h.verification.result = E_FAIL; });
    });
    MsgResponder responder;
    {
        // The object marks a sheet as open for as long as it lives, so the call has to stay inside
        // these braces. Without it, E_FAIL from EXCH01 would bring up error boxes, the prompt and
        // the sheet.
        const KvrVerificationSheetScope open;
        m_sim->connection()->CheckVerificationSetup();
    }
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QVERIFY(m_sheets.isEmpty());
}

void TestVerificationServices::chosenComputerGoesToTheView()
{
    connect(Verifier::Current, [](LabBuilder& b) {
        b.host(kExch).with([](LabHost& h) { h.verification.result = KVR_E_MOUNT_POINT_SETTINGS; });
    });
    // The answer has to be prepared before the check, which opens the sheet itself. With true, the
    // closing kLater box is gone and the chosen name leaves through the signal.
    m_sheetAnswer = true;
    m_sheetComputer = kVerify;
    // The spy must be listening before the check emits the signal, since it records just what is
    // emitted during its lifetime.
    QSignalSpy chosen(m_sim->connection(), &CServerConnection::verificationServerChosen);
    MsgResponder responder;
    responder.expect(kPrompt);
    m_sim->connection()->CheckVerificationSetup();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(chosen.size(), 1);
    QCOMPARE(chosen.first().first().toString(), kVerify);
}

void TestVerificationServices::secondConnectionTexts_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<Verifier>("verifier");
    QTest::addColumn<QString>("box");

    // Setting eseutil and setting the throttling share this text for a first-version server.
    // Validating esefile has its own wording further down, with the name in brackets.
    const QString old = QStringLiteral("You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier)."
                                       "\n\nPlease upgrade your Kovarin for Exchange on VERIFY01.");
    const QString notInstalled =
        QStringLiteral("Failed to initialize Kovarin. Verify that Kovarin is installed on computer VERIFY01.*");
    // For the same hosts the check after connecting speaks of a database verification server and
    // puts the name in quotes. The two wordings must not be merged, since both are compared in
    // full.
    const QString newer = QStringLiteral("You are connecting to a newer version Kovarin server.\n\nPlease upgrade "
                                         "Kovarin for Exchange on verification server computer VERIFY01.");
    const QString earlier = QStringLiteral("You are connecting to an earlier version Kovarin server.\n\nPlease upgrade "
                                           "Kovarin for Exchange on verification server computer VERIFY01.");
    QTest::newRow("set eseutil, not installed") << "set" << Verifier::NotInstalled << notInstalled;
    QTest::newRow("set eseutil, unreachable")
        << "set" << Verifier::Unreachable
        << QStringLiteral("Failed to set the path to eseutil.exe on VERIFY01. Please verify the name of the specified "
                          "verification server is correct, and the server currently is running.*");
    QTest::newRow("set eseutil, old") << "set" << Verifier::OldServer << old;
    QTest::newRow("set eseutil, newer") << "set" << Verifier::Newer << newer;
    QTest::newRow("set eseutil, earlier") << "set" << Verifier::Earlier << earlier;
    QTest::newRow("throttling, not installed") << "throttle" << Verifier::NotInstalled << notInstalled;
    QTest::newRow("throttling, unreachable")
        << "throttle" << Verifier::Unreachable
        << QStringLiteral("Failed to set the Eseutil Throttling on VERIFY01. Please verify the name of the specified "
                          "verification server is correct, and the server currently is running.*");
    QTest::newRow("throttling, old") << "throttle" << Verifier::OldServer << old;
    QTest::newRow("set esefile, unreachable")
        << "esefile" << Verifier::Unreachable
        << QStringLiteral("Failed to set the path to esefile.exe on VERIFY01. Please verify the name of the specified "
                          "verification server is correct, and the server currently is running.*");
    QTest::newRow("set esefile, newer") << "esefile" << Verifier::Newer << newer;
    QTest::newRow("validate esefile, unreachable")
        << "validate esefile" << Verifier::Unreachable
        << QStringLiteral("Initialization failed on Kovarin server for getting esefile path for database verification "
                          "server.*");
    QTest::newRow("validate esefile, old")
        << "validate esefile" << Verifier::OldServer
        << QStringLiteral("You are connecting to an earlier version Kovarin database verification server (1.0.1R1 or "
                          "earlier).\n\nPlease upgrade your Kovarin for Exchange on database verification server "
                          "[VERIFY01].");
    QTest::newRow("validate eseutil, unreachable")
        << "validate" << Verifier::Unreachable
        << QStringLiteral("Failed to get the path to eseutil.exe on VERIFY01. Please verify the name of the specified "
                          "verification server is correct, and the server currently is running.*");
}

void TestVerificationServices::secondConnectionTexts()
{
    QFETCH(QString, operation);
    QFETCH(Verifier, verifier);
    QFETCH(QString, box);

    connect(verifier);
    // Read after connect(), so that building the lab does not count as a change. The function is
    // called on the spot to let before be const; it gives an empty array if the file cannot be
    // opened.
    const QByteArray before = [&] {
        QFile f(m_sim->lab().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A name that no host here has: if an operation stored VERIFY01 in spite of its failure, the
    // comparison below would show it.
    EditVerification(*m_sim->connection(), [](CVerificationSettings& v) { v.m_strVerificationServer = QStringLiteral("PREVIOUS"); });
    MsgResponder responder;
    expectBoxes(responder, {box});
    bool failed = false;
    // The services report failure in different ways: a stored flag, an HRESULT or a bool. The last
    // branch compares with S_OK, so a warning code would count as failed there too.
    if (operation == QLatin1String("set")) {
        failed = !SetEseutilSettings(*m_sim->connection(), kVerify, QStringLiteral("D:\\Mnt"), false).stored;
    } else if (operation == QLatin1String("throttle")) {
        failed = FAILED(SetEseutilThrottling(*m_sim->connection(), kVerify, true, 100));
    } else if (operation == QLatin1String("esefile")) {
        failed = !SetEsefilePath(*m_sim->connection(), kVerify, QStringLiteral("C:\\Exchsrvr\\bin\\esefile.exe"));
    } else if (operation == QLatin1String("validate esefile")) {
        QString path;
        failed = !ValidateEsefilePath(*m_sim->connection(), kVerify, path, true);
    } else {
        KvrEseutilSettings s;
        failed = ValidateEseutilSettings(*m_sim->connection(), kVerify, false, s) != S_OK;
        // A connection that failed must not leave a path behind in the caller's settings.
        QVERIFY(s.path.isEmpty());
    }
    QVERIFY(failed);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // Nothing was read or stored.
    QCOMPARE(m_sim->connection()->Verification().m_strVerificationServer, QStringLiteral("PREVIOUS"));
    QFile f(m_sim->lab().fileName());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the whole lab file catches a change on either host, not just in VERIFY01's
    // settings.
    QCOMPARE(f.readAll(), before);
}

void TestVerificationServices::serverComputerUsesTheMainConnection()
{
    connect(Verifier::Current);
    // With the fault planted, a second object on EXCH01 could not get through, so S_OK shows that
    // the main connection did the work. The varied spellings check that the name is matched
    // without regard to case, and 77 read back from the lab shows that the value arrived.
    forbidSecondObjectOnServer();
    MsgResponder responder;
    KvrEseutilSettings s;
    QCOMPARE(HexCode(ValidateEseutilSettings(*m_sim->connection(), QStringLiteral("Exch01"), false, s)), HexCode(S_OK));
    QCOMPARE(s.path, kServerPath);
    QCOMPARE(HexCode(SetEseutilThrottling(*m_sim->connection(), QStringLiteral("exch01"), true, 77)), HexCode(S_OK));
    QCOMPARE(hostNow(kExch).verification.throttleCount, 77u);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestVerificationServices::emptyComputerFailsSilently()
{
    connect(Verifier::Current);
    MsgResponder responder;
    KvrEseutilSettings s;
    // An empty name is answered with E_FAIL and no box, for validating and for throttling alike,
    // so telling the user is left to the caller.
    QCOMPARE(HexCode(ValidateEseutilSettings(*m_sim->connection(), QString(), false, s)), HexCode(E_FAIL));
    QCOMPARE(HexCode(SetEseutilThrottling(*m_sim->connection(), QString(), true, 10)), HexCode(E_FAIL));
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestVerificationServices::storeEseutilSettings_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<quint32>("answer");      // what the computer's settings answer
    QTest::addColumn<QString>("toolPath");    // the computer's eseutil path; empty: none
    QTest::addColumn<quint32>("storeFault");  // SetVerificationSettings fails with this
    QTest::addColumn<QString>("mountDir");
    QTest::addColumn<bool>("useDriveLetter");
    QTest::addColumn<QString>("typed");       // in the path dialog; empty: Cancel
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("dialog");
    QTest::addColumn<QString>("labPath");     // the computer's eseutil path afterwards
    QTest::addColumn<QString>("labMountDir"); // and its mount directory
    QTest::addColumn<QString>("connMountDir");

    const QString v = kVerify;
    const QString p = kVerifyPath;
    // Three directories tell the sides apart: D:\KvrMount is on the computer beforehand,
    // D:\Previous is in the connection, and D:\NewMount is what the caller passes. The last two
    // values of a row show which of them won on the computer and in the connection.
    const QString srvDir = QStringLiteral("D:\\KvrMount");
    const QString prev = QStringLiteral("D:\\Previous");
    const QString newDir = QStringLiteral("D:\\NewMount");
    const QString typed = QStringLiteral("D:\\Tools\\eseutil.exe");
    const QString none = QStringLiteral(""); // no eseutil path stored
    // There is no directory to send, so the computer keeps its settings. The connection gives up
    // D:\Previous for the D:\KvrMount that the computer answered.
    QTest::newRow("valid, drive letter: nothing sent")
        << v << 0u << p << 0u << QString() << true << QString() << QStringList{} << true << false << p << srvDir
        << srvDir;
    QTest::newRow("valid, a directory is sent") << v << 0u << p << 0u << newDir << false << QString() << QStringList{}
                                                << true << false << p << newDir << newDir;
    // "D:" is two characters long and is treated as no directory, so the outcome is that of the
    // first row.
    QTest::newRow("two characters are not a directory")
        << v << 0u << p << 0u << QStringLiteral("D:") << true << QString() << QStringList{} << true << false << p
        << srvDir << srvDir;
    // This code gets the box about the mount point directory; the code in the next row gets the
    // one about the eseutil path. Either way nothing is stored and the connection keeps
    // D:\Previous.
    QTest::newRow("directory refused by the server")
        << v << 0u << p << quint32(KVR_E_MOUNT_POINT_SETTINGS_2) << newDir << false << QString()
        << QStringList{QStringLiteral("Failed to setup mount point directory settings on VERIFY01.*")} << false
        << false << p << srvDir << prev;
    QTest::newRow("store refused otherwise")
        << v << 0u << p << quint32(E_ACCESSDENIED) << newDir << false << QString()
        << QStringList{QStringLiteral("Failed to setup eseutil.exe path ") + p + QStringLiteral(" on VERIFY01.*")}
        << false << false << p << srvDir << prev;
    // The box appears and the computer is still taken over. Its directory is not: unlike after
    // S_OK, the connection keeps D:\Previous. The next row ends the same way, but without a box.
    QTest::newRow("Corvath only") << v << quint32(KVR_E_CORVATH_VALIDATION) << p << 0u << QString() << true
                                  << QString()
                                  << QStringList{QStringLiteral("Failed to validate Corvath on verification server "
                                                                "VERIFY01.*")}
                                  << true << false << p << srvDir << prev;
    QTest::newRow("mount point answer is silent") << v << quint32(KVR_E_MOUNT_POINT_SETTINGS) << p << 0u << QString()
                                                  << true << QString() << QStringList{} << true << false << p << srvDir
                                                  << prev;
    // The settings are sent although the caller gave no directory. The call shows on the computer,
    // whose directory ends up empty, while the connection takes D:\KvrMount from the answer.
    QTest::newRow("settings still to store are sent back")
        << v << quint32(KVR_W_VERIFY_SETTINGS) << p << 0u << QString() << true << QString() << QStringList{} << true
        << false << p << QString() << srvDir;
    // Without a path on the computer the dialog asks for one, and the typed path is stored
    // together with the directory.
    QTest::newRow("no eseutil: the typed path is stored")
        << v << 0u << none << 0u << newDir << false << typed << QStringList{} << true << true << typed << newDir
        << newDir;
    QTest::newRow("no eseutil: typed path refused")
        << v << 0u << none << quint32(E_INVALIDARG) << newDir << false << typed
        << QStringList{QStringLiteral("Failed to setup eseutil.exe path ") + typed + QStringLiteral(" on VERIFY01.*")}
        << false << true << QString() << srvDir << prev;
    // Cancel stores nothing and shows no box, so the caller learns of it from the stored flag.
    QTest::newRow("no eseutil: Cancel") << v << 0u << none << 0u << newDir << false << QString()
                                        << QStringList{} << false << true << QString() << srvDir << prev;
    // For the connected server's own computer an error box is shown as well as the path dialog;
    // the VERIFY01 rows above open the dialog without one.
    QTest::newRow("no eseutil on the server's own computer")
        << kExch << 0u << none << 0u << QString() << true << QString()
        << QStringList{QStringLiteral("Failed to validate eseutil.exe file path from database verification server "
                                      "EXCH01 on host EXCH01.*")}
        << false << true << QString() << srvDir << prev;
}

void TestVerificationServices::storeEseutilSettings()
{
    QFETCH(QString, computer);
    QFETCH(quint32, answer);
    QFETCH(QString, toolPath);
    QFETCH(quint32, storeFault);
    QFETCH(QString, mountDir);
    QFETCH(bool, useDriveLetter);
    QFETCH(QString, typed);
    QFETCH(QStringList, boxes);
    QFETCH(bool, stored);
    QFETCH(bool, dialog);
    QFETCH(QString, labPath);
    QFETCH(QString, labMountDir);
    QFETCH(QString, connMountDir);

    // Shapes whichever computer the row names, so the same settings land on VERIFY01 or on EXCH01.
    connect(Verifier::Current, [&](LabBuilder& b) {
        b.host(computer).with([&](LabHost& h) {
            h.verification.result = HRESULT(answer);
            h.verification.eseutilPath = toolPath;
            h.verification.mountDir = QStringLiteral("D:\\KvrMount");
        });
        // Zero means no fault: SetVerificationSettings then works and changes the lab.
        if (storeFault)
            b.host(computer).fault(QStringLiteral("SetVerificationSettings"), HRESULT(storeFault),
                                   QStringLiteral("Refused."));
    });
    if (computer == kExch)
        forbidSecondObjectOnServer();
    m_typedPath = typed;
    // Seeded so that the checks below can tell a setting left alone from one that was written.
    // After a refused store the connection must still show PREVIOUS, D:\Previous and false.
    EditVerification(*m_sim->connection(), [](CVerificationSettings& v) {
        v.m_strVerificationServer = QStringLiteral("PREVIOUS");
        v.m_strMountPointDir = QStringLiteral("D:\\Previous");
        v.m_bNoMountPointSwitch = false;
    });

    MsgResponder responder;
    expectBoxes(responder, boxes);
    const KvrEseutilStore r = SetEseutilSettings(*m_sim->connection(), computer, mountDir, useDriveLetter);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(r.stored, stored);
    // One entry with the right name, or none: the dialog must not open twice or for another
    // computer.
    QCOMPARE(m_pathDialogs, dialog ? QStringList{computer} : QStringList{});
    const LabVerificationSettings after = hostNow(computer).verification;
    QCOMPARE(after.eseutilPath, labPath);
    QCOMPARE(after.mountDir, labMountDir);
    const CVerificationSettings& v = m_sim->connection()->Verification();
    QCOMPARE(v.m_strVerificationServer, stored ? computer : QStringLiteral("PREVIOUS"));
    QCOMPARE(v.m_strMountPointDir, connMountDir);
    // A failed store leaves the seeded false, even where the caller passed true, as in the row for
    // EXCH01.
    QCOMPARE(v.m_bNoMountPointSwitch, stored ? useDriveLetter : false);
    // On success the returned path is the one the computer holds afterwards, also when it was
    // typed in the dialog.
    if (stored)
        QCOMPARE(r.path, labPath);
}

void TestVerificationServices::throttlingReachesTheComputer()
{
    connect(Verifier::Current);
    MsgResponder responder;
    QCOMPARE(HexCode(SetEseutilThrottling(*m_sim->connection(), kVerify, true, 42)), HexCode(S_OK));
    QCOMPARE(hostNow(kVerify).verification.throttle, 1u);
    QCOMPARE(hostNow(kVerify).verification.throttleCount, 42u);
    // Its answer is for the caller, who does not show it.
    QCOMPARE(HexCode(SetEseutilThrottling(*m_sim->connection(), kVerify, true, 0)), HexCode(E_INVALIDARG));
    // The refused 0 must not have overwritten the 42 stored before.
    QCOMPARE(hostNow(kVerify).verification.throttleCount, 42u);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestVerificationServices::esefile_data()
{
    QTest::addColumn<QString>("operation");
    // The answer plays two parts: for validate it is the result of the computer's settings, for
    // set it is the fault of the storing call, with 0 for none.
    QTest::addColumn<quint32>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("result");

    const QString path = QStringLiteral("D:\\Exchsrvr\\bin\\esefile.exe");
    QTest::newRow("validate") << "validate" << 0u << QStringList{} << true;
    // Corvath makes this validation fail, while storing eseutil settings goes on after the same
    // code. The text names EXCH55 as the Exchange server and VERIFY01 as the host that was asked.
    QTest::newRow("validate, Corvath")
        << "validate" << quint32(KVR_E_CORVATH_VALIDATION)
        << QStringList{QStringLiteral("Failed to validate Corvath for Exchange server EXCH55 on host VERIFY01.*")}
        << false;
    QTest::newRow("validate, refused")
        << "validate" << quint32(E_FAIL)
        << QStringList{QStringLiteral("Failed to validate esefile.exe file path from database verification server "
                                      "VERIFY01 on host VERIFY01.*")}
        << false;
    // Success shows a box here, whereas storing eseutil settings succeeds in silence.
    QTest::newRow("set") << "set" << 0u
                         << QStringList{QStringLiteral("Successfully setup esefile path ") + path
                                        + QStringLiteral(" on VERIFY01")}
                         << true;
    QTest::newRow("set, refused") << "set" << quint32(E_ACCESSDENIED)
                                  << QStringList{QStringLiteral("Failed to setup esefile path ") + path
                                                 + QStringLiteral(" on VERIFY01.*")}
                                  << false;
}

void TestVerificationServices::esefile()
{
    QFETCH(QString, operation);
    QFETCH(quint32, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, result);

    const QString path = QStringLiteral("D:\\Exchsrvr\\bin\\esefile.exe");
    connect(Verifier::Current, [&](LabBuilder& b) {
        b.host(kVerify).with([&](LabHost& h) {
            h.verification.esefilePath = path;
            if (operation == QLatin1String("validate"))
                h.verification.result = HRESULT(answer);
        });
        if (operation == QLatin1String("set") && answer)
            b.host(kVerify).fault(QStringLiteral("SetVerificationSettings"), HRESULT(answer), QStringLiteral("No."));
    });
    // Only the connection's state is changed: the lab is given no host of that name, and the
    // attached object is still the one on EXCH01. The new name is what the Corvath text quotes.
    EditState(*m_sim->connection(), [](CConnectionState& st) {
        st.m_strServerName = QStringLiteral("EXCH55");
        st.m_bExchange55 = true;
    });
    MsgResponder responder;
    expectBoxes(responder, boxes);
    if (operation == QLatin1String("validate")) {
        QString got;
        QCOMPARE(ValidateEsefilePath(*m_sim->connection(), kVerify, got, true), result);
        // The path is filled in even in the rows where the result is false.
        QCOMPARE(got, path);
    } else {
        QCOMPARE(SetEsefilePath(*m_sim->connection(), kVerify, path), result);
        // The computer is taken over after a successful store; otherwise the name stays empty, as
        // it was after connecting.
        QCOMPARE(m_sim->connection()->Verification().m_strVerificationServer, result ? kVerify : QString());
        QCOMPARE(hostNow(kVerify).verification.esefilePath, path);
    }
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
}

void TestVerificationServices::exchange55CheckWithoutAComputerOpensTheSheet()
{
    connect(Verifier::Current);
    // The flag alone sends the check to the esefile sheet with its own prompt, although the
    // attached server is an ordinary lab host.
    EditState(*m_sim->connection(), [](CConnectionState& st) { st.m_bExchange55 = true; });
    m_sheetAnswer = true;
    m_sheetComputer = kVerify;
    MsgResponder responder;
    responder.expect(QStringLiteral("Please setup the computer for running esefile.exe database verification to your "
                                    "backups."));
    m_sim->connection()->CheckVerificationSetup();
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    // This is the marker recorded by setupSheet55; a tool path here would mean that the other
    // sheet had opened.
    QCOMPARE(m_sheets, QStringList{QStringLiteral("esefile")});
    // The name chosen in the sheet must be in the connection's settings by the time the check
    // returns.
    QCOMPARE(m_sim->connection()->Verification().m_strVerificationServer, kVerify);
    QVERIFY(storedComputer().isEmpty()); // the sheet's page writes it, not the check
}

QTEST_MAIN(TestVerificationServices)
#include "tst_verificationservices.moc"
