// The verification settings sheets against lab hosts: EXCH01 connected,
// VERIFY01 the verification computer, VERIFY02 another one, OLDV01 a server
// build without throttling, ADMINPC this computer.

#include "app/mainframe.h"
#include "backup/kovarinview.h"
#include "connection/clientsettings.h"
#include "connection/verificationservices.h"
#include "connectionedit.h"
#include "simconnection.h"
#include "modaldriver.h"
#include "msgresponder.h"
#include "platform/registry/registry.h"
#include "platform/win/messagebox.h"
#include "ui/eseutilpathdlg.h"
#include "ui/verifysheet.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

namespace {

const QString kExch = QStringLiteral("EXCH01");
const QString kVerify = QStringLiteral("VERIFY01");
const QString kVerify2 = QStringLiteral("VERIFY02");
// buildLab gives kPath1 to VERIFY01 and kPath2 to VERIFY02, so the path a page shows tells which
// host it was read from.
const QString kPath1 = QStringLiteral("D:\\Exchsrvr\\bin\\eseutil.exe");
const QString kPath2 = QStringLiteral("C:\\Tools\\eseutil.exe");

// Reads through GetSetClientString with mode 0; the "cannot be saved" row writes the same value
// with mode 1. Rows that expect QString() mean that no choice was stored on this computer.
QString clientComputer()
{
    QString v;
    GetSetClientString(v, 0, QString::fromLatin1(kEsefileComputerValue));
    return v;
}

QString changeQuestion(const QString& to)
{
    return QStringLiteral("The verification server is about to be changed to %1. Previously existing scheduled jobs "
                          "may need to be deleted using Scheduled Tasks in the Windows Control Panel and then "
                          "recreated using Kovarin in order to reflect the new verification server.\n\nDo you want to "
                          "continue?")
        .arg(to);
}

// The two-argument arg() fills both markers in one pass, so a percent sign in the path could not
// be taken for the marker of the computer name.
QString eseutilDone(const QString& path, const QString& computer)
{
    return QStringLiteral("Setup of eseutil.exe path %1 on %2 successfully completed.").arg(path, computer);
}

// A change the test makes to an open sheet before OK, with the boxes it
// brings.
using SheetAction = std::function<void(CVerificationSheet&, MsgResponder&, Lab&)>;

// QLineEdit::setText does not count as editing by the user and emits no textEdited, so the page's
// change handler is called directly after it. Code that needs a typed name should go through here
// and not set the text alone.
void typeComputer(CVerificationSheet& s, const QString& name)
{
    s.m_server.m_pComputer->setText(name);
    s.m_server.OnComputerChanged();
}

// A failed QVERIFY returns from the function it stands in, here only from this helper. The calling
// test goes on, already marked as failed.
void showPage(CVerificationSheet& s, int index) { QVERIFY(s.SetActivePage(index)); }

} // namespace

// QTest::addColumn and QFETCH keep column values in a QVariant, so the function type has to be
// known to the meta-type system. The macro must stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(SheetAction)

class TestVerifySheet : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this before every test function and again before every data row, so no row sees
    // the lab or the connection of the row before.
    void init();
    void cleanup();
    void compositions_data();
    void compositions();
    void commandRefusedWhileAnOperationRuns();
    void chosenComputerReachesTheBackupView_data();
    void chosenComputerReachesTheBackupView();
    void okStoresEveryPage_data();
    void okStoresEveryPage();
    void questionComparesWithTheComputerShown();
    void throttlingPage_data();
    void throttlingPage();
    void throttlingIsZeroedForAnOldBuild();
    void pagesNeedAComputer();
    void overrideAsksFirst_data();
    void overrideAsksFirst();
    void browseOnlyForThisComputer_data();
    void browseOnlyForThisComputer();
    void esefilePageStoresFromAnyPage();
    void eseutilPathDialogStoresTheTypedPath();

private:
    // The optional shape changes the standard hosts, or adds to them, before the lab is built.
    void buildLab(const std::function<void(LabBuilder&)>& shape = {});
    QByteArray labFile() const
    {
        QFile f(m_sim->lab().fileName());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Reads the lab host itself and not the connection's copy, so it shows what really reached the
    // server. The host must exist in the lab, as the result of host() is dereferenced unchecked.
    LabVerificationSettings settingsOf(const QString& host) const { return m_sim->lab().host(host)->verification; }

    std::unique_ptr<SimConnection> m_sim;
};

