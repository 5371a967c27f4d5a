// The report directory page, shown alone in its sheet as the program shows it.

#include "connectionedit.h"
#include "connection/serverconnection.h"
#include "fakeshares.h"
#include "labbuilder.h"
#include "msgresponder.h"
#include "folderserver.h"
#include "platform/shell/folderbrowser.h"
#include "platform/win/messagebox.h"
#include "connection/kovarinreportpage.h"
#include "sim/simworld.h"

#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QString kPrevious = QStringLiteral("C:\\Previous");
const QString kNode17 = QStringLiteral("EXCHCLUSTERNODE17");
// Tail of the box text for a failed server call with result E_FAIL (0x80004005). The failed read
// in initDialog and the refused set in apply both end in it, after their own first sentence.
const QString kUnspecified = QStringLiteral("\n\nError Code: 0x80004005\n\nUnspecified error\r\n");


// Text of the box that ends a successful share set-up. The path goes in as the page stores it, not
// as typed: for the typed "C:\Reports\" the rows pass "C:\Reports". Both values are filled in by
// one arg call, so a percent sign in the path is not taken for a place marker.
QString created(const QString& path, const QString& computer)
{
    return QStringLiteral("Setup report directory to %1 on Exchange server computer %2 successfully completed.")
        .arg(path, computer);
}

} // namespace

// Runs the page against a fake server and fake shares. Each data row gets its own connection,
// server and shares from init(), and cleanup() takes them down again. A row first sets the fakes,
// then opens the sheet, presses a button, and finally compares the boxes shown, the edit's text
// and what reached the server.
class TestKovarinReportPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_registry;
    // Its state also refers to the fake server, so cleanup() drops the connection before m_server.
    std::unique_ptr<CServerConnection> m_conn;
    // Kept beside the pointer in the connection state so that a test can set the fake's results
    // and read back its list of folders set.
    ComPtr<FolderServer> m_server;
    std::shared_ptr<FakeShares> m_shares;

    // The sheet as the connection builds it, with its one page.
    struct Sheet {
        // The sheet gets the address of the member page, so a Sheet has to stay where it was built
        // and must not be copied or moved.
        explicit Sheet(CServerConnection* conn) : page(conn)
        {
            // Takes away the Apply button, so the tests leave the sheet only by OK or Cancel.
            sheet.ModifyFlags(0, PSH_NOAPPLYNOW);
            sheet.AddPage(&page);
        }
        // Declared before the page: members are destroyed in reverse order, so the page goes first
        // while its sheet still exists.
        CPropertySheet sheet{QStringLiteral("Kovarin Report Directory Setting")};
        CKovarinReportPage page;
    };

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_registry.isValid());
        // Set once, before init() builds the first connection. The registry goes to a temporary
        // directory, so a run neither reads nor changes the user's own settings.
        qputenv("KOVARIN_REGISTRY_DIR", m_registry.path().toLocal8Bit());
        qputenv("KOVARIN_DOMAIN", "CORP");
        // The browse rows depend on this name: "ADMINPC" and "adminpc" there both mean the
        // computer the test runs as.
        qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
    }
    void init()
    {
        m_conn = std::make_unique<CServerConnection>();
        EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerName = QStringLiteral("EXCH01"); });
        // Differs from the server name on purpose. With no computer returned by the server the
        // page has to fall back to EXCH01, and a page that took this name instead would fail the
        // comparisons.
        EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerComputer = kNode17; });
        m_server = ComPtr<FolderServer>::attach(new FolderServer);
        m_server->path = kPrevious;
        EditState(*m_conn, [&](CConnectionState& st) { st.m_pServer = ComPtr<IKvrServer>::share(m_server.get()); });
        m_shares = FakeShares::install({QStringLiteral("EXCH01"), kNode17, QStringLiteral("FILER01")});
        // Error information outlives the call that set it, so a description left by an earlier row
        // could otherwise turn up in place of "Unspecified error".
        ClearErrorInfo();
    }
    void cleanup()
    {
        // The hook set in browse() refers to local variables of that function, so it must not
        // outlive the row.
        SetFolderBrowserHook({});
        FakeShares::uninstall();
        m_shares.reset();
        m_conn.reset();
        m_server.reset();
    }

    void initDialog_data();
    void initDialog();
    void apply_data();
    void apply();
    void browse_data();
    void browse();
    void namesAreShownAsText();
};

