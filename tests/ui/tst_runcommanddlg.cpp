// The command after an operation: where its settings are read and stored
// (the connected server or a second server object on the chosen computer),
// what OK stores, and the refusals, against lab hosts.

#include "app/mainframe.h"
#include "backup/kovarinview.h"
#include "connection/clientsettings.h"
#include "connectionedit.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"
#include "support/exchangefixture.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"
#include "support/simconnection.h"
#include "support/simtesthelpers.h"
#include "ui/browseforfolder.h"
#include "ui/cmddlg.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTabWidget>
#include <QtTest>

#include <memory>

namespace {

// This one name serves as both the lab host and the Exchange server on it. After setUp the
// connected server answers to it, while its machine is called NODE1.
const QString kServer = QStringLiteral("EXCH01");
// The host the virtual server runs on; the lab has no such host, so a
// second connection to it would fail.
const QString kNode = QStringLiteral("NODE1");
// setUp puts this pair on EXCH01, so a row that types them back unchanged tests the path where OK
// has nothing to store.
const QString kProgram = QStringLiteral("C:\\Scripts\\after.cmd");
const QString kArguments = QStringLiteral("$ExchSnapshot");

// The dialog shows this when the computer field holds only blanks, before it stores anything.
const QString kEmptyComputer = QStringLiteral("Please select a computer where a command will run after operation.");
const QString kUncQuestion = QStringLiteral(
    "You have entered a network (UNC) path. If the command is running on a host running Windows Server 2003 with the "
    "Internet Explorer Enhanced Security Configuration enabled, this Run After Command operation may fail.\n\nTo "
    "ensure correct operation of your command, add the network location to the Internet Explorer list of trusted "
    "sites:\n\n1. Log on -- using the Kovarin service account -- to the Windows Server 2003 machine that will run the "
    "script.\n2. Launch Internet Explorer, then modify the Local intranet zone by explicitly adding the host name of "
    "the remote server where the script will be launched.\n\nDo you want to continue?");
const QString kBusy = QStringLiteral("Please complete the pending operation before starting this operation.");

// The text names the host that took the settings, so a row expecting stored("VERIFY01") also
// proves that the store did not go to EXCH01.
QString stored(const QString& host) { return QStringLiteral("Setup run command after operation on Exchange server %1 "
                                                            "successfully completed.").arg(host); }
// Rows append the error code and its text to this, because the box column must match the start of
// the box as shown.
QString storeFailed(const QString& host)
{
    return QStringLiteral("Failed to setup run command after operation on Exchange server %1.").arg(host);
}
// The refused arguments are quoted back whole, just as they were typed.
QString badArguments(const QString& args)
{
    return QStringLiteral("Invalid command arguments: \"%1\".\n\nUnable to find the matched Kovarin variables.").arg(args);
}

} // namespace

// Tests that need a lab call setUp in their own body, since the variant is known only after
// QFETCH. The two tests that pass a null connection to the dialog skip it. Expected boxes are
// queued on a MsgResponder before the action, and its problems() is checked afterwards.
class TestRunCommandDlg : public QObject {
    Q_OBJECT

    std::unique_ptr<SimConnection> m_sim;

