// Scheduled jobs: the work item a job is written as, the job name and
// account page, a job that replaces another one, and Schedule on the backup
// tab from the form to the scheduler's pages.

#include "accountlab.h"
#include "backup/kovarinview.h"
#include "backup/schedpage.h"
#include "backup/scheduledtask.h"
#include "connection/clientsettings.h"
#include "exchangefixture.h"
#include "frametabtest.h"
#include "modaldriver.h"
#include "platform/scheduler/taskscheduler.h"
#include "platform/security/accounts.h"
#include "platform/win/messagebox.h"
#include "platform/win/win.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>

#include <memory>

namespace {

namespace Id = KovarinViewId;

// The same text is the lab accounts' password, the one typed into the form and the one
// passwordFile() looks for, so a hit there means that a job or a setting was written with the
// password in it.
const QString kPassword = QStringLiteral("Sched-Secret-4711");
// Has to match the CORP domain and the svc account that JobHome describes, since saving a job with
// a password that does not belong to the account is refused.
const QString kAccount = QStringLiteral("CORP\\svc");
const QString kJob = QStringLiteral("Nightly backup");

// Accounts, registry and tasks folder under one temporary home, so that a
// test can search all of it for a password.
class JobHome {
public:
    // The accounts are only described here; build() makes them, and its result has to be checked
    // by the caller. The tasks folder lies under the lab's home, so a search of that home covers
    // the job files too.
    JobHome()
    {
        m_accounts.local(QStringLiteral("admin"), QStringLiteral("admin-pw"))
            .domain(QStringLiteral("CORP"), QStringLiteral("corp.example"))
            .domainAccount(QStringLiteral("svc"), kPassword)
            .domainAccount(QStringLiteral("locked"), kPassword, true);
        // The variable belongs to the whole process, which is why the destructor takes it away
        // again.
        qputenv("KOVARIN_TASKS_DIR", QFile::encodeName(tasks()));
        // Faults are cleared at both ends of the object's life, so one that was armed but not used
        // up cannot fail a save in the next row.
        ClearTaskSchedulerFaults();
    }
    ~JobHome()
    {
        ClearTaskSchedulerFaults();
        qunsetenv("KOVARIN_TASKS_DIR");
    }
    bool build() { return m_accounts.build(); }
    QString home() const { return m_accounts.home(); }
    QString tasks() const { return home() + QStringLiteral("/tasks"); }
    QString programFolder() const { return home() + QStringLiteral("/programs"); }
    // The command-line program in its folder, and the setting naming it.
    bool installProgram()
    {
        // The path is given before the folder exists, which works because QFile touches the disk
        // only in open(), and the && chain runs mkpath() first.
        QFile f(programFolder() + QStringLiteral("/Torvisk.exe"));
        // A named variable, because GetSetClientString takes the text to store and the text it
        // reads through the same argument: TRUE_ writes it, 0 reads into it.
        QString folder = programFolder();
        return QDir().mkpath(programFolder()) && f.open(QIODevice::WriteOnly) && f.write("demo") > 0
            && GetSetClientString(folder, TRUE_, QStringLiteral("SchedExePath"));
    }
    // The bytes of a job's file; empty when there is none.
    QByteArray jobBytes(const QString& name) const
    {
        // Names are compared without regard to case, as the scheduler does when it looks for a
        // name in use. completeBaseName() cuts only the last suffix, so a job called "a.b" is
        // still found in "a.b.job".
        for (const QFileInfo& fi : QDir(tasks()).entryInfoList(QDir::Files))
            if (fi.completeBaseName().compare(name, Qt::CaseInsensitive) == 0 && fi.suffix() == QLatin1String("job")) {
                QFile f(fi.filePath());
                // A file that cannot be opened gives the same empty result as no file, so tests
                // that compare bytes also count the files in the folder.
                return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
            }
        return QByteArray();
    }
    QString passwordFile() const { return m_accounts.fileContaining(kPassword); }

private:
    AccountLab m_accounts;
};

// Returns null when the scheduler cannot be made or the job cannot be activated; hr, if given,
// tells why. The scheduler is gone by the time the caller uses the task, so the task has to stand
// on its own.
std::unique_ptr<ITask> activate(const QString& name, HRESULT* hr = nullptr)
{
    std::unique_ptr<ITaskScheduler> scheduler;
    std::unique_ptr<ITask> task;
    HRESULT result = CreateTaskScheduler(&scheduler);
    if (SUCCEEDED(result))
        result = scheduler->Activate(name, &task);
    if (hr)
        *hr = result;
    return task;
}

// Reads the job back through a new scheduler, so the answer comes from what was saved and not from
// the object that saved it. A job that is missing or cannot be activated gives an empty string,
// which the tables write as "".
QString parametersOf(const QString& name)
{
    QString parameters;
    if (auto task = activate(name))
        task->GetParameters(&parameters);
    return parameters;
}

// A job of the command-line program with these parameters, starting at
// the next noon.
void prepare(CScheduledTask& task, const QString& parameters, const QString& password = kPassword)
{
    task.SetProgram(QStringLiteral("/opt/kovarin/Torvisk.exe"));
    task.SetParameters(parameters);
    task.SetStartingDir(QStringLiteral("/opt/kovarin"));
    // Taken from the real clock, so the start lies in the future whenever the test runs. Tests
    // that check the date itself set their own time instead.
    task.SetStartDateTime(NextNoon(QDateTime::currentDateTime()));
    task.SetFrequency(KVR_SCHED_DAILY);
    task.SetAccountName(kAccount);
    SecretBuffer secret;
    secret.assign(password);
    task.SetPassword(secret);
}

// Puts the "old" job in place for tests about a name in use. With the default it refuses to
// overwrite, so a job left from an earlier row would show up as a failed precondition.
HRESULT saveJob(const QString& name, const QString& parameters, bool failIfExists = true)
{
    CScheduledTask task;
    prepare(task, parameters);
    return task.SaveTask(name, failIfExists);
}

QLineEdit* edit(QWidget* w, const char* name) { return w->findChild<QLineEdit*>(QString::fromLatin1(name)); }

// Fills the job page of the sheet and presses OK.
void fillJobPage(QWidget* sheet, const QString& name, const QString& account, const QString& password,
                 const QString& confirm, bool replace = false)
{
    QLineEdit* job = edit(sheet, "edit1003");
    // A failed QVERIFY returns from this helper only, not from the step that called it, so callers
    // check the sheet's state themselves afterwards.
    QVERIFY(job);
    job->setText(name);
    sheet->findChild<QCheckBox*>(QStringLiteral("check1129"))->setChecked(replace);
    edit(sheet, "edit1031")->setText(account);
    edit(sheet, "edit1034")->setText(password);
    edit(sheet, "edit1035")->setText(confirm);
    // OK does not have to close the sheet: when the page refuses the entries or the save fails,
    // the sheet is still open on return and the caller's step goes on with it.
    ModalDriver::click(sheet, QStringLiteral("OK"));
}

} // namespace

