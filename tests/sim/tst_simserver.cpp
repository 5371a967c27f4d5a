// The simulated product server and the lab behind it, as the program meets
// them through object creation and IKvrServer.

#include "interfaces/ikvrserver.h"
#include "interfaces/kvroldbackup.h"
#include "sim/lab.h"
#include "sim/simworld.h"
#include "support/labbuilder.h"
#include "support/simtesthelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

namespace {

// Writes bytes as the whole content of path, replacing whatever was there. The file is closed when
// f goes out of scope, so the lab can read the new content as soon as this returns. QVERIFY and
// QCOMPARE leave only the function they stand in: after a failed open or a short write the test is
// marked as failed, but the calling test function runs on.
void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Builds an old-backup record with two storage groups that differ only in their name. The values
// matter to oldBackupsRenamePersists, which expects the second group's name, the order log_1,
// log_2 and drevlinDrive 4 to come back from the server as set here.
KVR_OLD_BACKUP_INFO TwoGroupOldBackups()
{
    KVR_OLD_BACKUP_INFO info;
    info.serverName = QStringLiteral("EXCH01");
    info.drevlinDrive = 4;
    info.drevlinSnapshots = {QStringLiteral("drv_snap1")};
    for (const char* name : {"First Storage Group", "Second Storage Group"}) {
        KVR_OLD_BACKUP_SG sg;
        sg.name = QString::fromLatin1(name);
        sg.dbDrive = 3;
        sg.dbSnapshots = {QStringLiteral("db_1")};
        sg.logDrive = 4;
        sg.logSnapshots = {QStringLiteral("log_1"), QStringLiteral("log_2")};
        info.groups.push_back(sg);
    }
    return info;
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name with _data first to
// fill its table of rows. Most tests follow one path: describe hosts with LabBuilder, write and
// register the lab, create a server through CreateSimServer and compare what it answers with the
// table or the saved file. HRESULTs mostly go through HexCode, so that a mismatch prints as
// readable codes.
class TestSimServer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this after every test function and after every data row, also when a check
    // failed and the test returned early. The registered world is shared by the whole process, so
    // without this a lab from one row would still answer CreateSimServer in the next.
    void cleanup() { UnregisterSimWorld(); }

    void creation_data();
    void creation();
    void creationFollowsLabChanges();
    void versionAnswers_data();
    void versionAnswers();
    void initialize_data();
    void initialize();
    void clusterGroupOwner_data();
    void clusterGroupOwner();
    void clusterGroupMovedWhileConnected();
    void clusterGroupMovedByEditingTheFile();
    void reportFolderConfigured();
    void noReportFolder_data();
    void noReportFolder();
    void setReportFolder_data();
    void setReportFolder();
    void setReportFolderRejected_data();
    void setReportFolderRejected();
    void faults_data();
    void faults();
    void callClearsStaleErrorInfo();
    void slowCallDoesNotHoldOtherCalls();
    void oldBackupsRenamePersists_data();
    void oldBackupsRenamePersists();
    void oldBackupsOfAnotherServer();
    void corruptLab_data();
    void corruptLab();
    void labCorruptedWhileRunningIsNotOverwritten();
    void unknownKeysSurviveASave();
    void localPaths_data();
    void localPaths();
    void installDefault();
    void installDefaultMovesTheDates();
    void defaultLocation();
};

// Each row names a host of the lab that creation() builds. NOSUCH is deliberately not in that lab:
// a host nobody has described must give the same code as one that is switched off, while a
// reachable host without the product gives REGDB_E_CLASSNOTREG.
void TestSimServer::creation_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<HRESULT>("expected");
    QTest::newRow("installed") << "EXCH01" << S_OK;
    QTest::newRow("name without case") << "exch01" << S_OK;
    QTest::newRow("unreachable") << "DOWN01" << RPC_S_SERVER_UNAVAILABLE_HR;
    QTest::newRow("unknown host") << "NOSUCH" << RPC_S_SERVER_UNAVAILABLE_HR;
    QTest::newRow("not installed") << "FILES01" << REGDB_E_CLASSNOTREG;
    QTest::newRow("run-as logon failure") << "RUNAS01" << CO_E_RUNAS_LOGON_FAILURE;
    QTest::newRow("server exec failure") << "EXEC01" << CO_E_SERVER_EXEC_FAILURE;
}

// Builds one lab with all the hosts of the table, whatever the row, and creates a server on the
// row's host. That also shows that the failing hosts do not affect EXCH01.
void TestSimServer::creation()
{
    QFETCH(QString, host);
    QFETCH(HRESULT, expected);
    LabBuilder b;
    // The settings in the chain apply to the host named last, so reachable(false) belongs to
    // DOWN01 and not to EXCH01. Moving a line changes which host it describes.
    b.host("EXCH01")
        .host("DOWN01").reachable(false)
        .host("FILES01").installed(false)
        .host("RUNAS01").creationFailure(CO_E_RUNAS_LOGON_FAILURE)
        .host("EXEC01").creationFailure(CO_E_SERVER_EXEC_FAILURE);
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));

    // No row expects E_UNEXPECTED, so a CreateSimServer that forgot to write the result would fail
    // the comparison below.
    HRESULT hr = E_UNEXPECTED;
    ComPtr<IKvrServer> server = CreateSimServer(host, &hr);
    QCOMPARE(HexCode(hr), HexCode(expected));
    // The pointer and the code have to agree: an object comes back exactly when the expected code
    // is a success, and a null pointer with every failure.
    QCOMPARE(bool(server), SUCCEEDED(expected));
    if (server) {
        ComPtr<IUnknown> unknown = server.query<IUnknown>(IID_IUnknown);
        QVERIFY(unknown);
        // The server is an event source, not a sink.
        QVERIFY(!server.query<IUnknown>(IID__IBrvoKovarEvents));
    }
}

// Checks that creation reads the host's state at the time of each call. The same registered lab is
// changed twice through updateHost, and each following CreateSimServer must give the new answer
// without a new registration.
void TestSimServer::creationFollowsLabChanges()
{
    LabBuilder b;
    b.host("EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    QVERIFY(CreateSimServer("EXCH01"));

    QString error;
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) { h.creationFailure = CO_E_SERVER_EXEC_FAILURE; }, &error));
    HRESULT hr = S_OK;
    QVERIFY(!CreateSimServer("EXCH01", &hr));
    QCOMPARE(HexCode(hr), HexCode(CO_E_SERVER_EXEC_FAILURE));

    // The earlier creation failure is cleared in the same update. If it stayed, the host would
    // have two reasons to fail and the code below would no longer show that reachable is the one
    // that was followed.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) { h.creationFailure = S_OK; h.reachable = false; }, &error));
    QVERIFY(!CreateSimServer("EXCH01", &hr));
    QCOMPARE(HexCode(hr), HexCode(RPC_S_SERVER_UNAVAILABLE_HR));
}