void TestVerifySheet::init()
{
    m_sim = std::make_unique<SimConnection>();
    // Makes ADMINPC "this computer". The sheet that comes after connecting proposes that name, and
    // the Browse button depends on it.
    qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
    InstallVerificationDialogs();
}

void TestVerifySheet::cleanup()
{
    // Takes back what init installed before the simulated connection is destroyed, so the next row
    // starts with neither.
    SetVerificationDialogs({});
    m_sim.reset();
}

// Declares the hosts, lets the caller reshape them, builds the lab, attaches to EXCH01 and then
// sets the connection's own verification settings. The order matters: shape works on the builder
// and so has to run before build(), and the connection can be edited only once it is attached.
void TestVerifySheet::buildLab(const std::function<void(LabBuilder&)>& shape)
{
    m_sim->host(kExch).drives(QStringLiteral("CD"));
    // VERIFY01 is the host whose values most rows compare afterwards. It starts with a drive
    // letter in use and throttling on with a count of 300, so a test has to choose the directory
    // option before it enters a directory.
    m_sim->host(kVerify).drives(QStringLiteral("CD")).with([](LabHost& h) {
        h.verification.eseutilPath = kPath1;
        h.verification.mountDir = QStringLiteral("D:\\KvrMount");
        h.verification.useDriveLetter = 1;
        h.verification.throttle = 1;
        h.verification.throttleCount = 300;
    });
    m_sim->host(kVerify2).drives(QStringLiteral("CD")).with([](LabHost& h) {
        h.verification.eseutilPath = kPath2;
    });
    // Build 600 stands for a server without throttling; the throttling page is expected to refuse
    // it.
    m_sim->host(QStringLiteral("OLDV01")).with([](LabHost& h) { h.verification.build = 600; });
    m_sim->host(QStringLiteral("ADMINPC")).drives(QStringLiteral("CD"));
    // Calling an empty std::function throws, and the default argument is an empty one.
    if (shape)
        shape(m_sim->builder());
    QVERIFY2(m_sim->build(), qPrintable(m_sim->error()));
    QVERIFY(m_sim->attach(kExch));
    // These are the connection's settings, separate from the lab host's. Tests that need another
    // computer or build change them again after buildLab, before they construct the sheet.
    EditVerification(*m_sim->connection(), [](CVerificationSettings& v) {
        v.m_strVerificationServer = kVerify;
        v.m_nServerBuild = 700;
    });
}

void TestVerifySheet::compositions_data()
{
    QTest::addColumn<bool>("afterConnecting");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("pages");
    // After connecting, the rows expect ADMINPC here although the connection names VERIFY01; the
    // command shows the stored computer.
    QTest::addColumn<QString>("computer"); // on the first page

    // Captions are compared exactly, so the leading space in the last one is part of the expected
    // text.
    const QStringList four{QStringLiteral("Verification Server"), QStringLiteral("Access LUN in Snapshot"),
                           QStringLiteral("Override Verification"), QStringLiteral(" Eseutil Throttling")};
    const QString settings = QStringLiteral("Database Verification Settings");
    QTest::newRow("command") << false << false << settings << four << kVerify;
    QTest::newRow("after connecting") << true << false << settings << four << QStringLiteral("ADMINPC");
    QTest::newRow("command, Exchange 5.5")
        << false << true << settings
        << QStringList{QStringLiteral("Verification Server Path"), QStringLiteral("Override Verification")} << kVerify;
    // The smallest sheet: one page only, without the override page, and a title that ends in
    // "Setting" instead of "Settings".
    QTest::newRow("after connecting, Exchange 5.5") << true << true << QStringLiteral("Database Verification Setting")
                                                    << QStringList{QStringLiteral("Verification Server Path")}
                                                    << QStringLiteral("ADMINPC");
}