void TestKovarinReportPage::initDialog_data()
{
    // Unsigned because 0x80004005 does not fit a signed 32-bit literal; the test casts it to
    // HRESULT.
    QTest::addColumn<quint32>("getResult");
    QTest::addColumn<QString>("computer"); // returned, or preset in set-up mode
    QTest::addColumn<bool>("setupMode");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("instruction");
    QTest::addColumn<QString>("shown");

    const QString plain = QStringLiteral("Enter the report directory path for Exchange server EXCH01.");
    const QString onFiler = QStringLiteral("Enter the report directory path for Exchange server EXCH01 on computer "
                                           "FILER01.");
    // Shown whenever the server gives no folder, whether the failed read is reported or, in set-up
    // mode, passed over silently.
    const QString fallback = QStringLiteral("C:\\Program Files\\Kovarin For Exchange\\Report");
    QTest::newRow("folder on the server") << 0u << "" << false << "" << plain << kPrevious;
    QTest::newRow("folder on another computer") << 0u << "FILER01" << false << "" << onFiler << kPrevious;
    // The failed read costs one box only: the page is still created and offers the fallback path.
    QTest::newRow("read fails") << 0x80004005u << "" << false
                                << "Failed to get report folder path of Exchange server EXCH01." + kUnspecified << plain
                                << fallback;
    // Right after connecting the server has no folder yet: no error, and the
    // computer it named comes from the caller.
    QTest::newRow("set-up mode, no folder yet") << 0x80004005u << "FILER01" << true << "" << onFiler << fallback;
}

void TestKovarinReportPage::initDialog()
{
    QFETCH(quint32, getResult);
    QFETCH(QString, computer);
    QFETCH(bool, setupMode);
    QFETCH(QString, box);
    QFETCH(QString, instruction);
    QFETCH(QString, shown);
    // The fake has to be ready before the sheet opens, because the page reads the folder while it
    // is being created.
    m_server->getResult = HRESULT(getResult);
    Sheet s(m_conn.get());
    s.page.m_bSetupMode = setupMode;
    // In set-up mode the fake's own computer stays empty, so FILER01 in the instruction can only
    // have come from the page's preset member.
    if (setupMode)
        s.page.m_strReportComputer = computer;
    else
        m_server->computer = computer;
    // Has to exist before open(), since the box for a failed read comes up during that call.
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box);

    s.sheet.open();
    QVERIFY(s.page.IsCreated());
    QCOMPARE(s.page.m_pInstruction->text(), instruction);
    QCOMPARE(s.page.m_pEdit->text(), shown);
    QCOMPARE(s.page.ReportComputer(), computer.isEmpty() ? QStringLiteral("EXCH01") : computer);
    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    s.sheet.PressButton(PSBTN_CANCEL);
}

