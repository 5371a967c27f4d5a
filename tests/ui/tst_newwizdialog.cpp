// The wizard engine: how Back, Next, Finish and Cancel travel through the
// pages, the route they keep, Enter, page creation and destruction, and the
// wizard window's help topics.

#include "platform/shell/help.h"
#include "platform/win/messagebox.h"
#include "ui/newwizdialog.h"
#include "ui/wizarddlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtTest>

#include <functional>
#include <utility>
#include <memory>
#include <vector>

namespace {

// Template ids start well above the page indexes, so an answer that mixed up the two would not
// land on a page by chance.
constexpr UINT kFirstId = 100;
constexpr UINT kUnknownId = 999;

UINT IdOf(int index) { return kFirstId + UINT(index); }

// A page whose answers the test sets; every step it is asked is logged as
// "<name>:<step>".
class StubPage : public CNewWizPage {
public:
    StubPage(const QString& name, QStringList* log) : m_name(name), m_log(log) {}

    // 0 lets the wizard choose: the following page for Next, the page shown before for Back. -1
    // stays on the page, and another value is taken as a template id.
    LRESULT next = 0;
    LRESULT back = 0;
    // Each flag is the answer of one step; they all start as agreement, so a test only sets the
    // refusal it is about.
    bool initOk = true;
    bool createOk = true;
    bool leaveOk = true;
    bool cancelOk = true;
    bool finishOk = true;
    // Called once, from inside OnSetActive or OnWizardNext.
    std::function<void(StubPage*)> whenActive;
    std::function<void(StubPage*)> whenAskedNext;

    int inits = 0;
    int destroys = 0;
    int kills = 0;
    int browseClicks = 0;
    QLineEdit* edit = nullptr;

    // The controls are built even when initOk is false, so a refused page has children that the
    // wizard must clean up. Their object names are what the Enter tests look up.
    BOOL OnInitDialog() override
    {
        CNewWizPage::OnInitDialog();
        ++inits;
        auto* box = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit"));
        auto* combo = new QComboBox(this);
        combo->setObjectName(QStringLiteral("combo"));
        combo->addItems({QStringLiteral("one"), QStringLiteral("two")});
        auto* editCombo = new QComboBox(this);
        editCombo->setObjectName(QStringLiteral("editCombo"));
        editCombo->setEditable(true);
        auto* radio = new QRadioButton(QStringLiteral("Radio"), this);
        radio->setObjectName(QStringLiteral("radio"));
        auto* check = new QCheckBox(QStringLiteral("Check"), this);
        check->setObjectName(QStringLiteral("check"));
        auto* tree = new QTreeWidget(this);
        tree->setObjectName(QStringLiteral("tree"));
        tree->addTopLevelItem(new QTreeWidgetItem({QStringLiteral("item")}));
        // With a current item the tree has something of its own to activate on Return, which makes
        // the tree rows of the Enter test meaningful.
        tree->setCurrentItem(tree->topLevelItem(0));
        auto* browse = new QPushButton(QStringLiteral("Browse..."), this);
        browse->setObjectName(QStringLiteral("browse"));
        QObject::connect(browse, &QPushButton::clicked, this, [this] { ++browseClicks; });
        // The list type is spelled out because the pointers have different classes, from which a
        // braced list could not deduce a common element type.
        for (QWidget* w : std::initializer_list<QWidget*>{edit, combo, editCombo, radio, check, tree, browse})
            box->addWidget(w);
        return initOk ? TRUE_ : 0;
    }
    BOOL OnCreatePage() override { return createOk ? TRUE_ : 0; }
    void OnDestroyPage() override
    {
        ++destroys;
        note("destroy");
    }
    // Counted but not logged, so the destruction test can compare the number of calls before and
    // after without sorting through the log.
    BOOL OnKillActive() override
    {
        ++kills;
        return leaveOk ? TRUE_ : 0;
    }
    void OnSetActive() override
    {
        // The hook is emptied before it runs. If it causes this method to be entered again, the
        // second call finds no hook and the recursion ends.
        if (auto hook = std::exchange(whenActive, nullptr))
            hook(this);
    }
    BOOL OnQueryCancel() override
    {
        note("query");
        return cancelOk ? TRUE_ : 0;
    }
    void OnCancel() override { note("cancel"); }
    LRESULT OnWizardBack() override { return back; }
    LRESULT OnWizardNext() override
    {
        // Logged before the hook runs, so the order of the log is the order in which the pages
        // were asked, even if the hook triggers further steps.
        note("next");
        if (auto hook = std::exchange(whenAskedNext, nullptr))
            hook(this);
        // Read after the hook, so a hook may still change the answer.
        return next;
    }
    BOOL OnWizardFinish() override
    {
        note("finish");
        return finishOk ? TRUE_ : 0;
    }
    void OnSelectItem() override { note("select"); }
    void OnDeselectItem() override { note("deselect"); }

private:
    void note(const char* step) { m_log->append(m_name + QLatin1Char(':') + QLatin1String(step)); }

    QString m_name;
    QStringList* m_log;
};

// Pages p0..pN-1 with template ids 100.., declared before their dialog as
// the launchers do.
struct Wizard {
    explicit Wizard(int count, std::unique_ptr<CNewWizDialog> dialog = nullptr)
    {
        // The vector is filled completely before the dialog receives the raw pointers. The pages
        // stay owned by this struct; the dialog only borrows them.
        for (int i = 0; i < count; ++i)
            pages.push_back(std::make_unique<StubPage>(QStringLiteral("p%1").arg(i), &log));
        dlg = dialog ? std::move(dialog) : std::make_unique<CNewWizDialog>();
        for (int i = 0; i < count; ++i)
            dlg->AddPage(pages[size_t(i)].get(), IdOf(i));
    }

    StubPage& page(int i) { return *pages[size_t(i)]; }