// The probe and the version number are set independently: "old server" answers the probe with S_OK
// yet reports version 5, like the current one. The rows on either side of 5 show that the server
// passes on the configured number instead of a fixed one.
void TestSimServer::versionAnswers_data()
{
    QTest::addColumn<HRESULT>("probe");
    QTest::addColumn<LONG>("version");
    QTest::newRow("current server") << E_NOTIMPL << LONG(5);
    QTest::newRow("old server") << S_OK << LONG(5);
    QTest::newRow("earlier interface") << E_NOTIMPL << LONG(4);
    QTest::newRow("newer interface") << E_NOTIMPL << LONG(6);
}

void TestSimServer::versionAnswers()
{
    QFETCH(HRESULT, probe);
    QFETCH(LONG, version);
    LabBuilder b;
    b.host("EXCH01").legacyProbe(probe).interfaceVersion(version);
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");
    QVERIFY(server);
    QCOMPARE(HexCode(server->ProbeLegacyServer("EXCH01")), HexCode(probe));
    // No row uses -1, so an out value that was never written cannot match by chance.
    LONG got = -1;
    QCOMPARE(server->GetInterfaceVersion(&got), S_OK);
    QCOMPARE(got, version);
}

// Where initHost is empty the test leaves it unset, and the host the server reports is then its
// own name, EXCH01. An empty ownerNode likewise means that cluster() is not called at all. Text
// columns use QString() rather than "" because initialize() also checks whether the owner is null.
void TestSimServer::initialize_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<HRESULT>("result");
    QTest::addColumn<QString>("initHost");
    QTest::addColumn<QString>("ownerNode");   // empty = not clustered
    QTest::addColumn<QString>("currentNode");
    QTest::addColumn<DWORD>("flags");
    QTest::addColumn<QString>("expectedHost");
    QTest::addColumn<QString>("expectedOwner");

    QTest::newRow("standalone VSS") << KVR_INIT_KIND_VSS << S_OK << QString() << QString() << QString() << DWORD(1)
                                    << "EXCH01" << QString();
    // The current node is left empty here and NODEA is still expected as the owner: without a
    // current node of its own, the group counts as being on its owner node.
    QTest::newRow("clustered, old backups") << KVR_INIT_KIND_VSS_OLD_BACKUPS << S_OK << "NODEA" << "NODEA" << QString()
                                            << DWORD(0x11) << "NODEA" << "NODEA";
    // The configured owner is NODEA but the group already sits on NODEB, so Initialize must report
    // NODEB. The owner it hands out is the node that holds the group now, not the one it was set
    // up on.
    QTest::newRow("group moved before connect") << KVR_INIT_KIND_VSS << S_OK << "NODEB" << "NODEA" << "NODEB"
                                                << DWORD(0) << "NODEB" << "NODEB";
    QTest::newRow("Exchange 5.5") << KVR_INIT_KIND_EXCHANGE55 << S_OK << QString() << QString() << QString() << DWORD(0)
                                  << "EXCH01" << QString();
    // The reconnect path reads the out values without looking at the result.
    QTest::newRow("not configured") << KVR_INIT_KIND_ESE << KVR_E_NOT_CONFIGURED << "EXCH01PHYS" << QString()
                                    << QString() << DWORD(7) << "EXCH01PHYS" << QString();
}

// Checks the result and each out value of Initialize against the row. The out values are compared
// whatever the result is, because the "not configured" row expects them filled in although the
// call fails.
void TestSimServer::initialize()
{
    QFETCH(LONG, kind);
    QFETCH(HRESULT, result);
    QFETCH(QString, initHost);
    QFETCH(QString, ownerNode);
    QFETCH(QString, currentNode);
    QFETCH(DWORD, flags);
    QFETCH(QString, expectedHost);
    QFETCH(QString, expectedOwner);

    LabBuilder b;
    // Kept as a reference, since the settings below are added to the same host only where the row
    // has a value for them. A copy would leave those changes out of the lab that gets built.
    HostBuilder& h = b.host("EXCH01").kind(kind).initResult(result).initFlags(flags);
    if (!initHost.isEmpty())
        h.initHost(initHost);
    if (!ownerNode.isEmpty())
        h.cluster(ownerNode, currentNode);
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");
    QVERIFY(server);

    // The out variables start with values that no row expects: -1 for the kind and the cluster
    // flag, all bits set for the flags. A value that the server does not write therefore shows up
    // as a mismatch.
    LONG gotKind = -1;
    QString host, owner;
    BOOL clustered = -1;
    DWORD gotFlags = 0xFFFFFFFF;
    QCOMPARE(HexCode(server->Initialize("EXCH01", &gotKind, &host, 0, &clustered, &owner, &gotFlags)), HexCode(result));
    QCOMPARE(gotKind, kind);
    QCOMPARE(host, expectedHost);
    QCOMPARE(clustered, ownerNode.isEmpty() ? 0 : 1);
    QCOMPARE(owner, expectedOwner);
    // QString compares a null and an empty string as equal, so the line above would accept either.
    // This one makes sure that a server without a cluster returns a null owner.
    QCOMPARE(owner.isNull(), expectedOwner.isNull());
    QCOMPARE(gotFlags, flags);
}

// The owner passed is what a client remembers from connecting, currentNode is where the group is
// now. NODEA against nodea still counts as the same node, and the spelling returned is the lab's.
// When the two differ the call fails but still names the new node.
void TestSimServer::clusterGroupOwner_data()
{
    QTest::addColumn<bool>("clustered");
    QTest::addColumn<QString>("currentNode");
    QTest::addColumn<QString>("ownerPassed");
    QTest::addColumn<HRESULT>("expected");
    QTest::addColumn<QString>("expectedCurrent");
    QTest::newRow("owner unchanged") << true << "NODEA" << "NODEA" << S_OK << "NODEA";
    QTest::newRow("owner without case") << true << "NODEA" << "nodea" << S_OK << "NODEA";
    QTest::newRow("group moved") << true << "NODEB" << "NODEA" << KVR_E_CLUSTER_GROUP_MOVED << "NODEB";
    QTest::newRow("not clustered") << false << QString() << QString() << S_OK << QString();
}