// Lets the outcome be a column type for addColumn and QFETCH. It has to stand outside the unnamed
// namespace and before the first use of the type in a data function.
Q_DECLARE_METATYPE(KvrJobOutcome)

class TestSchedule : public FrameTabTest {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init() and cleanup() around each data row, not just around each test function,
    // so a row starts with a new home and no jobs.
    void init();
    void cleanup();

    void triggers_data();
    void triggers();
    void nextNoon_data();
    void nextNoon();
    void saveTask_data();
    void saveTask();
    void replacedJobIsNeverLost_data();
    void replacedJobIsNeverLost();
    void pageRefusals_data();
    void pageRefusals();
    void pageAfterAFailedSave();
    void accountDefaultAndBrowse();
    void scheduleFromTheView_data();
    void scheduleFromTheView();
    void viewRefusals_data();
    void viewRefusals();

private:
    // EXCH01 with three storage groups, connected; the job home built.
    void setUpView(const QString& secondGroup = QStringLiteral("SG2"));
    // Finds the row of a storage group in the view's tree, or null; setUpView() must have run.
    HTREEITEM group(const QString& name) const;
    // Toggles the tick of a group rather than setting it, so a second call for the same group
    // would take the tick away again.
    void check(const QString& group);

    std::unique_ptr<JobHome> m_home;
    // Borrowed from the frame, and null in tests that do not call setUpView().
    CKovarinView* m_view = nullptr;
};

void TestSchedule::init()
{
    startHarness();
    m_home = std::make_unique<JobHome>();
    QVERIFY(m_home->build());
}

void TestSchedule::cleanup()
{
    // Dropped before the harness ends, so that no pointer to the view is left over once the frame
    // is taken down.
    m_view = nullptr;
    // The problems are kept and reported last: QVERIFY2 returns on failure, and the home has to be
    // released in that case too. The home also outlives the harness, which may still use its
    // folders while closing.
    const QString problems = endHarness();
    m_home.reset();
    QVERIFY2(problems.isEmpty(), qPrintable(problems));
}

// --- the work item ------------------------------------------------------

