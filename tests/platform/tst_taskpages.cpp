// The scheduler's pages of a work item in a property sheet: what they show,
// what OK writes, what Cancel and the refusals leave alone.

#include "accountlab.h"
#include "platform/scheduler/taskpages.h"
#include "platform/win/messagebox.h"
#include "support/msgresponder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QtTest>

#include <array>

namespace {

// Both battery flags have a check box that the tests use. TASK_FLAG_INTERACTIVE is not edited by
// any row, so finding it in the saved flags shows that OK changes single bits and does not build
// the value anew.
constexpr DWORD kSeedFlags =
    TASK_FLAG_INTERACTIVE | TASK_FLAG_DONT_START_IF_ON_BATTERIES | TASK_FLAG_KILL_IF_GOING_ON_BATTERIES;

// Works on a copy, so the caller's trigger stays as it is. Just the begin date and the start time
// are replaced; type, intervals, masks, flags and end date come through from t.
TASK_TRIGGER startingAt(TASK_TRIGGER t, const QDateTime& start)
{
    t.beginYear = WORD(start.date().year());
    t.beginMonth = WORD(start.date().month());
    t.beginDay = WORD(start.date().day());
    t.startHour = WORD(start.time().hour());
    t.startMinute = WORD(start.time().minute());
    return t;
}

// The job as the backup view saves it: weekly on the Saturday it was made.
TASK_TRIGGER seedTrigger()
{
    TASK_TRIGGER t;
    t.triggerType = TASK_TIME_TRIGGER_WEEKLY;
    t.weeksInterval = 1;
    t.daysOfTheWeek = TASK_SATURDAY;
    // 2026-12-19 is a Saturday, so the start date and the weekday mask agree. Tests rely on both
    // parts: the Saturday box is the one checked at first, and a switch to Monthly takes day 19
    // from the date.
    return startingAt(t, QDateTime(QDate(2026, 12, 19), QTime(12, 0)));
}

// The item's fields, to compare what a file holds.
struct Item {
    // The tests address these by number, for example texts[3] for the comment and texts[4] for the
    // account, so the order is fixed by read() and seed() together.
    QStringList texts; // program, parameters, folder, comment, account
    DWORD flags = 0;
    TASK_TRIGGER trigger;
};

// Works for an item fresh from the file as well as for the one a sheet holds in memory. Trigger 0
// is enough because init() creates a single trigger.
Item read(const ITask& t)
{
    Item item;
    QString program, parameters, folder, comment, account;
    t.GetApplicationName(&program);
    t.GetParameters(&parameters);
    t.GetWorkingDirectory(&folder);
    t.GetComment(&comment);
    t.GetAccountInformation(&account);
    item.texts = QStringList{program, parameters, folder, comment, account};
    t.GetFlags(&item.flags);
    t.GetTrigger(0, &item.trigger);
    return item;
}

// The three pages of the job "Nightly" in a sheet that opens on the schedule.
struct Sheet {
    // Shared between the tests and GetTaskPage(). The members are destroyed from the last to the
    // first, so the sheet goes before the pages it was given as plain pointers, and the pages go
    // before this reference.
    std::shared_ptr<ITask> task;
    std::array<std::unique_ptr<CPropertyPage>, 3> pages;
    // The start page is given by its TASKPAGE value, which works as an index because the
    // constructor adds the pages in that order.
    CPropertySheet sheet{QStringLiteral("Schedule Job"), nullptr, TASKPAGE_SCHEDULE};

    // A constructor cannot report failure here, so it stops early: without the job, task stays
    // null, which is why the tests check f.task before they touch a control.
    explicit Sheet(bool persist = true)
    {
        std::unique_ptr<ITaskScheduler> s;
        std::unique_ptr<ITask> t;
        if (FAILED(CreateTaskScheduler(&s)) || FAILED(s->Activate(QStringLiteral("Nightly"), &t)))
            return;
        // The scheduler object ends with this constructor while the item lives on, so the pages
        // have to save through the item alone.
        task = std::move(t);
        for (int i = 0; i < 3; ++i) {
            // With persist false, OK leaves the changes in the item and writes no file;
            // pagesThatDoNotPersist() depends on that.
            if (FAILED(GetTaskPage(task, TASKPAGE(i), persist, &pages[std::size_t(i)])))
                return;
            // Page i lands at index i, so GetActiveIndex() can be compared with a TASKPAGE value.
            sheet.AddPage(pages[std::size_t(i)].get());
        }
        sheet.setFlags(PSH_NOAPPLYNOW);
        // Shows the sheet and returns, so that the test itself can go on to edit the controls and
        // press the buttons.
        sheet.open();
    }
    // Looks through the pages in order and returns the first match, so a control name has to be
    // unique across the three pages. Finding a control also brings its page to the front, which is
    // a side effect even for a test that just reads.
    template <class T>
    T* control(const QString& name)
    {
        for (const auto& page : pages)
            if (T* w = page ? page->findChild<T*>(name) : nullptr) {
                // Controls are loaded when their page is first shown.
                sheet.SetActivePage(page.get());
                return w;
            }
        // Either no page has a child of this name, or the one that has it is of another type than
        // T.
        return nullptr;
    }