    // 'N' Next, 'B' Back, through the buttons as the user presses them.
    void press(const QString& steps)
    {
        // click() on a disabled button does nothing, so a step the user could not take has no
        // effect here either.
        for (QChar step : steps)
            (step == QLatin1Char('N') ? dlg->NextButton() : dlg->BackButton())->click();
    }

    // Translates the dialog's page pointers into indexes, so that the expected routes can be
    // written as plain numbers.
    QList<int> route() const
    {
        QList<int> indexes;
        for (CNewWizPage* p : dlg->Route())
            indexes.append(dlg->GetPageIndex(p));
        return indexes;
    }

    // The pages, in order, that were asked the step.
    QStringList asked(const QString& step) const
    {
        // The colon belongs to the match: "p1:deselect" ends with "select" but not with ":select",
        // so the two steps are not confused. For "finish", the entry "p1:finish" yields "p1".
        QStringList names;
        for (const QString& entry : log)
            if (entry.endsWith(QLatin1Char(':') + step))
                names.append(entry.section(QLatin1Char(':'), 0, 0));
        return names;
    }

    // Counts the flag over all pages rather than asking the dialog, so two active pages, or none,
    // would show up.
    int activeCount() const
    {
        int n = 0;
        for (const auto& p : pages)
            n += p->m_bActive ? 1 : 0;
        return n;
    }

    // isVisible() also depends on the window, so this is 0 until the dialog has been shown.
    int visibleCount() const
    {
        int n = 0;
        for (const auto& p : pages)
            n += p->isVisible() ? 1 : 0;
        return n;
    }

    // The order of these members matters. They are destroyed in reverse, so the dialog goes first,
    // while its pages still exist, and the log goes last, since pages write "destroy" into it. The
    // pages keep the log's address, so a Wizard must stay where it was built.
    QStringList log;
    std::vector<std::unique_ptr<StubPage>> pages;
    std::unique_ptr<CNewWizDialog> dlg;
};

void SendReturn(QWidget* target, bool autoRepeat)
{
    // sendEvent delivers straight to the target and returns when it has been handled, so the
    // target needs no focus and the caller can check the outcome at once. The release carries the
    // same auto-repeat mark, as it does for a key held down.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"), autoRepeat);
    QApplication::sendEvent(target, &release);
}

// Runs the dialog modally; `drive` acts inside its loop. A dialog the
// drive leaves open is closed with -1 so the test cannot hang.
int RunModal(CNewWizDialog& dlg, const std::function<void()>& drive)
{
    // The timer fires only once DoModal runs its event loop, so the drive finds the dialog open.
    // Closing with -1 keeps a dialog left open apart from a finished one (0) and a cancelled one
    // (IDCANCEL).
    QTimer::singleShot(0, &dlg, [&dlg, drive] {
        drive();
        if (dlg.isVisible())
            dlg.done(-1);
    });
    return dlg.DoModal();
}

using IntList = QList<int>;
using AnswerMap = QMap<int, int>; // page index -> answer

} // namespace

// Qt Test runs the private slots as tests and takes the rows for a test from the slot with the
// same name plus "_data", so such a pair has to be renamed together.
class TestNewWizDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void protocol_data();
    void protocol();
    void finishAsksOnlyTheRoute_data();
    void finishAsksOnlyTheRoute();
    void cancelAsksCreatedPages_data();
    void cancelAsksCreatedPages();
    void enterAdvancesOncePerPress_data();
    void enterAdvancesOncePerPress();
    void holdingEnterNeverReachesFinish();
    void focusNeverFallsToBack_data();
    void focusNeverFallsToBack();
    void refusedCreationIsUndone_data();
    void refusedCreationIsUndone();
    void destructionDestroysEveryPage();
    void pagesGoneBeforeTheDialog();
    void stepsInsidePageStepsAreIgnored_data();
    void stepsInsidePageStepsAreIgnored();
    void hiddenPagesKeepTheirValues();
    void commandsReachTheActivePage();
    void headerGoesAboveThePageLayout_data();
    void headerGoesAboveThePageLayout();
    void bigTitlePageShowsPlainText();
    void helpContextIds_data();
    void helpContextIds();
    void helpButtonAsksForThePageTopic_data();
    void helpButtonAsksForThePageTopic();
};