void TestSchedule::triggers_data()
{
    QTest::addColumn<int>("managementGroup");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("weekDays");
    // A mask with bit n-1 for day n of the month: the 1st gives 0x1, the 31st gives 1 << 30, which
    // is 0x40000000.
    QTest::addColumn<uint>("monthDays");

    // 19 December 2026 is a Saturday, so the weekly rows can expect TASK_SATURDAY for it and
    // TASK_SUNDAY for the day after.
    const QDate saturday(2026, 12, 19);
    QTest::newRow("Standard runs once") << int(KVR_MGMT_STANDARD) << saturday << int(TASK_TIME_TRIGGER_ONCE) << 0 << 0u;
    QTest::newRow("All runs once") << int(KVR_MGMT_ALL) << saturday << int(TASK_TIME_TRIGGER_ONCE) << 0 << 0u;
    QTest::newRow("Daily") << int(KVR_MGMT_DAILY) << saturday << int(TASK_TIME_TRIGGER_DAILY) << 0 << 0u;
    QTest::newRow("Weekly on a Saturday")
        << int(KVR_MGMT_WEEKLY) << saturday << int(TASK_TIME_TRIGGER_WEEKLY) << int(TASK_SATURDAY) << 0u;
    QTest::newRow("Weekly on a Sunday")
        << int(KVR_MGMT_WEEKLY) << saturday.addDays(1) << int(TASK_TIME_TRIGGER_WEEKLY) << int(TASK_SUNDAY) << 0u;
    QTest::newRow("Monthly on the 1st")
        << int(KVR_MGMT_MONTHLY) << QDate(2027, 1, 1) << int(TASK_TIME_TRIGGER_MONTHLYDATE) << 0 << 0x1u;
    QTest::newRow("Monthly on the 31st")
        << int(KVR_MGMT_MONTHLY) << QDate(2026, 12, 31) << int(TASK_TIME_TRIGGER_MONTHLYDATE) << 0 << 0x40000000u;
}

void TestSchedule::triggers()
{
    QFETCH(int, managementGroup);
    QFETCH(QDate, start);
    QFETCH(int, type);
    QFETCH(int, weekDays);
    QFETCH(uint, monthDays);
    CScheduledTask task;
    // The odd seconds must be dropped, not rounded: a trigger holds hours and minutes only, and
    // 12:00:41.5 rounded to the minute would give 12:01, which the check of startMinute would
    // catch.
    task.SetStartDateTime(QDateTime(start, QTime(12, 0, 41, 500)));
    // Goes through the mapping from management group to frequency, so a row covers both the
    // mapping and the trigger made from it.
    task.SetFrequency(FrequencyOfManagementGroup(managementGroup));
    const TASK_TRIGGER t = task.Trigger();
    QCOMPARE(int(t.triggerType), type);
    QCOMPARE(QDate(t.beginYear, t.beginMonth, t.beginDay), start);
    QCOMPARE(t.startHour, WORD(12));
    QCOMPARE(t.startMinute, WORD(0));
    // Without an end date a repeating job goes on until someone removes it.
    QCOMPARE(t.flags & TASK_TRIGGER_FLAG_HAS_END_DATE, 0u);
    QCOMPARE(int(t.daysOfTheWeek), weekDays);
    QCOMPARE(t.days, DWORD(monthDays));
    // Months are set only together with month days; the once, daily and weekly rows expect 0 here.
    QCOMPARE(t.months, WORD(monthDays ? TASK_ALL_MONTHS : 0));
    // The interval that belongs to the trigger type is 1, meaning every day or every week, and the
    // other one stays 0. For the daily row that is daysInterval 1 and weeksInterval 0.
    QCOMPARE(int(t.daysInterval), type == TASK_TIME_TRIGGER_DAILY ? 1 : 0);
    QCOMPARE(int(t.weeksInterval), type == TASK_TIME_TRIGGER_WEEKLY ? 1 : 0);
    // Not every month has a 29th, 30th or 31st, and the job does not run in a month without its
    // day, so the description has to tell the user. Of the rows above only the one for the 31st
    // gets here.
    if (type == TASK_TIME_TRIGGER_MONTHLYDATE && start.day() > 28)
        QVERIFY2(DescribeTrigger(t).contains(QLatin1String("skipped")), qPrintable(DescribeTrigger(t)));
}

void TestSchedule::nextNoon_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("start");
    const QDate day(2026, 12, 19);
    QTest::newRow("morning: today") << QDateTime(day, QTime(9, 30)) << QDateTime(day, QTime(12, 0));
    QTest::newRow("a second before noon") << QDateTime(day, QTime(11, 59, 59)) << QDateTime(day, QTime(12, 0));
    // The start has to be later than now, so at 12:00 exactly today's noon no longer counts.
    QTest::newRow("noon itself: tomorrow") << QDateTime(day, QTime(12, 0)) << QDateTime(day.addDays(1), QTime(12, 0));
    QTest::newRow("afternoon: tomorrow") << QDateTime(day, QTime(15, 0)) << QDateTime(day.addDays(1), QTime(12, 0));
    QTest::newRow("New Year's Eve evening")
        << QDateTime(QDate(2026, 12, 31), QTime(23, 0)) << QDateTime(QDate(2027, 1, 1), QTime(12, 0));
}

void TestSchedule::nextNoon()
{
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, start);
    QCOMPARE(NextNoon(now), start);
    // Holds for the boundary row as well: noon on the 19th gives noon on the 20th, never the same
    // moment.
    QVERIFY(NextNoon(now) > now);
}

