/*
 * Drives a CMainFrame through its tabs, command router, close event and help, and checks what a
 * user would see: menu states, titles, status texts and message boxes. A test typically builds a
 * frame, brings its connection into some state with EditState or SetOperationRunning, then
 * activates a tab or routes a command and reads the result back. MsgResponder answers the boxes,
 * so it must exist and know its answers before the call that raises one; its problems() text is
 * checked afterwards. Where a NullKvrServer is attached, it gives the connection a server pointer
 * without a real server behind it.
 */
#include "app/mainframe.h"
#include "backup/kovarinview.h"
#include "connectionedit.h"
#include "msgresponder.h"
#include "scratchregistry.h"
#include "nullkvrserver.h"
#include "platform/shell/help.h"
#include "platform/win/messagebox.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QSignalSpy>
#include <QtTest>

// Qt Test calls the private slots in the order they are declared. A slot whose name ends in _data
// runs before its namesake and supplies the rows, and the namesake then runs once per row with a
// new frame.
class TestMainFrame : public QObject {
    Q_OBJECT
private slots:
    void tabCommandsFollowTheActiveTab_data();
    void tabCommandsFollowTheActiveTab();
    void guardedCommandsRefuseWhileRunning_data();
    void guardedCommandsRefuseWhileRunning();
    void closeWhileRunningAsks_data();
    void closeWhileRunningAsks();
    void helpTopicFollowsTab_data();
    void helpTopicFollowsTab();
    void helpWithoutAFileIsToldOnce();
    void laterWindowsAreDisabled();
    void refreshReloadsTheActiveViewOnly_data();
    void refreshReloadsTheActiveViewOnly();
    void windowsFollowTheConnection();

private:
    // Built with the test object, so it is in place before any slot creates a frame, and it is
    // shared by all slots instead of being renewed per test.
    ScratchRegistry m_registry;
};

// Backup and Restore leave both commands unchecked, so the two checked columns are not opposites
// of each other. The report panes are expected to be enabled on the Reports tab alone.
void TestMainFrame::tabCommandsFollowTheActiveTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("wizardChecked");
    QTest::addColumn<bool>("reportChecked");
    QTest::addColumn<bool>("reportPanesEnabled");
    QTest::newRow("wizards") << int(Tab::Wizards) << true << false << false;
    QTest::newRow("backup") << int(Tab::Backup) << false << false << false;
    QTest::newRow("restore") << int(Tab::Restore) << false << false << false;
    QTest::newRow("reports") << int(Tab::Reports) << false << true << true;
}

void TestMainFrame::tabCommandsFollowTheActiveTab()
{
    QFETCH(int, tab);
    QFETCH(bool, wizardChecked);
    QFETCH(bool, reportChecked);
    QFETCH(bool, reportPanesEnabled);
    MsgResponder boxes;
    // Without a server the backup tab's first load says so.
    if (tab == Tab::Backup)
        boxes.expect(QStringLiteral("Kovarin server is not initialized!"));
    // Created after the expectation is queued and declared after the responder, so the responder
    // is still there while the frame is being destroyed.
    CMainFrame frame;
    frame.show();
    frame.ActivateTab(tab);
    QCOMPARE(frame.ActiveTabId(), tab);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Brings the actions up to date with the tab just activated; the checked and enabled states
    // below are read only after this.
    frame.Router()->updateAll();
    QCOMPARE(frame.Router()->find(Cmd::TabWizard)->isChecked(), wizardChecked);
    QCOMPARE(frame.Router()->find(Cmd::TabReport)->isChecked(), reportChecked);
    QCOMPARE(frame.Router()->find(Cmd::ReportList)->isEnabled(), reportPanesEnabled);
    QCOMPARE(frame.Router()->find(Cmd::ReportView)->isEnabled(), reportPanesEnabled);
}