    // EXCH01 (connected, running on NODE1) holds kProgram and kArguments;
    // VERIFY01 is a current product server; the others fail to connect as
    // their names say. `variant` adds a row's twist.
    void setUp(const QString& variant)
    {
        HostBuilder& exch = m_sim->host(kServer);
        // In the "nothing set" variant EXCH01 is still a working server but has no command, so the
        // dialog must show two blank fields and no box.
        if (variant != QLatin1String("nothing set"))
            exch.runCommand(kServer, kProgram, kArguments);
        // A fault makes the named call return E_FAIL, 0x80004005, together with this text. The
        // expected boxes end in that code and "registry busy". The store fault below does the same
        // with "disk full".
        if (variant == QLatin1String("server load fails"))
            exch.fault(QStringLiteral("GetRunCommand"), E_FAIL, QStringLiteral("registry busy"));
        if (variant == QLatin1String("server store fails"))
            exch.fault(QStringLiteral("SetRunCommand"), E_FAIL, QStringLiteral("disk full"));
        // The settings here carry the name ELSEWHERE on purpose. After a load the computer field
        // must still say VERIFY01, and after a store the computer kept on the host must have
        // become VERIFY01.
        HostBuilder& verify = m_sim->host(QStringLiteral("VERIFY01"));
        verify.runCommand(QStringLiteral("ELSEWHERE"), QStringLiteral("D:\\v.cmd"), QStringLiteral("$DrevlinName"));
        if (variant == QLatin1String("load fails"))
            verify.fault(QStringLiteral("GetRunCommand"), E_FAIL, QStringLiteral("registry busy"));
        // The list names another account only, so a store on VERIFY01 is refused with access
        // denied.
        if (variant == QLatin1String("no rights"))
            verify.with([](LabHost& h) { h.administrators = QStringList{QStringLiteral("CORP\\backupadmin")}; });
        // The domain is in lower case here while initTestCase sets it to CORP, so the row passes
        // only if accounts are compared without regard to case.
        if (variant == QLatin1String("administrator"))
            verify.with([](LabHost& h) { h.administrators = QStringList{QStringLiteral("corp\\") + CurrentUserName()}; });
        // From here on each host fails at a different stage of connecting: no product, no answer,
        // a reply to the legacy probe, then an interface version too old (4) and too new (6).
        // VERIFY01 sets no version and is accepted.
        m_sim->host(QStringLiteral("NOPROD")).installed(false);
        m_sim->host(QStringLiteral("DOWN")).reachable(false);
        m_sim->host(QStringLiteral("OLD01")).legacyProbe(S_OK);
        m_sim->host(QStringLiteral("V4")).interfaceVersion(4);
        m_sim->host(QStringLiteral("V6")).interfaceVersion(6);
        // The hosts are described first, built in one go, and then connected to. Giving NODE1 as
        // the server's computer makes the two names differ, so the tests can tell whether the
        // dialog recognises both as the connected server.
        QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
        QVERIFY(m_sim->connect(kServer, [](CConnectionState& st) { st.m_strServerComputer = kNode; }));
    }

    // A null string leaves the client value absent, while an empty one is written as an empty
    // value. The first two load rows depend on this difference.
    static void storeComputer(const QString& computer)
    {
        // GetSetClientString takes its string by reference and also fills it when reading, so the
        // const argument is copied first.
        QString value = computer;
        if (!computer.isNull())
            QVERIFY(GetSetClientString(value, TRUE_, QStringLiteral("RunCmdComputer")));
    }
    // The stored client value; null when there is none.
    static QString storedComputer()
    {
        // Here the second argument is 0, which reads; storeComputer passes TRUE_, which writes. A
        // failed read gives a null string.
        QString value;
        return GetSetClientString(value, 0, QStringLiteral("RunCmdComputer")) ? value : QString();
    }
    // This returns a copy, so a value taken before OK keeps the old settings and can be compared
    // with a later one.
    LabRunCommandSettings onHost(const QString& host) const { return m_sim->lab().host(host)->runCommand; }

private Q_SLOTS:
    void initTestCase()
    {
        // Fixed names keep the results independent of the machine running the tests. CORP is
        // matched by the "administrator" variant, and ADMINPC is what the browse test means by
        // this computer.
        qputenv("KOVARIN_DOMAIN", "CORP");
        qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
    }
    void init()
    {
        // Qt Test calls this before each data row as well. Rows that expect no RunCmdComputer come
        // after rows that stored one, so neither the client settings nor the lab may carry over.
        m_sim = std::make_unique<SimConnection>();
        QVERIFY(m_sim->registry().isValid());
    }
    void cleanup()
    {
        // The hook is static and, in the browse test, refers to that test's local variables.
        // Removing it here covers a test that ends early on a failed check.
        CBrowseForFolder::SetFileBrowserHook({});
        m_sim.reset();
    }

    void loadsFromTheChosenComputer_data();
    void loadsFromTheChosenComputer();
    void okStoresOnlyAChange_data();
    void okStoresOnlyAChange();
    void refusedWhileAnOperationRuns();
    void frameCommandOpensTheDialog();
    void backupNowTakesTheCommand();
    void selectAppendsTheVariable_data();
    void selectAppendsTheVariable();
    void browseProgramOnlyOnThisComputer();
};