void TestSchedule::saveTask_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("program");
    QTest::addColumn<bool>("start");
    QTest::addColumn<QString>("existing"); // a job saved before, empty for none
    QTest::addColumn<bool>("failIfExists");
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QString>("holds"); // the parameters the job has afterwards

    // These three rows each leave out one thing that a job cannot do without. The save has to fail
    // before anything is written, which the file count of 0 confirms.
    QTest::newRow("no name") << "" << true << true << "" << true << E_FAIL << "";
    QTest::newRow("no program") << kJob << false << true << "" << true << E_FAIL << "";
    QTest::newRow("no start") << kJob << true << false << "" << true << E_FAIL << "";
    QTest::newRow("a new name") << kJob << true << true << "" << true << S_OK << "-new";
    QTest::newRow("a name in use") << kJob << true << true << kJob << true << SCHED_E_FILE_EXISTS << "-old";
    // "NIGHTLY BACKUP" has to collide with the stored "Nightly backup", even where the file system
    // itself tells the two names apart.
    QTest::newRow("a name in use in another case")
        << kJob.toUpper() << true << true << kJob << true << SCHED_E_FILE_EXISTS << "-old";
    QTest::newRow("a name in use, replaced") << kJob << true << true << kJob << false << S_OK << "-new";
}

void TestSchedule::saveTask()
{
    QFETCH(QString, name);
    QFETCH(bool, program);
    QFETCH(bool, start);
    QFETCH(QString, existing);
    QFETCH(bool, failIfExists);
    QFETCH(HRESULT, hr);
    QFETCH(QString, holds);
    if (!existing.isEmpty())
        QCOMPARE(saveJob(existing, QStringLiteral("-old")), S_OK);
    // Taken after the old job is saved, so it holds that job's bytes, or nothing when the row has
    // no existing job.
    const QByteArray before = m_home->jobBytes(kJob);

    CScheduledTask task;
    prepare(task, QStringLiteral("-new"));
    // The complete job is made first and one part is then blanked, so a failure can only come from
    // that part.
    if (!program)
        task.SetProgram(QString());
    if (!start)
        task.SetStartDateTime(QDateTime());
    QCOMPARE(task.SaveTask(name, failIfExists), hr);
    // Looks under kJob and not under the row's name, so the row in capitals shows what became of
    // the job that was there before.
    QCOMPARE(parametersOf(kJob), holds);
    // Equal parameters would not show that the file was rewritten; a refused save has to leave it
    // byte for byte as it was.
    if (holds == QLatin1String("-old"))
        QCOMPARE(m_home->jobBytes(kJob), before);
    // The count finds leftovers as well: after a replace there must be one file, not a second one
    // from a backup or a half-finished save.
    QCOMPARE(QDir(m_home->tasks()).entryList(QDir::Files).size(), holds.isEmpty() ? 0 : 1);
    if (SUCCEEDED(hr)) {
        QString account;
        QCOMPARE(activate(kJob)->GetAccountInformation(&account), S_OK);
        QCOMPARE(account, kAccount);
    }
    // The account name is stored with the job, but the password must not turn up in any file below
    // the home. An empty path means that none was found.
    QCOMPARE(m_home->passwordFile(), QString());
}

void TestSchedule::replacedJobIsNeverLost_data()
{
    QTest::addColumn<bool>("existing");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QString>("fault"); // a scheduler step made to fail; "unreadable": the old job's file
    // Positive means OK, 0 means cancelled, and a negative value is a failure HRESULT passed
    // through as an int.
    QTest::addColumn<int>("pages");     // what the scheduler's pages answer
    QTest::addColumn<KvrJobOutcome>("outcome");
    QTest::addColumn<HRESULT>("hr");
    QTest::addColumn<QString>("holds"); // "-old", "-new" or "" for no job

    const HRESULT pagesFailed = E_OUTOFMEMORY;
    QTest::newRow("new, pages OK") << false << false << true << "" << 1 << KvrJobOutcome::Kept << S_OK << "-new";
    // Cancelling is the user's choice and not an error, so hr stays S_OK, yet the job that was
    // already saved has to go again.
    QTest::newRow("new, pages cancelled")
        << false << false << true << "" << 0 << KvrJobOutcome::Cancelled << S_OK << "";
    QTest::newRow("new, pages failed")
        << false << false << true << "" << int(pagesFailed) << KvrJobOutcome::SetupFailed << pagesFailed << "";
    QTest::newRow("name in use, no replace")
        << true << false << true << "" << 1 << KvrJobOutcome::SaveFailed << SCHED_E_FILE_EXISTS << "-old";
    QTest::newRow("replace, pages OK") << true << true << true << "" << 1 << KvrJobOutcome::Kept << S_OK << "-new";
    // The new job has already taken the old one's place when the pages appear, so cancelling has
    // to bring the old one back.
    QTest::newRow("replace, pages cancelled")
        << true << true << true << "" << 0 << KvrJobOutcome::Cancelled << S_OK << "-old";
    QTest::newRow("replace, pages failed")
        << true << true << true << "" << int(pagesFailed) << KvrJobOutcome::SetupFailed << pagesFailed << "-old";
    // The save itself checks the password. The old job must survive that refusal, and the pages
    // must not appear.
    QTest::newRow("replace, wrong password")
        << true << true << false << "" << 1 << KvrJobOutcome::SaveFailed << SCHED_E_LOGON_FAILURE << "-old";
    QTest::newRow("replace, the new item cannot be made")
        << true << true << true << "NewWorkItem" << 1 << KvrJobOutcome::SaveFailed << E_ACCESSDENIED << "-old";
    QTest::newRow("replace, the save fails")
        << true << true << true << "Save" << 1 << KvrJobOutcome::SaveFailed << E_ACCESSDENIED << "-old";
    // An old job that cannot be read could not be put back later, so the replace is refused and
    // the damaged file keeps its bytes.
    QTest::newRow("replace, the old job cannot be read")
        << true << true << true << "unreadable" << 1 << KvrJobOutcome::SaveFailed << HRESULT_FROM_WIN32(13)
        << "unreadable";
}