// For a host without a cluster the check succeeds with nothing to compare: the owner passed is
// null, and the current node comes back null as well.
void TestSimServer::clusterGroupOwner()
{
    QFETCH(bool, clustered);
    QFETCH(QString, currentNode);
    QFETCH(QString, ownerPassed);
    QFETCH(HRESULT, expected);
    QFETCH(QString, expectedCurrent);
    LabBuilder b;
    HostBuilder& h = b.host("EXCH02");
    if (clustered)
        h.cluster("NODEA", currentNode);
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH02");
    QVERIFY(server);
    QString current;
    QCOMPARE(HexCode(server->CheckClusterGroupOwner("EXCH02", ownerPassed, &current)), HexCode(expected));
    QCOMPARE(current, expectedCurrent);
    QCOMPARE(current.isNull(), expectedCurrent.isNull());
}

// Plays through a failover. A client connects while NODEA owns the group, the group moves to
// NODEB, the owner the client still holds is refused, and connecting again yields an owner that
// passes.
void TestSimServer::clusterGroupMovedWhileConnected()
{
    LabBuilder b;
    b.host("EXCH02").cluster("NODEA");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH02");
    QVERIFY(server);
    LONG kind;
    QString host, owner;
    BOOL clustered;
    DWORD flags;
    QCOMPARE(server->Initialize("EXCH02", &kind, &host, 0, &clustered, &owner, &flags), S_OK);
    QCOMPARE(owner, QStringLiteral("NODEA"));

    QString error;
    // The host is named in lower case although it was added as EXCH02, so updateHost has to find
    // it without regard to case.
    QVERIFY(lab->updateHost("exch02", [](LabHost& h) { h.clusterCurrentNode = QStringLiteral("NODEB"); }, &error));
    QString current;
    QCOMPARE(HexCode(server->CheckClusterGroupOwner("EXCH02", owner, &current)), HexCode(KVR_E_CLUSTER_GROUP_MOVED));
    QCOMPARE(current, QStringLiteral("NODEB"));

    // Reconnecting binds to the new owner, and the check passes again.
    auto again = CreateSimServer("EXCH02");
    // Writes over owner, so the check below passes NODEB. With the old value NODEA it would report
    // the group as moved once more.
    QCOMPARE(again->Initialize("EXCH02", &kind, &host, 0, &clustered, &owner, &flags), S_OK);
    QCOMPARE(owner, QStringLiteral("NODEB"));
    QCOMPARE(again->CheckClusterGroupOwner("EXCH02", owner, &current), S_OK);
}

// The same move as above, but made in lab.json behind the lab's back. The server that already
// exists must notice the changed file on its next call, with neither updateHost nor a new
// registration to tell it.
void TestSimServer::clusterGroupMovedByEditingTheFile()
{
    LabBuilder b;
    b.host("EXCH02").cluster("NODEA");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH02");
    QVERIFY(server);

    QByteArray bytes = ReadAll(lab->fileName());
    // Depends on how the lab writes its JSON, down to the blank after the colon. If that layout
    // changed, the replace below would find nothing and leave the file as it was; this check makes
    // the cause plain.
    QVERIFY(bytes.contains("\"currentNode\": \"NODEA\""));
    // Only the current node changes, the configured owner stays NODEA. The new name is two
    // characters longer, so the file differs in size as well as in content.
    bytes.replace("\"currentNode\": \"NODEA\"", "\"currentNode\": \"NODE-B2\"");
    WriteAll(lab->fileName(), bytes);

    QString current;
    QCOMPARE(HexCode(server->CheckClusterGroupOwner("EXCH02", "NODEA", &current)), HexCode(KVR_E_CLUSTER_GROUP_MOVED));
    QCOMPARE(current, QStringLiteral("NODE-B2"));
}

// The configured folder and computer come back letter for letter. The path is in Windows form with
// backslashes, not the place in the lab's folder on this machine.
void TestSimServer::reportFolderConfigured()
{
    LabBuilder b;
    b.host("EXCH01").drives("CD").reportFolder("D:\\Reports", "EXCH01");
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");
    QString path, computer;
    QCOMPARE(server->GetReportFolder(&path, &computer), S_OK);
    QCOMPARE(path, QStringLiteral("D:\\Reports"));
    QCOMPARE(computer, QStringLiteral("EXCH01"));
}

void TestSimServer::noReportFolder_data()
{
    QTest::addColumn<QString>("computer");
    QTest::newRow("computer known") << "EXCH02";
    QTest::newRow("computer unknown") << QString();
}

// A missing report folder is an answer of its own, with its own code. The path stays null, the
// computer is still returned if it is known, and no error description is left behind, which the
// last line checks.
void TestSimServer::noReportFolder()
{
    QFETCH(QString, computer);
    LabBuilder b;
    b.host("EXCH02").noReportFolder(computer);
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH02");
    QString path, gotComputer;
    QCOMPARE(HexCode(server->GetReportFolder(&path, &gotComputer)), HexCode(KVR_E_NO_REPORT_FOLDER));
    QVERIFY(path.isNull());
    QCOMPARE(gotComputer, computer);
    QCOMPARE(gotComputer.isNull(), computer.isNull());
    QVERIFY(!GetErrorInfo(nullptr));
}

// typed is what the caller passes, stored is what GetReportFolder returns afterwards, and local is
// the folder that must then exist on disk.
void TestSimServer::setReportFolder_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("local"); // below the host's folder
    QTest::newRow("new folder") << "D:\\Reports" << "D:\\Reports" << "drives/D/Reports";
    // The two results differ in case. The stored path keeps the caller's spelling apart from the
    // drive letter, c: becoming C:. On disk the existing folders Program Files and Kovarin are
    // reused under their own names and only Report is created, so that no second "program files"
    // appears on a file system that tells case apart.
    QTest::newRow("existing folders matched without case")
        << "c:\\program files\\KOVARIN\\Report" << "C:\\program files\\KOVARIN\\Report"
        << "drives/C/Program Files/Kovarin/Report";
    // Runs of separators shrink to one and forward slashes turn into backslashes: the string holds
    // two backslashes after D: and two slashes after a, and D:\a\b is stored.
    QTest::newRow("doubled and forward separators") << "D:\\\\a//b" << "D:\\a\\b" << "drives/D/a/b";
    // The root keeps its final backslash, because D: alone would not be an absolute path.
    QTest::newRow("drive root") << "D:\\" << "D:\\" << "drives/D";
}

