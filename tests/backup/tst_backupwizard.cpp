// The backup wizard: the roads through its pages, what a page reads of the
// pages the user backed out of, the pages' refusals, the request and the
// job line it builds compared with the Backup tab's for the same choices,
// and the wizard from the welcome view running a backup and scheduling it.

#include "accountlab.h"
#include "app/welcomeview.h"
#include "backup/backupwizard.h"
#include "backup/kovarinview.h"
#include "backup/schedpage.h"
#include "backup/scheduledtask.h"
#include "connection/clientsettings.h"
#include "connectionedit.h"
#include "exchangefixture.h"
#include "frametabtest.h"
#include "modaldriver.h"
#include "platform/scheduler/taskscheduler.h"
#include "platform/win/messagebox.h"
#include "ui/infodlg.h"
#include "ui/verifysheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

namespace T = BackWzTemplate;
namespace Id = KovarinViewId;

// What the user picks on the way; each page takes its part when shown.
struct Walk {
    bool verifyOnly = false;
    QString verifyCount = QStringLiteral("3");
    int mgmt = 0;
    int naming = 1;
    bool deleting = true;
    int deleteBy = 0;
    QString days = QStringLiteral("7");
    QString count = QStringLiteral("8");
    bool allowPointInTime = false;
    bool skipTruncated = false;
    bool verifyAfter = true;
    bool updateFarlink = true;
    bool later = false;
};

void pick(QWidget* page, int radioId)
{
    auto* radio = page->findChild<QRadioButton*>(QStringLiteral("radio%1").arg(radioId));
    QVERIFY2(radio, qPrintable(QStringLiteral("radio%1").arg(radioId)));
    QVERIFY2(radio->isEnabled(), qPrintable(QStringLiteral("radio%1").arg(radioId)));
    radio->setChecked(true);
}

void setCombo(QWidget* page, int id, const QString& text)
{
    auto* combo = page->findChild<QComboBox*>(QStringLiteral("combo%1").arg(id));
    QVERIFY(combo);
    combo->setEditText(text);
}

UINT activeTemplate(const CBackupWizard& w)
{
    const CNewWizPage* page = w.m_wizard.GetActivePage();
    return page ? page->m_nTemplateID : 0;
}

// The page's part of the walk.
void fillPage(CNewWizPage* page, const Walk& walk)
{
    switch (page->m_nTemplateID) {
    case T::Mode:
        pick(page, walk.verifyOnly ? 1191 : 1190);
        if (walk.verifyOnly)
            setCombo(page, 1192, walk.verifyCount);
        break;
    case T::MgmtGroup: pick(page, 1183 + walk.mgmt); break;
    case T::Naming: pick(page, walk.naming ? 1188 : 1187); break;
    case T::Delete:
        pick(page, walk.deleting ? 1105 : 1106);
        if (walk.deleting) {
            pick(page, walk.deleteBy ? 1123 : 1122);
            setCombo(page, walk.deleteBy ? 1112 : 1111, walk.deleteBy ? walk.count : walk.days);
        }
        break;
    case T::Retain: pick(page, walk.allowPointInTime ? 1226 : 1225); break;
    case T::Truncated: pick(page, walk.skipTruncated ? 1226 : 1225); break;
    case T::VerifyAfter:
        if (!walk.skipTruncated)
            pick(page, walk.verifyAfter ? 1124 : 1125);
        break;
    case T::Farlink: pick(page, walk.updateFarlink ? 1105 : 1106); break;
    case T::When: pick(page, walk.later ? 1033 : 1032); break;
    default: break;
    }
}

// Presses Next from the active page until the completing page, filling
// each page on the way; the templates shown from the start.
QList<UINT> walkToEnd(CBackupWizard& w, const Walk& walk)
{
    QList<UINT> shown{activeTemplate(w)};
    for (int guard = 0; guard < 20 && activeTemplate(w) != T::Completing; ++guard) {
        fillPage(w.m_wizard.GetActivePage(), walk);
        if (QTest::currentTestFailed())
            return shown;
        const UINT before = activeTemplate(w);
        w.m_wizard.PressNextButton();
        if (activeTemplate(w) == before)
            return shown; // refused
        shown << activeTemplate(w);
    }
    return shown;
}

QList<UINT> routeTemplates(const CBackupWizard& w)
{
    QList<UINT> ids;
    for (const CNewWizPage* page : w.m_wizard.Route())
        ids << page->m_nTemplateID;
    return ids;
}