void TestVerifySheet::compositions()
{
    QFETCH(bool, afterConnecting);
    QFETCH(bool, exchange55);
    QFETCH(QString, title);
    QFETCH(QStringList, pages);
    QFETCH(QString, computer);

    // After connecting the sheet comes only when nothing usable is set up.
    buildLab([&](LabBuilder& b) {
        // buildLab has already declared EXCH01, so this changes that host. The error result is set
        // for all four rows; the command rows open the sheet without depending on it.
        b.host(kExch).with([](LabHost& h) { h.verification.result = KVR_E_MOUNT_POINT_SETTINGS; });
    });
    // The Exchange version is changed in the connection's state only, before the sheet is opened,
    // because the sheet picks its pages from it.
    EditState(*m_sim->connection(), [&](CConnectionState& st) { st.m_bExchange55 = exchange55; });

    QString shownTitle, shownComputer;
    QStringList shownPages;
    ModalDriver driver;
    // The handler has to be registered before the call that opens the sheet, since that call
    // returns only after the sheet is closed. It copies what it sees into locals, so the
    // comparisons can wait until the sheet is gone.
    driver.onNext([&](QWidget* w) {
        auto* sheet = qobject_cast<CPropertySheet*>(w);
        QVERIFY(sheet);
        shownTitle = sheet->windowTitle();
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            shownPages << sheet->GetPage(i)->caption();
        // Both kinds of first page name their computer field edit1116, so one lookup serves all
        // rows.
        shownComputer = sheet->GetPage(0)->findChild<QLineEdit*>(QStringLiteral("edit1116"))->text();
        sheet->PressButton(PSBTN_CANCEL);
    });
    MsgResponder boxes;
    boxes.answerAll(IDOK);
    if (afterConnecting)
        m_sim->connection()->CheckVerificationSetup();
    else
        OnVerificationSettings(*m_sim->connection(), nullptr);
    // Checked before the comparisons: if no sheet had come up, the locals would be empty and the
    // mismatches would hide the real cause.
    QVERIFY(driver.finished());
    QCOMPARE(shownTitle, title);
    QCOMPARE(shownPages, pages);
    QCOMPARE(shownComputer, computer);
}

void TestVerifySheet::commandRefusedWhileAnOperationRuns()
{
    buildLab();
    m_sim->connection()->SetOperationRunning(true);
    // The spy shows that the refused command also announces no new verification server.
    QSignalSpy chosen(m_sim->connection(), &CServerConnection::verificationServerChosen);
    MsgResponder boxes;
    boxes.expect(QStringLiteral("Please complete the pending operation before starting this operation."));
    OnVerificationSettings(*m_sim->connection(), nullptr); // a sheet opened here would hold the test
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(chosen.size(), 0);
    // Clears the flag again before cleanup destroys the connection.
    m_sim->connection()->SetOperationRunning(false);
}

void TestVerifySheet::chosenComputerReachesTheBackupView_data()
{
    // The buttons are pressed in list order on the same sheet.
    QTest::addColumn<QList<int>>("buttons");
    QTest::newRow("OK") << QList<int>{PSBTN_OK};
    // Cancel takes nothing back that Apply stored: the view follows the store.
    QTest::newRow("Apply, then Cancel") << QList<int>{PSBTN_APPLYNOW, PSBTN_CANCEL};
}

// Runs the command through the main frame and checks the three places that must agree afterwards:
// the backup view, the frame's connection and the value stored on this computer.
void TestVerifySheet::chosenComputerReachesTheBackupView()
{
    QFETCH(QList<int>, buttons);
    buildLab();
    CMainFrame frame;
    // The frame has its own connection, so the attach and the settings that buildLab made on
    // m_sim's connection are repeated here.
    QVERIFY(AttachTo(frame.Connection(), kExch));
    EditVerification(frame.Connection(), [](CVerificationSettings& v) {
        v.m_strVerificationServer = kVerify;
        v.m_nServerBuild = 700;
    });
    MsgResponder boxes;
    boxes.answerAll(IDYES); // the tree's load and the sheet's question and texts
    // The backup tab is opened while VERIFY01 is still stored, so the later check shows that the
    // view was updated and did not merely load the new name.
    frame.ActivateTab(Tab::Backup);
    ModalDriver driver;
    driver.onNext([&](QWidget* w) {
        auto* sheet = qobject_cast<CVerificationSheet*>(w);
        QVERIFY(sheet);
        typeComputer(*sheet, kVerify2);
        for (int button : buttons)
            sheet->PressButton(button);
    });
    // Returns only after the sheet is closed, which is why the handler above was registered first.
    QVERIFY(frame.Router()->route(Cmd::VerifySettings));
    QVERIFY(driver.finished());
    QCOMPARE(frame.BackupView()->m_strVerifyServer, kVerify2);
    QCOMPARE(frame.Connection().Verification().m_strVerificationServer, kVerify2);
    QCOMPARE(clientComputer(), kVerify2);
}

