#pragma once
// Stand-in for the local task scheduler: named work items that start a
// program with parameters under an account, on a trigger. Each item is one
// JSON file ("<name>.job") in this computer's tasks folder, written
// atomically. Names are compared without case, as the scheduler does. The
// account's password is checked when an item is saved and never written.

#include "platform/com/com.h"
#include "platform/security/secretbuffer.h"

#include <QString>
#include <QStringList>

#include <memory>

// Work item flags.
constexpr DWORD TASK_FLAG_INTERACTIVE = 0x1;
constexpr DWORD TASK_FLAG_DELETE_WHEN_DONE = 0x2;
constexpr DWORD TASK_FLAG_DISABLED = 0x4;
constexpr DWORD TASK_FLAG_DONT_START_IF_ON_BATTERIES = 0x40;
constexpr DWORD TASK_FLAG_KILL_IF_GOING_ON_BATTERIES = 0x80;

enum TASK_TRIGGER_TYPE {
    TASK_TIME_TRIGGER_ONCE = 0,
    TASK_TIME_TRIGGER_DAILY = 1,
    TASK_TIME_TRIGGER_WEEKLY = 2,
    TASK_TIME_TRIGGER_MONTHLYDATE = 3,
};

constexpr DWORD TASK_TRIGGER_FLAG_HAS_END_DATE = 0x1;

// Days of the week of a weekly trigger.
constexpr WORD TASK_SUNDAY = 0x1;
constexpr WORD TASK_MONDAY = 0x2;
constexpr WORD TASK_TUESDAY = 0x4;
constexpr WORD TASK_WEDNESDAY = 0x8;
constexpr WORD TASK_THURSDAY = 0x10;
constexpr WORD TASK_FRIDAY = 0x20;
constexpr WORD TASK_SATURDAY = 0x40;
// Months of a monthly trigger: January 0x1 to December 0x800.
constexpr WORD TASK_ALL_MONTHS = 0xFFF;

// Results the scheduler gives besides the Win32 codes of its files.
constexpr HRESULT SCHED_E_FILE_EXISTS = HRESULT_FROM_WIN32(80);      // NewWorkItem: the name is taken
constexpr HRESULT SCHED_E_NOT_FOUND = HRESULT_FROM_WIN32(2);         // no work item of that name
constexpr HRESULT SCHED_E_INVALID_NAME = HRESULT_FROM_WIN32(123);    // not usable as a job name
constexpr HRESULT SCHED_E_LOGON_FAILURE = HRESULT_FROM_WIN32(1326);  // wrong password
constexpr HRESULT SCHED_E_NO_SUCH_ACCOUNT = HRESULT_FROM_WIN32(1332); // nobody has that account name

struct TASK_TRIGGER {
    WORD beginYear = 0;
    WORD beginMonth = 0;
    WORD beginDay = 0;
    WORD endYear = 0;
    WORD endMonth = 0;
    WORD endDay = 0;
    WORD startHour = 0;
    WORD startMinute = 0;
    DWORD flags = 0; // TASK_TRIGGER_FLAG_*
    TASK_TRIGGER_TYPE triggerType = TASK_TIME_TRIGGER_ONCE;
    WORD daysInterval = 0;  // daily: every n days
    WORD weeksInterval = 0; // weekly: every n weeks
    WORD daysOfTheWeek = 0; // weekly: TASK_SUNDAY...
    DWORD days = 0;         // monthly by date: bit n is day n + 1
    WORD months = 0;        // monthly by date: TASK_ALL_MONTHS and its bits

    bool operator==(const TASK_TRIGGER&) const = default;
};

// The trigger in words, as the schedule page shows it: "At 12:00 every
// week on Saturday, starting 2026-12-19". A monthly trigger on day 29 to 31
// says that months without that day are skipped.
QString DescribeTrigger(const TASK_TRIGGER& trigger);

// One work item, new or read from its file. Changes stay in memory until
// Save.
class ITask {
public:
    virtual ~ITask() = default;

    // The job name the item was activated or created with.
    virtual QString GetName() const = 0;

