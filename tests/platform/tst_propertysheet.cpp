// Property sheets: which page gets which call, in what order, and when the
// sheet stays open.

#include "platform/classlib/ddx.h"
#include "platform/classlib/propertysheet.h"
#include "platform/shell/help.h"
#include "platform/shell/shellexec.h"
#include "platform/win/messagebox.h"
#include "support/modaldriver.h"
#include "support/msgresponder.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QtTest>

namespace {

// Logs "<page>:<call>"; calls named in refuse return FALSE.
class RecordingPage : public CPropertyPage {
public:
    // The log is borrowed, not owned, and must outlive the page, because later calls keep
    // appending to it. Several pages can share one log, which is how a test sees the order of
    // calls across pages.
    RecordingPage(const QString& name, QStringList* log, DWORD helpId = 0)
        : CPropertyPage(name, helpId), m_name(name), m_log(log)
    {
    }
    // Holds call names as rec() receives them. The setactive, kill, apply and querycancel handlers
    // look here; adding "init", "ok", "cancel" or "reset" changes nothing.
    QSet<QString> refuse;

    BOOL OnInitDialog() override
    {
        rec("init");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override
    {
        rec("setactive");
        // The call is logged before the refusal is decided, so a refused call still shows in the
        // log. A refusal also skips the base class handler.
        return refuse.contains("setactive") ? 0 : CPropertyPage::OnSetActive();
    }
    BOOL OnKillActive() override
    {
        rec("kill");
        // Refusing here bypasses the base class, whose OnKillActive validates the page's data;
        // CountPage leaves that handler in place to test it.
        return refuse.contains("kill") ? 0 : CPropertyPage::OnKillActive();
    }
    BOOL OnApply() override
    {
        rec("apply");
        return refuse.contains("apply") ? 0 : CPropertyPage::OnApply();
    }
    void OnOK() override { rec("ok"); }
    void OnCancel() override { rec("cancel"); }
    void OnReset() override
    {
        rec("reset");
        CPropertyPage::OnReset();
    }
    BOOL OnQueryCancel() override
    {
        rec("querycancel");
        return refuse.contains("querycancel") ? 0 : TRUE_;
    }

private:
    void rec(const char* what) { m_log->append(m_name + ':' + what); }
    QString m_name;
    QStringList* m_log;
};

// A page with one validated number, to see the base class's data exchange.
class CountPage : public CPropertyPage {
public:
    // The edit is built here rather than in OnInitDialog, so it exists before the first data
    // exchange uses it.
    CountPage() : CPropertyPage("Count")
    {
        auto* layout = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        layout->addWidget(edit);
    }
    void DoDataExchange(CDataExchange* pDX) override
    {
        // The transfer comes before the range check, so that on the way from control to member
        // DDV_MinMaxInt judges the number just typed and not the previous one.
        DDX_Text(pDX, edit, count);
        DDV_MinMaxInt(pDX, count, 1, 10);
    }
    QLineEdit* edit;
    int count = 3;
};

// The pages are declared after the sheet, so they die first, as caller-owned
// pages often do.
struct ThreePages {
    // Declared first and so destroyed last: the pages point to this list and must not outlive it.
    QStringList log;
    CPropertySheet sheet{"Properties"};
    // A alone has a help topic. B and C keep the default id 0, which leaves the Help button
    // disabled when such a page is active.
    RecordingPage a{"A", &log, 0x20001};
    RecordingPage b{"B", &log};
    RecordingPage c{"C", &log};
    // Lets table rows name a page by index or letter: 0 or 'A' is a, 1 or 'B' is b, 2 or 'C' is c.
    RecordingPage* page[3] = {&a, &b, &c};

    ThreePages()
    {
        // The order of these calls fixes the tab indexes 0, 1 and 2 that the tests use.
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
    }
};

// Sends a real mouse click to the middle of the tab, so the switch starts in the tab bar as it
// does for a user, not in SetActivePage.
void clickTab(CPropertySheet& sheet, int index)
{
    QTabBar* bar = sheet.tabWidget()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

} // namespace

// Each test builds its own sheet, drives it through SetActivePage, PressButton or a click, and
// compares the page log with the exact expected sequence. The log is usually cleared after the
// setup, so that only the calls caused by the step under test are compared.
class TestPropertySheet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        qunsetenv("KOVARIN_HELP_FILE");
        // The hook reports success without opening anything, so asking for help in a test starts
        // no outside program.
        SetOpenUrlHook([](const QUrl&) { return true; });
    }

