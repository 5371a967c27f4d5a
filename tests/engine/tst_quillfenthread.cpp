// The operation worker against a scripted server: what each run calls, what
// it tells its window and in which order, its final boxes and reports, the
// command after the operation, and that no run leaves its window waiting.

#include "engine/backupsets.h"
#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"
#include "engine/quillfenthread.h"
#include "engine/resultsummary.h"
#include "engine/servererror.h"
#include "interfaces/kvrcodes.h"
#include "platform/win/messagebox.h"
#include "support/msgresponder.h"
#include "support/recordingwindow.h"
#include "support/scriptedserver.h"

#include <QSemaphore>
#include <QtTest>

#include <memory>

namespace {

const QString kReport = QStringLiteral("08-01-2024_10.00.00");
const QString kServer = QStringLiteral("EXCH01");
const QString kCmdHost = QStringLiteral("CMD01");
const QString kSuccess = QStringLiteral("Backup of storage groups successfully completed.");
const QString kVerifySuccess = QStringLiteral("Verification of storage group snapshot successfully completed.");
const QString kCancelLine = QStringLiteral("Operation is cancelled by user.");

// Makes one group for each inner list, named from SG1 upwards, with one volume for each key. {{1},
// {1, 2}} gives SG1 on volume 1 and SG2 on volumes 1 and 2; the shared key is what puts the two
// into one backup set.
KVR_EXCHANGE_INFO MakeInfo(const std::vector<std::vector<quint32>>& volumeKeys)
{
    KVR_EXCHANGE_INFO info;
    info.serverName = kServer;
    for (size_t i = 0; i < volumeKeys.size(); ++i) {
        KVR_STORAGE_GROUP g;
        g.name = QStringLiteral("SG%1").arg(i + 1);
        for (quint32 key : volumeKeys[i]) {
            KVR_SG_LUN lun;
            lun.volumeKey = key;
            g.luns.push_back(lun);
        }
        info.storageGroups.push_back(g);
    }
    return info;
}

// Makes a new request for each run, because the worker takes ownership of it.
std::unique_ptr<KVR_BACKUP_REQUEST> MakeRequest()
{
    auto r = std::make_unique<KVR_BACKUP_REQUEST>();
    r->exchangeServer = kServer;
    r->retentionValue = 8;
    r->retentionRule = KVR_RETAIN_BY_COUNT;
    return r;
}

// The constructor lets a test write an entry as {name, status}, or as the name alone for a group
// that went well.
struct Entry {
    Entry(const QString& g, HRESULT s = S_OK) : group(g), status(s) {}
    QString group;
    HRESULT status = S_OK;
};

// Each group has a status of its own, while the warning holds for the whole result. The drevlin
// name is made from the group, so SG1 gets DL_SG1, which runCommandRouting expects to find in the
// expanded arguments.
std::unique_ptr<KVR_BACKUP_RESULT> MakeResult(const std::vector<Entry>& entries, HRESULT warning = S_OK,
                                              const QString& snapshot = QString())
{
    auto r = std::make_unique<KVR_BACKUP_RESULT>();
    for (const Entry& e : entries) {
        KVR_SG_BACKUP_RESULT x;
        x.groupName = e.group;
        x.status = e.status;
        x.drevlinName = QStringLiteral("DL_") + e.group;
        r->entries.push_back(x);
    }
    r->warning = warning;
    r->exchSnapshotName = snapshot;
    return r;
}

// A single backup is enough to confirm a verification. Its snapshot name is what $ExchSnapshot
// turns into for the command that follows.
std::unique_ptr<KVR_VERIFY_RESULT> MakeVerifyResult(const QString& snapshot)
{
    auto r = std::make_unique<KVR_VERIFY_RESULT>();
    KVR_VERIFY_BACKUP b;
    b.exchSnapshotName = snapshot;
    b.drevlinFilePath = QStringLiteral("D:\\Drevlin\\SG1\\set.drv");
    r->backups.push_back(b);
    return r;
}

// One run: a server, a window, the boxes, the worker.
struct Rig {
    // The rig keeps its own reference to the server for the whole test. That is why the tests
    // expect a count of 1, not 0, once the worker has let go.
    ComPtr<ScriptedServer> server = ScriptedServer::make();
    // Held by pointer so that windowGoneDuringRun can destroy the window in the middle of a run.
    std::unique_ptr<RecordingWindow> window = std::make_unique<RecordingWindow>();
    MsgResponder boxes;
    std::shared_ptr<CQuillfenThread> worker;
    // Set before make, it gives the worker an empty server pointer. The scripted server still
    // exists then, so a test can check that it was not called.
    bool noServer = false;

    // Tests call this themselves when they need the worker before the start, to set Exchange 5.5
    // or to cancel from a hook. Otherwise backup makes it.
    std::shared_ptr<CQuillfenThread> make()
    {
        worker = CQuillfenThread::Create(window->windowHandle(), kReport,
                                         noServer ? ComPtr<IKvrServer>() : ComPtr<IKvrServer>::share(server.get()));
        return worker;
    }
    // Until the window has the worker's exit and the worker is gone.
    bool finish(int timeoutMs = 15000)
    {
        // Runs the event loop, so the messages are delivered and the window's handler is called in
        // here. The timeout applies to each of the two waits, not to both together.
        if (!QTest::qWaitFor([&] { return window->received(QStringLiteral("exited")); }, timeoutMs))
            return false;
        // The exit message alone does not show that the worker is gone. The weak pointer expires
        // only when nobody holds it any more, so a reference left behind somewhere makes finish
        // fail.
        std::weak_ptr<CQuillfenThread> weak = worker;
        worker.reset();
        return QTest::qWaitFor([&] { return weak.expired(); }, timeoutMs);
    }
    // The configuration may be null, which earlyExit uses. The selection has one number for each
    // group, nonzero for selected. Without a host and a path the run is started with empty command
    // settings.
    void backup(const KVR_EXCHANGE_INFO* info, std::vector<DWORD> selection, bool verify,
                std::unique_ptr<KVR_BACKUP_REQUEST> request = MakeRequest(), const QString& host = QString(),
                const QString& path = QString(), const QString& arguments = QString())
    {
        if (!worker)
            make();
        worker->StartBackupOrVerify(info, std::move(selection), std::move(request), verify, host, path, arguments,
                                    true);
    }
    // The summary report write (flag 1).
    ScriptedServer::Call summaryReport() const
    {
        // As recorded, the arguments are 0 the Exchange server, 1 the text, 2 the report name, 3
        // the kind of operation, 4 the status with 1 for success, and 5 the summary flag.
        for (const auto& c : server->callsOf(QStringLiteral("WriteReport")))
            if (c.args.value(5) == QLatin1String("1"))
                return c;
        // An empty call, whose status read with toInt is 0 just like a failure. A test that
        // expects 0 that way also has to look at the text.
        return {};
    }
};

} // namespace

class TestQuillfenThread : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Done once before the first test, so the message numbers are registered before any sink or
    // worker posts.
    void initTestCase() { RegisterKvrMessages(); }
    // Also covers a runCommandRouting row that returned at a failed check before it could
    // unregister the host itself.
    void cleanup() { ComClassRegistry::instance().unregisterHost(kCmdHost); }

    void backupOutcome_data();
    void backupOutcome();
    void verifyOutcome_data();
    void verifyOutcome();
    void messageOrder_data();
    void messageOrder();
    void lateCancelSkipsTheCommand();
    void reportWriteFails_data();
    void reportWriteFails();
    void reportWriteFailsAfterTheBox_data();
    void reportWriteFailsAfterTheBox();
    void cancelStopsTheRun_data();
    void cancelStopsTheRun();
    void verifyCallArguments();
    void componentRequest_data();
    void componentRequest();
    void earlyExit_data();
    void earlyExit();
    void runCommandRouting_data();
    void runCommandRouting();
    void restoreOutcome_data();
    void restoreOutcome();
    void configureOutcome_data();
    void configureOutcome();
    void deletion_data();
    void deletion();
    void windowGoneDuringRun_data();
    void windowGoneDuringRun();
};

