#pragma once
// Help by context id. Every request is recorded; the topic opens in the
// desktop's viewer when a help map is configured. The map is a JSON file
// (setting KOVARIN_HELP_FILE) naming topic files relative to itself:
//   { "default": "index.html",
//     "topics": { "131073": "backup.html", "0x20002": "restore.html#options" } }
// Without a map, or for an id it does not name, the calls return false so
// the caller can fall back.

#include "platform/com/com.h"

#include <QList>
#include <QMutex>
#include <QString>
#include <QUrl>

struct HelpRequest {
    enum class Kind { Context, DefaultTopic };
    Kind kind = Kind::Context;
    DWORD contextId = 0; // 0 for the default topic
    QUrl opened;         // empty when nothing was opened
};

class HelpService {
public:
    static HelpService& instance();

    bool HtmlHelpContext(DWORD contextId);
    bool HtmlHelpDefaultTopic();

    // The map in use: the override if set, else KOVARIN_HELP_FILE.
    QString helpFile() const;
    void setHelpFile(const QString& path);

    QList<HelpRequest> requests() const;
    void clearRequests();

    // True the first time in a run that it is asked while no help file is
    // configured: the caller tells the user then, and never again.
    bool TakeNoHelpFileNotice();
    void ResetNoHelpFileNotice(); // tests

private:
    HelpService() = default;
    // The topic's URL, or an empty one when the map has no such topic.
    QUrl topicUrl(const QString& key) const;
    bool show(HelpRequest request, const QString& key);

    mutable QMutex m_mutex;
    QString m_helpFile;
    QList<HelpRequest> m_requests;
    bool m_bNoHelpFileTold = false;
};
