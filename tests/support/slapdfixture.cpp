/*
 * Runs a private slapd for a test. start() takes the suffix from the LDIF, writes a configuration
 * into a temporary folder, fills the database with slapadd while no server runs, then starts slapd
 * as a child and polls its port until it accepts a connection. The order matters, since the
 * configuration needs the suffix and both programs read the same slapd.conf. stop() ends the child
 * before the folder goes; start() and the destructor both call it.
 */
#include "slapdfixture.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <ldap.h>

namespace {

const QString kSlapd = QStringLiteral("/usr/sbin/slapd");
const QString kSlapadd = QStringLiteral("/usr/sbin/slapadd");

// Gives the text after the first plain "dn:", so "dn: dc=lab" yields "dc=lab". Base64 names
// ("dn::") are passed over, and an unreadable file gives an empty string.
QString firstDn(const QString& ldifPath)
{
    QFile f(ldifPath);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        if (line.startsWith(QLatin1String("dn:")) && !line.startsWith(QLatin1String("dn::")))
            return line.mid(3).trimmed();
    }
    return {};
}

bool writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    // A short write counts as a failure, so slapd is not started on half a file.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

quint16 freeLoopbackPort()
{
    // Port 0 lets the system choose. The probe closes on return, which frees the number for slapd;
    // a result of 0 means no port was found.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

bool portAnswers(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(200);
}

} // namespace

SlapdFixture::~SlapdFixture() { stop(); }

bool SlapdFixture::writeConfig(const Options& options)
{
    const QString dir = m_dir->path();
    // The empty dn makes this the root DSE entry, where clients look for the naming contexts.
    const QByteArray rootDse = "dn:\nconfigurationNamingContext: " + configurationContext().toUtf8()
                               + "\ndefaultNamingContext: " + m_suffix.toUtf8() + "\n";
    QByteArray conf;
    conf += "include /etc/ldap/schema/core.schema\n";
    conf += "include " + QByteArray(KVR_TEST_DATA_DIR) + "/ldap/kovarin.schema\n";
    conf += "modulepath /usr/lib/ldap\nmoduleload back_mdb\n";
    conf += "pidfile " + dir.toUtf8() + "/slapd.pid\n";
    conf += "argsfile " + dir.toUtf8() + "/slapd.args\n";
    conf += "rootDSE " + dir.toUtf8() + "/rootdse.ldif\n\n";
    conf += "database mdb\n";
    conf += "suffix \"" + m_suffix.toUtf8() + "\"\n";
    conf += "directory " + dir.toUtf8() + "/db\n";
    conf += "maxsize 16777216\n";
    if (!options.anonymousRead) {
        // slapd uses the first access rule that matches, so the narrow rule has to stand before
        // the general one, which would otherwise open the configuration context to everyone.
        conf += "access to dn.subtree=\"" + configurationContext().toUtf8() + "\" by users read by * none\n";
        conf += "access to * by * read\n";
    }
    // The db folder is made first because the mdb backend does not create its own directory.
    return QDir().mkpath(dir + QStringLiteral("/db")) && writeFile(dir + QStringLiteral("/rootdse.ldif"), rootDse)
           && writeFile(dir + QStringLiteral("/slapd.conf"), conf);
}