// Each row opens the sheet on VERIFY01, makes one change, presses OK and states the expected
// result. Some columns count only in one case: activePage is compared when the sheet stays open,
// path when it closes. The values given for them in other rows have no effect.
void TestVerifySheet::okStoresEveryPage_data()
{
    QTest::addColumn<SheetAction>("action");
    QTest::addColumn<bool>("closes");
    QTest::addColumn<int>("activePage");     // when it stays open
    QTest::addColumn<QString>("computer");   // the connection's verification computer afterwards
    QTest::addColumn<QString>("client");     // "EsefileComputer" afterwards
    QTest::addColumn<quint32>("labThrottle"); // VERIFY01's throttle count afterwards
    QTest::addColumn<QString>("labMountDir"); // VERIFY01's mount directory afterwards
    QTest::addColumn<QString>("path");       // the verification page's eseutil path afterwards

    // Has to match the mount directory that buildLab gives VERIFY01.
    const QString kMount = QStringLiteral("D:\\KvrMount");
    QTest::newRow("nothing changed: nothing stored")
        << SheetAction([](CVerificationSheet&, MsgResponder&, Lab&) {}) << true << 0 << kVerify << QString() << 300u << kMount
        << kPath1;
    // Two spaces, so a name made of blanks only is treated as empty.
    QTest::newRow("empty computer refused")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               typeComputer(s, QStringLiteral("  "));
               boxes.expect(QStringLiteral("Please specify verification server first."));
           })
        << false << 0 << kVerify << QString() << 300u << kMount << kPath1;
    // The question comes before the report of success. The throttle count and the mount directory
    // belong to VERIFY01 and must stay as they were, while the path becomes the one read from
    // VERIFY02.
    QTest::newRow("another computer, its settings as they are")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               typeComputer(s, kVerify2);
               boxes.expect(changeQuestion(kVerify2), IDYES);
               boxes.expect(eseutilDone(kPath2, kVerify2));
           })
        << true << 0 << kVerify2 << kVerify2 << 300u << kMount << kPath2;
    QTest::newRow("the choice cannot be saved here")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               QString before = QStringLiteral("EARLIER");
               // An earlier value is written first, so the row can tell a failed write, which
               // leaves EARLIER, from a value that was never there. GetSetClientString takes the
               // string by reference, hence the local variable.
               QVERIFY(GetSetClientString(before, 1, QString::fromLatin1(kEsefileComputerValue)));
               // With the hive file read-only, the sheet can still change the connection but not
               // the value on this computer. The row therefore expects VERIFY02 on the connection,
               // EARLIER in the registry and a sheet that stays open.
               QVERIFY(QFile::setPermissions(RegistryHiveFile(HKEY_LOCAL_MACHINE), QFile::ReadOwner));
               typeComputer(s, kVerify2);
               boxes.expect(changeQuestion(kVerify2), IDYES);
               boxes.expect(eseutilDone(kPath2, kVerify2));
               boxes.expectPrefix(QStringLiteral("Failed to create/open the registry key."));
               boxes.expect(QStringLiteral("Failed to save the client database verification computer to registry!"));
           })
        << false << 0 << kVerify2 << QStringLiteral("EARLIER") << 300u << kMount << QString();
    QTest::newRow("another computer, not confirmed")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               typeComputer(s, kVerify2);
               boxes.expect(changeQuestion(kVerify2), IDNO);
           })
        << false << 0 << kVerify << QString() << 300u << kMount << QString();
    // NOSUCH is no lab host. The question is still asked first, because the computer is contacted
    // only after the user agrees; the connection then keeps VERIFY01.
    QTest::newRow("another computer that cannot be reached")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               typeComputer(s, QStringLiteral("NOSUCH"));
               boxes.expect(changeQuestion(QStringLiteral("NOSUCH")), IDYES);
               boxes.expectPrefix(QStringLiteral("Failed to get the path to eseutil.exe on NOSUCH."));
           })
        << false << 0 << kVerify << QString() << 300u << kMount << QString();
    QTest::newRow("directory of two characters")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               showPage(s, VerifyPage::MountPoint);
               // VERIFY01 starts with a drive letter, so the directory option has to be selected
               // before its field applies.
               s.m_mount.m_pDirectory->click();
               s.m_mount.m_pDir->setText(QStringLiteral("D:"));
               boxes.expect(QStringLiteral("Invalid mount point directory path."));
           })
        << false << int(VerifyPage::MountPoint) << kVerify << QString() << 300u << kMount << kPath1;
    QTest::newRow("directory not a full path")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               showPage(s, VerifyPage::MountPoint);
               s.m_mount.m_pDirectory->click();
               s.m_mount.m_pDir->setText(QStringLiteral("Mount\\Here"));
               boxes.expect(QStringLiteral("Please enter a qualified path."));
           })
        << false << int(VerifyPage::MountPoint) << kVerify << QString() << 300u << kMount << kPath1;
    QTest::newRow("directory stored")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               showPage(s, VerifyPage::MountPoint);
               s.m_mount.m_pDirectory->click();
               s.m_mount.m_pDir->setText(QStringLiteral("D:\\NewMount\\"));
               showPage(s, VerifyPage::Override); // OK on another page stores it too
               boxes.expect(QStringLiteral("Successfully specified a mount point directory to be used for mounting "
                                           "snapshots on VERIFY01 during database verification."));
           })
        << true << 0 << kVerify << kVerify << 300u << QStringLiteral("D:\\NewMount") << kPath1;
    QTest::newRow("directory the server refuses")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab& lab) {
               QString error;
               // The fault is added after the sheet has opened and is tied to the storing call, so
               // the initial reading of the settings is not disturbed.
               QVERIFY(lab.updateHost(kVerify, [](LabHost& h) {
                   h.faults.insert(QStringLiteral("setverificationsettings"),
                                   LabFault{KVR_E_MOUNT_POINT_SETTINGS, 0, QStringLiteral("Not empty."), 0, 0});
               }, &error));
               showPage(s, VerifyPage::MountPoint);
               s.m_mount.m_pDirectory->click();
               s.m_mount.m_pDir->setText(QStringLiteral("D:\\Busy"));
               boxes.expectPrefix(QStringLiteral("Failed to setup mount point directory settings on VERIFY01."));
           })
        << false << int(VerifyPage::MountPoint) << kVerify << QString() << 300u << kMount << kPath1;
    // OK checks the pages before it stores any of them. The mount page is valid and comes first,
    // yet D:\Other must not reach VERIFY01, and the sheet moves from the mount page to the
    // throttling page that was refused.
    QTest::newRow("throttling count of 0 never reaches the server")
        << SheetAction([](CVerificationSheet& s, MsgResponder& boxes, Lab&) {
               showPage(s, VerifyPage::Throttling);
               s.m_throttle.m_pCount->setText(QStringLiteral("0"));
               s.m_throttle.SetModified();
               // The mount page comes before it: its change must not be stored either.
               showPage(s, VerifyPage::MountPoint);
               s.m_mount.m_pDirectory->click();
               s.m_mount.m_pDir->setText(QStringLiteral("D:\\Other"));
               boxes.expect(QStringLiteral("Please enter a positive integer."));
           })
        << false << int(VerifyPage::Throttling) << kVerify << QString() << 300u << kMount << kPath1;
    // Succeeds without any message box, so the action ignores its MsgResponder. The count on
    // VERIFY01 goes from 300 to 77.
    QTest::newRow("throttling count stored")
        << SheetAction([](CVerificationSheet& s, MsgResponder&, Lab&) {
               showPage(s, VerifyPage::Throttling);
               s.m_throttle.m_pCount->setText(QStringLiteral("77"));
               s.m_throttle.SetModified();
           })
        << true << 0 << kVerify << kVerify << 77u << kMount << kPath1;
}