// Sets the folder, looks for it on disk, then reads the lab again from its files to show that the
// change was saved and not just held in memory.
void TestSimServer::setReportFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);
    QFETCH(QString, local);
    LabBuilder b;
    // The folder gives the row without case something to match. noReportFolder() names no
    // computer, so the EXCH01 expected at the end must have been filled in by SetReportFolder.
    b.host("EXCH01").drives("CD").folder("C:\\Program Files\\Kovarin").noReportFolder();
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH01");
    QCOMPARE(HexCode(server->SetReportFolder(typed)), HexCode(S_OK));
    QVERIFY(QFileInfo(lab->hostFolder("EXCH01") + QLatin1Char('/') + local).isDir());

    // A restart (a new lab read from the same folder) still has it.
    QString error;
    auto reloaded = Lab::open(b.dir(), &error);
    QVERIFY2(reloaded, qPrintable(error));
    // Replaces the registered lab. Without it CreateSimServer would still answer from the first
    // one, and the comparison would prove nothing about the file.
    RegisterSimWorld(reloaded);
    QString path, computer;
    QCOMPARE(CreateSimServer("EXCH01")->GetReportFolder(&path, &computer), S_OK);
    QCOMPARE(path, stored);
    QCOMPARE(computer, QStringLiteral("EXCH01"));
}

// Every row but the last is refused for its form and gives E_INVALIDARG. Dot-dot is refused
// wherever it stands, even in D:\a\..\b, which would stay on the drive.
void TestSimServer::setReportFolderRejected_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<HRESULT>("expected");
    QTest::newRow("empty") << QString() << E_INVALIDARG;
    QTest::newRow("relative") << "Reports" << E_INVALIDARG;
    QTest::newRow("drive-relative") << "D:Reports" << E_INVALIDARG;
    QTest::newRow("UNC") << "\\\\EXCH01\\share\\Reports" << E_INVALIDARG;
    QTest::newRow("leaves the drive") << "D:\\..\\..\\..\\escaped" << E_INVALIDARG;
    QTest::newRow("dot-dot inside") << "D:\\a\\..\\b" << E_INVALIDARG;
    QTest::newRow("bad character") << "D:\\a|b" << E_INVALIDARG;
    // Three characters for the root and 260 letters make a path of 263 characters.
    QTest::newRow("too long") << QStringLiteral("D:\\") + QString(260, QLatin1Char('a')) << E_INVALIDARG;
    // The path is well formed, but the host has only the drives C and D. It therefore gets a code
    // of its own, 0x8007000F once the macro has wrapped the 15.
    QTest::newRow("no such drive") << "Q:\\Reports" << HRESULT_FROM_WIN32(15);
}