    // Sets each control named in edits as the user would.
    bool edit(const QVariantMap& edits)
    {
        // A QVariantMap runs in key order, not in the order written in the test. So everyDays is
        // set before scheduleType and endDate before endDateCheck, and the controls must keep a
        // value that arrives while its part of the page does not apply yet.
        for (auto it = edits.begin(); it != edits.end(); ++it) {
            // Asking for a plain QWidget finds the control by name alone; the casts below then
            // pick the setter that fits its real type.
            QWidget* w = control<QWidget>(it.key());
            if (auto* e = qobject_cast<QLineEdit*>(w))
                e->setText(it->toString());
            else if (auto* p = qobject_cast<QPlainTextEdit*>(w))
                p->setPlainText(it->toString());
            else if (auto* c = qobject_cast<QCheckBox*>(w))
                c->setChecked(it->toBool());
            else if (auto* b = qobject_cast<QComboBox*>(w))
                b->setCurrentText(it->toString());
            else if (auto* n = qobject_cast<QSpinBox*>(w))
                n->setValue(it->toInt());
            else if (auto* tm = qobject_cast<QTimeEdit*>(w))
                tm->setTime(QTime::fromString(it->toString(), QStringLiteral("HH:mm")));
            else if (auto* d = qobject_cast<QDateEdit*>(w))
                d->setDate(QDate::fromString(it->toString(), Qt::ISODate));
            else
                return false;
        }
        // Reached when each name was found and had a known type. A misspelt name gives false and
        // fails the caller's QVERIFY, instead of leaving a row that tests nothing.
        return true;
    }
};

// Gives an edit for each of the twelve month boxes: the listed months are checked and the others
// cleared. With {0, 2} month0 and month2 are true, and with an empty list the result clears the
// whole year.
QVariantMap allMonthsBut(std::initializer_list<int> kept)
{
    QVariantMap edits;
    // Months count from 0, as their bits in the trigger do: month2 is March and belongs to 0x4.
    for (int m = 0; m < 12; ++m)
        edits[QStringLiteral("month%1").arg(m)] = std::find(kept.begin(), kept.end(), m) != kept.end();
    return edits;
}

// Joins two sets of edits. For a key in both, the value from more wins; edits is a copy, so the
// caller's map does not change.
QVariantMap with(QVariantMap edits, const QVariantMap& more)
{
    edits.insert(more);
    return edits;
}

} // namespace

// Lets a trigger be a column of a data table. The macro has to stand outside any namespace, and
// before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(TASK_TRIGGER)