void TestRunCommandDlg::loadsFromTheChosenComputer_data()
{
    // storedComputer is what the client settings hold beforehand; computer is what the field shows
    // after loading. In the rows with a box, program and arguments stay blank but the chosen
    // computer remains in its field.
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("storedComputer"); // null: no RunCmdComputer
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<QString>("box"); // the start of the one box; empty: none

    QTest::newRow("no stored computer: the connected server")
        << "" << QString() << kServer << kProgram << kArguments << "";
    QTest::newRow("an empty stored computer: the connected server")
        << "" << "" << kServer << kProgram << kArguments << "";
    QTest::newRow("nothing set on the server") << "nothing set" << QString() << kServer << "" << "" << "";
    // The main connection answers with the server's own spelling; a second
    // connection's name would be kept.
    QTest::newRow("the server's name in another case") << "" << "exch01" << kServer << kProgram << kArguments << "";
    // "node1" differs from NODE1 in case and is the machine rather than the server, yet it must
    // lead to the main connection. The field then shows EXCH01 instead of the stored name.
    QTest::newRow("the server's host") << "" << "node1" << kServer << kProgram << kArguments << "";
    QTest::newRow("another computer keeps its own name")
        << "" << "VERIFY01" << "VERIFY01" << "D:\\v.cmd" << "$DrevlinName" << "";
    QTest::newRow("the server refuses")
        << "server load fails" << QString() << kServer << "" << ""
        << "Failed to get run command after operation information from Exchange server EXCH01 on EXCH01 host.\n\n"
           "Error Code: 0x80004005\n\nregistry busy";
    QTest::newRow("another computer refuses")
        << "load fails" << "VERIFY01" << "VERIFY01" << "" << ""
        << "Failed to get run command after operation information from computer VERIFY01.\n\nError Code: "
           "0x80004005\n\nregistry busy";
    QTest::newRow("not installed")
        << "" << "NOPROD" << "NOPROD" << "" << ""
        << "Failed to initialize Kovarin server. Kovarin is not installed on computer NOPROD.";
    QTest::newRow("unreachable")
        << "" << "DOWN" << "DOWN" << "" << ""
        << "Failed to initialize Kovarin server on DOWN. Please verify the name of the specified server is correct, "
           "and the server is running currently.";
    // OLD01 answers the legacy probe with S_OK, which is enough to name it a first version. V4 and
    // V6 get that far and are then told apart by their interface number.
    QTest::newRow("first version")
        << "" << "OLD01" << "OLD01" << "" << ""
        << "You are connecting to an earlier version Kovarin server (1.0.1R1 or earlier).\n\nPlease upgrade your "
           "Kovarin for Exchange on OLD01.";
    QTest::newRow("older interface")
        << "" << "V4" << "V4" << "" << ""
        << "You are connecting to an earlier version Kovarin server.\n\nPlease upgrade your Kovarin for Exchange on V4.";
    QTest::newRow("newer interface")
        << "" << "V6" << "V6" << "" << ""
        << "You are connecting to a newer version Kovarin server.\n\nPlease upgrade your Kovarin for Exchange on V6.";
}

void TestRunCommandDlg::loadsFromTheChosenComputer()
{
    QFETCH(QString, variant);
    QFETCH(QString, storedComputer);
    QFETCH(QString, computer);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(QString, box);
    setUp(variant);
    storeComputer(storedComputer);
    // The responder has to exist before OnInitDialog, because loading raises its box from inside
    // that call. In rows without a box it catches one that should not have appeared.
    MsgResponder boxes;
    if (!box.isEmpty())
        boxes.expectPrefix(box);

    CCmdDlg dlg(m_sim->connection());
    dlg.OnInitDialog();

    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(dlg.ComputerEdit()->text(), computer);
    QCOMPARE(dlg.ProgramEdit()->text(), program);
    QCOMPARE(dlg.ArgumentsEdit()->text(), arguments);
    // The variables are there even when loading failed, and the first is preselected so that
    // Select works at once.
    QCOMPARE(dlg.VariablesList()->count(), 4);
    QCOMPARE(dlg.VariablesList()->currentRow(), 0);
}

