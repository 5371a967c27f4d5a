/*
 * Answers account, domain and fault queries from the lab's "security" object, which security()
 * fetches again on each call, so the provider keeps no copy of its own. Local and domain accounts
 * go through the same accountsOf(), told apart by a scope text that feeds the made sids. Absent or
 * mistyped JSON reads as empty values, so a lab without the object gives empty lists, no domain
 * and a fault status of 0.
 */
#include "sim/simaccounts.h"

#include <QJsonArray>

namespace {

// 32-bit FNV-1a over whole UTF-16 units instead of bytes; the product wraps modulo 2^32. Folding
// case first makes "Bob" and "BOB" hash alike. A change here changes the made sids.
quint32 fnv(const QString& text)
{
    quint32 h = 2166136261u;
    for (const QChar c : text.toCaseFolded()) {
        h ^= c.unicode();
        h *= 16777619u;
    }
    return h;
}

std::vector<SECURITY_ACCOUNT> accountsOf(const QJsonArray& list, const QString& scope)
{
    const quint32 base = fnv(scope);
    std::vector<SECURITY_ACCOUNT> accounts;
    for (const QJsonValue& v : list) {
        const QJsonObject o = v.toObject();
        SECURITY_ACCOUNT a;
        a.name = o.value(QStringLiteral("name")).toString();
        // An entry that is not an object ends here too, since it reads as an empty one.
        if (a.name.isEmpty())
            continue;
        a.fullName = o.value(QStringLiteral("fullName")).toString();
        a.sid = o.value(QStringLiteral("sid")).toString();
        // The first three numbers depend on the scope alone, so made sids of one scope share them;
        // the last comes from the name and lies between 1000 and 9000999.
        if (a.sid.isEmpty())
            a.sid = QStringLiteral("S-1-5-21-%1-%2-%3-%4")
                        .arg(base % 1000000000u)
                        .arg((base >> 7) % 1000000000u)
                        .arg(fnv(scope + QStringLiteral("/sub")) % 1000000000u)
                        .arg(1000 + fnv(a.name) % 9000000u);
        a.passwordHash = o.value(QStringLiteral("passwordHash")).toString();
        a.locked = o.value(QStringLiteral("locked")).toBool(false);
        accounts.push_back(a);
    }
    return accounts;
}

} // namespace

SimAccountProvider::SimAccountProvider(std::shared_ptr<Lab> lab) : m_lab(std::move(lab)) {}

QJsonObject SimAccountProvider::security() const { return m_lab->topValue(QStringLiteral("security")).toObject(); }

std::vector<SECURITY_ACCOUNT> SimAccountProvider::localAccounts() const
{
    return accountsOf(security().value(QStringLiteral("accounts")).toArray(), QStringLiteral("."));
}

std::optional<SECURITY_DOMAIN> SimAccountProvider::domain() const
{
    const QJsonObject o = security().value(QStringLiteral("domain")).toObject();
    const QString name = o.value(QStringLiteral("name")).toString();
    if (name.isEmpty())
        return std::nullopt;
    return SECURITY_DOMAIN{name, o.value(QStringLiteral("dnsName")).toString(),
                           o.value(QStringLiteral("reachable")).toBool(true)};
}

std::vector<SECURITY_ACCOUNT> SimAccountProvider::domainAccounts() const
{
    const QJsonObject o = security().value(QStringLiteral("domain")).toObject();
    return accountsOf(o.value(QStringLiteral("accounts")).toArray(), o.value(QStringLiteral("name")).toString());
}

QString SimAccountProvider::securityStoreFile() const { return m_lab->root() + QStringLiteral("/local/security.json"); }

DWORD SimAccountProvider::fault(const QString& function) const
{
    const QJsonValue v = security().value(QStringLiteral("faults")).toObject().value(function);
    if (v.isDouble())
        return static_cast<DWORD>(v.toDouble());
    // Base 0 lets the prefix choose: "0x10" gives 16, "10" gives 10. A missing or unreadable entry
    // gives 0.
    bool ok = false;
    const DWORD status = v.toString().toUInt(&ok, 0);
    return ok ? status : 0;
}
