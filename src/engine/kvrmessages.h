#pragma once
// The eight registered notification messages. Their numbers exist only
// once the names are registered, which happens before the first window.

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
};

// Registers the names (idempotent) and returns their numbers.
const KvrMessages& RegisterKvrMessages();