void TestRunCommandDlg::okStoresOnlyAChange_data()
{
    // The last three columns move together. A refused row has accepted false and changes nothing;
    // a stored row names the same host in storedOn and runCmdComputer. The "unchanged" row is the
    // exception: it is accepted but writes neither.
    QTest::addColumn<QString>("variant");
    QTest::addColumn<QString>("computer");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("arguments");
    QTest::addColumn<int>("uncAnswer"); // 0: no question
    QTest::addColumn<bool>("showSuccess");
    QTest::addColumn<QString>("box");   // the start of the box after OK; empty: none
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("storedOn"); // the host whose settings change; empty: none
    QTest::addColumn<QString>("runCmdComputer"); // null: not written

    const QString exch = kServer;
    // Two blanks count as no computer. The program is a new one, so the refusal cannot be mistaken
    // for the case where nothing changed.
    QTest::newRow("empty computer") << "" << "  " << "C:\\new.cmd" << kArguments << 0 << true << kEmptyComputer
                                    << false << "" << QString();
    // The program is a Windows path and is compared without regard to case, so this equals
    // C:\Scripts\after.cmd. OK closes the dialog without a store, a box or a RunCmdComputer.
    QTest::newRow("unchanged but for the program's case")
        << "" << exch << "c:\\scripts\\AFTER.CMD" << kArguments << 0 << true << "" << true << "" << QString();
    // Unlike the program, arguments are compared exactly: $exchsnapshot against $ExchSnapshot is a
    // change. The variable check itself ignores case, or this row would be refused.
    QTest::newRow("the arguments' case is a change")
        << "" << exch << kProgram << "$exchsnapshot" << 0 << true << stored(exch) << true << exch << exch;
    // Program and arguments are as loaded from EXCH01, but VERIFY01 still holds D:\v.cmd. A
    // different computer must therefore count as a change by itself.
    QTest::newRow("only the computer changed")
        << "" << "VERIFY01" << kProgram << kArguments << 0 << true << stored("VERIFY01") << true << "VERIFY01"
        << "VERIFY01";
    QTest::newRow("no variable") << "" << exch << kProgram << "-x now" << 0 << true << badArguments("-x now")
                                 << false << "" << QString();
    // The run expands only a variable that stands as a word of its own.
    QTest::newRow("a variable inside a word")
        << "" << exch << kProgram << "--snap=$ExchSnapshot" << 0 << true << badArguments("--snap=$ExchSnapshot")
        << false << "" << QString();
    // Quotes around a variable do not make it part of a longer word, and one match is enough for
    // the arguments to pass.
    QTest::newRow("a quoted variable among others")
        << "" << exch << kProgram << "-p \"$DrevlinPath\" -n $DRevlinName" << 0 << true << stored(exch) << true
        << exch << exch;
    // Blank arguments skip the variable check; it applies only once something has been typed.
    QTest::newRow("no arguments") << "" << exch << "C:\\new.cmd" << "" << 0 << true << stored(exch) << true << exch
                                  << exch;
    // Answering No keeps the dialog from being accepted and leaves both hosts alone. With Yes, in
    // the next row, the store goes ahead and its success box follows the question.
    QTest::newRow("network program, No")
        << "" << exch << "\\\\FILER01\\scripts\\after.cmd" << kArguments << int(IDNO) << true << "" << false << ""
        << QString();
    QTest::newRow("network program, Yes")
        << "" << exch << "\\\\FILER01\\scripts\\after.cmd" << kArguments << int(IDYES) << true << stored(exch)
        << true << exch << exch;
    // Turning the success box off silences the message and nothing else: the settings and
    // RunCmdComputer are still written.
    QTest::newRow("no success box for the backup view")
        << "" << exch << "C:\\new.cmd" << kArguments << 0 << false << "" << true << exch << exch;
    // 0x80070005 is the HRESULT for access denied. No text is supplied by a fault here, so the box
    // carries the system's message, including its closing line break.
    QTest::newRow("not an administrator of the other computer")
        << "no rights" << "VERIFY01" << "C:\\new.cmd" << kArguments << 0 << true
        << storeFailed("VERIFY01") + "\n\nError Code: 0x80070005\n\nAccess is denied.\r\n" << false << ""
        << QString();
    QTest::newRow("an administrator of the other computer")
        << "administrator" << "VERIFY01" << "C:\\new.cmd" << kArguments << 0 << true << stored("VERIFY01") << true
        << "VERIFY01" << "VERIFY01";
    // When the store fails, RunCmdComputer is not written either, so the next dialog does not
    // start from a computer that refused.
    QTest::newRow("the server refuses")
        << "server store fails" << exch << "C:\\new.cmd" << kArguments << 0 << true
        << storeFailed(exch) + "\n\nError Code: 0x80004005\n\ndisk full" << false << "" << QString();
    QTest::newRow("the other computer cannot be reached")
        << "" << "DOWN" << "C:\\new.cmd" << kArguments << 0 << true
        << "Failed to initialize Kovarin server on DOWN. Please verify the name" << false << "" << QString();
}

