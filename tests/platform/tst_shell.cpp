// Shell stand-ins: help by context id, launching programs, the folder browser.

#include "platform/shell/folderbrowser.h"
#include "platform/shell/help.h"
#include "platform/shell/shellexec.h"
#include "support/modaldriver.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Returns void because QVERIFY leaves the function with a plain return on failure. The file is
// closed when f goes out of scope, so the data is written before the caller goes on. The folder
// must already exist.
void writeFile(const QString& path, const QByteArray& data)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

} // namespace

// Exercises the shell calls while hooks stand in for the desktop. The hooks and the HelpService
// instance are shared by the whole process, so init() brings them to a known state and cleanup()
// takes the hooks out again. Opened URLs end up in m_opened, where the tests compare them;
// launching a program and showing the folder dialog are also tried for real.
class TestShell : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init()
    {
        // The help file can be set by the environment or by setHelpFile(), so both are cleared;
        // otherwise a map left by an earlier test would still be found.
        qunsetenv("KOVARIN_HELP_FILE");
        HelpService::instance().setHelpFile({});
        HelpService::instance().clearRequests();
        m_opened.clear();
        // Records the URL in place of opening it, and returns true so that the caller takes it as
        // opened.
        SetOpenUrlHook([this](const QUrl& url) {
            m_opened << url;
            return true;
        });
    }
    // The URL hook captures this, and a test's own hook may hold references to its local
    // variables, so none may stay installed after the test.
    void cleanup()
    {
        SetOpenUrlHook({});
        SetShellExecuteHook({});
        SetFolderBrowserHook({});
    }

    void helpWithoutMapFallsBack()
    {
        QVERIFY(!HelpService::instance().HtmlHelpContext(0x20010));
        QVERIFY(!HelpService::instance().HtmlHelpDefaultTopic());
        QVERIFY(m_opened.isEmpty());
        // Requests are logged even when nothing could be opened, in the order they were made.
        const QList<HelpRequest> requests = HelpService::instance().requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].kind, HelpRequest::Kind::Context);
        QCOMPARE(requests[0].contextId, DWORD(0x20010));
        QVERIFY(requests[0].opened.isEmpty());
        QCOMPARE(requests[1].kind, HelpRequest::Kind::DefaultTopic);
    }

    void noHelpFileIsToldOncePerRun()
    {
        HelpService& help = HelpService::instance();
        // The notice is given once per process, so it is reset first and the result does not
        // depend on which tests ran before.
        help.ResetNoHelpFileNotice();
        // A configured file, even one that cannot be read, is not "none".
        qputenv("KOVARIN_HELP_FILE", "/nonexistent/help/map.json");
        QVERIFY(!help.TakeNoHelpFileNotice());
        qunsetenv("KOVARIN_HELP_FILE");
        help.setHelpFile(QStringLiteral("/nonexistent/help/map.json"));
        QVERIFY(!help.TakeNoHelpFileNotice());
        help.setHelpFile({});
        // The two calls above returned false without using the notice up, so the first call with
        // no file configured still gets it. The calls after that do not.
        QVERIFY(help.TakeNoHelpFileNotice());
        QVERIFY(!help.TakeNoHelpFileNotice());
        QVERIFY(!help.TakeNoHelpFileNotice());
    }

    void helpWithMap_data()
    {
        QTest::addColumn<bool>("defaultTopic");
        QTest::addColumn<DWORD>("id");
        QTest::addColumn<QString>("topic"); // empty: nothing opens

        // 131073 is 0x20001. The map writes this key in decimal and the next one in hex, and both
        // must be found by number.
        QTest::newRow("decimal key") << false << DWORD(131073) << "backup.html";
        QTest::newRow("hex key, with anchor") << false << DWORD(0x20002) << "restore.html#options";
        QTest::newRow("id not in the map") << false << DWORD(0x20099) << "";
        // The id is in the map, but its page, gone.html, is never written.
        QTest::newRow("topic file missing") << false << DWORD(0x20003) << "";
        QTest::newRow("default topic") << true << DWORD(0) << "index.html";
    }

    void helpWithMap()
    {
        QFETCH(bool, defaultTopic);
        QFETCH(DWORD, id);
        QFETCH(QString, topic);

        QTemporaryDir dir;
        QDir(dir.path()).mkpath("help");
        writeFile(dir.filePath("help/map.json"), "{ \"default\": \"index.html\", \"topics\": { \"131073\": \"backup.html\","
                  " \"0x20002\": \"restore.html#options\", \"0x20003\": \"gone.html\" } }");
        for (const char* name : {"index.html", "backup.html", "restore.html"})
            writeFile(dir.filePath(QString("help/") + name), "<html></html>");
        qputenv("KOVARIN_HELP_FILE", dir.filePath("help/map.json").toUtf8());

        // The expected warning has to be announced before the call that logs it. It is limited to
        // this row because Qt Test fails a test whose announced message never comes.
        if (QTest::currentDataTag() == QLatin1String("topic file missing"))
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Help topic .*gone.html is missing$"));
        const bool shown = defaultTopic ? HelpService::instance().HtmlHelpDefaultTopic()
                                        : HelpService::instance().HtmlHelpContext(id);

        QCOMPARE(shown, !topic.isEmpty());
        const QList<HelpRequest> requests = HelpService::instance().requests();
        // A request is logged once whether or not a page was found.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].contextId, id);
        if (topic.isEmpty()) {
            QVERIFY(m_opened.isEmpty());
            return;
        }
        // The anchor has to be set as a fragment: "restore.html#options" becomes the path
        // restore.html and the fragment options. Passed whole to fromLocalFile(), the # would be
        // taken as part of the file name.
        const QStringList parts = topic.split('#');
        QUrl expected = QUrl::fromLocalFile(dir.filePath("help/" + parts[0]));
        if (parts.size() > 1)
            expected.setFragment(parts[1]);
        QCOMPARE(m_opened, QList<QUrl>{expected});
        QCOMPARE(requests[0].opened, expected);
    }

    void shellExecuteHookGetsTheArgumentVector()
    {
        QString program;
        QStringList args;
        SetShellExecuteHook([&](const QString& p, const QStringList& a) {
            program = p;
            args = a;
            return true;
        });
        // Spaces, a command substitution, a semicolon and quotes: each would be split, expanded or
        // stripped by a shell. The vector must arrive with the same four entries.
        const QStringList given{"C:\\Program Files\\log file.txt", "$(whoami)", "a;b", "'quoted'"};
        QVERIFY(ShellExecuteOpen("/usr/bin/viewer", given));
        QCOMPARE(program, QString("/usr/bin/viewer"));
        QCOMPARE(args, given);
    }

    void shellExecuteNeverUsesAShell()
    {
        // A shell would split the name and run the second half.
        QTemporaryDir dir;
        const QString name = dir.filePath("a b; touch injected");
        // No hook is set, so touch really runs and must take the whole text as one file name.
        QVERIFY(ShellExecuteOpen("touch", {name}));
        // Polls, because the launched program may still be running when the call returns.
        QTRY_VERIFY(QFile::exists(name));
        QVERIFY(!QFile::exists(dir.filePath("injected")));
        // A shell would have created the file in the current directory, so that is searched as
        // well as the temporary folder.
        QVERIFY(!QFile::exists("injected"));
    }

    void shellExecuteFailures()
    {
        QVERIFY(!ShellExecuteOpen({}, {}));
        // A program that cannot be started must be reported by the call itself.
        QVERIFY(!ShellExecuteOpen("/nonexistent/program", {"x"}));
    }

    // Without arguments, a plain document goes to the URL opener as a file URL and is not run as a
    // program.
    void documentOpensInItsViewer()
    {
        QTemporaryDir dir;
        const QString doc = dir.filePath("report.log");
        writeFile(doc, "text");
        QVERIFY(ShellExecuteOpen(doc));
        QCOMPARE(m_opened, QList<QUrl>{QUrl::fromLocalFile(doc)});
    }

    void folderBrowserDialog_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("folder chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void folderBrowserDialog()
    {
        QFETCH(bool, accept);
        QTemporaryDir dir;
        QDir(dir.path()).mkpath("target");
        const QString target = dir.filePath("target");

        ModalDriver driver;
        QString title;
        // Registered before BrowseForFolder(), which does not return until the dialog closes; the
        // dialog can only be driven from inside that call.
        driver.onNext([&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            QVERIFY(dialog);
            title = dialog->windowTitle();
            QCOMPARE(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
            if (accept) {
                // As a user would: go into the folder, then Choose.
                dialog->setDirectory(target);
                // accept() is protected in QFileDialog but public in QDialog, hence the cast. The
                // call is virtual, so the file dialog's own version still runs.
                static_cast<QDialog*>(dialog)->accept();
            } else {
                dialog->reject();
            }
        });
        // A recognisable start value shows that cancelling leaves the caller's string alone.
        QString chosen = "unchanged";
        const bool picked = BrowseForFolder(nullptr, "Choose the backup folder", dir.path(), &chosen);

        QCOMPARE(title, QString("Choose the backup folder"));
        QCOMPARE(picked, accept);
        QCOMPARE(chosen, accept ? QDir::cleanPath(target) : QString("unchanged"));
    }

    void folderBrowserHook()
    {
        // The hook takes the dialog's place. Joining start and title into "/srv/sub" shows that
        // both arguments reach it and that its path and result come back to the caller.
        SetFolderBrowserHook([](QWidget*, const QString& title, const QString& start, QString* chosen) {
            *chosen = start + "/" + title;
            return true;
        });
        QString chosen;
        QVERIFY(BrowseForFolder(nullptr, "sub", "/srv", &chosen));
        QCOMPARE(chosen, QString("/srv/sub"));
    }

private:
    // Filled by the hook that init() installs, in the order of the calls, and emptied before each
    // test.
    QList<QUrl> m_opened;
};

// Unlike the security tests, this one needs a full application object, because the folder browser
// test shows a real widget.
QTEST_MAIN(TestShell)
#include "tst_shell.moc"