QTreeWidgetItem* groupItem(CStateTreeCtrl* tree, const QString& name)
{
    for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextItemInOrder(item))
        if (KvrItemData::IsGroupRow(tree->GetItemData(item)) && tree->GetItemText(item).startsWith(name + " ("))
            return item;
    return nullptr;
}

// The backups of a storage group in the server's catalogue.
int backupCount(const Lab& lab, const QString& group)
{
    const std::optional<LabHost> host = lab.host(kServer);
    if (!host)
        return -1;
    for (const LabCatalogueGroup& g : host->catalogue)
        if (g.name == group)
            return int(g.backups.size());
    return 0;
}

} // namespace

Q_DECLARE_METATYPE(QList<UINT>)

class TestBackupWizard : public FrameTabTest {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void roads_data();
    void roads();
    void backedOutPagesNeverCount_data();
    void backedOutPagesNeverCount();
    void namingLoadedOncePerRun();
    void refusals_data();
    void refusals();
    void verificationComputer_data();
    void verificationComputer();
    void sameRequestAndLineAsTheTab_data();
    void sameRequestAndLineAsTheTab();
    void runFromTheWelcomeView();
    void scheduleWeekly_data();
    void scheduleWeekly();

private:
    // EXCH01 with three storage groups; Farlink on the first when asked.
    void setUp(bool farlink = true, bool vss = false);
    // A wizard on the frame's connection, shown, on the selection page
    // with the groups checked.
    std::unique_ptr<CBackupWizard> openWizard(const QStringList& groups = {QStringLiteral("First Storage Group"),
                                                                           QStringLiteral("SG2")});
    void installProgram();

    std::unique_ptr<QTemporaryDir> m_programs;
    std::unique_ptr<QTemporaryDir> m_tasks;
};

void TestBackupWizard::init()
{
    startHarness();
    m_tasks = std::make_unique<QTemporaryDir>();
    qputenv("KOVARIN_TASKS_DIR", QFile::encodeName(m_tasks->path()));
    ClearTaskSchedulerFaults();
}

void TestBackupWizard::cleanup()
{
    const QString problems = endHarness();
    ClearTaskSchedulerFaults();
    qunsetenv("KOVARIN_TASKS_DIR");
    m_tasks.reset();
    m_programs.reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

void TestBackupWizard::setUp(bool farlink, bool vss)
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("First Storage Group")).farlink(farlink ? KVR_FARLINK_ALL : KVR_FARLINK_NONE);
    e.group(QStringLiteral("SG2")).farlink(KVR_FARLINK_NONE);
    e.group(QStringLiteral("SG3")).farlink(KVR_FARLINK_NONE);
    serverHost(e.build());
    openFrame();
    if (QTest::currentTestFailed())
        return;
    CServerConnection& conn = m_frame->Connection();
    QVERIFY(AttachTo(conn, kServer));
    EditState(conn, [vss](CConnectionState& st) { st.m_bVssMode = vss; });
    CVerificationSettings verify = conn.Verification();
    verify.m_strVerificationServer = QStringLiteral("VERIFY01");
    conn.SetVerification(verify);
    DWORD noWarn = 1;
    GetSetClientDword(&noWarn, TRUE_, QStringLiteral("NoWarnOnPartialFarlink"));
}

std::unique_ptr<CBackupWizard> TestBackupWizard::openWizard(const QStringList& groups)
{
    auto w = std::make_unique<CBackupWizard>(&m_frame->Connection(), m_frame.get());
    w->m_wizard.show();
    if (!QTest::qWaitForWindowExposed(&w->m_wizard) || activeTemplate(*w) != T::Welcome) {
        QTest::qFail("the wizard did not start on its welcome page", __FILE__, __LINE__);
        return w;
    }
    w->m_wizard.PressNextButton();
    if (activeTemplate(*w) != T::Selection) {
        QTest::qFail("Next on the welcome page did not show the selection", __FILE__, __LINE__);
        return w;
    }
    for (const QString& name : groups) {
        QTreeWidgetItem* item = groupItem(w->m_selection.m_treeGroups, name);
        if (!item) {
            QTest::qFail(qPrintable(QStringLiteral("no group %1").arg(name)), __FILE__, __LINE__);
            return w;
        }
        w->m_selection.m_treeGroups->SelectItem(item);
        w->m_selection.OnSelectItem();
    }
    return w;
}