// Each row gives the answers of some pages, the buttons pressed and the state expected afterwards.
// A page without an entry in the maps answers 0 and so follows the default order.
void TestNewWizDialog::protocol_data()
{
    QTest::addColumn<int>("pageCount");
    // what OnWizardNext / OnWizardBack answer: template ids or -1
    QTest::addColumn<AnswerMap>("nextAnswers");
    QTest::addColumn<AnswerMap>("backAnswers");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("active");
    QTest::addColumn<IntList>("route");
    QTest::addColumn<bool>("backEnabled");
    QTest::addColumn<QString>("nextText");
    QTest::addColumn<bool>("nextEnabled");

    const QString next = QStringLiteral("&Next >");
    const QString finish = QStringLiteral("&Finish");
    using Map = AnswerMap;
    QTest::newRow("first page") << 4 << Map() << Map() << "" << 0 << IntList{0} << false << next << true;
    QTest::newRow("middle page") << 4 << Map() << Map() << "N" << 1 << IntList{0, 1} << true << next << true;
    QTest::newRow("last page in the list") << 4 << Map() << Map() << "NNN" << 3 << IntList{0, 1, 2, 3} << true
                                           << finish << true;
    // The only page is first and last at once: the button already reads Finish but is disabled, so
    // the "N" does nothing and the dialog stays open.
    QTest::newRow("single page cannot finish") << 1 << Map() << Map() << "N" << 0 << IntList{0} << false << finish
                                               << false;
    // Page 1 answers with id 103, which is page 3, so page 2 is skipped and does not enter the
    // route.
    QTest::newRow("jump by id to the last page") << 4 << Map{{1, int(IdOf(3))}} << Map() << "NN" << 3
                                                 << IntList{0, 1, 3} << true << finish << true;
    // Back follows the route and not the page order: from page 3 it returns to page 1, although
    // page 2 comes before it in the list.
    QTest::newRow("back after a jump returns to the page shown before")
        << 4 << Map{{1, int(IdOf(3))}} << Map() << "NNB" << 1 << IntList{0, 1} << true << next << true;
    QTest::newRow("back from the last page reads Next again")
        << 4 << Map() << Map() << "NNNB" << 2 << IntList{0, 1, 2} << true << next << true;
    QTest::newRow("back to the first page") << 4 << Map() << Map() << "NNBB" << 0 << IntList{0} << false << next
                                            << true;
    QTest::newRow("next -1 stays") << 4 << Map{{1, -1}} << Map() << "NN" << 1 << IntList{0, 1} << true << next
                                   << true;
    // Id 999 belongs to no page. The step is dropped and the route and buttons stay as they were
    // on page 1.
    QTest::newRow("next to an unknown id stays")
        << 4 << Map{{1, int(kUnknownId)}} << Map() << "NN" << 1 << IntList{0, 1} << true << next << true;
    QTest::newRow("back -1 stays") << 4 << Map() << Map{{3, -1}} << "NNNB" << 3 << IntList{0, 1, 2, 3} << true
                                   << finish << true;
    QTest::newRow("back from the last page to an unknown id stays")
        << 4 << Map() << Map{{3, int(kUnknownId)}} << "NNNB" << 3 << IntList{0, 1, 2, 3} << true << finish << true;
    // Id 101 is page 1, which is already on the route {0, 1, 2, 3}. The route is cut after it and
    // becomes {0, 1}, so no page appears twice.
    QTest::newRow("back by id to a page on the route cuts the route there")
        << 4 << Map() << Map{{3, int(IdOf(1))}} << "NNNB" << 1 << IntList{0, 1} << true << next << true;
    // Page 0 jumps to page 2, making the route {0, 2}. Back then names page 1, which is not on it,
    // so page 1 replaces page 2 and the route is {0, 1}.
    QTest::newRow("back by id to a page off the route takes the left page's place")
        << 4 << Map{{0, int(IdOf(2))}} << Map{{2, int(IdOf(1))}} << "NB" << 1 << IntList{0, 1} << true << next
        << true;
    // The second Back comes from page 1, whose answer is 0, and so returns to page 0, which was
    // left untouched on the route.
    QTest::newRow("and back from there returns along the route")
        << 4 << Map{{0, int(IdOf(2))}} << Map{{2, int(IdOf(1))}} << "NBB" << 0 << IntList{0} << false << next
        << true;
    // Page 0 has an answer ready, but the disabled button keeps it from being asked.
    QTest::newRow("back by id on the first page: Back is disabled")
        << 4 << Map() << Map{{0, int(IdOf(2))}} << "B" << 0 << IntList{0} << false << next << true;
}

void TestNewWizDialog::protocol()
{
    QFETCH(int, pageCount);
    QFETCH(AnswerMap, nextAnswers);
    QFETCH(AnswerMap, backAnswers);
    QFETCH(QString, steps);
    QFETCH(int, active);
    QFETCH(IntList, route);
    QFETCH(bool, backEnabled);
    QFETCH(QString, nextText);
    QFETCH(bool, nextEnabled);

    Wizard w(pageCount);
    for (auto it = nextAnswers.begin(); it != nextAnswers.end(); ++it)
        w.page(it.key()).next = it.value();
    for (auto it = backAnswers.begin(); it != backAnswers.end(); ++it)
        w.page(it.key()).back = it.value();
    // Once the dialog is shown the first page is already active, as the row without steps expects;
    // the answers are in place before the first press.
    w.dlg->show();
    w.press(steps);

    QCOMPARE(w.dlg->GetActiveIndex(), active);
    QCOMPARE(w.route(), route);
    QCOMPARE(w.dlg->BackButton()->isEnabled(), backEnabled);
    QCOMPARE(w.dlg->NextButton()->text(), nextText);
    QCOMPARE(w.dlg->NextButton()->isEnabled(), nextEnabled);
    // Checked apart from GetActiveIndex(), since a step could report the right page and still
    // leave the previous one active or on screen.
    QCOMPARE(w.activeCount(), 1);
    QCOMPARE(w.visibleCount(), 1);
    QVERIFY(w.page(active).isVisible());
    QVERIFY(w.dlg->isVisible());
    // None of the rows presses an enabled Finish, so a logged "finish" would mean that a plain
    // step was taken for the end.
    QVERIFY(w.asked(QStringLiteral("finish")).isEmpty());
}

void TestNewWizDialog::finishAsksOnlyTheRoute_data()
{
    QTest::addColumn<int>("vetoPage");
    QTest::addColumn<bool>("lastRefusesToLeave");
    QTest::addColumn<QStringList>("asked");

    // p2 is missing although it has been created: it lies on the road that was given up.
    QTest::newRow("every route page agrees") << -1 << false << QStringList{"p0", "p1", "p3", "p4"};
    // The pages are asked in route order and the first refusal ends the round, so the pages after
    // it are not asked.
    QTest::newRow("the first page refuses") << 0 << false << QStringList{"p0"};
    QTest::newRow("a page of the second road refuses") << 3 << false << QStringList{"p0", "p1", "p3"};
    // The active page must agree to be left before anyone is asked to finish, hence the empty
    // list.
    QTest::newRow("the active page refuses to be left") << -1 << true << QStringList();
}

