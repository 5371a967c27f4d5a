#pragma once
// The server's automatic notification settings (e-mail, syslog, Vantrel).

#include "platform/com/com.h"

#include <QString>

struct KVR_NOTIFICATION_SETTINGS { // _KVR_NOTIFICATION_SETTINGS
    QString smtpServer;            // 0x00
    QString from;                  // 0x04
    QString to;                    // 0x08
    QString subject;               // 0x0C
    BOOL sendEmail = 0;            // 0x10
    DWORD verboseResults = 0;      // 0x14  0 summary, 1 verbose
    BOOL attachReport = 0;         // 0x18
    BOOL onlyOnFailure = 0;        // 0x1C
    QString exchangeServer;        // 0x20
    BOOL logToSyslog = 0;          // 0x24
    BOOL sendVantrel = 0;          // 0x28
    BOOL vantrelOnFailureOnly = 0; // 0x2C
};

void FreeNotificationSettings(KVR_NOTIFICATION_SETTINGS*& settings);
