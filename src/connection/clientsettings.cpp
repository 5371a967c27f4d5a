// The program's own settings under the client key of the local machine.

#include "connection/clientsettings.h"
#include "platform/registry/aregkey.h"

#include <exception>

namespace {
// A read needs no write access, so a read-only hive still gives its values;
// a key that is missing (or will not open) goes through Create as before.
LONG OpenClientKey(CARegKey& key, bool write)
{
    if (!write && key.Open(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey), KEY_READ) == ERROR_SUCCESS)
        return ERROR_SUCCESS;
    return key.Create(HKEY_LOCAL_MACHINE, QString::fromLatin1(kClientKey));
}
} // namespace

const char* const kClientKey = "SOFTWARE\\Brevane\\Kovarin for Exchange\\Client";

BOOL GetSetClientString(QString& value, BOOL write, const QString& valueName)
{
    try {
        CARegKey key;
        if (OpenClientKey(key, write) != ERROR_SUCCESS)
            return 0;
        if (write)
            return key.SetStringValue(valueName, value) == ERROR_SUCCESS ? TRUE_ : 0;
        // Folder paths and the like may be longer than the wrapper's buffer.
        return key.QueryStringValue(valueName, value, true) == ERROR_SUCCESS ? TRUE_ : 0;
    } catch (const std::exception&) {
        return 0;
    }
}

BOOL GetSetClientDword(DWORD* value, BOOL write, const QString& valueName)
{
    if (!value)
        return 0;
    try {
        CARegKey key;
        if (OpenClientKey(key, write) != ERROR_SUCCESS)
            return 0;
        if (write)
            return key.SetDWORDValue(valueName, *value) == ERROR_SUCCESS ? TRUE_ : 0;
        return key.QueryDWORDValue(valueName, value) == ERROR_SUCCESS ? TRUE_ : 0;
    } catch (const std::exception&) {
        return 0;
    }
}