void TestBackupWizard::installProgram()
{
    m_programs = std::make_unique<QTemporaryDir>();
    QFile f(m_programs->path() + QStringLiteral("/Torvisk.exe"));
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("demo") > 0);
    QString folder = m_programs->path();
    QVERIFY(GetSetClientString(folder, TRUE_, QStringLiteral("SchedExePath")));
}

// --- the roads -------------------------------------------------------------

void TestBackupWizard::roads_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<bool>("vss");
    QTest::addColumn<bool>("farlink");
    QTest::addColumn<QList<UINT>>("route");
    const QList<UINT> start{T::Welcome, T::Selection, T::Mode};
    const QList<UINT> end{T::RunCommand, T::When, T::Completing};
    QTest::newRow("verify only, Farlink") << true << false << false << true
                                          << start + QList<UINT>{T::VerifyServer, T::MgmtGroup, T::Farlink} + end;
    QTest::newRow("verify only, no Farlink")
        << true << false << false << false << start + QList<UINT>{T::VerifyServer, T::MgmtGroup} + end;
    QTest::newRow("backup, no deletion, no VSS")
        << false << false << false << true
        << start + QList<UINT>{T::MgmtGroup, T::Naming, T::Delete, T::VerifyAfter, T::Farlink} + end;
    QTest::newRow("backup, deletion, VSS")
        << false << true << true << true
        << start
               + QList<UINT>{T::MgmtGroup, T::Naming, T::Delete, T::Retain, T::Truncated, T::VerifyAfter, T::Farlink}
               + end;
    QTest::newRow("backup, no deletion, VSS, no Farlink")
        << false << false << true << false
        << start + QList<UINT>{T::MgmtGroup, T::Naming, T::Delete, T::Truncated, T::VerifyAfter} + end;
    QTest::newRow("backup, deletion, no VSS, no Farlink")
        << false << true << false << false
        << start + QList<UINT>{T::MgmtGroup, T::Naming, T::Delete, T::Retain, T::VerifyAfter} + end;
}

void TestBackupWizard::roads()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleting);
    QFETCH(bool, vss);
    QFETCH(bool, farlink);
    QFETCH(QList<UINT>, route);
    SETUP(farlink, vss);
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.verifyOnly = verifyOnly;
    walk.deleting = deleting;
    QCOMPARE(walkToEnd(*w, walk), route.mid(1));
    QCOMPARE(routeTemplates(*w), route);
    QCOMPARE(w->m_wizard.NextButton()->text(), QStringLiteral("&Finish"));

    // Every page's own Back leads where the user came from.
    for (int i = route.size() - 1; i > 0; --i) {
        QCOMPARE(activeTemplate(*w), route[i]);
        const LRESULT back = w->m_wizard.GetActivePage()->OnWizardBack();
        QCOMPARE(UINT(back), route[i - 1]);
        w->m_wizard.PressBackButton();
        QCOMPARE(w->m_wizard.NextButton()->text(), QStringLiteral("&Next >"));
    }
    QCOMPARE(activeTemplate(*w), UINT(T::Welcome));
    QVERIFY(!w->m_wizard.BackButton()->isEnabled());
    NO_BOX_PROBLEMS();
}

// --- values of pages off the route -----------------------------------------

void TestBackupWizard::backedOutPagesNeverCount_data()
{
    QTest::addColumn<QString>("detour");
    QTest::newRow("retain page, then no deletion") << "retain";
    QTest::newRow("All on the verify road, then a backup") << "all";
    QTest::newRow("truncated logs skipped, then kept") << "truncated";
}