void TestVerifySheet::okStoresEveryPage()
{
    QFETCH(SheetAction, action);
    QFETCH(bool, closes);
    QFETCH(int, activePage);
    QFETCH(QString, computer);
    QFETCH(QString, client);
    QFETCH(quint32, labThrottle);
    QFETCH(QString, labMountDir);
    QFETCH(QString, path);

    buildLab();
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    // open() returns at once, so the test can work on the sheet directly without a ModalDriver.
    sheet.open();
    QVERIFY(sheet.m_server.IsCreated());
    QCOMPARE(sheet.m_server.m_pPath->text(), kPath1);
    // Opening must raise no box. Checking this before the action keeps trouble at the start apart
    // from trouble caused by the row.
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

    action(sheet, boxes, m_sim->lab());
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QCOMPARE(sheet.isVisible(), !closes);
    if (!closes)
        QCOMPARE(sheet.GetActiveIndex(), activePage);
    // The next lines look at three separate stores: the connection, the value on this computer and
    // the lab host VERIFY01. They can differ, as in the row where saving here fails.
    QCOMPARE(m_sim->connection()->Verification().m_strVerificationServer, computer);
    QCOMPARE(clientComputer(), client);
    QCOMPARE(settingsOf(kVerify).throttleCount, labThrottle);
    QCOMPARE(settingsOf(kVerify).mountDir, labMountDir);
    if (closes)
        QCOMPARE(sheet.m_server.m_strEseutilPath, path);
    else
        sheet.PressButton(PSBTN_CANCEL);
}