// One group, one set; the command host is the Exchange server itself.
void TestQuillfenThread::backupOutcome_data()
{
    // The codes are unsigned here because values such as 0xC004139E do not fit a signed int
    // literal; the test turns them into an HRESULT with MakeHr.
    QTest::addColumn<uint>("entryStatus");
    QTest::addColumn<uint>("warning");
    QTest::addColumn<uint>("callHr");
    QTest::addColumn<QString>("callInfo");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<bool>("infoIcon");
    QTest::addColumn<int>("reportStatus");
    QTest::addColumn<bool>("lastFailed");
    QTest::addColumn<bool>("commandRuns");
    // The result handed back: "" = one entry for SG1 with entryStatus; "none";
    // "empty" (no entries); "other" (an entry for SG9 only); "case" (sg1);
    // "twice" (SG1 with entryStatus, then SG1 OK).
    QTest::addColumn<QString>("served");

    const QString notConfirmed = QString::fromLatin1(kBackupNotAllConfirmedText);
    const QString failedText =
        QStringLiteral("Failed to backup the storage group, please check the backup report for more information.");
    QTest::newRow("ok") << 0u << 0u << 0u << QString() << kSuccess << true << 1 << false << true << QString();
    // An unknown status is neither success nor plain failure: the box says that not everything was
    // confirmed. The report and the last step still count it as failed, and the command does not
    // run.
    QTest::newRow("status unknown") << 0xC004139Eu << 0u << 0u << QString() << notConfirmed << false << 0 << true
                                    << false << QString();
    QTest::newRow("backed up, verification failed")
        << 0xC0041482u << 0u << 0u << QString() << notConfirmed << false << 0 << true << false << QString();
    QTest::newRow("entry failed")
        << 0x80004005u << 0u << 0u << QString()
        << QStringLiteral("Failed to backup the storage group, please check the backup report for more information.")
        << false << 0 << true << false << QString();
    // The warnings form a middle case. The box tells of success with the information icon and the
    // command runs, yet the report status is 0 and the last step counts as failed.
    QTest::newRow("drevlin snapshot warning")
        << 0u << 0xC00413B1u << 0u << QString()
        << kSuccess + QStringLiteral("\r\n\r\nWarning: Snapshot backups of drevlin directory drives might not be "
                                     "successfully completed, please check the backup report for more information.")
        << true << 0 << true << true << QString();
    QTest::newRow("other warning")
        << 0u << 0x80004005u << 0u << QString()
        << kSuccess + QStringLiteral("\r\n\r\nWarning: Not all databases in the storage group are backed up because "
                                     "one or more of its databases are dismounted.")
        << true << 0 << true << true << QString();
    // When the server supplies a description, it stands after the code. Without one, the text
    // belonging to the code is used, as the directory row below shows.
    QTest::newRow("call failed, with its description")
        << 0u << 0u << 0xC0041305u << QStringLiteral("The disk is gone.")
        << QStringLiteral("Backup failed.\n\nError Code: 0xc0041305\n\nThe disk is gone.") << false << 0 << true
        << false << QString();
    // An error object without a description is still the error object.
    QTest::newRow("call failed, empty description")
        << 0u << 0u << 0x80004005u << QStringLiteral("")
        << QStringLiteral("Backup failed.\n\nError Code: 0x80004005\n\n") << false << 0 << true << false << QString();
    // The directory-rights hint belongs to the frame's boxes, not the worker's.
    QTest::newRow("call failed, directory code")
        << 0u << 0u << 0x80072032u << QString()
        << QStringLiteral("Backup failed.") + QString::fromLatin1(kDirectoryRightsHint)
               + QStringLiteral("\n\nError Code: 0x80072032\n\nAn invalid dn syntax has been specified.\r\n")
        << false << 0 << true << false << QString();
    // This code gets a sentence of its own that points to the reports, with the number written
    // into it, in place of the usual "Error Code" block.
    QTest::newRow("call failed, storage code")
        << 0u << 0u << 0xC0040305u << QString()
        << QStringLiteral("Backup failed.\n\nError code 0xc0040305, please check Kovarin report and event logs for "
                          "Corvath related operation information.\n")
        << false << 0 << true << false << QString();
    // A server that says S_OK without a word on the set's group has not
    // backed it up as far as anyone can tell.
    QTest::newRow("ok, no result") << 0u << 0u << 0u << QString() << notConfirmed << false << 0 << true << false
                                   << "none";
    QTest::newRow("ok, result without entries")
        << 0u << 0u << 0u << QString() << notConfirmed << false << 0 << true << false << "empty";
    // The call went well, but its only entry is for SG9. SG1, which was asked for, is left without
    // a word and so counts as not confirmed.
    QTest::newRow("ok, result names another group")
        << 0u << 0u << 0u << QString() << notConfirmed << false << 0 << true << false << "other";
    // The entry says sg1 where the configuration says SG1: group names are matched without regard
    // to case.
    QTest::newRow("ok, group named in another case")
        << 0u << 0u << 0u << QString() << kSuccess << true << 1 << false << true << "case";
    // The first entry for SG1 failed and the second is S_OK. The failure must win, whatever comes
    // after it.
    QTest::newRow("group named twice, failed once")
        << 0x80004005u << 0u << 0u << QString() << failedText << false << 0 << true << false << "twice";
}

void TestQuillfenThread::backupOutcome()
{
    QFETCH(uint, entryStatus);
    QFETCH(uint, warning);
    QFETCH(uint, callHr);
    QFETCH(QString, callInfo);
    QFETCH(QString, finalText);
    QFETCH(bool, infoIcon);
    QFETCH(int, reportStatus);
    QFETCH(bool, lastFailed);
    QFETCH(bool, commandRuns);
    QFETCH(QString, served);

    Rig rig;
    // Scripts both the result of the call and the description the server gives with it.
    rig.server->answer(QStringLiteral("Backup"), {{MakeHr(callHr), callInfo}});
    // For "none" no branch applies, so nothing is queued and the call returns S_OK without a
    // result.
    if (served.isEmpty())
        rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), MakeHr(entryStatus)}}, MakeHr(warning)));
    else if (served == QLatin1String("empty"))
        rig.server->queueBackupResult(MakeResult({}));
    else if (served == QLatin1String("other"))
        rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG9"), S_OK}}));
    else if (served == QLatin1String("case"))
        rig.server->queueBackupResult(MakeResult({{QStringLiteral("sg1"), S_OK}}));
    else if (served == QLatin1String("twice"))
        rig.server->queueBackupResult(
            MakeResult({{QStringLiteral("SG1"), MakeHr(entryStatus)}, {QStringLiteral("SG1"), S_OK}}));
    rig.boxes.expect(finalText);
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    // The command host is the Exchange server in another case, so a command that runs is counted
    // on the rig's own server.
    rig.backup(&info, {1}, false, MakeRequest(), QStringLiteral("exch01"), QStringLiteral("C:\\post.cmd"));
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    // Looks at the first box only. The command brings no box of its own in these rows, so the
    // first is the final one.
    QCOMPARE(bool(rig.boxes.shownFlags().value(0) & MB_ICONINFORMATION), infoIcon);
    const auto report = rig.summaryReport();
    QCOMPARE(report.args.value(4).toInt(), reportStatus);
    // The summary closes with the same text as the box. This also proves that a summary was
    // written, which the status of 0 alone would not.
    QVERIFY(report.args.value(1).endsWith(finalText));
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(lastFailed ? 1 : 0));
    // The thread end is 1 for each backup row, good or bad. Whether it failed is told by "last"
    // alone.
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(1));
    QCOMPARE(rig.server->count(QStringLiteral("RunCommand")), commandRuns ? 1 : 0);
    // A failed call's text reaches the pane once; other final texts are the box's.
    QCOMPARE(rig.window->texts().count(finalText), callHr ? 1 : 0);
}

void TestQuillfenThread::verifyOutcome_data()
{
    QTest::addColumn<uint>("secondHr");
    QTest::addColumn<QString>("secondInfo");
    // Only the second of two groups varies; the first is verified in each row. The rows thus show
    // how one bad group colours the outcome of the whole run.
    QTest::addColumn<QString>("secondServed"); // "" = one backup, "none" = no result, "empty" = no backups
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("secondLine");
    QTest::addColumn<bool>("ok");

    const QString notConfirmed = QString::fromLatin1(kVerifyNotAllConfirmedText);
    QTest::newRow("all verified") << 0u << QString() << QString() << kVerifySuccess
                                  << QStringLiteral("Verification SG [SG2]: OK") << true;
    // The failed call's own error becomes the final text, although the first group was verified.
    // The summary still lists the groups one by one.
    QTest::newRow("second failed")
        << 0xC0041430u << QStringLiteral("ESE tool missing.") << QString()
        << QStringLiteral("Database verification failed.\n\nError Code: 0xc0041430\n\nESE tool missing.")
        << QStringLiteral("Verification SG [SG2]: Failed") << false;
    // A success that names no verified backup confirms nothing.
    QTest::newRow("second ok, no result") << 0u << QString() << QStringLiteral("none") << notConfirmed
                                          << QStringLiteral("Verification SG [SG2]: Unknown") << false;
    QTest::newRow("second ok, no backups") << 0u << QString() << QStringLiteral("empty") << notConfirmed
                                           << QStringLiteral("Verification SG [SG2]: Unknown") << false;
}