void TestNewWizDialog::finishAsksOnlyTheRoute()
{
    QFETCH(int, vetoPage);
    QFETCH(bool, lastRefusesToLeave);
    QFETCH(QStringList, asked);

    // p1 chooses a road: p2 (A) or p3 (B); both lead to p4.
    Wizard w(5);
    // Without this answer, road A would run from p2 into p3, which belongs to road B.
    w.page(2).next = IdOf(4);
    w.page(4).next = -1; // Finish must not ask it
    if (vetoPage >= 0)
        w.page(vetoPage).finishOk = false;
    w.page(4).leaveOk = !lastRefusesToLeave;

    QStringList firstRound, nextAsked;
    bool openAfterFirst = false;
    bool roadACreated = false;
    const int result = RunModal(*w.dlg, [&] {
        // Walks 0, 1, 2 and back to 0, then with the new answer 0, 1, 3, 4. The route ends as {0,
        // 1, 3, 4} with p2 created but no longer on it.
        w.page(1).next = IdOf(2);
        w.press(QStringLiteral("NNBB"));
        w.page(1).next = IdOf(3);
        w.press(QStringLiteral("NNN"));
        // Confirms the case is a real one: if p2 had not been created, its absence from the finish
        // round would prove nothing about the route.
        roadACreated = w.page(2).m_bCreated;
        // Drops the "next" entries of the walk, so that what follows belongs to the Finish press
        // alone.
        w.log.clear();
        w.dlg->NextButton()->click();
        firstRound = w.asked(QStringLiteral("finish"));
        nextAsked = w.asked(QStringLiteral("next"));
        openAfterFirst = w.dlg->isVisible();
        // After a refusal every page is made to agree and Finish is pressed once more. The log is
        // cleared first, so the check at the end reads the complete round in both cases: the first
        // one if it succeeded, otherwise this one.
        if (openAfterFirst) {
            for (auto& p : w.pages) {
                p->finishOk = true;
                p->leaveOk = true;
            }
            w.log.clear();
            w.dlg->NextButton()->click();
            nextAsked += w.asked(QStringLiteral("next"));
        }
    });

    QVERIFY(roadACreated);
    QCOMPARE(firstRound, asked);
    QCOMPARE(openAfterFirst, vetoPage >= 0 || lastRefusesToLeave);
    QCOMPARE(w.asked(QStringLiteral("finish")), (QStringList{"p0", "p1", "p3", "p4"}));
    QCOMPARE(nextAsked, QStringList());
    // 0 comes from a completed Finish; -1 would mean that RunModal had to close the dialog.
    QCOMPARE(result, 0);
}

void TestNewWizDialog::cancelAsksCreatedPages_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("vetoPage");
    QTest::addColumn<QStringList>("queried");
    QTest::addColumn<QStringList>("cancelled");

    // Two steps from p0 create three pages. The fourth stays uncreated and must not be asked.
    const QStringList created{"p0", "p1", "p2"};
    QTest::newRow("Cancel button") << "button" << -1 << created << created;
    QTest::newRow("Esc") << "escape" << -1 << created << created;
    QTest::newRow("close box") << "close" << -1 << created << created;
    // With a veto on p1, p0 has already agreed and been told to cancel, while p1 is asked but not
    // told. A refusal thus does not take back the OnCancel of earlier pages.
    QTest::newRow("veto on the Cancel button") << "button" << 1 << QStringList{"p0", "p1"} << QStringList{"p0"};
    QTest::newRow("veto on Esc") << "escape" << 1 << QStringList{"p0", "p1"} << QStringList{"p0"};
    // The veto comes from the last created page, so all three are asked and only the first two are
    // told.
    QTest::newRow("veto on the close box") << "close" << 2 << created << QStringList{"p0", "p1"};
}

void TestNewWizDialog::cancelAsksCreatedPages()
{
    QFETCH(QString, how);
    QFETCH(int, vetoPage);
    QFETCH(QStringList, queried);
    QFETCH(QStringList, cancelled);

    Wizard w(4);
    if (vetoPage >= 0)
        w.page(vetoPage).cancelOk = false;
    QStringList firstQueried, firstCancelled;
    bool openAfterFirst = false;
    const int result = RunModal(*w.dlg, [&] {
        w.press(QStringLiteral("NN"));
        if (how == QLatin1String("button"))
            w.dlg->CancelButton()->click();
        else if (how == QLatin1String("escape"))
            QTest::keyClick(w.dlg.get(), Qt::Key_Escape);
        else
            w.dlg->close();
        // Copied before the retry below, which appends its own entries to the same log.
        firstQueried = w.asked(QStringLiteral("query"));
        firstCancelled = w.asked(QStringLiteral("cancel"));
        openAfterFirst = w.dlg->isVisible();
        if (openAfterFirst) {
            // The veto is lifted so that the dialog can close by the normal way, and the modal
            // result is IDCANCEL in the veto rows too.
            w.page(vetoPage).cancelOk = true;
            w.dlg->CancelButton()->click();
        }
    });

    QCOMPARE(firstQueried, queried);
    QCOMPARE(firstCancelled, cancelled);
    QCOMPARE(openAfterFirst, vetoPage >= 0);
    QCOMPARE(result, IDCANCEL);
    // Covers the retry as well, since the log still holds both rounds.
    QVERIFY(!w.asked(QStringLiteral("query")).contains(QStringLiteral("p3")));
}

