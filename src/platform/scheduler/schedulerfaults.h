#pragma once
// The test fault of a scheduler step, shared by the store and its pages.

#include "platform/com/com.h"

// The result the step is made to fail with this time; S_OK for none.
// Counts the call when the fault waits for the nth one.
HRESULT TakeTaskSchedulerFault(const char* step);