void TestQuillfenThread::verifyOutcome()
{
    QFETCH(uint, secondHr);
    QFETCH(QString, secondInfo);
    QFETCH(QString, secondServed);
    QFETCH(QString, finalText);
    QFETCH(QString, secondLine);
    QFETCH(bool, ok);

    Rig rig;
    // The answers are used up in the order of the calls: SG1 gets S_OK and SG2 gets the row's
    // result.
    rig.server->answer(QStringLiteral("Verify"), {{S_OK, {}}, {MakeHr(secondHr), secondInfo}});
    rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP_ONE")));
    if (secondServed.isEmpty())
        rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP_TWO")));
    else if (secondServed == QLatin1String("empty"))
        rig.server->queueVerifyResult(std::make_unique<KVR_VERIFY_RESULT>());
    rig.boxes.expect(finalText);
    // The groups share no volume, and each selected group is verified with a call of its own.
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}, {2}});
    rig.backup(&info, {1, 1}, true, MakeRequest(), kServer, QStringLiteral("C:\\post.cmd"),
               QStringLiteral("$ExchSnapshot"));
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QCOMPARE(bool(rig.boxes.shownFlags().value(0) & MB_ICONINFORMATION), ok);
    const auto report = rig.summaryReport();
    // The text is compared whole, so the order of the groups, the line ends and the final text are
    // all fixed here.
    QCOMPARE(report.args.value(1), QStringLiteral("****VERIFICATION RESULT SUMMARY*****\r\nVerification SG [SG1]: "
                                                  "OK\r\n") +
                                       secondLine + QStringLiteral("\r\n") + finalText);
    QCOMPARE(report.args.value(4).toInt(), ok ? 1 : 0);
    // Here the thread end follows the outcome, 0 for good and 1 for bad, unlike a backup, which
    // ends with 1 both ways.
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(ok ? 0 : 1));
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(ok ? 0 : 1));
    const auto commands = rig.server->callsOf(QStringLiteral("RunCommand"));
    QCOMPARE(int(commands.size()), ok ? 1 : 0);
    if (ok)
        QCOMPARE(commands[0].args.value(3), QStringLiteral("\"snap_one\" "));
}

// Where the thread end, the last step, the report and the box fall.
void TestQuillfenThread::messageOrder_data()
{
    // The runs fall into two groups. Backup and verification write their report before the box, so
    // a failed write can still be told in it; restore and configuration show the box first and
    // write afterwards.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("fail");
    QTest::addColumn<int>("threadEnd");
    QTest::addColumn<bool>("reportBeforeBox");

    QTest::newRow("backup ok") << "backup" << false << 1 << true;
    QTest::newRow("backup failed") << "backup" << true << 1 << true;
    QTest::newRow("verification ok") << "verify" << false << 0 << true;
    QTest::newRow("verification failed") << "verify" << true << 1 << true;
    QTest::newRow("restore ok") << "restore" << false << 0 << false;
    QTest::newRow("restore failed") << "restore" << true << 1 << false;
    QTest::newRow("configuration ok") << "configure" << false << 0 << false;
    QTest::newRow("configuration failed") << "configure" << true << 1 << false;
}

// The order is taken from two sides: the window's list of signals gives the order of the messages,
// and the observer notes what had already happened when the box appeared.
void TestQuillfenThread::messageOrder()
{
    QFETCH(QString, kind);
    QFETCH(bool, fail);
    QFETCH(int, threadEnd);
    QFETCH(bool, reportBeforeBox);

    Rig rig;
    rig.boxes.answerAll(IDOK);
    // Still -1 means that no box has been shown yet, so only the first box is noted. If none
    // appeared at all, the list of signals would stay empty and the check for the last step would
    // fail.
    int reportsAtBox = -1;
    QStringList signalsAtBox;
    rig.boxes.setObserver([&](const QString&, unsigned) {
        if (reportsAtBox < 0) {
            reportsAtBox = rig.server->count(QStringLiteral("WriteReport"));
            signalsAtBox = rig.window->signals_();
        }
    });
    // By its exit the worker holds nothing of the server any more.
    ULONG refsAtExit = 0;
    // Reads the reference count at the moment the exit message is handled, before finish drops the
    // worker. The worker must have released the server by itself by then.
    rig.window->onMessage = [&](const RecordedMessage& m) {
        if (m.kind == QLatin1String("exited"))
            refsAtExit = rig.server->refs();
    };
    const HRESULT hr = fail ? E_FAIL : S_OK;
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    // Restore and configuration are started on the worker directly, so it has to exist before the
    // branches.
    rig.make();
    if (kind == QLatin1String("backup")) {
        rig.server->answer(QStringLiteral("Backup"), {{hr, {}}});
        // Queued in the failing row too, so the failure has to come from the result of the call
        // and not from the lack of a result.
        rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), S_OK}}));
        rig.backup(&info, {1}, false);
    } else if (kind == QLatin1String("verify")) {
        rig.server->answer(QStringLiteral("Verify"), {{hr, {}}});
        rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP")));
        rig.backup(&info, {1}, true);
    } else if (kind == QLatin1String("restore")) {
        rig.server->answer(QStringLiteral("Restore"), {{hr, {}}});
        auto request = std::make_unique<KVR_RESTORE_REQUEST>();
        request->exchangeServer = kServer;
        rig.worker->StartRestore(std::move(request));
    } else {
        rig.server->answer(QStringLiteral("Configure"), {{hr, {}}});
        rig.worker->StartConfigure(info, nullptr);
    }
    QVERIFY(rig.finish());

    const QStringList all = rig.window->signals_();
    QCOMPARE(all.last(), QStringLiteral("exited"));
    QCOMPARE(rig.window->countOf(QStringLiteral("exited")), 1);
    QCOMPARE(rig.window->countOf(QStringLiteral("end")), 1);
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(threadEnd));
    // The thread end comes before the last step, whichever operation it is and however it went.
    QVERIFY(rig.window->indexOf(QStringLiteral("end")) < rig.window->indexOf(QStringLiteral("last")));
    // The box comes after the last step and before the exit.
    QVERIFY2(signalsAtBox.contains(QStringLiteral("last:%1").arg(fail ? 1 : 0)), qPrintable(signalsAtBox.join(',')));
    QVERIFY(!signalsAtBox.contains(QStringLiteral("exited")));
    // The count at the box tells the two groups apart. The next check wants a report in the end
    // from each kind of run, so for restore and configuration it must have been written after the
    // box.
    QCOMPARE(reportsAtBox > 0, reportBeforeBox);
    QCOMPARE(rig.server->count(QStringLiteral("WriteReport")) > 0, true);
    // The one reference left is the rig's own.
    QCOMPARE(refsAtExit, ULONG(1));
    for (const auto& c : rig.server->callsOf(QStringLiteral("WriteReport")))
        QCOMPARE(c.args.value(2), kReport);
}

// A cancel that arrives after the work is done must not turn the success into a cancelled run. The
// box and the summary still tell of success; only the command is left out, and that is said in the
// pane and in the report.
void TestQuillfenThread::lateCancelSkipsTheCommand()
{
    Rig rig;
    rig.make();
    // A plain pointer, because a shared one in the hook would keep the worker alive and finish
    // would wait in vain for it to go.
    CQuillfenThread* worker = rig.worker.get();
    // Every call has returned; the user cancels while the summary is written.
    rig.server->setOnCall([worker](const QString& method) {
        if (method == QLatin1String("WriteReport"))
            worker->Cancel();
    });
    rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), S_OK}}));
    rig.boxes.expect(kSuccess);
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    rig.backup(&info, {1}, false, MakeRequest(), kServer, QStringLiteral("C:\\post.cmd"));
    QVERIFY(rig.finish());
    // The pointer in the hook no longer leads to a worker once finish has returned.
    rig.server->setOnCall({});

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QCOMPARE(rig.server->count(QStringLiteral("RunCommand")), 0);
    const QString skipped = QStringLiteral("Operation is cancelled by user. The command did not run after operation.");
    QVERIFY(rig.window->texts().contains(skipped));
    // The report, already written as a success, says why the command did not follow.
    const auto reports = rig.server->callsOf(QStringLiteral("WriteReport"));
    // First the summary, then one further line with the flag 0, which adds to the report without
    // being a summary.
    QCOMPARE(int(reports.size()), 2);
    QCOMPARE(reports[1].args.value(1), QStringLiteral("\n") + skipped);
    QCOMPARE(reports[1].args.value(5), QStringLiteral("0"));
}