// The auto-repeat rows repeat a target with the key held down and expect no change: no page step,
// no click and the dialog still open.
void TestNewWizDialog::enterAdvancesOncePerPress_data()
{
    QTest::addColumn<int>("startAt");
    QTest::addColumn<QString>("target"); // a control of the active page or a button of the wizard
    QTest::addColumn<bool>("autoRepeat");
    QTest::addColumn<int>("active");
    QTest::addColumn<int>("browseClicks");
    QTest::addColumn<bool>("open");

    QTest::newRow("line edit") << 0 << "edit" << false << 1 << 0 << true;
    QTest::newRow("line edit, auto-repeat") << 0 << "edit" << true << 0 << 0 << true;
    QTest::newRow("combo box") << 0 << "combo" << false << 1 << 0 << true;
    QTest::newRow("editable combo box") << 0 << "editCombo" << false << 1 << 0 << true;
    QTest::newRow("radio button") << 0 << "radio" << false << 1 << 0 << true;
    QTest::newRow("check box") << 0 << "check" << false << 1 << 0 << true;
    QTest::newRow("tree") << 0 << "tree" << false << 1 << 0 << true;
    QTest::newRow("tree, auto-repeat") << 0 << "tree" << true << 0 << 0 << true;
    // A button of the page keeps Return for itself: it is clicked once and the wizard stays on
    // page 0.
    QTest::newRow("the page's own button") << 0 << "browse" << false << 0 << 1 << true;
    QTest::newRow("the page's own button, auto-repeat") << 0 << "browse" << true << 0 << 0 << true;
    // Starts on page 2 so that going back to 1 can be told from staying and from advancing to 3.
    QTest::newRow("Back focused goes back") << 2 << "button12323" << false << 1 << 0 << true;
    QTest::newRow("Back, auto-repeat") << 2 << "button12323" << true << 2 << 0 << true;
    QTest::newRow("Next focused") << 0 << "button12324" << false << 1 << 0 << true;
    QTest::newRow("Next, auto-repeat") << 0 << "button12324" << true << 0 << 0 << true;
    QTest::newRow("Help focused does not advance") << 0 << "button57670" << false << 0 << 0 << true;
    // The index stays at 1 because cancelling closes the dialog without changing the page.
    QTest::newRow("Cancel focused cancels") << 1 << "button2" << false << 1 << 0 << false;
    QTest::newRow("Enter on the last page finishes") << 3 << "edit" << false << 3 << 0 << false;
    QTest::newRow("but not by auto-repeat") << 3 << "edit" << true << 3 << 0 << true;
}

void TestNewWizDialog::enterAdvancesOncePerPress()
{
    QFETCH(int, startAt);
    QFETCH(QString, target);
    QFETCH(bool, autoRepeat);
    QFETCH(int, active);
    QFETCH(int, browseClicks);
    QFETCH(bool, open);

    Wizard w(4);
    w.dlg->show();
    // Builds a string of startAt letters, such as "NN" for 2, and an empty one for 0.
    w.press(QString(startAt, QLatin1Char('N')));
    StubPage& page = w.page(startAt);
    // The active page is searched first because every page created on the way has controls of the
    // same names. The wizard's own buttons are not inside the page and are found by the second
    // search.
    QWidget* control = page.findChild<QWidget*>(target);
    if (!control)
        control = w.dlg->findChild<QPushButton*>(target);
    QVERIFY(control);

    SendReturn(control, autoRepeat);

    QCOMPARE(w.dlg->GetActiveIndex(), active);
    QCOMPARE(page.browseClicks, browseClicks);
    QCOMPARE(w.dlg->isVisible(), open);
}

void TestNewWizDialog::holdingEnterNeverReachesFinish()
{
    Wizard w(4);
    w.dlg->show();
    w.dlg->activateWindow();
    // Keyboard focus is only reported for an active window, so the focus checks below have to wait
    // for this.
    QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
    w.page(0).edit->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.page(0).edit);
    // QDialog clicks its default button when an Enter reaches it unhandled. With none marked as
    // default, a repeated key has no such way to Next or Finish.
    for (QPushButton* b : {w.dlg->HelpButton(), w.dlg->BackButton(), w.dlg->NextButton(), w.dlg->CancelButton()})
        QVERIFY2(!b->isDefault(), qPrintable(b->objectName()));

    SendReturn(QApplication::focusWidget(), false);
    QCOMPARE(w.dlg->GetActiveIndex(), 1);
    // The focus follows into the new page, not onto Back.
    QVERIFY(w.page(1).isAncestorOf(QApplication::focusWidget()));
    // The key stays down: the repeats reach whatever holds the focus now,
    // and the buttons and controls the user may have moved to.
    for (int i = 0; i < 10; ++i) {
        // Read again in each round, because the events sent before may have moved the focus. It
        // can be null, which is why each target is tested.
        QWidget* focused = QApplication::focusWidget();
        for (QWidget* target : {focused, static_cast<QWidget*>(w.dlg->NextButton()), static_cast<QWidget*>(w.page(1).edit),
                                w.page(1).findChild<QWidget*>(QStringLiteral("browse")), static_cast<QWidget*>(w.dlg.get())}) {
            if (target)
                SendReturn(target, true);
        }
    }
    QCOMPARE(w.dlg->GetActiveIndex(), 1);
    QVERIFY(w.dlg->isVisible());
    QVERIFY(w.asked(QStringLiteral("finish")).isEmpty());
    // Page 2 was not even created, so no repeat got through and was then undone.
    QCOMPARE(w.page(2).inits, 0);

    // Released and pressed again: one more step.
    SendReturn(QApplication::focusWidget(), false);
    QCOMPARE(w.dlg->GetActiveIndex(), 2);
}

void TestNewWizDialog::focusNeverFallsToBack_data()
{
    // All but the last letter bring the wizard next to page 2; the last one enters it, once
    // forward from page 1 and once backward from page 3.
    QTest::addColumn<QString>("steps"); // the last one with the focus on Help, which page 2 hides
    QTest::newRow("Next to a page that hides Help") << "NN";
    QTest::newRow("Back to a page that hides Help") << "NNNB";
}

void TestNewWizDialog::focusNeverFallsToBack()
{
    QFETCH(QString, steps);
    Wizard w(4);
    w.dlg->show();
    w.dlg->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w.dlg.get()));
    w.press(steps.chopped(1));
    w.dlg->HelpButton()->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), w.dlg->HelpButton());
    // Hiding the widget that has the focus makes Qt pass the focus on to another one, which could
    // be Back. The hook is set only now because it works once: in "NNNB" page 2 is entered on the
    // way forward too and would use it up there.
    w.page(2).whenActive = [](StubPage* p) { p->m_pWizard->HelpButton()->hide(); };
    // A click leaves the focus where it was, as the buttons' mnemonics do.
    w.press(steps.right(1));
    QCOMPARE(w.dlg->GetActiveIndex(), 2);

    // Goes to whatever has the focus now. Had that been Back, the wizard would end on page 1 and
    // not 3.
    SendReturn(QApplication::focusWidget(), false);
    QCOMPARE(w.dlg->GetActiveIndex(), 3);
}

