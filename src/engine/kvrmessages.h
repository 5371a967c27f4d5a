#pragma once
// The registered notification messages. Their numbers exist only once the
// names are registered, which happens before the first window. The last one
// is the worker's own: its thread has made its last use of anything shared.

#include "platform/win/win.h"

struct KvrMessages {
    UINT notifyText = 0;
    UINT notifyThreadEnd = 0;
    UINT notifyRefreshView = 0;
    UINT notifyRestoreRenameDir = 0;
    UINT notifyClusterFailover = 0;
    UINT taskProgressStep = 0;
    UINT lastTaskStep = 0;
    UINT notifyCurrentSGofEse = 0;
    UINT notifyThreadExited = 0;
};

// Registers the names (idempotent) and returns their numbers.
const KvrMessages& RegisterKvrMessages();