// The point at which the write fails decides about the command. When the summary cannot be written
// the command is left out; when only the line after it fails, the command still runs.
void TestQuillfenThread::reportWriteFails_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<int>("failingWrite"); // 0 = the summary, 1 = the command's first line
    QTest::addColumn<QString>("outcome");  // what the run itself ended with
    QTest::addColumn<bool>("commandRuns");

    QTest::newRow("backup summary") << false << 0 << kSuccess << false;
    QTest::newRow("verification summary") << true << 0 << kVerifySuccess << false;
    QTest::newRow("line after the summary") << false << 1 << kSuccess << true;
}

void TestQuillfenThread::reportWriteFails()
{
    QFETCH(bool, verify);
    QFETCH(int, failingWrite);
    QFETCH(QString, outcome);
    QFETCH(bool, commandRuns);

    Rig rig;
    // Puts as many plain answers in front as there are writes that should succeed. With 0 the
    // summary is refused; with 1 the summary gets the default answer and the second write is
    // refused.
    std::vector<ScriptedServer::Answer> writes(size_t(failingWrite), ScriptedServer::Answer{});
    writes.push_back({E_ACCESSDENIED, QStringLiteral("The report share is read-only.")});
    rig.server->answer(QStringLiteral("WriteReport"), writes);
    // Both kinds of result are queued, and the run takes the one that fits its call.
    rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), S_OK}}));
    rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP")));
    const QString failure = QStringLiteral("The report \"") + kReport +
                            QStringLiteral(".txt\" could not be written.\n\nError Code: 0x80070005\n\nThe report "
                                           "share is read-only.");
    // One box tells both: how the run itself ended, then a blank line and the reason why the
    // report was not written.
    rig.boxes.expect(outcome + QStringLiteral("\r\n\r\n") + failure);
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    rig.backup(&info, {1}, verify, MakeRequest(), kServer, QStringLiteral("C:\\post.cmd"));
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    // The operation went well, but without its report the box does not carry the information icon
    // and the last step counts as failed.
    QVERIFY(!(rig.boxes.shownFlags().value(0) & MB_ICONINFORMATION));
    QCOMPARE(rig.window->texts().count(failure), 1);
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(1));
    // The command works on the report: without it, it does not run.
    QCOMPARE(rig.server->count(QStringLiteral("RunCommand")), commandRuns ? 1 : 0);
}

void TestQuillfenThread::reportWriteFailsAfterTheBox_data()
{
    QTest::addColumn<bool>("restore");
    QTest::newRow("restore") << true;
    QTest::newRow("configuration") << false;
}

// These runs write their report once the user has seen the box: the pane
// still tells that it is missing.
void TestQuillfenThread::reportWriteFailsAfterTheBox()
{
    QFETCH(bool, restore);
    Rig rig;
    // The text of the box is not checked here, since the write that fails comes only after it.
    rig.boxes.answerAll(IDOK);
    rig.server->answer(QStringLiteral("WriteReport"), {{E_ACCESSDENIED, QStringLiteral("Read-only.")}});
    rig.make();
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    if (restore) {
        auto request = std::make_unique<KVR_RESTORE_REQUEST>();
        request->exchangeServer = kServer;
        rig.worker->StartRestore(std::move(request));
    } else {
        rig.worker->StartConfigure(info, nullptr);
    }
    QVERIFY(rig.finish());

    // The failure must be the last text in the pane, because nothing else can tell the user any
    // more.
    QCOMPARE(rig.window->texts().last(),
             QStringLiteral("The report \"") + kReport +
                 QStringLiteral(".txt\" could not be written.\n\nError Code: 0x80070005\n\nRead-only."));
}

// Three sets or groups are selected and the cancel comes during the first, so there are two more
// calls that must not be made.
void TestQuillfenThread::cancelStopsTheRun_data()
{
    QTest::addColumn<bool>("verify");
    QTest::addColumn<QString>("finalText");
    QTest::newRow("backup, set 1 of 3") << false << QString::fromLatin1(kBackupCancelledText);
    QTest::newRow("verification, group 1 of 3") << true << QString::fromLatin1(kVerifyCancelledText);
}

void TestQuillfenThread::cancelStopsTheRun()
{
    QFETCH(bool, verify);
    QFETCH(QString, finalText);
    const QString call = verify ? QStringLiteral("Verify") : QStringLiteral("Backup");

    Rig rig;
    rig.make();
    CQuillfenThread* worker = rig.worker.get();
    // The user cancels while the first call runs.
    rig.server->setOnCall([worker, call](const QString& method) {
        if (method == call)
            worker->Cancel();
    });
    // There is a result ready for each set, so the run would go through to the end if the worker
    // took no notice of the cancel.
    for (int i = 0; i < 3; ++i)
        rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG%1").arg(i + 1), S_OK}}));
    rig.boxes.expect(finalText);
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}, {2}, {3}});
    rig.backup(&info, {1, 1, 1}, verify, MakeRequest(), kServer, QStringLiteral("C:\\post.cmd"));
    QVERIFY(rig.finish());
    rig.server->setOnCall({});

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QCOMPARE(rig.server->count(call), 1);
    // The worker passes the cancel on to the server once, so that a real call in progress could be
    // stopped.
    QCOMPARE(rig.server->count(QStringLiteral("Cancel")), 1);
    QCOMPARE(rig.server->count(QStringLiteral("RunCommand")), 0);
    QCOMPARE(rig.summaryReport().args.value(4), QStringLiteral("0"));
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(1));
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(1));
    const QStringList texts = rig.window->texts();
    const int cancelAt = int(texts.indexOf(kCancelLine));
    // Must be above 0, not merely found, because the line before it is read next: an empty one
    // that sets the message apart.
    QVERIFY(cancelAt > 0);
    QCOMPARE(texts.at(cancelAt - 1), QString());
    // Although the first call succeeded, no text in the pane may speak of success.
    for (const QString& t : texts)
        QVERIFY2(!t.contains(QLatin1String("success")), qPrintable(t));
    // Only what ran is summarised.
    const QString report = rig.summaryReport().args.value(1);
    QVERIFY(report.contains(QLatin1String("SG1")));
    QVERIFY(!report.contains(QLatin1String("SG2")));
    QVERIFY(!report.contains(QLatin1String("#2")));
}

// Fills the request with settings that differ from the defaults, so that an argument left out or
// put in the wrong place shows in the recorded call.
void TestQuillfenThread::verifyCallArguments()
{
    Rig rig;
    rig.boxes.expect(kVerifySuccess);
    rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP_ONE")));
    rig.server->queueVerifyResult(MakeVerifyResult(QStringLiteral("SNAP_THREE")));
    auto request = MakeRequest();
    // The fraction is cut off, not rounded: 2.9 must reach the server as 2.
    request->retentionValue = 2.9f;
    request->verificationComputer = QStringLiteral("VER01");
    request->managementGroup = KVR_MGMT_WEEKLY;
    request->updateFarlink = 1;
    request->verifyBackedUpLogs = 1;
    request->noMountPointSwitch = 1;
    request->throttleIoCount = 300;
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}, {2}, {3}});
    // Starts the worker directly because the last argument is false here, while the rig's backup
    // helper passes true.
    rig.make()->StartBackupOrVerify(&info, {1, 0, 1}, std::move(request), true, kServer, QStringLiteral("C:\\x.cmd"),
                                    QString(), false);
    QVERIFY(rig.finish());

    const auto calls = rig.server->callsOf(QStringLiteral("Verify"));
    QCOMPARE(int(calls.size()), 2);
    // The list is compared whole, so the place of each argument counts. The report name is the
    // worker's own, as the request was given none.
    QCOMPARE(calls[0].args, (QStringList{kServer, "VER01", "SG1", "2", kReport, "0", "2", "1", "1", "1", "<null>",
                                         "1", "300"}));
    // SG2 is not selected, so the second call goes to SG3.
    QCOMPARE(calls[1].args.value(2), QStringLiteral("SG3"));
    // The current group among the selected ones goes before each call.
    QStringList sg;
    for (const QString& s : rig.window->signals_())
        if (s.startsWith(QLatin1String("sg:")))
            sg << s;
    // The numbers count the selected groups, not those of the configuration: SG3 is the second
    // selected, so it is 1 and not 2.
    QCOMPARE(sg, (QStringList{"sg:0", "sg:1"}));
}

