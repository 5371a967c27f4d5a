// The local scheduler's work items: what a file keeps, which names reach
// which file, the account check on save, files that are not items, and the
// test faults.

#include "accountlab.h"
#include "platform/scheduler/taskscheduler.h"
#include "platform/security/accounts.h"

#include <QDirIterator>
#include <QFile>
#include <QLocale>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <atomic>

// QCOMPARE finds this overload through the type of its argument and prints the result when two
// triggers differ. It has to stay outside the unnamed namespace for that. QTest::toString
// allocates the text and QCOMPARE frees it.
char* toString(const TASK_TRIGGER& t)
{
    return QTest::toString(QString::asprintf(
        "{type %d begin %u-%u-%u %u:%u end %u-%u-%u flags %x days/weeks %u/%u weekdays %x days %x months %x}",
        int(t.triggerType), t.beginYear, t.beginMonth, t.beginDay, t.startHour, t.startMinute, t.endYear, t.endMonth,
        t.endDay, t.flags, t.daysInterval, t.weeksInterval, t.daysOfTheWeek, t.days, t.months));
}

namespace {

// What Activate() answers when the name has a file but the file is not an item; a name without a
// file gives SCHED_E_NOT_FOUND instead.
constexpr HRESULT kNotAnItem = HRESULT_FROM_WIN32(13);

// Makes a trigger that starts at noon unless told otherwise. The values are not checked, so that
// the tests can also build February 30 or hour 24.
TASK_TRIGGER trigger(TASK_TRIGGER_TYPE type, int y, int mo, int d, int h = 12, int mi = 0)
{
    TASK_TRIGGER t;
    t.triggerType = type;
    t.beginYear = WORD(y);
    t.beginMonth = WORD(mo);
    t.beginDay = WORD(d);
    t.startHour = WORD(h);
    t.startMinute = WORD(mi);
    return t;
}

// Sets the flag together with the date, since an end date without TASK_TRIGGER_FLAG_HAS_END_DATE
// does not count.
TASK_TRIGGER withEnd(TASK_TRIGGER t, int y, int mo, int d)
{
    t.flags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
    t.endYear = WORD(y);
    t.endMonth = WORD(mo);
    t.endDay = WORD(d);
    return t;
}

// This helper and the next two take begin, time and end from t and replace its type, so the
// TASK_TIME_TRIGGER_ONCE that the callers pass to trigger() does not last.
TASK_TRIGGER daily(int every, TASK_TRIGGER t)
{
    t.triggerType = TASK_TIME_TRIGGER_DAILY;
    t.daysInterval = WORD(every);
    return t;
}

// days is a mask with Sunday as bit 0 and Saturday, 64, as bit 6.
TASK_TRIGGER weekly(int every, WORD days, TASK_TRIGGER t)
{
    t.triggerType = TASK_TIME_TRIGGER_WEEKLY;
    t.weeksInterval = WORD(every);
    t.daysOfTheWeek = days;
    return t;
}

// Both masks count from bit 0: day n is bit n - 1, and January is 0x1.
TASK_TRIGGER monthly(DWORD days, WORD months, TASK_TRIGGER t)
{
    t.triggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
    t.days = days;
    t.months = months;
    return t;
}

// The result covers the form of the account name alone. The buffer ends here, while the password
// is checked later, in Save().
HRESULT setAccount(ITask* task, const QString& account, const QString& password)
{
    SecretBuffer secret;
    secret.assign(password);
    return task->SetAccountInformation(account, secret);
}

// A missing file and an empty one look alike here, so a test that needs the file to exist has to
// check that the bytes are not empty.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces what the file held. It does not make folders, so the one in path must exist already.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Every file below the folder, relative to it.
QStringList filesBelow(const QString& folder)
{
    // Sorted at the end, because a folder is read in no fixed order. Hidden entries are included
    // since ".hidden" is a valid item name, and so that a leftover temporary file would show up
    // too.
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

// A work item as a file holds it, written by hand.
const QByteArray kItemFile = R"({
    "account": "",
    "applicationName": "/opt/kovarin/bin/kvrcli",
    "comment": "",
    "flags": 193,
    "format": "kovarin-task",
    "parameters": "-b 1",
    "triggers": [ { "beginDay": 19, "beginMonth": 12, "beginYear": 2026, "days": 0, "daysInterval": 0,
                    "daysOfTheWeek": 64, "endDay": 0, "endMonth": 0, "endYear": 0, "flags": 0, "months": 0,
                    "startHour": 12, "startMinute": 0, "triggerType": 2, "weeksInterval": 1 } ],
    "version": 1,
    "workingDirectory": "/opt/kovarin/bin"
})";

} // namespace

// Needed for the trigger columns of the data tables, as in the test of the pages.
Q_DECLARE_METATYPE(TASK_TRIGGER)

class TestTaskScheduler : public QObject {
    Q_OBJECT

    std::unique_ptr<AccountLab> m_lab;

    QString tasks() const { return m_lab->home() + QStringLiteral("/tasks"); }
    // Uses the name exactly as given, while the scheduler ignores case. A test must pass the
    // spelling the item was created with.
    QString jobFile(const QString& name) const { return tasks() + QLatin1Char('/') + name + QStringLiteral(".job"); }

    // The checks of QtTest leave the function with a plain return, so they cannot stand in one
    // that has a result. A failure is therefore a warning and a null pointer.
    std::unique_ptr<ITaskScheduler> scheduler()
    {
        std::unique_ptr<ITaskScheduler> s;
        if (FAILED(CreateTaskScheduler(&s)))
            qWarning("no scheduler");
        return s;
    }