void TestBackupWizard::backedOutPagesNeverCount()
{
    QFETCH(QString, detour);
    SETUP(true, true);
    installProgram();
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    if (detour == QLatin1String("retain")) {
        walk.allowPointInTime = true;
        walkToEnd(*w, walk);
        // Back to the deletion page, then no deletion.
        while (activeTemplate(*w) != T::Delete)
            w->m_wizard.PressBackButton();
        walk.deleting = false;
    } else if (detour == QLatin1String("all")) {
        walk.verifyOnly = true;
        walk.mgmt = 3;
        walkToEnd(*w, walk);
        while (activeTemplate(*w) != T::Mode)
            w->m_wizard.PressBackButton();
        walk = Walk();
        walk.mgmt = -1; // leave the group page as it comes
    } else {
        walk.skipTruncated = true;
        walkToEnd(*w, walk);
        auto* later = w->m_verifyAfter.findChild<QRadioButton*>(QStringLiteral("radio1125"));
        QVERIFY(later && !later->isEnabled());
        QCOMPARE(w->m_verifyAfter.m_nVerifyAfter, 0);
        while (activeTemplate(*w) != T::Truncated)
            w->m_wizard.PressBackButton();
        walk.skipTruncated = false;
        walk.verifyAfter = false;
    }
    if (walk.mgmt < 0) {
        // The group page shows what is left for a backup.
        fillPage(w->m_wizard.GetActivePage(), walk);
        w->m_wizard.PressNextButton();
        QCOMPARE(activeTemplate(*w), UINT(T::MgmtGroup));
        QCOMPARE(w->m_mgmtGroup.findChild<QRadioButton*>(QStringLiteral("radio1186"))->isVisible(), false);
        QVERIFY(w->m_mgmtGroup.findChild<QRadioButton*>(QStringLiteral("radio1183"))->isChecked());
        walk.mgmt = 0;
    }
    walkToEnd(*w, walk);
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));

    const KvrBackupWizardValues values = w->m_completing.CollectValues();
    std::unique_ptr<KVR_BACKUP_REQUEST> request;
    QCOMPARE(w->m_completing.BuildBackupRequest(values, request), QString());
    QVERIFY(request);
    QString line;
    QCOMPARE(w->m_completing.BuildJobLine(values, &line), QString());
    if (detour == QLatin1String("retain")) {
        QCOMPARE(request->deleteOlderBackups, 0);
        QCOMPARE(request->noRetainUpToMinute, 0);
        QVERIFY2(!line.contains(QLatin1String(" -k")), qPrintable(line));
    } else if (detour == QLatin1String("all")) {
        QCOMPARE(request->managementGroup, DWORD(KVR_MGMT_STANDARD));
        QVERIFY2(!line.contains(QLatin1String("-All")), qPrintable(line));
    } else {
        QCOMPARE(request->skipTruncatedLogs, 0);
        QCOMPARE(request->verifyAfterBackup, 0);
        QVERIFY2(!line.contains(QLatin1String(" -t")), qPrintable(line));
    }
    NO_BOX_PROBLEMS();
}

void TestBackupWizard::namingLoadedOncePerRun()
{
    SETUP();
    DWORD unique = KVR_NAMING_UNIQUE;
    GetSetClientDword(&unique, TRUE_, QStringLiteral("UseRecent"));
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.naming = 1;
    walkToEnd(*w, walk);
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));
    while (activeTemplate(*w) != T::MgmtGroup)
        w->m_wizard.PressBackButton();
    // Shown again, the page keeps the user's choice over the stored one.
    w->m_wizard.PressNextButton();
    QCOMPARE(activeTemplate(*w), UINT(T::Naming));
    QVERIFY(w->m_naming.findChild<QRadioButton*>(QStringLiteral("radio1188"))->isChecked());
    QCOMPARE(w->m_completing.CollectValues().naming, int(KVR_NAMING_RECENT));
    NO_BOX_PROBLEMS();
}

// --- refusals ----------------------------------------------------------------

void TestBackupWizard::refusals_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<int>("deleteBy");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("box");
    QTest::addColumn<UINT>("page");
    const QString badVerify = QString::fromLatin1(BackupRequestText::kBadVerifyCount);
    const QString badCount = QString::fromLatin1(BackupRequestText::kBadKeepCount);
    const QString days = QString::fromLatin1(BackupRequestText::kKeepDaysAllowed);
    QTest::newRow("verify 0") << true << 0 << "0" << badVerify << UINT(T::Mode);
    QTest::newRow("verify 255") << true << 0 << "255" << badVerify << UINT(T::Mode);
    QTest::newRow("verify text") << true << 0 << "abc" << badVerify << UINT(T::Mode);
    QTest::newRow("keep 0") << false << 1 << "0" << badCount << UINT(T::Delete);
    QTest::newRow("keep 255") << false << 1 << "255" << badCount << UINT(T::Delete);
    QTest::newRow("0 days") << false << 0 << "0" << QString::fromLatin1(BackupRequestText::kKeepDaysZero) + days
                            << UINT(T::Delete);
    QTest::newRow("negative days") << false << 0 << "-3"
                                   << QString::fromLatin1(BackupRequestText::kKeepDaysNegative) + days
                                   << UINT(T::Delete);
    QTest::newRow("days text") << false << 0 << "soon"
                               << QString::fromLatin1(BackupRequestText::kKeepDaysNotANumber) + days
                               << UINT(T::Delete);
}