// Connecting has a wording of its own ("existing operation ... connecting to another server"); the
// other two commands share the "pending operation" text.
void TestMainFrame::guardedCommandsRefuseWhileRunning_data()
{
    QTest::addColumn<uint>("command");
    QTest::addColumn<QString>("text");
    QTest::newRow("connect") << uint(Cmd::ConnectAnother)
                             << "Please complete the existing operation before connecting to another server.";
    QTest::newRow("report directory") << uint(Cmd::ReportDirectory)
                                      << "Please complete the pending operation before starting this operation.";
    QTest::newRow("run as") << uint(Cmd::ServerIdentity)
                            << "Please complete the pending operation before starting this operation.";
}

// Marks an operation as running, routes a guarded command and expects one box and an untouched
// connection. A direct ConnectServer call is then held to the same rule.
void TestMainFrame::guardedCommandsRefuseWhileRunning()
{
    QFETCH(uint, command);
    QFETCH(QString, text);
    CMainFrame frame;
    auto* server = new NullKvrServer;
    // The ComPtr takes the new object over, so nothing here deletes it. The raw pointer is kept
    // only to compare identity after the command.
    EditState(frame.Connection(), [&](CConnectionState& st) { st.m_pServer = ComPtr<IKvrServer>::attach(server); });
    EditState(frame.Connection(), [&](CConnectionState& st) { st.m_strServerName = QStringLiteral("EXCH01"); });
    frame.Connection().SetOperationRunning(1);
    MsgResponder boxes;
    boxes.expect(text);
    // The route counts as handled even though the command was refused, so true does not mean that
    // anything was carried out; the box and the unchanged server pointer show the refusal.
    QVERIFY(frame.Router()->route(command));
    // Nothing was started: the object a worker uses is still the same one.
    QCOMPARE(frame.Connection().Server(), static_cast<IKvrServer*>(server));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    // The cluster check's reconnection is refused the same way.
    boxes.expect(QStringLiteral("Please complete the existing operation before connecting to another server."));
    // The operation is still marked as running here. The call has to return false and also keep
    // the old server and name, not just report the refusal.
    QVERIFY(!frame.Connection().ConnectServer(QStringLiteral("EXCH02"), 0));
    QCOMPARE(frame.Connection().Server(), static_cast<IKvrServer*>(server));
    QCOMPARE(frame.Connection().ServerName(), QStringLiteral("EXCH01"));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestMainFrame::closeWhileRunningAsks_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("closes");
    // The answer 0 is a filler: no box is expected for an idle frame, so it is not used.
    QTest::newRow("idle closes") << false << 0 << true;
    QTest::newRow("running, No keeps") << true << IDNO << false;
    QTest::newRow("running, Yes closes") << true << IDYES << true;
}

void TestMainFrame::closeWhileRunningAsks()
{
    QFETCH(bool, running);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    CMainFrame frame;
    frame.show();
    frame.Connection().SetOperationRunning(running);
    MsgResponder boxes;
    if (running)
        boxes.expect(QStringLiteral("Please close all active windows before closing Kovarin.\nClosing Kovarin before "
                                    "all operations are completed may result in unexpected error.\n\nDo you want to "
                                    "continue?"),
                     answer);
    // QWidget::close() returns whether the close event was accepted, so false means that the frame
    // ignored it and stays open, as after No.
    QCOMPARE(frame.close(), closes);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestMainFrame::helpTopicFollowsTab_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<uint>("topic");
    // The four topics differ from one another, so a tab that asked for its neighbour's topic would
    // fail its row.
    QTest::newRow("wizards") << int(Tab::Wizards) << 0x11B8A2u;
    QTest::newRow("backup") << int(Tab::Backup) << 0x11E4F2u;
    QTest::newRow("restore") << int(Tab::Restore) << 0x11B07Cu;
    QTest::newRow("reports") << int(Tab::Reports) << 0x117F1Du;
}