void TestKovarinReportPage::apply_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("computer");  // returned with the folder
    QTest::addColumn<QString>("sharePath"); // the report share's path now; empty: none
    // Each entry is "noserver", "set", or "get", a share name and an error code, parted by single
    // blanks.
    QTest::addColumn<QStringList>("failures");
    // Given to every box of the row, so a row with two boxes answers both alike.
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<bool>("closes");
    // Every folder the server was asked to set, in order. Two entries mean that the new folder was
    // set and then replaced by the old one.
    QTest::addColumn<QStringList>("serverSet");
    QTest::addColumn<QString>("shown"); // the edit afterwards

    const QString reports = QStringLiteral("C:\\Reports");
    const QString invalid = QStringLiteral("Please enter a valid path.");
    const QStringList none;
    // A refused path gives one box, leaves the sheet open and the typed text in place, and sends
    // nothing to the server.
    const auto refused = [&](const char* row, const QString& typed, const QString& computer, const QString& box) {
        QTest::newRow(row) << typed << computer << "" << none << IDOK << QStringList{box} << false << none << typed;
    };
    refused("empty", "", "", invalid);
    refused("leading blank", " C:\\Reports", "", invalid);
    refused("relative", "Reports", "", invalid);
    refused("drive-relative", "C:Reports", "", invalid);
    refused("UNC", "\\\\EXCH01\\Reports", "", invalid);
    refused("parent component", "C:\\Reports\\..\\Windows", "", invalid);
    // Shared with full control, a drive root would give away the whole drive.
    const QString root = QStringLiteral("The report directory cannot be the root of a drive (D:\\): its share gives "
                                        "full control of everything below it.\n\nPlease enter a folder on that drive.");
    refused("drive root", "D:\\", "", root);
    refused("drive root, doubled backslash", "D:\\\\", "", root);
    // Without a backslash this is no full path, so it gets the general message and not the one
    // about drive roots.
    refused("bare drive", "D:", "", invalid);
    // 260 - (6 + 43) for EXCH01.
    refused("212 characters on EXCH01", "C:\\" + QString(209, QLatin1Char('r')), "",
            "The path length is too long. Please enter a valid path with length less than 211.");
    // The limit follows the length of the computer's name: 260 - (17 + 43) = 200. The path has 3 +
    // 198 = 201 characters, one too many.
    refused("201 characters on a 17-character computer", "C:\\" + QString(198, QLatin1Char('r')), kNode17,
            "The path length is too long. Please enter a valid path with length less than 200.");
    QTest::newRow("no server") << reports << "" << "" << QStringList{"noserver"} << IDOK
                               << QStringList{"Invalid Kovarin Server Pointer."} << false << none << reports;

    // 3 + 197 = 200 characters, exactly the limit for the 17-character name, and accepted.
    // Together with the 201-character row it pins the boundary.
    const QString long200 = "C:\\" + QString(197, QLatin1Char('r'));
    QTest::newRow("200 characters on a 17-character computer")
        << long200 << kNode17 << "" << none << IDOK << QStringList{created(long200, kNode17)} << true
        << QStringList{long200} << long200;
    // The trailing backslash is dropped before the path is used: the server, the box and the edit
    // all get "C:\Reports".
    QTest::newRow("share created") << "C:\\Reports\\" << "" << "" << none << IDOK
                                   << QStringList{created(reports, "EXCH01")} << true << QStringList{reports}
                                   << reports;
    // Two boxes in this order: the question whether to set up the share on the other computer,
    // then the report of success. IDYES answers both.
    QTest::newRow("share on another computer")
        << reports << "FILER01" << "" << none << IDYES
        << QStringList{"The Kovarin server of Exchange server EXCH01 keeps its reports on computer FILER01.\n\nDo you "
                       "want to set up the report folder share on computer FILER01?",
                       created(reports, "FILER01")}
        << true << QStringList{reports} << reports;
    // "c:\reports\" and "C:\Reports" count as the same folder, as case and a trailing backslash do
    // not matter. The share is left alone without a box, but the server is still told the folder.
    QTest::newRow("share already there") << reports << "" << "c:\\reports\\" << none << IDOK << none << true
                                         << QStringList{reports} << reports;
    // The server gets the new folder before the share is looked at, so answering No needs a second
    // call that sets D:\Old. The sheet still closes as accepted, and the edit keeps the typed
    // path.
    QTest::newRow("user keeps the old folder")
        << reports << "" << "D:\\Old" << none << IDNO
        << QStringList{"The Kovarin report folder for Exchange server on computer EXCH01 is changed.\nBut the current "
                       "path for Kovarin report folder share KVRReportFolder has been set to\nD:\\Old.\n\nDo you want "
                       "to change to the new report folder\nC:\\Reports?\n\nClick Yes to use the new report folder "
                       "location.\nClick No to use the previous report folder location. \n\nIf you change the report "
                       "directory, the share on the old report folder location will be removed\nand a new share "
                       "created for the new location.\nAdditionally, you will not be able to access previously "
                       "existing reports using Kovarin. \nHowever, they can still be accessed in D:\\Old ."}
        << true << QStringList{reports, "D:\\Old"} << reports;
    // By the time the share query fails with 5, the server already has the new folder. It is given
    // C:\Previous again, so that server and share do not part ways, and the sheet stays open.
    QTest::newRow("share fails: server set back")
        << reports << "" << "" << QStringList{"get KVRReportFolder 5"} << IDOK
        << QStringList{"Error on NetShareGetInfo.\nError code: 5.\n\nAccess Denied\n\nCannot setup the report share."}
        << false << QStringList{reports, kPrevious} << reports;
    // The fake notes the folder even when it refuses it, hence one entry. Nothing was changed, so
    // no second call sets the old folder back.
    QTest::newRow("server refuses") << reports << "" << "" << QStringList{"set"} << IDOK
                                    << QStringList{"Failed to set Kovarin report folder path on Exchange server "
                                                   "computer EXCH01."
                                                   + kUnspecified}
                                    << false << QStringList{reports} << reports;
}