// A refused path must leave no trace: the saved file, the entries of the lab folder and the folder
// the server reports all have to be the same as before the call.
void TestSimServer::setReportFolderRejected()
{
    QFETCH(QString, path);
    QFETCH(HRESULT, expected);
    LabBuilder b;
    b.host("EXCH01").drives("CD").reportFolder("C:\\Old", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    // Both snapshots are taken after the lab is built and before the call. The listing covers the
    // lab's top folder, where a path that climbed out of its drive could leave a new entry that
    // lab.json would not show.
    const QByteArray before = ReadAll(lab->fileName());
    const QStringList rootBefore = QDir(b.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    auto server = CreateSimServer("EXCH01");
    QCOMPARE(HexCode(server->SetReportFolder(path)), HexCode(expected));
    QString description;
    // Unlike a missing report folder, a refused path comes with a description, and it must name
    // the server so that the user can tell which one refused.
    QVERIFY(GetErrorInfo(&description));
    QVERIFY2(description.contains(QLatin1String("EXCH01")), qPrintable(description));

    QCOMPARE(ReadAll(lab->fileName()), before);
    QCOMPARE(QDir(b.dir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), rootBefore);
    QString current, computer;
    QCOMPARE(server->GetReportFolder(&current, &computer), S_OK);
    QCOMPARE(current, QStringLiteral("C:\\Old"));
}

// Calls one method by name with harmless arguments.
static HRESULT CallByName(IKvrServer* s, const QString& method)
{
    QString a, c;
    LONG l = 0;
    BOOL b = 0;
    DWORD d = 0;
    if (method == QLatin1String("GetReportFolder"))
        return s->GetReportFolder(&a, &c);
    if (method == QLatin1String("SetReportFolder"))
        return s->SetReportFolder(QStringLiteral("C:\\R"));
    if (method == QLatin1String("Initialize"))
        return s->Initialize(QStringLiteral("EXCH01"), &l, &a, 0, &b, &c, &d);
    if (method == QLatin1String("GetInterfaceVersion"))
        return s->GetInterfaceVersion(&l);
    // Null arguments will do because the test that uses this puts a fault on Backup, and the fault
    // has to answer before the arguments matter.
    if (method == QLatin1String("Backup"))
        return s->Backup(nullptr, nullptr, nullptr, nullptr);
    if (method == QLatin1String("Cancel"))
        return s->Cancel();
    // The names are matched exactly, including case. A misspelt name in a row ends here with a
    // code that no row expects, so the test fails instead of passing without a call.
    return E_UNEXPECTED;
}

// faultOn is the name under which the fault is stored in the lab, call is the method really
// invoked. They differ in two rows: setreportfolder must catch SetReportFolder, and * must catch a
// method that is not named at all.
void TestSimServer::faults_data()
{
    QTest::addColumn<QString>("faultOn");
    QTest::addColumn<QString>("call");
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QString>("description");
    QTest::newRow("with description") << "GetReportFolder" << "GetReportFolder" << E_ACCESSDENIED
                                      << "Access to the registry key was denied.";
    QTest::newRow("without description") << "Initialize" << "Initialize" << KVR_E_EXCHANGE_VERIFY << QString();
    QTest::newRow("method name without case") << "setreportfolder" << "SetReportFolder" << E_FAIL << "Disk full.";
    QTest::newRow("every method") << "*" << "GetInterfaceVersion" << RPC_E_DISCONNECTED << "Gone.";
    QTest::newRow("a long operation") << "Backup" << "Backup" << KVR_E_DREVLIN_SPACE_LOW << "Low space.";
    // As a plain literal 0xC0041234 is too large for a signed 32-bit HRESULT, so it goes through
    // MakeHr. The code must reach the caller unchanged even though it is none of the usual system
    // ones.
    QTest::newRow("server-side code") << "Cancel" << "Cancel" << MakeHr(0xC0041234) << "Corvath said no.";
}

// Puts one fault on an otherwise working host and checks that the call returns exactly that code.
void TestSimServer::faults()
{
    QFETCH(QString, faultOn);
    QFETCH(QString, call);
    QFETCH(HRESULT, hr);
    QFETCH(QString, description);
    LabBuilder b;
    b.host("EXCH01").reportFolder("C:\\R", "EXCH01").fault(faultOn, hr, description);
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    const QByteArray before = ReadAll(lab->fileName());
    auto server = CreateSimServer("EXCH01");
    QCOMPARE(HexCode(CallByName(server.get(), call)), HexCode(hr));
    QString got;
    // An error description exists only if the fault has a text. For the row without one
    // GetErrorInfo must return false and leave got empty, rather than offer some general message.
    QCOMPARE(GetErrorInfo(&got), !description.isEmpty());
    QCOMPARE(got, description);
    // A failed call changes nothing.
    QCOMPARE(ReadAll(lab->fileName()), before);
}

// A description belongs to the latest call only. One is left behind twice, then followed first by
// a call that succeeds and then by one that fails without a text; after either of them none may be
// found, or a caller would show the wrong reason.
void TestSimServer::callClearsStaleErrorInfo()
{
    LabBuilder b;
    b.host("EXCH01").fault("GetReportFolder", E_FAIL, "first failure");
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");
    QString path, computer;
    QCOMPARE(server->GetReportFolder(&path, &computer), E_FAIL); // description left unread
    LONG version = 0;
    QCOMPARE(server->GetInterfaceVersion(&version), S_OK);
    QVERIFY(!GetErrorInfo(nullptr));

    // Also a failure without a description of its own.
    QCOMPARE(server->GetReportFolder(&path, &computer), E_FAIL);
    QCOMPARE(server->Reserved7(), E_NOTIMPL);
    QVERIFY(!GetErrorInfo(nullptr));
}

// One thread sits in a delayed call while another calls the same server object. The second must
// get through at once, so the delay may not be spent while holding a lock that other calls need.
void TestSimServer::slowCallDoesNotHoldOtherCalls()
{
    LabBuilder b;
    // A fault with S_OK replaces no result. It only holds the call for 600 ms, after which the
    // method does its normal work and returns the configured folder.
    b.host("EXCH01").reportFolder("C:\\R", "EXCH01").fault("GetReportFolder", S_OK, QString(), 600);
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");

    HRESULT slowResult = E_UNEXPECTED;
    QString slowPath;
    QElapsedTimer slowTimer;
    // Started before the thread, so the time measured covers the whole slow call and has to reach
    // at least its 600 ms.
    slowTimer.start();
    std::unique_ptr<QThread> worker(QThread::create([&] {
        QString computer;
        slowResult = server->GetReportFolder(&slowPath, &computer);
    }));
    worker->start();
    // Gives the worker time to get into its call. About 550 ms of the delay are then left, so a
    // blocked call would take well over the limit of 300 ms below, while one that is let through
    // has plenty of room on a busy machine.
    QThread::msleep(50);
    QElapsedTimer fast;
    fast.start();
    LONG version = 0;
    QCOMPARE(server->GetInterfaceVersion(&version), S_OK);
    QVERIFY2(fast.elapsed() < 300, "a slow call held up another thread's call");
    // Has to come before slowResult and slowPath are read. The worker writes both through
    // references, and only its end makes it sound to look at them from this thread.
    QVERIFY(worker->wait(5000));
    QVERIFY(slowTimer.elapsed() >= 600);
    // Slow, but it answers as usual.
    QCOMPARE(slowResult, S_OK);
    QCOMPARE(slowPath, QStringLiteral("C:\\R"));
}

// Each kind that announces old backups has a plain counterpart, which the server must answer with
// once the backups have been renamed.
void TestSimServer::oldBackupsRenamePersists_data()
{
    QTest::addColumn<LONG>("kind");
    QTest::addColumn<LONG>("kindAfter");
    QTest::newRow("VSS") << KVR_INIT_KIND_VSS_OLD_BACKUPS << KVR_INIT_KIND_VSS;
    QTest::newRow("ESE") << KVR_INIT_KIND_ESE_OLD_BACKUPS << KVR_INIT_KIND_ESE;
}

// Fetches the old backups, renames them, reads the lab again from disk and checks that the backups
// are gone and that the kind has changed with them.
void TestSimServer::oldBackupsRenamePersists()
{
    QFETCH(LONG, kind);
    QFETCH(LONG, kindAfter);

    LabBuilder b;
    b.host("EXCH01").kind(kind).oldBackups(TwoGroupOldBackups());
    QVERIFY(b.buildAndRegister());
    auto server = CreateSimServer("EXCH01");

    KVR_OLD_BACKUP_INFO* info = nullptr;
    // The server allocates the record and the caller has to release it with FreeOldBackupInfo,
    // which also sets the pointer to null. The same variable can then take the second record
    // further down.
    QCOMPARE(server->GetOldBackupInfo("EXCH01", &info, 1), S_OK);
    QVERIFY(info);
    QCOMPARE(info->groups.size(), size_t(2));
    QCOMPARE(info->groups[1].name, QStringLiteral("Second Storage Group"));
    QCOMPARE(info->groups[0].logSnapshots, QStringList({"log_1", "log_2"}));
    QCOMPARE(info->drevlinDrive, 4u);
    QCOMPARE(server->RenameOldBackups("EXCH01", info), S_OK);
    FreeOldBackupInfo(info);
    QVERIFY(!info);

    QString error;
    auto reloaded = Lab::open(b.dir(), &error);
    QVERIFY2(reloaded, qPrintable(error));
    RegisterSimWorld(reloaded);
    auto after = CreateSimServer("EXCH01");
    // Having no old backups is not an error: the call still succeeds and returns a record, only an
    // empty one, which has to be freed like the first.
    QCOMPARE(after->GetOldBackupInfo("EXCH01", &info, 1), S_OK);
    QVERIFY(info);
    QVERIFY(info->groups.empty());
    QVERIFY(info->drevlinSnapshots.isEmpty());
    FreeOldBackupInfo(info);
    // Nothing left to rename: the server no longer announces old backups.
    LONG answered = 0;
    QString host, owner;
    BOOL clustered;
    DWORD flags;
    QCOMPARE(after->Initialize("EXCH01", &answered, &host, 0, &clustered, &owner, &flags), S_OK);
    QCOMPARE(answered, kindAfter);
}

// The name passed to RenameOldBackups must fit the server the backups belong to. Here a record
// fetched for EXCH01 is handed over under the name EXCH09, and the call has to refuse it and leave
// the lab alone.
void TestSimServer::oldBackupsOfAnotherServer()
{
    LabBuilder b;
    b.host("EXCH01").kind(KVR_INIT_KIND_ESE_OLD_BACKUPS).oldBackups(TwoGroupOldBackups());
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH01");
    KVR_OLD_BACKUP_INFO* info = nullptr;
    QCOMPARE(server->GetOldBackupInfo("EXCH01", &info, 1), S_OK);

    // The user edited the name before Upgrade.
    QCOMPARE(server->RenameOldBackups("EXCH09", info), E_INVALIDARG);
    QString description;
    QVERIFY(GetErrorInfo(&description));
    QVERIFY(description.contains(QLatin1String("EXCH09")));
    FreeOldBackupInfo(info);
    // Looks into the lab itself: the backups are still there and the kind still announces them, so
    // the user can correct the name and try again.
    QVERIFY(lab->host("EXCH01")->oldBackups.has_value());
    QCOMPARE(lab->host("EXCH01")->init.kind, KVR_INIT_KIND_ESE_OLD_BACKUPS);

    // Asking about another server, in contrast to renaming, succeeds and returns an empty record.
    QCOMPARE(server->GetOldBackupInfo("EXCH09", &info, 1), S_OK);
    QVERIFY(info->groups.empty());
    FreeOldBackupInfo(info);
}

// Each row is a lab file that must not load, with a piece of text that the error has to contain.
// For a bad value this is its place in the file, such as hosts[0].init.kind, so that someone who
// edits the file by hand can find it.
void TestSimServer::corruptLab_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("cause");
    const QByteArray good = R"({"version": 1, "hosts": [{"name": "EXCH01", "init": {"kind": 4}}]})";
    // Half of a valid file, as a write that was interrupted could leave it.
    QTest::newRow("cut short") << good.left(good.size() / 2) << "not valid JSON";
    QTest::newRow("empty") << QByteArray() << "empty";
    QTest::newRow("not an object") << QByteArray("[1, 2]") << "top level";
    QTest::newRow("no host list") << QByteArray(R"({"version": 1})") << "\"hosts\"";
    QTest::newRow("another version") << QByteArray(R"({"version": 2, "hosts": []})") << "\"version\" must be 1";
    QTest::newRow("version not a number") << QByteArray(R"({"version": "1", "hosts": []})") << "\"version\" must be 1";
    // These rows have no "version" and are still expected to fail over something deeper in the
    // file, so a missing version is accepted and only a wrong one is refused.
    QTest::newRow("kind of the wrong type")
        << QByteArray(R"({"hosts": [{"name": "EXCH01", "init": {"kind": "four"}}]})") << "hosts[0].init.kind";
    QTest::newRow("kind out of range")
        << QByteArray(R"({"hosts": [{"name": "EXCH01", "init": {"kind": 9}}]})") << "hosts[0].init.kind";
    QTest::newRow("bad HRESULT")
        << QByteArray(R"({"hosts": [{"name": "EXCH01", "legacyProbe": "0xZZ"}]})") << "hosts[0].legacyProbe";
    QTest::newRow("host without name") << QByteArray(R"({"hosts": [{"reachable": true}]})") << "hosts[0].name";
    // Host names are looked up without regard to case, so EXCH01 and exch01 would be two entries
    // for the same host.
    QTest::newRow("host twice")
        << QByteArray(R"({"hosts": [{"name": "EXCH01"}, {"name": "exch01"}]})") << "listed twice";
    QTest::newRow("share without name")
        << QByteArray(R"({"hosts": [{"name": "EXCH01", "shares": [{"path": "C:\\"}]}]})") << "shares[0].name";
    QTest::newRow("ace with neither name nor sid")
        << QByteArray(R"({"hosts": [{"name": "E", "shares": [{"name": "S", "acl": [{}]}]}]})") << "acl[0]";
}

// Opening must fail, the error must give both the full file name and the cause, and the file must
// stay byte for byte as it was, so that the user can still repair it.
void TestSimServer::corruptLab()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, cause);
    QTemporaryDir dir;
    const QString file = dir.filePath("lab.json");
    WriteAll(file, content);

    QString error;
    QVERIFY(!Lab::open(dir.path(), &error));
    QVERIFY2(error.contains(QDir::toNativeSeparators(file)), qPrintable(error));
    QVERIFY2(error.contains(cause), qPrintable(error));
    QCOMPARE(ReadAll(file), content);
}

