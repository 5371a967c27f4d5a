// The fractional space reservation sheet and its pages on a lab host's
// monitoring service: the status list, policy validation, Apply with a
// service that fails or answers late, selection changes with edits, deletion
// and finding the selection again after a reload.

#include "fractspacerecords.h"
#include "labbuilder.h"
#include "modaldriver.h"
#include "nullkvrserver.h"
#include "msgresponder.h"
#include "platform/win/messagebox.h"
#include "scratchregistry.h"
#include "sim/simworld.h"
#include "connection/clientsettings.h"
#include "connection/serverconnection.h"
#include "platform/shell/help.h"
#include "ui/fractspacepropertysheet.h"
#include "ui/listctrlex.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest>

namespace {

constexpr quint64 kMB = 1048576;

KVR_FS_POLICY Policy(DWORD trigger, DWORD retain, DWORD disable, bool on = true)
{
    // The last value, 7, is no field of the page; validatePolicy() checks that it comes back
    // unchanged as reserved after a store.
    return FsPolicy(trigger, retain, disable, on, 7);
}

// EXCH01: vol1 (E:, F: with a mount point), vol2 (G:), vol3 without policy
// (I:); a deleted host EXCH09 whose LUN must never be listed.
LabMonitor Monitor()
{
    LabMonitor m;
    m.settings.defaultPolicy = Policy(70, 8, 90);
    KVR_FS_HOST host;
    host.name = QStringLiteral("EXCH01");
    // The volumes differ in their numbers, so a field shows whose policy it holds: retain 8 is
    // vol1 or the default policy, 6 is vol2 and 4 is vol3.
    host.volumes = {FsVolume("vol1", 1, Policy(70, 8, 90),
                           {FsLun("e", {"E:\\"}), FsLun("f", {"F:\\", "F:\\mnt\\logs\\"}), FsLun("gone", {"X:\\"}, 2)}),
                    FsVolume("vol2", 1, Policy(60, 6, 85), {FsLun("g", {"G:\\"})}),
                    FsVolume("vol3", 0, Policy(50, 4, 80), {FsLun("i", {"I:\\"})})};
    KVR_FS_HOST deleted;
    deleted.name = QStringLiteral("EXCH09");
    deleted.state = KVR_FS_STATE_DELETED;
    deleted.volumes = {FsVolume("old", 1, Policy(70, 8, 90), {FsLun("z", {"Z:\\"})})};
    m.settings.hosts = {host, deleted};
    return m;
}

// Reads the settings from the lab and not from the page, so a comparison shows what really reached
// the service. A host without a monitor gives empty settings instead of a crash.
KVR_FRACTIONAL_SPACE_SETTINGS Stored(const Lab& lab)
{
    const auto host = lab.host(QStringLiteral("EXCH01"));
    return host && host->monitor ? host->monitor->settings : KVR_FRACTIONAL_SPACE_SETTINGS{};
}

// The pointer leads into s, so s has to live as long as it is used; a temporary from Stored()
// lasts to the end of the expression. Null when EXCH01 has no such volume.
const KVR_FS_VOLUME* StoredVolume(const KVR_FRACTIONAL_SPACE_SETTINGS& s, const QString& name)
{
    for (const KVR_FS_HOST& h : s.hosts)
        for (const KVR_FS_VOLUME& v : h.volumes)
            if (h.name == QLatin1String("EXCH01") && v.name == name)
                return &v;
    return nullptr;
}

// The first column of each row from top to bottom, which is the mount point text in the status
// list.
QStringList Rows(const CListCtrlEx* list)
{
    QStringList rows;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        rows << list->topLevelItem(i)->text(0);
    return rows;
}

// Sends real key events, so the page notices the edit as it would from a user. The old text is
// deleted separately because typing an empty string would send no key and leave it standing.
void Type(QLineEdit* edit, const QString& text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

const QString kAdjusted = QStringLiteral(
    "Warning: The Auto-Deletion Policy Trigger value\n cannot be bigger or equal than Disable DB Policy Trigger "
    "value.\n Therefore its value has been adjusted to a new maximum value.");

// A lab with the monitor, a sheet on EXCH01 shown and started.
struct Rig {
    // The sheet is declared last and so destroyed first, while the lab it talks to still exists.
    LabBuilder builder;
    std::shared_ptr<Lab> lab;
    std::unique_ptr<CFractSpacePropertySheet> sheet;

    // change alters the monitor before the sheet is made, so the sheet's first read already sees
    // it. The third timing is how long Apply waits for the service, in milliseconds; applyPaths()
    // shortens it.
    bool start(const std::function<void(LabMonitor&)>& change = {}, FractSpaceTimings timings = {0, 0, 3000})
    {
        builder.host("EXCH01").with([&](LabHost& h) {
            h.monitor = Monitor();
            if (change)
                change(*h.monitor);
        });
        lab = builder.buildAndRegister();
        if (!lab)
            return false;
        sheet = std::make_unique<CFractSpacePropertySheet>(QStringLiteral("EXCH01"), nullptr, timings);
        if (!sheet->StartMonitoring())
            return false;
        sheet->show();
        // Key events need a window that is really on screen, so the rig is not ready before this.
        return QTest::qWaitForWindowExposed(sheet.get());
    }
    CFractSpacePolicySettingsDlg& policyPage()
    {
        // This also switches the sheet to the policy page, which helpFollowsThePage() calls it
        // for.
        sheet->SetActivePage(1);
        return sheet->m_page2;
    }
    QTreeWidgetItem* item(const QString& text)
    {
        // The search goes through all levels, so a host, a volume or a LUN is found by its exact
        // text. Tests look an item up again after a change instead of keeping the pointer.
        const auto found = sheet->m_page2.m_pTree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    void fault(const QString& method, HRESULT hr, int delayMs)
    {
        // The name is stored in lower case. A code of 0 with a delay makes the call slow but
        // successful.
        lab->updateHost("EXCH01", [&](LabHost& h) { h.monitor->faults.insert(method.toLower(), {hr, QString(), delayMs}); },
                        nullptr);
    }
    void close()
    {
        if (sheet)
            sheet->hide();
        sheet.reset();
    }
};

} // namespace

class TestFractSpace : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void statusCells_data();
    void statusCells();
    void mountPoints_data();
    void mountPoints();
    void statusList();
    void statusSelectionSurvivesRefill();
    void withoutServiceEachPageSaysSo();
    void validatePolicy_data();
    void validatePolicy();
    void applyPaths_data();
    void applyPaths();
    void selectionChangeWithEdits_data();
    void selectionChangeWithEdits();
    void selectionStaysWhenEditsDoNotPass();
    void volumeWithoutPolicyIsNeverWritten_data();
    void volumeWithoutPolicyIsNeverWritten();
    void deleteConfirmations_data();
    void deleteConfirmations();
    void selectionFoundAgainAfterReload();
    void outsideTextShownAsIs();
    void helpFollowsThePage();
    void commandOpensOnTheServer_data();
    void commandOpensOnTheServer();

private:
    std::unique_ptr<ScratchRegistry> m_registry;
};

// Each test function and each data row gets a new registry, so a stored choice cannot leak into
// the next one.
void TestFractSpace::init() { m_registry = std::make_unique<ScratchRegistry>(); }

void TestFractSpace::cleanup()
{
    // The lab is unregistered before the registry folder goes. The test's own sheet is already
    // gone, since it was local to the function.
    UnregisterSimWorld();
    m_registry.reset();
}

void TestFractSpace::statusCells_data()
{
    QTest::addColumn<int>("reserve");
    QTest::addColumn<bool>("autoDelete");
    QTest::addColumn<int>("availablePercent");
    QTest::addColumn<quint64>("used");
    QTest::addColumn<quint64>("available");
    QTest::addColumn<int>("snapshotAutoDelete");
    QTest::addColumn<QStringList>("cells"); // columns 1..7
    const quint64 na = KVR_FS_BYTES_NA;
    // The percentage shown is the used part, 100 - 37 = 63, and bytes are shown in whole
    // megabytes. Columns 2 and 3 are the policy's trigger 60 and dismount point 85.
    QTest::newRow("normal") << 40 << true << 37 << 5120 * kMB << 3072 * kMB << 0
                            << QStringList{"40", "60", "85", "63", "5120", "3072", "Disabled"};
    // With 100 percent reserved the two policy columns do not apply, though the policy is on.
    // Nothing is used: 100 - 100 = 0.
    QTest::newRow("fully reserved") << 100 << true << 100 << quint64(0) << 10 * kMB << 1
                                    << QStringList{"100", "N/A", "N/A", "0", "0", "10", "Enabled"};
    // A reserve of -1 hides the policy columns as well, while the snapshot column still has a
    // value.
    QTest::newRow("reserve not available") << -1 << true << -1 << na << na << 0
                                           << QStringList{"N/A", "N/A", "N/A", "N/A", "N/A", "N/A", "Disabled"};
    // Switching deletion off hides the trigger but not the dismount point. Megabytes are rounded
    // down: one byte short of 5120 shows 5119, and one byte over 1 shows 1. A snapshot value of 2
    // reads Disabled, as 0 does.
    QTest::newRow("automatic deletion off") << 40 << false << 37 << 5120 * kMB - 1 << kMB + 1 << 2
                                            << QStringList{"40", "N/A", "85", "63", "5119", "1", "Disabled"};
}

void TestFractSpace::statusCells()
{
    QFETCH(int, reserve);
    QFETCH(bool, autoDelete);
    QFETCH(int, availablePercent);
    QFETCH(quint64, used);
    QFETCH(quint64, available);
    QFETCH(int, snapshotAutoDelete);
    QFETCH(QStringList, cells);
    // The policy is the same for all rows, so its columns differ just through the reserve and the
    // on/off flag.
    KVR_FS_VOLUME v = FsVolume("v", 1, Policy(60, 6, 85, autoDelete), {});
    v.fractionalReservePercent = reserve;
    v.reserveAvailablePercent = availablePercent;
    v.usedReserveBytes = used;
    v.availableReserveBytes = available;
    v.snapshotAutoDelete = DWORD(snapshotAutoDelete);
    QStringList shown;
    for (int c = 1; c <= 7; ++c)
        shown << FractSpaceStatusCell(v, c);
    QCOMPARE(shown, cells);
}

void TestFractSpace::mountPoints_data()
{
    QTest::addColumn<QStringList>("paths");
    QTest::addColumn<QList<int>>("deleted"); // indexes in state 2
    QTest::addColumn<QString>("text");
    // The backslash at the end of a path is dropped, those inside it stay.
    QTest::newRow("drive and mount point") << QStringList{"E:\\", "E:\\mnt\\logs\\"} << QList<int>{}
                                           << "E:, E:\\mnt\\logs";
    QTest::newRow("only mount point deleted") << QStringList{"E:\\"} << QList<int>{0} << "";
    // The deleted path adds no text, yet the second one still brings its separator, hence the
    // leading comma.
    QTest::newRow("first deleted keeps the separator") << QStringList{"E:\\", "F:\\"} << QList<int>{0} << ", F:";
    // A single letter gets its colon added.
    QTest::newRow("bare letter") << QStringList{"E"} << QList<int>{} << "E:";
    QTest::newRow("no trailing backslash is kept whole") << QStringList{"E:", "E:\\mnt\\db"} << QList<int>{}
                                                         << "E:, E:\\mnt\\db";
}

void TestFractSpace::mountPoints()
{
    QFETCH(QStringList, paths);
    QFETCH(QList<int>, deleted);
    QFETCH(QString, text);
    // The paths start out live; the row then marks some as deleted by their index.
    KVR_FS_LUN lun = FsLun("l", paths);
    for (int i : deleted)
        lun.mountPoints[size_t(i)].state = KVR_FS_STATE_DELETED;
    QCOMPARE(JoinMountPoints(lun), text);
}

void TestFractSpace::statusList()
{
    // Declared before the rig, so it is destroyed after it and is in place for the whole life of
    // the sheet, closing included.
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    // The list belongs to the first page, which is filled without the test having to choose it.
    const CListCtrlEx* list = rig.sheet->m_page1.m_pList;
    // Deleted hosts and LUNs are left out; every other LUN is a row.
    QCOMPARE(Rows(list), (QStringList{"E:", "F:, F:\\mnt\\logs", "G:", "I:"}));
    QCOMPARE(list->topLevelItem(2)->text(5), QStringLiteral("5120"));
    QCOMPARE(list->ToolTipText(1, 0), QStringLiteral("F:, F:\\mnt\\logs"));
    // Just the mount point column has a tip: one for each of the four rows, none in column 1.
    QCOMPARE(list->ToolTipText(1, 1), QString());
    QCOMPARE(list->ToolTipCount(), 4);
    QVERIFY(list->Header()->m_bMultiLine);
    QCOMPARE(list->Header()->DisplayText(0), QStringLiteral("Drive Letter or\n MountPoint"));
    // The title has two lines, so the header must be at least two text lines high or the second
    // would be cut off.
    QVERIFY(list->Header()->height() >= 2 * list->Header()->fontMetrics().height());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::statusSelectionSurvivesRefill()
{
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    CListCtrlEx* list = rig.sheet->m_page1.m_pList;
    // Row 2 is "G:", the LUN of vol2.
    list->setCurrentItem(list->topLevelItem(2));
    // The spy is set up before the reload is posted, so the signal cannot be missed.
    QSignalSpy changed(&rig.sheet->Service(), &CFractSpaceService::settingsChanged);
    // A row is added in front: the selection follows the text, not the place.
    QVERIFY(rig.lab->updateHost("EXCH01", [](LabHost& h) {
        auto& luns = h.monitor->settings.hosts[0].volumes[0].luns;
        luns.insert(luns.begin(), FsLun("d", {"D:\\"}));
    }, nullptr));
    rig.sheet->PostReload();
    // The reload is answered later through the event loop, so the test waits for the signal before
    // it looks at the list.
    QTRY_COMPARE(changed.size(), 1);
    // The new "D:" row moves "G:" from row 2 to row 3; a selection kept by number would now be on
    // "F:, F:\mnt\logs".
    QCOMPARE(list->topLevelItemCount(), 5);
    QVERIFY(list->currentItem() && list->currentItem()->isSelected());
    QCOMPARE(list->currentItem()->text(0), QStringLiteral("G:"));
    // The row's text changes: nothing is selected.
    QVERIFY(rig.lab->updateHost("EXCH01", [](LabHost& h) {
        h.monitor->settings.hosts[0].volumes[1].luns[0].mountPoints[0].path = "G:\\db\\";
    }, nullptr));
    rig.sheet->PostReload();
    // The row now reads "G:\db", which no longer matches the remembered "G:".
    QTRY_COMPARE(changed.size(), 2);
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::withoutServiceEachPageSaysSo()
{
    const QString cannot = QStringLiteral("Cannot connect to KovarService, please check if it is running.");
    MsgResponder boxes;
    // The missing service is reported first, then one "cannot connect" message for each of the two
    // pages.
    boxes.expect(QStringLiteral("Error: KovarService is not installed\n Please consult the Kovar documentation to "
                                "troubleshoot the problem."))
        .expect(cannot)
        .expect(cannot);
    Rig rig;
    // Monitoring counts as started even without the service, so the sheet opens with empty pages
    // instead of failing.
    QVERIFY(rig.start([](LabMonitor& m) { m.installed = false; }));
    QCOMPARE(rig.sheet->m_page1.m_pList->topLevelItemCount(), 0);
    auto& page = rig.policyPage();
    QCOMPARE(page.m_pTree->topLevelItemCount(), 0);
    // OK closes the empty sheet: nothing to validate, nothing stored.
    rig.sheet->PressButton(PSBTN_OK);
    QVERIFY(!rig.sheet->isVisible());
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::validatePolicy_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("retain");
    QTest::addColumn<QString>("disable");
    QTest::addColumn<QStringList>("messages");
    // With -1 the test expects the old policy whole, and the storedRetain of that row is not
    // looked at.
    QTest::addColumn<int>("storedTrigger"); // -1: nothing stored
    QTest::addColumn<int>("storedRetain");
    const QString deletion =
        QStringLiteral("Warning: The Backup Deletion Policy Trigger value\n has to be between 1 and 99.");
    const QString dismount = QStringLiteral("Warning: The Disable DB Policy Trigger value\n has to be between 1 and 99.");
    const QString zero = QStringLiteral("Warning: The Auto-Deletion Policy Backup Retain Number could not be zero!\n "
                                        "Please enter value bigger or equal 1.");
    const QString retainRange = QStringLiteral("Please enter an integer between 1 and 256.");
    QTest::newRow("accepted") << "75" << "9" << "95" << QStringList() << 75 << 9;
    // The trigger must stay below the dismount point, so 80 against 70 becomes 70 - 1 = 69. It is
    // stored after the warning, not refused.
    QTest::newRow("trigger at the dismount point is lowered") << "80" << "8" << "70" << QStringList{kAdjusted} << 69 << 8;
    // Equal values would normally be lowered, but 1 is already the smallest trigger, so nothing
    // changes and no warning appears.
    QTest::newRow("both 1") << "1" << "1" << "1" << QStringList() << 1 << 1;
    // 1 - 1 = 0 would be out of range, so the lowered trigger stops at 1.
    QTest::newRow("dismount 1 lowers to 1") << "5" << "8" << "1" << QStringList{kAdjusted} << 1 << 8;
    QTest::newRow("trigger 0") << "0" << "8" << "90" << QStringList{deletion} << -1 << 0;
    // An empty field and one with letters get the same message as 0.
    QTest::newRow("trigger empty") << "" << "8" << "90" << QStringList{deletion} << -1 << 0;
    QTest::newRow("trigger not a number") << "x" << "8" << "90" << QStringList{deletion} << -1 << 0;
    QTest::newRow("dismount 0") << "70" << "8" << "0" << QStringList{dismount} << -1 << 0;
    // Zero has a message of its own; the general range message is for values above 256.
    QTest::newRow("retain 0") << "70" << "0" << "90" << QStringList{zero} << -1 << 0;
    QTest::newRow("retain 300") << "70" << "300" << "90" << QStringList{retainRange} << -1 << 0;
    // The upper bound itself is accepted.
    QTest::newRow("retain 256") << "70" << "256" << "90" << QStringList() << 70 << 256;
}

void TestFractSpace::validatePolicy()
{
    QFETCH(QString, trigger);
    QFETCH(QString, retain);
    QFETCH(QString, disable);
    QFETCH(QStringList, messages);
    QFETCH(int, storedTrigger);
    QFETCH(int, storedRetain);
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    // The page opens on the default policy, so the edits below go there and the checks read
    // defaultPolicy.
    QVERIFY(page.m_bDefaultSelected);
    Type(page.m_pDeleteTrigger, trigger);
    Type(page.m_pRetain, retain);
    Type(page.m_pDisableTrigger, disable);
    for (const QString& m : messages)
        boxes.expect(m);
    // Typing alone has to enable Apply, also for values that will be refused.
    QVERIFY(rig.sheet->applyButton()->isEnabled());
    rig.sheet->PressButton(PSBTN_APPLYNOW);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    const KVR_FS_POLICY stored = Stored(*rig.lab).defaultPolicy;
    if (storedTrigger < 0) {
        // Nothing reached the service, and the page still holds the edits.
        QCOMPARE(stored, Policy(70, 8, 90));
        QVERIFY(rig.sheet->applyButton()->isEnabled());
    } else {
        QCOMPARE(stored.deleteTriggerPercent, DWORD(storedTrigger));
        QCOMPARE(stored.backupsToRetain, DWORD(storedRetain));
        // This value has no field on the page, so it must be carried over from the policy that was
        // read.
        QCOMPARE(stored.reserved, DWORD(7));
        QVERIFY(!rig.sheet->applyButton()->isEnabled());
    }
}

void TestFractSpace::applyPaths_data()
{
    QTest::addColumn<int>("fault");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<QString>("message");
    // storedAtOnce is the state when Apply returns, storedLater the state after a late answer has
    // come in.
    QTest::addColumn<bool>("storedAtOnce");
    QTest::addColumn<bool>("storedLater");
    QTest::newRow("stored") << 0 << 0 << "" << true << true;
    QTest::newRow("refused") << int(E_ACCESSDENIED) << 0 << "SetFractSpacePolicies Failed\n\nError Code: 0x80070005."
                             << false << false;
    // The service takes 900 ms and Apply waits 300, so the user is told that the store is still
    // going on, and it succeeds afterwards.
    QTest::newRow("answers after the limit")
        << 0 << 900 << QString::fromLatin1(CFractSpacePropertySheet::kStillStoringText) << false << true;
    // The first message is the same as for a late success, because the outcome is not known yet
    // when Apply gives up waiting.
    QTest::newRow("fails after the limit") << int(E_FAIL) << 900
                                           << QString::fromLatin1(CFractSpacePropertySheet::kStillStoringText)
                                           << false << false;
}

void TestFractSpace::applyPaths()
{
    QFETCH(int, fault);
    QFETCH(int, delayMs);
    QFETCH(QString, message);
    QFETCH(bool, storedAtOnce);
    QFETCH(bool, storedLater);
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start({}, {0, 0, 300}), qPrintable(rig.builder.error()));
    // Set after the start, so opening the sheet is neither delayed nor refused.
    rig.fault("SetFractSpacePolicies", HRESULT(fault), delayMs);
    auto& page = rig.policyPage();
    Type(page.m_pDeleteTrigger, "66");
    if (!message.isEmpty())
        boxes.expect(message);
    QElapsedTimer clock;
    clock.start();
    rig.sheet->PressButton(PSBTN_APPLYNOW);
    // 800 lies between the limit of 300 and the service's 900, so passing shows that Apply did not
    // wait for the late answer.
    QVERIFY2(clock.elapsed() < 800, qPrintable(QString::number(clock.elapsed())));
    // The sheet must be usable again once Apply has returned, whatever the outcome.
    QVERIFY(rig.sheet->isEnabled());
    QCOMPARE(Stored(*rig.lab).defaultPolicy.deleteTriggerPercent == 66, storedAtOnce);
    // A store that was not confirmed leaves the page changed.
    QCOMPARE(rig.sheet->applyButton()->isEnabled(), !storedAtOnce);
    if (delayMs) {
        // The late failure opens a second box, with the code of E_FAIL. It is announced here,
        // before the event loop runs and the answer can arrive.
        if (!storedLater)
            boxes.expect(QStringLiteral("SetFractSpacePolicies Failed\n\nError Code: 0x80004005."));
        QTRY_COMPARE_WITH_TIMEOUT(boxes.shown().size(), storedLater ? 1 : 2, 3000);
        // A late success opens no box, so the check above passes at once with one; 1200 ms gives
        // the 900 ms store time to finish. After a failure the second box has already marked the
        // end.
        QTest::qWait(storedLater ? 1200 : 0);
    }
    QCOMPARE(Stored(*rig.lab).defaultPolicy.deleteTriggerPercent == 66, storedLater);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::selectionChangeWithEdits_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("storedDefaultTrigger");
    // Yes stores the typed 55, No leaves the default policy at its 70.
    QTest::newRow("stored when asked") << IDYES << 55;
    QTest::newRow("dropped when not") << IDNO << 70;
}

void TestFractSpace::selectionStaysWhenEditsDoNotPass()
{
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    Type(page.m_pDeleteTrigger, "0");
    // Two boxes follow one another: the question, answered Yes, and then the warning about the 0
    // that was to be stored.
    boxes.expect(QStringLiteral("The policy of the default policy has been changed.\n\nDo you want to store the "
                                "changes?"),
                 IDYES)
        .expect(QStringLiteral("Warning: The Backup Deletion Policy Trigger value\n has to be between 1 and 99."));
    // The boxes open and are answered inside this call, so the result can be checked right after
    // it.
    page.m_pTree->setCurrentItem(rig.item("vol2"));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The user is kept on the default policy with the edit to mend.
    QCOMPARE(page.m_pTree->currentItem(), rig.item("Default Policy"));
    QVERIFY(page.m_bDefaultSelected);
    // The refused value stays in the field; putting back the stored 70 would lose what the user
    // typed.
    QCOMPARE(page.m_pDeleteTrigger->text(), QStringLiteral("0"));
    // A refused edit must not even start a store, so there is nothing to wait for.
    QVERIFY(!rig.sheet->Service().StorePending());
    QCOMPARE(Stored(*rig.lab).defaultPolicy, Policy(70, 8, 90));
}

void TestFractSpace::selectionChangeWithEdits()
{
    QFETCH(int, answer);
    QFETCH(int, storedDefaultTrigger);
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    Type(page.m_pDeleteTrigger, "55");
    boxes.expect(QStringLiteral("The policy of the default policy has been changed.\n\nDo you want to store the "
                                "changes?"),
                 answer);
    // The question comes up during the change of selection, while the edit of the default policy
    // is still there to be stored.
    page.m_pTree->setCurrentItem(rig.item("vol2"));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    // The fields now show the volume's own policy, never the edits.
    QCOMPARE(page.m_pDeleteTrigger->text(), QStringLiteral("60"));
    QVERIFY(page.m_pDeleteTrigger->isEnabled());
    // After a Yes the store runs in the background, so the settings are read once it has ended.
    QTRY_VERIFY(!rig.sheet->Service().StorePending());
    const KVR_FRACTIONAL_SPACE_SETTINGS stored = Stored(*rig.lab);
    QCOMPARE(stored.defaultPolicy.deleteTriggerPercent, DWORD(storedDefaultTrigger));
    // The 55 typed for the default policy must not have gone to the volume just selected.
    QCOMPARE(StoredVolume(stored, "vol2")->policy, Policy(60, 6, 85));
    // Apply now edits the volume; the default stays as it is.
    Type(page.m_pRetain, "12");
    rig.sheet->PressButton(PSBTN_APPLYNOW);
    // Retain alone changed, from 6 to 12; the trigger of 60 shows that Apply took the volume's
    // values from the fields.
    QCOMPARE(StoredVolume(Stored(*rig.lab), "vol2")->policy, Policy(60, 12, 85));
    QCOMPARE(Stored(*rig.lab).defaultPolicy.deleteTriggerPercent, DWORD(storedDefaultTrigger));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::volumeWithoutPolicyIsNeverWritten_data()
{
    QTest::addColumn<QString>("item");
    // The LUN selects its volume's policy.
    QTest::newRow("LUN of a volume without policy") << "I:";
    // The root edits nothing, not the volume selected before it.
    QTest::newRow("root after a volume") << "Host";
}

void TestFractSpace::volumeWithoutPolicyIsNeverWritten()
{
    QFETCH(QString, item);
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    // vol2 is chosen first so that the fields hold 60, 6 and 85. If they were written to vol3, its
    // 50, 4 and 80 would show it.
    page.m_pTree->setCurrentItem(rig.item("vol2"));
    page.m_pTree->setCurrentItem(rig.item(item));
    QVERIFY(!page.m_pDeleteTrigger->isEnabled());
    QVERIFY(!page.m_pRetain->isEnabled());
    // No edited policy means that there is nothing for Apply to write, whatever numbers the fields
    // show.
    QVERIFY(!page.EditedPolicy());
    // A refresh keeps the fields shut.
    QSignalSpy changed(&rig.sheet->Service(), &CFractSpaceService::settingsChanged);
    rig.sheet->PostReload();
    QTRY_COMPARE(changed.size(), 1);
    QVERIFY(!page.m_pDeleteTrigger->isEnabled());
    QVERIFY(!page.EditedPolicy());
    // The fields still hold vol2's values; neither Apply nor OK puts them
    // into vol3.
    QCOMPARE(page.ValidateAndApply(), TRUE_);
    rig.sheet->PressButton(PSBTN_OK);
    QVERIFY(!rig.sheet->isVisible());
    // A store begun by OK would outlive the visible sheet, so the settings are compared when none
    // is pending.
    QTRY_VERIFY(!rig.sheet->Service().StorePending());
    QCOMPARE(StoredVolume(Stored(*rig.lab), "vol3")->policy, Policy(50, 4, 80));
    QCOMPARE(StoredVolume(Stored(*rig.lab), "vol2")->policy, Policy(60, 6, 85));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::deleteConfirmations_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("offered");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("answer");
    // In these columns 2 means deleted and 0 unchanged. Deleting marks the record and keeps it in
    // the settings.
    QTest::addColumn<int>("hostState");
    QTest::addColumn<int>("vol2State");
    QTest::addColumn<QStringList>("rows"); // the status list afterwards
    const QString hostQ = QStringLiteral("Do you want to remove host EXCH01 and its volumes from the list of the "
                                         "Kovarin Monitoring Service?\n\nThe change is stored at once.");
    const QString volQ = QStringLiteral("Do you want to remove volume vol2 of host EXCH01 from the list of the Kovarin "
                                        "Monitoring Service?\n\nThe change is stored at once.");
    const QStringList all{"E:", "F:, F:\\mnt\\logs", "G:", "I:"};
    // Deleting the host leaves vol2's own state at 0, yet the status list is empty because a
    // deleted host's LUNs are not shown.
    QTest::newRow("host, yes") << "EXCH01" << true << hostQ << IDYES << 2 << 0 << QStringList();
    QTest::newRow("host, no") << "EXCH01" << true << hostQ << IDNO << 0 << 0 << all;
    QTest::newRow("volume, yes") << "vol2" << true << volQ << IDYES << 0 << 2 << QStringList{"E:", "F:, F:\\mnt\\logs", "I:"};
    QTest::newRow("volume, no") << "vol2" << true << volQ << IDNO << 0 << 0 << all;
    // The command is offered for the default policy, but it ends in a message and removes nothing.
    QTest::newRow("default policy") << "Default Policy" << true << "Warning! Cannot delete Default Policies" << IDOK
                                    << 0 << 0 << all;
    // A LUN or the root cannot be deleted, so no box is expected and DeleteTreeItem() is not
    // called.
    QTest::newRow("LUN") << "G:" << false << "" << 0 << 0 << 0 << all;
    QTest::newRow("root") << "Host" << false << "" << 0 << 0 << 0 << all;
}

void TestFractSpace::deleteConfirmations()
{
    QFETCH(QString, item);
    QFETCH(bool, offered);
    QFETCH(QString, box);
    QFETCH(int, answer);
    QFETCH(int, hostState);
    QFETCH(int, vol2State);
    QFETCH(QStringList, rows);
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    // After the deletion this pointer is not used again; the item is looked up by its text.
    QTreeWidgetItem* target = rig.item(item);
    QVERIFY(target);
    QCOMPARE(CFractSpacePolicySettingsDlg::CanDelete(target), offered);
    if (!box.isEmpty())
        boxes.expect(box, answer);
    if (offered)
        page.DeleteTreeItem(target);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    const bool removed = hostState == 2 || vol2State == 2;
    // The item leaves the tree at once, before the store is known to have finished.
    QCOMPARE(rig.item(item) == nullptr, removed);
    QTRY_VERIFY(!rig.sheet->Service().StorePending());
    const KVR_FRACTIONAL_SPACE_SETTINGS stored = Stored(*rig.lab);
    // The index still fits after a deletion, because the host record stays in the list.
    QCOMPARE(int(stored.hosts[0].state), hostState);
    QCOMPARE(int(StoredVolume(stored, "vol2")->state), vol2State);
    // The other volumes and the deleted host stay as they were.
    QCOMPARE(StoredVolume(stored, "vol1")->state, DWORD(0));
    QCOMPARE(stored.hosts[1].state, KVR_FS_STATE_DELETED);
    QCOMPARE(Rows(rig.sheet->m_page1.m_pList), rows);
    // The deleted item was selected or gone, so the page must fall back to the default policy.
    if (removed)
        QVERIFY(page.m_bDefaultSelected);
}

void TestFractSpace::selectionFoundAgainAfterReload()
{
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    auto& page = rig.policyPage();
    // Selecting the LUN shows the policy of its volume, so retain reads vol2's 6.
    page.m_pTree->setCurrentItem(rig.item("G:"));
    QCOMPARE(page.m_pRetain->text(), QStringLiteral("6"));
    // The service lists its volumes in another order and vol2 changed: the
    // page finds vol2 by its names and follows it.
    QVERIFY(rig.lab->updateHost("EXCH01", [](LabHost& h) {
        auto& volumes = h.monitor->settings.hosts[0].volumes;
        // vol2 moves from index 1 to 0, and the next line therefore changes vol2. A page that
        // remembered the index would now show and write vol1.
        std::swap(volumes[0], volumes[1]);
        volumes[0].policy.backupsToRetain = 11;
    }, nullptr));
    QSignalSpy changed(&rig.sheet->Service(), &CFractSpaceService::settingsChanged);
    rig.sheet->PostReload();
    QTRY_COMPARE(changed.size(), 1);
    QCOMPARE(page.m_pRetain->text(), QStringLiteral("11"));
    Type(page.m_pDeleteTrigger, "45");
    rig.sheet->PressButton(PSBTN_APPLYNOW);
    const KVR_FRACTIONAL_SPACE_SETTINGS stored = Stored(*rig.lab);
    // 45 was typed, 11 came with the reload and 85 never changed: Apply builds on the reloaded
    // policy, not on the one first shown.
    QCOMPARE(StoredVolume(stored, "vol2")->policy, Policy(45, 11, 85));
    // vol1 now has vol2's old place and must not have received the edit.
    QCOMPARE(StoredVolume(stored, "vol1")->policy, Policy(70, 8, 90));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::outsideTextShownAsIs()
{
    // Names from the service are shown as they are, overrides made visible,
    // and still find their record.
    const QString volume = QStringLiteral("vol\u202E2");
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start([&](LabMonitor& m) {
        KVR_FS_VOLUME& v = m.settings.hosts[0].volumes[1];
        v.name = volume;
        // The tags must appear as plain characters in the list, the tip and the tree instead of
        // being drawn as bold text.
        v.luns[0].mountPoints[0].path = QStringLiteral("G:\\<b>db</b>\\");
    }), qPrintable(rig.builder.error()));
    const QString lun = QStringLiteral("G:\\<b>db</b>");
    // value() gives an empty string when the row is missing, so the comparison fails instead of
    // the test crashing.
    QCOMPARE(Rows(rig.sheet->m_page1.m_pList).value(2), lun);
    QCOMPARE(rig.sheet->m_page1.m_pList->ToolTipText(2, 0), lun);
    auto& page = rig.policyPage();
    // The tree shows the override spelled out, while the record keeps the real character.
    QTreeWidgetItem* item = rig.item(QStringLiteral("vol<U+202E>2"));
    QVERIFY(item);
    QVERIFY(rig.item(lun));
    page.m_pTree->setCurrentItem(item);
    QCOMPARE(page.m_pRetain->text(), QStringLiteral("6"));
    Type(page.m_pRetain, "9");
    rig.sheet->PressButton(PSBTN_APPLYNOW);
    // The record is looked up by its raw name, which shows that the visible spelling was used for
    // display and not written back.
    QCOMPARE(StoredVolume(Stored(*rig.lab), volume)->policy.backupsToRetain, DWORD(9));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::helpFollowsThePage()
{
    // Without a help file each context falls back to the default topic.
    MsgResponder boxes;
    Rig rig;
    QVERIFY2(rig.start(), qPrintable(rig.builder.error()));
    HelpService::instance().setHelpFile(QString());
    // The help service is shared by the whole process, so requests from earlier tests are dropped
    // before counting.
    HelpService::instance().clearRequests();
    rig.sheet->PressButton(PSBTN_HELP);
    // Called just to change the page, so the second press asks with the other page's context.
    rig.policyPage();
    rig.sheet->PressButton(PSBTN_HELP);
    QList<QPair<int, DWORD>> asked;
    for (const HelpRequest& r : HelpService::instance().requests())
        asked.append({int(r.kind), r.contextId});
    const int context = int(HelpRequest::Kind::Context), topic = int(HelpRequest::Kind::DefaultTopic);
    // Each press leaves two requests, the page's context and then the fallback: 131609 for the
    // status page and 131602 for the policy page.
    QCOMPARE(asked, (QList<QPair<int, DWORD>>{{context, 131609}, {topic, 0}, {context, 131602}, {topic, 0}}));
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

void TestFractSpace::commandOpensOnTheServer_data()
{
    QTest::addColumn<QString>("connected"); // empty: no connection yet
    QTest::addColumn<int>("retain");         // the default policy of the host the sheet shows
    // The stored choice is EXCH01, whose default policy keeps 8 backups.
    QTest::newRow("no connection: the last server chosen") << "" << 8;
    // The stored choice may name a server that was refused since.
    QTest::newRow("the live connection's server") << "EXCH02" << 20;
}

void TestFractSpace::commandOpensOnTheServer()
{
    QFETCH(QString, connected);
    QFETCH(int, retain);
    LabBuilder b;
    // No Rig here: the command under test makes its own sheet, so the test needs the lab alone.
    b.host("EXCH01").with([](LabHost& h) { h.monitor = Monitor(); });
    b.host("EXCH02").with([](LabHost& h) {
        h.monitor = Monitor();
        // The hosts differ in this one number, which tells the test whose settings the sheet has
        // loaded.
        h.monitor->settings.defaultPolicy.backupsToRetain = 20;
    });
    QVERIFY2(b.buildAndRegister(), qPrintable(b.error()));
    QString stored = QStringLiteral("EXCH01");
    QVERIFY(GetSetClientString(stored, TRUE_, QStringLiteral("ConnectedExchServer")));
    CServerConnection conn;
    if (!connected.isEmpty()) {
        CConnectionState state;
        // An object that does nothing is enough as the server, because the sheet gets its settings
        // from the monitoring service.
        state.m_pServer = ComPtr<IKvrServer>::attach(new NullKvrServer);
        state.m_strServerName = connected;
        conn.Accept(state);
    }
    MsgResponder boxes;
    // No row expects -1, so the test fails if the sheet never opened.
    int shown = -1;
    ModalDriver driver;
    // Registered before the command runs, because the command does not return while its modal
    // sheet is open; the click on Cancel ends it.
    driver.onNext([&](QWidget* modal) {
        auto* sheet = qobject_cast<CFractSpacePropertySheet*>(modal);
        QVERIFY(sheet);
        QVERIFY(sheet->Settings());
        shown = int(sheet->Settings()->defaultPolicy.backupsToRetain);
        ModalDriver::click(modal, "Cancel");
    });
    RunFractSpaceSheet(conn);
    QCOMPARE(shown, retain);
    QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
}

// The tests show widgets, so QTEST_MAIN sets up a QApplication. The moc output is included because
// the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestFractSpace)
#include "tst_fractspace.moc"