void TestQuillfenThread::componentRequest_data()
{
    // The groups column is what the user selected. The component column names the whole set and is
    // needed only when the selection leaves a part of it out; for a whole set it is null.
    QTest::addColumn<QList<uint>>("selection");
    QTest::addColumn<QString>("groups");
    QTest::addColumn<QString>("component");

    // SG1, SG2 and SG3 share volumes (1-2, 2-3); SG4 stands alone.
    QTest::newRow("part of a shared set") << QList<uint>{1, 0, 1, 0} << "SG1|SG3" << "SG1|SG2|SG3";
    QTest::newRow("the whole set") << QList<uint>{1, 1, 1, 0} << "SG1|SG2|SG3" << "<null>";
}

void TestQuillfenThread::componentRequest()
{
    QFETCH(QList<uint>, selection);
    QFETCH(QString, groups);
    QFETCH(QString, component);

    Rig rig;
    rig.boxes.answerAll(IDOK);
    // SG1 has volume 1 and SG3 has volume 2, so they share nothing directly. SG2 has both and ties
    // the three into one set, which is why selecting SG1 and SG3 brings SG2 into the component.
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}, {1, 2}, {2}, {9}});
    rig.backup(&info, std::vector<DWORD>(selection.begin(), selection.end()), false);
    QVERIFY(rig.finish());
    const auto calls = rig.server->callsOf(QStringLiteral("Backup"));
    // One set means one call, however many of its groups are selected.
    QCOMPARE(int(calls.size()), 1);
    QCOMPARE(calls[0].args.value(0), groups);
    QCOMPARE(calls[0].args.value(1), component);
    QCOMPARE(calls[0].args.value(2), kReport);
}

// Runs that cannot start their calls still end properly.
void TestQuillfenThread::earlyExit_data()
{
    // The box and the pane do not always carry the same text. When a run is refused for its
    // selection, the pane gets the bare reason and the box puts the failed operation in front;
    // without a server both get the full text.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<int>("threadEnd");

    const QString noGroup = QStringLiteral("No storage group found.");
    const QString noServer = QStringLiteral("Invalid Kovarin server interface pointer.");
    QTest::newRow("backup, nothing selected") << "backup-none" << "Backup failed.\n\n" + noGroup << noGroup << 1;
    QTest::newRow("backup, no configuration") << "backup-noinfo" << "Backup failed.\n\n" + noGroup << noGroup << 1;
    // Five groups without a shared volume make five sets, which is more than a run accepts. The
    // refusal comes before the first call, so not even the first set is backed up.
    QTest::newRow("backup, five sets")
        << "backup-five" << "Backup failed.\n\n" + TooManyBackupSetsText(5) << TooManyBackupSetsText(5) << 1;
    QTest::newRow("verification, nothing selected")
        << "verify-none" << "Database verification failed.\n\n" + noGroup << noGroup << 1;
    QTest::newRow("backup, no server") << "backup-noserver" << "Backup failed.\n\n" + noServer
                                       << "Backup failed.\n\n" + noServer << 1;
    QTest::newRow("verification, no server")
        << "verify-noserver" << "Database verification failed.\n\n" + noServer
        << "Database verification failed.\n\n" + noServer << 1;
    QTest::newRow("restore, no server") << "restore-noserver" << "Restore failed.\n\n" + noServer
                                        << "Restore failed.\n\n" + noServer << 1;
    QTest::newRow("configuration, no server")
        << "configure-noserver" << "Failed to configure Exchange for running Kovarin.\n\n" + noServer
        << "Failed to configure Exchange for running Kovarin.\n\n" + noServer << 1;
    // The deletion names no operation in its text, and its thread end is 0 where the other runs
    // end with 1.
    QTest::newRow("deletion, no server") << "delete-noserver" << noServer << noServer << 0;
}

void TestQuillfenThread::earlyExit()
{
    QFETCH(QString, run);
    QFETCH(QString, box);
    QFETCH(QString, posted);
    QFETCH(int, threadEnd);

    Rig rig;
    // Has to be set before make, which reads it when it hands the server over.
    rig.noServer = run.endsWith(QLatin1String("noserver"));
    rig.boxes.expect(box);
    rig.make();
    const KVR_EXCHANGE_INFO one = MakeInfo({{1}});
    const KVR_EXCHANGE_INFO five = MakeInfo({{1}, {2}, {3}, {4}, {5}});
    // "Nothing selected" is tried in two forms: {0} here, a selection with one group switched off,
    // and an empty list for the verification.
    if (run == QLatin1String("backup-none"))
        rig.backup(&one, {0}, false);
    else if (run == QLatin1String("backup-noinfo"))
        rig.backup(nullptr, {1}, false);
    else if (run == QLatin1String("backup-five"))
        rig.backup(&five, {1, 1, 1, 1, 1}, false);
    else if (run == QLatin1String("verify-none"))
        rig.backup(&one, {}, true);
    else if (run == QLatin1String("backup-noserver"))
        rig.backup(&one, {1}, false);
    else if (run == QLatin1String("verify-noserver"))
        rig.backup(&one, {1}, true);
    else if (run == QLatin1String("restore-noserver"))
        rig.worker->StartRestore(std::make_unique<KVR_RESTORE_REQUEST>());
    else if (run == QLatin1String("configure-noserver"))
        rig.worker->StartConfigure(one, nullptr);
    else
        rig.worker->StartDeleteBackups(KVR_DELETE_REQUEST{}, KVR_DELETE_BACKUP_SETS, false, nullptr);
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QVERIFY2(rig.window->texts().contains(posted), qPrintable(rig.window->texts().join('|')));
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(threadEnd));
    // A deletion sends no last step, so it is left out of this check.
    if (!run.startsWith(QLatin1String("delete")))
        QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(1));
    QCOMPARE(rig.window->signals_().last(), QStringLiteral("exited"));
    // Neither operation may have reached the server, whatever the reason for the refusal.
    QCOMPARE(rig.server->count(QStringLiteral("Backup")) + rig.server->count(QStringLiteral("Verify")), 0);
    if (!rig.noServer) // the refusal is in the report, as a failure
        QCOMPARE(rig.summaryReport().args.value(4), QStringLiteral("0"));
}