void TestBackupWizard::refusals()
{
    QFETCH(bool, verifyOnly);
    QFETCH(int, deleteBy);
    QFETCH(QString, value);
    QFETCH(QString, box);
    QFETCH(UINT, page);
    SETUP();
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.verifyOnly = verifyOnly;
    walk.verifyCount = value;
    walk.deleteBy = deleteBy;
    walk.days = value;
    walk.count = value;
    m_boxes->expect(box);
    walkToEnd(*w, walk);
    QCOMPARE(activeTemplate(*w), page);
    NO_BOX_PROBLEMS();
}

// --- the verification computer -----------------------------------------------

void TestBackupWizard::verificationComputer_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("exchange55");
    QTest::addColumn<bool>("verifyLater");
    QTest::addColumn<UINT>("page");
    QTest::newRow("verify only") << true << false << false << UINT(T::VerifyServer);
    QTest::newRow("verify only, Exchange 5.5") << true << true << false << UINT(T::VerifyServer);
    QTest::newRow("verified after the backup") << false << false << false << UINT(T::VerifyAfter);
    QTest::newRow("verified after the backup, Exchange 5.5") << false << true << false << UINT(T::VerifyAfter);
    QTest::newRow("verified later") << false << false << true << UINT(T::VerifyAfter);
}

void TestBackupWizard::verificationComputer()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, exchange55);
    QFETCH(bool, verifyLater);
    QFETCH(UINT, page);
    SETUP();
    CServerConnection& conn = m_frame->Connection();
    EditState(conn, [exchange55](CConnectionState& st) { st.m_bExchange55 = exchange55; });
    CVerificationSettings none = conn.Verification();
    none.m_strVerificationServer.clear();
    conn.SetVerification(none);
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.verifyOnly = verifyOnly;
    walk.verifyAfter = !verifyLater;
    if (!verifyLater)
        m_boxes->expect(QStringLiteral("Please specify verification server first."));
    const QList<UINT> shown = walkToEnd(*w, walk);
    NO_BOX_PROBLEMS();
    if (verifyLater) {
        // Nothing is verified now: no computer is needed.
        QCOMPARE(activeTemplate(*w), UINT(T::Completing));
        QVERIFY(shown.contains(page));
        return;
    }
    QCOMPARE(activeTemplate(*w), page);

    // The server's own verification tool's sheet, on either page.
    bool sheet55 = false, sheetFull = false;
    ModalDriver driver;
    driver.onNext([&](QWidget* modal) {
        sheet55 = qobject_cast<CVerificationSheet55*>(modal) != nullptr;
        sheetFull = qobject_cast<CVerificationSheet*>(modal) != nullptr;
        ModalDriver::click(modal, QStringLiteral("Cancel"));
    });
    m_boxes->answerAll(IDOK);
    ModalDriver::click(w->m_wizard.GetActivePage(), QStringLiteral("button1078"));
    QVERIFY(driver.finished());
    QCOMPARE(sheet55, exchange55);
    QCOMPARE(sheetFull, !exchange55);
}

// --- the same request and line as the Backup tab ------------------------------

void TestBackupWizard::sameRequestAndLineAsTheTab_data()
{
    QTest::addColumn<bool>("verifyOnly");
    QTest::addColumn<bool>("deleting");
    QTest::addColumn<int>("deleteBy");
    QTest::addColumn<bool>("verifyAfter");
    QTest::addColumn<bool>("skipTruncated");
    QTest::addColumn<bool>("allowPointInTime");
    QTest::addColumn<int>("mgmt");
    QTest::newRow("backup by age, verified, daily") << false << true << 0 << true << false << false << 1;
    QTest::newRow("backup by count, point in time, weekly") << false << true << 1 << true << false << true << 2;
    QTest::newRow("backup, no deletion, not verified") << false << false << 0 << false << false << false << 0;
    QTest::newRow("backup, truncated logs left out") << false << true << 0 << true << true << false << 0;
    // The deletion page is off the verify road: its first choice counts.
    QTest::newRow("verify only, all groups") << true << true << 0 << true << false << false << 3;
}