void TestSchedule::replacedJobIsNeverLost()
{
    QFETCH(bool, existing);
    QFETCH(bool, replace);
    QFETCH(bool, rightPassword);
    QFETCH(QString, fault);
    QFETCH(int, pages);
    QFETCH(KvrJobOutcome, outcome);
    QFETCH(HRESULT, hr);
    QFETCH(QString, holds);
    if (existing)
        QCOMPARE(saveJob(kJob, QStringLiteral("-old")), S_OK);
    if (fault == QLatin1String("unreadable")) {
        // The block closes the file at its end, which flushes the text before the bytes are read
        // for "before". The JSON breaks off without its closing brace, so no job can be read from
        // it.
        QFile damaged(m_home->tasks() + QLatin1Char('/') + kJob + QStringLiteral(".job"));
        QVERIFY(damaged.open(QIODevice::WriteOnly | QIODevice::Truncate));
        damaged.write("{\"format\": \"kovarin-task\", \"version\": 99");
    } else if (!fault.isEmpty()) {
        // Armed only after the old job is saved; otherwise that first save would run into the
        // fault instead of the replace.
        SetTaskSchedulerFault(fault, E_ACCESSDENIED, 1);
    }
    const QByteArray before = m_home->jobBytes(kJob);

    CScheduledTask task;
    prepare(task, QStringLiteral("-new"), rightPassword ? kPassword : QStringLiteral("wrong"));
    int shown = 0;
    QString pagesSaw;
    // The callback stands in for the scheduler's pages. It reads the job back from inside the
    // call, which shows what was on disk at the moment the pages would open.
    const KvrJobResult result = SaveScheduledJob(task, kJob, replace, [&](const QString& name) {
        ++shown;
        pagesSaw = parametersOf(name);
        return pages;
    });
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.hr, hr);
    // S_OK is expected in every row, both where the old job had to be put back and where there was
    // nothing to restore.
    QCOMPARE(result.restoreHr, S_OK);
    // The pages are shown for the new job, and only once it is saved.
    QCOMPARE(shown, outcome == KvrJobOutcome::SaveFailed ? 0 : 1);
    if (shown)
        QCOMPARE(pagesSaw, QStringLiteral("-new"));
    if (holds == QLatin1String("unreadable"))
        holds = QString(); // the file is there, but no job can be read from it
    else
        QCOMPARE(parametersOf(kJob), holds);
    // Putting the old job back means the very same bytes, not a job made again from its fields.
    if (holds == QLatin1String("-old") || fault == QLatin1String("unreadable"))
        QCOMPARE(m_home->jobBytes(kJob), before);
    // The damaged file still counts as one although "holds" was emptied above. A new job that was
    // cancelled leaves 0 files, a cancelled replace leaves 1.
    QCOMPARE(QDir(m_home->tasks()).entryList(QDir::Files).size(),
             holds.isEmpty() && fault != QLatin1String("unreadable") ? 0 : 1);
    QCOMPARE(m_home->passwordFile(), QString());
}

// --- the job page -------------------------------------------------------

void TestSchedule::pageRefusals_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("focus");

    QTest::newRow("no job name") << "" << kAccount << kPassword << kPassword << "Please enter a job name." << "edit1003";
    QTest::newRow("no account") << kJob << "" << kPassword << kPassword << "Please enter a user name" << "edit1031";
    // When the two differ, the focus goes to the first password field and not to the confirmation,
    // so the user types both again.
    QTest::newRow("passwords differ")
        << kJob << kAccount << kPassword << kPassword + "x" << "The passwords do not match." << "edit1034";
}