// The file is damaged after the lab was loaded. Saving from memory would then wipe out whatever
// the user was editing, so SetReportFolder must fail, name the file and leave it alone.
void TestSimServer::labCorruptedWhileRunningIsNotOverwritten()
{
    LabBuilder b;
    b.host("EXCH01").reportFolder("C:\\Old", "EXCH01");
    auto lab = b.buildAndRegister();
    QVERIFY(lab);
    auto server = CreateSimServer("EXCH01");
    // Ends in the middle of a key, like a file caught half written.
    const QByteArray garbage = "{\"version\": 1, \"hosts\": [{\"name\": \"EXCH01\", \"repo";
    WriteAll(lab->fileName(), garbage);

    QCOMPARE(server->SetReportFolder("C:\\New"), E_FAIL);
    QString description;
    QVERIFY(GetErrorInfo(&description));
    QVERIFY2(description.contains(QDir::toNativeSeparators(lab->fileName())), qPrintable(description));
    QCOMPARE(ReadAll(lab->fileName()), garbage);
    // What was read before stays in force.
    QString path, computer;
    QCOMPARE(server->GetReportFolder(&path, &computer), S_OK);
    QCOMPARE(path, QStringLiteral("C:\\Old"));
}

namespace {

// Every "note" in a saved lab, with the object that holds it.
void CollectNotes(const QJsonValue& v, QMap<QString, QJsonObject>* notes)
{
    // Arrays and objects are walked to any depth; other values end the recursion.
    if (v.isArray()) {
        for (const QJsonValue& e : v.toArray())
            CollectNotes(e, notes);
    } else if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // The map is keyed by the text of the note, so the notes in a test lab have to differ from
        // each other: a second one with the same text would replace the first.
        if (o.contains("note"))
            notes->insert(o["note"].toString(), o);
        for (auto it = o.begin(); it != o.end(); ++it)
            CollectNotes(it.value(), notes);
    }
}

} // namespace

