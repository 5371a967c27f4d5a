#pragma once
// The program's wrapper over one open registry key. Every operation returns
// the registry status (0 = success); a failed Create or SetStringValue also
// tells the user, with the system's text for the status, the key and the
// file that holds it.

#include "platform/registry/registry.h"

#include <QString>

class CARegKey {
public:
    CARegKey() = default;
    virtual ~CARegKey();
    CARegKey(const CARegKey&) = delete;
    CARegKey& operator=(const CARegKey&) = delete;

    // Opens the key for reading and writing, creating it when missing.
    // Any key open before is closed first; after a failure none is open.
    LONG Create(HKEY root, const QString& path);
    // Opens an existing key only, silently: ERROR_FILE_NOT_FOUND when missing.
    LONG Open(HKEY root, const QString& path, REGSAM access = KEY_READ);
    void Close();

    // Each returns 1 without an open key or with an empty name.
    LONG SetDWORDValue(const QString& name, DWORD value);
    LONG SetStringValue(const QString& name, const QString& value);
    // The output is written only on success; a value of another type is
    // ERROR_INVALID_DATA.
    LONG QueryDWORDValue(const QString& name, DWORD* value);
    // Reads at most 400 bytes (199 characters) and gives ERROR_MORE_DATA
    // for longer values, unless unlimited is set.
    LONG QueryStringValue(const QString& name, QString& value, bool unlimited = false);
    LONG DeleteValue(const QString& name);

    bool IsOpen() const { return m_hKey != nullptr; }
    QString KeyPath() const { return m_strKeyPath; }

    static constexpr DWORD kStringBufferBytes = 400;

private:
    HKEY m_hKey = nullptr;
    HKEY m_hRoot = nullptr;
    QString m_strKeyPath;
};