void TestKovarinReportPage::apply()
{
    QFETCH(QString, typed);
    QFETCH(QString, computer);
    QFETCH(QString, sharePath);
    QFETCH(QStringList, failures);
    QFETCH(int, answer);
    QFETCH(QStringList, boxes);
    QFETCH(bool, closes);
    QFETCH(QStringList, serverSet);
    QFETCH(QString, shown);
    m_server->computer = computer;
    // The share is put on the host where the page will look for it: the computer returned with the
    // folder, or else the server itself.
    const QString host = computer.isEmpty() ? QStringLiteral("EXCH01") : computer;
    if (!sharePath.isEmpty())
        m_shares->put(host, FakeShares::share(QStringLiteral("KVRReportFolder"), sharePath,
                                              QStringLiteral("*Created by Kovarin for Exchange*")));
    Sheet s(m_conn.get());
    s.sheet.open();
    // Set only after the sheet is open, so that the page reads its folder undisturbed and the
    // failure first meets the OK button. "get KVRReportFolder 5" makes the query for that share
    // fail with code 5.
    for (const QString& f : failures) {
        if (f == QLatin1String("set"))
            m_server->setResult = E_FAIL;
        else if (f == QLatin1String("noserver"))
            EditState(*m_conn, [](CConnectionState& st) { st.m_pServer.reset(); });
        else
            m_shares->fail(FakeShares::Get, f.section(' ', 1, 1), f.section(' ', 2, 2).toUInt());
    }
    MsgResponder responder;
    for (const QString& b : boxes)
        responder.expect(b, answer);

    QTest::keyClicks(s.page.m_pEdit, QStringLiteral("x")); // an edit marks the page modified
    QVERIFY(s.page.IsModified());
    // QLineEdit sends textEdited for keys but not for setText, so the key press above stands for
    // the user's edit and this call only puts the row's path in its place.
    s.page.m_pEdit->setText(typed);
    s.sheet.PressButton(PSBTN_OK);

    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    QCOMPARE(s.sheet.isVisible(), !closes);
    // Checked apart from visibility, because a sheet closed by Cancel would be hidden too.
    QCOMPARE(s.sheet.result() == QDialog::Accepted, closes);
    QCOMPARE(m_server->set, serverSet);
    QCOMPARE(s.page.m_pEdit->text(), shown);
    // Refused paths never reach the host either.
    if (serverSet.isEmpty())
        QVERIFY(m_shares->calls.isEmpty());
    if (s.sheet.isVisible())
        s.sheet.PressButton(PSBTN_CANCEL);
}

void TestKovarinReportPage::browse_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("computer"); // returned with the folder
    QTest::addColumn<QString>("labHost");  // a host of the lab whose drives the browser shows; "" none
    QTest::addColumn<QStringList>("folders"); // made on that host
    // Empty means that the browser must not open at all.
    QTest::addColumn<QString>("start");    // where the browser opens, as the host's path
    QTest::addColumn<QString>("pick");     // the host's folder picked, or "outside"
    QTest::addColumn<QString>("box");      // empty: no box
    QTest::addColumn<QString>("shown");    // the edit afterwards

    const QString notAvailable = QStringLiteral("Report folder browse is not available.\n\nPlease enter the report "
                                                "folder path on computer %1 of Exchange server %2.");
    const QStringList none;
    const QStringList folders{"C:\\Previous", "D:\\Picked"};
    // FILER01 has drives in the lab, yet browsing is refused: having drives is not enough, the
    // host must also be this computer.
    QTest::newRow("folder on another computer") << "EXCH01" << "FILER01" << "FILER01" << folders << "" << ""
                                                << notAvailable.arg("FILER01", "EXCH01") << kPrevious;
    // With no computer returned the server's name stands for both, so the message names EXCH01
    // twice.
    QTest::newRow("folder on the remote server") << "EXCH01" << "" << "EXCH01" << folders << "" << ""
                                                 << notAvailable.arg("EXCH01", "EXCH01") << kPrevious;
    // This computer's own file system holds no folder of an Exchange host.
    QTest::newRow("this computer's name, no drives to reach") << "EXCH01" << "adminpc" << "" << none << "" << ""
                                                             << notAvailable.arg("adminpc", "EXCH01") << kPrevious;
    QTest::newRow("folder on this computer") << "EXCH01" << "adminpc" << "ADMINPC" << folders << kPrevious
                                             << "D:\\Picked" << "" << "D:\\Picked";
    QTest::newRow("server is this computer") << "ADMINPC" << "" << "ADMINPC" << folders << kPrevious
                                             << "D:\\Picked" << "" << "D:\\Picked";
    // Only D:\Picked is made, so C:\Previous does not exist and the browser starts one level up,
    // at C:\.
    QTest::newRow("opens at the nearest folder that exists") << "ADMINPC" << "" << "ADMINPC" << QStringList{"D:\\Picked"}
                                                             << "C:\\" << "D:\\Picked" << "" << "D:\\Picked";
    // The %1 stays in the text here, because the temporary folder's path is known only once the
    // test runs.
    QTest::newRow("a folder outside the host's drives")
        << "ADMINPC" << "" << "ADMINPC" << folders << kPrevious << "outside"
        << "The folder %1 is not on a drive of computer ADMINPC.\n\nPlease select a folder on one of its drives."
        << kPrevious;
}