// A lab may hold keys that the loader does not understand, and saving must keep them with the
// object they were found in. The test saves twice, once after changing a value and once after
// removing records from lists.
void TestSimServer::unknownKeysSurviveASave()
{
    // A "note" this version does not know at every level the loader reads.
    QTemporaryDir dir;
    QByteArray json = R"({"version": 1, "note": "top", "hosts": [{"name": "EXCH01", "note": "host",
        "comment": "kept", "backupCatalogue": {"sets": [1, 2]},
        "init": {"kind": 4, "note": "init"}, "cluster": {"note": "cluster"},
        "reportFolder": {"path": "C:\\R", "note": "reportFolder"},
        "shares": [{"name": "S", "path": "C:\\R", "note": "share", "acl": [{"name": "U", "note": "ace"}]}],
        "oldBackups": {"serverName": "EXCH01", "note": "oldBackups", "groups": [{"name": "G", "note": "oldGroup"}]},
        "faults": {"Reserved7": {"hr": 1, "note": "fault"}},
        "exchange": {"serverName": "EXCH01", "note": "exchange", "smtpServers": [{"instance": 1, "note": "smtp"}],
            "storageGroups": [{"name": "SG0", "note": "SG0"},
                {"name": "SG1", "note": "SG1", "databases": [{"name": "DB", "note": "database"}],
                 "luns": [{"volumeName": "v", "note": "lun"}]}]},
        "disks": [{"root": "C:\\", "note": "disk"}],
        "catalogue": [{"group": "SG1", "note": "catalogueGroup", "backups": [
            {"snapshotName": "a", "drevlinFile": "C:\\D\\a.xml", "note": "backupA"},
            {"snapshotName": "b", "drevlinFile": "C:\\D\\b.xml", "note": "backupB",
             "logFolders": [{"path": "C:\\L", "note": "logFolder"}]}]}],
        "outcomes": {"SG1": {"note": "outcome"}}, "runCommand": {"program": "p", "note": "runCommand"},
        "commandRuns": [{"server": "EXCH01", "note": "commandRun"}]}]})";
    WriteAll(dir.filePath("lab.json"), json);
    QString error;
    auto lab = Lab::open(dir.path(), &error);
    QVERIFY2(lab, qPrintable(error));
    RegisterSimWorld(lab);
    // The change is only there to make the lab write its file. The new path also shows, further
    // down, that a known key can change beside an unknown one that is kept.
    QCOMPARE(CreateSimServer("EXCH01")->SetReportFolder("C:\\R2"), S_OK);

    // Reads the file again each time it is called, so the second round below sees the second save.
    auto saved = [&] { return QJsonDocument::fromJson(ReadAll(dir.filePath("lab.json"))).object(); };
    QMap<QString, QJsonObject> notes;
    CollectNotes(saved(), &notes);
    const QStringList all{"top", "host", "init", "cluster", "reportFolder", "share", "ace", "oldBackups", "oldGroup",
                          "fault", "exchange", "smtp", "SG0", "SG1", "database", "lun", "disk", "catalogueGroup",
                          "backupA", "backupB", "logFolder", "outcome", "runCommand", "commandRun"};
    QStringList expected = all;
    expected.sort();
    // QMap returns its keys in ascending order, which is why expected is sorted. Comparing whole
    // lists catches a note that was lost as well as one that should not be there.
    QCOMPARE(notes.keys(), expected);
    const QJsonObject host = saved()["hosts"].toArray().at(0).toObject();
    QCOMPARE(host["comment"].toString(), QStringLiteral("kept"));
    QCOMPARE(host["backupCatalogue"].toObject()["sets"].toArray().size(), 2);
    QCOMPARE(notes["reportFolder"]["path"].toString(), QStringLiteral("C:\\R2"));

    // Records that go from the front of a list leave theirs with the
    // records they belong to.
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) {
        // Removing the first entries moves backupB and SG1 to the front of their lists. If kept
        // keys were matched by position, SG1 would now carry the note of SG0; the checks below
        // look at note and name together.
        h.catalogue[0].backups.erase(h.catalogue[0].backups.begin());
        h.exchange->storageGroups.erase(h.exchange->storageGroups.begin());
    }, &error));
    // insert() only adds or replaces, so without this the notes of the removed records would
    // remain from the first round.
    notes.clear();
    CollectNotes(saved(), &notes);
    expected.removeAll("SG0");
    expected.removeAll("backupA");
    QCOMPARE(notes.keys(), expected);
    QCOMPARE(notes["SG1"]["name"].toString(), QStringLiteral("SG1"));
    QCOMPARE(notes["backupB"]["snapshotName"].toString(), QStringLiteral("b"));
    QCOMPARE(notes["database"]["name"].toString(), QStringLiteral("DB"));
}

// expected is the place below the host's folder, or empty if the path must be refused. The folder
// need not exist: D:\Reports is not created by the test and still has a place. Parts that do exist
// take their spelling from the disk, the rest keep the caller's.
void TestSimServer::localPaths_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("windowsPath");
    QTest::addColumn<QString>("expected"); // below the host's folder; empty = refused
    QTest::newRow("new folder") << "EXCH01" << "D:\\Reports" << "drives/D/Reports";
    QTest::newRow("host and components without case")
        << "exch01" << "c:\\PROGRAM FILES\\kovarin\\x" << "drives/C/Program Files/Kovarin/x";
    QTest::newRow("forward slashes") << "EXCH01" << "C:/Program Files" << "drives/C/Program Files";
    QTest::newRow("drive alone") << "EXCH01" << "C:" << "drives/C";
    QTest::newRow("dot-dot") << "EXCH01" << "C:\\a\\..\\..\\..\\..\\etc" << QString();
    QTest::newRow("drive not on host") << "EXCH01" << "E:\\x" << QString();
    QTest::newRow("UNC") << "EXCH01" << "\\\\EXCH01\\C$" << QString();
    QTest::newRow("relative") << "EXCH01" << "Reports" << QString();
    // There is nothing wrong with the text of this path. It is refused because C:\out is a link
    // that leads out of the drive's folder, which only a look at the disk can tell.
    QTest::newRow("link out of the drive") << "EXCH01" << "C:\\out\\x" << QString();
    QTest::newRow("unknown host") << "NOSUCH" << "C:\\x" << QString();
}

void TestSimServer::localPaths()
{
    QFETCH(QString, host);
    QFETCH(QString, windowsPath);
    QFETCH(QString, expected);
    LabBuilder b;
    b.host("EXCH01").drives("CD").folder("C:\\Program Files\\Kovarin");
    // The lab is built but not registered, because localPathFor is asked directly and no server is
    // created.
    auto lab = b.build();
    QVERIFY(lab);
    const QString hostDir = lab->hostFolder("EXCH01");
    // Creates a link named out inside drive C that points to the lab's own top folder. The target
    // exists and is readable, so the refusal cannot come from a broken link.
    QVERIFY(QFile::link(b.dir(), hostDir + "/drives/C/out"));

    const QString got = lab->localPathFor(host, windowsPath);
    QCOMPARE(got, expected.isEmpty() ? QString() : hostDir + QLatin1Char('/') + expected);
}

