/*
 * Writes a job to the local task scheduler, shows the scheduler's pages for it and undoes the save
 * when those pages do not end with OK. CScheduledTask collects the settings in memory; SaveTask
 * checks them, frees the name if it may and writes a new work item with the trigger that Trigger
 * builds. SaveScheduledJob drives the sequence: it loads the job to be replaced, saves the new
 * one, calls showPages and reads the answer by its sign. The old job must be loaded before
 * SaveTask runs, since that deletes it.
 */
#include "backup/scheduledtask.h"

#include "interfaces/kvrrequests.h"
#include "platform/scheduler/taskpages.h"
#include "platform/win/messagebox.h"

#include <QTime>

#include <array>

namespace {

constexpr DWORD kJobFlags =
    TASK_FLAG_DONT_START_IF_ON_BATTERIES | TASK_FLAG_KILL_IF_GOING_ON_BATTERIES | TASK_FLAG_INTERACTIVE;

// Sunday first, as the scheduler counts the days of the week.
WORD weekDayBit(const QDate& date) { return WORD(1u << (date.dayOfWeek() % 7)); }

} // namespace

int FrequencyOfManagementGroup(int managementGroup)
{
    switch (managementGroup) {
    case KVR_MGMT_DAILY: return KVR_SCHED_DAILY;
    case KVR_MGMT_WEEKLY: return KVR_SCHED_WEEKLY;
    case KVR_MGMT_MONTHLY: return KVR_SCHED_MONTHLY;
    default: return KVR_SCHED_ONCE;
    }
}

QDateTime NextNoon(const QDateTime& now)
{
    const QDateTime today(now.date(), QTime(12, 0), now.timeSpec());
    // At exactly 12:00 the comparison is false and tomorrow is taken: 11:59 on 31 March gives
    // 12:00 that day, 12:00 gives noon on 1 April.
    return now < today ? today : QDateTime(now.date().addDays(1), QTime(12, 0), now.timeSpec());
}

CScheduledTask::CScheduledTask() = default;
CScheduledTask::~CScheduledTask() = default;

void CScheduledTask::SetStartDateTime(const QDateTime& start)
{
    m_start = start;
    // An invalid start stays invalid, and SaveTask then refuses it.
    if (m_start.isValid())
        m_start.setTime(QTime(start.time().hour(), start.time().minute()));
}

void CScheduledTask::SetEndDate(const QDate& end) { m_end = end; }

void CScheduledTask::SetFrequency(int frequency) { m_nFrequency = frequency; }

TASK_TRIGGER CScheduledTask::Trigger() const
{
    TASK_TRIGGER t;
    const QDate day = m_start.date();
    t.beginYear = WORD(day.year());
    t.beginMonth = WORD(day.month());
    t.beginDay = WORD(day.day());
    t.startHour = WORD(m_start.time().hour());
    t.startMinute = WORD(m_start.time().minute());
    if (m_end.isValid()) {
        t.flags |= TASK_TRIGGER_FLAG_HAS_END_DATE;
        t.endYear = WORD(m_end.year());
        t.endMonth = WORD(m_end.month());
        t.endDay = WORD(m_end.day());
    }
    switch (m_nFrequency) {
    case KVR_SCHED_DAILY:
        t.triggerType = TASK_TIME_TRIGGER_DAILY;
        t.daysInterval = 1;
        break;
    case KVR_SCHED_WEEKLY:
        t.triggerType = TASK_TIME_TRIGGER_WEEKLY;
        t.weeksInterval = 1;
        // Qt counts Monday as 1 to Sunday as 7; modulo 7 moves Sunday to bit 0, so a start on a
        // Wednesday gives 1 << 3, or 8.
        t.daysOfTheWeek = weekDayBit(day);
        break;
    case KVR_SCHED_MONTHLY:
        t.triggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
        // Bit 0 stands for the 1st: a start on the 15th sets bit 14, 0x4000.
        t.days = DWORD(1u << (day.day() - 1));
        t.months = TASK_ALL_MONTHS;
        break;
    default:
        t.triggerType = TASK_TIME_TRIGGER_ONCE;
        break;
    }
    return t;
}