    // A saved item that runs as the system.
    HRESULT saveItem(const QString& name, const QString& parameters = QStringLiteral("-b 1"))
    {
        std::unique_ptr<ITask> t;
        // Fails when the name is taken or not allowed, and the caller gets that code; otherwise
        // the result is the one from Save().
        HRESULT hr = scheduler()->NewWorkItem(name, &t);
        if (FAILED(hr))
            return hr;
        t->SetApplicationName(QStringLiteral("/opt/kovarin/bin/kvrcli"));
        t->SetParameters(parameters);
        WORD index = 0;
        t->CreateTrigger(&index);
        // No account is set, so the save has no password to check and works whatever accounts the
        // lab has.
        t->SetTrigger(index, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20));
        return t->Save();
    }

private Q_SLOTS:
    // Row "this computer by name" depends on this value.
    void initTestCase() { qputenv("KOVARIN_COMPUTERNAME", "ADMINPC"); }

    void init()
    {
        m_lab = std::make_unique<AccountLab>();
        // One local account and a domain with two. The password of svc has an umlaut and a
        // character that takes two UTF-16 units, so a lossy conversion would make its logon fail.
        // The last argument of the third account makes it a locked one.
        m_lab->local(QStringLiteral("admin"), QStringLiteral("local-pw"))
            .domain(QStringLiteral("CORP"), QStringLiteral("corp.example"))
            .domainAccount(QStringLiteral("svc"), QStringLiteral("Svc p\u00e4ss \U0001F511"))
            .domainAccount(QStringLiteral("locked"), QStringLiteral("locked-pw"), true);
        QVERIFY(m_lab->build());
        // This just names the folder. CreateTaskScheduler() makes it, so a test that writes into
        // it by hand has to create a scheduler first.
        qputenv("KOVARIN_TASKS_DIR", QFile::encodeName(tasks()));
    }

    void cleanup()
    {
        // Clears what a test left behind when it stopped at a failed check, before the next row
        // saves its first item.
        ClearTaskSchedulerFaults();
        qunsetenv("KOVARIN_TASKS_DIR");
        m_lab.reset();
    }

    void everyFieldComesBack()
    {
        // One trigger of each type, with values near the limits: one minute past midnight, 23:59
        // and the leap day of 2028. The monthly one has days 1 and 31 (bits 0 and 30) and, with
        // 0x801, January and December (bits 0 and 11).
        const QList<TASK_TRIGGER> triggers{
            withEnd(trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20, 0, 1), 2027, 1, 2),
            withEnd(daily(3, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 2, 28, 23, 59)), 2026, 12, 31),
            weekly(2, TASK_MONDAY | TASK_FRIDAY, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 19, 6, 30)),
            monthly(0x1u | 0x40000000u, 0x801, trigger(TASK_TIME_TRIGGER_ONCE, 2028, 2, 29)),
        };
        // Used for two items, so that their files can be compared byte for byte. A failed check
        // leaves just this lambda; the test goes on and is still reported as failed.
        const auto fill = [&](ITask* t) {
            QCOMPARE(t->SetApplicationName(QStringLiteral("/opt/kovarin/bin/kvr cli")), S_OK);
            QCOMPARE(t->SetParameters(QStringLiteral("\"EX1\"  -b 2 \"First Storage Group\" -c \"V\\\\\" -Daily")), S_OK);
            QCOMPARE(t->SetWorkingDirectory(QStringLiteral("/opt/kovarin/bin")), S_OK);
            QCOMPARE(t->SetComment(QStringLiteral("Nightly \u00fcber alles\nsecond line <b>")), S_OK);
            QCOMPARE(setAccount(t, QStringLiteral("CORP\\svc"), QStringLiteral("Svc p\u00e4ss \U0001F511")), S_OK);
            // The bits given as plain numbers have to come back as well, so the scheduler may not
            // drop flags from the value.
            QCOMPARE(t->SetFlags(TASK_FLAG_INTERACTIVE | TASK_FLAG_DISABLED | 0xC0 | 0x10000), S_OK);
            for (const TASK_TRIGGER& tr : triggers) {
                // Starts at a number that no trigger has. If CreateTrigger() did not fill it in,
                // SetTrigger() would be refused instead of writing to trigger 0.
                WORD index = 0xFFFF;
                QCOMPARE(t->CreateTrigger(&index), S_OK);
                QCOMPARE(t->SetTrigger(index, tr), S_OK);
            }
        };
        const auto s = scheduler();
        std::unique_ptr<ITask> item;
        QCOMPARE(s->NewWorkItem(QStringLiteral("Nightly backup"), &item), S_OK);
        fill(item.get());
        QCOMPARE(item->Save(), S_OK);
        const QByteArray saved = bytesOf(jobFile(QStringLiteral("Nightly backup")));
        // Without this check a missing file would give empty bytes, and the comparisons further
        // down could pass with nothing saved.
        QVERIFY(!saved.isEmpty());

        std::unique_ptr<ITask> back;
        // Another spelling than the saved one, so this also shows that a name is found without
        // regard to case.
        QCOMPARE(s->Activate(QStringLiteral("NIGHTLY BACKUP"), &back), S_OK);
        // Reused for every getter. Neighbouring fields hold different texts, so a getter that left
        // it alone would fail its comparison.
        QString text;
        back->GetApplicationName(&text);
        QCOMPARE(text, QStringLiteral("/opt/kovarin/bin/kvr cli"));
        back->GetParameters(&text);
        QCOMPARE(text, QStringLiteral("\"EX1\"  -b 2 \"First Storage Group\" -c \"V\\\\\" -Daily"));
        back->GetWorkingDirectory(&text);
        QCOMPARE(text, QStringLiteral("/opt/kovarin/bin"));
        back->GetComment(&text);
        QCOMPARE(text, QStringLiteral("Nightly \u00fcber alles\nsecond line <b>"));
        back->GetAccountInformation(&text);
        QCOMPARE(text, QStringLiteral("CORP\\svc"));
        DWORD flags = 0;
        back->GetFlags(&flags);
        QCOMPARE(flags, DWORD(TASK_FLAG_INTERACTIVE | TASK_FLAG_DISABLED | 0xC0 | 0x10000));
        QCOMPARE(int(back->GetTriggerCount()), triggers.size());
        // Triggers come back in the order they were created, each under its old index.
        for (int i = 0; i < triggers.size(); ++i) {
            TASK_TRIGGER t;
            QCOMPARE(back->GetTrigger(WORD(i), &t), S_OK);
            QCOMPARE(t, triggers[i]);
        }

        // Written back unchanged, and the same item under another name.
        QCOMPARE(back->Save(), S_OK);
        // Saving what was loaded must give the same bytes, so a load and save cycle neither loses
        // a field nor changes the layout.
        QCOMPARE(bytesOf(jobFile(QStringLiteral("Nightly backup"))), saved);
        std::unique_ptr<ITask> copy;
        QCOMPARE(s->NewWorkItem(QStringLiteral("Copy"), &copy), S_OK);
        fill(copy.get());
        QCOMPARE(copy->Save(), S_OK);
        // Equal to the file of the other item, so the contents cannot depend on the item's name or
        // on when it was saved.
        QCOMPARE(bytesOf(jobFile(QStringLiteral("Copy"))), saved);

        // Searches the lab's files for the start of the password. That part has no character
        // beyond the umlaut, so a different encoding of the last one would not hide a stored
        // password.
        QCOMPARE(m_lab->fileContaining(QStringLiteral("Svc p\u00e4ss")), QString());
        // The list is complete, so it also shows that three saves left no temporary file in the
        // folder.
        QCOMPARE(filesBelow(tasks()), QStringList({"Copy.job", "Nightly backup.job"}));
    }

    void triggersThatCannotBe_data()
    {
        QTest::addColumn<TASK_TRIGGER>("trigger");
        const TASK_TRIGGER day = trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20);
        QTest::newRow("no such date") << trigger(TASK_TIME_TRIGGER_ONCE, 2026, 2, 30);
        // Hours end at 23, so 24:00 is refused and not taken as midnight of the next day.
        QTest::newRow("no such time") << trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20, 24, 0);
        QTest::newRow("no such end date") << withEnd(daily(1, day), 2027, 13, 1);
        QTest::newRow("every 0 days") << daily(0, day);
        QTest::newRow("every 0 weeks") << weekly(0, TASK_MONDAY, day);
        // Saturday is bit 6, so 0x80 is the first bit past the week.
        QTest::newRow("an eighth weekday") << weekly(1, 0x80, day);
        // December is bit 11, or 0x800; 0x1000 is the next one.
        QTest::newRow("a 13th month") << monthly(1, 0x1000, day);
    }

    void triggersThatCannotBe()
    {
        QFETCH(TASK_TRIGGER, trigger);
        std::unique_ptr<ITask> t;
        QCOMPARE(scheduler()->NewWorkItem(QStringLiteral("Job"), &t), S_OK);
        WORD index = 0;
        QCOMPARE(t->CreateTrigger(&index), S_OK);
        // The trigger is refused here, not at the save, so the item never holds it.
        QCOMPARE(t->SetTrigger(index, trigger), E_INVALIDARG);
        // There is one trigger, so index + 1 names none. The trigger passed is a valid one, which
        // leaves the index as the reason for the refusal. The leading :: is needed because the
        // fetched variable hides the function of the same name.
        QCOMPARE(t->SetTrigger(WORD(index + 1), daily(1, ::trigger(TASK_TIME_TRIGGER_ONCE, 2026, 1, 1))), E_INVALIDARG);
        // The blank trigger CreateTrigger made is kept as it is.
        QCOMPARE(t->Save(), S_OK);
        std::unique_ptr<ITask> back;
        QCOMPARE(scheduler()->Activate(QStringLiteral("Job"), &back), S_OK);
        TASK_TRIGGER stored;
        QCOMPARE(back->GetTrigger(0, &stored), S_OK);
        // Neither refused call may have written a part of its values, so the trigger in the file
        // is still equal to a newly made one.
        QCOMPARE(stored, TASK_TRIGGER());
    }

    void names_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<HRESULT>("expected");
        QTest::newRow("plain") << "Nightly" << S_OK;
        QTest::newRow("blanks and letters of any script") << QStringLiteral("T\u00e4glich \u6f22 SG 1 - copy") << S_OK;
        QTest::newRow("leading dot") << ".hidden" << S_OK;
        // The longest name allowed; the row with 201 characters below is the first that is too
        // long.
        QTest::newRow("200 characters") << QString(200, QLatin1Char('x')) << S_OK;
        QTest::newRow("empty") << "" << SCHED_E_INVALID_NAME;
        QTest::newRow("dot") << "." << SCHED_E_INVALID_NAME;
        QTest::newRow("dot dot") << ".." << SCHED_E_INVALID_NAME;
        QTest::newRow("the folder above") << "../outside" << SCHED_E_INVALID_NAME;
        QTest::newRow("the folder above, backslash") << "..\\outside" << SCHED_E_INVALID_NAME;
        QTest::newRow("an absolute path") << "/tmp/outside" << SCHED_E_INVALID_NAME;
        // Makes a row for each of the nine characters, set between two letters so that its
        // position is not the reason for the refusal.
        for (const QChar c : QStringLiteral("\\/:*?\"<>|"))
            QTest::newRow(qPrintable(QStringLiteral("character %1").arg(c))) << QStringLiteral("a%1b").arg(c)
                                                                             << SCHED_E_INVALID_NAME;
        QTest::newRow("tab") << "a\tb" << SCHED_E_INVALID_NAME;
        // The length is given because an ordinary string would end at the NUL and test the valid
        // name "a".
        QTest::newRow("NUL") << QString::fromUtf16(u"a\0b", 3) << SCHED_E_INVALID_NAME;
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b") << SCHED_E_INVALID_NAME;
        QTest::newRow("trailing dot") << "job." << SCHED_E_INVALID_NAME;
        QTest::newRow("trailing blank") << "job " << SCHED_E_INVALID_NAME;
        QTest::newRow("201 characters") << QString(201, QLatin1Char('x')) << SCHED_E_INVALID_NAME;
        // Well below 200 characters, but each takes three bytes in UTF-8. That makes 300 bytes,
        // more than the 255 that Linux file systems usually allow for a file name.
        QTest::newRow("a file name too long in bytes") << QString(100, QChar(0x6F22)) << SCHED_E_INVALID_NAME;
        // Half of a surrogate pair has no valid UTF-8 form, so no file name could give this name
        // back.
        QTest::newRow("unpaired surrogate") << QString(QChar(0xD800)) + QLatin1Char('x') << SCHED_E_INVALID_NAME;
    }

    // A name reaches its own file in the folder and nothing else, whatever
    // it holds.
    void names()
    {
        QFETCH(QString, name);
        QFETCH(HRESULT, expected);
        const auto s = scheduler();
        // An item outside the folder that a name built into a path would reach.
        QVERIFY(writeFile(m_lab->home() + QStringLiteral("/outside.job"), kItemFile));
        // Taken after the scheduler and outside.job were made, so that the item saved below is the
        // one difference to expect.
        const QStringList before = filesBelow(m_lab->home());

        std::unique_ptr<ITask> t;
        QCOMPARE(s->NewWorkItem(name, &t), expected);
        QStringList added;
        if (expected == S_OK) {
            t->SetApplicationName(QStringLiteral("/bin/true"));
            QCOMPARE(t->Save(), S_OK);
            QStringList names;
            QCOMPARE(s->Enum(&names), S_OK);
            // The name must come back from the file name exactly, including a leading dot and
            // letters of other scripts.
            QCOMPARE(names, QStringList{name});
            added << QStringLiteral("tasks/") + name + QStringLiteral(".job");
        } else {
            QVERIFY(!t);
            std::unique_ptr<ITask> found;
            // A name that is not allowed counts as not found here; just NewWorkItem() calls it
            // invalid. For "../outside" a file does exist at the place the path would lead to, so
            // a name used as a path would be noticed.
            QCOMPARE(s->Activate(name, &found), SCHED_E_NOT_FOUND);
            QCOMPARE(s->Delete(name), SCHED_E_NOT_FOUND);
        }
        // The new file is appended without sorting. That fits as long as its tasks/ path sorts
        // after the lab's other files, as it does after outside.job.
        QCOMPARE(filesBelow(m_lab->home()), QStringList(before + added));
        QCOMPARE(bytesOf(m_lab->home() + QStringLiteral("/outside.job")), kItemFile);
    }

    void namesCompareWithoutCase()
    {
        const auto s = scheduler();
        QCOMPARE(saveItem(QStringLiteral("Nightly")), S_OK);
        std::unique_ptr<ITask> t;
        // The name is refused at once because its file is already there, although the spelling
        // differs.
        QCOMPARE(s->NewWorkItem(QStringLiteral("NIGHTLY"), &t), SCHED_E_FILE_EXISTS);
        QVERIFY(!t);
        QCOMPARE(s->Activate(QStringLiteral("nightly"), &t), S_OK);
        QString parameters;
        t->GetParameters(&parameters);
        QCOMPARE(parameters, QStringLiteral("-b 1"));

        QCOMPARE(saveItem(QStringLiteral("alpha")), S_OK);
        QCOMPARE(saveItem(QStringLiteral("Beta")), S_OK);
        QStringList names;
        QCOMPARE(s->Enum(&names), S_OK);
        // The order ignores case as well. Sorted by character codes, "Beta" would come before
        // "alpha".
        QCOMPARE(names, QStringList({"alpha", "Beta", "Nightly"}));

        QCOMPARE(s->Delete(QStringLiteral("NIGHTLY")), S_OK);
        // The file still has the spelling of the first save, so Delete() had to find it by
        // comparing names, not by building a path from "NIGHTLY".
        QVERIFY(!QFile::exists(jobFile(QStringLiteral("Nightly"))));
        QCOMPARE(s->Delete(QStringLiteral("Nightly")), SCHED_E_NOT_FOUND);
        QCOMPARE(s->Activate(QStringLiteral("Nightly"), &t), SCHED_E_NOT_FOUND);
    }

    // Two new items of one name: the second save finds the name taken and
    // leaves the first one's file alone.
    void newItemFindsItsNameTaken()
    {
        const auto s = scheduler();
        std::unique_ptr<ITask> first;
        std::unique_ptr<ITask> second;
        QCOMPARE(s->NewWorkItem(QStringLiteral("Weekly"), &first), S_OK);
        // Succeeds because the first item has no file yet: NewWorkItem() looks at the folder but
        // does not reserve the name.
        QCOMPARE(s->NewWorkItem(QStringLiteral("WEEKLY"), &second), S_OK);
        first->SetParameters(QStringLiteral("first"));
        second->SetParameters(QStringLiteral("second"));
        QCOMPARE(first->Save(), S_OK);
        const QByteArray firstBytes = bytesOf(jobFile(QStringLiteral("Weekly")));
        // The name is decided here, by whichever item is saved first, and again without regard to
        // case.
        QCOMPARE(second->Save(), SCHED_E_FILE_EXISTS);
        QCOMPARE(bytesOf(jobFile(QStringLiteral("Weekly"))), firstBytes);
        QStringList names;
        s->Enum(&names);
        QCOMPARE(names, QStringList{"Weekly"});

        // An activated item rewrites its own file, even after it was deleted.
        std::unique_ptr<ITask> kept;
        // Opened as "weekly", but the item belongs to the file Weekly.job, and it is that spelling
        // the save below has to bring back.
        QCOMPARE(s->Activate(QStringLiteral("weekly"), &kept), S_OK);
        QCOMPARE(s->Delete(QStringLiteral("Weekly")), S_OK);
        // Unlike a new item, an opened one may replace the file of its name, and it may create it
        // again when it is gone.
        QCOMPARE(kept->Save(), S_OK);
        QCOMPARE(bytesOf(jobFile(QStringLiteral("Weekly"))), firstBytes);
    }

    void accountCheckedOnSave_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("password");
        QTest::addColumn<HRESULT>("expected");
        QTest::addColumn<QString>("retry"); // the right password after a refusal

        const QString svc = QStringLiteral("Svc p\u00e4ss \U0001F511");
        // This row and the next two name the same local account in three ways; the third also
        // shows that the computer's name is compared without case.
        QTest::newRow("this computer, no domain") << "admin" << "local-pw" << S_OK << "";
        QTest::newRow("this computer, dot") << ".\\admin" << "local-pw" << S_OK << "";
        QTest::newRow("this computer by name") << "adminpc\\admin" << "local-pw" << S_OK << "";
        QTest::newRow("domain account") << "CORP\\svc" << svc << S_OK << "";
        QTest::newRow("the system, no check") << "" << "system-pw" << S_OK << "";
        QTest::newRow("wrong password") << "CORP\\svc" << "Svc-wrong" << SCHED_E_LOGON_FAILURE << svc;
        // Account names ignore case but passwords do not.
        QTest::newRow("wrong password, other case") << "admin" << "LOCAL-PW" << SCHED_E_LOGON_FAILURE << "local-pw";
        QTest::newRow("unknown user") << "CORP\\nobody" << "nobody-pw" << SCHED_E_NO_SUCH_ACCOUNT << "";
        QTest::newRow("unknown domain") << "ELSEWHERE\\svc" << svc << SCHED_E_NO_SUCH_ACCOUNT << "";
        // The password is right, so the code must tell of the lock and not of a failed logon.
        QTest::newRow("locked account") << "CORP\\locked" << "locked-pw" << KVR_E_ACCOUNT_LOCKED_OUT << "";
    }

    // The password is checked when the item is saved and written nowhere;
    // a refused account writes nothing, now or at a later save.
    void accountCheckedOnSave()
    {
        QFETCH(QString, account);
        QFETCH(QString, password);
        QFETCH(HRESULT, expected);
        QFETCH(QString, retry);

        const auto s = scheduler();
        QCOMPARE(saveItem(QStringLiteral("Job")), S_OK);
        // Saved without an account and with other parameters than the ones set below, so any write
        // by a refused save changes these bytes.
        const QByteArray original = bytesOf(jobFile(QStringLiteral("Job")));
        std::unique_ptr<ITask> t;
        QCOMPARE(s->Activate(QStringLiteral("Job"), &t), S_OK);
        t->SetParameters(QStringLiteral("changed"));
        // Succeeds for wrong passwords and unknown users too, since just the form of the name is
        // checked at this point.
        QCOMPARE(setAccount(t.get(), account, password), S_OK);

        QCOMPARE(t->Save(), expected);
        std::unique_ptr<ITask> back;
        QCOMPARE(s->Activate(QStringLiteral("Job"), &back), S_OK);
        QString stored;
        back->GetAccountInformation(&stored);
        if (expected == S_OK) {
            // The account is kept as it was typed: ".\admin" comes back as ".\admin" and is not
            // turned into the computer's name.
            QCOMPARE(stored, account);
        } else {
            QCOMPARE(bytesOf(jobFile(QStringLiteral("Job"))), original);
            // A refusal must not drop the pending account. If it did, this second save would pass
            // and write the changed parameters without a checked account.
            QCOMPARE(t->Save(), expected);
            QCOMPARE(bytesOf(jobFile(QStringLiteral("Job"))), original);
            if (!retry.isEmpty()) {
                // The same item can be saved once it has the right password, so a caller can ask
                // again without losing the other changes.
                QCOMPARE(setAccount(t.get(), account, retry), S_OK);
                QCOMPARE(t->Save(), S_OK);
                QCOMPARE(s->Activate(QStringLiteral("Job"), &back), S_OK);
                back->GetAccountInformation(&stored);
                QCOMPARE(stored, account);
            }
        }
        // Holds for accepted and refused passwords alike: neither may be left in any file the lab
        // searches.
        QCOMPARE(m_lab->fileContaining(password), QString());
        if (!retry.isEmpty())
            QCOMPARE(m_lab->fileContaining(retry), QString());
    }

    void accountForms_data()
    {
        QTest::addColumn<QString>("account");
        QTest::newRow("no user") << "CORP\\";
        QTest::newRow("no domain before the backslash") << "\\admin";
        QTest::newRow("two backslashes") << "CORP\\svc\\x";
    }

    void accountForms()
    {
        QFETCH(QString, account);
        std::unique_ptr<ITask> t;
        QCOMPARE(scheduler()->NewWorkItem(QStringLiteral("Job"), &t), S_OK);
        // These forms are refused when they are set, before any save and without regard to the
        // password.
        QCOMPARE(setAccount(t.get(), account, QStringLiteral("pw")), E_INVALIDARG);
        QString stored;
        t->GetAccountInformation(&stored);
        // The refused name is not kept either, so the item still has the account it had before the
        // call.
        QCOMPARE(stored, QString());
    }

    void notAnItem_data()
    {
        // The two markers stand for things that bytes cannot describe; notAnItem() makes a folder
        // or a link for them.
        QTest::addColumn<QByteArray>("contents"); // "<folder>" and "<link>" for those
        QTest::addColumn<HRESULT>("deleted");

        // This and the replacements below look for exact text in kItemFile. If its layout changes,
        // a replacement finds nothing and the row would test a valid item.
        QByteArray missing = kItemFile;
        missing.replace("\"comment\": \"\",", "");
        QByteArray wrongType = kItemFile;
        wrongType.replace("\"flags\": 193", "\"flags\": \"193\"");
        QByteArray badTrigger = kItemFile;
        // The field is a WORD with a maximum of 65535. Cut to 16 bits, 70000 would become the year
        // 4464, so the range has to be checked before the conversion.
        badTrigger.replace("\"beginYear\": 2026", "\"beginYear\": 70000");
        QByteArray newer = kItemFile;
        newer.replace("\"version\": 1", "\"version\": 2");
        QTest::newRow("empty file") << QByteArray() << S_OK;
        // Breaks off after the first field, like a file that was not written to its end.
        QTest::newRow("not JSON") << QByteArray("{\"format\": \"kovarin-task\",") << S_OK;
        QTest::newRow("a JSON array") << QByteArray("[1, 2]") << S_OK;
        QTest::newRow("another format") << QByteArray(R"({"format": "other", "version": 1})") << S_OK;
        QTest::newRow("a later version") << newer << S_OK;
        QTest::newRow("a field missing") << missing << S_OK;
        QTest::newRow("a field of the wrong type") << wrongType << S_OK;
        QTest::newRow("a trigger field out of range") << badTrigger << S_OK;
        // The one row where Delete() is refused: it removes files, and the folder stays.
        QTest::newRow("a folder") << QByteArray("<folder>") << E_ACCESSDENIED;
        QTest::newRow("a link to an item") << QByteArray("<link>") << S_OK;
    }

    // A file of the folder that is not an item is not listed and cannot be
    // opened, but keeps its name from new items.
    void notAnItem()
    {
        QFETCH(QByteArray, contents);
        QFETCH(HRESULT, deleted);
        // Comes before the files are written, because creating the scheduler makes the tasks
        // folder.
        const auto s = scheduler();
        // A valid item beside the broken one, to show that one bad file does not keep the others
        // from being listed or opened.
        QVERIFY(writeFile(jobFile(QStringLiteral("Good")), kItemFile));
        const QString broken = jobFile(QStringLiteral("Broken"));
        const QString target = m_lab->home() + QStringLiteral("/elsewhere.job");
        if (contents == "<folder>") {
            QVERIFY(QDir().mkpath(broken));
        } else if (contents == "<link>") {
            // The target is a valid item, so it is the link itself that gets refused and not what
            // it leads to.
            QVERIFY(writeFile(target, kItemFile));
            QVERIFY(QFile::link(target, broken));
        } else {
            QVERIFY(writeFile(broken, contents));
        }

        std::unique_ptr<ITask> t;
        QCOMPARE(s->Activate(QStringLiteral("Good"), &t), S_OK);
        // t holds the item "Good" from the call before, so the check below shows that a failed
        // call empties it.
        QCOMPARE(s->Activate(QStringLiteral("broken"), &t), kNotAnItem);
        QVERIFY(!t);
        QStringList names;
        QCOMPARE(s->Enum(&names), S_OK);
        QCOMPARE(names, QStringList{"Good"});
        // The name is compared with the files in the folder, readable or not, and once more
        // without case.
        QCOMPARE(s->NewWorkItem(QStringLiteral("BROKEN"), &t), SCHED_E_FILE_EXISTS);
        QCOMPARE(saveItem(QStringLiteral("Other")), S_OK);
        // The rows with a marker have no bytes of their own to compare.
        if (!contents.startsWith('<'))
            QCOMPARE(bytesOf(broken), contents);

        QCOMPARE(s->Delete(QStringLiteral("Broken")), deleted);
        // Deleting removes the link and leaves the item it points to.
        if (contents == "<link>")
            QCOMPARE(bytesOf(target), kItemFile);
    }

    void faults_data()
    {
        QTest::addColumn<QString>("step");
        // 0 makes every call fail; a number n lets n - 1 calls pass, fails the nth and then ends.
        QTest::addColumn<int>("nth");
        QTest::addColumn<QList<bool>>("fails"); // of three calls in a row

        const QList<bool> every{true, true, true};
        const QList<bool> second{false, true, false};
        // Each step gets both forms. The "Save" row after the loop adds the third, where the very
        // next call fails.
        for (const char* step : {"CreateTaskScheduler", "Activate", "NewWorkItem", "Delete", "Save"}) {
            QTest::addRow("%s, every call", step) << QString::fromLatin1(step) << 0 << every;
            QTest::addRow("%s, the second call", step) << QString::fromLatin1(step) << 2 << second;
        }
        QTest::newRow("the next call") << "Save" << 1 << QList<bool>{true, false, false};
    }

    // A failing step does nothing else; S_OK ends the fault.
    void faults()
    {
        QFETCH(QString, step);
        QFETCH(int, nth);
        QFETCH(QList<bool>, fails);

        const HRESULT fault = MakeHr(0x80070070);
        // Made before the fault is set, as is the saved job, so neither uses up a call of the step
        // under test.
        const auto s = scheduler();
        QCOMPARE(saveItem(QStringLiteral("Job")), S_OK);
        const QByteArray original = bytesOf(jobFile(QStringLiteral("Job")));
        // Runs the step once and puts the job file back afterwards, so the three calls of a row
        // start from the same state. It returns the step's own code, or another one when the
        // result and the effect do not match.
        const auto call = [&]() -> HRESULT {
            std::unique_ptr<ITaskScheduler> made;
            std::unique_ptr<ITask> t;
            HRESULT hr = S_OK;
            if (step == QLatin1String("CreateTaskScheduler")) {
                hr = CreateTaskScheduler(&made);
                // Success without an object is turned into an error, so that the comparison with
                // S_OK fails.
                if (made == nullptr && hr == S_OK)
                    return E_POINTER;
            } else if (step == QLatin1String("Activate")) {
                hr = s->Activate(QStringLiteral("Job"), &t);
            } else if (step == QLatin1String("NewWorkItem")) {
                // The new item is never saved, so the name stays free and the next call can
                // succeed again.
                hr = s->NewWorkItem(QStringLiteral("New"), &t);
            } else if (step == QLatin1String("Delete")) {
                hr = s->Delete(QStringLiteral("Job"));
                // The file must still exist exactly when the call failed. Both sides are true
                // after a fault and false after a deletion; a mixture gives E_UNEXPECTED.
                if (QFile::exists(jobFile(QStringLiteral("Job"))) != FAILED(hr))
                    return E_UNEXPECTED;
                writeFile(jobFile(QStringLiteral("Job")), original);
            } else {
                // Here the fault is set on "Save", so opening the job still works.
                s->Activate(QStringLiteral("Job"), &t);
                t->SetParameters(QStringLiteral("changed"));
                hr = t->Save();
                // The same rule for saving: the bytes are the old ones exactly when the save
                // failed.
                if ((bytesOf(jobFile(QStringLiteral("Job"))) == original) != FAILED(hr))
                    return E_UNEXPECTED;
                writeFile(jobFile(QStringLiteral("Job")), original);
            }
            return hr;
        };

        SetTaskSchedulerFault(step, fault, nth);
        // For the second call the codes are S_OK, the fault and S_OK, which shows that a counted
        // fault ends by itself.
        for (int i = 0; i < fails.size(); ++i)
            QCOMPARE(call(), fails[i] ? fault : S_OK);
        // Set again and then replaced by S_OK, without a call between them, so the one below shows
        // that the fault is gone.
        SetTaskSchedulerFault(step, fault);
        SetTaskSchedulerFault(step, S_OK);
        QCOMPARE(call(), S_OK);
    }

    // The nth call fails once, however many threads make the calls.
    void faultCountsAcrossThreads()
    {
        QCOMPARE(saveItem(QStringLiteral("Job")), S_OK);
        // Four threads make 50 calls each, 200 together, so call 150 is reached. No single thread
        // gets that far, so the count has to be shared. The job is saved first because the threads
        // need something to open.
        SetTaskSchedulerFault(QStringLiteral("Activate"), E_ACCESSDENIED, 150);
        std::atomic<int> failures{0};
        QList<QThread*> threads;
        for (int n = 0; n < 4; ++n) {
            threads << QThread::create([&failures] {
                // Each thread has a scheduler of its own, so the count cannot belong to one
                // scheduler object either.
                std::unique_ptr<ITaskScheduler> s;
                if (FAILED(CreateTaskScheduler(&s)))
                    return;
                for (int i = 0; i < 50; ++i) {
                    std::unique_ptr<ITask> t;
                    if (s->Activate(QStringLiteral("Job"), &t) == E_ACCESSDENIED)
                        ++failures;
                }
            });
            threads.last()->start();
        }
        for (QThread* t : threads) {
            // The time limit turns a deadlock into a failed test instead of a run that never ends.
            // QThread::create() leaves the thread to its caller, hence the delete after it has
            // finished.
            QVERIFY(t->wait(60000));
            delete t;
        }
        // Fewer would mean that a count was lost, more that two threads both took their call for
        // the 150th.
        QCOMPARE(failures.load(), 1);
    }

    void describeTrigger_data()
    {
        QTest::addColumn<TASK_TRIGGER>("trigger");
        QTest::addColumn<QString>("text");

        const TASK_TRIGGER noon = trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20);
        QTest::newRow("once") << noon << "At 12:00 on 2026-12-20";
        // The flag and the date are set, but a trigger that runs a single time has nothing to end.
        QTest::newRow("once, an end date has no say") << withEnd(noon, 2027, 3, 1) << "At 12:00 on 2026-12-20";
        QTest::newRow("daily") << daily(1, noon) << "At 12:00 every day, starting 2026-12-20";
        QTest::newRow("every 3 days, early, with an end")
            << withEnd(daily(3, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 20, 6, 5)), 2027, 3, 1)
            << "At 06:05 every 3 days, starting 2026-12-20, ending 2027-03-01";
        QTest::newRow("weekly") << weekly(1, TASK_SATURDAY, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 19))
                                << "At 12:00 every week on Saturday, starting 2026-12-19";
        // The mask is put together out of order; the text follows the bits, so the days are named
        // in the order of the week.
        QTest::newRow("every 2 weeks on three days")
            << weekly(2, TASK_FRIDAY | TASK_MONDAY | TASK_WEDNESDAY, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 21, 23, 59))
            << "At 23:59 every 2 weeks on Monday, Wednesday and Friday, starting 2026-12-21";
        QTest::newRow("Sunday comes first") << weekly(1, TASK_SATURDAY | TASK_SUNDAY, noon)
                                            << "At 12:00 every week on Sunday and Saturday, starting 2026-12-20";
        // Every month has a day 28, so this is the last day without the note on skipped months;
        // the next row is the first with it.
        QTest::newRow("monthly on the 28th") << monthly(1u << 27, TASK_ALL_MONTHS, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 28))
                                             << "At 12:00 on day 28 of every month, starting 2026-12-28";
        QTest::newRow("monthly on the 29th")
            << monthly(1u << 28, TASK_ALL_MONTHS, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 29))
            << "At 12:00 on day 29 of every month, starting 2026-12-29. Months without a day 29 are skipped.";
        QTest::newRow("monthly on the 30th")
            << monthly(1u << 29, TASK_ALL_MONTHS, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 30))
            << "At 12:00 on day 30 of every month, starting 2026-12-30. Months without a day 30 are skipped.";
        // January and March both have 31 days and the note still appears: it depends on the day
        // alone, not on the chosen months.
        QTest::newRow("monthly on the 31st of two months, with an end")
            << withEnd(monthly(1u << 30, 0x1 | 0x4, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 31)), 2027, 12, 31)
            << "At 12:00 on day 31 of January and March, starting 2026-12-31, ending 2027-12-31. Months without a "
               "day 31 are skipped.";
        // Bits 0, 14 and 30 are days 1, 15 and 31. With several days the note names just the one
        // that some months lack, because the others still run.
        QTest::newRow("several days of a month")
            << monthly(0x1 | (1u << 14) | (1u << 30), TASK_ALL_MONTHS, trigger(TASK_TIME_TRIGGER_ONCE, 2026, 12, 1))
            << "At 12:00 on days 1, 15 and 31 of every month, starting 2026-12-01. Day 31 is skipped in months "
               "without it.";
    }

    void describeTrigger()
    {
        QFETCH(TASK_TRIGGER, trigger);
        QFETCH(QString, text);
        // Whatever the user's locale is.
        const QLocale previous;
        // German would give other names for days and months, so a description that followed the
        // default locale would differ from the expected English text.
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const QString described = DescribeTrigger(trigger);
        // Put back before the comparison, since a failed QCOMPARE leaves the function and the
        // German locale would stay for the tests after it.
        QLocale::setDefault(previous);
        QCOMPARE(described, text);
    }

    void tasksFolder_data()
    {
        QTest::addColumn<QString>("tasksDir");
        QTest::addColumn<QString>("stateHome");
        QTest::addColumn<QString>("expected");
        const QString home = QDir::homePath();
        // The setting wins over the state folder and is used as it is, with nothing appended.
        QTest::newRow("the setting") << "/srv/kvr/tasks" << "/var/state" << "/srv/kvr/tasks";
        QTest::newRow("the state folder") << "" << "/var/state" << "/var/state/kovarin/tasks";
        // A relative path would depend on the current folder, so the default below the home folder
        // is used instead.
        QTest::newRow("a relative state folder is ignored") << "" << "state" << home + "/.local/state/kovarin/tasks";
        QTest::newRow("no state folder") << "" << "" << home + "/.local/state/kovarin/tasks";
    }

    void tasksFolder()
    {
        QFETCH(QString, tasksDir);
        QFETCH(QString, stateHome);
        QFETCH(QString, expected);
        const QByteArray savedState = qgetenv("XDG_STATE_HOME");
        // qgetenv() gives an empty array both for a variable that is not set and for one that is
        // empty, so the difference is kept separately for the restore.
        const bool hadState = qEnvironmentVariableIsSet("XDG_STATE_HOME");
        qputenv("KOVARIN_TASKS_DIR", tasksDir.toUtf8());
        qputenv("XDG_STATE_HOME", stateHome.toUtf8());
        // Both variables are read during this call, so XDG_STATE_HOME can be restored right after
        // it and before a check can leave the function. cleanup() takes care of the other one.
        const QString folder = TasksFolder();
        if (hadState)
            qputenv("XDG_STATE_HOME", savedState);
        else
            qunsetenv("XDG_STATE_HOME");
        QCOMPARE(folder, expected);
    }

    void folderIsMadeForTheUserOnly()
    {
        std::unique_ptr<ITaskScheduler> s;
        QCOMPARE(CreateTaskScheduler(&s), S_OK);
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(tasks()).constData(), &st), 0);
        // The mask drops the bits for the file type. What is left must be access for the owner and
        // none for group or others.
        QCOMPARE(int(st.st_mode & 0777), 0700);

        // A file where the folder should be.
        QVERIFY(writeFile(m_lab->home() + QStringLiteral("/file"), "x"));
        // The path leads through a regular file, so the folder cannot be made whatever rights the
        // user running the test has.
        qputenv("KOVARIN_TASKS_DIR", QFile::encodeName(m_lab->home() + QStringLiteral("/file/tasks")));
        QVERIFY(FAILED(CreateTaskScheduler(&s)));
        // s still held the scheduler from the start of the test, so the failed call must have
        // emptied it.
        QVERIFY(!s);
    }
};

// Supplies main() and runs the private slots above; the moc output has to follow the class because
// it is defined in this source file.
QTEST_MAIN(TestTaskScheduler)
#include "tst_taskscheduler.moc"
