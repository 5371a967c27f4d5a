/*
 * Wraps one registry key handle, which the object owns: Create or Open obtains it, the value
 * methods work on it, and Close or the destructor gives it back. Root and path are kept beside it
 * so that a later failure box can still name the key. Results come back as status codes; Create
 * and SetStringValue also show a box when the registry call fails.
 */
#include "platform/registry/aregkey.h"

#include "platform/win/messagebox.h"

#include <QDir>

namespace {
constexpr LONG kNoKeyOrName = 1;

// The code alone does not say which of the settings failed: the box names
// the key and the file that holds it.
void showFailure(const QString& operation, LONG status, HKEY root, const QString& path)
{
    QString system;
    FormatMessage(static_cast<DWORD>(status), &system);
    // In QString::asprintf, %ls takes UTF-16 and %s takes UTF-8, hence the two different
    // conversions. A status of 5 shows as 0x5.
    QString text = QString::asprintf("%ls\n\nError Code: 0x%x\n%s", qUtf16Printable(operation),
                                     static_cast<unsigned>(status), qUtf8Printable(system));
    const QString rootName = RegistryRootName(root);
    text += QStringLiteral("\nRegistry key: ") + (rootName.isEmpty() ? path : rootName + QLatin1Char('\\') + path);
    const QString file = RegistryHiveFile(root);
    if (!file.isEmpty())
        text += QStringLiteral("\nFile: ") + QDir::toNativeSeparators(file);
    KvrMessageBoxCaption(text, QStringLiteral("Kovarin"), MB_ICONEXCLAMATION);
}
} // namespace

CARegKey::~CARegKey() { Close(); }

LONG CARegKey::Create(HKEY root, const QString& path)
{
    // Releases the key of an earlier Create or Open, which would otherwise leak. If the new call
    // fails, the object is left closed, not on the old key.
    Close();
    m_hRoot = root;
    m_strKeyPath = path;
    HKEY key = nullptr;
    DWORD disposition = 0;
    const LONG rc = RegCreateKeyEx(root, path, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE, &key, &disposition);
    if (rc != ERROR_SUCCESS) {
        showFailure(QStringLiteral("Failed to create/open the registry key."), rc, root, path);
        return rc;
    }
    m_hKey = key;
    return rc;
}

LONG CARegKey::Open(HKEY root, const QString& path, REGSAM access)
{
    Close();
    m_hRoot = root;
    m_strKeyPath = path;
    HKEY key = nullptr;
    const LONG rc = RegOpenKeyEx(root, path, access, &key);
    if (rc == ERROR_SUCCESS)
        m_hKey = key;
    // No box here, unlike Create: the caller decides whether a key that cannot be opened matters.
    return rc;
}

void CARegKey::Close()
{
    if (m_hKey) {
        RegCloseKey(m_hKey);
        // Makes a second Close harmless, such as the destructor's after an explicit one.
        m_hKey = nullptr;
    }
}

LONG CARegKey::SetDWORDValue(const QString& name, DWORD value)
{
    if (!m_hKey || name.isEmpty())
        return kNoKeyOrName;
    return RegSetValueEx(m_hKey, name, REG_DWORD, RegData(value));
}

LONG CARegKey::SetStringValue(const QString& name, const QString& value)
{
    if (!m_hKey || name.isEmpty())
        return kNoKeyOrName;
    const LONG rc = RegSetValueEx(m_hKey, name, REG_SZ, RegData(value));
    if (rc != ERROR_SUCCESS)
        showFailure(QStringLiteral("Failed to set registry entry value"), rc, m_hRoot, m_strKeyPath);
    return rc;
}

LONG CARegKey::QueryDWORDValue(const QString& name, DWORD* value)
{
    if (!m_hKey || name.isEmpty() || !value)
        return kNoKeyOrName;
    DWORD type = REG_NONE;
    DWORD size = sizeof(DWORD);
    RegData data;
    const LONG rc = RegQueryValueEx(m_hKey, name, &type, &data, &size);
    // ERROR_MORE_DATA goes on to the type check, so a value too big for a DWORD ends as
    // ERROR_INVALID_DATA. That check also guards std::get, which throws if the data holds another
    // type.
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
        return rc;
    // A string that happens to hold digits is not a number here.
    if (type != REG_DWORD || rc != ERROR_SUCCESS || size != sizeof(DWORD))
        return ERROR_INVALID_DATA;
    *value = std::get<DWORD>(data);
    return ERROR_SUCCESS;
}

LONG CARegKey::QueryStringValue(const QString& name, QString& value, bool unlimited)
{
    if (!m_hKey || name.isEmpty())
        return kNoKeyOrName;
    DWORD type = REG_NONE;
    // The size goes in as the limit on the data: the largest DWORD when unlimited, else
    // kStringBufferBytes.
    DWORD size = unlimited ? 0xFFFFFFFFu : kStringBufferBytes;
    RegData data;
    const LONG rc = RegQueryValueEx(m_hKey, name, &type, &data, &size);
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA)
        return rc;
    // The type is judged before the size, so an oversized value of another type answers
    // ERROR_INVALID_DATA and an oversized string ERROR_MORE_DATA. REG_EXPAND_SZ text is accepted,
    // with no expansion done here.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return ERROR_INVALID_DATA;
    if (rc != ERROR_SUCCESS)
        return rc;
    // The text ends at its first null character, as a C string would.
    QString text = std::get<QString>(data);
    const qsizetype nul = text.indexOf(QChar(0));
    if (nul >= 0)
        text.truncate(nul);
    // Reached only on success, so the caller's text, perhaps a preset default, survives every
    // failure.
    value = text;
    return ERROR_SUCCESS;
}

LONG CARegKey::DeleteValue(const QString& name)
{
    if (!m_hKey || name.isEmpty())
        return kNoKeyOrName;
    return RegDeleteValue(m_hKey, name);
}
