#pragma once
// The program's own settings under the client key of the local machine.

#include "platform/win/win.h"

#include <QString>

// The client settings key.
extern const char* const kClientKey;

BOOL GetSetClientString(QString& value, BOOL write, const QString& valueName);
BOOL GetSetClientDword(DWORD* value, BOOL write, const QString& valueName);