    virtual HRESULT SetApplicationName(const QString& program) = 0;
    virtual HRESULT GetApplicationName(QString* program) const = 0;
    virtual HRESULT SetParameters(const QString& parameters) = 0;
    virtual HRESULT GetParameters(QString* parameters) const = 0;
    virtual HRESULT SetWorkingDirectory(const QString& folder) = 0;
    virtual HRESULT GetWorkingDirectory(QString* folder) const = 0;
    virtual HRESULT SetComment(const QString& comment) = 0;
    virtual HRESULT GetComment(QString* comment) const = 0;
    // The account the job runs as ("DOMAIN\user", ".\user" or "user") and
    // its password, copied into the item until the next Save checks it.
    // An empty account (the system) takes no password and is not checked.
    // E_INVALIDARG for an account of another form or a password too long.
    virtual HRESULT SetAccountInformation(const QString& account, const SecretBuffer& password) = 0;
    virtual HRESULT GetAccountInformation(QString* account) const = 0;
    virtual HRESULT SetFlags(DWORD flags) = 0;
    virtual HRESULT GetFlags(DWORD* flags) const = 0;

    // A new trigger (all fields zero) at *index.
    virtual HRESULT CreateTrigger(WORD* index) = 0;
    // E_INVALIDARG for no such trigger, or one that cannot be a schedule (a
    // date that does not exist, no such time, an interval of 0, bits outside
    // the days, weekdays or months).
    virtual HRESULT SetTrigger(WORD index, const TASK_TRIGGER& trigger) = 0;
    virtual HRESULT GetTrigger(WORD index, TASK_TRIGGER* trigger) const = 0;
    virtual WORD GetTriggerCount() const = 0;

    // Writes the item's file. A password set since the last Save is checked
    // against the account first (SCHED_E_LOGON_FAILURE, SCHED_E_NO_SUCH_ACCOUNT,
    // the account checker's other results) and wiped whatever the outcome.
    // A new item whose name has been taken meanwhile gives SCHED_E_FILE_EXISTS.
    // After a failed check every Save gives the same result, without writing,
    // until SetAccountInformation is called again.
    virtual HRESULT Save() = 0;
};

class ITaskScheduler {
public:
    virtual ~ITaskScheduler() = default;

    // The work item of that name; SCHED_E_NOT_FOUND when there is none,
    // HRESULT_FROM_WIN32(13) (the data is invalid) for a file of that name
    // that is not a work item; such a file still holds its name.
    virtual HRESULT Activate(const QString& name, std::unique_ptr<ITask>* task) = 0;
    // A new, unsaved work item; SCHED_E_FILE_EXISTS when the name is taken,
    // SCHED_E_INVALID_NAME for an empty name, one with a character a file
    // name cannot hold (\ / : * ? " < > |, control characters), a trailing
    // dot or blank, or longer than 200 characters (or too long a file name).
    virtual HRESULT NewWorkItem(const QString& name, std::unique_ptr<ITask>* task) = 0;
    // SCHED_E_NOT_FOUND when there is none.
    virtual HRESULT Delete(const QString& name) = 0;
    // The names of the work items, sorted without case; files that are not
    // work items are left out.
    virtual HRESULT Enum(QStringList* names) = 0;
};

// The scheduler of this computer; fails when its folder cannot be made.
HRESULT CreateTaskScheduler(std::unique_ptr<ITaskScheduler>* scheduler);

// The tasks folder: KOVARIN_TASKS_DIR, else $XDG_STATE_HOME/kovarin/tasks
// (~/.local/state when XDG_STATE_HOME is unset or relative). Read at every
// call.
QString TasksFolder();

// Tests make a step fail: "CreateTaskScheduler", "Activate", "NewWorkItem",
// "Delete", "Save" or "GetTaskPage"; S_OK clears it. For the nth call of the
// step only, pass n (1 = the next call).
void SetTaskSchedulerFault(const QString& step, HRESULT hr, int nthCall = 0);
void ClearTaskSchedulerFaults();