void TestSchedule::pageRefusals()
{
    QFETCH(QString, name);
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(QString, box);
    QFETCH(QString, focus);
    // No connection is needed: the entries are checked, and these boxes shown, before the page has
    // any use for one.
    CSchedPage1 page(nullptr);
    page.SetJobData(QStringLiteral("/opt/kovarin/Torvisk.exe"), QStringLiteral("\"EX1\""), QStringLiteral("/opt"),
                    KVR_MGMT_DAILY);
    bool pagesShown = false;
    // Replaces the scheduler's pages. They must not be reached here, and the flag proves it
    // without a second dialog that no step would close.
    page.m_showPages = [&](QWidget*, const QString&) {
        pagesShown = true;
        return 1;
    };
    CPropertySheet sheet(QStringLiteral("Schedule Jobs"));
    sheet.setFlags(PSH_NOAPPLYNOW);
    sheet.AddPage(&page);
    m_boxes->expect(box);
    QString focused;
    bool stayedOpen = false;
    ModalDriver driver;
    // The step has to be registered before DoModal(), which does not return until the sheet is
    // closed.
    driver.onNext([&](QWidget* w) {
        fillJobPage(w, name, account, password, confirm);
        // Results are only noted inside the step and compared after DoModal(), because a QVERIFY
        // that fails in here would return before Cancel is pressed.
        stayedOpen = w->isVisible();
        focused = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
        ModalDriver::click(w, QStringLiteral("Cancel"));
    });
    QCOMPARE(sheet.DoModal(), IDCANCEL);
    QVERIFY(driver.finished());
    NO_BOX_PROBLEMS();
    QVERIFY(stayedOpen);
    QCOMPARE(focused, focus);
    QVERIFY(!pagesShown);
    // A refused entry counts as no job, so the caller of the sheet does not act as if one had been
    // scheduled.
    QVERIFY(!page.JobKept());
    QCOMPARE(QDir(m_home->tasks()).entryList(QDir::Files).size(), 0);
}

void TestSchedule::pageAfterAFailedSave()
{
    // A job of that name exists: the failure is named, the sheet stays with
    // the user's entries, and the replace box then does it.
    QCOMPARE(saveJob(kJob, QStringLiteral("-old")), S_OK);
    // The connection only shows the error boxes here.
    CServerConnection connection;
    CSchedPage1 page(&connection);
    page.SetJobData(QStringLiteral("/opt/kovarin/Torvisk.exe"), QStringLiteral("-new"), QStringLiteral("/opt/kovarin"),
                    KVR_MGMT_WEEKLY);
    // A fixed clock makes the start date predictable: Saturday the 19th at 15:00 is past noon, so
    // the next noon is on Sunday the 20th.
    page.m_clock = [] { return QDateTime(QDate(2026, 12, 19), QTime(15, 0)); };
    int shown = 0;
    // Counts the calls and answers OK at once: the first call returns 1, which is the value for
    // OK.
    page.m_showPages = [&](QWidget*, const QString&) { return ++shown; };
    CPropertySheet sheet(QStringLiteral("Schedule Jobs"));
    sheet.setFlags(PSH_NOAPPLYNOW);
    sheet.AddPage(&page);
    m_boxes->expect(QStringLiteral("Failed to save the scheduled job.\n\nError Code: 0x80070050\n\nThe file exists.\r\n"));
    ModalDriver driver;
    // One step covers both attempts, because the sheet is not closed in between.
    driver.onNext([&](QWidget* w) {
        fillJobPage(w, kJob, kAccount, kPassword, kPassword);
        QVERIFY(w->isVisible());
        // The name and the password have to survive the failed save, so that ticking the replace
        // box is all the user has left to do.
        QCOMPARE(edit(w, "edit1003")->text(), kJob);
        QCOMPARE(edit(w, "edit1034")->text(), kPassword);
        w->findChild<QCheckBox*>(QStringLiteral("check1129"))->setChecked(true);
        ModalDriver::click(w, QStringLiteral("OK"));
    });
    QCOMPARE(sheet.DoModal(), IDOK);
    NO_BOX_PROBLEMS();
    QVERIFY(page.JobKept());
    QCOMPARE(shown, 1);
    QCOMPARE(parametersOf(kJob), QStringLiteral("-new"));
    // Made in the afternoon: the weekly job starts tomorrow, a Sunday, at noon.
    TASK_TRIGGER t;
    QCOMPARE(activate(kJob)->GetTrigger(0, &t), S_OK);
    QCOMPARE(QDate(t.beginYear, t.beginMonth, t.beginDay), QDate(2026, 12, 20));
    QCOMPARE(int(t.daysOfTheWeek), int(TASK_SUNDAY));
    QCOMPARE(m_home->passwordFile(), QString());
}