bool SlapdFixture::start(const QString& ldifPath, const Options& options)
{
    // A second start() first ends the running server, and the fields are cleared so that an early
    // failure does not leave the old address behind.
    stop();
    m_error.clear();
    m_uri.clear();
    m_socketUri.clear();
    m_port = 0;
    m_suffix = firstDn(ldifPath);
    if (m_suffix.isEmpty()) {
        m_error = QStringLiteral("no entry in %1").arg(ldifPath);
        return false;
    }
    // Each start gets a new folder, so slapadd loads into an empty database.
    m_dir = std::make_unique<QTemporaryDir>();
    if (!m_dir->isValid() || !writeConfig(options)) {
        m_error = QStringLiteral("cannot write the slapd configuration");
        return false;
    }
    const QString conf = m_dir->filePath(QStringLiteral("slapd.conf"));

    QProcess slapadd;
    // Error output is merged in, as that is where slapadd explains a failure.
    slapadd.setProcessChannelMode(QProcess::MergedChannels);
    slapadd.start(kSlapadd, {QStringLiteral("-q"), QStringLiteral("-f"), conf, QStringLiteral("-l"), ldifPath});
    // A timeout, a crash and a non-zero exit code all count as failure.
    if (!slapadd.waitForFinished(30000) || slapadd.exitStatus() != QProcess::NormalExit || slapadd.exitCode() != 0) {
        m_error = QStringLiteral("slapadd failed: ") + QString::fromLocal8Bit(slapadd.readAll());
        return false;
    }

    if (options.localSocket)
        m_socketUri = QStringLiteral("ldapi://")
                      + QString::fromLatin1(QUrl::toPercentEncoding(m_dir->filePath(QStringLiteral("ldapi"))));

    // The probed port can be taken before slapd binds it; then try another.
    for (int attempt = 0; attempt < 5 && m_uri.isEmpty(); ++attempt) {
        const quint16 port = freeLoopbackPort();
        if (!port)
            continue;
        const QString uri = QStringLiteral("ldap://127.0.0.1:%1/").arg(port);
        QString listen = uri;
        // slapd takes all its listen addresses as one argument, separated by spaces.
        if (!m_socketUri.isEmpty())
            listen += QLatin1Char(' ') + m_socketUri;
        // -d keeps slapd in the foreground, a child we can stop.
        m_slapd = std::make_unique<QProcess>();
        m_slapd->setProcessChannelMode(QProcess::MergedChannels);
        m_slapd->start(kSlapd, {QStringLiteral("-f"), conf, QStringLiteral("-h"), listen, QStringLiteral("-d"),
                                QStringLiteral("0")});
        // A program that cannot be run will not run on another port either, so this returns at
        // once instead of trying again.
        if (!m_slapd->waitForStarted(5000)) {
            m_error = QStringLiteral("cannot run %1: %2").arg(kSlapd, m_slapd->errorString());
            m_slapd.reset();
            return false;
        }
        QDeadlineTimer deadline(10000);
        // The loop also ends when slapd exits by itself, as it does when its port is taken, so a
        // retry need not wait out the ten seconds.
        while (!deadline.hasExpired() && m_slapd->state() == QProcess::Running) {
            if (portAnswers(port)) {
                m_uri = uri;
                m_port = port;
                break;
            }
            QThread::msleep(50);
        }
        if (m_uri.isEmpty()) {
            m_slapd->kill();
            // The process must have ended before its output is read, or the last lines could be
            // lost.
            m_slapd->waitForFinished(5000);
            m_error = QStringLiteral("slapd did not answer: ") + QString::fromLocal8Bit(m_slapd->readAll());
            m_slapd.reset();
        }
    }
    if (m_uri.isEmpty())
        return false;
    if (options.makeDefault)
        setProcessDefault(m_uri, m_suffix);
    return true;
}

void SlapdFixture::stop()
{
    if (m_slapd) {
        if (m_slapd->state() != QProcess::NotRunning) {
            // terminate() lets slapd close its database; kill() follows only if it is still there
            // after five seconds.
            m_slapd->terminate();
            if (!m_slapd->waitForFinished(5000)) {
                m_slapd->kill();
                m_slapd->waitForFinished(5000);
            }
        }
        m_slapd.reset();
    }
    // The folder goes last, since a running slapd has its database and socket in it.
    m_dir.reset();
}

bool SlapdFixture::isRunning() const { return m_slapd && m_slapd->state() == QProcess::Running; }

void SlapdFixture::setProcessDefault(const QString& uri, const QString& base)
{
    // An empty LDAPSASL_MECH overrides a mechanism named in ldap.conf or ldaprc.
    qputenv("LDAPURI", uri.toUtf8());
    qputenv("LDAPBASE", base.toUtf8());
    qputenv("LDAPSASL_MECH", QByteArray());
    const QByteArray u = uri.toUtf8();
    // A null handle changes the process-wide default that later connections start from.
    ldap_set_option(nullptr, LDAP_OPT_URI, u.constData());
}