void TestVerifySheet::questionComparesWithTheComputerShown()
{
    buildLab();
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    sheet.open();
    // Back to the computer shown at the start: no question.
    typeComputer(sheet, QStringLiteral("verify01"));
    // The typed name differs from VERIFY01 only in case, so the comparison must ignore case. Apply
    // keeps the sheet open for the changes that follow.
    sheet.PressButton(PSBTN_APPLYNOW);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // Away from the computer last stored: the question, then on the next
    // change away from that one again.
    typeComputer(sheet, kVerify2);
    boxes.expect(changeQuestion(kVerify2), IDYES).expect(eseutilDone(kPath2, kVerify2));
    sheet.PressButton(PSBTN_APPLYNOW);
    typeComputer(sheet, kVerify);
    boxes.expect(changeQuestion(kVerify), IDYES).expect(eseutilDone(kPath1, kVerify));
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(!sheet.isVisible());
    QCOMPARE(clientComputer(), kVerify);
}

void TestVerifySheet::throttlingPage_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("clickOn"); // turn throttling on after a count of 0
    QTest::addColumn<bool>("checkEnabled");
    QTest::addColumn<bool>("countEnabled");
    QTest::addColumn<QString>("count");
    QTest::addColumn<QString>("notice");

    QTest::newRow("throttling on") << kVerify << false << true << true << "300" << QString();
    // VERIFY01 starts at 300; the count is set to 0 while throttling is off, and turning it on
    // again must put 150 in the field.
    QTest::newRow("turned on with no count") << kVerify << true << true << true << "150" << QString();
    // buildLab gives OLDV01 no eseutil path, so the path in the notice is the one such a host has
    // by default.
    QTest::newRow("server build without it")
        << QStringLiteral("OLDV01") << false << false << false << "0"
        << QStringLiteral("C:\\Program Files\\Exchsrvr\\bin\\eseutil.exe on Verification server OLDV01 does not "
                          "support Eseutil Throttling.");
}

void TestVerifySheet::throttlingPage()
{
    QFETCH(QString, computer);
    QFETCH(bool, clickOn);
    QFETCH(bool, checkEnabled);
    QFETCH(bool, countEnabled);
    QFETCH(QString, count);
    QFETCH(QString, notice);

    buildLab();
    // Only the name changes; the connection's build stays 700. For OLDV01 the page must therefore
    // go by the build the host reports, 600. The edit comes before the sheet is constructed, so
    // the sheet starts with this computer.
    EditVerification(*m_sim->connection(), [&](CVerificationSettings& v) { v.m_strVerificationServer = computer; });
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    sheet.open();
    showPage(sheet, VerifyPage::Throttling);
    CEseUtilThrottlingPage& page = sheet.m_throttle;
    if (clickOn) {
        // The box starts checked because VERIFY01 has throttling on, so the first click turns it
        // off.
        page.m_pThrottle->click(); // off
        page.m_pCount->setText(QStringLiteral("0"));
        page.m_pThrottle->click(); // on again
    }
    QCOMPARE(page.m_pThrottle->isEnabled(), checkEnabled);
    QCOMPARE(page.m_pCount->isEnabled(), countEnabled);
    QCOMPARE(page.m_pCount->text(), count);
    // isVisibleTo asks whether the label would show if the page did, so the result does not depend
    // on the window really being on screen.
    QCOMPARE(page.m_pNotSupported->isVisibleTo(&page), !notice.isEmpty());
    if (!notice.isEmpty())
        QCOMPARE(page.m_pNotSupported->text(), notice);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    sheet.PressButton(PSBTN_CANCEL);
}