void TestRunCommandDlg::okStoresOnlyAChange()
{
    QFETCH(QString, variant);
    QFETCH(QString, computer);
    QFETCH(QString, program);
    QFETCH(QString, arguments);
    QFETCH(int, uncAnswer);
    QFETCH(bool, showSuccess);
    QFETCH(QString, box);
    QFETCH(bool, accepted);
    QFETCH(QString, storedOn);
    QFETCH(QString, runCmdComputer);
    setUp(variant);
    CCmdDlg dlg(m_sim->connection());
    dlg.m_bShowSuccess = showSuccess;
    {
        // Loading must pass without a box. The inner scope ends this responder before the one for
        // OK is made, so boxes of the two steps cannot be mixed up.
        MsgResponder quiet;
        dlg.OnInitDialog();
        QVERIFY2(quiet.problems().isEmpty(), qPrintable(quiet.problems()));
    }
    const LabRunCommandSettings exchBefore = onHost(kServer);
    const LabRunCommandSettings verifyBefore = onHost(QStringLiteral("VERIFY01"));
    // The fields are set after OnInitDialog, which would otherwise overwrite them with the loaded
    // values.
    dlg.ComputerEdit()->setText(computer);
    dlg.ProgramEdit()->setText(program);
    dlg.ArgumentsEdit()->setText(arguments);

    MsgResponder boxes;
    // Zero can stand for "no question" because IDYES and IDNO are both nonzero. The question is
    // queued ahead of the result box, in the order the dialog raises them.
    if (uncAnswer)
        boxes.expect(kUncQuestion, uncAnswer);
    if (!box.isEmpty())
        boxes.expectPrefix(box);
    dlg.accept();

    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // A QDialog's result starts as Rejected and the dialog is never shown here, so the value
    // becomes Accepted only if accept() got as far as closing it.
    QCOMPARE(dlg.result() == QDialog::Accepted, accepted);
    QCOMPARE(storedComputer(), runCmdComputer);
    // Both hosts are checked in every row, so a store that reaches the right host but also touches
    // the other one fails.
    for (const QString& host : {kServer, QStringLiteral("VERIFY01")}) {
        const LabRunCommandSettings now = onHost(host);
        const LabRunCommandSettings& before = host == kServer ? exchBefore : verifyBefore;
        if (host == storedOn) {
            QCOMPARE(now.program, program);
            QCOMPARE(now.arguments, arguments);
            // On VERIFY01 this turns ELSEWHERE into VERIFY01, which shows that the store writes
            // the host's own name along with the command.
            QCOMPARE(now.computer, host);
        } else {
            QCOMPARE(now.program, before.program);
            QCOMPARE(now.arguments, before.arguments);
        }
    }
}

void TestRunCommandDlg::refusedWhileAnOperationRuns()
{
    setUp(QString());
    // The flag must be set before DoModal, which tests it first and returns Rejected without
    // running the dialog. No ModalDriver is needed for that reason.
    m_sim->connection()->SetOperationRunning(true);
    MsgResponder boxes;
    boxes.expect(kBusy);
    CCmdDlg dlg(m_sim->connection());
    QCOMPARE(dlg.DoModal(), int(QDialog::Rejected));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Nothing was loaded: the cluster check and the server were not asked.
    QVERIFY(dlg.ComputerEdit()->text().isEmpty());
}