    void pagesAreCreatedWhenFirstShown()
    {
        ThreePages f;
        f.sheet.open();
        QCOMPARE(f.log, QStringList({"A:init", "A:setactive"}));
        QVERIFY(f.a.IsCreated());
        QVERIFY(!f.b.IsCreated());
        QVERIFY(!f.c.IsCreated());

        f.log.clear();
        QVERIFY(f.sheet.SetActivePage(2));
        // The old page is asked to leave before the new one is created. B lies between the two but
        // is passed over, so it stays uncreated.
        QCOMPARE(f.log, QStringList({"A:kill", "C:init", "C:setactive"}));
        QVERIFY(!f.b.IsCreated());

        f.log.clear();
        clickTab(f.sheet, 0);
        // A was created on opening, so coming back activates it without a second init.
        QCOMPARE(f.log, QStringList({"C:kill", "A:setactive"}));
        QCOMPARE(f.sheet.GetActivePage(), &f.a);
        QVERIFY(f.a.isVisible());
    }

    void startPageChosenBeforeShowing()
    {
        ThreePages f;
        // Before the sheet is open this only picks the start page: A is neither created nor sent a
        // kill, as the log shows.
        f.sheet.SetActivePage(1);
        f.sheet.open();
        QCOMPARE(f.log, QStringList({"B:init", "B:setactive"}));
        QCOMPARE(f.sheet.tabWidget()->currentIndex(), 1);
    }

    void switchRefused_data()
    {
        QTest::addColumn<QString>("refuse");
        QTest::addColumn<bool>("byClick");
        QTest::addColumn<QStringList>("expected");

        // A refused kill ends the switch at once, so B is not even created.
        const QStringList killed{"A:kill"};
        // B has to be created before it can refuse. A has by then been told it is inactive, so it
        // gets a second setactive to become the current page again.
        const QStringList notEntered{"A:kill", "B:init", "B:setactive", "A:setactive"};
        QTest::newRow("kill-active refused, tab click") << "A:kill" << true << killed;
        QTest::newRow("kill-active refused, SetActivePage") << "A:kill" << false << killed;
        QTest::newRow("set-active refused, tab click") << "B:setactive" << true << notEntered;
        QTest::newRow("set-active refused, SetActivePage") << "B:setactive" << false << notEntered;
    }

    void switchRefused()
    {
        QFETCH(QString, refuse);
        QFETCH(bool, byClick);
        QFETCH(QStringList, expected);

        ThreePages f;
        f.sheet.open();
        const QStringList parts = refuse.split(':');
        // "B:setactive" splits into "B" and "setactive"; 'B' - 'A' is 1, so page[1] gets
        // "setactive" in its refuse set.
        f.page[parts[0][0].unicode() - 'A']->refuse << parts[1];
        f.log.clear();

        // A click returns no result, so only the SetActivePage branch can check for failure
        // directly; the checks below cover both.
        if (byClick)
            clickTab(f.sheet, 1);
        else
            QVERIFY(!f.sheet.SetActivePage(1));

        QCOMPARE(f.log, expected);
        QCOMPARE(f.sheet.GetActiveIndex(), 0);
        // The tab widget keeps an index of its own, which must agree with the sheet's after a
        // refusal or the wrong tab would look selected.
        QCOMPARE(f.sheet.tabWidget()->currentIndex(), 0);
    }

    void buttons_data()
    {
        // Pages to switch to in turn after opening on A; an empty list stays on A.
        QTest::addColumn<QList<int>>("visit");
        QTest::addColumn<QString>("refuse");
        // Index of the page marked as changed before the button is pressed, or -1 for none.
        QTest::addColumn<int>("modify");
        QTest::addColumn<int>("button");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("outcome"); // -1 still open, else QDialog's result
        // Compared only in rows where the sheet stays open.
        QTest::addColumn<int>("active");

        const int open = -1, accepted = QDialog::Accepted, rejected = QDialog::Rejected;
        QTest::newRow("ok on the start page")
            << QList<int>{} << "" << -1 << PSBTN_OK << QStringList{"A:kill", "A:apply", "A:ok"} << accepted << 0;
        // The current page C is asked to leave first; then the created pages are applied in tab
        // order, each getting its ok straight after its own apply. B was never shown and gets no
        // call.
        QTest::newRow("ok applies the created pages in order, not the unseen one")
            << QList<int>{2} << "" << -1 << PSBTN_OK
            << QStringList{"C:kill", "A:apply", "A:ok", "C:apply", "C:ok"} << accepted << 0;
        // A has already had its apply and ok when B refuses, and neither is undone. C, which comes
        // after B, is not applied.
        QTest::newRow("ok with a refusing apply stops there and shows that page")
            << QList<int>{1, 2} << "B:apply" << -1 << PSBTN_OK
            << QStringList{"C:kill", "A:apply", "A:ok", "B:apply", "B:setactive"} << open << 1;
        QTest::newRow("ok refused by the current page's kill-active")
            << QList<int>{1} << "B:kill" << -1 << PSBTN_OK << QStringList{"B:kill"} << open << 1;
        // The kill sent to B before applying is balanced by a setactive, since B remains the
        // current page of an open sheet.
        QTest::newRow("apply applies every created page and reactivates the current one")
            << QList<int>{1} << "" << 1 << PSBTN_APPLYNOW
            << QStringList{"B:kill", "A:apply", "A:ok", "B:apply", "B:ok", "B:setactive"} << open << 1;
        QTest::newRow("apply refused by an earlier page moves to it")
            << QList<int>{2} << "A:apply" << 2 << PSBTN_APPLYNOW << QStringList{"C:kill", "A:apply", "A:setactive"}
            << open << 0;
        // The empty log shows that not even the kill is sent.
        QTest::newRow("apply does nothing while no page is modified")
            << QList<int>{} << "" << -1 << PSBTN_APPLYNOW << QStringList{} << open << 0;
        QTest::newRow("cancel resets the created pages")
            << QList<int>{2} << "" << -1 << PSBTN_CANCEL
            << QStringList{"C:querycancel", "A:reset", "A:cancel", "C:reset", "C:cancel"} << rejected << 0;
        QTest::newRow("cancel refused by the current page")
            << QList<int>{2} << "C:querycancel" << -1 << PSBTN_CANCEL << QStringList{"C:querycancel"} << open << 2;
    }

