/*
 * Gives a test its own configuration folder, registry folder and simulated accounts, and puts the
 * process back as it was at the end. The constructor points the environment variables at folders
 * of its own. The chained setters only collect JSON in m_security; nothing reaches the disk or the
 * account provider until build() writes lab.json and installs a provider on the opened Lab. A test
 * can then search the whole home folder for text that must not be stored there.
 */
#include "accountlab.h"

#include "platform/registry/registry.h"
#include "platform/security/accounts.h"
#include "sim/simaccounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

#include <sodium.h>

AccountLab::AccountLab()
{
    // Kept apart from the value because qgetenv returns an empty array both for an unset variable
    // and for an empty one, and the destructor has to tell them apart.
    m_hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    QDir().mkpath(configFolder());
    QDir().mkpath(registryFolder());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(configFolder()));
    qputenv("KOVARIN_REGISTRY_DIR", QFile::encodeName(registryFolder()));
    SetRegistryRoot(QString());
    ClearRegistryProblem();
}

AccountLab::~AccountLab()
{
    SetAccountProvider(nullptr);
    for (const QString& dir : {registryFolder(), labFolder() + QStringLiteral("/local")}) {
        // A test may have taken rights away to provoke errors. The folder gets its rights back
        // first, since its files can't be listed or changed without them.
        QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QFileInfo& fi : QDir(dir).entryInfoList(QDir::Files))
            QFile::setPermissions(fi.filePath(), QFile::ReadOwner | QFile::WriteOwner);
    }
    if (m_hadConfig)
        qputenv("XDG_CONFIG_HOME", m_oldConfig);
    else
        qunsetenv("XDG_CONFIG_HOME");
    qunsetenv("KOVARIN_REGISTRY_DIR");
    SetRegistryRoot(QString());
}

QJsonObject AccountLab::account(const QString& name, const QString& password, bool locked)
{
    // The cheapest Argon2id parameters: the tests check the logic, not the cost.
    char hash[crypto_pwhash_STRBYTES] = {};
    // The hash covers the UTF-8 bytes of the password. sodium_init returns 1 when the library is
    // already set up, so only a negative value is a failure.
    const QByteArray utf8 = password.toUtf8();
    if (sodium_init() < 0
        || crypto_pwhash_argon2id_str(hash, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                                      crypto_pwhash_argon2id_OPSLIMIT_MIN, crypto_pwhash_argon2id_MEMLIMIT_MIN)
               != 0)
        qFatal("cannot hash a test password");
    QJsonObject o;
    o[QStringLiteral("name")] = name;
    o[QStringLiteral("fullName")] = name + QStringLiteral(" (test)");
    o[QStringLiteral("passwordHash")] = QString::fromLatin1(hash);
    // The key is left out for an account that isn't locked.
    if (locked)
        o[QStringLiteral("locked")] = true;
    return o;
}

AccountLab& AccountLab::local(const QString& name, const QString& password, bool locked)
{
    // Qt's JSON values are copies, so the longer list has to be written back into m_security.
    // Names aren't checked: adding one twice gives two entries.
    QJsonArray list = m_security.value(QStringLiteral("accounts")).toArray();
    list.append(account(name, password, locked));
    m_security[QStringLiteral("accounts")] = list;
    return *this;
}

AccountLab& AccountLab::domain(const QString& name, const QString& dnsName, bool reachable)
{
    // Starts from the existing object so that accounts added earlier survive; domain() and
    // domainAccount() can be called in either order.
    QJsonObject d = m_security.value(QStringLiteral("domain")).toObject();
    d[QStringLiteral("name")] = name;
    d[QStringLiteral("dnsName")] = dnsName;
    d[QStringLiteral("reachable")] = reachable;
    m_security[QStringLiteral("domain")] = d;
    return *this;
}

AccountLab& AccountLab::domainAccount(const QString& name, const QString& password, bool locked)
{
    QJsonObject d = m_security.value(QStringLiteral("domain")).toObject();
    QJsonArray list = d.value(QStringLiteral("accounts")).toArray();
    list.append(account(name, password, locked));
    d[QStringLiteral("accounts")] = list;
    m_security[QStringLiteral("domain")] = d;
    return *this;
}

AccountLab& AccountLab::fault(const QString& function, DWORD status)
{
    QJsonObject faults = m_security.value(QStringLiteral("faults")).toObject();
    // Padded to eight hex digits: a status of 5 becomes 0x00000005. A second fault for the same
    // function replaces the first.
    faults[function] = QStringLiteral("0x%1").arg(status, 8, 16, QLatin1Char('0'));
    m_security[QStringLiteral("faults")] = faults;
    return *this;
}

AccountLab& AccountLab::clearFaults()
{
    m_security.remove(QStringLiteral("faults"));
    return *this;
}

// Can be called again after more changes: the file is rewritten, while the Lab opened the first
// time is kept and given to a new provider.
bool AccountLab::build()
{
    if (!m_home.isValid() || !QDir().mkpath(labFolder()))
        return false;
    QJsonObject top;
    top[QStringLiteral("version")] = 1;
    top[QStringLiteral("hosts")] = QJsonArray();
    top[QStringLiteral("security")] = m_security;
    QSaveFile file(labFolder() + QStringLiteral("/lab.json"));
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(top).toJson()) < 0 || !file.commit())
        return false;
    if (!m_lab) {
        QString error;
        m_lab = Lab::open(labFolder(), &error);
        if (!m_lab)
            return false;
    }
    SetAccountProvider(std::make_shared<SimAccountProvider>(m_lab));
    return true;
}

// Returns the path of the first match, or an empty string if there is none. A file that can't be
// opened is reported like a match, so it can't hide the text unnoticed.
QString AccountLab::fileContaining(const QString& text) const
{
    const QByteArray utf8 = text.toUtf8();
    // The same text as UTF-16 in the machine's byte order, two bytes per code unit and no
    // terminator, to catch copies written as raw QString data.
    const QByteArray utf16(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    QDirIterator it(m_home.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return path + QStringLiteral(" (unreadable)");
        const QByteArray bytes = f.readAll();
        if (bytes.contains(utf8) || bytes.contains(utf16))
            return path;
    }
    return QString();
}