void TestBackupWizard::sameRequestAndLineAsTheTab()
{
    QFETCH(bool, verifyOnly);
    QFETCH(bool, deleting);
    QFETCH(int, deleteBy);
    QFETCH(bool, verifyAfter);
    QFETCH(bool, skipTruncated);
    QFETCH(bool, allowPointInTime);
    QFETCH(int, mgmt);
    SETUP(true, true);
    installProgram();
    DWORD naming = KVR_NAMING_RECENT;
    GetSetClientDword(&naming, TRUE_, QStringLiteral("UseRecent"));

    // The wizard.
    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.verifyOnly = verifyOnly;
    walk.deleting = deleting;
    walk.deleteBy = deleteBy;
    walk.verifyAfter = verifyAfter;
    walk.skipTruncated = skipTruncated;
    walk.allowPointInTime = allowPointInTime;
    walk.mgmt = mgmt;
    walk.updateFarlink = true;
    walkToEnd(*w, walk);
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));
    const KvrBackupWizardValues values = w->m_completing.CollectValues();
    std::unique_ptr<KVR_BACKUP_REQUEST> fromWizard;
    QCOMPARE(w->m_completing.BuildBackupRequest(values, fromWizard), QString());
    QVERIFY(fromWizard);
    QString wizardLine;
    QCOMPARE(w->m_completing.BuildJobLine(values, &wizardLine), QString());
    w.reset();

    // The tab with the same choices.
    CKovarinView* view = m_frame->BackupView();
    showTab(view);
    view->OnActivateView(TRUE_);
    for (const char* name : {"First Storage Group", "SG2"}) {
        view->m_treeGroups->SelectItem(groupItem(view->m_treeGroups, QString::fromLatin1(name)));
        view->OnSelect();
    }
    qobject_cast<QRadioButton*>(view->Control(verifyOnly ? Id::VerifyMode : Id::BackupMode))->click();
    if (verifyOnly)
        view->m_comboVerifyCount->setEditText(walk.verifyCount);
    qobject_cast<QCheckBox*>(view->Control(Id::DeleteBackups))->setChecked(deleting);
    if (deleting) {
        qobject_cast<QRadioButton*>(view->Control(deleteBy ? Id::InExcessOf : Id::OlderThan))->click();
        (deleteBy ? view->m_comboKeepCount : view->m_comboKeepDays)->setEditText(deleteBy ? walk.count : walk.days);
    }
    view->m_bSkipTruncatedLogs = skipTruncated;
    view->m_bRetainUpToMinute = !allowPointInTime;
    auto* verifyBox = qobject_cast<QCheckBox*>(view->Control(Id::VerifyAfterBackup));
    verifyBox->setEnabled(true);
    verifyBox->setChecked(verifyAfter || skipTruncated);
    qobject_cast<QCheckBox*>(view->Control(Id::UpdateFarlink))->setChecked(true);
    view->m_comboMgmtGroup->setCurrentIndex(
        view->m_comboMgmtGroup->findData(int(verifyOnly || mgmt != 3 ? BackupWizardManagementGroup(mgmt) : 0)));
    view->SetVerificationServer(QStringLiteral("VERIFY01"));

    std::unique_ptr<KVR_BACKUP_REQUEST> fromTab;
    QString computer, program, arguments;
    QVERIFY(view->BuildBackupRequest(fromTab, computer, program, arguments));
    QVERIFY(fromTab);
    QCOMPARE(fromWizard->exchangeServer, fromTab->exchangeServer);
    QCOMPARE(fromWizard->verificationComputer, fromTab->verificationComputer);
    QCOMPARE(fromWizard->retentionValue, fromTab->retentionValue);
    QCOMPARE(fromWizard->retentionRule, fromTab->retentionRule);
    QCOMPARE(fromWizard->verifyAfterBackup, fromTab->verifyAfterBackup);
    QCOMPARE(fromWizard->skipTruncatedLogs, fromTab->skipTruncatedLogs);
    QCOMPARE(fromWizard->verifyBackedUpLogs, fromTab->verifyBackedUpLogs);
    QCOMPARE(fromWizard->deleteOlderBackups, fromTab->deleteOlderBackups);
    QCOMPARE(fromWizard->naming, fromTab->naming);
    QCOMPARE(fromWizard->noRetainUpToMinute, fromTab->noRetainUpToMinute);
    QCOMPARE(fromWizard->updateFarlink, fromTab->updateFarlink);
    QCOMPARE(fromWizard->noMountPointSwitch, fromTab->noMountPointSwitch);
    QCOMPARE(fromWizard->mountPointDir, fromTab->mountPointDir);
    QCOMPARE(fromWizard->throttleIoCount, fromTab->throttleIoCount);
    QCOMPARE(fromWizard->managementGroup, fromTab->managementGroup);

    // The tab's job line, as its Schedule hands it to the job page.
    QString tabLine;
    ModalDriver driver;
    driver.onNext([&](QWidget* sheet) {
        if (auto* page = sheet->findChild<CSchedPage1*>())
            tabLine = page->m_strParameters;
        ModalDriver::click(sheet, QStringLiteral("Cancel"));
    });
    view->OnSchedule();
    QVERIFY(driver.finished());
    QVERIFY(!tabLine.isEmpty());
    QCOMPARE(wizardLine, tabLine);
    NO_BOX_PROBLEMS();
}