void TestRunCommandDlg::frameCommandOpensTheDialog()
{
    setUp(QString());
    CMainFrame frame;
    // The frame owns a connection separate from m_sim's. It is given a simulated server and the
    // name directly, which is enough for the command to be enabled and the dialog to load.
    EditState(frame.Connection(), [](CConnectionState& st) {
        st.m_pServer = CreateSimServer(kServer);
        st.m_strServerName = kServer;
    });
    QAction* command = frame.Router()->find(Cmd::RunCommand);
    QVERIFY(command);
    // Enabled states are refreshed by updateAll, so it has to run after the connection changes and
    // before the action is checked.
    frame.Router()->updateAll();
    QVERIFY(command->isEnabled());

    QString shownProgram;
    ModalDriver driver;
    // trigger() blocks until the dialog closes, so the steps are registered beforehand and run
    // inside its modal loop. The program is copied out because the dialog is gone by the time
    // trigger() returns.
    driver.onNext([&](QWidget* w) {
        auto* dlg = qobject_cast<CCmdDlg*>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Run Command After Operation"));
        shownProgram = dlg->ProgramEdit()->text();
        ModalDriver::click(w, QStringLiteral("Cancel"));
    });
    command->trigger();
    QVERIFY(driver.finished());
    QCOMPARE(shownProgram, kProgram);

    // With an operation running, the same action must end in the busy box. No driver step is
    // registered this time, since no dialog should open.
    frame.Connection().SetOperationRunning(true);
    MsgResponder boxes;
    boxes.expect(kBusy);
    command->trigger();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    frame.Connection().SetOperationRunning(false);
}

void TestRunCommandDlg::backupNowTakesTheCommand()
{
    setUp(QString());
    // The view needs something to back up: one storage group on volume 1, and drives to hold it.
    // updateHost changes the lab after setUp has already built it.
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("SG1")).volumes({1});
    m_sim->lab().updateHost(kServer, [&](LabHost& h) {
        h.exchange = e.build();
        h.drives = QStringLiteral("CDEF");
    }, nullptr);
    CMainFrame frame;
    EditState(frame.Connection(), [](CConnectionState& st) {
        st.m_pServer = CreateSimServer(kServer);
        st.m_strServerName = kServer;
    });
    CKovarinView* view = frame.BackupView();
    auto* tabs = qobject_cast<QTabWidget*>(frame.centralWidget());
    QVERIFY(view && tabs);
    {
        // Blocking the tab signals keeps the page change from activating the view, so the
        // OnActivateView call below is the one activation.
        const QSignalBlocker quiet(tabs);
        tabs->setCurrentWidget(view);
    }
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    view->OnActivateView(TRUE_);
    CStateTreeCtrl* tree = view->m_treeGroups;
    // The server node is found by its item data rather than its text. Its first child is the
    // storage group, which is then selected and ticked.
    HTREEITEM server = nullptr;
    for (HTREEITEM c = tree->GetChildItem(tree->GetRootItem()); c; c = tree->GetNextSiblingItem(c))
        if (tree->GetItemData(c) == KVR_SERVER_NODE_DATA)
            server = c;
    QVERIFY(server);
    tree->SelectItem(tree->GetChildItem(server));
    view->OnToggleSelection();
    auto* runCommand = qobject_cast<QCheckBox*>(view->Control(KovarinViewId::RunCommand));
    // The check box is tested as enabled only after a group has been ticked, and it must be on for
    // the request to ask for a command.
    QVERIFY(runCommand && runCommand->isEnabled());
    runCommand->click();
    // No deletion: no question about the age of the backups.
    qobject_cast<QCheckBox*>(view->Control(KovarinViewId::DeleteBackups))->click();

    // Cancel goes first. It must return false and leave the three strings empty although VERIFY01
    // was typed, and the program found on VERIFY01 at the end must then come from the OK round.
    for (bool ok : {false, true}) {
        ModalDriver driver;
        driver.onNext([&](QWidget* w) {
            auto* dlg = qobject_cast<CCmdDlg*>(w);
            QVERIFY(dlg);
            QCOMPARE(dlg->ProgramEdit()->text(), kProgram);
            dlg->ComputerEdit()->setText(QStringLiteral("VERIFY01"));
            ModalDriver::click(w, ok ? QStringLiteral("OK") : QStringLiteral("Cancel"));
        });
        std::unique_ptr<KVR_BACKUP_REQUEST> request;
        QString computer, program, arguments;
        MsgResponder boxes; // no success box: the run reports the command itself
        QCOMPARE(bool(view->BuildBackupRequest(request, computer, program, arguments)), ok);
        QVERIFY(driver.finished());
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QCOMPARE(computer, ok ? QStringLiteral("VERIFY01") : QString());
        QCOMPARE(program, ok ? kProgram : QString());
        QCOMPARE(arguments, ok ? kArguments : QString());
    }
    // Before OK this host held D:\v.cmd, so the dialog opened from the backup view really stores
    // and does not just hand back the strings.
    QCOMPARE(onHost(QStringLiteral("VERIFY01")).program, kProgram);
}

