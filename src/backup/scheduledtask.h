#pragma once
// A scheduled job of the command-line backup program: the work item the
// local scheduler keeps, the scheduler's pages for it, and the one routine
// that saves a job and keeps it only when the user closed those pages with
// OK.

#include "platform/scheduler/taskscheduler.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <functional>

class QWidget;

// How often a job runs.
constexpr int KVR_SCHED_ONCE = 1;
constexpr int KVR_SCHED_DAILY = 2;
constexpr int KVR_SCHED_WEEKLY = 3;
constexpr int KVR_SCHED_MONTHLY = 4;

// The frequency of a job for a management group (KVR_MGMT_GROUP): the
// Standard group and All run once.
int FrequencyOfManagementGroup(int managementGroup);

// The next 12:00 after now: today while it is still ahead, else tomorrow,
// so that a job that runs once does run.
QDateTime NextNoon(const QDateTime& now);

// One work item to be written.
class CScheduledTask {
public:
    CScheduledTask();
    virtual ~CScheduledTask();
    CScheduledTask(const CScheduledTask&) = delete;
    CScheduledTask& operator=(const CScheduledTask&) = delete;

    // Seconds and milliseconds are dropped.
    void SetStartDateTime(const QDateTime& start);
    void SetEndDate(const QDate& end);
    void SetFrequency(int frequency);
    void SetProgram(const QString& program) { m_strProgram = program; }
    void SetParameters(const QString& parameters) { m_strParameters = parameters; }
    void SetStartingDir(const QString& folder) { m_strWorkingDir = folder; }
    void SetAccountName(const QString& account) { m_strAccount = account; }
    void SetComment(const QString& comment) { m_strComment = comment; }
    // False when the password is too long to be taken.
    bool SetPassword(const SecretBuffer& password) { return m_password.assign(password); }
    void ClearPassword() { m_password.clear(); }

    // Writes the job. E_FAIL without a start, a name or a program;
    // SCHED_E_FILE_EXISTS for a name in use when failIfExists is set,
    // otherwise the job of that name is replaced; else the scheduler's
    // result of the first step that failed.
    HRESULT SaveTask(const QString& name, bool failIfExists);
    // E_FAIL for an empty name.
    static HRESULT DeleteTask(const QString& name);

    // The trigger SaveTask writes for the start, end and frequency.
    TASK_TRIGGER Trigger() const;

private:
    QDateTime m_start;
    QDate m_end;
    int m_nFrequency = 0;
    QString m_strProgram;
    QString m_strParameters;
    QString m_strWorkingDir;
    QString m_strAccount;
    SecretBuffer m_password;
    QString m_strComment;
};

// The scheduler's own pages of a saved job in the sheet "Schedule Job".
class CTaskSchedUI {
public:
    CTaskSchedUI(QWidget* parent, const QString& jobName) : m_pParent(parent), m_strJobName(jobName) {}
    // Positive when the user closed the pages with OK, 0 when cancelled, a
    // failure's HRESULT otherwise.
    int ShowPages();

private:
    QWidget* m_pParent;
    QString m_strJobName;
};

// What became of a job the user asked for.
enum class KvrJobOutcome {
    Kept,        // saved, and its pages closed with OK
    Cancelled,   // saved, but the pages were cancelled: deleted again
    SaveFailed,  // not saved
    SetupFailed, // saved, but its pages failed: deleted again
};

struct KvrJobResult {
    KvrJobOutcome outcome = KvrJobOutcome::SaveFailed;
    HRESULT hr = S_OK;        // of the save or of the pages
    HRESULT restoreHr = S_OK; // a job replaced and then put back: how that went
};

// Saves the job under the name and shows its pages (showPages answers as
// CTaskSchedUI::ShowPages does). A job of that name that the new one
// replaces is kept in memory and written back when the new one is not
// kept, so the user never loses a job to a failure or a Cancel. The
// password is cleared from the task once the save has checked it.
KvrJobResult SaveScheduledJob(CScheduledTask& task, const QString& name, bool replace,
                              const std::function<int(const QString& name)>& showPages);