void TestSchedule::accountDefaultAndBrowse()
{
    // Gives the page a known domain for its default account; the expected text is this domain, a
    // backslash and the current user's name.
    qputenv("KOVARIN_DOMAIN", "LABDOM");
    CSchedPage1 page(nullptr);
    CPropertySheet sheet(QStringLiteral("Schedule Jobs"));
    sheet.AddPage(&page);
    QString initial, picked, withoutAccounts;
    // Belongs to the second press of the browse button, when there is no account provider.
    m_boxes->expect(QStringLiteral("Failed to open user browser.\n\nError Code: 0x80004005."));
    ModalDriver driver;
    // The click on the browse button opens the picker as a nested dialog, so the second step below
    // runs inside this one, and the field is read only after the picker has closed.
    driver.onNext([&](QWidget* w) {
        initial = edit(w, "edit1031")->text();
        ModalDriver::click(w, QStringLiteral("button1010"));
        picked = edit(w, "edit1031")->text();
        // Without the accounts of this computer the picker cannot open.
        SetAccountProvider(nullptr);
        ModalDriver::click(w, QStringLiteral("button1010"));
        // A picker that fails to open must leave the account chosen before in place.
        withoutAccounts = edit(w, "edit1031")->text();
        ModalDriver::click(w, QStringLiteral("Cancel"));
    });
    // The picker lists this computer's and the domain's accounts; one is chosen.
    driver.onNext([&](QWidget* picker) {
        auto* list = picker->findChild<QTreeWidget*>(QStringLiteral("accountList"));
        QVERIFY(list);
        QTreeWidgetItem* svc = nullptr;
        // Looks through all columns, so the test does not depend on which of them holds the
        // account name.
        for (QTreeWidgetItemIterator it(list); *it; ++it)
            for (int c = 0; c < list->columnCount(); ++c)
                if ((*it)->text(c).contains(QLatin1String("svc")))
                    svc = *it;
        QVERIFY(svc);
        list->setCurrentItem(svc);
        ModalDriver::click(picker, QStringLiteral("OK"));
    });
    sheet.DoModal();
    // Removed before the checks, since a failing check returns and would leave the variable set
    // for the tests that follow.
    qunsetenv("KOVARIN_DOMAIN");
    NO_BOX_PROBLEMS();
    QCOMPARE(initial, QStringLiteral("LABDOM\\") + CurrentUserName());
    QCOMPARE(picked, kAccount);
    QCOMPARE(withoutAccounts, kAccount);
}

// --- Schedule on the backup tab ------------------------------------------

void TestSchedule::setUpView(const QString& secondGroup)
{
    ExchangeBuilder e(kServer);
    e.group(QStringLiteral("First Storage Group")).farlink(KVR_FARLINK_ALL);
    e.group(secondGroup).farlink(KVR_FARLINK_ALL);
    e.group(QStringLiteral("SG3")).farlink(KVR_FARLINK_ALL);
    serverHost(e.build()).kind(KVR_INIT_KIND_VSS);
    openFrame();
    if (QTest::currentTestFailed())
        return;
    // The lab replaced the account provider: the job home's accounts again.
    QVERIFY(m_home->build());
    QVERIFY(AttachTo(m_frame->Connection(), kServer));
    m_view = m_frame->BackupView();
    QVERIFY(m_view);
    DWORD noWarn = 1;
    GetSetClientDword(&noWarn, TRUE_, QStringLiteral("NoWarnOnPartialFarlink"));
    showTab(m_view);
    m_view->OnActivateView(TRUE_);
}

HTREEITEM TestSchedule::group(const QString& name) const
{
    // The text of a row goes on with " (" after the name. Including it in the comparison keeps
    // "SG2" from matching a row that starts with "SG20 (".
    CStateTreeCtrl* tree = m_view->m_treeGroups;
    for (HTREEITEM item = tree->GetRootItem(); item; item = tree->GetNextItemInOrder(item))
        if (KvrItemData::IsGroupRow(tree->GetItemData(item)) && tree->GetItemText(item).startsWith(name + " ("))
            return item;
    return nullptr;
}

void TestSchedule::check(const QString& name)
{
    HTREEITEM item = group(name);
    QVERIFY2(item, qPrintable(name));
    // The toggle works on the selected row, so the selection has to come first.
    m_view->m_treeGroups->SelectItem(item);
    m_view->OnToggleSelection();
}

void TestSchedule::scheduleFromTheView_data()
{
    QTest::addColumn<bool>("pagesOk");
    QTest::newRow("pages closed with OK") << true;
    QTest::newRow("pages cancelled") << false;
}

