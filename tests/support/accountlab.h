#pragma once
// A lab that holds only accounts, for the security stand-ins and the
// identity page: this computer's accounts, a domain and its accounts, and
// LSA faults as data. Everything the program writes for it lives under one
// temporary home: the lab, the registry hives and the configuration folder
// (with the secret key), so a test can search all of it.
//
//   AccountLab lab;
//   lab.local("admin", "pw").domain("CORP", "corp.example").domainAccount("svc", "pw2");
//   QVERIFY(lab.build());

#include "sim/lab.h"

#include <QByteArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

class AccountLab {
public:
    AccountLab();
    ~AccountLab();
    AccountLab(const AccountLab&) = delete;
    AccountLab& operator=(const AccountLab&) = delete;

    AccountLab& local(const QString& name, const QString& password, bool locked = false);
    AccountLab& domain(const QString& name, const QString& dnsName, bool reachable = true);
    AccountLab& domainAccount(const QString& name, const QString& password, bool locked = false);
    AccountLab& fault(const QString& function, DWORD status);
    AccountLab& clearFaults();

    // Writes lab.json (again) and registers the lab's accounts.
    bool build();

    QString home() const { return m_home.path(); }
    QString labFolder() const { return m_home.path() + QStringLiteral("/lab"); }
    QString storeFile() const { return labFolder() + QStringLiteral("/local/security.json"); }
    QString configFolder() const { return m_home.path() + QStringLiteral("/config"); }
    QString registryFolder() const { return m_home.path() + QStringLiteral("/registry"); }
    std::shared_ptr<Lab> lab() const { return m_lab; }

    // A file under home() holding the text as UTF-8 or UTF-16, else empty.
    QString fileContaining(const QString& text) const;

private:
    static QJsonObject account(const QString& name, const QString& password, bool locked);

    QTemporaryDir m_home;
    QJsonObject m_security;
    std::shared_ptr<Lab> m_lab;
    QByteArray m_oldConfig;
    bool m_hadConfig = false;
};