void TestRunCommandDlg::selectAppendsTheVariable_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("after");
    // Select adds the variable bare to an empty field and with one blank after existing text. The
    // entry at row 3 is the one put in quotes.
    QTest::newRow("first, bare") << "" << 0 << "$ExchSnapshot";
    QTest::newRow("after text, with a blank") << "-s" << 1 << "-s $InfoSnapshot";
    QTest::newRow("the path in quotes") << "-n $DrevlinName" << 3 << "-n $DrevlinName \"$DrevlinPath\"";
}

void TestRunCommandDlg::selectAppendsTheVariable()
{
    QFETCH(QString, before);
    QFETCH(int, row);
    QFETCH(QString, after);
    // No connection is needed because nothing is loaded. OnInitDialog is not called either, so the
    // list of variables must already be filled by the constructor.
    CCmdDlg dlg(nullptr);
    dlg.ArgumentsEdit()->setText(before);
    dlg.VariablesList()->setCurrentRow(row);
    dlg.OnSelectVariable();
    QCOMPARE(dlg.ArgumentsEdit()->text(), after);
    // The member is kept in step with the edit field, so code reading either sees the new text.
    QCOMPARE(dlg.m_strArguments, after);
}

void TestRunCommandDlg::browseProgramOnlyOnThisComputer()
{
    CCmdDlg dlg(nullptr);
    QStringList asked;
    CBrowseForFolder::SetFileBrowserHook([&](QWidget*, const QString& title, const QString& start, QString* chosen) {
        // Two entries are added per call, so an empty list means that the browser did not open.
        asked << title << start;
        *chosen = QStringLiteral("/opt/scripts/after.sh");
        return true;
    });

    dlg.ComputerEdit()->setText(QStringLiteral("VERIFY01"));
    {
        MsgResponder boxes;
        boxes.expect(QStringLiteral("Cannot browse to select a program to run as command after operation. You have "
                                    "specified a different computer than the one that is running Exchange "
                                    "server.\n\nPlease enter the full path of the program on computer VERIFY01."));
        dlg.OnBrowseProgram();
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }
    QVERIFY(asked.isEmpty());

    // "adminpc" matches the ADMINPC set in initTestCase without regard to case, so this counts as
    // the local computer. The program already typed becomes the browser's starting point, and the
    // choice replaces it.
    dlg.ComputerEdit()->setText(QStringLiteral("adminpc"));
    dlg.ProgramEdit()->setText(QStringLiteral("/opt/old.sh"));
    dlg.OnBrowseProgram();
    QCOMPARE(asked, QStringList({QStringLiteral("Please select a program to run after operation..."),
                                 QStringLiteral("/opt/old.sh")}));
    QCOMPARE(dlg.ProgramEdit()->text(), QStringLiteral("/opt/scripts/after.sh"));
}

QTEST_MAIN(TestRunCommandDlg)
#include "tst_runcommanddlg.moc"