void TestSchedule::scheduleFromTheView()
{
    QFETCH(bool, pagesOk);
    setUpView();
    if (QTest::currentTestFailed())
        return;
    QVERIFY(m_home->installProgram());
    check(QStringLiteral("First Storage Group"));
    check(QStringLiteral("SG2"));
    // Daily, backups older than 7 days deleted, verified on VERIFY01.
    m_view->m_comboMgmtGroup->setCurrentIndex(m_view->m_comboMgmtGroup->findData(int(KVR_MGMT_DAILY)));
    qobject_cast<QCheckBox*>(m_view->Control(Id::DeleteBackups))->setChecked(true);
    qobject_cast<QRadioButton*>(m_view->Control(Id::OlderThan))->click();
    m_view->m_comboKeepDays->setEditText(QStringLiteral("7"));
    qobject_cast<QCheckBox*>(m_view->Control(Id::VerifyAfterBackup))->setChecked(true);
    m_view->SetVerificationServer(QStringLiteral("VERIFY01"));
    DWORD naming = KVR_NAMING_RECENT;
    GetSetClientDword(&naming, TRUE_, QStringLiteral("UseRecent"));
    // A precondition: if the setting were 7 already, finding 7 after the run would not prove that
    // scheduling stored it.
    QString stored;
    GetSetClientString(stored, 0, QStringLiteral("KeepLastNSnapshotOlder"));
    QVERIFY(stored != QLatin1String("7"));

    QString pagesTitle, pagesTab, trigger;
    ModalDriver driver;
    // The steps run in the order they are registered: first the form, then the scheduler's pages
    // that open once the job is saved.
    driver.onNext([&](QWidget* w) {
        QCOMPARE(w->windowTitle(), QStringLiteral("Schedule Jobs"));
        QVERIFY(!ModalDriver::button(w, QStringLiteral("Apply")) || !ModalDriver::button(w, QStringLiteral("Apply"))->isVisible());
        fillJobPage(w, kJob, kAccount, kPassword, kPassword);
    });
    driver.onNext([&](QWidget* w) {
        // Title, tab and trigger text are copied here, because the pages no longer exist when the
        // checks run.
        pagesTitle = w->windowTitle();
        if (auto* tabs = w->findChild<QTabWidget*>())
            pagesTab = tabs->tabText(tabs->currentIndex());
        if (auto* text = w->findChild<QLabel*>(QStringLiteral("triggerText")))
            trigger = text->text();
        ModalDriver::click(w, pagesOk ? QStringLiteral("OK") : QStringLiteral("Cancel"));
    });
    // The click returns only after both dialogs are closed, so the results can be checked straight
    // away.
    qobject_cast<QPushButton*>(m_view->Control(Id::Schedule))->click();
    QVERIFY(driver.finished());
    NO_BOX_PROBLEMS();
    QCOMPARE(pagesTitle, QStringLiteral("Schedule Job"));
    QCOMPARE(pagesTab, QStringLiteral("Schedule"));
    QVERIFY2(trigger.contains(QLatin1String("every day")), qPrintable(trigger));

    GetSetClientString(stored, 0, QStringLiteral("KeepLastNSnapshotOlder"));
    QCOMPARE(QDir(m_home->tasks()).entryList(QDir::Files).size(), pagesOk ? 1 : 0);
    // The form's choices become the stored setting only together with a job that is kept;
    // cancelling the pages leaves the setting as it was.
    QCOMPARE(stored == QLatin1String("7"), pagesOk);
    QCOMPARE(m_home->passwordFile(), QString());
    if (!pagesOk)
        return;
    std::unique_ptr<ITask> job = activate(kJob);
    QVERIFY(job);
    QString program, parameters, folder, account;
    job->GetApplicationName(&program);
    job->GetParameters(&parameters);
    job->GetWorkingDirectory(&folder);
    job->GetAccountInformation(&account);
    // The program's path is built from the folder in the setting that installProgram() wrote, and
    // the same folder is the job's working directory.
    QCOMPARE(program, m_home->programFolder() + QStringLiteral("/Torvisk.exe"));
    QCOMPARE(folder, m_home->programFolder());
    QCOMPARE(account, kAccount);
    // The form as one command line: the server, the 7 days with six decimals, the number of ticked
    // groups and their names in quotes, the verification server, then the management group. SG3
    // was not ticked, so the count is 2 and its name is absent.
    QCOMPARE(parameters, QStringLiteral("\"EXCH01\" -d 7.000000 -b 2 \"First Storage Group\" \"SG2\" -c \"VERIFY01\" "
                                        "-Daily -rd"));
    TASK_TRIGGER t;
    QCOMPARE(job->GetTrigger(0, &t), S_OK);
    QCOMPARE(int(t.triggerType), int(TASK_TIME_TRIGGER_DAILY));
}

void TestSchedule::viewRefusals_data()
{
    QTest::addColumn<QString>("secondGroup");
    QTest::addColumn<bool>("program");
    QTest::addColumn<QString>("box");

    // Without installProgram() the setting is missing, and scheduling stops with the box before
    // the form opens.
    QTest::newRow("no program folder") << "SG2" << false << "Cannot find the Torvisk.exe path from registry.";
    // Inside quotes this name would end its own argument after SG2, and the rest would be read as
    // further options, such as another -d. It is refused as a whole instead of being escaped or
    // shortened.
    QTest::newRow("a quote in a group name from the server")
        << "SG2\" -d 0.0001 -rd \"" << true
        << "The storage group name \"SG2\" -d 0.0001 -rd \"\" holds a double quote or a control character, which the "
           "command line of a scheduled job cannot carry.\n\nThe job was not created.";
}

void TestSchedule::viewRefusals()
{
    QFETCH(QString, secondGroup);
    QFETCH(bool, program);
    QFETCH(QString, box);
    setUpView(secondGroup);
    if (QTest::currentTestFailed())
        return;
    if (program)
        QVERIFY(m_home->installProgram());
    check(QStringLiteral("First Storage Group"));
    check(secondGroup);
    m_boxes->expect(box);
    // No dialog step is registered, because the refusal has to come before the form; the expected
    // box is all that may appear.
    qobject_cast<QPushButton*>(m_view->Control(Id::Schedule))->click();
    NO_BOX_PROBLEMS();
    // The refusal must not leave a job behind, not even one without the offending group.
    QCOMPARE(QDir(m_home->tasks()).entryList(QDir::Files).size(), 0);
}

QTEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