// --- end to end ------------------------------------------------------------------

void TestBackupWizard::runFromTheWelcomeView()
{
    SETUP();
    const int before = backupCount(lab(), QStringLiteral("First Storage Group")) + backupCount(lab(), QStringLiteral("SG2"));
    m_frame->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_frame.get()));
    auto* welcome = m_frame->findChild<CWelcomeView*>();
    QVERIFY(welcome);
    QPushButton* button = welcome->m_btnBackup;
    QTRY_VERIFY(button->isEnabled());

    QStringList summary;
    CInfoDlg::State ended = CInfoDlg::State::Ready;
    ModalDriver driver(20000);
    driver.onNext([&](QWidget* modal) {
        auto* wizard = qobject_cast<CWizardDlg*>(modal);
        QVERIFY(wizard);
        QCOMPARE(wizard->windowTitle(), QStringLiteral("Kovarin Backup Wizard"));
        wizard->PressNextButton();
        auto* selection = qobject_cast<CBackWzPage2*>(wizard->GetPage(BackWzIndex::Selection));
        for (const char* name : {"First Storage Group", "SG2"}) {
            selection->m_treeGroups->SelectItem(groupItem(selection->m_treeGroups, QString::fromLatin1(name)));
            selection->OnSelectItem();
        }
        for (int guard = 0; guard < 20 && wizard->GetActiveIndex() != BackWzIndex::Completing; ++guard)
            wizard->PressNextButton();
        QCOMPARE(wizard->GetActiveIndex(), BackWzIndex::Completing);
        auto* edit = wizard->GetActivePage()->findChild<QPlainTextEdit*>(QStringLiteral("edit1063"));
        summary = edit->toPlainText().split(QLatin1Char('\n'));
        // Finish from the wizard's own loop, as a click would.
        QTimer::singleShot(0, wizard, [wizard] { wizard->NextButton()->click(); });
    });
    driver.onNext([&](QWidget* modal) {
        auto* dlg = qobject_cast<CInfoDlg*>(modal);
        QVERIFY(dlg);
        ModalDriver::click(dlg, QStringLiteral("Start Now"));
        QTRY_VERIFY_WITH_TIMEOUT(dlg->CurrentState() == CInfoDlg::State::Finished, 15000);
        ended = dlg->CurrentState();
        dlg->OnClose();
    });
    m_boxes->answerAll(IDOK);
    button->click();
    QVERIFY(driver.finished());
    QCOMPARE(ended, CInfoDlg::State::Finished);
    QVERIFY2(summary.contains(QStringLiteral("Backup Storage Group: First Storage Group")), qPrintable(summary.join('|')));
    QVERIFY(summary.contains(QStringLiteral("Backup Storage Group: SG2")));
    QVERIFY(!summary.contains(QStringLiteral("Backup Storage Group: SG3")));
    QVERIFY(!m_frame->Connection().OperationRunning());
    QCOMPARE(backupCount(lab(), QStringLiteral("First Storage Group")) + backupCount(lab(), QStringLiteral("SG2")),
             before + 2);
    QCOMPARE(backupCount(lab(), QStringLiteral("SG3")), 0);
}

void TestBackupWizard::scheduleWeekly_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("pages OK") << "ok";
    QTest::newRow("pages cancelled") << "cancel";
    QTest::newRow("a job of that name") << "exists";
}