// The command after a successful backup: which object runs it and what the
// user is told when it cannot.
void TestQuillfenThread::runCommandRouting_data()
{
    // The setup column is turned into a state of CMD01 by the test below. An empty setup leaves
    // CMD01 unregistered, and "runfails" concerns the main server instead.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("setup"); // how CMD01 answers
    QTest::addColumn<QString>("ranOn"); // main, other, none
    QTest::addColumn<QString>("ranWith");
    QTest::addColumn<QString>("error"); // the second box; empty = none

    const QString earlier = QStringLiteral("You are connecting to an earlier version Kovarin server.\n\nPlease "
                                           "upgrade your Kovarin for Exchange on CMD01.");
    // The host is the Exchange server in another case, so the command runs on the object the
    // worker already has and no second one is made.
    QTest::newRow("same host, other case") << "exch01" << "" << "" << "main" << "" << "";
    // Only the variables survive: "-q" is dropped. The snapshot name is lower-cased while the
    // drevlin name keeps its case, and each value is put in quotes and followed by a blank.
    QTest::newRow("arguments expanded") << "exch01" << "$ExchSnapshot -q \"$DrevlinName\"" << "" << "main"
                                        << "\"snap_a\" \"DL_SG1\" " << "";
    // Without any variable nothing would be left of the arguments. The command is then not run
    // with an empty list, but refused with an error.
    QTest::newRow("arguments without a variable")
        << "exch01" << "-q -v" << "" << "none" << ""
        << "Unable to find the matched Kovarin arguments for the command, the command did not run after operation.";
    // The call is made and fails on the server, so it counts as run on "main" and brings a second
    // box as well.
    QTest::newRow("run fails on the server")
        << "EXCH01" << "" << "runfails" << "main" << ""
        << "Run Command After Operation on EXCH01 failed.\n\nError Code: 0xc00413b6\n\nNo command.";
    QTest::newRow("other host") << "CMD01" << "" << "v5" << "other" << "" << "";
    // The setup is empty, so nothing answers under the name CMD01. This differs from the next row,
    // where the host answers but has no such class, and the user is told another cause.
    QTest::newRow("other host unknown")
        << "CMD01" << "" << "" << "none" << ""
        << "Failed to initialize Kovarin on CMD01. Please verify the name of the specified server is correct, and "
           "the server is running currently.\n\nError Code: 0x800706ba\n\nThe RPC server is unavailable.\r\n";
    QTest::newRow("other host without the server")
        << "CMD01" << "" << "noclass" << "none" << ""
        << "Failed to initialize Kovarin. Verify that Kovarin is installed on computer CMD01.\n\nError Code: "
           "0x80040154\n\nClass not registered\r\n";
    QTest::newRow("other host refuses creation")
        << "CMD01" << "" << "denied" << "none" << ""
        << "Failed to initialize Kovarin on CMD01!\n\nError Code: 0x80070005\n\nAccess is denied.\r\n";
    // When the probe for the old server succeeds, the server is of the first version and is turned
    // down for that. An answer of S_OK is the bad case here.
    QTest::newRow("other host, first version")
        << "CMD01" << "" << "probe-ok" << "none" << ""
        << "You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\nPlease upgrade your "
           "Kovarin for Exchange on CMD01.";
    // A probe or version call that fails is no answer about the version.
    QTest::newRow("other host, probe fails")
        << "CMD01" << "" << "probe-fails" << "none" << ""
        << "Failed to initialize Kovarin on CMD01!\n\nError Code: 0x80010108\n\nLink lost.";
    QTest::newRow("other host, version call fails")
        << "CMD01" << "" << "version-fails" << "none" << ""
        << "Failed to initialize Kovarin on CMD01!\n\nError Code: 0x80070005\n\nNo rights.";
    QTest::newRow("other host, version call unreachable")
        << "CMD01" << "" << "version-unreachable" << "none" << ""
        << "Failed to initialize Kovarin on CMD01. Please verify the name of the specified server is correct, and "
           "the server is running currently.\n\nError Code: 0x800706ba\n\nGone.";
    // Versions 4 and 6 are both refused, with opposite advice: upgrade CMD01 for the older server,
    // upgrade this machine for the newer.
    QTest::newRow("other host, version 4") << "CMD01" << "" << "v4" << "none" << "" << earlier;
    QTest::newRow("other host, version 6")
        << "CMD01" << "" << "v6" << "none" << ""
        << "You are connecting to a newer version Kovarin server.\n\nPlease upgrade your Kovarin for Exchange on "
           "this machine.";
}

void TestQuillfenThread::runCommandRouting()
{
    QFETCH(QString, host);
    QFETCH(QString, arguments);
    QFETCH(QString, setup);
    QFETCH(QString, ranOn);
    QFETCH(QString, ranWith);
    QFETCH(QString, error);

    Rig rig;
    // Made for each row but reachable only when it is registered below, so its count of runs can
    // be checked in any case.
    ComPtr<ScriptedServer> other = ScriptedServer::make();
    auto& registry = ComClassRegistry::instance();
    // Registers CMD01 for the setups that need it to answer.
    if (!setup.isEmpty() && setup != QLatin1String("runfails")) {
        registry.registerHost(kCmdHost);
        if (setup == QLatin1String("denied"))
            registry.setCreationFailure(kCmdHost, E_ACCESSDENIED);
        if (setup != QLatin1String("noclass")) {
            ScriptedServer* raw = other.get();
            // The creator holds a plain pointer, so it does not add to the count checked at the
            // end. Each creation gets its reference from QueryInterface and has to release it. The
            // object must stay alive as long as it is registered.
            registry.registerClass(kCmdHost, CLSID_KvrServer, [raw](const IID& iid, void** out) {
                return raw->QueryInterface(iid, out);
            });
        }
        if (setup == QLatin1String("probe-ok"))
            other->answer(QStringLiteral("ProbeLegacyServer"), {{S_OK, {}}});
        if (setup == QLatin1String("probe-fails"))
            other->answer(QStringLiteral("ProbeLegacyServer"), {{RPC_E_DISCONNECTED, QStringLiteral("Link lost.")}});
        if (setup == QLatin1String("version-fails"))
            other->answer(QStringLiteral("GetInterfaceVersion"), {{E_ACCESSDENIED, QStringLiteral("No rights.")}});
        if (setup == QLatin1String("version-unreachable"))
            other->answer(QStringLiteral("GetInterfaceVersion"), {{MakeHr(0x800706BA), QStringLiteral("Gone.")}});
        if (setup == QLatin1String("v4"))
            other->setInterfaceVersion(4);
        if (setup == QLatin1String("v6"))
            other->setInterfaceVersion(6);
    }
    if (setup == QLatin1String("runfails"))
        rig.server->answer(QStringLiteral("RunCommand"), {{KVR_E_NO_RUN_COMMAND, QStringLiteral("No command.")}});

    rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), S_OK}}, S_OK, QStringLiteral("SNAP_A")));
    // The order of the two matters: the success of the backup is told first, and the trouble with
    // the command follows in a box of its own.
    rig.boxes.expect(kSuccess);
    if (!error.isEmpty())
        rig.boxes.expect(error);
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    rig.backup(&info, {1}, false, MakeRequest(), host, QStringLiteral("C:\\post.cmd"), arguments);
    QVERIFY(rig.finish());
    registry.unregisterHost(kCmdHost);

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    const auto mainRuns = rig.server->callsOf(QStringLiteral("RunCommand"));
    const auto otherRuns = other->callsOf(QStringLiteral("RunCommand"));
    QCOMPARE(int(mainRuns.size()), ranOn == QLatin1String("main") ? 1 : 0);
    QCOMPARE(int(otherRuns.size()), ranOn == QLatin1String("other") ? 1 : 0);
    // With "none" this picks the other server's list, which is empty by then, so the arguments are
    // not compared.
    const auto runs = ranOn == QLatin1String("main") ? mainRuns : otherRuns;
    if (!runs.empty())
        QCOMPARE(runs[0].args, (QStringList{kServer, kReport, QStringLiteral("C:\\post.cmd"), ranWith}));
    // These setups get as far as the probe. It is asked about the Exchange server, not about the
    // host it is sent to.
    if (setup.startsWith(QLatin1String("v")) || setup.startsWith(QLatin1String("probe")))
        QCOMPARE(other->callsOf(QStringLiteral("ProbeLegacyServer")).at(0).args, QStringList{kServer});

    // The error reaches the pane once and the report once.
    if (!error.isEmpty()) {
        QCOMPARE(rig.window->texts().count(error), 1);
        int inReport = 0;
        // Counts the writes whose text is exactly the error and whose status is that of a failure.
        for (const auto& c : rig.server->callsOf(QStringLiteral("WriteReport")))
            inReport += c.args.value(1) == error && c.args.value(4) == QLatin1String("0") ? 1 : 0;
        QCOMPARE(inReport, 1);
    }
    // A call that was made is noted in the report, whatever its result.
    const QString saved = QStringLiteral("\nReport file \"") + kReport +
                          QStringLiteral(".txt\" was saved under Run Command [EXCH01] on host ") + host +
                          QStringLiteral(".\n");
    // The note has to be the last write. It is expected whenever the call was made, so also in the
    // "runfails" row, where the error is written and the note still follows. It names the host as
    // it was typed.
    QCOMPARE(rig.server->callsOf(QStringLiteral("WriteReport")).back().args.value(1) == saved, ranOn != "none");
    // Nobody keeps the second object, nor the main one once the worker is gone.
    QCOMPARE(other->refs(), ULONG(1));
    QCOMPARE(rig.server->refs(), ULONG(1));
}

