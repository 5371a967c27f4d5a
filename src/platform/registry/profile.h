#pragma once
// The class library's per-user application profile: named entries in
// sections, kept in the HKEY_CURRENT_USER hive under the maker's key
// ("Software\Brevane\Kovarin\<section>"). Reading never creates a key.

#include <QString>

// The key of a section, relative to HKEY_CURRENT_USER.
QString ProfileSectionKey(const QString& section);

// The default when the entry is missing, of another type, or unreadable.
QString GetProfileString(const QString& section, const QString& entry, const QString& defaultValue = QString());
int GetProfileInt(const QString& section, const QString& entry, int defaultValue);

// False when the hive cannot be written.
bool WriteProfileString(const QString& section, const QString& entry, const QString& value);
bool WriteProfileInt(const QString& section, const QString& entry, int value);
// Removes the entry; true also when it was not there.
bool DeleteProfileEntry(const QString& section, const QString& entry);