void TestNewWizDialog::refusedCreationIsUndone_data()
{
    QTest::addColumn<bool>("initFails");
    QTest::addColumn<int>("destroysAfterRefusal");

    // A page whose OnInitDialog failed gets no OnDestroyPage; one refused later, in OnCreatePage,
    // gets exactly one.
    QTest::newRow("OnInitDialog fails") << true << 0;
    QTest::newRow("OnCreatePage refuses") << false << 1;
}

void TestNewWizDialog::refusedCreationIsUndone()
{
    QFETCH(bool, initFails);
    QFETCH(int, destroysAfterRefusal);

    Wizard w(3);
    (initFails ? w.page(1).initOk : w.page(1).createOk) = false;
    w.dlg->show();
    w.press(QStringLiteral("N"));

    StubPage& refused = w.page(1);
    // From here on the wizard must look as if Next had not been pressed: the old page shown, the
    // route unchanged and the buttons as on the first page.
    QCOMPARE(w.dlg->GetActiveIndex(), 0);
    QVERIFY(w.page(0).isVisible());
    QVERIFY(!refused.isVisible());
    QVERIFY(!refused.m_bCreated);
    QVERIFY(!refused.m_bActive);
    // Without a parent the page belongs to its owner alone again, and with its controls deleted it
    // can be initialised a second time.
    QVERIFY(!refused.parent());
    QVERIFY(refused.children().isEmpty());
    QCOMPARE(refused.destroys, destroysAfterRefusal);
    QCOMPARE(w.route(), IntList{0});
    QVERIFY(!w.dlg->BackButton()->isEnabled());
    QCOMPARE(w.dlg->NextButton()->text(), QStringLiteral("&Next >"));
    QVERIFY(w.dlg->NextButton()->isEnabled());
    QVERIFY(!w.dlg->Route().contains(&refused));

    // A refusal is not remembered: the next press starts the creation anew, which makes two calls
    // of OnInitDialog in total.
    refused.initOk = refused.createOk = true;
    w.press(QStringLiteral("N"));
    QCOMPARE(w.dlg->GetActiveIndex(), 1);
    QCOMPARE(refused.inits, 2);
    QVERIFY(refused.m_bCreated);
    QVERIFY(refused.isVisible());
    // One line edit, not two, shows that the controls of the first attempt are really gone.
    QCOMPARE(refused.findChildren<QLineEdit*>(QStringLiteral("edit")).size(), 1);
    QCOMPARE(w.visibleCount(), 1);
}

void TestNewWizDialog::destructionDestroysEveryPage()
{
    Wizard w(4);
    w.dlg->show();
    w.press(QStringLiteral("NN"));
    // Neither the active page nor an earlier one lets itself be left.
    w.page(1).leaveOk = false;
    w.page(2).leaveOk = false;
    // The steps above may already have counted calls, so the counts are compared with this
    // starting point and not with zero.
    QList<int> killsBefore;
    for (auto& p : w.pages)
        killsBefore.append(p->kills);

    // Destroys only the dialog. The pages belong to the struct and can still be inspected.
    w.dlg.reset();

    // Pages 0 to 2 were created by the two steps and are taken down without being asked, so their
    // refusals do not matter and OnKillActive is not called again.
    for (int i = 0; i < 3; ++i) {
        StubPage& p = w.page(i);
        QCOMPARE(p.destroys, 1);
        QVERIFY(!p.m_bCreated);
        QVERIFY(!p.m_bActive);
        // A page still parented to the dialog's widgets would be deleted by Qt along with them and
        // then a second time by its unique_ptr.
        QVERIFY(!p.parent());
        QVERIFY(!p.isVisible());
        QVERIFY(p.children().isEmpty());
        QVERIFY(!p.m_pWizard);
        QCOMPARE(p.kills, killsBefore[i]);
    }
    // Page 3 was never created, so there is nothing for it to destroy.
    QCOMPARE(w.page(3).destroys, 0);
    QVERIFY(!w.page(3).parent());
}

void TestNewWizDialog::pagesGoneBeforeTheDialog()
{
    // Declared outside the block because the pages write to it, and before the dialog so that it
    // outlives both.
    QStringList log;
    CNewWizDialog dlg;
    {
        // The reverse of the usual order: these pages die at the end of the block, the last one
        // first, while the dialog is open and page 1 is active.
        StubPage first(QStringLiteral("p0"), &log);
        StubPage second(QStringLiteral("p1"), &log);
        StubPage third(QStringLiteral("p2"), &log);
        dlg.AddPage(&first, IdOf(0));
        dlg.AddPage(&second, IdOf(1));
        dlg.AddPage(&third, IdOf(2));
        dlg.show();
        dlg.NextButton()->click();
        QCOMPARE(dlg.GetActiveIndex(), 1);
    }
    // The dialog must have dropped its pointers to the dead pages from the active page, the page
    // list and the route.
    QVERIFY(!dlg.GetActivePage());
    QVERIFY(!dlg.GetPage(0));
    QVERIFY(dlg.Route().isEmpty());
    // These calls have no result to compare; they have to return without touching a page that no
    // longer exists.
    dlg.NextButton()->click();
    dlg.BackButton()->click();
    dlg.RouteCommand(NewWizCmd::Select);
}

void TestNewWizDialog::stepsInsidePageStepsAreIgnored_data()
{
    QTest::addColumn<bool>("fromSetActive"); // else from OnWizardNext
    QTest::addColumn<QString>("step");
    QTest::newRow("Next inside OnSetActive") << true << "next";
    QTest::newRow("Back inside OnSetActive") << true << "back";
    QTest::newRow("Cancel inside OnSetActive") << true << "cancel";
    QTest::newRow("Next inside OnWizardNext") << false << "next";
    QTest::newRow("Back inside OnWizardNext") << false << "back";
    QTest::newRow("Cancel inside OnWizardNext") << false << "cancel";
}