// Copies a lab to a place that does not exist yet, changes the copy, and installs again to show
// that the second call succeeds without touching it.
void TestSimServer::installDefault()
{
    LabBuilder source;
    source.host("EXCH01").drives("CD").folder("D:\\Reports\\Backup EXCH01");
    QVERIFY(source.build());
    QTemporaryDir data;
    // Neither kovarin nor lab exists below the temporary folder, so the installation has to create
    // the parent folder too.
    const QString target = data.filePath("kovarin/lab");

    QString error;
    QVERIFY2(Lab::installDefault(source.dir(), target, &error), qPrintable(error));
    // The folder has no files in it, so the copy must carry over empty folders and not just files.
    QVERIFY(QFileInfo(target + "/hosts/EXCH01/drives/D/Reports/Backup EXCH01").isDir());
    auto lab = Lab::open(target, &error);
    QVERIFY2(lab, qPrintable(error));
    QVERIFY(lab->updateHost("EXCH01", [](LabHost& h) { h.reportFolderPath = QStringLiteral("D:\\Reports"); }, &error));

    // A second start keeps the user's lab as it is.
    const QByteArray mine = ReadAll(target + "/lab.json");
    QVERIFY(Lab::installDefault(source.dir(), target, &error));
    QCOMPARE(ReadAll(target + "/lab.json"), mine);
}

// The marker datesFrom says which day the lab was written for. Installing moves the dates by the
// days from then to today and keeps the time of day: with 5 March as today, 4 March becomes
// yesterday. Dates inside snapshot names, file names and folder paths of the catalogue must move
// along with it, or they would no longer agree with the taken time.
void TestSimServer::installDefaultMovesTheDates()
{
    // A lab dated as if it were 5 March 2024: a backup of the evening
    // before, a command run, and texts that only look like dates.
    QTemporaryDir source;
    WriteAll(source.filePath("lab.json"), R"({"version": 1, "datesFrom": "2024-03-05", "note": "03-04-2024_22.00.00",
        "hosts": [{"name": "EXCH01", "comment": "taken 03-04-2024_22.00.00",
            "catalogue": [{"group": "SG1", "backups": [{"taken": "2024-03-04T22:00:00",
                "snapshotName": "exchsnap__EXCH01_03-04-2024_22.00.00__Daily",
                "drevlinFile": "E:\\Drevlin\\SG1\\Drevlin__03-04-2024_22.00.00.xml",
                "logFolders": [{"path": "E:\\Drevlin\\SG1\\backlogs__02-28-2024_06.30.00"}]}]}],
            "commandRuns": [{"server": "EXCH01", "at": "2024-02-29T23:59:00.500"}]}]})");
    QTemporaryDir data;
    const QString target = data.filePath("lab");
    QString error;
    QVERIFY2(Lab::installDefault(source.path(), target, &error), qPrintable(error));
    auto lab = Lab::open(target, &error);
    QVERIFY2(lab, qPrintable(error));

    const QDate today = QDate::currentDate();
    // Builds a date the way the names in the catalogue spell it, month first and with dots in the
    // time, for example 03-04-2024_22.00.00.
    const auto stamp = [](const QDate& day, const char* time) {
        return day.toString(QStringLiteral("MM-dd-yyyy_")) + QLatin1String(time);
    };
    // A copy of the host, which has to stay alive as long as b, since b refers to a backup inside
    // it.
    const LabHost h = *lab->host("EXCH01");
    const LabBackup& b = h.catalogue.at(0).backups.at(0);
    QCOMPARE(b.taken, QDateTime(today.addDays(-1), QTime(22, 0)));
    QCOMPARE(b.entry.snapshotName, "exchsnap__EXCH01_" + stamp(today.addDays(-1), "22.00.00") + "__Daily");
    QCOMPARE(b.entry.drevlinFile, "E:\\Drevlin\\SG1\\Drevlin__" + stamp(today.addDays(-1), "22.00.00") + ".xml");
    // 2024 is a leap year, so 28 February lies six days before 5 March and 29 February five. A
    // count that left out the leap day would be off by one here.
    QCOMPARE(b.logFolders.folders.at(0).path, "E:\\Drevlin\\SG1\\backlogs__" + stamp(today.addDays(-6), "06.30.00"));
    QCOMPARE(h.commandRuns.at(0).at, QDateTime(today.addDays(-5), QTime(23, 59, 0, 500)));

    // Only the catalogue and command runs move; the marker goes.
    const QJsonObject top = QJsonDocument::fromJson(ReadAll(target + "/lab.json")).object();
    QVERIFY(!top.contains("datesFrom"));
    QCOMPARE(top["note"].toString(), QStringLiteral("03-04-2024_22.00.00"));
    QCOMPARE(h.extra["comment"].toString(), QStringLiteral("taken 03-04-2024_22.00.00"));
}

// Three places are tried in order: KOVARIN_LAB, taken as it is; then XDG_DATA_HOME with
// kovarin/lab added; then .local/share/kovarin/lab in the home folder. Both variables are set at
// first, which shows that the first one wins, and then removed one at a time.
void TestSimServer::defaultLocation()
{
    const QByteArray savedLab = qgetenv("KOVARIN_LAB");
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("KOVARIN_LAB", "/srv/labs/one");
    qputenv("XDG_DATA_HOME", "/home/u/data");
    const QString fromLab = Lab::defaultLocation();
    qunsetenv("KOVARIN_LAB");
    const QString fromXdg = Lab::defaultLocation();
    qunsetenv("XDG_DATA_HOME");
    const QString fromHome = Lab::defaultLocation();
    // Put back before the comparisons, because a failing QCOMPARE returns at once and would leave
    // the changed environment to the tests that follow. A null value means the variable was not
    // set, which is different from set but empty, so it is removed again.
    savedLab.isNull() ? qunsetenv("KOVARIN_LAB") : qputenv("KOVARIN_LAB", savedLab);
    savedData.isNull() ? qunsetenv("XDG_DATA_HOME") : qputenv("XDG_DATA_HOME", savedData);

    QCOMPARE(fromLab, QStringLiteral("/srv/labs/one"));
    QCOMPARE(fromXdg, QStringLiteral("/home/u/data/kovarin/lab"));
    QCOMPARE(fromHome, QDir::homePath() + QStringLiteral("/.local/share/kovarin/lab"));
}

// Supplies main() with a QCoreApplication instead of a graphical one, so the tests run without a
// display.
QTEST_GUILESS_MAIN(TestSimServer)
#include "tst_simserver.moc"
