#pragma once
// A real directory server for tests: slapd on a free loopback port, loaded
// from an LDIF with the test schema. Its root DSE names
// "CN=Configuration,<suffix>" as the configuration naming context and the
// suffix (the LDIF's first entry) as the default naming context.
//
// libldap reads its configuration once per process, so making a server the
// default both sets the environment (for child processes and a first read)
// and changes libldap's process-wide default URI in place.

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class SlapdFixture {
public:
    struct Options {
        // Make this server the default one ("LDAP://rootDSE", "LDAP://<dn>").
        bool makeDefault = true;
        // False: only an authenticated bind may read under the configuration
        // context, as a real directory refuses anonymous readers there.
        bool anonymousRead = true;
        // Also listen on a local socket, where SASL EXTERNAL authenticates.
        bool localSocket = false;
    };

    SlapdFixture() = default;
    ~SlapdFixture();
    SlapdFixture(const SlapdFixture&) = delete;
    SlapdFixture& operator=(const SlapdFixture&) = delete;

    bool start(const QString& ldifPath) { return start(ldifPath, Options()); }
    bool start(const QString& ldifPath, const Options& options);
    void stop();
    bool isRunning() const;

    QString uri() const { return m_uri; }            // ldap://127.0.0.1:PORT/
    QString socketUri() const { return m_socketUri; } // ldapi://..., when asked for
    quint16 port() const { return m_port; }
    QString suffix() const { return m_suffix; }
    QString configurationContext() const { return QStringLiteral("CN=Configuration,") + m_suffix; }
    // Why start() failed, with slapd's or slapadd's output.
    QString errorString() const { return m_error; }

    // Points libldap's default server at uri in this process, for an
    // anonymous bind. libldap takes the SASL mechanism from its first read
    // of the configuration only, so a test of a mechanism runs a child
    // process with LDAPSASL_MECH set.
    static void setProcessDefault(const QString& uri, const QString& base);

private:
    bool writeConfig(const Options& options);

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_slapd;
    QString m_uri;
    QString m_socketUri;
    QString m_suffix;
    QString m_error;
    quint16 m_port = 0;
};