void TestNewWizDialog::stepsInsidePageStepsAreIgnored()
{
    QFETCH(bool, fromSetActive);
    QFETCH(QString, step);

    Wizard w(4);
    // Holds step by reference, which is fine because the hook runs during the press further down,
    // inside this function.
    auto pressAgain = [&step](StubPage* p) {
        if (step == QLatin1String("next"))
            p->m_pWizard->PressNextButton();
        else if (step == QLatin1String("back"))
            p->m_pWizard->PressBackButton();
        else
            p->m_pWizard->PressCancelButton();
    };
    // Stops on page 1 before the hook is set. Both kinds of hook then run during the second press,
    // one while page 1 is being asked and the other while page 2 becomes active.
    w.dlg->show();
    w.press(QStringLiteral("N"));
    (fromSetActive ? w.page(2).whenActive : w.page(1).whenAskedNext) = pressAgain;
    w.press(QStringLiteral("N"));

    // The outcome must equal two plain Next steps. A nested Next that got through would create
    // page 3, a nested Back would change the route, and a nested Cancel would log "query".
    QCOMPARE(w.dlg->GetActiveIndex(), 2);
    QCOMPARE(w.activeCount(), 1);
    QCOMPARE(w.visibleCount(), 1);
    QVERIFY(w.page(2).isVisible());
    QCOMPARE(w.route(), (IntList{0, 1, 2}));
    QCOMPARE(w.page(3).inits, 0);
    QCOMPARE(w.asked(QStringLiteral("next")), (QStringList{"p0", "p1"}));
    QVERIFY(w.dlg->isVisible());
    QVERIFY(w.asked(QStringLiteral("query")).isEmpty());
}

void TestNewWizDialog::hiddenPagesKeepTheirValues()
{
    Wizard w(3);
    w.dlg->show();
    w.page(0).edit->setText(QStringLiteral("first"));
    w.press(QStringLiteral("N"));
    w.page(1).edit->setText(QStringLiteral("second"));
    w.press(QStringLiteral("B"));
    QCOMPARE(w.page(0).edit->text(), QStringLiteral("first"));
    w.press(QStringLiteral("N"));
    QCOMPARE(w.page(1).edit->text(), QStringLiteral("second"));
    // One initialisation each, although both pages were shown twice: a hidden page is kept, not
    // built again, and that is what preserves its values.
    QCOMPARE(w.page(0).inits, 1);
    QCOMPARE(w.page(1).inits, 1);
}

void TestNewWizDialog::commandsReachTheActivePage()
{
    Wizard w(3);
    w.dlg->show();
    w.press(QStringLiteral("N"));
    // Clears the "next" entry of the step, so the whole log can be compared and a command reaching
    // page 0 as well would show.
    w.log.clear();
    w.dlg->RouteCommand(NewWizCmd::Select);
    w.dlg->RouteCommand(NewWizCmd::Deselect);
    QCOMPARE(w.log, (QStringList{"p1:select", "p1:deselect"}));
}

namespace {

// A page that lays out a control its own way before it asks for the header.
class HeaderPage : public CNewWizPage {
public:
    explicit HeaderPage(QString layoutKind) : m_layoutKind(std::move(layoutKind)) {}
    QLineEdit* control = nullptr;
    QWidget* band = nullptr;

    BOOL OnInitDialog() override
    {
        CNewWizPage::OnInitDialog();
        control = new QLineEdit(this);
        if (m_layoutKind == QLatin1String("vbox"))
            (new QVBoxLayout(this))->addWidget(control);
        else if (m_layoutKind == QLatin1String("grid"))
            (new QGridLayout(this))->addWidget(control, 0, 0);
        // Called after the control has its layout, so the header has to find its place above
        // content that is already there. The markup in both texts must come out as typed.
        band = CreateHeader(QStringLiteral("<b>Title</b>"), QStringLiteral("Sub & <i>title</i>"));
        // With no layout of its own, the page relies on CreateHeader having given it a vertical
        // one; the cast would be null for another kind.
        if (m_layoutKind == QLatin1String("none"))
            qobject_cast<QVBoxLayout*>(layout())->addWidget(control);
        return TRUE_;
    }

private:
    QString m_layoutKind;
};

} // namespace

void TestNewWizDialog::headerGoesAboveThePageLayout_data()
{
    QTest::addColumn<QString>("layoutKind");
    QTest::newRow("no layout yet") << "none";
    QTest::newRow("the page's own column") << "vbox";
    QTest::newRow("a grid") << "grid";
}

void TestNewWizDialog::headerGoesAboveThePageLayout()
{
    QFETCH(QString, layoutKind);

    HeaderPage page(layoutKind);
    CNewWizDialog dlg;
    dlg.AddPage(&page, IdOf(0));
    dlg.show();
    // Waits until the window is on screen, since the positions compared at the end are settled
    // only when the layout has run.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    QVERIFY(page.band);
    QCOMPARE(page.band->objectName(), QStringLiteral("static1027"));
    auto* title = page.findChild<QLabel*>(QStringLiteral("static1026"));
    auto* subtitle = page.findChild<QLabel*>(QStringLiteral("static1030"));
    QVERIFY(title && subtitle);
    // A QLabel detects rich text by itself unless told otherwise, which would turn "<b>Title</b>"
    // into a bold "Title" without its tags.
    QCOMPARE(title->textFormat(), Qt::PlainText);
    QCOMPARE(subtitle->textFormat(), Qt::PlainText);
    QCOMPARE(title->font().bold(), true);
    QCOMPARE(page.band->palette().color(QPalette::Window), QColor(Qt::white));
    QVERIFY(page.band->autoFillBackground());
    // The same place is expected in all three rows, also where the page's own layout was a grid.
    QCOMPARE(page.layout()->itemAt(0)->widget(), page.band);
    QVERIFY(page.control->isVisible());
    // The control may sit deeper than the band, so its corner is converted to page coordinates
    // before the two are compared.
    QVERIFY(page.control->mapTo(&page, QPoint(0, 0)).y() >= page.band->geometry().bottom());
}