void TestBackupWizard::scheduleWeekly()
{
    QFETCH(QString, how);
    const QString secret = QStringLiteral("Job-Secret-99");
    SETUP();
    AccountLab accounts;
    accounts.domain(QStringLiteral("CORP"), QStringLiteral("corp.example")).domainAccount(QStringLiteral("svc"), secret);
    QVERIFY(accounts.build());
    installProgram();
    const QString jobName = QStringLiteral("Weekly SG");
    QByteArray earlierJob;
    if (how == QLatin1String("exists")) {
        CScheduledTask earlier;
        earlier.SetProgram(QStringLiteral("/opt/other/Torvisk.exe"));
        earlier.SetParameters(QStringLiteral("\"EXCH01\" -b 1 \"SG3\""));
        earlier.SetStartDateTime(NextNoon(QDateTime::currentDateTime()));
        earlier.SetAccountName(QStringLiteral("CORP\\svc"));
        SecretBuffer password;
        password.assign(secret);
        earlier.SetPassword(password);
        QCOMPARE(earlier.SaveTask(jobName, true), S_OK);
    }
    const auto jobFiles = [this] { return QDir(m_tasks->path()).entryList({QStringLiteral("*.job")}, QDir::Files); };
    const QStringList before = jobFiles();

    auto w = openWizard();
    if (QTest::currentTestFailed())
        return;
    Walk walk;
    walk.mgmt = 2;
    walkToEnd(*w, walk);
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));
    int pagesShown = 0;
    w->m_completing.m_showPages = [&](QWidget*, const QString&) {
        ++pagesShown;
        return how == QLatin1String("ok") ? 1 : 0;
    };
    w->m_wizard.PressBackButton();
    QCOMPARE(activeTemplate(*w), UINT(T::When));
    pick(&w->m_when, 1033);
    m_boxes->expect(QString::fromLatin1(CBackWzPage4::kNoJobName));
    w->m_wizard.PressNextButton();
    QCOMPARE(activeTemplate(*w), UINT(T::When));
    w->m_when.findChild<QLineEdit*>(QStringLiteral("edit1034"))->setText(jobName);
    w->m_when.findChild<QLineEdit*>(QStringLiteral("edit1031"))->setText(QStringLiteral("CORP\\svc"));
    w->m_when.findChild<QLineEdit*>(QStringLiteral("edit1035"))->setText(secret);
    w->m_when.findChild<QLineEdit*>(QStringLiteral("edit1036"))->setText(secret);
    w->m_wizard.PressNextButton();
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));
    QVERIFY(w->m_completing.m_strSummary.contains(QLatin1String("This is a schedule job")));
    QVERIFY(w->m_completing.m_strSummary.contains(QLatin1String("Backup/Verification Management Group: Weekly")));

    if (how == QLatin1String("exists"))
        m_boxes->expectPrefix(QString::fromLatin1(CSchedPage1::kSaveFailed));
    w->m_wizard.PressNextButton(); // Finish
    NO_BOX_PROBLEMS();
    QCOMPARE(pagesShown, how == QLatin1String("exists") ? 0 : 1);
    // Only a kept job closes the wizard; otherwise it stays on its last
    // page with every choice, and nothing of the attempt is left.
    QCOMPARE(w->m_wizard.isVisible(), how != QLatin1String("ok"));
    QCOMPARE(activeTemplate(*w), UINT(T::Completing));
    QCOMPARE(w->m_when.m_strJobName, jobName);
    QCOMPARE(accounts.fileContaining(secret), QString());
    if (how != QLatin1String("ok")) {
        QCOMPARE(jobFiles(), before);
        return;
    }
    QCOMPARE(jobFiles().size(), 1);
    std::unique_ptr<ITaskScheduler> scheduler;
    std::unique_ptr<ITask> task;
    QVERIFY(SUCCEEDED(CreateTaskScheduler(&scheduler)));
    QVERIFY(SUCCEEDED(scheduler->Activate(jobName, &task)));
    QString parameters;
    task->GetParameters(&parameters);
    QVERIFY2(parameters.startsWith(QLatin1String("\"EXCH01\" -d 7.000000 -b 2 \"First Storage Group\" \"SG2\"")),
             qPrintable(parameters));
    QVERIFY2(parameters.contains(QLatin1String(" -Weekly")), qPrintable(parameters));
    QFile file(m_tasks->path() + QLatin1Char('/') + jobFiles().first());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(!file.readAll().contains(secret.toUtf8()));
}

QTEST_MAIN(TestBackupWizard)
#include "tst_backupwizard.moc"
