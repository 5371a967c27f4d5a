// The program's own settings under the client key of the local machine.

#include "app/mainframe.h"
#include "ui/aregkey.h"

#include <exception>

BOOL CMainFrame::GetSetClientString(QString& value, BOOL write, const QString& valueName)
{
    try {
        CARegKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)) != ERROR_SUCCESS)
            return 0;
        if (write)
            return key.SetStringValue(valueName, value) == ERROR_SUCCESS ? TRUE_ : 0;
        // Folder paths and the like may be longer than the wrapper's buffer.
        return key.QueryStringValue(valueName, value, true) == ERROR_SUCCESS ? TRUE_ : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

BOOL CMainFrame::GetSetClientDword(DWORD* value, BOOL write, const QString& valueName)
{
    if (!value)
        return 0;
    try {
        CARegKey key;
        if (key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey)) != ERROR_SUCCESS)
            return 0;
        if (write)
            return key.SetDWORDValue(valueName, *value) == ERROR_SUCCESS ? TRUE_ : 0;
        return key.QueryDWORDValue(valueName, value) == ERROR_SUCCESS ? TRUE_ : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
