/*
 * Keeps an application's settings as registry values under HKEY_CURRENT_USER, with one subkey per
 * section. Reads, writes and deletes each open a handle, make one registry call and close the
 * handle again, so nothing is cached here. One helper does the reading and checks the value's
 * type, another does the writing and creates the key first.
 */
#include "platform/registry/profile.h"

#include "platform/registry/registry.h"

namespace {
const QString kProfileKey = QStringLiteral("Software\\Brevane\\Kovarin");

// Reads one value of the expected type from the section's key.
bool readEntry(const QString& section, const QString& entry, DWORD wantType, RegData* data)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, ProfileSectionKey(section), KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = REG_NONE;
    // A query that wants data must pass a buffer size. The largest DWORD keeps long strings from
    // ending in ERROR_MORE_DATA.
    DWORD size = 0xFFFFFFFFu;
    const LONG rc = RegQueryValueEx(key, entry, &type, data, &size);
    RegCloseKey(key);
    // The type check is what lets callers use std::get without it throwing on the other
    // alternative.
    return rc == ERROR_SUCCESS && type == wantType;
}

bool writeEntry(const QString& section, const QString& entry, DWORD type, const RegData& data)
{
    HKEY key = nullptr;
    if (RegCreateKeyEx(HKEY_CURRENT_USER, ProfileSectionKey(section), REG_OPTION_NON_VOLATILE,
                       KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    const LONG rc = RegSetValueEx(key, entry, type, data);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS;
}
} // namespace

QString ProfileSectionKey(const QString& section)
{
    return section.isEmpty() ? kProfileKey : kProfileKey + QLatin1Char('\\') + section;
}

QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue)
{
    RegData data;
    if (!readEntry(section, entry, REG_SZ, &data))
        return defaultValue;
    return std::get<QString>(data);
}

int GetProfileInt(const QString& section, const QString& entry, int defaultValue)
{
    RegData data;
    if (!readEntry(section, entry, REG_DWORD, &data))
        return defaultValue;
    return static_cast<int>(std::get<DWORD>(data));
}

bool WriteProfileString(const QString& section, const QString& entry, const QString& value)
{
    return writeEntry(section, entry, REG_SZ, RegData(value));
}

bool WriteProfileInt(const QString& section, const QString& entry, int value)
{
    // Negative numbers survive the round trip: -1 is stored as 4294967295, and GetProfileInt casts
    // it back to -1.
    return writeEntry(section, entry, REG_DWORD, RegData(static_cast<DWORD>(value)));
}

bool DeleteProfileEntry(const QString& section, const QString& entry)
{
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(HKEY_CURRENT_USER, ProfileSectionKey(section), KEY_READ | KEY_WRITE, &key);
    // A section without a key has no entry to remove, so this counts as done.
    if (rc == ERROR_FILE_NOT_FOUND)
        return true;
    if (rc != ERROR_SUCCESS)
        return false;
    const LONG del = RegDeleteValue(key, entry);
    RegCloseKey(key);
    return del == ERROR_SUCCESS || del == ERROR_FILE_NOT_FOUND;
}
