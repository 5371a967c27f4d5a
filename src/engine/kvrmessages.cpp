/*
 * Resolves the program's message names to window message numbers on first use and gives each
 * caller the same table, so posting and receiving code agree on the numbers.
 */
#include "engine/kvrmessages.h"

const KvrMessages& RegisterKvrMessages()
{
    // A function-local static is initialised once even when several threads arrive together, and
    // the worker and server event threads call this too.
    static const KvrMessages messages = [] {
        KvrMessages m;
        m.notifyText = RegisterWindowMessage(QStringLiteral("KvrNotifyText"));
        m.notifyThreadEnd = RegisterWindowMessage(QStringLiteral("KvrNotifyThreadEnd"));
        m.notifyRefreshView = RegisterWindowMessage(QStringLiteral("KvrNotifyRefreshView"));
        m.notifyRestoreRenameDir = RegisterWindowMessage(QStringLiteral("KvrNotifyRestoreRenameDir"));
        m.notifyClusterFailover = RegisterWindowMessage(QStringLiteral("KvrNotifyClusterFailover"));
        m.taskProgressStep = RegisterWindowMessage(QStringLiteral("KvrTaskProgressStep"));
        m.lastTaskStep = RegisterWindowMessage(QStringLiteral("KvrLastTaskStep"));
        m.notifyCurrentSGofEse = RegisterWindowMessage(QStringLiteral("KvrNotifyCurrentSGofEse"));
        m.notifyThreadExited = RegisterWindowMessage(QStringLiteral("KvrNotifyThreadExited"));
        return m;
    }();
    return messages;
}