// The sheet is never opened: its constructor alone must clear the values, both on the page and in
// the connection. Build 651 with a count of 40 ends as throttling off and a count of 0.
void TestVerifySheet::throttlingIsZeroedForAnOldBuild()
{
    buildLab();
    EditVerification(*m_sim->connection(), [](CVerificationSettings& v) {
        v.m_nServerBuild = 651;
        v.m_bThrottleEnabled = true;
        v.m_nThrottleIoCount = 40;
    });
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    QCOMPARE(m_sim->connection()->Verification().m_bThrottleEnabled, false);
    QCOMPARE(m_sim->connection()->Verification().m_nThrottleIoCount, 0u);
    QCOMPARE(sheet.m_throttle.m_bThrottle, false);
    QCOMPARE(sheet.m_throttle.m_nIoCount, 0);
}

void TestVerifySheet::pagesNeedAComputer()
{
    buildLab();
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    sheet.open();
    typeComputer(sheet, QString());
    boxes.expect(QStringLiteral("Please specify the verification server before setting Eseutil Throttling."));
    // The two pages treat a missing computer differently. Throttling refuses to open and the sheet
    // stays on page 0; the mount page below shows its message but becomes active all the same.
    QVERIFY(!sheet.SetActivePage(VerifyPage::Throttling));
    QCOMPARE(sheet.GetActiveIndex(), 0);
    boxes.expect(QStringLiteral("Please specify verification server first."));
    QVERIFY(sheet.SetActivePage(VerifyPage::MountPoint));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    sheet.PressButton(PSBTN_CANCEL);
}

void TestVerifySheet::overrideAsksFirst_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("checked");
    QTest::newRow("yes") << int(IDYES) << true;
    QTest::newRow("no") << int(IDNO) << false;
}

void TestVerifySheet::overrideAsksFirst()
{
    QFETCH(int, answer);
    QFETCH(bool, checked);

    buildLab();
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    sheet.open();
    showPage(sheet, VerifyPage::Override);
    // The expected box is registered before the click, because the click shows the question and
    // returns only once it is answered.
    boxes.expect(QStringLiteral("WARNING: An unverified backup may contain an image of an Exchange database that is "
                                "physically corrupt.\nIf the backup contains physical database corruption, this "
                                "corruption will persist in the restored database.\n\nAre you sure that you want to "
                                "enable this option?"),
                 answer);
    sheet.m_override.m_pOverride->click();
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The second button, No, must be the default. value(0) yields 0 when no box was shown, so the
    // comparison fails instead of reading past the end of the list.
    QCOMPARE(boxes.shownFlags().value(0), MB_YESNO | MB_ICONSTOP | MB_DEFBUTTON2);
    QCOMPARE(sheet.m_override.m_pOverride->isChecked(), checked);
    // Answering No must undo the tick and also leave the page unmodified, so that OK has nothing
    // to store.
    QCOMPARE(bool(sheet.m_override.IsModified()), checked);
    if (checked) {
        // Clearing it asks nothing; setting it again asks again.
        sheet.m_override.m_pOverride->click();
        QVERIFY(!sheet.m_override.m_pOverride->isChecked());
        QCOMPARE(boxes.shown().size(), 1);
        // The second question must have the same text as the first, so the text already shown is
        // used as the expectation.
        boxes.expect(boxes.shown().first(), IDYES);
        sheet.m_override.m_pOverride->click();
    }
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The override is read from the connection only after Finish has run on the closed sheet.
    sheet.Finish();
    QCOMPARE(m_sim->connection()->Verification().m_bVerifyOverride, checked);
}