void TestKovarinReportPage::browse()
{
    QFETCH(QString, server);
    QFETCH(QString, computer);
    QFETCH(QString, labHost);
    QFETCH(QStringList, folders);
    QFETCH(QString, start);
    QFETCH(QString, pick);
    QFETCH(QString, box);
    QFETCH(QString, shown);
    // Replaces the EXCH01 set by init(), and must come before the page is built and opened.
    EditState(*m_conn, [&](CConnectionState& st) { st.m_strServerName = server; });
    m_server->computer = computer;
    LabBuilder lab;
    if (!labHost.isEmpty()) {
        HostBuilder& host = lab.host(labHost).drives("CD");
        for (const QString& f : folders)
            host.folder(f);
        QVERIFY2(lab.buildAndRegister(), qPrintable(lab.error()));
    }
    // Turns a path on the lab host into the real folder that stands for it. The canonical form
    // makes two spellings of one folder compare equal, for example through a symbolic link; it is
    // empty for a folder that does not exist.
    const auto localOf = [&](const QString& hostPath) {
        return QFileInfo(NetShareProvider()->localPathFor(labHost, hostPath)).canonicalFilePath();
    };
    QTemporaryDir outside;
    QStringList asked;
    // Stands in for the user in the folder dialog: notes how it was opened, hands back the row's
    // pick and returns true for a choice made.
    SetFolderBrowserHook([&](QWidget*, const QString& title, const QString& from, QString* chosen) {
        // Two entries for each opening, so a browser opened twice would also fail the comparison
        // below.
        asked << title << QFileInfo(from).canonicalFilePath();
        *chosen = pick == QLatin1String("outside") ? outside.path() : localOf(pick);
        return true;
    });
    // Tested first because arg() on a text without a place marker prints a warning.
    if (box.contains(QLatin1String("%1")))
        box = box.arg(outside.path());
    Sheet s(m_conn.get());
    s.sheet.open();
    MsgResponder responder;
    if (!box.isEmpty())
        responder.expect(box);

    s.page.m_pBrowse->click();

    QVERIFY2(responder.problems().isEmpty(), qPrintable(responder.problems()));
    if (start.isEmpty())
        QVERIFY(asked.isEmpty());
    else
        QCOMPARE(asked, QStringList({"Please select a report folder...", localOf(start)}));
    QCOMPARE(s.page.m_pEdit->text(), shown);
    // Only a folder really taken over marks the page modified; a refused browse or a pick outside
    // the drives leaves it unmodified.
    QCOMPARE(bool(s.page.IsModified()), shown != kPrevious);
    s.sheet.PressButton(PSBTN_CANCEL);
    if (!labHost.isEmpty())
        UnregisterSimWorld();
}

// The computer name comes from the server and here holds markup. The label must show it letter by
// letter and not load the picture it names.
void TestKovarinReportPage::namesAreShownAsText()
{
    // A picture of 300 x 300 that rich text would load and show.
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("big.png"));
    QImage image(300, 300, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(picture));
    const QString name = QStringLiteral("<b>FILER</b><img src=\"%1\">").arg(picture);
    m_server->computer = name;
    Sheet s(m_conn.get());
    s.sheet.open();
    // text() returns the same string whether the label draws it as plain or as rich text, so this
    // alone proves nothing about the drawing; the height below does.
    QCOMPARE(s.page.m_pInstruction->text(),
             QStringLiteral("Enter the report directory path for Exchange server EXCH01 on computer %1.").arg(name));
    // As text the line wraps to a few lines of the label's font.
    const int height = s.page.m_pInstruction->heightForWidth(400);
    // With the picture drawn, the label would need at least its 300 pixels of height.
    QVERIFY2(height < 300, qPrintable(QString::number(height)));
    s.sheet.PressButton(PSBTN_CANCEL);
}

// Builds a QApplication, which the widgets need. The moc file is included below because the
// Q_OBJECT class is declared in a .cpp and not in a header.
QTEST_MAIN(TestKovarinReportPage)
#include "tst_kovarinreportpage.moc"