HRESULT CScheduledTask::SaveTask(const QString& name, bool failIfExists)
{
    // Checked before the scheduler is touched, so an incomplete job cannot cost the user the one
    // already saved under the name.
    if (!m_start.isValid() || name.isEmpty() || m_strProgram.isEmpty())
        return E_FAIL;
    std::unique_ptr<ITaskScheduler> scheduler;
    HRESULT hr = CreateTaskScheduler(&scheduler);
    if (FAILED(hr))
        return hr;

    std::unique_ptr<ITask> existing;
    hr = scheduler->Activate(name, &existing);
    // An item that cannot be read still holds the name.
    if (hr != SCHED_E_NOT_FOUND) {
        if (failIfExists)
            return SCHED_E_FILE_EXISTS;
        existing.reset();
        // Once this succeeds the old job is gone, and a step that fails below returns without
        // writing the new one. SaveScheduledJob covers that case by writing the old job back.
        if (hr = DeleteTask(name); FAILED(hr))
            return hr;
    }

    std::unique_ptr<ITask> task;
    if (hr = scheduler->NewWorkItem(name, &task); FAILED(hr))
        return hr;
    if (hr = task->SetApplicationName(m_strProgram); FAILED(hr))
        return hr;
    if (!m_strParameters.isEmpty() && FAILED(hr = task->SetParameters(m_strParameters)))
        return hr;
    if (!m_strWorkingDir.isEmpty() && FAILED(hr = task->SetWorkingDirectory(m_strWorkingDir)))
        return hr;
    // Always the NT family here: the job runs under an account.
    if (hr = task->SetAccountInformation(m_strAccount, m_password); FAILED(hr))
        return hr;
    if (!m_strComment.isEmpty() && FAILED(hr = task->SetComment(m_strComment)))
        return hr;
    if (hr = task->SetFlags(kJobFlags); FAILED(hr))
        return hr;
    WORD index = 0;
    if (hr = task->CreateTrigger(&index); FAILED(hr))
        return hr;
    if (hr = task->SetTrigger(index, Trigger()); FAILED(hr))
        return hr;
    return task->Save();
}

HRESULT CScheduledTask::DeleteTask(const QString& name)
{
    if (name.isEmpty())
        return E_FAIL;
    std::unique_ptr<ITaskScheduler> scheduler;
    const HRESULT hr = CreateTaskScheduler(&scheduler);
    if (FAILED(hr))
        return hr;
    return scheduler->Delete(name);
}

int CTaskSchedUI::ShowPages()
{
    std::unique_ptr<ITaskScheduler> scheduler;
    HRESULT hr = CreateTaskScheduler(&scheduler);
    if (FAILED(hr))
        return hr;
    std::unique_ptr<ITask> activated;
    if (hr = scheduler->Activate(m_strJobName, &activated); FAILED(hr))
        return hr;
    const std::shared_ptr<ITask> task(std::move(activated));
    // Declared before the sheet and so destroyed after it, because the sheet is handed raw
    // pointers to these pages. All three pages share the one ITask.
    std::array<std::unique_ptr<CPropertyPage>, 3> pages;
    for (int i = 0; i < 3; ++i)
        if (hr = GetTaskPage(task, TASKPAGE(i), true, &pages[std::size_t(i)]); FAILED(hr))
            return hr;
    CPropertySheet sheet(QStringLiteral("Schedule Job"), m_pParent, TASKPAGE_SCHEDULE);
    sheet.setFlags(PSH_NOAPPLYNOW);
    for (const auto& page : pages)
        sheet.AddPage(page.get());
    // A failed HRESULT is negative as an int, so 1 and 0 cannot be mistaken for one.
    return sheet.DoModal() == IDOK ? 1 : 0;
}

KvrJobResult SaveScheduledJob(CScheduledTask& task, const QString& name, bool replace,
                              const std::function<int(const QString& name)>& showPages)
{
    KvrJobResult result;
    std::unique_ptr<ITaskScheduler> scheduler;
    // The job this one replaces, as it was.
    std::unique_ptr<ITask> previous;
    // Without replace nothing is loaded: SaveTask then fails on a name in use, and previous stays
    // null, so no restore is tried.
    if (replace) {
        HRESULT hr = CreateTaskScheduler(&scheduler);
        if (SUCCEEDED(hr))
            hr = scheduler->Activate(name, &previous);
        // A job that cannot be read cannot be put back: it is not replaced.
        if (FAILED(hr) && hr != SCHED_E_NOT_FOUND) {
            task.ClearPassword();
            result.hr = hr;
            return result;
        }
    }

    result.hr = task.SaveTask(name, !replace);
    task.ClearPassword();
    if (FAILED(result.hr)) {
        // A failed save may already have removed the job it was to replace.
        std::unique_ptr<ITask> now;
        // previous is set only after the scheduler was created, so the pointer is usable here. The
        // old job is written back only if its name is now free; a save that failed before the
        // deletion left it in place.
        if (previous && scheduler->Activate(name, &now) == SCHED_E_NOT_FOUND)
            result.restoreHr = previous->Save();
        return result;
    }

    const int shown = showPages(name);
    if (shown > 0) {
        result.outcome = KvrJobOutcome::Kept;
        return result;
    }
    result.outcome = shown == 0 ? KvrJobOutcome::Cancelled : KvrJobOutcome::SetupFailed;
    if (shown < 0)
        result.hr = shown;
    const HRESULT deleted = CScheduledTask::DeleteTask(name);
    // The old job can return only to a free name: if the deletion failed, its code becomes the
    // restore result and nothing is written. Not found counts as free.
    if (previous)
        result.restoreHr = FAILED(deleted) && deleted != SCHED_E_NOT_FOUND ? deleted : previous->Save();
    return result;
}