void TestVerifySheet::browseOnlyForThisComputer_data()
{
    QTest::addColumn<QString>("computer");
    QTest::addColumn<bool>("directory");
    QTest::addColumn<bool>("browse");
    // The lower-case name shows that this computer is recognised whatever the case. Browse needs
    // both this computer and the directory option; each of the other rows lacks one of them.
    QTest::newRow("this computer, directory") << QStringLiteral("adminpc") << true << true;
    QTest::newRow("this computer, drive letter") << QStringLiteral("ADMINPC") << false << false;
    QTest::newRow("another computer, directory") << kVerify << true << false;
}

void TestVerifySheet::browseOnlyForThisComputer()
{
    QFETCH(QString, computer);
    QFETCH(bool, directory);
    QFETCH(bool, browse);

    buildLab();
    MsgResponder boxes;
    CVerificationSheet sheet(*m_sim->connection(), nullptr, false, QString());
    sheet.open();
    // The page follows the computer typed in the sheet, not the one stored.
    typeComputer(sheet, computer);
    showPage(sheet, VerifyPage::MountPoint);
    (directory ? sheet.m_mount.m_pDirectory : sheet.m_mount.m_pDriveLetter)->click();
    QCOMPARE(sheet.m_mount.m_pBrowse->isEnabled(), browse);
    // The directory field depends on the option alone, so it stays usable for another computer,
    // where the path has to be typed.
    QCOMPARE(sheet.m_mount.m_pDir->isEnabled(), directory);
    // Typing another computer and changing pages asks nothing; the question about the change
    // belongs to Apply and OK.
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    sheet.PressButton(PSBTN_CANCEL);
}

void TestVerifySheet::esefilePageStoresFromAnyPage()
{
    buildLab();
    EditState(*m_sim->connection(), [](CConnectionState& st) {
        st.m_bExchange55 = true;
        st.m_strServerName = QStringLiteral("EXCH55");
    });
    MsgResponder boxes;
    // The Exchange 5.5 sheet is a type of its own, which typeComputer does not accept, so its two
    // steps are written out below.
    CVerificationSheet55 sheet(*m_sim->connection(), nullptr, false);
    sheet.open();
    const QString path = QStringLiteral("D:\\Exch\\esefile.exe");
    sheet.m_server.m_pComputer->setText(kVerify2);
    sheet.m_server.OnComputerChanged();
    sheet.m_server.m_pPath->setText(path);
    // Leaves the first page before OK, so the path can be stored only if OK also handles pages
    // that are not active.
    QVERIFY(sheet.SetActivePage(1));
    // The only box expected: although the computer changes from VERIFY01 to VERIFY02, this sheet
    // does not ask about the change.
    boxes.expect(QStringLiteral("Successfully setup esefile path %1 on VERIFY02").arg(path));
    sheet.PressButton(PSBTN_OK);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(!sheet.isVisible());
    QCOMPARE(settingsOf(kVerify2).esefilePath, path);
    QCOMPARE(clientComputer(), kVerify2);
    QCOMPARE(sheet.Finish(), kVerify2);
}

void TestVerifySheet::eseutilPathDialogStoresTheTypedPath()
{
    // shape runs after buildLab has set VERIFY02's path, so this value replaces kPath2.
    buildLab([](LabBuilder& b) { b.host(kVerify2).with([](LabHost& h) { h.verification.eseutilPath = QStringLiteral(""); }); });
    const QString typed = QStringLiteral("C:\\Exch\\eseutil.exe");
    ModalDriver driver;
    driver.onNext([&](QWidget* w) {
        auto* dlg = qobject_cast<CEseUtilPathDlg*>(w);
        QVERIFY(dlg);
        QCOMPARE(dlg->m_pComputer->text(), kVerify2);
        QVERIFY(!dlg->m_pBrowse->isEnabled()); // not this computer
        dlg->m_pPath->setText(typed);
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    MsgResponder boxes;
    // Blocks while the path dialog is open; the handler above types the path and closes it. The
    // result is checked twice, by the returned flag and by the path the lab host holds afterwards.
    const KvrEseutilStore r = SetEseutilSettings(*m_sim->connection(), kVerify2, QString(), true);
    QVERIFY(driver.finished());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    QVERIFY(r.stored);
    QCOMPARE(settingsOf(kVerify2).eseutilPath, typed);
}

// Creates the application object that the widgets need and runs the slots. The moc output is
// included below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestVerifySheet)
#include "tst_verifysheet.moc"