void TestNewWizDialog::bigTitlePageShowsPlainText()
{
    class WelcomePage : public CNewWizPage {
    public:
        QWidget* content = nullptr;
        BOOL OnInitDialog() override
        {
            CNewWizPage::OnInitDialog();
            content = CreateBigTitlePage(QStringLiteral("Welcome to <u>the</u> wizard"));
            return TRUE_;
        }
    } page;
    // Declared after the page so that it is destroyed before it.
    CNewWizDialog dlg;
    dlg.AddPage(&page, IdOf(0));
    dlg.show();

    auto* title = page.findChild<QLabel*>(QStringLiteral("static1018"));
    QVERIFY(title);
    QCOMPARE(title->textFormat(), Qt::PlainText);
    // pixelSize() is -1 for a font sized in points, so this also checks that the size was set in
    // pixels.
    QCOMPARE(title->font().pixelSize(), 16);
    QVERIFY(page.content);
    // The returned widget must already have a column layout, to which a page can add its own
    // controls.
    QVERIFY(qobject_cast<QVBoxLayout*>(page.content->layout()));
}

// The topic depends on kind and index together: index 5 gives 0x200AB, 0x200F6 or 0x20112 for
// kinds 1, 2 and 3. A pair that is not listed gives 0, as do kind 0 and the index -1 of a wizard
// without an active page.
void TestNewWizDialog::helpContextIds_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("id");

    QTest::newRow("configuration 4") << 1 << 4 << 0x200A9u;
    QTest::newRow("configuration 5") << 1 << 5 << 0x200ABu;
    QTest::newRow("configuration 6") << 1 << 6 << 0x2010Eu;
    QTest::newRow("configuration 7") << 1 << 7 << 0x200C0u;
    QTest::newRow("configuration 9") << 1 << 9 << 0x200E7u;
    QTest::newRow("configuration 8 is not listed") << 1 << 8 << 0u;
    QTest::newRow("backup 4") << 2 << 4 << 0x200F5u;
    QTest::newRow("backup 5") << 2 << 5 << 0x200F6u;
    QTest::newRow("backup 7") << 2 << 7 << 0x20104u;
    QTest::newRow("backup 8") << 2 << 8 << 0x20115u;
    QTest::newRow("backup 11") << 2 << 11 << 0x200F7u;
    QTest::newRow("backup 9 (a configuration index)") << 2 << 9 << 0u;
    QTest::newRow("restore 5") << 3 << 5 << 0x20112u;
    QTest::newRow("restore 8") << 3 << 8 << 0x200D0u;
    QTest::newRow("restore 4 (a backup index)") << 3 << 4 << 0u;
    QTest::newRow("kind 0") << 0 << 4 << 0u;
    QTest::newRow("no active page") << 2 << -1 << 0u;
}

void TestNewWizDialog::helpContextIds()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(uint, id);
    QCOMPARE(uint(CWizardDlg::HelpContextId(kind, index)), id);
}

void TestNewWizDialog::helpButtonAsksForThePageTopic_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("index");
    QTest::addColumn<uint>("id");

    QTest::newRow("backup page 4") << 2 << 4 << 0x200F5u;
    QTest::newRow("restore page 5") << 3 << 5 << 0x20112u;
    // The id is 0, but the request must still be made; the fallback to the default topic follows
    // from it.
    QTest::newRow("a page without a topic") << 2 << 1 << 0u;
}

void TestNewWizDialog::helpButtonAsksForThePageTopic()
{
    QFETCH(int, kind);
    QFETCH(int, index);
    QFETCH(uint, id);

    // A help map without topics: nothing opens and nothing is told.
    QTemporaryDir dir;
    const QString map = dir.filePath(QStringLiteral("help.json"));
    QFile file(map);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{}");
    file.close();
    // One instance serves the whole program, so requests left over from earlier have to be cleared
    // before this test counts its own.
    HelpService& help = HelpService::instance();
    help.setHelpFile(map);
    help.clearRequests();

    auto* wizard = new CWizardDlg;
    // The kind decides which topics apply, so it is set before Help is pressed. After the next
    // line the Wizard owns the dialog.
    wizard->SetWizardKind(kind);
    // Six pages are enough to reach index 5, the highest in the rows.
    Wizard w(6, std::unique_ptr<CNewWizDialog>(wizard));
    w.dlg->show();
    w.press(QString(index, QLatin1Char('N')));
    QCOMPARE(w.dlg->GetActiveIndex(), index);
    QCOMPARE(w.dlg->HelpButton()->text(), QStringLiteral("&Help"));
    w.dlg->HelpButton()->click();

    // The requests are copied and the help file is reset before the checks, because a failing
    // check returns at once and would leave the shared service pointing into a temporary folder
    // that is about to be deleted.
    const QList<HelpRequest> requests = help.requests();
    help.setHelpFile(QString());
    QVERIFY(!requests.isEmpty());
    // The page's topic is asked for first. As the map is empty, the last request must be the one
    // for the default topic.
    QCOMPARE(requests.first().kind, HelpRequest::Kind::Context);
    QCOMPARE(uint(requests.first().contextId), id);
    QCOMPARE(requests.last().kind, HelpRequest::Kind::DefaultTopic);
}

// Supplies main() with the application object that widgets need. The moc file is included below
// because a class with Q_OBJECT is defined in this source and not in a header.
QTEST_MAIN(TestNewWizDialog)
#include "tst_newwizdialog.moc"