void TestMainFrame::helpTopicFollowsTab()
{
    QFETCH(int, tab);
    QFETCH(uint, topic);
    MsgResponder boxes;
    boxes.answerAll(IDOK); // the backup tab's load without a server
    CMainFrame frame;
    frame.ActivateTab(tab);
    // Activating a tab comes first; clearing here leaves only the requests made by the WinHelp
    // call below.
    HelpService::instance().clearRequests();
    // The same id is passed for every row, so the expected topic can only come from the active
    // tab.
    frame.WinHelp(0x20080);
    const auto requests = HelpService::instance().requests();
    // Must come before front() and back(), which are undefined on an empty list.
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.front().kind, HelpRequest::Kind::Context);
    QCOMPARE(uint(requests.front().contextId), topic);
    // Without a help file the default topic is asked for next.
    QCOMPARE(requests.back().kind, HelpRequest::Kind::DefaultTopic);
}

void TestMainFrame::helpWithoutAFileIsToldOnce()
{
    // The help file is cleared in both places, the environment variable and the service, so that
    // neither can supply one.
    qunsetenv("KOVARIN_HELP_FILE");
    HelpService::instance().setHelpFile({});
    // The service is a single shared instance, and helpTopicFollowsTab has already asked it for
    // help in this run. Without the reset the one notice might be used up and the expected box
    // would not come.
    HelpService::instance().ResetNoHelpFileNotice();
    MsgResponder boxes;
    // Queued once although help is asked for three times below; the repeat requests have to stay
    // silent.
    boxes.expect(QStringLiteral("No help file is configured. Set KOVARIN_HELP_FILE to the help map file and start "
                                "Kovarin again to show help."));
    CMainFrame frame;
    frame.show();
    // Qt delivers shortcuts to the active window only, so the F1 key press has to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(&frame));
    // F1, then Help Topics and the frame's help: one box for all of them.
    QTest::keyClick(&frame, Qt::Key_F1);
    frame.Router()->find(Cmd::HelpFinder)->trigger();
    frame.WinHelp(0x20080);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestMainFrame::laterWindowsAreDisabled()
{
    CMainFrame frame;
    // No tab is activated and no server is attached, so this is the state of a frame just built:
    // the five commands in the list are off, while connecting must stay possible.
    frame.Router()->updateAll();
    for (UINT id : {Cmd::ConfigWizard, Cmd::BackupWizard, Cmd::RestoreWizard, Cmd::DeleteBackup, Cmd::Notification})
        QVERIFY2(!frame.Router()->find(id)->isEnabled(), qPrintable(QString::number(id)));
    QVERIFY(frame.Router()->find(Cmd::ConnectAnother)->isEnabled());
}

void TestMainFrame::refreshReloadsTheActiveViewOnly_data()
{
    QTest::addColumn<int>("tab");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("backupLoads"); // by F5
    QTest::newRow("wizards") << int(Tab::Wizards) << false << 0;
    QTest::newRow("backup") << int(Tab::Backup) << true << 1;
    QTest::newRow("restore") << int(Tab::Restore) << true << 0;
    QTest::newRow("reports") << int(Tab::Reports) << true << 0;
}

// Counts how often the "not initialized" box appears around one Refresh command, which makes loads
// of the backup tree visible without looking into the view.
void TestMainFrame::refreshReloadsTheActiveViewOnly()
{
    QFETCH(int, tab);
    QFETCH(bool, enabled);
    QFETCH(int, backupLoads);
    // Without a server every load of the backup tree says so.
    const QString load = QStringLiteral("Kovarin server is not initialized!");
    MsgResponder boxes;
    // A blanket answer instead of expect(), because the number of boxes depends on the tab and is
    // measured below.
    boxes.answerAll(IDOK);
    CMainFrame frame;
    frame.show();
    frame.ActivateTab(tab);
    // Loads caused by showing the frame and activating the tab are already in the list. Taking the
    // count now leaves only what Refresh adds: 1 on the backup tab, 0 on the others.
    const int before = int(boxes.shown().count(load));
    frame.Router()->updateAll();
    QAction* refresh = frame.Router()->find(Cmd::Refresh);
    QCOMPARE(refresh->isEnabled(), enabled);
    QCOMPARE(refresh->shortcut(), QKeySequence(Qt::Key_F5));
    // Routed even where the menu item is disabled: nothing reloads for another tab.
    frame.Router()->route(Cmd::Refresh);
    QCOMPARE(int(boxes.shown().count(load)) - before, backupLoads);
}

// Takes one frame through three states: connected to EXCH01, disconnected, connected to EXCH02.
// Between them only the connection is changed, so title, status bar, tree and buttons have to
// follow by themselves.
void TestMainFrame::windowsFollowTheConnection()
{
    MsgResponder boxes;
    boxes.answerAll(IDOK); // the null server's record cannot be read
    CMainFrame frame;
    CServerConnection& conn = frame.Connection();
    EditState(conn, [](CConnectionState& st) {
        st.m_pServer = ComPtr<IKvrServer>::attach(new NullKvrServer);
        st.m_strServerName = QStringLiteral("EXCH01");
    });
    frame.show();
    frame.ActivateTab(Tab::Backup);
    CKovarinView* view = frame.BackupView();
    QAction* reportDirectory = frame.Router()->find(Cmd::ReportDirectory);
    // Collects the label texts anew at each call, since they change with the connection. The
    // joined string also serves as the failure message.
    auto statusText = [&] {
        QStringList texts;
        for (const QLabel* l : frame.statusBar()->findChildren<QLabel*>())
            texts << l->text();
        return texts.join(QLatin1Char('|'));
    };
    // MatchRecursive is needed to find the text below the top level too; MatchExactly keeps a
    // longer item text that merely contains it from counting.
    auto treeSaysNotConnected = [&] {
        auto* tree = view->findChild<QTreeWidget*>();
        return !tree->findItems(QString::fromLatin1(CKovarinView::kNotConnectedText),
                                Qt::MatchExactly | Qt::MatchRecursive)
                    .isEmpty();
    };
    QCOMPARE(frame.windowTitle(), QStringLiteral("Kovarin for Exchange - [EXCH01]"));
    QVERIFY(view->BackupNowButton()->isEnabled());
    QVERIFY(reportDirectory->isEnabled());
    QVERIFY(!treeSaysNotConnected());

    // A lost connection shows in the title, the status bar and the tree,
    // and what needs a server waits for one.
    conn.Disconnect();
    QCOMPARE(frame.windowTitle(), QStringLiteral("Kovarin for Exchange - [not connected]"));
    QVERIFY2(statusText().contains(QStringLiteral("Not connected to an Exchange server")), qPrintable(statusText()));
    QVERIFY(treeSaysNotConnected());
    QVERIFY(!view->BackupNowButton()->isEnabled());
    // Read without a call to updateAll(), so the action has to be disabled by the disconnection
    // itself.
    QVERIFY(!reportDirectory->isEnabled());
    // The last name outlives the disconnection, although the title no longer shows it.
    QCOMPARE(conn.LastServerName(), QStringLiteral("EXCH01"));

    // Another server object under another name, so the title cannot pass by still holding the old
    // text.
    EditState(conn, [](CConnectionState& st) {
        st.m_pServer = ComPtr<IKvrServer>::attach(new NullKvrServer);
        st.m_strServerName = QStringLiteral("EXCH02");
    });
    QCOMPARE(frame.windowTitle(), QStringLiteral("Kovarin for Exchange - [EXCH02]"));
    QVERIFY(!statusText().contains(QStringLiteral("Not connected")));
    QVERIFY(view->BackupNowButton()->isEnabled());
    QVERIFY(reportDirectory->isEnabled());
}

// Supplies main() with a QApplication, which the widgets need. The moc include below is required
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestMainFrame)
#include "tst_mainframe.moc"
