/*
 * Turns a help request into the URL of a local topic file, opens it through OpenUrl and records
 * the request whether or not anything opened. Both public help calls fill a HelpRequest and hand
 * it to show, which has topicUrl read the configured JSON map afresh. One mutex guards the
 * override path, the request list and the notice flag.
 */
#include "platform/shell/help.h"

#include "platform/shell/shellexec.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>

namespace {
// Keys may be written in decimal or as 0x hex; they compare as numbers.
bool parseId(const QString& key, DWORD* id)
{
    bool ok = false;
    const QString k = key.trimmed();
    // The prefix is cut off before parsing: "0x20002" is read as "20002" in base 16 and gives
    // 131074.
    const qulonglong v = k.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? k.mid(2).toULongLong(&ok, 16)
                                                                                : k.toULongLong(&ok, 10);
    // An id must fit 32 bits. A larger number is refused, as cutting it down would let 0x100000001
    // match id 1.
    if (!ok || v > 0xFFFFFFFFull)
        return false;
    *id = static_cast<DWORD>(v);
    return true;
}
} // namespace

HelpService& HelpService::instance()
{
    static HelpService service;
    return service;
}

QString HelpService::helpFile() const
{
    QMutexLocker lock(&m_mutex);
    return m_helpFile.isEmpty() ? qEnvironmentVariable("KOVARIN_HELP_FILE") : m_helpFile;
}

void HelpService::setHelpFile(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_helpFile = path;
}

QList<HelpRequest> HelpService::requests() const
{
    QMutexLocker lock(&m_mutex);
    return m_requests;
}

void HelpService::clearRequests()
{
    QMutexLocker lock(&m_mutex);
    m_requests.clear();
}

bool HelpService::TakeNoHelpFileNotice()
{
    // helpFile takes the mutex itself and the mutex is not recursive, so this must come before the
    // lock below.
    const bool configured = !helpFile().isEmpty();
    QMutexLocker lock(&m_mutex);
    if (configured || m_bNoHelpFileTold)
        return false;
    m_bNoHelpFileTold = true;
    return true;
}

void HelpService::ResetNoHelpFileNotice()
{
    QMutexLocker lock(&m_mutex);
    m_bNoHelpFileTold = false;
}

bool HelpService::HtmlHelpContext(DWORD contextId)
{
    HelpRequest request;
    request.kind = HelpRequest::Kind::Context;
    request.contextId = contextId;
    // The id travels as decimal text. Id 0 becomes "0", which stays distinct from the empty key
    // that asks for the default topic.
    return show(request, QString::number(contextId));
}

bool HelpService::HtmlHelpDefaultTopic()
{
    HelpRequest request;
    request.kind = HelpRequest::Kind::DefaultTopic;
    return show(request, {});
}

bool HelpService::show(HelpRequest request, const QString& key)
{
    const QUrl url = topicUrl(key);
    const bool opened = !url.isEmpty() && OpenUrl(url);
    if (opened)
        request.opened = url;
    // Locked only now: topicUrl takes the mutex through helpFile, and the viewer is started
    // without holding it.
    QMutexLocker lock(&m_mutex);
    m_requests.append(request);
    return opened;
}

QUrl HelpService::topicUrl(const QString& key) const
{
    const QString mapPath = helpFile();
    if (mapPath.isEmpty())
        return {};
    QFile file(mapPath);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Help map %s cannot be read", qPrintable(mapPath));
        return {};
    }
    // Content that is not valid JSON gives an empty object, so the lookup ends as it does for an
    // unnamed topic.
    const QJsonObject map = QJsonDocument::fromJson(file.readAll()).object();

    QString topic;
    if (key.isEmpty()) {
        topic = map.value(QLatin1String("default")).toString();
    } else {
        DWORD wanted = 0;
        parseId(key, &wanted);
        const QJsonObject topics = map.value(QLatin1String("topics")).toObject();
        for (auto it = topics.begin(); it != topics.end(); ++it) {
            DWORD id = 0;
            // Keys that are not numbers are skipped. When two keys spell the same id, the first
            // one met wins.
            if (parseId(it.key(), &id) && id == wanted) {
                topic = it.value().toString();
                break;
            }
        }
    }
    if (topic.isEmpty())
        return {};

    // For "restore.html#options" hash is 12, which gives the file name "restore.html" and the
    // anchor "options". The anchor has to come off before the path is checked as a file.
    const qsizetype hash = topic.indexOf(QLatin1Char('#'));
    const QString fileName = hash >= 0 ? topic.left(hash) : topic;
    const QString anchor = hash >= 0 ? topic.mid(hash + 1) : QString();
    const QString path = QFileInfo(mapPath).absoluteDir().absoluteFilePath(fileName);
    if (!QFileInfo(path).isFile()) {
        qWarning("Help topic %s is missing", qPrintable(path));
        return {};
    }
    QUrl url = QUrl::fromLocalFile(path);
    if (!anchor.isEmpty())
        url.setFragment(anchor);
    return url;
}