// The box adds to the line in the report what the user has to do next. The flags have a rank: a
// test restore outweighs the rest, and an archive restore outweighs mailbox recovery.
void TestQuillfenThread::restoreOutcome_data()
{
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("test");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("mailbox");
    QTest::addColumn<bool>("ex55");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("refresh");

    // Begins with two line ends of its own, so in the archive and mailbox boxes it follows two
    // others and leaves a wider gap.
    const QString services = QStringLiteral("\n\nCheck and start the necessary dependent services.\n\n");
    const QString normal = QStringLiteral("Restore of storage group completed successfully. ");
    const QString fromArchive = QStringLiteral("Storage Group Successfully Restored from Archive.");
    const QString archiveBox = fromArchive + QStringLiteral("\n\n") + services +
                               QStringLiteral("Please re-launch Kovarin without switch, make a backup immediately.");
    const QString mailbox = QStringLiteral("Storage Group Successfully Restored for Mailbox Recovery.");
    const QString mailboxBox = mailbox + QStringLiteral("\n\n") + services +
                               QStringLiteral("Please run mailbox cleanup agent, reconnect the mailbox, and extract "
                                              "the contents of the mailbox.");
    const QString test = QStringLiteral("Test Storage Group Restore Successfully Completed.");
    const QString err = QStringLiteral("\n\nError Code: 0x80004005\n\nRestore broke.");

    QTest::newRow("test") << true << true << false << false << false << test << test << false;
    QTest::newRow("test, 5.5, archive flags ignored") << true << true << true << true << true << test << test << false;
    QTest::newRow("normal") << true << false << false << false << false << normal << normal << true;
    // For a normal restore the hint about the services appears only with 5.5. The archive and
    // mailbox rows show it with or without.
    QTest::newRow("normal, 5.5") << true << false << false << false << true << normal << normal + services << true;
    QTest::newRow("archive") << true << false << true << false << false << fromArchive << archiveBox << false;
    QTest::newRow("archive, 5.5") << true << false << true << false << true << fromArchive << archiveBox << false;
    QTest::newRow("mailbox") << true << false << false << true << false << mailbox << mailboxBox << false;
    QTest::newRow("archive and mailbox") << true << false << true << true << false << fromArchive << archiveBox
                                         << false;
    QTest::newRow("test failed") << false << true << false << false << false << "Test restore failed."
                                 << "Test restore failed." + err << false;
    // A restore that fails asks for a refresh, also for archive and mailbox, which do not ask for
    // one when they succeed. A test restore asks for none either way.
    QTest::newRow("failed") << false << false << false << false << true << "Restore failed."
                            << "Restore failed." + err << true;
    QTest::newRow("archive failed") << false << false << true << false << false << "Restore failed."
                                    << "Restore failed." + err << true;
    QTest::newRow("mailbox failed, 5.5") << false << false << false << true << true << "Restore failed."
                                         << "Restore failed." + err << true;
}

void TestQuillfenThread::restoreOutcome()
{
    QFETCH(bool, ok);
    QFETCH(bool, test);
    QFETCH(bool, archive);
    QFETCH(bool, mailbox);
    QFETCH(bool, ex55);
    QFETCH(QString, line);
    QFETCH(QString, box);
    QFETCH(bool, refresh);

    Rig rig;
    // Only the failing rows script an answer; otherwise the server's default applies, which is
    // success.
    if (!ok)
        rig.server->answer(QStringLiteral("Restore"), {{E_FAIL, QStringLiteral("Restore broke.")}});
    rig.boxes.expect(box);
    auto request = std::make_unique<KVR_RESTORE_REQUEST>();
    // Another name than the rig's usual server, so the report check below proves that the name is
    // taken from the request.
    request->exchangeServer = QStringLiteral("EXCH02");
    // The worker has to replace this name with its own before the call; the recorded argument
    // shows that it did.
    request->reportName = QStringLiteral("stale");
    request->testRestore = test;
    request->restoreFromArchive = archive;
    request->mailboxRecovery = mailbox;
    // Has to be set before the start, since the box text depends on it.
    rig.make()->SetExchange55(ex55);
    rig.worker->StartRestore(std::move(request));
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QCOMPARE(bool(rig.boxes.shownFlags().value(0) & MB_ICONINFORMATION), ok);
    QCOMPARE(rig.server->callsOf(QStringLiteral("Restore")).at(0).args, QStringList{kReport});
    const QString header =
        test ? QStringLiteral("\n****TEST RESTORE RESULT SUMMARY*****") : QStringLiteral("\n**** RESTORE RESULT SUMMARY*****");
    // The pane gets exactly these two texts. The error code and the hints for the user stand in
    // the box only.
    QCOMPARE(rig.window->texts(), (QStringList{header, line}));
    QCOMPARE(rig.window->countOf(QStringLiteral("refresh")), refresh ? 1 : 0);
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(ok ? 0 : 1));
    const auto reports = rig.server->callsOf(QStringLiteral("WriteReport"));
    QCOMPARE(int(reports.size()), 1);
    // The report has the same two texts joined by a line end. It goes to the server named in the
    // request, with kind 2 and the summary flag.
    QCOMPARE(reports[0].args, (QStringList{QStringLiteral("EXCH02"), header + "\n" + line, kReport, "2",
                                           ok ? "1" : "0", "1"}));
}

// The lastFailed and threadEnd columns follow the result of the call, while status follows what
// the user is told. They part ways when circular logging was disabled.
void TestQuillfenThread::configureOutcome_data()
{
    QTest::addColumn<uint>("result");
    QTest::addColumn<bool>("ex55");
    QTest::addColumn<QString>("brevo"); // installed, absent, failing
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("lastFailed");
    QTest::addColumn<int>("threadEnd");

    const QString done =
        QStringLiteral("Configuration of Microsoft Exchange for use with Kovarin successfully completed.\n\n");
    const QString backupNow = QStringLiteral("Please make a backup immediately. The previously created backups might "
                                             "not be valid after the configuration change.");
    const QString circular = QStringLiteral("Circular logging has been disabled for the storage group(s), please "
                                            "restart Microsoft Exchange Information Store service for the changes to "
                                            "take effect.\n\n");
    const QString uninstall = QStringLiteral("\n\nPlease uninstall KVR5.5v1.1.x.");
    const QString failed = QStringLiteral("Failed to configure Exchange for running Kovarin.\n\nError Code: "
                                          "0x80004005\n\nStore is down.");

    QTest::newRow("ok") << 0u << false << "" << done + backupNow << 1 << false << 0;
    QTest::newRow("ok, 5.5, old driver installed") << 0u << true << "installed" << done + backupNow + uninstall << 1
                                                   << false << 0;
    // The hint to uninstall needs a clear yes. With the driver absent, or when the check itself
    // fails, the run ends as a plain success without the hint.
    QTest::newRow("ok, 5.5, old driver absent") << 0u << true << "absent" << done + backupNow << 1 << false << 0;
    QTest::newRow("ok, 5.5, check fails") << 0u << true << "failing" << done + backupNow << 1 << false << 0;
    // The server answers with a code that is not S_OK, yet the work was done. The box and the
    // report tell of success, with a request to restart the store, while the last step and the
    // thread end still count as failed.
    QTest::newRow("circular logging disabled")
        << 0xC0041372u << false << "" << done + circular + backupNow << 1 << true << 1;
    QTest::newRow("circular logging disabled, 5.5, installed")
        << 0xC0041372u << true << "installed" << done + circular + backupNow + uninstall << 1 << true << 1;
    QTest::newRow("failed") << 0x80004005u << false << "" << failed << 0 << true << 1;
    // After a failed configuration the old driver is not looked for, although it is installed
    // here, and the box holds the error alone.
    QTest::newRow("failed, 5.5") << 0x80004005u << true << "installed" << failed << 0 << true << 1;
}

