/*
 * Turns each message delivered to the window into a RecordedMessage and offers queries over the
 * resulting list. Qt events enter through event, dispatchMessageEvent handles those that carry
 * messages, and windowProc names the message, copies its data and appends it. The queries filter
 * by the kind strings from KindOf, so a changed name there must be changed in them too.
 */
#include "support/recordingwindow.h"

#include "engine/kovarevent.h"
#include "engine/kvrmessages.h"

RecordingWindow::RecordingWindow() { attachWindow(this); }

// Detaches while the recorded list and the callback still exist, as members are destroyed after
// this body.
RecordingWindow::~RecordingWindow() { detachWindow(); }

QString RecordingWindow::KindOf(UINT msg)
{
    const KvrMessages& m = RegisterKvrMessages();
    // The numbers are read at run time and so cannot be case labels; a table is searched instead.
    const std::pair<UINT, const char*> kinds[] = {
        {m.notifyText, "text"},      {m.taskProgressStep, "step"},   {m.notifyRestoreRenameDir, "rename"},
        {m.notifyClusterFailover, "failover"}, {m.notifyThreadEnd, "end"}, {m.notifyRefreshView, "refresh"},
        {m.lastTaskStep, "last"},    {m.notifyCurrentSGofEse, "sg"}, {m.notifyThreadExited, "exited"},
    };
    for (const auto& [number, name] : kinds)
        if (number == msg)
            return QString::fromLatin1(name);
    return QStringLiteral("other");
}

LRESULT RecordingWindow::windowProc(UINT msg, WPARAM w, LPARAM l, MessagePayload* payload)
{
    RecordedMessage r;
    r.kind = KindOf(msg);
    r.message = msg;
    r.w = w;
    r.l = l;
    r.hasPayload = payload != nullptr;
    // The cast gives null for a missing payload as well as for one of another type, so hasPayload
    // can be true while hasRecord is false.
    if (auto* record = dynamic_cast<KVR_NOTIFY_MESSAGE*>(payload)) {
        r.hasRecord = true;
        r.text = record->text;
        r.status = record->status;
    }
    // Recorded before the callback runs, so onMessage can already query this message. The
    // reference it gets points into the vector and holds only until the vector grows.
    messages.push_back(r);
    if (onMessage)
        onMessage(messages.back());
    return 0;
}

bool RecordingWindow::event(QEvent* e) { return dispatchMessageEvent(e) || QObject::event(e); }

int RecordingWindow::indexOf(const QString& kind) const
{
    for (size_t i = 0; i < messages.size(); ++i)
        if (messages[i].kind == kind)
            return int(i);
    return -1;
}

int RecordingWindow::countOf(const QString& kind) const
{
    int n = 0;
    for (const RecordedMessage& r : messages)
        n += r.kind == kind;
    return n;
}

WPARAM RecordingWindow::valueOf(const QString& kind) const
{
    const int i = indexOf(kind);
    // All ones keeps "none came" apart from a message whose w is 0.
    return i < 0 ? ~WPARAM(0) : messages[size_t(i)].w;
}

QStringList RecordingWindow::texts() const
{
    QStringList out;
    for (const RecordedMessage& r : messages)
        if (r.kind == QLatin1String("text"))
            out << r.text;
    return out;
}

std::vector<DWORD> RecordingWindow::steps() const
{
    std::vector<DWORD> out;
    // The step code travels in l, unlike the value that valueOf reads from w.
    for (const RecordedMessage& r : messages)
        if (r.kind == QLatin1String("step"))
            out.push_back(static_cast<DWORD>(r.l));
    return out;
}

QStringList RecordingWindow::signals_() const
{
    QStringList out;
    for (const RecordedMessage& r : messages) {
        if (r.kind == QLatin1String("text") || r.kind == QLatin1String("step"))
            continue;
        // "exited" is listed without a number and "sg" shows l; the rest show w, so an "end" with
        // w 1 gives "end:1".
        if (r.kind == QLatin1String("exited"))
            out << r.kind;
        else if (r.kind == QLatin1String("sg"))
            out << QStringLiteral("sg:%1").arg(r.l);
        else
            out << QStringLiteral("%1:%2").arg(r.kind).arg(r.w);
    }
    return out;
}