    void buttons()
    {
        QFETCH(QList<int>, visit);
        QFETCH(QString, refuse);
        QFETCH(int, modify);
        QFETCH(int, button);
        QFETCH(QStringList, expected);
        QFETCH(int, outcome);
        QFETCH(int, active);

        ThreePages f;
        f.sheet.open();
        // The visits come before the refusals are set, so a refusal can affect the button press
        // but not the way to the starting position.
        for (int index : visit)
            QVERIFY(f.sheet.SetActivePage(index));
        if (!refuse.isEmpty()) {
            const QStringList parts = refuse.split(':');
            f.page[parts[0][0].unicode() - 'A']->refuse << parts[1];
        }
        if (modify >= 0)
            f.page[modify]->SetModified();
        f.log.clear();

        f.sheet.PressButton(button);

        QCOMPARE(f.log, expected);
        QCOMPARE(f.sheet.isVisible(), outcome == -1);
        if (outcome == -1) {
            QCOMPARE(f.sheet.GetActiveIndex(), active);
            QCOMPARE(f.sheet.tabWidget()->currentIndex(), active);
        } else {
            QCOMPARE(f.sheet.result(), outcome);
        }
    }

    void defaultKillActiveValidatesPageData()
    {
        QStringList log;
        CPropertySheet sheet("Settings");
        CountPage count;
        RecordingPage other("B", &log);
        sheet.AddPage(&count);
        sheet.AddPage(&other);
        sheet.open();
        QCOMPARE(count.edit->text(), QString("3"));

        MsgResponder boxes;
        // Registered ahead of the switch, because the message box comes up while SetActivePage is
        // still running.
        boxes.expect("Please enter an integer between 1 and 10.");
        count.edit->setText("50");
        // 50 lies outside 1 to 10, so the base class's kill-active fails and the next page is not
        // created.
        QVERIFY(!sheet.SetActivePage(1));
        QCOMPARE(sheet.GetActiveIndex(), 0);
        QVERIFY(!other.IsCreated());
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));

        count.edit->setText("5");
        QVERIFY(sheet.SetActivePage(1));
        QCOMPARE(count.count, 5);

        // Coming back reloads the controls from the members.
        count.count = 7;
        QVERIFY(sheet.SetActivePage(0));
        QCOMPARE(count.edit->text(), QString("7"));
    }

    void applyButtonFollowsModifiedPages()
    {
        ThreePages f;
        f.sheet.open();
        QVERIFY(f.sheet.SetActivePage(1));
        QPushButton* apply = f.sheet.applyButton();
        // Showing pages does not count as a change.
        QVERIFY(!apply->isEnabled());

        f.a.SetModified();
        QVERIFY(apply->isEnabled());
        f.b.SetModified();
        f.a.SetModified(0);
        QVERIFY(apply->isEnabled()); // B is still changed
        f.b.SetModified(0);
        QVERIFY(!apply->isEnabled());

        f.a.SetModified();
        f.b.SetModified();
        f.b.refuse << "apply";
        // A is applied and loses its modified mark, then B refuses and keeps its own, which is
        // enough to leave the button enabled.
        f.sheet.PressButton(PSBTN_APPLYNOW);
        QVERIFY(apply->isEnabled());
        QVERIFY(!f.a.IsModified()); // A applied before B refused
        QVERIFY(f.b.IsModified());

        f.b.refuse.clear();
        f.sheet.PressButton(PSBTN_APPLYNOW);
        QVERIFY(!apply->isEnabled());
        QVERIFY(!f.b.IsModified());
        QVERIFY(f.sheet.isVisible());
    }

    void buttonFlags_data()
    {
        QTest::addColumn<DWORD>("flags");
        QTest::addColumn<bool>("apply");
        QTest::addColumn<bool>("help");
        QTest::newRow("default") << PSH_HASHELP << true << true;
        QTest::newRow("no apply") << (PSH_HASHELP | PSH_NOAPPLYNOW) << false << true;
        QTest::newRow("no help") << DWORD(0) << true << false;
    }

    void buttonFlags()
    {
        QFETCH(DWORD, flags);
        QFETCH(bool, apply);
        QFETCH(bool, help);

        QStringList log;
        CPropertySheet sheet("One page");
        RecordingPage page("Only", &log);
        sheet.AddPage(&page);
        sheet.setFlags(flags);
        sheet.open();
        // isVisible() is true only for a widget whose window is shown, so these checks must follow
        // open().
        QCOMPARE(sheet.applyButton()->isVisible(), apply);
        QCOMPARE(sheet.helpButton()->isVisible(), help);
        QVERIFY(sheet.okButton()->isVisible());
        QVERIFY(sheet.cancelButton()->isVisible());
        // A single page still sits in its tab.
        QVERIFY(sheet.tabWidget()->tabBar()->isVisible());
        QCOMPARE(sheet.tabWidget()->tabText(0), QString("Only"));
    }

    void helpAsksForTheActivePagesTopic()
    {
        ThreePages f;
        // The service is shared by the whole process, so requests left from elsewhere would spoil
        // the count below.
        HelpService::instance().clearRequests();
        QSignalSpy spy(&f.sheet, &CPropertySheet::helpRequested);
        f.sheet.open();
        QVERIFY(f.sheet.helpButton()->isEnabled());

        f.sheet.PressButton(PSBTN_HELP);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).value<DWORD>(), DWORD(0x20001));
        const QList<HelpRequest> requests = HelpService::instance().requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].contextId, DWORD(0x20001));

        QVERIFY(f.sheet.SetActivePage(1)); // B has no help id
        QVERIFY(!f.sheet.helpButton()->isEnabled());
    }

    void doModalIsApplicationModalAndRecreatesPages()
    {
        QStringList log;
        CPropertySheet sheet("Modal");
        RecordingPage a("A", &log);
        RecordingPage b("B", &log);
        sheet.AddPage(&a);
        sheet.AddPage(&b);

        {
            ModalDriver driver;
            // The handler must be set up before DoModal, which does not return until the sheet is
            // closed.
            driver.onNext([&](QWidget* modal) {
                QCOMPARE(modal, &sheet);
                QCOMPARE(modal->windowModality(), Qt::ApplicationModal);
                ModalDriver::click(modal, "ok");
            });
            QCOMPARE(sheet.DoModal(), IDOK);
        }
        QCOMPARE(log, QStringList({"A:init", "A:setactive", "A:kill", "A:apply", "A:ok"}));
        // Once DoModal returns the pages count as not created, which is why the second run logs
        // A:init again.
        QVERIFY(!a.IsCreated());

        log.clear();
        {
            ModalDriver driver;
            driver.onNext([](QWidget* modal) { ModalDriver::click(modal, "Cancel"); });
            QCOMPARE(sheet.DoModal(), IDCANCEL);
        }
        QCOMPARE(log, QStringList({"A:init", "A:setactive", "A:querycancel", "A:reset", "A:cancel"}));
    }

    void pageOwnership()
    {
        QStringList log;
        // A QPointer turns null when its object is deleted, so the test can see who survived the
        // sheet without touching freed memory.
        QPointer<RecordingPage> ownedShown = new RecordingPage("owned shown", &log);
        QPointer<RecordingPage> ownedUnseen = new RecordingPage("owned unseen", &log);
        QPointer<RecordingPage> callers = new RecordingPage("caller's", &log);
        {
            CPropertySheet sheet("Owner");
            sheet.AddPage(ownedShown, CPropertySheet::Ownership::Sheet);
            sheet.AddPage(callers);
            sheet.AddPage(ownedUnseen, CPropertySheet::Ownership::Sheet);
            sheet.open();
            // Leaves one owned page shown and the other never created; the sheet must delete both.
            QVERIFY(sheet.SetActivePage(1));
            QCOMPARE(callers->GetParentSheet(), &sheet);
        }
        QVERIFY(!ownedShown);
        QVERIFY(!ownedUnseen);
        QVERIFY(callers);
        // A page still parented to the sheet would be deleted with it, since Qt parents delete
        // their children.
        QCOMPARE(callers->parent(), nullptr);
        QCOMPARE(callers->GetParentSheet(), nullptr);
        delete callers;
    }
};

// Widgets need a QApplication, which this macro creates before running the tests.
QTEST_MAIN(TestPropertySheet)
#include "tst_propertysheet.moc"