void TestQuillfenThread::configureOutcome()
{
    QFETCH(uint, result);
    QFETCH(bool, ex55);
    QFETCH(QString, brevo);
    QFETCH(QString, box);
    QFETCH(int, status);
    QFETCH(bool, lastFailed);
    QFETCH(int, threadEnd);
    // Taken from the status rather than from the result, so that disabled circular logging does
    // not count as a failure.
    const bool failed = status == 0;

    Rig rig;
    rig.server->answer(QStringLiteral("Configure"), {{MakeHr(result), failed ? "Store is down." : QString()}});
    // In the failing case the server holds the service as installed while the call returns an
    // error. If the worker read the answer without looking at the result, the hint would appear
    // and the box would not match.
    rig.server->setServiceInstalled(brevo == QLatin1String("installed") || brevo == QLatin1String("failing"));
    if (brevo == QLatin1String("failing"))
        rig.server->answer(QStringLiteral("IsServiceInstalled"), {{E_ACCESSDENIED, {}}});
    rig.boxes.expect(box);
    KVR_NOTIFICATION_SETTINGS notification;
    notification.smtpServer = QStringLiteral("mail.example");
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    rig.make()->SetExchange55(ex55);
    rig.worker->StartConfigure(info, &notification);
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QCOMPARE(bool(rig.boxes.shownFlags().value(0) & MB_ICONINFORMATION), !failed);
    QCOMPARE(rig.server->callsOf(QStringLiteral("Configure")).at(0).args,
             (QStringList{kServer, QStringLiteral("mail.example"), kReport}));
    // The check is made only for 5.5 and only after a configuration that did not fail.
    QCOMPARE(rig.server->count(QStringLiteral("IsServiceInstalled")), ex55 && !failed ? 1 : 0);
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(threadEnd));
    QCOMPARE(rig.window->valueOf(QStringLiteral("refresh")), WPARAM(0));
    QCOMPARE(rig.window->valueOf(QStringLiteral("last")), WPARAM(lastFailed ? 1 : 0));
    // The summary stops before the advice: a request for a backup, a restart or an uninstall goes
    // into the box, not into the report.
    const QString summary = QStringLiteral("\n*****CONFIGURATION RESULT SUMMARY*****\n") +
                            (failed ? QStringLiteral("Failed to configure Exchange for running Kovarin.")
                                    : QStringLiteral("Configuration of Microsoft Exchange for use with Kovarin "
                                                     "successfully completed.\n\n"));
    // The summary and the failure reach the pane as they reach the report.
    QCOMPARE(rig.window->texts().join(QString()), summary);
    const auto reports = rig.server->callsOf(QStringLiteral("WriteReport"));
    QCOMPARE(int(reports.size()), 1);
    QCOMPARE(reports[0].args, (QStringList{kServer, summary, kReport, "3", QString::number(status), "1"}));
}

// The thread end has the opposite sense here: 1 after success and 0 after failure. A failed
// deletion also leaves a line in the pane, a failed preview shows only the box.
void TestQuillfenThread::deletion_data()
{
    QTest::addColumn<bool>("preview");
    QTest::addColumn<uint>("result");
    QTest::addColumn<int>("threadEnd");
    QTest::addColumn<QString>("posted");
    QTest::addColumn<QString>("box");

    QTest::newRow("deletion") << false << 0u << 1 << "" << "";
    QTest::newRow("preview") << true << 0u << 1 << "" << "";
    QTest::newRow("deletion failed") << false << 0x80004005u << 0 << "Failed to delete backups."
                                     << "Failed to delete backups.\n\nError Code: 0x80004005\n\nLocked.";
    QTest::newRow("preview failed") << true << 0x80004005u << 0 << ""
                                    << "Failed to preview backup deletion.\n\nError Code: 0x80004005\n\nLocked.";
}

void TestQuillfenThread::deletion()
{
    QFETCH(bool, preview);
    QFETCH(uint, result);
    QFETCH(int, threadEnd);
    QFETCH(QString, posted);
    QFETCH(QString, box);

    Rig rig;
    rig.server->answer(QStringLiteral("DeleteBackups"), {{MakeHr(result), result ? "Locked." : QString()}});
    auto served = std::make_unique<KVR_DELETE_RESULTS>();
    // The two results are served in each row, so the dialog must find them even when the call has
    // failed.
    served->results.resize(2);
    rig.server->setDeleteResults(std::move(served));
    if (!box.isEmpty())
        rig.boxes.expect(box);

    KVR_DELETE_REQUEST request;
    request.sets.resize(2);
    request.sets[0].settings.emplace();
    request.sets[0].settings->exchangeServer = kServer;
    // The test and the worker share this holder. The worker puts the results into it before it
    // sends the end, and the dialog reads them while it handles that message.
    auto results = std::make_shared<std::unique_ptr<KVR_DELETE_RESULTS>>();
    rig.make();
    // The worker waits while the dialog handles the end.
    bool blockedMeanwhile = false;
    size_t resultsAtEnd = 0;
    auto* worker = rig.worker.get();
    // Sleeps while handling the end. A worker that did not wait for the handler would have ended
    // within these 100 ms, and the flag would stay false.
    rig.window->onMessage = [&](const RecordedMessage& m) {
        if (m.kind != QLatin1String("end"))
            return;
        QThread::msleep(100);
        blockedMeanwhile = !worker->HasEnded() && !rig.window->received(QStringLiteral("exited"));
        // Looks at the holder at the very moment when the dialog would, so results that came later
        // would count as 0.
        resultsAtEnd = *results ? (*results)->results.size() : 0;
    };
    rig.worker->StartDeleteBackups(request, KVR_DELETE_DREVLIN_SNAPSHOTS, preview, results);
    QVERIFY(rig.finish());

    QVERIFY2(rig.boxes.problems().isEmpty(), qPrintable(rig.boxes.problems()));
    QVERIFY(blockedMeanwhile);
    QCOMPARE(resultsAtEnd, size_t(2));
    QCOMPARE(rig.window->valueOf(QStringLiteral("end")), WPARAM(threadEnd));
    QCOMPARE(rig.window->countOf(QStringLiteral("last")), 0);
    // The refresh is asked for in each row, also after a preview or a failure.
    QCOMPARE(rig.window->valueOf(QStringLiteral("refresh")), WPARAM(8));
    // An empty text comes first in each row; a failed deletion adds its line after it.
    QStringList texts{QString()};
    if (!posted.isEmpty())
        texts << posted;
    QCOMPARE(rig.window->texts(), texts);
    // The report name goes into the worker's copy, not the dialog's request.
    QCOMPARE(rig.server->callsOf(QStringLiteral("DeleteBackups")).at(0).args,
             (QStringList{"2", kReport, preview ? "1" : "0", kReport, "<none>"}));
    // The dialog's own request keeps a null report name, as it had before the run.
    QVERIFY(request.sets[0].settings->reportName.isNull());
}

// The window goes while the worker still runs: its posts fail, nothing else.
void TestQuillfenThread::windowGoneDuringRun_data()
{
    // Picks the moment at which the window is destroyed: from the box itself, or while the worker
    // is held inside its report write.
    QTest::addColumn<QString>("when");
    QTest::newRow("backup, in the final box") << "box";
    QTest::newRow("backup, in the report write") << "report";
    QTest::newRow("restore, in the report write") << "restore-report";
}

void TestQuillfenThread::windowGoneDuringRun()
{
    QFETCH(QString, when);

    Rig rig;
    rig.boxes.answerAll(IDOK);
    // The first tells the test that the worker has entered the report write, the second holds it
    // there until the window is gone.
    QSemaphore reportEntered, reportGo;
    if (when == QLatin1String("box")) {
        // The window goes while the box is up, so the messages that follow the box have no
        // receiver.
        rig.boxes.setObserver([&](const QString&, unsigned) { rig.window.reset(); });
    } else {
        rig.server->setOnCall([&](const QString& method) {
            if (method == QLatin1String("WriteReport")) {
                reportEntered.release();
                reportGo.acquire();
            }
        });
    }
    rig.server->queueBackupResult(MakeResult({{QStringLiteral("SG1"), S_OK}}));
    const KVR_EXCHANGE_INFO info = MakeInfo({{1}});
    rig.make();
    if (when == QLatin1String("restore-report"))
        rig.worker->StartRestore(std::make_unique<KVR_RESTORE_REQUEST>());
    else
        rig.backup(&info, {1}, false);

    if (when != QLatin1String("box")) {
        // Waits without blocking the event loop, so the messages the worker sends before the write
        // can still be handled.
        QVERIFY(QTest::qWaitFor([&] { return reportEntered.tryAcquire(); }, 10000));
        rig.window.reset();
        // Lets the window's end take full effect before the worker goes on.
        QCoreApplication::processEvents();
        // More than the one permit that is waited for, so that any later report write passes
        // through the same hook without being held.
        reportGo.release(100);
    }
    std::weak_ptr<CQuillfenThread> weak = rig.worker;
    // The rig's finish cannot be used, since it waits for the exit message and there is no window
    // to receive it. The worker is asked directly instead.
    QVERIFY(QTest::qWaitFor([&] { return rig.worker->HasEnded(); }, 10000));
    rig.worker.reset();
    QVERIFY(QTest::qWaitFor([&] { return weak.expired(); }, 10000));
    // The hook refers to the local semaphores, so it is removed before they go.
    rig.server->setOnCall({});
    QVERIFY(!rig.window);
    // Even without its window the worker has released the server, and only the rig's reference is
    // left.
    QCOMPARE(rig.server->refs(), ULONG(1));
}

QTEST_MAIN(TestQuillfenThread)
#include "tst_quillfenthread.moc"