class TestTaskPages : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountLab> m_lab;
    // The job file as init() left it. Comparing bytes also catches a rewrite that would keep the
    // values but change the form.
    QByteArray m_seedBytes;

    QString jobFile() const { return m_lab->home() + QStringLiteral("/tasks/Nightly.job"); }
    // A file that is missing or cannot be read gives an empty array, so a deleted job shows up as
    // a difference from the seed's bytes.
    QByteArray fileBytes() const
    {
        QFile f(jobFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Opens the job through a new scheduler, so the answer comes from the file and not from the
    // item the sheet has changed. If that fails, the empty Item makes the caller's comparison
    // fail.
    Item stored() const
    {
        std::unique_ptr<ITaskScheduler> s;
        std::unique_ptr<ITask> t;
        if (FAILED(CreateTaskScheduler(&s)) || FAILED(s->Activate(QStringLiteral("Nightly"), &t)))
            return {};
        return read(*t);
    }
    static Item seed()
    {
        // The parameters hold quotes, two blanks in a row and markup, so a page that trims, splits
        // or renders the text would not give the same string back.
        return {{"/opt/kovarin/bin/kvrcli", "\"EX1\"  -b 1 \"SG <b>1</b>\" -Weekly", "/opt/kovarin/bin",
                 "Made by the backup view", "ADMINPC\\admin"},
                kSeedFlags,
                seedTrigger()};
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The job's account is ADMINPC\admin, so the computer has to go by this name for the local
        // account to be found.
        qputenv("KOVARIN_COMPUTERNAME", "ADMINPC");
        SetKvrAppTitle(QStringLiteral("Kovarin"));
    }

    // QtTest runs this before every test function and every data row, so each starts from a newly
    // written job. The lab comes first because its home gives the folder, and the folder must be
    // set before a scheduler is created.
    void init()
    {
        m_lab = std::make_unique<AccountLab>();
        // The same password is handed to the item below. Save() checks the account, so the two
        // have to agree.
        m_lab->local(QStringLiteral("admin"), QStringLiteral("admin-pw"));
        QVERIFY(m_lab->build());
        qputenv("KOVARIN_TASKS_DIR", QFile::encodeName(m_lab->home() + QStringLiteral("/tasks")));

        const Item item = seed();
        std::unique_ptr<ITaskScheduler> s;
        std::unique_ptr<ITask> t;
        QCOMPARE(CreateTaskScheduler(&s), S_OK);
        QCOMPARE(s->NewWorkItem(QStringLiteral("Nightly"), &t), S_OK);
        t->SetApplicationName(item.texts[0]);
        t->SetParameters(item.texts[1]);
        t->SetWorkingDirectory(item.texts[2]);
        t->SetComment(item.texts[3]);
        SecretBuffer password;
        password.assign(QStringLiteral("admin-pw"));
        t->SetAccountInformation(item.texts[4], password);
        t->SetFlags(item.flags);
        // CreateTrigger() fills in the number of the new trigger, and SetTrigger() needs that
        // number.
        WORD index = 0;
        t->CreateTrigger(&index);
        QCOMPARE(t->SetTrigger(index, item.trigger), S_OK);
        QCOMPARE(t->Save(), S_OK);
        // Taken after the save has succeeded; the later comparisons with the file start from here.
        m_seedBytes = fileBytes();
    }

    void cleanup()
    {
        // Faults outlive the test that set them. A test that stops at a failed check never reaches
        // its own reset, so they are cleared here for the next one.
        ClearTaskSchedulerFaults();
        qunsetenv("KOVARIN_TASKS_DIR");
        m_lab.reset();
    }

    void pagesShowTheItem()
    {
        Sheet f;
        QVERIFY(f.task);
        QCOMPARE(f.sheet.GetActiveIndex(), int(TASKPAGE_SCHEDULE));
        QCOMPARE(f.control<QComboBox>("scheduleType")->currentText(), QStringLiteral("Weekly"));
        QCOMPARE(f.control<QTimeEdit>("startTime")->time(), QTime(12, 0));
        QCOMPARE(f.control<QDateEdit>("startDate")->date(), QDate(2026, 12, 19));
        QCOMPARE(f.control<QSpinBox>("everyWeeks")->value(), 1);
        // Box 0 is Sunday and box 6 is Saturday, so of the seven just the last may be checked.
        for (int d = 0; d < 7; ++d)
            QCOMPARE(f.control<QCheckBox>(QStringLiteral("weekDay%1").arg(d))->isChecked(), d == 6);
        QVERIFY(!f.control<QCheckBox>("endDateCheck")->isChecked());
        QLabel* text = f.control<QLabel>("triggerText");
        QCOMPARE(text->text(), QStringLiteral("At 12:00 every week on Saturday, starting 2026-12-19"));
        // As plain text the label shows its string literally and never takes a part of it for
        // markup.
        QCOMPARE(text->textFormat(), Qt::PlainText);

        const Item item = seed();
        QCOMPARE(f.control<QLineEdit>("run")->text(), item.texts[0]);
        QCOMPARE(f.control<QLineEdit>("parameters")->text(), item.texts[1]);
        QCOMPARE(f.control<QLineEdit>("startIn")->text(), item.texts[2]);
        QCOMPARE(f.control<QPlainTextEdit>("comments")->toPlainText(), item.texts[3]);
        QLineEdit* runAs = f.control<QLineEdit>("runAs");
        QCOMPARE(runAs->text(), item.texts[4]);
        // The account cannot be changed on the page, so the rows of okWritesTheItem() expect
        // texts[4] unchanged throughout.
        QVERIFY(runAs->isReadOnly());
        QVERIFY(f.control<QCheckBox>("enabled")->isChecked());
        QVERIFY(!f.control<QCheckBox>("deleteWhenDone")->isChecked());
        QVERIFY(f.control<QCheckBox>("noStartOnBatteries")->isChecked());
        QVERIFY(f.control<QCheckBox>("stopOnBatteries")->isChecked());
    }

    void okWritesTheItem_data()
    {
        QTest::addColumn<QVariantMap>("edits");
        QTest::addColumn<QString>("text"); // the trigger's text before OK
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<DWORD>("flags");
        QTest::addColumn<TASK_TRIGGER>("trigger");

        // The expected triggers below start as copies of the seed's and change just what the row
        // edits. A daily trigger thus still carries the weekly interval and weekday.
        const Item item = seed();
        const QString weekly = QStringLiteral("At 12:00 every week on Saturday, starting 2026-12-19");
        QTest::newRow("nothing changed") << QVariantMap() << weekly << item.texts << item.flags << item.trigger;

        // The enabled box is the reverse of its flag: clearing it adds TASK_FLAG_DISABLED. The
        // program path has a blank and no quotes, and the comment keeps its line break.
        QTest::newRow("the task")
            << QVariantMap{{"run", "/usr/local/bin/kvr cli"},
                           {"parameters", "-b 2 \"SG2\""},
                           {"startIn", "/srv/kvr"},
                           {"comments", "Line one\nline <two>"},
                           {"enabled", false}}
            << weekly
            << QStringList{"/usr/local/bin/kvr cli", "-b 2 \"SG2\"", "/srv/kvr", "Line one\nline <two>", item.texts[4]}
            << (item.flags | TASK_FLAG_DISABLED) << item.trigger;

        TASK_TRIGGER daily = startingAt(item.trigger, QDateTime(QDate(2027, 1, 5), QTime(6, 30)));
        daily.triggerType = TASK_TIME_TRIGGER_DAILY;
        daily.daysInterval = 3;
        // The three end fields count only together with this flag, which the endDateCheck box
        // sets.
        daily.flags = TASK_TRIGGER_FLAG_HAS_END_DATE;
        daily.endYear = 2027;
        daily.endMonth = 3;
        daily.endDay = 1;
        QTest::newRow("every 3 days until an end date")
            << QVariantMap{{"scheduleType", "Daily"},     {"everyDays", 3},          {"startTime", "06:30"},
                           {"startDate", "2027-01-05"}, {"endDateCheck", true}, {"endDate", "2027-03-01"}}
            << "At 06:30 every 3 days, starting 2027-01-05, ending 2027-03-01" << item.texts << item.flags << daily;

        TASK_TRIGGER twoWeeks = item.trigger;
        twoWeeks.weeksInterval = 2;
        // Boxes weekDay1 and weekDay5. The row must also clear weekDay6, since the page opens with
        // the seed's Saturday checked.
        twoWeeks.daysOfTheWeek = TASK_MONDAY | TASK_FRIDAY;
        QTest::newRow("every 2 weeks on two other days")
            << QVariantMap{{"everyWeeks", 2}, {"weekDay1", true}, {"weekDay5", true}, {"weekDay6", false}}
            << "At 12:00 every 2 weeks on Monday and Friday, starting 2026-12-19" << item.texts << item.flags
            << twoWeeks;

        TASK_TRIGGER monthly = item.trigger;
        monthly.triggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
        // Day n is bit n - 1, so day 31 is bit 30.
        monthly.days = 1u << 30;
        monthly.months = 0x1 | 0x4;
        QTest::newRow("the 31st of two months")
            << with(allMonthsBut({0, 2}), {{"scheduleType", "Monthly"}, {"monthDay", 31}})
            << "At 12:00 on day 31 of January and March, starting 2026-12-19. Months without a day 31 are skipped."
            << item.texts << item.flags << monthly;

        // The row edits the type alone. The page has to supply the rest: day 19 from the start
        // date, which is bit 18, and all twelve months.
        TASK_TRIGGER monthStart = item.trigger;
        monthStart.triggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
        monthStart.days = 1u << 18;
        monthStart.months = TASK_ALL_MONTHS;
        QTest::newRow("monthly from the start date")
            << QVariantMap{{"scheduleType", "Monthly"}}
            << "At 12:00 on day 19 of every month, starting 2026-12-19" << item.texts << item.flags << monthStart;

        TASK_TRIGGER once = item.trigger;
        once.triggerType = TASK_TIME_TRIGGER_ONCE;
        once.beginDay = 24;
        QTest::newRow("once") << QVariantMap{{"scheduleType", "Once"}, {"startDate", "2026-12-24"}}
                              << "At 12:00 on 2026-12-24" << item.texts << item.flags << once;

        // Starts with three flags, clears the two for batteries and adds one;
        // TASK_FLAG_INTERACTIVE is left over from the seed.
        QTest::newRow("the settings; other flags stay")
            << QVariantMap{{"deleteWhenDone", true}, {"noStartOnBatteries", false}, {"stopOnBatteries", false}}
            << weekly << item.texts << DWORD(TASK_FLAG_INTERACTIVE | TASK_FLAG_DELETE_WHEN_DONE) << item.trigger;
    }

    void okWritesTheItem()
    {
        QFETCH(QVariantMap, edits);
        QFETCH(QString, text);
        QFETCH(QStringList, texts);
        QFETCH(DWORD, flags);
        QFETCH(TASK_TRIGGER, trigger);

        // Declared before the sheet, so it is there before the sheet opens and until after it is
        // gone. No box is announced with expect(), and problems() must stay empty.
        MsgResponder boxes;
        Sheet f;
        QVERIFY(f.task);
        QVERIFY(f.edit(edits));
        // Read before OK, so the text has to follow the controls and not the saved trigger.
        QCOMPARE(f.control<QLabel>("triggerText")->text(), text);
        f.sheet.PressButton(PSBTN_OK);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QVERIFY(!f.sheet.isVisible());
        QCOMPARE(f.sheet.result(), int(QDialog::Accepted));

        const Item item = stored();
        QCOMPARE(item.texts, texts);
        QCOMPARE(item.flags, flags);
        QVERIFY(item.trigger == trigger);
        // OK without a change must leave the very same bytes, whether or not the file is written
        // again.
        if (edits.isEmpty())
            QCOMPARE(fileBytes(), m_seedBytes);
    }

    void cancelLeavesTheFile()
    {
        MsgResponder boxes;
        Sheet f;
        QVERIFY(f.task);
        // The edits reach all three pages, so a page that wrote its part on leaving would show in
        // the bytes.
        QVERIFY(f.edit({{"comments", "changed"},
                        {"scheduleType", "Daily"},
                        {"everyDays", 9},
                        {"deleteWhenDone", true},
                        {"enabled", false}}));
        f.sheet.PressButton(PSBTN_CANCEL);
        QVERIFY(!f.sheet.isVisible());
        QCOMPARE(fileBytes(), m_seedBytes);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    void refusedAtOk_data()
    {
        QTest::addColumn<QVariantMap>("edits");
        QTest::addColumn<QString>("box");
        // Each with a change on the task page too, which must not be saved.
        QTest::newRow("weekly without a day")
            << QVariantMap{{"comments", "changed"}, {"weekDay6", false}} << "Choose at least one day of the week.";
        // The empty list clears all twelve boxes, whatever the page checked by itself when the
        // type became Monthly.
        QTest::newRow("monthly without a month")
            << with(allMonthsBut({}), {{"comments", "changed"}, {"scheduleType", "Monthly"}})
            << "Choose at least one month.";
        // December 18 is one day before the seed's start on December 19, the nearest date that
        // must be refused.
        QTest::newRow("an end before the start")
            << QVariantMap{{"comments", "changed"}, {"endDateCheck", true}, {"endDate", "2026-12-18"}}
            << "The end date is before the start date.";
    }

    void refusedAtOk()
    {
        QFETCH(QVariantMap, edits);
        QFETCH(QString, box);

        MsgResponder boxes;
        boxes.expect(box);
        Sheet f;
        QVERIFY(f.task);
        QVERIFY(f.edit(edits));
        // edit() leaves the page of its last control in front, which depends on the order of the
        // keys, so the page is chosen explicitly before OK.
        f.sheet.SetActivePage(TASKPAGE_SCHEDULE);
        f.sheet.PressButton(PSBTN_OK);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QVERIFY(f.sheet.isVisible());
        QCOMPARE(f.sheet.GetActiveIndex(), int(TASKPAGE_SCHEDULE));
        // The comment was valid and its page had nothing to refuse, but one refusing page must
        // keep the whole item from being written.
        QCOMPARE(fileBytes(), m_seedBytes);
    }

    void failedSaveKeepsTheSheetOpen_data()
    {
        QTest::addColumn<HRESULT>("hr");
        QTest::addColumn<QString>("box");
        QTest::newRow("a code with a system text")
            << E_ACCESSDENIED << "The scheduled job could not be saved.\n\nAccess is denied.";
        // With no text for the code, the box shows the number itself in hexadecimal.
        QTest::newRow("a code without one") << MakeHr(0x80041318) << "The scheduled job could not be saved.\n\n0x80041318";
    }

    void failedSaveKeepsTheSheetOpen()
    {
        QFETCH(HRESULT, hr);
        QFETCH(QString, box);

        MsgResponder boxes;
        boxes.expect(box);
        Sheet f;
        QVERIFY(f.task);
        QVERIFY(f.edit({{"comments", "changed"}}));
        // init() has already saved the job, so the save that fails is the one OK makes. The fault
        // stays until S_OK replaces it below.
        SetTaskSchedulerFault(QStringLiteral("Save"), hr);
        f.sheet.PressButton(PSBTN_OK);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
        QVERIFY(f.sheet.isVisible());
        QCOMPARE(fileBytes(), m_seedBytes);

        // Once the save works again, OK saves what the user set.
        SetTaskSchedulerFault(QStringLiteral("Save"), S_OK);
        // Nothing is edited between the two presses. The pages must still count as changed after
        // the failed save, or this one would close the sheet without writing the comment.
        f.sheet.PressButton(PSBTN_OK);
        QVERIFY(!f.sheet.isVisible());
        QCOMPARE(stored().texts[3], QStringLiteral("changed"));
    }

    // Without persisting, OK changes the item in memory and no file.
    void pagesThatDoNotPersist()
    {
        MsgResponder boxes;
        Sheet f(false);
        QVERIFY(f.task);
        QVERIFY(f.edit({{"comments", "changed"}, {"everyWeeks", 3}, {"deleteWhenDone", true}}));
        f.sheet.PressButton(PSBTN_OK);
        QVERIFY(!f.sheet.isVisible());
        QCOMPARE(fileBytes(), m_seedBytes);
        // Reads the sheet's own item, because the changes exist nowhere else; stored() would give
        // the seed.
        const Item item = read(*f.task);
        QCOMPARE(item.texts[3], QStringLiteral("changed"));
        QCOMPARE(int(item.trigger.weeksInterval), 3);
        QCOMPARE(item.flags, kSeedFlags | TASK_FLAG_DELETE_WHEN_DONE);
        QVERIFY2(boxes.problems().isEmpty(), qPrintable(boxes.problems()));
    }

    void getTaskPageRefuses()
    {
        Sheet f;
        QVERIFY(f.task);
        std::unique_ptr<CPropertyPage> page;
        QCOMPARE(GetTaskPage(nullptr, TASKPAGE_TASK, true, &page), E_INVALIDARG);
        QVERIFY(!page);
        // The pages are numbered 0 to 2, so 3 is the first value past the end.
        QCOMPARE(GetTaskPage(f.task, TASKPAGE(3), true, &page), E_INVALIDARG);
        QVERIFY(!page);
        // Set after the sheet was built, because its constructor calls GetTaskPage() three times
        // and would use up the count. The 2 lets the next call pass, fails the one after it and
        // then ends.
        SetTaskSchedulerFault(QStringLiteral("GetTaskPage"), E_OUTOFMEMORY, 2);
        QCOMPARE(GetTaskPage(f.task, TASKPAGE_SETTINGS, true, &page), S_OK);
        QVERIFY(page);
        // page still holds the result of the call before, so the null check that follows shows
        // that a failure empties the caller's pointer.
        QCOMPARE(GetTaskPage(f.task, TASKPAGE_SETTINGS, true, &page), E_OUTOFMEMORY);
        QVERIFY(!page);
        QCOMPARE(GetTaskPage(f.task, TASKPAGE_SETTINGS, true, &page), S_OK);
    }
};

// Q_OBJECT is used in a source file, so the moc output has to be included below the class.
QTEST_MAIN(TestTaskPages)
#include "tst_taskpages.moc"
