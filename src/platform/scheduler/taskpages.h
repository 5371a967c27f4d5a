#pragma once
// The scheduler's own pages of a work item, for a property sheet of the
// caller: the task (program, parameters, start folder, comment, the account
// it runs as, enabled), the schedule (the first trigger) and the settings
// (the flags). The pages of one item share it. A page that persists its
// changes writes them into the item and saves it when the sheet's OK
// applies the page; a save that fails names the cause and keeps the sheet
// open. Cancel saves nothing.

#include "platform/classlib/propertysheet.h"
#include "platform/scheduler/taskscheduler.h"

#include <memory>

enum TASKPAGE {
    TASKPAGE_TASK = 0,
    TASKPAGE_SCHEDULE = 1,
    TASKPAGE_SETTINGS = 2,
};

// E_INVALIDARG for no item or an unknown page.
HRESULT GetTaskPage(const std::shared_ptr<ITask>& task, TASKPAGE page, bool persistChanges,
                    std::unique_ptr<CPropertyPage>* out);
